// The 8-bit graphics layer: the 640x480 surface of palette indices, the
// palette with its colour cycling and colour matching, player-colour and
// palette-remap tables, sprite sheets, raw images, rectangles and the fonts.
//
// Pictures, sprite frames and fonts come from the PC CD's archives: every
// read of their data is checked against the size of the entry it came from.
#include "pc/gfx.h"

#include <cstdlib>
#include <cstring>

#include "pc/arc.h"

// Drawing writes palette indices into gfx_target inside the clip rectangle; colours enter only
// through pc_palette. gfx_set_palette raises palette_generation, and the player, remap and text
// tables compare it with the value they were built at and rebuild on their next use. Colour
// cycling changes the palette without raising it, so those tables stay as they are. A sprite sheet
// is checked and classed as raw or run-length once in gfx_sprite_open, and gfx_draw_frame relies
// on that class. Text draws nothing until gfx_font_take has filled the font's slot.
uint8_t pc_frame[GFX_W * GFX_H];
// Whatever this points at must hold GFX_W x GFX_H bytes with rows GFX_W apart, since clipping
// guards that size and no other.
uint8_t *gfx_target = pc_frame;
// Right and bottom are exclusive: the full surface is 0..639 by 0..479.
GfxClip gfx_clip = {0, 0, GFX_W, GFX_H};
PcColour pc_palette[256];
int32_t palette_generation = 0;
uint32_t cycle_counter = 0;
FontSlot gfx_fonts[GFX_FONTS];

