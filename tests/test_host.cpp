// The host window: scale, tick pacing through the clock seam, the microsecond
// clock, the event pump's window keys and presenting pictures, under SDL's
// dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <vector>

#include "host/host.h"

namespace {

uint64_t fake_counter = 0;
uint64_t fake_frequency = 6000; // a tick period of 100 counter units
uint64_t read_fake_counter() {
    return fake_counter;
}
uint64_t read_fake_frequency() {
    return fake_frequency;
}

// A window under the dummy video driver, destroyed at the end of the test.
struct DummyWindow {
    explicit DummyWindow(int w = 320, int h = 240) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ok = host_create_window("Morvo Vask", w, h);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    ~DummyWindow() { host_destroy(); }
    bool ok;
};

SDL_Event key_down(SDL_Keycode key, uint16_t mod, uint8_t repeat = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.state = SDL_PRESSED;
    ev.key.repeat = repeat;
    ev.key.keysym.sym = key;
    ev.key.keysym.mod = mod;
    return ev;
}

SDL_Event of_type(uint32_t type) {
    SDL_Event ev{};
    ev.type = type;
    return ev;
}

struct Seen {
    std::vector<SDL_Event> events;
};

void record(const SDL_Event *ev, void *user) {
    if (ev->type == SDL_KEYDOWN || ev->type == SDL_QUIT || ev->type == SDL_USEREVENT)
        static_cast<Seen *>(user)->events.push_back(*ev);
}

bool fullscreen() {
    return (SDL_GetWindowFlags(host_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

} // namespace

TEST(HostScale, LargestWholeFactorThatFits) {
    struct Case {
        bool known;
        int area_w, area_h, w, h, k;
    };
    const Case cases[] = {
        {true, 1920, 1040, 320, 240, 4}, {true, 1920, 1040, 640, 480, 2}, {true, 359, 299, 320, 240, 1},
        {true, 100, 100, 640, 480, 1},   {true, 680, 540, 320, 240, 2},   {true, 679, 540, 320, 240, 1},
        {false, 0, 0, 320, 240, 2},      {false, 0, 0, 640, 480, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_window_scale(c.known, c.area_w, c.area_h, c.w, c.h), c.k)
            << c.area_w << "x" << c.area_h << " for " << c.w << "x" << c.h;
}

TEST(HostTicks, PacesSixtyTicksAndDropsABacklog) {
    host_set_clock(read_fake_counter, read_fake_frequency);
    fake_counter = 123456789; // however long the start took
    EXPECT_EQ(host_ticks_due(), 1);
    struct Step {
        uint64_t advance;
        int due;
    };
    const Step steps[] = {
        {0, 0},      {99, 0}, {1, 1}, // one whole period after 99 + 1
        {450, 4},    {50, 1},         // 4.5 periods: four now, the half is kept
        {250, 2},    {49, 0}, {1, 1}, // 2.5 periods keep 50, which 49 more do not complete
        {500, 4},    {99, 0},         // 5 periods: four, and nothing kept
        {100000, 4}, {99, 0}, {1, 1}, // a long stall is dropped, not caught up
    };
    for (const Step &s : steps) {
        fake_counter += s.advance;
        EXPECT_EQ(host_ticks_due(), s.due) << "after " << s.advance;
    }
}

TEST(HostClock, MicrosecondsWithoutOverflowOnLongUptimes) {
    host_set_clock(read_fake_counter, read_fake_frequency);
    fake_frequency = 1000000000;                             // a nanosecond counter
    fake_counter = 40ull * 24 * 3600 * 1000000000ull + 1500; // 40 days
    EXPECT_EQ(host_time_us(), 40ull * 24 * 3600 * 1000000ull + 1);
    fake_frequency = 3;
    fake_counter = 4;
    EXPECT_EQ(host_time_us(), 1333333u);
}

TEST(HostEvents, WindowKeysAreConsumedAndRepeatsPassThrough) {
    DummyWindow win;
    ASSERT_TRUE(win.ok) << SDL_GetError();
    struct Case {
        SDL_Keycode key;
        uint16_t mod;
        uint8_t repeat;
        bool toggles;
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, 0, true},      {SDLK_F11, KMOD_NONE, 1, false},
        {SDLK_f, KMOD_LGUI, 0, true},        {SDLK_f, KMOD_LALT, 0, false},
        {SDLK_RETURN, KMOD_RALT, 0, true},   {SDLK_KP_ENTER, KMOD_RGUI, 0, true},
        {SDLK_RETURN, KMOD_LCTRL, 0, false}, {SDLK_RETURN, KMOD_LALT, 1, false},
        {SDLK_F4, KMOD_LGUI, 0, false},
    };
    for (const Case &c : cases) {
        const bool before = fullscreen();
        SDL_Event ev = key_down(c.key, c.mod, c.repeat);
        SDL_PushEvent(&ev);
        Seen seen;
        EXPECT_EQ(host_poll_events(record, &seen), 1);
        EXPECT_EQ(fullscreen() != before, c.toggles) << SDL_GetKeyName(c.key) << " mod " << c.mod;
        EXPECT_EQ(seen.events.size(), c.toggles ? 0u : 1u) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    }
}

TEST(HostEvents, AltF4AndQuitEndTheLoopButEverythingIsDelivered) {
    DummyWindow win;
    ASSERT_TRUE(win.ok) << SDL_GetError();
    for (uint16_t mod : {uint16_t(KMOD_LALT), uint16_t(KMOD_RALT | KMOD_LGUI)}) {
        SDL_Event ev = key_down(SDLK_F4, mod);
        SDL_PushEvent(&ev);
        Seen seen;
        EXPECT_EQ(host_poll_events(record, &seen), 0);
        ASSERT_EQ(seen.events.size(), 1u);
        EXPECT_EQ(seen.events[0].key.keysym.sym, SDLK_F4);
    }

    SDL_Event burst[] = {of_type(SDL_USEREVENT), of_type(SDL_QUIT), of_type(SDL_USEREVENT),
                         key_down(SDLK_a, KMOD_NONE), of_type(SDL_USEREVENT)};
    for (SDL_Event &ev : burst) SDL_PushEvent(&ev);
    Seen seen;
    EXPECT_EQ(host_poll_events(record, &seen), 0);
    ASSERT_EQ(seen.events.size(), 5u);
    EXPECT_EQ(seen.events[1].type, uint32_t(SDL_QUIT));
    EXPECT_EQ(seen.events[3].key.keysym.sym, SDLK_a);
    EXPECT_EQ(host_poll_events(record, &seen), 1); // the queue was drained

    // Without a callback the keys and the quit still act.
    SDL_Event f11 = key_down(SDLK_F11, KMOD_NONE), quit = of_type(SDL_QUIT);
    const bool before = fullscreen();
    SDL_PushEvent(&f11);
    SDL_PushEvent(&quit);
    EXPECT_EQ(host_poll_events(nullptr, nullptr), 0);
    EXPECT_NE(fullscreen(), before);
}

// The picture reaches the window scaled to it, and a new size or format makes a new texture.
TEST(HostPresent, ShowsThePictureAtTheLogicalSize) {
    DummyWindow win(320, 240);
    ASSERT_TRUE(win.ok) << SDL_GetError();
    int ww = 0, wh = 0;
    SDL_GetWindowSize(host_window(), &ww, &wh);
    ASSERT_EQ(ww * 240, wh * 320);
    const int k = ww / 320;
    ASSERT_GE(k, 1);

    std::vector<uint16_t> console(320 * 240, 0);
    console[10 * 320 + 20] = 0x001f;   // red
    console[100 * 320 + 300] = 0x7c00; // blue
    host_present(console.data(), 640, SDL_PIXELFORMAT_XBGR1555);
    auto pixel = [&](int x, int y) {
        uint8_t rgb[3] = {0, 0, 0};
        SDL_Rect r{x, y, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(host_renderer(), &r, SDL_PIXELFORMAT_RGB24, rgb, 3), 0)
            << SDL_GetError();
        return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    };
    // Read-back works in output pixels; the picture fills the window k times over.
    SDL_RenderSetLogicalSize(host_renderer(), 0, 0);
    EXPECT_EQ(pixel(20 * k, 10 * k), 0xff0000);
    EXPECT_EQ(pixel(20 * k + k - 1, 10 * k + k - 1), 0xff0000);
    EXPECT_EQ(pixel(300 * k, 100 * k), 0x0000ff);
    EXPECT_EQ(pixel(21 * k, 10 * k), 0);

    host_set_logical_size(ww, wh);
    std::vector<uint8_t> rgb(size_t(ww) * wh * 3, 0);
    uint8_t *p = &rgb[(size_t(5) * ww + 7) * 3];
    p[0] = 1;
    p[1] = 2;
    p[2] = 3;
    host_present(rgb.data(), ww * 3, SDL_PIXELFORMAT_RGB24);
    EXPECT_EQ(pixel(7, 5), 0x010203);
    EXPECT_EQ(pixel(20 * k, 10 * k), 0);
}
