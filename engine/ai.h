// Computer players: the script interpreter, the workers' jobs, building
// sites, the production decisions and the build-list bookkeeping.
#pragma once
#include <cstdint>

struct Unit;

// ---- State (region 2, after the animation scripts) ----
constexpr int AI_SCRIPT_MAX = 25000; // largest script entry accepted
constexpr int AI_PLAYERS = 16;
constexpr int AI_SCRIPTED_PLAYERS = 8; // players 0-7 run scripts and have build lists
constexpr int AI_RECORD_BYTES = 49;    // one player's record, addressed by offset by the scripts
constexpr int AI_BUILD_SLOTS = 47;     // building types 58-104
constexpr int AI_LIST_MAX = 64;        // build-list entries read
constexpr int AI_REQUEST_FIRST = 128;  // request codes 128-154
constexpr int AI_REQUESTS = 27;
constexpr int AI_INSTRUCTION_BUDGET = 1024; // opcodes of one run before the script is stopped

// Offsets in a player's record.
constexpr int AIREC_WAIT = 0;            // i32: ticks until the script runs again; < 0 stopped
constexpr int AIREC_PC = 4;              // u32: position of the next opcode
constexpr int AIREC_WAVE_REQUEST = 9;    // land, naval, air
constexpr int AIREC_LANDING_SEARCH = 12; // transports look for a coast tile
constexpr int AIREC_WAVE_SIZE = 13;      // land size, count; naval at 15, air at 17
constexpr int AIREC_WANT_FIRST = 19;     // wanted counts, 19-32
constexpr int AIREC_WANT_WORKERS = 19;
constexpr int AIREC_LIST_LENGTH = 34; // build-list entries released
constexpr int AIREC_BUILD_LIST = 36;  // u32 offset in the entry
constexpr int AIREC_PERIODS = 40;     // u32 offset in the entry
constexpr int AIREC_BASE_BOX = 44;    // i8 y_min, x_max, y_max, x_min

// Unit.ai_task bits.
constexpr uint16_t AITASK_GOLD = 0x1;
constexpr uint16_t AITASK_LUMBER = 0x2;
constexpr uint16_t AITASK_FARM_SITE = 0x8;
constexpr uint16_t AITASK_LIST_SITE = 0x10;
constexpr uint16_t AITASK_REPAIR = 0x20;
constexpr uint16_t AITASK_ALL = 0x3B;

// Plain record: fixed arrays only, so that a save image is valid anywhere.
struct AiState {
    uint8_t players[AI_PLAYERS][AI_RECORD_BYTES]; // little-endian fields at the AIREC_ offsets
    uint8_t hall_delay[AI_PLAYERS];               // town-hall delay
    uint16_t gold_workers[AI_PLAYERS];
    uint16_t lumber_workers[AI_PLAYERS];
    uint16_t repairers[AI_PLAYERS];
    uint16_t sites[AI_PLAYERS][AI_BUILD_SLOTS]; // sites in progress per building type - 58
    uint8_t list_done[AI_PLAYERS][AI_LIST_MAX]; // 1 = that build-list entry is satisfied
    uint8_t want_flags[AI_PLAYERS][AI_REQUESTS];
    uint32_t script_size;           // bytes loaded; 0 = none (every script waits for ever)
    uint8_t scripts[AI_SCRIPT_MAX]; // the entry as loaded
};

// Record fields by offset (little-endian); out-of-range players or offsets
// read 0 and write nothing.
uint32_t ai_field(int player, int offset, int width);
void ai_set_field(int player, int offset, int width, uint32_t value);
inline int32_t ai_wait(int player) {
    return int32_t(ai_field(player, AIREC_WAIT, 4));
}
// 0 when the saved state is one this engine can run: script size, script
// positions and build slots within their tables; -1 otherwise.
int ai_check_state();
// The same for the decoded region 2 of a save, before a load applies it.
struct EngineRegion2;
int ai_check_state(const EngineRegion2 &r);

// ---- Scripts ----
// Reads entry 1114 whole into the state; -1 (and no script) when it is
// absent, above 25000 bytes or short.
int ai_load_scripts();
// Scripts the loaded entry holds: its offset table runs up to the lowest
// offset it names; -1 when nothing usable is loaded.
int32_t ai_script_count();
void ai_init_players();
void ai_script_step();
int ai_condition(int player, int condition);
// Build-list entry i of a player (players 8-15 have none), 255 past the end.
int ai_list_code(int player, int index);
// The production period of a building type for a computer player's script;
// 0xFFFF = never (also for anything outside the entry).
uint16_t ai_script_word(int player, int building_type);

// ---- Workers ----
void ai_reset_counters();
void ai_release_unit(Unit *unit);
int ai_worker_decide(Unit *unit);
void ai_reserve_site(uint32_t site, int type);
void ai_release_site(uint32_t site, int type);
void ai_reserve_path(Unit *worker, const Unit *mine);

