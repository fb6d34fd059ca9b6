// Campaign briefings, the credits and the campaign-ending text screens.
#include "console/brief.h"

#include "console/fmv.h"
#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/menu.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/res.h"
#include "engine/snd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// Plays full-screen stages as a state machine on brief_session.state: a start function fills in
// the session and the text, then brief_tick runs the current stage once per call until the state
// is BRIEF_DONE. A mission passes through an optional opening video, the world map with its route,
// an optional act video, the scrolling text and a black pause; an ending skips the map, and the
// credits begin at the text. A video that does not open is passed over. Text, layout and narration
// range must be set before brief_setup_text_screen, which derives the scroll speed and the time
// limit from them.
BriefSession brief_session = {0, 0, 0, 0, 0, BRIEF_DONE};
BriefText brief_text;
BriefMap brief_map;
CampaignRoute brief_routes[ROUTE_MAX];
int32_t brief_route_count = 0;

namespace {

// The paths shown before each mission, by campaign and side: string k leads
// to mission k on the world map.
constexpr const char *BASE_SIDE0[14] = {
    "D235,162",
    "235,162 244,154 252,146 259,137 266,127 276,119 287,115 299,112",
    "299,112 308,118 317,125 326,131 334,137 343,144 352,150",
    "352,150 360,159 367,168 R375,177 383,186 390,195 398,204",
    "398,204 408,209 417,215 G426,220 436,225 446,231 455,236",
    "455,236 464,232 474,229 484,225 493,221 502,218 512,214",
    "512,214 520,222 528,230 536,238 544,246 552,254 560,262",
    "560,262 565,272 570,281 575,291 580,301 585,310 590,320",
    "590,320 583,329 576,337 R569,346 562,355 555,363 548,372",
    "548,372 538,376 529,381 G519,385 509,389 500,394 490,398",
    "490,398 480,402 470,405 460,409 450,413 440,416 430,420",
    "430,420 420,416 411,412 401,408 391,404 382,400 372,396",
    "372,396 363,402 354,407 345,413 336,419 327,424 318,430",
    "318,430 307,434 296,437 R284,441 273,444 262,448",
};
constexpr const char *BASE_SIDE1[14] = {
    "D219,240",
    "219,240 211,248 203,257 196,265 188,274 180,282",
    "180,282 172,274 164,265 156,257 148,248 140,240",
    "140,240 135,231 131,222 R126,213 121,204 117,195 112,186",
    "112,186 118,177 125,168 G131,159 137,150 144,141 150,132",
    "150,132 159,127 169,121 178,116 187,111 197,105 206,100",
    "206,100 215,95 225,90 234,85 243,80 253,75 262,70",
    "262,70 272,74 281,79 291,83 301,87 310,92 320,96",
    "320,96 329,90 339,85 R348,79 357,73 367,68 376,62",
    "376,62 386,66 396,71 G406,75 416,79 426,84 436,88",
    "436,88 445,95 453,102 462,109 471,116 479,123 488,130",
    "488,130 497,124 505,119 514,113 523,107 531,102 540,96",
    "540,96 548,103 555,111 563,118 571,125 578,133 586,140",
    "586,140 590,151 593,162 R597,174 600,185 604,196",
};
// Strings 0 and 3 are single marked places: the path starts afresh at mission 3, where
// brief_map_picture changes to the other map.
constexpr const char *EXPANSION_SIDE0[12] = {
    "D278,466",
    "278,466 287,458 295,451 304,443 313,435 321,428 330,420",
    "330,420 340,415 351,410 361,405 371,400 382,395 392,390",
    "D120,400",
    "120,400 128,393 136,386 144,379 G152,373 160,366 168,359 176,352",
    "176,352 185,345 195,338 204,331 213,324 223,317 232,310",
    "232,310 242,304 251,297 261,291 271,285 280,278 290,272",
    "290,272 300,267 310,261 320,256 330,251 340,245 350,240",
    "350,240 359,234 367,229 376,223 R384,217 393,211 401,206 410,200",
    "410,200 419,194 427,189 436,183 G444,177 453,171 461,166 470,160",
    "470,160 480,153 489,147 499,140 509,133 518,127 528,120",
    "528,120 537,113 545,107 554,100 563,93 571,87 580,80",
};
// Here the fresh start is at string 4, again the mission number at which this side's map picture
// changes.
constexpr const char *EXPANSION_SIDE1[12] = {
    "D340,48",
    "340,48 333,56 327,64 320,72 313,80 307,88 300,96",
    "300,96 292,103 283,111 275,118 267,125 258,133 250,140",
    "250,140 241,147 233,153 R224,160 215,167 207,173 198,180",
    "D520,60",
    "520,60 512,67 503,75 495,82 487,89 478,97 470,104",
    "470,104 462,112 453,119 445,127 437,135 428,142 420,150",
    "420,150 412,158 404,165 396,173 388,181 380,188 372,196",
    "372,196 363,203 355,211 R346,218 337,225 329,233 320,240",
    "320,240 311,248 303,255 G294,263 285,271 277,278 268,286",
    "268,286 260,294 252,302 244,310 236,318 228,326 220,334",
    "220,334 212,342 203,349 195,357 187,365 178,372 170,380",
};

// A run of consecutive resource entries, played as one stretch of speech.
struct Narration {
    uint16_t first, count;
};
// Indexed by mission, with even entries for side 0 and odd ones for side 1.
constexpr Narration NARRATION_TABLE[BRIEF_MISSIONS] = {
    {2009, 2}, {2069, 1}, {2013, 2}, {2073, 1}, {2017, 2}, {2077, 2}, {2021, 2}, {2081, 1}, {2025, 2},
    {2085, 1}, {2029, 1}, {2089, 1}, {2033, 2}, {2093, 2}, {2037, 2}, {2097, 1}, {2041, 1}, {2101, 1},
    {2045, 1}, {2105, 1}, {2049, 2}, {2109, 2}, {2053, 1}, {2113, 2}, {2057, 2}, {2117, 2}, {2061, 1},
    {2121, 1}, {2167, 2}, {2215, 3}, {2171, 2}, {2219, 2}, {2175, 2}, {2223, 2}, {2179, 3}, {2227, 2},
    {2183, 2}, {2231, 2}, {2187, 3}, {2235, 2}, {2191, 3}, {2239, 3}, {2195, 2}, {2243, 1}, {2199, 2},
    {2247, 2}, {2203, 3}, {2251, 3}, {2207, 2}, {2255, 2}, {2211, 2}, {2259, 3}};
// Indexed by expansion * 2 + side.
constexpr Narration ENDING_NARRATION[4] = {{2002, 1}, {2003, 1}, {2157, 2}, {2162, 3}};

// By mission index 0-27; the expansion's indices 28-51 use 0-23.
constexpr uint16_t BRIEFING_PICTURES[28] = {1172, 1177, 1172, 1177, 1172, 1177, 1172, 1177, 1180, 1173,
                                            1180, 1173, 1180, 1173, 1178, 1176, 1178, 1176, 1178, 1176,
                                            1178, 1176, 1179, 1175, 1179, 1175, 1179, 1175};

// Indexed by mission number within the side; -1 means neither overlay nor video. Number 7 gives 2,
// which selects the overlay pair at base + 4 and the second act video. Index 0 has an overlay but
// no video.
constexpr int8_t ACT_OVERLAY_INDEX[14] = {0, -1, -1, -1, 1, -1, -1, 2, -1, -1, -1, 3, -1, -1};
constexpr uint16_t ACT_VIDEOS[2][3] = {{6027, 6021, 6026}, {6020, 6028, 6022}};

constexpr TextScreenLayout LAYOUT_MISSION = {1, 94, 24, 180, 64, 208, 30, 0};
constexpr TextScreenLayout LAYOUT_ENDING = {0, 160, 24, 180, 64, 208, 60, 0};
constexpr TextScreenLayout LAYOUT_CREDITS = {0, 160, 32, 320, 56, 196, 30, 5820};

constexpr uint32_t OPENING_VIDEO[2] = {6029, 6038};
constexpr uint32_t BASE_MAP = 1655, EXPANSION_MAP_A = 1658, EXPANSION_MAP_B = 1661;
// Each overlay is a pair of entries, so four pairs take eight numbers: 1621 to 1628 for side 0 and
// from 1629 on for side 1.
constexpr uint32_t BASE_OVERLAYS[2] = {1621, 1629}, EXPANSION_OVERLAYS[2] = {1637, 1645};
constexpr uint32_t TEXT_IMAGE = 1582, TEXT_FONT_PACK = 1584;
// The whole mission index is added to the expansion's base as well, so its first mission, 28,
// reads entry 4107.
constexpr uint32_t MISSION_TEXTS = 4054, BASE_BRIEFINGS = 4065, EXPANSION_BRIEFINGS = 4079;
constexpr uint32_t CREDITS_TEXT = 4058, ENDING_TEXTS = 4101;
constexpr uint32_t CREDITS_PICTURE = 1183, ENDING_PICTURES = 1653;
constexpr int UI_PASSWORD = 486, UI_FOOTER = 684;
constexpr int32_t NARRATION_PITCH = 2046;

// The map lies in VRAM from column 320 on, 640 by 480 pixels; route dots are drawn straight into
// it.
constexpr int MAP_COL = 320, MAP_W = 640, MAP_H = 480;
// 1.0 in the 16.16 fixed-point numbers used for zoom, centre, pan and scroll.
constexpr int32_t ONE = 65536;
constexpr int SECTOR = 2048, SECTOR_HEAD = 32, SECTOR_BLOCKS = 126;
// 126 blocks of 28 samples.
constexpr uint32_t SECTOR_SAMPLES = SECTOR_BLOCKS * SND_BLOCK_SAMPLES; // 3528
// More narration than any briefing speaks (about 12 minutes); a larger total
// is a damaged table and is cut here.
constexpr uint64_t NARRATION_SAMPLES_MAX = uint64_t(1) << 24;
constexpr int WRAP_LINE_MAX = 255, LINE_STEP = 11;

SheetPack map_pack, font_pack;
VramSheet map_sheet, font_sheet;
// While one of these is false the matching sheet is not used: route drawing returns at once, and
// brief_font gives null.
bool map_sheet_ok = false, font_ok = false;
// The undimmed background of the text screen, kept because the framebuffer is redrawn from it on
// each tick.
uint16_t picture[FB_H][FB_W];

uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool confirmed(const InputFrame *in) {
    return in->key == KEY_RETURN || in->left_pressed;
}

void stop_narration() {
    snd_play_pcm16(nullptr, 0, 0);
}

// Replaces the previous briefing's buffers (the stream stops first: it may
// still play the narration).
void reset_buffers() {
    stop_narration();
    brief_text.samples.reset();
    brief_text.sample_count = 0;
    for (Image4bit &o : brief_map.overlays) {
        o.pixels.reset();
        o.width = o.height = 0;
    }
}

// Declared early because the stages call each other in both directions: the end of the map leads
// to the text, and the end of a video may lead to the map.
void brief_prepare_map();
void brief_setup_mission_text();
void brief_setup_text_screen();

// Ends the world map: the act video when there is one and it opens, else the
// mission text.
void end_map_stage() {
    const BriefSession &s = brief_session;
    uint32_t video = 0;
    if (!s.expansion) {
        const int a = s.number < 14 ? ACT_OVERLAY_INDEX[s.number] : -1;
        // Index 0 is left out, since the first mission has its opening video before the map.
        if (a >= 1) video = ACT_VIDEOS[s.side][a - 1];
    } else if (s.number == 3 || s.number == 6 || s.number == 9) {
        // Numbers 3, 6 and 9 give 6032 to 6034 for side 0 and 6035 to 6037 for side 1.
        video = uint32_t((s.side ? 6034 : 6031) + s.number / 3);
    }
    if (video && fmv_open(video) == 0) {
        brief_session.state = BRIEF_VIDEO;
        return;
    }
    brief_setup_mission_text();
}

// One screen of the world map as the view shows it: the map's pixels scaled
// to the view, dimmed by the fade.
void draw_map_view() {
    const BriefMap &m = brief_map;
    // The zoom is the size of the visible part: at 2.0 the view covers the whole 640 by 480 map,
    // at 1.0 a part of 320 by 240.
    const int w = int(int64_t(m.zoom) * 320 / ONE), h = int(int64_t(m.zoom) * 240 / ONE);
    // Clamped so that the visible part stays on the map when the centre is near an edge.
    const int left = std::clamp(m.centre_x / ONE - w / 2, 0, std::max(MAP_W - w, 0));
    const int top = std::clamp(m.centre_y / ONE - h / 2, 0, std::max(MAP_H - h, 0));
    // The fade runs up to 256, but the map is at its brightest from 128 on; the upper half of the
    // range serves the overlay's glow.
    const int brightness = std::min(m.fade, 128);
    for (int y = 0; y < FB_H; ++y) {
        // At full size, view row 100 reads map row 100 * 480 / 241 = 199.
        const int vr = top + y * h / 241;
        for (int x = 0; x < FB_W; ++x) {
            const int vc = MAP_COL + left + x * w / 321;
            const uint16_t c = vr >= 0 && vr < VRAM_H && vc >= 0 && vc < VRAM_W ? vram[vr][vc] : 0;
            framebuffer[y][x] = gfx_scale_colour(uint16_t(c & 0x7FFF), brightness);
        }
    }
}

// The act overlay glowing with the fade: the first image's colours added in
// red and green, the second image adding a flat glow where it has pixels.
void draw_overlay() {
    const BriefMap &m = brief_map;
    // The glow rises four times as fast as the fade, is full from 32 to 128 and then sinks to 0 at
    // 256. Fade 16 gives 64, and fade 200 gives 56.
    const int b = m.fade > 128 ? 256 - m.fade : m.fade >= 33 ? 128 : 128 - 4 * (32 - m.fade);
    const Image4bit &a = m.overlays[0];
    for (int y = 0; y < a.height && 80 + y < FB_H; ++y)
        for (int x = 0; x < a.width && x < FB_W; ++x) {
            const uint16_t c = a.colours[a.pixels[size_t(y) * a.width + x] & 15];
            // Colour 0 is transparent.
            if (c == 0) continue;
            uint16_t &d = framebuffer[80 + y][x];
            const int r = std::min((d & 31) + (c & 31) * b / 128, 31);
            const int g = std::min(((d >> 5) & 31) + ((c >> 5) & 31) * b / 128, 31);
            // The blue bits are kept from the map; red and green were limited to 31 so that
            // neither spills into the next colour field.
            d = uint16_t((d & 0x7C00) | r | g << 5);
        }
    const Image4bit &s = m.overlays[1];
    const int add = 31 * b / 128;
    for (int y = 0; y < s.height && 80 + y < FB_H; ++y)
        for (int x = 0; x < s.width && x < 160; ++x) {
            if (s.pixels[size_t(y) * s.width + x] == 0) continue;
            // The second image goes into the columns from 160 on, which is why its width is cut at
            // 160.
            uint16_t &d = framebuffer[80 + y][160 + x];
            const int r = std::min((d & 31) + add, 31);
            const int g = std::min(((d >> 5) & 31) + add, 31);
            d = uint16_t((d & 0x7C00) | r | g << 5);
        }
}

// A marker is stored as a point with equal coordinates inside the mark range, so a real place with
// such coordinates would be taken for one.
bool is_marker(const RoutePoint &p) {
    return p.x == p.y && p.x >= ROUTE_MARK_D && p.x <= ROUTE_MARK_R;
}

// The route's last point that is a place on the map (not a marker).
const RoutePoint *last_place(const CampaignRoute &r) {
    for (int32_t i = r.count - 1; i >= 0; --i)
        if (!is_marker(r.points[i])) return &r.points[i];
    return nullptr;
}

void map_tick(const InputFrame *in) {
    BriefMap &m = brief_map;
    draw_map_view();
    const bool overlay = m.overlay_timer > 0;
    if (overlay) {
        draw_overlay();
        --m.overlay_timer;
    }
    const CampaignRoute &route = brief_routes[brief_session.number];
    if (m.next_dot < route.count) {
        // The fade rises under the overlay too (its glow follows the fade);
        // only the dots wait for it.
        if (m.fade < 256) {
            // Steps of 2 up to 128 and of 4 after that take 96 ticks, so the glow has sunk to
            // nothing before the overlay's 120 ticks are over.
            m.fade = std::min(m.fade + (m.fade < 128 ? 2 : 4), 256);
        } else if (!overlay) {
            const int32_t at = m.next_dot;
            brief_draw_route_points(&route, at, at);
            // A marker and its place are drawn together, so the position moves on by two;
            // otherwise the place would be drawn again as a plain dot.
            m.next_dot = is_marker(route.points[at]) ? at + 2 : at + 1;
            if (m.next_dot >= route.count)
                if (const RoutePoint *p = last_place(route)) {
                    // Zooming in from 2.0 to 1.0 in steps of 1024 takes 64 ticks. A 64th of the
                    // distance per tick brings the centre to the route's end just as the zoom
                    // stops.
                    m.pan_x = int32_t((int64_t(p->x) * ONE - m.centre_x) / 64);
                    m.pan_y = int32_t((int64_t(p->y) * ONE - m.centre_y) / 64);
                }
        }
    } else if (m.zoom > ONE) {
        m.zoom -= 1024;
        m.centre_x += m.pan_x;
        m.centre_y += m.pan_y;
    } else if (m.hold > 0) {
        --m.hold;
    } else {
        // From 256 the first 32 ticks change nothing on the screen, as brightness is capped at
        // 128. The fade passes below 0 after 65 ticks, and that ends the stage.
        m.fade -= 4;
    }
    if (confirmed(in) || m.fade < 0) end_map_stage();
}

// The length of the line that starts at `p`: up to a newline or the end, cut
// at the last space once the text would pass `limit` pixels (a word wider
// than that stays whole), at most WRAP_LINE_MAX characters.
int line_length(const char *p, int32_t limit) {
    int n = 0, last_space = -1;
    int32_t width = 0;
    while (p[n] && p[n] != '\n' && n < WRAP_LINE_MAX) {
        if (p[n] == ' ') last_space = n;
        width += hud_text_width(brief_font(), p + n, 1);
        // A space at position 0 is no place to cut, since a line of length 0 would leave the
        // caller where it was. Callers skip leading spaces for the same reason.
        if (width > limit && last_space > 0) return last_space;
        ++n;
    }
    return n;
}

// The title's lines centred on x 160 from y 32, 8 apart.
void draw_title() {
    const char *p = brief_text.title;
    char line[WRAP_LINE_MAX + 1];
    for (int y = 32; *p; y += 8) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // The length can be 0 at a newline. That gives an empty line, and stepping over the
        // newline below moves the loop on.
        const int n = line_length(p, 255);
        std::memcpy(line, p, size_t(n));
        line[n] = '\0';
        hud_text_draw(brief_font(), 160 - hud_text_width(brief_font(), line, n) / 2, y, line, 0);
        p += n;
        if (*p == '\n') ++p;
    }
}

