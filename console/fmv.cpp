/*
 * Plays one video at a time from an archive entry, sharing file-level state throughout. fmv_open
 * resets that state, builds the lookup tables, fills a ring of decoded pictures and starts the
 * sound. fmv_tick then reads a few sectors, decodes a few columns and steps the ring when a
 * picture's time is up. Picture chunks gather in one of two frame buffers, and a whole frame
 * passes through the bit reader, code lookup and inverse DCT into 15-bit pixels. Sound sectors are
 * mixed into one buffer that is already playing, so reading has to stay ahead of it.
 */
#include "console/fmv.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "console/gfx.h"
#include "console/program.h"
#include "engine/res.h"
#include "engine/snd.h"

// Coefficients after the first of an intra block: the DCT-coefficient code
// table of the MPEG-1 video standard, where "11" is run 0 level 1.
const FmvCode FMV_CODES[FMV_CODE_COUNT] = {
    {"10", FMV_RUN_EOB, 0},
    {"000001", FMV_RUN_ESCAPE, 0},
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"00101", 0, 3},
    {"00111", 3, 1},
    {"00110", 4, 1},
    {"000110", 1, 2},
    {"000111", 5, 1},
    {"000101", 6, 1},
    {"000100", 7, 1},
    {"0000110", 0, 4},
    {"0000100", 2, 2},
    {"0000111", 8, 1},
    {"0000101", 9, 1},
    {"00100110", 0, 5},
    {"00100001", 0, 6},
    {"00100101", 1, 3},
    {"00100100", 3, 2},
    {"00100111", 10, 1},
    {"00100011", 11, 1},
    {"00100010", 12, 1},
    {"00100000", 13, 1},
    {"0000001010", 0, 7},
    {"0000001100", 1, 4},
    {"0000001011", 2, 3},
    {"0000001111", 4, 2},
    {"0000001001", 5, 2},
    {"0000001110", 14, 1},
    {"0000001101", 15, 1},
    {"0000001000", 16, 1},
    {"000000011101", 0, 8},
    {"000000011000", 0, 9},
    {"000000010011", 0, 10},
    {"000000010000", 0, 11},
    {"000000011011", 1, 5},
    {"000000010100", 2, 4},
    {"000000011100", 3, 3},
    {"000000010010", 4, 3},
    {"000000011110", 6, 2},
    {"000000010101", 7, 2},
    {"000000010001", 8, 2},
    {"000000011111", 17, 1},
    {"000000011010", 18, 1},
    {"000000011001", 19, 1},
    {"000000010111", 20, 1},
    {"000000010110", 21, 1},
    {"0000000011010", 0, 12},
    {"0000000011001", 0, 13},
    {"0000000011000", 0, 14},
    {"0000000010111", 0, 15},
    {"0000000010110", 1, 6},
    {"0000000010101", 1, 7},
    {"0000000010100", 2, 5},
    {"0000000010011", 3, 4},
    {"0000000010010", 5, 3},
    {"0000000010001", 9, 2},
    {"0000000010000", 10, 2},
    {"0000000011111", 22, 1},
    {"0000000011110", 23, 1},
    {"0000000011101", 24, 1},
    {"0000000011100", 25, 1},
    {"0000000011011", 26, 1},
    {"00000000011111", 0, 16},
    {"00000000011110", 0, 17},
    {"00000000011101", 0, 18},
    {"00000000011100", 0, 19},
    {"00000000011011", 0, 20},
    {"00000000011010", 0, 21},
    {"00000000011001", 0, 22},
    {"00000000011000", 0, 23},
    {"00000000010111", 0, 24},
    {"00000000010110", 0, 25},
    {"00000000010101", 0, 26},
    {"00000000010100", 0, 27},
    {"00000000010011", 0, 28},
    {"00000000010010", 0, 29},
    {"00000000010001", 0, 30},
    {"00000000010000", 0, 31},
    {"000000000011000", 0, 32},
    {"000000000010111", 0, 33},
    {"000000000010110", 0, 34},
    {"000000000010101", 0, 35},
    {"000000000010100", 0, 36},
    {"000000000010011", 0, 37},
    {"000000000010010", 0, 38},
    {"000000000010001", 0, 39},
    {"000000000010000", 0, 40},
    {"000000000011111", 1, 8},
    {"000000000011110", 1, 9},
    {"000000000011101", 1, 10},
    {"000000000011100", 1, 11},
    {"000000000011011", 1, 12},
    {"000000000011010", 1, 13},
    {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15},
    {"0000000000010010", 1, 16},
    {"0000000000010001", 1, 17},
    {"0000000000010000", 1, 18},
    {"0000000000010100", 6, 3},
    {"0000000000011010", 11, 2},
    {"0000000000011001", 12, 2},
    {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2},
    {"0000000000010110", 15, 2},
    {"0000000000010101", 16, 2},
    {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1},
    {"0000000000011101", 29, 1},
    {"0000000000011100", 30, 1},
    {"0000000000011011", 31, 1},
};

