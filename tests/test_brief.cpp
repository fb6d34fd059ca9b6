// Console briefings on the synthetic home folder: the route strings, the
// world map (its fade, the act overlay's glow, the dots drawn one a tick,
// the zoom onto the last point, the hold and the fade-out), the earlier
// routes and the map of each mission, skipping, the mission text screen
// (picture, title, password, objectives, scrolling text and narration),
// the endings and the credits with their timings, the wrapping, and damaged
// entries; the opening, act and ending videos played from encoded films.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/brief.h"
#include "console/fmv.h"
#include "console/gfx.h"
#include "console/hud_text.h"
#include "console/menu.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/eng.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "tests/fixtures/consoleinput.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxbrief.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/sound.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/video.h"

namespace fs = std::filesystem;

namespace {

using fx::arrow;
using fx::click;
using fx::idle;
using fx::key;

uint16_t pixel(int x, int y) {
    return framebuffer[y][x];
}
// The map pixel (x, y) as it lies in video memory after the routes are drawn.
uint16_t map_texel(int x, int y) {
    return vram[y][320 + x];
}
uint16_t glyph(char c) {
    return uint16_t(fx::glyph_colour(c - 32) & 0x7FFF);
}
bool all_black() {
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (framebuffer[y][x] != 0) return false;
    return true;
}

// The screen's picture of the map view for a view rectangle and fade.
uint16_t view_pixel(int left, int top, int w, int h, int x, int y, int fade) {
    return gfx_scale_colour(uint16_t(map_texel(left + x * w / 321, top + y * h / 241) & 0x7FFF),
                            std::min(fade, 128));
}

// The voice that plays the narration, or null.
const Voice *stream_voice() {
    for (const Voice &v : snd_voices)
        if (v.item && std::strcmp(v.item->name, "stream") == 0 && v.item->length) return &v;
    return nullptr;
}

// A route sprite around a map point: its block's four corners.
bool sprite_at(int px, int py, int sprite) {
    const uint16_t c = fx::route_sprite_colour(sprite);
    const int x0 = px - fx::ROUTE_SPRITE_HALF, y0 = py - fx::ROUTE_SPRITE_HALF, n = fx::ROUTE_SPRITE_SIZE - 1;
    return map_texel(x0, y0) == c && map_texel(x0 + n, y0) == c && map_texel(x0, y0 + n) == c &&
           map_texel(x0 + n, y0 + n) == c;
}
bool bare_map(uint32_t picture, int px, int py) {
    return map_texel(px, py) == fx::brief_map_colour(picture, px, py);
}

struct Brief : ::testing::Test {
    fx::TempDir work;
    fs::path disc = work / "home" / "disc";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};

    void open(const fx::ConsoleHomeSpec &base = {}) {
        fx::ConsoleHomeSpec spec = base;
        spec.wav_music = false;
        spec.language_art = false;
        fx::write_console_home(work / "home", spec);
        eng_close_archives();
        ASSERT_EQ(eng_ensure_archives(), 0);
        text_reload_tables();
        ASSERT_EQ(text_load_tables(), 0);
    }
    void TearDown() override {
        snd_play_pcm16(nullptr, 0, 0);
        eng_close_archives();
    }
    int tick(InputFrame in = idle()) { return brief_tick(&in); }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
    // Ticks while the stage stays `state`; returns how many.
    int ticks_in(int32_t state, int limit = 20000) {
        int n = 0;
        while (brief_session.state == state && n < limit) {
            tick();
            ++n;
        }
        return n;
    }
    // The text drawn with its first glyph's top-left texel at (x, y).
    static bool text_at(int x, int y, const char *text) { return pixel(x, y) == glyph(text[0]); }
    static int width(const char *text) { return hud_text_width(brief_font(), text, int(std::strlen(text))); }
};

} // namespace

