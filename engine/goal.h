// Mission objectives: the objective of the current mission, its pre-sets and
// the victory and defeat tests that run every 201 world steps.
#pragma once
#include <cstdint>
#include <span>

struct Unit;

constexpr int GOAL_MISSIONS = 52;        // rows of the mission table (campaign mission indices)
constexpr int GOAL_TEST_SLOTS = 36;      // slots of the objective test table, by goal state
constexpr uint16_t GOAL_PERIOD = 200;    // countdown reload: a test runs every 201 steps
constexpr uint16_t GOAL_DEMO_END = 1400; // a demo's end is requested on its 1401st step

// Goal states: 0 playing (default test), 1 victory decided, 2 defeat decided,
// 3 demo end due, 4 no test, 5-35 the mission test of that objective.
enum GoalStateCode : uint32_t {
    GOAL_PLAYING = 0,
    GOAL_VICTORY = 1,
    GOAL_DEFEAT = 2,
    GOAL_DEMO = 3,
    GOAL_NO_TEST = 4,
};

// Rule bits of the default test.
enum MissionRuleBits : uint16_t {
    RULE_ELIMINATION = 0x100, // victory when no other player is left
    RULE_DELIVERY = 0x200,    // victory when enough marked units are delivered
    RULE_DELIVERY_ALT = 0x400,
};
// MissionValue: the number to deliver in the low 12 bits; this bit = one of
// them must be of a special type.
constexpr uint16_t VALUE_SPECIAL = 0x1000;
constexpr uint16_t VALUE_COUNT_MASK = 0x0FFF;

// Results of goal_default_check (not goal states).
enum GoalCheck : int { CHECK_NONE = 0, CHECK_DEFEAT = 1, CHECK_VICTORY = 2 };

// The objective record, saved with the world (region 2).
struct ObjectiveRecord {
    uint32_t state;               // GoalState
    uint32_t objective;           // ObjectiveType: 0 or 5-35
    uint16_t rules;               // MissionRules
    uint16_t value;               // MissionValue
    uint16_t countdown;           // steps until the next test run
    uint16_t region;              // region of the map's objective circle (objective 15)
    uint16_t rescued_count[16];   // per player: units gained by a change of owner
    uint16_t delivered_count[16]; // per player: marked units delivered into a circle
};

// One row of the built-in mission table.
struct MissionEntry {
    uint8_t objective;
    uint8_t reserved;
    uint16_t rules;
    uint16_t value;
};
extern const MissionEntry MissionTable[GOAL_MISSIONS];

// A mission test; it writes GoalState.
using GoalTestFn = void (*)();
// Indexed by goal state; empty slots are null.
extern const GoalTestFn ObjectiveTestTable[GOAL_TEST_SLOTS];

// Takes the objective row of a campaign mission index (-1: no campaign).
void goal_set_mission(int32_t index);
// Applies the mission's pre-sets once the scenario's units exist, and sets
// the goal state and the countdown.
void goal_start_mission();
// 1 when the mission's objective is 15 (units brought into the objective
// circle); the scenario reader then records the circle's region.
int goal_is_objective_15();

// ---- World step (added with the tick driver) ----
// The test driver, last in every world step.
void goal_tick();
// ---- end ----

// The default test for the local player: CHECK_NONE, CHECK_DEFEAT (GoalState
// = 2) or CHECK_VICTORY (GoalState = 1).
int goal_default_check();

// Result of a unit finder.
struct GoalUnitScan {
    int32_t found; // live units found
    int32_t dead;  // 1 when a record of a wanted type that is not alive was met
    Unit *units[3];
};
// The finders walk the unit records in slot order for records whose type is
// in `types`: one wanted unit (so the first such record decides, dead or
// alive), two, or three. A record that is not alive ends the walk with the
// dead flag.
GoalUnitScan goal_find_unit_type(std::span<const uint8_t> types);
GoalUnitScan goal_find_two_types(std::span<const uint8_t> types);
GoalUnitScan goal_find_three_types(std::span<const uint8_t> types);

// Gives a unit the rescue mark, counted in the marked totals.
void goal_mark_unit(Unit *unit);

struct EngineRegion2;
// The objective record of a decoded save: a goal state of the test table,
// an objective 0 or 5-35, a countdown within its period. 0, or -1.
int goal_check_state(const EngineRegion2 &r);
