// The engine's saved state: two fixed, contiguous regions that a save copies
// whole. Every record a save must carry lives in one of them; the names the
// rest of the engine uses (unit_table, local_player ...) are references into
// them. Records refer to each other by table index, never by pointer, and no
// function pointer lives here, so a region image is valid at any address.
#pragma once
#include <cstdint>

#include "engine/player.h"
// Module headers whose records live in the regions are included here.
#include "engine/ai.h"
#include "engine/fog.h"
#include "engine/goal.h"
#include "engine/map.h"
#include "engine/path.h"
#include "engine/prod.h"
#include "engine/sel.h"
#include "engine/sim.h"
#include "engine/spell.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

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

// Scenario reader: the header data of the loaded scenario
constexpr int SCENARIO_DESC_BYTES = 32;
struct ScenarioHeader {
    char description[SCENARIO_DESC_BYTES + 1]; // the scenario's text; the byte after it stays 0
    uint16_t height;                           // the map height as stored (the OILM rewrite reads it)
};

// Animation scripts: the loaded scripts, the per-type ratings and the
// interpreter context.
// The scripts travel with the world so that a loaded game steps exactly as it
// was saved, even in a process that has not started a level yet.
constexpr int ANIM_SCRIPT_MAX = 6000; // largest script entry accepted
struct AnimState {
    uint8_t speed_rating[UTYPE_COUNT];  // 10 x type 0's walk time / this type's; 0 = none (mobile types only)
    uint8_t attack_ticks[UTYPE_COUNT];  // length of the attack script, the weapon cooldown
    uint8_t attack_rating[UTYPE_COUNT]; // 10 x type 0's attack time / this type's; 0 = none
    UnitRef current_unit;               // unit being advanced by the unit loop, UNIT_REF_NONE for effects
    uint8_t carrying;                   // nonzero while that unit carries goods
    uint8_t speed_sign;                 // 1 hasted, 255 slowed, 0 normal
    uint16_t script_size;               // bytes loaded
    uint8_t scripts[ANIM_SCRIPT_MAX];   // the script entry as loaded, the rest zero
};

// Region 2: the world. Members keep the order in which the modules are
// listed in engine/README.md; a module adds its record at its place.
struct EngineRegion2 {
    uint32_t start_marker;
    // Unit-type and upgrade tables
    UnitTypeTable unit_types;
    UpgradeTable upgrades;
    // Animation scripts
    AnimState anim;
    // Computer players: records, task counters, build-list marks, want flags
    // and the loaded script entry
    AiState ai;
    PlayerState players;
    // Counters
    StatsCounters stats;
    // Player commands: the formation of a group order
    FormationState formation;
    // Unit pool: creation error, owner lists, depth list, slot counts
    UnitPoolState unit_pool;
    // Path search: the working state of one search
    PathSearchState path_search;
    EffectTable effects;
    // Spells: the mine table
    SpellState spells;
    UnitTable units;
    // Map layers: metadata, then (after the scenario header) the layer buffers
    MapMeta map_meta;
    // Scenario reader
    ScenarioHeader scenario;
    MapLayers map_layers;
    // Fog of war: the switch
    FogState fog;
    // Terrain tables of the current era
    TerrainTables terrain;
    // Tick driver: step counters
    SimCounters sim_counters;
    // Production: the pending-cost registers
    ProdPending prod_pending;
    // Mission objectives: goal state, rules, countdown, circle region and counters
    ObjectiveRecord objective;
    // Player commands: the selections and the cheat word
    SelectionTable selections;
    uint32_t cheat_flags; // the game's cheat bits (cmd.h)
    // Computer players' army: threat map, type strengths and pass countdowns
    AiArmyState ai_army;
    GameCtlState ctl;
    uint32_t end_marker;
};

extern EngineRegion1 eng_region1;
extern EngineRegion2 eng_region2;

// Zeroes both regions and sets the values they hold at program start.
void regions_reset();
// Checks decoded region images before a load applies them: markers, then
// each module's check of its own records (every index, count, list and
// reference within range). 0 when they can be used as they are, else -1.
// A module that adds a record adds its check here.
int regions_check(const EngineRegion1 &r1, const EngineRegion2 &r2);

inline int32_t &step_countdown = eng_region1.step_countdown;
inline int32_t &unit_cap = eng_region1.unit_cap;
inline uint8_t &local_player = eng_region1.local_player;

