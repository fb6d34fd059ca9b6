#include "engine/spell.h"

// Stand-in until the spells land: there is no mine table yet.
void spell_mines_reset() {}

// ---- World step (added with the tick driver): there is no mine table yet ----
void spell_mines_tick() {}
// ---- end ----
