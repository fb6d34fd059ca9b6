/*
 * Turns the two engine regions, the session block and a front-end block into one checksummed byte
 * image, and turns such an image back into a running game. Writing goes from sav_build, which
 * assembles the image in memory, to sav_write, which puts it in a temporary file and swaps that
 * into place. Loading, checking and peeking all pass through prepare, which decodes into freshly
 * allocated regions and runs the checks there. Only sav_load_memory copies the result over the
 * live regions, after the last step that can refuse. Block sizes must match between saving and
 * loading, since the size is part of the header comparison.
 */
#include "engine/save.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/eng.h"
#include "engine/fsplat.h"
#include "engine/regions.h"

namespace {

// Both counts of a record are stored in 16 bits, so longer runs are split over several records.
constexpr size_t RLE_RECORD_MAX = 65535;
// The last title byte stays free for the terminating NUL.
constexpr size_t TITLE_CHARS = SAV_TITLE_BYTES - 1;
// Front-end blocks are small records; this bound keeps every size sum far from overflow.
constexpr size_t BLOCK_MAX = 1u << 20;

// Shifting the value out byte by byte gives the same file on any host byte order: 0x01020304 is
// stored as 04 03 02 01.
void put_u32(uint8_t *b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
void put_u64(uint8_t *b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const uint8_t *b) {
    // Each byte is widened to 32 bits before the shift; a plain uint8_t would be promoted to int,
    // and a high byte of 0x80 or more shifted by 24 would not fit it.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The header of this build for a front-end block of `block_size` bytes.
SaveHeader this_build(size_t block_size) {
    // Used both to write a header and as the expected one in prepare, so a changed region or
    // session size makes older files fail the comparison. The two closing zeros are the region
    // addresses, which prepare does not compare.
    return SaveHeader{SAV_MAGIC,
                      SAV_VERSION,
                      uint32_t(sizeof(EngineRegion1)),
                      uint32_t(sizeof(EngineRegion2)),
                      uint32_t(SESSION_BLOCK_SIZE),
                      uint32_t(block_size),
                      0,
                      0};
}

void put_header(uint8_t *b, const SaveHeader &h) {
    put_u32(b + 0, h.magic);
    put_u32(b + 4, h.version);
    put_u32(b + 8, h.region1_size);
    put_u32(b + 12, h.region2_size);
    put_u32(b + 16, h.session_size);
    put_u32(b + 20, h.block_size);
    put_u64(b + 24, h.region1_address);
    put_u64(b + 32, h.region2_address);
}

// Largest file a save of this build can be: the worst coding takes 5 bytes
// for every 3 (a nonzero byte between pairs of zeros), less than twice a region.
size_t largest_file(size_t block_size) {
    return SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE + block_size + 2 * (sizeof(EngineRegion1) + 4) +
           2 * (sizeof(EngineRegion2) + 4) + SAV_CRC_BYTES;
}

// A decoded save, checked and ready to apply.
struct Prepared {
    std::unique_ptr<EngineRegion1> r1;
    std::unique_ptr<EngineRegion2> r2;
    // Session and block point into the caller's image and are not copies, so that image must
    // outlive this struct.
    const uint8_t *session = nullptr;
    const uint8_t *block = nullptr;
};

// Check and prepare: everything that can refuse the save, with nothing changed.
int prepare(const uint8_t *data, size_t size, size_t block_size, Prepared &p) {
    // A block the header cannot name belongs to no build.
    if (block_size > BLOCK_MAX) return SAV_OTHER_BUILD;
    // This size test comes before any header read and also keeps the later `size - at` from
    // wrapping below zero.
    if (!data || size < SAV_PREFIX_BYTES) return SAV_DAMAGED;
    const uint8_t *h = data + SAV_TITLE_BYTES;
    // Compared before the body is touched, so a file of another build is reported as such and not
    // as damaged.
    const SaveHeader want = this_build(block_size);
    if (get_u32(h) != want.magic || get_u32(h + 4) != want.version || get_u32(h + 8) != want.region1_size ||
        get_u32(h + 12) != want.region2_size || get_u32(h + 16) != want.session_size ||
        get_u32(h + 20) != want.block_size)
        return SAV_OTHER_BUILD;
    size_t at = SAV_PREFIX_BYTES;
    if (size - at < SESSION_BLOCK_SIZE + block_size) return SAV_DAMAGED;
    p.session = data + at;
    at += SESSION_BLOCK_SIZE;
    p.block = data + at;
    at += block_size;

    // The regions are decoded on the heap and not in place, so a save refused halfway leaves the
    // running game alone. Failed allocation counts as unreadable, because it says nothing about
    // the file.
    p.r1.reset(new (std::nothrow) EngineRegion1);
    p.r2.reset(new (std::nothrow) EngineRegion2);
    if (!p.r1 || !p.r2) return SAV_UNREADABLE;
    size_t used = 0;
    // The coded regions carry no length of their own. The decoder stops once the region is full,
    // and `used` tells where the next part starts.
    if (sav_rle_read(data + at, size - at, &used, p.r1.get(), sizeof(EngineRegion1)) != 0) return SAV_DAMAGED;
    at += used;
    if (sav_rle_read(data + at, size - at, &used, p.r2.get(), sizeof(EngineRegion2)) != 0) return SAV_DAMAGED;
    at += used;
    // Exactly the checksum must remain; even one extra byte refuses the file.
    if (size - at != SAV_CRC_BYTES) return SAV_DAMAGED;
    if (sav_crc32(0, data, at) != get_u32(data + at)) return SAV_DAMAGED;

    // The checksum only covers the bytes as stored, so the decoded state and the session block
    // still have to pass their own checks.
    if (regions_check(*p.r1, *p.r2) != 0) return SAV_DAMAGED;
    if (eng_check_session(p.session, SESSION_BLOCK_SIZE) != 0) return SAV_DAMAGED;
    return SAV_OK;
}

// The whole file, up to a little past the largest save of this build (a
// longer file then shows as damaged without being read to its end).
int read_file(const char *path, size_t limit, std::vector<uint8_t> &out) {
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return SAV_UNREADABLE;
    int result = SAV_OK;
    try {
        out.clear();
        uint8_t chunk[65536];
        // The limit is tested before each read, so the buffer can pass it by up to one chunk. That
        // excess is what lets an oversized file fail the checks later.
        while (out.size() <= limit) {
            const size_t n = std::fread(chunk, 1, sizeof chunk, f);
            out.insert(out.end(), chunk, chunk + n);
            if (n < sizeof chunk) break;
        }
        // A short read ends the loop at the end of the file and on an error alike; only ferror
        // tells them apart.
        if (std::ferror(f)) result = SAV_UNREADABLE;
    } catch (const std::bad_alloc &) {
        // Caught here so that the file is still closed below.
        result = SAV_UNREADABLE;
    }
    std::fclose(f);
    return result;
}

// Writes `bytes` to a new file at `path`, synced and closed; 0 or -1, and
// on -1 no file is left at `path`.
int write_new_file(const char *path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return -1;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands before `&& ok` so that it runs even after a failed write; the same order at
    // fclose keeps the handle from leaking. The sync is skipped once something has failed.
    ok = std::fflush(f) == 0 && ok;
    ok = ok && fsplat_sync(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path);
    return ok ? 0 : -1;
}

} // namespace

// ---- Zero-run coding -----------------------------------------------------------

int64_t sav_rle_write(std::vector<uint8_t> *out, const void *data, size_t n) {
    // Codes greedily, one record per round. The bytes 0 0 5 0 7 0 0 become {2, 3, 5 0 7}, since
    // the single zero stays in the literals, and then {2, 0}: 7 + 4 = 11 bytes. Each round
    // consumes at least one byte, because a round without leading zeros starts on a nonzero
    // literal. If memory runs out, `out` may already hold part of the coding.
    const auto *b = static_cast<const uint8_t *>(data);
    int64_t total = 0;
    size_t pos = 0;
    try {
        while (pos < n) {
            size_t zeros = 0;
            while (pos + zeros < n && b[pos + zeros] == 0 && zeros < RLE_RECORD_MAX) ++zeros;
            pos += zeros;
            size_t length = 0;
            // A zero run cut off at the record limit may go on, so it gets no literals: 70000
            // zeros give {65535, 0} and then a record starting with 4465 zeros.
            if (pos < n && zeros < RLE_RECORD_MAX) {
                // A literal byte is nonzero, or a zero whose next byte exists and is nonzero.
                while (pos + length < n && length < RLE_RECORD_MAX &&
                       (b[pos + length] != 0 || (pos + length + 1 < n && b[pos + length + 1] != 0)))
                    ++length;
            }
            if (out) {
                const uint8_t head[4] = {uint8_t(zeros), uint8_t(zeros >> 8), uint8_t(length),
                                         uint8_t(length >> 8)};
                out->insert(out->end(), head, head + 4);
                out->insert(out->end(), b + pos, b + pos + length);
            }
            total += int64_t(4 + length);
            pos += length;
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return total;
}

// Holds `at <= in_size` and `filled <= n` throughout, so the subtractions cannot wrap. With n = 0
// it takes no input and succeeds.
int sav_rle_read(const uint8_t *in, size_t in_size, size_t *used, void *dst, size_t n) {
    auto *d = static_cast<uint8_t *>(dst);
    size_t at = 0, filled = 0;
    while (filled < n) {
        if (in_size - at < 4) return -1;
        const size_t zeros = size_t(in[at]) | size_t(in[at + 1]) << 8;
        const size_t count = size_t(in[at + 2]) | size_t(in[at + 3]) << 8;
        at += 4;
        // An empty record would make no progress, and the writer does not produce one.
        if (zeros == 0 && count == 0) return -1;
        // Zeros are tested first, so `n - filled - zeros` is evaluated only when it cannot go
        // below zero.
        if (zeros > n - filled || count > n - filled - zeros) return -1;
        if (count > in_size - at) return -1;
        std::memset(d + filled, 0, zeros);
        filled += zeros;
        std::memcpy(d + filled, in + at, count);
        filled += count;
        at += count;
    }
    if (used) *used = at;
    return 0;
}

uint32_t sav_crc32(uint32_t crc, const void *bytes, size_t length) {
    // The table is built at compile time, one entry per byte value, so each input byte costs one
    // lookup instead of eight shifts.
    static constexpr auto TABLE = [] {
        struct {
            uint32_t v[256];
        } t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t.v[i] = c;
        }
        return t;
    }();
    const auto *b = static_cast<const uint8_t *>(bytes);
    // Inverting on entry undoes the inversion on return, so the result for one piece can be passed
    // in as `crc` for the next and gives the checksum of both joined.
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) crc = TABLE.v[(crc ^ b[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// ---- Writing ---------------------------------------------------------------------

int sav_build(std::vector<uint8_t> &out, const char *title, const void *block, size_t block_size) {
    // A null block is accepted only together with size 0.
    if ((block_size > 0 && !block) || block_size > BLOCK_MAX) return -1;
    try {
        // Zero filling also pads the title: at most 31 characters are copied over it, so the rest,
        // with the final byte, stays NUL.
        out.assign(SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE, 0);
        if (title) {
            const size_t n = strnlen(title, TITLE_CHARS);
            std::memcpy(out.data(), title, n);
        }
        put_header(out.data() + SAV_TITLE_BYTES, this_build(block_size));
        eng_save_session(out.data() + SAV_PREFIX_BYTES, SESSION_BLOCK_SIZE);
        const auto *fe = static_cast<const uint8_t *>(block);
        if (block_size > 0) out.insert(out.end(), fe, fe + block_size);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    // Region 1 goes before region 2, the order in which prepare decodes them.
    if (sav_rle_write(&out, &eng_region1, sizeof eng_region1) < 0) return -1;
    if (sav_rle_write(&out, &eng_region2, sizeof eng_region2) < 0) return -1;
    uint8_t crc[SAV_CRC_BYTES];
    // Computed last, over everything from the title to the end of region 2; anything appended
    // earlier than this is covered.
    put_u32(crc, sav_crc32(0, out.data(), out.size()));
    try {
        out.insert(out.end(), crc, crc + SAV_CRC_BYTES);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

size_t sav_size(size_t block_size) {
    if (block_size > BLOCK_MAX) return 0;
    // With no output vector the coder only counts, so the size follows the same record rules as a
    // real save without building one.
    const int64_t r1 = sav_rle_write(nullptr, &eng_region1, sizeof eng_region1);
    const int64_t r2 = sav_rle_write(nullptr, &eng_region2, sizeof eng_region2);
    if (r1 < 0 || r2 < 0) return 0;
    return SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE + block_size + size_t(r1) + size_t(r2) + SAV_CRC_BYTES;
}

int sav_write(const char *path, const char *title, const void *block, size_t block_size) {
    if (!path || !*path) return -1;
    std::vector<uint8_t> image;
    // The image is complete in memory before any file is created, so a failure here leaves the
    // disk untouched.
    if (sav_build(image, title, block, block_size) != 0) return -1;
    std::string temp;
    try {
        temp = std::string(path) + ".tmp";
    } catch (const std::bad_alloc &) {
        return -1;
    }
    if (write_new_file(temp.c_str(), image) != 0) return -1;
    // Reached only after the temporary file is written, synced and closed, so the target is never
    // replaced by a partial file.
    if (fsplat_replace(temp.c_str(), path) != 0) {
        std::remove(temp.c_str());
        return -1;
    }
    return 0;
}

// ---- Reading ---------------------------------------------------------------------

int sav_read_title(const char *path, char *title) {
    if (!path || !title) return -1;
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    // Read into a local buffer first, so the caller's `title` stays unchanged when the file is too
    // short.
    char t[SAV_TITLE_BYTES];
    const size_t n = std::fread(t, 1, sizeof t, f);
    std::fclose(f);
    if (n != sizeof t) return -1;
    std::memcpy(title, t, sizeof t);
    title[SAV_TITLE_BYTES] = '\0';
    return 0;
}

int sav_check_memory(const uint8_t *data, size_t size, size_t block_size) {
    Prepared p;
    return prepare(data, size, block_size, p);
}

int sav_load_memory(const uint8_t *data, size_t size, void *block, size_t block_size) {
    Prepared p;
    if (const int refused = prepare(data, size, block_size, p)) return refused;
    if (block_size > 0 && !block) return SAV_DAMAGED; // nowhere to put the block
    // The last step that can refuse, placed after the image checks and the block test so that a
    // bad save does not reach it.
    if (eng_prepare_load() != 0) return SAV_NO_DATA;
    // Apply: nothing below can fail.
    std::memcpy(&eng_region1, p.r1.get(), sizeof eng_region1);
    std::memcpy(&eng_region2, p.r2.get(), sizeof eng_region2);
    // `p.session` still points into `data`, so the image must stay alive up to the block copy
    // below.
    eng_apply_session(p.session);
    if (block_size > 0) std::memcpy(block, p.block, block_size);
    return SAV_OK;
}

int sav_check(const char *path, size_t block_size) {
    std::vector<uint8_t> bytes;
    if (const int failed = read_file(path, largest_file(block_size), bytes)) return failed;
    return sav_check_memory(bytes.data(), bytes.size(), block_size);
}

int sav_read_file(const char *path, size_t block_size, std::vector<uint8_t> &out) {
    return read_file(path, largest_file(block_size), out);
}

// Runs the full decode and checks, then drops the decoded regions; the cost is close to that of a
// load.
int sav_peek_block(const uint8_t *data, size_t size, void *block, size_t block_size) {
    Prepared p;
    if (const int refused = prepare(data, size, block_size, p)) return refused;
    if (block_size > 0 && !block) return SAV_DAMAGED;
    if (block_size > 0) std::memcpy(block, p.block, block_size);
    return SAV_OK;
}

int sav_load(const char *path, void *block, size_t block_size) {
    std::vector<uint8_t> bytes;
    if (const int failed = read_file(path, largest_file(block_size), bytes)) return failed;
    return sav_load_memory(bytes.data(), bytes.size(), block, block_size);
}
