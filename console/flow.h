// The console front end's screen sequence and master tick, called 60 times a
// second with the tick's input, and the music request the players poll.
#pragma once
#include <cstdint>

struct InputFrame;

// Runs one front-end tick; always 1 (keep running).
int fe_tick(const InputFrame *in);
// The music request: generation (bumped on every change), kind and variant.
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant);

constexpr int32_t MUSIC_KIND_MENU = 6;
constexpr int32_t MUSIC_KIND_NONE = 7;
