// Graphics core of the console program: video-memory images, sprite-sheet
// packs and the software blitter into the framebuffer.
#include "console/gfx.h"

#include "engine/res.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

// Resource entries are unpacked into an emulated video memory, and drawing turns texels from there
// into pixels of a 15-bit framebuffer. A sheet pack holds just placement data:
// gfx_load_sheet_container owns its bytes, gfx_get_sheet checks one sheet and hands out pointers
// into them, and gfx_draw_frame looks the pixels up in the video memory. The matching image must
// therefore be loaded before a sheet is drawn, and a reloaded pack invalidates the sheets taken
// from it. The fills and outlines write to the framebuffer directly and need neither.
Framebuffer framebuffer;
Vram vram;

namespace {

constexpr uint32_t TILESET_IMAGES[4] = {1010, 1034, 1022, 1251}; // forest, winter, wasteland, swamp
constexpr uint64_t VRAM_BYTES = uint64_t(VRAM_W) * VRAM_H * 2;

// Built byte by byte, so the data may sit at odd addresses and the host's byte order does not
// matter.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Mixes the 5-bit channels one at a time, so a carry cannot spill into the next colour. With d at
// 30 and f at 20, mode 0 gives 25, mode 1 is capped at 31, mode 2 gives 10, and the last mode adds
// a quarter, 35, capped at 31. Bit 15 of the result is clear.
uint16_t blend(uint16_t d, uint16_t f, int mode) {
    uint16_t out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        const int dc = (d >> shift) & 31, fc = (f >> shift) & 31;
        int c;
        switch (mode) {
        case 0:
            c = (dc + fc) / 2;
            break;
        case 1:
            c = std::min(dc + fc, 31);
            break;
        case 2:
            c = std::max(dc - fc, 0);
            break;
        default:
            c = std::min(dc + fc / 4, 31);
            break;
        }
        out = uint16_t(out | c << shift);
    }
    return out;
}

} // namespace

// The pixels come from entry id and the corner of the left-out area from entry id + 1. Failures
// return -1 before the video memory is touched.
int gfx_load_vram_image(uint32_t id) {
    const int64_t size = res_size(id);
    if (size <= 0) return -1;
    uint8_t header[8];
    if (res_read(id + 1, 0, header, sizeof header) != sizeof header) return -1;
    // More than the video memory holds is never needed: the rest is not read.
    const uint64_t want = std::min<uint64_t>(uint64_t(size), VRAM_BYTES);
    std::vector<uint8_t> stream;
    try {
        stream.resize(want);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    const uint64_t got = res_read(id, 0, stream.data(), want);
    if (got == 0) return -1;
    const int ax = le16(header), ay = le16(header + 2);
    // Whole words are counted from what was really read, so an odd last byte is dropped.
    const uint64_t words = got / 2;
    uint64_t next = 0;
    const int full_rows = std::min(ay, VRAM_H);
    for (int row = 0; row < full_rows; ++row)
        for (int col = 0; col < VRAM_W; ++col) {
            // A stream that ends early still counts as loaded; the words not reached keep their
            // old contents.
            if (next >= words) return 0;
            vram[row][col] = le16(&stream[2 * next++]);
        }
    for (int row = ay; row < VRAM_H; ++row) {
        const bool area_row = row < ay + VRAM_AREA_H;
        for (int col = 0; col < VRAM_W; ++col) {
            // Inside the area the stream holds no words, so next must stand still here. With the
            // corner at 0,0 each of the first 480 rows takes 704 words and the last 32 rows take
            // 1024.
            if (area_row && col >= ax && col < ax + VRAM_AREA_W) continue;
            if (next >= words) return 0;
            vram[row][col] = le16(&stream[2 * next++]);
        }
    }
    return 0;
}

int gfx_load_tileset_vram(int era) {
    // The double remainder also folds negative values into 0 to 3: -1 becomes 3 and picks image
    // 1251.
    return gfx_load_vram_image(TILESET_IMAGES[((era % 4) + 4) % 4]);
}

int gfx_load_sheet_container(SheetPack *holder, uint32_t id) {
    // The old pack is dropped before anything can fail, so a failed load leaves an empty holder
    // that gfx_get_sheet refuses.
    holder->bytes.reset();
    holder->size = 0;
    holder->count = 0;
    const int64_t size = res_size(id);
    if (size < 4 || size > INT32_MAX) return -1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size)]);
    if (!bytes) return -1;
    if (res_read(id, 0, bytes.get(), uint64_t(size)) != uint64_t(size)) return -1;
    const uint32_t count = le32(bytes.get());
    // The count is taken from the data and merely capped to fit the field; gfx_get_sheet checks
    // that a sheet's entry really lies in the pack.
    holder->count = count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count);
    holder->size = int32_t(size);
    holder->bytes = std::move(bytes);
    return 0;
}

