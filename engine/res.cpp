// Numbered-entry resource archives: registration, id lookup with the main
// archive's remap, the plain/chunked kind test, the backward LZ decoder and
// the one-entry decoded cache. Main thread only; of all this only the
// decoder is reentrant, with a scratch of its own per caller.
#include "engine/res.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
// ZV_RES_PLAIN (a test build) leaves out the paths chosen by processor
// features, so that the tests also run the ones every processor takes.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(ZV_RES_PLAIN)
#include <cpuid.h>
#include <immintrin.h>
#define RES_AVX2 1
#endif
#if defined(__GNUC__)
#define RES_INLINE __attribute__((always_inline)) inline
#else
#define RES_INLINE inline
#endif

namespace {

ResourceArchive res_archives[RES_MAX_ARCHIVES];
int res_archive_count = 0;

// The chunked entry read last. An id of 0 is a real entry in an archive with
// base 0, so emptiness has its own flag. A read of a whole entry decodes it
// straight into the caller's buffer and keeps only its stored bytes (in
// res_stored); a later read of the same entry decodes those into `data`
// first, so the file is still read once per entry.
struct DecodedCache {
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0; // bytes allocated in data, kept across fills
    uint32_t size = 0;
    uint32_t id = 0;
    bool valid = false;
    bool decoded = false; // data holds the entry; else res_stored holds it packed
};
DecodedCache res_cache;

// The stored bytes of the cached entry, in a buffer kept across fills for
// the same reason as the cache's.
struct StoredScratch {
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0;
    uint32_t size = 0; // stored bytes of the cached entry
};
StoredScratch res_stored;

// The decoder's working space for the archive reads (the decoder itself
// keeps no state).
ResScratch res_scratch;

// The console disc's main archive is recognised by its base and count; its
// ids skip holes in the entry table.
constexpr uint32_t RES_MAIN_BASE = 1000;
constexpr uint32_t RES_MAIN_COUNT = 633;

struct RemapRange {
    uint32_t first, last; // inclusive id range
    bool absent;
    uint32_t sub; // index = id - sub
};
constexpr RemapRange RES_MAIN_REMAP[] = {
    {1000, 1441, false, 1000}, {1442, 1513, true, 0},     {1514, 1600, false, 1028},
    {1601, 1604, true, 0},     {1605, 1664, false, 1032}, {1665, 1665, true, 0},
};

constexpr uint64_t RES_ADDRESS_SPACE = uint64_t(1) << 32; // offsets reach the callback as u32

inline uint32_t load_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t load_u16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

template <class T>
std::unique_ptr<T[]> res_alloc(uint64_t n, bool zeroed) {
    if (n > SIZE_MAX / sizeof(T)) return nullptr;
    return std::unique_ptr<T[]>(zeroed ? new (std::nothrow) T[size_t(n)]() : new (std::nothrow) T[size_t(n)]);
}

// Reads exactly `length` bytes at `offset`; false on an error or a short read.
bool res_read_exact(const ResourceArchive &a, uint64_t offset, void *dst, uint64_t length) {
    if (offset + length > RES_ADDRESS_SPACE) return false;
    const int64_t got = a.read(a.handle, uint32_t(offset), dst, length);
    return got >= 0 && uint64_t(got) == length;
}

// Chunk layout of an entry of 8 bytes or more: chunked when every header
// lies inside the entry and the padded end of the last chunk is its end.
// RES_KIND_UNKNOWN when the file could not be read.
ResKind res_test_layout(const ResourceArchive &a, const ResourceEntry &e, uint32_t *total_out) {
    const uint64_t size = uint32_t(e.size);
    uint8_t b[4];
    if (!res_read_exact(a, e.offset, b, 4)) return RES_KIND_UNKNOWN;
    const uint32_t n = load_u32(b);
    if (n < 1 || n > RES_MAX_CHUNKS) return RES_KIND_PLAIN;
    uint64_t pos = 4;
    uint32_t total = 0;
    for (uint32_t c = 0; c < n; ++c) {
        if (pos + 4 > size) return RES_KIND_PLAIN;
        if (!res_read_exact(a, e.offset + pos, b, 4)) return RES_KIND_UNKNOWN;
        const uint32_t unpacked = load_u16(b), packed = load_u16(b + 2);
        if (unpacked != 0 && unpacked < packed) return RES_KIND_PLAIN;
        if (pos + 4 + packed > size) return RES_KIND_PLAIN;
        pos = (pos + 4 + packed + 3) & ~uint64_t(3);
        total += unpacked ? unpacked : 65536;
    }
    if (pos != size) return RES_KIND_PLAIN;
    *total_out = total;
    return RES_KIND_CHUNKED;
}

// Kind of a present entry, tested once. Only conclusions about the bytes
// are cached; a failed read leaves the entry untested.
ResKind res_kind_of(ResourceArchive &a, uint32_t index) {
    if (a.kinds[index] != RES_KIND_UNKNOWN) return ResKind(a.kinds[index]);
    const ResourceEntry e = a.entries[index];
    const uint32_t size = uint32_t(e.size);
    ResKind kind = RES_KIND_PLAIN;
    uint32_t total = 0;
    if (size > 0) {
        // The entry must lie inside its file: probe its last byte.
        const uint64_t end = uint64_t(e.offset) + size;
        if (end > RES_ADDRESS_SPACE) {
            kind = RES_KIND_BAD;
        } else {
            uint8_t probe;
            const int64_t got = a.read(a.handle, uint32_t(end - 1), &probe, 1);
            if (got < 0 || got > 1) return RES_KIND_UNKNOWN;
            if (got == 0) kind = RES_KIND_BAD;
        }
    }
    if (kind == RES_KIND_PLAIN && size >= 8) {
        kind = res_test_layout(a, e, &total);
        if (kind == RES_KIND_UNKNOWN) return kind;
    }
    a.kinds[index] = kind;
    if (kind == RES_KIND_CHUNKED) a.unpacked[index] = total;
    return kind;
}

// Walks the chunks of a stored chunked entry again (the bytes come from a
// fresh read) and decodes them into `out` of exactly `total` bytes.
int res_decode_chunks(const uint8_t *stored, uint32_t size, uint8_t *out, uint32_t total) {
    if (size < 8) return -1;
    const uint32_t n = load_u32(stored);
    if (n < 1 || n > RES_MAX_CHUNKS) return -1;
    uint64_t pos = 4, at = 0;
    for (uint32_t c = 0; c < n; ++c) {
        if (pos + 4 > size) return -1;
        const uint32_t field = load_u16(stored + pos), packed = load_u16(stored + pos + 2);
        const uint32_t unpacked = field ? field : 65536;
        if (field != 0 && field < packed) return -1;
        if (pos + 4 + packed > size || at + unpacked > total) return -1;
        const uint8_t *data = stored + pos + 4;
        if (field != 0 && packed == field) {
            std::memcpy(out + at, data, unpacked);
        } else if (res_decode_chunk(data, packed, out + at, unpacked, res_scratch) != 0) {
            return -1;
        }
        at += unpacked;
        pos = (pos + 4 + packed + 3) & ~uint64_t(3);
    }
    return pos == size && at == total ? 0 : -1;
}

// Makes `buf` hold at least `n` bytes (one at least), keeping a buffer that
// is large enough: a fresh allocation of a large entry costs more in page
// faults than its decoding.
bool res_reserve(std::unique_ptr<uint8_t[]> &buf, uint32_t &capacity, uint32_t n) {
    if (n == 0) n = 1;
    if (capacity >= n && buf) return true;
    buf.reset();
    capacity = 0;
    buf = res_alloc<uint8_t>(n, false);
    if (!buf) return false;
    capacity = n;
    return true;
}

// Decodes the cached entry's stored bytes into the cache buffer.
int res_cache_decode() {
    if (!res_reserve(res_cache.data, res_cache.capacity, res_cache.size)) return -1;
    if (res_decode_chunks(res_stored.data.get(), res_stored.size, res_cache.data.get(), res_cache.size) !=
        0) {
        res_cache.valid = false;
        return -1;
    }
    res_cache.decoded = true;
    return 0;
}

// Reads entry `index` of `a` and decodes it whole, under `id`: into `whole`
// when given (a buffer of the entry's unpacked size at least), else into the
// cache buffer. Only a successful decode makes the cache hold the entry.
int res_fill_cache(const ResourceArchive &a, uint32_t index, uint32_t id, uint8_t *whole) {
    res_cache.valid = false;
    res_cache.decoded = false;
    const ResourceEntry e = a.entries[index];
    const uint32_t size = uint32_t(e.size), total = a.unpacked[index];
    if (!whole && !res_reserve(res_cache.data, res_cache.capacity, total)) return -1;
    if (!res_reserve(res_stored.data, res_stored.capacity, size)) return -1;
    if (!res_read_exact(a, e.offset, res_stored.data.get(), size)) return -1;
    if (res_decode_chunks(res_stored.data.get(), size, whole ? whole : res_cache.data.get(), total) != 0)
        return -1;
    res_stored.size = size;
    res_cache.size = total;
    res_cache.id = id;
    res_cache.valid = true;
    res_cache.decoded = !whole;
    return 0;
}

// Bit-reverses a word, so that the stream's bits, taken from bit 0 upward,
// come out of the top of the accumulator most significant first.
inline uint32_t res_rev32(uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    return (x << 24) | ((x & 0xFF00u) << 8) | ((x >> 8) & 0xFF00u) | (x >> 24);
}

} // namespace

