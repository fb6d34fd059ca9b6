// The score screen after a mission.
#include "console/score.h"

#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/menu.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/regions.h"
#include "engine/snd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Shows the result of a mission as animated rows of bars, one row per player, over a backdrop
// taken from video memory. score_setup must run first: it resets the shared score_screen, loads
// the graphics and texts, and works out the rows with their maxima and step sizes. score_tick then
// draws one frame per call and moves the animation on, from rows sliding in, through each category
// counting up, to free paging with the arrows. It returns 0 once the closing fade is over.
ScoreScreen score_screen;

namespace {

constexpr uint32_t BACKDROP_IMAGE = 1576, BACKDROP_RECTS = 1577;
constexpr uint32_t TEXT_FONT_PACK = 1578, TITLE_FONT_PACK = 1579;
constexpr uint32_t NAMES_ENTRY = 4040, SCORE_TEXTS = 4059;
constexpr int SCORE_BACKDROP_RECTS[4] = {9, 5, 13, 1};
constexpr int SCORE_CATEGORY_HEADS[SCORE_CATEGORIES] = {751, 755, 753, 754, 752, 756, 757};
constexpr int SCORE_COLUMN_X[SCORE_CATEGORIES] = {26, 98, 170, 242, 26, 134, 242};
// Three characters for each player, indexed by 3 * player + variant; player 2 with variant 1 uses
// character 7. A character's code less one is the string number in NAMES_ENTRY.
constexpr const char *SCORE_NAME_CODES = "01V,-T23W67Y89Z45X./U:;[";
constexpr uint8_t SCORE_PLAYER_COLOURS[8][3] = {{179, 0, 0},     {0, 63, 195},   {43, 179, 151},
                                                {203, 75, 179},  {243, 135, 23}, {43, 43, 64},
                                                {160, 160, 160}, {150, 150, 12}};
constexpr int32_t RANK_THRESHOLDS[19] = {2000,   5000,   8000,   18000,  28000,  40000,  55000,
                                         70000,  85000,  105000, 125000, 145000, 165000, 185000,
                                         205000, 230000, 255000, 280000, 300000};
constexpr int UI_PASSWORD = 486, UI_OUTCOME_HEAD = 748, UI_RANK_HEAD = 749, UI_SCORE_HEAD = 750;
constexpr int SOUND_COUNT = 3, SOUND_ADVANCE = 4;
constexpr int32_t SOUND_PITCH = 2048;
// Serves both as the full bar length in pixels and as the divisor for the counting step, so a full
// bar takes about this many steps.
constexpr int BAR = 52;

SheetPack text_pack, title_pack;
VramSheet text_sheet, title_sheet;
bool text_ok = false, title_ok = false;
uint16_t backdrop[FB_H][FB_W];

const VramSheet *text_font() {
    return text_ok ? &text_sheet : nullptr;
}
const VramSheet *title_font() {
    return title_ok ? &title_sheet : nullptr;
}

void sound(int item) {
    snd_play_item(item, SOUND_PITCH);
}

// Numbers outside the player table count as race 0, so callers need no check of their own.
int32_t race_bit(int32_t p) {
    return p >= 0 && p < MAX_PLAYERS ? player_race[p] & 1 : 0;
}

// x is the middle of the text, not its left edge.
void draw_centred(const VramSheet *font, const char *text, int x, int y) {
    hud_text_draw(font, x - hud_text_width(font, text, int(std::strlen(text))) / 2, y, text, 0);
}

void load_backdrop(int32_t won) {
    // Cleared first, so a failed load or a part of the rectangle outside video memory shows as
    // black.
    std::memset(backdrop, 0, sizeof backdrop);
    if (gfx_load_vram_image(BACKDROP_IMAGE) != 0) return;
    const int local = local_player < MAX_PLAYERS ? local_player : 0;
    VramRect r;
    // Two rectangles per race, the won one first: race 1 after a defeat gives index 1 * 2 + 1 = 3.
    if (gfx_read_vram_rect(BACKDROP_RECTS, SCORE_BACKDROP_RECTS[race_bit(local) * 2 + (won ? 0 : 1)], &r) !=
        0)
        return;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            // The rectangle's a is its left column and b its top row. The mask keeps the 15 colour
            // bits and drops the top one.
            const int vr = r.b + y, vc = r.a + x;
            if (vr < VRAM_H && vc < VRAM_W) backdrop[y][x] = uint16_t(vram[vr][vc] & 0x7FFF);
        }
}

