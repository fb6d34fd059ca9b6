// The music-track player shared by both programs: loading and converting the
// WAV tracks, the swap under the audio lock, the playlist step and the mix.
#include "host/music.h"

#include "host/home.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int32_t audio_out_rate = 44100;
MusicTrackState music_state = {-1, -1, 0, 0, nullptr, 0, 0, 0};
int music_loads_under_lock = 0;

namespace {

SDL_AudioDeviceID audio_device = 0;
int lock_depth = 0;

// Puts a loaded track (or none) in place under the lock; the old one is freed
// after the lock is released.
void swap_track(int32_t n, int16_t *samples, uint32_t length) {
    music_lock_audio();
    int16_t *old = music_state.buf;
    music_state.buf = samples;
    music_state.length = length;
    music_state.position = 0;
    music_state.current_track = n;
    music_unlock_audio();
    std::free(old);
}

// The track after t in the playlist, or 0 when the playlist ends there.
int32_t next_in_playlist(int32_t t) {
    if (t + 1 <= music_state.playlist_last) return t + 1;
    return music_state.playlist_loop ? music_state.playlist_first : 0;
}

} // namespace

void music_init(int64_t last_generation) {
    swap_track(0, nullptr, 0);
    music_state.playlist_first = -1;
    music_state.playlist_last = -1;
    music_state.playlist_loop = 0;
    music_state.last_generation = last_generation;
}

void music_set_device(uint32_t device) {
    audio_device = device;
}

uint32_t music_open_output(void (*callback)(void *user, uint8_t *stream, int bytes)) {
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = callback;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device) audio_out_rate = have.freq;
    music_set_device(device);
    if (device) SDL_PauseAudioDevice(device, 0);
    return device;
}

void music_lock_audio() {
    if (audio_device) SDL_LockAudioDevice(audio_device);
    ++lock_depth;
}

void music_unlock_audio() {
    --lock_depth;
    if (audio_device) SDL_UnlockAudioDevice(audio_device);
}

int64_t music_buffer_bytes(uint64_t wav_bytes, int len_mult) {
    const uint64_t mult = len_mult > 1 ? uint64_t(len_mult) : 1;
    // Checked before multiplying: wav_bytes x mult could itself overflow.
    if (wav_bytes > uint64_t(MUSIC_MAX_BYTES) / mult) return -1;
    return int64_t(wav_bytes * mult);
}

int music_load_track(int n, int rate, int16_t **samples, uint32_t *length) {
    *samples = nullptr;
    *length = 0;
    if (lock_depth > 0) ++music_loads_under_lock;
    if (n <= 0 || rate <= 0) return -1;
    char rel[32];
    std::snprintf(rel, sizeof rel, "music/ast%d.wav", n - 1);
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) return -1;

    SDL_AudioSpec spec;
    Uint8 *wav = nullptr;
    Uint32 wav_len = 0;
    if (!SDL_LoadWAV(path, &spec, &wav, &wav_len)) return -1;
    SDL_AudioCVT cvt;
    // 0 means the file is already in the output format: no conversion, not a failure.
    const int need = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_S16LSB, 1, rate);
    const int64_t bytes = need < 0 ? -1 : music_buffer_bytes(wav_len, need ? cvt.len_mult : 1);
    uint8_t *buf = bytes > 0 ? static_cast<uint8_t *>(std::malloc(size_t(bytes))) : nullptr;
    int64_t out_bytes = -1;
    if (buf) {
        std::memcpy(buf, wav, wav_len);
        if (need == 0) {
            out_bytes = wav_len;
        } else {
            cvt.buf = buf;
            cvt.len = int(wav_len);
            if (SDL_ConvertAudio(&cvt) == 0 && cvt.len_cvt >= 0 && cvt.len_cvt <= bytes)
                out_bytes = cvt.len_cvt;
        }
    }
    SDL_FreeWAV(wav);
    // A track without a sample would end at once and be asked for again and again.
    if (out_bytes < 2) {
        std::free(buf);
        return -1;
    }
    *samples = reinterpret_cast<int16_t *>(buf);
    *length = uint32_t(out_bytes / 2);
    return 0;
}

int music_play_track(int n) {
    if (n <= 0) {
        swap_track(n, nullptr, 0);
        return -1;
    }
    // A missing track of the playlist gives way to the next, each tried once.
    const int32_t first = music_state.playlist_first, last = music_state.playlist_last;
    const bool in_playlist = first >= 1 && first <= last && n >= first && n <= last;
    const int attempts = in_playlist ? last - first + 1 : 1;
    int32_t t = n;
    for (int a = 0; a < attempts && t > 0; ++a) {
        int16_t *samples = nullptr;
        uint32_t length = 0;
        if (music_load_track(t, audio_out_rate, &samples, &length) == 0) {
            swap_track(t, samples, length);
            return 0;
        }
        t = next_in_playlist(t);
    }
    swap_track(n, nullptr, 0);
    return -1;
}

bool music_step(uint32_t generation, int32_t kind, int32_t variant, MusicPlaylistFn select, int32_t *track) {
    if (int64_t(generation) != music_state.last_generation) {
        int32_t first = -1, last = -1, loop = 0;
        if (select) select(kind, variant, 0, &first, &last, &loop);
        music_state.playlist_first = first;
        music_state.playlist_last = last;
        music_state.playlist_loop = loop;
        music_state.last_generation = generation;
        *track = first;
        return true;
    }
    if (music_state.buf && music_state.position >= music_state.length) {
        *track = next_in_playlist(music_state.current_track);
        return true;
    }
    return false;
}

void music_mix(int16_t *out, int count, int32_t volume) {
    if (!music_state.buf) return;
    for (int i = 0; i < count && music_state.position < music_state.length; ++i) {
        const int64_t m = int64_t(music_state.buf[music_state.position] / 2) * volume / 12288;
        int64_t v = out[i] + m;
        v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
        out[i] = int16_t(v);
        ++music_state.position;
    }
}

void music_skip(int count) {
    if (!music_state.buf || count <= 0) return;
    const uint32_t left = music_state.length - music_state.position;
    music_state.position += uint32_t(count) < left ? uint32_t(count) : left;
}
