#include "engine/hooks.h"

#include "engine/eng.h"

SoundEventHook sound_event_hook = nullptr;
UiEventHook ui_event_hook = nullptr;
BtnConditionHook btn_condition_hook = nullptr;
RngTraceHook rng_trace_hook = nullptr;

int32_t hook_is_paused() {
    return int32_t(paused);
}
int32_t hook_get_speed() {
    return speed;
}
void hook_set_paused(uint32_t v) {
    paused = v;
}
void hook_set_speed(int32_t v) {
    speed = v;
}
int32_t hook_is_demo() {
    return demo;
}
void hook_declare_victory() {
    mode = MODE_VICTORY;
}
void hook_declare_defeat() {
    mode = MODE_DEFEAT;
}
void hook_request_end() {
    end_requested = 1;
}

// ---- Sound-event forwarders of the unit pool ----
void hook_unit_destroyed(Unit *unit) {
    if (SoundEventHook hook = sound_event_hook) hook('B', unit, 0, 0, 0);
}
void hook_unit_death_cry(Unit *unit) {
    if (SoundEventHook hook = sound_event_hook) hook('K', unit, 0, 0, 0);
}
// ---- end of the unit pool's forwarders ----

void hook_game_setup_begin() {}
void hook_new_game_begin() {}
void hook_world_cleared() {}
void hook_mission_loaded() {}
void hook_new_game_done() {}
