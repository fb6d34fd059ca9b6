// The PC widget toolkit through its results and its pictures: a redraw happens
// exactly when what is shown changes; clicks and keys act once, only inside
// and never in the tick after an invalidation; hotkeys and highlighted texts;
// check boxes, sliders, selectors and text blocks; backgrounds, panels and
// fades with their caches; the loading of the menu art. And the settings
// panel built with them: what its widgets set, when it writes the file, the
// board's rows and restart question, its pictures and the audio it governs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/snd.h"
#include "host/music.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/wdg.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/pcmenu.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;

// The PC data of the home fixture opened from a folder, with the fonts.
struct PcData {
    fx::TempDir dir;
    // Writes the archives of `set` to the folder before opening every slot from it, and only then
    // loads the fonts. A test passes a spoiled set to see how loading copes with missing or short
    // entries.
    explicit PcData(const fx::PcArchiveSet &set = fx::pc_archive_set()) {
        const char *names[5] = {"MAINDAT.KLV", "REZDAT.KLV", "STRDAT.KLV", "SFXDAT.SUD", "SNDDAT.KLV"};
        // The set's key is the archive number and indexes `names`, so it must stay within 0..4. An
        // archive left out of the set gets no file.
        for (const auto &[n, entries] : set) fx::write_file(dir / names[n], fx::pc_archive_file(entries));
        for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, dir.path().string().c_str());
        gfx_load_fonts();
    }
    // The backgrounds, fonts and cursors are global state, so they are dropped here together with
    // the archives. The body runs before `dir` is destroyed, so the archives are closed while
    // their folder still exists.
    ~PcData() {
        wdg_free_backgrounds();
        gfx_free_fonts();
        hud_free_cursors();
        arc_close_all();
    }
};

// The art palette as the current one: the art's remap is then the identity.
void art_palette_current() {
    const Bytes pal = fx::distinct_palette6();
    gfx_set_palette(pal.data(), 0, 256);
}

// The base of all the input helpers: `{}` zeroes the buttons and the key, and only the pointer is
// set.
PcInputFrame at(int x, int y) {
    PcInputFrame in{};
    in.pointer_x = x;
    in.pointer_y = y;
    return in;
}
// The tick in which the button goes down carries both flags: pressed for the edge, held for the
// state. A later tick of the same press comes from `held`, without the edge.
PcInputFrame press(int x, int y) {
    PcInputFrame in = at(x, y);
    in.left_pressed = in.left_held = 1;
    return in;
}
PcInputFrame held(int x, int y) {
    PcInputFrame in = at(x, y);
    in.left_held = 1;
    return in;
}
PcInputFrame release(int x, int y) {
    PcInputFrame in = at(x, y);
    in.left_released = 1;
    return in;
}
// A press and a release that fall into one tick. `left_held` stays set from `press`, so all three
// flags are on together.
PcInputFrame click(int x, int y) {
    PcInputFrame in = press(x, y);
    in.left_released = 1;
    return in;
}
// The default pointer position lies away from the widgets these tests place, so a key tick neither
// hovers nor clicks anything by accident.
PcInputFrame key(int32_t k, int x = 600, int y = 470) {
    PcInputFrame in = at(x, y);
    in.key = k;
    return in;
}

// The screen under test: any function, and what the passes saw.
struct Screen {
    // A `std::function` because the bodies are lambdas that capture a test's locals, while the
    // toolkit is handed the plain function `run_body`, which forwards to it.
    std::function<void()> body;
    int input_runs = 0, draws = 0;
    int draw_results = 0; // widget results seen while drawing (must stay 0)
};
// Global because `run_body` takes no argument. It outlives the tests while its body captures their
// locals by reference, so each test must install its own body before its first tick.
Screen screen;

// The same body runs for the input pass and the draw pass; `wdg_is_drawing` tells them apart, and
// the two counters let a test see which passes took place.
void run_body() {
    if (wdg_is_drawing())
        ++screen.draws;
    else
        ++screen.input_runs;
    screen.body();
}

// One front-end tick of the screen: the id the input pass activated.
int32_t tick(const PcInputFrame &in) {
    // The input pass comes first, so that a value it changes is already in the picture that the
    // redraw check then composes. Only the input pass has a result worth returning.
    const int32_t r = wdg_run_screen(&in, run_body);
    wdg_redraw_if_changed(run_body);
    return r;
}

// Whether this tick composed a new picture.
bool drew(const PcInputFrame &in) {
    // Compares with the count before the tick instead of resetting it, so the running total stays
    // usable for checks across several ticks.
    const int before = screen.draws;
    tick(in);
    return screen.draws != before;
}

// A result a screen acts on: counted in the input pass, flagged in the draw pass.
int seen(int result) {
    // The result is passed on in both passes. A widget that reported its click again while drawing
    // would therefore act twice in the test's body as well as raise this counter.
    if (wdg_is_drawing() && result) ++screen.draw_results;
    return result;
}

uint8_t px(int x, int y) {
    return pc_frame[y * GFX_W + x];
}

// Every pixel of a rectangle of pc_frame equals the same rectangle of `ref`.
bool same_rect(const std::vector<uint8_t> &ref, int x, int y, int w, int h) {
    // Compares row by row, since a rectangle narrower than the picture is not contiguous in
    // memory. The rectangle must lie wholly inside the picture; nothing is clipped here.
    for (int r = y; r < y + h; ++r)
        if (std::memcmp(pc_frame + r * GFX_W + x, ref.data() + r * GFX_W + x, size_t(w)) != 0) return false;
    return true;
}

// A reference picture drawn by the graphics layer itself.
std::vector<uint8_t> reference(const std::function<void()> &draw) {
    // Starts from colour index 0 everywhere, so a comparison of the full picture also demands
    // black wherever `draw` leaves the picture alone.
    std::vector<uint8_t> ref(size_t(GFX_W) * GFX_H, 0);
    uint8_t *keep = gfx_target;
    // The drawing calls write to whatever `gfx_target` points at, so it is aimed at the local
    // buffer for `draw` and put back afterwards. The pointer must not survive this function's
    // buffer.
    gfx_target = ref.data();
    gfx_reset_clip();
    draw();
    gfx_target = keep;
    return ref;
}

uint8_t art(int frame, int race = 0) {
    return fx::pc_menu_frame_index(frame, race);
}

// Menu data loaded, the art palette current, a clean screen.
struct Menu : PcData {
    // The base class has opened the archives by the time the menu art is loaded from them. The
    // closing invalidation makes the first tick draw, and that same tick ignores clicks and keys,
    // so tests spend an idle tick first.
    explicit Menu(const fx::PcArchiveSet &set = fx::pc_archive_set()) : PcData(set) {
        EXPECT_EQ(fe_load_menu_assets(), 0);
        art_palette_current();
        screen = {};
        wdg_invalidate();
    }
};

} // namespace

