// Scenario file reader: a scenario is a run of tagged sections read in two
// passes over one buffer, the header pass (players, stocks, era, size, unit
// data, allowances) and the body pass (tiles, flags, regions, placed units).
#pragma once
#include <cstdint>

#include "engine/regions.h"

// A scenario's header data kept with the world (the record lives in region 2).
inline auto &scenario_description = eng_region2.scenario.description;
inline uint16_t &scenario_height = eng_region2.scenario.height;

// ---- Sections ---------------------------------------------------------------

constexpr uint32_t SCN_SECTION_HEAD = 8;  // tag[4], u32 length
constexpr uint32_t SCN_LAYER_MAX = 32768; // largest MTXM, SQM and REGM
constexpr uint32_t SCN_UNIT_RECORD = 8;
constexpr uint32_t SCN_ALLOW_BYTES = 384; // six u32[16]
constexpr int SCN_ALLOW_ARRAYS = 6;
constexpr int SCN_HEADER_ROWS = 15;
constexpr int SCN_BODY_ROWS = 5;
constexpr int SCN_ROW_AIPL = 14;
constexpr int SCN_ROW_SOIL = 13;
constexpr int SCN_ROW_UNIT = 4;

// Scenario values the reader names.
constexpr uint16_t SCN_AMOUNT_DEFAULT = 3000; // a mine, patch or platform whose amount byte is 0
constexpr int SCN_AMOUNT_UNIT = 25;
constexpr uint8_t SCN_TYPE_MAX = 109;      // types above are looks only, never placed
constexpr uint8_t SCN_START_MARKER_A = 94; // start markers; also become the race's worker
constexpr uint8_t SCN_START_MARKER_B = 95;
constexpr uint8_t SCN_WORKER = 2; // + race bit
constexpr uint8_t SCN_OIL_PATCH = 93;
constexpr uint8_t SCN_RESCUE_CIRCLE = 100;
constexpr uint16_t SCN_OILM_WALL = 0x4; // scenario walls are everybody's but the local human's
constexpr uint16_t SCN_OILM_KEEP = 0xFFF3;
constexpr uint16_t SCN_OILM_OTHER = 0x8;

// One section as the scanner sees it: `data` points into the buffer.
struct ScenarioSection {
    char tag[4];
    uint32_t length;
    const uint8_t *data;
};

// The section at *offset: 1 with the section and *offset moved past it; 0
// when fewer than 8 bytes are left; -1 when its length runs past the buffer.
// Every bound is computed in 64 bits.
int mapfile_next_section(const uint8_t *buffer, uint64_t length, uint64_t *offset, ScenarioSection *out);

// ---- Header pass ------------------------------------------------------------

// Where the header sections go; a null target accepts its section and
// stores nothing.
struct ScenarioHeaderTargets {
    char *description;              // SCENARIO_DESC_BYTES, a zero byte after them
    uint8_t *kind;                  // [16] PlayerSlotType
    uint8_t *era;                   // 0-3
    uint16_t *width;                // map side
    uint16_t *height;               // kept for the OILM rewrite
    uint32_t (*allow)[MAX_PLAYERS]; // six arrays in section order
    uint8_t *race;                  // [16]
    int32_t *gold;                  // [16]
    int32_t *lumber;                // [16]
    int32_t *oil;                   // [16]
    uint8_t *ai_script;             // [16]
    // Scripts the computer-player data holds; AIPL numbers of players 0-7
    // must be below it. -1 = not known, no test.
    int32_t ai_scripts;
    // 0: UDTA and UGRD are accepted but not loaded.
    int load_unit_data;
    // Set by the pass: the scenario's unit or upgrade data was loaded.
    int udta_applied;
    int ugrd_applied;
};

using ScenarioHeaderFn = int (*)(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
struct ScenarioHeaderRow {
    char tag[5];
    uint8_t required;
    ScenarioHeaderFn handler;
};
extern const ScenarioHeaderRow ScenarioHeaderSections[SCN_HEADER_ROWS];

// Runs the header pass of the loaded scenario into the level globals, then
// loads the default unit and upgrade data the scenario does not carry.
int mapfile_load_header(const uint8_t *buffer, uint64_t length);
int mapfile_read_header(const uint8_t *buffer, uint64_t length, ScenarioHeaderTargets &t, int *udta_applied,
                        int *ugrd_applied);

int mapfile_sec_type(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_ver(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_desc(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_ownr(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_era(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_dim(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_udta(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_ugrd(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_alow(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_side(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_sgld(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_slbr(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_soil(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_aipl(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length);

// Number of scripts in the computer-player entry (1114): the slots of its
// offset table before the first script, or -1 when the entry is absent,
// above AI_SCRIPT_MAX or unreadable. It loads the entry into the computer
// players' state (ai_load_scripts) and counts from that one copy.
int32_t mapfile_ai_script_count();

// ---- Body pass --------------------------------------------------------------

using ScenarioStartFn = void (*)(int x, int y);
using ScenarioUnitFn = void (*)(int x, int y, int type, int owner, uint16_t data);

struct ScenarioBodyTargets {
    uint16_t *tiles;     // MAP_CELLS
    uint16_t *flags;     // MAP_CELLS
    int16_t *regions;    // MAP_CELLS
    const uint8_t *kind; // [16]
    const uint8_t *race; // [16]
    uint16_t size;
    uint16_t height;
    uint8_t local_player;
    int objective_15;         // the scenario's objective is the rescue circle's
    uint16_t *circle_region;  // region of the rescue circle
    int32_t start_units_only; // one worker per start marker, no other units
    ScenarioStartFn start_location;
    ScenarioUnitFn unit;
};

using ScenarioBodyFn = int (*)(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);
struct ScenarioBodyRow {
    char tag[5];
    uint8_t required;
    ScenarioBodyFn handler;
};
extern const ScenarioBodyRow ScenarioBodySections[SCN_BODY_ROWS];

// Runs the body pass into the map layers and creates the units, then
// converts the tiles to the era's tile set.
int mapfile_load_body(const uint8_t *buffer, uint64_t length, int32_t start_units_only);
int mapfile_read_body(const uint8_t *buffer, uint64_t length, ScenarioBodyTargets &t);

int mapfile_sec_mtxm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_sqm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_oilm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_regm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);
int mapfile_sec_unit(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length);

// One placed unit as stored (8 bytes).
struct ScenarioUnitRecord {
    uint16_t x, y; // tile
    uint8_t type;  // first-race form of paired types; 94/95 start markers
    uint8_t owner;
    uint16_t data; // low byte: amount in 25s, or nonzero = guard
};

void mapfile_unit_cb(int x, int y, int type, int owner, uint16_t data);
// The start-location callback: nothing listens to start locations yet.
void mapfile_nop_cb(int x, int y);
// The type of `type` for a player of `race`.
int mapfile_race_variant(int type, int race);

struct EngineRegion2;
// The scenario header of a decoded save: its text ends inside the buffer. 0, or -1.
int mapfile_check_state(const EngineRegion2 &r);
