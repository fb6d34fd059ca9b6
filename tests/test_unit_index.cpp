// The index of where units stand against the depth list it is derived from:
// battles stepped with every target search checked against a walk of the
// list, a direct write of a tile that bypasses the index caught by that
// check, and the index rebuilt after the regions are copied back or the list
// holds a slot twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/combat.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "tests/fixtures/battle.h"

namespace {

struct BattleCase {
    const char *name;
    int per_side, columns, gap;
    bool send;
    int steps;
};

// Each step's searches abort the test on the first answer that differs.
TEST(UnitIndex, BattlesPickTheTargetsTheDepthListWalkPicks) {
    const BattleCase cases[] = {
        {"armies meeting", 300, 20, 6, true, 300},
        {"armies idle out of reach", 300, 20, 60, false, 50},
        {"small armies across the map", 40, 8, 30, true, 400},
        {"one column each, touching", 20, 1, 1, true, 200},
    };
    for (const BattleCase &c : cases) {
        SCOPED_TRACE(c.name);
        fx::battle_world({}, MAP_MAX);
        combat_index_check = 1;
        ASSERT_EQ(fx::battle_armies(c.per_side, c.columns, c.gap, c.send), 2 * c.per_side);
        for (int i = 0; i < c.steps; ++i) sim_tick();
        EXPECT_TRUE(unit_index_valid());
        if (c.send) {
            EXPECT_LT(fx::battle_live(0) + fx::battle_live(1), 2 * c.per_side) << "nobody fought";
        }
    }
}

// A unit moved into reach by writing its tile is missed by the index until
// refiled: a written row by the rows search, a written column by the target
// search.
TEST(UnitIndexDeathTest, ATileWrittenPastTheIndexIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        int from_x, from_y;
        const char *caught;
    };
    const Case cases[] = {
        {"row and column", 100, 100, "zlist_find_rows: the index answers rows"},
        {"column only", 100, 10, "combat_best_target: the index answers slot -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::battle_world({}, MAP_MAX);
        combat_index_check = 1;
        Unit *a = fx::battle_place(fx::BATTLE_RANGED, 10, 10, 0);
        Unit *b = fx::battle_place(fx::BATTLE_RANGED + 1, c.from_x, c.from_y, 1);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(combat_best_target(a, 1), nullptr);
        b->tx = 12;
        b->ty = 10;
        EXPECT_DEATH(combat_best_target(a, 1), c.caught);
        unit_index_update(b);
        EXPECT_EQ(combat_best_target(a, 1), b);
        unit_set_tile(b, c.from_x, c.from_y);
        EXPECT_EQ(combat_best_target(a, 1), nullptr);
    }
}

// A search looks at the owners its own owner treats as enemies, whichever
// rows of the table they sit in, and at no other.
TEST(UnitIndex, SearchesFindTheEnemiesOfEveryOwner) {
    struct Case {
        int searcher, enemy;
    };
    const Case cases[] = {{0, 1}, {1, 0}, {3, 7}, {7, 8}, {9, 15}, {15, 2}, {12, 13}, {8, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.searcher) + " against " + std::to_string(c.enemy));
        fx::battle_world({}, MAP_MAX);
        combat_index_check = 1;
        for (auto &row : HostilityMatrix)
            for (auto &h : row) h = 0;
        Unit *a = fx::battle_place(fx::BATTLE_RANGED, 10, 10, c.searcher);
        Unit *b = fx::battle_place(fx::BATTLE_RANGED + 1, 12, 10, c.enemy);
        Unit *other = fx::battle_place(fx::BATTLE_RANGED + 1, 10, 12, c.enemy == 5 ? 6 : 5);
        ASSERT_TRUE(a && b && other);
        EXPECT_EQ(combat_best_target(a, 1), nullptr);
        HostilityMatrix[c.searcher][c.enemy] = 1;
        EXPECT_EQ(combat_best_target(a, 1), b);
        HostilityMatrix[c.searcher][c.enemy] = 0;
        HostilityMatrix[c.enemy][c.searcher] = 1; // the other way round does not count
        EXPECT_EQ(combat_best_target(a, 1), nullptr);
    }
}