TEST(PcWidgets, ARedrawHappensExactlyWhenWhatIsShownChanges) {
    // `PcData` and not `Menu`, because the first expectation needs the menu art not yet loaded.
    // That art is not freed by the fixtures, so the check only holds before anything else in the
    // process has loaded it.
    PcData data;
    std::string label = "TITLE";
    int32_t check = 0;
    // Label text and check value are captured by reference, so a step can change what is shown
    // without touching the widgets or invalidating anything.
    screen.body = [&] {
        wdg_label(2, 300, 40, label.c_str(), 1, 1);
        seen(wdg_button(1, 100, 100, 0, "\rGO", 1));
        seen(wdg_checkbox(2, 100, 200, "CHECK", &check));
    };
    // Without the menu buffer no draw pass happens at all.
    EXPECT_FALSE(drew(at(0, 0)));
    ASSERT_EQ(fe_load_menu_assets(), 0);
    art_palette_current();

    // `before` runs ahead of the tick and may be empty; `redraw` is whether that tick must compose
    // a new picture.
    struct Step {
        const char *what;
        std::function<void()> before;
        PcInputFrame in;
        bool redraw;
    };
    // The rows build on each other and their order matters: each is judged against the picture
    // left by the row before. The label row, for example, keeps the pointer at (101, 101), so the
    // new text is the only possible reason for its redraw.
    const Step steps[] = {
        {"the first tick", nullptr, at(0, 0), true},
        {"nothing changed", nullptr, at(0, 0), false},
        {"the pointer moves over nothing", nullptr, at(400, 400), false},
        {"the pointer enters the button", nullptr, at(110, 105), true},
        {"it moves inside the button", nullptr, at(150, 115), false},
        {"the button goes down", nullptr, press(150, 115), true},
        {"held down", nullptr, held(150, 115), false},
        {"dragged off", nullptr, held(300, 300), true},
        {"back on", nullptr, held(101, 101), true},
        {"released over it: activated, shown up again", nullptr, release(101, 101), true},
        {"a label's text changes", [&] { label = "OTHER"; }, at(101, 101), true},
        {"a value changes outside the screen", [&] { check = 1; }, at(101, 101), true},
        {"invalidated", [] { wdg_invalidate(); }, at(101, 101), true},
        {"the pointer leaves", nullptr, at(0, 479), true},
        {"a key nothing answers", nullptr, key('x', 0, 479), false},
    };
    for (const Step &s : steps) {
        if (s.before) s.before();
        EXPECT_EQ(drew(s.in), s.redraw) << s.what;
        if (s.redraw) {
            // The composed picture shows what the screen holds now.
            const bool down = s.in.left_held && s.in.pointer_x >= 100 && s.in.pointer_x < 180 &&
                              s.in.pointer_y >= 100 && s.in.pointer_y < 120;
            // The corner pixel tells the button's frame: 8 pressed, 7 up. `down` looks only at the
            // current position, which is enough because the press in these steps began inside:
            // held at (300, 300) gives 7, back at (101, 101) gives 8.
            EXPECT_EQ(px(100, 100), art(down ? 8 : 7)) << s.what;
            EXPECT_EQ(px(100, 200), art(check ? 25 : 23)) << s.what;
        }
    }
    EXPECT_EQ(screen.draw_results, 0);
    // A second draw call in the same tick composes nothing more.
    const int draws = screen.draws;
    // The tick has already recorded the picture as current, so asking again with nothing changed
    // must leave the count alone.
    wdg_redraw_if_changed(run_body);
    EXPECT_EQ(screen.draws, draws);
}

TEST(PcWidgets, ButtonClicksActOnceAndOnlyWhenPressedAndReleasedInside) {
    Menu menu;
    int enabled = 1;
    std::vector<int32_t> acted;
    // Button 1 covers 80 by 20 pixels from (100, 100). Its text also gives it the hotkey 'a',
    // which the disabled case presses. Button 2 has another style and a larger area.
    screen.body = [&] {
        if (seen(wdg_button(1, 100, 100, 0, "AOK", enabled))) acted.push_back(1);
        if (seen(wdg_button(2, 300, 100, 2, "BOTHER", 1))) acted.push_back(2);
    };
    // `ticks` is fed in order, `results` holds one entry for each of them with -1 for no
    // activation, and `acted` is what the body itself saw.
    struct Case {
        const char *what;
        std::vector<PcInputFrame> ticks;
        std::vector<int32_t> acted;
        std::vector<int32_t> results; // wdg_run_screen per tick
        // Defaults to enabled, so only the last row has to say otherwise.
        int enabled = 1;
    };
    // Columns 100..179 and rows 100..119 are inside button 1. So a release at (170, 119) still
    // clicks, while (180, 110) and (100, 120) are the first pixels outside. A click needs both its
    // press and its release on the same button.
    const Case cases[] = {
        {"a click inside one tick", {at(110, 110), click(110, 110), at(110, 110)}, {1}, {-1, 1, -1}},
        {"pressed, held, released inside",
         {press(110, 110), held(120, 112), release(170, 119)},
         {1},
         {-1, -1, 1}},
        {"dragged off and released outside",
         {press(110, 110), held(200, 110), release(200, 110)},
         {},
         {-1, -1, -1}},
        {"pressed outside, released inside",
         {press(90, 110), held(110, 110), release(110, 110)},
         {},
         {-1, -1, -1}},
        {"pressed on one, released on the other", {press(110, 110), release(310, 110)}, {}, {-1, -1}},
        {"the right edge is outside", {click(180, 110), click(100, 120)}, {}, {-1, -1}},
        {"the second button, pressed and released", {press(405, 127), release(300, 100)}, {2}, {-1, 2}},
        {"disabled: no click", {click(110, 110), key('a')}, {}, {-1, -1}, 0},
    };
    for (const Case &c : cases) {
        acted.clear();
        enabled = c.enabled;
        // The invalidation drops a press left over from the case before, and the idle tick uses up
        // the one tick in which input is ignored. Without that tick the first press of a case
        // would be lost.
        wdg_invalidate();
        tick(at(0, 0));
        std::vector<int32_t> results;
        for (const PcInputFrame &in : c.ticks) results.push_back(tick(in));
        EXPECT_EQ(acted, c.acted) << c.what;
        EXPECT_EQ(results, c.results) << c.what;
    }
    EXPECT_EQ(screen.draw_results, 0) << "the draw pass never reports a click again";

    // The pressed frame shows only while the pointer is inside the pressed
    // button, the text moving by one pixel; a disabled button shows its base.
    enabled = 1;
    wdg_invalidate();
    tick(at(0, 0));
    struct Look {
        PcInputFrame in;
        uint8_t frame;
    };
    // One continuous gesture, not separate cases. The press at (110, 110) shows frame 8, dragging
    // to (250, 110) shows 7, and returning to the last inside pixel shows 8 again. After the
    // release outside, holding over the button without a new press stays at 7.
    const Look looks[] = {{at(110, 110), art(7)},   {press(110, 110), art(8)}, {held(250, 110), art(7)},
                          {held(179, 119), art(8)}, {release(50, 50), art(7)}, {held(110, 110), art(7)}};
    for (const Look &l : looks) {
        tick(l.in);
        // Two opposite corners of the 80 by 20 button, so the frame must have changed over its
        // full extent.
        EXPECT_EQ(px(100, 100), l.frame) << l.in.pointer_x << "," << l.in.pointer_y;
        EXPECT_EQ(px(179, 119), l.frame);
    }
    enabled = 0;
    // No invalidation here: the change of the enabled flag alone has to bring the new picture.
    tick(at(110, 110));
    EXPECT_EQ(px(100, 100), art(6));
}

TEST(PcWidgets, AfterAnInvalidationTheNextTickIgnoresClicksAndKeys) {
    Menu menu;
    int32_t check = 0, slider = 0;
    std::vector<int32_t> acted;
    // The button's text starts with a carriage return, which makes Enter its hotkey; the slider
    // acts on the press alone. Together the three widgets cover click, key and drag.
    screen.body = [&] {
        if (seen(wdg_button(1, 100, 100, 0, "\rOK", 1))) acted.push_back(1);
        if (seen(wdg_checkbox(2, 100, 200, "X", &check))) acted.push_back(2);
        if (seen(wdg_slider(3, 100, 300, &slider, 10))) acted.push_back(3);
    };
    // Uses up the invalidation made by `Menu`, so that each case below starts from its own.
    tick(at(0, 0));
    struct Case {
        const char *what;
        PcInputFrame in;
        int32_t id;
    };
    // The slider press is 136 pixels into its track, so (136 x 10) / 136 gives 10. That differs
    // from its starting value 0 and must count as a change.
    const Case cases[] = {
        {"a click on the button", click(110, 110), 1},
        {"Enter", key(13), 1},
        {"a click on the check box", click(105, 205), 2},
        {"a press on the slider", press(100 + 18 + 136, 305), 3},
    };
    for (const Case &c : cases) {
        acted.clear();
        // The same input is sent twice. Right after the invalidation it must give -1, and the idle
        // tick then shows that it was dropped and not merely postponed. Sent once more, it must
        // act.
        wdg_invalidate();
        EXPECT_EQ(tick(c.in), -1) << c.what << ": swallowed";
        tick(at(0, 0));
        EXPECT_TRUE(acted.empty()) << c.what;
        tick(c.in);
        EXPECT_EQ(acted, std::vector<int32_t>{c.id}) << c.what << ": the tick after reacts";
        // Ends the press or the slider's drag, so that the next case does not begin with a widget
        // still held.
        tick(release(0, 0));
    }
    // A press before the invalidation is forgotten: its release clicks nothing.
    acted.clear();
    tick(press(110, 110));
    wdg_invalidate();
    // This is the tick that ignores input anyway. The release comes one tick later, when input
    // counts again, so only the forgotten press can keep it from clicking.
    tick(held(110, 110));
    tick(release(110, 110));
    EXPECT_TRUE(acted.empty());
    EXPECT_EQ(screen.draw_results, 0);
}

