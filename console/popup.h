// The command pop-up and order targeting of the console program: the
// focused unit's buttons, choosing a target or a building site.
#pragma once
#include <cstdint>

struct InputFrame;
struct Unit;

int hud_load_icons(int32_t set_base);
void hud_cancel_order();
void hud_reset_order();
int hud_is_placing();
int hud_is_targeting();
bool hud_popup_open();
void hud_popup_zoom_tick();
void hud_open_popup(Unit *unit);
int hud_order_input_tick(const InputFrame *frame, Unit *const *units, int count, int32_t cam_x,
                         int32_t cam_y);
void hud_draw_popup(Unit *const *units, int count);
void hud_draw_placement(Unit *const *units, int count, int32_t cam_x, int32_t cam_y);
// Command icon `icon` scaled to w x h at (x, y) on the screen.
void hud_draw_icon(int icon, int x, int y, int w, int h);
