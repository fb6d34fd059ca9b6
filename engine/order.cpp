// Orders: stand-ins for what the unit pool calls until the action table and
// the order state machine land (no animation start, no transport check).
#include "engine/order.h"

#include "engine/sim.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

void ord_release_tree(Unit *unit) {
    if (!(unit_type_flags(unit->type) & UTF_WORKER) || !(unit->work_flags & WF_TREE_RESERVED)) return;
    tile_unreserve_tree(unit->home_x, unit->home_y);
    unit->work_flags &= uint8_t(~(WF_TREE_RESERVED | WF_RESUME));
}

void ord_set_now(Unit *unit, int code) {
    ord_release_tree(unit);
    if (unit->state & US_NOT_ALIVE) return;
    unit->pending = ACT_NONE_PENDING;
    unit->action = uint8_t(code);
    if (code == 2 && unit_is_mobile_type(unit->type)) unit->target = UNIT_REF_NONE;
    if (code == 2 && (unit_type_flags(unit->type) & UTF_TRANSPORT)) sim_ship_idle_check(unit);
    unit->state &= uint16_t(~US_NEW_ORDER);
    if (unit_type_flags(unit->type) & UTF_WORKER) unit_update_display_type(unit);
}

// ---- Action codes and attributes (added with the tick driver) ----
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
    return ActionAttributes[code >= 0 && code < ACTION_ATTRIBUTE_ROWS ? code : ACTION_ATTRIBUTE_ROWS - 1];
}

// Stand-in until the order state machine lands: a pending action is taken
// over as it stands, without the return-goods and transport rules.
int ord_commit(Unit *unit) {
    if (unit->state & US_NOT_ALIVE) return 0;
    if (unit->pending == ACT_NONE) {
        if (unit_type_flags(unit->type) & UTF_TRANSPORT) sim_ship_idle_check(unit);
        return 0;
    }
    ord_set_now(unit, unit->pending);
    return 1;
}

// Stand-in until the action ticks land: no action does anything yet.
int act_tick(Unit *) {
    return 0;
}
// ---- end ----
