// Worker, transport and building behaviours: gold and lumber round trips,
// delivery amounts and refusals, entering depots and mines, repair costs,
// building sites, boarding and unloading, dying and removal, the idle
// count, container references and stale seats.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "engine/work.h"
#include "tests/fixtures/hooklog.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

// The tests check the gathering, building, repair, ferry and death code from outside, each in a
// fresh world with units put straight onto chosen tiles. One style gives an order and runs whole
// ticks through run_until until a stock or flag changes. The other sets an action by hand with
// set_action or ord_set_now and calls a single act_ function, so one step can be checked alone.
// Both styles read results from global tables, such as player_gold, and from unit fields, so
// world() has to come first. STOCK is the amount of gold, lumber and oil the assertions take a
// player to hold before anything is paid or earned.
constexpr int STOCK = 5000;

// The sound and event logs are global, so they are emptied after the world is set up; otherwise
// sounds() would count entries from an earlier test or loop pass.
void world(const std::vector<std::string> &rows = {}) {
    fx::unit_world(rows);
    fx::hook_sounds.clear();
    fx::hook_ui_events.clear();
    sound_event_hook = fx::record_sound;
}

// Units as a scenario load makes them (complete, counted).
Unit *load(int type, int x, int y, int owner) {
    Unit *u = fx::unit_world_load(type, x, y, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << x << "," << y;
    return u;
}

// Returns the number of ticks run before the condition held, 0 if it held at once, or -1 if it
// never did. The condition is checked once more after the last tick, so a success can also return
// limit itself. A condition that is always false runs exactly limit ticks, which tests use to show
// that nothing further happens.
int run_until(const std::function<bool()> &done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return i;
        sim_tick();
    }
    return done() ? limit : -1;
}

int sounds(uint32_t letter) {
    int n = 0;
    for (const auto &e : fx::hook_sounds) n += e.code == letter;
    return n;
}

// A unit put straight into an action at a target.
void set_action(Unit *u, int code, Unit *target) {
    // The action is set first and the target after it, so the target written here stands whatever
    // the order call does to that field. A null target leaves the goal tile alone, and the caller
    // must set goal_x and goal_y itself if the action reads them.
    ord_set_now(u, code);
    u->target = target ? unit_ref(target) : UNIT_REF_NONE;
    if (target) {
        u->goal_x = target->tx;
        u->goal_y = target->ty;
    }
}

// Extra building types with the counter groups of the bonus rules.
void add_building_type(int type, uint32_t flags) {
    // The given flags replace whatever the type had. The type tables are global, so callers fill
    // them in again after each world().
    utype_flags[type] = UTF_BUILDING | flags;
    utype_size[type][0] = utype_size[type][1] = 2;
    utype_hit_points[type] = 100;
}

} // namespace

// ---- Round trips ------------------------------------------------------------------------

TEST(WorkGold, RoundTripsPayAHundredEachAndTheLastLoadRemovesTheMine) {
    world();
    load(r::TOWN_HALL, 3, 3, 0);
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    // Three loads: the payments at the first two trips must find 2 and then 1 left, and the third
    // load empties the mine.
    mine->amount = 3;
    Unit *w = load(r::WORKER, 9, 4, 0);
    ord_command(w, mine->tx, mine->ty, mine, cmd_harvest);
    int16_t last_amount = mine->amount;
    bool amount_fell_before_pay = false;
    // Each trip: the mine gives one load, the stock rises by exactly 100.
    for (int trip = 1; trip <= 2; ++trip) {
        // The running total is watched, not the stock, and the stock is then compared on its own:
        // after trip 1 the total is 100 and the stock 5100, after trip 2 they are 200 and 5200.
        ASSERT_GE(run_until([&] { return player_gold_total[0] == 100 * trip; }, 4000), 0) << "trip " << trip;
        EXPECT_EQ(player_gold[0], STOCK + 100 * trip);
        // The load leaves the mine on entry and is paid only at the hall, so the amount is already
        // lower when the payment shows. With one worker no second load can be under way, which is
        // why the amount is exactly 3 - trip.
        amount_fell_before_pay |= mine->amount < last_amount;
        last_amount = mine->amount;
        EXPECT_EQ(mine->amount, 3 - trip);
    }
    EXPECT_TRUE(amount_fell_before_pay);
    // The third load is the last: the mine goes, the worker brings it and stays.
    ASSERT_GE(run_until([&] { return player_gold_total[0] == 300; }, 4000), 0);
    EXPECT_FALSE(unit_alive(mine));
    // With no mine to go back to, the wish to resume must be gone by the time the last load is
    // paid, or the worker would set out again after leaving the hall.
    EXPECT_FALSE(w->work_flags & WF_RESUME);
    ASSERT_GE(run_until([&] { return !(w->state & US_INSIDE) && w->action == ACT_STOP; }, 1000), 0);
    // Lets 300 ticks pass with no end condition, to show that the worker stays stopped and no
    // fourth payment comes.
    run_until([] { return false; }, 300);
    EXPECT_EQ(player_gold_total[0], 300);
    EXPECT_EQ(player_gold[0], STOCK + 300);
    EXPECT_EQ(w->action, ACT_STOP);
}

