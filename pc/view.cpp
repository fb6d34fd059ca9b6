// Map view renderer and tileset loader of the PC program. The game's map
// comes from the console archive through the engine; the pictures come from
// the PC CD. Every PC entry is read only inside its length. The renderer only
// reads the world.
#include "pc/view.h"

#include "engine/effect.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/arc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

void (*view_overlay_hook)() = nullptr;
const uint8_t MAP_FACING_COLUMN[8] = {0, 1, 2, 3, 4, 3, 2, 1};
// Items are drawn from first to last, so a later one covers an earlier one. view_draw_map resets
// only the count at the start of a frame; entries at or past map_draw_count are left from earlier
// frames.
DrawItem map_draw_list[MAP_DRAW_ITEMS];
int map_draw_count = 0;

namespace {

constexpr int PALETTE_BYTES = 768;
constexpr uint32_t TILE_NUMBERS_MIN = 6636; // 158 groups of 21 words
constexpr int TILE_NUMBER_GROUP = 21;       // words a group
// 2527 / 16 is group 157, the last of the 158 groups that TILE_NUMBERS_MIN guarantees. A tile
// value up to this limit therefore reads inside tile_numbers without a further length check.
constexpr int MATRIX_TILE_LAST = 2527;      // highest tile value with a group in the table
constexpr int DEFAULT_GROUP = 5;            // a map without a tile matrix shows group 5, variant 0
constexpr int CHANGED_TILE_OFFSET = 15;     // a tile changed in play shows graphic + 15
constexpr int MINITILE_BYTES = 64;
// Megatile numbers are u16 wherever they are named, so no more can be shown.
constexpr uint32_t MEGATILES_MAX = 65536;
constexpr uint32_t SPRITE_DEFAULT_AT = 220;
constexpr uint32_t SPRITE_ERA_AT[4] = {474, 728, 982, 5694};
constexpr int SPRITE_ENTRY_BIAS = 1000;
// The value of a wholly covered tile in both fog maps. Larger values are clamped to it before they
// index FogValueMask.
constexpr uint8_t FOG_COVERED = 16;
constexpr int FIRE_KINDS_LAST = 28;
constexpr int FIRST_DRAWN_EFFECT = 2; // records 0 and 1 are the building fires
constexpr uint16_t DRAW_SKIP_STATES = US_FREE | US_DEAD | US_INSIDE;
// Pixels added to the fire's y by the building's height in tiles; a negative number moves the fire
// up.
constexpr int FIRE_RAISE[5] = {0, 0, -24, -20, -26};
// The drop is passed as a negative lift, so the shadow lands below its unit.
constexpr int SHADOW_FRAME = 2, SHADOW_DROP = 42;
constexpr int CORPSE_LOOK = 105, CORPSE_FRAME_MAX = 30;
constexpr int MINIMAP_FIRST = 1, MINIMAP_LAST = 207;

// Stays -1 until a load has fully succeeded, so a failed load is never taken for a loaded era.
int loaded_era = -1;
uint8_t era_palette[PALETTE_BYTES];

std::vector<uint8_t> megatiles; // count x 1024
int megatile_count = 0;
// Owned here and kept after loading, because map_build_tile_layers reads it again for each map.
uint8_t *tile_numbers = nullptr; // the entry, at least TILE_NUMBERS_MIN bytes
uint32_t tile_numbers_size = 0;
std::vector<uint8_t> minimap_colours; // one per megatile

// look_sheets, effect_sheets and shadow_sheet point into this array, so an entry must not move
// while they are in use. Entries are released all together in map_free_tileset.
SpriteCacheEntry sprite_cache[MAP_SPRITE_CACHE];
int sprite_cache_count = 0;
const SpriteSheet *look_sheets[MAP_LOOKS];
const SpriteSheet *effect_sheets[MAP_EFFECT_SHEETS];
const SpriteSheet *shadow_sheet = nullptr;

// layer_ref holds the engine tile a cell started with, layer_pc the megatile to show while the
// cell still has that tile. cell_megatile compares the two on every lookup, so changes made in
// play need no call into the view.
std::vector<uint16_t> layer_pc, layer_ref; // side x side each, empty = no layers
int layer_cells = 0;

uint8_t tile_cache[MAP_TILE_CACHE][MEGATILE_BYTES];
// The megatile number held in each slot, -1 for an empty one. Numbers mean other pictures in
// another era, so the tags are reset when the tileset is freed.
int32_t tile_cache_tags[MAP_TILE_CACHE] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int tile_cache_next = 0;

uint16_t rd16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t rd32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Rounds down for negative a as well, with b positive. floor_div(-1, 32) is -((1 + 31) / 32) = -1,
// where plain division gives 0 and would put a pixel left of the map into column 0.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool map_revealed() {
    return (cheat_flags & CHEAT_REVEAL_MAP) != 0;
}

