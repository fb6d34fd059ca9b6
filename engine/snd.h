// Sound effects: loaded sounds, 22 mixed voices, the SPU-ADPCM block decoder
// and the sound banks, the sound table of six sound sets, the sound-event
// handler, unit voices, and the shared volume and sound options.
// Everything runs on the main thread except snd_mix (audio thread); the
// front ends hold the audio lock around each tick, so no other lock is used.
// The state here is display state: it stays outside the saved regions.
#pragma once
#include <cstdint>

#include "engine/mus.h"
#include "engine/unit.h"

constexpr int SND_VOICES = 22;
constexpr int SND_SOUNDS = 300; // sound numbers 1-300
constexpr int SND_SETS = 6;     // voice sets 0-5; set 6 is the menu bank
constexpr int SND_MENU_SET = 6;
constexpr int SND_NAME_MAX = 8;
constexpr int SND_ITEMS_MAX = 300; // sounds a named load may add
constexpr int SND_BLOCK_BYTES = 16;
constexpr int SND_BLOCK_SAMPLES = 28;
constexpr uint32_t SND_BANK_MAGIC = 0x4B4E4142; // "BANK"
// Decoded samples one bank may hold in all (about 4 MiB of samples).
constexpr uint64_t SND_BANK_SAMPLES_MAX = uint64_t(1) << 22;

// One loaded sound. pcm16 or pcm8 holds the samples; buffer (malloc'd, or
// null) is freed with the item.
struct SoundItem {
    char name[SND_NAME_MAX + 1];
    const int16_t *pcm16;
    const uint8_t *pcm8;
    void *buffer;
    uint32_t length;    // samples
    int32_t loop_start; // sample index, -1 none
    int32_t pitch;      // SPU pitch units (4096 = 44100 Hz); 0 = the sound table's rate
};

struct Voice {
    const SoundItem *item; // null = free
    uint64_t position;     // 16.16 fixed point, in samples
    uint32_t step;         // 16.16
    int32_t max_ticks;     // ticks left before the voice is cut, 0 = no limit
    int32_t age;           // ticks since start
};

// The two previous output samples of one SPU-ADPCM channel, carried from
// block to block; zero at the start of an item or track.
struct SpuAdpcmHistory {
    int32_t s1, s2;
};

// Decodes one 16-byte SPU-ADPCM block into 28 samples and updates the
// history. Returns 1 when every decoded value was 0, else 0. The flag byte
// is not read.
int snd_adpcm_decode_block(const uint8_t *block, SpuAdpcmHistory *history, int16_t *out);

// Options the front ends set from their menus (main thread, audio lock held).
extern int32_t sound_enable_buildings; // 1
extern int32_t sound_enable_voices;    // 1
extern int32_t sound_enable_notices;   // 1
extern int32_t sfx_volume;             // 0-16383, 16383 = full scale
extern int32_t music_volume;           // 0-12288, default 6144 (a quarter of full scale)

// Loaded items, the voices and the current sound set (-1 none, 6 menu bank).
extern SoundItem *snd_items;
extern int32_t snd_item_count;
extern Voice snd_voices[SND_VOICES];
extern int32_t snd_set;

// The positional and cooldown state of the sound events (main thread).
struct SoundEventState {
    int32_t view_x, view_y;                // view rectangle origin in tiles (vx..vx+20 by vy..vy+15)
    uint16_t last_selected;                // UnitRef of the last selected unit, 0 = none
    int32_t click_count;                   // clicks on it in a row
    int32_t cooldown_select;               // counted down every 6th snd_tick
    int32_t cooldown_construct;            // likewise
    int32_t cooldown_notice;               // attack notices; likewise
    uint32_t ticks;                        // snd_tick calls
    uint8_t attacked_cooldown[UNIT_SLOTS]; // per unit slot, counted down every 12th snd_tick
    uint8_t armed_sound[UNIT_SLOTS];       // per unit slot: sound of the next animation sound frame
};
extern SoundEventState snd_events;

// Seams: every sound number 1-300 that reaches snd_play (before the table look-up;
// null = none), and the random source of the sound choices (the standard
// library's generator, never the simulation's).
using SndPlayedFn = void (*)(int32_t sound);
extern SndPlayedFn snd_played_hook;
extern int (*snd_random)();

// A named-sample loader of the PC program: fills 8-bit unsigned samples, a
// malloc'd block the engine frees with the item (or null), the sample count
// and the pitch; 0 on success.
using SndLoaderFn = int (*)(const char *name, const uint8_t **pcm8, void **buffer, uint32_t *length,
                            int32_t *pitch);

void snd_start_voice(const SoundItem *item, int32_t pitch, int32_t max_ticks);
// Stops every voice and frees every item (the stream item persists).
void snd_unload();
// Decodes the sound bank of archive entry `entry` into the items: 0 / -1.
int snd_load_bank(uint32_t entry);
int snd_load_race_bank(int32_t race);
int snd_load_named(int32_t race, SndLoaderFn loader);
int snd_load_menu_bank();
// Plays sound number 1-300 of the current set.
void snd_play(int32_t sound);
// Plays it when the tile is on the map, seen by the local player and in view.
void snd_play_at(int32_t sound, int32_t tx, int32_t ty);
// Raw buffers on the stream item (narration, video audio); null stops it.
// The caller keeps the buffer alive while it plays.
void snd_play_pcm16(const int16_t *samples, uint32_t count, int32_t pitch);
void snd_play_pcm8(const uint8_t *samples, uint32_t count, int32_t pitch);
int snd_stream_playing();
// Plays loaded item `index` (the menu bank) with no tick limit.
void snd_play_item(int32_t index, int32_t pitch);
// Writes `count` mono samples of the voices at `rate` Hz into `out` (audio thread).
void snd_mix(int16_t *out, int32_t count, int32_t rate);
// The handler for sound_event_hook (engine/hooks.h).
int64_t snd_event(uint32_t letter, void *subject, uint64_t x, uint64_t y, int32_t code);
void snd_unit_ack(Unit *unit);
void snd_unit_selected(Unit *unit);
// Once per front-end tick with the camera in 16ths of a tile.
void snd_tick(int32_t view_x, int32_t view_y);
