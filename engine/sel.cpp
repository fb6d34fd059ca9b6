// Selections: the per-player selections, the formation that keeps a compact
// group's shape, the group order with its eligibility rules and the smart
// order that picks an action from the clicked tile and target.
#include "engine/sel.h"

#include <climits>

#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"

namespace {

// Only the types 0-57 walk; buildings, corpses and rubble never take a
// moving order.
bool is_mobile(const Unit *u) {
    return u->type < UTYPE_MOBILE_COUNT;
}

// The commanding player's selection, or null for a player without one.
uint16_t *commanding_selection() {
    return CommandingPlayer < SEL_PLAYERS ? Selection[CommandingPlayer] : nullptr;
}

// Read in one direction, from the owner of `u` towards the owner of `t`. Owners outside the player
// range have no matrix row or column and count as not hostile.
bool hostile(const Unit *u, const Unit *t) {
    return u->owner < MAX_PLAYERS && t->owner < MAX_PLAYERS && HostilityMatrix[u->owner][t->owner] != 0;
}

// The bounds test must come first, since it guards the map index.
bool wall_at(int x, int y) {
    return map_inside(x, y) && (TileFlagMap[map_index(x, y)] & TF_WALL);
}

bool is_building(const Unit *u) {
    return u->type >= UTYPE_MOBILE_COUNT && u->type < TYPE_CORPSE;
}

} // namespace

// Returns the first slot in order that still resolves to a unit; slots that resolve to none are
// skipped.
Unit *sel_first(int player) {
    if (player < 0 || player >= SEL_PLAYERS) return nullptr;
    for (uint16_t ref : Selection[player])
        if (Unit *u = unit_from_ref(ref)) return u;
    return nullptr;
}

// Decides per axis whether the group keeps its shape, and leaves the answer in the shared
// formation fields for sel_unit_goal. Units at x 10, 12 and 13 span 3, so the x axis is kept.
// Their average is 35 / 3 = 11, and a goal at x 40 gives offset 29, which sends them to 39, 41 and
// 42.
void sel_group_bounds(int x, int y) {
    // Cleared before the early returns, so each of them leaves both axes off and everybody heads
    // for the clicked tile, not for an offset of the previous order.
    formation_x_on = 0;
    formation_y_on = 0;
    formation_offset_x = 0;
    formation_offset_y = 0;
    // A wall is one tile: everybody attacks that tile, nobody a neighbour.
    if (!map_inside(x, y) || (TileFlagMap[map_index(x, y)] & TF_WALL)) return;
    const uint16_t *sel = commanding_selection();
    if (!sel) return;
    int32_t min_x = INT_MAX, min_y = INT_MAX, max_x = 0, max_y = 0, sum_x = 0, sum_y = 0, n = 0;
    for (int i = 0; i < SEL_SLOTS; ++i) {
        const Unit *u = unit_from_ref(sel[i]);
        if (!u) continue;
        if (u->tx < min_x) min_x = u->tx;
        if (u->ty < min_y) min_y = u->ty;
        if (u->tx > max_x) max_x = u->tx;
        if (u->ty > max_y) max_y = u->ty;
        sum_x += u->tx;
        sum_y += u->ty;
        ++n;
    }
    // Also guards the divisions by `n` below.
    if (n == 0) return;
    // A goal among the units themselves gathers them there.
    if (x >= min_x && x <= max_x && y >= min_y && y <= max_y) return;
    // The axes are judged apart: a row 10 tiles wide and 1 high keeps its y offsets but converges
    // on the clicked x.
    if (max_x - min_x <= 3) {
        formation_x_on = 1;
        formation_offset_x = x - sum_x / n;
    }
    if (max_y - min_y <= 3) {
        formation_y_on = 1;
        formation_offset_y = y - sum_y / n;
    }
}

// Needs sel_group_bounds to have run for the same x and y, as it reads the offsets left there. The
// clamp keeps shifted goals on the map: with side 128, a unit at 126 with offset 3 goes to 127,
// not 129.
uint32_t sel_unit_goal(const Unit *u, int x, int y) {
    const int last = map_side() - 1;
    auto clamp = [last](int32_t v) { return v < 0 ? 0 : v > last ? last : v; };
    const int gx = formation_x_on ? clamp(int32_t(u->tx) + formation_offset_x) : x;
    const int gy = formation_y_on ? clamp(int32_t(u->ty) + formation_offset_y) : y;
    return map_pack(gx, gy);
}

void sel_issue_order(int x, int y, Unit *target, int action) {
    uint16_t *sel = commanding_selection();
    if (!sel || action < 0 || action >= ACTION_CODES) return;
    const ActIssueFn issue = act_issue_fn(action);
    // A goal off the map comes from a damaged command; no layer is read for it.
    if (!issue || !map_inside(x, y)) return;
    sel_group_bounds(x, y);
    const uint32_t attributes = act_attributes(action).attributes;
    for (int i = 0; i < SEL_SLOTS; ++i) {
        Unit *u = unit_from_ref(sel[i]);
        // Skips empty slots, the target itself, units of other owners and dead ones, since a
        // selection may still hold them when the command arrives.
        if (!u || u == target || u->owner != CommandingPlayer || !unit_alive(u)) continue;
        const uint32_t tf = unit_type_flags(u->type);
        const bool carrying = u->work_flags & WF_CARRYING;
        // The tests form one chain, so the general armed test applies only to actions without a
        // rule of their own here. Units that fail are skipped one by one, and the rest of the
        // group still gets the order.
        if (action == ACT_ATTACK_GROUND || action == ACT_ATTACK_GROUND_APPROACH) {
            if (!(tf & UTF_GROUND_ATTACK)) continue;
        } else if (action == ACT_HARVEST) {
            if (carrying) continue;
        } else if (action == ACT_RETURN_GOODS) {
            if (!carrying) continue;
        } else if ((attributes & AF_ARMED_ONLY) && !(tf & UTF_ARMED)) {
            continue;
        }
        if ((attributes & AF_MOVES) && !is_mobile(u)) continue;
        const uint32_t goal = sel_unit_goal(u, x, y);
        ord_command_group(u, map_pos_x(goal), map_pos_y(goal), target, issue);
        u->attacker = UNIT_REF_NONE;
    }
}

