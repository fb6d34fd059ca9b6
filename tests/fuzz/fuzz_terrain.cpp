// Fuzz target of the terrain tables: the input is the era's tile-group table
// and its wall, forest and rock edit tables (three u16 lengths, then the four
// entries), served as archive entries. They are loaded as a level start
// loads them, converting a drawn map, and then every edit of play runs on
// it: trees felled, rock blasted, walls built, connected and destroyed, and
// the regions of opened cells spread.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/map.h"
#include "engine/regions.h"
#include "engine/terrain.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;
constexpr int SIDE = 12;
const std::vector<std::string> ROWS = {
    "....TTTT....", "...TTTTTT...", "..RRR..w#...", "..RRR..ww...", "....~~~~....", "...c~~~~c...",
    "..T.....R...", "#w#w#..TTT..", "......RRRR..", ".x.j....T...", "..n.a.......", "T..........R",
};

Bytes pack(const Bytes &groups, const Bytes &walls, const Bytes &forest, const Bytes &rock) {
    Bytes b;
    for (const Bytes *p : {&groups, &walls, &forest}) fx::append_u16(b, uint16_t(p->size()));
    for (const Bytes *p : {&groups, &walls, &forest, &rock}) b.insert(b.end(), p->begin(), p->end());
    return b;
}

void write_seeds(const fz::SeedFn &seed) {
    auto e = fx::world_entries();
    const uint32_t edits = TILE_EDIT_ENTRY[0];
    seed("world", pack(e[TILE_GROUP_ENTRY[0]], e[edits], e[edits + 1], e[edits + 2]));
    seed("small", pack(fx::tile_groups({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}),
                       fx::edit_table({fx::edit_row_all(3), fx::edit_row_all(80, 4096)}),
                       fx::edit_table({fx::edit_row_all(5000)}), fx::edit_table({}, 12)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    const uint8_t *at = data + 6;
    const uint8_t *end = data + size;
    Bytes parts[4];
    for (int i = 0; i < 3; ++i) {
        const size_t want = size_t(data[2 * i] | data[2 * i + 1] << 8);
        const size_t n = want < size_t(end - at) ? want : size_t(end - at);
        parts[i] = Bytes(at, at + n);
        at += n;
    }
    parts[3] = Bytes(at, end);

    regions_reset();
    fx::ascii_map(ROWS, SIDE);
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x)
            map_tiles[map_index(x, y)] =
                uint16_t(fx::scn_tile_value(ROWS[size_t(y)][size_t(x)]) | ((x + y) & 15));
    fx::MountedArchive archive(fx::terrain_entries(0, parts[0], parts[1], parts[2], parts[3]));
    if (!archive.ok()) return 0;
    if (tile_load_tileset_groups(0) != 0) return 0;
    if (tile_load_fix_tables(0) != 0) return 0;
    // The edits of play, spread over the cells.
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const int kind = (x * 7 + y * 3) & 7;
            switch (kind) {
            case 0:
                tile_fix_forest_at(x, y, 1);
                break;
            case 1:
                tile_fix_neighbours(x, y);
                break;
            case 2:
                tile_wall_destroyed(x, y);
                break;
            case 3:
                tile_place_wall(x, y, x & 1);
                break;
            case 4:
                tile_wall_connect(x, y);
                (void)tile_wall_code(x, y);
                break;
            case 5:
                tile_reserve_tree(x, y);
                tile_unreserve_tree(x, y);
                break;
            case 6:
                tile_spread_region(x, y, 2);
                break;
            default: {
                uint32_t pos = map_pack(x, y);
                (void)tile_find_near_tree(&pos, 6);
                break;
            }
            }
        }
    return 0;
}
