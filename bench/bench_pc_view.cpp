// The PC map view on a busy screen: 14 bands of terrain through the tile
// cache, a fog edge across the right of the view, 40 units and 6 buildings,
// next to a plain copy of a whole picture into the surface in the same run
// (the floor of any frame).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/map.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "pc/arc.h"
#include "pc/gfx.h"
#include "pc/view.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcmap.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

constexpr uint32_t MAP_ID = 1281;

// Held for the whole run: the destructor takes the members down in reverse order, so the archive
// goes before the temporary directory.
struct Setup {
    fx::TempDir dir;
    std::unique_ptr<fx::MountedArchive> console;
    std::vector<uint8_t> picture = std::vector<uint8_t>(GFX_W * GFX_H);
    Setup() {
        fx::unit_world({}, 64);
        fx::Bytes mtxm;
        std::vector<fx::TileGroup> groups(48);
        // Group g, variant v holds 16 * g + v, so a tile number read from the map equals its place
        // in this table.
        for (int g = 0; g < 48; ++g)
            for (int v = 0; v < 16; ++v) groups[size_t(g)][size_t(v)] = uint16_t(16 * g + v);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int i = map_index(x, y);
                // Cell (5, 3) gives (35 + 39) % 48 = 26, so 16 * 26 + 5 = 421: group 26, variant
                // 5.
                const uint16_t f = uint16_t(16 * ((x * 7 + y * 13) % 48) + x % 16);
                fx::append_u16(mtxm, f);
                map_tiles[i] = f;
                // The right part of the view lies in fog edges and cover.
                map_fog_view[i] = uint8_t(x < 9 ? 0 : x < 12 ? 1 + (x + y) % 15 : 16);
                // Columns 9 to 11 are edges in the view layer but still 0 here, so the two layers
                // change at different columns.
                map_fog_explored[i] = uint8_t(x < 12 ? 0 : x < 13 ? 5 : 16);
            }
        console = std::make_unique<fx::MountedArchive>(
            std::map<uint32_t, fx::Bytes>{{MAP_ID, fx::scn_build({{"MTXM", mtxm, std::nullopt}})},
                                          {TILE_GROUP_ENTRY[0], fx::tile_groups(groups)}});
        std::map<int, fx::Bytes> maindat = fx::pc_tileset_entries(0, fx::pc_small_tileset());
        fx::PcSpriteTable table;
        const int looks[3] = {r::SOLDIER, r::WORKER, r::FARM};
        for (int k = 0; k < 3; ++k) {
            // The reference and the archive entry below share the number 600 + k; change both
            // together.
            table.era[0][size_t(looks[k])] = fx::pc_sprite_ref(600 + k);
            maindat[600 + k] =
                fx::pc_marker_sheet(k == 2 ? 64 : 32, k == 2 ? 64 : 32, 8, uint8_t(200 + 8 * k), 250);
        }
        maindat[fx::PC_SPRITE_TABLE] = fx::pc_sprite_table(table);
        fx::write_file(dir / "MAINDAT.KLV", fx::pc_archive_file(maindat));
        // The archive file must be on disk before this call, and the tileset load below comes
        // after it.
        arc_open(ARC_MAINDAT, dir.path().string().c_str());
        // A failed load stops the program, so a half-built scene is never timed.
        if (map_load_tileset(0) != 0 || map_build_tile_layers(MAP_ID) != 0) std::abort();
        for (int n = 0; n < 6; ++n) fx::unit_world_load(r::FARM, 1 + 3 * n, 1, 0);
        // Rows of 14 at y = 4, 6 and 8: n = 30 lands at x = 3, y = 8.
        for (int n = 0; n < 40; ++n) {
            Unit *u = fx::unit_world_place(n % 2 ? r::SOLDIER : r::WORKER, 1 + n % 14, 4 + n / 14 * 2,
                                           n % 3 ? 0 : 1);
            if (!u) std::abort();
            u->hidden_from = 0;
        }
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
        gfx_target = pc_frame;
    }
};

// Built on the first call and shared; both benchmarks call it before their loops, which keeps the
// building out of the timing.
Setup &setup() {
    static Setup s;
    return s;
}

void BM_CopyPicture(benchmark::State &state) {
    const Setup &s = setup();
    for (auto _ : state) {
        // The length comes from pc_frame, so the picture must hold at least that many bytes.
        std::memcpy(pc_frame, s.picture.data(), sizeof pc_frame);
        benchmark::DoNotOptimize(pc_frame[7]);
    }
}
BENCHMARK(BM_CopyPicture);

void BM_PcMapViewFrame(benchmark::State &state) {
    setup();
    for (auto _ : state) {
        view_draw_map(16, 8);
        // Reading one pixel, row 100 and column 300, makes the drawn result count as used.
        benchmark::DoNotOptimize(pc_frame[GFX_W * 100 + 300]);
    }
}
BENCHMARK(BM_PcMapViewFrame);

} // namespace

// Defines main for the whole program, so benchmarks registered in other linked files run from here
// and a second one would clash.
BENCHMARK_MAIN();
