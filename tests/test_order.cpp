// Orders: the action table and its attribute rows, the issue handlers and
// smart probes, refused orders, pending and commit, and orders whose goals
// or codes come from outside the map or the table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Wall at (10, 2), tree (12, 2), rock (13, 2); a lake with its coast ring at
// 20-27 x 10-17; a land strip cut off by water at the bottom right.
std::vector<std::string> drawing() {
    // Each string is one row, so a cell is m[y][x]: the wall at x 10, y 2 is m[2][10]. Tests that
    // name a tile by its numbers depend on this layout, so moving a feature here means changing
    // their goals too.
    std::vector<std::string> m(32, std::string(32, '.'));
    m[2][10] = '#';
    m[2][12] = 'T';
    m[2][13] = 'R';
    // The outer ring becomes coast and the inside, 21-26 x 11-16, water. scene() puts both ships
    // in there, at (22, 12) and (24, 14), and the oil patch tests use (21, 14).
    for (int y = 10; y <= 17; ++y)
        for (int x = 20; x <= 27; ++x)
            m[size_t(y)][size_t(x)] = (y == 10 || y == 17 || x == 20 || x == 27) ? 'c' : '~';
    // Coast is drawn on the top row and left column alone, since the other two sides are the map's
    // edge. That leaves plain land at 25-31 x 27-31, where the worker without a reachable hall is
    // placed.
    for (int y = 26; y <= 31; ++y)
        for (int x = 24; x <= 31; ++x) m[size_t(y)][size_t(x)] = (y == 26 || x == 24) ? 'c' : '.';
    return m;
}

// Pointers into the unit world, which the struct does not own. scene() sets that world up again on
// each call, so use the pointers of the latest scene and drop older ones.
struct Scene {
    Unit *soldier, *friend_soldier, *enemy, *worker, *mine, *hall, *ship, *tanker, *platform;
};

// Builds the world first and then places one unit per role. The last argument is the owner: 0 for
// the side giving orders, 1 for the enemy and 15 for the mine. Several cases rely on the exact
// tiles, such as the worker standing west of the farm site.
Scene scene() {
    fx::unit_world(drawing());
    Scene s{};
    s.soldier = fx::unit_world_place(r::SOLDIER, 6, 6, 0);
    s.friend_soldier = fx::unit_world_place(r::SOLDIER, 7, 6, 0);
    s.enemy = fx::unit_world_place(r::SOLDIER, 8, 8, 1);
    s.worker = fx::unit_world_place(r::WORKER, 5, 12, 0);
    s.mine = fx::unit_world_place(r::GOLD_MINE, 2, 10, 15);
    s.hall = fx::unit_world_place(r::TOWN_HALL, 3, 20, 0);
    s.ship = fx::unit_world_place(r::TRANSPORT, 22, 12, 0);
    s.tanker = fx::unit_world_place(r::TANKER, 24, 14, 0);
    s.platform = fx::unit_world_place(r::OIL_PLATFORM, 14, 24, 0);
    return s;
}

// The arguments of one ord_command call, in the same order. Cases that aim at a unit leave the
// point at 0, 0.
struct Order {
    Unit *unit;
    int x, y;
    Unit *target;
    ActIssueFn issue;
};

// One row of the issue table. setup gets a fresh scene and may still change it, by loading a
// worker or placing another unit, before it returns the order; pending is the action code the
// handler must leave behind.
struct IssueCase {
    const char *name;
    std::function<Order(Scene &)> setup;
    int pending;
    // Null by default so that a row can end after its action code. The loop tests it before the
    // call, because calling an empty std::function throws.
    std::function<void(Scene &, Unit *)> check = nullptr;
};

} // namespace

// ---- Tables -------------------------------------------------------------------------------

