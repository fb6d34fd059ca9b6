// The per-step trace hash of a full world (600 units, 200 effects, a 128x128
// map) against the budget of one 60 Hz frame; the layer hashes alone and a
// plain byte sum of the same layers as the baseline.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/trace.h"
#include "engine/unit.h"

namespace {

void full_world() {
    regions_reset();
    map_size = MAP_MAX;
    for (int s = 0; s < UNIT_SLOTS; ++s) {
        Unit &u = unit_table[s];
        u.type = uint8_t(s % 110);
        u.px = int16_t(s * 7);
        u.py = int16_t(s * 3);
        u.hp = uint16_t(s);
    }
    for (int s = 0; s < EFFECT_SLOTS; ++s) effect_table[s].kind = uint8_t(s % 32);
    for (int i = 0; i < MAP_CELLS; ++i) map_tiles[i] = uint16_t(i);
}

void BM_TickHashFullWorld(benchmark::State &state) {
    full_world();
    trace_file = std::fopen(ENG_NULL_DEVICE, "wb");
    hashing = 1;
    for (auto _ : state) eng_tick_hash();
    std::fclose(trace_file);
    trace_file = nullptr;
}
BENCHMARK(BM_TickHashFullWorld)->Unit(benchmark::kMicrosecond);

void BM_LayerHashes(benchmark::State &state) {
    full_world();
    for (auto _ : state) benchmark::DoNotOptimize(trace_layer_hashes());
}
BENCHMARK(BM_LayerHashes)->Unit(benchmark::kMicrosecond);

// Baseline: one pass summing the bytes that the layer hashes fold.
void BM_LayerByteSumBaseline(benchmark::State &state) {
    full_world();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < MAP_CELLS; ++i)
            sum += map_tiles[i] + TileFlagMap[i] + map_fog_view[i] + map_fog_explored[i] + map_visibility[i] +
                   PathScratchMap[i] + uint16_t(RegionMap[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LayerByteSumBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