namespace {

uint8_t player_tables[8][256];
// No palette generation starts at -1, so the first request builds the tables even if no palette
// was ever set.
int32_t player_tables_generation = -1;

// One cached translation from a foreign palette to the current one. The source bytes are kept
// because a caller may bring another palette to the same slot while the generation stands still.
struct RemapSlot {
    uint8_t table[256];
    int32_t generation = -1;
    uint8_t source[768]; // the palette the table was built from
};
RemapSlot remap_slots[4];

uint8_t text_colours[4][8];
int32_t text_colours_generation = -1;

// One row per text style. The low three bits of a glyph byte choose among these seven shades; the
// eighth value is fixed to index 0 when the table is built.
constexpr PcColour TEXT_RGB[4][7] = {
    {{0, 0, 0},
     {255, 255, 255},
     {232, 232, 232},
     {200, 200, 200},
     {176, 176, 176},
     {0, 0, 0},
     {140, 140, 140}},
    {{0, 0, 0}, {255, 252, 160}, {252, 220, 40}, {220, 180, 24}, {196, 152, 16}, {0, 0, 0}, {150, 110, 8}},
    {{0, 0, 0},
     {190, 190, 190},
     {150, 150, 150},
     {130, 130, 130},
     {120, 120, 120},
     {0, 0, 0},
     {100, 100, 100}},
    {{0, 0, 0}, {255, 120, 100}, {228, 24, 16}, {180, 16, 8}, {160, 8, 4}, {0, 0, 0}, {120, 0, 0}},
};
constexpr PcColour NEUTRAL_RGB[4] = {{252, 252, 72}, {228, 204, 40}, {204, 160, 16}, {180, 116, 0}};

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A weighted squared distance in which green counts most and blue least. It is only compared, so
// no root is needed, and its maximum of 9 x 255 x 255 fits an int easily.
int distance(int r1, int g1, int b1, const PcColour &c) {
    const int dr = r1 - c.r, dg = g1 - c.g, db = b1 - c.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The nearest entry among first..last; the lowest index wins ties.
int nearest_in(int r, int g, int b, int first, int last) {
    int best = first, best_d = distance(r, g, b, pc_palette[first]);
    for (int i = first + 1; i <= last; ++i) {
        const int d = distance(r, g, b, pc_palette[i]);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// The clip rectangle as drawing uses it: never outside the surface.
GfxClip active_clip() {
    // Works on a copy, so gfx_clip keeps what the caller set. A clip whose edges cross lets
    // nothing through.
    GfxClip c = gfx_clip;
    if (c.left < 0) c.left = 0;
    if (c.top < 0) c.top = 0;
    if (c.right > GFX_W) c.right = GFX_W;
    if (c.bottom > GFX_H) c.bottom = GFX_H;
    return c;
}

void put_pixel(const GfxClip &c, int x, int y, uint8_t v) {
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) gfx_target[y * GFX_W + x] = v;
}

void rebuild_player_tables() {
    // Every table starts as the identity and changes only 208..211. Tables 1 to 6 move those four
    // shades to their own block: for player 2, index 209 becomes 208 + 8 + 1 = 217. Table 0 stays
    // the identity and table 7 gets the closest matches to NEUTRAL_RGB.
    for (int p = 0; p < 8; ++p)
        for (int i = 0; i < 256; ++i) player_tables[p][i] = uint8_t(i);
    for (int p = 1; p <= 6; ++p)
        for (int k = 0; k < 4; ++k) player_tables[p][208 + k] = uint8_t(208 + 4 * p + k);
    for (int k = 0; k < 4; ++k) {
        const PcColour &want = NEUTRAL_RGB[k];
        // Over 1..207 and 240..255: never index 0 or the player-colour block.
        int best = nearest_in(want.r, want.g, want.b, 1, 207);
        // The allowed indices form two ranges, so each is searched separately; the strict
        // comparison keeps the low range on a tie.
        const int high = nearest_in(want.r, want.g, want.b, 240, 255);
        if (distance(want.r, want.g, want.b, pc_palette[high]) <
            distance(want.r, want.g, want.b, pc_palette[best]))
            best = high;
        player_tables[7][208 + k] = uint8_t(best);
    }
    player_tables_generation = palette_generation;
}

void rebuild_text_colours() {
    for (int s = 0; s < 4; ++s) {
        for (int j = 0; j < 7; ++j)
            text_colours[s][j] =
                uint8_t(nearest_in(TEXT_RGB[s][j].r, TEXT_RGB[s][j].g, TEXT_RGB[s][j].b, 0, 255));
        text_colours[s][7] = 0;
    }
    text_colours_generation = palette_generation;
}

// Where a frame lands and which of its source columns and rows show.
struct FramePlace {
    int left, top, w, h;
    int row0, row1; // visible source rows [row0, row1)
    int col0, col1; // visible source columns [col0, col1)
    bool flip;
};

// Clips a whole frame once, so the row writers need no test per pixel. The record gives the x and
// y offset, width and height in a byte each. False means the frame is empty or entirely outside
// the clip, and then out is not written.
bool place_frame(const SpriteSheet *sheet, const uint8_t *rec, int x, int y, int flip, FramePlace *out) {
    const int fx = rec[0], fy = rec[1], w = rec[2], h = rec[3];
    if (w == 0 || h == 0) return false;
    const GfxClip c = active_clip();
    FramePlace p;
    p.flip = flip != 0;
    // Flipping mirrors the frame within the full sheet width, not about its own middle. With a
    // sheet width of 72, fx 10 and w 20, the left edge moves from x + 10 to x + 42.
    p.left = p.flip ? x + (sheet->width - fx - w) : x + fx;
    p.top = y + fy;
    p.w = w;
    p.h = h;
    if (p.left >= c.right || p.top >= c.bottom || p.left + w <= c.left || p.top + h <= c.top) return false;
    const int d0 = p.left > c.left ? p.left : c.left;
    const int d1 = p.left + w < c.right ? p.left + w : c.right;
    p.row0 = (p.top > c.top ? p.top : c.top) - p.top;
    p.row1 = (p.top + h < c.bottom ? p.top + h : c.bottom) - p.top;
    // For a flipped frame at left 630, 20 wide, with the clip ending at 640, d0 is 630 and d1 is
    // 640, which gives columns 10 to 19. Column 10 lands on 639 and column 19 on 630.
    if (p.flip) {
        // Source column k lands on left + (w - 1 - k).
        p.col0 = p.left + w - d1;
        p.col1 = p.left + w - d0;
    } else {
        p.col0 = d0 - p.left;
        p.col1 = d1 - p.left;
    }
    *out = p;
    return true;
}

// Does no bounds check: row and col must lie in the visible ranges that place_frame worked out.
uint8_t *dest_of(const FramePlace &p, int row, int col) {
    const int dx = p.flip ? p.left + (p.w - 1 - col) : p.left + col;
    return gfx_target + (p.top + row) * GFX_W + dx;
}

// Writes source columns [a, b) of one row, clipped to the visible columns.
void put_span(const FramePlace &p, int row, int a, const uint8_t *src, int n, const uint8_t *remap) {
    // src points at column a, not at column 0, so after clipping the index is still taken relative
    // to a.
    int s = a, e = a + n;
    if (s < p.col0) s = p.col0;
    if (e > p.col1) e = p.col1;
    for (int k = s; k < e; ++k) {
        const uint8_t v = src[k - a];
        *dest_of(p, row, k) = remap ? remap[v] : v;
    }
}

void put_fill(const FramePlace &p, int row, int a, int n, uint8_t v) {
    int s = a, e = a + n;
    if (s < p.col0) s = p.col0;
    if (e > p.col1) e = p.col1;
    for (int k = s; k < e; ++k) *dest_of(p, row, k) = v;
}

void draw_raw(const FramePlace &p, const uint8_t *pixels, const uint8_t *remap) {
    for (int r = p.row0; r < p.row1; ++r) {
        const uint8_t *src = pixels + r * p.w;
        // Only an unflipped row without a remap is a straight copy; the others go pixel by pixel.
        // Raw frames have no transparent index, so index 0 is written too.
        if (!p.flip && !remap) {
            std::memcpy(dest_of(p, r, p.col0), src + p.col0, size_t(p.col1 - p.col0));
        } else {
            put_span(p, r, 0, src, p.w, remap);
        }
    }
}

// One run-length row from `at` (an offset into the entry), decoded only as
// far as the visible columns reach and never past the entry's end.
void draw_rle_row(const FramePlace &p, int row, const uint8_t *data, uint32_t size, uint32_t at,
                  const uint8_t *remap) {
    // Bit 7 skips the low seven bits' count of columns and leaves the target as it was; bit 6
    // repeats the next byte for the low six bits' count; otherwise the byte counts literal pixels
    // that follow. The bytes 83 42 07 01 09 in hex skip three columns, write 7 twice, then 9 once.
    int col = 0;
    while (col < p.w && col < p.col1 && at < size) {
        const uint8_t b = data[at++];
        if (b & 0x80) {
            col += b & 0x7F;
        } else if (b & 0x40) {
            if (at >= size) return;
            const uint8_t v = data[at++];
            const int n = b & 0x3F;
            put_fill(p, row, col, n, remap ? remap[v] : v);
            col += n;
        } else {
            int n = b;
            // A literal run cut off by the end of the entry is shortened to the bytes that remain.
            if (uint32_t(n) > size - at) n = int(size - at);
            put_span(p, row, col, data + at, n, remap);
            at += uint32_t(n);
            col += n;
        }
    }
}

void blit(const uint8_t *image, uint32_t size, int x, int y, const uint8_t *remap) {
    if (!image || size < 4) return;
    const int w = le16(image), h = le16(image + 2);
    // The product is taken in 64 bits because two 16-bit sizes can exceed an int. The four header
    // bytes are not part of the pixels, hence size - 4.
    if (w == 0 || h == 0 || uint64_t(w) * uint64_t(h) > size - 4) return;
    const GfxClip c = active_clip();
    const int x0 = x > c.left ? x : c.left, x1 = x + w < c.right ? x + w : c.right;
    const int y0 = y > c.top ? y : c.top, y1 = y + h < c.bottom ? y + h : c.bottom;
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row) {
        // Starts at the first visible pixel: rows and columns cut off at the top and left are
        // stepped over in the source.
        const uint8_t *src = image + 4 + size_t(row - y) * size_t(w) + size_t(x0 - x);
        uint8_t *dst = gfx_target + row * GFX_W + x0;
        if (remap) {
            for (int i = 0; i < x1 - x0; ++i) dst[i] = remap[src[i]];
        } else {
            std::memcpy(dst, src, size_t(x1 - x0));
        }
    }
}

// The glyph of character ch, or null; its 4-byte header lies inside the entry.
const uint8_t *glyph_of(const FontSlot &f, uint8_t ch, uint32_t *at) {
    if (ch < f.first || ch > f.last) return nullptr;
    // The offset table starts at byte 8 with four bytes per character: with first at 32, 'A' is
    // read at 8 + 4 x 33 = 140.
    const uint32_t off = le32(f.data + 8 + 4 * (ch - f.first));
    // Offset 0 marks a character without a glyph. The test against the size comes before the
    // subtraction, which would otherwise wrap.
    if (off == 0 || off > f.size || f.size - off < 4) return nullptr;
    *at = off;
    return f.data + off;
}

} // namespace

uint8_t gfx_expand6(uint8_t v) {
    // Repeats the top two of the six bits at the bottom so that the full range is reached: 63
    // becomes 255, 32 becomes 130 and 0 stays 0.
    return uint8_t((v << 2) | ((v >> 4) & 3));
}

void gfx_reset_clip() {
    gfx_clip = {0, 0, GFX_W, GFX_H};
}

void gfx_set_palette(const uint8_t *src, int first, int count) {
    // src holds three six-bit components per colour, beginning with the colour for first. Entries
    // that would pass 255 are dropped. The generation rises even when nothing was copied, which
    // forces the tables to be rebuilt.
    if (src && first >= 0) {
        for (int k = 0; k < count && first + k <= 255; ++k) {
            pc_palette[first + k] = {gfx_expand6(src[3 * k]), gfx_expand6(src[3 * k + 1]),
                                     gfx_expand6(src[3 * k + 2])};
        }
    }
    ++palette_generation;
}

void gfx_cycle_palette() {
    // Fourteen calls only count; the fifteenth resets the counter and rotates.
    if (cycle_counter != 14) {
        ++cycle_counter;
        return;
    }
    cycle_counter = 0;
    // Moves the colours of a range down one index and puts the first at the end; indices already
    // drawn change colour without being touched.
    auto rotate = [](int first, int last) {
        const PcColour keep = pc_palette[first];
        for (int i = first; i < last; ++i) pc_palette[i] = pc_palette[i + 1];
        pc_palette[last] = keep;
    };
    rotate(38, 47);
    rotate(240, 244);
}

const uint8_t *gfx_player_color_table(int colour) {
    if (player_tables_generation != palette_generation) rebuild_player_tables();
    // Only the low four bits count: 0 to 7 have their own tables, 15 shares table 7, and 8 to 14
    // get the identity. The returned table is rewritten in place after a palette change.
    const int c = colour & 15;
    if (c < 8) return player_tables[c];
    return player_tables[c == 15 ? 7 : 0];
}

uint8_t gfx_nearest_color(int r, int g, int b) {
    return uint8_t(nearest_in(r, g, b, 0, 255));
}

const uint8_t *gfx_palette_remap_table(const uint8_t *palette, int slot) {
    RemapSlot &s = remap_slots[slot & 3];
    if (!palette) return nullptr;
    // Both the current palette and the source must match for the cached table to be reused. Asking
    // the same slot for another palette overwrites the table returned earlier.
    if (s.generation == palette_generation && std::memcmp(s.source, palette, sizeof s.source) == 0)
        return s.table;
    for (int i = 0; i < 256; ++i) {
        const int r = gfx_expand6(palette[3 * i]), g = gfx_expand6(palette[3 * i + 1]),
                  b = gfx_expand6(palette[3 * i + 2]);
        // An exact match at the same index wins first; a plain search could return a lower index
        // that happens to hold the same colour.
        const PcColour &own = pc_palette[i];
        if (own.r == r && own.g == g && own.b == b) {
            s.table[i] = uint8_t(i);
            continue;
        }
        int best = nearest_in(r, g, b, 0, 255);
        // Only index 0 may map to index 0.
        if (best == 0 && i != 0) best = nearest_in(r, g, b, 1, 255);
        s.table[i] = uint8_t(best);
    }
    std::memcpy(s.source, palette, sizeof s.source);
    s.generation = palette_generation;
    return s.table;
}

int gfx_sprite_open(SpriteSheet *sheet, const uint8_t *data, uint32_t size) {
    if (!sheet) return -1;
    *sheet = {};
    // The sheet is cleared before the checks, so after a failure its null data makes
    // gfx_draw_frame do nothing. On success it keeps a pointer to the caller's data, which must
    // outlive it.
    if (!data || size < 6) return -1;
    const uint16_t n = le16(data);
    // Six header bytes and eight per frame must fit: three frames need at least 30 bytes.
    if (6 + 8 * uint32_t(n) > size) return -1;
    sheet->data = data;
    sheet->size = size;
    sheet->count = n;
    sheet->width = le16(data + 2);
    sheet->height = le16(data + 4);
    // Raw when every frame's data is exactly w x h bytes long: up to the
    // next larger frame offset, or to the entry's end.
    bool raw = true;
    // With 10 x 10 frames at offsets 30 and 130 the first is 100 bytes long, as raw data would be.
    // A single frame that does not fit makes the whole sheet run-length. Offsets need not be in
    // order, so each frame is compared with all the others.
    for (uint32_t i = 0; i < n && raw; ++i) {
        const uint8_t *rec = data + 6 + 8 * i;
        const uint32_t off = le32(rec + 4);
        uint32_t end = size;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t other = le32(data + 6 + 8 * j + 4);
            if (other > off && other < end) end = other;
        }
        const uint32_t length = off < end ? end - off : 0;
        raw = length == uint32_t(rec[2]) * rec[3];
    }
    sheet->raw = raw ? 1 : 0;
    return 0;
}

