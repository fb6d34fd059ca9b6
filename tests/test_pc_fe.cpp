// The PC front end's state machine walked with input records: the title's
// exits, a campaign through act intro, briefing, game, outcome and score (a
// won mission goes on, a lost one repeats with the score of its start), the
// music each state asks for, the briefing speech and scrolling, starts that
// fail, the settings overlay over a screen and a game, and the save slots:
// their scan, the name field, a save and load round trip, and refused files
// that change nothing. Then the same round trip through the whole program.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/snd.h"
#include "host/home.h"
#include "host/host.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "pc/ui.h"
#include "pc/wdg.h"
#include "tests/fixtures/pccampaign.h"
#include "tests/fixtures/pchome.h"

namespace {

namespace fs = std::filesystem;
using fx::Bytes;

PcInputFrame idle() {
    PcInputFrame in{};
    in.pointer_x = 600;
    in.pointer_y = 470;
    return in;
}
PcInputFrame key(int32_t k, bool shift = false) {
    PcInputFrame in = idle();
    in.key = k;
    in.shift = shift ? 1 : 0;
    return in;
}
PcInputFrame click(int x, int y) {
    PcInputFrame in{};
    in.pointer_x = x;
    in.pointer_y = y;
    in.left_pressed = in.left_held = in.left_released = 1;
    return in;
}

constexpr int32_t KEY_ENTER = 13, KEY_ESC = 27, KEY_F11 = 267;

// The PC data and the console world opened as the program opens them, and
// the front end initialised; the states and music requests seen per tick.
struct FrontEnd {
    fx::PcHome home{false};
    std::vector<int32_t> states;
    std::vector<int32_t> music; // kind of every new music request
    int32_t generation = 0;

    explicit FrontEnd(const fx::CampaignData &data = {}) {
        fx::pc_campaign_write(home, data);
        setenv("MORVO_VASK_HOME", home.path().string().c_str(), 1);
        home_reset_for_tests();
        home_setup_env(HOME_BUILD_PC);
        EXPECT_EQ(arc_open_all(), 0);
        EXPECT_EQ(gfx_load_fonts(), 0);
        EXPECT_EQ(text_load_tables(), 0);
        EXPECT_EQ(eng_ensure_archives(), 0);
        generation = fe_music_generation;
        EXPECT_EQ(fe_init(), 0);
        note();
    }
    ~FrontEnd() {
        fe_stop_speech();
        fe_free_strings();
        wdg_free_backgrounds();
        text_free_tables();
        gfx_free_fonts();
        hud_free_cursors();
        arc_close_all();
        eng_close_archives();
    }
    void note() {
        if (states.empty() || states.back() != fe_state) states.push_back(fe_state);
        if (fe_music_generation != generation) {
            generation = fe_music_generation;
            music.push_back(fe_music_kind);
        }
    }
    int tick(const PcInputFrame &in = idle()) {
        const int r = fe_tick(&in);
        note();
        return r;
    }
    // A key after an idle tick: a state change ignores the input of its next tick.
    void press(int32_t k, bool shift = false) {
        tick();
        tick(key(k, shift));
    }
    void press_at(int x, int y) {
        tick();
        tick(click(x, y));
    }
    // Ticks until the state leaves `state`; false after `limit` ticks.
    bool run_while(int32_t state, int limit) {
        for (int i = 0; i < limit && fe_state == state; ++i) tick();
        return fe_state != state;
    }
    fs::path slot_file(int n) const { return home / ("save/pc/ZVPC" + std::to_string(n) + ".SAV"); }
};

void post_cheat(uint32_t bits) {
    eng_post_command(CMD_OPTIONS, &bits, 4);
}

// A custom game on the crossing map with every setup field away from its default.
void start_custom_game() {
    campaign_mode = 0;
    custom_scenario = 0;
    custom_race = 1;
    custom_resources = 2;
    custom_opponents = 1;
    custom_tileset = 1;
    custom_units = 1;
    ASSERT_EQ(fe_start_game(), 0);
}

// The stream voice of the sound module: the speech that plays, or null.
const Voice *stream_voice() {
    for (const Voice &v : snd_voices)
        if (v.item && std::strcmp(v.item->name, "stream") == 0 && (v.position >> 16) < v.item->length)
            return &v;
    return nullptr;
}
int playing_value() {
    const Voice *v = stream_voice();
    return v && v->item->pcm8 ? v->item->pcm8[0] : -1;
}
void mix(int samples) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    snd_mix(out.data(), samples, 44100);
}

