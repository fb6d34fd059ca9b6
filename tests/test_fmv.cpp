// The video player on videos that the fixture encodes: its code tables, the
// block decoder, the pictures in the letterbox and their pace, the sound on
// the stream voice, the skip and its fade, damaged streams, and videos
// played by the front-end flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "console/flow.h"
#include "console/fmv.h"
#include "console/gfx.h"
#include "console/program.h"
#include "engine/eng.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/video.h"

namespace {

constexpr uint32_t ENTRY = RES_VIDEOS;
constexpr uint16_t MARK = 0x1234;

InputFrame idle() {
    return InputFrame{};
}
InputFrame key(int32_t k) {
    InputFrame f{};
    f.key = k;
    return f;
}

// The largest channel difference between a shown and a source picture, in
// steps of the 5-bit channels, and its mean over the pixels.
struct Difference {
    int max;
    double mean;
};
Difference picture_difference(const uint16_t (*rows)[FB_W], const fx::VideoPicture &source) {
    Difference d{0, 0};
    for (int y = 0; y < FMV_H; ++y)
        for (int x = 0; x < FMV_W; ++x) {
            const uint16_t got = rows[y][x], want = fx::video_colour(source[size_t(y) * FMV_W + x]);
            for (int shift = 0; shift < 15; shift += 5) {
                const int e = std::abs((got >> shift & 31) - (want >> shift & 31));
                d.max = std::max(d.max, e);
                d.mean += e;
            }
        }
    d.mean /= 3.0 * FMV_W * FMV_H;
    return d;
}

// Which of the pictures the letterbox shows (within a step of each
// channel), or -1 for none of them.
int shown_picture(const std::vector<fx::VideoPicture> &pictures) {
    for (size_t i = 0; i < pictures.size(); ++i)
        if (picture_difference(&framebuffer[FMV_TOP], pictures[i]).max <= 1) return int(i);
    return -1;
}

bool rows_black(int first, int last) {
    for (int y = first; y <= last; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (framebuffer[y][x] != 0) return false;
    return true;
}

// One video alone in an archive in memory.
struct Player : ::testing::Test {
    fx::MemFile file;
    void TearDown() override { res_close_all(); }
    void load(const fx::Bytes &video) {
        res_close_all();
        file = fx::MemFile(fx::archive_of({{ENTRY, video}}));
        ASSERT_EQ(res_open(&file, fx::mem_read), 0);
    }
    void load(const std::vector<fx::Bytes> &sectors) { load(fx::video_bytes(sectors)); }

    // Ticks until the video ends (at most `limit` ticks): the pictures in
    // the order they appear (an index of `pictures` or -1) with the tick of
    // each, and the tick that returned 0.
    struct Run {
        std::vector<int> shown;
        std::vector<int> at;
        int end = -1;
    };
    Run play(const std::vector<fx::VideoPicture> &pictures, int limit = 400) {
        Run r;
        for (int t = 1; t <= limit; ++t) {
            framebuffer[0][0] = MARK; // a tick that draws clears it
            InputFrame in = idle();
            const int playing = fmv_tick(&in);
            if (framebuffer[0][0] != MARK) {
                r.shown.push_back(shown_picture(pictures));
                r.at.push_back(t);
            }
            if (!playing) {
                r.end = t;
                break;
            }
        }
        return r;
    }
};

// The coefficient codes are a prefix code that leaves out only the patterns
// of twelve or more leading zeros, with one code per run and level.
TEST(FmvTables, CodesAreAPrefixCodeAndTheScanIsAPermutation) {
    double kraft = 0;
    std::map<std::pair<int, int>, int> pairs;
    for (int i = 0; i < FMV_CODE_COUNT; ++i) {
        const std::string a = FMV_CODES[i].bits;
        kraft += std::ldexp(1.0, -int(a.size()));
        EXPECT_EQ(a.find_first_not_of("01"), std::string::npos) << a;
        EXPECT_LT(a.find('1'), 12u) << a;
        ++pairs[{FMV_CODES[i].run, FMV_CODES[i].level}];
        for (int j = 0; j < FMV_CODE_COUNT; ++j) {
            const std::string b = FMV_CODES[j].bits;
            if (i != j) {
                EXPECT_NE(b.substr(0, a.size()), a) << a << " is a prefix of " << b;
            }
        }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0 - std::ldexp(1.0, -12));
    for (const auto &[pair, n] : pairs) EXPECT_EQ(n, 1) << pair.first << "/" << pair.second;
    bool seen[64] = {};
    for (uint8_t p : FMV_ZIGZAG) {
        ASSERT_LT(p, 64);
        EXPECT_FALSE(seen[p]) << int(p);
        seen[p] = true;
    }
}

// The reference inverse transform in double precision.
void reference_idct(const double *coef, double *out) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * coef[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                         std::cos((2 * y + 1) * v * std::numbers::pi / 16);
                }
            out[y * 8 + x] = s / 4;
        }
}

