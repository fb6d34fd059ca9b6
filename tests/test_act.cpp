// Stand, attack and idle behaviours: the idle fidget, the stand and attack
// tick's branches, follows, patrols, the tower, the explosion, the strike,
// the shot rhythm under haste and a whole fight that replays exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/act.h"
#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/animscript.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

// Types come in pairs: the base type is placed for owner 0 and type + 1 for owner 1, so RANGED + 1
// and r::SOLDIER + 1 are the other side's units in most tests.
constexpr int RANGED = fx::BATTLE_RANGED;
constexpr uint8_t HIT_GROUND = 0x1, HIT_AIR = 0x4;

void arm_roster() {
    fx::battle_arm_roster();
}
// Called at the start of each case, since the cases rely on a fresh start. FriendlyFireGuard sets
// UTF_GROUND_ATTACK on a type in one case and expects it clear again in the next case without
// splash.
void world(const std::vector<std::string> &rows = {}, int side = 32) {
    fx::battle_world(rows, side);
}

Unit *place(int type, int x, int y, int owner) {
    // Uses EXPECT because a gtest ASSERT may only stand in a function returning void. A failed
    // placement is reported here with its type and tile, and the null pointer still goes back to
    // the caller.
    Unit *u = fx::battle_place(type, x, y, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << x << "," << y;
    return u;
}

// Puts the unit straight into an action with a target (or a goal).
void set_action(Unit *u, int code, Unit *target, int gx = -1, int gy = -1) {
    // The order code goes in first and the fields after it, so the target and goal the tick sees
    // are the ones given here, whatever ord_set_now leaves in them. A target overrides gx and gy
    // with its own tile.
    ord_set_now(u, code);
    u->target = target ? unit_ref(target) : UNIT_REF_NONE;
    u->goal_x = int16_t(target ? target->tx : gx);
    u->goal_y = int16_t(target ? target->ty : gy);
    // Cleared last, so a pending order found after the tick is the tick's own answer. A test that
    // needs an order waiting must set pending after this call.
    u->pending = ACT_NONE;
}

// Sound events of the test, by letter and subject.
struct Heard {
    uint32_t event;
    const void *subject;
    uint64_t x, y;
};
// Shared by the recorder and the counter. Subjects are kept as raw pointers and are compared by
// address, never read through.
std::vector<Heard> heard;
int64_t record_sound(uint32_t event, void *subject, uint64_t x, uint64_t y, int32_t) {
    heard.push_back({event, subject, x, y});
    return 0;
}
// A null subject counts the event from any source. The comparison yields 0 or 1, which is added to
// the count.
int count_heard(uint32_t event, const void *subject = nullptr) {
    int n = 0;
    for (const Heard &h : heard) n += h.event == event && (!subject || h.subject == subject);
    return n;
}
void listen() {
    // Emptied before the hook goes in, so a test that loops over cases counts each one from zero.
    heard.clear();
    sound_event_hook = record_sound;
}

// A seed whose next draws satisfy `ok` (first, second draw).
template <class F>
uint32_t seed_where(F ok) {
    // Tries seeds one by one and returns the first that fits. The generator is left two draws
    // further on, so the caller must seed it again with the result before running the code under
    // test. For a fixed low byte and a fixed direction, about one seed in 256 * 8 = 2048 fits, far
    // inside the limit.
    for (uint32_t s = 1; s < 1000000; ++s) {
        rng_set_seed(s);
        const uint32_t a = rng_next(0);
        const uint32_t b = rng_next(0);
        if (ok(a, b)) return s;
    }
    ADD_FAILURE() << "no seed";
    return 0;
}

} // namespace

// ---- Idle ------------------------------------------------------------------------------------

TEST(ActIdle, DrawDecidesTurnWanderOrNothing) {
    // The low byte of the first draw picks the outcome: 0 turns one step down, 1 to 3 one step up,
    // and from 4 on the facing stays. A critter also wanders for 4 to 50, so 50 and 51 test both
    // sides of that limit. A soldier does nothing with the same 50.
    struct Case {
        int type;
        int draw;    // low byte of the first draw
        int facing;  // expected facing (start 4)
        bool orders; // a move order to the neighbour tile
    };
    for (const Case &c :
         {Case{r::SOLDIER, 0, 3, false}, Case{r::SOLDIER, 1, 5, false}, Case{r::SOLDIER, 3, 5, false},
          Case{r::SOLDIER, 4, 4, false}, Case{r::SOLDIER, 50, 4, false}, Case{r::SOLDIER, 200, 4, false},
          Case{r::CRITTER, 2, 5, false}, Case{r::CRITTER, 4, 4, true}, Case{r::CRITTER, 50, 4, true},
          Case{r::CRITTER, 51, 4, false}, Case{r::CRITTER, 255, 4, false}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " draw " << c.draw);
        world();
        Unit *u = place(c.type, 10, 10, c.type == r::CRITTER ? OWNER_NEUTRAL : 0);
        // Facing 4 has 3 and 5 as neighbours, so a turn either way shows without wrapping past 7
        // or 0.
        u->facing = 4;
        u->redraw = 0;
        // Direction 2 (east) for the wander.
        const uint32_t s =
            seed_where([&](uint32_t a, uint32_t b) { return int(a & 0xFF) == c.draw && (b & 7) == 2; });
        // Seeding again is needed here because seed_where has already used up the two draws it
        // tested.
        rng_set_seed(s);
        act_idle(u);
        EXPECT_EQ(u->facing, c.facing);
        // The 0x20 bit must be set exactly when the facing changed. It was cleared above, so a set
        // bit comes from this call.
        EXPECT_EQ(bool(u->redraw & 0x20), c.facing != 4);
        if (c.orders) {
            EXPECT_EQ(u->pending, ACT_MOVE);
            EXPECT_EQ(u->goal_x, 11);
            EXPECT_EQ(u->goal_y, 10);
        } else {
            EXPECT_EQ(u->pending, ACT_NONE);
        }
    }
}

