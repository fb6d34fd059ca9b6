// Production and research: prices and the pending registers, the food rule,
// refusals and their reports, starting, progress with the fast-build cheat,
// completions, refunds on cancel, destruction, change of owner and no room,
// type conversions, type upgrades and the training count.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/hooklog.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Several tests compare against this without setting any resources after world(), so it has to
// equal the stock fx::unit_world gives each player.
constexpr int STOCK = 5000;

// Every table-driven case calls this afresh, so events logged by one case can't be counted in the
// next. The food supply is set after the fixture has built its world, and the type upgrade test
// counts on that 20 when it expects 21 with one town hall.
void world(const std::vector<std::string> &rows = {}, int side = 32) {
    fx::unit_world(rows, side);
    fx::hook_sounds.clear();
    fx::hook_ui_events.clear();
    sound_event_hook = fx::record_sound;
    ui_event_hook = fx::record_ui;
    // Room to train.
    player_food_supply[0] = player_food_supply[1] = 20;
}

// Uses EXPECT because the fatal ASSERT macros only work in functions returning void. A failed load
// is therefore reported here with its type and place, and the null still goes back to the caller.
Unit *load(int type, int x, int y, int owner) {
    Unit *u = fx::unit_world_load(type, x, y, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << x << "," << y;
    return u;
}

// Mobile types the conversions and the food rule name, as plain fighters.
void add_mobile_type(int type, uint16_t hp) {
    // Callers do this after world() and before loading a unit of the type.
    utype_flags[type] = UTF_KIND0 | UTF_ARMED;
    utype_size[type][0] = utype_size[type][1] = 1;
    utype_hit_points[type] = hp;
}

// Counts the logged refusal events that carry this reason code; each comparison adds 0 or 1.
int refusals(int reason) {
    int n = 0;
    for (const auto &e : fx::hook_ui_events) n += e.code == UIEV_PRODUCTION_REFUSED && int(e.a) == reason;
    return n;
}

// Steps production until it ends; the number of steps, or -1.
int finish(Unit *b, int limit = 2000) {
    // The returned count includes the ending call itself, so a production of 90 steps gives 91.
    // The limit turns a production that never ends into -1 instead of a hung test.
    for (int i = 1; i <= limit; ++i)
        if (prod_progress(b)) return i;
    return -1;
}

} // namespace

// ---- Prices ----------------------------------------------------------------------------------

TEST(ProdCost, UnitsCostTenTimesTheirDataUpgradesAsStored) {
    world();
    Unit *b = load(r::BARRACKS, 3, 3, 0);
    struct Case {
        int kind, item;
        int32_t total, gold, lumber, oil;
    };
    // Kinds 0 and 3 take an item from the unit types, kinds 1 and 2 from the upgrades. The totals
    // are in progress steps, and the dearest row, 4100 gold, still fits in STOCK.
    const Case cases[] = {
        {0, r::WORKER, 90, 400, 0, 0},         {0, r::TANKER, 100, 400, 250, 0},
        {0, r::TRANSPORT, 140, 600, 200, 500}, {1, 3, 26, 400, 30, 3},
        {2, 40, 100, 4100, 400, 40},           {3, r::TOWN_HALL, 510, 1200, 800, 0},
    };
    for (const Case &c : cases) {
        player_gold[0] = player_lumber[0] = player_oil[0] = STOCK;
        // The check answers 0 when the price can be paid and leaves that price in the pending
        // registers, which the next lines read before anything is charged.
        const int check = c.kind == 1 || c.kind == 2 ? prod_check_cost_research(b, c.item)
                                                     : prod_check_cost_unit(b, c.item);
        EXPECT_EQ(check, 0) << c.item;
        EXPECT_EQ(prod_pending_total, c.total) << c.item;
        EXPECT_EQ(prod_pending_cost[0], c.gold) << c.item;
        EXPECT_EQ(prod_pending_cost[1], c.lumber) << c.item;
        EXPECT_EQ(prod_pending_oil, c.oil) << c.item;
        // Fatal on failure, since the charge, the busy buttons and the cancel below all need a
        // running production.
        ASSERT_EQ(prod_start(b, c.item, c.kind), 1) << c.item;
        EXPECT_EQ(player_gold[0], STOCK - c.gold) << c.item;
        EXPECT_EQ(player_lumber[0], STOCK - c.lumber) << c.item;
        EXPECT_EQ(player_oil[0], STOCK - c.oil) << c.item;
        EXPECT_EQ(b->prod_total, c.total) << c.item;
        EXPECT_EQ(b->button_set, BUTTON_SET_BUSY);
        EXPECT_EQ(b->pending, ACT_PRODUCE);
        // Cancelled at once: the same price comes back.
        prod_cancel(b);
        // No step has been made yet, so a return of 1 can only come from the cancel: prod_progress
        // ends the run and the stock is whole afterwards.
        EXPECT_EQ(prod_progress(b), 1);
        EXPECT_EQ(player_gold[0], STOCK) << c.item;
        EXPECT_EQ(player_lumber[0], STOCK) << c.item;
        EXPECT_EQ(player_oil[0], STOCK) << c.item;
        // An idle building's button set is its own type number. For the kind 3 row this also shows
        // that a cancelled type upgrade leaves the barracks a barracks.
        EXPECT_EQ(b->button_set, b->type);
        EXPECT_EQ(b->type, r::BARRACKS);
    }
}

