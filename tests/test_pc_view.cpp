// The PC map view. The tileset loader: megatile pictures built from flipped
// minitiles, minimap colours, the unit, effect and shadow sheets through the
// sprite table and the shared cache, hostile and missing entries. The tile
// layers translated from the map's tile matrix. The renderer, read back from
// pc_frame: terrain cells, changed cells, fog, units, buildings, fires,
// effects, the draw list's limits, the bands and the overlay hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/arc.h"
#include "pc/gfx.h"
#include "pc/view.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pcmap.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace {

using fx::Bytes;

// MAINDAT written to a temporary folder and opened as archive slot 0.
struct Maindat {
    // Members are destroyed after the destructor's body has run, so the archive is closed before
    // this folder goes away.
    fx::TempDir dir;
    std::map<int, Bytes> entries;
    // The default holds the small tileset for era 0. Tests add sheets or spoil entries in the map
    // first, because the file is written in open() and later edits do not reach it by themselves.
    explicit Maindat(std::map<int, Bytes> e = fx::pc_tileset_entries(0, fx::pc_small_tileset()))
        : entries(std::move(e)) {}
    // May be called again after a change to entries. The tileset is freed first, since
    // map_load_tileset keeps the pictures of an era that is already loaded and would not read the
    // new file.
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

// Widens a 6-bit colour value to the 8 bits pc_palette holds: 10 becomes 40 and 20 becomes 81. It
// takes an int so that callers can pass sums such as 63 - 7 without a cast.
uint8_t expanded(int v) {
    return fx::expand6(uint8_t(v));
}

TEST(PcTileset, MegatilesAreBuiltFromFlippedMinitilesAndThePaletteIsSet) {
    Maindat m;
    m.open();
    ASSERT_EQ(map_load_tileset(4), 0) << "era 4 is era 0";
    EXPECT_EQ(map_loaded_era(), 0);
    ASSERT_EQ(map_megatile_count(), fx::PC_SMALL_MEGATILES);
    // Every flip combination (k & 3) and minitile appears among these.
    for (int k = 0; k < 12; ++k) {
        // A picture is 32 x 32 bytes stored by rows, so pixel (x, y) is at 32 * y + x.
        const uint8_t *pic = map_megatile(k);
        ASSERT_NE(pic, nullptr);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(pic[32 * y + x], fx::pc_small_megatile_pixel(k, x, y))
                    << k << " at " << x << "," << y;
    }
    // The count is also the first index out of range, and that index gives null rather than a
    // picture.
    EXPECT_EQ(map_megatile(fx::PC_SMALL_MEGATILES), nullptr);
    const Bytes pal = fx::distinct_palette6();
    // Colour i takes three palette bytes from 3 * i on, red first and blue last, so these two
    // checks would catch a swap of red and blue.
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
    // Wiping the palette makes the blue value checked further down prove that the second load
    // wrote it again, not that the first one left it there.
    std::memset(pc_palette, 0, sizeof pc_palette);
    arc_close_all(); // nothing can be read any more
    EXPECT_EQ(map_load_tileset(0), 0);
    EXPECT_EQ(map_megatile(3), pic) << "not rebuilt";
    EXPECT_EQ(palette_generation, generation + 1);
    // Blue falls as the index rises in this palette, so colour 7 has the 6-bit value 63 - 7 = 56.
    EXPECT_EQ(pc_palette[7].b, expanded(63 - 7));
    // With the archives closed era 1 cannot be read. The failure also drops era 0, which was still
    // in memory, so a failed load never leaves the former era's pictures in use.
    EXPECT_EQ(map_load_tileset(1), -1) << "another era is loaded afresh";
    EXPECT_EQ(map_loaded_era(), -1);
    EXPECT_EQ(map_megatile_count(), 0);
}

TEST(PcTileset, AMissingOrShortEntryLeavesNoEraLoaded) {
    // An era's four entries follow each other from its base: palette at 0, megatiles at 1,
    // minitiles at 2 and tile numbers at 3. The cases spoil them one at a time.
    const int base = fx::PC_TILESET_BASE[2];
    struct Case {
        const char *what;
        int entry;
        Bytes bytes; // empty: absent
        int result;
    };
    const Bytes numbers = fx::pc_tileset_entries(2, fx::pc_small_tileset())[base + 3];
    // The lengths sit on the limits: a palette needs 3 * 256 = 768 bytes, so 767 fails, and the
    // tile numbers fail at 6635 bytes and pass at 6636.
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
        // Entry -1 leaves the tileset whole, which shows that the failures in the other rows come
        // from the spoiled entry and not from the setup.
        if (c.entry >= 0) m.entries[c.entry] = c.bytes;
        m.open();
        EXPECT_EQ(map_load_tileset(2), c.result) << c.what;
        EXPECT_EQ(map_loaded_era(), c.result == 0 ? 2 : -1) << c.what;
        // A failure must leave no partial state, so the count is 0 even where the megatiles
        // themselves were readable.
        EXPECT_EQ(map_megatile_count(), c.result == 0 ? fx::PC_SMALL_MEGATILES : 0) << c.what;
    }
}

