// Sprite-font text: glyphs of a sheet chosen through its lookup table by
// character code - 32.
#pragma once
#include <cstdint>

struct VramSheet;

// Draws text at (x, y) with the colour table `palette`; returns the pen x
// after the text. Characters below 32 are skipped, a space is 5 pixels.
int hud_text_draw(const VramSheet *sheet, int x, int y, const char *text, int palette);
// The same in the graphics set's small font.
int hud_text_draw_small(int x, int y, const char *text, int palette);
// Width in pixels of the first n characters of text (fewer when it ends first).
int hud_text_width(const VramSheet *sheet, const char *text, int n);
