// The setup screen: a 640 x 480 page drawn with the built-in font that lists
// the imported discs, takes a dropped disc image, shows the import's progress
// and outcome, and lets the user start the game once the data is complete.
#include "host/setup.h"

#include "host/font8x8.h"
#include "host/home.h"
#include "host/host.h"
#include "host/import.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>

namespace {

// The one page buffer: the drawing functions fill it and disc_run_setup_screen presents it. Rows
// run from the top without padding.
uint8_t picture[SETUP_H * SETUP_PITCH];

// Head, "..." and tail must add up to this limit: 18 + 3 + 81 = 102. At 6 pixels a character the
// line is 612 wide, so drawn from x = 16 it ends before 640.
constexpr int HOME_LINE_MAX = 102;
constexpr int HOME_LINE_HEAD = 18;
constexpr int HOME_LINE_TAIL = 81;

// A rectangle wholly outside the page draws nothing, since clipping leaves its start beyond its
// end.
void fill_rect(int x0, int y0, int x1, int y1, SetupColour c) { // inclusive corners, clipped
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 >= SETUP_W) x1 = SETUP_W - 1;
    if (y1 >= SETUP_H) y1 = SETUP_H - 1;
    for (int y = y0; y <= y1; ++y) {
        uint8_t *p = picture + y * SETUP_PITCH + x0 * 3;
        for (int x = x0; x <= x1; ++x, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

// "Morvo Vask" at scale 4 is 10 x 24 = 240 pixels wide and starts at x = 200. Text wider than the
// page gets a negative x and is clipped on both sides.
void draw_centred(int y, int scale, const char *text, SetupColour c) {
    disc_draw_text(picture, (SETUP_W - disc_text_width(text, scale)) / 2, y, scale, text, c);
}

// One row of the page. The file is a path below the home folder, and its existence alone decides
// whether the row is ticked; missing is the colour of the mark and label until then.
struct ChecklistItem {
    int build; // -1 both
    int y;
    const char *file;
    const char *label;
    const char *note;
    SetupColour missing;
};

// Two rows share y = 148 because they belong to different builds and only one of them is drawn. A
// row covers 26 pixels (label 16, note from +18 for 8), so the step of 36 keeps them apart.
constexpr ChecklistItem CHECKLIST[] = {
    {-1, 112, "disc/MAINDAT.KLV", "The PSX disc",
     "Kolvenar II: The Umbrion (USA, SXEV-07713) for the PlayStation", SETUP_GOLD},
    {HOME_BUILD_CONSOLE, 148, "disc/REDDAT.KLV", "Films and music",
     "On the PSX disc itself: they come with it", SETUP_BLUE_GREY},
    {HOME_BUILD_PC, 148, "dos/REZDAT.KLV", "The PC CD", "Kolvenar II: Quorith (both campaigns), or Selvane",
     SETUP_GOLD},
    {HOME_BUILD_PC, 184, "music/ast1.wav", "The music (optional)", "The audio tracks of the Selvane CD",
     SETUP_BLUE_GREY},
};

// A frame two pixels thick around a ground of 480 x 12 pixels, then the gold part from the left.
void draw_progress_bar(int top) {
    fill_rect(78, top, 561, top + 15, SETUP_BLUE_GREY);
    fill_rect(80, top + 2, 559, top + 13, SETUP_BAR_GROUND);
    // The two counters are loaded one after the other, so they may not belong to the same moment;
    // the limit to 480 keeps the fill inside the frame whatever the pair.
    const double done = disc_import_status.done.load();
    const double total = disc_import_status.total.load();
    // While the total is still 0 the bar stays empty and the division is avoided.
    if (total > 0) {
        const double fill = done / total * 480.0;
        // 150 of 600 gives 120 pixels, x = 80 to 199; the right corner is inclusive, hence the - 1
        // below.
        int width = fill >= 480.0 ? 480 : fill > 0 ? int(fill) : 0;
        if (width > 0) fill_rect(80, top + 2, 80 + width - 1, top + 13, SETUP_GOLD);
    }
}

} // namespace

uint8_t *disc_setup_picture() {
    return picture;
}

SetupLayout disc_setup_layout(int build) {
    // Each value is 36 more than for the console build, the height of the one extra checklist row.
    // The bar and the hint overlap (266 to 281 against 274), which works because the bar is drawn
    // only during an import and the hint only outside one.
    if (build == HOME_BUILD_PC) return {228, 250, 266, 274, 302};
    return {192, 214, 230, 238, 266};
}

// *text must not be at the terminator: the lead byte is consumed unconditionally, so the pointer
// would move past the end. The callers test for it first. A sequence cut short by the end of the
// text is harmless, as the zero byte is no continuation byte and stops the loop.
int disc_next_char(const char **text) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(*text);
    const unsigned char lead = *s++;
    int follow = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        follow = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        follow = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
        follow = 3;
    // One character of UTF-8, however many bytes it takes, is one glyph; a
    // byte that begins no character is one glyph of its own.
    for (; follow > 0 && *s >= 0x80 && *s <= 0xBF; --follow) ++s;
    *text = reinterpret_cast<const char *>(s);
    // The result is within the font's range, so disc_draw_text can index font8x8 with it
    // unchecked.
    return (lead >= FONT_FIRST && lead <= FONT_LAST) ? lead : '?';
}

int disc_char_count(const char *text) {
    int n = 0;
    while (*text) {
        disc_next_char(&text);
        ++n;
    }
    return n;
}

int disc_text_width(const char *text, int scale) {
    // The same 6 x scale step as in disc_draw_text; both must change together or centred text
    // shifts.
    return disc_char_count(text) * 6 * scale;
}

void disc_draw_text(uint8_t *pic, int x, int y, int scale, const char *text, SetupColour colour) {
    for (const char *s = text; *s; x += 6 * scale) {
        const int ch = disc_next_char(&s);
        const auto &glyph = font8x8[ch - FONT_FIRST];
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 6; ++col) {
                // Bit 7 is the leftmost pixel. Only the left six of the glyph's eight columns are
                // drawn, matching the advance of 6.
                if (!(glyph[row] & (0x80 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy) {
                    const int py = y + row * scale + dy;
                    // Clipping is per pixel, so a glyph partly off the page still shows its
                    // visible part.
                    if (py < 0 || py >= SETUP_H) continue;
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + col * scale + dx;
                        if (px < 0 || px >= SETUP_W) continue;
                        uint8_t *p = pic + py * SETUP_PITCH + px * 3;
                        p[0] = colour.r;
                        p[1] = colour.g;
                        p[2] = colour.b;
                    }
                }
            }
        }
    }
}

