// The PC widget toolkit: immediate-mode menus. A screen is one handler that
// calls the widgets in drawing order and acts on their results at once. Each
// tick runs it with drawing off (the widgets test the input and fold what they
// would show into a 32-bit frame hash), and only when that hash differs from
// the picture last composed once more with drawing on, into an off-screen
// buffer copied to pc_frame. Also the menu art, backgrounds and panels.
#pragma once
#include <cstdint>

struct PcInputFrame;

using WdgScreen = void (*)();

constexpr int WDG_ART_PALETTE_ENTRY = 14; // of REZDAT, as are the two art sheets 0 and 1
constexpr int WDG_BUTTON_STYLES = 5;
constexpr int WDG_HIDDEN = -500; // a button at (-500, -500) is only a hotkey

// The input pass: runs the handler with drawing off; the id of the last
// widget activated, or -1.
int32_t wdg_run_screen(const PcInputFrame *input, WdgScreen handler);
// The draw pass, when the hash of the input pass differs from the picture's.
void wdg_redraw_if_changed(WdgScreen handler);
// Forces the next draw pass; the next input pass ignores clicks and keys.
void wdg_invalidate();
// Drawn before the handler in the draw pass (none: nullptr).
void wdg_set_backdrop(void (*hook)());
void wdg_set_race_style(int32_t race);
int32_t wdg_get_race_style();
int32_t wdg_is_drawing();
// Folds a value into the frame hash (FNV-1a step).
void wdg_hash_int(int32_t v);

// Loads the menu art, its palette, the menu buffer and the cursors: 0, or -1.
int fe_load_menu_assets();
// Frees the cached background and panel images; the cached palette stays.
void wdg_free_backgrounds();

// The key code a button text answers (its first character), 0 for none.
int32_t wdg_hotkey_of(const char *text);

// Alignment 0 left, positive centred on x, negative right-aligned to x.
void wdg_label(int font, int x, int y, const char *text, int style, int align);
// Style 0..4; 1 when activated by a click or its hotkey.
int wdg_button(int32_t id, int x, int y, int style, const char *text, int enabled);
// 1 when toggled.
int wdg_checkbox(int32_t id, int x, int y, const char *text, int32_t *value);
// 1 when the value (0..maximum) changed.
int wdg_slider(int32_t id, int x, int y, int32_t *value, int32_t maximum);
// Arrows step the value through 0..count-1 (ids id and id + 1); 1 when it changed.
int wdg_selector(int32_t id, int x, int y, int width, const char *text, int32_t *value, int32_t count);
// A full-screen image with its palette (archive, entry each), both cached.
void wdg_background(int image_archive, int image_entry, int palette_archive, int palette_entry);
// The cached background palette scaled by level 0..256.
void wdg_fade_palette(int level);
// A panel image of the race style's art centred on (x, y).
void wdg_panel(int style, int centre_x, int centre_y);
// Word-wrapped text; draws lines first_line .. first_line + line_count - 1
// and returns the number of lines of the whole text.
int wdg_text_block(int font, int x, int y, int width, const char *text, int style, int first_line,
                   int line_count);
