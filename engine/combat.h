// Combat: damage, target choice and the reactions to being attacked. Only
// what the path search needs is here so far.
#pragma once

struct Unit;

// 1 when the unit's recorded attacker is set and on the map; a gone attacker
// is forgotten and the result is 0.
int combat_attacker_alive(Unit *unit);
