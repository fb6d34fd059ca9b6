// Graphics core of the console program: the 320 x 240 framebuffer, the
// emulated 1024 x 512 video memory, its image stream and rectangle records,
// sprite-sheet packs whose frames point into it, the blitter, fills and outline.
#pragma once
#include <cstdint>
#include <memory>

constexpr int FB_W = 320;
constexpr int FB_H = 240;
constexpr int FB_PITCH = FB_W * 2;
constexpr int VRAM_W = 1024;
constexpr int VRAM_H = 512;
constexpr int VRAM_AREA_W = 320; // the display area an image stream leaves out
constexpr int VRAM_AREA_H = 480;

// Colours: red bits 0-4, green 5-9, blue 10-14, bit 15 the semi-transparency
// flag; 0 in a texture or colour table is transparent.
// The picture (presented as XBGR1555, pitch FB_PITCH) and the video memory.
using Framebuffer = uint16_t[FB_H][FB_W];
using Vram = uint16_t[VRAM_H][VRAM_W];
extern Framebuffer framebuffer;
extern Vram vram;

// Texture-page attribute fields.
constexpr uint16_t GFX_PAGE_ROW = 0x10;
constexpr int GFX_DEPTH_4 = 0, GFX_DEPTH_8 = 1, GFX_DEPTH_15 = 2;
// Draw flags.
constexpr int GFX_BLEND = 1;
constexpr int GFX_MIRROR = 2;

// A loaded sprite-sheet pack: its bytes (owned, replaced on each load), size
// and sheet count.
struct SheetPack {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size;
    int32_t count;
};

// One frame record of a sheet (8 bytes in the pack).
struct VramFrame {
    uint8_t x, y, w, h; // offset within the sheet's box, size
    uint16_t attr;      // texture page: column bits 0-3, row bit 4, blend mode 5-6, depth 7-8
    uint8_t u, v;       // texel column and row within the page
};

// A sheet of a pack; the pointers point into the pack and are valid until it
// is loaded again. Each carries the bytes the pack holds from it to its end,
// so that no read goes past the pack.
struct VramSheet {
    uint16_t frame_count;
    uint16_t width; // used for mirroring
    uint16_t height;
    uint8_t spare; // copied, not used by the core
    uint8_t clut_count;
    const uint8_t *frames; // frame_count records of 8 bytes (all inside the pack)
    const uint8_t *cluts;  // clut_count colour-table words
    const uint8_t *lookup; // u16 frame numbers, meaning up to the sheet's user
    uint64_t clut_bytes;   // bytes of the pack from cluts on
    uint64_t lookup_bytes; // bytes of the pack from lookup on
};

// Four values of a rectangle record (8 bytes at 8 i of an entry).
struct VramRect {
    int32_t a, b, c, d;
};

int gfx_load_vram_image(uint32_t id);
int gfx_load_tileset_vram(int era);
int gfx_load_sheet_container(SheetPack *holder, uint32_t id);
int gfx_get_sheet(const SheetPack *holder, int i, VramSheet *out);
// Frame record i of a sheet: 0, or -1 when i is out of range.
int gfx_sheet_frame(const VramSheet *sheet, int i, VramFrame *out);
// Lookup value i of a sheet, or -1 when it lies outside the pack.
int gfx_sheet_lookup(const VramSheet *sheet, int i);

void gfx_draw_frame(const VramSheet *sheet, int frame, int x, int y, int variant, int flags);
void gfx_draw_frame_to(uint16_t *buf, int buf_w, int buf_h, int pitch, const VramSheet *sheet, int frame,
                       int x, int y, int variant, int flags);
uint16_t gfx_scale_colour(uint16_t colour, int brightness);
int gfx_read_vram_rect(uint32_t id, int i, VramRect *out);
void gfx_draw_vram_8bit(int img_col, int img_row, int tab_col, int tab_row, int w, int h, int x, int y,
                        int brightness);
void gfx_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gfx_fill_box(int x0, int y0, int x1, int y1, uint16_t colour, int blend);
void gfx_draw_rect(int x0, int y0, int x1, int y1, uint16_t colour);
