// Briefings and text screens. Until they land, each screen shows black and
// ends when the player confirms; a briefing stays on its world-map stage.
#include "console/brief.h"

#include "console/gfx.h"
#include "console/program.h"

#include <cstring>

namespace {
bool map_stage = false;
}

// stand-in: brief_start_campaign_map
void brief_start_campaign_map(int32_t) {
    map_stage = true;
}

// stand-in: brief_start_ending_screen
void brief_start_ending_screen(int32_t, int32_t) {
    map_stage = false;
}

// stand-in: brief_start_credits_screen
void brief_start_credits_screen() {
    map_stage = false;
}

// stand-in: brief_tick
int brief_tick(const InputFrame *in) {
    std::memset(framebuffer, 0, sizeof framebuffer);
    return in->key == KEY_RETURN || in->left_pressed ? 0 : 1;
}

// stand-in: brief_map_stage_active
bool brief_map_stage_active() {
    return map_stage;
}
