// Menu model: table, working copy, layout, options, navigation, message box,
// hit test, fixed-advance text and the info page.
#include "console/menudata.h"

#include <cstdio>
#include <cstring>

#include "console/card.h"
#include "console/gfx.h"
#include "console/hud.h"
#include "console/menu.h"
#include "console/menudefs.h"
#include "console/menudraw.h"
#include "console/text.h"
#include "engine/regions.h"
#include "engine/snd.h"

// The built-in menus in table order (their lists are in menudefs.cpp).
MenuDef menu_table[MENU_COUNT] = {
    {13, 0, menudef_save},       {14, 0, menudef_load},          {23, 0, menudef_objectives},
    {27, 0, menudef_unit_list},  {0, 0, menudef_title},          {1, 0, menudef_new_game},
    {2, 0, menudef_campaign},    {4, 0, menudef_custom},         {5, 0, menudef_custom_options},
    {6, 0, menudef_scenario},    {15, 0, menudef_title_options}, {22, 0, menudef_hints},
    {12, 0, menudef_pause},      {16, 0, menudef_game_options},  {17, 0, menudef_settings},
    {18, 0, menudef_speeds},     {19, 0, menudef_sound},         {20, 0, menudef_end_campaign},
    {21, 0, menudef_end_custom},
};
// The working copies, in the order of menu_table. Layout, option values and open groups are
// written here, so the built-in lists stay unchanged.
MenuItem menu_items[MENU_COUNT][MENU_ITEMS] = {};
int32_t menu_layout_done = 0;

int32_t menu_focus = -1;
// Index of the group whose sub-list is open, -1 when input works on the top level.
int32_t menu_open_item = -1;
MenuStackEntry menu_stack[MENU_STACK_MAX] = {};
int32_t menu_stack_depth = 0;

int32_t msgbox_open = 0, msgbox_passive = 0;
MenuItem msgbox_items[MENU_ITEMS] = {};
char msgbox_lines[MSGBOX_LINES][MSGBOX_LINE_CHARS + 1] = {};

int32_t menu_spare_setting = 96;
int32_t show_objectives_page = 0;

char info_page_lines[INFO_PAGE_LINES][INFO_PAGE_LINE_CHARS + 1] = {};
int32_t info_page_line_count = 0;
int32_t hint_number = 1;
char page_counter_text[12] = "  ?\?/?\?  ";

char unit_list_rows[UNIT_LIST_MAX][UNIT_LIST_CHARS + 1] = {};
int32_t unit_list_row_count = 0;
char unit_list_header[17] = {};
ScenarioDescriptor scenario_table[SCENARIO_COUNT] = {};
int32_t scenario_filter_list[SCENARIO_COUNT] = {};
int32_t scenario_filter_count = 0;
char scenario_info_text[SCENARIO_INFO_CHARS + 1] = "  ";

const char MENU_GRID_FULL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_\xAD\xAE";
const char MENU_GRID_CONSONANTS[] = "BCDFGHJKLMNPQRSTVWXYZ\xAD\xAE";

