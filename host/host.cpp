// The SDL window shared by both programs: creating it at a whole-number scale,
// presenting a front end's picture, the event pump with the window keys, 60 Hz
// tick pacing, a microsecond clock and the About box.
#include "host/host.h"

#include "host/platform.h"

#include <SDL.h>
#include <cstdio>

namespace {

// One window, renderer and streaming texture are shared by the functions below.
// host_create_window() sets up the first two, host_present() makes the texture when a picture
// needs it, and host_destroy() releases all three. Event polling and tick pacing are separate
// calls for the program's loop, and pacing shares its replaceable clock with host_time_us().
SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
SDL_Texture *texture = nullptr;
// Size and format the texture was last made with; host_present() compares them to decide whether
// it must be rebuilt.
int texture_w = 0, texture_h = 0;
uint32_t texture_format = 0;

uint64_t sdl_counter() {
    return SDL_GetPerformanceCounter();
}
uint64_t sdl_frequency() {
    return SDL_GetPerformanceFrequency();
}
uint64_t (*clock_counter)() = sdl_counter;
uint64_t (*clock_frequency)() = sdl_frequency;

bool pacing_started = false;
uint64_t last_counter = 0;
uint64_t tick_period = 0;
// Time not yet handed out as ticks, in units of the clock's counter.
uint64_t tick_accumulator = 0;

// Covers both kinds of full screen, so the toggle leaves either one.
constexpr uint32_t FULLSCREEN_MASK = SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;

} // namespace

void (*host_poll_hook)() = nullptr;

// Finds the largest whole scale that leaves 40 units of width and 60 of height free, and never
// goes below 1. For a 320x240 picture in a 1920x1040 area, 4 fits (1280 <= 1880, 960 <= 980) and 5
// does not (1200 > 980). w and h must be positive for the loop to end.
int host_window_scale(bool have_area, int area_w, int area_h, int w, int h) {
    if (!have_area) return 2;
    int k = 1;
    while ((k + 1) * w <= area_w - 40 && (k + 1) * h <= area_h - 60) ++k;
    return k;
}

// On false, whatever was already created stays in the variables above; host_destroy() accepts any
// of them being null.
bool host_create_window(const char *title, int w, int h) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        // A machine without a working sound system still plays, silently:
        // the programs run without an audio device.
        std::fprintf(stderr, "host: no sound (%s)\n", SDL_GetError());
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    }
    SDL_Rect area;
    bool have_area = SDL_GetDisplayUsableBounds(0, &area) == 0;
    int k = host_window_scale(have_area, have_area ? area.w : 0, have_area ? area.h : 0, w, h);
    // Hidden until the renderer exists: making an OpenGL renderer replaces
    // the window, and a shown first window would flash and vanish.
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, k * w, k * h,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_SetWindowMinimumSize(window, w, h);
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Second try without demanding acceleration or vsync, so that any driver SDL has, its software
    // one included, will do.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) return false;
    SDL_ShowWindow(window);
    SDL_RenderSetLogicalSize(renderer, w, h);
    SDL_ShowCursor(SDL_DISABLE);
    host_add_about_menu();
    return true;
}

// The texture goes before its renderer, because SDL frees a renderer's textures along with it and
// the pointer would then be stale. Clearing the pointers makes a repeated call harmless to them.
void host_destroy() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_w = texture_h = 0;
    texture_format = 0;
    SDL_Quit();
}

SDL_Window *host_window() {
    return window;
}
SDL_Renderer *host_renderer() {
    return renderer;
}

void host_set_logical_size(int w, int h) {
    if (renderer) SDL_RenderSetLogicalSize(renderer, w, h);
}

