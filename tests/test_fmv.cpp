// The video player on videos that the fixture encodes: its code tables, the
// block decoder, the pictures in the letterbox and their pace, the sound on
// the stream voice, the skip and its fade, damaged streams, and videos
// played by the front-end flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include "console/flow.h"
#include "console/fmv.h"
#include "console/gfx.h"
#include "console/lang.h"
#include "console/menu.h"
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

// The sound: the two channels' mono average written into a buffer sized by
// the entry, played from the open on the stream voice at the video pitch,
// and stopped at the end.
TEST_F(Player, PlaysTheMonoAverageOfTheChannelsOnTheStreamVoice) {
    const fx::Video &film = fx::film();
    const fx::Bytes bytes = fx::video_bytes(film.sectors);
    load(bytes);
    ASSERT_EQ(fmv_open(ENTRY), 0);
    const uint32_t cap = uint32_t(bytes.size() / 20480 * 1500 + 1500);
    ASSERT_EQ(fmv_audio_cap, cap);
    const Voice *voice = nullptr;
    for (const Voice &v : snd_voices)
        if (v.item && v.item->pcm16 == fmv_audio_buf) voice = &v;
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->item->length, cap);
    EXPECT_EQ(voice->step, uint32_t(FMV_PITCH) * 16) << "2045 of 4096 at a 44100 Hz output";
    EXPECT_EQ(snd_stream_playing(), 1);
    Run r = play(fx::film_pictures());
    ASSERT_GT(r.end, 0);
    const fx::Pcm left = fx::spu_decode(film.first_blocks), right = fx::spu_decode(film.second_blocks);
    const uint32_t want = std::min<uint32_t>(uint32_t(left.size()), cap);
    ASSERT_EQ(fmv_audio_pos, want) << "the film has more sound than its buffer holds";
    for (uint32_t i = 0; i < want; ++i) ASSERT_EQ(fmv_audio_buf[i], (left[i] + right[i]) / 2) << i;
    EXPECT_EQ(snd_stream_playing(), 0);
}

