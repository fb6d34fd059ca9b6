// Map layers: occupancy, stand and placement tests, approach points and the
// ring and spiral searches over the layers.
#include "engine/map.h"

#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// ---- What this module reads of units and unit types ------------------------

bool type_valid(int type) {
    return type >= 0 && type < UTYPE_COUNT;
}
// An invalid type measures 0 x 0, so the footprint loops below run no times for it instead of
// reading past utype_size.
int type_w(int type) {
    return type_valid(type) ? utype_size[type][0] : 0;
}
int type_h(int type) {
    return type_valid(type) ? utype_size[type][1] : 0;
}
uint32_t type_flags(int type) {
    return type_valid(type) ? utype_flags[type] : 0;
}

Unit *unit_of_ref(uint16_t ref) {
    return unit_from_ref(ref);
}

// The placement rules treat every type from the first building on as one.
constexpr bool is_building_type(int type) {
    return type >= UTYPE_MOBILE_COUNT;
}

// Picks a building's tile on one axis for a unit at u: the near edge when the unit is outside the
// span, the middle when it is strictly between the edges. With b = 10 and w = 4, u = 9 or 10 gives
// 10, u = 11 or 12 gives 12, and u = 13 or more gives 13.
int axis_approach(int b, int w, int u) {
    if (b < u) return u < b + w - 1 ? b + w / 2 : b + w - 1;
    return b;
}

} // namespace

// ---- Layers --------------------------------------------------------------------

int map_side() {
    // A map_size above MAP_MAX counts as side 0. map_inside then refuses every tile, which keeps a
    // bad size from turning into an out-of-range index.
    return map_size <= MAP_MAX ? map_size : 0;
}

bool map_inside(int x, int y) {
    const int s = map_side();
    return x >= 0 && y >= 0 && x < s && y < s;
}

// The row stride is the map's own side, not MAP_MAX: on a 64-tile map (3, 2) is cell 131. Nothing
// is checked here, so callers test the tile with map_inside or check the whole footprint first.
int map_index(int x, int y) {
    return y * map_side() + x;
}

uint16_t map_unit_ref(const Unit *unit) {
    return unit_ref(unit);
}

Unit *map_ground_unit(int x, int y) {
    return map_inside(x, y) ? unit_of_ref(map_ground_units[map_index(x, y)]) : nullptr;
}

Unit *map_air_unit(int x, int y) {
    return map_inside(x, y) ? unit_of_ref(AirUnitMap[map_index(x, y)]) : nullptr;
}

// ---- Tests -----------------------------------------------------------------------

// A cell off the map answers with every bit asked for: it blocks and is no
// place to stand, rather than reading some other cell.
uint16_t place_tile_test(int x, int y, uint16_t mask) {
    return map_inside(x, y) ? TileFlagMap[map_index(x, y)] & mask : mask;
}

uint16_t place_block_mask(int move_class) {
    switch (move_class) {
    case MOVE_LAND:
        return BLOCK_LAND;
    case MOVE_AIR:
        return BLOCK_AIR;
    case MOVE_NAVAL:
        return BLOCK_NAVAL;
    default:
        return BLOCK_LANDING;
    }
}

// The order of the tests matters: a coastal or platform type that is also numbered among the
// buildings must get its own mask before the general building test claims it. move_class counts
// only for types that none of these tests match.
uint16_t place_type_mask(int move_class, int type) {
    const uint32_t f = type_flags(type);
    if (f & UTF_COASTAL) return PLACE_COASTAL;
    if (f & UTF_OIL_PLATFORM) return PLACE_OIL_PLATFORM;
    if (type == TYPE_OIL_PATCH) return PLACE_OIL_PATCH;
    if (is_building_type(type)) return PLACE_BUILDING;
    return place_block_mask(move_class);
}

