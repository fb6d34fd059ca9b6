// The music-track player: tracks of the import's encoder and of sox loaded and
// converted to mono at the output rate, the size cap, missing and broken
// files, the playlist step, loading outside the audio lock and the mix.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "host/home.h"
#include "host/music.h"
#include "tests/fixtures/music.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

struct MusicTest : ::testing::Test {
    fx::TempDir home;
    fx::ScopedEnv env{"MORVO_VASK_HOME", home.path().string()};

    void SetUp() override {
        home_reset_for_tests();
        audio_out_rate = 44100;
        music_set_device(0);
        music_init(0);
        music_loads_under_lock = 0;
    }
    void TearDown() override { music_init(0); }
};

struct Tone {
    double hz;  // from the rising zero crossings
    int peak;   // largest magnitude
    double rms; // over the whole track
};

Tone measure(const int16_t *s, uint32_t n, int rate) {
    Tone t{0, 0, 0};
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        t.peak = std::max(t.peak, std::abs(int(s[i])));
        sum += double(s[i]) * s[i];
    }
    t.rms = n ? std::sqrt(sum / n) : 0;
    // Rises counted with hysteresis, so coding noise near zero adds none.
    const int band = t.peak / 4;
    uint32_t rises = 0, first = 0, last = 0;
    bool low = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (s[i] < -band) low = true;
        if (low && s[i] > band) {
            low = false;
            if (rises++ == 0) first = i;
            last = i;
        }
    }
    if (rises > 1) t.hz = double(rises - 1) * rate / double(last - first);
    return t;
}

// The playlists of the step tests, by kind (the engine's table is not needed here).
void test_playlist(int32_t kind, int32_t variant, int32_t flag, int32_t *first, int32_t *last,
                   int32_t *loop) {
    (void)variant;
    (void)flag;
    switch (kind) {
    case 0:
        *first = 2, *last = 4, *loop = 0;
        break;
    case 1:
        *first = 2, *last = 4, *loop = 1;
        break;
    case 6:
        *first = *last = 3, *loop = 1;
        break;
    default:
        *first = *last = -1, *loop = 0;
        break;
    }
}

} // namespace

// Every format SDL reads ends up mono, 16-bit, at the output rate, with the
// tone's pitch and level kept. The file already in the output format needs
// no conversion at all (SDL reports that as 0, which is not a failure).
TEST_F(MusicTest, TracksOfEveryFormatBecomeMonoAtTheOutputRate) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> write;
        int hz;
        int peak; // expected peak of the converted track
    };
    const std::vector<Case> cases = {
        {"import encoder, IMA ADPCM 22050 Hz stereo",
         [](const fs::path &p) { fx::write_file(p, fx::music_tone_wav(440, 12000, 1.0)); }, 440, 12000},
        {"sox, 16-bit 44100 Hz mono (the output format)",
         [](const fs::path &p) {
             fx::sox_tone_wav(p, "-r 44100 -c 1 -b 16 -e signed-integer", 330, 0.5, 1.0);
         },
         330, 16384},
        {"sox, IMA ADPCM 22050 Hz mono",
         [](const fs::path &p) { fx::sox_tone_wav(p, "-r 22050 -c 1 -e ima-adpcm", 550, 0.25, 1.0); }, 550,
         8192},
        {"sox, 8-bit 11025 Hz stereo",
         [](const fs::path &p) {
             fx::sox_tone_wav(p, "-r 11025 -c 2 -b 8 -e unsigned-integer", 220, 0.5, 1.0);
         },
         220, 16384},
        {"sox, 16-bit 48000 Hz stereo",
         [](const fs::path &p) {
             fx::sox_tone_wav(p, "-r 48000 -c 2 -b 16 -e signed-integer", 660, 0.5, 1.0);
         },
         660, 16384},
    };
    for (int rate : {44100, 48000}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(rate));
            fs::create_directories(home / "music");
            c.write(home / "music" / "ast4.wav");
            int16_t *s = nullptr;
            uint32_t n = 0;
            ASSERT_EQ(music_load_track(5, rate, &s, &n), 0);
            EXPECT_NEAR(double(n), double(rate), rate * 0.03);
            const Tone t = measure(s, n, rate);
            EXPECT_NEAR(t.hz, c.hz, c.hz * 0.01);
            EXPECT_NEAR(t.peak, c.peak, c.peak * 0.06);
            EXPECT_NEAR(t.rms, c.peak / std::sqrt(2.0), c.peak * 0.06);
            std::free(s);
        }
    }
}