inline auto &player_kind = eng_region2.players.kind;
inline auto &player_race = eng_region2.players.race;
inline auto &PlayerAiScript = eng_region2.players.ai_script;
inline auto &HostilityMatrix = eng_region2.players.hostility;
inline auto &player_gold = eng_region2.players.gold;
inline auto &player_lumber = eng_region2.players.lumber;
inline auto &player_oil = eng_region2.players.oil;
inline auto &player_gold_total = eng_region2.players.gold_total;
inline auto &player_lumber_total = eng_region2.players.lumber_total;
inline auto &player_oil_total = eng_region2.players.oil_total;
inline auto &player_units_allowed = eng_region2.players.units_allowed;
inline auto &player_researched = eng_region2.players.researched;
inline auto &player_research_allowed = eng_region2.players.research_allowed;
inline auto &PlayerResearchBusy = eng_region2.players.research_busy;
inline auto &player_upgrades_allowed = eng_region2.players.upgrades_allowed;
inline auto &PlayerLevelResearchBusy = eng_region2.players.level_research_busy;
inline auto &player_upgrade_level_0 = eng_region2.players.upgrade_level[0];
inline auto &player_upgrade_level_1 = eng_region2.players.upgrade_level[1];
inline auto &player_upgrade_level_2 = eng_region2.players.upgrade_level[2];
inline auto &player_upgrade_level_3 = eng_region2.players.upgrade_level[3];
inline auto &player_upgrade_level_4 = eng_region2.players.upgrade_level[4];
inline auto &player_upgrade_level_5 = eng_region2.players.upgrade_level[5];
inline auto &player_upgrade_level_6 = eng_region2.players.upgrade_level[6];
inline auto &player_upgrade_level_7 = eng_region2.players.upgrade_level[7];
inline auto &player_upgrade_level_8 = eng_region2.players.upgrade_level[8];
inline auto &player_upgrade_level_10 = eng_region2.players.upgrade_level[10];
inline auto &player_upgrade_level_11 = eng_region2.players.upgrade_level[11];
inline auto &player_score = eng_region2.players.score;
inline auto &player_kills = eng_region2.players.kills;
inline auto &player_razings = eng_region2.players.razings;
inline uint8_t &custom_game = eng_region2.ctl.custom_game;
inline uint8_t &eng_dispatching = eng_region2.ctl.eng_dispatching;
inline uint8_t &CommandingPlayer = eng_region2.ctl.commanding_player;

// Map layers and terrain tables.
inline uint16_t &map_size = eng_region2.map_meta.map_size;
inline uint8_t &map_era = eng_region2.map_meta.map_era; // terrain era 0-3 of the loaded map
inline auto &map_tiles = eng_region2.map_layers.tiles;
inline auto &TileFlagMap = eng_region2.map_layers.flags;
inline auto &RegionMap = eng_region2.map_layers.region;
inline auto &map_ground_units = eng_region2.map_layers.ground_units;
inline auto &AirUnitMap = eng_region2.map_layers.air_units;
inline auto &PathScratchMap = eng_region2.map_layers.path_scratch;
inline auto &map_fog_view = eng_region2.map_layers.fog_view;
inline auto &map_fog_explored = eng_region2.map_layers.fog_explored;
inline auto &map_visibility = eng_region2.map_layers.visibility;
inline uint8_t &fog_enabled = eng_region2.fog.fog_enabled;
inline auto &edit_walls = eng_region2.terrain.walls;
inline auto &edit_forest = eng_region2.terrain.forest;
inline auto &edit_rock = eng_region2.terrain.rock;
// Tick driver: the two visibility counters.
inline int32_t &sight_refresh_timer = eng_region2.sim_counters.sight_refresh_timer;
inline uint16_t &seen_units_counter = eng_region2.sim_counters.seen_units_counter;
// Production: the pending-cost registers (progress steps, gold and lumber, oil).
inline int32_t &prod_pending_total = eng_region2.prod_pending.total;
inline auto &prod_pending_cost = eng_region2.prod_pending.cost;
inline int32_t &prod_pending_oil = eng_region2.prod_pending.oil;
// Player commands: the cheat word, the selections and the group-order formation
inline uint32_t &cheat_flags = eng_region2.cheat_flags;
inline auto &Selection = eng_region2.selections.units;
inline int32_t &formation_offset_x = eng_region2.formation.offset_x;
inline int32_t &formation_offset_y = eng_region2.formation.offset_y;
inline uint8_t &formation_x_on = eng_region2.formation.x_on;
inline uint8_t &formation_y_on = eng_region2.formation.y_on;
inline uint16_t &ordered_action_code = eng_region2.formation.ordered_action_code;
// Mission objectives: the goal state and its rules, and the per-player
// counters level start clears.
inline uint32_t &GoalState = eng_region2.objective.state;
inline uint32_t &ObjectiveType = eng_region2.objective.objective;
inline uint16_t &MissionRules = eng_region2.objective.rules;
inline uint16_t &MissionValue = eng_region2.objective.value;
inline uint16_t &goal_countdown = eng_region2.objective.countdown;
inline uint16_t &objective_region = eng_region2.objective.region;
inline auto &player_rescued_count = eng_region2.objective.rescued_count;
inline auto &player_delivered_count = eng_region2.objective.delivered_count;

