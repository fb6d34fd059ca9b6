// Missiles and effects: creating effect records, their flight and impact
// state machine and splash damage.
#pragma once

#include "engine/effect.h"

// A new effect of `kind` at map pixel (x, y) in the first free record
// (status new, phase start); null when the pool is full.
EffectRecord *msl_spawn_at(int x, int y, int kind);
// The same at (0, 0).
EffectRecord *msl_spawn_kind(int kind);

// ---- Explosion of a unit (added with the unit pool) ----
struct Unit;
constexpr int EFFECT_KIND_SPAWN = 22;     // a summoned unit appears
constexpr int EFFECT_KIND_EXPLOSION = 23; // a unit blows up
// Kind 23 at the unit's centre, 8 pixels higher.
void msl_explode_on(const Unit *unit);
// ---- end ----

// ---- Effect step of the unit loop (added with the tick driver) ----
// One state-machine step of an effect whose animation cycle ended.
void msl_tick(EffectRecord *effect);
// ---- end ----
