// The PC front end's per-frame drawing and its entry loads: LZSS
// decompression of a full-screen picture against a plain copy of its bytes,
// a full-screen picture blitted and turned into RGB against the 60 Hz frame
// budget, and run-length sprite frames drawn clipped against raw ones.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pc/arc.h"
#include "pc/gfx.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"

namespace {

using fx::Bytes;

const Bytes &picture() {
    static const Bytes p = fx::pattern_image(640, 480, 3);
    return p;
}

void BM_LzssPicture(benchmark::State &state) {
    const Bytes stream = fx::lzss_encode(picture());
    std::vector<uint8_t> out(picture().size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(arc_lzss_decompress(stream.data(), stream.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["stream_bytes"] = double(stream.size());
}
BENCHMARK(BM_LzssPicture);

// Baseline: copying the decoded bytes.
void BM_CopyPicture(benchmark::State &state) {
    std::vector<uint8_t> out(picture().size());
    for (auto _ : state) {
        std::memcpy(out.data(), picture().data(), out.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_CopyPicture);

// What a menu frame costs at most: the background blitted, then the whole
// surface through the palette into RGB.
void BM_FullFrame(benchmark::State &state) {
    const Bytes pal = fx::distinct_palette6();
    gfx_set_palette(pal.data(), 0, 256);
    std::vector<uint8_t> rgb(GFX_W * GFX_H * 3);
    for (auto _ : state) {
        gfx_blit_image(picture().data(), uint32_t(picture().size()), 0, 0);
        for (int i = 0; i < GFX_W * GFX_H; ++i) {
            const PcColour &c = pc_palette[pc_frame[i]];
            rgb[size_t(3 * i)] = c.r;
            rgb[size_t(3 * i + 1)] = c.g;
            rgb[size_t(3 * i + 2)] = c.b;
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullFrame);

// 400 frames of 32 x 32 (a unit's sprite with holes and runs) over a clipped
// view, flipped every other one; range(0) = 1 run-length, 0 raw.
void BM_SpriteFrames(benchmark::State &state) {
    fx::FrameSpec f{0, 0, 32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 16, dy = y - 16;
            f.pixels.push_back(dx * dx + dy * dy > 225 ? -1 : (x / 6 + y) % 3 == 0 ? 40 + x : 20);
        }
    const bool rle = state.range(0) != 0;
    const Bytes b = rle ? fx::sprite_sheet_rle(32, 32, {f}) : fx::sprite_sheet_raw(32, 32, {f});
    SpriteSheet s;
    gfx_sprite_open(&s, b.data(), uint32_t(b.size()));
    gfx_clip = {176, 16, 624, 464};
    for (auto _ : state) {
        for (int i = 0; i < 400; ++i)
            gfx_draw_frame(&s, 0, 160 + (i * 37) % 480, (i * 53) % 470, i & 1, nullptr);
        benchmark::ClobberMemory();
    }
    gfx_reset_clip();
    state.SetItemsProcessed(int64_t(state.iterations()) * 400);
}
BENCHMARK(BM_SpriteFrames)->ArgName("rle")->Arg(0)->Arg(1);

} // namespace
