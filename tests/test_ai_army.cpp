// Computer players' army: type strengths and threat maps from drawn maps,
// roles and goals (blocked goals, other regions, posts at the base box),
// the army pass by role with its random draws, waves that take exactly
// count x size units at hostile players, the target finders, counter-attacks,
// transports carrying a wave between two islands, the load check, and the
// casters' choices with their draws at site 144.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ai.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/spell.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

constexpr int HUMAN = 0, CPU = 1;

std::vector<uint32_t> draws;
struct DrawLog {
    DrawLog() {
        draws.clear();
        rng_trace_hook = [](uint32_t site) { draws.push_back(site); };
    }
    ~DrawLog() { rng_trace_hook = nullptr; }
    int at(uint32_t site) const {
        int n = 0;
        for (uint32_t s : draws) n += s == site;
        return n;
    }
};

Unit *put(int type, int x, int y, int owner) {
    Unit *u = fx::battle_place(type, x, y, owner);
    EXPECT_NE(u, nullptr) << type << " at " << x << "," << y;
    return u;
}
uint32_t at(int x, int y) {
    return map_pack(x, y);
}
int gx(const Unit *u) {
    return map_pos_x(u->ai_goal);
}
int gy(const Unit *u) {
    return map_pos_y(u->ai_goal);
}
void request_wave(int p, int kind, int size, int count) {
    ai_set_field(p, AIREC_WAVE_REQUEST + kind, 1, 1);
    ai_set_field(p, AIREC_WAVE_SIZE + 2 * kind, 1, uint32_t(size));
    ai_set_field(p, AIREC_WAVE_SIZE + 2 * kind + 1, 1, uint32_t(count));
}
int count_role(int p, int role) {
    int n = 0;
    for (const Unit &u : unit_table) n += unit_alive(&u) && u.owner == p && u.ai_role == role;
    return n;
}
// Ratings that make a soldier's strength 5 and a warship's 12.
void set_ratings() {
    for (int t = 0; t < UTYPE_COUNT; ++t) utype_attack_rating[t] = 10;
    utype_attack_rating[r::WARSHIP] = utype_attack_rating[r::WARSHIP + 1] = 20;
}

} // namespace

// ---- Strengths and the threat map ------------------------------------------------------

TEST(AiThreat, TypeStrengthsUseSignedArithmeticAndSaturate) {
    const struct {
        int basic, piercing, rating, rating1, strength;
    } cases[] = {
        {6, 3, 10, 10, 5},         {0, 3, 10, 10, 3}, // (0 - 1) / 2 is 0, not a huge unsigned value
        {1, 0, 10, 10, 0},         {6, 3, 20, 10, 10},
        {6, 3, 0, 10, 0},          {6, 3, 10, 0, 0}, // no rating of type 1: nothing divides
        {255, 255, 255, 1, 32767},                   // saturates
    };
    for (const auto &c : cases) {
        fx::battle_world();
        utype_basic_damage[r::BEAST] = uint8_t(c.basic);
        utype_piercing_damage[r::BEAST] = uint8_t(c.piercing);
        utype_attack_rating[r::BEAST] = uint8_t(c.rating);
        utype_attack_rating[1] = uint8_t(c.rating1);
        ai_init_threat_map();
        EXPECT_EQ(eng_region2.ai_army.type_strength[r::BEAST], c.strength)
            << c.basic << " " << c.piercing << " " << c.rating << " " << c.rating1;
    }
}

