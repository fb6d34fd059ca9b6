// Scenario reader on the level globals: what the header pass stores and when,
// the default unit and upgrade data, and the body pass creating real units
// with their amounts, guards and rescue marks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mapfile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"

namespace {

using fx::Bytes;

// Tile group g holds the tile numbers 100 g .. 100 g + 15.
Bytes numbered_groups() {
    // The stride of 100 exceeds the 16 entries of a group, so no tile number occurs twice and a
    // number read back from the map names both its group and its place: 103 is entry 3 of group 1.
    std::vector<fx::TileGroup> groups;
    for (int g = 0; g < fx::SCN_TILE_GROUPS; ++g) {
        fx::TileGroup t;
        for (int v = 0; v < 16; ++v) t[size_t(v)] = uint16_t(100 * g + v);
        groups.push_back(t);
    }
    return fx::tile_groups(groups);
}

// Tile groups are given for era 0 only and there is no AI script entry. The header pass succeeds
// without either, while the body pass fails for an era whose groups are absent. The map is
// returned by value, so a test can drop or replace entries for itself.
std::map<uint32_t, Bytes> defaults() {
    return {{RES_UNIT_DEFAULTS, fx::roster_unit_data().image()},
            {RES_UPGRADE_DEFAULTS, fx::roster_upgrade_data().image()},
            {TILE_GROUP_ENTRY[0], numbered_groups()}};
}

int load_header(const Bytes &b) {
    return mapfile_load_header(b.data(), b.size());
}

// An AI script entry whose offset table has `scripts` slots; `reversed` lays
// the scripts out last first.
Bytes ai_scripts(int scripts, bool reversed = false) {
    Bytes b;
    // Offsets count from the start of the entry: the table takes 2 bytes per script and each
    // script 6. Four scripts give 8, 14, 20, 26, or 26, 20, 14, 8 when reversed. In the reversed
    // form the first offset is not the smallest, so halving it would give 13 scripts instead of 4.
    for (int n = 0; n < scripts; ++n)
        fx::append_u16(b, uint16_t(2 * scripts + 6 * (reversed ? scripts - 1 - n : n)));
    for (int n = 0; n < scripts; ++n) b.insert(b.end(), {0, 0, 0, 0, 0, 0});
    return b;
}

} // namespace

// ---- Header pass on the level globals -------------------------------------------

TEST(MapfileLoad, HeaderFillsTheLevel) {
    regions_reset();
    fx::MountedArchive archive(defaults());
    ASSERT_TRUE(archive.ok());
    fx::ScenarioSpec spec;
    spec.description = "Two rivers";
    spec.era = 2;
    spec.side = 64;
    spec.height = 60;
    // Each value encodes its own table and player, so a swapped index shows up. Table 0, player 3
    // gives 3, expected in player_units_allowed; table 5, player 15 gives 0x50F, expected in
    // PlayerLevelResearchBusy.
    spec.alow = fx::scn_allow([](int a, int p) { return uint32_t(0x100 * a + p); });
    spec.aipl = std::array<uint8_t, 16>{0, 1};
    spec.gold = {1234};
    ASSERT_EQ(load_header(fx::scenario_build(spec)), 0);
    EXPECT_STREQ(scenario_description, "Two rivers");
    EXPECT_EQ(map_size, 64);
    EXPECT_EQ(map_era, 2);
    EXPECT_EQ(scenario_height, 60);
    EXPECT_EQ(player_kind[0], SLOT_START);
    EXPECT_EQ(player_race[1], RACE_SECOND);
    EXPECT_EQ(player_gold[0], 1234);
    EXPECT_EQ(player_lumber[3], 1000);
    EXPECT_EQ(PlayerAiScript[1], 1);
    EXPECT_EQ(player_units_allowed[3], 3u);
    EXPECT_EQ(PlayerLevelResearchBusy[15], 0x50Fu);
    // No UDTA or UGRD: the defaults were loaded.
    EXPECT_EQ(utype_hit_points[74], 1200);
    EXPECT_EQ(upgrade_gold_cost[3], 400);
}