TEST(ActIdle, CritterAtTheEdgeStaysWhenTheStepLeavesTheMap) {
    world();
    Unit *u = place(r::CRITTER, 31, 0, OWNER_NEUTRAL);
    // North-east (1) from the top-right corner clamps to the same tile.
    rng_set_seed(seed_where([](uint32_t a, uint32_t b) { return (a & 0xFF) == 10 && (b & 7) == 1; }));
    act_idle(u);
    EXPECT_EQ(u->pending, ACT_NONE);
    // West (6) is a real step.
    rng_set_seed(seed_where([](uint32_t a, uint32_t b) { return (a & 0xFF) == 10 && (b & 7) == 6; }));
    // The first call left no order behind, so the same unit can be used again from the same tile.
    act_idle(u);
    EXPECT_EQ(u->pending, ACT_MOVE);
    EXPECT_EQ(u->goal_x, 30);
    EXPECT_EQ(u->goal_y, 0);
}

TEST(ActIdle, ShipsAndFlyersBobWithAPeriodOfEightToFifteen) {
    // The rows give a strip of water 16 wide and 3 high in the top left corner, enough for the
    // tanker at (4, 1). The flyer is placed outside it at (10, 10).
    world({"~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~"}, 32);
    for (int type : {r::TANKER, r::FLYER}) {
        SCOPED_TRACE(type);
        Unit *u = place(type, type == r::TANKER ? 4 : 10, type == r::TANKER ? 1 : 10, 0);
        ASSERT_TRUE((unit_type_flags(type) & UTF_NAVAL) || (u->flags & UF_AIR));
        u->facing = 2;
        u->bob = 0;
        u->bob_timer = 0;
        rng_set_seed(77);
        int toggles = 0, last = -1;
        // Even at the longest gap of 16 calls, 400 calls hold about 25 toggles, so the check for
        // more than 20 does not depend on the seed.
        for (int i = 0; i < 400; ++i) {
            const uint8_t before = u->bob;
            act_idle(u);
            EXPECT_EQ(u->facing, 2);
            EXPECT_EQ(u->pending, ACT_NONE);
            if (u->bob != before) {
                ++toggles;
                // The timer is loaded at the toggle, and the next toggle comes one call after it
                // has run out: a timer of 8 gives a gap of 9 calls, a timer of 15 a gap of 16.
                EXPECT_GE(u->bob_timer, 8);
                EXPECT_LE(u->bob_timer, 15);
                if (last >= 0) {
                    EXPECT_GE(i - last, 9);
                    EXPECT_LE(i - last, 16);
                }
                last = i;
            }
        }
        EXPECT_GT(toggles, 20);
    }
}

// ---- Stand and attack tick ----------------------------------------------------------------------

// Where the tick drops an attack, and what the unit falls back to.
TEST(ActStand, DroppedAttacksFallBack) {
    // Both plain attacks and the wall attack fall back to ACT_STOP, and the unit attacks keep
    // their target reference. The stand-ground attack falls back to ACT_STAND_GROUND and clears
    // the target, so the unit goes on holding its post.
    enum Setup { GONE, UNREACHABLE, OUT_OF_RANGE, NO_WALL };
    struct Case {
        const char *name;
        int action;
        Setup setup;
        int pending;
        bool keeps_target;
    };
    for (const Case &c : {
             Case{"attack, target gone", ACT_ATTACK_UNIT, GONE, ACT_STOP, true},
             Case{"stand-ground attack, target gone", ACT_STAND_GROUND_ATTACK, GONE, ACT_STAND_GROUND, false},
             Case{"attack in place, target gone", ACT_ATTACK_IN_PLACE, GONE, ACT_STOP, true},
             Case{"attack, cannot reach its kind", ACT_ATTACK_UNIT, UNREACHABLE, ACT_STOP, true},
             Case{"stand-ground, cannot reach its kind", ACT_STAND_GROUND_ATTACK, UNREACHABLE,
                  ACT_STAND_GROUND, false},
             Case{"attack in place, out of range", ACT_ATTACK_IN_PLACE, OUT_OF_RANGE, ACT_STOP, true},
             Case{"stand-ground, out of range", ACT_STAND_GROUND_ATTACK, OUT_OF_RANGE, ACT_STAND_GROUND,
                  false},
             Case{"wall attack, the wall is gone", ACT_ATTACK_WALL, NO_WALL, ACT_STOP, true},
         }) {
        SCOPED_TRACE(c.name);
        world();
        Unit *a = place(RANGED, 10, 10, 0);
        // The far target stands ten tiles away and the near one two, so in the other setups range
        // is not what drops the attack.
        Unit *t = place(r::SOLDIER + 1, c.setup == OUT_OF_RANGE ? 20 : 12, 10, 1);
        // The target is a ground unit, so a mask with the air bit alone puts it out of reach at
        // any distance.
        if (c.setup == UNREACHABLE) utype_attack_mask[RANGED] = HIT_AIR;
        if (c.action == ACT_ATTACK_WALL)
            set_action(a, c.action, nullptr, 11, 10);
        else
            set_action(a, c.action, t);
        if (c.setup == GONE) t->seen_by = 0; // out of sight
        EXPECT_EQ(act_tick_stand(a), 1);
        EXPECT_EQ(a->pending, c.pending);
        // The wall attack has a goal tile and no target from the start, so there is nothing to
        // keep or clear.
        if (c.action != ACT_ATTACK_WALL) {
            EXPECT_EQ(a->target != UNIT_REF_NONE, c.keeps_target);
        }
        EXPECT_EQ(a->cooldown, 0) << "no shot";
    }
}

