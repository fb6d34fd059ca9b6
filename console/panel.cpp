// The status panel of the console program: the local player's stocks, the
// selection's icons or one unit's portrait, name, level, bar and statistics,
// and the status line that the other interface modules write.
#include "console/panel.h"

#include "console/gfx.h"
#include "console/hud.h"
#include "console/hud_text.h"
#include "console/popup.h"
#include "console/text.h"
#include "console/view.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws the status display on each call of hud_draw_panel: the stocks while the overlay is on,
// then the panel for a group or a single unit, then the status line. For a single unit, draw_one
// looks up the kind of its type, and that number chooses between unit statistics, passengers,
// remaining resources and building work. The file keeps little state: whether the panel is open,
// the message text and its countdown. The small public functions change that state, while the
// drawing only counts the message down.
constexpr uint32_t NAMES_ENTRY = 4040;
constexpr int TARGET_PROMPT = 67;
constexpr uint16_t GREY = 26425, BAR_PROGRESS = 576, BAR_MANA = 32129;
constexpr uint16_t HEALTH_COLOURS[5] = {20, 212, 660, 640, 640};
constexpr int ICON_W = 24, ICON_H = 19;
constexpr int NAME_X = 52, NAME_ONE_LINE = 107, NAME_LINE = 109;

// Labels (interface strings).
enum : int {
    L_LEVEL = 413,
    L_ARMOUR = 414,
    L_DAMAGE = 415,
    L_RANGE = 416,
    L_SIGHT = 417,
    L_SPEED = 418,
    L_MAGIC = 419,
    L_OIL_LEFT = 420,
    L_FOOD = 421,
    L_FOOD_SUPPLY = 422,
    L_FOOD_USE = 423,
    L_TRAINING = 424,
    L_UPGRADING = 425,
    L_RESEARCHING = 427,
    L_GOLD_LEFT = 428,
    L_PRODUCTION = 429,
    L_GOLD_RATE = 430,
    L_LUMBER_RATE = 431,
    L_OIL_RATE = 432,
    L_PROGRESS = 436,
};

int panel_shown = 0;
char message[128] = "";
int message_timer = 0;

int width(const char *text, int n = 1 << 30) {
    return hud_text_width(&view_small_font, text, n);
}

// Text drawn ending at x, or centred on it.
void draw_ending(int x, int y, const char *text, int palette = 0) {
    hud_text_draw_small(x - width(text), y, text, palette);
}
void draw_centred(int x, int y, const char *text) {
    hud_text_draw_small(x - width(text) / 2, y, text, 0);
}

// Label and value meet at x = 90, which lines the rows up in two columns.
void draw_line(int y, int label_id, const char *value, int palette) {
    draw_ending(90, y, text_ui(label_id), palette);
    hud_text_draw_small(90, y, value, palette);
}

// A command icon with its one-pixel grey outline; nothing for no icon.
void draw_outlined_icon(int icon, int x, int y) {
    if (icon < 0) return;
    hud_draw_icon(icon, x, y, ICON_W, ICON_H);
    gfx_draw_rect(x - 1, y - 1, x + ICON_W, y + ICON_H, GREY);
}

int type_icon(int type) {
    const UnitKindRow *row = unit_kind_row(type);
    return row ? row->icon : -1;
}
int type_kind(int type) {
    const UnitKindRow *row = unit_kind_row(type);
    return row ? row->kind : 0;
}

// The owner's upgrade level of row i, 0 for an owner without one.
int level_of(const Unit *u, int i) {
    return u->owner < MAX_PLAYERS ? eng_region2.players.upgrade_level[i][u->owner] : 0;
}
uint32_t researched(const Unit *u) {
    return u->owner < MAX_PLAYERS ? player_researched[u->owner] : 0;
}
// Counts how many of the listed bits are set: with bits 4 and 7 in the word, {4, 6, 7, 8, 9} gives
// 2.
int bits_of(uint32_t word, std::initializer_list<int> bits) {
    int n = 0;
    for (int b : bits) n += (word >> b) & 1;
    return n;
}
// Whether the owner has a complete unit of the pair of `type`.
bool owner_has(const Unit *u, int type) {
    const uint16_t *counter = stats_kind_counter(type);
    return counter && u->owner < STATS_PLAYERS && counter[u->owner] != 0;
}

