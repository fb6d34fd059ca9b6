// Worker and building behaviours: the tile test the unit pool's searches use,
// ahead of the rest of this module.
#include "engine/work.h"

#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/unit.h"

namespace {
// Placement class by move class, the unit flags of that class: 0x2 even
// tiles only (big steps), 0x8 water required.
constexpr uint16_t PLACEMENT_CLASS[4] = {0, 6, 10, 10};
} // namespace

// stand-in: act_tile_ok_for_class
int act_tile_ok_for_class(void *search, uint32_t cell) {
    const auto *s = static_cast<const TileSearch *>(search);
    const int x = map_pos_x(cell), y = map_pos_y(cell);
    if (!map_inside(x, y)) return 0;
    const uint16_t c = PLACEMENT_CLASS[s->move_class & 3];
    if ((c & 0x2) && ((x | y) & 1)) return 0;
    if (s->same_region && RegionMap[map_index(x, y)] != s->region) return 0;
    const uint16_t block = place_block_mask(s->move_class);
    if (c & 0x8) return place_tile_test(x, y, TF_WATER) && !place_tile_test(x, y, block);
    return !place_tile_test(x, y, block);
}

// ---- Cargo delivery of a finished builder (added with the tick driver) ----
// Stand-in until the worker behaviours land: nothing is delivered.
// stand-in: act_deliver_cargo
int act_deliver_cargo(Unit *) {
    return 0;
}
// ---- end ----

// ---- Action ticks (added with the action table) ----
// Stand-ins until the worker, transport and building behaviours land: the
// actions do nothing yet.
// stand-in: act_tick_free
int act_tick_free(Unit *) {
    return 0;
}
// stand-in: act_tick_die
int act_tick_die(Unit *) {
    return 0;
}
// stand-in: act_tick_in_site
int act_tick_in_site(Unit *) {
    return 0;
}
// stand-in: act_tick_harvest
int act_tick_harvest(Unit *) {
    return 0;
}
// stand-in: act_tick_return
int act_tick_return(Unit *) {
    return 0;
}
// stand-in: act_tick_enter
int act_tick_enter(Unit *) {
    return 0;
}
// stand-in: act_tick_inside
int act_tick_inside(Unit *) {
    return 0;
}
// stand-in: act_tick_repair
int act_tick_repair(Unit *) {
    return 0;
}
// stand-in: act_tick_build
int act_tick_build(Unit *) {
    return 0;
}
// stand-in: act_tick_unload
int act_tick_unload(Unit *) {
    return 0;
}
// stand-in: act_tick_wait
int act_tick_wait(Unit *) {
    return 0;
}
// stand-in: act_tick_building_idle
int act_tick_building_idle(Unit *) {
    return 0;
}
// stand-in: act_tick_board
int act_tick_board(Unit *) {
    return 0;
}
// stand-in: act_tick_circle
int act_tick_circle(Unit *) {
    return 0;
}
// ---- end ----

// ---- Unloading one passenger (added with the player commands) ----
// Stand-in until the transport behaviours land: the unload step itself, as
// the unload command needs it.
// stand-in: act_unload_one
int act_unload_one(Unit *t, Unit *p) {
    if (!t || !p || (t->action != ACT_DOCKED && t->action != ACT_UNLOAD)) return 0;
    const int slot = unit_slot(p);
    int seat = -1;
    for (int i = 0; i < TRANSPORT_SEATS; ++i)
        if (slot >= 0 && t->passengers[i] == uint16_t(slot)) seat = i;
    if (seat < 0 || !map_inside(t->tx, t->ty)) return 0;
    // Any tile the passenger may take near the transport: the water the
    // transport floats on is a region of its own.
    TileSearch search{p->move_class, 0, 0};
    uint32_t pos = map_pack(t->tx, t->ty);
    if (!place_ring_search_box(&pos, map_pack(1, 1), pos, 6, act_tile_ok_for_class, &search)) return 0;
    zlist_remove(p);
    p->state &= uint16_t(~US_INSIDE);
    p->tx = int16_t(map_pos_x(pos));
    p->ty = int16_t(map_pos_y(pos));
    p->px = int16_t(p->tx * TILE_PIXELS);
    p->py = int16_t(p->ty * TILE_PIXELS);
    place_put_on_tile(p);
    zlist_insert(p);
    p->redraw |= 0x20;
    ord_set_now(p, ACT_STOP);
    t->passengers[seat] = SEAT_EMPTY;
    return 1;
}
// ---- end ----