int res_open(void *handle, ResReadFn read) {
    if (res_archive_count >= RES_MAX_ARCHIVES || read == nullptr) return -1;
    ResourceArchive a{handle, read, 0, 0, nullptr, nullptr, nullptr};
    uint8_t head[RES_HEADER_SIZE];
    if (!res_read_exact(a, 0, head, RES_HEADER_SIZE)) return -1;
    if (load_u32(head) != RES_MAGIC) return -1;
    a.base = load_u32(head + 4);
    a.count = load_u32(head + 8);
    // A hostile count must not size an allocation: the table has to fit the
    // addressable file, and its last byte has to exist.
    const uint64_t table = uint64_t(a.count) * sizeof(ResourceEntry);
    if (RES_HEADER_SIZE + table > RES_ADDRESS_SPACE) return -1;
    if (table > 0) {
        uint8_t probe;
        if (!res_read_exact(a, RES_HEADER_SIZE + table - 1, &probe, 1)) return -1;
    }
    const uint64_t slots = a.count ? a.count : 1;
    a.entries = res_alloc<ResourceEntry>(slots, false);
    a.kinds = res_alloc<uint8_t>(slots, true);
    a.unpacked = res_alloc<uint32_t>(slots, true);
    if (!a.entries || !a.kinds || !a.unpacked) return -1;
    static_assert(sizeof(ResourceEntry) == 8);
    if (table > 0 && !res_read_exact(a, RES_HEADER_SIZE, a.entries.get(), table)) return -1;
    if constexpr (std::endian::native != std::endian::little) {
        for (uint32_t i = 0; i < a.count; ++i) {
            const auto *p = reinterpret_cast<const uint8_t *>(&a.entries[i]);
            a.entries[i] = ResourceEntry{load_u32(p), int32_t(load_u32(p + 4))};
        }
    }
    res_archives[res_archive_count++] = std::move(a);
    return 0;
}