TEST(AiThreat, BlocksTakeTerrainValuesAndDominantPlayersFromTheGroundLayer) {
    // Block columns 0, 3: land; 1: water; 2: half of each. Rows 1-3 land.
    std::vector<std::string> rows(8, std::string(8, '.') + std::string(8, '~') + "....~~~~" + "........");
    fx::battle_world(rows, 32);
    set_ratings();
    player_kind[2] = player_kind[3] = SLOT_COMPUTER;
    // Block (0, 0): two soldiers of player 1 against one of player 0.
    put(r::SOLDIER + 1, 2, 2, CPU);
    put(r::SOLDIER + 1, 3, 2, CPU);
    put(r::SOLDIER, 4, 4, HUMAN);
    // Block (1, 0): a warship of player 2 counts at sea.
    put(r::WARSHIP, 10, 2, 2);
    // Block (3, 0): player 2's town hall, -1 on each of its nine tiles.
    put(r::TOWN_HALL, 25, 1, 2);
    // Block (0, 1): a neutral soldier and a dying one count nothing.
    put(r::SOLDIER, 2, 10, OWNER_NEUTRAL);
    put(r::SOLDIER, 3, 10, CPU)->state |= US_DYING;
    // Block (1, 1): a worker of player 1 only.
    put(r::WORKER, 10, 10, CPU);
    // Block (2, 1): two beasts whose strength saturates; the sum stays at the limit.
    utype_basic_damage[r::BEAST] = utype_piercing_damage[r::BEAST] = 255;
    utype_attack_rating[r::BEAST] = 255;
    utype_attack_rating[1] = 1;
    utype_attack_mask[r::BEAST] = 1;
    ai_init_threat_map();
    EXPECT_EQ(eng_region2.ai_army.threat_width, 4);
    EXPECT_EQ(eng_region2.ai_army.type_strength[r::BEAST], 32767);
    put(r::BEAST, 18, 10, 3);
    put(r::BEAST, 19, 10, 3);
    utype_attack_rating[1] = 10;
    const int16_t beast = eng_region2.ai_army.type_strength[r::BEAST];
    ai_init_threat_map();
    // The strengths were taken again with type 1's rating back at 10.
    EXPECT_LT(eng_region2.ai_army.type_strength[r::BEAST], beast);
    eng_region2.ai_army.type_strength[r::BEAST] = 32767;
    ai_update_threat_map();

    const int soldier = 60 * 5 / 60, ship = 120 * 12 / 60;
    const struct {
        int bx, by, terrain, dominant, player, land, sea;
    } cases[] = {
        {0, 0, 0, CPU, CPU, 2 * soldier, 0},
        {0, 0, 0, CPU, HUMAN, soldier, 0},
        {1, 0, 1, 2, 2, ship, ship},
        {2, 0, 2, AI_NO_PLAYER, 0, 0, 0},
        {3, 0, 0, 0, 2, -9, -9}, // the others' 0 beats -9; the lowest number wins the tie
        {0, 1, 0, 0, CPU, 0, 0}, // an empty land block belongs to player 0
        {0, 1, 0, 0, OWNER_NEUTRAL, 0, 0},
        {1, 1, 0, 0, CPU, -2, -2},
        {2, 1, 0, 3, 3, 32767, 0},
    };
    for (const auto &c : cases) {
        const ThreatCell *cell = ai_threat_cell(c.bx * 8, c.by * 8);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->terrain, c.terrain) << c.bx << "," << c.by;
        EXPECT_EQ(cell->dominant, c.dominant) << c.bx << "," << c.by;
        EXPECT_EQ(cell->value[c.player][0], c.land) << c.bx << "," << c.by << " player " << c.player;
        EXPECT_EQ(cell->value[c.player][1], c.sea) << c.bx << "," << c.by << " player " << c.player;
    }
    EXPECT_EQ(ai_threat_cell(32, 0), nullptr);
    EXPECT_EQ(ai_field(0, AIREC_LANDING_SEARCH, 1), 1u);
}

// ---- Goals and roles ---------------------------------------------------------------

TEST(AiRoles, GoalsMoveOffBlockedTilesAndNoteOtherRegions) {
    fx::battle_world(fx::ascii_two_islands(32), 32);
    const int west = tile_region_at(0, 0), sea = tile_region_at(15, 0), east = tile_region_at(31, 0);
    ASSERT_TRUE(west != sea && sea != east && west != east);
    Unit *s = put(r::SOLDIER + 1, 3, 3, CPU);
    put(r::SOLDIER + 1, 4, 3, CPU);
    Unit *ship = put(r::WARSHIP + 1, 15, 5, CPU);
    Unit *flyer = put(r::FLYER + 1, 5, 8, CPU);
    const struct {
        const char *name;
        Unit *unit;
        uint32_t goal;
        int result, x, y; // x, y: -1 = anywhere next to the goal
        bool other_region;
    } cases[] = {
        {"a free tile", s, at(5, 5), 1, 5, 5, false},
        {"its own tile: only the unit stands there", s, at(3, 3), 1, 3, 3, false},
        {"a tile another unit holds", s, at(4, 3), 1, -1, -1, false},
        {"water: the nearest land", s, at(15, 5), 1, 9, -1, false},
        {"the other island", s, at(26, 5), 0, 26, 5, true},
        {"a ship's goal on land: the nearest water", ship, at(3, 3), 1, 11, -1, false},
        {"a flyer anywhere", flyer, at(26, 5), 1, 26, 5, false},
    };
    for (const auto &c : cases) {
        c.unit->ai_role = 0;
        c.unit->ai_flags = 0;
        EXPECT_EQ(ai_set_goal(c.unit, AIROLE_ATTACK, c.goal), c.result) << c.name;
        EXPECT_EQ(c.unit->ai_role, AIROLE_ATTACK) << c.name;
        if (c.x >= 0) {
            EXPECT_EQ(gx(c.unit), c.x) << c.name;
        }
        if (c.y >= 0) {
            EXPECT_EQ(gy(c.unit), c.y) << c.name;
        }
        if (c.x < 0) {
            EXPECT_NE(c.unit->ai_goal, c.goal) << c.name;
            EXPECT_LE(place_box_distance(c.goal, c.unit) - place_box_distance(c.unit->ai_goal, c.unit), 1);
        }
        EXPECT_EQ((c.unit->ai_flags & AIFLAG_OTHER_REGION) != 0, c.other_region) << c.name;
    }
    EXPECT_EQ(int16_t(s->ai_goal_region), east);
    // A ship gets nothing for a goal in a water region of its own: a lake on the east island.
    fx::battle_world({std::string(20, '~') + "....~~.."}, 32);
    Unit *boat = put(r::WARSHIP + 1, 3, 0, CPU);
    ASSERT_NE(tile_region_at(24, 0), tile_region_at(3, 0));
    boat->ai_role = AIROLE_NAVAL;
    EXPECT_EQ(ai_set_goal(boat, AIROLE_ATTACK, at(24, 0)), 0);
    EXPECT_EQ(boat->ai_role, AIROLE_NAVAL);
    EXPECT_EQ(boat->ai_flags & AIFLAG_OTHER_REGION, 0);
    // Nothing for a unit off the map or a building.
    Unit *hall = put(r::TOWN_HALL + 1, 10, 10, CPU);
    EXPECT_EQ(ai_set_goal(hall, AIROLE_ATTACK, at(1, 1)), 0);
    EXPECT_EQ(ai_set_goal(nullptr, AIROLE_ATTACK, at(1, 1)), 0);
}

