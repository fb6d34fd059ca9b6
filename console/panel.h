// The status panel of the console program: resource bar, unit panel and the
// status message.
#pragma once

struct Unit;

void hud_draw_panel(Unit *const *units, int count, int unused_a, int unused_b);
void hud_reset();
void hud_toggle_panel();
void hud_hide_panel();
// id >= 0 shows that interface string in the status line; < 0 clears it.
void hud_message(int id);
// The prompt shown while a target is chosen.
void hud_msg_set_from_table();