// Megatile pictures from the megatile and minitile entries.
void build_megatiles(const uint8_t *mega, uint32_t mega_size, const uint8_t *mini, uint32_t mini_size) {
    // A megatile takes 32 bytes: 16 words, one for each 8 x 8 block, row by row. A partial one at
    // the end of the entry is dropped.
    megatile_count = int(std::min(mega_size / 32, MEGATILES_MAX));
    megatiles.assign(size_t(megatile_count) * MEGATILE_BYTES, 0);
    const uint32_t minis = mini_size / MINITILE_BYTES;
    for (int k = 0; k < megatile_count; ++k) {
        uint8_t *pic = &megatiles[size_t(k) * MEGATILE_BYTES];
        for (int i = 0; i < 16; ++i) {
            // Bit 0 flips vertically, bit 1 horizontally, and the rest is the minitile number. The
            // word 22 (binary 10110) is minitile 5 flipped horizontally.
            const uint16_t w = rd16(mega + 32 * k + 2 * i);
            uint32_t n = w >> 2;
            // A number past the entry falls back to minitile 0 instead of reading beyond the data.
            if (n >= minis) n = 0;
            if (n >= minis) continue; // no minitile at all: the block stays blank
            const uint8_t *src = mini + size_t(n) * MINITILE_BYTES;
            const bool vflip = (w & 1) != 0, hflip = (w & 2) != 0;
            // The block's top-left inside the 32 x 32 picture: block 6 is row 1, column 2, so its
            // offset is 8 * 1 * 32 + 8 * 2 = 272.
            uint8_t *dst = pic + 8 * (i / 4) * MEGATILE + 8 * (i % 4);
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    dst[r * MEGATILE + c] = src[(vflip ? 7 - r : r) * 8 + (hflip ? 7 - c : c)];
        }
    }
}

// Each megatile's average colour matched to the palette's indices 1-207.
void build_minimap_colours() {
    // Reads pc_palette, so the era's palette must already be set when this runs.
    minimap_colours.assign(size_t(megatile_count), 0);
    for (int k = 0; k < megatile_count; ++k) {
        const uint8_t *pic = &megatiles[size_t(k) * MEGATILE_BYTES];
        int32_t r = 0, g = 0, b = 0;
        for (int p = 0; p < MEGATILE_BYTES; ++p) {
            r += pc_palette[pic[p]].r;
            g += pc_palette[pic[p]].g;
            b += pc_palette[pic[p]].b;
        }
        r /= MEGATILE_BYTES;
        g /= MEGATILE_BYTES;
        b /= MEGATILE_BYTES;
        int best = MINIMAP_FIRST;
        int32_t best_d = -1;
        for (int i = MINIMAP_FIRST; i <= MINIMAP_LAST; ++i) {
            const int32_t dr = pc_palette[i].r - r, dg = pc_palette[i].g - g, db = pc_palette[i].b - b;
            const int32_t d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index when two colours are equally near.
            if (best_d < 0 || d < best_d) {
                best = i;
                best_d = d;
            }
        }
        minimap_colours[size_t(k)] = uint8_t(best);
    }
}

