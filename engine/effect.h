// Effect records: the pool of missiles, spell effects, explosions, building
// fires and the click marker. The record lives here; its behaviour joins it.
#pragma once
#include <cstdint>

constexpr int EFFECT_SLOTS = 200;

// EffectRecord.status bits.
enum EffectStatus : uint8_t {
    EFS_FREE = 0x1,
    EFS_NEW = 0x2,  // cleared at the start phase
    EFS_SEEN = 0x4, // seen by the local player
};

// Integer line walker shared by units, effects and computer players.
struct LineStepper {
    int16_t error;
    int16_t major;
    int16_t minor;
    uint16_t flags; // 0x1 x increases, 0x2 y increases, 0x4 x is the major axis
};

// One missile or effect. Unit references are 1 + the unit's slot index,
// 0 = none, so a cleared record names no unit.
struct EffectRecord {
    int16_t px, py; // map pixels
    uint16_t anim_pos;
    uint8_t redraw; // 0x20 sprite changed
    uint8_t wait;
    uint8_t anim_id; // 0 start, 1 flight, 2 impact
    uint8_t frame;
    uint8_t facing;
    LineStepper stepper;
    int32_t remaining; // pixels still to fly; signed, so a last step past the end lands
    int16_t flown;
    int16_t steps;
    int16_t tgt_px, tgt_py; // aim point
    uint16_t target;        // unit hit on arrival
    uint16_t source;        // the unit that fired it, or the one an orbiter circles
    uint8_t kind;           // 0-31
    uint8_t status;         // EffectStatus
    uint8_t phase;
    uint8_t damage;
    int16_t life;
    int16_t orbit; // 0-50
};

struct EffectTable {
    EffectRecord records[EFFECT_SLOTS];
};
