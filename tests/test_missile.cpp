// Missiles and effects: creators, flight and its random draws, splash
// damage by distance, the phase machine, a full pool and stale unit references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/animscript.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

std::vector<uint32_t> draws;
void record_draw(uint32_t site) {
    draws.push_back(site);
}

struct Sound {
    uint32_t code;
    uint64_t x, y;
};
std::vector<Sound> sounds;
int64_t record_sound(uint32_t code, void *, uint64_t x, uint64_t y, int32_t) {
    sounds.push_back({code, x, y});
    return 0;
}
int count_sounds(uint32_t code) {
    int n = 0;
    for (const Sound &s : sounds) n += s.code == code;
    return n;
}

// The roster's world with soldiers and casters that shoot kind `kind` for 20 + 4.
void world(const std::vector<std::string> &rows = {}, int kind = 0) {
    fx::unit_world(rows, 32);
    for (int t : {r::SOLDIER, r::SOLDIER + 1, r::CASTER, r::CASTER + 1}) {
        utype_missile[t] = uint8_t(kind);
        utype_basic_damage[t] = 20;
        utype_piercing_damage[t] = 4;
    }
    // As at level start: the two building fires, then the click marker.
    msl_spawn_kind(19);
    msl_spawn_kind(20);
    msl_spawn_at(0, 0, 28)->phase = EP_STATIC;
    rng_set_seed(12345);
    draws.clear();
    sounds.clear();
    rng_trace_hook = record_draw;
    sound_event_hook = record_sound;
}

Unit *place(int type, int tx, int ty, int owner, int hp = 1000) {
    Unit *u = fx::unit_world_place(type, tx, ty, owner);
    EXPECT_NE(u, nullptr);
    if (u) u->hp = uint16_t(hp);
    draws.clear(); // creation draws its own numbers
    return u;
}

constexpr int LEVEL_EFFECTS = 3; // the fires and the marker

// Live records besides the level's own three.
int live_effects() {
    int n = -LEVEL_EFFECTS;
    for (const EffectRecord &e : effect_table) n += !(e.status & EFS_FREE);
    return n;
}

EffectRecord *last_effect_of(int kind) {
    EffectRecord *found = nullptr;
    for (EffectRecord &e : effect_table)
        if (!(e.status & EFS_FREE) && e.kind == kind) found = &e;
    return found;
}

// Steps the record's machine until it is freed; the number of steps, or -1.
int run_until_free(EffectRecord *e, int limit = 2000) {
    for (int i = 1; i <= limit; ++i) {
        msl_tick(e);
        if (e->status & EFS_FREE) return i;
    }
    return -1;
}

// The value the next draw gives, without drawing it.
uint32_t peek_draw() {
    const RngTraceHook hook = rng_trace_hook;
    rng_trace_hook = nullptr;
    const uint32_t seed = rng_get_seed();
    const uint32_t v = rng_next(0);
    rng_set_seed(seed);
    rng_trace_hook = hook;
    return v;
}

int centre(int tile) {
    return tile * 32 + 16;
}

} // namespace

// ---- Flight ----------------------------------------------------------------------

