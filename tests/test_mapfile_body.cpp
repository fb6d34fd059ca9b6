// Scenario reader, body pass: the layers, the OILM rewrite, the section order
// and the placed units with their filters and race variants.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/mapfile.h"
#include "engine/regions.h"
#include "tests/fixtures/scenario.h"

namespace {

using fx::Bytes;
using fx::ScnSection;
using fx::ScnUnit;

// One call of the unit callback. The type is the one handed over after the race variant was
// chosen, so it can differ from the type stored in the record.
struct Placed {
    int x, y, type, owner;
    uint16_t data;
    bool operator==(const Placed &) const = default;
};
// The callbacks have no context argument, so their records live in globals. The Body constructor
// empties both lists, which means a second Body also discards what the first one recorded; check
// the first before making another.
std::vector<Placed> placed;
std::vector<std::pair<int, int>> starts;

void record_unit(int x, int y, int type, int owner, uint16_t data) {
    placed.push_back({x, y, type, owner, data});
}
void record_start(int x, int y) {
    starts.emplace_back(x, y);
}

// Body targets of its own; layers outside the drawn map start as 0x5A5A.
struct Body {
    std::unique_ptr<uint16_t[]> tiles{new uint16_t[MAP_CELLS]};
    std::unique_ptr<uint16_t[]> flags{new uint16_t[MAP_CELLS]};
    std::unique_ptr<int16_t[]> regions{new int16_t[MAP_CELLS]};
    // Slots 0 to 7 cover eight different kinds, so a test picks a kind by choosing the owner.
    // Races alternate, so odd owners are of the second race and their units change type
    // accordingly.
    uint8_t kind[16] = {0, 1, 2, 3, 4, 5, 6, 7, 1, 1, 1, 1, 1, 1, 1, 2};
    uint8_t race[16] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    uint16_t circle = 0xFFFF;
    ScenarioBodyTargets t{};

    explicit Body(uint16_t side = 32) {
        // Fills the whole arrays, not just the drawn map, so a write beyond the map's own cells
        // can be seen. 0x5A5A is also positive as int16_t, so it compares the same in all three
        // layers.
        for (int i = 0; i < MAP_CELLS; ++i) tiles[i] = flags[i] = 0x5A5A, regions[i] = 0x5A5A;
        t.tiles = tiles.get();
        t.flags = flags.get();
        t.regions = regions.get();
        t.kind = kind;
        t.race = race;
        // The body pass takes the map size from here and not from the sections it reads. A test
        // that draws a map of another side has to pass that side to the constructor.
        t.size = side;
        t.height = side;
        t.local_player = 0;
        t.circle_region = &circle;
        t.start_location = record_start;
        t.unit = record_unit;
        placed.clear();
        starts.clear();
    }
    int read(const Bytes &b) { return mapfile_read_body(b.data(), b.size(), t); }
    int read(const std::vector<ScnSection> &s) { return read(fx::scn_build(s)); }
    // Builds the body with the side of the target, so that coordinates are checked against the
    // same map the layers were made for. Returns the reader's result; the kept units are in
    // placed.
    int units(const std::vector<ScnUnit> &u) {
        fx::ScenarioSpec spec;
        spec.side = t.size;
        spec.units = u;
        return read(fx::scenario_body(spec));
    }
};

} // namespace

// ---- Layers and order -----------------------------------------------------------

TEST(MapfileBody, CopiesTheLayersOfADrawing) {
    fx::ScenarioSpec spec;
    spec.map = {"..~~", ".T~c", "R..."};
    Body out;
    ASSERT_EQ(out.read(fx::scenario_body(spec)), 0);
    const auto body = fx::scenario_body(spec);
    // Cells are addressed as y * 32 + x, with the map's side as the row stride. The drawing's
    // second row therefore starts at index 32 and its third at 64.
    EXPECT_EQ(out.tiles[2], fx::scn_tile_value('~'));
    EXPECT_EQ(out.tiles[32 + 1], fx::scn_tile_value('T'));
    EXPECT_EQ(out.tiles[64], fx::scn_tile_value('R'));
    EXPECT_EQ(out.flags[32 + 3], TF_WATER | TF_COAST);
    EXPECT_EQ(out.regions[32 + 1], REGION_TREE);
    EXPECT_EQ(out.regions[0], out.regions[32 * 31 + 31]); // one land area
    EXPECT_NE(out.regions[2], out.regions[0]);
    EXPECT_EQ(out.tiles[32 * 32], 0x5A5A); // past the map's cells: untouched
    EXPECT_EQ(out.flags[32 * 32], 0x5A5A);
}

