// The console map view and its graphics set: what the loader tolerates and
// what aborts it, the pack cache's sixteen slots, terrain through the tile
// cache, the fog overlay's cases, sprites placed and coloured by the rules
// (facings 5-7 mirrored, hover, shadows, remembered buildings), fires at
// their anchors and effects by the 3 x 3 visibility rule.
#include "tests/mapview_world.h"

#include "console/text.h"
#include "console/view.h"
#include "engine/effect.h"
#include "engine/level.h"
#include "engine/utype.h"

using mv::px;
using mv::ViewWorld;
namespace r = fx::roster;

namespace {

// Every pixel of the 16 x 16 block of screen tile (col, row) but its
// top-left corner has `body`; the corner has `corner`.
void expect_block(int col, int row, uint16_t body, uint16_t corner, const std::string &what) {
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint16_t want = x == 0 && y == 0 ? corner : body;
            if (px(16 * col + x, 16 * row + y) != want) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << what << " block " << col << "," << row << " body "
                        << px(16 * col + 5, 16 * row + 5) << " want " << body;
}

void expect_tile(int col, int row, int g, const std::string &what) {
    expect_block(col, row, fx::terrain_colour(g), fx::tile_marker_colour(g), what);
}

} // namespace

TEST(ViewLoad, OneSharedPackGivesEveryAppearanceAndTheSetsSheets) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    EXPECT_EQ(view_terrain_sheet.frame_count, 256);
    EXPECT_EQ(view_fog_sheet.frame_count, 17);
    EXPECT_EQ(view_cursor_sheet.frame_count, fx::GFX_CURSOR_FRAMES);
    EXPECT_EQ(view_shadow_available, 1);
    for (int k = 0; k < VIEW_EFFECT_SHEETS; ++k) EXPECT_EQ(view_effect_available[k], 1) << k;
    for (int a = 0; a < VIEW_LOOKS; ++a) EXPECT_EQ(view_look_available[a], 1) << a;
    // Nine set entries plus the shared one.
    EXPECT_EQ(view_pack_cache.count, 10);
    EXPECT_EQ(view_look_sheets[r::TOWN_HALL].width, 48);
    // Era 4 is era 0: only the low two bits count.
    ASSERT_EQ(view_load_graphics(4), 0);
    EXPECT_EQ(view_pack_cache.count, 10) << "a load starts the cache again";
}

TEST(ViewLoad, RequiredEntriesAbortAndOptionalOnesOnlyMarkTheirSheets) {
    struct Case {
        const char *what;
        uint32_t missing; // offset from the set base, or an absolute id
        int result;
    };
    const Case cases[] = {
        {"interface strings", 4001, -1},
        {"tileset image", 1010, -1},
        {"tileset header", 1011, -1},
        {"shadow pack", fx::GFX_SET_BASE + 3, 0},
        {"cursor", fx::GFX_SET_BASE + 4, -1},
        {"effects", fx::GFX_SET_BASE + 5, 0},
        {"terrain", fx::GFX_SET_BASE + 6, -1},
        {"fog", fx::GFX_SET_BASE + 7, -1},
        {"small font", fx::GFX_SET_BASE + 8, -1},
        {"panel art", fx::GFX_SET_BASE + 9, -1},
        {"menu tiles", fx::GFX_SET_BASE + 10, -1},
        {"large font", fx::GFX_SET_BASE + 11, -1},
        {"command-icon map", fx::GFX_SET_BASE + 12, -1},
        {"command-icon pictures", fx::GFX_SET_BASE + 13, -1},
        {"command-icon palettes", fx::GFX_SET_BASE + 14, -1},
        {"appearance pack", fx::GFX_SET_BASE + 0, 0},
    };
    for (const Case &c : cases) {
        fx::unit_world();
        for (int a = 0; a < 127; ++a) {
            utype_sheet_offset[a] = uint16_t(fx::GFX_SET_BASE);
            utype_sheet_default[a] = uint16_t(a);
        }
        std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries();
        e.erase(c.missing);
        fx::MountedArchive art(e);
        ASSERT_TRUE(art.ok());
        text_reload_tables(); // the strings are loaded once a run: as this archive has them
        EXPECT_EQ(view_load_graphics(0), c.result) << c.what;
        if (c.result != 0) continue;
        if (c.missing == fx::GFX_SET_BASE + 3) {
            EXPECT_EQ(view_shadow_available, 0);
        } else if (c.missing == fx::GFX_SET_BASE + 5) {
            EXPECT_EQ(view_effect_available[0], 0);
        } else {
            EXPECT_EQ(view_look_available[r::WORKER], 0);
        }
    }
}

