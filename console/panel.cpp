// The status panel of the console program. Until it is built, nothing is
// drawn and the panel stays hidden.
#include "console/panel.h"

// stand-in: hud_draw_panel
void hud_draw_panel(Unit *const *, int, int, int) {}

// stand-in: hud_reset
void hud_reset() {}

// stand-in: hud_toggle_panel
void hud_toggle_panel() {}
