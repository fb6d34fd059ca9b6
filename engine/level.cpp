// Level start: the reset of every table for a new game in a fixed order, the
// set-up of the player slots and the local player, and the hostility table.
#include "engine/level.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/goal.h"
#include "engine/hooks.h"
#include "engine/mapfile.h"
#include "engine/missile.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/spell.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"

// clang-format off
const LevelAllow LevelAllowTable[LEVEL_MISSIONS] = {
    {0x04030003, 0x000000, 0x00000}, {0x04030003, 0x000000, 0x00000}, // 0, 1
    {0x04070013, 0x000000, 0x00001}, {0x04070013, 0x000000, 0x00001}, // 2, 3
    {0x440700d3, 0x000000, 0x00003}, {0x440700d3, 0x000000, 0x00003}, // 4, 5
    {0x466701d3, 0x000000, 0x00143}, {0x466701d3, 0x000000, 0x00143}, // 6, 7
    {0x6ee709d7, 0x000000, 0x01157}, {0x6ee709d7, 0x000000, 0x01157}, // 8, 9
    {0x6eef09df, 0x000000, 0xf317f}, {0x00000000, 0x000000, 0x00000}, // 10, 11
    {0x6eef0bdf, 0x000000, 0xf33ff}, {0x6eef09df, 0x000000, 0xf317f}, // 12, 13
    {0x7fef2bdf, 0x100003, 0xf33ff}, {0x6eef0bdf, 0x000000, 0xf33ff}, // 14, 15
    {0x00000000, 0x100003, 0x00000}, {0x7fef2bdf, 0x100c00, 0xf33ff}, // 16, 17
    {0x7fef2bdf, 0x10000b, 0xf33ff}, {0x7fef6bdf, 0x140c00, 0xf33ff}, // 18, 19
    {0x7fff6bff, 0x10005b, 0xf33ff}, {0x7fff6bff, 0x152c00, 0xf33ff}, // 20, 21
    {0x7fff6fff, 0x1000db, 0xf33ff}, {0x7fff6fff, 0x15ac00, 0xf33ff}, // 22, 23
    {0x7fffffff, 0x1003db, 0xf33ff}, {0x7fffffff, 0x1fac00, 0xf33ff}, // 24, 25
    {0x7fffffff, 0x1003db, 0xf33ff}, {0x7fffffff, 0x1fac00, 0xf33ff}, // 26, 27
    {0x00000100, 0x1ffffe, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff}, // 28, 29
    {0x3fff7fff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff}, // 30, 31
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff}, // 32, 33
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fff7fff, 0x1fffff, 0xf3fff}, // 34, 35
    {0x7fff7fff, 0x1fffff, 0xf3fff}, {0x7fff3fff, 0x1fffff, 0xf3fff}, // 36, 37
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 38, 39
    {0x444500c2, 0x1ffefe, 0xe3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 40, 41
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 42, 43
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7ffff91f, 0x1c7fff, 0xf3c3f}, // 44, 45
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 46, 47
    {0x7ffffbff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 48, 49
    {0x7fffffff, 0x1fffff, 0xf3fff}, {0x7fffffff, 0x1fffff, 0xf3fff}, // 50, 51
};
// clang-format on

namespace {

// Custom start levels 1-3: gold, lumber, oil.
struct StartStock {
    int32_t gold, lumber, oil;
};
constexpr StartStock START_LEVELS[3] = {{2000, 1000, 1000}, {5000, 2000, 2000}, {10000, 5000, 5000}};

uint8_t &game_loading = eng_region2.players.game_loading;

// First slot among `from`, `from` + 1 ... (mod 8) of `kind`, or -1.
int probe_slot(uint32_t from, uint8_t kind) {
    for (uint32_t i = 0; i < ACTIVE_PLAYERS; ++i) {
        const uint32_t p = (from + i) % ACTIVE_PLAYERS;
        if (player_kind[p] == kind) return int(p);
    }
    return -1;
}

int first_slot(uint8_t kind) {
    return probe_slot(0, kind);
}

// Up to `count` slots of `kind` become computers: drawn ones, each draw at
// `site`. Returns how many were converted.
int32_t convert_drawn(int32_t count, uint8_t kind, uint32_t site) {
    int32_t done = 0;
    while (done < count) {
        const int p = probe_slot(rng_next(site), kind);
        if (p < 0) break;
        player_kind[p] = SLOT_COMPUTER;
        ++done;
    }
    return done;
}

// The same with the lowest slots first.
int32_t convert_lowest(int32_t count, uint8_t kind) {
    int32_t done = 0;
    for (int p = 0; p < ACTIVE_PLAYERS && done < count; ++p) {
        if (player_kind[p] != kind) continue;
        player_kind[p] = SLOT_COMPUTER;
        ++done;
    }
    return done;
}

bool hostile_by_slot(uint8_t a, uint8_t b) {
    if (a == SLOT_RESCUE || b == SLOT_RESCUE) return false;
    if ((a == SLOT_HUMAN && b == SLOT_RESCUE_FRIEND) || (a == SLOT_RESCUE_FRIEND && b == SLOT_HUMAN))
        return false;
    if (a == SLOT_COMPUTER && b == SLOT_COMPUTER) return false;
    return true;
}

// A headless game without a human: the computers fight each other and nobody else.
void setup_headless() {
    cheat_flags |= CHEAT_NO_END_TEST;
    if (local_player < MAX_PLAYERS) player_kind[local_player] = SLOT_COMPUTER;
    for (int p = 0; p < NEUTRAL_PLAYER; ++p)
        for (int q = 0; q < NEUTRAL_PLAYER; ++q)
            HostilityMatrix[p][q] =
                (p != q && player_kind[p] == SLOT_COMPUTER && player_kind[q] == SLOT_COMPUTER) ? 1 : 0;
}

void reset_player_arrays() {
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        player_gold[p] = START_STOCK;
        player_lumber[p] = START_STOCK;
        player_oil[p] = START_STOCK;
    }
    std::memset(eng_region2.players.upgrade_level, 0, sizeof eng_region2.players.upgrade_level);
    std::memset(player_rescued_count, 0, sizeof player_rescued_count);
    std::memset(player_delivered_count, 0, sizeof player_delivered_count);
    std::memset(player_score, 0, sizeof player_score);
    // A map without a script section must not inherit the last game's scripts.
    std::memset(PlayerAiScript, 0, sizeof PlayerAiScript);
}

