// The music encoder: CD audio halved in rate to 22050 Hz and coded as stereo
// IMA ADPCM blocks, and the 60-byte header of the music WAV files.
#pragma once
#include <cstdint>

#include "host/import.h"

struct ImaChannelState {
    int32_t predictor;
    int32_t step_index; // 0..88
};

// Encodes 2041 interleaved stereo frames (left, right) into one 2048-byte block.
// Each channel's predictor starts at the block's first frame; the step index
// carries over from the previous block.
void disc_ima_encode_block(ImaChannelState state[2], const int16_t *frames, uint8_t *block);

// One track being encoded: the frame buffer and the counts for the header.
struct MusicEncoder {
    ImaChannelState state[2];
    int16_t frames[MUSIC_BLOCK_FRAMES * 2];
    int fill;        // frames in the buffer
    uint32_t taken;  // frames taken from the CD
    uint32_t blocks; // blocks produced
};

void disc_music_begin(MusicEncoder *enc);
// Halves one 2352-byte CD sector (588 frames of 16-bit little-endian stereo)
// into the buffer. Returns true when a block was completed into `block`.
bool disc_music_add_sector(MusicEncoder *enc, const uint8_t *sector, uint8_t *block);
// Pads a partly filled buffer with silence; true when a block was produced.
bool disc_music_finish(MusicEncoder *enc, uint8_t *block);
// The 60-byte header for the given counts.
void disc_music_header(uint8_t *header, uint32_t frames, uint32_t blocks);
