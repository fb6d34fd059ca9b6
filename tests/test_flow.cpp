// The console flow ticked in-process on the synthetic home folder: the fade
// schedules, the main menu's background and idle timer, custom and campaign
// games with their pause menu and outcomes, attract mode and its demo, the
// language step; and the sprite-font text routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/flow.h"
#include "console/gfx.h"
#include "console/hud.h"
#include "console/hud_text.h"
#include "console/lang.h"
#include "console/menu.h"
#include "console/popup.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

constexpr int PX = 200, PY = 60; // where the pointer rests

InputFrame idle() {
    InputFrame f{};
    f.x = PX;
    f.y = PY;
    return f;
}
InputFrame key(int32_t k) {
    InputFrame f = idle();
    f.key = k;
    return f;
}

uint16_t pixel(int x, int y) {
    return framebuffer[y][x];
}

// The home folder, the engine's archives on it and a real trace file.
struct Flow : ::testing::Test {
    fx::TempDir work;
    fs::path disc = work / "home" / "disc";
    fs::path trace = work / "trace.txt";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    fx::ScopedEnv trace_env{"ZV_GAME_TRACE", trace.string()};

    void SetUp() override {
        fx::write_console_home(work / "home");
        // As the program posts: straight into the engine's queue.
        command_hook = [](uint32_t type, const void *payload, uint64_t length) {
            eng_post_command(int32_t(type), payload, int32_t(length));
        };
        ASSERT_EQ(eng_ensure_archives(), 0);
    }
    void TearDown() override {
        if (trace_file) std::fclose(trace_file);
        trace_file = nullptr;
    }
    void ticks(int n, InputFrame in = idle()) {
        for (int i = 0; i < n; ++i) fe_tick(&in);
    }
    void step(InputFrame in) { fe_tick(&in); }
    // Straight to the main menu, as the end of the title fade opens it.
    void to_main_menu() {
        ticks(1); // loads the art
        fe_state = FE_TITLE;
        fe_fade_phase = 5;
        fe_brightness = 0;
        ticks(1);
        ASSERT_EQ(fe_state, FE_MAIN_MENU);
    }
    // Ticks while the state stays `state` (at most `limit` ticks); returns the ticks run.
    int ticks_while(int32_t state, int limit) {
        int n = 0;
        while (fe_state == state && n < limit) {
            step(idle());
            ++n;
        }
        return n;
    }
    // Enter on a briefing's world map shows the mission text, Enter there
    // starts its fade-out; the mission starts once it is over.
    void confirm_briefing() {
        step(key(KEY_RETURN));
        ASSERT_EQ(fe_state, FE_BRIEFING);
        step(key(KEY_RETURN));
        ASSERT_EQ(fe_state, FE_BRIEFING);
        ticks_while(FE_BRIEFING, 40);
    }
    std::string trace_text() {
        if (trace_file) std::fflush(trace_file);
        return fx::read_text(trace);
    }
};

} // namespace

// The splash: up by 4 from 4 to 128, 240 ticks held (Enter on every tick
// changes nothing), down by 4, then the language screen (its first tick in
// the same tick) and, once it has faded out, the title.
TEST_F(Flow, TheSplashBrightnessTickByTick) {
    std::vector<int> want;
    for (int b = 4; b <= 128; b += 4) want.push_back(b);
    for (int i = 0; i < 240; ++i) want.push_back(128);
    for (int b = 124; b >= 0; b -= 4) want.push_back(b);
    for (size_t t = 0; t < want.size(); ++t) {
        step(key(KEY_RETURN));
        ASSERT_EQ(fe_state, FE_SPLASH) << "tick " << t + 1;
        ASSERT_EQ(fe_brightness, want[t]) << "tick " << t + 1;
        const int x = int(t * 7 % FB_W), y = int(t * 3 % FB_H);
        ASSERT_EQ(pixel(x, y), gfx_scale_colour(uint16_t(fx::splash_colour(x, y) & 0x7FFF), want[t]))
            << "tick " << t + 1;
    }
    EXPECT_EQ(fe_fade_phase, 2);
    step(idle());
    ASSERT_EQ(fe_state, FE_LANGUAGE);
    EXPECT_EQ(pixel(5, 5), gfx_scale_colour(uint16_t(fx::lang_backdrop_colour(5, 5) & 0x7FFF), 96))
        << "the language screen drew in the same tick";
    step(key(KEY_RETURN));
    for (int t = 1; t < LANG_FADE_TICKS; ++t) {
        step(idle());
        ASSERT_EQ(fe_state, FE_LANGUAGE) << "fade-out tick " << t;
    }
    step(idle());
    EXPECT_EQ(fe_state, FE_TITLE);
    EXPECT_EQ(fe_fade_phase, 3);
    EXPECT_EQ(fe_brightness, 0);
}

