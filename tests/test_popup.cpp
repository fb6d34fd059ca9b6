// The console command pop-up: the command icons of the graphics set (what
// the loader refuses, each icon through its map entry, scaled and clipped).
#include "tests/mapview_world.h"

#include <string>

#include "console/bq.h"
#include "console/popup.h"
#include "engine/hooks.h"

using mv::px;

namespace {

// The colour the fixture's icon shows at picture pixel (row, col).
uint16_t icon_px(int icon, int row, int col) {
    const int p = fx::icon_picture(icon);
    return uint16_t(fx::icon_colour(p, fx::icon_nibble(p, row, col)) & 0x7FFF);
}

// Pixels of the w x h icon at (x, y) that differ from the rule (those off the
// screen are not looked at); `blank` counts them against a cleared screen.
int icon_mismatches(int icon, int x, int y, int w, int h, bool blank = false) {
    int wrong = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int sx = x + col, sy = y + row;
            if (sx < 0 || sx >= FB_W || sy < 0 || sy >= FB_H) continue;
            const uint16_t want = blank ? 0x1234 : icon_px(icon, row * 19 / h, col * 24 / w);
            if (px(sx, sy) != want) ++wrong;
        }
    return wrong;
}

void clear_screen() {
    gfx_fill_rect(0, 0, FB_W, FB_H, 0x1234);
}

int pixels_changed() {
    int n = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) n += px(x, y) != 0x1234;
    return n;
}

std::map<uint32_t, fx::Bytes> icon_entries() {
    return {{fx::GFX_SET_BASE + 12, fx::icon_map_entry()},
            {fx::GFX_SET_BASE + 13, fx::icon_picture_entry()},
            {fx::GFX_SET_BASE + 14, fx::icon_palette_entry()}};
}

} // namespace

TEST(PopupIcons, TheLoaderNeedsAllThreeEntriesAndAMapThatFits) {
    struct Case {
        const char *what;
        uint32_t entry; // +12 .. +14, replaced by `bytes` (empty: removed)
        fx::Bytes bytes;
        int result;
    };
    fx::Bytes short_map = fx::icon_map_entry();
    short_map.resize(23);
    fx::Bytes map_past_end = fx::icon_map_entry();
    fx::put_u32(map_past_end, 20, uint32_t(fx::GFX_ICON_MAP_AT + 1)); // the last entry lacks a byte
    fx::Bytes map_far = fx::icon_map_entry();
    fx::put_u32(map_far, 20, 0xFFFFFFF0u);
    fx::Bytes map_at_end = fx::icon_map_entry();
    map_at_end.insert(map_at_end.begin() + fx::GFX_ICON_MAP_AT, 6, 0xEE);
    fx::put_u32(map_at_end, 20, uint32_t(fx::GFX_ICON_MAP_AT + 6)); // the map ends the entry: fine
    const Case cases[] = {
        {"all three", 0, {}, 0},
        {"no map", 12, {}, -1},
        {"no pictures", 13, {}, -1},
        {"no palettes", 14, {}, -1},
        {"a map entry of 23 bytes", 12, short_map, -1},
        {"a map running past its entry", 12, map_past_end, -1},
        {"a map offset far past its entry", 12, map_far, -1},
        {"a map after a longer header", 12, map_at_end, 0},
    };
    for (const Case &c : cases) {
        std::map<uint32_t, fx::Bytes> e = icon_entries();
        if (c.entry) {
            if (c.bytes.empty())
                e.erase(fx::GFX_SET_BASE + c.entry);
            else
                e[fx::GFX_SET_BASE + c.entry] = c.bytes;
        }
        // A good set first, so that a failed load shows it drops the old icons.
        {
            fx::MountedArchive good(icon_entries());
            ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
        }
        fx::MountedArchive art(e);
        ASSERT_TRUE(art.ok());
        btn_condition_hook = nullptr;
        EXPECT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), c.result) << c.what;
        EXPECT_EQ(btn_condition_hook, &bq_sync_command_bits) << c.what;
        clear_screen();
        hud_draw_icon(5, 10, 10, 24, 19);
        if (c.result == 0)
            EXPECT_EQ(icon_mismatches(5, 10, 10, 24, 19), 0) << c.what;
        else
            EXPECT_EQ(pixels_changed(), 0) << c.what;
    }
}

TEST(PopupIcons, IconsDrawThroughTheirMapScaledAndClipped) {
    fx::MountedArchive art(icon_entries());
    ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
    struct Case {
        int icon, x, y, w, h;
    };
    const Case cases[] = {
        {0, 10, 20, 24, 19},   // full size
        {203, 100, 50, 12, 9}, // the pop-up's half size: even rows, low nibbles
        {77, 40, 40, 48, 38},  // doubled
        {1, 200, 100, 30, 7},  // uneven
        {2, -7, -5, 24, 19},   // clipped at the top left
        {3, 305, 230, 24, 19}, // and at the bottom right
    };
    for (const Case &c : cases) {
        clear_screen();
        hud_draw_icon(c.icon, c.x, c.y, c.w, c.h);
        const std::string what = "icon " + std::to_string(c.icon) + " " + std::to_string(c.w) + "x" +
                                 std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                                 std::to_string(c.y);
        EXPECT_EQ(icon_mismatches(c.icon, c.x, c.y, c.w, c.h), 0) << what;
        // Colour 0 is drawn too: nothing of the box keeps the old screen.
        int inside = 0;
        for (int row = 0; row < c.h; ++row)
            for (int col = 0; col < c.w; ++col)
                inside += c.x + col >= 0 && c.x + col < FB_W && c.y + row >= 0 && c.y + row < FB_H;
        EXPECT_EQ(pixels_changed(), inside) << what;
    }
    // Colour bit 15 is dropped and colour 0 of palette 0 drawn as black.
    clear_screen();
    hud_draw_icon(203, 0, 0, 24, 19); // picture 0: pixel (0, 0) is colour 0, (0, 1) colour 1
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 0), fx::icon_colour(0, 1) & 0x7FFF);
    // Nothing for icons outside the set or an empty size.
    clear_screen();
    for (const Case &c : {Case{-1, 10, 10, 24, 19}, Case{204, 10, 10, 24, 19}, Case{4, 10, 10, 0, 19},
                          Case{4, 10, 10, 24, -1}})
        hud_draw_icon(c.icon, c.x, c.y, c.w, c.h);
    EXPECT_EQ(pixels_changed(), 0);
}

TEST(PopupIcons, AMapEntryNamingAMissingPictureOrPaletteDrawsNothing) {
    // Icon i maps to picture 203 - i: with 100 pictures and 150 palettes
    // icons 104 up have their picture, icons 54 up their palette.
    std::map<uint32_t, fx::Bytes> e = icon_entries();
    e[fx::GFX_SET_BASE + 13] = fx::icon_picture_entry(100);
    e[fx::GFX_SET_BASE + 14] = fx::icon_palette_entry(150);
    fx::MountedArchive art(e);
    ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
    for (int icon : {0, 53, 54, 103, 104, 203}) {
        clear_screen();
        hud_draw_icon(icon, 50, 50, 24, 19);
        if (icon >= 104)
            EXPECT_EQ(icon_mismatches(icon, 50, 50, 24, 19), 0) << icon;
        else
            EXPECT_EQ(pixels_changed(), 0) << icon;
    }
}
