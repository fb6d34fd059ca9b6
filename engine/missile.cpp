// Missiles and effects: the per-kind table, the creators of effect records,
// splash damage and the phase machine that the unit loop steps.
#include "engine/missile.h"

#include <cstring>

#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/unit.h"
#include "engine/utype.h"

// Creates effect records in a fixed pool and steps them from launch to impact, applying damage on
// the way. A creator takes a record from msl_alloc, fills in position, aim and damage, and leaves
// it in EP_START. The first msl_tick then switches it to the behaviour of its row in this table,
// and later ticks run that phase. Flights end through end_effect, so the hit itself happens on the
// following tick, in phase_hit, which also frees the record. Units are held by reference, so
// msl_forget_unit has to run when a unit goes away.
const EffectKind EffectKindTable[EFFECT_KINDS] = {
    {1, 16, 0, 0, 0},  // 0 missile
    {7, 12, 0, 1, 0},  // 1 bolt
    {7, 12, 0, 1, 0},  // 2 spell bolt
    {8, 12, 0, 0, 0},  // 3 ray that releases orbiters
    {9, 12, 0, 1, 0},  // 4 orbiter
    {10, 12, 0, 1, 0}, // 5 falling drop
    {11, 12, 0, 1, 0}, // 6 pulsing burst
    {1, 12, 1, 0, 2},  // 7 splash missile
    {1, 12, 0, 0, 0},  // 8
    {1, 12, 0, 0, 0},  // 9
    {1, 12, 0, 0, 0},  // 10
    {5, 0, 0, 0, 0},   // 11 mine marker
    {12, 12, 0, 1, 0}, // 12 wanderer
    {2, 8, 1, 0, 3},   // 13 arcing splash shot
    {1, 8, 1, 0, 3},   // 14 splash shot
    {1, 12, 0, 0, 0},  // 15
    {1, 12, 0, 0, 0},  // 16
    {1, 16, 0, 0, 0},  // 17 followed by an explosion
    {1, 16, 0, 0, 0},  // 18 followed by an explosion
    {5, 0, 0, 0, 0},   // 19 building smoke
    {5, 0, 0, 0, 0},   // 20 building fire
    {5, 0, 0, 0, 0},   // 21 after kinds 13/14 hit
    {5, 0, 0, 0, 0},   // 22 spell and spawn sparkle
    {5, 0, 0, 0, 0},   // 23 explosion
    {2, 16, 1, 0, 2},  // 24 arcing splash shot
    {5, 0, 0, 0, 0},   // 25 launch flash of kinds 7/24
    {5, 0, 0, 0, 0},   // 26 after kinds 7/24 hit
    {1, 12, 0, 0, 0},  // 27
    {13, 0, 0, 0, 0},  // 28 click marker
    {14, 0, 0, 0, 0},  // 29 melee
    {0, 0, 0, 0, 0},   // 30
    {0, 0, 0, 0, 0},   // 31
};

// Pixel offsets from the circled unit's centre, paired by index with OrbitDy. The path starts
// above the centre at (1, -34) and runs clockwise on screen, and phase_orbit wraps from the last
// step back to index 0.
const int8_t OrbitDx[ORBIT_STEPS] = {1,   4,   7,   10,  13,  16,  19,  22,  25,  28,  30,  31,  32,
                                     32,  32,  31,  30,  28,  25,  22,  19,  16,  13,  10,  7,   4,
                                     1,   -2,  -5,  -8,  -11, -14, -17, -20, -23, -25, -27, -28, -28,
                                     -28, -27, -26, -24, -22, -19, -16, -13, -10, -7,  -4,  -1};
const int8_t OrbitDy[ORBIT_STEPS] = {-34, -34, -34, -33, -32, -31, -30, -28, -26, -23, -20, -17, -14,
                                     -11, -8,  -5,  -2,  1,   4,   6,   8,   9,   10,  11,  12,  12,
                                     12,  12,  11,  11,  10,  8,   7,   5,   2,   -1,  -4,  -7,  -10,
                                     -13, -16, -19, -22, -25, -27, -29, -31, -32, -33, -34, -34};

// Units already considered by the current splash. The list is shared by all effects and restarted
// by msl_splash_area, so two splashes must not overlap.
uint16_t msl_hit_list[SPLASH_HIT_MAX];
int msl_hit_count;