// Unit-type and upgrade tables.
inline auto &utype_construction_look = eng_region2.unit_types.construction_look;
inline auto &utype_sheet_default = eng_region2.unit_types.sheet_default;
inline auto &utype_sheet_era0 = eng_region2.unit_types.sheet_era0;
inline auto &utype_sheet_era1 = eng_region2.unit_types.sheet_era1;
inline auto &utype_sheet_era2 = eng_region2.unit_types.sheet_era2;
inline auto &utype_sight = eng_region2.unit_types.sight;
inline auto &utype_hit_points = eng_region2.unit_types.hit_points;
inline auto &utype_magic = eng_region2.unit_types.magic;
inline auto &utype_build_time = eng_region2.unit_types.build_time;
inline auto &utype_gold_cost = eng_region2.unit_types.gold_cost;
inline auto &utype_lumber_cost = eng_region2.unit_types.lumber_cost;
inline auto &utype_oil_cost = eng_region2.unit_types.oil_cost;
inline auto &utype_size = eng_region2.unit_types.size;
inline auto &utype_box_size = eng_region2.unit_types.box_size;
inline auto &utype_attack_range = eng_region2.unit_types.attack_range;
inline auto &utype_reaction_computer = eng_region2.unit_types.reaction_computer;
inline auto &utype_reaction_moving = eng_region2.unit_types.reaction_moving;
inline auto &utype_armor = eng_region2.unit_types.armor;
inline auto &utype_byte18 = eng_region2.unit_types.byte18;
inline auto &utype_target_priority = eng_region2.unit_types.target_priority;
inline auto &utype_basic_damage = eng_region2.unit_types.basic_damage;
inline auto &utype_piercing_damage = eng_region2.unit_types.piercing_damage;
inline auto &utype_weapons_upgradable = eng_region2.unit_types.weapons_upgradable;
inline auto &utype_armor_upgradable = eng_region2.unit_types.armor_upgradable;
inline auto &utype_missile = eng_region2.unit_types.missile;
inline auto &utype_move_class = eng_region2.unit_types.move_class;
inline auto &utype_decay_period = eng_region2.unit_types.decay_period;
inline auto &utype_repair_priority = eng_region2.unit_types.repair_priority;
inline auto &utype_order_class = eng_region2.unit_types.order_class;
inline auto &utype_points = eng_region2.unit_types.points;
inline auto &utype_attack_mask = eng_region2.unit_types.attack_mask;
inline auto &utype_flags = eng_region2.unit_types.flags;
inline auto &utype_sheet_era3 = eng_region2.unit_types.sheet_era3;
inline auto &utype_sheet_offset = eng_region2.unit_types.sheet_offset;
inline auto &upgrade_time = eng_region2.upgrades.time;
inline auto &upgrade_gold_cost = eng_region2.upgrades.gold_cost;
inline auto &upgrade_lumber_cost = eng_region2.upgrades.lumber_cost;
inline auto &upgrade_oil_cost = eng_region2.upgrades.oil_cost;
inline auto &upgrade_icon = eng_region2.upgrades.icon;
inline auto &upgrade_group = eng_region2.upgrades.group;
inline auto &upgrade_flags = eng_region2.upgrades.flags;

// Unit pool, depth list and effects. Lists hold slot indexes (UNIT_NONE ends
// them); records refer to units by UnitRef (1 + slot, 0 = none).
inline auto &unit_table = eng_region2.units.units;
inline auto &player_units_head = eng_region2.units.player_units_head;
inline auto &player_unit_slots = eng_region2.unit_pool.player_unit_slots;
inline int32_t &unit_error = eng_region2.unit_pool.unit_error;
inline auto &zlist_units = eng_region2.unit_pool.zlist_units;
inline int32_t &zlist_count = eng_region2.unit_pool.zlist_count;
inline auto &effect_table = eng_region2.effects.records;
inline auto &spell_mine_table = eng_region2.spells.mines;
// Counters: per-player counts (u16[16]; the two families are [group][player])
inline auto &player_unit_count = eng_region2.stats.unit_count;
inline auto &player_building_count = eng_region2.stats.building_count;
inline auto &player_type_count = eng_region2.stats.type_count;
inline auto &player_food_supply = eng_region2.stats.food_supply;
inline auto &player_base_building_count = eng_region2.stats.base_building_count;
inline auto &player_units_lost = eng_region2.stats.units_lost;
inline auto &player_buildings_lost = eng_region2.stats.buildings_lost;
inline auto &player_ai_group_count = eng_region2.stats.ai_group_count;
inline auto &player_army_land_count = eng_region2.stats.army_land_count;
inline auto &player_army_naval_count = eng_region2.stats.army_naval_count;
inline auto &player_army_air_count = eng_region2.stats.army_air_count;
inline auto &player_training_count = eng_region2.stats.training_count;
inline auto &player_constructing_count = eng_region2.stats.constructing_count;
inline uint16_t &marked_unit_count = eng_region2.stats.marked_unit_count;
inline uint16_t &marked_special_count = eng_region2.stats.marked_special_count;
// Animation scripts: the ratings and the interpreter context
inline auto &utype_speed_rating = eng_region2.anim.speed_rating;
inline auto &utype_attack_ticks = eng_region2.anim.attack_ticks;
inline auto &utype_attack_rating = eng_region2.anim.attack_rating;
inline UnitRef &anim_current_unit = eng_region2.anim.current_unit;
inline uint8_t &anim_carrying = eng_region2.anim.carrying;
inline uint8_t &anim_speed_sign = eng_region2.anim.speed_sign;
// Path search: the working state of one search
inline PathSearchState &path_search = eng_region2.path_search;
