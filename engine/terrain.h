// Terrain: converting a scenario's tile values to the era's tile set, the
// edit tables of the era, and the edits of play: felled trees, blasted rock,
// walls built, connected and destroyed, and the regions of opened cells.
#pragma once
#include <cstdint>

// RegionMap codes below 0; region ids are 0 and up.
constexpr int16_t REGION_TREE = -2;
constexpr int16_t REGION_ROCK = -3;
constexpr int16_t REGION_TREE_RESERVED = -4; // a tree a worker is felling
constexpr int16_t REGION_OBSTACLE = -5;      // read by the demolish order
constexpr int16_t REGION_JOIN = -6;          // takes the id of the first cell opened next to it
// Region ids of cells opened during play carry this bit; such regions merge.
constexpr int16_t REGION_OPENED = 0x4000;
// What tile_region_at answers for a cell off the map.
constexpr int REGION_OFF_MAP = -32768;

// Tile-group tables: 42-byte groups whose first 16 u16 are the variants.
constexpr uint32_t TILE_GROUP_BYTES = 42;
constexpr uint32_t TILE_GROUPS_MAX_BYTES = 8400;
constexpr uint32_t TILE_GROUP_ENTRY[4] = {1005, 1029, 1017, 1246};
// First of the three edit-table entries (walls, forest, rock) by era.
constexpr uint32_t TILE_EDIT_ENTRY[4] = {1006, 1030, 1018, 1247};

constexpr int EDIT_COLUMNS = 10;      // check value + nine cell values
constexpr int EDIT_VALUES_MAX = 850;  // columns x rows
constexpr uint16_t EDIT_KEEP = 4095;  // column 0 above this: the table leaves the tile
constexpr uint16_t EDIT_OPENS = 4096; // a cell value at or above this opens the cell
constexpr uint16_t TILE_NUMBER_MASK = 0x7FF;

// Wall tile numbers: 1-18 first kind, 19-36 second kind, 37-54 damaged.
constexpr int WALL_FIRST_KIND = 1;
constexpr int WALL_SECOND_KIND = 19;
constexpr int WALL_INTACT_LAST = 36;
constexpr int WALL_DAMAGED_LAST = 54;
constexpr int WALL_OPEN_FROM = 73; // a replacement from here on opens the cell

// One transition table: row r describes tile base + r - 1.
struct EditTable {
    uint16_t columns;
    uint16_t rows;
    uint16_t base;
    uint16_t values[EDIT_VALUES_MAX]; // row-major
};

// The three edit tables of the current era.
struct TerrainTables {
    EditTable walls;
    EditTable forest;
    EditTable rock;
};

// Loads the era's tile-group table and converts every cell of map_tiles.
int tile_load_tileset_groups(int era);
// Loads the era's three edit tables and sets their bases.
int tile_load_fix_tables(int era);
int tile_load_fix_table(EditTable &table, uint32_t entry);

// Edits the 3x3 block centred on (x, y) from `table`: rock mode edits rock
// cells, forest mode tree cells. Opened cells join region `id`.
void tile_apply_edit_table(const EditTable &table, int x, int y, int rock_mode, int id);
void tile_fix_forest_at(int x, int y, int id);
// After (x, y) was blasted open: the rock, trees and walls around it.
void tile_fix_neighbours(int x, int y);
void tile_spread_region(int x, int y, int id);

void tile_wall_destroyed(int x, int y);
void tile_place_wall(int x, int y, int player);
void tile_wall_connect(int x, int y);
// Connection code of (x, y): 1 south, 2 east, 4 north, 8 west has a wall.
int tile_wall_code(int x, int y);

// Region value of (x, y), REGION_OFF_MAP off the map.
int tile_region_at(int x, int y);
void tile_reserve_tree(int x, int y);
void tile_unreserve_tree(int x, int y);
// Nearest tree cell touching the region at *pos through a passable cell,
// within `radius`; found: 1 with the tree in *pos.
int tile_find_near_tree(uint32_t *pos, int radius);
int tile_region_probe(int wanted, uint32_t pos, int *found);
