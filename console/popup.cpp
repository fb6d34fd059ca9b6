// The command pop-up and order targeting of the console program. Until it is
// built, no pop-up opens and no order mode starts.
#include "console/popup.h"

// stand-in: hud_load_icons
int hud_load_icons(int32_t) {
    return 0;
}

// stand-in: hud_cancel_order
void hud_cancel_order() {}

// stand-in: hud_reset_order
void hud_reset_order() {}

// stand-in: hud_is_placing
int hud_is_placing() {
    return 0;
}

// stand-in: hud_is_targeting
int hud_is_targeting() {
    return 0;
}

// stand-in: hud_popup_open
bool hud_popup_open() {
    return false;
}

// stand-in: hud_popup_zoom_tick
void hud_popup_zoom_tick() {}

// stand-in: hud_open_popup
void hud_open_popup(Unit *) {}

// stand-in: hud_order_input_tick
int hud_order_input_tick(const InputFrame *, Unit *const *, int, int32_t, int32_t) {
    return 0;
}

// stand-in: hud_draw_popup
void hud_draw_popup(Unit *const *, int) {}

// stand-in: hud_draw_placement
void hud_draw_placement(Unit *const *, int, int32_t, int32_t) {}

// stand-in: hud_draw_icon
void hud_draw_icon(int, int, int, int, int) {}
