// Depth list: re-sorting the 600-unit list once per tick after every unit
// moved, against sorting the same keys with std::stable_sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/regions.h"
#include "engine/unit.h"

namespace {

constexpr int MAP_PX = 128 * 32;

// Per-tick moves: every unit steps up to one tile north or south.
struct Moves {
    std::vector<int16_t> delta;
    size_t at = 0;
    Moves() {
        std::mt19937 gen(12345);
        delta.resize(UNIT_SLOTS * 64);
        for (auto &d : delta) d = int16_t(int(gen() % 65) - 32);
    }
    int16_t next() {
        const int16_t d = delta[at];
        at = (at + 1) % delta.size();
        return d;
    }
};

int16_t moved(int16_t py, int16_t d) {
    return int16_t(std::clamp(py + d, 0, MAP_PX - 32));
}

// A full pool spread over the map, on the depth list in order.
void fill_pool() {
    regions_reset();
    std::mt19937 gen(777);
    for (int i = 0; i < UNIT_SLOTS; ++i) {
        Unit *u = unit_alloc(OWNER_NEUTRAL);
        u->py = int16_t(gen() % (MAP_PX - 32));
        u->ty = int16_t(u->py >> 5);
        zlist_insert(u);
    }
}

void BM_ZlistResort(benchmark::State &state) {
    fill_pool();
    Moves moves;
    for (auto _ : state) {
        for (Unit &u : unit_table) u.py = moved(u.py, moves.next());
        zlist_resort();
        benchmark::DoNotOptimize(zlist_units[0]);
    }
    state.SetItemsProcessed(state.iterations() * UNIT_SLOTS);
}

// Baseline: the same moves, then a stable sort of (key, slot) pairs.
void BM_StableSortBaseline(benchmark::State &state) {
    std::mt19937 gen(777);
    std::vector<int16_t> py(UNIT_SLOTS);
    for (auto &v : py) v = int16_t(gen() % (MAP_PX - 32));
    std::vector<std::pair<int16_t, uint16_t>> order(UNIT_SLOTS);
    for (int i = 0; i < UNIT_SLOTS; ++i) order[size_t(i)] = {py[size_t(i)], uint16_t(i)};
    std::stable_sort(order.begin(), order.end());
    Moves moves;
    for (auto _ : state) {
        for (auto &v : py) v = moved(v, moves.next());
        for (auto &e : order) e.first = py[e.second];
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        benchmark::DoNotOptimize(order[0]);
    }
    state.SetItemsProcessed(state.iterations() * UNIT_SLOTS);
}

} // namespace

BENCHMARK(BM_ZlistResort);
BENCHMARK(BM_StableSortBaseline);
