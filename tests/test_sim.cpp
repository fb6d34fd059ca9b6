// Tick driver: step pacing by speed and pause, the sight-refresh and
// seen-units schedules, construction and completion, burning buildings,
// rescue hand-over, the timers pass, type conversion and the hook forwarders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/hooklog.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

using Event = fx::HookEvent;
using fx::record_sound;
using fx::record_ui;
// These are references, so clearing or reading them acts on the fixture's own logs. Events pile up
// there until something clears them.
auto &sounds = fx::hook_sounds;
auto &ui_events = fx::hook_ui_events;
// A null subject counts every event with that code. An event whose own subject is null therefore
// cannot be singled out, only counted by its code.
int count(const std::vector<Event> &log, uint32_t code, const void *subject = nullptr) {
    int n = 0;
    for (const Event &e : log)
        if (e.code == code && (!subject || e.subject == subject)) ++n;
    return n;
}

// A fresh 32 x 32 world: the roster's unit types, the world's animation
// scripts read from an archive in memory, player 0 the local human and
// player 1 a computer, hooks recording every event.
void world(const std::vector<std::string> &rows = {}) {
    // An ASSERT returns from this helper alone: if the world cannot be built, the setup below is
    // skipped and the calling test still goes on.
    ASSERT_TRUE(fx::roster_world(rows, 32));
    // The logs are emptied after the build, so events recorded by an earlier case of a looping
    // test do not enter the next case's counts.
    sounds.clear();
    ui_events.clear();
    sound_event_hook = record_sound;
    ui_event_hook = record_ui;
    eng_region2.players.game_loading = 0;
    local_player = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
    sim_vis_counter_reset();
}

// Takes tile coordinates and passes pixels, 32 to a tile: tile 5 becomes 160. A failed creation is
// reported here but still returns null, so callers assert on the pointer before they use it.
Unit *make(int tx, int ty, int type, int owner) {
    Unit *u = unit_create(tx * 32, ty * 32, type, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty << " error " << unit_error;
    return u;
}

// A complete unit or building, as a level's loader creates them.
Unit *make_loaded(int tx, int ty, int type, int owner) {
    // The loading flag is what makes the creation yield a finished unit. It has to go back to 0
    // straight away, or a building made later with make() would skip the construction that the
    // tests want to watch.
    eng_region2.players.game_loading = 1;
    Unit *u = make(tx, ty, type, owner);
    eng_region2.players.game_loading = 0;
    // Drops just the loader's mark and keeps the other state bits. The complement is computed as
    // an int, hence the cast back to 16 bits.
    if (u) u->state &= uint16_t(~US_LOADED);
    return u;
}

// World steps of the unit loop until the building is complete; -1 after `limit`.
int steps_to_complete(Unit *b, int limit) {
    // Counts from the call, not from the building's creation, and the first tick is step 1. A
    // building already ticked 120 times that needs 132 returns 12.
    for (int step = 1; step <= limit; ++step) {
        sim_unit_tick(0);
        if (b->state & US_COMPLETE) return step;
    }
    return -1;
}

} // namespace

// ---- Pacing -----------------------------------------------------------------

TEST(SimPace, FramesPerStepFollowTheSpeed) {
    struct Case {
        int32_t speed;
        int frames;
    };
    // Speeds 0 to 6 are the real range, and 4 and 5 share a pace. The last two cases show
    // out-of-range speeds held at the nearest end: -3 paces like 0 and 9 like 6.
    const Case cases[] = {{0, 6}, {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 2}, {6, 1}, {-3, 6}, {9, 1}};
    for (const Case &c : cases) {
        world();
        speed = c.speed;
        tick = 0;
        step_countdown = 1;
        std::vector<int> step_frames;
        for (int frame = 1; frame <= 60; ++frame)
            if (game_pace_step()) step_frames.push_back(frame);
        // Two steps are the least that give one distance to compare; with fewer, the loop below
        // would check nothing. Even the slowest pace has 10 steps in 60 frames: 1, 7, 13 and so on
        // to 55.
        ASSERT_GE(step_frames.size(), 2u) << "speed " << c.speed;
        EXPECT_EQ(step_frames[0], 1) << "speed " << c.speed; // the countdown was 1
        for (size_t i = 1; i < step_frames.size(); ++i)
            EXPECT_EQ(step_frames[i] - step_frames[i - 1], c.frames) << "speed " << c.speed;
        EXPECT_EQ(tick, step_frames.size()) << "speed " << c.speed;
        EXPECT_EQ(count(ui_events, UIEV_WORLD_STEP), int(step_frames.size())) << "speed " << c.speed;
    }
}

