// The PC in-game interface: the interface state of a running game, its start
// for a new or loaded game, the in-game tick that turns the input into camera
// movement, selection changes and posted commands, and the drawing of one
// frame. Besides posting commands it writes only display state into engine
// records: the selected bit and the flash fields of units, and the click
// marker effect.
#pragma once
#include <cstdint>

struct PcInputFrame;
struct Unit;
struct CommandButton;

constexpr int UI_SELECTION_MAX = 9;
constexpr int UI_GROUPS = 10;
constexpr int UI_SLOTS = 9;
constexpr int UI_GROUP_WINDOW = 30; // ticks of a group's double press

// Button sets the interface shows besides a unit's own.
constexpr int32_t UI_SET_OWN = 110;    // the selection's own set
constexpr int32_t UI_SET_TARGET = 115; // choosing a target
constexpr int32_t UI_SET_PLACE = 116;  // placing a building
constexpr int32_t UI_SET_MIXED = 118;  // + race & 1: several sets selected

// Screen layout of the 640 x 480 picture.
constexpr int UI_VIEW_X0 = 176, UI_VIEW_Y0 = 16, UI_VIEW_X1 = 623, UI_VIEW_Y1 = 463;
constexpr int UI_MINIMAP_X = 24, UI_MINIMAP_Y = 26, UI_MINIMAP_SIZE = 128;
constexpr int UI_SLOT_X = 9, UI_SLOT_Y = 340, UI_SLOT_DX = 56, UI_SLOT_DY = 47, UI_SLOT_W = 46,
              UI_SLOT_H = 38;
constexpr int UI_PANEL_TOP = 160, UI_PANEL_BOTTOM = 336, UI_PANEL_CELL_Y = 166;

constexpr int32_t UI_KEY_ESCAPE = 27;
constexpr int32_t UI_KEY_F10 = 266;

// Results of ui_game_tick.
constexpr int UI_PLAYING = 0;
constexpr int UI_OPEN_MENU = 1;
constexpr int UI_VICTORY = 2;
constexpr int UI_DEFEAT = 3;

// Target modes.
constexpr int32_t UI_MODE_NONE = 0, UI_MODE_TARGET = 1, UI_MODE_PLACE = 2;

struct PcUiState {
    Unit *selection[UI_SELECTION_MAX];
    int32_t selection_count;
    int32_t camera_x, camera_y; // map pixel shown at the view's top-left
    int32_t target_mode;        // UI_MODE_*
    int32_t target_action;
    int32_t place_type;
    int32_t panel_set;
    int32_t place_x, place_y; // footprint tile under the pointer while placing
    int32_t place_verdict;
    uint8_t place_cells[16];
    int32_t band_active;
    int32_t band_x, band_y; // map pixels
    int32_t minimap_drag;
    int32_t mouse_x, mouse_y;
    int32_t hover_slot, pressed_slot; // -1 none
    int32_t edge_dx, edge_dy;
    const CommandButton *buttons[UI_SLOTS];
    int32_t hud_race;
    int32_t panel_dirty;
    int32_t group_timer;
    int32_t group_count[UI_GROUPS];
    Unit *groups[UI_GROUPS][UI_SELECTION_MAX];
};
extern PcUiState pc_ui;
// The digit of the last group stored or recalled, -1 none.
extern int32_t last_group;

// Where the interface posts its commands: eng_post_command, or a test's recorder.
using UiCommandHook = void (*)(int32_t type, const void *payload, int32_t length);
extern UiCommandHook ui_command_hook;

// Starts the interface of the game just started or loaded: 0, or -1 when
// the tileset, the map layers or the race art fail.
int ui_game_init();
// One tick of a running game: UI_PLAYING, UI_OPEN_MENU, UI_VICTORY or UI_DEFEAT.
int ui_game_tick(const PcInputFrame *input);
void ui_draw_game_frame();
void ui_get_camera(int32_t *x, int32_t *y);
// The camera, clamped to 0..(map_size - 14) x 32 on both axes.
void ui_set_camera(int32_t x, int32_t y);

// Whether the local player's picture shows the unit (the rule of every pick).
bool ui_unit_visible(const Unit *unit);
bool ui_is_own_unit(const Unit *unit);

// Refills pc_ui.buttons from the set the panel shows.
void hud_collect_buttons();
void hud_run_button(const CommandButton *button);
// Marks the selection in the unit records and posts it to the engine.
void hud_post_selection();
// The topmost visible unit whose pick box holds the map point, or null.
Unit *hud_unit_at_point(int mx, int my);
// The unit a click on tile (tx, ty) at map point (mx, my) names, or null.
Unit *hud_unit_at_tile(int tx, int ty, int mx, int my);
