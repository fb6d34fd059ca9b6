// Mission objectives. Everything is seen from the local player's side and
// read from the per-player counters; a test only writes the goal state, and
// the next run of the driver turns a decided state into the outcome.
#include "engine/goal.h"

#include "engine/cmd.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"

// Rows not listed play objective 0 with the elimination rule.
const MissionEntry MissionTable[GOAL_MISSIONS] = {
    {5, 0, 0, 0},          {5, 0, 0, 0},     {0, 0, 0x200, 1}, {0, 0, 0x200, 0x1001}, // 0-3
    {6, 0, 0, 0},          {6, 0, 0, 0},     {0, 0, 0x100, 0}, {0, 0, 0x100, 0},      // 4-7
    {0, 0, 0x100, 0},      {0, 0, 0x100, 0}, {0, 0, 0x100, 0}, {0, 0, 0x200, 0x1001}, // 8-11
    {7, 0, 0, 0},          {0, 0, 0x100, 0}, {8, 0, 0, 0},     {14, 0, 0, 0},         // 12-15
    {0, 0, 0x200, 0x1001}, {15, 0, 0, 0},    {9, 0, 0, 4},     {0, 0, 0x100, 0},      // 16-19
    {10, 0, 0, 0},         {0, 0, 0x100, 0}, {11, 0, 0, 0},    {0, 0, 0x100, 0},      // 20-23
    {12, 0, 0, 0},         {0, 0, 0x100, 0}, {13, 0, 0, 0},    {0, 0, 0x100, 0},      // 24-27
    {16, 0, 0, 3},         {27, 0, 0, 0},    {17, 0, 0, 0},    {28, 0, 0, 0},         // 28-31
    {18, 0, 0, 1},         {0, 0, 0x100, 0}, {19, 0, 0, 0},    {29, 0, 0, 0},         // 32-35
    {20, 0, 0, 0},         {30, 0, 0, 0},    {21, 0, 0, 2},    {29, 0, 0, 0},         // 36-39
    {22, 0, 0, 0},         {31, 0, 0, 0},    {0, 0, 0x100, 0}, {0, 0, 0x100, 0},      // 40-43
    {23, 0, 0, 0},         {32, 0, 0, 0},    {24, 0, 0, 0},    {33, 0, 0, 0},         // 44-47
    {25, 0, 0, 0},         {34, 0, 0, 0},    {26, 0, 0, 0},    {35, 0, 0, 0},         // 48-51
};

