// The PC front-end tests' surroundings: input records, the PC data and the
// console world opened as the program opens them with the front end
// initialised, and the states and music requests seen per tick.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

namespace pc_fe_test {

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

// The PC data and the console world opened as the program opens them, and
// the front end initialised; the states and music requests seen per tick.
struct FrontEnd {
    fx::PcHome home{false};
    std::vector<int32_t> states;
    std::vector<int32_t> music; // kind of every new music request
    int32_t generation = 0;

    // `more` adds its own entries to the home before anything is opened.
    explicit FrontEnd(const fx::CampaignData &data = {}, const std::function<void(fx::PcHome &)> &more = {}) {
        fx::pc_campaign_write(home, data);
        if (more) more(home);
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

} // namespace pc_fe_test
