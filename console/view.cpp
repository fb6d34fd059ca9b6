// Map view renderer and graphics-set loader of the console program. The
// renderer only reads the world.
#include "console/view.h"

#include "console/menudraw.h"
#include "console/minimap.h"
#include "console/popup.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"

#include <cstring>

// Draws the map into the framebuffer from back to front and loads the era's sheets that this
// drawing needs. view_load_graphics has to succeed before view_draw_map runs, because the passes
// take their pictures from the sheets and test the availability flags it fills. Loading goes
// through a pack cache, and terrain drawing through a cache of rendered tiles; both are emptied
// when a set is loaded. Unit and effect positions are in map pixels, 32 to a tile, and are halved
// for the screen, while the camera is already in view pixels, 16 to a tile.
PackCache view_pack_cache;
TileCache view_tile_cache;
VramSheet view_terrain_sheet, view_fog_sheet, view_shadow_sheet, view_cursor_sheet, view_small_font,
    view_panel_sheet, view_menu_sheet, view_large_font;
uint8_t view_shadow_available = 0;
VramSheet view_effect_sheets[VIEW_EFFECT_SHEETS];
uint8_t view_effect_available[VIEW_EFFECT_SHEETS];
VramSheet view_look_sheets[VIEW_LOOKS];
uint8_t view_look_available[VIEW_LOOKS];

const uint8_t VIEW_FACING_COLUMN[8] = {0, 1, 2, 3, 4, 3, 2, 1};
const uint8_t VIEW_PLAYER_CLUT[16] = {7, 6, 0, 4, 3, 2, 1, 5, 7, 7, 7, 7, 7, 7, 7, 5};

namespace {

// A fog value of 0 is clear, 1 to 15 pick a partial frame, and 16 covers the whole tile; 16 is
// also the number of the full frame in the fog sheet.
constexpr int FOG_COVERED = 16;
// Kinds index the effect sheet arrays, so this has to stay below VIEW_EFFECT_SHEETS.
constexpr int FIRE_KINDS_LAST = 28;
constexpr int SHADOW_SHEET = 12;
constexpr int FIRST_DRAWN_EFFECT = 2; // records 0 and 1 are the building fires
constexpr uint16_t DRAW_SKIP_STATES = US_FREE | US_DEAD | US_INSIDE;
// Indexed by building height in tiles, in map pixels before halving: a height of 2 gives -24,
// which lifts the fire 12 view pixels.
constexpr int FIRE_RAISE[5] = {0, 0, -24, -20, -26};

// Terrain, buildings and effects use this test. Units and fires test reveal_all alone, so with
// only the cheat on they still depend on the local player's sight.
bool map_revealed() {
    return (cheat_flags & CHEAT_REVEAL_MAP) != 0 || reveal_all;
}

// The sheet frame that logical frame `i` of a sheet names, or -1.
int lookup_frame(const VramSheet &sheet, int i) {
    const int f = gfx_sheet_lookup(&sheet, i);
    return f >= 0 && f < sheet.frame_count ? f : -1;
}

// Width in tiles. There is no range check, so callers first make sure that type is below
// UTYPE_COUNT.
int type_w(int type) {
    return utype_size[type][0];
}
int type_h(int type) {
    return utype_size[type][1];
}

bool hidden_from_local(const Unit &u) {
    return (u.hidden_from & fog_player_bit(local_player)) != 0;
}

// What a building shows to the local player: its frame and appearance, or
// the remembered ones while hidden; false when nothing is drawn.
bool building_picture(const Unit &u, int *frame, int *look) {
    // The type is checked first because the footprint lookups of the callers index by it.
    if (u.type >= UTYPE_COUNT || !(unit_type_flags(u.type) & UTF_BUILDING) || (u.state & DRAW_SKIP_STATES))
        return false;
    *frame = u.frame;
    *look = u.look_type;
    if (hidden_from_local(u) && !map_revealed()) {
        // 255 means that no picture is remembered for this building, so a hidden one stays
        // undrawn.
        if (u.fog_frame == 255) return false;
        *frame = u.fog_frame;
        *look = u.fog_look;
    }
    return *look < VIEW_LOOKS && view_look_available[*look];
}

void draw_terrain(int32_t cam_x, int32_t cam_y) {
    // Tiles land on a fixed 16-pixel grid and the remainder of the camera is dropped, while
    // sprites subtract the whole camera. The two line up only when the camera is a multiple of
    // VIEW_TILE.
    const int c0 = cam_x / VIEW_TILE, r0 = cam_y / VIEW_TILE;
    const int side = map_side();
    const bool revealed = map_revealed();
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            const int tx = c0 + col, ty = r0 + row;
            if (tx < 0 || ty < 0 || tx >= side || ty >= side) continue;
            const int i = map_index(tx, ty);
            // Never explored tiles stay black from the initial clear, which saves rendering them.
            if (!revealed && map_fog_view[i] == FOG_COVERED && map_fog_explored[i] == FOG_COVERED) continue;
            const int g = map_tiles[i] & 0x7FF;
            const int slot = g & 0x7F;
            uint16_t *pixels = view_tile_cache.pixels[slot];
            // Graphics 128 apart share a slot: 5 and 133 both map to slot 5, so the tag decides
            // whether the pixels can be reused. An empty tag of -1 matches no graphic, as g is 0
            // to 2047.
            if (view_tile_cache.tags[slot] != g) {
                // Clearing first keeps the slot's previous graphic from showing through wherever
                // the new frame writes nothing.
                std::memset(pixels, 0, sizeof view_tile_cache.pixels[slot]);
                gfx_draw_frame_to(pixels, VIEW_TILE, VIEW_TILE, VIEW_TILE, &view_terrain_sheet, g, 0, 0, 0,
                                  0);
                view_tile_cache.tags[slot] = int16_t(g);
            }
            for (int y = 0; y < VIEW_TILE; ++y)
                std::memcpy(&framebuffer[VIEW_TILE * row + y][VIEW_TILE * col], pixels + VIEW_TILE * y,
                            VIEW_TILE * sizeof(uint16_t));
        }
}

