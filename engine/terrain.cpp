// Terrain: era conversion of scenario tiles, the three edit tables, and the
// edits of trees, rock and walls with the regions of the cells they open.
#include "engine/terrain.h"

#include <cstring>

#include "engine/map.h"
#include "engine/regions.h"
#include "engine/res.h"

namespace {

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool is_wall(int x, int y) {
    // Cells off the map count as no wall, so callers may pass the neighbours of an edge cell
    // untested.
    return map_inside(x, y) && (TileFlagMap[map_index(x, y)] & TF_WALL);
}

// Value of column `col` of table row `row` (1-based), or -1 when the row or
// column lies outside the table.
int edit_value(const EditTable &t, int row, int col) {
    // Callers compute the row as tile number - base + 1, so a tile below the table's range arrives
    // as row 0 or less and gets -1.
    if (row < 1 || row > t.rows || col < 0 || col >= t.columns) return -1;
    const int at = (row - 1) * t.columns + col;
    if (at >= EDIT_VALUES_MAX) return -1;
    return t.values[at];
}

// First opened-region id (not a terrain code) in the 3x3 block around (x, y).
int16_t opened_region_near(int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!map_inside(x + dx, y + dy)) continue;
            const int16_t v = RegionMap[map_index(x + dx, y + dy)];
            // The sign test is needed because the negative terrain codes have bit 0x4000 set as
            // well: REGION_TREE, -2, is 0xFFFE.
            if (v >= 0 && (v & REGION_OPENED)) return v;
        }
    return REGION_OPENED;
}

// Steps 1-3 of a wall piece's destruction. Returns 1 when the cell opened,
// so that its intact neighbours are damaged in turn.
int wall_replace(int x, int y) {
    const int i = map_index(x, y);
    // The walls base is 1, so the row equals the tile number. Column 1 holds the replacement; the
    // check value in column 0 is not consulted here.
    const int v = edit_value(edit_walls, (map_tiles[i] & TILE_NUMBER_MASK) - edit_walls.base + 1, 1);
    if (v < 0) return 0; // a tile outside the table stays as it is
    // Table values count from 1: with base 1, a value of 73 gives tile 73, the first number that
    // opens the cell.
    const int tile = edit_walls.base + v - 1;
    map_tiles[i] = uint16_t(tile);
    if (tile < WALL_OPEN_FROM) return 0;
    // Clears 0x9C, which covers the bits tile_place_wall sets (0x95 or 0x99) except 0x01; that one
    // stays.
    TileFlagMap[i] &= 0xFF63;
    const int16_t id = opened_region_near(x, y);
    // The id comes from an opened region next to the cell, or is the bare 0x4000 when there is
    // none. The spread below then merges the other opened regions around the cell into it.
    RegionMap[i] = id;
    tile_spread_region(x, y, id);
    return 1;
}

bool intact_wall(int x, int y) {
    if (!is_wall(x, y)) return false;
    const int n = map_tiles[map_index(x, y)] & TILE_NUMBER_MASK;
    return n >= WALL_FIRST_KIND && n <= WALL_INTACT_LAST;
}

// Work list of the wall walk: each frame is an opened cell and the next of its
// four neighbours to look at. A cell is pushed only while it has wall bits and
// loses them when it opens, so the list never holds more than every cell once.
struct WallFrame {
    int16_t x, y;
    uint8_t next;
};
// One static list serves every call, so nothing reached from wall_replace may start another wall
// walk.
WallFrame wall_stack[MAP_CELLS];

constexpr int WALL_DX[4] = {1, -1, 0, 0}; // east, west, south, north
constexpr int WALL_DY[4] = {0, 0, 1, -1};

} // namespace

// ---- Loading -----------------------------------------------------------------

