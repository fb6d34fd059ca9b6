// The full-motion video player.
#pragma once
#include <cstdint>

struct InputFrame;

// Starts the video of an entry: 0, or -1 when it cannot be opened.
int fmv_open(uint32_t entry);
// 1 while the video plays, 0 when it is finished.
int fmv_tick(const InputFrame *in);
// 1 when the player skipped the last video.
int fmv_was_skipped();
