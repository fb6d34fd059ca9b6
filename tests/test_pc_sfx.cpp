// PC sound effects: the WAV reader on well-formed and damaged files and on
// files written by sox and ffmpeg, the sound-name table and its search, loads
// from the sound archive (8-bit samples and pitch), and a game's sounds
// reaching the engine's mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>

#include "engine/snd.h"
#include "engine/sndtab.h"
#include "pc/arc.h"
#include "pc/sfx.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/pcsound.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;
using fx::WavChunk;
namespace fs = std::filesystem;

struct Parsed {
    int result = 0;
    size_t offset = 0; // of the samples in the file
    uint32_t count = 0, rate = 0, bits = 0;
};

// Parses a copy of exactly the file's size, so a read past it is caught.
Parsed parse(const Bytes &file) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size() + 1]);
    if (!file.empty()) std::memcpy(copy.get(), file.data(), file.size());
    Parsed p;
    const uint8_t *samples = nullptr;
    p.result = sfx_parse_wav(copy.get(), uint32_t(file.size()), &samples, &p.count, &p.rate, &p.bits);
    if (p.result == 0) {
        EXPECT_GE(samples, copy.get());
        EXPECT_LE(samples + size_t(p.count) * (p.bits / 8), copy.get() + file.size());
        p.offset = size_t(samples - copy.get());
    }
    return p;
}

// The sound archive in a folder of its own, opened as slot 3.
struct SoundArchive {
    fx::TempDir dir;
    explicit SoundArchive(const Bytes &archive) {
        fx::write_file(dir / ARC_FILE_NAMES[ARC_SFXDAT], archive);
        arc_open(ARC_SFXDAT, dir.path().string().c_str());
    }
    ~SoundArchive() {
        snd_unload();
        arc_close_all();
    }
};

struct Loaded {
    int result = -1;
    Bytes samples;
    int32_t pitch = -1;
};

Loaded load(const char *name) {
    Loaded l;
    const uint8_t *pcm8 = nullptr;
    void *block = nullptr;
    uint32_t count = 0;
    l.result = sfx_load_by_name(name, &pcm8, &block, &count, &l.pitch);
    if (l.result == 0) {
        l.samples.assign(pcm8, pcm8 + count);
        std::free(block);
    }
    return l;
}

int entry_of(const std::string &name) {
    for (const SfxName &n : SFX_NAMES)
        if (name == n.name) return n.entry;
    return -1;
}

Bytes ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

} // namespace

TEST(PcSfxWav, ReadsTheSamplesOfUsableFilesOnly) {
    const Bytes thousand = ramp(1000);
    const WavChunk fmt8 = fx::wav_fmt_chunk(22050, 8), fmt16 = fx::wav_fmt_chunk(22050, 16);
    Bytes short_fmt = fx::wav_fmt(22050, 8);
    short_fmt.resize(15);
    Bytes long_fmt = fx::wav_fmt(11025, 16);
    long_fmt.resize(18, 0); // the size extension of some writers
    Bytes truncated = fx::wav_file(thousand, 22050, 8);
    truncated.resize(truncated.size() - 400); // the data chunk claims 1000 bytes
    Bytes header_cut = fx::wav_build({fmt8});
    header_cut.resize(header_cut.size() + 5, 'x'); // a chunk header of 5 bytes
    struct Case {
        const char *what;
        Bytes file;
        int result;
        size_t offset;
        uint32_t count, rate, bits;
    };
    const Case cases[] = {
        {"8-bit, 1000 bytes", fx::wav_file(thousand, 22050, 8), 0, 44, 1000, 22050, 8},
        {"16-bit, 1000 bytes", fx::wav_file(thousand, 22050, 16), 0, 44, 500, 22050, 16},
        {"16-bit with an odd byte left over", fx::wav_file(ramp(7), 44100, 16), 0, 44, 3, 44100, 16},
        {"an empty data chunk", fx::wav_file({}, 22050, 8), 0, 44, 0, 22050, 8},
        {"a longer fmt chunk", fx::wav_build({fx::wav_chunk("fmt ", long_fmt), fx::wav_data_chunk(thousand)}),
         0, 46, 500, 11025, 16},
        {"an odd-sized chunk before the data, read past its pad byte",
         fx::wav_build({fmt8, fx::wav_chunk("LIST", fx::bytes_of("abc")), fx::wav_data_chunk(thousand)}), 0,
         56, 1000, 22050, 8},
        {"data before the fmt chunk is skipped for the later data",
         fx::wav_build({fx::wav_data_chunk(ramp(10)), fmt16, fx::wav_data_chunk(thousand)}), 0, 62, 500,
         22050, 16},
        {"the data runs past the file: cut to the file", truncated, 0, 44, 600, 22050, 8},
        {"a size word past the file before the data",
         fx::wav_build({fmt8, fx::wav_chunk("junk", ramp(4), 0xFFFFFFF0u), fx::wav_data_chunk(thousand)}), -1,
         0, 0, 22050, 8},
        {"24 bits a sample", fx::wav_file(ramp(999), 22050, 24), -1, 0, 0, 22050, 24},
        {"data and no fmt chunk", fx::wav_build({fx::wav_data_chunk(thousand)}), -1, 0, 0, 0, 0},
        {"an fmt chunk of 15 bytes",
         fx::wav_build({fx::wav_chunk("fmt ", short_fmt), fx::wav_data_chunk(thousand)}), -1, 0, 0, 0, 0},
        {"rate 0", fx::wav_file(thousand, 0, 8), -1, 0, 0, 0, 8},
        {"no data chunk", fx::wav_build({fmt8}), -1, 0, 0, 22050, 8},
        {"a cut chunk header at the end", header_cut, -1, 0, 0, 22050, 8},
        {"not RIFF",
         [&] {
             Bytes b = fx::wav_file(thousand, 22050, 8);
             b[0] = 'X';
             return b;
         }(),
         -1, 0, 0, 0, 0},
        {"not WAVE", fx::wav_build({fmt8, fx::wav_data_chunk(thousand)}, std::nullopt, "AVI "), -1, 0, 0, 0,
         0},
        {"11 bytes", Bytes(fx::bytes_of("RIFF\4\0\0\0WAV")), -1, 0, 0, 0, 0},
        {"nothing", {}, -1, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.file);
        EXPECT_EQ(p.result, c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(p.offset, c.offset) << c.what;
            EXPECT_EQ(p.count, c.count) << c.what;
        }
        EXPECT_EQ(p.rate, c.rate) << c.what;
        EXPECT_EQ(p.bits, c.bits) << c.what;
    }
}

