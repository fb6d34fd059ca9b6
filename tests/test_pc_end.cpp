// The PC end of a game and the in-game menu, reached through the state
// machine: the victory and defeat pictures by race and what leads on from
// them, the score screen's rank, score and bar charts read back from the
// picture, the in-game menu's pages with their buttons and hotkeys while the
// game holds still, the sound and speed options, and ending a scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/snd.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/gmenu.h"
#include "pc/score.h"
#include "pc/wdg.h"
#include "tests/fixtures/pcend.h"
#include "tests/fixtures/pcmenu.h"
#include "tests/pc_frontend.h"

using namespace pcfe;

namespace {

constexpr int32_t KEY_F5 = 261, KEY_F7 = 263, KEY_F8 = 264;

struct EndScreens : FrontEnd {
    EndScreens() : FrontEnd({}, fx::pc_end_screens_write) {}
};

int text_left(int font, int x, const char *text, int align) {
    const int w = gfx_text_width(font, text);
    return align == 0 ? x : align > 0 ? x - w / 2 : x - w;
}

// The text drawn as a label would draw it, over a background of one index:
// every pixel of its box and two columns on either side match.
// `close` compares only the rows between the neighbours of texts 13 rows apart.
testing::AssertionResult shows(int font, int x, int y, int align, const std::string &text, int style,
                               uint8_t background, bool close = false) {
    const int left = text_left(font, x, text.c_str(), align);
    const int w = gfx_text_width(font, text.c_str()), h = close ? 13 : gfx_fonts[font].height;
    std::vector<uint8_t> ref(size_t(GFX_W) * GFX_H, background);
    uint8_t *keep = gfx_target;
    gfx_target = ref.data();
    gfx_reset_clip();
    gfx_draw_text(font, left, y, text.c_str(), style);
    gfx_target = keep;
    gfx_reset_clip();
    for (int r = close ? y + 1 : y; r < y + h; ++r)
        for (int c = left - 2; c < left + w + 2; ++c)
            if (pc_frame[r * GFX_W + c] != ref[size_t(r) * GFX_W + c])
                return testing::AssertionFailure()
                       << "\"" << text << "\" differs at (" << c << ", " << r << ")";
    return testing::AssertionSuccess();
}

// Over an unknown backdrop: every pixel that the glyphs of a highlighted
// part (style 0) and the rest (`style`) set from `left` on matches.
testing::AssertionResult glyphs_from(int font, int left, int y, const std::string &hot,
                                     const std::string &rest, int style) {
    constexpr uint8_t NONE = 255;
    const std::string text = hot + rest;
    std::vector<uint8_t> ref(size_t(GFX_W) * GFX_H, NONE);
    uint8_t *keep = gfx_target;
    gfx_target = ref.data();
    gfx_reset_clip();
    gfx_draw_text(font, gfx_draw_text(font, left, y, hot.c_str(), 0), y, rest.c_str(), style);
    gfx_target = keep;
    gfx_reset_clip();
    int set = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        if (ref[i] == NONE) continue;
        ++set;
        if (pc_frame[i] != ref[i])
            return testing::AssertionFailure()
                   << "\"" << text << "\" differs at (" << i % GFX_W << ", " << i / GFX_W << ")";
    }
    if (set == 0) return testing::AssertionFailure() << "\"" << text << "\" draws nothing";
    return testing::AssertionSuccess();
}

testing::AssertionResult glyphs(int font, int x, int y, int align, const std::string &text, int style) {
    return glyphs_from(font, text_left(font, x, text.c_str(), align), y, "", text, style);
}

// A style-2 button's text: its highlighted letter and the rest.
testing::AssertionResult button_shows(int x, int y, const std::string &hot, const std::string &rest) {
    const int w = gfx_text_width(2, (hot + rest).c_str());
    return glyphs_from(2, x + (106 - w) / 2, y + (28 - gfx_fonts[2].height) / 2, hot, rest, 1);
}