TEST(SimPace, PausedStepsStillDispatchButDoNotAdvance) {
    world();
    // At speed 6 each frame is a step, so each call below must return 1 and pausing is the only
    // thing that can hold the tick back.
    speed = 6;
    step_countdown = 1;
    hook_set_paused(1);
    // Two commands are queued for the one human player, so they need two steps to drain: the ring
    // holds 1 after the first and 0 after the second.
    eng_post_command(0, nullptr, 0);
    eng_post_command(0, nullptr, 0);
    EXPECT_EQ(game_pace_step(), 1);
    EXPECT_EQ(ring_count, 1); // one command per human per step, paused or not
    EXPECT_EQ(game_pace_step(), 1);
    EXPECT_EQ(ring_count, 0);
    // Both paused steps returned 1 and took a command, yet neither moved the tick nor raised the
    // world-step event.
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(count(ui_events, UIEV_WORLD_STEP), 0);
    hook_set_paused(0);
    EXPECT_EQ(game_pace_step(), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(count(ui_events, UIEV_WORLD_STEP), 1);
}

TEST(SimPace, RestoredCountdownOfZeroRunsTheNextFrame) {
    world();
    EXPECT_EQ(step_countdown, 1); // program-start value
    speed = 0;
    for (int32_t restored : {0, 256}) { // both are 0 as a byte
        // Either value must count as already expired. Counting down from 0 or 256 instead would
        // delay the step; the reload to 6 is the frame count of speed 0.
        step_countdown = restored;
        EXPECT_EQ(game_pace_step(), 1) << restored;
        EXPECT_EQ(step_countdown, 6) << restored;
    }
}

// ---- Visibility schedules ------------------------------------------------------

TEST(SimRefresh, FirstStepThenEvery101) {
    world();
    sight_refresh_timer = 1; // as a start leaves it
    std::vector<int> refresh_steps;
    for (int step = 1; step <= 320; ++step) {
        sim_tick();
        // The timer reads 0 only on the step that refreshes. Step 1 takes it from 1 to 0, step 2
        // reloads it, and 100 more steps bring it back to 0 on step 102, which makes the period
        // 101 and not 100.
        if (sight_refresh_timer == 0) refresh_steps.push_back(step);
    }
    EXPECT_EQ(refresh_steps, (std::vector<int>{1, 102, 203, 304}));
    // A damaged save's negative timer restarts the period instead of running down forever.
    sight_refresh_timer = -5;
    sim_tick();
    EXPECT_EQ(sight_refresh_timer, SIGHT_REFRESH_RELOAD);
}

TEST(SimRefresh, SeenUnitsCounterCountsEvery32) {
    world();
    sim_vis_counter_reset();
    std::vector<int> due;
    // Starting from a fresh reset, the 32nd call is the first one due. The loop stops at 70, six
    // calls into the third period, so the flag checked next cannot be answered by a reload.
    for (int step = 1; step <= 70; ++step)
        if (sim_vis_counter_step(0)) due.push_back(step);
    EXPECT_EQ(due, (std::vector<int>{32, 64}));
    EXPECT_EQ(sim_vis_counter_step(1), 1); // the flag answers between reloads
    // Forcing makes the very next call due, wherever the period stood, and that call starts a full
    // period of 32 again.
    sim_vis_counter_force();
    EXPECT_EQ(sim_vis_counter_step(0), 1);
    EXPECT_EQ(seen_units_counter, 32);
    seen_units_counter = 0; // never reset: due at once, not after 65536 steps
    EXPECT_EQ(sim_vis_counter_step(0), 1);
}

TEST(SimRefresh, StartAndLoadRefreshOnTheNextStep) {
    fx::World w;
    w.data().use_trace();
    ASSERT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
    // The first step refreshed (timer 1 -> 0), the second restarted the period;
    // the forced counter cleaned up on the second step.
    EXPECT_EQ(tick, 2u);
    EXPECT_EQ(sight_refresh_timer, SIGHT_REFRESH_RELOAD);
    EXPECT_EQ(seen_units_counter, SEEN_UNITS_PERIOD);
    fx::Bytes session(SESSION_BLOCK_SIZE);
    ASSERT_EQ(eng_save_session(session.data(), session.size()), SESSION_BLOCK_SIZE);
    // Ten frames move the world on from the saved moment, so the values checked after the load do
    // not simply linger from the save.
    for (int i = 0; i < 10; ++i) game_pace_step();
    ASSERT_EQ(eng_load_session(session.data(), session.size()), 0);
    // Loading does not bring back the timers as they stood when saved, which was at their full
    // periods. Both are set to 1, so the first step after a load refreshes the sight and cleans up
    // the seen units.
    EXPECT_EQ(sight_refresh_timer, 1);
    EXPECT_EQ(seen_units_counter, 1);
    // Makes the next frame a step whatever the speed is, so a single call is enough to see both
    // timers act.
    step_countdown = 1;
    ASSERT_EQ(game_pace_step(), 1);
    EXPECT_EQ(sight_refresh_timer, 0); // that step was a refresh
    EXPECT_EQ(seen_units_counter, SEEN_UNITS_PERIOD);
}

TEST(SimRefresh, AttackedMarksOfSeenUnitsAreCleaned) {
    struct Case {
        const char *what;
        int type;
        // Player bits: 0x1 stands for player 0, the local one, and 0x2 for player 1. A unit must
        // be seen and not hidden to lose its mark. A building ignores the hidden bit and goes by
        // its fog frame, where 0xFF means never seen, unless cheat bit 0x1 reveals the map.
        uint8_t seen_by, hidden_from, fog_frame;
        uint32_t cheats;
        bool cleared;
    };
    const Case cases[] = {
        {"seen unit", r::SOLDIER, 0x1, 0, 0, 0, true},
        {"unit hidden from the local player", r::SOLDIER, 0x1, 0x1, 0, 0, false},
        {"unit not seen", r::SOLDIER, 0x2, 0, 0, 0, false},
        {"critter", r::CRITTER, 0x1, 0, 0, 0, false},
        {"building seen before", r::FARM, 0x1, 0x1, 0, 0, true},
        {"building never seen", r::FARM, 0x1, 0, 0xFF, 0, false},
        {"building never seen, map revealed", r::FARM, 0x1, 0, 0xFF, 0x1, true},
    };
    for (const Case &c : cases) {
        world();
        Unit *u = make_loaded(5, 5, c.type, 1);
        ASSERT_NE(u, nullptr);
        u->state |= US_ATTACKED;
        u->seen_by = c.seen_by;
        u->hidden_from = c.hidden_from;
        u->fog_frame = c.fog_frame;
        cheat_flags = c.cheats;
        sim_mark_seen_units();
        EXPECT_EQ(!(u->state & US_ATTACKED), c.cleared) << c.what;
        // Without a local player the mask is empty and nothing is cleaned.
        u->state |= US_ATTACKED;
        // The mark is set again first, since the pass above may have removed it. The next case's
        // world() makes player 0 local again.
        local_player = NO_PLAYER;
        sim_mark_seen_units();
        EXPECT_TRUE(u->state & US_ATTACKED) << c.what;
    }
}

// ---- Construction ------------------------------------------------------------

TEST(SimConstruction, CompletesOnTheCountedStepAfterTheFullCount) {
    struct Case {
        const char *what;
        uint32_t cheats;
        bool hp_grows;
        int full_step; // the step on which the progress byte reads 255
        int complete_step;
    };
    // Build time 10: the full count F is 132. Growing hit points reach the
    // maximum on step 120 and set the count to F; without growth the count
    // reaches F by itself on step 132. Completion follows one counted step later.
    const Case cases[] = {
        {"normal", 0, true, 120, 132},
        {"hit points held back", 0, false, 132, 144},
        {"fast build", 0x2, true, 10, 11},
        {"fast build, hit points held back", 0x2, false, 11, 12},
    };
    for (const Case &c : cases) {
        world();
        utype_build_time[r::FARM] = 10;
        // Cheat bit 0x2 makes every step a counted one, where normally only each twelfth is. The
        // expected steps are therefore the normal ones divided by 12: 120, 132 and 144 become 10,
        // 11 and 12.
        cheat_flags = c.cheats;
        Unit *b = make(5, 5, r::FARM, 0);
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->state & US_COMPLETE);
        // With nothing left to add, the hit points can never reach the maximum and end the count
        // early, so the count has to run to F on its own.
        if (!c.hp_grows) b->hp_to_add = 0;
        int full_step = -1, step = 0;
        // The limit of 400 only stops a building that never completes from hanging the test; the
        // slowest case needs 144 steps.
        while (!(b->state & US_COMPLETE) && step < 400) {
            sim_unit_tick(0);
            ++step;
            // Keeps the first step on which the progress is full. The byte stays at 255 until
            // completion, so without the second condition a later step would overwrite it.
            if (b->mana == 255 && full_step < 0) full_step = step;
        }
        EXPECT_EQ(full_step, c.full_step) << c.what;
        EXPECT_EQ(step, c.complete_step) << c.what;
        // While a building goes up, its mana field holds the progress, so completion has to clear
        // it. The frame, animation, buttons and look must likewise leave their construction
        // values.
        EXPECT_EQ(b->mana, 0) << c.what;
        EXPECT_EQ(b->frame, 0) << c.what;
        EXPECT_EQ(b->anim_id, ANIM_STAND) << c.what;
        EXPECT_EQ(b->button_set, r::FARM) << c.what;
        EXPECT_EQ(b->look_type, r::FARM) << c.what;
        if (c.hp_grows) {
            EXPECT_EQ(b->hp, utype_hit_points[r::FARM]) << c.what;
        }
        EXPECT_EQ(player_constructing_count[0], 0) << c.what;
    }
}

