// Map layers: the nine per-tile layers and their flag bits, units and
// buildings on and off the grid, stand and placement tests, approach points
// and the searches for a free tile near something.
#pragma once
#include <cstdint>

struct Unit;

constexpr int MAP_MAX = 128;                 // largest map side in tiles
constexpr int MAP_CELLS = MAP_MAX * MAP_MAX; // storage of every layer
constexpr int TILE_PIXELS = 32;              // map pixels per tile

// The ground and air unit layers hold 1 + the unit's slot index; 0 = no unit.
// A cleared layer is therefore empty.
constexpr uint16_t MAP_NO_UNIT = 0;

// Fog values of the local player's layers.
constexpr uint8_t FOG_NEVER_SEEN = 16;

// TileFlagMap bits.
enum TileFlags : uint16_t {
    TF_LAND = 0x1,
    TF_COAST = 0x2,      // water next to land
    TF_WALL_LOCAL = 0x4, // wall piece of the local human player
    TF_WALL_OTHER = 0x8, // wall piece of any other player
    TF_WALL = 0xC,       // either wall bit: the cell is a wall
    TF_NO_BUILD = 0x10,  // under the rescue circle and under walls
    TF_WATER = 0x40,
    TF_OBSTACLE = 0x80, // tree, rock, wall; cleared when the cell opens
    TF_GROUND_UNIT = 0x100,
    TF_AIR_UNIT = 0x200,
    TF_AI_RESERVED = 0x400,  // building site reserved by a computer player
    TF_BUILDING = 0x800,     // building footprint
    TF_PATH_MARK_A = 0x2000, // pathfinder marks
    TF_PATH_MARK_B = 0x8000,
};

enum MoveClass : uint8_t { MOVE_LAND = 0, MOVE_AIR = 1, MOVE_NAVAL = 2, MOVE_LANDING = 3 };

// Blocking masks by movement class.
constexpr uint16_t BLOCK_LAND = 0x9CE;    // building, ground unit, obstacle, water, walls, coast
constexpr uint16_t BLOCK_AIR = 0x200;     // other air units only
constexpr uint16_t BLOCK_NAVAL = 0x903;   // building, ground unit, coast, land
constexpr uint16_t BLOCK_LANDING = 0x901; // building, ground unit, land: may enter coast

// Placement masks of buildings.
constexpr uint16_t PLACE_COASTAL = 0x911;
constexpr uint16_t PLACE_OIL_PLATFORM = 0x913;
constexpr uint16_t PLACE_OIL_PATCH = 0x93;
constexpr uint16_t PLACE_BUILDING = 0x9DE;
// Bits a cell loses for a local human's placement while the commanding
// player does not see it at present.
constexpr uint16_t PLACE_UNSEEN_IGNORED = 0xB00;

// Placement verdicts of place_building_check, also the values of its grid.
enum PlaceVerdict : uint8_t {
    PLACE_OK = 0,
    PLACE_OFF_MAP = 1,
    PLACE_BLOCKED = 2,
    PLACE_NEAR_MINE = 3,
    PLACE_NEAR_OIL = 4,
    PLACE_NO_COAST = 5,
    PLACE_NO_PATCH = 6,
    PLACE_UNEXPLORED = 7,
};
constexpr int PLACE_GRID_SIDE = 4; // the verdict grid is 4 x 4, cell (col, row) at 4 x row + col

// Unit types the placement rules name.
constexpr int TYPE_COASTAL_EXEMPT = 78; // + race bit: the coastal building exempt from the oil rule
constexpr int TYPE_OIL_PATCH = 93;
constexpr int TYPE_RESCUE_CIRCLE = 100;
constexpr int PATCH_OWNER = 15; // oil patches belong to the neutral player

// Layer storage, sized for the largest map. Every layer is row-major with the
// stride map_size: cell (x, y) at y x map_size + x.
struct MapLayers {
    uint16_t tiles[MAP_CELLS];        // tile number (low 11 bits); higher bits: wall damage
    uint16_t flags[MAP_CELLS];        // TileFlags
    int16_t region[MAP_CELLS];        // connected-area id, or a negative terrain code
    uint16_t ground_units[MAP_CELLS]; // unit or building on the tile: slot + 1, 0 = none
    uint16_t air_units[MAP_CELLS];    // flying unit over the tile: slot + 1, 0 = none
    uint8_t path_scratch[MAP_CELLS];  // pathfinder scratch, 255 empty
    uint8_t fog_view[MAP_CELLS];      // local player's current-view fog shape 0-16
    uint8_t fog_explored[MAP_CELLS];  // local player's explored fog shape, 16 = never seen
    uint8_t visibility[MAP_CELLS];    // bit p set: not currently seen by player p
};