TEST(PcTileset, HostileMegatileAndMinitileEntriesStayInsideTheirData) {
    fx::PcTilesetSpec s = fx::pc_small_tileset();
    s.megatiles.resize(3);
    // A megatile word keeps the flips in its low two bits and the minitile number above them. Here
    // that is minitile 200 with both flips, for all 16 places.
    s.megatiles[0].fill(uint16_t(200 << 2 | 3)); // a minitile past the entry: minitile 0 in its place
    {
        // The braces end this archive's life before the second Maindat opens the same slot. Were
        // both alive, the inner destructor would close the archive and free the tileset of the
        // other.
        Maindat m(fx::pc_tileset_entries(0, s));
        Bytes &mega = m.entries[fx::PC_TILESET_BASE[0] + 1];
        // A megatile is 16 words of 2 bytes, 32 bytes in all. The 31 extra bytes are one short of
        // a fourth, so the count has to round down to 3.
        mega.resize(mega.size() + 31); // a partial megatile is not one
        m.open();
        ASSERT_EQ(map_load_tileset(0), 0);
        EXPECT_EQ(map_megatile_count(), 3);
        // The flip bits still apply to the minitile drawn in its place.
        EXPECT_EQ(map_megatile(0)[0], fx::pc_minitile_pixel(0, 7, 7));
        // The picture's last pixel is the corner (7, 7) of its last minitile, which both flips
        // turn into (0, 0).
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
    // White fills the indices not set below, which keeps them far from the dark averages under
    // test, so they cannot win by accident.
    std::vector<fx::Rgb6> pal(256, fx::Rgb6{63, 63, 63});
    pal[0] = {0, 0, 0};
    // The same black as index 0. A megatile of index 0 must therefore give 1, the first black
    // inside the searched range.
    pal[1] = {0, 0, 0};
    // In 8 bits this is 81. Mixed half and half with black it averages 81 / 2 = 40, which is
    // exactly colour 3.
    pal[2] = {20, 20, 20};
    pal[3] = {10, 10, 10}; // 40 in 8 bits: the average of 1 and 2 (81 / 2)
    pal[4] = pal[5] = pal[200] = {30, 30, 30};
    // The same colour as index 3 but beyond 207. A megatile drawn in 220 has to come out as 3,
    // because the search does not reach 220.
    pal[220] = {10, 10, 10};
    fx::PcTilesetSpec s = fx::pc_small_tileset();
    s.palette = fx::palette6(pal);
    // Minitile i is filled with the colour flat[i], so the minitile numbers in the cases are
    // positions in this list: minitile 2 is colour 220 and minitile 4 is colour 200.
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
        // Shifting by 2 leaves both flip bits clear. A list with one number is used for all 16
        // places.
        for (int i = 0; i < 16; ++i)
            w[size_t(i)] = uint16_t(c.minitiles[c.minitiles.size() == 1 ? 0 : size_t(i)] << 2);
        s.megatiles.push_back(w);
    }
    // Cell k of a 32 x 32 map shows megatile k: group 0, variant k.
    s.tile_numbers[0] = {0, 1, 2, 3, 4};
    fx::unit_world({}, 32);
    // The zeroed tile group below gives 0 as the reference graphic. Cells that hold 0 therefore
    // count as unchanged and show the megatile their matrix value names.
    for (int i = 0; i < 32 * 32; ++i) map_tiles[i] = 0; // as the reference table says
    Bytes mtxm;
    // Values 0 to 4 are group 0 with variants 0 to 4, which tile_numbers maps to the five
    // megatiles. The other cells repeat value 0.
    for (int i = 0; i < 32 * 32; ++i) fx::append_u16(mtxm, uint16_t(i < 5 ? i : 0));
    fx::MountedArchive console({{1281, fx::scn_build({{"MTXM", mtxm, std::nullopt}})},
                                {TILE_GROUP_ENTRY[0], fx::tile_groups({fx::TileGroup{}})}});
    Maindat m(fx::pc_tileset_entries(0, s));
    m.open();
    // The order matters: the layers are built from the map's size, the loaded tileset and the
    // mounted map entry, so all three have to be in place before map_build_tile_layers.
    ASSERT_EQ(map_load_tileset(0), 0);
    EXPECT_EQ(map_minimap_color(0), 0) << "no tile layers yet";
    ASSERT_EQ(map_build_tile_layers(1281), 0);
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(map_minimap_color(int(k)), cases[k].colour) << cases[k].what;
    EXPECT_EQ(map_minimap_color(-1), 0);
    // Cell 32 * 32 = 1024 is the first one past the map. Like -1 it gives colour 0.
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
    // The sheets that open are 8, 10 and 4 pixels wide. The widths differ, so the width read back
    // tells which entry a look ended up with.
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
    // A word is 1000 plus the entry number. The default is taken when the era word is 0xFFFF. An
    // era word that is set but useless, such as 999 or one naming a missing entry, gives no sheet,
    // even with a good default as in the 999 row.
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
    // Effect 3 gets a sheet and effect 2 does not, so a gap among the effects is seen to give null
    // without failing the load.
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
        // Byte 2 of a sheet is its width, as these widths all fit in one byte.
        EXPECT_EQ(s->width, art.sheets[c.entry][2]) << c.what;
    }
    // Looks 0 and 126 name the same entry. Equal pointers show that it was opened once and takes a
    // single place in the cache.
    EXPECT_EQ(map_unit_sprite(0), map_unit_sprite(126)) << "one cache entry for both";
    // Look 126 is the last one, so 127 and -1 are the nearest numbers out of range on either side.
    EXPECT_EQ(map_unit_sprite(127), nullptr);
    EXPECT_EQ(map_unit_sprite(-1), nullptr);
    ASSERT_NE(map_effect_sprite(3), nullptr);
    EXPECT_EQ(map_effect_sprite(3)->count, 4);
    EXPECT_EQ(map_effect_sprite(2), nullptr);
    ASSERT_NE(map_shadow_sprite(), nullptr);
    EXPECT_EQ(map_shadow_sprite()->width, 12);

    // Freeing the tileset also drops the unit, effect and shadow sheets, so they have to be looked
    // up again after a new load.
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
    // The loop includes 29, which makes 30 sheets: the 29 effects and the shadow.
    for (int k = 0; k <= 29; ++k) m.entries[fx::PC_EFFECT_FIRST + k] = fx::pc_marker_sheet(4, 4, 1, 60, 40);
    m.entries[fx::PC_SPRITE_TABLE] = fx::pc_sprite_table(table);
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0);
    for (int a = 0; a < 127; ++a) ASSERT_NE(map_unit_sprite(a), nullptr) << a;
    // The appearances are loaded first and take 127 places, which leaves 144 - 127 = 17 for
    // effects 0 to 16. Loading in another order would leave other sheets out.
    for (int k = 0; k < 17; ++k) EXPECT_NE(map_effect_sprite(k), nullptr) << k;
    for (int k = 17; k < 29; ++k) EXPECT_EQ(map_effect_sprite(k), nullptr) << k;
    EXPECT_EQ(map_shadow_sprite(), nullptr);

    // A table cut before the era-3 table: only the defaults (none here) count.
    table.defaults[5] = fx::pc_sprite_ref(1005);
    Bytes cut = fx::pc_sprite_table(table);
    // The era-3 words start at byte 5694, two bytes each. A length of 5694 + 11 = 5705 keeps words
    // 0 to 4 whole and the first byte of word 5, and nothing of word 6.
    cut.resize(5694 + 2 * 5 + 1);
    m.entries[fx::PC_SPRITE_TABLE] = cut;
    // Opening again also frees the tileset. Without that, loading era 3 a second time would only
    // set the palette and the cut table would never be read.
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0);
    EXPECT_NE(map_unit_sprite(4), nullptr) << "its era word lies inside";
    EXPECT_NE(map_unit_sprite(5), nullptr) << "half a word: the default";
    // Look 6 has lost its era word and was given no default, so nothing names a sheet for it.
    EXPECT_EQ(map_unit_sprite(6), nullptr);
    m.entries.erase(fx::PC_SPRITE_TABLE);
    m.open();
    ASSERT_EQ(map_load_tileset(3), 0) << "no sprite table: no unit sheets, still a tileset";
    EXPECT_EQ(map_unit_sprite(0), nullptr);
    // Effect sheets are found by their fixed entry numbers, not through the sprite table, so they
    // survive its loss.
    EXPECT_NE(map_effect_sprite(0), nullptr);
}

} // namespace

