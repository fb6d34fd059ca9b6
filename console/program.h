// The console program from the top: fe_main starts the host, makes sure the
// console disc is imported, opens the engine's archives, installs the hooks,
// opens the audio device and runs the frame loop; the event callback that
// gathers each tick's input, the audio callback and the WAV music player.
#pragma once
#include <cstdint>

union SDL_Event;

// The input of one front-end tick.
struct InputFrame {
    int32_t x, y;          // pointer, 0-319 and 0-239
    int32_t left_pressed;  // the left button went down since the previous tick
    int32_t left_released; // the left button went up since the previous tick
    int32_t right_pressed;
    int32_t shift, ctrl; // held
    int32_t arrow_x;     // -1 Left, +1 Right, else 0
    int32_t arrow_y;     // -1 Up, +1 Down, else 0
    int32_t key;         // the first key code typed since the previous tick, 0 none
};
// What fe_on_event gathers between ticks: the same layout; only the pressed,
// released, arrow and key fields are written there.
using PendingInput = InputFrame;

constexpr int32_t KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_RETURN = 13, KEY_ESCAPE = 27, KEY_SPACE = 32;
constexpr int32_t KEY_F1 = 257, KEY_F2 = 258, KEY_F3 = 259, KEY_F10 = 266, KEY_HOME = 288;

extern PendingInput pending_input;
// The pointer in pixels of the logical picture, kept across ticks (starts at the centre).
extern int32_t pointer_x, pointer_y;
// F12's display flag: the map view, hit tests and selection ignore fog; never posted.
extern int32_t reveal_all;

// Hook slots of the console screens, filled by fe_main.
using CommandHookFn = void (*)(uint32_t type, const void *payload, uint64_t length);
using TimeHookFn = uint64_t (*)();
extern CommandHookFn command_hook;
extern TimeHookFn time_hook;

int fe_main(int argc, char **argv);
void fe_on_event(const SDL_Event *event, void *user);
void fe_audio_callback(void *user, uint8_t *stream, int len);
// Replaces the playing WAV track; 0 or less stops the music. Call it without
// the audio lock held: the track is loaded first and only swapped in under it.
void fe_play_music_track(int n);

// The key code of a key (0: none), given the modifiers held.
int32_t fe_key_code(int32_t sym, uint16_t mod);
// Builds the next tick's frame from the pending input and the modifier state,
// and clears the pending input.
void fe_build_input(InputFrame *out, uint16_t mod);
// The WAV music step of one tick, run under the audio lock; returns true with
// the track to start (through fe_play_music_track, after the unlock).
bool fe_music_step(int32_t *track);
