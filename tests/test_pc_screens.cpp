// The PC menu and story screens walked through the real state machine: where
// each menu's buttons and keys lead, the campaign choice, the custom setup's
// selectors, map names and start, the load list, the briefing, act intro,
// campaign end and credits; and their pictures read back from pc_frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/screens.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/texttable.h"
#include "tests/pc_frontend.h"

namespace {

using fx::Bytes;
using namespace pcfe;

// The menu font in every slot, so that pictures show every character.
void menu_fonts(fx::PcHome &home) {
    // FrontEnd is built without a setup function in several tests here. The pictures compared
    // through reference() come from front ends whose setup calls this helper, directly or through
    // with_strings, so both sides draw with the same fixture fonts.
    std::map<int, Bytes> fonts;
    // Entries 279 to 283 get fonts built with 8, 10, 12, 14 and 16. The five differ, so text drawn
    // with the wrong font number does not match its reference picture.
    for (int k = 0; k < 5; ++k) fonts[279 + k] = fx::pc_menu_font(uint8_t(8 + 2 * k));
    home.write_dos(ARC_MAINDAT, fonts);
}

// Menu fonts and these string lists (STRDAT entry -> items).
std::function<void(fx::PcHome &)> with_strings(const std::map<int, std::vector<std::string>> &lists) {
    // The map is captured by value because callers pass temporaries, such as `{{54, mission}}`,
    // that are gone by the time the returned function runs. An empty map still writes the archive,
    // with no entries in it, which leaves the screens to their built-in texts.
    return [lists](fx::PcHome &home) {
        menu_fonts(home);
        std::map<int, Bytes> entries;
        for (const auto &[e, items] : lists) entries[e] = fx::text_table(items);
        home.write_dos(ARC_STRDAT, entries);
    };
}

// Leaves the title for the main menu, whose palette is the art palette.
void open_main_menu(FrontEnd &fe) {
    // A failed ASSERT in a helper leaves only the helper, not the test that called it. Tests that
    // depend on the screen they reach therefore assert fe_state again themselves.
    fe.tick(key(KEY_ENTER));
    ASSERT_EQ(fe_state, FES_MAIN_MENU);
    fe.tick();
}

// An input after an idle tick (a changed screen ignores its first tick's input).
void give(FrontEnd &fe, const PcInputFrame &in) {
    // Two ticks pass per input, which matters wherever a counter runs: a key given to a freshly
    // entered act intro arrives on its second tick.
    fe.tick();
    fe.tick(in);
}

// A custom game on the crossing map, saved in a slot, then back to the menu.
void save_custom_game(int slot, const char *name) {
    // Race 2 and resources 3 are non-zero on purpose: the load test sets both to 0 after saving
    // and expects 2 and 3 back from the slot. The order is fixed too, since fe_save_game stores
    // the game that fe_start_game has just begun.
    campaign_mode = 0;
    custom_scenario = 0;
    custom_race = 2;
    custom_resources = 3;
    ASSERT_EQ(fe_start_game(), 0);
    ASSERT_EQ(fe_save_game(slot, name), 0);
    fe_go_main_menu();
}

// The lines "<word> 1" .. "<word> n" as one text.
std::string numbered(const char *word, int n) {
    std::string s;
    // The line break goes between lines and not after the last, so `numbered("line", 3)` is three
    // lines and not four. With n = 0 the result is an empty string.
    for (int i = 1; i <= n; ++i) s += std::string(word) + " " + std::to_string(i) + (i < n ? "\n" : "");
    return s;
}

// A text block's lines drawn as the widget draws short lines.
void lines_picture(int font, int x, int y, const std::string &text, int first, int count, int style) {
    std::vector<std::string> lines;
    size_t at = 0;
    // The test is `<=` so that a text ending in a line break still yields its empty last line. For
    // "a\n" the second pass starts at 2, the size of the text, where substr is valid and gives "".
    // An empty text gives one empty line.
    while (at <= text.size()) {
        const size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    // Lines are spaced by the height of the font plus 2 pixels. The fonts must already be loaded
    // when this runs, so it belongs inside a reference drawn while a FrontEnd exists.
    const int h = gfx_fonts[font].height + 2;
    // Line `first` lands at y itself and later ones below it, so scrolling shows as a change of
    // `first` alone. The bound on lines.size() cuts the block short near the end: 40 lines with
    // first = 39 and count = 26 draw a single line.
    for (int i = first; i < int(lines.size()) && i < first + count; ++i)
        gfx_draw_text(font, x, y + (i - first) * h, lines[size_t(i)].c_str(), style);
}

// An image of `rows` rows of one index.
Bytes flat_image(uint8_t index, uint16_t rows = 2) {
    // Two rows are enough where a test reads just pc_frame[0]; a test that compares whole areas
    // has to ask for 480.
    return fx::raw_image(640, rows, Bytes(size_t(640) * rows, index));
}
// A palette whose entry 0 is (tag, 0, 0), so that the palette in use shows.
Bytes tagged_palette(int tag) {
    // The channels have 6 bits, so 63 is full brightness and the tag is masked to the same range.
    // The remaining 255 entries are white, and only the red of entry 0 tells one palette from
    // another.
    std::vector<fx::Rgb6> e(256, {63, 63, 63});
    e[0] = {uint8_t(tag & 63), 0, 0};
    return fx::palette6(e);
}

} // namespace

// A fresh FrontEnd is made for each row, so a row's path starts at the main menu whatever screen
// the row before it ended on.
TEST(PcScreens, TheMenusLeadWhereTheirButtonsAndKeysSay) {
    struct Case {
        const char *what;
        std::vector<PcInputFrame> inputs; // from the main menu
        int32_t state;
    };
    const Case cases[] = {
        {"Single Player Game by its key", {key('s')}, FES_SINGLE_PLAYER},
        {"Single Player Game clicked", {click_button(208, 240, 4)}, FES_SINGLE_PLAYER},
        {"Multi Player Game is disabled", {key('m'), click_button(208, 276, 4)}, FES_MAIN_MENU},
        {"Replay Introduction is disabled", {key('r'), click_button(208, 312, 4)}, FES_MAIN_MENU},
        {"Show Credits clicked", {click_button(208, 348, 4)}, FES_CREDITS},
        {"a key no button has", {key('q'), key(KEY_ESC)}, FES_MAIN_MENU},
        {"New Campaign", {key('s'), key('n')}, FES_CAMPAIGN_SELECT},
        {"Load Game", {key('s'), click_button(208, 276, 4)}, FES_LOAD_LIST},
        {"Custom Scenario", {key('s'), key('c')}, FES_CUSTOM_SETUP},
        {"Previous Menu", {key('s'), key('p')}, FES_MAIN_MENU},
        {"Previous Menu clicked", {key('s'), click_button(208, 348, 4)}, FES_MAIN_MENU},
        {"Esc on the single-player menu", {key('s'), key(KEY_ESC)}, FES_MAIN_MENU},
        {"the campaign choice's Previous Menu", {key('s'), key('n'), key('p')}, FES_SINGLE_PLAYER},
        {"the campaign choice's Previous Menu clicked",
         {key('s'), key('n'), click_button(208, 390, 4)},
         FES_SINGLE_PLAYER},
        {"Esc on the campaign choice", {key('s'), key('n'), key(KEY_ESC)}, FES_SINGLE_PLAYER},
        {"the load list's Cancel", {key('s'), key('l'), key('c')}, FES_SINGLE_PLAYER},
        {"the load list's Cancel clicked",
         {key('s'), key('l'), click_button(268, 420, 2)},
         FES_SINGLE_PLAYER},
        {"Esc on the load list", {key('s'), key('l'), key(KEY_ESC)}, FES_SINGLE_PLAYER},
        {"the custom setup's Cancel Game", {key('s'), key('c'), key('c')}, FES_SINGLE_PLAYER},
        {"Cancel Game clicked", {key('s'), key('c'), click_button(336, 400, 3)}, FES_SINGLE_PLAYER},
        {"Esc on the custom setup", {key('s'), key('c'), key(KEY_ESC)}, FES_SINGLE_PLAYER},
        {"the credits' Continue by Enter", {key('c'), key(KEY_ENTER)}, FES_MAIN_MENU},
        {"the credits' Continue clicked", {key('c'), click_button(516, 446, 2)}, FES_MAIN_MENU},
        {"Esc on the credits", {key('c'), key(KEY_ESC)}, FES_MAIN_MENU},
    };
    for (const Case &c : cases) {
        FrontEnd fe;
        open_main_menu(fe);
        // The credits scroll with the same counter as the briefing. The odd value 77 stands for
        // what an earlier screen left behind, so the check below fails if entering the credits
        // does not reset it.
        briefing_line = 77;
        // Going through give() matters for paths of several keys: after 's' opens the
        // single-player menu, the idle tick uses up the one whose input would be ignored, and the
        // next key then counts.
        for (const PcInputFrame &in : c.inputs) give(fe, in);
        EXPECT_EQ(fe_state, c.state) << c.what;
        EXPECT_EQ(fe_page, 0) << c.what;
        if (fe_state == FES_CREDITS) {
            EXPECT_LE(briefing_line, 1) << c.what << ": the credits start at their top";
        }
        EXPECT_EQ(fe_quit, 0) << c.what;
    }

    // Exit Program ends the program; a listed text replaces the built-in one
    // with its own hotkey, and an empty item keeps the built-in text.
    struct Quit {
        const char *what;
        std::map<int, std::vector<std::string>> lists;
        int32_t k;
        bool quits;
    };
    // Item 5 of string entry 4 is the text of the Exit Program button, and its first character is
    // its key. In the literal, Q and U are not hex digits, so \x04 and \x01 end where they seem
    // to. A letter from A to F after such an escape would be swallowed into the number and need a
    // split literal.
    const Quit quits[] = {
        {"the built-in x", {}, 'x', true},
        {"a listed text's own key", {{4, {"", "", "", "", "", "q\x04Q\x01UIT"}}}, 'q', true},
        {"not the built-in key then", {{4, {"", "", "", "", "", "q\x04Q\x01UIT"}}}, 'x', false},
        {"an empty item keeps the built-in text", {{4, {"", "", "", "", "", ""}}}, 'x', true},
    };
    for (const Quit &q : quits) {
        FrontEnd fe({}, with_strings(q.lists));
        open_main_menu(fe);
        // This is the idle tick that give() would make. The key is sent with fe.tick directly
        // because its return value is what is checked: 0 when the program is to end, 1 while it
        // goes on.
        fe.tick();
        EXPECT_EQ(fe.tick(key(q.k)), q.quits ? 0 : 1) << q.what;
        EXPECT_EQ(fe_quit, q.quits ? 1 : 0) << q.what;
        // The flag is a global that the checks read, so it is cleared before the next row and the
        // next test look at it.
        fe_quit = 0;
    }
}

TEST(PcScreens, TheCampaignChoiceEntersTheFirstMissionOfEachSide) {
    struct Case {
        const char *what;
        PcInputFrame in;
        int32_t position;
    };
    // Positions alternate between the sides, even for the first race and odd for the second, which
    // is why the race style is compared with `position & 1`. The buttons are listed with the
    // second race on top in both groups.
    const Case cases[] = {
        {"the base game's second race", key('g'), 1},
        {"the base game's first race", key('v'), 0},
        {"the expansion's second race", key('r'), FE_EXPANSION_FIRST + 1},
        {"the expansion's first race", key('a'), FE_EXPANSION_FIRST},
        {"clicked: base, second race", click_button(208, 184, 4), 1},
        {"clicked: base, first race", click_button(208, 220, 4), 0},
        {"clicked: expansion, second race", click_button(208, 294, 4), FE_EXPANSION_FIRST + 1},
        {"clicked: expansion, first race", click_button(208, 330, 4), FE_EXPANSION_FIRST},
    };
    for (const Case &c : cases) {
        FrontEnd fe;
        open_main_menu(fe);
        // Cleared so that the 1 expected on the briefing must have been set on the way there and
        // is not left from an earlier game.
        campaign_mode = 0;
        give(fe, key('s'));
        give(fe, key('n'));
        ASSERT_EQ(fe_state, FES_CAMPAIGN_SELECT);
        give(fe, c.in);
        ASSERT_EQ(fe_state, FES_ACT_INTRO) << c.what;
        EXPECT_EQ(act_position, c.position) << c.what;
        EXPECT_EQ(wdg_get_race_style(), c.position & 1) << c.what;
        // Enter skips the act intro. The chosen position is read from act_position during the
        // intro and from campaign_position once the briefing is up.
        give(fe, key(KEY_ENTER));
        ASSERT_EQ(fe_state, FES_BRIEFING) << c.what;
        EXPECT_EQ(campaign_mode, 1) << c.what;
        EXPECT_EQ(campaign_position, c.position) << c.what;
    }
}

TEST(PcScreens, TheCustomSetupNamesItsMapsSetsTheGameAndStartsIt) {
    // Map heads: the world's own maps carry DESC sections after TYPE and VER.
    Bytes desc_a = fx::bytes_of("Edge of the world");
    // Zero padding makes the name a full 32-byte section with its terminator inside. The other
    // name, `full`, has 26 letters and 6 digits, so it fills the 32 bytes with no room for one.
    desc_a.resize(32, 0);
    const Bytes full = fx::bytes_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    fx::CampaignData data;
    // Entry 1281 + n holds the map at index n of the selector, so 1286 is index 5 and 1292 is
    // index 11. The length 0xFFFFFFF8 is chosen because adding 8 to it gives 0 in 32 bits: a
    // reader that added without a wider type would land back inside the entry instead of past its
    // end.
    data.console = {
        // The first DESC after another section.
        {1286, fx::scn_build({{"TYPE", Bytes(10, 1), {}}, {"DESC", desc_a, {}}, {"DESC", full, {}}})},
        // DESC's data runs past the first 128 bytes.
        {1287, fx::scn_build({{"TYPE", Bytes(100, 1), {}}, {"DESC", desc_a, {}}})},
        // A section length that would wrap a 32-bit offset.
        {1288, fx::scn_build({{"TYPE", Bytes(4, 1), 0xFFFFFFF8u}, {"DESC", desc_a, {}}})},
        // Too short for a section header.
        {1289, Bytes{'D', 'E', 'S', 'C', 32}},
        // 32 characters without a terminator, exactly filling the entry.
        {1291, fx::scn_build({{"DESC", full, {}}})},
        // A DESC shorter than 32 bytes at the entry's end.
        {1292, fx::scn_build({{"DESC", fx::bytes_of("Short"), {}}})},
    };
    FrontEnd fe(data);
    open_main_menu(fe);
    give(fe, key('s'));
    give(fe, key('c'));
    ASSERT_EQ(fe_state, FES_CUSTOM_SETUP);
    struct Name {
        int n;
        const char *name;
    };
    // A map whose name can't be read is called "Map" and its index plus one: entry 1288 is index 7
    // and so "Map 8". Index 5 also shows that the first of two DESC sections wins, and index 11
    // that a section under 32 bytes is not taken as a name.
    const Name names[] = {
        {0, "Crossing"},
        {1, "Four corners"},
        {5, "Edge of the world"},
        {6, "Map 7"},
        {7, "Map 8"},
        {8, "Map 9"},
        {10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {11, "Map 12"},
        {95, "Rescue"},
        {40, "Map 41"},
    };
    for (const Name &n : names) EXPECT_STREQ(custom_map_names[n.n], n.name) << n.n;
    fe.tick(); // the tick after a change of screen takes no input

    // The selectors' arrows: left at x 150, right at x 470, each 20 wide.
    const auto arrow = [](int row_y, bool right) { return click(right ? 480 : 160, row_y + 10); };
    struct Setting {
        const char *what;
        std::vector<PcInputFrame> clicks;
        int32_t scenario, race, resources, opponents, tileset, units;
    };
    // The six numbers follow the order of the struct and of the rows on screen. Stepping wraps at
    // both ends: left from 0 gives the last choice (scenario 95, race 2, resources 3, opponents 7,
    // tileset 4, units 1), and three steps right on the race run 0, 1, 2, 0. Units have two
    // choices, so either arrow takes 0 to 1.
    const Setting settings[] = {
        {"nothing clicked", {}, 0, 0, 0, 0, 0, 0},
        {"opponents' left arrow at Map Default gives 7", {arrow(220, false)}, 0, 0, 0, 7, 0, 0},
        {"the scenario steps back to the last map", {arrow(100, false)}, 95, 0, 0, 0, 0, 0},
        {"the race: Valdane, Grohk, Map Default",
         {arrow(140, true), arrow(140, true), arrow(140, true)},
         0,
         0,
         0,
         0,
         0,
         0},
        {"every row one step right",
         {arrow(100, true), arrow(140, true), arrow(180, true), arrow(220, true), arrow(260, true),
          arrow(300, true)},
         1,
         1,
         1,
         1,
         1,
         1},
        {"the last choices by the left arrows",
         {arrow(140, false), arrow(180, false), arrow(260, false), arrow(300, false)},
         0,
         2,
         3,
         0,
         4,
         1},
        {"a click between the arrows changes nothing", {click(320, 110), click(320, 230)}, 0, 0, 0, 0, 0, 0},
    };
    for (const Setting &s : settings) {
        // One FrontEnd serves all the rows, so the six values are put back to 0 before each;
        // otherwise the clicks would add up from row to row.
        custom_scenario = custom_race = custom_resources = custom_opponents = custom_tileset = custom_units =
            0;
        // No idle tick is needed between these clicks, because the arrows change values and not
        // the screen.
        for (const PcInputFrame &in : s.clicks) fe.tick(in);
        EXPECT_EQ(fe_state, FES_CUSTOM_SETUP) << s.what;
        EXPECT_EQ(custom_scenario, s.scenario) << s.what;
        EXPECT_EQ(custom_race, s.race) << s.what;
        EXPECT_EQ(custom_resources, s.resources) << s.what;
        EXPECT_EQ(custom_opponents, s.opponents) << s.what;
        EXPECT_EQ(custom_tileset, s.tileset) << s.what;
        EXPECT_EQ(custom_units, s.units) << s.what;
    }

    // Start Game: a custom game of the setup; the race Map Default keeps the
    // map's own choice (the crossing map's player 0 is the first race).
    struct Start {
        const char *what;
        int32_t race;
        PcInputFrame in;
        int32_t local_race;
    };
    // The setup's race is one higher than the game's, since 0 is taken by Map Default: 1 becomes
    // player race 0 and 2 becomes player race 1. The first row gives 0 as well, but there it comes
    // from the map.
    const Start starts[] = {
        {"Map Default", 0, key('s'), 0},
        {"Grohk", 2, click_button(140, 400, 3), 1},
        {"Valdane", 1, key('s'), 0},
    };
    for (const Start &s : starts) {
        // The row before ended inside a game, so the way to the setup starts over from the main
        // menu.
        fe_go_main_menu();
        give(fe, key('s'));
        give(fe, key('c'));
        ASSERT_EQ(fe_state, FES_CUSTOM_SETUP) << s.what;
        // Set to the opposite of what a custom start needs, so the 0 checked afterwards has to
        // come from Start Game.
        campaign_mode = 1;
        custom_scenario = 0;
        custom_race = s.race;
        custom_resources = 2;
        custom_opponents = 1;
        custom_units = 1;
        give(fe, s.in);
        ASSERT_EQ(fe_state, FES_GAME) << s.what;
        EXPECT_EQ(campaign_mode, 0) << s.what;
        // The map id is FE_CUSTOM_MAPS plus the scenario's index, which is 0 here.
        EXPECT_EQ(eng_map_id(), FE_CUSTOM_MAPS) << s.what;
        EXPECT_EQ(int32_t(player_race[local_player]), s.local_race) << s.what;
        EXPECT_EQ(resources, 2) << s.what;
        EXPECT_EQ(opponents, 1) << s.what;
        EXPECT_EQ(start_units_only, 1) << s.what;
    }
    // A map the disc does not have: back to the main menu.
    fe_go_main_menu();
    give(fe, key('s'));
    give(fe, key('c'));
    // Index 40 is the one named "Map 41" above: it can be chosen in the selector, and the failure
    // shows only when the start tries to load it.
    custom_scenario = 40;
    give(fe, key('s'));
    EXPECT_EQ(fe_state, FES_MAIN_MENU);
}

TEST(PcScreens, TheLoadListOffersTheNamedSlotsAndLoadsOne) {
    FrontEnd fe;
    open_main_menu(fe);
    // Slots 0 and 2 are used so that an empty slot lies between two named ones. A list that closed
    // up the gap would show "Third" under the wrong index.
    save_custom_game(0, "Kept");
    save_custom_game(2, "Third");
    // Both are cleared after saving, so the 3 and 2 expected at the end can come only from the
    // loaded slot.
    custom_resources = 0;
    custom_race = 0;
    give(fe, key('s'));
    give(fe, key('l'));
    ASSERT_EQ(fe_state, FES_LOAD_LIST);
    EXPECT_STREQ(save_slot_names[0], "Kept");
    EXPECT_STREQ(save_slot_names[2], "Third");
    // An unnamed slot is disabled: clicks and its digit do nothing.
    for (const PcInputFrame &in :
         {click(LOAD_SLOT_X, load_slot_y(1)), click(LOAD_SLOT_X, load_slot_y(7)), key('2'), key('1')}) {
        // The last key, '1', is the number shown for slot 0, which is named. It leaves the list
        // open too, so the numbers are labels and not keys, and a slot is loaded by a click.
        give(fe, in);
        EXPECT_EQ(fe_state, FES_LOAD_LIST);
    }
    give(fe, click(LOAD_SLOT_X, load_slot_y(2)));
    ASSERT_EQ(fe_state, FES_GAME);
    EXPECT_EQ(custom_resources, 3) << "the slot's setup";
    EXPECT_EQ(custom_race, 2);
}

TEST(PcScreens, BriefingsAndActIntrosShowTheirMissionsPictures) {
    fx::CampaignData data;
    data.positions = {};
    data.act_speech = false;
    const auto art = [](fx::PcHome &home) {
        std::map<int, Bytes> main, rez;
        // Each picture is filled with the low byte of its own entry number, so one pixel tells
        // which was drawn: 369 & 255 is 113 and 377 & 255 is 121. The palettes carry tags 1 to 5
        // for the same purpose.
        for (int e = 369; e <= 377; ++e) main[e] = flat_image(uint8_t(e & 255));
        main[367] = tagged_palette(1);
        main[368] = tagged_palette(2);
        rez[28] = flat_image(28);
        rez[30] = flat_image(30);
        rez[32] = tagged_palette(3);
        rez[27] = tagged_palette(4);
        for (int e = 19; e <= 26; ++e) rez[e] = flat_image(uint8_t(e));
        for (int e = 96; e <= 103; ++e) rez[e] = flat_image(uint8_t(e));
        rez[17] = tagged_palette(5);
        home.write_dos(ARC_MAINDAT, main);
        home.write_dos(ARC_REZDAT, rez);
    };
    FrontEnd fe(data, art);
    open_main_menu(fe);
    struct Briefing {
        int32_t position;
        int image, palette_tag;
    };
    // Since the sides alternate, position / 2 counts the missions of one side. Positions 8 and 12
    // are missions 4 and 6 of the first race and share picture 375, while 14 is mission 7 and has
    // moved on to 376. Positions 29 and 51, at the two ends of the second race's expansion
    // campaign, share picture 28.
    const Briefing briefings[] = {
        {0, 369, 1},  {1, 370, 2},  {7, 370, 2},  {8, 375, 1},  {9, 371, 2}, {12, 375, 1}, {14, 376, 1},
        {15, 372, 2}, {19, 372, 2}, {20, 377, 1}, {27, 373, 2}, {28, 30, 3}, {29, 28, 4},  {51, 28, 4},
    };
    for (const Briefing &b : briefings) {
        // The briefing is entered by call, without the menus or the act intro before it, and the
        // single tick that follows draws the picture and sets its palette.
        fe_campaign_enter_briefing(b.position);
        fe.tick();
        EXPECT_EQ(pc_frame[0], uint8_t(b.image & 255)) << "position " << b.position;
        // The fixture palette has 6-bit channels and pc_palette is compared after widening, so the
        // tag goes through expand6 before it can match.
        EXPECT_EQ(pc_palette[0].r, fx::expand6(uint8_t(b.palette_tag))) << "position " << b.position;
    }
    struct Act {
        int32_t position;
        int image;
    };
    // The pictures come in pairs, first race then second, two entries further for each act. In the
    // base game they start at 19: position 15 is the second race in the third act, 19 + 2 * 2 + 1
    // = 24. In the expansion they start at 96: position 47 is the second race in the fourth act,
    // 96 + 2 * 3 + 1 = 103.
    const Act acts[] = {
        {0, 19}, {1, 20}, {8, 21}, {15, 24}, {22, 25}, {28, 96}, {29, 97}, {35, 99}, {40, 100}, {47, 103},
    };
    for (const Act &a : acts) {
        fe_campaign_enter_act(a.position);
        ASSERT_EQ(fe_state, FES_ACT_INTRO) << a.position;
        while (act_intro_ticks < 120) fe.tick();
        // At 120 ticks the intro is past its opening titles on black, which last until tick 59, so
        // pixel 0 belongs to the picture.
        EXPECT_EQ(pc_frame[0], uint8_t(a.image)) << "position " << a.position;
        EXPECT_EQ(pc_palette[0].r, fx::expand6(5)) << "position " << a.position;
    }
}

TEST(PcScreens, TheActIntroShowsItsTitlesOnBlackThenThePictureThenBoth) {
    fx::CampaignData data;
    data.positions = {};
    std::vector<std::string> titles;
    for (int i = 0; i < 32; ++i) titles.push_back("ACT TITLE " + std::to_string(i));
    const auto extra = [&](fx::PcHome &home) {
        // with_strings returns a function, which is called here at once on the same home. That
        // writes the fonts and the titles, and this lambda then adds the pictures.
        with_strings({{62, titles}})(home);
        std::vector<fx::Rgb6> pal(256, {40, 40, 40});
        // Entry 200 is the one black in a palette that is otherwise grey, so the black ground must
        // come out as index 200. A screen filled with a fixed index 0 would differ from the
        // reference.
        pal[200] = {0, 0, 0};
        std::map<int, Bytes> rez = {{17, fx::palette6(pal)}};
        for (int e = 19; e <= 26; ++e) rez[e] = flat_image(uint8_t(e), 480);
        for (int e = 96; e <= 103; ++e) rez[e] = flat_image(uint8_t(e), 480);
        home.write_dos(ARC_REZDAT, rez);
    };
    FrontEnd fe(data, extra);
    open_main_menu(fe);
    struct Case {
        int32_t position;
        int image, title; // the title item; the subtitle is the next
    };
    // Titles go in pairs of title and subtitle, four acts to a side. The sides start at item 0
    // (base, first race), 8 (base, second), 16 (expansion, second) and 24 (expansion, first); note
    // that the expansion has its second race earlier. Position 35 is the second act of the
    // expansion's second race: 16 + 2 = 18.
    const Case cases[] = {
        {0, 19, 0},   {1, 20, 8},   {8, 21, 2},   {23, 26, 14},
        {28, 96, 24}, {29, 97, 16}, {35, 99, 18}, {46, 102, 30},
    };
    for (const Case &c : cases) {
        fe_campaign_enter_act(c.position);
        ASSERT_EQ(fe_state, FES_ACT_INTRO) << c.position;
        // Text colours follow the palette in use: references are drawn after the ticks.
        const auto titled = [&](uint8_t ground, int style) {
            gfx_fill_rect(0, 0, GFX_W, GFX_H, ground);
            centred_text(1, 320, 173, titles[size_t(c.title)].c_str(), style);
            centred_text(0, 320, 215, titles[size_t(c.title + 1)].c_str(), style);
        };
        struct Moment {
            int32_t ticks;
            std::function<void()> draw;
        };
        const uint8_t image = uint8_t(c.image);
        // Both ends of each phase are sampled: titles on black from tick 1 to 59, the picture
        // alone from 60 to 179, titles over the picture from 180 to 399. The moments must stay in
        // rising order, because the loop below can only tick forwards.
        const Moment moments[] = {
            {1, [&] { titled(200, 3); }},
            {59, [&] { titled(200, 3); }},
            {60, [&] { gfx_fill_rect(0, 0, GFX_W, GFX_H, image); }},
            {179, [&] { gfx_fill_rect(0, 0, GFX_W, GFX_H, image); }},
            {180, [&] { titled(image, 0); }},
            {399, [&] { titled(image, 0); }},
        };
        for (const Moment &m : moments) {
            while (act_intro_ticks < m.ticks) fe.tick();
            // The Continue button's corner is left out.
            EXPECT_TRUE(same_rect(reference(m.draw), 0, 0, GFX_W, 430)) << c.position << " at " << m.ticks;
        }
        fe.tick();
        EXPECT_EQ(fe_state, FES_BRIEFING) << c.position << ": after 400 ticks by itself";
        EXPECT_EQ(campaign_position, c.position);
    }
    // Continue clicked, Enter and Esc leave at once.
    for (const PcInputFrame &in : {click_button(455, 440, 2), key(KEY_ENTER), key(KEY_ESC)}) {
        fe_campaign_enter_act(0);
        give(fe, in);
        EXPECT_EQ(fe_state, FES_BRIEFING);
        // The idle tick and the input are about two ticks, far below the 400 of the timed exit, so
        // the screen was left because of the input.
        EXPECT_LT(act_intro_ticks, 5);
    }
}

TEST(PcScreens, TheBriefingShowsItsTextsAndStartsTheMission) {
    // For position 0, item 0 of string entry 54 holds the objectives and item 59 the title. The
    // items between stay empty.
    std::vector<std::string> mission(60);
    mission[0] = "Hold the ford.\nBuild a farm.";
    mission[59] = "THE FORD";
    fx::CampaignData data;
    FrontEnd fe(data, with_strings({{54, mission}}));
    open_main_menu(fe);
    fe_campaign_enter_briefing(0);
    fe.tick();
    const std::string text = numbered("line", 3); // the fixture's briefing text
    // The briefing text may take 12 lines in font 2 and the objectives 6 in the smaller font 3.
    // The whole screen is compared, so anything else drawn on it would fail the test.
    const std::vector<uint8_t> ref = reference([&] {
        centred_text(1, 320, 14, "THE FORD", 1);
        lines_picture(2, 64, 70, text, 0, 12, 1);
        gfx_draw_text(2, 384, 308, "Objectives:", 0);
        lines_picture(3, 384, 330, mission[0], 0, 6, 1);
        button_picture(516, 446, 2, "Continue", true, false);
    });
    EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H));
    EXPECT_EQ(briefing_lines, 3);