namespace {

// Call sites of the random draws.
constexpr uint32_t RNG_SITE_SCATTER = 96;
constexpr uint32_t RNG_SITE_FLY = 97;
constexpr uint32_t RNG_SITE_ARC = 98;
constexpr uint32_t RNG_SITE_SPLASH = 99;
constexpr uint32_t RNG_SITE_DROP_START = 100;
constexpr uint32_t RNG_SITE_DROP_TILE = 101;
constexpr uint32_t RNG_SITE_BURST = 102;
constexpr uint32_t RNG_SITE_BOLT = 103;
constexpr uint32_t RNG_SITE_DROP = 104;
constexpr uint32_t RNG_SITE_RAY = 105;
constexpr uint32_t RNG_SITE_WANDER_START = 106;
constexpr uint32_t RNG_SITE_WANDER_AIM = 107;

constexpr int KIND_BOLT_SPELL = 2, KIND_RAY = 3, KIND_ORBITER = 4, KIND_DROP = 5, KIND_BURST = 6;
constexpr int KIND_SPLASH = 7, KIND_WANDERER = 12, KIND_ARC_SHOT = 13, KIND_SPLASH_SHOT = 14;
constexpr int KIND_EXPLODING_FIRST = 17, KIND_EXPLODING_SECOND = 18;
constexpr int KIND_AFTER_SHOT = 21, KIND_ARC_SPLASH = 24, KIND_LAUNCH_FLASH = 25, KIND_AFTER_SPLASH = 26;

constexpr int ANIM_START = 0, ANIM_FLIGHT = 1, ANIM_IMPACT = 2;
// Frame for each fifth of an arcing flight: it rises to 10 in the middle fifth and falls back to
// 0.
constexpr uint8_t ARC_FRAMES[5] = {0, 5, 10, 5, 0};
constexpr int ORBITERS = 5;
// Start frame of each orbiter. It also lengthens the orbiter's life by three ticks per unit, which
// keeps the five from splashing on the same tick.
constexpr int16_t ORBITER_START[ORBITERS] = {0, 4, 2, 3, 5};
// Records 0 and 1 are the building fires that the fog pass moves about.
constexpr int FIRE_RECORDS = 2;

int abs_i(int v) {
    return v < 0 ? -v : v;
}
int max_i(int a, int b) {
    return a > b ? a : b;
}

// Pixel to tile, rounding down also left of and above the map.
int tile_of(int p) {
    // With 32-pixel tiles, -1 gives -1 and -33 gives -2. Plain division would put -1 in tile 0,
    // and a shot just off the map would damage the edge tile.
    return p >= 0 ? p / TILE_PIXELS : -((-p + TILE_PIXELS - 1) / TILE_PIXELS);
}

int type_w(const Unit *u) {
    // A type outside the table counts as one tile wide, so the lookup stays in bounds.
    return u->type < UTYPE_COUNT ? utype_size[u->type][0] : 1;
}
int type_h(const Unit *u) {
    return u->type < UTYPE_COUNT ? utype_size[u->type][1] : 1;
}
int centre_x(const Unit *u) {
    // Half a tile is 16 pixels, so a unit two tiles wide at px 64 has its centre at 96.
    return u->px + 16 * type_w(u);
}
int centre_y(const Unit *u) {
    return u->py + 16 * type_h(u);
}

// An unknown kind gets an all-zero row: no speed, no area, no magic.
const EffectKind &kind_of(const EffectRecord &e) {
    static constexpr EffectKind NONE{};
    return e.kind < EFFECT_KINDS ? EffectKindTable[e.kind] : NONE;
}

// The unit that fired the effect; null once its slot was freed (the
// reference is cleared then), so a gone source is credited with nothing.
Unit *source_of(const EffectRecord &e) {
    return unit_from_ref(e.source);
}

int record_index(const EffectRecord *e) {
    return int(e - effect_table);
}

// Does nothing for the fire records, so an effect that reaches EP_REMOVE or phase_hit there keeps
// its slot.
void free_record(EffectRecord &e) {
    if (record_index(&e) < FIRE_RECORDS) return;
    e.status = EFS_FREE;
}

// Aim, stepper and flight length from the current position.
void set_line(EffectRecord &e, int aim_x, int aim_y, int min_flight) {
    // The position must be set before this call, since the line and the distance are both measured
    // from it.
    e.tgt_px = int16_t(aim_x);
    e.tgt_py = int16_t(aim_y);
    act_line_init(&e.stepper, map_pack(e.px, e.py), map_pack(e.tgt_px, e.tgt_py));
    const int d = max_i(abs_i(e.tgt_px - e.px), abs_i(e.tgt_py - e.py));
    // The flight is as long as the larger axis distance, stretched to min_flight for near aims. An
    // aim 40 by 100 pixels away gives 100, and steps becomes 20, one fifth rounded up for
    // phase_arc.
    e.remaining = max_i(d, min_flight);
    e.steps = int16_t((e.remaining + 4) / 5);
    e.flown = 0;
}

// Moves `n` pixels along each stepping axis of the line.
void step_line(EffectRecord &e, int n) {
    int xs = 0, ys = 0;
    act_line_step(&e.stepper, &xs, &ys);
    e.px = int16_t(e.px + n * xs);
    e.py = int16_t(e.py + n * ys);
}

// Changes the phase and animation but does no damage. The next msl_tick runs phase_hit, so callers
// that splash at this moment do it themselves.
void end_effect(EffectRecord &e) {
    e.phase = EP_HIT;
    anim_start_missile(&e, ANIM_IMPACT);
}

// The centre of the caster's target, or of its goal tile.
void spell_aim(const Unit *c, int &x, int &y) {
    if (const Unit *t = unit_target(c)) {
        x = centre_x(t);
        y = centre_y(t);
    } else {
        x = c->goal_x * TILE_PIXELS + 16;
        y = c->goal_y * TILE_PIXELS + 16;
    }
}

// A new record owned by the caster; null when the pool is full.
EffectRecord *spell_record(Unit *c, int kind, int damage, int life) {
    // The record comes back without position or phase. The caller must set both, and the source
    // set here keeps the caster out of its own splash.
    EffectRecord *e = msl_alloc();
    if (!e) return nullptr;
    e->status = EFS_NEW;
    e->kind = uint8_t(kind);
    e->damage = uint8_t(damage);
    e->life = int16_t(life);
    e->source = unit_ref(c);
    return e;
}

// The start of a falling drop above and left of its aim point.
void drop_start(EffectRecord &e) {
    // The start lies 121, 110 or 99 pixels left of the aim and 181, 170 or 159 above it. The aim
    // must already be set. At 12 pixels a tick the drop lands after 14 to 16 steps.
    e.px = int16_t(e.tgt_px + int(rng_next(RNG_SITE_DROP_START) % 3) * 11 - 121);
    e.py = int16_t(e.tgt_py + int(rng_next(RNG_SITE_DROP_START) % 3) * 11 - 181);
    set_line(e, e.tgt_px, e.tgt_py, 0);
    e.phase = EP_START;
    anim_start_missile(&e, ANIM_START);
}

// A missile of the unit's own kind toward `t` or the goal tile.
void fire(Unit *u, Unit *t, bool at_goal) {
    if (u->type >= UTYPE_COUNT) return;
    const int kind = utype_missile[u->type];
    // Unit data may name kinds the table does not have: nothing flies.
    if (kind >= EFFECT_KINDS) return;
    EffectRecord *e = msl_alloc();
    if (!e) return; // a full pool: no missile, no damage, no draws
    const EffectKind &k = EffectKindTable[kind];
    e->status = EFS_NEW;
    e->source = unit_ref(u);
    e->kind = uint8_t(kind);
    e->px = int16_t(centre_x(u));
    e->py = int16_t(centre_y(u));
    // A shot at the goal may have no target, so its facing comes from the unit's own orders. The
    // other branch reads t, which msl_fire_at_unit has checked for null.
    e->facing = uint8_t(at_goal ? act_dir_to_target(u)
                                : act_dir_between(map_pack(u->tx, u->ty), map_pack(t->tx, t->ty)));
    e->frame = 0;
    e->target = unit_ref(t);
    int aim_x = 0, aim_y = 0;
    if (t) {
        aim_x = centre_x(t);
        aim_y = centre_y(t);
    } else {
        aim_x = u->goal_x * TILE_PIXELS + 16;
        aim_y = u->goal_y * TILE_PIXELS + 16;
    }
    // Area kinds carry the plain attack rating, because msl_splash_unit takes off armour and rolls
    // for each unit hit. Other kinds roll here, and phase_hit applies that stored value unchanged.
    e->damage = uint8_t(k.area ? combat_attack_rating(u) : combat_roll_damage(u, t));
    int min_flight = k.min_range * TILE_PIXELS;
    if (at_goal) {
        // Scatter of -3 to +4 pixels on each axis. The x draw comes before the y draw, and
        // swapping them would change where shots go.
        aim_x += int(rng_next(RNG_SITE_SCATTER) & 7) - 3;
        aim_y += int(rng_next(RNG_SITE_SCATTER) & 7) - 3;
        // A computer's siege shot at a wall or rock need not clear its usual minimum.
        if (k.min_range > 2 && !t && u->owner < MAX_PLAYERS && player_kind[u->owner] == SLOT_COMPUTER &&
            map_inside(u->goal_x, u->goal_y) && (TileFlagMap[map_index(u->goal_x, u->goal_y)] & TF_WALL))
            min_flight = 64;
    }
    set_line(*e, aim_x, aim_y, min_flight);
    e->phase = EP_START;
    anim_start_missile(e, ANIM_START);
    if (kind == KIND_SPLASH || kind == KIND_ARC_SPLASH) msl_spawn_at(e->px, e->py, KIND_LAUNCH_FLASH);
}

// ---- Phases -----------------------------------------------------------------------

void phase_start(EffectRecord &e) {
    // The new flag lasts until the first tick, when the table decides the phase.
    e.status &= uint8_t(~EFS_NEW);
    const int b = kind_of(e).behaviour;
    e.phase = uint8_t(b);
    // Kinds that start in the hit phase go straight to the impact animation, and kinds with no
    // moving phase keep the start animation.
    anim_start_missile(&e, b == EP_HIT ? ANIM_IMPACT : (b == 0 || b == EP_INERT) ? ANIM_START : ANIM_FLIGHT);
    if (e.kind == KIND_AFTER_SHOT || e.kind == KIND_AFTER_SPLASH) hook_missile_sound(&e);
}

// One flight step; 1 when this step landed.
int fly(EffectRecord &e) {
    const int speed = kind_of(e).speed;
    step_line(e, speed);
    e.remaining -= speed;
    int landed = 0;
    // A remainder of exactly 0 still flies on: 32 pixels at speed 16 goes 16, 0, -16 and lands on
    // the third step.
    if (e.remaining < 0) {
        end_effect(e);
        landed = 1;
    }
    // The value is not used, but the draw moves the random sequence on. Removing it would change
    // every later draw.
    rng_next(RNG_SITE_FLY);
    return landed;
}

void phase_arc(EffectRecord &e) {
    fly(e);
    e.flown = int16_t(e.flown + kind_of(e).speed);
    // Which fifth of the flight this is. For 100 pixels at speed 16, steps is 20, so flown 32
    // gives 1 (frame 5) and 48 gives 2 (frame 10). The landing step at 112 gives 5 and leaves
    // without a frame change or a draw. A zero steps count also takes that exit.
    const int m = e.steps > 0 ? e.flown / e.steps : 5;
    if (m < 0 || m >= 5) return;
    e.frame = ARC_FRAMES[m];
    e.redraw |= ANIM_REDRAW;
    rng_next(RNG_SITE_ARC);
}

void phase_hit(EffectRecord &e) {
    hook_missile_sound(&e);
    // The target may have gone during the flight. Its reference is then cleared, and the damage
    // goes to a wall on the tile reached.
    Unit *target = unit_from_ref(e.target);
    if (kind_of(e).area) {
        // Air units are included just for the arcing splash kind, and then just when its target is
        // itself an air unit.
        const int with_air = e.kind == KIND_ARC_SPLASH && target && target->type < UTYPE_COUNT &&
                             utype_move_class[target->type] == MOVE_AIR;
        msl_splash_area(&e, with_air);
    } else if (target) {
        combat_apply_damage(source_of(e), target, e.damage);
    } else {
        combat_damage_wall(tile_of(e.px), tile_of(e.py), e.damage);
    }
    int follower = -1;
    if (e.kind == KIND_SPLASH || e.kind == KIND_ARC_SPLASH) follower = KIND_AFTER_SPLASH;
    if (e.kind == KIND_ARC_SHOT || e.kind == KIND_SPLASH_SHOT) follower = KIND_AFTER_SHOT;
    if (e.kind == KIND_EXPLODING_FIRST || e.kind == KIND_EXPLODING_SECOND) follower = EFFECT_KIND_EXPLOSION;
    // The follower needs a free record while this one is still in use, so with a full pool it is
    // not shown.
    if (follower >= 0) msl_spawn_at(e.px, e.py, follower);
    free_record(e);
}

void phase_bolt(EffectRecord &e) {
    rng_next(RNG_SITE_BOLT);
    // Full speed up to the last 50 pixels, then half speed while the bolt bursts. It keeps moving
    // past its aim until its life count ends it.
    const int s = e.remaining < 50 ? 6 : 12;
    step_line(e, s);
    e.remaining -= s;
    if (e.remaining > 49) return;
    // Life counts the slow ticks, and every eighth one bursts. A damage of 40, as msl_spell_bolt
    // sets, gives five bursts (8, 16, 24, 32, 40), and other values give three.
    if (e.life > (e.damage == 40 ? 40 : 25)) {
        end_effect(e);
        return;
    }
    e.life = int16_t(e.life + 1);
    if (e.life % 8 != 0) return;
    if (!msl_spawn_at(e.px, e.py, EFFECT_KIND_EXPLOSION)) return; // no room: no blast at all
    hook_explosion_at(tile_of(e.px), tile_of(e.py));
    msl_splash_area(&e, 1);
}

void phase_ray(EffectRecord &e) {
    rng_next(RNG_SITE_RAY);
    Unit *t = unit_from_ref(e.target);
    // The orbiters circle the target: without one the ray just ends.
    if (!t || !unit_alive(t)) {
        end_effect(e);
        return;
    }
    // Life is a two-state switch here: 0 while flying, 1 once the aim is reached. The orbiters are
    // released on the tick after arrival.
    if (e.life == 0) {
        const int before = e.remaining;
        step_line(e, 12);
        e.remaining -= 12;
        if (before < 13) e.life = 1;
        return;
    }
    const int cx = centre_x(t), cy = centre_y(t);
    for (int i = 0; i < ORBITERS; ++i) {
        EffectRecord *o = msl_alloc();
        if (!o) break;
        const int d = ORBITER_START[i], at = 10 * i;
        o->status = EFS_NEW;
        o->kind = KIND_ORBITER;
        o->damage = 4;
        // The circled unit is the source, so splashes skip it and hit its neighbours, and it is
        // credited with that damage.
        o->source = e.target;
        // Lives run from 512 to 527. Orbiters start ten steps apart on the path, and a pool that
        // fills up leaves fewer of them.
        o->life = int16_t(3 * d + 512);
        o->frame = uint8_t(d);
        o->orbit = int16_t(at);
        o->px = int16_t(cx + OrbitDx[at]);
        o->py = int16_t(cy + OrbitDy[at]);
        o->phase = EP_START;
        anim_start_missile(o, ANIM_START);
    }
    hook_explosion_at(tile_of(e.px), tile_of(e.py));
    end_effect(e);
}

void phase_orbit(EffectRecord &e) {
    const Unit *c = unit_from_ref(e.source);
    if (!c || !unit_alive(c)) {
        end_effect(e);
        return;
    }
    const int before = e.life;
    e.life = int16_t(e.life - 1);
    if (before <= 1) {
        end_effect(e);
        return;
    }
    // An index out of range restarts at 0, so the offset tables are never read past their ends.
    const int at = e.orbit >= 0 && e.orbit < ORBIT_STEPS ? (e.orbit + 1) % ORBIT_STEPS : 0;
    e.orbit = int16_t(at);
    e.px = int16_t(centre_x(c) + OrbitDx[at]);
    e.py = int16_t(centre_y(c) + OrbitDy[at]);
    // Splashes once every 16 ticks. A life of 518 first splashes on its fifth tick (514) and a
    // life of 512 on its fifteenth (498).
    if ((before & 15) == 2) msl_splash_area(&e, 1);
}

void phase_drop(EffectRecord &e) {
    step_line(e, 12);
    e.remaining -= 12;
    if (e.remaining < 0) {
        end_effect(e);
        msl_splash_area(&e, 1);
        // Life counts the drops still to come, and each landing starts the next one at the same
        // aim from a fresh start point. A full pool ends the chain early, also without the draw
        // below.
        if (e.life < 1) return; // the last drop: no draw
        e.life = int16_t(e.life - 1);
        if (EffectRecord *n = msl_alloc()) {
            n->status = EFS_NEW;
            n->kind = KIND_DROP;
            n->damage = 10;
            n->source = e.source;
            n->life = e.life;
            n->tgt_px = e.tgt_px;
            n->tgt_py = e.tgt_py;
            drop_start(*n);
        } else {
            return;
        }
    }
    rng_next(RNG_SITE_DROP);
}

// One splash per tick until life runs out, so life is the number of pulses.
void phase_pulse(EffectRecord &e) {
    if (e.life <= 0) {
        end_effect(e);
        return;
    }
    e.life = int16_t(e.life - 1);
    msl_splash_area(&e, 1);
}

void phase_wander(EffectRecord &e) {
    if (e.life <= 0) {
        end_effect(e);
        return;
    }
    // Odd lives splash and even ones just count down, which gives a splash every second tick: 400
    // for the starting life of 800.
    if (e.life & 1) {
        msl_splash_area(&e, 1);
        e.life = int16_t(e.life - 1);
        if (e.life == 0) end_effect(e);
    } else {
        e.life = int16_t(e.life - 1);
    }
    step_line(e, 1);
    // Arrival needs an exact match on both axes, which is why the wanderer moves one pixel at a
    // time and not at its table speed. The next aim is -64 to +63 pixels away on each axis.
    if (e.px != e.tgt_px || e.py != e.tgt_py) return;
    const int x = e.px + int(rng_next(RNG_SITE_WANDER_AIM) & 127) - 64;
    const int y = e.py + int(rng_next(RNG_SITE_WANDER_AIM) & 127) - 64;
    e.tgt_px = int16_t(x);
    e.tgt_py = int16_t(y);
    act_line_init(&e.stepper, map_pack(e.px, e.py), map_pack(e.tgt_px, e.tgt_py));
}

} // namespace