void draw_group(Unit *const *units, int n) {
    for (int i = 0; i < n; ++i) {
        // A null entry keeps its place free. Four icons make a row, so entry 5 goes to x = 56, y =
        // 142.
        if (!units[i]) continue;
        draw_outlined_icon(type_icon(units[i]->type), 24 + 32 * (i % 4), 114 + 28 * (i / 4));
    }
}

void draw_name(int type) {
    char line1[HUD_NAME_MAX], line2[HUD_NAME_MAX];
    if (hud_name_lines(text_unit_name(type), line1, line2, sizeof line1) == 1) {
        hud_text_draw_small(NAME_X, 120, line1, 0);
        return;
    }
    hud_text_draw_small(NAME_X, 112, line1, 0);
    hud_text_draw_small(NAME_X, 120, line2, 0);
}

void draw_level(const Unit *u) {
    const int pen = hud_text_draw_small(61, 132, text_ui(L_LEVEL), 0);
    char value[16];
    std::snprintf(value, sizeof value, "%d", hud_unit_level(u));
    hud_text_draw_small(pen + 8, 132, value, 0);
}

void draw_bar(const Unit *u, int kind) {
    const bool building_kind = kind >= 7 && kind <= 18;
    if ((u->flags & UF_PRODUCING) || (building_kind && !(u->state & US_COMPLETE))) {
        hud_text_draw_small(18, 144, text_ui(L_PROGRESS), 0);
        gfx_fill_box(18, 144, 103, 152, 0, 0);
        // mana doubles as the progress count while something is produced or a building is
        // incomplete. At 255 the bar is 85 pixels long and ends at 102, just inside the frame.
        gfx_fill_box(17, 145, 17 + u->mana / 3, 151, BAR_PROGRESS, 0);
        gfx_draw_rect(15, 143, 103, 152, GREY);
        hud_text_draw_small(18, 144, text_ui(L_PROGRESS), 0);
        return;
    }
    const int m = utype_hit_points[u->type], hp = u->hp;
    // Guards the divisions below against 0 and keeps both numbers to four digits.
    if (m < 1 || m > 9999 || hp > 9999) return;
    gfx_fill_box(16, 143, 98, 152, 0, 0);
    // 60 of 240 points give a 20 pixel bar and colour 1. The cap at 4 holds the index inside the
    // table when hp exceeds the maximum.
    gfx_fill_box(17, 144, 17 + hp * 80 / m, 151, HEALTH_COLOURS[std::min(hp * 4 / m, 4)], 0);
    gfx_draw_rect(15, 142, 98, 152, GREY);
    char value[24];
    std::snprintf(value, sizeof value, "%d/%d", hp, m);
    hud_text_draw_small(hp >= 1000 ? 26 : 32, 144, value, 0);
}

void draw_passengers(const Unit *u) {
    int shown = 0;
    for (uint16_t seat : u->passengers) {
        const Unit *p = seat == SEAT_EMPTY ? nullptr : unit_at_slot(seat);
        // Empty seats leave no gap, since the position follows shown and not the seat. The fourth
        // passenger starts a new row at (28, 196).
        if (!p) continue;
        draw_outlined_icon(type_icon(p->type), 28 + 44 * (shown % 3), 168 + 28 * (shown / 3));
        ++shown;
    }
}

