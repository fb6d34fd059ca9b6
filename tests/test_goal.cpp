// Mission objectives: the mission table, each objective's test as a table of
// (mission, counters and records, cheat bits) -> goal state after one run
// and the outcome at the next, the default test's edge cases, the finders,
// the pre-sets, the driver's schedule and the circle region of the scenario
// reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/goal.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

constexpr int L = 0; // the local player of these worlds

// count(t)[p]: the counter of the type's group.
uint16_t &count(int type, int p) {
    // The counter belongs to the type's group, so a case may name either type of a group: the
    // objective 15 cases raise the counter through 72 and 90 while the buildings they place are of
    // types 73 and 91.
    return stats_kind_counter(type)[p];
}

// The roster lacks most of the types the objectives name: give `type` the
// rules of `model`.
void like(int type, int model) {
    // These are writes to the engine's global type tables, so the call has to come after fresh()
    // has built the world and before a unit of `type` is placed or converted to it.
    utype_size[type][0] = utype_size[model][0];
    utype_size[type][1] = utype_size[model][1];
    utype_box_size[type][0] = utype_box_size[model][0];
    utype_box_size[type][1] = utype_box_size[model][1];
    utype_hit_points[type] = utype_hit_points[model];
    utype_flags[type] = utype_flags[model];
    utype_move_class[type] = utype_move_class[model];
    utype_sight[type] = utype_sight[model];
}

// A unit world (player 0 the local human, player 1 a computer, 2-7 nobody)
// in which the local player is active (one unit) and nothing else counts.
void fresh() {
    // The world is built first, because the assignments after it adjust the state it leaves. The
    // one unit of the local player is a bare counter with no record behind it; without it the
    // default test would find that player idle without a base and answer defeat in nearly every
    // case.
    fx::unit_world();
    mode = MODE_RUNNING;
    end_requested = 0;
    demo = 0;
    player_unit_count[L] = 1;
}

// A unit record written straight into a slot, for the walks in slot order.
struct Rec {
    // The order of the fields matters, as the cases fill them by position: {44, 1, US_DEAD} is a
    // dead 44 of player 1, and {10, 4, 0, UF_MARKED} a live, marked 10 of player 4.
    uint8_t type;
    uint8_t owner = 1;
    uint16_t state = 0; // US_DEAD for a record that is not alive
    uint16_t flags = 0;
};
// Fills consecutive slots from 10 in list order and touches neither the counters nor the map. A
// record of player 1 therefore does not keep that player in the game: a case that needs a living
// enemy has to raise a counter too, as enemy_alive() does.
void records(std::initializer_list<Rec> list) {
    int slot = 10;
    for (const Rec &r : list) {
        Unit &u = unit_table[slot++];
        u.type = r.type;
        u.owner = r.owner;
        u.state = r.state;
        u.flags = r.flags;
    }
}
// Takes the position in the list given to records(), so record(0) is slot 10.
Unit &record(int i) {
    return unit_table[10 + i];
}

// One run of the test driver.
void run_once() {
    // A countdown of 0 makes the next goal_tick() a run of the test at once, where the normal
    // schedule would take up to 201 steps to reach it.
    goal_countdown = 0;
    goal_tick();
}

// Besides the two decisions, a state may be GOAL_PLAYING or the number of an objective still
// undecided, such as 5. Both leave the game running.
uint32_t outcome_of(uint32_t state) {
    return state == GOAL_VICTORY ? MODE_VICTORY : state == GOAL_DEFEAT ? MODE_DEFEAT : MODE_RUNNING;
}

// A level start of campaign mission `row` (-1: a custom game) on the world
// `setup` arranged, one run with `cheats`, and the run after it.
struct ObjCase {
    // The number before the colon is the objective, not the row: "10: nothing rescued" plays row
    // 20. The exceptions are "2:" and "3:", which are rows whose objective is 0.
    const char *what;
    int32_t row;
    std::function<void()> setup;
    uint32_t cheats;
    // A plain number here, such as 5 or 14, is the objective's own number: the start puts it in
    // GoalState and an undecided test leaves it there. GOAL_PLAYING stands for an undecided game
    // under the default test.
    uint32_t state; // after the first run
    std::function<void()> check = nullptr;
};

void play(const ObjCase &c) {
    SCOPED_TRACE(c.what);
    fresh();
    // As level start does: the mission first, then the scenario's world.
    goal_set_mission(c.row);
    // Setup has to run between the two goal calls. Before goal_set_mission() its values could be
    // overwritten by the mission, and after goal_start_mission() the pre-sets would have run on a
    // world without them.
    if (c.setup) c.setup();
    goal_start_mission();
    cheat_flags = c.cheats;
    run_once();
    // The state is checked before the second run, since that run acts on a decided state and tests
    // an undecided one again.
    EXPECT_EQ(GoalState, c.state);
    EXPECT_EQ(mode, MODE_RUNNING) << "a test only decides; the outcome comes a run later";
    if (c.check) c.check();
    run_once();
    EXPECT_EQ(mode, outcome_of(c.state));
}

// Player 3 is nobody's seat in this world, yet one unit in the counter is enough to hold off the
// elimination rule, which goes by the counters and not by the kind of player.
void enemy_alive() {
    player_unit_count[3] = 1;
}
// Undoes the one unit fresh() gave. With no unit, training, construction or base left, the default
// test answers defeat.
void local_idle() {
    player_unit_count[L] = 0;
}

} // namespace

// ---- Mission table ------------------------------------------------------------------