    // Continue, its key, the hidden c and Esc all start the mission.
    struct Case {
        const char *what;
        PcInputFrame in;
        int32_t state;
    };
    const Case cases[] = {
        {"Continue clicked", click_button(516, 446, 2), FES_GAME},
        {"c", key('c'), FES_GAME},
        {"Esc starts the mission too", key(KEY_ESC), FES_GAME},
        {"Enter is no key of the briefing", key(KEY_ENTER), FES_BRIEFING},
    };
    for (const Case &c : cases) {
        // Position 1 is used here instead of 0, so the map id FE_BASE_MAPS + 1 shows that the
        // started map follows the position and is not just the first one.
        fe_campaign_enter_briefing(1);
        give(fe, c.in);
        EXPECT_EQ(fe_state, c.state) << c.what;
        if (c.state == FES_GAME) {
            EXPECT_EQ(eng_map_id(), FE_BASE_MAPS + 1) << c.what;
        }
    }
}

TEST(PcScreens, TheCampaignEndShowsTheTextOfItsSide) {
    const std::vector<std::string> ends = {"FIRST BASE", "SECOND BASE", "FIRST EXPANSION",
                                           "SECOND EXPANSION"};
    FrontEnd fe({}, with_strings({{93, ends}}));
    open_main_menu(fe);
    struct Case {
        int32_t position;
        int item;
        PcInputFrame leave;
    };
    // These are the last positions of the four campaigns, in pairs by side: 26 and 27 for the base
    // game, 50 and 51 for the expansion. The item is the side's bit plus 2 for the expansion, so
    // 51 gives 1 + 2 = 3.
    const Case cases[] = {
        {26, 0, key(KEY_ENTER)},
        {27, 1, key(KEY_ESC)},
        {50, 2, click_button(516, 446, 2)},
        {51, 3, key(KEY_ENTER)},
    };
    for (const Case &c : cases) {
        campaign_mode = 1;
        campaign_position = c.position;
        // With outcome 1 at a last position, fe_campaign_continue has no further mission to go to
        // and opens the end screen. All three globals must be set before the call.
        mission_outcome = 1;
        fe_campaign_continue();
        ASSERT_EQ(fe_state, FES_CAMPAIGN_END) << c.position;
        fe.tick();
        const std::vector<uint8_t> ref = reference([&] {
            gfx_draw_text(2, 60, 40, ends[size_t(c.item)].c_str(), 1);
            button_picture(516, 446, 2, "Continue", true, false);
        });
        EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H)) << c.position;
        // A key without a button must leave the screen as it is; it comes first so that the next
        // input is what closes it.
        give(fe, key('x'));
        EXPECT_EQ(fe_state, FES_CAMPAIGN_END) << c.position;
        give(fe, c.leave);
        EXPECT_EQ(fe_state, FES_MAIN_MENU) << c.position;
    }
}