// Map metadata saved with the world.
struct MapMeta {
    uint16_t map_size; // side in tiles: 32, 64, 96 or 128 (0 = no map)
    uint8_t map_era;   // terrain era 0-3: forest, winter, wasteland, swamp
};

// ---- Packed tile positions: x in the low, y in the high 16 bits -------------

constexpr uint32_t map_pack(int x, int y) {
    return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}
constexpr int map_pos_x(uint32_t pos) {
    return int16_t(uint16_t(pos));
}
constexpr int map_pos_y(uint32_t pos) {
    return int16_t(uint16_t(pos >> 16));
}

// The side that bounds every index: map_size, never more than the storage.
int map_side();
// 1 when (x, y) is a cell of the current map.
bool map_inside(int x, int y);
// Index of an inside cell into every layer.
int map_index(int x, int y);
// Unit named by a layer entry, or null; off-map cells name none.
Unit *map_ground_unit(int x, int y);
Unit *map_air_unit(int x, int y);
// Layer value that names `unit`.
uint16_t map_unit_ref(const Unit *unit);

// ---- Tests ------------------------------------------------------------------

// TileFlagMap of (x, y) & mask; a cell off the map gives the whole mask.
uint16_t place_tile_test(int x, int y, uint16_t mask);
uint16_t place_block_mask(int move_class);
// Mask that a unit of `type` with movement class `move_class` must avoid.
uint16_t place_type_mask(int move_class, int type);
// 1 when a unit of `type` can stand with its top-left tile at (tx, ty).
int place_can_stand(int move_class, int tx, int ty, int type);

// ---- Occupancy --------------------------------------------------------------

// A unit's own tile: air units in the air layer (0x200), others in the ground
// layer (0x100). Taking off clears only an entry that still names the unit.
void place_put_on_tile(Unit *unit);
void place_take_off_tile(Unit *unit);
// A building's footprint: 0x800 and the ground entry on every cell. The oil
// patch does nothing; the rescue circle only marks 0x10 and is never vacated.
void place_occupy_footprint(Unit *building);
void place_vacate_footprint(Unit *building);

// ---- Queries ----------------------------------------------------------------

// The oil patch on the neutral player's list at exactly (tx, ty), or null.
Unit *place_find_patch_at(int tx, int ty);
// 1 when an alive unit whose type flags meet `type_mask` lies fewer than `d`
// tiles from the footprint of `type` at (x, y) on both axes.
int place_unit_near_box(int type, int x, int y, int d, uint32_t type_mask);
// 1 when a footprint cell of the unit holds `region`.
int place_box_has_region(const Unit *unit, int region);
// Chebyshev distance in tiles from `pos` to the unit (its footprint for buildings).
int place_box_distance(uint32_t pos, const Unit *unit);
// Verdict 0-7 for placing `type` at (tx, ty) for `builder`; `grid` (16 bytes,
// or null) receives the per-cell verdicts.
int place_building_check(const Unit *builder, int tx, int ty, int type, uint8_t *grid);

// ---- Approach points --------------------------------------------------------

int act_shore_approach(int tx, int ty, uint32_t *pos, int type);
uint32_t act_approach_point(const Unit *unit);
void act_set_approach(Unit *unit);
int act_build_site_adjust(const Unit *unit, uint32_t *pos, int type);

// ---- Searches ---------------------------------------------------------------

// Offered each in-map cell of a ring; nonzero accepts it.
using PlaceProbe = int (*)(void *data, uint32_t cell);
// Offered each in-map cell of a spiral ring; nonzero accepts it. Setting
// *found says the ring still touched the wanted area, so the search goes on.
using SpiralProbe = int (*)(void *data, uint32_t cell, int *found);

// Rings around the box at *pos of size `box` (packed w, h), starting on the
// side toward `target`. Found: 1 with the cell in *pos.
int place_ring_search_box(uint32_t *pos, uint32_t box, uint32_t target, int limit, PlaceProbe probe,
                          void *data);
// Square rings around `centre` for a cell with one of `bits` that `move_class`
// may enter (and, with `same_region`, in the centre's region).
int place_ring_search_flag(uint32_t *pos, uint32_t centre, int move_class, uint16_t bits, int limit,
                           int same_region);
// Square rings around *pos, walked clockwise from the top-left corner.
int place_spiral_search(uint32_t *pos, int radius, SpiralProbe probe, void *data);

struct EngineRegion2;
// The map of a decoded save: a side of 32, 64, 96 or 128 tiles, an era 0-3,
// and the unit layers naming slots of the unit table. 0, or -1.
int map_check_state(const EngineRegion2 &r);
