// The console blitter on a busy frame: the 320 x 240 picture covered by
// 16 x 16 tiles of 15-bit texels and 120 sprites of 32 x 32 4-bit texels
// (a third of them blended), next to a plain copy of a whole picture into the
// framebuffer in the same run (the floor of any frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "console/gfx.h"
#include "engine/res.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/psxart.h"

namespace {

// Builds a small synthetic art set once, then times two ways of filling the framebuffer: a
// straight copy of a prepared picture, and a frame redrawn from tiles and sprites. The constructor
// composes texels and palette, copies them into vram, then loads the sheets through the resource
// archive and aborts if a load fails. Both benchmarks share one static instance, built before
// their timed loops start.
struct Setup {
    fx::MemFile file;
    SheetPack tiles{}, sprites{};
    VramSheet tile_sheet{}, sprite_sheet{};
    std::vector<uint16_t> picture = std::vector<uint16_t>(FB_W * FB_H);
    Setup() {
        fx::VramComposer v;
        std::vector<uint16_t> clut(16);
        // 0x0421 repeats i in all three five-bit channels, giving a grey ramp, and odd entries
        // also get bit 15. Entry 3 becomes 0x0C63 | 0x8000 = 0x8C63; entry 0 stays 0.
        for (int i = 1; i < 16; ++i) clut[i] = uint16_t(0x0421 * i | (i & 1 ? 0x8000 : 0));
        const uint16_t word = fx::compose_clut(v, 0, 500, clut);
        fx::PackSheet t, s;
        t.width = t.height = 16;
        for (int n = 0; n < 32; ++n) {
            std::vector<uint16_t> texels(256, fx::terrain_colour(n + 1));
            t.frames.push_back(fx::pack_frame(
                fx::compose_texels(v, 15, 4 + n / 16, 0, (n % 16) * 16, 0, 16, 16, texels), 16, 16));
        }
        s.width = s.height = 32;
        s.cluts = {word};
        for (int n = 0; n < 8; ++n) {
            std::vector<uint16_t> texels(32 * 32);
            for (int i = 0; i < 32 * 32; ++i) texels[i] = uint16_t((i + n) % 16);
            s.frames.push_back(
                fx::pack_frame(fx::compose_texels(v, 4, 8, 1, n * 32, 0, 32, 32, texels, n % 4), 32, 32));
        }
        std::memcpy(vram, v.words.data(), sizeof vram);
        file.data = fx::archive_of({{1563, fx::sprite_pack({t})}, {1564, fx::sprite_pack({s})}});
        if (res_open(&file, fx::mem_read) != 0 || gfx_load_sheet_container(&tiles, 1563) != 0 ||
            gfx_load_sheet_container(&sprites, 1564) != 0 || gfx_get_sheet(&tiles, 0, &tile_sheet) != 0 ||
            gfx_get_sheet(&sprites, 0, &sprite_sheet) != 0)
            std::abort();
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t(i * 7 & 0x7FFF);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_CopyPicture(benchmark::State &state) {
    const Setup &s = setup();
    for (auto _ : state) {
        std::memcpy(framebuffer, s.picture.data(), sizeof framebuffer);
        benchmark::DoNotOptimize(framebuffer[7][7]);
    }
}
BENCHMARK(BM_CopyPicture);

void BM_BusyFrame(benchmark::State &state) {
    const Setup &s = setup();
    int shift = 0;
    for (auto _ : state) {
        for (int ty = 0; ty < 15; ++ty)
            for (int tx = 0; tx < 20; ++tx)
                gfx_draw_frame(&s.tile_sheet, (tx + ty) % 32, tx * 16, ty * 16, 0, 0);
        for (int n = 0; n < 120; ++n) {
            // x runs from -16 to 335 and y from -16 to 255, so some sprites cross or miss the
            // picture's edges. With shift 0, sprite 10 lands at x = 530 % 352 - 16 = 162 and y =
            // 370 % 272 - 16 = 82.
            const int x = (n * 53 + shift) % 352 - 16, y = (n * 37) % 272 - 16;
            // Every third sprite blends, 40 of the 120, and odd ones are mirrored; sprite 3 is
            // both.
            gfx_draw_frame(&s.sprite_sheet, n % 8, x, y, 0,
                           (n % 3 == 0 ? GFX_BLEND : 0) | (n & 1 ? GFX_MIRROR : 0));
        }
        ++shift;
        benchmark::DoNotOptimize(framebuffer[7][7]);
    }
}
BENCHMARK(BM_BusyFrame);

} // namespace
