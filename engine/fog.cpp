#include "engine/fog.h"

#include "engine/regions.h"

// Stand-ins until the fog of war lands. Until then every player sees every
// unit, so that orders aimed at a unit keep their target; the layers and the
// effect bits stay as they are.
// stand-in: fog_reset
void fog_reset() {}
// stand-in: sim_update_cloak_visibility
void sim_update_cloak_visibility() {}
// stand-in: sim_update_fog_visibility
void sim_update_fog_visibility() {
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE)) {
            u.seen_by = 0xFF;
            u.hidden_from = 0;
        }
}
// stand-in: sim_update_missile_visibility
void sim_update_missile_visibility() {}

// ---- Reveal (added with the attack behaviours) ----
// Stand-in until the fog of war lands: every player sees everything already.
// stand-in: fog_reveal
void fog_reveal(int, int, int, int) {}
// ---- end ----
