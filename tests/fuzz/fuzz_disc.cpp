// Fuzz target of disc images without a sheet: raw and cooked sector images
// and the ISO 9660 walker. The first input byte picks the layout: 0 the rest
// is the image file itself (raw or cooked as its sector 16 says); 1 the rest
// is a cooked image from sector 16 on; 2 and 3 the same wrapped in raw mode-1
// or mode-2 sectors. The image is written to a file and opened and walked as
// an import does: volume descriptor, directories (lengths, extents, loops)
// and the archive search.
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_disc_shared.h"

namespace {

using fx::Bytes;
constexpr size_t SYSTEM_AREA = 16 * 2048;

Bytes from_sector_16(uint8_t layout, const Bytes &image) {
    Bytes b{layout};
    b.insert(b.end(), image.begin() + SYSTEM_AREA, image.end());
    return b;
}

void write_seeds(const fz::SeedFn &seed) {
    const Bytes iso = fz::small_iso();
    Bytes whole{0};
    whole.insert(whole.end(), iso.begin(), iso.end());
    seed("whole-cooked", whole);
    Bytes raw{0};
    const Bytes wrapped = fx::wrap_raw(iso, 2);
    raw.insert(raw.end(), wrapped.begin(), wrapped.end());
    seed("whole-raw2", raw);
    for (uint8_t layout = 1; layout <= 3; ++layout)
        seed("layout-" + std::to_string(layout), from_sector_16(layout, iso));
}

fx::TempDir *dir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    dir = new fx::TempDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const Bytes rest(data + 1, data + size);
    Bytes image;
    const int layout = data[0] & 3;
    if (layout == 0) {
        image = rest;
    } else {
        Bytes cooked(SYSTEM_AREA, 0);
        cooked.insert(cooked.end(), rest.begin(), rest.end());
        cooked.resize((cooked.size() + 2047) / 2048 * 2048, 0);
        image = layout == 1 ? cooked : fx::wrap_raw(cooked, layout - 1);
    }
    const auto path = *dir / "image.bin";
    fx::write_file(path, image);
    if (disc_open_image(path.c_str())) fz::walk_tracks();
    disc_close_reader();
    return 0;
}
