// Menu drawing: the darkened game picture under in-game menus, box frames
// built from 8 x 8 tiles of the menu tile sheet in four tile layers (top
// level, open sub-list, unused, message box), texts in the two fonts, slider
// and scroll-bar knobs, letter grids, lists, choice views and toggles.
#pragma once
#include <cstdint>

#include "console/gfx.h"
#include "console/menudata.h"

constexpr int MENU_LAYERS = 4;
constexpr int MENU_LAYER_TOP = 0, MENU_LAYER_OPEN = 1, MENU_LAYER_MSGBOX = 3;
// Tile numbers per cell, -1 empty.
using MenuTileLayer = int16_t[MENU_GRID_ROWS][MENU_GRID_COLS];
extern MenuTileLayer menu_tile_layers[MENU_LAYERS];

// The sheets handed over (menu tiles, 8-pixel font, 16-pixel font); nothing
// is drawn until all three are.
extern VramSheet menu_sheet_tiles, menu_sheet_small, menu_sheet_large;
extern int32_t menu_sheets_ready;

void menu_set_sheets(const VramSheet *tiles, const VramSheet *small_font, const VramSheet *large_font);
// Draws the open menu over the framebuffer.
void menu_render();
// Fills one tile layer with the frames of the listed items (indices into
// list) and the focused text item's highlight bar.
void menu_build_frame_tiles(const MenuItem *list, int layer, const int *index, int count, int focus);
// Draws the texts and widgets of the listed items over the layer's tiles.
void menu_draw_items(const MenuItem *list, int layer, const int *index, int count, int focus);
