// Fog of war and visibility: the reveal, the periodic reset and the per-tick
// passes that say who sees each unit and effect.
#pragma once

// Clears the local player's current view and every visibility bit (fog on only).
void fog_reset();
// seen_by of every slot: invisibility and submerged units.
void sim_update_cloak_visibility();
// hidden_from of every slot: what the local player's picture hides.
void sim_update_fog_visibility();
// After a tick: the local player's memory of buildings, effect visibility, fire positions.
void sim_update_missile_visibility();

// ---- Reveal (added with the attack behaviours) ----
// Reveals a size x size square of tiles around (x, y) to the player.
void fog_reveal(int x, int y, int size, int player);
// ---- end ----
