// The nineteen built-in console menus: every item of every menu against a
// table of the menus as designed (kinds, boxes, text places, texts, actions,
// option kinds, nesting), after the real layout pass; what the screens rely
// on between items (scroll bars after their lists, toggles before their
// second texts, choice views before their radio sets); the first focus of
// each menu; and pictures of the title, pause, settings and production-list
// menus drawn through the real drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/card.h"
#include "console/hud.h"
#include "console/menudefs.h"
#include "engine/regions.h"
#include "tests/menu_env.h"

using menu_test::MenuEnv;

namespace {

// A rectangle in character cells as designed, before the layout pass moves it. Both corners belong
// to it: {4, 10, 33, 12} is 30 cells wide and 3 high. On an item without the box flag the same
// numbers are not a box to move; x0 and x1 then give the span a centred text is placed in, and the
// layout pass must leave all four alone.
struct Box {
    int x0, y0, x1, y1;
};
// Neither a box nor a span. It is still compared, so the item's four box fields must all be 0. A
// centred text with NB is held only to the grid's edges, because box_x1 == 0 switches off the
// check against a span.
constexpr Box NB = {0, 0, 0, 0};

// What an item shows: a UI text, a literal, or a buffer (by address).
struct Shown {
    // Also the text_id expected of the item, so it must be -1 for literals, buffers and items that
    // show nothing. End rows use NONE as well, but they are checked separately and must have
    // text_id 0.
    int id;
    // Compared by its characters, so the item may point at any equal string.
    const char *literal;
    // Compared as a pointer: an equal text in another buffer would not do, because the screens
    // change what an item shows by writing into its buffer.
    const char *buffer;
};
Shown U(int id) {
    return {id, nullptr, nullptr};
}
Shown L(const char *s) {
    return {-1, s, nullptr};
}
// Keeps the address only. The table is built once and kept for the whole run, so a row stays right
// while tests write new characters into the buffer.
Shown B(const char *buffer) {
    return {-1, nullptr, buffer};
}
const Shown NONE = {-1, nullptr, nullptr};

// One row of a menu's table. kind: the flags in words separated by ", ",
// "text" for none, "end" for an end marker, with "(sub-list) " in front of
// the items of a group's sub-list. col -1: a centred text (only the row is
// given).
struct Row {
    // Order of the words does not matter, but the spelling does: flags_of matches whole words, so
    // "radio" and "radio head" are separate flags and a radio head names both.
    const char *kind;
    Box box;
    // For an item that shows nothing these are fillers, usually 0. They are left out of the search
    // for the menu's top row, yet they are still compared: the layout pass moves them like real
    // text places, so a filler column 0 must come out as 1.
    int col, row;
    Shown shown;
    // Both are left off a row that has neither. A row with only an option kind must spell out
    // action 0 first, as in "0, 3" for action 0 and option kind 3.
    int action = 0, option = 0;
};
struct MenuTable {
    // The key for menu_list and menu_open. It is not an index: ids have gaps, and the tables below
    // are not in the slot order of menu_table.
    int32_t id;
    // An index into rows, counted over the flat list with headings included. A menu that starts
    // with two headings and then a button has 2 here.
    int first_focus; // after menu_open, -1 none
    // Flat, in the order of the item list itself: a group is followed directly by its sub-list,
    // the sub-list's end marker, and then the rest of the outer level. Row i is therefore compared
    // with item i, and a missing or extra row shifts every comparison after it.
    std::vector<Row> rows;
};

// Tells the comparison to skip text_col. Centred columns depend on the length of the text, so they
// are held to ranges in the item test and to exact cells in the pictures.
constexpr int C = -1; // centred: the layout pass computes the column

// The expected values for all the tests below, written in cells before the layout pass. The static
// is filled at the first call and handed out by const reference, so every test reads the same rows
// and none can change them. When a menu's design changes, its rows, its first focus and perhaps a
// picture's cells have to change together.
const std::vector<MenuTable> &menus() {
    static const std::vector<MenuTable> t = {
        {0,
         1,
         {
             {"big font, centred", NB, C, 6, U(482)},
             {"box, button, centred", {4, 10, 33, 12}, C, 11, U(551), 17},
             {"box, button, centred", {4, 14, 33, 16}, C, 15, U(484), 18},
             {"box, button, group, centred, popup", {4, 18, 33, 20}, C, 19, U(485)},
             {"(sub-list) box, big font, letter grid, centred, consonants",
              {8, 11, 29, 23},
              C,
              21,
              B(menu_title_password),
              3},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"box, button, centred", {4, 22, 33, 24}, C, 23, U(491), 19},
             {"centred", NB, C, 29, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {1,
         1,
         {
             {"big font, centred", NB, C, 6, U(551)},
             {"box, button, centred", {4, 13, 33, 15}, C, 14, U(483), 20},
             {"box, button, centred", {4, 19, 33, 21}, C, 20, U(489), 21},
             {"centred", NB, C, 29, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {2,
         2,
         {
             {"big font, centred", NB, C, 4, U(483)},
             {"centred", NB, C, 7, U(552)},
             {"box, button, centred", {4, 9, 33, 11}, C, 10, U(494), 22},
             {"box, button, centred", {4, 12, 33, 14}, C, 13, U(495), 23},
             {"centred", NB, C, 18, U(553)},
             {"box, button, centred", {4, 20, 33, 22}, C, 21, U(494), 24},
             {"box, button, centred", {4, 23, 33, 25}, C, 24, U(495), 25},
             {"centred", NB, C, 27, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {4,
         2,
         {
             {"big font, centred", NB, C, 3, U(487)},
             {"big font, centred", NB, C, 5, U(488)},
             {"box, button, centred", {4, 9, 33, 11}, C, 10, U(504), 26},
             {"box, button, centred", {4, 14, 33, 16}, C, 15, U(532), 27},
             {"box, button, centred", {4, 19, 33, 21}, C, 20, U(531), 28},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {5,
         2,
         {
             {"big font, centred", NB, C, 3, U(504)},
             {"choice view", {19, 6, 27, 8}, 19, 7, NONE},
             {"box, button, group, centred, popup", {4, 6, 17, 8}, C, 7, U(505)},
             {"(sub-list) box, radio, radio head, centred", {0, 9, 21, 15}, C, 10, U(506), 29},
             {"(sub-list) radio, centred", {0, 0, 21, 0}, C, 12, U(507)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 14, U(508)},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"choice view", {19, 10, 27, 12}, 19, 11, NONE},
             {"box, button, group, centred, popup", {4, 10, 17, 12}, C, 11, U(509)},
             {"(sub-list) box, radio, radio head, centred", {0, 13, 21, 21}, C, 14, U(506), 30},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 16, U(511)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 18, U(512)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 20, U(513)},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"choice view", {19, 14, 27, 16}, 19, 15, NONE},
             {"box, button, group, centred, popup", {4, 14, 17, 16}, C, 15, U(514)},
             {"(sub-list) box, radio, radio head, centred", {0, 17, 21, 21}, C, 18, U(506), 31},
             {"(sub-list) radio, centred", {0, 0, 21, 0}, C, 20, U(515)},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"choice view", {19, 18, 27, 20}, 19, 19, NONE},
             {"box, button, group, centred, popup", {4, 18, 17, 20}, C, 19, U(516)},
             {"(sub-list) box, radio, radio head, centred, flow", {0, 9, 21, 17}, C, 10, U(506), 32},
             {"(sub-list) radio, centred, flow", {1, 0, 20, 0}, C, 12, U(517)},
             {"(sub-list) radio, centred, flow", {1, 0, 7, 0}, C, 13, U(518)},
             {"(sub-list) radio, centred, flow", {13, 0, 20, 0}, C, 13, U(519)},
             {"(sub-list) radio, centred, flow", {1, 0, 20, 0}, C, 14, U(520)},
             {"(sub-list) radio, centred, flow", {1, 0, 7, 0}, C, 15, U(521)},
             {"(sub-list) radio, centred, flow", {13, 0, 20, 0}, C, 15, U(522)},
             {"(sub-list) radio, centred, flow", {1, 0, 20, 0}, C, 16, U(523)},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"choice view", {19, 22, 27, 24}, 19, 23, NONE},
             {"box, button, group, centred, popup", {4, 22, 17, 24}, C, 23, U(524)},
             {"(sub-list) box, radio, radio head, centred", {0, 11, 21, 21}, C, 12, U(506), 33},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 14, U(525)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 16, U(526)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 18, U(527)},
             {"(sub-list) radio, centred", {0, 0, 20, 0}, C, 20, U(528)},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"centred", NB, C, 26, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {6,
         2,
         {
             {"big font, centred", NB, C, 2, U(496)},
             {"big font, centred", NB, C, 5, U(497)},
             {"box, list", {6, 8, 28, 14}, 0, 0, NONE, 34},
             {"box, scroll bar", {29, 8, 31, 14}, 0, 0, NONE},
             {"box", {2, 15, 35, 20}, 3, 16, B(scenario_info_text)},
             {"choice view", NB, 20, 22, NONE},
             {"box, button, group, centred, popup", {3, 21, 18, 23}, C, 22, U(534)},
             {"(sub-list) box, radio, radio head, centred", {2, 14, 19, 20}, C, 15, U(535), 35},
             {"(sub-list) radio, centred", {2, 0, 19, 0}, C, 16, L("32x32")},
             {"(sub-list) radio, centred", {2, 0, 19, 0}, C, 17, L("64x64")},
             {"(sub-list) radio, centred", {2, 0, 19, 0}, C, 18, L("96x96")},
             {"(sub-list) radio, centred", {2, 0, 19, 0}, C, 19, L("128x128")},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {15,
         1,
         {
             {"big font, centred", NB, C, 3, U(491)},
             {"box, button, centred", {4, 7, 33, 9}, C, 8, U(695), 6},
             {"box, button, centred", {4, 12, 33, 14}, C, 13, U(550), 36},
             {"box, button, centred", {4, 17, 33, 19}, C, 18, U(555), 37},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {22,
         1,
         {
             {"big font, centred", NB, C, 3, U(555)},
             {"box, button, centred", {23, 18, 30, 20}, C, 19, U(619), 15},
             {"box", {4, 18, 14, 20}, 5, 19, B(page_counter_text)},
             {"box, list, inert", {4, 7, 30, 17}, 0, 0, NONE},
             {"box, scroll bar", {31, 7, 33, 20}, 0, 0, NONE},
             {"box, button, centred", {15, 18, 22, 20}, C, 19, U(618), 16},
             {"big font", NB, 0, 5, L(" ")},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {12,
         1,
         {
             {"big font, centred", NB, C, 3, U(747)},
             {"box, button, centred", {7, 5, 30, 7}, C, 6, U(563), 1},
             {"box, button, centred", {7, 9, 30, 11}, C, 10, U(564), 2},
             {"box, button, group, centred, popup", {7, 13, 30, 15}, C, 14, U(485)},
             {"(sub-list) box, big font, letter grid, centred, consonants",
              {5, 8, 32, 20},
              C,
              18,
              B(menu_game_password),
              3},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"box, button, centred", {7, 17, 30, 19}, C, 18, U(491), 4},
             {"box, button, centred", {7, 21, 30, 23}, C, 22, U(570), 5},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {16,
         1,
         {
             {"big font, centred", NB, C, 3, U(491)},
             {"box, button, centred", {4, 10, 33, 12}, C, 11, U(695), 6},
             {"box, button, centred", {4, 14, 33, 16}, C, 15, U(616), 7},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {17,
         1,
         {
             {"big font, centred", NB, C, 3, U(695)},
             {"box, button, centred", {4, 7, 33, 9}, C, 8, U(696), 8},
             {"box, button, centred", {4, 11, 33, 13}, C, 12, U(697), 9},
             {"centred", {2, 0, 22, 0}, C, 16, U(608)},
             {"box, toggle, centred", {23, 15, 35, 17}, C, 16, U(604), 0, 1},
             {"centred", {23, 15, 35, 17}, C, 16, U(605)},
             {"centred", {2, 0, 22, 0}, C, 20, U(609)},
             {"box, toggle, centred", {23, 19, 35, 21}, C, 20, U(610), 0, 2},
             {"centred", {21, 19, 33, 21}, C, 20, U(611)},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {18,
         1,
         {
             {"big font, centred", NB, C, 3, U(696)},
             {"box, slider", {18, 8, 33, 10}, 0, 0, NONE, 0, 3},
             {"centred", {4, 0, 17, 0}, C, 9, U(593)},
             {"text", NB, 19, 9, L("-")},
             {"text", NB, 32, 9, L("+")},
             {"box, slider", {18, 14, 33, 16}, 0, 0, NONE, 0, 4},
             {"centred", {4, 0, 17, 0}, C, 15, U(600)},
             {"text", NB, 19, 15, L("-")},
             {"text", NB, 32, 15, L("+")},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {19,
         1,
         {
             {"big font, centred", NB, C, 3, U(697)},
             {"box, slider", {18, 6, 33, 8}, 0, 0, NONE, 0, 5},
             {"text", NB, 4, 7, U(596)},
             {"text", NB, 19, 7, L("-")},
             {"text", NB, 32, 7, L("+")},
             {"box, slider", {18, 10, 33, 12}, 0, 0, NONE, 0, 6},
             {"text", NB, 4, 11, U(599)},
             {"text", NB, 19, 11, L("-")},
             {"text", NB, 32, 11, L("+")},
             {"text", NB, 4, 14, U(603)},
             {"box, toggle, centred", {21, 13, 33, 15}, C, 14, U(604), 0, 7},
             {"centred", {21, 13, 33, 15}, C, 14, U(605)},
             {"text", NB, 4, 17, U(606)},
             {"box, toggle, centred", {21, 16, 33, 18}, C, 17, U(604), 0, 8},
             {"centred", {21, 16, 33, 18}, C, 17, U(605)},
             {"text", NB, 4, 20, U(607)},
             {"box, toggle, centred", {21, 19, 33, 21}, C, 20, U(604), 0, 9},
             {"centred", {21, 19, 33, 21}, C, 20, U(605)},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {20,
         1,
         {
             {"big font, centred", NB, C, 3, U(570)},
             {"box, button, centred", {4, 8, 33, 10}, C, 9, U(613), 10},
             {"box, button, centred", {4, 12, 33, 14}, C, 13, U(614), 11},
             {"box, button, centred", {4, 16, 33, 18}, C, 17, U(615), 12},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {21,
         1,
         {
             {"big font, centred", NB, C, 3, U(570)},
             {"box, button, centred", {4, 12, 33, 14}, C, 13, U(614), 11},
             {"box, button, centred", {4, 16, 33, 18}, C, 17, U(615), 12},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {23,
         1,
         {
             {"big font, centred", NB, C, 3, U(567)},
             {"box, button, centred", {23, 18, 30, 20}, C, 19, U(619), 15},
             {"box", {4, 18, 14, 20}, 5, 19, B(page_counter_text)},
             {"box, list, inert", {4, 7, 30, 17}, 0, 0, NONE},
             {"box, scroll bar", {31, 7, 33, 20}, 0, 0, NONE},
             {"box, button, centred", {15, 18, 22, 20}, C, 19, U(618), 16},
             {"big font, centred", NB, C, 5, U(568)},
             {"box, button, toggle, centred", {4, 21, 33, 23}, C, 22, U(620), 0, 10},
             {"centred", {5, 0, 32, 0}, C, 22, U(621)},
             {"centred", NB, C, 25, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {13,
         1,
         {
             {"big font, centred", NB, C, 3, U(563)},
             {"box, button, centred", {6, 19, 17, 21}, C, 20, U(503), 38},
             {"group, inert", NB, 0, 0, NONE},
             {"(sub-list) box, big font, letter grid, centred",
              {5, 11, 32, 23},
              C,
              21,
              B(menu_save_name),
              39},
             {"(sub-list) end", NB, 0, 0, NONE},
             {"box", {6, 6, 31, 8}, 8, 7, B(card_label)},
             {"text", NB, 15, 7, L(" ")},
             {"box, list", {6, 9, 29, 15}, 0, 0, NONE, 43},
             {"box, scroll bar", {30, 9, 31, 15}, 0, 0, NONE},
             {"box", {6, 16, 31, 18}, 7, 17, B(card_choice_title)},
             {"box, button, centred", {19, 19, 31, 21}, C, 20, U(500), 41},
             {"box, button, centred", {6, 22, 31, 24}, C, 23, U(572), 42},
             {"centred", NB, C, 26, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {14,
         1,
         {
             {"big font, centred", NB, C, 3, U(564)},
             {"box, button, centred", {6, 19, 17, 21}, C, 20, U(499), 40},
             {"box, button, centred", {19, 19, 31, 21}, C, 20, U(500), 41},
             {"box, button, centred", {6, 22, 31, 24}, C, 23, U(572), 42},
             {"box", {6, 6, 31, 8}, 8, 7, B(card_label)},
             {"text", NB, 15, 7, L(" ")},
             {"box, list", {6, 9, 29, 15}, 0, 0, NONE, 43},
             {"box, scroll bar", {30, 9, 31, 15}, 0, 0, NONE},
             {"box", {6, 16, 31, 18}, 7, 17, B(card_choice_title)},
             {"centred", NB, C, 26, U(492)},
             {"end", NB, 0, 0, NONE},
         }},
        {27,
         1,
         {
             {"box", {1, 0, 36, 2}, 0, 0, NONE},
             {"box, list, centred", {1, 3, 36, 10}, C, 0, NONE},
             {"text", NB, 10, 1, B(unit_list_header)},
             {"text", NB, 3, 1, U(623)},
             {"text", NB, 22, 1, U(624)},
             {"box", {1, 11, 36, 14}, 0, 0, NONE},
             {"centred", {0, 0, 21, 0}, C, 12, U(625)},
             {"centred", {16, 0, 36, 0}, C, 12, U(759)},
             {"centred", {0, 0, 21, 0}, C, 13, U(626)},
             {"centred", {16, 0, 36, 0}, C, 13, U(628)},
             {"end", NB, 0, 0, NONE},
         }},
    };
    return t;
}

bool is_sub(const Row &r) {
    // 11 is the length of the prefix with its trailing space. The same number is used to step over
    // it in is_end_row and flags_of, so a new prefix means changing all three.
    return std::strncmp(r.kind, "(sub-list) ", 11) == 0;
}

bool is_end_row(const Row &r) {
    // True for both sorts of end marker, "end" and "(sub-list) end". Callers that must tell them
    // apart use the nesting depth.
    return std::strcmp(r.kind + (is_sub(r) ? 11 : 0), "end") == 0;
}

// The flags a kind's words stand for.
uint32_t flags_of(const Row &r) {
    // An end marker is a flag value of its own and not a word in the list below, so it is settled
    // first. The tests likewise compare flags with MIF_END as a whole before they look at single
    // bits.
    if (is_end_row(r)) return MIF_END;
    // "text" stands for no flag at all. It is listed so that a plain text row counts as known
    // while adding 0.
    static const std::pair<const char *, uint32_t> WORDS[] = {
        {"box", MIF_BOX},
        {"button", MIF_BUTTON},
        {"big font", MIF_BIG_FONT},
        {"slider", MIF_SLIDER},
        {"group", MIF_GROUP},
        {"radio", MIF_RADIO},
        {"radio head", MIF_RADIO_HEAD},
        {"toggle", MIF_TOGGLE},
        {"list", MIF_LIST},
        {"letter grid", MIF_LETTER_GRID},
        {"scroll bar", MIF_SCROLL_BAR},
        {"choice view", MIF_CHOICE_VIEW},
        {"centred", MIF_CENTRED},
        {"popup", MIF_POPUP},
        {"consonants", MIF_CONSONANTS},
        {"inert", MIF_INERT},
        {"flow", MIF_FLOW},
        {"text", 0},
    };
    uint32_t f = 0;
    // Splits at the commas after stepping over the prefix. "(sub-list) radio, centred" yields
    // "radio" and " centred"; the leading space is dropped below, and the result is MIF_RADIO |
    // MIF_CENTRED.
    std::stringstream words(r.kind + (is_sub(r) ? 11 : 0));
    std::string w;
    while (std::getline(words, w, ',')) {
        if (!w.empty() && w[0] == ' ') w.erase(0, 1);
        bool known = false;
        // Whole-string comparison, with the comma operator setting the bit and the mark together
        // under the one if. A misspelt word adds no bit and is reported by name, which is easier
        // to follow than the flag mismatch it causes later.
        for (const auto &[name, bit] : WORDS)
            if (w == name) f |= bit, known = true;
        EXPECT_TRUE(known) << "unknown kind word '" << w << "'";
    }
    return f;
}

// Every UI text the menus name gets a text of its own, of a length that
// varies from id to id; the pictures' texts are chosen to be told apart.
fx::MenuArtSpec spec_for_menus() {
    // Texts are made from the ids in the table, so a new row gets one without further work. Id 552
    // gives "T552" and 552 % 7 = 6 dots, ten characters; id 494 gives "T494" and four dots. The
    // differing lengths make the centring checks meet both odd and even widths.
    fx::MenuArtSpec s = menu_test::default_spec();
    for (const MenuTable &m : menus())
        for (const Row &r : m.rows)
            if (r.shown.id >= 0)
                s.ui[r.shown.id] = "T" + std::to_string(r.shown.id) + std::string(r.shown.id % 7, '.');
    const std::pair<int, const char *> named[] = {
        {482, "MORVO"},   {551, "NEW GAME"}, {484, "LOAD"},   {485, "PASSWORD"}, {491, "OPTIONS"},
        {492, "PRESS X"}, {747, "PAUSED"},   {563, "SAVE"},   {570, "END GAME"}, {695, "SETTINGS"},
        {696, "SPEEDS"},  {608, "FOG"},      {604, "OFF"},    {605, "ON"},       {609, "OVERLAY"},
        {610, "SHOWN"},   {611, "HIDDEN"},   {623, "UNIT"},   {624, "COUNT"},    {625, "HELP A"},
        {759, "HELP B"},  {626, "HELP C"},   {628, "HELP D"},
    };
    // Runs after the generated texts so that these names replace them. The cells expected in the
    // picture tests follow from the lengths of these names; changing "LOAD" to a longer word would
    // move its first cell.
    for (const auto &[id, text] : named) s.ui[id] = text;
    return s;
}

// Length in characters, not cells: the caller doubles it for the big font. An item without a text
// counts as 0, which takes it out of the checks on text places.
int text_len(const MenuItem &it) {
    const char *t = menu_item_text(&it);
    return t ? int(std::strlen(t)) : 0;
}

TEST(MenuDefs, TheTableHoldsTheNineteenMenusInOrder) {
    // Slot order, which differs from the order of menus(): slot 0 holds menu 13, while the first
    // table is menu 0. The other tests therefore look menus up by id and do not depend on the
    // slots.
    const int32_t ids[MENU_COUNT] = {13, 14, 23, 27, 0, 1, 2, 4, 5, 6, 15, 22, 12, 16, 17, 18, 19, 20, 21};
    ASSERT_EQ(menus().size(), size_t(MENU_COUNT));
    for (int s = 0; s < MENU_COUNT; ++s) {
        EXPECT_EQ(menu_table[s].id, ids[s]) << "slot " << s;
        // The field next to the id has to stay 0 in every slot.
        EXPECT_EQ(menu_table[s].zero, 0u);
        EXPECT_NE(menu_table[s].items, nullptr) << "menu " << ids[s];
    }
}

// Every item of every menu, after the layout pass: the kinds, texts,
// actions and option kinds as designed; boxes one column right and every
// row moved so that the menu's top element is on row 4; nothing outside the
// 40 x 30 grid, centred texts inside their boxes; the nesting as designed.
TEST(MenuDefs, EveryItemOfEveryMenuAfterTheLayoutPass) {
    // The texts have to be in place before menu_init_layouts runs, because the column of a centred
    // text is worked out from its length. Each test here keeps that order.
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    for (const MenuTable &m : menus()) {
        SCOPED_TRACE("menu " + std::to_string(m.id));
        const MenuItem *list = menu_list(m.id);
        ASSERT_NE(list, nullptr);
        // Checked before any item is read, so that indexing list by row number stays inside its
        // MENU_ITEMS entries.
        ASSERT_LE(m.rows.size(), size_t(MENU_ITEMS));
        // The shift, from the rows as designed.
        int top = MENU_GRID_ROWS;
        for (const Row &r : m.rows) {
            const uint32_t f = flags_of(r);
            if (f == MIF_END) continue;
            // Boxes count by their upper edge and texts by their row, sub-lists included. Items
            // without a text are skipped for the row, since their filler 0 would otherwise become
            // the top of almost any menu. In the title menu the heading on row 6 wins over the
            // first box on row 10.
            if ((f & MIF_BOX) && r.box.y0 < top) top = r.box.y0;
            if ((r.shown.id >= 0 || r.shown.literal || r.shown.buffer) && r.row < top) top = r.row;
        }
        // The same shift for the whole menu, upwards or downwards. The title menu's top of 6 gives
        // -2, so its box {4, 10, 33, 12} ends at {5, 8, 34, 10}. The production list has a box at
        // row 0 and gets +4.
        const int dy = 4 - top;
        // Measured again from the laid-out items, independently of dy, so a shift that is
        // consistent but wrong still fails at the end.
        int laid_top = MENU_GRID_ROWS;
        std::vector<int> depth_of(m.rows.size()); // as the list's nesting says
        for (int i = 0, depth = 0; i < int(m.rows.size()); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            const Row &r = m.rows[size_t(i)];
            const MenuItem &it = list[i];
            const uint32_t f = flags_of(r);
            // Stored before a group raises the depth and before an end marker lowers it. A group
            // thus belongs to the level around it, and a sub-list's end marker to the sub-list.
            depth_of[size_t(i)] = depth;
            EXPECT_EQ(is_sub(r), depth > 0) << "sub-list membership";
            // Fatal, unlike the comparisons after it: the branches below are chosen by the row's
            // flags and would mean nothing for an item of another kind. A failure here ends the
            // test, so later menus are not looked at until it is mended.
            ASSERT_EQ(it.flags, f);
            if (f == MIF_END) {
                EXPECT_EQ(it.text_id, 0);
                EXPECT_EQ(it.text, nullptr);
                EXPECT_EQ(it.action, 0);
                if (depth == 0) {
                    EXPECT_EQ(i, int(m.rows.size()) - 1) << "the top-level end closes the list";
                }
                // Leaves the sub-list. At the last row it takes the depth to -1, which is harmless
                // because the loop is over; on an earlier row the check just above would have
                // failed first.
                --depth;
                continue;
            }
            // Items after this one belong to the group's sub-list until the next end marker.
            if (f & MIF_GROUP) ++depth;
            EXPECT_EQ(it.text_id, r.shown.id);
            if (r.shown.buffer)
                EXPECT_EQ(it.text, r.shown.buffer);
            else if (r.shown.literal)
                EXPECT_STREQ(it.text, r.shown.literal);
            else
                EXPECT_EQ(it.text, nullptr);
            EXPECT_EQ(it.action, r.action);
            EXPECT_EQ(it.option_kind, r.option);
            // No menu has been opened yet at this point, so each item still has its starting
            // value.
            EXPECT_EQ(it.value, 0);
            // Places.
            const int bx = (f & MIF_BOX) ? 1 : 0, by = (f & MIF_BOX) ? dy : 0;
            // Only real boxes move. In menu 17 the label's span {2, 0, 22, 0} has no box flag and
            // must come out unchanged, although its text goes one column right and one row down.
            EXPECT_EQ(it.box_x0, r.box.x0 + bx);
            EXPECT_EQ(it.box_x1, r.box.x1 + bx);
            EXPECT_EQ(it.box_y0, r.box.y0 + by);
            EXPECT_EQ(it.box_y1, r.box.y1 + by);
            // Compared for each item but the end markers, whether or not it shows a text: unlike
            // the box, the row always moves by dy.
            EXPECT_EQ(it.text_row, r.row + dy);
            if (r.col != C) {
                EXPECT_EQ(it.text_col, r.col + 1);
            }
            if (f & MIF_BOX) {
                EXPECT_LE(it.box_x0, it.box_x1);
                EXPECT_LE(it.box_y0, it.box_y1);
                EXPECT_GE(it.box_x0, 0);
                EXPECT_GE(it.box_y0, 0);
                // Strictly less, because x1 and y1 are the last cells of the box and not one past
                // them.
                EXPECT_LT(it.box_x1, MENU_GRID_COLS);
                EXPECT_LT(it.box_y1, MENU_GRID_ROWS);
                if (it.box_y0 < laid_top) laid_top = it.box_y0;
            }
            // Width in cells; a big-font character takes two. A buffer's spaces count as well, so
            // an empty name or password field is checked at its full width.
            const int width = text_len(it) * ((f & MIF_BIG_FONT) ? 2 : 1);
            if (width > 0) {
                EXPECT_GE(it.text_col, 0);
                EXPECT_LE(it.text_col + width, MENU_GRID_COLS);
                EXPECT_GE(it.text_row, 0);
                EXPECT_LT(it.text_row, MENU_GRID_ROWS);
                if (it.text_row < laid_top) laid_top = it.text_row;
                // A centred text on its own box lies inside it.
                if ((f & MIF_CENTRED) && it.box_x1 != 0) {
                    // Text and box have to be compared in the same position. With the box flag
                    // both have already moved right by one. A bare span has not, so one is added:
                    // "FOG" in the span 2 to 22 is laid out on cells 12 to 14 and is held to 3 to
                    // 23.
                    const int shift = (f & MIF_BOX) ? 0 : 1; // a bare box does not move
                    EXPECT_GE(it.text_col, it.box_x0 + shift);
                    EXPECT_LE(it.text_col + width - 1, it.box_x1 + shift);
                }
            }
        }
        EXPECT_EQ(laid_top, 4) << "the top element on row 4";
        // The copy stops at the top-level end marker.
        for (int i = int(m.rows.size()); i < MENU_ITEMS; ++i) EXPECT_EQ(list[i].flags, MIF_END);
        // The top level, and each group's level, as the model walks them.
        std::vector<int> want_top;
        // Headings and footers belong here too: at this level menu_list_selectable leaves out only
        // the end markers and what lies inside groups. For the title menu that gives 0, 1, 2, 3,
        // 6, 7, with 4 and 5 inside the password group.
        for (int i = 0; i < int(m.rows.size()); ++i)
            if (depth_of[size_t(i)] == 0 && !is_end_row(m.rows[size_t(i)])) want_top.push_back(i);
        int idx[MENU_ITEMS];
        // With -1 for the group it lists the outermost level, writes the indexes into idx and
        // returns how many. idx has room for every item of a list.
        int n = menu_list_selectable(list, -1, idx);
        EXPECT_EQ(std::vector<int>(idx, idx + n), want_top) << "top level";
        for (int g : want_top) {
            if (!(list[g].flags & MIF_GROUP)) continue;
            std::vector<int> want;
            // A group that is not a popup stays on its own level ahead of its items; a popup
            // leaves only its items. The name entry in menu 13 gives 2, 3, the password popup in
            // menu 0 gives 4 alone.
            if (!(list[g].flags & MIF_POPUP)) want.push_back(g);
            // Stops at the first end marker, which is enough because no sub-list in the table
            // contains another group.
            for (int j = g + 1; !is_end_row(m.rows[size_t(j)]); ++j) want.push_back(j);
            n = menu_list_selectable(list, g, idx);
            EXPECT_EQ(std::vector<int>(idx, idx + n), want) << "level of group " << g;
        }
    }
}

// What the screens and the drawing rely on between items, over all menus.
TEST(MenuDefs, ItemsTheScreensFindBesideEachOther) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    // The actions that a set of radio items may carry. A new radio set needs its action added
    // here, or its head fails the check below.
    const std::set<int> radio_actions = {MACT_SET_SIDE,      MACT_SET_RESOURCES, MACT_SET_UNITS,
                                         MACT_SET_OPPONENTS, MACT_SET_ERA,       MACT_SET_SIZE_FILTER};
    int flow_items = 0;
    for (const MenuTable &m : menus()) {
        SCOPED_TRACE("menu " + std::to_string(m.id));
        const MenuItem *list = menu_list(m.id);
        const int n = int(m.rows.size());
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            const MenuItem &it = list[i];
            // Has to come before the single-bit tests, which are meaningful only for real items.
            // The looks at neighbouring items below rule out MIF_END for the same reason.
            if (it.flags == MIF_END) continue;
            if (it.flags & MIF_SCROLL_BAR) {
                // Keeps the look at item i - 1 inside the list.
                ASSERT_GT(i, 0);
                EXPECT_TRUE(list[i - 1].flags != MIF_END && (list[i - 1].flags & MIF_LIST))
                    << "a scroll bar follows its list";
            }
            if (it.flags & MIF_LIST) {
                // The frame takes the first and last row of the box, so the rows left for entries
                // are the difference less one. A list box from 8 to 14 shows 14 - 8 - 1 = 5.
                EXPECT_GE(it.box_y1 - it.box_y0 - 1, 1) << "a list shows a row";
            }
            if (it.flags & MIF_TOGGLE) {
                // A toggle has two texts but one item: its own text is the first and the next item
                // holds the second. Putting anything between the two would make that item the
                // second text.
                EXPECT_NE(list[i + 1].flags, MIF_END) << "the second text follows the toggle";
                EXPECT_NE(it.option_kind, 0);
            }
            if (it.flags & MIF_SLIDER) {
                EXPECT_NE(it.option_kind, 0);
            }
            // The converse of the two checks above: an option kind on any other sort of item is a
            // mistake in the table.
            if (it.option_kind) {
                EXPECT_TRUE(it.flags & (MIF_TOGGLE | MIF_SLIDER));
            }
            if (it.flags & MIF_RADIO_HEAD) {
                EXPECT_TRUE(list[i - 1].flags & MIF_GROUP) << "the head opens its group's sub-list";
                EXPECT_TRUE(radio_actions.count(it.action)) << "the head carries the set's action";
                EXPECT_TRUE(it.flags & MIF_RADIO);
            }
            if (it.flags & MIF_CHOICE_VIEW) {
                // Looks ahead for whichever comes first, a radio head or another view. In menu 5
                // the view at 1 passes the group at 2 and stops at the head at 3. Reaching another
                // view first would mean that this one has no set of its own.
                int j = i + 1;
                while (j < n &&
                       !(list[j].flags != MIF_END && (list[j].flags & (MIF_RADIO_HEAD | MIF_CHOICE_VIEW))))
                    ++j;
                ASSERT_LT(j, n);
                EXPECT_TRUE(list[j].flags & MIF_RADIO_HEAD)
                    << "a view's radio set comes before the next view";
            }
            if (it.flags & MIF_FLOW) {
                ++flow_items;
                EXPECT_EQ(m.id, 5) << "only the opponents' set is a flow";
                EXPECT_TRUE(it.flags & MIF_RADIO);
            }
            if (it.flags & MIF_LETTER_GRID) {
                // The field the grid types into: spaces only at start.
                ASSERT_NE(it.text, nullptr);
                // strlen is used, so the field must be filled with spaces to its full length and
                // then ended; a shorter text or a missing terminator changes the count. The item's
                // action tells which of the two lengths applies.
                const size_t len = std::strlen(it.text);
                EXPECT_EQ(len,
                          size_t(it.action == MACT_NAME_FIELD ? MENU_SAVE_NAME_CHARS : MENU_PASSWORD_CHARS));
                EXPECT_EQ(std::string(it.text), std::string(len, ' '));
            }
        }
    }
    EXPECT_EQ(flow_items, 8) << "the opponents' head and its seven choices";
    // The two password fields are different buffers, so typing in one does
    // not show in the other.
    EXPECT_NE(menu_list(MENU_TITLE)[4].text, menu_list(MENU_PAUSE)[4].text);
    // Starting texts of the buffers shown.
    EXPECT_STREQ(scenario_info_text, "  ");
    EXPECT_STREQ(card_label, "Slot 1");
    // 21 spaces, not an empty text. From its laid-out column 8 the title reaches cell 28, inside
    // the box that ends at 32.
    EXPECT_EQ(std::string(card_choice_title), std::string(21, ' '));
}

TEST(MenuDefs, OpeningEachMenuFocusesItsFirstFocusableItem) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    for (const MenuTable &m : menus()) {
        // The menus are opened one after another without closing, so this also shows that each
        // opening sets the focus anew. In menu 5 it passes over two headings and a choice view to
        // the group at 2... which is item 2 because the view stands at 1 behind a single heading.
        menu_open(m.id);
        EXPECT_EQ(menu_focus, m.first_focus) << "menu " << m.id;
    }
}

// Pictures through the real drawing, read back from the framebuffer.
constexpr uint16_t BG = 20 | 5 << 5 | 31 << 10;
// BG with 12 taken from each five-bit channel and the result stopped at 0: 20 becomes 8, 5 becomes
// 0 and 31 becomes 19. The middle channel shows that the subtraction must not wrap round or borrow
// from its neighbour.
constexpr uint16_t BG_DARK = 8 | 0 << 5 | 19 << 10;

// Needed before each menu_render. Pixels the menu does not touch are compared with BG, and without
// a refill the last drawing would show through and be darkened a second time.
void fill_picture() {
    for (auto &row : framebuffer)
        for (uint16_t &p : row) p = BG;
}

// Takes x first like the rest of the helpers, while the framebuffer is indexed by row first.
uint16_t px(int x, int y) {
    return framebuffer[y][x];
}

// A text's glyphs from a cell, in the small or the big font (two cells a
// character), spaces skipped.
void expect_text(int col, int row, bool big, int variant, const char *text) {
    // Samples the top-left pixel of each glyph, where the test font has a colour for each font,
    // variant and character. Variant 3 is expected for the focused item or a list's current row, 2
    // for the other buttons and 1 for headings and footers. The letter grid differs: its cursor
    // cell has 1 and the other letters 2.
    for (int k = 0; text[k]; ++k) {
        if (text[k] == ' ') continue;
        const int c = col + k * (big ? 2 : 1);
        EXPECT_EQ(px(8 * c, 8 * row), fx::menu_glyph_colour(big, variant, (unsigned char)text[k]))
            << "'" << text << "' character " << k << " at cell " << c << "," << row;
    }
}

// Takes laid-out cells, last column and row included. Two opposite corners are enough to fix both
// the place and the size of the box.
void expect_box(int x0, int y0, int x1, int y1) {
    EXPECT_EQ(px(8 * x0, 8 * y0), fx::menu_tile_colour(8)) << "top-left of " << x0 << "," << y0;
    EXPECT_EQ(px(8 * x1, 8 * y1), fx::menu_tile_colour(17)) << "bottom-right of " << x1 << "," << y1;
}

TEST(MenuDefsPicture, TitleMenu) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    // Decides what becomes of the background: with 1 the picture is left alone, with 0 the pause
    // menu darkens it.
    menu_title_mode = 1;
    menu_open(MENU_TITLE);
    ASSERT_EQ(menu_focus, 1);
    fill_picture();
    menu_render();
    EXPECT_EQ(px(0, 0), BG) << "the title keeps its picture";
    // Everything two rows up and one column right; the heading centred
    // about column 19 in the big font.
    expect_text(15, 4, true, 1, "MORVO");
    // The texts sit one row below the upper edge of their boxes. "LOAD" on cells 18 to 21 in the
    // box from 5 to 34 has 13 cells free on either side.
    expect_box(5, 8, 34, 10);
    expect_text(16, 9, false, 3, "NEW GAME");
    expect_box(5, 12, 34, 14);
    expect_text(18, 13, false, 2, "LOAD");
    expect_box(5, 16, 34, 18);
    expect_text(16, 17, false, 2, "PASSWORD");
    expect_box(5, 20, 34, 22);
    expect_text(17, 21, false, 2, "OPTIONS");
    // The footer, centred on the last box, over the picture.
    expect_text(17, 27, false, 1, "PRESS X");
    // The closed password group draws no grid.
    EXPECT_NE(px(8 * 10, 8 * 10), fx::menu_glyph_colour(true, 2, 'B'));
}

TEST(MenuDefsPicture, PauseMenuWithItsPasswordEntryOpen) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    menu_title_mode = 0;
    menu_open(MENU_PAUSE);
    // Copies exactly the field's characters, so the terminator behind them stays where it was.
    std::memcpy(menu_game_password, "QX      ", MENU_PASSWORD_CHARS);
    fill_picture();
    menu_render();
    EXPECT_EQ(px(319, 239), BG_DARK) << "the game darkened under it";
    expect_text(14, 4, true, 1, "PAUSED");
    expect_box(8, 6, 31, 8);
    expect_text(18, 7, false, 3, "SAVE");
    expect_box(8, 22, 31, 24);
    expect_text(16, 23, false, 2, "END GAME");
    expect_text(17, 26, false, 1, "PRESS X");
    // The password group opened: the consonant grid, 13 cells a row, its
    // cursor on the first cell, and the typed field under it.
    MenuItem *list = menu_list(MENU_PAUSE);
    // Opening the group by hand takes three steps that belong together: the group's value, the
    // open item, and the focus moved to the grid at 4 inside it. menu_focus alone would point into
    // a sub-list that is still closed.
    list[3].value = 1;
    menu_open_item = 3;
    menu_focus = 4;
    fill_picture();
    menu_render();
    expect_box(6, 9, 33, 21);
    // A letter takes two cells each way, so column n of the grid starts at cell 7 + 2n. Q is the
    // thirteenth consonant, n = 12, hence cell 31; R starts the next line, two rows down at cell
    // 7.
    expect_text(7, 10, true, 1, "B");
    expect_text(9, 10, true, 2, "C");
    expect_text(31, 10, true, 2, "Q");
    expect_text(7, 12, true, 2, "R");
    // Centred by the whole field: eight characters are 16 cells, 12 to 27 in the box from 6 to 33.
    // The six trailing spaces count, so the letters stay put while the player types.
    expect_text(12, 19, true, 1, "QX");
    EXPECT_NE(std::string(menu_title_password), "QX      ") << "the title menu's field is its own";
}

TEST(MenuDefsPicture, SettingsMenuShowsItsTogglesFromTheSettings) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    menu_title_mode = 0;
    // One state of both settings with the first cell and the text each toggle must show. The two
    // toggles run opposite ways: fog on picks the second text, overlay on the first. "SHOWN"
    // starts at 28 in the box from 24 to 36, while "HIDDEN" is centred on its own span and starts
    // at 25.
    struct Case {
        uint8_t fog;
        int32_t overlay;
        int fog_col;
        const char *fog_text;
        int overlay_col;
        const char *overlay_text;
    };
    // Fog on shows the toggle's second text; the overlay shown is its own
    // text, hidden the second, centred on that item's box two columns left.
    const Case cases[] = {
        {1, 0, 29, "ON", 25, "HIDDEN"},
        {0, 1, 29, "OFF", 28, "SHOWN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fog_text);
        // Written before the menu is opened and drawn. Both cases run in the same environment, so
        // each has to set both settings itself.
        fog_enabled = c.fog;
        hud_overlay = c.overlay;
        menu_open(17);
        fill_picture();
        menu_render();
        expect_text(12, 4, true, 1, "SETTINGS");
        expect_text(17, 9, false, 3, "SPEEDS");
        expect_text(12, 17, false, 1, "FOG");
        expect_box(24, 16, 36, 18);
        expect_text(c.fog_col, 17, false, 2, c.fog_text);
        expect_text(10, 21, false, 1, "OVERLAY");
        expect_box(24, 20, 36, 22);
        expect_text(c.overlay_col, 21, false, 2, c.overlay_text);
    }
    // The framebuffer still holds the second case. "OFF" on cells 29 to 31 has an F on cell 30,
    // where "ON" would have its N.
    EXPECT_EQ(px(8 * 30, 8 * 17), fx::menu_glyph_colour(false, 2, 'F')) << "off: not the second text";
}

TEST(MenuDefsPicture, ProductionListOverTheGame) {
    MenuEnv env(spec_for_menus());
    menu_init_layouts();
    menu_title_mode = 0;
    menu_open(MENU_UNIT_LIST);
    // The header, the rows, their count and the current row are written after menu_open, so the
    // picture depends on these values and not on what opening the menu leaves in them.
    std::snprintf(unit_list_header, sizeof unit_list_header, "HDR");
    std::snprintf(unit_list_rows[0], sizeof unit_list_rows[0], "AB 3");
    std::snprintf(unit_list_rows[1], sizeof unit_list_rows[1], "CD 7");
    unit_list_row_count = 2;
    // On a list, value is the index of the current row, here the second. On a group, as in the
    // pause menu's test, it marks the group as open.
    menu_list(MENU_UNIT_LIST)[1].value = 1;
    fill_picture();
    menu_render();
    EXPECT_EQ(px(319, 239), BG) << "the game stays as it is";
    // Four rows down: the header box on row 4.
    expect_box(2, 4, 37, 6);
    expect_text(4, 5, false, 2, "UNIT");
    expect_text(11, 5, false, 2, "HDR");
    expect_text(23, 5, false, 2, "COUNT");
    // Rows start below the frame's upper edge: entry k is on row 8 + k, so six fit between 7 and
    // 14. The current row has variant 3 and the other 2. Row 10 has to show the box's filling,
    // since unit_list_row_count is 2.
    expect_box(2, 7, 37, 14);
    expect_text(4, 8, false, 2, "AB 3");
    expect_text(4, 9, false, 3, "CD 7");
    EXPECT_EQ(px(8 * 4, 8 * 10), fx::menu_tile_colour(4)) << "two rows only";
    // The help texts are centred on two spans that overlap, 0 to 21 and 16 to 36 before the shift.
    // Short texts keep clear of each other: "HELP A" takes cells 9 to 14 and "HELP B" 24 to 29.
    expect_box(2, 15, 37, 18);
    expect_text(9, 16, false, 2, "HELP A");
    expect_text(24, 16, false, 2, "HELP B");
    expect_text(9, 17, false, 2, "HELP C");
    expect_text(24, 17, false, 2, "HELP D");
}

} // namespace
