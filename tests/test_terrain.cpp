#include <gtest/gtest.h>

#include "engine/regions.h"
#include "engine/terrain.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/tiles.h"

namespace {

uint16_t &tile(int x, int y) {
    return map_tiles[map_index(x, y)];
}
uint16_t &flags(int x, int y) {
    return TileFlagMap[map_index(x, y)];
}
int16_t &region(int x, int y) {
    return RegionMap[map_index(x, y)];
}

// A table of `rows` rows, row r (tile base + r - 1) built by `make`.
template <typename F>
fx::Bytes table_of(int rows, F make) {
    std::vector<fx::EditRow> r;
    for (int k = 1; k <= rows; ++k) r.push_back(make(k));
    return fx::edit_table(r);
}

fx::Bytes plain_table(int rows) {
    return table_of(rows, [](int) { return fx::edit_row_all(1); });
}

// Walls table (base 1), one row per tile 1-54: an intact piece (1-36) turns
// into the damaged piece 37-54 of the same shape; a damaged one opens as 80.
fx::Bytes walls_damage_then_open() {
    return table_of(54, [](int t) {
        fx::EditRow r;
        r.cells[0] = uint16_t(t <= 36 ? 37 + (t - 1) % 18 : 80);
        return r;
    });
}

// Forest rows for tiles base .. base + 2: the first is kept (check above
// 4095); on the others the cell at index k of the 3x3 block becomes tile
// base + 7 + k and the centre opens as tile base + 37. With a walls table of
// three rows the base is 3: neighbours 10 + k, centre 40.
fx::Bytes forest_table() {
    return table_of(3, [](int r) {
        fx::EditRow row;
        if (r == 1) row.check = 5000;
        for (int k = 0; k < 9; ++k) row.cells[k] = uint16_t(8 + k);
        row.cells[4] = uint16_t(EDIT_OPENS | 38);
        return row;
    });
}

struct Tables {
    fx::MountedArchive archive;
    explicit Tables(const fx::Bytes &walls, const fx::Bytes &forest = plain_table(3),
                    const fx::Bytes &rock = plain_table(3), int era = 0)
        : archive(fx::terrain_entries(era, fx::tile_groups({}), walls, forest, rock)) {}
};

} // namespace

// ---- Tile conversion ---------------------------------------------------------

TEST(TerrainLoad, TileValuesConvertThroughTheErasGroupTable) {
    regions_reset();
    fx::ascii_map({}, 4);
    fx::TileGroup g0{}, g1{}, g2{};
    for (int k = 0; k < 16; ++k)
        g0[k] = uint16_t(100 + k), g1[k] = uint16_t(200 + k), g2[k] = uint16_t(300 + k);
    g2[5] = 0x1234; // byte 42 x 2 + 2 x 5 = 94
    fx::MountedArchive a(fx::terrain_entries(2, fx::tile_groups({g0, g1, g2}), {}, {}, {}));
    ASSERT_TRUE(a.ok());
    tile(0, 0) = 0x25;
    tile(1, 0) = 0x00;
    tile(2, 0) = 0x1F;
    tile(3, 3) = 0x35; // group 3 lies beyond the table: unchanged
    ASSERT_EQ(tile_load_tileset_groups(2), 0);
    EXPECT_EQ(tile(0, 0), 0x1234);
    EXPECT_EQ(tile(1, 0), 100);
    EXPECT_EQ(tile(2, 0), 215);
    EXPECT_EQ(tile(3, 3), 0x35);
    EXPECT_EQ(tile(3, 2), 100); // every cell of the map is converted
}

TEST(TerrainLoad, MissingOrOversizedGroupTableFails) {
    regions_reset();
    fx::ascii_map({}, 4);
    {
        fx::MountedArchive a(fx::terrain_entries(0, fx::Bytes(TILE_GROUPS_MAX_BYTES + 1, 0), {}, {}, {}));
        tile(0, 0) = 7;
        EXPECT_EQ(tile_load_tileset_groups(0), -1);
        EXPECT_EQ(tile(0, 0), 7);
        EXPECT_EQ(tile_load_tileset_groups(1), -1); // era 1's entry is absent
    }
    fx::MountedArchive a(fx::terrain_entries(0, fx::Bytes(TILE_GROUPS_MAX_BYTES, 0), {}, {}, {}));
    EXPECT_EQ(tile_load_tileset_groups(0), 0);
    EXPECT_EQ(tile(0, 0), 0);
}

