// Movement rules: directions, the line stepper, the turn table, range tests,
// goal pull-back and water tests, the blocked-step counter and the movement
// step's fallbacks when no path is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/effect.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/path.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

int tries_of(const Unit *u) {
    return (u->flags & UF_BLOCKED_TRIES) >> 12;
}

// A path of one step in direction d.
void one_step_path(Unit *u, int d) {
    for (auto &p : u->path) p = PATH_END;
    u->path[0] = uint8_t(d);
    u->path_pos = 0;
}

} // namespace

// ---- Directions and the line stepper -------------------------------------------------------

TEST(Directions, BetweenTwoTiles) {
    struct Case {
        int dx, dy, dir;
    };
    for (const Case &c :
         {Case{0, 0, 2}, Case{4, -1, 2}, Case{3, -1, 1}, Case{2, -1, 1}, Case{0, -5, 0}, Case{0, 5, 4},
          Case{-5, 0, 6}, Case{-1, -4, 0}, Case{-3, 3, 5}, Case{-2, -2, 7}, Case{1, 1, 3}, Case{1, 0, 2},
          Case{0, 1, 4}, Case{-1, 2, 5}, Case{-1, 3, 5}, Case{-1, 4, 4}}) {
        EXPECT_EQ(act_dir_between(map_pack(10, 10), map_pack(10 + c.dx, 10 + c.dy)), c.dir)
            << c.dx << "," << c.dy;
    }
}

TEST(LineStepper, EveryLineUpToFortyReachesItsEndInMajorSteps) {
    for (int dx = -40; dx <= 40; ++dx)
        for (int dy = -40; dy <= 40; ++dy) {
            LineStepper st{};
            act_line_init(&st, map_pack(50, 50), map_pack(50 + dx, 50 + dy));
            const int ax = std::abs(dx), ay = std::abs(dy);
            ASSERT_EQ(st.major, std::max(ax, ay));
            ASSERT_EQ(st.minor, std::min(ax, ay));
            ASSERT_EQ(st.flags & 0x1, dx >= 0 ? 1 : 0);
            ASSERT_EQ((st.flags >> 1) & 1, dy >= 0 ? 1 : 0);
            ASSERT_EQ((st.flags >> 2) & 1, ax >= ay ? 1 : 0);
            int x = 0, y = 0;
            for (int i = 1; i <= st.major; ++i) {
                int sx = 9, sy = 9;
                const int d = act_line_step(&st, &sx, &sy);
                ASSERT_TRUE(d >= 0 && d < 8);
                ASSERT_EQ(ACT_DIR_DX[d], sx);
                ASSERT_EQ(ACT_DIR_DY[d], sy);
                x += sx;
                y += sy;
                // About half a tile off the true line at most (times major, in
                // integers; an odd major rounds its first half-step down).
                const int off = std::abs(ax >= ay ? y * st.major - dy * i : x * st.major - dx * i);
                ASSERT_LE(2 * off, st.major + 1) << dx << "," << dy << " step " << i;
            }
            ASSERT_EQ(x, dx) << dx << "," << dy;
            ASSERT_EQ(y, dy) << dx << "," << dy;
        }
    // A line of length 0 steps east.
    LineStepper st{};
    act_line_init(&st, map_pack(3, 3), map_pack(3, 3));
    int sx = 0, sy = 0;
    EXPECT_EQ(act_line_step(&st, &sx, &sy), 2);
    EXPECT_EQ(sx, 1);
    EXPECT_EQ(sy, 0);
}

TEST(Directions, PerpendicularTurnTable) {
    const int rows[5][8] = {{6, 2, 2, 2, 2, 6, 6, 6},
                            {2, 2, 2, 2, 2, 6, 6, 6},
                            {7, 7, 3, 3, 3, 3, 7, 7},
                            {0, 0, 4, 4, 4, 4, 0, 0},
                            {1, 1, 1, 1, 5, 5, 5, 5}};
    const int row_of[8] = {0, 2, 3, 4, 1, 2, 3, 4};
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) {
            const int t = act_turn_lookup(a, b);
            EXPECT_EQ(t, rows[row_of[a]][b]) << a << "," << b;
            // At right angles to a ...
            EXPECT_EQ(ACT_DIR_DX[t] * ACT_DIR_DX[a] + ACT_DIR_DY[t] * ACT_DIR_DY[a], 0) << a << "," << b;
            // ... and on b's side whenever b is not along a.
            if ((b - a + 8) % 4 != 0) {
                EXPECT_GT(ACT_DIR_DX[t] * ACT_DIR_DX[b] + ACT_DIR_DY[t] * ACT_DIR_DY[b], 0) << a << "," << b;
            }
        }
}

