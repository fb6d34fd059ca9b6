// Sound effects: the SPU-ADPCM decoder (against ffmpeg's decoder), sound
// banks and named loads, voices, the mixer and the raw stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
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
        EXPECT_GT(*std::max_element(ours.begin(), ours.end()), c.amplitude * 0.85);
    }
}

// ---------------------------------------------------------------- banks

// Serves archive entries from memory for one test.
class Snd : public ::testing::Test {
  protected:
    void TearDown() override {
        snd_unload();
        res_close_all();
    }
    void serve(const std::map<uint32_t, Bytes> &entries) {
        res_close_all();
        file = fx::MemFile(fx::archive_of(entries));
        ASSERT_EQ(res_open(&file, fx::mem_read), 0);
    }
    // Loads `bank` as entry 1518 (set 0).
    int load(const Bytes &bank) {
        serve({{RES_SOUND_BANKS, bank}});
        snd_set = 0;
        return snd_load_bank(RES_SOUND_BANKS);
    }
    fx::MemFile file;
};

Bytes tone_blocks(size_t samples, fx::SpuOptions o = {}) {
    return fx::spu_encode(fx::tone(samples, 1000, 10000), o);
}

const SoundItem *item_named(const char *name) {
    for (int i = 0; i < snd_item_count; ++i)
        if (std::strcmp(snd_items[i].name, name) == 0) return &snd_items[i];
    return nullptr;
}

TEST_F(Snd, BankDecodesEverySound) {
    const Bytes a = tone_blocks(28 * 5);
    fx::SpuOptions looped;
    looped.loop = 2;
    const Bytes b = tone_blocks(28 * 4, looped);
    ASSERT_EQ(load(fx::sound_bank({{"10menu", a}, {"80explos", b}, {"eightchr", a}})), 0);
    ASSERT_EQ(snd_item_count, 3);
    const SoundItem *menu = item_named("10menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->length, 28u * 5);
    EXPECT_EQ(menu->loop_start, -1);
    EXPECT_EQ(menu->pitch, 0);
    const Pcm want = fx::spu_decode(a);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), menu->pcm16));
    EXPECT_EQ(item_named("80explos")->loop_start, 56);
    EXPECT_NE(item_named("eightchr"), nullptr); // a full 8-byte name is kept whole
}

TEST_F(Snd, BankEndAndLoopFlags) {
    // Block flags: 1 end, 2 loop, 4 loop start. Each case: the flags of four
    // blocks, the samples of block 3 (0 = silent), and the expected length and loop.
    struct Case {
        const char *what;
        uint8_t flags[4];
        bool silent_last;
        uint32_t length;
        int32_t loop;
    };
    const Case cases[] = {
        {"end on the last block", {0, 0, 0, 1}, false, 112, -1},
        {"end stops early", {0, 1, 0, 0}, false, 56, -1},
        {"loop kept", {0, 4, 0, 3}, false, 112, 28},
        {"the last loop start wins", {4, 0, 4, 3}, false, 112, 56},
        {"end without loop flag", {0, 4, 0, 1}, false, 112, -1},
        {"loop flag without a start", {0, 0, 0, 3}, false, 112, -1},
        {"no end: the last block ends", {0, 4, 0, 0}, false, 112, -1},
        {"silent last block that is the loop start", {0, 0, 0, 7}, true, 112, -1},
        {"silent last block, loop start before it", {0, 4, 0, 3}, true, 112, 28},
        {"loud last block that is the loop start", {0, 0, 0, 7}, false, 112, 84},
    };
    for (const Case &c : cases) {
        Bytes blocks = tone_blocks(28 * 4);
        for (int i = 0; i < 4; ++i) blocks[size_t(16 * i + 1)] = c.flags[i];
        if (c.silent_last) std::fill(blocks.begin() + 48, blocks.end(), 0), blocks[49] = c.flags[3];
        ASSERT_EQ(load(fx::sound_bank({{"s", blocks}})), 0) << c.what;
        ASSERT_EQ(snd_item_count, 1) << c.what;
        EXPECT_EQ(snd_items[0].length, c.length) << c.what;
        EXPECT_EQ(snd_items[0].loop_start, c.loop) << c.what;
    }
}

