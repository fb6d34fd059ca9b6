// The console menu screens on small menus of the menu-art fixture and on the
// built-in menus: entering and leaving, the input rules (focus moves,
// activation, back, sliders and toggles, lists with scrolling, letter grids,
// the message box, help), each action's effect and the results the flow
// receives, the scenario descriptors and filter, the memory-card actions,
// the title idle test, menu 27's list and its row hit test, the mission
// passwords, the fog option's copy in game, and pictures of the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/card.h"
#include "console/menudefs.h"
#include "console/program.h"
#include "engine/regions.h"
#include "tests/fixtures/tempdir.h"
#include "tests/menu_env.h"

using fx::menu_boxed;
using fx::menu_end;
using fx::menu_literal;
using fx::menu_text;
using menu_test::install;
using menu_test::MenuEnv;
using menu_test::SoundLog;

namespace {

// Game-mode sounds of the menu sound numbers 0-4.
constexpr int32_t CHOICE = 56, REFUSAL = 1, OPENING = 76, MOVE = 34;

fx::MenuArtSpec spec() {
    fx::MenuArtSpec s = menu_test::default_spec();
    s.ui[516] = "FOES";
    s.ui[651] = "REALLY?";
    for (int i = 0; i < 14; ++i) s.ui[678 + i] = "HELP " + std::to_string(i);
    s.ui[707] = "BAD SAVE";
    s.ui[708] = "TRY ANOTHER";
    s.ui[709] = "NOT DELETED";
    s.ui[716] = "OVERWRITE?";
    s.ui[760] = "HELD";
    s.ui[762] = "MAP";
    s.ui[763] = "SIZE";
    s.scenarios = {
        {"ALPHA", "first map", 32, 32, {0, 1, 5, 4, 2, 6}},
        {"BETA", "second", 64, 64, {0, 0}},
        {"GAMMA", "third", 32, 48, {1}},
        {"DELTA", "fourth", 128, 128, {0, 0, 0}},
    };
    return s;
}

InputFrame frame() {
    return InputFrame{}; // the pointer rests at (0, 0), over no item
}
int32_t key(int k) {
    InputFrame f = frame();
    f.key = k;
    return menu_input_tick(&f);
}
int32_t arrow(int dx, int dy) {
    InputFrame f = frame();
    f.arrow_x = dx;
    f.arrow_y = dy;
    return menu_input_tick(&f);
}
int32_t click(int x, int y) {
    InputFrame f = frame();
    f.x = x;
    f.y = y;
    f.left_pressed = 1;
    return menu_input_tick(&f);
}
int32_t right_click() {
    InputFrame f = frame();
    f.right_pressed = 1;
    return menu_input_tick(&f);
}

MenuItem &item(int32_t menu, int i) {
    return menu_list(menu)[i];
}
// A pixel inside an item's box (one cell in from its corner).
int box_x(const MenuItem &it) {
    return it.box_x0 * 8 + 9;
}
int box_y(const MenuItem &it) {
    return it.box_y0 * 8 + 9;
}

MenuItem with(MenuItem it, uint8_t action, uint32_t more_flags = 0) {
    it.action = action;
    it.flags |= more_flags;
    return it;
}

constexpr uint32_t BB = MIF_BOX | MIF_BUTTON;
constexpr int32_t NAV = 16;

// Four buttons in two rows (the lower right one wider), a toggle without
// anything beside it and a slider; the top element is already on row 4.
std::vector<MenuItem> nav_menu() {
    return {
        menu_text(1, 4, 100),                                                         // 0 title
        menu_boxed(BB, 1, 6, 11, 8, 2, 7, 100),                                       // 1
        menu_boxed(BB, 13, 6, 23, 8, 14, 7, 101),                                     // 2
        menu_boxed(BB, 1, 10, 11, 12, 2, 11, 100),                                    // 3
        menu_boxed(BB, 13, 10, 29, 12, 14, 11, 101),                                  // 4
        menu_boxed(MIF_TOGGLE, 0, 0, 0, 0, 1, 14, 103, 0, OPT_VOICES),                // 5
        menu_text(1, 14, 104),                                                        // 6 its "on" text
        menu_boxed(MIF_BOX | MIF_SLIDER, 1, 17, 19, 19, 0, 0, -1, 0, OPT_SFX_VOLUME), // 7
        menu_end(),
    };
}

TEST(MenuScreens, FocusMovesSlidersAndTogglesTableOfCases) {
    MenuEnv env(spec());
    SoundLog sounds;
    install({{NAV, nav_menu()}});
    struct Case {
        const char *what;
        int from, dx, dy;
        int want_focus;
        int32_t want_sound; // 0: none
    };
    const Case cases[] = {
        {"right to the button beside", 1, 1, 0, 2, MOVE},
        {"left back", 2, -1, 0, 1, MOVE},
        {"down to the button below", 1, 0, 1, 3, MOVE},
        {"down picks the nearer centre", 2, 0, 1, 4, MOVE},
        {"up picks the nearer centre", 3, 0, -1, 1, MOVE},
        {"up from the wide button", 4, 0, -1, 2, MOVE},
        {"nothing above the top row", 1, 0, -1, 1, 0},
        {"nothing right of the right column", 4, 1, 0, 4, 0},
        {"down to the toggle's text row", 3, 0, 1, 5, MOVE},
        {"down from the toggle to the slider", 5, 0, 1, 7, MOVE},
        {"nothing below the slider", 7, 0, 1, 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        menu_open_ingame(NAV);
        menu_focus = c.from;
        SoundLog::played.clear();
        EXPECT_EQ(arrow(c.dx, c.dy), MRES_STAY);
        EXPECT_EQ(menu_focus, c.want_focus);
        EXPECT_EQ(SoundLog::played,
                  c.want_sound ? std::vector<int32_t>{c.want_sound} : std::vector<int32_t>{});
    }

    // A toggle with nothing beside it flips on a horizontal step and writes its option.
    menu_open_ingame(NAV);
    sound_enable_voices = 0;
    menu_open(NAV);
    menu_focus = 5;
    SoundLog::played.clear();
    arrow(1, 0);
    EXPECT_EQ(menu_focus, 5);
    EXPECT_EQ(item(NAV, 5).value, 1);
    EXPECT_EQ(sound_enable_voices, 1);
    EXPECT_EQ(SoundLog::played, std::vector<int32_t>{CHOICE});
    arrow(-1, 0);
    EXPECT_EQ(sound_enable_voices, 0);
    key(KEY_RETURN);
    EXPECT_EQ(sound_enable_voices, 1) << "Enter flips it too";

    // The slider: arrows step by 8 within 0-256; a click sets it where it lands.
    sfx_volume = 0;
    menu_open(NAV);
    menu_focus = 7;
    arrow(-1, 0);
    EXPECT_EQ(item(NAV, 7).value, 0);
    arrow(1, 0);
    arrow(1, 0);
    EXPECT_EQ(item(NAV, 7).value, 16);
    EXPECT_EQ(sfx_volume, 16 * 16383 / 256);
    const MenuItem &s = item(NAV, 7);
    const int x0 = 8 * s.box_x0 + 8, span = 8 * s.box_x1 - x0 - 8;
    struct Click {
        int x, want;
    };
    for (const Click k : {Click{x0 + span / 2, 128}, {x0 - 5, 0}, {8 * s.box_x1, 256}, {x0 + span / 4, 64}}) {
        click(k.x, box_y(s));
        EXPECT_EQ(item(NAV, 7).value, k.want) << k.x;
        EXPECT_EQ(sfx_volume, k.want * 16383 / 256);
        EXPECT_EQ(menu_focus, 7);
    }
    // Pointing at a button moves the focus without a press.
    InputFrame f = frame();
    f.x = box_x(item(NAV, 4));
    f.y = box_y(item(NAV, 4));
    menu_input_tick(&f);
    EXPECT_EQ(menu_focus, 4);
    // With no focus, a step focuses the first focusable item.
    menu_focus = -1;
    arrow(0, 1);
    EXPECT_EQ(menu_focus, 1);
}

// Menu 6 as a list of the scenarios with its scroll bar and the size filter.
std::vector<MenuItem> scenario_menu() {
    return {
        menu_text(1, 4, 100),                                                        // 0
        menu_boxed(MIF_BUTTON | MIF_BOX, 1, 6, 9, 8, 2, 7, 101),                     // 1
        menu_boxed(MIF_BOX | MIF_LIST, 1, 10, 19, 14, 0, 0, -1, MACT_PICK_SCENARIO), // 2: 3 rows
        menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 20, 10, 21, 14, 0, 0, -1),              // 3
        menu_boxed(MIF_RADIO | MIF_RADIO_HEAD | MIF_FLOW, 0, 0, 0, 0, 1, 16, 104, MACT_SET_SIZE_FILTER), // 4
        with(menu_literal(4, 16, "32", MIF_RADIO), 0, MIF_FLOW),                                         // 5
        with(menu_literal(8, 16, "64", MIF_RADIO), 0, MIF_FLOW),                                         // 6
        with(menu_literal(12, 16, "96", MIF_RADIO), 0, MIF_FLOW),                                        // 7
        with(menu_literal(16, 16, "128", MIF_RADIO), 0, MIF_FLOW),                                       // 8
        menu_boxed(BB, 1, 20, 9, 22, 2, 21, 100, MACT_CUSTOM_START),                                     // 9
        menu_end(),
    };
}

TEST(MenuScreens, TheScenarioDescriptorsLoadOnceFromTheirEntry) {
    fx::MenuArtSpec s = spec();
    s.scenario_cut = 10; // the fourth record is short
    MenuEnv env(s);
    install({});
    menu_open_title();
    EXPECT_EQ(menu_title_mode, 1);
    EXPECT_EQ(menu_current, MENU_TITLE);
    struct Want {
        const char *name, *description;
        int32_t width, height, players;
    };
    const Want want[] = {
        {"ALPHA", "first map", 32, 32, 4}, // kinds 0, 1, 5, 4 count; 2 and 6 do not
        {"BETA", "second", 64, 64, 2},
        {"GAMMA", "third", 32, 48, 1},
        {"", "", 0, 0, 0}, // cut short: left empty, as every record after it
        {"", "", 0, 0, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(scenario_table[i].name, want[i].name);
        EXPECT_STREQ(scenario_table[i].description, want[i].description);
        EXPECT_EQ(scenario_table[i].width, want[i].width);
        EXPECT_EQ(scenario_table[i].height, want[i].height);
        EXPECT_EQ(scenario_table[i].player_count, want[i].players);
    }
    // A full 16-character name stays terminated; later openings keep the table.
    scenario_table[0].width = 99;
    menu_open_title();
    EXPECT_EQ(scenario_table[0].width, 99);
}

TEST(MenuScreens, ScenarioListFilterScrollingAndChoice) {
    MenuEnv env(spec());
    SoundLog sounds;
    install({{MENU_TITLE, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_CUSTOM_MENU), menu_end()}},
             {4, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_SCENARIO_MENU), menu_end()}},
             {6, scenario_menu()}});
    menu_open_title();
    key(KEY_RETURN); // the custom game menu resets the choices
    EXPECT_EQ(menu_current, 4);
    EXPECT_EQ(custom_scenario_choice, -1);
    EXPECT_EQ(scenario_filter_count, 96);
    EXPECT_STREQ(scenario_info_text, "  ");
    key(KEY_RETURN);
    ASSERT_EQ(menu_current, 6);
    ASSERT_EQ(menu_focus, 1);

    // Lists: Down moves the marked row within the visible three, then the
    // focus goes on to the nearest item below.
    arrow(0, 1);
    EXPECT_EQ(menu_focus, 2);
    arrow(0, 1);
    arrow(0, 1);
    EXPECT_EQ(item(6, 2).value, 2);
    EXPECT_EQ(menu_focus, 2);
    arrow(0, 1);
    EXPECT_EQ(item(6, 2).value, 2);
    EXPECT_EQ(menu_focus, 6) << "the size choice nearest below";
    menu_focus = 2;
    arrow(0, -1);
    arrow(0, -1);
    EXPECT_EQ(item(6, 2).value, 0);
    arrow(0, -1);
    EXPECT_EQ(menu_focus, 1) << "above the first row the focus moves on";

    // The scroll bar steps by 256 / (rows - visible) and stays within 0-256.
    menu_focus = 3;
    arrow(0, -1);
    EXPECT_EQ(item(6, 3).value, 0);
    arrow(0, 1);
    EXPECT_EQ(item(6, 3).value, 256 / (96 - 3));
    item(6, 3).value = 255;
    arrow(0, 1);
    EXPECT_EQ(item(6, 3).value, 256);

    // A click on a row picks the scenario at the scrolled position.
    item(6, 3).value = 128;
    const MenuItem &list = item(6, 2);
    click(box_x(list), 8 * (list.box_y0 + 2) + 3); // the second visible row
    EXPECT_EQ(item(6, 2).value, 1);
    EXPECT_EQ(custom_scenario_choice, (96 - 3) * 128 / 256 + 1);
    item(6, 3).value = 0;
    menu_focus = 2;
    item(6, 2).value = 0;
    key(KEY_RETURN);
    EXPECT_EQ(custom_scenario_choice, 0);
    EXPECT_STREQ(scenario_info_text, "MAP: ALPHA  SIZE: 32x32\nFOES: 3\nfirst map");

    // The size filter: a radio choice; the flow of choices moves left and right.
    struct Filter {
        int choice;
        std::vector<int32_t> want;
    };
    const Filter filters[] = {{1, {0, 2}}, {2, {1}}, {3, {}}, {4, {3}}, {0, {}}};
    for (const Filter &f : filters) {
        SCOPED_TRACE(f.choice);
        item(6, 3).value = 200;
        const MenuItem &choice = item(6, 4 + f.choice);
        click(choice.text_col * 8 + 2, choice.text_row * 8 + 2);
        EXPECT_EQ(scenario_size_filter, f.choice);
        EXPECT_EQ(item(6, 4).value, f.choice);
        EXPECT_EQ(item(6, 3).value, 0) << "the filter scrolls the list back";
        if (f.choice == 0) {
            EXPECT_EQ(scenario_filter_count, 96);
            continue;
        }
        ASSERT_EQ(scenario_filter_count, int32_t(f.want.size()));
        for (size_t i = 0; i < f.want.size(); ++i) EXPECT_EQ(scenario_filter_list[i], f.want[i]);
    }
    menu_focus = 5;
    arrow(1, 0);
    EXPECT_EQ(menu_focus, 6);
    arrow(0, -1);
    EXPECT_EQ(menu_focus, 5) << "up goes to the choice before";
    arrow(-1, 0);
    EXPECT_EQ(menu_focus, 4);

    // No 96-wide map: the list is empty and a click on it selects nothing.
    click(item(6, 7).text_col * 8 + 2, item(6, 7).text_row * 8 + 2);
    ASSERT_EQ(scenario_filter_count, 0);
    custom_scenario_choice = 5;
    item(6, 2).value = 0;
    menu_focus = 9;
    click(box_x(list), 8 * (list.box_y0 + 1) + 3);
    EXPECT_EQ(menu_focus, 9);
    EXPECT_EQ(custom_scenario_choice, 5);
    menu_focus = 2;
    key(KEY_RETURN);
    EXPECT_EQ(custom_scenario_choice, 5);
}

