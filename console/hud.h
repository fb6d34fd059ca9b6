// The console program's in-game interface outside the pop-up: its own list
// of selected units, the cursor and the camera, clicks and drags turned into
// selections and smart orders, and the overlays drawn over the map view.
#pragma once
#include <cstdint>

struct InputFrame;
struct Unit;

constexpr int HUD_SELECTION_MAX = 16;
constexpr int HUD_PICK_MAX = 9; // selections made here hold at most this many
constexpr int HUD_BOOKMARKS = 3;

struct HudSelection {
    int32_t count;
    Unit *units[HUD_SELECTION_MAX];
};
struct HudBookmark {
    int32_t set, x, y;
};

// Interface state, all owned here.
extern HudSelection hud_selection;
extern int32_t hud_cursor_x, hud_cursor_y;
extern int32_t hud_cam_x, hud_cam_y;                 // the camera as of the last input tick
extern int32_t hud_dragging, hud_drag_x, hud_drag_y; // start in map pixels
extern int32_t hud_scroll_x, hud_scroll_y, hud_scroll_phase;
extern HudBookmark hud_bookmarks[HUD_BOOKMARKS];
extern int32_t hud_bookmark_jump; // last bookmark jumped to, -1 none
extern int32_t hud_return_x, hud_return_y;
// Minimap and resource bar shown (Tab flips it); starts shown.
extern int32_t hud_overlay;
// Flags of hud_draw_overlays: screens over a frozen game or a demo hide the
// mouse pointer and the minimap; the flags of the last call.
constexpr int32_t HUD_HIDE_POINTER = 1;
constexpr int32_t HUD_HIDE_MINIMAP = 2;
extern int32_t hud_overlay_flags;

// Colours.
constexpr uint16_t HUD_OWN = 992, HUD_HOSTILE = 31, HUD_OTHER = 1023, HUD_WHITE = 0x7FFF, HUD_MANA = 17639;

void hud_input_tick(const InputFrame *frame, int32_t *cam_x, int32_t *cam_y);
void hud_draw_overlays(int32_t cam_x, int32_t cam_y, int32_t flags);
void hud_post_selection();
void hud_reset_selection();
Unit *hud_first_selected();
Unit *hud_unit_at_point(int sx, int sy, int32_t cam_x, int32_t cam_y);
Unit *hud_unit_at_tile(int col, int row);
void hud_smart_order(int col, int row, int32_t cam_x, int32_t cam_y);
void hud_flash_unit(Unit *unit);
void hud_ground_marker(int x, int y);
// A unit's selection box relative to the view origin (2 x the camera), in
// map pixels; false for a unit of no known type.
struct HudBox {
    int left, top, bw, bh;
};
bool hud_unit_box(const Unit *unit, int32_t cam_x, int32_t cam_y, HudBox *out);
// Keeps the camera within -32 .. map_size x 16 - 288 across, -32 .. map_size
// x 16 - 208 down.
void hud_clamp_camera(int32_t *cam_x, int32_t *cam_y);