// ---- Range -----------------------------------------------------------------------------

TEST(Range, CasesByActionAndUnit) {
    struct Case {
        const char *name;
        int type, action, code, goal_dx, goal_dy;
        bool big_step;
        int expect;
        bool water = false;
    };
    const std::vector<Case> cases = {
        {"no range", r::SOLDIER, ACT_STOP, ACT_STOP, 9, 9, false, 1},
        {"move on its goal", r::SOLDIER, ACT_MOVE, ACT_MOVE, 0, 0, false, 1},
        {"move one short", r::SOLDIER, ACT_MOVE, ACT_MOVE, 1, 0, false, 0},
        {"follow range 1", r::SOLDIER, ACT_FOLLOW, ACT_FOLLOW, 1, -1, false, 1},
        {"follow range 1, two off", r::SOLDIER, ACT_FOLLOW, ACT_FOLLOW, 2, 0, false, 0},
        {"big step adds one", r::FLYER, ACT_MOVE, ACT_MOVE, 1, 1, true, 1},
        {"big step not while building", r::FLYER, ACT_BUILD, ACT_MOVE, 1, 1, true, 0},
        {"naval type adds one", r::TANKER, ACT_MOVE, ACT_MOVE, 0, 1, false, 1, true},
        {"weapon range 0", r::SOLDIER, ACT_ENGAGE, ACT_ENGAGE, 1, 0, false, 0},
        {"transport approach range 3", r::TRANSPORT, ACT_TRANSPORT_APPROACH, ACT_TRANSPORT_APPROACH, 3, 2,
         false, 1, true},
        {"transport approach four off", r::TRANSPORT, ACT_TRANSPORT_APPROACH, ACT_TRANSPORT_APPROACH, 4, 0,
         false, 0, true},
        {"code past the table", r::SOLDIER, 99, 99, 9, 9, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::unit_world(std::vector<std::string>(32, std::string(32, c.water ? '~' : '.')), 32);
        Unit *u = fx::unit_world_place(c.type, 10, 10, 0);
        ASSERT_NE(u, nullptr);
        u->flags = uint16_t(c.big_step ? (u->flags | UF_BIG_STEP) : (u->flags & ~UF_BIG_STEP));
        u->action = uint8_t(c.action);
        u->goal_x = int16_t(10 + c.goal_dx);
        u->goal_y = int16_t(10 + c.goal_dy);
        u->path_pos = 3;
        EXPECT_EQ(ord_in_range_for(u, c.code), c.expect);
        // In range clears the path, except for actions without a range.
        const bool cleared = c.expect && act_attributes(c.code).range != -1;
        EXPECT_EQ(u->path_pos == PATH_NO_STEP, cleared);
    }
}

TEST(Range, TargetsMoveTheMeasuredPoint) {
    // Water between the two land areas: x 16-19.
    std::vector<std::string> m(32, std::string(32, '.'));
    for (auto &row : m)
        for (int x = 16; x <= 19; ++x) row[size_t(x)] = (x == 16 || x == 19) ? 'c' : '~';
    fx::unit_world(m, 32);
    Unit *worker = fx::unit_world_place(r::WORKER, 5, 5, 0);
    Unit *hall = fx::unit_world_place(r::TOWN_HALL, 8, 4, 0); // footprint 8-10 x 4-6
    worker->target = unit_ref(hall);
    worker->action = ACT_REPAIR;
    // The goal becomes the nearest footprint tile: (8, 5), three away, range 1.
    EXPECT_EQ(ord_in_range(worker), 0);
    EXPECT_EQ(worker->goal_x, 8);
    EXPECT_EQ(worker->goal_y, 5);
    worker->tx = 7;
    EXPECT_EQ(ord_in_range(worker), 1);

    // Boarding: a transport across regions is met at its destination.
    Unit *ship = fx::unit_world_place(r::TRANSPORT, 18, 10, 0);
    ASSERT_NE(ship, nullptr);
    ship->home_x = 16;
    ship->home_y = 3;
    Unit *soldier = fx::unit_world_place(r::SOLDIER, 15, 3, 0);
    soldier->target = unit_ref(ship);
    soldier->action = ACT_BOARD;
    EXPECT_EQ(ord_in_range(soldier), 1);
    EXPECT_EQ(soldier->goal_x, 16);
    EXPECT_EQ(soldier->goal_y, 3);
    // Not boarding: the transport's own tile.
    soldier->action = ACT_FOLLOW;
    EXPECT_EQ(ord_in_range(soldier), 0);
    EXPECT_EQ(soldier->goal_x, 18);
    EXPECT_EQ(soldier->goal_y, 10);

    // Ground-attack approach: within attack range of the stored point.
    Unit *archer = fx::unit_world_place(r::SOLDIER, 2, 20, 0);
    utype_attack_range[r::SOLDIER] = 4;
    archer->home_x = 6;
    archer->home_y = 23;
    archer->goal_x = 20;
    archer->goal_y = 20;
    EXPECT_EQ(ord_in_range_for(archer, ACT_ATTACK_GROUND_APPROACH), 1);
    archer->home_x = 7;
    EXPECT_EQ(ord_in_range_for(archer, ACT_ATTACK_GROUND_APPROACH), 0);
}

// ---- Goals and water ------------------------------------------------------------------

TEST(Goals, ALandUnitOrderedOntoWaterStopsAtTheShore) {
    std::vector<std::string> m(32, std::string(32, '.'));
    for (int y = 0; y < 32; ++y)
        for (int x = 12; x < 32; ++x) m[size_t(y)][size_t(x)] = x == 12 ? 'c' : '~';
    fx::unit_world(m, 32);
    Unit *s = fx::unit_world_place(r::SOLDIER, 4, 10, 0);
    ord_command(s, 20, 12, nullptr, cmd_smart);
    // The water tile next to the first free tile of the unit's region on the way back.
    EXPECT_EQ(s->goal_x, 12);
    EXPECT_EQ(tile_region_at(s->goal_x - 1, s->goal_y), tile_region_at(4, 10));
    EXPECT_TRUE(place_tile_test(s->goal_x, s->goal_y, TF_WATER));

    // A goal that is already acceptable stays; one on the unit's tile does nothing.
    s->goal_x = 8;
    s->goal_y = 3;
    ord_pull_goal_back(s, 0);
    EXPECT_EQ(s->goal_x, 8);
    EXPECT_EQ(s->goal_y, 3);
    s->goal_x = s->tx;
    s->goal_y = s->ty;
    ord_pull_goal_back(s, 1);
    EXPECT_EQ(s->goal_x, s->tx);
    EXPECT_EQ(ord_line_clear(s), 0);
    EXPECT_EQ(ord_in_range_for(s, ACT_MOVE), 1);

    // Surrounded by water: flag 0 keeps the goal, flag 1 takes the first step toward it.
    fx::unit_world(std::vector<std::string>(32, std::string(32, '~')), 32);
    std::vector<std::string> island(32, std::string(32, '~'));
    island[10][10] = '.';
    fx::unit_world(island, 32);
    Unit *t = fx::unit_world_place(r::SOLDIER, 10, 10, 0);
    t->goal_x = 20;
    t->goal_y = 10;
    ord_pull_goal_back(t, 0);
    EXPECT_EQ(t->goal_x, 20);
    ord_pull_goal_back(t, 1);
    EXPECT_EQ(t->goal_x, 11);
    EXPECT_EQ(t->goal_y, 10);
}

TEST(Goals, WaterOnTheWay) {
    // Land | coast | water | coast | land, by columns.
    std::vector<std::string> m(16, std::string(16, '.'));
    for (auto &row : m)
        for (int x = 6; x <= 9; ++x) row[size_t(x)] = (x == 6 || x == 9) ? 'c' : '~';
    fx::unit_world(m, 16);
    Unit *ship = fx::unit_world_place(r::TRANSPORT, 8, 4, 0);
    ASSERT_NE(ship, nullptr);
    ship->goal_x = 12;
    ship->goal_y = 4;
    EXPECT_EQ(ord_line_clear(ship), 1); // its own tile is water
    Unit *s = fx::unit_world_place(r::SOLDIER, 2, 4, 0);
    s->goal_x = 4;
    s->goal_y = 4;
    EXPECT_EQ(ord_line_clear(s), 0); // land of the goal's region first
    s->goal_x = 12;
    EXPECT_EQ(ord_line_clear(s), 1); // water before the far land
}

// ---- After an order --------------------------------------------------------------------

TEST(AfterStart, ResetsPathAndTriesAndDropsGoneTargets) {
    fx::unit_world({}, 32);
    Unit *s = fx::unit_world_place(r::SOLDIER, 4, 4, 0);
    Unit *e = fx::unit_world_place(r::SOLDIER, 9, 9, 1);
    Unit *a = fx::unit_world_place(r::SOLDIER, 2, 2, 1);
    s->flags |= 0x7000;
    s->path_pos = 4;
    s->attacker = unit_ref(a);
    a->seen_by = 0xFE; // the soldier's owner no longer sees it
    ord_command(s, 0, 0, e, cmd_8);
    EXPECT_EQ(tries_of(s), 0);
    EXPECT_EQ(s->path_pos, PATH_NO_STEP);
    EXPECT_EQ(s->attacker, UNIT_REF_NONE);
    EXPECT_EQ(s->pending, ACT_ATTACK_UNIT);
    e->seen_by = 0;
    ord_command(s, 0, 0, e, cmd_8);
    EXPECT_EQ(s->target, UNIT_REF_NONE);
    EXPECT_EQ(s->pending, ACT_STOP);
    EXPECT_EQ(ord_target_valid(s), 1);
    e->seen_by = 0xFF;
    e->state |= US_INSIDE;
    s->target = unit_ref(e);
    EXPECT_EQ(ord_target_valid(s), 0);
    EXPECT_EQ(s->target, UNIT_REF_NONE);
}

// ---- Blocked steps -------------------------------------------------------------------

TEST(Blocked, WaitThenReplanThenGiveUp) {
    fx::unit_world({}, 32);
    Unit *s = fx::unit_world_place(r::SOLDIER, 4, 4, 0);
    Unit *rock = fx::unit_world_place(r::SOLDIER, 5, 4, 0); // a friend that stands still
    (void)rock;
    s->action = ACT_MOVE;
    s->goal_x = 20;
    s->goal_y = 4;
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE(n);
        one_step_path(s, 2);
        s->pending = ACT_NONE;
        ord_blocked(s, map_pack(5, 4));
        if (n <= 7) {
            // A standing friend: re-plan at once.
            EXPECT_EQ(tries_of(s), n);
            EXPECT_EQ(s->wait, 1);
            EXPECT_EQ(s->path_pos, PATH_NO_STEP);
        } else if (n <= 14) {
            EXPECT_EQ(tries_of(s), n);
            EXPECT_EQ(s->wait, 15);
            EXPECT_EQ(s->path_pos, PATH_NO_STEP);
            EXPECT_EQ(s->pending, ACT_NONE);
        } else {
            EXPECT_EQ(tries_of(s), 0);
            EXPECT_EQ(s->wait, 15);
            EXPECT_EQ(s->pending, ACT_STOP);
        }
        EXPECT_EQ(s->anim_id, ANIM_WALK);
    }
}

