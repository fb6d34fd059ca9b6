// The console minimap: its scale, view outline and unit rectangles on the
// four map sizes, terrain under fog and the reveal cheat, which units it
// shows and in which colours, when it is hidden, its frame, its load
// failures and the hit test.
#include "tests/mapview_world.h"

#include <map>

#include "console/minimap.h"
#include "console/text.h"
#include "engine/level.h"
#include "engine/res.h"
#include "engine/utype.h"

using mv::px;
namespace r = fx::roster;

namespace {

constexpr int LEFT = 238, TOP = 32;
constexpr uint16_t UNTOUCHED = 0x1234; // the screen before the minimap is drawn

// The screen colour at minimap work position (col, row), 0-65.
uint16_t at(int col, int row) {
    return px(LEFT + col, TOP + row);
}
uint16_t colour(int index) {
    return fx::minimap_colour(index);
}
// The colour terrain graphic g shows.
uint16_t terrain(int g) {
    return colour(fx::minimap_tile_index(g));
}

void draw(int32_t cam_x = 0, int32_t cam_y = 0) {
    gfx_fill_rect(0, 0, FB_W, FB_H, UNTOUCHED);
    hud_overlay = 1;
    hud_overlay_flags = 0;
    hud_minimap_draw(cam_x, cam_y);
}

// A unit as the fog pass leaves one in view: seen, not hidden, a building
// with its picture remembered.
Unit *seen(Unit *u) {
    u->seen_by = 0xFF;
    u->hidden_from = 0;
    u->fog_frame = u->frame;
    return u;
}

} // namespace

TEST(MinimapDraw, ScaleOutlineAndUnitsOnEveryMapSize) {
    struct Case {
        int size;
        int32_t cam_x, cam_y;
        int vx, vy, vw, vh; // the view outline in work positions
        int unit_type, utx, uty;
        int ux, uy, uw, uh; // the unit's rectangle
    };
    const Case cases[] = {
        {32, 32, 16, 5, 3, 40, 30, r::SOLDIER, 10, 7, 21, 15, 2, 2},
        {64, 160, 96, 11, 7, 20, 15, r::SOLDIER, 40, 30, 41, 31, 2, 2},
        {96, 480, 320, 21, 14, 14, 10, r::SOLDIER, 50, 40, 34, 27, 2, 2},
        {128, 800, 640, 26, 21, 10, 8, r::TOWN_HALL, 100, 90, 51, 46, 2, 2},
        // A building of three tiles on a small map covers six pixels a side.
        {32, -32, -32, -3, -3, 40, 30, r::TOWN_HALL, 20, 24, 41, 49, 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.size << " unit type " << c.unit_type);
        mv::ViewWorld w(c.size);
        ASSERT_EQ(view_load_graphics(0), 0);
        seen(mv::place(c.unit_type, c.utx, c.uty, 0));
        draw(c.cam_x, c.cam_y);
        // The outline's four edges, and the positions just inside it.
        for (int x = c.vx; x < c.vx + c.vw; ++x) {
            if (x < 1 || x > 64) continue;
            if (c.vy >= 1) {
                EXPECT_EQ(at(x, c.vy), colour(255)) << "top " << x;
            }
            EXPECT_EQ(at(x, c.vy + c.vh - 1), colour(255)) << "bottom " << x;
        }
        for (int y = c.vy; y < c.vy + c.vh; ++y) {
            if (y < 1 || y > 64) continue;
            if (c.vx >= 1) {
                EXPECT_EQ(at(c.vx, y), colour(255)) << "left " << y;
            }
            EXPECT_EQ(at(c.vx + c.vw - 1, y), colour(255)) << "right " << y;
        }
        EXPECT_NE(at(c.vx + 1, c.vy + 1), colour(255));
        EXPECT_NE(at(c.vx + c.vw, c.vy + c.vh - 1), colour(255)) << "the outline ends there";
        // The unit's rectangle in the local player's colour, terrain around it.
        for (int y = c.uy; y < c.uy + c.uh; ++y)
            for (int x = c.ux; x < c.ux + c.uw; ++x) EXPECT_EQ(at(x, y), colour(250)) << x << "," << y;
        for (auto [x, y] :
             {std::pair{c.ux - 1, c.uy}, {c.ux + c.uw, c.uy}, {c.ux, c.uy - 1}, {c.ux, c.uy + c.uh}}) {
            const int tx = (x - 1) * c.size / 64, ty = (y - 1) * c.size / 64;
            EXPECT_EQ(at(x, y), terrain(mv::tile_at(tx, ty))) << "beside the unit at " << x << "," << y;
        }
        // Terrain: picture pixel p shows tile p x size / 64.
        for (auto [x, y] : {std::pair{0, 63}, {63, 40}, {3, 50}, {62, 62}})
            EXPECT_EQ(at(x + 1, y + 1), terrain(mv::tile_at(x * c.size / 64, y * c.size / 64)))
                << x << "," << y;
    }
}