// Each opening action pushes the menu it leaves and opens its target.
TEST(MenuScreens, MenuOpeningActionsTableOfCases) {
    MenuEnv env(spec());
    struct Case {
        uint8_t action;
        int32_t custom_game;
        int32_t want_menu;
    };
    const Case cases[] = {
        {MACT_SAVE_MENU, 0, MENU_SAVE},
        {MACT_LOAD_MENU, 0, MENU_LOAD},
        {MACT_TITLE_LOAD_MENU, 0, MENU_LOAD},
        {MACT_OPTIONS_MENU, 0, 16},
        {MACT_END_MENU, 0, 20},
        {MACT_END_MENU, 1, 21},
        {MACT_SETTINGS_MENU, 0, 17},
        {MACT_OBJECTIVES_MENU, 0, MENU_OBJECTIVES},
        {MACT_SPEED_MENU, 0, 18},
        {MACT_SOUND_MENU, 0, 19},
        {MACT_NEW_GAME_MENU, 0, 1},
        {MACT_TITLE_OPTIONS_MENU, 0, 15},
        {MACT_CAMPAIGN_MENU, 0, 2},
        {MACT_CUSTOM_MENU, 0, 4},
        {MACT_CUSTOM_OPTIONS_MENU, 0, 5},
        {MACT_SCENARIO_MENU, 0, 6},
        {MACT_HINTS_MENU, 0, MENU_HINTS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.action));
        install({{MENU_PAUSE,
                  {menu_text(1, 4, 100), menu_boxed(BB, 1, 6, 9, 8, 2, 7, 101),
                   menu_boxed(BB, 1, 10, 9, 12, 2, 11, 100, c.action), menu_end()}}});
        menu_custom_game = c.custom_game;
        card_slot_choice = 3;
        info_page_line_count = 0;
        menu_open_ingame(MENU_PAUSE);
        menu_focus = 2;
        EXPECT_EQ(key(KEY_RETURN), MRES_STAY);
        EXPECT_EQ(menu_current, c.want_menu);
        ASSERT_EQ(menu_stack_depth, 1);
        EXPECT_EQ(menu_stack[0].id, MENU_PAUSE);
        EXPECT_EQ(menu_stack[0].focus, 2);
        if (c.want_menu == MENU_SAVE || c.want_menu == MENU_LOAD) {
            EXPECT_EQ(card_slot_choice, -1) << "the card is rescanned";
        }
        if (c.want_menu == MENU_HINTS || c.want_menu == MENU_OBJECTIVES) {
            EXPECT_GT(info_page_line_count, 0) << "the page is prepared";
        }
        // Back returns to the pause menu with its focus.
        key(KEY_ESCAPE);
        EXPECT_EQ(menu_current, MENU_PAUSE);
        EXPECT_EQ(menu_focus, 2);
        EXPECT_EQ(menu_stack_depth, 0);
    }
}

