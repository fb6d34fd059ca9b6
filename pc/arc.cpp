// The PC CD's five archives: their entry tables, kept open for the run, and
// whole-entry loads with the LZSS decompression of compressed entries.
//
// Everything read from an archive is outside input: offsets and lengths are
// kept in signed 64 bits and checked against the file before anything is
// allocated or read.
#include "pc/arc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct ArchiveSlot {
    std::FILE *file = nullptr;
    int32_t count = 0;
    int64_t size = 0;
    std::vector<int64_t> offsets; // count + 1 elements, the last the file size
};

ArchiveSlot slots[ARC_SLOTS];

// Also the way a half-finished open is undone, so a slot never keeps a file without its table.
// Clearing a closed slot changes nothing.
void clear_slot(ArchiveSlot &s) {
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.count = 0;
    s.size = 0;
    s.offsets.clear();
}

// 64-bit seeks and tells.
bool seek_to(std::FILE *f, int64_t offset, int whence = SEEK_SET) {
#ifdef _WIN32
    return _fseeki64(f, offset, whence) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

int64_t tell(std::FILE *f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return static_cast<int64_t>(ftello(f));
#endif
}

bool valid_slot(int slot) {
    return slot >= 0 && slot < ARC_SLOTS && slots[slot].file;
}

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

const char *const ARC_FILE_NAMES[ARC_SLOTS] = {"MAINDAT.KLV", "REZDAT.KLV", "STRDAT.KLV", "SFXDAT.SUD",
                                               "SNDDAT.KLV"};

void arc_open(int slot, const char *folder) {
    if (slot < 0 || slot >= ARC_SLOTS) return;
    ArchiveSlot &s = slots[slot];
    clear_slot(s);
    char path[ARC_PATH_MAX + 1];
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, ARC_FILE_NAMES[slot]);
    if (n < 0 || n > ARC_PATH_MAX) {
        // A cut path would name another file: open nothing.
        std::fprintf(stderr, "pc: the path of %s is too long\n", ARC_FILE_NAMES[slot]);
        return;
    }
    s.file = std::fopen(path, "rb");
    if (!s.file) return;
    std::setvbuf(s.file, nullptr, _IONBF, 0);
    uint8_t header[8];
    bool ok = seek_to(s.file, 0, SEEK_END);
    if (ok) s.size = tell(s.file);
    ok = ok && s.size >= 8 && seek_to(s.file, 0) && std::fread(header, 1, 8, s.file) == 8;
    if (ok) {
        // The count is 16 bits wide, so the table never exceeds 65535 * 4 = 262140 bytes and the
        // sum below cannot overflow.
        s.count = header[4] | header[5] << 8;
        const int64_t table_bytes = int64_t(s.count) * 4;
        ok = 8 + table_bytes <= s.size;
        if (ok) {
            std::vector<uint8_t> raw(size_t(table_bytes) + 1);
            ok = table_bytes == 0 ||
                 std::fread(raw.data(), 1, size_t(table_bytes), s.file) == size_t(table_bytes);
            if (ok) {
                s.offsets.resize(size_t(s.count) + 1);
                // Offsets are checked per entry in arc_load_entry, so one bad offset does not
                // close the whole archive.
                for (int32_t i = 0; i < s.count; ++i) s.offsets[size_t(i)] = le32(&raw[size_t(i) * 4]);
                s.offsets[size_t(s.count)] = s.size;
            }
        }
    }
    if (!ok) clear_slot(s);
}

int arc_open_all() {
    const char *env = std::getenv("ZV_DOS");
    const char *folder = env ? env : "build/dos";
    // Every slot is closed first, so a repeated call starts afresh. Only slot 0 decides the
    // result; the other archives may be absent and their loads then return null.
    for (ArchiveSlot &s : slots) clear_slot(s);
    for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, folder);
    return slots[ARC_MAINDAT].file ? 0 : -1;
}

void arc_close_all() {
    for (ArchiveSlot &s : slots) clear_slot(s);
}

bool arc_is_open(int slot) {
    return valid_slot(slot);
}

int arc_entry_count(int slot) {
    return valid_slot(slot) ? slots[slot].count : 0;
}

// A short result means a failed seek, a read error or the end of the file, so callers compare it
// with the count they asked for. Bad arguments and closed slots give 0.
int64_t arc_read_at(int slot, int64_t offset, void *buffer, int64_t count) {
    if (!valid_slot(slot) || count <= 0 || offset < 0) return 0;
    std::FILE *f = slots[slot].file;
    auto *out = static_cast<uint8_t *>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t want = count - done < ARC_CHUNK ? count - done : ARC_CHUNK;
        // Seeking before each chunk makes the read independent of where an earlier call left the
        // shared file position.
        if (!seek_to(f, offset + done)) break;
        const size_t got = std::fread(out + done, 1, size_t(want), f);
        done += int64_t(got);
        if (int64_t(got) < want) break;
    }
    return done;
}