TEST(TerrainLoad, EditTablesLoadWithTheirBases) {
    regions_reset();
    Tables t(plain_table(5), plain_table(4), plain_table(2), 3);
    ASSERT_TRUE(t.archive.ok());
    ASSERT_EQ(tile_load_fix_tables(3), 0);
    EXPECT_EQ(edit_walls.base, 1);
    EXPECT_EQ(edit_walls.rows, 5);
    EXPECT_EQ(edit_forest.base, 5);
    EXPECT_EQ(edit_rock.base, 5 + 4 - 1);
    EXPECT_EQ(edit_rock.columns, 10);
    EXPECT_EQ(edit_rock.values[1], 1);
}

TEST(TerrainLoad, MalformedEditTablesAreRefusedAndKeepTheLoadedOnes) {
    struct Case {
        const char *what;
        fx::Bytes forest;
    };
    const Case cases[] = {
        {"nine columns", fx::edit_table({fx::edit_row_all(1)}, 9)},
        {"zero columns", fx::edit_table_raw(0, 5, {})},
        {"more than 850 values", fx::edit_table_raw(10, 86, std::vector<uint16_t>(860, 1))},
        {"values cut short", fx::edit_table_raw(10, 2, std::vector<uint16_t>(19, 1))},
        {"header cut short", fx::Bytes{10, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        regions_reset();
        {
            Tables good(plain_table(4));
            ASSERT_EQ(tile_load_fix_tables(0), 0);
        }
        Tables bad(plain_table(7), c.forest);
        ASSERT_TRUE(bad.archive.ok());
        EXPECT_EQ(tile_load_fix_tables(0), -1);
        EXPECT_EQ(edit_walls.rows, 4);
        EXPECT_EQ(edit_forest.rows, 3);
    }
    regions_reset();
    Tables wide(plain_table(2), fx::edit_table({fx::edit_row_all(1), fx::edit_row_all(1)}, 12));
    EXPECT_EQ(tile_load_fix_tables(0), 0); // more than ten columns is fine
    EXPECT_EQ(edit_forest.columns, 12);
}

// ---- Trees and rock --------------------------------------------------------------

TEST(TerrainEdit, ForestEditRewritesTreesAndOpensTheCentre) {
    regions_reset();
    Tables t(plain_table(3), forest_table());
    ASSERT_EQ(tile_load_fix_tables(0), 0);
    ASSERT_EQ(edit_forest.base, 3);
    fx::ascii_map({".....", ".TTT.", ".tT..", ".TTT.", "....."});
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) tile(x, y) = 4;
    tile(3, 2) = 9;  // land, not a tree: left alone
    tile(1, 3) = 3;  // check value above 4095: kept
    tile(2, 3) = 2;  // below the table's base: kept
    tile(3, 3) = 30; // beyond the table's rows: kept
    tile_fix_forest_at(2, 2, 0x4001);
    EXPECT_EQ(tile(1, 1), 10);
    EXPECT_EQ(tile(2, 1), 11);
    EXPECT_EQ(tile(3, 1), 12);
    EXPECT_EQ(tile(1, 2), 13); // a reserved tree is edited too
    EXPECT_EQ(tile(2, 2), 40);
    EXPECT_EQ(tile(3, 2), 9);
    EXPECT_EQ(tile(1, 3), 3);
    EXPECT_EQ(tile(2, 3), 2);
    EXPECT_EQ(tile(3, 3), 30);
    EXPECT_EQ(region(2, 2), 0x4001);
    EXPECT_EQ(flags(2, 2) & TF_OBSTACLE, 0);
    EXPECT_EQ(region(1, 1), REGION_TREE);
    EXPECT_NE(flags(1, 1) & TF_OBSTACLE, 0);
}

TEST(TerrainEdit, EditOnTheMapEdgeChangesOnlyInsideCells) {
    regions_reset();
    Tables t(plain_table(3), forest_table());
    ASSERT_EQ(tile_load_fix_tables(0), 0);
    fx::ascii_map({"TT..", "TT..", "....", "TTTT"});
    for (int i = 0; i < 16; ++i) map_tiles[i] = 4;
    tile_fix_forest_at(0, 0, 0x4002);
    EXPECT_EQ(tile(0, 0), 40);
    EXPECT_EQ(tile(1, 0), 15);
    EXPECT_EQ(tile(0, 1), 17);
    EXPECT_EQ(tile(1, 1), 18);
    // The row below the map's last row is not the next row's start.
    tile_fix_forest_at(3, 3, 0x4003);
    EXPECT_EQ(tile(3, 3), 40);
    EXPECT_EQ(tile(2, 3), 13);
    EXPECT_EQ(tile(0, 0), 40);
    EXPECT_EQ(tile(0, 1), 17);
}

TEST(TerrainEdit, BlastedCellClearsRockTreesAndWallsAround) {
    regions_reset();
    const fx::Bytes rock = table_of(2, [](int) {
        fx::EditRow r = fx::edit_row_all(2);
        r.cells[4] = EDIT_OPENS | 5;
        return r;
    });
    Tables t(walls_damage_then_open(), forest_table(), rock);
    ASSERT_EQ(tile_load_fix_tables(0), 0);
    ASSERT_EQ(edit_forest.base, 54);
    ASSERT_EQ(edit_rock.base, 56);
    fx::ascii_map({"........", "........", "........", "........", "...#R...", "...T....", "........"});
    region(3, 3) = 0x4007;
    tile(4, 4) = 56; // rock row 1, at offset (1, 1)
    tile(3, 5) = 55; // forest row 2, at offset (0, 2)
    tile(3, 4) = 5;  // intact wall, at offset (0, 1)
    tile_fix_neighbours(3, 3);
    EXPECT_EQ(region(4, 4), 0x4007);
    EXPECT_EQ(tile(4, 4), 56 + 4);
    EXPECT_EQ(flags(4, 4) & TF_OBSTACLE, 0);
    EXPECT_EQ(region(3, 5), 0x4007);
    EXPECT_EQ(tile(3, 5), 54 + 37);
    // The wall was hit twice: damaged first, then opened.
    EXPECT_EQ(tile(3, 4), 80);
    EXPECT_EQ(flags(3, 4) & TF_WALL, 0);
}

// ---- Regions ---------------------------------------------------------------------

TEST(TerrainRegion, OpenedRegionsThatTouchMergeIntoTheNewerOne) {
    regions_reset();
    fx::ascii_map({"....~....", "....~....", "....~....", "....T....", "....~....", "....~...."});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) region(x, y) = 0x4001;
    for (int y = 0; y < 6; ++y)
        for (int x = 5; x < 9; ++x) region(x, y) = 0x4002;
    region(0, 5) = 7; // an id from the scenario (no 0x4000 bit) is never merged
    region(4, 3) = 0x4003;
    tile_spread_region(4, 3, 0x4003);
    EXPECT_EQ(region(0, 0), 0x4003);
    EXPECT_EQ(region(8, 5), 0x4003);
    EXPECT_EQ(region(3, 3), 0x4003);
    EXPECT_EQ(region(0, 5), 7);
    // The water on either side keeps its own regions.
    EXPECT_EQ(region(4, 0) & REGION_OPENED, 0);
    EXPECT_EQ(region(4, 5) & REGION_OPENED, 0);
}

