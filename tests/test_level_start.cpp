// Level start through the game-start paths: the ordered reset of the tables,
// the masks, stocks and scripts a new game begins with, the demo's open map,
// repeatable draws and failed starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "engine/eng.h"
#include "engine/level.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"

namespace {

constexpr uint32_t CUSTOM_MAP = 1281;
constexpr uint32_t OTHER_MAP = 1282;
constexpr uint32_t CAMPAIGN_MAP = 1050;      // mission 4
constexpr uint32_t LATE_CAMPAIGN_MAP = 1255; // mission 28
constexpr uint32_t DEMO_MAP = 1110;

// Terrain tables of every era: one group per drawing terrain, one-row edit tables.
std::map<uint32_t, fx::Bytes> terrain_all_eras() {
    // Gives each group sixteen tile numbers of its own, g * 16 + v, so group 2 holds 32 to 47 and
    // no tile number occurs in two groups.
    std::vector<fx::TileGroup> groups(fx::SCN_TILE_GROUPS);
    for (int g = 0; g < fx::SCN_TILE_GROUPS; ++g)
        for (int v = 0; v < 16; ++v) groups[g][v] = uint16_t(g * 16 + v);
    const fx::Bytes table = fx::edit_table({fx::edit_row_all(0)});
    // The four eras' entries are merged by resource id. An id that came up twice would keep the
    // bytes of the later era.
    std::map<uint32_t, fx::Bytes> out;
    for (int era = 0; era < 4; ++era)
        for (auto &[id, b] : fx::terrain_entries(era, fx::tile_groups(groups), table, table, table))
            out[id] = b;
    return out;
}

// A data folder whose main archive holds the default unit and upgrade data,
// the terrain tables and these maps.
struct Level {
    fx::DataSet ds;
    // Packs everything into one main archive before any start is tried. Passing false for
    // with_terrain leaves the terrain tables out while the maps stay in, which is how a rejected
    // start is provoked. Maps are entered last, so a map given the id of a default table would
    // replace that table.
    explicit Level(const std::map<uint32_t, fx::ScenarioSpec> &maps, bool with_terrain = true) {
        std::map<uint32_t, fx::Bytes> entries;
        if (with_terrain) entries = terrain_all_eras();
        entries[RES_UNIT_DEFAULTS] = fx::roster_unit_data().image();
        entries[RES_UPGRADE_DEFAULTS] = fx::roster_upgrade_data().image();
        entries[RES_ANIM_SCRIPTS] = fx::world_anim_scripts();
        for (const auto &[id, spec] : maps) entries[id] = fx::scenario_build(spec);
        ds.write_main(fx::archive_of(entries));
        ds.use_trace();
    }
};

// Leaves the rest of the scenario at its defaults. The numbers are the map file's own slot codes,
// not the SLOT_ values found in player_kind afterwards: in a custom game the tests expect code 5
// to become the human, 6 a passive slot and 7 a computer.
fx::ScenarioSpec spec_with_kinds(std::array<uint8_t, 16> kinds) {
    fx::ScenarioSpec s;
    s.kinds = kinds;
    return s;
}

// State a previous game might have left everywhere level start resets.
void dirty_the_world() {
    // Everything below gets a value the start is expected to replace, so a table that the reset
    // passes over shows up in the checks. A new table that level start clears needs a line here as
    // well, or its check could pass on memory that was zero anyway.
    std::memset(eng_region2.players.upgrade_level, 5, sizeof eng_region2.players.upgrade_level);
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        player_score[p] = 9;
        player_kills[p] = 3;
        player_razings[p] = 4;
        player_gold_total[p] = player_lumber_total[p] = player_oil_total[p] = 100;
        PlayerResearchBusy[p] = PlayerLevelResearchBusy[p] = 7;
        player_researched[p] = 1;
        player_units_allowed[p] = player_research_allowed[p] = player_upgrades_allowed[p] = 2;
        PlayerAiScript[p] = 9;
        player_rescued_count[p] = player_delivered_count[p] = 2;
    }
    // With every bit set beforehand, what is left after the start is exactly the set of bits the
    // start lets through, which the test compares with CHEATS_KEPT.
    cheat_flags = 0xFFFFFFFFu;
    std::fill(std::begin(map_fog_explored), std::end(map_fog_explored), uint8_t(3));
    std::fill(std::begin(map_fog_view), std::end(map_fog_view), uint8_t(3));
    std::fill(std::begin(map_visibility), std::end(map_visibility), uint8_t(1));
    std::fill(std::begin(PathScratchMap), std::end(PathScratchMap), uint8_t(0));
    std::fill(std::begin(map_ground_units), std::end(map_ground_units), uint16_t(5));
    std::fill(std::begin(AirUnitMap), std::end(AirUnitMap), uint16_t(5));
    // Fills whole records, so free slots have to be marked free by the start itself and cannot
    // pass by being zero.
    std::memset(effect_table, 0xAB, sizeof effect_table);
    local_player = 7;
}

