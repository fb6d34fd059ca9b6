// Orders: the action table, pending and current actions, and the way every
// order enters a unit.
#pragma once
#include <cstdint>

struct Unit;

// ---- Action codes and attributes (added with the tick driver) ----
enum ActionCode : uint8_t {
    ACT_REMOVED = 0,
    ACT_DYING = 1,
    ACT_STOP = 2,
    ACT_MOVE = 3,
    ACT_ATTACK_MOVE = 4,
    ACT_PATROL = 5,
    ACT_FOLLOW = 6,
    ACT_FOLLOW_GUARD = 7,
    ACT_ATTACK = 8,
    ACT_ATTACK_UNIT = 9,
    ACT_ADVANCE = 10,
    ACT_ATTACK_WALL = 11,
    ACT_ENGAGE = 12,
    ACT_STAND_GROUND = 13,
    ACT_TOWER = 14,
    ACT_STAND_GROUND_ATTACK = 15,
    ACT_ATTACK_IN_PLACE = 16,
    ACT_ATTACK_GROUND = 17,
    ACT_ATTACK_GROUND_APPROACH = 18,
    ACT_DEMOLISH = 19,
    ACT_DEMOLISH_TARGET = 20,
    ACT_DEMOLISH_POINT = 21,
    ACT_IN_CONSTRUCTION = 22,
    ACT_HARVEST = 23,
    ACT_RETURN_GOODS = 24,
    ACT_ENTER_DEPOT = 25,
    ACT_IN_DEPOT = 26,
    ACT_REPAIR = 27,
    ACT_BUILD = 28,
    ACT_UNLOAD = 29,
    ACT_TRANSPORT_APPROACH = 30,
    ACT_TRANSPORT_LAND = 31,
    ACT_DOCKED = 32,
    ACT_BUILDING_IDLE = 33,
    ACT_BOARD = 34,
    ACT_RESERVED_35 = 35,
    ACT_IN_TRANSPORT = 36,
    ACT_PRODUCE = 37,
    ACT_SPELL_REVEAL = 38, // 38-56: the spells
    ACT_SPELL_BURST = 56,
    ACT_RESERVED_57 = 57,
    ACT_RESERVED_58 = 58,
    ACT_OBJECTIVE_CIRCLE = 59,
    ACT_NONE = 60, // as a pending code: nothing pending
};
constexpr int ACTION_CODES = 61;
constexpr int ACTION_ATTRIBUTE_ROWS = 64;

enum ActionAttributeBits : uint32_t {
    AF_RETALIATE = 0x1,
    AF_AUTO_ACQUIRE = 0x2,
    AF_MOVES = 0x4, // the unit loop moves the unit toward its goal before the tick
    AF_BIT3 = 0x8,
    AF_BIT4 = 0x10,
    AF_BIT5 = 0x20,
    AF_BIT6 = 0x40,
    AF_FIDGET = 0x80,
    AF_ATTACK = 0x100,
    AF_BIT9 = 0x200,
    AF_BIT10 = 0x400,
    AF_GROUND_TARGET = 0x800,
    AF_ACQUIRE_WIDE = 0x1000,
    AF_STRIKE = 0x10000,
    AF_ARMED_ONLY = 0x20000,
    AF_BIT18 = 0x40000,
    AF_PULL_BACK = 0x80000,
    AF_GROUND_SPELL = 0x100000,
    AF_UNINTERRUPTIBLE = 0x200000,
};

// One row per action code: the animation class started with the action, its
// range (-1 none, -2 the weapon range, else tiles) and its attribute bits.
struct ActionAttr {
    uint8_t anim_class;
    int8_t range;
    uint8_t unused[2];
    uint32_t attributes; // ActionAttributeBits
};
extern const ActionAttr ActionAttributes[ACTION_ATTRIBUTE_ROWS];
// The row of a code; a code past 60 (a damaged save) reads the row of 60, no action.
const ActionAttr &act_attributes(int code);

// ---- end of action codes and attributes ----

// ---- Orders: how every order enters a unit ----
// An issue handler decides which action the unit takes and stores it as the
// pending action; a tick handler runs the action once per step and answers 1
// when it finished its part for this step.
using ActIssueFn = void (*)(Unit *unit);
using ActTickFn = int (*)(Unit *unit);