TEST(MissileFlight, StraightShotAtSixTilesDrawsRollScatterThenOneDrawPerStep) {
    world();
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 11, 5, 1);
    s->target = unit_ref(t);
    msl_fire_at_goal(s);
    EffectRecord *e = last_effect_of(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, EFS_NEW);
    EXPECT_EQ(e->px, centre(5));
    EXPECT_EQ(e->py, centre(5));
    EXPECT_EQ(e->facing, 2); // east
    EXPECT_EQ(e->target, unit_ref(t));
    EXPECT_EQ(e->source, unit_ref(s));
    // Aim: the target's centre, scattered by -3..+4 on each axis.
    EXPECT_GE(e->tgt_px, centre(11) - 3);
    EXPECT_LE(e->tgt_px, centre(11) + 4);
    EXPECT_GE(e->tgt_py, centre(5) - 3);
    EXPECT_LE(e->tgt_py, centre(5) + 4);
    const int remaining = e->remaining;
    EXPECT_EQ(remaining, std::max(std::abs(e->tgt_px - e->px), std::abs(e->tgt_py - e->py)));
    EXPECT_EQ(e->steps, (remaining + 4) / 5);
    ASSERT_EQ(draws, (std::vector<uint32_t>{65, 96, 96}));

    const int damage = e->damage;
    EXPECT_GT(damage, 0);
    msl_tick(e); // start
    EXPECT_EQ(e->phase, EP_FLY);
    EXPECT_FALSE(e->status & EFS_NEW);
    const int fly_steps = remaining / 16 + 1; // until the remaining distance is negative
    for (int i = 0; i < fly_steps; ++i) {
        EXPECT_EQ(e->phase, EP_FLY) << i;
        msl_tick(e);
    }
    EXPECT_EQ(e->phase, EP_HIT);
    EXPECT_EQ(e->anim_id, 2);
    EXPECT_LT(e->remaining, 0); // signed: the last step lands instead of wrapping
    std::vector<uint32_t> expected{65, 96, 96};
    expected.insert(expected.end(), size_t(fly_steps), 97);
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(e->px, centre(5) + 16 * fly_steps);

    msl_tick(e); // hit: the target takes the carried damage, no draw
    EXPECT_TRUE(e->status & EFS_FREE);
    EXPECT_EQ(t->hp, 1000 - damage);
    EXPECT_EQ(draws.size(), expected.size());
    EXPECT_EQ(count_sounds(SEV_MISSILE), 1);
}

TEST(MissileFlight, ShortShotFliesTheMinimumRangeAndComputerSiegeShotsFlyTwoTiles) {
    struct Case {
        int kind, owner_kind;
        bool wall;
        int remaining;
    };
    const Case cases[] = {
        {7, SLOT_HUMAN, false, 64},     // splash missile, min range 2 tiles
        {13, SLOT_HUMAN, true, 96},     // arcing shot, min range 3 tiles
        {13, SLOT_COMPUTER, false, 96}, // a computer's shot at open ground
        {13, SLOT_COMPUTER, true, 64},  // ... at a wall
    };
    for (const Case &c : cases) {
        world({"", "", "", "", "", ".......#"}, c.kind);
        player_kind[0] = uint8_t(c.owner_kind);
        Unit *s = place(r::SOLDIER, 5, 5, 0);
        s->goal_x = int16_t(c.wall ? 7 : 6);
        s->goal_y = 5;
        msl_fire_at_goal(s);
        EffectRecord *e = last_effect_of(c.kind);
        ASSERT_NE(e, nullptr) << c.kind;
        EXPECT_EQ(e->remaining, c.remaining) << c.kind << " " << c.owner_kind << " " << c.wall;
        // Area kinds carry the attack rating, without a roll.
        EXPECT_EQ(e->damage, 24);
        EXPECT_EQ(draws, (std::vector<uint32_t>{96, 96}));
        // Kind 7 announces its launch with a flash.
        EXPECT_EQ(last_effect_of(25) != nullptr, c.kind == 7);
    }
}

TEST(MissileFlight, ArcingShotShowsTheArcFramesAndDrawsTwicePerSegmentStep) {
    world({}, 24);
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 12, 5, 1);
    msl_fire_at_unit(s, t);
    EffectRecord *e = last_effect_of(24);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tgt_px, centre(12)); // no scatter
    EXPECT_EQ(e->remaining, 224);
    draws.clear();
    msl_tick(e);
    ASSERT_EQ(e->phase, EP_ARC);
    std::vector<int> frames;
    while (e->phase == EP_ARC) {
        msl_tick(e);
        if (frames.empty() || frames.back() != e->frame) frames.push_back(e->frame);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 5, 10, 5, 0}));
    // 224 / 16 + 1 = 15 steps of a 45-pixel segment: the last one is past the
    // fifth segment and draws no frame.
    std::vector<uint32_t> expected;
    for (int i = 0; i < 14; ++i) expected.insert(expected.end(), {97, 98});
    expected.push_back(97);
    EXPECT_EQ(draws, expected);
}

// ---- Splash -------------------------------------------------------------------------