TEST(ActStand, TargetGoneTakesAWaitingOrderFirst) {
    world();
    Unit *a = place(RANGED, 10, 10, 0);
    Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
    set_action(a, ACT_STAND_GROUND_ATTACK, t);
    // With an order already waiting, the tick takes that order at once: it becomes the action in
    // the same call and no fallback is left pending. The stand-ground cases above had nothing
    // waiting and got ACT_STAND_GROUND instead.
    a->pending = ACT_PATROL;
    // Being inside something makes a target count as gone, just as being out of sight does in the
    // cases above.
    t->state |= US_INSIDE;
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->action, ACT_PATROL);
    EXPECT_EQ(a->pending, ACT_NONE);
}

TEST(ActStand, InRangeFacesTheTargetAndStartsTheCooldown) {
    world();
    listen();
    Unit *a = place(RANGED, 10, 10, 0);
    Unit *t = place(r::SOLDIER + 1, 13, 13, 1);
    set_action(a, ACT_ATTACK_UNIT, t);
    // Facing runs clockwise in eighths from 0 for north. The target is three tiles east and three
    // south, so starting from 0 the turn to 3 cannot pass by chance.
    a->facing = 0;
    a->redraw = 0;
    // With zero attack ticks the cooldown check below would hold even if no shot had started.
    ASSERT_GT(utype_attack_ticks[RANGED], 1);
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->facing, 3); // south-east
    EXPECT_TRUE(a->redraw & 0x20);
    EXPECT_EQ(a->cooldown, utype_attack_ticks[RANGED]);
    EXPECT_EQ(count_heard(SEV_WEAPON, a), 1);
    EXPECT_EQ(a->pending, ACT_NONE);
    EXPECT_EQ(t->hp, utype_hit_points[r::SOLDIER + 1]) << "the blow lands at the strike, not here";
}

TEST(ActStand, ChasingTargetKeepsTheNewOrder) {
    world();
    Unit *a = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 15, 9, 1);
    set_action(a, ACT_ATTACK_UNIT, t);
    // Cleared so that finding the flag set after the tick shows that the tick gave the order
    // again. The target is ten tiles off, out of a melee unit's reach.
    a->state &= uint16_t(~US_NEW_ORDER);
    EXPECT_EQ(act_tick_stand(a), 1);
    // Re-ordered at the target: the chase stands, nothing falls back to 2.
    EXPECT_EQ(a->pending, ACT_ATTACK_UNIT);
    EXPECT_EQ(a->target, unit_ref(t));
    EXPECT_EQ(a->goal_x, 15);
    EXPECT_EQ(a->goal_y, 9);
    EXPECT_TRUE(a->state & US_NEW_ORDER);
    EXPECT_EQ(a->cooldown, 0);
}

TEST(ActStand, FollowingAUnitThatStoppedFollowingEnds) {
    world();
    Unit *a = place(r::SOLDIER, 5, 5, 0);
    Unit *friend_ = place(r::SOLDIER, 6, 5, 0);
    // The followed unit is attacking, an action that cannot be followed. The follower's waiting
    // ACT_FOLLOW therefore turns into a move to its own tile (5, 5), which ends the follow where
    // it stands.
    set_action(friend_, ACT_ATTACK_UNIT, nullptr);
    set_action(a, ACT_ENGAGE, friend_);
    // Set after set_action, which clears pending.
    a->pending = ACT_FOLLOW;
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->pending, ACT_MOVE);
    EXPECT_EQ(a->goal_x, 5);
    EXPECT_EQ(a->goal_y, 5);
    EXPECT_EQ(a->target, UNIT_REF_NONE);
}

TEST(ActStand, ShipsFireBroadsideSubmergedOnesFaceTheTarget) {
    world(std::vector<std::string>(32, std::string(32, '~')), 32);
    struct Case {
        bool submerged;
        int facing;
    };
    // The world is built once for both cases, so the second pair stands four rows lower, clear of
    // the first. The flag belongs to the type and is set or cleared explicitly for each case
    // before the ships are placed.
    for (const Case &c : {Case{false, 0}, Case{true, 2}}) {
        if (c.submerged)
            utype_flags[r::TANKER] |= UTF_SUBMERGED;
        else
            utype_flags[r::TANKER] &= ~uint32_t(UTF_SUBMERGED);
        Unit *s = place(r::TANKER, 10, 10 + 4 * c.submerged, 0);
        Unit *t = place(r::TANKER + 1, 13, 10 + 4 * c.submerged, 1);
        set_action(s, ACT_ATTACK_UNIT, t);
        // Facing 7 is north-west. The target lies due east, so the broadside facings are 0 and 4:
        // north is one step from 7, south three.
        s->facing = 7;
        EXPECT_EQ(act_tick_stand(s), 1);
        // East of it: broadside is north (from north-west) or south; submerged faces east.
        if (c.submerged)
            EXPECT_EQ(s->facing, 2);
        else
            EXPECT_EQ(s->facing, act_turn_lookup(2, 7));
        // Makes sure the broadside answer differs from facing the target, or the two cases could
        // not be told apart.
        EXPECT_NE(act_turn_lookup(2, 7), 2);
        EXPECT_GT(s->cooldown, 0);
    }
}