namespace {

constexpr MenuItem END_MARKER = {MIF_END, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};

bool is_end(const MenuItem &item) {
    // Compares the whole flags word, not one bit. The same marker ends a group's sub-list and the
    // list itself, so readers have to keep track of the level.
    return item.flags == MIF_END;
}

bool has_own_box(const MenuItem &item) {
    // Looks at the coordinates and not at MIF_BOX, so an item can carry a box that serves only to
    // centre its text.
    return item.box_x0 != 0 || item.box_x1 != 0;
}

int text_length(const MenuItem &item) {
    const char *t = menu_item_text(&item);
    return t ? int(std::strlen(t)) : 0;
}

// The index after item i at its own level: a group's sub-list (with any
// groups nested in it) and its end marker are skipped.
int next_at_level(const MenuItem *list, int n, int i) {
    // For a group at 3 with items 4 and 5 and its marker at 6, the answer is 7. Nested groups are
    // passed by the recursive call.
    if (is_end(list[i]) || !(list[i].flags & MIF_GROUP)) return i + 1;
    int j = i + 1;
    while (j < n && !is_end(list[j])) j = next_at_level(list, n, j);
    return j + 1;
}

// Copies one built-in list (up to its top-level end marker, at most
// MENU_ITEMS items); returns the number of items copied.
int copy_list(MenuItem *dst, const MenuItem *src) {
    // Filling with markers first means that whatever follows the copied items reads as the end.
    for (int i = 0; i < MENU_ITEMS; ++i) dst[i] = END_MARKER;
    if (!src) return 1;
    int depth = 0;
    for (int i = 0; i < MENU_ITEMS; ++i) {
        dst[i] = src[i];
        if (is_end(src[i])) {
            // Only a marker outside all groups ends the copy, and it is counted in the result. The
            // others just close the innermost group.
            if (depth == 0) return i + 1;
            --depth;
        } else if (src[i].flags & MIF_GROUP) {
            ++depth;
        }
    }
    return MENU_ITEMS;
}

// Changes the items in place, so it has to run once on a fresh copy; a second run on the same list
// would shift its columns again.
void lay_out(MenuItem *list, int n) {
    // Centred texts: on their own box, else on the last box before them,
    // else about column 19.
    const MenuItem *boxed = nullptr;
    for (int i = 0; i < n; ++i) {
        MenuItem &it = list[i];
        if (is_end(it)) continue;
        if (it.flags & MIF_CENTRED) {
            const MenuItem *b = has_own_box(it) ? &it : boxed;
            const int base = b ? b->box_x0 : 0;
            const int half = b ? (b->box_x1 - b->box_x0 + 1) / 2 : 19;
            const int len = text_length(it);
            // A big-font character counts as two columns. In a box from 3 to 16, half is 7: six
            // normal characters start at column 3 + 4 = 7, six big ones at 3 + 1 = 4.
            const int f = (it.flags & MIF_BIG_FONT) ? half - len : half - len / 2;
            // A text wider than its box starts at the box's left edge.
            it.text_col = int8_t(f < 0 ? base : base + f);
        }
        // Remembered after the centring, so the texts that follow are centred on this box until
        // another one comes.
        if ((it.flags & MIF_BOX) || has_own_box(it)) boxed = &it;
    }
    // The topmost element goes to row 4, everything one column right.
    int m = MENU_GRID_ROWS;
    for (int i = 0; i < n; ++i) {
        const MenuItem &it = list[i];
        if (is_end(it)) continue;
        if ((it.flags & MIF_BOX) && it.box_y0 < m) m = it.box_y0;
        // Items without a text do not count, or their unused row could hold the whole menu down.
        if ((it.text_id >= 0 || it.text) && it.text_row < m) m = it.text_row;
    }
    // With the topmost element on row 7, dy is -3 and everything moves up three rows.
    const int dy = 4 - m;
    for (int i = 0; i < n; ++i) {
        MenuItem &it = list[i];
        if (is_end(it)) continue;
        it.text_col = int8_t(it.text_col + 1);
        it.text_row = int8_t(it.text_row + dy);
        if (it.flags & MIF_BOX) {
            it.box_x0 = int8_t(it.box_x0 + 1);
            it.box_x1 = int8_t(it.box_x1 + 1);
            it.box_y0 = int8_t(it.box_y0 + dy);
            it.box_y1 = int8_t(it.box_y1 + dy);
        }
    }
}

// Converts a setting to the scale of its menu item; menu_apply_option converts the other way. Game
// speed 6 becomes 6 x 8192 / 192 = 256, and the spare setting 96 becomes 128.
int32_t option_value(int32_t kind) {
    switch (kind) {
    case OPT_FOG:
        return fog_enabled != 0 ? 1 : 0;
    case OPT_HIDE_OVERLAY:
        // The option says hide while hud_overlay says shown, so the value is turned round here and
        // again in menu_apply_option.
        return hud_overlay == 0 ? 1 : 0;
    case OPT_SPARE:
        return menu_spare_setting * 256 / 192;
    case OPT_GAME_SPEED:
        return game_speed_setting * 8192 / 192;
    case OPT_MUSIC_VOLUME:
        return music_volume / 48;
    case OPT_SFX_VOLUME:
        return sfx_volume * 256 / 16383;
    case OPT_NOTICE_SOUNDS:
        return sound_enable_notices;
    case OPT_VOICES:
        return sound_enable_voices;
    case OPT_BUILDING_SOUNDS:
        return sound_enable_buildings;
    case OPT_SHOW_OBJECTIVES:
        return show_objectives_page;
    default:
        return 0;
    }
}

// The list and open index of the level that input and the focus work on.
MenuItem *current_level(int *open) {
    // An open message box takes all input and focus from the menu beneath. Its items have no
    // groups, hence the open index -1.
    if (msgbox_open) {
        *open = -1;
        return msgbox_items;
    }
    *open = menu_open_item;
    return menu_list(menu_current);
}

} // namespace