TEST(MapfileLoad, AFailedHeaderKeepsSizeEraAndAllowances) {
    regions_reset();
    fx::MountedArchive archive(defaults());
    // These values all differ from what the spec below carries, so a global that was kept can be
    // told from one that was overwritten. Filling the description with 'Z' also removes every
    // terminator, so the string checks hold only if the loader wrote zeros.
    map_size = 32;
    map_era = 1;
    player_units_allowed[0] = 0x77;
    std::memset(scenario_description, 'Z', sizeof scenario_description);
    fx::ScenarioSpec spec;
    spec.side = 128;
    spec.height = 99;
    spec.era = 3;
    // Six tables of 16 players with 4 bytes each make 384 bytes.
    spec.alow = Bytes(384, 0xFF);
    spec.description = "Short";
    auto h = fx::scenario_header(spec);
    // Dropping the last section makes the pass fail after the others could be read. That separates
    // what is stored on the way, the height and description, from what is stored only on success:
    // size, era and allowances.
    h.pop_back(); // SOIL
    ASSERT_EQ(load_header(fx::scn_build(h)), -1);
    EXPECT_EQ(map_size, 32);
    EXPECT_EQ(map_era, 1);
    EXPECT_EQ(player_units_allowed[0], 0x77u);
    EXPECT_EQ(scenario_height, 99); // stored at once
    // Cleared first, then DESC was read before the failure.
    EXPECT_STREQ(scenario_description, "Short");
    EXPECT_EQ(scenario_description[SCENARIO_DESC_BYTES], 0);
}

TEST(MapfileLoad, ScenarioUnitAndUpgradeData) {
    regions_reset();
    fx::MountedArchive archive(defaults());
    fx::ScenarioSpec spec;
    spec.udta =
        fx::roster_unit_data().set("utype_hit_points", 74, 999).set("utype_sheet_era0", 5, 42).udta_section();
    spec.ugrd = fx::roster_upgrade_data().set("upgrade_gold_cost", 3, 55).ugrd_section();
    ASSERT_EQ(load_header(fx::scenario_build(spec)), 0);
    EXPECT_EQ(utype_hit_points[74], 999);
    EXPECT_EQ(upgrade_gold_cost[3], 55);
    EXPECT_EQ(utype_sheet_era0[5], 0xFFFF); // a scenario never sets the sheets

    // A nonzero first word: the section is ignored and the defaults load.
    spec.udta = fx::roster_unit_data().set("utype_hit_points", 74, 999).udta_section(1);
    spec.ugrd = fx::roster_upgrade_data().set("upgrade_gold_cost", 3, 55).ugrd_section(7);
    // There is no reset between the two loads, so the globals still hold 999 and 55 here. Reading
    // 1200 and 400 afterwards proves that the defaults were really loaded over them.
    ASSERT_EQ(load_header(fx::scenario_build(spec)), 0);
    EXPECT_EQ(utype_hit_points[74], 1200);
    EXPECT_EQ(upgrade_gold_cost[3], 400);
}