uint8_t px(int x, int y) {
    return pc_frame[y * GFX_W + x];
}

// A won or lost game ended by the engine: the outcome picture is up.
void end_game(FrontEnd &fe, uint32_t cheat) {
    post_cheat(cheat);
    ASSERT_TRUE(fe.run_while(FES_GAME, 1000));
    ASSERT_EQ(fe_state, FES_OUTCOME);
}

void start_campaign(FrontEnd &fe, int32_t position) {
    fe_campaign_enter_briefing(position);
    fe.press('c');
    ASSERT_EQ(fe_state, FES_GAME);
}

// The in-game menu opened with F10 and its first picture drawn.
void open_menu(FrontEnd &fe) {
    ASSERT_EQ(fe_state, FES_GAME);
    fe.press(FE_KEY_F10);
    ASSERT_EQ(fe_state, FES_GAME_MENU);
    ASSERT_EQ(fe_page, FE_PAGE_MENU);
    fe.tick();
}

void go_to_page(FrontEnd &fe, int32_t page) {
    fe_page = page;
    wdg_invalidate();
    fe.tick();
}

} // namespace

TEST(PcOutcome, ThePictureByRaceAndResultAndEveryWayOn) {
    EndScreens fe;
    struct Case {
        const char *what;
        int32_t custom_race; // 1 the first race, 2 the second
        uint32_t cheat;
        int picture; // 0..3: race + 2 for a defeat
        PcInputFrame on;
    };
    const Case cases[] = {
        {"first race, victory, its button", 1, CHEAT_WIN, 0, click(300, 456)},
        {"second race, victory, its hotkey v", 2, CHEAT_WIN, 1, key('v')},
        {"first race, defeat, Esc", 1, CHEAT_LOSE, 2, key(KEY_ESC)},
        {"second race, defeat, Enter", 2, CHEAT_LOSE, 3, key(KEY_ENTER)},
        {"second race, defeat, its hotkey o", 2, CHEAT_LOSE, 3, key('o')},
    };
    for (const Case &c : cases) {
        start_custom_game();
        custom_race = c.custom_race;
        ASSERT_EQ(fe_start_game(), 0);
        ASSERT_EQ(player_race[local_player] & 1, c.custom_race - 1) << c.what;
        end_game(fe, c.cheat);
        const bool won = c.cheat == CHEAT_WIN;
        EXPECT_EQ(mission_outcome, won ? 1 : -1) << c.what;
        fe.tick();
        EXPECT_EQ(px(5, 5), fx::PC_OUTCOME_FILL + c.picture) << c.what;
        EXPECT_EQ(pc_palette[1].r, gfx_expand6(fx::pc_outcome_mark(c.picture))) << c.what;
        EXPECT_TRUE(glyphs(1, 320, 380, 1, fx::PC_OUTCOME_LINES[won ? 0 : 1][0], 1)) << c.what;
        EXPECT_TRUE(glyphs(2, 320, 416, 1, fx::PC_OUTCOME_LINES[won ? 0 : 1][1], 1)) << c.what;
        // The button shows its built-in text without the hotkey letter.
        EXPECT_TRUE(button_shows(267, 446, won ? "V" : "O", won ? "ictory" : "K")) << c.what;
        // Nothing but the ways on leaves the picture.
        fe.tick(key('z'));
        fe.tick(click(100, 100));
        ASSERT_EQ(fe_state, FES_OUTCOME) << c.what;

        const uint32_t before = 4321;
        campaign_score = before;
        player_score[local_player] = 1000 + c.picture;
        fe.tick(c.on);
        EXPECT_EQ(fe_state, FES_SCORE) << c.what;
        EXPECT_EQ(campaign_score, before + 1000 + uint32_t(c.picture) + (won ? 500u : 0u)) << c.what;
        // A custom game goes back to the main menu from the score screen.
        fe.press(KEY_ENTER);
        EXPECT_EQ(fe_state, FES_MAIN_MENU) << c.what;
    }
}