// The opened sheet of a MAINDAT entry, loaded once and shared; null when the
// entry is missing, does not open or the cache is full.
const SpriteSheet *cached_sheet(int id) {
    for (int s = 0; s < sprite_cache_count; ++s)
        if (sprite_cache[s].id == id) return &sprite_cache[s].sheet;
    if (sprite_cache_count >= MAP_SPRITE_CACHE) return nullptr;
    uint32_t size = 0;
    uint8_t *data = arc_load_entry(ARC_MAINDAT, id, &size);
    if (!data) return nullptr;
    SpriteCacheEntry &e = sprite_cache[sprite_cache_count];
    // A sheet that does not open gives its data back and leaves the slot cleared with the count
    // unchanged, so the next load uses the same slot.
    if (gfx_sprite_open(&e.sheet, data, size) != 0) {
        std::free(data);
        e = {};
        return nullptr;
    }
    e.id = uint16_t(id);
    e.data = data;
    // The count goes up last, so the search above never meets a half-filled entry. The sheet's
    // data stays owned by the entry.
    return &sprite_cache[sprite_cache_count++].sheet;
}

// Appearance a's sheet through the sprite table of entry 472.
const SpriteSheet *look_sheet(const uint8_t *table, uint32_t size, int era, int a) {
    // Reading past the table gives 0xFFFF, the same value that marks an absent entry, so a short
    // table and a missing number take one path.
    auto value = [&](uint32_t at) -> uint16_t { return at + 2 <= size ? rd16(table + at) : 0xFFFF; };
    uint16_t v = value(SPRITE_ERA_AT[era] + 2 * uint32_t(a));
    // The era's own table comes first; the default table answers for what it leaves out.
    if (v == 0xFFFF) v = value(SPRITE_DEFAULT_AT + 2 * uint32_t(a));
    // The top bit is masked off and the bias subtracted: 0x852C becomes 1324 and names entry 324.
    // Values below the bias name no entry.
    if (v == 0xFFFF || (v & 0x7FFF) < SPRITE_ENTRY_BIAS) return nullptr;
    return cached_sheet((v & 0x7FFF) - SPRITE_ENTRY_BIAS);
}

void free_layers() {
    layer_pc.clear();
    layer_ref.clear();
    layer_cells = 0;
}

// The megatile number a cell shows now (may lie past the megatiles), or -1.
int cell_megatile(int cell) {
    // Both sides of the comparison are cut to 11 bits. With a reference of 64, a cell holding 64
    // shows its layer_pc number, while one changed to 65 shows 65 + 15 = 80. The result is not
    // checked against megatile_count, so callers must do that.
    if (cell < 0 || cell >= layer_cells) return -1;
    const int g = map_tiles[cell] & 0x7FF;
    return g == layer_ref[size_t(cell)] ? layer_pc[size_t(cell)] : g + CHANGED_TILE_OFFSET;
}

bool hidden_from_local(const Unit &u) {
    return (u.hidden_from & fog_player_bit(local_player)) != 0;
}

// The type is range-checked before it is used for the flags, and the queue functions rely on that
// check when they index utype_size.
bool building_drawn(const Unit &u) {
    return u.type < UTYPE_COUNT && (unit_type_flags(u.type) & UTF_BUILDING) && !(u.state & DRAW_SKIP_STATES);
}

void queue_buildings(int off_x, int off_y) {
    const bool revealed = map_revealed();
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || !building_drawn(*u)) continue;
        int frame = u->frame, look = u->look_type;
        // A building hidden from the local player is drawn from its fog_frame and fog_look instead
        // of its current state, and 255 in either means there is nothing to draw. With the map
        // revealed the current state is used.
        if (hidden_from_local(*u) && !revealed) {
            if (u->fog_frame == 255 || u->fog_look == 255) continue;
            frame = u->fog_frame;
            look = u->fog_look;
        }
        if (look >= MAP_LOOKS) continue;
        map_queue_sprite(look_sheets[look], frame, 0, u->px, u->py, utype_size[u->type][0],
                         utype_size[u->type][1], 0, gfx_player_color_table(u->colour), off_x, off_y);
    }
}