// Sound sectors on their own, before one picture: the first channel waits
// in a scratch buffer of 2048 samples, the second is averaged with it as far
// as both reach, predictors run on across sectors, byte counts are held to
// the payload, and the buffer's end is kept.
TEST_F(Player, SoundSectorsAreAveragedAsFarAsBothChannelsReach) {
    struct Sector {
        int channel;    // 0 first, 1 second
        int blocks;     // ADPCM blocks in the payload
        int count = -1; // byte count to write instead of 16 x blocks
    };
    struct Span {
        size_t first, second, n; // sample positions in each channel's decoded stream
    };
    struct Case {
        const char *what;
        std::vector<Sector> sectors;
        std::vector<Span> want;
        int filler = 30; // ignored sectors after the picture, for a larger buffer
    };
    const Case cases[] = {
        {"a second channel longer than the first", {{0, 20}, {1, 40}}, {{0, 0, 560}}},
        {"a first channel past the scratch buffer, then the next pair",
         {{0, 126}, {1, 126}, {0, 10}, {1, 10}},
         {{0, 0, 2048}, {3528, 3528, 280}}},
        {"a byte count past the payload", {{0, 126, 0xFFFF}, {1, 126}}, {{0, 0, 2048}}},
        {"a byte count that is no whole number of blocks", {{0, 10, 100}, {1, 10}}, {{0, 0, 168}}},
        {"a second channel without a first", {{1, 10}}, {}},
        {"a buffer that fills", {{0, 126}, {1, 126}}, {{0, 0, 1500}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fx::Bytes> sectors;
        fx::Bytes blocks[2];
        int n = 0;
        for (const Sector &s : c.sectors) {
            const fx::Pcm pcm = fx::tone(size_t(s.blocks) * SND_BLOCK_SAMPLES,
                                         300 + 200 * s.channel + 50 * n++, 7000 + 3000 * s.channel, 22050);
            fx::SpuOptions options;
            options.end = false;
            const fx::Bytes data = fx::spu_encode(pcm, options);
            blocks[s.channel].insert(blocks[s.channel].end(), data.begin(), data.end());
            sectors.push_back(fx::video_sector(s.channel ? FMV_TYPE_SOUND_2 : FMV_TYPE_SOUND_1,
                                               uint16_t(s.count >= 0 ? s.count : int(data.size())), 0,
                                               data.data(), data.size()));
        }
        for (fx::Bytes &chunk : fx::video_chunks(fx::video_frame(fx::video_flat({90, 90, 90}))))
            sectors.push_back(chunk);
        for (int i = 0; i < c.filler; ++i)
            sectors.push_back(fx::video_sector(0x1234, 0xFFFF, 0xFFFF, nullptr, 0));
        load(sectors);
        ASSERT_EQ(fmv_open(ENTRY), 0);
        const fx::Pcm left = fx::spu_decode(blocks[0]), right = fx::spu_decode(blocks[1]);
        uint32_t at = 0;
        for (const Span &span : c.want)
            for (size_t i = 0; i < span.n; ++i, ++at)
                ASSERT_EQ(fmv_audio_buf[at], (left[span.first + i] + right[span.second + i]) / 2) << at;
        EXPECT_EQ(fmv_audio_pos, at);
        for (uint32_t i = at; i < fmv_audio_cap; ++i) ASSERT_EQ(fmv_audio_buf[i], 0) << i;
    }
}

// Enter, F10 or a left press fades the picture out by 8 a tick, still
// pacing the pictures, and after 16 ticks the video ends with its sound
// stopped and the skip reported; other input does nothing.
TEST_F(Player, SkipFadesOutThenEnds) {
    struct Case {
        const char *what;
        InputFrame in;
        bool skips;
    };
    InputFrame left = idle(), right = idle();
    left.left_pressed = 1;
    right.right_pressed = 1;
    const Case cases[] = {
        {"Enter", key(KEY_RETURN), true},   {"F10", key(KEY_F10), true},   {"a left press", left, true},
        {"Escape", key(KEY_ESCAPE), false}, {"a letter", key('a'), false}, {"a right press", right, false},
    };
    load(fx::film().sectors);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(fmv_open(ENTRY), 0);
        EXPECT_EQ(fmv_was_skipped(), 0) << "an open forgets the last skip";
        InputFrame in = idle();
        ASSERT_EQ(fmv_tick(&in), 1);
        in = c.in;
        if (!c.skips) {
            for (int t = 2; t < 20; ++t, in = idle()) ASSERT_EQ(fmv_tick(&in), 1) << t;
            EXPECT_EQ(fmv_brightness, 128);
            EXPECT_EQ(fmv_tick(&in), 0);
            EXPECT_EQ(fmv_was_skipped(), 0);
            continue;
        }
        for (int i = 1; i <= 16; ++i, in = idle()) {
            ASSERT_EQ(fmv_tick(&in), 1) << i;
            ASSERT_EQ(fmv_brightness, 128 - 8 * i);
            for (int y : {0, FMV_TOP, FMV_TOP + 70, FMV_TOP + FMV_H - 1, FB_H - 1})
                for (int x : {0, 150, FB_W - 1}) {
                    const uint16_t want =
                        y < FMV_TOP || y >= FMV_TOP + FMV_H
                            ? 0
                            : gfx_scale_colour(fmv_pictures[fmv_show_index][y - FMV_TOP][x], 128 - 8 * i);
                    ASSERT_EQ(framebuffer[y][x], want) << i << " " << x << "," << y;
                }
            EXPECT_EQ(snd_stream_playing(), 1);
        }
        EXPECT_EQ(fmv_show_index, 1) << "the fourth tick showed the next picture";
        EXPECT_EQ(fmv_tick(&in), 0);
        EXPECT_TRUE(rows_black(0, FB_H - 1)) << "the last tick draws at brightness below 0";
        EXPECT_EQ(snd_stream_playing(), 0);
        EXPECT_EQ(fmv_was_skipped(), 1);
        in = key(KEY_RETURN);
        EXPECT_EQ(fmv_tick(&in), 0);
        EXPECT_EQ(fmv_was_skipped(), 1) << "kept until the next open";
    }
}

// The picture-chunk sectors of frame k of a video.
std::pair<size_t, size_t> chunk_range(const fx::Video &v, size_t k) {
    const size_t first = v.frame_start[k] + 2; // after its two sound sectors
    return {first, k + 1 < v.frame_start.size() ? v.frame_start[k + 1] : v.sectors.size()};
}

void set_count(fx::Bytes &sector, uint16_t count) {
    fx::put_u16(sector, 6, count);
}

// Damaged and unusual streams: what opens, how many pictures are decoded
// ahead, and which pictures are shown before the video ends (-1 one that is
// none of the sources). Every case ends, and none reads outside its buffers.
TEST_F(Player, DamagedStreamsShowWhatTheyCanAndEnd) {
    using Edit = std::function<void(std::vector<fx::Bytes> &, const fx::Video &)>;
    struct Case {
        const char *what;
        Edit edit; // damage to the film's sectors
        int want_open;
        int want_ready;
        std::vector<int> want_shown;
        bool fail_reads = false; // every read after the open fails
    };
    // Frame k encoded again with damage, in place of its chunks.
    auto encode = [](size_t k, fx::VideoFrameSpec spec) -> Edit {
        return [k, spec](std::vector<fx::Bytes> &s, const fx::Video &v) {
            const auto [a, b] = chunk_range(v, k);
            const std::vector<fx::Bytes> chunks =
                fx::video_chunks(fx::video_frame(fx::film_pictures()[k], spec));
            s.erase(s.begin() + long(a), s.begin() + long(b));
            s.insert(s.begin() + long(a), chunks.begin(), chunks.end());
        };
    };
    auto damage = [&](size_t k, fx::VideoDamage d, int block) {
        fx::VideoFrameSpec spec;
        spec.damage = d;
        spec.block = block;
        return encode(k, spec);
    };
    auto magic = [&](size_t k, uint16_t m) {
        fx::VideoFrameSpec spec;
        spec.magic = m;
        return encode(k, spec);
    };
    const std::vector<int> all = {0, 1, 2, 3, 4};
    const Case cases[] = {
        {"an entry shorter than a sector",
         [](auto &s, auto &) { s = {fx::bytes_of("no film yet")}; },
         -1,
         0,
         {}},
        {"sound and no picture", [](auto &s, auto &v) { s.resize(v.frame_start[0] + 2); }, -1, 0, {}},
        {"a first frame of another magic", magic(0, 0x3801), -1, 0, {}},
        {"a first frame with a pattern that is no code", damage(0, fx::VideoDamage::no_code, 0), -1, 0, {}},
        {"a third frame with a pattern that is no code",
         damage(2, fx::VideoDamage::no_code, 500),
         0,
         2,
         {0, 1}},
        {"a fourth frame with an escape past position 63",
         damage(3, fx::VideoDamage::escape_past, 7),
         0,
         3,
         {0, 1, 2}},
        {"a fifth frame whose last block runs past position 63",
         damage(4, fx::VideoDamage::run_past, 1079),
         0,
         3,
         {0, 1, 2, 3}},
        {"a fourth frame of another magic", magic(3, 0), 0, 3, {0, 1, 2}},
        {"the gradient's chunks after its first in reverse order",
         [](auto &s, auto &v) {
             const auto [a, b] = chunk_range(v, 2);
             ASSERT_GE(b - a, 3u);
             std::reverse(s.begin() + long(a) + 1, s.begin() + long(b));
         },
         0, 3, all},
        {"an extra chunk numbered 16 counted but not stored",
         [](auto &s, auto &v) {
             const auto [a, b] = chunk_range(v, 1);
             const uint16_t count = uint16_t(b - a + 1);
             for (size_t i = a; i < b; ++i) set_count(s[i], count);
             const fx::Bytes junk(FMV_PAYLOAD, 0xA5);
             s.insert(s.begin() + long(a) + 1,
                      fx::video_sector(FMV_TYPE_PICTURE, 16, count, junk.data(), junk.size()));
         },
         0, 3, all},
        {"a frame that announces more chunks than come",
         [](auto &s, auto &v) {
             const auto [a, b] = chunk_range(v, 3);
             for (size_t i = a; i < b; ++i) set_count(s[i], 0xFFFF);
         },
         0,
         3,
         {0, 1, 2, 4}},
        {"the gradient's bitstream running past its frame",
         [](auto &s, auto &v) {
             const auto [a, b] = chunk_range(v, 2);
             for (size_t i = a; i < b - 1; ++i) set_count(s[i], uint16_t(b - a - 1));
             s.erase(s.begin() + long(b - 1));
         },
         0,
         2,
         {0, 1}},
        {"sectors of unknown types between",
         [](auto &s, auto &v) {
             for (size_t k = v.frame_start.size(); k-- > 0;)
                 s.insert(s.begin() + long(v.frame_start[k]) + 1,
                          fx::video_sector(0x4243, 0xFFFF, 0, nullptr, 0));
         },
         0, 3, all},
        {"an entry cut inside its last sector",
         [](auto &s, auto &) { s.back().resize(1000); },
         0,
         3,
         {0, 1, 2, 3}},
        {"the gradient at the largest quantiser scale",
         [](auto &s, auto &v) { fx::put_u16(s[chunk_range(v, 2).first], FMV_SECTOR_HEADER + 4, 0xFFFF); },
         0,
         3,
         {0, 1, -1, 3, 4}},
        {"reads failing after the open", nullptr, 0, 3, {0, 1, 2}, true},
    };
    const fx::Video &film = fx::film();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fx::Bytes> sectors = film.sectors;
        if (c.edit) c.edit(sectors, film);
        load(sectors);
        framebuffer[0][0] = MARK;
        ASSERT_EQ(fmv_open(ENTRY), c.want_open);
        if (c.want_open != 0) {
            EXPECT_EQ(snd_stream_playing(), 0);
            InputFrame in = idle();
            EXPECT_EQ(fmv_tick(&in), 0);
            EXPECT_EQ(framebuffer[0][0], MARK) << "nothing is drawn";
            continue;
        }
        EXPECT_EQ(fmv_frames_ready, c.want_ready);
        if (c.fail_reads) file.fail_all = true;
        const Run r = play(fx::film_pictures());
        EXPECT_EQ(r.shown, c.want_shown);
        EXPECT_GT(r.end, 0);
        EXPECT_EQ(snd_stream_playing(), 0);
    }
}