// ---- Creators ---------------------------------------------------------------------

EffectRecord *msl_alloc() {
    // Takes the first free record. Clearing it also clears the free flag, so the record is taken
    // from here on and a caller must give it a phase. Null means the pool is full.
    for (EffectRecord &e : effect_table) {
        if (!(e.status & EFS_FREE)) continue;
        std::memset(&e, 0, sizeof e);
        return &e;
    }
    return nullptr;
}

// The effect has no source, target or damage, which suits looks such as flashes and explosions.
// Callers may ignore a null result, except where a blast depends on it.
EffectRecord *msl_spawn_at(int x, int y, int kind) {
    if (kind < 0 || kind >= EFFECT_KINDS) return nullptr;
    EffectRecord *e = msl_alloc();
    if (!e) return nullptr;
    e->px = int16_t(x);
    e->py = int16_t(y);
    e->kind = uint8_t(kind);
    e->status = EFS_NEW;
    e->phase = EP_START;
    anim_start_missile(e, ANIM_START);
    return e;
}

EffectRecord *msl_spawn_kind(int kind) {
    return msl_spawn_at(0, 0, kind);
}

// Centres on the type's box, not its tile size, and sits 4 pixels higher. An unknown type uses the
// unit's top left corner.
EffectRecord *msl_spawn_on_unit(const Unit *unit, int kind) {
    if (!unit) return nullptr;
    const int bw = unit->type < UTYPE_COUNT ? utype_box_size[unit->type][0] : 0;
    const int bh = unit->type < UTYPE_COUNT ? utype_box_size[unit->type][1] : 0;
    return msl_spawn_at(unit->px + bw / 2, unit->py + bh / 2 - 4, kind);
}