// Taking the array by reference deduces N, so the comparison covers the declared size and not the
// part the loaded map uses. T is deduced from both arguments, which is why callers cast literals
// to the element type: a plain 0 against a uint8_t layer would not compile.
template <typename T, size_t N>
bool all_of(const T (&layer)[N], T value) {
    return std::all_of(std::begin(layer), std::end(layer), [&](T v) { return v == value; });
}

} // namespace

TEST(LevelStart, ResetsEveryTableForANewGame) {
    Level lv({{CUSTOM_MAP, fx::ScenarioSpec{}}});
    dirty_the_world();
    // The first argument is 0 for a custom game and 1 for a campaign mission; the last is the
    // start-resource level, where 0 leaves the map's stocks alone. The ASSERT stops the test here
    // if the start fails, since the tables would then say nothing about a reset.
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(game_is_loading(), 0);

    for (int p = 0; p < MAX_PLAYERS; ++p) {
        for (int l = 0; l < UPGRADE_LEVEL_ROWS; ++l) EXPECT_EQ(eng_region2.players.upgrade_level[l][p], 0);
        EXPECT_EQ(player_score[p], 0);
        EXPECT_EQ(player_kills[p], 0);
        EXPECT_EQ(player_razings[p], 0);
        EXPECT_EQ(player_gold_total[p], 0);
        EXPECT_EQ(player_lumber_total[p], 0);
        EXPECT_EQ(player_oil_total[p], 0);
        EXPECT_EQ(player_rescued_count[p], 0);
        EXPECT_EQ(player_delivered_count[p], 0);
        // A custom game allows everything.
        EXPECT_EQ(player_units_allowed[p], ALLOW_ALL);
        EXPECT_EQ(player_research_allowed[p], ALLOW_ALL);
        EXPECT_EQ(player_upgrades_allowed[p], ALLOW_ALL);
        EXPECT_EQ(player_researched[p], START_RESEARCHED);
        EXPECT_EQ(PlayerResearchBusy[p], 0u);
        EXPECT_EQ(PlayerLevelResearchBusy[p], 0u);
        // The map has no script section: no script number survives.
        EXPECT_EQ(PlayerAiScript[p], 0);
        // The map's stocks (level 0 keeps them).
        EXPECT_EQ(player_gold[p], 2000);
        EXPECT_EQ(player_lumber[p], 1000);
        EXPECT_EQ(player_oil[p], 500);
    }
    EXPECT_EQ(cheat_flags, CHEATS_KEPT);

    // Every layer at its full size, not just the 32 x 32 map.
    EXPECT_TRUE(all_of(map_fog_explored, FOG_NEVER_SEEN));
    EXPECT_TRUE(all_of(map_fog_view, FOG_NEVER_SEEN));
    EXPECT_TRUE(all_of(map_visibility, uint8_t(0xFF)));
    EXPECT_TRUE(all_of(PathScratchMap, uint8_t(0xFF)));
    EXPECT_TRUE(all_of(map_ground_units, MAP_NO_UNIT));
    EXPECT_TRUE(all_of(AirUnitMap, MAP_NO_UNIT));

    // Two building fires, then the static click marker in record 2.
    EXPECT_EQ(effect_table[0].kind, EFFECT_KIND_SMOKE);
    EXPECT_EQ(effect_table[1].kind, EFFECT_KIND_FIRE);
    EXPECT_EQ(effect_table[2].kind, EFFECT_KIND_CLICK_MARKER);
    EXPECT_EQ(effect_table[2].phase, EFFECT_PHASE_STATIC);
    // Used records may carry other status bits, so only the free bit is tested in them. From
    // record 3 on the status must equal EFS_FREE exactly.
    for (int e = 0; e < 3; ++e) EXPECT_EQ(effect_table[e].status & EFS_FREE, 0) << e;
    for (int e = 3; e < EFFECT_SLOTS; ++e) ASSERT_EQ(effect_table[e].status, EFS_FREE) << e;

    // The default map: player 0 a start slot, player 1 a computer.
    EXPECT_EQ(local_player, 0);
    EXPECT_EQ(player_kind[0], SLOT_HUMAN);
    EXPECT_EQ(player_kind[1], SLOT_COMPUTER);
    EXPECT_EQ(player_kind[15], SLOT_PASSIVE);
    EXPECT_EQ(HostilityMatrix[0][1], 1);
    EXPECT_EQ(HostilityMatrix[1][0], 1);
}