void queue_fires(int off_x, int off_y) {
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || !building_drawn(*u)) continue;
        // A hidden building shows no fire, even while the map is revealed.
        if (hidden_from_local(*u) || !fog_unit_seen_by(u, local_player)) continue;
        if (u->fire != 1 && u->fire != 2) continue; // only the smoke and fire levels have a record
        // Fire level 1 uses effect record 0 and level 2 record 1, so all burning buildings share
        // two animations.
        const EffectRecord &rec = effect_table[u->fire - 1];
        if (rec.kind > FIRE_KINDS_LAST) continue;
        const int m = u->fire == 1 ? 6 : 10;
        // fire_phase shifts a building's place in the shared animation. At level 1, record frame 4
        // with column 0 and phase 3 gives (4 + 0 + 3) % 6 = frame 1.
        const int frame = (rec.frame + MAP_FACING_COLUMN[rec.facing & 7] + u->fire_phase) % m;
        const int w = utype_size[u->type][0], h = utype_size[u->type][1];
        // The centre is worked out here because the sprite is queued with a size of 0 x 0. For a
        // building 3 tiles high the fire's centre is 48 - 20 = 28 pixels below its top edge.
        const int ax = u->px + 16 * w;
        const int ay = u->py + 16 * h + (h >= 0 && h <= 4 ? FIRE_RAISE[h] : 0);
        map_queue_sprite(effect_sheets[rec.kind], frame, 0, ax, ay, 0, 0, 0, nullptr, off_x, off_y);
    }
}

void queue_effects(int off_x, int off_y) {
    const bool revealed = map_revealed();
    for (int r = FIRST_DRAWN_EFFECT; r < EFFECT_SLOTS; ++r) {
        const EffectRecord &e = effect_table[r];
        if ((e.status & (EFS_FREE | EFS_NEW)) || e.kind > FIRE_KINDS_LAST || !effect_sheets[e.kind]) continue;
        // Effects are tested by the tile under their position, as they have no hidden_from bits of
        // their own; px >> 5 turns map pixels into tiles.
        if (!revealed && !fog_block_seen(e.px >> 5, e.py >> 5, local_player)) continue;
        map_queue_sprite(effect_sheets[e.kind], MAP_FACING_COLUMN[e.facing & 7] + e.frame,
                         (e.facing & 7) >= 5, e.px, e.py, 0, 0, 0, nullptr, off_x, off_y);
    }
}