uint64_t arc_lzss_max_output(uint64_t src_len) {
    // A group is a flag byte and up to eight items; a back-reference gives
    // 18 bytes from 2, a literal 1 from 1. Full groups of references give the
    // most: 144 bytes from 17.
    const uint64_t groups = src_len / 17, rest = src_len % 17;
    uint64_t most = groups * 144;
    // For 20 bytes this is one full group, 144, plus 3 left over: a flag byte and one reference,
    // 18 more, for 162 in all. A lone leftover byte is only a flag and adds nothing.
    if (rest > 1) most += (rest - 1) / 2 * 18 + (rest - 1) % 2;
    return most;
}

size_t arc_lzss_decompress(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_len) {
    if (src_len == 0 || dst_len == 0) return 0;
    // The window starts zeroed and writing begins at index 0, so a reference to a place not yet
    // written yields zeros.
    uint8_t ring[ARC_RING] = {};
    unsigned w = 0;
    size_t in = 0, out = 0;
    while (in < src_len) {
        const uint8_t flags = src[in++];
        for (int bit = 0; bit < 8; ++bit) {
            // Flags are used from the lowest bit up: a set bit means one literal byte, a clear bit
            // a two-byte reference.
            if (flags & (1u << bit)) {
                if (in >= src_len) return out;
                const uint8_t b = src[in++];
                dst[out++] = b;
                ring[w] = b;
                w = (w + 1) % ARC_RING;
                if (out == dst_len) return out;
            } else {
                if (src_len - in < 2) return out;
                const unsigned lo = src[in], hi = src[in + 1];
                in += 2;
                // The position is an absolute ring index, not a distance back. Bytes 0x05 0x21
                // give position 0x105 and length 2 + 3 = 5; lengths run from 3 to 18.
                const unsigned p = (hi & 0x0Fu) << 8 | lo, length = (hi >> 4) + 3;
                for (unsigned k = 0; k < length; ++k) {
                    // Bytes are copied one at a time because the source may overlap what is being
                    // written, which is how a short run repeats itself.
                    const uint8_t b = ring[(p + k) % ARC_RING];
                    dst[out++] = b;
                    ring[w] = b;
                    w = (w + 1) % ARC_RING;
                    if (out == dst_len) return out;
                }
            }
        }
    }
    return out;
}

uint8_t *arc_load_entry(int slot, int index, uint32_t *out_length) {
    if (!valid_slot(slot) || index < 0 || index >= slots[slot].count) return nullptr;
    const ArchiveSlot &s = slots[slot];
    const int64_t o = s.offsets[size_t(index)];
    if (o >= s.size) return nullptr;
    // The entry ends at the nearest later-listed offset above it (entries
    // need not be stored in index order), and never past the file's end.
    int64_t e = s.size;
    for (int32_t j = index + 1; j < s.count; ++j) {
        const int64_t next = s.offsets[size_t(j)];
        // Equal offsets are skipped, so entries listed with the same start do not cut each other
        // to zero length.
        if (next > o && next < e) e = next;
    }
    if (e - o < 4) return nullptr;
    uint8_t word[4];
    if (arc_read_at(slot, o, word, 4) != 4) return nullptr;
    const uint32_t raw = le32(word);
    const uint32_t length = raw & ARC_LENGTH_MASK;
    // The low 29 bits are the decoded length; any of the top three bits set means the data is
    // packed.
    const bool compressed = (raw & ~ARC_LENGTH_MASK) != 0;
    const int64_t data_bytes = e - o - 4;
    // Lengths are checked before anything is allocated.
    if (!compressed && data_bytes < int64_t(length)) return nullptr;
    // A stream too short to ever produce the claimed length is refused here, so a tiny entry
    // cannot cause a huge allocation.
    if (compressed && arc_lzss_max_output(uint64_t(data_bytes)) < length) return nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty entry gets one byte.
    auto *block = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    if (!block) return nullptr;
    if (!compressed) {
        if (arc_read_at(slot, o + 4, block, length) != int64_t(length)) {
            std::free(block);
            return nullptr;
        }
    } else {
        auto *packed = static_cast<uint8_t *>(std::malloc(size_t(data_bytes) ? size_t(data_bytes) : 1));
        if (!packed || arc_read_at(slot, o + 4, packed, data_bytes) != data_bytes) {
            std::free(packed);
            std::free(block);
            return nullptr;
        }
        const size_t made = arc_lzss_decompress(packed, size_t(data_bytes), block, length);
        std::free(packed);
        if (made < length) {
            // A stream that ends early is still returned: the tail is zeroed because malloc leaves
            // it undefined, and out_length keeps the declared length.
            std::memset(block + made, 0, length - made);
            std::fprintf(stderr, "pc: entry %d of %s ends after %zu of %u bytes\n", index,
                         ARC_FILE_NAMES[slot], made, length);
        }
    }
    if (out_length) *out_length = length;
    return block;
}