void draw_centred(const char *text, int x, int y) {
    hud_text_draw(brief_font(), x - hud_text_width(brief_font(), text, int(std::strlen(text))) / 2, y, text,
                  0);
}

void text_tick(const InputFrame *in) {
    BriefText &t = brief_text;
    // The whole screen is painted anew, which also wipes out the text at its previous scroll
    // position.
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            framebuffer[y][x] = t.picture_loaded ? gfx_scale_colour(uint16_t(picture[y][x] & 0x7FFF), 96) : 0;
    draw_centred(text_ui(UI_FOOTER), t.layout.footer_x, 212);
    if (t.layout.header) {
        draw_title();
        draw_centred(t.password, 160, 48);
        brief_draw_wrapped_text(t.objectives, 186, 312, 86, 0, 240, 1);
    }
    // The first line starts at y 212, below the clipped area, and moves up as the scroll grows.
    brief_draw_wrapped_text(t.text, t.layout.left, t.layout.right, 212 - (t.scroll >> 16), t.layout.clip_top,
                            t.layout.clip_bottom, 1);
    // During the delay the text moves a quarter of a pixel per tick, 32 pixels over 128 ticks;
    // after that it moves at the speed fitted to the duration.
    if (t.delay > 0) {
        --t.delay;
        t.scroll += 0x4000;
    } else {
        t.scroll += t.speed;
    }
    --t.timeout;
    if (confirmed(in) || t.timeout <= 0) {
        stop_narration();
        // The counter is used again, now for the length of the black pause that brief_tick counts
        // down.
        t.timeout = t.layout.fade_out;
        brief_session.state = BRIEF_FADE_OUT;
    }
}