// A 32 x 32 picture with its top-left at (x, y), clipped.
void blit_tile(const uint8_t *pic, int x, int y) {
    const GfxClip &c = gfx_clip;
    const int x0 = std::max(x, c.left), x1 = std::min(x + MEGATILE, c.right);
    const int y0 = std::max(y, c.top), y1 = std::min(y + MEGATILE, c.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    // The source starts at the first visible row and column: a tile at y = 10 under a clip top of
    // 16 starts with its row 6.
    for (int sy = y0; sy < y1; ++sy)
        std::memcpy(gfx_target + sy * GFX_W + x0, pic + (sy - y) * MEGATILE + (x0 - x), size_t(x1 - x0));
}

// Slots are replaced in turn, whatever their last use. k must be a valid megatile number, and the
// returned picture holds only until a later call reuses its slot, so it is to be drawn at once.
const uint8_t *cached_tile(int k) {
    for (int s = 0; s < MAP_TILE_CACHE; ++s)
        if (tile_cache_tags[s] == k) return tile_cache[s];
    const int s = tile_cache_next;
    std::memcpy(tile_cache[s], &megatiles[size_t(k) * MEGATILE_BYTES], MEGATILE_BYTES);
    tile_cache_tags[s] = k;
    tile_cache_next = (s + 1) % MAP_TILE_CACHE;
    return tile_cache[s];
}

// Tile rows meeting the band [top, top + 32) and their screen tops.
void band_rows(int top, int cam_y, int *first, int *last) {
    *first = floor_div(top - VIEW_TOP + cam_y, MEGATILE);
    *last = floor_div(top + VIEW_BAND - 1 - VIEW_TOP + cam_y, MEGATILE);
}

void draw_terrain(int top, int cam_x, int cam_y) {
    const int c0 = floor_div(cam_x, MEGATILE), r0 = floor_div(cam_y, MEGATILE);
    // The first column and row usually start outside the view and are cut by the clip. With cam_x
    // = 40, c0 is 1 and sx0 is 176 - 8 = 168; 15 columns from there reach 648, past the view's
    // right edge at 624.
    const int sx0 = VIEW_LEFT - (cam_x - c0 * MEGATILE), sy0 = VIEW_TOP - (cam_y - r0 * MEGATILE);
    const bool revealed = map_revealed();
    int first, last;
    // A band meets one tile row when the camera is on a tile edge, otherwise two: top 16 with
    // cam_y = 40 gives rows 40 / 32 = 1 to 71 / 32 = 2.
    band_rows(top, cam_y, &first, &last);
    for (int ty = first; ty <= last; ++ty)
        for (int col = 0; col < VIEW_COLUMNS; ++col) {
            const int tx = c0 + col;
            const int x = sx0 + MEGATILE * col, y = sy0 + MEGATILE * (ty - r0);
            int k = -1;
            if (layer_cells > 0 && map_inside(tx, ty)) {
                const int i = map_index(tx, ty);
                // Terrain is left out only where both fog maps cover the whole tile. Off the map,
                // or without layers, k also stays -1 and the tile is filled with colour 0.
                if (revealed || map_fog_view[i] != FOG_COVERED || map_fog_explored[i] != FOG_COVERED) {
                    k = cell_megatile(i);
                    if (k >= megatile_count) k = 0;
                    if (k >= megatile_count) k = -1; // no megatiles at all
                }
            }
            if (k < 0)
                gfx_fill_rect(x, y, MEGATILE, MEGATILE, 0);
            else
                blit_tile(cached_tile(k), x, y);
        }
}

void draw_sprites(int top) {
    const int bottom = top + VIEW_BAND;
    for (int n = 0; n < map_draw_count; ++n) {
        const DrawItem &d = map_draw_list[n];
        // A sprite is drawn again in each band it meets, and the band's clip limits what shows.
        // One 100 rows high at y = 30 ends at row 129 and meets the four bands from 16, 48, 80 and
        // 112.
        if (d.y >= bottom || d.y + int(d.sheet->height) <= top) continue;
        gfx_draw_sprite(d.sheet, d.frame, d.x, d.y, d.flip, d.remap);
    }
}

// Half of a quarter's pixels (screen x + y even) set to colour 0, clipped.
void checker(int x, int y, int size) {
    const GfxClip &c = gfx_clip;
    const int x0 = std::max(x, c.left), x1 = std::min(x + size, c.right);
    const int y0 = std::max(y, c.top), y1 = std::min(y + size, c.bottom);
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0 + ((x0 + sy) & 1); sx < x1; sx += 2) gfx_target[sy * GFX_W + sx] = 0;
}

void draw_fog(int top, int cam_x, int cam_y) {
    const int c0 = floor_div(cam_x, MEGATILE), r0 = floor_div(cam_y, MEGATILE);
    const int sx0 = VIEW_LEFT - (cam_x - c0 * MEGATILE), sy0 = VIEW_TOP - (cam_y - r0 * MEGATILE);
    constexpr int Q = MEGATILE / 2;
    int first, last;
    band_rows(top, cam_y, &first, &last);
    for (int ty = first; ty <= last; ++ty)
        for (int col = 0; col < VIEW_COLUMNS; ++col) {
            const int tx = c0 + col;
            if (!map_inside(tx, ty)) continue;
            const int i = map_index(tx, ty);
            // The masks have one bit for each 16 x 16 quarter: bit 0 top left, 1 top right, 2
            // bottom left, 3 bottom right. With v = 5 and e = 1 the top left quarter turns black,
            // the bottom left is dimmed and the right half stays clear.
            const int v = FogValueMask[std::min(map_fog_view[i], FOG_COVERED)];
            const int e = FogValueMask[std::min(map_fog_explored[i], FOG_COVERED)];
            const int x = sx0 + MEGATILE * col, y = sy0 + MEGATILE * (ty - r0);
            for (int q = 0; q < 4; ++q) {
                const int bit = 1 << q;
                // A quarter clear in the current view stays clear whatever the explored map says.
                if (!(v & bit)) continue;
                const int qx = x + Q * (q & 1), qy = y + Q * (q >> 1);
                if (e & bit)
                    gfx_fill_rect(qx, qy, Q, Q, 0);
                else
                    checker(qx, qy, Q);
            }
        }
}

} // namespace

