// The PC map view's tileset loader: megatile pictures built from flipped
// minitiles, minimap colours, the unit, effect and shadow sheets through the
// sprite table and the shared cache, hostile and missing entries; the tile
// layers translated from the map's tile matrix.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/map.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "pc/arc.h"
#include "pc/gfx.h"
#include "pc/view.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pcmap.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitworld.h"

namespace {

using fx::Bytes;

// MAINDAT written to a temporary folder and opened as archive slot 0.
struct Maindat {
    fx::TempDir dir;
    std::map<int, Bytes> entries;
    explicit Maindat(std::map<int, Bytes> e = fx::pc_tileset_entries(0, fx::pc_small_tileset()))
        : entries(std::move(e)) {}
    void open() {
        map_free_tileset();
        fx::write_file(dir / "MAINDAT.KLV", fx::pc_archive_file(entries));
        arc_open(ARC_MAINDAT, dir.path().string().c_str());
    }
    ~Maindat() {
        map_free_tileset();
        arc_close_all();
    }
};

uint8_t expanded(int v) {
    return fx::expand6(uint8_t(v));
}

TEST(PcTileset, MegatilesAreBuiltFromFlippedMinitilesAndThePaletteIsSet) {
    Maindat m;
    m.open();
    ASSERT_EQ(map_load_tileset(4), 0) << "era 4 is era 0";
    EXPECT_EQ(map_loaded_era(), 0);
    ASSERT_EQ(map_megatile_count(), fx::PC_SMALL_MEGATILES);
    // Every flip combination (k & 3) and minitile appears among the first megatiles.
    for (int k = 0; k < 12; ++k) {
        const uint8_t *pic = map_megatile(k);
        ASSERT_NE(pic, nullptr);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(pic[32 * y + x], fx::pc_small_megatile_pixel(k, x, y))
                    << k << " at " << x << "," << y;
    }
    EXPECT_EQ(map_megatile(fx::PC_SMALL_MEGATILES), nullptr);
    const Bytes pal = fx::distinct_palette6();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pc_palette[i].r, expanded(pal[size_t(3 * i)])) << i;
        ASSERT_EQ(pc_palette[i].b, expanded(pal[size_t(3 * i + 2)])) << i;
    }
}

TEST(PcTileset, LoadingTheLoadedEraOnlySetsItsPaletteAgain) {
    Maindat m;
    m.open();
    ASSERT_EQ(map_load_tileset(0), 0);
    const uint8_t *pic = map_megatile(3);
    const int generation = palette_generation;
    std::memset(pc_palette, 0, sizeof pc_palette);
    arc_close_all(); // nothing can be read any more
    EXPECT_EQ(map_load_tileset(0), 0);
    EXPECT_EQ(map_megatile(3), pic) << "not rebuilt";
    EXPECT_EQ(palette_generation, generation + 1);
    EXPECT_EQ(pc_palette[7].b, expanded(63 - 7));
    EXPECT_EQ(map_load_tileset(1), -1) << "another era is loaded afresh";
    EXPECT_EQ(map_loaded_era(), -1);
    EXPECT_EQ(map_megatile_count(), 0);
}

TEST(PcTileset, AMissingOrShortEntryLeavesNoEraLoaded) {
    const int base = fx::PC_TILESET_BASE[2];
    struct Case {
        const char *what;
        int entry;
        Bytes bytes; // empty: absent
        int result;
    };
    const Bytes numbers = fx::pc_tileset_entries(2, fx::pc_small_tileset())[base + 3];
    const std::vector<Case> cases = {
        {"whole", -1, {}, 0},
        {"no palette", base, {}, -1},
        {"palette of 767 bytes", base, Bytes(767, 1), -1},
        {"no megatiles", base + 1, {}, -1},
        {"no minitiles", base + 2, {}, -1},
        {"no tile numbers", base + 3, {}, -1},
        {"tile numbers of 6635 bytes", base + 3, Bytes(numbers.begin(), numbers.end() - 1), -1},
        {"tile numbers of 6636 bytes", base + 3, Bytes(numbers.begin(), numbers.begin() + 6636), 0},
    };
    for (const Case &c : cases) {
        Maindat m(fx::pc_tileset_entries(2, fx::pc_small_tileset()));
        if (c.entry >= 0) m.entries[c.entry] = c.bytes;
        m.open();
        EXPECT_EQ(map_load_tileset(2), c.result) << c.what;
        EXPECT_EQ(map_loaded_era(), c.result == 0 ? 2 : -1) << c.what;
        EXPECT_EQ(map_megatile_count(), c.result == 0 ? fx::PC_SMALL_MEGATILES : 0) << c.what;
    }
}