TEST(ActionAttributes, EveryBitListsExactlyItsCodes) {
    // One attribute bit with the complete list of codes that carry it. A code left out of the list
    // is a claim that its row lacks the bit.
    struct BitCodes {
        uint32_t bit;
        std::vector<int> codes;
    };
    // Appends a to b, both included, to a copy of v, so calls can be nested to join several runs.
    // With a above b it adds nothing, as in the 0, -1 call for AF_MOVES.
    auto range = [](std::vector<int> v, int a, int b) {
        for (int c = a; c <= b; ++c) v.push_back(c);
        return v;
    };
    // A second, independent statement of the attribute column, turned on its side: by bit instead
    // of by code. AF_RETALIATE, for example, belongs to codes 10, 19, 20 and 21. Changing a flag
    // in the action table needs the same change here.
    const std::vector<BitCodes> bits = {
        {AF_RETALIATE, range({10}, 19, 21)},
        {AF_AUTO_ACQUIRE, range({2, 4, 5, 7, 32}, 12, 16)},
        {AF_MOVES,
         range(range(range({3, 4, 5, 6, 7, 9, 10, 11, 12, 27, 28, 30, 34}, 17, 24), 38, 56), 0, -1)},
        {AF_BIT3, range({2, 5, 7, 9, 11, 12, 17, 32}, 38, 56)},
        {AF_BIT4, {17}},
        {AF_BIT5, {11}},
        {AF_BIT6, {12}},
        {AF_FIDGET, {2, 7, 13, 32}},
        {AF_ATTACK, {9, 11, 12, 15, 16, 17}},
        {AF_BIT9, {4, 5, 12}},
        {AF_BIT10, {2, 7, 32}},
        {AF_GROUND_TARGET, {12, 15, 16}},
        {AF_ACQUIRE_WIDE, {2, 7, 16, 32}},
        {AF_STRIKE, {8, 9, 12, 15, 16, 17, 19, 20, 21, 44, 53}},
        {AF_ARMED_ONLY, range({4, 5}, 8, 21)},
        {AF_BIT18, {2, 3, 4, 5, 6, 7, 10}},
        {AF_PULL_BACK, range(range(range(range({}, 0, 16), 18, 29), 31, 37), 57, 60)},
        {AF_GROUND_SPELL, {38, 40, 41, 43, 47, 48, 50, 51, 52, 55, 56}},
        {AF_UNINTERRUPTIBLE, {0, 1, 22, 25, 26, 36, 37, 57}},
    };
    // Gathers every bit listed above, so that the later loop can reject a row holding a bit that
    // has no list.
    uint32_t all = 0;
    for (const BitCodes &b : bits) {
        all |= b.bit;
        for (int code = 0; code < ACTION_ATTRIBUTE_ROWS; ++code) {
            // The comparison works both ways: a listed code without the bit fails, and so does an
            // unlisted code that has it.
            const bool listed = std::find(b.codes.begin(), b.codes.end(), code) != b.codes.end();
            EXPECT_EQ((ActionAttributes[code].attributes & b.bit) != 0, listed)
                << "bit 0x" << std::hex << b.bit << std::dec << " code " << code;
        }
    }
    for (int code = 0; code < ACTION_ATTRIBUTE_ROWS; ++code) {
        EXPECT_EQ(ActionAttributes[code].attributes & ~all, 0u) << code;
        // The two spare bytes are ORed so that one comparison proves both are zero.
        EXPECT_EQ(ActionAttributes[code].unused[0] | ActionAttributes[code].unused[1], 0) << code;
    }
    // Rows after code 60 exist but are blank: no attributes, range 0 and animation class 0.
    for (int code = 61; code < ACTION_ATTRIBUTE_ROWS; ++code) {
        EXPECT_EQ(ActionAttributes[code].attributes, 0u);
        EXPECT_EQ(ActionAttributes[code].range, 0);
        EXPECT_EQ(ActionAttributes[code].anim_class, 0);
    }
    // Code 2 has the flag and code 3 does not. 200 lies past the last action, and asking about it
    // must give a plain 0.
    EXPECT_EQ(ord_flag_bit1(2), 1);
    EXPECT_EQ(ord_flag_bit1(3), 0);
    EXPECT_EQ(ord_flag_bit1(200), 0);
}

TEST(ActionAttributes, RangesAndAnimationClassesOfTheRows) {
    // Indexed by code minus 38, so the 19 entries cover 38 to 56: code 38 has range -1 and code 41
    // has range 10. The type is signed because of the negative entries.
    const int8_t spell_range[19] = {-1, 6, 0, 10, 6, 10, 10, 6, 10, 12, -1, 6, 6, 10, 12, 6, 6, 10, 12};
    for (int c = 38; c <= 56; ++c) {
        EXPECT_EQ(ActionAttributes[c].range, spell_range[c - 38]) << c;
        EXPECT_EQ(ActionAttributes[c].anim_class, ANIM_ATTACK) << c;
    }
    struct Row {
        int code, anim, range;
    };
    // Samples from outside the spell block, written as code, animation class, range: {8, 4, -2}
    // says code 8 has class 4 and range -2. Ranges can be negative, so the column must stay
    // signed.
    for (const Row &row :
         {Row{0, 0, -1}, Row{1, 1, -1}, Row{3, 2, 0}, Row{6, 2, 1}, Row{8, 4, -2}, Row{18, 3, 2},
          Row{25, 3, 1}, Row{30, 6, 3}, Row{31, 6, -1}, Row{37, 5, -1}, Row{57, 5, -1}, Row{60, 2, -1}}) {
        EXPECT_EQ(ActionAttributes[row.code].anim_class, row.anim) << row.code;
        EXPECT_EQ(ActionAttributes[row.code].range, row.range) << row.code;
    }
}

