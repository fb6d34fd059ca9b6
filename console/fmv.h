// The full-motion video player: archive entries of 2048-byte sectors that
// interleave compressed picture chunks with two channels of ADPCM sound.
// A few sectors are read and a few macroblock columns decoded each tick into
// a ring of three 320x144 pictures, shown one every fourth tick in a
// letterbox; the sound plays as one mono buffer through the stream voice.
#pragma once
#include <cstdint>

struct InputFrame;

constexpr int FMV_W = 320, FMV_H = 144;
constexpr int FMV_TOP = 48; // framebuffer row of the letterbox's first row
constexpr int FMV_RING = 3;
constexpr uint32_t FMV_SECTOR_BYTES = 2048;
constexpr uint32_t FMV_SECTOR_HEADER = 32;
constexpr uint32_t FMV_PAYLOAD = 2016;
constexpr int FMV_CHUNKS_STORED = 16;
constexpr uint32_t FMV_FRAME_BYTES = FMV_PAYLOAD * FMV_CHUNKS_STORED; // 32256
constexpr uint16_t FMV_TYPE_PICTURE = 0x8001;
constexpr uint16_t FMV_TYPE_SOUND_1 = 0x4242;
constexpr uint16_t FMV_TYPE_SOUND_2 = 0x4269;
constexpr uint16_t FMV_MAGIC = 0x3800;
constexpr uint32_t FMV_FRAME_HEADER = 8;
constexpr int FMV_SCRATCH_SAMPLES = 2048;
constexpr int32_t FMV_PITCH = 2045; // of 4096 = 44100 Hz
constexpr int FMV_SECTORS_PER_TICK = 3;
constexpr int FMV_COLUMNS_PER_TICK = 5;
constexpr int FMV_PREFILL_SECTORS = 64;
constexpr int FMV_TICKS_PER_PICTURE = 4;
constexpr int FMV_FADE_STEP = 8;

// One code of the coefficient table: its bits as '0'/'1' without the sign
// bit, and the run and level it stands for (FMV_RUN_EOB, FMV_RUN_ESCAPE
// for the two special codes, level 0).
struct FmvCode {
    const char *bits;
    int8_t run;
    int8_t level;
};
constexpr int8_t FMV_RUN_EOB = -1;
constexpr int8_t FMV_RUN_ESCAPE = -2;
constexpr int FMV_CODE_COUNT = 113;
extern const FmvCode FMV_CODES[FMV_CODE_COUNT];
// Zig-zag scan position -> raster position, and the quantiser matrix (raster).
extern const uint8_t FMV_ZIGZAG[64];
extern const uint8_t FMV_QUANT[64];

// The picture ring (15-bit colours), the shown slot and the frames decoded
// ahead of it (the shown one included).
extern uint16_t fmv_pictures[FMV_RING][FMV_H][FMV_W];
extern int32_t fmv_frames_ready;
extern int32_t fmv_show_index;
// The next macroblock column of the frame being decoded; 320 = none.
extern int32_t fmv_decode_column;
// 128 = full; falls by 8 a tick while a skip fades the picture out.
extern int32_t fmv_brightness;
// The mono sound buffer the stream voice plays, its write position and size in samples.
extern int16_t *fmv_audio_buf;
extern uint32_t fmv_audio_pos;
extern uint32_t fmv_audio_cap;

// Starts the video of an entry: 0, or -1 when it cannot be opened.
int fmv_open(uint32_t entry);
// 1 while the video plays, 0 when it is finished.
int fmv_tick(const InputFrame *in);
// 1 when the player skipped the last video.
int fmv_was_skipped();

// Steps of the player, open for tests.
// Points the bit reader at `length` bytes (a frame's bitstream).
void fmv_bits_start(const uint8_t *data, uint32_t length);
// Decodes one 8x8 block at quantiser scale q into 64 raster values: 0, or -1
// on a bit pattern that is no code or a coefficient position past 63.
int fmv_decode_block(int32_t q, int32_t *out);
