// The console language screen on the synthetic home folder's art: the
// timeout and the fade-out, the keys that confirm, the ring's turn and what
// each position shows, the flags placed far to near with their animation,
// and the screen without its art.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/lang.h"
#include "console/program.h"
#include "engine/eng.h"
#include "engine/snd.h"
#include "tests/fixtures/consoleinput.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

using fx::arrow;
using fx::click;
using fx::idle;
using fx::key;

// A flag colour as the screen lights it: each channel x brightness / 128, at most 31.
uint16_t lit(uint16_t colour, int brightness) {
    uint16_t out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        const int c = std::min(((colour >> shift) & 31) * brightness / 128, 31);
        out = uint16_t(out | c << shift);
    }
    return out;
}
uint16_t backdrop(int x, int y) {
    return gfx_scale_colour(uint16_t(fx::lang_backdrop_colour(x, y) & 0x7FFF), 96);
}

bool all_black() {
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (framebuffer[y][x] != 0) return false;
    return true;
}

bool playing(int item) {
    for (const Voice &v : snd_voices)
        if (v.item && snd_items && v.item == &snd_items[item]) return true;
    return false;
}

struct Lang : ::testing::Test {
    fx::TempDir work;
    fs::path disc = work / "home" / "disc";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    SheetPack packs[2];
    VramSheet fonts[2];

    void open(bool art = true) {
        fx::ConsoleHomeSpec spec;
        spec.wav_music = false;
        spec.language_art = art;
        fx::write_console_home(work / "home", spec);
        ASSERT_EQ(eng_ensure_archives(), 0);
        ASSERT_EQ(lang_init(), 0);
    }
    void TearDown() override { eng_close_archives(); }
    int tick(InputFrame in = idle()) { return lang_tick(&in); }
    int ticks(int n, InputFrame in = idle()) {
        int r = 1;
        for (int i = 0; i < n; ++i) r = tick(in);
        return r;
    }
    // Drawing a text again where the screen draws it changes nothing when it
    // is there already (its pixels are opaque); another text would show.
    void expect_text(uint32_t font_pack, int y, const char *text) {
        SheetPack pack;
        VramSheet sheet;
        ASSERT_EQ(gfx_load_sheet_container(&pack, font_pack), 0);
        ASSERT_EQ(gfx_get_sheet(&pack, 0, &sheet), 0);
        std::vector<uint16_t> before(&framebuffer[0][0], &framebuffer[0][0] + FB_W * FB_H);
        const int w = hud_text_width(&sheet, text, int(std::strlen(text)));
        hud_text_draw(&sheet, 160 - w / 2, y, text, 0);
        std::vector<uint16_t> after(&framebuffer[0][0], &framebuffer[0][0] + FB_W * FB_H);
        EXPECT_EQ(before, after) << text;
        int changed = 0;
        for (int row = y; row < y + 8; ++row)
            for (int x = 0; x < FB_W; ++x) changed += framebuffer[row][x] != backdrop(x, row);
        EXPECT_GT(changed, 0) << text << " is drawn";
    }
};

} // namespace

// Waiting: 1200 ticks, then English and menu sound 2; a 30-tick black
// fade-out that ignores every input; the screen ends on its last tick.
TEST_F(Lang, WaitingTakesEnglishAfterTheTimeoutAndAFadeOut) {
    open();
    for (int t = 1; t < LANG_TIMEOUT; ++t) ASSERT_EQ(tick(), 1) << t;
    EXPECT_EQ(lang_state.fade, 0);
    EXPECT_EQ(tick(), 1);
    EXPECT_EQ(lang_state.fade, LANG_FADE_TICKS);
    EXPECT_EQ(lang_result(), 0);
    EXPECT_TRUE(playing(2));
    const InputFrame noise[] = {key(KEY_RETURN), arrow(1), click(), arrow(-1), key(KEY_F10)};
    for (int t = 1; t < LANG_FADE_TICKS; ++t) {
        ASSERT_EQ(tick(noise[t % 5]), 1) << "fade tick " << t;
        ASSERT_TRUE(all_black()) << "fade tick " << t;
    }
    EXPECT_EQ(lang_state.position, LANG_START_POSITION);
    EXPECT_EQ(lang_state.step, 0);
    EXPECT_EQ(tick(key(KEY_RETURN)), 0);
    EXPECT_EQ(lang_result(), 0);
}