TEST_F(Snd, HostileBanks) {
    const Bytes data = tone_blocks(28 * 3);
    const uint32_t n = uint32_t(data.size());
    struct Case {
        const char *what;
        Bytes bank;
        int result;
        int items;       // -1: any
        uint32_t length; // of item 0
    };
    Bytes eight = fx::sound_bank_raw({}, {});
    Bytes nine = eight;
    nine.push_back(0);
    std::vector<fx::BankRecord> shared(200, {"same", 0, n});
    // Every record names the same 4 MiB of blocks: decoded, far past the cap.
    const Bytes big(size_t(4) << 20, 0);
    const Case cases[] = {
        {"8 bytes", eight, -1, 0, 0},
        {"9 bytes, no sounds", nine, 0, 0, 0},
        {"wrong magic", fx::sound_bank_raw({{"a", 0, n}}, data, std::nullopt, 0x4B4E4143), -1, 0, 0},
        {"table longer than the entry", fx::sound_bank_raw({{"a", 0, n}}, data, 9), 0, 0, 0},
        {"a count of 2^32 - 1", fx::sound_bank_raw({{"a", 0, n}}, data, 0xFFFFFFFF), 0, 0, 0},
        {"data past the entry", fx::sound_bank_raw({{"a", 16, n}}, data), 0, 1, 0},
        {"offset + size wraps 32 bits", fx::sound_bank_raw({{"a", 0xFFFFFFF0u, 0x20}}, data), 0, 1, 0},
        {"less than one block", fx::sound_bank_raw({{"a", 0, 15}}, data), 0, 1, 0},
        {"one block and a bit", fx::sound_bank_raw({{"a", 0, 17}}, data), 0, 1, 28},
        {"shared data within the cap", fx::sound_bank_raw(shared, data), 0, 200, 84},
        {"decoded total past the cap",
         fx::sound_bank_raw({{"a", 0, uint32_t(big.size())}, {"b", 0, uint32_t(big.size())}}, big), -1, 0, 0},
    };
    for (const Case &c : cases) {
        const int r = load(c.bank);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(snd_set, r == 0 ? 0 : -1) << c.what;
        EXPECT_EQ(snd_item_count, c.items) << c.what;
        if (c.items > 0) {
            EXPECT_EQ(snd_items[0].length, c.length) << c.what;
        }
    }
    // A missing entry is refused too.
    serve({{RES_MENU_BANK, eight}});
    EXPECT_EQ(snd_load_race_bank(0), -1);
    EXPECT_EQ(snd_set, -1);
}

int fixed_random() {
    return 4;
}

TEST_F(Snd, RaceAndMenuBanksPickTheirSets) {
    std::map<uint32_t, Bytes> entries;
    for (int set = 0; set < 6; ++set) entries[RES_SOUND_BANKS + uint32_t(set)] = fx::world_sound_bank(set);
    entries[RES_MENU_BANK] = fx::world_sound_bank(6);
    serve(entries);
    snd_random = fixed_random;
    struct Case {
        int race, set;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}, Case{2, 1}, Case{3, 4}}) {
        ASSERT_EQ(snd_load_race_bank(c.race), 0);
        EXPECT_EQ(snd_set, c.set);
        // The bank of that set: its tones differ by set.
        const Pcm want = fx::spu_decode(fx::spu_encode(fx::tone(280, 300 + 50 * c.set, 8000, 11025)));
        ASSERT_NE(item_named("10menu"), nullptr);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), item_named("10menu")->pcm16)) << "race " << c.race;
    }
    snd_play(38);
    EXPECT_NE(snd_voices[0].item, nullptr);
    ASSERT_EQ(snd_load_menu_bank(), 0);
    EXPECT_EQ(snd_set, SND_MENU_SET);
    EXPECT_EQ(snd_voices[0].item, nullptr); // loading stopped it
    snd_play(38);                           // the menu bank plays by item only
    EXPECT_EQ(snd_voices[0].item, nullptr);
    snd_play_item(0, 2048);
    EXPECT_EQ(snd_voices[0].item, &snd_items[0]);
    snd_random = std::rand;
}