int tile_load_tileset_groups(int era) {
    const uint32_t entry = TILE_GROUP_ENTRY[era & 3];
    const int64_t size = res_size(entry);
    // Size and read are checked before a cell changes, so a failure leaves map_tiles alone. The
    // conversion works in place: a second call would take the converted numbers for scenario
    // values.
    if (size < 0 || size > int64_t(TILE_GROUPS_MAX_BYTES)) return -1;
    static uint8_t groups[TILE_GROUPS_MAX_BYTES];
    if (size > 0 && res_read(entry, 0, groups, uint64_t(size)) != uint64_t(size)) return -1;
    const int n = map_side() * map_side();
    for (int i = 0; i < n; ++i) {
        const uint32_t v = map_tiles[i];
        // The high 12 bits select the group, the low 4 the variant: 0x123 is group 18, variant 3,
        // at byte 42 * 18 + 2 * 3 = 762.
        const uint32_t at = TILE_GROUP_BYTES * (v >> 4) + 2 * (v & 15);
        if (at + 2 <= uint64_t(size)) map_tiles[i] = le16(groups + at); // beyond the table: unchanged
    }
    return 0;
}

int tile_load_fix_table(EditTable &table, uint32_t entry) {
    uint8_t head[4];
    if (res_read(entry, 0, head, 4) != 4) return -1;
    const uint16_t columns = le16(head), rows = le16(head + 2);
    // Every row needs its check value and nine cell values.
    if (columns < EDIT_COLUMNS) return -1;
    // The product of two 16-bit numbers fits in 32 unsigned bits, so the limit test sees the true
    // count. Zero rows are accepted; each lookup in such a table answers -1.
    const uint32_t count = uint32_t(columns) * rows;
    if (count > uint32_t(EDIT_VALUES_MAX)) return -1;
    uint8_t raw[EDIT_VALUES_MAX * 2];
    if (count && res_read(entry, 4, raw, uint64_t(count) * 2) != uint64_t(count) * 2) return -1;
    // The table is written from here on, after the reads have succeeded. Its base is left to the
    // caller.
    table.columns = columns;
    table.rows = rows;
    std::memset(table.values, 0, sizeof table.values);
    for (uint32_t k = 0; k < count; ++k) table.values[k] = le16(raw + 2 * k);
    return 0;
}

int tile_load_fix_tables(int era) {
    const uint32_t first = TILE_EDIT_ENTRY[era & 3];
    // Loaded into locals first, so that a failure in any of the three leaves the current tables in
    // force.
    EditTable walls{}, forest{}, rock{};
    if (tile_load_fix_table(walls, first) != 0 || tile_load_fix_table(forest, first + 1) != 0 ||
        tile_load_fix_table(rock, first + 2) != 0)
        return -1;
    // Each table starts on the last tile number of the one before: 90 wall rows cover tiles 1-90
    // and put forest at 90; 30 forest rows then put rock at 119.
    walls.base = 1;
    forest.base = walls.rows;
    rock.base = uint16_t(forest.base + forest.rows - 1);
    edit_walls = walls;
    edit_forest = forest;
    edit_rock = rock;
    return 0;
}

// ---- Trees and rock ------------------------------------------------------------

void tile_apply_edit_table(const EditTable &table, int x, int y, int rock_mode, int id) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int cx = x + dx, cy = y + dy;
            if (!map_inside(cx, cy)) continue;
            const int i = map_index(cx, cy);
            const int16_t r = RegionMap[i];
            // The region code, not the tile number, decides which cells a table may edit, as
            // neighbouring tables share a number. Reserved trees are edited like free ones.
            if (rock_mode ? r != REGION_ROCK : r != REGION_TREE && r != REGION_TREE_RESERVED) continue;
            const int row = (map_tiles[i] & TILE_NUMBER_MASK) - table.base + 1;
            const int check = edit_value(table, row, 0);
            if (check < 0 || check > EDIT_KEEP) continue;
            // Columns 1-9 run row by row through the block: north-west is 1, the centre 5, east 6,
            // south-east 9.
            const int value = edit_value(table, row, 1 + 3 * (dy + 1) + (dx + 1));
            if (value < 0) continue;
            // The low 12 bits are the new tile's row in the same table: 4103 is 4096 + 7, so the
            // cell becomes tile base + 6 and opens.
            map_tiles[i] = uint16_t(table.base + (value & 0xFFF) - 1);
            if (value >= EDIT_OPENS) {
                TileFlagMap[i] &= uint16_t(~TF_OBSTACLE);
                RegionMap[i] = int16_t(id);
                tile_spread_region(cx, cy, id);
            }
        }
}

