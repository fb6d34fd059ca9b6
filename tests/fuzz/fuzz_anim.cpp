// Fuzz target of the animation scripts: the input is the script entry. It is
// loaded the way a level start loads it, then on a small world a few units
// and an effect start every animation class and run a bounded number of
// steps, so that jumps, waits, moves, strikes and hand-overs all act.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/effect.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "tests/fixtures/animscript.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;
namespace r = fx::roster;
constexpr int STEPS = 16;

void write_seeds(const fz::SeedFn &seed) {
    seed("world", fx::world_anim_scripts());
    fx::AnimScripts loops;
    loops.mobile(ANIM_WALK, {fx::anim_move_frame(4, 1), fx::anim_wait_haste(2), fx::anim_move2(4),
                             fx::anim_sound(), fx::anim_end(), fx::anim_jump(0)});
    loops.mobile(ANIM_ATTACK, {fx::anim_frame(2), fx::anim_wait_scaled(3), fx::anim_strike(),
                               fx::anim_wait_slow(1), fx::anim_end(), fx::anim_jump(0)});
    loops.type(r::WORKER, ANIM_ATTACK, {fx::anim_wait_carry(3), fx::anim_to_neutral(), fx::anim_end()});
    loops.kind(1, ANIM_STAND, {fx::anim_move(2), fx::anim_wait(1), fx::anim_halt()});
    loops.fallback({fx::anim_wait(1), fx::anim_end(), fx::anim_jump(0)});
    seed("loops", loops.image());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fx::roster_world({"..........", "....TT....", "..........", "~~~~~....."}, 16, false)) return 0;
    fx::AnimArchive archive(Bytes(data, data + size));
    if (anim_load() != 0) return 0;
    player_kind[0] = 0;
    player_kind[1] = 1;
    HostilityMatrix[0][1] = HostilityMatrix[1][0] = 1;
    std::vector<Unit *> units;
    for (auto [type, x, y, owner] : {std::array{r::WORKER, 2, 2, 0}, std::array{r::SOLDIER, 3, 2, 0},
                                     std::array{r::SOLDIER + 1, 4, 2, 1}, std::array{r::FLYER, 6, 6, 0},
                                     std::array{r::TRANSPORT, 1, 3, 0}, std::array{r::FARM, 8, 8, 0}})
        if (Unit *u = fx::unit_world_place(type, x, y, owner)) units.push_back(u);
    if (units.size() > 2) units[1]->target = unit_ref(units[2]);
    EffectRecord &e = effect_table[0];
    e.status = 0;
    e.kind = uint8_t(size % ANIM_EFFECT_KINDS);
    for (int cls = ANIM_REMOVED; cls <= ANIM_TRANSPORT; ++cls) {
        for (Unit *u : units) {
            if (u->state & US_FREE) continue;
            anim_start_unit(u, cls);
            for (int s = 0; s < STEPS && !(u->state & US_FREE); ++s) anim_step(u);
        }
        if (e.status & EFS_FREE) continue;
        anim_start_missile(&e, cls);
        for (int s = 0; s < STEPS; ++s) anim_step(&e);
    }
    // Durations of scripts at positions the input names.
    for (size_t i = 0; i + 1 < size && i < 16; i += 2)
        (void)anim_script_duration(uint32_t(data[i] | data[i + 1] << 8));
    return 0;
}
