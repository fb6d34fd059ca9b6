#include "engine/regions.h"

#include <cstring>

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

namespace {
// Program-start values before any test or game resets them.
struct RegionsInit {
    RegionsInit() { regions_reset(); }
} regions_init;
} // namespace
