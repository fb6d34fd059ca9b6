// The console score screen on the synthetic home folder: its rows and
// labels, the backdrop by race and outcome, the texts of both pages, the
// slide-in and the counting with its timings, bars and sounds, the second
// pass for more than four players, the page keys, the rank titles, and the
// fade-out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/menu.h"
#include "console/program.h"
#include "console/score.h"
#include "console/text.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/snd.h"
#include "tests/fixtures/consoleinput.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxbrief.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

using fx::arrow;
using fx::click;
using fx::idle;
using fx::key;

uint16_t pixel(int x, int y) {
    return framebuffer[y][x];
}
uint16_t glyph(char c) {
    return uint16_t(fx::glyph_colour(c - 32) & 0x7FFF);
}
bool all_black() {
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (framebuffer[y][x] != 0) return false;
    return true;
}
// Which menu-bank items started since the voices were last cleared (the
// tests run no mixer, so a started voice stays).
bool started(int item) {
    for (const Voice &v : snd_voices)
        if (v.item && snd_items && v.item == &snd_items[item]) return true;
    return false;
}
void clear_voices() {
    for (Voice &v : snd_voices) v = {};
}
uint16_t player_colour(int p) {
    constexpr uint8_t RGB[8][3] = {{179, 0, 0},    {0, 63, 195}, {43, 179, 151},  {203, 75, 179},
                                   {243, 135, 23}, {43, 43, 64}, {160, 160, 160}, {150, 150, 12}};
    return uint16_t(RGB[p][0] >> 3 | (RGB[p][1] >> 3) << 5 | (RGB[p][2] >> 3) << 10);
}

struct Score : ::testing::Test {
    fx::TempDir work;
    fs::path disc = work / "home" / "disc";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    SheetPack pack;
    VramSheet font;

    void open(const fx::ConsoleHomeSpec &base = {}) {
        fx::ConsoleHomeSpec spec = base;
        spec.wav_music = false;
        spec.language_art = false;
        fx::write_console_home(work / "home", spec);
        eng_close_archives();
        ASSERT_EQ(eng_ensure_archives(), 0);
        text_reload_tables();
        ASSERT_EQ(text_load_tables(), 0);
        ASSERT_EQ(snd_load_menu_bank(), 0);
        regions_reset();
    }
    void TearDown() override { eng_close_archives(); }
    // Players: the local one first; kinds and races of players 0-7.
    void players(uint8_t local, std::vector<uint8_t> kinds, std::vector<uint8_t> races) {
        local_player = local;
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            player_kind[p] = p < int(kinds.size()) ? kinds[size_t(p)] : uint8_t(SLOT_NOBODY);
            player_race[p] = p < int(races.size()) ? races[size_t(p)] : 0;
        }
    }
    int tick(InputFrame in = idle()) { return score_tick(&in); }
    void ticks(int n, InputFrame in = idle()) {
        for (int i = 0; i < n; ++i) tick(in);
    }
    // Ticks until the current category (or pass) changes; returns how many.
    int ticks_to_advance(int limit = 5000) {
        const int c = score_screen.category, p = score_screen.pass;
        int n = 0;
        while (score_screen.category == c && score_screen.pass == p && n < limit) {
            tick();
            ++n;
        }
        return n;
    }
    // The text font's width (both score fonts hold the same glyphs).
    int width(const char *text) {
        if (!pack.bytes) {
            EXPECT_EQ(gfx_load_sheet_container(&pack, 1578), 0);
            EXPECT_EQ(gfx_get_sheet(&pack, 0, &font), 0);
        }
        return hud_text_width(&font, text, int(std::strlen(text)));
    }
    bool text_at(int x, int y, const char *text) { return pixel(x, y) == glyph(text[0]); }
    bool centred_at(int cx, int y, const char *text) { return text_at(cx - width(text) / 2, y, text); }
};

} // namespace

