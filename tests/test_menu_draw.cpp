// Console menu drawing: the frame tiles of boxes and the focus bar as a table
// of tile grids, and pictures of drawn menus read back from the framebuffer
// (boxes, focused and plain texts in both fonts, knobs, toggles, lists, a
// letter grid, a choice view, an open popup, the message box on top, the
// darkened picture in game).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/menu_env.h"

using fx::menu_boxed;
using fx::menu_end;
using fx::menu_literal;
using fx::menu_text;
using menu_test::install;
using menu_test::MenuEnv;

namespace {

// Part of a tile layer: rows of tile numbers, "." for an empty cell, with
// its top-left cell at (col, row).
struct Window {
    int col, row;
    std::vector<std::string> rows;
};

void clear_layers() {
    for (auto &l : menu_tile_layers)
        for (auto &r : l)
            for (int16_t &c : r) c = -1;
}

TEST(MenuFrameTiles, BoxesAndTheFocusBarTableOfCases) {
    MenuEnv env;
    const uint32_t BOX = MIF_BOX;
    struct Case {
        const char *what;
        std::vector<MenuItem> items;
        int focus;
        std::vector<Window> want;
        bool rest_empty = true; // every cell outside the windows stays empty
    };
    const std::vector<Case> cases = {
        {"a box of five rows",
         {menu_boxed(BOX, 1, 1, 9, 5, 0, 0, -1)},
         -1,
         {{0,
           0,
           {". 7 . . . . . . . 10 .", ". 8 19 20 21 22 23 19 20 12 .", ". 0 4 4 4 4 4 4 4 2 .",
            ". 1 4 4 4 4 4 4 4 3 .", ". 0 4 4 4 4 4 4 4 2 .", ". 13 24 25 26 27 28 24 25 17 .",
            ". 15 . . . . . . . 18 ."}}}},
        {"a box of three rows has the short sides",
         {menu_boxed(BOX, 1, 1, 4, 3, 0, 0, -1)},
         -1,
         {{0, 0, {". 7 . . 10 .", ". 8 19 20 12 .", ". 1 4 4 3 .", ". 13 24 25 17 .", ". 15 . . 18 ."}}}},
        {"a box two columns wide has no edges and no fill",
         {menu_boxed(BOX, 1, 1, 2, 4, 0, 0, -1)},
         -1,
         {{0, 0, {". 7 10 .", ". 8 12 .", ". 0 2 .", ". 1 3 .", ". 13 17 .", ". 15 18 ."}}}},
        {"a box directly under another shares its corner cells",
         {menu_boxed(BOX, 1, 1, 4, 3, 0, 0, -1), menu_boxed(BOX, 1, 5, 4, 7, 0, 0, -1)},
         -1,
         {{0,
           0,
           {". 7 . . 10 .", ". 8 19 20 12 .", ". 1 4 4 3 .", ". 13 24 25 17 .", ". 29 . . 30 .",
            ". 8 19 20 12 .", ". 1 4 4 3 .", ". 13 24 25 17 .", ". 15 . . 18 ."}}}},
        {"outer corners never overwrite another box's cells",
         {menu_boxed(BOX, 1, 4, 4, 6, 0, 0, -1), menu_boxed(BOX, 1, 1, 4, 3, 0, 0, -1)},
         -1,
         {{0,
           0,
           {". 7 . . 10 .", ". 8 19 20 12 .", ". 1 4 4 3 .", ". 13 24 25 17 .", ". 8 19 20 12 .",
            ". 1 4 4 3 .", ". 13 24 25 17 .", ". 15 . . 18 ."}}}},
        {"cells above the grid are skipped",
         {menu_boxed(BOX, 5, -2, 8, 1, 0, 0, -1)},
         -1,
         {{4, 0, {". 1 4 4 3 .", ". 13 24 25 17 .", ". 15 . . 18 ."}}}},
        {"a box over the whole grid",
         {menu_boxed(BOX, 0, 0, 39, 29, 0, 0, -1)},
         -1,
         {{0, 0, {"8 19 20", "0 4 4"}}, {37, 0, {"20 21 12", "4 4 2"}}, {37, 28, {"4 4 3", "25 26 17"}}},
         false},
        {"a focused text item without a box gets the bar under its text",
         {menu_text(3, 10, 103, MIF_BUTTON)},
         0,
         {{2, 10, {". 4 4 4 4 4 ."}}}},
        {"the bar stops at the last column", {menu_text(37, 2, 103, MIF_TOGGLE)}, 0, {{36, 2, {". 4 4 4"}}}},
        {"a focused button with a box gets no bar",
         {menu_boxed(BOX | MIF_BUTTON, 1, 1, 3, 3, 1, 8, 103)},
         0,
         {{0, 0, {". 7 . 10", ". 8 19 12", ". 1 4 3", ". 13 24 17", ". 15 . 18"}}}},
        {"no bar for a radio choice, an inert item, a plain text or an item not focused",
         {menu_text(3, 10, 103, MIF_RADIO), menu_text(3, 12, 103, MIF_BUTTON | MIF_INERT),
          menu_text(3, 14, 103), menu_text(3, 16, 103, MIF_BUTTON)},
         -2,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_layers();
        std::vector<int> index;
        for (int i = 0; i < int(c.items.size()); ++i) index.push_back(i);
        if (c.focus == -2) { // each item but the last focused in turn
            for (int f = 0; f + 1 < int(c.items.size()); ++f)
                menu_build_frame_tiles(c.items.data(), 0, index.data(), f + 1, f);
            menu_build_frame_tiles(c.items.data(), 0, index.data(), int(index.size()), -1);
        } else {
            menu_build_frame_tiles(c.items.data(), 0, index.data(), int(index.size()), c.focus);
        }
        std::vector<std::vector<int>> want(MENU_GRID_ROWS, std::vector<int>(MENU_GRID_COLS, -2));
        for (const Window &w : c.want)
            for (int r = 0; r < int(w.rows.size()); ++r) {
                std::istringstream in(w.rows[size_t(r)]);
                std::string tok;
                for (int col = w.col; in >> tok; ++col)
                    want[size_t(w.row + r)][size_t(col)] = tok == "." ? -1 : std::stoi(tok);
            }
        int wrong = 0;
        for (int r = 0; r < MENU_GRID_ROWS; ++r)
            for (int col = 0; col < MENU_GRID_COLS; ++col) {
                int w = want[size_t(r)][size_t(col)];
                if (w == -2) {
                    if (!c.rest_empty) continue;
                    w = -1;
                }
                if (menu_tile_layers[0][r][col] != w && wrong++ < 6)
                    ADD_FAILURE() << "cell (" << col << ", " << r << ") holds " << menu_tile_layers[0][r][col]
                                  << ", expected " << w;
            }
        for (int l = 1; l < MENU_LAYERS; ++l)
            EXPECT_EQ(menu_tile_layers[l][5][5], -1) << "only layer 0 is filled";
    }
}

constexpr uint16_t BG = 20 | 5 << 5 | 31 << 10;
constexpr uint16_t BG_DARK = 8 | 0 << 5 | 19 << 10;

void fill_picture() {
    for (auto &row : framebuffer)
        for (uint16_t &p : row) p = BG;
}

uint16_t px(int x, int y) {
    return framebuffer[y][x];
}

// A glyph's block starts at the character cell's top-left pixel; the last
// pixel row and column of a small glyph's cell show what lies under it.
#define EXPECT_GLYPH(col, row, large, variant, ch)                                                           \
    EXPECT_EQ(px(8 * (col), 8 * (row)), fx::menu_glyph_colour(large, variant, ch))                           \
        << "'" << char(ch) << "' at cell " << (col) << "," << (row)
#define EXPECT_TILE(x, y, tile)                                                                              \
    EXPECT_EQ(px(x, y), fx::menu_tile_colour(tile)) << "tile at " << (x) << "," << (y)

// Laid-out items written straight into a menu's working copy.
void put_menu(int32_t id, const std::vector<MenuItem> &items) {
    install({});
    MenuItem *list = menu_list(id);
    for (int i = 0; i < MENU_ITEMS; ++i) list[i] = i < int(items.size()) ? items[size_t(i)] : menu_end();
}

MenuItem valued(MenuItem it, int32_t value) {
    it.value = value;
    return it;
}

TEST(MenuPicture, BoxesTextsKnobsAndToggles) {
    MenuEnv env;
    const uint32_t BB = MIF_BOX | MIF_BUTTON;
    put_menu(MENU_TITLE, {
                             menu_text(2, 1, 103, MIF_BIG_FONT),       // 0 big title
                             menu_boxed(BB, 2, 4, 12, 6, 4, 5, 100),   // 1 focused button
                             menu_boxed(BB, 14, 4, 24, 6, 16, 5, 101), // 2 button
                             menu_literal(2, 9, "@HIDDEN"),            // 3 never drawn
                             menu_text(2, 12, 104),                    // 4 plain text
                             valued(menu_boxed(MIF_BOX | MIF_SLIDER, 2, 14, 20, 16, 0, 0, -1), 0),   // 5
                             valued(menu_boxed(MIF_BOX | MIF_SLIDER, 2, 18, 20, 20, 0, 0, -1), 256), // 6
                             valued(menu_text(24, 12, 103, MIF_TOGGLE), 0), // 7 toggle off
                             menu_text(24, 13, 104),                        // 8 its second text
                             valued(menu_text(30, 12, 103, MIF_TOGGLE), 1), // 9 toggle on
                             menu_text(30, 13, 101),                        // 10 its second text
                             valued(menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 36, 4, 37, 20, 0, 0, -1), 128), // 11
                             menu_end(),
                         });
    menu_current = MENU_TITLE;
    menu_title_mode = 1;
    menu_focus = 1;
    fill_picture();
    menu_render();
    EXPECT_EQ(px(0, 0), BG) << "title menus keep the picture as it is";
    EXPECT_EQ(px(319, 239), BG);
    // The focused button: frame tiles, its text bright over the fill.
    EXPECT_TILE(16, 24, 7);
    EXPECT_TILE(16, 32, 8);
    EXPECT_TILE(96, 48, 17);
    EXPECT_TILE(80, 40, 4);
    EXPECT_GLYPH(4, 5, false, 3, 'A');
    EXPECT_GLYPH(7, 5, false, 3, 'D');
    EXPECT_TILE(8 * 4 + 7, 40, 4) << "the fill shows beside the glyph";
    // The other button's text is darker over its tiles; a text over the picture lighter.
    EXPECT_GLYPH(16, 5, false, 2, 'X');
    EXPECT_GLYPH(2, 12, false, 1, 'Z');
    EXPECT_EQ(px(16, 72), BG) << "a text starting with the at sign is not drawn";
    // The big font, two cells a character.
    EXPECT_GLYPH(2, 1, true, 1, 'H');
    EXPECT_GLYPH(4, 1, true, 1, 'E');
    // Slider knobs at both ends, the scroll-bar knob half way.
    EXPECT_TILE(8 * 2 + 16, 8 * 14 + 8, 31);
    EXPECT_TILE(8 * 20 - 16, 8 * 18 + 8, 31);
    EXPECT_TILE(8 * 36 + 8, 8 * 4 + (8 * 20 - 8 * 4 - 16) * 128 / 256 + 8, 31);
    // Toggles: off shows its own text, on the next item's at that item's place.
    EXPECT_GLYPH(24, 12, false, 1, 'H');
    EXPECT_EQ(px(8 * 24, 8 * 13), BG) << "a toggle's second text is not drawn by itself";
    EXPECT_EQ(px(8 * 30, 8 * 12), BG);
    EXPECT_GLYPH(30, 13, false, 1, 'X');

    // Focus on the toggle: the bar under its text, its text bright; the
    // button loses its bright text.
    menu_focus = 7;
    fill_picture();
    menu_render();
    EXPECT_GLYPH(24, 12, false, 3, 'H');
    EXPECT_TILE(8 * 28 + 7, 8 * 12 + 7, 4);
    EXPECT_EQ(px(8 * 29, 8 * 12), BG);
    EXPECT_GLYPH(4, 5, false, 2, 'A');
    // Focus on a slider: the focused knob.
    menu_focus = 5;
    fill_picture();
    menu_render();
    EXPECT_TILE(8 * 2 + 16, 8 * 14 + 8, 32);
    EXPECT_TILE(8 * 20 - 16, 8 * 18 + 8, 31);
}

// The pause menu of the list pictures: a scrolled scenario list, a list two
// rows high, a consonant grid, a choice view and its popup radio set.
void put_list_menu() {
    put_menu(
        MENU_PAUSE,
        {
            valued(menu_boxed(MIF_BOX | MIF_LIST, 2, 4, 20, 9, 0, 0, -1, 34), 1),                        // 0
            valued(menu_boxed(MIF_BOX | MIF_SCROLL_BAR, 21, 4, 22, 9, 0, 0, -1), 256),                   // 1
            menu_boxed(MIF_BOX | MIF_LIST, 2, 11, 20, 12, 0, 0, -1),                                     // 2
            valued(menu_boxed(MIF_BOX | MIF_LETTER_GRID | MIF_CONSONANTS, 2, 14, 12, 19, 3, 21, -1), 2), // 3
            menu_text(24, 4, -1, MIF_CHOICE_VIEW),                                                       // 4
            menu_text(24, 6, 100, MIF_GROUP | MIF_POPUP | MIF_BUTTON),                                   // 5
            valued(menu_text(25, 7, 103, MIF_RADIO | MIF_RADIO_HEAD), 2),                                // 6
            menu_text(25, 8, 101, MIF_RADIO),                                                            // 7
            menu_text(25, 9, 104, MIF_RADIO),                                                            // 8
            menu_end(),                                                                                  // 9
            menu_end(),
        });
    menu_list(MENU_PAUSE)[3].text = "BCD";
    for (int i = 0; i < 6; ++i) {
        std::snprintf(scenario_table[i].name, sizeof scenario_table[i].name, "S%d", i);
        scenario_filter_list[i] = 5 - i;
    }
    scenario_filter_count = 6;
    menu_current = MENU_PAUSE;
    menu_title_mode = 0;
}

TEST(MenuPicture, ListsGridAndChoiceViewInGame) {
    MenuEnv env;
    put_list_menu();
    menu_focus = 3;
    fill_picture();
    menu_render();
    EXPECT_EQ(px(319, 239), BG_DARK) << "in game the picture is darkened by 12 a channel";
    EXPECT_EQ(px(0, 0), BG_DARK);
    // Scrolled to the end: rows 2-5 of the filter (scenarios 3, 2, 1, 0); the
    // selected visible row 1 bright.
    const char *want[4] = {"S3", "S2", "S1", "S0"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i]);
        EXPECT_EQ(px(8 * 2 + 16, 8 * 4 + 8 + 8 * i), fx::menu_glyph_colour(false, i == 1 ? 3 : 2, 'S'));
        EXPECT_EQ(px(8 * 2 + 24, 8 * 4 + 8 + 8 * i),
                  fx::menu_glyph_colour(false, i == 1 ? 3 : 2, want[i][1]));
    }
    EXPECT_TILE(8 * 2 + 16, 8 * 4 + 8 + 8 * 4, 25) << "no fifth row: the bottom edge";
    EXPECT_TILE(8 * 2 + 16, 8 * 11 + 8, 25) << "a list two rows high shows no rows";
    // The grid: consonants every other cell, the cursor's letter lighter
    // while the grid has the focus, then the typed buffer.
    const char cells[] = "BCDFGHJKLM";
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GLYPH(3 + 2 * (k % 5), 15 + 2 * (k / 5), true, k == 2 ? 1 : 2, cells[k]);
    }
    EXPECT_TILE(8 * 3, 8 * 19, 24) << "no third row of cells on the box's last row";
    EXPECT_GLYPH(3, 21, true, 1, 'B');
    EXPECT_GLYPH(5, 21, true, 1, 'C');
    EXPECT_GLYPH(7, 21, true, 1, 'D');
    // The choice view shows choice 2 of the next radio set.
    EXPECT_GLYPH(24, 4, false, 1, 'Z');
    EXPECT_GLYPH(24, 6, false, 1, 'A');
    EXPECT_EQ(px(8 * 25, 8 * 7), BG_DARK) << "the closed popup's choices are not drawn";
    // Not focused, the cursor's letter looks like the others.
    menu_focus = 5;
    fill_picture();
    menu_render();
    EXPECT_GLYPH(7, 15, true, 2, 'D');
    // The production list keeps the picture as it is, and lists its own rows.
    put_menu(MENU_UNIT_LIST, {valued(menu_boxed(MIF_BOX | MIF_LIST, 2, 4, 20, 9, 0, 0, -1), 0), menu_end()});
    std::snprintf(unit_list_rows[0], sizeof unit_list_rows[0], "Q");
    unit_list_row_count = 1;
    menu_current = MENU_UNIT_LIST;
    fill_picture();
    menu_render();
    EXPECT_EQ(px(319, 239), BG);
    EXPECT_EQ(px(32, 40), fx::menu_glyph_colour(false, 3, 'Q'));
    EXPECT_TILE(32, 48, 4) << "one row only";
}

