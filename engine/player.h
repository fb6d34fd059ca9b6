// Player slots: controller kinds, races, stocks and totals, allowance and
// research masks, upgrade levels, score and kills, hostility and the seed of
// the simulation's random generator. Level start fills them.
#pragma once
#include <cstdint>

constexpr int MAX_PLAYERS = 16;
constexpr int ACTIVE_PLAYERS = 8;      // players 0-7 may be human or computer
constexpr uint8_t NEUTRAL_PLAYER = 15; // the map's neutral player
constexpr uint8_t NO_PLAYER = 255;

enum PlayerSlotType : uint8_t {
    SLOT_HUMAN = 0,
    SLOT_COMPUTER = 1,
    SLOT_PASSIVE = 2,
    SLOT_NOBODY = 3,
    SLOT_OPEN = 4,
    SLOT_START = 5,
    SLOT_RESCUE = 6,
    SLOT_RESCUE_FRIEND = 7,
};

enum Race : uint8_t { RACE_FIRST = 0, RACE_SECOND = 1, RACE_UNSET = 2 };

// Upgrade-level arrays are indexed by their level number 0-11; number 9 is
// never used, so eleven of the twelve rows hold levels.
constexpr int UPGRADE_LEVEL_ROWS = 12;

struct PlayerState {
    uint8_t kind[MAX_PLAYERS];                   // PlayerSlotType
    uint8_t race[MAX_PLAYERS];                   // Race; also the side in a demo
    uint8_t ai_script[MAX_PLAYERS];              // computer-player script number
    uint8_t hostility[MAX_PLAYERS][MAX_PLAYERS]; // [p][q] = 1: p treats q as an enemy
    uint8_t game_loading;                        // 1 while a level is being started
    uint8_t upgrade_level[UPGRADE_LEVEL_ROWS][MAX_PLAYERS];
    // Allowance and research masks, in the order a scenario's allowance
    // section stores them.
    uint32_t units_allowed[MAX_PLAYERS];
    uint32_t researched[MAX_PLAYERS]; // one-time researches done
    uint32_t research_allowed[MAX_PLAYERS];
    uint32_t research_busy[MAX_PLAYERS]; // researches in progress or done
    uint32_t upgrades_allowed[MAX_PLAYERS];
    uint32_t level_research_busy[MAX_PLAYERS]; // level researches in progress
    // Resources delivered in total, then the stocks.
    int32_t gold_total[MAX_PLAYERS];
    int32_t lumber_total[MAX_PLAYERS];
    int32_t oil_total[MAX_PLAYERS];
    int32_t gold[MAX_PLAYERS];
    int32_t lumber[MAX_PLAYERS];
    int32_t oil[MAX_PLAYERS];
    int32_t score[MAX_PLAYERS];
    uint16_t kills[MAX_PLAYERS];   // units destroyed by the player
    uint16_t razings[MAX_PLAYERS]; // buildings destroyed by the player
    uint32_t rng_seed;
};