TEST(MapfileLoad, UnitDataFailures) {
    struct Case {
        const char *name;
        // An empty optional leaves the section out of the scenario, which sends the loader to the
        // archive's default entry instead.
        std::optional<Bytes> udta, ugrd;
        std::map<uint32_t, Bytes> entries;
        int result;
    };
    auto entries_without = [](uint32_t id) {
        auto e = defaults();
        e.erase(id);
        return e;
    };
    auto entries_with = [](uint32_t id, Bytes b) {
        auto e = defaults();
        e[id] = std::move(b);
        return e;
    };
    const Bytes udta = fx::roster_unit_data().udta_section();
    const Bytes ugrd = fx::roster_upgrade_data().ugrd_section();
    // UDTA needs its leading 2-byte word plus 5694 bytes, and anything after that may be missing.
    // The archive's upgrade entry is needed only when the scenario brings no usable section of its
    // own, so the row with UGRD given succeeds without it. The 8193-byte entry is one byte over
    // the limit.
    const Case cases[] = {
        {"UDTA of 2 bytes: an empty image", fx::scn_data_section({}), {}, defaults(), -1},
        {"UDTA one byte short", Bytes(udta.begin(), udta.begin() + 2 + 5693), {}, defaults(), -1},
        {"UDTA of exactly what is read", Bytes(udta.begin(), udta.begin() + 2 + 5694), {}, defaults(), 0},
        {"UGRD one byte short", {}, Bytes(ugrd.begin(), ugrd.end() - 1), defaults(), -1},
        {"no unit defaults", {}, {}, entries_without(RES_UNIT_DEFAULTS), -1},
        {"no upgrade defaults", {}, {}, entries_without(RES_UPGRADE_DEFAULTS), -1},
        {"no upgrade defaults, UGRD given", {}, ugrd, entries_without(RES_UPGRADE_DEFAULTS), 0},
        {"unit defaults above 8192 bytes", {}, {}, entries_with(RES_UNIT_DEFAULTS, Bytes(8193, 0)), -1},
        {"unit defaults too short", {}, {}, entries_with(RES_UNIT_DEFAULTS, Bytes(6201, 0)), -1},
    };
    for (const auto &c : cases) {
        // Each row gets a fresh state and its own archive, so tables loaded by one row cannot
        // carry over into the next.
        regions_reset();
        fx::MountedArchive archive(c.entries);
        fx::ScenarioSpec spec;
        spec.udta = c.udta;
        spec.ugrd = c.ugrd;
        EXPECT_EQ(load_header(fx::scenario_build(spec)), c.result) << c.name;
    }
}

TEST(MapfileLoad, ScriptNumbersMustNameAScript) {
    // A number is valid while it is below the script count: with 3 scripts, 2 passes and 3 fails.
    // Without a script entry there is nothing to compare with, and even 250 is accepted.
    struct Case {
        std::optional<int> scripts; // none: no script entry
        uint8_t number;
        int result;
        bool reversed = false;
    } cases[] = {{3, 2, 0},       {3, 3, -1},      {1, 0, 0}, {1, 1, -1}, {std::nullopt, 250, 0},
                 {4, 3, 0, true}, {4, 4, -1, true}};
    for (const auto &c : cases) {
        regions_reset();
        auto entries = defaults();
        if (c.scripts) entries[RES_AI_SCRIPTS] = ai_scripts(*c.scripts, c.reversed);
        fx::MountedArchive archive(entries);
        if (c.scripts) {
            EXPECT_EQ(mapfile_ai_script_count(), *c.scripts);
        }
        fx::ScenarioSpec spec;
        // The other 15 slots stay 0, which names a script whenever the entry has at least one, so
        // slot 5 alone decides the result.
        spec.aipl = std::array<uint8_t, 16>{};
        (*spec.aipl)[5] = c.number;
        EXPECT_EQ(load_header(fx::scenario_build(spec)), c.result) << int(c.number);
    }
}

// ---- Body pass with real units --------------------------------------------------