namespace {

// ---- The renderer ------------------------------------------------------------

namespace roster = fx::roster;

constexpr uint8_t GROUND = 255; // the untouched surface; no tile or sheet pixel has it
constexpr uint32_t MAP_ID = 1281;

// The world's tile value of cell (x, y): enough different megatiles in view to
// cycle the tile cache. Group g, variant v of the small tileset is megatile g + v.
int tile_value(int x, int y) {
    // Cell (3, 2) is group 3 + 4 = 7, variant 3: value 16 * 7 + 3 = 115, which shows megatile 7 +
    // 3 = 10.
    return 16 * ((x + 2 * y) % 40) + x % 16;
}
int tile_megatile(int x, int y) {
    // This has to stay in step with tile_value. The largest result is 39 + 15 = 54, so no cell
    // runs past the 64 megatiles of the small tileset.
    return (x + 2 * y) % 40 + x % 16;
}
// The console graphic of tile value f: what the engine's map starts with.
uint16_t console_graphic(int f) {
    // The offset keeps graphics apart from tile values and from megatile numbers, so mixing them
    // up shows in the picture. The largest graphic here is 100 + 639 = 739, well clear of the high
    // bits a damaged wall carries.
    return uint16_t(100 + f);
}

Bytes matrix_of(int side, int (*value)(int, int)) {
    Bytes m;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) fx::append_u16(m, uint16_t(value(x, y)));
    return m;
}

// Gives group i, variant v the same graphic that DrawWorld writes into map_tiles for value 16 * i
// + v. The two must agree, or untouched cells would count as changed and be drawn by the graphic +
// 15 rule.
Bytes console_groups(int groups) {
    std::vector<fx::TileGroup> g(static_cast<size_t>(groups));
    for (int i = 0; i < groups; ++i)
        for (int v = 0; v < 16; ++v) g[size_t(i)][size_t(v)] = console_graphic(16 * i + v);
    return fx::tile_groups(g);
}

// Appearances and their marker sheets: frame j is colour + j, the left column `mark`.
struct Look {
    int look, entry, w, h, frames;
    uint8_t colour;
};
constexpr uint8_t MARK = 250;
// The corpse has 40 frames because its test reaches frame 31. The expected colours in the tests
// below are a sheet's first colour plus the frame number.
const Look LOOKS[] = {
    {roster::SOLDIER, 600, 20, 24, 8, 208}, // frames 0-3 in the player-colour block
    {roster::FLYER, 601, 28, 16, 8, 220},   {roster::TOWN_HALL, 602, 80, 70, 4, 230},
    {roster::CORPSE, 603, 6, 6, 40, 200},   {roster::WORKER, 604, 16, 16, 4, 196},
};
// An effect's kind is the offset of its sheet from PC_EFFECT_FIRST. The three sheets start at
// colours 170, 180 and 190, which tells them apart on the screen.
constexpr int FIRE_SHEET_KIND = 5, SMOKE_SHEET_KIND = 6, BLAST_KIND = 3;

struct DrawWorld {
    Maindat art;
    // Held for the whole life of the world, since some tests build the tile layers again after the
    // constructor has done so.
    std::unique_ptr<fx::MountedArchive> console;

    // A 32 x 32 world seen whole, with tileset 0, the sheets above and the
    // tile layers of a matrix from tile_value.
    explicit DrawWorld(const Bytes &map_entry = fx::scn_build({{"MTXM", matrix_of(32, tile_value),
                                                                std::nullopt}}),
                       int groups = 40) {
        fx::unit_world({}, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) map_tiles[map_index(x, y)] = console_graphic(tile_value(x, y));
        // These are globals that outlive a test. The fog test, for one, ends with the reveal cheat
        // switched on.
        cheat_flags = 0;
        view_overlay_hook = nullptr;
        // The default of 40 groups covers groups 0 to 39, which is all that tile_value uses. Tests
        // rely on group 40 having no console graphic.
        console = std::make_unique<fx::MountedArchive>(
            std::map<uint32_t, Bytes>{{MAP_ID, map_entry}, {TILE_GROUP_ENTRY[0], console_groups(groups)}});
        fx::PcSpriteTable table;
        for (const Look &l : LOOKS) {
            table.era[0][size_t(l.look)] = fx::pc_sprite_ref(l.entry);
            art.entries[l.entry] =
                fx::pc_marker_sheet(uint16_t(l.w), uint16_t(l.h), l.frames, l.colour, MARK);
        }
        art.entries[fx::PC_SPRITE_TABLE] = fx::pc_sprite_table(table);
        art.entries[fx::PC_EFFECT_FIRST + FIRE_SHEET_KIND] = fx::pc_marker_sheet(16, 20, 10, 170, MARK);
        art.entries[fx::PC_EFFECT_FIRST + SMOKE_SHEET_KIND] = fx::pc_marker_sheet(12, 12, 6, 180, MARK);
        art.entries[fx::PC_EFFECT_FIRST + BLAST_KIND] = fx::pc_marker_sheet(10, 8, 8, 190, MARK);
        art.entries[fx::PC_SHADOW] = fx::pc_marker_sheet(24, 6, 3, 240, MARK);
        // Comes after the last sheet is added, as the file is written here, and before the tileset
        // and then the layers, which need what was loaded.
        art.open();
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(map_load_tileset(0), 0);
        EXPECT_EQ(map_build_tile_layers(MAP_ID), 0);
    }
};

void fresh_frame() {
    // Filling with GROUND lets a test tell a pixel that was never drawn from one drawn black.
    std::memset(pc_frame, GROUND, sizeof pc_frame);
    gfx_target = pc_frame;
    gfx_reset_clip();
}

uint8_t px(int x, int y) {
    // There is no range check, so callers must stay within GFX_W x GFX_H.
    return pc_frame[y * GFX_W + x];
}

// The terrain pixel at screen (sx, sy) with the camera at (0, 0) and no fog.
uint8_t terrain_at(int sx, int sy) {
    // Holds for points inside the view over unchanged cells. For example 100 pixels right of
    // VIEW_LEFT is column 100 / 32 = 3, pixel 4 of its megatile.
    const int x = sx - VIEW_LEFT, y = sy - VIEW_TOP;
    return fx::pc_small_megatile_pixel(tile_megatile(x / 32, y / 32), x % 32, y % 32);
}

// The megatile shown whole at screen (sx, sy), -1 for black, -2 for anything else.
int shown_megatile(int sx, int sy) {
    bool black = true;
    for (int p = 0; p < 1024 && black; ++p) black = px(sx + p % 32, sy + p / 32) == 0;
    if (black) return -1;
    // Compares whole pictures, so the cell must lie fully on the screen with no sprite or fog on
    // it. Anything in the way gives -2, which matches no expected value.
    for (int k = 0; k < fx::PC_SMALL_MEGATILES; ++k) {
        bool same = true;
        for (int p = 0; p < 1024 && same; ++p)
            same = px(sx + p % 32, sy + p / 32) == fx::pc_small_megatile_pixel(k, p % 32, p / 32);
        if (same) return k;
    }
    return -2;
}

