// Worker, transport and building behaviours: the economic and housekeeping
// action ticks and their helpers.
#pragma once
#include <cstdint>

// What a tile search for a unit accepts.
struct TileSearch {
    uint8_t move_class;
    uint8_t same_region; // 1: the tile must lie in `region`
    int16_t region;
};

// Probe of the ring and spiral searches (`search` is a TileSearch): 1 for a
// tile the move class may take.
int act_tile_ok_for_class(void *search, uint32_t cell);

// ---- Cargo delivery of a finished builder (added with the tick driver) ----
struct Unit;
// 1 when the unit's load was handed in at its target.
int act_deliver_cargo(Unit *unit);
// ---- end ----
