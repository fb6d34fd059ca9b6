// Player commands: selections, group and smart orders with their formation,
// the build, produce and unload commands, the cheat word, payload checks, a
// command script on the synthetic world and a random-command run.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sel.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/hooklog.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;
namespace fs = std::filesystem;

namespace {

using Event = fx::HookEvent;
using fx::record_sound;
using fx::record_ui;
// References to the fixture's two logs, not copies, so every test in the process shares them.
// world() empties them, and a test that wants only later events clears them again itself.
auto &sounds = fx::hook_sounds;
auto &ui_events = fx::hook_ui_events;
// The bits of every interface event 7, in order.
std::vector<uint64_t> cheat_events() {
    std::vector<uint64_t> v;
    // Only field a is kept; a test that cares who sent the word reads field b from ui_events
    // itself.
    for (const Event &e : ui_events)
        if (e.code == UIEV_RESEARCH_CHANGED) v.push_back(e.a);
    return v;
}

// Order classes of the roster types (the roster's data leaves them all 7).
void set_order_classes() {
    // Class 0 takes no smart order, so a mobile type not named below is skipped by one unless a
    // test gives it a class.
    for (int t = 0; t < UTYPE_MOBILE_COUNT; ++t) utype_order_class[t] = 0;
    // Each kind fills two neighbouring type entries. The tests use the second worker entry for
    // player 1's workers, so both entries need the same class.
    utype_order_class[r::WORKER] = utype_order_class[r::WORKER + 1] = 3;
    utype_order_class[r::SOLDIER] = utype_order_class[r::SOLDIER + 1] = 1;
    utype_order_class[r::TANKER] = utype_order_class[r::TANKER + 1] = 4;
    utype_order_class[r::TRANSPORT] = utype_order_class[r::TRANSPORT + 1] = 2;
    utype_order_class[r::CRITTER] = 1;
}

// A fresh world of `side` tiles: the roster's types with order classes, the
// world's animation scripts, player 0 the local human and player 1 a hostile
// computer, player 2 a neutral computer; hooks record every event.
void world(const std::vector<std::string> &rows = {}, int side = 32) {
    // A fatal assertion returns only from the function it stands in, so a failure here leaves
    // world() while the calling test goes on. It is also why this helper returns void.
    ASSERT_TRUE(fx::roster_world(rows, side));
    fx::ascii_all_seen();
    set_order_classes();
    // The logs are emptied before the hooks are set below, so a case starts with no events from an
    // earlier one.
    sounds.clear();
    ui_events.clear();
    sound_event_hook = record_sound;
    ui_event_hook = record_ui;
    eng_region2.players.game_loading = 0;
    // The sender and the local player start as the same player 0. run() relies on local_player
    // when it restores CommandingPlayer.
    local_player = 0;
    CommandingPlayer = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
    player_kind[2] = SLOT_COMPUTER;
    HostilityMatrix[0][1] = HostilityMatrix[1][0] = 1;
    // Only players 0 to 2 get stocks and food. The cheat test counts on this: its base is 5000 for
    // these three and 0 for the others.
    for (int p = 0; p < 3; ++p) {
        player_gold[p] = player_lumber[p] = player_oil[p] = 5000;
        player_food_supply[p] = 20;
    }
}

// A complete unit or building, as a level's loader creates them, idle.
Unit *make(int tx, int ty, int type, int owner) {
    // The loading flag is up only around unit_create and goes down again at once, so the commands
    // under test run as in normal play.
    eng_region2.players.game_loading = 1;
    Unit *u = unit_create(tx * 32, ty * 32, type, owner);
    eng_region2.players.game_loading = 0;
    // A fatal assertion cannot be used in a function that returns a value, so a failed creation is
    // reported here and passed on as null. Tests that go on to use the unit can assert on it.
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty << " error " << unit_error;
    if (!u) return nullptr;
    // Clearing the loaded bit and the pending action makes the unit idle. ACT_NONE is the 60 that
    // the tables below use for "nothing happened".
    u->state &= uint16_t(~US_LOADED);
    u->pending = ACT_NONE;
    u->seen_by = 0xFF; // no fog in these tests
    return u;
}

// The plain slot number, as payloads carry it. Selection stores this number plus one, so the tests
// add 1 when they compare.
uint16_t slot_of(const Unit *u) {
    return uint16_t(unit_slot(u));
}

using Bytes = std::vector<uint8_t>;

// Low byte first. The cast to 16 bits before the shift makes negative values come out in two's
// complement: -3 is written as FD FF, which is how the tests send sites and goals left of the map.
void put16(Bytes &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(uint16_t(v) >> 8));
}
// Low half first, so all four bytes run from lowest to highest: 0x12345678 becomes 78 56 34 12.
void put32(Bytes &b, uint32_t v) {
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}

// Runs one command as the given player. The sender is set in the global as well as in the
// argument, and the global goes back to the local player afterwards so that the next step does not
// act for somebody else.
void run(int type, const Bytes &payload, int player = 0) {
    CommandingPlayer = uint8_t(player);
    cmd_execute(player, type, payload.data(), int32_t(payload.size()));
    CommandingPlayer = local_player;
}

// Layout: a count byte, a zero byte, then one 16-bit slot for each unit. Slots 598 and 597 give 02
// 00 56 02 55 02. A given n replaces the count without changing the slots, which lets a test
// announce more than it sends.
Bytes select_payload(const std::vector<uint16_t> &slots, int n = -1) {
    Bytes b{uint8_t(n < 0 ? int(slots.size()) : n), 0};
    for (uint16_t s : slots) put16(b, s);
    return b;
}
// Goes through the real select command, so the units must be fit for selection at this moment.
// Tests that need a dead unit in a selection mark it dead after this call.
void select(const std::vector<const Unit *> &units, int player = 0) {
    std::vector<uint16_t> slots;
    for (const Unit *u : units) slots.push_back(slot_of(u));
    run(CMD_SELECT, select_payload(slots), player);
}
// Eight bytes: x, y, the target's slot or 0xFFFF for none, the action and a zero byte. The action
// is cut to one byte, so 255 is the largest code a test can send.
Bytes order_payload(int x, int y, const Unit *target, int action) {
    Bytes b;
    put16(b, x);
    put16(b, y);
    put16(b, target ? slot_of(target) : 0xFFFF);
    b.push_back(uint8_t(action));
    b.push_back(0);
    return b;
}
// The first six bytes of an order and no action, because the engine picks the action for each unit
// from what was clicked.
Bytes smart_payload(int x, int y, const Unit *target) {
    Bytes b;
    put16(b, x);
    put16(b, y);
    put16(b, target ? slot_of(target) : 0xFFFF);
    return b;
}
// Six bytes: x, y, the type and a zero byte. The site is written with put16, so a negative
// coordinate survives as a signed 16-bit value.
Bytes build_payload(int x, int y, int type) {
    Bytes b;
    put16(b, x);
    put16(b, y);
    b.push_back(uint8_t(type));
    b.push_back(0);
    return b;
}
// Four bytes. The building is named by its slot in the payload, so production does not depend on
// the current selection, unlike cancelling it.
Bytes produce_payload(int kind, int item, uint16_t building) {
    Bytes b{uint8_t(kind), uint8_t(item)};
    put16(b, building);
    return b;
}
// The options command carries one 32-bit word whose bits are the cheats.
Bytes word_payload(uint32_t w) {
    Bytes b;
    put32(b, w);
    return b;
}

// A pair lets one comparison check both coordinates and print both when it fails.
std::pair<int, int> goal_of(const Unit *u) {
    return {u->goal_x, u->goal_y};
}

} // namespace

// ---- Selection --------------------------------------------------------------------

TEST(CmdSelect, TakesAtMostSixteenAndZeroEmpties) {
    world();
    std::vector<uint16_t> slots;
    // Twenty units are announced, four more than a selection holds. The first sixteen are taken in
    // payload order and the rest are dropped without refusing the command.
    for (int i = 0; i < 20; ++i) slots.push_back(slot_of(make(2 + i, 2, r::SOLDIER, 0)));
    run(CMD_SELECT, select_payload(slots));
    // An entry is the slot plus one, which leaves 0 free to mean an empty place even though slot 0
    // is a valid index.
    for (int i = 0; i < SEL_SLOTS; ++i) EXPECT_EQ(Selection[0][i], slots[size_t(i)] + 1) << i;
    EXPECT_EQ(sel_first(0), &unit_table[slots[0]]);
    run(CMD_SELECT, select_payload({slots[5], slots[6]}));
    EXPECT_EQ(Selection[0][0], slots[5] + 1);
    EXPECT_EQ(Selection[0][1], slots[6] + 1);
    // A shorter selection replaces the whole old one. If the tail were not cleared, the units at
    // places 2 to 15 would still receive the player's orders.
    for (int i = 2; i < SEL_SLOTS; ++i) EXPECT_EQ(Selection[0][i], 0) << i;
    run(CMD_SELECT, select_payload({}));
    for (int i = 0; i < SEL_SLOTS; ++i) EXPECT_EQ(Selection[0][i], 0) << i;
    EXPECT_EQ(sel_first(0), nullptr);
    // Each player has a selection of his own.
    run(CMD_SELECT, select_payload({slots[3]}), 1);
    // Player 0's selection was emptied above and must stay empty while player 1 selects, so a
    // write to the wrong row shows up here.
    EXPECT_EQ(Selection[1][0], slots[3] + 1);
    EXPECT_EQ(Selection[0][0], 0);
}

