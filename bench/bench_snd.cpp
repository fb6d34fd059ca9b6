// One audio callback's work (1024 samples at 44100 Hz): the sound-effect
// mixer with all 22 voices busy, and the console music stream's resampler,
// against a plain pass that copies and clamps the same number of samples.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/mus.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/world.h"

namespace {

constexpr int CALLBACK_SAMPLES = 1024;

// Looping voices, so the mixer never runs out of work.
void BM_SndMix22Voices(benchmark::State &state) {
    static const fx::Pcm pcm = fx::tone(44100, 440, 10000);
    static const SoundItem item = {"bench", pcm.data(), nullptr, nullptr, uint32_t(pcm.size()), 0, 0};
    std::vector<int16_t> out(CALLBACK_SAMPLES);
    snd_mix(out.data(), 1, 44100);
    for (int v = 0; v < SND_VOICES; ++v) snd_start_voice(&item, 1024 + 97 * v, 0);
    for (auto _ : state) {
        snd_mix(out.data(), CALLBACK_SAMPLES, 44100);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * CALLBACK_SAMPLES);
}
BENCHMARK(BM_SndMix22Voices);

int32_t generation = 0;
void request(int32_t *g, int32_t *kind, int32_t *variant) {
    *g = generation;
    *kind = 6;
    *variant = 0;
}

// One callback of music, with the tick's fill outside the timing.
void BM_MusStreamMix(benchmark::State &state) {
    static fx::MemFile films(fx::world_films());
    res_close_all();
    res_open(&films, fx::mem_read);
    music_request_hook = request;
    ++generation;
    mus_stream_request();
    std::vector<int16_t> out(CALLBACK_SAMPLES);
    for (auto _ : state) {
        state.PauseTiming();
        mus_stream_fill();
        state.ResumeTiming();
        mus_stream_mix(out.data(), nullptr, CALLBACK_SAMPLES, 44100);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * CALLBACK_SAMPLES);
}
BENCHMARK(BM_MusStreamMix);

// The baseline: add one buffer into another with clamping.
void BM_AddAndClamp(benchmark::State &state) {
    const fx::Pcm in = fx::tone(CALLBACK_SAMPLES, 440, 10000);
    std::vector<int16_t> out(CALLBACK_SAMPLES);
    for (auto _ : state) {
        for (int i = 0; i < CALLBACK_SAMPLES; ++i) {
            const int32_t v = out[size_t(i)] + in[size_t(i)] / 2;
            out[size_t(i)] = int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * CALLBACK_SAMPLES);
}
BENCHMARK(BM_AddAndClamp);

} // namespace