Unit *put(int type, int tx, int ty, int owner) {
    Unit *u =
        type < 58 ? fx::unit_world_place(type, tx, ty, owner) : fx::unit_world_load(type, tx, ty, owner);
    // A failure is recorded but the test goes on with null, so callers check the pointer before
    // they use it.
    EXPECT_NE(u, nullptr) << type;
    if (!u) return nullptr;
    u->hidden_from = 0;
    // All eight bits set means every player sees the unit. Together with hidden_from 0 it is drawn
    // unless a test takes that away.
    u->seen_by = 0xFF;
    // Facing, frame and bob at 0 select the sheet's first frame without mirroring or lift, so a
    // test sets just the field it is about.
    u->facing = 0;
    u->frame = 0;
    u->bob = 0;
    return u;
}

// The screen box a sheet of w x h gets for a unit's footprint at map pixel (x, y), camera (0, 0).
struct Box {
    int left, top;
};
Box unit_box(const Unit *u, int w, int h, int lift = 0) {
    // The box is centred on the footprint, whose half width is 16 pixels a tile. A 1 x 1 unit at
    // (96, 128) with a 20 x 24 sheet gets left 96 + 176 + 16 - 10 = 278 and top 128 + 16 + 16 - 12
    // = 148. A positive lift moves the box up and a negative one down.
    return {u->px + VIEW_LEFT + 16 * utype_size[u->type][0] - w / 2,
            u->py + VIEW_TOP + 16 * utype_size[u->type][1] - lift - h / 2};
}

TEST(PcView, TerrainCellsShowTheirMegatilesAndChangedCellsGraphicPlus15) {
    DrawWorld w;
    fresh_frame();
    view_draw_map(0, 0);
    for (int ty = 0; ty < 14; ++ty)
        for (int tx = 0; tx < 14; ++tx)
            ASSERT_EQ(shown_megatile(VIEW_LEFT + 32 * tx, VIEW_TOP + 32 * ty), tile_megatile(tx, ty))
                << tx << "," << ty;
    // Nothing outside the view.
    for (int y = 0; y < GFX_H; ++y)
        for (int x = 0; x < GFX_W; ++x)
            if (x < VIEW_LEFT || x >= VIEW_LEFT + VIEW_SIZE || y < VIEW_TOP || y >= VIEW_TOP + VIEW_SIZE) {
                // The surface is larger than the view and the rest of it belongs to others, so
                // terrain must not spill over any of the four edges.
                ASSERT_EQ(px(x, y), GROUND) << x << "," << y;
            }

    // A felled tree, a damaged wall's high bits, and a graphic past the megatiles.
    map_tiles[map_index(2, 3)] = 30;                                                   // megatile 45
    // Cell (4, 3) has value 16 * 10 + 4 = 164 and graphic 264. The bits in 0x1800 are left out of
    // the comparison with the reference, so the cell still shows megatile 14.
    map_tiles[map_index(4, 3)] = uint16_t(console_graphic(tile_value(4, 3)) | 0x1800); // unchanged
    map_tiles[map_index(5, 3)] = 100; // 115: past 64, megatile 0
    fresh_frame();
    view_draw_map(0, 0);
    EXPECT_EQ(shown_megatile(VIEW_LEFT + 64, VIEW_TOP + 96), 45);
    EXPECT_EQ(shown_megatile(VIEW_LEFT + 128, VIEW_TOP + 96), tile_megatile(4, 3));
    EXPECT_EQ(shown_megatile(VIEW_LEFT + 160, VIEW_TOP + 96), 0);
    // The minimap follows the same rule: graphic 13 + 15 is what cell (14, 0) shows.
    map_tiles[map_index(6, 6)] = 13;
    EXPECT_EQ(map_minimap_color(map_index(6, 6)), map_minimap_color(map_index(14, 0)));
    EXPECT_NE(map_minimap_color(map_index(6, 6)), map_minimap_color(map_index(6, 7)));

    // A camera between tiles at the map's far corner: the cells off the map are black.
    const int cx = 32 * 32 - VIEW_SIZE + 40, cy = 32 * 32 - VIEW_SIZE + 8;
    fresh_frame();
    view_draw_map(cx, cy);
    // Tile (20, 19) has its top-left at screen 176 + 20 * 32 - cx, 16 + 19 * 32 - cy.
    EXPECT_EQ(shown_megatile(VIEW_LEFT + 20 * 32 - cx, VIEW_TOP + 19 * 32 - cy), tile_megatile(20, 19));
    const int first_off = VIEW_LEFT + 32 * 32 - cx;    // first screen column off the map
    const int first_off_row = VIEW_TOP + 32 * 32 - cy; // first screen row off the map
    for (int y = VIEW_TOP; y < VIEW_TOP + VIEW_SIZE; ++y) {
        for (int x = VIEW_LEFT; x < VIEW_LEFT + VIEW_SIZE; ++x) {
            const bool off = x >= first_off || y >= first_off_row;
            // No megatile pixel is 0 here, so black marks exactly the pixels off the map. The test
            // works both ways: no terrain beyond the edge and no black before it.
            ASSERT_EQ(px(x, y) == 0, off) << x << "," << y;
        }
        ASSERT_EQ(px(VIEW_LEFT + VIEW_SIZE, y), GROUND);
    }
    // The partial first column: tile 18 - its right 8 pixels from screen x 176.
    const int c0 = cx / 32, skip = cx % 32;
    EXPECT_EQ(px(VIEW_LEFT, VIEW_TOP + (32 - cy % 32)),
              fx::pc_small_megatile_pixel(tile_megatile(c0, cy / 32 + 1), skip, 0));
}

