// Until the map view lands, the map is black and the graphics set's fonts
// are the menu's; the overlays, the in-game input and the pop-up do nothing.
#include "console/view_standin.h"

#include <cstring>

VramSheet view_small_font = {};
VramSheet view_large_font = {};
int32_t hud_standin_last_flags = -1;

namespace {
SheetPack small_pack, large_pack;
}

// stand-in: view_draw_map
void view_draw_map(int32_t, int32_t) {
    std::memset(framebuffer, 0, sizeof framebuffer);
}

// stand-in: view_load_graphics
int view_load_graphics(int32_t) {
    if (gfx_load_sheet_container(&small_pack, 1564) != 0 ||
        gfx_get_sheet(&small_pack, 0, &view_small_font) != 0)
        view_small_font = {};
    if (gfx_load_sheet_container(&large_pack, 1565) != 0 ||
        gfx_get_sheet(&large_pack, 0, &view_large_font) != 0)
        view_large_font = {};
    return 0;
}

// stand-in: hud_draw_overlays
void hud_draw_overlays(int32_t, int32_t, int32_t flags) {
    hud_standin_last_flags = flags;
}

// stand-in: hud_input_tick
void hud_input_tick(const InputFrame *, int32_t *, int32_t *) {}

// stand-in: hud_reset_selection
void hud_reset_selection() {}

// stand-in: hud_popup_open
bool hud_popup_open() {
    return false;
}

// stand-in: hud_popup_zoom_tick
void hud_popup_zoom_tick() {}
