// The headless program: a game started from the ZV_GAME_* variables, stepped
// without any front end until it ends or reaches its tick limit, its trace
// closed with the footer. No sound, no picture, no music.
#include <cstdio>

#include "engine/eng.h"
#include "engine/sim.h"
#include "engine/trace.h"

namespace {

// A paused game with no script command left can never resume.
bool stuck_paused() {
    return paused && command_script.next >= command_script.entries.size() && ring_count == 0;
}

} // namespace

int main() {
    const int started = eng_run_from_env();
    if (started != ENG_STARTED) return started;
    while (eng_running()) {
        if (stuck_paused()) {
            std::fprintf(stderr, "headless: paused with no commands left; stopping at tick %lld\n",
                         static_cast<long long>(tick));
            break;
        }
        // Each frame tick; the pacer turns them into logic steps by game speed.
        game_pace_step();
    }
    eng_finish_trace();
    return 0;
}