void res_close_all() {
    for (int i = 0; i < res_archive_count; ++i) res_archives[i] = ResourceArchive{};
    res_archive_count = 0;
    res_cache = DecodedCache{};
    res_stored = StoredScratch{};
}

ResLocation res_find(uint32_t id) {
    for (int i = 0; i < res_archive_count; ++i) {
        const ResourceArchive &a = res_archives[i];
        uint32_t index;
        if (a.base == RES_MAIN_BASE && a.count == RES_MAIN_COUNT) {
            const RemapRange *range = nullptr;
            for (const RemapRange &r : RES_MAIN_REMAP)
                if (id >= r.first && id <= r.last) range = &r;
            if (range == nullptr) continue;
            if (range->absent) return {-1, 0};
            index = id - range->sub;
        } else {
            // Unsigned, so that a range whose end wraps past 2^32 still works.
            if (id - a.base >= a.count) continue;
            index = id - a.base;
        }
        if (a.entries[index].size < 0) return {-1, 0};
        return {i, index};
    }
    return {-1, 0};
}

int res_entry_kind(int archive, uint32_t index) {
    if (archive < 0 || archive >= res_archive_count) return -1;
    ResourceArchive &a = res_archives[archive];
    if (index >= a.count || a.entries[index].size < 0) return -1;
    const ResKind kind = res_kind_of(a, index);
    return kind == RES_KIND_PLAIN || kind == RES_KIND_CHUNKED ? int(kind) : -1;
}

int64_t res_size(uint32_t id) {
    const ResLocation loc = res_find(id);
    if (loc.archive < 0) return -1;
    ResourceArchive &a = res_archives[loc.archive];
    switch (res_kind_of(a, loc.index)) {
    case RES_KIND_PLAIN:
        return a.entries[loc.index].size;
    case RES_KIND_CHUNKED:
        return a.unpacked[loc.index];
    default:
        return -1;
    }
}