TEST(PcTileset, HostileMegatileAndMinitileEntriesStayInsideTheirData) {
    fx::PcTilesetSpec s = fx::pc_small_tileset();
    s.megatiles.resize(3);
    s.megatiles[0].fill(uint16_t(200 << 2 | 3)); // a minitile past the entry: minitile 0 in its place
    {
        Maindat m(fx::pc_tileset_entries(0, s));
        Bytes &mega = m.entries[fx::PC_TILESET_BASE[0] + 1];
        mega.resize(mega.size() + 31); // a partial megatile is not one
        m.open();
        ASSERT_EQ(map_load_tileset(0), 0);
        EXPECT_EQ(map_megatile_count(), 3);
        // The flip bits still apply to the minitile drawn in its place.
        EXPECT_EQ(map_megatile(0)[0], fx::pc_minitile_pixel(0, 7, 7));
        EXPECT_EQ(map_megatile(0)[32 * 31 + 31], fx::pc_minitile_pixel(0, 0, 0));
    }
    // Minitiles shorter than one: every megatile is blank.
    s.minitiles = {Bytes(63, 9)};
    Maindat m(fx::pc_tileset_entries(0, s));
    m.open();
    ASSERT_EQ(map_load_tileset(0), 0);
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 1024; ++p) ASSERT_EQ(map_megatile(k)[p], 0) << k;
}

TEST(PcTileset, MinimapColoursAreTheNearestOfIndices1To207ToEachMegatilesAverage) {
    std::vector<fx::Rgb6> pal(256, fx::Rgb6{63, 63, 63});
    pal[0] = {0, 0, 0};
    pal[1] = {0, 0, 0};
    pal[2] = {20, 20, 20};
    pal[3] = {10, 10, 10}; // 40 in 8 bits: the average of 1 and 2 (81 / 2)
    pal[4] = pal[5] = pal[200] = {30, 30, 30};
    pal[220] = {10, 10, 10};
    fx::PcTilesetSpec s = fx::pc_small_tileset();
    s.palette = fx::palette6(pal);
    const std::vector<uint8_t> flat = {1, 2, 220, 0, 200};
    s.minitiles.clear();
    for (uint8_t c : flat) s.minitiles.push_back(Bytes(64, c));
    s.megatiles.clear();
    struct Case {
        const char *what;
        std::vector<int> minitiles; // 16 minitiles, or one for all
        int colour;
    };
    const std::vector<Case> cases = {
        {"flat index 1", {0}, 1},
        {"half 1, half 2: their average", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 3},
        {"index 220 lies past 207: its colour's first match", {2}, 3},
        {"index 0 is never chosen", {3}, 1},
        {"three equal colours: the lowest index", {4}, 4},
    };
    for (const Case &c : cases) {
        fx::MegatileWords w{};
        for (int i = 0; i < 16; ++i)
            w[size_t(i)] = uint16_t(c.minitiles[c.minitiles.size() == 1 ? 0 : size_t(i)] << 2);
        s.megatiles.push_back(w);
    }
    // Cell k of a 32 x 32 map shows megatile k: group 0, variant k.
    s.tile_numbers[0] = {0, 1, 2, 3, 4};
    fx::unit_world({}, 32);
    for (int i = 0; i < 32 * 32; ++i) map_tiles[i] = 0; // as the reference table says
    Bytes mtxm;
    for (int i = 0; i < 32 * 32; ++i) fx::append_u16(mtxm, uint16_t(i < 5 ? i : 0));
    fx::MountedArchive console({{1281, fx::scn_build({{"MTXM", mtxm, std::nullopt}})},
                                {TILE_GROUP_ENTRY[0], fx::tile_groups({fx::TileGroup{}})}});
    Maindat m(fx::pc_tileset_entries(0, s));
    m.open();
    ASSERT_EQ(map_load_tileset(0), 0);
    EXPECT_EQ(map_minimap_color(0), 0) << "no tile layers yet";
    ASSERT_EQ(map_build_tile_layers(1281), 0);
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(map_minimap_color(int(k)), cases[k].colour) << cases[k].what;
    EXPECT_EQ(map_minimap_color(-1), 0);
    EXPECT_EQ(map_minimap_color(32 * 32), 0);
    // A changed cell shows graphic + 15, past the five megatiles here: colour 0.
    map_tiles[1] = 7;
    EXPECT_EQ(map_minimap_color(1), 0);
}

// The sprite table and the sheets it names.
struct SpriteArt {
    fx::PcSpriteTable table;
    std::map<int, Bytes> sheets; // entry -> sheet
};

