// Menu drawing over the framebuffer, in three passes (top level, open
// sub-list, message box), each over freshly cleared tile layers.
#include "console/menudraw.h"

#include <cstring>

#include "console/menu.h"

// Draws the open menu onto the framebuffer from a list of item records. menu_render picks the item
// indices of each level and hands them to draw_pass, which builds frame tiles into one layer,
// paints the layers, and then lays texts and widgets on top. The tile layers are shared state:
// text drawing reads them back to choose a colour, so the frames have to be built before the items
// are drawn. Nothing is painted until menu_set_sheets has been given all three sheets.
MenuTileLayer menu_tile_layers[MENU_LAYERS];
VramSheet menu_sheet_tiles{}, menu_sheet_small{}, menu_sheet_large{};
int32_t menu_sheets_ready = 0;

namespace {

// Tile numbers of the menu tile sheet.
constexpr int16_t TILE_EMPTY = -1;
constexpr int16_t TILE_FILL = 4;
constexpr int16_t TILE_OUTER_TL = 7, TILE_OUTER_TR = 10, TILE_OUTER_BL = 15, TILE_OUTER_BR = 18;
constexpr int16_t TILE_TL = 8, TILE_TR = 12, TILE_BL = 13, TILE_BR = 17;
constexpr int16_t TILE_TOP = 19, TILE_BOTTOM = 24, TILE_EDGE_KINDS = 5;
// The side tiles alternate as 0, 1 on the left and 2, 3 on the right, so the short variants double
// as the second tile of each pair.
constexpr int16_t TILE_LEFT = 0, TILE_RIGHT = 2, TILE_LEFT_SHORT = 1, TILE_RIGHT_SHORT = 3;
constexpr int16_t TILE_JOIN_LEFT = 29, TILE_JOIN_RIGHT = 30;
constexpr int KNOB = 31, KNOB_FOCUSED = 32;

bool inside(int col, int row) {
    return col >= 0 && col < MENU_GRID_COLS && row >= 0 && row < MENU_GRID_ROWS;
}

void put(MenuTileLayer &layer, int col, int row, int16_t tile) {
    if (inside(col, row)) layer[row][col] = tile;
}

// An outer corner goes only into an empty cell, except that it joins the
// bottom corners of a box directly above.
void put_outer(MenuTileLayer &layer, int col, int row, int16_t tile) {
    if (!inside(col, row)) return;
    int16_t &cell = layer[row][col];
    // If the upper box ends at y1 = 5 and the lower starts at y0 = 7, both want row 6 of the same
    // column, and the stored 15 becomes 29. This needs the upper box to be built first, since a
    // top corner already in place is left alone.
    if (cell == TILE_EMPTY)
        cell = tile;
    else if (cell == TILE_OUTER_BL)
        cell = TILE_JOIN_LEFT;
    else if (cell == TILE_OUTER_BR)
        cell = TILE_JOIN_RIGHT;
}

// Both corners are inclusive, and the outer corner tiles lie one row beyond them. A box from (2,
// 3) to (8, 6) has outer corners in rows 2 and 7, top tiles 19 to 23 in columns 3 to 7, and fill
// in rows 4 and 5.
void build_box(MenuTileLayer &layer, int x0, int y0, int x1, int y1) {
    put_outer(layer, x0, y0 - 1, TILE_OUTER_TL);
    put_outer(layer, x1, y0 - 1, TILE_OUTER_TR);
    put_outer(layer, x0, y1 + 1, TILE_OUTER_BL);
    put_outer(layer, x1, y1 + 1, TILE_OUTER_BR);
    put(layer, x0, y0, TILE_TL);
    put(layer, x1, y0, TILE_TR);
    put(layer, x0, y1, TILE_BL);
    put(layer, x1, y1, TILE_BR);
    if (x1 - x0 > 1) {
        for (int r = y0 + 1; r < y1; ++r)
            for (int c = x0 + 1; c < x1; ++c) put(layer, c, r, TILE_FILL);
        for (int c = x0 + 1, n = 0; c < x1; ++c, ++n) {
            put(layer, c, y0, int16_t(TILE_TOP + n % TILE_EDGE_KINDS));
            put(layer, c, y1, int16_t(TILE_BOTTOM + n % TILE_EDGE_KINDS));
        }
    }
    for (int r = y0 + 1, n = 0; r < y1; ++r, ++n) {
        if (y1 - y0 == 2) {
            put(layer, x0, r, TILE_LEFT_SHORT);
            put(layer, x1, r, TILE_RIGHT_SHORT);
        } else {
            put(layer, x0, r, int16_t(TILE_LEFT + n % 2));
            put(layer, x1, r, int16_t(TILE_RIGHT + n % 2));
        }
    }
}

int text_length(const MenuItem &item) {
    const char *t = menu_item_text(&item);
    return t ? int(std::strlen(t)) : 0;
}

int16_t cell_at(int layer, int col, int row) {
    return inside(col, row) ? menu_tile_layers[layer][row][col] : TILE_EMPTY;
}

// Small texts are bright when focused, else darker over a tile than over
// the picture.
int small_variant(int layer, int col, int row, bool focused_active) {
    if (focused_active) return 3;
    return cell_at(layer, col, row) == TILE_EMPTY ? 1 : 2;
}

void draw_small(int x, int y, const char *text, int variant) {
    if (text && text[0] != '@') menu_draw_fixed_text(&menu_sheet_small, 8, x, y, text, variant);
}

void draw_big(int x, int y, const char *text, int variant) {
    if (text && text[0] != '@') menu_draw_fixed_text16(x, y, text, variant);
}

// The text of `shown` at its position, in the font and colour of `item`.
void draw_text_of(const MenuItem &item, const MenuItem &shown, int layer, bool focused) {
    const char *text = menu_item_text(&shown);
    if (!text) return;
    // The position comes from the shown item but the font and inertness from the drawn one, since
    // a toggle borrows its neighbour's text.
    const int x = shown.text_col * 8, y = shown.text_row * 8;
    if (item.flags & MIF_BIG_FONT)
        draw_big(x, y, text, focused ? 3 : 1);
    else
        draw_small(
            x, y, text,
            small_variant(layer, shown.text_col, shown.text_row, focused && !(item.flags & MIF_INERT)));
}

void draw_letter_grid(const MenuItem &item, bool focused) {
    const char *alphabet = menu_grid_alphabet(&item);
    const int cells = int(std::strlen(alphabet));
    int k = 0;
    // Letters stand two cells apart both ways. With box_x0 = 4 and box_x1 = 15 a row holds five,
    // so value 7 marks the third letter of the second row.
    for (int row = item.box_y0 + 1; row < item.box_y1 && k < cells; row += 2)
        for (int col = item.box_x0 + 1; col < item.box_x1 && k < cells; col += 2, ++k) {
            const char glyph[2] = {alphabet[k], '\0'};
            menu_draw_fixed_text16(col * 8, row * 8, glyph, focused && k == item.value ? 1 : 2);
        }
    menu_draw_fixed_text16(item.text_col * 8, item.text_row * 8, menu_item_text(&item), 1);
}

void draw_list(const MenuItem *list, int i) {
    const MenuItem &item = list[i];
    const int visible = item.box_y1 - item.box_y0 - 1;
    if (visible < 1) return;
    const int count = menu_list_row_count(menu_current, &item);
    const bool bar =
        i + 1 < MENU_ITEMS && list[i + 1].flags != MIF_END && (list[i + 1].flags & MIF_SCROLL_BAR);
    // With 20 entries, 8 visible and the bar at 128, the window starts at 12 * 128 / 256 = 6.
    const int first = bar && count > visible ? (count - visible) * list[i + 1].value / 256 : 0;
    const bool inert = (item.flags & MIF_INERT) != 0;
    // item.value is counted from the window's top, so with first = 6 and value 2, entry 8 is
    // bright.
    for (int r = 0; r < visible && first + r < count; ++r)
        draw_small(item.box_x0 * 8 + 16, item.box_y0 * 8 + 8 + 8 * r,
                   menu_list_row_text(menu_current, &item, first + r), !inert && r == item.value ? 3 : 2);
}

void draw_choice_view(const MenuItem *list, int i, int layer) {
    // The search steps over end markers, so the head may lie in a later sub-list; without a head
    // nothing is drawn.
    int head = -1;
    for (int j = i + 1; j < MENU_ITEMS; ++j)
        if (list[j].flags != MIF_END && (list[j].flags & MIF_RADIO_HEAD)) {
            head = j;
            break;
        }
    if (head < 0) return;
    const MenuItem *choice = &list[head];
    for (int j = head + 1, n = 0; j < MENU_ITEMS; ++j) {
        if (list[j].flags == MIF_END || (list[j].flags & MIF_RADIO_HEAD)) break;
        // Values count radio items from 1, ignoring other items between them. Value 0, or one past
        // the group, keeps the head's own text.
        if ((list[j].flags & MIF_RADIO) && ++n == list[head].value) {
            choice = &list[j];
            break;
        }
    }
    const MenuItem &view = list[i];
    draw_small(view.text_col * 8, view.text_row * 8, menu_item_text(choice),
               small_variant(layer, view.text_col, view.text_row, false));
}

void darken() {
    for (auto &row : framebuffer)
        for (uint16_t &p : row) {
            // Each channel loses 12 of its 31 steps and stops at 0: 20 becomes 8, 10 becomes 0.
            // This works in place, so the picture must be redrawn before the next call or it
            // darkens further.
            int r = (p & 31) - 12, g = ((p >> 5) & 31) - 12, b = ((p >> 10) & 31) - 12;
            r = r < 0 ? 0 : r, g = g < 0 ? 0 : g, b = b < 0 ? 0 : b;
            p = uint16_t((p & 0x8000) | r | g << 5 | b << 10);
        }
}

void draw_layers() {
    for (int l = 0; l < MENU_LAYERS; ++l)
        for (int r = 0; r < MENU_GRID_ROWS; ++r)
            for (int c = 0; c < MENU_GRID_COLS; ++c) {
                const int16_t t = menu_tile_layers[l][r][c];
                if (t >= 0 && t < menu_sheet_tiles.frame_count)
                    gfx_draw_frame(&menu_sheet_tiles, t, 8 * c, 8 * r, 0, 0);
            }
}

void draw_pass(const MenuItem *list, int layer, const int *index, int count, int focus) {
    // All layers are emptied, not just the one in use: draw_layers paints every layer, and frames
    // left from an earlier pass would cover the texts already drawn over them.
    for (auto &l : menu_tile_layers)
        for (auto &row : l)
            for (int16_t &cell : row) cell = TILE_EMPTY;
    menu_build_frame_tiles(list, layer, index, count, focus);
    draw_layers();
    menu_draw_items(list, layer, index, count, focus);
}

} // namespace