// The ninth nested menu is not pushed: Back from it returns to the eighth.
TEST(MenuScreens, BackAndTheStackLimit) {
    MenuEnv env(spec());
    install({{MENU_TITLE, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_NEW_GAME_MENU), menu_end()}},
             {1, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_TITLE_OPTIONS_MENU), menu_end()}},
             {15, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_NEW_GAME_MENU), menu_end()}}});
    menu_open_title();
    for (int i = 0; i < 9; ++i) key(KEY_RETURN);
    EXPECT_EQ(menu_stack_depth, MENU_STACK_MAX);
    EXPECT_EQ(menu_current, 1);
    key(KEY_ESCAPE);
    EXPECT_EQ(menu_current, 1) << "the eighth pushed pair, not menu 15 the ninth push left";
    EXPECT_EQ(menu_stack_depth, 7);
    for (int i = 0; i < 7; ++i) right_click();
    EXPECT_EQ(menu_current, MENU_TITLE);
    EXPECT_EQ(menu_stack_depth, 0);
    EXPECT_EQ(right_click(), MRES_STAY) << "Back at the title menu's root does nothing";
    EXPECT_EQ(menu_current, MENU_TITLE);
}

// What reaches the flow: results close the menus before they are returned.
TEST(MenuScreens, ResultsTheFlowReceivesTableOfCases) {
    MenuEnv env(spec());
    SoundLog sounds;
    struct Case {
        const char *what;
        bool title;
        int32_t menu;
        uint8_t action;
        std::vector<int> keys; // after Enter on the button
        int32_t want;
        int32_t want_side = -1, want_map = -1;
        int32_t want_box = 0;
    };
    const Case cases[] = {
        {"custom start", true, 4, MACT_CUSTOM_START, {}, MRES_CUSTOM},
        {"credits", true, 15, MACT_CREDITS, {}, MRES_CREDITS},
        {"base campaign, button 22", true, 2, 22, {}, MRES_CAMPAIGN, 1, 1047},
        {"base campaign, button 23", true, 2, 23, {}, MRES_CAMPAIGN, 0, 1046},
        {"expansion, button 24", true, 2, 24, {}, MRES_CAMPAIGN, 1, 1256},
        {"expansion, button 25", true, 2, 25, {}, MRES_CAMPAIGN, 0, 1255},
        {"restart once confirmed", false, 20, MACT_ASK_RESTART, {KEY_RETURN}, MRES_RESTART},
        {"surrender once confirmed", false, 20, MACT_ASK_SURRENDER, {KEY_RETURN}, MRES_SURRENDER},
        {"quit once confirmed", false, 21, MACT_ASK_QUIT, {KEY_RETURN}, MRES_QUIT},
        {"a question waits", false, 20, MACT_ASK_QUIT, {}, MRES_STAY, -1, -1, 1},
        {"Escape closes the question", false, 20, MACT_ASK_QUIT, {KEY_ESCAPE}, MRES_STAY},
        {"F10 closes at once", false, 20, MACT_ASK_QUIT, {KEY_F10}, MRES_CLOSE},
        {"F10 on the title menus too", true, 4, 0, {KEY_F10}, MRES_CLOSE},
        {"Back from a game menu's root resumes", false, 20, 0, {KEY_ESCAPE}, MRES_CLOSE},
        {"Back from the title menu's root stays", true, MENU_TITLE, 0, {KEY_ESCAPE}, MRES_STAY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        install({{c.menu, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, c.action), menu_end()}}});
        if (c.title) {
            menu_open_title();
            menu_open(c.menu);
        } else {
            menu_open_ingame(c.menu);
        }
        int32_t r = key(KEY_RETURN);
        for (int k : c.keys) {
            if (r != MRES_STAY) break;
            r = key(k);
        }
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(menu_current, c.want == MRES_STAY ? c.menu : -1);
        EXPECT_EQ(msgbox_open, c.want_box);
        EXPECT_EQ(menu_result, MRES_STAY) << "the result is read once";
        if (c.want_side >= 0) {
            EXPECT_EQ(campaign_side_choice, c.want_side);
            EXPECT_EQ(campaign_first_map, c.want_map);
        }
    }
    // The question's confirm button has the focus; cancel is right of it.
    install({{20, {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_ASK_RESTART), menu_end()}}});
    menu_open_ingame(20);
    key(KEY_RETURN);
    ASSERT_EQ(msgbox_open, 1);
    EXPECT_EQ(msgbox_items[menu_focus].action, MACT_CONFIRM);
    EXPECT_STREQ(msgbox_lines[0], "REALLY?");
    arrow(1, 0);
    EXPECT_EQ(msgbox_items[menu_focus].action, MACT_CANCEL);
    EXPECT_EQ(key(KEY_RETURN), MRES_STAY);
    EXPECT_EQ(msgbox_open, 0);
    EXPECT_EQ(menu_focus, 0) << "the menu's first item";
    EXPECT_EQ(menu_input_tick(nullptr), MRES_NONE);
    menu_close();
    EXPECT_EQ(key(KEY_RETURN), MRES_NONE) << "no menu open";
}

