// Fuzz target of sprite, image and font drawing from a hostile entry: the
// input is taken as a sprite sheet (drawn raw and run-length, flipped and
// clipped), as a raw image and as a font whose text is the input's own bytes.
// The entry sits in a block of exactly its size, so a read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pc/gfx.h"
#include "tests/fixtures/pcart.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

void write_seeds(const fz::SeedFn &seed) {
    const fx::FrameSpec a{1, 2, 5, 3, {1, 2, -1, -1, 3, 4, 4, 4, 4, 4, -1, -1, -1, 5, 6}};
    const fx::FrameSpec b{0, 0, 4, 2, {7, 7, 7, 7, 8, 9, 8, 9}};
    seed("sheet-rle", fx::sprite_sheet_rle(8, 6, {a, b}));
    seed("sheet-raw", fx::sprite_sheet_raw(8, 6, {a, b}));
    seed("image", fx::pattern_image(20, 10, 3));
    seed("font", fx::pc_font(' ', 'z', 8,
                             {{'A', 3, 2, 0, 1, {1, -1, 2, 3, 7, 1}}, {'b', 2, 2, 1, 0, {4, 5, -1, 6}}}));
}

void draw_everything(const uint8_t *entry, uint32_t size) {
    static uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
    const GfxClip clips[] = {{0, 0, GFX_W, GFX_H}, {3, 2, 9, 7}, {-50, -50, 5000, 5000}};
    SpriteSheet sheet;
    if (gfx_sprite_open(&sheet, entry, size) == 0) {
        const int frames = sheet.count < 32 ? sheet.count : 32;
        for (int raw = 0; raw < 2; ++raw) {
            sheet.raw = uint8_t(raw);
            for (const GfxClip &c : clips) {
                gfx_clip = c;
                for (int f = -1; f <= frames; ++f) {
                    gfx_draw_frame(&sheet, f, 2, 1, f & 1, (f & 2) ? remap : nullptr);
                    gfx_draw_sprite(&sheet, f, -3, GFX_H - 4, (f & 1) ^ 1, nullptr);
                }
            }
        }
    } else {
        FZ_CHECK(sheet.count == 0);
    }
    for (const GfxClip &c : clips) {
        gfx_clip = c;
        gfx_blit_image(entry, size, -2, 1);
        gfx_blit_image_remap(entry, size, GFX_W - 5, GFX_H - 3, remap);
    }
    gfx_reset_clip();

    auto *font = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    std::memcpy(font, entry, size);
    if (gfx_font_take(1, font, size) == 0) {
        char text[65];
        const uint32_t n = size < 64 ? size : 64;
        for (uint32_t i = 0; i < n; ++i) text[i] = char(entry[i] ? entry[i] : 'A');
        text[n] = 0;
        for (const GfxClip &c : clips) {
            gfx_clip = c;
            const int w = gfx_text_width(1, text);
            FZ_CHECK(w >= 0);
            (void)gfx_draw_text(1, 1, 1, text, entry[0]);
            (void)gfx_draw_text(1, GFX_W - 3, GFX_H - 2, text, -1);
        }
    }
    gfx_free_fonts();
    gfx_reset_clip();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto *entry = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(entry, data, size);
    draw_everything(entry, uint32_t(size));
    std::free(entry);
    return 0;
}