// Returns 1 when the whole footprint lies on the map, no cell has a bit of the type's mask and,
// for a coastal type, at least one cell is coast.
int place_can_stand(int move_class, int tx, int ty, int type) {
    if (!type_valid(type)) return 0;
    const int w = type_w(type), h = type_h(type);
    // The loop below indexes TileFlagMap without a map_inside test and relies on this check.
    if (tx < 0 || ty < 0 || tx + w > map_side() || ty + h > map_side()) return 0;
    const bool coastal = type_flags(type) & UTF_COASTAL;
    // A type of zero height has no cell to test: it may stand anywhere on the map, unless it needs
    // a coast cell, which it cannot have.
    if (h == 0) return coastal ? 0 : 1;
    const uint16_t mask = place_type_mask(move_class, type);
    bool coast = false;
    for (int y = ty; y < ty + h; ++y)
        for (int x = tx; x < tx + w; ++x) {
            const uint16_t f = TileFlagMap[map_index(x, y)];
            if (f & mask) return 0;
            if (f & TF_COAST) coast = true;
        }
    return coastal && !coast ? 0 : 1;
}

// ---- Occupancy ---------------------------------------------------------------------

void place_put_on_tile(Unit *unit) {
    const uint16_t ref = map_unit_ref(unit);
    if (ref == MAP_NO_UNIT || !map_inside(unit->tx, unit->ty)) return;
    const int i = map_index(unit->tx, unit->ty);
    // Only the tile at (tx, ty) is marked, whatever the unit's size. The flag bit and the ref are
    // set as a pair, and a ref already in the cell is overwritten; place_take_off_tile allows for
    // that.
    if (unit->flags & UF_AIR) {
        TileFlagMap[i] |= TF_AIR_UNIT;
        AirUnitMap[i] = ref;
    } else {
        TileFlagMap[i] |= TF_GROUND_UNIT;
        map_ground_units[i] = ref;
    }
}

// Looks the cell up by the unit's present tx, ty and UF_AIR flag, so it has to run before any of
// them changes; afterwards the old mark would not be found.
void place_take_off_tile(Unit *unit) {
    const uint16_t ref = map_unit_ref(unit);
    if (ref == MAP_NO_UNIT || !map_inside(unit->tx, unit->ty)) return;
    const int i = map_index(unit->tx, unit->ty);
    // Another unit that took the tile since keeps it.
    if (unit->flags & UF_AIR) {
        if (AirUnitMap[i] != ref) return;
        TileFlagMap[i] &= uint16_t(~TF_AIR_UNIT);
        AirUnitMap[i] = MAP_NO_UNIT;
    } else {
        if (map_ground_units[i] != ref) return;
        TileFlagMap[i] &= uint16_t(~TF_GROUND_UNIT);
        map_ground_units[i] = MAP_NO_UNIT;
    }
}

void place_occupy_footprint(Unit *building) {
    const uint16_t ref = map_unit_ref(building);
    // An oil patch leaves no mark in the layers; place_find_patch_at finds it through its owner's
    // unit list instead.
    if (ref == MAP_NO_UNIT || building->type == TYPE_OIL_PATCH) return;
    const int w = type_w(building->type), h = type_h(building->type);
    for (int y = building->ty; y < building->ty + h; ++y)
        for (int x = building->tx; x < building->tx + w; ++x) {
            if (!map_inside(x, y)) continue;
            const int i = map_index(x, y);
            // A rescue circle only forbids building. It writes no ref, so units can be entered in
            // the ground layer on top of it.
            if (building->type == TYPE_RESCUE_CIRCLE) {
                TileFlagMap[i] |= TF_NO_BUILD;
                continue;
            }
            TileFlagMap[i] |= TF_BUILDING;
            map_ground_units[i] = ref;
        }
}

