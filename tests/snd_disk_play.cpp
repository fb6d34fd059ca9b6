// A small SDL program for the mixer test: opens the default audio device as
// the front ends do (44100 Hz, signed 16-bit, mono, 1024 samples, SDL
// converting), fills it with snd_mix and ends after the given number of
// samples. Run under SDL's disk audio driver, the output lands in a file.
//   snd_disk_play MODE SAMPLES
// MODE: "silence" (no voices), "tone" (a 440 Hz bank sound at amplitude
// 16000), "loud" (22 voices of a full-scale square wave), "half" (the tone at
// half the sound-effect volume).
#include <SDL.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/sound.h"

namespace {

std::atomic<int64_t> mixed{0};
int32_t out_rate = 44100;

void callback(void *, Uint8 *stream, int bytes) {
    // SDL does not clear the stream: snd_mix writes every sample.
    snd_mix(reinterpret_cast<int16_t *>(stream), bytes / 2, out_rate);
    mixed += bytes / 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snd_disk_play MODE SAMPLES\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int64_t samples = std::atoll(argv[2]);

    // The menu bank: item 0 24000 samples of 440 Hz at 44100 Hz, item 1 a
    // second of a square wave at 11025 Hz.
    fx::Pcm square(11025);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 25) % 2 ? 32767 : -32768;
    fx::MemFile archive(fx::archive_of(
        {{RES_MENU_BANK, fx::sound_bank({{"tone", fx::spu_encode(fx::tone(24000, 440, 16000))},
                                         {"square", fx::spu_encode(square, {.filter = 0,
                                                                            .shift = 0,
                                                                            .end = true,
                                                                            .loop = std::nullopt,
                                                                            .flags = std::nullopt})}})}}));
    if (res_open(&archive, fx::mem_read) != 0 || snd_load_menu_bank() != 0) {
        std::fprintf(stderr, "snd_disk_play: the bank does not load\n");
        return 1;
    }

    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "snd_disk_play: %s\n", SDL_GetError());
        return 1;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 1;
    want.samples = 1024;
    want.callback = callback;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        std::fprintf(stderr, "snd_disk_play: %s\n", SDL_GetError());
        return 1;
    }
    out_rate = have.freq;
    // Voices start inside the lock, as the front ends' ticks do.
    SDL_LockAudioDevice(dev);
    int16_t none[1];
    snd_mix(none, 1, out_rate); // the rate the voice steps are computed for
    if (mode == "tone") {
        snd_play_item(0, 4096);
    } else if (mode == "half") {
        sfx_volume = 16383 / 2;
        snd_play_item(0, 4096);
    } else if (mode == "loud") {
        for (int i = 0; i < SND_VOICES + 1; ++i) snd_play_item(1, 1024);
    } else if (mode != "silence") {
        std::fprintf(stderr, "snd_disk_play: unknown mode %s\n", mode.c_str());
        return 2;
    }
    SDL_UnlockAudioDevice(dev);
    SDL_PauseAudioDevice(dev, 0);
    while (mixed < samples) SDL_Delay(5);
    SDL_CloseAudioDevice(dev);
    SDL_Quit();
    snd_unload();
    res_close_all();
    return 0;
}