void disc_setup_home_text(char *out, size_t size) {
    char full[HOME_DIR_SIZE + 32];
    std::snprintf(full, sizeof full, "Your files go to: %s", home_dir());
    // Counted and cut in characters, never inside one.
    const int chars = disc_char_count(full);
    if (chars <= HOME_LINE_MAX) {
        std::snprintf(out, size, "%s", full);
        return;
    }
    // The 18 characters kept at the front are exactly "Your files go to: ", so the cut falls in
    // the path and its end stays readable. With 120 characters, the tail starts after 39 and the
    // last 81 are kept.
    const char *head_end = full;
    for (int i = 0; i < HOME_LINE_HEAD; ++i) disc_next_char(&head_end);
    const char *tail = full;
    for (int i = 0; i < chars - HOME_LINE_TAIL; ++i) disc_next_char(&tail);
    // The precision of %.*s counts bytes, so the head is given as a pointer difference and not as
    // 18.
    std::snprintf(out, size, "%.*s...%s", int(head_end - full), full, tail);
}

void disc_draw_setup_screen(int build) {
    std::memset(picture, 0, sizeof picture);
    fill_rect(0, 0, SETUP_W - 1, 1, SETUP_GOLD);

    draw_centred(24, 4, "Morvo Vask", SETUP_GOLD);
    draw_centred(64, 2,
                 build == HOME_BUILD_PC ? "Kolvenar II - the PC edition" : "Kolvenar II - the PSX edition",
                 SETUP_WHITE);

    for (const ChecklistItem &item : CHECKLIST) {
        if (item.build != -1 && item.build != build) continue;
        // Looked up again at every draw, so a row turns green as soon as its file exists.
        const bool present = home_file_exists(item.file);
        disc_draw_text(picture, 40, item.y, 2, present ? "[x]" : "[ ]", present ? SETUP_GREEN : item.missing);
        disc_draw_text(picture, 96, item.y, 2, item.label, present ? SETUP_WHITE : item.missing);
        disc_draw_text(picture, 96, item.y + 18, 1, item.note, SETUP_BLUE_GREY);
    }

    const SetupLayout at = disc_setup_layout(build);
    char title[IMPORT_TEXT_SIZE], detail[IMPORT_TEXT_SIZE];
    uint8_t error = 0;
    disc_import_read_status(title, detail, &error);
    title[IMPORT_TEXT_SIZE - 1] = '\0';
    detail[IMPORT_TEXT_SIZE - 1] = '\0';
    if (disc_import_busy()) {
        draw_centred(at.title_y, 2, title, SETUP_WHITE);
        draw_centred(at.detail_y, 1, detail, SETUP_BLUE_GREY);
        draw_progress_bar(at.bar_top);
    } else {
        // An empty title means there is no outcome to show.
        if (title[0]) {
            draw_centred(at.title_y, 2, title, error ? SETUP_RED : SETUP_GREEN);
            draw_centred(at.detail_y, 1, detail, SETUP_BLUE_GREY);
        }
        draw_centred(at.hint_y, 2, "Drag a disc image (.cue) onto this window.", SETUP_WHITE);
        // The same condition as the Enter test in disc_run_setup_screen; keep them alike, so that
        // the prompt appears only when the key works.
        if (home_data_present(build)) draw_centred(at.prompt_y, 2, "Press Enter to play.", SETUP_GOLD);
    }

    char home_line[HOME_DIR_SIZE + 32];
    disc_setup_home_text(home_line, sizeof home_line);
    disc_draw_text(picture, 16, 414, 1, home_line, SETUP_BLUE_GREY);

    fill_rect(16, 428, 623, 428, SETUP_RULE);

    char credit[128];
    std::snprintf(credit, sizeof credit, "Morvo Vask %s by %s - %s", HOST_VERSION, HOST_MAKER,
                  HOST_PROJECT_URL);
    draw_centred(436, 1, credit, SETUP_WHITE);
    draw_centred(449, 1, HOST_LICENCE_LINE, SETUP_BLUE_GREY);
    draw_centred(462, 1, HOST_UNOFFICIAL, SETUP_BLUE_GREY);
}