void place_vacate_footprint(Unit *building) {
    const uint16_t ref = map_unit_ref(building);
    // Neither type put a ref or TF_BUILDING into the layers, so there is nothing to withdraw. The
    // circle's TF_NO_BUILD mark stays.
    if (ref == MAP_NO_UNIT || building->type == TYPE_OIL_PATCH || building->type == TYPE_RESCUE_CIRCLE)
        return;
    const int w = type_w(building->type), h = type_h(building->type);
    for (int y = building->ty; y < building->ty + h; ++y)
        for (int x = building->tx; x < building->tx + w; ++x) {
            if (!map_inside(x, y)) continue;
            const int i = map_index(x, y);
            if (map_ground_units[i] == ref) {
                TileFlagMap[i] &= uint16_t(~TF_BUILDING);
                map_ground_units[i] = MAP_NO_UNIT;
                continue;
            }
            // A cell that another building's footprint holds keeps its mark;
            // a cell a mobile unit took over (or none) loses this footprint's.
            const Unit *other = unit_of_ref(map_ground_units[i]);
            if (!other || !is_building_type(other->type)) TileFlagMap[i] &= uint16_t(~TF_BUILDING);
        }
}

// ---- Queries ---------------------------------------------------------------------------

Unit *place_find_patch_at(int tx, int ty) {
    int guard = 0;
    // The step count is capped at UNIT_SLOTS so that a list linked into a loop still ends. A patch
    // matches only by its exact tx, ty, not by any other tile it covers.
    for (Unit *u = unit_at_slot(player_units_head[PATCH_OWNER]); u && guard < UNIT_SLOTS; ++guard) {
        if (u->type == TYPE_OIL_PATCH && u->tx == tx && u->ty == ty) return u;
        u = unit_at_slot(u->next);
    }
    return nullptr;
}

// Tells whether a unit whose type has a bit of type_mask stands fewer than d free tiles from the
// box on both axes, diagonals included. For a box at x = 10 with w = 4 and d = 3, a unit starting
// at column 16 leaves a gap of 2 and counts on that axis; one at 17 leaves 3 and does not.
int place_unit_near_box(int type, int x, int y, int d, uint32_t type_mask) {
    const int w = type_w(type), h = type_h(type);
    for (int s = 0; s < UNIT_SLOTS; ++s) {
        const Unit &u = unit_table[s];
        // Slots with any of the three low state bits set are passed over.
        if (u.state & 7) continue;
        if (!(type_flags(u.type) & type_mask)) continue;
        const int uw = type_w(u.type), uh = type_h(u.type);
        // Free tiles between the two boxes on each axis (0 when they overlap).
        const int gx = u.tx >= x + w ? u.tx - (x + w) : x >= u.tx + uw ? x - (u.tx + uw) : 0;
        const int gy = u.ty >= y + h ? u.ty - (y + h) : y >= u.ty + uh ? y - (u.ty + uh) : 0;
        if (gx < d && gy < d) return 1;
    }
    return 0;
}

int place_box_has_region(const Unit *unit, int region) {
    if (!unit) return 0;
    const int w = type_w(unit->type), h = type_h(unit->type);
    for (int y = unit->ty; y < unit->ty + h; ++y)
        for (int x = unit->tx; x < unit->tx + w; ++x)
            if (map_inside(x, y) && RegionMap[map_index(x, y)] == region) return 1;
    return 0;
}

// The distance is the larger of the two axis distances. A building is measured from its nearest
// edge: one at column 10 with width 3 ends at 12, so px = 15 gives dx = 3. Any other unit is
// measured from its tx, ty alone, whatever its size.
int place_box_distance(uint32_t pos, const Unit *unit) {
    const int px = map_pos_x(pos), py = map_pos_y(pos);
    int dx, dy;
    if (type_flags(unit->type) & UTF_BUILDING) {
        const int x1 = unit->tx + type_w(unit->type) - 1, y1 = unit->ty + type_h(unit->type) - 1;
        dx = px < unit->tx ? unit->tx - px : px > x1 ? px - x1 : 0;
        dy = py < unit->ty ? unit->ty - py : py > y1 ? py - y1 : 0;
    } else {
        dx = px > unit->tx ? px - unit->tx : unit->tx - px;
        dy = py > unit->ty ? py - unit->ty : unit->ty - py;
    }
    return dx > dy ? dx : dy;
}

