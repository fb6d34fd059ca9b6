// The status panel of the console program. Until it is built, nothing is
// drawn and the panel stays hidden.
#include "console/panel.h"

// stand-in: hud_draw_panel
void hud_draw_panel(Unit *const *, int, int, int) {}

// stand-in: hud_reset
void hud_reset() {}

// stand-in: hud_toggle_panel
void hud_toggle_panel() {}

// stand-in: hud_hide_panel
void hud_hide_panel() {}

// stand-in: hud_message
void hud_message(int) {}

// stand-in: hud_msg_set_from_table
void hud_msg_set_from_table() {}
