// The PC widget toolkit.
//
// Widgets test the input only in the input pass; the draw pass draws what that
// pass left (hover, pressed widget, values) and reports nothing, so a click or
// key acts exactly once however the two passes see it.
#include "pc/wdg.h"

#include <cstdlib>
#include <cstring>

#include "pc/arc.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"

namespace {

constexpr uint32_t FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t FNV_PRIME = 16777619u;
constexpr int TEXT_MAX = 95;  // shown characters of a button text
constexpr int LINE_MAX = 159; // characters of a text-block line
constexpr int HIGHLIGHT = 0;  // colour style after "\x04"

struct ButtonStyle {
    int w, h, base, font;
};
constexpr ButtonStyle BUTTON_STYLES[WDG_BUTTON_STYLES] = {
    {80, 20, 6, 3}, {128, 20, 3, 3}, {106, 28, 9, 2}, {164, 28, 12, 2}, {224, 28, 15, 2}};
// Entry of each panel style for race style 0; race style 1 uses the entry after it.
constexpr int PANEL_ENTRIES[5] = {3, 5, 7, 9, 11};

constexpr int ART_CHECK_CLEAR = 23, ART_CHECK_SET = 25;
constexpr int ART_ARROW_LEFT = 34, ART_ARROW_RIGHT = 38;
constexpr int ART_KNOB = 40, ART_TRACK = 43;

// Control characters 13..31 and the keys they answer (0: none).
constexpr int32_t CONTROL_KEYS[19] = {13, 0,   0, 27,  0,   0,   0,   257, 0,  0,
                                      0,  261, 0, 263, 264, 265, 266, 267, 268};

struct CachedImage {
    bool valid;
    int32_t archive, entry;
    uint8_t *data;
    uint32_t size;
};

// A redraw is built here and copied to pc_frame in one go, so pc_frame does not hold a half-drawn
// picture.
uint8_t *menu_buffer = nullptr;
// Folds together what the widgets report during a pass. When it equals drawn_hash the shown
// picture is still right and drawing is skipped.
uint32_t frame_hash = FNV_BASIS;
uint32_t drawn_hash = 0;
int32_t drawing = 0;
const PcInputFrame no_input = {};
PcInputFrame swallowed = {};
const PcInputFrame *widget_input = &no_input;
int32_t swallow_input = 0;
int32_t hover_id = -1;
// Outlives a tick: it is set by the press and cleared after the pass that sees the release.
// hover_id and activated_id start again at -1 in each input pass.
int32_t pressed_id = -1;
int32_t activated_id = -1;
int32_t hotkey_taken = 0;
int32_t race_style = 0;
void (*backdrop_hook)() = nullptr;

uint8_t *art_entries[2] = {};
SpriteSheet art_sheets[2];
uint8_t art_palette[768];
bool art_palette_loaded = false;

// One image is kept for the background and one for the panel, each owning its data until another
// entry replaces it or wdg_free_backgrounds runs.
CachedImage background = {};
CachedImage panel = {};
uint8_t background_palette[768];
bool background_palette_valid = false;
int32_t background_palette_archive = -1, background_palette_entry = -1;

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool is_control(char c) {
    // Bytes from 0x80 up fail this test whether char is signed or not, so accented letters count
    // as text.
    return c >= 1 && c <= 31;
}

void hash_bytes(const char *text) {
    if (!text) return;
    for (const char *s = text; *s; ++s) wdg_hash_int(uint8_t(*s));
}

const uint8_t *art_remap() {
    // Without an art palette the menu art is drawn with its own colour indices.
    return art_palette_loaded ? gfx_palette_remap_table(art_palette, 1) : nullptr;
}

void draw_art(int frame, int x, int y) {
    gfx_draw_frame(&art_sheets[race_style], frame, x, y, 0, art_remap());
}

bool inside(int x, int y, int w, int h) {
    const PcInputFrame &in = *widget_input;
    // The right and bottom edges are outside. The draw pass calls this too, so widget_input must
    // still point to a live frame then.
    return in.pointer_x >= x && in.pointer_x < x + w && in.pointer_y >= y && in.pointer_y < y + h;
}

// A button or check-box text without its hotkey prefix.
const char *without_prefix(const char *text) {
    if (!text || !*text) return "";
    // A "\x04" anywhere means the first character is the key and not part of the label:
    // "n\x04N\x01ew" is shown from the "\x04" on, while a plain "New" keeps its first letter.
    return is_control(text[0]) || std::strchr(text, '\x04') ? text + 1 : text;
}

// Copies the text with at most `limit` shown characters (control characters
// kept for their colour switches).
void clip_text(const char *text, int limit, char (&out)[256]) {
    // Control characters do not count against the limit but do take room in the buffer, hence the
    // separate size check.
    size_t n = 0;
    int shown = 0;
    for (const char *s = text; *s && n + 1 < sizeof out; ++s) {
        if (!is_control(*s)) {
            if (shown == limit) break;
            ++shown;
        }
        out[n++] = *s;
    }
    out[n] = '\0';
}

// Draws a text whose "\x04" switches to the highlight style and whose other
// control characters switch back to the normal one.
void draw_coded(int font, int x, int y, const char *text, int normal, int highlight) {
    char run[256];
    size_t n = 0;
    int style = normal;
    for (const char *s = text;; ++s) {
        // A run ends at the text's end, at a control character or when the buffer is full. In the
        // last case the current character falls through and starts the next run, so nothing is
        // lost.
        if (*s == '\0' || is_control(*s) || n + 1 == sizeof run) {
            run[n] = '\0';
            // The returned x is where the next run continues.
            x = gfx_draw_text(font, x, y, run, style);
            n = 0;
            if (*s == '\0') return;
            if (is_control(*s)) {
                style = *s == '\x04' ? highlight : normal;
                continue;
            }
        }
        run[n++] = *s;
    }
}

void load_cached(CachedImage *c, int archive, int entry) {
    std::free(c->data);
    *c = {};
    uint32_t size = 0;
    uint8_t *data = arc_load_entry(archive, entry, &size);
    // A failed load leaves the entry invalid, so the next drawing tries again.
    if (!data) return;
    *c = {true, archive, entry, data, size};
}

void free_cached(CachedImage *c) {
    std::free(c->data);
    *c = {};
}

} // namespace