TEST(MapfileBody, OrderAndSizeRules) {
    fx::ScenarioSpec spec;
    const auto b = fx::scenario_body(spec);
    auto swapped = [&](const char *x, const char *y) {
        auto s = b;
        std::swap(s[size_t(fx::scn_find(s, x))], s[size_t(fx::scn_find(s, y))]);
        return s;
    };
    auto without = [&](const char *tag) {
        auto s = b;
        s.erase(s.begin() + fx::scn_find(s, tag));
        return s;
    };
    // Replaces the contents with n zero bytes. 32768 bytes are 16384 cells of two bytes, a map of
    // 128 by 128, and the reader accepts that much even though this map has a side of 32; one byte
    // more is refused.
    auto sized = [&](const char *tag, size_t n) {
        auto s = b;
        s[size_t(fx::scn_find(s, tag))].data.assign(n, 0);
        return s;
    };
    auto before = [&](ScnSection extra, const char *tag) {
        auto s = b;
        s.insert(s.begin() + fx::scn_find(s, tag), extra);
        return s;
    };
    struct Case {
        const char *name;
        std::vector<ScnSection> sections;
        int result;
    } cases[] = {
        {"complete", b, 0},
        {"header sections before it are skipped", before({"DIM", {1, 2, 3}, {}}, "MTXM"), 0},
        {"unknown tag between rows", before({"XTRA", {9}, {}}, "REGM"), 0},
        {"no MTXM", without("MTXM"), -1},
        {"no SQM", without("SQM"), -1},
        {"no OILM", without("OILM"), -1},
        {"no UNIT", without("UNIT"), -1},
        {"REGM before OILM", swapped("OILM", "REGM"), -1},
        {"MTXM of 32768", sized("MTXM", 32768), 0},
        {"MTXM of 32769", sized("MTXM", 32769), -1},
        {"SQM of 32769", sized("SQM", 32769), -1},
        {"REGM of 40000", sized("REGM", 40000), -1},
        {"OILM of any size", sized("OILM", 3), 0},
        {"UNIT cut short by the buffer",
         [&] {
             auto s = b;
             // Only the length in the head is raised. UNIT is the last section, so the claimed 800
             // bytes run past the end of the buffer; in an earlier section the claim could reach
             // into the ones that follow.
             s.back().length = 800;
             return s;
         }(),
         -1},
    };
    for (const auto &c : cases) {
        Body out;
        EXPECT_EQ(out.read(c.sections), c.result) << c.name;
    }
}

TEST(MapfileBody, OilmRewriteStaysInsideTheMap) {
    fx::ScenarioSpec spec;
    spec.map = {"w.w", "#w."};
    Body out;
    // A stored height far beyond the map; the cells after the map hold a
    // wall bit that must survive.
    out.t.height = 60000;
    // Done after the constructor's fill and before the read. 60000 rows of 32 cells would be
    // 1,920,000 cells, so a rewrite that trusted the height would change these wall bits and then
    // leave the array.
    for (int i = 32 * 32; i < MAP_CELLS; ++i) out.flags[i] = TF_WALL_LOCAL;
    ASSERT_EQ(out.read(fx::scenario_body(spec)), 0);
    EXPECT_EQ(out.flags[0], 0x99); // 0x95 -> (0x95 & 0xFFF3) | 0x8
    EXPECT_EQ(out.flags[2], 0x99);
    EXPECT_EQ(out.flags[32 + 1], 0x99);
    EXPECT_EQ(out.flags[32], 0x99); // already another player's wall
    EXPECT_EQ(out.flags[1], TF_LAND);
    EXPECT_EQ(out.flags[32 * 32], TF_WALL_LOCAL);
    EXPECT_EQ(out.flags[MAP_CELLS - 1], TF_WALL_LOCAL);

    // A height below the side rewrites only that many rows.
    Body low;
    // Row 0 is rewritten to 0x99 and row 1 keeps the 0x95 it was loaded with, so the rewrite is
    // limited by the smaller of height and side.
    low.t.height = 1;
    ASSERT_EQ(low.read(fx::scenario_body(spec)), 0);
    EXPECT_EQ(low.flags[0], 0x99);
    EXPECT_EQ(low.flags[32 + 1], 0x95);
}