// Judges a building site and, when grid is given, writes a result per cell for display. Off the
// map ends the check at once; otherwise a rule about nearby objects sets a first verdict, the
// cells may change it, and a missing coast overrides both.
int place_building_check(const Unit *builder, int tx, int ty, int type, uint8_t *grid) {
    auto fill = [grid](int v) {
        if (grid)
            for (int k = 0; k < PLACE_GRID_SIDE * PLACE_GRID_SIDE; ++k) grid[k] = uint8_t(v);
    };
    // Only the first 4 x 4 cells of a footprint have a place in the grid.
    auto put = [grid](int col, int row, int v) {
        if (grid && col < PLACE_GRID_SIDE && row < PLACE_GRID_SIDE)
            grid[PLACE_GRID_SIDE * row + col] = uint8_t(v);
    };
    const int w = type_w(type), h = type_h(type);
    // This must come before the cell loop, which indexes the layers without a bounds test.
    if (!type_valid(type) || tx < 0 || ty < 0 || tx + w > map_side() || ty + h > map_side()) {
        fill(PLACE_OFF_MAP);
        return PLACE_OFF_MAP;
    }
    const uint32_t f = type_flags(type);
    const int builder_type = builder ? builder->type : 0;
    int verdict = PLACE_OK;
    uint16_t mask = PLACE_BUILDING;
    if (f & UTF_GOLD_DEPOT) {
        // A distance of 3 refuses sites with up to 2 free tiles between depot and mine.
        if (place_unit_near_box(type, tx, ty, 3, UTF_GOLD_MINE)) verdict = PLACE_NEAR_MINE;
    } else if (f & UTF_COASTAL) {
        mask = PLACE_COASTAL;
        // One of two neighbouring types is exempt from the oil distance, picked by the lowest bit
        // of the builder's type. Without a builder that bit is 0, so TYPE_COASTAL_EXEMPT itself is
        // exempt.
        if (type != TYPE_COASTAL_EXEMPT + (builder_type & 1) &&
            place_unit_near_box(type, tx, ty, 4, UTF_OIL_PATCH | UTF_OIL_PLATFORM))
            verdict = PLACE_NEAR_OIL;
    } else if (f & UTF_OIL_PLATFORM) {
        mask = PLACE_OIL_PLATFORM;
        if (!place_find_patch_at(tx, ty)) verdict = PLACE_NO_PATCH;
    }

    // A local human must not learn from placement what it cannot see now,
    // nor place over ground it has never explored while choosing the site.
    // A local slot that is a computer (a game without a human) has no fogged
    // picture and explores nothing, so the rule would stop it building for good.
    const int owner = builder ? builder->owner : -1;
    const bool hide_unseen = owner >= 0 && owner < MAX_PLAYERS && player_kind[owner] == SLOT_HUMAN;
    // A commanding player of 8 or more has no bit in map_visibility. The zero mask then hides
    // nothing and every cell is judged by its real flags.
    const uint8_t seen_bit = CommandingPlayer < 8 ? uint8_t(1u << CommandingPlayer) : 0;
    const bool unexplored_rule =
        hide_unseen && owner == local_player && !eng_dispatching && !(cheat_flags & 0x1);
    bool coast = false;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int i = map_index(tx + col, ty + row);
            uint16_t cell = TileFlagMap[i];
            // Coast is read before the unseen bits are dropped, so the coast rule does not depend
            // on what the player sees.
            if (cell & TF_COAST) coast = true;
            // A set bit means the player does not see the cell now. Dropping the ignored bits lets
            // the site pass here even if something unseen stands on it.
            if (hide_unseen && (map_visibility[i] & seen_bit)) cell &= uint16_t(~PLACE_UNSEEN_IGNORED);
            const bool blocked = cell & mask;
            int g = PLACE_OK;
            if (blocked) {
                g = PLACE_BLOCKED;
                // A blocked cell does not replace an earlier verdict, so a nearby mine or missing
                // patch stays the reported reason.
                if (verdict == PLACE_OK) verdict = PLACE_BLOCKED;
            }
            if (unexplored_rule && map_fog_explored[i] == FOG_NEVER_SEEN) {
                // Unexplored ground replaces whatever verdict came before, and later blocked cells
                // cannot take it back. In the grid the cell still shows as blocked when it is
                // both.
                verdict = PLACE_UNEXPLORED;
                if (!blocked) g = PLACE_UNEXPLORED;
            }
            put(col, row, g);
        }
    if ((f & UTF_COASTAL) && !coast) {
        fill(PLACE_NO_COAST);
        return PLACE_NO_COAST;
    }
    // These refusals concern the site as a whole, so they paint over the results of the single
    // cells. Blocked and unexplored verdicts leave the grid cell by cell.
    if (verdict == PLACE_NEAR_MINE || verdict == PLACE_NEAR_OIL || verdict == PLACE_NO_PATCH) fill(verdict);
    return verdict;
}

