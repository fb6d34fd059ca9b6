// Level start: the reset of every table for a new game in a fixed order, the
// set-up of the player slots and the local player, and the hostility table.
#pragma once
#include <cstdint>

#include "engine/player.h"

// Masks a campaign mission starts with: units, one-time researches, upgrades.
struct LevelAllow {
    uint32_t units;
    uint32_t research;
    uint32_t upgrades;
};
constexpr int LEVEL_MISSIONS = 52;
extern const LevelAllow LevelAllowTable[LEVEL_MISSIONS];

// What every player holds before the scenario says otherwise.
constexpr int32_t START_STOCK = 1000;
constexpr uint32_t START_RESEARCHED = 0x4020;
constexpr uint32_t ALLOW_ALL = 0xFFFFFFFFu;

// Cheat bits that survive a new level, and the ones level start sets.
constexpr uint32_t CHEATS_KEPT = 0x24002000u;
constexpr uint32_t CHEAT_REVEAL_MAP = 0x1u;
constexpr uint32_t CHEAT_NO_END_TEST = 0x200u;

// Call sites of the draws the slot set-up makes.
constexpr uint32_t RNG_SITE_OPEN_SLOT = 112;
constexpr uint32_t RNG_SITE_START_SLOT = 113;
constexpr uint32_t RNG_SITE_LOCAL_SLOT = 114;

// Effect kinds level start creates, and the phase of the click marker.
constexpr int EFFECT_KIND_SMOKE = 19;
constexpr int EFFECT_KIND_FIRE = 20;
constexpr int EFFECT_KIND_CLICK_MARKER = 28;
constexpr uint8_t EFFECT_PHASE_STATIC = 13;

// Result of game_pick_local_slot_random when no start slot exists.
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

// Prepares the level of the chosen map; 0, or -1 when the map, the terrain
// tables, the animation scripts or the scenario body cannot be loaded.
int game_start_level();
// 1 while game_start_level runs (and after a start that failed).
uint8_t game_is_loading();

// Player set-up by game mode: demo, campaign, custom, headless.
void eng_setup_players();
// Seats the local player on a start slot found from a random draw and makes
// `count` further slots computers (0 = one per open slot). `race` 2 keeps the
// map's race; `fixed_order` converts the lowest slots instead of drawn ones.
// Returns the local slot, or NO_SLOT (and changes no slot) without a start slot.
uint32_t game_pick_local_slot_random(int32_t race, int32_t count, int32_t fixed_order);
// Campaign: the first start slot is the local human, open slots are computers.
void game_pick_local_slot_first();
// Demo: every open slot plays as a computer; the first is the local player.
void game_convert_open_slots();
// Stocks of players 0-7 for the custom start levels 1-3; others do nothing.
void game_set_start_resources(int32_t level);
// Open and start slots of players 0-7 that nobody took become SLOT_NOBODY.
void game_slots_to_nobody();
// Fills HostilityMatrix by slot kinds, or by race when `by_team` is set.
void game_build_hostility(int32_t by_team);
// Rescue slots of players 0-14 become passive or computer players.
void game_convert_rescue_slots();

struct EngineRegion2;
// The player slots of a decoded save: kinds, races and the loading flag in
// range. 0, or -1.
int level_check_state(const EngineRegion2 &r);