TEST(MenuScreens, HelpAndPassiveBoxesTableOfCases) {
    MenuEnv env(spec());
    SoundLog sounds;
    struct Case {
        bool title;
        int32_t menu;
        bool open_item;
        int want_help; // -1: none
    };
    const Case cases[] = {
        {true, MENU_TITLE, false, 0}, {true, 17, false, 4},          {true, 18, false, 5},
        {true, 22, false, 2},         {false, MENU_PAUSE, false, 6}, {false, MENU_PAUSE, true, 11},
        {false, 17, false, 12},       {false, 19, false, 12},        {false, 0, false, 6},
        {false, 27, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.menu) + (c.title ? " title" : " game") + (c.open_item ? " open" : ""));
        install({{c.menu,
                  {menu_text(1, 4, 100, MIF_GROUP | MIF_POPUP | MIF_BUTTON),
                   menu_boxed(BB, 1, 6, 9, 8, 2, 7, 101), menu_end(),
                   menu_boxed(BB, 1, 10, 9, 12, 2, 11, 100), menu_end()}}});
        if (c.title) {
            menu_open_title();
            menu_open(c.menu);
        } else {
            menu_open_ingame(c.menu);
        }
        if (c.open_item) {
            key(KEY_RETURN);
            ASSERT_EQ(menu_open_item, 0);
        }
        EXPECT_EQ(key(KEY_F1), MRES_STAY);
        if (c.want_help < 0) {
            EXPECT_EQ(msgbox_open, 0);
            continue;
        }
        ASSERT_EQ(msgbox_open, 1);
        EXPECT_EQ(msgbox_passive, 1);
        EXPECT_STREQ(msgbox_lines[0], ("HELP " + std::to_string(c.want_help)).c_str());
        // Arrows and clicks do nothing but close it; then the menu's first item has the focus.
        EXPECT_EQ(arrow(0, 1), MRES_STAY);
        EXPECT_EQ(msgbox_open, 1);
        EXPECT_EQ(key(KEY_F10), MRES_STAY) << "any key only closes the box";
        EXPECT_EQ(msgbox_open, 0);
        EXPECT_EQ(menu_current, c.menu);
    }
}