// A refused entry leaves a 0 at its own place and later entries do not move up. The last slot sent
// therefore ends at place 7, with six empty places before it.
TEST(CmdSelect, NamesOnlyLivingUnitsOnTheMap) {
    world();
    Unit *a = make(2, 2, r::SOLDIER, 0);
    Unit *dead = make(3, 2, r::SOLDIER, 0);
    Unit *inside = make(4, 2, r::SOLDIER, 0);
    Unit *b = make(5, 2, r::WORKER, 0);
    dead->state |= US_DEAD;
    inside->state |= US_INSIDE;
    // A record far enough from the four units made here that it is still free; the assertion below
    // confirms it before the test relies on it.
    const uint16_t free_slot = 590;
    ASSERT_TRUE(unit_table[free_slot].state & US_FREE);
    // Each entry after the first fails for its own reason: dead, inside, a high bit set on an
    // otherwise good slot, past the table, no unit, and a free record. The last one is the good
    // slot again without the bit.
    run(CMD_SELECT, select_payload({slot_of(a), slot_of(dead), slot_of(inside), uint16_t(0x8000 | slot_of(b)),
                                    600, 0xFFFF, free_slot, slot_of(b)}));
    const uint16_t want[8] = {uint16_t(slot_of(a) + 1), 0, 0, 0, 0, 0, 0, uint16_t(slot_of(b) + 1)};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Selection[0][i], want[i]) << i;
}

// The length is checked before the old selection is touched, so a cut payload must leave the
// earlier choice in place.
TEST(CmdSelect, ShortPayloadIsRefused) {
    world();
    Unit *a = make(2, 2, r::SOLDIER, 0);
    Unit *b = make(3, 2, r::SOLDIER, 0);
    select({a});
    // Three indices announced, one and a half present.
    Bytes p = select_payload({slot_of(b)}, 3);
    // This byte is half of a second index. The payload now has 2 + 2 + 1 = 5 bytes where three
    // indices need 2 + 6 = 8.
    p.push_back(0);
    run(CMD_SELECT, p);
    EXPECT_EQ(Selection[0][0], slot_of(a) + 1);
}

TEST(CmdSelect, ForgetRemovesTheUnitFromEverySelection) {
    world();
    Unit *a = make(2, 2, r::SOLDIER, 0);
    Unit *b = make(3, 2, r::SOLDIER, 0);
    select({a, b}, 0);
    // The two players hold the same units in opposite order, so the search has to find a unit at
    // either place and in both selections.
    select({b, a}, 1);
    // The bit is set by hand so that the test can see sel_forget_unit clear it along with the
    // entries.
    a->state |= US_SELECTED;
    sel_forget_unit(a);
    // The place is emptied but not closed up: b stays at place 1 for player 0 and at place 0 for
    // player 1.
    EXPECT_EQ(Selection[0][0], 0);
    EXPECT_EQ(Selection[0][1], slot_of(b) + 1);
    EXPECT_EQ(Selection[1][0], slot_of(b) + 1);
    EXPECT_EQ(Selection[1][1], 0);
    EXPECT_FALSE(a->state & US_SELECTED);
    // A unit that dies leaves the selections too.
    unit_destroy(b);
    EXPECT_EQ(Selection[0][1], 0);
    EXPECT_EQ(Selection[1][0], 0);
}

// ---- Smart order ------------------------------------------------------------------

namespace {
// How the target relates to player 0. The test turns this into an owner: own is 0, enemy 1, other
// 2 and neutral 15, while NONE means that the bare tile was clicked.
enum class Rel { NONE, OWN, ENEMY, NEUTRAL, OTHER };
// One click with two expected results. The action is what sel_smart_action picks; pending is what
// the unit holds once the order's handler has run, and the two can differ.
struct SmartCase {
    const char *name;
    int type;
    int order_class; // -1 = the type's own
    uint8_t work_flags;
    char tile; // the clicked tile (10, 10) when there is no target
    Rel rel;
    int target_type;
    bool damaged;
    int action;  // sel_smart_action, 0 = skipped
    int pending; // after the order (60 = nothing happened)
};
// A load needs both the carrying bit and the bit for its kind. The kind decides the result at the
// hall: lumber gets the return action at once, gold gets there by way of a move.
constexpr uint8_t CARRY_LUMBER = WF_CARRYING | WF_LUMBER;
constexpr uint8_t CARRY_GOLD = WF_CARRYING | WF_GOLD;
} // namespace

TEST(SmartOrder, ActionAndPendingByContext) {
    // The pending column shows what the handlers make of a pick. An attack (8) at this distance
    // becomes 9, and a move (3) at an own unit becomes 6, at a mine 23, or 24 for a worker with
    // gold at the hall.
    const SmartCase cases[] = {
        // class 1: armed and unarmed
        {"armed at an enemy", r::SOLDIER, -1, 0, '.', Rel::ENEMY, r::SOLDIER, false, 8, 9},
        {"armed at an own unit", r::SOLDIER, -1, 0, '.', Rel::OWN, r::SOLDIER, false, 3, 6},
        {"armed at a neutral unit", r::SOLDIER, -1, 0, '.', Rel::OTHER, r::SOLDIER, false, 3, 3},
        {"armed at a wall", r::SOLDIER, -1, 0, '#', Rel::NONE, 0, false, 11, 11},
        {"armed on open ground", r::SOLDIER, -1, 0, '.', Rel::NONE, 0, false, 3, 3},
        {"unarmed at a wall", r::CRITTER, -1, 0, '#', Rel::NONE, 0, false, 3, 3},
        {"unarmed at an enemy", r::CRITTER, -1, 0, '.', Rel::ENEMY, r::SOLDIER, false, 3, 3},
        // classes 2 and 6 always move
        {"class 2 at an enemy", r::SOLDIER, 2, 0, '.', Rel::ENEMY, r::SOLDIER, false, 3, 3},
        {"class 6 at a wall", r::SOLDIER, 6, 0, '#', Rel::NONE, 0, false, 3, 3},
        // class 3: workers
        {"worker at an enemy", r::WORKER, -1, 0, '.', Rel::ENEMY, r::SOLDIER, false, 8, 9},
        {"worker at a mine", r::WORKER, -1, 0, '.', Rel::NEUTRAL, r::GOLD_MINE, false, 3, 23},
        {"worker at a tree", r::WORKER, -1, 0, 'T', Rel::NONE, 0, false, 23, 23},
        {"worker at a reserved tree", r::WORKER, -1, 0, 't', Rel::NONE, 0, false, 23, 23},
        {"carrying worker at a tree", r::WORKER, -1, CARRY_LUMBER, 'T', Rel::NONE, 0, false, 3, 3},
        {"lumber to the hall", r::WORKER, -1, CARRY_LUMBER, '.', Rel::OWN, r::TOWN_HALL, false, 24, 24},
        // The hall is a lumber depot too: gold is not returned by context,
        // the move handler's return probe takes it there.
        {"gold to the hall", r::WORKER, -1, CARRY_GOLD, '.', Rel::OWN, r::TOWN_HALL, false, 3, 24},
        {"own damaged farm", r::WORKER, -1, 0, '.', Rel::OWN, r::FARM, true, 27, 27},
        {"own whole farm", r::WORKER, -1, 0, '.', Rel::OWN, r::FARM, false, 3, 3},
        {"own gold mine", r::WORKER, -1, 0, '.', Rel::OWN, r::GOLD_MINE, false, 23, 23},
        // class 5: demolition
        {"demolisher at an enemy", r::SOLDIER, 5, 0, '.', Rel::ENEMY, r::SOLDIER, false, 19, 20},
        {"demolisher at an own unit", r::SOLDIER, 5, 0, '.', Rel::OWN, r::SOLDIER, false, 3, 6},
        {"demolisher on open ground", r::SOLDIER, 5, 0, '.', Rel::NONE, 0, false, 3, 3},
        // classes 0 and above 6 take no smart order
        {"class 0", r::SOLDIER, 0, 0, '.', Rel::NONE, 0, false, 0, 60},
        {"class 7", r::SOLDIER, 7, 0, '.', Rel::ENEMY, r::SOLDIER, false, 0, 60},
    };
    // Every case gets a fresh world, because the cases change the type's order class, the clicked
    // tile and the unit itself.
    for (const SmartCase &c : cases) {
        std::vector<std::string> rows(12, std::string(12, '.'));
        rows[10][10] = c.tile;
        world(rows);
        // This must follow world(), which sets the order classes again. That same reset keeps one
        // case's override from reaching the next.
        if (c.order_class >= 0) utype_order_class[c.type] = uint8_t(c.order_class);
        Unit *u = make(5, 5, c.type, 0);
        ASSERT_NE(u, nullptr) << c.name;
        u->work_flags = c.work_flags;
        Unit *t = nullptr;
        if (c.rel != Rel::NONE) {
            const int owner = c.rel == Rel::OWN ? 0 : c.rel == Rel::ENEMY ? 1 : c.rel == Rel::OTHER ? 2 : 15;
            t = make(10, 10, c.target_type, owner);
            ASSERT_NE(t, nullptr) << c.name;
            t->state |= US_COMPLETE;
            // Ten points below full is enough for a repair. The same farm at full health gives a
            // plain move, as the next case shows.
            if (c.damaged) t->hp = uint16_t(t->hp - 10);
        }
        // Asked before the command runs, since the order changes the unit. Both calls see the same
        // idle unit and the same click.
        EXPECT_EQ(sel_smart_action(u, 10, 10, t), c.action) << c.name;
        select({u});
        run(CMD_SMART_ORDER, smart_payload(10, 10, t));
        EXPECT_EQ(u->pending, c.pending) << c.name;
        if (c.pending != 60) {
            EXPECT_EQ(goal_of(u), std::make_pair(10, 10)) << c.name;
            EXPECT_EQ(unit_target(u), c.pending == 23 && !t ? nullptr : t) << c.name;
        } else {
            // A new unit's goal is (0, 0), so a skipped unit shows that neither its action nor its
            // goal was written.
            EXPECT_EQ(goal_of(u), std::make_pair(0, 0)) << c.name;
        }
    }
}