TEST(AiRoles, NewUnitsTakeTheirRoleByKindAndDefendersAPostOutsideTheBase) {
    std::vector<std::string> rows(20, std::string(32, '.'));
    for (int y = 20; y < 32; ++y) rows.push_back(std::string(24, '.') + std::string(8, '~'));
    fx::battle_world(rows, 32);
    Unit *hall = put(r::TOWN_HALL + 1, 4, 4, CPU);
    // No enemy yet: the post is the unit's own tile.
    Unit *alone = put(r::SOLDIER + 1, 8, 14, CPU);
    EXPECT_EQ(alone->ai_role, AIROLE_DEFEND);
    EXPECT_EQ(alone->ai_goal, at(8, 14));
    put(r::SOLDIER, 28, 5, HUMAN);
    ai_army_tick(); // the base box: x and y 0-12 around the hall's tile
    EXPECT_EQ(int8_t(ai_field(CPU, AIREC_BASE_BOX + 3, 1)), 0);
    EXPECT_EQ(int8_t(ai_field(CPU, AIREC_BASE_BOX + 1, 1)), 12);
    const struct {
        const char *name;
        int type, x, y, owner, role;
        bool own_tile;
    } cases[] = {
        {"a transport", r::TRANSPORT + 1, 28, 25, CPU, AIROLE_TRANSPORT, true},
        {"a warship", r::WARSHIP + 1, 29, 26, CPU, AIROLE_NAVAL, true},
        {"a flyer", r::FLYER + 1, 10, 20, CPU, AIROLE_ROAM, true},
        {"a worker", r::WORKER + 1, 6, 10, CPU, 0, false},
        {"a tanker", r::TANKER + 1, 30, 28, CPU, 0, false},
        {"the human's soldier", r::SOLDIER, 30, 1, HUMAN, 0, false},
    };
    for (const auto &c : cases) {
        Unit *u = put(c.type, c.x, c.y, c.owner);
        ASSERT_NE(u, nullptr) << c.name;
        EXPECT_EQ(u->ai_role, c.role) << c.name;
        EXPECT_EQ(u->ai_goal, c.own_tile ? at(c.x, c.y) : 0u) << c.name;
        EXPECT_EQ(u->ai_link, UNIT_REF_NONE) << c.name;
    }
    // A defender's post: the first tile outside the box on the line from the hall to the enemy.
    Unit *s = put(r::SOLDIER + 1, 6, 9, CPU);
    EXPECT_EQ(s->ai_role, AIROLE_DEFEND);
    EXPECT_EQ(gx(s), 13);
    EXPECT_LE(std::abs(gy(s) - 4), 1);
    // While a level loads the box is empty, whatever the record still holds:
    // the post is beside the hall.
    Unit *loaded = fx::unit_world_load(r::SOLDIER + 1, 7, 9, CPU);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ai_role, AIROLE_DEFEND);
    EXPECT_EQ(place_box_distance(loaded->ai_goal, hall), 1);
}

// ---- The army pass -----------------------------------------------------------------