TEST(MenuPicture, OpenPopupAndMessageBoxOnTop) {
    MenuEnv env;
    put_list_menu();
    MenuItem *list = menu_list(MENU_PAUSE);
    list[5].value = 1;
    menu_open_item = 5;
    menu_focus = 7;
    fill_picture();
    menu_render();
    // The popup's children on their own layer, the focused one bright; the
    // top level shows no focus meanwhile.
    EXPECT_GLYPH(25, 7, false, 1, 'H');
    EXPECT_GLYPH(25, 8, false, 3, 'X');
    EXPECT_GLYPH(25, 9, false, 1, 'Z');
    EXPECT_GLYPH(24, 6, false, 1, 'A');
    EXPECT_GLYPH(7, 15, true, 2, 'D');
    // A question on top: its frame covers what lies under it, the confirm
    // button has the focus and the popup's focus is no longer shown.
    menu_message_box("Sure?", MSGBOX_QUESTION);
    ASSERT_EQ(menu_focus, 3);
    fill_picture();
    menu_render();
    const MenuItem &frame = msgbox_items[0], &confirm = msgbox_items[3], &cancel = msgbox_items[2];
    EXPECT_TILE(8 * frame.box_x0, 8 * frame.box_y0, 8);
    EXPECT_TILE(8 * frame.box_x1, 8 * frame.box_y1, 17);
    EXPECT_TILE(8 * 3, 8 * 15, 1) << "the box's side over the grid's letter";
    EXPECT_GLYPH(confirm.text_col, confirm.text_row, false, 3, 'Y');
    EXPECT_GLYPH(cancel.text_col, cancel.text_row, false, 2, 'N');
    EXPECT_GLYPH(msgbox_items[1].text_col, msgbox_items[1].text_row, false, 2, 'S');
    EXPECT_GLYPH(25, 8, false, 1, 'X');
    EXPECT_EQ(px(319, 239), BG_DARK);
}

TEST(MenuPicture, NothingWithoutAnOpenMenuOrItsSheets) {
    MenuEnv env;
    put_list_menu();
    menu_current = -1;
    fill_picture();
    menu_render();
    EXPECT_EQ(px(32, 40), BG);
    EXPECT_EQ(px(319, 239), BG) << "not even darkened";
    menu_current = MENU_PAUSE;
    menu_set_sheets(&env.sheets[0], nullptr, &env.sheets[2]);
    EXPECT_EQ(menu_sheets_ready, 0);
    menu_render();
    EXPECT_EQ(px(319, 239), BG);
    menu_set_sheets(&env.sheets[0], &env.sheets[1], &env.sheets[2]);
    menu_layout_done = 0;
    menu_render();
    EXPECT_EQ(px(319, 239), BG) << "nor before the layout pass built the menus";
    menu_layout_done = 1;
    menu_render();
    EXPECT_EQ(px(319, 239), BG_DARK);
}

} // namespace