int gfx_get_sheet(const SheetPack *holder, int i, VramSheet *out) {
    if (!holder || !holder->bytes || i < 0 || i >= holder->count) return -1;
    const uint64_t size = uint64_t(holder->size);
    // Entries of 20 bytes follow the 4-byte count, so sheet 2 starts at byte 44.
    const uint64_t entry = 4 + 20 * uint64_t(i);
    if (size < entry + 20) return -1;
    const uint8_t *p = holder->bytes.get() + entry;
    const uint16_t frames = le16(p);
    const uint32_t frame_off = le32(p + 8), clut_off = le32(p + 12), data_off = le32(p + 16);
    // In 64 bits: a large frame-table offset must not wrap around to pass.
    const uint64_t need =
        std::max({uint64_t(frame_off) + 8 * uint64_t(frames), uint64_t(clut_off), uint64_t(data_off)});
    if (size < need) return -1;
    const uint8_t *base = holder->bytes.get();
    out->frame_count = frames;
    out->width = le16(p + 2);
    out->height = le16(p + 4);
    out->spare = p[6];
    out->clut_count = p[7];
    out->frames = base + frame_off;
    out->cluts = base + clut_off;
    out->lookup = base + data_off;
    out->clut_bytes = size - clut_off;
    out->lookup_bytes = size - data_off;
    return 0;
}

// Relies on gfx_get_sheet having proved that frame_count records lie inside the pack.
int gfx_sheet_frame(const VramSheet *sheet, int i, VramFrame *out) {
    if (!sheet || !sheet->frames || i < 0 || i >= sheet->frame_count) return -1;
    const uint8_t *p = sheet->frames + 8 * i;
    *out = {p[0], p[1], p[2], p[3], le16(p + 4), p[6], p[7]};
    return 0;
}

int gfx_sheet_lookup(const VramSheet *sheet, int i) {
    if (!sheet || !sheet->lookup || i < 0 || 2 * uint64_t(i) + 2 > sheet->lookup_bytes) return -1;
    return le16(sheet->lookup + 2 * i);
}

void gfx_draw_frame(const VramSheet *sheet, int frame, int x, int y, int variant, int flags) {
    gfx_draw_frame_to(&framebuffer[0][0], FB_W, FB_H, FB_W, sheet, frame, x, y, variant, flags);
}

