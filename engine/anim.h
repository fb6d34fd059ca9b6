// Animation scripts: the loaded script entry, starting and stepping the
// byte-code animation of units and effects, and the per-type ratings.
#pragma once
#include <cstdint>

struct Unit;
struct EffectRecord;

// Animation classes, the index into a type's or kind's list of scripts.
enum AnimClass : uint8_t {
    ANIM_REMOVED = 0,
    ANIM_DYING = 1,
    ANIM_STAND = 2,
    ANIM_WALK = 3,
    ANIM_ATTACK = 4, // attack or work
    ANIM_PRODUCE = 5,
    ANIM_TRANSPORT = 6,
};
constexpr int ANIM_UNIT_LISTS = 110; // unit types 0-109, then the effect kinds
constexpr int ANIM_EFFECT_KINDS = 32;
constexpr uint16_t ANIM_POS_NONE = 0xFFFF; // position of a record whose script is not in the data
constexpr uint8_t ANIM_REDRAW = 0x20;      // sprite-changed bit of a record's redraw byte
// Opcodes a step may run before it stops: more than a script can hold
// without looping, so only a loop without a wait reaches it.
constexpr int ANIM_STEP_OP_LIMIT = 6000;

// Reads the script entry whole (at most 6000 bytes) and, on the first load,
// computes the ratings of the mobile types. 0, or -1 when the entry is
// absent, too large or reads short; then the scripts loaded before stay.
int anim_load();

// Starts the script of `anim_class` of the unit's type (of list 110 + kind
// for an effect): the next step runs it at once.
void anim_start_unit(Unit *unit, int anim_class);
void anim_start_missile(EffectRecord *effect, int anim_class);

// One tick of the record's animation: 1 when it reached the end of a cycle,
// else 0. Sound, strike and hand-over steps act on `anim_current_unit`.
int anim_step(Unit *unit);
int anim_step(EffectRecord *effect);

// Length in ticks of the script at `pos` at normal speed: its waits up to the
// second end of cycle.
int anim_script_duration(uint32_t pos);

struct EngineRegion2;
// The scripts and interpreter context of a decoded save: the script size
// within its buffer, the current unit and flags in range, and every used
// unit's and effect's script position inside the loaded scripts. 0, or -1.
int anim_check_state(const EngineRegion2 &r);