TEST(ViewLoad, AppearanceSheetRulesAndASeventeenthPackEntry) {
    fx::unit_world();
    std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries({.effect_kinds = 20});
    // The present roster: every appearance in its own container 3000 + a.
    for (uint32_t id = 3000; id < 3127; ++id) e[id] = fx::gfx_small_pack(3);
    fx::MountedArchive art(e);
    ASSERT_TRUE(art.ok());
    utype_sheet_default[1] = 2;      // era entry 0xFFFF: the default's sheet
    utype_sheet_era0[2] = 0x8001;    // only the low 15 bits: sheet 1
    utype_sheet_era0[3] = 7;         // a sheet the pack lacks
    utype_sheet_offset[4] = 0;       // no sprite
    utype_sheet_default[5] = 0xFFFF; // no sprite either
    ASSERT_EQ(view_load_graphics(0), 0);
    for (int k = 0; k < VIEW_EFFECT_SHEETS; ++k) EXPECT_EQ(view_effect_available[k], k < 20) << k;
    // Nine set entries, then looks 0-3 and 6-8 fill the 16 slots (4 and 5 use none).
    EXPECT_EQ(view_pack_cache.count, VIEW_PACK_SLOTS);
    const int want[10] = {1, 1, 1, 0, 0, 0, 1, 1, 1, 0};
    for (int a = 0; a < 10; ++a) EXPECT_EQ(view_look_available[a], want[a]) << a;
    for (int a = 10; a < VIEW_LOOKS; ++a) EXPECT_EQ(view_look_available[a], 0) << a;
    // A 17th entry fails; an entry already held still serves.
    VramSheet s;
    EXPECT_EQ(view_cache_sheet(3100, 0, &s), -1);
    EXPECT_EQ(view_cache_sheet(3000, 2, &s), 0);
    EXPECT_EQ(view_cache_sheet(fx::GFX_SET_BASE + 6, 0, &s), 0);
}

TEST(ViewTerrain, BlocksShowTheirTilesAndOffMapTilesStayBlack) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    view_draw_map(0, 0);
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) expect_tile(col, row, mv::tile_at(col, row), "camera 0,0");
    view_draw_map(-32, -32);
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            if (row < 2 || col < 2)
                expect_block(col, row, 0, 0, "off the map");
            else
                expect_tile(col, row, mv::tile_at(col - 2, row - 2), "camera -32,-32");
        }
    // The far edge of the map: columns past it are black.
    view_draw_map(16 * 20, 16 * 20);
    expect_tile(11, 11, mv::tile_at(31, 31), "last tile");
    expect_block(12, 11, 0, 0, "past the last column");
}

TEST(ViewTerrain, TileCacheSlotsAreSharedByGraphicsSevenBitsApart) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    const int g = 127;
    map_tiles[map_index(0, 0)] = uint16_t(g);
    map_tiles[map_index(1, 0)] = uint16_t(g + 128);
    map_tiles[map_index(2, 0)] = uint16_t(0x1800 | g); // high bits are wall damage, not graphic
    view_draw_map(0, 0);
    expect_tile(0, 0, g, "g");
    expect_tile(1, 0, g + 128, "g + 128");
    expect_tile(2, 0, g, "g with damage bits");
    EXPECT_EQ(view_tile_cache.tags[g & 0x7F], g);
    // A tile edit during play renders the new graphic.
    map_tiles[map_index(0, 0)] = uint16_t(g + 128);
    view_draw_map(0, 0);
    expect_tile(0, 0, g + 128, "edited");
    // A graphic past the sheet's frames draws black, and is cached as such.
    map_tiles[map_index(3, 0)] = 0x700;
    view_draw_map(0, 0);
    expect_block(3, 0, 0, 0, "no such frame");
    EXPECT_EQ(view_tile_cache.tags[0], 0x700);
    // A new set load empties the cache.
    ASSERT_EQ(view_load_graphics(0), 0);
    for (int16_t t : view_tile_cache.tags) EXPECT_EQ(t, -1);
}