// The pause menu's password group with its consonant grid (the built-in
// definitions).
TEST(MenuScreens, LetterGridKeysCursorAndClicks) {
    MenuEnv env(spec());
    SoundLog sounds;
    menu_open_ingame(MENU_PAUSE);
    SoundLog::played.clear();
    menu_focus = 3;
    key(KEY_RETURN);
    ASSERT_EQ(menu_open_item, 3);
    ASSERT_EQ(menu_focus, 4);
    EXPECT_EQ(SoundLog::played, std::vector<int32_t>{OPENING});
    EXPECT_EQ(item(MENU_PAUSE, 3).value, 1);
    const MenuItem &grid = item(MENU_PAUSE, 4);
    const int per_row = (grid.box_x1 - grid.box_x0 - 1) / 2;
    ASSERT_EQ(per_row, 13);

    // The cursor: steps of one and of a row, past the end to the last cell,
    // before the start it stays.
    struct Step {
        int dx, dy, want;
    };
    const Step steps[] = {{1, 0, 1},   {0, 1, 1 + per_row},   {0, 1, 22},
                          {-1, 0, 21}, {0, -1, 21 - per_row}, {0, -1, 21 - per_row},
                          {-1, 0, 7}};
    item(MENU_PAUSE, 4).value = 0;
    for (const Step &s : steps) {
        SoundLog::played.clear();
        arrow(s.dx, s.dy);
        EXPECT_EQ(grid.value, s.want) << s.dx << "," << s.dy;
        EXPECT_EQ(SoundLog::played, std::vector<int32_t>{MOVE});
        EXPECT_EQ(menu_focus, 4) << "the grid keeps the focus";
    }

    // Typed keys: capitals of lower-case letters, consonants only.
    struct Key {
        int key;
        const char *want;
        int32_t sound; // 0 none
    };
    const Key keys[] = {
        {'b', "B       ", CHOICE},
        {'X', "BX      ", CHOICE},
        {'a', "BX      ", 0},
        {'7', "BX      ", 0},
        {'_', "BX      ", 0},
        {KEY_BACKSPACE, "B       ", CHOICE},
        {KEY_BACKSPACE, "        ", CHOICE},
        {KEY_BACKSPACE, "        ", REFUSAL},
    };
    for (const Key &k : keys) {
        SoundLog::played.clear();
        EXPECT_EQ(key(k.key), MRES_STAY);
        EXPECT_STREQ(menu_game_password, k.want) << k.key;
        EXPECT_EQ(SoundLog::played, k.sound ? std::vector<int32_t>{k.sound} : std::vector<int32_t>{})
            << k.key;
    }
    // A click on a cell moves the cursor there and types its letter.
    const int ox = 8 * grid.box_x0 + 8, oy = 8 * grid.box_y0 + 8;
    click(ox + 16 * 2 + 5, oy + 16 + 5); // row 1, column 2
    EXPECT_EQ(grid.value, per_row + 2);
    EXPECT_EQ(menu_game_password[0], MENU_GRID_CONSONANTS[per_row + 2]);
    // Enter on the grid hands the word over: the field is cleared and the
    // group closes with the focus on it (an unknown word keeps the menu).
    key(KEY_RETURN);
    EXPECT_STREQ(menu_game_password, "        ");
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(menu_focus, 3);
    EXPECT_EQ(item(MENU_PAUSE, 3).value, 0);
    EXPECT_EQ(menu_current, MENU_PAUSE);
    // Back closes a group opened again and focuses it.
    key(KEY_RETURN);
    ASSERT_EQ(menu_open_item, 3);
    key(KEY_ESCAPE);
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(menu_focus, 3);
    EXPECT_EQ(item(MENU_PAUSE, 3).value, 0);
    EXPECT_EQ(menu_current, MENU_PAUSE);
}