TEST(MinimapDraw, FrameRingComesFromItsPicture) {
    mv::ViewWorld w(64);
    ASSERT_EQ(view_load_graphics(0), 0);
    draw();
    for (int k = 0; k < 66; ++k)
        for (auto [x, y] : {std::pair{k, 0}, {k, 65}, {0, k}, {65, k}}) {
            const int index = fx::minimap_frame_index(x, y);
            EXPECT_EQ(at(x, y), index ? colour(index) : UNTOUCHED) << x << "," << y;
        }
    EXPECT_EQ(px(LEFT - 1, TOP + 10), UNTOUCHED);
    EXPECT_EQ(px(LEFT + 66, TOP + 10), UNTOUCHED);
    EXPECT_EQ(px(LEFT + 10, TOP + 66), UNTOUCHED);
}

TEST(MinimapDraw, FogCheckerboardCheatAndTerrainWithoutColour) {
    mv::ViewWorld w(64);
    ASSERT_EQ(view_load_graphics(0), 0);
    // Tiles (10-11, 10) explored but out of view, (20-21, 10) never seen,
    // (30, 10) a graphic whose colour is the fog's, (40, 10) one past the
    // colour map.
    for (int x : {10, 11, 20, 21}) map_fog_view[map_index(x, 10)] = 16;
    for (int x : {20, 21}) map_fog_explored[map_index(x, 10)] = 16;
    map_tiles[map_index(30, 10)] = 131; // colour map byte 231
    map_tiles[map_index(40, 10)] = 200 | 0x800;
    reveal_all = 1; // the main view's reveal does not reach the minimap
    for (bool cheat : {false, true}) {
        SCOPED_TRACE(cheat ? "reveal cheat" : "no cheat");
        cheat_flags = cheat ? CHEAT_REVEAL_MAP : 0;
        draw();
        // Picture pixel (10, 10) tests the explored layer, (11, 10) the view.
        EXPECT_EQ(at(11, 11), terrain(mv::tile_at(10, 10)));
        EXPECT_EQ(at(12, 11), cheat ? terrain(mv::tile_at(11, 10)) : colour(231));
        EXPECT_EQ(at(21, 11), cheat ? terrain(mv::tile_at(20, 10)) : colour(231));
        EXPECT_EQ(at(22, 11), cheat ? terrain(mv::tile_at(21, 10)) : colour(231));
        EXPECT_EQ(at(31, 11), colour(214));
        EXPECT_EQ(at(41, 11), colour(214));
        EXPECT_EQ(at(51, 11), terrain(mv::tile_at(50, 10)));
    }
}