void menu_set_sheets(const VramSheet *tiles, const VramSheet *small_font, const VramSheet *large_font) {
    // Readiness is withdrawn first, so a call with a missing sheet stops menu drawing. The sheet
    // records themselves are copied.
    menu_sheets_ready = 0;
    if (!tiles || !small_font || !large_font) return;
    menu_sheet_tiles = *tiles;
    menu_sheet_small = *small_font;
    menu_sheet_large = *large_font;
    menu_sheets_ready = 1;
}

void menu_build_frame_tiles(const MenuItem *list, int layer, const int *index, int count, int focus) {
    if (layer < 0 || layer >= MENU_LAYERS) return;
    MenuTileLayer &tiles = menu_tile_layers[layer];
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        const MenuItem &it = list[i];
        if (it.flags == MIF_END) continue;
        if (it.flags & MIF_BOX) build_box(tiles, it.box_x0, it.box_y0, it.box_x1, it.box_y1);
        // Unboxed text gets a bar of one cell per character: column 5 with six letters fills cells
        // 5 to 10. A focus of -1 matches no item.
        if (i == focus && menu_focusable(&it) && !(it.flags & (MIF_BOX | MIF_RADIO))) {
            const int end = it.text_col + text_length(it);
            for (int c = it.text_col; c < end && c < MENU_GRID_COLS; ++c)
                put(tiles, c, it.text_row, TILE_FILL);
        }
    }
}