void msl_explode_on(const Unit *unit) {
    if (unit) msl_spawn_at(centre_x(unit), centre_y(unit) - 8, EFFECT_KIND_EXPLOSION);
}

void msl_fire_at_goal(Unit *unit) {
    if (!unit) return;
    Unit *t = unit_target(unit);
    // A unit aimed at itself drops its target and fires nothing this time.
    if (t == unit) {
        unit->target = UNIT_REF_NONE;
        return;
    }
    fire(unit, t, true);
}

void msl_fire_at_unit(Unit *unit, Unit *target) {
    if (!unit || !target) return;
    fire(unit, target, false);
}

void msl_spell_falling(Unit *caster, int count) {
    if (!caster) return;
    // The record is taken before the tile draws, so a full pool uses no random numbers. A count of
    // 5 makes six drops, because the one with life 0 still falls.
    EffectRecord *e = spell_record(caster, KIND_DROP, 10, count);
    if (!e) return;
    // The aim tile is up to two tiles from the goal on each axis and is shared by the whole chain
    // of drops.
    const int gx = caster->goal_x + int(rng_next(RNG_SITE_DROP_TILE) % 5) - 2;
    const int gy = caster->goal_y + int(rng_next(RNG_SITE_DROP_TILE) % 5) - 2;
    e->tgt_px = int16_t(gx * TILE_PIXELS + 16);
    e->tgt_py = int16_t(gy * TILE_PIXELS + 16);
    drop_start(*e);
}

