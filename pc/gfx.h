// The 8-bit graphics layer: the 640x480 surface of palette indices, the
// palette with its colour cycling and colour matching, player-colour and
// palette-remap tables, sprite sheets, raw images, rectangles and the fonts.
// Plain functions over module state; nothing here allocates per call.
#pragma once
#include <cstdint>

constexpr int GFX_W = 640;
constexpr int GFX_H = 480;
constexpr int GFX_FONTS = 5;
constexpr uint32_t GFX_FONT_FIRST_ENTRY = 279; // MAINDAT entries 279..283

struct PcColour {
    uint8_t r, g, b;
};

// Right and bottom are exclusive.
struct GfxClip {
    int32_t left, top, right, bottom;
};

struct FontSlot {
    uint8_t *data; // the loaded entry (owned), null when empty
    uint32_t size;
    uint8_t first, last, height;
};

// A parsed sheet; the entry data stays owned by whoever loaded it.
struct SpriteSheet {
    const uint8_t *data;
    uint32_t size;
    uint16_t count, width, height;
    uint8_t raw;
};

extern uint8_t pc_frame[GFX_W * GFX_H];
extern uint8_t *gfx_target; // always GFX_W bytes a row
extern GfxClip gfx_clip;    // never reaches outside the surface when drawing
extern PcColour pc_palette[256];
extern int32_t palette_generation;
extern uint32_t cycle_counter;
extern FontSlot gfx_fonts[GFX_FONTS];

// A 6-bit component as 8 bits.
uint8_t gfx_expand6(uint8_t v);

void gfx_reset_clip();
// Copies `count` 6-bit triples from `src` into the palette from `first` on
// (stopping at index 255). The caller passes only triples it has.
void gfx_set_palette(const uint8_t *src, int first, int count);
void gfx_cycle_palette();
const uint8_t *gfx_player_color_table(int colour);
// Maps the 768-byte 6-bit palette's indices to the nearest current ones;
// one of four cached slots (slot & 3), kept while palette and bytes agree.
const uint8_t *gfx_palette_remap_table(const uint8_t *palette, int slot);
uint8_t gfx_nearest_color(int r, int g, int b);

int gfx_sprite_open(SpriteSheet *sheet, const uint8_t *data, uint32_t size);
void gfx_draw_frame(const SpriteSheet *sheet, int frame, int x, int y, int flip, const uint8_t *remap);
void gfx_draw_sprite(const SpriteSheet *sheet, int frame, int x, int y, int flip, const uint8_t *remap);

void gfx_fill_rect(int x, int y, int w, int h, uint8_t colour);
void gfx_draw_rect(int x, int y, int w, int h, uint8_t colour);
// A RawImage entry of `size` bytes with its top-left at (x, y), opaque.
void gfx_blit_image(const uint8_t *image, uint32_t size, int x, int y);
void gfx_blit_image_remap(const uint8_t *image, uint32_t size, int x, int y, const uint8_t *remap);

// Loads MAINDAT 279..283 into the empty font slots: 0 or -1.
int gfx_load_fonts();
// Empties the font slots (tests and shutdown).
void gfx_free_fonts();
// Fills a font slot from an entry it takes over (tests, and the loader): 0 or -1
// (the entry is freed then).
int gfx_font_take(int slot, uint8_t *data, uint32_t size);
int gfx_text_width(int slot, const char *text);
int gfx_draw_text(int slot, int x, int y, const char *text, int style);