TEST(LevelStart, CampaignMissionsTakeTheirRowOfMasks) {
    Level lv({{CAMPAIGN_MAP, fx::ScenarioSpec{}}, {LATE_CAMPAIGN_MAP, fx::ScenarioSpec{}}});
    // Pairs each map with its row in LevelAllowTable, which is the mission number. Both missions
    // run in one process, so the second start also has to replace the masks the first one set.
    const std::pair<uint32_t, int> missions[] = {{CAMPAIGN_MAP, 4}, {LATE_CAMPAIGN_MAP, 28}};
    for (const auto &[map, row] : missions) {
        // Level 3 is passed on purpose: in a custom game it raises gold to 10000, while here the
        // stock has to stay at the map's 2000.
        ASSERT_EQ(eng_start_interactive(1, map, RACE_UNSET, 3), ENG_STARTED) << map;
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            EXPECT_EQ(player_units_allowed[p], LevelAllowTable[row].units) << map;
            EXPECT_EQ(player_research_allowed[p], LevelAllowTable[row].research) << map;
            EXPECT_EQ(player_upgrades_allowed[p], LevelAllowTable[row].upgrades) << map;
            // Mission 28's objective pre-sets two researches of the local player.
            const uint32_t preset = row == 28 && p == local_player ? 0xA : 0;
            // 0xA has bits 1 and 3 set, one for each preset research. They are added to
            // START_RESEARCHED for the local player of mission 28; everybody else has
            // START_RESEARCHED alone.
            EXPECT_EQ(player_researched[p], START_RESEARCHED | preset) << map;
        }
        EXPECT_EQ(player_gold[0], 2000) << "a campaign ignores the start-resource level";
    }
}

