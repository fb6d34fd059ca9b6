// The console music stream: presence, requests, the playlist table, filling
// the ring by sector groups, the resampling mixer, playlists across tracks
// and their loops, and the stream's safety rules on short tracks, failed
// reads and low output rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "engine/eng.h"
#include "engine/mus.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/world.h"

namespace {

using fx::Bytes;
using fx::Pcm;

struct Request {
    int32_t generation, kind, variant;
};
Request request = {0, 0, 0};
void music_request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = request.generation;
    *kind = request.kind;
    *variant = request.variant;
}

// A track of constant levels (left, right); mono when right is absent.
Bytes level_track(size_t frames, int16_t left, std::optional<int16_t> right = std::nullopt) {
    const Pcm l(frames, left);
    if (!right) return fx::music_entry(l);
    const Pcm r(frames, *right);
    return fx::music_entry(l, &r);
}

class Mus : public ::testing::Test {
  protected:
    void SetUp() override {
        music_request_hook = music_request;
        music_volume = 6144;
    }
    void TearDown() override {
        music_request_hook = nullptr;
        res_close_all();
    }
    void serve(const std::map<uint32_t, Bytes> &entries) { serve_archive(fx::archive_of(entries)); }
    void serve_archive(const Bytes &archive) {
        res_close_all();
        file = fx::MemFile(archive);
        ASSERT_EQ(res_open(&file, fx::mem_read), 0);
    }
    // A new request for `kind` and `variant`: the channel count it started.
    static int32_t ask(int32_t kind, int32_t variant = 0) {
        ++request.generation;
        request.kind = kind;
        request.variant = variant;
        return mus_stream_request();
    }
    // Runs `ticks` 60 Hz ticks (request, fill) with the audio callback of
    // `buffer` samples at `rate` interleaved in time, as a device would call
    // it; returns the stereo output (or mono, left only).
    static std::pair<Pcm, Pcm> play(int ticks, int32_t rate = 44100, int32_t buffer = 1024,
                                    bool stereo = true) {
        const int64_t total = int64_t(ticks) * rate / 60;
        Pcm left(size_t(total), 0), right(size_t(total), 0);
        int64_t done = 0;
        for (int t = 0; t < ticks; ++t) {
            mus_stream_request();
            mus_stream_fill();
            // Callbacks that fall due before the next tick.
            const int64_t until = int64_t(t + 1) * rate / 60;
            while (done + buffer <= until || (t + 1 == ticks && done < total)) {
                const int32_t n = int32_t(std::min<int64_t>(buffer, total - done));
                mus_stream_mix(&left[size_t(done)], stereo ? &right[size_t(done)] : nullptr, n, rate);
                done += n;
            }
        }
        return {left, right};
    }
    fx::MemFile file;
};

// ---------------------------------------------------------------- playlists

TEST(MusPlaylist, KindsVariantsAndFlag) {
    struct Case {
        int32_t kind, variant, flag;
        int32_t first, last, loop;
    };
    const Case cases[] = {
        {0, 0, 0, 2, 6, 1},   {0, 1, 0, 10, 14, 1}, {0, 3, 1, 10, 14, 1}, {1, 0, 0, 7, 7, 1},
        {1, 1, 0, 15, 15, 1}, {1, 0, 1, 0, 0, 0},   {1, 3, 1, 1, 1, 0},   {2, 0, 0, 8, 8, 0},
        {2, 1, 1, 16, 16, 0}, {3, 0, 0, 9, 9, 0},   {3, 1, 0, 17, 17, 0}, {4, 0, 0, 5, 6, 1},
        {4, 1, 0, 13, 14, 1}, {5, 0, 0, 4, 5, 1},   {5, 1, 0, 4, 5, 1},   {5, 0, 1, 21, 21, 0},
        {6, 0, 0, 2, 2, 1},   {6, 13, 1, 8, 8, 1},  {6, -3, 0, 2, 2, 1},  {7, 0, 1, -1, -1, 0},
        {8, 1, 0, 10, 14, 1}, {-1, 0, 1, 2, 6, 1},
    };
    for (const Case &c : cases) {
        int32_t first = 99, last = 99, loop = 99;
        mus_select_playlist(c.kind, c.variant, c.flag, &first, &last, &loop);
        EXPECT_EQ(first, c.first) << "kind " << c.kind << " variant " << c.variant << " flag " << c.flag;
        EXPECT_EQ(last, c.last) << "kind " << c.kind << " variant " << c.variant << " flag " << c.flag;
        EXPECT_EQ(loop, c.loop) << "kind " << c.kind << " variant " << c.variant << " flag " << c.flag;
    }
}

// ---------------------------------------------------------------- presence and requests

