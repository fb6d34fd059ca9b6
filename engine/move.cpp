// Movement: directions and the line stepper, range and validity tests, goal
// helpers, the movement step with its blocked-step rules and the two
// transport ticks. Integer-only; draws no random numbers.
#include "engine/move.h"

#include <cstdlib>

#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/effect.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/path.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

constexpr uint8_t BLOCKED_WAIT = 15;
// The count of failed steps sits in bits 12 to 15 of the unit's flags, so it runs from 0 to 15 and
// set_tries must leave the other twelve bits alone.
constexpr int TRIES_SHIFT = 12;
constexpr int TRIES_GIVE_UP = 15;
constexpr int TRIES_REPLAN = 8;
constexpr int TREE_RADIUS = 15;
constexpr int LANDING_LIMIT = 8;
constexpr int LEAVE_SHORE_LIMIT = 10;

uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
// The larger of the two axis distances, so a diagonal step counts as one tile: from (2, 3) to (5,
// 8) it is 5.
int cheb(int ax, int ay, int bx, int by) {
    const int dx = std::abs(ax - bx), dy = std::abs(ay - by);
    return dx > dy ? dx : dy;
}
int goal_distance(const Unit *u) {
    return cheb(u->tx, u->ty, u->goal_x, u->goal_y);
}
int tries(const Unit *u) {
    return (u->flags & UF_BLOCKED_TRIES) >> TRIES_SHIFT;
}
void set_tries(Unit *u, int n) {
    u->flags = uint16_t((u->flags & ~UF_BLOCKED_TRIES) | ((n & 15) << TRIES_SHIFT));
}
const ActionAttr &attrs(int code) {
    return act_attributes(code <= ACT_NONE ? code : ACT_NONE);
}
uint16_t tile_flags(int x, int y) {
    return place_tile_test(x, y, 0xFFFF);
}

// Gone for an observer: off the map, dying, dead, inside, or not seen by
// the observer's owner (players past 7 have no fog).
bool gone_for(const Unit *other, int owner) {
    if (other->state & US_OFF_MAP) return true;
    return !fog_unit_seen_by(other, owner);
}
void forget_gone_attacker(Unit *u) {
    const Unit *a = unit_attacker(u);
    // A reference whose slot no longer yields a unit is dropped along with one whose unit is gone,
    // so later code can take any reference other than UNIT_REF_NONE as live.
    if (u->attacker != UNIT_REF_NONE && (!a || gone_for(a, u->owner))) u->attacker = UNIT_REF_NONE;
}
// 0 when the target was gone and is now cleared.
int keep_valid_target(Unit *u) {
    const Unit *t = unit_target(u);
    if (u->target == UNIT_REF_NONE) return 1;
    if (t && !gone_for(t, u->owner)) return 1;
    u->target = UNIT_REF_NONE;
    return 0;
}

// The goal follows a target as the range test measures it.
void refresh_goal(Unit *u) {
    Unit *t = unit_target(u);
    if (!t) return;
    u->goal_x = t->tx;
    u->goal_y = t->ty;
    if (tflags(t) & UTF_TRANSPORT) {
        // A boarder cut off from the ship's present tile heads for the ship's home tile instead.
        // With a transport as target the approach adjustment at the end is skipped.
        if (u->action == ACT_BOARD && tile_region_at(u->tx, u->ty) != tile_region_at(t->tx, t->ty)) {
            u->goal_x = t->home_x;
            u->goal_y = t->home_y;
        }
        return;
    }
    act_set_approach(u);
}

// One step along the planned path: 1 moved, 2 blocked, 0 no step to take.
int take_step(Unit *u) {
    uint32_t next = 0;
    // The peek leaves the step on the path and the take claims it. When the take fails, the peeked
    // tile is still known and goes to ord_blocked.
    if (!path_peek_next(u, &next)) return 0;
    if (!path_take_next(u, &next)) {
        ord_blocked(u, next);
        return 2;
    }
    // The unit leaves the tile records under its old position before the coordinates change and
    // enters them again after. In another order the old tile would stay marked as occupied.
    place_take_off_tile(u);
    unit_set_tile(u, map_pos_x(next), map_pos_y(next));
    place_put_on_tile(u);
    sim_reveal_unit_own(u);
    if ((tflags(u) & UTF_TRANSPORT) && place_tile_test(u->tx, u->ty, TF_COAST)) hook_unit_special_tile(u);
    return 1;
}