TEST(ActionTable, HandlersByCodeAndCodesPastTheTable) {
    // The codes outside the spell block that have an issue handler. Codes missing here, such as 30
    // and 31, can run through their tick but cannot be given as an order through the table.
    const std::vector<int> orderable = {2,  3,  4,  5,  6,  8,  9,  10, 11, 12,
                                        13, 14, 15, 16, 17, 19, 23, 24, 27, 29};
    // ACT_NONE is included on purpose: even "no action" needs a tick handler, since a unit with no
    // action is still ticked.
    for (int c = 0; c <= ACT_NONE; ++c) {
        const bool spell = c >= 38 && c <= 56;
        const bool listed = std::find(orderable.begin(), orderable.end(), c) != orderable.end();
        EXPECT_EQ(act_issue_fn(c) != nullptr, listed || spell) << c;
        EXPECT_NE(ActionTable[c].tick, nullptr) << c;
    }
    // The row after the last action has neither handler. Code that indexes the table with an
    // unchecked action would call a null pointer here, which is why act_tick has to treat such
    // codes as "no action".
    EXPECT_EQ(ActionTable[61].issue, nullptr);
    EXPECT_EQ(ActionTable[61].tick, nullptr);
    // A handler's number need not match its code: code 15 is issued by cmd_13. Go by the table
    // when looking for the handler of an action.
    EXPECT_EQ(act_issue_fn(15), cmd_13);
    EXPECT_EQ(act_issue_fn(17), cmd_17_move_region);
    // The lookup checks both ends of its range, giving null for -1 as well as for codes past the
    // table.
    EXPECT_EQ(act_issue_fn(61), nullptr);
    EXPECT_EQ(act_issue_fn(-1), nullptr);
    EXPECT_EQ(act_issue_fn(255), nullptr);
    for (int c : {30, 31}) EXPECT_NE(ActionTable[c].tick, nullptr);
    // Both ticks are called without a unit, so they must return 1 before touching it.
    EXPECT_EQ(ActionTable[ACT_NONE].tick(nullptr), 1);
    EXPECT_EQ(ActionTable[57].tick(nullptr), 1);
}

TEST(ActionTable, ACodePastSixtyFromASaveIsNoAction) {
    Scene s = scene();
    // The same soldier serves all five codes, so each pass writes its action and pending again
    // before checking anything.
    for (int code : {61, 62, 63, 100, 255}) {
        s.soldier->action = uint8_t(code);
        s.soldier->pending = uint8_t(code);
        // Runs as "no action" (the end row has no handler to call).
        EXPECT_EQ(act_tick(s.soldier), 1) << code;
        // Compares addresses, not contents: a bad code must land on the ACT_NONE row itself and
        // not on one of the blank rows after it, which could look similar.
        EXPECT_EQ(&act_attributes(code), &ActionAttributes[ACT_NONE]) << code;
        EXPECT_EQ(ord_in_range(s.soldier), 1) << code;
        // Nothing pending: the commit takes nothing over and clears it.
        EXPECT_EQ(ord_commit(s.soldier), 0) << code;
        EXPECT_EQ(s.soldier->pending, ACT_NONE) << code;
        // It still takes orders.
        s.soldier->action = uint8_t(code);
        // The "no action" row does not refuse orders, so a unit loaded with a bad code can be put
        // back to work by an ordinary command.
        ord_command(s.soldier, 10, 10, nullptr, cmd_smart);
        EXPECT_EQ(s.soldier->pending, ACT_MOVE) << code;
        // Pending holds ACT_MOVE from the command above, so finding ACT_NONE afterwards proves
        // that the bad code was replaced and not merely ignored.
        ord_set_pending(s.soldier, code);
        EXPECT_EQ(s.soldier->pending, ACT_NONE) << code;
    }
}

// ---- Issue handlers ---------------------------------------------------------------------