TEST(MinimapDraw, WhichUnitsShowAndTheirColours) {
    mv::ViewWorld w(64);
    ASSERT_EQ(view_load_graphics(0), 0);
    struct Case {
        const char *what;
        int type, tx, ty, owner;
        void (*set)(Unit *);
        int index;     // -1: not drawn
        int cheat = 0; // index with the reveal cheat, 0 = as without
    };
    const Case cases[] = {
        {"own soldier", r::SOLDIER, 2, 2, 0, [](Unit *) {}, 250},
        {"own soldier under attack", r::SOLDIER, 6, 2, 0, [](Unit *u) { u->state |= US_ATTACKED; }, 3},
        {"enemy soldier: its colour player's index", r::SOLDIER + 1, 10, 2, 1, [](Unit *) {}, 1},
        {"colour player 7 owned by player 1", r::SOLDIER + 1, 14, 2, 1, [](Unit *u) { u->colour = 7; }, 2},
        {"local player's colour on another owner", r::SOLDIER + 1, 18, 2, 1, [](Unit *u) { u->colour = 0; },
         250},
        {"critter", r::CRITTER, 22, 2, 15, [](Unit *) {}, 247},
        // An oil patch needs water: a record on land that says it is one.
        {"oil patch", r::FARM, 26, 2, 15, [](Unit *u) { u->type = r::OIL_PATCH; }, 231},
        {"not seen by the local player", r::SOLDIER + 1, 2, 10, 1, [](Unit *u) { u->seen_by = 0x2; }, -1},
        {"hidden from the local player", r::SOLDIER + 1, 6, 10, 1, [](Unit *u) { u->hidden_from = 1; }, -1,
         -1},
        {"inside a building", r::SOLDIER, 10, 10, 0, [](Unit *u) { u->state |= US_INSIDE; }, -1, -1},
        {"enemy building never seen", r::FARM + 1, 14, 10, 1, [](Unit *u) { u->fog_frame = 255; }, -1, 1},
        {"enemy building remembered while hidden", r::FARM + 1, 20, 10, 1,
         [](Unit *u) {
             u->fog_frame = 0;
             u->hidden_from = 1;
         },
         1},
        {"building not seen", r::FARM + 1, 26, 10, 1,
         [](Unit *u) {
             u->fog_frame = 0;
             u->seen_by = 0;
         },
         -1, -1},
    };
    std::vector<Unit *> units;
    for (const Case &c : cases) {
        Unit *u = seen(mv::place(c.type, c.tx, c.ty, c.owner));
        ASSERT_TRUE(u) << c.what;
        u->fog_frame = 0;
        c.set(u);
        units.push_back(u);
    }
    for (bool cheat : {false, true}) {
        cheat_flags = cheat ? CHEAT_REVEAL_MAP : 0;
        draw();
        for (const Case &c : cases) {
            const int want = cheat && c.cheat ? c.cheat : c.index;
            const uint16_t shown = at(c.tx + 1, c.ty + 1);
            if (want < 0)
                EXPECT_EQ(shown, terrain(mv::tile_at(c.tx, c.ty))) << c.what << (cheat ? " (cheat)" : "");
            else
                EXPECT_EQ(shown, colour(want)) << c.what << (cheat ? " (cheat)" : "");
        }
    }
}

TEST(MinimapDraw, UnitOnTheLastColumnStopsAtTheFrameAndLaterOwnersPaintUnder) {
    {
        mv::ViewWorld w(32);
        ASSERT_EQ(view_load_graphics(0), 0);
        // A soldier on the last tile of a 32-tile map: pixels 63 and 64, not the frame.
        seen(mv::place(r::SOLDIER, 31, 31, 0));
        // Owners are drawn from 15 down to 0: player 0's unit paints over
        // player 1's on the same tile, which only the minimap's reading of
        // the tile position puts there.
        Unit *under = seen(mv::place(r::SOLDIER + 1, 5, 5, 1));
        Unit *over = seen(mv::place(r::SOLDIER, 7, 7, 0));
        ASSERT_TRUE(under && over);
        over->tx = over->ty = 5;
        draw();
        for (int k : {63, 64}) {
            EXPECT_EQ(at(k, 63), colour(250));
            EXPECT_EQ(at(k, 64), colour(250));
        }
        EXPECT_EQ(at(65, 64), colour(fx::minimap_frame_index(65, 64)));
        EXPECT_EQ(at(64, 65), colour(fx::minimap_frame_index(64, 65)));
        EXPECT_EQ(at(11, 11), colour(250));
        EXPECT_EQ(at(12, 12), colour(250));
    }
    // On a 64-tile map the last column's rectangle is one pixel wide.
    mv::ViewWorld w64(64);
    ASSERT_EQ(view_load_graphics(0), 0);
    seen(mv::place(r::SOLDIER, 63, 20, 0));
    draw();
    EXPECT_EQ(at(64, 21), colour(250));
    EXPECT_EQ(at(64, 22), colour(250));
    EXPECT_EQ(at(65, 21), colour(fx::minimap_frame_index(65, 21)));
}

TEST(MinimapDraw, NothingWhileHiddenOrWithoutAMap) {
    mv::ViewWorld w(64);
    ASSERT_EQ(view_load_graphics(0), 0);
    struct Case {
        const char *what;
        int32_t overlay, flags;
        uint16_t size;
    };
    const Case cases[] = {
        {"overlay off", 0, 0, 64},
        {"the flow hides it", 1, HUD_HIDE_MINIMAP, 64},
        {"no map", 1, 0, 0},
    };
    for (const Case &c : cases) {
        gfx_fill_rect(0, 0, FB_W, FB_H, UNTOUCHED);
        hud_overlay = c.overlay;
        hud_overlay_flags = c.flags;
        map_size = c.size;
        hud_minimap_draw(0, 0);
        int changed = 0;
        for (int y = 0; y < FB_H; ++y)
            for (int x = 0; x < FB_W; ++x) changed += px(x, y) != UNTOUCHED;
        EXPECT_EQ(changed, 0) << c.what;
        map_size = 64;
    }
}