// An open ends the video that played before, also when it fails itself:
// its sound stops before its buffer goes, and the skip is forgotten.
TEST_F(Player, AnOpenEndsTheVideoBefore) {
    file = fx::MemFile(
        fx::archive_of({{ENTRY, fx::video_bytes(fx::film().sectors)}, {ENTRY + 1, fx::bytes_of("short")}}));
    ASSERT_EQ(res_open(&file, fx::mem_read), 0);
    for (bool second_opens : {true, false}) {
        SCOPED_TRACE(second_opens ? "the second opens" : "the second fails");
        ASSERT_EQ(fmv_open(ENTRY), 0);
        InputFrame in = key(KEY_RETURN);
        ASSERT_EQ(fmv_tick(&in), 1);
        ASSERT_EQ(fmv_was_skipped(), 1);
        ASSERT_EQ(fmv_open(second_opens ? ENTRY : ENTRY + 1), second_opens ? 0 : -1);
        EXPECT_EQ(fmv_was_skipped(), 0);
        EXPECT_EQ(snd_stream_playing(), second_opens ? 1 : 0);
        int16_t out[256];
        snd_mix(out, 256, 44100); // reads only a live buffer
        in = idle();
        EXPECT_EQ(fmv_tick(&in), second_opens ? 1 : 0);
        if (second_opens) {
            EXPECT_EQ(fmv_brightness, 128);
        }
    }
}