namespace {

// The wanted-type lists of the finders.
constexpr uint8_t FIND_16[] = {46, 44, 20};
constexpr uint8_t FIND_17[] = {46};
constexpr uint8_t FIND_18[] = {44};
constexpr uint8_t FIND_21[] = {44, 46};
constexpr uint8_t FIND_25[] = {24, 44, 20};
constexpr uint8_t FIND_26[] = {24};
constexpr uint8_t FIND_28[] = {47, 23};
constexpr uint8_t FIND_29[] = {21};

bool local_valid() {
    // Guards the per-player arrays, which the presets and tests index by local_player.
    // goal_start_mission and goal_tick both ask here before they do so.
    return local_player < ACTIVE_PLAYERS;
}

// count(a/b)[p]: the player's complete units of the type's group.
int count(int type, int p) {
    // A type without a counter and a player out of range both give 0, so a test that waits for a
    // group to be gone passes for them.
    const uint16_t *c = stats_kind_counter(type);
    return c && p >= 0 && p < MAX_PLAYERS ? c[p] : 0;
}

// The players 0-7 other than the local one.
template <typename F>
bool all_others(F test) {
    // An empty slot passes eliminated() too, with 0 buildings and 0 units equal to a rest of 0, so
    // it holds back no elimination victory and needs no check of its own.
    for (int q = 0; q < ACTIVE_PLAYERS; ++q)
        if (q != local_player && !test(q)) return false;
    return true;
}
bool others_have_none(int type) {
    return all_others([type](int q) { return count(type, q) == 0; });
}

// All a player has left are tankers, transports and flyers (no buildings).
bool eliminated(int q) {
    // Example: groups of 2, 1 and 1 give a rest of 4. With no buildings and a unit count of 4 the
    // player is out; one more unit of another kind makes it 5, and the player is still in.
    const uint16_t rest = uint16_t(count(26, q) + count(28, q) + count(40, q));
    return player_building_count[q] == 0 && rest == player_unit_count[q];
}

// GoalState holds a single decision and the last write in a run stands, so the order of victory()
// and defeat() calls within a test matters.
void victory() {
    GoalState = GOAL_VICTORY;
}
void defeat() {
    GoalState = GOAL_DEFEAT;
}

// Step 4 of the default test, without the rule gate: the delivered count
// against the value, and what the marked units still alive could reach.
int delivery_check() {
    // Both numbers carry VALUE_SPECIAL above the count, so one comparison covers both demands.
    // With v = 0x1001, five ordinary deliveries (d = 5) stay below it, while one delivery with the
    // special bit (d = 0x1001) wins.
    const uint16_t d = player_delivered_count[local_player], v = MissionValue;
    if (d >= v) {
        victory();
        return CHECK_VICTORY;
    }
    // The special demand can still be met if a special marked unit is alive or one was already
    // delivered. Otherwise the bit stays out of the sum below.
    const uint16_t special = marked_special_count != 0 ? VALUE_SPECIAL : uint16_t(d & VALUE_SPECIAL);
    // Example with v = 0x1001 and d = 0: three marked units but no special one reach only 3, a
    // defeat. With a special one alive, the sum is at least 0x1001 and the mission stays open.
    const uint16_t reach = uint16_t((d & ~VALUE_SPECIAL) + marked_unit_count + special);
    if (reach < v) {
        defeat();
        return CHECK_DEFEAT;
    }
    return CHECK_NONE;
}

// The win and lose cheats, win first; true when one of them decided.
bool cheat_decided() {
    if (cheat_flags & CHEAT_WIN) {
        victory();
        return true;
    }
    if (cheat_flags & CHEAT_LOSE) {
        defeat();
        return true;
    }
    return false;
}

// The standard prologue; the default test's result, CHECK_NONE after a cheat.
int prologue() {
    // Callers that ignore this result go on to their own conditions after a cheat as well; those
    // that must stop there call cheat_decided() themselves.
    if (cheat_decided()) return CHECK_NONE;
    return goal_default_check();
}

// The prologue (or the default test alone) under the elimination rule,
// whatever the mission's rules are.
int with_forced_rules(int (*check)()) {
    // goal_default_check reads the global MissionRules, so the rules are swapped around the call
    // and put back. The assignment also drops the delivery bits for its duration, and a change
    // that `check` made to MissionRules would be lost.
    const uint16_t saved = MissionRules;
    MissionRules = RULE_ELIMINATION;
    const int r = check();
    MissionRules = saved;
    return r;
}

// ---- Mission tests ------------------------------------------------------------------

void check_obj5() {
    // The table rows of this objective have rules 0, so the default test inside the prologue can
    // decide only a defeat here. Victory has to come from the condition below.
    prologue();
    if (count(60, local_player) != 0 && count(58, local_player) > 3) victory();
}

void check_obj6() {
    prologue();
    if (count(86, local_player) > 3) victory();
}

void check_obj7() {
    prologue();
    if (others_have_none(84)) victory();
}

void check_obj8() {
    // The win cheat ends the test: the default test must not overrule it.
    if (cheat_decided()) return;
    // On CHECK_VICTORY the default test has already written GOAL_VICTORY. Writing 8 back when the
    // 90 is lacking cancels that and keeps this test selected for the next run.
    if (with_forced_rules(goal_default_check) != CHECK_VICTORY) return;
    // Victory waits for a base of the right kind.
    if (count(90, local_player) == 0) GoalState = 8;
}

void check_obj10() {
    prologue();
    // The first rescued unit ends this test: from the next run on, goal_tick takes the
    // GOAL_PLAYING path, and the mission is won by elimination.
    if (player_rescued_count[local_player] != 0) {
        GoalState = GOAL_PLAYING;
        MissionRules = RULE_ELIMINATION;
    }
}

void check_obj11() {
    prologue();
    if (others_have_none(28) && others_have_none(86) && others_have_none(72)) victory();
}

void check_obj13() {
    prologue();
    if (count(101, NEUTRAL_PLAYER) == 0) victory();
}

void check_obj14() {
    prologue();
    // The local player is included in this loop. Defeat needs the group of 102 to be gone from all
    // players 0-7, not just from the local one.
    bool any = false;
    for (int q = 0; q < ACTIVE_PLAYERS; ++q) any = any || count(102, q) != 0;
    if (!any) {
        defeat();
        return;
    }
    if (others_have_none(90) && count(102, local_player) != 0) victory();
}

void check_obj15() {
    prologue();
    if (count(90, local_player) == 0 || count(72, local_player) == 0) return;
    // Each type has its own flag, so two units of type 73 in the region do not replace a missing
    // 91.
    bool has_73 = false, has_91 = false;
    int guard = 0;
    // An index of UNIT_SLOTS or more ends the list. The guard stops the walk after UNIT_SLOTS
    // records, so links that form a ring cannot hang the step; the other list walks here do the
    // same.
    for (uint16_t s = player_units_head[local_player]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
         s = unit_table[s].next, ++guard) {
        const Unit &u = unit_table[s];
        // Complete and alive.
        if (!(u.state & US_COMPLETE) || !unit_alive(&u)) continue;
        if (u.type != 73 && u.type != 91) continue;
        if (!place_box_has_region(&u, int16_t(objective_region))) continue;
        (u.type == 73 ? has_73 : has_91) = true;
    }
    if (has_73 && has_91) victory();
}

void check_obj16() {
    prologue();
    const GoalUnitScan s = goal_find_three_types(FIND_16);
    if (s.dead) {
        defeat();
        return;
    }
    if (s.found < 3) defeat();
    delivery_check();
}

void check_obj17() {
    // With one unit wanted, a dead first record stops the finder before it counts anything, so
    // found == 0 covers both a dead unit and a missing one.
    if (goal_find_unit_type(FIND_17).found == 0) defeat();
    with_forced_rules(prologue);
}

void check_obj18() {
    prologue();
    const GoalUnitScan s = goal_find_unit_type(FIND_18);
    if (s.dead || s.found == 0) {
        defeat();
        return;
    }
    // Player 4 is left out on purpose of this condition: its 90 and 88 groups may still stand when
    // the delivery phase begins.
    for (int q = 0; q < ACTIVE_PLAYERS; ++q) {
        if (q == 4 || q == local_player) continue;
        if (count(90, q) != 0 || count(88, q) != 0) return;
    }
    // Switches to the delivery phase, which the default test then judges. This objective's row has
    // value 1: one delivery wins, and if the marked unit dies undelivered the reach is 0, below 1,
    // a defeat.
    goal_mark_unit(s.units[0]);
    MissionRules |= RULE_DELIVERY;
    GoalState = GOAL_PLAYING;
}

void check_obj19() {
    prologue();
    for (int q = 0; q < 7; ++q)
        if (q != local_player && player_kind[q] != SLOT_HUMAN && !eliminated(q)) return;
    // Writing 19 keeps this test selected when the opponents are beaten but the local player has
    // no 90 yet.
    GoalState = count(90, local_player) != 0 ? uint32_t(GOAL_VICTORY) : 19u;
}

void check_obj20() {
    prologue();
    if (count(72, local_player) > 2 && others_have_none(72)) victory();
}

void check_obj21() {
    prologue();
    const GoalUnitScan s = goal_find_two_types(FIND_21);
    if (s.dead || s.found < 2) {
        defeat();
        return;
    }
    if (player_kind[4] != SLOT_HUMAN && !eliminated(4)) return;
    // The row of this objective has value 2, so both marked units must be delivered. Losing one
    // before any delivery leaves a reach of 1, below 2, and the default test declares defeat.
    goal_mark_unit(s.units[0]);
    goal_mark_unit(s.units[1]);
    MissionRules |= RULE_DELIVERY;
    GoalState = GOAL_PLAYING;
}

void check_obj22() {
    prologue();
    int escorts = 0;
    bool live_35 = false;
    for (const Unit &u : unit_table) {
        // With three live escorts and a live 35 the outcome of this run is fixed: the count is
        // sufficient, and a live 35 holds victory back.
        if (escorts >= 3 && live_35) break;
        if (u.type == 35 && unit_alive(&u)) live_35 = true;
        if (u.type != 20 && u.type != 22 && u.type != 24) continue;
        if (!unit_alive(&u)) {
            defeat();
            return;
        }
        ++escorts;
    }
    if (escorts < 3) {
        defeat();
        return;
    }
    if (live_35) return;
    if (others_have_none(70)) victory();
}

void check_obj23() {
    prologue();
    if (count(90, 5) == 0 && count(102, 4) == 0) victory();
}

void check_obj24() {
    prologue();
    int live = 0;
    for (const Unit &u : unit_table) {
        if (live >= 4) break;
        if (u.type != 20 && u.type != 24 && u.type != 44 && u.type != 46) continue;
        if (!unit_alive(&u)) {
            defeat();
            return;
        }
        ++live;
    }
    if (live < 4) {
        defeat();
        return;
    }
    // The row has rules 0, so the first prologue cannot win by elimination; this second pass adds
    // that way to win. The gold condition below is an alternative to it.
    with_forced_rules(prologue);
    if (all_others([](int q) { return player_gold[q] < 400; })) victory();
}

void check_obj25() {
    const GoalUnitScan s = goal_find_three_types(FIND_25);
    // Returning here keeps the forced prologue from replacing the defeat with an elimination
    // victory in the same run.
    if (s.dead || s.found < 3) {
        defeat();
        return;
    }
    with_forced_rules(prologue);
}

void check_obj26() {
    prologue();
    const GoalUnitScan s = goal_find_unit_type(FIND_26);
    if (s.dead || s.found == 0) {
        defeat();
        return;
    }
    if (count(101, NEUTRAL_PLAYER) == 0) victory();
}

void check_obj27() {
    prologue();
    // Only the first record of type 25 in slot order counts. If it is not alive the mission is
    // lost, even when a later record of that type lives.
    const Unit *first = nullptr;
    for (const Unit &u : unit_table)
        if (u.type == 25) {
            first = &u;
            break;
        }
    if (first && !unit_alive(first)) {
        defeat();
        return;
    }
    if (!first) defeat();
    if (count(10, 6) == 0 && player_building_count[6] == 0) victory();
}

void check_obj28() {
    with_forced_rules(prologue);
    // The finder runs after the forced prologue so that a lost unit overrides an elimination
    // victory decided in the same run. check_obj29 uses the same order.
    const GoalUnitScan s = goal_find_two_types(FIND_28);
    if (s.dead || s.found < 2) defeat();
}

void check_obj29() {
    with_forced_rules(prologue);
    const GoalUnitScan s = goal_find_unit_type(FIND_29);
    if (s.dead || s.found == 0) defeat();
}

void check_obj30() {
    prologue();
    // Without a 70 of its own the local player loses only if player 2 has none either. While
    // player 2 still has one, the test just waits.
    if (count(70, local_player) == 0) {
        if (count(70, 2) == 0) defeat();
        return;
    }
    if (count(42, 2) == 0) victory();
}

void check_obj31() {
    prologue();
    if (count(72, local_player) < 5) return;
    if (others_have_none(72) && others_have_none(26) && others_have_none(30) && others_have_none(32) &&
        others_have_none(38))
        victory();
}

void check_obj32() {
    prologue();
    int guard = 0;
    // The first type 56 in player 1's list decides: alive, the test waits; dead or not in the
    // list, the mission is won.
    for (uint16_t s = player_units_head[1]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
         s = unit_table[s].next, ++guard)
        if (unit_table[s].type == 56) {
            if (unit_alive(&unit_table[s])) return;
            break;
        }
    victory();
}

void check_obj33() {
    if (cheat_flags & CHEAT_WIN) {
        victory();
    } else if (cheat_flags & CHEAT_LOSE) {
        defeat();
        return;
    } else if (goal_default_check() == CHECK_DEFEAT) {
        return;
    }
    // Owner 4 and the local player are both accepted, so the search still finds the unit after it
    // passes from one to the other.
    const Unit *hostage = nullptr;
    for (const Unit &u : unit_table)
        if (u.type == 10 && (u.owner == 4 || u.owner == local_player)) {
            hostage = &u;
            break;
        }
    if (!hostage || !unit_alive(hostage)) {
        defeat();
        return;
    }
    for (int q : {6, 0, 2})
        if (player_kind[q] != SLOT_HUMAN && !eliminated(q)) return;
    if (!(hostage->flags & UF_MARKED)) victory();
}

void check_obj34() {
    prologue();
    // Like eliminated() for player 3, but a sum above the unit count passes too, and it is taken
    // in int.
    const int rest = count(26, 3) + count(28, 3) + count(40, 3);
    if (rest >= player_unit_count[3] && player_building_count[3] == 0) victory();
}

void check_obj35() {
    if (cheat_decided()) return;
    if (goal_default_check() != CHECK_NONE) return;
    // The 101 group may be with the neutral slot or with the local player. Once neither has any,
    // nothing is left to win with.
    if (count(101, NEUTRAL_PLAYER) == 0 && count(101, local_player) == 0) {
        defeat();
        return;
    }
    if (with_forced_rules(goal_default_check) != CHECK_VICTORY) return;
    // Elimination alone is not enough. Without a 101 of its own the local player goes back to
    // state 35, which replaces the GOAL_VICTORY just written by the default test.
    GoalState = count(101, local_player) != 0 ? uint32_t(GOAL_VICTORY) : 35u;
}

// ---- Pre-sets -----------------------------------------------------------------------

// Every live unit of `type` in the player's list gets or loses the mark,
// bracketed by the counters so that the marked totals follow.
void set_marks(int player, int type, bool marked) {
    int guard = 0;
    for (uint16_t s = player_units_head[player]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
         s = unit_table[s].next, ++guard) {
        Unit &u = unit_table[s];
        if (u.type != type || !unit_alive(&u)) continue;
        // The unit leaves the counters under its old mark and returns under the new one, so the
        // flag must change only between the two calls.
        stats_unit_removed(&u);
        if (marked)
            u.flags |= UF_MARKED;
        else
            u.flags &= uint16_t(~UF_MARKED);
        stats_unit_added(&u);
    }
}

void apply_presets() {
    const int l = local_player;
    uint32_t &researched = player_researched[l];
    // The objective number doubles as the index into ObjectiveTestTable, and 0 equals
    // GOAL_PLAYING. Objectives 9 and 12 have null slots there, so their cases below set
    // GOAL_PLAYING and a rule instead.
    GoalState = ObjectiveType;
    switch (ObjectiveType) {
    case 8:
        prod_convert_type(4, 2, 16, 0);
        HostilityMatrix[4][l] = HostilityMatrix[l][4] = 1;
        hook_upgrade_applied();
        break;
    case 9:
        prod_convert_type(4, 2, 16, 1);
        // The row's value is 4. With 3 delivered and 1 marked unit alive the reach is 4 and play
        // goes on; with none alive it is 3, a defeat.
        MissionRules = RULE_DELIVERY;
        GoalState = GOAL_PLAYING;
        break;
    case 12:
        set_marks(3, 50, false);
        MissionRules = RULE_ELIMINATION;
        GoalState = GOAL_PLAYING;
        break;
    case 16:
        // The bits are added with OR, so research the player already has is kept. 0xA sets bits 1
        // and 3.
        researched |= 0xA;
        break;
    case 18:
    case 21:
        researched |= 0xB;
        break;
    case 22:
        researched |= 0x1002FA;
        prod_convert_type(l, 6, 12, 1);
        prod_convert_type(3, 6, 12, 1);
        break;
    case 23:
        for (int p = 0; p < ACTIVE_PLAYERS; ++p) {
            int guard = 0;
            for (uint16_t s = player_units_head[p]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
                 s = unit_table[s].next, ++guard)
                if (unit_table[s].type == 102) unit_table[s].hp = 400;
        }
        break;
    case 24:
        researched |= 0x3FB;
        break;
    case 25:
        researched |= 0x3FB;
        prod_convert_type(1, 6, 12, 1);
        prod_convert_type(0, 6, 12, 1);
        break;
    case 26:
        researched |= 0x3FF;
        break;
    case 28:
        researched |= 0xC00;
        break;
    case 32:
        player_researched[1] |= 0x10000A;
        prod_convert_type(1, 6, 12, 1);
        break;
    case 35:
        set_marks(NEUTRAL_PLAYER, 101, true);
        researched |= 0xFEC00;
        break;
    default:
        break;
    }
}

// `wanted` must not exceed 3, the size of GoalUnitScan::units. Matches are counted whatever their
// type, and units not found stay null.
GoalUnitScan find_units(std::span<const uint8_t> types, int wanted) {
    GoalUnitScan s{};
    for (Unit &u : unit_table) {
        bool listed = false;
        for (uint8_t t : types) listed = listed || u.type == t;
        if (!listed) continue;
        if (!unit_alive(&u)) {
            // Units found earlier stay in the result. With {44, 46} and two wanted, a live 46
            // followed by a dead 44 gives found = 1 and dead = 1. A dead record after the last
            // wanted unit is not met.
            s.dead = 1;
            break;
        }
        s.units[s.found++] = &u;
        if (s.found >= wanted) break;
    }
    return s;
}

} // namespace