// Slot button n of the save and load dialog, and the dialog's save button.
constexpr int slot_x = 330;
int slot_y(int n) {
    return 92 + 30 * n + 10;
}
constexpr int SAVE_BUTTON_X = 280, SAVE_BUTTON_Y = 380;

// Opens the in-game menu's save (F11) or load (F12) page from the game.
void open_dialog(FrontEnd &fe, bool save) {
    ASSERT_EQ(fe_state, FES_GAME);
    fe.press(FE_KEY_F10);
    ASSERT_EQ(fe_state, FES_GAME_MENU);
    fe.press(save ? KEY_F11 : FE_KEY_F12);
    ASSERT_EQ(fe_page, save ? FE_PAGE_SAVE : FE_PAGE_LOAD);
}

} // namespace

TEST(PcFrontEnd, TheTitleLeavesOnAClickAKeyOrItsLastTick) {
    struct Case {
        const char *what;
        int at;          // tick (1-based) of the input, 0 none
        PcInputFrame in; // the input given then
        int leaves;      // tick after which the state is the main menu
    };
    PcInputFrame right = idle();
    right.right_pressed = 1;
    const Case cases[] = {
        {"no input", 0, idle(), FE_TITLE_TICKS},
        {"a click on the first tick", 1, click(100, 100), 1},
        {"a key on the tenth", 10, key('q'), 10},
        {"a right press is no reason", 5, right, FE_TITLE_TICKS},
    };
    for (const Case &c : cases) {
        FrontEnd fe;
        int left = 0;
        for (int t = 1; t <= FE_TITLE_TICKS + 2 && !left; ++t) {
            EXPECT_EQ(fe.tick(t == c.at ? c.in : idle()), 1);
            if (fe_state == FES_MAIN_MENU) left = t;
        }
        EXPECT_EQ(left, c.leaves) << c.what;
        EXPECT_EQ(fe.states, (std::vector<int32_t>{FES_TITLE, FES_MAIN_MENU})) << c.what;
        // Both the title and the main menu ask for music kind 6.
        EXPECT_EQ(fe.music, (std::vector<int32_t>{6, 6})) << c.what;
        EXPECT_GE(fe_music_variant, 0);
        EXPECT_LT(fe_music_variant, 7);
        // The click that ended the title did nothing on the main menu.
        EXPECT_EQ(fe_state, FES_MAIN_MENU) << c.what;
    }
}

TEST(PcFrontEnd, ACampaignGoesOnAfterAWinAndRepeatsALostMission) {
    FrontEnd fe;
    fe.tick(key(KEY_ENTER)); // leaves the title
    fe.press(KEY_ENTER);     // the stand-in main menu enters position 0
    ASSERT_EQ(fe_state, FES_ACT_INTRO);
    EXPECT_EQ(act_position, 0);
    fe.press(KEY_ENTER);
    ASSERT_EQ(fe_state, FES_BRIEFING);
    EXPECT_EQ(campaign_mode, 1);
    EXPECT_EQ(campaign_position, 0);
    fe.press('c');
    ASSERT_EQ(fe_state, FES_GAME);
    EXPECT_EQ(eng_map_id(), FE_BASE_MAPS);
    EXPECT_EQ(mission_start_score, 0);

    post_cheat(CHEAT_WIN);
    ASSERT_TRUE(fe.run_while(FES_GAME, 1000));
    ASSERT_EQ(fe_state, FES_OUTCOME);
    EXPECT_EQ(mission_outcome, 1);
    const int32_t won_with = player_score[local_player];
    fe.press(KEY_ENTER);
    ASSERT_EQ(fe_state, FES_SCORE);
    EXPECT_EQ(campaign_score, uint32_t(won_with + FE_VICTORY_BONUS));
    const uint32_t after_first = campaign_score;
    fe.press(KEY_ENTER);
    // Position 2 begins no act: its briefing follows at once.
    ASSERT_EQ(fe_state, FES_BRIEFING);
    EXPECT_EQ(campaign_position, 2);
    EXPECT_EQ(campaign_score, after_first) << "only the first mission clears the score";

    fe.press('c');
    ASSERT_EQ(fe_state, FES_GAME);
    EXPECT_EQ(eng_map_id(), FE_BASE_MAPS + 2);
    EXPECT_EQ(mission_start_score, int32_t(after_first));
    post_cheat(CHEAT_LOSE);
    ASSERT_TRUE(fe.run_while(FES_GAME, 1000));
    ASSERT_EQ(fe_state, FES_OUTCOME);
    EXPECT_EQ(mission_outcome, -1);
    fe.press(KEY_ESC);
    ASSERT_EQ(fe_state, FES_SCORE);
    fe.press(KEY_ENTER);
    ASSERT_EQ(fe_state, FES_BRIEFING);
    EXPECT_EQ(campaign_position, 2) << "the lost mission is replayed";
    EXPECT_EQ(campaign_score, after_first) << "with the score it started with";

    const std::vector<int32_t> states = {FES_TITLE, FES_MAIN_MENU, FES_ACT_INTRO, FES_BRIEFING,
                                         FES_GAME,  FES_OUTCOME,   FES_SCORE,     FES_BRIEFING,
                                         FES_GAME,  FES_OUTCOME,   FES_SCORE,     FES_BRIEFING};
    EXPECT_EQ(fe.states, states);
    // Title, main menu, act intro, briefing, game, victory, briefing, game, defeat, briefing.
    EXPECT_EQ(fe.music, (std::vector<int32_t>{6, 6, 7, 1, 0, 2, 1, 0, 3, 1}));
    EXPECT_EQ(fe_music_variant, 0) << "the first race's side";
}