TEST(PcWidgets, HotkeysAndHighlightedTexts) {
    struct Case {
        const char *text;
        int32_t key;
    };
    // Letters become lower case and digits stay as they are. Most control characters with a key
    // give their code plus 237: \x14 is 20 and gives 257, \x1f is 31 and gives 268. \r and \x10
    // stand apart with 13 and 27. The rest, punctuation, a leading space and an empty text give 0,
    // no hotkey.
    const Case keys[] = {
        {"New", 'n'},  {"new", 'n'},  {"7th", '7'},  {"\r", 13},    {"\x10", 27},      {"\x14", 257},
        {"\x18", 261}, {"\x1a", 263}, {"\x1b", 264}, {"\x1c", 265}, {"\x1d", 266},     {"\x1e", 267},
        {"\x1f", 268}, {"\x0e", 0},   {"\x0f", 0},   {"\x11", 0},   {"\x12", 0},       {"\x13", 0},
        {"\x15", 0},   {"\x16", 0},   {"\x17", 0},   {"\x19", 0},   {"\x04x", 0},      {"!", 0},
        {" a", 0},     {"", 0},       {"\x01", 0},   {"\x0c", 0},   {"n\4N\1ew", 'n'},
    };
    // The failure message prints the first byte as a number, since many of these texts begin with
    // a character that cannot be printed.
    for (const Case &c : keys) EXPECT_EQ(wdg_hotkey_of(c.text), c.key) << int(uint8_t(c.text[0]));

    Menu menu;
    std::vector<int32_t> acted;
    // Buttons 1 and 2 share 'n', and 3 and 4 share the character for key 27, to show that the
    // first one in the order of the calls takes the key. The two hidden buttons can be reached by
    // key only.
    screen.body = [&] {
        if (seen(wdg_button(1, 100, 100, 1, "n\4N\1EW", 1))) acted.push_back(1);
        if (seen(wdg_button(2, 100, 200, 1, "NEXT", 1))) acted.push_back(2);
        if (seen(wdg_button(3, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1))) acted.push_back(3);
        if (seen(wdg_button(4, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1))) acted.push_back(4);
        if (seen(wdg_button(5, 300, 300, 0, "\x1fTWELVE", 1))) acted.push_back(5);
    };
    tick(at(0, 0));
    struct Press {
        int32_t key;
        std::vector<int32_t> acted;
    };
    // Hotkeys are held in lower case and compared as they are, so the key value 'N' finds nothing
    // although 'n' activates button 1.
    const Press presses[] = {{'n', {1}}, {27, {3}}, {268, {5}}, {'x', {}}, {'N', {}}};
    for (const Press &p : presses) {
        acted.clear();
        tick(key(p.key));
        EXPECT_EQ(acted, p.acted) << "key " << p.key << ": only the first button with it";
    }
    // A hidden button is never seen or clicked.
    acted.clear();
    tick(click(0, 0));
    EXPECT_TRUE(acted.empty());

    // "n\x04N\x01EW" shows NEW with N in the highlight style, centred in the
    // button's font (slot 3), the prefix hidden; a control character first is
    // hidden as well.
    const auto button_ref = [](int y, const char *normal_after) {
        // The width is that of the bare word, because neither the prefix nor the style codes take
        // up room. Centring by the raw text's length would shift the picture.
        const int w = gfx_text_width(3, "NEW"), fh = gfx_fonts[3].height;
        const int x = 100 + (128 - w) / 2, ty = y + (20 - fh) / 2;
        gfx_fill_rect(100, y, 128, 20, art(4));
        // `gfx_draw_text` returns the x where the text ended, so the rest continues there in the
        // normal style.
        const int nx = gfx_draw_text(3, x, ty, "N", 0);
        gfx_draw_text(3, nx, ty, normal_after, 1);
    };
    // `\37` is octal for the control character 31 used above. After the highlighted letter one
    // text goes on with `\1` and the other with `\2`; both must show the rest in style 1.
    screen.body = [&] {
        seen(wdg_button(1, 100, 100, 1, "n\4N\1EW", 1));
        seen(wdg_button(2, 100, 200, 1, "\37\4N\2EW", 1));
    };
    wdg_invalidate();
    tick(at(0, 0));
    const std::vector<uint8_t> ref = reference([&] {
        button_ref(100, "EW");
        button_ref(200, "EW");
    });
    // Only the buttons' own rectangles are compared, since this screen draws no background of its
    // own.
    EXPECT_TRUE(same_rect(ref, 100, 100, 128, 20));
    EXPECT_TRUE(same_rect(ref, 100, 200, 128, 20));
    // Disabled, every character stays in the disabled style.
    screen.body = [&] { seen(wdg_button(1, 100, 100, 1, "n\4N\1EW", 0)); };
    wdg_invalidate();
    tick(at(0, 0));
    // Frame 3 is the disabled look of this style. The word is drawn in one piece in style 2, so
    // the highlight code inside the button's text must have had no effect.
    const std::vector<uint8_t> off = reference([&] {
        const int w = gfx_text_width(3, "NEW"), fh = gfx_fonts[3].height;
        gfx_fill_rect(100, 100, 128, 20, art(3));
        gfx_draw_text(3, 100 + (128 - w) / 2, 100 + (20 - fh) / 2, "NEW", 2);
    });
    EXPECT_TRUE(same_rect(off, 100, 100, 128, 20));
    EXPECT_EQ(screen.draw_results, 0);
}

