/*
 * Advances one shared seed modulo 2^32 on each draw and returns its bits 16-30, so results depend
 * on draw order.
 */
#include "engine/rng.h"

#include "engine/hooks.h"
#include "engine/regions.h"

uint32_t rng_next(uint32_t site) {
    if (rng_trace_hook) rng_trace_hook(site);
    uint32_t &seed = eng_region2.players.rng_seed;
    seed = seed * 22695477u + 1u;
    return (seed >> 16) & 0x7FFFu;
}

void rng_set_seed(uint32_t seed) {
    eng_region2.players.rng_seed = seed;
}

uint32_t rng_get_seed() {
    return eng_region2.players.rng_seed;
}