TEST(AiArmyPass, RolesSendUnitsHomeOnToTheirGoalsAndOutOnPatrols) {
    std::vector<std::string> rows(20, std::string(32, '.'));
    for (int y = 20; y < 32; ++y) rows.push_back(std::string(16, '.') + std::string(16, '~'));
    fx::battle_world(rows, 32);
    ai_init_threat_map();
    Unit *flyer = put(r::FLYER + 1, 16, 8, CPU);
    Unit *ship = put(r::WARSHIP + 1, 24, 26, CPU);
    Unit *defender = put(r::SOLDIER + 1, 3, 3, CPU);
    defender->ai_goal = at(12, 3); // idle, 9 tiles from its post: S is 6 / 2 + 4 = 7
    Unit *near = put(r::SOLDIER + 1, 3, 6, CPU);
    near->ai_goal = at(6, 6); // 3 tiles: stays
    Unit *attacker = put(r::SOLDIER + 1, 3, 12, CPU);
    ai_set_goal(attacker, AIROLE_ATTACK, at(20, 12));
    Unit *arrived = put(r::SOLDIER + 1, 20, 16, CPU);
    ai_set_goal(arrived, AIROLE_ATTACK, at(20, 17));
    Unit *enemy = put(r::SOLDIER, 27, 16, HUMAN);
    Unit *lonely = put(r::SOLDIER + 1, 10, 18, CPU);
    ai_set_goal(lonely, AIROLE_ATTACK, at(10, 18));
    HostilityMatrix[CPU][HUMAN] = 1;

    DrawLog log;
    ai_army_tick();
    EXPECT_EQ(log.at(129), 2);
    EXPECT_EQ(log.at(130), 2);
    // The roaming flyer attack-moves within a quarter of the map side.
    EXPECT_EQ(flyer->pending, ACT_ATTACK_MOVE);
    EXPECT_LE(std::abs(flyer->goal_x - 16), 8);
    EXPECT_LE(std::abs(flyer->goal_y - 8), 8);
    // The ship patrols from its own tile (no tanker) to 2-6 tiles up and left.
    EXPECT_EQ(ship->ai_goal, at(24, 26));
    EXPECT_TRUE(ship->home_x <= 22 && ship->home_x >= 18 && ship->home_y <= 24 && ship->home_y >= 20);
    // The far defender walks home; the near one stays.
    EXPECT_EQ(defender->pending, ACT_MOVE);
    EXPECT_EQ(defender->goal_x, 12);
    EXPECT_EQ(near->pending, ACT_NONE);
    // The attacker moves on to its goal; the one that arrived engages the nearest enemy.
    EXPECT_EQ(attacker->pending, ACT_ATTACK_MOVE);
    EXPECT_EQ(attacker->goal_x, 20);
    EXPECT_EQ(arrived->pending, ACT_ENGAGE);
    EXPECT_EQ(arrived->target, unit_ref(enemy));
    // Without an enemy left an idle attacker roams.
    EXPECT_EQ(lonely->target, unit_ref(enemy));
    unit_release(enemy);
    lonely->pending = ACT_NONE;
    lonely->target = UNIT_REF_NONE;
    ai_army_tick();
    EXPECT_EQ(lonely->ai_role, AIROLE_ROAM);
}

// ---- Waves -------------------------------------------------------------------------

TEST(AiWaves, AWaveTakesExactlyCountTimesSizeFightersAtAHostilePlayer) {
    fx::battle_world();
    put(r::TOWN_HALL, 26, 26, HUMAN);
    put(r::SOLDIER, 24, 24, HUMAN);
    put(r::TOWN_HALL + 1, 2, 2, CPU);
    for (int i = 0; i < 8; ++i) put(r::SOLDIER + 1, 2 + i, 8, CPU);
    put(r::SOLDIER + 1, 2, 10, CPU)->ai_flags |= AIFLAG_GUARD;
    Unit *already = put(r::SOLDIER + 1, 3, 10, CPU);
    ai_set_goal(already, AIROLE_ATTACK, at(3, 10));
    put(r::WORKER + 1, 4, 10, CPU);
    put(r::FLYER + 1, 5, 10, CPU);
    put(r::SOLDIER + 1, 6, 10, CPU)->state |= US_INSIDE;
    ai_init_threat_map();
    request_wave(CPU, 0, 3, 2);
    request_wave(CPU, 2, 1, 0); // a count of 0: cleared without effect
    ai_launch_waves();
    EXPECT_EQ(count_role(CPU, AIROLE_ATTACK), 1 + 6);
    for (const Unit &u : unit_table)
        if (u.owner == CPU && u.ai_role == AIROLE_ATTACK && &u != already) {
            EXPECT_EQ(u.type, r::SOLDIER + 1);
            EXPECT_FALSE(u.ai_flags & AIFLAG_GUARD);
            EXPECT_EQ(u.state & US_INSIDE, 0);
            EXPECT_LE(place_box_distance(u.ai_goal, unit_at_slot(player_units_head[HUMAN])), 4);
        }
    EXPECT_EQ(ai_field(CPU, AIREC_WAVE_REQUEST, 1), 0u);
    EXPECT_EQ(ai_field(CPU, AIREC_WAVE_REQUEST + 2, 1), 0u);
    // A player it is not hostile to gets no wave.
    request_wave(CPU, 0, 1, 1);
    HostilityMatrix[CPU][HUMAN] = 0;
    ai_launch_waves();
    EXPECT_EQ(count_role(CPU, AIROLE_ATTACK), 7);
}