// The order of the values matters, not just the values. A screen that draws something of its own
// must fold in what it depends on, or a change there alone would not cause a redraw.
void wdg_hash_int(int32_t v) {
    frame_hash = (frame_hash ^ uint32_t(v)) * FNV_PRIME;
}

// The input pass: the handler calls its widgets, which react and hash their state without drawing.
// wdg_redraw_if_changed then runs the same handler to draw. The input frame must stay valid until
// that call is done.
int32_t wdg_run_screen(const PcInputFrame *input, WdgScreen handler) {
    widget_input = input ? input : &no_input;
    // The first pass after wdg_invalidate sees the pointer but no click or key. Input that led to
    // a new screen thus cannot also act on a widget there.
    if (swallow_input) {
        swallow_input = 0;
        swallowed = *widget_input;
        swallowed.left_pressed = swallowed.left_released = swallowed.right_pressed = 0;
        swallowed.key = 0;
        widget_input = &swallowed;
        pressed_id = -1;
    }
    drawing = 0;
    hover_id = -1;
    activated_id = -1;
    hotkey_taken = 0;
    frame_hash = FNV_BASIS;
    if (handler) handler();
    // Cleared only after the handler, because the widgets compare pressed_id on the release, and
    // before the hash below, so that the picture shows the button up again.
    if (widget_input->left_released) pressed_id = -1;
    // Hover and pressed widget in one fold: two folds of 1, 1 and of -1, -1
    // give the same hash from every even state, so a release beside a pressed
    // button would keep showing it pressed. One fold of a value that differs
    // changes the hash always (ids are small: 16 bits each).
    wdg_hash_int(int32_t((uint32_t(hover_id) & 0xFFFFu) | uint32_t(pressed_id) << 16));
    return activated_id;
}

void wdg_redraw_if_changed(WdgScreen handler) {
    // Also returns early before fe_load_menu_assets has made the buffer.
    if (frame_hash == drawn_hash || !menu_buffer) return;
    drawn_hash = frame_hash;
    drawing = 1;
    gfx_target = menu_buffer;
    gfx_reset_clip();
    if (backdrop_hook) {
        backdrop_hook();
        // The hook may leave a clip of its own, which would cut the widgets.
        gfx_reset_clip();
    }
    // The widgets hash in the draw pass as well; the result is thrown away below.
    frame_hash = FNV_BASIS;
    if (handler) handler();
    drawing = 0;
    gfx_target = pc_frame;
    std::memcpy(pc_frame, menu_buffer, sizeof pc_frame);
    // The picture now shows the input pass's hash: a second call draws nothing.
    frame_hash = drawn_hash;
}

void wdg_invalidate() {
    // Makes the next hash count as changed, so the whole picture is drawn again.
    drawn_hash = 0;
    swallow_input = 1;
    pressed_id = -1;
}

