// The language choice at first start.
#pragma once
#include <cstdint>

struct InputFrame;

int lang_init();
// 1 while the screen runs, 0 when a language is chosen.
int lang_tick(const InputFrame *in);
// The chosen language code 0-4.
int32_t lang_result();

// The code the stand-in screen answers (tests set it).
extern int32_t lang_standin_code;
