// 600 soldiers on a 128x128 map ordered across it at once, past a rock wall
// with three gaps: the worst single world step of the march (all of them
// planning their first stretch, then jams at the gaps) against a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace {

namespace r = fx::roster;

constexpr int MARCH_STEPS = 900;

std::vector<std::string> walled_map() {
    std::vector<std::string> m(MAP_MAX, std::string(MAP_MAX, '.'));
    for (int y = 8; y < 120; ++y) {
        const bool gap = (y >= 30 && y < 34) || (y >= 62 && y < 66) || (y >= 94 && y < 98);
        if (!gap) m[size_t(y)][63] = m[size_t(y)][64] = 'R';
    }
    return m;
}

// 30 x 20 soldiers of four players on the left, a free tile between
// neighbours, each sent to the mirrored tile on the right.
int march_world() {
    fx::unit_world(walled_map(), MAP_MAX);
    for (int p = 0; p < 4; ++p) player_kind[p] = p == 0 ? SLOT_HUMAN : SLOT_COMPUTER;
    int n = 0;
    for (int i = 0; i < UNIT_SLOTS; ++i) {
        const int x = 2 + 2 * (i % 30), y = 24 + 2 * (i / 30);
        Unit *u = fx::unit_world_place(r::SOLDIER, x, y, i % 4);
        if (!u) continue;
        ord_command(u, MAP_MAX - 1 - x, y, nullptr, cmd_smart);
        ++n;
    }
    return n;
}

void BM_Order600WorstStep(benchmark::State &state) {
    int units = 0;
    double worst_all = 0, total = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        units = march_world();
        double worst = 0;
        for (int i = 0; i < MARCH_STEPS; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            sim_tick();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, s);
            total += s;
        }
        ++steps;
        worst_all = std::max(worst_all, worst);
        state.SetIterationTime(worst);
    }
    int moved = 0;
    for (const Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.tx >= 64) ++moved;
    state.counters["units"] = units;
    state.counters["past_the_wall"] = moved;
    state.counters["worst_step_us"] = worst_all * 1e6;
    state.counters["mean_step_us"] = steps ? total / double(steps * MARCH_STEPS) * 1e6 : 0;
    state.counters["frame_budget_us"] = 1e6 / 60;
}
BENCHMARK(BM_Order600WorstStep)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace
