// The language screen. The flags are 96 x 60 8-bit pictures in video memory
// placed by rectangle records; the ring's perspective is integer arithmetic
// over a sine table of 16-bit fractions.
#include "console/lang.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/program.h"
#include "engine/snd.h"

// The first name is split after \x87 because a hex escape takes in every hex digit that follows,
// and the a of "ais" is one.
const char *const LANGUAGE_NAMES[LANG_COUNT] = {"Fran\x87"
                                                "ais",
                                                "Deutsch", "Italiano",
                                                "Espa\xA4"
                                                "ol",
                                                "English"};
const int32_t LANGUAGE_CODES[LANG_COUNT] = {2, 1, 4, 3, 0};
// Each base starts a run of ten consecutive records, one per animation frame: position 4 uses
// records 2 to 11.
const int32_t FLAG_FRAME_BASES[LANG_COUNT] = {12, 22, 32, 52, 2};

LangState lang_state;

namespace {

constexpr int MENU_SOUND_TURN = 0, MENU_SOUND_CHOSEN = 2;
constexpr int32_t SOUND_PITCH = 2048;

struct FlagFrame {
    bool present;
    VramRect at; // image column and row, colour-table column and row
};

// Filled by lang_init with sines times 32767, so a product with an entry is shifted right by 15 to
// drop the fraction.
int16_t sine[360];
Framebuffer backdrop;
FlagFrame frames[LANG_COUNT][LANG_FLAG_FRAMES];
SheetPack font_packs[2];
VramSheet fonts[2];
bool font_loaded[2];

int32_t sin_of(int32_t angle) {
    // The second modulo brings negative angles into the table: -90 stays -90 after the first one
    // and ends as 270.
    return sine[((angle % 360) + 360) % 360];
}
int32_t cos_of(int32_t angle) {
    return sin_of(angle + 90);
}

// Works out the dimmed picture once, so that lang_tick only has to copy it. Without its record, or
// past the edge of video memory, the backdrop stays black.
void build_backdrop() {
    std::memset(backdrop, 0, sizeof backdrop);
    VramRect r;
    if (gfx_read_vram_rect(LANG_RECTS, 1, &r) != 0) return;
    for (int y = 0; y < FB_H; ++y) {
        const int row = r.b + y;
        if (row >= VRAM_H) break;
        for (int x = 0; x < FB_W; ++x) {
            const int col = r.a + x;
            if (col >= VRAM_W) break;
            backdrop[y][x] = gfx_scale_colour(uint16_t(vram[row][col] & 0x7FFF), LANG_BACKDROP_BRIGHTNESS);
        }
    }
}

void read_frames() {
    for (int k = 0; k < LANG_COUNT; ++k)
        for (int f = 0; f < LANG_FLAG_FRAMES; ++f) {
            FlagFrame &ff = frames[k][f];
            // A record that cannot be read leaves its frame absent, and draw_flags then skips that
            // flag while the frame is due.
            ff.present = gfx_read_vram_rect(LANG_RECTS, FLAG_FRAME_BASES[k] + f, &ff.at) == 0;
        }
}

void load_font(int i, uint32_t id) {
    font_loaded[i] =
        gfx_load_sheet_container(&font_packs[i], id) == 0 && gfx_get_sheet(&font_packs[i], 0, &fonts[i]) == 0;
}

uint16_t brighten(uint16_t colour, int32_t brightness) {
    uint16_t out = 0;
    for (int shift = 0; shift < 15; shift += 5) {
        // Brightness 128 leaves a channel as it is. A channel of 20 at brightness 224 gives 35 and
        // is cut to 31, or it would spill into the next channel.
        int32_t c = ((colour >> shift) & 31) * brightness / 128;
        if (c > 31) c = 31;
        out = uint16_t(out | c << shift);
    }
    return out;
}

// Frame `frame` scaled to w x h with its top-left corner at (x0, y0).
void draw_flag(const FlagFrame &ff, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t brightness) {
    const VramRect &r = ff.at;
    if (r.d >= VRAM_H) return; // a colour table outside the video memory has no colours
    for (int32_t j = 0; j < h; ++j) {
        const int32_t sy = y0 + j;
        if (sy < 0 || sy >= FB_H) continue;
        const int32_t row = r.b + j * LANG_FLAG_H / h;
        if (row >= VRAM_H) continue;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t sx = x0 + i;
            if (sx < 0 || sx >= FB_W) continue;
            const int32_t u = i * LANG_FLAG_W / w;
            // Each 16-bit word holds two pixels, the left one in the low byte: u = 5 reads column
            // r.a + 2, high byte.
            const int32_t col = r.a + u / 2;
            if (col >= VRAM_W) continue;
            const int32_t index = (vram[row][col] >> ((u % 2) * 8)) & 255;
            if (r.c + index >= VRAM_W) continue;
            const uint16_t colour = vram[r.d][r.c + index];
            // Colour 0 is transparent, so the backdrop or a farther flag shows through.
            if (colour == 0) continue;
            framebuffer[sy][sx] = brighten(colour, brightness);
        }
    }
}

struct FlagPlace {
    int32_t k, cx, cy, width, height, brightness;
};

void draw_flags() {
    const LangState &s = lang_state;
    const int32_t sv = sin_of(s.angle), cv = cos_of(s.angle);
    FlagPlace places[LANG_COUNT];
    for (int32_t k = 0; k < LANG_COUNT; ++k) {
        const int32_t sf = sin_of(72 * k), cf = cos_of(72 * k);
        // The flag's fixed place on the ring: one starting point turned by 72 degrees for each
        // position. The lines below turn it again by the current ring angle.
        const int32_t a = ((cf * -1200) >> 15) + ((sf * 200) >> 15);
        const int32_t b = ((sf * 1200) >> 15) + ((cf * 200) >> 15);
        // A smaller depth is nearer, which makes the flag larger, lower and brighter. At the start
        // angle 56, position 4 has a depth of about -1209, so z is about 1691, the width 232 and
        // the drawn width 116.
        const int32_t depth = ((a * cv) >> 15) + ((b * sv) >> 15);
        const int32_t z = depth + 2900; // at least 2900 - 1217: never 0
        FlagPlace &p = places[k];
        p.k = k;
        p.cx = (-((b * cv) >> 15) + ((sv * a) >> 15)) * 256 / z + 200;
        p.cy = 179200 / z + 80;
        p.width = 393216 / z;
        p.height = 245760 / z;
        p.brightness = 240 - (depth + 1401) / 12;
    }
    // Far to near: the flag lowest on the screen is drawn last.
    for (int i = 1; i < LANG_COUNT; ++i)
        for (int j = i; j > 0 && places[j - 1].cy > places[j].cy; --j) {
            const FlagPlace t = places[j];
            places[j] = places[j - 1];
            places[j - 1] = t;
        }
    for (const FlagPlace &p : places) {
        const FlagFrame &ff = frames[p.k][s.anim_frame];
        if (!ff.present || p.width <= 1 || p.height <= 1) continue;
        const int32_t w = p.width / 2, h = p.height / 2;
        // The centre point is the picture's lower right corner.
        draw_flag(ff, p.cx - w, p.cy - h, w, h, p.brightness);
    }
}

void draw_centred(int font, int y, const char *text) {
    if (!font_loaded[font]) return;
    const VramSheet *sheet = &fonts[font];
    const int w = hud_text_width(sheet, text, int(std::strlen(text)));
    hud_text_draw(sheet, 160 - w / 2, y, text, 0);
}

// Takes the language from position, not from the angle, so a choice made during a turn gets the
// flag that is coming to the front. Setting fade makes the following ticks black.
void choose() {
    LangState &s = lang_state;
    s.fade = LANG_FADE_TICKS;
    s.result = LANGUAGE_CODES[s.position];
    snd_play_item(MENU_SOUND_CHOSEN, SOUND_PITCH);
}

} // namespace

int lang_init() {
    for (int i = 0; i < 360; ++i)
        sine[i] = int16_t(std::lround(std::sin(i * std::numbers::pi / 180.0) * 32767.0));
    // The image has to be in video memory before build_backdrop copies its pixels from there.
    gfx_load_vram_image(LANG_IMAGE);
    load_font(0, LANG_NAME_FONT);
    load_font(1, LANG_TITLE_FONT);
    build_backdrop();
    read_frames();
    const int bank = snd_load_menu_bank();
    lang_state = {};
    lang_state.position = LANG_START_POSITION;
    lang_state.angle = lang_state.target = LANG_START_ANGLE;
    lang_state.timeout = LANG_TIMEOUT;
    return bank;
}

int lang_tick(const InputFrame *in) {
    LangState &s = lang_state;
    if (s.fade > 0) {
        std::memset(framebuffer, 0, sizeof framebuffer);
        // With 30 fade ticks, 29 calls return 1 and the thirtieth returns 0.
        return --s.fade > 0 ? 1 : 0;
    }
    if (--s.timeout <= 0 || in->key == KEY_F10 || in->key == KEY_RETURN || in->left_pressed) choose();
    // Once chosen, the ring no longer turns: the name shown stays the one taken.
    if (s.fade == 0 && s.step == 0 && in->arrow_x != 0) {
        if (in->arrow_x < 0) {
            s.step = 2;
            // Adding 4 modulo 5 steps back by one without going negative: 0 becomes 4. Adding 288
            // degrees below does the same for -72.
            s.position = (s.position + 4) % LANG_COUNT;
            s.target = (s.target + 72) % 360;
        } else {
            s.step = -2;
            s.position = (s.position + 1) % LANG_COUNT;
            s.target = (s.target + 288) % 360;
        }
        s.timeout = LANG_TIMEOUT;
        snd_play_item(MENU_SOUND_TURN, SOUND_PITCH);
    }
    std::memcpy(framebuffer, backdrop, sizeof framebuffer);
    draw_flags();
    draw_centred(1, 40, "Language");
    draw_centred(0, 200, LANGUAGE_NAMES[s.position]);
    // Adding 360 keeps the angle from going negative when the step is -2. A turn of 72 degrees in
    // steps of 2 meets its target exactly after 36 ticks.
    s.angle = (s.angle + s.step + 360) % 360;
    if (s.angle == s.target) s.step = 0;
    if (++s.anim_tick >= 6) {
        s.anim_tick = 0;
        s.anim_frame = (s.anim_frame + 1) % LANG_FLAG_FRAMES;
    }
    return 1;
}

int32_t lang_result() {
    return lang_state.result;
}
