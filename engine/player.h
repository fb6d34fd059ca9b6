// Player slots: controller kinds, races and the local player. Level start
// fills them; the command dispatcher and most of the simulation read them.
#pragma once
#include <cstdint>

constexpr int MAX_PLAYERS = 16;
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

struct PlayerState {
    uint8_t kind[MAX_PLAYERS]; // PlayerSlotType
    uint8_t race[MAX_PLAYERS]; // Race
    uint8_t hostility[MAX_PLAYERS][MAX_PLAYERS];
    uint32_t rng_seed;
};