TEST(PcScreens, TheCreditsMoveALineEveryHalfSecondAndStartOver) {
    struct Case {
        const char *what;
        int lines; // 0: no credits text
        int ticks;
        int32_t line;  // briefing_line after them
        int32_t first; // first line shown
    };
    const Case cases[] = {
        {"at once", 40, 0, 0, 0},
        {"a line after 30 ticks", 40, 29, 29, 0},
        {"one line up", 40, 30, 30, 1},
        {"the last line at the top", 40, 40 * 30 - 1, 40 * 30 - 1, 39},
        {"then from the top again", 40, 40 * 30, 0, 0},
        {"and on", 40, 40 * 30 + 30, 30, 1},
        {"a short text starts over as well", 3, 90, 0, 0},
        {"no text: nothing to start over", 0, 200, 200, 0},
    };
    for (const Case &c : cases) {
        const std::string text = numbered("credit", c.lines);
        std::map<int, std::vector<std::string>> lists;
        if (c.lines) lists[58] = {text};
        FrontEnd fe({}, with_strings(lists));
        open_main_menu(fe);
        // The key arrives on the second tick of give(), which opens the credits with the count
        // still at 0. The loop below therefore makes exactly c.ticks steps.
        give(fe, key('c'));
        ASSERT_EQ(fe_state, FES_CREDITS);
        ASSERT_EQ(briefing_line, 0);
        for (int t = 0; t < c.ticks; ++t) fe.tick();
        EXPECT_EQ(briefing_line, c.line) << c.what;
        // Up to 26 lines are on screen. Near the end the space below the last line stays empty:
        // the text does not follow itself until the count starts over.
        const std::vector<uint8_t> ref = reference([&] {
            if (c.lines) lines_picture(3, 120, 40, text, c.first, 26, 1);
            button_picture(516, 446, 2, "Continue", true, false);
        });
        EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H)) << c.what;
    }
}