// The narration's entries: its length in ticks from their sizes, and every
// whole sector decoded into one buffer, the predictor running on across
// blocks, sectors and entries.
void brief_decode_narration() {
    BriefText &t = brief_text;
    t.samples.reset();
    t.sample_count = 0;
    // The duration is worked out from the entry sizes before any decoding, so the text keeps its
    // pace even when the sound cannot be loaded.
    t.duration = 0;
    uint64_t total = 0;
    for (int32_t k = 0; k < t.narration_count; ++k) {
        const int64_t s = res_size(t.narration_first + uint32_t(k));
        if (s <= 0) continue;
        // An entry of ten sectors has 20480 - 320 = 20160 bytes of sound, which gives 96 ticks
        // plus 60 for a pause, 156 together. The limit keeps the result within 32 bits.
        t.duration += int32_t(std::min<int64_t>((s - SECTOR_HEAD * (s / SECTOR)) / 210 + 60, 1 << 24));
        // A part sector at the end of an entry is not decoded, so it gets no room in the buffer.
        total += uint64_t(s / SECTOR) * SECTOR_SAMPLES;
    }
    // Rounded down to whole sectors, 16775640 samples: the loop below checks the room only once
    // per sector and then writes all its 3528 samples.
    total = std::min(total, NARRATION_SAMPLES_MAX - NARRATION_SAMPLES_MAX % SECTOR_SAMPLES);
    if (total == 0) return;
    std::unique_ptr<int16_t[]> buf(new (std::nothrow) int16_t[size_t(total)]());
    if (!buf) return;
    // Created once outside the loops, as each block is decoded from the last samples of the one
    // before it.
    SpuAdpcmHistory history = {0, 0};
    uint8_t sector[SECTOR];
    uint64_t at = 0;
    for (int32_t k = 0; k < t.narration_count && at < total; ++k) {
        const uint32_t id = t.narration_first + uint32_t(k);
        const int64_t s = res_size(id);
        if (s < SECTOR) continue;
        for (int64_t n = 0; n < s / SECTOR && at < total; ++n) {
            // A short read gives up the rest of this entry; the next entry follows directly on
            // what was decoded.
            if (res_read(id, uint32_t(n * SECTOR), sector, SECTOR) != SECTOR) break;
            for (int b = 0; b < SECTOR_BLOCKS; ++b, at += SND_BLOCK_SAMPLES)
                snd_adpcm_decode_block(sector + SECTOR_HEAD + SND_BLOCK_BYTES * b, &history, &buf[at]);
        }
    }
    if (at == 0) return;
    t.samples = std::move(buf);
    // The number of samples really decoded, which can be less than the room allocated.
    t.sample_count = uint32_t(at);
}

