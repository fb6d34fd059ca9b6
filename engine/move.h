// Movement: directions, the line stepper, range tests and the movement step.
#pragma once
#include <cstdint>

struct Unit;
struct LineStepper;

// Direction 0-7 from one packed tile to another; identical tiles give E.
int act_dir_between(uint32_t from, uint32_t to);
// Direction from the unit's tile to its target (a building's tile + 1 on each
// axis) or, without a target, to its goal.
int act_dir_to_target(const Unit *unit);

// The direction at right angles to `a` that lies on the side of `b`.
int act_turn_lookup(int a, int b);

// ---- Range, validity and goals ----
// 1 when the unit is within its current action's range (its path is then cleared).
int ord_in_range(Unit *unit);
// The same test for action `code`.
int ord_in_range_for(Unit *unit, int code);
// Forgets a gone attacker; 1 when the target is absent or still there and
// seen, else the target is cleared and the answer is 0 (also for buildings).
int ord_target_valid(Unit *unit);
// After an issue handler: new path, no blocked tries, the goal pulled back
// when the pending action asks, stale attacker and target dropped.
void ord_after_start(Unit *unit);
// Moves the goal back along the line toward the unit to the edge of ground
// it can reach; flag 1 also when that ground is only the unit's own tile.
void ord_pull_goal_back(Unit *unit, int flag);
// A transport ordered onto land: its goal becomes a coast tile to land at.
void ord_naval_goal(Unit *unit);
// 1 when, from the unit toward its goal, water comes before land of the goal's region.
int ord_line_clear(const Unit *unit);
// Ring-search probe: 1 for an even tile a ship may take.
int ord_landing_tile_cb(void *search, uint32_t tile);

// ---- Movement ----
// One movement tick: 0 stepped nowhere (arrived, stopped or redirected),
// 1 moved one step, 2 blocked.
int ord_move_step(Unit *unit);
// A blocked step toward `tile`: wait, re-plan, attack a wall or give up.
void ord_blocked(Unit *unit, uint32_t tile);
// Ticks of the transport actions 30 (toward the shore) and 31 (off the shore).
int ord_tick_transport_approach(Unit *unit);
int ord_tick_transport_land(Unit *unit);

// ---- Directions and the line stepper (added with the path search) ----
// Steps of the eight directions 0-7 = N, NE, E, SE, S, SW, W, NW.
inline constexpr int8_t ACT_DIR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int8_t ACT_DIR_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Sets the stepper for the line between two packed tiles.
void act_line_init(LineStepper *stepper, uint32_t from, uint32_t to);
// Direction of the next step; writes the x and y steps (each -1, 0 or 1).
// A line of length 0 steps east.
int act_line_step(LineStepper *stepper, int *x_step, int *y_step);
// ---- end ----