// The route syntax: markers before their point, a missing y, a marker with
// nothing after it, tokens past the limit; and the built-in sets.
TEST_F(Brief, RouteStrings) {
    struct Case {
        const char *text;
        std::vector<RoutePoint> want;
    };
    constexpr int16_t R = ROUTE_MARK_R, G = ROUTE_MARK_G, D = ROUTE_MARK_D;
    const Case cases[] = {
        {"D235,162", {{D, D}, {235, 162}}},
        {"10,20 30", {{10, 20}, {30, 0}}},
        {"  R5,6  G7,8 9,9 D", {{R, R}, {5, 6}, {G, G}, {7, 8}, {9, 9}, {D, D}}},
        {"", {}},
        {"x 4,5", {{4, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CampaignRoute r;
        ASSERT_EQ(brief_parse_route(c.text, &r), int32_t(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(r.points[i].x, c.want[i].x) << i;
            EXPECT_EQ(r.points[i].y, c.want[i].y) << i;
        }
    }
    // The limit: 159 points, or 160 when a marker and its point cross it.
    std::string plain, marked;
    for (int i = 0; i < 200; ++i) {
        plain += std::to_string(i) + ",1 ";
        marked += "R" + std::to_string(i) + ",1 ";
    }
    CampaignRoute r;
    EXPECT_EQ(brief_parse_route(plain.c_str(), &r), 159);
    EXPECT_EQ(r.points[158].x, 158);
    EXPECT_EQ(brief_parse_route(marked.c_str(), &r), 160);

    struct Set {
        int32_t expansion, side, count;
        const char *first;
    };
    const Set sets[] = {
        {0, 0, 14, "D235,162"}, {0, 1, 14, "D219,240"}, {1, 0, 12, "D278,466"}, {1, 1, 12, "D340,48"}};
    for (const Set &s : sets) {
        int32_t n = 0;
        const char *const *strings = brief_route_strings(s.expansion, s.side, &n);
        EXPECT_EQ(n, s.count);
        EXPECT_STREQ(strings[0], s.first);
        for (int k = 0; k < n; ++k) {
            ASSERT_GT(brief_parse_route(strings[k], &r), 0) << k;
            for (int i = 0; i < r.count; ++i) {
                const RoutePoint &p = r.points[i];
                if (p.x < 0) continue;
                EXPECT_LT(p.x, 640);
                EXPECT_LT(p.y, 480);
            }
        }
    }
    int32_t n;
    EXPECT_STREQ(brief_route_strings(0, 0, &n)[1],
                 "235,162 244,154 252,146 259,137 266,127 276,119 287,115 299,112");
}

// The first mission: no opening video in the home, so the map at once with
// only the start marker; the act overlay glows while the fade rises and the
// dot waits for it; the zoom onto the marker, the hold and the fade-out,
// then the mission text (no act video for the first act).
TEST_F(Brief, TheFirstMissionsWorldMap) {
    open();
    brief_start_campaign_map(0);
    ASSERT_EQ(brief_session.state, BRIEF_WORLD_MAP);
    EXPECT_TRUE(brief_map_stage_active());
    EXPECT_EQ(brief_map.picture, 1655u);
    EXPECT_EQ(brief_map.overlay_timer, 120);
    EXPECT_TRUE(bare_map(1655, 235, 162)) << "the start waits for its dot";

    int dot_tick = 0, zoomed_tick = 0, leave_tick = 0;
    for (int t = 1; t <= 1000 && !leave_tick; ++t) {
        const int fade = brief_map.fade; // as this tick draws
        const bool overlay = brief_map.overlay_timer > 0;
        const bool dot_before = sprite_at(235, 162, 2);
        tick();
        if (!dot_before && sprite_at(235, 162, 2)) dot_tick = t;
        if (!zoomed_tick && brief_map.zoom == 65536) zoomed_tick = t;
        if (brief_session.state != BRIEF_WORLD_MAP) leave_tick = t;
        if (t == 1) {
            ASSERT_TRUE(all_black()) << "fade 0, the overlay's glow at 0";
        }
        if (t == 30 || t == 100) {
            ASSERT_TRUE(overlay);
            const int b = fade > 128 ? 256 - fade : fade >= 33 ? 128 : 128 - 4 * (32 - fade);
            for (const auto &[x, y] : {std::pair{3, 2}, {17, 11}, {39, 19}}) {
                const uint16_t under = view_pixel(0, 0, 640, 480, x, 80 + y, fade);
                const uint16_t c = fx::overlay_colour(fx::overlay_index(x, y));
                const int r = std::min((under & 31) + (c & 31) * b / 128, 31);
                const int g = std::min(((under >> 5) & 31) + ((c >> 5) & 31) * b / 128, 31);
                const uint16_t want = c ? uint16_t((under & 0x7C00) | r | g << 5) : under;
                EXPECT_EQ(pixel(x, 80 + y), want) << "tick " << t << " at " << x << ", " << y;
                const uint16_t under2 = view_pixel(0, 0, 640, 480, 160 + x, 80 + y, fade);
                const int add = fx::overlay_glow_index(x, y) ? 31 * b / 128 : 0;
                const uint16_t want2 = uint16_t((under2 & 0x7C00) | std::min((under2 & 31) + add, 31) |
                                                std::min(((under2 >> 5) & 31) + add, 31) << 5);
                EXPECT_EQ(pixel(160 + x, 80 + y), want2) << "tick " << t;
            }
            EXPECT_EQ(pixel(300, 10), view_pixel(0, 0, 640, 480, 300, 10, fade)) << "outside the overlay";
            EXPECT_EQ(pixel(250, 200), view_pixel(0, 0, 640, 480, 250, 200, fade));
        }
        if (t == 200) {
            // Zoomed in: the view is 320 x 240 around the marker.
            EXPECT_EQ(brief_map.zoom, 65536);
            const int left = (brief_map.centre_x >> 16) - 160, top = (brief_map.centre_y >> 16) - 120;
            EXPECT_NEAR(left, 235 - 160, 1);
            EXPECT_NEAR(top, 162 - 120, 1);
            for (const auto &[x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}, {77, 201}})
                EXPECT_EQ(pixel(x, y), view_pixel(left, top, 320, 240, x, y, 256)) << x << ", " << y;
            EXPECT_EQ(pixel(160, 120), fx::route_sprite_colour(2)) << "the marker at the centre";
        }
    }
    // The fade reaches 256 on tick 96, but the dot waits for the overlay's 120 ticks.
    EXPECT_EQ(dot_tick, 121);
    EXPECT_EQ(zoomed_tick, 121 + 64);
    // 120 ticks held, then 256 down to below 0 by 4.
    EXPECT_EQ(leave_tick, 121 + 64 + 120 + 65);
    EXPECT_EQ(brief_session.state, BRIEF_TEXT);
    EXPECT_FALSE(brief_map_stage_active());
}

// A later mission: the earlier routes drawn whole before the first tick
// (the latest first, so the start marker stays on top), the mission's own
// route one dot a tick once the fade is up, ending on the last point.
TEST_F(Brief, EarlierRoutesWholeAndTheNextOneDotByDot) {
    open();
    brief_start_campaign_map(4); // base campaign, side 0, mission 2
    ASSERT_EQ(brief_session.number, 2);
    EXPECT_EQ(brief_map.overlay_timer, 0);
    const CampaignRoute &r1 = brief_routes[1], &r2 = brief_routes[2];
    ASSERT_EQ(r1.count, 8);
    EXPECT_TRUE(sprite_at(235, 162, 2)) << "route 0's marker over route 1's start";
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(sprite_at(r1.points[i].x, r1.points[i].y, 4)) << i;
    for (int i = 1; i < r2.count - 1; ++i) EXPECT_TRUE(bare_map(1655, r2.points[i].x, r2.points[i].y)) << i;
    // Fade 0 to 128 by 2, then to 256 by 4: 96 ticks; dot k on tick 97 + k.
    for (int t = 1; t <= 96 + r2.count; ++t) {
        tick();
        for (int k = 1; k < r2.count - 1; ++k)
            ASSERT_EQ(sprite_at(r2.points[k].x, r2.points[k].y, 4), t >= 97 + k)
                << "tick " << t << " dot " << k;
    }
    EXPECT_TRUE(sprite_at(r2.points[r2.count - 1].x, r2.points[r2.count - 1].y, 2)) << "the last point";
    ticks(64);
    EXPECT_EQ(brief_map.zoom, 65536);
    EXPECT_NEAR(brief_map.centre_x / 65536.0, r2.points[r2.count - 1].x, 0.01);
    EXPECT_NEAR(brief_map.centre_y / 65536.0, r2.points[r2.count - 1].y, 0.01);
}

// The map of each mission and which earlier routes it shows: the expansion
// changes maps within a campaign, and a route of the other map is not drawn.
TEST_F(Brief, EachMissionsMapAndItsEarlierRoutes) {
    open();
    struct Case {
        const char *what;
        int32_t mission;
        uint32_t picture;
        int earlier_shown; // earlier routes drawn (counted from the latest)
        bool overlay;
    };
    const Case cases[] = {
        {"base side 1, mission 4 (an act opens)", 9, 1655, 4, true},
        {"expansion side 0, mission 2 on the first map", 32, 1658, 2, false},
        {"expansion side 0, mission 3 opens the second map", 34, 1661, 0, true},
        {"expansion side 1, mission 3 on its first map", 35, 1661, 3, true},
        {"expansion side 1, mission 4 opens the other map", 37, 1658, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        brief_start_campaign_map(c.mission);
        EXPECT_EQ(brief_map.picture, c.picture);
        EXPECT_EQ(brief_map.overlay_timer, c.overlay ? 120 : 0);
        EXPECT_TRUE(bare_map(c.picture, 5, 470)) << "the map's own picture";
        const int n = brief_session.number;
        for (int k = 0; k < n; ++k) {
            const CampaignRoute &r = brief_routes[k];
            // A middle point of route k (or its only point).
            const RoutePoint &p = r.points[r.count / 2 > 0 ? r.count / 2 : r.count - 1];
            if (p.x < 0) continue;
            const bool shown = k >= n - c.earlier_shown;
            bool drawn = false;
            for (int s = 0; s < 5; ++s) drawn = drawn || sprite_at(p.x, p.y, s);
            EXPECT_EQ(drawn, shown) << "route " << k;
        }
    }
}

// Enter or a left press on the world map skips to the mission text at once
// (the act videos are not in the home).
TEST_F(Brief, ConfirmOnTheMapSkipsToTheText) {
    open();
    for (const InputFrame &in : {key(KEY_RETURN), click()}) {
        for (const int32_t mission : {0, 8, 34}) {
            SCOPED_TRACE(mission);
            brief_start_campaign_map(mission);
            tick();
            EXPECT_EQ(tick(in), 1);
            EXPECT_EQ(brief_session.state, BRIEF_TEXT);
            EXPECT_FALSE(brief_map_stage_active());
        }
    }
}

// The mission text: the picture at 96/128, the centred title and password
// line, the objectives beside it, the footer, the briefing scrolling in from
// the bottom of its clip; the narration of both entries decoded as one
// stream; the timeout, the fade-out and the end.
TEST_F(Brief, TheMissionTextScreen) {
    open();
    brief_start_campaign_map(0);
    tick(key(KEY_RETURN));
    ASSERT_EQ(brief_session.state, BRIEF_TEXT);
    tick();
    auto picture = [](int x, int y) {
        return gfx_scale_colour(uint16_t(fx::brief_picture_colour(1172, x, y) & 0x7FFF), 96);
    };
    EXPECT_EQ(pixel(5, 5), picture(5, 5));
    EXPECT_EQ(pixel(300, 230), picture(300, 230));
    EXPECT_TRUE(text_at(160 - width("Title0") / 2, 32, "Title0"));
    const std::string password = std::string("ui486: ") + menu_mission_password(0);
    EXPECT_EQ(password, "ui486: QJWPKX");
    EXPECT_TRUE(text_at(160 - width(password.c_str()) / 2, 48, password.c_str()));
    EXPECT_TRUE(text_at(94 - width("ui684") / 2, 212, "ui684"));
    // The objectives wrap between 186 and 312: the first line at y 86, more below.
    const std::string objectives = fx::brief_objectives(0);
    EXPECT_TRUE(text_at(186, 86, objectives.c_str()));
    EXPECT_GT(brief_draw_wrapped_text(objectives.c_str(), 186, 312, 0, 0, 0, 0), 1);
    // The briefing starts below its clip (212 + 7 >= 208), then rises.
    EXPECT_EQ(pixel(24, 212), picture(24, 212)) << "not drawn below the clip";
    // 0x4000 a tick during the start delay: the 128th tick draws 31.75 pixels up.
    ticks(127);
    EXPECT_TRUE(text_at(24, 212 - 31, "Brief0"));
    EXPECT_TRUE(text_at(24, 212 - 31 + 11, "line1"));

    // Narration: 2009 (two sectors) and 2010 (one whole sector of its one
    // and a half), decoded with one predictor from block to block.
    const Voice *v = stream_voice();
    ASSERT_NE(v, nullptr);
    const auto entries = fx::console_narration_entries();
    std::vector<int16_t> want;
    SpuAdpcmHistory h = {0, 0};
    for (const auto &[id, sectors] : {std::pair{2009u, 2}, {2010u, 1}})
        for (int s = 0; s < sectors; ++s)
            for (int b = 0; b < 126; ++b) {
                int16_t out[28];
                snd_adpcm_decode_block(&entries.at(id)[size_t(s) * 2048 + 32 + 16 * b], &h, out);
                want.insert(want.end(), out, out + 28);
            }
    ASSERT_EQ(v->item->length, want.size());
    EXPECT_EQ(std::vector<int16_t>(v->item->pcm16, v->item->pcm16 + want.size()), want);
    {
        // The step of a voice started at pitch 2046.
        static int16_t one = 1;
        static SoundItem probe = {"probe", &one, nullptr, nullptr, 1, -1, 0};
        snd_start_voice(&probe, 2046, 0);
        for (const Voice &p : snd_voices)
            if (p.item == &probe) {
                EXPECT_EQ(v->step, p.step) << "pitch 2046";
            }
    }
    // Duration: per entry (size - 32 per whole sector) / 210 + 60.
    const int duration = (4096 - 64) / 210 + 60 + (3072 - 32) / 210 + 60;
    EXPECT_EQ(brief_text.duration, duration);
    EXPECT_EQ(brief_text.lines, fx::BRIEFING_LINES);
    EXPECT_EQ(brief_text.speed, (fx::BRIEFING_LINES * 11 + 85) * 65536 / duration);

    // The timeout: duration + 600 ticks in all, then 30 black ticks.
    const int shown = 128 + ticks_in(BRIEF_TEXT);
    EXPECT_EQ(shown, duration + 600);
    EXPECT_EQ(stream_voice(), nullptr) << "the narration stops";
    EXPECT_EQ(ticks_in(BRIEF_FADE_OUT), 30);
    EXPECT_TRUE(all_black());
    EXPECT_EQ(tick(), 0);
}

// The credits: no narration, 5820 ticks of scroll at (lines x 11 + 85) x
// 65536 / 5820 after the start delay, 6420 ticks shown at most; the text
// wraps between 32 and 320 and shows inside rows 56-195.
TEST_F(Brief, TheCreditsScrollAndTimeOut) {
    open();
    brief_start_credits_screen();
    ASSERT_EQ(brief_session.state, BRIEF_TEXT);
    EXPECT_EQ(stream_voice(), nullptr);
    const int64_t speed = (fx::CREDITS_LINES * 11 + 85) * 65536 / 5820;
    int64_t scroll = 0;
    int t = 0;
    int seen_first = 0;
    while (brief_session.state == BRIEF_TEXT) {
        const int y = 212 - int(scroll >> 16);
        tick();
        ++t;
        const bool inside = y >= 56 && y + 7 < 196;
        if (y >= 0 && y < FB_H && (t % 97 == 0 || (inside && !seen_first))) {
            ASSERT_EQ(text_at(32, y, "credit0"), inside) << "tick " << t << " y " << y;
            if (inside) seen_first = t;
        }
        scroll += t <= 128 ? 0x4000 : speed;
    }
    EXPECT_GT(seen_first, 0);
    EXPECT_EQ(t, 6420);
    EXPECT_EQ(ticks_in(BRIEF_FADE_OUT), 30);
    EXPECT_EQ(tick(), 0);
    EXPECT_EQ(pixel(0, 0), 0);
}

// The endings: their picture, text and narration by campaign and side, no
// header, the footer centred on 160 and 60 black ticks after Enter.
TEST_F(Brief, TheEndings) {
    open();
    struct Case {
        int32_t side, expansion;
        uint32_t picture;
        const char *first_line;
        bool narration;
    };
    const Case cases[] = {
        {0, 0, 1653, "Ending0", true}, {1, 0, 1654, "Ending1", false}, {1, 1, 1654, "Ending3", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first_line);
        brief_start_ending_screen(c.side, c.expansion);
        ASSERT_EQ(brief_session.state, BRIEF_TEXT);
        EXPECT_EQ(brief_session.ending, 1);
        EXPECT_EQ(stream_voice() != nullptr, c.narration);
        ticks(128);
        EXPECT_TRUE(text_at(24, 212 - 31, c.first_line));
        EXPECT_TRUE(text_at(160 - width("ui684") / 2, 212, "ui684"));
        EXPECT_EQ(pixel(160, 33),
                  gfx_scale_colour(uint16_t(fx::brief_picture_colour(c.picture, 160, 33) & 0x7FFF), 96))
            << "no title";
        if (!c.narration) {
            EXPECT_EQ(brief_text.speed, 0);
            EXPECT_EQ(brief_text.timeout, 600 - 128);
        }
        tick(key(KEY_RETURN));
        EXPECT_EQ(stream_voice(), nullptr);
        EXPECT_EQ(ticks_in(BRIEF_FADE_OUT), 60);
        EXPECT_EQ(tick(), 0);
    }
}

// Wrapping: spaces skipped at a line's start, newlines, a break at the last
// space before the width passes, a word wider than the line kept whole,
// lines of at most 255 characters, and the clip rows.
TEST_F(Brief, WrappedText) {
    open();
    brief_start_credits_screen(); // loads the font
    // 'a' advances 4 pixels, a space 5: "aaaa aaaa" is 37 wide.
    struct Case {
        const char *what;
        std::string text;
        int right;
        std::vector<std::string> lines;
    };
    const std::string long_line(300, 'a');
    const Case cases[] = {
        {"empty", "", 40, {}},
        {"fits", "  aaaa aaaa", 40, {"aaaa aaaa"}},
        {"breaks at the last space", "aaaa aaaa aaaa", 40, {"aaaa aaaa", "aaaa"}},
        {"a long word stays whole", "aaaaaaaaaaaa aa", 40, {"aaaaaaaaaaaa", "aa"}},
        {"newlines", "aa\n\naa", 40, {"aa", "", "aa"}},
        {"255 characters a line", long_line, 2000, {long_line.substr(0, 255), long_line.substr(255)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(framebuffer, 0, sizeof framebuffer);
        EXPECT_EQ(brief_draw_wrapped_text(c.text.c_str(), 0, c.right, 20, 0, 240, 1),
                  int32_t(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const int y = 20 + 11 * int(i);
            const int w = std::min(width(c.lines[i].c_str()), FB_W);
            if (!c.lines[i].empty()) {
                EXPECT_EQ(pixel(0, y), glyph(c.lines[i][0])) << i;
                if (w < FB_W) {
                    EXPECT_EQ(pixel(w - 2, y), glyph(c.lines[i].back())) << i;
                }
            }
            if (w + 1 < FB_W) {
                EXPECT_EQ(pixel(w + 1, y), 0) << "line " << i << " ends at " << w;
            }
        }
    }
    // Clip rows: a line is drawn only with all its 8 rows in [top, bottom).
    std::memset(framebuffer, 0, sizeof framebuffer);
    EXPECT_EQ(brief_draw_wrapped_text("aa\naa\naa\naa", 10, 100, 50, 61, 79, 1), 4);
    EXPECT_EQ(pixel(10, 50), 0) << "above the clip";
    EXPECT_EQ(pixel(10, 61), glyph('a'));
    EXPECT_EQ(pixel(10, 72), 0) << "72 + 7 is not below 79";
    EXPECT_EQ(brief_draw_wrapped_text("aa\naa", 10, 100, 50, 0, 240, 0), 2);
}

// Damaged or missing entries: what can be shown is shown, nothing is read
// past an entry, and the screen still ends.
TEST_F(Brief, DamagedEntries) {
    const std::vector<uint16_t> colours = [] {
        std::vector<uint16_t> c(16);
        for (int i = 0; i < 16; ++i) c[size_t(i)] = fx::overlay_colour(i);
        return c;
    }();
    const std::vector<uint8_t> pixels(size_t(fx::OVERLAY_W) * fx::OVERLAY_H, 5);
    // Overlay pixel (3, 2) at fade 38 (tick 20): lit by the first image or not.
    auto overlay_shown = [] { return pixel(3, 82) != view_pixel(0, 0, 640, 480, 3, 82, 38); };
    auto glow_shown = [] { return pixel(160 + 4, 80) != view_pixel(0, 0, 640, 480, 164, 80, 38); };
    auto to_text = [this] {
        tick(key(KEY_RETURN));
        tick();
    };
    struct Case {
        const char *what;
        std::map<uint32_t, std::optional<fx::Bytes>> replace;
        int32_t mission; // -1: the credits
        std::function<void()> check;
    };
    const Case cases[] = {
        {"an overlay of 15 colours is not shown",
         {{1621, fx::image_4bit(fx::OVERLAY_W, fx::OVERLAY_H, colours, pixels, 15)}},
         0,
         [&] {
             ticks(20);
             EXPECT_FALSE(overlay_shown());
             EXPECT_TRUE(glow_shown());
         }},
        {"an overlay whose pixels are short is not shown",
         {{1621, fx::image_4bit(fx::OVERLAY_W, fx::OVERLAY_H, colours, pixels, 16, 1)}},
         0,
         [&] {
             ticks(20);
             EXPECT_FALSE(overlay_shown());
             EXPECT_EQ(brief_map.overlays[0].width, 0);
         }},
        {"an overlay claiming more pixels than it holds",
         {{1621, fx::image_4bit_claiming(262140, 65535)}},
         0,
         [&] {
             ticks(20);
             EXPECT_FALSE(overlay_shown());
             EXPECT_TRUE(glow_shown());
         }},
        {"an overlay cut inside its colours",
         {{1622, fx::Bytes(30, 1)}},
         0,
         [&] {
             ticks(20);
             EXPECT_TRUE(overlay_shown());
             EXPECT_FALSE(glow_shown());
         }},
        {"a missing map shows black and no routes",
         {{1655, std::nullopt}},
         4,
         [&] {
             ticks(120);
             EXPECT_TRUE(all_black());
             EXPECT_EQ(brief_session.state, BRIEF_WORLD_MAP);
         }},
        {"missing map sprites draw no routes",
         {{1657, std::nullopt}},
         4,
         [&] {
             EXPECT_TRUE(bare_map(1655, 244, 154));
             ticks(100);
             EXPECT_EQ(brief_session.state, BRIEF_WORLD_MAP);
         }},
        {"a short picture is black under the text",
         {{1172, fx::Bytes(1000, 0x55)}},
         0,
         [&] {
             to_text();
             EXPECT_EQ(pixel(5, 5), 0);
             EXPECT_TRUE(text_at(160 - width("Title0") / 2, 32, "Title0"));
         }},
        {"no narration: no sound, no scroll speed, 600 ticks",
         {{2009, std::nullopt}, {2010, std::nullopt}},
         0,
         [&] {
             to_text();
             EXPECT_EQ(stream_voice(), nullptr);
             EXPECT_EQ(brief_text.speed, 0);
             EXPECT_EQ(1 + ticks_in(BRIEF_TEXT), 600);
         }},
        {"a narration entry shorter than a sector counts its time only",
         {{2009, fx::Bytes(1000, 0)}},
         0,
         [&] {
             to_text();
             EXPECT_EQ(brief_text.duration, 1000 / 210 + 60 + (3072 - 32) / 210 + 60);
             ASSERT_NE(stream_voice(), nullptr);
             EXPECT_EQ(stream_voice()->item->length, 3528u) << "2010's whole sector";
         }},
        {"no text font: nothing drawn, the lines still counted",
         {{1584, std::nullopt}},
         -1,
         [&] {
             tick();
             EXPECT_EQ(pixel(32, 212 - 1),
                       gfx_scale_colour(uint16_t(fx::brief_picture_colour(1183, 32, 211) & 0x7FFF), 96));
             EXPECT_EQ(brief_text.lines, fx::CREDITS_LINES);
         }},
        {"missing texts give empty lines",
         {{4054, std::nullopt}, {4065, std::nullopt}},
         0,
         [&] {
             to_text();
             EXPECT_EQ(brief_text.title[0], '\0');
             EXPECT_EQ(brief_text.lines, 0);
             EXPECT_EQ(brief_text.speed, 85 * 65536 / brief_text.duration);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::ConsoleHomeSpec spec;
        spec.replace = c.replace;
        open(spec);
        if (c.mission < 0)
            brief_start_credits_screen();
        else
            brief_start_campaign_map(c.mission);
        c.check();
        // Whatever is missing, confirm ends the screen.
        for (int i = 0; i < 3 && brief_session.state <= BRIEF_TEXT; ++i) tick(key(KEY_RETURN));
        ticks_in(BRIEF_FADE_OUT);
        EXPECT_EQ(tick(), 0);
    }
}

// A route ending in a marker with no point after it: the marker draws
// nothing and the zoom goes to the last point that is a place on the map.
TEST_F(Brief, ARouteEndingInAMarkerZoomsToItsLastPlace) {
    open();
    brief_start_campaign_map(2); // base campaign, side 0, mission 1: no overlay
    ASSERT_EQ(brief_session.number, 1);
    ASSERT_EQ(brief_parse_route("100,100 150,120 D", &brief_routes[1]), 3);
    ticks(96);
    EXPECT_TRUE(bare_map(1655, 100, 100));
    tick();
    EXPECT_TRUE(sprite_at(100, 100, 3)) << "the first point";
    tick();
    EXPECT_TRUE(sprite_at(150, 120, 4)) << "not the last point: the marker is";
    tick();
    EXPECT_GE(brief_map.next_dot, 3) << "all dots done";
    ticks(64);
    EXPECT_EQ(brief_map.zoom, 65536);
    EXPECT_NEAR(brief_map.centre_x / 65536.0, 150, 0.01);
    EXPECT_NEAR(brief_map.centre_y / 65536.0, 120, 0.01);
}

// A title wider than 255 pixels goes on in a second line 8 below, each
// centred on x 160, the break at the last space that fits.
TEST_F(Brief, ALongTitleWrapsCentred) {
    open();
    brief_start_campaign_map(3);
    tick(key(KEY_RETURN));
    tick();
    const std::string title = fx::BRIEF_LONG_TITLE;
    ASSERT_GT(width(title.c_str()), 255);
    size_t cut = 0;
    for (size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1))
        if (width(title.substr(0, at).c_str()) <= 255) cut = at;
    const std::string first = title.substr(0, cut), second = title.substr(cut + 1);
    ASSERT_LE(width(second.c_str()), 255);
    EXPECT_TRUE(text_at(160 - width(first.c_str()) / 2, 32, first.c_str()));
    EXPECT_TRUE(text_at(160 - width(second.c_str()) / 2, 40, second.c_str()));
}

namespace {

constexpr int VIDEO_COUNT = 21; // entries RES_VIDEOS ..

// Each video entry's own flat colour, three or more steps apart in red or
// green from every other entry's.
fx::Rgb video_rgb(uint32_t id) {
    const int k = int(id - RES_VIDEOS);
    return {40 + 24 * (k % 7), 40 + 64 * (k / 7), 120};
}

// Six flat pictures of the entry's colour with a tone (one picture and its
// sound sectors, six times over); picture `damaged` carries a pattern that
// is no code in its first block. Each film is encoded once.
constexpr int FILM_PICTURES = 6;
const fx::Bytes &flat_video(uint32_t id, int damaged = -1) {
    static std::map<std::pair<uint32_t, int>, fx::Bytes> made;
    fx::Bytes &v = made[{id, damaged}];
    if (!v.empty()) return v;
    auto one = [id](fx::VideoDamage d) {
        fx::VideoSpec spec;
        spec.pictures = {fx::video_flat(video_rgb(id))};
        spec.frames = {fx::VideoFrameSpec{}};
        spec.frames[0].damage = d;
        const size_t n = size_t(spec.sound_blocks) * SND_BLOCK_SAMPLES;
        spec.first = fx::tone(n, 441, 8000, 22050);
        spec.second = fx::tone(n, 551.25, 8000, 22050);
        return fx::video_bytes(fx::video_stream(spec).sectors);
    };
    const fx::Bytes good = one(fx::VideoDamage::none);
    const fx::Bytes bad = damaged >= 0 ? one(fx::VideoDamage::no_code) : fx::Bytes();
    for (int k = 0; k < FILM_PICTURES; ++k) {
        const fx::Bytes &part = k == damaged ? bad : good;
        v.insert(v.end(), part.begin(), part.end());
    }
    return v;
}

bool rows_black(int first, int last) {
    for (int y = first; y <= last; ++y)
        for (int x = 0; x < FB_W; ++x)
            if (framebuffer[y][x] != 0) return false;
    return true;
}

// The video entry whose colour fills the letterbox between black bands
// (each channel within a step), or 0.
uint32_t letterbox_video() {
    if (!rows_black(0, FMV_TOP - 1) || !rows_black(FMV_TOP + FMV_H, FB_H - 1)) return 0;
    for (uint32_t id = RES_VIDEOS; id < RES_VIDEOS + VIDEO_COUNT; ++id) {
        const uint16_t want = fx::video_colour(video_rgb(id));
        bool all = true;
        for (int y = FMV_TOP; y < FMV_TOP + FMV_H && all; y += 13)
            for (int x = 0; x < FB_W && all; x += 29)
                for (int shift = 0; shift < 15; shift += 5)
                    all = all && std::abs((pixel(x, y) >> shift & 31) - (want >> shift & 31)) <= 1;
        if (all) return id;
    }
    return 0;
}

} // namespace

// The briefing's videos with a flat film at every video entry: the opening
// before the first mission's map, the act video after the map, the ending
// videos before their text, each watched or skipped, and missing or damaged
// ones passed over. The letterbox shows the right film during its stage,
// its sound plays on the stream voice, and the stage that follows is set up.
TEST_F(Brief, VideosPlayInTheirStagesAndLeadOn) {
    struct Case {
        const char *what;
        int32_t mission;                  // -1: an ending
        int32_t side, expansion;          // of the ending
        std::optional<fx::Bytes> replace; // in place of `video`'s film (nullopt: absent)
        bool edit;                        // whether `replace` applies
        uint32_t video;                   // the film expected, 0 none
        InputFrame skip;                  // pressed on video tick `skip_at`
        int skip_at;
        int want_ticks;
        std::vector<int32_t> want_stages; // up to the text screen
    };
    const InputFrame none = idle();
    constexpr int32_t O = BRIEF_INTRO_VIDEO, M = BRIEF_WORLD_MAP, V = BRIEF_VIDEO, T = BRIEF_TEXT;
    const Case cases[] = {
        {"the base opening watched", 0, 0, 0, {}, false, 6029, none, 0, 24, {O, M, T}},
        {"the base opening skipped with Enter", 1, 0, 0, {}, false, 6029, key(KEY_RETURN), 2, 18, {O, M, T}},
        {"the expansion opening skipped with a click", 28, 0, 0, {}, false, 6038, click(), 5, 21, {O, M, T}},
        {"a missing opening", 0, 0, 0, std::nullopt, true, 6029, none, 0, 0, {M, T}},
        {"an opening shorter than a sector", 29, 0, 0, fx::bytes_of("short"), true, 6038, none, 0, 0, {M, T}},
        {"an opening whose first frame is no code",
         0,
         0,
         0,
         flat_video(6029, 0),
         true,
         6029,
         none,
         0,
         0,
         {M, T}},
        {"an opening whose third frame is no code plays two pictures",
         0,
         0,
         0,
         flat_video(6029, 2),
         true,
         6029,
         none,
         0,
         8,
         {O, M, T}},
        {"no video before a later mission", 2, 0, 0, {}, false, 0, none, 0, 0, {M, T}},
        {"base side 0, act 1", 8, 0, 0, {}, false, 6027, none, 0, 24, {M, V, T}},
        {"base side 1, act 3 skipped with a click", 23, 0, 0, {}, false, 6022, click(), 3, 19, {M, V, T}},
        {"expansion side 0, act 1", 34, 0, 0, {}, false, 6032, none, 0, 24, {M, V, T}},
        {"expansion side 1, act 3 skipped with F10",
         47,
         0,
         0,
         {},
         false,
         6037,
         key(KEY_F10),
         2,
         18,
         {M, V, T}},
        {"no act video inside an act", 36, 0, 0, {}, false, 0, none, 0, 0, {M, T}},
        {"an act video whose third frame is no code",
         8,
         0,
         0,
         flat_video(6027, 2),
         true,
         6027,
         none,
         0,
         8,
         {M, V, T}},
        {"a missing act video", 34, 0, 0, std::nullopt, true, 6032, none, 0, 0, {M, T}},
        {"the base ending of side 0", -1, 0, 0, {}, false, 6023, none, 0, 24, {V, T}},
        {"the base ending of side 1 skipped", -1, 1, 0, {}, false, 6025, key(KEY_RETURN), 4, 20, {V, T}},
        {"the expansion ending of side 0", -1, 0, 1, {}, false, 6030, none, 0, 24, {V, T}},
        {"the expansion ending of side 1", -1, 1, 1, {}, false, 6031, none, 0, 24, {V, T}},
        {"a damaged ending", -1, 0, 0, flat_video(6023, 0), true, 6023, none, 0, 0, {T}},
        {"a missing ending", -1, 1, 1, std::nullopt, true, 6031, none, 0, 0, {T}},
    };
    // The act missions' narration, so that the text after an act video speaks.
    const fx::Bytes speech = fx::console_narration_entries().at(2069);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A failed assertion ends this case only.
        [&] {
            fx::ConsoleHomeSpec spec;
            for (uint32_t id = RES_VIDEOS; id < RES_VIDEOS + VIDEO_COUNT; ++id)
                spec.videos[id] = flat_video(id);
            if (c.edit) {
                if (c.replace)
                    spec.videos[c.video] = *c.replace;
                else
                    spec.videos.erase(c.video);
            }
            for (uint32_t id : {2167u, 2215u, 2025u, 2113u, 2179u, 2251u}) spec.replace[id] = speech;
            open(spec);
            std::memset(framebuffer, 0, sizeof framebuffer);
            if (c.mission >= 0)
                brief_start_campaign_map(c.mission);
            else
                brief_start_ending_screen(c.side, c.expansion);

            std::vector<int32_t> stages = {brief_session.state};
            int video_ticks = 0, map_ticks = 0;
            for (int t = 0; t < 2000 && brief_session.state != BRIEF_TEXT; ++t) {
                const int32_t state = brief_session.state;
                if (state == O || state == V) {
                    ++video_ticks;
                    const bool skip = video_ticks == c.skip_at;
                    tick(skip ? c.skip : idle());
                    if (video_ticks == 1) {
                        const Voice *v = stream_voice();
                        ASSERT_NE(v, nullptr);
                        EXPECT_EQ(v->item->pcm16, fmv_audio_buf) << "the film's sound";
                    }
                    if (!c.skip_at || video_ticks < c.skip_at) {
                        ASSERT_EQ(letterbox_video(), c.video) << "video tick " << video_ticks;
                    }
                    if (brief_session.state != state) {
                        if (c.skip_at) {
                            EXPECT_TRUE(all_black()) << "faded out";
                        }
                    }
                } else {
                    ASSERT_EQ(state, M);
                    ++map_ticks;
                    const int fade = brief_map.fade;
                    tick(map_ticks == 41 ? key(KEY_RETURN) : idle());
                    if (map_ticks == 40) {
                        // The mission's own map, drawn over what the video left.
                        const BriefSession &s = brief_session;
                        EXPECT_TRUE(bare_map(brief_map_picture(s.expansion, s.side, s.number), 5, 470));
                        for (const auto &[x, y] : {std::pair{300, 10}, {5, 100}, {250, 200}})
                            EXPECT_EQ(pixel(x, y), view_pixel(0, 0, 640, 480, x, y, fade)) << x << ", " << y;
                        EXPECT_EQ(letterbox_video(), 0u);
                    }
                }
                if (brief_session.state != stages.back()) stages.push_back(brief_session.state);
            }
            EXPECT_EQ(stages, c.want_stages);
            EXPECT_EQ(video_ticks, c.want_ticks);
            if (c.want_ticks) {
                EXPECT_EQ(fmv_was_skipped(), c.skip_at ? 1 : 0);
            }

            // The text screen that follows: its own texts and, when it has one,
            // the narration on the stream voice instead of the film's sound.
            ASSERT_EQ(brief_session.state, BRIEF_TEXT);
            tick();
            EXPECT_EQ(letterbox_video(), 0u);
            if (c.mission >= 0) {
                const std::string title = "Title" + std::to_string(c.mission);
                EXPECT_TRUE(text_at(160 - width(title.c_str()) / 2, 32, title.c_str()));
                EXPECT_EQ(brief_session.ending, 0);
            } else {
                EXPECT_EQ(brief_session.ending, 1);
                EXPECT_EQ(std::string(brief_text.text)
                              .rfind("Ending" + std::to_string(c.side + 2 * c.expansion), 0),
                          0u);
                EXPECT_TRUE(text_at(160 - width("ui684") / 2, 212, "ui684"));
            }
            const Voice *v = stream_voice();
            if (brief_text.samples) {
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->item->pcm16, brief_text.samples.get()) << "the narration";
            } else {
                EXPECT_EQ(v, nullptr) << "the film's sound stopped";
            }
            // Missions 2 and 36 have no narration in the home; the others do.
            if (c.mission >= 0 && c.mission != 36 && c.mission != 2) {
                EXPECT_NE(brief_text.samples, nullptr) << "this mission speaks";
            }
            tick(key(KEY_RETURN));
            ticks_in(BRIEF_FADE_OUT);
            EXPECT_EQ(tick(), 0);
        }();
    }
}