void load_picture(uint32_t entry) {
    // Static because of its size, which would be a heavy load for the stack.
    static uint8_t bytes[FB_H * FB_W * 2];
    // The pixels start after 8 bytes of header. When they cannot be read in full, the text stands
    // on black.
    brief_text.picture_loaded = res_read(entry, 8, bytes, sizeof bytes) == sizeof bytes;
    if (!brief_text.picture_loaded) return;
    for (int i = 0; i < FB_H * FB_W; ++i) picture[i / FB_W][i % FB_W] = le16(&bytes[2 * i]);
}

void brief_setup_text_screen() {
    BriefText &t = brief_text;
    gfx_load_vram_image(TEXT_IMAGE);
    font_ok = gfx_load_sheet_container(&font_pack, TEXT_FONT_PACK) == 0 &&
              gfx_get_sheet(&font_pack, 0, &font_sheet) == 0;
    load_picture(t.picture_entry);
    brief_decode_narration();
    // A fixed duration takes precedence over the narration's. Without narration the sum is 0, and
    // the text would stand still after the delay.
    if (t.layout.duration) t.duration = t.layout.duration;
    t.lines = brief_draw_wrapped_text(t.text, 32, t.layout.right, 0, 0, 0, 0);
    // The text's height plus 85 pixels is spread over the duration: 20 lines make 305 pixels,
    // which in 1220 ticks is a quarter of a pixel per tick, or 16384.
    t.speed = t.duration > 0 ? int32_t((int64_t(t.lines) * 11 + 85) * ONE / t.duration) : 0;
    t.delay = 128;
    t.scroll = 0;
    // Leaves 600 ticks after the narration's time before the screen ends by itself.
    t.timeout = t.duration + 600;
    snd_play_pcm16(t.samples.get(), t.sample_count, NARRATION_PITCH);
    brief_session.state = BRIEF_TEXT;
}