// Splash weapons hold fire over their own units; a human player's at one
// (itself included), a computer player's at three.
TEST(ActStand, FriendlyFireGuard) {
    // The attacker counts as one of the own units when it stands in the square: for a computer
    // player two others and itself make 3, which reaches its limit, while two alone do not.
    // Without the splash flag the count does not matter, for a wall as for a unit.
    struct Case {
        const char *name;
        int owner;       // 0 human, 1 computer
        bool splash;     // UTF_GROUND_ATTACK
        int action;      // 16 (ground target) or 11 (wall)
        int own_near;    // own units on the 3x3 around the aim tile
        bool self_close; // the attacker itself stands in the square
        bool dropped;
    };
    for (const Case &c : {
             Case{"human, nobody near", 0, true, ACT_ATTACK_IN_PLACE, 0, false, false},
             Case{"human, one near", 0, true, ACT_ATTACK_IN_PLACE, 1, false, true},
             Case{"human, itself near", 0, true, ACT_ATTACK_IN_PLACE, 0, true, true},
             Case{"human, no splash", 0, false, ACT_ATTACK_IN_PLACE, 2, false, false},
             Case{"computer, two near", 1, true, ACT_ATTACK_IN_PLACE, 2, false, false},
             Case{"computer, three near", 1, true, ACT_ATTACK_IN_PLACE, 3, false, true},
             Case{"computer, two and itself", 1, true, ACT_ATTACK_IN_PLACE, 2, true, true},
             Case{"wall, human, splash, one near", 0, true, ACT_ATTACK_WALL, 1, false, true},
             Case{"wall, human, no splash, one near", 0, false, ACT_ATTACK_WALL, 1, false, false},
             Case{"wall, computer, no splash, three near", 1, false, ACT_ATTACK_WALL, 3, false, false},
         }) {
        SCOPED_TRACE(c.name);
        // The aim tile (15, 10) is a wall for the wall cases.
        std::vector<std::string> rows(32, std::string(32, '.'));
        if (c.action == ACT_ATTACK_WALL) rows[10][15] = '#';
        world(rows, 32);
        if (c.splash) utype_flags[RANGED] |= UTF_GROUND_ATTACK;
        // Owner and type change together: for owner 0 the enemy is owner 1 with r::SOLDIER + 1,
        // for owner 1 it is owner 0 with r::SOLDIER.
        const int enemy = 1 - c.owner;
        // The square around (15, 10) covers x 14 to 16 and y 9 to 11. An attacker at (14, 9)
        // stands on its corner, while one at (12, 10) is two columns outside.
        Unit *a = place(RANGED, c.self_close ? 14 : 12, c.self_close ? 9 : 10, c.owner);
        Unit *t = c.action == ACT_ATTACK_WALL ? nullptr : place(r::SOLDIER + 1 - c.owner, 15, 10, enemy);
        // All three spots lie in the square, and none is the aim tile or the attacker's close
        // position, so the units never compete for a tile.
        const int spots[3][2] = {{16, 11}, {15, 11}, {16, 9}};
        for (int i = 0; i < c.own_near; ++i) place(r::SOLDIER, spots[i][0], spots[i][1], c.owner);
        // Own units just outside the square never count.
        place(r::SOLDIER, 17, 10, c.owner);
        place(r::SOLDIER, 13, 12, c.owner);
        if (t)
            set_action(a, c.action, t);
        else
            set_action(a, c.action, nullptr, 15, 10);
        EXPECT_EQ(act_tick_stand(a), 1);
        if (c.dropped) {
            EXPECT_EQ(a->pending, ACT_STOP);
            EXPECT_EQ(a->cooldown, 0);
        } else {
            EXPECT_EQ(a->pending, ACT_NONE);
            EXPECT_GT(a->cooldown, 0) << "fired";
        }
    }
}

// Aim tiles at and past the map's corner: the square is read only where it
// lies on the map.
TEST(ActStand, FriendlyFireGuardAtTheEdgeOfTheMap) {
    world();
    utype_flags[RANGED] |= UTF_GROUND_ATTACK;
    // At (3, 3) the attacker is outside the square around (0, 0), whose part on the map is x and y
    // from 0 to 1. The soldier at (1, 1) alone makes the count that stops a human player's shot.
    Unit *a = place(RANGED, 3, 3, 0);
    place(r::SOLDIER, 1, 1, 0);
    set_action(a, ACT_ATTACK_IN_PLACE, nullptr, 0, 0);
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->pending, ACT_STOP) << "the own unit at (1, 1) counts";
    // A goal off the map (a damaged save) reads nothing off the map.
    set_action(a, ACT_ATTACK_GROUND, nullptr, -7, 40);
    EXPECT_EQ(act_tick_stand(a), 1);
    // set_action has cleared the earlier answer, so the ACT_STOP checked below is this tick's own:
    // a wall attack aimed off the map is dropped.
    set_action(a, ACT_ATTACK_WALL, nullptr, -1, -1);
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->pending, ACT_STOP);
}

// A unit holding its ground answers enemies with the stand-ground attack,
// and that attack fires.
TEST(ActStand, StandGroundAcquiresWithTheFiringAction) {
    world();
    listen();
    Unit *a = place(RANGED, 10, 10, 0);
    Unit *e = place(r::SOLDIER + 1, 13, 10, 1);
    ord_set_now(a, ACT_STAND_GROUND);
    a->state &= uint16_t(~US_NEW_ORDER);
    EXPECT_EQ(act_tick_stand(a), 1);
    EXPECT_EQ(a->pending, ACT_STAND_GROUND_ATTACK);
    EXPECT_EQ(a->target, unit_ref(e));
    // The enemy must not come closer: it stays frozen.
    e->state |= US_FROZEN;
    // The direct tick above only left the attack pending. Full simulation steps must now make it
    // the current action and fire, within 200 steps; the loop ends at the first shot.
    int shots = 0;
    for (int i = 0; i < 200 && shots == 0; ++i) {
        sim_tick();
        shots = count_heard(SEV_WEAPON, a);
    }
    EXPECT_GT(shots, 0);
    EXPECT_EQ(a->action, ACT_STAND_GROUND_ATTACK);
    EXPECT_EQ(a->tx, 10) << "held its post";
}