TEST(ProdCost, RefusalsFillTheRegistersAndReachOnlyTheLocalPlayer) {
    struct Case {
        const char *name;
        int owner;
        int units, foodless, food;
        int32_t gold, lumber, oil;
        int reason;
    };
    // The transport costs 600 gold, 200 lumber and 500 oil, so each shortage row is exactly one
    // below the price. For food, 10 units against a supply of 10 is refused with reason 1, while
    // one foodless unit leaves 9 eaters and the training passes.
    const Case cases[] = {
        {"ten units, food for ten", 0, 10, 0, 10, STOCK, STOCK, STOCK, 1},
        {"one of them eats nothing", 0, 10, 1, 10, STOCK, STOCK, STOCK, 0},
        {"gold short", 0, 0, 0, 10, 599, STOCK, STOCK, 2},
        {"lumber short", 0, 0, 0, 10, STOCK, 199, STOCK, 3},
        {"oil short", 0, 0, 0, 10, STOCK, STOCK, 499, 4},
        {"gold short, a computer", 1, 0, 0, 10, 599, STOCK, STOCK, 2},
    };
    for (const Case &c : cases) {
        world();
        Unit *b = load(r::BARRACKS, 3, 3, c.owner);
        // Written after the barracks is loaded, so that the counts are exactly those of the row.
        // Counter 55 holds the units that eat nothing and is subtracted from the unit count.
        player_unit_count[c.owner] = uint16_t(c.units);
        stats_kind_counter(55)[c.owner] = uint16_t(c.foodless);
        player_food_supply[c.owner] = uint16_t(c.food);
        player_gold[c.owner] = c.gold;
        player_lumber[c.owner] = c.lumber;
        player_oil[c.owner] = c.oil;
        prod_pending_cost[0] = 12345; // a stale price
        EXPECT_EQ(prod_check_cost_unit(b, r::TRANSPORT), c.reason) << c.name;
        // The registers must hold the full new price even when the check refuses, including a
        // refusal over food, so the stale 12345 may not survive in any row.
        EXPECT_EQ(prod_pending_cost[0], 600) << c.name;
        EXPECT_EQ(prod_pending_oil, 500) << c.name;
        // Player 0 is the local one. The computer's row gets the same reason code back but must
        // raise no event.
        EXPECT_EQ(refusals(c.reason), c.reason && c.owner == 0 ? 1 : 0) << c.name;
        // Buildings need no food.
        player_unit_count[c.owner] = 50;
        // With 50 units the food rule would refuse any training. The test is for "not 1" rather
        // than 0 because the short rows still fail on gold, lumber or oil.
        EXPECT_NE(prod_check_cost_unit(b, r::FARM), 1) << c.name;
        // A refused start takes nothing.
        player_unit_count[c.owner] = uint16_t(c.units);
        fx::hook_ui_events.clear();
        // The row with reason 0 must start, which shows that the others are refused for their
        // shortage and not for something in the setup.
        EXPECT_EQ(prod_start(b, r::TRANSPORT, 0), c.reason ? 0 : 1) << c.name;
        if (c.reason) {
            EXPECT_EQ(player_gold[c.owner], c.gold) << c.name;
            EXPECT_EQ(b->flags & UF_PRODUCING, 0) << c.name;
            EXPECT_EQ(player_training_count[c.owner], 0) << c.name;
        }
    }
}