TEST(IssueHandlers, PendingActionByUnitTargetAndGoal) {
    // Overwrites work_flags as a whole, so the worker carries exactly the goods named and keeps no
    // earlier flags. It has to run before the order, as the handlers choose by what the worker
    // holds.
    auto carrying = [](Unit *u, uint8_t what) { u->work_flags = uint8_t(WF_CARRYING | what); };
    // Each row gives a name, the setup, the expected pending action and, where it matters, a check
    // of the fields the handler filled in. Neighbouring rows often change a single thing, such as
    // the target's owner or the tile under the goal, to show what the handler decides by.
    const std::vector<IssueCase> cases = {
        {"move to open ground",
         [](Scene &s) {
             return Order{s.soldier, 15, 5, nullptr, cmd_smart};
         },
         ACT_MOVE},
        {"follow a friend",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.friend_soldier, cmd_smart};
         },
         ACT_FOLLOW},
        {"smart at an enemy moves",
         [](Scene &s) {
             // The smart order does not turn into an attack on an enemy; it gives a move. The
             // attacks below come from cmd_attack, cmd_8 and cmd_9.
             return Order{s.soldier, 0, 0, s.enemy, cmd_smart};
         },
         ACT_MOVE},
        {"worker at a mine harvests",
         [](Scene &s) {
             return Order{s.worker, 0, 0, s.mine, cmd_smart};
         },
         ACT_HARVEST,
         [](Scene &s, Unit *u) {
             EXPECT_EQ(unit_target(u), s.mine);
             // The mask keeps the two top bits, which tell the kind of goods: gold here, lumber in
             // the tree case below.
             EXPECT_EQ(u->work_flags & 0xC0, WF_GOLD);
         }},
        {"worker at the mine's tile harvests",
         [](Scene &s) {
             // No target is passed. The mine was placed at (2, 10) and also covers (3, 11), so the
             // handler has to find the unit from the tile and store it as the target.
             return Order{s.worker, 3, 11, nullptr, cmd_smart};
         },
         ACT_HARVEST, [](Scene &s, Unit *u) { EXPECT_EQ(unit_target(u), s.mine); }},
        {"loaded worker at its hall returns",
         [carrying](Scene &s) {
             carrying(s.worker, WF_GOLD);
             return Order{s.worker, 0, 0, s.hall, cmd_smart};
         },
         ACT_RETURN_GOODS},
        {"loaded worker at a mine only moves",
         [carrying](Scene &s) {
             // The same worker and mine as the harvest case, but with its hands full: no new
             // harvest can begin, so the order falls back to a move.
             carrying(s.worker, WF_GOLD);
             return Order{s.worker, 0, 0, s.mine, cmd_smart};
         },
         ACT_MOVE},
        {"worker attack-move beside a mine stays an attack",
         [](Scene &s) {
             // cmd_attack keeps its meaning for a worker even with a mine as the target, where
             // cmd_smart would have made it a harvest. The target is still stored.
             return Order{s.worker, 0, 0, s.mine, cmd_attack};
         },
         ACT_ATTACK_MOVE, [](Scene &s, Unit *u) { EXPECT_EQ(unit_target(u), s.mine); }},
        {"soldier attack-move",
         [](Scene &s) {
             return Order{s.soldier, 15, 5, nullptr, cmd_attack};
         },
         ACT_ATTACK_MOVE},
        {"attack a unit",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.enemy, cmd_8};
         },
         ACT_ATTACK_UNIT},
        {"attack an empty wall tile",
         [](Scene &s) {
             // cmd_8 looks at the tile when there is no target. (10, 2) is the wall, while (11, 3)
             // in the next case is open ground and gives an advance.
             return Order{s.soldier, 10, 2, nullptr, cmd_8};
         },
         ACT_ATTACK_WALL},
        {"attack open ground advances",
         [](Scene &s) {
             return Order{s.soldier, 11, 3, nullptr, cmd_8};
         },
         ACT_ADVANCE},
        {"attack-unit without a target stops",
         [](Scene &s) {
             // The same point that made cmd_8 advance. cmd_9 works on a unit alone, so without one
             // the soldier stops.
             return Order{s.soldier, 11, 3, nullptr, cmd_9};
         },
         ACT_STOP},
        {"wall order on open ground stops",
         [](Scene &s) {
             return Order{s.soldier, 11, 3, nullptr, cmd_11};
         },
         ACT_STOP},
        {"wall order at a wall",
         [](Scene &s) {
             return Order{s.soldier, 10, 2, nullptr, cmd_11};
         },
         ACT_ATTACK_WALL},
        {"demolish a tree",
         [](Scene &s) {
             // Trees and rock are terrain, not units, yet they count as something to demolish.
             // Open ground gives the separate point action two cases further on.
             return Order{s.soldier, 12, 2, nullptr, cmd_19};
         },
         ACT_DEMOLISH_TARGET},
        {"demolish rock",
         [](Scene &s) {
             return Order{s.soldier, 13, 2, nullptr, cmd_19};
         },
         ACT_DEMOLISH_TARGET},
        {"demolish open ground",
         [](Scene &s) {
             return Order{s.soldier, 14, 3, nullptr, cmd_19};
         },
         ACT_DEMOLISH_POINT},
        {"demolish a unit",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.enemy, cmd_19};
         },
         ACT_DEMOLISH_TARGET},
        {"stand",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, nullptr, cmd_stand};
         },
         ACT_STOP},
        {"patrol",
         [](Scene &s) {
             // The enemy is passed on purpose: a patrol runs between two points and must drop
             // whatever target came with the order.
             return Order{s.soldier, 12, 12, s.enemy, cmd_patrol_or_hold};
         },
         ACT_PATROL,
         [](Scene &, Unit *u) {
             // The starting end of the patrol is the soldier's own tile, (6, 6), at the moment of
             // the order.
             EXPECT_EQ(u->home_x, 6);
             EXPECT_EQ(u->home_y, 6);
             EXPECT_EQ(u->target, UNIT_REF_NONE);
         }},
        {"stand ground",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, nullptr, cmd_13};
         },
         ACT_STAND_GROUND},
        {"attack in place",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, nullptr, cmd_16};
         },
         ACT_ATTACK_IN_PLACE},
        {"repair a building",
         [](Scene &s) {
             return Order{s.worker, 0, 0, s.hall, cmd_27};
         },
         ACT_REPAIR},
        {"repair a soldier moves",
         [](Scene &s) {
             return Order{s.worker, 0, 0, s.soldier, cmd_27};
         },
         ACT_MOVE},
        {"return goods finds the hall",
         [carrying](Scene &s) {
             carrying(s.worker, WF_LUMBER);
             return Order{s.worker, 0, 0, nullptr, cmd_return_goods};
         },
         ACT_RETURN_GOODS,
         [](Scene &s, Unit *u) {
             // The order came without a target or a useful point, so both the hall and its tile
             // (3, 20) were filled in by the handler's own search.
             EXPECT_EQ(unit_target(u), s.hall);
             EXPECT_EQ(u->goal_x, 3);
             EXPECT_EQ(u->goal_y, 20);
         }},
        {"return goods without a drop-off in the region stops",
         [carrying](Scene &) {
             Unit *w = fx::unit_world_place(r::WORKER, 28, 29, 0); // on the cut-off strip
             carrying(w, WF_GOLD);
             // Player 0 still has a finished hall, but it stands in another region. A drop-off
             // that cannot be walked to counts as none, and the worker stops.
             return Order{w, 0, 0, nullptr, cmd_return_goods};
         },
         ACT_STOP},
        {"harvest a mine",
         [](Scene &s) {
             return Order{s.worker, 0, 0, s.mine, cmd_harvest};
         },
         ACT_HARVEST,
         [](Scene &s, Unit *u) {
             EXPECT_EQ(unit_target(u), s.mine);
             EXPECT_EQ(u->work_flags & 0xC0, WF_GOLD);
         }},
        {"harvest a tree",
         [](Scene &s) {
             // A tree is harvested by its tile, without a target unit; the goal therefore has to
             // stay on (12, 2).
             return Order{s.worker, 12, 2, nullptr, cmd_harvest};
         },
         ACT_HARVEST,
         [](Scene &, Unit *u) {
             EXPECT_EQ(u->target, UNIT_REF_NONE);
             EXPECT_EQ(u->work_flags & 0xC0, WF_LUMBER);
             EXPECT_EQ(u->goal_x, 12);
         }},
        {"tanker harvests its platform",
         [](Scene &s) {
             return Order{s.tanker, 0, 0, s.platform, cmd_harvest};
         },
         ACT_HARVEST, [](Scene &s, Unit *u) { EXPECT_EQ(unit_target(u), s.platform); }},
        {"tanker drops a target it cannot harvest",
         [](Scene &s) {
             // The harvest action is kept and only the unsuitable target is cleared, unlike the
             // soldier in the next case, for whom the handler changes nothing.
             return Order{s.tanker, 0, 0, s.mine, cmd_harvest};
         },
         ACT_HARVEST, [](Scene &, Unit *u) { EXPECT_EQ(u->target, UNIT_REF_NONE); }},
        {"harvest reaching a soldier leaves it as it was",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.mine, cmd_harvest};
         },
         ACT_NONE, [](Scene &, Unit *u) { EXPECT_EQ(u->action, ACT_STOP); }},
        {"ground attack in the own region",
         [](Scene &s) {
             return Order{s.soldier, 14, 6, nullptr, cmd_17_move_region};
         },
         ACT_ATTACK_GROUND},
        {"ground attack across water approaches",
         [](Scene &s) {
             // (23, 13) is lake water, outside the soldier's region, so the handler picks the
             // approach variant. The point to hit and the point to walk to then differ and need
             // separate fields.
             return Order{s.soldier, 23, 13, nullptr, cmd_17_move_region};
         },
         ACT_ATTACK_GROUND_APPROACH,
         [](Scene &, Unit *u) {
             // The ordered point is kept; the goal is then pulled back to the shore.
             EXPECT_EQ(u->home_x, 23);
             EXPECT_EQ(u->home_y, 13);
             EXPECT_TRUE(place_tile_test(u->goal_x, u->goal_y, TF_COAST));
         }},
        {"engage an armed target",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.enemy, cmd_engage_acquired};
         },
         ACT_ENGAGE},
        {"engage a building",
         [](Scene &s) {
             // The hall is the soldier's own and still gives ACT_ENGAGE, so this handler leaves
             // the question of sides to its caller. The worker in the next case gives the in-place
             // attack instead.
             return Order{s.soldier, 0, 0, s.hall, cmd_engage_acquired};
         },
         ACT_ENGAGE},
        {"engage a worker in place",
         [](Scene &s) {
             return Order{s.soldier, 0, 0, s.worker, cmd_engage_acquired};
         },
         ACT_ATTACK_IN_PLACE},
        {"transport stand on open water",
         [](Scene &s) {
             return Order{s.ship, 0, 0, nullptr, cmd_stand};
         },
         ACT_STOP},
        {"transport ordered onto land",
         [](Scene &s) {
             // (16, 13) is land west of the lake. The transport gets a water tile as its goal, the
             // same x as home, and loses the soldier it was aimed at.
             return Order{s.ship, 16, 13, s.soldier, cmd_smart};
         },
         ACT_TRANSPORT_APPROACH,
         [](Scene &, Unit *u) {
             EXPECT_EQ(u->target, UNIT_REF_NONE);
             EXPECT_TRUE(place_tile_test(u->goal_x, u->goal_y, TF_WATER));
             EXPECT_EQ(u->home_x, u->goal_x);
         }},
        {"transport ordered across water follows its own unit",
         [](Scene &s) {
             Unit *other = fx::unit_world_place(r::TRANSPORT, 24, 12, 0);
             return Order{s.ship, 0, 0, other, cmd_smart};
         },
         ACT_FOLLOW},
        {"soldier boards its transport",
         [](Scene &s) {
             // One order changes two units: the soldier is to board, and the transport is given a
             // pending approach so that they can meet.
             return Order{s.soldier, 0, 0, s.ship, cmd_smart};
         },
         ACT_BOARD, [](Scene &s, Unit *) { EXPECT_EQ(s.ship->pending, ACT_TRANSPORT_APPROACH); }},
        {"build a farm",
         [](Scene &s) {
             // An issue handler receives nothing but the unit, so the building type and its site
             // must already be stored there when the order is given.
             s.worker->build_type = r::FARM;
             s.worker->build_pos = map_pack(9, 12);
             return Order{s.worker, 9, 12, nullptr, cmd_build_at};
         },
         ACT_BUILD,
         [](Scene &, Unit *u) {
             // The nearest footprint tile from the worker's side.
             EXPECT_EQ(u->goal_x, 9);
             EXPECT_EQ(u->goal_y, 12);
             EXPECT_EQ(u->build_pos, map_pack(9, 12));
         }},
    };
    // A new scene per row keeps flags, targets and pending actions of one case out of the next.
    for (const IssueCase &c : cases) {
        SCOPED_TRACE(c.name);
        Scene s = scene();
        const Order o = c.setup(s);
        // Setups can place units of their own, so the pointer is checked before ord_command uses
        // it.
        ASSERT_NE(o.unit, nullptr);
        ord_command(o.unit, o.x, o.y, o.target, o.issue);
        EXPECT_EQ(o.unit->pending, c.pending);
        // This holds for every row, even the one where the handler leaves pending at ACT_NONE:
        // ord_command marks the order itself, whatever the handler decides.
        EXPECT_TRUE(o.unit->state & US_NEW_ORDER);
        if (c.check) c.check(s, o.unit);
    }
}