TEST_F(MusicTest, MissingAndBrokenFilesGiveNoTrack) {
    const fs::path p = home / "music" / "ast1.wav";
    struct Case {
        const char *what;
        fx::Bytes bytes; // empty: no file
    };
    fx::Bytes good = fx::music_tone_wav(440, 8000, 0.2);
    fx::Bytes cut_header(good.begin(), good.begin() + 30);
    fx::Bytes no_data = good;
    no_data.resize(60);
    fx::put_u32(no_data, 56, 0); // a data chunk of no bytes
    fx::put_u32(no_data, 4, 52);
    const std::vector<Case> cases = {
        {"missing", {}},
        {"not a WAV", fx::bytes_of("this is not a RIFF file at all, just text")},
        {"header cut short", cut_header},
        {"no samples", no_data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(p);
        if (!c.bytes.empty()) {
            fs::create_directories(p.parent_path());
            fx::write_file(p, c.bytes);
        }
        int16_t *s = reinterpret_cast<int16_t *>(1);
        uint32_t n = 7;
        EXPECT_EQ(music_load_track(2, 44100, &s, &n), -1);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(n, 0u);
    }
    int16_t *s = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(music_load_track(0, 44100, &s, &n), -1) << "track 0 is no track";
}

// The conversion buffer's size is computed in 64 bits and refused above the
// cap; in 32 bits a large file times the multiplier would wrap to a small
// buffer that the conversion then overruns.
TEST(MusicBuffer, SizesAreComputedIn64BitsAndCapped) {
    struct Case {
        uint64_t wav;
        int mult;
        int64_t bytes;
    };
    const Case cases[] = {
        {1000, 1, 1000},
        {1000, 0, 1000}, // a multiplier below 1 counts as 1
        {1000, 4, 4000},
        {uint64_t(MUSIC_MAX_BYTES) / 8, 8, MUSIC_MAX_BYTES},
        {uint64_t(MUSIC_MAX_BYTES) / 8 + 1, 8, -1},
        {0x40000001u, 4, -1}, // 4 x that wraps to 4 in 32 bits
        {0xFFFFFFFFu, 16, -1},
        {uint64_t(1) << 62, 8, -1}, // would wrap even in 64 bits
    };
    for (const Case &c : cases)
        EXPECT_EQ(music_buffer_bytes(c.wav, c.mult), c.bytes) << c.wav << " x " << c.mult;
}

// The playlist step: which track each tick starts, at a track's end, at the
// end of the playlist with and without loop, with missing tracks.
TEST_F(MusicTest, PlaylistCases) {
    struct Step {
        uint32_t generation;
        int32_t kind;
        bool at_end;     // the current track has played to its end before the step
        int32_t playing; // the track playing after the step (0: none)
    };
    struct Case {
        const char *what;
        std::vector<int> tracks; // tracks present in the music folder
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"no change of generation, no track", {2, 3, 4}, {{0, 0, false, 0}, {0, 0, false, 0}}},
        {"2 to 4 without loop stops after 4",
         {2, 3, 4},
         {{1, 0, false, 2},
          {1, 0, false, 2},
          {1, 0, true, 3},
          {1, 0, true, 4},
          {1, 0, true, 0},
          {1, 0, false, 0}}},
        {"2 to 4 with loop continues with 2",
         {2, 3, 4},
         {{1, 1, false, 2}, {1, 1, true, 3}, {1, 1, true, 4}, {1, 1, true, 2}}},
        {"a missing track moves on to the next",
         {2, 4},
         {{1, 0, false, 2}, {1, 0, true, 4}, {1, 0, true, 0}}},
        {"a missing first track moves on", {3}, {{1, 1, false, 3}, {1, 1, true, 3}}},
        {"a missing last track of a looping playlist wraps to the first",
         {2, 3},
         {{1, 1, false, 2}, {1, 1, true, 3}, {1, 1, true, 2}}},
        {"a playlist with no track present stays silent", {}, {{1, 1, false, 0}, {1, 1, false, 0}}},
        {"a new generation restarts from the new playlist",
         {2, 3, 4},
         {{1, 0, false, 2}, {1, 0, true, 3}, {2, 6, false, 3}, {2, 6, true, 3}, {3, 0, false, 2}}},
        {"kind none stops the music", {2, 3, 4}, {{1, 1, false, 2}, {2, 7, false, 0}, {2, 7, false, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home / "music");
        for (int t : c.tracks) fx::write_music_track(home.path(), t, 200 + 100 * t, 6000, 0.1);
        music_init(0);
        int step_no = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(step_no++));
            if (s.at_end && music_state.buf) music_state.position = music_state.length;
            int32_t track = 0;
            music_lock_audio();
            const bool start = music_step(s.generation, s.kind, 0, test_playlist, &track);
            music_unlock_audio();
            if (start) music_play_track(track);
            EXPECT_EQ(music_state.buf ? music_state.current_track : 0, s.playing);
            if (music_state.buf) {
                EXPECT_EQ(music_state.position, 0u);
                EXPECT_GT(music_state.length, 4000u);
            }
        }
    }
    EXPECT_EQ(music_loads_under_lock, 0);
}