TEST(PcScore, RanksByTheCampaignScore) {
    struct Case {
        uint32_t score;
        int32_t rank;
    };
    const Case cases[] = {{0, 0},      {1999, 0},    {2000, 1},    {4999, 1},    {5000, 2},
                          {104999, 9}, {105000, 10}, {299999, 18}, {300000, 19}, {0xFFFFFFFFu, 19}};
    for (const Case &c : cases) EXPECT_EQ(score_rank(c.score), c.rank) << c.score;
}

TEST(PcScore, TheShownPlayersAreTheLocalOneThenUpToTwoHumansOrComputers) {
    regions_reset();
    struct Case {
        const char *what;
        uint8_t local;
        std::vector<uint8_t> kinds; // players 0..7
        std::vector<int32_t> shown;
    };
    const Case cases[] = {
        {"four computers after the local player", 0, {0, 1, 1, 1, 1, 3, 3, 3}, {0, 1, 2}},
        {"the local player in the middle", 3, {1, 2, 3, 0, 4, 0, 1, 1}, {3, 0, 5}},
        {"only neutral and empty slots", 1, {2, 0, 2, 3, 4, 5, 6, 7}, {1}},
        {"a passive local player still comes first", 7, {3, 3, 3, 3, 3, 3, 1, 2}, {7, 6}},
    };
    for (const Case &c : cases) {
        local_player = c.local;
        for (int p = 0; p < 8; ++p) player_kind[p] = c.kinds[size_t(p)];
        int32_t out[SCORE_SHOWN_MAX] = {};
        const int n = score_shown_players(out);
        EXPECT_EQ(std::vector<int32_t>(out, out + n), c.shown) << c.what;
    }
}