void msl_spell_burst(Unit *caster, int pulses) {
    if (!caster) return;
    EffectRecord *e = spell_record(caster, KIND_BURST, 10, pulses);
    if (!e) return;
    int x = 0, y = 0;
    spell_aim(caster, x, y);
    e->tgt_px = int16_t(x);
    e->tgt_py = int16_t(y);
    // Moves the burst by -64, -32, 0, 32 or 64 pixels on each axis, giving 25 possible spots
    // around the aim.
    e->px = int16_t(x + int(rng_next(RNG_SITE_BURST) % 5) * 32 - 64);
    e->py = int16_t(y + int(rng_next(RNG_SITE_BURST) % 5) * 32 - 64);
    e->phase = EP_START;
    anim_start_missile(e, ANIM_START);
}

namespace {
void spell_line(Unit *caster, int kind, int damage) {
    EffectRecord *e = spell_record(caster, kind, damage, 0);
    if (!e) return;
    e->px = int16_t(centre_x(caster));
    e->py = int16_t(centre_y(caster));
    e->facing = uint8_t(act_dir_to_target(caster));
    // The target is kept as well as the aim point: phase_hit damages it at the end of a bolt, and
    // phase_ray needs it alive to place the orbiters.
    e->target = caster->target;
    int x = 0, y = 0;
    spell_aim(caster, x, y);
    set_line(*e, x, y, 0);
    e->phase = EP_START;
    anim_start_missile(e, ANIM_START);
}
} // namespace