// The title: up by 2, 120 ticks held, down by 2, then the main menu; the
// logo (record 2) only in the hold and the fade-out, at the same brightness.
TEST_F(Flow, TheTitleFadeShowsTheLogoOnlyInItsPhases) {
    ticks(1);
    fe_state = FE_TITLE;
    fe_fade_phase = 3;
    fe_brightness = 0;
    const uint16_t logo = fx::menu_rect_colour(2);
    int rising = 0, held = 0, falling = 0;
    while (fe_state == FE_TITLE) {
        const int phase_before = fe_fade_phase;
        step(idle());
        if (fe_state != FE_TITLE) break;
        const int b = fe_brightness;
        const bool logo_phase = fe_fade_phase == 4 || fe_fade_phase == 5;
        (fe_fade_phase == 3 ? rising : fe_fade_phase == 4 ? held : falling)++;
        // (100, 50) lies in the logo's box (47, 18)-(273, 92); (10, 200) not.
        const uint16_t want_logo = logo_phase
                                       ? gfx_scale_colour(logo, b)
                                       : gfx_scale_colour(uint16_t(fx::title_colour(100, 50) & 0x7FFF), b);
        ASSERT_EQ(pixel(100, 50), want_logo) << "phase " << fe_fade_phase << " brightness " << b;
        ASSERT_EQ(pixel(10, 200), gfx_scale_colour(uint16_t(fx::title_colour(10, 200) & 0x7FFF), b));
        ASSERT_LE(fe_fade_phase - phase_before, 1);
    }
    EXPECT_EQ(rising, 63);  // 2 .. 126; the 64th step reaches 128 and starts the hold
    EXPECT_EQ(held, 120);   // 128 reached, then 119 more; the 120th tick starts the fade-out
    EXPECT_EQ(falling, 65); // that tick at 128, then 126 .. 0; below 0 the menu opens
    EXPECT_EQ(fe_state, FE_MAIN_MENU);
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_MENU);
}

// Confirm cuts the title's hold short, but outside attract mode only there.
TEST_F(Flow, ConfirmEndsTheTitleHold) {
    ticks(1);
    fe_state = FE_TITLE;
    fe_fade_phase = 4;
    fe_brightness = 128;
    fe_hold = 120;
    step(key(KEY_RETURN));
    EXPECT_EQ(fe_fade_phase, 5);
}