TEST(PcFrontEnd, TheActsAndTheLastMissionsOfBothCampaigns) {
    fx::CampaignData no_maps;
    no_maps.positions = {};
    FrontEnd fe(no_maps);
    // Which positions begin an act, and what a won mission leads to.
    struct Case {
        int32_t won;  // position just won
        int32_t next; // state that follows
        int32_t position;
    };
    const Case cases[] = {
        {0, FES_BRIEFING, 2},       {6, FES_ACT_INTRO, 8},      {12, FES_ACT_INTRO, 14},
        {13, FES_ACT_INTRO, 15},    {20, FES_ACT_INTRO, 22},    {24, FES_BRIEFING, 26},
        {26, FES_CAMPAIGN_END, 26}, {27, FES_CAMPAIGN_END, 27}, {28, FES_BRIEFING, 30},
        {32, FES_ACT_INTRO, 34},    {44, FES_ACT_INTRO, 46},    {48, FES_BRIEFING, 50},
        {50, FES_CAMPAIGN_END, 50}, {51, FES_CAMPAIGN_END, 51},
    };
    for (const Case &c : cases) {
        campaign_mode = 1;
        campaign_position = c.won;
        mission_outcome = 1;
        fe_campaign_continue();
        EXPECT_EQ(fe_state, c.next) << "after " << c.won;
        const int32_t at = fe_state == FES_ACT_INTRO ? act_position : campaign_position;
        EXPECT_EQ(at, c.position) << "after " << c.won;
        if (c.next == FES_CAMPAIGN_END) {
            EXPECT_EQ(fe_music_kind, 4);
        }
        if (c.next == FES_ACT_INTRO) {
            // The act intro leads to that position's briefing on its own.
            for (int t = 0; t < 402 && fe_state == FES_ACT_INTRO; ++t) fe.tick();
            EXPECT_EQ(fe_state, FES_BRIEFING);
            EXPECT_EQ(campaign_position, c.position);
        }
    }
    // A custom game goes back to the main menu.
    campaign_mode = 0;
    fe_campaign_continue();
    EXPECT_EQ(fe_state, FES_MAIN_MENU);
    // The first mission of either campaign starts the score afresh, others keep it.
    for (const int32_t p : {0, 1, 28, 29, 2, 30}) {
        campaign_score = 1234;
        fe_campaign_enter_briefing(p);
        EXPECT_EQ(campaign_score, p < 2 || p == 28 || p == 29 ? 0u : 1234u) << p;
    }
}

