// The score screen after a mission.
#pragma once
#include <cstdint>

struct InputFrame;

void score_setup(int32_t won, int32_t mission, int32_t score, int32_t cheats_used);
// 1 while the screen runs, 0 when it is finished.
int score_tick(const InputFrame *in);