bool even_tile(int x, int y) {
    return ((x | y) & 1) == 0;
}

// A transport that reached the shore unloads (coast goal) or docks.
void dock(Unit *u) {
    // The coast flag chooses the action, so it may be cleared only after this line. Callers that
    // clear it themselves must do so after dock returns.
    ord_set_now(u, (u->flags & UF_COAST_GOAL) ? ACT_UNLOAD : ACT_DOCKED);
    u->flags &= uint16_t(~UF_COAST_GOAL);
}

// An even water tile near a transport that is leaving the shore; 1 when found (goal set).
int find_open_water(Unit *u) {
    uint32_t pos = map_pack(u->tx, u->ty);
    if (!place_ring_search_box(&pos, map_pack(1, 1), map_pack(u->goal_x, u->goal_y), LEAVE_SHORE_LIMIT,
                               ord_landing_tile_cb, nullptr)) {
        ord_set_pending(u, ACT_DOCKED);
        return 0;
    }
    // The found tile replaces the goal, and ord_after_start then drops the old path, so the next
    // path_find plans toward the new goal.
    u->goal_x = int16_t(map_pos_x(pos));
    u->goal_y = int16_t(map_pos_y(pos));
    ord_after_start(u);
    return 1;
}

} // namespace

// ---- Directions -------------------------------------------------------------------

int act_dir_between(uint32_t from, uint32_t to) {
    const int dx = map_pos_x(to) - map_pos_x(from), dy = map_pos_y(to) - map_pos_y(from);
    const int ax = std::abs(dx), ay = std::abs(dy);
    // An offset counts as straight when its smaller part is below half of the larger: (1, -4)
    // gives 1 < 2 and north, (2, -4) gives north-east. The floor of 1 keeps short straight steps
    // straight: for (1, 0) half of 1 rounds to 0, and without the floor the answer would be
    // south-east.
    const int half_y = ay >> 1 > 1 ? ay >> 1 : 1, half_x = ax >> 1 > 1 ? ax >> 1 : 1;
    if (ax < ay && ax < half_y) return dy < 0 ? 0 : 4;
    if (ax >= ay && ay < half_x) return dx < 0 ? 6 : 2;
    if (dx < 0) return dy < 0 ? 7 : 5;
    return dy < 0 ? 1 : 3;
}

int act_dir_to_target(const Unit *unit) {
    const uint32_t from = map_pack(unit->tx, unit->ty);
    if (const Unit *t = unit_target(unit)) {
        const int d = (unit_type_flags(t->type) & UTF_BUILDING) ? 1 : 0;
        return act_dir_between(from, map_pack(t->tx + d, t->ty + d));
    }
    return act_dir_between(from, map_pack(unit->goal_x, unit->goal_y));
}

int act_turn_lookup(int a, int b) {
    // Opposite directions have the same perpendiculars and share a row, except that 0 and 4 differ
    // in the first column. For a = 2 (east), b = 3 gives 4 (south) and b = 7 gives 0 (north).
    static constexpr uint8_t ROW_OF[8] = {0, 2, 3, 4, 1, 2, 3, 4};
    static constexpr uint8_t TURN[5][8] = {
        {6, 2, 2, 2, 2, 6, 6, 6}, {2, 2, 2, 2, 2, 6, 6, 6}, {7, 7, 3, 3, 3, 3, 7, 7},
        {0, 0, 4, 4, 4, 4, 0, 0}, {1, 1, 1, 1, 5, 5, 5, 5},
    };
    return TURN[ROW_OF[a & 7]][b & 7];
}

// ---- Line stepper -------------------------------------------------------------------

void act_line_init(LineStepper *stepper, uint32_t from, uint32_t to) {
    const int dx = map_pos_x(to) - map_pos_x(from), dy = map_pos_y(to) - map_pos_y(from);
    const int ax = std::abs(dx), ay = std::abs(dy);
    stepper->major = int16_t(ax >= ay ? ax : ay);
    stepper->minor = int16_t(ax >= ay ? ay : ax);
    // Starting at half the major length spreads the diagonal steps evenly over the line. The floor
    // of 1 keeps a zero-length line from wrapping on its first step, which therefore goes east
    // only.
    stepper->error = int16_t(stepper->major / 2 != 0 ? stepper->major / 2 : 1);
    stepper->flags = uint16_t((dx >= 0 ? 0x1 : 0) | (dy >= 0 ? 0x2 : 0) | (ax >= ay ? 0x4 : 0));
}