TEST(GoalMissions, RowsCopyTheirObjectiveRulesAndValue) {
    // Several missions can share one objective, so a row of this table lists all the mission
    // indices that expect the same values: {35, 39} both play objective 29.
    struct Row {
        std::vector<int> rows;
        uint8_t objective;
        uint16_t rules, value;
    };
    // The indices left out, such as 6 to 10 or 42 and 43, are expected to hold plain elimination,
    // filled in below. A value of 0x1001 joins the special unit's bit 0x1000 with a count of 1.
    const Row listed[] = {
        {{0, 1}, 5, 0, 0},        {{2}, 0, 0x200, 1},   {{3}, 0, 0x200, 0x1001}, {{4, 5}, 6, 0, 0},
        {{11}, 0, 0x200, 0x1001}, {{12}, 7, 0, 0},      {{14}, 8, 0, 0},         {{15}, 14, 0, 0},
        {{16}, 0, 0x200, 0x1001}, {{17}, 15, 0, 0},     {{18}, 9, 0, 4},         {{20}, 10, 0, 0},
        {{22}, 11, 0, 0},         {{24}, 12, 0, 0},     {{26}, 13, 0, 0},        {{28}, 16, 0, 3},
        {{29}, 27, 0, 0},         {{30}, 17, 0, 0},     {{31}, 28, 0, 0},        {{32}, 18, 0, 1},
        {{34}, 19, 0, 0},         {{35, 39}, 29, 0, 0}, {{36}, 20, 0, 0},        {{37}, 30, 0, 0},
        {{38}, 21, 0, 2},         {{40}, 22, 0, 0},     {{41}, 31, 0, 0},        {{44}, 23, 0, 0},
        {{45}, 32, 0, 0},         {{46}, 24, 0, 0},     {{47}, 33, 0, 0},        {{48}, 25, 0, 0},
        {{49}, 34, 0, 0},         {{50}, 26, 0, 0},     {{51}, 35, 0, 0},
    };
    MissionEntry want[GOAL_MISSIONS];
    // The default goes in first and the listed rows overwrite it, so a mission that wrongly gains
    // an objective fails as surely as one that loses it.
    for (MissionEntry &m : want) m = {0, 0, 0x100, 0};
    for (const Row &row : listed)
        for (int i : row.rows) want[i] = {row.objective, 0, row.rules, row.value};
    for (int i = 0; i < GOAL_MISSIONS; ++i) {
        regions_reset();
        // A value no mission uses: rows that expect 0 pass only if goal_set_mission() really
        // writes the 0.
        MissionValue = 0x777;
        goal_set_mission(i);
        EXPECT_EQ(ObjectiveType, want[i].objective) << i;
        EXPECT_EQ(MissionRules, want[i].rules) << i;
        EXPECT_EQ(MissionValue, want[i].value) << i;
        EXPECT_EQ(MissionTable[i].reserved, 0) << i;
    }
    // Not a campaign mission: the elimination rule, the value untouched.
    for (int32_t index : {-1, 52, 1000}) {
        // Both start from values the call must treat differently: the 9 has to become 0, while
        // 0x777 has to survive. Index 52 is the first one past the end of the table.
        ObjectiveType = 9;
        MissionValue = 0x777;
        goal_set_mission(index);
        EXPECT_EQ(ObjectiveType, 0u) << index;
        EXPECT_EQ(MissionRules, RULE_ELIMINATION) << index;
        EXPECT_EQ(MissionValue, 0x777) << index;
    }
}

TEST(GoalMissions, TestTableHoldsATestForEveryObjectiveWithOne) {
    for (int s = 0; s < GOAL_TEST_SLOTS; ++s) {
        // Objectives 9 and 12 need no test of their own, because their pre-sets switch the game to
        // GOAL_PLAYING with the delivery or the elimination rule, and the default test does the
        // rest.
        const bool empty = s <= 4 || s == 9 || s == 12;
        EXPECT_EQ(ObjectiveTestTable[s] == nullptr, empty) << s;
    }
}

// ---- The objectives' tests ----------------------------------------------------------

