// The minimap of the console program: terrain and fog of the whole map, a
// rectangle per unit the local player sees and the outline of the main view,
// composed as palette indices and shown through the tileset's own colours.
#include "console/minimap.h"

#include "console/gfx.h"
#include "console/hud.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/unit.h"
#include "engine/utype.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a 66 x 66 picture of palette indices and copies it to the screen in colour.
// hud_minimap_load fills the colour map, palette and frame picture for an era and has to succeed
// before drawing gives that era's colours. Each hud_minimap_draw then rebuilds the indices in a
// fixed order, terrain with fog, then units, then the view outline, so that later steps cover
// earlier ones. hud_minimap_to_tile goes the other way, from a screen point to a map tile.
constexpr uint32_t RES_MINIMAP_COLOURS = 1378;                      // + era
constexpr uint32_t RES_TILESET_RECTS[4] = {1011, 1035, 1023, 1252}; // by era
constexpr int COLOUR_MAP_MAX = 512;
constexpr int SIDE = MINIMAP_SIZE + 2; // the picture and its frame
constexpr int LEFT = 238, TOP = 32;

constexpr uint8_t IDX_FOG = 231, IDX_NO_COLOUR = 214, IDX_VIEW = 255, IDX_OWN = 250, IDX_ATTACKED = 3,
                  IDX_CRITTER = 247;
constexpr int TYPE_CRITTER = 57, TYPE_OIL_PATCH = 93;
constexpr uint8_t PLAYER_INDEX[16] = {208, 1,   216, 220, 224, 228, 255, 2,
                                      208, 208, 208, 208, 208, 208, 208, 251};

uint8_t colour_map[COLOUR_MAP_MAX];
int colour_map_len = 0;
uint16_t palette[256];
uint16_t frame_picture[SIDE][SIDE];
uint8_t work[SIDE][SIDE];

// num / den is the number of minimap pixels per map tile. view_w and view_h are still to be
// divided by den: a map size of 96 gives an outline of 42 / 3 = 14 by 32 / 3 = 10 pixels.
struct Scale {
    int num, den, view_w, view_h;
};
Scale scale_of(int size) {
    switch (size) {
    case 32:
        return {2, 1, 40, 30};
    case 64:
        return {1, 1, 20, 15};
    case 96:
        return {2, 3, 42, 32};
    default:
        return {1, 2, 21, 16};
    }
}

uint16_t brighten(uint16_t c) {
    // 0 stays 0 and means a pixel that is not drawn; other colours get bit 15, so 0x8000 is a
    // visible black. A channel of 16 becomes 22, and 25 is capped at 31.
    if (c == 0) return 0;
    uint16_t out = 0x8000;
    for (int shift = 0; shift < 15; shift += 5)
        out = uint16_t(out | std::min(((c >> shift) & 31) * 180 / 128, 31) << shift);
    return out;
}

void put(int col, int row, uint8_t index) {
    if (col >= 0 && col < SIDE && row >= 0 && row < SIDE) work[row][col] = index;
}

bool cheat_reveal() {
    return (cheat_flags & CHEAT_REVEAL_MAP) != 0;
}

void draw_terrain() {
    const int size = map_size, side = map_side();
    for (int py = 0; py < MINIMAP_SIZE; ++py)
        for (int px = 0; px < MINIMAP_SIZE; ++px) {
            const int tx = px * size / MINIMAP_SIZE, ty = py * size / MINIMAP_SIZE;
            uint8_t index = IDX_FOG;
            // A size past the layers' storage leaves the cells beyond it fogged.
            if (tx < side && ty < side) {
                const int i = map_index(tx, ty);
                // Neighbouring pixels ask different fog layers, so ground that is explored but out
                // of sight shows as a chequered pattern.
                const uint8_t fog = (px + py) & 1 ? map_fog_view[i] : map_fog_explored[i];
                if (fog == 0 || cheat_reveal()) {
                    const int g = map_tiles[i] & 0x7FF;
                    index = g < colour_map_len ? colour_map[g] : IDX_NO_COLOUR;
                    // Revealed ground must not look like fog.
                    if (index == IDX_FOG) index = IDX_NO_COLOUR;
                }
            }
            work[py + 1][px + 1] = index;
        }
}

uint8_t unit_index(const Unit &u) {
    // The order of the tests sets the priority: a unit under attack shows that colour even when it
    // belongs to the local player.
    if (u.type == TYPE_OIL_PATCH) return IDX_FOG;
    if (u.type == TYPE_CRITTER) return IDX_CRITTER;
    if (u.state & US_ATTACKED) return IDX_ATTACKED;
    if (u.colour == local_player) return IDX_OWN;
    return PLAYER_INDEX[u.colour & 15];
}

