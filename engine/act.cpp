#include "engine/act.h"

// Stand-in until the attack behaviours land: a strike does nothing yet.
void act_strike(Unit *) {}

// ---- Action ticks (added with the action table) ----
// Stand-ins until the attack behaviours land: the actions do nothing yet.
int act_tick_stand(Unit *) {
    return 0;
}
int act_tick_code3(Unit *) {
    return 0;
}
int act_tick_code5(Unit *) {
    return 0;
}
int act_tick_code6(Unit *) {
    return 0;
}
int act_tick_code7(Unit *) {
    return 0;
}
int act_tick_code14(Unit *) {
    return 0;
}
int act_tick_code18(Unit *) {
    return 0;
}
int act_tick_explode(Unit *) {
    return 0;
}
// ---- end ----
