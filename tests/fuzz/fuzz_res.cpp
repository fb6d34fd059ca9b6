// Fuzz target of the archive reader: the input is an archive file, opened
// through the in-memory read callback; every id of its table is looked up,
// sized and read whole and in windows, and the windows must agree.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/res.h"
#include "tests/fixtures/bigf.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/memread.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

// Entries larger than this are only read in windows (a chunked entry can
// claim 4 MiB from a few hundred bytes).
constexpr int64_t WHOLE_READ_MAX = 1 << 20;
// Ids tested per archive: the first ones of the table, then the edges.
constexpr uint32_t IDS_MAX = 48;

void write_seeds(const fz::SeedFn &seed) {
    seed("plain", fx::bigf_plain(0, {fx::bytes_of("first entry"), {}, fx::bytes_of("third"), Bytes(9, 7)}));
    seed("based", fx::bigf_plain(1000, {fx::text_bytes(300, 1), fx::random_bytes(40, 2)}));
    seed("absent", fx::bigf_build(fx::bigf_spec(5, {fx::bigf_entry(fx::bytes_of("here")), fx::bigf_absent(),
                                                    fx::bigf_entry(Bytes(8, 0))})));
    seed("chunked", fx::bigf_build(fx::bigf_spec(
                        0, {fx::chunked(fx::text_bytes(3000, 3)), fx::bigf_entry(fx::bytes_of("after")),
                            fx::chunked(fx::mixed_bytes(5000, 4), {.chunk_size = 1500})})));
    seed("stored-chunks",
         fx::bigf_build(fx::bigf_spec(0, {fx::chunked(fx::random_bytes(600, 5),
                                                      {.chunk_size = 256, .mode = fx::ChunkMode::Stored})})));
    seed("runs",
         fx::bigf_build(fx::bigf_spec(2000, {fx::chunked(fx::run_bytes(9000, 6), {.chunk_size = 4096})})));
    seed("empty", fx::bigf_plain(0, {}));
}

// What one id gave: its size and, when it was read whole, its bytes.
struct Seen {
    int64_t size;
    bool whole_ok;
    std::vector<uint8_t> whole;
    bool operator==(const Seen &) const = default;
};

// One id: size, whole read, then windows that must match the whole read.
// With `faulty` the file fails now and then: only the bounds are checked.
Seen probe(uint32_t id, bool faulty = false) {
    const ResLocation where = res_find(id);
    if (where.archive >= 0) (void)res_entry_kind(where.archive, where.index);
    const int64_t size = res_size(id);
    FZ_CHECK(size >= -1);
    uint8_t small[64];
    if (size <= 0) {
        FZ_CHECK(faulty || res_read(id, 0, small, sizeof small) == 0);
        return {size, false, {}};
    }
    std::vector<uint8_t> whole;
    bool whole_ok = false;
    if (size <= WHOLE_READ_MAX) {
        whole.resize(size_t(size));
        const uint64_t got = res_read(id, 0, whole.data(), uint64_t(size));
        FZ_CHECK(faulty || got == 0 || got == uint64_t(size));
        whole_ok = !faulty && got == uint64_t(size);
    }
    const uint64_t s = uint64_t(size);
    const uint64_t offsets[] = {0, 1, s / 3, s / 2, s > 5 ? s - 5 : 0, s - 1, s, s + 3, 0xFFFFFFFFu};
    const uint64_t lengths[] = {1, 7, sizeof small, 0};
    for (uint64_t off : offsets) {
        for (uint64_t len : lengths) {
            std::memset(small, 0xA5, sizeof small);
            const uint64_t got = res_read(id, uint32_t(off), small, len);
            const uint64_t room = off < s ? s - off : 0;
            const uint64_t most = len < room ? len : room;
            FZ_CHECK(got <= most);
            if (whole_ok) {
                FZ_CHECK(got == most);
                FZ_CHECK(got == 0 || std::memcmp(small, whole.data() + off, size_t(got)) == 0);
            }
            // Nothing is written past what was copied.
            if (!faulty)
                for (uint64_t i = got; i < sizeof small; ++i) FZ_CHECK(small[i] == 0xA5);
        }
    }
    if (!whole_ok) whole.clear();
    return {size, whole_ok, std::move(whole)};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fx::MemFile file(Bytes(data, data + size));
    if (res_open(&file, fx::mem_read) != 0) {
        res_close_all();
        return 0;
    }
    const uint32_t base = fx::get_u32(file.data, 4), count = fx::get_u32(file.data, 8);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count && i < IDS_MAX; ++i) ids.push_back(base + i);
    ids.push_back(base + count - 1);
    ids.push_back(base + count);
    ids.push_back(base - 1);
    // The main archive's remap: the edges of its ranges and holes.
    for (uint32_t id : {1441u, 1442u, 1513u, 1514u, 1600u, 1601u, 1604u, 1605u, 1664u, 1665u, 1666u})
        ids.push_back(id);
    std::vector<Seen> seen;
    for (uint32_t id : ids) seen.push_back(probe(id));
    // Again with the decoded-entry cache warm, in reverse: the same answers.
    for (size_t i = ids.size(); i-- > 0;) FZ_CHECK(probe(ids[i]) == seen[i]);
    res_close_all();

    // Reads that fail or come back short leave nothing wrong behind: once
    // the file reads again, every id gives what it gave above. The last
    // byte picks the failing reads. A short read delivers at least one byte:
    // none at all means the end of the file, which is what marks an entry
    // past the end for good.
    const uint8_t pick = data[size - 1];
    file.reset_counts();
    if (res_open(&file, fx::mem_read) != 0) fz::fail("the archive no longer opens");
    for (uint64_t n = pick % 8; n < 200; n += 1 + pick / 8)
        file.fail_in(n, (pick & 1) ? -1 : int64_t(1 + pick % 4));
    for (uint32_t id : ids) (void)probe(id, true);
    file.faults.clear();
    for (size_t i = 0; i < ids.size(); ++i) {
        const Seen again = probe(ids[i]);
        if (!(again == seen[i]))
            std::fprintf(stderr, "id %" PRIu32 ": size %" PRId64 " then %" PRId64 ", read whole %d then %d\n",
                         ids[i], seen[i].size, again.size, int(seen[i].whole_ok), int(again.whole_ok));
        FZ_CHECK(again == seen[i]);
    }
    res_close_all();
    return 0;
}
