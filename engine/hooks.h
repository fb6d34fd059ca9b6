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

// ---- Interface and sound events of the simulation ----
struct EffectRecord;

enum UiEvent : uint32_t {
    UIEV_WORLD_STEP = 0,
    UIEV_UNIT_STEP = 1,
    UIEV_RESEARCH_DONE = 2,
    UIEV_TRAINING_DONE = 3,
    UIEV_TYPE_REPLACED = 4,
    UIEV_ITEM_DONE = 5,
    UIEV_PRODUCTION_REFUSED = 6,
    UIEV_RESEARCH_CHANGED = 7,
};

enum SoundEvent : uint32_t {
    SEV_ATTACKED = '!',
    SEV_WEAPON = 'A',
    SEV_DESTROYED = 'B',
    SEV_CHANGED_OWNER = 'C',
    SEV_SPECIAL_TILE = 'D',
    SEV_CHOP = 'H',
    SEV_DEATH = 'K',
    SEV_MISSILE = 'M',
    SEV_TRAINED = 'N',
    SEV_ANIM_SOUND = 'O',
    SEV_RESCUED = 'R',
    SEV_SPELL = 'S',
    SEV_SPELL_AT = 's',
    SEV_T = 'T',
    SEV_CONSTRUCTION = 'U',
    SEV_CONSTRUCTED = 'u',
    SEV_EXPLOSION_AT = 'X',
    SEV_ACKNOWLEDGE = 'Y',
};

// Interface events: each calls ui_event_hook once when it is set.
void hook_ui_world_step();                                          // start of every world step
void hook_ui_unit_step(Unit *building);                             // every complete building, every step
void hook_ui_research_done(Unit *building);                         // a research finished there
void hook_ui_training_done(Unit *building);                         // a trained unit left it
void hook_ui_type_replaced(Unit *building, int old_type, int type); // a type it produces was replaced
void hook_ui_item_done(Unit *building, int item);                   // a production item finished
void hook_ui_production_refused(int reason);                        // 1 food, 2 gold, 3 lumber, 4 oil
void hook_ui_global_research(uint32_t bits, int player);            // a command changed option bits

// Sound events: each calls sound_event_hook once when it is set.
void hook_unit_attacked(Unit *unit);              // "!" took damage and survived
void hook_unit_attack_sound(Unit *unit);          // "A" strikes
void hook_unit_changed_owner(Unit *unit);         // "C" changed hands with notice
void hook_unit_special_tile(Unit *unit);          // "D" entered a tile with map flag 0x2
void hook_unit_chop_sound(Unit *unit);            // "H" a worker harvests
void hook_missile_sound(EffectRecord *effect);    // "M" a missile starts or hits
void hook_unit_trained(int type);                 // "N" trained for the local player
void hook_unit_sound_frame(Unit *unit);           // "O" an animation's sound step
void hook_unit_rescue_contact(Unit *circle);      // "R" the circle counted a human's unit
void hook_spell_sound(Unit *unit, int code);      // "S" a spell is cast
void hook_spell_sound_at(int x, int y, int code); // "s" a spell effect at map pixels
void hook_unit_event_t(Unit *unit);               // "T" a tower fires
void hook_construction_progress(Unit *building);  // "U" a construction advanced
void hook_construction_done(Unit *builder);       // "u" a builder finished
void hook_explosion_at(int tx, int ty);           // "X" an explosion at a tile
void hook_unit_acknowledge(Unit *unit);           // "Y" a command was acknowledged

// Notification points of the tick driver and conversions; they do nothing.
void hook_tick_done();
void hook_world_step_done();
void hook_state_changed();
// ---- end of the simulation's events ----

// Notification points without effect in either program: level start calls
// them at its moments; they do nothing.
void hook_game_setup_begin();
void hook_new_game_begin();
void hook_world_cleared();
void hook_mission_loaded();
void hook_new_game_done();

// ---- Notification points of objectives, production and commands ----
// A mission's pre-set changed a player's units or relations; does nothing.
void hook_upgrade_applied();
// A refusal for a unit of the local player: kind 0 a placement verdict, 1 a
// cost refusal, with its reason; does nothing.
void hook_unit_message(Unit *unit, int kind, int reason);
// ---- end ----
