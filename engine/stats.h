// Counters and statistics: the per-player counts that objectives, computer
// players and the score screens read instead of walking the unit table, and kill credit.
#pragma once
#include <cstdint>

struct Unit;

constexpr int STATS_PLAYERS = 16;
constexpr int STATS_KIND_GROUPS = 34; // arrays of player_type_count
constexpr int STATS_AI_GROUPS = 12;   // arrays of player_ai_group_count
constexpr uint8_t STATS_NO_GROUP = 0xFF;
// Units whose ai_flags have this bit (a scenario's guards) stay out of the
// computer players' groups and the army counts.
constexpr uint8_t STATS_AI_SKIP = 0x2;

// Group of each unit type 0-109 in player_type_count, STATS_NO_GROUP for none.
// Race pairs share a group.
constexpr uint8_t STATS_KIND_GROUP[110] = {
    0,    0,    1,    1,    2,    2,    3,    3,    4,    4,    // 0-9
    5,    5,    3,    3,    6,    6,    1,    1,    7,    7,    // 10-19
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8,    8,    9,    9,    // 20-29
    10,   10,   11,   11,   0xFF, 0xFF, 0xFF, 0xFF, 12,   12,   // 30-39
    13,   13,   14,   14,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 40-49
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 15,   15,   15,   16,   16,   // 50-59
    17,   17,   18,   18,   19,   19,   20,   20,   21,   21,   // 60-69
    22,   22,   23,   23,   24,   24,   25,   25,   26,   26,   // 70-79
    0xFF, 0xFF, 27,   27,   28,   28,   29,   29,   30,   30,   // 80-89
    31,   31,   0xFF, 0xFF, 0xFF, 0xFF, 19,   19,   19,   19,   // 90-99
    0xFF, 32,   33,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 100-109
};

// Group of each mobile type 0-57 in player_ai_group_count, STATS_NO_GROUP for none.
constexpr uint8_t STATS_AI_GROUP[58] = {
    0,    0,    0xFF, 0xFF, 1,    1,    2,    2,    3,    3,    // 0-9
    4,    4,    2,    2,    5,    5,    0xFF, 0xFF, 3,    3,    // 10-19
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6,    6,    // 20-29
    7,    7,    8,    8,    0xFF, 0xFF, 0xFF, 0xFF, 9,    9,    // 30-39
    10,   10,   11,   11,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // 40-49
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,             // 50-57
};

// The counters, saved with the world (region 2). Indexed by player unless noted.
struct StatsCounters {
    uint16_t unit_count[STATS_PLAYERS];                    // units of mobile types, complete or not
    uint16_t building_count[STATS_PLAYERS];                // buildings, complete or under construction
    uint16_t type_count[STATS_KIND_GROUPS][STATS_PLAYERS]; // complete units per type group
    uint16_t food_supply[STATS_PLAYERS];
    uint16_t base_building_count[STATS_PLAYERS];
    uint16_t units_lost[STATS_PLAYERS];
    uint16_t buildings_lost[STATS_PLAYERS];
    uint16_t ai_group_count[STATS_AI_GROUPS][STATS_PLAYERS];
    uint16_t army_land_count[STATS_PLAYERS];
    uint16_t army_naval_count[STATS_PLAYERS];
    uint16_t army_air_count[STATS_PLAYERS];
    uint16_t training_count[STATS_PLAYERS];     // productions of kinds 0-2 in progress (kept by production)
    uint16_t constructing_count[STATS_PLAYERS]; // buildings under construction (kept by the unit pool and
                                                // tick driver)
    uint16_t marked_unit_count;                 // all players: living units with UF_MARKED
    uint16_t marked_special_count;              // ... of UTF_SPECIAL types
};

// A unit enters every counter it belongs to (creation, completion, the new
// owner or type).
void stats_unit_added(const Unit *unit);
// The reverse. A unit already marked dying (unit_destroy) also counts as a
// loss when complete; a living unit leaving for a new owner, type or
// completion state counts none.
void stats_unit_removed(const Unit *unit);
// The player_type_count array of the type's group, or null.
uint16_t *stats_kind_counter(int type);
// Marked (rescuable or delivered) units: adds `delta` to the marked counts.
void stats_add_total(const Unit *unit, int delta);
// A unit's computer-player group and army counts; guards are taken out with -1.
void stats_add_kind(const Unit *unit, int delta);
// Kill or razing and the points of `unit` for player `killer`; nothing for
// the unit's own owner.
void stats_credit_kill(int killer, const Unit *unit);

// ---- Level start (added with level start) ----
// Zeroes every counter except score, kills and razings (level start clears those).
void stats_reset();
// ---- end ----
