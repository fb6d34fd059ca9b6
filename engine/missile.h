// Missiles and effects: the per-kind table, the functions that create effect
// records, the splash damage of an impact and the per-tick state machine.
#pragma once
#include <cstdint>

#include "engine/effect.h"

struct Unit;

constexpr int EFFECT_KINDS = 32;
constexpr int EFFECT_KIND_SPAWN = 22;     // a summoned unit appears
constexpr int EFFECT_KIND_EXPLOSION = 23; // a unit blows up

// One row of the kind table.
struct EffectKind {
    uint8_t behaviour; // phase entered from the start phase
    uint8_t speed;     // pixels per tick
    uint8_t area;      // 1 = splash impact
    uint8_t magic;     // 1 = splash ignores armour
    uint8_t min_range; // tiles
};
extern const EffectKind EffectKindTable[EFFECT_KINDS];

enum EffectPhase : uint8_t {
    EP_START = 0,
    EP_FLY = 1,
    EP_ARC = 2,
    EP_REMOVE = 5,
    EP_HIT = 6,
    EP_BOLT = 7,
    EP_RAY = 8,
    EP_ORBIT = 9,
    EP_DROP = 10,
    EP_PULSE = 11,
    EP_WANDER = 12,
    EP_STATIC = 13,
    EP_INERT = 14,
};

// Offsets of the 51 orbit positions from the circled unit's centre.
constexpr int ORBIT_STEPS = 51;
extern const int8_t OrbitDx[ORBIT_STEPS];
extern const int8_t OrbitDy[ORBIT_STEPS];

// The units one impact has hit already (reset at each impact).
constexpr int SPLASH_HIT_MAX = 99;
extern uint16_t msl_hit_list[SPLASH_HIT_MAX]; // UnitRef: 1 + slot
extern int msl_hit_count;

// Takes the first free record and clears it to zero; null when the pool is full.
EffectRecord *msl_alloc();
// A new effect of `kind` at map pixel (x, y) in the first free record
// (status new, phase start, animation 0); null when the pool is full or the
// kind is outside the table.
EffectRecord *msl_spawn_at(int x, int y, int kind);
// The same at (0, 0).
EffectRecord *msl_spawn_kind(int kind);
// The same at the middle of the unit's selection box, 4 pixels higher.
EffectRecord *msl_spawn_on_unit(const Unit *unit, int kind);
// Kind 23 at the unit's centre, 8 pixels higher.
void msl_explode_on(const Unit *unit);

// The unit's own missile toward its target, or toward its goal tile.
void msl_fire_at_goal(Unit *unit);
// The unit's own missile toward `target`, without scatter.
void msl_fire_at_unit(Unit *unit, Unit *target);

// Spell effects of a caster, aimed at its target or goal tile.
void msl_spell_falling(Unit *caster, int count); // kind 5 drops, `count` more follow
void msl_spell_burst(Unit *caster, int pulses);  // kind 6
void msl_spell_bolt(Unit *caster);               // kind 2, damage 40
void msl_spell_ray(Unit *caster);                // kind 3, releases five orbiters
void msl_spell_wanderer(Unit *caster);           // kind 12, damage 4, life 800

// Minimum range in tiles of a kind; 0 outside the table.
int msl_kind_min_range(int kind);

// Impact damage around the effect's position; `with_air` hits flying units too.
void msl_splash_area(EffectRecord *effect, int with_air);
// One unit's share of a splash at `point` (packed map pixels).
void msl_splash_unit(EffectRecord *effect, Unit *unit, uint32_t point);

// A unit slot is being freed: effects that aim at it or came from it forget
// it, so that a later occupant of the slot is neither hit nor credited.
void msl_forget_unit(const Unit *unit);

// One state-machine step of an effect whose animation cycle ended.
void msl_tick(EffectRecord *effect);

struct EngineRegion2;
// The effect records of a decoded save: every used record's kind, phase,
// orbit step, source and target in range. 0, or -1.
int msl_check_state(const EngineRegion2 &r);