const GoalTestFn ObjectiveTestTable[GOAL_TEST_SLOTS] = {
    nullptr,     nullptr,     nullptr,     nullptr,     nullptr,     check_obj5,  // 0-5
    check_obj6,  check_obj7,  check_obj8,  nullptr,     check_obj10, check_obj11, // 6-11
    nullptr,     check_obj13, check_obj14, check_obj15, check_obj16, check_obj17, // 12-17
    check_obj18, check_obj19, check_obj20, check_obj21, check_obj22, check_obj23, // 18-23
    check_obj24, check_obj25, check_obj26, check_obj27, check_obj28, check_obj29, // 24-29
    check_obj30, check_obj31, check_obj32, check_obj33, check_obj34, check_obj35, // 30-35
};

void goal_set_mission(int32_t index) {
    // The scenario reader sets it again for a map with an objective circle.
    objective_region = 0;
    // The unsigned comparison catches negative indices as well: -1 becomes 0xFFFFFFFF, far above
    // 52. MissionValue can keep its old content because the default test reads it only under a
    // delivery rule.
    if (uint32_t(index) >= uint32_t(GOAL_MISSIONS)) {
        MissionRules = RULE_ELIMINATION;
        ObjectiveType = 0;
        return;
    }
    const MissionEntry &m = MissionTable[index];
    MissionValue = m.value;
    MissionRules = m.rules;
    ObjectiveType = m.objective;
}

