// Command-button conditions: the built-in sets checked as a whole, the
// conditions as a table of (code, argument, selection, player words, hook)
// -> result, the condition hook calling back into btn_check, and the
// building prerequisites the build panels ask for.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "engine/ai.h"
#include "engine/btn.h"
#include "engine/hooks.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Hands back a reference into the kind counter row of the type, indexed by player, so a test can
// write a count as well as read it: count(76, 0) = 1 gives player 0 one unit of type 76. Neither
// index is checked here.
uint16_t &count(int type, int p) {
    return stats_kind_counter(type)[p];
}

// The roster's type flags (workers, tankers, transports), no units.
void fresh() {
    ASSERT_TRUE(fx::roster_world({}, 32, false));
    // The hook is a global that evaluate and the reentry test both set. Clearing it here keeps an
    // answer installed by one case from leaking into the next, where codes 62 and 63 would
    // otherwise consult it.
    btn_condition_hook = nullptr;
}

// ---- The sets as data -------------------------------------------------------------

TEST(BtnSets, EverySetIsDefinedOnceAndTheRestAreEmpty) {
    // Collects each id that some group defines. It is used twice: to catch an id listed by two
    // groups, and afterwards to compare against the list of empty sets.
    std::set<int> named;
    for (const ButtonSetGroup &g : ButtonSetGroups) {
        // The count is bounded before the inner loop reads g.sets, so a bad value ends the test
        // instead of indexing past the array.
        ASSERT_GE(g.set_count, 1);
        ASSERT_LE(g.set_count, BTN_GROUP_SETS);
        EXPECT_FALSE(g.list.empty());
        for (int i = 0; i < g.set_count; ++i) {
            const int id = g.sets[i];
            ASSERT_LT(id, BTN_SETS);
            EXPECT_TRUE(named.insert(id).second) << "set " << id << " defined twice";
            // Starting at -1 makes a lookup that never writes the count fail the comparison below,
            // whatever the size of the list.
            int n = -1;
            // Compares addresses, not contents: all sets of a group must share the group's one
            // list, so a lookup may not hand out a copy.
            EXPECT_EQ(btn_unit_buttons(id, &n), g.list.data()) << id;
            EXPECT_EQ(n, int(g.list.size())) << id;
        }
    }
    // The ids that have no buttons. Together with the named ones they must cover the whole range
    // of ids, so giving one of these a button list means removing it here too.
    const std::set<int> empty = {48, 54, 57,  58,  59,  66,  67,  84,  85,  86,  87,  92,  93,
                                 94, 95, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    for (int id = 0; id < BTN_SETS; ++id) {
        // Both counts are 0 or 1, so being unequal means the id is in exactly one of the two
        // collections. An id in neither, or in both, fails.
        EXPECT_NE(named.count(id), empty.count(id)) << "set " << id;
        int n = -1;
        const CommandButton *list = btn_unit_buttons(id, &n);
        EXPECT_EQ(list == nullptr, empty.count(id) == 1) << id;
        if (!list) {
            EXPECT_EQ(n, 0) << id;
        }
    }
    // Ids outside the table must answer like an empty set, with null and a count of 0, rather than
    // read out of bounds. 100000 also catches an id that gets narrowed to a smaller type, since
    // its low byte is 160.
    for (int id : {-1, 120, 255, 100000}) {
        int n = -1;
        EXPECT_EQ(btn_unit_buttons(id, &n), nullptr) << id;
        EXPECT_EQ(n, 0) << id;
    }
    // The count is optional: a caller that wants only the list may pass null for it.
    EXPECT_EQ(btn_unit_buttons(0, nullptr), ButtonSetTable[0].buttons);
}

TEST(BtnSets, EveryButtonIsOneAFrontEndCanCarryOut) {
    for (int id = 0; id < BTN_SETS; ++id) {
        int n = 0;
        const CommandButton *list = btn_unit_buttons(id, &n);
        // Marks the slots that an unconditional button of this set has already claimed. It is
        // declared inside the loop so that each set starts with no slot claimed.
        bool always[BTN_SLOTS] = {};
        for (int i = 0; i < n; ++i) {
            const CommandButton &b = list[i];
            SCOPED_TRACE("set " + std::to_string(id) + " button " + std::to_string(i));
            // Slot is asserted, not merely expected, because it indexes the array of claimed slots
            // just below.
            ASSERT_LT(b.slot, BTN_SLOTS);
            ASSERT_LT(b.kind, BTN_KINDS);
            EXPECT_LT(b.condition, BTN_CONDITIONS);
            // An earlier button of the slot whose condition always holds would hide this one.
            EXPECT_FALSE(always[b.slot]) << "slot " << int(b.slot);
            // Set after the check above, so a button does not count as hiding itself. Several
            // conditional buttons may share a slot, and an unconditional one may follow them as
            // the fallback, but nothing may come after it.
            if (b.condition == 0) always[b.slot] = true;
            switch (b.kind) {
            case BTN_ORDER:
            case BTN_ORDER_NOW:
                // For both order kinds the parameter is an action number, and a null lookup means
                // that pressing the button could issue nothing.
                EXPECT_NE(act_issue_fn(b.param), nullptr) << "action " << int(b.param);
                break;
            case BTN_PANEL: {
                // A panel shows a set with buttons, or goes back to the unit's own.
                int m = 0;
                // Going back is tested first because BTN_SET_BACK is a marker, not a set to look
                // up. The count in m is needed only for the call and is not examined.
                EXPECT_TRUE(b.param == BTN_SET_BACK || btn_unit_buttons(b.param, &m) != nullptr)
                    << int(b.param);
                break;
            }
            case BTN_SPELL:
                EXPECT_GE(b.param, ACT_SPELL_REVEAL);
                EXPECT_LE(b.param, ACT_SPELL_BURST);
                break;
            case BTN_PLACE_BUILDING:
                EXPECT_GE(b.param, 58);
                EXPECT_LE(b.param, 104);
                break;
            case BTN_PRODUCE:
                // A production button splits its meaning over two fields: param selects the kind
                // of production and param2 the thing produced. The valid range of param2 therefore
                // depends on param: kind 0 wants a mobile type, kind 3 a type from the building
                // range, and kinds 1 and 2 an index below UPGRADE_COUNT.
                switch (b.param) {
                case 0: // train a mobile unit
                    EXPECT_LT(b.param2, UTYPE_MOBILE_COUNT);
                    break;
                case 1: // upgrade
                case 2: // research
                    EXPECT_LT(b.param2, UPGRADE_COUNT);
                    break;
                case 3: // type upgrade: a building
                    EXPECT_GE(b.param2, UTYPE_MOBILE_COUNT);
                    EXPECT_LT(b.param2, TYPE_CORPSE);
                    break;
                default:
                    // An unlisted kind is recorded as a failure without ending the test, so the
                    // remaining buttons are still checked.
                    ADD_FAILURE() << "production kind " << int(b.param);
                }
                break;
            default:
                break;
            }
        }
    }
    // The build panels: each names its race's building types, and its last
    // button leads back.
    const std::pair<int, int> panels[] = {{111, 0}, {112, 0}, {113, 1}, {114, 1}};
    // Each pair is a set id and the race, 0 or 1, that its building types must belong to.
    for (const auto &[id, race] : panels) {
        int n = 0;
        const CommandButton *list = btn_unit_buttons(id, &n);
        // The checks after the loop read list[n - 1], so an empty panel has to stop the test here.
        ASSERT_GT(n, 0);
        // Stops one short of the end, because the last button is the way back and not a building.
        for (int i = 0; i + 1 < n; ++i) {
            EXPECT_EQ(list[i].kind, BTN_PLACE_BUILDING) << id;
            const int t = list[i].param;
            // Race normally follows from parity: 58 is even and belongs to race 0, 59 is odd and
            // belongs to race 1. Types 103 and 104 run the other way round, 103 for race 0 and 104
            // for race 1, so they are decided by t == 104 before parity is looked at.
            EXPECT_EQ(t == 103 || t == 104 ? t == 104 : (t & 1) == 1, race == 1) << id << " type " << t;
        }
        EXPECT_EQ(list[n - 1].kind, BTN_PANEL);
        EXPECT_EQ(list[n - 1].param, BTN_SET_BACK);
    }
}

// ---- Conditions -------------------------------------------------------------------

enum HookMode { NO_HOOK, HOOK_0, HOOK_1 };
// What answering_hook returns. It sits outside the function because the hook receives nothing but
// a unit; evaluate sets it before each check.
int hook_answer = 0;
int32_t answering_hook(Unit *) {
    return hook_answer;
}

// A selected unit, as the conditions see it.
struct Sel {
    // The defaults describe a complete, idle barracks, so a table row names only what differs from
    // that.
    uint8_t type = r::BARRACKS;
    uint16_t state = US_COMPLETE;
    uint16_t flags = 0;
    uint8_t work_flags = 0;
    // Uses the same numbering as the production buttons: 0 trains, 1 upgrades, 2 researches, 3
    // changes the type. The rows give it a meaning by also setting UF_PRODUCING in flags.
    uint8_t prod_kind = 0;
    uint8_t countdown = 0;
    int16_t bq_flags = 0;
    // Zero means that the unit shows the set numbered like its type; see evaluate.
    uint8_t button_set = 0;
    bool passenger = false;
};

// The player's words.
struct Words {
    // Bit masks, one bit per item. The allowed ones say what the player may have, the busy ones
    // what is already being worked on.
    uint32_t allowed = 0, researched = 0, research_allowed = 0, research_busy = 0, upgrades = 0,
             level_busy = 0;
    std::vector<std::pair<int, int>> levels = {}; // row, level
    std::vector<int> owned = {};                  // types with one complete unit each
};

// One row of the table. The words are always stored for player 0 while player is what btn_check is
// asked about, so a row with player 255, 16 or -1 tests how an index that is no valid player is
// answered.
struct CondCase {
    const char *what;
    int code, argument;
    std::vector<Sel> selection;
    Words words;
    HookMode hook;
    int player;
    int result;
};

// Builds the whole state for one row from nothing and returns what btn_check says. The order
// matters: fresh comes first, since it resets the world and clears the hook, and the row's values
// are written over that.
int evaluate(const CondCase &c) {
    fresh();
    // Sized once and never grown, so the addresses collected in refs stay valid until the check is
    // done.
    std::vector<Unit> units(c.selection.size());
    std::vector<Unit *> refs;
    for (size_t i = 0; i < units.size(); ++i) {
        const Sel &s = c.selection[i];
        Unit &u = units[i];
        u.type = s.type;
        u.state = s.state;
        u.flags = s.flags;
        u.work_flags = s.work_flags;
        u.prod_kind = s.prod_kind;
        u.bq_countdown = s.countdown;
        u.bq_flags = s.bq_flags;
        // A row that needs another set gives its number, as the one with 200 does; set 0 itself
        // cannot be asked for this way, because 0 selects the type.
        u.button_set = s.button_set ? s.button_set : s.type;
        // As the unit pool makes them: only a transport's seats start empty.
        if (unit_type_flags(s.type) & UTF_TRANSPORT)
            for (uint16_t &seat : u.passengers) seat = SEAT_EMPTY;
        // Fills a seat other than the first, so looking only at the first seat would take a loaded
        // transport for an empty one.
        if (s.passenger) u.passengers[3] = 42;
        refs.push_back(&u);
    }
    const int p = 0;
    // The masks are all assigned, zeros included, so none of them can carry over from the row
    // before.
    player_units_allowed[p] = c.words.allowed;
    player_researched[p] = c.words.researched;
    player_research_allowed[p] = c.words.research_allowed;
    PlayerResearchBusy[p] = c.words.research_busy;
    player_upgrades_allowed[p] = c.words.upgrades;
    PlayerLevelResearchBusy[p] = c.words.level_busy;
    // Writes only the rows listed; the other levels must already be 0. The conversion to a byte
    // lets a row store level 255, which is used to show that argument 255 is compared as -1 and so
    // does not match it.
    for (const auto &[row, level] : c.words.levels)
        eng_region2.players.upgrade_level[row][p] = uint8_t(level);
    for (int t : c.words.owned) count(t, p) = 1;
    // HOOK_0 and HOOK_1 install the same function and differ only in its answer, while NO_HOOK
    // leaves the pointer null. Codes 62 and 63 tell these three apart.
    hook_answer = c.hook == HOOK_1 ? 1 : 0;
    btn_condition_hook = c.hook == NO_HOOK ? nullptr : answering_hook;
    // Only the condition code and its argument vary. Both go through uint8_t, so 0xE5 reaches the
    // button as 229 and it is up to the condition to read it as signed.
    const CommandButton b = {0, 0, 0, uint8_t(c.code), uint8_t(c.argument), BTN_ORDER, 0, 0};
    return btn_check(&b, refs.data(), int(refs.size()), c.player);
}

const Sel WORKER{.type = r::WORKER, .state = US_COMPLETE};
// Differs from WORKER in the one flag that conditions 4 and 5 look at from opposite sides.
const Sel LOADED_WORKER{.type = r::WORKER, .state = US_COMPLETE, .work_flags = WF_CARRYING};
const Sel TANKER{.type = r::TANKER, .state = US_COMPLETE};
const Sel SOLDIER{.type = r::SOLDIER, .state = US_COMPLETE};
const Sel BARRACKS{};
// Producing an upgrade, kind 1, with no queue countdown: condition 60 accepts it, while those that
// need an idle building refuse it.
const Sel BUSY{.flags = UF_PRODUCING, .prod_kind = 1};
// Lacks US_COMPLETE, so it counts as still under construction.
const Sel SITE{.state = 0};

// Rows for a code mostly come in pairs that differ in one input, which shows that this input
// decides the result. Code 20 asks for an open research bit: with argument 6 that is 0x40. The row
// with just that bit allowed gives 1; also marking it researched, marking it busy, or making the
// building produce gives 0.
TEST(BtnConditions, ConditionsAsATable) {
    // Some rows pin down the arithmetic. For code 8, argument 37 gives bit 37 mod 32 = 5, and 0xE5
    // keeps its low five bits, again 5. For code 38 the bit is 6 plus the argument: 30 gives 36,
    // which wraps to bit 4, and the level in row 6 must equal 30 as well. 0xF9 is -7 there and
    // gives 0 although all upgrade bits are set.
    const CondCase cases[] = {
        {"0 always", 0, 0, {}, {}, NO_HOOK, 255, 1},
        {"1 level 8 matches", 1, 1, {}, {.levels = {{8, 1}}}, NO_HOOK, 0, 1},
        {"1 level 8 differs", 1, 2, {}, {.levels = {{8, 1}}}, NO_HOOK, 0, 0},
        {"1 a signed argument is no level", 1, 255, {}, {.levels = {{8, 255}}}, NO_HOOK, 0, 0},
        {"2 level 10", 2, 2, {}, {.levels = {{10, 2}}}, NO_HOOK, 0, 1},
        {"9 level 11", 9, 1, {}, {.levels = {{11, 1}}}, NO_HOOK, 0, 1},
        {"10 level 7", 10, 0, {}, {.levels = {{7, 1}}}, NO_HOOK, 0, 0},
        {"13 level 6", 13, 0, {}, {}, NO_HOOK, 0, 1},
        {"3 a type 5 further on", 3, 0, {SOLDIER, {.type = 5}}, {}, NO_HOOK, 0, 1},
        {"3 none of those types", 3, 0, {SOLDIER, WORKER}, {}, NO_HOOK, 0, 0},
        {"4 an empty-handed worker", 4, 0, {WORKER}, {}, NO_HOOK, 0, 1},
        {"4 a loaded worker, then an empty tanker", 4, 0, {LOADED_WORKER, TANKER}, {}, NO_HOOK, 0, 1},
        {"4 a soldier first", 4, 0, {SOLDIER, WORKER}, {}, NO_HOOK, 0, 0},
        {"4 empty selection", 4, 0, {}, {}, NO_HOOK, 0, 0},
        {"5 a loaded worker", 5, 0, {WORKER, LOADED_WORKER}, {}, NO_HOOK, 0, 1},
        {"5 empty-handed, then a soldier", 5, 0, {WORKER, SOLDIER}, {}, NO_HOOK, 0, 0},
        {"6 farms allowed, one unit", 6, 0, {WORKER}, {.allowed = 0x10000}, NO_HOOK, 0, 1},
        {"6 two units", 6, 0, {WORKER, WORKER}, {.allowed = 0x10000}, NO_HOOK, 0, 0},
        {"6 nothing allowed", 6, 0, {WORKER}, {}, NO_HOOK, 0, 0},
        {"7 with the fort", 7, 0, {WORKER}, {.allowed = 0x400000, .owned = {72}}, NO_HOOK, 0, 1},
        {"7 without it", 7, 0, {WORKER}, {.allowed = 0x400000}, NO_HOOK, 0, 0},
        {"8 researched bit", 8, 5, {SOLDIER}, {.researched = 1u << 5}, NO_HOOK, 0, 1},
        {"8 bit taken mod 32", 8, 37, {SOLDIER}, {.researched = 1u << 5}, NO_HOOK, 0, 1},
        {"8 negative argument, low five bits", 8, 0xE5, {SOLDIER}, {.researched = 1u << 5}, NO_HOOK, 0, 1},
        {"8 two units", 8, 5, {SOLDIER, SOLDIER}, {.researched = 1u << 5}, NO_HOOK, 0, 0},
        {"11 one unit", 11, 0, {SOLDIER}, {}, NO_HOOK, 0, 1},
        {"11 none", 11, 0, {}, {}, NO_HOOK, 0, 0},
        {"12 a transport with a passenger",
         12,
         0,
         {{.type = r::TRANSPORT, .passenger = true}},
         {},
         NO_HOOK,
         0,
         1},
        {"12 an empty transport", 12, 0, {{.type = r::TRANSPORT}}, {}, NO_HOOK, 0, 0},
        {"12 a soldier's seats are zeros, not empty", 12, 0, {SOLDIER}, {}, NO_HOOK, 0, 0},
        {"12 two units", 12, 0, {{.type = r::TRANSPORT, .passenger = true}, SOLDIER}, {}, NO_HOOK, 0, 0},
        {"14 idle and allowed", 14, 0, {BARRACKS}, {.allowed = 0x1}, NO_HOOK, 0, 1},
        {"14 producing", 14, 0, {BUSY}, {.allowed = 0x1}, NO_HOOK, 0, 0},
        {"14 under construction", 14, 0, {SITE}, {.allowed = 0x1}, NO_HOOK, 0, 0},
        {"14 empty selection", 14, 0, {}, {.allowed = 0x1}, NO_HOOK, 0, 0},
        {"14 player 255", 14, 0, {BARRACKS}, {.allowed = 0x1}, NO_HOOK, 255, 0},
        {"14 player 16", 14, 0, {BARRACKS}, {.allowed = 0x1}, NO_HOOK, 16, 0},
        {"11 player -1", 11, 0, {SOLDIER}, {}, NO_HOOK, -1, 0},
        {"15 level 3 at 0", 15, 0, {BARRACKS}, {.allowed = 0x10, .owned = {76}}, NO_HOOK, 0, 1},
        {"15 level 3 raised",
         15,
         0,
         {BARRACKS},
         {.allowed = 0x10, .levels = {{3, 1}}, .owned = {76}},
         NO_HOOK,
         0,
         0},
        {"16 level 3 raised",
         16,
         0,
         {BARRACKS},
         {.allowed = 0x10, .levels = {{3, 1}}, .owned = {77}},
         NO_HOOK,
         0,
         1},
        {"17 both buildings", 17, 0, {BARRACKS}, {.allowed = 0x4, .owned = {82, 76}}, NO_HOOK, 0, 1},
        {"17 one missing", 17, 0, {BARRACKS}, {.allowed = 0x4, .owned = {82}}, NO_HOOK, 0, 0},
        {"18 research 20 not done", 18, 0, {BARRACKS}, {.allowed = 0x8, .owned = {82, 66}}, NO_HOOK, 0, 1},
        {"18 research 20 done",
         18,
         0,
         {BARRACKS},
         {.allowed = 0x8, .researched = 1u << 20, .owned = {82, 66}},
         NO_HOOK,
         0,
         0},
        {"19 research 20 done",
         19,
         0,
         {BARRACKS},
         {.allowed = 0x8, .researched = 1u << 20, .owned = {83, 67}},
         NO_HOOK,
         0,
         1},
        {"20 open research", 20, 6, {BARRACKS}, {.research_allowed = 0x40}, NO_HOOK, 0, 1},
        {"20 already done", 20, 6, {BARRACKS}, {.researched = 0x40, .research_allowed = 0x40}, NO_HOOK, 0, 0},
        {"20 under way", 20, 6, {BARRACKS}, {.research_allowed = 0x40, .research_busy = 0x40}, NO_HOOK, 0, 0},
        {"20 busy building", 20, 6, {BUSY}, {.research_allowed = 0x40}, NO_HOOK, 0, 0},
        {"20 unfinished building may research", 20, 6, {SITE}, {.research_allowed = 0x40}, NO_HOOK, 0, 1},
        {"21 needs research 20", 21, 6, {BARRACKS}, {.research_allowed = 0x40}, NO_HOOK, 0, 0},
        {"21 with it", 21, 6, {BARRACKS}, {.researched = 1u << 20, .research_allowed = 0x40}, NO_HOOK, 0, 1},
        {"22 second upgrade", 22, 1, {{.type = 64}}, {.owned = {82}}, NO_HOOK, 0, 1},
        {"22 first upgrade needs 76", 22, 0, {{.type = 65}}, {.owned = {82}}, NO_HOOK, 0, 0},
        {"22 other type", 22, 0, {BARRACKS}, {.owned = {76}}, NO_HOOK, 0, 0},
        {"23", 23, 0, {BARRACKS}, {.allowed = 1u << 11, .owned = {76, 68}}, NO_HOOK, 0, 1},
        {"24", 24, 0, {BARRACKS}, {.allowed = 1u << 14, .owned = {68}}, NO_HOOK, 0, 1},
        {"25", 25, 0, {BARRACKS}, {.allowed = 1u << 12, .owned = {70}}, NO_HOOK, 0, 1},
        {"26", 26, 0, {BARRACKS}, {.allowed = 1u << 6}, NO_HOOK, 0, 1},
        {"27", 27, 0, {BARRACKS}, {.allowed = 1u << 6}, NO_HOOK, 0, 0},
        {"28", 28, 0, {BARRACKS}, {.allowed = 1u << 8, .owned = {78}}, NO_HOOK, 0, 1},
        {"29", 29, 0, {BARRACKS}, {.allowed = 1u << 9}, NO_HOOK, 0, 0},
        {"30", 30, 0, {BARRACKS}, {.allowed = 1u << 10, .owned = {69}}, NO_HOOK, 0, 1},
        {"31", 31, 0, {BARRACKS}, {.allowed = 1u << 1}, NO_HOOK, 0, 1},
        {"40", 40, 0, {BARRACKS}, {.allowed = 1u << 5}, NO_HOOK, 0, 1},
        {"32 town hall to keep", 32, 0, {{.type = 74}}, {.allowed = 1u << 27, .owned = {60}}, NO_HOOK, 0, 1},
        {"32 town hall, wrong argument",
         32,
         1,
         {{.type = 74}},
         {.allowed = 1u << 27, .owned = {60}},
         NO_HOOK,
         0,
         0},
        {"32 keep to castle",
         32,
         1,
         {{.type = 89}},
         {.allowed = 1u << 28, .owned = {66, 76, 82}},
         NO_HOOK,
         0,
         1},
        {"32 keep, one building short",
         32,
         1,
         {{.type = 88}},
         {.allowed = 1u << 28, .owned = {66, 76}},
         NO_HOOK,
         0,
         0},
        {"33 next level", 33, 1, {BARRACKS}, {.upgrades = 0x2, .levels = {{11, 1}}}, NO_HOOK, 0, 1},
        {"33 under way",
         33,
         1,
         {BARRACKS},
         {.upgrades = 0x2, .level_busy = 0x2, .levels = {{11, 1}}},
         NO_HOOK,
         0,
         0},
        {"33 other level", 33, 1, {BARRACKS}, {.upgrades = 0x2}, NO_HOOK, 0, 0},
        {"34", 34, 0, {BARRACKS}, {.upgrades = 1u << 16, .owned = {90}}, NO_HOOK, 0, 1},
        {"34 busy bit",
         34,
         0,
         {BARRACKS},
         {.upgrades = 1u << 16, .level_busy = 1u << 16, .owned = {88}},
         NO_HOOK,
         0,
         0},
        {"35", 35, 0, {BARRACKS}, {.upgrades = 1u << 18, .levels = {{3, 1}}}, NO_HOOK, 0, 1},
        {"35 level 1 done",
         35,
         0,
         {BARRACKS},
         {.upgrades = 1u << 18, .levels = {{3, 1}, {1, 1}}},
         NO_HOOK,
         0,
         0},
        {"36", 36, 0, {BARRACKS}, {.upgrades = 1u << 17, .levels = {{3, 2}}}, NO_HOOK, 0, 1},
        {"37", 37, 0, {BARRACKS}, {.upgrades = 1u << 19, .levels = {{3, 1}}}, NO_HOOK, 0, 1},
        {"37 level 3 at 0", 37, 0, {BARRACKS}, {.upgrades = 1u << 19}, NO_HOOK, 0, 0},
        {"38 second level", 38, 1, {BARRACKS}, {.upgrades = 1u << 7, .levels = {{6, 1}}}, NO_HOOK, 0, 1},
        {"38 bit 6 + a taken mod 32",
         38,
         30,
         {BARRACKS},
         {.upgrades = 1u << 4, .levels = {{6, 30}}},
         NO_HOOK,
         0,
         1},
        {"38 negative argument", 38, 0xF9, {BARRACKS}, {.upgrades = 0xFFFFFFFF}, NO_HOOK, 0, 0},
        {"39", 39, 0, {BARRACKS}, {.upgrades = 1u << 8}, NO_HOOK, 0, 1},
        {"41", 41, 1, {BARRACKS}, {.upgrades = 1u << 3, .levels = {{10, 1}}}, NO_HOOK, 0, 1},
        {"42", 42, 0, {BARRACKS}, {.upgrades = 1u << 4}, NO_HOOK, 0, 1},
        {"43", 43, 1, {BARRACKS}, {.upgrades = 1u << 13, .levels = {{4, 1}}}, NO_HOOK, 0, 1},
        {"43 busy building", 43, 1, {BUSY}, {.upgrades = 1u << 13, .levels = {{4, 1}}}, NO_HOOK, 0, 0},
        {"44 farm", 44, 0, {}, {.allowed = 0x10000}, NO_HOOK, 0, 1},
        {"51 fort needs 76", 51, 0, {}, {.allowed = 0x40000000}, NO_HOOK, 0, 0},
        {"58 needs a castle", 58, 0, {}, {.allowed = 0x8000, .owned = {91}}, NO_HOOK, 0, 1},
        {"50 walls are never offered", 50, 0, {}, {.allowed = 0xFFFFFFFF}, NO_HOOK, 0, 0},
        {"59 under construction", 59, 0, {SITE}, {}, NO_HOOK, 0, 1},
        {"59 complete", 59, 0, {BARRACKS}, {}, NO_HOOK, 0, 0},
        {"59 empty selection", 59, 0, {}, {}, NO_HOOK, 0, 0},
        {"60 upgrading, no queue countdown", 60, 0, {BUSY}, {}, NO_HOOK, 0, 1},
        {"60 countdown running",
         60,
         0,
         {{.flags = UF_PRODUCING, .prod_kind = 2, .countdown = 3}},
         {},
         NO_HOOK,
         0,
         0},
        {"60 training", 60, 0, {{.flags = UF_PRODUCING}}, {}, NO_HOOK, 0, 0},
        {"61 training", 61, 0, {{.flags = UF_PRODUCING}}, {}, NO_HOOK, 0, 1},
        {"61 upgrading", 61, 0, {BUSY}, {}, NO_HOOK, 0, 0},
        {"62 no hook", 62, 0, {{.bq_flags = 1}}, {.allowed = 0x1}, NO_HOOK, 0, 0},
        {"62 queue has entries", 62, 0, {{.bq_flags = 1}}, {}, HOOK_1, 0, 1},
        {"62 the barracks can train", 62, 0, {BARRACKS}, {.allowed = 0x1}, HOOK_0, 0, 1},
        {"62 nothing to train", 62, 0, {BARRACKS}, {}, HOOK_0, 0, 0},
        {"62 a type upgrade under way",
         62,
         0,
         {{.flags = UF_PRODUCING, .prod_kind = 3, .bq_flags = 1}},
         {},
         HOOK_0,
         0,
         0},
        {"62 a set above 119 reads set 0",
         62,
         0,
         {{.button_set = 200}},
         {.allowed = 0xFFFFFFFF},
         HOOK_0,
         0,
         0},
        {"63 no hook", 63, 1, {{.countdown = 2}}, {}, NO_HOOK, 0, 0},
        {"63 argument 1, countdown running", 63, 1, {{.countdown = 2}}, {}, HOOK_0, 0, 1},
        {"63 argument 1, no countdown", 63, 1, {BARRACKS}, {}, HOOK_0, 0, 0},
        {"63 argument 0, hook says 0", 63, 0, {BARRACKS}, {}, HOOK_0, 0, 1},
        {"63 argument 0, hook says 1", 63, 0, {BARRACKS}, {}, HOOK_1, 0, 0},
        {"63 argument 0, countdown running", 63, 0, {{.countdown = 1}}, {}, HOOK_0, 0, 0},
        {"63 empty selection", 63, 0, {}, {}, HOOK_0, 0, 0},
        {"64 and above are unknown", 64, 0, {BARRACKS}, {.allowed = 0xFFFFFFFF}, HOOK_0, 0, 0},
        {"255", 255, 0, {BARRACKS}, {}, HOOK_0, 0, 0},
    };
    // Each row gets its own world, so rows can be added or reordered freely. A mismatch prints the
    // row's text and the loop goes on, so one run reports all failing rows.
    for (const CondCase &c : cases) EXPECT_EQ(evaluate(c), c.result) << c.what;
}

TEST(BtnConditions, CodeIsTakenModulo256AndNoContextMeansFalse) {
    fresh();
    Unit u{};
    u.type = r::SOLDIER;
    Unit *sel[] = {&u};
    const CommandButton one = {0, 0, 0, 11, 0, BTN_ORDER, 0, 0};
    // Shows that code 11 holds for this one unit within a check. Without this, the zeros expected
    // below could come from the unit instead of from the missing context.
    ASSERT_EQ(btn_check(&one, sel, 1, 0), 1);
    // Outside an evaluation there is no selection and no player.
    EXPECT_EQ(btn_eval_condition(11, 0), 0);
    // 256 wraps to code 0, which holds without any selection or player. 256 + 11 wraps to 11,
    // which wants exactly one selected unit and so fails here.
    EXPECT_EQ(btn_eval_condition(256, 0), 1);
    EXPECT_EQ(btn_eval_condition(256 + 11, 0), 0);
    // A null button is answered with 0 even though the selection and the player are valid.
    EXPECT_EQ(btn_check(nullptr, sel, 1, 0), 0);
    EXPECT_EQ(btn_check(&one, sel, -3, 0), 0) << "a negative count is an empty selection";
    EXPECT_EQ(btn_check(&one, nullptr, 1, 0), 1) << "the count alone answers code 11";
    // Code 59 looks at the state of the first unit, unlike code 11, so here a null selection
    // matters despite a count of 1.
    const CommandButton first = {0, 0, 0, 59, 0, BTN_ORDER, 0, 0};
    EXPECT_EQ(btn_check(&first, nullptr, 1, 0), 0) << "no first unit to read";
}

// ---- The hook calling back ---------------------------------------------------------

struct Reentry {
    Unit *asked = nullptr;
    // Neither starts as 0 or 1, the two answers a condition gives, so a hook that never ran cannot
    // pass for one that did.
    int inner = -1, outer_seen = -1;
};
// Kept outside the test because the hook is a plain function pointer and has no other way to
// report what it saw.
Reentry reentry;
Unit *other_sel[2];

// The console's hook evaluates other buttons for other selections while an
// evaluation is under way.
int32_t reentering_hook(Unit *u) {
    reentry.asked = u;
    const CommandButton single = {0, 0, 0, 11, 0, BTN_ORDER, 0, 0};
    // Uses a different selection, count and player from the outer check. Code 11 needs exactly one
    // unit, so the two units here must give 0; a 1 would mean the inner call still read the outer
    // selection.
    reentry.inner = btn_check(&single, other_sel, 2, 1);
    // Asks directly, without a new check, so the answer depends on the context that the inner
    // btn_check left behind. It is 1 only if the outer selection of one unit was put back.
    reentry.outer_seen = btn_eval_condition(11, 0);
    // With argument 0, condition 63 holds when the hook answers 0, so this return value is what
    // makes the outer check come out as 1.
    return 0;
}

TEST(BtnConditions, HookMayCallBtnCheckAgain) {
    fresh();
    // The units a and b stay zeroed, since code 11 looks at how many are selected and not at what
    // they are.
    Unit barracks{}, a{}, b{};
    barracks.type = r::BARRACKS;
    barracks.state = US_COMPLETE;
    other_sel[0] = &a;
    other_sel[1] = &b;
    btn_condition_hook = reentering_hook;
    Unit *sel[] = {&barracks};
    // Code 63 is chosen because it consults the hook. The barracks has no countdown running, so
    // with argument 0 nothing but the hook's answer is left to decide.
    const CommandButton toggle = {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0};
    EXPECT_EQ(btn_check(&toggle, sel, 1, 0), 1);
    EXPECT_EQ(reentry.asked, &barracks);
    EXPECT_EQ(reentry.inner, 0) << "the inner check saw its own two units";
    EXPECT_EQ(reentry.outer_seen, 1) << "after it, the outer selection of one is back";
    // The context has to be dropped when the outermost check returns; otherwise a later direct
    // call would read a selection that may no longer exist.
    EXPECT_EQ(btn_eval_condition(11, 0), 0) << "and after the outer check, none";
}

// ---- Building prerequisites ----------------------------------------------------------

TEST(BtnBuildings, PrerequisitesByTypeForEitherRace) {
    // A building type, the permission mask, the types owned and the expected answer. The type is
    // the lower number of a pair, and the same answer is expected for both types of the pair.
    struct Case {
        int type;
        uint32_t allowed;
        std::vector<int> owned;
        int result;
    };
    // Permission and buildings are both needed. Type 58 has bit 0x10000, so 0xFFFEFFFF, which is
    // every bit but that one, gives 0 whatever is owned. Type 66 accepts either 88 or 90, while 62
    // accepts 90 but not 88. Type 86 needs neither a bit nor a building, and 103 is refused even
    // with all bits set.
    const Case cases[] = {
        {58, 0x10000, {}, 1},     {58, 0xFFFEFFFF, {88, 90, 72, 76}, 0},
        {60, 0x20000, {}, 1},     {62, 0x1000000, {90}, 1},
        {62, 0x1000000, {88}, 0}, {64, 0x2000000, {}, 1},
        {66, 0x80000, {88}, 1},   {66, 0x80000, {90}, 1},
        {66, 0x80000, {}, 0},     {68, 0x800000, {89}, 1},
        {68, 0x800000, {72}, 0},  {70, 0x8000, {91}, 1},
        {70, 0x8000, {88}, 0},    {72, 0x40000000, {76}, 1},
        {72, 0x40000000, {}, 0},  {74, 0x4000000, {}, 1},
        {76, 0x40000, {}, 1},     {78, 0x200000, {73}, 1},
        {78, 0x200000, {}, 0},    {80, 0x100000, {90}, 1},
        {80, 0x100000, {}, 0},    {82, 0x20000000, {}, 1},
        {84, 0x400000, {72}, 1},  {84, 0x400000, {76}, 0},
        {86, 0, {}, 1},           {103, 0xFFFFFFFF, {88, 90, 72, 76}, 0},
        {92, 0xFFFFFFFF, {}, 0},  {100, 0xFFFFFFFF, {}, 0},
        {0, 0xFFFFFFFF, {}, 0},   {2, 0xFFFFFFFF, {}, 0},
    };
    for (const Case &c : cases) {
        // Runs the row for the type and the one after it: 58 also covers 59, and 103 also covers
        // 104.
        for (int form : {c.type, c.type + 1}) {
            // Inside the inner loop so that the second form does not start with the counters the
            // first one set.
            fresh();
            // Player 2 gets the words and the buildings, and player 3 is then asked the same
            // question with nothing of its own. Only a type that needs neither can be built by
            // player 3, which in this table is the row for 86.
            player_units_allowed[2] = c.allowed;
            for (int t : c.owned) count(t, 2) = 1;
            EXPECT_EQ(ai_can_build(2, form), c.result) << "type " << form;
            // Another player's words and buildings do not count.
            EXPECT_EQ(ai_can_build(3, form), c.allowed == 0 && c.result) << "type " << form;
        }
    }
    fresh();
    // Type 86 has no requirements, so a refusal here can come only from the player index.
    for (int p : {-1, 16, 255}) EXPECT_EQ(ai_can_build(p, 86), 0) << p;
    // A negative type has to be refused before it is used as an index.
    EXPECT_EQ(ai_can_build(0, -2), 0);
}

} // namespace