TEST(PcFrontEnd, BriefingSpeechPlaysItsPartsInTurnAndSkipsUnusableOnes) {
    // Speech entries: position p's parts follow those of the earlier
    // positions of its side in its campaign.
    struct Entry {
        int32_t position, first, parts;
    };
    const Entry entries[] = {{0, 4, 2},   {1, 27, 1},  {2, 6, 2},   {26, 26, 1}, {27, 45, 1},
                             {28, 55, 2}, {29, 83, 3}, {50, 81, 2}, {51, 107, 3}};
    for (const Entry &e : entries) {
        EXPECT_EQ(fe_speech_first_entry(e.position), e.first) << e.position;
        EXPECT_EQ(fe_speech_part_count(e.position), e.parts) << e.position;
    }

    fx::CampaignData speech;
    speech.speech = {4, 6, 7};
    speech.speech16 = {5};
    FrontEnd fe(speech);
    struct Case {
        int32_t position;
        std::vector<int> plays; // entries in turn; -1 nothing
    };
    const Case cases[] = {
        {0, {4, -1}}, // part 1 is 16-bit: skipped
        {2, {6, 7, -1}},
        {1, {-1}}, // entry 27 is missing
    };
    for (const Case &c : cases) {
        fe_campaign_enter_briefing(c.position);
        std::vector<int> seen;
        for (size_t k = 0; k < c.plays.size(); ++k) {
            fe.tick();
            const int v = playing_value();
            seen.push_back(v < 0 ? -1 : v);
            // 100 samples at half the output rate: playing after 150, over after 250.
            mix(150);
            if (v >= 0) {
                EXPECT_TRUE(stream_voice()) << c.position;
            }
            mix(100);
            EXPECT_FALSE(stream_voice()) << c.position;
        }
        std::vector<int> want;
        for (int e : c.plays) want.push_back(e < 0 ? -1 : fx::pc_speech_value(e));
        EXPECT_EQ(seen, want) << "position " << c.position;
    }
    // The act intro's speech, by race; the main menu stops it and frees it.
    for (const int32_t p : {0, 29}) {
        fe_campaign_enter_act(p == 29 ? 35 : 0); // 35: mission 3 of the expansion, an act's first
        EXPECT_EQ(fe_state, FES_ACT_INTRO);
        EXPECT_EQ(playing_value(), fx::pc_speech_value(fx::PC_ACT_SPEECH + (p & 1)));
        EXPECT_EQ(fe_music_kind, 7);
        EXPECT_EQ(fe_music_variant, p & 1);
        EXPECT_EQ(wdg_get_race_style(), p & 1);
        fe_go_main_menu();
        EXPECT_FALSE(stream_voice());
        EXPECT_EQ(fe_speech_loaded(), 0);
        EXPECT_EQ(wdg_get_race_style(), 0);
    }
}

TEST(PcFrontEnd, ABriefingScrollsAfterItsFirstWaitThenEveryTwoSeconds) {
    fx::CampaignData long_text;
    long_text.briefing_lines = 30;
    FrontEnd fe(long_text);
    fe_campaign_enter_briefing(0);
    std::vector<int> moved_at; // ticks at which briefing_line grew
    int last = briefing_line;
    for (int t = 1; t <= 240 + 120 * 20; ++t) {
        fe.tick();
        if (briefing_line != last) moved_at.push_back(t);
        last = briefing_line;
    }
    EXPECT_EQ(briefing_lines, 30);
    ASSERT_EQ(moved_at.size(), 18u) << "stops with the last 12 lines shown";
    for (size_t i = 0; i < moved_at.size(); ++i) EXPECT_EQ(moved_at[i], 240 + 120 * int(i)) << i;
    EXPECT_EQ(briefing_line, 18);
}

TEST(PcFrontEnd, AStartOrALoadThatFailsReturnsToTheMainMenu) {
    {
        // A campaign mission whose map the disc does not have.
        FrontEnd fe;
        fe_campaign_enter_briefing(4);
        fe.press('c');
        EXPECT_EQ(fe_state, FES_MAIN_MENU);
        EXPECT_EQ(fe_music_kind, 6);
    }
    {
        // A slot of the load list whose file turned bad after the list was shown.
        FrontEnd fe;
        start_custom_game();
        ASSERT_EQ(fe_save_game(0, "Kept"), 0);
        fe_go_main_menu();
        fe.press('l');
        ASSERT_EQ(fe_state, FES_LOAD_LIST);
        EXPECT_STREQ(save_slot_names[0], "Kept");
        fx::write_file(fe.slot_file(0), fx::bytes_of("spoilt after the scan"));
        fe.press('1');
        EXPECT_EQ(fe_state, FES_MAIN_MENU);
        // The list loads a good slot into the game.
        ASSERT_EQ(fe_save_game(1, "Good"), 0);
        fe.press('l');
        fe.press('2');
        EXPECT_EQ(fe_state, FES_GAME);
    }
    {
        // A custom scenario the disc does not have.
        FrontEnd fe;
        campaign_mode = 0;
        custom_scenario = 50;
        EXPECT_EQ(fe_start_game(), -1);
    }
}