TEST(PcWidgets, CheckBoxesSlidersAndSelectors) {
    Menu menu;
    int32_t check = 0, level = 3, pick = 0;
    int changes = 0;
    // The results are summed in both passes. A widget that reported one change in each pass would
    // count double in `changes`.
    screen.body = [&] {
        changes += seen(wdg_checkbox(1, 100, 50, "SOUND", &check));
        changes += seen(wdg_slider(2, 100, 150, &level, 10));
        changes += seen(wdg_selector(4, 100, 250, 200, "PICK", &pick, 5));
    };
    tick(at(0, 0));

    // The check box's hit area reaches 20 pixels past its text (slot 3).
    const int box_w = gfx_text_width(3, "SOUND") + 20;
    struct Toggle {
        PcInputFrame in;
        int32_t value;
    };
    // Run in order, each on the value left before. The area is 18 rows high: row 67 still toggles,
    // row 68 does not. A press alone changes nothing; the release inside toggles, and a release
    // elsewhere drops the press.
    const Toggle toggles[] = {{click(100, 50), 1},         {click(100 + box_w - 1, 67), 0},
                              {click(100 + box_w, 50), 0}, {click(100, 68), 0},
                              {press(105, 55), 0},         {release(105, 55), 1},
                              {press(105, 55), 1},         {release(400, 55), 1}};
    for (const Toggle &t : toggles) {
        tick(t.in);
        EXPECT_EQ(check, t.value) << t.in.pointer_x << "," << t.in.pointer_y;
        EXPECT_EQ(px(100, 50), art(check ? 25 : 23));
    }

    // The slider follows the pointer while its press is held: (px - x - 18) x
    // maximum / 136, limited to 0..maximum, even outside its track.
    struct Drag {
        const char *what;
        PcInputFrame in;
        int32_t value;
    };
    // One sequence starting at level 3. With x = 100 a press at offset 68 gives 680 / 136 = 5, and
    // offset 28 gives 280 / 136 = 2, rounded down. The hit area's last pixel gives 153 x 10 / 136
    // = 11, limited to 10. The tick of the release no longer moves the value.
    const Drag drags[] = {
        {"moving without a press", at(200, 155), 3},
        {"held without a press on it", held(200, 155), 3},
        {"pressed on the track", press(100 + 18 + 68, 155), 5},
        {"dragged left of the track", held(0, 400), 0},
        {"dragged far right", held(639, 0), 10},
        {"back to a point of the track", held(100 + 18 + 28, 155), 2},
        {"released", release(100 + 18 + 136, 155), 2},
        {"moving after the release", held(100 + 18 + 136, 155), 2},
        {"pressed at the track's last pixel", press(271, 168), 10},
        {"pressed right of the hit area", press(272, 155), 10},
        {"pressed at its left end", press(100, 150), 0},
    };
    for (const Drag &d : drags) {
        tick(d.in);
        EXPECT_EQ(level, d.value) << d.what;
        // The track at x - 20, the knob at x + 10 + value x 136 / maximum.
        EXPECT_EQ(px(80, 150), art(43)) << d.what;
        // Opposite corners of the 12 pixel wide knob. For level 5 it starts at 110 + 680 / 10 =
        // 178 and ends at 189.
        EXPECT_EQ(px(110 + level * 136 / 10, 151), art(40)) << d.what;
        EXPECT_EQ(px(110 + level * 136 / 10 + 11, 167), art(40)) << d.what;
    }
    // The last row left the slider pressed; it is released so that the selector's presses below do
    // not drag it.
    tick(release(0, 0));

    // The selector: the left arrow steps down, the right one up, wrapping.
    struct Step {
        PcInputFrame in;
        int32_t value;
    };
    // With five values, 0 steps left to 4, then to 3; the right arrow goes to 4 and wraps to 0.
    // The arrows are 20 by 20 pixels at x and x + 180, so (119, 269) and (280, 250) are corner
    // pixels still inside, while row 270 is outside. A step happens on the press, without a
    // release.
    const Step steps[] = {{press(105, 255), 4}, {press(119, 269), 3}, {press(295, 255), 4},
                          {press(280, 250), 0}, {press(200, 255), 0}, {press(105, 270), 0},
                          {at(105, 255), 0}};
    for (const Step &s : steps) {
        tick(s.in);
        EXPECT_EQ(pick, s.value) << s.in.pointer_x << "," << s.in.pointer_y;
    }
    EXPECT_EQ(px(100, 250), art(34));
    EXPECT_EQ(px(280, 250), art(38));
    // Hovering either arrow is shown (two ids), the middle is not.
    tick(at(200, 255));
    EXPECT_TRUE(drew(at(105, 255)));
    EXPECT_TRUE(drew(at(285, 255)));
    EXPECT_TRUE(drew(at(200, 255)));
    EXPECT_FALSE(drew(at(210, 260)));

    // Results: one per change; none from the draw pass.
    changes = 0;
    // The selector changes on its press and the check box on its click; the final release adds
    // nothing. That makes 2.
    tick(press(105, 255));
    tick(click(105, 55));
    tick(release(0, 0));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(screen.draw_results, 0);

    // A selector of no values and a slider of maximum 0 stay put.
    int32_t none = 0, flat = 0;
    screen.body = [&] {
        seen(wdg_selector(1, 100, 250, 200, "", &none, 0));
        seen(wdg_slider(3, 100, 150, &flat, 0));
    };
    tick(press(105, 255));
    tick(press(300, 155));
    EXPECT_EQ(none, 0);
    EXPECT_EQ(flat, 0);
}

TEST(PcWidgets, TextBlocksBreakAtSpacesAndLineFeeds) {
    Menu menu;
    // Slot 3: capitals are 4 pixels wide, spaces and other characters 7.
    ASSERT_EQ(gfx_text_width(3, "A"), 4);
    // The expected line breaks below are worked out from these widths, so a changed font fixture
    // stops the test here and not with puzzling pictures.
    ASSERT_EQ(gfx_text_width(3, " "), 7);
    struct Case {
        const char *what;
        std::string text;
        int width;
        std::vector<std::string> lines;
    };
    // "AAA BBB" is 12 + 7 + 12 = 31 pixels: too wide for 30, so every word gets its line, while 40
    // holds two words but not all 50 pixels. "AA  BB" breaks at its second space, which is
    // dropped; the first one stays at the end of its line. A line without a usable space is cut
    // only at 159 characters.
    const Case cases[] = {
        {"empty", "", 100, {}},
        {"one line", "ABC", 100, {"ABC"}},
        {"one word wider than the block is not broken", "ABCDEFGHIJKLMNOP", 20, {"ABCDEFGHIJKLMNOP"}},
        {"200 characters without spaces",
         std::string(200, 'A'),
         50,
         {std::string(159, 'A'), std::string(41, 'A')}},
        {"each word on a line", "AAA BBB CCC", 30, {"AAA", "BBB", "CCC"}},
        {"two words fit", "AAA BBB CCC", 40, {"AAA BBB", "CCC"}},
        {"line feeds, an empty line between", "AB\n\nCD", 100, {"AB", "", "CD"}},
        {"a last line feed adds no line", "AB\n", 100, {"AB"}},
        {"a space at the start is no break", " ABCDEFGH", 20, {" ABCDEFGH"}},
        {"only one space is skipped", "AA  BB", 20, {"AA ", "BB"}},
    };
    // The arguments of the text block for the next tick, and its result. `result` is preset to -1,
    // a value no case expects, so a body that did not run is noticed.
    struct Block {
        std::string text;
        int width, first, count, result;
    } block{};
    screen.body = [&] {
        wdg_background(ARC_MAINDAT, 901, ARC_MAINDAT, 900); // none: a black screen
        // Returns the number of lines the whole text breaks into, not how many were drawn: three
        // lines with a window of one still give 3.
        block.result =
            wdg_text_block(3, 40, 60, block.width, block.text.c_str(), 1, block.first, block.count);
    };
    const int line_h = gfx_fonts[3].height + 2;
    for (const Case &c : cases) {
        block = {c.text, c.width, 0, 30, -1};
        wdg_invalidate();
        tick(at(0, 0));
        EXPECT_EQ(block.result, int(c.lines.size())) << c.what;
        // The whole picture is compared, so a stray extra line anywhere would fail too. Lines
        // follow each other at the font's height plus 2.
        const std::vector<uint8_t> ref = reference([&] {
            for (size_t i = 0; i < c.lines.size(); ++i)
                gfx_draw_text(3, 40, 60 + int(i) * line_h, c.lines[i].c_str(), 1);
        });
        EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H)) << c.what;
    }

    // Only the lines asked for are drawn and hashed: line 1 alone, at y.
    block = {"AAA\nBBB\nCCC", 100, 1, 1, -1};
    wdg_invalidate();
    tick(at(0, 0));
    EXPECT_EQ(block.result, 3);
    const std::vector<uint8_t> ref = reference([&] { gfx_draw_text(3, 40, 60, "BBB", 1); });
    EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H));
    // No invalidation from here on: whether a redraw comes depends only on the text inside the
    // window. The first change touches just the lines above and below it.
    block.text = "XXX\nBBB\nZZZ";
    EXPECT_FALSE(drew(at(0, 0))) << "lines outside the window do not count";
    block.text = "XXX\nBCB\nZZZ";
    EXPECT_TRUE(drew(at(0, 0)));
    // Moving the window shows "ZZZ" instead of "BCB", which counts as a change even though the
    // text is the same.
    block.first = 2;
    EXPECT_TRUE(drew(at(0, 0)));
}

