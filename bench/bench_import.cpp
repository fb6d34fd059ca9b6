// Disc import speed: the whole import of a synthetic PC CD image (data track
// plus CD audio, 650 MB at the default size) next to `cp` of the same image,
// and the music encoding alone next to ffmpeg's adpcm_ima_wav encoder.
// ZV_BENCH_MINUTES sets the minutes of audio (default 60; e.g. 5 for a quick run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "host/adpcm.h"
#include "host/disc.h"
#include "host/home.h"
#include "host/import.h"
#include "tests/fixtures/disc.h"

namespace fs = std::filesystem;

namespace {

// Builds a synthetic disc image in a temporary folder and times four jobs on it: copying the
// image, importing it, and encoding its audio with the project's encoder and with ffmpeg. The
// benchmarks share one static Workload, made on first use, and each leaves its best and mean
// seconds there. When the program exits, the destructor deletes the folder and prints the
// import-to-copy and encoder-to-ffmpeg ratios, where a value above 1 means the project's code took
// longer.
struct Workload {
    fs::path dir;
    fs::path cue, bin, raw_audio;
    uint32_t audio_sectors = 0;
    std::vector<uint8_t> audio;                              // the CD audio in memory, for the encoder alone
    // Zero means the benchmark has not run; the destructor relies on this to leave out a ratio
    // when a filter skipped one side.
    double cp_s = 0, import_s = 0, ours_s = 0, ffmpeg_s = 0; // best of the runs
    double cp_m = 0, import_m = 0, ours_m = 0, ffmpeg_m = 0; // mean of the runs

    Workload() {
        const char *m = std::getenv("ZV_BENCH_MINUTES");
        // atoi gives 0 for text that is not a number, so such a setting, like 0 or a negative one,
        // ends up as one minute.
        const int minutes = m ? std::max(1, std::atoi(m)) : 60;
        dir = fs::temp_directory_path() / ("zv-bench-import-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "src");
        // About 15 MB of archives nested a few folders deep.
        fx::write_tree(dir / "src", {{"GAME/DATA/MAINDAT.KLV", fx::file_content("main", 9 << 20)},
                                     {"GAME/DATA/REZDAT.KLV", fx::file_content("rez", 3 << 20)},
                                     {"GAME/DATA/STRDAT.KLV", fx::file_content("str", 1 << 20)},
                                     {"GAME/SOUND/SFXDAT.SUD", fx::file_content("sfx", 2 << 20)},
                                     {"GAME/SOUND/SNDDAT.KLV", fx::file_content("snd", 1 << 20)}});
        fx::make_iso(dir / "src", "KOLVENAR2", dir / "data.iso");
        fx::DiscLayout layout;
        layout.data_mode = 1;
        // CD audio has 75 sectors a second, so 60 minutes make 270000 sectors.
        const uint32_t total = static_cast<uint32_t>(minutes) * 60 * 75;
        const uint32_t per = total / 20;
        // The last track takes whatever the division leaves, so the lengths add up to total. At 60
        // minutes each track gets 270000 / 20 = 13500 sectors, three minutes.
        for (int i = 0; i < 20; ++i) layout.audio_tracks.push_back(i < 19 ? per : total - 19 * per);
        const fx::DiscImage img = fx::make_disc(dir, dir / "data.iso", layout);
        cue = img.cue;
        bin = img.bins[0];
        audio_sectors = total;
        // The audio alone, as raw 44.1 kHz PCM for ffmpeg and in memory for our encoder.
        raw_audio = dir / "audio.raw";
        std::FILE *f = std::fopen(raw_audio.c_str(), "wb");
        // The whole audio is held in memory, about 635 MB at 60 minutes. The count is widened to
        // size_t before the multiplication so that long settings do not wrap at 32 bits.
        audio.resize(size_t{total} * DISC_RAW_SECTOR);
        // Counts sectors across all tracks and so gives the place in the buffer, while s restarts
        // at 0 for each track.
        uint32_t at = 0;
        for (size_t t = 0; t < layout.audio_tracks.size(); ++t)
            for (uint32_t s = 0; s < layout.audio_tracks[t]; ++s, ++at)
                fx::audio_sector(audio.data() + size_t{at} * DISC_RAW_SECTOR, s, static_cast<int>(t));
        std::fwrite(audio.data(), 1, audio.size(), f);
        std::fclose(f);
        std::fprintf(stderr, "image: %.1f MB, %d minutes of audio in 20 tracks\n", fs::file_size(bin) / 1e6,
                     minutes);
    }
    ~Workload() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        fs::remove_all(dir, ec);
        if (cp_s > 0 && import_s > 0)
            std::fprintf(stderr, "import / cp:      best %.2f, mean %.2f\n", import_s / cp_s,
                         import_m / cp_m);
        if (ours_s > 0 && ffmpeg_s > 0)
            std::fprintf(stderr, "encoder / ffmpeg: best %.2f, mean %.2f\n", ours_s / ffmpeg_s,
                         ours_m / ffmpeg_m);
    }
};

Workload &work() {
    static Workload w;
    return w;
}

// Uses the steady clock, so a change of the system time during a long run cannot distort the
// result.
double seconds_of(const std::function<void()> &fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run_or_fail(benchmark::State &state, const std::string &cmd) {
    if (fx::run(cmd) != 0) state.SkipWithError(("command failed: " + cmd).c_str());
}

void BM_CopyImageWithCp(benchmark::State &state) {
    Workload &w = work();
    const fs::path out = w.dir / "copy.bin";
    // Starts above any real duration, so the first run always replaces it.
    double best = 1e30, sum = 0;
    for (auto _ : state) {
        const double s = seconds_of(
            [&] { run_or_fail(state, "cp " + fx::shell_quote(w.bin) + " " + fx::shell_quote(out)); });
        // The benchmarks are registered with manual time, so this value is what gets reported.
        state.SetIterationTime(s);
        best = std::min(best, s);
        sum += s;
        state.PauseTiming();
        // Each pass has cp create a new file rather than overwrite the last one.
        fs::remove(out);
        state.ResumeTiming();
    }
    w.cp_s = best;
    w.cp_m = sum / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(w.bin)));
}