TEST(Blocked, AWalkingFriendIsWaitedForAndAHeadOnMeetingReplans) {
    fx::unit_world({}, 32);
    Unit *s = fx::unit_world_place(r::SOLDIER, 4, 4, 0);
    Unit *f = fx::unit_world_place(r::SOLDIER, 5, 4, 0);
    s->action = f->action = ACT_MOVE;
    anim_start_unit(f, ANIM_WALK);
    // The friend walks on to the north-east: wait the full 15 ticks.
    one_step_path(f, 1);
    one_step_path(s, 2);
    ord_blocked(s, map_pack(5, 4));
    EXPECT_EQ(s->wait, 15);
    EXPECT_EQ(s->path_pos, 0);
    EXPECT_EQ(tries_of(s), 1);
    // Head-on: the friend's next step is this unit's tile. Neither waits.
    one_step_path(f, 6);
    ord_blocked(s, map_pack(5, 4));
    EXPECT_EQ(s->wait, 1);
    EXPECT_EQ(s->path_pos, PATH_NO_STEP);
    one_step_path(s, 2);
    ord_blocked(f, map_pack(4, 4));
    EXPECT_EQ(f->wait, 1);
    EXPECT_EQ(f->path_pos, PATH_NO_STEP);
    // An enemy in the way: re-plan; with an attacker close to the goal: stop.
    fx::unit_world({}, 32);
    Unit *u = fx::unit_world_place(r::SOLDIER, 4, 4, 0);
    Unit *e = fx::unit_world_place(r::SOLDIER, 5, 4, 1);
    anim_start_unit(e, ANIM_WALK);
    one_step_path(e, 1);
    u->attacker = unit_ref(e);
    u->goal_x = 5;
    u->goal_y = 5;
    ord_blocked(u, map_pack(5, 4));
    EXPECT_EQ(u->pending, ACT_STOP);
    EXPECT_EQ(u->wait, 1);
}

