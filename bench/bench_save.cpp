// Saves of a running battle: the size a save would have (the console edition
// asks it to count memory-card blocks), building the image, and checking and
// loading it from memory, against copying both regions as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "tests/fixtures/world.h"

namespace {

// The battle map with player 0's units sent at the enemy, 200 steps in.
void battle() {
    static fx::World world;
    static bool started = false;
    if (started) return;
    started = true;
    world.data().use_trace(ENG_NULL_DEVICE);
    fx::world_start_battle(200);
}

void BM_SaveSize(benchmark::State &state) {
    battle();
    for (auto _ : state) benchmark::DoNotOptimize(sav_size(52));
}
BENCHMARK(BM_SaveSize)->Unit(benchmark::kMicrosecond);

void BM_SaveBuild(benchmark::State &state) {
    battle();
    std::vector<uint8_t> image;
    for (auto _ : state) {
        sav_build(image, "bench", nullptr, 0);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["bytes"] = double(image.size());
}
BENCHMARK(BM_SaveBuild)->Unit(benchmark::kMicrosecond);

void BM_SaveLoadFromMemory(benchmark::State &state) {
    battle();
    std::vector<uint8_t> image;
    sav_build(image, "bench", nullptr, 0);
    for (auto _ : state) benchmark::DoNotOptimize(sav_load_memory(image.data(), image.size(), nullptr, 0));
}
BENCHMARK(BM_SaveLoadFromMemory)->Unit(benchmark::kMicrosecond);

// Baseline: copying both regions out and back in.
void BM_RegionCopyBaseline(benchmark::State &state) {
    battle();
    static EngineRegion1 r1;
    static EngineRegion2 r2;
    for (auto _ : state) {
        std::memcpy(&r1, &eng_region1, sizeof r1);
        std::memcpy(&r2, &eng_region2, sizeof r2);
        std::memcpy(&eng_region1, &r1, sizeof r1);
        std::memcpy(&eng_region2, &r2, sizeof r2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RegionCopyBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
