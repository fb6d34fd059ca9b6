// Campaign briefings, the credits and the campaign-ending text screens: the
// campaign's opening video, the world map with the route to the next mission
// drawn dot by dot and zoomed into, the act overlay and video, and the text
// screen with its picture, title, password, objectives and the briefing text
// scrolling with the narration.
#pragma once
#include <cstdint>
#include <memory>

struct InputFrame;
struct VramSheet;

constexpr int BRIEF_MISSIONS = 52;
constexpr int ROUTE_POINTS = 160;
constexpr int ROUTE_MAX = 14;

// Stages of a briefing.
enum BriefState : int32_t {
    BRIEF_INTRO_VIDEO = 0,
    BRIEF_WORLD_MAP = 1,
    BRIEF_VIDEO = 2,
    BRIEF_TEXT = 3,
    BRIEF_FADE_OUT = 4,
    BRIEF_DONE = 5,
};

// A route on the world map: points in 640 x 480 map pixels; a point whose x
// and y both hold ROUTE_MARK_R, _G or _D changes the sprite of the point after it.
struct RoutePoint {
    int16_t x, y;
};
struct CampaignRoute {
    RoutePoint points[ROUTE_POINTS];
    int32_t count;
};
constexpr int16_t ROUTE_MARK_R = -1, ROUTE_MARK_G = -2, ROUTE_MARK_D = -3;

// An overlay image: one colour index per pixel and its 16 colours.
struct Image4bit {
    int32_t width, height; // 0 when not loaded
    uint16_t colours[16];
    std::unique_ptr<uint16_t[]> pixels;
};

// The layout of one kind of text screen.
struct TextScreenLayout {
    int32_t header;      // title, password and objectives shown
    int32_t footer_x;    // centre of the footer text
    int32_t left, right; // the scrolling text's margins
    int32_t clip_top, clip_bottom;
    int32_t fade_out; // black ticks after the screen
    int32_t duration; // ticks; 0 = the narration's
};

// What the current briefing keeps.
struct BriefSession {
    int32_t mission; // index 0-51
    int32_t number;  // mission within its campaign
    int32_t side;
    int32_t expansion;
    int32_t ending;
    int32_t state; // BriefState
};

// The text screen: its texts, narration and scroll.
struct BriefText {
    TextScreenLayout layout;
    uint32_t picture_entry;
    int32_t picture_loaded;
    uint32_t narration_first;
    int32_t narration_count;
    char title[160];
    char password[40];
    char objectives[512];
    char text[2048];
    std::unique_ptr<int16_t[]> samples; // null without narration
    uint32_t sample_count;
    int32_t duration; // ticks
    int32_t lines;    // of the scrolling text
    int32_t scroll;   // 16.16 pixels
    int32_t speed;    // 16.16 pixels a tick
    int32_t delay;    // ticks before the scroll takes its speed
    int32_t timeout;  // ticks left (in the fade-out: black ticks left)
};

// The world map: view, fade, dots and the act overlay.
struct BriefMap {
    uint32_t picture;
    int32_t zoom;               // 16.16; 2.0 shows the whole map
    int32_t centre_x, centre_y; // 16.16 map pixels
    int32_t fade;               // 0-256
    int32_t next_dot;
    int32_t pan_x, pan_y; // 16.16 a tick
    int32_t hold;
    int32_t overlay_timer;
    Image4bit overlays[2];
};

extern BriefSession brief_session;
extern BriefText brief_text;
extern BriefMap brief_map;
extern CampaignRoute brief_routes[ROUTE_MAX];
extern int32_t brief_route_count;

void brief_start_campaign_map(int32_t mission);
void brief_start_ending_screen(int32_t side, int32_t expansion);
void brief_start_credits_screen();
// 1 while the screen runs, 0 when it is done.
int brief_tick(const InputFrame *in);
// The world-map stage of a briefing is showing.
bool brief_map_stage_active();

// Steps, for the tests and the flow.
// Parses a route string into `out`; returns the point count.
int32_t brief_parse_route(const char *text, CampaignRoute *out);
// The built-in route strings of a campaign and side (count strings).
const char *const *brief_route_strings(int32_t expansion, int32_t side, int32_t *count);
// The world-map picture of a mission of a campaign and side.
uint32_t brief_map_picture(int32_t expansion, int32_t side, int32_t number);
// Draws points first..last of a route into the map in video memory.
void brief_draw_route_points(const CampaignRoute *route, int32_t first, int32_t last);
// Loads an overlay image entry: 0, or -1 (then `out` is empty).
int brief_load_4bit_image(uint32_t entry, Image4bit *out);
// Wraps and draws text in the text screen's font; returns the line count.
int32_t brief_draw_wrapped_text(const char *text, int32_t left, int32_t right, int32_t y, int32_t clip_top,
                                int32_t clip_bottom, int32_t draw);
// The text screen's font (sheet 0 of its pack), or null.
const VramSheet *brief_font();
