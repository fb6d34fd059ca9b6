// Production and research: starting, advancing, cancelling and finishing
// what a building trains or researches.
#pragma once

struct Unit;

// One production step of a building: 0 running, 1 finished or cancelled.
int prod_progress(Unit *building);

// ---- Starting and cancelling (added with the player commands) ----
// Whether the owner of `unit` can afford a unit or building of `type`: 0, or
// the refusal 1 food, 2 gold, 3 lumber, 4 oil (reported to the interface).
int prod_check_cost_unit(const Unit *unit, int type);
// Starts `item` of `kind` (0 train, 1 upgrade, 2 research, 3 type upgrade)
// in a building: 1 started, 0 refused.
int prod_start(Unit *building, int item, int kind);
// Asks a producing building to cancel; the next production step refunds.
void prod_cancel(Unit *building);
// ---- end ----

// ---- Reveals, change of owner and type conversion (added with the tick driver) ----
// Reveals the fog around a unit for `player`.
void sim_reveal_unit(Unit *unit, int player);
// Gives a unit to player `p`; `notify` plays the changed-owner sound event.
void sim_change_owner(Unit *unit, int p, int notify);
// Every living unit of `player` of type `a` becomes type `b`; the player's
// barracks types that produce `a` produce `b` instead. With `flag` 0 a
// converted type 16 or 17 loses its rescue mark.
void prod_convert_type(int player, int a, int b, int flag);
// ---- end ----

// ---- Reveals for moving units (added with the action table) ----
// Reveals the fog around a unit that moved, for its owner.
void sim_reveal_unit_own(Unit *unit);
// Restarts the unit's animation of `anim_class` and runs its first step.
void sim_set_action_reset(Unit *unit, int anim_class);
// ---- end ----
