// Player commands: the command executor, by command code, for the player who
// sent them, and the cheat word with its effects.
#pragma once
#include <cstdint>

// Command codes (the type of a PlayerCommand) and their payloads; offsets in
// bytes, i16/u16/u32 little-endian. A unit named in a payload is a u16 slot
// index; bit 15 set or an index of 600 or more names none.
enum CommandCode : int32_t {
    CMD_PLAYER_LEAVE = 4,       // none
    CMD_PLAYER_LEAVE_ALT = 16,  // none
    CMD_SELECT = 27,            // +0 u8 n, +1 u8 0, +2 u16 unit[min(n, 16)]
    CMD_FREEZE = 28,            // none
    CMD_THAW = 29,              // none
    CMD_BUILD = 30,             // +0 i16 x, +2 i16 y, +4 u8 building type, +5 u8 0
    CMD_ORDER = 31,             // +0 i16 x, +2 i16 y, +4 u16 target, +6 u8 action, +7 u8 0
    CMD_CANCEL_BUILDING = 32,   // none
    CMD_PRODUCE = 33,           // +0 u8 kind, +1 u8 item, +2 u16 building
    CMD_CANCEL_PRODUCTION = 34, // none
    CMD_FRONT_END_DATA = 35,    // anything; no effect
    CMD_OPTIONS = 36,           // +0 u32 new cheat word
    CMD_UNLOAD_UNIT = 37,       // +0 u16 passenger
    CMD_SET_SPEED = 39,         // +0 u8 speed 0-6
    CMD_SMART_ORDER = 40,       // +0 u16 x, +2 u16 y, +4 u16 target
    CMD_PAUSE = 41,             // none
    CMD_RESUME = 42,            // none
    CMD_SET_FOG = 43,           // +0 u8 0 fog off, any other value on
};
constexpr int CMD_CODES = 44; // codes 0-43; any other code does nothing

// A payload shorter than the fields its command reads is refused: the
// command does nothing (senders always fill every field). The select command
// also needs room for its n indices.
constexpr int32_t cmd_min_length(int32_t type) {
    switch (type) {
    case CMD_SELECT:
        return 2;
    case CMD_BUILD:
        return 5;
    case CMD_ORDER:
        return 7;
    case CMD_PRODUCE:
        return 4;
    case CMD_OPTIONS:
        return 4;
    case CMD_UNLOAD_UNIT:
        return 2;
    case CMD_SET_SPEED:
    case CMD_SET_FOG:
        return 1;
    case CMD_SMART_ORDER:
        return 6;
    default:
        return 0;
    }
}

// Cheat bits of cheat_flags (the reveal bit, 0x1, is CHEAT_REVEAL_MAP).
enum CheatBits : uint32_t {
    CHEAT_FAST_PRODUCTION = 0x2,  // construction 12 a step, production up to 10
    CHEAT_HUMAN_ADVANTAGE = 0x4,  // combat advantage of human players' units
    CHEAT_RESEARCH_ALL = 0x8,     // every human player: all researches; casters fill up
    CHEAT_UPGRADE_ALL = 0x10,     // every human player: the upgrade levels
    CHEAT_RESOURCES = 0x20,       // once: 10000 gold, 5000 lumber and oil for all
    CHEAT_REPORT_40 = 0x40,       // reported to the front end, kept
    CHEAT_LOSE = 0x80,            // defeat at the next end-of-game test
    CHEAT_WIN = 0x100,            // victory at the next end-of-game test
    CHEAT_NO_END = 0x200,         // no end-of-game test
    CHEAT_FAST_HARVEST = 0x800,   // a harvest completes at once
    CHEAT_OIL = 0x1000,           // once: 5000 oil for all
    CHEAT_KEPT_2000 = 0x2000,     // kept across level starts
    CHEAT_REPORT_4000 = 0x4000,   // once: reported to the front end
    CHEAT_REPORT_8000 = 0x8000,   // once: reported
    CHEAT_REPORT_10000 = 0x10000, // once: reported
};
// The event the last report of a cheat word sends when no report bit is set
// and the new word is at least the old one.
constexpr uint32_t CHEAT_EVENT_RAISED = 0x80000000u;

// Carries out one command of `player` (0-7). `payload` holds `length` bytes.
void cmd_execute(int32_t player, int32_t type, const uint8_t *payload, int32_t length);
// Replaces cheat_flags and applies its effects.
void cmd_apply_cheats(uint32_t word, int player);
