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

// ---- Movement step of the unit loop (added with the tick driver) ----
// 1 when the unit is within its current action's range (its path is then cleared).
int ord_in_range(Unit *unit);
// One movement tick: 0 stepped nowhere, 1 moved one step, other values blocked.
int ord_move_step(Unit *unit);
// ---- end ----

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
