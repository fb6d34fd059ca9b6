// Fuzz target of the save loader from memory: the input is a save file. It
// is checked and loaded as it is, and once more with its checksum made good,
// so that mutations reach the zero-run decoder and the state checks. A
// refused save must leave the running game as it was and be refused by the
// check with the same result; an accepted one must be accepted by both and
// then step without fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

void run(int steps) {
    fx::world_run_steps(steps);
}

void start_battle() {
    regions_reset();
    if (!fx::world_start_battle(0)) fz::fail("the battle map does not start");
}

Bytes save_now(const char *title) {
    std::vector<uint8_t> out;
    if (sav_build(out, title, nullptr, 0) != 0) fz::fail("no save image");
    return out;
}

void write_seeds(const fz::SeedFn &seed) {
    static fx::World world;
    start_battle();
    seed("start", save_now("start"));
    run(120);
    seed("marching", save_now("marching"));
    run(250);
    seed("fighting", save_now(nullptr));
}

// The game every input is loaded over, restored before each one.
EngineRegion1 base1;
EngineRegion2 base2;
uint8_t base_session[SESSION_BLOCK_SIZE];

void restore_base() {
    eng_region1 = base1;
    eng_region2 = base2;
    if (eng_load_session(base_session, sizeof base_session) != 0) fz::fail("the base session does not load");
}

// The running game as it was before an input, to compare with after it.
EngineRegion1 before1;
EngineRegion2 before2;
uint8_t before_session[SESSION_BLOCK_SIZE];

void remember() {
    before1 = eng_region1;
    before2 = eng_region2;
    eng_save_session(before_session, sizeof before_session);
}

bool unchanged() {
    uint8_t session[SESSION_BLOCK_SIZE];
    eng_save_session(session, sizeof session);
    return std::memcmp(&before1, &eng_region1, sizeof before1) == 0 &&
           std::memcmp(&before2, &eng_region2, sizeof before2) == 0 &&
           std::memcmp(before_session, session, sizeof session) == 0;
}

void try_load(const uint8_t *data, size_t size) {
    restore_base();
    remember();
    const int checked = sav_check_memory(data, size, 0);
    const int loaded = sav_load_memory(data, size, nullptr, 0);
    FZ_CHECK(checked == loaded);
    if (loaded != SAV_OK) {
        FZ_CHECK(loaded == SAV_OTHER_BUILD || loaded == SAV_DAMAGED);
        FZ_CHECK(unchanged());
        return;
    }
    // A state that passed the checks steps without fault.
    run(3);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    static fx::World world;
    world.data().use_trace("/dev/null");
    start_battle();
    run(200);
    base1 = eng_region1;
    base2 = eng_region2;
    eng_save_session(base_session, sizeof base_session);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    try_load(data, size);
    if (size >= SAV_CRC_BYTES) {
        std::vector<uint8_t> fixed(data, data + size);
        const uint32_t crc = sav_crc32(0, fixed.data(), size - SAV_CRC_BYTES);
        for (int i = 0; i < 4; ++i) fixed[size - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
        try_load(fixed.data(), fixed.size());
    }
    return 0;
}
