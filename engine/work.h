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

// ---- Action ticks of the worker, transport and building behaviours (added with the action table) ----
int act_tick_free(Unit *unit);          // 0
int act_tick_die(Unit *unit);           // 1
int act_tick_in_site(Unit *unit);       // 22
int act_tick_harvest(Unit *unit);       // 23
int act_tick_return(Unit *unit);        // 24
int act_tick_enter(Unit *unit);         // 25
int act_tick_inside(Unit *unit);        // 26
int act_tick_repair(Unit *unit);        // 27
int act_tick_build(Unit *unit);         // 28
int act_tick_unload(Unit *unit);        // 29
int act_tick_wait(Unit *unit);          // 32, 36, 48
int act_tick_building_idle(Unit *unit); // 33
int act_tick_board(Unit *unit);         // 34
int act_tick_circle(Unit *unit);        // 59
// ---- end ----

// ---- Unloading one passenger (added with the player commands) ----
// Puts one passenger of a docked or unloading transport ashore: 1 when it
// was, 0 when it stays aboard.
int act_unload_one(Unit *transport, Unit *passenger);
// ---- end ----
