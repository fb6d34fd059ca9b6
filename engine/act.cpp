#include "engine/act.h"

// Stand-in until the attack behaviours land: a strike does nothing yet.
void act_strike(Unit *) {}
