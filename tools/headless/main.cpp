// The headless program: a game started from the ZV_GAME_* variables, stepped
// without any front end until it ends or reaches its tick limit, its trace
// closed with the footer. No sound, no picture, no music.
//
// ZV_GAME_SAVE_AT (ticks separated by commas) writes a save each time the
// world reaches one of those ticks, to "<trace>.<tick>.zvs" beside the trace;
// ZV_GAME_LOAD names a save to continue instead of starting a new game.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "engine/trace.h"

namespace {

bool takes_commands(int32_t player) {
    return player >= 0 && player < 8 && player_kind[player] == SLOT_HUMAN;
}

// While paused the tick stands still and only a command can resume the
// game: the script's next entry (entries run strictly in file order) when
// its sender's commands are taken and its tick has come, or a queued one.
bool stuck_paused() {
    if (!paused) return false;
    if (ring_count > 0 && takes_commands(local_player)) return false;
    if (command_script.next >= command_script.entries.size()) return true;
    const PlayerCommand &next = command_script.entries[command_script.next];
    return !takes_commands(next.player) || int64_t(next.tick) > int64_t(tick);
}

std::vector<uint32_t> save_ticks() {
    std::vector<uint32_t> ticks;
    const char *at = std::getenv("ZV_GAME_SAVE_AT");
    while (at && *at) {
        char *end = nullptr;
        const unsigned long long t = std::strtoull(at, &end, 10);
        if (end == at || t > UINT32_MAX) {
            std::fprintf(stderr, "headless: ZV_GAME_SAVE_AT=%s is not a list of ticks\n",
                         std::getenv("ZV_GAME_SAVE_AT"));
            return {};
        }
        ticks.push_back(uint32_t(t));
        at = *end == ',' ? end + 1 : end;
    }
    return ticks;
}

void save_if_asked(const std::vector<uint32_t> &ticks) {
    for (uint32_t t : ticks) {
        if (t != tick) continue;
        char path[ENG_PATH_MAX];
        const int n = std::snprintf(path, sizeof path, "%s.%" PRIu32 ".zvs", eng_trace_name(), t);
        if (n < 0 || n >= ENG_PATH_MAX || sav_write(path, "headless", nullptr, 0) != 0)
            std::fprintf(stderr, "headless: cannot save at tick %" PRIu32 "\n", t);
    }
}

} // namespace

int main() {
    const char *load = std::getenv("ZV_GAME_LOAD");
    const int started = load && *load ? eng_load_from_env(load) : eng_run_from_env();
    if (started != ENG_STARTED) return started;
    const std::vector<uint32_t> ticks = save_ticks();
    int result = 0;
    while (eng_running()) {
        if (stuck_paused()) {
            const char *script = std::getenv("ZV_GAME_CMDS");
            std::fprintf(
                stderr,
                "headless: the game is paused and no command of the script %s can run; stopping at tick "
                "%lld\n",
                script && script[0] ? script : "(none)", static_cast<long long>(tick));
            result = 1;
            break;
        }
        // Each frame tick; the pacer turns them into logic steps by game speed.
        if (game_pace_step()) save_if_asked(ticks);
    }
    eng_finish_trace();
    return result;
}
