// Spells: casting, their effects on units and the mine table.
#pragma once

// Empties the mine table.
void spell_mines_reset();

// ---- World step (added with the tick driver) ----
// Counts down the mines and sets off the ones that expire.
void spell_mines_tick();
// ---- end ----
