// Fuzz target of the session block a save carries: the input is loaded with
// eng_load_session into a game started on the synthetic world. A refused
// block must change nothing (the session image and both state regions hash
// the same before and after); a loaded one must leave a queue and options
// the next logic steps can run with. Each input starts from the same game.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/eng.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

Bytes session_image() {
    Bytes b(SESSION_BLOCK_SIZE);
    eng_save_session(b.data(), b.size());
    return b;
}

bool start() {
    regions_reset();
    return eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0) == ENG_STARTED;
}

void write_seeds(const fz::SeedFn &seed) {
    static fx::World world;
    if (!start()) fz::fail("the crossing map does not start");
    seed("fresh", session_image());
    const uint8_t speed_3[1] = {3};
    eng_post_command(39, speed_3, 1);
    eng_post_command(41, nullptr, 0);
    const uint8_t select[4] = {1, 0, 0x56, 0x02};
    eng_post_command(27, select, 4);
    seed("queued", session_image());
    game_pace_step();
    game_pace_step();
    seed("paused", session_image());
}

// The game every input loads into, as it was after its start.
EngineRegion1 start_region1;
std::vector<uint8_t> start_region2;
Bytes start_session;
uint64_t start_hash = 0;

uint64_t state_hash() {
    const Bytes s = session_image();
    uint64_t h = fz::fnv(s.data(), s.size());
    h = fz::fnv(&eng_region1, sizeof eng_region1, h);
    return fz::fnv(&eng_region2, sizeof eng_region2, h);
}

// The session first: loading it refreshes sight, which the regions then undo.
void restore() {
    if (eng_load_session(start_session.data(), start_session.size()) != 0)
        fz::fail("the start session is refused");
    std::memcpy(&eng_region1, &start_region1, sizeof eng_region1);
    std::memcpy(&eng_region2, start_region2.data(), sizeof eng_region2);
}

// Every input finds the start state (restored after each loaded block).
void load(const uint8_t *data, size_t size) {
    if (eng_load_session(data, size) != 0) {
        FZ_CHECK(state_hash() == start_hash);
        return;
    }
    FZ_CHECK(ring_count >= 0 && ring_count <= RING_SLOTS);
    FZ_CHECK(ring_head >= 0 && ring_head < RING_SLOTS);
    FZ_CHECK(speed >= 0 && speed <= 6);
    // A few logic steps with what was loaded: queued commands run, the world steps.
    for (int frame = 0; frame < 16 && mode == MODE_RUNNING; ++frame) game_pace_step();
    restore();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    static fx::World world;
    if (!start()) fz::fail("the crossing map does not start");
    start_region1 = eng_region1;
    start_region2.resize(sizeof eng_region2);
    std::memcpy(start_region2.data(), &eng_region2, sizeof eng_region2);
    start_session = session_image();
    start_hash = state_hash();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input as it is (of any size), then cut or padded to a block's size.
    load(data, size);
    if (size != SESSION_BLOCK_SIZE) {
        Bytes block(SESSION_BLOCK_SIZE);
        std::memcpy(block.data(), data, size < block.size() ? size : block.size());
        load(block.data(), block.size());
    }
    return 0;
}