// The background from the records 3, 1 and 4, the two animations at their
// corners, the pointer at the input; the menu's music is asked for once and
// stays (the title menu is opened, so it is not reopened every tick).
TEST_F(Flow, TheMainMenuBackgroundFromItsRectangles) {
    to_main_menu();
    const int32_t generation = int32_t(fe_music_generation);
    ticks(30);
    EXPECT_EQ(fe_state, FE_MAIN_MENU);
    EXPECT_EQ(int32_t(fe_music_generation), generation) << "the menu music restarted";
    EXPECT_EQ(menu_current, MENU_TITLE);
    struct Case {
        int x, y;
        uint16_t want;
    };
    const Case cases[] = {
        {0, 136, fx::menu_rect_colour(3)},
        {94, 239, fx::menu_rect_colour(3)},
        {95, 0 + 20, fx::menu_rect_colour(1)},
        {224, 239, fx::menu_rect_colour(1)},
        {225, 136, fx::menu_rect_colour(4)},
        {319, 239, fx::menu_rect_colour(4)},
        {50, 100, 0},
        {300, 100, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(pixel(c.x, c.y), c.want) << c.x << ", " << c.y;
    auto animation_frame = [](uint16_t colour) {
        for (int n = 0; n < fx::ANIMATION_FRAMES; ++n)
            if ((fx::animation_colour(n) & 0x7FFF) == colour) return n;
        return -1;
    };
    const int left = animation_frame(pixel(5, 5)), right = animation_frame(pixel(230, 5));
    EXPECT_GE(left, 0);
    EXPECT_LT(left, 8);
    EXPECT_GE(right, 8);
    EXPECT_LT(right, 16);
    // The pointer frame's top-left texel.
    EXPECT_EQ(pixel(fx::pointer_left(PX), fx::pointer_top(PY)), fx::pointer_colour(0, 0) & 0x7FFF);
}

// Enter on the title menu starts a custom game on the first custom map.
TEST_F(Flow, EnterStartsACustomGameOnTheFirstCustomMap) {
    to_main_menu();
    step(key(KEY_RETURN));
    ASSERT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(fe_campaign, 0);
    EXPECT_EQ(fe_map_entry, int32_t(RES_CUSTOM_MAPS));
    EXPECT_EQ(fe_custom_side, 2) << "the side choice's head keeps the map's race";
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_GAME);
    ticks(20);
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(hud_overlay_flags, 0) << "a game shows the pointer and the minimap";
    EXPECT_NE(trace_text().find("# engine mode=custom map=1281 human=1\n"), std::string::npos);
}

// The pause menu freezes the game; Esc resumes it, and the speed setting and
// the engine's own resume reach the queue as commands; the front end writes
// no engine state of its own.
TEST_F(Flow, TheInGameMenuSpeedReachesTheQueueAsACommand) {
    to_main_menu();
    step(key(KEY_RETURN));
    ASSERT_EQ(fe_state, FE_GAME);
    ticks(30);
    step(key(KEY_RETURN));
    ASSERT_EQ(fe_state, FE_PAUSE);
    EXPECT_EQ(menu_current, MENU_PAUSE);
    EXPECT_EQ(menu_custom_game, 1);
    EXPECT_EQ(objectives_mission, -1);
    const uint32_t frozen = tick;
    const int32_t sight = sight_refresh_timer;
    ticks(50);
    EXPECT_EQ(tick, frozen) << "the world stands still under the pause menu";
    EXPECT_EQ(hud_overlay_flags, HUD_HIDE_POINTER | HUD_HIDE_MINIMAP);
    game_speed_setting = 3;
    step(key(KEY_ESCAPE));
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(sight_refresh_timer, sight) << "resuming leaves the world to the commands";
    EXPECT_EQ(ring_count, 2);
    ticks(30);
    const std::string text = trace_text();
    EXPECT_NE(text.find(" 0 42 \n"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find(" 0 39 03\n"), std::string::npos);
    EXPECT_EQ(speed, 3);
}

// Campaign outcomes through the score screen.
TEST_F(Flow, CampaignOutcomes) {
    struct Case {
        const char *what;
        int32_t map;
        uint32_t end_mode;
        int32_t want_state, want_map;
        bool score_restored;
    };
    const Case cases[] = {
        {"a victory goes to the same side's next mission", 1046, MODE_VICTORY, FE_BRIEFING, 1048, false},
        {"a defeat repeats the mission with the score restored", 1048, MODE_DEFEAT, FE_BRIEFING, 1048, true},
        {"the base campaign's last mission ends in the ending", 1072, MODE_VICTORY, FE_TEXT, 1072, false},
        {"and its other side's too", 1073, MODE_VICTORY, FE_TEXT, 1073, false},
        {"the expansion's last mission ends in the ending", 1277, MODE_VICTORY, FE_TEXT, 1277, false},
        {"the expansion's first mission goes on", 1255, MODE_VICTORY, FE_BRIEFING, 1257, false},
    };
    ticks(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fe_campaign = 1;
        fe_map_entry = c.map;
        fe_score = 1000;
        ASSERT_EQ(fe_start_game(), 0);
        const int32_t at_start = fe_score_at_start;
        EXPECT_EQ(at_start, c.map == 1046 || c.map == 1255 ? 0 : 1000) << "first missions start from 0";
        ticks(3);
        mode = c.end_mode;
        step(idle());
        ASSERT_EQ(fe_state, FE_SCORE);
        EXPECT_EQ(fe_music_kind, MUSIC_KIND_SCORE);
        const int32_t counted =
            at_start + player_score[local_player] + (c.end_mode == MODE_VICTORY ? 500 : 0);
        EXPECT_EQ(fe_score, counted);
        ticks(5);
        EXPECT_EQ(fe_state, FE_SCORE) << "the score screen waits for the player";
        step(key(KEY_RETURN));
        EXPECT_EQ(fe_state, FE_SCORE) << "its fade-out";
        EXPECT_EQ(ticks_while(FE_SCORE, 40), 30);
        EXPECT_EQ(fe_state, c.want_state);
        EXPECT_EQ(fe_map_entry, c.want_map);
        EXPECT_EQ(fe_score, c.score_restored ? at_start : counted);
        if (c.want_state == FE_BRIEFING) {
            EXPECT_EQ(fe_music_kind, MUSIC_KIND_BRIEFING);
            // Confirm ends the briefing and starts the mission.
            confirm_briefing();
            EXPECT_EQ(fe_state, fe_map_entry == 1257 ? FE_MAIN_MENU : FE_GAME)
                << "1257 is not in the fixture";
        }
    }
}

// Idle ticks on the title menu: exactly 1800 start attract mode (the intro
// video is missing, so the title comes and then a demo); an open sub-menu
// keeps the counter at its start. Any key in the demo returns to the menu.
TEST_F(Flow, AttractModeAfterTheIdleTicksPlaysADemo) {
    to_main_menu();
    step(idle()); // the pointer's place is remembered
    ticks(1799);
    EXPECT_EQ(fe_state, FE_MAIN_MENU) << "1799 idle ticks";
    ticks(1);
    ASSERT_EQ(fe_state, FE_TITLE) << "the 1800th idle tick";
    EXPECT_EQ(fe_attract_active, 1);
    for (int i = 0; i < 400 && fe_state == FE_TITLE; ++i) step(idle());
    ASSERT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(fe_demo_active, 1);
    EXPECT_EQ(demo, 1);
    EXPECT_GE(map_id, 1110u);
    EXPECT_LE(map_id, 1113u);
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_GAME);
    ticks(10);
    EXPECT_EQ(hud_overlay_flags, HUD_HIDE_POINTER | HUD_HIDE_MINIMAP);
    // "DEMO" in the large font, centred on x 160 at y 180.
    const int w = hud_text_width(&view_large_font, "DEMO", 4);
    EXPECT_GT(w, 0);
    EXPECT_EQ(pixel(160 - w / 2, 180), fx::glyph_colour('D' - 32) & 0x7FFF);
    // After 900 ticks the attract list goes on: the video pair is missing, the title follows.
    ticks(900 - 10 - 1);
    EXPECT_EQ(fe_state, FE_GAME);
    ticks(1);
    EXPECT_EQ(fe_state, FE_TITLE);
    EXPECT_EQ(fe_demo_active, 0);
    // The next demo, left by a key.
    for (int i = 0; i < 400 && fe_state == FE_TITLE; ++i) step(idle());
    ASSERT_EQ(fe_state, FE_GAME);
    step(key('a'));
    EXPECT_EQ(fe_state, FE_MAIN_MENU);
    EXPECT_EQ(fe_attract_active, 0);
    EXPECT_EQ(fe_idle_counter, FE_IDLE_TICKS);

    // A sub-menu open: no attract mode however long.
    step(idle());
    menu_current = 5;
    ticks(2500);
    EXPECT_EQ(fe_state, FE_MAIN_MENU);
    EXPECT_EQ(fe_idle_counter, FE_IDLE_TICKS);
}

// A language code that cannot be opened falls back to the first language;
// one that opens stays. French is chosen on the screen: one Right press,
// the turn, Enter and the fade-out.
TEST_F(Flow, TheLanguageStepFallsBackToTheFirstLanguage) {
    struct Case {
        const char *what;
        bool archive_there;
        int32_t want_language;
    };
    for (const Case &c : {Case{"the archives open", true, 2}, Case{"they do not", false, 0}}) {
        SCOPED_TRACE(c.what);
        fe_state = FE_LANGUAGE;
        language = 0;
        lang_init();
        InputFrame right = idle();
        right.arrow_x = 1;
        step(right);
        ticks(40);
        step(key(KEY_RETURN));
        ticks(LANG_FADE_TICKS - 1);
        ASSERT_EQ(fe_state, FE_LANGUAGE);
        ASSERT_EQ(lang_result(), 2);
        if (!c.archive_there) fs::rename(disc / "MAINDAT.KLV", disc / "MAINDAT.OFF");
        step(idle());
        if (!c.archive_there) fs::rename(disc / "MAINDAT.OFF", disc / "MAINDAT.KLV");
        EXPECT_EQ(language, c.want_language);
        EXPECT_EQ(fe_state, FE_TITLE);
        EXPECT_EQ(eng_ensure_archives(), 0);
    }
}

// Sprite-font text: glyphs through the lookup table from the pen, spaces of
// 5, characters below 32 and outside the table skipped, bytes unsigned.
TEST_F(Flow, SpriteFontText) {
    ticks(1);
    view_load_graphics(0);
    const VramSheet *font = &view_large_font;
    auto advance = [](int k) { return fx::glyph_width(k) + 1; };
    struct Case {
        const char *what;
        std::string text;
        int width;
    };
    const Case cases[] = {
        {"letters", "AB", advance('A' - 32) + advance('B' - 32)},
        {"a space is 5", "A B", advance('A' - 32) + 5 + advance('B' - 32)},
        {"control characters are skipped", "A\n\tB", advance('A' - 32) + advance('B' - 32)},
        {"a byte of 128 and up is read unsigned and drawn", std::string("A\xC8", 2),
         advance('A' - 32) + advance(0xC8 - 32)},
        {"a byte whose glyph the sheet lacks draws nothing", std::string("A\xFF", 2), advance('A' - 32)},
        {"empty", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hud_text_width(font, c.text.c_str(), 99), c.width);
        std::memset(framebuffer, 0, sizeof framebuffer);
        EXPECT_EQ(hud_text_draw(font, 10, 20, c.text.c_str(), 0), 10 + c.width);
        if (!c.text.empty()) {
            EXPECT_EQ(pixel(10, 20), fx::glyph_colour(65 - 32) & 0x7FFF);
        }
        EXPECT_EQ(pixel(10 + c.width, 20), 0) << "nothing past the pen";
    }
    EXPECT_EQ(hud_text_width(font, "ABC", 2), advance('A' - 32) + advance('B' - 32)) << "the first n";
    std::memset(framebuffer, 0, sizeof framebuffer);
    EXPECT_EQ(hud_text_draw_small(3, 4, "B", 0), 3 + advance('B' - 32));
    EXPECT_EQ(pixel(3, 4), fx::glyph_colour('B' - 32) & 0x7FFF);
}

// What each menu result does: from the title menu and from the pause menu.
TEST_F(Flow, MenuResultsLeadWhereTheyShould) {
    struct Case {
        const char *what;
        bool in_game;
        int32_t result;
        int32_t want_state;
        int32_t want_music; // -1: not asked
    };
    const Case cases[] = {
        {"a campaign from the title menu opens the briefing", false, MRES_CAMPAIGN, FE_BRIEFING,
         MUSIC_KIND_BRIEFING},
        {"a password too", false, MRES_PASSWORD, FE_BRIEFING, MUSIC_KIND_BRIEFING},
        {"the credits", false, MRES_CREDITS, FE_TEXT, MUSIC_KIND_CREDITS},
        {"a save that does not load reopens the menu", false, MRES_LOAD, FE_MAIN_MENU, MUSIC_KIND_MENU},
        {"a video that does not open reopens the menu", false, MRES_VIDEO, FE_MAIN_MENU, MUSIC_KIND_MENU},
        {"an unknown result reopens the menu", false, MRES_CLOSE, FE_MAIN_MENU, MUSIC_KIND_MENU},
        {"restart starts the game again", true, MRES_RESTART, FE_GAME, MUSIC_KIND_GAME},
        {"surrender is a defeat", true, MRES_SURRENDER, FE_SCORE, MUSIC_KIND_SCORE},
        {"quit goes to the title menu", true, MRES_QUIT, FE_MAIN_MENU, MUSIC_KIND_MENU},
        {"a password in the game opens its briefing", true, MRES_PASSWORD, FE_BRIEFING, MUSIC_KIND_BRIEFING},
        {"a save that does not load in the game", true, MRES_LOAD, FE_MAIN_MENU, MUSIC_KIND_MENU},
        {"staying stays", true, MRES_STAY, FE_PAUSE, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        to_main_menu();
        if (c.in_game) {
            step(key(KEY_RETURN));
            ASSERT_EQ(fe_state, FE_GAME);
            ticks(5);
            step(key(KEY_F10));
            ASSERT_EQ(fe_state, FE_PAUSE);
        }
        campaign_first_map = 1047;
        menu_result = c.result;
        const uint32_t generation = fe_music_generation;
        step(idle());
        EXPECT_EQ(fe_state, c.want_state);
        if (c.want_music >= 0) {
            EXPECT_EQ(fe_music_kind, c.want_music);
            EXPECT_NE(fe_music_generation, generation);
        }
        if (c.result == MRES_SURRENDER) {
            EXPECT_EQ(fe_result, -1);
        }
        if (c.want_state == FE_BRIEFING) {
            EXPECT_EQ(fe_campaign, 1);
            EXPECT_EQ(fe_map_entry, 1047);
            EXPECT_EQ(fe_music_variant, 1) << "1047 is the second side's";
        }
        fe_state = FE_START;
    }
}

// A random custom map is one of scenarios 0-94, never the 96th entry.
TEST_F(Flow, ARandomCustomMapIsAmongTheFirst95) {
    to_main_menu();
    custom_scenario_choice = -1;
    int32_t highest = 0;
    for (int i = 0; i < 400; ++i) {
        menu_result = MRES_CUSTOM;
        step(idle());
        highest = std::max(highest, fe_map_entry);
        ASSERT_GE(fe_map_entry, int32_t(RES_CUSTOM_MAPS));
        ASSERT_LE(fe_map_entry, int32_t(RES_CUSTOM_MAPS) + 94);
        if (fe_state != FE_MAIN_MENU) to_main_menu(); // a map of the fixture started
    }
    EXPECT_GT(highest, int32_t(RES_CUSTOM_MAPS) + 80) << "the draws cover the range";
}

// The briefing's music: the side's briefing music on its world map, none on
// its text screen; confirm starts the mission.
TEST_F(Flow, TheBriefingStartsTheMission) {
    to_main_menu();
    campaign_first_map = 1046;
    menu_result = MRES_CAMPAIGN;
    step(idle());
    ASSERT_EQ(fe_state, FE_BRIEFING);
    const uint32_t generation = fe_music_generation;
    ticks(10);
    EXPECT_EQ(fe_music_generation, generation) << "the briefing music is asked for once";
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_BRIEFING);
    EXPECT_EQ(fe_music_variant, 0);
    step(key(KEY_RETURN));
    ASSERT_EQ(fe_state, FE_BRIEFING);
    step(idle());
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_NONE) << "the text screen has the narration";
    step(key(KEY_RETURN));
    ticks_while(FE_BRIEFING, 40);
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(campaign, 1);
    EXPECT_EQ(map_id, 1046u);
    EXPECT_NE(trace_text().find("# engine mode=campaign map=1046 human=1\n"), std::string::npos);
    step(key(KEY_RETURN));
    EXPECT_EQ(fe_state, FE_PAUSE);
    EXPECT_EQ(menu_custom_game, 0);
    EXPECT_EQ(objectives_mission, 0);
}

// The campaign's end reported during a mission shows the ending; a custom
// game ignores it.
TEST_F(Flow, TheEndingRequestEndsACampaignOnly) {
    ticks(1);
    for (const int32_t c : {0, 1}) {
        SCOPED_TRACE(c ? "campaign" : "custom game");
        fe_campaign = c;
        fe_map_entry = c ? 1046 : int32_t(RES_CUSTOM_MAPS);
        fe_custom_side = 2;
        ASSERT_EQ(fe_start_game(), 0);
        fe_ending_request = 1;
        step(idle());
        EXPECT_EQ(fe_state, c ? FE_TEXT : FE_GAME);
        EXPECT_EQ(fe_ending_request, c ? 0 : 1);
        if (c) {
            EXPECT_EQ(fe_music_kind, MUSIC_KIND_NONE);
            step(key(KEY_RETURN));
            ticks_while(FE_TEXT, 70);
            EXPECT_EQ(fe_state, FE_MAIN_MENU);
        }
        fe_ending_request = 0;
    }
}