void draw_buildings(int32_t cam_x, int32_t cam_y) {
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        int frame, look;
        if (!u || !building_picture(*u, &frame, &look)) continue;
        const VramSheet &s = view_look_sheets[look];
        const int f = lookup_frame(s, frame);
        if (f < 0) continue;
        // Centres the sheet's box on the footprint. With px 320, a width of 2 tiles, a sheet 64
        // wide and the camera at 0, (320 + 32 - 64) >> 1 is 144, so the box spans 144 to 208
        // around the footprint's centre at 176.
        const int x = ((u->px + 16 * type_w(u->type) - s.width) >> 1) - cam_x;
        const int y = ((u->py + 16 * type_h(u->type) - s.height) >> 1) - cam_y;
        gfx_draw_frame(&s, f, x, y, VIEW_PLAYER_CLUT[u->colour & 15], 0);
    }
}

void draw_fires(int32_t cam_x, int32_t cam_y) {
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        int frame, look;
        if (!u || !building_picture(*u, &frame, &look)) continue;
        // building_picture also accepts remembered buildings, but a fire shows only on one in
        // sight now.
        if (!reveal_all && (hidden_from_local(*u) || !fog_unit_seen_by(u, local_player))) continue;
        if (u->fire != 1 && u->fire != 2) continue; // only the smoke and fire levels have a record
        // Buildings at the same fire level share one record; fire_phase shifts each building's
        // place in the animation.
        const EffectRecord &rec = effect_table[u->fire - 1];
        if (rec.kind > FIRE_KINDS_LAST || !view_effect_available[rec.kind]) continue;
        const VramSheet &s = view_effect_sheets[rec.kind];
        const int m = u->fire == 1 ? 6 : 10;
        // The sum wraps within 6 or 10 frames: at level 1, frame 4 with column 0 and phase 3 gives
        // 7 % 6, frame 1.
        const int f = lookup_frame(s, (rec.frame + VIEW_FACING_COLUMN[rec.facing & 7] + u->fire_phase) % m);
        if (f < 0) continue;
        const int h = type_h(u->type);
        const int ax = u->px + 16 * type_w(u->type);
        const int ay = u->py + 16 * h + (h < 5 ? FIRE_RAISE[h] : 0);
        gfx_draw_frame(&s, f, ((ax - s.width) >> 1) - cam_x, ((ay - s.height) >> 1) - cam_y, 0, 0);
    }
}

void draw_effects(int32_t cam_x, int32_t cam_y) {
    const bool revealed = map_revealed();
    for (int r = FIRST_DRAWN_EFFECT; r < EFFECT_SLOTS; ++r) {
        const EffectRecord &e = effect_table[r];
        if ((e.status & (EFS_FREE | EFS_NEW)) || e.kind > FIRE_KINDS_LAST || !view_effect_available[e.kind])
            continue;
        // Shifting by 5 turns map pixels into tile coordinates.
        if (!revealed && !fog_block_seen(e.px >> 5, e.py >> 5, local_player)) continue;
        const VramSheet &s = view_effect_sheets[e.kind];
        const int f = lookup_frame(s, VIEW_FACING_COLUMN[e.facing & 7] + e.frame);
        if (f < 0) continue;
        // Facings 5 to 7 reuse columns 3 to 1 mirrored, so facing 6 is column 2 flipped.
        gfx_draw_frame(&s, f, ((e.px - s.width) >> 1) - cam_x, ((e.py - s.height) >> 1) - cam_y, 0,
                       (e.facing & 7) >= 5 ? GFX_MIRROR : 0);
    }
}

