// Step pacing, the tick driver and the unit loop: frame ticks turned into
// logic steps, one world step in its fixed order, and the visibility counters.
#pragma once
#include <cstdint>

struct Unit;

// The step counters saved with the world (region 2).
struct SimCounters {
    int32_t sight_refresh_timer; // world steps until the next full sight refresh
    uint16_t seen_units_counter; // world steps until the attacked marks are cleaned up
};

// Frame ticks per logic step by game speed 0-6.
constexpr uint8_t FRAMES_PER_STEP[7] = {6, 5, 4, 3, 2, 2, 1};
// After a refresh the timer restarts here, so refreshes are 101 steps apart.
constexpr int32_t SIGHT_REFRESH_RELOAD = 100;
constexpr uint16_t SEEN_UNITS_PERIOD = 32;

// Once per frame tick while a game runs: 1 when a logic step ran, else 0.
int game_pace_step();
// The two world steps of a new game.
void game_first_steps();
// One world step.
void sim_tick();
// The per-record pass of a world step; `refresh` makes human units reveal.
void sim_unit_tick(int refresh);
// Every 32 steps the attacked marks of seen units are cleaned up.
void eng_step_extra();

// The seen-units counter: reset to 32, force to 1 (the next step counts),
// count down (1 when it was reloaded, else `flag`).
void sim_vis_counter_reset();
void sim_vis_counter_force();
int sim_vis_counter_step(int flag);
void sim_mark_seen_units();
// After a load or a resume: the next world step refreshes sight and cleans
// up the attacked marks.
void sim_refresh_view();

// A transport that stops docks on a coast tile or an odd tile, else it keeps
// its naval movement.
void sim_ship_idle_check(Unit *unit);