TEST(PcTileset, AppearanceSheetsFollowTheEraTableThenTheDefaultAndShareTheCache) {
    SpriteArt art;
    art.sheets[600] = fx::pc_marker_sheet(8, 8, 2, 50, 40);
    art.sheets[601] = fx::pc_marker_sheet(10, 6, 1, 60, 40);
    art.sheets[602] = Bytes{1, 0, 8}; // too short to open
    art.sheets[603] = fx::pc_marker_sheet(4, 4, 1, 70, 40);
    struct Case {
        const char *what;
        int look;
        uint16_t era1, def;
        int entry; // -1: no sheet
    };
    const std::vector<Case> cases = {
        {"era table", 0, fx::pc_sprite_ref(600), fx::pc_sprite_ref(601), 600},
        {"era unset: the default", 1, 0xFFFF, fx::pc_sprite_ref(601), 601},
        {"both unset", 2, 0xFFFF, 0xFFFF, -1},
        {"999 names no sprite", 3, 999, fx::pc_sprite_ref(601), -1},
        {"1000 names entry 0, absent here", 4, 1000, 0xFFFF, -1},
        {"the top bit is not part of the number", 5, uint16_t(0x8000 | fx::pc_sprite_ref(603)), 0xFFFF, 603},
        {"a missing entry", 6, fx::pc_sprite_ref(700), 0xFFFF, -1},
        {"an entry that does not open", 7, fx::pc_sprite_ref(602), 0xFFFF, -1},
        {"a shared entry", 126, fx::pc_sprite_ref(600), 0xFFFF, 600},
    };
    for (const Case &c : cases) {
        art.table.era[1][size_t(c.look)] = c.era1;
        art.table.defaults[size_t(c.look)] = c.def;
    }
    art.table.era[0][1] = fx::pc_sprite_ref(603); // another era's table is not read
    Maindat m(fx::pc_tileset_entries(1, fx::pc_small_tileset()));
    m.entries[fx::PC_SPRITE_TABLE] = fx::pc_sprite_table(art.table);
    for (const auto &[e, b] : art.sheets) m.entries[e] = b;
    m.entries[fx::PC_EFFECT_FIRST + 3] = fx::pc_marker_sheet(6, 6, 4, 80, 40);
    m.entries[fx::PC_SHADOW] = fx::pc_marker_sheet(12, 4, 3, 90, 40);
    m.open();
    ASSERT_EQ(map_load_tileset(1), 0);
    for (const Case &c : cases) {
        const SpriteSheet *s = map_unit_sprite(c.look);
        if (c.entry < 0) {
            EXPECT_EQ(s, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->width, art.sheets[c.entry][2]) << c.what;
    }
    EXPECT_EQ(map_unit_sprite(0), map_unit_sprite(126)) << "one cache entry for both";
    EXPECT_EQ(map_unit_sprite(127), nullptr);
    EXPECT_EQ(map_unit_sprite(-1), nullptr);
    ASSERT_NE(map_effect_sprite(3), nullptr);
    EXPECT_EQ(map_effect_sprite(3)->count, 4);
    EXPECT_EQ(map_effect_sprite(2), nullptr);
    ASSERT_NE(map_shadow_sprite(), nullptr);
    EXPECT_EQ(map_shadow_sprite()->width, 12);

    map_free_tileset();
    EXPECT_EQ(map_unit_sprite(0), nullptr);
    EXPECT_EQ(map_effect_sprite(3), nullptr);
    EXPECT_EQ(map_shadow_sprite(), nullptr);
    EXPECT_EQ(map_loaded_era(), -1);
}

TEST(PcTileset, AShortSpriteTableAndAFullCacheOnlyLeaveSheetsOut) {
    // 127 appearances, 29 effects and the shadow, each its own entry: 157
    // sheets for 144 cache entries. The shadow and the last effects go without.
    fx::PcSpriteTable table;
    Maindat m(fx::pc_tileset_entries(3, fx::pc_small_tileset()));
    for (int a = 0; a < 127; ++a) {
        table.era[3][size_t(a)] = fx::pc_sprite_ref(1000 + a);
        m.entries[1000 + a] = fx::pc_marker_sheet(4, 4, 1, 50, 40);
    }
    for (int k = 0; k <= 29; ++k) m.entries[fx::PC_EFFECT_FIRST + k] = fx::pc_marker_sheet(4, 4, 1, 60, 40);
    m.entries[fx::PC_SPRITE_TABLE] = fx::pc_sprite_table(table);
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0);
    for (int a = 0; a < 127; ++a) ASSERT_NE(map_unit_sprite(a), nullptr) << a;
    for (int k = 0; k < 17; ++k) EXPECT_NE(map_effect_sprite(k), nullptr) << k;
    for (int k = 17; k < 29; ++k) EXPECT_EQ(map_effect_sprite(k), nullptr) << k;
    EXPECT_EQ(map_shadow_sprite(), nullptr);

    // A table cut before the era-3 table: only the defaults (none here) count.
    table.defaults[5] = fx::pc_sprite_ref(1005);
    Bytes cut = fx::pc_sprite_table(table);
    cut.resize(5694 + 2 * 5 + 1);
    m.entries[fx::PC_SPRITE_TABLE] = cut;
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0);
    EXPECT_NE(map_unit_sprite(4), nullptr) << "its era word lies inside";
    EXPECT_NE(map_unit_sprite(5), nullptr) << "half a word: the default";
    EXPECT_EQ(map_unit_sprite(6), nullptr);
    m.entries.erase(fx::PC_SPRITE_TABLE);
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0) << "no sprite table: no unit sheets, still a tileset";
    EXPECT_EQ(map_unit_sprite(0), nullptr);
    EXPECT_NE(map_effect_sprite(0), nullptr);
}

} // namespace