TEST(PcWidgets, LabelsAlignOnTheirPoint) {
    Menu menu;
    const int w = gfx_text_width(2, "LABEL");
    // The last argument aligns the text on x = 200: 0 starts it there, 1 centres it and -1 ends it
    // there. The fourth label switches to the highlight style in the middle of its text.
    screen.body = [&] {
        wdg_label(2, 200, 100, "LABEL", 1, 0);
        wdg_label(2, 200, 140, "LABEL", 1, 1);
        wdg_label(2, 200, 180, "LABEL", 3, -1);
        wdg_label(2, 200, 220, "LA\4BEL", 1, 0);
    };
    tick(at(0, 0));
    const std::vector<uint8_t> ref = reference([&] {
        gfx_draw_text(2, 200, 100, "LABEL", 1);
        gfx_draw_text(2, 200 - w / 2, 140, "LABEL", 1);
        gfx_draw_text(2, 200 - w, 180, "LABEL", 3);
        // The inner call runs first and returns where "LA" ended, which is where "BEL" goes on in
        // the highlight style.
        gfx_draw_text(2, gfx_draw_text(2, 200, 220, "LA", 1), 220, "BEL", 0);
    });
    // Rows 90 to 249 at full width take in all four labels and the room around them, so a
    // misplaced one shows up.
    EXPECT_TRUE(same_rect(ref, 0, 90, GFX_W, 160));
}

TEST(PcWidgets, BackgroundsPanelsAndFadesWithTheirCaches) {
    Menu menu;
    // -100 stands for no panel. It must lie below every style used later, since -1 is itself a
    // style under test.
    int image = fx::PC_TITLE_IMAGE, palette = fx::PC_TITLE_PALETTE, panel_style = -100;
    screen.body = [&] {
        wdg_background(ARC_MAINDAT, image, ARC_MAINDAT, palette);
        if (panel_style > -100) wdg_panel(panel_style, 320, 240);
    };
    const Bytes title = fx::pc_title_image(), title_pal = fx::pc_title_palette();
    // The image entry carries four bytes ahead of its pixels, which are skipped; the rest must
    // equal the full frame.
    const auto shows_title = [&] { return std::memcmp(pc_frame, title.data() + 4, sizeof pc_frame) == 0; };
    // Checks the current palette against a 6-bit one scaled by `level`, where 256 is full
    // strength. The scaling comes before the expansion to 8 bits: 63 at level 128 is 8064 >> 8 =
    // 31, and that is then expanded.
    const auto palette_is = [&](const Bytes &pal, int level = 256) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c) {
                const uint8_t v = fx::expand6(uint8_t(((pal[size_t(3 * i + c)] & 63) * level) >> 8));
                const uint8_t got = c == 0 ? pc_palette[i].r : c == 1 ? pc_palette[i].g : pc_palette[i].b;
                if (got != v) return false;
            }
        return true;
    };
    tick(at(0, 0));
    EXPECT_TRUE(shows_title());
    EXPECT_TRUE(palette_is(title_pal));

    // Both stay cached: with the archives closed they still show, and the
    // cached palette is set again at every draw.
    arc_close_all();
    // Another palette is put in place first. Otherwise the check after the tick would pass even if
    // the draw never set the cached one.
    art_palette_current();
    wdg_invalidate();
    tick(at(0, 0));
    EXPECT_TRUE(shows_title());
    EXPECT_TRUE(palette_is(title_pal));

    // Fades scale the cached palette; the level is clamped to 0..256.
    const int levels[] = {0, 1, 100, 128, 255, 256};
    // No tick runs in between. Level 1 and the higher ones after level 0 can only come out right
    // when each fade starts from the cached palette and not from the already darkened current one.
    for (int level : levels) {
        wdg_fade_palette(level);
        EXPECT_TRUE(palette_is(title_pal, level)) << level;
    }
    wdg_fade_palette(-5);
    EXPECT_TRUE(palette_is(title_pal, 0));
    wdg_fade_palette(1000);
    EXPECT_TRUE(palette_is(title_pal, 256));

    // Freed: the image must be loaded again, and with the archives closed it
    // is missing: black. The palette stays cached.
    wdg_free_backgrounds();
    art_palette_current();
    wdg_invalidate();
    tick(at(0, 0));
    EXPECT_TRUE(std::all_of(pc_frame, pc_frame + sizeof pc_frame, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(palette_is(title_pal));

    // Opens the same folder again, because the cases below need entries that can really be loaded.
    for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, menu.dir.path().string().c_str());
    // A missing palette keeps the current one; a missing image is black.
    struct Case {
        const char *what;
        int image, palette;
        bool title;
        const char *pal; // "title", "art": what the palette must be
    };
    // Entries 900 and 901 do not exist and 279 is too short. The picture and the palette fail
    // independently: a missing palette does not stop the title from showing, and a missing image
    // does not keep its palette from being set.
    const Case cases[] = {
        {"an absent palette entry", fx::PC_TITLE_IMAGE, 900, true, "art"},
        {"a palette entry shorter than a palette", fx::PC_TITLE_IMAGE, 279, true, "art"},
        {"an absent image", 901, fx::PC_TITLE_PALETTE, false, "title"},
        {"both again", fx::PC_TITLE_IMAGE, fx::PC_TITLE_PALETTE, true, "title"},
    };
    for (const Case &c : cases) {
        image = c.image;
        palette = c.palette;
        // Sets a known palette before each case, so that "art" proves the current palette was left
        // alone and "title" proves it was replaced.
        art_palette_current();
        wdg_invalidate();
        tick(at(0, 0));
        EXPECT_EQ(shows_title(), c.title) << c.what;
        if (!c.title) {
            EXPECT_TRUE(std::all_of(pc_frame, pc_frame + sizeof pc_frame, [](uint8_t v) { return v == 0; }))
                << c.what;
        }
        EXPECT_TRUE(palette_is(std::string(c.pal) == "title" ? title_pal : fx::distinct_palette6()))
            << c.what;
    }

    // Panels: entry 3, 5, 7, 9 or 11 by style mod 5, plus the race style,
    // centred on the point, drawn through the art palette's remap table.
    struct Panel {
        int style, race, entry;
    };
    // The entry is 3 + 2 x (style mod 5) + race. Style 4 gives 11, or 12 for race 1; style 7 with
    // race 1 gives 3 + 4 + 1 = 8. Style -1 has to wrap round to 4 and give 11, where a plain C++
    // remainder would be -1.
    const Panel panels[] = {{4, 0, 11}, {4, 1, 12}, {0, 0, 3}, {7, 1, 8}, {-1, 0, 11}};
    const Bytes art_pal = fx::distinct_palette6();
    for (const Panel &p : panels) {
        panel_style = p.style;
        wdg_set_race_style(p.race);
        wdg_invalidate();
        tick(at(0, 0));
        // Taken after the tick, when the title's palette is the current one, because the table
        // translates the art's colours into the palette in force.
        const uint8_t *remap = gfx_palette_remap_table(art_pal.data(), 1);
        const int w = fx::pc_menu_panel_width(p.entry), h = fx::pc_menu_panel_height(p.entry);
        const int left = 320 - w / 2, top = 240 - h / 2;
        EXPECT_EQ(px(left, top), remap[fx::pc_menu_panel_border(p.entry)]) << p.entry;
        EXPECT_EQ(px(left + w - 1, top + h - 1), remap[fx::pc_menu_panel_border(p.entry)]) << p.entry;
        EXPECT_EQ(px(left + 1, top + 1), remap[fx::pc_menu_panel_fill(p.entry)]) << p.entry;
        // The pixel just left of the panel must still be the title image, so the panel is no wider
        // than its entry. The 4 skips the bytes ahead of the image's pixels.
        EXPECT_EQ(px(left - 1, top), title[size_t(4 + top * GFX_W + left - 1)]) << p.entry;
    }
    EXPECT_EQ(wdg_get_race_style(), 0);
    // Out-of-range values do not survive: 3 is stored as 1. The style is global, so it is set back
    // to 0 afterwards, which also makes the next part ask for entry 11.
    wdg_set_race_style(3);
    EXPECT_EQ(wdg_get_race_style(), 1);
    wdg_set_race_style(0);

    // A missing panel draws nothing.
    menu.dir.path();
    fx::PcArchiveSet set = fx::pc_archive_set();
    set[1].erase(11);
    set[1].erase(12);
    arc_close_all();
    // The file is replaced while the archives are closed, then they are opened again. Freeing the
    // backgrounds before the tick keeps a picture cached earlier from hiding that the entry is
    // gone.
    fx::write_file(menu.dir / "REZDAT.KLV", fx::pc_archive_file(set[1]));
    for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, menu.dir.path().string().c_str());
    wdg_free_backgrounds();
    panel_style = 4;
    wdg_invalidate();
    tick(at(0, 0));
    // Style 4 asks for the erased entry 11. The whole frame must equal the title, so not a single
    // pixel of a panel was drawn.
    EXPECT_TRUE(shows_title());
}

