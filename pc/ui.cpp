// The PC in-game interface.
#include "pc/ui.h"

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "pc/fe.h"
#include "pc/fe_main.h"

PcUiState pc_ui = {};

// stand-in: ui_game_init
int ui_game_init() {
    pc_ui = {};
    return 0;
}

// stand-in: ui_game_tick
int ui_game_tick(const PcInputFrame *input) {
    if (input && input->key == FE_KEY_F10) return UI_OPEN_MENU;
    game_pace_step();
    const int r = eng_result();
    return r >= 1 ? UI_VICTORY : r < 0 ? UI_DEFEAT : UI_PLAYING;
}

// stand-in: ui_draw_game_frame
void ui_draw_game_frame() {}

// stand-in: ui_set_camera
void ui_set_camera(int32_t x, int32_t y) {
    const int32_t most = map_size > 14 ? (int32_t(map_size) - 14) * 32 : 0;
    auto clamp = [most](int32_t v) { return v < 0 ? 0 : v > most ? most : v; };
    pc_ui.camera_x = clamp(x);
    pc_ui.camera_y = clamp(y);
}