// pixels must hold a full picture of the current logical size, as no size is passed. A change
// through host_set_logical_size() therefore takes effect here, by rebuilding the texture.
void host_present(const void *pixels, int pitch, uint32_t format) {
    if (!renderer) return;
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (!texture || texture_w != w || texture_h != h || texture_format != format) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_w = w;
        texture_h = h;
        texture_format = format;
        if (!texture) return; // this frame is lost; the next one tries again
    }
    SDL_UpdateTexture(texture, nullptr, pixels, pitch);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // Clears the whole output, including the bars beside the picture when the window's shape
    // differs from it.
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void host_toggle_fullscreen() {
    if (!window) return;
    if (SDL_GetWindowFlags(window) & FULLSCREEN_MASK)
        SDL_SetWindowFullscreen(window, 0);
    else
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// Drains the whole queue even after a quit request, so the callback still gets the events behind
// it, and the quit event itself. Returns 0 once quitting was asked for, otherwise 1.
int host_poll_events(HostEventFn callback, void *user) {
    if (host_poll_hook) host_poll_hook();
    int result = 1;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            result = 0;
        } else if (ev.type == SDL_KEYDOWN && ev.key.repeat == 0) {
            const SDL_Keycode key = ev.key.keysym.sym;
            const uint16_t mod = ev.key.keysym.mod;
            const bool alt_or_gui = (mod & (KMOD_ALT | KMOD_GUI)) != 0;
            if (key == SDLK_F11 || ((mod & KMOD_GUI) && key == SDLK_f) ||
                (alt_or_gui && (key == SDLK_RETURN || key == SDLK_KP_ENTER))) {
                host_toggle_fullscreen();
                // Skips the callback, so the front end does not also act on this key press.
                continue;
            }
            if (alt_or_gui && (mod & KMOD_ALT) && key == SDLK_F4) result = 0;
        }
        if (callback) callback(&ev, user);
    }
    return result;
}

// A null argument restores SDL's own function. Install a clock before the first host_ticks_due(),
// which fixes the tick length and starting point from the clock in use.
void host_set_clock(uint64_t (*counter)(), uint64_t (*frequency)()) {
    clock_counter = counter ? counter : sdl_counter;
    clock_frequency = frequency ? frequency : sdl_frequency;
}

int host_ticks_due() {
    const uint64_t now = clock_counter();
    if (!pacing_started) {
        pacing_started = true;
        last_counter = now;
        tick_period = clock_frequency() / HOST_TICKS_PER_SECOND;
        // A zero period would make each later call report the maximum number of ticks.
        if (tick_period == 0) tick_period = 1;
        return 1;
    }
    // What is left after whole ticks carries over, so rounding to calls does not slow the pace.
    // With 1,000,000 counts a second and 60 ticks, the period is 16,666: 40,000 counts give 2
    // ticks and leave 6,668.
    tick_accumulator += now - last_counter;
    last_counter = now;
    int due = 0;
    while (due < HOST_MAX_TICKS_DUE && tick_accumulator >= tick_period) {
        tick_accumulator -= tick_period;
        ++due;
    }
    // A backlog of five or more is dropped rather than caught up.
    if (tick_accumulator >= tick_period) tick_accumulator = 0;
    return due;
}

uint64_t host_time_us() {
    // With 10,000,000 counts a second, 25,000,000 splits into 2 whole seconds and 5,000,000
    // counts, giving 2,000,000 + 500,000 microseconds.
    const uint64_t counter = clock_counter();
    uint64_t freq = clock_frequency();
    if (freq == 0) freq = 1;
    // Split so that counter x 1 000 000 cannot overflow on long uptimes.
    return counter / freq * 1000000u + counter % freq * 1000000u / freq;
}

void host_add_about_menu() {
    if (window) plat_add_about_menu(window);
}

void host_about_box(SDL_Window *win) {
    char title[256];
    plat_window_title(win, title, sizeof title);
    if (!title[0]) std::snprintf(title, sizeof title, "Morvo Vask");
    char body[1024];
    std::snprintf(body, sizeof body,
                  "%s %s\n\n"
                  "It plays Kolvenar II from your own discs.\n"
                  "Made by %s.\n"
                  "%s\n"
                  "%s\n\n"
                  "%s %s\n\n"
                  "Built with SDL 2 (zlib licence).\n\n"
                  "Open the project's page?",
                  title, HOST_VERSION, HOST_MAKER, HOST_LICENCE, HOST_PROJECT_URL, HOST_RIGHTS,
                  HOST_UNOFFICIAL);
    // Only an answer of 1 opens the page; any other result just closes the box.
    if (plat_yes_no_box(win, "About Morvo Vask", body) == 1) plat_open_url(HOST_PROJECT_URL);
}
