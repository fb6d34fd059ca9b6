// The PC CD's five archives: their entry tables, kept open for the run, and
// whole-entry loads with the LZSS decompression of compressed entries.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int ARC_SLOTS = 5;
constexpr int ARC_MAINDAT = 0;
constexpr int ARC_REZDAT = 1;
constexpr int ARC_STRDAT = 2;
constexpr int ARC_SFXDAT = 3;
constexpr int ARC_SNDDAT = 4;
constexpr int ARC_PATH_MAX = 511; // characters of "folder/name"
constexpr int ARC_CHUNK = 16384;  // bytes read per request
constexpr int ARC_RING = 4096;    // LZSS window
constexpr uint32_t ARC_LENGTH_MASK = 0x1FFFFFFFu;

// The file names of the slots, in slot order.
extern const char *const ARC_FILE_NAMES[ARC_SLOTS];

// Opens all five from ZV_DOS (else "build/dos"): 0, or -1 when slot 0 did not open.
int arc_open_all();
void arc_close_all();
// Opens one slot from a folder; the slot is open or cleared afterwards.
void arc_open(int slot, const char *folder);
bool arc_is_open(int slot);
// Entry count of an open slot, 0 when closed.
int arc_entry_count(int slot);
// Reads up to count bytes at a file offset in chunks of ARC_CHUNK; the number read.
int64_t arc_read_at(int slot, int64_t offset, void *buffer, int64_t count);
// Entry i decoded into a new block of max(L, 1) bytes (free it with std::free),
// or null; *out_length (when given) receives L.
uint8_t *arc_load_entry(int slot, int index, uint32_t *out_length);
// The number of bytes produced, at most dst_len.
size_t arc_lzss_decompress(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_len);
// The most bytes src_len bytes of LZSS stream can decode to.
uint64_t arc_lzss_max_output(uint64_t src_len);
