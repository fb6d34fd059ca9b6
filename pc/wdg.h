// The PC widget toolkit: the menu art, backgrounds and the race style.
#pragma once
#include <cstdint>

// Loads the menu art, its palette and the cursors: 0, or -1.
int fe_load_menu_assets();
// A full-screen background image with its palette (archive, entry each).
void wdg_background(int image_archive, int image_entry, int palette_archive, int palette_entry);
int32_t wdg_get_race_style();