void msl_spell_bolt(Unit *caster) {
    if (caster) spell_line(caster, KIND_BOLT_SPELL, 40);
}

void msl_spell_ray(Unit *caster) {
    if (caster) spell_line(caster, KIND_RAY, 0);
}

void msl_spell_wanderer(Unit *caster) {
    if (!caster) return;
    EffectRecord *e = spell_record(caster, KIND_WANDERER, 4, 800);
    if (!e) return;
    int x = 0, y = 0;
    spell_aim(caster, x, y);
    // Starts up to 64 pixels from the aim and walks to it first. Position must be set before
    // set_line, which builds the path from it.
    e->px = int16_t(x + int(rng_next(RNG_SITE_WANDER_START) & 127) - 64);
    e->py = int16_t(y + int(rng_next(RNG_SITE_WANDER_START) & 127) - 64);
    set_line(*e, x, y, 0);
    e->phase = EP_START;
    anim_start_missile(e, ANIM_START);
}

int msl_kind_min_range(int kind) {
    return kind >= 0 && kind < EFFECT_KINDS ? EffectKindTable[kind].min_range : 0;
}

// ---- Splash -----------------------------------------------------------------------

void msl_splash_area(EffectRecord *effect, int with_air) {
    if (!effect) return;
    msl_hit_count = 0;
    const int tx = tile_of(effect->px), ty = tile_of(effect->py);
    const int d = effect->damage;
    combat_damage_wall(tx, ty, d);
    // Walls on the four neighbouring tiles take a quarter, rounded down: 10 gives 2, and anything
    // under 4 gives 0.
    combat_damage_wall(tx, ty - 1, d / 4);
    combat_damage_wall(tx - 1, ty, d / 4);
    combat_damage_wall(tx + 1, ty, d / 4);
    combat_damage_wall(tx, ty + 1, d / 4);
    const uint32_t point = map_pack(effect->px, effect->py);
    // map_ground_unit and map_air_unit name nobody off the map.
    msl_splash_unit(effect, map_ground_unit(tx, ty), point);
    // A 7 by 7 tile block covers units whose centres are near enough. The unit on the centre tile
    // went first, so it has a place even if the list fills.
    for (int y = ty - 3; y <= ty + 3; ++y) {
        for (int x = tx - 3; x <= tx + 3; ++x) {
            if (!map_inside(x, y)) continue;
            msl_splash_unit(effect, map_ground_unit(x, y), point);
            if (with_air) msl_splash_unit(effect, map_air_unit(x, y), point);
        }
    }
}