void brief_setup_mission_text() {
    BriefText &t = brief_text;
    const int32_t i = brief_session.mission;
    t.narration_first = NARRATION_TABLE[i].first;
    t.narration_count = NARRATION_TABLE[i].count;
    t.picture_entry = BRIEFING_PICTURES[i % 28];
    // Titles and objectives share one table, with the titles 67 places further on.
    text_copy(text_entry(MISSION_TEXTS, i + 67), t.title, sizeof t.title);
    text_copy(text_entry(MISSION_TEXTS, i), t.objectives, sizeof t.objectives);
    text_copy(text_entry(i <= 27 ? BASE_BRIEFINGS + uint32_t(i) : EXPANSION_BRIEFINGS + uint32_t(i), 0),
              t.text, sizeof t.text);
    std::snprintf(t.password, sizeof t.password, "%s: %s", text_ui(UI_PASSWORD), menu_mission_password(i));
    t.layout = LAYOUT_MISSION;
    brief_setup_text_screen();
}

void brief_prepare_map() {
    BriefSession &s = brief_session;
    BriefMap &m = brief_map;
    m.picture = brief_map_picture(s.expansion, s.side, s.number);
    // A map that does not load shows black rather than what the memory held,
    // and no routes: their sprites' texels would be missing too.
    const bool map_ok = gfx_load_vram_image(m.picture) == 0;
    if (!map_ok)
        for (int y = 0; y < MAP_H; ++y) std::fill(&vram[y][MAP_COL], &vram[y][MAP_COL] + MAP_W, uint16_t(0));
    map_sheet_ok = map_ok && gfx_load_sheet_container(&map_pack, m.picture + 2) == 0 &&
                   gfx_get_sheet(&map_pack, 0, &map_sheet) == 0;
    // Puts back the paths of earlier missions, going backwards until the map picture differs. For
    // number 5 on side 0 of the expansion these are routes 4 and 3. The image must be loaded
    // first, or it would cover them.
    for (int32_t k = s.number - 1; k >= 0; --k) {
        if (brief_map_picture(s.expansion, s.side, k) != m.picture) break;
        brief_draw_route_points(&brief_routes[k], 0, brief_routes[k].count - 1);
    }
    m.fade = 0;
    // map_tick counts on this start value: its pan steps fit the 64 ticks from here down to 1.0.
    m.zoom = 2 * ONE;
    m.centre_x = 320 * ONE;
    m.centre_y = 240 * ONE;
    m.next_dot = 0;
    m.pan_x = m.pan_y = 0;
    m.hold = 120;
    uint32_t first = 0;
    if (!s.expansion) {
        const int a = ACT_OVERLAY_INDEX[s.number];
        if (a >= 0) first = BASE_OVERLAYS[s.side] + 2 * uint32_t(a);
    } else if (s.number % 3 == 0) {
        // Numbers 0, 3, 6 and 9 take pairs 0 to 3.
        first = EXPANSION_OVERLAYS[s.side] + 2 * uint32_t(s.number / 3);
    }
    m.overlay_timer = 0;
    if (first) {
        // A failed load leaves the image at width and height 0, so draw_overlay has nothing to
        // loop over and the map simply runs without that part.
        brief_load_4bit_image(first, &m.overlays[0]);
        brief_load_4bit_image(first + 1, &m.overlays[1]);
        m.overlay_timer = 120;
    }
    s.state = BRIEF_WORLD_MAP;
}

