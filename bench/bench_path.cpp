// Path search per call on a 128x128 map: an open field, a long wall, a
// U-shaped trap and 30% random obstacles. Each benchmark cycles through its
// start/goal pairs; mean_ns times the call alone (the time per iteration
// also holds putting the unit in place), worst_ns is the mean of the slowest
// pair. The baseline is a full 8-neighbour breadth-first search over the
// same map for the same pairs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/path.h"
#include "engine/regions.h"
#include "tests/fixtures/asciimap.h"

namespace {

constexpr int SIDE = MAP_MAX;
constexpr int T_SOLDIER = 2;

struct Trip {
    int sx, sy, gx, gy;
};

enum Scene { OPEN = 0, LONG_WALL = 1, U_TRAP = 2, RANDOM_30 = 3 };

std::vector<std::string> draw(Scene scene) {
    std::vector<std::string> rows(SIDE, std::string(SIDE, '.'));
    switch (scene) {
    case OPEN:
        break;
    case LONG_WALL: // longer than a wall walk reaches either way
        for (int y = 4; y < SIDE - 4; ++y) rows[y][64] = '#';
        break;
    case U_TRAP: // open toward the west, the goal lies east
        for (int y = 50; y <= 78; ++y) rows[y][72] = '#';
        for (int x = 50; x <= 72; ++x) rows[50][x] = rows[78][x] = '#';
        break;
    case RANDOM_30: {
        std::mt19937 rng(128);
        for (auto &r : rows)
            for (char &c : r)
                if (rng() % 100 < 30) c = 'T';
        break;
    }
    }
    return rows;
}

std::vector<Trip> trips(Scene scene, const std::vector<std::string> &rows) {
    switch (scene) {
    case OPEN:
        return {{10, 64, 120, 64}, {10, 10, 120, 100}, {64, 64, 70, 64}, {100, 20, 20, 110}};
    case LONG_WALL:
        return {{60, 64, 70, 64}, {60, 30, 70, 40}, {62, 100, 80, 90}};
    case U_TRAP:
        return {{66, 64, 100, 64}, {60, 60, 110, 70}, {70, 54, 100, 54}};
    case RANDOM_30: {
        std::vector<Trip> t;
        std::mt19937 rng(7);
        auto free_at = [&rows](int x, int y) {
            return x >= 0 && y >= 0 && x < SIDE && y < SIDE && rows[y][x] == '.';
        };
        while (t.size() < 256) {
            const int sx = int(rng() % 100) + 14, sy = int(rng() % 100) + 14;
            const int gx = sx + int(rng() % 61) - 30, gy = sy + int(rng() % 61) - 30;
            if (free_at(sx, sy) && free_at(gx, gy)) t.push_back({sx, sy, gx, gy});
        }
        return t;
    }
    }
    return {};
}

Unit &setup(const std::vector<std::string> &rows) {
    regions_reset();
    fx::ascii_map(rows);
    utype_size[T_SOLDIER][0] = utype_size[T_SOLDIER][1] = 1;
    utype_flags[T_SOLDIER] = UTF_KIND0 | UTF_ARMED;
    player_kind[0] = SLOT_HUMAN;
    Unit &u = unit_table[0];
    u = Unit{};
    u.type = T_SOLDIER;
    u.owner = 0;
    u.move_class = MOVE_LAND;
    u.action = 3; // move
    u.path_pos = PATH_NO_STEP;
    return u;
}

// Per-pair timing: the worst call is the pair with the highest mean, so that
// one preempted call does not stand for the search.
struct PairTimes {
    std::vector<int64_t> total, calls;
    explicit PairTimes(size_t n) : total(n), calls(n) {}
    void add(size_t pair, int64_t ns) { total[pair] += ns, ++calls[pair]; }
    double slowest() const {
        double w = 0;
        for (size_t k = 0; k < total.size(); ++k)
            if (calls[k] && double(total[k]) / double(calls[k]) > w) w = double(total[k]) / double(calls[k]);
        return w;
    }
};

void place(Unit &u, const Trip &t) {
    place_take_off_tile(&u);
    u.tx = int16_t(t.sx), u.ty = int16_t(t.sy);
    u.goal_x = int16_t(t.gx), u.goal_y = int16_t(t.gy);
    place_put_on_tile(&u);
    path_clear(&u);
}

void BM_PathFind(benchmark::State &state) {
    const Scene scene = Scene(state.range(0));
    const auto rows = draw(scene);
    Unit &u = setup(rows);
    const auto list = trips(scene, rows);
    size_t i = 0;
    int64_t total = 0;
    int64_t steps = 0;
    PairTimes per_pair(list.size());
    for (auto _ : state) {
        const size_t trip = i;
        place(u, list[i]);
        i = (i + 1) % list.size();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(path_find(&u));
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        total += ns;
        per_pair.add(trip, ns);
        for (int k = 0; k < PATH_STEPS && u.path[k] != PATH_END; ++k) ++steps;
    }
    state.counters["mean_ns"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
    state.counters["worst_ns"] = per_pair.slowest();
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PathFind)->ArgName("scene")->Arg(OPEN)->Arg(LONG_WALL)->Arg(U_TRAP)->Arg(RANDOM_30);

// Baseline: breadth-first search over the land tiles to the goal, the full
// search a planner without wall walks would make.
void BM_BfsBaseline(benchmark::State &state) {
    const Scene scene = Scene(state.range(0));
    const auto rows = draw(scene);
    setup(rows);
    const auto list = trips(scene, rows);
    std::vector<int> queue(MAP_CELLS);
    std::vector<uint8_t> seen(MAP_CELLS);
    size_t i = 0;
    int64_t total = 0;
    PairTimes per_pair(list.size());
    for (auto _ : state) {
        const size_t trip = i;
        const Trip &t = list[i];
        i = (i + 1) % list.size();
        const auto t0 = std::chrono::steady_clock::now();
        std::memset(seen.data(), 0, seen.size());
        int head = 0, tail = 0;
        queue[tail++] = t.sy * SIDE + t.sx;
        seen[t.sy * SIDE + t.sx] = 1;
        const int goal = t.gy * SIDE + t.gx;
        while (head < tail) {
            const int c = queue[head++];
            if (c == goal) break;
            const int cx = c % SIDE, cy = c / SIDE;
            for (int d = 0; d < 8; ++d) {
                static constexpr int DX[8] = {0, 1, 1, 1, 0, -1, -1, -1}, DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
                const int nx = cx + DX[d], ny = cy + DY[d];
                if (nx < 0 || ny < 0 || nx >= SIDE || ny >= SIDE) continue;
                const int n = ny * SIDE + nx;
                if (seen[n] || (TileFlagMap[n] & BLOCK_LAND)) continue;
                seen[n] = 1;
                queue[tail++] = n;
            }
        }
        benchmark::DoNotOptimize(head);
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        total += ns;
        per_pair.add(trip, ns);
    }
    state.counters["mean_ns"] = benchmark::Counter(double(total), benchmark::Counter::kAvgIterations);
    state.counters["worst_ns"] = per_pair.slowest();
}
BENCHMARK(BM_BfsBaseline)->ArgName("scene")->Arg(OPEN)->Arg(LONG_WALL)->Arg(U_TRAP)->Arg(RANDOM_30);

} // namespace
