// The headless program: a game started from the ZV_GAME_* variables, stepped
// without any front end until it ends or reaches its tick limit, its trace
// closed with the footer. No sound, no picture, no music.
#include <cstdio>
#include <cstdlib>

#include "engine/eng.h"
#include "engine/regions.h"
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

} // namespace

int main() {
    const int started = eng_run_from_env();
    if (started != ENG_STARTED) return started;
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
        game_pace_step();
    }
    eng_finish_trace();
    return result;
}
