// The status panel of the console program: resource bar, unit panel and the
// status message.
#pragma once
#include <cstddef>

struct Unit;

constexpr int HUD_MESSAGE_TICKS = 420;
constexpr int HUD_NAME_MAX = 128; // a name line holds fewer characters

// The resource bar, the unit panel of the selection and the status message;
// the last two arguments are not used.
void hud_draw_panel(Unit *const *units, int count, int unused_a, int unused_b);
void hud_reset();
void hud_toggle_panel();
void hud_hide_panel();
// id >= 0 shows that interface string in the status line; < 0 clears it.
void hud_message(int id);
// The prompt shown while a target is chosen.
void hud_msg_set_from_table();

// A statistics line at row y: the label ends at x 90, the value starts there.
void hud_draw_stat_line(int y, int label_id, const char *value);
// The same, then "+bonus" in palette 1 after the value when bonus is not 0.
void hud_draw_stat_with_bonus(int y, int label_id, const char *value, int bonus);
// The label at row 172 (from x when left is set, else ending at x) and the
// icon of what the building produces.
void hud_draw_progress_icon(const Unit *unit, int label_id, int x, int left);
// The statistics block of a unit drawn with the layout kind `kind`.
void hud_draw_unit_stats(const Unit *unit, int kind);

// The level the unit panel shows for a unit of layout kind 1-6 (0 for other kinds).
int hud_unit_level(const Unit *unit);
// A unit name as the panel lays it out in the small font: line 1 and line 2
// (line 2 empty when the name fits on one line). Returns the line count.
int hud_name_lines(const char *name, char *line1, char *line2, size_t size);
