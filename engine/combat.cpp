// Combat: stand-ins until damage, targeting and reactions land.
#include "engine/combat.h"

#include "engine/regions.h"
#include "engine/unit.h"

int combat_attacker_alive(Unit *unit) {
    if (!unit || unit->attacker == UNIT_REF_NONE) return 0;
    const Unit *a = unit_attacker(unit);
    if (a && !(a->state & US_OFF_MAP)) return 1;
    unit->attacker = UNIT_REF_NONE;
    return 0;
}

// ---- Target reactions of a moving unit (added with movement) ----
// Stand-ins until targeting lands: no target is ever found or answered; the
// weapon range is the type's attack range without upgrades.
void combat_auto_acquire(Unit *, ActIssueFn) {}
void combat_react(Unit *) {}
Unit *combat_best_target(Unit *, int) {
    return nullptr;
}
int combat_weapon_range(const Unit *unit) {
    return unit && unit->type < UTYPE_COUNT ? utype_attack_range[unit->type] : 0;
}
// ---- end ----
