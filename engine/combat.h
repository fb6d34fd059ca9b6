// Combat: damage, target choice and the reactions to being attacked. Only
// what the path search needs is here so far.
#pragma once

struct Unit;

// 1 when the unit's recorded attacker is set and on the map; a gone attacker
// is forgotten and the result is 0.
int combat_attacker_alive(Unit *unit);

// ---- Target reactions of a moving unit (added with movement) ----
using ActIssueFn = void (*)(Unit *unit);
// Looks for a target each step; a found one is ordered with `issue`.
void combat_auto_acquire(Unit *unit, ActIssueFn issue);
// A moving unit's reply to its attacker.
void combat_react(Unit *unit);
// Best target in reach, or null; `moving` widens the search for a unit on the way.
Unit *combat_best_target(Unit *unit, int moving);
// Weapon range in tiles of the unit.
int combat_weapon_range(const Unit *unit);
// ---- end ----
