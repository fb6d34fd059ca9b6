// The nineteen built-in menus' item lists (as stored, before the layout
// pass) and the text fields that their letter grids type into.
#pragma once

#include "console/menudata.h"

// Letter-grid text fields, all spaces at start: the password on the title
// menu and in the pause menu, and the save name of the save menu.
constexpr int MENU_PASSWORD_CHARS = 8, MENU_SAVE_NAME_CHARS = 12;
extern char menu_title_password[MENU_PASSWORD_CHARS + 1];
extern char menu_game_password[MENU_PASSWORD_CHARS + 1];
extern char menu_save_name[MENU_SAVE_NAME_CHARS + 1];

// Item lists by menu id, each closed by its top-level end marker.
extern const MenuItem menudef_title[];          // 0
extern const MenuItem menudef_new_game[];       // 1
extern const MenuItem menudef_campaign[];       // 2
extern const MenuItem menudef_custom[];         // 4
extern const MenuItem menudef_custom_options[]; // 5
extern const MenuItem menudef_scenario[];       // 6
extern const MenuItem menudef_pause[];          // 12
extern const MenuItem menudef_save[];           // 13
extern const MenuItem menudef_load[];           // 14
extern const MenuItem menudef_title_options[];  // 15
extern const MenuItem menudef_game_options[];   // 16
extern const MenuItem menudef_settings[];       // 17
extern const MenuItem menudef_speeds[];         // 18
extern const MenuItem menudef_sound[];          // 19
extern const MenuItem menudef_end_campaign[];   // 20
extern const MenuItem menudef_end_custom[];     // 21
extern const MenuItem menudef_hints[];          // 22
extern const MenuItem menudef_objectives[];     // 23
extern const MenuItem menudef_unit_list[];      // 27