// ---- Starting ----------------------------------------------------------------------------------

TEST(ProdStart, RefusesWhatCannotBeProducedWithoutPayment) {
    world();
    Unit *b = load(r::BARRACKS, 3, 3, 0);
    Unit *other = load(r::BARRACKS, 10, 3, 0);
    Unit *soldier = load(r::SOLDIER, 20, 20, 0);
    upgrade_flags[5] = 0;
    // The busy mark belongs to the player and not to the building, so b is refused upgrade 3
    // although it is idle itself.
    ASSERT_EQ(prod_start(other, 3, 1), 1); // upgrade 3 under way in the other building
    ASSERT_EQ(prod_start(load(r::BARRACKS, 3, 10, 0), 7, 2), 1);
    // Read after both starts have been paid for, so any later difference would come from a refused
    // start.
    const int32_t gold = player_gold[0];
    struct Case {
        const char *name;
        Unit *unit;
        int item, kind;
    };
    // Each row breaks one condition: the item is already under way, has no bit, or is out of
    // range; the kind is unknown; kind 0 is given a building or kind 3 a mobile type; or the
    // producer is no building or is busy.
    const Case cases[] = {
        {"the same upgrade twice", b, 3, 1},
        {"the same research twice", b, 7, 2},
        {"an upgrade without a bit", b, 5, 1},
        {"kind 4", b, 3, 4},
        {"upgrade 52", b, 52, 1},
        {"training a building", b, r::FARM, 0},
        {"training past the types", b, 200, 0},
        {"a type upgrade to a mobile type", b, r::WORKER, 3},
        {"a unit", soldier, r::WORKER, 0},
        {"already producing", other, r::WORKER, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(prod_start(c.unit, c.item, c.kind), 0) << c.name;
        EXPECT_EQ(player_gold[0], gold) << c.name;
        EXPECT_FALSE(b->flags & UF_PRODUCING) << c.name;
    }
    // The two running starts are an upgrade and a research, so the training count covers those
    // kinds as well as trained units.
    EXPECT_EQ(player_training_count[0], 2);
}

TEST(ProdProgress, TheFastCheatStepsUpToTenAndTheLastStepEnds) {
    world();
    Unit *b = load(r::BARRACKS, 3, 3, 0);
    upgrade_time[2] = 12; // 24 steps
    cheat_flags |= 0x2;
    ASSERT_EQ(prod_start(b, 2, 1), 1);
    // While producing, mana serves as the progress gauge: 1 at the start, 255 when full and 0
    // again once the building is idle.
    EXPECT_EQ(b->mana, 1);
    std::vector<int> done;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prod_progress(b), 0);
        done.push_back(b->prod_done);
    }
    // The third step would reach 30 but is cut to the total of 24. Reaching the total still
    // returns 0; the completion takes one more call.
    EXPECT_EQ(done, (std::vector<int>{10, 20, 24}));
    EXPECT_EQ(b->mana, 255);
    EXPECT_EQ(prod_progress(b), 1);
    EXPECT_EQ(b->pending, ACT_BUILDING_IDLE);
    EXPECT_EQ(b->mana, 0);
    EXPECT_TRUE(player_researched[0] & upgrade_flags[2]);
    // Without the cheat one step at a time; a queued training waits while held.
    cheat_flags = 0;
    ASSERT_EQ(prod_start(b, r::WORKER, 0), 1);
    // Both the flag and the held mark are set here. Clearing the mark alone lets the next call
    // advance by one.
    b->bq_flags = 0x2;
    b->bq_held = 1;
    prod_progress(b);
    EXPECT_EQ(b->prod_done, 0);
    b->bq_held = 0;
    prod_progress(b);
    EXPECT_EQ(b->prod_done, 1);
}