TEST(PcFrontEnd, F12OpensTheSettingsOverAScreenAndReturnsToIt) {
    FrontEnd fe;
    fe.tick(key(KEY_ENTER));
    ASSERT_EQ(fe_state, FES_MAIN_MENU);
    fe.tick();
    const std::vector<uint8_t> menu(pc_frame, pc_frame + GFX_W * GFX_H);
    fe.press(FE_KEY_F12);
    EXPECT_EQ(fe_state, FES_SETTINGS);
    EXPECT_EQ(fe_state_under, FES_MAIN_MENU);
    EXPECT_NE(std::memcmp(menu.data(), pc_frame, menu.size()), 0) << "the panel shows";
    fe.press(FE_KEY_F12); // the panel's own F12 closes it
    EXPECT_EQ(fe_state, FES_MAIN_MENU);
    fe.tick();
    EXPECT_EQ(std::memcmp(menu.data(), pc_frame, menu.size()), 0) << "the menu as it was";

    // Over a game: the game holds still until the panel closes.
    start_custom_game();
    fe.tick();
    fe.press(FE_KEY_F12);
    ASSERT_EQ(fe_state, FES_SETTINGS);
    EXPECT_EQ(fe_state_under, FES_GAME);
    const uint32_t held = tick;
    for (int i = 0; i < 30; ++i) fe.tick();
    EXPECT_EQ(tick, held);
    fe.press(KEY_ESC); // the panel's Return answers Esc
    EXPECT_EQ(fe_state, FES_GAME);
    for (int i = 0; i < 30; ++i) fe.tick();
    EXPECT_GT(tick, held);

    // In the in-game menu F12 is the menu's own key (Load), not the settings.
    fe.press(FE_KEY_F10);
    ASSERT_EQ(fe_state, FES_GAME_MENU);
    const uint32_t in_menu = tick;
    fe.press(FE_KEY_F12);
    EXPECT_EQ(fe_state, FES_GAME_MENU);
    EXPECT_EQ(fe_page, FE_PAGE_LOAD);
    fe.press(KEY_ESC); // cancel: back to page 1
    EXPECT_EQ(fe_page, FE_PAGE_MENU);
    fe.press(KEY_ESC); // back to the game
    EXPECT_EQ(fe_state, FES_GAME);
    EXPECT_EQ(tick, in_menu) << "not stepped while the menu was open";
    EXPECT_EQ(fe.states, (std::vector<int32_t>{FES_TITLE, FES_MAIN_MENU, FES_SETTINGS, FES_MAIN_MENU,
                                               FES_GAME, FES_SETTINGS, FES_GAME, FES_GAME_MENU, FES_GAME}));
}

TEST(PcFrontEnd, TheSlotScanShowsOnlyUsableSavesOfThisEdition) {
    FrontEnd fe;
    start_custom_game();
    std::string long_name(40, 'L');
    const uint8_t block16[16] = {};
    struct Slot {
        const char *what;
        std::function<void(const fs::path &)> make;
        const char *shown;
    };
    const Slot slots[] = {
        {"a save of this edition", [](const fs::path &) { ASSERT_EQ(fe_save_game(0, "First Save"), 0); },
         "First Save"},
        {"a console-edition save (another trailer size)",
         [&](const fs::path &p) {
             ASSERT_EQ(sav_write(p.string().c_str(), "Console", block16, sizeof block16), 0);
         },
         ""},
        {"a damaged save",
         [](const fs::path &p) {
             ASSERT_EQ(fe_save_game(2, "Damaged"), 0);
             Bytes b = fx::read_file(p);
             b[b.size() / 2] ^= 0x5A;
             fx::write_file(p, b);
         },
         ""},
        {"not a save", [](const fs::path &p) { fx::write_file(p, fx::bytes_of("hello")); }, ""},
        {"a title with control characters",
         [](const fs::path &) { ASSERT_EQ(fe_save_game(4, "\x04Odd\x10"), 0); }, "Odd"},
        {"no file", [](const fs::path &) {}, ""},
        {"a title of 40 characters",
         [&](const fs::path &) { ASSERT_EQ(fe_save_game(6, long_name.c_str()), 0); },
         "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"},
        {"an empty title", [](const fs::path &) { ASSERT_EQ(fe_save_game(7, ""), 0); }, ""},
    };
    for (int n = 0; n < FE_SAVE_SLOTS; ++n) slots[n].make(fe.slot_file(n));
    fe_scan_save_slots();
    for (int n = 0; n < FE_SAVE_SLOTS; ++n) EXPECT_STREQ(save_slot_names[n], slots[n].shown) << slots[n].what;
    // Nothing but the slot files in the folder: each save went through a temporary name.
    int files = 0;
    for (const auto &e : fs::directory_iterator(fe.home / "save/pc")) {
        ++files;
        EXPECT_EQ(e.path().filename().string().rfind("ZVPC", 0), 0u) << e.path();
    }
    EXPECT_EQ(files, 7);

    // The load page offers only the named slots.
    fe.tick();
    open_dialog(fe, false);
    for (int n = 0; n < FE_SAVE_SLOTS; ++n) {
        if (save_slot_names[n][0]) continue;
        fe.press_at(slot_x, slot_y(n));
        EXPECT_EQ(fe_state, FES_GAME_MENU) << "slot " << n;
        EXPECT_EQ(fe_page, FE_PAGE_LOAD) << "slot " << n;
    }
}

