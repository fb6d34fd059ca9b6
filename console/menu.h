// Menu rendering of the console program: the sheets it draws menus with.
#pragma once

struct VramSheet;

// The menu tiles and the two fonts of the graphics set just loaded.
void menu_set_sheets(const VramSheet *tiles, const VramSheet *small_font, const VramSheet *large_font);
