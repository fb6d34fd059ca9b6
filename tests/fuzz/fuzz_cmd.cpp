// Fuzz target of the player commands: each input starts a game on the
// synthetic world's crossing map and is read as records (type byte, length
// byte, payload), each posted to the command queue or executed directly,
// with world steps between them.
#include <cstdint>
#include <cstring>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/order.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;
namespace r = fx::roster;

// Record type byte: the low six bits are the command code (0-63, so codes
// past the last one are tried too). Bit 6 executes the command directly
// instead of through the queue, as player 1 when bit 7 is also set; on a
// queued command bit 7 runs eight world steps after it instead of two.
constexpr uint8_t REC_DIRECT = 0x40;
constexpr uint8_t REC_HIGH = 0x80;
constexpr int RECORDS_MAX = 256;

// The crossing map's units take the slots from the top down: player 0's
// hall, worker and soldier, then player 1's.
constexpr uint16_t HALL = 599, WORKER = 598, SOLDIER = 597, ENEMY_HALL = 596, ENEMY_SOLDIER = 594;

void put16(Bytes &b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void record(Bytes &out, uint8_t type, const Bytes &payload) {
    out.push_back(type);
    out.push_back(uint8_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}
Bytes select_of(std::initializer_list<int> slots) {
    Bytes b{uint8_t(slots.size()), 0};
    for (int s : slots) put16(b, s);
    return b;
}
Bytes at_target(int x, int y, int target) {
    Bytes b;
    put16(b, x);
    put16(b, y);
    put16(b, target);
    return b;
}

void write_seeds(const fz::SeedFn &seed) {
    Bytes move;
    record(move, CMD_SELECT, select_of({WORKER, SOLDIER}));
    Bytes order = at_target(10, 10, 0xFFFF);
    order.insert(order.end(), {uint8_t(ACT_MOVE), 0});
    record(move, CMD_ORDER | REC_HIGH, order);
    record(move, CMD_SELECT, select_of({WORKER}));
    record(move, CMD_SMART_ORDER | REC_HIGH, at_target(10, 24, 0xFFFF));
    seed("move-and-harvest", move);

    Bytes fight;
    record(fight, CMD_SELECT, select_of({SOLDIER}));
    record(fight, CMD_SMART_ORDER | REC_HIGH, at_target(0, 0, ENEMY_SOLDIER));
    Bytes attack = at_target(0, 0, ENEMY_HALL);
    attack.insert(attack.end(), {uint8_t(ACT_ATTACK), 0});
    record(fight, CMD_ORDER | REC_HIGH, attack);
    record(fight, CMD_SELECT | REC_DIRECT | REC_HIGH, select_of({ENEMY_SOLDIER}));
    record(fight, CMD_SMART_ORDER | REC_DIRECT | REC_HIGH, at_target(0, 0, SOLDIER));
    seed("fight", fight);

    Bytes build;
    record(build, CMD_SELECT, select_of({WORKER}));
    record(build, CMD_BUILD | REC_HIGH, {12, 0, 12, 0, uint8_t(r::FARM), 0});
    record(build, CMD_SELECT, select_of({HALL}));
    Bytes produce{0, uint8_t(r::WORKER)};
    put16(produce, HALL);
    record(build, CMD_PRODUCE | REC_HIGH, produce);
    record(build, CMD_CANCEL_PRODUCTION, {});
    record(build, CMD_CANCEL_BUILDING, {});
    seed("build-and-train", build);

    Bytes control;
    record(control, CMD_SET_SPEED, {2});
    record(control, CMD_PAUSE, {});
    record(control, CMD_RESUME, {});
    record(control, CMD_FREEZE, {});
    record(control, CMD_THAW, {});
    record(control, CMD_OPTIONS, {uint8_t(CHEAT_RESOURCES | CHEAT_FAST_PRODUCTION), 0, 0, 0});
    record(control, CMD_UNLOAD_UNIT, {uint8_t(WORKER), uint8_t(WORKER >> 8)});
    record(control, CMD_FRONT_END_DATA, {1, 2, 3});
    record(control, CMD_PLAYER_LEAVE | REC_DIRECT | REC_HIGH, {});
    seed("control", control);
}

// One logic step through the pacing, however many frames the speed takes.
void step() {
    for (int frame = 0; frame < 8; ++frame)
        if (game_pace_step()) return;
}

// Every reference in a selection names a live unit.
void check_selections() {
    for (const auto &player : Selection)
        for (uint16_t ref : player) {
            const Unit *u = unit_from_ref(ref);
            FZ_CHECK(!u || !(u->state & US_FREE));
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    // The data folder lives for the whole run; ZV_DATA points at it.
    static fx::World world;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    regions_reset();
    if (eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0) != ENG_STARTED)
        fz::fail("the crossing map does not start");
    size_t at = 0;
    for (int n = 0; n < RECORDS_MAX && at + 2 <= size && mode == MODE_RUNNING; ++n) {
        const uint8_t type = data[at];
        const uint8_t asked = data[at + 1];
        at += 2;
        // A record cut short by the end of the input keeps what is there.
        const size_t length = asked < size - at ? asked : size - at;
        uint8_t payload[256];
        std::memcpy(payload, data + at, length);
        at += length;
        const int32_t code = type & 0x3F;
        if (type & REC_DIRECT) {
            const int32_t player = (type & REC_HIGH) ? 1 : local_player;
            CommandingPlayer = uint8_t(player);
            cmd_execute(player, code, payload, int32_t(length));
            CommandingPlayer = local_player;
            step();
        } else {
            eng_post_command(code, payload, int32_t(length));
            for (int s = 0; s < ((type & REC_HIGH) ? 8 : 2); ++s) step();
        }
        FZ_CHECK(speed >= 0 && speed <= 6);
        FZ_CHECK(ordered_action_code == 0);
        check_selections();
    }
    return 0;
}