TEST(PcFrontEnd, TheNameFieldTakesLettersDigitsAndSpaces) {
    FrontEnd fe;
    start_custom_game();
    fe.tick();
    struct Key {
        int32_t k;
        bool shift;
    };
    struct Case {
        const char *what;
        std::vector<Key> keys;
        const char *name;
    };
    std::vector<Key> many;
    for (int i = 0; i < 30; ++i) many.push_back({'a' + i % 26, false});
    const Case cases[] = {
        {"letters, Shift, digits, a space", {{'a', true}, {'b', false}, {'1', false}, {' ', false}}, "Ab1 "},
        {"backspace deletes, other keys append nothing",
         {{'x', false}, {'y', false}, {8, false}, {'+', false}, {KEY_F11, false}, {9, false}},
         "x"},
        {"backspace on nothing", {{8, false}, {'z', false}}, "z"},
        {"at most 23 characters", many, "abcdefghijklmnopqrstuvw"},
    };
    open_dialog(fe, true);
    for (const Case &c : cases) {
        fe.press_at(slot_x, slot_y(1)); // an empty slot: an empty name
        ASSERT_EQ(save_slot_selected, 1) << c.what;
        EXPECT_STREQ(save_name, "") << c.what;
        for (const Key &k : c.keys) fe.tick(key(k.k, k.shift));
        EXPECT_STREQ(save_name, c.name) << c.what;
        EXPECT_EQ(fe_page, FE_PAGE_SAVE) << c.what << ": no key reached a button";
    }
    // The save button's own letter goes into the name, and the picture shows
    // it (the test font draws capitals).
    fe.press_at(slot_x, slot_y(1));
    fe.tick();
    const std::vector<uint8_t> before(pc_frame, pc_frame + GFX_W * GFX_H);
    fe.tick(key('s', true));
    EXPECT_EQ(fe_page, FE_PAGE_SAVE);
    EXPECT_NE(std::memcmp(before.data(), pc_frame, before.size()), 0);
    // Esc still reaches the buttons.
    fe.tick(key(KEY_ESC));
    EXPECT_EQ(fe_page, FE_PAGE_MENU);
    EXPECT_FALSE(fs::exists(fe.slot_file(1)));
}

TEST(PcFrontEnd, ASavedCustomGameLoadsBackWithItsSetupCameraAndWorld) {
    FrontEnd fe;
    start_custom_game();
    for (int i = 0; i < 50; ++i) fe.tick();
    ui_set_camera(64, 96);
    campaign_score = 777;
    mission_start_score = 555;
    open_dialog(fe, true);
    fe.press_at(slot_x, slot_y(2));
    fe.tick(key('m', true));
    fe.tick(key('y'));
    fe.tick(key(' '));
    fe.tick(key('2'));
    const uint32_t saved_tick = tick;
    // The world as a load gives it back: with a sight refresh and the
    // clean-up of the attacked marks due at the next step.
    const auto world = std::make_unique<EngineRegion2>(eng_region2);
    world->sim_counters.sight_refresh_timer = 1;
    world->sim_counters.seen_units_counter = 1;
    const uint32_t saved_hash = sav_crc32(0, world.get(), sizeof *world);
    const uint32_t saved_units = sav_crc32(0, &eng_region1, sizeof eng_region1);
    fe.tick(click(SAVE_BUTTON_X, SAVE_BUTTON_Y));
    EXPECT_EQ(fe_state, FES_GAME) << "a save returns to the game";
    char title[SAV_TITLE_BYTES + 1] = {};
    ASSERT_EQ(sav_read_title(fe.slot_file(2).string().c_str(), title), 0);
    EXPECT_STREQ(title, "My 2");
    EXPECT_EQ(sav_check(fe.slot_file(2).string().c_str(), sizeof(PcSaveTrailer)), SAV_OK);

    // Play on and change the setup, then load the slot from the in-game menu.
    for (int i = 0; i < 40; ++i) fe.tick();
    EXPECT_NE(tick, saved_tick);
    custom_scenario = 4;
    custom_race = 2;
    custom_resources = 3;
    custom_opponents = 5;
    custom_tileset = 3;
    custom_units = 0;
    campaign_mode = 1;
    campaign_score = 1;
    mission_start_score = 2;
    ui_set_camera(0, 0);
    open_dialog(fe, false);
    EXPECT_STREQ(save_slot_names[2], "My 2");
    fe.press_at(slot_x, slot_y(2));
    ASSERT_EQ(fe_state, FES_GAME);
    EXPECT_EQ(tick, saved_tick);
    EXPECT_EQ(sav_crc32(0, &eng_region2, sizeof eng_region2), saved_hash);
    EXPECT_EQ(sav_crc32(0, &eng_region1, sizeof eng_region1), saved_units);
    EXPECT_EQ(campaign_mode, 0);
    EXPECT_EQ(custom_scenario, 0);
    EXPECT_EQ(custom_race, 1);
    EXPECT_EQ(custom_resources, 2);
    EXPECT_EQ(custom_opponents, 1);
    EXPECT_EQ(custom_tileset, 1);
    EXPECT_EQ(custom_units, 1);
    EXPECT_EQ(campaign_score, 777u);
    EXPECT_EQ(mission_start_score, 555);
    EXPECT_EQ(pc_ui.camera_x, 64);
    EXPECT_EQ(pc_ui.camera_y, 96);
    EXPECT_EQ(fe_music_kind, 0);
    // Restarting gives the same setup: the engine starts the same custom game.
    ASSERT_EQ(fe_start_game(), 0);
    EXPECT_EQ(eng_map_id(), FE_CUSTOM_MAPS);
    EXPECT_EQ(opponents, 1);
    EXPECT_EQ(start_units_only, 1);
    EXPECT_EQ(resources, 2);
}

