// The mouse cursors of the PC program: loading the 22 cursor images and their
// palette, choosing one each frame and drawing it into the presented picture.
// (The rest of the in-game panels joins this module later.)
#pragma once
#include <cstdint>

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

// Loads the panel art of a race and the command icons of a tileset: 0, or -1.
int hud_load_race_art(int race, int tileset);
// Pushes a message line; an empty or missing text does nothing.
void hud_message(const char *text);
void hud_clear_messages();
// The panels of one game frame, before the map view.
void hud_draw_frame();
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
