/*
 * Connects the simulation with the program around it. One group of functions reads or writes
 * shared engine variables such as the pause flag, the speed and the game mode; goal_tick ends a
 * mission through these. A second group turns simulation events into calls through optional
 * function pointers, passing a code and a few plain values. The remaining functions are empty
 * notification points, which the engine can call without any receiver.
 */
#include "engine/hooks.h"

#include "engine/eng.h"

// The slots start out null, and a null slot drops its event, so the simulation runs the same calls
// with or without a listener.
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
    // Only the mode changes here. The world step that made the call still runs to its end.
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

// ---- Interface and sound events of the simulation ----
namespace {
// The slot is read once, so a hook that clears it mid-call is still safe.
void ui_event(uint32_t event, Unit *unit, uint64_t a, uint64_t b) {
    if (UiEventHook hook = ui_event_hook) hook(event, unit, a, b);
}
void sound_event(uint32_t letter, void *subject, uint64_t x, uint64_t y, int32_t code) {
    // `subject` is a Unit, an EffectRecord or null depending on `letter`, so a receiver must check
    // the letter before it casts the pointer.
    if (SoundEventHook hook = sound_event_hook) hook(letter, subject, x, y, code);
}
} // namespace

void hook_ui_world_step() {
    ui_event(UIEV_WORLD_STEP, nullptr, 0, 0);
}
void hook_ui_unit_step(Unit *building) {
    ui_event(UIEV_UNIT_STEP, building, 0, 0);
}
void hook_ui_research_done(Unit *building) {
    ui_event(UIEV_RESEARCH_DONE, building, 0, 0);
}
void hook_ui_training_done(Unit *building) {
    ui_event(UIEV_TRAINING_DONE, building, 0, 0);
}
void hook_ui_type_replaced(Unit *building, int old_type, int type) {
    // The conversion to uint64_t sign-extends, so an int of -1 arrives as all ones. A receiver
    // gets the number back by narrowing it to int.
    ui_event(UIEV_TYPE_REPLACED, building, uint64_t(old_type), uint64_t(type));
}
void hook_ui_item_done(Unit *building, int item) {
    ui_event(UIEV_ITEM_DONE, building, uint64_t(item), 0);
}
void hook_ui_production_refused(int reason) {
    ui_event(UIEV_PRODUCTION_REFUSED, nullptr, uint64_t(reason), 0);
}
void hook_ui_global_research(uint32_t bits, int player) {
    ui_event(UIEV_RESEARCH_CHANGED, nullptr, bits, uint64_t(player));
}

void hook_unit_attacked(Unit *unit) {
    sound_event(SEV_ATTACKED, unit, 0, 0, 0);
}
void hook_unit_attack_sound(Unit *unit) {
    sound_event(SEV_WEAPON, unit, 0, 0, 0);
}
void hook_unit_changed_owner(Unit *unit) {
    sound_event(SEV_CHANGED_OWNER, unit, 0, 0, 0);
}
void hook_unit_special_tile(Unit *unit) {
    sound_event(SEV_SPECIAL_TILE, unit, 0, 0, 0);
}
void hook_unit_chop_sound(Unit *unit) {
    sound_event(SEV_CHOP, unit, 0, 0, 0);
}
void hook_missile_sound(EffectRecord *effect) {
    // The one event here whose subject is an EffectRecord instead of a Unit.
    sound_event(SEV_MISSILE, effect, 0, 0, 0);
}
void hook_unit_trained(int type) {
    sound_event(SEV_TRAINED, nullptr, uint64_t(type), 0, 0);
}
void hook_unit_sound_frame(Unit *unit) {
    sound_event(SEV_ANIM_SOUND, unit, 0, 0, 0);
}
void hook_unit_rescue_contact(Unit *circle) {
    sound_event(SEV_RESCUED, circle, 0, 0, 0);
}
void hook_spell_sound(Unit *unit, int code) {
    // The spell code travels in `x` here, whereas hook_spell_sound_at needs both coordinates and
    // passes it in the last argument.
    sound_event(SEV_SPELL, unit, uint64_t(code), 0, 0);
}
void hook_spell_sound_at(int x, int y, int code) {
    sound_event(SEV_SPELL_AT, nullptr, uint64_t(x), uint64_t(y), code);
}
void hook_unit_event_t(Unit *unit) {
    sound_event(SEV_T, unit, 0, 0, 0);
}
void hook_construction_progress(Unit *building) {
    sound_event(SEV_CONSTRUCTION, building, 0, 0, 0);
}
void hook_construction_done(Unit *builder) {
    sound_event(SEV_CONSTRUCTED, builder, 0, 0, 0);
}
void hook_explosion_at(int tx, int ty) {
    sound_event(SEV_EXPLOSION_AT, nullptr, uint64_t(tx), uint64_t(ty), 0);
}
void hook_unit_acknowledge(Unit *unit) {
    sound_event(SEV_ACKNOWLEDGE, unit, 0, 0, 0);
}

// The empty bodies still have to exist, because callers link against them.
void hook_tick_done() {}
void hook_world_step_done() {}
void hook_state_changed() {}
// ---- end of the simulation's events ----

void hook_game_setup_begin() {}
void hook_new_game_begin() {}
void hook_world_cleared() {}
void hook_mission_loaded() {}
void hook_new_game_done() {}

// ---- Notification points of objectives, production and commands ----
void hook_upgrade_applied() {}
void hook_unit_message(Unit *, int, int) {}
// ---- end ----
