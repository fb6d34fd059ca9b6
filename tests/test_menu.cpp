// The console menu model: the layout pass, the levels of nested item lists,
// options and their round trip through the items, the back step, the
// message box, the pointer hit test, the menu sounds, fixed-advance text and
// the objectives / hints page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/card.h"
#include "console/hud.h"
#include "engine/regions.h"
#include "tests/menu_env.h"

using fx::menu_boxed;
using fx::menu_end;
using fx::menu_literal;
using fx::menu_text;
using menu_test::install;
using menu_test::MenuEnv;
using menu_test::SoundLog;

namespace {

// Items without a box leave the box at its zero defaults, and the test expects exactly those zeros
// after layout.
struct Place {
    int item;
    int col, row;                       // text position after the layout pass
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // box after the layout pass
};

// Each case installs a list and compares it after layout. In every one the topmost text or drawn
// box ends on row 4 and plain columns move right by one. In the first, the box 4,10 to 33,12
// becomes 5,4 to 34,6, and the label goes from row 14 to 8 with the same shift of -6.
TEST(MenuLayout, CentringAndShiftTableOfCases) {
    MenuEnv env;
    const uint32_t C = MIF_CENTRED, BB = MIF_BOX | MIF_BUTTON | MIF_CENTRED;
    struct Case {
        const char *what;
        std::vector<MenuItem> items;
        std::vector<Place> want;
    };
    const std::vector<Case> cases = {
        {"a label under a boxed button is centred on the button's box",
         {menu_boxed(BB, 4, 10, 33, 12, 0, 11, 100), menu_text(0, 14, 101, C), menu_end()},
         {{0, 18, 5, 5, 4, 34, 6}, {1, 19, 8}}},
        {"without a box before it a label is centred about column 19",
         {menu_text(0, 3, 100, C), menu_text(0, 5, 101, C | MIF_BIG_FONT), menu_end()},
         {{0, 18, 4}, {1, 18, 6}}},
        {"a text too long for its half starts at the base",
         {menu_text(0, 4, 102, C | MIF_BIG_FONT), menu_boxed(MIF_BOX, 6, 8, 20, 10, 0, 0, -1),
          menu_text(0, 9, 102, C), menu_end()},
         {{0, 1, 4}, {1, 1, 0, 7, 8, 21, 10}, {2, 7, 9}}},
        {"an item's own box counts even without the box flag, and its box stays",
         {menu_boxed(0, 10, 6, 19, 8, 0, 7, -1), menu_text(0, 9, 104, C), menu_end()},
         {{0, 1, 2, 10, 6, 19, 8}, {1, 16, 4}}},
        {"the topmost element on row 3 moves down one row",
         {menu_text(2, 3, 103), menu_text(5, 9, 101), menu_end()},
         {{0, 3, 4}, {1, 6, 10}}},
        {"a box above every text sets the top; row 6 moves up two",
         {menu_boxed(MIF_BOX, 2, 6, 12, 9, 3, 7, 103), menu_text(3, 12, 101), menu_end()},
         {{0, 4, 5, 3, 4, 13, 7}, {1, 4, 10}}},
        {"items without text or with a box but no box flag do not set the top",
         {menu_text(0, 1, -1), menu_boxed(0, 0, 0, 0, 0, 0, 0, -1), menu_boxed(0, 3, 2, 9, 3, 0, 0, -1),
          menu_text(1, 8, 101), menu_end()},
         {{0, 1, -3}, {3, 2, 4}}},
        {"sub-list items count for the top and are centred too",
         {menu_boxed(BB | MIF_GROUP | MIF_POPUP, 4, 10, 33, 12, 0, 11, 103),
          menu_boxed(MIF_BOX | MIF_LETTER_GRID | C, 8, 5, 29, 9, 0, 6, 101), menu_end(),
          menu_text(0, 20, 100, C), menu_end()},
         {{0, 18, 10, 5, 9, 34, 11}, {1, 19, 5, 9, 4, 30, 8}, {3, 18, 19}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        install({{MENU_TITLE, c.items}});
        // menu_list gives the laid-out working copy, while c.items still holds the values from
        // before, so the two can be compared.
        const MenuItem *list = menu_list(MENU_TITLE);
        for (const Place &p : c.want) {
            SCOPED_TRACE("item " + std::to_string(p.item));
            const MenuItem &it = list[p.item];
            EXPECT_EQ(it.text_col, p.col);
            EXPECT_EQ(it.text_row, p.row);
            EXPECT_EQ(it.box_x0, p.x0);
            EXPECT_EQ(it.box_y0, p.y0);
            EXPECT_EQ(it.box_x1, p.x1);
            EXPECT_EQ(it.box_y1, p.y1);
        }
        // End markers stay untouched.
        for (int i = 0; i < int(c.items.size()); ++i)
            if (c.items[size_t(i)].flags == MIF_END) {
                // A byte comparison covers every field at once, so a marker shifted or centred
                // along with its neighbours fails.
                EXPECT_EQ(std::memcmp(&list[i], &c.items[size_t(i)], sizeof(MenuItem)), 0);
            }
    }
}

// The list is longer than a slot, so the copy holds no end marker, and walks over it have to stop
// by count.
TEST(MenuLayout, CopiesAtMost48ItemsAndLeavesOtherMenusEmpty) {
    MenuEnv env;
    std::vector<MenuItem> long_list;
    for (int i = 0; i < 60; ++i) long_list.push_back(menu_text(1, 4 + i % 20, 101, MIF_BUTTON));
    long_list.push_back(menu_end());
    std::vector<MenuItem> big = long_list;
    install({{MENU_PAUSE, big}});
    EXPECT_EQ(menu_layout_done, 1);
    const MenuItem *list = menu_list(MENU_PAUSE);
    // The rows start at 4, where the top belongs anyway, so the layout shift is zero and item 47
    // keeps 4 + 47 % 20 = 11.
    EXPECT_EQ(list[47].text_row, 4 + 47 % 20) << "the 48th item is copied and laid out";
    int idx[MENU_ITEMS];
    EXPECT_EQ(menu_list_selectable(list, -1, idx), MENU_ITEMS) << "the walk stops at the slot's end";
    // Only the pause menu was given items, so every other slot has to begin with an end marker.
    for (const MenuDef &d : menu_table) {
        if (d.id == MENU_PAUSE) continue;
        EXPECT_EQ(menu_list(d.id)[0].flags, MIF_END) << "menu " << d.id;
    }
    // Neither id is in the table below; the lookup gives null and not some neighbouring slot.
    EXPECT_EQ(menu_list(3), nullptr);
    EXPECT_EQ(menu_list(-1), nullptr);
    // Table order and ids.
    const int32_t ids[MENU_COUNT] = {13, 14, 23, 27, 0, 1, 2, 4, 5, 6, 15, 22, 12, 16, 17, 18, 19, 20, 21};
    for (int s = 0; s < MENU_COUNT; ++s) EXPECT_EQ(menu_table[s].id, ids[s]);
}

// A list with every kind of nesting, for the levels.
std::vector<MenuItem> nested_list() {
    // The numbers on the right are the item indexes the tests use. Each group or popup has its own
    // end marker: 5 closes 3, 7 closes 1, 11 closes 8, 13 closes 12, and 16 closes the whole list.
    return {
        menu_text(1, 1, 101),                                     // 0
        menu_text(1, 2, 101, MIF_GROUP | MIF_BUTTON),             // 1 group
        menu_text(1, 3, 101, MIF_BUTTON),                         // 2
        menu_text(1, 4, 101, MIF_GROUP | MIF_POPUP | MIF_BUTTON), // 3 nested popup
        menu_text(1, 5, 101, MIF_RADIO),                          // 4
        menu_end(),                                               // 5
        menu_text(1, 6, 101, MIF_BUTTON),                         // 6
        menu_end(),                                               // 7
        menu_text(1, 8, 101, MIF_GROUP | MIF_POPUP | MIF_BUTTON), // 8 popup
        menu_text(1, 9, 101, MIF_RADIO | MIF_RADIO_HEAD),         // 9
        menu_text(1, 10, 101, MIF_RADIO),                         // 10
        menu_end(),                                               // 11
        menu_text(1, 12, 101, MIF_GROUP | MIF_POPUP),             // 12 empty popup
        menu_end(),                                               // 13
        menu_text(1, 14, 101, MIF_BUTTON | MIF_INERT),            // 14
        menu_text(1, 15, 101, MIF_BUTTON),                        // 15
        menu_end(),                                               // 16
    };
}

TEST(MenuLevels, SelectableItemsOfEachLevel) {
    std::vector<MenuItem> list = nested_list();
    // Filled up to a full slot, because the walk takes an array of MENU_ITEMS entries and one case
    // starts at its very end.
    list.resize(MENU_ITEMS, menu_end());
    struct Case {
        int open;
        std::vector<int> want;
    };
    // Tracing the first case: 0, then group 1 with 2 to 7 skipped, popup 8 with 9 to 11 skipped,
    // popup 12 with 13 skipped, then 14 and 15. Inert item 14 is listed here, since inertness only
    // matters when a focus is chosen.
    const Case cases[] = {
        {-1, {0, 1, 8, 12, 14, 15}}, // groups count once, their sub-lists are skipped
        {1, {1, 2, 3, 6}},           // an open group: itself, then its sub-list with the nested group once
        {3, {4}},                    // an open popup: its children only
        {8, {9, 10}},
        {12, {}},         // an empty popup
        {15, {15}},       // any other open item: itself up to the next end marker
        {16, {}},         // an end marker
        {MENU_ITEMS, {}}, // past the list
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("open " + std::to_string(c.open));
        int idx[MENU_ITEMS];
        const int n = menu_list_selectable(list.data(), c.open, idx);
        EXPECT_EQ(std::vector<int>(idx, idx + n), c.want);
    }
}

TEST(MenuLevels, SelectFirstSkipsInertAndUnfocusableItems) {
    MenuEnv env;
    install({{MENU_TITLE, nested_list()},
             {1, {menu_text(1, 1, 101), menu_text(1, 2, 101, MIF_BUTTON | MIF_INERT), menu_end()}}});
    // Item 0 is plain text without a button flag, so the focus passes over it to item 1.
    menu_open(MENU_TITLE);
    EXPECT_EQ(menu_focus, 1) << "the first focusable top-level item";
    // The open item is set directly, without a focus change, so the 9 below can only come from
    // menu_select_first.
    menu_open_item = 8;
    menu_select_first();
    EXPECT_EQ(menu_focus, 9) << "within the open popup";
    // Opening another menu must also forget popup 8, which was open in the one before.
    menu_open(1);
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(menu_focus, -1) << "nothing focusable";
    menu_message_box("Question", MSGBOX_QUESTION);
    // The question itself puts the focus on its confirm button, so the focus is cleared to see
    // what the search finds. Item 0 is the frame and 1 the line of text, which makes 2 the first
    // button.
    menu_focus = -1;
    menu_select_first();
    EXPECT_EQ(menu_focus, 2) << "the message box's first button (cancel)";
}

TEST(MenuOptions, WritesAndReadBackTableOfCases) {
    MenuEnv env;
    menu_title_mode = 1; // no game runs: the fog option writes the engine's flag
    struct Case {
        int32_t kind, value;
        int32_t *global; // null: fog_enabled
        int32_t stored, read_back;
    };
    // Stored values are scaled with integer division, so a round trip can lose a little. Game
    // speed 100 gives 100 * 6 / 256 = 2, which reads back as 2 * 256 / 6 = 85. Sound volume 129
    // gives 129 * 16383 / 256 = 8255, which reads back as 128. The overlay option is stored
    // inverted, since it hides what the flag shows.
    const Case cases[] = {
        {OPT_FOG, 0, nullptr, 0, 0},
        {OPT_FOG, 1, nullptr, 1, 1},
        {OPT_HIDE_OVERLAY, 1, &hud_overlay, 0, 1},
        {OPT_HIDE_OVERLAY, 0, &hud_overlay, 1, 0},
        {OPT_SPARE, 256, &menu_spare_setting, 192, 256},
        {OPT_SPARE, 100, &menu_spare_setting, 75, 100},
        {OPT_SPARE, 1, &menu_spare_setting, 0, 0},
        {OPT_GAME_SPEED, 256, &game_speed_setting, 6, 256},
        {OPT_GAME_SPEED, 100, &game_speed_setting, 2, 85},
        {OPT_GAME_SPEED, 0, &game_speed_setting, 0, 0},
        {OPT_MUSIC_VOLUME, 128, &music_volume, 6144, 128},
        {OPT_MUSIC_VOLUME, 256, &music_volume, 12288, 256},
        {OPT_SFX_VOLUME, 256, &sfx_volume, 16383, 256},
        {OPT_SFX_VOLUME, 1, &sfx_volume, 63, 0},
        {OPT_SFX_VOLUME, 129, &sfx_volume, 8255, 128},
        {OPT_NOTICE_SOUNDS, 0, &sound_enable_notices, 0, 0},
        {OPT_VOICES, 0, &sound_enable_voices, 0, 0},
        {OPT_BUILDING_SOUNDS, 0, &sound_enable_buildings, 0, 0},
        {OPT_SHOW_OBJECTIVES, 1, &show_objectives_page, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " value " + std::to_string(c.value));
        // The option's item sits in a popup's sub-list: options load there too.
        install({{17,
                  {menu_text(1, 1, 101, MIF_GROUP | MIF_POPUP | MIF_BUTTON),
                   menu_boxed(MIF_BOX | MIF_TOGGLE, 2, 2, 9, 4, 3, 3, 101, 0, uint8_t(c.kind)), menu_end(),
                   menu_end()}}});
        // Writes the setting only; the item's value is brought up to date by the menu_open below.
        menu_apply_option(c.kind, c.value);
        if (c.global)
            EXPECT_EQ(*c.global, c.stored);
        else
            EXPECT_EQ(fog_enabled, c.stored);
        // A value no option yields is planted, so the expected number can only come from the
        // reload when the menu opens.
        menu_list(17)[1].value = -7;
        menu_open(17);
        EXPECT_EQ(menu_list(17)[1].value, c.read_back);
    }
    // Kinds outside 1-10 change nothing.
    const int32_t before[] = {hud_overlay,  menu_spare_setting, game_speed_setting,
                              music_volume, sfx_volume,         show_objectives_page};
    for (int32_t kind : {0, 11, -1}) menu_apply_option(kind, 77);
    const int32_t after[] = {hud_overlay,  menu_spare_setting, game_speed_setting,
                             music_volume, sfx_volume,         show_objectives_page};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
}

// No MenuEnv is made here, so the globals are read just as they stand; anything an earlier test in
// the same process left in them would show.
TEST(MenuOptions, DefaultsAsTheSettingsStart) {
    EXPECT_EQ(menu_spare_setting, 96);
    EXPECT_EQ(show_objectives_page, 0);
    EXPECT_EQ(hint_number, 1);
    EXPECT_STREQ(page_counter_text, "  ?\?/?\?  ");
    EXPECT_EQ(menu_focus, -1);
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(msgbox_open, 0);
}

// The back step first closes an open item, then goes back along the stack, and only then may close
// the menu. Title mode never closes on an empty stack, and the pause menu closes without touching
// the stack.
TEST(MenuBack, LeavesTheLevelTableOfCases) {
    MenuEnv env;
    SoundLog sounds;
    struct Case {
        const char *what;
        int32_t title_mode, current, open_item, stack_depth;
        int32_t want_current, want_focus, want_result, want_depth;
        std::vector<int32_t> want_sounds;
    };
    // In the second case the depth of 2 makes entry 1, {4, 3}, the last one: menu 4 becomes
    // current with focus 3, and one entry is left. Its list was given no items, so that focus
    // comes from the stack and not from a search.
    const Case cases[] = {
        {"an open item closes and takes the focus", 0, 12, 1, 1, 12, 1, MRES_STAY, 1, {56}},
        {"the stack's last menu reopens with its focus", 0, 16, -1, 2, 4, 3, MRES_STAY, 1, {56}},
        {"title mode with an empty stack stays", 1, 0, -1, 0, 0, 2, MRES_STAY, 0, {}},
        {"in game an empty stack closes", 0, 16, -1, 0, 16, 2, MRES_CLOSE, 0, {}},
        {"the pause menu closes whatever the stack holds", 0, 12, -1, 2, 12, 2, MRES_CLOSE, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        install({{12,
                  {menu_text(1, 1, 101, MIF_BUTTON), menu_text(1, 2, 101, MIF_GROUP | MIF_BUTTON),
                   menu_text(1, 3, 101, MIF_BUTTON), menu_end(), menu_end()}},
                 {16, {menu_text(1, 1, 101, MIF_BUTTON), menu_text(1, 2, 101, MIF_BUTTON), menu_end()}}});
        menu_title_mode = c.title_mode;
        menu_result = MRES_STAY;
        menu_current = c.current;
        menu_open_item = c.open_item;
        // An open item carries the value 1, which the step must set back to 0 when it closes the
        // item.
        if (c.open_item >= 0) menu_list(c.current)[c.open_item].value = 1;
        // The focus starts at 2, so a wanted focus of 2 means the step left it alone.
        menu_focus = 2;
        // Each entry is a menu id and the focus to restore. Both are always written, and
        // stack_depth alone decides how many count.
        menu_stack[0] = {0, 5};
        menu_stack[1] = {4, 3};
        menu_stack_depth = c.stack_depth;
        // The log is shared by all cases, so it is emptied just before the call under test.
        SoundLog::played.clear();
        menu_back();
        EXPECT_EQ(menu_current, c.want_current);
        EXPECT_EQ(menu_focus, c.want_focus);
        EXPECT_EQ(menu_result, c.want_result);
        EXPECT_EQ(menu_stack_depth, c.want_depth);
        EXPECT_EQ(menu_open_item, -1);
        if (c.open_item >= 0) {
            EXPECT_EQ(menu_list(c.current)[c.open_item].value, 0);
        }
        EXPECT_EQ(SoundLog::played, c.want_sounds);
    }
}

// A wrapped line as it should stand on the screen, in character cells.
struct BoxLine {
    std::string text;
    int col, row;
};

TEST(MenuMessageBox, LinesFrameAndButtonsTableOfCases) {
    MenuEnv env;
    SoundLog sounds;
    menu_title_mode = 0;
    // Two lines more than the box can show, to reach its limit of seven.
    std::string nine;
    for (int i = 1; i <= 9; ++i) nine += "line " + std::to_string(i) + "\n";
    struct Case {
        const char *what;
        std::string text;
        int32_t kind;
        std::vector<BoxLine> lines;
        int frame_top, frame_bottom;
    };
    // Lines wrap at 30 characters and are centred in the 30 columns from 5: "Hello world" has 11,
    // so it starts at 5 + 19 / 2 = 14. The frame is five rows taller than its text and grows both
    // ways, so two lines give rows 11 to 18 and three give 10 to 18.
    const Case cases[] = {
        {"a short question", "Hello world", MSGBOX_QUESTION, {{"Hello world", 14, 12}}, 11, 17},
        {"35 characters without a space wrap as 30 and 5",
         std::string(35, 'W'),
         MSGBOX_NOTICE,
         {{std::string(30, 'W'), 5, 12}, {"WWWWW", 17, 13}},
         11,
         18},
        {"a full line ends at its last space, leading blanks and newlines are skipped",
         "  0123456789 0123456789 0123456789 end\n\n  tail",
         MSGBOX_HELP,
         {{"0123456789 0123456789", 9, 11}, {"0123456789 end", 13, 12}, {"tail", 18, 13}},
         10,
         18},
        {"nine lines show seven in rows 8 to 20",
         nine,
         MSGBOX_HELP,
         {{"line 1", 17, 9}, {"line 2", 17, 10}, {"line 7", 17, 15}},
         8,
         20},
        {"an empty text", "", MSGBOX_NOTICE, {}, 12, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoundLog::played.clear();
        // Set to a value that no case ends on, so the focus checks below see what the box itself
        // did.
        menu_focus = 5;
        menu_message_box(c.text.c_str(), c.kind);
        EXPECT_EQ(msgbox_open, 1);
        EXPECT_EQ(msgbox_passive, c.kind != MSGBOX_QUESTION ? 1 : 0);
        EXPECT_EQ(SoundLog::played, std::vector<int32_t>{76});
        const MenuItem &frame = msgbox_items[0];
        EXPECT_EQ(frame.flags, MIF_BOX);
        EXPECT_EQ(frame.box_x0, 3);
        EXPECT_EQ(frame.box_x1, 36);
        EXPECT_EQ(frame.box_y0, c.frame_top);
        EXPECT_EQ(frame.box_y1, c.frame_bottom);
        // Text lines have no text id but a string of their own. The button or footer after them
        // has an id, which ends the count.
        int n = 0;
        while (msgbox_items[n + 1].text_id == -1 && msgbox_items[n + 1].text) ++n;
        const int b = c.frame_top, lines = c.frame_bottom - c.frame_top - 5;
        EXPECT_EQ(n, lines);
        for (const BoxLine &l : c.lines) {
            // The first line stands one row below the frame's top and is item 1, so the row minus
            // the top is the item's index.
            const MenuItem &it = msgbox_items[l.row - b];
            EXPECT_STREQ(it.text, l.text.c_str());
            EXPECT_EQ(it.text_col, l.col);
            EXPECT_EQ(it.text_row, l.row);
        }
        if (c.kind == MSGBOX_QUESTION) {
            // Cancel comes first in the list although it stands to the right, at column 20 against
            // 15. Code that relies on the item order must not assume left to right.
            const MenuItem &cancel = msgbox_items[n + 1], &confirm = msgbox_items[n + 2];
            EXPECT_EQ(cancel.flags, MIF_BOX | MIF_BUTTON);
            EXPECT_EQ(cancel.text_id, 693);
            EXPECT_EQ(cancel.action, 14);
            EXPECT_EQ(cancel.text_col, 20);
            // For one line with the frame's top at 11 the text is on row 11 + 1 + 3 = 15 and the
            // button's box spans rows 14 to 16, just inside the frame's bottom at 17.
            EXPECT_EQ(cancel.text_row, b + n + 3);
            EXPECT_EQ(cancel.box_x0, 19);
            EXPECT_EQ(cancel.box_x1, 22);
            EXPECT_EQ(cancel.box_y0, b + n + 2);
            EXPECT_EQ(cancel.box_y1, b + n + 4);
            EXPECT_EQ(confirm.text_id, 694);
            EXPECT_EQ(confirm.action, 13);
            EXPECT_EQ(confirm.text_col, 15);
            EXPECT_EQ(confirm.box_x0, 14);
            EXPECT_EQ(confirm.box_x1, 18);
            EXPECT_EQ(menu_focus, n + 2) << "the question opens on the confirm button";
            EXPECT_EQ(msgbox_items[n + 3].flags, MIF_END);
        } else {
            const MenuItem &footer = msgbox_items[n + 1];
            const std::string text = c.kind == MSGBOX_HELP ? "HELP FOOTER" : "OK";
            EXPECT_EQ(footer.text_id, c.kind == MSGBOX_HELP ? 685 : 684);
            // Without flags the footer cannot take the focus, so a notice or help box leaves it at
            // -1.
            EXPECT_EQ(footer.flags, 0u);
            EXPECT_EQ(footer.text_row, b + n + 4);
            // Centred in 34 columns from 4: "OK" starts at 32 / 2 + 4 = 20, "HELP FOOTER" at 23 /
            // 2 + 4 = 15.
            EXPECT_EQ(footer.text_col, (34 - int(text.size())) / 2 + 4);
            EXPECT_EQ(menu_focus, -1);
            EXPECT_EQ(msgbox_items[n + 2].flags, MIF_END);
        }
    }
    menu_message_box(nullptr, MSGBOX_NOTICE);
    EXPECT_EQ(msgbox_items[0].box_y0, 12) << "no text at all is an empty box";
}

// A laid-out list written straight into a working-copy slot.
void put_list(int32_t id, const std::vector<MenuItem> &items) {
    // Writing into the copy after install skips the layout pass, so the hit test sees the
    // coordinates exactly as the table gives them. The rest of the slot is filled with end
    // markers, which also removes items from an earlier list.
    MenuItem *list = menu_list(id);
    for (int i = 0; i < MENU_ITEMS; ++i) list[i] = i < int(items.size()) ? items[size_t(i)] : menu_end();
}

// Cells are 8 pixels wide and high, and both edges of an item count as inside. The search goes in
// list order and the first item that accepts the point wins, which the overlapping items 6 and 7
// check.
TEST(MenuHitTest, ItemsUnderThePointerTableOfCases) {
    MenuEnv env;
    install({});
    const uint32_t LIST = MIF_BOX | MIF_LIST;
    const std::vector<MenuItem> items = {
        menu_boxed(MIF_BOX | MIF_BUTTON, 2, 2, 8, 4, 3, 3, 100),   // 0 box 16..64 x 16..32
        menu_text(12, 3, 103, MIF_TOGGLE),                         // 1 text 96..136 x 24..32
        menu_boxed(MIF_BOX | MIF_RADIO, 20, 2, 30, 4, 21, 3, 101), // 2 a radio: only its text 168..184
        menu_boxed(MIF_BOX | MIF_BUTTON | MIF_INERT, 2, 6, 8, 8, 3, 7, 100), // 3 never
        menu_boxed(LIST, 2, 10, 20, 15, 0, 0, -1, 34),                       // 4 list: 4 visible rows
        menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 21, 10, 22, 15, 0, 0, -1),      // 5
        menu_boxed(LIST, 2, 17, 20, 22, 0, 0, -1),                           // 6 list without a bar
        menu_boxed(MIF_BOX | MIF_BUTTON, 2, 20, 20, 22, 3, 21, 100),         // 7 under list 6's lower rows
        menu_boxed(LIST | MIF_INERT, 24, 17, 38, 22, 0, 0, -1),              // 8 inert: never focusable
        menu_text(30, 25, 104, MIF_BUTTON),                                  // 9 text 240..248 x 200..208
        menu_end(),
    };
    // The same items go into three menus, because how many rows a list holds depends on the menu
    // that is current.
    for (int32_t id : {6, MENU_UNIT_LIST, MENU_SAVE}) put_list(id, items);
    // These counts decide which rows exist: ten in menu 6, one save slot, and none in the
    // production list, which accepts the point all the same.
    scenario_filter_count = 10;
    card_slot_count = 1;
    unit_list_row_count = 0;
    struct Case {
        const char *what;
        int32_t menu;
        int scroll;
        int x, y;
        int want;
        int list_value; // of the item found, -1: not checked
    };
    // List 4 begins at pixel 80 and its rows at 88, below the border, so y = 104 gives (104 - 88)
    // / 8 = row 2. In the save menu the point y = 166 is row 2 of list 6, past its one slot, so
    // the search goes on to button 7, which spans 160 to 176.
    const Case cases[] = {
        {"a box's top-left pixel", 6, 0, 16, 16, 0, -1},
        {"a box's bottom-right pixel, inclusive", 6, 0, 64, 32, 0, -1},
        {"just right of the box", 6, 0, 65, 20, -1, -1},
        {"a text item's first pixel", 6, 0, 96, 24, 1, -1},
        {"a text item's far corner, one past its last character", 6, 0, 136, 32, 1, -1},
        {"a radio's box outside its text", 6, 0, 200, 20, -1, -1},
        {"a radio's text", 6, 0, 170, 26, 2, -1},
        {"an inert button", 6, 0, 20, 52, -1, -1},
        {"a list's top border gives row 0", 6, 0, 30, 80, 4, 0},
        {"a list's third row", 6, 0, 30, 104, 4, 2},
        {"a scrolled list's last visible row is in the rows", 6, 256, 30, 112, 4, 3},
        {"list 6's second row", 6, 0, 30, 154, 6, 1},
        {"a list is found before a later item over it", 6, 0, 30, 166, 6, 2},
        {"the production list takes any point of its box", MENU_UNIT_LIST, 0, 30, 166, 6, -1},
        {"below the card's one slot the search goes on to the button", MENU_SAVE, 0, 30, 166, 7, -1},
        {"a save-slot list's first row", MENU_SAVE, 0, 30, 142, 6, 0},
        {"a text button's last pixel", 6, 0, 248, 208, 9, -1},
        {"nothing", 6, 0, 300, 230, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        menu_current = c.menu;
        MenuItem *list = menu_list(c.menu);
        // Item 5 is the scroll bar belonging to list 4, and 256 is its lowest position.
        list[5].value = c.scroll;
        // The hit test writes the row into the list item it finds. The -1 makes sure that a row
        // seen below comes from this call.
        for (int i : {4, 6}) list[i].value = -1;
        EXPECT_EQ(menu_hit_test(c.x, c.y), c.want);
        if (c.list_value >= 0) {
            EXPECT_EQ(list[c.want].value, c.list_value);
        }
    }
    // Scrolled down, a row past the rows the list holds is refused.
    menu_current = 6;
    scenario_filter_count = 5;
    // Five rows with four visible leave one row to scroll, so the lowest position puts row 1 at
    // the top.
    menu_list(6)[5].value = 256;
    menu_list(6)[4].value = -1;
    EXPECT_EQ(menu_hit_test(30, 112), 4) << "first row 1 + row 3 = 4 < 5";
    scenario_filter_count = 3;
    EXPECT_EQ(menu_hit_test(30, 112), -1) << "3 rows fit unscrolled: there is no row 3";
    // With a message box open only its items are hit.
    menu_message_box("Sure?", MSGBOX_QUESTION);
    // The same pixel lies on button 0 of the menu beneath, which the open box has to shield.
    EXPECT_EQ(menu_hit_test(20, 20), -1);
    // A one-line question has the frame at 0, its text at 1, cancel at 2 and confirm at 3.
    const MenuItem &confirm = msgbox_items[3];
    EXPECT_EQ(menu_hit_test(confirm.box_x0 * 8, confirm.box_y0 * 8), 3);
}

TEST(MenuSound, PairsOfTitleAndGameSounds) {
    MenuEnv env;
    SoundLog sounds;
    menu_title_mode = 0;
    // Seven calls give five sounds: -1 and 5 lie outside the table and must play nothing.
    for (int n = -1; n <= 5; ++n) menu_click_sound(n);
    EXPECT_EQ(SoundLog::played, (std::vector<int32_t>{56, 1, 76, 34, 17}));
    SoundLog::played.clear();
    menu_title_mode = 1;
    // Title mode plays from the menu bank, so the bank has to be loaded and hold the five items
    // before any click.
    ASSERT_EQ(snd_load_menu_bank(), 0);
    ASSERT_GE(snd_item_count, 5);
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        // With all voices free, the click takes voice 0 and the direct play after it takes voice
        // 1, so the two can be compared side by side.
        for (Voice &v : snd_voices) v.item = nullptr;
        menu_click_sound(n);
        EXPECT_EQ(snd_voices[0].item, &snd_items[n]) << "title mode plays item n of the menu bank";
        snd_play_item(n, 2048);
        EXPECT_EQ(snd_voices[1].item, &snd_items[n]);
        // An equal step means both play at the same rate, which shows the pitch the click uses
        // without repeating its arithmetic here.
        EXPECT_EQ(snd_voices[0].step, snd_voices[1].step) << "at pitch 2048";
    }
    EXPECT_TRUE(SoundLog::played.empty()) << "and no numbered sound";
}

uint16_t px(int x, int y) {
    // The framebuffer is indexed by row first, the reverse of the argument order.
    return framebuffer[y][x];
}

// Character ch drawn with its block's top-left texel at (x, y).
void expect_glyph(int x, int y, bool large, int variant, int ch) {
    // One pixel is enough, since the fixture's colour is computed from the font size, the variant
    // and the character; a wrong glyph, variant or place shows in it.
    EXPECT_EQ(px(x, y), fx::menu_glyph_colour(large, variant, ch))
        << "'" << char(ch) << "' at " << x << "," << y;
}

TEST(MenuFixedText, ControlCodesNewlinesAndMissingGlyphs) {
    MenuEnv env;
    // Filling the frame with one known colour shows where nothing was drawn.
    constexpr uint16_t BG = 0x0123;
    for (auto &row : framebuffer)
        for (uint16_t &p : row) p = BG;
    // The literal is split because a hex escape takes every hex digit that follows, so "\x06B"
    // would be one character. The two control codes take no room: A is at 10 and B at 18. The
    // newline returns to 10 and goes down 8, and there the space and the missing glyph still
    // advance, putting D at 26 and E at 42.
    menu_draw_fixed_text(&menu_sheet_small, 8, 10, 20,
                         "A\x01\x06"
                         "B\nC D\xC8"
                         "E",
                         2);
    expect_glyph(10, 20, false, 2, 'A');
    expect_glyph(18, 20, false, 2, 'B');
    expect_glyph(10, 28, false, 2, 'C');
    EXPECT_EQ(px(18, 28), BG) << "a space draws nothing";
    expect_glyph(26, 28, false, 2, 'D');
    EXPECT_EQ(px(34, 28), BG) << "a code past the sheet's frames draws nothing";
    expect_glyph(42, 28, false, 2, 'E');
    // Just right of the letter's art but still inside its cell, so the background has to show.
    EXPECT_EQ(px(10 + fx::MENU_ART_SMALL_GLYPH, 20), BG);
    // The large font moves 16 pixels per character and per line, which puts R at y = 116 and the
    // character after it at x = 116.
    menu_draw_fixed_text16(100, 100, "Q\nR\xAE", 3);
    expect_glyph(100, 100, true, 3, 'Q');
    expect_glyph(100, 116, true, 3, 'R');
    expect_glyph(116, 116, true, 3, 0xAE);
    // A missing sheet or text must be accepted and draw nothing, so the corner keeps the
    // background.
    menu_draw_fixed_text(nullptr, 8, 0, 0, "A", 0);
    menu_draw_fixed_text(&menu_sheet_small, 8, 0, 0, nullptr, 0);
    EXPECT_EQ(px(0, 0), BG);
}

// A page line as stored: centred in 24 columns.
std::string centre(const std::string &s) {
    // Spaces go only in front, and an odd remainder rounds down: "hint 35" has 7 characters and
    // gets 17 / 2 = 8. The text may be at most 24 long, or the unsigned subtraction wraps around.
    return std::string((24 - s.size()) / 2, ' ') + s;
}

TEST(MenuInfoPage, HintsObjectivesAndWrapping) {
    MenuEnv env;
    // Item 4 is the scroll bar, whose value the cases below plant and check.
    std::vector<MenuItem> page = {menu_text(1, 1, 101),
                                  menu_text(1, 2, 101),
                                  menu_text(1, 3, 101),
                                  menu_text(1, 4, 101),
                                  menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 30, 5, 31, 20, 0, 0, -1),
                                  menu_end()};
    install({{MENU_HINTS, page}, {MENU_OBJECTIVES, page}});
    struct Case {
        int32_t objectives, hint, mission;
        int32_t want_hint;
        const char *counter, *line;
    };
    // Hint numbers run from 1 to 36 and wrap at both ends, so 0 becomes 36 and 37 becomes 1, and
    // the text shown is numbered one lower. The number wraps on the objectives page too, as 40
    // becoming 1 shows. There the mission picks the goal, and -1 falls to goal 66.
    const Case cases[] = {
        {0, 0, -1, 36, "  ?\?/?\?  ", "hint 35"}, {0, 37, -1, 1, "  ?\?/?\?  ", "hint 0"},
        {0, 12, 3, 12, "  ?\?/?\?  ", "hint 11"}, {1, 5, -1, 5, "OBJECTIVES ", "goal 66"},
        {1, 40, 3, 1, "OBJECTIVES ", "goal 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        show_objectives_page = c.objectives;
        hint_number = c.hint;
        objectives_mission = c.mission;
        // Both bars are moved away from the top, and both have to return to 0 whichever page is
        // prepared.
        menu_list(MENU_HINTS)[4].value = menu_list(MENU_OBJECTIVES)[4].value = 200;
        menu_prepare_info_page();
        EXPECT_EQ(hint_number, c.want_hint);
        EXPECT_STREQ(page_counter_text, c.counter);
        EXPECT_EQ(info_page_line_count, 1);
        EXPECT_EQ(std::string(info_page_lines[0]), centre(c.line));
        EXPECT_EQ(menu_list(MENU_HINTS)[4].value, 0);
        EXPECT_EQ(menu_list(MENU_OBJECTIVES)[4].value, 0);
    }
    struct Wrap {
        const char *what;
        std::string text;
        std::vector<std::string> lines;
    };
    std::string many;
    // Thirty short lines, more than the page stores.
    for (int i = 0; i < 30; ++i) many += "x\n";
    // The first text is full at "the quick brown fox jump", so it goes back to the space after
    // "fox", and the 19 characters left get 5 / 2 = 2 spaces in front. A line of exactly 24 is not
    // cut back when the text or the line ends right there.
    const std::vector<Wrap> wraps = {
        {"a full line goes on: it ends at its last space",
         "the quick brown fox jumps over",
         {centre("the quick brown fox"), centre("jumps over")}},
        {"exactly 24 characters then the end stay whole",
         std::string(10, 'a') + " " + std::string(13, 'b'),
         {std::string(10, 'a') + " " + std::string(13, 'b')}},
        {"24 characters then a newline stay whole",
         std::string(24, 'c') + "\n  d",
         {std::string(24, 'c'), centre("d")}},
        {"no space: cut at 24", std::string(30, 'e'), {std::string(24, 'e'), centre("eeeeee")}},
        {"blank lines and leading spaces are skipped", "\n\n   one\n\n two", {centre("one"), centre("two")}},
    };
    for (const Wrap &w : wraps) {
        SCOPED_TRACE(w.what);
        menu_wrap_page_text(w.text.c_str());
        // Asserted before the loop, so a short result cannot lead to comparing lines left over
        // from an earlier text.
        ASSERT_EQ(info_page_line_count, int(w.lines.size()));
        for (size_t i = 0; i < w.lines.size(); ++i) EXPECT_EQ(std::string(info_page_lines[i]), w.lines[i]);
    }
    menu_wrap_page_text(many.c_str());
    EXPECT_EQ(info_page_line_count, INFO_PAGE_LINES) << "at most 24 lines";
    // A null text must reset the count, which still stands at its maximum from the call before.
    menu_wrap_page_text(nullptr);
    EXPECT_EQ(info_page_line_count, 0);
}

} // namespace