void wdg_set_backdrop(void (*hook)()) {
    backdrop_hook = hook;
}

void wdg_set_race_style(int32_t race) {
    race_style = race & 1;
}

int32_t wdg_get_race_style() {
    return race_style;
}

int32_t wdg_is_drawing() {
    return drawing;
}

int fe_load_menu_assets() {
    for (int i = 0; i < 2; ++i) {
        // Sheets already loaded are kept, so after a failure the call can be repeated and goes on
        // from there.
        if (art_entries[i]) continue;
        uint32_t size = 0;
        art_entries[i] = arc_load_entry(ARC_REZDAT, i, &size);
        if (!art_entries[i] || gfx_sprite_open(&art_sheets[i], art_entries[i], size) != 0) {
            std::free(art_entries[i]);
            art_entries[i] = nullptr;
            art_sheets[i] = {};
            return -1;
        }
        // The menu art is drawn opaque, every frame w x h bytes.
        art_sheets[i].raw = 1;
    }
    uint32_t size = 0;
    // A missing or short art palette is no failure; art_remap then returns null.
    if (uint8_t *pal = arc_load_entry(ARC_REZDAT, WDG_ART_PALETTE_ENTRY, &size)) {
        if (size >= sizeof art_palette) {
            std::memcpy(art_palette, pal, sizeof art_palette);
            art_palette_loaded = true;
        }
        std::free(pal);
    }
    if (!menu_buffer) menu_buffer = static_cast<uint8_t *>(std::calloc(1, size_t(GFX_W) * GFX_H));
    if (!menu_buffer) return -1;
    return hud_load_cursors();
}

void wdg_free_backgrounds() {
    free_cached(&background);
    free_cached(&panel);
}

// The key comes from the first character alone, with capitals turned into small letters. Control
// characters index the table from 13: "\x10" is place 3 and gives 27, "\x1D" is place 16 and gives
// 266. 0 means no hotkey.
int32_t wdg_hotkey_of(const char *text) {
    if (!text) return 0;
    const char c = text[0];
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
    if (c >= 13 && c <= 31) return CONTROL_KEYS[c - 13];
    return 0;
}

void wdg_label(int font, int x, int y, const char *text, int style, int align) {
    if (!text) text = "";
    wdg_hash_int(x);
    wdg_hash_int(y);
    hash_bytes(text);
    if (!drawing) return;
    const int w = gfx_text_width(font, text);
    // An align of 0 starts the text at x, a positive one centres it on x and a negative one ends
    // it there.
    const int left = align == 0 ? x : align > 0 ? x - w / 2 : x - w;
    draw_coded(font, left, y, text, style, HIGHLIGHT);
}

// Returns 1 in the input pass that activates the button and 0 in the draw pass. A disabled button
// takes neither hover, clicks nor keys.
int wdg_button(int32_t id, int x, int y, int style, const char *text, int enabled) {
    const ButtonStyle &s = BUTTON_STYLES[style >= 0 && style < WDG_BUTTON_STYLES ? style : 0];
    const int on = enabled ? 1 : 0;
    const bool in = on && inside(x, y, s.w, s.h);
    int activated = 0;
    if (!drawing && on) {
        const PcInputFrame &input = *widget_input;
        bool clicked = false;
        if (in) {
            hover_id = id;
            // A click needs the press and the release on the same button. When both arrive in one
            // tick the press branch counts them as a click at once, so a quick click is not lost.
            if (input.left_pressed) {
                pressed_id = id;
                clicked = input.left_released != 0;
            } else if (input.left_released) {
                clicked = pressed_id == id;
            }
        }
        const int32_t key = wdg_hotkey_of(text);
        // The key works wherever the pointer is. hotkey_taken stores the id, so once a button with
        // a nonzero id has taken the key, later buttons with the same key are passed over.
        if (key != 0 && input.key == key && hotkey_taken == 0) {
            hotkey_taken = id;
            clicked = true;
        }
        if (clicked) {
            activated_id = id;
            activated = 1;
        }
    }
    wdg_hash_int(id * 7 + on);
    if (drawing) {
        // Shown down only while the pointer is on it. Moving off changes hover_id, which is part
        // of the hash, so the button is redrawn up.
        const bool down = on && pressed_id == id && in;
        // Each style has three frames in a row: disabled, normal, down. Style 0 uses 6, 7 and 8.
        draw_art(on ? s.base + (down ? 2 : 1) : s.base, x, y);
        char shown[256];
        clip_text(without_prefix(text), TEXT_MAX, shown);
        const int offset = down ? 1 : 0;
        const int tw = gfx_text_width(s.font, shown);
        const int fh = gfx_fonts[s.font].height;
        draw_coded(s.font, x + (s.w - tw) / 2 + offset, y + (s.h - fh) / 2 + offset, shown, on ? 1 : 2,
                   on ? HIGHLIGHT : 2);
    }
    return activated;
}