TEST(GoalObjectives, CountersAndCheatsDecideEachTest) {
    // These cases need counters alone, with no unit records. Most come in pairs on either side of
    // a limit, such as four farms and three, so that a changed comparison shows up.
    const ObjCase cases[] = {
        // A custom game: the default test with the elimination rule.
        {"custom: nobody else left", -1, nullptr, 0, GOAL_VICTORY},
        {"custom: an enemy soldier", -1, enemy_alive, 0, GOAL_PLAYING},
        {"custom: only tankers, transports and flyers left", -1,
         [] {
             // The three groups add up to 1 + 1 + 2 = 4, which is all of player 2's units, so
             // nothing that fights is left and the player counts as beaten.
             count(26, 2) = 1, count(28, 2) = 1, count(40, 2) = 2;
             player_unit_count[2] = 4;
         },
         0, GOAL_VICTORY},
        {"custom: those and a soldier", -1,
         [] {
             // One tanker out of two units leaves 2 - 1 = 1 unit unaccounted for, and that one
             // keeps player 2 in the game.
             count(26, 2) = 1;
             player_unit_count[2] = 2;
         },
         0, GOAL_PLAYING},
        {"custom: a building left", -1, [] { player_building_count[5] = 1; }, 0, GOAL_PLAYING},
        {"custom: player 8 and up are not looked at", -1, [] { player_unit_count[8] = 1; }, 0, GOAL_VICTORY},
        {"custom: the local player has nothing left", -1, local_idle, 0, GOAL_DEFEAT},
        {"custom: win cheat", -1, enemy_alive, CHEAT_WIN, GOAL_VICTORY},
        {"custom: lose cheat", -1, nullptr, CHEAT_LOSE, GOAL_DEFEAT},
        {"custom: both cheats, win first", -1, nullptr, CHEAT_WIN | CHEAT_LOSE, GOAL_VICTORY},
        // Delivery missions: an active player goes on to the delivery rule.
        {"2: one delivered", 2, [] { player_delivered_count[L] = 1; }, 0, GOAL_VICTORY},
        {"2: one marked still alive", 2, [] { marked_unit_count = 1; }, 0, GOAL_PLAYING},
        {"2: none marked, none delivered", 2, nullptr, 0, GOAL_DEFEAT},
        {"3: an ordinary unit delivered is not the special one", 3,
         [] {
             // The count of 1 is met but the bit 0x1000 is missing from the delivered word. The
             // special unit is still alive, so the mission stays open; the next case has none left
             // and is lost.
             player_delivered_count[L] = 1;
             marked_special_count = 1;
         },
         0, GOAL_PLAYING},
        {"3: the special one died before delivery", 3, [] { player_delivered_count[L] = 1; }, 0, GOAL_DEFEAT},
        {"3: the special one delivered", 3, [] { player_delivered_count[L] = 0x1001; }, 0, GOAL_VICTORY},
        {"3: special delivered, ordinary still marked", 3,
         [] {
             // The special bit is in and the count is 0 of 1. One marked unit remains, and 0 + 1
             // still reaches the value, so nothing is decided yet.
             player_delivered_count[L] = 0x1000;
             marked_unit_count = 1;
         },
         0, GOAL_PLAYING},
        {"9: the pre-set plays the delivery rule", 18, [] { player_delivered_count[L] = 4; }, 0,
         GOAL_VICTORY},
        {"12: the pre-set plays the elimination rule", 24, nullptr, 0, GOAL_VICTORY},
        // Mission tests.
        {"5: a barracks and four farms", 0,
         [] {
             count(60, L) = 1;
             count(58, L) = 4;
         },
         0, GOAL_VICTORY},
        {"5: three farms", 1,
         [] {
             // The barracks is there, so the missing fourth farm alone keeps the state at 5.
             count(61, L) = 1;
             count(59, L) = 3;
         },
         0, 5},
        {"6: four platforms", 4, [] { count(86, L) = 4; }, 0, GOAL_VICTORY},
        {"6: three platforms", 5, [] { count(86, L) = 3; }, 0, 6},
        {"7: no enemy has one", 12, [] { count(84, L) = 2; }, 0, GOAL_VICTORY},
        {"7: player 7 has one", 12, [] { count(85, 7) = 1; }, 0, 7},
        {"8: all gone, no base of the kind yet", 14, nullptr, 0, 8},
        {"8: all gone, with the base", 14, [] { count(90, L) = 1; }, 0, GOAL_VICTORY},
        {"8: win cheat stops the test", 14, nullptr, CHEAT_WIN, GOAL_VICTORY},
        {"8: lose cheat", 14, [] { count(90, L) = 1; }, CHEAT_LOSE, GOAL_DEFEAT},
        {"8: the local player has nothing", 14, local_idle, 0, GOAL_DEFEAT},
        {"10: nothing rescued", 20, enemy_alive, 0, 10},
        {"10: a rescue turns on elimination", 20,
         [] {
             // The rescue hands the game over to the default test. The living enemy keeps the
             // elimination rule, once it is on, from finding a victory.
             enemy_alive();
             player_rescued_count[L] = 1;
         },
         0, GOAL_PLAYING, [] { EXPECT_EQ(MissionRules, RULE_ELIMINATION); }},
        {"11: no transports, platforms or forts", 22, nullptr, 0, GOAL_VICTORY},
        {"11: a fort", 22, [] { count(73, 2) = 1; }, 0, 11},
        {"13: no neutral 101 left", 26, nullptr, 0, GOAL_VICTORY},
        {"13: a neutral 101 stands", 26, [] { count(101, NEUTRAL_PLAYER) = 1; }, 0, 13},
        {"14: no 102 anywhere", 15, nullptr, 0, GOAL_DEFEAT},
        {"14: the local player's 102 and no enemy keep", 15, [] { count(102, L) = 1; }, 0, GOAL_VICTORY},
        {"14: someone else's 102 only", 15, [] { count(102, 3) = 1; }, 0, 14},
        {"14: an enemy keep", 15,
         [] {
             // The own 102 would win by itself, as an earlier case shows; player 2's keep is what
             // holds the objective open.
             count(102, L) = 1;
             count(91, 2) = 1;
         },
         0, 14},
        {"19: player 7 is not looked at", 34,
         [] {
             // Five units would be plenty to keep an enemy in, so a victory here proves that this
             // player is skipped.
             player_unit_count[7] = 5;
             count(90, L) = 1;
         },
         0, GOAL_VICTORY},
        {"19: no keep yet", 34, nullptr, 0, 19},
        {"19: a human ally is not looked at", 34,
         [] {
             // The seat has to be human for this case: two units are on the board, and the kind of
             // player is what takes them out of the test.
             player_kind[5] = SLOT_HUMAN;
             player_unit_count[5] = 2;
             count(90, L) = 1;
         },
         0, GOAL_VICTORY},
        {"19: a computer left", 34,
         [] {
             // The unit world already makes player 1 a computer, so the counter alone is enough.
             player_unit_count[1] = 1;
             count(90, L) = 1;
         },
         0, 19},
        {"20: three forts, none elsewhere", 36, [] { count(72, L) = 3; }, 0, GOAL_VICTORY},
        {"20: two forts", 36, [] { count(72, L) = 2; }, 0, 20},
        {"20: an enemy fort", 36,
         [] {
             count(72, L) = 3;
             count(72, 1) = 1;
         },
         0, 20},
        {"23: neither", 44, [] { count(90, 4) = 1; }, 0, GOAL_VICTORY},
        {"23: player 4's 102", 44, [] { count(102, 4) = 1; }, 0, 23},
        {"23: player 5's keep", 44, [] { count(91, 5) = 1; }, 0, 23},
        {"30: no 70 on either side", 37, nullptr, 0, GOAL_DEFEAT},
        {"30: player 2 still has one", 37, [] { count(70, 2) = 1; }, 0, 30},
        {"30: player 2's flyers gone", 37, [] { count(70, L) = 1; }, 0, GOAL_VICTORY},
        {"30: player 2's flyers left", 37,
         [] {
             // Player 2 has no 70 left, but a unit of another flyer group still stands in the way.
             count(70, L) = 1;
             count(43, 2) = 1;
         },
         0, 30},
        {"31: five forts, enemies bare", 41, [] { count(72, L) = 5; }, 0, GOAL_VICTORY},
        {"31: four forts", 41, [] { count(72, L) = 4; }, 0, 31},
        {"31: an enemy caster", 41,
         [] {
             count(72, L) = 5;
             count(38, 1) = 1;
         },
         0, 31},
        {"34: player 3 has only transports", 49,
         [] {
             // Both of player 3's units are transports, 2 - 2 = 0, so the player counts as gone.
             // The next case has three units with the same two transports, and the one left over
             // blocks the victory.
             count(28, 3) = 2;
             player_unit_count[3] = 2;
         },
         0, GOAL_VICTORY},
        {"34: and a soldier", 49,
         [] {
             count(28, 3) = 2;
             player_unit_count[3] = 3;
         },
         0, 34},
        {"34: and a building", 49, [] { player_building_count[3] = 1; }, 0, 34},
        {"35: win cheat", 51, local_idle, CHEAT_WIN, GOAL_VICTORY},
        {"35: the default test decides first", 51, local_idle, 0, GOAL_DEFEAT},
        {"35: no 101 on either side", 51, nullptr, 0, GOAL_DEFEAT},
        {"35: own 101, all enemies gone", 51, [] { count(101, L) = 1; }, 0, GOAL_VICTORY},
        {"35: neutral 101 only", 51, [] { count(101, NEUTRAL_PLAYER) = 1; }, 0, 35},
        {"35: an enemy left", 51,
         [] {
             // The 101 is held, so what is missing for the victory is the end of player 3.
             count(101, L) = 1;
             enemy_alive();
         },
         0, 35},
    };
    for (const ObjCase &c : cases) play(c);
}