int act_line_step(LineStepper *stepper, int *x_step, int *y_step) {
    // Each step moves on the major axis, and also on the minor one when the error runs out. For an
    // offset of (5, 2) the error starts at 2 and goes 5, 3, 1, 4, 2 with wraps on steps 1 and 4,
    // which makes five x steps and two y steps.
    stepper->error = int16_t(stepper->error - stepper->minor);
    const bool wrap = stepper->error <= 0;
    if (wrap) stepper->error = int16_t(stepper->error + stepper->major);
    const bool x_major = stepper->flags & 0x4;
    const int xs = x_major || wrap ? (stepper->flags & 0x1 ? 1 : -1) : 0;
    const int ys = !x_major || wrap ? (stepper->flags & 0x2 ? 1 : -1) : 0;
    if (x_step) *x_step = xs;
    if (y_step) *y_step = ys;
    // The direction of (xs, ys), by [ys + 1][xs + 1]; a step always moves on
    // at least one axis, so the centre (E) is never read.
    static constexpr int8_t DIR_OF_STEP[3][3] = {{7, 0, 1}, {6, 2, 2}, {5, 4, 3}};
    return DIR_OF_STEP[ys + 1][xs + 1];
}

// ---- Range and validity -------------------------------------------------------------

int ord_in_range(Unit *unit) {
    return ord_in_range_for(unit, unit->action);
}

int ord_in_range_for(Unit *unit, int code) {
    const int r = attrs(code).range;
    // A range of -1 means no limit, and this exit leaves the path as it is. A range of -2 stands
    // for the unit's weapon range.
    if (r == -1) return 1;
    // The ground attack measures to the home tile, not the goal, and does so before refresh_goal
    // can change the goal. The type check keeps the index inside the range table.
    if (code == ACT_ATTACK_GROUND_APPROACH && unit->type < UTYPE_COUNT &&
        cheb(unit->tx, unit->ty, unit->home_x, unit->home_y) <= utype_attack_range[unit->type]) {
        path_clear(unit);
        return 1;
    }
    int range;
    if (r == -2) {
        range = combat_weapon_range(unit);
    } else {
        range = r;
        const bool wide = (unit->flags & UF_BIG_STEP) || (tflags(unit) & UTF_NAVAL);
        const int a = unit->action;
        if (wide) {
            // The exceptions look at the unit's current action, not at `code`, so asking about
            // another code can still be ruled by what the unit is doing now.
            if (a != ACT_BUILD && a != ACT_TRANSPORT_APPROACH && a != ACT_TRANSPORT_LAND) ++range;
        } else if (code == ACT_BUILD && (unit_type_flags(unit->build_type) & UTF_COASTAL)) {
            ++range;
        }
    }
    // The target may have moved since the last tick, so the goal is brought up to date before
    // measuring. This test is therefore no pure query: it can rewrite the goal, and success clears
    // the path.
    refresh_goal(unit);
    if (goal_distance(unit) > range) return 0;
    path_clear(unit);
    return 1;
}

int ord_target_valid(Unit *unit) {
    if (!(tflags(unit) & UTF_MOBILE)) return 0;
    forget_gone_attacker(unit);
    return keep_valid_target(unit);
}

void ord_after_start(Unit *unit) {
    path_clear(unit);
    set_tries(unit, 0);
    // The attributes come from the pending action, since the new order has not become the current
    // action yet.
    if (attrs(unit->pending).attributes & AF_PULL_BACK) ord_pull_goal_back(unit, 0);
    if (!(tflags(unit) & UTF_MOBILE)) {
        // A building keeps its target through its stop, so a gone one goes
        // now: its slot may be reused by another unit.
        keep_valid_target(unit);
        ord_set_pending(unit, ACT_STOP);
        return;
    }
    forget_gone_attacker(unit);
    if (!keep_valid_target(unit)) ord_set_pending(unit, ACT_STOP);
}

// ---- Goals --------------------------------------------------------------------------