TEST(AiWaves, TargetsAreHostilePlayersTheHumansFirstThenTheComputers) {
    const struct {
        const char *name;
        int kinds[4];
        int hostile[4];
        int units[4];
        int target;
    } cases[] = {
        {"the human with the most units", {0, 1, 0, 1}, {1, 0, 1, 1}, {3, 9, 5, 9}, 2},
        {"ties go to the lower number", {0, 1, 0, 1}, {1, 0, 1, 1}, {5, 9, 5, 9}, 0},
        {"a converted friend spares its ally", {0, 1, 1, 1}, {0, 0, 1, 1}, {9, 9, 2, 4}, 3},
        {"every player a computer", {1, 1, 1, 1}, {1, 0, 1, 1}, {2, 9, 7, 7}, 2},
        {"a hostile human without units: no wave", {0, 1, 1, 1}, {1, 0, 1, 1}, {0, 9, 7, 7}, -1},
        {"nobody hostile", {0, 1, 1, 1}, {0, 0, 0, 0}, {9, 9, 7, 7}, -1},
    };
    for (const auto &c : cases) {
        regions_reset();
        for (int q = 0; q < 4; ++q) {
            player_kind[q] = uint8_t(c.kinds[q] ? SLOT_COMPUTER : SLOT_HUMAN);
            HostilityMatrix[CPU][q] = uint8_t(c.hostile[q]);
            player_unit_count[q] = uint16_t(c.units[q]);
        }
        EXPECT_EQ(ai_wave_target(CPU), c.target) << c.name;
    }
}

TEST(AiWaves, FindersPickTheFarthestHeldBlockOilAndMines) {
    std::vector<std::string> rows(24, std::string(32, '.'));
    rows.resize(32, std::string(32, '~'));
    fx::battle_world(rows, 32);
    set_ratings();
    Unit *hall = put(r::TOWN_HALL, 2, 2, HUMAN);
    Unit *far = put(r::SOLDIER, 27, 6, HUMAN);
    put(r::FLYER, 28, 4, HUMAN); // armed and flying: never the target
    put(r::SOLDIER, 20, 20, HUMAN);
    ai_init_threat_map();
    uint32_t t = 0;
    ASSERT_EQ(ai_target_strongest_block(HUMAN, &t), 1);
    EXPECT_EQ(t, at(far->tx, far->ty));
    // Air waves: no mine of its own, so its last town hall.
    ASSERT_EQ(ai_target_mine_or_far(HUMAN, &t), 1);
    EXPECT_EQ(t, at(hall->tx, hall->ty));
    // Naval waves: without a platform or ships, nothing; then the ship farthest from the hall.
    EXPECT_EQ(ai_target_oil(HUMAN, &t), 0);
    put(r::WARSHIP, 10, 28, HUMAN);
    put(r::WARSHIP, 30, 28, HUMAN);
    put(r::WARSHIP, 20, 28, HUMAN);
    ASSERT_EQ(ai_target_oil(HUMAN, &t), 1);
    EXPECT_EQ(t, at(30, 28));
    // A player without units has no targets.
    EXPECT_EQ(ai_target_strongest_block(3, &t), 0);
    EXPECT_EQ(ai_target_mine_or_far(3, &t), 0);
}

TEST(AiWaves, ACounterAttackSendsEveryMobileUnitWorkersIncluded) {
    fx::battle_world();
    put(r::TOWN_HALL, 26, 26, HUMAN);
    fx::unit_world_load(r::SOLDIER, 22, 22, HUMAN); // counted: a player with units
    Unit *s = put(r::SOLDIER + 1, 4, 4, CPU);
    Unit *w = put(r::WORKER + 1, 5, 4, CPU);
    Unit *hall = put(r::TOWN_HALL + 1, 8, 8, CPU);
    ai_init_threat_map();
    ai_counter_attack(CPU);
    EXPECT_EQ(s->ai_role, AIROLE_ATTACK);
    EXPECT_EQ(w->ai_role, AIROLE_ATTACK);
    EXPECT_EQ(w->pending, ACT_MOVE);
    EXPECT_EQ(s->pending, ACT_NONE);
    EXPECT_EQ(hall->ai_role, 0);
    EXPECT_LE(place_box_distance(s->ai_goal, unit_at_slot(player_units_head[HUMAN])), 1);
    // At an ally nobody goes.
    HostilityMatrix[CPU][HUMAN] = 0;
    ai_set_goal(s, AIROLE_DEFEND, at(4, 4));
    ai_counter_attack(CPU);
    EXPECT_EQ(s->ai_role, AIROLE_DEFEND);
}

// ---- Transports --------------------------------------------------------------------