TEST(GoalObjectives, RecordsInSlotOrderDecideTheWalkingTests) {
    const ObjCase cases[] = {
        {"16: the three delivered", 28,
         [] {
             // The list is in a different order from the types' numbers; what counts is that all
             // three turn up. The delivered count of 3 meets the value of row 28.
             records({{46}, {44}, {20}});
             player_delivered_count[L] = 3;
         },
         0, GOAL_VICTORY},
        {"16: the three still marked", 28,
         [] {
             // Nothing is delivered yet, but three marked units can still reach the value of 3, so
             // the delivery rule stays undecided.
             records({{46}, {44}, {20}});
             marked_unit_count = 3;
         },
         0, 16},
        {"16: one of them dead", 28,
         [] {
             records({{46}, {44, 1, US_DEAD}, {20}});
         },
         0, GOAL_DEFEAT},
        {"16: only two found", 28,
         [] {
             // Three marked units could still make the delivery, so the defeat comes from the walk
             // finding two of the three and not from the counters.
             records({{46}, {20}});
             marked_unit_count = 3;
         },
         0, GOAL_DEFEAT},
        {"16: only two found, but three delivered", 28,
         [] {
             // The same two records as in the case before, now with the value reached: a completed
             // delivery outweighs the missing unit.
             records({{46}, {20}});
             player_delivered_count[L] = 3;
         },
         0, GOAL_VICTORY},
        {"17: a dead 46 first, a live one later", 30,
         [] {
             // The first 46 in slot order decides. The dead one in slot 10 ends the walk before
             // the live one in slot 11 is seen.
             records({{46, 1, US_DEAD}, {46}});
             enemy_alive();
         },
         0, GOAL_DEFEAT},
        {"17: a live 46 first", 30,
         [] {
             records({{46}, {46, 1, US_DEAD}});
             enemy_alive();
         },
         0, 17},
        {"17: no 46", 30, enemy_alive, 0, GOAL_DEFEAT},
        {"17: the 46 lives and all are gone", 30, [] { records({{46}}); }, 0, GOAL_VICTORY},
        {"18: player 4's keep does not count", 32,
         [] {
             // With no other keep in the way, the run marks the 44 and turns on the delivery rule.
             // One marked unit can reach the value of 1, which leaves the game at GOAL_PLAYING.
             records({{44}});
             count(90, 4) = 1;
         },
         0, GOAL_PLAYING,
         [] {
             EXPECT_TRUE(record(0).flags & UF_MARKED);
             EXPECT_EQ(marked_unit_count, 1);
             EXPECT_EQ(MissionRules, RULE_DELIVERY);
             // Marking takes one from the owner's delivered count. The record belongs to player 1,
             // whose count is already 0, and an unsigned counter would wrap to 65535.
             EXPECT_EQ(player_delivered_count[1], 0) << "the count never goes below 0";
         }},
        {"18: another enemy keep", 32,
         [] {
             records({{44}});
             count(88, 2) = 1;
         },
         0, 18, [] { EXPECT_FALSE(record(0).flags & UF_MARKED); }},
        {"18: the 44 is dead", 32,
         [] {
             records({{44, 1, US_DEAD}});
         },
         0, GOAL_DEFEAT},
        {"18: no 44", 32, nullptr, 0, GOAL_DEFEAT},
        {"21: player 4 still fights", 38,
         [] {
             // Both the seat and the counter are set, since a seat without units counts as gone,
             // as the next case shows.
             records({{44}, {46}});
             player_kind[4] = SLOT_COMPUTER;
             player_unit_count[4] = 1;
         },
         0, 21},
        {"21: player 4 is gone: both marked", 38,
         [] {
             records({{44}, {46}});
             player_kind[4] = SLOT_COMPUTER;
         },
         0, GOAL_PLAYING,
         [] {
             EXPECT_TRUE(record(0).flags & UF_MARKED);
             EXPECT_TRUE(record(1).flags & UF_MARKED);
             EXPECT_EQ(marked_unit_count, 2);
             EXPECT_EQ(MissionRules, RULE_DELIVERY);
         }},
        {"21: player 4 is a human", 38,
         [] {
             // Three units remain, but a human player 4 is not waited for, so the two units are
             // marked just as if the player were gone.
             records({{44}, {46}});
             player_kind[4] = SLOT_HUMAN;
             player_unit_count[4] = 3;
         },
         0, GOAL_PLAYING},
        {"21: only one found", 38, [] { records({{46}}); }, 0, GOAL_DEFEAT},
        {"22: the escort lives, no 35", 40,
         [] {
             records({{20}, {22}, {24}});
         },
         0, GOAL_VICTORY},
        {"22: a 35 lives", 40,
         [] {
             records({{20}, {35}, {22}, {24}});
         },
         0, 22},
        {"22: the walk ends before a later dead one", 40,
         [] {
             // The 35 counts as a find like the escort's three, so the walk has its four in slots
             // 10 to 13 and stops before the dead 20 in slot 14.
             records({{35}, {20}, {22}, {24}, {20, 1, US_DEAD}});
         },
         0, 22},
        {"22: without a 35 the walk reaches it", 40,
         [] {
             // Without the 35 only three are found, so the walk goes on looking for a fourth,
             // meets the dead 20 and loses the mission.
             records({{20}, {22}, {24}, {20, 1, US_DEAD}});
         },
         0, GOAL_DEFEAT},
        {"22: two of three", 40,
         [] {
             records({{20}, {24}});
         },
         0, GOAL_DEFEAT},
        {"22: an enemy 70", 40,
         [] {
             // No 35 is alive and the escort is complete, so the enemy counter alone keeps this
             // from being a victory.
             records({{20}, {22}, {24}});
             count(71, 1) = 1;
         },
         0, 22},
        {"24: four alive, an enemy with 400 gold", 46,
         [] {
             // The limit is 400 gold: one enemy holding exactly that much keeps the objective
             // open, and 399 for every enemy wins the next case.
             records({{20}, {24}, {44}, {46}});
             enemy_alive();
             player_gold[3] = 400;
         },
         0, 24},
        {"24: four alive, every enemy below 400", 46,
         [] {
             records({{20}, {24}, {44}, {46}});
             enemy_alive();
             // Player 3 still has a unit here, so the victory rests on the gold and not on
             // elimination.
             for (int q = 1; q < 8; ++q) player_gold[q] = 399;
         },
         0, GOAL_VICTORY},
        {"24: one dead before the fourth", 46,
         [] {
             // The walk stops at the dead 44 with two found, although a live 46 follows.
             records({{20}, {24}, {44, 1, US_DEAD}, {46}});
         },
         0, GOAL_DEFEAT},
        {"24: three", 46,
         [] {
             records({{20}, {24}, {44}});
         },
         0, GOAL_DEFEAT},
        {"25: all three, an enemy left", 48,
         [] {
             records({{24}, {44}, {20}});
             enemy_alive();
         },
         0, 25},
        {"25: all three, nobody left", 48,
         [] {
             records({{24}, {44}, {20}});
         },
         0, GOAL_VICTORY},
        {"25: two, and the win cheat comes too late", 48,
         [] {
             // The missing third unit is noticed before the cheat word is looked at, so CHEAT_WIN
             // cannot turn this defeat. Other objectives take the cheat first, such as 33 further
             // down.
             records({{24}, {44}});
         },
         CHEAT_WIN, GOAL_DEFEAT},
        {"26: the 24 lives, no neutral 101", 50, [] { records({{24}}); }, 0, GOAL_VICTORY},
        {"26: a neutral 101", 50,
         [] {
             records({{24}});
             count(101, NEUTRAL_PLAYER) = 1;
         },
         0, 26},
        {"26: the 24 is dead", 50,
         [] {
             records({{24, 1, US_DEAD}});
         },
         0, GOAL_DEFEAT},
        {"27: the 25 lives, player 6 gone", 29, [] { records({{25}}); }, 0, GOAL_VICTORY},
        {"27: the 25 is dead", 29,
         [] {
             // A live 25 in the next slot does not help, because the first record of the type
             // settles the question.
             records({{25, 1, US_DEAD}, {25}});
         },
         0, GOAL_DEFEAT},
        {"27: no 25, player 6 gone: the defeat is overwritten", 29, nullptr, 0, GOAL_VICTORY},
        {"27: no 25, player 6 builds", 29, [] { player_building_count[6] = 1; }, 0, GOAL_DEFEAT},
        {"28: both alive, an enemy left", 31,
         [] {
             records({{47}, {23}});
             enemy_alive();
         },
         0, 28},
        {"28: both alive, nobody left", 31,
         [] {
             records({{47}, {23}});
         },
         0, GOAL_VICTORY},
        {"28: one", 31, [] { records({{23}}); }, 0, GOAL_DEFEAT},
        {"29: the 21 lives", 35,
         [] {
             records({{21}});
             enemy_alive();
         },
         0, 29},
        {"29: no 21", 39, enemy_alive, 0, GOAL_DEFEAT},
        {"33: the hostage lives, players 6 and 2 gone", 47,
         [] {
             // The hostage belongs to player 4 and carries no mark; with the mark still on, the
             // same record leaves the objective open two cases below.
             records({{10, 4}});
         },
         0, GOAL_VICTORY},
        {"33: the local player's own hostage counts too", 47,
         [] {
             // Player 1's 10 comes first and is passed over, unlike a dead record, which would end
             // the search.
             records({{10, 1}, {10, L}});
         },
         0, GOAL_VICTORY},
        {"33: still marked", 47,
         [] {
             records({{10, 4, 0, UF_MARKED}});
         },
         0, 33},
        {"33: only another player's 10", 47,
         [] {
             records({{10, 1}});
         },
         0, GOAL_DEFEAT},
        {"33: the hostage is dead", 47,
         [] {
             records({{10, 4, US_DEAD}});
         },
         0, GOAL_DEFEAT},
        {"33: player 2 fights on", 47,
         [] {
             // Player 2 needs the computer seat as well as a unit. The same setup for player 3 a
             // few lines on changes nothing.
             records({{10, 4}});
             player_kind[2] = SLOT_COMPUTER;
             player_unit_count[2] = 1;
         },
         0, 33},
        {"33: player 3 is not looked at", 47,
         [] {
             records({{10, 4}});
             player_kind[3] = SLOT_COMPUTER;
             player_unit_count[3] = 1;
         },
         0, GOAL_VICTORY},
        {"33: win cheat, the hostage still marked", 47,
         [] {
             // The mark alone would keep the state at 33, so the victory shows that this test
             // honours the cheat before it judges the hostage.
             records({{10, 4, 0, UF_MARKED}});
         },
         CHEAT_WIN, GOAL_VICTORY},
        {"33: lose cheat", 47,
         [] {
             records({{10, 4}});
         },
         CHEAT_LOSE, GOAL_DEFEAT},
        {"33: the default test's defeat stops it", 47,
         [] {
             // The hostage is fine, but the default test runs first, and its defeat must not be
             // replaced by the objective's own victory.
             records({{10, 4}});
             local_idle();
         },
         0, GOAL_DEFEAT},
    };
    for (const ObjCase &c : cases) play(c);
}