// ---- Units ----------------------------------------------------------------------

TEST(MapfileUnits, RecordsAndTrailingBytes) {
    // A record is 8 bytes and an incomplete one at the end is dropped without an error: 23 bytes
    // give two units and ignore the last 7.
    struct Case {
        size_t bytes;
        size_t units;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {23, 2}};
    for (const auto &c : cases) {
        Bytes u = fx::scn_units({{1, 2, 6, 1, 0}, {3, 4, 6, 1, 0}, {5, 6, 6, 1, 0}});
        u.resize(c.bytes);
        fx::ScenarioSpec spec;
        auto body = fx::scenario_body(spec);
        // UNIT must stay the last section the fixture builds, since its data is replaced by
        // position. The three records make 24 bytes, so each size in the table only cuts them.
        body.back().data = u;
        Body out;
        ASSERT_EQ(out.read(body), 0);
        EXPECT_EQ(placed.size(), c.units) << c.bytes;
    }
    Body out;
    ASSERT_EQ(out.units({{5, 6, 6, 1, 0x1234}}), 0);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], (Placed{5, 6, 7, 1, 0x1234})); // second race: 6 -> 7; data as stored
}

TEST(MapfileUnits, Filters) {
    // Players: 0 human (local), 1 computer, 2 passive, 3 nobody, 5 start, 6 rescue.
    struct Case {
        // type is the expected type after the race variant. Type 6 becomes 7 for player 1 of the
        // second race but stays 6 for player 6 of the first. x 65535 is there because it would be
        // -1 as a signed value and so pass a plain test against the side.
        const char *name;
        ScnUnit unit;
        int start_units;
        bool kept;
        int type;
    } cases[] = {
        {"computer footman", {4, 4, 6, 1, 0}, 0, true, 7},
        {"owner 16", {4, 4, 6, 16, 0}, 0, false, 0},
        {"owner 255", {4, 4, 6, 255, 0}, 0, false, 0},
        {"owner 14 (free slots)", {4, 4, 6, 14, 0}, 0, false, 0},
        {"nobody's unit", {4, 4, 6, 3, 0}, 0, false, 0},
        {"type 109 (rubble)", {4, 4, 109, 1, 0}, 0, true, 109},
        {"type 110 (a look)", {4, 4, 110, 1, 0}, 0, false, 0},
        {"type 255", {4, 4, 255, 1, 0}, 0, false, 0},
        {"x at the side", {32, 4, 6, 1, 0}, 0, false, 0},
        {"y at the side", {4, 32, 6, 1, 0}, 0, false, 0},
        {"x 65535", {65535, 0, 92, 2, 0}, 0, false, 0},
        {"last cell", {31, 31, 6, 1, 0}, 0, true, 7},
        {"marker in a normal game", {4, 4, 94, 0, 0}, 0, false, 0},
        {"marker in start-units mode", {4, 4, 94, 0, 0}, 1, true, 2},
        {"second-race marker in start-units mode", {4, 4, 95, 1, 0}, 1, true, 3},
        {"start slot's marker", {4, 4, 94, 5, 0}, 1, true, 3},
        {"other unit in start-units mode", {4, 4, 6, 1, 0}, 1, false, 0},
        {"passive marker is created", {4, 4, 94, 2, 0}, 0, true, 2},
        {"passive units in start-units mode", {4, 4, 92, 2, 0}, 1, true, 92},
        {"rescue unit", {4, 4, 6, 6, 0}, 0, true, 6},
    };
    for (const auto &c : cases) {
        Body out;
        out.t.start_units_only = c.start_units;
        // A filtered unit is not an error: the pass skips it and still returns 0, so only the
        // recorded calls tell whether it was kept.
        ASSERT_EQ(out.units({c.unit}), 0) << c.name;
        // Has to be an ASSERT, because the next check reads placed[0], which doesn't exist when
        // the list is empty.
        ASSERT_EQ(placed.size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept) {
            EXPECT_EQ(placed[0].type, c.type) << c.name;
        }
    }
}