// ---------------------------------------------------------------- named loads

std::vector<std::string> asked;
int test_loader(const char *name, const uint8_t **pcm8, void **buffer, uint32_t *length, int32_t *pitch) {
    asked.push_back(name);
    if (std::string(name) == "80error") return -1;
    uint8_t *b = static_cast<uint8_t *>(std::malloc(100));
    std::memset(b, 200, 100);
    *pcm8 = b;
    *buffer = b;
    *length = 100;
    *pitch = std::string(name) == "10menu" ? 2048 : 0;
    return 0;
}

TEST_F(Snd, NamedLoadAsksEachNameOnce) {
    snd_random = fixed_random;
    asked.clear();
    ASSERT_EQ(snd_load_named(1, test_loader), 0);
    EXPECT_EQ(snd_set, 4);
    // Each distinct non-empty name of set 4, once.
    std::vector<std::string> sorted = asked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(std::count(asked.begin(), asked.end(), ""), 0);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "10menu"), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), "10hwhat3"), asked.end()); // a set 0-2 name
    EXPECT_EQ(snd_item_count, int(asked.size()) - 1);                          // 80error failed
    EXPECT_EQ(item_named("80error"), nullptr);
    // The item's own pitch wins over the table's rate; 0 takes the rate.
    snd_play(38); // 10menu, rate 1024
    EXPECT_EQ(snd_voices[0].step, 32768u);
    snd_play(17); // 80explos, rate 744
    EXPECT_EQ(snd_voices[1].step, 11904u);
    snd_play(1); // 80error: not loaded, silent
    EXPECT_EQ(snd_voices[2].item, nullptr);
    // The items' blocks are freed by the next load (the sanitizer sees leaks).
    EXPECT_EQ(snd_load_named(0, nullptr), -1);
    EXPECT_EQ(snd_item_count, 0);
    snd_random = std::rand;
}

// ---------------------------------------------------------------- voices

TEST(SndVoice, StepFollowsPitchAndOutputRate) {
    static const int16_t pcm[4] = {};
    const SoundItem item = {"t", pcm, nullptr, nullptr, 4, -1, 0};
    struct Case {
        int32_t pitch, rate;
        uint32_t step;
    };
    const Case cases[] = {
        {744, 44100, 11904}, {4096, 44100, 65536}, {1024, 11025, 65536},
        {744, 48000, 10936}, {2048, 22050, 65536}, {65535, 1, UINT32_MAX}, // saturates instead of wrapping
    };
    int16_t out[1];
    for (const Case &c : cases) {
        snd_mix(out, 1, c.rate);
        snd_voices[0] = {};
        snd_start_voice(&item, c.pitch, 0);
        EXPECT_EQ(snd_voices[0].step, c.step) << c.pitch << " at " << c.rate;
    }
    // A rate of 0 leaves the last rate in force.
    snd_mix(out, 1, 44100);
    snd_mix(out, 1, 0);
    snd_voices[0] = {};
    snd_start_voice(&item, 744, 0);
    EXPECT_EQ(snd_voices[0].step, 11904u);
}

TEST_F(Snd, TwentyThreeVoicesRequested) {
    ASSERT_EQ(load(fx::sound_bank({{"10menu", tone_blocks(28 * 100)}, {"80explos", tone_blocks(28 * 100)}})),
              0);
    int16_t out[28 * 100];
    snd_mix(out, 1, 11025); // rate 1024 at 11025: one sample per output
    for (int i = 0; i < 22; ++i) snd_play(38);
    for (const Voice &v : snd_voices) EXPECT_EQ(v.item, item_named("10menu"));
    snd_play(17); // the 23rd: every voice is busy
    for (const Voice &v : snd_voices) EXPECT_EQ(v.item, item_named("10menu"));
    // A voice that played out and is 2 ticks old is taken again; younger, not.
    snd_mix(out, 28 * 100, 11025); // all played
    snd_tick(0, 0);
    snd_play(17);
    EXPECT_EQ(snd_voices[0].item, item_named("10menu"));
    snd_tick(0, 0);
    snd_play(17);
    EXPECT_EQ(snd_voices[0].item, item_named("80explos"));
}