// Frees the old tileset, then loads the palette, the tile pictures and the sprite sheets in that
// order. Palette and tile entries are required; the sprite table and the sheets are not.
int map_load_tileset(int era) {
    const int t = era & 3;
    if (t == loaded_era) {
        gfx_set_palette(era_palette, 0, 256);
        return 0;
    }
    map_free_tileset();
    const int base = MAP_TILESET_BASE[t];
    uint32_t size = 0;
    uint8_t *palette = arc_load_entry(ARC_MAINDAT, base, &size);
    if (!palette || size < PALETTE_BYTES) {
        std::free(palette);
        return -1;
    }
    std::memcpy(era_palette, palette, PALETTE_BYTES);
    std::free(palette);
    // Must come before build_minimap_colours, which matches against the palette in force.
    gfx_set_palette(era_palette, 0, 256);

    uint32_t mega_size = 0, mini_size = 0;
    tile_numbers = arc_load_entry(ARC_MAINDAT, base + 3, &tile_numbers_size);
    uint8_t *mega = arc_load_entry(ARC_MAINDAT, base + 1, &mega_size);
    uint8_t *mini = arc_load_entry(ARC_MAINDAT, base + 2, &mini_size);
    if (!tile_numbers || tile_numbers_size < TILE_NUMBERS_MIN || !mega || !mini) {
        // The two picture entries are local and freed here; tile_numbers is already in its global,
        // so map_free_tileset releases it, even when it is too short.
        std::free(mega);
        std::free(mini);
        map_free_tileset();
        return -1;
    }
    // The finished megatiles hold copies of the pixels, so both source entries can go right after
    // this.
    build_megatiles(mega, mega_size, mini, mini_size);
    std::free(mega);
    std::free(mini);
    build_minimap_colours();

    uint32_t table_size = 0;
    uint8_t *table = arc_load_entry(ARC_MAINDAT, MAP_SPRITE_TABLE, &table_size);
    // Without the table the look_sheets stay null from the earlier free, and map_queue_sprite
    // skips a null sheet, so the map still draws.
    if (table)
        for (int a = 0; a < MAP_LOOKS; ++a) look_sheets[a] = look_sheet(table, table_size, t, a);
    std::free(table);
    for (int k = 0; k < MAP_EFFECT_SHEETS; ++k) effect_sheets[k] = cached_sheet(MAP_EFFECT_FIRST + k);
    shadow_sheet = cached_sheet(MAP_SHADOW_ENTRY);
    loaded_era = t;
    return 0;
}

void map_free_tileset() {
    megatiles.clear();
    megatiles.shrink_to_fit();
    megatile_count = 0;
    std::free(tile_numbers);
    tile_numbers = nullptr;
    tile_numbers_size = 0;
    minimap_colours.clear();
    for (int s = 0; s < sprite_cache_count; ++s) {
        std::free(sprite_cache[s].data);
        sprite_cache[s] = {};
    }
    sprite_cache_count = 0;
    // These pointers lead into the sprite cache just cleared, so they must go with it.
    for (const SpriteSheet *&p : look_sheets) p = nullptr;
    for (const SpriteSheet *&p : effect_sheets) p = nullptr;
    shadow_sheet = nullptr;
    for (int32_t &tag : tile_cache_tags) tag = -1;
    tile_cache_next = 0;
    loaded_era = -1;
}

int map_loaded_era() {
    return loaded_era;
}

int map_megatile_count() {
    return megatile_count;
}

const uint8_t *map_megatile(int k) {
    return k >= 0 && k < megatile_count ? &megatiles[size_t(k) * MEGATILE_BYTES] : nullptr;
}

