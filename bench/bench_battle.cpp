// World steps per second of a 600-unit battle (two armies of 300, hand to
// hand in front and bows behind, sent at each other on a 128x128 map),
// against the same 600 units standing idle out of each other's reach.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/eng.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "tests/fixtures/battle.h"

namespace {

constexpr int PER_SIDE = 300;
constexpr int COLUMNS = 20;
constexpr int STEPS = 400; // about seven seconds of game at the fastest speed

// A fresh battle for every batch of steps, so each batch sees the same fight
// from the first clash on; the set-up is not timed.
void BM_BattleSteps(benchmark::State &state) {
    const int gap = int(state.range(0));
    const bool send = state.range(1) != 0;
    const bool hashed = state.range(2) != 0;
    if (hashed) trace_file = std::fopen(ENG_NULL_DEVICE, "wb");
    int survivors = 0, missiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fx::battle_world({}, MAP_MAX);
        fx::battle_armies(PER_SIDE, COLUMNS, gap, send);
        hashing = hashed ? 1 : 0;
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i) {
            sim_tick();
            eng_tick_hash();
            if (i == STEPS / 2) {
                missiles = 0;
                for (const EffectRecord &e : effect_table) missiles += !(e.status & EFS_FREE);
            }
        }
        state.PauseTiming();
        survivors = fx::battle_live(0) + fx::battle_live(1);
        state.ResumeTiming();
    }
    if (trace_file) std::fclose(trace_file);
    trace_file = nullptr;
    hashing = 0;
    state.SetItemsProcessed(state.iterations() * STEPS);
    state.counters["steps_per_s"] =
        benchmark::Counter(double(state.iterations() * STEPS), benchmark::Counter::kIsRate);
    state.counters["survivors"] = survivors;
    state.counters["missiles_mid"] = missiles;
}
// The battle: 6 tiles apart and sent at each other, they meet at once. The
// baseline: 60 tiles apart and left standing, 600 units idle and looking
// for targets that are out of reach. Each world step ends with the trace
// hash, on as a replay runs it or off as a game plays.
BENCHMARK(BM_BattleSteps)
    ->ArgNames({"gap", "sent", "hashing"})
    ->Args({6, 1, 0})
    ->Args({60, 0, 0})
    ->Args({6, 1, 1})
    ->Args({60, 0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
