// The setup screen: a 640 x 480 page drawn with the built-in font that lists
// the imported discs, takes a dropped disc image, shows the import's progress
// and outcome, and lets the user start the game once the data is complete.
#pragma once
#include <cstddef>
#include <cstdint>

union SDL_Event;

constexpr int SETUP_W = 640;
constexpr int SETUP_H = 480;
constexpr int SETUP_PITCH = SETUP_W * 3;

struct SetupColour {
    uint8_t r, g, b;
};

constexpr SetupColour SETUP_GOLD = {240, 200, 104};
constexpr SetupColour SETUP_WHITE = {228, 228, 244};
constexpr SetupColour SETUP_GREEN = {120, 216, 120};
constexpr SetupColour SETUP_BLUE_GREY = {150, 156, 200};
constexpr SetupColour SETUP_RED = {255, 72, 64};
constexpr SetupColour SETUP_BAR_GROUND = {16, 16, 24};
constexpr SetupColour SETUP_RULE = {48, 48, 74};

// Where the status lines, the progress bar and the prompts sit for a build.
struct SetupLayout {
    int title_y, detail_y, bar_top, hint_y, prompt_y;
};
SetupLayout disc_setup_layout(int build);

// The two flags of the screen's frame loop that its event callback sets.
struct SetupFlags {
    bool enter;            // Return or keypad Enter went down this frame
    bool import_requested; // a disc image was dropped (or named) this frame
};

// Runs the screen for a build (0 console, 1 PC). 1 when the user pressed Enter
// with the data complete, 0 when the window was closed.
int disc_run_setup_screen(int build);

// The programs' first step after their window: the screen runs when the
// command line names a disc image (an argument beginning with "-psn" names
// none) or the build's data is missing. 1 to go on, 0 when the user closed it.
int disc_setup_before_start(int build, int argc, char **argv);

// The event callback given to host_poll_events; user is the loop's SetupFlags.
void disc_setup_event(const SDL_Event *event, void *user);

// Draws the whole page into the screen picture.
void disc_draw_setup_screen(int build);

// The screen picture: SETUP_W x SETUP_H pixels, 3 bytes each (red, green, blue).
uint8_t *disc_setup_picture();

// Draws UTF-8 text with the built-in font, clipped to 640 x 480; each
// character advances 6 x scale pixels, and one the font cannot show is one '?'.
void disc_draw_text(uint8_t *picture, int x, int y, int scale, const char *text, SetupColour colour);
int disc_text_width(const char *text, int scale);

// The glyph of the UTF-8 character at *text ('?' outside 32 to 126), moving
// *text past it; and the number of characters in a text.
int disc_next_char(const char **text);
int disc_char_count(const char *text);

// "Your files go to: <home>", shortened to 102 characters when longer (out
// needs room for up to 4 bytes a character).
void disc_setup_home_text(char *out, size_t size);
