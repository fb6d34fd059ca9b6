// The PC main loop's pieces: key codes, the input record built from events
// and keyboard state, the audio callback's settings and volume, the
// interface strings, the cursors and the presented picture.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/snd.h"
#include "host/music.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;

// The event is zeroed first, so a field not set here, such as the scancode, reads as 0. The
// modifiers travel inside the key event itself, apart from the modifier state that tick() passes
// in.
SDL_Event key(SDL_Keycode sym, uint16_t mod = 0, uint8_t repeat = 0) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    ev.key.keysym.mod = mod;
    ev.key.repeat = repeat;
    return ev;
}

// One helper serves both presses and releases, by the type passed in. The coordinates matter,
// since the tests expect a button event to move the pointer without a motion event.
SDL_Event button(uint32_t type, uint8_t which, int x, int y) {
    SDL_Event ev{};
    ev.type = type;
    ev.button.button = which;
    ev.button.x = x;
    ev.button.y = y;
    return ev;
}

SDL_Event motion(int x, int y) {
    SDL_Event ev{};
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    return ev;
}

// Events go straight to fe_on_event and not through SDL's queue. Their effect builds up in the
// program's input state until the next tick() reads it.
void feed(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event &e : events) fe_on_event(&e, nullptr);
}

// Builds the input record of one tick, which also uses up the pending key and button presses. A
// second call with no events in between therefore shows what was cleared and what is still held.
PcInputFrame tick(std::initializer_list<SDL_Scancode> held = {}, uint16_t mod = 0) {
    // One byte for each scancode SDL defines, so that any scancode in the held list indexes inside
    // the array.
    std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
    for (SDL_Scancode s : held) keys[s] = 1;
    return fe_build_input(mod, keys.data(), int(keys.size()));
}

// The PC data of the home fixture, opened from a folder.
struct PcData {
    // Members are destroyed after the destructor's body has run, so the archives are closed before
    // this folder object goes away.
    fx::TempDir dir;
    explicit PcData(fx::PcArchiveSet set = fx::pc_archive_set()) {
        // The archive number in the set is the index into this table, so it has to lie between 0
        // and 4.
        const char *names[5] = {"MAINDAT.KLV", "REZDAT.KLV", "STRDAT.KLV", "SFXDAT.SUD", "SNDDAT.KLV"};
        for (const auto &[n, entries] : set) fx::write_file(dir / names[n], fx::pc_archive_file(entries));
        for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, dir.path().string().c_str());
    }
    // Cursors, strings and archives are global to the program. The strings above all must be
    // freed: text_load_tables keeps a table it already has, so a leftover one would answer for the
    // next test's data.
    ~PcData() {
        hud_free_cursors();
        text_free_tables();
        arc_close_all();
    }
};

} // namespace

