// Worker and building behaviours: the tile test the unit pool's searches use,
// ahead of the rest of this module.
#include "engine/work.h"

#include "engine/map.h"
#include "engine/regions.h"

namespace {
// Placement class by move class, the unit flags of that class: 0x2 even
// tiles only (big steps), 0x8 water required.
constexpr uint16_t PLACEMENT_CLASS[4] = {0, 6, 10, 10};
} // namespace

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
int act_deliver_cargo(Unit *) {
    return 0;
}
// ---- end ----