uint64_t res_read(uint32_t id, uint32_t offset, void *dst, uint64_t length) {
    const ResLocation loc = res_find(id);
    if (loc.archive < 0) return 0;
    ResourceArchive &a = res_archives[loc.archive];
    const ResKind kind = res_kind_of(a, loc.index);
    if (kind == RES_KIND_PLAIN) {
        const ResourceEntry &e = a.entries[loc.index];
        const uint32_t size = uint32_t(e.size);
        if (offset >= size || length == 0) return 0;
        const uint64_t n = length < size - offset ? length : size - offset;
        // The kind test proved offset + size addressable, so this cannot wrap.
        const int64_t got = a.read(a.handle, e.offset + offset, dst, n);
        return got < 0 || uint64_t(got) > n ? 0 : uint64_t(got);
    }
    if (kind != RES_KIND_CHUNKED) return 0;
    if (res_cache.valid && res_cache.id == id) {
        if (offset >= res_cache.size || length == 0) return 0;
        if (!res_cache.decoded && res_cache_decode() != 0) return 0;
    } else {
        const uint32_t total = a.unpacked[loc.index];
        if (offset == 0 && length >= total) {
            // The whole entry: decoded where the caller wants it, no copy.
            return res_fill_cache(a, loc.index, id, static_cast<uint8_t *>(dst)) == 0 ? total : 0;
        }
        if (res_fill_cache(a, loc.index, id, nullptr) != 0) return 0;
        if (offset >= res_cache.size || length == 0) return 0;
    }
    const uint64_t n = length < res_cache.size - offset ? length : res_cache.size - offset;
    std::memcpy(dst, res_cache.data.get() + offset, n);
    return n;
}

