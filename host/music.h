// The music-track player shared by both programs: "music/ast%d.wav" of the
// home folder loaded through SDL, converted to one channel of signed 16-bit
// samples at the output rate, swapped in under the audio-device lock and mixed
// by the audio callback; the playlist step that the frame loops run each tick.
#pragma once
#include <cstdint>

// The device's output rate; the engine's mixers and the player resample to it.
extern int32_t audio_out_rate;

// Opens the programs' sound output (one 44100 Hz mono 16-bit stream fed by
// `callback`), records its rate in audio_out_rate and its device for the
// player's lock, and starts it. 0 when no device opens: the game runs silent.
uint32_t music_open_output(void (*callback)(void *user, uint8_t *stream, int bytes));

// Shared with the audio thread: buf, length and position change only under the
// audio-device lock (the callback runs with it held); the playlist fields and
// the current track belong to the main thread.
struct MusicTrackState {
    int32_t playlist_first; // track numbers of the current playlist, -1 none
    int32_t playlist_last;
    int32_t playlist_loop;   // non-zero: the first track again after the last
    int32_t current_track;   // the track last started (or asked for)
    int16_t *buf;            // the whole track, mono, at audio_out_rate; null: no music
    uint32_t length;         // samples in buf
    uint32_t position;       // next sample to mix; advanced only by the audio callback
    int64_t last_generation; // the last music generation the step acted upon
};
extern MusicTrackState music_state;

// A converted track is refused above this many bytes (the conversion buffer
// included), so a hostile or broken file cannot ask for an absurd allocation.
constexpr int64_t MUSIC_MAX_BYTES = int64_t(512) << 20;

// The playlist of a music kind and variant (the engine's mus_select_playlist).
using MusicPlaylistFn = void (*)(int32_t kind, int32_t variant, int32_t flag, int32_t *first, int32_t *last,
                                 int32_t *loop);

// Frees any track and starts over: no playlist, no track, and the given last
// generation (the console program starts at 0; -1 makes the first request count).
void music_init(int64_t last_generation);

// The audio device whose lock guards the track (0: none, no locking), and the
// lock itself. The frame loops take it through these so the player knows when
// it is held (SDL's device lock is recursive).
void music_set_device(uint32_t device);
void music_lock_audio();
void music_unlock_audio();

// Bytes to allocate for converting a WAV of `wav_bytes` with SDL's length
// multiplier `len_mult` (at least 1 is used), in 64 bits; -1 above the cap.
int64_t music_buffer_bytes(uint64_t wav_bytes, int len_mult);

// Loads track n ("music/ast<n-1>.wav") and converts it to mono signed 16-bit
// at `rate`. Touches no shared state and takes no lock. 0 with a buffer to
// release with std::free and its sample count, or -1.
int music_load_track(int n, int rate, int16_t **samples, uint32_t *length);

// Replaces the playing track with track n (0 or less: music off). The file is
// loaded and converted first, without the lock; only the swap takes it. A
// track that cannot be loaded gives way to the next one of the playlist (each
// tried once); when none loads the music stops. Call it without the lock held.
// Returns 0 when a track plays.
int music_play_track(int n);

// The playlist step of one tick; run it with the lock held. On a new
// generation `select` gives the playlist and its first track is due; at the
// end of a track the next one (or the first again when looping), else off.
// True when `*track` must be passed to music_play_track after the unlock.
bool music_step(uint32_t generation, int32_t kind, int32_t variant, MusicPlaylistFn select, int32_t *track);

// Audio thread: adds the track into count samples (sample / 2 x volume /
// 12288, clamped), advancing the play position; nothing without a track.
void music_mix(int16_t *out, int count, int32_t volume);
// Audio thread: advances the position as music_mix would, without sound.
void music_skip(int count);

// Loads made while the audio lock was held (tests check that it stays 0).
extern int music_loads_under_lock;