TEST(SimConstruction, ProgressFramesAndTheSecondLook) {
    world();
    utype_build_time[r::BARRACKS] = 10;
    Unit *b = make(5, 5, r::BARRACKS, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->look_type, 110); // the scaffold of the first race
    int last_progress = 0, last_hp = b->hp;
    // Stops one step short of 120, where the hit points reach their maximum, so the whole loop
    // sees a building still growing.
    for (int step = 1; step < 120; ++step) {
        sim_unit_tick(0);
        ASSERT_GE(b->mana, last_progress) << step;
        ASSERT_GE(b->hp, last_hp) << step;
        last_progress = b->mana;
        last_hp = b->hp;
        // The look is compared on the counted steps only, which are the multiples of 12; the steps
        // between are checked just for never going backwards.
        if (step % 12 != 0) continue;
        // The progress runs to 255, so 64 is a quarter and 128 a half. From 64 the scaffold shows
        // its second frame; from 128 the building shows its own look and the early-construction
        // bit is gone.
        EXPECT_EQ(b->frame, b->mana < 64 ? 0 : 1) << step;
        EXPECT_EQ(b->look_type, b->mana < 128 ? 110 : r::BARRACKS) << step;
        EXPECT_EQ(!(b->state & US_EARLY_CONSTRUCTION), b->mana >= 128) << step;
    }
    // One sound per counted step: 12, 24 and so on to 108 make nine within the 119 steps run.
    EXPECT_EQ(count(sounds, SEV_CONSTRUCTION, b), 9);
}