namespace {

// What the stream's next three bits make of a token: bits taken in all, then
// the length field and the distance field as shifts and masks of the
// accumulator (a zero mask where the token has none).
struct TokenShape {
    uint8_t need;
    uint8_t len_shift;
    uint16_t len_mask;
    uint16_t len_base;
    uint8_t dist_shift;
    uint16_t dist_mask;
    bool literal;
};
constexpr TokenShape RES_TOKENS[8] = {
    {5, 59, 7, 1, 0, 0, true},           // 00 n3: 1-8 literals
    {5, 59, 7, 1, 0, 0, true},           //
    {10, 0, 0, 2, 54, 0xFF, false},      // 01 d8: copy 2
    {10, 0, 0, 2, 54, 0xFF, false},      //
    {12, 0, 0, 3, 52, 0x1FF, false},     // 100 d9: copy 3
    {13, 0, 0, 4, 51, 0x3FF, false},     // 101 d10: copy 4
    {23, 53, 0xFF, 1, 41, 0xFFF, false}, // 110 n8 d12: copy 1-256
    {11, 53, 0xFF, 9, 0, 0, true},       // 111 n8: 9-264 literals
};

// The fast loop's view of a token, by its first six bits. The bits it
// takes in all (literals included) have a table of their own, so that they
// are one indexed load away from those six bits; the fields are 32-bit so
// that they combine with the window straight from the table. Only the long
// copy has a length field, always at the window's bit 53. A literal run has
// distance 64, so that its block passes the checks of a harmless copy and
// reads bytes no recent store wrote (a load overlapping a store still in
// flight waits for it). Runs too long for the window (6 or more literals:
// over 50 bits) get a length over 64, which takes them off the common path.
struct FastShape {
    uint32_t len_mask;
    uint32_t len_base;
    uint32_t dist_mask;
    uint32_t dist_base;
    uint32_t dist_shift;
    uint32_t lit_at; // where the literals go: 32 for a run, 0 (below the block) for a copy
    uint32_t literal;
    uint32_t pad; // to 32 bytes: an entry is a shift away from its index
};
static_assert(sizeof(FastShape) == 32);
constexpr uint32_t RES_FAST_MAX_BITS = 50;
// A long copy whose length field's top three bits (among the six) are not
// all zero is longer than 32 bytes; its distance base is this, so that the
// distance less the length is negative and the copy takes the rare path,
// which finds the distance from the field alone (the base is above 2^31 by
// more than any length, so that the difference is negative whatever the field).
constexpr uint32_t RES_FAST_TOO_LONG = 0x80000100u;
static_assert(int32_t(RES_FAST_TOO_LONG - 256) < 0 && int32_t(RES_FAST_TOO_LONG + 0xFFF - 1) < 0);
constexpr std::array<FastShape, 64> res_fast_shapes() {
    std::array<FastShape, 64> f{};
    for (uint32_t top6 = 0; top6 < 64; ++top6) {
        const TokenShape &t = RES_TOKENS[top6 >> 3];
        FastShape &s = f[top6];
        if (t.literal) {
            // 1-8 literals have their length among the six bits.
            const uint32_t len = top6 < 16 ? (top6 >> 1) + 1 : 0;
            const bool fits = len > 0 && 5 + 8 * len <= RES_FAST_MAX_BITS;
            s.len_base = fits ? len : 255;
            s.dist_base = 64;
            s.lit_at = 32;
            s.literal = 1;
        } else {
            s.len_mask = t.len_mask;
            s.len_base = t.len_base;
            s.dist_shift = t.dist_shift;
            s.dist_mask = t.dist_mask;
            if (t.len_mask && (top6 & 7) != 0) s.dist_base = RES_FAST_TOO_LONG;
        }
    }
    return f;
}
constexpr std::array<FastShape, 64> RES_FAST = res_fast_shapes();
constexpr std::array<uint8_t, 64> res_fast_bits() {
    std::array<uint8_t, 64> b{};
    for (uint32_t top6 = 0; top6 < 64; ++top6) {
        const TokenShape &t = RES_TOKENS[top6 >> 3];
        b[top6] = uint8_t(t.literal ? (top6 < 16 ? 5 + 8 * ((top6 >> 1) + 1) : 0) : t.need);
    }
    return b;
}
constexpr std::array<uint8_t, 64> RES_FAST_BITS = res_fast_bits();
static_assert(RES_FAST_BITS[9] == 45 && RES_FAST[10].len_base > 32 && RES_FAST_BITS[19] == 10 &&
              RES_FAST_BITS[41] == 13 && RES_FAST_BITS[55] == 23 && RES_FAST[48].dist_base == 0 &&
              RES_FAST[49].dist_base == RES_FAST_TOO_LONG && RES_FAST[56].len_base > 32 &&
              RES_TOKENS[6].len_shift == 53);
// Room the fast loop needs below the position: a 32-byte block, and 8 more
// where a copy's unused literal store goes.
constexpr uint32_t RES_FAST_ROOM = 40;
// Past this many bytes below the chunk's end, no source of a token the fast
// loop carries in one block can lie at or beyond that end.
constexpr uint32_t RES_FAR_ROOM = 4096;
constexpr bool res_far_room_holds() {
    for (const FastShape &s : RES_FAST)
        if (s.dist_base != RES_FAST_TOO_LONG && s.dist_base + s.dist_mask >= RES_FAR_ROOM) return false;
    return true;
}
static_assert(res_far_room_holds());

inline void store_le64(uint8_t *p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
    }
}

inline uint64_t load_be64(const uint8_t *p) {
    return uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
           uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
}

// Copies 32 bytes, all read before any is written (the ranges may overlap).
inline void res_copy32(uint8_t *dst, const uint8_t *src) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), a);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), b);
#else
    uint64_t w[4];
    std::memcpy(w, src, 32);
    std::memcpy(dst, w, 32);
#endif
}

// Reverses the bits inside each byte of a word, keeping the byte order.
inline uint32_t res_rev_bytes(uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    return ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
}

// The 64 bits at bit position `at` of a rewritten stream.
inline uint64_t res_peek64(const uint8_t *stream, uint64_t at) {
    const uint8_t *const q = stream + (at >> 3);
    const uint32_t shift = uint32_t(at & 7);
    return load_be64(q) << shift | uint64_t(q[8]) >> (8 - shift);
}

#if RES_AVX2
// Bit-reversed nibbles, shifted into the high half of a byte and not; a
// byte's reversal is the lookup of its low nibble in the first ORed with
// that of its high nibble in the second.
alignas(32) constexpr uint8_t RES_REV_NIBBLE_HIGH[32] = {
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
    0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
};
alignas(32) constexpr uint8_t RES_REV_NIBBLE_LOW[32] = {
    0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF,
    0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF,
};

constexpr ptrdiff_t RES_REVERSE_AHEAD = 2048;

