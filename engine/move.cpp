// Movement: the direction helpers the unit pool needs before the movement
// module lands.
#include "engine/move.h"

#include <cstdlib>

#include "engine/effect.h"
#include "engine/map.h"
#include "engine/unit.h"
#include "engine/utype.h"

int act_dir_between(uint32_t from, uint32_t to) {
    const int dx = map_pos_x(to) - map_pos_x(from), dy = map_pos_y(to) - map_pos_y(from);
    const int ax = std::abs(dx), ay = std::abs(dy);
    const int half_y = ay >> 1 > 1 ? ay >> 1 : 1, half_x = ax >> 1 > 1 ? ax >> 1 : 1;
    if (ax < ay && ax < half_y) return dy < 0 ? 0 : 4;
    if (ax >= ay && ay < half_x) return dx < 0 ? 6 : 2;
    if (dx < 0) return dy < 0 ? 7 : 5;
    return dy < 0 ? 1 : 3;
}

int act_dir_to_target(const Unit *unit) {
    const uint32_t from = map_pack(unit->tx, unit->ty);
    if (const Unit *t = unit_target(unit)) {
        const int d = (unit_type_flags(t->type) & UTF_BUILDING) ? 1 : 0;
        return act_dir_between(from, map_pack(t->tx + d, t->ty + d));
    }
    return act_dir_between(from, map_pack(unit->goal_x, unit->goal_y));
}

// ---- Movement step of the unit loop (added with the tick driver) ----
// Stand-ins until movement lands: every unit counts as arrived and none moves.
int ord_in_range(Unit *) {
    return 1;
}
int ord_move_step(Unit *) {
    return 0;
}
// ---- end ----

// ---- Directions and the line stepper (added with the path search) ----
void act_line_init(LineStepper *stepper, uint32_t from, uint32_t to) {
    const int dx = map_pos_x(to) - map_pos_x(from), dy = map_pos_y(to) - map_pos_y(from);
    const int ax = std::abs(dx), ay = std::abs(dy);
    stepper->major = int16_t(ax >= ay ? ax : ay);
    stepper->minor = int16_t(ax >= ay ? ay : ax);
    stepper->error = int16_t(stepper->major / 2 != 0 ? stepper->major / 2 : 1);
    stepper->flags = uint16_t((dx >= 0 ? 0x1 : 0) | (dy >= 0 ? 0x2 : 0) | (ax >= ay ? 0x4 : 0));
}

int act_line_step(LineStepper *stepper, int *x_step, int *y_step) {
    stepper->error = int16_t(stepper->error - stepper->minor);
    const bool wrap = stepper->error <= 0;
    if (wrap) stepper->error = int16_t(stepper->error + stepper->major);
    const bool x_major = stepper->flags & 0x4;
    const int xs = x_major || wrap ? (stepper->flags & 0x1 ? 1 : -1) : 0;
    const int ys = !x_major || wrap ? (stepper->flags & 0x2 ? 1 : -1) : 0;
    if (x_step) *x_step = xs;
    if (y_step) *y_step = ys;
    for (int d = 0; d < 8; ++d)
        if (ACT_DIR_DX[d] == xs && ACT_DIR_DY[d] == ys) return d;
    return 2; // not reached: a step always moves on at least one axis
}
// ---- end ----