// ---- Completions and refunds ----------------------------------------------------------------------

TEST(ProdTrain, ATrainedUnitStandsBesideAndTheCountFollows) {
    world();
    Unit *b = load(r::BARRACKS, 3, 3, 0);
    ASSERT_EQ(prod_start(b, r::WORKER, 0), 1);
    EXPECT_EQ(player_training_count[0], 1);
    const uint16_t units = player_unit_count[0];
    // 90 steps fill the total and the 91st call brings out the unit.
    EXPECT_EQ(finish(b), 91);
    EXPECT_EQ(player_unit_count[0], units + 1);
    EXPECT_EQ(player_training_count[0], 0);
    EXPECT_EQ(player_gold[0], STOCK - 400);
    int beside = 0;
    // The barracks covers 3 to 5 on both axes, so 2 to 6 is its footprint plus the ring of one
    // cell around it. Cells of the barracks itself add nothing because its type differs.
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x)
            if (const Unit *u = map_ground_unit(x, y)) beside += u->type == r::WORKER;
    EXPECT_EQ(beside, 1);
    int trained = 0;
    for (const auto &e : fx::hook_sounds) trained += e.code == SEV_TRAINED && e.a == uint64_t(r::WORKER);
    EXPECT_EQ(trained, 1);
    // The count never goes below zero.
    b->flags |= UF_PRODUCING;
    // Setting the fields by hand bypasses prod_start, so the training count is still 0 when this
    // production ends. Done equals total, which makes the very next call the ending one.
    b->prod_kind = 0;
    b->prod_item = r::WORKER;
    b->prod_done = b->prod_total = 0;
    player_unit_slots[0] = unit_cap; // no slot: refunded, still no count below 0
    prod_progress(b);
    EXPECT_EQ(player_training_count[0], 0);
}

// Each way of ending early must return the transport's price once, to the player who paid it, and
// bring the training count back to 0.
TEST(ProdRefund, CancelDestroyChangeOfOwnerAndNoRoomGiveThePriceBack) {
    enum How { CANCEL, DESTROY, OWNER, NO_ROOM };
    for (const How how : {CANCEL, DESTROY, OWNER, NO_ROOM}) {
        // No room: the barracks fills a map of its own size.
        world({}, how == NO_ROOM ? 3 : 32);
        Unit *b = load(r::BARRACKS, 0, 0, 0);
        ASSERT_EQ(prod_start(b, r::TRANSPORT, 0), 1) << how;
        EXPECT_EQ(player_gold[0], STOCK - 600);
        for (int i = 0; i < 5; ++i) prod_progress(b);
        // The tables are the same at the end: a stale register is recomputed.
        prod_pending_cost[0] = 1;
        // A refund that used the stale register would return 1 gold instead of 600 and leave 4401.
        switch (how) {
        case CANCEL:
            prod_cancel(b);
            prod_progress(b);
            break;
        case DESTROY:
            unit_destroy(b);
            break;
        case OWNER:
            sim_change_owner(b, 1, 0);
            break;
        case NO_ROOM:
            // Production with no free cell must end with a refund rather than wait for room.
            EXPECT_GT(finish(b), 0);
            break;
        }
        EXPECT_EQ(player_gold[0], STOCK) << how;
        EXPECT_EQ(player_lumber[0], STOCK) << how;
        EXPECT_EQ(player_oil[0], STOCK) << how;
        // In the change of owner case player 1 receives the building, but the money must go to
        // player 0.
        EXPECT_EQ(player_gold[1], STOCK) << how;
        EXPECT_EQ(player_training_count[0], 0) << how;
        EXPECT_FALSE(b->flags & UF_PRODUCING) << how;
    }
}

