// The fog's per-step cost on a full unit table (600 records on a 128x128
// map, a sixth of them submerged with detectors around): the three
// visibility passes of a world step, and the largest reveal a unit makes
// (19 x 19), against a plain sweep that touches each record once.
#include <benchmark/benchmark.h>

#include "engine/fog.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace {

namespace r = fx::roster;

// Four players' soldiers, flyers and farms in rows; soldiers submerged, flyers detectors.
void fog_full_world() {
    fx::roster_world({}, MAP_MAX);
    fx::ascii_all_fogged();
    local_player = 0;
    for (int p = 0; p < 4; ++p) player_kind[p] = p == 0 ? SLOT_HUMAN : SLOT_COMPUTER;
    utype_flags[r::SOLDIER] |= UTF_SUBMERGED;
    utype_flags[r::FLYER] |= UTF_DETECTOR;
    eng_region2.players.game_loading = 1;
    for (int i = 0; i < UNIT_SLOTS; ++i) {
        const int x = 2 + (i % 40) * 3, y = 2 + (i / 40) * 3;
        const int type = i % 6 == 0 ? r::SOLDIER : i % 6 == 1 ? r::FLYER : i % 6 == 2 ? r::FARM : r::WORKER;
        unit_create(x * 32, y * 32, type, i % 4);
    }
    eng_region2.players.game_loading = 0;
    // The local human sees a quarter of the map.
    for (int y = 0; y < MAP_MAX / 2; ++y)
        for (int x = 0; x < MAP_MAX / 2; ++x) map_visibility[map_index(x, y)] = 0xFE;
}

void BM_FogPassesFullTable(benchmark::State &state) {
    fog_full_world();
    for (auto _ : state) {
        sim_update_cloak_visibility();
        sim_update_fog_visibility();
        sim_update_missile_visibility();
        benchmark::ClobberMemory();
    }
    int n = 0;
    for (const Unit &u : unit_table) n += !(u.state & US_FREE);
    state.counters["units"] = n;
}
BENCHMARK(BM_FogPassesFullTable)->Unit(benchmark::kMicrosecond);

// Reveals of the largest square for the local player, the centre moving each time.
void BM_FogReveal19(benchmark::State &state) {
    fog_full_world();
    int i = 0;
    for (auto _ : state) {
        fog_reveal(10 + (i * 7) % 100, 10 + (i * 13) % 100, 19, 0);
        ++i;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FogReveal19);

// Baseline: one read and one write per record, the least a slot-order walk costs.
void BM_FogSweepBaseline(benchmark::State &state) {
    fog_full_world();
    for (auto _ : state) {
        for (Unit &u : unit_table)
            if (!(u.state & US_FREE)) u.hidden_from = uint8_t(u.hidden_from ^ 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FogSweepBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
