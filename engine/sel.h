// Selections: the per-player selections of the engine and the orders given
// to a selection.
#pragma once

struct Unit;

// Removes the unit from every selection.
void sel_forget_unit(Unit *unit);