void ord_pull_goal_back(Unit *unit, int flag) {
    const uint32_t from = map_pack(unit->tx, unit->ty), to = map_pack(unit->goal_x, unit->goal_y);
    if (from == to) return;
    // Tiles taken only by ground units still count as reachable, because those units may move away
    // before this one arrives.
    const uint16_t mask = uint16_t(place_block_mask(unit->move_class) & ~TF_GROUND_UNIT);
    const bool flyer = tflags(unit) & UTF_FLYER;
    const int region = tile_region_at(unit->tx, unit->ty);
    auto acceptable = [&](int x, int y) {
        return !place_tile_test(x, y, mask) && (flyer || tile_region_at(x, y) == region);
    };
    if (acceptable(unit->goal_x, unit->goal_y)) return;
    LineStepper st;
    // The line is set up from unit to goal but walked backwards by subtracting each step from the
    // goal.
    act_line_init(&st, from, to);
    int x = unit->goal_x, y = unit->goal_y, sx = 0, sy = 0;
    // The walk from the goal reaches the unit's tile after `major` steps.
    for (int i = 0; i < st.major; ++i) {
        act_line_step(&st, &sx, &sy);
        x -= sx;
        y -= sy;
        // This test comes before the acceptance test, so with flag 0 a unit already standing at
        // the obstacle keeps its ordered goal unchanged.
        if (x == unit->tx && y == unit->ty) {
            if (flag) {
                unit->goal_x = int16_t(x + sx);
                unit->goal_y = int16_t(y + sy);
            }
            return;
        }
        if (acceptable(x, y)) {
            // The new goal is the tile just beyond the first acceptable one, the last tile of the
            // obstacle. With the unit at (0, 0), the goal at (5, 0) and ground reachable up to (2,
            // 0), the goal becomes (3, 0).
            unit->goal_x = int16_t(x + sx);
            unit->goal_y = int16_t(y + sy);
            return;
        }
    }
}

void ord_naval_goal(Unit *unit) {
    if (!place_tile_test(unit->tx, unit->ty, TF_WATER)) return;
    const int ordered_x = unit->goal_x, ordered_y = unit->goal_y;
    const uint8_t saved_class = unit->move_class;
    const uint16_t saved_flags = unit->flags;
    // The pull-back takes its block mask from the unit's class, so the transport poses as a plain
    // ship without big steps for this one call. Class and flags must both be restored before
    // anything else reads them.
    unit->move_class = MOVE_NAVAL;
    unit->flags &= uint16_t(~UF_BIG_STEP);
    ord_pull_goal_back(unit, 1);
    unit->move_class = saved_class;
    unit->flags = saved_flags;
    const int px = unit->goal_x, py = unit->goal_y;
    const int region = tile_region_at(ordered_x, ordered_y);
    if (place_tile_test(px, py, TF_COAST) && !place_tile_test(px, py, place_block_mask(MOVE_LANDING)) &&
        tile_region_at(px, py) == region)
        return;
    uint32_t pos = map_pack(px, py);
    // The pulled-back tile is no landing place in the ordered region, so the coast around it is
    // searched. If the search fails, the goal stays at the pulled-back tile, not the ordered one.
    if (place_ring_search_flag(&pos, map_pack(ordered_x, ordered_y), MOVE_LANDING, TF_COAST, LANDING_LIMIT,
                               1)) {
        unit->goal_x = int16_t(map_pos_x(pos));
        unit->goal_y = int16_t(map_pos_y(pos));
    }
}

int ord_line_clear(const Unit *unit) {
    const uint32_t from = map_pack(unit->tx, unit->ty), to = map_pack(unit->goal_x, unit->goal_y);
    if (from == to) return 0;
    const int goal_region = tile_region_at(unit->goal_x, unit->goal_y);
    LineStepper st;
    act_line_init(&st, from, to);
    int x = unit->tx, y = unit->ty;
    // `major` steps lead from the unit's tile to the goal, which is not visited.
    for (int i = 0; i < st.major; ++i) {
        const uint16_t f = tile_flags(x, y);
        // Land is tested before water, so a tile with both flags counts as land when it is in the
        // goal's region. Land of other regions is walked over.
        if ((f & TF_LAND) && tile_region_at(x, y) == goal_region) return 0;
        if (f & TF_WATER) return 1;
        int sx = 0, sy = 0;
        act_line_step(&st, &sx, &sy);
        x += sx;
        y += sy;
    }
    return 0;
}

int ord_landing_tile_cb(void *, uint32_t tile) {
    const int x = map_pos_x(tile), y = map_pos_y(tile);
    return even_tile(x, y) && !place_tile_test(x, y, place_block_mask(MOVE_NAVAL)) ? 1 : 0;
}

// ---- Movement step ------------------------------------------------------------------

