// The command pop-up and order targeting of the console program: the focused
// unit's buttons in a 3 x 3 grid, what each button kind does, choosing a
// target or a building site, and the command icons of the graphics set.
#pragma once
#include <cstdint>

struct CommandButton;
struct InputFrame;
struct Unit;

constexpr int HUD_POPUP_SLOTS = 9;
constexpr int HUD_PANEL_OWN = 110;    // the selection's own button set
constexpr int HUD_PANEL_TARGET = 115; // choosing a target
constexpr int HUD_PANEL_PLACE = 116;  // choosing a building site
constexpr int HUD_PANEL_CANCEL = 117; // the cancel panel
constexpr int HUD_PANEL_MIXED = 118;  // + race bit: units of different sets
constexpr int HUD_ORDER_NONE = 0, HUD_ORDER_TARGET = 1, HUD_ORDER_PLACE = 2;

// The pop-up's state, owned here (display state: none of it is saved).
struct HudOrderState {
    int32_t order;          // HUD_ORDER_*
    int32_t pending_action; // of the targeted order
    int32_t placed_type;    // building being placed, -1 none
    int32_t panel_set;      // set shown in the pop-up, HUD_PANEL_OWN for the selection's own
    Unit *focus;            // the pop-up's unit; null = closed
    int32_t focus_slot;     // 0-8
    int32_t zoom;           // of the focused icon, 128-256
    int32_t grid_x, grid_y; // the grid's screen origin
    int32_t site_col, site_row, site_verdict;
    uint8_t verdicts[16]; // 4 rows of 4 footprint cells
    int32_t pulse, pulse_up;
};
extern HudOrderState hud_order;

int hud_load_icons(int32_t set_base);
void hud_cancel_order();
void hud_reset_order();
int hud_is_placing();
int hud_is_targeting();
bool hud_popup_open();
void hud_popup_zoom_tick();
void hud_open_popup(Unit *unit);
// 1 when it used the input (the rest of the interface then leaves it alone).
int hud_order_input_tick(const InputFrame *frame, Unit *const *units, int count, int32_t cam_x,
                         int32_t cam_y);
void hud_draw_popup(Unit *const *units, int count);
void hud_draw_placement(Unit *const *units, int count, int32_t cam_x, int32_t cam_y);
// Command icon `icon` scaled to w x h at (x, y) on the screen.
void hud_draw_icon(int icon, int x, int y, int w, int h);

// The button of each slot 0-8 (null when empty) for the shown set and the
// button context.
void hud_collect_buttons(const CommandButton *out[HUD_POPUP_SLOTS]);
// Runs a button for the button context: 1 after a production command was
// posted, else 0.
int hud_run_button(const CommandButton *button);

// Build-list helpers: button i of a set. Out of range: 0 buttons, -1 values.
int hud_button_count(int set);
int hud_button_slot(int set, int i);
// The production kind (param) of a produce button, else -1.
int hud_button_train_type(int set, int i);
int hud_button_param2(int set, int i);
// Evaluates or runs the button for the one-unit list {unit} and the local
// player; the button context is restored afterwards.
int hud_button_available_for(Unit *unit, int set, int i);
int hud_run_button_for(Unit *unit, int set, int i);
// Some condition codes evaluated on the local player's allowance words.
int hud_button_condition(int set, int i);