void gfx_draw_frame(const SpriteSheet *sheet, int frame, int x, int y, int flip, const uint8_t *remap) {
    if (!sheet || !sheet->data || frame < 0 || frame >= sheet->count) return;
    const uint8_t *rec = sheet->data + 6 + 8 * frame;
    const uint32_t off = le32(rec + 4);
    if (off >= sheet->size) return;
    const uint32_t room = sheet->size - off;
    const int w = rec[2], h = rec[3];
    FramePlace p;
    if (sheet->raw) {
        // Checks the whole frame at once, which is why draw_raw can read its rows without further
        // tests.
        if (uint32_t(w) * uint32_t(h) > room) return;
        if (!place_frame(sheet, rec, x, y, flip, &p)) return;
        draw_raw(p, sheet->data + off, remap);
        return;
    }
    // A run-length frame begins with one 16-bit offset per row, counted from the start of the
    // frame; this keeps that table inside the entry. A row offset that points past the end is
    // caught in draw_rle_row, which then draws nothing.
    if (2 * uint32_t(h) > room) return;
    if (!place_frame(sheet, rec, x, y, flip, &p)) return;
    for (int r = p.row0; r < p.row1; ++r) {
        const uint32_t at = off + le16(sheet->data + off + 2 * r);
        draw_rle_row(p, r, sheet->data, sheet->size, at, remap);
    }
}