TEST(PcInput, KeyCodes) {
    struct Case {
        SDL_Keycode sym;
        int32_t code;
    };
    // Letters and digits keep their ASCII codes, and function keys count up from F1 at 257, so F10
    // is 257 + 9 = 266. Plus and equals share 43. Code 0 means unmapped, which includes F13
    // although F12 has a code.
    const Case cases[] = {
        {SDLK_a, 'a'},   {SDLK_z, 'z'},     {SDLK_0, '0'},       {SDLK_9, '9'},     {SDLK_BACKSPACE, 8},
        {SDLK_TAB, 9},   {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_ESCAPE, 27}, {SDLK_SPACE, 32},
        {SDLK_PLUS, 43}, {SDLK_EQUALS, 43}, {SDLK_KP_PLUS, 43},  {SDLK_MINUS, 45},  {SDLK_KP_MINUS, 45},
        {SDLK_F1, 257},  {SDLK_F10, 266},   {SDLK_F12, 268},     {SDLK_PAUSE, 288}, {SDLK_LSHIFT, 0},
        {SDLK_UP, 0},    {SDLK_KP_1, 0},    {SDLK_F13, 0},       {SDLK_PERIOD, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(fe_key_code(c.sym), c.code) << SDL_GetKeyName(c.sym);
}

TEST(PcInput, TheFirstMappedKeyOfATickCounts) {
    struct Case {
        const char *what;
        std::vector<SDL_Event> events;
        int32_t key;
    };
    const Case cases[] = {
        {"an unmapped key leaves room for a mapped one", {key(SDLK_LSHIFT), key(SDLK_b)}, 'b'},
        {"after a mapped key the rest are ignored", {key(SDLK_a), key(SDLK_b), key(SDLK_c)}, 'a'},
        {"repeats count", {key(SDLK_x, 0, 1)}, 'x'},
        {"keys with a GUI key held are ignored", {key(SDLK_q, KMOD_LGUI), key(SDLK_w)}, 'w'},
        {"none", {}, 0},
    };
    for (const Case &c : cases) {
        // The events are a vector here, which feed() does not take, so they are passed on one by
        // one.
        for (const SDL_Event &e : c.events) fe_on_event(&e, nullptr);
        EXPECT_EQ(tick().key, c.key) << c.what;
        // This second tick also leaves no key pending, so the next case starts empty.
        EXPECT_EQ(tick().key, 0) << c.what << ": cleared at the tick";
    }
}

// The steps share the program's input state, so their order matters: a button left down or a
// pointer position carries over into the next step.
TEST(PcInput, ButtonsPointerArrowsAndModifiers) {
    // A click shorter than a tick: pressed, released and held together.
    feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20),
          button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21)});
    PcInputFrame f = tick();
    EXPECT_EQ(f.left_pressed, 1);
    EXPECT_EQ(f.left_released, 1);
    EXPECT_EQ(f.left_held, 1);
    EXPECT_EQ(f.pointer_x, 11);
    EXPECT_EQ(f.pointer_y, 21);
    f = tick();
    EXPECT_EQ(f.left_pressed + f.left_released + f.left_held, 0);
    // Held across ticks; the right button only presses; the middle does nothing.
    feed({button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5),
          button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 6, 6),
          button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7, 7)});
    f = tick();
    EXPECT_EQ(f.left_pressed, 1);
    EXPECT_EQ(f.right_pressed, 1);
    // The middle button sets no flag, yet its event came last and its position is the one
    // reported.
    EXPECT_EQ(f.pointer_x, 7);
    f = tick();
    EXPECT_EQ(f.left_pressed, 0);
    EXPECT_EQ(f.left_held, 1);
    EXPECT_EQ(f.right_pressed, 0);
    feed({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 7)});
    EXPECT_EQ(tick().left_held, 1) << "the right button's release leaves the left held";
    feed({button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 7, 7)});
    EXPECT_EQ(tick().left_held, 0);
    // The pointer is clamped to the picture.
    feed({motion(700, -5)});
    f = tick();
    // 700 becomes 639, the last column, and -5 becomes 0.
    EXPECT_EQ(f.pointer_x, 639);
    EXPECT_EQ(f.pointer_y, 0);
    // Arrows every tick while held, without key events.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tick({SDL_SCANCODE_RIGHT}).arrow_x, 1);
    // Left gives -1 and right gives 1, so both held together cancel out.
    EXPECT_EQ(tick({SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT}).arrow_x, 0);
    EXPECT_EQ(tick({SDL_SCANCODE_LEFT}).arrow_x, -1);
    EXPECT_EQ(tick({SDL_SCANCODE_UP}).arrow_y, -1);
    EXPECT_EQ(tick({SDL_SCANCODE_DOWN}).arrow_y, 1);
    struct Mods {
        uint16_t mod;
        int shift, ctrl, alt;
    };
    // Either side's key sets the flag, flags combine freely, and caps lock counts as none of them.
    const Mods mods[] = {{KMOD_LSHIFT, 1, 0, 0}, {KMOD_RSHIFT, 1, 0, 0}, {KMOD_LCTRL, 0, 1, 0},
                         {KMOD_RCTRL, 0, 1, 0},  {KMOD_LALT, 0, 0, 1},   {KMOD_RALT | KMOD_LSHIFT, 1, 0, 1},
                         {KMOD_CAPS, 0, 0, 0}};
    for (const Mods &m : mods) {
        f = tick({}, m.mod);
        EXPECT_EQ(f.shift, m.shift) << m.mod;
        EXPECT_EQ(f.ctrl, m.ctrl) << m.mod;
        EXPECT_EQ(f.alt, m.alt) << m.mod;
    }
}

namespace {

// A music track of known samples, as the player would hold it.
struct FakeTrack {
    // music_state points into this vector, so the object must outlive each callback that plays it.
    // Only one may exist at a time, because the destructor clears the shared state whichever track
    // it holds.
    std::vector<int16_t> samples;
    explicit FakeTrack(std::vector<int16_t> s) : samples(std::move(s)) {
        music_state.buf = samples.data();
        // The length and the position count 16-bit samples, not bytes.
        music_state.length = uint32_t(samples.size());
        music_state.position = 0;
    }
    ~FakeTrack() {
        // Cleared before the vector is freed, so the player's state is not left with a dangling
        // pointer.
        music_state.buf = nullptr;
        music_state.length = 0;
        music_state.position = 0;
    }
};

// The buffer starts out full of 1234, so a silent result proves that the callback wrote zeros. The
// count is in samples, and the callback takes bytes, two for each sample.
std::vector<int16_t> callback(int count) {
    std::vector<int16_t> out(size_t(count), 1234);
    fe_audio_callback(nullptr, reinterpret_cast<uint8_t *>(out.data()), count * 2);
    return out;
}

} // namespace