// The console home with the film as the intro and as a menu video.
struct FlowVideo : ::testing::Test {
    fx::TempDir work;
    std::filesystem::path disc = work / "home" / "disc";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    fx::ScopedEnv trace_env{"ZV_GAME_TRACE", (work / "trace.txt").string()};
    void SetUp() override {
        fx::ConsoleHomeSpec spec;
        const fx::Bytes film = fx::video_bytes(fx::film().sectors);
        spec.videos = {{FE_INTRO_VIDEO, film}, {RES_VIDEOS + 1, film}};
        fx::write_console_home(work / "home", spec);
        command_hook = [](uint32_t type, const void *payload, uint64_t length) {
            eng_post_command(int32_t(type), payload, int32_t(length));
        };
        ASSERT_EQ(eng_ensure_archives(), 0);
    }
    void TearDown() override {
        if (trace_file) std::fclose(trace_file);
        trace_file = nullptr;
    }
};

// The intro after the language step and a video chosen from the main menu
// play in the flow, watched to the end or skipped: the letterbox shows the
// film (the menu's music silenced), and the flow goes on to the title or
// back to the menu.
TEST_F(FlowVideo, VideosPlayInTheFlowAndLeadOn) {
    struct Case {
        const char *what;
        bool from_menu;
        int skip_at; // video tick of the Enter press, 0 none
        int want_ticks;
        int32_t want_state;
    };
    const Case cases[] = {
        {"the intro to its end", false, 0, 20, FE_TITLE},
        {"the intro skipped", false, 2, 2 + 16, FE_TITLE},
        {"a menu video to its end", true, 0, 20, FE_MAIN_MENU},
        {"a menu video skipped with a click", true, 3, 3 + 16, FE_MAIN_MENU},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InputFrame in = idle();
        if (c.from_menu) {
            fe_state = FE_START;
            fe_tick(&in); // loads the art
            fe_state = FE_TITLE;
            fe_fade_phase = 5;
            fe_brightness = 0;
            fe_tick(&in);
            ASSERT_EQ(fe_state, FE_MAIN_MENU);
            chosen_video_entry = int32_t(RES_VIDEOS + 1);
            menu_result = MRES_VIDEO;
        } else {
            // The language chosen: its fade-out's last tick leads to the intro.
            fe_state = FE_LANGUAGE;
            lang_init();
            InputFrame choose = idle();
            choose.key = KEY_RETURN;
            fe_tick(&choose);
            for (int t = 1; t < LANG_FADE_TICKS; ++t) fe_tick(&in);
            ASSERT_EQ(fe_state, FE_LANGUAGE);
        }
        fe_tick(&in);
        ASSERT_EQ(fe_state, FE_VIDEO);
        if (c.from_menu) {
            EXPECT_EQ(fe_music_kind, MUSIC_KIND_NONE);
        }
        int t = 0;
        while (fe_state == FE_VIDEO && t < 100) {
            in = idle();
            if (++t == c.skip_at) {
                if (c.from_menu)
                    in.left_pressed = 1;
                else
                    in.key = KEY_RETURN;
            }
            fe_tick(&in);
            if (t == 1) {
                EXPECT_EQ(shown_picture(fx::film_pictures()), 0);
            }
        }
        EXPECT_EQ(t, c.want_ticks);
        EXPECT_EQ(fe_state, c.want_state);
        EXPECT_EQ(fmv_was_skipped(), c.skip_at ? 1 : 0);
        EXPECT_EQ(snd_stream_playing(), 0);
    }
}

} // namespace