TEST(AiTransports, ATransportCarriesAWaveToTheOtherIsland) {
    fx::battle_world(fx::ascii_two_islands(32), 32);
    const int east = tile_region_at(31, 0);
    put(r::TOWN_HALL, 26, 14, HUMAN);
    ASSERT_NE(fx::unit_world_load(r::SOLDIER, 28, 20, HUMAN), nullptr);
    put(r::TOWN_HALL + 1, 2, 14, CPU);
    for (int i = 0; i < 3; ++i) put(r::SOLDIER + 1, 6, 12 + i, CPU);
    Unit *boat = put(r::TRANSPORT + 1, 12, 12, CPU);
    Unit *escort = put(r::WARSHIP + 1, 14, 20, CPU);
    ASSERT_EQ(boat->ai_role, AIROLE_TRANSPORT);
    ai_set_field(CPU, AIREC_WAVE_SIZE + 2, 1, 1); // one escort
    ai_init_threat_map();
    ai_set_field(CPU, AIREC_LANDING_SEARCH, 1, 0); // straight to the last passenger's goal
    request_wave(CPU, 0, 3, 1);
    ai_launch_waves();
    ASSERT_EQ(count_role(CPU, AIROLE_ATTACK), 3);
    for (const Unit &u : unit_table)
        if (u.owner == CPU && u.ai_role == AIROLE_ATTACK) {
            EXPECT_TRUE(u.ai_flags & AIFLAG_OTHER_REGION);
            EXPECT_EQ(int16_t(u.ai_goal_region), east);
        }
    // Army passes and world steps until the soldiers stand on the east island.
    int landed = 0, escorted = 0;
    for (int step = 0; step < 3000 && landed < 3; ++step) {
        sim_tick(); // the army pass every 50 steps
        escorted |= escort->ai_role == AIROLE_ESCORT;
        landed = 0;
        for (const Unit &u : unit_table)
            landed += unit_alive(&u) && !(u.state & US_INSIDE) && u.owner == CPU &&
                      u.type == r::SOLDIER + 1 && tile_region_at(u.tx, u.ty) == east;
    }
    EXPECT_EQ(landed, 3);
    EXPECT_TRUE(escorted);
}

TEST(AiTransports, ALoadedTransportLandsOnTheCoastOrSailsStraightToTheGoal) {
    for (bool search : {true, false}) {
        fx::battle_world(fx::ascii_two_islands(32), 32);
        const int east = tile_region_at(31, 0);
        Unit *boat = put(r::TRANSPORT + 1, 14, 14, CPU);
        Unit *p = put(r::SOLDIER + 1, 4, 4, CPU);
        ai_set_goal(p, AIROLE_ATTACK, at(27, 14));
        // Aboard: off the map, in the first seat.
        place_take_off_tile(p);
        p->state |= US_INSIDE;
        boat->passengers[0] = uint16_t(unit_slot(p));
        boat->action = ACT_STOP;
        ai_set_field(CPU, AIREC_LANDING_SEARCH, 1, search);
        DrawLog log;
        ai_army_tick();
        EXPECT_EQ(log.at(131), search ? 1 : 0);
        EXPECT_TRUE(boat->flags & UF_COAST_GOAL);
        if (search) {
            EXPECT_TRUE(place_tile_test(boat->goal_x, boat->goal_y, TF_COAST))
                << boat->goal_x << "," << boat->goal_y;
            EXPECT_EQ(tile_region_at(boat->goal_x, boat->goal_y), east);
        } else {
            // Ordered to the goal itself: the order puts it on the shore nearest to it.
            EXPECT_EQ(boat->home_x, 21);
            EXPECT_EQ(boat->home_y, 14);
        }
    }
}

TEST(AiWaves, AShipWhoseGoalLiesInAnotherWaterIsNotCountedAsSent) {
    // The sea in the west, a lake in the east.
    std::vector<std::string> rows(32, std::string(12, '~') + std::string(12, '.') + "~~~~" + "....");
    fx::battle_world(rows, 32);
    put(r::TOWN_HALL, 18, 4, HUMAN);
    ASSERT_NE(fx::unit_world_load(r::WARSHIP, 25, 20, HUMAN), nullptr);
    Unit *lake = put(r::WARSHIP + 1, 25, 10, CPU);
    Unit *sea[2] = {put(r::WARSHIP + 1, 4, 4, CPU), put(r::WARSHIP + 1, 4, 8, CPU)};
    ai_init_threat_map();
    request_wave(CPU, 1, 1, 1);
    ai_launch_waves();
    EXPECT_EQ(lake->ai_role, AIROLE_ATTACK);
    for (Unit *s : sea) EXPECT_EQ(s->ai_role, AIROLE_NAVAL);
}

// ---- Load check --------------------------------------------------------------------

TEST(AiArmyState, ARestoredRecordIsCheckedBeforeItRuns) {
    const struct {
        const char *name;
        void (*spoil)();
    } cases[] = {
        {"a threat map wider than the largest map", [] { eng_region2.ai_army.threat_width = 17; }},
        {"a threat map that is not square", [] { eng_region2.ai_army.threat_height = 3; }},
        {"a dominant player past 7", [] { eng_region2.ai_army.threat[5].dominant = 8; }},
        {"a terrain class past 2", [] { eng_region2.ai_army.threat[0].terrain = 3; }},
        {"an army countdown of 0", [] { eng_region2.ai_army.army_countdown = 0; }},
        {"a wave countdown past the period", [] { eng_region2.ai_army.wave_countdown = 51; }},
        {"a transport link past the table", [] { unit_table[7].ai_link = UNIT_SLOTS + 1; }},
    };
    fx::battle_world();
    ai_init_threat_map();
    ASSERT_EQ(ai_army_check_state(), 0);
    for (const auto &c : cases) {
        fx::battle_world();
        ai_init_threat_map();
        c.spoil();
        EXPECT_EQ(ai_army_check_state(), -1) << c.name;
    }
}