// The choice depends on the owner of the platform and on the load. An empty tanker harvests an own
// platform and only moves to an enemy one; a loaded tanker moves, unless the platform also takes
// oil.
TEST(SmartOrder, TankerByTarget) {
    world(std::vector<std::string>(32, std::string(32, '~')));
    Unit *tanker = make(5, 5, r::TANKER, 0);
    Unit *platform = make(10, 10, r::OIL_PLATFORM, 0);
    Unit *enemy_platform = make(20, 10, r::OIL_PLATFORM, 1);
    ASSERT_TRUE(tanker && platform && enemy_platform);
    EXPECT_EQ(sel_smart_action(tanker, 10, 10, platform), ACT_HARVEST);
    EXPECT_EQ(sel_smart_action(tanker, 20, 10, enemy_platform), ACT_MOVE);
    EXPECT_EQ(sel_smart_action(tanker, 10, 10, nullptr), ACT_MOVE);
    tanker->work_flags = WF_CARRYING;
    EXPECT_EQ(sel_smart_action(tanker, 10, 10, platform), ACT_MOVE);
    // The depot flag belongs to the type, not to this platform. With it set, the same click by the
    // same loaded tanker turns from a move into a return.
    utype_flags[r::OIL_PLATFORM] |= UTF_OIL_DEPOT;
    EXPECT_EQ(sel_smart_action(tanker, 10, 10, platform), ACT_RETURN_GOODS);
}

// All four units are in the selection, so each one skipped is skipped by the order itself: another
// player's unit, a building, and the unit that was clicked on.
TEST(SmartOrder, SkipsOthersTheTargetAndBuildings) {
    world();
    Unit *mine = make(2, 2, r::SOLDIER, 0);
    Unit *theirs = make(3, 2, r::SOLDIER, 1);
    Unit *hall = make(5, 5, r::TOWN_HALL, 0);
    Unit *target = make(9, 2, r::SOLDIER, 0);
    select({mine, theirs, hall, target});
    run(CMD_SMART_ORDER, smart_payload(9, 2, target));
    EXPECT_EQ(mine->pending, ACT_FOLLOW);
    EXPECT_EQ(theirs->pending, ACT_NONE);
    EXPECT_EQ(hall->pending, ACT_NONE);
    EXPECT_EQ(target->pending, ACT_NONE);
}

TEST(SmartOrder, GoalOffTheMapIsDropped) {
    world();
    Unit *u = make(2, 2, r::SOLDIER, 0);
    select({u});
    // The map has 32 tiles a side, so 32 is the first column or row past it. 0x8000 and 0xFFFF are
    // -32768 and -1 when read as signed 16-bit values. Each is tried once as x and once as y.
    for (int x : {32, 0x8000, 0xFFFF}) {
        run(CMD_SMART_ORDER, smart_payload(x, 3, nullptr));
        run(CMD_SMART_ORDER, smart_payload(3, x, nullptr));
    }
    EXPECT_EQ(u->pending, ACT_NONE);
    EXPECT_EQ(goal_of(u), std::make_pair(0, 0));
    // The last tile of the map is still a valid goal, which fixes the limit at exactly 31.
    run(CMD_SMART_ORDER, smart_payload(31, 31, nullptr));
    EXPECT_EQ(u->pending, ACT_MOVE);
    EXPECT_EQ(goal_of(u), std::make_pair(31, 31));
}

// ---- Formation --------------------------------------------------------------------

namespace {
// The goals are listed in the same order as the tiles, one for each unit.
struct FormationCase {
    const char *name;
    std::vector<std::pair<int, int>> tiles;
    std::pair<int, int> goal;
    bool wall_at_goal;
    std::vector<std::pair<int, int>> goals;
};
} // namespace

TEST(Formation, CompactGroupsKeepTheirShape) {
    // A kept axis adds goal minus mean to each unit's own coordinate. Columns 10, 11 and 12 have
    // mean 11, so goal 30 adds 19 and gives 29, 30 and 31. Each axis is decided alone. A wide
    // axis, a goal inside the group's box or a wall at the goal sends all units to the goal
    // itself. Results are clamped to the map: columns 1, 2 and 3 to goal 0 give -1, 0 and 1, and
    // -1 becomes 0.
    const FormationCase cases[] = {
        {"compact group keeps its spacing",
         {{10, 5}, {11, 5}, {12, 5}},
         {30, 5},
         false,
         {{29, 5}, {30, 5}, {31, 5}}},
        {"spread group converges", {{10, 5}, {15, 5}, {20, 5}}, {30, 5}, false, {{30, 5}, {30, 5}, {30, 5}}},
        {"spread on x, compact on y", {{10, 5}, {20, 7}}, {40, 40}, false, {{40, 39}, {40, 41}}},
        {"goal inside the box", {{10, 5}, {12, 8}}, {11, 6}, false, {{11, 6}, {11, 6}}},
        {"wall goal", {{10, 5}, {11, 5}}, {30, 5}, true, {{30, 5}, {30, 5}}},
        {"clamped at the left edge", {{1, 5}, {2, 5}, {3, 5}}, {0, 5}, false, {{0, 5}, {0, 5}, {1, 5}}},
        {"clamped at the bottom edge", {{5, 60}, {5, 62}}, {40, 63}, false, {{40, 62}, {40, 63}}},
    };
    for (const FormationCase &c : cases) {
        std::vector<std::string> rows(64, std::string(64, '.'));
        // Rows are indexed by y first, so the goal's second value picks the string and its first
        // value the character.
        if (c.wall_at_goal) rows[size_t(c.goal.second)][size_t(c.goal.first)] = '#';
        world(rows, 64);
        std::vector<const Unit *> units;
        for (auto [x, y] : c.tiles) units.push_back(make(x, y, r::SOLDIER, 0));
        select(units);
        run(CMD_ORDER, order_payload(c.goal.first, c.goal.second, nullptr, ACT_MOVE));
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i]->pending, ACT_MOVE) << c.name << " unit " << i;
            EXPECT_EQ(goal_of(units[i]), c.goals[i]) << c.name << " unit " << i;
            // Asking again after the command gives the same column, so the formation worked out
            // for the order still stands while the selection is unchanged. Only x is compared
            // here; the stored goal above covers both axes.
            EXPECT_EQ(map_pos_x(sel_unit_goal(units[i], c.goal.first, c.goal.second)), c.goals[i].first)
                << c.name;
        }
    }
}

// The columns 10 and 13 are three tiles apart and still count as compact, so both axes keep their
// spacing.
TEST(Formation, OffsetsFollowTheGroupMean) {
    world({}, 64);
    Unit *a = make(10, 5, r::SOLDIER, 0);
    Unit *b = make(13, 6, r::SOLDIER, 0);
    select({a, b});
    sel_group_bounds(40, 20);
    EXPECT_EQ(formation_x_on, 1);
    EXPECT_EQ(formation_y_on, 1);
    // The mean is a whole number rounded down: (10 + 13) / 2 = 11 gives an offset of 29, and (5 +
    // 6) / 2 = 5 gives 15 on the other axis. The unit at (10, 5) would go to (39, 20).
    EXPECT_EQ(formation_offset_x, 40 - 23 / 2);
    EXPECT_EQ(formation_offset_y, 20 - 11 / 2);
    // With nobody selected nothing is on.
    run(CMD_SELECT, select_payload({}));
    sel_group_bounds(40, 20);
    // Both switches were 1 a moment ago, so an empty group has to turn them off actively;
    // otherwise the last group's offsets would still apply.
    EXPECT_EQ(formation_x_on, 0);
    EXPECT_EQ(formation_y_on, 0);
}

// ---- Group orders -----------------------------------------------------------------

