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
// The row of a code; codes past the table read the empty last row.
const ActionAttr &act_attributes(int code);

// Takes over a pending action at the end of an animation cycle: 1 when it did.
int ord_commit(Unit *unit);
// The tick handler of the unit's current action: nonzero when it finished its part.
int act_tick(Unit *unit);
// ---- end of action codes and attributes ----

// Sets the current action at once; nothing more for a unit that is not alive.
void ord_set_now(Unit *unit, int code);
// A worker's reserved tree at its home tile becomes a normal tree again.
void ord_release_tree(Unit *unit);