int ord_move_step(Unit *unit) {
    const uint32_t tf = tflags(unit);
    if ((tf & UTF_TRANSPORT) && unit->move_class == MOVE_LANDING) return 0;
    const ActionAttr &a = attrs(unit->action);
    // These calls may give the unit a new target or attacker, so the validity and range tests have
    // to follow them. Buildings take part too and leave right after.
    if (a.attributes & AF_AUTO_ACQUIRE)
        combat_auto_acquire(unit, act_issue_fn(ACT_ENGAGE));
    else if (a.attributes & AF_RETALIATE)
        combat_react(unit);
    else
        combat_attacker_alive(unit);

    if (!(tflags(unit) & UTF_MOBILE)) return 0;
    forget_gone_attacker(unit);
    if (!keep_valid_target(unit)) return 0;
    if (ord_in_range_for(unit, unit->action)) return 0;

    if (path_find(unit)) return take_step(unit);

    // No way on from here.
    if ((tf & UTF_WORKER) && unit->action == ACT_HARVEST) {
        // The search for another tree starts at the old goal, not at the unit. If the new order
        // commits, this tick ends; otherwise the general rules below decide.
        uint32_t tree = map_pack(unit->goal_x, unit->goal_y);
        if (tile_find_near_tree(&tree, TREE_RADIUS)) {
            ord_command(unit, map_pos_x(tree), map_pos_y(tree), nullptr, cmd_harvest);
            if (ord_commit(unit)) return 0;
        } else {
            ord_set_pending(unit, ACT_STOP);
        }
    }
    const int action = unit->action;
    if (action == ACT_TRANSPORT_APPROACH) return 0;
    // The harvest branch may have changed the goal, so range is tested once more. A unit in range
    // hands over to its pending order instead of being stopped.
    if (ord_in_range_for(unit, action)) {
        ord_commit(unit);
        return 0;
    }
    if (action == ACT_BOARD) {
        const Unit *ship = unit_target(unit);
        // A passenger keeps its boarding order as long as the ship's home tile lies in its own
        // region, since the ship can still come to it. Without that, or without a ship, it stops.
        const bool same =
            ship && tile_region_at(unit->tx, unit->ty) == tile_region_at(ship->home_x, ship->home_y);
        ord_set_now(unit, same ? ACT_BOARD : ACT_STOP);
        return 0;
    }
    const ActionAttr &now = attrs(action);
    if ((now.attributes & AF_AUTO_ACQUIRE) && now.anim_class == ANIM_ATTACK && (tf & UTF_ARMED) &&
        !(tf & UTF_NON_FIGHTER)) {
        // An attacker that cannot get through switches to the best target it has and starts on it
        // in this same tick. With no such target it falls through to the stop below.
        if (Unit *best = combat_best_target(unit, 1)) {
            ord_command(unit, best->tx, best->ty, best, act_issue_fn(action));
            unit->state |= US_CLEAR_REQUEST;
            ord_commit(unit);
            unit->wait = 1;
            anim_step(unit);
            return 0;
        }
    }
    ord_set_now(unit, ACT_STOP);
    return 0;
}

void ord_blocked(Unit *unit, uint32_t tile) {
    anim_start_unit(unit, attrs(unit->action).anim_class == ANIM_TRANSPORT ? ANIM_TRANSPORT : ANIM_WALK);
    unit->wait = BLOCKED_WAIT;
    // The count takes in this failure and decides the rest: 1 to 7 look at the blocker, 8 to 14
    // only drop the path and wait in full, and 15 gives up.
    const int n = (tries(unit) + 1) & 15;
    set_tries(unit, n);
    const int x = map_pos_x(tile), y = map_pos_y(tile);

    // A computer's unit breaks through a human's wall instead of going round.
    if (unit->owner < MAX_PLAYERS && player_kind[unit->owner] == SLOT_COMPUTER && map_inside(x, y) &&
        place_tile_test(x, y, TF_WALL_LOCAL)) {
        // An invisible or attacked unit only plans a new path; any other is ordered onto the wall
        // tile.
        if (unit->t_invisible != 0 || unit->attacker != UNIT_REF_NONE)
            path_clear(unit);
        else
            ord_command(unit, x, y, nullptr, cmd_11);
        unit->wait = 1;
        return;
    }
    if (n == TRIES_GIVE_UP) {
        set_tries(unit, 0);
        ord_set_pending(unit, ACT_STOP);
        return;
    }
    if (n >= TRIES_REPLAN) {
        path_clear(unit);
        return;
    }
    if (n == 0) return;

    const Unit *b = (unit->flags & UF_AIR) ? map_air_unit(x, y) : map_ground_unit(x, y);
    // A dying blocker will leave the tile by itself, so the path is kept and the full wait runs.
    if (b && !unit_alive(b)) return;
    if (b) {
        uint32_t next = 0;
        const bool friendly = b->owner < MAX_PLAYERS && unit->owner < MAX_PLAYERS
                                  ? !HostilityMatrix[unit->owner][b->owner]
                                  : true;
        // The friend must be walking freely and its next step must not be onto this unit's tile.
        // Two units that want each other's tiles would otherwise both wait for room that never
        // comes.
        const bool passing = friendly && b->anim_id == ANIM_WALK && tries(b) == 0 &&
                             !(b->state & US_FROZEN) && unit->anim_id == ANIM_WALK &&
                             path_peek_next(b, &next) && next != map_pack(unit->tx, unit->ty);
        // A friend walking on elsewhere will have made room when the wait ends.
        if (passing) return;
    }
    const int near = (unit->flags & (UF_AIR | UF_NAVAL)) ? 2 : 1;
    // A unit under attack that is almost at its goal settles where it stands. Otherwise the path
    // is dropped, and the short wait makes the new search start soon.
    if (unit->attacker != UNIT_REF_NONE && goal_distance(unit) <= near)
        ord_set_pending(unit, ACT_STOP);
    else
        path_clear(unit);
    unit->wait = 1;
}