void draw_food(const Unit *u) {
    draw_centred(84, 160, text_ui(L_FOOD));
    const int owner = u->owner < STATS_PLAYERS ? u->owner : 0;
    const uint16_t *servants = stats_kind_counter(55);
    const int supply = player_food_supply[owner];
    // Units counted under type 55 use no food: 12 units with 2 of them make a use of 10.
    const int use = int(player_unit_count[owner]) - (servants ? servants[owner] : 0);
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%d", supply);
    std::snprintf(b, sizeof b, "%d", use);
    draw_line(172, L_FOOD_SUPPLY, a, 0);
    draw_line(180, L_FOOD_USE, b, 0);
    // A supply that is exceeded is drawn again in palette 1 over the first text; with equal
    // numbers it keeps palette 0.
    if (use > supply) draw_line(172, L_FOOD_SUPPLY, a, 1);
}

// What a building of kind 7-15 or 18 shows while complete or producing.
void draw_building(const Unit *u, int kind) {
    const bool producing = (u->flags & UF_PRODUCING) != 0;
    // A prod_kind of 0 selects the training label in kinds 8, 11 and 14. Kinds 11 and 12 show
    // running work in place of their rates, as both use the same area of the panel.
    const int p = u->prod_kind;
    char value[16];
    switch (kind) {
    case 7:
        draw_food(u);
        break;
    case 8:
        if (producing && p == 0) hud_draw_progress_icon(u, L_TRAINING, 104, 0);
        break;
    case 9:
        if (producing) hud_draw_progress_icon(u, L_RESEARCHING, 16, 1);
        break;
    case 10:
        if (producing) hud_draw_progress_icon(u, L_UPGRADING, 104, 0);
        break;
    case 11:
        if (producing) {
            hud_draw_progress_icon(u, p != 0 ? L_UPGRADING : L_TRAINING, 104, 0);
            break;
        }
        draw_centred(84, 160, text_ui(L_PRODUCTION));
        // The two gold bonuses do not add up: type 90 gives 20 and takes the place of the 10 from
        // type 88.
        hud_draw_stat_with_bonus(176, L_GOLD_RATE, "100", owner_has(u, 90) ? 20 : owner_has(u, 88) ? 10 : 0);
        hud_draw_stat_with_bonus(184, L_LUMBER_RATE, "100", owner_has(u, 76) ? 25 : 0);
        hud_draw_stat_with_bonus(192, L_OIL_RATE, "100", owner_has(u, 84) ? 25 : 0);
        break;
    case 12:
        if (producing) {
            hud_draw_progress_icon(u, L_UPGRADING, 16, 1);
            break;
        }
        draw_centred(84, 160, text_ui(L_PRODUCTION));
        hud_draw_stat_with_bonus(180, L_LUMBER_RATE, "100", owner_has(u, 76) ? 25 : 0);
        break;
    case 13:
        if (producing) hud_draw_progress_icon(u, L_UPGRADING, 16, 1);
        break;
    case 14:
        if (!producing) break;
        if (p != 0)
            hud_draw_progress_icon(u, L_RESEARCHING, 16, 1);
        else
            hud_draw_progress_icon(u, L_TRAINING, 104, 0);
        break;
    case 15:
        draw_centred(84, 160, text_ui(L_PRODUCTION));
        draw_ending(84, 172, text_ui(L_OIL_RATE));
        hud_text_draw_small(84, 172, "100", 0);
        break;
    case 18:
        std::snprintf(value, sizeof value, "%u", unsigned(utype_sight[u->type]));
        hud_draw_stat_line(164, L_SIGHT, value);
        std::snprintf(value, sizeof value, "%d", utype_attack_range[u->type]);
        hud_draw_stat_line(172, L_RANGE, value);
        std::snprintf(value, sizeof value, "%d",
                      utype_basic_damage[u->type] + utype_piercing_damage[u->type]);
        hud_draw_stat_line(180, L_DAMAGE, value);
        std::snprintf(value, sizeof value, "%d", utype_armor[u->type]);
        hud_draw_stat_line(188, L_ARMOUR, value);
        break;
    default:
        break;
    }
}

void draw_amount(int label_id, int x, const Unit *u) {
    draw_ending(x, 172, text_ui(label_id));
    char value[16];
    // amount is stored in hundreds, so 25 prints as 2500.
    std::snprintf(value, sizeof value, "%d", u->amount * 100);
    hud_text_draw_small(x, 172, value, 0);
}