TEST(PcView, TileLayersComeFromTheLastWholeTileMatrix) {
    const int cells = 32 * 32;
    const Bytes good = matrix_of(32, tile_value);
    Bytes group40_2, high, past;
    for (int i = 0; i < cells; ++i) {
        fx::append_u16(group40_2, uint16_t(16 * 40 + 2)); // megatile 42; no console group 40
        fx::append_u16(high, 2528);                       // past the table: megatile 0
        fx::append_u16(past, uint16_t(16 * 60 + 10));     // megatile 70, past the 64
    }
    struct Case {
        const char *what;
        Bytes entry;
        int result;
        int megatile_at_1_1; // -1 black; -3: tile_megatile
    };
    // The third value of a chunk is the length written in its header, with nullopt for the true
    // one. Chunks are walked by that length: one that claims more than is left is not used, and
    // 0xFFFFFFF0 hides the good chunk behind it. The last matrix that is long enough wins, and
    // with none the map is filled with group 5, variant 0.
    const std::vector<Case> cases = {
        {"one matrix", fx::scn_build({{"DIM ", Bytes(4, 0), std::nullopt}, {"MTXM", good, std::nullopt}}), 0,
         -3},
        {"no matrix: group 5, variant 0", fx::scn_build({{"DIM ", Bytes(4, 0), std::nullopt}}), 0, 5},
        {"a matrix too short for the map",
         fx::scn_build({{"MTXM", Bytes(good.begin(), good.end() - 2), std::nullopt}}), 0, 5},
        {"the last of two", fx::scn_build({{"MTXM", high, std::nullopt}, {"MTXM", group40_2, std::nullopt}}),
         0, 42},
        {"a later chunk past the end is not used",
         fx::scn_build({{"MTXM", good, std::nullopt}, {"MTXM", high, uint32_t(high.size() + 1)}}), 0, -3},
        {"a lying length ends the walk",
         fx::scn_build({{"UNIT", Bytes(4, 0), 0xFFFFFFF0u}, {"MTXM", high, std::nullopt}}), 0, 5},
        {"a tile value past 2527", fx::scn_build({{"MTXM", high, std::nullopt}}), 0, 0},
        {"a megatile number past the megatiles", fx::scn_build({{"MTXM", past, std::nullopt}}), 0, 0},
    };
    for (const Case &c : cases) {
        DrawWorld w(c.entry);
        // Where no console group names the tile, the engine's own tile is the
        // reference, so the PC megatile shows.
        fresh_frame();
        view_draw_map(0, 0);
        // Cell (1, 1) shows 3 + 1 = 4 under the normal matrix, which differs from the 5, 42 and 0
        // the other cases expect.
        const int want = c.megatile_at_1_1 == -3 ? tile_megatile(1, 1) : c.megatile_at_1_1;
        EXPECT_EQ(shown_megatile(VIEW_LEFT + 32, VIEW_TOP + 32), want) << c.what;
    }
}

TEST(PcView, WithoutTileLayersTheViewIsBlack) {
    struct Case {
        const char *what;
        void (*spoil)(DrawWorld &);
    };
    // Each spoiler runs on a world whose layers were built well. A failed rebuild must therefore
    // throw the old layers away, or the view would still show the earlier map.
    const std::vector<Case> cases = {
        {"no map entry", [](DrawWorld &) { EXPECT_EQ(map_build_tile_layers(MAP_ID + 1), -1); }},
        {"no tileset",
         [](DrawWorld &) {
             map_free_tileset();
             EXPECT_EQ(map_build_tile_layers(MAP_ID), -1);
         }},
        {"no map",
         [](DrawWorld &) {
             // The size is put back before drawing, so the black view comes from the failed build
             // and not from a map of size 0.
             map_size = 0;
             EXPECT_EQ(map_build_tile_layers(MAP_ID), -1);
             map_size = 32;
         }},
        {"the tileset freed after the layers were built", [](DrawWorld &) { map_free_tileset(); }},
    };
    for (const Case &c : cases) {
        DrawWorld w;
        c.spoil(w);
        fresh_frame();
        view_draw_map(0, 0);
        // The whole view must be painted black. Pixels left at GROUND would mean the renderer had
        // returned early and kept the former picture.
        for (int y = VIEW_TOP; y < VIEW_TOP + VIEW_SIZE; ++y)
            for (int x = VIEW_LEFT; x < VIEW_LEFT + VIEW_SIZE; ++x)
                ASSERT_EQ(px(x, y), 0) << c.what << " " << x << "," << y;
    }
}

TEST(PcView, FogCoversQuartersBlackWhereUnexploredAndHalfWhereOnlyRemembered) {
    DrawWorld w;
    struct Case {
        const char *what;
        int tx, view, explored;
        const char
            *quarters; // top-left, top-right, bottom-left, bottom-right: '.' clear, '#' black, ':' checkered
    };
    // The view shape decides first: a quarter it leaves open is clear, whatever the explored shape
    // says. A quarter it covers is black if the explored shape covers it too and checkered if not.
    // So view 1 over explored 16 is black except at the bottom right, which view shape 1 leaves
    // open.
    const std::vector<Case> cases = {
        {"in view", 1, 0, 0, "...."},
        {"never seen", 2, 16, 16, "####"},
        {"a damaged value counts as never seen", 3, 200, 200, "####"},
        {"explored, not in view", 4, 16, 0, "::::"},
        {"view shape 1 over explored shape 16", 5, 1, 16, "###."},
        {"view shape 10 (top-left) over explored", 6, 10, 0, ":..."},
        {"view shape 16 over explored shape 13 (bottom-right)", 7, 16, 13, ":::#"},
    };
    for (const Case &c : cases) {
        map_fog_view[map_index(c.tx, 2)] = uint8_t(c.view);
        map_fog_explored[map_index(c.tx, 2)] = uint8_t(c.explored);
    }
    for (int cheat = 0; cheat < 2; ++cheat) {
        // The fog maps stay as they were. The cheat alone has to make every quarter clear.
        cheat_flags = cheat ? CHEAT_REVEAL_MAP : 0;
        fresh_frame();
        view_draw_map(0, 0);
        for (const Case &c : cases) {
            const int x0 = VIEW_LEFT + 32 * c.tx, y0 = VIEW_TOP + 64;
            for (int q = 0; q < 4; ++q) {
                const char want = cheat ? '.' : c.quarters[q];
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        // Bit 0 of q picks the right half and bit 1 the lower half, in the order
                        // of the quarters string.
                        const int sx = x0 + 16 * (q & 1) + x, sy = y0 + 16 * (q >> 1) + y;
                        const uint8_t tile =
                            fx::pc_small_megatile_pixel(tile_megatile(c.tx, 2), sx - x0, sy - y0);
                        // The checker goes by the parity of the screen position, with even sums
                        // black, so it joins up without a seam across tiles.
                        const uint8_t expect = want == '#' || (want == ':' && (sx + sy) % 2 == 0) ? 0 : tile;
                        ASSERT_EQ(px(sx, sy), expect) << c.what << " cheat " << cheat << " quarter " << q;
                    }
            }
        }
    }
}