void load_font(SheetPack *pack, VramSheet *sheet, bool *ok, uint32_t id) {
    *ok = gfx_load_sheet_container(pack, id) == 0 && gfx_get_sheet(pack, 0, sheet) == 0;
}

int32_t value_of(int32_t p, int j) {
    switch (j) {
    case 0:
        // Units still alive plus units lost, so the row counts what the player had over the whole
        // mission; buildings are summed the same way.
        return int32_t(player_unit_count[p]) + player_units_lost[p];
    case 1:
        return player_oil_total[p];
    case 2:
        return player_gold_total[p];
    case 3:
        return player_lumber_total[p];
    case 4:
        return int32_t(player_building_count[p]) + player_buildings_lost[p];
    case 5:
        return player_kills[p];
    default:
        return player_razings[p];
    }
}

void make_label(ScoreRow &row, int32_t mission) {
    const int32_t p = row.player, local = local_player;
    // Race 0 has one name. Race 1 changes its name after mission 27, so 27 still gives variant 1
    // and 28 gives 2.
    const int v = race_bit(p) == 0 ? 0 : mission > 27 ? 2 : 1;
    // Both strings come from one entry; the name is copied before the second look-up.
    char name[32] = "", relation[32];
    if (p >= 0 && p < ACTIVE_PLAYERS) {
        const int k = static_cast<unsigned char>(SCORE_NAME_CODES[3 * p + v]);
        text_copy(text_entry(NAMES_ENTRY, k - 1), name, sizeof name);
    }
    // Hostility is read from the local player's side of the matrix. Without a valid local player
    // the others get string 33.
    const int r = p == local ? 31 : local < MAX_PLAYERS && HostilityMatrix[local][p] ? 32 : 33;
    text_copy(text_entry(NAMES_ENTRY, r), relation, sizeof relation);
    std::snprintf(row.label, sizeof row.label, "%.31s - %.29s", name, relation);
}

void add_row(int32_t p) {
    ScoreScreen &s = score_screen;
    // The caller makes sure that row_count is below SCORE_ROWS, as the slot is taken without a
    // check.
    ScoreRow &row = s.rows[s.row_count];
    row = {};
    row.player = p;
    // The first four rows count up together as group 0; the fifth, added when row_count is 4,
    // starts group 1.
    row.group = s.row_count < 4 ? 0 : 1;
    for (int j = 0; j < SCORE_CATEGORIES; ++j) row.value[j] = value_of(p, j);
    make_label(row, s.mission);
    ++s.row_count;
}

bool on_page(int j) {
    return score_screen.page == 0 ? j < 4 : j >= 4;
}

// The next category: its delay, the page it lies on, the second group's
// pass when there is one, and the sound of every advance but the last.
void advance_category() {
    ScoreScreen &s = score_screen;
    ++s.category;
    s.category_done = 0;
    s.delay = 64;
    if (s.category == 4) s.page = 1;
    // With six rows, the first pass counts rows 0-3 through all categories, then the second begins
    // again at category 0 and page 0 for rows 4 and 5.
    if (s.category == SCORE_DONE && s.row_count > 4 && s.pass == 0) {
        s.pass = 1;
        s.category = 0;
        s.page = 0;
    }
    if (s.category != SCORE_DONE) sound(SOUND_ADVANCE);
}