// Objective 32 walks player 1's own list; objective 15 the local player's,
// for complete, live units in the circle's region.
TEST(GoalObjectives, UnitListsDecideObjectives32And15) {
    // Builds a setup function for a given state bit. An ASSERT inside it returns from the lambda
    // only, so the case goes on after a failed placement and reports its own mismatch as well.
    const auto units_56 = [](uint16_t state) {
        return [state] {
            like(56, r::SOLDIER);
            Unit *u = fx::unit_world_place(56, 5, 5, 1);
            ASSERT_NE(u, nullptr);
            u->state |= state;
            // A living enemy rules out elimination, so a victory in these cases can come only from
            // the 56 being gone.
            enemy_alive();
        };
    };
    // Two 3 x 3 buildings at (4, 4) and (10, 4), the circle's region under the first.
    const auto bases = [](uint16_t second_state, bool second_in_region) {
        // Captures by value, because the returned function is called after bases() has returned
        // and its parameters are gone.
        return [=] {
            like(73, r::BARRACKS);
            like(91, r::BARRACKS);
            // The test consults the counters as well as the unit list, so both groups get exactly
            // one. The last case of the table sets one back to 0 to prove it.
            count(72, L) = count(90, L) = 1;
            objective_region = 7;
            Unit *a = fx::unit_world_place(73, 4, 4, L);
            Unit *b = fx::unit_world_place(91, 10, 4, L);
            ASSERT_TRUE(a && b);
            // The building covers tiles 4 to 6 in both directions, so (6, 6) is its far corner:
            // one tile in the region is enough, and it need not be the tile the unit is placed at.
            RegionMap[map_index(6, 6)] = 7;
            // A tile on the left edge of the second building, which covers x 10 to 12 and y 4 to
            // 6. Without it that building stands wholly outside the region.
            if (second_in_region) RegionMap[map_index(10, 5)] = 7;
            b->state = uint16_t(b->state | second_state);
            enemy_alive();
        };
    };
    const ObjCase cases[] = {
        {"32: the 56 lives", 45, units_56(0), 0, 32},
        {"32: the 56 is dying", 45, units_56(US_DYING), 0, GOAL_VICTORY},
        {"32: no 56", 45, enemy_alive, 0, GOAL_VICTORY},
        {"15: both in the circle", 17, bases(0, true), 0, GOAL_VICTORY},
        {"15: the keep outside", 17, bases(0, false), 0, 15},
        {"15: the keep dying in the circle", 17, bases(US_DYING, true), 0, 15},
        {"15: the keep unfinished", 17,
         [&] {
             // Makes the winning setup first and then spoils one thing, so the undecided result
             // can be blamed on the missing US_COMPLETE bit.
             bases(0, true)();
             for (Unit &u : unit_table)
                 if (u.type == 91) u.state &= uint16_t(~US_COMPLETE);
         },
         0, 15},
        {"15: the counters say no keep", 17,
         [&] {
             // Both buildings stand complete in the circle, yet with the keep's counter at 0 the
             // objective stays open.
             bases(0, true)();
             count(90, L) = 0;
         },
         0, 15},
    };
    for (const ObjCase &c : cases) play(c);
}

// ---- Default test -------------------------------------------------------------------

