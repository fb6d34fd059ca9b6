// The simulation's random generator: one 32-bit linear congruential seed in
// the saved state. Every draw names its call site for the trace's counts.
#pragma once
#include <cstdint>

// A number 0-32767; `site` (0-255) identifies the place in the code.
uint32_t rng_next(uint32_t site);
void rng_set_seed(uint32_t seed);
uint32_t rng_get_seed();