void draw_fog(int32_t cam_x, int32_t cam_y) {
    const int c0 = cam_x / VIEW_TILE, r0 = cam_y / VIEW_TILE;
    const int side = map_side();
    const bool cheat = (cheat_flags & CHEAT_REVEAL_MAP) != 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            const int tx = c0 + col, ty = r0 + row, sx = VIEW_TILE * col, sy = VIEW_TILE * row;
            if (tx < 0 || ty < 0 || tx >= side || ty >= side) {
                // Sprites drawn earlier can hang over the map's edge; this blacks out what spills
                // past it, even with the cheat on.
                gfx_fill_rect(sx, sy, VIEW_TILE, VIEW_TILE, 0);
                continue;
            }
            if (cheat) continue;
            const int i = map_index(tx, ty);
            const int v = map_fog_view[i], x = map_fog_explored[i];
            if (v == 0) continue;
            if (v == FOG_COVERED) {
                if (x == FOG_COVERED) {
                    gfx_fill_rect(sx, sy, VIEW_TILE, VIEW_TILE, 0);
                    continue;
                }
                // Out of sight but partly explored: the unexplored part is drawn solid, then the
                // whole tile is dimmed. With x at 0 only the dimming is drawn.
                if (x >= 1 && x <= 15) gfx_draw_frame(&view_fog_sheet, x, sx, sy, 0, 0);
                gfx_draw_frame(&view_fog_sheet, FOG_COVERED, sx, sy, 0, GFX_BLEND);
            } else if (v >= 1 && v <= 15 && x >= 1 && x <= 15 && x != v) {
                gfx_draw_frame(&view_fog_sheet, x, sx, sy, 0, 0);
                gfx_draw_frame(&view_fog_sheet, v, sx, sy, 0, GFX_BLEND);
            } else {
                // Equal partial values mean that the unseen part is also unexplored, so v 5 with x
                // 5 is solid, while v 5 with x 0 is blended.
                gfx_draw_frame(&view_fog_sheet, v, sx, sy, 0, x != v ? GFX_BLEND : 0);
            }
        }
}

// Sheet 0 of a set entry into `out`; false on failure.
bool take(uint32_t id, VramSheet *out) {
    return view_cache_sheet(id, 0, out) == 0;
}

} // namespace

// Searches the loaded packs by entry id and loads a missing one into the next free slot. Nothing
// is evicted until view_load_graphics resets the count, so a set may use at most VIEW_PACK_SLOTS
// different entries.
int view_cache_sheet(uint32_t id, int sheet, VramSheet *out) {
    PackCache &c = view_pack_cache;
    for (int s = 0; s < c.count; ++s)
        if (c.ids[s] == id) return gfx_get_sheet(&c.packs[s], sheet, out);
    if (c.count >= VIEW_PACK_SLOTS) return -1;
    // A failed load leaves the slot free for the next entry.
    if (gfx_load_sheet_container(&c.packs[c.count], id) != 0) return -1;
    c.ids[c.count] = id;
    // The count advances even if the pack lacks this sheet, so the pack stays cached for later
    // requests.
    return gfx_get_sheet(&c.packs[c.count++], sheet, out);
}

// Returns -1 at the first required piece that fails, leaving what was loaded before it in place.
// The shadow, effect and look sheets are optional: a failure only clears their flag, and the
// drawing skips them.
int view_load_graphics(int era) {
    view_pack_cache.count = 0;
    // The same graphic number can look different in another era's tileset, so no rendered tile may
    // survive.
    for (int16_t &t : view_tile_cache.tags) t = -1;
    const uint32_t e = uint32_t(era) & 3;
    // Era 2, for example, starts at 1382 + 15 * 2 = 1412.
    const uint32_t base = RES_GFX_SETS + uint32_t(VIEW_SET_ENTRIES) * e;
    if (gfx_load_tileset_vram(int(e)) != 0) return -1;
    if (!take(base + 6, &view_terrain_sheet) || !take(base + 7, &view_fog_sheet)) return -1;
    view_shadow_available = view_cache_sheet(base + 3, SHADOW_SHEET, &view_shadow_sheet) == 0;
    if (!take(base + 4, &view_cursor_sheet) || !take(base + 8, &view_small_font) ||
        !take(base + 9, &view_panel_sheet) || !take(base + 11, &view_large_font) ||
        !take(base + 10, &view_menu_sheet))
        return -1;
    menu_set_sheets(&view_menu_sheet, &view_small_font, &view_large_font);
    for (int k = 0; k < VIEW_EFFECT_SHEETS; ++k)
        view_effect_available[k] = view_cache_sheet(base + 5, k, &view_effect_sheets[k]) == 0;
    const uint16_t *era_sheets[4] = {utype_sheet_era0, utype_sheet_era1, utype_sheet_era2, utype_sheet_era3};
    for (int a = 0; a < VIEW_LOOKS; ++a) {
        view_look_available[a] = 0;
        if (utype_sheet_offset[a] == 0) continue;
        uint16_t sheet = era_sheets[e][a];
        // 0xFFFF in the era's table falls back to the default table; 0xFFFF there too leaves the
        // look unavailable.
        if (sheet == 0xFFFF) sheet = utype_sheet_default[a];
        if (sheet == 0xFFFF) continue;
        const uint32_t id = uint32_t(utype_sheet_offset[a]) + uint32_t(VIEW_SET_ENTRIES) * e;
        view_look_available[a] = view_cache_sheet(id, sheet & 0x7FFF, &view_look_sheets[a]) == 0;
    }
    if (hud_minimap_load(int(e)) != 0 || text_load_tables() != 0) return -1;
    return hud_load_icons(int32_t(base));
}

