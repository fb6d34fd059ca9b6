// The PC front end for tests: the PC data and the console world of a home
// folder opened as the program opens them, the front end initialised, and
// ticks with input records, noting the states and music requests seen.
#pragma once
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "host/home.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "pc/wdg.h"
#include "tests/fixtures/pccampaign.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/pcmenu.h"

namespace pcfe {

namespace fs = std::filesystem;

inline PcInputFrame idle() {
    PcInputFrame in{};
    in.pointer_x = 600;
    in.pointer_y = 470;
    return in;
}
inline PcInputFrame key(int32_t k, bool shift = false) {
    PcInputFrame in = idle();
    in.key = k;
    in.shift = shift ? 1 : 0;
    return in;
}
inline PcInputFrame click(int x, int y) {
    PcInputFrame in{};
    in.pointer_x = x;
    in.pointer_y = y;
    in.left_pressed = in.left_held = in.left_released = 1;
    return in;
}

constexpr int32_t KEY_ENTER = 13, KEY_ESC = 27, KEY_F11 = 267;

// The middle of slot button n of the load list.
constexpr int LOAD_SLOT_X = 238 + 82;
inline int load_slot_y(int n) {
    return 100 + 30 * n + 14;
}

// The PC data and the console world opened as the program opens them, and
// the front end initialised; the states and music requests seen per tick.
struct FrontEnd {
    fx::PcHome home{false};
    std::vector<int32_t> states;
    std::vector<int32_t> music; // kind of every new music request
    int32_t generation = 0;

    explicit FrontEnd(const fx::CampaignData &data = {},
                      const std::function<void(fx::PcHome &)> &extra = {}) {
        fx::pc_campaign_write(home, data);
        if (extra) extra(home);
        setenv("MORVO_VASK_HOME", home.path().string().c_str(), 1);
        home_reset_for_tests();
        home_setup_env(HOME_BUILD_PC);
        EXPECT_EQ(arc_open_all(), 0);
        EXPECT_EQ(gfx_load_fonts(), 0);
        EXPECT_EQ(text_load_tables(), 0);
        EXPECT_EQ(eng_ensure_archives(), 0);
        generation = fe_music_generation;
        EXPECT_EQ(fe_init(), 0);
        note();
    }
    ~FrontEnd() {
        fe_stop_speech();
        fe_free_strings();
        wdg_free_backgrounds();
        text_free_tables();
        gfx_free_fonts();
        hud_free_cursors();
        arc_close_all();
        eng_close_archives();
    }
    void note() {
        if (states.empty() || states.back() != fe_state) states.push_back(fe_state);
        if (fe_music_generation != generation) {
            generation = fe_music_generation;
            music.push_back(fe_music_kind);
        }
    }
    int tick(const PcInputFrame &in = idle()) {
        const int r = fe_tick(&in);
        note();
        return r;
    }
    // A key after an idle tick: a state change ignores the input of its next tick.
    void press(int32_t k, bool shift = false) {
        tick();
        tick(key(k, shift));
    }
    void press_at(int x, int y) {
        tick();
        tick(click(x, y));
    }
    // Ticks until the state leaves `state`; false after `limit` ticks.
    bool run_while(int32_t state, int limit) {
        for (int i = 0; i < limit && fe_state == state; ++i) tick();
        return fe_state != state;
    }
    fs::path slot_file(int n) const { return home / ("save/pc/ZVPC" + std::to_string(n) + ".SAV"); }
};

inline void post_cheat(uint32_t bits) {
    eng_post_command(CMD_OPTIONS, &bits, 4);
}

// A custom game on the crossing map with every setup field away from its default.
inline void start_custom_game() {
    campaign_mode = 0;
    custom_scenario = 0;
    custom_race = 1;
    custom_resources = 2;
    custom_opponents = 1;
    custom_tileset = 1;
    custom_units = 1;
    ASSERT_EQ(fe_start_game(), 0);
}

// ---- Pictures ------------------------------------------------------------------

// A reference picture drawn by the graphics layer itself on index 0.
inline std::vector<uint8_t> reference(const std::function<void()> &draw) {
    std::vector<uint8_t> ref(size_t(GFX_W) * GFX_H, 0);
    uint8_t *keep = gfx_target;
    gfx_target = ref.data();
    gfx_reset_clip();
    draw();
    gfx_target = keep;
    gfx_reset_clip();
    return ref;
}

// Every pixel of a rectangle of pc_frame equals the same rectangle of `ref`.
inline bool same_rect(const std::vector<uint8_t> &ref, int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
        if (std::memcmp(pc_frame + r * GFX_W + x, ref.data() + r * GFX_W + x, size_t(w)) != 0) return false;
    return true;
}

// Art frame f of race style 0 as the menu draws it over the art palette.
inline void art_frame_at(int frame, int x, int y) {
    const fx::MenuFrameSize s = fx::pc_menu_frame_size(frame);
    gfx_fill_rect(x, y, s.w, s.h, fx::pc_menu_frame_index(frame, 0));
}

inline void centred_text(int font, int cx, int y, const char *text, int style) {
    gfx_draw_text(font, cx - gfx_text_width(font, text) / 2, y, text, style);
}

// A button of style 0..4 with its text centred, not pressed.
struct ButtonLook {
    int w, h, base, font;
};
constexpr ButtonLook BUTTON_LOOKS[5] = {
    {80, 20, 6, 3}, {128, 20, 3, 3}, {106, 28, 9, 2}, {164, 28, 12, 2}, {224, 28, 15, 2}};
// A built-in text with a hotkey letter shows its first letter in the
// highlight style (0) while the button is enabled; `hot` false for a text
// without one.
inline void button_picture(int x, int y, int style, const char *text, bool enabled = true, bool hot = true) {
    const ButtonLook &b = BUTTON_LOOKS[style];
    art_frame_at(b.base + (enabled ? 1 : 0), x, y);
    const int tw = gfx_text_width(b.font, text);
    const int tx = x + (b.w - tw) / 2, ty = y + (b.h - gfx_fonts[b.font].height) / 2;
    if (!enabled || !hot || !text[0]) {
        gfx_draw_text(b.font, tx, ty, text, enabled ? 1 : 2);
        return;
    }
    const char first[2] = {text[0], '\0'};
    gfx_draw_text(b.font, gfx_draw_text(b.font, tx, ty, first, 0), ty, text + 1, 1);
}
// The middle of a button, for clicks.
inline PcInputFrame click_button(int x, int y, int style) {
    return click(x + BUTTON_LOOKS[style].w / 2, y + BUTTON_LOOKS[style].h / 2);
}

} // namespace pcfe