void video_tick(const InputFrame *in) {
    // Nonzero means the video is still running. Once it ends, the state tells the opening video
    // from the others, and the ending flag tells an ending from a mission.
    if (fmv_tick(in)) return;
    if (brief_session.state == BRIEF_INTRO_VIDEO)
        brief_prepare_map();
    else if (brief_session.ending)
        brief_setup_text_screen();
    else
        brief_setup_mission_text();
}

} // namespace

int32_t brief_parse_route(const char *text, CampaignRoute *out) {
    out->count = 0;
    const char *p = text ? text : "";
    auto add = [out](int32_t x, int32_t y) { out->points[out->count++] = {int16_t(x), int16_t(y)}; };
    auto number = [&p]() {
        int32_t v = 0;
        while (*p >= '0' && *p <= '9') {
            // Capped on each digit, so a long number can neither overflow here nor exceed the
            // 16-bit coordinates.
            v = std::min(v * 10 + (*p - '0'), 32767);
            ++p;
        }
        return v;
    };
    // One token can add two points, a marker and its place, so two must be free: \"R375,177\"
    // becomes the mark followed by (375, 177).
    while (*p && out->count < ROUTE_POINTS - 1) {
        while (*p == ' ') ++p;
        if (!*p) break;
        if (*p == 'D' || *p == 'G' || *p == 'R') {
            const int16_t mark = *p == 'R' ? ROUTE_MARK_R : *p == 'G' ? ROUTE_MARK_G : ROUTE_MARK_D;
            add(mark, mark);
            ++p;
        }
        if (*p >= '0' && *p <= '9') {
            const int32_t x = number();
            int32_t y = 0;
            if (*p == ',') {
                ++p;
                y = number();
            }
            add(x, y);
        }
        // Anything else up to the next space is not part of a token.
        while (*p && *p != ' ') ++p;
    }
    return out->count;
}