// The rewrite below, eight words a step, on processors that have AVX2
// (the rewrite was about a tenth of a chunk's decoding with 16-byte steps).
// Returns the words done.
__attribute__((target("avx2"))) uint32_t res_reverse_words_avx2(const uint8_t *data, uint32_t top,
                                                                uint8_t *dst) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i *>(RES_REV_NIBBLE_HIGH));
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i *>(RES_REV_NIBBLE_LOW));
    const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    uint32_t j = 0;
    for (; j + 8 <= top; j += 8) {
        const uint8_t *const from = data + 4 * (top - 8 - j);
        // The stored bytes are often out of the nearer caches and the run
        // is short for the hardware's prefetching to get going: ask for
        // them 2 KiB ahead of the step.
        if (from - data >= RES_REVERSE_AHEAD)
            _mm_prefetch(reinterpret_cast<const char *>(from - RES_REVERSE_AHEAD), _MM_HINT_T0);
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from));
        x = _mm256_permutevar8x32_epi32(x, order);
        const __m256i lo = _mm256_shuffle_epi8(high, _mm256_and_si256(x, nibble));
        const __m256i hi = _mm256_shuffle_epi8(low, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * j), _mm256_or_si256(lo, hi));
    }
    return j;
}

bool res_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Writes stream words top - 1 down to 0 to `dst` in that order, each with
// the bits of every byte reversed: a most-significant-first bit string.
// Wide steps first; the narrower ones finish the words left.
void res_reverse_words(const uint8_t *data, uint32_t top, uint8_t *dst) {
    uint32_t j = 0;
#if RES_AVX2
    if (res_has_avx2()) j = res_reverse_words_avx2(data, top, dst);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    for (; j + 4 <= top; j += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 4 * (top - 4 - j)));
        x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
        x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1), _mm_slli_epi16(_mm_and_si128(x, m1), 1));
        x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2), _mm_slli_epi16(_mm_and_si128(x, m2), 2));
        x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4), _mm_slli_epi16(_mm_and_si128(x, m4), 4));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * j), x);
    }
#endif
    for (; j < top; ++j) {
        const uint32_t w = res_rev_bytes(load_u32(data + 4 * (top - 1 - j)));
        dst[4 * j] = uint8_t(w), dst[4 * j + 1] = uint8_t(w >> 8);
        dst[4 * j + 2] = uint8_t(w >> 16), dst[4 * j + 3] = uint8_t(w >> 24);
    }
}

// Copies `len` bytes (at most `pos`) from `dist` above to end at out + pos,
// each byte read only once it is final: the shapes that one block cannot
// carry (long, overlapping or near the chunk's start).
void res_copy(uint8_t *out, uint32_t pos, uint32_t len, uint32_t dist) {
    uint8_t *const at = out + pos; // the copy fills [at - len, at)
    uint8_t *const low = at - len;
    if (pos >= 16 && len <= 16 && len <= dist) {
        // All sources lie at or above `at`; one 16-byte block carries them.
        uint8_t block[16];
        std::memcpy(block, at - 16 + dist, 16);
        std::memcpy(at - 16, block, 16);
    } else if (dist >= 16 && pos >= ((len + 15) & ~15u)) {
        // 16-byte blocks downward: each block's sources lie above it.
        for (uint8_t *p = at; p > low; p -= 16) {
            uint8_t block[16];
            std::memcpy(block, p - 16 + dist, 16);
            std::memcpy(p - 16, block, 16);
        }
    } else if (dist == 1) {
        std::memset(low, *at, len);
    } else if (dist >= 8) {
        uint8_t *p = at;
        for (; p - low >= 8; p -= 8) std::memcpy(p - 8, p - 8 + dist, 8);
        for (; p > low; --p) p[-1] = p[-1 + dist];
    } else {
        for (uint8_t *p = at; p > low; --p) p[-1] = p[-1 + dist];
    }
}