// Needs a loaded tileset and the engine's current map. Each tile value of the map's matrix is
// looked up twice: in tile_numbers for the picture to show, and in the engine's tile groups for
// the tile that picture stands for. The old layers go first, so a failure leaves none.
int map_build_tile_layers(uint32_t map_id) {
    free_layers();
    const int side = map_side();
    if (side <= 0 || !tile_numbers) return -1;
    const int cells = side * side;

    // Sizes are kept as signed 64-bit values so that a negative result is caught before it becomes
    // a vector size.
    const int64_t map_size_bytes = res_size(map_id);
    const int64_t groups_size = res_size(TILE_GROUP_ENTRY[map_era & 3]);
    if (map_size_bytes < 0 || groups_size < 0) return -1;
    std::vector<uint8_t> entry(static_cast<size_t>(map_size_bytes)), groups(static_cast<size_t>(groups_size));
    if (map_size_bytes > 0 &&
        res_read(map_id, 0, entry.data(), uint64_t(map_size_bytes)) != uint64_t(map_size_bytes))
        return -1;
    if (groups_size > 0 && res_read(TILE_GROUP_ENTRY[map_era & 3], 0, groups.data(), uint64_t(groups_size)) !=
                               uint64_t(groups_size))
        return -1;

    // The last tile matrix long enough for the map; a chunk running past the
    // entry's end ends the walk.
    const uint8_t *matrix = nullptr;
    const size_t n = entry.size();
    // Each chunk is a 4-byte tag, a 4-byte length and its data. The loop condition keeps n - at -
    // 8 from wrapping, and subtracting instead of adding keeps a huge length from overflowing the
    // test.
    for (size_t at = 0; at + 8 <= n;) {
        const uint32_t len = rd32(&entry[at + 4]);
        if (len > n - at - 8) break;
        // There is no break here, so a later matrix replaces an earlier one. A 128 x 128 map needs
        // at least 32768 bytes.
        if (std::memcmp(&entry[at], "MTXM", 4) == 0 && len >= 2 * uint32_t(cells)) matrix = &entry[at + 8];
        at += 8 + size_t(len);
    }

    layer_pc.assign(size_t(cells), 0);
    layer_ref.assign(size_t(cells), 0);
    layer_cells = cells;
    // Tile value 291 is group 18, variant 3, which is word 21 * 18 + 3 = 381 of tile_numbers. A
    // megatile number the tileset does not have becomes 0.
    auto number = [](int group, int variant) -> uint16_t {
        const uint16_t k = rd16(tile_numbers + 2 * (TILE_NUMBER_GROUP * group + variant));
        return k < megatile_count ? k : 0;
    };
    for (int i = 0; i < cells; ++i) {
        if (!matrix) {
            layer_pc[size_t(i)] = number(DEFAULT_GROUP, 0);
            // With the current tile as reference, each cell shows the default picture until play
            // changes its tile.
            layer_ref[size_t(i)] = map_tiles[i] & 0x7FF;
            continue;
        }
        const uint16_t f = rd16(matrix + 2 * i);
        layer_pc[size_t(i)] = f > MATRIX_TILE_LAST ? 0 : number(f / 16, f % 16);
        const size_t at = size_t(f / 16) * TILE_GROUP_BYTES + size_t(f % 16) * 2;
        // A value past the tile groups takes the current tile as its reference, so the cell counts
        // as unchanged. The mask matches the one in cell_megatile.
        layer_ref[size_t(i)] = (at + 2 <= groups.size() ? rd16(&groups[at]) : map_tiles[i]) & 0x7FF;
    }
    return 0;
}

int map_minimap_color(int cell) {
    const int k = cell_megatile(cell);
    // Cells without a layer and numbers past the tileset both give colour 0.
    return k >= 0 && k < int(minimap_colours.size()) ? minimap_colours[size_t(k)] : 0;
}

const SpriteSheet *map_unit_sprite(int appearance) {
    return appearance >= 0 && appearance < MAP_LOOKS ? look_sheets[appearance] : nullptr;
}

const SpriteSheet *map_effect_sprite(int kind) {
    return kind >= 0 && kind < MAP_EFFECT_SHEETS ? effect_sheets[kind] : nullptr;
}

const SpriteSheet *map_shadow_sprite() {
    return shadow_sheet;
}