void reset_masks(int32_t mission) {
    const bool listed = mission >= 0 && mission < LEVEL_MISSIONS;
    const LevelAllow all = {ALLOW_ALL, ALLOW_ALL, ALLOW_ALL};
    const LevelAllow &row = listed ? LevelAllowTable[mission] : all;
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        player_units_allowed[p] = row.units;
        player_research_allowed[p] = row.research;
        player_upgrades_allowed[p] = row.upgrades;
        player_researched[p] = START_RESEARCHED;
        PlayerLevelResearchBusy[p] = 0;
        PlayerResearchBusy[p] = 0;
    }
}

// Every layer at its full 128 x 128 size, whatever the map's side.
void clear_layers(bool is_demo) {
    std::fill(std::begin(map_tiles), std::end(map_tiles), uint16_t(0));
    std::fill(std::begin(TileFlagMap), std::end(TileFlagMap), uint16_t(0));
    std::fill(std::begin(RegionMap), std::end(RegionMap), int16_t(0));
    std::fill(std::begin(map_ground_units), std::end(map_ground_units), MAP_NO_UNIT);
    std::fill(std::begin(AirUnitMap), std::end(AirUnitMap), MAP_NO_UNIT);
    std::fill(std::begin(map_fog_explored), std::end(map_fog_explored), FOG_NEVER_SEEN);
    // A demo has no fog: everything is in view and seen by everybody.
    std::fill(std::begin(map_fog_view), std::end(map_fog_view), is_demo ? uint8_t(0) : FOG_NEVER_SEEN);
    std::fill(std::begin(map_visibility), std::end(map_visibility), is_demo ? uint8_t(0) : uint8_t(0xFF));
    std::fill(std::begin(PathScratchMap), std::end(PathScratchMap), uint8_t(0xFF));
}

// The building fires come first, then the click marker, which stays put.
void create_level_effects() {
    for (auto &e : effect_table) e.status |= EFS_FREE;
    msl_spawn_kind(EFFECT_KIND_SMOKE);
    msl_spawn_kind(EFFECT_KIND_FIRE);
    if (EffectRecord *marker = msl_spawn_at(0, 0, EFFECT_KIND_CLICK_MARKER))
        marker->phase = EFFECT_PHASE_STATIC;
}

} // namespace

int game_start_level() {
    const bool is_demo = hook_is_demo() != 0;
    game_loading = 1;

    reset_player_arrays();
    spell_mines_reset();
    const int32_t mission = eng_campaign_mission_index();
    goal_set_mission(mission);
    hook_new_game_begin();
    reset_masks(mission);

    // The header pass sets players, stocks, masks, map size and era.
    if (eng_load_map() != 0) return -1;
    cheat_flags &= CHEATS_KEPT;
    if (is_demo) cheat_flags |= CHEAT_REVEAL_MAP;
    eng_setup_players();

    map_era = uint8_t(eng_effective_era() & 3);
    if (tile_load_fix_tables(map_era) != 0) return -1;
    clear_layers(is_demo);

    std::memset(unit_table, 0, sizeof unit_table);
    std::memset(effect_table, 0, sizeof effect_table);
    hook_world_cleared();

    stats_reset();
    std::memset(player_gold_total, 0, sizeof player_gold_total);
    std::memset(player_lumber_total, 0, sizeof player_lumber_total);
    std::memset(player_oil_total, 0, sizeof player_oil_total);
    std::memset(player_razings, 0, sizeof player_razings);
    std::memset(player_kills, 0, sizeof player_kills);

    ai_init();
    if (anim_load() != 0) return -1;
    unit_pool_init();
    create_level_effects();
    zlist_clear();
    hook_mission_loaded();
    ai_mark_existing();

    // The body pass creates the scenario's units.
    if (eng_setup_map_players() != 0) return -1;
    // Rescue kinds counted for the hostility above; now that their units
    // exist they turn into ordinary players.
    game_convert_rescue_slots();
    goal_start_mission();
    sim_vis_counter_reset();
    ai_init_threat_map();
    hook_new_game_done();

    game_loading = 0;
    return 0;
}

