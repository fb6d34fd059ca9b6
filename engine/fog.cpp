#include "engine/fog.h"

#include "engine/regions.h"

// Stand-ins until the fog of war lands. Until then every player sees every
// unit, so that orders aimed at a unit keep their target; the layers and the
// effect bits stay as they are.
void fog_reset() {}
void sim_update_cloak_visibility() {}
void sim_update_fog_visibility() {
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE)) u.seen_by = 0xFF;
}
void sim_update_missile_visibility() {}
