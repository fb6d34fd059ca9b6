// Sound effects: the SPU-ADPCM decoder (against ffmpeg's decoder), sound
// banks and named loads, voices, the mixer and the raw stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;
using fx::Pcm;

// ---------------------------------------------------------------- decoder

Bytes block(uint8_t head, uint8_t flags, std::initializer_list<int> nibbles) {
    Bytes b(16, 0);
    b[0] = head;
    b[1] = flags;
    int i = 0;
    for (int n : nibbles) {
        b[2 + i / 2] |= uint8_t((n & 0xF) << ((i & 1) * 4));
        ++i;
    }
    return b;
}

TEST(SndDecode, SamplesFromNibblesShiftsAndFilters) {
    struct Case {
        const char *what;
        uint8_t head;
        SpuAdpcmHistory before;
        std::initializer_list<int> nibbles;
        std::vector<int16_t> want; // the first samples
    };
    const Case cases[] = {
        {"shift 0, low nibble first", 0x00, {0, 0}, {7, -8, 1, -1}, {28672, -32768, 4096, -4096}},
        {"shift 12", 0x0C, {0, 0}, {7, -8, 1, -1}, {7, -8, 1, -1}},
        {"filter 1 rounds (60 x s1 + 32) >> 6", 0x1C, {100, 0}, {0, 0}, {94, 88}},
        {"filter 2 uses both", 0x2C, {1000, 500}, {0}, {(115 * 1000 - 52 * 500 + 32) >> 6}},
        {"filter 4 clamps high", 0x40, {32767, 0}, {7}, {32767}},
        {"shift 15 keeps the sign", 0x0F, {0, 0}, {-8}, {-1}},
        {"0x50 and above use filter 4", 0x5C, {1000, 900}, {0}, {(122 * 1000 - 60 * 900 + 32) >> 6}},
        {"0xF0 uses filter 4", 0xFC, {1000, 900}, {0}, {(122 * 1000 - 60 * 900 + 32) >> 6}},
    };
    for (const Case &c : cases) {
        const Bytes b = block(c.head, 0, c.nibbles);
        SpuAdpcmHistory h = c.before;
        int16_t out[28];
        snd_adpcm_decode_block(b.data(), &h, out);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.what << " sample " << i;
        EXPECT_EQ(h.s1, out[27]) << c.what;
        EXPECT_EQ(h.s2, out[26]) << c.what;
    }
}

TEST(SndDecode, HistoryIsClampedOutputAndSilenceIsReported) {
    // A clamped sample is what the next prediction sees.
    const Bytes up = block(0x40, 0, {7});
    SpuAdpcmHistory h = {32767, 32767};
    int16_t out[28];
    EXPECT_EQ(snd_adpcm_decode_block(up.data(), &h, out), 0);
    EXPECT_EQ(out[0], 32767);
    EXPECT_LE(h.s1, 32767);
    const Bytes zero = block(0x00, 0x7, {});
    h = {0, 0};
    EXPECT_EQ(snd_adpcm_decode_block(zero.data(), &h, out), 1);
    h = {64, 0}; // filter 0 ignores the history: still silent
    EXPECT_EQ(snd_adpcm_decode_block(zero.data(), &h, out), 1);
    const Bytes f1 = block(0x10, 0, {});
    h = {64, 0}; // filter 1 carries it on: not silent
    EXPECT_EQ(snd_adpcm_decode_block(f1.data(), &h, out), 0);
}

TEST(SndDecode, EncoderRoundTripsTones) {
    // The brute-force encoder against the decoder: a smooth tone comes back
    // within a few per cent of its peak.
    for (double amp : {500.0, 8000.0, 20000.0}) {
        const Pcm in = fx::tone(28 * 40, 440, amp);
        const Pcm out = fx::spu_decode(fx::spu_encode(in));
        ASSERT_EQ(out.size(), in.size());
        int worst = 0;
        for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(out[i] - in[i]));
        EXPECT_LE(worst, amp / 50 + 2) << "amplitude " << amp;
    }
}

// Decodes `blocks` with ffmpeg's adpcm_psx through a VAG file.
Pcm ffmpeg_decode(const Bytes &blocks) {
    fx::require_tool("ffmpeg");
    fx::TempDir tmp;
    fx::write_file(tmp / "in.vag", fx::vag_file(blocks, 44100));
    const std::string cmd = "ffmpeg -v error -y -f vag -i " + fx::shell_quote((tmp / "in.vag").string()) +
                            " -f s16le -acodec pcm_s16le " + fx::shell_quote((tmp / "out.raw").string());
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    const Bytes raw = fx::read_file(tmp / "out.raw");
    Pcm out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

TEST(SndDecode, MatchesFfmpegAdpcmPsx) {
    struct Case {
        int filter;
        double hz, amplitude;
        int tolerance; // ffmpeg divides the prediction by 64 without rounding
    };
    const Case cases[] = {
        {0, 440, 1000, 0},   {0, 3000, 20000, 0}, {0, 97, 12000, 0},   {1, 440, 20000, 64},
        {1, 2500, 5000, 64}, {2, 440, 20000, 64}, {2, 1200, 9000, 64}, {3, 440, 20000, 64},
        {3, 700, 15000, 64}, {4, 440, 20000, 64}, {4, 220, 18000, 64},
    };
    for (const Case &c : cases) {
        const Pcm in = fx::tone(28 * 300, c.hz, c.amplitude);
        fx::SpuOptions o;
        o.filter = c.filter;
        o.flags = 0; // ffmpeg silences blocks whose flags are 7
        const Bytes blocks = fx::spu_encode(in, o);
        const Pcm ours = fx::spu_decode(blocks);
        const Pcm theirs = ffmpeg_decode(blocks);
        ASSERT_EQ(theirs.size(), ours.size()) << "filter " << c.filter;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
        EXPECT_LE(worst, c.tolerance)
            << "filter " << c.filter << " at " << c.hz << " Hz, peak " << c.amplitude;
        // The tone really is there (a decoder giving silence on both sides would pass).
        EXPECT_GT(*std::max_element(ours.begin(), ours.end()), c.amplitude * 0.9);
    }
}

} // namespace