// Draws one frame into a caller's buffer, clipped to buf_w by buf_h; pitch counts pixels, not
// bytes. A missing buffer or a bad frame number draws nothing.
void gfx_draw_frame_to(uint16_t *buf, int buf_w, int buf_h, int pitch, const VramSheet *sheet, int frame,
                       int x, int y, int variant, int flags) {
    VramFrame f;
    if (!buf || gfx_sheet_frame(sheet, frame, &f) != 0) return;
    int tab_row = 0, tab_col = 0;
    if (sheet->clut_count > 0) {
        // A variant the sheet does not have falls back to the first colour table.
        const int k = variant >= 0 && variant < sheet->clut_count ? variant : 0;
        if (2 * uint64_t(k) + 2 > sheet->clut_bytes) return; // the word lies past the pack
        const uint16_t word = le16(sheet->cluts + 2 * k);
        // The low six bits give the table's column in steps of 16 words and the next nine its row:
        // word 65 means column 16, row 1.
        tab_col = (word & 63) * 16;
        tab_row = (word >> 6) & 511;
    }
    const bool mirror = (flags & GFX_MIRROR) != 0;
    const int top = y + f.y;
    // Mirroring flips the frame within the sheet's box, not just in place. In a box 40 wide, a
    // frame 10 wide at offset 4 covers 4 to 13, or 26 to 35 when mirrored.
    const int left = mirror ? x + sheet->width - f.x - f.w : x + f.x;
    const int page_col = (f.attr & 15) * 64;
    const int page_row = (f.attr & GFX_PAGE_ROW) ? 256 : 0;
    const int mode = (f.attr >> 5) & 3;
    const int depth = (f.attr >> 7) & 3;
    const bool blend_on = (flags & GFX_BLEND) != 0;
    // Texel columns whose screen column lies inside the buffer.
    int c0, c1;
    if (!mirror) {
        c0 = std::max(0, -left);
        c1 = std::min<int>(f.w, buf_w - left);
    } else {
        // Mirrored columns run right to left, so the right screen edge cuts the first texels. With
        // a 320-wide buffer, left 316 and width 10, c starts at 6, which lands on column 319.
        c0 = std::max(0, left + f.w - buf_w);
        c1 = std::min<int>(f.w, left + f.w);
    }
    for (int r = 0; r < f.h; ++r) {
        const int sy = top + r;
        if (sy < 0 || sy >= buf_h) continue;
        const uint16_t *src = vram[(page_row + f.v + r) & (VRAM_H - 1)];
        uint16_t *dst = buf + size_t(sy) * size_t(pitch);
        for (int c = c0; c < c1; ++c) {
            const int h = f.u + c;
            uint16_t colour;
            if (depth == GFX_DEPTH_4) {
                // One word holds four texels, the leftmost in the low bits. The masks wrap columns
                // and rows round the video memory, so a page at its edge stays inside the array.
                const uint16_t word = src[(page_col + h / 4) & (VRAM_W - 1)];
                const int index = (word >> ((h % 4) * 4)) & 15;
                colour = vram[tab_row][(tab_col + index) & (VRAM_W - 1)];
            } else if (depth == GFX_DEPTH_8) {
                const uint16_t word = src[(page_col + h / 2) & (VRAM_W - 1)];
                const int index = (word >> ((h % 2) * 8)) & 255;
                colour = vram[tab_row][(tab_col + index) & (VRAM_W - 1)];
            } else {
                colour = src[(page_col + h) & (VRAM_W - 1)];
            }
            // Zero is tested on the full word, so black with bit 15 set is still drawn.
            if (colour == 0) continue;
            uint16_t &d = dst[mirror ? left + (f.w - 1 - c) : left + c];
            // Blending needs both the draw flag and bit 15 of the texel; other texels are written
            // opaque with that bit removed.
            d = blend_on && (colour & 0x8000) ? blend(d, colour, mode) : uint16_t(colour & 0x7FFF);
        }
    }
}

// Brightness 128 and above leaves the colour alone, below 0 counts as 0, and bit 15 survives.
// Division rounds down: 31 at brightness 64 becomes 15.
uint16_t gfx_scale_colour(uint16_t colour, int b) {
    if (b >= 128) return colour;
    if (b < 0) b = 0;
    const int r = (colour & 31) * b / 128, g = ((colour >> 5) & 31) * b / 128,
              bl = ((colour >> 10) & 31) * b / 128;
    return uint16_t((colour & 0x8000) | r | g << 5 | bl << 10);
}