int wdg_checkbox(int32_t id, int x, int y, const char *text, int32_t *value) {
    static int32_t none = 0;
    // A null value lets the box be shown and clicked with a shared dummy in its place; the slider
    // and the selector do the same.
    if (!value) value = &none;
    const char *shown = without_prefix(text);
    int toggled = 0;
    // The text belongs to the clickable area, which therefore grows with the label.
    if (!drawing && inside(x, y, gfx_text_width(3, shown) + 20, 18)) {
        const PcInputFrame &input = *widget_input;
        hover_id = id;
        bool click = false;
        if (input.left_pressed) {
            pressed_id = id;
            click = input.left_released != 0;
        } else if (input.left_released) {
            click = pressed_id == id;
        }
        if (click) {
            *value = *value == 0 ? 1 : 0;
            activated_id = id;
            toggled = 1;
        }
    }
    wdg_hash_int(id + *value * 31);
    if (drawing) {
        draw_art(*value != 0 ? ART_CHECK_SET : ART_CHECK_CLEAR, x, y);
        draw_coded(3, x + 24, y + 2, shown, 1, HIGHLIGHT);
    }
    return toggled;
}

int wdg_slider(int32_t id, int x, int y, int32_t *value, int32_t maximum) {
    static int32_t none = 0;
    if (!value) value = &none;
    int changed = 0;
    if (!drawing) {
        const PcInputFrame &input = *widget_input;
        // The press must start on the slider, but after that pressed_id keeps the drag going when
        // the pointer leaves it.
        if (input.left_pressed && inside(x, y, 172, 19)) pressed_id = id;
        if (pressed_id == id && input.left_held) {
            // 136 pixels of travel cover 0 to maximum, starting 18 pixels in. With x = 100,
            // maximum 10 and the pointer at 186, the value is 68 * 10 / 136 = 5.
            int32_t v = (input.pointer_x - x - 18) * maximum / 136;
            if (v < 0) v = 0;
            if (v > maximum) v = maximum;
            if (v != *value) {
                *value = v;
                changed = 1;
            }
        }
    }
    wdg_hash_int(id + *value * 13);
    if (drawing) {
        draw_art(ART_TRACK, x - 20, y);
        // The reverse of the step above: 5 of 10 puts the knob 68 pixels along. The test avoids
        // dividing by a maximum of 0.
        const int32_t at = maximum != 0 ? *value * 136 / maximum : *value * 136;
        draw_art(ART_KNOB, x + 10 + at, y + 1);
    }
    return changed;
}

// Uses two ids, id for the left arrow and id + 1 for the right, so the next widget must not take
// id + 1. It acts on the press, not on the release, and reports only through its return value.
int wdg_selector(int32_t id, int x, int y, int width, const char *text, int32_t *value, int32_t count) {
    static int32_t none = 0;
    if (!value) value = &none;
    if (!text) text = "";
    int changed = 0;
    if (!drawing) {
        const bool left = inside(x, y, 20, 20), right = inside(x + width - 20, y, 20, 20);
        if (left) hover_id = id;
        if (right) hover_id = id + 1;
        if (widget_input->left_pressed && count > 0) {
            // Brings any starting value into 0..count - 1 first: -1 with a count of 4 becomes 3,
            // from which left gives 2 and right wraps to 0.
            const int32_t v = ((*value % count) + count) % count;
            if (left) {
                *value = (v + count - 1) % count;
                changed = 1;
            }
            if (right) {
                *value = ((left ? *value : v) + 1) % count;
                changed = 1;
            }
        }
    }
    wdg_hash_int(id + *value * 17);
    hash_bytes(text);
    if (drawing) {
        draw_art(ART_ARROW_LEFT, x, y);
        draw_art(ART_ARROW_RIGHT, x + width - 20, y);
        draw_coded(3, x + width / 2 - gfx_text_width(3, text) / 2, y + 3, text, 0, HIGHLIGHT);
    }
    return changed;
}

