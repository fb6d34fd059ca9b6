// The PC widget toolkit.
#include "pc/wdg.h"

#include <cstdlib>

#include "pc/arc.h"
#include "pc/gfx.h"
#include "pc/hud.h"

namespace {
int32_t race_style = 0;
uint8_t *art_entries[2] = {};
SpriteSheet art_sheets[2];
} // namespace

// stand-in: fe_load_menu_assets
int fe_load_menu_assets() {
    // The two art sheets (forced raw) and the cursors; the art palette and
    // the off-screen menu buffer come with the toolkit.
    for (int i = 0; i < 2; ++i) {
        if (art_entries[i]) continue;
        uint32_t size = 0;
        art_entries[i] = arc_load_entry(ARC_REZDAT, i, &size);
        if (!art_entries[i] || gfx_sprite_open(&art_sheets[i], art_entries[i], size) != 0) {
            std::free(art_entries[i]);
            art_entries[i] = nullptr;
            return -1;
        }
        art_sheets[i].raw = 1;
    }
    return hud_load_cursors();
}

// stand-in: wdg_background
void wdg_background(int image_archive, int image_entry, int palette_archive, int palette_entry) {
    // No cache yet: both entries are loaded on every call.
    uint32_t size = 0;
    if (uint8_t *pal = arc_load_entry(palette_archive, palette_entry, &size)) {
        if (size >= 768) gfx_set_palette(pal, 0, 256);
        std::free(pal);
    }
    uint8_t *image = arc_load_entry(image_archive, image_entry, &size);
    if (!image) {
        gfx_fill_rect(0, 0, GFX_W, GFX_H, 0);
        return;
    }
    gfx_blit_image(image, size, 0, 0);
    std::free(image);
}

int32_t wdg_get_race_style() {
    return race_style;
}
