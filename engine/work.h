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

struct Unit;

// Random-draw site of a tile near another.
constexpr unsigned ACT_RNG_NEARBY = 128;

// Probe of the ring and spiral searches (`search` is a TileSearch): 1 for a
// tile the move class may take.
int act_tile_ok_for_class(void *search, uint32_t cell);
// A random tile -6..+5 tiles from `tile` on each axis (x drawn first),
// clamped to the map.
uint32_t act_random_nearby_tile(uint32_t tile);

// 1 when the unit's load was handed in at its target: a worker or tanker
// carrying goods, at a finished depot of its owner that takes them.
int act_deliver_cargo(Unit *unit);
// Hides the unit in its target and switches it to action `code` at once.
void act_enter_building(Unit *unit, int code);
// A slot is being freed: container references and passenger seats that
// name it are cleared, so that its next occupant is not taken for it.
void act_forget_unit(const Unit *unit);

// Action ticks of the worker, transport and building behaviours.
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

// Puts one passenger of a docked or unloading transport ashore on land of
// the transport's region: 1 when it was, 0 when it stays aboard.
int act_unload_one(Unit *transport, Unit *passenger);