TEST(IssueHandlers, TankerAtAnOilPatchBuildsAPlatformWhenItCanPay) {
    Scene s = scene();
    Unit *patch = fx::unit_world_place(r::OIL_PATCH, 21, 14, 15);
    ASSERT_NE(patch, nullptr);
    Unit *tanker = s.tanker;
    // The patch's tile is one up and left of the tile clicked.
    ord_command(tanker, 22, 15, nullptr, cmd_smart);
    EXPECT_EQ(tanker->pending, ACT_BUILD);
    EXPECT_EQ(tanker->build_type, TYPE_OIL_PLATFORM);
    EXPECT_EQ(tanker->build_pos, map_pack(21, 14));
    EXPECT_TRUE(tanker->ai_task & 0x10);
    // The goal stays on the tile clicked, (22, 15), while build_pos holds the patch's own tile,
    // (21, 14). Code that places the platform must use build_pos.
    EXPECT_EQ(tanker->goal_x, 22);
    EXPECT_EQ(tanker->goal_y, 15);

    // Not enough lumber: it just moves.
    Scene t = scene();
    ASSERT_NE(fx::unit_world_place(r::OIL_PATCH, 21, 14, 15), nullptr);
    // One missing resource is enough to turn the build into a move; the other stocks are left
    // alone.
    player_lumber[0] = 0;
    ord_command(t.tanker, 22, 15, nullptr, cmd_smart);
    EXPECT_EQ(t.tanker->pending, ACT_MOVE);
    // Only the local player's own commands build.
    Scene u = scene();
    ASSERT_NE(fx::unit_world_place(r::OIL_PATCH, 21, 14, 15), nullptr);
    // The tanker belongs to player 0, so a command given in the name of player 1 must not start a
    // building.
    CommandingPlayer = 1;
    ord_command(u.tanker, 22, 15, nullptr, cmd_smart);
    EXPECT_EQ(u.tanker->pending, ACT_MOVE);
}

