// Production and research: starting, advancing, cancelling and finishing
// what a building trains or researches.
#pragma once

struct Unit;

// One production step of a building: 0 running, 1 finished or cancelled.
int prod_progress(Unit *building);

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
