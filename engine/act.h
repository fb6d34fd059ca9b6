// Stand, attack and idle behaviours: the per-tick handlers of the standing,
// fighting, following and patrolling actions, idle fidgeting, the suicide
// explosion and the strike that an attack animation triggers.
#pragma once

struct Unit;

// Random-draw sites of the idle fidget.
constexpr unsigned ACT_RNG_BOB = 32;    // bob period of ships and air units
constexpr unsigned ACT_RNG_FIDGET = 33; // turn, wander or nothing
constexpr unsigned ACT_RNG_WANDER = 34; // the critter's direction

// Damage of each hit of the suicide explosion.
constexpr int ACT_EXPLOSION_DAMAGE = 200;

// Fidgeting of a standing unit: ships and air units bob, others now and then
// turn, and the critter wanders to a neighbour tile.
void act_idle(Unit *unit);

// The blow of an attack animation's strike step: a melee hit, a missile or a
// spell; nothing while a new order waits.
void act_strike(Unit *unit);

// ---- Action ticks: 1 lets the unit loop commit a pending order ----
int act_tick_stand(Unit *unit);   // 2, 9, 11-13, 15-17
int act_tick_code3(Unit *unit);   // 3, 4, 10: arrival of a move
int act_tick_code5(Unit *unit);   // 5: patrol, back to the other point
int act_tick_code6(Unit *unit);   // 6: follow
int act_tick_code7(Unit *unit);   // 7: follow and guard
int act_tick_code14(Unit *unit);  // 14: tower, 0 after a shot
int act_tick_code18(Unit *unit);  // 18: walk up to a ground target
int act_tick_explode(Unit *unit); // 20, 21: the suicide attack
// ---- end ----