TEST(MissileSplash, DamageByDistanceAndArmour) {
    // Offsets of the impact point from the unit's centre.
    struct Case {
        int dx, dy, kind;
        int h; // damage before the roll: 100, a quarter of it, armour 6 off unless magic
    };
    const Case cases[] = {
        {0, 0, 7, 94}, {22, 0, 7, 94}, {0, -22, 7, 94},  {23, 0, 7, 19}, {-42, 5, 7, 19}, {0, 42, 7, 19},
        {43, 0, 7, 0}, {0, -43, 7, 0}, {22, 22, 4, 100}, {23, 0, 4, 25}, {43, 43, 4, 0},  {5, 30, 7, 19},
    };
    for (const Case &c : cases) {
        world();
        rng_trace_hook = nullptr;
        utype_armor[r::SOLDIER + 1] = 6;
        Unit *v = place(r::SOLDIER + 1, 16, 16, 1);
        EffectRecord *e = msl_spawn_at(centre(16) + c.dx, centre(16) + c.dy, c.kind);
        ASSERT_NE(e, nullptr);
        e->damage = 100;
        const uint32_t next = peek_draw();
        msl_splash_area(e, 0);
        const int r = (c.h + 1) / 2;
        const int expected = c.h > 0 ? r + int(next % uint32_t(r + 1)) : 0;
        EXPECT_EQ(1000 - v->hp, expected) << c.dx << "," << c.dy << " kind " << c.kind;
    }
}

TEST(MissileSplash, EachUnitOnceNeverTheSourceAndAirOnlyWhenAsked) {
    world();
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    Unit *under = place(r::SOLDIER + 1, 11, 10, 1);
    Unit *flyer = place(r::FLYER + 1, 11, 11, 1);
    ASSERT_NE(flyer, nullptr);
    EffectRecord *e = msl_spawn_at(centre(11), centre(10), 7);
    e->source = unit_ref(s);
    e->damage = 40;
    msl_splash_area(e, 0);
    // The centre tile is visited twice; the unit there is hit once, the source
    // (one tile off) and the flyer not at all.
    EXPECT_EQ(std::count(draws.begin(), draws.end(), 99u), 1);
    EXPECT_EQ(s->hp, 1000);
    EXPECT_LT(under->hp, 1000);
    EXPECT_EQ(flyer->hp, 1000);
    EXPECT_EQ(msl_hit_count, 1);
    draws.clear();
    msl_splash_area(e, 1);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), 99u), 2);
    EXPECT_LT(flyer->hp, 1000);
}

TEST(MissileSplash, TilesRoundDownLeftOfTheMapAndNoReadLeavesIt) {
    // A wall on the first tile: an impact 10 pixels left of the map lies on
    // tile -1, so the wall takes a neighbour's quarter, not the full blow.
    world({"#"});
    EffectRecord *e = msl_spawn_at(-10, 16, 0);
    e->damage = 40;
    msl_splash_area(e, 0);
    EXPECT_EQ(map_tiles[0] >> 11, 2);

    // An impact on the last column: the square stops at the edge instead of
    // reading the start of the next row.
    Unit *edge = place(r::SOLDIER + 1, 30, 4, 1);
    Unit *wrapped = place(r::SOLDIER + 1, 1, 5, 1);
    e->px = int16_t(centre(31));
    e->py = int16_t(centre(4));
    msl_splash_area(e, 1);
    ASSERT_EQ(msl_hit_count, 1);
    EXPECT_EQ(msl_hit_list[0], unit_ref(edge));
    (void)wrapped;

    // Far outside the map on every side: nothing is read, nothing is hit.
    for (auto [x, y] : {std::pair{-5000, -5000}, {5000, 5000}, {-40, 5000}, {32000, -32000}}) {
        e->px = int16_t(x);
        e->py = int16_t(y);
        msl_splash_area(e, 1);
        EXPECT_EQ(msl_hit_count, 0);
    }
}

// ---- Phase machine ------------------------------------------------------------------