TEST(PcFrontEnd, ARefusedSaveChangesNothingAndSaysWhy) {
    FrontEnd fe;
    start_custom_game();
    const uint8_t block16[16] = {};
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> spoil;
        const char *message;
    };
    const Case cases[] = {
        {"damaged",
         [](const fs::path &p) {
             Bytes b = fx::read_file(p);
             b[b.size() - 9] ^= 0x01;
             fx::write_file(p, b);
         },
         FE_TEXT_LOAD_DAMAGED},
        {"cut short",
         [](const fs::path &p) {
             Bytes b = fx::read_file(p);
             b.resize(b.size() / 3);
             fx::write_file(p, b);
         },
         FE_TEXT_LOAD_DAMAGED},
        {"of the console edition",
         [&](const fs::path &p) {
             ASSERT_EQ(sav_write(p.string().c_str(), "Slot", block16, sizeof block16), 0);
         },
         FE_TEXT_LOAD_FOREIGN},
        {"a setup no menu makes",
         [](const fs::path &p) {
             PcSaveTrailer t{};
             t.campaign_mode = 1;
             t.campaign_position = 99;
             ASSERT_EQ(sav_write(p.string().c_str(), "Slot", &t, sizeof t), 0);
         },
         FE_TEXT_LOAD_DAMAGED},
        {"gone", [](const fs::path &p) { fs::remove(p); }, FE_TEXT_LOAD_FAILED},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 10; ++i) fe.tick();
        ASSERT_EQ(fe_save_game(0, "Slot"), 0);
        open_dialog(fe, false);
        ASSERT_STREQ(save_slot_names[0], "Slot");
        c.spoil(fe.slot_file(0));
        const uint32_t before = tick;
        const uint32_t hash = sav_crc32(0, &eng_region2, sizeof eng_region2);
        custom_scenario = 3;
        fe.press_at(slot_x, slot_y(0));
        EXPECT_EQ(fe_state, FES_GAME_MENU) << c.what;
        EXPECT_EQ(fe_page, FE_PAGE_LOAD) << c.what;
        EXPECT_STREQ(fe_save_message, c.message) << c.what;
        EXPECT_EQ(tick, before) << c.what;
        EXPECT_EQ(sav_crc32(0, &eng_region2, sizeof eng_region2), hash) << c.what;
        EXPECT_EQ(custom_scenario, 3) << c.what;
        custom_scenario = 0;
        fe.press(KEY_ESC);
        fe.press(KEY_ESC);
        ASSERT_EQ(fe_state, FES_GAME) << c.what;
    }
    // A save that cannot be written leaves the dialog open and says so.
    fs::remove_all(fe.home / "save/pc");
    fx::write_file(fe.home / "save/pc", fx::bytes_of("a file, not a folder"));
    open_dialog(fe, true);
    fe.press_at(slot_x, slot_y(5));
    fe.tick(key('n'));
    fe.tick(click(SAVE_BUTTON_X, SAVE_BUTTON_Y));
    EXPECT_EQ(fe_page, FE_PAGE_SAVE);
    EXPECT_STREQ(fe_save_message, FE_TEXT_SAVE_FAILED);
}

// ---- The whole program ------------------------------------------------------------

