// The map-view and interface tests' world: the roster's unit world with every
// appearance in the era-0 graphics set's shared pack, the set mounted and
// loaded, the map's tiles numbered by position and the whole map in view.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/gfx.h"
#include "console/hud.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "tests/fixtures/gfxset.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitworld.h"

namespace mv {

// Tile graphic of (x, y) in the test world: 1-126, so that neighbours differ
// and the cache slots 0 and 127 stay free for the tests' own graphics.
inline uint16_t tile_at(int x, int y) {
    return uint16_t(1 + (x + 20 * y) % 126);
}

struct ViewWorld {
    std::unique_ptr<fx::MountedArchive> art;

    explicit ViewWorld(int side = 32, const fx::GfxSetSpec &spec = {},
                       const std::vector<std::string> &rows = {}) {
        fx::unit_world(rows, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int i = map_index(x, y);
                map_tiles[i] = tile_at(x, y);
                map_fog_view[i] = 0;
                map_fog_explored[i] = 0;
                map_visibility[i] = 0;
            }
        for (int a = 0; a < 127; ++a) {
            utype_sheet_offset[a] = uint16_t(fx::GFX_SET_BASE);
            utype_sheet_default[a] = uint16_t(a);
            utype_sheet_era0[a] = 0xFFFF;
        }
        art = std::make_unique<fx::MountedArchive>(fx::gfx_set_entries(spec));
        EXPECT_TRUE(art->ok());
        reveal_all = 0;
        cheat_flags = 0;
        command_hook = nullptr;
    }
};

inline uint16_t px(int x, int y) {
    return framebuffer[y][x];
}

// Mode-0 blend of a semi-transparent texel over a pixel.
inline uint16_t average(uint16_t d, uint16_t f) {
    uint16_t out = 0;
    for (int s = 0; s < 15; s += 5) out = uint16_t(out | (((d >> s) & 31) + ((f >> s) & 31)) / 2 << s);
    return out;
}

// A unit of the roster, visible to everybody; a building as a scenario
// load makes it (complete, in its own appearance).
inline Unit *place(int type, int tx, int ty, int owner) {
    Unit *u =
        type < 58 ? fx::unit_world_place(type, tx, ty, owner) : fx::unit_world_load(type, tx, ty, owner);
    EXPECT_NE(u, nullptr) << type << " at " << tx << "," << ty;
    if (u) u->hidden_from = 0; // as the fog pass leaves a unit in view
    return u;
}

} // namespace mv