void count_step() {
    ScoreScreen &s = score_screen;
    const int j = s.category, g = s.pass;
    bool done = false;
    for (int r = 0; r < s.row_count; ++r) {
        ScoreRow &row = s.rows[r];
        if (row.group != g) continue;
        // Added in 64 bits, since a large total plus its step could overflow 32.
        const int64_t next = int64_t(row.shown[j]) + s.step[g][j];
        // Tested against the group's maximum, not the row's own value. The step is the same for
        // the whole group, so once it gets there the smaller rows have reached their values as
        // well.
        if (next >= s.max[g][j]) done = true;
        row.shown[j] = int32_t(std::min<int64_t>(row.value[j], next));
    }
    // Three ticks of waiting make one count every fourth tick.
    s.delay = 3;
    if (done)
        s.category_done = 1;
    else
        sound(SOUND_COUNT);
}

void draw_row(const ScoreRow &row, int y) {
    const ScoreScreen &s = score_screen;
    const uint8_t *rgb = SCORE_PLAYER_COLOURS[row.player & 7];
    // Packs 8-bit channels into 15-bit colour with red lowest: {0, 63, 195} becomes 0, 7 and 24,
    // or 7 << 5 | 24 << 10.
    const uint16_t colour = uint16_t(rgb[0] >> 3 | (rgb[1] >> 3) << 5 | (rgb[2] >> 3) << 10);
    for (int j = 0; j < SCORE_CATEGORIES; ++j) {
        if (!on_page(j)) continue;
        const int x = SCORE_COLUMN_X[j];
        gfx_fill_box(x - 2, y - 2, x + 55, y + 10, 0x4210, 0);
        // One pixel smaller on each side than the box before it, which leaves a thin grey frame
        // around the bar.
        gfx_fill_box(x - 1, y - 1, x + 54, y + 9, 0, 0);
        const int32_t shown = row.shown[j];
        if (shown != 0) {
            const int64_t len =
                std::min<int64_t>((int64_t(shown) + 1) * BAR / (int64_t(s.max[row.group][j]) + 1), BAR);
            if (len > 0) gfx_fill_box(x, y, x + 1 + int(len), y + 8, colour, 0);
        }
        // A number stays hidden until its category has its turn; after the last category all of
        // the page's numbers are drawn.
        if (j <= s.category) {
            char number[16];
            std::snprintf(number, sizeof number, "%d", shown);
            hud_text_draw(text_font(), x, y, number, 0);
        }
    }
    hud_text_draw(text_font(), 56, y + 10, row.label, 0);
}

} // namespace

// Each rank has two neighbouring strings, one per race. A score of 30000 passes five thresholds,
// so race 1 gets 2 * 5 + 1 = 11. The index stops at 18, which keeps the ranks within 0-37, and 38
// is left for games with cheats.
int32_t score_rank_string(int32_t score, int32_t race, int32_t cheats_used) {
    if (cheats_used) return 38;
    int i = 0;
    while (i < 18 && RANK_THRESHOLDS[i] <= score) ++i;
    return 2 * i + (race & 1);
}

void score_setup(int32_t won, int32_t mission, int32_t score, int32_t cheats_used) {
    ScoreScreen &s = score_screen;
    s = {};
    s.won = won;
    s.mission = mission;
    s.score = score;
    s.cheats = cheats_used;
    load_backdrop(won);
    load_font(&title_pack, &title_sheet, &title_ok, TITLE_FONT_PACK);
    load_font(&text_pack, &text_sheet, &text_ok, TEXT_FONT_PACK);
    // The local player is added before the others, so that row is on top and counts in the first
    // pass.
    if (local_player < MAX_PLAYERS) add_row(local_player);
    for (int32_t p = 0; p < ACTIVE_PLAYERS && s.row_count < SCORE_ROWS; ++p)
        if (p != local_player && player_kind[p] < SLOT_PASSIVE) add_row(p);
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < SCORE_CATEGORIES; ++j) {
            int32_t max = 0;
            for (int r = 0; r < s.row_count; ++r)
                if (s.rows[r].group == g) max = std::max(max, s.rows[r].value[j]);
            s.max[g][j] = max;
            // A maximum of 1000 gives a step of 19 and 53 counts. Below 52 the division would give
            // 0 and the count would never finish, hence the step of 1.
            s.step[g][j] = max >= BAR ? max / BAR : 1;
        }
    // A win gives the password two entries on, since the two sides' missions alternate. A negative
    // mission leaves the password empty, and score_tick then omits it with its heading.
    if (mission >= 0)
        text_copy(menu_mission_password(won ? mission + 2 : mission), s.password, sizeof s.password);
    text_copy(text_entry(SCORE_TEXTS, won ? 40 : 39), s.outcome, sizeof s.outcome);
    const int local = local_player < MAX_PLAYERS ? local_player : 0;
    text_copy(text_entry(SCORE_TEXTS, score_rank_string(score, race_bit(local), cheats_used)), s.rank,
              sizeof s.rank);
    s.delay = 128;
    // Drops by 4 a tick, so the rows take 63 ticks to arrive from above the screen. The delay of
    // 128 starts to run after that.
    s.slide = 252;
}