TEST(TerrainRegion, JoinCellsTakeTheFirstOpenedId) {
    regions_reset();
    fx::ascii_map({"......", ".jj...", ".jjjj.", "....j.", "......"});
    tile_spread_region(1, 1, 0x4004);
    // (1, 1) and the join cells of the 3x3 block from it rightwards and down.
    EXPECT_EQ(fx::ascii_regions(), "000000\n"
                                   "0**000\n"
                                   "0***j0\n"
                                   "0000j0\n"
                                   "000000\n"
                                   "000000\n");
    EXPECT_EQ(region(1, 1), 0x4004);
    EXPECT_EQ(region(2, 1), 0x4004);
    EXPECT_EQ(region(1, 2), 0x4004);
    EXPECT_EQ(region(3, 2), 0x4004);
    EXPECT_EQ(region(4, 2), REGION_JOIN);
    EXPECT_EQ(region(4, 3), REGION_JOIN);
}

TEST(TerrainRegion, TreeReservationAndOffMapCells) {
    regions_reset();
    fx::ascii_map({"T.", ".T"});
    tile_reserve_tree(0, 0);
    EXPECT_EQ(tile_region_at(0, 0), REGION_TREE_RESERVED);
    tile_unreserve_tree(0, 0);
    EXPECT_EQ(tile_region_at(0, 0), REGION_TREE);
    const int before = tile_region_at(1, 0);
    tile_unreserve_tree(1, 0); // not reserved: unchanged
    EXPECT_EQ(tile_region_at(1, 0), before);
    // Coordinates past a row's end do not reach the next row.
    tile_reserve_tree(2, 0);
    tile_reserve_tree(-1, 1);
    EXPECT_EQ(tile_region_at(0, 1), before);
    EXPECT_EQ(tile_region_at(1, 0), before);
    EXPECT_EQ(tile_region_at(2, 0), REGION_OFF_MAP);
    EXPECT_EQ(tile_region_at(0, -1), REGION_OFF_MAP);
    tile_place_wall(2, 0, 0);
    tile_place_wall(0, 2, 0);
    EXPECT_EQ(tile(0, 1), 0);
    EXPECT_EQ(flags(0, 1), TF_LAND);
}