TEST(PcScore, TheScreenShowsOutcomeRankScoreAndTheBarsOfTheCounters) {
    EndScreens fe;
    start_campaign(fe, 0);
    end_game(fe, CHEAT_WIN);
    // Three shown players: the local one, then the first two others that play.
    const int32_t me = local_player;
    for (int p = 0; p < 8; ++p) player_kind[p] = p == me ? 0 : 3;
    int32_t others[2] = {};
    for (int p = 7, n = 0; p >= 0 && n < 2; --p)
        if (p != me) others[1 - n++] = p;
    player_kind[others[0]] = 1;
    player_kind[others[1]] = 0;
    const int32_t shown[3] = {me, others[0], others[1]};
    // Values per row and shown player: a full bar, part bars, none.
    const int64_t values[SCORE_ROWS][3] = {
        {12, 7, 3},                   // units: counts plus losses
        {5, 10, 0},                   // buildings
        {2800, 1400, 700}, {0, 0, 0}, // lumber: nobody, so no bars at all
        {1, 0, 280},                  // oil: 1 of 280 is one pixel
        {3, 3, 3},         {0, 9, 1},
    };
    for (int r = 0; r < 3; ++r) {
        const int p = shown[r];
        player_unit_count[p] = uint16_t(values[0][r] - 2);
        player_units_lost[p] = 2;
        player_building_count[p] = uint16_t(values[1][r]);
        player_buildings_lost[p] = 0;
        player_gold_total[p] = int32_t(values[2][r]);
        player_lumber_total[p] = int32_t(values[3][r]);
        player_oil_total[p] = int32_t(values[4][r]);
        player_kills[p] = uint16_t(values[5][r]);
        player_razings[p] = uint16_t(values[6][r]);
    }
    player_score[me] = 1500; // with the victory's 500: exactly the first rank's threshold
    fe.press(KEY_ENTER);
    ASSERT_EQ(fe_state, FES_SCORE);
    ASSERT_EQ(campaign_score, 2000u);
    fe.tick();
    const uint8_t bg = fx::PC_SCORE_FILL;
    EXPECT_EQ(px(5, 5), bg);
    EXPECT_TRUE(shows(3, 160, 24, 1, "Outcome", 1, bg));
    EXPECT_TRUE(shows(3, 320, 24, 1, "Rank", 1, bg));
    EXPECT_TRUE(shows(3, 480, 24, 1, "Score", 1, bg));
    EXPECT_TRUE(shows(2, 160, 40, 1, "Victory!", 0, bg));
    const int race = player_race[me] & 1;
    EXPECT_TRUE(shows(2, 320, 40, 1, fx::pc_rank_title(race + 2 * 1), 0, bg));
    EXPECT_TRUE(shows(2, 480, 40, 1, "2000", 0, bg));
    const char *labels[SCORE_ROWS] = {"Units", "Buildings", "Gold", "Lumber", "Oil", "Kills", "Razings"};
    for (int j = 0; j < SCORE_ROWS; ++j) {
        const int y = 82 + 50 * j;
        EXPECT_TRUE(shows(3, 150, y + 10, -1, labels[j], 1, bg)) << j;
        int64_t scale = 1;
        for (int64_t v : values[j]) scale = v > scale ? v : scale;
        for (int r = 0; r < 3; ++r) {
            const int bar_y = y + 13 * r;
            const int length = int(values[j][r] * 280 / scale);
            const uint8_t colour = uint8_t(fx::PC_BAR_INDEX + (shown[r] & 7));
            EXPECT_EQ(px(160, bar_y - 2), 0) << j << "/" << r;
            EXPECT_EQ(px(441, bar_y + 8), 0) << j << "/" << r;
            EXPECT_EQ(px(442, bar_y + 3), bg) << j << "/" << r;
            EXPECT_EQ(px(160, bar_y + 3), 0) << j << "/" << r;
            if (length > 0) {
                EXPECT_EQ(px(161, bar_y - 1), colour) << j << "/" << r;
                EXPECT_EQ(px(160 + length, bar_y + 7), colour) << j << "/" << r;
            }
            EXPECT_EQ(px(161 + length, bar_y + 3), 0) << j << "/" << r << ": bar of " << length;
            EXPECT_TRUE(shows(4, 450, bar_y, 0, std::to_string(values[j][r]), 0, bg, true)) << j << "/" << r;
        }
    }
    // A counter that changes shows at once.
    player_kills[me] = 345;
    fe.tick();
    EXPECT_TRUE(shows(4, 450, 82 + 50 * 5, 0, "345", 0, bg, true));
    EXPECT_EQ(px(161 + 279, 82 + 250 + 3), fx::PC_BAR_INDEX + (me & 7));
    // Continue: the won first mission leads to the next one.
    fe.tick(click(300, 456));
    EXPECT_EQ(fe_state, FES_BRIEFING);
    EXPECT_EQ(campaign_position, 2);
}

TEST(PcScore, TheDefeatAndOneLonePlayer) {
    EndScreens fe;
    start_campaign(fe, 1);
    end_game(fe, CHEAT_LOSE);
    for (int p = 0; p < 8; ++p) player_kind[p] = p == local_player ? 0 : 2;
    player_score[local_player] = 0;
    campaign_score = 300000;
    player_unit_count[local_player] = 4;
    player_units_lost[local_player] = 0;
    fe.press(KEY_ESC);
    ASSERT_EQ(fe_state, FES_SCORE);
    fe.tick();
    const uint8_t bg = fx::PC_SCORE_FILL;
    EXPECT_TRUE(shows(2, 160, 40, 1, "Defeat!", 0, bg));
    EXPECT_TRUE(shows(2, 320, 40, 1, fx::pc_rank_title((player_race[local_player] & 1) + 2 * 19), 0, bg));
    EXPECT_TRUE(shows(2, 480, 40, 1, "300000", 0, bg));
    // One bar per row: the second and third places stay the background.
    EXPECT_EQ(px(300, 82 + 3), fx::PC_BAR_INDEX + (local_player & 7));
    EXPECT_EQ(px(300, 82 + 13 + 3), bg);
    EXPECT_EQ(px(300, 82 + 26 + 3), bg);
    // The lost mission is replayed with the score it started with.
    fe.tick(key(KEY_ESC));
    EXPECT_EQ(fe_state, FES_BRIEFING);
    EXPECT_EQ(campaign_position, 1);
    EXPECT_EQ(campaign_score, 0u);
}