void draw_units(const Scale &s) {
    const uint8_t bit = fog_player_bit(local_player);
    // Owners are walked from the highest down, so the units of lower-numbered owners end up on
    // top.
    for (int owner = UNIT_OWNERS - 1; owner >= 0; --owner) {
        // The walk stops after as many steps as there are slots, should a
        // damaged list run in a circle.
        int steps = 0;
        for (const Unit *u = unit_at_slot(player_units_head[owner]); u && steps < UNIT_SLOTS;
             u = unit_at_slot(u->next), ++steps) {
            if ((u->state & US_OFF_MAP) || u->type >= UTYPE_COUNT || !(u->seen_by & bit)) continue;
            if (unit_type_flags(u->type) & UTF_BUILDING) {
                if (!cheat_reveal() && u->fog_frame == 255) continue;
            } else if (u->hidden_from & bit) {
                continue;
            }
            // The + 1 skips the frame. On a map of 128, tile 50 lands at 50 / 2 + 1 = 26, and a
            // one-tile unit, which would scale to 0 pixels, still gets 2.
            const int x0 = u->tx * s.num / s.den + 1, y0 = u->ty * s.num / s.den + 1;
            int x1 = x0 + std::max(2, utype_size[u->type][0] * s.num / s.den);
            int y1 = y0 + std::max(2, utype_size[u->type][1] * s.num / s.den);
            if (x1 >= SIDE) --x1;
            if (y1 >= SIDE) --y1;
            const uint8_t index = unit_index(*u);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) put(x, y, index);
        }
    }
}

void draw_view(const Scale &s, int32_t cam_x, int32_t cam_y) {
    const int x = cam_x / 16 * s.num / s.den + 1, y = cam_y / 16 * s.num / s.den + 1;
    const int w = s.view_w / s.den, h = s.view_h / s.den;
    for (int c = x; c < x + w; ++c) {
        put(c, y, IDX_VIEW);
        put(c, y + h - 1, IDX_VIEW);
    }
    for (int r = y; r < y + h; ++r) {
        put(x, r, IDX_VIEW);
        put(x + w - 1, r, IDX_VIEW);
    }
}

} // namespace

int hud_minimap_load(int era) {
    const int e = era & 3;
    // Emptied first, so that after a failed load revealed tiles take IDX_NO_COLOUR instead of
    // entries from the previous era's map.
    colour_map_len = 0;
    VramRect rect;
    if (gfx_read_vram_rect(RES_TILESET_RECTS[e], 1, &rect) != 0) return -1;
    const int64_t size = res_size(RES_MINIMAP_COLOURS + uint32_t(e));
    if (size <= 0) return -1;
    const uint64_t got = res_read(RES_MINIMAP_COLOURS + uint32_t(e), 0, colour_map,
                                  std::min<uint64_t>(uint64_t(size), COLOUR_MAP_MAX));
    if (got == 0) return -1;
    colour_map_len = int(got);
    // The colour table of the record: a row past the memory has no colours.
    const int tab_col = rect.c, tab_row = rect.d;
    for (int i = 0; i < 256; ++i)
        palette[i] = tab_row < VRAM_H && tab_col + i < VRAM_W ? brighten(vram[tab_row][tab_col + i]) : 0;
    for (int row = 0; row < SIDE; ++row)
        for (int k = 0; k < SIDE; ++k) {
            // Each video memory word holds two pixels, low byte first: k = 5 is the high byte of
            // word rect.a + 2. The palette has to be filled before this lookup.
            const int vr = rect.b + row, wc = rect.a + k / 2;
            frame_picture[row][k] =
                vr < VRAM_H && wc < VRAM_W ? palette[(vram[vr][wc] >> ((k & 1) * 8)) & 255] : palette[0];
        }
    return 0;
}

void hud_minimap_draw(int32_t cam_x, int32_t cam_y) {
    if (!hud_overlay || (hud_overlay_flags & HUD_HIDE_MINIMAP) || map_size == 0) return;
    const Scale s = scale_of(map_size);
    std::memset(work, 0, sizeof work);
    draw_terrain();
    draw_units(s);
    draw_view(s, cam_x, cam_y);
    for (int row = 0; row < SIDE; ++row)
        for (int col = 0; col < SIDE; ++col) {
            const bool ring = row == 0 || col == 0 || row == SIDE - 1 || col == SIDE - 1;
            const uint16_t c = ring ? frame_picture[row][col] : palette[work[row][col]];
            // A zero colour leaves the framebuffer pixel beneath as it was. Bit 15 only served to
            // tell drawn black from nothing and is removed here.
            if (c != 0) framebuffer[TOP + row][LEFT + col] = uint16_t(c & 0x7FFF);
        }
}

int hud_minimap_to_tile(int x, int y, int *col, int *row) {
    if (!hud_overlay || map_size == 0) return 0;
    // The frame does not count as map, and col and row stay untouched when 0 is returned. The
    // point (249, 43) gives an offset of 10 both ways, which is tile 20 on a map of 128, 15 on 96
    // and 5 on 32.
    const int a = x - (LEFT + 1), b = y - (TOP + 1);
    if (a < 0 || a >= MINIMAP_SIZE || b < 0 || b >= MINIMAP_SIZE) return 0;
    int c, r;
    switch (map_size) {
    case 64:
        c = a, r = b;
        break;
    case 96:
        c = a * 3 / 2, r = b * 3 / 2;
        break;
    case 32:
        c = a / 2, r = b / 2;
        break;
    default:
        c = a * 2, r = b * 2;
        break;
    }
    *col = std::min(c, map_size - 1);
    *row = std::min(r, map_size - 1);
    return 1;
}
