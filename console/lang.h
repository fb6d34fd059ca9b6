// The language choice at start-up: five flags on a turning ring, Left and
// Right turn it by one flag, confirming (or waiting) picks the front one.
#pragma once
#include <cstdint>

struct InputFrame;

constexpr int LANG_COUNT = 5;
constexpr uint32_t LANG_IMAGE = 1591;      // video-memory image
constexpr uint32_t LANG_RECTS = 1592;      // its records: 0 header, 1 backdrop, flag frames
constexpr uint32_t LANG_NAME_FONT = 1599;  // sprite pack of the language names
constexpr uint32_t LANG_TITLE_FONT = 1600; // sprite pack of the heading
constexpr int LANG_FLAG_W = 96, LANG_FLAG_H = 60;
constexpr int LANG_FLAG_FRAMES = 10;
constexpr int32_t LANG_TIMEOUT = 1200; // ticks until the front language is taken
constexpr int32_t LANG_FADE_TICKS = 30;
constexpr int32_t LANG_START_POSITION = 4; // English in front
constexpr int32_t LANG_START_ANGLE = 56;
constexpr int LANG_BACKDROP_BRIGHTNESS = 96;

// By ring position: the name shown (code page 437), the language code of the
// archive names and the first rectangle record of the flag's frames.
extern const char *const LANGUAGE_NAMES[LANG_COUNT];
extern const int32_t LANGUAGE_CODES[LANG_COUNT];
extern const int32_t FLAG_FRAME_BASES[LANG_COUNT];

struct LangState {
    int32_t position;   // ring position in front, 0-4
    int32_t angle;      // current ring angle, degrees
    int32_t target;     // angle the ring turns to
    int32_t step;       // degrees a tick: 0 idle, +2 or -2
    int32_t anim_tick;  // 0-5
    int32_t anim_frame; // 0-9
    int32_t timeout;    // ticks left before the front language is taken
    int32_t fade;       // fade-out ticks left, 0 none
    int32_t result;     // language code chosen
};
extern LangState lang_state;

// Builds the screen and loads the menu sound bank: the bank's result.
int lang_init();
// 1 while the screen runs, 0 when the fade-out after the choice has ended.
int lang_tick(const InputFrame *in);
// The chosen language code 0-4, kept until the next lang_init.
int32_t lang_result();