TEST(PcGameMenu, PagesAnswerTheirButtonsAndHotkeysWhileTheGameHoldsStill) {
    EndScreens fe;
    start_campaign(fe, 0);
    for (int i = 0; i < 20; ++i) fe.tick();
    open_menu(fe);
    const uint32_t held = tick;
    struct Case {
        const char *what;
        int32_t page;
        PcInputFrame in;
        int32_t next;
    };
    const Case cases[] = {
        {"Options by F5", 1, key(KEY_F5), 3},
        {"Options by click", 1, click(300, 214), 3},
        {"Load by F12, not the settings", 1, key(FE_KEY_F12), FE_PAGE_LOAD},
        {"Save by click", 1, click(300, 146), FE_PAGE_SAVE},
        {"Objectives by o", 1, key('o'), 6},
        {"End Scenario by e", 1, key('e'), 2},
        {"End Scenario by click", 1, click(300, 282), 2},
        {"Sound by F7", 3, key(KEY_F7), 4},
        {"Sound by click", 3, click(300, 160), 4},
        {"Speeds by F8", 3, key(KEY_F8), 5},
        {"Speeds by click", 3, click(300, 194), 5},
        {"game options: Esc", 3, key(KEY_ESC), 1},
        {"game options: Previous", 3, click(300, 336), 1},
        {"sound: Esc", 4, key(KEY_ESC), 3},
        {"sound: OK", 4, click(357, 370), 3},
        {"sound: o", 4, key('o'), 3},
        {"speed: Esc", 5, key(KEY_ESC), 3},
        {"speed: OK", 5, click(357, 310), 3},
        {"objectives: Esc", 6, key(KEY_ESC), 1},
        {"objectives: Previous", 6, click(300, 336), 1},
        {"end scenario: Esc", 2, key(KEY_ESC), 1},
        {"end scenario: Previous", 2, click(300, 336), 1},
        {"restart asks", 2, key('r'), 9},
        {"surrender asks", 2, click(300, 180), 9},
        {"quit asks", 2, key('q'), 9},
        {"exit asks", 2, click(300, 248), 9},
        {"the question: Esc", 9, key(KEY_ESC), 2},
        {"the question: Cancel", 9, click(434, 266), 2},
        {"save dialog: Esc", FE_PAGE_SAVE, key(KEY_ESC), 1},
        {"load dialog: Esc", FE_PAGE_LOAD, key(KEY_ESC), 1},
        {"keys of other pages do nothing", 1, key(KEY_F7), 1},
        {"beside the buttons", 1, click(200, 146), 1},
    };
    for (const Case &c : cases) {
        go_to_page(fe, c.page);
        fe.tick(c.in);
        EXPECT_EQ(fe_state, FES_GAME_MENU) << c.what;
        EXPECT_EQ(fe_page, c.next) << c.what;
        fe.tick();
        EXPECT_EQ(tick, held) << c.what << ": the game moved";
    }
    // The end-scenario buttons choose their actions.
    const PcInputFrame asks[4] = {key('r'), key('s'), key('q'), key('x')};
    for (int32_t a = 0; a < 4; ++a) {
        go_to_page(fe, 2);
        fe.tick(asks[a]);
        EXPECT_EQ(confirm_action, a);
    }
    // Return to Game by Esc; the game goes on.
    go_to_page(fe, 1);
    fe.tick(key(KEY_ESC));
    EXPECT_EQ(fe_state, FES_GAME);
    for (int i = 0; i < 20; ++i) fe.tick();
    EXPECT_GT(tick, held);
    // And by its button.
    open_menu(fe);
    const uint32_t again = tick;
    for (int i = 0; i < 20; ++i) fe.tick();
    EXPECT_EQ(tick, again);
    fe.tick(click(300, 336));
    EXPECT_EQ(fe_state, FES_GAME);
    for (int i = 0; i < 20; ++i) fe.tick();
    EXPECT_GT(tick, again);
}

