#include "engine/fog.h"

// Stand-ins until the fog of war lands: every pass leaves the layers and the
// visibility bytes as they are.
void fog_reset() {}
void sim_update_cloak_visibility() {}
void sim_update_fog_visibility() {}
void sim_update_missile_visibility() {}