// The order of the calls is the stacking: submerged units, other surface units, fires and effects,
// then aircraft, with fog last so that it covers them all.
void view_draw_map(int32_t cam_x, int32_t cam_y) {
    gfx_fill_rect(0, 0, FB_W, FB_H, 0);
    draw_terrain(cam_x, cam_y);
    draw_buildings(cam_x, cam_y);
    view_draw_units(0, cam_x, cam_y);
    view_draw_units(1, cam_x, cam_y);
    draw_fires(cam_x, cam_y);
    draw_effects(cam_x, cam_y);
    view_draw_units(2, cam_x, cam_y);
    if (!reveal_all) draw_fog(cam_x, cam_y);
}

// Each call walks the whole draw list and keeps the units of one layer, so list order decides
// overlap only within a layer.
void view_draw_units(int layer, int32_t cam_x, int32_t cam_y) {
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->type >= UTYPE_COUNT) continue;
        const uint32_t tf = unit_type_flags(u->type);
        if ((tf & UTF_BUILDING) || (u->state & DRAW_SKIP_STATES)) continue;
        if (!reveal_all && (hidden_from_local(*u) || !fog_unit_seen_by(u, local_player))) continue;
        const int look = u->look_type;
        if (look >= VIEW_LOOKS) continue;
        // Submerged is tested before air, which gives every unit exactly one layer.
        const int own_layer = (tf & UTF_SUBMERGED) ? 0 : (u->flags & UF_AIR) ? 2 : 1;
        if (own_layer != layer || !view_look_available[look]) continue;
        const int w16 = 16 * type_w(u->type), h16 = 16 * type_h(u->type), b = u->bob;
        // The shadow goes first so that its own aircraft covers it. The 42 map pixels set it 21
        // view pixels lower, and bob moves it opposite to the sprite.
        if (layer == 2 && view_shadow_available) {
            const VramSheet &sh = view_shadow_sheet;
            const int f = lookup_frame(sh, 2);
            if (f >= 0)
                gfx_draw_frame(&sh, f, ((u->px + w16 - sh.width) >> 1) - cam_x,
                               ((u->py + b + h16 - sh.height + 42) >> 1) - cam_y, 0, 0);
        }
        const VramSheet &s = view_look_sheets[look];
        const int f = lookup_frame(s, VIEW_FACING_COLUMN[u->facing & 7] + u->frame);
        if (f < 0) continue;
        gfx_draw_frame(&s, f, ((u->px + w16 - s.width) >> 1) - cam_x,
                       ((u->py + h16 - b - s.height) >> 1) - cam_y, VIEW_PLAYER_CLUT[u->colour & 15],
                       (u->facing & 7) >= 5 ? GFX_MIRROR : 0);
    }
}

// Draws a blended preview in the local player's colours, with sx and sy as the footprint's top
// left corner in view pixels.
void view_draw_ghost(int a, int sx, int sy) {
    if (a < 0 || a >= VIEW_LOOKS || !view_look_available[a]) return;
    const VramSheet &s = view_look_sheets[a];
    const int f = lookup_frame(s, 0);
    VramFrame fr;
    if (f < 0 || gfx_sheet_frame(&s, f, &fr) != 0) return;
    // Appearance-only numbers have no footprint of their own: one tile.
    const int w = a < UTYPE_COUNT ? type_w(a) : 1, h = a < UTYPE_COUNT ? type_h(a) : 1;
    // sx is doubled to match the map scale of 16 * w before halving. With fr.x 0, sx 100, w 2 and
    // a sheet 64 wide, (200 + 32 - 64) / 2 is 84.
    const int x = (fr.x + 2 * sx + 16 * w - s.width) / 2 - fr.x;
    const int y = (fr.y + 2 * sy + 16 * h - s.height) / 2 - fr.y;
    gfx_draw_frame(&s, f, x, y, VIEW_PLAYER_CLUT[local_player & 15], GFX_BLEND);
}
