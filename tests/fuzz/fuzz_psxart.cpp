// Fuzz target of the console's art and text readers: the input is at once a
// sprite-sheet pack, a video-memory image stream (its first 8 bytes the
// header), rectangle records and a text table. Every sheet handed out lies
// inside its pack, and drawing every frame, picture and string reads only
// what the entries hold.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/gfx.h"
#include "console/text.h"
#include "engine/res.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/psxart.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

void write_seeds(const fz::SeedFn &seed) {
    fx::PackSheet s;
    s.width = 4;
    s.frames = {fx::PackFrame{0, 0, 4, 3, 0x008, 0, 0}, fx::PackFrame{1, 1, 2, 2, 0x1A3, 8, 4}};
    s.cluts = {uint16_t(490 << 6), 0x0043};
    s.lookup = {1, 0, 1};
    seed("pack", fx::sprite_pack({s, s}));
    int n = 0;
    for (const fx::MalformedPack &m : fx::malformed_sprite_packs())
        seed("malformed-" + std::to_string(n++), m.pack);
    seed("cut-tail", fx::sprite_pack_cut_tail());
    seed("text", fx::text_table({"alpha", "beta", ""}));
    seed("text-past-end", fx::text_table_offset_past_end());
    seed("text-no-zero", fx::text_table_no_final_zero());
    seed("text-count", fx::text_table_count_too_large());
    seed("rects", fx::vram_rects({{640, 0, 0, 0}, {100, 10, 0, 480}, {1020, 511, 1000, 511}}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Bytes entry(data, data + size);
    const Bytes header(entry.begin(), entry.begin() + std::min<size_t>(size, 8));
    fx::MemFile art(fx::archive_of({{1561, entry}, {1562, header}, {1563, entry}}));
    fx::MemFile texts(fx::archive_of({{TEXT_UI_ENTRY, entry}}));
    if (res_open(&art, fx::mem_read) != 0 || res_open(&texts, fx::mem_read) != 0)
        fz::fail("the archives do not open");

    const int image = gfx_load_vram_image(1561);
    FZ_CHECK(image == 0 || image == -1);
    FZ_CHECK(image == -1 || (size >= 8 && header.size() == 8)); // an image needs its header

    SheetPack pack{};
    if (gfx_load_sheet_container(&pack, 1563) == 0) {
        // The entry's bytes may themselves read as a chunked entry: the pack is
        // what the archive serves, not the input as given.
        FZ_CHECK(pack.size >= 4 && pack.size == int32_t(res_size(1563)) && pack.count >= 0);
        const uint8_t *begin = pack.bytes.get(), *end = begin + pack.size;
        for (int i = 0; i < std::min(pack.count, 8); ++i) {
            VramSheet s;
            if (gfx_get_sheet(&pack, i, &s) != 0) continue;
            FZ_CHECK(s.frames >= begin && s.frames + 8 * size_t(s.frame_count) <= end);
            FZ_CHECK(s.cluts >= begin && s.cluts <= end && s.clut_bytes == uint64_t(end - s.cluts));
            FZ_CHECK(s.lookup >= begin && s.lookup <= end && s.lookup_bytes == uint64_t(end - s.lookup));
            for (int f = -1; f <= std::min<int>(s.frame_count, 6); ++f)
                for (int variant : {-1, 0, 1, 300})
                    for (int flags = 0; flags < 4; ++flags) {
                        gfx_draw_frame(&s, f, -5 + 37 * flags, -3 + 29 * flags, variant, flags);
                        gfx_draw_frame(&s, f, 300, 230, variant, flags);
                    }
            for (int k = -1; k < 12; ++k) {
                const int v = gfx_sheet_lookup(&s, k);
                FZ_CHECK(v >= -1 && v <= 65535);
                FZ_CHECK(v == -1 || (k >= 0 && 2 * uint64_t(k) + 2 <= s.lookup_bytes));
            }
        }
    } else {
        FZ_CHECK(!pack.bytes && pack.count == 0);
    }

    for (int i = -1; i < 4; ++i) {
        VramRect r;
        if (gfx_read_vram_rect(1563, i, &r) != 0) continue;
        FZ_CHECK(i >= 0 && size >= 8 * size_t(i) + 8);
        gfx_draw_vram_8bit(r.a, r.b, r.c, r.d, r.c & 511, r.d & 255, (r.a & 63) - 20, (r.b & 63) - 20,
                           r.c - 200);
    }

    text_reload_tables();
    for (int i = -1; i < 24; ++i) {
        FZ_CHECK(std::strlen(text_ui(i)) <= size);
        FZ_CHECK(std::strlen(text_entry(TEXT_UI_ENTRY, i)) <= size);
    }
    FZ_CHECK(std::strlen(text_unit_name(2)) <= size);
    text_reload_tables();
    res_close_all();
    return 0;
}
