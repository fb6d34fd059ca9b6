// The in-game panels of the PC program around the map view: the top bar with
// the stocks, the left column with the menu label, the minimap and the
// information and command panels, the tooltip line; the selection outlines,
// rubber band, building ghost and message lines drawn over the view band by
// band; and the mouse cursors (loading, choice, drawing into the presented
// picture). Panels are redrawn only when the hash of what they show changes.
#pragma once
#include <cstdint>

struct SpriteSheet;
struct Unit;

constexpr uint32_t HUD_FNV_BASIS = 0x811C9DC5u, HUD_FNV_PRIME = 16777619u;
constexpr int HUD_PANEL_IMAGES = 6;
constexpr int HUD_PANEL_IMAGE_FIRST = 287; // MAINDAT 287 + race + 2i
constexpr int HUD_PANEL_SHEET_FIRST = 354; // MAINDAT 354 + race
constexpr int HUD_ICON_ENTRY[4] = {356, 357, 358, 471};
constexpr int HUD_RESOURCE_ICONS = 187; // frames 0 gold, 1 lumber, 2 oil
constexpr int HUD_STATUS_ICONS = 323;
constexpr int HUD_MINIMAP = 128;
constexpr int HUD_MINIMAP_ROWS_PER_FRAME = 16;

struct HudState {
    int32_t static_drawn;
    uint32_t resource_hash, info_hash, command_hash, tooltip_hash;
    int32_t info_dirty, command_dirty; // this frame
    int32_t camera_x, camera_y;        // last drawn on the minimap, -1 none
    int32_t minimap_countdown;
    int32_t minimap_row; // next row to refresh
    uint8_t minimap[HUD_MINIMAP * HUD_MINIMAP];
};
extern HudState hud_state;

constexpr int HUD_CURSORS = 22;
constexpr int HUD_CURSOR_FIRST_ENTRY = 301; // MAINDAT 301..322
constexpr int HUD_CURSOR_PALETTE_ENTRY = 2; // MAINDAT

// The in-game message lines over the map view.
constexpr int HUD_MESSAGE_LINES = 4;
constexpr int HUD_MESSAGE_TICKS = 420;
struct HudMessageLine {
    char text[96];
    int32_t timer; // frames left, 0 = not shown
};
extern HudMessageLine hud_messages[HUD_MESSAGE_LINES];

// Loads the panel art of a race and the command icons of a tileset (only
// what differs from the loaded ones), the icons, cursors and strings: 0, or -1.
// Puts hud_draw_overlays into the map view's overlay hook.
int hud_load_race_art(int race, int tileset);
void hud_free_art();
const SpriteSheet *hud_panel_sheet();  // or null
const SpriteSheet *hud_status_icons(); // or null
// player_type_count of a unit type's group, 0 for none.
int hud_type_count(int player, int type);
// Pushes a message line; an empty or missing text does nothing.
void hud_message(const char *text);
void hud_clear_messages();
// The panels of one game frame, before the map view.
void hud_draw_frame();
// The map view's band hook: outlines, rubber band, ghost, messages, and the
// information and command panels when they changed.
void hud_draw_overlays();
void hud_draw_command_panel();
// A 46 x 38 command icon with its bevel.
void hud_draw_icon_button(int icon, int x, int y, int pressed);
// The command name of a tooltip: fixed names for ids 394..412, else the
// interface string without its hotkey and control characters.
void hud_copy_string(int id, char *out, int size);

// Unit information panel (info.cpp).
void hud_draw_info_panel();
// The command icon of a unit type, -1 none; its panel kind, 0 none.
int hud_unit_kind_icon(int type);
int hud_unit_kind(int type);
// Label id right-aligned to x 88 and the value at x 92, row y + 160; the x after the value.
int hud_draw_stat_line(int y, int id, const char *value);
// The same, then "+bonus" when the bonus is not 0.
int hud_draw_stat_with_bonus(int y, int id, const char *value, int bonus);
// Label id centred at (88, 236) and the icon of what the building produces.
void hud_draw_progress_icon(const Unit *unit, int id);
// The combat statistics of a unit, panel kind 1..5.
void hud_draw_unit_stats(const Unit *unit, int kind);
// The tile under screen point (x, y) of the minimap: 0, or -1 outside it or
// without a map.
int hud_minimap_to_tile(int x, int y, int *tx, int *ty);

// Loads the cursors and the cursor palette: -1 only when cursor 0 is missing.
int hud_load_cursors();
void hud_free_cursors();
// The cursor to draw this frame, -1 for none.
int hud_pick_cursor();
// Draws cursor `index` with its hot spot at (x, y) into a 640 x 480 RGB24
// picture (1920 bytes a row).
void hud_draw_cursor(uint8_t *rgb, int index, int x, int y);

// Makes the panels redraw whole at the next frame.
void hud_invalidate();
// Rebuilds the minimap of the current map.
void hud_minimap_rebuild();
