// Stereo IMA ADPCM encoding of the CD music and the music WAV header.
#include "host/adpcm.h"

#include <cstring>

namespace {

// Quantiser step sizes, indexed by a channel's step index (0..88). They grow by roughly a tenth
// per entry, so a few index moves follow a sudden change in loudness.
constexpr int16_t STEPS[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole 4-bit code. Bit 3 is only the sign, so both halves match: small magnitudes
// (0..3) shrink the step slowly, large ones (4..7) widen it fast.
constexpr int8_t INDEX_MOVES[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Bytes are stored one by one, low byte first, so the output is little-endian on every host; bits
// above 16 are dropped, which put32 relies on.
inline void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Branch-free form of the standard comparisons: the codes of audio are not
// predictable, so branches would cost more than the arithmetic.
inline int encode_sample(int &predictor, int &step_index, int sample) {
    const int step = STEPS[step_index];
    const int diff = sample - predictor;
    const int neg = diff >> 31; // -1 when the sample is below the predictor
    // Absolute value: xor with -1 and subtracting -1 negates, while with 0 both leave the value
    // alone.
    int d = (diff ^ neg) - neg;
    int code = neg & 8;
    // The eighth of a step is added whatever the code, as an IMA decoder does, so that delta is
    // exactly what playback will reconstruct. With predictor 0, index 0 (step 7) and sample 10:
    // bit 4 leaves 3, bit 2 (half 3) leaves 0, giving code 6, delta 10 and index 6.
    int delta = step >> 3;
    int m = ~((d - step) >> 31); // -1 when d >= step
    code |= m & 4;
    d -= step & m;
    delta += step & m;
    const int half = step >> 1;
    m = ~((d - half) >> 31);
    code |= m & 2;
    d -= half & m;
    delta += half & m;
    const int quarter = step >> 2;
    m = ~((d - quarter) >> 31);
    code |= m & 1;
    delta += quarter & m;
    int p = predictor + ((delta ^ neg) - neg);
    // The decoder clamps in the same way; the predictor must follow its output, not the true
    // sample, or errors would pile up.
    p = p > 32767 ? 32767 : p;
    p = p < -32768 ? -32768 : p;
    predictor = p;
    int idx = step_index + INDEX_MOVES[code];
    idx = idx < 0 ? 0 : idx;
    idx = idx > 88 ? 88 : idx;
    step_index = idx;
    return code;
}

} // namespace

void disc_ima_encode_block(ImaChannelState state[2], const int16_t *frames, uint8_t *block) {
    for (int c = 0; c < 2; ++c) {
        // The first frame is stored uncoded in the header, which leaves 2040 frames, or 255 groups
        // of 8, for the codes.
        put16(block + c * 4, static_cast<uint16_t>(frames[c]));
        block[c * 4 + 2] = static_cast<uint8_t>(state[c].step_index);
        block[c * 4 + 3] = 0;
    }
    // The two channels are independent chains; keeping them in locals and
    // interleaved lets them run side by side.
    int pl = frames[0], il = state[0].step_index;
    int pr = frames[1], ir = state[1].step_index;
    uint8_t *out = block + 8;
    const int16_t *in = frames + 2; // after the header frame
    for (int g = 0; g < (MUSIC_BLOCK_FRAMES - 1) / 8; ++g) {
        uint32_t left = 0, right = 0;
        for (int k = 0; k < 8; ++k) {
            // The earliest sample takes the lowest four bits, so put32 writes the codes in playing
            // order, low nibble first.
            left |= static_cast<uint32_t>(encode_sample(pl, il, in[2 * k])) << (4 * k);
            right |= static_cast<uint32_t>(encode_sample(pr, ir, in[2 * k + 1])) << (4 * k);
        }
        put32(out, left);
        put32(out + 4, right);
        out += 8;
        in += 16;
    }
    // Only the step indices matter to the next block, which takes its predictors from its own
    // first frame.
    state[0] = {pl, il};
    state[1] = {pr, ir};
}

void disc_music_begin(MusicEncoder *enc) {
    std::memset(enc, 0, sizeof *enc);
}

bool disc_music_add_sector(MusicEncoder *enc, const uint8_t *sector, uint8_t *block) {
    // 294 frames never fill more than one block.
    bool produced = false;
    for (int f = 0; f < MUSIC_FRAMES_PER_SECTOR; ++f) {
        const uint8_t *p = sector + f * 8; // two CD frames of 4 bytes
        const int l0 = static_cast<int16_t>(p[0] | p[1] << 8);
        const int r0 = static_cast<int16_t>(p[2] | p[3] << 8);
        const int l1 = static_cast<int16_t>(p[4] | p[5] << 8);
        const int r1 = static_cast<int16_t>(p[6] | p[7] << 8);
        int16_t *dst = enc->frames + enc->fill * 2;
        // The sum is made in int and cannot overflow; averaging each pair halves the rate.
        dst[0] = static_cast<int16_t>((l0 + l1) / 2);
        dst[1] = static_cast<int16_t>((r0 + r1) / 2);
        if (++enc->fill == MUSIC_BLOCK_FRAMES) {
            disc_ima_encode_block(enc->state, enc->frames, block);
            ++enc->blocks;
            // Frames left in this sector start the next block.
            enc->fill = 0;
            produced = true;
        }
    }
    // Counts frames after halving, and excludes the padding added by disc_music_finish.
    enc->taken += MUSIC_FRAMES_PER_SECTOR;
    return produced;
}

bool disc_music_finish(MusicEncoder *enc, uint8_t *block) {
    // An empty buffer adds no silent block.
    if (enc->fill == 0) return false;
    std::memset(enc->frames + enc->fill * 2, 0, (MUSIC_BLOCK_FRAMES - enc->fill) * 2 * sizeof(int16_t));
    disc_ima_encode_block(enc->state, enc->frames, block);
    ++enc->blocks;
    enc->fill = 0;
    return true;
}

void disc_music_header(uint8_t *h, uint32_t frames, uint32_t blocks) {
    const uint32_t data = blocks * MUSIC_BLOCK_BYTES;
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 60 - 8 + data.
    put32(h + 4, 52 + data);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // 16 common bytes, the 2-byte extension size and the 2-byte extension holding the frames per
    // block.
    put32(h + 16, 20);
    put16(h + 20, 0x0011);
    put16(h + 22, 2);
    put32(h + 24, MUSIC_RATE);
    put32(h + 28, MUSIC_BYTES_PER_SECOND);
    put16(h + 32, MUSIC_BLOCK_BYTES);
    put16(h + 34, 4);
    put16(h + 36, 2);
    put16(h + 38, MUSIC_BLOCK_FRAMES);
    std::memcpy(h + 40, "fact", 4);
    put32(h + 44, 4);
    put32(h + 48, frames);
    std::memcpy(h + 52, "data", 4);
    put32(h + 56, data);
}