uint8_t game_is_loading() {
    return game_loading;
}

void eng_setup_players() {
    if (hook_is_demo()) {
        game_convert_open_slots();
        game_slots_to_nobody();
        game_build_hostility(1);
        return;
    }
    if (campaign) {
        game_pick_local_slot_first();
    } else {
        game_pick_local_slot_random(race, human == 1 ? opponents : ACTIVE_PLAYERS, 0);
        game_set_start_resources(resources);
    }
    game_slots_to_nobody();
    game_build_hostility(0);
    if (human == 0) setup_headless();
}

uint32_t game_pick_local_slot_random(int32_t r, int32_t count, int32_t fixed_order) {
    hook_game_setup_begin();
    rng_set_seed(0);
    const int local = probe_slot(rng_next(RNG_SITE_LOCAL_SLOT), SLOT_START);
    if (local < 0) {
        // No seat for a human: nobody is the local player, and no slot changes.
        local_player = NO_PLAYER;
        return NO_SLOT;
    }
    player_kind[local] = SLOT_HUMAN;
    local_player = uint8_t(local);
    // 2 keeps the map's race; values that are no race keep it as well.
    if (r == RACE_FIRST || r == RACE_SECOND) player_race[local] = uint8_t(r);

    if (count == 0) {
        for (int p = 0; p < ACTIVE_PLAYERS; ++p)
            if (player_kind[p] == SLOT_OPEN) ++count;
        if (count == 0) count = 1;
    }
    if (fixed_order) {
        const int32_t placed = convert_lowest(count, SLOT_OPEN);
        convert_lowest(count - placed, SLOT_START);
    } else {
        const int32_t placed = convert_drawn(count, SLOT_OPEN, RNG_SITE_OPEN_SLOT);
        convert_drawn(count - placed, SLOT_START, RNG_SITE_START_SLOT);
    }
    return uint32_t(local);
}

void game_pick_local_slot_first() {
    hook_game_setup_begin();
    rng_set_seed(0);
    const int local = first_slot(SLOT_START);
    if (local < 0) {
        // A mission without a start slot has no local player; no slot changes.
        local_player = NO_PLAYER;
        return;
    }
    player_kind[local] = SLOT_HUMAN;
    local_player = uint8_t(local);
    for (int p = 0; p < ACTIVE_PLAYERS; ++p)
        if (player_kind[p] == SLOT_OPEN) player_kind[p] = SLOT_COMPUTER;
}

void game_convert_open_slots() {
    hook_game_setup_begin();
    rng_set_seed(0);
    const int first = first_slot(SLOT_OPEN);
    local_player = first < 0 ? NO_PLAYER : uint8_t(first);
    // The local slot is played by the computer too: a demo has no human.
    for (int p = 0; p < ACTIVE_PLAYERS; ++p)
        if (player_kind[p] == SLOT_OPEN) player_kind[p] = SLOT_COMPUTER;
}

void game_set_start_resources(int32_t level) {
    if (level < 1 || level > 3) return;
    const StartStock &s = START_LEVELS[level - 1];
    for (int p = 0; p < ACTIVE_PLAYERS; ++p) {
        player_gold[p] = s.gold;
        player_lumber[p] = s.lumber;
        player_oil[p] = s.oil;
    }
}

void game_slots_to_nobody() {
    for (int p = 0; p < ACTIVE_PLAYERS; ++p)
        if (player_kind[p] == SLOT_OPEN || player_kind[p] == SLOT_START) player_kind[p] = SLOT_NOBODY;
}

void game_build_hostility(int32_t by_team) {
    std::memset(HostilityMatrix, 0, sizeof HostilityMatrix);
    // The neutral player (15) is never hostile and never a target.
    for (int p = 0; p < NEUTRAL_PLAYER; ++p)
        for (int q = 0; q < NEUTRAL_PLAYER; ++q) {
            if (p == q) continue;
            const bool hostile =
                by_team ? player_race[p] != player_race[q] : hostile_by_slot(player_kind[p], player_kind[q]);
            HostilityMatrix[p][q] = hostile ? 1 : 0;
        }
}

void game_convert_rescue_slots() {
    for (int p = 0; p < NEUTRAL_PLAYER; ++p) {
        if (player_kind[p] == SLOT_RESCUE)
            player_kind[p] = SLOT_PASSIVE;
        else if (player_kind[p] == SLOT_RESCUE_FRIEND)
            player_kind[p] = SLOT_COMPUTER;
    }
}

int level_check_state(const EngineRegion2 &r) {
    const PlayerState &p = r.players;
    for (int q = 0; q < MAX_PLAYERS; ++q)
        if (p.kind[q] > SLOT_RESCUE_FRIEND || p.race[q] > RACE_UNSET) return -1;
    return p.game_loading <= 1 ? 0 : -1;
}
