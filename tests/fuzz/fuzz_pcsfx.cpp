// Fuzz target of the PC sound-effect reader: the input is a WAV file, read
// from a block of exactly its size (the samples found must lie inside it),
// and the same bytes as the entry of a sound name in a sound archive, loaded
// and turned into 8-bit samples inside the loaded block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pc/arc.h"
#include "pc/sfx.h"
#include "tests/fixtures/pcsound.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

constexpr int ENTRY_10MENU = 3;

void write_seeds(const fz::SeedFn &seed) {
    seed("pcm8", fx::wav_file(fx::wav_samples8(fx::tone(300, 700, 9000, 11025)), 11025, 8));
    seed("pcm16", fx::wav_file(fx::wav_samples16(fx::tone(300, 500, 20000, 22050)), 22050, 16));
    seed("odd-chunk", fx::wav_build({fx::wav_chunk("LIST", fx::bytes_of("odd")), fx::wav_fmt_chunk(44100, 16),
                                     fx::wav_data_chunk(fx::bytes_of("0123456789"))}));
}

fx::TempDir &folder() {
    static fx::TempDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto *file = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size) std::memcpy(file, data, size);
    const uint8_t *samples = nullptr;
    uint32_t count = 0, rate = 0, bits = 0;
    const int parsed = sfx_parse_wav(file, uint32_t(size), &samples, &count, &rate, &bits);
    if (parsed == 0) {
        FZ_CHECK(bits == 8 || bits == 16);
        FZ_CHECK(rate != 0);
        FZ_CHECK(samples >= file + 12);
        FZ_CHECK(uint64_t(samples - file) + uint64_t(count) * (bits / 8) <= size);
    }
    std::free(file);

    fx::write_file(folder() / ARC_FILE_NAMES[ARC_SFXDAT],
                   fx::sfx_archive({{ENTRY_10MENU, Bytes(data, data + size)}}));
    arc_open(ARC_SFXDAT, folder().path().string().c_str());
    const uint8_t *pcm8 = nullptr;
    void *block = nullptr;
    int32_t pitch = 0;
    const int loaded = sfx_load_by_name("10menu", &pcm8, &block, &count, &pitch);
    FZ_CHECK(loaded == parsed);
    if (loaded == 0) {
        FZ_CHECK(pitch >= 0);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i) sum += pcm8[i];
        (void)sum;
        std::free(block);
    }
    arc_close_all();
    return 0;
}