// ---- Transports -----------------------------------------------------------------------

int ord_tick_transport_approach(Unit *unit) {
    unit->move_class = MOVE_LANDING;
    // Big steps need an even tile at both ends. From (4, 6) to (7, 6) the flag is dropped for the
    // whole approach.
    if (!even_tile(unit->goal_x, unit->goal_y) || !even_tile(unit->tx, unit->ty)) {
        unit->flags &= uint16_t(~UF_BIG_STEP);
    } else {
        unit->flags |= UF_BIG_STEP;
        sim_set_action_reset(unit, ANIM_WALK);
    }
    combat_attacker_alive(unit);
    refresh_goal(unit);
    if (goal_distance(unit) == 0) {
        path_clear(unit);
        // A pending order goes first, and the ship docks only if none could be committed.
        if (!ord_commit(unit)) dock(unit);
        unit->flags &= uint16_t(~UF_COAST_GOAL);
        return 1;
    }
    if (!path_find(unit)) {
        // With no path left, a ship on the coast docks as if it had arrived. In open water it goes
        // back to being a plain ship only on an even tile, where big steps can resume; on an odd
        // one it counts as docked.
        if (place_tile_test(unit->tx, unit->ty, TF_COAST)) {
            dock(unit);
        } else if (even_tile(unit->tx, unit->ty)) {
            unit->flags |= UF_BIG_STEP;
            unit->move_class = MOVE_NAVAL;
            ord_set_now(unit, ACT_STOP);
        } else {
            ord_set_now(unit, ACT_DOCKED);
        }
        unit->flags &= uint16_t(~UF_COAST_GOAL);
        return 1;
    }
    // Both ticks answer 0 while under way, moved or blocked, and 1 when no step was taken.
    return take_step(unit) == 0 ? 1 : 0;
}

int ord_tick_transport_land(Unit *unit) {
    // From an odd tile the ship first makes for an even water tile, without turning big steps on.
    // If none is found, the docked action is already pending and the tick ends.
    if (!even_tile(unit->tx, unit->ty)) {
        if (!find_open_water(unit)) return 1;
    } else if (place_tile_test(unit->tx, unit->ty, TF_WATER | TF_COAST) == TF_WATER) {
        // Open water only: a coast tile also carries the water bit, and a
        // transport re-ordered from there would come straight back to this tick.
        unit->flags |= UF_BIG_STEP;
        unit->move_class = MOVE_NAVAL;
        ord_set_now(unit, ACT_STOP);
        // The ship is stopped and a ship again by now, so the order toward its home tile is given
        // afresh and planned under the naval class.
        ord_command(unit, unit->home_x, unit->home_y, unit_target(unit), cmd_smart);
        return 1;
    } else {
        if (!find_open_water(unit)) return 1;
        unit->flags |= UF_BIG_STEP;
        sim_set_action_reset(unit, ANIM_WALK);
    }
    combat_attacker_alive(unit);
    if (!path_find(unit)) {
        ord_set_now(unit, ACT_DOCKED);
        return 1;
    }
    return take_step(unit) == 0 ? 1 : 0;
}