TEST(WorkGold, OthersInsideWhenTheMineGoesComeOutCarrying) {
    world();
    load(r::TOWN_HALL, 3, 3, 0);
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    // Two loads for two workers: the first leaves 1, the second takes the last one and the mine
    // goes while the first is still inside it.
    mine->amount = 2;
    Unit *first = load(r::WORKER, 13, 4, 0);
    Unit *last = load(r::WORKER, 13, 5, 0);
    for (Unit *u : {first, last}) {
        u->work_flags = WF_GOLD;
        set_action(u, ACT_ENTER_DEPOT, mine);
        EXPECT_EQ(act_tick_enter(u), 0); // a worker steps in first ...
        EXPECT_FALSE(u->state & US_INSIDE);
        EXPECT_EQ(act_tick_enter(u), 0); // ... and is inside on its next call
        EXPECT_TRUE(u->state & US_INSIDE);
        EXPECT_TRUE(u->work_flags & WF_CARRYING);
    }
    EXPECT_FALSE(unit_alive(mine));
    // The worker already inside loses its target along with the mine, yet it must still find its
    // way out and keep its load.
    EXPECT_EQ(first->target, UNIT_REF_NONE);
    ASSERT_GE(run_until([&] { return !(first->state & US_INSIDE) && !(last->state & US_INSIDE); }, 400), 0);
    for (Unit *u : {first, last}) {
        EXPECT_TRUE(unit_alive(u));
        // Looking up each worker by its own tile also proves that the two were put on different
        // tiles.
        EXPECT_EQ(map_ground_unit(u->tx, u->ty), u);
        EXPECT_TRUE(u->work_flags & WF_CARRYING);
    }
    // Both bring their gold home.
    ASSERT_GE(run_until([&] { return player_gold_total[0] == 200; }, 4000), 0);
}

TEST(WorkLumber, RoundTripChopsFiftyTimesOrOnceWithTheCheat) {
    for (const bool cheat : {false, true}) {
        world({"", "", "", "", "..........T"});
        load(r::TOWN_HALL, 3, 3, 0);
        Unit *w = load(r::WORKER, 9, 4, 0);
        // The chop sounds are counted up to the moment the load is in hand. The normal run gives 1
        // for the reservation plus 50 chops, so 51; with this flag one chop is enough, so 1 + 1 =
        // 2.
        if (cheat) cheat_flags |= 0x800;
        ord_command(w, 10, 4, nullptr, cmd_harvest);
        ASSERT_GE(run_until([&] { return (w->work_flags & WF_CARRYING) != 0; }, 3000), 0) << cheat;
        // One chop sound when the tree is reserved, then one per chop step.
        EXPECT_EQ(sounds(SEV_CHOP), cheat ? 2 : 51) << cheat;
        ASSERT_GE(run_until([&] { return player_lumber_total[0] == 100; }, 3000), 0) << cheat;
        EXPECT_EQ(player_lumber[0], STOCK + 100);
        EXPECT_EQ(player_gold_total[0], 0);
        EXPECT_FALSE(w->work_flags & WF_CARRYING);
    }
}

TEST(WorkGold, StartMarkersOfTheWorldMakeWorkersThatGather) {
    fx::World world;
    eng_set_custom_options(0, 1, -1); // each start marker makes a worker, nothing else
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
    Unit *w = nullptr;
    // The loop keeps the last matching unit; the unit count of 1 checked below shows that it is
    // the only one.
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.owner == local_player) w = &u;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(unit_type_flags(w->type) & UTF_WORKER);
    EXPECT_EQ(player_unit_count[local_player], 1);
    // Without a depot it can still fell a tree and hold the lumber.
    ord_command(w, 0, w->ty, nullptr, cmd_harvest);
    // The order is stored as pending and the goods flag is set at once, so both can be checked
    // before any tick runs.
    EXPECT_EQ(w->pending, ACT_HARVEST);
    EXPECT_TRUE(w->work_flags & WF_LUMBER);
}

// ---- Delivery ----------------------------------------------------------------------------