TEST(ProdResearch, ConversionsLevelsAndResearchedBits) {
    struct Case {
        const char *name;
        int kind;
        uint32_t bit;
        std::vector<std::pair<int, int>> converts; // from, to
    };
    // The bit of the finished item, not its number, decides the conversion, so one item can serve
    // all rows by having its bit rewritten. The last row has a bit that converts nothing.
    const Case cases[] = {
        {"upgrade 0x100000", 1, 0x100000, {{6, 12}, {7, 13}}},
        {"research 0x10000", 2, 0x10000, {{8, 18}, {9, 19}}},
        {"another upgrade", 1, 0x4, {}},
    };
    for (const Case &c : cases) {
        world();
        // Hit points of 40 plus the type number give every type a different maximum, so a unit
        // turned from 6 to 12 must go from 46 to 52.
        for (int t : {6, 7, 8, 9, 12, 13, 18, 19}) add_mobile_type(t, uint16_t(40 + t));
        Unit *b = load(r::BARRACKS, 3, 3, 0);
        std::vector<Unit *> units;
        for (int i = 0; i < 4; ++i) units.push_back(load(6 + i, 10 + i, 10, 0));
        Unit *theirs = load(6, 10, 12, 1);
        const int item = 9;
        upgrade_flags[item] = c.bit;
        upgrade_group[item] = 3; // raises level counter 6
        // These bits are granted along with upgrade 0x100000 when it completes, and must not
        // appear after another upgrade.
        player_research_allowed[0] = 0x401;
        ASSERT_EQ(prod_start(b, item, c.kind), 1) << c.name;
        // An upgrade takes two steps per unit of its stored time, plus the ending call.
        EXPECT_EQ(finish(b), 2 * upgrade_time[item] + 1) << c.name;
        for (int i = 0; i < 4; ++i) {
            int want = 6 + i;
            for (const auto &[from, to] : c.converts)
                if (from == 6 + i) want = to;
            EXPECT_EQ(units[size_t(i)]->type, want) << c.name << " type " << 6 + i;
            EXPECT_EQ(units[size_t(i)]->hp, utype_hit_points[want]) << c.name;
        }
        // The same type under another owner must not convert.
        EXPECT_EQ(theirs->type, 6) << c.name;
        if (c.kind == 1) {
            EXPECT_TRUE(player_researched[0] & c.bit) << c.name;
            EXPECT_EQ(player_researched[0] & 0x401, c.bit == 0x100000 ? 0x401u : 0u) << c.name;
            EXPECT_FALSE(PlayerResearchBusy[0] & c.bit) << c.name;
        } else {
            // Research of kind 2 raises a level counter, here from 0 to 1, where kind 1 sets a
            // researched bit. Both must clear their busy bit, or the item would stay refused as
            // already under way.
            EXPECT_EQ(player_upgrade_level_6[0], 1) << c.name;
            EXPECT_FALSE(PlayerLevelResearchBusy[0] & c.bit) << c.name;
        }
        EXPECT_EQ(player_training_count[0], 0) << c.name;
    }
}