TEST(Blocked, AComputerUnitAttacksAHumanWallUnlessInvisible) {
    std::vector<std::string> m(32, std::string(32, '.'));
    m[4][5] = 'w';
    fx::unit_world(m, 32);
    Unit *c = fx::unit_world_place(r::SOLDIER, 4, 4, 1);
    c->action = ACT_MOVE;
    c->goal_x = 12;
    c->goal_y = 4;
    ord_blocked(c, map_pack(5, 4));
    EXPECT_EQ(c->pending, ACT_ATTACK_WALL);
    EXPECT_EQ(c->goal_x, 5);
    EXPECT_EQ(c->goal_y, 4);
    EXPECT_EQ(c->wait, 1);
    // Invisible: it only re-plans.
    Unit *ghost = fx::unit_world_place(r::SOLDIER, 4, 6, 1);
    ghost->action = ACT_MOVE;
    ghost->t_invisible = 100;
    ghost->goal_x = 12;
    ghost->goal_y = 6;
    one_step_path(ghost, 1);
    ord_blocked(ghost, map_pack(5, 4));
    EXPECT_EQ(ghost->pending, ACT_NONE);
    EXPECT_EQ(ghost->path_pos, PATH_NO_STEP);
    EXPECT_EQ(ghost->wait, 1);
    // A human unit at the same wall is not sent against it.
    Unit *h = fx::unit_world_place(r::SOLDIER, 4, 8, 0);
    h->action = ACT_MOVE;
    ord_blocked(h, map_pack(5, 4));
    EXPECT_NE(h->pending, ACT_ATTACK_WALL);
}