namespace {

// Loads a scenario the way level start does: header, cleared world, pool, body.
struct Loaded {
    // As a member, the archive is mounted before the constructor body runs and stays mounted for
    // the life of the object.
    fx::MountedArchive archive{defaults()};
    int header = -1, body = -1;
    explicit Loaded(const fx::ScenarioSpec &spec, int start_units = 0, uint8_t local = 0) {
        regions_reset();
        const Bytes b = fx::scenario_build(spec);
        header = mapfile_load_header(b.data(), b.size());
        // The order matters: the layers are cleared and the pool is set up before the body pass,
        // which writes tiles into the one and takes units from the other. Clearing afterwards
        // would wipe what was just loaded.
        std::memset(&eng_region2.map_layers, 0, sizeof eng_region2.map_layers);
        unit_pool_init();
        local_player = local;
        // The flag is up only during the body pass and comes down whatever that pass returns.
        eng_region2.players.game_loading = 1;
        body = mapfile_load_body(b.data(), b.size(), start_units);
        eng_region2.players.game_loading = 0;
    }
};

// The alive unit standing with its top-left tile at (x, y), or null.
Unit *unit_at(int x, int y) {
    for (Unit &u : unit_table)
        if (unit_alive(&u) && u.tx == x && u.ty == y) return &u;
    return nullptr;
}

fx::ScenarioSpec world_spec() {
    fx::ScenarioSpec spec;
    // Players: 0 human, 1 computer, 2 rescue, 3 friendly rescue, 15 neutral.
    spec.kinds = {0, 1, 6, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};
    // Water starts at column 16, so the oil patch at x 16 and the platform at x 20 stand on it,
    // while the land units use smaller columns.
    spec.map = {"................~~~~~~~~", "................~~~~~~~~", "................~~~~~~~~",
                "................~~~~~~~~", "................~~~~~~~~"};
    return spec;
}

} // namespace

TEST(MapfileLoad, BodyCreatesUnitsWithAmountsAndGuards) {
    fx::ScenarioSpec spec = world_spec();
    // The fields are x, y, type, owner and a data word. On resources its low byte counts units of
    // 25, so 0xFF01 gives 25 and 200 gives 5000, while 0 gives 3000. On the computer's other units
    // a nonzero word makes a guard and is not kept as an amount.
    spec.units = {
        {0, 0, 92, 15, 0},      // gold mine, amount byte 0
        {4, 0, 92, 15, 40},     // 40 x 25
        {8, 0, 92, 15, 0xFF01}, // high byte unused
        {16, 0, 93, 15, 0},     // oil patch (on water)
        {20, 0, 86, 1, 200},    // oil platform (second race: 87)
        {0, 4, 0, 1, 1},        // armed guard of the computer
        {1, 4, 2, 1, 3},        // worker guard: no post
        {2, 4, 58, 1, 9},       // building guard
        {4, 4, 2, 1, 0},        // not a guard
        {5, 4, 2, 2, 0},        // rescue unit
        {6, 4, 2, 3, 0},        // friendly rescue unit
        {7, 4, 2, 0, 0},        // the human's own
    };
    Loaded l(spec);
    ASSERT_EQ(l.header, 0);
    ASSERT_EQ(l.body, 0);
    // Player 1 is of the second race, so its even types become the next odd one: 86 to 87, 0 to 1,
    // 2 to 3, 58 to 59. Players 0, 2 and 3 keep type 2, and the neutral mines are not converted.
    struct Expect {
        int x, y, type, amount;
        uint8_t ai_flags, ai_role;
        bool marked;
    } expect[] = {
        {0, 0, 92, 3000, 0, 0, false},  {4, 0, 92, 1000, 0, 0, false},  {8, 0, 92, 25, 0, 0, false},
        {16, 0, 93, 3000, 0, 0, false}, {20, 0, 87, 5000, 0, 0, false}, {0, 4, 1, 0, 2, 1, false},
        {1, 4, 3, 0, 2, 0, false},      {2, 4, 59, 0, 2, 0, false},     {4, 4, 3, 0, 0, 0, false},
        {5, 4, 2, 0, 0, 0, true},       {6, 4, 2, 0, 0, 0, true},       {7, 4, 2, 0, 0, 0, false},
    };
    for (const auto &e : expect) {
        Unit *u = unit_at(e.x, e.y);
        ASSERT_NE(u, nullptr) << e.x << "," << e.y;
        EXPECT_EQ(u->type, e.type) << e.x << "," << e.y;
        EXPECT_EQ(u->amount, e.amount) << e.x << "," << e.y;
        // Only the guard bit is compared, so other AI flags set at creation do not matter.
        EXPECT_EQ(u->ai_flags & 0x2, e.ai_flags) << e.x << "," << e.y;
        EXPECT_EQ(u->ai_role, e.ai_role) << e.x << "," << e.y;
        EXPECT_EQ((u->flags & UF_MARKED) != 0, e.marked) << e.x << "," << e.y;
    }
    // An armed guard's goal is the tile it was placed on, packed into one value.
    EXPECT_EQ(unit_at(0, 4)->ai_goal, map_pack(0, 4));
    // The tiles went through the era's tile groups.
    EXPECT_EQ(map_tiles[0], 0);
    // Column 23 is water and maps to the first entry of group 1. This is the telling check, since
    // tile 0 above would also match a layer that was merely cleared.
    EXPECT_EQ(map_tiles[23], 100);
}