TEST(AiArmyState, BothPassesRunOnTheFirstTickAndThenEveryFifty) {
    fx::battle_world();
    ai_init_threat_map();
    ai_init();
    Unit *flyer = put(r::FLYER + 1, 16, 8, CPU);
    std::vector<int> roams;
    DrawLog log;
    for (int t = 0; t < 120; ++t) {
        const int before = log.at(129);
        flyer->pending = ACT_NONE;
        flyer->action = ACT_STOP;
        ai_tick();
        if (log.at(129) != before) roams.push_back(t);
    }
    EXPECT_EQ(roams, (std::vector<int>{0, 50, 100}));
}

// ---- Casters -----------------------------------------------------------------------

namespace {

struct CastWorld {
    Unit *k = nullptr;      // the caster, player 1's
    Unit *target = nullptr; // the unit the case looks at
};

} // namespace

TEST(AiCasters, ChoicesFollowTypeManaResearchAndSurroundingsWithTheirDraws) {
    struct Case {
        const char *name;
        int type, mana;
        uint32_t research;
        void (*setup)(CastWorld &);
        int spell; // pending order of the caster: a spell, ACT_ENGAGE, or ACT_NONE
        bool on_target;
        int draws; // at site 144
        void (*check)(const CastWorld &) = nullptr;
    };
    const Case cases[] = {
        {"46 on the first armed organic enemy of the scan, marked", 10, 255, 0x100,
         [](CastWorld &w) { w.target = put(r::SOLDIER, 14, 10, HUMAN); }, 46, true, 0,
         [](const CastWorld &w) { EXPECT_EQ(w.target->ai_marks, 0x2); }},
        {"a marked enemy is passed over; mana above 49 gives no fallback", 10, 255, 0x100,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER, 14, 10, HUMAN);
             w.target->ai_marks = 0x2;
         },
         ACT_NONE, false, 0},
        {"no research, no spell", 10, 255, 0, [](CastWorld &w) { w.target = put(r::SOLDIER, 14, 10, HUMAN); },
         ACT_NONE, false, 0},
        {"too little mana for 46", 10, 199, 0x100,
         [](CastWorld &w) { w.target = put(r::SOLDIER, 14, 10, HUMAN); }, ACT_NONE, false, 0},
        {"slow on a moving enemy", 10, 255, 0x40,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER, 14, 10, HUMAN);
             w.target->action = ACT_MOVE;
         },
         44, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->t_speed, -1); }},
        {"never slow on one already slowed", 10, 255, 0x40,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER, 14, 10, HUMAN);
             w.target->action = ACT_MOVE;
             w.target->t_speed = -3;
         },
         ACT_NONE, false, 0},
        {"45 on a ranged friend of an attacking caster; a running invulnerability stays", 10, 255, 0x80,
         [](CastWorld &w) {
             w.k->ai_role = AIROLE_ATTACK;
             w.target = put(fx::BATTLE_RANGED + 1, 12, 10, CPU);
             w.target->t_invulnerable = 300;
         },
         45, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->t_invulnerable, 300); }},
        {"45 marks a friend without one", 10, 255, 0x80,
         [](CastWorld &w) {
             w.k->ai_role = AIROLE_ATTACK;
             w.target = put(fx::BATTLE_RANGED + 1, 12, 10, CPU);
         },
         45, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->t_invulnerable, 1); }},
        {"an invisible caster without an enemy in reach goes on", 10, 255, 0x200,
         [](CastWorld &w) { w.k->t_invisible = 100; }, ACT_NONE, false, 0},
        {"an enemy in the map's corner", 10, 255, 0x20,
         [](CastWorld &w) { w.target = put(r::SOLDIER, 0, 0, HUMAN); }, 43, false, 0},
        {"low mana under attack engages the attacker", 10, 30, 0,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER, 12, 10, HUMAN);
             w.k->attacker = unit_ref(w.target);
         },
         ACT_ENGAGE, true, 0},
        {"haste on an engaged friend", 11, 255, 0x10000,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER + 1, 12, 10, CPU);
             w.target->action = ACT_ENGAGE;
         },
         53, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->t_speed, 1); }},
        {"no haste on a hasted one", 11, 255, 0x10000,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER + 1, 12, 10, CPU);
             w.target->action = ACT_ENGAGE;
             w.target->t_speed = 4;
         },
         ACT_NONE, false, 0},
        {"54 on an engaged friend at half its hit points", 11, 255, 0x20000,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER + 1, 12, 10, CPU);
             w.target->action = ACT_ENGAGE;
             w.target->hp = 30;
         },
         54, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->t_invulnerable, 1); }},
        {"39 heals a hurt organic friend", 12, 255, 0x2,
         [](CastWorld &w) {
             w.target = put(r::SOLDIER + 1, 12, 10, CPU);
             w.target->hp = 20;
         },
         39, true, 0, [](const CastWorld &w) { EXPECT_EQ(w.target->ai_marks, 0x10); }},
        {"full mana and 0x1: the probe ends on the first free record", 12, 255, 0x1, [](CastWorld &) {},
         ACT_NONE, false, 1},
        {"an invisible caster with 0x8: the probe for 41 ends at once too", 12, 255, 0x8,
         [](CastWorld &w) { w.k->t_invisible = 100; }, ACT_NONE, false, 1},
        {"mana below full: no probe", 12, 254, 0x1, [](CastWorld &) {}, ACT_NONE, false, 0},
        {"full mana and 0x400: 48 is made pending", 13, 255, 0x400, [](CastWorld &) {}, 48, false, 0},
        {"an invisible caster with 0x40000 probes twice", 13, 255, 0x40000,
         [](CastWorld &w) { w.k->t_invisible = 100; }, ACT_NONE, false, 2},
        {"another type casts nothing", r::CASTER + 1, 255, 0xFFFFF,
         [](CastWorld &w) { w.target = put(r::SOLDIER, 14, 10, HUMAN); }, ACT_NONE, false, 0},
    };
    for (const Case &c : cases) {
        fx::battle_world();
        CastWorld w;
        w.k = put(c.type, 10, 10, CPU);
        ASSERT_NE(w.k, nullptr) << c.name;
        w.k->mana = uint8_t(c.mana);
        w.k->pending = ACT_NONE;
        player_researched[CPU] = c.research;
        c.setup(w);
        DrawLog log;
        const int acted = ai_caster_tick(w.k);
        EXPECT_EQ(log.at(144), c.draws) << c.name;
        EXPECT_EQ(w.k->pending, c.spell) << c.name;
        EXPECT_EQ(acted, c.spell != ACT_NONE) << c.name;
        if (c.on_target) {
            EXPECT_EQ(w.k->target, unit_ref(w.target)) << c.name;
        }
        EXPECT_EQ(ordered_action_code, 0) << c.name;
        if (c.check) c.check(w);
    }
}

