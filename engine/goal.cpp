#include "engine/goal.h"

// Stand-ins until the objectives land: no objective state yet.
// stand-in: goal_set_mission
void goal_set_mission(int32_t) {}
// stand-in: goal_start_mission
void goal_start_mission() {}

// Stand-ins for the scenario reader: no objective is chosen yet, and the
// circle's region is a plain global until the objective state lands.
// stand-in: objective_region
uint16_t objective_region = 0;
// stand-in: goal_is_objective_15
int goal_is_objective_15() {
    return 0;
}

// ---- World step (added with the tick driver): no objective is tested yet ----
// stand-in: goal_tick
void goal_tick() {}
// ---- end ----