// Covers the whole screen, so a handler must call it before the widgets that are to lie on top.
void wdg_background(int image_archive, int image_entry, int palette_archive, int palette_entry) {
    wdg_hash_int(image_entry + image_archive * 1000 + 20480);
    if (!drawing) return;
    if (background_palette_valid && background_palette_archive == palette_archive &&
        background_palette_entry == palette_entry) {
        // Set again on each drawing, since a fade or another screen may have changed the palette
        // in between.
        gfx_set_palette(background_palette, 0, 256);
    } else {
        uint32_t size = 0;
        if (uint8_t *pal = arc_load_entry(palette_archive, palette_entry, &size)) {
            // A short entry is no palette: the current one stays.
            if (size >= sizeof background_palette) {
                std::memcpy(background_palette, pal, sizeof background_palette);
                background_palette_valid = true;
                background_palette_archive = palette_archive;
                background_palette_entry = palette_entry;
                gfx_set_palette(background_palette, 0, 256);
            }
            std::free(pal);
        }
    }
    if (!background.valid || background.archive != image_archive || background.entry != image_entry)
        load_cached(&background, image_archive, image_entry);
    if (!background.valid) {
        // Without an image the screen is cleared, so nothing of the previous screen remains.
        gfx_fill_rect(0, 0, GFX_W, GFX_H, 0);
        return;
    }
    gfx_blit_image(background.data, background.size, 0, 0);
}

void wdg_fade_palette(int level) {
    if (!background_palette_valid) return;
    if (level < 0) level = 0;
    if (level > 256) level = 256;
    uint8_t faded[768];
    // Each fade starts from the stored palette, so repeated calls do not add up. A channel of 40
    // at level 128 gives 40 * 128 >> 8 = 20, and level 256 leaves it at 40.
    for (size_t i = 0; i < sizeof faded; ++i) faded[i] = uint8_t(((background_palette[i] & 63) * level) >> 8);
    gfx_set_palette(faded, 0, 256);
}

void wdg_panel(int style, int centre_x, int centre_y) {
    wdg_hash_int(style + 24576);
    if (!drawing) return;
    // The double remainder brings negative styles into 0..4 too. Style 1 with race style 1 is
    // entry 5 + 1 = 6.
    const int entry = PANEL_ENTRIES[((style % 5) + 5) % 5] + race_style;
    if (!panel.valid || panel.entry != entry) load_cached(&panel, ARC_REZDAT, entry);
    // The image starts with its width and height as two 16-bit words, which must be there before
    // they are read.
    if (!panel.valid || panel.size < 4) return;
    const int w = le16(panel.data), h = le16(panel.data + 2);
    gfx_blit_image_remap(panel.data, panel.size, centre_x - w / 2, centre_y - h / 2, art_remap());
}

// Wraps the text and shows line_count lines from first_line on. The return value counts all lines
// of the text, shown or not, in both passes, so a caller can tell how far it may scroll.
int wdg_text_block(int font, int x, int y, int width, const char *text, int style, int first_line,
                   int line_count) {
    if (!text) return 0;
    const int line_height = (font >= 0 && font < GFX_FONTS ? gfx_fonts[font].height : 0) + 2;
    int lines = 0;
    const char *p = text;
    while (*p) {
        int n = 0, width_so_far = 0, last_space = 0;
        char one[2] = {0, 0};
        while (p[n] && p[n] != '\n' && n < LINE_MAX) {
            // A space at the very start is no break point, as breaking there would give an empty
            // line.
            if (p[n] == ' ' && n > 0) last_space = n;
            one[0] = p[n];
            width_so_far += gfx_text_width(font, one);
            ++n;
            // Cuts back to the last space once the line is too wide. With 10-pixel characters and
            // a width of 50, "aa bb cc" passes 50 at its second space and breaks into "aa bb" and
            // "cc". A word with no space before it runs on past the width, up to LINE_MAX.
            if (last_space > 0 && width_so_far > width) {
                n = last_space;
                break;
            }
        }
        // Lines outside the window are still measured but neither hashed nor drawn.
        if (lines >= first_line && lines < first_line + line_count) {
            char line[LINE_MAX + 1];
            std::memcpy(line, p, size_t(n));
            line[n] = '\0';
            const int top = y + (lines - first_line) * line_height;
            wdg_hash_int(x);
            wdg_hash_int(top);
            hash_bytes(line);
            if (drawing) draw_coded(font, x, top, line, style, HIGHLIGHT);
        }
        ++lines;
        p += n;
        // Drops just one separator, so two line feeds in a row leave an empty line between the
        // paragraphs.
        if (*p == ' ' || *p == '\n') ++p;
    }
    return lines;
}
