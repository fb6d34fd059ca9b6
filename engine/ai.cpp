// Computer players: stand-ins until the computer players land; they ignore
// units that appear and disappear.
#include "engine/ai.h"

void ai_unit_created(Unit *) {}
void ai_unit_lost(Unit *) {}

#include "engine/unit.h"

// Stand-in for the scenario's guards: role and goal are set as given, without
// the region and blocked-goal rules.
int ai_set_goal(Unit *unit, int role, uint32_t goal) {
    if (!unit || (unit->state & US_OFF_MAP)) return 0;
    unit->ai_role = uint8_t(role);
    unit->ai_goal = goal;
    return 1;
}

// ---- Level start (added with level start): no computer-player state yet ----
void ai_init() {}
void ai_mark_existing() {}
void ai_init_threat_map() {}
// ---- end ----

// ---- World step (added with the tick driver): computer players do nothing yet ----
void ai_tick() {}
// ---- end ----