TEST(IssueHandlers, GoalsOutsideTheMapAreClampedBeforeAnyLayerIsRead) {
    // The point ordered, followed by the tile it must be clamped to on a map whose tiles run from
    // 0 to 31.
    struct Edge {
        int x, y, gx, gy;
    };
    // 40000 and -40000 also guard the order of steps. Narrowed to 16 bits first, 40000 would
    // become -25536 and clamp to 0; clamped first it gives 31, as expected here.
    for (const Edge &e :
         {Edge{-5, 9999, 0, 31}, Edge{40000, -40000, 31, 0}, Edge{-1, -1, 0, 0}, Edge{32, -3, 31, 0}}) {
        Scene s = scene();
        ord_command(s.soldier, e.x, e.y, nullptr, cmd_8);
        EXPECT_EQ(s.soldier->goal_x, e.gx);
        EXPECT_EQ(s.soldier->goal_y, e.gy);
        // The edge is open land: an advance, not a wall attack.
        EXPECT_EQ(s.soldier->pending, ACT_ADVANCE);
        ord_command(s.soldier, e.x, e.y, nullptr, cmd_19);
        EXPECT_EQ(s.soldier->pending, ACT_DEMOLISH_POINT);
        // For the ships just the range is tested, because a handler may move their goal away from
        // the clamped tile to one they can use.
        ord_command(s.tanker, e.x, e.y, nullptr, cmd_smart);
        EXPECT_GE(s.tanker->goal_x, 0);
        EXPECT_LT(s.tanker->goal_x, 32);
        ord_command(s.ship, e.x, e.y, nullptr, cmd_ship_move);
        EXPECT_LT(s.ship->home_x, 32);
        EXPECT_GE(s.ship->home_y, 0);
    }
    // A goal a caller left outside is read at the edge too.
    Scene s = scene();
    // Written straight into the unit, bypassing the clamp in ord_command, so the handlers have to
    // limit the goal themselves. (-300, 5000) reads as (0, 31): open land in the soldier's region,
    // hence no wall and no approach.
    s.soldier->goal_x = -300;
    s.soldier->goal_y = 5000;
    cmd_11(s.soldier);
    EXPECT_EQ(s.soldier->pending, ACT_STOP);
    cmd_17_move_region(s.soldier);
    EXPECT_EQ(s.soldier->pending, ACT_ATTACK_GROUND);
}