TEST(ActStand, StandGroundPostNeverWalksOff) {
    world();
    Unit *a = place(RANGED, 10, 10, 0);
    Unit *e = place(r::SOLDIER + 1, 13, 10, 1);
    // Here the attack comes from a player's command instead of the unit's own search, and it must
    // fall back to the same post.
    ord_command(a, 13, 10, e, cmd_15);
    EXPECT_EQ(a->pending, ACT_STAND_GROUND_ATTACK);
    e->state |= US_FROZEN;
    for (int i = 0; i < 30; ++i) sim_tick();
    // The enemy walks out of reach: the post returns to 13, not 2.
    place_take_off_tile(e);
    e->tx = 25;
    e->px = 25 * 32;
    place_put_on_tile(e);
    for (int i = 0; i < 60; ++i) sim_tick();
    // Either stand-ground action will do. What must not happen is ACT_STOP or a step away from
    // (10, 10).
    EXPECT_TRUE(a->action == ACT_STAND_GROUND || a->action == ACT_STAND_GROUND_ATTACK) << int(a->action);
    EXPECT_EQ(a->tx, 10);
    EXPECT_EQ(a->ty, 10);
}

TEST(ActStand, CooldownRestartsAGroundUnitButNotAFlyer) {
    struct Case {
        int type;
        bool rests;
    };
    for (const Case &c : {Case{RANGED, true}, Case{r::FLYER, false}}) {
        SCOPED_TRACE(c.type);
        world();
        listen();
        Unit *a = place(c.type, 10, 10, 0);
        Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
        set_action(a, ACT_ATTACK_UNIT, t);
        // A cooldown of 9 is still running when the tick comes. The ground unit copies it into its
        // wait, restarts the attack animation and makes no shot. The flyer fires at once and its
        // cooldown is overwritten with the full attack ticks.
        a->cooldown = 9;
        a->wait = 1;
        a->anim_pos = 1234;
        EXPECT_EQ(act_tick_stand(a), 1);
        if (c.rests) {
            EXPECT_EQ(a->wait, 9);
            EXPECT_NE(a->anim_pos, 1234) << "the attack animation restarted";
            EXPECT_EQ(count_heard(SEV_WEAPON), 0);
            EXPECT_EQ(a->cooldown, 9);
        } else {
            EXPECT_EQ(count_heard(SEV_WEAPON), 1);
            EXPECT_EQ(a->cooldown, utype_attack_ticks[c.type]);
        }
    }
}

// A ground unit rests out its cooldown, so haste does not make it fire
// faster; a flyer never rests, so haste does.
TEST(ActStand, ShotRhythmUnderHaste) {
    fx::AnimScripts s;
    s.mobile(ANIM_STAND, {fx::anim_wait(8), fx::anim_end(), fx::anim_jump(0)});
    s.mobile(ANIM_WALK, {fx::anim_wait(8), fx::anim_end(), fx::anim_jump(0)});
    // The cycle ends where the loop begins, so the cooldown (the script's
    // length up to its second end) is one cycle at normal speed.
    s.mobile(ANIM_ATTACK, {fx::anim_end(), fx::anim_wait_scaled(6), fx::anim_strike(),
                           fx::anim_wait_scaled(6), fx::anim_jump(0)});
    struct Case {
        int type;
        bool haste;
    };
    // Indexed by air first, then haste: shots[0][1] is the hasted ground unit, shots[1][0] the
    // flyer at normal speed.
    int shots[2][2] = {};
    for (const Case &c :
         {Case{RANGED, false}, Case{RANGED, true}, Case{r::FLYER, false}, Case{r::FLYER, true}}) {
        world();
        // The order matters: the open archives are closed, the new scripts are opened and loaded,
        // and the roster is armed after that, so the attack ticks fit this attack script. Its two
        // waits of 6 make a cycle of 12 ticks.
        res_close_all();
        fx::AnimArchive archive(s.image());
        utype_speed_rating[0] = 0; // ratings again from these scripts
        ASSERT_EQ(anim_load(), 0);
        arm_roster();
        ASSERT_GT(utype_attack_ticks[c.type], 0);
        listen();
        Unit *a = place(c.type, 10, 10, 0);
        Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
        // The target must outlast all 1200 steps in one place, since its death or departure would
        // end the attack and cut the count short. The type's hit points are raised along with its
        // own, so it never has more than its maximum.
        t->state |= US_FROZEN;
        utype_hit_points[r::SOLDIER + 1] = 60000;
        t->hp = 60000;
        ord_command(a, t->tx, t->ty, t, cmd_9);
        a->t_speed = c.haste ? 1000 : 0;
        for (int i = 0; i < 1200; ++i) sim_tick();
        EXPECT_EQ(a->action, ACT_ATTACK_UNIT);
        shots[c.type == r::FLYER][c.haste] = count_heard(SEV_WEAPON, a);
    }
    SCOPED_TRACE(testing::Message() << "ground " << shots[0][0] << "/" << shots[0][1] << " air "
                                    << shots[1][0] << "/" << shots[1][1]);
    EXPECT_GT(shots[0][0], 10);
    EXPECT_LE(shots[0][1], shots[0][0]) << "haste must not raise a ground unit's rate of fire";
    // The bound is one and a half times in whole numbers: 100 shots at normal speed call for at
    // least 150 under haste.
    EXPECT_GE(shots[1][1], shots[1][0] * 3 / 2) << "a hasted flyer fires faster";
}

// ---- Moves, patrols, follows, the ground approach ------------------------------------------------

TEST(ActMoves, ArrivalStopsAndForgetsTheAttacker) {
    for (int code : {ACT_MOVE, ACT_ATTACK_MOVE, ACT_ADVANCE}) {
        world();
        Unit *a = place(r::SOLDIER, 5, 5, 0);
        Unit *e = place(r::SOLDIER + 1, 9, 5, 1);
        // No goal is given, so the unit counts as already arrived and the first tick ends the
        // order. The attacker is set after the order so that there is something to forget.
        ord_set_now(a, code);
        a->attacker = unit_ref(e);
        EXPECT_EQ(act_tick(a), 1);
        EXPECT_EQ(a->pending, ACT_STOP);
        EXPECT_EQ(a->attacker, UNIT_REF_NONE);
    }
}

