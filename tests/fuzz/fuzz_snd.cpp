// Fuzz target of the sound-bank loader and the SPU-ADPCM decoding: the input
// is a bank entry (and, the same bytes, a music track). Every loaded item
// must lie within what its table entry names and decode exactly as its
// blocks do; playing and mixing every item reads only its own samples.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/mus.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/sound.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

void write_seeds(const fz::SeedFn &seed) {
    seed("world-bank", fx::world_sound_bank(0));
    fx::SpuOptions looped;
    looped.loop = 1;
    seed("looped", fx::sound_bank({{"10menu", fx::spu_encode(fx::tone(28 * 6, 700, 9000), looped)},
                                   {"80explos", fx::spu_encode(fx::tone(40, 300, 30000))}}));
    seed("past-the-end", fx::sound_bank_raw({{"a", 0, 64}, {"b", 40, 64}}, Bytes(96, 0x21)));
    seed("short-table", fx::sound_bank_raw({{"a", 0, 16}}, Bytes(16, 0), 3));
    const fx::Pcm l = fx::tone(3528, 440, 12000), r = fx::tone(3528, 660, 12000);
    seed("music", fx::music_entry(l, &r));
}

int32_t request_generation = 0;
void request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = request_generation;
    *kind = 6; // track 2, looping
    *variant = 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes entry(data, data + size);
    // Two small archives rather than one table spanning both ids.
    fx::MemFile banks(fx::archive_of({{RES_SOUND_BANKS, entry}}));
    fx::MemFile music(fx::archive_of({{RES_MUSIC + 2, entry}}));
    if (res_open(&banks, fx::mem_read) != 0 || res_open(&music, fx::mem_read) != 0)
        fz::fail("the archives do not open");

    snd_set = 0;
    const int r = snd_load_bank(RES_SOUND_BANKS);
    FZ_CHECK(r == 0 || r == -1);
    FZ_CHECK(r == 0 || (snd_item_count == 0 && snd_set == -1));
    if (r == 0) {
        FZ_CHECK(size >= 9 && std::memcmp(data, "BANK", 4) == 0);
        FZ_CHECK(snd_item_count == 0 || uint64_t(snd_item_count) * 16 + 8 <= size);
        uint64_t total = 0;
        for (int32_t i = 0; i < snd_item_count; ++i) {
            const SoundItem &it = snd_items[i];
            const uint64_t rec = 8 + 16 * uint64_t(i);
            const uint64_t start = 8 + 16 * uint64_t(snd_item_count) + fx::get_u32(entry, rec + 8);
            const uint64_t bytes = fx::get_u32(entry, rec + 12);
            FZ_CHECK(std::strlen(it.name) <= SND_NAME_MAX);
            FZ_CHECK(it.loop_start == -1 || (it.loop_start >= 0 && uint32_t(it.loop_start) < it.length));
            FZ_CHECK(it.length % SND_BLOCK_SAMPLES == 0);
            total += it.length;
            if (it.length == 0) continue;
            // Within its window, and the same samples as the blocks decode to.
            FZ_CHECK(start + bytes <= size);
            FZ_CHECK(it.length <= bytes / 16 * SND_BLOCK_SAMPLES);
            FZ_CHECK(it.pcm16 != nullptr);
            const fx::Pcm want =
                fx::spu_decode(Bytes(entry.begin() + long(start), entry.begin() + long(start + bytes)));
            FZ_CHECK(std::memcmp(want.data(), it.pcm16, it.length * sizeof(int16_t)) == 0);
        }
        FZ_CHECK(total <= SND_BANK_SAMPLES_MAX);
        // Play everything (loops included) and mix past every item's end.
        for (int32_t i = 0; i < snd_item_count && i < SND_VOICES; ++i) snd_play_item(i, 4096 + 977 * i);
        std::vector<int16_t> out(1024);
        snd_mix(out.data(), int32_t(out.size()), 11025);
        for (int t = 0; t < 3; ++t) snd_tick(0, 0);
        snd_play(38);
        snd_mix(out.data(), int32_t(out.size()), 44100);
    }
    snd_unload();

    // The same bytes as music track 2: fill and mix a few ticks.
    music_request_hook = request;
    ++request_generation;
    (void)mus_stream_request();
    std::vector<int16_t> l(735), rr(735);
    for (int t = 0; t < 8; ++t) {
        mus_stream_fill();
        mus_stream_mix(l.data(), (t & 1) ? rr.data() : nullptr, int32_t(l.size()), t == 5 ? 3 : 44100);
    }
    music_request_hook = nullptr;
    res_close_all();
    return 0;
}
