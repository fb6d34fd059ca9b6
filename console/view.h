// The in-game map view of the console program and the graphics set of the
// map's era: terrain through a cache of rendered tiles, buildings, units,
// fires, effects and the fog overlay, all at half the map's pixel scale.
#pragma once
#include <cstdint>

#include "console/gfx.h"

constexpr uint32_t RES_GFX_SETS = 1382; // era 0; one set of 15 entries per era
constexpr int VIEW_SET_ENTRIES = 15;
constexpr int VIEW_PACK_SLOTS = 16;
constexpr int VIEW_EFFECT_SHEETS = 29;
constexpr int VIEW_LOOKS = 127;
constexpr int VIEW_TILE_SLOTS = 128;
constexpr int VIEW_COLS = 20, VIEW_ROWS = 15; // tiles on screen
constexpr int VIEW_TILE = 16;                 // view pixels per tile

// Loaded sprite packs of the current set, by archive entry.
struct PackCache {
    uint32_t ids[VIEW_PACK_SLOTS];
    SheetPack packs[VIEW_PACK_SLOTS];
    int32_t count;
};
// Rendered terrain tiles: slot g & 0x7F holds graphic g when its tag is g.
struct TileCache {
    uint16_t pixels[VIEW_TILE_SLOTS][VIEW_TILE * VIEW_TILE];
    int16_t tags[VIEW_TILE_SLOTS]; // -1 empty
};

extern PackCache view_pack_cache;
extern TileCache view_tile_cache;
extern VramSheet view_terrain_sheet, view_fog_sheet, view_shadow_sheet, view_cursor_sheet, view_small_font,
    view_panel_sheet, view_menu_sheet, view_large_font;
extern uint8_t view_shadow_available;
extern VramSheet view_effect_sheets[VIEW_EFFECT_SHEETS];
extern uint8_t view_effect_available[VIEW_EFFECT_SHEETS];
extern VramSheet view_look_sheets[VIEW_LOOKS];
extern uint8_t view_look_available[VIEW_LOOKS];

// Direction column by facing (5-7 reuse 3-1 mirrored) and colour table by
// colour player.
extern const uint8_t VIEW_FACING_COLUMN[8];
extern const uint8_t VIEW_PLAYER_CLUT[16];

// Sheet `sheet` of archive entry `id` through the pack cache; 0 or -1 (the
// entry cannot be loaded, has no such sheet, or all slots are in use).
int view_cache_sheet(uint32_t id, int sheet, VramSheet *out);

int view_load_graphics(int era);
void view_draw_map(int32_t cam_x, int32_t cam_y);
void view_draw_units(int layer, int32_t cam_x, int32_t cam_y);
void view_draw_ghost(int appearance, int sx, int sy);