TEST_F(Snd, CellsAndTheirVoices) {
    // Sound 91 of set 3 (rate 0x8400) plays twice, at 1024 and 1029; sound 3
    // (t104) is cut after 104 ticks; a name missing from the bank is silent.
    ASSERT_EQ(load(fx::sound_bank({{"10dkwha1", tone_blocks(28)},
                                   {"81build", tone_blocks(28 * 4, {.loop = 0, .flags = std::nullopt})}})),
              0);
    int16_t out[1];
    snd_mix(out, 1, 44100);
    snd_set = 3;
    snd_play(91);
    EXPECT_EQ(snd_voices[0].step, 1024u * 16);
    EXPECT_EQ(snd_voices[1].step, 1029u * 16);
    EXPECT_EQ(snd_voices[1].item, snd_voices[0].item);
    snd_play(90); // 80dkread: not in the bank
    EXPECT_EQ(snd_voices[2].item, nullptr);
    snd_set = 0;
    snd_play(91); // "-" in set 0
    EXPECT_EQ(snd_voices[2].item, nullptr);
    snd_play(3);
    ASSERT_EQ(snd_voices[2].item, item_named("81build"));
    EXPECT_EQ(snd_voices[2].max_ticks, 104);
    for (int t = 0; t < 103; ++t) snd_tick(0, 0);
    EXPECT_NE(snd_voices[2].item, nullptr);
    snd_tick(0, 0);
    EXPECT_EQ(snd_voices[2].item, nullptr);
    // Out of range numbers and sets play nothing.
    for (int32_t n : {0, -1, 301, 1000}) snd_play(n);
    snd_set = 6;
    snd_play(91);
    snd_set = -1;
    snd_play(91);
    EXPECT_EQ(snd_voices[2].item, nullptr);
    // Items by index: in range and with samples only, and never at a non-positive pitch.
    for (int32_t i : {-1, 2, 1 << 30}) snd_play_item(i, 4096);
    snd_play_item(0, 0);
    snd_play_item(0, -4096);
    EXPECT_EQ(snd_voices[2].item, nullptr);
    snd_play_item(1, 4096);
    EXPECT_EQ(snd_voices[2].item, item_named("81build"));
}

// ---------------------------------------------------------------- mixer

TEST(SndMix, SumsHalvesScalesAndClamps) {
    static int16_t loud[8], quiet[8];
    static uint8_t bytes[8];
    std::fill(std::begin(loud), std::end(loud), int16_t(32767));
    std::fill(std::begin(quiet), std::end(quiet), int16_t(-3));
    std::fill(std::begin(bytes), std::end(bytes), uint8_t(0));
    static const SoundItem l = {"l", loud, nullptr, nullptr, 8, -1, 0};
    static const SoundItem q = {"q", quiet, nullptr, nullptr, 8, -1, 0};
    static const SoundItem b = {"b", nullptr, bytes, nullptr, 8, -1, 0};
    struct Case {
        const char *what;
        std::vector<const SoundItem *> voices;
        int32_t volume;
        int16_t want;
    };
    const std::vector<const SoundItem *> all_loud(22, &l);
    const Case cases[] = {
        {"silence", {}, 16383, 0},
        {"one voice at full volume: half", {&l}, 16383, 16383},
        {"sum / 2 rounds toward zero", {&q}, 16383, -1},
        {"two voices", {&l, &l}, 16383, 32767},
        {"22 loud voices clamp, never wrap", all_loud, 16383, 32767},
        {"22 at the 8-bit minimum clamp low", std::vector<const SoundItem *>(22, &b), 16383, -32768},
        {"8-bit samples", {&b}, 16383, -16384},
        {"volume scales", {&l}, 8192, 8192},
        {"volume scales toward zero", {&q, &q, &q}, 8192, -2},
        {"volume 0", all_loud, 0, 0},
    };
    for (const Case &c : cases) {
        for (Voice &v : snd_voices) v = {};
        for (const SoundItem *it : c.voices) snd_start_voice(it, 4096, 0);
        sfx_volume = c.volume;
        int16_t out[8];
        std::fill(std::begin(out), std::end(out), int16_t(1234)); // the mixer writes every sample
        snd_mix(out, 8, 44100);
        for (int16_t o : out) EXPECT_EQ(o, c.want) << c.what;
    }
    sfx_volume = 16383;
}