// Each case spoils one entry and expects the loader's result. The art sheets and the cursor are
// required and their loss gives -1; the art palette is optional, so its loss still gives 0 and
// only changes how the art is coloured.
TEST(PcWidgets, MenuArtLoading) {
    struct Case {
        const char *what;
        // Edits the full set before it is written to disk. `s[0]` is the first archive in the
        // fixture's list of names, `s[1]` the second.
        std::function<void(fx::PcArchiveSet &)> spoil;
        int result;
        bool remapped; // the art drawn through the art palette
    };
    const Case cases[] = {
        {"all there", [](fx::PcArchiveSet &) {}, 0, true},
        {"the first art sheet missing", [](fx::PcArchiveSet &s) { s[1].erase(0); }, -1, false},
        {"the second art sheet missing", [](fx::PcArchiveSet &s) { s[1].erase(1); }, -1, false},
        {"an art sheet too short",
         [](fx::PcArchiveSet &s) {
             s[1][1] = Bytes{1, 0, 4};
         },
         -1, false},
        {"an art sheet whose frame table runs past it",
         [](fx::PcArchiveSet &s) { s[1][0] = Bytes{50, 0, 4, 0, 4, 0, 0, 0}; }, -1, false},
        {"cursor 0 missing", [](fx::PcArchiveSet &s) { s[0].erase(fx::PC_CURSOR_FIRST); }, -1, false},
        {"no art palette: the art is drawn as it is", [](fx::PcArchiveSet &s) { s[1].erase(14); }, 0, false},
        {"an art palette too short", [](fx::PcArchiveSet &s) { s[1][14] = Bytes(700, 1); }, 0, false},
    };
    for (const Case &c : cases) {
        // Each case in a child process: the art stays loaded for the run.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fx::PcArchiveSet set = fx::pc_archive_set();
            c.spoil(set);
            // The child reports through its exit status, one bit for each kind of failure: 1 the
            // result, 2 the pixels, 4 the second loading. The parent takes the bits apart.
            int bad = 0;
            {
                // Lives in its own block so that its destructor runs and the temporary folder goes
                // away: `_exit` below calls no destructors.
                PcData data(set);
                const int r = fe_load_menu_assets();
                if (r != c.result) bad |= 1;
                if (r == 0) {
                    // Under another palette the art goes through its remap table,
                    // and the sheet is drawn raw although its padding hides that.
                    const Bytes title_pal = fx::pc_title_palette();
                    // The title's palette has to be current before the tick and before the
                    // expected colour is looked up, as both depend on it. Under the art palette a
                    // remapped and a raw sheet would look the same.
                    gfx_set_palette(title_pal.data(), 0, 256);
                    // An enabled button without text, so that all its 224 by 28 pixels show the
                    // bare frame 16 and can be checked one by one.
                    screen.body = [] { wdg_button(1, 100, 100, 4, "", 1); };
                    tick(at(0, 0));
                    const Bytes art_pal = fx::distinct_palette6();
                    const uint8_t want =
                        c.remapped ? gfx_palette_remap_table(art_pal.data(), 1)[art(16)] : art(16);
                    for (int y = 100; y < 128; ++y)
                        for (int x = 100; x < 324; ++x)
                            if (px(x, y) != want) bad |= 2;
                    if (fe_load_menu_assets() != 0) bad |= 4; // loading again keeps what is loaded
                }
            }
            // `_exit` does not flush the C streams, so buffered output of the child would
            // otherwise be lost. It is used in place of `exit` so that the child does not run the
            // exit handlers copied from the test process.
            std::fflush(nullptr);
            _exit(bad);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit status, so this has to hold before the bits below
        // mean anything.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << c.what << ": result";
        EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << c.what << ": the art's pixels";
        EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << c.what << ": loading twice";
    }
}

namespace {

// The five settings as one value, so that a case can state the complete outcome and a widget that
// changes a neighbouring setting is caught too. The initialisers rely on this order: output,
// volume, sound, music, mouse.
struct Values {
    int32_t output, volume, sound, music, mouse;
    bool operator==(const Values &) const = default;
};
// Lets a failed comparison print the settings by value; without it the test library would show raw
// bytes.
std::ostream &operator<<(std::ostream &o, const Values &v) {
    return o << "{" << v.output << ", " << v.volume << ", " << v.sound << ", " << v.music << ", " << v.mouse
             << "}";
}
Values values() {
    return {cfg_output, cfg_volume, cfg_sound, cfg_music, cfg_mouse};
}
void set_values(const Values &v) {
    cfg_output = v.output;
    cfg_volume = v.volume;
    cfg_sound = v.sound;
    cfg_music = v.music;
    cfg_mouse = v.mouse;
}

int applies = 0;
// Stands in for the handler that applies the settings. The count shows how often the panel calls
// it, which must be once for each change.
int count_apply() {
    ++applies;
    return 0;
}
int restarts = 0;
void count_restart() {
    ++restarts;
}

void black_backdrop() {
    gfx_fill_rect(0, 0, GFX_W, GFX_H, 0);
}

// One tick of the settings panel.
int32_t panel_tick(const PcInputFrame &in) {
    const int32_t r = wdg_run_screen(&in, cfg_screen_settings);
    wdg_redraw_if_changed(cfg_screen_settings);
    return r;
}

// The panel opened at cx over a black backdrop, its first (swallowed) tick done.
void open_panel(int cx, const Values &start) {
    // The values go in before the panel is opened, because they are what it later counts as
    // unchanged: closing writes no file if the settings are back at these.
    set_values(start);
    cfg_open_settings(cx);
    wdg_set_backdrop(black_backdrop);
    wdg_invalidate();
    panel_tick(at(0, 0));
}

// Pointer offsets on a slider of the given maximum that give value v.
int slider_at(int v, int maximum) {
    // The smallest offset that gives v, by rounding the division up, since the slider rounds down.
    // For 3 of 10 it is 417 / 10 = 41, and 41 x 10 / 136 = 3; offset 40 would give only 2.
    // `maximum` must not be 0.
    return (v * 136 + maximum - 1) / maximum;
}

struct SettingsMenu : Menu {
    fx::TempDir home;
    // Points the settings file into the temporary folder, so the tests neither read nor overwrite
    // a real one. It is built from `home` and so must be declared after it.
    fx::ScopedEnv env{"ZV_CONFIG", (home / "morvo.cfg").string()};
    SettingsMenu() {
        applies = restarts = 0;
        cfg_apply_handler = count_apply;
        cfg_restart_handler = nullptr;
        // Starts as the desktop, where the panel has neither the output row nor a restart button;
        // the board tests change this before they open the panel.
        cfg_desktop = 1;
        // Fonts with every character, so that the pictures show all texts.
        for (int slot = 2; slot <= 4; ++slot) {
            const Bytes font = fx::pc_menu_font(uint8_t(8 + 2 * slot));
            // A buffer from `malloc` and not the vector's own memory, because it is handed over to
            // `gfx_font_take` and is not freed here, while the vector ends with the loop's round.
            auto *copy = static_cast<uint8_t *>(std::malloc(font.size()));
            std::memcpy(copy, font.data(), font.size());
            EXPECT_EQ(gfx_font_take(slot, copy, uint32_t(font.size())), 0);
        }
    }
    // The handlers and the backdrop are global; they are cleared so that later tests do not call
    // into this fixture's functions.
    ~SettingsMenu() {
        cfg_apply_handler = nullptr;
        cfg_restart_handler = nullptr;
        wdg_set_backdrop(nullptr);
    }
    std::filesystem::path file() const { return home / "morvo.cfg"; }
};

} // namespace

