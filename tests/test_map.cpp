/*
 * Checks the map rules on small worlds drawn as text: which tiles block, who occupies them, where
 * a building may go, where a unit should head and in what order the searches visit cells. Each
 * test begins with world(), which resets the regions, draws the map, empties the unit table and
 * defines the types. add_unit() then fills slots, and flags() and region() change single tiles
 * behind the engine's back. The engine's map, unit and player tables are global, so what one step
 * leaves there is seen by the next until world() runs again. Searches report through a Record,
 * whose probes note every offered cell.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/map.h"
#include "engine/regions.h"
#include "tests/fixtures/asciimap.h"

namespace {

// Unit types of these tests.
constexpr int T_WORKER = 0;    // land, 1x1
constexpr int T_WORKER_B = 1;  // the second race's worker
constexpr int T_FLYER = 2;     // air, 1x1
constexpr int T_SHIP = 4;      // naval, 1x1
constexpr int T_FARM = 58;     // 2x2
constexpr int T_BIG = 60;      // 5x6, wider and taller than the verdict grid
constexpr int T_HALL = 74;     // 3x3 gold drop-off
constexpr int T_YARD = 78;     // 3x3 coastal, exempt from the oil rule for the first race
constexpr int T_REFINERY = 82; // 3x3 coastal
constexpr int T_PLATFORM = 86; // 3x3 oil platform
constexpr int T_MINE = 92;     // 3x3 gold mine
constexpr int T_PATCH = 93;    // 3x3 oil patch
constexpr int T_CIRCLE = 100;  // 2x2 rescue circle
constexpr int T_FLAT = 61;     // 1x0: no height

// Sizes are in tiles. Types that leave out the last argument get move class 0, as the workers and
// land buildings do. Calling it again for the same type redefines it, which some tests use to try
// an odd footprint.
void set_type(int t, int w, int h, uint32_t flags, int move_class = 0) {
    utype_size[t][0] = uint16_t(w);
    utype_size[t][1] = uint16_t(h);
    utype_flags[t] = flags;
    utype_move_class[t] = uint8_t(move_class);
}

// A fresh world with the drawing as its map, every slot free and the types
// above defined. Player 0 is the local human, player 1 a computer.
void world(const std::vector<std::string> &rows, int side = 0) {
    regions_reset();
    fx::ascii_map(rows, side);
    for (auto &u : unit_table) u.state = US_FREE, u.owner = OWNER_FREE;
    // UNIT_NONE marks an empty list; add_unit copies it into the first unit's next field, where it
    // ends the chain.
    for (auto &h : player_units_head) h = UNIT_NONE;
    set_type(T_WORKER, 1, 1, UTF_KIND0 | UTF_WORKER);
    set_type(T_WORKER_B, 1, 1, UTF_KIND0 | UTF_WORKER);
    set_type(T_FLYER, 1, 1, UTF_FLYER, MOVE_AIR);
    set_type(T_SHIP, 1, 1, UTF_NAVAL, MOVE_NAVAL);
    set_type(T_FARM, 2, 2, UTF_BUILDING);
    set_type(T_BIG, 5, 6, UTF_BUILDING);
    set_type(T_FLAT, 1, 0, UTF_BUILDING);
    set_type(T_HALL, 3, 3, UTF_BUILDING | UTF_GOLD_DEPOT);
    set_type(T_YARD, 3, 3, UTF_BUILDING | UTF_COASTAL, MOVE_NAVAL);
    set_type(T_REFINERY, 3, 3, UTF_BUILDING | UTF_COASTAL, MOVE_NAVAL);
    set_type(T_PLATFORM, 3, 3, UTF_BUILDING | UTF_OIL_PLATFORM, MOVE_NAVAL);
    set_type(T_MINE, 3, 3, UTF_BUILDING | UTF_GOLD_MINE);
    set_type(T_PATCH, 3, 3, UTF_BUILDING | UTF_OIL_PATCH);
    set_type(T_CIRCLE, 2, 2, UTF_BUILDING);
    local_player = 0;
    CommandingPlayer = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
}

// A unit in `slot`, alive, at the head of its owner's list.
Unit &add_unit(int slot, int type, int owner, int tx, int ty) {
    Unit &u = unit_table[slot];
    // Clears the whole record, so nothing of an earlier unit in the slot remains, a free or dying
    // state included.
    u = Unit{};
    u.type = uint8_t(type);
    u.owner = uint8_t(owner);
    u.tx = int16_t(tx);
    u.ty = int16_t(ty);
    u.px = int16_t(tx * TILE_PIXELS);
    u.py = int16_t(ty * TILE_PIXELS);
    // The class comes from the type table, so the type has to be defined before the unit is added.
    u.move_class = utype_move_class[type];
    u.flags = u.move_class == MOVE_AIR ? UF_AIR : 0;
    // Use each slot once per world: adding the unit at the head of the list again would make it
    // its own successor and the list endless. The map layers are not touched here; a test that
    // needs the tiles marked calls place_put_on_tile or place_occupy_footprint.
    u.next = player_units_head[owner];
    player_units_head[owner] = uint16_t(slot);
    return u;
}

// Returns a reference, so tests can set and clear bits in place. The index is used unchecked, so
// the coordinates have to lie on the map.
uint16_t &flags(int x, int y) {
    return TileFlagMap[map_index(x, y)];
}
int16_t &region(int x, int y) {
    return RegionMap[map_index(x, y)];
}

// Gives a braced list a type that can be compared with Record::seen. The parentheses of the call
// also keep the commas from splitting the arguments of EXPECT_EQ.
std::vector<std::pair<int, int>> cells(std::initializer_list<std::pair<int, int>> c) {
    return c;
}

// Probes that record every cell offered.
struct Record {
    std::vector<std::pair<int, int>> seen;
    // Refuses every cell by default, so a search runs to its limit and its full walk can be
    // compared.
    std::function<bool(int, int)> accept = [](int, int) { return false; };
    // Read by record_spiral alone; turning it off leaves the search's found flag as it was.
    bool set_found = true;
};
int record_probe(void *data, uint32_t cell) {
    auto *r = static_cast<Record *>(data);
    r->seen.emplace_back(map_pos_x(cell), map_pos_y(cell));
    return r->accept(map_pos_x(cell), map_pos_y(cell));
}
// Sets the flag whether or not the cell is accepted. The flag lets the spiral go on to its next
// ring, while the return value ends the search with success.
int record_spiral(void *data, uint32_t cell, int *found) {
    auto *r = static_cast<Record *>(data);
    if (r->set_found) *found = 1;
    return record_probe(data, cell);
}

} // namespace

// ---- Masks and stand tests --------------------------------------------------------

TEST(MapMasks, BlockingAndPlacementMasks) {
    world({"."});
    const uint16_t block[] = {0x9CE, 0x200, 0x903, 0x901, 0x901, 0x901};
    for (int c = 0; c < 6; ++c) EXPECT_EQ(place_block_mask(c), block[c]) << c;
    // The masks differ by single bits: 0x913 for the platform is the refinery's 0x911 plus 0x2,
    // and the farm's 0x9DE is the 0x9CE from the list above plus 0x10. A class outside the table,
    // such as 7, gets 0x901.
    EXPECT_EQ(place_type_mask(MOVE_NAVAL, T_REFINERY), 0x911);
    EXPECT_EQ(place_type_mask(MOVE_NAVAL, T_PLATFORM), 0x913);
    EXPECT_EQ(place_type_mask(MOVE_LAND, T_PATCH), 0x93);
    EXPECT_EQ(place_type_mask(MOVE_LAND, T_FARM), 0x9DE);
    EXPECT_EQ(place_type_mask(MOVE_AIR, T_FLYER), 0x200);
    EXPECT_EQ(place_type_mask(7, T_WORKER), 0x901);
    // Off the map every asked bit is set, whatever lies in the next row.
    world({"..", "~~"});
    EXPECT_EQ(place_tile_test(1, 1, TF_WATER), TF_WATER);
    EXPECT_EQ(place_tile_test(0, 0, TF_WATER), 0);
    // Column 2 is the first one past this two-column map, so the whole requested mask comes back
    // as if every bit were set. Callers that test for blocking bits thus treat the map's edge as
    // blocked.
    EXPECT_EQ(place_tile_test(2, 0, BLOCK_LAND), BLOCK_LAND);
    EXPECT_EQ(place_tile_test(-1, 1, TF_LAND), TF_LAND);
}

TEST(MapStand, CanStandCases) {
    world({
        "....~~~~",
        "....cc~~",
        "..T.....",
        "........",
        "........",
        "........",
        "........",
        "........",
    });
    flags(5, 5) |= TF_AIR_UNIT;
    set_type(90, 3, 3, UTF_BUILDING | UTF_COASTAL); // a coastal type that has no height below
    struct Case {
        const char *what;
        int move_class, x, y, type, want;
    } cases[] = {
        {"worker on land", MOVE_LAND, 0, 0, T_WORKER, 1},
        {"worker on water", MOVE_LAND, 5, 0, T_WORKER, 0},
        {"worker on a tree", MOVE_LAND, 2, 2, T_WORKER, 0},
        {"worker on the coast", MOVE_LAND, 4, 1, T_WORKER, 0},
        {"negative x", MOVE_LAND, -1, 3, T_WORKER, 0},
        {"last column", MOVE_LAND, 7, 3, T_WORKER, 1},
        {"past the last column", MOVE_LAND, 8, 3, T_WORKER, 0},
        {"past the last row", MOVE_LAND, 3, 8, T_WORKER, 0},
        {"flyer over water", MOVE_AIR, 6, 0, T_FLYER, 1},
        {"flyer under another flyer", MOVE_AIR, 5, 5, T_FLYER, 0},
        {"ship on water", MOVE_NAVAL, 6, 1, T_SHIP, 1},
        {"ship on the coast", MOVE_NAVAL, 4, 1, T_SHIP, 0},
        {"landing class on the coast", MOVE_LANDING, 4, 1, T_SHIP, 1},
        {"farm at the last column", MOVE_LAND, 6, 3, T_FARM, 1},
        {"farm one further", MOVE_LAND, 7, 3, T_FARM, 0},
        {"farm over the tree", MOVE_LAND, 1, 1, T_FARM, 0},
        {"coastal over the coast", MOVE_NAVAL, 4, 0, T_REFINERY, 0}, // 0x911 meets the land of row 2
        {"coastal on water with coast", MOVE_NAVAL, 5, -1, T_REFINERY, 0},
        {"no height stands anywhere", MOVE_LAND, 2, 2, T_FLAT, 1},
        {"unknown type", MOVE_LAND, 0, 0, 200, 0},
    };
    // A footprint has to fit as a whole. The farm at x = 6 covers columns 6 and 7 of the
    // eight-column map and stands; at x = 7 it would need column 8. A type without height has no
    // cell to test and so stands even on the tree.
    for (const auto &c : cases) EXPECT_EQ(place_can_stand(c.move_class, c.x, c.y, c.type), c.want) << c.what;

    world({"~~~~", "~cc~", "~~~~", "~~~~"});
    EXPECT_EQ(place_can_stand(MOVE_NAVAL, 1, 1, T_REFINERY), 1);
    EXPECT_EQ(place_can_stand(MOVE_NAVAL, 1, 0, T_REFINERY), 1);
    // Both coast cells lie inside the 3x3 footprint at (1, 1). With their coast bits gone nothing
    // new blocks the refinery, yet it is refused, because a coastal building needs at least one
    // coast cell beneath it.
    flags(1, 1) &= uint16_t(~TF_COAST), flags(2, 1) &= uint16_t(~TF_COAST);
    EXPECT_EQ(place_can_stand(MOVE_NAVAL, 1, 1, T_REFINERY), 0); // no coast cell
    // With no rows to walk, no coast cell can be found. The coastal rule therefore refuses the
    // type, where the flat land type above was accepted.
    set_type(T_REFINERY, 1, 0, UTF_BUILDING | UTF_COASTAL);
    EXPECT_EQ(place_can_stand(MOVE_NAVAL, 1, 1, T_REFINERY), 0); // no height, but coastal
}

// ---- Occupancy ----------------------------------------------------------------------

TEST(MapOccupancy, TakingOffKeepsAnotherUnitsEntry) {
    world({}, 4);
    Unit &a = add_unit(3, T_WORKER, 0, 1, 1);
    Unit &b = add_unit(4, T_WORKER, 0, 1, 1);
    Unit &f = add_unit(5, T_FLYER, 0, 1, 1);
    place_put_on_tile(&a);
    EXPECT_EQ(map_ground_units[map_index(1, 1)], 3 + 1); // slot + 1
    EXPECT_EQ(map_ground_unit(1, 1), &a);
    // Writes 5, slot 4 plus one, over the 4 that stood for unit a. The flyer goes into a layer of
    // its own and disturbs neither.
    place_put_on_tile(&b);
    place_put_on_tile(&f);
    EXPECT_EQ(flags(1, 1), TF_LAND | TF_GROUND_UNIT | TF_AIR_UNIT);
    EXPECT_EQ(map_air_unit(1, 1), &f);
    // Taking off compares the tile's entry with the unit itself. The entry now names b, so neither
    // it nor the ground flag may be cleared; without that comparison b would vanish from the map
    // while standing on it.
    place_take_off_tile(&a); // b took the tile since
    EXPECT_EQ(map_ground_unit(1, 1), &b);
    EXPECT_NE(flags(1, 1) & TF_GROUND_UNIT, 0);
    place_take_off_tile(&b);
    EXPECT_EQ(map_ground_unit(1, 1), nullptr);
    EXPECT_EQ(flags(1, 1), TF_LAND | TF_AIR_UNIT);
    place_take_off_tile(&f);
    EXPECT_EQ(flags(1, 1), TF_LAND);
    EXPECT_EQ(AirUnitMap[map_index(1, 1)], MAP_NO_UNIT);
}

TEST(MapOccupancy, OffMapUnitsWriteNothing) {
    world({}, 4);
    Unit &a = add_unit(3, T_WORKER, 0, 4, 0); // one past the first row's end
    Unit &b = add_unit(4, T_WORKER, 0, 0, -1);
    place_put_on_tile(&a);
    place_put_on_tile(&b);
    // An unchecked (4, 0) would land on index 4, the first cell of the second row, and (0, -1)
    // ahead of the array. Looking through all 16 cells catches a write that wrapped.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(TileFlagMap[i], TF_LAND) << i;
        EXPECT_EQ(map_ground_units[i], MAP_NO_UNIT) << i;
    }
    // The 3x3 footprint covers columns and rows 2 to 4, of which 2 and 3 exist, so four cells are
    // marked. A wrapped (4, 2) would show up at (0, 3), which is checked separately.
    Unit &big = add_unit(5, T_HALL, 0, 2, 2); // half off the map
    place_occupy_footprint(&big);
    int marked = 0;
    for (int i = 0; i < 16; ++i) marked += (TileFlagMap[i] & TF_BUILDING) ? 1 : 0;
    EXPECT_EQ(marked, 4);
    EXPECT_EQ(flags(0, 3) & TF_BUILDING, 0);
    EXPECT_EQ(map_ground_unit(5, 5), nullptr);
}

TEST(MapOccupancy, FootprintsOccupyAndVacate) {
    world({}, 6);
    Unit &farm = add_unit(10, T_FARM, 0, 1, 1);
    place_occupy_footprint(&farm);
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) {
            EXPECT_EQ(flags(x, y), TF_LAND | TF_BUILDING);
            EXPECT_EQ(map_ground_unit(x, y), &farm);
        }
    // A worker that was put on one cell, and a building from the scenario
    // overlapping another, keep what is theirs when the farm goes.
    Unit &w = add_unit(11, T_WORKER, 0, 1, 1);
    place_put_on_tile(&w);
    Unit &other = add_unit(12, T_FARM, 1, 2, 2);
    place_occupy_footprint(&other);
    // After this the farm's own cells are bare land. At (1, 1) the building bit is gone but the
    // worker's bit and entry stay; at (2, 2) the bit stays too, since the entry there names the
    // other building.
    place_vacate_footprint(&farm);
    EXPECT_EQ(flags(1, 1), TF_LAND | TF_GROUND_UNIT);
    EXPECT_EQ(map_ground_unit(1, 1), &w);
    EXPECT_EQ(flags(2, 1), TF_LAND);
    EXPECT_EQ(map_ground_unit(2, 1), nullptr);
    EXPECT_EQ(flags(2, 2), TF_LAND | TF_BUILDING);
    EXPECT_EQ(map_ground_unit(2, 2), &other);

    Unit &circle = add_unit(13, T_CIRCLE, 15, 4, 4);
    place_occupy_footprint(&circle);
    // A circle sets the no-build bit on its cells and enters no unit, so the ground lookup stays
    // empty. Vacating leaves that bit in place. An oil patch leaves its tiles unmarked.
    EXPECT_EQ(flags(4, 4), TF_LAND | TF_NO_BUILD);
    EXPECT_EQ(map_ground_unit(4, 4), nullptr);
    place_vacate_footprint(&circle);
    EXPECT_EQ(flags(5, 5), TF_LAND | TF_NO_BUILD); // never vacated
    Unit &patch = add_unit(14, T_PATCH, 15, 0, 3);
    place_occupy_footprint(&patch);
    EXPECT_EQ(flags(0, 3), TF_LAND);
}

// ---- Queries ---------------------------------------------------------------------------

TEST(MapQueries, PatchNearBoxRegionAndDistance) {
    world({"........", "........", "...~~...", "........"}, 8);
    Unit &patch = add_unit(20, T_PATCH, 15, 4, 4);
    add_unit(21, T_WORKER, 15, 5, 5);
    // A patch is found by its top-left tile alone: (5, 5) and (4, 5) lie inside its 3x3 box and
    // still give nothing.
    EXPECT_EQ(place_find_patch_at(4, 4), &patch);
    EXPECT_EQ(place_find_patch_at(5, 5), nullptr);
    EXPECT_EQ(place_find_patch_at(4, 5), nullptr);

    // Near: fewer than d free tiles between the boxes on both axes.
    Unit &mine = add_unit(22, T_MINE, 15, 0, 0);
    // The mine covers columns 0 to 2. A hall at column 5 leaves columns 3 and 4 free, and 2 is
    // below the distance of 3; at column 6 three columns are free, which is far enough.
    EXPECT_EQ(place_unit_near_box(T_HALL, 5, 0, 3, UTF_GOLD_MINE), 1); // 2 between
    EXPECT_EQ(place_unit_near_box(T_HALL, 6, 0, 3, UTF_GOLD_MINE), 0); // 3 between
    EXPECT_EQ(place_unit_near_box(T_HALL, 1, 1, 1, UTF_GOLD_MINE), 1); // overlap
    EXPECT_EQ(place_unit_near_box(T_HALL, 5, 0, 3, UTF_OIL_PATCH), 1); // the patch at (4, 4)
    // A dying mine no longer counts, so the spot refused before becomes free.
    mine.state = US_DYING;
    EXPECT_EQ(place_unit_near_box(T_HALL, 5, 0, 3, UTF_GOLD_MINE), 0);

    Unit &farm = add_unit(23, T_FARM, 0, 2, 1);
    // The farm covers (2, 1) to (3, 2), and (3, 2) is a water tile with a region of its own. One
    // matching cell is enough, so both the water and the land region are found in the same box.
    EXPECT_EQ(place_box_has_region(&farm, region(3, 2)), 1);
    EXPECT_EQ(place_box_has_region(&farm, region(0, 0)), 1);
    EXPECT_EQ(place_box_has_region(&farm, 99), 0);

    Unit &w = add_unit(24, T_WORKER, 0, 2, 1);
    // The distance is the larger of the two axis differences. From (5, 3) to the farm's cell (3,
    // 2) they are 2 and 1, giving 2; to the worker's tile (2, 1) they are 3 and 2, giving 3.
    EXPECT_EQ(place_box_distance(map_pack(5, 3), &farm), 2); // to the nearest footprint cell (3, 2)
    EXPECT_EQ(place_box_distance(map_pack(5, 3), &w), 3);    // to the top-left tile
    EXPECT_EQ(place_box_distance(map_pack(3, 2), &farm), 0);
    EXPECT_EQ(place_box_distance(map_pack(0, 0), &farm), 2);
}

// ---- Placement verdicts -------------------------------------------------------------------

namespace {

// One row of the verdict table: setup builds the world, then the named builder asks for the type
// at (x, y). The grid text reads in rows of four cells. A verdict on the whole site fills all 16,
// while blocked tiles are marked one by one inside the footprint.
struct PlaceCase {
    const char *what;
    std::function<void()> setup;
    int builder_type, builder_owner, x, y, type;
    int verdict;
    std::string grid; // 16 characters: the verdict per cell, '-' untouched
};

// 0xEE is the fill the tests put in before the call, so a dash means the check did not write that
// cell. Verdicts are single digits, which keeps the text one character per cell.
std::string grid_text(const uint8_t *g) {
    std::string s;
    for (int k = 0; k < 16; ++k) s += g[k] == 0xEE ? '-' : char('0' + g[k]);
    return s;
}

} // namespace

TEST(MapPlacement, VerdictTable) {
    const std::vector<std::string> land(16, std::string(16, '.'));
    const std::vector<std::string> sea(16, std::string(16, '~'));
    const std::vector<std::string> shore = {
        "........", "........", "ccc.....", "~~~.....", "~~~.....", "~~~~~~~~", "~~~~~~~~", "~~~~~~~~",
    };
    // Returns a closure, so each world is built when its case runs and not while the table is set
    // up. The rows and the extra step are captured by value because the parameters are gone by
    // then.
    auto on = [](std::vector<std::string> rows, std::function<void()> more = {}) {
        return [rows, more] {
            world(rows);
            if (more) more();
        };
    };
    // The digits in these cases are 0 fine, 1 off the map or unknown type, 2 blocked, 3 near a
    // gold mine, 4 near oil, 5 no coast and 6 no patch. For the farm at (3, 4) the grid "00--02--"
    // puts the 2 in the second row and column, which is the tree at (4, 5). With a mine near as
    // well, 3 wins over that 2.
    const PlaceCase cases[] = {
        {"2x2 at the last column", on(land), T_WORKER, 1, 14, 0, T_FARM, 0, "00--00----------"},
        {"2x2 one column further", on(land), T_WORKER, 1, 15, 0, T_FARM, 1, "1111111111111111"},
        {"negative row", on(land), T_WORKER, 1, 0, -1, T_FARM, 1, "1111111111111111"},
        {"unknown type", on(land), T_WORKER, 1, 0, 0, 200, 1, "1111111111111111"},
        {"tree under one cell", on(land, [] { flags(4, 5) |= TF_OBSTACLE; }), T_WORKER, 1, 3, 4, T_FARM, 2,
         "00--02----------"},
        {"mine two tiles away", on(land, [] { add_unit(30, T_MINE, 15, 0, 0); }), T_WORKER, 1, 5, 0, T_HALL,
         3, "3333333333333333"},
        {"mine three tiles away", on(land, [] { add_unit(30, T_MINE, 15, 0, 0); }), T_WORKER, 1, 6, 0, T_HALL,
         0, "000-000-000-----"},
        {"mine near and a tree: 2 only over 0",
         on(land, [] { add_unit(30, T_MINE, 15, 0, 0), flags(6, 1) |= TF_OBSTACLE; }), T_WORKER, 1, 5, 0,
         T_HALL, 3, "3333333333333333"},
        {"coastal on open water", on(sea), T_WORKER, 1, 4, 4, T_REFINERY, 5, "5555555555555555"},
        {"coastal on the shore", on(shore), T_WORKER, 1, 0, 2, T_REFINERY, 0, "000-000-000-----"},
        {"coastal over land", on(shore), T_WORKER, 1, 1, 2, T_REFINERY, 2, "002-002-002-----"},
        {"coastal near oil", on(shore, [] { add_unit(30, T_PATCH, 15, 5, 5); }), T_WORKER, 1, 0, 2,
         T_REFINERY, 4, "4444444444444444"},
        {"exempt coastal near oil", on(shore, [] { add_unit(30, T_PATCH, 15, 5, 5); }), T_WORKER, 1, 0, 2,
         T_YARD, 0, "000-000-000-----"},
        {"exempt type of the other race", on(shore, [] { add_unit(30, T_PATCH, 15, 5, 5); }), T_WORKER_B, 1,
         0, 2, T_YARD, 4, "4444444444444444"},
        {"platform without a patch", on(sea), T_WORKER, 1, 4, 4, T_PLATFORM, 6, "6666666666666666"},
        {"platform on a patch", on(sea, [] { add_unit(30, T_PATCH, 15, 4, 4); }), T_WORKER, 1, 4, 4,
         T_PLATFORM, 0, "000-000-000-----"},
        {"platform beside a patch", on(sea, [] { add_unit(30, T_PATCH, 15, 4, 4); }), T_WORKER, 1, 5, 4,
         T_PLATFORM, 6, "6666666666666666"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        // Added after setup, which empties the unit table. The owner is the computer player, so
        // unexplored ground plays no part here. The worker's type matters for the shipyard, which
        // is exempt from the oil rule for the first race's worker only.
        Unit &b = add_unit(0, c.builder_type, c.builder_owner, 0, 15);
        uint8_t grid[16];
        std::memset(grid, 0xEE, sizeof grid);
        EXPECT_EQ(place_building_check(&b, c.x, c.y, c.type, grid), c.verdict);
        EXPECT_EQ(grid_text(grid), c.grid);
        // The grid is optional; leaving it out must not change the verdict.
        EXPECT_EQ(place_building_check(&b, c.x, c.y, c.type, nullptr), c.verdict);
    }
}

TEST(MapPlacement, UnexploredGroundForTheLocalPlayer) {
    world(std::vector<std::string>(16, std::string(16, '.')));
    fx::ascii_unexplored(4, 0, 1, 16); // column 4 never seen
    flags(4, 1) |= TF_OBSTACLE;
    Unit &local = add_unit(0, T_WORKER, 0, 0, 15);
    Unit &computer = add_unit(1, T_WORKER, 1, 0, 15);
    uint8_t g[16];
    std::memset(g, 0xEE, 16);
    // The farm covers (3, 0) to (4, 1). Tile (4, 0) is unseen and gives 7, while (4, 1) is unseen
    // and blocked and gives 2. For the site as a whole 7 outranks 2.
    EXPECT_EQ(place_building_check(&local, 3, 0, T_FARM, g), PLACE_UNEXPLORED);
    EXPECT_EQ(grid_text(g), "07--02----------"); // a blocked cell shows as blocked
    EXPECT_EQ(place_building_check(&local, 3, 2, T_FARM, g), PLACE_UNEXPLORED);
    // While commands execute, for other players and under the reveal cheat
    // the ground counts as it is.
    eng_dispatching = 1;
    EXPECT_EQ(place_building_check(&local, 3, 2, T_FARM, g), PLACE_OK);
    // With the exploration rule off, the obstacle at (4, 1) is what remains, so the same site
    // turns from unexplored to blocked.
    EXPECT_EQ(place_building_check(&local, 3, 0, T_FARM, g), PLACE_BLOCKED);
    eng_dispatching = 0;
    EXPECT_EQ(place_building_check(&computer, 3, 2, T_FARM, g), PLACE_OK);
    cheat_flags = 0x1;
    EXPECT_EQ(place_building_check(&local, 3, 2, T_FARM, g), PLACE_OK);
    EXPECT_EQ(place_building_check(&local, 3, 0, T_FARM, g), PLACE_BLOCKED);
    // Has to be cleared before the checks that follow, which would otherwise find the exploration
    // rule still switched off.
    cheat_flags = 0;
    // A local slot that is a computer explores nothing: the rule is off for it.
    player_kind[0] = SLOT_COMPUTER;
    EXPECT_EQ(place_building_check(&local, 3, 2, T_FARM, g), PLACE_OK);
    player_kind[0] = SLOT_HUMAN;
    // 7 goes over 3; 5 goes over 7.
    add_unit(30, T_MINE, 15, 0, 6);
    // The hall would cover columns 4 to 6. Column 4 is unseen, and the mine ends at column 2 with
    // one free column between them, so both rules apply and 7 is reported.
    EXPECT_EQ(place_building_check(&local, 4, 6, T_HALL, g), PLACE_UNEXPLORED);
    world(std::vector<std::string>(16, std::string(16, '~')));
    fx::ascii_unexplored(0, 0, 16, 16);
    Unit &l2 = add_unit(0, T_WORKER, 0, 0, 15);
    EXPECT_EQ(place_building_check(&l2, 4, 4, T_REFINERY, g), PLACE_NO_COAST);
}

TEST(MapPlacement, UnitsTheCommandingPlayerCannotSeeDoNotBlockAHuman) {
    world(std::vector<std::string>(8, std::string(8, '.')));
    Unit &w = add_unit(5, T_WORKER, 1, 3, 3);
    place_put_on_tile(&w);
    Unit &human = add_unit(0, T_WORKER, 0, 0, 7);
    Unit &computer = add_unit(1, T_WORKER, 1, 0, 7);
    EXPECT_EQ(place_building_check(&human, 2, 2, T_FARM, nullptr), PLACE_BLOCKED);
    // A set bit in map_visibility means hidden, and bit 0 belongs to player 0. The bit that counts
    // is the commanding player's, and it is consulted for a human builder only: the computer below
    // is still blocked by the same worker.
    map_visibility[map_index(3, 3)] = 0x1; // player 0 does not see the cell now
    EXPECT_EQ(place_building_check(&human, 2, 2, T_FARM, nullptr), PLACE_OK);
    EXPECT_EQ(place_building_check(&computer, 2, 2, T_FARM, nullptr), PLACE_BLOCKED);
    CommandingPlayer = 1; // player 1's bit is clear: it sees the unit
    EXPECT_EQ(place_building_check(&human, 2, 2, T_FARM, nullptr), PLACE_BLOCKED);
    CommandingPlayer = 0;
    flags(3, 3) |= TF_OBSTACLE; // terrain is not hidden
    EXPECT_EQ(place_building_check(&human, 2, 2, T_FARM, nullptr), PLACE_BLOCKED);
}

TEST(MapPlacement, FootprintsLargerThanTheGridStayInsideIt) {
    world(std::vector<std::string>(16, std::string(16, '.')));
    // The verdict has to take in the whole 5x6 footprint although the grid has room for 4x4. The
    // text below therefore shows sixteen zeros next to a blocked verdict.
    flags(4, 5) |= TF_OBSTACLE; // column 4, row 5 of the footprint: outside the grid
    Unit &b = add_unit(0, T_WORKER, 1, 0, 15);
    // Twice the size of the grid: the upper 16 bytes are a guard that must still hold the fill
    // afterwards.
    uint8_t buf[32];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(place_building_check(&b, 0, 0, T_BIG, buf), PLACE_BLOCKED);
    EXPECT_EQ(grid_text(buf), "0000000000000000");
    for (int k = 16; k < 32; ++k) EXPECT_EQ(buf[k], 0xEE) << k;
    set_type(T_REFINERY, 6, 6, UTF_BUILDING | UTF_COASTAL);
    EXPECT_EQ(place_building_check(&b, 0, 0, T_REFINERY, buf), PLACE_NO_COAST);
    for (int k = 16; k < 32; ++k) EXPECT_EQ(buf[k], 0xEE) << k;
}

// ---- Approach points ---------------------------------------------------------------------

TEST(MapApproach, PointsAtBuildingsAndSites) {
    world({}, 32);
    Unit &farm = add_unit(1, T_HALL, 0, 10, 10);
    Unit &u = add_unit(2, T_WORKER, 0, 5, 5);
    u.goal_x = 1, u.goal_y = 2;
    EXPECT_EQ(act_approach_point(&u), map_pack(1, 2)); // no target: the goal
    u.target = unit_ref(&farm);
    EXPECT_EQ(act_approach_point(&u), map_pack(10, 10));
    // The hall covers 10 to 12 on both axes. Each coordinate of the unit is clamped to that range
    // on its own, so 20 becomes 12 while 11 stays. A unit already within the range gets its own
    // position.
    u.tx = 20, u.ty = 11;
    EXPECT_EQ(act_approach_point(&u), map_pack(12, 11)); // x: past the far side; y: inside
    u.tx = 11, u.ty = 12;
    EXPECT_EQ(act_approach_point(&u), map_pack(11, 12));
    act_set_approach(&u);
    EXPECT_EQ(u.goal_x, 11);
    EXPECT_EQ(u.goal_y, 12);
    Unit &other = add_unit(3, T_WORKER, 0, 9, 9);
    u.target = unit_ref(&other);
    // The goal is still (11, 12) from act_set_approach above, not the first one set.
    EXPECT_EQ(act_approach_point(&u), map_pack(11, 12)); // not a building: the goal

    uint32_t pos = map_pack(10, 10);
    EXPECT_EQ(act_build_site_adjust(&u, &pos, T_PLATFORM), 1);
    // A platform sends the builder to the middle of its 3x3 site, one tile in from the corner. The
    // farm further down uses the clamping rule instead: from (9, 1) the nearest tile of the site
    // (3, 3) to (4, 4) is (4, 3).
    EXPECT_EQ(pos, map_pack(11, 11));
    pos = map_pack(3, 3);
    u.tx = 9, u.ty = 1;
    EXPECT_EQ(act_build_site_adjust(&u, &pos, T_FARM), 1);
    EXPECT_EQ(pos, map_pack(4, 3));
}

TEST(MapApproach, ShoreCornersInOrder) {
    world({
        "..........",
        "..........",
        "....~~~...",
        "....~~~...",
        "....~~~...",
        "..........",
    });
    // Puts the whole water block into region 50, so that single corners can then be handed to the
    // land region and the order of choice becomes visible.
    for (int y = 2; y <= 4; ++y)
        for (int x = 4; x <= 6; ++x) region(x, y) = int16_t(50);
    const int16_t land = region(0, 0);
    region(6, 2) = land; // top-right
    region(4, 4) = land; // bottom-left
    uint32_t pos = map_pack(4, 2);
    // The corners of the 3x3 box at (4, 2) are compared with the region of the starting tile. Of
    // top-right and bottom-left, both on land now, top-right is taken; once bottom-right joins the
    // land region it wins over both.
    EXPECT_EQ(act_shore_approach(0, 0, &pos, T_YARD), 1);
    EXPECT_EQ(pos, map_pack(6, 2));
    region(6, 4) = land; // bottom-right comes before
    pos = map_pack(4, 2);
    EXPECT_EQ(act_shore_approach(0, 0, &pos, T_YARD), 1);
    EXPECT_EQ(pos, map_pack(6, 4));
    pos = map_pack(4, 2);
    EXPECT_EQ(act_shore_approach(5, 3, &pos, T_YARD), 1); // the centre's own region: top-left
    EXPECT_EQ(pos, map_pack(4, 2));
    pos = map_pack(8, 4); // no corner in the region; those off the map are passed over
    EXPECT_EQ(act_shore_approach(5, 3, &pos, T_YARD), 0);
    // When no corner fits, the position is left as it was given.
    EXPECT_EQ(pos, map_pack(8, 4));

    // A ground unit bound for a coastal building goes to a shore corner.
    Unit &yard = add_unit(1, T_YARD, 0, 4, 2);
    Unit &u = add_unit(2, T_WORKER, 0, 0, 0);
    u.target = unit_ref(&yard);
    EXPECT_EQ(act_approach_point(&u), map_pack(6, 4));
    uint32_t site = map_pack(4, 2);
    // Building at the shore uses the same corner rule as approaching a finished yard, so both send
    // the land worker to (6, 4).
    EXPECT_EQ(act_build_site_adjust(&u, &site, T_YARD), 1);
    EXPECT_EQ(site, map_pack(6, 4));
}

// ---- Searches -------------------------------------------------------------------------------

TEST(MapSearch, RingAroundABoxWalksFromTheTargetsSide) {
    world({}, 32);
    using C = std::vector<std::pair<int, int>>;
    // The targets sit on the edges between the sides of the box at (10, 10), which is two tiles
    // wide and high. Column 10 still counts as left, 11 as inside and 12 as right; row 11 still
    // counts as above and 12 as below.
    struct Case {
        const char *what;
        int tx, ty;
        C first_ring;
    } cases[] = {
        {"left, above",
         0,
         0,
         {{9, 10},
          {9, 11},
          {9, 12},
          {10, 12},
          {11, 12},
          {12, 12},
          {12, 11},
          {12, 10},
          {12, 9},
          {11, 9},
          {10, 9},
          {9, 9},
          {8, 9}}},
        {"left, below",
         10,
         12,
         {{9, 11},
          {9, 10},
          {9, 9},
          {10, 9},
          {11, 9},
          {12, 9},
          {12, 10},
          {12, 11},
          {12, 12},
          {11, 12},
          {10, 12},
          {9, 12},
          {8, 12}}},
        {"inside, above",
         11,
         0,
         {{10, 9},
          {11, 9},
          {12, 9},
          {12, 10},
          {12, 11},
          {12, 12},
          {11, 12},
          {10, 12},
          {9, 12},
          {9, 11},
          {9, 10},
          {9, 9},
          {9, 8}}},
        {"inside, below",
         11,
         20,
         {{10, 12},
          {11, 12},
          {12, 12},
          {12, 11},
          {12, 10},
          {12, 9},
          {11, 9},
          {10, 9},
          {9, 9},
          {9, 10},
          {9, 11},
          {9, 12},
          {9, 13}}},
        {"right, above",
         12,
         11,
         {{12, 10},
          {12, 11},
          {12, 12},
          {11, 12},
          {10, 12},
          {9, 12},
          {9, 11},
          {9, 10},
          {9, 9},
          {10, 9},
          {11, 9},
          {12, 9},
          {13, 9}}},
        {"right, below",
         30,
         30,
         {{12, 11},
          {12, 10},
          {12, 9},
          {11, 9},
          {10, 9},
          {9, 9},
          {9, 10},
          {9, 11},
          {9, 12},
          {10, 12},
          {11, 12},
          {12, 12},
          {13, 12}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Record r;
        uint32_t pos = map_pack(10, 10);
        EXPECT_EQ(place_ring_search_box(&pos, map_pack(2, 2), map_pack(c.tx, c.ty), 4, record_probe, &r), 0);
        EXPECT_EQ(r.seen, c.first_ring);
        // A failed search leaves pos on the last cell walked, not on the box it started from, so
        // it has to be set again before another search.
        EXPECT_EQ(pos, map_pack(c.first_ring.back().first, c.first_ring.back().second));
    }
    // The second ring starts one step further out: its corner is (8, 8).
    Record r;
    uint32_t pos = map_pack(10, 10);
    EXPECT_EQ(place_ring_search_box(&pos, map_pack(2, 2), map_pack(0, 0), 5, record_probe, &r), 0);
    // The box's height grows by two with each ring and must stay below the limit: from height 2,
    // limit 4 allows one ring and 5 allows two. The first ring has 12 cells and the second 20, and
    // each adds one step outward. That step is also the next ring's first cell, so (8, 9) is
    // offered twice.
    ASSERT_EQ(r.seen.size(), 13u + 21u);
    EXPECT_EQ(r.seen[13], std::make_pair(8, 9));
    EXPECT_EQ(r.seen[17], std::make_pair(8, 13));
    EXPECT_EQ(r.seen[18], std::make_pair(9, 13));
    EXPECT_EQ(r.seen.back(), std::make_pair(7, 8));
    // A box as high as the limit searches nothing; a found cell ends the walk.
    r.seen.clear();
    EXPECT_EQ(place_ring_search_box(&pos, map_pack(2, 2), map_pack(0, 0), 2, record_probe, &r), 0);
    EXPECT_TRUE(r.seen.empty());
    r.accept = [](int x, int y) { return x == 12 && y == 11; };
    pos = map_pack(10, 10);
    EXPECT_EQ(place_ring_search_box(&pos, map_pack(2, 2), map_pack(0, 0), 12, record_probe, &r), 1);
    EXPECT_EQ(pos, map_pack(12, 11));
    // In the walk for a target to the left and above, (12, 11) is the seventh cell, and nothing
    // may be offered after it.
    EXPECT_EQ(r.seen.size(), 7u);
}

TEST(MapSearch, RingAroundABoxOffersOnlyCellsOnTheMap) {
    world({}, 4);
    Record r;
    uint32_t pos = map_pack(0, 0);
    EXPECT_EQ(place_ring_search_box(&pos, map_pack(1, 1), map_pack(3, 3), 3, record_probe, &r), 0);
    // Cells off the map are walked over without being offered, so of the nine steps around the
    // corner tile four reach the probe. The fourth, (2, 1), is the step out towards the next ring.
    EXPECT_EQ(r.seen, cells({{1, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(pos, map_pack(2, 1)); // the last walked cell
}

TEST(MapSearch, RingForAFlagWalksDownEastUpWest) {
    world(std::vector<std::string>(16, std::string(16, '~')));
    const std::vector<std::pair<int, int>> ring = {{4, 5}, {4, 6}, {5, 6}, {6, 6},
                                                   {6, 5}, {6, 4}, {5, 4}, {4, 4}};
    for (const auto &c : ring) flags(c.first, c.second) |= TF_COAST;
    // Taking the found cell away each time reveals the walk order.
    std::vector<std::pair<int, int>> order;
    uint32_t pos = 0;
    // Each call starts over from the centre and returns the first coast tile still left in walking
    // order. Clearing that tile in the body is what lets the loop end, after eight rounds.
    while (place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 2, 0)) {
        order.emplace_back(map_pos_x(pos), map_pos_y(pos));
        flags(map_pos_x(pos), map_pos_y(pos)) &= uint16_t(~TF_COAST);
    }
    EXPECT_EQ(order, ring);
    // Fewer than `limit` rings; a blocked cell or another region is passed over.
    flags(8, 5) |= TF_COAST;
    // The tile is three columns from the centre, yet limit 4 misses it and limit 6 finds it, so
    // the limit must not be read as a radius in tiles.
    EXPECT_EQ(place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 4, 0), 0);
    EXPECT_EQ(place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 6, 0), 1);
    EXPECT_EQ(pos, map_pack(8, 5));
    flags(8, 5) |= TF_GROUND_UNIT;
    EXPECT_EQ(place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 6, 0), 0);
    flags(8, 5) &= uint16_t(~TF_GROUND_UNIT);
    region(8, 5) = 9;
    // The last argument asks for a tile in the same region as the centre. With 0 the foreign
    // region 9 does not matter and the tile is found again.
    EXPECT_EQ(place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 6, 1), 0);
    EXPECT_EQ(place_ring_search_flag(&pos, map_pack(5, 5), MOVE_LANDING, TF_COAST, 6, 0), 1);
}

TEST(MapSearch, SpiralWalksClockwiseAndStopsOutsideTheWantedArea) {
    world({}, 32);
    Record r;
    uint32_t pos = map_pack(5, 5);
    EXPECT_EQ(place_spiral_search(&pos, 3, record_spiral, &r), 0);
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(place_spiral_search(&pos, 4, record_spiral, &r), 0);
    // Corners are offered twice, once at the end of one side and once at the start of the next, so
    // eight cells make 12 calls. A probe that counts or marks cells has to cope with the repeats.
    EXPECT_EQ(r.seen, cells({{4, 4},
                             {5, 4},
                             {6, 4},
                             {6, 4},
                             {6, 5},
                             {6, 6},
                             {6, 6},
                             {5, 6},
                             {4, 6},
                             {4, 6},
                             {4, 5},
                             {4, 4}}));
    r.seen.clear();
    pos = map_pack(5, 5);
    EXPECT_EQ(place_spiral_search(&pos, 5, record_spiral, &r), 0);
    EXPECT_EQ(r.seen.size(), 12u);
    r.seen.clear();
    pos = map_pack(5, 5);
    EXPECT_EQ(place_spiral_search(&pos, 6, record_spiral, &r), 0);
    // The number of rings rises with every second step of the limit: none at 3, one at 4 and 5,
    // two at 6. The second ring has 16 cells and again four repeated corners, which makes 20
    // calls.
    EXPECT_EQ(r.seen.size(), 12u + 20u);
    EXPECT_EQ(r.seen[12], std::make_pair(3, 3));
    // Without the found flag the search ends after the first ring.
    r.seen.clear();
    // Limit 10 leaves room for more rings, so stopping after 12 calls is due to the missing flag
    // alone.
    r.set_found = false;
    pos = map_pack(5, 5);
    EXPECT_EQ(place_spiral_search(&pos, 10, record_spiral, &r), 0);
    EXPECT_EQ(r.seen.size(), 12u);
    r.set_found = true;
    // This cell is two columns from the centre and thus on the second ring, so the search reaches
    // it only because the flag is set during the first.
    r.accept = [](int x, int y) { return x == 7 && y == 6; };
    pos = map_pack(5, 5);
    EXPECT_EQ(place_spiral_search(&pos, 10, record_spiral, &r), 1);
    EXPECT_EQ(pos, map_pack(7, 6));
}