TEST(MapfileLoad, StartUnitsModeGivesEachMarkerAWorker) {
    fx::ScenarioSpec spec = world_spec();
    // The races are swapped so that the worker's type must follow the marker's owner: player 0
    // gets type 3 and player 1 type 2.
    spec.races = {1, 0};
    spec.units = {{2, 2, 94, 0, 0}, {6, 2, 95, 1, 0}, {9, 2, 58, 1, 0}, {11, 2, 92, 15, 0}};
    Loaded normal(spec);
    ASSERT_EQ(normal.body, 0);
    EXPECT_EQ(unit_at(2, 2), nullptr);
    EXPECT_EQ(unit_at(6, 2), nullptr);
    ASSERT_NE(unit_at(9, 2), nullptr);
    ASSERT_NE(unit_at(11, 2), nullptr);

    // Both objects load into the same globals, so this replaces the first level, and the checks on
    // the normal mode have to come before it.
    Loaded start(spec, 1);
    ASSERT_EQ(start.body, 0);
    ASSERT_NE(unit_at(2, 2), nullptr);
    EXPECT_EQ(unit_at(2, 2)->type, 3); // second race
    ASSERT_NE(unit_at(6, 2), nullptr);
    EXPECT_EQ(unit_at(6, 2)->type, 2);
    EXPECT_EQ(unit_at(9, 2), nullptr);
    ASSERT_NE(unit_at(11, 2), nullptr); // neutral: no filtering
}

TEST(MapfileLoad, HostileUnitsAreSkippedBeforeAnythingIsStored) {
    fx::ScenarioSpec spec = world_spec();
    // On this 32 x 32 map, coordinate 32 is the first one outside and 65535 the largest a 16-bit
    // field holds. Owner 14 has slot kind 3 and owner 200 is beyond the 16 players, so units of
    // either are skipped.
    spec.units =
        {
            {32, 0, 92, 15, 0}, {0, 32, 92, 15, 0}, {65535, 65535, 2, 1, 0},
            {3, 3, 110, 1, 0},  {3, 3, 126, 1, 0},  {3, 3, 255, 1, 0},
            {3, 3, 2, 14, 0},   {3, 3, 2, 200, 0},  {31, 31, 2, 1, 0}, // the last cell is fine
        };
    Loaded l(spec);
    ASSERT_EQ(l.body, 0);
    int alive = 0;
    for (Unit &u : unit_table)
        if (unit_alive(&u)) ++alive;
    EXPECT_EQ(alive, 1);
    ASSERT_NE(unit_at(31, 31), nullptr);
    // Exactly one slot has left the free count, so the skipped entries did not use up pool slots,
    // which counting alive units alone would not reveal.
    EXPECT_EQ(player_unit_slots[OWNER_FREE], UNIT_SLOTS - 1);
}

TEST(MapfileLoad, BodyNeedsTheEraTileGroups) {
    fx::ScenarioSpec spec = world_spec();
    spec.era = 1; // no groups for era 1 in the archive
    Loaded l(spec);
    // The header pass accepts era 1 without looking for its tile groups, so the missing entry
    // surfaces only in the body pass.
    EXPECT_EQ(l.header, 0);
    EXPECT_EQ(l.body, -1);
}