TEST(PcSettingsPanel, ItsWidgetsSetTheFiveSettings) {
    SettingsMenu menu;
    const Values start{1, 6, 1, 1, 4};
    // Every position in the cases is counted from cx, so the second round shows that the whole
    // panel moves with it, hit areas included.
    for (const int cx : {320, 400}) {
        struct Case {
            const char *what;
            std::vector<PcInputFrame> ticks;
            Values want;
            int applies;
        };
        // Both sliders stand at cx - 10, and their value 0 lies 18 pixels further in. Adding
        // `slider_at` gives the pointer position for a value.
        const int vol = cx - 10 + 18, mouse = cx - 10 + 18;
        // The apply counts follow the changes, not the ticks. The volume drag goes 6 to 7, to 0,
        // to 10: three. The mouse slider runs 0..9 for speeds 1..10, so 6 of 9 gives speed 7. Its
        // drag to the left is already at 1 after the press, hence one. Defaults alter two settings
        // but apply once.
        const Case cases[] = {
            {"sound effects: the right arrow", {press(cx + 155, 185)}, {1, 6, 0, 1, 4}, 1},
            {"sound effects: both arrows", {press(cx + 155, 185), press(cx - 25, 195)}, {1, 6, 1, 1, 4}, 2},
            {"music: the left arrow", {press(cx - 30, 216)}, {1, 6, 1, 0, 4}, 1},
            {"beside the music arrows",
             {press(cx - 31, 220), press(cx + 170, 220), press(cx + 60, 220)},
             start,
             0},
            {"volume: a press on the track", {press(vol + slider_at(3, 10), 150)}, {1, 3, 1, 1, 4}, 1},
            {"volume: dragged off either end",
             {press(vol + slider_at(7, 10), 150), held(0, 0), held(639, 479), release(639, 479)},
             {1, 10, 1, 1, 4},
             3},
            {"volume: the same value again is no change", {press(vol + slider_at(6, 10), 150)}, start, 0},
            {"mouse speed: one to ten over the track",
             {press(mouse + slider_at(6, 9), 258)},
             {1, 6, 1, 1, 7},
             1},
            {"mouse speed: dragged left", {press(mouse, 258), held(0, 258)}, {1, 6, 1, 1, 1}, 1},
            {"mouse speed: dragged right", {press(mouse, 258), held(639, 258)}, {1, 6, 1, 1, 10}, 2},
            {"no output row on the desktop", {press(cx - 25, 112), press(cx + 155, 112)}, start, 0},
            {"defaults by click", {click(cx - 150, 310)}, {1, 10, 1, 1, 5}, 1},
            {"defaults by key", {key('d')}, {1, 10, 1, 1, 5}, 1},
        };
        for (const Case &c : cases) {
            open_panel(cx, start);
            applies = 0;
            for (const PcInputFrame &in : c.ticks) panel_tick(in);
            // Ends a drag before the next case and shows that letting go applies nothing further.
            panel_tick(release(0, 0));
            EXPECT_EQ(values(), c.want) << cx << ": " << c.what;
            EXPECT_EQ(applies, c.applies) << cx << ": " << c.what;
            // None of these actions may close the panel, the defaults button included.
            EXPECT_EQ(cfg_settings_closed(), 0) << cx << ": " << c.what;
        }
    }
}

TEST(PcSettingsPanel, ClosingWritesTheFileOnlyWhenSomethingChanged) {
    SettingsMenu menu;
    const Values start{1, 10, 1, 1, 5};
    const PcInputFrame music = press(320 - 25, 220);
    struct Case {
        const char *what;
        std::vector<PcInputFrame> changes;
        PcInputFrame close;
        bool written;
    };
    // Return covers columns cx + 80 to cx + 159 and rows 300 to 319, so the click at (320 + 159,
    // 319) hits its last pixel. Switching music twice ends at the opening values, and then no file
    // may appear.
    const Case cases[] = {
        {"Return, nothing changed", {}, click(320 + 85, 305), false},
        {"Esc, nothing changed", {}, key(27), false},
        {"F12 after music off", {music}, key(268), true},
        {"Esc after music off", {music}, key(27), true},
        {"Return after the volume", {press(320 + 8, 150)}, click(320 + 159, 319), true},
        {"changed and changed back", {music, music}, key(27), false},
    };
    for (const Case &c : cases) {
        // A file from the case before would make a case that must not write look as if it had.
        std::filesystem::remove(menu.file());
        open_panel(320, start);
        for (const PcInputFrame &in : c.changes) panel_tick(in);
        panel_tick(release(0, 0));
        EXPECT_EQ(cfg_settings_closed(), 0) << c.what;
        panel_tick(c.close);
        EXPECT_EQ(cfg_settings_closed(), 1) << c.what;
        ASSERT_EQ(std::filesystem::exists(menu.file()), c.written) << c.what;
        if (c.written) {
            const Values now = values();
            // The settings are put back to the start before loading. Otherwise they would already
            // hold the expected values and the check could not tell whether the file was read.
            set_values(start);
            cfg_load_settings();
            EXPECT_EQ(values(), now) << c.what << ": the file holds what the panel set";
        }
    }
    // A click beside Return does not close.
    open_panel(320, start);
    // Column 480 is the first one to the right of the button.
    panel_tick(click(320 + 80 + 80, 305));
    EXPECT_EQ(cfg_settings_closed(), 0);
}

TEST(PcSettingsPanel, OnTheBoardTheOutputRowAndTheRestartQuestion) {
    SettingsMenu menu;
    // Both conditions for the restart button are set here, no desktop and a handler, before the
    // panel is opened.
    cfg_desktop = 0;
    cfg_restart_handler = count_restart;
    const Values start{1, 10, 1, 1, 5};

    open_panel(320, start);
    // The selector has two values, so the right arrow takes 1 round to 0 and the left arrow takes
    // it back to 1.
    panel_tick(press(320 + 155, 112));
    EXPECT_EQ(cfg_output, 0) << "the output selector";
    panel_tick(press(320 - 25, 112));
    EXPECT_EQ(cfg_output, 1);

    struct Case {
        const char *what;
        std::vector<PcInputFrame> ticks; // after the question opened
        bool question_left, closed;
        int restarts;
    };
    // The three ways to say No return to the settings with no restart. Both ways to say Yes call
    // the handler once and close the panel. Without an answer the question stays open.
    const Case cases[] = {
        {"No", {key('n')}, true, false, 0},
        {"No by click", {click(320 + 15, 245)}, true, false, 0},
        {"Esc", {key(27)}, true, false, 0},
        {"Yes", {key('y')}, false, true, 1},
        {"Yes by click", {click(320 - 85, 245)}, false, true, 1},
        {"nothing", {at(0, 0)}, false, false, 0},
    };
    for (const Case &c : cases) {
        open_panel(320, start);
        restarts = 0;
        panel_tick(click(320 - 35, 305));
        panel_tick(at(0, 0)); // the tick after the page changed is swallowed
        // The page is the question: the sliders and Return are gone.
        panel_tick(press(320 + 8 + 68, 150));
        EXPECT_EQ(cfg_volume, 10) << c.what;
        for (const PcInputFrame &in : c.ticks) panel_tick(in);
        // An answer changes the page once more, so the following tick is ignored. Without this
        // idle tick the slider press below would be lost after a No.
        panel_tick(at(0, 0));
        EXPECT_EQ(restarts, c.restarts) << c.what;
        EXPECT_EQ(cfg_settings_closed(), c.closed ? 1 : 0) << c.what;
        // Back on the page, the volume slider answers again.
        panel_tick(press(320 + 8 + slider_at(2, 10), 150));
        panel_tick(release(0, 0));
        EXPECT_EQ(cfg_volume, c.question_left ? 2 : 10) << c.what;
    }

    // Without a restart handler, or on the desktop, there is no restart button.
    for (const int desktop : {0, 1}) {
        cfg_desktop = desktop;
        // Each round lacks exactly one condition: the board without a handler, then the desktop
        // with one. Either alone must be enough to leave the button out.
        cfg_restart_handler = desktop ? count_restart : nullptr;
        open_panel(320, start);
        panel_tick(key('r'));
        // Had 'r' opened the question, this tick would be the ignored one and the slider press
        // after it would find no slider, so the volume check would fail.
        panel_tick(at(0, 0));
        panel_tick(press(320 + 8 + slider_at(4, 10), 150));
        panel_tick(release(0, 0));
        EXPECT_EQ(cfg_volume, 4) << "desktop " << desktop << ": still the settings page";
    }
}

