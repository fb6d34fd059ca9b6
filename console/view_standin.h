// Calls of the flow into the map view, the in-game input and overlays and
// the command pop-up, which land with their own modules (view.*, hud.*,
// popup.*); this file goes when they do.
#pragma once
#include <cstdint>

#include "console/gfx.h"

struct InputFrame;

// Map view: the picture of the map under the camera, the era's graphics
// set, and its two fonts.
extern VramSheet view_small_font;
extern VramSheet view_large_font;
void view_draw_map(int32_t cam_x, int32_t cam_y);
int view_load_graphics(int32_t era);

// Flags of hud_draw_overlays: screens over a frozen game or a demo hide the
// mouse pointer and the minimap.
constexpr int32_t HUD_HIDE_POINTER = 1;
constexpr int32_t HUD_HIDE_MINIMAP = 2;
void hud_draw_overlays(int32_t cam_x, int32_t cam_y, int32_t flags);
void hud_input_tick(const InputFrame *in, int32_t *cam_x, int32_t *cam_y);
void hud_reset_selection();
// The flags of the last hud_draw_overlays call (tests read them).
extern int32_t hud_standin_last_flags;

// Command pop-up.
bool hud_popup_open();
void hud_popup_zoom_tick();
