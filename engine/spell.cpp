#include "engine/spell.h"

// Stand-in until the spells land: there is no mine table yet.
// stand-in: spell_mines_reset
void spell_mines_reset() {}

// ---- World step (added with the tick driver): there is no mine table yet ----
// stand-in: spell_mines_tick
void spell_mines_tick() {}
// ---- end ----

// ---- Spell orders and ticks (added with the action table) ----
// Stand-ins until the spells land: a spell order changes nothing and the
// spell actions do nothing.
// stand-in: spell_issue
void spell_issue(Unit *) {}
// stand-in: spell_tick_ground
int spell_tick_ground(Unit *) {
    return 0;
}
// stand-in: spell_tick_unit
int spell_tick_unit(Unit *) {
    return 0;
}
// stand-in: spell_tick_organic
int spell_tick_organic(Unit *) {
    return 0;
}
// ---- end ----

// ---- Casting (added with the attack behaviours) ----
// Stand-in until the spells land: a cast has no effect yet.
// stand-in: spell_cast
void spell_cast(Unit *) {}
// ---- end ----