void draw_one(const Unit *u) {
    if (u->type >= UTYPE_COUNT) return;
    const int kind = type_kind(u->type);
    if (kind == 0) return;
    draw_outlined_icon(type_icon(u->type), 16, 116);
    draw_name(u->type);
    if (kind <= 6) draw_level(u);
    // Units of other owners stop here, with icon, name and at most a level; their health,
    // statistics and work are not shown.
    if (u->owner != local_player) return;
    draw_bar(u, kind);
    const bool complete = (u->state & US_COMPLETE) != 0;
    if (kind == 17) {
        draw_amount(L_GOLD_LEFT, 104, u);
    } else if (kind == 16 && complete) {
        draw_amount(L_OIL_LEFT, 122, u);
    } else if (kind == 5) {
        // A unit of kind 5 with even one seat taken lists its passengers; the statistics return
        // once all seats are empty.
        const bool carrying = std::any_of(std::begin(u->passengers), std::end(u->passengers),
                                          [](uint16_t s) { return s != SEAT_EMPTY; });
        if (carrying)
            draw_passengers(u);
        else
            hud_draw_unit_stats(u, kind);
    } else if (kind <= 4) {
        hud_draw_unit_stats(u, kind);
    } else if (kind != 6 && (complete || (u->flags & UF_PRODUCING))) {
        // Not reached for kind 6, which has only its bar, nor for a building that is neither
        // complete nor producing.
        draw_building(u, kind);
    }
}

} // namespace

void hud_draw_panel(Unit *const *units, int n, int, int) {
    if (hud_overlay) {
        gfx_draw_frame(&view_panel_sheet, 0, 0, 8, 0, 0);
        gfx_draw_frame(&view_panel_sheet, 1, 160, 8, 0, 0);
        const int p = local_player < MAX_PLAYERS ? local_player : 0;
        const int32_t stocks[3] = {player_gold[p], player_lumber[p], player_oil[p]};
        const int xs[3] = {92, 164, 234};
        char value[16];
        for (int k = 0; k < 3; ++k) {
            std::snprintf(value, sizeof value, "%ld", long(stocks[k]));
            hud_text_draw_small(xs[k], 24, value, 2);
        }
    }
    if (panel_shown && n > 0 && units) {
        gfx_fill_box(8, 108, 168, 224, 0, 1);
        gfx_draw_rect(7, 107, 168, 224, GREY);
        if (n > 1)
            draw_group(units, n);
        else if (units[0])
            draw_one(units[0]);
    }
    if (message_timer > 0) {
        // The countdown runs in draws, one per call, so a message stays for HUD_MESSAGE_TICKS
        // calls. Being drawn last, it lies over the panel, and it also appears when the panel is
        // closed.
        --message_timer;
        hud_text_draw_small(24, 216, message, 0);
    }
}

void hud_reset() {
    hud_message(-1);
    panel_shown = 0;
}

void hud_toggle_panel() {
    panel_shown = !panel_shown;
}

void hud_hide_panel() {
    panel_shown = 0;
}

void hud_message(int id) {
    if (id < 0) {
        message[0] = '\0';
        message_timer = 0;
        return;
    }
    text_copy(text_ui(id), message, sizeof message);
    message_timer = HUD_MESSAGE_TICKS;
}

void hud_msg_set_from_table() {
    // Takes its text from a table entry instead of the interface strings but shares the buffer and
    // countdown with hud_message, so whichever was called last is shown.
    text_copy(text_entry(NAMES_ENTRY, TARGET_PROMPT), message, sizeof message);
    message_timer = HUD_MESSAGE_TICKS;
}

void hud_draw_stat_line(int y, int label_id, const char *value) {
    draw_line(y, label_id, value, 0);
}