// Units moved to far cells and back, handed to other owners and taken off
// the depth list and put back: a gather over any window finds exactly the
// listed units the records place there, and the owner tests of its cells
// say what the records say.
TEST(UnitIndex, GatherFindsWhatTheRecordsSayAfterMovesAcrossTheMap) {
    fx::battle_world({}, MAP_MAX);
    uint32_t seed = 7;
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    std::vector<Unit *> units;
    for (int i = 0; i < 60; ++i)
        if (Unit *u = fx::battle_place(fx::BATTLE_RANGED, 2 + next(124), 2 + next(124), i % 3))
            units.push_back(u);
    ASSERT_GE(units.size(), 50u);
    struct Window {
        int x0, y0, x1, y1;
    };
    auto check = [&](const Window &w, uint16_t owners, int first, int last) {
        std::vector<std::pair<int, int>> expected, found;
        for (int k = first; k <= last && k < zlist_count; ++k) {
            const Unit &u = unit_table[zlist_units[k]];
            if (u.owner < UNIT_OWNERS && (owners >> u.owner & 1) && u.tx >= w.x0 && u.tx <= w.x1 &&
                u.ty >= w.y0 && u.ty <= w.y1)
                expected.emplace_back(zlist_units[k], k);
        }
        uint16_t slots[UNIT_SLOTS];
        int16_t positions[UNIT_SLOTS];
        const int n = unit_index_gather(w.x0, w.y0, w.x1, w.y1, owners, first, last, slots, positions);
        for (int i = 0; i < n; ++i) found.emplace_back(slots[i], positions[i]);
        std::sort(expected.begin(), expected.end());
        std::sort(found.begin(), found.end());
        return expected == found;
    };
    for (int step = 0; step < 400; ++step) {
        Unit *u = units[size_t(next(int(units.size())))];
        switch (next(4)) {
        case 0: // anywhere: a far cell, a corner, the first or last cell
            unit_set_tile(u, next(4) == 0 ? 0 : next(128), next(4) == 0 ? 127 : next(128));
            break;
        case 1: // next door
            unit_set_tile(u, std::clamp(u->tx + next(17) - 8, 0, 127),
                          std::clamp(u->ty + next(17) - 8, 0, 127));
            break;
        case 2:
            unit_move_to_player(u, next(4));
            break;
        case 3:
            zlist_remove(u);
            if (next(2)) zlist_insert(u);
            break;
        }
        if (step % 8 == 0) zlist_resort();
        ASSERT_TRUE(unit_index_valid());
        const Window whole{0, 0, 127, 127};
        const int x = next(128), y = next(128);
        const Window part{x, y, std::min(127, x + next(30)), std::min(127, y + next(30))};
        for (const Window &w : {whole, part}) {
            const uint16_t owners = uint16_t(1 + next(15));
            // Any unit of those owners in the cells the window touches.
            bool any = false;
            for (int k = 0; k < zlist_count; ++k) {
                const Unit &v = unit_table[zlist_units[k]];
                const auto cell = [](int t) { return std::clamp(t >> UNIT_CELL_SHIFT, 0, UNIT_GRID - 1); };
                any =
                    any || (v.owner < UNIT_OWNERS && (owners >> v.owner & 1) && cell(v.tx) >= cell(w.x0) &&
                            cell(v.tx) <= cell(w.x1) && cell(v.ty) >= cell(w.y0) && cell(v.ty) <= cell(w.y1));
            }
            ASSERT_EQ(unit_index_any(w.x0, w.y0, w.x1, w.y1, owners), any) << "step " << step;
            ASSERT_EQ((unit_index_owners(w.x0, w.y0, w.x1, w.y1) & owners) != 0, any) << "step " << step;
            const int first = next(4) == 0 ? next(zlist_count + 1) : 0;
            ASSERT_TRUE(check(w, owners, first, zlist_count - 1)) << "step " << step;
            ASSERT_TRUE(check(w, 0xFFFF, 0, zlist_count / 2)) << "step " << step;
        }
    }
}

// The regions copied back (as a load does) and the index rebuilt: the battle
// goes on exactly as the one that was never interrupted.
TEST(UnitIndex, RebuiltAfterTheRegionsAreCopiedBack) {
    fx::battle_world({}, MAP_MAX);
    combat_index_check = 1;
    fx::battle_armies(100, 10, 6, true);
    for (int i = 0; i < 40; ++i) sim_tick();
    auto saved = std::make_unique<EngineRegion2>(eng_region2);
    for (int i = 0; i < 60; ++i) sim_tick();
    auto first = std::make_unique<EngineRegion2>(eng_region2);
    eng_region2 = *saved;
    unit_index_rebuild();
    for (int i = 0; i < 60; ++i) sim_tick();
    EXPECT_EQ(std::memcmp(first.get(), &eng_region2, sizeof eng_region2), 0);
}

// A depth list that names a slot twice is walked as it is: the index steps aside.
TEST(UnitIndex, ASlotListedTwiceTurnsTheIndexOff) {
    fx::battle_world({}, MAP_MAX);
    combat_index_check = 1;
    Unit *a = fx::battle_place(fx::BATTLE_RANGED, 10, 10, 0);
    Unit *b = fx::battle_place(fx::BATTLE_RANGED + 1, 12, 10, 1);
    ASSERT_TRUE(unit_index_valid());
    zlist_units[zlist_count] = uint16_t(unit_slot(a));
    zlist_count += 1;
    unit_index_rebuild();
    EXPECT_FALSE(unit_index_valid());
    EXPECT_EQ(combat_best_target(a, 1), b);
    zlist_remove(b);
    EXPECT_EQ(combat_best_target(a, 1), nullptr);
}

} // namespace