// ---- Walls -------------------------------------------------------------------------

TEST(TerrainWall, ConnectionCodesGiveTheirTiles) {
    static constexpr int OFFSET[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17};
    for (int code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        regions_reset();
        fx::ascii_map({"...", ".#.", "..."});
        if (code & 1) flags(1, 2) |= TF_WALL_OTHER;
        if (code & 2) flags(2, 1) |= TF_WALL_LOCAL;
        if (code & 4) flags(1, 0) |= TF_WALL_OTHER;
        if (code & 8) flags(0, 1) |= TF_WALL_LOCAL;
        EXPECT_EQ(tile_wall_code(1, 1), code);
        tile(1, 1) = 1;
        tile_wall_connect(1, 1);
        EXPECT_EQ(tile(1, 1), OFFSET[code] + 1);
        tile(1, 1) = 40; // a damaged piece reconnects as the first kind
        tile_wall_connect(1, 1);
        EXPECT_EQ(tile(1, 1), OFFSET[code] + 1);
        tile(1, 1) = 25;
        tile_wall_connect(1, 1);
        EXPECT_EQ(tile(1, 1), OFFSET[code] + 19);
    }
}

TEST(TerrainWall, PlacedWallsConnectToTheirNeighbours) {
    regions_reset();
    player_kind[0] = SLOT_HUMAN;
    player_race[0] = RACE_FIRST;
    player_kind[1] = SLOT_COMPUTER;
    player_race[1] = RACE_SECOND;
    fx::ascii_map({}, 7);
    tile_place_wall(0, 4, 0);
    EXPECT_EQ(tile(0, 4), 1); // isolated
    EXPECT_EQ(flags(0, 4), TF_LAND | 0x95);
    tile_place_wall(2, 1, 1);
    tile_place_wall(1, 2, 1);
    tile_place_wall(3, 2, 1);
    tile_place_wall(2, 3, 1);
    EXPECT_EQ(tile(2, 1), 19);
    tile_place_wall(2, 2, 1);
    EXPECT_EQ(flags(2, 2), TF_LAND | 0x99);
    EXPECT_EQ(tile(2, 2), 36); // walls on all four sides
    EXPECT_EQ(tile(2, 1), 19 + 1);
    EXPECT_EQ(tile(2, 3), 19 + 4);
    EXPECT_EQ(tile(1, 2), 19 + 2);
    EXPECT_EQ(tile(3, 2), 19 + 9);
    // A 2x2 block: each piece ends with the code of its two neighbours.
    tile_place_wall(6, 6, 0);
    tile_place_wall(5, 6, 0);
    EXPECT_EQ(tile(6, 6), 1 + 9); // west only
    tile_place_wall(6, 5, 0);
    tile_place_wall(5, 5, 0);
    EXPECT_EQ(tile(5, 5), 1 + 3);  // south, east
    EXPECT_EQ(tile(6, 5), 1 + 10); // south, west
    EXPECT_EQ(tile(5, 6), 1 + 7);  // north, east
    EXPECT_EQ(tile(6, 6), 1 + 14); // north, west
}