TEST(MissilePhases, BuildingFiresStayTheMarkerHidesAndOneShotsAreFreed) {
    world();
    for (auto &e : effect_table) e.status = EFS_FREE;
    EffectRecord *smoke = msl_spawn_kind(19);
    EffectRecord *fire = msl_spawn_kind(20);
    EffectRecord *marker = msl_spawn_at(0, 0, 28);
    EffectRecord *boom = msl_spawn_at(100, 100, 23);
    ASSERT_EQ(smoke, &effect_table[0]);
    ASSERT_EQ(fire, &effect_table[1]);
    marker->phase = EP_STATIC;
    for (int i = 0; i < 5; ++i)
        for (EffectRecord *e : {smoke, fire, marker, boom})
            if (!(e->status & EFS_FREE)) msl_tick(e);
    EXPECT_EQ(smoke->phase, EP_REMOVE);
    EXPECT_EQ(fire->phase, EP_REMOVE);
    EXPECT_FALSE(smoke->status & EFS_FREE);
    EXPECT_FALSE(fire->status & EFS_FREE);
    EXPECT_EQ(marker->status, EFS_NEW);
    EXPECT_TRUE(boom->status & EFS_FREE);
    EXPECT_TRUE(draws.empty());
}

TEST(MissilePhases, ExplosionScenarioThroughTheUnitLoop) {
    // A kind 17 shot kills its target through the real unit loop and leaves
    // an explosion; an exploding flyer blows up where it dies. Everything but
    // the building fires is gone at the end.
    world({}, 17);
    // Effect scripts that only pace the machine: a start, a flight step each
    // tick, a two-tick impact.
    fx::AnimScripts scripts;
    scripts.fallback({fx::anim_wait(1), fx::anim_end()});
    for (int k = 0; k < fx::ANIM_FX_KINDS; ++k) {
        scripts.kind(k, 0, {fx::anim_end()});
        scripts.kind(k, 1, {fx::anim_wait(1), fx::anim_end()});
        scripts.kind(k, 2, {fx::anim_wait(2), fx::anim_end()});
    }
    res_close_all(); // the world's scripts give way
    fx::AnimArchive archive(scripts.image());
    ASSERT_EQ(anim_load(), 0);
    for (int i = 0; i < LEVEL_EFFECTS; ++i) anim_start_missile(&effect_table[i], 0);
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 9, 5, 1, 1);
    Unit *f = place(r::FLYER_EXPLODING, 20, 20, 1);
    s->target = unit_ref(t);
    msl_fire_at_goal(s);
    unit_destroy(f);
    EffectRecord *boom = last_effect_of(EFFECT_KIND_EXPLOSION);
    ASSERT_NE(boom, nullptr);
    EXPECT_EQ(boom->px, centre(20));
    EXPECT_EQ(boom->py, centre(20) - 8);
    bool exploded_at_target = false;
    int ticks = 0;
    for (; ticks < 2000 && live_effects() > 0; ++ticks) {
        sim_unit_tick(0);
        for (const EffectRecord &e : effect_table)
            if (!(e.status & EFS_FREE) && e.kind == EFFECT_KIND_EXPLOSION && e.px > centre(8) &&
                e.px < centre(11))
                exploded_at_target = true;
    }
    EXPECT_EQ(live_effects(), 0);
    EXPECT_LT(ticks, 40); // start, 9 or 10 flight steps, impact, explosion
    EXPECT_TRUE(exploded_at_target);
    EXPECT_FALSE(unit_alive(t));
    EXPECT_EQ(player_kills[0], 1);
    EXPECT_EQ(count_sounds(SEV_MISSILE), 1);
}

TEST(MissilePhases, BoltBlastsFiveTimesAtDamage40AndThreeOtherwise) {
    for (int damage : {40, 30}) {
        world();
        Unit *c = place(r::CASTER, 5, 5, 0);
        c->goal_x = 12;
        c->goal_y = 5;
        msl_spell_bolt(c);
        EffectRecord *e = last_effect_of(2);
        ASSERT_NE(e, nullptr);
        e->damage = uint8_t(damage);
        int steps = 0;
        while (e->phase != EP_HIT && steps < 500) {
            msl_tick(e);
            ++steps;
            // Blasts are one-shots: free them at once so the pool never fills.
            for (EffectRecord &x : effect_table)
                if (x.kind == EFFECT_KIND_EXPLOSION) x.status = EFS_FREE;
        }
        EXPECT_EQ(e->phase, EP_HIT);
        EXPECT_EQ(count_sounds(SEV_EXPLOSION_AT), damage == 40 ? 5 : 3) << damage;
        EXPECT_EQ(std::count(draws.begin(), draws.end(), 103u), steps - 1);
    }
}