void gfx_draw_sprite(const SpriteSheet *sheet, int frame, int x, int y, int flip, const uint8_t *remap) {
    gfx_draw_frame(sheet, frame, x, y, flip, remap);
}

void gfx_fill_rect(int x, int y, int w, int h, uint8_t colour) {
    if (w <= 0 || h <= 0) return;
    const GfxClip c = active_clip();
    const int x0 = x > c.left ? x : c.left, x1 = x + w < c.right ? x + w : c.right;
    const int y0 = y > c.top ? y : c.top, y1 = y + h < c.bottom ? y + h : c.bottom;
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row) std::memset(gfx_target + row * GFX_W + x0, colour, size_t(x1 - x0));
}

void gfx_draw_rect(int x, int y, int w, int h, uint8_t colour) {
    if (w <= 0 || h <= 0) return;
    // Each side is clipped as a rectangle of its own, so a side outside the clip is left out
    // rather than drawn along the clip's edge.
    gfx_fill_rect(x, y, w, 1, colour);
    gfx_fill_rect(x, y + h - 1, w, 1, colour);
    gfx_fill_rect(x, y, 1, h, colour);
    gfx_fill_rect(x + w - 1, y, 1, h, colour);
}

void gfx_blit_image(const uint8_t *image, uint32_t size, int x, int y) {
    blit(image, size, x, y, nullptr);
}

