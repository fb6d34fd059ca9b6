// Fog of war and visibility: the reveal, the periodic reset and the per-tick
// passes that say who sees each unit and effect.
#pragma once
#include <cstdint>

struct Unit;

// The fog switch, saved with the world (region 2).
struct FogState {
    uint8_t fog_enabled; // 1 in normal games (game start sets it); 0: the reset does nothing
};

// Quarter masks of the fog shape values: bits 0x1 top-left, 0x2 top-right,
// 0x4 bottom-left, 0x8 bottom-right, set = still fogged.
constexpr int FOG_SHAPES = 17;
extern const uint8_t FogValueMask[FOG_SHAPES]; // shape value -> quarter mask
extern const uint8_t FogMaskValue[16];         // quarter mask -> shape value
// The shape a cell of value `value` keeps when only the quarters of `keep`
// stay fogged; a value above 16 (a damaged save) counts as 16.
uint8_t fog_shape_keep(int value, int keep);
// Keep mask of cell (i, j) of a reveal square of side n, or -1 for a cut
// cell, which the reveal leaves alone.
int fog_keep_mask(int i, int j, int n);

// Player p's bit in the byte-wide masks (seen_by, hidden_from, map_visibility);
// 0 for players 8-15 and for no player (255).
uint8_t fog_player_bit(int player);
// The local player's mask: its bit while it is a human slot, else 0. A
// computer or absent local player has no fogged picture, so nothing is hidden
// from it and its units still see their enemies.
uint8_t fog_local_mask();
// Whether `player` may see and target `unit` (seen_by). Players 8-15 have no
// fog: they see every unit. Target searches and the movement step share it.
bool fog_unit_seen_by(const Unit *unit, int player);
// Whether `player` sees some tile of the 3 x 3 block around tile (tx, ty):
// both map views draw an effect only then.
bool fog_block_seen(int tx, int ty, int player);

// Clears the local player's current view and every visibility bit (fog on only).
void fog_reset();
// seen_by of every slot: invisibility and submerged units.
void sim_update_cloak_visibility();
// hidden_from of every slot: what the local player's picture hides.
void sim_update_fog_visibility();
// After a tick: the local player's memory of buildings, effect visibility, fire positions.
void sim_update_missile_visibility();

// Reveals a size x size square of tiles around (x, y) to the player.
void fog_reveal(int x, int y, int size, int player);

struct EngineRegion2;
// The fog switch of a decoded save is 0 or 1. 0, or -1.
int fog_check_state(const EngineRegion2 &r);