TEST(MenuScreens, HintsAndTheObjectivesToggle) {
    MenuEnv env(spec());
    install({{MENU_HINTS,
              {menu_boxed(BB, 1, 4, 9, 6, 2, 5, 100, MACT_NEXT_HINT),
               menu_boxed(BB, 11, 4, 19, 6, 12, 5, 101, MACT_PREV_HINT),
               menu_boxed(MIF_TOGGLE, 0, 0, 0, 0, 1, 8, 103, 0, OPT_SHOW_OBJECTIVES), menu_text(1, 8, 104),
               menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 30, 4, 31, 20, 0, 0, -1), menu_end()}}});
    show_objectives_page = 0;
    objectives_mission = 3;
    menu_open_ingame(MENU_HINTS);
    struct Case {
        int32_t from;
        int focus;
        int32_t want;
    };
    const Case cases[] = {{1, 0, 2}, {36, 0, 1}, {1, 1, 36}, {20, 1, 19}};
    for (const Case &c : cases) {
        hint_number = c.from;
        item(MENU_HINTS, 4).value = 100;
        menu_focus = c.focus;
        key(KEY_RETURN);
        EXPECT_EQ(hint_number, c.want) << c.from;
        EXPECT_EQ(std::string(info_page_lines[0]).find("hint " + std::to_string(c.want - 1)) !=
                      std::string::npos,
                  true)
            << info_page_lines[0];
        EXPECT_EQ(item(MENU_HINTS, 4).value, 0) << "the page starts at its top";
    }
    // The toggle shows the objectives; the hint buttons then do nothing.
    menu_focus = 2;
    key(KEY_RETURN);
    EXPECT_EQ(show_objectives_page, 1);
    EXPECT_NE(std::string(info_page_lines[0]).find("goal 3"), std::string::npos) << info_page_lines[0];
    hint_number = 5;
    menu_focus = 0;
    key(KEY_RETURN);
    EXPECT_EQ(hint_number, 5);
    show_objectives_page = 0;
}

// The save and load menus' actions on the card state.
TEST(MenuScreens, CardActionsTableOfCases) {
    MenuEnv env(spec());
    SoundLog sounds;
    fx::TempDir dir;
    fx::ScopedEnv saves("ZV_SAVES", dir.path().string());
    const std::vector<MenuItem> slots_menu = {
        with(menu_text(1, 4, 100, MIF_GROUP | MIF_INERT), 0), // 0 the name entry
        with(menu_boxed(MIF_BOX | MIF_LETTER_GRID, 1, 5, 28, 12, 2, 6, -1), MACT_NAME_FIELD), // 1
        menu_end(),                                                                           // 2
        menu_boxed(MIF_BOX | MIF_LIST, 1, 14, 19, 19, 0, 0, -1, MACT_PICK_SLOT),              // 3: 4 rows
        menu_boxed(BB, 1, 21, 7, 23, 2, 22, 100, MACT_SAVE),                                  // 4
        menu_boxed(BB, 9, 21, 15, 23, 10, 22, 100, MACT_LOAD),                                // 5
        menu_boxed(BB, 17, 21, 23, 23, 18, 22, 100, MACT_DELETE),                             // 6
        menu_boxed(BB, 25, 21, 31, 23, 26, 22, 100, MACT_SWITCH_CARD),                        // 7
        menu_end(),
    };
    std::vector<MenuItem> menu = slots_menu;
    menu[1].text = menu_save_name;
    install({{MENU_SAVE, menu}});
    auto fill_card = [] {
        card_slot_count = 3;
        const char *titles[] = {"FIRST", "A VERY LONG TITLE OF A SAVE", "THIRD"};
        for (int i = 0; i < 3; ++i) {
            std::snprintf(card_slot_titles[i], sizeof card_slot_titles[i], "%s", titles[i]);
            card_slot_numbers[i] = i * 2 + 1;
        }
    };
    menu_open_ingame(MENU_SAVE);
    fill_card();
    const MenuItem &list = item(MENU_SAVE, 3);
    auto row_at = [&](int r) { return 8 * (list.box_y0 + 1 + r) + 3; };

    // Picking, and picking the chosen row again.
    click(box_x(list), row_at(1));
    EXPECT_EQ(card_slot_choice, 1);
    EXPECT_STREQ(card_choice_title, "A VERY LONG TITLE OF A ");
    click(box_x(list), row_at(1));
    EXPECT_EQ(card_slot_choice, -1);
    EXPECT_STREQ(card_choice_title, std::string(21, ' ').c_str());
    click(box_x(list), row_at(3)); // below the last slot: nothing
    EXPECT_EQ(card_slot_choice, -1);

    // Load and delete without a chosen slot are refused.
    for (int button : {5, 6}) {
        SoundLog::played.clear();
        menu_focus = button;
        key(KEY_RETURN);
        EXPECT_EQ(SoundLog::played, (std::vector<int32_t>{CHOICE, REFUSAL})) << button;
        EXPECT_EQ(msgbox_open, 0);
    }
    // Load of a file that is no save: the notice stays in the menu.
    click(box_x(list), row_at(2));
    fx::write_file(dir / "CARD1_05.ZVS", fx::Bytes(64, 7));
    menu_focus = 5;
    EXPECT_EQ(key(KEY_RETURN), MRES_STAY);
    ASSERT_EQ(msgbox_open, 1);
    EXPECT_EQ(msgbox_passive, 1);
    EXPECT_STREQ(msgbox_lines[0], "BAD SAVE");
    EXPECT_STREQ(msgbox_lines[1], "TRY ANOTHER");
    key(KEY_SPACE);
    // Delete asks first, then removes the chosen slot's file and rescans.
    menu_focus = 6;
    key(KEY_RETURN);
    ASSERT_EQ(msgbox_open, 1);
    EXPECT_STREQ(msgbox_lines[0], "OVERWRITE?");
    EXPECT_EQ(key(KEY_RETURN), MRES_STAY);
    EXPECT_FALSE(std::filesystem::exists(dir / "CARD1_05.ZVS"));
    EXPECT_EQ(card_slot_choice, -1);
    EXPECT_EQ(card_slot_count, 0) << "the rescan found no save on the card";
    // A delete that fails tells so: a listed slot whose file is gone.
    fill_card();
    click(box_x(list), row_at(0));
    menu_focus = 6;
    key(KEY_RETURN);
    key(KEY_RETURN);
    ASSERT_EQ(msgbox_open, 1);
    EXPECT_STREQ(msgbox_lines[0], "NOT DELETED");
    key(KEY_SPACE);

    // Save without a chosen slot: the name entry opens on its grid.
    menu_focus = 4;
    key(KEY_RETURN);
    EXPECT_EQ(card_save_target, -1);
    EXPECT_EQ(menu_open_item, 0);
    EXPECT_EQ(menu_focus, 1);
    key(KEY_ESCAPE);
    EXPECT_EQ(menu_open_item, -1);
    // Save over a chosen slot asks, then remembers the slot and opens the entry.
    fill_card(); // the rescans found no save on the card
    click(box_x(list), row_at(2));
    menu_focus = 4;
    key(KEY_RETURN);
    ASSERT_EQ(msgbox_open, 1);
    EXPECT_STREQ(msgbox_lines[0], "OVERWRITE?");
    key(KEY_RETURN);
    EXPECT_EQ(card_save_target, 2);
    EXPECT_EQ(card_slot_choice, -1);
    EXPECT_EQ(menu_open_item, 0);
    EXPECT_EQ(menu_focus, 1);
    key(KEY_ESCAPE);

    // The other card.
    card_current = 0;
    menu_focus = 7;
    key(KEY_RETURN);
    EXPECT_EQ(card_current, 1);
    key(KEY_RETURN);
    EXPECT_EQ(card_current, 0);
}