TEST(ProdTypeUpgrade, HitPointsStayWithinTheNewMaximumAndCountersMove) {
    struct Case {
        uint16_t old_max, new_max, hp, hp_after;
        uint32_t new_flags;
    };
    // The hit points shift by the difference of the two maxima and are then held between 1 and the
    // new maximum: 700 + 200 = 900, while 100 - 800 = -700 becomes 1.
    const Case cases[] = {
        {1200, 1400, 1200, 1400, 0},
        {1200, 1400, 700, 900, 0},
        {1200, 400, 100, 1, 0},
        {1200, 800, 1200, 800, UTF_TOWER},
    };
    for (const Case &c : cases) {
        world();
        const int to = 90; // the next town hall
        utype_flags[to] = UTF_BUILDING | UTF_GOLD_DEPOT | c.new_flags;
        utype_size[to][0] = utype_size[to][1] = 3;
        utype_hit_points[to] = c.new_max;
        utype_hit_points[r::TOWN_HALL] = c.old_max;
        utype_build_time[to] = 5;
        Unit *hall = load(r::TOWN_HALL, 3, 3, 0);
        hall->hp = c.hp;
        ASSERT_EQ(prod_start(hall, to, 3), 1);
        EXPECT_EQ(hall->look_type, to); // shows the new type at once
        EXPECT_EQ(hall->type, r::TOWN_HALL);
        // A type upgrade, unlike the other three kinds, is left out of the training count.
        EXPECT_EQ(player_training_count[0], 0);
        finish(hall);
        EXPECT_EQ(hall->type, to);
        EXPECT_EQ(hall->hp, c.hp_after) << c.hp;
        EXPECT_EQ(hall->button_set, to);
        EXPECT_EQ(stats_kind_counter(to)[0], 1);
        EXPECT_EQ(stats_kind_counter(r::TOWN_HALL)[0], 0);
        EXPECT_EQ(player_food_supply[0], 21); // one town hall for another
        // The tower flag of the new type decides which action the building falls into when done.
        EXPECT_EQ(hall->pending, c.new_flags ? ACT_TOWER : ACT_BUILDING_IDLE);
    }
    // Cancelled: the old look and the price again.
    world();
    Unit *hall = load(r::TOWN_HALL, 3, 3, 0);
    utype_flags[90] = UTF_BUILDING;
    ASSERT_EQ(prod_start(hall, 90, 3), 1);
    prod_cancel(hall);
    prod_progress(hall);
    EXPECT_EQ(hall->type, r::TOWN_HALL);
    EXPECT_EQ(hall->look_type, r::TOWN_HALL);
    EXPECT_EQ(player_gold[0], STOCK);
}

// ---- Reveals ----------------------------------------------------------------------------------

TEST(ProdReveal, TheSquareOfSightIsBoundedForAnySightInTheData) {
    struct Case {
        const char *name;
        int type;
        bool site, upgraded;
        uint32_t sight;
        int diameter;
    };
    // The diameter is twice the sight plus one, so 4 gives 9. A sight of 0 counts as 1, a site
    // uses 3 whatever its type sees, and types 18 and 19 see 9 once upgraded. The sight has to be
    // capped at MAP_MAX before doubling, because 0xFFFFFFFF doubled plus one wraps in 32 bits.
    const Case cases[] = {
        {"soldier", r::SOLDIER, false, false, 4, 9},
        {"no sight", r::SOLDIER, false, false, 0, 3},
        {"a site", r::FARM, true, false, 9, 7},
        {"a finished farm", r::FARM, false, false, 9, 19},
        {"type 18 upgraded", 18, false, true, 4, 19},
        {"type 18 without the upgrade", 18, false, false, 4, 9},
        {"type 19 upgraded", 19, false, true, 4, 19},
        {"a sight past the map", r::SOLDIER, false, false, 200, 2 * MAP_MAX + 1},
        {"the widest sight", r::SOLDIER, false, false, 0xFFFFFFFFu, 2 * MAP_MAX + 1},
    };
    for (const Case &c : cases) {
        world();
        add_mobile_type(18, 50);
        add_mobile_type(19, 50);
        utype_sight[c.type] = c.sight;
        Unit *u = load(c.type, 10, 10, 0);
        // Clearing the complete bit after loading turns the finished building into a site.
        if (c.site) u->state &= uint16_t(~US_COMPLETE);
        player_upgrade_level_1[0] = c.upgraded ? 1 : 0;
        EXPECT_EQ(sim_reveal_diameter(u), c.diameter) << c.name;
    }
}
