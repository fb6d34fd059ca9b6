// Fuzz target of the unit-data and upgrade images: the first input byte
// picks the reader (the default unit-data image, the upgrade image, or a
// scenario whose UDTA and UGRD sections are the rest of the input, split by
// a u16 length), the rest is its data. Whatever loads is then used the way
// play uses it: an image's tables make one unit of every type on a small map
// that looks for a target, rolls a blow and dies; a scenario starts its
// level and plays a few steps. So sizes, ranges and kinds that index other
// tables are exercised.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/combat.h"
#include "engine/eng.h"
#include "engine/map.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/scenario.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;
// The synthetic world's archive: the default tables for the image readers.
fx::MemFile *world_file = nullptr;
enum Reader : uint8_t { UNIT_IMAGE = 0, UPGRADE_IMAGE = 1, SCENARIO = 2, READERS = 3 };

Bytes with_reader(Reader r, const Bytes &rest) {
    Bytes b{uint8_t(r)};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
Bytes sections(const Bytes &udta, const Bytes &ugrd) {
    Bytes b;
    fx::append_u16(b, uint16_t(udta.size()));
    b.insert(b.end(), udta.begin(), udta.end());
    b.insert(b.end(), ugrd.begin(), ugrd.end());
    return b;
}

void write_seeds(const fz::SeedFn &seed) {
    seed("unit-image", with_reader(UNIT_IMAGE, fx::roster_unit_data().image()));
    seed("upgrade-image", with_reader(UPGRADE_IMAGE, fx::roster_upgrade_data().image()));
    seed("scenario", with_reader(SCENARIO, sections(fx::roster_unit_data().udta_section(),
                                                    fx::roster_upgrade_data().ugrd_section())));
    seed("scenario-defaults", with_reader(SCENARIO, sections(fx::roster_unit_data().udta_section(1),
                                                             fx::roster_upgrade_data().ugrd_section(1))));
}

// The crossing map with the given sections, started as a level (in an
// archive of the world's entries) and played for a few logic steps, so the
// loaded tables drive movement, animation, sight and fights.
void play_scenario(const Bytes &udta, const Bytes &ugrd) {
    fx::ScenarioSpec spec = fx::world_map_spec(fx::WORLD_CROSSING);
    spec.udta = udta;
    spec.ugrd = ugrd;
    auto entries = fx::world_entries();
    entries[fx::WORLD_CROSSING] = fx::scenario_build(spec);
    fx::MemFile file(fx::archive_of(entries));
    res_close_all();
    if (res_open(&file, fx::mem_read) != 0) fz::fail("the scenario's archive does not open");
    regions_reset();
    map_id = fx::WORLD_CROSSING;
    campaign = 0;
    human = 1;
    race = RACE_UNSET;
    era_override = -1;
    resources = 0;
    if (eng_start_game() == ENG_STARTED)
        for (int frame = 0; frame < 96 && mode == MODE_RUNNING; ++frame) game_pace_step();
    res_close_all();
    if (res_open(world_file, fx::mem_read) != 0) fz::fail("the world archive does not open");
}

// One unit of every type on an open 24 x 24 map, as play would use them.
void use_tables() {
    std::vector<std::string> rows(24, std::string(24, '.'));
    rows[20] = std::string(24, '~');
    std::memset(&eng_region2.map_layers, 0, sizeof eng_region2.map_layers);
    fx::ascii_map(rows, 24);
    unit_pool_init();
    zlist_clear();
    player_kind[0] = 0;
    player_kind[1] = 1;
    HostilityMatrix[0][1] = HostilityMatrix[1][0] = 1;
    std::vector<Unit *> units;
    eng_region2.players.game_loading = 1;
    for (int type = 0; type < UTYPE_COUNT; ++type) {
        const int x = (type * 5) % 23, y = (type / 5) % 23;
        if (Unit *u = unit_create(x * 32, y * 32, type, type & 1)) units.push_back(u);
    }
    eng_region2.players.game_loading = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        Unit *u = units[i];
        Unit *other = units[(i + 1) % units.size()];
        (void)combat_best_target(u, int(i & 1));
        (void)combat_can_attack(u, other);
        combat_apply_damage(u, other, combat_roll_damage(u, other));
        (void)combat_attack_rating(u);
    }
    for (Unit *u : units) unit_destroy_if_alive(u);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    world_file = new fx::MemFile(fx::archive_of(fx::world_entries()));
    if (res_open(world_file, fx::mem_read) != 0) fz::fail("the world archive does not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t *rest = data + 1;
    const size_t n = size - 1;
    fx::roster_world({}, 24, false);
    switch (data[0] % READERS) {
    case UNIT_IMAGE:
        if (utype_load_table(rest, n, data[0] & 0x80 ? 1 : 0) != 0) return 0;
        break;
    case UPGRADE_IMAGE:
        if (utype_load_upgrades(rest, n) != 0) return 0;
        break;
    default: {
        const size_t split = n >= 2 ? size_t(rest[0] | rest[1] << 8) : 0;
        const size_t at = n >= 2 ? 2 : n;
        const size_t first = split < n - at ? split : n - at;
        play_scenario(Bytes(rest + at, rest + at + first), Bytes(rest + at + first, rest + n));
        return 0;
    }
    }
    use_tables();
    return 0;
}
