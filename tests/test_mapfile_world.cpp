// The synthetic world: its maps start real levels through the front ends'
// entry points, and a hostile map in the same folder is rejected cleanly.
#include <gtest/gtest.h>

#include "engine/eng.h"
#include "engine/mapfile.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "tests/fixtures/world.h"

namespace {

int alive_units_of(int owner) {
    int n = 0;
    for (const Unit &u : unit_table)
        if (unit_alive(&u) && u.owner == owner) ++n;
    return n;
}

const Unit *unit_at(int x, int y) {
    for (const Unit &u : unit_table)
        if (unit_alive(&u) && u.tx == x && u.ty == y) return &u;
    return nullptr;
}

} // namespace

TEST(MapfileWorld, CustomGameStartsOnTheCrossing) {
    fx::World world;
    world.data().use_trace();
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(map_size, 32);
    EXPECT_STREQ(scenario_description, "Crossing");
    EXPECT_EQ(local_player, 0);
    EXPECT_EQ(player_kind[0], SLOT_HUMAN);
    EXPECT_EQ(player_kind[1], SLOT_COMPUTER);
    ASSERT_NE(unit_at(3, 3), nullptr);
    EXPECT_EQ(unit_at(3, 3)->type, 74);
    ASSERT_NE(unit_at(26, 26), nullptr);
    EXPECT_EQ(unit_at(26, 26)->type, 75); // second race
    EXPECT_EQ(unit_at(26, 8)->amount, 2000);
    EXPECT_EQ(unit_at(4, 7), nullptr); // markers are never units in a normal game
    EXPECT_EQ(alive_units_of(0), 3);
    EXPECT_EQ(alive_units_of(1), 3);
    EXPECT_EQ(map_tiles[0], fx::WORLD_TILE_BASE[3]); // border tree, through the era's groups
    EXPECT_NE(world.data().trace_text().find("# engine mode=custom map=1281 human=1"), std::string::npos);
}

TEST(MapfileWorld, StartUnitsOnlyGivesOneUnitPerMarker) {
    fx::World world;
    eng_set_custom_options(0, 1, -1);
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(alive_units_of(0), 1);
    EXPECT_EQ(alive_units_of(1), 1);
    ASSERT_NE(unit_at(4, 7), nullptr);
    EXPECT_EQ(unit_at(4, 7)->type, 2);
    ASSERT_NE(unit_at(27, 24), nullptr);
    EXPECT_EQ(unit_at(27, 24)->type, 3);
    EXPECT_EQ(alive_units_of(15), 3); // the neutral units stay
}

TEST(MapfileWorld, DemoStartsOnTheCorners) {
    fx::World world;
    ASSERT_EQ(eng_start_demo(fx::WORLD_CORNERS), ENG_STARTED);
    EXPECT_EQ(map_size, 64);
    EXPECT_EQ(player_kind[1], SLOT_COMPUTER);
    EXPECT_EQ(player_kind[2], SLOT_COMPUTER);
    EXPECT_EQ(alive_units_of(1), 5);
    EXPECT_EQ(alive_units_of(2), 5);
    EXPECT_EQ(alive_units_of(0), 0); // start slots are nobody in a demo
    EXPECT_EQ(unit_at(30, 30)->amount, 1000);
}

TEST(MapfileWorld, EveryMapStarts) {
    for (uint32_t id : fx::world_map_ids()) {
        fx::World world;
        EXPECT_EQ(eng_start_interactive(0, id, RACE_SECOND, 1), ENG_STARTED) << id;
        EXPECT_EQ(player_race[local_player], RACE_SECOND) << id;
        EXPECT_EQ(player_gold[local_player], 2000) << id;
    }
}

TEST(MapfileWorld, HostileMapIsRejected) {
    fx::World world;
    fx::ScenarioSpec wide = fx::world_map_spec(fx::WORLD_CROSSING);
    wide.side = 200; // the layers hold at most 128 x 128
    fx::ScenarioSpec kinds = fx::world_map_spec(fx::WORLD_CROSSING);
    kinds.kinds[4] = 9;
    world.write({{1300, fx::scenario_build(wide)}, {1301, fx::scenario_build(kinds)}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_start_interactive(0, 1300, RACE_UNSET, 0), ENG_MAP_REJECTED);
    EXPECT_EQ(eng_start_interactive(0, 1301, RACE_UNSET, 0), ENG_MAP_REJECTED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "engine: map 1300 rejected\nengine: map 1301 rejected\n");
    // The good map in the same folder still starts.
    EXPECT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
}
