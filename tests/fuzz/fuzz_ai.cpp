// Fuzz target of the computer players' script interpreter: the input is a
// script entry (entry 1114). Every player runs its script up to its first
// wait and then for a few hundred steps; every read must stay inside the
// entry and the record, every run must end, and the build lists and periods
// must read as codes and words of the entry or as their end marks.
#include <cstdint>
#include <cstring>

#include "engine/ai.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "tests/fixtures/aiscript.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

void write_seeds(const fz::SeedFn &seed) {
    seed("world", fx::world_ai_scripts());
    fx::AiScriptSpec loop;
    loop.code.label("top").set(20, 3).wait_until(4).wait(3).jump("top");
    loop.build_list = {58, 60, 130, 74, 152, 255};
    seed("two", fx::ai_script_entry({fx::world_ai_script(), loop}));
    fx::AiScriptSpec moves;
    moves.code.set(40, 0xF0).set(36, 0xFF).set(1, 0x80).byte(7).wait(1);
    seed("moves", fx::ai_script_entry({moves}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > size_t(AI_SCRIPT_MAX)) return 0;
    regions_reset();
    AiState &s = eng_region2.ai;
    std::memcpy(s.scripts, data, size);
    s.script_size = uint32_t(size);
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p) {
        player_kind[p] = SLOT_COMPUTER;
        // Script numbers from the input's first bytes, as a scenario might give.
        PlayerAiScript[p] = size > size_t(p) ? uint8_t(data[p] & 7) : 0;
    }
    ai_init_players();
    for (int step = 0; step < 300; ++step) ai_script_step();
    for (int p = 0; p < AI_PLAYERS; ++p) {
        const bool running = ai_wait(p) >= 0;
        if (p < AI_SCRIPTED_PLAYERS && running) FZ_CHECK(ai_field(p, AIREC_PC, 4) <= s.script_size);
        const uint32_t list = ai_field(p, AIREC_BUILD_LIST, 4);
        for (int i = 0; i < AI_LIST_MAX + 2; ++i) {
            const int code = ai_list_code(p, i);
            FZ_CHECK(code >= 0 && code <= 255);
            if (code != 255) FZ_CHECK(p < AI_SCRIPTED_PLAYERS && list + uint32_t(i) < s.script_size);
        }
        for (int t = 0; t < 128; ++t) {
            const uint16_t w = ai_script_word(p, t);
            if (w != 0xFFFF) FZ_CHECK(p < AI_SCRIPTED_PLAYERS && t >= 58 && t < 58 + AI_BUILD_SLOTS);
        }
    }
    FZ_CHECK(ai_check_state() == 0);
    return 0;
}