TEST_F(Mus, PresentWithOneSectorOfTrack2) {
    for (auto [size, present] : {std::pair{0, false}, std::pair{2047, false}, std::pair{2048, true}}) {
        serve({{RES_MUSIC + 1, Bytes(4096, 0)}, {RES_MUSIC + 2, Bytes(size_t(size), 0)}});
        EXPECT_EQ(mus_stream_present(), present) << size;
    }
    serve({{RES_MUSIC + 3, Bytes(4096, 0)}});
    EXPECT_FALSE(mus_stream_present());
}

TEST_F(Mus, RequestsStartStopAndRepeat) {
    serve({{RES_MUSIC + 0, level_track(3528, 8000)}, {RES_MUSIC + 2, fx::world_music()}});
    EXPECT_EQ(ask(6, 0), 2); // track 2, stereo
    play(30);
    // The same generation again changes nothing: the stream plays on.
    EXPECT_EQ(mus_stream_request(), 0);
    auto [l, r] = play(2);
    EXPECT_GT(*std::max_element(l.begin(), l.end()), 3000);
    // Kind 7 is no music: silence from the next callback on.
    EXPECT_EQ(ask(7), 0);
    auto [l2, r2] = play(10);
    EXPECT_EQ(std::count(l2.begin(), l2.end(), 0), int64_t(l2.size()));
    // Kind 1 with the stream flag: the mono track of the variant's bit.
    EXPECT_EQ(ask(1, 2), 1);
    auto [l3, r3] = play(10);
    EXPECT_NEAR(l3[1000], 2000, 40); // 8000 / 2 x 6144 / 12288
    EXPECT_EQ(l3[1000], r3[1000]);   // copied into both channels
    // A missing first track: silence.
    EXPECT_EQ(ask(1, 1), 0);
    auto [l4, r4] = play(5);
    EXPECT_EQ(std::count(l4.begin(), l4.end(), 0), int64_t(l4.size()));
    // Without a request hook nothing happens.
    music_request_hook = nullptr;
    ++request.generation;
    EXPECT_EQ(mus_stream_request(), 0);
}

TEST_F(Mus, TracksWithoutAWholeSectorGroupNeverStart) {
    // A stereo track needs a sector per channel. Playing one of a single
    // sector in a loop of itself would otherwise switch tracks forever inside
    // one fill, with the audio lock held.
    struct Case {
        const char *what;
        uint32_t track;
        size_t bytes;
        int32_t kind, variant;
        int32_t channels;
    };
    const Case cases[] = {
        {"stereo, one sector", 2, 2048, 6, 0, 0},  {"stereo, a sector and a half", 2, 3072, 6, 0, 0},
        {"stereo, two sectors", 2, 4096, 6, 0, 2}, {"mono, one sector", 0, 2048, 1, 0, 1},
        {"mono, less", 0, 2047, 1, 0, 0},
    };
    for (const Case &c : cases) {
        serve({{RES_MUSIC + c.track, Bytes(c.bytes, 0)}});
        EXPECT_EQ(ask(c.kind, c.variant), c.channels) << c.what;
        mus_stream_fill(); // returns
        int16_t out[64] = {};
        mus_stream_mix(out, nullptr, 64, 44100);
    }
}

// ---------------------------------------------------------------- pitch and continuity

