// The command pop-up and order targeting of the console program: the command
// icons of the graphics set.
#include "console/popup.h"

#include <cstring>
#include <memory>
#include <new>

#include "console/bq.h"
#include "console/gfx.h"
#include "engine/hooks.h"
#include "engine/res.h"

namespace {

constexpr int ICONS = 204;
constexpr int ICON_W = 24, ICON_H = 19;
constexpr int64_t ICON_BYTES = ICON_H * ICON_W / 2; // two 4-bit pixels a byte
constexpr int64_t PALETTE_BYTES = 16 * 2;
constexpr int64_t MAP_HEADER = 24; // the map's offset is the header's u32 at 20

struct Blob {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size = 0;
};
struct IconSet {
    int32_t count = 0; // ICONS once loaded, else 0
    uint16_t map[ICONS] = {};
    Blob pictures, palettes;
};
IconSet icons;

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool read_whole(uint32_t id, Blob *out) {
    out->bytes.reset();
    out->size = 0;
    const int64_t size = res_size(id);
    if (size <= 0 || size > INT32_MAX) return false;
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[size_t(size)]);
    if (!b || res_read(id, 0, b.get(), uint64_t(size)) != uint64_t(size)) return false;
    out->bytes = std::move(b);
    out->size = size;
    return true;
}

bool read_map(uint32_t id) {
    Blob m;
    if (!read_whole(id, &m) || m.size < MAP_HEADER) return false;
    const int64_t at = le32(m.bytes.get() + 20);
    if (at > m.size - 2 * ICONS) return false;
    for (int i = 0; i < ICONS; ++i) icons.map[i] = le16(m.bytes.get() + at + 2 * i);
    return true;
}

} // namespace

int hud_load_icons(int32_t base) {
    btn_condition_hook = bq_sync_command_bits;
    icons.count = 0;
    icons.pictures = {};
    icons.palettes = {};
    if (base < 0) return -1;
    const uint32_t b = uint32_t(base);
    const bool ok = read_map(b + 12);
    if (!read_whole(b + 13, &icons.pictures) || !read_whole(b + 14, &icons.palettes) || !ok) return -1;
    icons.count = ICONS;
    return 0;
}

void hud_draw_icon(int icon, int x, int y, int w, int h) {
    if (icon < 0 || icon >= icons.count || w <= 0 || h <= 0) return;
    // A map entry naming a picture or palette past its entry's end draws nothing.
    const int64_t p = icons.map[icon];
    if ((p + 1) * ICON_BYTES > icons.pictures.size || (p + 1) * PALETTE_BYTES > icons.palettes.size) return;
    const uint8_t *pic = icons.pictures.bytes.get() + p * ICON_BYTES;
    const uint8_t *pal = icons.palettes.bytes.get() + p * PALETTE_BYTES;
    for (int row = 0; row < h; ++row) {
        const int sy = y + row;
        if (sy < 0 || sy >= FB_H) continue;
        const uint8_t *src = pic + (row * ICON_H / h) * (ICON_W / 2);
        for (int col = 0; col < w; ++col) {
            const int sx = x + col;
            if (sx < 0 || sx >= FB_W) continue;
            const int c = col * ICON_W / w;
            const int k = (c & 1) ? src[c / 2] >> 4 : src[c / 2] & 15;
            framebuffer[sy][sx] = uint16_t(le16(pal + 2 * k) & 0x7FFF);
        }
    }
}

// stand-in: hud_cancel_order
void hud_cancel_order() {}

// stand-in: hud_reset_order
void hud_reset_order() {}

// stand-in: hud_is_placing
int hud_is_placing() {
    return 0;
}

// stand-in: hud_is_targeting
int hud_is_targeting() {
    return 0;
}

// stand-in: hud_popup_open
bool hud_popup_open() {
    return false;
}

// stand-in: hud_popup_zoom_tick
void hud_popup_zoom_tick() {}

// stand-in: hud_open_popup
void hud_open_popup(Unit *) {}

// stand-in: hud_order_input_tick
int hud_order_input_tick(const InputFrame *, Unit *const *, int, int32_t, int32_t) {
    return 0;
}

// stand-in: hud_draw_popup
void hud_draw_popup(Unit *const *, int) {}

// stand-in: hud_draw_placement
void hud_draw_placement(Unit *const *, int, int32_t, int32_t) {}