// Key paths through the built-in title and pause menus: E Enter, D Down,
// X Escape.
TEST(MenuScreens, TheBuiltInMenusKeyPathsTableOfCases) {
    MenuEnv env(spec());
    struct Case {
        const char *what;
        bool title;
        int32_t custom_game;
        const char *keys;
        int32_t want;
        int32_t want_menu = -1, want_map = -1, want_side = -1;
    };
    const Case cases[] = {
        {"base campaign, first button", true, 0, "EEE", MRES_CAMPAIGN, -1, 1047, 1},
        {"base campaign, second button", true, 0, "EEDE", MRES_CAMPAIGN, -1, 1046, 0},
        {"expansion, first button", true, 0, "EEDDE", MRES_CAMPAIGN, -1, 1256, 1},
        {"expansion, second button", true, 0, "EEDDDE", MRES_CAMPAIGN, -1, 1255, 0},
        {"load menu", true, 0, "DE", MRES_STAY, MENU_LOAD},
        {"credits from the options", true, 0, "DDDEDE", MRES_CREDITS},
        {"back from new game", true, 0, "EX", MRES_STAY, MENU_TITLE},
        {"restart a campaign mission", false, 0, "DDDDEEE", MRES_RESTART},
        {"surrender a custom game", false, 1, "DDDDEEE", MRES_SURRENDER},
        {"quit a campaign mission", false, 0, "DDDDEDDEE", MRES_QUIT},
        {"Escape resumes", false, 0, "X", MRES_CLOSE},
        {"back out of the end menu, then resume", false, 0, "DDDDEXX", MRES_CLOSE},
        {"back out of the end menu only", false, 1, "DDDDEX", MRES_STAY, MENU_PAUSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        menu_custom_game = c.custom_game;
        if (c.title)
            menu_open_title();
        else
            menu_open_ingame(MENU_PAUSE);
        int32_t r = MRES_STAY;
        for (const char *k = c.keys; *k && r == MRES_STAY; ++k) {
            if (*k == 'D')
                r = arrow(0, 1);
            else
                r = key(*k == 'E' ? KEY_RETURN : KEY_ESCAPE);
        }
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(menu_current, c.want_menu);
        if (c.want_map >= 0) {
            EXPECT_EQ(campaign_first_map, c.want_map);
            EXPECT_EQ(campaign_side_choice, c.want_side);
        }
    }
}

TEST(MenuScreens, TitleIdleAndEnteringTableOfCases) {
    MenuEnv env(spec());
    SoundLog sounds;
    install({{MENU_TITLE,
              {menu_text(1, 4, 100, MIF_GROUP | MIF_BUTTON), menu_boxed(BB, 1, 6, 9, 8, 2, 7, 101),
               menu_end(), menu_boxed(BB, 1, 10, 9, 12, 2, 11, 100, MACT_NEW_GAME_MENU), menu_end()}}});
    menu_open_title();
    EXPECT_TRUE(SoundLog::played.empty()) << "the title menu opens silently";
    EXPECT_EQ(menu_focus, 0);
    EXPECT_TRUE(menu_title_idle());
    key(KEY_RETURN);
    EXPECT_FALSE(menu_title_idle()) << "an open item";
    key(KEY_ESCAPE);
    EXPECT_TRUE(menu_title_idle());
    key(KEY_F1);
    EXPECT_FALSE(menu_title_idle()) << "a message box";
    key(KEY_SPACE);
    EXPECT_TRUE(menu_title_idle());
    menu_focus = 3;
    key(KEY_RETURN);
    EXPECT_EQ(menu_current, 1);
    EXPECT_FALSE(menu_title_idle()) << "another menu";
    menu_open_ingame(MENU_TITLE);
    EXPECT_FALSE(menu_title_idle()) << "game mode";
    EXPECT_EQ(menu_stack_depth, 0);

    // Game mode: the opening sound, but none for the production list.
    SoundLog::played.clear();
    menu_open_ingame(MENU_PAUSE);
    EXPECT_EQ(SoundLog::played, std::vector<int32_t>{OPENING});
    EXPECT_FALSE(menu_is_unit_list());
    menu_open_ingame(MENU_UNIT_LIST);
    EXPECT_EQ(SoundLog::played, std::vector<int32_t>{OPENING});
    EXPECT_TRUE(menu_is_unit_list());
    menu_close();
    EXPECT_EQ(menu_current, -1);
    EXPECT_FALSE(menu_is_unit_list());
    // Closing with an open group leaves it closed for the next opening.
    menu_open_title();
    key(KEY_RETURN);
    ASSERT_EQ(menu_open_item, 0);
    menu_close();
    menu_open_title();
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(item(MENU_TITLE, 0).value, 0);
}

// Menu 27 of the built-in definitions: its list box after the layout pass
// spans columns 2-37 and rows 7-14, six rows from pixel row 64.
TEST(MenuScreens, ProductionListGeometryAndRows) {
    MenuEnv env(spec());
    menu_open_ingame(MENU_UNIT_LIST);
    struct Case {
        int x, y, want;
    };
    const Case cases[] = {
        {16, 64, 0},  {15, 64, -1},  {303, 64, 0},   {304, 64, -1},  {100, 63, -1}, {100, 56, -1},
        {100, 72, 1}, {100, 111, 5}, {100, 112, -1}, {100, 239, -1}, {0, 0, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(menu_unit_list_row_at(c.x, c.y), c.want) << c.x << "," << c.y;

    const char *rows[] = {"ROW ONE", "ROW TWO", "ROW THREE"};
    menu_set_unit_list(rows, 3, 2, 1);
    EXPECT_EQ(unit_list_row_count, 3);
    EXPECT_STREQ(unit_list_rows[2], "ROW THREE");
    EXPECT_EQ(item(MENU_UNIT_LIST, 1).value, 2);
    EXPECT_STREQ(unit_list_header, "HELD");
    menu_set_unit_list(rows, 1, 0, 0);
    EXPECT_EQ(unit_list_row_count, 1);
    EXPECT_STREQ(unit_list_header, "");
    menu_set_unit_list(rows, -4, 0, 0);
    EXPECT_EQ(unit_list_row_count, 0);
    // Its list item is found by the hit test whatever its rows.
    EXPECT_EQ(menu_hit_test(16, 100), 1);
    EXPECT_EQ(key(KEY_F1), MRES_STAY);
    EXPECT_EQ(msgbox_open, 0) << "no help in menu 27";
}

TEST(MenuScreens, MissionPasswordsTableOfCases) {
    struct Case {
        int32_t index;
        const char *want;
    };
    const Case cases[] = {
        {0, "QJWPKX"},  {1, "QXJZ"},    {26, "KPQJZX"}, {27, "WQXKPJ"}, {28, "QZKBXJ"}, {29, "KZJQWX"},
        {50, "VQJKXW"}, {51, "XJZKPQ"}, {52, ""},       {53, ""},       {-1, ""},       {1000, ""},
    };
    for (const Case &c : cases) EXPECT_STREQ(menu_mission_password(c.index), c.want) << c.index;
}

// The built-in settings menu's fog toggle: in game it changes the front
// end's copy only; on the title screen it writes the engine's flag.
TEST(MenuScreens, TheFogOptionWorksOnACopyInGame) {
    MenuEnv env(spec());
    int fog = -1;
    menu_open_ingame(17);
    MenuItem *list = menu_list(17);
    for (int i = 0; i < MENU_ITEMS && list[i].flags != MIF_END; ++i)
        if ((list[i].flags & MIF_TOGGLE) && list[i].option_kind == OPT_FOG) fog = i;
    ASSERT_GE(fog, 0);
    for (const bool title : {false, true}) {
        SCOPED_TRACE(title ? "title" : "game");
        fog_enabled = 1;
        if (title) {
            menu_open_title();
            menu_open(17);
        } else {
            menu_open_ingame(17);
        }
        if (!title) {
            EXPECT_EQ(menu_fog_choice, 1) << "taken when the menu opens";
        }
        EXPECT_EQ(item(17, fog).value, 1);
        menu_focus = fog;
        key(KEY_RETURN);
        EXPECT_EQ(item(17, fog).value, 0);
        EXPECT_EQ(fog_enabled, title ? 0 : 1);
        if (!title) {
            EXPECT_EQ(menu_fog_choice, 0);
            menu_open(17);
            EXPECT_EQ(item(17, fog).value, 0) << "the copy is read back";
            fog_enabled = 0;
            menu_open_ingame(MENU_PAUSE);
            EXPECT_EQ(menu_fog_choice, 0) << "each in-game opening takes the copy afresh";
        }
    }
}

// Pictures through the real drawing: the focus that an arrow moved, and the
// question box over the menu with its confirm button bright.
TEST(MenuScreens, PicturesOfFocusAndQuestion) {
    MenuEnv env(spec());
    install({{20,
              {menu_boxed(BB, 1, 4, 11, 6, 2, 5, 100, MACT_ASK_QUIT), menu_boxed(BB, 1, 8, 11, 10, 2, 9, 101),
               menu_end()}}});
    menu_open_ingame(20);
    auto glyph = [](int col, int row) { return framebuffer[8 * row][8 * col]; };
    const MenuItem &a = item(20, 0), &b = item(20, 1);
    menu_render();
    EXPECT_EQ(glyph(a.text_col, a.text_row), fx::menu_glyph_colour(false, 3, 'A')) << "focused";
    EXPECT_EQ(glyph(b.text_col, b.text_row), fx::menu_glyph_colour(false, 2, 'X'));
    arrow(0, 1);
    menu_render();
    EXPECT_EQ(glyph(a.text_col, a.text_row), fx::menu_glyph_colour(false, 2, 'A'));
    EXPECT_EQ(glyph(b.text_col, b.text_row), fx::menu_glyph_colour(false, 3, 'X')) << "focused";
    arrow(0, -1);
    key(KEY_RETURN);
    ASSERT_EQ(msgbox_open, 1);
    menu_render();
    const MenuItem *confirm = nullptr, *cancel = nullptr;
    for (const MenuItem &it : msgbox_items) {
        if (it.flags == MIF_END) break;
        if (it.action == MACT_CONFIRM) confirm = &it;
        if (it.action == MACT_CANCEL) cancel = &it;
    }
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(glyph(confirm->text_col, confirm->text_row), fx::menu_glyph_colour(false, 3, 'Y'));
    EXPECT_EQ(glyph(cancel->text_col, cancel->text_row), fx::menu_glyph_colour(false, 2, 'N'));
    arrow(1, 0);
    menu_render();
    EXPECT_EQ(glyph(confirm->text_col, confirm->text_row), fx::menu_glyph_colour(false, 2, 'Y'));
    EXPECT_EQ(glyph(cancel->text_col, cancel->text_row), fx::menu_glyph_colour(false, 3, 'N'));
}

} // namespace