TEST(ViewFog, LayerValuesChooseTheFramesDrawn) {
    struct Case {
        int view, explored;
        uint32_t cheat;
        int32_t reveal;
        int want; // -1 terrain, -2 black, else a code below
    };
    // Codes: 100 + k fog frame k opaque; 200 + k frame k blended over the
    // terrain; 300 + 17 x a + b frame a opaque, then b blended.
    const Case cases[] = {
        {0, 0, 0, 0, -1},
        {0, 16, 0, 0, -1},
        {16, 16, 0, 0, -2},
        {16, 0, 0, 0, 216},
        {16, 5, 0, 0, 300 + 17 * 5 + 16},
        {7, 3, 0, 0, 300 + 17 * 3 + 7},
        {7, 7, 0, 0, 107},
        {7, 0, 0, 0, 207},
        {7, 16, 0, 0, 207},
        {15, 1, 0, 0, 300 + 17 * 1 + 15},
        {16, 16, CHEAT_REVEAL_MAP, 0, -1},
        {9, 2, CHEAT_REVEAL_MAP, 0, -1},
        {16, 16, 0, 1, -1},
        {4, 9, 0, 1, -1},
    };
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    const int tx = 4, ty = 3;
    const int g = mv::tile_at(tx, ty);
    const uint16_t t = fx::terrain_colour(g), marker = fx::tile_marker_colour(g);
    for (const Case &c : cases) {
        const int i = map_index(tx, ty);
        map_fog_view[i] = uint8_t(c.view);
        map_fog_explored[i] = uint8_t(c.explored);
        cheat_flags = c.cheat;
        reveal_all = c.reveal;
        view_draw_map(0, 0);
        const std::string what = "view " + std::to_string(c.view) + " explored " +
                                 std::to_string(c.explored) + " cheat " + std::to_string(c.cheat) +
                                 " reveal " + std::to_string(c.reveal);
        auto fog = [](int k) { return uint16_t(fx::fog_colour(k) & 0x7FFF); };
        if (c.want == -1) {
            expect_block(tx, ty, t, marker, what);
        } else if (c.want == -2) {
            expect_block(tx, ty, 0, 0, what);
        } else if (c.want < 200) {
            expect_block(tx, ty, fog(c.want - 100), fog(c.want - 100), what);
        } else if (c.want < 300) {
            const int k = c.want - 200;
            expect_block(tx, ty, mv::average(t, fog(k)), mv::average(marker, fog(k)), what);
        } else {
            const int a = (c.want - 300) / 17, b = (c.want - 300) % 17;
            const uint16_t v = mv::average(fog(a), fog(b));
            expect_block(tx, ty, v, v, what);
        }
        // The neighbours are in full view.
        expect_tile(tx + 1, ty, mv::tile_at(tx + 1, ty), what + " (neighbour)");
    }
}

TEST(ViewSprites, BuildingsAndUnitsStandWhereTheirFootprintsAreInTheirPlayersColours) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *hall = mv::place(r::TOWN_HALL, 3, 3, 0);
    Unit *worker = mv::place(r::WORKER, 7, 4, 1);
    ASSERT_TRUE(hall && worker);
    worker->facing = 4;
    worker->frame = 2;
    hall->frame = 1;
    const int cam_x = 16, cam_y = 32;
    view_draw_map(cam_x, cam_y);
    // Hall: sheet 48 x 48 over its 3 x 3 footprint, frame 44 x 44 at (2, 2).
    const int hx = 3 * 16 - cam_x + 2, hy = 3 * 16 - cam_y + 2;
    int clut = -1, index = -1;
    ASSERT_TRUE(fx::look_decode(px(hx + 1, hy), &clut, &index)) << px(hx + 1, hy);
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[0]);
    EXPECT_EQ(index, 1 + 1);
    ASSERT_TRUE(fx::look_decode(px(hx, hy), &clut, &index));
    EXPECT_EQ(index, fx::GFX_MIRROR_INDEX) << "column 0 on the left";
    EXPECT_TRUE(fx::look_decode(px(hx + 43, hy + 43), &clut, &index));
    EXPECT_EQ(px(hx + 44, hy + 10),
              fx::terrain_colour(mv::tile_at((hx + 44 + cam_x) / 16, (hy + 10 + cam_y) / 16)));
    // Worker: facing 4 is column 4, + its frame 2.
    const int wx = 7 * 16 - cam_x + 2, wy = 4 * 16 - cam_y + 2;
    ASSERT_TRUE(fx::look_decode(px(wx + 3, wy + 3), &clut, &index));
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[1]);
    EXPECT_EQ(index, 4 + 2 + 1);
    // The colour index is taken & 15.
    worker->colour = 16 + 2;
    view_draw_map(cam_x, cam_y);
    ASSERT_TRUE(fx::look_decode(px(wx + 3, wy + 3), &clut, &index));
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[2]);
    hall->colour = 16 + 3;
    view_draw_map(cam_x, cam_y);
    ASSERT_TRUE(fx::look_decode(px(hx + 1, hy), &clut, &index));
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[3]);
}