TEST(TerrainWall, DestroyingIntactAndDamagedPieces) {
    regions_reset();
    Tables t(walls_damage_then_open());
    ASSERT_EQ(tile_load_fix_tables(0), 0);
    fx::ascii_map({"......", "..#...", ".###..", "..#...", "......", "....#."});
    tile(1, 2) = 5;
    tile(2, 2) = 40;
    tile(3, 2) = 7;
    tile(2, 1) = 9;
    tile(2, 3) = 41;
    tile(4, 5) = 60; // beyond the table
    region(3, 3) = 0x4005;
    // An intact piece only turns damaged.
    tile_wall_destroyed(2, 1);
    EXPECT_EQ(tile(2, 1), 37 + 8);
    EXPECT_NE(flags(2, 1) & TF_WALL, 0);
    tile(2, 1) = 9;
    // A damaged piece opens and damages its intact neighbours.
    tile_wall_destroyed(2, 2);
    EXPECT_EQ(tile(2, 2), 80);
    EXPECT_EQ(flags(2, 2), TF_LAND);
    EXPECT_EQ(region(2, 2), 0x4005);
    EXPECT_EQ(tile(3, 2), 37 + 6);
    EXPECT_EQ(tile(1, 2), 37 + 4);
    EXPECT_EQ(tile(2, 1), 37 + 8);
    EXPECT_EQ(tile(2, 3), 41); // already damaged: not touched
    EXPECT_NE(flags(2, 3) & TF_WALL, 0);
    // A tile outside the wall table stays as it is.
    tile_wall_destroyed(4, 5);
    EXPECT_EQ(tile(4, 5), 60);
    EXPECT_NE(flags(4, 5) & TF_WALL, 0);
}

TEST(TerrainWall, AWallAcrossTheWholeMapFallsAsOneChain) {
    regions_reset();
    // Every piece opens when destroyed, so one blow runs along the wall.
    Tables t(table_of(54, [](int) {
        fx::EditRow r;
        r.cells[0] = 80;
        return r;
    }));
    ASSERT_EQ(tile_load_fix_tables(0), 0);
    fx::ascii_map({}, MAP_MAX);
    // A serpentine wall: every row, joined at alternate ends.
    for (int y = 0; y < MAP_MAX; ++y)
        for (int x = 0; x < MAP_MAX; ++x) {
            const bool joint = y % 2 == 1 ? (y / 2 % 2 == 0 ? x == MAP_MAX - 1 : x == 0) : true;
            if (!joint) continue;
            flags(x, y) = 0x99;
            tile(x, y) = 3;
        }
    tile_wall_destroyed(0, 0);
    int walls = 0, opened = 0;
    for (int i = 0; i < MAP_CELLS; ++i) {
        if (TileFlagMap[i] & TF_WALL) ++walls;
        if (map_tiles[i] == 80) {
            ++opened;
            EXPECT_EQ(RegionMap[i], REGION_OPENED);
        }
    }
    EXPECT_EQ(walls, 0);
    EXPECT_EQ(opened, MAP_MAX * MAP_MAX / 2 + MAP_MAX / 2);
}

// ---- Tree search -------------------------------------------------------------------

TEST(TerrainTree, FindsTheNearestReachableTree) {
    regions_reset();
    fx::ascii_map({
        "..........",
        "..........",
        "..........",
        ".......~T.",
        "..........",
        "..........",
        ".....T....",
        "..........",
    });
    const uint32_t worker = map_pack(3, 4);
    uint32_t pos = worker;
    ASSERT_EQ(tile_find_near_tree(&pos, 8), 1);
    EXPECT_EQ(pos, map_pack(5, 6));
    // Ring of side 3 only: the tree two tiles away is out of reach.
    pos = worker;
    EXPECT_EQ(tile_find_near_tree(&pos, 4), 0);
}

TEST(TerrainTree, ProbeNeedsAPassableNeighbourInTheRegion) {
    regions_reset();
    fx::ascii_map({"~~~~~", "~~T~~", "~~.~~", "~~~~~", "....."});
    const int land = tile_region_at(2, 2);
    int found = 0;
    EXPECT_EQ(tile_region_probe(land, map_pack(2, 2), &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(tile_region_probe(land, map_pack(2, 1), &found), 1);
    flags(2, 2) |= TF_GROUND_UNIT;
    EXPECT_EQ(tile_region_probe(land, map_pack(2, 1), &found), 0);
    EXPECT_EQ(tile_region_probe(tile_region_at(0, 4), map_pack(2, 1), &found), 0);
    // From the far shore: the third ring, which holds the tree, no longer
    // touches the worker's region, so the search stops there.
    uint32_t pos = map_pack(2, 4);
    EXPECT_EQ(tile_find_near_tree(&pos, 15), 0);
}