const char *const *brief_route_strings(int32_t expansion, int32_t side, int32_t *count) {
    *count = expansion ? 12 : 14;
    if (expansion) return side ? EXPANSION_SIDE1 : EXPANSION_SIDE0;
    return side ? BASE_SIDE1 : BASE_SIDE0;
}

// The two sides cross the same two maps in opposite order, and these limits must agree with the
// strings where a path starts afresh.
uint32_t brief_map_picture(int32_t expansion, int32_t side, int32_t number) {
    if (!expansion) return BASE_MAP;
    if (side == 0) return number <= 2 ? EXPANSION_MAP_A : EXPANSION_MAP_B;
    return number <= 3 ? EXPANSION_MAP_B : EXPANSION_MAP_A;
}

void brief_draw_route_points(const CampaignRoute *route, int32_t first, int32_t last) {
    if (!route || !map_sheet_ok) return;
    uint16_t *area = &vram[0][MAP_COL];
    const int32_t end = std::min(last + 1, route->count);
    for (int32_t i = std::max(first, 0); i < end; ++i) {
        const RoutePoint &p = route->points[i];
        int sprite;
        const RoutePoint *at = &p;
        if (is_marker(p)) {
            // A marker at the very end has no place to be drawn at.
            if (i + 1 >= route->count) break;
            sprite = p.x == ROUTE_MARK_R ? 0 : p.x == ROUTE_MARK_G ? 1 : 2;
            // Takes the place after the marker even if it lies beyond last, which lets map_tick
            // pass the marker's index alone.
            at = &route->points[++i];
        } else {
            // First and last are judged by the whole route and not by the range asked for, so
            // drawing dot by dot gives the same sprites as drawing all at once.
            sprite = i == 0 ? 3 : i == route->count - 1 ? 2 : 4;
        }
        gfx_draw_frame_to(area, MAP_W, MAP_H, VRAM_W, &map_sheet, sprite, at->x - 10, at->y - 10, 0, 0);
    }
}

int brief_load_4bit_image(uint32_t entry, Image4bit *out) {
    // Emptied before the first check, so a failure leaves an image without size instead of the
    // previous picture.
    out->pixels.reset();
    out->width = out->height = 0;
    uint8_t head[40];
    if (res_read(entry, 0, head, sizeof head) != sizeof head) return -1;
    // The header gives the width in 16-bit words of four pixels, so the pixel width is even and
    // the byte count below comes out whole.
    const int32_t w = int32_t(le16(head)) * 4, h = le16(head + 2);
    if (le16(head + 4) != 16 || w == 0 || h == 0) return -1;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) / 2;
    // Sizes are checked against the entry before anything is allocated.
    if (res_size(entry) < int64_t(40 + bytes)) return -1;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(bytes)]);
    std::unique_ptr<uint16_t[]> pixels(new (std::nothrow) uint16_t[size_t(w) * size_t(h)]);
    if (!data || !pixels) return -1;
    if (res_read(entry, 40, data.get(), bytes) != bytes) return -1;
    for (uint64_t i = 0; i < bytes; ++i) {
        // The low half of a byte is the left pixel: 0x3A gives 10 and then 3.
        pixels[2 * i] = data[i] & 15;
        pixels[2 * i + 1] = data[i] >> 4;
    }
    for (int c = 0; c < 16; ++c) out->colours[c] = le16(head + 8 + 2 * c);
    out->width = w;
    out->height = h;
    out->pixels = std::move(pixels);
    return 0;
}