TEST(PcAudio, SettingsAndTheMasterVolume) {
    // For example 401 / 2 = 200, and 200 x 6144 / 12288 = 100; 32767 gives 16383 and then 8191.
    music_volume = 6144; // a quarter of full scale: sample / 2 x 6144 / 12288
    struct Case {
        const char *what;
        int sound, music, volume;
        std::vector<int16_t> want;
        uint32_t position;
    };
    const std::vector<int16_t> track = {4000, -4000, 401, -401, 32767, -32768};
    // Volume scales the mixed value in tenths: at 5, 8191 x 5 / 10 = 4095.5 is cut to 4095. Each
    // row expects position 6, since a silenced track must still move on by the six samples asked
    // for.
    const Case cases[] = {
        {"music alone, full volume", 1, 1, 10, {1000, -1000, 100, -100, 8191, -8192}, 6},
        {"effects off, music on: only music", 0, 1, 10, {1000, -1000, 100, -100, 8191, -8192}, 6},
        {"both off: silent, the track keeps its place", 0, 0, 10, {0, 0, 0, 0, 0, 0}, 6},
        {"volume 0 silences", 1, 1, 0, {0, 0, 0, 0, 0, 0}, 6},
        {"volume 5 halves toward zero", 1, 1, 5, {500, -500, 50, -50, 4095, -4096}, 6},
        {"volume above 10 acts as 10", 1, 1, 15, {1000, -1000, 100, -100, 8191, -8192}, 6},
        {"volume below 0 acts as 0", 1, 1, -3, {0, 0, 0, 0, 0, 0}, 6},
    };
    for (const Case &c : cases) {
        FakeTrack t(track);
        cfg_sound = c.sound;
        cfg_music = c.music;
        cfg_volume = c.volume;
        EXPECT_EQ(callback(6), c.want) << c.what;
        EXPECT_EQ(music_state.position, c.position) << c.what;
    }
    // Music off still ends the track on time: the position stops at the end.
    FakeTrack t(track);
    cfg_music = 0;
    cfg_sound = 1;
    cfg_volume = 10;
    (void)callback(4);
    EXPECT_EQ(music_state.position, 4u);
    (void)callback(4);
    // Four samples are asked for with two left, so the position goes from 4 to 6 and not to 8.
    EXPECT_EQ(music_state.position, 6u);
    // A buffer of one byte mixes nothing.
    int16_t one = 77;
    cfg_music = 1;
    music_state.position = 0;
    // One byte is half a sample, so the sample count comes to 0 and the track must not move.
    fe_audio_callback(nullptr, reinterpret_cast<uint8_t *>(&one), 1);
    EXPECT_EQ(music_state.position, 0u);
    // These settings are globals that outlive the test, so they are left on and at full volume.
    cfg_volume = 10;
    cfg_sound = cfg_music = 1;
}

