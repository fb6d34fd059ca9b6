// Stand, attack and idle behaviours: the per-tick handlers of the fighting
// actions, idle fidgeting and the strike that an attack animation triggers.
#pragma once

struct Unit;

// The blow of an attack animation's strike step: a melee hit or a missile.
void act_strike(Unit *unit);

// ---- Action ticks of the stand, attack and idle behaviours (added with the action table) ----
int act_tick_stand(Unit *unit);   // 2, 9, 11-13, 15-17
int act_tick_code3(Unit *unit);   // 3, 4, 10
int act_tick_code5(Unit *unit);   // 5
int act_tick_code6(Unit *unit);   // 6
int act_tick_code7(Unit *unit);   // 7
int act_tick_code14(Unit *unit);  // 14
int act_tick_code18(Unit *unit);  // 18
int act_tick_explode(Unit *unit); // 20, 21
// ---- end ----
