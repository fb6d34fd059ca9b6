// Numbered-entry resource archives of the console data: id lookup, chunked
// entries with the backward LZ decoder, and the one-entry decoded cache.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// Reads `length` bytes at absolute `offset` of the file behind `handle`;
// returns the number of bytes read, or a negative value on failure.
using ResReadFn = int64_t (*)(void *handle, uint32_t offset, void *dst, uint64_t length);

constexpr int RES_MAX_ARCHIVES = 8;
constexpr uint32_t RES_MAGIC = 0x46474942; // "BIGF"
constexpr uint32_t RES_HEADER_SIZE = 12;
constexpr uint32_t RES_MAX_CHUNKS = 64;

struct ResourceEntry {
    uint32_t offset; // absolute position of the stored bytes in the file
    int32_t size;    // stored size; negative = absent
};

struct ChunkHeader {
    uint16_t unpacked; // 0 means 65536
    uint16_t packed;
};

// RES_KIND_BAD: the entry's stored bytes lie past the end of its file; it
// is never served.
enum ResKind : uint8_t { RES_KIND_UNKNOWN = 0, RES_KIND_PLAIN = 1, RES_KIND_CHUNKED = 2, RES_KIND_BAD = 3 };

// One registered archive file. The tables are owned; the file is not.
struct ResourceArchive {
    void *handle;
    ResReadFn read;
    uint32_t base;
    uint32_t count;
    std::unique_ptr<ResourceEntry[]> entries;
    std::unique_ptr<uint8_t[]> kinds;     // ResKind per entry, filled lazily
    std::unique_ptr<uint32_t[]> unpacked; // decoded size of each chunked entry
};

// Global resource ids the engine and the front ends read.
constexpr uint32_t RES_UPGRADE_DEFAULTS = 1001;
constexpr uint32_t RES_UNIT_DEFAULTS = 1279;
constexpr uint32_t RES_CAMPAIGN_MAPS = 1046;
constexpr uint32_t RES_EXPANSION_MAPS = 1255;
constexpr uint32_t RES_DEMO_MAPS = 1110;
constexpr uint32_t RES_AI_SCRIPTS = 1114;
constexpr uint32_t RES_ANIM_SCRIPTS = 1115;
constexpr uint32_t RES_SCENARIO_TABLE = 1280;
constexpr uint32_t RES_CUSTOM_MAPS = 1281;
constexpr uint32_t RES_SOUND_BANKS = 1518;
constexpr uint32_t RES_MENU_BANK = 1554;
constexpr uint32_t RES_NARRATION = 2002;
constexpr uint32_t RES_TEXT_UI = 4001;
constexpr uint32_t RES_VIDEOS = 6019;
constexpr uint32_t RES_MUSIC = 7000;

// Where an id lives: archive slot in registration order and entry index.
struct ResLocation {
    int archive;
    uint32_t index;
};

// Registers an archive file: 0, or -1 when RES_MAX_ARCHIVES are open, the
// header or table cannot be read, the magic is wrong, the table does not fit
// the file or memory runs out. A failure leaves the set unchanged.
int res_open(void *handle, ResReadFn read);
// Frees every archive's tables and the decoded-entry cache; the caller
// closes the files.
void res_close_all();
// Entry of `id`, or {-1, 0} when no archive serves it or the entry is absent.
ResLocation res_find(uint32_t id);
// RES_KIND_PLAIN or RES_KIND_CHUNKED, cached after the first test; -1 for an
// absent or unknown entry, one lying past the end of its file, or when the
// file cannot be read (then nothing is cached and the next call tests again).
int res_entry_kind(int archive, uint32_t index);
// Unpacked size in bytes, or -1 when absent or unreadable.
int64_t res_size(uint32_t id);
// Copies up to `length` bytes of the entry from `offset`; returns the number
// copied, 0 when absent, at or past the end, or on any read or decode error.
// A read of a whole chunked entry (offset 0, length at least its size) is
// decoded in `dst` itself, which then holds anything after a decode error.
uint64_t res_read(uint32_t id, uint32_t offset, void *dst, uint64_t length);

constexpr uint32_t RES_MAX_PACKED = 65535;
constexpr uint32_t RES_SCRATCH_SLACK = 32;

// The decoder's working space: a chunk's bit stream rewritten for reading,
// with slack after it. Each decode running at the same time needs its own.
struct ResScratch {
    uint8_t bits[4 + RES_MAX_PACKED + RES_SCRATCH_SLACK];
};

// Decodes one compressed chunk of `packed` bytes (12-65535) into `out`
// (exactly `unpacked` bytes, 1-65536). Returns 0, or -1 on a malformed
// stream; `out` may then hold anything.
int res_decode_chunk(const uint8_t *data, uint32_t packed, uint8_t *out, uint32_t unpacked,
                     ResScratch &scratch);