bool menu_focusable(const MenuItem *item) {
    // MIF_INERT wins over MIF_FOCUSABLE.
    return !is_end(*item) && (item->flags & MIF_FOCUSABLE) && !(item->flags & MIF_INERT);
}

const char *menu_item_text(const MenuItem *item) {
    // A text number of 0 or more wins over the item's own string, which may be null.
    if (item->text_id >= 0) return text_ui(item->text_id);
    return item->text;
}

const char *menu_grid_alphabet(const MenuItem *item) {
    return (item->flags & MIF_CONSONANTS) ? MENU_GRID_CONSONANTS : MENU_GRID_FULL;
}

// Starts again from the built-in lists, so calling it once more does not add up the shifts of
// lay_out, but it does discard the values held in the working copies.
void menu_init_layouts() {
    for (int s = 0; s < MENU_COUNT; ++s)
        lay_out(menu_items[s], copy_list(menu_items[s], menu_table[s].items));
    menu_layout_done = 1;
}

MenuItem *menu_list(int32_t id) {
    for (int s = 0; s < MENU_COUNT; ++s)
        if (menu_table[s].id == id) return menu_items[s];
    // No menu open (-1) also ends here, so callers have to expect null.
    return nullptr;
}

// Writes the item indices of one level to out, which needs room for MENU_ITEMS entries. At the top
// level a group counts as one item. With a group open at 3 and items 4 and 5 in it, the result is
// 3, 4, 5, or 4, 5 when the group is a popup.
int menu_list_selectable(const MenuItem *list, int open_index, int *out) {
    if (!list) return 0;
    const int n = MENU_ITEMS;
    int count = 0;
    int i = 0;
    if (open_index >= 0) {
        if (open_index >= n || is_end(list[open_index])) return 0;
        if (!(list[open_index].flags & MIF_POPUP)) out[count++] = open_index;
        i = open_index + 1;
    }
    for (; i < n && !is_end(list[i]); i = next_at_level(list, n, i)) out[count++] = i;
    return count;
}

void menu_select_first() {
    int open;
    const MenuItem *list = current_level(&open);
    // Stays -1 when the level has nothing to focus.
    menu_focus = -1;
    int idx[MENU_ITEMS];
    const int count = menu_list_selectable(list, open, idx);
    for (int k = 0; k < count; ++k)
        if (menu_focusable(&list[idx[k]])) {
            menu_focus = idx[k];
            return;
        }
}

// Switches menus without touching the stack, the title mode or the pending result; those stay with
// the caller.
void menu_open(int32_t id) {
    MenuItem *current = menu_list(menu_current);
    // A group's value marks it as open. It is cleared on leaving so that the group is closed when
    // this menu is shown again.
    if (current && menu_open_item >= 0 && menu_open_item < MENU_ITEMS) current[menu_open_item].value = 0;
    menu_open_item = -1;
    menu_current = id;
    if (MenuItem *list = menu_list(id))
        for (int i = 0; i < MENU_ITEMS; ++i)
            if (!is_end(list[i]) && list[i].option_kind != 0)
                list[i].value = option_value(list[i].option_kind);
    menu_select_first();
}

// Goes back one step: first out of an open group, then to the menu before this one, and at last
// out of the in-game menus. In title mode with an empty stack nothing happens.
void menu_back() {
    MenuItem *list = menu_list(menu_current);
    if (menu_open_item >= 0) {
        menu_focus = menu_open_item;
        if (list && menu_open_item < MENU_ITEMS) list[menu_open_item].value = 0;
        menu_open_item = -1;
        menu_click_sound(0);
    } else if (menu_stack_depth > 0 && menu_current != MENU_PAUSE) {
        const MenuStackEntry e = menu_stack[--menu_stack_depth];
        menu_open(e.id);
        // Set after menu_open, which has just moved the focus to the first item.
        menu_focus = e.focus;
        menu_click_sound(0);
    } else if (!menu_title_mode) {
        // menu_input_tick returns this on its next call and closes the menu.
        menu_result = MRES_CLOSE;
    }
}