TEST(ActMoves, PatrolTurnsBackAtEachEnd) {
    world();
    Unit *a = place(r::SOLDIER, 5, 5, 0);
    // ord_command leaves the order pending and ord_commit makes it the action, which is why both
    // are needed before act_tick. The patrol then has its home at (5, 5) and its goal at (12, 5).
    ord_command(a, 12, 5, nullptr, cmd_patrol_or_hold);
    ord_commit(a);
    EXPECT_EQ(a->home_x, 5);
    // Arrived at the far end: back toward the start, which becomes the far end.
    place_take_off_tile(a);
    // The tile is changed but px is not: the tick judges arrival by the tile. Goal and home then
    // swap, so the goal x becomes 5 and the home x 12.
    a->tx = 12;
    place_put_on_tile(a);
    EXPECT_EQ(act_tick(a), 1);
    EXPECT_EQ(a->pending, ACT_PATROL);
    EXPECT_EQ(a->goal_x, 5);
    EXPECT_EQ(a->home_x, 12);
}

TEST(ActMoves, GroundApproachEndsInTheGroundAttack) {
    // The target point lies across water, in another region: the approach
    // must still end in 17, not start another approach.
    std::vector<std::string> rows(32, std::string(32, '.'));
    // Water in columns 16 and 17 of every row cuts the map in two. The unit at x 15 stands on the
    // last land column before it and cannot walk any nearer to the goal at x 22.
    for (auto &row : rows) row[16] = row[17] = '~';
    world(rows, 32);
    Unit *a = place(RANGED, 15, 10, 0);
    ord_command(a, 22, 10, nullptr, cmd_17_move_region);
    EXPECT_EQ(a->pending, ACT_ATTACK_GROUND_APPROACH);
    ord_commit(a);
    EXPECT_EQ(act_tick(a), 1);
    EXPECT_EQ(a->pending, ACT_ATTACK_GROUND);
    EXPECT_EQ(a->goal_x, 22);
    EXPECT_EQ(a->goal_y, 10);
}

TEST(ActMoves, FollowTicks) {
    enum Where { NEAR, FAR, GONE };
    // Near a unit that can be followed, a follow becomes a guard, and a guard whose unit gets far
    // away becomes a follow again. If the near unit is attacking, the follow ends in ACT_STOP and
    // the guard in a move to its own tile.
    struct Case {
        const char *name;
        int action;        // 6 or 7
        int target_action; // 3 has the follow bit, 9 lacks it
        Where where;
        int pending;
    };
    for (const Case &c : {
             Case{"follow, near a mover", ACT_FOLLOW, ACT_MOVE, NEAR, ACT_FOLLOW_GUARD},
             Case{"follow, near an attacker", ACT_FOLLOW, ACT_ATTACK_UNIT, NEAR, ACT_STOP},
             Case{"follow, far", ACT_FOLLOW, ACT_MOVE, FAR, ACT_FOLLOW},
             Case{"follow, gone", ACT_FOLLOW, ACT_MOVE, GONE, ACT_STOP},
             Case{"guard, near a mover", ACT_FOLLOW_GUARD, ACT_MOVE, NEAR, ACT_NONE},
             Case{"guard, far", ACT_FOLLOW_GUARD, ACT_MOVE, FAR, ACT_FOLLOW},
             Case{"guard, the followed one attacks", ACT_FOLLOW_GUARD, ACT_ATTACK_UNIT, NEAR, ACT_MOVE},
         }) {
        SCOPED_TRACE(c.name);
        world();
        Unit *a = place(r::SOLDIER, 5, 5, 0);
        // Far is ten tiles away, near is one. The gone case also uses the near tile, so the
        // US_INSIDE flag alone makes the difference.
        Unit *f = place(r::SOLDIER, c.where == FAR ? 15 : 6, 5, 0);
        ord_set_now(f, c.target_action);
        set_action(a, c.action, f);
        if (c.where == GONE) f->state |= US_INSIDE;
        EXPECT_EQ(act_tick(a), 1);
        EXPECT_EQ(a->pending, c.pending);
        if (c.pending == ACT_FOLLOW) {
            EXPECT_EQ(a->target, unit_ref(f));
        }
        if (c.pending == ACT_MOVE) {
            EXPECT_EQ(a->goal_x, 5);
        }
    }
}

// ---- Tower --------------------------------------------------------------------------------------

TEST(ActTower, ShootsTheBestTargetInReach) {
    world();
    listen();
    utype_attack_mask[r::TOWER] = HIT_GROUND;
    utype_attack_range[r::TOWER] = 5;
    // Missile 0 is a real kind and does not mean none: the shot below must leave one record in the
    // effect table.
    utype_missile[r::TOWER] = 0;
    Unit *tw = place(r::TOWER, 10, 10, 0);
    ord_set_now(tw, ACT_TOWER);
    Unit *e = place(r::SOLDIER + 1, 25, 25, 1);
    // The enemy is 15 tiles away on each axis against a range of 5. Being the last attacker does
    // not make it a target, and the tick forgets it.
    tw->attacker = unit_ref(e);
    EXPECT_EQ(act_tick(tw), 1) << "nothing in reach";
    EXPECT_EQ(tw->attacker, UNIT_REF_NONE);
    EXPECT_EQ(count_heard(SEV_T), 0);
    place_take_off_tile(e);
    // Three tiles east and one south of the tower, inside its range of 5. Tile and pixel positions
    // are moved together between leaving the map and going back on it.
    unit_set_tile(e, 13, 11);
    e->px = 13 * 32;
    e->py = 11 * 32;
    place_put_on_tile(e);
    // The tower's tick returns 0 when it shoots and 1 when it finds nothing to shoot at.
    EXPECT_EQ(act_tick(tw), 0);
    EXPECT_EQ(count_heard(SEV_T, tw), 1);
    int missiles = 0;
    for (const EffectRecord &m : effect_table) missiles += !(m.status & EFS_FREE);
    EXPECT_EQ(missiles, 1);
}

