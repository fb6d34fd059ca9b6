// The mouse cursors of the PC program.
#include "pc/hud.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/regions.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/gfx.h"

namespace {

struct CursorSlot {
    uint8_t *data; // the CursorImage entry, null when missing or malformed
    uint32_t size;
};

CursorSlot cursors[HUD_CURSORS];
uint8_t *cursor_palette6 = nullptr; // 768 bytes, null when missing
PcColour cursor_rgb[256];
bool cursor_rgb_ready = false;

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

HudMessageLine hud_messages[HUD_MESSAGE_LINES] = {};

// stand-in: hud_load_race_art
int hud_load_race_art(int, int) {
    return 0;
}

// stand-in: hud_message
void hud_message(const char *text) {
    if (!text || !text[0]) return;
    for (int i = 0; i + 1 < HUD_MESSAGE_LINES; ++i) hud_messages[i] = hud_messages[i + 1];
    HudMessageLine &last = hud_messages[HUD_MESSAGE_LINES - 1];
    std::snprintf(last.text, sizeof last.text, "%s", text);
    last.timer = HUD_MESSAGE_TICKS;
}

// stand-in: hud_clear_messages
void hud_clear_messages() {
    for (HudMessageLine &m : hud_messages) m = {};
}

// stand-in: hud_draw_frame
void hud_draw_frame() {
    for (HudMessageLine &m : hud_messages)
        if (m.timer > 0) --m.timer;
}

// stand-in: hud_minimap_to_tile
int hud_minimap_to_tile(int x, int y, int *tx, int *ty) {
    const int dx = x - 24, dy = y - 26;
    if (dx < 0 || dx > 127 || dy < 0 || dy > 127 || map_size == 0) return -1;
    *tx = dx * map_size >> 7;
    *ty = dy * map_size >> 7;
    return 0;
}

void hud_free_cursors() {
    for (CursorSlot &c : cursors) {
        std::free(c.data);
        c = {};
    }
    std::free(cursor_palette6);
    cursor_palette6 = nullptr;
    cursor_rgb_ready = false;
}

int hud_load_cursors() {
    hud_free_cursors();
    for (int i = 0; i < HUD_CURSORS; ++i) {
        uint32_t size = 0;
        uint8_t *d = arc_load_entry(ARC_MAINDAT, HUD_CURSOR_FIRST_ENTRY + i, &size);
        // The pixels must lie inside the entry: else the cursor is missing.
        if (d && (size < 8 || 8 + uint64_t(le16(d + 4)) * le16(d + 6) > size)) {
            std::free(d);
            d = nullptr;
        }
        cursors[i] = {d, size};
    }
    uint32_t size = 0;
    cursor_palette6 = arc_load_entry(ARC_MAINDAT, HUD_CURSOR_PALETTE_ENTRY, &size);
    if (cursor_palette6 && size < 768) {
        std::free(cursor_palette6);
        cursor_palette6 = nullptr;
    }
    return cursors[0].data ? 0 : -1;
}

// stand-in: hud_pick_cursor
int hud_pick_cursor() {
    // Only the menus exist yet: their pointer is the menu art's race pointer.
    return fe_cursor_override >= 0 ? fe_cursor_override : 0;
}

void hud_draw_cursor(uint8_t *rgb, int index, int x, int y) {
    if (!cursor_rgb_ready) {
        // Missing palette: every cursor pixel black.
        for (int i = 0; i < 256; ++i)
            cursor_rgb[i] = cursor_palette6 ? PcColour{gfx_expand6(cursor_palette6[3 * i]),
                                                       gfx_expand6(cursor_palette6[3 * i + 1]),
                                                       gfx_expand6(cursor_palette6[3 * i + 2])}
                                            : PcColour{0, 0, 0};
        cursor_rgb_ready = true;
    }
    if (!rgb || index < 0 || index >= HUD_CURSORS || !cursors[index].data) return;
    const uint8_t *c = cursors[index].data;
    const int hx = le16(c), hy = le16(c + 2), w = le16(c + 4), h = le16(c + 6);
    const int left = x - hx, top = y - hy;
    for (int r = 0; r < h; ++r) {
        const int py = top + r;
        if (py < 0 || py >= GFX_H) continue;
        for (int k = 0; k < w; ++k) {
            const int px = left + k;
            const uint8_t v = c[8 + r * w + k];
            if (v == 0 || px < 0 || px >= GFX_W) continue;
            uint8_t *out = rgb + py * GFX_W * 3 + px * 3;
            out[0] = cursor_rgb[v].r;
            out[1] = cursor_rgb[v].g;
            out[2] = cursor_rgb[v].b;
        }
    }
}

// stand-in: hud_invalidate
void hud_invalidate() {}

// stand-in: hud_minimap_rebuild
void hud_minimap_rebuild() {}