TEST(PcText, InterfaceStringsAndTheLookupRule) {
    fx::PcArchiveSet set = fx::pc_archive_set();
    PcData data(set);
    EXPECT_STREQ(text_ui(0), "") << "not loaded yet";
    ASSERT_EQ(text_load_tables(), 0);
    // Each fixture string carries its own index, so a lookup that is shifted by mistake shows in
    // the text.
    EXPECT_STREQ(text_ui(5), "ui 5");
    EXPECT_STREQ(text_ui(393), "ui 393");
    EXPECT_STREQ(text_ui(394), "ui 391") << "from 394 on, item id - 3";
    EXPECT_STREQ(text_ui(422), "ui 419");
    EXPECT_STREQ(text_ui(423), "") << "past the count";
    EXPECT_STREQ(text_ui(-1), "");

    // The rule on hostile lists: a missing zero ends at the entry's end, an
    // offset at or past the end and a table cut short give "".
    struct Case {
        const char *what;
        Bytes entry;
        int index;
        const char *want;
    };
    // Dropping the last byte removes the zero after "cd", so only the entry's length can end that
    // string.
    Bytes unended = fx::text_table({"ab", "cd"});
    unended.pop_back();
    Bytes past = fx::text_table({"ab", "cd"});
    // The count is at byte 0 and offset i at 2 + 2 x i, so byte 4 is the offset of string 1. It
    // now equals the entry's size, one past the last valid byte.
    fx::put_u16(past, 4, uint16_t(past.size()));
    Bytes cut = fx::text_table({"ab"});
    fx::put_u16(cut, 0, 40); // claims 40 items, its offsets run out
    // Index 30 is below the claimed count of 40, so the count alone does not reject it. Its offset
    // would be at byte 62, far beyond this short entry.
    const Case cases[] = {
        {"one byte", {1}, 0, ""},
        {"a string without its zero", unended, 1, "cd"},
        {"offset at the end", past, 1, ""},
        {"offsets past the entry", cut, 30, ""},
        {"a good one", fx::text_table({"x", "yz"}), 1, "yz"},
    };
    for (const Case &c : cases) {
        fx::TempDir dir;
        fx::write_file(dir / "STRDAT.KLV", fx::pc_archive({c.entry}));
        // This puts another folder's archive in the slot that the outer data had opened.
        arc_open(ARC_STRDAT, dir.path().string().c_str());
        TextList list{};
        // Loading succeeds even for a malformed list; the lookup is where bad offsets have to be
        // caught.
        ASSERT_EQ(text_list_load(&list, ARC_STRDAT, 0), 0) << c.what;
        EXPECT_STREQ(text_list_string(&list, c.index), c.want) << c.what;
        text_list_free(&list);
    }
    EXPECT_STREQ(text_list_string(nullptr, 0), "");
    // Loaded once: a changed archive does not change the strings.
    arc_close_all();
    // The archives are closed by now, so success can only come from the tables still in memory.
    EXPECT_EQ(text_load_tables(), 0);
    EXPECT_STREQ(text_ui(7), "ui 7");
    // Freeing forgets the loaded tables, so the next load has to read the closed archives and
    // fails.
    text_free_tables();
    EXPECT_EQ(text_load_tables(), -1) << "missing";
}

TEST(PcCursor, DrawnAtThePointerMinusTheHotSpotAndClipped) {
    PcData data;
    ASSERT_EQ(hud_load_cursors(), 0);
    const Bytes c0 = fx::pc_cursor(0), pal = fx::pc_cursor_palette();
    // The header holds four 16-bit values: hot spot x and y, width and height. The low bytes are
    // enough for values below 256, and the pixels start at byte 8.
    const int hx = c0[0], hy = c0[2], w = c0[4], h = c0[6];
    // 0x11 marks pixels that nothing has drawn on.
    std::vector<uint8_t> rgb(640 * 480 * 3, 0x11);
    // Walks the cursor's own pixels and works out where each one lands. Those outside the picture
    // are skipped, index 0 must leave the background, and the rest must show their palette colour
    // expanded from 6 bits. A failed ASSERT here leaves only the lambda, not the test.
    auto expect_cursor_at = [&](int x, int y, const char *what) {
        for (int r = 0; r < h; ++r)
            for (int k = 0; k < w; ++k) {
                const int px = x - hx + k, py = y - hy + r;
                if (px < 0 || py < 0 || px >= 640 || py >= 480) continue;
                const uint8_t v = c0[size_t(8 + r * w + k)];
                const uint8_t *got = &rgb[size_t(py * 640 + px) * 3];
                if (v == 0) {
                    ASSERT_EQ(got[0], 0x11) << what << " transparent at " << k << "," << r;
                } else {
                    ASSERT_EQ(got[0], fx::expand6(pal[3 * v])) << what;
                    ASSERT_EQ(got[1], fx::expand6(pal[3 * v + 1])) << what;
                    ASSERT_EQ(got[2], fx::expand6(pal[3 * v + 2])) << what;
                }
            }
    };
    hud_draw_cursor(rgb.data(), 0, 100, 50);
    expect_cursor_at(100, 50, "inside");
    // These pointers lie at the top left corner, the bottom right corner and outside the left
    // edge. The buffer is refilled each time so that an earlier cursor cannot pass for the new
    // one.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{639, 479}, std::pair{-3, 5}}) {
        std::fill(rgb.begin(), rgb.end(), 0x11);
        hud_draw_cursor(rgb.data(), 0, x, y);
        expect_cursor_at(x, y, "at an edge");
    }
    std::fill(rgb.begin(), rgb.end(), 0x11);
    hud_draw_cursor(rgb.data(), 22, 100, 50);
    hud_draw_cursor(rgb.data(), -1, 100, 50);
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v == 0x11; })) << "no such cursor";
}