void menu_apply_option(int32_t kind, int32_t value) {
    switch (kind) {
    case OPT_FOG:
        fog_enabled = uint8_t(value);
        break;
    case OPT_HIDE_OVERLAY:
        hud_overlay = value == 0 ? 1 : 0;
        break;
    case OPT_SPARE:
        menu_spare_setting = value * 192 / 256;
        break;
    case OPT_GAME_SPEED:
        // The division drops the remainder: 256 gives speed 6, 255 gives 5.
        game_speed_setting = value * 192 / 8192;
        break;
    case OPT_MUSIC_VOLUME:
        music_volume = value * 48;
        break;
    case OPT_SFX_VOLUME:
        sfx_volume = value * 16383 / 256;
        break;
    case OPT_NOTICE_SOUNDS:
        sound_enable_notices = value;
        break;
    case OPT_VOICES:
        sound_enable_voices = value;
        break;
    case OPT_BUILDING_SOUNDS:
        sound_enable_buildings = value;
        break;
    case OPT_SHOW_OBJECTIVES:
        show_objectives_page = value;
        break;
    default:
        break;
    }
}

// Builds the box as a list of its own: item 0 is the frame, items 1 to n the lines, then two
// buttons or a footer, then the end marker. Rows and columns are relative to the box until the
// loop near the end moves them into place.
void menu_message_box(const char *text, int32_t kind) {
    for (MenuItem &it : msgbox_items) it = MenuItem{};
    std::memset(msgbox_lines, 0, sizeof msgbox_lines);
    constexpr int WRAP = 30;
    const char *p = text ? text : "";
    int n = 0;
    while (n < MSGBOX_LINES) {
        while (*p == ' ' || *p == '\n') ++p;
        if (!*p) break;
        char *line = msgbox_lines[n];
        const char *start = p;
        int len = 0, last_space = -1;
        while (*p && *p != '\n' && len < WRAP) {
            if (*p == ' ') last_space = len;
            line[len++] = *p++;
        }
        // A full line goes back to its last space: with that space at 24, the line keeps 24
        // characters and the next one starts at 25. A word of 30 or more characters has no space
        // to break at and is split.
        if (len == WRAP && last_space >= 0) {
            len = last_space;
            p = start + last_space + 1;
        }
        line[len] = '\0';
        ++n;
        MenuItem &it = msgbox_items[n];
        // The number -1 makes menu_item_text use the string, which lies in msgbox_lines, so the
        // caller's text is not needed afterwards.
        it.text_id = -1;
        it.text = line;
        it.text_row = int8_t(n);
        it.text_col = int8_t((32 - len) / 2 + 1);
    }
    // Text past seven lines is dropped; the box is then that of seven lines.
    const int b = (24 - n) / 2;
    int last = n;
    if (kind == MSGBOX_QUESTION) {
        MenuItem &cancel = msgbox_items[++last];
        cancel = {MIF_BOX | MIF_BUTTON,
                  17,
                  int8_t(n + 3),
                  16,
                  int8_t(n + 2),
                  19,
                  int8_t(n + 4),
                  693,
                  nullptr,
                  14,
                  0,
                  0};
        MenuItem &confirm = msgbox_items[++last];
        confirm = {MIF_BOX | MIF_BUTTON,
                   12,
                   int8_t(n + 3),
                   11,
                   int8_t(n + 2),
                   15,
                   int8_t(n + 4),
                   694,
                   nullptr,
                   13,
                   0,
                   0};
    } else {
        MenuItem &footer = msgbox_items[++last];
        footer.text_id = int16_t(kind == MSGBOX_HELP ? 685 : 684);
        footer.text_row = int8_t(n + 4);
        footer.text_col = int8_t((34 - text_length(footer)) / 2 + 1);
    }
    // Starts at 1 because the frame is written below with its final coordinates.
    for (int i = 1; i <= last; ++i) {
        MenuItem &it = msgbox_items[i];
        it.text_col = int8_t(it.text_col + 3);
        it.text_row = int8_t(it.text_row + b);
        if (it.flags & MIF_BOX) {
            it.box_x0 = int8_t(it.box_x0 + 3);
            it.box_x1 = int8_t(it.box_x1 + 3);
            it.box_y0 = int8_t(it.box_y0 + b);
            it.box_y1 = int8_t(it.box_y1 + b);
        }
    }
    msgbox_items[0] = {MIF_BOX, 0, 0, 3, int8_t(b), 36, int8_t(b + n + 5), -1, nullptr, 0, 0, 0};
    msgbox_items[last + 1] = END_MARKER;
    msgbox_passive = kind != MSGBOX_QUESTION;
    msgbox_open = 1;
    menu_click_sound(2);
    // Item n + 2 is the confirm button, as cancel was added first. The other kinds have nothing to
    // focus. Either way the focus of the menu beneath is overwritten.
    menu_focus = kind == MSGBOX_QUESTION ? n + 2 : -1;
}