void hud_draw_stat_with_bonus(int y, int label_id, const char *value, int bonus) {
    draw_ending(90, y, text_ui(label_id));
    // The bonus starts where the value ended, giving 100+25 with the second part in palette 1.
    const int pen = hud_text_draw_small(90, y, value, 0);
    if (bonus == 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "+%d", bonus);
    hud_text_draw_small(pen, y, text, 1);
}

void hud_draw_progress_icon(const Unit *u, int label_id, int x, int left) {
    const char *label = text_ui(label_id);
    // left decides what x means: the label's start when set, its end when not.
    if (left)
        hud_text_draw_small(x, 172, label, 0);
    else
        draw_ending(x, 172, label);
    int icon;
    // prod_item has two meanings: with prod_kind 1 or 2 it is an upgrade row, otherwise a unit
    // type, which the modulo keeps below UNIT_KIND_TYPES.
    if (u->prod_kind == 1 || u->prod_kind == 2)
        icon = u->prod_item < UPGRADE_COUNT ? upgrade_icon[u->prod_item] : -1;
    else
        icon = type_icon(u->prod_item % UNIT_KIND_TYPES);
    if (icon < 0) return;
    hud_draw_icon(icon, 108, 172, ICON_W, ICON_H);
    gfx_draw_rect(107, 171, 132, 191, GREY);
}

void hud_draw_unit_stats(const Unit *u, int kind) {
    if (u->type >= UTYPE_COUNT) return;
    const int t = u->type;
    const bool w = utype_weapons_upgradable[t] != 0, a = utype_armor_upgradable[t] != 0;
    auto L = [u](int i) { return level_of(u, i); };
    char value[24];
    // Kind 4 shows an armour line only for types whose armour can be upgraded. A level is worth 5
    // points from row 7 for kinds 4 and 5, and 2 points from row 8 for the others.
    if (kind != 4 || a) {
        std::snprintf(value, sizeof value, "%d", utype_armor[t]);
        hud_draw_stat_with_bonus(164, L_ARMOUR, value, !a ? 0 : kind == 4 || kind == 5 ? L(7) * 5 : L(8) * 2);
    }
    const int basic = utype_basic_damage[t], piercing = utype_piercing_damage[t];
    // Basic 50 with piercing 6 gives 10 + 3 = 13 at the low end and 56 at the high end. Basic
    // damage of 30 or less adds nothing to the low end, so 6 and 3 print as 2-9.
    const int lo = std::max(0, (basic - 30) / 2) + (piercing + 1) / 2, hi = basic + piercing;
    if (lo == hi)
        std::snprintf(value, sizeof value, "%d", lo);
    else
        std::snprintf(value, sizeof value, "%d-%d", lo, hi);
    int bonus = 0;
    // Types without the weapons flag keep a bonus of 0. Otherwise the kind decides the upgrade row
    // and the worth of a level: at level 2, row 4 adds 30 for kind 3, while row 10 adds 4 in the
    // default case.
    if (w) {
        switch (kind) {
        case 2:
            bonus = L(11) + (t == 18 && L(0) != 0 ? 3 : 0);
            break;
        case 3:
            bonus = L(4) * 15;
            break;
        case 4:
            bonus = L(6) * 5;
            break;
        default:
            bonus = L(10) * 2;
            break;
        }
    }
    hud_draw_stat_with_bonus(172, L_DAMAGE, value, bonus);
    std::snprintf(value, sizeof value, "%d", utype_attack_range[t]);
    // Only types 18 and 19 gain range, one point per level of row 2.
    hud_draw_stat_with_bonus(180, L_RANGE, value, t == 18 || t == 19 ? L(2) : 0);
    std::snprintf(value, sizeof value, "%u", unsigned(utype_sight[t]));
    hud_draw_stat_line(188, L_SIGHT, value);
    std::snprintf(value, sizeof value, "%d", t <= 57 ? utype_speed_rating[t] : 0);
    hud_draw_stat_line(196, L_SPEED, value);
    if (kind == 1 && utype_magic[t]) {
        draw_ending(90, 204, text_ui(L_MAGIC));
        gfx_fill_box(90, 204, 134, 212, 0, 0);
        gfx_fill_box(91, 205, 91 + u->mana / 6, 211, BAR_MANA, 0);
        gfx_draw_rect(89, 203, 134, 212, GREY);
        std::snprintf(value, sizeof value, "%d", u->mana);
        hud_text_draw_small(98, 204, value, 0);
    }
}

