// Orders: the action table and attributes, pending and current actions, the
// issue handlers and smart probes, and the way every order enters a unit.
#include "engine/order.h"

#include "engine/act.h"
#include "engine/anim.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/spell.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "engine/work.h"

namespace {

// A code past the table (a damaged save) counts as "no action".
int known_code(int code) {
    // ACT_NONE is 60, so 200 and -1 both become 60. The result stays within 0 to 60, which keeps
    // every lookup through this function inside both tables.
    return code >= 0 && code <= ACT_NONE ? code : ACT_NONE;
}
// Takes a raw code such as unit->action straight from a unit, since known_code bounds it before
// the table is read.
uint32_t attrs_of(int code) {
    return ActionAttributes[known_code(code)].attributes;
}
// A null unit has no flags, so every flag test on it fails. cmd_engage_acquired and cmd_27 rely on
// this when they pass in the result of unit_target without checking it.
uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
bool is_transport(const Unit *u) {
    return tflags(u) & UTF_TRANSPORT;
}
// One side length serves both axes, so the map is taken as square. With a side of 128, 130 becomes
// 127 and -3 becomes 0.
int clamp_axis(int v) {
    const int last = map_side() - 1;
    if (v > last) v = last;
    return v < 0 ? 0 : v;
}
// Flags of the unit's goal tile; the goal is read on the map even if a
// caller left it outside.
uint16_t goal_flags(const Unit *u, uint16_t mask) {
    return place_tile_test(clamp_axis(u->goal_x), clamp_axis(u->goal_y), mask);
}
int goal_region(const Unit *u) {
    return tile_region_at(clamp_axis(u->goal_x), clamp_axis(u->goal_y));
}
int tile_region(const Unit *u) {
    return tile_region_at(u->tx, u->ty);
}
// Stores a reference, not the pointer; readers turn it back into a unit with unit_target. A null
// target becomes UNIT_REF_NONE, the value the handlers test for.
void set_target(Unit *u, const Unit *t) {
    u->target = t ? unit_ref(t) : UNIT_REF_NONE;
}
// Reads the current action, so the caller must have stored it first. Clearing US_NEW_ORDER ends
// the span that order_enter opened: the flag stands from the order until an action starts.
void start_action_look(Unit *u) {
    anim_start_unit(u, ActionAttributes[known_code(u->action)].anim_class);
    u->state &= uint16_t(~US_NEW_ORDER);
    if (tflags(u) & UTF_WORKER) unit_update_display_type(u);
}
// Does not clamp. Callers pass a unit's own tile, a position they have computed or coordinates
// already put through clamp_axis.
void set_goal(Unit *u, int x, int y) {
    u->goal_x = int16_t(x);
    u->goal_y = int16_t(y);
}

// Target, goal and the transport rule of an order; the issue handler and
// the after-start checks follow.
void order_enter(Unit *u, int x, int y, const Unit *target, ActIssueFn issue) {
    // A target overrides x and y: the goal becomes the tile it stands on now. Target and goal must
    // both be settled here because the issue handler reads them to choose the action.
    set_target(u, target);
    if (target)
        set_goal(u, target->tx, target->ty);
    else
        set_goal(u, clamp_axis(x), clamp_axis(y));
    // For a transport, home holds the ordered destination, which cmd_probe_ship and cmd_ship_move
    // read later. A goal on land, or on a coast tile closed to ships, loses its target and goes
    // through ord_naval_goal; home is then copied again so that it matches whatever goal came out.
    if (is_transport(u)) {
        u->home_x = u->goal_x;
        u->home_y = u->goal_y;
        const uint16_t f = goal_flags(u, 0xFFFF);
        const bool coast_blocked = (f & TF_COAST) && (f & place_block_mask(MOVE_NAVAL));
        if ((f & TF_LAND) || coast_blocked) {
            u->target = UNIT_REF_NONE;
            ord_naval_goal(u);
            u->home_x = u->goal_x;
            u->home_y = u->goal_y;
        }
    }
    // The handler needs target, goal and home complete. US_NEW_ORDER goes up last and does not
    // depend on the handler having stored a pending action.
    issue(u);
    ord_after_start(u);
    u->state |= US_NEW_ORDER;
}

// The shared gate of single and group orders. A null unit or handler, or a unit that is not alive,
// leaves everything untouched.
void command(Unit *u, int x, int y, Unit *target, ActIssueFn issue, bool group) {
    if (!u || !issue || (u->state & US_NOT_ALIVE)) return;
    // Only the current action can refuse an order; one that is merely pending is replaced. A unit
    // in ACT_ENTER_DEPOT refuses, for example, while one in ACT_BUILD accepts.
    if (attrs_of(u->action) & AF_UNINTERRUPTIBLE) return;
    // Must come before order_enter, because cmd_ship_move may set UF_COAST_GOAL again during the
    // same order. Clearing it afterwards would wipe out the new goal's flag.
    if (group && is_transport(u)) u->flags &= uint16_t(~UF_COAST_GOAL);
    order_enter(u, x, y, target, issue);
}

bool is_own_transport(const Unit *u, const Unit *t) {
    return t && is_transport(t) && t->owner == u->owner;
}
// A transport of the same owner passes this test too, which is why the boarding probe has to run
// before the follow probe.
bool is_own_non_building(const Unit *u, const Unit *t) {
    return t && t->owner == u->owner && !(tflags(t) & UTF_BUILDING);
}

// The candidate of the harvest probes: the target, else what stands on the goal tile.
Unit *harvest_candidate(Unit *u) {
    // An existing target always wins, even when it cannot be harvested; the goal tile is looked at
    // only when there is no target.
    if (Unit *t = unit_target(u)) return t;
    return map_ground_unit(clamp_axis(u->goal_x), clamp_axis(u->goal_y));
}
// A worker may use a gold mine whoever owns it, but a tanker needs an oil platform of its own
// player. Other units harvest nothing.
bool harvestable(const Unit *u, const Unit *c) {
    if (!c) return false;
    if (tflags(u) & UTF_WORKER) return c->type == TYPE_GOLD_MINE;
    if (tflags(u) & UTF_TANKER) return (tflags(c) & UTF_OIL_PLATFORM) && c->owner == u->owner;
    return false;
}

// Only ever shortens the wait: 25 drops to 10 for a unit that is not computer-run and stays 25 for
// a computer's unit. The owner is checked against MAX_PLAYERS before it indexes player_kind.
void cap_wait(Unit *u) {
    const bool computer = u->owner < MAX_PLAYERS && player_kind[u->owner] == SLOT_COMPUTER;
    const uint8_t cap = computer ? 40 : 10;
    if (u->wait > cap) u->wait = cap;
}
// The smart probes in their order; 1 when one decided.
bool run_probes(Unit *u) {
    // The first probe that answers nonzero has already stored its action and stops the chain, so
    // the order matters. The ship probe answers for every transport, so the later ones never see
    // one. Boarding comes before following because an own transport satisfies both, and the unit
    // would otherwise trail the ship instead of entering it.
    return cmd_probe_ship(u) || cmd_probe_board(u) || cmd_probe_return(u) || cmd_probe_harvest(u) ||
           cmd_probe_follow(u) || cmd_probe_oil_platform(u);
}

} // namespace