TEST(IssueOrder, EligibilityByAction) {
    world();
    Unit *soldier = make(2, 2, r::SOLDIER, 0);
    Unit *worker = make(3, 2, r::WORKER, 0);
    Unit *carrier = make(4, 2, r::WORKER, 0);
    Unit *hall = make(6, 6, r::TOWN_HALL, 0);
    Unit *theirs = make(5, 2, r::SOLDIER, 1);
    Unit *enemy = make(20, 20, r::SOLDIER, 1);
    carrier->work_flags = CARRY_LUMBER;
    // The same order as the pending values in each case and as the selection below; the index i
    // ties the three together.
    const std::vector<Unit *> all = {soldier, worker, carrier, hall, theirs};
    // One row for each action code, with the expected pending action of all five units. 60 stands
    // for a unit that was not ordered, except for the one named in kept.
    struct Case {
        const char *name;
        int action;
        Unit *target;
        std::vector<int> pending; // soldier, worker, carrier, hall, theirs
        int kept = -1;            // a unit ordered whose handler leaves its action alone
    } cases[] = {
        {"move: mobile own units only", ACT_MOVE, nullptr, {3, 3, 3, 60, 60}},
        {"attack: armed only", ACT_ATTACK, enemy, {9, 60, 60, 60, 60}},
        // A soldier carries nothing and is ordered; the harvest handler leaves it as it is.
        {"harvest: not carrying", ACT_HARVEST, nullptr, {60, 23, 60, 60, 60}, 0},
        {"return: carrying", ACT_RETURN_GOODS, nullptr, {60, 60, 24, 60, 60}},
        {"ground attack: ground attackers only", ACT_ATTACK_GROUND, nullptr, {60, 60, 60, 60, 60}},
        {"follow guard: no issue handler", ACT_FOLLOW_GUARD, nullptr, {60, 60, 60, 60, 60}},
        {"code above 60", 61, nullptr, {60, 60, 60, 60, 60}},
        {"code 255", 255, nullptr, {60, 60, 60, 60, 60}},
        {"stop: not a moving action, buildings too", ACT_STOP, nullptr, {2, 2, 2, 2, 60}},
    };
    for (const Case &c : cases) {
        for (Unit *u : all) {
            // Units are not rebuilt between the cases, so the last case's action is wiped here; a
            // leftover would look like a result of the next order.
            u->pending = ACT_NONE;
            // An attacker is planted because an order clears it. That shows whether the order
            // reached a unit even when its handler leaves the pending action alone.
            u->attacker = unit_ref(enemy);
        }
        select({soldier, worker, carrier, hall, theirs});
        run(CMD_ORDER, order_payload(10, 10, c.target, c.action));
        // The code is global and is set only for the length of an order. It must be back at 0 even
        // after a refused action such as 61 or 255.
        EXPECT_EQ(ordered_action_code, 0) << c.name;
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->pending, c.pending[i]) << c.name << " unit " << i;
            // The soldier in the harvest case is the exception: his pending stays 60, yet he was
            // ordered, so his attacker must be gone.
            const bool ordered = c.pending[i] != 60 || int(i) == c.kept;
            EXPECT_EQ(all[i]->attacker == UNIT_REF_NONE, ordered) << c.name << " unit " << i;
        }
    }
    // A type that attacks the ground takes the ground attack.
    utype_flags[r::SOLDIER] |= UTF_GROUND_ATTACK;
    soldier->pending = worker->pending = ACT_NONE;
    select({soldier, worker});
    run(CMD_ORDER, order_payload(10, 10, nullptr, ACT_ATTACK_GROUND));
    // Either code counts as the ground attack; the approach form is the one that walks first. The
    // worker lacks the flag and stays idle.
    EXPECT_TRUE(soldier->pending == ACT_ATTACK_GROUND || soldier->pending == ACT_ATTACK_GROUND_APPROACH);
    EXPECT_EQ(worker->pending, ACT_NONE);
}

// The target is part of the selection that is ordered to follow it. Without the skip, b would be
// told to follow itself.
TEST(IssueOrder, TheTargetItselfIsSkipped) {
    world();
    Unit *a = make(2, 2, r::SOLDIER, 0);
    Unit *b = make(3, 2, r::SOLDIER, 0);
    select({a, b});
    run(CMD_ORDER, order_payload(3, 2, b, ACT_FOLLOW));
    EXPECT_EQ(a->pending, ACT_FOLLOW);
    EXPECT_EQ(unit_target(a), b);
    EXPECT_EQ(b->pending, ACT_NONE);
}

TEST(IssueOrder, GoalOffTheMapIsDropped) {
    world();
    Unit *a = make(2, 2, r::SOLDIER, 0);
    select({a});
    // Each edge is crossed by one tile, first below 0 and then at 32, and the two extremes of a
    // signed 16-bit value follow. All of them go through put16, so they arrive as the engine would
    // read them from a player.
    for (auto [x, y] : {std::pair{-1, 3}, {3, -1}, {32, 3}, {3, 32}, {-32768, -32768}, {32767, 0}})
        run(CMD_ORDER, order_payload(x, y, nullptr, ACT_MOVE));
    EXPECT_EQ(a->pending, ACT_NONE);
    EXPECT_EQ(goal_of(a), std::make_pair(0, 0));
}

// An order or a smart order naming a record that is gone (dying, dead,
// inside, freed) stores it as the target; the check after the order clears
// it and the unit stops, so the slot's next occupant is never the target.
TEST(IssueOrder, AGoneTargetStopsTheUnitAndItsSlotIsNeverTheTarget) {
    // Four ways for a record to be gone. DYING goes through the engine's own unit_destroy, DEAD
    // and INSIDE only set the state bit, and FREED hands the record back for reuse.
    enum Gone { DYING, DEAD, INSIDE, FREED };
    struct Case {
        const char *name;
        Gone gone;
        int command; // CMD_ORDER or CMD_SMART_ORDER
        // Smart orders carry no action, so the 0 in those rows is never read.
        int action;  // of CMD_ORDER
    } cases[] = {
        {"attack a dying unit", DYING, CMD_ORDER, ACT_ATTACK},
        {"attack a dead unit", DEAD, CMD_ORDER, ACT_ATTACK},
        {"attack a unit inside", INSIDE, CMD_ORDER, ACT_ATTACK},
        {"attack a freed record", FREED, CMD_ORDER, ACT_ATTACK},
        {"follow a dying unit", DYING, CMD_ORDER, ACT_FOLLOW},
        {"move at a freed record", FREED, CMD_ORDER, ACT_MOVE},
        {"smart order at a dying enemy", DYING, CMD_SMART_ORDER, 0},
        {"smart order at a freed record", FREED, CMD_SMART_ORDER, 0},
    };
    for (const Case &c : cases) {
        world();
        // Only armed units accept an attack. With the flag the tower is eligible too, so the check
        // on a gone target is also tried on a building.
        utype_flags[r::TOWER] |= UTF_ARMED;
        Unit *soldier = make(2, 2, r::SOLDIER, 0);
        Unit *tower = make(4, 4, r::TOWER, 0);
        Unit *enemy = make(8, 8, r::SOLDIER, 1);
        ASSERT_TRUE(soldier && tower && enemy) << c.name;
        // Noted while the enemy still owns it, to be compared with the slot of the unit that
        // replaces it.
        const uint16_t slot = slot_of(enemy);
        switch (c.gone) {
        case DYING:
            unit_destroy(enemy);
            break;
        case DEAD:
            enemy->state |= US_DEAD;
            break;
        case INSIDE:
            enemy->state |= US_INSIDE;
            break;
        case FREED:
            unit_free(enemy);
            break;
        }
        // The units are selected after the enemy is gone, and the order then names the old record
        // by its slot, as a late command from a player would.
        select({soldier, tower});
        if (c.command == CMD_ORDER)
            run(CMD_ORDER, order_payload(8, 8, enemy, c.action));
        else
            run(CMD_SMART_ORDER, smart_payload(8, 8, enemy));
        // The soldier ends with a stop, not with his earlier idle state: the order was accepted
        // first and then cancelled by the check on its target.
        EXPECT_EQ(soldier->pending, ACT_STOP) << c.name;
        EXPECT_EQ(soldier->target, UNIT_REF_NONE) << c.name;
        EXPECT_EQ(tower->target, UNIT_REF_NONE) << c.name;
        // The slot goes to a new unit: nobody names it.
        if (c.gone != FREED) unit_free(enemy);
        // The record freed last is the first to be handed out again. The assertion below makes
        // sure of it, since the final check proves nothing if the new unit sits in another slot.
        Unit *next = make(9, 9, r::SOLDIER, 1);
        ASSERT_EQ(slot_of(next), slot) << c.name;
        for (const Unit *u : {soldier, tower}) EXPECT_NE(unit_target(u), next) << c.name;
    }
}