// ---- Sites ----
int ai_find_build_site(const Unit *builder, uint32_t *site, int type);
int ai_town_hall_site(const Unit *builder, uint32_t *site, int type);
struct AiSiteRequest {
    const Unit *builder;
    int type;
    int side;
    int step;
    uint16_t mask;
    int region;
    int region2; // -1 = none
};
int ai_site_spiral_search(const AiSiteRequest &request, uint32_t start, uint32_t *site);
Unit *ai_nearest_town_hall(const Unit *unit);
void ai_reserve_square(int x, int y, int side);
void ai_reserve_around_building(const Unit *unit);
// The footprint test of site searches covers one more tile on every side
// while this is set (a town hall's search).
void ai_set_hall_mode(int on);
int ai_hall_mode();

// ---- Production and the build list ----
void ai_building_production(Unit *building);
int ai_want_flag(int player, int code);
void ai_next_build(int player);
void ai_unit_created(Unit *unit);
void ai_unit_lost(Unit *unit);
// Buildings the owner keeps besides its oil platforms once `lost` is gone
// (the counters still hold it while it is being destroyed).
int ai_buildings_left(const Unit *lost);

// Unit.ai_flags bits.
constexpr uint8_t AIFLAG_OTHER_REGION = 0x1; // the goal lies in another region
constexpr uint8_t AIFLAG_GUARD = 0x2;        // a scenario's guard: stays at its post

// Unit.ai_role values.
constexpr uint8_t AIROLE_DEFEND = 1, AIROLE_ATTACK = 2, AIROLE_TRANSPORT = 3, AIROLE_ROAM = 4,
                  AIROLE_NAVAL = 6, AIROLE_ESCORT = 7;

// Gives a unit a computer-player role and goal tile (packed): a blocked goal
// moves to a free tile near it; a goal in another region sets
// AIFLAG_OTHER_REGION (naval units get nothing). 1 when set in the unit's region.
int ai_set_goal(Unit *unit, int role, uint32_t goal);

// ---- Army state (region 2, before game control) ----
constexpr int AI_THREAT_SIDE = 16;  // blocks of 8 x 8 tiles on the largest map
constexpr int AI_MOBILE_TYPES = 58; // types 0-57
constexpr uint8_t AI_NO_PLAYER = 255;
constexpr uint16_t AI_PASS_PERIOD = 50; // ticks between army passes and between wave launches
// One block of the threat map.
struct ThreatCell {
    uint8_t dominant; // player 0-7 holding the block, AI_NO_PLAYER = none
    uint8_t terrain;  // 0 more land, 1 more water, 2 as much of each
    uint8_t spare[2];
    int16_t value[AI_PLAYERS][2]; // land, sea
};
struct AiArmyState {
    ThreatCell threat[AI_THREAT_SIDE * AI_THREAT_SIDE]; // row-major, threat_width per row
    uint16_t threat_width, threat_height;
    int16_t type_strength[AI_MOBILE_TYPES];
    uint16_t army_countdown, wave_countdown; // 1 = the pass runs on this tick
};
// 0 when a restored army record is one this engine can run (map size,
// dominant players, terrain classes, countdowns, unit links); -1 otherwise.
int ai_army_check_state();
// The same for the decoded region 2 of a save, before a load applies it.
int ai_army_check_state(const EngineRegion2 &r);
// The block holding a tile, or null off the threat map.
const ThreatCell *ai_threat_cell(int x, int y);

// ---- Army ----
void ai_update_threat_map();
void ai_launch_waves();
void ai_send_wave(int player, int target, int kind, int count);
// The player a wave of `player` goes at, or -1.
int ai_wave_target(int player);
// Target finders: 1 with the tile in *tile.
int ai_target_strongest_block(int player, uint32_t *tile);
int ai_target_oil(int player, uint32_t *tile);
int ai_target_mine_or_far(int player, uint32_t *tile);
// The nearest unit of a player the unit's owner is hostile to that it can attack, or null.
Unit *ai_nearest_enemy(const Unit *unit);

// ---- Casters ----
// 1 when the caster was given an order (the army pass then leaves it alone).
int ai_caster_tick(Unit *caster);

// ---- Level start ----
// Clears the computer players' state, loads their scripts, runs them up to
// their first wait and marks what the players' levels already satisfy.
void ai_init();
// Marks the build-list entries that existing buildings satisfy.
void ai_mark_existing();
// The threat map of the new map.
void ai_init_threat_map();

// ---- World step ----
// The computer players' turn, before the unit loop: the scripts, then the
// army's passes.
void ai_tick();
void ai_army_tick();

// ---- Combat's calls ----
// Sends the nearest flyer or submarine of the unit's owner without an
// attacker of its own at the unit, whose attacker is submerged.
void ai_call_helper(Unit *unit);
// A live mobile unit takes role 2 with its own tile as goal.
void ai_set_role_2(Unit *unit);
// The role of a new unit of a computer player.
void ai_assign_role(Unit *unit);
// A computer player that lost most of its base sends everything at an enemy.
void ai_counter_attack(int player);

// ---- Building prerequisites ----
// 1 when player `player` may build type `type` (either race's form): the
// allowance bit and the buildings it needs; 0 otherwise.
int ai_can_build(int player, int type);

// ---- Worker and building behaviours' calls ----
// A unit boarding a transport forgets its other-region flag and its link.
void ai_clear_goal(Unit *unit);