void msl_splash_unit(EffectRecord *effect, Unit *unit, uint32_t point) {
    if (!effect || !unit) return;
    const UnitRef ref = unit_ref(unit);
    // The source is spared. Once its reference is cleared, the splash no longer skips anyone.
    if (ref == UNIT_REF_NONE || ref == effect->source) return;
    for (int i = 0; i < msl_hit_count; ++i)
        if (msl_hit_list[i] == ref) return;
    if (msl_hit_count >= SPLASH_HIT_MAX) return;
    // Listed before the distance test, so a large unit met on several tiles is measured and rolled
    // for once.
    msl_hit_list[msl_hit_count++] = ref;
    const int64_t dx = map_pos_x(point) - centre_x(unit), dy = map_pos_y(point) - centre_y(unit);
    // The larger axis distance, squared. Up to 22 pixels (484) takes full damage, 23 (529) to 42
    // (1764) a quarter, and 43 (1849) none.
    const int64_t f = dx * dx > dy * dy ? dx * dx : dy * dy;
    if (f >= 1792) return; // more than 42 pixels on an axis
    int h = f >= 512 ? effect->damage / 4 : effect->damage;
    // Armour comes off after the quartering, so distant armoured units often take nothing. Magic
    // kinds ignore it.
    if (!kind_of(*effect).magic) h -= combat_armor(unit);
    if (h <= 0) return;
    const int r = (h + 1) / 2;
    // Rolls from half of h, rounded up, to twice that half: 9 gives 5 to 10. The largest stored
    // damage, 255, could reach 256, hence the cap.
    int damage = r + int(rng_next(RNG_SITE_SPLASH) % uint32_t(r + 1));
    if (damage > 255) damage = 255;
    combat_apply_damage(source_of(*effect), unit, damage);
}

