// The engine's saved state: two fixed, contiguous regions that a save copies
// whole. Every record a save must carry lives in one of them; the names the
// rest of the engine uses (unit_table, local_player ...) are references into
// them. Records refer to each other by table index, never by pointer, and no
// function pointer lives here, so a region image is valid at any address.
#pragma once
#include <cstdint>

#include "engine/player.h"

constexpr uint32_t REGION_START_MARKER = 0x5a565231; // "1RVZ"
constexpr uint32_t REGION_END_MARKER = 0x5a565245;   // "ERVZ"

// Region 1: the few scalars that must be restored first, each in its own
// 16-byte slot after the start marker.
struct alignas(16) EngineRegion1 {
    alignas(16) uint32_t start_marker;
    alignas(16) int32_t step_countdown; // step pacer
    alignas(16) int32_t unit_cap;       // unit pool
    alignas(16) uint8_t local_player;   // player whose commands and view the front end owns
};
static_assert(sizeof(EngineRegion1) == 64);

// Game-control state saved with the world (the options and the queue travel
// in the session block instead).
struct GameCtlState {
    uint8_t custom_game;     // 1 = not a campaign game
    uint8_t eng_dispatching; // 1 while queued commands run
    uint8_t commanding_player;
};

// Region 2: the world. Members keep the order in which the modules are
// listed in engine/README.md; a module adds its record at its place.
struct EngineRegion2 {
    uint32_t start_marker;
    PlayerState players;
    GameCtlState ctl;
    uint32_t end_marker;
};

extern EngineRegion1 eng_region1;
extern EngineRegion2 eng_region2;

// Zeroes both regions and sets the values they hold at program start.
void regions_reset();

inline int32_t &step_countdown = eng_region1.step_countdown;
inline int32_t &unit_cap = eng_region1.unit_cap;
inline uint8_t &local_player = eng_region1.local_player;

inline auto &player_kind = eng_region2.players.kind;
inline auto &player_race = eng_region2.players.race;
inline auto &HostilityMatrix = eng_region2.players.hostility;
inline uint8_t &custom_game = eng_region2.ctl.custom_game;
inline uint8_t &eng_dispatching = eng_region2.ctl.eng_dispatching;
inline uint8_t &CommandingPlayer = eng_region2.ctl.commanding_player;