// The PC program starts its last generation at -1, so that the very first
// request (generation 0) is acted upon; the console program starts at 0.
TEST_F(MusicTest, TheFirstGenerationValueDecidesWhetherTheFirstRequestCounts) {
    fx::write_music_track(home.path(), 2, 300, 6000, 0.1);
    for (int64_t start : {int64_t(0), int64_t(-1)}) {
        music_init(start);
        int32_t track = 0;
        const bool go = music_step(0, 0, 0, test_playlist, &track);
        EXPECT_EQ(go, start == -1) << start;
        if (go) {
            EXPECT_EQ(track, 2);
        }
    }
}

// The counter that the frame-loop tests rely on does notice a load under the lock.
TEST_F(MusicTest, ALoadUnderTheLockIsCounted) {
    fx::write_music_track(home.path(), 2, 300, 6000, 0.1);
    EXPECT_EQ(music_play_track(2), 0);
    EXPECT_EQ(music_loads_under_lock, 0);
    music_lock_audio();
    music_play_track(2);
    music_unlock_audio();
    EXPECT_EQ(music_loads_under_lock, 1);
}

// The mix: sample / 2 (toward zero) x volume / 12288 (toward zero), added and
// clamped; the position advances one per sample and stops at the end.
TEST_F(MusicTest, MixArithmetic) {
    struct Case {
        int16_t sample;
        int32_t volume;
        int16_t before;
        int16_t after;
    };
    const Case cases[] = {
        {1000, 6144, 0, 250}, // the default volume: a quarter
        {-1000, 6144, 0, -250},
        {-3, 12288, 0, -1}, // -3 / 2 is -1, not -2
        {3, 12288, 0, 1},
        {-7, 6144, 0, -1},            // -3 x 6144 / 12288 = -1.5 -> -1
        {32767, 12288, 32767, 32767}, // clamped high
        {-32768, 12288, -32768, -32768},
        {-32768, 16383, -20000, -32768},
        {32767, 16383, 100, 21942}, // 16383 x 16383 / 12288 = 21842
        {2000, 0, 5, 5},
    };
    for (const Case &c : cases) {
        int16_t *buf = static_cast<int16_t *>(std::malloc(2 * sizeof(int16_t)));
        buf[0] = c.sample;
        buf[1] = c.sample;
        music_state.buf = buf;
        music_state.length = 2;
        music_state.position = 0;
        int16_t out[3] = {c.before, c.before, c.before};
        music_mix(out, 3, c.volume);
        EXPECT_EQ(out[0], c.after) << c.sample << " at " << c.volume;
        EXPECT_EQ(out[1], c.after);
        EXPECT_EQ(out[2], c.before) << "past the end nothing is added";
        EXPECT_EQ(music_state.position, 2u);
        music_play_track(0);
    }
    int16_t out[2] = {7, 7};
    music_mix(out, 2, 12288);
    EXPECT_EQ(out[0], 7) << "without a track nothing changes";

    // Skipping advances as mixing would, up to the end.
    int16_t *buf = static_cast<int16_t *>(std::calloc(10, sizeof(int16_t)));
    music_state.buf = buf;
    music_state.length = 10;
    music_state.position = 0;
    music_skip(4);
    EXPECT_EQ(music_state.position, 4u);
    music_skip(100);
    EXPECT_EQ(music_state.position, 10u);
}