void gfx_blit_image_remap(const uint8_t *image, uint32_t size, int x, int y, const uint8_t *remap) {
    blit(image, size, x, y, remap);
}

// Takes ownership of data in every case: it is freed on refusal and replaces the slot's previous
// font on success, so it must come from malloc. A font for characters 32 to 126 needs at least 8 +
// 4 x 95 = 388 bytes.
int gfx_font_take(int slot, uint8_t *data, uint32_t size) {
    if (slot < 0 || slot >= GFX_FONTS) {
        std::free(data);
        return -1;
    }
    // The magic, first <= last and the whole offset table inside the entry.
    if (!data || size < 8 || std::memcmp(data, "FONT", 4) != 0 || data[4] > data[5] ||
        8 + 4 * uint32_t(data[5] - data[4] + 1) > size) {
        std::free(data);
        return -1;
    }
    FontSlot &f = gfx_fonts[slot];
    std::free(f.data);
    f.data = data;
    f.size = size;
    f.first = data[4];
    f.last = data[5];
    f.height = data[7];
    return 0;
}

int gfx_load_fonts() {
    for (int k = 0; k < GFX_FONTS; ++k) {
        // Slots already filled are skipped, so a repeated call loads only what is missing. A
        // failed entry ends the loop, and the fonts loaded before it stay.
        if (gfx_fonts[k].data) continue;
        uint32_t size = 0;
        uint8_t *data = arc_load_entry(ARC_MAINDAT, int(GFX_FONT_FIRST_ENTRY) + k, &size);
        if (gfx_font_take(k, data, size) != 0) return -1;
    }
    return 0;
}