TEST(AiCasters, TenHostileRecordsInARowGetTheGroundSpellOnTheTenth) {
    fx::battle_world();
    Unit *k = put(12, 0, 0, CPU);
    ASSERT_NE(k, nullptr);
    k->mana = 255;
    player_researched[CPU] = 0x1;
    // Every other record a live enemy, of several hostile players (each has its unit limit).
    const int owners[] = {HUMAN, 2, 3, 4};
    size_t o = 0;
    for (int p : owners) {
        player_kind[p] = uint8_t(p == HUMAN ? SLOT_HUMAN : SLOT_COMPUTER);
        HostilityMatrix[CPU][p] = 1;
    }
    for (int i = 1; i < 32 * 32 && o < std::size(owners);)
        if (fx::battle_place(r::SOLDIER, i % 32, i / 32, owners[o]))
            ++i;
        else
            ++o;
    int free_slots = 0;
    for (const Unit &u : unit_table) free_slots += u.owner == OWNER_FREE;
    ASSERT_EQ(free_slots, 0);
    // The caster's own slot ends a probe; find a seed whose ten draws miss it.
    const int own = unit_slot(k);
    uint32_t seed = 1;
    for (;; ++seed) {
        rng_set_seed(seed);
        bool miss = true;
        for (int n = 0; n < 10; ++n) miss &= int(rng_next(0) % UNIT_SLOTS) != own;
        if (miss) break;
    }
    rng_set_seed(seed);
    DrawLog log;
    ASSERT_EQ(ai_caster_tick(k), 1);
    EXPECT_EQ(log.at(144), 10);
    EXPECT_EQ(k->pending, 38);
    int marked = 0;
    for (const Unit &u : unit_table) marked += (u.ai_marks & 0x4) != 0;
    EXPECT_EQ(marked, 1);
    // The same draws again meet the marked record and end there.
    rng_set_seed(seed);
    k->pending = ACT_NONE;
    DrawLog again;
    EXPECT_EQ(ai_caster_tick(k), 0);
    EXPECT_EQ(again.at(144), 10);
}

TEST(AiCasters, ALowCasterRetreatsToItsFirstLiveHallRecordNotToAGoneOne) {
    fx::battle_world();
    Unit *k = put(10, 10, 10, CPU);
    k->mana = 30;
    EXPECT_EQ(ai_caster_tick(k), 0); // no record of types 80/81: nothing to do
    Unit *live = put(r::TOWN_HALL + 1, 20, 20, CPU);
    Unit *gone = put(r::TOWN_HALL + 1, 2, 20, CPU);
    live->type = 81;
    gone->type = 80;
    gone->state |= US_DEAD;
    ASSERT_LT(unit_slot(gone), unit_slot(live)); // the gone one comes first in slot order
    EXPECT_EQ(ai_caster_tick(k), 1);
    EXPECT_EQ(k->ai_role, AIROLE_DEFEND);
    EXPECT_EQ(place_box_distance(k->ai_goal, live), 1);
    EXPECT_EQ(k->target, unit_ref(live));
}