TEST(MapfileUnits, StartLocationsOfTheLocalPlayerOnly) {
    Body out;
    out.t.local_player = 1;
    ASSERT_EQ(
        out.units(
            {{3, 4, 94, 0, 0}, {5, 6, 95, 1, 0}, {7, 8, 94, 1, 0}, {40, 1, 94, 1, 0}, {9, 9, 94, 2, 0}}),
        0);
    // Both marker types count for player 1, and they are reported in record order. The one at x 40
    // is outside the map and is dropped, and those of players 0 and 2 belong to someone else.
    EXPECT_EQ(starts, (std::vector<std::pair<int, int>>{{5, 6}, {7, 8}}));
    ASSERT_EQ(placed.size(), 1u); // only the passive player's marker
    EXPECT_EQ(placed[0], (Placed{9, 9, 2, 2, 0}));
}

TEST(MapfileUnits, RescueCircleRecordsItsRegion) {
    fx::ScenarioSpec spec;
    spec.map = {"....~~~~", "....~~~~"};
    // The first circle lies on the water in columns 4 to 7, so its region differs from that of the
    // land at cell 0. The off-map one comes second, so that it would overwrite the recorded region
    // if it were not skipped.
    spec.units = {{6, 1, 100, 1, 0}, {40, 40, 100, 1, 0}};
    Body out;
    out.t.objective_15 = 1;
    out.t.start_units_only = 1; // the circle is created whatever the mode
    ASSERT_EQ(out.read(fx::scenario_body(spec)), 0);
    // Regions are signed and the circle's region is unsigned, so the cast makes both sides compare
    // as the same 16 bits.
    EXPECT_EQ(out.circle, uint16_t(out.regions[32 + 6]));
    EXPECT_NE(out.circle, uint16_t(out.regions[0]));
    ASSERT_EQ(placed.size(), 1u); // the off-map circle stores nothing
    EXPECT_EQ(placed[0].type, 100);

    // Uses the same units but leaves objective_15 at zero, so the start value of circle must
    // remain. The constructor empties placed, which is why the checks on the first body come
    // before it.
    Body other;
    ASSERT_EQ(other.read(fx::scenario_body(spec)), 0);
    EXPECT_EQ(other.circle, 0xFFFF); // another objective: no region
}

TEST(MapfileUnits, RaceVariants) {
    // Paired types share all but the lowest bit, even for the first race and odd for the second:
    // 19 gives 18 or 19. Types such as 20 and 92 have no partner and stay as they are, and both
    // markers, 94 and 95, turn into 2 or 3.
    struct Case {
        int type, first, second;
    } cases[] = {
        {0, 0, 1},    {1, 0, 1},       {19, 18, 19},    {20, 20, 20},    {25, 25, 25},
        {26, 26, 27}, {33, 32, 33},    {34, 34, 34},    {35, 35, 35},    {36, 36, 37},
        {43, 42, 43}, {44, 44, 44},    {57, 57, 57},    {58, 58, 59},    {91, 90, 91},
        {92, 92, 92}, {93, 93, 93},    {94, 2, 3},      {95, 2, 3},      {96, 96, 97},
        {99, 98, 99}, {100, 100, 100}, {103, 103, 103}, {105, 105, 105}, {109, 109, 109},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mapfile_race_variant(c.type, RACE_FIRST), c.first) << c.type;
        EXPECT_EQ(mapfile_race_variant(c.type, RACE_SECOND), c.second) << c.type;
        // An unset race is treated as the first one, so a player without a race still gets a
        // definite type.
        EXPECT_EQ(mapfile_race_variant(c.type, RACE_UNSET), c.first) << c.type;
    }
}