TEST(LevelStart, CampaignWithoutStartSlotHasNoLocalPlayer) {
    // Slot 0 has code 4 here, which gives the human no seat in an interactive start, and no other
    // slot has code 5.
    Level lv({{CAMPAIGN_MAP, spec_with_kinds({4, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2})},
              {CUSTOM_MAP, fx::ScenarioSpec{}}});
    // This start puts 0 into local_player, so a value left standing by the campaign start would be
    // noticed.
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    ASSERT_EQ(local_player, 0);
    // The next game has no seat: the last game's local player must not stay.
    ASSERT_EQ(eng_start_interactive(1, CAMPAIGN_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(local_player, NO_PLAYER);
    for (int p = 0; p < 8; ++p) EXPECT_NE(player_kind[p], SLOT_HUMAN) << p;
}

TEST(LevelStart, ScriptNumbersDoNotCarryOverToTheNextMap) {
    fx::ScenarioSpec scripted;
    scripted.aipl = std::array<uint8_t, 16>{0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Level lv({{CUSTOM_MAP, scripted}, {OTHER_MAP, fx::ScenarioSpec{}}});
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    // The script number has to be seen arriving first; otherwise the zero after the second map
    // would prove nothing.
    EXPECT_EQ(PlayerAiScript[1], 4);
    ASSERT_EQ(eng_start_interactive(0, OTHER_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(PlayerAiScript[1], 0);
}

TEST(LevelStart, CustomResourceLevelOverridesTheMapForPlayers0To7) {
    Level lv({{CUSTOM_MAP, fx::ScenarioSpec{}}});
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 3), ENG_STARTED);
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        // Level 3 replaces all three stocks of players 0 to 7, while players 8 and up keep the
        // 2000, 1000 and 500 of the map.
        const bool levelled = p < 8;
        EXPECT_EQ(player_gold[p], levelled ? 10000 : 2000) << p;
        EXPECT_EQ(player_lumber[p], levelled ? 5000 : 1000) << p;
        EXPECT_EQ(player_oil[p], levelled ? 5000 : 500) << p;
    }
}

TEST(LevelStart, DemoHasNoFogAndFightsByRace) {
    fx::ScenarioSpec s = spec_with_kinds({4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2});
    // Players 0 and 2 share race 0 and player 1 has race 1, so the three computers yield two
    // hostile pairs and one allied pair.
    s.races = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Level lv({{DEMO_MAP, s}});
    ASSERT_EQ(eng_start_demo(DEMO_MAP), ENG_STARTED);
    // The fog stays off, so the first steps' sight refresh leaves the map in view.
    EXPECT_EQ(fog_enabled, 0);
    EXPECT_TRUE(all_of(map_fog_view, uint8_t(0)));
    EXPECT_TRUE(all_of(map_visibility, uint8_t(0)));
    EXPECT_TRUE(all_of(map_fog_explored, FOG_NEVER_SEEN));
    EXPECT_EQ(cheat_flags & CHEAT_REVEAL_MAP, CHEAT_REVEAL_MAP);
    EXPECT_EQ(local_player, 0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(player_kind[p], SLOT_COMPUTER) << p;
    EXPECT_EQ(HostilityMatrix[0][1], 1); // other race: enemy
    EXPECT_EQ(HostilityMatrix[0][2], 0); // same race: ally
    EXPECT_EQ(HostilityMatrix[1][2], 1);
}

TEST(LevelStart, RescueSlotsCountForHostilityThenConvert) {
    // Player 0 is the human, 1 holds rescue units, 2 friendly rescue units and 3 is a computer.
    // Hostility must be worked out from these codes before slots 1 and 2 are converted: if player
    // 2 were already a plain computer, it would be at war with the human, and the matrix is
    // expected to show peace.
    Level lv({{CUSTOM_MAP, spec_with_kinds({5, 6, 7, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2})}});
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(player_kind[1], SLOT_PASSIVE);
    EXPECT_EQ(player_kind[2], SLOT_COMPUTER);
    EXPECT_EQ(HostilityMatrix[0][1], 0); // rescue units: at peace with everybody
    EXPECT_EQ(HostilityMatrix[3][1], 0);
    EXPECT_EQ(HostilityMatrix[0][2], 0); // friendly rescue units: at peace with the human
    EXPECT_EQ(HostilityMatrix[3][2], 1); // ... but not with the computer
    EXPECT_EQ(HostilityMatrix[2][3], 1);
}

TEST(LevelStart, IdenticalStartsDrawIdentically) {
    fx::ScenarioSpec s = spec_with_kinds({4, 5, 4, 5, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2});
    Level lv({{CUSTOM_MAP, s}});
    eng_set_custom_options(2, 0, -1);
    // Clears the draw counters, starts the game and returns a snapshot: entries 0 to 255 are the
    // draws per call site, then come the seed, the local player and the slot kinds. Without the
    // memset the second snapshot would include the first run's draws.
    auto run = [] {
        std::memset(rng_site_counts, 0, sizeof rng_site_counts);
        EXPECT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_SECOND, 1), ENG_STARTED);
        std::vector<uint32_t> state(rng_site_counts, rng_site_counts + 256);
        state.push_back(rng_get_seed());
        state.push_back(local_player);
        for (int p = 0; p < MAX_PLAYERS; ++p) state.push_back(player_kind[p]);
        return state;
    };
    const std::vector<uint32_t> first = run();
    // Moves the seed away between the runs. A start that went on from the current seed would begin
    // at 4242 the second time and end with a different snapshot.
    rng_set_seed(4242); // a later draw of the first game
    const std::vector<uint32_t> second = run();
    EXPECT_EQ(first, second);
    // Indexes below 256 are still call-site counts, so these lines expect one draw at site 114 and
    // two at site 112.
    EXPECT_EQ(first[114], 1u);
    EXPECT_EQ(first[112], 2u);
}

TEST(LevelStart, FailedStartsKeepTheLoadingFlag) {
    {
        // The map itself is in the archive, but the terrain tables it needs are not, so the
        // rejection comes from loading and not from a missing map.
        Level lv({{CUSTOM_MAP, fx::ScenarioSpec{}}}, /*with_terrain=*/false);
        testing::internal::CaptureStderr();
        EXPECT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_MAP_REJECTED);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "engine: map 1281 rejected\n");
        EXPECT_EQ(game_is_loading(), 1);
    }
    Level lv({{CUSTOM_MAP, fx::ScenarioSpec{}}});
    // The test uses two data folders in turn, so the archives are closed before the start that has
    // to read the second one.
    eng_close_archives();
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(game_is_loading(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_start_interactive(0, 1300, RACE_UNSET, 0), ENG_MAP_REJECTED); // absent map
    // Ends the capture and drops the text; until this call stderr stays redirected.
    testing::internal::GetCapturedStderr();
    // The flag was 0 after the good start, so the failed one must have raised it again and left it
    // up.
    EXPECT_EQ(game_is_loading(), 1);
}

TEST(LevelStart, ScenarioUnitsAreCreatedWhileTheLevelLoads) {
    fx::ScenarioSpec s;
    s.units = {{4, 4, uint8_t(fx::roster::WORKER), 1, 0}};
    Level lv({{CUSTOM_MAP, s}});
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    // Counts units in use that belong to player 1 and carry US_LOADED. The scenario places one
    // such worker, so the sum must be 1.
    int loaded = 0;
    for (const Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.owner == 1) loaded += (u.state & US_LOADED) ? 1 : 0;
    EXPECT_EQ(loaded, 1);
    // Once the level runs, new units are ordinary ones.
    const Unit *later = unit_create(8 * TILE_PIXELS, 8 * TILE_PIXELS, fx::roster::WORKER, 1);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->state & US_LOADED, 0);
}
