// Combat: stand-ins until damage, targeting and reactions land.
#include "engine/combat.h"

#include "engine/unit.h"

int combat_attacker_alive(Unit *unit) {
    if (!unit || unit->attacker == UNIT_REF_NONE) return 0;
    const Unit *a = unit_attacker(unit);
    if (a && !(a->state & US_OFF_MAP)) return 1;
    unit->attacker = UNIT_REF_NONE;
    return 0;
}