// The fast loop, from the position to where the general step takes over
// (0), or -1 for a fault. The window `buf` holds the stream's next bits at
// its top, `avail` of them valid (the bits below are the following ones or
// zero). A token's shape is its first six bits, and the next token's are
// taken from the window before the refill, so from one token to the next
// the chain is a shift, the table load of the bits taken and a shift: the
// refill's load and merge run beside it. That needs 6 valid bits left after
// any token the loop takes, so it takes 50 bits at most. The loop does not
// test the stream's end: a token that runs past it leaves the next one
// starting in the ones beyond, which the loop does not take, so the reads
// stop within the slack and the position past the end tells the failure.
// A source at or past the chunk's end can only be met within RES_FAR_ROOM
// of it; the loop for that stretch (Near) tests it, the other one does not
// need to, one test fewer per token over most of a chunk.
template <bool Near>
RES_INLINE int res_fast_loop(const uint8_t *stream, uint64_t end, uint8_t *out, uint32_t U, uint64_t &bit,
                             uint32_t &pos) {
    const uint8_t *p = stream + (bit >> 3);
    uint64_t buf = load_be64(p) << (bit & 7);
    uint32_t avail = 56 - uint32_t(bit & 7);
    p += 7;
    size_t top6 = size_t(buf >> 58); // an index as wide as an address: no widening

    uint8_t *at = out + pos;
    uint8_t *const top = out + U;
    // Near the chunk's end the loop also stops where the far one can take over.
    uint8_t *const limit =
        Near && U > RES_FAR_ROOM + RES_FAST_ROOM ? top - (RES_FAR_ROOM - 1) : out + RES_FAST_ROOM;
    for (;;) {
        buf |= load_be64(p) >> avail;
        p += (63 - avail) >> 3;
        avail |= 56; // 56-63 bits valid
        const FastShape &t = RES_FAST[top6];
        const uint32_t bits = RES_FAST_BITS[top6];
        const uint32_t len = t.len_base + (uint32_t(buf >> 53) & t.len_mask);
        const uint32_t dist = t.dist_base + (uint32_t(buf >> t.dist_shift) & t.dist_mask);
        // Token kinds are data-random, so the common shapes share one
        // path without a branch on the kind, and one rarely taken
        // branch catches the rest: a literal run of 6 or more, a copy
        // longer than 32 bytes or overlapping itself (distance 0
        // included) or a source at or past the chunk's end. Signs of
        // differences, so that the tests need no branch of their own;
        // the table makes the first two fail the distance test.
        int32_t rare = int32_t(dist - len);
        if (Near) rare |= int32_t(uint32_t(top - at) - dist);
        if (rare < 0) [[unlikely]] {
            pos = uint32_t(at - out);
            if (t.literal) {
                // A literal run the block cannot carry (a fifth of
                // the bytes of typical data): its literals by their
                // bit position, eight a step, then the window starts
                // again after them.
                const uint64_t here = 8 * uint64_t(p - stream) - avail;
                const bool longer = top6 >= 56;
                const uint32_t n = longer ? 9 + uint32_t(buf >> 53 & 0xFF) : uint32_t(top6 >> 1) + 1;
                uint64_t from = here + (longer ? 11 : 5);
                const uint64_t next = from + 8 * uint64_t(n);
                if (pos < ((n + 7) & ~7u) || next > end) {
                    bit = here;
                    break; // near the chunk's start or past the stream's end
                }
                for (uint8_t *q = at; q > at - n; q -= 8, from += 64)
                    store_le64(q - 8, res_peek64(stream, from));
                at -= n;
                bit = next;
                if (at < limit) {
                    pos = uint32_t(at - out);
                    break;
                }
                p = stream + (bit >> 3);
                buf = load_be64(p) << (bit & 7);
                avail = 56 - uint32_t(bit & 7);
                p += 7;
                top6 = size_t(buf >> 58);
                continue;
            }
            // A copy from 16 or more above goes by 16-byte blocks,
            // each block's sources final before it is read, and a
            // run of one byte (distance 1, a quarter of the bytes of
            // typical data) by 16-byte stores of that byte; any
            // other shape leaves the window for the general step.
            const uint32_t d = uint32_t(buf >> t.dist_shift) & t.dist_mask;
            if ((d < 16 && d != 1) || pos < ((len + 15) & ~15u)) {
                bit = 8 * uint64_t(p - stream) - avail;
                break;
            }
            if (pos - 1 + d >= U) return -1;
            res_copy(out, pos, len, d);
        } else {
            // 32 bytes ending at the position from the copy's source,
            // then the 8 literals of a run over the block's top; a
            // copy stores its unused literals below the block, where
            // nothing is final yet. Bytes below the token's own are
            // written again later.
            res_copy32(at - 32, at - 32 + dist);
            store_le64(at - 40 + t.lit_at, buf << 5);
        }
        buf <<= bits;
        avail -= bits;
        at -= len;
        top6 = size_t(buf >> 58);
        if (at < limit) {
            pos = uint32_t(at - out);
            bit = 8 * uint64_t(p - stream) - avail;
            break;
        }
    }
    return 0;
}