// Row 0 is the local player, then every human or computer player 0-7 in
// order; the labels name each by race (and the expansion) and relation; the
// values are the engine's counters; the groups' maxima and steps.
TEST_F(Score, RowsLabelsAndValues) {
    open();
    players(2,
            {SLOT_COMPUTER, SLOT_HUMAN, SLOT_HUMAN, SLOT_PASSIVE, SLOT_COMPUTER, SLOT_NOBODY, SLOT_COMPUTER,
             SLOT_OPEN},
            {1, 0, 1, 0, 1, 0, 0, 1});
    HostilityMatrix[2][0] = HostilityMatrix[2][4] = 1;
    HostilityMatrix[0][2] = 1; // the other way round does not count
    for (int p = 0; p < 8; ++p) {
        player_unit_count[p] = uint16_t(10 * p);
        player_units_lost[p] = uint16_t(p);
        player_oil_total[p] = 100 * p;
        player_gold_total[p] = 200 * p;
        player_lumber_total[p] = 300 * p;
        player_building_count[p] = uint16_t(2 * p);
        player_buildings_lost[p] = 1;
        player_kills[p] = uint16_t(5 * p);
        player_razings[p] = uint16_t(p + 1);
    }
    struct Case {
        int32_t mission;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {5, {"n50 - you", "n48 - foe", "n43 - ally", "n56 - foe", "n45 - ally"}},
        {30, {"n86 - you", "n85 - foe", "n43 - ally", "n89 - foe", "n45 - ally"}},
    };
    const int order[5] = {2, 0, 1, 4, 6};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mission);
        score_setup(1, c.mission, 0, 0);
        ASSERT_EQ(score_screen.row_count, 5);
        for (int r = 0; r < 5; ++r) {
            const ScoreRow &row = score_screen.rows[r];
            const int p = order[r];
            EXPECT_EQ(row.player, p);
            EXPECT_EQ(row.group, r < 4 ? 0 : 1);
            EXPECT_EQ(std::string(row.label), c.labels[size_t(r)]) << r;
            const int32_t want[7] = {11 * p, 100 * p, 200 * p, 300 * p, 2 * p + 1, 5 * p, p + 1};
            for (int j = 0; j < 7; ++j) {
                EXPECT_EQ(row.value[j], want[j]) << "row " << r << " category " << j;
                EXPECT_EQ(row.shown[j], 0);
            }
        }
    }
    // Group 0 holds players 2, 0, 1, 4: gold maximum 800, step 800 / 52;
    // group 1 only player 6: units 66, step 1; razings 7 below 52: step 1.
    EXPECT_EQ(score_screen.max[0][2], 800);
    EXPECT_EQ(score_screen.step[0][2], 800 / 52);
    EXPECT_EQ(score_screen.max[1][0], 66);
    EXPECT_EQ(score_screen.step[1][0], 1);
    EXPECT_EQ(score_screen.max[0][6], 5);
    EXPECT_EQ(score_screen.step[0][6], 1);
    EXPECT_EQ(score_screen.max[1][1], 600);
}