void tile_fix_forest_at(int x, int y, int id) {
    tile_apply_edit_table(edit_forest, x, y, 0, id);
}

void tile_fix_neighbours(int x, int y) {
    static constexpr int OFF[12][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 1}, {0, -1},
                                       {1, 0}, {-1, 0}, {2, 0},  {-2, 0},  {0, 2}, {0, -2}};
    if (!map_inside(x, y)) return;
    // The cell must already carry its open region id, since the cells opened around it join that
    // id.
    const int id = RegionMap[map_index(x, y)];
    for (const auto &o : OFF) {
        const int cx = x + o[0], cy = y + o[1];
        if (map_inside(cx, cy) && RegionMap[map_index(cx, cy)] == REGION_ROCK)
            tile_apply_edit_table(edit_rock, cx, cy, 1, id);
    }
    for (const auto &o : OFF) {
        const int cx = x + o[0], cy = y + o[1];
        if (!map_inside(cx, cy)) continue;
        const int16_t r = RegionMap[map_index(cx, cy)];
        if (r == REGION_TREE || r == REGION_TREE_RESERVED) tile_apply_edit_table(edit_forest, cx, cy, 0, id);
    }
    // The first eight offsets are the adjacent cells, so their order in OFF matters. Walls come
    // last: their destruction picks its own region ids and may rename this one.
    for (int k = 0; k < 8; ++k) {
        const int cx = x + OFF[k][0], cy = y + OFF[k][1];
        if (!is_wall(cx, cy)) continue;
        // Two steps through the table: the first may leave a damaged piece, which the second takes
        // further. The test between them skips a piece that has already opened.
        tile_wall_destroyed(cx, cy);
        if (is_wall(cx, cy)) tile_wall_destroyed(cx, cy);
    }
}

// ---- Regions ---------------------------------------------------------------------

void tile_spread_region(int x, int y, int id) {
    const int n = map_side() * map_side();
    for (int cy = y - 1; cy <= y + 1; ++cy)
        for (int cx = x - 1; cx <= x + 1; ++cx) {
            if (!map_inside(cx, cy)) continue;
            const int16_t v = RegionMap[map_index(cx, cy)];
            if (v == REGION_JOIN) {
                RegionMap[map_index(cx, cy)] = int16_t(id);
                // The id fills the join cells of a 3x3 block with this cell at its top left: from
                // (10, 10) it reaches (12, 12).
                for (int jy = cy; jy <= cy + 2; ++jy)
                    for (int jx = cx; jx <= cx + 2; ++jx)
                        if (map_inside(jx, jy) && RegionMap[map_index(jx, jy)] == REGION_JOIN)
                            RegionMap[map_index(jx, jy)] = int16_t(id);
            } else if (v != id && v >= 0 && (v & REGION_OPENED)) {
                // Renames the region across the whole map, so that one id is left for the
                // connected area. Regions without the opened bit keep their ids even when they
                // touch.
                for (int i = 0; i < n; ++i)
                    if (RegionMap[i] == v) RegionMap[i] = int16_t(id);
            }
        }
}

int tile_region_at(int x, int y) {
    return map_inside(x, y) ? RegionMap[map_index(x, y)] : REGION_OFF_MAP;
}

void tile_reserve_tree(int x, int y) {
    // The old value is overwritten untested, so the caller must know that a tree stands here.
    if (map_inside(x, y)) RegionMap[map_index(x, y)] = REGION_TREE_RESERVED;
}

void tile_unreserve_tree(int x, int y) {
    if (!map_inside(x, y)) return;
    int16_t &r = RegionMap[map_index(x, y)];
    // A cell that has been opened since the reservation keeps its region id.
    if (r == REGION_TREE_RESERVED) r = REGION_TREE;
}

// ---- Walls -------------------------------------------------------------------------