TEST(MinimapLoad, MissingArtFailsTheSetAndBadTablesDrawNothing) {
    struct Case {
        const char *what;
        void (*edit)(std::map<uint32_t, fx::Bytes> &);
        int result;
    };
    const Case cases[] = {
        {"no colour map", [](std::map<uint32_t, fx::Bytes> &e) { e.erase(1378); }, -1},
        {"empty colour map", [](std::map<uint32_t, fx::Bytes> &e) { e[1378].clear(); }, -1},
        {"no second rectangle record", [](std::map<uint32_t, fx::Bytes> &e) { e[1011].resize(12); }, -1},
        {"colour table row past the memory",
         [](std::map<uint32_t, fx::Bytes> &e) {
             e[1011][14] = 0x00;
             e[1011][15] = 0x02; // row 512
         },
         0},
        {"frame picture past the memory's last column",
         [](std::map<uint32_t, fx::Bytes> &e) {
             e[1011][8] = 0xFF;
             e[1011][9] = 0x03; // column 1023: only its two bytes are in memory
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mv::ViewWorld w(64);
        std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries();
        c.edit(e);
        res_close_all();
        fx::MountedArchive art(e);
        ASSERT_TRUE(art.ok());
        ASSERT_EQ(view_load_graphics(0), c.result);
        if (c.result != 0) continue;
        draw();
        if (e[1011][15] == 0x02) {
            for (int y = 0; y < 66; ++y)
                for (int x = 0; x < 66; ++x)
                    ASSERT_EQ(at(x, y), UNTOUCHED) << "no colours: " << x << "," << y;
        } else {
            // Bytes 0 and 1 of the top row come from column 1023; the rest is palette entry 0.
            EXPECT_EQ(at(5, 0), UNTOUCHED);
            EXPECT_EQ(at(65, 30), UNTOUCHED);
            EXPECT_EQ(at(10, 10), terrain(mv::tile_at(9, 9)));
        }
    }
    // A colour map longer than 512 bytes is read up to 512.
    mv::ViewWorld w(64);
    res_close_all();
    fx::MountedArchive art(fx::gfx_set_entries({.minimap_colours = 600}));
    ASSERT_EQ(view_load_graphics(0), 0);
    map_tiles[map_index(5, 20)] = 511;
    map_tiles[map_index(6, 20)] = 512;
    draw();
    EXPECT_EQ(at(6, 21), terrain(511));
    EXPECT_EQ(at(7, 21), colour(214));
}

TEST(MinimapHitTest, PointsOnThePictureByMapSize) {
    mv::ViewWorld w(64);
    struct Case {
        int size, x, y;
        int hit, col, row;
    };
    const Case cases[] = {
        {64, 239, 33, 1, 0, 0},      {64, 302, 96, 1, 63, 63}, {64, 238, 50, 0, 0, 0},
        {64, 303, 50, 0, 0, 0},      {64, 250, 32, 0, 0, 0},   {64, 250, 97, 0, 0, 0},
        {64, 250, 60, 1, 11, 27},    {32, 250, 60, 1, 5, 13},  {32, 302, 96, 1, 31, 31},
        {96, 250, 60, 1, 16, 40},    {96, 302, 96, 1, 94, 94}, {128, 250, 60, 1, 22, 54},
        {128, 302, 96, 1, 126, 126}, {40, 302, 96, 1, 39, 39}, // another size: as 128, limited to the map
    };
    for (const Case &c : cases) {
        map_size = uint16_t(c.size);
        hud_overlay = 1;
        int col = -1, row = -1;
        ASSERT_EQ(hud_minimap_to_tile(c.x, c.y, &col, &row), c.hit) << c.size << " " << c.x << "," << c.y;
        if (!c.hit) continue;
        EXPECT_EQ(col, c.col) << c.size << " " << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.size << " " << c.x << "," << c.y;
    }
    int col, row;
    map_size = 64;
    hud_overlay = 0;
    EXPECT_EQ(hud_minimap_to_tile(250, 60, &col, &row), 0) << "overlay off";
    hud_overlay = 1;
    map_size = 0;
    EXPECT_EQ(hud_minimap_to_tile(250, 60, &col, &row), 0) << "no map";
}