// Blocks from hand-written bitstreams: the DC scale, dequantised AC
// coefficients through the inverse transform, and every way a block is
// refused, also when the codes run past the end of the stream.
TEST_F(Player, DecodesAndRefusesBlocks) {
    load(fx::film().sectors);
    ASSERT_EQ(fmv_open(ENTRY), 0); // builds the tables
    struct Coef {
        int run, level;
    };
    struct Case {
        const char *what;
        int dc;
        std::vector<Coef> coefs;
        bool eob;
        int q;
        int result;
        uint32_t cut = 0; // bytes of the stream the reader is given (0: all)
        const char *tail = "";
    };
    const Case cases[] = {
        {"DC only", 100, {}, true, 2, 0},
        {"the lowest DC", -512, {}, true, 2, 0},
        {"table codes", 40, {{0, 3}, {1, -2}, {0, 1}, {5, 1}}, true, 4, 0},
        {"an escape beyond the table", -30, {{0, 200}, {3, -77}}, true, 1, 0},
        {"a coefficient on position 63", 0, {{62, 9}}, true, 3, 0},
        {"a large scale", 0, {{0, 511}, {0, -511}}, true, 65535, 0},
        {"no end of block: the next zeros are no code", 10, {{0, 1}}, false, 2, -1},
        {"sixteen zero bits", 10, {}, false, 2, -1, 0, "0000000000000000"},
        {"a run past position 63", 0, {{31, 1}, {31, 1}}, true, 2, -1},
        {"an escape past position 63", 0, {{1, 1}, {62, 1}}, true, 2, -1},
        {"the stream ends inside the DC", 5, {}, true, 2, -1, 1},
        {"the stream ends inside a code", 5, {{0, 40}}, true, 2, -1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::VideoBits w;
        w.put(uint32_t(c.dc) & 0x3FF, 10);
        double coef[64] = {};
        coef[0] = c.dc * 2;
        int k = 0;
        for (const Coef &e : c.coefs) {
            w.put_coef(e.run, e.level);
            k += e.run + 1;
            if (k < 64) {
                const int p = FMV_ZIGZAG[k];
                const long v = long(e.level) * FMV_QUANT[p] * c.q;
                coef[p] = double(v >= 0 ? (v + 4) / 8 : (v - 4) / 8);
            }
        }
        w.put_code(c.tail);
        if (c.eob) w.put_eob();
        const fx::Bytes stream = w.bytes();
        // The reader sees only its window: a copy of just those bytes.
        const uint32_t length = c.cut ? c.cut : uint32_t(stream.size());
        std::vector<uint8_t> window(stream.begin(), stream.begin() + length);
        fmv_bits_start(window.data(), length);
        int32_t out[64];
        ASSERT_EQ(fmv_decode_block(c.q, out), c.result);
        if (c.result != 0) continue;
        double want[64];
        reference_idct(coef, want);
        for (int i = 0; i < 64; ++i) {
            // Values beyond any colour are held at a bound.
            const double bounded = std::clamp(want[i], -1048576.0, 1048576.0);
            EXPECT_NEAR(out[i], bounded, 0.5 + 1e-5 * std::abs(bounded)) << i;
        }
        if (c.dc == -512 && c.coefs.empty()) {
            EXPECT_EQ(out[0], -128) << "coefficient -1024 over 8";
        }
    }
}

// The film opens with three pictures decoded ahead, shows each one in the
// letterbox (black above and below) within a step of its source, one every
// fourth tick, draws nothing in between, and ends four ticks after the last
// one with its sound stopped.
TEST_F(Player, ShowsEachPictureEveryFourthTickInTheLetterbox) {
    const auto &pictures = fx::film_pictures();
    load(fx::film().sectors);
    for (auto &row : framebuffer)
        for (uint16_t &p : row) p = MARK;
    ASSERT_EQ(fmv_open(ENTRY), 0);
    EXPECT_EQ(fmv_frames_ready, 3);
    EXPECT_EQ(fmv_decode_column, FMV_W);
    EXPECT_EQ(framebuffer[100][100], MARK) << "opening draws nothing";
    for (int i = 0; i < 3; ++i) {
        const Difference d = picture_difference(fmv_pictures[i], pictures[size_t(i)]);
        EXPECT_LE(d.max, 1) << "picture " << i;
        EXPECT_LT(d.mean, 0.5) << "picture " << i;
    }
    InputFrame in = idle();
    ASSERT_EQ(fmv_tick(&in), 1);
    EXPECT_TRUE(rows_black(0, FMV_TOP - 1));
    EXPECT_TRUE(rows_black(FMV_TOP + FMV_H, FB_H - 1));
    EXPECT_EQ(shown_picture(pictures), 0);
    // The rest, from the second tick on.
    const Run r = play(pictures);
    const std::vector<int> want_shown = {1, 2, 3, 4}, want_at = {3, 7, 11, 15};
    EXPECT_EQ(r.shown, want_shown);
    EXPECT_EQ(r.at, want_at) << "ticks 4, 8, 12 and 16, counted from the first";
    EXPECT_EQ(r.end, 19) << "tick 20";
    for (int i = 0; i < FMV_RING; ++i)
        EXPECT_LE(picture_difference(fmv_pictures[(fmv_show_index + 3 - i) % 3], pictures[size_t(4 - i)]).max,
                  1)
            << "the ring holds the last three pictures";
    EXPECT_EQ(fmv_was_skipped(), 0);
    EXPECT_EQ(snd_stream_playing(), 0);
    EXPECT_EQ(fmv_tick(&in), 0) << "a finished video stays finished";
}

} // namespace
