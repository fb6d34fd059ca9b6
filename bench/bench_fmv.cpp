// The video player on the fixture's film: one picture decoded whole (the
// work of four ticks), and the heaviest single tick (three sectors read and
// five macroblock columns decoded), next to a plain copy of a whole picture
// into the framebuffer in the same run. A tick has 16.7 ms at 60 Hz.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "console/fmv.h"
#include "console/gfx.h"
#include "console/program.h"
#include "engine/res.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/video.h"

namespace {

constexpr uint32_t ENTRY = 6019;

struct Setup {
    fx::MemFile file;
    Setup() {
        file.data = fx::archive_of({{ENTRY, fx::video_bytes(fx::film().sectors)}});
        if (res_open(&file, fx::mem_read) != 0) std::abort();
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_CopyPicture(benchmark::State &state) {
    setup();
    for (auto _ : state) {
        std::memcpy(framebuffer[FMV_TOP], fmv_pictures[0], sizeof fmv_pictures[0]);
        benchmark::DoNotOptimize(framebuffer[7][7]);
    }
}
BENCHMARK(BM_CopyPicture);

// Opening decodes the first three pictures (the gradient among them).
void BM_OpenDecodesThreePictures(benchmark::State &state) {
    setup();
    for (auto _ : state) {
        if (fmv_open(ENTRY) != 0) std::abort();
        benchmark::DoNotOptimize(fmv_pictures[2][7][7]);
    }
}
BENCHMARK(BM_OpenDecodesThreePictures)->Unit(benchmark::kMillisecond);

// Ticks 5-8 of the film decode its fourth picture while the third shows:
// the tick timed is the slowest of them, taken each time from a fresh open.
void BM_HeaviestTick(benchmark::State &state) {
    setup();
    InputFrame in{};
    for (auto _ : state) {
        state.PauseTiming();
        if (fmv_open(ENTRY) != 0) std::abort();
        for (int t = 0; t < 4; ++t) fmv_tick(&in);
        state.ResumeTiming();
        fmv_tick(&in); // reads the next frame's sectors and decodes five columns
        benchmark::DoNotOptimize(fmv_decode_column);
    }
}
BENCHMARK(BM_HeaviestTick)->Unit(benchmark::kMicrosecond);

} // namespace