TEST(IssueHandlers, APatchAtTheMapCornerIsFoundFromItsOwnTile) {
    Scene s = scene();
    Unit *patch = fx::unit_world_place(r::OIL_PATCH, 21, 14, 15);
    ASSERT_NE(patch, nullptr);
    patch->tx = 0; // no water at the corner of this map: moved there by hand
    patch->ty = 0;
    // The search also tries tiles up and left of the goal, as the tanker test shows. From (0, 0)
    // there are none, and the patch must be found without reading at -1.
    s.tanker->goal_x = 0;
    s.tanker->goal_y = 0;
    EXPECT_EQ(cmd_probe_oil_platform(s.tanker), 1);
    EXPECT_EQ(s.tanker->build_pos, map_pack(0, 0));
}

// ---- Refused orders and pending ---------------------------------------------------------

TEST(Orders, UninterruptibleActionsRefuseOrders) {
    // The same codes as the AF_UNINTERRUPTIBLE list in the attribute test; keep the two lists
    // alike.
    for (int code : {0, 1, 22, 25, 26, 36, 37, 57}) {
        Scene s = scene();
        Unit *u = s.worker;
        u->action = uint8_t(code);
        u->pending = ACT_NONE;
        // Saved to prove that a refusal comes before any field is written. A handler that set the
        // goal and then gave up would leave the unit walking to the wrong place.
        const int16_t gx = u->goal_x, gy = u->goal_y;
        ord_command(u, 20, 20, s.mine, cmd_smart);
        ord_command_group(u, 20, 20, nullptr, cmd_stand);
        EXPECT_EQ(u->pending, ACT_NONE) << code;
        EXPECT_EQ(u->target, UNIT_REF_NONE) << code;
        EXPECT_EQ(u->goal_x, gx) << code;
        EXPECT_EQ(u->goal_y, gy) << code;
        EXPECT_FALSE(u->state & US_NEW_ORDER) << code;
    }
    // A producing building refuses too.
    Scene s = scene();
    s.hall->action = ACT_PRODUCE;
    // Compared with its own earlier value, as the test makes no assumption about what a new
    // building has pending.
    const uint8_t before = s.hall->pending;
    ord_command(s.hall, 5, 5, nullptr, cmd_stand);
    EXPECT_EQ(s.hall->pending, before);
}

TEST(Orders, SetPendingIgnoresUnitsThatAreNotAliveOrEnteringADepot) {
    Scene s = scene();
    s.worker->action = ACT_ENTER_DEPOT;
    ord_set_pending(s.worker, ACT_MOVE);
    EXPECT_EQ(s.worker->pending, ACT_NONE);
    // From here each way of giving an action is tried on a dying unit: pending, a full command, an
    // immediate set and a commit. None may change it, or a dead unit would start acting again.
    s.soldier->state |= US_DYING;
    ord_set_pending(s.soldier, ACT_MOVE);
    EXPECT_EQ(s.soldier->pending, ACT_NONE);
    ord_command(s.soldier, 3, 3, nullptr, cmd_smart);
    EXPECT_EQ(s.soldier->pending, ACT_NONE);
    EXPECT_FALSE(s.soldier->state & US_NEW_ORDER);
    // ord_set_now skips pending and writes the action directly, so it needs its own check for a
    // living unit.
    ord_set_now(s.soldier, ACT_MOVE);
    EXPECT_EQ(s.soldier->action, ACT_STOP);
    EXPECT_EQ(ord_commit(s.soldier), 0);
}

TEST(Orders, GroupOrdersClearATransportsCoastGoal) {
    Scene s = scene();
    // Set by hand to tell the two calls apart: the single order keeps the flag, and the group
    // order to the same tile clears it.
    s.ship->flags |= UF_COAST_GOAL;
    ord_command(s.ship, 23, 13, nullptr, cmd_smart);
    EXPECT_TRUE(s.ship->flags & UF_COAST_GOAL);
    ord_command_group(s.ship, 23, 13, nullptr, cmd_smart);
    EXPECT_FALSE(s.ship->flags & UF_COAST_GOAL);
}

TEST(Orders, OrdersToBuildingsEndInStop) {
    Scene s = scene();
    ord_command(s.hall, 10, 10, nullptr, cmd_smart);
    EXPECT_EQ(s.hall->pending, ACT_STOP);
}

// ---- Commit -------------------------------------------------------------------------------

TEST(Commit, TakesThePendingActionAndStartsItsAnimation) {
    Scene s = scene();
    ord_command(s.soldier, 15, 5, nullptr, cmd_8);
    ASSERT_EQ(s.soldier->pending, ACT_ADVANCE);
    EXPECT_EQ(ord_commit(s.soldier), 1);
    EXPECT_EQ(s.soldier->action, ACT_ADVANCE);
    EXPECT_EQ(s.soldier->pending, ACT_NONE);
    // An advance begins with the stand animation and a wait of 3, while the attack further down
    // starts ANIM_ATTACK at once.
    EXPECT_EQ(s.soldier->wait, 3);
    EXPECT_EQ(s.soldier->anim_id, ANIM_STAND);
    EXPECT_FALSE(s.soldier->state & US_NEW_ORDER);
    // Nothing is pending after a commit, so a second one returns 0 and the tick can call it
    // freely.
    EXPECT_EQ(ord_commit(s.soldier), 0);

    ord_command(s.soldier, 0, 0, s.enemy, cmd_8);
    ASSERT_EQ(ord_commit(s.soldier), 1);
    EXPECT_EQ(s.soldier->anim_id, ANIM_ATTACK);
    EXPECT_EQ(unit_target(s.soldier), s.enemy);
    // Stopping drops the target of a mobile unit.
    ord_set_pending(s.soldier, ACT_STOP);
    ASSERT_EQ(ord_commit(s.soldier), 1);
    EXPECT_EQ(s.soldier->target, UNIT_REF_NONE);
}