TEST(PcView, UnitsAreDrawnAtTheirPlaceInTheirFramesColoursAndFacings) {
    DrawWorld w;
    Unit *east = put(roster::SOLDIER, 3, 4, 1);
    east->facing = 2; // column 2
    // The frame drawn is the unit's frame plus its facing column: 1 + 2 = 3, colour 208 + 3 = 211.
    east->frame = 1;  // frame 3: colour 211, remapped for player colour 1
    Unit *west = put(roster::SOLDIER, 8, 4, 0);
    // Facings 5 to 7 have no columns of their own and use 8 - facing, mirrored. Facing 6 becomes
    // column 2, colour 208 + 2 = 210.
    west->facing = 6; // column 2, mirrored
    Unit *hidden = put(roster::SOLDIER, 3, 8, 0);
    // Bit 0 in these masks is player 0, the one who is looking. Setting it here hides the unit,
    // and clearing it in seen_by below does the same.
    hidden->hidden_from = 1;
    Unit *unseen = put(roster::SOLDIER, 5, 8, 0);
    unseen->seen_by = 0xFE;
    Unit *dead = put(roster::SOLDIER, 7, 8, 0);
    dead->state |= US_DEAD;
    Unit *corpse = put(roster::CORPSE, 10, 8, 0);
    corpse->frame = 38;
    corpse->facing = 1; // 30 at most, then the column: frame 31
    ASSERT_TRUE(east && west && hidden && unseen && dead && corpse);
    fresh_frame();
    view_draw_map(0, 0);
    const uint8_t *table1 = gfx_player_color_table(1);

    const Box b = unit_box(east, 20, 24);
    EXPECT_EQ(px(b.left, b.top), MARK);
    EXPECT_EQ(px(b.left + 1, b.top), table1[211]);
    EXPECT_EQ(px(b.left + 19, b.top + 23), table1[211]);
    EXPECT_NE(px(b.left - 1, b.top), table1[211]);
    EXPECT_NE(px(b.left + 20, b.top + 23), table1[211]);
    EXPECT_NE(table1[211], 211) << "the remap shows";

    const Box wb = unit_box(west, 20, 24);
    EXPECT_EQ(px(wb.left + 19, wb.top), MARK) << "mirrored";
    // Player 0's remap leaves the colour as it is in the sheet, so 210 can be compared directly.
    EXPECT_EQ(px(wb.left, wb.top), 210);

    for (const Unit *u : {hidden, unseen, dead}) {
        const Box h = unit_box(u, 20, 24);
        // A soldier's 20 x 24 sheet fits inside its tile, so a tile that shows its whole megatile
        // proves nothing was drawn there.
        EXPECT_EQ(shown_megatile(VIEW_LEFT + 32 * u->tx, VIEW_TOP + 32 * u->ty), tile_megatile(u->tx, u->ty));
        EXPECT_NE(px(h.left + 1, h.top + 1), 208);
    }
    const Box cb = unit_box(corpse, 6, 6);
    EXPECT_EQ(px(cb.left + 2, cb.top + 2), 200 + 31);
}

TEST(PcView, FlyersDrawTheirShadowFirstAndCoverTheGroundUnits) {
    DrawWorld w;
    Unit *soldier = put(roster::SOLDIER, 6, 6, 0);
    Unit *flyer = put(roster::FLYER, 6, 6, 0);
    ASSERT_TRUE(soldier && flyer);
    ASSERT_TRUE(flyer->flags & UF_AIR);
    // The bob lifts the flyer by 3 pixels and pushes its shadow down by the same 3, on top of the
    // shadow's fixed 42. That is why the two boxes below use lifts of 3 and -45.
    flyer->bob = 3;
    fresh_frame();
    view_draw_map(0, 0);
    const Box fb = unit_box(flyer, 28, 16, 3);
    EXPECT_EQ(px(fb.left + 5, fb.top + 5), 220) << "the flyer over the soldier";
    const Box sb = unit_box(soldier, 20, 24);
    // The flyer's box begins 8 + 3 = 11 pixels above its centre and the soldier's 12 above its
    // own, so the probe is taken in the soldier's topmost row.
    EXPECT_EQ(px(sb.left + 1, sb.top), 208) << "the soldier's top above it";
    const Box shadow = unit_box(flyer, 24, 6, -3 - 42);
    EXPECT_EQ(px(shadow.left + 3, shadow.top + 2), 242) << "the shadow's frame 2";
    EXPECT_EQ(px(shadow.left, shadow.top), MARK);
}

TEST(PcView, BuildingsHiddenFromThePlayerShowWhatItLastSaw) {
    DrawWorld w;
    Unit *hall = put(roster::TOWN_HALL, 4, 4, 2);
    ASSERT_NE(hall, nullptr);
    hall->frame = 1;
    struct Case {
        const char *what;
        uint8_t hidden;
        uint8_t fog_frame, fog_look;
        uint32_t cheat;
        int colour; // at the box's inside, -1 none drawn
    };
    // When hidden, the building is drawn from fog_look and fog_frame, and 255 in the frame means
    // there is nothing to show. The remembered look may be another type: soldier frame 2 is colour
    // 208 + 2 = 210. The cheat skips the memory and uses the real frame, 230 + 1 = 231.
    const std::vector<Case> cases = {
        {"seen: its own frame", 0, 3, roster::TOWN_HALL, 0, 231},
        {"hidden: the remembered frame", 1, 3, roster::TOWN_HALL, 0, 233},
        {"hidden, remembered as a soldier", 1, 2, roster::SOLDIER, 0, 210},
        {"hidden and never seen", 1, 255, 255, 0, -1},
        {"hidden, no remembered frame", 1, 255, roster::TOWN_HALL, 0, -1},
        {"hidden, map revealed: its own frame", 1, 255, 255, CHEAT_REVEAL_MAP, 231},
    };
    const uint8_t *table2 = gfx_player_color_table(2);
    for (const Case &c : cases) {
        hall->hidden_from = c.hidden;
        hall->fog_frame = c.fog_frame;
        hall->fog_look = c.fog_look;
        cheat_flags = c.cheat;
        fresh_frame();
        view_draw_map(0, 0);
        // The footprint's centre (4 * 32 + 48, 4 * 32 + 48) is inside either sheet.
        const uint8_t at = px(VIEW_LEFT + 176, VIEW_TOP + 176);
        // The count shows that nothing was queued at all, which the pixel alone could not tell
        // from a sprite drawn elsewhere.
        EXPECT_EQ(map_draw_count, c.colour < 0 ? 0 : 1) << c.what;
        if (c.colour < 0)
            EXPECT_EQ(at, fx::pc_small_megatile_pixel(tile_megatile(5, 5), 16, 16)) << c.what;
        else
            EXPECT_EQ(at, table2[c.colour]) << c.what;
    }
}