TEST(PcCursor, MissingAndMalformedImages) {
    fx::PcArchiveSet set = fx::pc_archive_set();
    Bytes bad = fx::pc_cursor(3);
    fx::put_u16(bad, 4, 200); // 200 columns do not fit in the entry
    // Cursor n is entry 301 + n of archive 0, and entry 2 is the cursors' palette.
    set[0][301 + 3] = bad;
    set[0][2] = Bytes(100, 7); // a palette too short: black cursors
    {
        // The inner block ends this data before the second PcData below is built. Otherwise its
        // destructor would close the archives and free the cursors after the new ones were opened.
        PcData data(set);
        // A malformed cursor 3 or palette does not fail the load. Cursor 3 then draws nothing,
        // while cursor 1 still draws.
        ASSERT_EQ(hud_load_cursors(), 0);
        std::vector<uint8_t> rgb(640 * 480 * 3, 0x11);
        hud_draw_cursor(rgb.data(), 3, 100, 100);
        EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t v) { return v == 0x11; }));
        hud_draw_cursor(rgb.data(), 1, 100, 100);
        size_t black = 0, other = 0;
        // Pixels still at 0x11 are counted in neither total, so a coloured cursor pixel would show
        // up in other.
        for (size_t i = 0; i < rgb.size(); i += 3) {
            if (rgb[i] == 0 && rgb[i + 1] == 0 && rgb[i + 2] == 0)
                ++black;
            else if (rgb[i] != 0x11)
                ++other;
        }
        EXPECT_GT(black, 20u) << "without a palette cursors draw in black";
        EXPECT_EQ(other, 0u);
    }
    set[0].erase(301);
    PcData data(set);
    EXPECT_EQ(hud_load_cursors(), -1) << "cursor 0 missing";
}

TEST(PcPicture, PaletteIndicesBecomeRgbAndTheCursorGoesOnTop) {
    PcData data;
    ASSERT_EQ(hud_load_cursors(), 0);
    const Bytes pal = fx::distinct_palette6();
    gfx_set_palette(pal.data(), 0, 256);
    // 7 shares no factor with 256, so each run of 256 pixels uses all 256 palette indices.
    for (int i = 0; i < GFX_W * GFX_H; ++i) pc_frame[i] = uint8_t(i * 7);
    // Far outside the picture, so the pointer is clamped to (639, 479) and most of the picture
    // stays free of the cursor.
    SDL_Event far = motion(5000, 5000);
    fe_on_event(&far, nullptr);
    std::vector<uint8_t> rgb(640 * 480 * 3);
    fe_compose_picture(rgb.data());
    const Bytes c0 = fx::pc_cursor(0);
    const int hx = c0[0], hy = c0[2];
    for (int i = 0; i < GFX_W * GFX_H; ++i) {
        const int x = i % GFX_W, y = i / GFX_W;
        // The pixel's place within the cursor image, whose top left corner is at the pointer minus
        // the hot spot. Only opaque cursor pixels are skipped, so the picture must show through
        // the transparent ones.
        const int cx = x - (639 - hx), cy = y - (479 - hy);
        if (cx >= 0 && cy >= 0 && cx < c0[4] && cy < c0[6] && c0[size_t(8 + cy * c0[4] + cx)] != 0) continue;
        const uint8_t v = uint8_t(i * 7);
        ASSERT_EQ(rgb[size_t(3 * i)], fx::expand6(pal[3 * v])) << i;
        ASSERT_EQ(rgb[size_t(3 * i + 1)], fx::expand6(pal[3 * v + 1])) << i;
        ASSERT_EQ(rgb[size_t(3 * i + 2)], fx::expand6(pal[3 * v + 2])) << i;
    }
    // The cursor sits at the clamped pointer (639, 479) minus its hot spot.
    const Bytes cpal = fx::pc_cursor_palette();
    const uint8_t v = c0[size_t(8 + 0 * c0[4] + 0)];
    // The cursor's top left pixel has to be opaque, or the colour compared below would belong to
    // the picture.
    ASSERT_NE(v, 0);
    // With a hot spot of (0, 0) this would be (479 x 640 + 639) x 3 = 921597, the last pixel of
    // the buffer.
    const size_t corner = size_t((479 - hy) * 640 + (639 - hx)) * 3;
    EXPECT_EQ(rgb[corner], fx::expand6(cpal[3 * v]));
}
