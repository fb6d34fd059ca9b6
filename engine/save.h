// Saved games: the whole engine state (both regions), the session block and a
// block that belongs to the front end, in one file. A save is written to a
// temporary file beside the target and renamed over it, so an old save stays
// whole until the new one is complete; a load checks everything before it
// changes anything.
//
// File layout (little-endian): title (32 bytes, NUL-terminated), SaveHeader
// (40 bytes), the session block, the front end's block (when its size is not
// 0), region 1 and region 2 in zero-run coding, then the CRC-32 of every byte
// before it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t SAV_MAGIC = 0x5653565a; // the bytes "ZVSV"
// Rises whenever the layout of either region changes; the save tests pin the
// layout that belongs to each version.
constexpr uint32_t SAV_VERSION = 5;
constexpr size_t SAV_TITLE_BYTES = 32;
constexpr size_t SAV_HEADER_BYTES = 40;
constexpr size_t SAV_CRC_BYTES = 4;
constexpr size_t SAV_PREFIX_BYTES = SAV_TITLE_BYTES + SAV_HEADER_BYTES;

struct SaveHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t region1_size;
    uint32_t region2_size;
    uint32_t session_size;
    uint32_t block_size; // the front end's block
    // Addresses of the regions in the saving process. The images hold table
    // indices, never pointers, so nothing is rebased; both are written as 0
    // and equal states give equal files.
    uint64_t region1_address;
    uint64_t region2_address;
};
static_assert(sizeof(SaveHeader) == SAV_HEADER_BYTES);

// Results of sav_check and sav_load: 0, or one of these, so that a front end
// can say why a save cannot be used.
constexpr int SAV_OK = 0;
// Not a save of this build and edition: another magic, version, region sizes,
// session-block size or front-end block size.
constexpr int SAV_OTHER_BUILD = -1;
// A save of this build that is damaged: cut short, a coding error, trailing
// bytes, a checksum that differs, or a state that fails the checks.
constexpr int SAV_DAMAGED = -2;
// The file cannot be opened or read (or memory runs out).
constexpr int SAV_UNREADABLE = -3;
// sav_load only: the game's archives or the trace file cannot be opened.
constexpr int SAV_NO_DATA = -4;

// Writes a save of the running game to `path`: a temporary file in the same
// folder, synced and closed, then renamed over `path`. `title` may be null (an
// empty title); longer titles keep their first 31 characters. 0, or -1 (the
// temporary file is removed and an older file at `path` is left as it was).
int sav_write(const char *path, const char *title, const void *block, size_t block_size);
// The bytes a save of the current state with a front-end block of that size
// would take, or 0 when memory runs out. Front-end blocks are at most 1 MiB;
// a larger one is refused everywhere (sav_size gives 0).
size_t sav_size(size_t block_size);
// Builds the save image of the current state into `out` (replacing it); 0, or
// -1 when memory runs out.
int sav_build(std::vector<uint8_t> &out, const char *title, const void *block, size_t block_size);
// The title of a save: 32 bytes and a NUL into `title` (33 bytes); -1 when
// fewer than 32 bytes can be read.
int sav_read_title(const char *path, char *title);
// Checks a save without changing anything: SAV_OK when sav_load would accept
// it (given the archives and trace), else one of the results above.
int sav_check(const char *path, size_t block_size);
int sav_check_memory(const uint8_t *data, size_t size, size_t block_size);
// Replaces the running game with the save's, and its front-end block into
// `block` (`block_size` bytes, the size the save must have). Every check runs
// before anything changes: on any failure the running game is untouched.
int sav_load(const char *path, void *block, size_t block_size);
// Reads a whole save file, at most as large as a save of this build with a
// front-end block of that size can be (a larger file is read no further and
// fails the checks): SAV_OK or SAV_UNREADABLE.
int sav_read_file(const char *path, size_t block_size, std::vector<uint8_t> &out);
// Checks a save image as sav_check_memory does and, when it would be
// accepted, copies its front-end block into `block`; nothing else changes,
// so a front end can refuse a save by its own block before loading it.
int sav_peek_block(const uint8_t *data, size_t size, void *block, size_t block_size);
int sav_load_memory(const uint8_t *data, size_t size, void *block, size_t block_size);

// ---- Zero-run coding --------------------------------------------------------
// A region of n bytes is a sequence of records {u16 zeros, u16 count, count
// literal bytes}: `zeros` zero bytes followed by the literals, covering
// exactly n bytes. Single zero bytes between nonzero bytes stay inside a
// literal run; a run ends before two zeros in a row or a zero that is the
// region's last byte.

// Appends the coding of `data` to `out` when given; the coded size, or -1
// when memory runs out.
int64_t sav_rle_write(std::vector<uint8_t> *out, const void *data, size_t n);
// Decodes n bytes into `dst` from `in` (`in_size` bytes available); `*used`
// gets the coded bytes taken. -1 on a record past n, a record of two zero
// counts before n is reached, or input that ends first.
int sav_rle_read(const uint8_t *in, size_t in_size, size_t *used, void *dst, size_t n);

// CRC-32 (the reflected 0xEDB88320 polynomial) of `length` bytes, continuing
// from `crc` (0 to begin).
uint32_t sav_crc32(uint32_t crc, const void *bytes, size_t length);