// Maps a coefficient's place in the bitstream to row * 8 + column. Place 2 gives 8, which is row
// 1, column 0.
const uint8_t FMV_ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The standard's default intra matrix, its DC entry 2 instead of 8.
const uint8_t FMV_QUANT[64] = {
    2,  16, 19, 22, 26, 27, 29, 34, //
    16, 16, 22, 24, 27, 29, 34, 37, //
    19, 22, 26, 27, 29, 34, 34, 38, //
    22, 22, 26, 27, 29, 34, 37, 40, //
    22, 26, 27, 29, 32, 35, 40, 48, //
    26, 27, 29, 32, 35, 40, 48, 58, //
    26, 27, 29, 34, 38, 46, 56, 69, //
    27, 29, 35, 38, 46, 56, 69, 83, //
};

// The ready pictures start at fmv_show_index and wrap round. The picture on screen counts as
// ready, so its slot is not reused until the display moves on.
uint16_t fmv_pictures[FMV_RING][FMV_H][FMV_W];
int32_t fmv_frames_ready = 0;
int32_t fmv_show_index = 0;
// The next pixel column to decode. FMV_W means that no frame is in progress.
int32_t fmv_decode_column = FMV_W;
int32_t fmv_brightness = 128;
int16_t *fmv_audio_buf = nullptr;
// Position and capacity count samples, not bytes.
uint32_t fmv_audio_pos = 0;
uint32_t fmv_audio_cap = 0;