// ---- Approach points -----------------------------------------------------------------

int act_shore_approach(int tx, int ty, uint32_t *pos, int type) {
    if (!pos || !map_inside(tx, ty)) return 0;
    const int16_t region = RegionMap[map_index(tx, ty)];
    const int x = map_pos_x(*pos), y = map_pos_y(*pos);
    const int x1 = x + type_w(type) - 1, y1 = y + type_h(type) - 1;
    // The corners are tried in this fixed order and the first in the region of (tx, ty) wins, not
    // the nearest. Without a match *pos keeps its value, which act_approach_point relies on.
    const int corner[4][2] = {{x, y}, {x1, y1}, {x1, y}, {x, y1}};
    for (const auto &c : corner)
        if (map_inside(c[0], c[1]) && RegionMap[map_index(c[0], c[1])] == region) {
            *pos = map_pack(c[0], c[1]);
            return 1;
        }
    return 0;
}

uint32_t act_approach_point(const Unit *unit) {
    const uint32_t goal = map_pack(unit->goal_x, unit->goal_y);
    const Unit *t = unit_target(unit);
    if (!t || !(type_flags(t->type) & UTF_BUILDING)) return goal;
    const uint32_t uf = type_flags(unit->type);
    // A unit that neither flies nor sails can reach a coastal building only from its land side, so
    // it heads for a corner in its own region.
    if (!(uf & (UTF_FLYER | UTF_NAVAL)) && (type_flags(t->type) & UTF_COASTAL)) {
        uint32_t pos = map_pack(t->tx, t->ty);
        // The result may be ignored: on failure pos still holds the building's tx, ty.
        act_shore_approach(unit->tx, unit->ty, &pos, t->type);
        return pos;
    }
    return map_pack(axis_approach(t->tx, type_w(t->type), unit->tx),
                    axis_approach(t->ty, type_h(t->type), unit->ty));
}

// For a building target the point is worked out from the target and not from the old goal, so
// repeated calls follow the unit as it moves.
void act_set_approach(Unit *unit) {
    const uint32_t p = act_approach_point(unit);
    unit->goal_x = int16_t(map_pos_x(p));
    unit->goal_y = int16_t(map_pos_y(p));
}

int act_build_site_adjust(const Unit *unit, uint32_t *pos, int type) {
    if (!pos) return 0;
    const uint32_t f = type_flags(type);
    if (f & UTF_COASTAL) return act_shore_approach(unit->tx, unit->ty, pos, type);
    const int x = map_pos_x(*pos), y = map_pos_y(*pos);
    // A platform's goal is one tile in from its corner on both axes, wherever the unit stands.
    if (f & UTF_OIL_PLATFORM) {
        *pos = map_pack(x + 1, y + 1);
        return 1;
    }
    *pos = map_pack(axis_approach(x, type_w(type), unit->tx), axis_approach(y, type_h(type), unit->ty));
    return 1;
}