// Zero crossings (rising and falling) as fractional sample times.
std::vector<double> crossings(const Pcm &s, size_t from) {
    std::vector<double> out;
    for (size_t i = from + 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            out.push_back(double(i - 1) + double(s[i - 1]) / double(s[i - 1] - s[i]));
    return out;
}

// The tone's frequency from its crossings, and the largest deviation of a
// half period from the mean (a gap or a jump in phase shows there).
std::pair<double, double> measure(const Pcm &s, size_t from, double rate) {
    const std::vector<double> c = crossings(s, from);
    if (c.size() < 3) return {0, 1e9};
    const double half = (c.back() - c.front()) / double(c.size() - 1);
    double worst = 0;
    for (size_t i = 1; i < c.size(); ++i) worst = std::max(worst, std::abs(c[i] - c[i - 1] - half));
    return {rate / (2 * half), worst};
}

TEST_F(Mus, LoopsGaplessAtTheConsolePitch) {
    serve_archive(fx::world_films());
    ASSERT_TRUE(mus_stream_present());
    ASSERT_EQ(ask(6, 0), 2); // track 2 alone, looping
    // 4 seconds: ten passes of the 0.4-second track.
    const auto [l, r] = play(240);
    const size_t start = 100; // the first frames interpolate from silence
    for (auto [s, hz, name] : {std::tuple{&l, fx::WORLD_MUSIC_LEFT_HZ, "left"},
                               std::tuple{&r, fx::WORLD_MUSIC_RIGHT_HZ, "right"}}) {
        const auto [f, worst] = measure(*s, start, 44100);
        EXPECT_NEAR(f, hz * 4085 / 4096, 0.02) << name;
        EXPECT_GT(std::abs(f - hz), 1.0) << name << ": not the nominal pitch";
        EXPECT_LT(worst, 0.5) << name << ": a half period is off, the loop has a seam";
        // No drop-outs: every 10 ms holds the tone's peak (16000 / 2 x 6144 / 12288).
        for (size_t w = start; w + 441 <= s->size(); w += 441) {
            int peak = 0;
            for (size_t i = w; i < w + 441; ++i) peak = std::max(peak, std::abs(int((*s)[i])));
            ASSERT_GT(peak, 3800) << name << " drops out at sample " << w;
        }
    }
}

TEST_F(Mus, MonoTrackPlaysAtAQuarterPitch) {
    // Track 0 (mono) at 44100 x 1023 / 4096: a 1000 Hz tone sounds at 249.76 Hz.
    serve({{RES_MUSIC + 0, fx::music_entry(fx::tone(3528 * 4, 1000, 12000))}});
    ASSERT_EQ(ask(1, 0), 1);
    const auto [l, r] = play(60);
    const auto [f, worst] = measure(Pcm(l.begin(), l.begin() + 40000), 100, 44100);
    EXPECT_NEAR(f, 1000.0 * 1023 / 4096, 0.05);
    EXPECT_LT(worst, 0.5);
    EXPECT_EQ(l, r);
}

TEST_F(Mus, NothingDropsOutWithOneFillPerTick) {
    // Callback sizes and output rates of real devices; one fill per 60 Hz tick.
    serve_archive(fx::world_films());
    for (auto [rate, buffer] : {std::pair{44100, 1024}, std::pair{48000, 4096}, std::pair{22050, 512},
                                std::pair{44100, 735}, std::pair{96000, 2048}}) {
        ASSERT_EQ(ask(6, 0), 2);
        const auto [l, r] = play(120, rate, buffer, false);
        // Mono output: the average of both tones, never silent for 2 ms.
        const size_t window = size_t(rate / 500);
        for (size_t w = 200; w + window <= l.size(); w += window) {
            int peak = 0;
            for (size_t i = w; i < w + window; ++i) peak = std::max(peak, std::abs(int(l[i])));
            ASSERT_GT(peak, 500) << rate << " Hz, " << buffer << " samples: silent at " << w;
        }
    }
}

// ---------------------------------------------------------------- playlists across tracks

// The sign of each run of the left channel's level (+1, -1; 0 silence),
// runs shorter than `min` dropped.
std::vector<int> runs(const Pcm &s, size_t min = 100) {
    std::vector<int> out;
    size_t length = 0;
    int cur = 2;
    for (int16_t v : s) {
        const int sign = v > 1000 ? 1 : v < -1000 ? -1 : std::abs(v) < 50 ? 0 : 2;
        if (sign == 2) continue;
        if (sign != cur) {
            if (cur != 2 && length >= min && (out.empty() || out.back() != cur)) out.push_back(cur);
            cur = sign;
            length = 0;
        }
        ++length;
    }
    if (cur != 2 && length >= min && (out.empty() || out.back() != cur)) out.push_back(cur);
    return out;
}

TEST_F(Mus, PlaylistsPlayTheirTracksInOrder) {
    struct Case {
        const char *what;
        std::map<uint32_t, Bytes> tracks;
        int32_t kind, variant;
        std::vector<int> want;
    };
    const Bytes up = level_track(3528, 8000, 8000), down = level_track(3528 * 2, -8000, -8000);
    const Case cases[] = {
        {"kind 4 loops tracks 5 and 6", {{7005, up}, {7006, down}}, 4, 0, {1, -1, 1, -1, 1, -1, 1}},
        {"kind 5 plays track 21 once", {{7021, down}, {7004, up}}, 5, 0, {-1, 0}},
        {"kind 2 plays once", {{7008, up}}, 2, 0, {1, 0}},
        {"kind 0 stops at a missing track", {{7002, up}, {7003, down}}, 0, 0, {1, -1, 0}},
        {"kind 0 stops at a short track", {{7002, up}, {7003, Bytes(2048, 0)}}, 0, 0, {1, 0}},
    };
    for (const Case &c : cases) {
        std::map<uint32_t, Bytes> entries = c.tracks;
        entries[RES_MUSIC + 2] = entries.count(RES_MUSIC + 2) ? entries[RES_MUSIC + 2] : Bytes(2048, 0);
        serve(entries);
        ask(c.kind, c.variant);
        const auto [l, r] = play(90);
        std::vector<int> got = runs(l);
        if (!got.empty() && got.back() != 0 && c.want.back() != 0)
            got.resize(std::min(got.size(), c.want.size()));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST_F(Mus, FailedReadStopsUntilTheNextRequest) {
    serve({{RES_MUSIC + 2, level_track(3528 * 8, 8000, 8000)}});
    ASSERT_EQ(ask(6, 0), 2);
    file.fail_all = true;
    mus_stream_fill();
    file.fail_all = false;
    auto [l, r] = play(20);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0), int64_t(l.size()));
    ASSERT_EQ(ask(6, 0), 2);
    auto [l2, r2] = play(20);
    EXPECT_NEAR(l2[5000], 2000, 40);
}

// ---------------------------------------------------------------- the mixer

TEST_F(Mus, MixerLimits) {
    serve({{RES_MUSIC + 2, level_track(3528 * 8, 8000, -8000)}});
    int16_t left[64], right[64];
    // An empty ring adds nothing.
    ask(7);
    std::fill(std::begin(left), std::end(left), int16_t(5));
    mus_stream_mix(left, right, 64, 44100);
    EXPECT_EQ(left[0], 5);
    ASSERT_EQ(ask(6, 0), 2);
    mus_stream_fill();
    // No output rate, no samples, no output buffer: nothing.
    for (int32_t rate : {0, -44100}) mus_stream_mix(left, right, 64, rate);
    mus_stream_mix(left, right, 0, 44100);
    mus_stream_mix(left, right, -5, 44100);
    mus_stream_mix(nullptr, right, 64, 44100);
    EXPECT_EQ(left[0], 5);
    // Added and clamped; mono averages the channels.
    std::fill(std::begin(left), std::end(left), int16_t(32000));
    std::fill(std::begin(right), std::end(right), int16_t(-32000));
    mus_stream_mix(left, right, 64, 44100);
    EXPECT_EQ(left[40], 32767);
    EXPECT_EQ(right[40], -32768);
    std::fill(std::begin(left), std::end(left), int16_t(0));
    mus_stream_mix(left, nullptr, 64, 44100);
    EXPECT_NEAR(left[40], 0, 20);
    // The volume is clamped to 0-12288.
    struct Case {
        int32_t volume, want;
    };
    for (const Case c :
         {Case{12288, 4000}, Case{100000, 4000}, Case{3072, 1000}, Case{0, 0}, Case{-500, 0}}) {
        music_volume = c.volume;
        std::fill(std::begin(left), std::end(left), int16_t(0));
        mus_stream_mix(left, right, 64, 44100);
        EXPECT_NEAR(left[40], c.want, 30) << "volume " << c.volume;
    }
}

TEST_F(Mus, LowOutputRatesNeverReadPastTheDecodedFrames) {
    serve({{RES_MUSIC + 2, level_track(3528 * 40, 8000, 8000)}});
    ASSERT_EQ(ask(6, 0), 2);
    mus_stream_fill();
    // At 1 Hz one output sample passes every buffered frame: the read stops
    // at the write position and the rest of the buffer stays as it was.
    int16_t out[8] = {};
    mus_stream_mix(out, nullptr, 8, 1);
    EXPECT_NE(out[0], 0);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0) << i;
    // The ring is empty, so the next fill tops it up and the music goes on.
    mus_stream_fill();
    int16_t more[64] = {};
    mus_stream_mix(more, nullptr, 64, 44100);
    EXPECT_NEAR(more[63], 2000, 40);
}

// ---------------------------------------------------------------- the synthetic world

TEST(MusWorld, TheWorldsArchivesCarryMusicAndSoundBanks) {
    // Opened as the programs open them: main archive, language and films files.
    fx::World world;
    ASSERT_EQ(eng_ensure_archives(), 0);
    EXPECT_TRUE(mus_stream_present());
    music_request_hook = music_request;
    ++request.generation;
    request.kind = 6;
    request.variant = 0;
    EXPECT_EQ(mus_stream_request(), 2);
    mus_stream_fill();
    int16_t out[64] = {};
    mus_stream_mix(out, nullptr, 64, 44100);
    EXPECT_NE(std::count(std::begin(out), std::end(out), 0), 64);
    music_request_hook = nullptr;
    EXPECT_EQ(snd_load_race_bank(1), 0);
    EXPECT_GE(snd_set, 3);
    EXPECT_EQ(snd_item_count, 5);
    EXPECT_EQ(snd_load_menu_bank(), 0);
    EXPECT_EQ(snd_set, SND_MENU_SET);
    snd_unload();
    eng_close_archives();
}

} // namespace