TEST(PcSettingsPanel, Pictures) {
    SettingsMenu menu;
    // The fixture's menu frames have a single colour, so a filled rectangle of the frame's size is
    // its exact picture.
    const auto frame_at = [](int frame, int x, int y) {
        const fx::MenuFrameSize s = fx::pc_menu_frame_size(frame);
        gfx_fill_rect(x, y, s.w, s.h, art(frame));
    };
    const auto centred = [](int font, int cx, int y, const char *text, int style) {
        gfx_draw_text(font, cx - gfx_text_width(font, text) / 2, y, text, style);
    };
    // Arrow frames at both ends, the right one 180 pixels in, and the value centred between them
    // in style 0.
    const auto selector = [&](int x, int y, const char *text) {
        frame_at(34, x, y);
        frame_at(38, x + 180, y);
        centred(3, x + 100, y + 3, text, 0);
    };
    // `hot` is the highlighted first letter and `rest` what follows it. They are centred as one
    // word, and `hot` is empty for Return, which shows no highlighted letter.
    const auto button = [&](int x, int y, const char *hot, const char *rest) {
        frame_at(7, x, y);
        const int w = gfx_text_width(3, hot) + gfx_text_width(3, rest);
        const int tx = x + (80 - w) / 2, ty = y + (20 - gfx_fonts[3].height) / 2;
        gfx_draw_text(3, gfx_draw_text(3, tx, ty, hot, 0), ty, rest, 1);
    };
    struct Case {
        const char *what;
        int cx, desktop;
        bool restart;
        Values v;
    };
    // Between them the cases show both words of each selector, the volume at 0, in the middle and
    // at full, and the mouse speed at its lower end.
    const Case cases[] = {
        {"the desktop, the defaults", 320, 1, false, {1, 10, 1, 1, 5}},
        {"over a game, other values", 400, 1, false, {0, 3, 0, 1, 8}},
        {"the board with its restart", 320, 0, true, {0, 0, 1, 0, 1}},
    };
    for (const Case &c : cases) {
        cfg_desktop = c.desktop;
        cfg_restart_handler = c.restart ? count_restart : nullptr;
        // The tick inside ignores input but does compose the picture, so `pc_frame` is ready to
        // compare.
        open_panel(c.cx, c.v);
        const int cx = c.cx, col = cx - 160;
        // Drawn in layers: the panel first, then the rows on top. The panel's pixels are used as
        // they are, because under the art palette the remap changes nothing.
        const std::vector<uint8_t> ref = reference([&] {
            const Bytes panel = fx::pc_menu_panel(11);
            gfx_blit_image(panel.data(), uint32_t(panel.size()), cx - fx::pc_menu_panel_width(11) / 2,
                           240 - fx::pc_menu_panel_height(11) / 2);
            centred(2, cx, 76, "Settings", 0);
            if (!c.desktop) {
                gfx_draw_text(3, col, 112, "Sound output", 1);
                selector(cx - 30, 108, c.v.output ? "HDMI" : "I2S DAC");
            }
            gfx_draw_text(3, col, 148, "Volume", 1);
            frame_at(43, cx - 30, 146);
            // The slider's x is cx - 10 and the knob starts 10 further in, which leaves cx itself.
            // Volume 3 at cx = 400 puts it at 400 + 408 / 10 = 440.
            frame_at(40, cx + c.v.volume * 136 / 10, 147);
            gfx_draw_text(3, cx + 166, 152, (std::to_string(c.v.volume * 10) + "%").c_str(), 1);
            gfx_draw_text(3, col, 184, "Sound effects", 1);
            selector(cx - 30, 180, c.v.sound ? "On" : "Off");
            gfx_draw_text(3, col, 220, "Music", 1);
            selector(cx - 30, 216, c.v.music ? "On" : "Off");
            gfx_draw_text(3, col, 256, "Mouse speed", 1);
            frame_at(43, cx - 30, 254);
            // The speed is shown from 1 but the slider counts from 0, so speed 8 is 7 of 9: 7 x
            // 136 / 9 = 105 pixels along.
            frame_at(40, cx + (c.v.mouse - 1) * 136 / 9, 255);
            gfx_draw_text(3, cx + 166, 260, std::to_string(c.v.mouse).c_str(), 1);
            button(col, 300, "D", "efaults");
            if (c.restart) button(cx - 40, 300, "R", "estart");
            button(cx + 80, 300, "", "Return");
            centred(4, cx, 340, "F12 or Esc: close", 2);
        });
        EXPECT_TRUE(same_rect(ref, 0, 0, GFX_W, GFX_H)) << c.what;
    }
    // The question page.
    cfg_desktop = 0;
    cfg_restart_handler = count_restart;
    open_panel(320, {1, 10, 1, 1, 5});
    // A single tick: the key changes the page in the input pass and the draw pass of that tick
    // already shows the question.
    panel_tick(key('r'));
    const std::vector<uint8_t> question = reference([&] {
        const Bytes panel = fx::pc_menu_panel(11);
        gfx_blit_image(panel.data(), uint32_t(panel.size()), 320 - fx::pc_menu_panel_width(11) / 2,
                       240 - fx::pc_menu_panel_height(11) / 2);
        centred(2, 320, 76, "Settings", 0);
        centred(3, 320, 200, "Restart the board?", 1);
        button(320 - 90, 240, "Y", "es");
        button(320 + 10, 240, "N", "o");
    });
    EXPECT_TRUE(same_rect(question, 0, 0, GFX_W, GFX_H));
}

TEST(PcSettingsPanel, TheVolumeSetOnThePanelGovernsTheNextAudioBuffer) {
    SettingsMenu menu;
    // Every sample has the same value, so the expected output does not depend on how far earlier
    // calls have moved the position.
    std::vector<int16_t> track(64, 8000);
    music_state.buf = track.data();
    music_state.length = uint32_t(track.size());
    music_state.position = 0;
    music_volume = 12288;
    // One call of the audio callback for eight 16-bit samples. The callback takes its length in
    // bytes, hence the doubling, and the buffer starts at 0.
    const auto buffer = [] {
        std::vector<int16_t> out(8, 0);
        fe_audio_callback(nullptr, reinterpret_cast<uint8_t *>(out.data()), int(out.size() * 2));
        return out;
    };
    open_panel(320, {1, 10, 1, 1, 5});
    // The measure for the rest of the test: at volume 10 the track's 8000 comes out as 4000, so
    // volume 5 must give 2000.
    EXPECT_EQ(buffer(), std::vector<int16_t>(8, 4000));
    // This press lies outside the slider and takes no hold. The next one is at its left end, 18
    // pixels before the value 0, and is limited to 0.
    panel_tick(press(0, 150));
    panel_tick(press(320 - 10, 150));
    EXPECT_EQ(cfg_volume, 0);
    EXPECT_EQ(buffer(), std::vector<int16_t>(8, 0)) << "volume 0 silences";
    // The same press dragged on to offset 68, which is volume 5.
    panel_tick(held(320 + 8 + slider_at(5, 10), 150));
    EXPECT_EQ(buffer(), std::vector<int16_t>(8, 2000));
    // The volume is still 5 here, so the silence that follows can only come from the music
    // setting.
    panel_tick(press(320 - 25, 220));
    EXPECT_EQ(cfg_music, 0);
    EXPECT_EQ(buffer(), std::vector<int16_t>(8, 0)) << "music off";
    // The global music state points into this test's own vector. It is detached before the vector
    // goes away, or a later callback would read freed memory.
    music_state.buf = nullptr;
    music_state.length = music_state.position = 0;
}
