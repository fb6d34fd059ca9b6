// Spells: casting, their effects on units and the mine table.
#pragma once

// Empties the mine table.
void spell_mines_reset();

// ---- World step (added with the tick driver) ----
// Counts down the mines and sets off the ones that expire.
void spell_mines_tick();
// ---- end ----

// ---- Spell orders and ticks (added with the action table) ----
struct Unit;
// Issue handler of the spell codes 38-56.
void spell_issue(Unit *unit);
int spell_tick_ground(Unit *unit);  // 38, 41, 43, 47, 50-52, 55, 56
int spell_tick_unit(Unit *unit);    // 42, 44, 45, 53, 54
int spell_tick_organic(Unit *unit); // 39, 46, 49
// ---- end ----

// ---- Casting (added with the attack behaviours) ----
// The effect of the caster's current spell action (38-56), at its strike step.
void spell_cast(Unit *caster);
// ---- end ----