int menu_list_row_count(int32_t menu_id, const MenuItem *item) {
    // The counts are set elsewhere, so each is held to the size of its array before rows are read
    // by it.
    auto clamp = [](int32_t count, int most) { return count < 0 ? 0 : count > most ? most : int(count); };
    // Checked before the menu number: an inert list shows the wrapped info page in whichever menu
    // it stands.
    if (item->flags & MIF_INERT) return clamp(info_page_line_count, INFO_PAGE_LINES);
    if (menu_id == MENU_UNIT_LIST) return clamp(unit_list_row_count, UNIT_LIST_MAX);
    if (menu_id == MENU_SAVE || menu_id == MENU_LOAD) return clamp(card_slot_count, CARD_SLOTS);
    return clamp(scenario_filter_count, SCENARIO_COUNT);
}

const char *menu_list_row_text(int32_t menu_id, const MenuItem *item, int row) {
    if (row < 0 || row >= menu_list_row_count(menu_id, item)) return nullptr;
    if (item->flags & MIF_INERT) return info_page_lines[row];
    if (menu_id == MENU_UNIT_LIST) return unit_list_rows[row];
    if (menu_id == MENU_SAVE || menu_id == MENU_LOAD) return card_slot_titles[row];
    const int32_t s = scenario_filter_list[row];
    // A filter entry outside the scenario table gives an empty name, while a row outside the list
    // gives null.
    return s >= 0 && s < SCENARIO_COUNT ? scenario_table[s].name : "";
}

// Returns the index of the focusable item under a pixel, or -1. For a list it also stores the row
// hit in the item's value, so a call is not only a question.
int menu_hit_test(int x, int y) {
    int open;
    MenuItem *list = current_level(&open);
    int idx[MENU_ITEMS];
    const int count = menu_list_selectable(list, open, idx);
    for (int k = 0; k < count; ++k) {
        const int i = idx[k];
        const MenuItem &it = list[i];
        if (!menu_focusable(&it)) continue;
        int x0, y0, x1, y1;
        // Radio items are hit on their text even when they have a box. Grid cells are 8 pixels
        // wide and high, and the edges count as inside.
        if ((it.flags & MIF_BOX) && !(it.flags & MIF_RADIO)) {
            x0 = it.box_x0 * 8, y0 = it.box_y0 * 8, x1 = it.box_x1 * 8, y1 = it.box_y1 * 8;
        } else {
            x0 = it.text_col * 8, y0 = it.text_row * 8;
            // A text from the disc may be of any length; past a few screen
            // widths its extent no longer matters.
            const int len = text_length(it) < 4096 ? text_length(it) : 4096;
            x1 = x0 + len * 8, y1 = y0 + 8;
        }
        if (x < x0 || x > x1 || y < y0 || y > y1) continue;
        // The unit list is answered as a whole, without working out a row here.
        if (!(it.flags & MIF_LIST) || menu_current == MENU_UNIT_LIST) return i;
        const int cell = (y - it.box_y0 * 8) / 8;
        // Cell 0 is the top border and counts as the first row. In a box from row 5, y = 60 is
        // cell 2, row 1.
        const int r = cell == 0 ? 0 : cell - 1;
        const int rows = menu_list_row_count(menu_current, &it);
        const int visible = it.box_y1 - it.box_y0 - 1;
        // A list's scroll bar, if it has one, is the item right after it.
        const bool bar = i + 1 < MENU_ITEMS && !is_end(list[i + 1]) && (list[i + 1].flags & MIF_SCROLL_BAR);
        const int s = bar ? list[i + 1].value : 0;
        // The bar's value runs over 256 parts of the hidden rows: with 20 rows, 8 visible and the
        // bar at 128, the view starts at 6, so r = 1 is row 7.
        const int row = rows > visible ? (rows - visible) * s / 256 + r : r;
        if (row < rows) {
            // Keeps the row within the visible part, not the row in the whole list. A click below
            // the last row is no hit on this item.
            list[i].value = r;
            return i;
        }
    }
    return -1;
}

