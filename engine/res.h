// Numbered-entry resource archives of the console data: id lookup, chunked
// entries with the backward LZ decoder, and the one-entry decoded cache.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads `length` bytes at absolute `offset` of the file behind `handle`;
// returns the number of bytes read, or a negative value on failure.
using ResReadFn = int64_t (*)(void *handle, uint32_t offset, void *dst, uint64_t length);

constexpr int RES_MAX_ARCHIVES = 8;
constexpr uint32_t RES_MAGIC = 0x46474942; // "BIGF"

struct ResourceEntry {
    uint32_t offset; // absolute position of the stored bytes in the file
    int32_t size;    // stored size; negative = absent
};

struct ChunkHeader {
    uint16_t unpacked; // 0 means 65536
    uint16_t packed;
};

enum ResKind : uint8_t { RES_KIND_UNKNOWN = 0, RES_KIND_PLAIN = 1, RES_KIND_CHUNKED = 2 };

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

int res_open(void *handle, ResReadFn read);
void res_close_all();
// Entry of `id`, or {-1, 0} when no archive serves it or the entry is absent.
ResLocation res_find(uint32_t id);
int res_entry_kind(int archive, uint32_t index);
int64_t res_size(uint32_t id);
uint64_t res_read(uint32_t id, uint32_t offset, void *dst, uint64_t length);

// Decodes one compressed chunk of `packed` bytes into `out` (exactly
// `unpacked` bytes). Returns 0, or -1 on a malformed stream.
int res_decode_chunk(const uint8_t *data, uint32_t packed, uint8_t *out, uint32_t unpacked);