// Centres the sheet on a box of w x h tiles at map position x, y, then raises it by lift. With px
// 320, off_x -24, w 2 and a 72-pixel sheet, left is 320 - 24 + 32 - 36 = 292. A w and h of 0 make
// x, y the centre itself.
void map_queue_sprite(const SpriteSheet *sheet, int frame, int flip, int x, int y, int w, int h, int lift,
                      const uint8_t *remap, int off_x, int off_y) {
    // When the list is full the sprite is dropped without notice, so those queued last are lost
    // first. Items in the list never have a null sheet, which draw_sprites relies on.
    if (!sheet || map_draw_count >= MAP_DRAW_ITEMS) return;
    const int left = x + off_x + 16 * w - sheet->width / 2;
    const int top = y + off_y + 16 * h - lift - sheet->height / 2;
    if (left > VIEW_LEFT + VIEW_SIZE - 1 || top > VIEW_TOP + VIEW_SIZE - 1 ||
        left + sheet->width <= VIEW_LEFT || top + sheet->height <= VIEW_TOP)
        return;
    DrawItem &d = map_draw_list[map_draw_count++];
    d.sheet = sheet;
    d.remap = remap;
    d.frame = uint16_t(frame);
    d.x = left;
    d.y = top;
    d.flip = uint8_t(flip != 0);
}

void map_queue_units(int layer, int off_x, int off_y) {
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->type >= UTYPE_COUNT) continue;
        const uint32_t tf = unit_type_flags(u->type);
        if ((tf & UTF_BUILDING) || (u->state & DRAW_SKIP_STATES)) continue;
        if (hidden_from_local(*u) || !fog_unit_seen_by(u, local_player)) continue;
        const int look = u->look_type;
        if (look >= MAP_LOOKS) continue;
        // The submerged flag outranks the air flag. view_draw_map calls this once for each layer,
        // and each unit passes in exactly one of the three.
        const int own_layer = (tf & UTF_SUBMERGED) ? 0 : (u->flags & UF_AIR) ? 2 : 1;
        if (own_layer != layer) continue;
        const int w = utype_size[u->type][0], h = utype_size[u->type][1], b = u->bob;
        // The shadow is queued before its unit so that it lies underneath. The lift moves the two
        // apart: with b = 3 the unit rises 3 pixels and the shadow sits 45 below the unit's box
        // centre.
        if (layer == 2)
            map_queue_sprite(shadow_sheet, SHADOW_FRAME, 0, u->px, u->py, w, h, -b - SHADOW_DROP, nullptr,
                             off_x, off_y);
        // The frame is limited before the facing column is added.
        const int frame = look == CORPSE_LOOK ? std::min<int>(u->frame, CORPSE_FRAME_MAX) : u->frame;
        map_queue_sprite(look_sheets[look], frame + MAP_FACING_COLUMN[u->facing & 7], (u->facing & 7) >= 5,
                         u->px, u->py, w, h, b, gfx_player_color_table(u->colour), off_x, off_y);
    }
}

void view_draw_map(int32_t cam_x, int32_t cam_y) {
    // Added to a map pixel, these give its screen pixel.
    const int off_x = VIEW_LEFT - cam_x, off_y = VIEW_TOP - cam_y;
    map_draw_count = 0;
    // The order of these calls is the drawing order: buildings, submerged units, ground units,
    // fires, effects, then flyers with their shadows on top.
    queue_buildings(off_x, off_y);
    map_queue_units(0, off_x, off_y);
    map_queue_units(1, off_x, off_y);
    queue_fires(off_x, off_y);
    queue_effects(off_x, off_y);
    map_queue_units(2, off_x, off_y);

    const GfxClip saved = gfx_clip;
    const bool revealed = map_revealed();
    for (int top = VIEW_TOP; top < VIEW_TOP + VIEW_SIZE; top += VIEW_BAND) {
        // Without this clip a sprite of one band would paint over the fog already drawn in the
        // band above it.
        gfx_clip = {VIEW_LEFT, top, VIEW_LEFT + VIEW_SIZE, top + VIEW_BAND};
        draw_terrain(top, cam_x, cam_y);
        draw_sprites(top);
        if (!revealed) draw_fog(top, cam_x, cam_y);
        if (view_overlay_hook) view_overlay_hook();
    }
    // The bands and the overlay hook leave their own clip behind, so the caller's is put back.
    gfx_clip = saved;
}
