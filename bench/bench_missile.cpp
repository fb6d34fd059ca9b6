// 200 splash missiles landing in crowds in one tick: the whole pool at its
// hit step over 20 crowds of 29 soldiers, against a plain sweep that reads
// the same 7x7 squares of the ground layer once as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/anim.h"
#include "engine/missile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace {

namespace r = fx::roster;

constexpr int CROWDS = 20, CROWD_W = 6, CROWD_H = 5;

int crowd_x(int c) {
    return 8 + (c % 5) * 24;
}
int crowd_y(int c) {
    return 8 + (c / 5) * 24;
}

// 580 soldiers of player 1 in 20 crowds, their attackers of player 0 apart,
// and every effect record a kind 7 shot at its hit step over a crowd.
void crowd_world() {
    fx::roster_world({}, MAP_MAX);
    local_player = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
    HostilityMatrix[0][1] = HostilityMatrix[1][0] = 1;
    for (int c = 0; c < CROWDS; ++c)
        for (int i = 1; i < CROWD_W * CROWD_H; ++i) // a corner left free: 580 soldiers and the shooter fit
            if (Unit *u = unit_create((crowd_x(c) + i % CROWD_W) * 32, (crowd_y(c) + i / CROWD_W) * 32,
                                      r::SOLDIER + 1, 1))
                u->hp = 30000; // every blow lands, nobody dies
    const Unit *shooter = unit_create(2 * 32, 2 * 32, r::SOLDIER, 0);
    for (int k = 0; k < EFFECT_SLOTS; ++k) {
        EffectRecord &e = effect_table[k];
        std::memset(&e, 0, sizeof e);
        const int c = k % CROWDS, n = k / CROWDS; // 10 shots per crowd
        e.kind = 7;
        e.phase = EP_HIT;
        e.damage = 60;
        e.source = unit_ref(shooter);
        e.px = int16_t((crowd_x(c) + 1 + n % 4) * 32 + 7 * n % 32);
        e.py = int16_t((crowd_y(c) + 1 + n % 3) * 32 + 5 * n % 32);
    }
}

void BM_SplashLanding200(benchmark::State &state) {
    crowd_world();
    static EngineRegion2 saved;
    std::memcpy(&saved, &eng_region2, sizeof saved);
    int64_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(&eng_region2, &saved, sizeof saved);
        state.ResumeTiming();
        for (EffectRecord &e : effect_table)
            if (e.phase == EP_HIT && e.kind == 7) {
                msl_tick(&e);
                hits += msl_hit_count;
            }
        benchmark::ClobberMemory();
    }
    state.counters["units_hit_per_tick"] =
        benchmark::Counter(double(hits) / double(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_SplashLanding200)->Unit(benchmark::kMicrosecond);

// Baseline: the same 200 squares of 7x7 ground cells, each read once.
void BM_SplashSweepBaseline(benchmark::State &state) {
    crowd_world();
    std::vector<std::pair<int, int>> points;
    for (const EffectRecord &e : effect_table) points.emplace_back(e.px / 32, e.py / 32);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (auto [tx, ty] : points)
            for (int y = ty - 3; y <= ty + 3; ++y)
                for (int x = tx - 3; x <= tx + 3; ++x)
                    if (map_inside(x, y)) sum += map_ground_units[map_index(x, y)];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SplashSweepBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
