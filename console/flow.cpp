// The console front end's master tick. Until the screen sequence is built,
// the tick shows the splash picture with the pointer over it and asks for
// the menu music.
#include "console/flow.h"

#include "console/gfx.h"
#include "console/program.h"
#include "engine/res.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t MENU_IMAGE = 1561;
constexpr uint32_t POINTER_PACK = 1563;
constexpr uint32_t SPLASH_PICTURE = 1590;

uint32_t music_generation = 0;
int32_t music_kind = MUSIC_KIND_NONE;
int32_t music_variant = 0;

bool started = false;
uint16_t splash[FB_H][FB_W];
SheetPack pointer_pack;
VramSheet pointer_sheet;
bool have_pointer = false;

// A picture of 320 x 240 colours after an 8-byte prefix; black when short.
void load_picture(uint32_t id, uint16_t (&out)[FB_H][FB_W]) {
    uint8_t bytes[FB_H * FB_W * 2];
    const uint64_t got = res_read(id, 8, bytes, sizeof bytes);
    std::memset(out, 0, sizeof out);
    if (got != sizeof bytes) return;
    for (int i = 0; i < FB_H * FB_W; ++i)
        out[i / FB_W][i % FB_W] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

} // namespace

// stand-in: fe_tick
int fe_tick(const InputFrame *in) {
    if (!started) {
        started = true;
        gfx_load_vram_image(MENU_IMAGE);
        load_picture(SPLASH_PICTURE, splash);
        have_pointer = gfx_load_sheet_container(&pointer_pack, POINTER_PACK) == 0 &&
                       gfx_get_sheet(&pointer_pack, 0, &pointer_sheet) == 0;
        music_kind = MUSIC_KIND_MENU;
        music_variant = std::rand() % 7;
        ++music_generation;
    }
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) framebuffer[y][x] = uint16_t(splash[y][x] & 0x7FFF);
    VramFrame f;
    if (have_pointer && gfx_sheet_frame(&pointer_sheet, 0, &f) == 0)
        gfx_draw_frame(&pointer_sheet, 0, in->x - f.x - f.x / 2, in->y - f.y - f.y / 2, 0, 0);
    return 1;
}

// stand-in: fe_music_request
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = int32_t(music_generation);
    *kind = music_kind;
    *variant = music_variant;
}