// Every selected, alive worker thaws, the other players' too (a selection
// may hold them); a dying one is left alone.
TEST(IssueOrder, OrderThawsTheSelectedWorkers) {
    // The request bit asks for a change of state: on a frozen worker it asks for a thaw, on a
    // working one for a freeze. A thaw therefore sets it on the frozen workers and clears it on
    // the others.
    world();
    Unit *frozen = make(2, 2, r::WORKER, 0);
    Unit *requested = make(3, 2, r::WORKER, 0);
    Unit *theirs = make(4, 2, r::WORKER, 1);
    Unit *theirs_frozen = make(5, 2, r::WORKER + 1, 1);
    Unit *dying = make(6, 2, r::WORKER, 0);
    frozen->state |= US_FROZEN;
    requested->state |= US_FREEZE_REQUEST;
    theirs->state |= US_FREEZE_REQUEST;
    theirs_frozen->state |= US_FROZEN;
    select({frozen, requested, theirs, theirs_frozen, dying});
    // The dead bit is set after the selection, because select would refuse a dead unit and the
    // case would not be tried at all.
    dying->state |= US_DEAD | US_FREEZE_REQUEST;
    run(CMD_ORDER, order_payload(10, 10, nullptr, 200)); // dropped, the thaw still happens
    // The worker is still frozen here; the order only asks for the thaw by setting the request
    // bit.
    EXPECT_EQ(frozen->state & (US_FROZEN | US_FREEZE_REQUEST), US_FROZEN | US_FREEZE_REQUEST);
    EXPECT_EQ(requested->state & (US_FROZEN | US_FREEZE_REQUEST), 0);
    EXPECT_EQ(theirs->state & (US_FROZEN | US_FREEZE_REQUEST), 0);
    EXPECT_EQ(theirs_frozen->state & (US_FROZEN | US_FREEZE_REQUEST), US_FROZEN | US_FREEZE_REQUEST);
    EXPECT_EQ(dying->state & US_FREEZE_REQUEST, US_FREEZE_REQUEST);
}

// Freeze and thaw are mirror images on the same request bit. Each command sets the request where a
// change is needed and cancels an opposite one that has not been carried out yet.
TEST(CmdFreeze, FreezeAndThawToggleTheRequests) {
    world();
    Unit *frozen = make(2, 2, r::WORKER, 0);
    Unit *working = make(3, 2, r::WORKER, 0);
    Unit *soldier = make(4, 2, r::SOLDIER, 0);
    Unit *theirs = make(5, 2, r::WORKER + 1, 1);
    // This worker is frozen with a thaw already asked for, so the freeze command has to drop the
    // request and must not add another.
    frozen->state |= US_FROZEN | US_FREEZE_REQUEST;
    select({frozen, working, soldier, theirs});
    run(CMD_FREEZE, {});
    EXPECT_EQ(frozen->state & US_FREEZE_REQUEST, 0); // the pending thaw is cancelled
    EXPECT_EQ(working->state & US_FREEZE_REQUEST, US_FREEZE_REQUEST);
    EXPECT_EQ(theirs->state & US_FREEZE_REQUEST, US_FREEZE_REQUEST);
    // A soldier is in the selection but is not a worker, so the command passes him by.
    EXPECT_EQ(soldier->state & US_FREEZE_REQUEST, 0);
    run(CMD_THAW, {});
    EXPECT_EQ(frozen->state & US_FREEZE_REQUEST, US_FREEZE_REQUEST);
    // The freeze was only requested and the worker never froze, so cancelling the request leaves
    // both bits clear.
    EXPECT_EQ(working->state & (US_FROZEN | US_FREEZE_REQUEST), 0);
    EXPECT_EQ(theirs->state & (US_FROZEN | US_FREEZE_REQUEST), 0);
}

// ---- Build ------------------------------------------------------------------------

TEST(CmdBuild, SendsTheWorkerToTheSite) {
    world();
    Unit *w = make(5, 5, r::WORKER, 0);
    select({w});
    run(CMD_BUILD, build_payload(10, 10, r::FARM));
    EXPECT_EQ(w->pending, ACT_BUILD);
    EXPECT_EQ(w->build_type, r::FARM);
    // The site is kept as one packed value, built by map_pack from the tile's x and y.
    EXPECT_EQ(w->build_pos, map_pack(10, 10));
    // Exactly one sound, so the worker answers once and no refusal is mixed in.
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].code, SEV_ACKNOWLEDGE);
    EXPECT_EQ(sounds[0].subject, w);
    EXPECT_TRUE(TileFlagMap[map_index(5, 5)] & TF_GROUND_UNIT);
    EXPECT_EQ(player_gold[0], 5000); // paid when the construction starts
}

TEST(CmdBuild, RefusedCasesChangeNothing) {
    // Each row breaks one condition and keeps the rest valid, so a failure points at a single
    // check. The flags choose who stands first in the selection and whether the player has gold.
    struct Case {
        const char *name;
        int type, x, y;
        bool other_first, broke, soldier_first;
    } cases[] = {
        {"another player's unit first", r::FARM, 10, 10, true, false, false},
        {"not a worker", r::FARM, 10, 10, false, false, true},
        {"a gold mine", r::GOLD_MINE, 10, 10, false, false, false},
        {"an oil patch", r::OIL_PATCH, 10, 10, false, false, false},
        {"the circle", r::CIRCLE, 10, 10, false, false, false},
        {"a unit type", r::SOLDIER, 10, 10, false, false, false},
        {"a corpse", r::CORPSE, 10, 10, false, false, false},
        {"past the types", 200, 10, 10, false, false, false},
        {"off the map", r::FARM, 31, 31, false, false, false},
        {"negative site", r::FARM, -3, 10, false, false, false},
        {"too poor", r::FARM, 10, 10, false, true, false},
    };
    for (const Case &c : cases) {
        world();
        Unit *w = make(5, 5, r::WORKER, 0);
        // The second unit is player 1's worker or, for the soldier case, an own soldier. It is
        // made in every case but selected only when it is to stand first, since the command looks
        // at the first selected unit.
        Unit *other = make(6, 5, c.soldier_first ? r::SOLDIER : r::WORKER, c.soldier_first ? 0 : 1);
        // Only the gold is taken away. Lumber and oil stay at 5000, so the shortage of gold alone
        // has to stop the build.
        if (c.broke) player_gold[0] = 0;
        if (c.other_first || c.soldier_first)
            select({other, w});
        else
            select({w});
        run(CMD_BUILD, build_payload(c.x, c.y, c.type));
        EXPECT_EQ(w->pending, ACT_NONE) << c.name;
        EXPECT_EQ(other->pending, ACT_NONE) << c.name;
        // A refusal gives no acknowledgement, so a silent log shows that the command ended before
        // the worker answered.
        EXPECT_TRUE(sounds.empty()) << c.name;
    }
}

TEST(CmdBuild, BuildersGroundBitComesBackAsItWas) {
    // Both states of the bit are tried at both kinds of site. With the bit set at the start, a
    // plain "set it afterwards" would pass as well; starting with it clear tells a true restore
    // from that.
    for (bool had : {true, false}) {
        for (int x : {10, 30}) { // accepted and refused sites
            world();
            Unit *w = make(5, 5, r::WORKER, 0);
            // A reference into the map's table, taken after world() has built it, so it shows the
            // value both before and after the command.
            uint16_t &f = TileFlagMap[map_index(5, 5)];
            if (!had) f &= uint16_t(~TF_GROUND_UNIT);
            const uint16_t before = f;
            select({w});
            run(CMD_BUILD, build_payload(x, 10, r::FARM));
            EXPECT_EQ(f, before) << had << " " << x;
        }
    }
}

// The worker stands on the very tile where the farm goes. His own ground bit must not make the
// site look occupied, and it must be set again when the command is done.
TEST(CmdBuild, TheBuildersOwnTileDoesNotBlockTheSite) {
    world();
    Unit *w = make(10, 10, r::WORKER, 0);
    select({w});
    run(CMD_BUILD, build_payload(10, 10, r::FARM));
    EXPECT_EQ(w->pending, ACT_BUILD);
    EXPECT_TRUE(TileFlagMap[map_index(10, 10)] & TF_GROUND_UNIT);
}

// ---- Production and buildings -----------------------------------------------------