TEST(PcSfxNames, TableIsSortedAndEveryNameFindsItsEntry) {
    for (int i = 0; i < SFX_NAMES_COUNT; ++i) {
        const SfxName &n = SFX_NAMES[i];
        ASSERT_NE(std::memchr(n.name, 0, SFX_NAME_FIELD), nullptr) << i;
        EXPECT_GE(std::strlen(n.name), 1u) << i;
        EXPECT_LE(std::strlen(n.name), size_t(SND_NAME_MAX)) << n.name;
        if (i > 0) {
            EXPECT_LT(std::strcmp(SFX_NAMES[i - 1].name, n.name), 0) << n.name;
        }
    }
    // Entry e holds a WAV of e + 1 samples, so the count names the entry read.
    std::map<int, Bytes> entries;
    for (const SfxName &n : SFX_NAMES) entries[n.entry] = fx::wav_file(Bytes(n.entry + 1u, 0x80), 22050, 8);
    SoundArchive a(fx::sfx_archive(entries));
    for (const SfxName &n : SFX_NAMES) {
        const Loaded l = load(n.name);
        ASSERT_EQ(l.result, 0) << n.name;
        EXPECT_EQ(l.samples.size(), n.entry + 1u) << n.name;
    }
    EXPECT_EQ(entry_of("10menu"), entry_of("80thunk")) << "two names share an entry";
    const char *absent[] = {"",        "10alwha0", "10menu0",  "10menu ", "10MENU",    "81oilplb",
                            "81oilpl", "zzzzzzzz", "00000000", "\xff",    "10alwha10", "80errors"};
    for (const char *name : absent) EXPECT_EQ(load(name).result, -1) << name;
    EXPECT_EQ(sfx_load_by_name(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(PcSfxLoad, EntriesBecomeEightBitSamplesWithTheirPitch) {
    Bytes pcm16;
    for (int16_t v :
         {int16_t(0), int16_t(-1), int16_t(32767), int16_t(-32768), int16_t(0x1280), int16_t(-0x1280)})
        fx::append_u16(pcm16, uint16_t(v));
    const Bytes pcm8 = {0, 1, 127, 128, 255, 77};
    // Entries of the names below: 296 10alwha1, 82 81oilpla, 3 10menu, 60
    // 10sword1, 61 10sword2, 62 10sword3, 56 10tree1, 57 10tree2.
    const std::map<int, Bytes> entries = {
        {296, fx::wav_file(pcm16, 44100, 16)},    {82, fx::wav_file(pcm8, 11025, 8)},
        {3, fx::wav_file(ramp(1000), 22050, 16)}, {60, fx::wav_file(pcm8, 8000, 8)},
        {61, fx::wav_file(pcm8, 48000, 16)},      {62, fx::wav_file(pcm8, 22050, 24)},
        {56, fx::bytes_of("RIFF....WAVEfmt ")},
    };
    SoundArchive a(fx::sfx_archive(entries, {3}));
    struct Case {
        const char *name;
        int result;
        Bytes samples;
        int32_t pitch;
    };
    const Bytes ramp_high = [] {
        const Bytes r = ramp(1000);
        Bytes out;
        for (size_t i = 1; i < r.size(); i += 2) out.push_back(uint8_t(r[i] - 128));
        return out;
    }();
    const Case cases[] = {
        {"10alwha1", 0, {128, 127, 255, 0, 146, 109}, 4096},
        {"81oilpla", 0, pcm8, 1024},
        {"10menu", 0, ramp_high, 2048}, // compressed entry, 500 samples
        {"10sword1", 0, pcm8, 743},     // 8000 Hz, rounded to nearest
        {"10sword2", 0, {129, 0, 205}, 4458},
        {"10sword3", -1, {}, 0}, // 24-bit
        {"10tree1", -1, {}, 0},  // no usable WAV (its block is freed)
        {"10tree2", -1, {}, 0},  // absent entry
        {"10alwha2", -1, {}, 0}, // past the archive's entries
    };
    for (const Case &c : cases) {
        const Loaded l = load(c.name);
        EXPECT_EQ(l.result, c.result) << c.name;
        if (c.result != 0) continue;
        EXPECT_EQ(l.samples, c.samples) << c.name;
        EXPECT_EQ(l.pitch, c.pitch) << c.name;
    }
    arc_close_all();
    EXPECT_EQ(load("81oilpla").result, -1) << "the archive is closed";
}

namespace {

struct SoxStat {
    double rms = 0, freq = 0;
};

// sox's own statistics of a sound file it reads, after its low-pass filter:
// its rough frequency is taken from the sample deltas, which the steps of
// 8-bit samples and of a slower sample held over several output samples
// would otherwise raise.
SoxStat sox_stat(const fs::path &file, double lowpass_hz) {
    const fs::path out = file.string() + ".stat";
    const std::string cmd = "sox " + fx::shell_quote(file.string()) + " -n lowpass " +
                            std::to_string(int(lowpass_hz)) + " stat 2> " + fx::shell_quote(out.string());
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    const std::string text = fx::read_text(out);
    SoxStat s;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))"))) s.rms = std::stod(m[1]);
    if (std::regex_search(text, m, std::regex(R"(Rough\s+frequency:\s+([0-9]+))"))) s.freq = std::stod(m[1]);
    return s;
}

} // namespace

// Files as real tools write them (ffmpeg adds a LIST chunk before the data):
// the samples found are those the tool itself decodes, the 8-bit samples of
// a load, written out as a WAV, sound to sox like the original.
TEST(PcSfxWav, FilesOfRealToolsReadAsTheToolsDecodeThem) {
    fx::require_tool("sox");
    fx::require_tool("ffmpeg");
    fx::TempDir dir;
    struct Case {
        const char *what;
        std::string make;   // writes $W
        std::string decode; // writes the raw samples of $W to $R
        uint32_t rate, bits;
        int32_t pitch;
        double hz;
    };
    const Case cases[] = {
        {"sox, 8-bit unsigned 11025 Hz",
         "sox -n -r 11025 -c 1 -b 8 -e unsigned-integer $W synth 0.5 sine 600 vol 0.5", "sox $W -t raw $R",
         11025, 8, 1024, 600},
        {"sox, 16-bit 22050 Hz", "sox -n -r 22050 -c 1 -b 16 -e signed-integer $W synth 0.5 sine 900 vol 0.7",
         "sox $W -t raw $R", 22050, 16, 2048, 900},
        {"ffmpeg, 16-bit 44100 Hz",
         "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 1 -c:a "
         "pcm_s16le $W",
         "ffmpeg -v error -y -i $W -f s16le -c:a copy $R", 44100, 16, 4096, 440},
        {"ffmpeg, 8-bit 22050 Hz",
         "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=22050:duration=0.5 -ac 1 -c:a "
         "pcm_u8 $W",
         "ffmpeg -v error -y -i $W -f u8 -c:a copy $R", 22050, 8, 2048, 1000},
    };
    int n = 0;
    for (const Case &c : cases) {
        const fs::path wav = dir / ("tool" + std::to_string(n) + ".wav"),
                       raw = dir / ("tool" + std::to_string(n) + ".raw");
        const fs::path ours = dir / ("ours" + std::to_string(n++) + ".wav");
        auto command = [&](std::string cmd) {
            cmd = std::regex_replace(cmd, std::regex(R"(\$W)"), fx::shell_quote(wav.string()));
            return std::regex_replace(cmd, std::regex(R"(\$R)"), fx::shell_quote(raw.string()));
        };
        ASSERT_EQ(fx::run(command(c.make)), 0) << c.what;
        ASSERT_EQ(fx::run(command(c.decode)), 0) << c.what;
        const Bytes file = fx::read_file(wav), tool = fx::read_file(raw);
        const Parsed p = parse(file);
        ASSERT_EQ(p.result, 0) << c.what;
        EXPECT_EQ(p.rate, c.rate) << c.what;
        EXPECT_EQ(p.bits, c.bits) << c.what;
        ASSERT_EQ(size_t(p.count) * (c.bits / 8), tool.size()) << c.what;
        EXPECT_TRUE(std::equal(tool.begin(), tool.end(), file.begin() + ptrdiff_t(p.offset))) << c.what;

        SoundArchive a(fx::sfx_archive({{entry_of("10menu"), file}}));
        const Loaded l = load("10menu");
        ASSERT_EQ(l.result, 0) << c.what;
        EXPECT_EQ(l.pitch, c.pitch) << c.what;
        ASSERT_EQ(l.samples.size(), p.count) << c.what;
        fx::write_file(ours, fx::wav_file(l.samples, c.rate, 8));
        const SoxStat want = sox_stat(wav, 2 * c.hz), got = sox_stat(ours, 2 * c.hz);
        EXPECT_NEAR(got.freq, c.hz, c.hz * 0.03) << c.what;
        EXPECT_NEAR(got.freq, want.freq, want.freq * 0.02) << c.what;
        EXPECT_NEAR(got.rms, want.rms, 0.01) << c.what;
    }
}

// A game's sounds: the engine asks for every name of its set, gets the PC
// CD's sample for each name in the table and nothing for the rest, and
// mixes a loaded sample at its own rate.
TEST(PcSfxLoad, RaceSoundsReachTheEngineAndPlayAtTheirRate) {
    // Every entry a 16-bit tone of 500 Hz sampled at 11025 Hz.
    const fx::Pcm tone = fx::tone(11025, 500, 20000, 11025);
    std::map<int, Bytes> entries;
    for (const SfxName &n : SFX_NAMES) entries[n.entry] = fx::wav_file(fx::wav_samples16(tone), 11025, 16);
    SoundArchive a(fx::sfx_archive(entries));
    for (int race = 0; race < 2; ++race) {
        ASSERT_EQ(sfx_load_race_sounds(race), 0);
        ASSERT_GE(snd_set, race * 3);
        ASSERT_LT(snd_set, race * 3 + 3);
        std::set<std::string> want;
        for (int s = 0; s < SND_SOUNDS; ++s) {
            const char *name = SND_TABLE[s][snd_set].name;
            if (name[0] && entry_of(name) >= 0) want.insert(name);
        }
        std::set<std::string> got;
        for (int i = 0; i < snd_item_count; ++i) {
            got.insert(snd_items[i].name);
            EXPECT_EQ(snd_items[i].length, tone.size()) << snd_items[i].name;
            EXPECT_EQ(snd_items[i].pitch, 1024) << snd_items[i].name;
        }
        EXPECT_EQ(got, want) << "race " << race;
    }
    // Sound 17 (an explosion, the same name in every set) through the mixer.
    sfx_volume = 16383;
    snd_play(17);
    std::vector<int16_t> mix(44100 * 2);
    snd_mix(mix.data(), int32_t(mix.size()), 44100);
    fx::TempDir dir;
    Bytes raw;
    for (int16_t v : mix) fx::append_u16(raw, uint16_t(v));
    fx::write_file(dir / "mix.raw", raw);
    fx::require_tool("sox");
    const std::string wav = (dir / "mix.wav").string();
    ASSERT_EQ(fx::run("sox -t raw -r 44100 -e signed-integer -b 16 -c 1 " +
                      fx::shell_quote((dir / "mix.raw").string()) + " " + fx::shell_quote(wav) +
                      " trim 0 0.9"),
              0);
    const SoxStat s = sox_stat(wav, 1000);
    EXPECT_NEAR(s.freq, 500, 15) << "the 44100 Hz mix keeps the sample's own rate";
    EXPECT_GT(s.rms, 0.1);
    snd_unload();
}