TEST(ViewSprites, FacingsFiveToSevenReuseColumnsThreeToOneMirrored) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *u = mv::place(r::SOLDIER, 5, 5, 0);
    ASSERT_TRUE(u);
    const int column[8] = {0, 1, 2, 3, 4, 3, 2, 1};
    const int left = 5 * 16 + 2, right = left + 11, y = 5 * 16 + 6;
    for (int facing = 0; facing < 8; ++facing) {
        u->facing = uint8_t(facing | 8); // only the low three bits count
        view_draw_map(0, 0);
        int clut, a, b;
        ASSERT_TRUE(fx::look_decode(px(left, y), &clut, &a)) << facing;
        ASSERT_TRUE(fx::look_decode(px(right, y), &clut, &b)) << facing;
        const bool mirrored = facing >= 5;
        EXPECT_EQ(mirrored ? b : a, fx::GFX_MIRROR_INDEX) << facing;
        EXPECT_EQ(mirrored ? a : b, column[facing] + 1) << facing;
    }
}

TEST(ViewSprites, FlyersHoverOverEffectsWithTheirShadowsAndOddRecordsAreSkipped) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *f = mv::place(r::FLYER, 6, 6, 0);
    ASSERT_TRUE(f);
    f->flags |= UF_AIR;
    f->bob = 4;
    // An effect under the flyer's body.
    EffectRecord &e = effect_table[5];
    e = {};
    e.kind = 7;
    e.px = int16_t(6 * 32 + 16);
    e.py = int16_t(6 * 32 + 8);
    view_draw_map(0, 0);
    // Body: ((py + 16 - bob - 16) >> 1) + 2 = 96 - 2 + 2 rows down from the top.
    const int bx = 6 * 16 + 2, by = ((6 * 32 - 4) >> 1) + 2;
    int clut, index;
    EXPECT_TRUE(fx::look_decode(px(bx + 4, by + 4), &clut, &index)) << "the flyer covers the effect";
    EXPECT_FALSE(fx::look_decode(px(bx + 4, by - 1), &clut, &index));
    // Shadow: ((py + bob + 16 - 8 + 42) >> 1).
    const int sy = (6 * 32 + 4 + 16 - fx::GFX_SHADOW_H + 42) >> 1;
    EXPECT_EQ(px(6 * 16 + 4, sy + 1), fx::shadow_colour());
    // A type of 110 or above, a unit inside, a dying-and-dead one: not drawn.
    for (uint16_t state : {uint16_t(0), uint16_t(US_INSIDE), uint16_t(US_DEAD)}) {
        f->type = state ? uint8_t(r::FLYER) : uint8_t(115);
        f->state = uint16_t((f->state & ~US_OFF_MAP) | state);
        view_draw_map(0, 0);
        EXPECT_FALSE(fx::look_decode(px(bx + 4, by + 4), &clut, &index)) << state;
    }
}