TEST(PcGameMenu, SoundOptionsCountAtOnceAndTheSpeedWhenTheGameResumes) {
    EndScreens fe;
    start_campaign(fe, 0);
    for (int i = 0; i < 10; ++i) fe.tick();
    ASSERT_EQ(speed, 6);
    open_menu(fe);
    go_to_page(fe, 4);
    struct Slider {
        const char *what;
        int x, y;
        int32_t *option;
        int32_t want;
    };
    // The volume sliders start at x 290: the value is (px - 308) x 255 / 136.
    const Slider sliders[] = {
        {"digital volume at the right end", 460, 135, &sfx_volume, 16383},
        {"digital volume at the left end", 292, 135, &sfx_volume, 0},
        {"digital volume half way", 308 + 68, 135, &sfx_volume, 127 * 16383 / 255},
        {"CD audio volume at the right end", 460, 185, &music_volume, 12288},
        {"CD audio volume at the left end", 295, 185, &music_volume, 0},
    };
    for (const Slider &s : sliders) {
        fe.tick(click(s.x, s.y));
        EXPECT_EQ(*s.option, s.want) << s.what;
        fe.tick();
    }
    struct Box {
        const char *what;
        int y;
        int32_t *option;
    };
    const Box boxes[] = {
        {"unit speech", 220, &sound_enable_notices},
        {"acknowledgements", 246, &sound_enable_voices},
        {"building sounds", 272, &sound_enable_buildings},
    };
    for (const Box &b : boxes) {
        const int32_t before = *b.option;
        fe.tick(click(280, b.y + 5));
        EXPECT_EQ(*b.option, before ? 0 : 1) << b.what << ": written at the click";
        EXPECT_EQ(fe_page, 4) << b.what;
        fe.tick();
        fe.tick(click(280, b.y + 5));
        EXPECT_EQ(*b.option, before) << b.what;
        fe.tick();
    }
    // The boxes' texts without their hotkey letters, the first letter highlighted.
    EXPECT_TRUE(glyphs_from(3, 294, 222, "U", "nit Speech On", 1));
    EXPECT_TRUE(glyphs_from(3, 294, 248, "U", "nit Acknowledgements On", 1));
    EXPECT_TRUE(glyphs_from(3, 294, 274, "B", "uilding Sounds On", 1));

    // Speed 2 on the speed page: the engine keeps its speed while the menu is open.
    go_to_page(fe, 5);
    fe.tick(click(314 + 18 + 46, 195));
    EXPECT_EQ(game_speed_option, 2);
    EXPECT_EQ(fe_speed_mirror, 2);
    for (int i = 0; i < 30; ++i) fe.tick();
    EXPECT_EQ(speed, 6);
    fe.tick(key(KEY_ESC));
    EXPECT_EQ(fe_page, 3);
    fe.press(KEY_ESC);
    EXPECT_EQ(fe_page, 1);
    fe.press(KEY_ESC);
    ASSERT_EQ(fe_state, FES_GAME);
    for (int i = 0; i < 30 && speed != 2; ++i) fe.tick();
    EXPECT_EQ(speed, 2);
    // The menu shows the option as the slider's value the next time.
    open_menu(fe);
    go_to_page(fe, 5);
    EXPECT_EQ(fe_speed_mirror, 2);
}