void BM_ImportImage(benchmark::State &state) {
    Workload &w = work();
    const fs::path home = w.dir / "home";
    // The final 1 replaces a value inherited from the shell, pointing the variable into the
    // temporary folder.
    setenv("MORVO_VASK_HOME", home.c_str(), 1);
    home_reset_for_tests();
    disc_import_init();
    double best = 1e30, sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removes what the previous pass imported, so each run starts from an empty home; this
        // stays outside the measured span.
        fs::remove_all(home);
        disc_set_image_path(w.cue.c_str());
        disc_import_status.busy.store(1);
        state.ResumeTiming();
        const double s = seconds_of([] { disc_import_run(); });
        state.SetIterationTime(s);
        best = std::min(best, s);
        sum += s;
        if (disc_import_status.error) state.SkipWithError(disc_import_status.title);
    }
    w.import_s = best;
    w.import_m = sum / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(w.bin)));
}

void BM_EncodeMusicOurs(benchmark::State &state) {
    Workload &w = work();
    // One encoder serves all runs; disc_music_begin is called on it at the start of each.
    auto enc = std::make_unique<MusicEncoder>();
    uint8_t block[MUSIC_BLOCK_BYTES];
    double best = 1e30, sum = 0;
    for (auto _ : state) {
        const double s = seconds_of([&] {
            disc_music_begin(enc.get());
            // Every block lands in the same buffer and is dropped, so no file writing is timed;
            // DoNotOptimize keeps the compiler from discarding the work.
            for (uint32_t i = 0; i < w.audio_sectors; ++i)
                if (disc_music_add_sector(enc.get(), w.audio.data() + size_t{i} * DISC_RAW_SECTOR, block))
                    benchmark::DoNotOptimize(block);
            disc_music_finish(enc.get(), block);
            benchmark::DoNotOptimize(block);
        });
        state.SetIterationTime(s);
        best = std::min(best, s);
        sum += s;
    }
    w.ours_s = best;
    w.ours_m = sum / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.audio.size()));
}

void BM_EncodeMusicFfmpeg(benchmark::State &state) {
    Workload &w = work();
    fx::require_tool("ffmpeg");
    // The raw file has no header, so format, rate and channels are spelled out. The null output
    // writes no file, but the measured time still includes starting ffmpeg and reading the input
    // from disk.
    const std::string cmd = "ffmpeg -v error -y -f s16le -ar 44100 -ac 2 -i " + fx::shell_quote(w.raw_audio) +
                            " -ar 22050 -c:a adpcm_ima_wav -f null -";
    double best = 1e30, sum = 0;
    for (auto _ : state) {
        const double s = seconds_of([&] { run_or_fail(state, cmd); });
        state.SetIterationTime(s);
        best = std::min(best, s);
        sum += s;
    }
    w.ffmpeg_s = best;
    w.ffmpeg_m = sum / double(state.iterations());
    // Counts the PCM bytes going in, as the other encoder benchmark does, so the two rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.audio.size()));
}

} // namespace

// Three fixed passes keep the run short, since each one handles the full image or all its audio.
BENCHMARK(BM_CopyImageWithCp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportImage)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMusicOurs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeMusicFfmpeg)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
