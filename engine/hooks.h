// Hook slots through which the engine reports upward, and the accessors of
// the game options (pause, speed, demo flag, outcome, end request) that
// other engine modules use. An empty slot drops its event.
#pragma once
#include <cstdint>

struct Unit;

// Game event named by a letter; the subject is a unit, an effect record or none.
using SoundEventHook = int64_t (*)(uint32_t event, void *subject, uint64_t x, uint64_t y, int32_t code);
// Production and interface events 0-7.
using UiEventHook = int64_t (*)(uint32_t event, Unit *unit, uint64_t a, uint64_t b);
using BtnConditionHook = int32_t (*)(Unit *unit);
// Called with the call-site number before every draw of the simulation's generator.
using RngTraceHook = void (*)(uint32_t site);

// Outside the saved regions: a load reinstalls what it needs.
extern SoundEventHook sound_event_hook;
extern UiEventHook ui_event_hook;
extern BtnConditionHook btn_condition_hook;
extern RngTraceHook rng_trace_hook;

int32_t hook_is_paused();
int32_t hook_get_speed();
void hook_set_paused(uint32_t v);
void hook_set_speed(int32_t v);
int32_t hook_is_demo();
void hook_declare_victory();
void hook_declare_defeat();
void hook_request_end();

// ---- Sound-event forwarders of the unit pool (added with the unit pool) ----
// "B": a unit or building is destroyed.
void hook_unit_destroyed(Unit *unit);
// "K": a unit dies.
void hook_unit_death_cry(Unit *unit);
// ---- end of the unit pool's forwarders ----

// Notification points without effect in either program: level start calls
// them at its moments; they do nothing.
void hook_game_setup_begin();
void hook_new_game_begin();
void hook_world_cleared();
void hook_mission_loaded();
void hook_new_game_done();
