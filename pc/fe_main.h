// The PC program from the top: start-up, the frame loop that feeds one
// PcInputFrame per 60 Hz tick to the front-end tick, the event and audio
// callbacks, and the picture turned from palette indices into RGB with the
// mouse cursor on it.
#pragma once
#include <cstdint>

union SDL_Event;

constexpr const char *FE_TITLE = "Morvo Vask (PC)";
constexpr const char *FE_TEXT_PC_FILES =
    "The PC CD's files cannot be read. Drag the PC CD's image onto the window again.";
constexpr const char *FE_TEXT_PSX_FILES =
    "MAINDAT.KLV of the PSX disc cannot be read. Drag the PSX disc image onto the window again.";
constexpr const char *FE_TEXT_PC_ART = "The PC CD's art cannot be read.";
constexpr int FE_PITCH = 640 * 3;

// Key codes beyond the characters.
constexpr int32_t FE_KEY_F1 = 257; // F1..F12 are 257..268
constexpr int32_t FE_KEY_PAUSE = 288;

// The input of one tick, twelve signed 32-bit fields in this order.
struct PcInputFrame {
    int32_t pointer_x, pointer_y;
    int32_t left_pressed, left_released, left_held, right_pressed;
    int32_t shift, ctrl, alt;
    int32_t key;
    int32_t arrow_x, arrow_y;
};

// Filled by fe_on_event (only the pressed, released and key fields), cleared
// at every tick; the pointer and the left-button-down flag persist.
extern PcInputFrame fe_pending;
extern int32_t fe_pointer_x, fe_pointer_y;
extern int32_t fe_left_down;

// Microseconds; the in-game tick and the map view time themselves with it.
extern uint64_t (*time_hook)();

// The key code of an SDL key, 0 for a key that gives none.
int32_t fe_key_code(int32_t sym);
// Builds the tick's input from the pending block, the modifier state and the
// keyboard state (indexed by scancode), then clears the pending block.
PcInputFrame fe_build_input(uint16_t mod, const uint8_t *keys, int key_count);
void fe_on_event(const SDL_Event *event, void *user);
void fe_audio_callback(void *user, uint8_t *stream, int bytes);
// The presented picture: pc_frame through the palette, then the cursor.
void fe_compose_picture(uint8_t *rgb);
// The picture of the last frame (640 x 480 x 3).
const uint8_t *fe_picture();

int fe_main(int argc, char **argv);

// Seam for tests: when set, the error boxes go here instead of to SDL.
extern void (*fe_error_box_hook)(const char *text);
