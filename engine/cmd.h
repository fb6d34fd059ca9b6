// Player commands: selection orders, group orders and cheats, carried out at
// a logic step for the player who sent them.
#pragma once
#include <cstdint>

void cmd_execute(int32_t player, int32_t type, const uint8_t *payload, int32_t length);
