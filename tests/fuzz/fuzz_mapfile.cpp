// Fuzz target of the scenario reader: the input is a scenario file. The
// header pass runs on the level globals and, when it succeeds, the body pass
// creates the map and its units the way a level start does. The default
// unit, upgrade and terrain data come from the synthetic world's archive.
#include <cstdint>
#include <cstring>

#include "engine/mapfile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

void write_seeds(const fz::SeedFn &seed) {
    for (uint32_t id : fx::world_map_ids())
        seed("world-" + std::to_string(id), fx::scenario_build(fx::world_map_spec(id)));
    fx::ScenarioSpec spec;
    spec.description = "Everything given";
    spec.era = 1;
    spec.side = 64;
    spec.height = 60;
    spec.udta = fx::scn_data_section(fx::roster_unit_data().image());
    spec.ugrd = fx::scn_data_section(fx::roster_upgrade_data().image());
    spec.alow = fx::scn_allow([](int a, int p) { return uint32_t(0x100 * a + p); });
    spec.aipl = std::array<uint8_t, 16>{};
    spec.kinds = {0, 1, 6, 7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};
    spec.map = {"....~~~~", "....~~~~", "........"};
    spec.units = {{0, 0, 92, 15, 0}, {5, 0, 93, 15, 4}, {0, 4, 2, 1, 1},  {2, 4, 58, 1, 9},
                  {5, 4, 2, 2, 0},   {6, 4, 2, 3, 0},   {7, 4, 94, 0, 0}, {9, 4, 100, 15, 0}};
    seed("full", fx::scenario_build(spec));
    seed("plain", fx::scenario_build(fx::ScenarioSpec{}));
}

// The main archive of the synthetic world, open for the whole run.
fx::MemFile *world_file = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    world_file = new fx::MemFile(fx::archive_of(fx::world_entries()));
    if (res_open(world_file, fx::mem_read) != 0) fz::fail("the world archive does not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    regions_reset();
    if (mapfile_load_header(data, size) != 0) return 0;
    // What level start does between the two passes.
    if (tile_load_fix_tables(map_era) != 0) return 0;
    std::memset(&eng_region2.map_layers, 0, sizeof eng_region2.map_layers);
    unit_pool_init();
    local_player = 0;
    eng_region2.players.game_loading = 1;
    (void)mapfile_load_body(data, size, int32_t(size & 1));
    eng_region2.players.game_loading = 0;
    return 0;
}