void tile_wall_destroyed(int x, int y) {
    if (!map_inside(x, y)) return;
    // A piece that is merely damaged, or has no table entry, ends the matter; the neighbours
    // suffer when it opens.
    if (!wall_replace(x, y)) return;
    // Depth first in the order east, west, south, north, as a recursion would
    // go, but on an explicit list so that a long wall cannot exhaust the stack.
    int depth = 0;
    wall_stack[depth++] = {int16_t(x), int16_t(y), 0};
    while (depth > 0) {
        WallFrame &f = wall_stack[depth - 1];
        if (f.next == 4) {
            --depth;
            continue;
        }
        const int nx = f.x + WALL_DX[f.next], ny = f.y + WALL_DY[f.next];
        // Advanced before the push, so that this frame resumes with its next direction once the
        // new cell's walk is finished.
        ++f.next;
        if (!intact_wall(nx, ny)) continue;
        if (wall_replace(nx, ny) && depth < MAP_CELLS) wall_stack[depth++] = {int16_t(nx), int16_t(ny), 0};
    }
}

int tile_wall_code(int x, int y) {
    return (is_wall(x, y + 1) ? 1 : 0) | (is_wall(x + 1, y) ? 2 : 0) | (is_wall(x, y - 1) ? 4 : 0) |
           (is_wall(x - 1, y) ? 8 : 0);
}

void tile_wall_connect(int x, int y) {
    if (!map_inside(x, y)) return;
    const int code = tile_wall_code(x, y);
    int f;
    if (!(code & 8)) {
        // The 16 codes map to offsets 0-17 with 6 and 12 left out: codes 0-5 stay, 6 and 7 become
        // 7 and 8, 8-10 become 9-11, and 11-15 become 13-17. Walls south and west, code 9, give
        // offset 10: tile 11 or 29.
        f = code + (code > 5 ? 1 : 0);
    } else {
        f = (code | 8) + 1;
        if (f > 11) ++f;
    }
    uint16_t &tile = map_tiles[map_index(x, y)];
    const int n = tile & TILE_NUMBER_MASK;
    const bool first_kind = n <= 18 || (n >= 37 && n <= WALL_DAMAGED_LAST);
    tile = uint16_t(f + (first_kind ? WALL_FIRST_KIND : WALL_SECOND_KIND));
}

void tile_place_wall(int x, int y, int player) {
    if (!map_inside(x, y) || player < 0 || player >= MAX_PLAYERS) return;
    const int i = map_index(x, y);
    // This first tile just records the kind, which tile_wall_connect reads back to choose the
    // number range.
    map_tiles[i] = player_race[player] == RACE_SECOND ? WALL_SECOND_KIND : WALL_FIRST_KIND;
    // The flags must be set before the loop, as both the loop and the connection codes find walls
    // through them.
    TileFlagMap[i] |= player_kind[player] == SLOT_HUMAN ? 0x95 : 0x99;
    static constexpr int ORDER[5][2] = {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}; // N, W, self, E, S
    for (const auto &o : ORDER)
        if (is_wall(x + o[0], y + o[1])) tile_wall_connect(x + o[0], y + o[1]);
}

// ---- Tree search -------------------------------------------------------------------

int tile_region_probe(int wanted, uint32_t pos, int *found) {
    const int x = map_pos_x(pos), y = map_pos_y(pos);
    if (!map_inside(x, y)) return 0;
    const int16_t r = RegionMap[map_index(x, y)];
    // A cell of the wanted region is no match, but is reported through `found`; the return value 1
    // is kept for a suitable tree.
    if (r == wanted) {
        if (found) *found = 1;
        return 0;
    }
    // Reserved trees fail this test, so a tree already being felled is not offered again.
    if (r != REGION_TREE) return 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if ((dx | dy) == 0 || !map_inside(x + dx, y + dy)) continue;
            const int i = map_index(x + dx, y + dy);
            if (RegionMap[i] == wanted && !(TileFlagMap[i] & BLOCK_LAND)) return 1;
        }
    return 0;
}

namespace {
int tree_probe(void *data, uint32_t cell, int *found) {
    return tile_region_probe(*static_cast<int *>(data), cell, found);
}
} // namespace

int tile_find_near_tree(uint32_t *pos, int radius) {
    if (!pos) return 0;
    // Read before the search, which replaces *pos with the tree it finds.
    int wanted = tile_region_at(map_pos_x(*pos), map_pos_y(*pos));
    return place_spiral_search(pos, radius, tree_probe, &wanted);
}
