// The PC map view: the era's tileset (32 x 32 megatiles built from 8 x 8
// minitiles, their minimap colours), the unit, missile and shadow sprite
// sheets, the per-map PC megatile and reference layers, and the renderer that
// draws the 448 x 448 view in 32-row bands (terrain, sprites, fog, overlay).
#pragma once
#include <cstdint>

#include "pc/gfx.h"

constexpr int VIEW_LEFT = 176, VIEW_TOP = 16; // screen position of the view
constexpr int VIEW_SIZE = 448;                // pixels, 14 tiles
constexpr int VIEW_BAND = 32;                 // rows drawn together
constexpr int VIEW_COLUMNS = 15;              // tile columns met by a band
constexpr int MEGATILE = 32;                  // pixels a side
constexpr int MEGATILE_BYTES = MEGATILE * MEGATILE;
constexpr int MAP_LOOKS = 127;        // appearances with a sheet
constexpr int MAP_EFFECT_SHEETS = 29; // effect kinds 0-28
constexpr int MAP_SPRITE_CACHE = 144;
constexpr int MAP_TILE_CACHE = 40;
constexpr int MAP_DRAW_ITEMS = 1200;

// MAINDAT entries of the tilesets and the sprite sheets.
constexpr int MAP_TILESET_BASE[4] = {2, 18, 10, 438}; // palette; +1 megatiles, +2 minitiles, +3 tile numbers
constexpr int MAP_SPRITE_TABLE = 472;
constexpr int MAP_EFFECT_FIRST = 324; // kinds 0-28 at 324..352
constexpr int MAP_SHADOW_ENTRY = 353;

// One loaded sheet entry, shared by every appearance or effect that names it.
struct SpriteCacheEntry {
    uint16_t id; // MAINDAT entry
    uint8_t *data;
    SpriteSheet sheet;
};

// One queued sprite; x, y is the screen position of the sheet box's top-left.
struct DrawItem {
    const SpriteSheet *sheet;
    const uint8_t *remap; // or null
    uint16_t frame;
    int32_t x, y; // wide enough for any sheet size the PC CD names
    uint8_t flip;
};

// Called after each band with the band's clip rectangle in force.
extern void (*view_overlay_hook)();

// Direction column by facing (5-7 reuse 3-1 mirrored).
extern const uint8_t MAP_FACING_COLUMN[8];

// Loads tileset era & 3: 0, or -1 with no era loaded. The loaded era only sets its palette again.
int map_load_tileset(int era);
void map_free_tileset();
// The era loaded, or -1.
int map_loaded_era();
// Megatiles of the loaded tileset.
int map_megatile_count();
// Picture of megatile k (1024 indices, 32 rows of 32), or null.
const uint8_t *map_megatile(int k);
// Builds the PC megatile and reference layers of the current map from its
// entry's tile matrix: 0 or -1 (then there are none and the view is black).
int map_build_tile_layers(uint32_t map_id);
// The megatile a cell shows now, or -1 without layers or off the layers.
int map_cell_megatile(int cell);
int map_minimap_color(int cell);
const SpriteSheet *map_unit_sprite(int appearance);
const SpriteSheet *map_effect_sprite(int kind);
const SpriteSheet *map_shadow_sprite();

// The frame's draw list, for the panels and tests.
extern DrawItem map_draw_list[MAP_DRAW_ITEMS];
extern int map_draw_count;
void map_queue_sprite(const SpriteSheet *sheet, int frame, int flip, int x, int y, int w, int h, int lift,
                      const uint8_t *remap, int off_x, int off_y);
// Layer 0 submerged types, 1 other ground units, 2 flying units.
void map_queue_units(int layer, int off_x, int off_y);
void view_draw_map(int32_t cam_x, int32_t cam_y);