// Gives an action code, or 0 for a unit that takes no smart order. The order class of the unit's
// type selects the rules, and `t` may be null for a click on bare ground.
int sel_smart_action(const Unit *u, int x, int y, const Unit *t) {
    if (!is_mobile(u)) return 0;
    const uint32_t tf = unit_type_flags(u->type);
    const bool carrying = u->work_flags & WF_CARRYING;
    switch (utype_order_class[u->type]) {
    case 1:
        if (!(tf & UTF_ARMED)) return ACT_MOVE;
        // A hostile target wins over a wall on the same tile.
        if (t && hostile(u, t)) return ACT_ATTACK;
        return wall_at(x, y) ? ACT_ATTACK_WALL : ACT_MOVE;
    case 2:
    case 6:
        return ACT_MOVE;
    case 3: {
        if (!t) {
            // The terrain is looked at only when no unit was clicked, and a unit that already
            // carries a load just moves there.
            const int r = tile_region_at(x, y);
            return (r == REGION_TREE || r == REGION_TREE_RESERVED) && !carrying ? ACT_HARVEST : ACT_MOVE;
        }
        if (hostile(u, t)) return ACT_ATTACK;
        if (t->owner != u->owner) return ACT_MOVE;
        const uint32_t f = unit_type_flags(t->type);
        if (carrying) {
            if (f & UTF_LUMBER_DEPOT) {
                if (u->work_flags & WF_LUMBER) return ACT_RETURN_GOODS;
            } else if (f & UTF_GOLD_DEPOT) {
                return ACT_RETURN_GOODS;
            }
        } else if (t->type == TYPE_GOLD_MINE) {
            return ACT_HARVEST;
        }
        // Repair needs a building below its type's full hit points; at full health the click is a
        // plain move.
        return is_building(t) && t->hp < utype_hit_points[t->type] ? ACT_REPAIR : ACT_MOVE;
    }
    case 4: {
        // This class never attacks: a target of another owner, even a hostile one, is only a place
        // to move to.
        if (!t || t->owner != u->owner) return ACT_MOVE;
        const uint32_t f = unit_type_flags(t->type);
        if (carrying) return (f & UTF_OIL_DEPOT) ? ACT_RETURN_GOODS : ACT_MOVE;
        return (f & UTF_OIL_PLATFORM) ? ACT_HARVEST : ACT_MOVE;
    }
    case 5:
        return t && hostile(u, t) ? ACT_DEMOLISH : ACT_MOVE;
    default:
        return 0; // class 0 and classes above 6 take no smart order
    }
}

// Unlike sel_issue_order, picks the action for each unit separately, so one click can make part of
// a group attack while the rest moves. The formation is still worked out once for the whole group.
void sel_smart_order(int x, int y, Unit *target) {
    uint16_t *sel = commanding_selection();
    if (!sel || !map_inside(x, y)) return;
    sel_group_bounds(x, y);
    for (int i = 0; i < SEL_SLOTS; ++i) {
        Unit *u = unit_from_ref(sel[i]);
        if (!u || u == target || u->owner != CommandingPlayer || !unit_alive(u) || !is_mobile(u)) continue;
        const int action = sel_smart_action(u, x, y, target);
        // Action 0 has no issue function looked up and leaves the unit with its present order.
        const ActIssueFn issue = action ? act_issue_fn(action) : nullptr;
        if (!issue) continue;
        const uint32_t goal = sel_unit_goal(u, x, y);
        ord_command_group(u, map_pos_x(goal), map_pos_y(goal), target, issue);
    }
}

// Clears the unit from the selections of all players, not just its owner's, and from repeated
// slots too. Slots are emptied in place, so the others keep their positions.
void sel_forget_unit(Unit *unit) {
    if (!unit) return;
    const UnitRef ref = unit_ref(unit);
    for (auto &player : Selection)
        for (uint16_t &slot : player)
            if (slot == ref) slot = UNIT_REF_NONE;
    unit->state &= uint16_t(~US_SELECTED);
}

// Checks the region passed in, not the live one, so it can run on a state before that state is
// used. References may go up to and including UNIT_SLOTS, and the two axis switches must be 0 or
// 1.
int sel_check_state(const EngineRegion2 &r) {
    for (const auto &player : r.selections.units)
        for (uint16_t ref : player)
            if (ref > UNIT_SLOTS) return -1;
    const FormationState &f = r.formation;
    return f.x_on <= 1 && f.y_on <= 1 && f.ordered_action_code <= ACT_NONE_PENDING ? 0 : -1;
}