// ---- Explosion ----------------------------------------------------------------------------------

TEST(ActExplode, EachNeighbourIsHitOnceTwiceIfStillStanding) {
    world();
    listen();
    Unit *bomb = place(r::SOLDIER, 10, 10, 0);
    ord_set_now(bomb, ACT_DEMOLISH_POINT);
    // A barracks (800 hp, 3x3) covers three of the neighbour tiles.
    Unit *barracks = place(r::BARRACKS, 11, 9, 1);
    ASSERT_EQ(map_ground_unit(11, 9), barracks);
    ASSERT_EQ(map_ground_unit(11, 11), barracks);
    barracks->hp = 800;
    ASSERT_EQ(map_ground_unit(9, 9), nullptr);
    // A neighbour loses 400 in all: 500 leaves 100, and 150 is not enough to survive. The unit at
    // (10, 13) is three rows away and must lose nothing.
    Unit *strong = place(r::SOLDIER + 1, 9, 11, 1);
    strong->hp = 500;
    Unit *weak = place(r::SOLDIER + 1, 10, 11, 1);
    weak->hp = 150;
    Unit *far = place(r::SOLDIER + 1, 10, 13, 1);
    const int far_hp = far->hp;
    EXPECT_EQ(act_tick(bomb), 1);
    EXPECT_EQ(barracks->hp, 800 - 400) << "once, not once per tile";
    EXPECT_EQ(strong->hp, 100);
    EXPECT_FALSE(unit_alive(weak));
    EXPECT_EQ(far->hp, far_hp);
    EXPECT_FALSE(unit_alive(bomb));
    ASSERT_EQ(count_heard(SEV_EXPLOSION_AT), 1);
    for (const Heard &h : heard)
        if (h.event == SEV_EXPLOSION_AT) {
            EXPECT_EQ(h.x, 10u);
            EXPECT_EQ(h.y, 10u);
        }
    int explosions = 0;
    for (const EffectRecord &m : effect_table) explosions += !(m.status & EFS_FREE) && m.kind == 23;
    EXPECT_GE(explosions, 3);
}

TEST(ActExplode, AtTheCornerTilesOffTheMapAreSkipped) {
    world();
    // Five of the eight neighbour tiles lie off the map here. The victim at (1, 1) still takes the
    // full 400, from 1000 down to 600.
    Unit *bomb = place(r::SOLDIER, 0, 0, 0);
    ord_set_now(bomb, ACT_DEMOLISH_POINT);
    Unit *v = place(r::SOLDIER + 1, 1, 1, 1);
    v->hp = 1000;
    EXPECT_EQ(act_tick(bomb), 1);
    EXPECT_EQ(v->hp, 600);
    EXPECT_FALSE(unit_alive(bomb));
}

// ---- Strike ---------------------------------------------------------------------------------------

