// Sound effects of the PC program: the engine asks for each sample by name,
// and this module finds the name's WAV file in the PC CD's sound archive
// (SFXDAT), reads it and hands back 8-bit samples with their pitch.
#pragma once
#include <cstdint>

constexpr int SFX_NAMES_COUNT = 241;
constexpr int SFX_NAME_FIELD = 10; // bytes of a stored name, zero-padded

struct SfxName {
    char name[SFX_NAME_FIELD];
    uint16_t entry; // of SFXDAT
};

// Sorted by name in ascending byte order; two names may share an entry.
extern const SfxName SFX_NAMES[SFX_NAMES_COUNT];

// Finds the samples of a RIFF WAVE file of 8-bit unsigned or 16-bit signed
// samples: a pointer into `bytes`, the sample count, the rate and the bits.
// 0, or -1 when the file is not a usable WAV. The samples always lie inside
// the file.
int sfx_parse_wav(const uint8_t *bytes, uint32_t length, const uint8_t **samples, uint32_t *count,
                  uint32_t *rate, uint32_t *bits);
// The engine's named-sample loader: 8-bit unsigned samples inside the owned
// block (std::free it; the engine does when it unloads its sounds), their
// count and the pitch step (4096 plays at 44100 Hz). 0, or -1 when the name
// is not in the table or its entry cannot be loaded or read as a WAV.
int sfx_load_by_name(const char *name, const uint8_t **pcm8, void **buffer, uint32_t *count, int32_t *pitch);
// Loads the sounds of a game for the race through the engine: the result of
// snd_load_named.
int sfx_load_race_sounds(int32_t race);
