// The console map view on a busy screen: 300 terrain blocks through the tile
// cache, a fog edge across the screen, 40 units and 6 buildings with their
// outlines and bars selected, next to a plain copy of a whole picture into
// the framebuffer in the same run (the floor of any frame).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "console/gfx.h"
#include "console/hud.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "tests/fixtures/gfxset.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

struct Setup {
    std::unique_ptr<fx::MountedArchive> art;
    std::vector<uint16_t> picture = std::vector<uint16_t>(FB_W * FB_H);
    Setup() {
        fx::unit_world({}, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int i = map_index(x, y);
                map_tiles[i] = uint16_t(1 + (x * 7 + y * 13) % 250);
                // The right third of the screen lies in fog edges and cover.
                map_fog_view[i] = uint8_t(x < 13 ? 0 : x < 16 ? 1 + (x + y) % 15 : 16);
                map_fog_explored[i] = uint8_t(x < 16 ? 0 : x < 18 ? 5 : 16);
            }
        for (int a = 0; a < 127; ++a) {
            utype_sheet_offset[a] = uint16_t(fx::GFX_SET_BASE);
            utype_sheet_default[a] = uint16_t(a);
        }
        art = std::make_unique<fx::MountedArchive>(fx::gfx_set_entries());
        if (!art->ok() || view_load_graphics(0) != 0) std::abort();
        for (int n = 0; n < 6; ++n) fx::unit_world_load(r::FARM, 1 + 3 * n, 1, 0);
        hud_reset_selection();
        for (int n = 0; n < 40; ++n) {
            Unit *u = fx::unit_world_place(n % 2 ? r::SOLDIER : r::WORKER, 1 + n % 14, 4 + n / 14 * 2,
                                           n % 3 ? 0 : 1);
            if (!u) std::abort();
            u->hidden_from = 0;
            if (n < 9) {
                hud_selection.units[hud_selection.count++] = u;
                u->state |= US_SELECTED;
            }
        }
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t(i * 7 & 0x7FFF);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_CopyPicture(benchmark::State &state) {
    const Setup &s = setup();
    for (auto _ : state) {
        std::memcpy(framebuffer, s.picture.data(), sizeof framebuffer);
        benchmark::DoNotOptimize(framebuffer[7][7]);
    }
}
BENCHMARK(BM_CopyPicture);

void BM_MapViewFrame(benchmark::State &state) {
    setup();
    for (auto _ : state) {
        view_draw_map(0, 0);
        hud_draw_overlays(0, 0, 0);
        benchmark::DoNotOptimize(framebuffer[7][7]);
    }
}
BENCHMARK(BM_MapViewFrame);

} // namespace