TEST(SndMix, LoopsEndsAndRateZero) {
    static const int16_t ramp[6] = {100, 200, 300, 400, 500, 600};
    static const SoundItem looped = {"l", ramp, nullptr, nullptr, 6, 4, 0};
    static const SoundItem once = {"o", ramp, nullptr, nullptr, 6, -1, 0};
    for (Voice &v : snd_voices) v = {};
    snd_start_voice(&looped, 4096, 0);
    int16_t out[10];
    snd_mix(out, 10, 44100);
    const int16_t want_loop[10] = {50, 100, 150, 200, 250, 300, 250, 300, 250, 300};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], want_loop[i]) << i;
    for (Voice &v : snd_voices) v = {};
    snd_start_voice(&once, 8192, 0); // twice the speed: every other sample, then nothing
    snd_mix(out, 5, 44100);
    const int16_t want_once[5] = {50, 150, 250, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], want_once[i]) << i;
    // Rate 0 writes silence and moves no voice.
    for (Voice &v : snd_voices) v = {};
    snd_start_voice(&once, 4096, 0);
    std::fill(std::begin(out), std::end(out), int16_t(77));
    snd_mix(out, 10, 0);
    for (int16_t o : out) EXPECT_EQ(o, 0);
    EXPECT_EQ(snd_voices[0].position, 0u);
    snd_mix(out, 1, -5);
    EXPECT_EQ(snd_voices[0].position, 0u);
}

TEST(SndStream, RawBuffersPlayOnTheStreamItem) {
    static const int16_t pcm[100] = {};
    static const uint8_t pcm8[50] = {};
    for (Voice &v : snd_voices) v = {};
    int16_t out[200];
    snd_play_pcm16(pcm, 100, 4096);
    EXPECT_EQ(snd_stream_playing(), 1);
    snd_mix(out, 99, 44100);
    EXPECT_EQ(snd_stream_playing(), 1);
    snd_mix(out, 1, 44100);
    EXPECT_EQ(snd_stream_playing(), 0);
    // A new buffer stops the voice that played the old one.
    snd_play_pcm16(pcm, 100, 4096);
    snd_play_pcm8(pcm8, 50, 2048);
    int playing = 0;
    for (const Voice &v : snd_voices) playing += v.item != nullptr;
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(snd_stream_playing(), 1);
    snd_play_pcm8(nullptr, 50, 2048); // null stops
    EXPECT_EQ(snd_stream_playing(), 0);
    snd_play_pcm16(pcm, 0, 4096); // no samples: nothing starts
    snd_play_pcm16(pcm, 100, 0);  // a non-positive pitch plays nothing
    snd_play_pcm16(pcm, 100, -1);
    for (const Voice &v : snd_voices) EXPECT_EQ(v.item, nullptr);
    // The stream survives a bank load; its voice does not.
    snd_play_pcm16(pcm, 100, 4096);
    snd_unload();
    EXPECT_EQ(snd_stream_playing(), 0);
    snd_play_pcm16(pcm, 100, 4096);
    EXPECT_EQ(snd_stream_playing(), 1);
}

} // namespace