TEST(CmdProduce, AcceptsOnlyValidKindsItemsAndBuildings) {
    // The kind chooses which table the item is checked against. Item 40 is a valid level research,
    // while 52 is already past the upgrades and 200 past the research. Kinds 0 and 3 need a unit
    // type and a building type respectively.
    struct Case {
        const char *name;
        int kind, item;
        int owner;
        bool complete, dead, mobile;
        bool started;
    } cases[] = {
        {"train a worker", 0, r::WORKER, 0, true, false, false, true},
        {"research an upgrade", 1, 5, 0, true, false, false, true},
        {"level research", 2, 40, 0, true, false, false, true},
        {"type upgrade to a building", 3, r::TOWER, 0, true, false, false, true},
        {"kind 4", 4, 1, 0, true, false, false, false},
        {"kind 255", 255, 1, 0, true, false, false, false},
        {"train a building type", 0, r::FARM, 0, true, false, false, false},
        {"upgrade past the table", 1, 52, 0, true, false, false, false},
        {"research past the table", 2, 200, 0, true, false, false, false},
        {"type upgrade to a unit", 3, r::SOLDIER, 0, true, false, false, false},
        {"type upgrade to a corpse", 3, r::CORPSE, 0, true, false, false, false},
        {"another player's building", 0, r::WORKER, 1, true, false, false, false},
        {"an unfinished building", 0, r::WORKER, 0, false, false, false, false},
        {"a dead building", 0, r::WORKER, 0, true, true, false, false},
        {"a unit", 0, r::WORKER, 0, true, false, true, false},
    };
    for (const Case &c : cases) {
        world();
        Unit *b = make(5, 5, c.mobile ? r::SOLDIER : r::BARRACKS, c.owner);
        ASSERT_NE(b, nullptr);
        // make() gives a finished building, so the unfinished case removes the bit again.
        if (!c.complete) b->state &= uint16_t(~US_COMPLETE);
        if (c.dead) b->state |= US_DEAD;
        run(CMD_PRODUCE, produce_payload(c.kind, c.item, slot_of(b)));
        EXPECT_EQ((b->flags & UF_PRODUCING) != 0, c.started) << c.name;
        // Payment and the producing flag must agree: gold goes down exactly when production
        // starts. The owner's stock is read, which for the other player's building is player 1's.
        EXPECT_EQ(player_gold[c.owner] < 5000, c.started) << c.name;
        if (c.started) {
            EXPECT_EQ(b->pending, 37) << c.name;
            EXPECT_EQ(b->prod_kind, c.kind) << c.name;
            EXPECT_EQ(b->prod_item, c.item) << c.name;
        }
    }
    world();
    // No unit, a high bit without a real slot, one past the last record, and the last record
    // itself, which holds no unit because this world is empty.
    for (uint16_t none : {uint16_t(0xFFFF), uint16_t(0x8000), uint16_t(600), uint16_t(599)})
        run(CMD_PRODUCE, produce_payload(0, r::WORKER, none));
    EXPECT_EQ(player_gold[0], 5000);
}

// The command carries no building, so the first unit in the sender's selection decides. A soldier
// in front hides the barracks behind him.
TEST(CmdProduce, CancelProductionAsksTheFirstSelectedBuilding) {
    world();
    Unit *b = make(5, 5, r::BARRACKS, 0);
    run(CMD_PRODUCE, produce_payload(0, r::WORKER, slot_of(b)));
    ASSERT_TRUE(b->flags & UF_PRODUCING);
    Unit *soldier = make(2, 2, r::SOLDIER, 0);
    select({soldier, b});
    run(CMD_CANCEL_PRODUCTION, {});
    EXPECT_FALSE(b->flags & UF_CANCEL_PRODUCTION); // the first is no building
    select({b});
    run(CMD_CANCEL_PRODUCTION, {}, 1);
    EXPECT_FALSE(b->flags & UF_CANCEL_PRODUCTION); // not player 1's (and not his selection)
    run(CMD_CANCEL_PRODUCTION, {});
    // The command raises a request flag on the building; that flag is what this test checks.
    EXPECT_TRUE(b->flags & UF_CANCEL_PRODUCTION);
}

TEST(CmdCancelBuilding, OnlyAnOwnUnfinishedBuildingIsRefunded) {
    world();
    Unit *site = make(5, 5, r::FARM, 0);
    site->state &= uint16_t(~US_COMPLETE);
    Unit *done = make(10, 10, r::FARM, 0);
    Unit *soldier = make(2, 2, r::SOLDIER, 0);
    // A finished building and a soldier are both own units, yet neither may be removed by this
    // command nor bring any gold back.
    for (Unit *first : {done, soldier}) {
        select({first});
        run(CMD_CANCEL_BUILDING, {});
        EXPECT_TRUE(unit_alive(first));
    }
    EXPECT_EQ(player_gold[0], 5000);
    select({site});
    // Player 1 has selected nothing, so his command finds no building and the site stands until
    // its owner asks.
    run(CMD_CANCEL_BUILDING, {}, 1);
    EXPECT_TRUE(unit_alive(site));
    run(CMD_CANCEL_BUILDING, {});
    EXPECT_FALSE(unit_alive(site));
    // The table value is multiplied by 30 before the division by 4, so little is lost to rounding:
    // a value of 50 would give 1500 / 4 = 375, and 5 would give 150 / 4 = 37. make() took no
    // payment, so the refund is added to the full 5000.
    EXPECT_EQ(player_gold[0], 5000 + utype_gold_cost[r::FARM] * 30 / 4);
}

TEST(CmdUnload, PutsOnePassengerAshore) {
    std::vector<std::string> rows(32, std::string(32, '~'));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 10; ++x) rows[size_t(y)][size_t(x)] = '.';
    for (int y = 0; y < 32; ++y) rows[size_t(y)][10] = 'c';
    world(rows);
    // The ship is made on open water at column 12 and moved to the coast by hand below. Land fills
    // columns 0 to 9, and the single coast column is 10.
    Unit *ship = make(12, 10, r::TRANSPORT, 0);
    Unit *p = make(3, 3, r::SOLDIER, 0);
    ASSERT_TRUE(ship && p);
    // Docked at the shore: the coast cell carries the land's region.
    place_take_off_tile(ship);
    // The position changes only while the ship is off the map's tables. Moving it without taking
    // it off first would leave its mark on the old tile.
    ship->tx = 10;
    // The pixel position has to follow the tile, at 32 pixels a tile, which makes 320.
    ship->px = 10 * 32;
    ship->move_class = MOVE_LANDING;
    place_put_on_tile(ship);
    // Boarding by hand takes four matching steps: off his tile, marked inside, a reference to the
    // ship, and his slot in one of its seats. Seats hold the plain slot, not the slot plus one
    // that Selection uses.
    place_take_off_tile(p);
    p->state |= US_INSIDE;
    p->aux_pos = unit_ref(ship);
    ship->passengers[2] = slot_of(p);
    ship->action = ACT_DOCKED;
    select({ship});
    // 0xFFFF names no unit, so nobody leaves the ship.
    run(CMD_UNLOAD_UNIT, {0xFF, 0xFF});
    run(CMD_UNLOAD_UNIT, {0x58, 0x02}); // 600: no unit
    EXPECT_TRUE(p->state & US_INSIDE);
    Bytes payload;
    put16(payload, slot_of(p));
    run(CMD_UNLOAD_UNIT, payload, 1); // not player 1's transport
    EXPECT_TRUE(p->state & US_INSIDE);
    run(CMD_UNLOAD_UNIT, payload);
    EXPECT_FALSE(p->state & US_INSIDE);
    EXPECT_EQ(ship->passengers[2], SEAT_EMPTY);
    // Columns below 10 are land, so the soldier stands past the coast column and not in the water
    // or on the ship's own tile.
    EXPECT_LT(p->tx, 10);
    // The distance is counted in tiles along x plus along y from the ship at (10, 10), so he lands
    // close by and not at the far end of the shore.
    EXPECT_LE(std::abs(p->tx - 10) + std::abs(p->ty - 10), 6);
    // His coordinates alone are not enough; the map must name him as the ground unit on that tile.
    EXPECT_EQ(map_ground_unit(p->tx, p->ty), p);
}

// ---- Game control commands --------------------------------------------------------

TEST(CmdControl, LeavePauseResumeAndSpeed) {
    world();
    // Player 1 is a computer in the standard world. He is made human here, and once more before
    // the second leave command, so that each command has a change to show.
    player_kind[1] = SLOT_HUMAN;
    run(CMD_PLAYER_LEAVE, {}, 1);
    EXPECT_EQ(player_kind[1], SLOT_NOBODY);
    player_kind[1] = SLOT_HUMAN;
    run(CMD_PLAYER_LEAVE_ALT, {}, 1);
    EXPECT_EQ(player_kind[1], SLOT_NOBODY);
    EXPECT_EQ(player_kind[0], SLOT_HUMAN);

    paused = 0;
    run(CMD_PAUSE, {});
    EXPECT_EQ(paused, 1u);
    // Any value other than 1 would do; it makes the reset by the resume command visible.
    sight_refresh_timer = 50;
    run(CMD_RESUME, {});
    EXPECT_EQ(paused, 0u);
    EXPECT_EQ(sight_refresh_timer, 1); // the next world step refreshes sight

    // Speeds run from 0 to 6. A larger byte is refused and not clamped, which is why 7 and 255
    // leave the speed at 2 and do not bring back 6.
    speed = 6;
    run(CMD_SET_SPEED, {2});
    EXPECT_EQ(speed, 2);
    run(CMD_SET_SPEED, {7});
    run(CMD_SET_SPEED, {255});
    EXPECT_EQ(speed, 2);
    run(CMD_SET_SPEED, {0});
    EXPECT_EQ(speed, 0);

    // The fog option: 0 off, any other byte on.
    for (const auto &[byte, want] : {std::pair{0, 0}, {1, 1}, {0, 0}, {200, 1}}) {
        run(CMD_SET_FOG, {uint8_t(byte)});
        EXPECT_EQ(fog_enabled, want) << byte;
    }
}

