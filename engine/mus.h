// Music: the playlist table both front ends use, and the console music
// stream that decodes the archive's music entries into a ring of stereo
// frames (main thread, audio lock held) and resamples it into the output
// (audio thread).
#pragma once
#include <cstdint>

constexpr uint32_t MUS_RING_FRAMES = 14112;
constexpr uint32_t MUS_SECTOR_BYTES = 2048;
constexpr uint32_t MUS_SECTOR_HEADER = 32;
constexpr uint32_t MUS_SECTOR_BLOCKS = 126;
constexpr uint32_t MUS_SECTOR_FRAMES = 3528;     // 126 blocks of 28 samples
constexpr uint32_t MUS_PITCH_STEREO = 180148500; // 44100 x 4085
constexpr uint32_t MUS_PITCH_MONO = 45114300;    // 44100 x 1023

// The front end's music request (its fe_music_request): generation, kind
// and variant. The stream polls it through this slot; empty = no request.
using MusicRequestHook = void (*)(int32_t *generation, int32_t *kind, int32_t *variant);
extern MusicRequestHook music_request_hook;

// Music kind -> first and last track and the loop flag; first = -1 for none.
void mus_select_playlist(int32_t kind, int32_t variant, int32_t flag, int32_t *first, int32_t *last,
                         int32_t *loop);

// True when the archive carries the music stream (entry 7002, one sector or more).
bool mus_stream_present();
// Follows a new music request: returns the channel count of a newly started
// track, else 0.
int32_t mus_stream_request();
// Tops the ring up by whole sector groups.
void mus_stream_fill();
// Adds `count` samples of music at `rate` Hz into `left` (and `right` when
// not null; with no right output the two channels are averaged into left).
void mus_stream_mix(int16_t *left, int16_t *right, int32_t count, int32_t rate);
