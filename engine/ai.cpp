// Computer players: stand-ins until the computer players land; they ignore
// units that appear and disappear.
#include "engine/ai.h"

// stand-in: ai_unit_created
void ai_unit_created(Unit *) {}
// stand-in: ai_unit_lost
void ai_unit_lost(Unit *) {}

#include "engine/unit.h"

// Stand-in for the scenario's guards: role and goal are set as given, without
// the region and blocked-goal rules.
// stand-in: ai_set_goal
int ai_set_goal(Unit *unit, int role, uint32_t goal) {
    if (!unit || (unit->state & US_OFF_MAP)) return 0;
    unit->ai_role = uint8_t(role);
    unit->ai_goal = goal;
    return 1;
}

// ---- Level start (added with level start): no computer-player state yet ----
// stand-in: ai_init
void ai_init() {}
// stand-in: ai_mark_existing
void ai_mark_existing() {}
// stand-in: ai_init_threat_map
void ai_init_threat_map() {}
// ---- end ----

// ---- World step (added with the tick driver): computer players do nothing yet ----
// stand-in: ai_tick
void ai_tick() {}
// ---- end ----

// ---- Combat's calls (added with combat) ----
// Stand-ins until the computer players land: no worker job is chosen; the
// helper call and role 2 are whole.
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/utype.h"

// stand-in: ai_worker_decide
int ai_worker_decide(Unit *) {
    return 0;
}

// stand-in: ai_call_helper
void ai_call_helper(Unit *unit) {
    if (!unit || unit->owner >= UNIT_OWNERS) return;
    const uint32_t here = map_pack(unit->tx, unit->ty);
    Unit *best = nullptr;
    int best_d = 0;
    int guard = 0;
    for (uint16_t s = player_units_head[unit->owner]; s != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        Unit *u = unit_at_slot(s);
        if (!u) break;
        s = u->next;
        if (u == unit || (u->state & US_OFF_MAP) || u->attacker != UNIT_REF_NONE) continue;
        if (!(unit_type_flags(u->type) & (UTF_FLYER | UTF_SUBMERGED))) continue;
        const int d = place_box_distance(here, u);
        if (!best || d < best_d) {
            best = u;
            best_d = d;
        }
    }
    if (best) ord_command(best, unit->tx, unit->ty, unit, cmd_attack);
}

// stand-in: ai_set_role_2
void ai_set_role_2(Unit *unit) {
    if (!unit || !unit_alive(unit) || !unit_is_mobile_type(unit->type)) return;
    ai_set_goal(unit, 2, map_pack(unit->tx, unit->ty));
}
// ---- end ----