TEST(CmdPayload, ShortPayloadsAreRefused) {
    world();
    Unit *w = make(5, 5, r::WORKER, 0);
    Unit *b = make(10, 10, r::BARRACKS, 0);
    select({w});
    // Known values that a command reading past its payload would be likely to change.
    speed = 3;
    fog_enabled = 1;
    // Each payload stops short of its full form: the order has 6 of 8 bytes, the build 4 of 6, the
    // smart order 5 of 6, and production and options 3 of 4. The selection announces one unit and
    // sends none.
    const struct Case {
        int type;
        Bytes payload;
    } cases[] = {
        {CMD_SELECT, {1}},
        {CMD_BUILD, {10, 0, 10, 0}},
        {CMD_ORDER, {10, 0, 10, 0, 0xFF, 0xFF}},
        {CMD_PRODUCE, {0, 0, uint8_t(slot_of(b))}},
        {CMD_OPTIONS, {0x20, 0, 0}},
        {CMD_UNLOAD_UNIT, {0}},
        {CMD_SET_SPEED, {}},
        {CMD_SET_FOG, {}},
        {CMD_SMART_ORDER, {10, 0, 10, 0, 0xFF}},
    };
    for (const Case &c : cases) run(c.type, c.payload);
    EXPECT_EQ(Selection[0][0], slot_of(w) + 1);
    EXPECT_EQ(w->pending, ACT_NONE);
    EXPECT_FALSE(b->flags & UF_PRODUCING);
    EXPECT_EQ(player_gold[0], 5000);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(fog_enabled, 1);
    // Unknown codes and players without a selection do nothing.
    for (int type : {-1, 0, 5, 38, CMD_CODES, 1000}) run(type, order_payload(10, 10, nullptr, ACT_MOVE));
    // Players 8 and -1 lie outside the selections, and using them as an index would read or write
    // beyond the table. The temporary payload lives until the end of the statement, so its pointer
    // is good during the call.
    cmd_execute(8, CMD_ORDER, order_payload(10, 10, nullptr, ACT_MOVE).data(), 8);
    // An empty selection would clear whichever row it was applied to; the last check shows that
    // player 0's is untouched.
    cmd_execute(-1, CMD_SELECT, select_payload({}).data(), 2);
    EXPECT_EQ(w->pending, ACT_NONE);
    EXPECT_EQ(Selection[0][0], slot_of(w) + 1);
}

// ---- Cheats -----------------------------------------------------------------------

TEST(Cheats, ResourceWordsPayOnce) {
    world();
    run(CMD_OPTIONS, word_payload(CHEAT_RESOURCES));
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        // world() stocks only the first three players, but the cheat pays every player, computers
        // included.
        const int base = p < 3 ? 5000 : 0;
        EXPECT_EQ(player_gold[p], base + 10000) << p;
        EXPECT_EQ(player_lumber[p], base + 5000) << p;
        EXPECT_EQ(player_oil[p], base + 5000) << p;
    }
    // The resource bits act once and are not stored. If they stayed, the stored flags would no
    // longer show just the cheats that last.
    EXPECT_EQ(cheat_flags, 0u);
    EXPECT_EQ(cheat_events(), std::vector<uint64_t>{CHEAT_EVENT_RAISED});
    run(CMD_OPTIONS, word_payload(0));
    EXPECT_EQ(player_gold[0], 15000);
    // Oil stood at 10000 after the first word, 5000 from the start and 5000 paid, so this word
    // brings it to 15000. Gold does not move, and the kept bit is the only part that stays in the
    // flags.
    run(CMD_OPTIONS, word_payload(CHEAT_OIL | CHEAT_KEPT_2000));
    EXPECT_EQ(player_oil[0], 15000);
    EXPECT_EQ(player_gold[0], 15000);
    EXPECT_EQ(cheat_flags, uint32_t(CHEAT_KEPT_2000));
    // Stocks stop at the largest value.
    player_gold[3] = INT32_MAX - 5;
    // Adding 10000 to a stock 5 below the largest value would overflow a signed integer, so the
    // sum is held at INT32_MAX.
    run(CMD_OPTIONS, word_payload(CHEAT_RESOURCES));
    EXPECT_EQ(player_gold[3], INT32_MAX);
}

TEST(Cheats, GrantsGoToHumanPlayersAndRaiseEvent7) {
    world();
    // A second human who is not the local player shows that the grants follow the kind of player
    // and not who sent the word.
    player_kind[3] = SLOT_HUMAN;
    // Research in progress, so that the test can see the grant clear the busy bits.
    PlayerResearchBusy[0] = 0x55;
    run(CMD_OPTIONS, word_payload(CHEAT_REVEAL_MAP | CHEAT_RESEARCH_ALL | CHEAT_UPGRADE_ALL));
    // One event for each of the three cheats in a fixed order, then the closing event that says a
    // word was raised.
    EXPECT_EQ(cheat_events(), (std::vector<uint64_t>{1, 8, 16, CHEAT_EVENT_RAISED}));
    for (int p : {0, 3}) {
        EXPECT_EQ(player_researched[p], 0xFFFFFFFFu) << p;
        EXPECT_EQ(player_research_allowed[p], 0xFFFFFFFFu) << p;
        EXPECT_EQ(PlayerResearchBusy[p], 0u) << p;
        EXPECT_EQ(player_upgrade_level_0[p], 1) << p;
        EXPECT_EQ(player_upgrade_level_3[p], 1) << p;
        EXPECT_EQ(player_upgrade_level_4[p], 2) << p;
        EXPECT_EQ(player_upgrade_level_8[p], 2) << p;
        EXPECT_EQ(player_upgrade_level_10[p], 2) << p;
        EXPECT_EQ(player_upgrade_level_11[p], 2) << p;
    }
    EXPECT_EQ(player_researched[1], 0u);
    EXPECT_EQ(player_upgrade_level_4[1], 0);
    // Not every upgrade line is granted: number 9 stays at 0 for a human although its neighbours 8
    // and 10 reach level 2.
    EXPECT_EQ(eng_region2.players.upgrade_level[9][0], 0);
    // The same word again grants again but the reveal bit did not change.
    ui_events.clear();
    // Taken away by hand, so the second word has something to give back.
    player_researched[0] = 0;
    run(CMD_OPTIONS, word_payload(CHEAT_REVEAL_MAP | CHEAT_RESEARCH_ALL | CHEAT_UPGRADE_ALL));
    // The reveal event reports a change of the bit, and the bit was already set, so it is missing
    // here. The two grants report each time they are sent.
    EXPECT_EQ(cheat_events(), (std::vector<uint64_t>{8, 16, CHEAT_EVENT_RAISED}));
    EXPECT_EQ(player_researched[0], 0xFFFFFFFFu);
    // A smaller word ends with event 0; the reveal bit going off reports 1.
    ui_events.clear();
    run(CMD_OPTIONS, word_payload(0));
    EXPECT_EQ(cheat_events(), (std::vector<uint64_t>{1, 0}));
    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(ui_events.empty());
    EXPECT_EQ(ui_events.back().b, 0u); // the player who sent the word
}

TEST(Cheats, ReportBitsInTheirOrder) {
    // When several report bits come together only the first in the engine's order is reported:
    // 4000 before 8000 before 10000. In the first row 4000 is the event, 8000 is dropped, and 40
    // is stored without an event of its own.
    struct Case {
        uint32_t word;
        uint64_t last_event;
        uint32_t after;
    } cases[] = {
        {CHEAT_REPORT_4000 | CHEAT_REPORT_8000 | CHEAT_REPORT_40, CHEAT_REPORT_4000, CHEAT_REPORT_40},
        {CHEAT_REPORT_8000 | CHEAT_REPORT_10000, CHEAT_REPORT_8000, 0},
        {CHEAT_REPORT_10000 | CHEAT_WIN, CHEAT_REPORT_10000, CHEAT_WIN},
        {CHEAT_REPORT_40 | CHEAT_FAST_PRODUCTION, CHEAT_REPORT_40, CHEAT_REPORT_40 | CHEAT_FAST_PRODUCTION},
        {CHEAT_LOSE, CHEAT_EVENT_RAISED, CHEAT_LOSE},
    };
    for (const Case &c : cases) {
        world();
        run(CMD_OPTIONS, word_payload(c.word));
        // The list must not be empty before its last entry is read. The size check below then
        // proves that the closing event is replaced by the report and not sent in addition.
        ASSERT_FALSE(cheat_events().empty()) << std::hex << c.word;
        EXPECT_EQ(cheat_events().back(), c.last_event) << std::hex << c.word;
        EXPECT_EQ(cheat_events().size(), 1u) << std::hex << c.word;
        // One-shot bits never stay set after their command.
        EXPECT_EQ(cheat_flags, c.after) << std::hex << c.word;
    }
}

// ---- A command script on the synthetic world ---------------------------------------

namespace {
// Two lower-case digits for each byte, high half first, so 0x2B becomes "2b". The script is
// written with it, and the trace must give the same text back.
std::string hex(const Bytes &b) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (uint8_t v : b) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}
std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack a newline and still counts as a line.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        // A reverse search limited to position 0 can match only at the start, so this asks whether
        // the line begins with the prefix.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}
// The first dumped unit line of `slot` at or after "T <tick>".
std::string unit_line_at(const std::string &dump, int tick, int slot) {
    // The newline after the number keeps tick 6 from matching "T 60".
    const size_t t = dump.find("T " + std::to_string(tick) + "\n");
    if (t == std::string::npos) return "";
    // The leading newline ties the match to the start of a line, and the space after the number
    // keeps slot 59 from matching 598.
    const std::string key = "\nU " + std::to_string(slot) + " ";
    const size_t u = dump.find(key, t);
    if (u == std::string::npos) return "";
    // u is the newline before the line, so the text starts at u + 1. With u = 10 and the next
    // newline at 30, the length is 30 - 10 - 1 = 19 characters.
    return dump.substr(u + 1, dump.find('\n', u + 1) - u - 1);
}
} // namespace