TEST(ViewSprites, HiddenBuildingsShowTheirRememberedPictureOrNothing) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *b = mv::place(r::BARRACKS, 10, 2, 1);
    ASSERT_TRUE(b);
    b->hidden_from = 1; // from player 0
    // The barracks' 48 x 48 sheet: its frame from (162, 34); a farm's 32 x 32
    // sheet centred on the same footprint: from (170, 42).
    const int bx = 10 * 16 + 2, by = 2 * 16 + 2, fxp = 10 * 16 + 8 + 2, fyp = 2 * 16 + 8 + 2;
    int clut, index;
    b->fog_frame = 255;
    view_draw_map(0, 0);
    EXPECT_FALSE(fx::look_decode(px(bx + 2, by + 2), &clut, &index)) << "never seen";
    EXPECT_FALSE(fx::look_decode(px(fxp + 2, fyp + 2), &clut, &index)) << "never seen";
    b->fog_frame = 3;
    b->fog_look = uint8_t(r::FARM); // seen earlier as a farm
    b->frame = 5;
    view_draw_map(0, 0);
    ASSERT_TRUE(fx::look_decode(px(fxp + 2, fyp + 2), &clut, &index));
    EXPECT_EQ(index, 3 + 1);
    EXPECT_FALSE(fx::look_decode(px(bx + 2, by + 2), &clut, &index)) << "the farm's box, not the barracks'";
    cheat_flags = CHEAT_REVEAL_MAP;
    view_draw_map(0, 0);
    ASSERT_TRUE(fx::look_decode(px(bx + 2, by + 2), &clut, &index));
    EXPECT_EQ(index, 5 + 1);
}

TEST(ViewFires, EachBurningBuildingShowsItsOwnFireAtItsAnchorWithItsPhase) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *hall = mv::place(r::TOWN_HALL, 3, 3, 0);
    Unit *farm = mv::place(r::FARM, 12, 3, 0);
    Unit *tower = mv::place(r::TOWER, 16, 8, 0);
    ASSERT_TRUE(hall && farm && tower);
    for (int k = 0; k < 2; ++k) {
        effect_table[k] = {};
        effect_table[k].kind = uint8_t(k == 0 ? EFFECT_KIND_SMOKE : EFFECT_KIND_FIRE);
        effect_table[k].frame = 1;
        effect_table[k].facing = 2;
    }
    hall->fire = 2;
    hall->fire_phase = 3;
    farm->fire = 1;
    farm->fire_phase = 7;
    tower->fire = 3; // no record of its own: never drawn
    tower->fire_phase = 0;
    view_draw_map(0, 0);
    struct Fire {
        const Unit *b;
        int kind, frame;
    };
    // Frame (record frame 1 + column of facing 2 + phase) mod 6 or 10.
    const Fire fires[] = {{hall, EFFECT_KIND_FIRE, (1 + 2 + 3) % 10},
                          {farm, EFFECT_KIND_SMOKE, (1 + 2 + 7) % 6}};
    const int raise[5] = {0, 0, -24, -20, -26};
    for (const Fire &f : fires) {
        const int w = utype_size[f.b->type][0], h = utype_size[f.b->type][1];
        const int x = (f.b->px + 16 * w - fx::GFX_EFFECT_SIZE) >> 1,
                  y = (f.b->py + 16 * h + raise[h] - fx::GFX_EFFECT_SIZE) >> 1;
        EXPECT_EQ(px(x, y), fx::effect_marker_colour(f.kind, f.frame)) << int(f.b->type);
        EXPECT_EQ(px(x + 7, y + 7), fx::effect_colour(f.kind, f.frame)) << int(f.b->type);
        EXPECT_NE(px(x + 8, y + 3) & 0x6000, 0x6000) << "one 8 x 8 frame";
    }
    const int tx = (tower->px + 32 - 8) >> 1, ty = (tower->py + 32 - 24 - 8) >> 1;
    EXPECT_NE(px(tx + 2, ty + 2) & 0x6000, 0x6000) << "fire level 3";
    // A fire the local player does not see is not drawn, even from memory.
    hall->seen_by = 0xFE;
    view_draw_map(0, 0);
    const int x = (hall->px + 48 - 8) >> 1, y = (hall->py + 48 - 20 - 8) >> 1;
    EXPECT_NE(px(x + 3, y + 3), fx::effect_colour(EFFECT_KIND_FIRE, 6));
    reveal_all = 1;
    view_draw_map(0, 0);
    EXPECT_EQ(px(x + 3, y + 3), fx::effect_colour(EFFECT_KIND_FIRE, 6));
}

