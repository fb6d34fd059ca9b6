#include "console/hud_text.h"

#include "console/gfx.h"
#include "console/view_standin.h"

namespace {

constexpr int SPACE_ADVANCE = 5;

// The advance of one character, drawing it at (x, y) when `draw` is set.
int glyph(const VramSheet *sheet, unsigned char ch, int x, int y, int palette, bool draw) {
    if (ch < 32) return 0;
    if (ch == ' ') return SPACE_ADVANCE;
    const int frame = gfx_sheet_lookup(sheet, ch - 32);
    VramFrame f;
    if (frame < 0 || gfx_sheet_frame(sheet, frame, &f) != 0) return 0;
    // The frame's own x offset is taken back so its pixels start at the pen.
    if (draw) gfx_draw_frame(sheet, frame, x - f.x, y, palette, 0);
    return f.x + f.w + 1;
}

} // namespace

int hud_text_draw(const VramSheet *sheet, int x, int y, const char *text, int palette) {
    if (!sheet || !text) return x;
    for (const char *p = text; *p; ++p)
        x += glyph(sheet, static_cast<unsigned char>(*p), x, y, palette, true);
    return x;
}

int hud_text_draw_small(int x, int y, const char *text, int palette) {
    return hud_text_draw(&view_small_font, x, y, text, palette);
}

int hud_text_width(const VramSheet *sheet, const char *text, int n) {
    if (!sheet || !text) return 0;
    int w = 0;
    for (int i = 0; i < n && text[i]; ++i)
        w += glyph(sheet, static_cast<unsigned char>(text[i]), 0, 0, 0, false);
    return w;
}