// ---- Searches ----------------------------------------------------------------------------

namespace {

// Indices into STEP_X and STEP_Y; y grows downwards, so north is -1.
constexpr int DIR_N = 0, DIR_E = 1, DIR_S = 2, DIR_W = 3;
constexpr int STEP_X[4] = {0, 1, 0, -1};
constexpr int STEP_Y[4] = {-1, 0, 1, 0};
// No ring of a search reaches the map after this many.
constexpr int RINGS_MAX = 2 * MAP_MAX;

} // namespace

// Walks rings of growing distance around the box whose corner is *pos and stops at the first tile
// the probe accepts. The box packs its width in the low 16 bits and its height in the high ones.
// The target only decides at which corner and in which sense each ring is walked, and so which of
// several fitting tiles is met first.
int place_ring_search_box(uint32_t *pos, uint32_t box, uint32_t target, int limit, PlaceProbe probe,
                          void *data) {
    if (!pos || !probe) return 0;
    const int x = map_pos_x(*pos), y = map_pos_y(*pos);
    const int w = int(box & 0xFFFF), h = int(box >> 16);
    const int tx = map_pos_x(target), ty = map_pos_y(target);
    const int col = tx <= x ? 0 : tx < x + w ? 1 : 2; // left of, inside, right of the box's columns
    const bool above = ty < y + h;
    // Per case: the side of the start corner (0 left / 1 right, 0 top / 1
    // bottom) and the four directions walked.
    struct Sense {
        int right, bottom;
        int dir[4];
    };
    static constexpr Sense SENSE[3][2] = {
        {{0, 0, {DIR_S, DIR_E, DIR_N, DIR_W}}, {0, 1, {DIR_N, DIR_E, DIR_S, DIR_W}}},
        {{0, 0, {DIR_E, DIR_S, DIR_W, DIR_N}}, {0, 1, {DIR_E, DIR_N, DIR_W, DIR_S}}},
        {{1, 0, {DIR_S, DIR_W, DIR_N, DIR_E}}, {1, 1, {DIR_N, DIR_W, DIR_S, DIR_E}}},
    };
    const Sense &s = SENSE[col][above ? 0 : 1];
    const int span = col == 1 ? w : h;
    if (span >= limit) return 0;
    // The limit bounds the side of the ring, which is span + 2k for ring k. With span 3 and limit
    // 8 this gives 3 rings, of sides 5, 7 and 9.
    int rings = (limit - span + 1) / 2;
    if (rings > RINGS_MAX) rings = RINGS_MAX;
    for (int k = 1; k <= rings; ++k) {
        int cx = s.right ? x + w - 1 + k : x - k;
        int cy = s.bottom ? y + h - 1 + k : y - k;
        for (int side = 0; side < 4; ++side) {
            const int d = s.dir[side];
            // The walk steps before it probes, so a side takes one step fewer than it has tiles,
            // and the start corner is met at the end of the fourth side. For a 3 x 3 box and k = 1
            // the sides take 4, 4, 4 and 5 steps: the 16 tiles of the ring and one beyond.
            int len = (STEP_X[d] != 0 ? w : h) + 2 * k - 1;
            if (side == 3) ++len; // one past the start corner
            for (int step = 0; step < len; ++step) {
                cx += STEP_X[d];
                cy += STEP_Y[d];
                if (!map_inside(cx, cy)) continue;
                if (probe(data, map_pack(cx, cy))) {
                    *pos = map_pack(cx, cy);
                    return 1;
                }
            }
        }
        *pos = map_pack(cx, cy);
    }
    // After a failed search that walked a ring, *pos holds the end of the last one and no longer
    // the box's corner. A caller that still needs the corner must keep a copy.
    return 0;
}

