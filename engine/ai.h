// Computer players: what the unit pool tells them about units that appear
// and disappear.
#pragma once

struct Unit;

void ai_unit_created(Unit *unit);
void ai_unit_lost(Unit *unit);

#include <cstdint>

// Unit.ai_flags bits.
constexpr uint8_t AIFLAG_OTHER_REGION = 0x1; // the goal lies in another region
constexpr uint8_t AIFLAG_GUARD = 0x2;        // a scenario's guard: stays at its post

// Gives a unit a computer-player role and goal tile (packed); 1 when both were set.
int ai_set_goal(Unit *unit, int role, uint32_t goal);

// ---- Level start (added with level start) ----
// Clears the computer players' state and loads their scripts.
void ai_init();
// Marks the build-list entries that existing buildings satisfy.
void ai_mark_existing();
// The threat map of the new map.
void ai_init_threat_map();
// ---- end ----

// ---- World step (added with the tick driver) ----
// The computer players' turn, before the unit loop.
void ai_tick();
// ---- end ----

// ---- Combat's calls (added with combat) ----
// A computer player's worker or tanker standing idle picks a job; 1 when it
// gave one (or the unit answered an attacker).
int ai_worker_decide(Unit *unit);
// Sends the nearest idle flyer or submarine of the unit's owner at the unit,
// whose attacker is submerged.
void ai_call_helper(Unit *unit);
// A live mobile unit takes role 2 with its own tile as goal.
void ai_set_role_2(Unit *unit);
// ---- end ----

// ---- Building prerequisites (added with the command-button conditions) ----
// 1 when player `player` may build type `type` (either race's form): the
// allowance bit and the buildings it needs; 0 otherwise.
int ai_can_build(int player, int type);

// ---- Worker and building behaviours' calls (added with the worker behaviours) ----
// A unit boarding a transport forgets its other-region flag and its link.
void ai_clear_goal(Unit *unit);
// The production period of a building type for a computer player's script;
// 0xFFFF = never.
uint16_t ai_script_word(int player, int building_type);
// A computer player's production decision for an idle building.
void ai_building_production(Unit *building);
// ---- end ----