TEST(WorkDeliver, AmountsWithTheBonusBuildings) {
    struct Case {
        const char *name;
        int carrier;
        uint8_t goods;
        std::vector<int> bonus;
        int gold, lumber, oil;
    };
    const Case cases[] = {
        {"gold", r::WORKER, WF_GOLD, {}, 100, 0, 0},
        {"gold, 88", r::WORKER, WF_GOLD, {88}, 110, 0, 0},
        {"gold, 91", r::WORKER, WF_GOLD, {91}, 120, 0, 0},
        {"gold, 89 and 90: the better, not both", r::WORKER, WF_GOLD, {89, 90}, 120, 0, 0},
        {"lumber", r::WORKER, WF_LUMBER, {}, 0, 100, 0},
        {"lumber, 77", r::WORKER, WF_LUMBER, {77}, 0, 125, 0},
        {"oil", r::TANKER, 0, {}, 0, 0, 100},
        {"oil, 84", r::TANKER, 0, {84}, 0, 0, 125},
    };
    for (const Case &c : cases) {
        world({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"});
        for (int t : {76, 77, 88, 89, 90, 91}) add_building_type(t, 0);
        add_building_type(82, UTF_OIL_DEPOT);
        add_building_type(84, UTF_OIL_DEPOT);
        // Bonus buildings stand at x 15, then 18. They are two tiles wide, so they overlap neither
        // each other nor the hall at 3.
        int x = 12;
        for (int t : c.bonus) load(t, x += 3, 3, 0);
        // The tanker delivers at type 82 in both oil cases. The extra 25 with type 84 therefore
        // comes from owning that building, not from unloading at it.
        Unit *depot = c.carrier == r::TANKER ? load(82, 3, 12, 0) : load(r::TOWN_HALL, 3, 3, 0);
        Unit *u = load(c.carrier, 8, c.carrier == r::TANKER ? 14 : 8, 0);
        // The load is given by hand, so no trip is needed. Oil has no goods bit here: the tanker's
        // cases pass 0, and only the carrying flag is set.
        u->work_flags = uint8_t(c.goods | WF_CARRYING);
        u->target = unit_ref(depot);
        // Returns 1 when goods were paid, 0 when refused. A payment goes to the stock and to the
        // running total alike, and it empties the carrier.
        EXPECT_EQ(act_deliver_cargo(u), 1) << c.name;
        EXPECT_EQ(player_gold[0] - STOCK, c.gold) << c.name;
        EXPECT_EQ(player_lumber[0] - STOCK, c.lumber) << c.name;
        EXPECT_EQ(player_oil[0] - STOCK, c.oil) << c.name;
        EXPECT_EQ(player_gold_total[0], c.gold) << c.name;
        EXPECT_EQ(player_lumber_total[0], c.lumber) << c.name;
        EXPECT_EQ(player_oil_total[0], c.oil) << c.name;
        EXPECT_FALSE(u->work_flags & WF_CARRYING) << c.name;
    }
}

TEST(WorkDeliver, PaysOnlyGoodsAtAFinishedDepotOfItsOwnerThatTakesThem) {
    struct Case {
        const char *name;
        int carrier;
        uint8_t work_flags;
        int depot; // -1 none
        int depot_owner;
        bool depot_done;
    };
    const Case cases[] = {
        {"an empty worker", r::WORKER, WF_GOLD, r::TOWN_HALL, 0, true},
        {"gold at an enemy's hall", r::WORKER, WF_GOLD | WF_CARRYING, r::TOWN_HALL, 1, true},
        {"gold at a site", r::WORKER, WF_GOLD | WF_CARRYING, r::TOWN_HALL, 0, false},
        {"gold at a lumber depot", r::WORKER, WF_GOLD | WF_CARRYING, 76, 0, true},
        {"no depot", r::WORKER, WF_GOLD | WF_CARRYING, -1, 0, true},
        {"a soldier", r::SOLDIER, WF_GOLD | WF_CARRYING, r::TOWN_HALL, 0, true},
        {"oil at a town hall", r::TANKER, WF_CARRYING, r::TOWN_HALL, 0, true},
    };
    for (const Case &c : cases) {
        world({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"});
        add_building_type(76, UTF_LUMBER_DEPOT);
        Unit *d = nullptr;
        if (c.depot >= 0)
            d = c.depot_done ? load(c.depot, 3, 3, c.depot_owner) : fx::unit_world_place(c.depot, 3, 3, 0);
        // A site is a placed building without its complete flag. That branch places it for player
        // 0, which fits the one unfinished case in the table.
        if (d && !c.depot_done) d->state &= uint16_t(~US_COMPLETE);
        Unit *u = load(c.carrier, 8, c.carrier == r::TANKER ? 14 : 8, 0);
        u->work_flags = c.work_flags;
        u->target = d ? unit_ref(d) : UNIT_REF_NONE;
        EXPECT_EQ(act_deliver_cargo(u), 0) << c.name;
        EXPECT_EQ(player_gold[0], STOCK) << c.name;
        EXPECT_EQ(player_oil[0], STOCK) << c.name;
        EXPECT_EQ(player_gold_total[0] + player_lumber_total[0] + player_oil_total[0], 0) << c.name;
        // A refusal must not lose the load: the carrying flag stays as it was, set or clear, so
        // the goods can still be delivered elsewhere.
        EXPECT_EQ(u->work_flags & WF_CARRYING, c.work_flags & WF_CARRYING) << c.name;
    }
}

TEST(WorkEnter, AnEmptyWorkerAtADepotGetsNothingAndChangesNothing) {
    world();
    Unit *hall = load(r::TOWN_HALL, 3, 3, 0);
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    mine->amount = 10;
    Unit *w = load(r::WORKER, 6, 4, 0);
    set_action(w, ACT_ENTER_DEPOT, hall);
    // Entry takes two calls: the first takes the worker off its tile, the second puts it inside.
    // Checks on the inside state belong after the second.
    act_tick_enter(w);
    EXPECT_EQ(act_tick_enter(w), 0);
    EXPECT_EQ(w->action, ACT_IN_DEPOT);
    EXPECT_TRUE(w->state & US_INSIDE);
    // The counter of units inside and the busy frame belong to mines; a hall keeps both at 0 even
    // with a worker in it.
    EXPECT_EQ(hall->mine_inside, 0);
    EXPECT_EQ(hall->frame, 0);
    EXPECT_FALSE(w->work_flags & WF_CARRYING);
    EXPECT_EQ(player_gold[0], STOCK);
    EXPECT_EQ(player_gold_total[0], 0);
    // At a mine the same entry takes a load and shows the mine busy.
    Unit *v = load(r::WORKER, 13, 4, 0);
    v->work_flags = WF_GOLD;
    set_action(v, ACT_ENTER_DEPOT, mine);
    act_tick_enter(v);
    act_tick_enter(v);
    EXPECT_EQ(mine->mine_inside, 1);
    EXPECT_EQ(mine->frame, 1);
    EXPECT_TRUE(v->work_flags & WF_CARRYING);
    // While inside, aux_pos holds a reference to the container, which lets the leaving code find
    // the mine whose counter it must lower.
    EXPECT_EQ(v->aux_pos, unit_ref(mine));
    // Leaving with the load frees the mine's frame.
    v->wait = 0;
    // With wait at zero the stay is over, so a single call brings the worker out, takes the
    // counter from 1 to 0 and puts the worker back on the map.
    act_tick_inside(v);
    EXPECT_EQ(mine->mine_inside, 0);
    EXPECT_EQ(mine->frame, 0);
    EXPECT_EQ(map_ground_unit(v->tx, v->ty), v);
}

TEST(WorkEnter, AnEmptyMineSendsNoOneInAgain) {
    world();
    load(r::TOWN_HALL, 3, 3, 0);
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    mine->amount = 0; // a scenario's mine with nothing in it
    Unit *w = load(r::WORKER, 9, 4, 0);
    ord_command(w, mine->tx, mine->ty, mine, cmd_harvest);
    // The worker still walks in, since the order was given; that entry finds nothing to take and
    // removes the mine.
    ASSERT_GE(run_until([&] { return !unit_alive(mine); }, 2000), 0);
    ASSERT_GE(run_until([&] { return !(w->state & US_INSIDE); }, 400), 0);
    // 400 further ticks give the worker time to try again if it still meant to. Neither the load
    // nor the resume flag may be set afterwards.
    run_until([] { return false; }, 400);
    EXPECT_FALSE(w->work_flags & (WF_CARRYING | WF_RESUME));
    EXPECT_EQ(w->action, ACT_STOP);
    EXPECT_EQ(player_gold_total[0], 0);
}

TEST(WorkEnter, AWorkerCaughtStepingInWhenTheMineGoesIsPutBeside) {
    world();
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    Unit *w = load(r::WORKER, 13, 4, 0);
    w->work_flags = WF_GOLD;
    set_action(w, ACT_ENTER_DEPOT, mine);
    act_tick_enter(w); // off its tile, one step into the mine
    EXPECT_EQ(map_ground_unit(13, 4), nullptr);
    // The mine is destroyed between the two entry calls, when the worker is on no tile and not yet
    // inside. Without special handling it would be lost to the map. The next call then returns 1,
    // where a normal entry returns 0.
    unit_destroy(mine);
    EXPECT_EQ(act_tick_enter(w), 1);
    EXPECT_TRUE(unit_alive(w));
    EXPECT_EQ(w->action, ACT_STOP);
    EXPECT_EQ(map_ground_unit(w->tx, w->ty), w);
}

// ---- Container references -----------------------------------------------------------------

TEST(WorkContainer, AReferenceIsClearedWhenTheSlotGoesAndCheckedBeforeUse) {
    world();
    Unit *mine = load(r::GOLD_MINE, 14, 3, OWNER_NEUTRAL);
    Unit *farm = load(r::FARM, 3, 3, 0);
    Unit *w = load(r::WORKER, 13, 4, 0);
    w->aux_pos = unit_ref(mine);
    unit_destroy(mine);
    unit_free(mine);
    // Zero, not a stale value: slots are reused, and a reference left behind could later name
    // another unit.
    EXPECT_EQ(w->aux_pos, 0u);
    // A reference to something that is no container is not used.
    for (uint32_t ref : {uint32_t(unit_ref(farm)), uint32_t(UNIT_SLOTS + 1), 0xFFFFFFFFu}) {
        // The three references are a live building that is no mine, one past the end of the unit
        // table, and all bits set. The count of 3 is a marker: if leaving treated the farm as a
        // mine, it would drop to 2.
        farm->mine_inside = 3;
        w->aux_pos = ref;
        w->work_flags = WF_GOLD | WF_CARRYING | WF_RESUME;
        w->state |= US_INSIDE;
        // The worker is taken off the map because a unit inside a container holds no tile; the
        // flags, the tile and the action must agree before the leave step is called.
        place_take_off_tile(w);
        ord_set_now(w, ACT_IN_DEPOT);
        act_tick_inside(w);
        EXPECT_EQ(farm->mine_inside, 3) << ref;
        EXPECT_TRUE(unit_alive(w)) << ref;
    }
}

// ---- Repair -----------------------------------------------------------------------------------

TEST(WorkRepair, EverySecondStepCostsForAScenarioBuildingAndABuiltOne) {
    for (const bool built : {false, true}) {
        world();
        Unit *farm;
        // The building is finished in two ways, by construction or by loading, and repair must
        // cost the same for both.
        if (built) {
            cheat_flags |= 0x2; // fast construction
            farm = fx::unit_world_place(r::FARM, 3, 3, 0);
            farm->state &= uint16_t(~US_COMPLETE);
            ASSERT_GE(run_until([&] { return (farm->state & US_COMPLETE) != 0; }, 300), 0);
            // Fast construction is switched off again so that the repair steps below run under
            // normal rules.
            cheat_flags = 0;
        } else {
            farm = load(r::FARM, 3, 3, 0);
        }
        farm->hp = 300;
        Unit *w = load(r::WORKER, 5, 4, 0);
        set_action(w, ACT_REPAIR, farm);
        std::vector<int> paid;
        for (int step = 0; step < 6; ++step) {
            EXPECT_EQ(act_tick_repair(w), 1);
            paid.push_back(STOCK - player_gold[0]);
        }
        // Payment falls on steps 2, 4 and 6: one gold and one lumber each, so six steps cost 3 of
        // both. Each step adds 4 hit points, 300 + 6 * 4 = 324.
        EXPECT_EQ(paid, (std::vector<int>{0, 1, 1, 2, 2, 3})) << (built ? "built" : "scenario");
        EXPECT_EQ(player_lumber[0], STOCK - 3);
        EXPECT_EQ(farm->hp, 324);
        EXPECT_EQ(w->pending, ACT_NONE);
        // No lumber: the repair ends.
        player_lumber[0] = 0;
        // By the pattern above the seventh step would take no payment, yet the empty lumber stock
        // already ends the work and adds no hit points.
        act_tick_repair(w);
        EXPECT_EQ(w->pending, ACT_STOP);
        EXPECT_EQ(farm->hp, 324);
    }
}

// ---- Building ---------------------------------------------------------------------------------

TEST(WorkBuild, ThePriceIsTakenWhenTheSiteStartsAndFoodOnCompletion) {
    world();
    Unit *w = load(r::WORKER, 4, 5, 0);
    cheat_flags |= 0x2;
    w->build_type = r::FARM;
    w->build_pos = map_pack(8, 5);
    ord_command(w, 8, 5, nullptr, cmd_build_at);
    const Unit *site = nullptr;
    // The assignment inside the condition keeps the found unit for the checks below. The type has
    // to be compared too, because the worker itself may stand on that tile before the site
    // appears.
    ASSERT_GE(run_until([&] { return (site = map_ground_unit(8, 5)) && site->type == r::FARM; }, 500), 0);
    EXPECT_EQ(player_gold[0], STOCK - 500);
    EXPECT_EQ(player_lumber[0], STOCK - 250);
    EXPECT_EQ(w->action, ACT_IN_CONSTRUCTION);
    EXPECT_EQ(player_constructing_count[0], 1);
    // Supply stays at 0 while the site is being built and becomes 4 only on completion, when the
    // constructing count also returns to 0.
    EXPECT_EQ(player_food_supply[0], 0);
    ASSERT_GE(run_until([&] { return (site->state & US_COMPLETE) != 0; }, 300), 0);
    EXPECT_EQ(player_food_supply[0], 4);
    EXPECT_EQ(player_constructing_count[0], 0);
    EXPECT_EQ(w->action, ACT_STOP);
    EXPECT_EQ(map_ground_unit(w->tx, w->ty), w);
    // The same sum as at the start of the site: finishing takes no second payment.
    EXPECT_EQ(player_gold[0], STOCK - 500);
}

TEST(WorkBuild, RefusalsTakeNothingAndAComputerGetsItsPrepaidPriceBack) {
    struct Case {
        const char *name;
        int owner;
        int32_t gold;
        bool blocked;
        int32_t gold_after;
    };
    const Case cases[] = {
        {"too poor", 0, 100, false, 100},
        {"blocked site", 0, STOCK, true, STOCK},
        {"computer, blocked site: refunded", 1, STOCK - 500, true, STOCK},
    };
    for (const Case &c : cases) {
        world();
        Unit *w = load(r::WORKER, 8, 5, c.owner);
        // Tile (9, 6) lies within the farm's footprint from (8, 5), so one soldier there blocks
        // it. The builder standing on (8, 5) is not what causes the refusal.
        if (c.blocked) load(r::SOLDIER, 9, 6, 1);
        // The computer starts at 4500, as if the 500 had been taken when it planned the farm; the
        // refusal brings it back to 5000. A human has paid nothing yet, so the stock is left
        // alone.
        player_gold[c.owner] = c.gold;
        w->build_type = r::FARM;
        w->build_pos = map_pack(8, 5);
        set_action(w, ACT_BUILD, nullptr);
        // set_action got no target and so left the goal unset; the build step needs the builder's
        // goal to be the site.
        w->goal_x = 8;
        w->goal_y = 5;
        EXPECT_EQ(act_tick_build(w), 1) << c.name;
        EXPECT_EQ(w->pending, ACT_STOP) << c.name;
        EXPECT_EQ(player_gold[c.owner], c.gold_after) << c.name;
        // The worker must still hold its tile: a refusal may neither hide it nor leave a site
        // behind.
        EXPECT_EQ(map_ground_unit(8, 5), w) << c.name;
        EXPECT_EQ(player_constructing_count[c.owner], 0) << c.name;
    }
}

// ---- Transports ---------------------------------------------------------------------------------

namespace {

// Land to the west, a coast column at 10, water beyond; the land around the
// one free cell (9, 10) is blocked, so one passenger at a time lands.
std::vector<std::string> shore() {
    std::vector<std::string> rows(32, std::string(32, '~'));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 10; ++x) rows[size_t(y)][size_t(x)] = '.';
        rows[size_t(y)][10] = 'c';
    }
    // Blocks columns 5 to 9 in rows 6 to 14 except (9, 10). The block comes after the land is
    // filled in, since it overwrites those cells.
    for (int y = 6; y <= 14; ++y)
        for (int x = 5; x <= 9; ++x)
            if (!(x == 9 && y == 10)) rows[size_t(y)][size_t(x)] = 'x';
    return rows;
}

Unit *docked_ship(int tx = 10) {
    Unit *ship = load(r::TRANSPORT, 12, 10, 0);
    // The ship leaves its old tile before its position changes and takes the new one after, or the
    // map would keep an entry at the old place. The pixel position must follow the tile, 32 pixels
    // each: tile 10 is pixel 320.
    place_take_off_tile(ship);
    ship->tx = int16_t(tx);
    ship->px = int16_t(tx * 32);
    ship->move_class = MOVE_LANDING;
    place_put_on_tile(ship);
    ord_set_now(ship, ACT_DOCKED);
    return ship;
}

// A unit at the free cell boards the ship.
Unit *board_one(Unit *ship) {
    Unit *u = load(r::SOLDIER, 9, 10, 0);
    set_action(u, ACT_BOARD, ship);
    // One call either seats the soldier, which frees the cell for the next one, or leaves it
    // waiting there with the board action.
    act_tick_board(u);
    return u;
}

} // namespace

TEST(WorkFerry, SixBoardTheSeventhWaitsAndTheyLandFromTheLastSeat) {
    world(shore());
    Unit *ship = docked_ship();
    Unit *aboard[6];
    for (int i = 0; i < 6; ++i) {
        aboard[i] = board_one(ship);
        EXPECT_EQ(aboard[i]->action, ACT_IN_TRANSPORT) << i;
        EXPECT_TRUE(aboard[i]->state & US_INSIDE) << i;
        // Seats fill from 0 upward and store a slot number, while the passenger's aux_pos stores a
        // full reference to the ship. Both sides of the link have to agree.
        EXPECT_EQ(ship->passengers[i], unit_slot(aboard[i])) << i;
        EXPECT_EQ(aboard[i]->aux_pos, unit_ref(ship)) << i;
    }
    Unit *left = board_one(ship);
    EXPECT_EQ(left->action, ACT_BOARD);
    EXPECT_FALSE(left->state & US_INSIDE);
    // The seventh soldier stands on the only free landing cell; unless it is taken away, nobody
    // could be unloaded below.
    place_take_off_tile(left);
    unit_destroy(left);

    ord_set_now(ship, ACT_UNLOAD);
    for (int seat = 5; seat >= 0; --seat) {
        EXPECT_EQ(act_tick_unload(ship), 1);
        Unit *p = aboard[seat];
        EXPECT_FALSE(p->state & US_INSIDE) << seat;
        EXPECT_EQ(map_ground_unit(9, 10), p) << seat;
        EXPECT_EQ(p->action, ACT_STOP) << seat;
        EXPECT_EQ(ship->passengers[seat], SEAT_EMPTY) << seat;
        // The soldier just landed fills the only free cell, so every lower seat must still be
        // occupied.
        for (int other = 0; other < seat; ++other)
            EXPECT_TRUE(aboard[other]->state & US_INSIDE) << "no room for seat " << other;
        EXPECT_EQ(ship->pending, ACT_DOCKED);
        // Off the beach for the next one.
        place_take_off_tile(p);
        // Each soldier goes to its own cell, rows 20 to 25 in column 1, clear of the beach. The
        // unload action is then set again, because the last call left the ship about to dock.
        p->tx = 1;
        p->ty = 20 + seat;
        place_put_on_tile(p);
        ord_set_now(ship, ACT_UNLOAD);
    }
}

TEST(WorkFerry, ASeatOfADeadOrAbsentPassengerIsCleared) {
    world(shore());
    Unit *ship = docked_ship();
    Unit *dead = board_one(ship);
    Unit *gone = board_one(ship);
    // Dies aboard: the seat is cleared when its slot is freed.
    unit_destroy(dead);
    unit_free(dead);
    EXPECT_EQ(ship->passengers[0], SEAT_EMPTY);
    // A seat naming a unit that is not aboard puts nobody ashore.
    gone->state &= uint16_t(~US_INSIDE);
    gone->tx = 2;
    gone->ty = 2;
    place_put_on_tile(gone);
    // The soldier was put ashore by hand while seat 1 still named it. The unload must see that it
    // is not inside, clear the seat, return 0 and leave it at (2, 2).
    EXPECT_EQ(act_unload_one(ship, gone), 0);
    EXPECT_EQ(ship->passengers[1], SEAT_EMPTY);
    EXPECT_EQ(gone->tx, 2);
    EXPECT_EQ(map_ground_unit(9, 10), nullptr);
}

TEST(WorkFerry, ATransportDyingOnTheCoastLeavesNoWreck) {
    for (const bool coast : {true, false}) {
        world(shore());
        Unit *ship = coast ? docked_ship() : load(r::TRANSPORT, 20, 20, 0);
        Unit *p = coast ? board_one(ship) : nullptr;
        unit_destroy(ship);
        EXPECT_EQ(act_tick_die(ship), 0);
        // On the coast the record is retired: neutral owner, removed action, type unchanged. On
        // open water it turns into a wreck of the corpse type and keeps its owner.
        if (coast) {
            EXPECT_EQ(ship->owner, OWNER_NEUTRAL);
            EXPECT_EQ(ship->action, ACT_REMOVED);
            EXPECT_EQ(ship->type, r::TRANSPORT);
            EXPECT_TRUE(ship->state & US_INSIDE);
            EXPECT_FALSE(unit_alive(p)); // went down with it
        } else {
            EXPECT_EQ(ship->type, TYPE_CORPSE); // the wreck
            EXPECT_EQ(ship->owner, 0);
        }
    }
}

TEST(WorkBoard, ADistantOrUndockedTransportIsNotBoarded) {
    world(shore());
    Unit *ship = docked_ship();
    ord_set_now(ship, ACT_STOP);
    // The action is written over directly, so the ship stands within reach on the coast but is not
    // docked. The missing dock state alone must keep the soldier out.
    ship->action = ACT_TRANSPORT_APPROACH;
    Unit *u = board_one(ship);
    EXPECT_EQ(u->action, ACT_BOARD);
    EXPECT_EQ(ship->passengers[0], SEAT_EMPTY);
    // A computer's unit steps aside from an approaching transport: two
    // draws at the nearby-tile site, then a move.
    u->owner = 1;
    player_kind[1] = SLOT_COMPUTER;
    // The counter is static because the trace lambda captures nothing. It is set to zero
    // separately, since a static keeps its value if the test runs again.
    static int draws;
    draws = 0;
    rng_trace_hook = [](uint32_t site) { draws += site == ACT_RNG_NEARBY; };
    act_tick_board(u);
    // The hook is global; it is removed at once so that later draws are not counted.
    rng_trace_hook = nullptr;
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(u->pending, ACT_MOVE);
}

TEST(WorkNearby, ARandomTileIsMinusSixToPlusFiveXFirstAndOnTheMap) {
    world();
    for (uint32_t seed = 1; seed < 60; ++seed) {
        rng_set_seed(seed);
        // The expected offsets come from the same seed, which is then set again for the real call.
        // A remainder of 0 to 11 minus 6 gives -6 to 5. The x draw comes first, so swapping the
        // order in the engine would fail here.
        const int dx = int(rng_next(0) % 12) - 6, dy = int(rng_next(0) % 12) - 6;
        rng_set_seed(seed);
        const uint32_t t = act_random_nearby_tile(map_pack(16, 16));
        EXPECT_EQ(map_pos_x(t), 16 + dx) << seed;
        EXPECT_EQ(map_pos_y(t), 16 + dy) << seed;
        EXPECT_GE(dx, -6);
        EXPECT_LE(dx, 5);
        rng_set_seed(seed);
        // From the corner (0, 31) results are held at the map's edge: offsets -3 and 2 give (0,
        // 31), while 4 and -5 give (4, 26).
        const uint32_t corner = act_random_nearby_tile(map_pack(0, 31));
        EXPECT_EQ(map_pos_x(corner), std::max(0, dx)) << seed;
        EXPECT_EQ(map_pos_y(corner), std::min(31, 31 + dy)) << seed;
    }
}

// ---- Dying and removal ------------------------------------------------------------------------

TEST(WorkDie, WhatEachKindLeavesBehind) {
    struct Case {
        const char *name;
        int type;
        int width;      // for buildings; 0 keeps the roster's
        bool inside;    // a building hidden under another
        int type_after; // -1: retired
        int anim;
    };
    const Case cases[] = {
        {"soldier", r::SOLDIER, 0, false, TYPE_CORPSE, ANIM_DYING},
        {"second-race worker", r::WORKER + 1, 0, false, TYPE_CORPSE, 2},
        {"caster", r::CASTER, 0, false, TYPE_CORPSE, 3},
        {"flyer", r::FLYER, 0, false, -1, 0},
        {"critter", r::CRITTER, 0, false, -1, 0},
        {"wall piece", r::WALL, 0, false, TYPE_RUBBLE, ANIM_ATTACK},
        {"farm", r::FARM, 0, false, TYPE_RUBBLE + 1, ANIM_ATTACK},
        {"town hall", r::TOWN_HALL, 0, false, TYPE_RUBBLE + 2, ANIM_ATTACK},
        {"five wide: held at the largest rubble", r::BARRACKS, 5, false, 109, ANIM_ATTACK},
        {"building hidden under another", r::FARM, 0, true, -1, 0},
    };
    for (const Case &c : cases) {
        world();
        // The width is changed before the unit is loaded, so it is placed and dies with the same
        // footprint.
        if (c.width) utype_size[c.type][0] = utype_size[c.type][1] = uint16_t(c.width);
        Unit *u = load(c.type, 10, 10, 0);
        ASSERT_NE(u, nullptr) << c.name;
        unit_destroy(u);
        // Set after the destroy call, so the building was on the map until then and only its death
        // step sees it as hidden.
        if (c.inside) u->state |= US_INSIDE;
        EXPECT_EQ(act_tick_die(u), 0) << c.name;
        if (c.type_after < 0) {
            EXPECT_EQ(u->action, ACT_REMOVED) << c.name;
            EXPECT_EQ(u->owner, OWNER_NEUTRAL) << c.name;
            // A retired unit is dead and no longer dying; a corpse or rubble heap is still dying
            // while its animation plays.
            EXPECT_EQ(u->state & (US_DYING | US_DEAD), US_DEAD) << c.name;
        } else {
            EXPECT_EQ(u->type, c.type_after) << c.name;
            EXPECT_EQ(u->action, ACT_DYING) << c.name;
            EXPECT_EQ(u->anim_id, c.anim) << c.name;
            EXPECT_TRUE(u->state & US_DYING) << c.name;
            EXPECT_EQ(u->owner, 0) << c.name;
        }
        if (!unit_is_mobile_type(c.type)) {
            // A building's death must clear the building flag from its tile, whether it leaves
            // rubble or not.
            EXPECT_FALSE(TileFlagMap[map_index(10, 10)] & TF_BUILDING) << c.name;
        }
    }
}

TEST(WorkDie, CorpsesAndRubbleGoWhenTheirAnimationEndsAndFreeTheSlot) {
    world();
    Unit *s = load(r::SOLDIER, 10, 10, 0);
    Unit *farm = load(r::FARM, 3, 3, 0);
    const int slots = player_unit_slots[0];
    unit_destroy(s);
    unit_destroy(farm);
    ASSERT_GE(run_until([&] { return (s->state & US_FREE) && (farm->state & US_FREE); }, 500), 0);
    // The slot count is compared only once both records are free, since a corpse or rubble heap
    // holds its slot until its animation ends.
    EXPECT_EQ(player_unit_slots[0], slots - 2);
    // A corpse or rubble heap that dies again is removed, never rubble.
    for (int t : {TYPE_CORPSE, TYPE_RUBBLE, TYPE_RUBBLE + 3}) {
        world();
        Unit *u = load(r::SOLDIER, 10, 10, 0);
        unit_destroy(u);
        // The type is written by hand after the destroy call, so the death step sees a record that
        // is already a corpse or rubble.
        u->type = uint8_t(t);
        EXPECT_EQ(act_tick_die(u), 0);
        EXPECT_EQ(u->type, t);
        EXPECT_EQ(u->action, ACT_REMOVED);
        EXPECT_EQ(u->state & (US_DYING | US_DEAD), US_DEAD);
    }
}

TEST(WorkFree, ALivingUnitSentToRemovalIsDestroyedProperly) {
    world();
    Unit *s = load(r::SOLDIER, 10, 10, 0);
    Selection[0][0] = unit_ref(s);
    const uint16_t units = player_unit_count[0];
    // The removed action is set on a healthy unit that was never destroyed. Freeing it at once
    // would leave the unit count and the selection out of date, so the first call destroys it
    // instead.
    s->action = ACT_REMOVED;
    EXPECT_EQ(act_tick_free(s), 0);
    EXPECT_FALSE(s->state & US_FREE);
    EXPECT_TRUE(s->state & US_DYING);
    EXPECT_EQ(player_unit_count[0], units - 1);
    EXPECT_EQ(Selection[0][0], UNIT_REF_NONE);
    // A removed record is freed.
    s->state = uint16_t((s->state & ~US_DYING) | US_DEAD);
    // The state now matches what a finished death leaves, dead and not dying, so this second call
    // frees the slot.
    EXPECT_EQ(act_tick_free(s), 0);
    EXPECT_TRUE(s->state & US_FREE);
}

// ---- Idle buildings and the circle ---------------------------------------------------------------

TEST(WorkIdle, AComputerBuildingsCountIsUnsignedAndStopsAtItsTop) {
    world();
    Unit *b = load(r::BARRACKS, 3, 3, 1);
    struct Case {
        uint16_t from, to;
    };
    for (const Case c : {Case{0, 1}, Case{0x7FFF, 0x8000}, Case{0xFFFE, 0xFFFF}, Case{0xFFFF, 0xFFFF}}) {
        // The field is signed but counted as unsigned: 0x7FFF goes on to 0x8000, which reads as
        // -32768. At 0xFFFF it stays put, as one more would wrap to 0.
        b->prod_done = int16_t(c.from);
        EXPECT_EQ(act_tick_building_idle(b), 0);
        EXPECT_EQ(uint16_t(b->prod_done), c.to) << c.from;
    }
    // A human's building keeps no count.
    Unit *h = load(r::BARRACKS, 10, 3, 0);
    act_tick_building_idle(h);
    EXPECT_EQ(h->prod_done, 0);
}

TEST(WorkCircle, MarkedHumanUnitsOnTheCircleAreDelivered) {
    world();
    Unit *circle = load(r::CIRCLE, 10, 10, OWNER_NEUTRAL);
    Unit *mine = load(r::SOLDIER, 10, 10, 0);
    Unit *theirs = load(r::SOLDIER, 11, 11, 1);
    Unit *plain = load(r::SOLDIER, 11, 10, 0);
    for (Unit *u : {mine, theirs}) {
        u->flags |= UF_MARKED;
        // The global total has to rise with each flag: two marked units make it 2, and delivering
        // one brings it to 1. The other player's soldier keeps its mark though it stands on the
        // circle.
        stats_add_total(u, 1);
    }
    EXPECT_EQ(act_tick_circle(circle), 0);
    EXPECT_EQ(player_delivered_count[0], 1);
    EXPECT_EQ(player_delivered_count[1], 0);
    EXPECT_FALSE(mine->flags & UF_MARKED);
    EXPECT_TRUE(theirs->flags & UF_MARKED);
    EXPECT_FALSE(plain->flags & UF_MARKED);
    EXPECT_EQ(marked_unit_count, 1);
    EXPECT_EQ(circle->wait, 50);
    EXPECT_EQ(sounds(SEV_RESCUED), 1);
}