// Starts at 1 and adds the owner's upgrade levels and finished research that matter to the kind,
// so units of one type and owner share the same level. 0 means no level: a null unit, an invalid
// type or a kind outside 1 to 6.
int hud_unit_level(const Unit *u) {
    if (!u || u->type >= UTYPE_COUNT) return 0;
    const int t = u->type, kind = type_kind(t);
    const bool w = utype_weapons_upgradable[t] != 0, a = utype_armor_upgradable[t] != 0;
    auto L = [u](int i) { return level_of(u, i); };
    switch (kind) {
    case 1: {
        int level = 1 + (w ? L(10) : 0) + (a ? L(8) : 0);
        const uint32_t r = researched(u);
        // With both upgrade flags set, type 10 with row 10 at 2, row 8 at 1 and research bits 4
        // and 7 reaches 1 + 2 + 1 + 2 = 6. Types 12 and 13 start one higher.
        if (t == 10) level += bits_of(r, {4, 6, 7, 8, 9});
        if (t == 11) level += bits_of(r, {13, 15, 16, 17, 19});
        if (t == 12) level += bits_of(r, {1, 3}) + 1;
        if (t == 13) level += bits_of(r, {11, 18}) + 1;
        return level;
    }
    case 2:
        return 1 + L(0) + L(1) + L(2) + L(3) + L(11) + (a ? L(8) : 0);
    case 3:
        return 1 + L(4);
    case 4:
        return 1 + L(5) + (w ? L(6) : 0) + (a ? L(7) : 0);
    case 5:
        return 1 + L(5) + L(7);
    case 6:
        return 1;
    default:
        return 0;
    }
}

// Returns the number of lines, with line2 left empty when there is one. Both buffers must hold
// size bytes. A return of 0 means that size was below 2 and that neither buffer was written.
int hud_name_lines(const char *name, char *line1, char *line2, size_t size) {
    if (size < 2) return 0;
    char text[HUD_NAME_MAX];
    text_copy(name, text, sizeof text);
    line2[0] = '\0';
    if (width(text) < NAME_ONE_LINE) {
        text_copy(text, line1, size);
        return 1;
    }
    const char *blank = std::strchr(text, ' ');
    const int word = blank ? int(blank - text) : int(std::strlen(text));
    const char *rest;
    if (width(text, word) <= NAME_LINE) {
        text_copy(text, line1, std::min<size_t>(size, size_t(word) + 1));
        // The first blank splits the name, so a third word stays with the second. Without a blank,
        // rest points at the terminator and the second line is empty.
        rest = blank ? blank + 1 : text + word;
    } else {
        // The longest start of the word that fits with its hyphen, one character at least.
        int n = 1;
        while (n + 1 < word && width(text, n + 1) + width("-") <= NAME_LINE) ++n;
        // Room is kept for the hyphen and the terminator, which is why sizes below 2 are turned
        // away above. An eight-letter word with n = 5 becomes five letters and a hyphen, and its
        // last three letters begin the second line.
        const size_t cut = std::min<size_t>(size_t(n), size - 2);
        std::memcpy(line1, text, cut);
        line1[cut] = '-';
        line1[cut + 1] = '\0';
        rest = text + n;
    }
    char second[HUD_NAME_MAX];
    text_copy(rest, second, sizeof second);
    // The second line is shortened from its end, without a hyphen, until it fits.
    for (size_t len = std::strlen(second); len > 0 && width(second) > NAME_LINE; --len)
        second[len - 1] = '\0';
    text_copy(second, line2, size);
    return 2;
}