// Must run before the unit's slot is used again, or effects would hit or credit the new unit
// there. Orbiters around the unit then end, and missiles at it fall back to wall damage.
void msl_forget_unit(const Unit *unit) {
    const UnitRef ref = unit_ref(unit);
    if (ref == UNIT_REF_NONE) return;
    for (EffectRecord &e : effect_table) {
        if (e.status & EFS_FREE) continue;
        if (e.target == ref) e.target = UNIT_REF_NONE;
        if (e.source == ref) e.source = UNIT_REF_NONE;
    }
}

// ---- Phase machine ----------------------------------------------------------------

void msl_tick(EffectRecord *effect) {
    if (!effect) return;
    EffectRecord &e = *effect;
    switch (e.phase) {
    case EP_START:
        phase_start(e);
        break;
    case EP_FLY:
    // Phases 3 and 4 fly exactly like EP_FLY.
    case 3:
    case 4:
        fly(e);
        break;
    case EP_ARC:
        phase_arc(e);
        break;
    case EP_REMOVE:
        free_record(e);
        break;
    case EP_HIT:
        phase_hit(e);
        break;
    case EP_BOLT:
        phase_bolt(e);
        break;
    case EP_RAY:
        phase_ray(e);
        break;
    case EP_ORBIT:
        phase_orbit(e);
        break;
    case EP_DROP:
        phase_drop(e);
        break;
    case EP_PULSE:
        phase_pulse(e);
        break;
    case EP_WANDER:
        phase_wander(e);
        break;
    case EP_STATIC:
        // Sets the new flag again after phase_start cleared it and drops any other status bits.
        // The record stays until something else ends it.
        if (!(e.status & EFS_NEW)) e.status = EFS_NEW;
        break;
    default: // EP_INERT and values past the machine
        break;
    }
}

int msl_check_state(const EngineRegion2 &r) {
    for (const EffectRecord &e : r.effects.records) {
        if (e.status & EFS_FREE) continue;
        // Kind, animation and orbit must be in range. Phase is not tested, since msl_tick ignores
        // values it does not know. Free records are skipped, so their leftover contents cannot
        // fail the check.
        if (e.kind >= EFFECT_KINDS || e.anim_id > 2 || e.orbit < 0 || e.orbit >= ORBIT_STEPS) return -1;
        // A reference equal to UNIT_SLOTS is still accepted, and the first bad record ends the
        // check with -1.
        if (e.source > UNIT_SLOTS || e.target > UNIT_SLOTS) return -1;
    }
    return 0;
}