void menu_click_sound(int n) {
    constexpr int32_t GAME_SOUNDS[5] = {56, 1, 76, 34, 17};
    if (n < 0 || n > 4) return;
    // The title menu plays item n of the menu sounds directly, while in a game n goes through the
    // table: 2 plays sound 76.
    if (menu_title_mode)
        snd_play_item(n, 2048);
    else
        snd_play(GAME_SOUNDS[n]);
}

void menu_draw_fixed_text(const VramSheet *sheet, int advance, int x, int y, const char *text, int variant) {
    if (!sheet || !text) return;
    int cx = x;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        const int ch = *p;
        // Codes 1 to 6 take no space. Other characters without a glyph, such as a space, still
        // move the pen by one advance.
        if (ch <= 6) continue;
        if (ch == '\n') {
            cx = x;
            y += advance;
            continue;
        }
        if (ch >= 33 && ch - 32 < sheet->frame_count) {
            const int g = gfx_sheet_lookup(sheet, ch - 32);
            if (g >= 0 && g < sheet->frame_count) gfx_draw_frame(sheet, g, cx, y, variant, 0);
        }
        cx += advance;
    }
}

void menu_draw_fixed_text16(int x, int y, const char *text, int variant) {
    if (!menu_sheets_ready) return;
    menu_draw_fixed_text(&menu_sheet_large, 16, x, y, text, variant);
}

void menu_wrap_page_text(const char *text) {
    std::memset(info_page_lines, 0, sizeof info_page_lines);
    info_page_line_count = 0;
    const char *p = text ? text : "";
    while (info_page_line_count < INFO_PAGE_LINES) {
        while (*p == ' ' || *p == '\n') ++p;
        if (!*p) break;
        const char *start = p;
        int len = 0, last_space = -1;
        while (p[len] && p[len] != '\n' && len < INFO_PAGE_WIDTH) {
            if (p[len] == ' ') last_space = len;
            ++len;
        }
        p += len;
        // The line goes back to its last space only if text follows on the same line, so one that
        // fits the width exactly stays whole.
        if (len == INFO_PAGE_WIDTH && *p && *p != '\n' && last_space >= 0) {
            len = last_space;
            p = start + last_space + 1;
        }
        // Centres the line with leading spaces. The precision len is needed because start points
        // into the page, where the line has no terminator.
        std::snprintf(info_page_lines[info_page_line_count], sizeof info_page_lines[0], "%*s%.*s",
                      (INFO_PAGE_WIDTH - len) / 2, "", len, start);
        ++info_page_line_count;
    }
}

void menu_prepare_info_page() {
    // Stepping past either end wraps round: 0 becomes the last hint, and one past the last becomes
    // 1.
    if (hint_number <= 0) hint_number = HINT_COUNT;
    if (hint_number > HINT_COUNT) hint_number = 1;
    const char *page;
    if (show_objectives_page) {
        std::snprintf(page_counter_text, sizeof page_counter_text, "%*s%s", 0, "", text_ui(569));
        // Without a mission, entry 66 is shown.
        page = text_entry(TEXT_OBJECTIVES_ENTRY, objectives_mission < 0 ? 66 : objectives_mission);
    } else {
        std::snprintf(page_counter_text, sizeof page_counter_text, "%s", "  ?\?/?\?  ");
        // Hints count from 1 but their entries from 0.
        page = text_entry(TEXT_HINTS_ENTRY, hint_number - 1);
    }
    menu_wrap_page_text(page);
    // Item 4 of both menus returns to 0, so a new page does not keep the value left by the one
    // before.
    for (int32_t id : {MENU_OBJECTIVES, MENU_HINTS})
        if (MenuItem *list = menu_list(id)) list[4].value = 0;
}