namespace {

// Input given to the running program at chosen polls of its frame loop.
struct Script {
    std::function<void(int poll)> at;
    int polls = 0;
};
Script *script = nullptr;

void script_poll() {
    ++script->polls;
    script->at(script->polls);
    if (script->polls > 2000) {
        SDL_Event ev{};
        ev.type = SDL_QUIT;
        SDL_PushEvent(&ev);
    }
}

void push_key(SDL_Keycode sym) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    SDL_PushEvent(&ev);
}
void push_click(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.x = x;
    ev.button.y = y;
    SDL_PushEvent(&ev);
    ev.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&ev);
}
void push_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

// Runs fe_main in-process; each step's input goes out once its condition
// holds, a few frames after the step before, and the run ends after the last.
struct Step {
    std::function<bool()> ready;
    std::function<void()> input; // null: the end
};
int run_program(const fs::path &home, const std::vector<Step> &steps, std::vector<int32_t> &states) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MORVO_VASK_HOME", home.string().c_str(), 1);
    home_reset_for_tests();
    size_t next = 0;
    int wait = 0;
    Script s;
    s.at = [&](int) {
        if (states.empty() || states.back() != fe_state) states.push_back(fe_state);
        if (next >= steps.size()) return;
        // A few frames between inputs: a changed screen ignores its first tick's input.
        if (++wait < 6) return;
        const Step &st = steps[next];
        if (st.ready && !st.ready()) return;
        wait = 0;
        ++next;
        if (st.input)
            st.input();
        else
            push_quit();
    };
    script = &s;
    host_poll_hook = script_poll;
    char name[] = "morvo-vask-pc";
    char *argv[] = {name, nullptr};
    const int code = fe_main(1, argv);
    host_poll_hook = nullptr;
    script = nullptr;
    return code;
}

std::function<bool()> in_state(int32_t state) {
    return [state] { return fe_state == state; };
}

} // namespace

TEST(PcFrontEndProgram, AGameSavedInOneRunLoadsInTheNext) {
    fx::PcHome home(false);
    fx::pc_campaign_write(home);
    std::vector<int32_t> first;
    const std::vector<Step> save_run = {
        {in_state(FES_TITLE), [] { push_key(SDLK_RETURN); }},
        {in_state(FES_MAIN_MENU), [] { push_key(SDLK_RETURN); }},
        {in_state(FES_ACT_INTRO), [] { push_key(SDLK_RETURN); }},
        {in_state(FES_BRIEFING), [] { push_key(SDLK_c); }},
        {in_state(FES_GAME), [] { push_key(SDLK_F10); }},
        // F11 is the window's full-screen key: the menu's Save button is clicked.
        {in_state(FES_GAME_MENU), [] { push_click(300, 146); }},
        {[] { return fe_page == FE_PAGE_SAVE; }, [] { push_click(slot_x, slot_y(0)); }},
        {[] { return save_slot_selected == 0; }, [] { push_key(SDLK_a); }},
        {[] { return std::strcmp(save_name, "a") == 0; }, [] { push_click(SAVE_BUTTON_X, SAVE_BUTTON_Y); }},
        {in_state(FES_GAME), nullptr},
    };
    ASSERT_EQ(run_program(home.path(), save_run, first), 0);
    EXPECT_EQ(first, (std::vector<int32_t>{FES_TITLE, FES_MAIN_MENU, FES_ACT_INTRO, FES_BRIEFING, FES_GAME,
                                           FES_GAME_MENU, FES_GAME}));
    const fs::path file = home / "save/pc/ZVPC0.SAV";
    char title[SAV_TITLE_BYTES + 1] = {};
    ASSERT_EQ(sav_read_title(file.string().c_str(), title), 0);
    EXPECT_STREQ(title, "a");

    // The next run loads it from the main menu's list.
    campaign_mode = 0;
    campaign_position = 9;
    std::vector<int32_t> second;
    const std::vector<Step> load_run = {
        {in_state(FES_TITLE), [] { push_key(SDLK_RETURN); }},
        {in_state(FES_MAIN_MENU), [] { push_key(SDLK_l); }},
        {in_state(FES_LOAD_LIST), [] { push_key(SDLK_1); }},
        {in_state(FES_GAME), nullptr},
    };
    ASSERT_EQ(run_program(home.path(), load_run, second), 0);
    EXPECT_EQ(second, (std::vector<int32_t>{FES_TITLE, FES_MAIN_MENU, FES_LOAD_LIST, FES_GAME}));
    EXPECT_STREQ(save_slot_names[0], "a");
    EXPECT_EQ(campaign_mode, 1);
    EXPECT_EQ(campaign_position, 0);
    EXPECT_EQ(eng_map_id(), FE_BASE_MAPS);
}