TEST(SimConstruction, ZeroBuildTimeOrMaximumStillFinishes) {
    struct Case {
        const char *what;
        uint8_t build_time;
        uint16_t max_hp;
        int complete_step;
    };
    const Case cases[] = {
        {"build time 0 counts as 1", 0, 400, 24},
        {"maximum 0", 10, 0, 144},
        {"both 0", 0, 0, 24},
    };
    // With a maximum of 0 there are no hit points to grow, so build time 10 takes 144 steps, just
    // as when they are held back. The time of 24 for a zero build time is two counted steps.
    for (const Case &c : cases) {
        world();
        utype_build_time[r::FARM] = c.build_time;
        utype_hit_points[r::FARM] = c.max_hp;
        Unit *b = make(5, 5, r::FARM, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(steps_to_complete(b, 400), c.complete_step) << c.what;
        // A building whose maximum is 0 may still hold a single hit point; otherwise the maximum
        // is the upper bound.
        EXPECT_LE(b->hp, c.max_hp > 0 ? c.max_hp : 1) << c.what;
    }
}

TEST(SimConstruction, LargeMaximumIsBuiltIn32Bits) {
    world();
    utype_build_time[r::TOWN_HALL] = 10;
    utype_hit_points[r::TOWN_HALL] = 40000; // hit points to add do not fit a signed 16-bit field
    Unit *b = make(5, 5, r::TOWN_HALL, 0);
    ASSERT_NE(b, nullptr);
    // From 40 to 40000 leaves 39960 points to add, beyond the 32767 that a signed 16-bit field can
    // hold.
    ASSERT_EQ(b->hp, 40);
    uint16_t last = b->hp;
    for (int step = 1; step <= 120; ++step) {
        sim_unit_tick(0);
        // Checked on each step because a sum that wrapped or turned negative on the way would show
        // as a drop or an overshoot, even if the end value came out right.
        ASSERT_GE(b->hp, last) << step;
        ASSERT_LE(b->hp, 40000) << step;
        last = b->hp;
    }
    EXPECT_EQ(b->hp, 40000);
    // The 120 steps above plus these 12 make 132, so a large maximum changes nothing about the
    // time.
    EXPECT_EQ(steps_to_complete(b, 20), 12);
}

TEST(SimConstruction, BuildersComeOutAndWallsBecomeTiles) {
    world();
    utype_build_time[r::FARM] = 1;
    Unit *farm = make(5, 5, r::FARM, 0);
    Unit *worker = make_loaded(20, 20, r::WORKER, 0);
    ASSERT_NE(farm, nullptr);
    ASSERT_NE(worker, nullptr);
    // Has to come before the new position is written, while tx and ty still name the tile the
    // worker occupies.
    place_take_off_tile(worker);
    worker->tx = farm->tx; // a builder inside stands on its site's tile
    worker->ty = farm->ty;
    // The state, target and action together describe a builder at work in this farm, which
    // completion has to find and release.
    worker->state |= US_INSIDE;
    worker->target = unit_ref(farm);
    worker->action = ACT_IN_CONSTRUCTION;
    worker->pending = ACT_NONE;
    ASSERT_GT(steps_to_complete(farm, 100), 0);
    EXPECT_FALSE(worker->state & US_INSIDE);
    EXPECT_EQ(worker->action, ACT_STOP);
    EXPECT_EQ(worker->goal_x, 5);
    EXPECT_EQ(worker->goal_y, 5);
    // The farm covers tiles 5 and 6 both ways. The first half accepts the square from 4 to 7, the
    // second rules out the footprint, which leaves the ring of tiles touching the farm.
    const bool beside = worker->tx >= 4 && worker->tx <= 7 && worker->ty >= 4 && worker->ty <= 7 &&
                        !(worker->tx >= 5 && worker->tx <= 6 && worker->ty >= 5 && worker->ty <= 6);
    EXPECT_TRUE(beside) << worker->tx << "," << worker->ty;
    // Coming out must also put the worker back on the map, not merely change its coordinates.
    EXPECT_EQ(map_ground_unit(worker->tx, worker->ty), worker);
    EXPECT_EQ(count(sounds, SEV_CONSTRUCTED, worker), 1);

    utype_build_time[r::WALL] = 1;
    Unit *wall = make(10, 10, r::WALL, 0);
    ASSERT_NE(wall, nullptr);
    ASSERT_GT(steps_to_complete(wall, 100), 0);
    // A finished wall stops being a unit and lives on as a flag on its tile. Its record can still
    // be read through the pointer, as units sit in a fixed table.
    EXPECT_FALSE(unit_alive(wall));
    EXPECT_TRUE(wall->state & US_INSIDE);
    EXPECT_TRUE(TileFlagMap[map_index(10, 10)] & TF_WALL_LOCAL);
}

TEST(SimConstruction, FrozenBuildingStillBuilds) {
    world();
    utype_build_time[r::FARM] = 1;
    Unit *b = make(5, 5, r::FARM, 0);
    ASSERT_NE(b, nullptr);
    b->state |= US_FROZEN;
    // The same 24 steps as an unfrozen farm with build time 1, so freezing neither stops nor slows
    // the work.
    EXPECT_EQ(steps_to_complete(b, 100), 24);
}

// ---- Complete buildings --------------------------------------------------------

TEST(SimBuildings, FireLevelFollowsHitPoints) {
    struct Case {
        uint16_t hp;
        int level;
    };
    // Maximum 1200: below 600 fire, below 900 smoke.
    const Case cases[] = {{1200, 0}, {900, 0}, {899, 1}, {600, 1}, {599, 2}, {1, 2}};
    for (const Case &c : cases) {
        world();
        Unit *hall = make_loaded(5, 5, r::TOWN_HALL, 0);
        ASSERT_NE(hall, nullptr);
        hall->hp = c.hp;
        // Cleared so that bit 0x40 can only come from the tick that follows. It is raised when the
        // fire level changes: 899 goes from level 0 to 1 and sets it, 900 stays at 0 and does not.
        hall->redraw = 0;
        sim_unit_tick(0);
        EXPECT_EQ(hall->fire, c.level) << c.hp;
        EXPECT_EQ(bool(hall->redraw & 0x40), c.level != 0) << c.hp;
        EXPECT_EQ(count(ui_events, UIEV_UNIT_STEP, hall), 1) << c.hp;
        hall->redraw = 0;
        sim_unit_tick(0);
        EXPECT_FALSE(hall->redraw & 0x40) << c.hp; // unchanged, and the fire records are quiet
    }
}

// ---- Rescue ----------------------------------------------------------------------

TEST(SimRescue, HumanUnitNextToAMarkedUnitTakesIt) {
    world();
    player_kind[2] = SLOT_COMPUTER;
    Unit *captive = make_loaded(10, 10, r::SOLDIER, 2);
    Unit *far = make_loaded(20, 20, r::SOLDIER, 2);
    Unit *rescuer = make_loaded(11, 11, r::SOLDIER, 0);
    ASSERT_TRUE(captive && far && rescuer);
    // Only this soldier is marked, and the rescuer stands diagonally next to it, so a corner
    // contact is enough.
    captive->flags |= UF_MARKED;
    for (Unit *u : {captive, far, rescuer}) anim_start_unit(u, ANIM_STAND);
    // The hand-over need not come on the first tick, so the loop runs until the owner changes,
    // with 20 ticks as the limit.
    for (int step = 0; step < 20 && captive->owner != 0; ++step) sim_unit_tick(0);
    EXPECT_EQ(captive->owner, 0);
    EXPECT_EQ(far->owner, 2); // a soldier is no depot: only the touched unit changes hands
    EXPECT_EQ(player_rescued_count[0], 1);
    EXPECT_EQ(count(sounds, SEV_CHANGED_OWNER, captive), 1);
}

TEST(SimRescue, TouchedDepotHandsOverEveryUnitOfItsOwner) {
    world();
    player_kind[2] = SLOT_COMPUTER;
    Unit *hall = make_loaded(10, 10, r::TOWN_HALL, 2);
    ASSERT_NE(hall, nullptr);
    hall->flags |= UF_MARKED;
    std::vector<Unit *> others;
    // Puts twelve soldiers in row 20 on every second column: the remainder binds before the sum,
    // so i = 11 gives column 2 + 22 = 24. None of them is marked or near the rescuer.
    for (int i = 0; i < 12; ++i) others.push_back(make_loaded(2 + 2 * i % 24, 20 + i / 12, r::SOLDIER, 2));
    Unit *rescuer = make_loaded(13, 12, r::WORKER, 0); // just right of the 3 x 3 hall
    ASSERT_NE(rescuer, nullptr);
    anim_start_unit(hall, ANIM_STAND);
    for (int step = 0; step < 20 && hall->owner != 0; ++step) sim_unit_tick(0);
    EXPECT_EQ(hall->owner, 0);
    for (Unit *u : others) EXPECT_EQ(u->owner, 0) << unit_slot(u);
    // The old owner must be left with no slots in use and an empty unit list, not just with units
    // that name a new owner.
    EXPECT_EQ(player_unit_slots[2], 0);
    EXPECT_EQ(player_units_head[2], UNIT_NONE);
    // Twelve soldiers and the hall itself.
    EXPECT_EQ(player_rescued_count[0], 13);
    EXPECT_EQ(count(sounds, SEV_CHANGED_OWNER), 1); // only the depot's hand-over has notice
}

TEST(SimRescue, HumanOwnersAndComputerNeighboursDoNotRescue) {
    world();
    player_kind[2] = SLOT_COMPUTER;
    Unit *marked_human = make_loaded(10, 10, r::SOLDIER, 0);
    Unit *captive = make_loaded(20, 20, r::SOLDIER, 2);
    // Each marked unit gets a neighbour that fails one condition: here the marked unit already
    // belongs to a human, and below the neighbour is another computer's.
    make_loaded(11, 10, r::SOLDIER, 0);
    make_loaded(21, 20, r::SOLDIER, 1);
    ASSERT_TRUE(marked_human && captive);
    marked_human->flags |= UF_MARKED;
    captive->flags |= UF_MARKED;
    // Goes through the whole table because the two neighbours were created without keeping their
    // pointers.
    for (Unit &u : unit_table)
        if (unit_alive(&u)) anim_start_unit(&u, ANIM_STAND);
    // Runs all 20 ticks, the same limit that the successful rescues are given.
    for (int step = 0; step < 20; ++step) sim_unit_tick(0);
    EXPECT_EQ(marked_human->owner, 0);
    EXPECT_EQ(captive->owner, 2);
    EXPECT_EQ(player_rescued_count[0], 0);
}

// ---- Timers --------------------------------------------------------------------

TEST(SimTimers, CountDownEvenWhileFrozen) {
    world();
    Unit *u = make_loaded(5, 5, r::SOLDIER, 0);
    ASSERT_NE(u, nullptr);
    u->state |= US_FROZEN;
    u->flash_ticks = 3;
    u->cooldown = 2;
    u->t_invisible = 2;
    u->t_shield = 1;
    // A negative speed timer also moves towards zero, so it counts up, from -2 to -1.
    u->t_speed = -2;
    // Not a timer: the marks are wiped in a single tick, from 7 to 0.
    u->ai_marks = 7;
    const uint16_t pos = u->anim_pos;
    const int16_t px = u->px;
    sim_unit_tick(0);
    EXPECT_EQ(u->flash_ticks, 2);
    EXPECT_EQ(u->cooldown, 1);
    EXPECT_EQ(u->t_invisible, 1);
    EXPECT_EQ(u->t_shield, 0);
    EXPECT_EQ(u->t_speed, -1);
    EXPECT_EQ(u->ai_marks, 0);
    EXPECT_EQ(u->anim_pos, pos); // neither animates nor acts
    EXPECT_EQ(u->px, px);
    // On a unit already frozen the request works as a switch back, and the tick clears both bits.
    u->state |= US_FREEZE_REQUEST; // a pending thaw
    sim_unit_tick(0);
    EXPECT_FALSE(u->state & (US_FROZEN | US_FREEZE_REQUEST));
}

TEST(SimTimers, ManaLifeAndRegeneration) {
    world();
    // A caster gains one mana point every 40 steps.
    Unit *caster = make_loaded(5, 5, r::CASTER, 0);
    ASSERT_NE(caster, nullptr);
    ASSERT_EQ(caster->mana, 85);
    ASSERT_EQ(caster->work_count, 40);
    // Two full periods of 40 steps, so 85 becomes 87.
    for (int i = 0; i < 80; ++i) sim_unit_tick(0);
    EXPECT_EQ(caster->mana, 87);
    // A summoned unit (decay period 10) loses life, then hit points, then itself.
    Unit *summoned = make(8, 8, r::SUMMONED, 0);
    ASSERT_NE(summoned, nullptr);
    summoned->mana = 1;
    summoned->hp = 9;
    // A count of 1 lets the period end on the next tick, which takes the last mana point and
    // reloads the count to 10.
    summoned->work_count = 1;
    sim_unit_tick(0);
    EXPECT_EQ(summoned->mana, 0);
    EXPECT_EQ(summoned->work_count, 10);
    // With no mana left, each period costs 5 hit points: 9 falls to 4 here, and the next period
    // asks for more than the 4 that remain, so the unit dies.
    for (int i = 0; i < 10; ++i) sim_unit_tick(0);
    EXPECT_EQ(summoned->hp, 4);
    for (int i = 0; i < 10; ++i) sim_unit_tick(0);
    EXPECT_FALSE(unit_alive(summoned));
    // Type 19 regenerates with its owner's first upgrade level: a hit point per 240 steps.
    utype_hit_points[19] = 100;
    utype_size[19][0] = utype_size[19][1] = 1;
    Unit *regen = make_loaded(12, 12, 19, 0);
    ASSERT_NE(regen, nullptr);
    regen->hp = 50;
    // This type uses its mana as a step counter running from 0 to 239. Starting at 238, the first
    // tick gives 239 and the second wraps to 0 and adds the hit point.
    regen->mana = 238;
    player_upgrade_level_0[0] = 1;
    sim_unit_tick(0);
    EXPECT_EQ(regen->mana, 239);
    sim_unit_tick(0);
    EXPECT_EQ(regen->mana, 0);
    EXPECT_EQ(regen->hp, 51);
}

TEST(SimTimers, TemporaryTypesEndWithTheirSpell) {
    world();
    for (int type : {14, 15}) {
        utype_hit_points[type] = 10;
        utype_size[type][0] = utype_size[type][1] = 1;
    }
    Unit *a = make_loaded(5, 5, 14, 0);
    Unit *b = make_loaded(7, 7, 15, 0);
    Unit *c = make_loaded(9, 9, 14, 0);
    ASSERT_TRUE(a && b && c);
    // A running timer of the right kind ends the unit on the next tick, even with time left:
    // invisibility for type 14, invulnerability for type 15. The third unit has type 14 and no
    // timer, so it stays.
    a->t_invisible = 3;
    b->t_invulnerable = 1;
    sim_unit_tick(0);
    EXPECT_FALSE(unit_alive(a));
    EXPECT_EQ(a->t_invisible, 2); // its timers still counted down
    EXPECT_FALSE(unit_alive(b));
    EXPECT_TRUE(unit_alive(c));
}

// ---- Transports ------------------------------------------------------------------

TEST(SimShips, StoppedTransportDocksOnCoastOrOddTiles) {
    std::vector<std::string> sea(32, std::string(32, '~'));
    // The only coast tile lies on an even column and an even row, so in that case the coast alone
    // must cause the docking.
    sea[4][4] = 'c';
    struct Case {
        int tx, ty;
        uint8_t action;
        uint8_t expected_action;
        bool big_step;
    };
    const Case cases[] = {
        {6, 6, ACT_STOP, ACT_STOP, true},    // open water, even tile: keeps sailing
        {7, 6, ACT_STOP, ACT_DOCKED, false}, // odd column
        {6, 9, ACT_STOP, ACT_DOCKED, false}, // odd row
        {4, 4, ACT_STOP, ACT_DOCKED, false}, // coast
        {6, 6, ACT_MOVE, ACT_MOVE, false},   // only a stop is checked
    };
    for (const Case &c : cases) {
        world(sea);
        // A zeroed record outside the unit table is enough, as the check is called directly. Any
        // flag or movement class found afterwards was set by the check.
        Unit u{};
        u.type = r::TRANSPORT;
        u.tx = int16_t(c.tx);
        u.ty = int16_t(c.ty);
        u.action = c.action;
        sim_ship_idle_check(&u);
        EXPECT_EQ(u.action, c.expected_action) << c.tx << "," << c.ty;
        EXPECT_EQ(bool(u.flags & UF_BIG_STEP), c.big_step) << c.tx << "," << c.ty;
        EXPECT_EQ(u.move_class, c.big_step ? MOVE_NAVAL : 0) << c.tx << "," << c.ty;
    }
}

// ---- Type conversion -----------------------------------------------------------

TEST(SimConvert, HitPointsStayWithinTheNewMaximum) {
    struct Case {
        uint16_t hp, max_a, max_b, expected;
    };
    const Case cases[] = {
        {60, 60, 90, 90},    // whole stays whole
        {30, 60, 90, 60},    // the difference is added
        {60, 60, 20, 20},    // a lower maximum
        {10, 60, 20, 1},     // would go below zero and wrap
        {65000, 60, 90, 90}, // never above the new maximum
        {5, 60, 0, 1},       // a type without hit points
    };
    for (const Case &c : cases) {
        world();
        utype_hit_points[6] = c.max_a;
        utype_hit_points[12] = c.max_b;
        for (int t : {6, 12}) utype_size[t][0] = utype_size[t][1] = 1;
        Unit *u = make_loaded(5, 5, 6, 0);
        ASSERT_NE(u, nullptr);
        // The result is the old value plus the difference of the maximums, held between 1 and the
        // new maximum. So 30 + (90 - 60) gives 60, while 10 + (20 - 60) gives -30 and ends as 1.
        u->hp = c.hp;
        prod_convert_type(0, 6, 12, 0);
        EXPECT_EQ(u->type, 12);
        EXPECT_EQ(u->hp, c.expected) << c.hp << " " << c.max_a << "->" << c.max_b;
    }
}

TEST(SimConvert, ConvertsOneOwnersTypeAndRetargetsItsBarracks) {
    world();
    for (int t : {16, 18}) {
        utype_hit_points[t] = 50;
        utype_size[t][0] = utype_size[t][1] = 1;
        utype_move_class[t] = 0;
    }
    // Makes the target type a caster, so the conversion has to give the unit the starting mana and
    // mana period of a new one.
    utype_flags[18] |= UTF_CASTER;
    utype_magic[18] = 200;
    Unit *mine = make_loaded(5, 5, 16, 0);
    Unit *theirs = make_loaded(8, 8, 16, 1);
    Unit *barracks = make_loaded(12, 12, r::BARRACKS, 0);
    ASSERT_TRUE(mine && theirs && barracks);
    mine->flags |= UF_MARKED;
    // Lets the home position checked below tell the current tile, 6, from the tile of creation, 5.
    mine->tx = 6; // moved since it was created
    // The barracks is in the middle of making type 16. The order must switch to 18, or it would
    // still turn out the replaced type.
    barracks->flags |= UF_PRODUCING;
    barracks->prod_item = 16;
    barracks->bq_flags = 1;
    prod_convert_type(0, 16, 18, 1);
    EXPECT_EQ(mine->type, 18);
    EXPECT_EQ(mine->button_set, 18);
    EXPECT_EQ(mine->mana, 85); // casters start with 85
    EXPECT_EQ(mine->work_count, 40);
    EXPECT_EQ(mine->home_x, 6);
    EXPECT_TRUE(mine->flags & UF_MARKED); // only flag 0 with a result of 16 or 17 clears it
    EXPECT_TRUE(mine->redraw & 0x20);
    EXPECT_EQ(theirs->type, 16);
    EXPECT_EQ(barracks->prod_item, 18);
    EXPECT_EQ(barracks->type, r::BARRACKS);
    // Has to be an ASSERT: it proves that the log is not empty before back() reads it. The event
    // carries the old type in a and the new one in b.
    ASSERT_EQ(count(ui_events, UIEV_TYPE_REPLACED, barracks), 1);
    EXPECT_EQ(ui_events.back().a, 16u);
    EXPECT_EQ(ui_events.back().b, 18u);

    // Back to 16 with flag 0: the mark goes.
    prod_convert_type(0, 18, 16, 0);
    EXPECT_EQ(mine->type, 16);
    EXPECT_FALSE(mine->flags & UF_MARKED);
}

// ---- Hooks -----------------------------------------------------------------------

TEST(SimHooks, ForwardersCallTheirSlotWithTheirCode) {
    world();
    Unit *u = make_loaded(5, 5, r::SOLDIER, 0);
    EffectRecord *e = &effect_table[3];
    hook_ui_world_step();
    hook_ui_unit_step(u);
    hook_ui_research_done(u);
    hook_ui_training_done(u);
    hook_ui_type_replaced(u, 6, 12);
    hook_ui_item_done(u, 9);
    hook_ui_production_refused(3);
    hook_ui_global_research(0x8, 2);
    // The expected codes are 0 to 7 in the order of the calls above, so two forwarders with
    // swapped codes would show up at their index.
    const std::vector<Event> ui_expected = {
        {0, nullptr, 0, 0}, {1, u, 0, 0}, {2, u, 0, 0},       {3, u, 0, 0},
        {4, u, 6, 12},      {5, u, 9, 0}, {6, nullptr, 3, 0}, {7, nullptr, 8, 2},
    };
    // The loop reads both lists by the same index, so their sizes must agree first.
    ASSERT_EQ(ui_events.size(), ui_expected.size());
    for (size_t i = 0; i < ui_expected.size(); ++i) {
        EXPECT_EQ(ui_events[i].code, ui_expected[i].code) << i;
        EXPECT_EQ(ui_events[i].subject, ui_expected[i].subject) << i;
        EXPECT_EQ(ui_events[i].a, ui_expected[i].a) << i;
        EXPECT_EQ(ui_events[i].b, ui_expected[i].b) << i;
    }
    sounds.clear();
    hook_unit_attacked(u);
    hook_unit_attack_sound(u);
    hook_unit_destroyed(u);
    hook_unit_changed_owner(u);
    hook_unit_special_tile(u);
    hook_unit_chop_sound(u);
    hook_unit_death_cry(u);
    hook_missile_sound(e);
    hook_unit_trained(40);
    hook_unit_sound_frame(u);
    hook_unit_rescue_contact(u);
    hook_spell_sound(u, 7);
    hook_spell_sound_at(100, 200, 9);
    hook_unit_event_t(u);
    hook_construction_progress(u);
    hook_construction_done(u);
    hook_explosion_at(3, 4);
    hook_unit_acknowledge(u);
    ASSERT_EQ(sounds.size(), 18u);
    std::string letters;
    // Sound codes are characters, so the whole sequence of 18 calls can be compared as one string,
    // one letter per call in call order.
    for (const Event &s : sounds) letters += char(s.code);
    EXPECT_EQ(letters, "!ABCDHKMNORSsTUuXY");
    EXPECT_EQ(sounds[7].subject, e);
    EXPECT_EQ(sounds[8].subject, nullptr);
    // The trained sound has no unit to point to; the type number, 40, travels in a instead.
    EXPECT_EQ(sounds[8].a, 40u);
    EXPECT_EQ(sounds[11].a, 7u);
    EXPECT_EQ(sounds[12].a, 100u);
    EXPECT_EQ(sounds[12].b, 200u);
    EXPECT_EQ(sounds[16].a, 3u);
    EXPECT_EQ(sounds[16].b, 4u);

    // Empty slots drop every event; the world still steps.
    sound_event_hook = nullptr;
    ui_event_hook = nullptr;
    sounds.clear();
    ui_events.clear();
    hook_unit_attacked(u);
    hook_ui_world_step();
    // A whole world step must also run with both slots empty, not just the forwarders called
    // directly.
    sim_tick();
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(ui_events.empty());
}