// Each position in front shows its name and gives its code; Enter, F10
// and a left press confirm alike.
TEST_F(Lang, ConfirmingTakesTheLanguageInFront) {
    open();
    struct Case {
        std::vector<int> arrows; // each press waits for the turn to end
        InputFrame confirm;
        int position;
        int32_t code;
    };
    const Case cases[] = {
        {{}, key(KEY_RETURN), 4, 0},
        {{}, key(KEY_F10), 4, 0},
        {{}, click(), 4, 0},
        {{1}, key(KEY_RETURN), 0, 2},
        {{1, 1}, click(), 1, 1},
        {{-1, -1}, key(KEY_F10), 2, 4},
        {{-1}, key(KEY_RETURN), 3, 3},
        {{1, -1}, key(KEY_RETURN), 4, 0},
        {{1, 1, 1, 1, 1}, click(), 4, 0},
        {{-1, -1, -1}, key(KEY_RETURN), 1, 1},
    };
    for (const Case &c : cases) {
        const std::string what = "position " + std::to_string(c.position) + " after " +
                                 std::to_string(c.arrows.size()) + " presses";
        ASSERT_EQ(lang_init(), 0);
        for (int dx : c.arrows) {
            tick(arrow(dx));
            ticks(40);
        }
        tick();
        ASSERT_EQ(lang_state.position, c.position) << what;
        expect_text(LANG_NAME_FONT, 200, LANGUAGE_NAMES[c.position]);
        expect_text(LANG_TITLE_FONT, 40, "Language");
        ASSERT_EQ(tick(c.confirm), 1) << what;
        EXPECT_EQ(lang_result(), c.code) << what;
        EXPECT_EQ(ticks(LANG_FADE_TICKS - 1), 1) << what;
        EXPECT_EQ(tick(), 0) << what;
    }
    // An arrow in the tick that confirms no longer turns the ring: the name
    // shown stays the one taken.
    ASSERT_EQ(lang_init(), 0);
    InputFrame both = key(KEY_RETURN);
    both.arrow_x = 1;
    tick(both);
    EXPECT_EQ(lang_result(), 0);
    EXPECT_EQ(lang_state.position, 4);
    EXPECT_EQ(lang_state.step, 0);
}

// One Right press: the ring turns 2 degrees a tick for 36 ticks to show
// the next flag; arrows during the turn are ignored, the press restarts the
// timeout and plays menu sound 0.
TEST_F(Lang, OneRightPressTurnsTheRingOver36Ticks) {
    open();
    ticks(500);
    EXPECT_EQ(lang_state.timeout, LANG_TIMEOUT - 500);
    tick(arrow(1));
    EXPECT_EQ(lang_state.position, 0);
    EXPECT_EQ(lang_state.target, 344);
    EXPECT_EQ(lang_state.timeout, LANG_TIMEOUT);
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(2));
    for (int t = 2; t <= 36; ++t) {
        ASSERT_EQ(lang_state.angle, (56 - 2 * (t - 1) + 360) % 360) << t;
        ASSERT_EQ(lang_state.step, -2) << t;
        tick(t % 2 ? arrow(-1) : arrow(1));
        ASSERT_EQ(lang_state.position, 0) << t;
        ASSERT_EQ(lang_state.target, 344) << t;
    }
    EXPECT_EQ(lang_state.angle, 344);
    EXPECT_EQ(lang_state.step, 0);
    // Français now stands in front where English stood (box 105..220 x 113..184).
    EXPECT_EQ(framebuffer[150][110], lit(fx::lang_flag_colour(12 + lang_state.anim_frame), 224));
    EXPECT_EQ(framebuffer[113][150], backdrop(150, 113)) << "its top row is transparent";
    tick(arrow(-1));
    EXPECT_EQ(lang_state.position, 4) << "a press after the turn counts";
    EXPECT_EQ(lang_state.step, 2);
}

// The ring at its start (angle 56): five flags by the ring's perspective,
// each lit by its depth and drawn far to near, the front one English; every
// sixth tick the frames advance, wrapping after the tenth.
TEST_F(Lang, FlagsStandOnTheRingFarToNear) {
    open();
    tick();
    struct Pixel {
        const char *what;
        int x, y;
        int index; // colour-table index of frame 0; -1 the backdrop
        int brightness;
    };
    const Pixel pixels[] = {
        {"English (front), left half", 110, 150, 2, 225},
        {"English, right half", 200, 150, 102, 225},
        {"English, its last pixel", 220, 185, 102, 225},
        {"English over Deutsch", 120, 120, 2, 225},
        {"Deutsch through English's transparent top row", 120, 114, 122, 49},
        {"Français, left", 40, 130, 12, 166},
        {"Español, right", 300, 120, 152, 144},
        {"Italiano (farthest), left", 195, 110, 32, 36},
        {"left of English", 104, 150, -1, 0},
        {"right of English", 221, 150, -1, 0},
        {"below English", 150, 186, -1, 0},
        {"a corner", 5, 5, -1, 0},
        {"the other corner", 319, 239, -1, 0},
    };
    const int steps[] = {0, 6, 54, 60};
    int at = 1;
    for (int goal : steps) {
        ticks(goal + 1 - at);
        at = goal + 1;
        const int frame = goal / 6 % LANG_FLAG_FRAMES;
        for (const Pixel &p : pixels) {
            const uint16_t want =
                p.index < 0 ? backdrop(p.x, p.y) : lit(fx::lang_flag_colour(p.index + frame), p.brightness);
            EXPECT_EQ(framebuffer[p.y][p.x], want) << p.what << ", frame " << frame;
        }
    }
}

// Without its records, image and fonts the screen is black and still chooses.
TEST_F(Lang, WithoutItsArtTheScreenIsBlackAndStillChooses) {
    open(false);
    tick(arrow(1));
    ticks(40);
    EXPECT_TRUE(all_black());
    EXPECT_EQ(tick(key(KEY_RETURN)), 1);
    EXPECT_EQ(lang_result(), 2);
    EXPECT_EQ(ticks(LANG_FADE_TICKS), 0);
}
