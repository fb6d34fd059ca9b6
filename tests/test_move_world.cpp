// Movement on the synthetic world: real level starts, orders through
// ord_command and whole world steps until the units get where they were sent.
#include <gtest/gtest.h>

#include "engine/eng.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

Unit *unit_at(int x, int y) {
    for (Unit &u : unit_table)
        if (unit_alive(&u) && u.tx == x && u.ty == y) return &u;
    return nullptr;
}

// World steps until `done` holds or `limit` steps have run; the steps taken.
template <class F>
int run_until(F done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return i;
        sim_tick();
    }
    return done() ? limit : -1;
}

} // namespace

TEST(MoveWorld, SoldierOrderedAcrossTheCrossingArrives) {
    fx::World world;
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
    Unit *soldier = unit_at(7, 6);
    ASSERT_NE(soldier, nullptr);
    ASSERT_EQ(soldier->type, r::SOLDIER);
    // The lake (12-19, 13-18) lies on the straight line to the far side.
    const int gx = 24, gy = 21;
    ord_command(soldier, gx, gy, nullptr, cmd_smart);
    EXPECT_EQ(soldier->pending, ACT_MOVE);
    EXPECT_TRUE(soldier->state & US_NEW_ORDER);
    const int steps = run_until([&] { return soldier->tx == gx && soldier->ty == gy; }, 3000);
    EXPECT_GE(steps, 0) << "stopped at " << soldier->tx << "," << soldier->ty << " action "
                        << int(soldier->action);
    EXPECT_EQ(soldier->action, ACT_MOVE);
    EXPECT_EQ(map_ground_unit(gx, gy), soldier);
    EXPECT_EQ(map_ground_unit(7, 6), nullptr);
    // No other cell still names the soldier.
    int cells = 0;
    for (int i = 0; i < map_size * map_size; ++i) cells += map_ground_units[i] == unit_ref(soldier);
    EXPECT_EQ(cells, 1);
}

TEST(MoveWorld, TransportOrderedInlandLandsOnTheCoast) {
    fx::World world;
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CORNERS, RACE_UNSET, 0), ENG_STARTED);
    // The central lake: coast ring at 26 and 37, open water 27-36.
    Unit *ship = unit_create(32 * 32, 32 * 32, r::TRANSPORT, 0);
    ASSERT_NE(ship, nullptr);
    ASSERT_TRUE(ship->flags & UF_BIG_STEP);
    const int land_region = tile_region_at(20, 31);
    ASSERT_GE(land_region, 0);
    ord_command(ship, 20, 31, nullptr, cmd_smart);
    // The goal moved off the land onto the shore next to it, and the transport heads there.
    EXPECT_TRUE(place_tile_test(ship->goal_x, ship->goal_y, TF_COAST));
    EXPECT_EQ(ship->home_x, ship->goal_x);
    EXPECT_EQ(ship->home_y, ship->goal_y);
    EXPECT_EQ(ship->target, UNIT_REF_NONE);
    EXPECT_EQ(ship->pending, ACT_TRANSPORT_APPROACH);
    const int steps = run_until([&] { return ship->action == ACT_DOCKED; }, 3000);
    ASSERT_GE(steps, 0) << "at " << ship->tx << "," << ship->ty << " action " << int(ship->action);
    EXPECT_TRUE(place_tile_test(ship->tx, ship->ty, TF_COAST));
    EXPECT_EQ(ship->tx, ship->goal_x);
    EXPECT_EQ(ship->ty, ship->goal_y);
    // The landing touches the land of the ordered goal.
    bool touches = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            touches |= tile_region_at(ship->tx + dx, ship->ty + dy) == land_region;
    EXPECT_TRUE(touches);
    EXPECT_EQ(ship->move_class, MOVE_LANDING);
    EXPECT_EQ(map_ground_unit(ship->tx, ship->ty), ship);

    // From the shore it sails off again to the far side of the lake. The
    // shore it stands on carries the land's region, one landmass all round
    // the lake, so the landing is sought near the ordered point.
    const int far_region = tile_region_at(40, 31);
    ord_command(ship, 40, 31, nullptr, cmd_smart);
    EXPECT_EQ(ship->pending, ACT_TRANSPORT_LAND);
    const int back = run_until([&] { return ship->action == ACT_DOCKED && ship->tx > 32; }, 3000);
    ASSERT_GE(back, 0) << "at " << ship->tx << "," << ship->ty << " action " << int(ship->action);
    EXPECT_TRUE(place_tile_test(ship->tx, ship->ty, TF_COAST));
    bool far = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) far |= tile_region_at(ship->tx + dx, ship->ty + dy) == far_region;
    EXPECT_TRUE(far);
}
