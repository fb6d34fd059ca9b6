// The status panel of the console program: resource bar, unit panel and the
// status message.
#pragma once

struct Unit;

void hud_draw_panel(Unit *const *units, int count, int unused_a, int unused_b);
void hud_reset();
void hud_toggle_panel();
