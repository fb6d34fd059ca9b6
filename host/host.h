// The SDL window shared by both programs: creating it at a whole-number scale,
// presenting a front end's picture, the event pump with the window keys, 60 Hz
// tick pacing, a microsecond clock and the About box.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

constexpr const char *HOST_VERSION = "1.01";
constexpr const char *HOST_MAKER = "zanthex";
constexpr const char *HOST_PROJECT_URL = "https://zanthex.example/morvo-vask";
// Texts that the About box and the setup screen's credits share.
constexpr const char *HOST_LICENCE =
    "Free software under the MIT licence: see the LICENSE file in its source.";
// The setup screen's licence line (with the publisher's rights, to fit one line).
constexpr const char *HOST_LICENCE_LINE =
    "MIT licence: see LICENSE in its source. Kolvenar II and its name belong to its publisher.";
constexpr const char *HOST_RIGHTS =
    "Kolvenar II and its data belong to their publisher; the name is its trademark.";
constexpr const char *HOST_UNOFFICIAL = "Morvo Vask is an unofficial project and includes no game data.";
constexpr int HOST_TICKS_PER_SECOND = 60;
constexpr int HOST_MAX_TICKS_DUE = 4;

// An event handed on by host_poll_events, with the caller's user value.
using HostEventFn = void (*)(const SDL_Event *event, void *user);

bool host_create_window(const char *title, int w, int h);
void host_destroy();
SDL_Window *host_window();
SDL_Renderer *host_renderer();
void host_set_logical_size(int w, int h);
void host_present(const void *pixels, int pitch, uint32_t format);
void host_toggle_fullscreen();
int host_poll_events(HostEventFn callback, void *user);
int host_ticks_due();
uint64_t host_time_us();
void host_add_about_menu();
void host_about_box(SDL_Window *window);

// The window scale: the largest whole factor k >= 1 with k*w <= W-40 and
// k*h <= H-60 for a usable desktop area W x H; 2 when the area is unknown.
int host_window_scale(bool have_area, int area_w, int area_h, int w, int h);

// Seams for tests. The pacing clock (defaults: SDL's performance counter and
// frequency) and a hook called at the start of every host_poll_events, before
// the queue is drained, so a test can feed events frame by frame.
void host_set_clock(uint64_t (*counter)(), uint64_t (*frequency)());
extern void (*host_poll_hook)();