TEST(ViewEffects, AnEffectShowsWhileATileOfItsBlockIsSeen) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    EffectRecord &e = effect_table[9];
    e = {};
    e.kind = 5;
    e.frame = 1;
    e.facing = 6; // column 2, mirrored
    const int frame = 2 + 1;
    auto drawn = [&](int tx, int ty) {
        e.px = int16_t(tx * 32 + 16);
        e.py = int16_t(ty * 32 + 16);
        view_draw_map(0, 0);
        const int x = (e.px - 8) >> 1, y = (e.py - 8) >> 1;
        return px(x + 7, y + 2) == fx::effect_marker_colour(5, frame) &&
               px(x, y + 2) == fx::effect_colour(5, frame);
    };
    EXPECT_TRUE(drawn(6, 6));
    // Nothing seen but one tile diagonally beside it.
    for (int i = 0; i < MAP_CELLS; ++i) map_visibility[i] = 0xFF;
    EXPECT_FALSE(drawn(6, 6));
    map_visibility[map_index(7, 7)] = 0xFE;
    EXPECT_TRUE(drawn(6, 6)) << "one tile into the fog";
    EXPECT_FALSE(drawn(5, 5)) << "two tiles away";
    cheat_flags = CHEAT_REVEAL_MAP;
    EXPECT_TRUE(drawn(5, 5));
    cheat_flags = 0;
    // At the corner only on-map tiles count.
    map_visibility[map_index(0, 0)] = 0xFE;
    EXPECT_TRUE(drawn(0, 0));
    map_visibility[map_index(0, 0)] = 0xFF;
    EXPECT_FALSE(drawn(0, 0));
    // New or free records, kinds past 28, and the fire records are skipped.
    for (int i = 0; i < MAP_CELLS; ++i) map_visibility[i] = 0;
    e.status = EFS_NEW;
    EXPECT_FALSE(drawn(6, 6));
    e.status = EFS_FREE;
    EXPECT_FALSE(drawn(6, 6));
    e.status = 0;
    e.kind = 29;
    EXPECT_FALSE(drawn(6, 6));
    effect_table[0] = e;
    effect_table[0].kind = 5;
    EXPECT_FALSE(drawn(6, 6));
}

TEST(ViewGhost, APlacementGhostIsDrawnInTheLocalPlayersColours) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    local_player = 1;
    std::fill(&framebuffer[0][0], &framebuffer[0][0] + FB_W * FB_H, uint16_t(0));
    view_draw_ghost(r::FARM, 40, 30);
    // x = (2 + 80 + 32 - 32) / 2 - 2 = 39: the frame's pixels start at 41.
    int clut, index;
    ASSERT_TRUE(fx::look_decode(px(41, 31), &clut, &index));
    EXPECT_EQ(index, fx::GFX_MIRROR_INDEX);
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[1]);
    EXPECT_EQ(px(40, 31), 0);
    view_draw_ghost(127, 40, 30); // no such appearance: nothing, no fault
    view_look_available[r::FARM] = 0;
    std::fill(&framebuffer[0][0], &framebuffer[0][0] + FB_W * FB_H, uint16_t(0));
    view_draw_ghost(r::FARM, 40, 30);
    EXPECT_EQ(px(41, 31), 0);
}

TEST(ViewSprites, PositionsLeftOfAndAboveTheScreenStaySigned) {
    ViewWorld w;
    ASSERT_EQ(view_load_graphics(0), 0);
    // A farm at the map's corner remembered as a hall: the 48 x 48 sheet
    // centred on a 2 x 2 footprint starts 8 view pixels left of and above it.
    Unit *b = mv::place(r::FARM, 0, 0, 1);
    ASSERT_TRUE(b);
    b->hidden_from = 1;
    b->fog_frame = 0;
    b->fog_look = uint8_t(r::TOWN_HALL);
    view_draw_map(0, 0);
    int clut, index;
    ASSERT_TRUE(fx::look_decode(px(0, 0), &clut, &index)) << px(0, 0);
    EXPECT_EQ(index, 1) << "column 6 of the frame, not its marker";
    EXPECT_TRUE(fx::look_decode(px(35, 35), &clut, &index));
    EXPECT_FALSE(fx::look_decode(px(38, 10), &clut, &index)) << "the frame ends at -6 + 44 - 1";
    // A unit half off the left of a camera at (40, 0): from -6 to 5.
    Unit *u = mv::place(r::SOLDIER, 2, 0, 0);
    ASSERT_TRUE(u);
    u->facing = 0;
    view_draw_map(40, 0);
    ASSERT_TRUE(fx::look_decode(px(0, 5), &clut, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(fx::look_decode(px(5, 5), &clut, &index));
    EXPECT_FALSE(fx::look_decode(px(6, 5), &clut, &index));
}