// ---- Action attributes --------------------------------------------------------

// One row per line, so the table reads like its source.
// clang-format off
const ActionAttr ActionAttributes[ACTION_ATTRIBUTE_ROWS] = {
    {0, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 0
    {1, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 1
    {2, -1, {0, 0}, AF_AUTO_ACQUIRE | AF_BIT3 | AF_FIDGET | AF_BIT10 | AF_ACQUIRE_WIDE | AF_BIT18 | AF_PULL_BACK}, // 2
    {2, 0, {0, 0}, AF_MOVES | AF_BIT18 | AF_PULL_BACK}, // 3
    {2, 0, {0, 0}, AF_AUTO_ACQUIRE | AF_MOVES | AF_BIT9 | AF_ARMED_ONLY | AF_BIT18 | AF_PULL_BACK}, // 4
    {2, 0, {0, 0}, AF_AUTO_ACQUIRE | AF_MOVES | AF_BIT3 | AF_BIT9 | AF_ARMED_ONLY | AF_BIT18 | AF_PULL_BACK}, // 5
    {2, 1, {0, 0}, AF_MOVES | AF_BIT18 | AF_PULL_BACK}, // 6
    {2, 1, {0, 0}, AF_AUTO_ACQUIRE | AF_MOVES | AF_BIT3 | AF_FIDGET | AF_BIT10 | AF_ACQUIRE_WIDE | AF_BIT18 | AF_PULL_BACK}, // 7
    {4, -2, {0, 0}, AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 8
    {4, -2, {0, 0}, AF_MOVES | AF_BIT3 | AF_ATTACK | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 9
    {2, 0, {0, 0}, AF_RETALIATE | AF_MOVES | AF_ARMED_ONLY | AF_BIT18 | AF_PULL_BACK}, // 10
    {4, -2, {0, 0}, AF_MOVES | AF_BIT3 | AF_BIT5 | AF_ATTACK | AF_ARMED_ONLY | AF_PULL_BACK}, // 11
    {4, -2, {0, 0}, AF_AUTO_ACQUIRE | AF_MOVES | AF_BIT3 | AF_BIT6 | AF_ATTACK | AF_BIT9 | AF_GROUND_TARGET | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 12
    {2, -1, {0, 0}, AF_AUTO_ACQUIRE | AF_FIDGET | AF_ARMED_ONLY | AF_PULL_BACK}, // 13
    {4, -2, {0, 0}, AF_AUTO_ACQUIRE | AF_ARMED_ONLY | AF_PULL_BACK}, // 14
    {4, -2, {0, 0}, AF_AUTO_ACQUIRE | AF_ATTACK | AF_GROUND_TARGET | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 15
    {4, -2, {0, 0}, AF_AUTO_ACQUIRE | AF_ATTACK | AF_GROUND_TARGET | AF_ACQUIRE_WIDE | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 16
    {4, -2, {0, 0}, AF_MOVES | AF_BIT3 | AF_BIT4 | AF_ATTACK | AF_STRIKE | AF_ARMED_ONLY}, // 17
    {3, 2, {0, 0}, AF_MOVES | AF_ARMED_ONLY | AF_PULL_BACK}, // 18
    {4, 0, {0, 0}, AF_RETALIATE | AF_MOVES | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 19
    {4, 1, {0, 0}, AF_RETALIATE | AF_MOVES | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 20
    {4, 0, {0, 0}, AF_RETALIATE | AF_MOVES | AF_STRIKE | AF_ARMED_ONLY | AF_PULL_BACK}, // 21
    {2, 0, {0, 0}, AF_MOVES | AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 22
    {4, 1, {0, 0}, AF_MOVES | AF_PULL_BACK}, // 23
    {2, 1, {0, 0}, AF_MOVES | AF_PULL_BACK}, // 24
    {3, 1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 25
    {2, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 26
    {4, 1, {0, 0}, AF_MOVES | AF_PULL_BACK}, // 27
    {2, 0, {0, 0}, AF_MOVES | AF_PULL_BACK}, // 28
    {2, -1, {0, 0}, AF_PULL_BACK}, // 29
    {6, 3, {0, 0}, AF_MOVES}, // 30
    {6, -1, {0, 0}, AF_PULL_BACK}, // 31
    {2, 0, {0, 0}, AF_AUTO_ACQUIRE | AF_BIT3 | AF_FIDGET | AF_BIT10 | AF_ACQUIRE_WIDE | AF_PULL_BACK}, // 32
    {2, -1, {0, 0}, AF_PULL_BACK}, // 33
    {2, 1, {0, 0}, AF_MOVES | AF_PULL_BACK}, // 34
    {2, 0, {0, 0}, AF_PULL_BACK}, // 35
    {2, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 36
    {5, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 37
    {4, -1, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 38
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3}, // 39
    {4, 0, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 40
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 41
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3}, // 42
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 43
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3 | AF_STRIKE}, // 44
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3}, // 45
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3}, // 46
    {4, 12, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 47
    {4, -1, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 48
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3}, // 49
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 50
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 51
    {4, 12, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 52
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3 | AF_STRIKE}, // 53
    {4, 6, {0, 0}, AF_MOVES | AF_BIT3}, // 54
    {4, 10, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 55
    {4, 12, {0, 0}, AF_MOVES | AF_BIT3 | AF_GROUND_SPELL}, // 56
    {5, -1, {0, 0}, AF_PULL_BACK | AF_UNINTERRUPTIBLE}, // 57
    {2, 0, {0, 0}, AF_PULL_BACK}, // 58
    {2, 0, {0, 0}, AF_PULL_BACK}, // 59
    {2, -1, {0, 0}, AF_PULL_BACK}, // 60
    // 61-63: empty
};
// clang-format on

const ActionAttr &act_attributes(int code) {
    return ActionAttributes[known_code(code)];
}

int ord_flag_bit1(int code) {
    return (attrs_of(code) & AF_AUTO_ACQUIRE) ? 1 : 0;
}

// ---- Action table -------------------------------------------------------------

int act_tick_nop(Unit *) {
    return 1;
}
int act_tick_nop2(Unit *) {
    return 1;
}

// clang-format off
const ActionRow ActionTable[ACTION_TABLE_ROWS] = {
    {nullptr, act_tick_free},                          // 0 removed
    {nullptr, act_tick_die},                           // 1 dying
    {cmd_stand, act_tick_stand},                       // 2 stop
    {cmd_smart, act_tick_code3},                       // 3 move
    {cmd_attack, act_tick_code3},                      // 4 attack-move
    {cmd_patrol_or_hold, act_tick_code5},              // 5 patrol
    {cmd_6, act_tick_code6},                           // 6 follow
    {nullptr, act_tick_code7},                         // 7 follow and guard
    {cmd_8, act_tick_nop2},                            // 8 attack
    {cmd_9, act_tick_stand},                           // 9 attack a unit
    {cmd_10, act_tick_code3},                          // 10 advance
    {cmd_11, act_tick_stand},                          // 11 attack a wall
    {cmd_12, act_tick_stand},                          // 12 engage
    {cmd_13, act_tick_stand},                          // 13 stand ground
    {cmd_14, act_tick_code14},                         // 14 tower
    {cmd_13, act_tick_stand},                          // 15 stand ground and attack
    {cmd_16, act_tick_stand},                          // 16 attack in place
    {cmd_17_move_region, act_tick_stand},              // 17 attack the ground
    {nullptr, act_tick_code18},                        // 18 approach a ground target
    {cmd_19, act_tick_nop2},                           // 19 demolish
    {nullptr, act_tick_explode},                       // 20 demolish a target
    {nullptr, act_tick_explode},                       // 21 demolish a point
    {nullptr, act_tick_in_site},                       // 22 in construction
    {cmd_harvest, act_tick_harvest},                   // 23 harvest
    {cmd_return_goods, act_tick_return},               // 24 return goods
    {nullptr, act_tick_enter},                         // 25 enter a mine or depot
    {nullptr, act_tick_inside},                        // 26 inside
    {cmd_27, act_tick_repair},                         // 27 repair
    {nullptr, act_tick_build},                         // 28 build
    {cmd_ship_move, act_tick_unload},                  // 29 unload
    {nullptr, ord_tick_transport_approach},            // 30 transport toward the shore
    {nullptr, ord_tick_transport_land},                // 31 transport off the shore
    {nullptr, act_tick_wait},                          // 32 docked
    {nullptr, act_tick_building_idle},                 // 33 building idle
    {nullptr, act_tick_board},                         // 34 board
    {nullptr, act_tick_nop2},                          // 35
    {nullptr, act_tick_wait},                          // 36 in a transport
    {nullptr, prod_progress},                          // 37 produce
    {spell_issue, spell_tick_ground},                  // 38
    {spell_issue, spell_tick_organic},                 // 39
    {spell_issue, act_tick_nop2},                      // 40
    {spell_issue, spell_tick_ground},                  // 41
    {spell_issue, spell_tick_unit},                    // 42
    {spell_issue, spell_tick_ground},                  // 43
    {spell_issue, spell_tick_unit},                    // 44
    {spell_issue, spell_tick_unit},                    // 45
    {spell_issue, spell_tick_organic},                 // 46
    {spell_issue, spell_tick_ground},                  // 47
    {spell_issue, act_tick_wait},                      // 48
    {spell_issue, spell_tick_organic},                 // 49
    {spell_issue, spell_tick_ground},                  // 50
    {spell_issue, spell_tick_ground},                  // 51
    {spell_issue, spell_tick_ground},                  // 52
    {spell_issue, spell_tick_unit},                    // 53
    {spell_issue, spell_tick_unit},                    // 54
    {spell_issue, spell_tick_ground},                  // 55
    {spell_issue, spell_tick_ground},                  // 56
    {nullptr, act_tick_nop},                           // 57
    {nullptr, act_tick_nop2},                          // 58
    {nullptr, act_tick_circle},                        // 59 objective circle
    {nullptr, act_tick_nop2},                          // 60 none
    {nullptr, nullptr},                                // end
};
// clang-format on

ActIssueFn act_issue_fn(int code) {
    // Unlike the attribute lookup, an unknown code gives null here and not another row's handler.
    // Passing that null on to ord_command makes the order do nothing.
    return code >= 0 && code <= ACT_NONE ? ActionTable[code].issue : nullptr;
}

int act_tick(Unit *unit) {
    if (!unit) return 0;
    // Rows 0 to 60 all have a tick handler. Only the end row, 61, holds null, and known_code never
    // returns 61, so the call needs no null test.
    return ActionTable[known_code(unit->action)].tick(unit);
}

// ---- Pending and current actions ----------------------------------------------

void ord_release_tree(Unit *unit) {
    // The reserved flag guards the call: once it is cleared, a second call does nothing. The tree
    // is found through home_x and home_y, so those must still name it when this runs.
    if (!(unit_type_flags(unit->type) & UTF_WORKER) || !(unit->work_flags & WF_TREE_RESERVED)) return;
    tile_unreserve_tree(unit->home_x, unit->home_y);
    unit->work_flags &= uint8_t(~(WF_TREE_RESERVED | WF_RESUME));
}

void ord_set_pending(Unit *unit, int code) {
    // The last call wins, so a handler may overwrite what a probe stored. An unknown code is
    // stored as ACT_NONE and thereby cancels whatever was pending.
    if (!unit || (unit->state & US_NOT_ALIVE) || unit->action == ACT_ENTER_DEPOT) return;
    unit->pending = uint8_t(known_code(code));
}

void ord_set_now(Unit *unit, int code) {
    // Comes before the alive test so that a worker which is no longer alive still gives up its
    // tree.
    ord_release_tree(unit);
    if (unit->state & US_NOT_ALIVE) return;
    // Drops any waiting order; otherwise the next ord_commit would replace the action being set
    // here.
    unit->pending = ACT_NONE;
    unit->action = uint8_t(known_code(code));
    // A stopped mobile unit forgets its target, while an immobile type keeps it. ord_commit
    // applies the same rule.
    if (unit->action == ACT_STOP) {
        if (unit_is_mobile_type(unit->type)) unit->target = UNIT_REF_NONE;
        if (is_transport(unit)) sim_ship_idle_check(unit);
    }
    start_action_look(unit);
}

// Turns the pending code into the current action, then lets go of any reserved tree and starts the
// animation. A return to 0 means the current action simply goes on.
int ord_commit(Unit *unit) {
    if (unit->state & US_NOT_ALIVE) return 0;
    const int pending = known_code(unit->pending);
    if (pending == ACT_NONE) {
        // Written back because the stored byte may have been a code past the table that known_code
        // read as ACT_NONE.
        unit->pending = ACT_NONE;
        if (is_transport(unit)) sim_ship_idle_check(unit);
        return 0;
    }
    // A return order without a target still needs a drop-off, and it is looked up now, from the
    // tile where the unit stands at this moment. Without one the unit stops.
    if (pending == ACT_RETURN_GOODS && unit->target == UNIT_REF_NONE) {
        Unit *depot = act_nearest_depot(unit);
        if (!depot) {
            unit->action = ACT_STOP;
        } else if (attrs_of(unit->action) & AF_UNINTERRUPTIBLE) {
            // An action that refuses orders is switched over directly, without the order path, so
            // target and goal stay as they were.
            unit->action = ACT_RETURN_GOODS;
        } else {
            // Sets target and goal to the depot and has cmd_return_goods store the pending code,
            // which the next line reads back. The US_NEW_ORDER flag this raises is cleared again
            // by start_action_look below.
            order_enter(unit, depot->tx, depot->ty, depot, cmd_return_goods);
            unit->action = uint8_t(known_code(unit->pending));
        }
    } else {
        unit->action = uint8_t(pending);
    }
    // Whatever the branch, the order is taken: nothing stays pending.
    unit->pending = ACT_NONE;
    if (unit->action == ACT_STOP) {
        if (unit_is_mobile_type(unit->type)) unit->target = UNIT_REF_NONE;
        if (is_transport(unit)) sim_ship_idle_check(unit);
    }
    // Every order taken gives the tree up, a fresh harvest order included.
    ord_release_tree(unit);
    start_action_look(unit);
    // Production start (37) has a notification point that does nothing.
    unit->wait = 3;
    return 1;
}

// ---- Orders ---------------------------------------------------------------------

void ord_command(Unit *unit, int x, int y, Unit *target, ActIssueFn issue) {
    command(unit, x, y, target, issue, false);
}

void ord_command_group(Unit *unit, int x, int y, Unit *target, ActIssueFn issue) {
    command(unit, x, y, target, issue, true);
}

// ---- Helpers -----------------------------------------------------------------------

int act_same_region(const Unit *a, const Unit *b) {
    if (!a || !b) return 0;
    return tile_region(a) == tile_region(b) ? 1 : 0;
}

// A gold depot takes any load, a lumber depot only lumber, so a worker with gold gets 0 at a
// building that is just a lumber depot. Whether the unit carries anything is not tested here;
// cmd_probe_return does that first.
int act_can_drop_off(const Unit *building, const Unit *unit) {
    if (!building || !unit) return 0;
    if (!(building->state & US_COMPLETE) || (building->state & US_NOT_ALIVE)) return 0;
    if (building->owner != unit->owner || tile_region(building) != tile_region(unit)) return 0;
    const uint32_t f = tflags(building);
    if (f & UTF_GOLD_DEPOT) return 1;
    return (f & UTF_LUMBER_DEPOT) && (unit->work_flags & WF_LUMBER) ? 1 : 0;
}

Unit *act_nearest_depot(Unit *unit) {
    // The owner indexes player_units_head below, so a value past the table must be turned away
    // first.
    if (!unit || unit->owner >= UNIT_OWNERS) return nullptr;
    const bool naval = tflags(unit) & UTF_NAVAL;
    const bool lumber = unit->work_flags & WF_LUMBER;
    const int region = tile_region(unit);
    const uint32_t here = map_pack(unit->tx, unit->ty);
    Unit *best = nullptr;
    int best_d = 0;
    int guard = 0;
    // The counter ends the walk after UNIT_SLOTS steps, so a list that links back on itself cannot
    // hang the game.
    for (Unit *b = unit_at_slot(player_units_head[unit->owner]); b && guard < UNIT_SLOTS;
         b = unit_at_slot(b->next), ++guard) {
        if ((b->state & US_NOT_ALIVE) || !(b->state & US_COMPLETE)) continue;
        const uint32_t f = tflags(b);
        if (naval) {
            // A ship's region is looked for over the building's whole box, since the building's
            // own tile need not lie in the water the ship sails. Land units compare the tile
            // regions directly.
            if (!(f & UTF_OIL_DEPOT) || !place_box_has_region(b, region)) continue;
        } else {
            if (!((f & UTF_GOLD_DEPOT) || (lumber && (f & UTF_LUMBER_DEPOT)))) continue;
            if (tile_region(b) != region) continue;
        }
        // With distances 7, 5, 5 and 9 down the list, best moves to the first, the second and then
        // the third building, and stays there.
        const int d = place_box_distance(here, b);
        // Among equal distances the later one on the list wins.
        if (!best || d <= best_d) {
            best = b;
            best_d = d;
        }
    }
    return best;
}

// Changes nothing but the target, and only on success. The pending action and the work flags are
// left to the caller, unlike in cmd_probe_harvest.
int cmd_pick_harvest_target(Unit *unit) {
    Unit *c = harvest_candidate(unit);
    if (!c || (unit->work_flags & WF_CARRYING) || !harvestable(unit, c)) return 0;
    set_target(unit, c);
    return 1;
}

// ---- Issue handlers ----------------------------------------------------------------

void cmd_stand(Unit *unit) {
    // Tests the tile the ship is on, not its goal: a transport stopped at the coast docks, one at
    // sea just stops.
    const bool docked = is_transport(unit) && place_tile_test(unit->tx, unit->ty, TF_COAST);
    ord_set_pending(unit, docked ? ACT_DOCKED : ACT_STOP);
}

void cmd_smart(Unit *unit) {
    // Done before the probes so that the shorter wait applies whichever action gets chosen.
    cap_wait(unit);
    if (!run_probes(unit)) ord_set_pending(unit, ACT_MOVE);
}

void cmd_attack(Unit *unit) {
    // Workers and other non-fighters still pick up what the smart order
    // would set (target, goal, flags); the order itself stays an attack-move.
    if (tflags(unit) & UTF_NON_FIGHTER) {
        cap_wait(unit);
        // The answer is ignored on purpose of the rule above: any code a probe stored is replaced
        // by the attack-move below.
        run_probes(unit);
    }
    ord_set_pending(unit, ACT_ATTACK_MOVE);
}

void cmd_patrol_or_hold(Unit *unit) {
    // Home and goal become the two ends of the patrol. Dropping the target leaves the goal on the
    // tile where it stood when the order came, so the patrol does not chase it.
    unit->home_x = unit->tx;
    unit->home_y = unit->ty;
    unit->target = UNIT_REF_NONE;
    unit->aux_pos = 0;
    ord_set_pending(unit, ACT_PATROL);
}

void cmd_6(Unit *unit) {
    ord_set_pending(unit, ACT_FOLLOW);
}
void cmd_10(Unit *unit) {
    ord_set_pending(unit, ACT_ADVANCE);
}
void cmd_12(Unit *unit) {
    ord_set_pending(unit, ACT_ENGAGE);
}
void cmd_13(Unit *unit) {
    ord_set_pending(unit, ACT_STAND_GROUND);
}
void cmd_14(Unit *unit) {
    ord_set_pending(unit, ACT_TOWER);
}
void cmd_15(Unit *unit) {
    ord_set_pending(unit, ACT_STAND_GROUND_ATTACK);
}
void cmd_16(Unit *unit) {
    ord_set_pending(unit, ACT_ATTACK_IN_PLACE);
}
// Stores the ground attack without asking whether the goal can be reached; row 17 of the action
// table uses cmd_17_move_region, which does ask.
void cmd_17(Unit *unit) {
    ord_set_pending(unit, ACT_ATTACK_GROUND);
}

void cmd_8(Unit *unit) {
    // ACT_ATTACK itself is never stored: the order is resolved at once into a unit, a wall or an
    // advance toward the goal.
    if (unit->target != UNIT_REF_NONE)
        ord_set_pending(unit, ACT_ATTACK_UNIT);
    else
        ord_set_pending(unit, goal_flags(unit, TF_WALL) ? ACT_ATTACK_WALL : ACT_ADVANCE);
}

void cmd_9(Unit *unit) {
    ord_set_pending(unit, unit->target != UNIT_REF_NONE ? ACT_ATTACK_UNIT : ACT_STOP);
}

void cmd_11(Unit *unit) {
    ord_set_pending(unit, goal_flags(unit, TF_WALL) ? ACT_ATTACK_WALL : ACT_STOP);
}

void cmd_engage_acquired(Unit *unit) {
    // With no target the flags are 0, so the unit gets ACT_ATTACK_IN_PLACE, just as it does for an
    // unarmed unit.
    const uint32_t f = tflags(unit_target(unit));
    ord_set_pending(unit, (f & (UTF_ARMED | UTF_BUILDING)) ? ACT_ENGAGE : ACT_ATTACK_IN_PLACE);
}

void cmd_17_move_region(Unit *unit) {
    unit->aux_pos = 0;
    // The attack is on the tile. If a unit was named, order_enter has already copied its position
    // into the goal, so dropping the target loses no aim.
    unit->target = UNIT_REF_NONE;
    // An equal region means the unit can get closer on its own, and being in range already makes
    // the region irrelevant. Only when both fail is the approach action needed, with the aimed
    // tile kept in home as well.
    if (goal_region(unit) == tile_region(unit) || ord_in_range_for(unit, ACT_ATTACK_GROUND)) {
        ord_set_pending(unit, ACT_ATTACK_GROUND);
        return;
    }
    unit->home_x = unit->goal_x;
    unit->home_y = unit->goal_y;
    ord_set_pending(unit, ACT_ATTACK_GROUND_APPROACH);
}

void cmd_19(Unit *unit) {
    if (unit->target != UNIT_REF_NONE) {
        ord_set_pending(unit, ACT_DEMOLISH_TARGET);
        return;
    }
    // Trees, rocks and other obstacles are not units; they show up as special values in the region
    // layer. They get ACT_DEMOLISH_TARGET, whose attribute row has range 1, so the unit can act
    // from a neighbouring tile. An open point gets range 0 and has to be reached itself.
    const int r = goal_region(unit);
    const bool obstacle =
        r == REGION_TREE || r == REGION_ROCK || r == REGION_TREE_RESERVED || r == REGION_OBSTACLE;
    ord_set_pending(unit, obstacle ? ACT_DEMOLISH_TARGET : ACT_DEMOLISH_POINT);
}

void cmd_harvest(Unit *unit) {
    const uint32_t f = tflags(unit);
    // A group order can reach a unit that gathers nothing: it keeps what it does.
    if (!(f & (UTF_WORKER | UTF_TANKER))) return;
    unit->work_count = 0;
    if (f & UTF_WORKER) {
        if (cmd_pick_harvest_target(unit)) {
            // The mask keeps the low six bits and drops the top two before the new kind is set:
            // 0xC5 is cut to 0x05, then WF_GOLD is added.
            unit->work_flags = uint8_t((unit->work_flags & 0x3F) | WF_GOLD);
        } else {
            // Lumber: the goal tile is the tree.
            unit->target = UNIT_REF_NONE;
            unit->work_flags = uint8_t((unit->work_flags & 0x3F) | WF_LUMBER);
        }
    } else if (!cmd_pick_harvest_target(unit)) {
        // A tanker without a usable platform still gets the harvest action, with only its goal
        // tile to go by.
        unit->target = UNIT_REF_NONE;
    }
    ord_set_pending(unit, ACT_HARVEST);
}

void cmd_return_goods(Unit *unit) {
    // When a target is set, order_enter has already matched the goal to it. Only a depot found by
    // the search needs both written here.
    if (unit->target == UNIT_REF_NONE) {
        Unit *depot = act_nearest_depot(unit);
        if (!depot) {
            ord_set_pending(unit, ACT_STOP);
            return;
        }
        set_target(unit, depot);
        set_goal(unit, depot->tx, depot->ty);
    }
    ord_set_pending(unit, ACT_RETURN_GOODS);
}

void cmd_27(Unit *unit) {
    // A missing target gives no flags, so the repair order turns into a plain move to the goal.
    const uint32_t f = tflags(unit_target(unit));
    ord_set_pending(unit, (f & (UTF_BUILDING | UTF_TRANSPORT)) ? ACT_REPAIR : ACT_MOVE);
}

void cmd_ship_move(Unit *unit) {
    // Home is the destination order_enter settled on, possibly after moving it off the land, so
    // the flag describes the tile the ship will really head for.
    if (place_tile_test(clamp_axis(unit->home_x), clamp_axis(unit->home_y), TF_COAST))
        unit->flags |= UF_COAST_GOAL;
    // The probe returns 0 only for units that are not transports; those simply move.
    if (!cmd_probe_ship(unit)) ord_set_pending(unit, ACT_MOVE);
}

void cmd_build_at(Unit *unit) {
    unit->target = UNIT_REF_NONE;
    // build_pos and build_type must be filled in before this order is issued. The site adjustment
    // works on a local copy, and the goal is taken from that copy.
    uint32_t pos = unit->build_pos;
    act_build_site_adjust(unit, &pos, unit->build_type);
    set_goal(unit, map_pos_x(pos), map_pos_y(pos));
    ord_set_pending(unit, ACT_BUILD);
}

// ---- Smart probes ------------------------------------------------------------------

int cmd_probe_ship(Unit *unit) {
    // Answers 1 for every transport. The choice rests on three things: whether the ship is on a
    // coast tile now, whether its action is already one of 30 to 32, and what kind of tile home
    // is.
    if (!is_transport(unit)) return 0;
    const int dx = unit->home_x, dy = unit->home_y;
    const bool own_tile = dx == unit->tx && dy == unit->ty;
    const int a = unit->action;
    if (place_tile_test(unit->tx, unit->ty, TF_COAST)) {
        int code = ACT_TRANSPORT_LAND;
        // On the coast the ship normally leaves the shore first. If the destination lies in the
        // same region but the line to it is not clear, it stays: an order to its own tile starts
        // the approach, and any other one docks it with the goal pulled back to where it is.
        if (tile_region_at(clamp_axis(dx), clamp_axis(dy)) == tile_region(unit) && !ord_line_clear(unit)) {
            code = ACT_TRANSPORT_APPROACH;
            if (!own_tile) {
                code = ACT_DOCKED;
                set_goal(unit, unit->tx, unit->ty);
            }
        }
        ord_set_pending(unit, code);
    } else if (a < ACT_TRANSPORT_APPROACH || a > ACT_DOCKED) {
        // The ship is at sea and not yet in a shore action. A coast destination starts the
        // approach; otherwise it follows an own unit or just moves.
        if (place_tile_test(clamp_axis(dx), clamp_axis(dy), TF_COAST))
            ord_set_pending(unit, ACT_TRANSPORT_APPROACH);
        else
            ord_set_pending(unit, is_own_non_building(unit, unit_target(unit)) ? ACT_FOLLOW : ACT_MOVE);
    } else {
        // Off the coast but still in action 30, 31 or 32, so the shore manoeuvre is ended first.
        ord_set_pending(unit, ACT_TRANSPORT_LAND);
    }
    return 1;
}

int cmd_probe_board(Unit *unit) {
    if (unit->move_class != MOVE_LAND) return 0;
    Unit *ship = unit_target(unit);
    if (!is_own_transport(unit, ship)) return 0;
    // Calls the ship to the passenger unless it is already coming. When several units board, the
    // first call normally leaves the approach pending and the others skip theirs. The nested smart
    // order cannot loop back here, because the ship probe ends the chain for a transport.
    if (ship->action != ACT_TRANSPORT_APPROACH && ship->pending != ACT_TRANSPORT_APPROACH)
        ord_command(ship, unit->tx, unit->ty, unit, cmd_smart);
    ord_set_pending(unit, ACT_BOARD);
    return 1;
}

int cmd_probe_return(Unit *unit) {
    if (!(tflags(unit) & UTF_WORKER) || !(unit->work_flags & WF_CARRYING)) return 0;
    // Only an explicit target counts. With none, or with a building that does not accept the load,
    // the later probes decide.
    if (!act_can_drop_off(unit_target(unit), unit)) return 0;
    ord_set_pending(unit, ACT_RETURN_GOODS);
    return 1;
}

// Does the pick and the start of the work in one step. It finds only mines and platforms; lumber
// has to come through cmd_harvest.
int cmd_probe_harvest(Unit *unit) {
    Unit *c = harvest_candidate(unit);
    if (!c || (unit->work_flags & WF_CARRYING) || !harvestable(unit, c)) return 0;
    set_target(unit, c);
    unit->work_count = 0;
    if (tflags(unit) & UTF_WORKER) unit->work_flags = uint8_t((unit->work_flags & 0x3F) | WF_GOLD);
    ord_set_pending(unit, ACT_HARVEST);
    return 1;
}

int cmd_probe_follow(Unit *unit) {
    if (!is_own_non_building(unit, unit_target(unit))) return 0;
    ord_set_pending(unit, ACT_FOLLOW);
    return 1;
}

int cmd_probe_oil_platform(Unit *unit) {
    // Passes unless the order belongs to the local player and the unit is a tanker.
    if (CommandingPlayer != local_player || !(tflags(unit) & UTF_TANKER)) return 0;
    // The patch's top-left tile sits one up and left of the tile clicked.
    const Unit *patch = place_find_patch_at(clamp_axis(unit->goal_x - 1), clamp_axis(unit->goal_y - 1));
    if (!patch || !(tflags(patch) & UTF_OIL_PATCH)) return 0;
    // Even unit types get TYPE_OIL_PLATFORM and odd ones the code after it.
    const int platform = TYPE_OIL_PLATFORM + (unit->type & 1);
    // Nonzero means the platform cannot be ordered now. The tanker then moves to the goal, and the
    // probe still counts as having decided.
    if (prod_check_cost_unit(unit, platform) != 0) {
        ord_set_pending(unit, ACT_MOVE);
        return 1;
    }
    // Both build fields must be set before the nested order, because cmd_build_at reads them at
    // once. That order also replaces the clicked goal with the building site, which stays in place
    // when the outer order goes on.
    unit->build_type = uint8_t(platform);
    unit->build_pos = map_pack(patch->tx, patch->ty);
    ord_command(unit, patch->tx, patch->ty, nullptr, cmd_build_at);
    unit->ai_task |= 0x10;
    ord_set_pending(unit, ACT_BUILD);
    return 1;
}
