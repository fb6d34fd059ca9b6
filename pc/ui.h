// The PC in-game interface: the interface state of a running game, its start
// for a new or loaded game, the in-game tick and the drawing of one frame.
#pragma once
#include <cstdint>

struct PcInputFrame;

struct PcUiState {
    int32_t camera_x, camera_y; // map pixel shown at the view's top-left
};
extern PcUiState pc_ui;

// Results of ui_game_tick.
constexpr int UI_PLAYING = 0;
constexpr int UI_OPEN_MENU = 1;
constexpr int UI_VICTORY = 2;
constexpr int UI_DEFEAT = 3;

// Starts the interface of the game just started or loaded: 0, or -1.
int ui_game_init();
int ui_game_tick(const PcInputFrame *input);
void ui_draw_game_frame();
// The camera, clamped to 0..(map_size - 14) x 32 on both axes.
void ui_set_camera(int32_t x, int32_t y);