TEST(ActStrike, WhatABlowDoes) {
    // The blow follows the attacker's action and type: melee hurts the unit or changes the wall
    // tile at once, while a shot only puts a missile into the effect table and the target is still
    // unhurt when act_strike returns.
    enum Kind { MELEE_UNIT, MELEE_WALL, RANGED_UNIT, NEW_ORDER, NOT_ATTACKING };
    struct Case {
        const char *name;
        Kind kind;
        bool hurts;
        bool missile;
        bool wall;
    };
    for (const Case &c : {
             Case{"melee at a unit", MELEE_UNIT, true, false, false},
             Case{"melee at a wall", MELEE_WALL, false, false, true},
             Case{"a shot", RANGED_UNIT, false, true, false},
             Case{"a new order waits", NEW_ORDER, false, false, false},
             Case{"not an attack", NOT_ATTACKING, false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(32, std::string(32, '.'));
        // Rows are indexed y first, so the wall is at (11, 10) and the enemy at (10, 11). Both
        // touch the attacker at (10, 10), which lets every case check that the other one was left
        // alone.
        rows[10][11] = '#';
        world(rows, 32);
        rng_set_seed(5);
        Unit *a = place(c.kind == RANGED_UNIT ? RANGED : r::SOLDIER, 10, 10, 0);
        Unit *t = place(r::SOLDIER + 1, 10, 11, 1);
        if (c.kind == MELEE_WALL)
            set_action(a, ACT_ATTACK_WALL, nullptr, 11, 10);
        else
            set_action(a, c.kind == NOT_ATTACKING ? ACT_MOVE : ACT_ATTACK_UNIT, t);
        if (c.kind == NEW_ORDER) a->state |= US_NEW_ORDER;
        // A strike ends invisibility even when the action is not an attack. With a new order
        // waiting, act_strike leaves the timer at 50, so that check comes before the timer is
        // cleared.
        a->t_invisible = 50;
        const uint16_t wall_before = map_tiles[map_index(11, 10)];
        act_strike(a);
        EXPECT_EQ(a->t_invisible, c.kind == NEW_ORDER ? 50 : 0);
        EXPECT_EQ(t->hp < utype_hit_points[r::SOLDIER + 1], c.hurts);
        int missiles = 0;
        for (const EffectRecord &m : effect_table) missiles += !(m.status & EFS_FREE);
        EXPECT_EQ(missiles > 0, c.missile);
        EXPECT_EQ(map_tiles[map_index(11, 10)] != wall_before, c.wall);
    }
}

// ---- A whole fight --------------------------------------------------------------------------------

namespace {

// One hash of the trace lines of every unit and effect in use.
uint64_t world_hash() {
    char line[HASH_LINE_MAX];
    // The standard 64-bit FNV-1a offset basis. The hash is chained from line to line in slot
    // order, so the same units in other slots would give another value.
    uint64_t h = 0xcbf29ce484222325ull;
    for (int s = 0; s < UNIT_SLOTS; ++s)
        if (!(unit_table[s].state & US_FREE)) h = fnv1a64(h, line, trace_unit_line(s, line));
    for (int s = 0; s < EFFECT_SLOTS; ++s)
        if (!(effect_table[s].status & EFS_FREE)) h = fnv1a64(h, line, trace_effect_line(s, line));
    return h;
}

// Two melee and two ranged units fight to the end; the trace is one world
// hash per step. Returns the steps taken.
int fight(std::vector<uint64_t> &trace) {
    world();
    // World and seed are set up inside the function, so a second call starts from the same state
    // and must give the same trace.
    rng_set_seed(1234);
    Unit *units[4] = {place(r::SOLDIER, 8, 10, 0), place(RANGED, 6, 11, 0), place(r::SOLDIER + 1, 20, 10, 1),
                      place(RANGED + 1, 22, 9, 1)};
    // Each side attack-moves at the other.
    ord_command(units[0], 20, 10, nullptr, cmd_attack);
    ord_command(units[1], 20, 10, nullptr, cmd_attack);
    ord_command(units[2], 8, 10, nullptr, cmd_attack);
    ord_command(units[3], 8, 10, nullptr, cmd_attack);
    for (int step = 0; step < 6000; ++step) {
        // Checked before the step, so the returned count equals the number of hashes added. A
        // fight still open after 6000 steps gives -1, which the caller's test for more than 0
        // catches.
        if (fx::battle_live(0) == 0 || fx::battle_live(1) == 0) return step;
        sim_tick();
        trace.push_back(world_hash());
    }
    return -1;
}

} // namespace

TEST(ActFight, MeleeAndRangedFightToTheEndTheSameWayTwice) {
    std::vector<uint64_t> first, second;
    const int steps = fight(first);
    ASSERT_GT(steps, 0) << "the fight did not end: side 0 " << fx::battle_live(0) << ", side 1 "
                        << fx::battle_live(1);
    EXPECT_TRUE(fx::battle_live(0) == 0 || fx::battle_live(1) == 0);
    EXPECT_EQ(fight(second), steps);
    // The sizes must match before the loop, which indexes both traces by the first one's length.
    // The loop stops at the first step that differs, the place to start looking for the cause.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "runs part at step " << i;
}

namespace {

// Two armies of 40 clash for 400 steps; one world hash per step.
std::vector<uint64_t> clash() {
    fx::battle_world({}, 64);
    rng_set_seed(99);
    EXPECT_EQ(fx::battle_armies(40, 8, 6), 80);
    std::vector<uint64_t> trace;
    // There is no early end here, so a trace always has 400 entries, even if one side is gone
    // before that.
    for (int step = 0; step < 400; ++step) {
        sim_tick();
        trace.push_back(world_hash());
    }
    return trace;
}

} // namespace

TEST(ActFight, ArmiesClashTheSameWayTwice) {
    const std::vector<uint64_t> first = clash();
    // Counted before the second clash, which builds the world anew and replaces these units.
    const int left = fx::battle_live(0) + fx::battle_live(1);
    // Without losses the comparison would say little about combat, so at least one of the 80 units
    // must have fallen.
    EXPECT_LT(left, 80) << "nobody fell";
    const std::vector<uint64_t> second = clash();
    EXPECT_EQ(fx::battle_live(0) + fx::battle_live(1), left);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "runs part at step " << i;
}

namespace {

// The battle map of the synthetic world started as a game; player 0's four
// units attack-move at player 1's. A unit that engages drops its attack-move
// and stands once its target is dead, out of reach of the enemy's last
// bowmen, so player 0 sends its idle units on again as a player would. One
// world hash per step until one side is gone; the steps taken, or -1.
int world_battle(std::vector<uint64_t> &trace, std::vector<int> &slots) {
    // Held until the function returns, so the fixture is there for the game start and all steps.
    // What the caller needs leaves through trace and slots.
    fx::World world;
    EXPECT_EQ(eng_start_interactive(0, fx::WORLD_BATTLE, RACE_UNSET, 0), ENG_STARTED);
    slots.clear();
    // Collected once from the highest slot down, before the first step: living mobile units of
    // players 0 and 1. The later loop therefore checks again that a unit is alive before giving it
    // an order.
    for (int s = UNIT_SLOTS - 1; s >= 0; --s) {
        Unit &u = unit_table[s];
        if ((u.state & US_FREE) || !unit_alive(&u) || u.owner > 1 || !unit_is_mobile_type(u.type)) continue;
        slots.push_back(s);
    }
    for (int step = 0; step < 6000; ++step) {
        if (fx::battle_live(0) == 0 || fx::battle_live(1) == 0) return step;
        for (int s : slots) {
            Unit &u = unit_table[s];
            // A unit with an order already pending is passed over, so the attack is given once and
            // not repeated while it waits to be taken up.
            if (u.owner == 0 && unit_alive(&u) && u.action == ACT_STOP && u.pending == ACT_NONE)
                ord_command(&u, 21, 15, nullptr, cmd_attack);
        }
        sim_tick();
        trace.push_back(world_hash());
    }
    return -1;
}

} // namespace

TEST(ActFight, BattleMapOfTheWorldFightsToTheEndTheSameWayTwice) {
    std::vector<uint64_t> first, second;
    std::vector<int> slots;
    const int steps = world_battle(first, slots);
    // The headless test's script selects player 0's units by these slots.
    EXPECT_EQ(slots, (std::vector<int>{599, 598, 597, 596, 595, 594, 593, 592}));
    ASSERT_GT(steps, 0);
    EXPECT_EQ(world_battle(second, slots), steps);
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "runs part at step " << i;
}