namespace {

constexpr int CLASSES = 12;   // codes by their number of leading zeros
constexpr int CLASS_BITS = 5; // widest suffix of a class (the "0010 0xxx" codes)
constexpr int MB_ROWS = FMV_H / 16;

// One lookup cell: code length (0 = no code), run and level.
struct VlcCell {
    // The length covers the leading zeros and the first 1 but not the sign bit, which is read
    // separately.
    uint8_t length;
    int8_t run;
    int8_t level;
};
struct VlcTables {
    bool built;
    uint8_t width[CLASSES]; // suffix bits each class indexes by
    VlcCell cells[CLASSES][1 << CLASS_BITS];
};
// Static storage starts at zero, so cells that build_vlc leaves alone keep length 0 and are
// rejected as invalid codes.
VlcTables vlc;
// Holds the cosine terms without the transform's factor of 1/4, which fmv_decode_block applies
// once at the end.
float idct[8][8]; // [frequency][position]

struct BitReader {
    const uint8_t *data;
    uint32_t pos, end; // bytes
    // Bits below the valid ones must be zero, because peek merges new words in with OR.
    uint32_t window;   // valid bits at the top
    int valid;
};
BitReader bits;

struct Player {
    uint32_t entry;
    uint32_t sectors, next_sector;
    uint8_t frames[2][FMV_FRAME_BYTES];
    // Flips between 0 and 1 as each frame begins, so that new chunks do not overwrite the frame
    // still being decoded.
    int32_t collect; // the frame buffer chunks go to
    int32_t chunk_counter;
    // Set until begin_frame takes the frame. fmv_tick reads no sectors meanwhile, which keeps the
    // waiting frame intact.
    bool complete;
    uint32_t complete_length;
    int32_t q;
    int32_t target; // ring slot of the frame being decoded
    bool picture_due;
    int32_t tick_counter;
    // Ended means that no further sectors are read, while pictures already in the ring still play
    // out. Finished means that playback is over.
    bool ended;
    bool finished = true; // idle until a video opens
    bool skip_requested, skipped;
    bool sound_on;
    // Samples of the first channel, kept until the second channel's sector arrives to be mixed
    // with them.
    int16_t first[FMV_SCRATCH_SAMPLES];
    int32_t first_count;
    SpuAdpcmHistory history[2];
};
Player fmv;

// Needs two passes: a class's width must be final before any cell is placed, since it decides
// every index. A code shorter than its class's widest fills each cell that shares its prefix.
// "011" has one leading zero and suffix "1" in a class of width 2, so it fills cells 2 and 3.
void build_vlc() {
    for (const FmvCode &c : FMV_CODES) {
        const int n = int(std::strlen(c.bits));
        int zeros = 0;
        while (zeros < n && c.bits[zeros] == '0') ++zeros;
        const int suffix = n - zeros - 1;
        if (suffix > vlc.width[zeros]) vlc.width[zeros] = uint8_t(suffix);
    }
    for (const FmvCode &c : FMV_CODES) {
        const int n = int(std::strlen(c.bits));
        int zeros = 0;
        while (zeros < n && c.bits[zeros] == '0') ++zeros;
        const int suffix = n - zeros - 1, spare = vlc.width[zeros] - suffix;
        uint32_t value = 0;
        for (int i = zeros + 1; i < n; ++i) value = value << 1 | uint32_t(c.bits[i] - '0');
        for (uint32_t fill = 0; fill < 1u << spare; ++fill)
            vlc.cells[zeros][value << spare | fill] = {uint8_t(n), c.run, c.level};
    }
    vlc.built = true;
}

// Frequency 0 gets 1/sqrt(2) in place of a cosine, as the orthonormal transform requires.
void build_idct() {
    for (int x = 0; x < 8; ++x) idct[0][x] = 0.70710677f;
    for (int u = 1; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            idct[u][x] = float(std::cos(double((2 * x + 1) * u) * std::numbers::pi / 16.0));
}

// Words are little-endian. Past the end it supplies zeros, and as twelve zeros match no code, a
// truncated frame ends in a decode error instead of an overrun.
uint32_t next_word() {
    if (bits.pos + 2 > bits.end) {
        bits.pos += 2;
        return 0;
    }
    const uint32_t w = uint32_t(bits.data[bits.pos]) | uint32_t(bits.data[bits.pos + 1]) << 8;
    bits.pos += 2;
    return w;
}

// Up to 16 bits, most significant first.
uint32_t peek(int n) {
    // Refilling at 16 or fewer leaves 17 to 32 valid bits, enough for any request. With 5 valid,
    // the new word is shifted left by 11 to sit directly below them. n must be at least 1, since a
    // shift by 32 is undefined.
    while (bits.valid <= 16) {
        bits.window |= next_word() << (16 - bits.valid);
        bits.valid += 16;
    }
    return bits.window >> (32 - n);
}

// Does not refill, so the caller must have peeked at least n bits first.
void skip(int n) {
    bits.window <<= n;
    bits.valid -= n;
}

uint32_t take(int n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
}

// Moves the field's top bit into the sign position and shifts back arithmetically: ten bits 0x3FF
// give -1 and 0x200 gives -512.
int32_t take_signed(int n) {
    const uint32_t v = take(n);
    return int32_t(v << (32 - n)) >> (32 - n);
}

int32_t clamp_byte(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A payload's sound bytes: at most the sector's payload.
void decode_audio_sector(const uint8_t *sector, int channel) {
    uint32_t n = uint32_t(sector[4]) | uint32_t(sector[5]) << 8;
    if (n > FMV_PAYLOAD) n = FMV_PAYLOAD;
    const uint8_t *p = sector + FMV_SECTOR_HEADER;
    int16_t samples[SND_BLOCK_SAMPLES];
    // The first channel is only stored. Output is written when the second one comes, so the
    // sectors must arrive in that order.
    if (channel == 0) {
        int32_t stored = 0;
        for (uint32_t b = 0; b < n / SND_BLOCK_BYTES; ++b) {
            snd_adpcm_decode_block(p + b * SND_BLOCK_BYTES, &fmv.history[0], samples);
            // Blocks are still decoded once the scratch is full, because each one advances the
            // ADPCM history that the next depends on.
            for (int i = 0; i < SND_BLOCK_SAMPLES && stored < FMV_SCRATCH_SAMPLES; ++i)
                fmv.first[stored++] = samples[i];
        }
        fmv.first_count = stored;
        return;
    }
    int32_t j = 0;
    for (uint32_t b = 0; b < n / SND_BLOCK_BYTES; ++b) {
        snd_adpcm_decode_block(p + b * SND_BLOCK_BYTES, &fmv.history[1], samples);
        // Averages both channels to mono, 300 and 100 giving 200, which cannot leave the 16-bit
        // range. Samples without a partner or beyond the buffer are dropped.
        for (int i = 0; i < SND_BLOCK_SAMPLES; ++i, ++j)
            if (j < fmv.first_count && fmv_audio_pos < fmv_audio_cap)
                fmv_audio_buf[fmv_audio_pos++] = int16_t((int32_t(samples[i]) + fmv.first[j]) / 2);
    }
}

// Stores a picture chunk; true when it completes its frame.
bool store_chunk(const uint8_t *sector) {
    const uint32_t number = uint32_t(sector[4]) | uint32_t(sector[5]) << 8;
    const uint32_t count = uint32_t(sector[6]) | uint32_t(sector[7]) << 8;
    // Chunks beyond the stored number are dropped but still counted below, so an oversized frame
    // can complete.
    if (number < uint32_t(FMV_CHUNKS_STORED))
        std::memcpy(fmv.frames[fmv.collect] + number * FMV_PAYLOAD, sector + FMV_SECTOR_HEADER, FMV_PAYLOAD);
    // Chunk 0 restarts the count, which abandons a frame that lost a chunk. With a count of 3,
    // chunks 0, 1 and 2 bring the counter to 3 and complete the frame.
    fmv.chunk_counter = number == 0 ? 1 : fmv.chunk_counter + 1;
    if (uint32_t(fmv.chunk_counter) != count) return false;
    fmv.complete = true;
    fmv.complete_length = FMV_PAYLOAD * count;
    return true;
}

// Reads at most n sectors: 1 when a frame completed, -1 once the last sector
// has been read or a read fails, else 0.
int read_sectors(int n) {
    uint8_t sector[FMV_SECTOR_BYTES];
    for (int done = 0; done < n && fmv.next_sector < fmv.sectors; ++done) {
        if (res_read(fmv.entry, fmv.next_sector * FMV_SECTOR_BYTES, sector, FMV_SECTOR_BYTES) !=
            FMV_SECTOR_BYTES) {
            // Jumping to the end makes later calls return -1 without trying to read again.
            fmv.next_sector = fmv.sectors;
            return -1;
        }
        ++fmv.next_sector;
        const uint16_t type = uint16_t(sector[2] | sector[3] << 8);
        if (type == FMV_TYPE_SOUND_1)
            decode_audio_sector(sector, 0);
        else if (type == FMV_TYPE_SOUND_2)
            decode_audio_sector(sector, 1);
        else if (type == FMV_TYPE_PICTURE && store_chunk(sector))
            return 1;
    }
    // When the last sector completes a frame, the loop has already returned 1, and the end is
    // reported by the next call.
    return fmv.next_sector >= fmv.sectors ? -1 : 0;
}

// Before playing: sectors up to the next complete frame, at most 64 at a time.
int prefill_sectors() {
    return read_sectors(FMV_PREFILL_SECTORS);
}

// Takes the completed frame, checks its header and points the bit reader at its data. Returns -1
// if the header is bad, which callers treat as the end of the stream.
int begin_frame() {
    fmv.complete = false;
    const uint8_t *frame = fmv.frames[fmv.collect];
    // Collection moves to the other buffer first, since the bit reader keeps reading this one over
    // several ticks.
    fmv.collect ^= 1;
    if (fmv.complete_length <= 7 || (frame[2] | frame[3] << 8) != FMV_MAGIC) return -1;
    fmv.q = frame[4] | frame[5] << 8;
    // A frame may announce more chunks than are stored.
    const uint32_t length = fmv.complete_length < FMV_FRAME_BYTES ? fmv.complete_length : FMV_FRAME_BYTES;
    fmv_bits_start(frame + FMV_FRAME_HEADER, length - FMV_FRAME_HEADER);
    fmv_decode_column = 0;
    // The first slot after the ready pictures. Callers begin a frame only while fewer than
    // FMV_RING are ready, so this never hits the one on screen.
    fmv.target = (fmv_show_index + fmv_frames_ready) % FMV_RING;
    return 1;
}

// At most n macroblock columns: 1 once the frame is whole, 0 before, -1 on a
// damaged bitstream.
int decode_columns(int n) {
    int32_t blocks[6][64];
    for (int c = 0; c < n && fmv_decode_column < FMV_W; ++c) {
        const int x0 = fmv_decode_column;
        // Macroblocks are stored top to bottom within a column, so this loop order must match the
        // bitstream.
        for (int mb = 0; mb < MB_ROWS; ++mb) {
            for (auto &block : blocks)
                if (fmv_decode_block(fmv.q, block) != 0) return -1;
            for (int i = 0; i < 16; ++i)
                for (int j = 0; j < 16; ++j) {
                    // Blocks 0 and 1 are cr and cb, and 2 to 5 are the brightness quarters. Pixel
                    // row 9, column 3 uses block 4, index 11.
                    const int32_t y = blocks[2 + (i / 8) * 2 + j / 8][(i % 8) * 8 + j % 8];
                    // Each colour sample covers 2 by 2 pixels.
                    const int32_t cr = blocks[0][(i / 2) * 8 + j / 2], cb = blocks[1][(i / 2) * 8 + j / 2];
                    // The factors are in 1/1024 units, so 1436 is about 1.402. Adding 128 moves
                    // the zero-centred values into 0-255.
                    const int32_t r = clamp_byte(y + ((cr * 1436) >> 10) + 128);
                    const int32_t g = clamp_byte(y - ((cb * 352) >> 10) - ((cr * 731) >> 10) + 128);
                    const int32_t b = clamp_byte(y + ((cb * 1815) >> 10) + 128);
                    // Red takes the lowest five bits. Mid-grey 128 becomes 16 in each channel,
                    // packed as 16912.
                    fmv_pictures[fmv.target][mb * 16 + i][x0 + j] =
                        uint16_t(r >> 3 | (g >> 3) << 5 | (b >> 3) << 10);
                }
        }
        fmv_decode_column += 16;
    }
    return fmv_decode_column >= FMV_W ? 1 : 0;
}

// Decodes a whole picture in one call, for the prefill in fmv_open, where work is not spread over
// ticks.
int decode_rest() {
    return decode_columns(FMV_W / 16);
}

// The flag limits the call to sound this player started, and to once per video.
void stop_sound() {
    if (!fmv.sound_on) return;
    snd_play_pcm16(nullptr, 0, 0);
    fmv.sound_on = false;
}

void draw() {
    gfx_fill_rect(0, 0, FB_W, FB_H, 0);
    const uint16_t(*picture)[FMV_W] = fmv_pictures[fmv_show_index];
    for (int row = 0; row < FMV_H; ++row) {
        uint16_t *dst = framebuffer[FMV_TOP + row];
        if (fmv_brightness >= 128)
            std::memcpy(dst, picture[row], sizeof picture[row]);
        else
            for (int x = 0; x < FMV_W; ++x) dst[x] = gfx_scale_colour(picture[row][x], fmv_brightness);
    }
}

} // namespace

// Keeps the pointer without copying, so the data must stay unchanged until the last block has been
// decoded.
void fmv_bits_start(const uint8_t *data, uint32_t length) {
    bits = {data, 0, length, 0, 0};
}

// Decodes one 8 by 8 block into zero-centred values. Returns -1 on an invalid code or an overlong
// run, leaving out untouched. The code tables must have been built by fmv_open.
int fmv_decode_block(int32_t q, int32_t *out) {
    int32_t coef[64] = {};
    // The first coefficient has a fixed width and ignores q. A stored 100 becomes 200, and alone
    // it yields a flat block of 25.
    coef[0] = take_signed(10) * 2;
    for (int k = 0;;) {
        const uint32_t window = peek(16);
        int zeros = 0;
        while (zeros < CLASSES && !(window & 0x8000u >> zeros)) ++zeros;
        if (zeros >= CLASSES) return -1;
        const int width = vlc.width[zeros];
        // Shifts the suffix down and masks off the leading 1 above it. For "011" the width is 2
        // and the shift 12, so the index is 2 or 3.
        const VlcCell cell = vlc.cells[zeros][(window >> (16 - zeros - 1 - width)) & ((1u << width) - 1)];
        if (cell.length == 0) return -1;
        skip(cell.length);
        if (cell.run == FMV_RUN_EOB) break;
        int32_t run, level;
        if (cell.run == FMV_RUN_ESCAPE) {
            // An escape spells out run and level, and the level carries its own sign, so no sign
            // bit follows.
            run = int32_t(take(6));
            level = take_signed(10);
        } else {
            run = cell.run;
            level = take(1) ? -cell.level : cell.level;
        }
        // Skips run zero coefficients and lands on the next one: from 0, a run of 2 leads to 3.
        k += run + 1;
        if (k > 63) return -1;
        const int p = FMV_ZIGZAG[k];
        // A level of -512, weight 83 and a 16-bit q can exceed 32 bits before the division.
        const int64_t v = int64_t(level) * FMV_QUANT[p] * q;
        // Divides by 8, rounding halves away from zero: 44 gives 6 and -44 gives -6.
        coef[p] = int32_t(v >= 0 ? (v + 4) / 8 : (v - 4) / 8);
    }
    // Rows of coefficients, then columns, each summed from the lowest frequency.
    float rows[8][8];
    for (int v = 0; v < 8; ++v) {
        const int32_t *f = coef + v * 8;
        // Trailing zeros are left out of the sum. An empty row leaves last at -1 and sums to 0.
        int last = 7;
        while (last >= 0 && f[last] == 0) --last;
        for (int x = 0; x < 8; ++x) {
            float s = 0.0f;
            for (int u = 0; u <= last; ++u) s += float(f[u]) * idct[u][x];
            rows[v][x] = s;
        }
    }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            float s = 0.0f;
            for (int v = 0; v < 8; ++v) s += rows[v][x] * idct[v][y];
            // Damaged coefficients can sum far beyond any colour: kept in a
            // range whose colour arithmetic cannot overflow.
            float r = std::round(s * 0.25f);
            r = r < -1048576.0f ? -1048576.0f : r > 1048576.0f ? 1048576.0f : r;
            out[y * 8 + x] = int32_t(r);
        }
    return 0;
}

// Returns 0 with the video playing, or -1 with the player idle.
int fmv_open(uint32_t entry) {
    // Whatever played before stops, and the stream voice must not play a
    // buffer that is freed.
    stop_sound();
    // Set before the checks, so that every early return leaves fmv_tick with nothing to do.
    fmv.finished = true;
    fmv.skipped = false;
    const int64_t size = res_size(entry);
    if (size < int64_t(FMV_SECTOR_BYTES)) return -1;
    if (!vlc.built) build_vlc();
    build_idct();
    // Sector offsets are 32-bit.
    const uint64_t sectors = uint64_t(size) / FMV_SECTOR_BYTES;
    fmv.entry = entry;
    fmv.sectors = uint32_t(sectors > (uint64_t(1) << 21) ? uint64_t(1) << 21 : sectors);
    fmv.next_sector = 0;
    std::free(fmv_audio_buf);
    fmv_audio_pos = 0;
    // Allows 1500 samples per whole 20480 bytes plus 1500 spare: 204800 bytes give 16500. The
    // buffer is zeroed because it is played at full length, and parts not decoded stay silent.
    const uint64_t cap = uint64_t(size) / 20480 * 1500 + 1500;
    fmv_audio_buf =
        cap <= UINT32_MAX ? static_cast<int16_t *>(std::calloc(size_t(cap), sizeof(int16_t))) : nullptr;
    fmv_audio_cap = fmv_audio_buf ? uint32_t(cap) : 0;
    if (!fmv_audio_buf) return -1;

    fmv_frames_ready = 0;
    fmv_show_index = 0;
    fmv_decode_column = FMV_W;
    fmv_brightness = 128;
    fmv.skip_requested = fmv.skipped = false;
    fmv.finished = fmv.ended = false;
    // Makes the first tick draw the first picture at once.
    fmv.picture_due = true;
    fmv.tick_counter = 0;
    fmv.chunk_counter = 0;
    fmv.collect = 0;
    fmv.complete = false;
    fmv.first_count = 0;
    fmv.history[0] = fmv.history[1] = {0, 0};

    while (fmv_frames_ready < FMV_RING) {
        const int r = prefill_sectors();
        // A video shorter than the ring still plays with the pictures it has.
        if (r < 0) {
            fmv.ended = true;
            break;
        }
        if (r == 0) continue;
        if (begin_frame() < 0 || decode_rest() < 0) {
            // Marks the damaged frame as no longer in progress, or fmv_tick would go on decoding
            // it.
            fmv_decode_column = FMV_W;
            fmv.ended = true;
            break;
        }
        ++fmv_frames_ready;
    }
    if (fmv_frames_ready == 0) {
        fmv.finished = true;
        return -1;
    }
    // Starts only after the prefill, so sound is already decoded. Later ticks fill the rest of the
    // same buffer.
    snd_play_pcm16(fmv_audio_buf, fmv_audio_cap, FMV_PITCH);
    fmv.sound_on = true;
    return 0;
}

// Returns 1 while playing and 0 once the video is over or none is open.
int fmv_tick(const InputFrame *in) {
    // Between videos nothing runs, and the skip flag keeps its value.
    if (fmv.finished) return 0;
    // A key or click only starts the fade. Playback goes on until the brightness drops below zero.
    if (in->key == KEY_RETURN || in->key == KEY_F10 || in->left_pressed)
        fmv.skip_requested = fmv.skipped = true;
    if (fmv.skip_requested) {
        fmv_brightness -= FMV_FADE_STEP;
        if (fmv_brightness < 0) fmv.finished = true;
    }
    if (!fmv.finished) {
        // A full ring pauses reading and decoding until a picture is released.
        if (fmv_frames_ready < FMV_RING) {
            if (!fmv.complete && !fmv.ended && read_sectors(FMV_SECTORS_PER_TICK) < 0) fmv.ended = true;
            // A waiting frame begins only when the previous one is whole, since both share the bit
            // reader and the column position.
            if (fmv.complete && fmv_decode_column >= FMV_W && begin_frame() < 0) fmv.ended = true;
            if (fmv_decode_column < FMV_W) {
                const int r = decode_columns(FMV_COLUMNS_PER_TICK);
                if (r > 0) {
                    ++fmv_frames_ready;
                } else if (r < 0) {
                    fmv_decode_column = FMV_W;
                    fmv.ended = true;
                }
            }
        }
        if (++fmv.tick_counter >= FMV_TICKS_PER_PICTURE) {
            fmv.tick_counter = 0;
            // Needs a successor besides the picture on screen. If decoding is late, the current
            // picture stays up.
            if (fmv_frames_ready >= 2) {
                --fmv_frames_ready;
                fmv_show_index = (fmv_show_index + 1) % FMV_RING;
                // Finishes only when no frame is waiting or half decoded, so the last picture gets
                // its full time.
                fmv.picture_due = true;
            } else if (fmv.ended && !fmv.complete && fmv_decode_column >= FMV_W) {
                fmv.finished = true;
            }
        }
    }
    // During a fade the brightness changes on every tick, so the same picture must be redrawn.
    if (fmv.picture_due || fmv_brightness < 128) draw();
    fmv.picture_due = false;
    if (fmv.finished) {
        stop_sound();
        return 0;
    }
    return 1;
}

// Stays valid after the video finishes, until the next fmv_open clears it.
int fmv_was_skipped() {
    return fmv.skipped ? 1 : 0;
}
