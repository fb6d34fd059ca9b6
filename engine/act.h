// Stand, attack and idle behaviours: the per-tick handlers of the fighting
// actions, idle fidgeting and the strike that an attack animation triggers.
#pragma once

struct Unit;

// The blow of an attack animation's strike step: a melee hit or a missile.
void act_strike(Unit *unit);