int32_t brief_draw_wrapped_text(const char *text, int32_t left, int32_t right, int32_t y, int32_t clip_top,
                                int32_t clip_bottom, int32_t draw) {
    const char *p = text ? text : "";
    int32_t lines = 0;
    char line[WRAP_LINE_MAX + 1];
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const int n = line_length(p, right - left);
        // A line is drawn only when it fits the clip area in full, so lines appear and vanish
        // whole at the edges.
        if (draw && clip_top <= y && y + 7 < clip_bottom) {
            std::memcpy(line, p, size_t(n));
            line[n] = '\0';
            hud_text_draw(brief_font(), left, y, line, 0);
        }
        p += n;
        if (*p == '\n') ++p;
        y += LINE_STEP;
        // Lines outside the clip area count as well, so a call without drawing measures the whole
        // text.
        ++lines;
    }
    return lines;
}

const VramSheet *brief_font() {
    return font_ok ? &font_sheet : nullptr;
}

void brief_start_campaign_map(int32_t mission) {
    reset_buffers();
    BriefSession &s = brief_session;
    s.mission = std::clamp(mission, 0, BRIEF_MISSIONS - 1);
    // Mission 30 belongs to the expansion, is on side 0 as an even number, and becomes number 30 /
    // 2 - 14 = 1 there.
    s.expansion = s.mission > 27;
    s.side = s.mission & 1;
    s.ending = 0;
    int32_t count;
    const char *const *strings = brief_route_strings(s.expansion, s.side, &count);
    brief_route_count = count;
    // The whole side is parsed, not just this mission's route, because brief_prepare_map also
    // draws the earlier ones.
    for (int32_t k = 0; k < count; ++k) brief_parse_route(strings[k], &brief_routes[k]);
    s.number = std::min(s.mission / 2 - (s.expansion ? 14 : 0), count - 1);
    if (s.number == 0 && fmv_open(OPENING_VIDEO[s.expansion]) == 0) {
        s.state = BRIEF_INTRO_VIDEO;
        return;
    }
    brief_prepare_map();
}

void brief_start_ending_screen(int32_t side, int32_t expansion) {
    reset_buffers();
    BriefSession &s = brief_session;
    s.side = side & 1;
    s.expansion = expansion ? 1 : 0;
    s.ending = 1;
    BriefText &t = brief_text;
    t.picture_entry = ENDING_PICTURES + uint32_t(s.side);
    const Narration n = ENDING_NARRATION[s.expansion * 2 + s.side];
    t.narration_first = n.first;
    t.narration_count = n.count;
    t.title[0] = t.password[0] = t.objectives[0] = '\0';
    text_copy(text_entry(ENDING_TEXTS, s.side + 2 * s.expansion), t.text, sizeof t.text);
    // Set before the video is opened: when it ends, video_tick goes straight to the text screen
    // and relies on what is stored here.
    t.layout = LAYOUT_ENDING;
    const uint32_t video = s.expansion ? 6030 + uint32_t(s.side) : s.side ? 6025 : 6023;
    if (fmv_open(video) == 0) {
        s.state = BRIEF_VIDEO;
        return;
    }
    brief_setup_text_screen();
}

void brief_start_credits_screen() {
    reset_buffers();
    BriefSession &s = brief_session;
    s.ending = 0;
    BriefText &t = brief_text;
    t.picture_entry = CREDITS_PICTURE;
    // An empty range makes the decoder produce neither samples nor duration, so the layout has to
    // supply the time.
    t.narration_first = 0;
    t.narration_count = 0;
    t.title[0] = t.password[0] = t.objectives[0] = '\0';
    text_copy(text_entry(CREDITS_TEXT, 0), t.text, sizeof t.text);
    t.layout = LAYOUT_CREDITS;
    brief_setup_text_screen();
}

int brief_tick(const InputFrame *in) {
    switch (brief_session.state) {
    case BRIEF_INTRO_VIDEO:
    case BRIEF_VIDEO:
        video_tick(in);
        return 1;
    case BRIEF_WORLD_MAP:
        map_tick(in);
        return 1;
    case BRIEF_TEXT:
        text_tick(in);
        return 1;
    case BRIEF_FADE_OUT:
        std::memset(framebuffer, 0, sizeof framebuffer);
        // The tick that reaches BRIEF_DONE still returns 1, as it has drawn its black frame; the
        // next call returns 0.
        if (--brief_text.timeout <= 0) brief_session.state = BRIEF_DONE;
        return 1;
    default:
        return 0;
    }
}

bool brief_map_stage_active() {
    return brief_session.state == BRIEF_WORLD_MAP;
}
