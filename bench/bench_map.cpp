// Tree search on a full-size map: the spiral search of radius 32 with the
// tree probe, against a plain scan of the same square as the baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/regions.h"
#include "engine/terrain.h"
#include "tests/fixtures/asciimap.h"

namespace {

// Open land with a forest belt `gap` tiles right of the centre column, or no
// trees at all when gap is 0 (the search then walks every ring).
void draw(int gap) {
    std::vector<std::string> rows(MAP_MAX, std::string(MAP_MAX, '.'));
    if (gap > 0)
        for (int y = 0; y < MAP_MAX; ++y)
            for (int x = 64 + gap; x < 64 + gap + 4; ++x) rows[y][x] = 'T';
    regions_reset();
    fx::ascii_map(rows);
}

void BM_SpiralTreeSearch(benchmark::State &state) {
    draw(int(state.range(0)));
    for (auto _ : state) {
        uint32_t pos = map_pack(64, 64);
        benchmark::DoNotOptimize(tile_find_near_tree(&pos, 32));
        benchmark::DoNotOptimize(pos);
    }
}
BENCHMARK(BM_SpiralTreeSearch)->Arg(0)->Arg(12);

// Baseline: read the region of every cell of the 31x31 square once.
void BM_SquareScanBaseline(benchmark::State &state) {
    draw(0);
    for (auto _ : state) {
        int sum = 0;
        for (int y = 64 - 15; y <= 64 + 15; ++y)
            for (int x = 64 - 15; x <= 64 + 15; ++x) sum += tile_region_at(x, y);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SquareScanBaseline);

} // namespace