// Gives the unit an order: the target (or null) and the goal tile (x, y),
// then the issue handler. Refused while the current action is uninterruptible.
// Goals off the map are clamped to its edge.
void ord_command(Unit *unit, int x, int y, Unit *target, ActIssueFn issue);
// The same for one unit of a group order: a transport forgets its coast goal first.
void ord_command_group(Unit *unit, int x, int y, Unit *target, ActIssueFn issue);
// ---- end ----

// One row of the action table: the issue handler (null: the code cannot be
// ordered) and the tick handler.
struct ActionRow {
    ActIssueFn issue;
    ActTickFn tick;
};
constexpr int ACTION_TABLE_ROWS = 62; // codes 0-60 and an empty end row
extern const ActionRow ActionTable[ACTION_TABLE_ROWS];

// Issue handler of a code, or null (also for codes past 60).
ActIssueFn act_issue_fn(int code);
// Runs the tick handler of the unit's current action; a code past 60 (a
// damaged save) counts as no action.
int act_tick(Unit *unit);
// Ticks that have finished at once.
int act_tick_nop(Unit *unit);
int act_tick_nop2(Unit *unit);
// 1 when the code searches for targets each step.
int ord_flag_bit1(int code);

// Stores the next action; ignored while the unit is not alive or enters a
// mine or depot (action 25).
void ord_set_pending(Unit *unit, int code);
// Sets the current action at once; nothing more for a unit that is not alive.
void ord_set_now(Unit *unit, int code);
// Takes over a pending action at the end of an animation cycle: 1 when it
// did. Afterwards nothing is pending.
int ord_commit(Unit *unit);
// A worker's reserved tree at its home tile becomes a normal tree again.
void ord_release_tree(Unit *unit);

// ---- Helpers of the issue handlers ----
// 1 when the region layer holds the same value under both units' tiles.
int act_same_region(const Unit *a, const Unit *b);
// 1 when the unit may hand its load in at the building.
int act_can_drop_off(const Unit *building, const Unit *unit);
// The nearest finished drop-off of the unit's owner that it can reach, or null.
Unit *act_nearest_depot(Unit *unit);
// 1 when the target (or the unit on the goal tile) is a mine or platform the
// unit may harvest; it then becomes the target.
int cmd_pick_harvest_target(Unit *unit);

// ---- Issue handlers: each stores the pending action ----
void cmd_stand(Unit *unit);           // 2, or 32 for a transport on the coast
void cmd_smart(Unit *unit);           // the smart probes, else 3
void cmd_attack(Unit *unit);          // 4
void cmd_patrol_or_hold(Unit *unit);  // 5 from the unit's tile to the goal
void cmd_6(Unit *unit);               // 6
void cmd_8(Unit *unit);               // 9 at a target, 11 at a wall, else 10
void cmd_9(Unit *unit);               // 9 with a target, else 2
void cmd_10(Unit *unit);              // 10
void cmd_11(Unit *unit);              // 11 at a wall, else 2
void cmd_12(Unit *unit);              // 12
void cmd_13(Unit *unit);              // 13
void cmd_14(Unit *unit);              // 14
void cmd_15(Unit *unit);              // 15
void cmd_16(Unit *unit);              // 16
void cmd_17(Unit *unit);              // 17
void cmd_17_move_region(Unit *unit);  // 17 when reachable here, else 18
void cmd_19(Unit *unit);              // 20 at a target or obstacle, else 21
void cmd_harvest(Unit *unit);         // 23
void cmd_return_goods(Unit *unit);    // 24, or 2 without a drop-off
void cmd_27(Unit *unit);              // 27 at a building or transport, else 3
void cmd_ship_move(Unit *unit);       // the transport rule of cmd_probe_ship
void cmd_build_at(Unit *unit);        // 28 at build_pos for build_type
void cmd_engage_acquired(Unit *unit); // 12 at an armed unit or a building, else 16

// ---- Smart probes: 0 passes, nonzero after storing the pending action ----
int cmd_probe_ship(Unit *unit);
int cmd_probe_board(Unit *unit);
int cmd_probe_return(Unit *unit);
int cmd_probe_harvest(Unit *unit);
int cmd_probe_follow(Unit *unit);
int cmd_probe_oil_platform(Unit *unit);