TEST(GoalDefault, ReturnsItsOwnCodesApartFromTheGoalState) {
    // One row holds every input of the default test, in the order of the assignments in the loop
    // below.
    struct Case {
        const char *what;
        uint16_t units, training, constructing, bases;
        int32_t gold;
        uint16_t rules;
        uint16_t delivered, value, marked, special;
        int result;
    };
    // Reads in three groups. An idle player needs a base and 400 gold to stay in; then the rule
    // bits choose between elimination and delivery; then the delivery sum: 1 delivered + 2 marked
    // reaches 3 and stays open, while 1 + 1 falls short and is lost.
    const Case cases[] = {
        {"idle with a base and 400 gold", 0, 0, 0, 1, 400, 0x100, 0, 0, 0, 0, CHECK_NONE},
        {"idle with a base and 399 gold", 0, 0, 0, 1, 399, 0x100, 0, 0, 0, 0, CHECK_DEFEAT},
        {"idle without a base", 0, 0, 0, 0, 5000, 0x100, 0, 0, 0, 0, CHECK_DEFEAT},
        {"training keeps a player in", 0, 1, 0, 0, 0, 0x100, 0, 0, 0, 0, CHECK_VICTORY},
        {"constructing keeps a player in", 0, 0, 1, 0, 0, 0x100, 0, 0, 0, 0, CHECK_VICTORY},
        {"idle with a base goes on to delivery", 0, 0, 0, 1, 400, 0x200, 2, 2, 0, 0, CHECK_VICTORY},
        {"active without elimination goes on to delivery", 1, 0, 0, 0, 0, 0x200, 2, 2, 0, 0, CHECK_VICTORY},
        {"the 0x400 bit enables delivery too", 1, 0, 0, 0, 0, 0x400, 0, 2, 1, 0, CHECK_DEFEAT},
        {"active, elimination: delivery is not looked at", 1, 0, 0, 0, 0, 0x300, 0, 2, 0, 0, CHECK_VICTORY},
        {"active, no rule", 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, CHECK_NONE},
        {"one of 0x1001 delivered", 1, 0, 0, 0, 0, 0x200, 1, 0x1001, 0, 1, CHECK_NONE},
        {"one of 0x1001 delivered, the special one died", 1, 0, 0, 0, 0, 0x200, 1, 0x1001, 0, 0,
         CHECK_DEFEAT},
        {"the special one delivered first", 1, 0, 0, 0, 0, 0x200, 0x1000, 0x1001, 1, 0, CHECK_NONE},
        {"marked units can still reach the value", 1, 0, 0, 0, 0, 0x200, 1, 3, 2, 0, CHECK_NONE},
        {"marked units cannot", 1, 0, 0, 0, 0, 0x200, 1, 3, 1, 0, CHECK_DEFEAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // Replaces the single unit from fresh(), so a row with 0 units really is idle.
        player_unit_count[L] = c.units;
        player_training_count[L] = c.training;
        player_constructing_count[L] = c.constructing;
        player_base_building_count[L] = c.bases;
        player_gold[L] = c.gold;
        MissionRules = c.rules;
        player_delivered_count[L] = c.delivered;
        MissionValue = c.value;
        marked_unit_count = c.marked;
        marked_special_count = c.special;
        // Neither a decision nor GOAL_PLAYING, so an undecided check that wrote any state of its
        // own would be noticed.
        GoalState = 27;
        EXPECT_EQ(goal_default_check(), c.result);
        // The check returns its own codes but stores goal states, so the expected state is
        // translated here from the result.
        const uint32_t state = c.result == CHECK_VICTORY  ? GOAL_VICTORY
                               : c.result == CHECK_DEFEAT ? GOAL_DEFEAT
                                                          : 27u;
        EXPECT_EQ(GoalState, state) << "undecided leaves the state alone";
    }
}

// ---- Finders and marks ---------------------------------------------------------------

TEST(GoalFinders, StopAtTheWantedCountOrAtARecordThatIsNotAlive) {
    fresh();
    // Record 0 matches none of the lists searched for, and the dead 46 at record 4 lies behind
    // three live matches. How far a search gets depends on the types it wants and how many.
    records({{99}, {44}, {46, 2}, {44, 3}, {46, 4, US_DEAD}, {44}});
    const uint8_t both[] = {44, 46}, three[] = {46, 44, 20}, one[] = {46};
    // Finds the 44 and the 46 at records 1 and 2, has its two and stops, so the dead record 4 is
    // not reported.
    const GoalUnitScan two = goal_find_two_types(both);
    EXPECT_EQ(two.found, 2);
    EXPECT_EQ(two.dead, 0);
    EXPECT_EQ(two.units[0], &record(1));
    EXPECT_EQ(two.units[1], &record(2));
    // Takes records 1, 2 and 3, a 44, a 46 and another 44. That makes three without any 20, and
    // again the walk ends before the dead one.
    const GoalUnitScan cut = goal_find_three_types(three);
    EXPECT_EQ(cut.found, 3) << "a type may be counted more than once";
    // Without 44 in the list only record 2 matches before the dead 46 at record 4, so the third
    // find never comes and the walk runs into it.
    const uint8_t far[] = {46, 20};
    const GoalUnitScan dead = goal_find_three_types(far);
    EXPECT_EQ(dead.found, 1);
    EXPECT_EQ(dead.dead, 1) << "the walk stops at the dead record";
    // Turns the first 46 of the walk into a free record. Its type is still 46, and that is enough
    // to end the search as a dead one would.
    record(2).state = US_FREE;
    const GoalUnitScan first = goal_find_unit_type(one);
    EXPECT_EQ(first.found, 0) << "a free record of the type decides as well";
    EXPECT_EQ(first.dead, 1);
}

TEST(GoalFinders, MarkingCountsOnceAndNeverWrapsTheDeliveredCount) {
    fresh();
    // Three owners for three starting counts: 0, 2 and the bare special bit 0x1000.
    records({{44, 2}, {44, 3}, {44, 4}});
    // Set on the type, so every 44 marked here adds to the special count as well as to the plain
    // one.
    utype_flags[44] |= UTF_SPECIAL;
    player_delivered_count[3] = 2;
    player_delivered_count[4] = 0x1000;
    for (int i = 0; i < 3; ++i) goal_mark_unit(&record(i));
    // The second call on record 0 finds the mark already set and must change no counter, so the
    // totals stay at 3 and not 4.
    goal_mark_unit(&record(0));
    EXPECT_EQ(marked_unit_count, 3);
    EXPECT_EQ(marked_special_count, 3);
    EXPECT_EQ(player_delivered_count[2], 0);
    EXPECT_EQ(player_delivered_count[3], 1);
    EXPECT_EQ(player_delivered_count[4], 0x1000) << "the special bit is no count to take from";
}

// ---- Pre-sets -------------------------------------------------------------------------

TEST(GoalPresets, EachObjectiveSetsItsWorld) {
    // Objectives 8 and 9 convert player 4's type 2 into type 16, by number.
    constexpr int FROM = 2;
    fresh();
    // The unit is converted to type 16 during the start, so the rules of that type must be there
    // beforehand.
    like(16, FROM);
    Unit *marked_2 = fx::unit_world_place(FROM, 3, 3, 4);
    ASSERT_NE(marked_2, nullptr);
    marked_2->flags |= UF_MARKED;
    // The mark is set by hand, so the unit is entered in the totals afterwards, for the pre-set to
    // have a marked unit to take out again.
    stats_add_total(marked_2, 1);
    goal_set_mission(14); // objective 8
    goal_start_mission();
    EXPECT_EQ(marked_2->type, 16);
    EXPECT_FALSE(marked_2->flags & UF_MARKED);
    EXPECT_EQ(marked_unit_count, 0);
    // The pre-set makes the enmity mutual, which takes both entries of the matrix.
    EXPECT_EQ(HostilityMatrix[4][L], 1);
    EXPECT_EQ(HostilityMatrix[L][4], 1);
    EXPECT_EQ(GoalState, 8u);
    // With 1 left, the first step counts down to 0 and the second runs the test.
    EXPECT_EQ(goal_countdown, 1);

    fresh();
    like(16, FROM);
    Unit *kept = fx::unit_world_place(FROM, 3, 3, 4);
    kept->flags |= UF_MARKED;
    stats_add_total(kept, 1);
    goal_set_mission(18); // objective 9
    goal_start_mission();
    // The same conversion as for objective 8, but here the mark has to survive it, since the
    // delivery rule needs the unit.
    EXPECT_EQ(kept->type, 16);
    EXPECT_TRUE(kept->flags & UF_MARKED);
    EXPECT_EQ(marked_unit_count, 1);
    EXPECT_EQ(MissionRules, RULE_DELIVERY);
    EXPECT_EQ(GoalState, GOAL_PLAYING);

    fresh();
    like(50, r::SOLDIER);
    Unit *captive = fx::unit_world_place(50, 3, 3, 3);
    captive->flags |= UF_MARKED;
    stats_add_total(captive, 1);
    goal_set_mission(24); // objective 12
    goal_start_mission();
    EXPECT_FALSE(captive->flags & UF_MARKED);
    EXPECT_EQ(marked_unit_count, 0);
    // The mark affects the totals, so the unit leaves them before it is cleared and enters them
    // again after. A count of 0 or 2 would mean that one half was skipped.
    EXPECT_EQ(player_unit_count[3], 1) << "taken out and put back";
    EXPECT_EQ(MissionRules, RULE_ELIMINATION);
    EXPECT_EQ(GoalState, GOAL_PLAYING);

    fresh();
    like(6, r::SOLDIER);
    like(12, r::SOLDIER);
    Unit *own = fx::unit_world_place(6, 3, 3, L), *third = fx::unit_world_place(6, 5, 3, 3),
         *other = fx::unit_world_place(6, 7, 3, 1);
    own->flags |= UF_MARKED;
    goal_set_mission(40); // objective 22
    goal_start_mission();
    // Players 0 and 3 have their type 6 turned into 12 while player 1's stays, so the conversion
    // goes by owner and not by type alone.
    EXPECT_EQ(own->type, 12);
    EXPECT_EQ(third->type, 12);
    EXPECT_EQ(other->type, 6);
    EXPECT_EQ(player_researched[L], 0x1002FA);

    fresh();
    like(102, r::BARRACKS);
    Unit *tower = fx::unit_world_place(102, 3, 3, 2),
         *neutral = fx::unit_world_place(102, 9, 3, NEUTRAL_PLAYER);
    goal_set_mission(44); // objective 23
    goal_start_mission();
    EXPECT_EQ(tower->hp, 400);
    EXPECT_NE(neutral->hp, 400) << "only players 0-7";

    fresh();
    // Set after fresh(), which makes player 0 local. With player 3 in the seat, a pre-set that
    // used the local player instead of player 1 would be caught.
    local_player = 3;
    goal_set_mission(45); // objective 32: player 1 whoever is local
    goal_start_mission();
    EXPECT_EQ(player_researched[1], 0x10000A);
    EXPECT_EQ(player_researched[3], 0u);

    fresh();
    like(101, r::BARRACKS);
    // The special flag on the type lets one marked 101 raise both counters, which the two checks
    // below tell apart.
    utype_flags[101] |= UTF_SPECIAL;
    Unit *relic = fx::unit_world_place(101, 3, 3, NEUTRAL_PLAYER);
    goal_set_mission(51); // objective 35
    goal_start_mission();
    EXPECT_TRUE(relic->flags & UF_MARKED);
    EXPECT_EQ(marked_unit_count, 1);
    EXPECT_EQ(marked_special_count, 1);
    EXPECT_EQ(player_researched[L], 0xFEC00);

    // The first number is the mission row, not the objective: 28 plays objective 16 and 31 plays
    // objective 28.
    const std::pair<int, uint32_t> research[] = {{28, 0xA},   {32, 0xB},   {38, 0xB},  {46, 0x3FB},
                                                 {48, 0x3FB}, {50, 0x3FF}, {31, 0xC00}};
    for (const auto &[row, bits] : research) {
        fresh();
        goal_set_mission(row);
        goal_start_mission();
        EXPECT_EQ(player_researched[L], bits) << row;
        EXPECT_EQ(GoalState, ObjectiveType) << row;
    }
}

TEST(GoalPresets, ADemoOnlySchedulesItsEndAndNoLocalPlayerSkipsEverything) {
    fresh();
    demo = 1;
    goal_set_mission(32);
    goal_start_mission();
    EXPECT_EQ(GoalState, GOAL_DEMO);
    EXPECT_EQ(goal_countdown, GOAL_DEMO_END);
    // The same row gives the local player 0xB in a normal game, so a 0 here shows that the
    // pre-sets were passed over.
    EXPECT_EQ(player_researched[L], 0u);

    // No seat for a human: nothing is pre-set, and no test reads player 255.
    fresh();
    local_player = NO_PLAYER;
    goal_set_mission(32); // objective 18 would pre-set the local player's researches
    // Copies taken between the two goal calls, so the comparison sees what goal_start_mission()
    // does and not what choosing the mission did.
    const PlayerState players = eng_region2.players;
    const StatsCounters stats = eng_region2.stats;
    goal_start_mission();
    EXPECT_EQ(GoalState, GOAL_NO_TEST);
    EXPECT_EQ(std::memcmp(&players, &eng_region2.players, sizeof players), 0);
    EXPECT_EQ(std::memcmp(&stats, &eng_region2.stats, sizeof stats), 0);
    for (int run = 0; run < 3; ++run) run_once();
    EXPECT_EQ(mode, MODE_RUNNING);
    // Objective 32 is won when player 1 has no 56, as in this empty world, so running its test
    // would change the state at once.
    GoalState = 32; // a loaded game's state still runs no test
    run_once();
    EXPECT_EQ(GoalState, 32u);
    EXPECT_EQ(mode, MODE_RUNNING);
}

// ---- The driver's schedule ------------------------------------------------------------

TEST(GoalDriver, FirstRunOnStepTwoThenEvery201AndTheOutcomeARunLater) {
    fresh();
    goal_set_mission(-1);
    goal_start_mission();
    int decided = 0;
    std::vector<int> declared;
    // 610 steps cover the decision on step 2 and three declarations, at 2 + 201 = 203, then 404
    // and 605.
    for (int step = 1; step <= 610; ++step) {
        sim_tick();
        if (!decided && GoalState == GOAL_VICTORY) decided = step;
        if (mode == MODE_VICTORY) {
            declared.push_back(step);
            // Without this the mode would stay at victory and every later step would be recorded
            // as a declaration.
            mode = MODE_RUNNING; // the hook is called again at every later run
        }
    }
    EXPECT_EQ(decided, 2);
    EXPECT_EQ(declared, (std::vector<int>{203, 404, 605}));
}

TEST(GoalDriver, NoEndTestBitHidesADecidedStateOutsideADemo) {
    fresh();
    GoalState = GOAL_VICTORY;
    // A run is due on the very next tick, so the cheat bit alone holds it back for the thousand
    // calls below.
    goal_countdown = 0;
    cheat_flags = CHEAT_NO_END;
    for (int i = 0; i < 1000; ++i) goal_tick();
    EXPECT_EQ(mode, MODE_RUNNING);
    EXPECT_EQ(goal_countdown, 0) << "the schedule stands still as well";
    cheat_flags = 0;
    // One call is enough because the countdown stood at 0 all along; had it kept running, the
    // outcome would come at some later tick.
    goal_tick();
    EXPECT_EQ(mode, MODE_VICTORY);

    fresh();
    demo = 1;
    GoalState = GOAL_DEMO;
    goal_countdown = 0;
    cheat_flags = CHEAT_NO_END;
    goal_tick();
    EXPECT_EQ(end_requested, 1) << "a demo ends whatever the cheat word says";
}

TEST(GoalDriver, ADemoRequestsItsEndOnStep1401AndEvery201After) {
    fx::World world;
    ASSERT_EQ(eng_start_demo(fx::WORLD_CORNERS), ENG_STARTED);
    // Set after the start and added to the bits already there. The demo has to end in spite of it.
    cheat_flags |= CHEAT_NO_END;
    std::vector<uint32_t> requests;
    // The limit on the tick lets the test fail on the comparison below if a request never comes,
    // instead of looping on.
    while (requests.size() < 2 && tick < 2000) {
        if (!game_pace_step()) continue;
        if (end_requested) {
            requests.push_back(tick);
            // The request is cleared so that the next one can be told from the first: 1401 + 201 =
            // 1602.
            end_requested = 0;
        }
    }
    EXPECT_EQ(requests, (std::vector<uint32_t>{1401, 1602}));
    EXPECT_EQ(mode, MODE_RUNNING);
}

// ---- The scenario reader's circle --------------------------------------------------

TEST(GoalScenario, OnlyObjective15RecordsTheCirclesRegion) {
    fx::World world;
    constexpr uint32_t MISSION_17 = 1046 + 17, MISSION_18 = 1046 + 18; // objectives 15 and 9
    // The rescue map cut by a river at x = 10, its circle moved to the far side
    // (land regions 0 and 2 around the river's 1).
    fx::ScenarioSpec spec = fx::world_map_spec(fx::WORLD_RESCUE);
    spec.map.assign(32, std::string(32, '.'));
    // The column of water splits the map, so the circle's land gets region 2. A circle left in
    // region 0 could not be told from a region that was never recorded.
    for (std::string &row : spec.map) row[10] = '~';
    for (fx::ScnUnit &u : spec.units)
        if (u.type == r::CIRCLE) u.x = u.y = 20;
    const fx::Bytes map = fx::scenario_build(spec);
    // Both missions load the same bytes, so any difference in the recorded region comes from the
    // objective.
    world.write({{MISSION_17, map}, {MISSION_18, map}});
    auto circles = [] {
        int n = 0;
        // A free slot can still hold an old type, so the state is checked along with it.
        for (const Unit &u : unit_table) n += !(u.state & US_FREE) && u.type == r::CIRCLE;
        return n;
    };
    ASSERT_EQ(eng_start_interactive(1, MISSION_17, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(ObjectiveType, 15u);
    EXPECT_EQ(circles(), 1) << "the circle is a unit as well";
    EXPECT_EQ(RegionMap[map_index(20, 20)], 2);
    EXPECT_EQ(objective_region, 2);
    // Started in the same world right after the other game, so the 2 recorded there would still be
    // seen if the start did not clear it.
    ASSERT_EQ(eng_start_interactive(1, MISSION_18, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(ObjectiveType, 9u);
    EXPECT_EQ(circles(), 1);
    EXPECT_EQ(objective_region, 0) << "the last game's circle is forgotten";
}

// ---- A saved game ------------------------------------------------------------------

// The whole objective state travels in the regions: a game restored before
// its decision ends on the same step as the game it was saved from.
TEST(GoalSaved, ARestoredGameKeepsItsEndTestSchedule) {
    fx::World world;
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_SKIRMISH, RACE_UNSET, 0), ENG_STARTED);
    // Stops early when the game ends, so the tick afterwards is the step on which the outcome was
    // declared.
    const auto step_to = [](uint32_t t) {
        while (tick < t && mode == MODE_RUNNING) game_pace_step();
    };
    // Goes past the first run on step 2 while the enemy still lives, which puts the decision off
    // to the next run on step 203.
    step_to(10);
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && unit_alive(&u) && u.owner == 1) unit_destroy(&u);
    // Step 150 lies between the loss of the enemy and step 203, so the saved state holds a
    // countdown partly run down and no decision.
    step_to(150);
    // Both regions are copied to the heap and the session block is saved beside them; the three
    // together make up the saved game and have to be taken at the same step.
    const auto r1 = std::make_unique<EngineRegion1>(eng_region1);
    const auto r2 = std::make_unique<EngineRegion2>(eng_region2);
    std::vector<uint8_t> session(SESSION_BLOCK_SIZE);
    ASSERT_EQ(eng_save_session(session.data(), session.size()), SESSION_BLOCK_SIZE);
    step_to(1000);
    EXPECT_EQ(mode, MODE_VICTORY);
    EXPECT_EQ(tick, 404u) << "decided on step 203, declared a run later";
    // The regions go back before the session block is loaded, and by now they hold a finished
    // game, so the running mode checked below must come from the restore.
    eng_region1 = *r1;
    eng_region2 = *r2;
    ASSERT_EQ(eng_load_session(session.data(), session.size()), 0);
    EXPECT_EQ(mode, MODE_RUNNING);
    step_to(1000);
    EXPECT_EQ(mode, MODE_VICTORY);
    EXPECT_EQ(tick, 404u);
}