void goal_start_mission() {
    // The first goal_tick lowers this to 0 and the second one runs the test.
    goal_countdown = 1;
    if (hook_is_demo()) {
        goal_countdown = GOAL_DEMO_END;
        GoalState = GOAL_DEMO;
        return;
    }
    // Without a local player there is nobody to pre-set for or to test.
    if (!local_valid()) {
        GoalState = GOAL_NO_TEST;
        return;
    }
    apply_presets();
}

int goal_is_objective_15() {
    return ObjectiveType == 15 ? 1 : 0;
}

void goal_tick() {
    // Returning before the countdown freezes it, so when the cheat is cleared the count goes on
    // from where it stood. A demo ignores the cheat and still ends.
    if (!hook_is_demo() && (cheat_flags & CHEAT_NO_END)) return;
    if (goal_countdown != 0) {
        goal_countdown = uint16_t(goal_countdown - 1);
        return;
    }
    goal_countdown = GOAL_PERIOD;
    switch (GoalState) {
    case GOAL_VICTORY:
        // GoalState stays as it is, so the declaration is repeated every 201 steps for as long as
        // the world keeps stepping.
        hook_declare_victory();
        return;
    case GOAL_DEFEAT:
        hook_declare_defeat();
        return;
    case GOAL_DEMO:
        hook_request_end();
        return;
    case GOAL_NO_TEST:
        return;
    default:
        break;
    }
    // The tests read the local player's counters.
    if (!local_valid()) return;
    if (GoalState == GOAL_PLAYING) {
        prologue();
    } else if (GoalState < uint32_t(GOAL_TEST_SLOTS)) {
        if (GoalTestFn test = ObjectiveTestTable[GoalState]) test();
    }
}

