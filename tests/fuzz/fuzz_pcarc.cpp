// Fuzz target of the PC archives reader: the input is an archive file; every
// entry of its table is loaded (stored or decompressed) and must come back
// as nothing or as a block of its length word's size that the decoder, run
// again on the raw stream, agrees with. The input is also decoded as a bare
// LZSS stream into a destination sized by its first bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/arc.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

constexpr int ENTRIES_MAX = 64;

void write_seeds(const fz::SeedFn &seed) {
    seed("stored", fx::pc_archive({fx::bytes_of("first entry"), {}, fx::random_bytes(300, 1)}));
    fx::PcArchiveSpec mixed;
    mixed.entries = {fx::pc_compressed(fx::text_bytes(3000, 2), 1), fx::pc_stored(fx::bytes_of("plain")),
                     fx::pc_compressed(fx::run_bytes(5000, 3), 4), fx::pc_absent()};
    mixed.order = {2, 0, 1, 3};
    seed("mixed", fx::pc_archive_build(mixed));
    fx::PcArchiveSpec runs;
    runs.entries = {fx::pc_compressed(fx::mixed_bytes(9000, 4), 2)};
    seed("runs", fx::pc_archive_build(runs));
    seed("empty", Bytes(8, 0));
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
    // As a bare stream: the destination is never overrun.
    if (size >= 2) {
        const size_t want = size_t(data[0] | data[1] << 8) % 8192;
        std::vector<uint8_t> out(want + 16, 0xA5);
        const size_t made = arc_lzss_decompress(data + 2, size - 2, out.data(), want);
        FZ_CHECK(made <= want);
        FZ_CHECK(made <= arc_lzss_max_output(size - 2));
        for (size_t i = want; i < out.size(); ++i) FZ_CHECK(out[i] == 0xA5);
    }

    const Bytes file(data, data + size);
    fx::write_file(folder() / ARC_FILE_NAMES[ARC_REZDAT], file);
    arc_open(ARC_REZDAT, folder().path().string().c_str());
    if (!arc_is_open(ARC_REZDAT)) {
        FZ_CHECK(size < 8 || 8 + 4 * size_t(data[4] | data[5] << 8) > size);
        return 0;
    }
    const int n = arc_entry_count(ARC_REZDAT);
    for (int i = -1; i <= n && i < ENTRIES_MAX; ++i) {
        uint32_t length = 0xFFFFFFFFu;
        uint8_t *block = arc_load_entry(ARC_REZDAT, i, &length);
        if (!block) continue;
        FZ_CHECK(i >= 0 && i < n);
        FZ_CHECK(length <= ARC_LENGTH_MASK);
        FZ_CHECK(length <= arc_lzss_max_output(size)); // no more than the file's bytes can expand to
        uint32_t again = 0;
        uint8_t *second = arc_load_entry(ARC_REZDAT, i, &again);
        FZ_CHECK(second && again == length && std::memcmp(block, second, length) == 0);
        std::free(second);
        std::free(block);
    }
    arc_close_all();
    return 0;
}
