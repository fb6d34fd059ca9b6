// One world step of a full unit table (600 units and buildings on a 128x128
// map, every one animating) against a plain sweep that touches each record
// once as the baseline, and against the budget of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/trace.h"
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

// Four players' soldiers and workers in rows, with farms under construction.
void full_world(int units = 560) {
    fx::roster_world({}, MAP_MAX);
    local_player = 0;
    for (int p = 0; p < 4; ++p) player_kind[p] = p == 0 ? SLOT_HUMAN : SLOT_COMPUTER;
    sim_vis_counter_reset();
    sight_refresh_timer = 1;
    // 140 per player: four players share the 600 slots 150 each.
    for (int i = 0; i < units; ++i) {
        const int x = 2 + (i % 40) * 3, y = 2 + (i / 40) * 3;
        eng_region2.players.game_loading = i % 5 == 0 ? 0 : 1;
        const int type = i % 5 == 0 ? r::FARM : i % 2 ? r::SOLDIER : r::WORKER;
        if (Unit *u = unit_create(x * 32, y * 32, type, i % 4)) anim_start_unit(u, 2);
    }
    eng_region2.players.game_loading = 0;
}

void BM_SimTickFullTable(benchmark::State &state) {
    full_world();
    for (auto _ : state) sim_tick();
    int n = 0;
    for (const Unit &u : unit_table) n += !(u.state & US_FREE);
    state.counters["units"] = n;
}
BENCHMARK(BM_SimTickFullTable)->Unit(benchmark::kMicrosecond);

// Whole world steps as the pacer runs them (step, then the trace hash), with
// `units` records and hashing off or on; items per second are steps per second.
void BM_WorldSteps(benchmark::State &state) {
    full_world(int(state.range(0)));
    trace_file = std::fopen(ENG_NULL_DEVICE, "wb");
    hashing = int32_t(state.range(1));
    for (auto _ : state) {
        sim_tick();
        eng_tick_hash();
    }
    std::fclose(trace_file);
    trace_file = nullptr;
    hashing = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldSteps)
    ->ArgNames({"units", "hashing"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({560, 0})
    ->Args({560, 1})
    ->Unit(benchmark::kMicrosecond);

// Baseline: one read and one write per record, the least a slot-order walk costs.
void BM_UnitSweepBaseline(benchmark::State &state) {
    full_world();
    for (auto _ : state) {
        for (Unit &u : unit_table)
            if (!(u.state & US_FREE) && u.flash_ticks) u.flash_ticks -= 1;
        for (EffectRecord &e : effect_table) benchmark::DoNotOptimize(e.status);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UnitSweepBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