void gfx_free_fonts() {
    for (FontSlot &f : gfx_fonts) {
        std::free(f.data);
        // Emptying the slot turns text calls into no-ops and lets gfx_load_fonts fill it again.
        f = {};
    }
}

int gfx_text_width(int slot, const char *text) {
    if (slot < 0 || slot >= GFX_FONTS || !gfx_fonts[slot].data || !text) return 0;
    const FontSlot &f = gfx_fonts[slot];
    int width = 0;
    for (const char *s = text; *s; ++s) {
        const uint8_t ch = uint8_t(*s);
        if (ch < 32) continue;
        uint32_t at = 0;
        const uint8_t *g = glyph_of(f, ch, &at);
        // Must advance exactly as gfx_draw_text does. Each glyph adds one column of spacing, the
        // last included: widths 7 and 5 give 14. A missing glyph counts as half the font height.
        width += g ? g[0] + 1 : f.height / 2;
    }
    return width;
}

int gfx_draw_text(int slot, int x, int y, const char *text, int style) {
    // The result is the x after the text, so calls can be chained; without a font it is x
    // unchanged.
    if (slot < 0 || slot >= GFX_FONTS || !gfx_fonts[slot].data || !text) return x;
    const FontSlot &f = gfx_fonts[slot];
    if (text_colours_generation != palette_generation) rebuild_text_colours();
    const uint8_t *shades = text_colours[style & 3];
    const GfxClip c = active_clip();
    for (const char *s = text; *s; ++s) {
        const uint8_t ch = uint8_t(*s);
        if (ch < 32) continue;
        uint32_t at = 0;
        const uint8_t *g = glyph_of(f, ch, &at);
        if (!g) {
            x += f.height / 2;
            continue;
        }
        const int gw = g[0], gh = g[1], gx = x + g[2], gy = y + g[3];
        const uint32_t total = uint32_t(gw) * uint32_t(gh);
        // The high five bits of a byte skip pixels and the low three give the shade of the next
        // one, counting across row ends. With gw 8, byte 0x52 skips 10 and draws shade 2 at column
        // 2 of row 1. A width of 0 makes total 0, so the loop is not entered and nothing divides
        // by it.
        uint32_t counter = 0;
        for (uint32_t i = at + 4; i < f.size && counter < total; ++i) {
            const uint8_t b = f.data[i];
            counter += b >> 3;
            if (counter >= total) break;
            put_pixel(c, gx + int(counter % uint32_t(gw)), gy + int(counter / uint32_t(gw)), shades[b & 7]);
            ++counter;
        }
        x += gw + 1;
    }
    return x;
}