int place_ring_search_flag(uint32_t *pos, uint32_t centre, int move_class, uint16_t bits, int limit,
                           int same_region) {
    if (!pos) return 0;
    const int x = map_pos_x(centre), y = map_pos_y(centre);
    const uint16_t block = place_block_mask(move_class);
    const int region = map_inside(x, y) ? RegionMap[map_index(x, y)] : REGION_OFF_MAP;
    static constexpr int DIRS[4] = {DIR_S, DIR_E, DIR_N, DIR_W};
    // With limit 6 this walks k = 1, 2 and 3. The centre tile itself is not tested.
    for (int k = 1; 2 * k + 1 < limit + 2 && k <= RINGS_MAX; ++k) {
        int cx = x - k, cy = y - k;
        for (int d : DIRS)
            for (int step = 0; step < 2 * k; ++step) {
                cx += STEP_X[d];
                cy += STEP_Y[d];
                if (!map_inside(cx, cy)) continue;
                const int i = map_index(cx, cy);
                const uint16_t f = TileFlagMap[i];
                // One of the wanted bits is enough, but a single blocking bit rules the tile out.
                if (!(f & bits) || (f & block)) continue;
                if (same_region && RegionMap[i] != region) continue;
                *pos = map_pack(cx, cy);
                return 1;
            }
        *pos = map_pack(cx, cy);
    }
    return 0;
}

int place_spiral_search(uint32_t *pos, int radius, SpiralProbe probe, void *data) {
    if (!pos || !probe || radius <= 3) return 0;
    const int x = map_pos_x(*pos), y = map_pos_y(*pos);
    // The largest ring side is the greatest odd number below the radius, or two below an odd
    // radius: 8 allows sides 3, 5 and 7, while 7 allows only 3 and 5.
    const int last_side = radius % 2 == 0 ? radius - 1 : radius - 2;
    static constexpr int DIRS[4] = {DIR_E, DIR_S, DIR_W, DIR_N};
    for (int k = 1; 2 * k + 1 <= last_side && k <= RINGS_MAX; ++k) {
        // The probe reports through this flag, fresh for each ring, that the search is worth
        // continuing, even when it accepts no tile.
        int found = 0;
        int cx = 0, cy = 0;
        for (int side = 0; side < 4; ++side) {
            // Each side starts at its own corner and tests its full length.
            static constexpr int CORNER[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            cx = x + CORNER[side][0] * k;
            cy = y + CORNER[side][1] * k;
            const int d = DIRS[side];
            // Both ends of a side are tested, so the probe sees each corner on the map twice per
            // ring and must tolerate that.
            for (int step = 0; step <= 2 * k; ++step, cx += STEP_X[d], cy += STEP_Y[d]) {
                if (!map_inside(cx, cy)) continue;
                if (probe(data, map_pack(cx, cy), &found)) {
                    *pos = map_pack(cx, cy);
                    return 1;
                }
            }
            // The loop has stepped one past the side's end; stepping back leaves *pos on the
            // ring's top left corner after the fourth side.
            cx -= STEP_X[d];
            cy -= STEP_Y[d];
        }
        *pos = map_pack(cx, cy);
        // A ring in which no probe set the flag ends the search, though larger rings may remain.
        if (!found) return 0;
    }
    return 0;
}

// Checks the map part of a loaded state before its values serve as sizes and refs. Every cell of
// the arrays is tested, not only those within the map's side, and a ref equal to UNIT_SLOTS is
// still valid.
int map_check_state(const EngineRegion2 &r) {
    const uint16_t side = r.map_meta.map_size;
    if (side != 32 && side != 64 && side != 96 && side != 128) return -1;
    if (r.map_meta.map_era > 3) return -1;
    for (int i = 0; i < MAP_CELLS; ++i)
        if (r.map_layers.ground_units[i] > UNIT_SLOTS || r.map_layers.air_units[i] > UNIT_SLOTS) return -1;
    return 0;
}