TEST(PcGameMenu, ObjectivesAndTheQuestionsShowTheirTexts) {
    EndScreens fe;
    start_campaign(fe, 2);
    open_menu(fe);
    go_to_page(fe, 6);
    EXPECT_TRUE(glyphs(3, 290, 156, 0, fx::pc_objectives(2), 1));
    for (const int32_t a : {0, 1, 2, 3}) {
        const int entry = a == 0 ? 15 : a == 1 ? 18 : a == 2 ? 19 : 14;
        confirm_action = a;
        go_to_page(fe, 9);
        for (int line = 3; line <= 5; ++line)
            EXPECT_TRUE(glyphs(3, 400, 196 + 16 * (line - 3), 1, fx::pc_confirm_line(entry, line), 1)) << a;
        // The listed confirm text, and the built-in Cancel without its prefix.
        EXPECT_TRUE(button_shows(270, 256, "Y", "es")) << a;
        EXPECT_TRUE(button_shows(424, 256, "", "Cancel (Esc)")) << a;
    }
    // A custom game's objectives.
    start_custom_game();
    open_menu(fe);
    go_to_page(fe, 6);
    EXPECT_TRUE(glyphs(3, 290, 156, 0, fx::pc_objectives(58), 1));
}

TEST(PcGameMenu, EndingTheScenario) {
    EndScreens fe;
    struct Case {
        const char *what;
        PcInputFrame choose; // on the end-scenario page
        PcInputFrame confirm;
        int32_t state;
    };
    const Case cases[] = {
        {"restart", key('r'), key('y'), FES_GAME},
        {"surrender", key('s'), click(280, 266), FES_OUTCOME},
        {"quit to the menu", click(300, 214), key('y'), FES_MAIN_MENU},
        {"exit the program", key('x'), click(280, 266), FES_GAME_MENU},
    };
    for (const Case &c : cases) {
        start_campaign(fe, 2);
        mission_start_score = 700;
        campaign_score = 700;
        for (int i = 0; i < 30; ++i) fe.tick();
        const uint32_t played = tick;
        open_menu(fe);
        fe.press('e');
        ASSERT_EQ(fe_page, 2) << c.what;
        fe.tick();
        fe.tick(c.choose);
        ASSERT_EQ(fe_page, 9) << c.what;
        fe.tick();
        int r = fe.tick(c.confirm);
        EXPECT_EQ(fe_state, c.state) << c.what;
        if (c.state == FES_GAME) {
            EXPECT_LT(tick, played) << c.what << ": a new game";
            EXPECT_EQ(eng_map_id(), FE_BASE_MAPS + 2) << c.what;
            EXPECT_EQ(mission_start_score, 700) << c.what;
            fe.tick();
            EXPECT_EQ(fe_state, FES_GAME);
        } else if (c.state == FES_OUTCOME) {
            EXPECT_EQ(mission_outcome, -1) << c.what;
            fe.tick();
            EXPECT_EQ(px(5, 5), fx::PC_OUTCOME_FILL + (player_race[local_player] & 1) + 2) << c.what;
            player_score[local_player] = 55;
            fe.tick(key(KEY_ENTER));
            ASSERT_EQ(fe_state, FES_SCORE) << c.what;
            EXPECT_EQ(campaign_score, 755u) << c.what << ": no victory bonus";
            fe.press(KEY_ENTER);
            EXPECT_EQ(fe_state, FES_BRIEFING) << c.what;
            EXPECT_EQ(campaign_position, 2) << c.what;
            EXPECT_EQ(campaign_score, 700u) << c.what;
        } else if (c.state == FES_MAIN_MENU) {
            EXPECT_EQ(fe_music_kind, 6) << c.what;
        } else {
            EXPECT_EQ(r, 0) << c.what << ": the program ends";
            EXPECT_EQ(fe_quit, 1) << c.what;
            fe_quit = 0;
        }
        (void)r;
    }
    // A restart that cannot start goes to the main menu.
    start_campaign(fe, 2);
    open_menu(fe);
    campaign_position = 4; // no map on the disc
    confirm_action = GMENU_RESTART;
    go_to_page(fe, 9);
    fe.tick(key('y'));
    EXPECT_EQ(fe_state, FES_MAIN_MENU);
}
