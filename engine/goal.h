// Mission objectives: the objective of the current mission, its pre-sets and
// the victory and defeat tests.
#pragma once
#include <cstdint>

// Takes the objective row of a campaign mission index (-1: no campaign).
void goal_set_mission(int32_t index);
// Applies the mission's pre-sets once the scenario's units exist.
void goal_start_mission();

// 1 when the mission's objective is 15 (units brought into the rescue circle);
// the scenario reader then records the circle's region.
int goal_is_objective_15();
// Region of the rescue circle, set by the scenario reader.
extern uint16_t objective_region;

// ---- World step (added with the tick driver) ----
// The objective test, last in every world step.
void goal_tick();
// ---- end ----