TEST(CmdScript, SelectsAndOrdersOnTheSyntheticWorld) {
    fx::World world;
    fx::UnitData data = fx::roster_unit_data();
    // The engine loads its types from resource files here, so the order classes must be in the
    // data before it is written; set_order_classes() plays no part in this test.
    data.set("utype_order_class", r::WORKER, 3).set("utype_order_class", r::SOLDIER, 1);
    world.write({{RES_UNIT_DEFAULTS, data.image()}});
    world.data().use_trace();
    // The engine reads the map, the human player, the dump range and the script from the
    // environment, so all of them must be set before eng_run_from_env().
    fx::ScopedEnv map{"ZV_GAME_MAP", std::to_string(fx::WORLD_CROSSING - RES_CUSTOM_MAPS)};
    fx::ScopedEnv human{"ZV_GAME_HUMAN", "1"};
    fx::ScopedEnv dump{"ZV_GAME_DUMP", "0-40"};
    // The crossing map's units take the slots from the top down in the order
    // the map lists them: player 0's hall, worker and soldier first.
    constexpr uint16_t WORKER_SLOT = 598, SOLDIER_SLOT = 597;
    // The same eight bytes that order_payload builds for a move to (10, 10) without a target.
    Bytes group_order;
    put16(group_order, 10);
    put16(group_order, 10);
    put16(group_order, 0xFFFF);
    group_order.push_back(ACT_MOVE);
    group_order.push_back(0);
    // Each script line holds the tick, the player, the command code and the payload in hex.
    // Selections come one tick before the orders that need them.
    const std::string script = "# select both, move them as a group, then send the worker to a tree\n"
                               "C 5 0 27 " +
                               hex(select_payload({WORKER_SLOT, SOLDIER_SLOT})) + "\n" + "C 6 0 31 " +
                               hex(group_order) + "\n" + "C 20 0 27 " + hex(select_payload({WORKER_SLOT})) +
                               "\n" + "C 21 0 40 " + hex(smart_payload(10, 24, nullptr)) + "\n";
    const fs::path path = world.data().data() / "script";
    fx::write_file(path, fx::Bytes(script.begin(), script.end()));
    fx::ScopedEnv cmds{"ZV_GAME_CMDS", path.string()};
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    ASSERT_EQ(local_player, 0);
    // The slot numbers above rest on the order in which the map creates its units. These checks
    // stop the test early if that order changes, before it blames the commands.
    ASSERT_EQ(unit_table[WORKER_SLOT].type, r::WORKER);
    ASSERT_EQ(unit_table[WORKER_SLOT].owner, 0);
    ASSERT_EQ(unit_table[SOLDIER_SLOT].type, r::SOLDIER);
    // Read before the first step, to be compared with the dump of tick 4, when no command has run
    // yet.
    const int worker_x = unit_table[WORKER_SLOT].tx;
    while (tick <= 6) game_pace_step();
    EXPECT_EQ(Selection[0][0], WORKER_SLOT + 1);
    EXPECT_EQ(Selection[0][1], SOLDIER_SLOT + 1);
    // Worker (7, 4) and soldier (7, 6): compact, so they keep their spacing.
    EXPECT_EQ(unit_table[WORKER_SLOT].goal_x, 10);
    // The mean of (7, 4) and (7, 6) is (7, 5), so the goal (10, 10) adds 3 to x and 5 to y. That
    // gives (10, 9) for the worker and (10, 11) for the soldier.
    EXPECT_EQ(unit_table[WORKER_SLOT].goal_y, 9);
    EXPECT_EQ(unit_table[SOLDIER_SLOT].goal_x, 10);
    EXPECT_EQ(unit_table[SOLDIER_SLOT].goal_y, 11);
    while (tick <= 21) game_pace_step();
    // The selection of tick 20 names the worker alone, and the soldier's place is emptied with it.
    EXPECT_EQ(Selection[0][1], 0);
    // A worker sent to a tree (row 24) goes to fell it.
    const Unit &w = unit_table[WORKER_SLOT];
    // The harvest may still be waiting or may already have become the current action, so either
    // field is accepted.
    EXPECT_TRUE(w.pending == ACT_HARVEST || w.action == ACT_HARVEST)
        << int(w.action) << " " << int(w.pending);
    EXPECT_TRUE(w.work_flags & WF_LUMBER);
    while (tick <= 25) game_pace_step();
    // The trace is finished before its files are read, so that the last lines are in them.
    eng_finish_trace();

    const std::string trace = world.data().trace_text();
    const std::vector<std::string> c_lines = lines_with(trace, "C ");
    // One trace line for each scripted command; the comment line at the top of the script adds
    // none.
    ASSERT_EQ(c_lines.size(), 4u);
    EXPECT_EQ(c_lines[1], "C 6 0 31 " + hex(group_order));
    const std::string dump_text = fx::read_text(world.data().trace().string() + ".dump");
    // The dump shows each order: target and goal in the "tg" field.
    EXPECT_NE(unit_line_at(dump_text, 6, WORKER_SLOT).find(" tg-1,10,9,"), std::string::npos)
        << unit_line_at(dump_text, 6, WORKER_SLOT);
    EXPECT_NE(unit_line_at(dump_text, 6, SOLDIER_SLOT).find(" tg-1,10,11,"), std::string::npos)
        << unit_line_at(dump_text, 6, SOLDIER_SLOT);
    const std::string harvest = unit_line_at(dump_text, 21, WORKER_SLOT);
    // The same two possibilities as above, now in the dump's text: 23 as the current action or as
    // the pending one.
    EXPECT_TRUE(harvest.find(" a23,") != std::string::npos || harvest.find(",23 s") != std::string::npos)
        << harvest;
    EXPECT_NE(harvest.find(" man0,64,"), std::string::npos) << harvest;
    EXPECT_NE(unit_line_at(dump_text, 4, WORKER_SLOT).find(" m" + std::to_string(worker_x) + ","),
              std::string::npos);
}

// ---- Random commands --------------------------------------------------------------

TEST(CmdFuzz, RandomCommandsOverTheSyntheticWorld) {
    fx::World world;
    world.data().use_trace();
    fx::ScopedEnv map{"ZV_GAME_MAP", std::to_string(fx::WORLD_CORNERS - RES_CUSTOM_MAPS)};
    fx::ScopedEnv human{"ZV_GAME_HUMAN", "1"};
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    // A fixed seed with a generator whose output the standard defines, so a failure comes back
    // with the same commands on every run.
    std::mt19937 rng(20240611u);
    uint8_t payload[CMD_PAYLOAD_MAX];
    for (int i = 0; i < 4000; ++i) {
        // Codes from 26 to 43.
        const int type = 26 + int(rng() % 18); // mostly real codes
        const int player = int(rng() % 4);
        // The whole buffer is filled each time, even when the length passed below is shorter, so
        // reading past the length would pick up random values and not zeros.
        for (uint8_t &b : payload) b = uint8_t(rng());
        // Unit indices that name real units now and then.
        for (int at = 0; at + 1 < CMD_PAYLOAD_MAX; at += 2)
            if (rng() % 3 == 0) payload[at] = uint8_t(rng() % 40), payload[at + 1] = 0;
        // A first byte from 0 to 19 makes a believable count for a selection; a fully random one
        // would mostly announce more units than the payload holds.
        if (rng() % 2) payload[0] = uint8_t(rng() % 20);
        // Any length from 0 to the full buffer, so that empty, cut and complete payloads all
        // occur.
        const int32_t length = int32_t(rng() % (CMD_PAYLOAD_MAX + 1));
        CommandingPlayer = uint8_t(player);
        cmd_execute(player, type, payload, length);
        CommandingPlayer = local_player;
        // These three hold after every command: the speed stays in range, one-shot cheats are not
        // stored, and no order leaves its code behind.
        ASSERT_LE(speed, 6);
        ASSERT_EQ(cheat_flags & (CHEAT_RESOURCES | CHEAT_OIL | CHEAT_REPORT_4000 | CHEAT_REPORT_8000 |
                                 CHEAT_REPORT_10000),
                  0u);
        ASSERT_EQ(ordered_action_code, 0);
        // One world step after every 16 commands, 250 in all, so that the orders given are also
        // carried out and units can die while they are selected.
        if (i % 16 == 15) {
            // A random pause command may have stopped the game, and the pause is lifted so that
            // the step is not lost.
            paused = 0;
            sim_tick();
        }
    }
    for (const auto &player : Selection)
        for (uint16_t ref : player) {
            // An empty place gives no unit and passes. Any other entry must name a record in use,
            // since a unit that is freed has to leave the selections first.
            const Unit *u = unit_from_ref(ref);
            EXPECT_TRUE(!u || !(u->state & US_FREE));
        }
    eng_finish_trace();
}