// Returns -1 and leaves out untouched unless the full 8 bytes of the record are read.
int gfx_read_vram_rect(uint32_t id, int i, VramRect *out) {
    if (i < 0 || uint64_t(i) * 8 + 8 > UINT32_MAX) return -1;
    uint8_t b[8];
    if (res_read(id, uint32_t(8 * i), b, sizeof b) != sizeof b) return -1;
    *out = {le16(b), le16(b + 2), le16(b + 4), le16(b + 6)};
    return 0;
}

void gfx_draw_vram_8bit(int img_col, int img_row, int tab_col, int tab_row, int w, int h, int x, int y,
                        int brightness) {
    // A colour table outside the video memory has no colours to give.
    if (h < 1 || tab_row < 0 || tab_row >= VRAM_H || tab_col < 0 || img_col < 0 || img_row < 0) return;
    if (brightness < 0) brightness = 0;
    for (int row = 0; row < h; ++row) {
        const int vr = img_row + row, sy = y + row;
        if (vr >= VRAM_H) break;
        if (sy < 0 || sy >= FB_H) continue;
        const int j0 = std::max(0, -x), j1 = std::min(w, FB_W - x);
        for (int j = j0; j < j1; ++j) {
            // Two pixels share a word, the left one in the low byte, so img_col counts words while
            // w counts pixels.
            const int wc = img_col + j / 2;
            if (wc >= VRAM_W) break;
            const int byte = (vram[vr][wc] >> ((j % 2) * 8)) & 255;
            const int tc = tab_col + byte;
            if (tc >= VRAM_W) continue;
            const uint16_t colour = vram[tab_row][tc];
            // Transparency is judged before the scaling, so a pixel faded down to black still
            // covers what lies below it.
            if (colour == 0) continue;
            framebuffer[sy][x + j] =
                brightness > 127 ? uint16_t(colour & 0x7FFF) : gfx_scale_colour(colour & 0x7FFF, brightness);
        }
    }
}

void gfx_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    // The sum is taken in 64 bits so that a large width cannot overflow before it is clipped.
    const int x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t(x) + w, FB_W);
    const int y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t(y) + h, FB_H);
    // An empty span must stop here, since std::fill would run on past a reversed range.
    if (x0 >= x1) return;
    for (int row = y0; row < y1; ++row) std::fill(&framebuffer[row][x0], &framebuffer[row][0] + x1, colour);
}

// The corner x1,y1 is outside the box, unlike in gfx_draw_rect. With blend_on each pixel becomes
// the average of old and new.
void gfx_fill_box(int x0, int y0, int x1, int y1, uint16_t colour, int blend_on) {
    const int cx0 = std::max(x0, 0), cx1 = std::min(x1, FB_W);
    const int cy0 = std::max(y0, 0), cy1 = std::min(y1, FB_H);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    for (int row = cy0; row < cy1; ++row)
        for (int col = cx0; col < cx1; ++col) {
            uint16_t &d = framebuffer[row][col];
            d = blend_on ? blend(d, colour, 0) : colour;
        }
}

// Takes its corners in either order and includes both. Edges that lie off the screen are left out
// rather than moved to the border, so a partly visible box looks cut off.
void gfx_draw_rect(int x0, int y0, int x1, int y1, uint16_t colour) {
    const int xa = std::max(std::min(x0, x1), 0), xb = std::min(std::max(x0, x1), FB_W - 1);
    const int ya = std::max(std::min(y0, y1), 0), yb = std::min(std::max(y0, y1), FB_H - 1);
    for (int row : {y0, y1})
        if (row >= 0 && row < FB_H)
            for (int col = xa; col <= xb; ++col) framebuffer[row][col] = colour;
    for (int col : {x0, x1})
        if (col >= 0 && col < FB_W)
            for (int row = ya; row <= yb; ++row) framebuffer[row][col] = colour;
}