TEST(PcView, TwoBurningBuildingsShowTheirFiresAtTheirOwnAnchors) {
    DrawWorld w;
    Unit *a = put(roster::TOWN_HALL, 1, 1, 0);
    Unit *b = put(roster::FARM, 8, 2, 0);
    Unit *hidden = put(roster::FARM, 8, 8, 0);
    ASSERT_TRUE(a && b && hidden);
    // The fire level picks the shared animation record fire - 1, so several buildings use one
    // record. Their own fire_phase keeps them from flickering in step.
    a->fire = 2; // record 1, level 2: frames mod 10
    a->fire_phase = 5;
    b->fire = 1; // record 0, level 1: frames mod 6
    hidden->fire = 1;
    hidden->hidden_from = 1;
    hidden->fog_frame = 0;
    hidden->fog_look = roster::FARM; // no sheet: only its fire could show
    effect_table[1] = {};
    effect_table[1].kind = FIRE_SHEET_KIND;
    effect_table[1].frame = 2;
    effect_table[1].facing = 3; // column 3: (2 + 3 + 5) mod 10 = 0
    effect_table[0] = {};
    effect_table[0].kind = SMOKE_SHEET_KIND;
    effect_table[0].frame = 1;
    // Facing 7 gives column 8 - 7 = 1. The mark is still expected on the left below, as fires use
    // the column but are not mirrored.
    effect_table[0].facing = 7; // column 1: (1 + 1 + 3) mod 6 = 5
    b->fire_phase = 3;
    fresh_frame();
    view_draw_map(0, 0);
    // The anchor: the footprint's centre raised by its height's amount.
    const int ha = utype_size[a->type][1], hb = utype_size[b->type][1];
    // Indexed by footprint height in tiles. The two zeros only fill the places of heights 0 and 1,
    // which no building here has.
    const int raise[5] = {0, 0, -24, -20, -26};
    // The 3 x 3 hall at tile (1, 1) has its anchor at x = 32 + 48 + 176 = 256 and y = 32 + 48 - 20
    // + 16 = 76.
    const int ax = a->px + 16 * utype_size[a->type][0] + VIEW_LEFT,
              ay = a->py + 16 * ha + raise[ha] + VIEW_TOP;
    const int bx = b->px + 16 * utype_size[b->type][0] + VIEW_LEFT,
              by = b->py + 16 * hb + raise[hb] + VIEW_TOP;
    // The 16 x 20 fire sheet is centred on the anchor, so its box starts 8 left and 10 above. The
    // 12 x 12 smoke sheet starts 6 left and 6 above.
    EXPECT_EQ(px(ax - 8, ay - 10), MARK);
    EXPECT_EQ(px(ax - 7, ay - 10), 170 + 0);
    EXPECT_EQ(px(ax + 7, ay + 9), 170 + 0);
    EXPECT_EQ(px(bx - 6, by - 6), MARK);
    EXPECT_EQ(px(bx - 5, by - 6), 180 + 5);
    EXPECT_EQ(px(bx + 5, by + 5), 180 + 5);
    const int hx = hidden->px + 16 * utype_size[hidden->type][0] + VIEW_LEFT;
    const int hy = hidden->py + 16 * hb + raise[hb] + VIEW_TOP;
    EXPECT_EQ(px(hx, hy), terrain_at(hx, hy)) << "no fire over a building hidden from the player";
}