void menu_draw_items(const MenuItem *list, int layer, const int *index, int count, int focus) {
    if (layer < 0 || layer >= MENU_LAYERS) return;
    for (int k = 0; k < count; ++k) {
        const int i = index[k];
        const MenuItem &it = list[i];
        if (it.flags == MIF_END) continue;
        // The text shown by a toggle's value 1 is never drawn by itself.
        if (i > 0 && list[i - 1].flags != MIF_END && (list[i - 1].flags & MIF_TOGGLE)) continue;
        const bool focused = i == focus;
        if (it.flags & MIF_SLIDER) {
            // The knob's travel is shortened to keep it inside the box. From box_x0 = 4 to box_x1
            // = 20 it is 96 pixels, so value 128 puts the knob at 32 + 48 + 16 = 96.
            const int x = 8 * it.box_x0 + (8 * it.box_x1 - 8 * it.box_x0 - 32) * it.value / 256 + 16;
            gfx_draw_frame(&menu_sheet_tiles, focused ? KNOB_FOCUSED : KNOB, x, 8 * it.box_y0 + 8, 0, 0);
        } else if (it.flags & MIF_SCROLL_BAR) {
            const int y = 8 * it.box_y0 + (8 * it.box_y1 - 8 * it.box_y0 - 16) * it.value / 256 + 8;
            gfx_draw_frame(&menu_sheet_tiles, focused ? KNOB_FOCUSED : KNOB, 8 * it.box_x0 + 8, y, 0, 0);
        } else if (it.flags & MIF_LETTER_GRID) {
            draw_letter_grid(it, focused);
        } else if (it.flags & MIF_LIST) {
            draw_list(list, i);
        } else if (it.flags & MIF_CHOICE_VIEW) {
            draw_choice_view(list, i, layer);
        } else if (it.flags & MIF_TOGGLE) {
            const bool second = it.value != 0 && i + 1 < MENU_ITEMS && list[i + 1].flags != MIF_END;
            draw_text_of(it, second ? list[i + 1] : it, layer, focused);
        } else {
            draw_text_of(it, it, layer, focused);
        }
    }
}

void menu_render() {
    if (menu_current < 0 || !menu_sheets_ready || !menu_layout_done) return;
    MenuItem *list = menu_list(menu_current);
    if (!list) return;
    // Darkening happens once, ahead of all passes, so that the menu's own tiles and texts keep
    // their full brightness.
    if (!menu_title_mode && menu_current != MENU_UNIT_LIST) darken();
    int index[MENU_ITEMS];
    int count = menu_list_selectable(list, -1, index);
    // Focus goes to the topmost pass alone. menu_focus is an index into whichever list that is, so
    // giving it to a lower pass could mark an unrelated item.
    draw_pass(list, MENU_LAYER_TOP, index, count, menu_open_item < 0 && !msgbox_open ? menu_focus : -1);
    if (menu_open_item >= 0) {
        count = menu_list_selectable(list, menu_open_item, index);
        if (count > 0) draw_pass(list, MENU_LAYER_OPEN, index, count, msgbox_open ? -1 : menu_focus);
    }
    if (msgbox_open) {
        count = menu_list_selectable(msgbox_items, -1, index);
        draw_pass(msgbox_items, MENU_LAYER_MSGBOX, index, count, menu_focus);
    }
}