// ---- Movement step without a way on ---------------------------------------------------------

TEST(MoveStep, StepsAlongThePathAndStopsWhenNoneIsLeft) {
    // A soldier walled in on its own tile.
    std::vector<std::string> m(16, std::string(16, '.'));
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x)
            if (x != 4 || y != 4) m[size_t(y)][size_t(x)] = 'R';
    fx::unit_world(m, 16);
    Unit *s = fx::unit_world_place(r::SOLDIER, 4, 4, 0);
    ord_command(s, 12, 12, nullptr, cmd_smart);
    ASSERT_EQ(ord_commit(s), 1);
    EXPECT_EQ(ord_move_step(s), 0);
    EXPECT_EQ(s->action, ACT_STOP);

    // In the open it moves one tile and the layers follow.
    fx::unit_world({}, 16);
    Unit *w = fx::unit_world_place(r::SOLDIER, 2, 2, 0);
    ord_command(w, 6, 2, nullptr, cmd_smart);
    ASSERT_EQ(ord_commit(w), 1);
    EXPECT_EQ(ord_move_step(w), 1);
    EXPECT_EQ(w->tx, 3);
    EXPECT_EQ(w->ty, 2);
    EXPECT_EQ(map_ground_unit(3, 2), w);
    EXPECT_EQ(map_ground_unit(2, 2), nullptr);
    EXPECT_EQ(w->facing, 2);
}

TEST(MoveStep, AWorkerWithoutAWayToItsTreeTriesAnotherOrStops) {
    // The worker is walled in by rock at (4, 4).
    auto walled = [](bool tree) {
        std::vector<std::string> m(24, std::string(24, '.'));
        for (int y = 3; y <= 5; ++y)
            for (int x = 3; x <= 5; ++x)
                if (x != 4 || y != 4) m[size_t(y)][size_t(x)] = 'R';
        if (tree) m[4][12] = 'T';
        fx::unit_world(m, 24);
        return fx::unit_world_place(r::WORKER, 4, 4, 0);
    };
    // A tree beside the goal: ordered there anew and committed at once.
    Unit *w = walled(true);
    ord_command(w, 11, 4, nullptr, cmd_harvest);
    ASSERT_EQ(ord_commit(w), 1);
    w->state |= US_NEW_ORDER;
    EXPECT_EQ(ord_move_step(w), 0);
    EXPECT_EQ(w->action, ACT_HARVEST);
    EXPECT_EQ(w->pending, ACT_NONE);
    EXPECT_FALSE(w->state & US_NEW_ORDER);
    EXPECT_EQ(w->work_flags & 0xC0, WF_LUMBER);
    EXPECT_EQ(w->goal_x, 12);
    EXPECT_EQ(w->goal_y, 4);
    // No tree anywhere near: the worker stops.
    Unit *v = walled(false);
    ord_command(v, 11, 4, nullptr, cmd_harvest);
    ASSERT_EQ(ord_commit(v), 1);
    EXPECT_EQ(ord_move_step(v), 0);
    EXPECT_EQ(v->action, ACT_STOP);
    EXPECT_EQ(v->pending, ACT_NONE);
}
