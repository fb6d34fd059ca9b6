// The console main loop's pieces: the event-to-input-frame table, the music
// step against the archive's music stream, and the audio mix through the
// callback.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/flow.h"
#include "console/program.h"
#include "engine/mus.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "host/home.h"
#include "host/music.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/music.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/tempdir.h"

namespace {

// Builds a key-down event. The event is value-initialised, so every field not set here is zero.
// The mod given here travels inside the event and is separate from the modifier state that a case
// hands to fe_build_input.
SDL_Event key(SDL_Keycode sym, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
// Does no clamping, so a case can pass coordinates outside the picture and see what the frame
// makes of them.
SDL_Event motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// Carries its own position, so a press or release moves the pointer with no motion event before
// it.
SDL_Event button(bool down, uint8_t which, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Flattens all ten fields into one string, so a single EXPECT_EQ compares the whole frame and a
// failure prints both sides in full. The fixed text takes 40 characters and ten 32-bit values at
// most 11 each, so 150 plus the terminator fits the buffer.
std::string show(const InputFrame &f) {
    char b[160];
    std::snprintf(b, sizeof b, "{x %d y %d lp %d lr %d rp %d sh %d ct %d ax %d ay %d key %d}", f.x, f.y,
                  f.left_pressed, f.left_released, f.right_pressed, f.shift, f.ctrl, f.arrow_x, f.arrow_y,
                  f.key);
    return b;
}

} // namespace

// What each event (or run of events) in one tick makes of the tick's frame.
TEST(InputFrame, EventToInputFrameTable) {
    struct Case {
        const char *what;
        std::vector<SDL_Event> events;
        // Modifier state at the time the frame is built, from which shift and ctrl come.
        uint16_t mod;
        InputFrame want; // pointer fields included
        // How many times reveal_all toggles during the case; the loop checks only whether that
        // count is odd or even.
        int reveal_flips;
    };
    const InputFrame centre = {160, 120, 0, 0, 0, 0, 0, 0, 0, 0};
    // Copies centre before applying the change, so a case names only the fields that differ and
    // cannot disturb another case.
    auto with = [&](auto change) {
        InputFrame f = centre;
        change(f);
        return f;
    };
    // The inner lambda may hold k by reference because with() runs it before returning.
    auto keyed = [&](int32_t k) { return with([&](InputFrame &f) { f.key = k; }); };
    // Letters are expected as their character codes and F1, F2, F3 and F10 as 256 plus their
    // number, so F10 is 266. The clamp cases fix the picture at 320 by 240: motion(400, -20) must
    // give 319, 0 and motion(-3, 900) must give 0, 239.
    const std::vector<Case> cases = {
        {"nothing: the pointer starts at the centre", {}, 0, centre, 0},
        {"the first key of a tick wins", {key(SDLK_a), key(SDLK_b)}, 0, keyed('a'), 0},
        {"letters are ignored while a GUI key is held",
         {key(SDLK_a, KMOD_LGUI), key(SDLK_b)},
         0,
         keyed('b'),
         0},
        {"digits give no code and leave room for a later key", {key(SDLK_1), key(SDLK_z)}, 0, keyed('z'), 0},
        {"Return", {key(SDLK_RETURN)}, 0, keyed(13), 0},
        {"keypad Enter", {key(SDLK_KP_ENTER)}, 0, keyed(13), 0},
        {"Escape", {key(SDLK_ESCAPE)}, 0, keyed(27), 0},
        {"Backspace", {key(SDLK_BACKSPACE)}, 0, keyed(8), 0},
        {"Tab", {key(SDLK_TAB)}, 0, keyed(9), 0},
        {"Space", {key(SDLK_SPACE)}, 0, keyed(32), 0},
        {"F1", {key(SDLK_F1)}, 0, keyed(257), 0},
        {"F2", {key(SDLK_F2)}, 0, keyed(258), 0},
        {"F3", {key(SDLK_F3)}, 0, keyed(259), 0},
        {"F10", {key(SDLK_F10)}, 0, keyed(266), 0},
        {"Home", {key(SDLK_HOME)}, 0, keyed(288), 0},
        {"other function keys and punctuation give nothing", {key(SDLK_F5), key(SDLK_COMMA)}, 0, centre, 0},
        {"a key repeat counts as a key", {key(SDLK_q, 0, true)}, 0, keyed('q'), 0},
        {"the last arrow of a tick wins, and arrows give no key code",
         {key(SDLK_LEFT), key(SDLK_RIGHT), key(SDLK_k)},
         0,
         with([](InputFrame &f) { f.arrow_x = 1, f.key = 'k'; }),
         0},
        {"Up and Down", {key(SDLK_DOWN), key(SDLK_UP)}, 0, with([](InputFrame &f) { f.arrow_y = -1; }), 0},
        {"holding Right: each repeat steps",
         {key(SDLK_RIGHT, 0, true)},
         0,
         with([](InputFrame &f) { f.arrow_x = 1; }),
         0},
        {"a pointer beyond the picture is clamped to its edge",
         {motion(400, -20)},
         0,
         with([](InputFrame &f) { f.x = 319, f.y = 0; }),
         0},
        {"a pointer beyond the bottom left",
         {motion(-3, 900)},
         0,
         with([](InputFrame &f) { f.x = 0, f.y = 239; }),
         0},
        {"a click within one tick: pressed and released",
         {button(true, SDL_BUTTON_LEFT, 10, 11), button(false, SDL_BUTTON_LEFT, 12, 13)},
         0,
         with([](InputFrame &f) { f.x = 12, f.y = 13, f.left_pressed = 1, f.left_released = 1; }),
         0},
        {"right press",
         {button(true, SDL_BUTTON_RIGHT, 5, 6)},
         0,
         with([](InputFrame &f) { f.x = 5, f.y = 6, f.right_pressed = 1; }),
         0},
        {"the middle button is Space",
         {button(true, SDL_BUTTON_MIDDLE, 1, 2)},
         0,
         with([](InputFrame &f) { f.x = 1, f.y = 2, f.key = 32; }),
         0},
        {"the middle button after a key keeps the key",
         {key(SDLK_m), button(true, SDL_BUTTON_MIDDLE, 1, 2)},
         0,
         with([](InputFrame &f) { f.x = 1, f.y = 2, f.key = 'm'; }),
         0},
        {"Shift from the modifier state", {}, KMOD_RSHIFT, with([](InputFrame &f) { f.shift = 1; }), 0},
        {"Ctrl from the modifier state", {}, KMOD_LCTRL, with([](InputFrame &f) { f.ctrl = 1; }), 0},
        {"Alt and GUI are neither", {}, KMOD_LALT | KMOD_RGUI, centre, 0},
        {"F12 flips reveal-all and gives no key", {key(SDLK_F12), key(SDLK_x)}, 0, keyed('x'), 1},
        {"F12 pressed twice flips back", {key(SDLK_F12), key(SDLK_F12)}, 0, centre, 2},
        {"F12's repeats are ignored",
         {key(SDLK_F12), key(SDLK_F12, 0, true), key(SDLK_F12, 0, true)},
         0,
         centre,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The pending input, the pointer and reveal_all are globals that outlive a tick, so each
        // case resets them or it would inherit the previous case's clicks and position.
        pending_input = {};
        pointer_x = 160, pointer_y = 120;
        reveal_all = 0;
        // The events go in one by one, in order, before the frame is built, which makes them all
        // belong to the same tick.
        for (const SDL_Event &e : c.events) fe_on_event(&e, nullptr);
        InputFrame f;
        fe_build_input(&f, c.mod);
        EXPECT_EQ(show(f), show(c.want));
        EXPECT_EQ(reveal_all, c.reveal_flips % 2);
        // The pending block is cleared; the pointer is kept.
        InputFrame next;
        fe_build_input(&next, 0);
        // For the left-click case the second frame must be 12, 13 with everything else zero:
        // presses, releases, arrows and key last one tick, while the position carries over.
        InputFrame kept = centre;
        kept.x = c.want.x, kept.y = c.want.y;
        EXPECT_EQ(show(next), show(kept));
    }
}

namespace {

// Opens an in-memory archive for one scope. res_open receives the address of the file member, so
// the object must outlive every resource read in the test.
struct Archive {
    fx::MemFile file;
    explicit Archive(const std::map<uint32_t, fx::Bytes> &entries) : file(fx::archive_of(entries)) {
        res_close_all();
        EXPECT_EQ(res_open(&file, fx::mem_read), 0);
    }
    // Runs before the file member is destroyed, so the archive is closed while its backing memory
    // still exists.
    ~Archive() { res_close_all(); }
};

// Member order matters: env reads home's path, so home must be declared first. Both exist before
// SetUp runs, so home_reset_for_tests and the track files work with the temporary directory.
struct MusicHome : ::testing::Test {
    fx::TempDir home;
    fx::ScopedEnv env{"MORVO_VASK_HOME", home.path().string()};
    void SetUp() override {
        home_reset_for_tests();
        music_init(0);
        for (int t = 2; t <= 8; ++t) fx::write_music_track(home.path(), t, 440, 12000, 0.2);
    }
    void TearDown() override { music_init(0); }

    // One tick of the loop's music step, as the frame loop runs it.
    void tick() {
        // The tick and the music step run under the audio lock, but the track is loaded only after
        // unlocking. Moving that call above the unlock would break the check that
        // music_loads_under_lock stays 0. The track number is used only when the step returns
        // true.
        InputFrame in{};
        music_lock_audio();
        fe_tick(&in);
        int32_t track = 0;
        const bool start = fe_music_step(&track);
        music_unlock_audio();
        if (start) fe_play_music_track(track);
    }
};

} // namespace

// Without the archive's music stream the menu music is a WAV track of the
// menu playlist, loaded outside the lock.
TEST_F(MusicHome, WithoutTheStreamTheMenuPlaysAWavTrack) {
    // The single entry is 16 zero bytes under an id that holds no music stream, which the
    // assertion below confirms.
    Archive a({{1000, fx::Bytes(16, 0)}});
    ASSERT_FALSE(mus_stream_present());
    // The end of the title fade: this tick opens the main menu and asks for its music.
    fe_state = FE_TITLE;
    fe_fade_phase = 5;
    fe_brightness = 0;
    tick();
    ASSERT_EQ(fe_music_kind, MUSIC_KIND_MENU);
    ASSERT_NE(music_state.buf, nullptr);
    EXPECT_GE(music_state.current_track, 2);
    EXPECT_LE(music_state.current_track, 8);
    EXPECT_EQ(music_state.playlist_first, music_state.current_track);
    EXPECT_TRUE(music_state.playlist_loop);
    // The one-track menu playlist loops: at its end the same track starts again.
    const int32_t track = music_state.current_track;
    // Setting position to length imitates a track played to its end without running the audio
    // callback.
    music_state.position = music_state.length;
    tick();
    EXPECT_EQ(music_state.current_track, track);
    EXPECT_EQ(music_state.position, 0u);
    EXPECT_EQ(music_loads_under_lock, 0);
}

// With the stream present, the WAV files are never opened.
TEST_F(MusicHome, WithTheStreamTheWavFilesAreNeverOpened) {
    Archive a({{RES_MUSIC + 2, fx::world_music()}});
    music_request_hook = fe_music_request;
    ASSERT_TRUE(mus_stream_present());
    for (int i = 0; i < 5; ++i) tick();
    // SetUp has written the WAV tracks to disk, so a null buffer here means they were left alone,
    // not that they were missing.
    EXPECT_EQ(music_state.buf, nullptr);
    EXPECT_EQ(music_state.last_generation, 0) << "the WAV step did not run";
    music_request_hook = nullptr;
}

// The callback writes every sample (SDL does not clear the stream), adds the
// stream and the WAV music at music_volume, and leaves the bytes of an odd
// length alone.
TEST(AudioCallback, MixArithmeticThroughTheCallback) {
    music_init(0);
    struct Case {
        int16_t sample;
        int32_t volume;
        int16_t out;
    };
    // The expected output is sample times volume divided by 24576, truncated toward zero. For
    // -4001 at 6144 that is -1000.25, giving -1000; rounding down would give -1001.
    const Case cases[] = {
        {0, 6144, 0},          {4000, 6144, 1000},      {-4001, 6144, -1000},
        {32767, 12288, 16383}, {-32768, 12288, -16384}, {1001, 12288, 500},
        {20000, 0, 0},
    };
    for (const Case &c : cases) {
        int16_t *track = static_cast<int16_t *>(std::malloc(4 * sizeof(int16_t)));
        for (int i = 0; i < 4; ++i) track[i] = c.sample;
        music_state.buf = track;
        // Length and position count samples, not bytes.
        music_state.length = 4;
        music_state.position = 0;
        music_volume = c.volume;
        // Filled with a marker and longer than the 11 bytes passed on, so a byte the callback
        // leaves alone still reads 0x55.
        uint8_t stream[13];
        std::memset(stream, 0x55, sizeof stream);
        fe_audio_callback(nullptr, stream, 11); // 5 samples and one spare byte
        // The bytes are copied into an int16_t array rather than read through a cast pointer,
        // which avoids alignment and aliasing trouble.
        int16_t out[5];
        std::memcpy(out, stream, sizeof out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.out) << c.sample << " x " << c.volume << " at " << i;
        EXPECT_EQ(out[4], 0) << "past the track: silence, not what was in the stream";
        EXPECT_EQ(stream[10], 0x55);
        // Five samples were asked for, but the position stops at the track's length.
        EXPECT_EQ(music_state.position, 4u);
        // Leaves no track loaded, which the silence check after the loop relies on.
        fe_play_music_track(0);
    }
    // The last case leaves the global volume at 0, so it is set again here.
    music_volume = 6144;

    // Without a track: silence.
    uint8_t stream[8];
    // A non-zero fill makes the zeros below proof that the callback wrote them.
    std::memset(stream, 0x7F, sizeof stream);
    fe_audio_callback(nullptr, stream, 8);
    for (uint8_t b : stream) EXPECT_EQ(b, 0);
    // A length below one sample writes nothing.
    stream[0] = 0x33;
    fe_audio_callback(nullptr, stream, 1);
    EXPECT_EQ(stream[0], 0x33);
}