TEST(Commit, ReturnGoodsBranchesAllLeaveNothingPending) {
    // With a target: straight to 24.
    {
        Scene s = scene();
        s.worker->work_flags = WF_CARRYING | WF_GOLD;
        // The field holds a reference made by unit_ref, not a pointer; unit_target turns it back
        // into one.
        s.worker->target = unit_ref(s.hall);
        s.worker->pending = ACT_RETURN_GOODS;
        EXPECT_EQ(ord_commit(s.worker), 1);
        EXPECT_EQ(s.worker->action, ACT_RETURN_GOODS);
        EXPECT_EQ(s.worker->pending, ACT_NONE);
    }
    // Without a target: the nearest drop-off is ordered.
    {
        Scene s = scene();
        s.worker->work_flags = WF_CARRYING | WF_GOLD;
        // The target is still empty here, so the commit itself has to issue the order that finds
        // the hall, and then clear the pending action and the new-order flag which that order
        // leaves.
        s.worker->pending = ACT_RETURN_GOODS;
        EXPECT_EQ(ord_commit(s.worker), 1);
        EXPECT_EQ(s.worker->action, ACT_RETURN_GOODS);
        EXPECT_EQ(unit_target(s.worker), s.hall);
        EXPECT_EQ(s.worker->goal_x, s.hall->tx);
        EXPECT_EQ(s.worker->pending, ACT_NONE);
        EXPECT_FALSE(s.worker->state & US_NEW_ORDER);
    }
    // From an uninterruptible action the action simply becomes 24.
    {
        Scene s = scene();
        s.worker->work_flags = WF_CARRYING | WF_GOLD;
        s.worker->action = ACT_IN_DEPOT;
        s.worker->pending = ACT_RETURN_GOODS;
        EXPECT_EQ(ord_commit(s.worker), 1);
        EXPECT_EQ(s.worker->action, ACT_RETURN_GOODS);
        EXPECT_EQ(s.worker->pending, ACT_NONE);
    }
    // No drop-off in the region: the worker stops.
    {
        // Called just to set up the world; the worker needed is the one on the strip, which the
        // scene does not have.
        scene();
        Unit *w = fx::unit_world_place(r::WORKER, 28, 29, 0);
        w->work_flags = WF_CARRYING | WF_GOLD;
        w->pending = ACT_RETURN_GOODS;
        EXPECT_EQ(ord_commit(w), 1);
        EXPECT_EQ(w->action, ACT_STOP);
        EXPECT_EQ(w->pending, ACT_NONE);
    }
}

TEST(Commit, NearestDepotPrefersTheCloserAndTheLaterOnATie) {
    Scene s = scene();
    Unit *far_hall = fx::unit_world_place(r::TOWN_HALL, 10, 20, 0);
    s.worker->tx = 6;
    s.worker->ty = 24; // 2 from the first hall's footprint (3-5, 20-22), 4 from the second
    EXPECT_EQ(act_nearest_depot(s.worker), s.hall);
    s.worker->tx = 7; // 2 from both
    const Unit *later = nullptr;
    // Walks player 0's list to learn which of the two halls comes last, so the test does not
    // depend on whether new units join at the front or the back.
    for (Unit *u = unit_at_slot(player_units_head[0]); u; u = unit_at_slot(u->next))
        if (u == s.hall || u == far_hall) later = u;
    EXPECT_EQ(act_nearest_depot(s.worker), later);
    // An unfinished hall does not count.
    s.hall->state &= uint16_t(~US_COMPLETE);
    far_hall->state &= uint16_t(~US_COMPLETE);
    EXPECT_EQ(act_nearest_depot(s.worker), nullptr);
}

TEST(Commit, DropOffNeedsAFinishedOwnBuildingInTheRegion) {
    Scene s = scene();
    s.worker->work_flags = WF_CARRYING | WF_LUMBER;
    EXPECT_EQ(act_can_drop_off(s.hall, s.worker), 1);
    EXPECT_EQ(act_can_drop_off(s.mine, s.worker), 0);
    // Null is a valid argument and means "no", so a caller can pass a target that may be empty.
    EXPECT_EQ(act_can_drop_off(nullptr, s.worker), 0);
    // Same type, finished and on the same land as the worker: the owner is the one thing that
    // rules it out.
    Unit *enemy_hall = fx::unit_world_place(r::TOWN_HALL, 10, 20, 1);
    EXPECT_EQ(act_can_drop_off(enemy_hall, s.worker), 0);
    s.hall->state &= uint16_t(~US_COMPLETE);
    EXPECT_EQ(act_can_drop_off(s.hall, s.worker), 0);
    // Worker and soldier share the main land. The ship is on the lake, and water is a region of
    // its own.
    EXPECT_EQ(act_same_region(s.worker, s.soldier), 1);
    EXPECT_EQ(act_same_region(s.worker, s.ship), 0);
}