TEST(PcScreens, MenuPictures) {
    // The empty list leaves string archive entries out, so the labels compared here are the
    // built-in ones.
    FrontEnd fe({}, with_strings({}));
    open_main_menu(fe);
    const std::vector<uint8_t> main_menu = reference([] {
        button_picture(208, 240, 4, "Single Player Game");
        button_picture(208, 276, 4, "Multi Player Game", false);
        button_picture(208, 312, 4, "Replay Introduction", false);
        button_picture(208, 348, 4, "Show Credits");
        button_picture(208, 384, 4, "Exit Program");
    });
    EXPECT_TRUE(same_rect(main_menu, 0, 0, GFX_W, GFX_H));

    give(fe, key('s'));
    give(fe, key('n'));
    const std::vector<uint8_t> choice = reference([] {
        centred_text(2, 320, 160, "Selvane", 1);
        centred_text(2, 320, 270, "Quorith", 1);
        button_picture(208, 184, 4, "Grohk Campaign");
        button_picture(208, 220, 4, "Valdane Campaign");
        button_picture(208, 294, 4, "Grohk Campaign");
        button_picture(208, 330, 4, "Valdane Campaign");
        button_picture(208, 390, 4, "Previous Menu");
    });
    EXPECT_TRUE(same_rect(choice, 0, 0, GFX_W, GFX_H));

    // The custom setup: a label right-aligned before each selector, the
    // value centred between its arrows.
    give(fe, key(KEY_ESC));
    give(fe, key('c'));
    ASSERT_EQ(fe_state, FES_CUSTOM_SETUP);
    custom_opponents = 3;
    custom_tileset = 4;
    // The values were changed behind the screen's back, so a tick is needed to draw them before
    // the picture is compared.
    fe.tick();
    struct Row {
        int y;
        const char *label, *value;
    };
    // A value of 0 reads "Map Default" except for the scenario, which shows the name of map 0.
    // Opponents show their number, and tileset 4 is "Swamp".
    const Row rows[] = {{100, "Scenario:", "Crossing"},     {140, "Your Race:", "Map Default"},
                        {180, "Resources:", "Map Default"}, {220, "Opponents:", "3"},
                        {260, "Map Tileset:", "Swamp"},     {300, "Units:", "Map Default"}};
    const std::vector<uint8_t> setup = reference([&] {
        centred_text(1, 320, 30, "Custom Game Setup", 1);
        for (const Row &r : rows) {
            // Labels end at x 142, 8 pixels before the left arrow at 150. The arrows span 150 to
            // 490, as the right one starts at 470 and is 20 wide, so the value is centred at 150 +
            // 170 = 320.
            gfx_draw_text(3, 142 - gfx_text_width(3, r.label), r.y + 4, r.label, 1);
            art_frame_at(34, 150, r.y);
            art_frame_at(38, 150 + 320, r.y);
            centred_text(3, 150 + 170, r.y + 3, r.value, 0);
        }
        button_picture(140, 400, 3, "Start Game");
        button_picture(336, 400, 3, "Cancel Game");
    });
    EXPECT_TRUE(same_rect(setup, 0, 0, GFX_W, GFX_H));

    // The load list: named slots enabled, the others "-" and disabled, the
    // selected slot marked.
    save_custom_game(1, "Second");
    save_slot_selected = 1;
    give(fe, key('s'));
    give(fe, key('l'));
    ASSERT_EQ(fe_state, FES_LOAD_LIST);
    fe.tick();
    const std::vector<uint8_t> list = reference([] {
        centred_text(1, 320, 40, "Load Game", 1);
        for (int n = 0; n < FE_SAVE_SLOTS; ++n) {
            // Slots are counted from 0 but shown from 1, so slot 1 reads " 2. Second".
            const std::string text = " " + std::to_string(n + 1) + ". " + (n == 1 ? "Second" : "-");
            button_picture(238, 100 + 30 * n, 3, text.c_str(), n == 1);
        }
        // The marker stands to the left of slot 1, whose button starts at x 238 and y 100 + 30 =
        // 130, and 7 pixels below the button's top.
        gfx_draw_text(3, 224, 137, ">", 0);
        button_picture(268, 420, 2, "Cancel");
    });
    EXPECT_TRUE(same_rect(list, 0, 0, GFX_W, GFX_H));
}
