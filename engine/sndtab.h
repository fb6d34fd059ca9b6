// The fixed tables of the sound module: the sound table, the unit voices,
// the building selection sounds, the spell sounds and the music playlists.
#pragma once
#include <cstdint>

#include "engine/snd.h"

struct SoundCell {
    char name[SND_NAME_MAX + 1]; // empty: no sound
    uint16_t rate;               // SPU pitch in the low 15 bits; bit 15 = also a second voice at pitch + 5
    uint8_t max_ticks;           // 0 = no limit
};
// Row n - 1 for sound number n.
extern const SoundCell SND_TABLE[SND_SOUNDS][SND_SETS];

// A range of sound numbers; first 0 = none.
struct SoundRange {
    uint16_t first, last;
};
struct UnitVoices {
    SoundRange ack, select, annoyed;
    uint16_t trained; // 0 = none
    uint16_t weapon;  // 39 = one of 39-41 at random; 0 = none
};
constexpr int SND_VOICE_TYPES = 58; // mobile types 0-57
extern const UnitVoices SND_UNIT_VOICES[SND_VOICE_TYPES];

// Selection sound of a finished building of `type`.
int32_t snd_building_sound(int32_t type);

constexpr int SND_SPELL_FIRST = 38;
constexpr int SND_SPELL_LAST = 56;
// Spell codes 38-56; 0 = silent.
extern const uint16_t SND_SPELL_SOUNDS[SND_SPELL_LAST - SND_SPELL_FIRST + 1];

// Music kinds 0-5: first and last track for race bit 0 and 1.
struct PlaylistRow {
    int8_t first[2], last[2];
};
extern const PlaylistRow SND_PLAYLISTS[6];