void disc_setup_event(const SDL_Event *event, void *user) {
    SetupFlags *flags = static_cast<SetupFlags *>(user);
    switch (event->type) {
    case SDL_KEYDOWN:
        if (event->key.keysym.sym == SDLK_RETURN || event->key.keysym.sym == SDLK_KP_ENTER)
            flags->enter = true;
        break;
    case SDL_DROPFILE:
        // A drop during an import is ignored, but its string is still freed below: SDL hands
        // ownership of it to the receiver.
        if (event->drop.file && !disc_import_busy()) {
            disc_set_image_path(event->drop.file);
            // Only a request: the loop starts the import after all events of the frame are
            // handled.
            flags->import_requested = true;
        }
        SDL_free(event->drop.file);
        break;
    case SDL_DROPTEXT:
        SDL_free(event->drop.file); // not a file: nothing to import
        break;
    default:
        break;
    }
}

int disc_setup_before_start(int build, int argc, char **argv) {
    bool setup;
    if (argc > 1 && std::strncmp(argv[1], "-psn", 4) != 0) { // a disc image to import
        disc_set_dropped_path(argv[1]);
        setup = true;
    } else {
        setup = !home_data_present(build);
    }
    // Without need of the screen the && skips it and the result is 1; only a screen closed by the
    // user gives 0.
    return setup && disc_run_setup_screen(build) == 0 ? 0 : 1;
}

int disc_run_setup_screen(int build) {
    disc_import_init();
    // The caller's logical size, put back on leaving, since the page sets its own 640 x 480.
    int saved_w = 0, saved_h = 0;
    if (host_renderer()) SDL_RenderGetLogicalSize(host_renderer(), &saved_w, &saved_h);
    host_set_logical_size(SETUP_W, SETUP_H);
    SDL_ShowCursor(SDL_ENABLE);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);

    int result = 0;
    for (;;) {
        const uint64_t frame_start = SDL_GetTicks64();
        // Fresh flags each frame, so an Enter pressed too early is forgotten. A pending start
        // request sets import_requested without any drop event.
        SetupFlags flags{false, disc_take_start_request()};
        if (!host_poll_events(disc_setup_event, &flags)) {
            result = 0;
            break;
        }
        if (flags.import_requested) disc_import_start();
        if (flags.enter && !disc_import_busy() && home_data_present(build)) {
            result = 1;
            break;
        }
        disc_draw_setup_screen(build);
        host_present(picture, SETUP_PITCH, SDL_PIXELFORMAT_RGB24);
        // Without vsync the loop would spin a whole core: hold it near 60 frames a second.
        const uint64_t spent = SDL_GetTicks64() - frame_start;
        // A frame that took 5 ms waits 11 more; one of 16 or more does not wait.
        if (spent < 16) SDL_Delay(uint32_t(16 - spent));
    }

    // Never leave while the import thread still writes: stop it and wait.
    disc_import_request_abort();
    while (disc_import_busy()) SDL_Delay(10);
    // Only after the wait: cleared earlier, the running import could miss the request and the loop
    // above would last until it finished by itself. Left set, it could stop the next import.
    disc_import_clear_abort();
    SDL_ShowCursor(SDL_DISABLE);
    host_set_logical_size(saved_w, saved_h);
    return result;
}