TEST(MissilePhases, FallingDropsWithCountTenMakeElevenDrops) {
    world();
    Unit *c = place(r::CASTER, 5, 5, 0);
    c->goal_x = 15;
    c->goal_y = 15;
    msl_spell_falling(c, 10);
    ASSERT_EQ(draws, (std::vector<uint32_t>{101, 101, 100, 100}));
    EffectRecord *first = last_effect_of(5);
    ASSERT_NE(first, nullptr);
    const int aim_x = first->tgt_px, aim_y = first->tgt_py;
    EXPECT_LE(std::abs(aim_x - centre(15)), 64);
    EXPECT_LE(std::abs(aim_y - centre(15)), 64);
    int drops = 1;
    for (int i = 0; i < 5000 && live_effects() > 0; ++i) {
        for (EffectRecord &e : effect_table) {
            if (e.status & EFS_FREE) continue;
            const bool landing = e.phase == EP_DROP && e.remaining < 12;
            const int before = live_effects();
            msl_tick(&e);
            if (landing && live_effects() > before) ++drops;
            if (e.kind == 5) {
                EXPECT_EQ(e.tgt_px, aim_x);
                EXPECT_EQ(e.tgt_py, aim_y);
            }
        }
    }
    EXPECT_EQ(drops, 11);
    EXPECT_EQ(std::count(draws.begin(), draws.end(), 100u), 22);
}

// ---- A full pool ----------------------------------------------------------------------

TEST(MissilePool, FullPoolCreatesNothingAndDrawsNothing) {
    world();
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 9, 5, 1);
    Unit *c = place(r::CASTER, 6, 6, 0);
    s->target = unit_ref(t);
    c->target = unit_ref(t);
    for (auto &e : effect_table) e.status = 0;
    EffectTable before;
    std::memcpy(&before, &eng_region2.effects, sizeof before);
    msl_fire_at_goal(s);
    msl_fire_at_unit(s, t);
    msl_spell_falling(c, 3);
    msl_spell_burst(c, 3);
    msl_spell_bolt(c);
    msl_spell_ray(c);
    msl_spell_wanderer(c);
    msl_explode_on(t);
    EXPECT_EQ(msl_spawn_at(1, 2, 23), nullptr);
    EXPECT_EQ(msl_spawn_on_unit(t, 22), nullptr);
    EXPECT_EQ(msl_alloc(), nullptr);
    EXPECT_EQ(std::memcmp(&before, &eng_region2.effects, sizeof before), 0);
    EXPECT_TRUE(draws.empty());

    // A shot that lands with no room for its follower is freed anyway.
    EffectRecord &e = effect_table[10];
    e.kind = 7;
    e.phase = EP_HIT;
    e.damage = 10;
    msl_tick(&e);
    EXPECT_EQ(e.status, EFS_FREE);
}

// ---- Stale references and unit data -----------------------------------------------

TEST(MissileRefs, ShotAtAFreedSlotMissesItsNextOccupant) {
    world();
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 9, 5, 1);
    s->target = unit_ref(t);
    msl_fire_at_goal(s);
    EffectRecord *e = last_effect_of(0);
    ASSERT_NE(e, nullptr);
    const int slot = unit_slot(t);
    unit_destroy(t);
    unit_free(t);
    EXPECT_EQ(e->target, UNIT_REF_NONE);
    Unit *next = place(r::SOLDIER + 1, 9, 5, 1);
    ASSERT_EQ(unit_slot(next), slot);
    // Start, the flight, the hit: on the ground where the target stood.
    EXPECT_EQ(run_until_free(e), 3 + e->remaining / 16);
    EXPECT_EQ(next->hp, 1000);
}