int score_tick(const InputFrame *in) {
    ScoreScreen &s = score_screen;
    // The fade lasts 30 black ticks and ignores input; the last of them returns 0.
    if (s.fade_out > 0) {
        std::memset(framebuffer, 0, sizeof framebuffer);
        --s.fade_out;
        return s.fade_out > 0 ? 1 : 0;
    }
    std::memcpy(framebuffer, backdrop, sizeof backdrop);
    if (s.page == 0) {
        hud_text_draw(title_font(), 16, 25, s.outcome, 0);
        hud_text_draw(text_font(), 32, 16, text_ui(UI_OUTCOME_HEAD), 0);
        if (s.password[0]) {
            draw_centred(title_font(), s.password, 240, 25);
            draw_centred(text_font(), text_ui(UI_PASSWORD), 240, 16);
        }
    } else {
        char number[16];
        std::snprintf(number, sizeof number, "%u", uint32_t(s.score));
        draw_centred(title_font(), number, 240, 27);
        hud_text_draw(text_font(), 216, 16, text_ui(UI_SCORE_HEAD), 0);
        draw_centred(text_font(), s.rank, 88, 29);
        draw_centred(text_font(), text_ui(UI_RANK_HEAD), 88, 16);
    }
    for (int j = 0; j < SCORE_CATEGORIES; ++j)
        if (on_page(j))
            draw_centred(text_font(), text_ui(SCORE_CATEGORY_HEADS[j]), SCORE_COLUMN_X[j] + 24, 41);
    bool advanced = false;
    for (int r = 0; r < s.row_count; ++r) {
        draw_row(s.rows[r], 52 + 21 * r - s.slide);
        // count_step set this flag on an earlier tick, so row 0 is drawn once with the finished
        // numbers before the category moves on.
        if (r == 0 && s.category_done) {
            advance_category();
            advanced = true;
        }
    }
    if (!advanced && s.category_done) advance_category();
    // Exactly one of sliding, counting and waiting happens per tick, in this order of priority.
    if (s.slide > 0) {
        s.slide -= 4;
        if (s.slide <= 0) {
            s.slide = 0;
            sound(SOUND_ADVANCE);
        }
    } else if (s.delay == 0 && s.category < SCORE_DONE) {
        count_step();
    } else if (s.delay > 0) {
        --s.delay;
    }
    // The arrows turn pages just after all counting is over, because the animation sets the page
    // itself until then.
    if (s.category == SCORE_DONE) {
        if (s.page == 0 && in->arrow_x > 0) {
            s.page = 1;
            sound(SOUND_COUNT);
        } else if (s.page == 1 && in->arrow_x < 0) {
            s.page = 0;
            sound(SOUND_COUNT);
        } else if (s.page == 0 && in->arrow_x < 0 && s.pass == 1) {
            s.page = 1;
            s.pass = 0;
            sound(SOUND_COUNT);
        }
    }
    // Return or a left click ends the screen at any point, even while it is counting. This tick's
    // picture still stands, and black begins with the next call.
    if (in->key == KEY_RETURN || in->left_pressed) s.fade_out = 30;
    return 1;
}