// The backdrop: the record by race and outcome copied from the image, bit
// 15 cleared, black past the video memory; black without its records.
TEST_F(Score, TheBackdropByRaceAndOutcome) {
    struct Case {
        const char *what;
        uint8_t race;
        int32_t won;
        int place; // index of fx::SCORE_BACKDROP_AT, -1 black
        std::map<uint32_t, std::optional<fx::Bytes>> replace;
    };
    const Case cases[] = {
        {"first race, won: record 9", 0, 1, 2, {}},
        {"first race, lost: record 5", 0, 0, 1, {}},
        {"second race, won: record 13, past the bottom", 1, 1, 3, {}},
        {"second race, lost: record 1", 1, 0, 0, {}},
        {"no records: no image either", 0, 1, -1, {{1577, std::nullopt}}},
        {"only the image's header record", 0, 1, -1, {{1577, fx::vram_rects({{704, 0, 0, 0}})}}},
        {"no image", 0, 1, -1, {{1576, std::nullopt}}},
        {"no fonts: the backdrop without texts", 0, 1, 2, {{1578, std::nullopt}, {1579, std::nullopt}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::ConsoleHomeSpec spec;
        spec.replace = c.replace;
        open(spec);
        players(0, {SLOT_HUMAN}, {c.race});
        score_setup(c.won, 3, 0, 0);
        tick();
        for (const auto &[x, y] : {std::pair{0, 239}, {319, 239}, {5, 200}, {300, 150}, {160, 238}}) {
            uint16_t want = 0;
            if (c.place >= 0) {
                const fx::VramPlace at = fx::SCORE_BACKDROP_AT[c.place];
                if (at.row + y < 512) want = uint16_t(fx::score_vram_colour(at.col + x, at.row + y) & 0x7FFF);
            }
            EXPECT_EQ(pixel(x, y), want) << x << ", " << y;
        }
        const bool fonts = !c.replace.count(1578);
        EXPECT_EQ(text_at(16, 25, c.won ? "victory" : "defeat"), fonts);
        EXPECT_EQ(text_at(32, 16, "ui748"), fonts);
    }
}

// The texts of the two pages and the column headings; the password of the
// next mission after a victory, of the same one after a defeat, none in a
// custom game.
TEST_F(Score, TheTextsOfBothPages) {
    open();
    players(0, {SLOT_HUMAN}, {0});
    struct Case {
        int32_t won, mission;
        const char *outcome, *password;
    };
    const Case cases[] = {{1, 0, "victory", "ZXBQJV"},
                          {0, 0, "defeat", "QJWPKX"},
                          {1, 25, "victory", "WQXKPJ"},
                          {0, -1, "defeat", ""},
                          {1, 50, "victory", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mission) + (c.won ? " won" : " lost"));
        EXPECT_STREQ(menu_mission_password(c.won ? c.mission + 2 : c.mission),
                     c.mission < 0 ? "" : c.password);
        score_setup(c.won, c.mission, 12345, 0);
        tick();
        EXPECT_TRUE(text_at(16, 25, c.outcome));
        EXPECT_TRUE(text_at(32, 16, "ui748"));
        EXPECT_STREQ(score_screen.password, c.password);
        if (c.password[0]) {
            EXPECT_TRUE(centred_at(240, 25, c.password));
            EXPECT_TRUE(centred_at(240, 16, "ui486"));
        } else {
            EXPECT_FALSE(centred_at(240, 16, "ui486"));
        }
        for (const auto &[head, x] : {std::pair{"ui751", 26}, {"ui755", 98}, {"ui753", 170}, {"ui754", 242}})
            EXPECT_TRUE(centred_at(x + 24, 41, head)) << head;
    }
    score_screen.page = 1;
    tick();
    EXPECT_TRUE(centred_at(240, 27, "12345"));
    EXPECT_TRUE(text_at(216, 16, "ui750"));
    EXPECT_TRUE(centred_at(88, 29, "rank6")) << "12345 is below 18000: i = 3, first race";
    EXPECT_TRUE(centred_at(88, 16, "ui749"));
    for (const auto &[head, x] : {std::pair{"ui752", 26}, {"ui756", 134}, {"ui757", 242}})
        EXPECT_TRUE(centred_at(x + 24, 41, head)) << head;
}

// Rank titles by score, race and cheats.
TEST_F(Score, RankTitles) {
    struct Case {
        int32_t score, race, cheats, want;
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {1999, 1, 0, 1},    {2000, 0, 0, 2},    {2000, 1, 0, 3},
        {279999, 0, 0, 34}, {280000, 0, 0, 36}, {300000, 1, 0, 37}, {2000000000, 0, 0, 36},
        {-5, 1, 0, 1},      {300000, 0, 1, 38}, {0, 1, 1, 38},
    };
    for (const Case &c : cases)
        EXPECT_EQ(score_rank_string(c.score, c.race, c.cheats), c.want)
            << c.score << " " << c.race << " " << c.cheats;
    open();
    players(0, {SLOT_HUMAN}, {1});
    score_setup(1, 0, 2000, 0);
    EXPECT_STREQ(score_screen.rank, "rank3");
    score_setup(1, 0, 2000, 1);
    EXPECT_STREQ(score_screen.rank, "rank38");
}

// The slide-in (63 ticks, then sound 4), the 128-tick delay, then the
// counting: every fourth tick a step (sound 3) until the maximum is reached,
// the advance on the next tick (sound 4) and 64 ticks of delay; an all-zero
// category takes one step. Bars and numbers as they count.
TEST_F(Score, TheCountingAndItsBars) {
    open();
    players(0, {SLOT_HUMAN, SLOT_COMPUTER}, {0, 0});
    player_unit_count[0] = 300;
    player_units_lost[0] = 220; // 520: step 10, 52 steps
    player_unit_count[1] = 300;
    player_gold_total[0] = 7; // below 52: step 1
    player_gold_total[1] = 3;
    score_setup(1, 0, 0, 0);
    clear_voices();
    ticks(62);
    EXPECT_FALSE(started(4));
    EXPECT_EQ(score_screen.slide, 4);
    tick();
    EXPECT_TRUE(started(4)) << "the slide is in";
    EXPECT_EQ(pixel(24, 52 - 4 - 2), 0x4210) << "the grey frame, drawn at the last offset";
    EXPECT_EQ(pixel(25, 52 - 4 - 1), 0) << "its black inside";
    // The delay, then the first step.
    clear_voices();
    for (int t = 0; t < 128; ++t) {
        tick();
        ASSERT_EQ(score_screen.rows[0].shown[0], 0) << t;
    }
    EXPECT_FALSE(started(3));
    tick();
    EXPECT_EQ(score_screen.rows[0].shown[0], 10);
    EXPECT_EQ(score_screen.rows[1].shown[0], 10);
    EXPECT_TRUE(started(3));
    for (int k = 2; k <= 10; ++k) {
        ticks(4);
        EXPECT_EQ(score_screen.rows[0].shown[0], 10 * k);
        EXPECT_EQ(score_screen.rows[1].shown[0], 10 * k);
    }
    tick();
    EXPECT_TRUE(text_at(26, 73, "100")) << "the number over the bar";
    EXPECT_FALSE(text_at(98, 52, "0")) << "no number before its category";
    // 52 steps in all: the rest of category 0, then its advance.
    const int rest = ticks_to_advance();
    EXPECT_EQ(score_screen.category, 1);
    EXPECT_EQ(4 * 9 + 1 + rest, 4 * 51 + 1) << "52 steps, 4 ticks apart, the advance on the tick after";
    EXPECT_EQ(score_screen.rows[0].shown[0], 520);
    EXPECT_EQ(score_screen.rows[1].shown[0], 300) << "held at its value";
    tick();
    EXPECT_TRUE(text_at(98, 52, "0")) << "category 1's number";
    // The bars: ((shown + 1) x 52) / (max + 1) long from x 26, at y 52 and 73.
    const int l1 = 301 * 52 / 521;
    EXPECT_EQ(pixel(26 + 52, 56), player_colour(0)) << "a full bar";
    EXPECT_EQ(pixel(26 + 53, 56), 0);
    EXPECT_EQ(pixel(26 + l1, 77), player_colour(1));
    EXPECT_EQ(pixel(26 + l1 + 1, 77), 0);
    // Oil is 0 everywhere: one step after the 64-tick delay.
    clear_voices();
    EXPECT_EQ(1 + ticks_to_advance(), 65);
    EXPECT_FALSE(started(3)) << "the finishing step makes no counting sound";
    EXPECT_TRUE(started(4)) << "the advance";
    EXPECT_EQ(score_screen.rows[0].shown[1], 0);
    // Gold: 7 steps of 1.
    EXPECT_EQ(ticks_to_advance(), 64 + 4 * 6 + 1);
    EXPECT_EQ(score_screen.rows[0].shown[2], 7);
    EXPECT_EQ(score_screen.rows[1].shown[2], 3);
    EXPECT_EQ(score_screen.page, 0);
    ticks_to_advance(); // lumber, all 0
    EXPECT_EQ(score_screen.category, 4);
    EXPECT_EQ(score_screen.page, 1) << "category 4 is on the second page";
    // Buildings, kills and razings are all 0: the last advance is silent.
    ticks_to_advance();
    ticks_to_advance();
    clear_voices();
    ticks_to_advance();
    EXPECT_EQ(score_screen.category, SCORE_DONE);
    EXPECT_FALSE(started(4));
    EXPECT_EQ(score_screen.pass, 0) << "two rows: one pass";
    ticks(200);
    EXPECT_EQ(score_screen.category, SCORE_DONE);
}

// More than four rows: pass 0 counts the first group over both pages, pass
// 1 the others from the first page again. Then the page keys: Right and
// Left switch, and Left on the first page after a second pass shows the
// second page once. Keys do nothing while counting.
TEST_F(Score, TwoPassesAndThePageKeys) {
    open();
    players(1, {SLOT_COMPUTER, SLOT_HUMAN, SLOT_COMPUTER, SLOT_COMPUTER, SLOT_COMPUTER, SLOT_COMPUTER},
            {0, 1, 0, 1, 0, 1});
    for (int p = 0; p < 6; ++p) player_kills[p] = uint16_t(3 + p);
    score_setup(0, 3, 0, 0);
    ASSERT_EQ(score_screen.row_count, 6);
    std::vector<std::pair<int, int>> seen; // (pass, category) after each advance
    tick(arrow(1));
    EXPECT_EQ(score_screen.page, 0) << "no page keys while counting";
    for (int i = 0; i < 20 && score_screen.category != SCORE_DONE; ++i) {
        ticks_to_advance();
        seen.push_back({score_screen.pass, score_screen.category});
        if (seen.size() == 6) {
            EXPECT_EQ(score_screen.rows[4].shown[5], 0) << "the second group waits";
            EXPECT_EQ(score_screen.rows[1].shown[5], score_screen.rows[1].value[5]);
        }
    }
    const std::vector<std::pair<int, int>> want = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 0},
                                                   {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}};
    EXPECT_EQ(seen, want);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(score_screen.rows[r].shown[5], score_screen.rows[r].value[5]) << r;
    EXPECT_EQ(score_screen.page, 1);
    struct Step {
        int32_t dx;
        int page_after, pass_after;
        bool sound;
    };
    const Step steps[] = {{1, 1, 1, false}, {-1, 0, 1, true}, {1, 1, 1, true},  {-1, 0, 1, true},
                          {-1, 1, 0, true}, {-1, 0, 0, true}, {-1, 0, 0, false}};
    for (const Step &s : steps) {
        clear_voices();
        tick(arrow(s.dx));
        EXPECT_EQ(score_screen.page, s.page_after);
        EXPECT_EQ(score_screen.pass, s.pass_after);
        EXPECT_EQ(started(3), s.sound);
    }
}

// Enter or a left press at any time: 30 black ticks, the last one ending
// the screen.
TEST_F(Score, ConfirmFadesOut) {
    open();
    players(0, {SLOT_HUMAN}, {0});
    for (const InputFrame &in : {key(KEY_RETURN), click()}) {
        for (const int before : {5, 400}) {
            score_setup(1, 0, 0, 0);
            ticks(before);
            EXPECT_EQ(tick(in), 1);
            for (int t = 1; t < 30; ++t) {
                ASSERT_EQ(tick(key(KEY_RETURN)), 1) << t;
                ASSERT_TRUE(all_black()) << t;
            }
            EXPECT_EQ(tick(), 0);
            EXPECT_TRUE(all_black());
        }
    }
}