int goal_default_check() {
    const int l = local_player;
    if (l >= ACTIVE_PLAYERS) return CHECK_NONE;
    const bool active =
        player_training_count[l] != 0 || player_constructing_count[l] != 0 || player_unit_count[l] != 0;
    if (!active) {
        // With nothing alive or in the making, the player survives only with a base building and
        // at least 400 gold: 400 goes on to the delivery rules, 399 loses.
        if (player_base_building_count[l] == 0 || player_gold[l] < 400) {
            defeat();
            return CHECK_DEFEAT;
        }
    } else if (MissionRules & RULE_ELIMINATION) {
        // This branch returns either way, so for an active player the elimination rule hides any
        // delivery rule set beside it. A player without units does not get here and cannot win by
        // elimination.
        if (!all_others(eliminated)) return CHECK_NONE;
        victory();
        return CHECK_VICTORY;
    }
    // Active without the elimination rule, or inactive with a base and gold left.
    if (!(MissionRules & (RULE_DELIVERY | RULE_DELIVERY_ALT))) return CHECK_NONE;
    return delivery_check();
}

GoalUnitScan goal_find_unit_type(std::span<const uint8_t> types) {
    return find_units(types, 1);
}
GoalUnitScan goal_find_two_types(std::span<const uint8_t> types) {
    return find_units(types, 2);
}
GoalUnitScan goal_find_three_types(std::span<const uint8_t> types) {
    return find_units(types, 3);
}

