#include "engine/regions.h"

#include <cstring>

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/fog.h"
#include "engine/goal.h"
#include "engine/level.h"
#include "engine/mapfile.h"
#include "engine/missile.h"
#include "engine/spell.h"

EngineRegion1 eng_region1;
EngineRegion2 eng_region2;

void regions_reset() {
    std::memset(&eng_region1, 0, sizeof eng_region1);
    std::memset(&eng_region2, 0, sizeof eng_region2);
    eng_region1.start_marker = REGION_START_MARKER;
    eng_region2.start_marker = REGION_START_MARKER;
    eng_region2.end_marker = REGION_END_MARKER;
    local_player = NO_PLAYER;
    step_countdown = 1; // the first frame tick runs a logic step
    for (auto &k : player_kind) k = SLOT_NOBODY;
    eng_region2.ai_army.army_countdown = eng_region2.ai_army.wave_countdown = 1;
    // Unit pool: every slot free, the depth list empty.
    unit_pool_init();
    zlist_clear();
}

int regions_check(const EngineRegion1 &r1, const EngineRegion2 &r2) {
    if (r1.start_marker != REGION_START_MARKER) return -1;
    if (r1.step_countdown < 0 || r1.step_countdown > FRAMES_PER_STEP[0]) return -1;
    if (r1.unit_cap < 0 || r1.unit_cap > UNIT_SLOTS) return -1;
    if (r1.local_player >= ACTIVE_PLAYERS && r1.local_player != NO_PLAYER) return -1;
    if (r2.start_marker != REGION_START_MARKER || r2.end_marker != REGION_END_MARKER) return -1;
    // The map first: the unit check places units on its tiles.
    using Check = int (*)(const EngineRegion2 &);
    static constexpr Check CHECKS[] = {
        map_check_state,   level_check_state, unit_check_state,    msl_check_state,    anim_check_state,
        sel_check_state,   path_check_state,  mapfile_check_state, eng_check_state,    fog_check_state,
        spell_check_state, goal_check_state,  ai_check_state,      ai_army_check_state};
    for (Check c : CHECKS)
        if (c(r2) != 0) return -1;
    return 0;
}

namespace {
// Program-start values before any test or game resets them.
struct RegionsInit {
    RegionsInit() { regions_reset(); }
} regions_init;
} // namespace