// The stream is read from word P/4 - 3 down to word 0, each word from bit 0
// upward; the first word's highest set bit only marks where its bits end.
// It is first rewritten into the scratch as one most-significant-first string,
// so that a field is the top bits of an 8-byte load at the bit position.
// Output runs backward from the chunk's last byte. Below the current position
// nothing is final yet, so wide stores may spill there; every such byte is
// written again before the chunk is complete.
RES_INLINE int res_decode_body(const uint8_t *data, uint32_t packed, uint8_t *out, uint32_t unpacked,
                               ResScratch &scratch) {
    if (packed < 12 || packed > RES_MAX_PACKED || unpacked == 0) return -1;
    uint8_t *const stream = scratch.bits;
    const uint32_t U = unpacked;
    const uint32_t top = packed / 4 - 3; // index of the first stream word
    const uint32_t first = load_u32(data + 4 * top);
    const uint32_t marker = first >= 2 ? uint32_t(std::bit_width(first)) - 1 : 0;
    // The first word's bits end its 32-bit slot; reading starts inside it.
    const uint32_t lead = marker ? res_rev32(first & ((1u << marker) - 1)) >> (32 - marker) : 0;
    stream[0] = uint8_t(lead >> 24), stream[1] = uint8_t(lead >> 16);
    stream[2] = uint8_t(lead >> 8), stream[3] = uint8_t(lead);
    res_reverse_words(data, top, stream + 4);
    // Past the stream's end the bits read as ones, a long literal run: the
    // fast loop leaves any token that starts there to the general step, which
    // finds the stream exhausted.
    std::memset(stream + 4 + 4 * top, 0xFF, RES_SCRATCH_SLACK);
    uint64_t bit = 32 - marker;
    const uint64_t end = 32 + 32 * uint64_t(top);
    auto peek = [stream](uint64_t at) { return load_be64(stream + (at >> 3)) << (at & 7); };

    uint32_t pos = U;
    while (pos > 0) {
        if (pos >= RES_FAST_ROOM) {
            const int r = U - pos < RES_FAR_ROOM ? res_fast_loop<true>(stream, end, out, U, bit, pos)
                                                 : res_fast_loop<false>(stream, end, out, U, bit, pos);
            if (r != 0) return -1;
        }
        if (bit > end) return -1; // a token ran past the stream's end
        if (pos == 0) break;
        // General step: one token of any shape.
        const uint64_t v = peek(bit); // 57 bits or more: any token
        const TokenShape &t = RES_TOKENS[v >> 61];
        if (bit + t.need > end) return -1; // exhausted stream
        uint32_t len = t.len_base + uint32_t(v >> t.len_shift & t.len_mask);
        const uint32_t dist = uint32_t(v >> t.dist_shift & t.dist_mask);
        bit += t.need;
        if (len > pos) len = pos;

        if (t.literal) {
            if (bit + 8 * uint64_t(len) > end) return -1;
            // Up to eight literals at a time, the first at out[pos - 1].
            while (len > 0 && pos >= 8) {
                const uint32_t n = len < 8 ? len : 8;
                store_le64(out + pos - 8, res_peek64(stream, bit));
                bit += 8 * n;
                pos -= n;
                len -= n;
            }
            for (; len > 0; --len, bit += 8) out[--pos] = uint8_t(peek(bit) >> 56);
            continue;
        }

        // A copy reads bytes already produced above it. Distance 0 would read
        // the byte being written, and a source at or past the chunk's end
        // does not exist; the first byte has the highest source.
        if (dist == 0 || pos - 1 + dist >= U) return -1;
        res_copy(out, pos, len, dist);
        pos -= len;
    }
    return 0;
}

#if RES_AVX2
// The same decoder with the shifts by a variable count that take no fixed
// register and the byte-swapping load, on processors that have them (a few
// percent faster where measured); the one above is for every x86-64.
__attribute__((target("bmi2,movbe"))) int res_decode_bmi2(const uint8_t *data, uint32_t packed, uint8_t *out,
                                                          uint32_t unpacked, ResScratch &scratch) {
    return res_decode_body(data, packed, out, unpacked, scratch);
}

bool res_has_bmi2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    static const bool has =
        __builtin_cpu_supports("bmi2") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_MOVBE);
    return has;
}
#endif

} // namespace

int res_decode_chunk(const uint8_t *data, uint32_t packed, uint8_t *out, uint32_t unpacked,
                     ResScratch &scratch) {
#if RES_AVX2
    if (res_has_bmi2()) return res_decode_bmi2(data, packed, out, unpacked, scratch);
#endif
    return res_decode_body(data, packed, out, unpacked, scratch);
}