void goal_mark_unit(Unit *unit) {
    // A second call for the same unit does nothing, so it is neither added to the totals nor taken
    // off the delivered count twice.
    if (!unit || (unit->flags & UF_MARKED)) return;
    unit->flags |= UF_MARKED;
    stats_add_total(unit, 1);
    // The owner's delivered count goes down by one so that delivered plus
    // still marked stays the same, but never below 0: a wrap would read as
    // a delivery far above any value and win at once.
    if (unit->owner < MAX_PLAYERS) {
        // Only the low 12 bits are tested: 0x1003 becomes 0x1002, but 0x1000 stays, since
        // subtracting would borrow from the special bit and give 0x0FFF.
        uint16_t &d = player_delivered_count[unit->owner];
        if (d & VALUE_COUNT_MASK) d = uint16_t(d - 1);
    }
}

int goal_check_state(const EngineRegion2 &r) {
    const ObjectiveRecord &o = r.objective;
    if (o.state >= uint32_t(GOAL_TEST_SLOTS)) return -1;
    // Values 1 to 4 are goal states without a mission test, so they are refused as objectives
    // although they are valid in `state`.
    if (o.objective != 0 && (o.objective < 5 || o.objective >= uint32_t(GOAL_TEST_SLOTS))) return -1;
    return o.countdown <= GOAL_DEMO_END ? 0 : -1;
}