TEST(PcView, EffectsShowWhereTheirBlockIsSeenCentredOnTheirPlace) {
    struct Case {
        const char *what;
        int px, py;
        uint8_t status, facing, frame;
        bool unseen_block; // every tile of its 3 x 3 block unseen by player 0
        uint32_t cheat;
        int colour; // at the centre; -1: the terrain
        bool mirrored;
    };
    // The colour is 190 plus frame plus column. Facing 2 with frame 1 gives 193, and facing 6 with
    // frame 0 uses column 8 - 6 = 2 and gives 192, mirrored.
    const std::vector<Case> cases = {
        {"seen", 100, 100, 0, 2, 1, false, 0, 193, false},
        {"facing west: mirrored", 200, 100, 0, 6, 0, false, 0, 192, true},
        {"its block unseen", 300, 100, 0, 0, 0, true, 0, -1, false},
        {"its block unseen, map revealed", 100, 260, 0, 0, 0, true, CHEAT_REVEAL_MAP, 190, false},
        {"a new record", 200, 260, EFS_NEW, 0, 0, false, 0, -1, false},
        {"a free record", 300, 260, EFS_FREE, 0, 0, false, 0, -1, false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case &c = cases[k];
        DrawWorld w;
        // Records 0 and 1 are the ones the fires use, so the effects start at record 2.
        EffectRecord &e = effect_table[2 + k];
        e = {};
        e.px = int16_t(c.px);
        e.py = int16_t(c.py);
        e.kind = BLAST_KIND;
        e.status = c.status;
        e.facing = c.facing;
        e.frame = c.frame;
        // An effect is shown if some tile of its block is seen, so all nine have to be marked. For
        // (300, 100) the centre is tile (9, 3) and the block runs from (8, 2) to (10, 4).
        if (c.unseen_block)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    map_visibility[map_index(c.px / 32 + dx, c.py / 32 + dy)] = 1;
        cheat_flags = c.cheat;
        fresh_frame();
        view_draw_map(0, 0);
        const int sx = VIEW_LEFT + c.px, sy = VIEW_TOP + c.py;
        EXPECT_EQ(px(sx, sy), c.colour < 0 ? terrain_at(sx, sy) : c.colour) << c.what;
        if (c.colour >= 0) {
            // The 10 x 8 sheet starts 5 left of and 4 above the place. Its marked column is at -5,
            // or at -5 + 9 = 4 when mirrored.
            EXPECT_EQ(px(c.mirrored ? sx + 4 : sx - 5, sy - 4), MARK) << c.what;
        }
        // The table is global, so a record left in use could still be drawn in the next case's
        // frame.
        e.status = EFS_FREE;
    }
}

TEST(PcView, TheFrameQueuesBuildingsGroundLayersFiresEffectsThenFlyers) {
    DrawWorld w;
    // The units are made in a different order from the one expected below, so the result comes
    // from the drawing passes and not from the order of creation.
    Unit *flyer = put(roster::FLYER, 2, 2, 0);
    Unit *worker = put(roster::WORKER, 3, 3, 0);
    Unit *diver = put(roster::SOLDIER, 4, 3, 0);
    Unit *hall = put(roster::TOWN_HALL, 6, 6, 0);
    ASSERT_TRUE(flyer && worker && diver && hall);
    utype_flags[roster::SOLDIER] |= UTF_SUBMERGED; // layer 0
    // Level 1 plays record 0, which is why the smoke kind is put there.
    hall->fire = 1;
    effect_table[0] = {};
    effect_table[0].kind = SMOKE_SHEET_KIND;
    EffectRecord &blast = effect_table[2];
    blast = {};
    blast.kind = BLAST_KIND;
    blast.px = 300;
    blast.py = 300;
    view_draw_map(0, 0);
    const std::vector<const SpriteSheet *> want = {
        map_unit_sprite(roster::TOWN_HALL), map_unit_sprite(roster::SOLDIER),
        map_unit_sprite(roster::WORKER),    map_effect_sprite(SMOKE_SHEET_KIND),
        map_effect_sprite(BLAST_KIND),      map_shadow_sprite(),
        map_unit_sprite(roster::FLYER)};
    // Four units give seven items: the flyer adds its shadow, and the fire and the blast make one
    // each.
    ASSERT_EQ(map_draw_count, int(want.size()));
    for (size_t k = 0; k < want.size(); ++k) {
        ASSERT_NE(want[k], nullptr) << k;
        EXPECT_EQ(map_draw_list[k].sheet, want[k]) << k;
    }
    // Each layer alone.
    for (int layer = 0; layer < 3; ++layer) {
        // map_queue_units appends to the list, so the count has to be cleared for each layer.
        // Layer 2 queues two items, the shadow before its flyer, and the last item is the unit
        // itself in every layer.
        map_draw_count = 0;
        map_queue_units(layer, VIEW_LEFT, VIEW_TOP);
        EXPECT_EQ(map_draw_count, layer == 2 ? 2 : 1) << layer;
        EXPECT_EQ(map_draw_list[map_draw_count - 1].sheet, want[layer == 0   ? 1
                                                                : layer == 1 ? 2
                                                                             : 6])
            << layer;
    }
}

TEST(PcView, TheDrawListKeepsBoxesThatMeetTheViewAndDropsThe1201st) {
    DrawWorld w;
    const SpriteSheet *s = map_unit_sprite(roster::SOLDIER); // 20 x 24
    ASSERT_NE(s, nullptr);
    struct Case {
        const char *what;
        int left, top;
        bool kept;
    };
    // The view spans columns 176 to 623 and rows 16 to 463. Right and bottom edges are exclusive:
    // a box from 157 ends at 177 and still covers column 176, while one from 156 ends at 176 and
    // covers nothing.
    const std::vector<Case> cases = {
        {"inside", 300, 200, true},          {"left edge 623", 623, 200, true},
        {"left edge 624", 624, 200, false},  {"right edge 177", 157, 200, true},
        {"right edge 176", 156, 200, false}, {"top edge 463", 300, 463, true},
        {"top edge 464", 300, 464, false},   {"bottom edge 17", 300, -7, true},
        {"bottom edge 16", 300, -8, false},
    };
    for (const Case &c : cases) {
        map_draw_count = 0;
        // A box's left is x + off_x + 16 w - width / 2.
        map_queue_sprite(s, 0, 0, c.left + 10, c.top + 12, 0, 0, 0, nullptr, 0, 0);
        EXPECT_EQ(map_draw_count, c.kept ? 1 : 0) << c.what;
    }
    map_draw_count = 0;
    map_queue_sprite(nullptr, 0, 0, 300, 200, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(map_draw_count, 0) << "no sheet";
    // One call more than the list holds. The extra one must be ignored, as writing it would run
    // past the end of map_draw_list.
    for (int i = 0; i < 1201; ++i) map_queue_sprite(s, 0, 0, 300, 200, 1, 1, 0, nullptr, 0, 0);
    EXPECT_EQ(map_draw_count, MAP_DRAW_ITEMS);
    // Starting with one free place, the two calls differ in frame and flip, so the item found
    // there shows which of them was kept.
    map_draw_count = MAP_DRAW_ITEMS - 1;
    map_queue_sprite(s, 3, 1, 300, 200, 1, 1, 0, nullptr, 0, 0);
    map_queue_sprite(s, 4, 0, 300, 200, 1, 1, 0, nullptr, 0, 0);
    EXPECT_EQ(map_draw_list[MAP_DRAW_ITEMS - 1].frame, 3) << "the 1200th kept, the 1201st dropped";
    EXPECT_EQ(map_draw_list[MAP_DRAW_ITEMS - 1].flip, 1);
}

TEST(PcView, EachBandIsCompleteBeforeTheNextAndTheOverlayRunsPerBand) {
    DrawWorld w;
    // A tall sheet across two bands: drawn whole though the second band's terrain comes later.
    Unit *u = put(roster::TOWN_HALL, 4, 0, 0);
    ASSERT_NE(u, nullptr);
    // The hook is a plain function pointer, so its lambda cannot capture. A static can be used
    // without capture, but it keeps its contents when the test is repeated and has to be cleared.
    static std::vector<GfxClip> clips;
    clips.clear();
    view_overlay_hook = [] { clips.push_back(gfx_clip); };
    fresh_frame();
    // Set after fresh_frame, which resets the clip. The top of 20 lies below VIEW_TOP, yet the
    // first band is expected to start at VIEW_TOP, so the bands replace the caller's rectangle and
    // do not intersect with it.
    gfx_clip = {10, 20, 630, 470};
    view_draw_map(0, 0);
    EXPECT_EQ(gfx_clip.left, 10);
    EXPECT_EQ(gfx_clip.bottom, 470) << "the clip rectangle is restored";
    // The view is 448 pixels high, which makes 14 bands of 32.
    ASSERT_EQ(clips.size(), 14u);
    for (size_t k = 0; k < clips.size(); ++k) {
        EXPECT_EQ(clips[k].left, VIEW_LEFT);
        EXPECT_EQ(clips[k].right, VIEW_LEFT + VIEW_SIZE);
        EXPECT_EQ(clips[k].top, VIEW_TOP + 32 * int(k));
        EXPECT_EQ(clips[k].bottom, VIEW_TOP + 32 * int(k) + 32);
    }
    const Box b = unit_box(u, 80, 70);
    // The box covers rows 29 to 98 and so passes through the bands starting at 16, 48 and 80. Each
    // band must draw its own part of the sprite after its terrain, or a later band would wipe out
    // the lower rows.
    for (int y = std::max(b.top, VIEW_TOP); y < b.top + 70; ++y) ASSERT_EQ(px(b.left + 40, y), 230) << y;

    // The fog of each band lies over its sprites: a building remembered in an
    // explored cell out of view is checkered like the ground.
    view_overlay_hook = nullptr;
    u->hidden_from = 1;
    u->fog_frame = 1;
    u->fog_look = roster::TOWN_HALL;
    // The sheet covers map tiles 4 to 6 across and 0 to 2 down, so this area takes it in with room
    // to spare. The explored map is left open, which gives the checkered fog and not the black
    // one.
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 3; tx < 9; ++tx) map_fog_view[map_index(tx, ty)] = FOG_NEVER_SEEN;
    fresh_frame();
    view_draw_map(0, 0);
    for (int y = std::max(b.top, VIEW_TOP); y < b.top + 70; ++y) {
        const int x = b.left + 40;
        // The even pixels are black and the odd ones show the remembered frame, 230 + 1 = 231. Fog
        // drawn before the sprites would leave the building solid.
        ASSERT_EQ(px(x, y), (x + y) % 2 == 0 ? 0 : 231) << y;
    }
}

} // namespace
