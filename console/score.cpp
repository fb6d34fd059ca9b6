// The score screen. Until it lands it shows black and ends when the player
// confirms.
#include "console/score.h"

#include "console/gfx.h"
#include "console/program.h"

#include <cstring>

// stand-in: score_setup
void score_setup(int32_t, int32_t, int32_t, int32_t) {}

// stand-in: score_tick
int score_tick(const InputFrame *in) {
    std::memset(framebuffer, 0, sizeof framebuffer);
    return in->key == KEY_RETURN || in->left_pressed ? 0 : 1;
}