TEST(MissileRefs, KillCreditGoesToTheSourceOwnerAndToNobodyOnceTheSourceIsGone) {
    for (bool source_gone : {false, true}) {
        world();
        Unit *s = place(r::SOLDIER, 5, 5, 0);
        Unit *t = place(r::SOLDIER + 1, 9, 5, 1, 1);
        msl_fire_at_unit(s, t);
        EffectRecord *e = last_effect_of(0);
        ASSERT_NE(e, nullptr);
        if (source_gone) {
            unit_destroy(s);
            unit_free(s);
            EXPECT_EQ(e->source, UNIT_REF_NONE);
            // The slot's next occupant belongs to the target's own side.
            ASSERT_NE(place(r::SOLDIER + 1, 5, 5, 2), nullptr);
        }
        ASSERT_GT(run_until_free(e), 0);
        EXPECT_FALSE(unit_alive(t));
        int credited = 0;
        for (int p = 0; p < MAX_PLAYERS; ++p) credited += player_kills[p];
        EXPECT_EQ(credited, source_gone ? 0 : 1);
        EXPECT_EQ(player_kills[0], source_gone ? 0 : 1);
    }
}

TEST(MissileRefs, RayEndsWhenItsTargetIsGoneAndOtherwiseReleasesOrbiters) {
    for (int gone : {0, 1, 2}) { // 0 stays, 1 dies, 2 dies and its slot is freed
        world();
        Unit *c = place(r::CASTER, 5, 5, 0);
        Unit *t = place(r::SOLDIER + 1, 10, 5, 1);
        c->target = unit_ref(t);
        msl_spell_ray(c);
        EffectRecord *ray = last_effect_of(3);
        ASSERT_NE(ray, nullptr);
        msl_tick(ray);
        msl_tick(ray);
        ASSERT_EQ(ray->phase, EP_RAY);
        if (gone) unit_destroy(t);
        if (gone == 2) unit_free(t);
        int n = 0;
        while (ray->phase == EP_RAY && n++ < 100) msl_tick(ray);
        EXPECT_EQ(ray->phase, EP_HIT) << gone;
        int orbiters = 0;
        for (const EffectRecord &e : effect_table) {
            if ((e.status & EFS_FREE) || e.kind != 4) continue;
            ++orbiters;
            EXPECT_EQ(e.source, unit_ref(t));
            EXPECT_EQ(e.damage, 4);
            EXPECT_GE(e.life, 512);
        }
        EXPECT_EQ(orbiters, gone ? 0 : 5) << gone;
        EXPECT_EQ(count_sounds(SEV_EXPLOSION_AT), gone ? 0 : 1);
        if (gone) continue;

        // The orbiters circle the target and end when it dies.
        EffectRecord *o = last_effect_of(4);
        msl_tick(o); // start
        msl_tick(o);
        EXPECT_EQ(o->phase, EP_ORBIT);
        EXPECT_EQ(o->px, centre(10) + OrbitDx[o->orbit]);
        EXPECT_EQ(o->py, centre(5) + OrbitDy[o->orbit]);
        unit_destroy(t);
        msl_tick(o);
        EXPECT_EQ(o->phase, EP_HIT);
    }
}

TEST(MissileRefs, KindsPastTheTableAreIgnored) {
    world({}, 40);
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    Unit *t = place(r::SOLDIER + 1, 9, 5, 1);
    s->target = unit_ref(t);
    msl_fire_at_goal(s);
    msl_fire_at_unit(s, t);
    EXPECT_EQ(live_effects(), 0);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(msl_spawn_at(0, 0, 32), nullptr);
    EXPECT_EQ(msl_spawn_at(0, 0, -1), nullptr);
    EXPECT_EQ(msl_kind_min_range(40), 0);
    EXPECT_EQ(msl_kind_min_range(13), 3);
    // A record with such a kind from a damaged save does nothing harmful either.
    EffectRecord *e = msl_spawn_at(0, 0, 23);
    e->kind = 200;
    msl_tick(e);
    msl_tick(e);
    EXPECT_EQ(e->phase, 0);
}

TEST(MissileRefs, FiringAtItselfClearsTheTarget) {
    world();
    Unit *s = place(r::SOLDIER, 5, 5, 0);
    s->target = unit_ref(s);
    msl_fire_at_goal(s);
    EXPECT_EQ(s->target, UNIT_REF_NONE);
    EXPECT_EQ(live_effects(), 0);
    EXPECT_TRUE(draws.empty());
}
