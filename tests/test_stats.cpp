// Counters and kill credit: the group tables, what each kind of unit adds,
// losses only on destruction, kill credit and score, the reset, and random
// world histories whose counters must always equal a recount of the unit table.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/mapfile.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

// ---- The counters' definitions, written out independently of the engine's tables ----

const std::vector<std::vector<int>> KIND_GROUPS = {
    {0, 1},       {2, 3, 16, 17}, {4, 5},   {6, 7, 12, 13}, {8, 9},
    {10, 11},     {14, 15},       {18, 19}, {26, 27},       {28, 29},
    {30, 31},     {32, 33},       {38, 39}, {40, 41},       {42, 43},
    {55, 56, 57}, {58, 59},       {60, 61}, {62, 63},       {64, 65, 96, 97, 98, 99},
    {66, 67},     {68, 69},       {70, 71}, {72, 73},       {74, 75},
    {76, 77},     {78, 79},       {82, 83}, {84, 85},       {86, 87},
    {88, 89},     {90, 91},       {101},    {102},
};
// The position of a list is its group number, as in KIND_GROUPS, so inserting a list renumbers
// those after it. The two tables do not run parallel: type 18 is in kind group 7 but joins types
// 8, 9 and 19 in AI group 3, while type 2 is in kind group 1 and in no AI group.
const std::vector<std::vector<int>> AI_GROUPS = {
    {0, 1},   {4, 5},   {6, 7, 12, 13}, {8, 9, 18, 19}, {10, 11}, {14, 15},
    {28, 29}, {30, 31}, {32, 33},       {38, 39},       {40, 41}, {42, 43},
};

// Returns the index of the first list holding the type, or -1 when none does. Type 17 gives 1 in
// KIND_GROUPS and -1 in AI_GROUPS; callers must test for -1 before using the result as an index.
int group_of(const std::vector<std::vector<int>> &groups, int type) {
    for (size_t g = 0; g < groups.size(); ++g)
        for (int t : groups[g])
            if (t == type) return int(g);
    return -1;
}
bool in(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
// The upper bound matters for the recount, which puts anything outside 58 to 104 into unit_count.
// Kill credit draws its line differently: the credit cases expect type 105 to be a razing.
bool building_type(int t) {
    return in(t, 58, 104);
}
// Supply per complete building: 4 for types 58 and 59, 1 for 74, 75 and 88 to 91. Types 72 and 73
// are base buildings too but supply nothing, so this cannot be derived from base_building.
int food(int t) {
    return (t == 58 || t == 59) ? 4 : (t == 74 || t == 75 || in(t, 88, 91)) ? 1 : 0;
}
bool base_building(int t) {
    return in(t, 60, 61) || in(t, 72, 75) || in(t, 88, 91) || in(t, 96, 99);
}
// The gaps are deliberate parts of the definition: types 20 to 25, 44 to 48 and 54 die without a
// loss, which the cases for types 22 and 54 check.
bool unit_loss(int t) {
    return in(t, 0, 19) || in(t, 26, 43) || in(t, 49, 53) || in(t, 55, 57);
}
// Types 92 to 95, 100 and 102 to 104 are buildings whose destruction is no loss. Type 101 counts
// although its neighbours do not.
bool building_loss(int t) {
    return in(t, 58, 91) || in(t, 96, 99) || t == 101;
}

// The counters as the unit table says they must be; losses, training and
// constructing are taken from `keep` (the table no longer holds lost units).
StatsCounters recount(const StatsCounters &keep) {
    StatsCounters c{};
    // Losses and training cannot be read back from live units, so they are copied and compare
    // equal whenever the caller passes in the live counters. A caller that wants losses checked
    // must pass its own tally. Constructing counts, by contrast, are rebuilt below from the
    // unfinished buildings.
    std::memcpy(c.units_lost, keep.units_lost, sizeof c.units_lost);
    std::memcpy(c.buildings_lost, keep.buildings_lost, sizeof c.buildings_lost);
    std::memcpy(c.training_count, keep.training_count, sizeof c.training_count);
    for (const Unit &u : unit_table) {
        // The owner is used as an array index below, so this test has to come first. It also keeps
        // marked units of such owners out of the two marked totals, which have no owner index.
        if (!unit_alive(&u) || u.owner >= MAX_PLAYERS) continue;
        const int p = u.owner, t = u.type;
        const uint32_t tf = unit_type_flags(t);
        // Marks are counted before the completeness test, so an unfinished marked unit is in the
        // totals as well.
        if (u.flags & UF_MARKED) {
            ++c.marked_unit_count;
            if (tf & UTF_SPECIAL) ++c.marked_special_count;
        }
        ++(building_type(t) ? c.building_count : c.unit_count)[p];
        // An unfinished unit adds to unit_count or building_count and, for a building, to
        // constructing_count, and to nothing further down. A site of type 59 therefore has no kind
        // group and no food yet.
        if (!(u.state & US_COMPLETE)) {
            if (building_type(t)) ++c.constructing_count[p];
            continue;
        }
        if (int g = group_of(KIND_GROUPS, t); g >= 0) ++c.type_count[g][p];
        c.food_supply[p] = uint16_t(c.food_supply[p] + food(t));
        if (base_building(t)) ++c.base_building_count[p];
        // Bit 0x2 takes a unit out of the AI groups and the army while leaving its kind, food and
        // base counts in place. A type 8 unit with the bit is still in kind group 4 but in no AI
        // group and no army.
        if (u.ai_flags & 0x2) continue;
        if (int g = group_of(AI_GROUPS, t); g >= 0) ++c.ai_group_count[g][p];
        // The branch order decides units with several flags: type 30 flagged armed, naval and
        // flying counts as naval alone. The worker flag is looked at last, so it bars a unit from
        // the land army only. The type limit keeps armed towers such as type 66 out.
        if (t < 58 && (tf & UTF_ARMED)) {
            if (tf & UTF_NAVAL)
                ++c.army_naval_count[p];
            else if (tf & UTF_FLYER)
                ++c.army_air_count[p];
            else if (!(tf & UTF_WORKER))
                ++c.army_land_count[p];
        }
    }
    return c;
}

// Names every counter that differs, "" when none does.
std::string differences(const StatsCounters &want, const StatsCounters &got) {
    std::ostringstream out;
    // Compares one per-player array and appends each unequal entry with its player index, so a
    // failed expectation shows the counter, the player and both values at once.
    auto row = [&](const char *name, const uint16_t *w, const uint16_t *g) {
        for (int p = 0; p < STATS_PLAYERS; ++p)
            if (w[p] != g[p]) out << name << "[" << p << "] want " << w[p] << " got " << g[p] << "; ";
    };
    row("unit_count", want.unit_count, got.unit_count);
    row("building_count", want.building_count, got.building_count);
    for (int g = 0; g < STATS_KIND_GROUPS; ++g)
        row(("type_count/" + std::to_string(g)).c_str(), want.type_count[g], got.type_count[g]);
    row("food_supply", want.food_supply, got.food_supply);
    row("base_building_count", want.base_building_count, got.base_building_count);
    row("units_lost", want.units_lost, got.units_lost);
    row("buildings_lost", want.buildings_lost, got.buildings_lost);
    for (int g = 0; g < STATS_AI_GROUPS; ++g)
        row(("ai_group_count/" + std::to_string(g)).c_str(), want.ai_group_count[g], got.ai_group_count[g]);
    row("army_land", want.army_land_count, got.army_land_count);
    row("army_naval", want.army_naval_count, got.army_naval_count);
    row("army_air", want.army_air_count, got.army_air_count);
    row("training_count", want.training_count, got.training_count);
    row("constructing_count", want.constructing_count, got.constructing_count);
    if (want.marked_unit_count != got.marked_unit_count)
        out << "marked want " << want.marked_unit_count << " got " << got.marked_unit_count << "; ";
    if (want.marked_special_count != got.marked_special_count)
        out << "marked_special want " << want.marked_special_count << " got " << got.marked_special_count
            << "; ";
    return out.str();
}

// ---- Worlds ----

// A fresh 32 x 32 world with the roster's types and the world's animation
// scripts, so that the unit loop can finish constructions; player 0 a human.
void world() {
    // ASSERT_TRUE returns from the enclosing function, which must therefore return void. Tests
    // call this first, since the settings below apply to the world it builds.
    ASSERT_TRUE(fx::roster_world({}, 32));
    sound_event_hook = nullptr;
    ui_event_hook = nullptr;
    eng_region2.players.game_loading = 0;
    local_player = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
    player_kind[2] = SLOT_RESCUE;
    sim_vis_counter_reset();
}

// Takes tile coordinates and passes 32 times that to unit_create, so tile 5 becomes 160. With
// loaded set the unit is created under game_loading, which the loss tests use to get complete
// units; without it a building starts as a site. The flag is put back to 0 even when creation
// fails, and the result may then be null.
Unit *make(int tx, int ty, int type, int owner, bool loaded = false) {
    eng_region2.players.game_loading = loaded ? 1 : 0;
    Unit *u = unit_create(tx * 32, ty * 32, type, owner);
    eng_region2.players.game_loading = 0;
    if (u) u->state &= uint16_t(~US_LOADED);
    return u;
}

// A bare record for the counting table: the counters only read type, owner,
// state, flags and ai_flags.
Unit &bare(int type, int owner, bool complete) {
    // Every call reuses slot 0, so a reference from an earlier call sees the new record; a caller
    // that needs two at once has to copy. Flags and ai_flags are zeroed, so callers set them
    // afterwards. No counter moves until the stats functions are called on the record.
    Unit &u = unit_table[0];
    std::memset(&u, 0, sizeof u);
    u.type = uint8_t(type);
    u.owner = uint8_t(owner);
    u.state = complete ? US_COMPLETE : 0;
    return u;
}

// Compares raw bytes, so a field added to StatsCounters is covered without a change here. The
// reference object is static, which zero-initializes its padding too. Score, kills and razings lie
// outside this struct and are not looked at.
bool counters_zero() {
    static const StatsCounters zero{};
    return std::memcmp(&eng_region2.stats, &zero, sizeof zero) == 0;
}

} // namespace

// ---- Tables -------------------------------------------------------------------------

TEST(StatsTables, GroupTablesFollowTheLists) {
    regions_reset();
    for (int t = 0; t < UTYPE_COUNT; ++t) {
        const int g = group_of(KIND_GROUPS, t);
        EXPECT_EQ(STATS_KIND_GROUP[t], g < 0 ? STATS_NO_GROUP : uint8_t(g)) << "type " << t;
        // Compares addresses: the function must hand out the row of player_type_count itself, not
        // a copy with equal values.
        EXPECT_EQ(stats_kind_counter(t), g < 0 ? nullptr : player_type_count[g]) << "type " << t;
    }
    // The AI table is compared for types below 58 only; the highest type in AI_GROUPS is 43.
    for (int t = 0; t < 58; ++t) {
        const int g = group_of(AI_GROUPS, t);
        EXPECT_EQ(STATS_AI_GROUP[t], g < 0 ? STATS_NO_GROUP : uint8_t(g)) << "type " << t;
    }
    // Ids below and above the range must give a null pointer instead of reading outside the table.
    EXPECT_EQ(stats_kind_counter(-1), nullptr);
    EXPECT_EQ(stats_kind_counter(110), nullptr);
    EXPECT_EQ(stats_kind_counter(126), nullptr);
}

// ---- What each kind of unit counts -------------------------------------------------

TEST(StatsCounting, EachKindEntersItsCountersAndLeavesThemOnDestruction) {
    constexpr uint32_t ARMED = UTF_ARMED, NAVAL = UTF_NAVAL, FLYER = UTF_FLYER, WORKER = UTF_WORKER;
    // The values index the array of army pointers built in the loop below, so both must keep the
    // same order.
    enum Army { NONE, LAND, NAVY, AIR };
    // One row gives the unit's setup, what it must add while alive and what must remain after its
    // destruction. The flags overwrite the type's own, so the army result does not depend on
    // loaded data. A group of -1 means that no counter of that sort may move.
    struct Case {
        const char *what;
        int type;
        uint32_t flags;
        bool complete;
        uint8_t ai_flags;
        bool marked;
        // expected while the unit lives
        bool building;
        int kind_group, food, base, ai_group;
        Army army;
        // expected once it is destroyed: 1 unit loss, 2 building loss
        int loss;
    };
    // The rows sit mostly at the edges of the definitions. Type 4 belongs to kind group 2, yet its
    // row expects -1 because it is unfinished. Type 18 carries ai_flags 0x1 and still joins AI
    // group 3 and the land army, showing that only bit 0x2 excludes a unit.
    const Case cases[] = {
        {"armed worker", 0, ARMED | WORKER, true, 0, false, false, 0, 0, 0, 0, NONE, 1},
        {"soldier", 2, ARMED, true, 0, false, false, 1, 0, 0, -1, LAND, 1},
        {"rescuable soldier", 17, ARMED, true, 0, false, false, 1, 0, 0, -1, LAND, 1},
        {"guard", 8, ARMED, true, 0x2, false, false, 4, 0, 0, -1, NONE, 1},
        {"guard's group without the bit", 18, ARMED, true, 0x1, false, false, 7, 0, 0, 3, LAND, 1},
        {"naval before flying", 30, ARMED | NAVAL | FLYER, true, 0, false, false, 10, 0, 0, 7, NAVY, 1},
        {"flyer", 41, ARMED | FLYER, true, 0, false, false, 13, 0, 0, 10, AIR, 1},
        {"unarmed ship", 28, NAVAL, true, 0, false, false, 9, 0, 0, 6, NONE, 1},
        {"type 22, no group, no loss", 22, ARMED, true, 0, false, false, -1, 0, 0, -1, LAND, 0},
        {"type 49, a loss", 49, 0, true, 0, false, false, -1, 0, 0, -1, NONE, 1},
        {"summoned", 54, ARMED, true, 0, false, false, -1, 0, 0, -1, LAND, 0},
        {"critter", 57, 0, true, 0, false, false, 15, 0, 0, -1, NONE, 1},
        {"unit in training", 4, ARMED, false, 0, false, false, -1, 0, 0, -1, NONE, 0},
        {"farm", 58, 0, true, 0, false, true, 16, 4, 0, -1, NONE, 2},
        {"farm site", 59, 0, false, 0, false, true, -1, 0, 0, -1, NONE, 0},
        {"barracks", 61, 0, true, 0, false, true, 17, 0, 1, -1, NONE, 2},
        {"armed tower", 66, ARMED, true, 0, false, true, 20, 0, 0, -1, NONE, 2},
        {"keep", 72, 0, true, 0, false, true, 23, 0, 1, -1, NONE, 2},
        {"town hall", 75, 0, true, 0, false, true, 24, 1, 1, -1, NONE, 2},
        {"stronghold", 89, 0, true, 0, false, true, 30, 1, 1, -1, NONE, 2},
        {"fortress", 90, 0, true, 0, false, true, 31, 1, 1, -1, NONE, 2},
        {"gold mine", 92, 0, true, 0, false, true, -1, 0, 0, -1, NONE, 0},
        {"type 97", 97, 0, true, 0, false, true, 19, 0, 1, -1, NONE, 2},
        {"circle", 100, 0, true, 0, false, true, -1, 0, 0, -1, NONE, 0},
        {"type 101", 101, 0, true, 0, false, true, 32, 0, 0, -1, NONE, 2},
        {"type 102", 102, 0, true, 0, false, true, 33, 0, 0, -1, NONE, 0},
        {"marked soldier", 2, ARMED, true, 0, true, false, 1, 0, 0, -1, LAND, 1},
    };
    for (const Case &c : cases) {
        for (int owner : {3, 15}) {
            regions_reset();
            utype_flags[c.type] = c.flags;
            // The type's flags and the record's ai_flags and mark must all be in place before
            // stats_unit_added, which works from them when it is called.
            Unit &u = bare(c.type, owner, c.complete);
            u.ai_flags = c.ai_flags;
            if (c.marked) u.flags |= UF_MARKED;
            stats_unit_added(&u);

            StatsCounters want{};
            ++(c.building ? want.building_count : want.unit_count)[owner];
            if (c.kind_group >= 0) want.type_count[c.kind_group][owner] = 1;
            want.food_supply[owner] = uint16_t(c.food);
            want.base_building_count[owner] = uint16_t(c.base);
            if (c.ai_group >= 0) want.ai_group_count[c.ai_group][owner] = 1;
            uint16_t *army[] = {nullptr, want.army_land_count, want.army_naval_count, want.army_air_count};
            if (c.army != NONE) army[c.army][owner] = 1;
            want.marked_unit_count = c.marked ? 1 : 0;
            EXPECT_EQ(differences(want, eng_region2.stats), "") << c.what << ", owner " << owner;

            u.state |= US_DYING; // as unit_destroy marks it before the removal
            stats_unit_removed(&u);
            // The expectation starts again from zero, so the removal has to take back every count
            // the addition made, the marked total included. The loss is the one thing that may
            // remain.
            StatsCounters gone{};
            if (c.loss == 1) gone.units_lost[owner] = 1;
            if (c.loss == 2) gone.buildings_lost[owner] = 1;
            EXPECT_EQ(differences(gone, eng_region2.stats), "") << c.what << ", owner " << owner;
        }
    }
}

TEST(StatsCounting, MarkedSpecialUnitsAndNoOwner) {
    regions_reset();
    utype_flags[3] = UTF_SPECIAL;
    Unit &u = bare(3, 2, true);
    u.flags |= UF_MARKED;
    stats_unit_added(&u);
    EXPECT_EQ(marked_unit_count, 1);
    EXPECT_EQ(marked_special_count, 1);
    // The objectives mark and unmark through stats_add_total.
    stats_add_total(&u, -1);
    EXPECT_EQ(marked_unit_count, 0);
    EXPECT_EQ(marked_special_count, 0);
    // The record keeps UF_MARKED all along, so the sign passed in is what moves the totals. Adding
    // the unit back brings both to 1 again, and the removal must then return them to 0.
    stats_add_total(&u, 1);
    u.state |= US_DYING;
    stats_unit_removed(&u);
    EXPECT_EQ(marked_unit_count, 0);
    EXPECT_EQ(marked_special_count, 0);
    EXPECT_EQ(player_units_lost[2], 1);

    // A free slot's pseudo-owner is past no array, but an owner past the
    // players' arrays counts nowhere.
    regions_reset();
    // The unit is marked so that the totals without a player index are tested too: they must
    // ignore this owner just as the arrays do.
    Unit &stray = bare(2, 200, true);
    stray.flags |= UF_MARKED;
    stats_unit_added(&stray);
    stats_add_kind(&stray, 1);
    stray.state |= US_DYING;
    stats_unit_removed(&stray);
    EXPECT_TRUE(counters_zero());
}

// ---- Losses count destructions only ---------------------------------------------

TEST(StatsLosses, ConversionChangeOfOwnerAndCompletionAreNoLosses) {
    world();
    Unit *soldier = make(5, 5, r::SOLDIER, 1, true);
    Unit *worker = make(7, 5, r::WORKER, 1, true);
    Unit *farm = make(10, 10, r::FARM, 1);
    ASSERT_NE(soldier, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_NE(farm, nullptr);
    ASSERT_FALSE(farm->state & US_COMPLETE);

    // The conversion runs before the soldier is handed over and affects the worker alone. Player 1
    // then owns the converted worker and player 3 the original soldier, which gives each a soldier
    // count of 1 below.
    prod_convert_type(1, r::WORKER, r::SOLDIER, 1); // the worker becomes a soldier
    EXPECT_EQ(worker->type, r::SOLDIER);
    sim_change_owner(soldier, 3, 0); // handed over, as an objective or a rescue does
    utype_build_time[r::FARM] = 1;
    // The limit of 100 ticks ends the loop if the farm never finishes; the assertion after it then
    // reports that.
    for (int i = 0; i < 100 && !(farm->state & US_COMPLETE); ++i) sim_unit_tick(0);
    ASSERT_TRUE(farm->state & US_COMPLETE);
    EXPECT_EQ(player_units_lost[1], 0);
    EXPECT_EQ(player_units_lost[3], 0);
    EXPECT_EQ(player_buildings_lost[1], 0);
    // The losses are copied from the live counters here, so this line checks the remaining
    // counters; the losses are covered by the explicit expectations around it.
    EXPECT_EQ(differences(recount(eng_region2.stats), eng_region2.stats), "");
    EXPECT_EQ(player_type_count[STATS_KIND_GROUP[r::SOLDIER]][1], 1);
    EXPECT_EQ(player_type_count[STATS_KIND_GROUP[r::SOLDIER]][3], 1);
    EXPECT_EQ(player_food_supply[1], 4);

    // The handed-over soldier is a loss for player 3, its owner at death, while the converted
    // worker and the farm are charged to player 1.
    unit_destroy(soldier);
    unit_destroy(worker);
    unit_destroy(farm);
    unit_destroy(farm); // a second destroy counts nothing more
    EXPECT_EQ(player_units_lost[3], 1);
    EXPECT_EQ(player_units_lost[1], 1);
    EXPECT_EQ(player_buildings_lost[1], 1);
    EXPECT_EQ(differences(recount(eng_region2.stats), eng_region2.stats), "");
}

TEST(StatsLosses, UnfinishedBuildingsAndWallsAreNoLosses) {
    world();
    Unit *site = make(10, 10, r::BARRACKS, 1);
    ASSERT_NE(site, nullptr);
    // A site already counts as a building and as constructing, but not yet as a base building,
    // although barracks are one when complete.
    EXPECT_EQ(player_building_count[1], 1);
    EXPECT_EQ(player_constructing_count[1], 1);
    EXPECT_EQ(player_base_building_count[1], 0);
    unit_destroy(site);
    EXPECT_EQ(player_buildings_lost[1], 0);
    EXPECT_EQ(player_building_count[1], 0);
    EXPECT_EQ(player_constructing_count[1], 0);

    // A finished wall turns into wall tiles: its record goes, no loss.
    utype_build_time[r::WALL] = 1;
    Unit *wall = make(20, 20, r::WALL, 1);
    ASSERT_NE(wall, nullptr);
    for (int i = 0; i < 100 && unit_alive(wall); ++i) sim_unit_tick(0);
    EXPECT_FALSE(unit_alive(wall));
    EXPECT_EQ(player_buildings_lost[1], 0);
    EXPECT_EQ(differences(recount(eng_region2.stats), eng_region2.stats), "");
}

// ---- Kill credit and score --------------------------------------------------------

TEST(StatsCredit, KillsRazingsAndScore) {
    struct Case {
        const char *what;
        int killer, owner, type;
        uint16_t points;
        int kills, razings, score;
    };
    // Types 57 and 58 mark the border between a kill and a razing. Killing one's own unit gives
    // neither credit nor points even where the type is worth 50 or 100. Killers 255 and -1 stand
    // for nobody and must not be used as an index.
    const Case cases[] = {
        {"enemy unit", 0, 1, 2, 50, 1, 0, 50},
        {"critter, the last mobile type", 0, 15, 57, 1, 1, 0, 1},
        {"farm, the first building type", 0, 1, 58, 100, 0, 1, 100},
        {"town hall", 3, 1, 75, 200, 0, 1, 200},
        {"gold mine", 3, 15, 92, 0, 0, 1, 0},
        {"corpse type", 3, 1, 105, 7, 0, 1, 7},
        {"appearance-only type has no points", 3, 1, 120, 0, 0, 1, 0},
        {"own unit", 1, 1, 2, 50, 0, 0, 0},
        {"own building", 1, 1, 58, 100, 0, 0, 0},
        {"no killer", 255, 1, 2, 50, 0, 0, 0},
        {"negative killer", -1, 1, 2, 50, 0, 0, 0},
    };
    for (const Case &c : cases) {
        regions_reset();
        // Type 120 has no entry in utype_points, so the guard keeps the write inside the array.
        if (c.type < UTYPE_COUNT) utype_points[c.type] = c.points;
        player_score[5] = 11; // other players keep theirs
        const Unit &u = bare(c.type, c.owner, true);
        stats_credit_kill(c.killer, &u);
        // A null victim must add nothing: the expected values are those of the first call alone.
        stats_credit_kill(c.killer, nullptr);
        // Killers outside the player range are checked at player 0, where the expected values are
        // zero; the sum below covers the other players.
        const int k = c.killer >= 0 && c.killer < MAX_PLAYERS ? c.killer : 0;
        EXPECT_EQ(player_kills[k], c.kills) << c.what;
        EXPECT_EQ(player_razings[k], c.razings) << c.what;
        EXPECT_EQ(player_score[k], c.score) << c.what;
        // Player 5 starts with a score of 11, which is taken off again, so the sum is 0 when
        // nobody but the killer was touched.
        int others = 0;
        for (int p = 0; p < MAX_PLAYERS; ++p)
            if (p != k)
                others +=
                    player_kills[p] + player_razings[p] + (p == 5 ? player_score[p] - 11 : player_score[p]);
        EXPECT_EQ(others, 0) << c.what;
    }
}

TEST(StatsCredit, ScoreSumsPointsOverKills) {
    regions_reset();
    utype_points[2] = 50;
    utype_points[60] = 160;
    // The record is copied because the next bare call overwrites slot 0, where the soldier was
    // built.
    const Unit soldier = bare(2, 1, true);
    for (int i = 0; i < 3; ++i) stats_credit_kill(0, &soldier);
    const Unit barracks = bare(60, 2, true);
    stats_credit_kill(0, &barracks);
    EXPECT_EQ(player_kills[0], 3);
    EXPECT_EQ(player_razings[0], 1);
    // Three soldiers at 50 and one building at 160 make 310.
    EXPECT_EQ(player_score[0], 310);
}

// ---- Reset and level start --------------------------------------------------------

TEST(StatsReset, ZeroesEveryCounterButScoreKillsAndRazings) {
    regions_reset();
    // The fill leaves no byte zero, so any field the reset skips fails the comparison.
    std::memset(&eng_region2.stats, 0x5a, sizeof eng_region2.stats);
    player_score[2] = 900;
    player_kills[2] = 4;
    player_razings[2] = 3;
    stats_reset();
    EXPECT_TRUE(counters_zero());
    EXPECT_EQ(player_score[2], 900);
    EXPECT_EQ(player_kills[2], 4);
    EXPECT_EQ(player_razings[2], 3);
}

TEST(StatsReset, LevelStartCountsTheScenarioUnitsOnce) {
    fx::World data;
    // Starting the same map twice in a row shows that the second start does not add to the counts
    // of the first.
    for (uint32_t map : {fx::WORLD_RESCUE, fx::WORLD_CROSSING, fx::WORLD_CROSSING}) {
        ASSERT_EQ(eng_start_interactive(0, map, RACE_UNSET, 0), ENG_STARTED) << map;
        // Recounting from an empty record demands that losses and training be zero right after the
        // start.
        EXPECT_EQ(differences(recount(StatsCounters{}), eng_region2.stats), "") << map;
        EXPECT_GT(player_unit_count[0], 0) << map;
        EXPECT_GT(player_building_count[0], 0) << map;
        if (map == fx::WORLD_RESCUE) {
            EXPECT_GT(marked_unit_count, 0);
        }
    }
}

// ---- Random histories -------------------------------------------------------------

// Seeded sequences of creations (in play and as a scenario loads them, with
// rescue marks and guards), completions through the unit loop, conversions,
// changes of owner, marks and destructions. After every step the counters
// equal a recount of the unit table, and the losses equal the complete units
// of loss types that died.
TEST(StatsProperty, CountersAlwaysMatchARecountOfTheUnitTable) {
    // The draws below use the sizes 14, 11 and 5 directly, so a change to one of these lists needs
    // the matching pick calls changed. Types 54, 92 and 104 are included as types whose death is
    // no loss.
    const int MOBILE[] = {0, 1, 2, 3, 16, 17, 26, 28, 29, 38, 40, 41, 54, 57};
    const int BUILDINGS[] = {58, 59, 60, 61, 66, 67, 74, 75, 86, 92, 104};
    const int OWNERS[] = {0, 1, 2, 3, 15};
    // These add up over the seeds and are checked at the very end, so a single seed need not reach
    // each kind of event.
    int completed = 0, converted = 0, handed_over = 0, guards = 0;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        world();
        // Types 16/17 as soldiers (the rescuable pair), type 3 special, and
        // constructions that finish in a few steps.
        for (int t : {16, 17}) {
            utype_flags[t] = utype_flags[2];
            utype_hit_points[t] = 60;
            utype_size[t][0] = utype_size[t][1] = 1;
        }
        utype_flags[3] |= UTF_SPECIAL;
        utype_flags[17] |= UTF_SPECIAL;
        for (int t = 58; t < 110; ++t) utype_build_time[t] = 1;

        std::mt19937 rng(seed);
        // Gives 0 to n - 1; the unsigned cast keeps the remainder from being negative. n must not
        // be 0, which is why random_unit tests for an empty list first.
        auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
        // Tallied from the deaths the test itself observes, never read from the engine, so the
        // comparison after each step checks the loss counters too.
        StatsCounters losses{};
        struct Seen {
            bool alive, complete;
            int type, owner;
        };
        std::vector<Seen> before(UNIT_SLOTS);
        auto snapshot = [&] {
            for (int s = 0; s < UNIT_SLOTS; ++s) {
                const Unit &u = unit_table[s];
                before[s] = {unit_alive(&u), (u.state & US_COMPLETE) != 0, u.type, u.owner};
            }
        };
        // Judges a death by the record as it was in the last snapshot, since type, owner and
        // completeness count as they were before it died. A slot emptied and filled again between
        // snapshots would still look alive, so snapshots have to be taken often.
        auto count_deaths = [&] {
            for (int s = 0; s < UNIT_SLOTS; ++s) {
                const Seen &b = before[s];
                if (!b.alive || unit_alive(&unit_table[s]) || !b.complete || b.owner >= MAX_PLAYERS) continue;
                if (unit_loss(b.type)) ++losses.units_lost[b.owner];
                if (building_loss(b.type)) ++losses.buildings_lost[b.owner];
            }
        };
        auto random_unit = [&](auto &&want) -> Unit * {
            std::vector<Unit *> found;
            for (Unit &u : unit_table)
                if (unit_alive(&u) && u.owner < MAX_PLAYERS && want(u)) found.push_back(&u);
            return found.empty() ? nullptr : found[size_t(pick(int(found.size())))];
        };

        std::string last = "start";
        for (int step = 0; step < 250; ++step) {
            snapshot();
            // Values 0 to 6 have their own case; 7 and 8 both fall to the default, which makes
            // destruction twice as likely as any other step.
            const int op = pick(9);
            const int owner = OWNERS[pick(5)];
            switch (op) {
            case 0: // a unit in play
                make(pick(30), pick(30), MOBILE[pick(14)], owner);
                last = "create unit";
                break;
            case 1: // a building site in play
                // Coordinates stop at 28, which leaves at least three more tiles to the map edge
                // for the building's footprint.
                make(pick(29), pick(29), BUILDINGS[pick(11)], owner);
                last = "create site";
                break;
            case 2: { // a scenario's unit: rescue slots mark, data makes guards
                const bool mobile = pick(2) == 0;
                const int type = mobile ? MOBILE[pick(14)] : BUILDINGS[pick(11)];
                eng_region2.players.game_loading = 1;
                mapfile_unit_cb(pick(29), pick(29), type, owner, uint16_t(pick(3) == 0 ? 1 : 0));
                eng_region2.players.game_loading = 0;
                // The callback's unit is not at hand here, so the flag is cleared over the whole
                // table, as make does for a single unit.
                for (Unit &u : unit_table) u.state &= uint16_t(~US_LOADED);
                last = "scenario unit";
                break;
            }
            case 3: { // the unit loop runs until a site finishes
                Unit *site = random_unit([](const Unit &u) { return !(u.state & US_COMPLETE); });
                for (int i = 0; site && i < 100 && unit_alive(site) && !(site->state & US_COMPLETE); ++i) {
                    sim_unit_tick(0);
                    // Deaths are counted and the snapshot renewed after each tick, so a unit that
                    // finishes in one tick and dies in a later one is judged as complete. The
                    // fresh snapshot also keeps the count after the switch from taking the same
                    // death twice.
                    count_deaths();
                    snapshot();
                }
                if (site && (site->state & US_COMPLETE)) ++completed;
                last = "complete";
                break;
            }
            case 4: { // type conversion within mobile types or within building types
                const bool mobile = pick(2) == 0;
                const int a = mobile ? MOBILE[pick(14)] : BUILDINGS[pick(11)];
                const int b = mobile ? MOBILE[pick(14)] : BUILDINGS[pick(11)];
                prod_convert_type(owner, a, b, pick(2));
                // Counts slots whose type really changed, since the owner may have no unit of type
                // a, or a and b may be equal.
                for (int sl = 0; sl < UNIT_SLOTS; ++sl)
                    if (before[sl].alive && before[sl].type != unit_table[sl].type) ++converted;
                last = "convert " + std::to_string(a) + "->" + std::to_string(b);
                break;
            }
            case 5: { // change of owner
                if (Unit *u = random_unit([](const Unit &) { return true; })) sim_change_owner(u, owner, 0);
                last = "change owner";
                break;
            }
            case 6: { // an objective marks a unit
                // Only unmarked units are chosen: marking one twice would raise the total by 2,
                // while the recount sees a single flag.
                if (Unit *u = random_unit([](const Unit &v) { return !(v.flags & UF_MARKED); })) {
                    u->flags |= UF_MARKED;
                    stats_add_total(u, 1);
                }
                last = "mark";
                break;
            }
            default: // destruction (twice as often)
                if (Unit *u = random_unit([](const Unit &) { return true; })) unit_destroy(u);
                last = "destroy";
                break;
            }
            count_deaths();
            for (int sl = 0; sl < UNIT_SLOTS; ++sl)
                if (before[sl].alive && unit_alive(&unit_table[sl]) &&
                    before[sl].owner != unit_table[sl].owner)
                    ++handed_over;
            // Passing the test's own tally makes this check the engine's losses as well. It also
            // requires training counts to stay zero, as the tally never sets them.
            const std::string diff = differences(recount(losses), eng_region2.stats);
            ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " after " << last;
        }
        // The histories must have reached the interesting states.
        int lost = 0;
        for (int p = 0; p < MAX_PLAYERS; ++p) lost += losses.units_lost[p] + losses.buildings_lost[p];
        EXPECT_GT(lost, 0) << "seed " << seed;
        // Looks at the units still alive at the end of the seed, so guards that died earlier are
        // not included.
        for (const Unit &u : unit_table)
            if (unit_alive(&u) && (u.ai_flags & 0x2)) ++guards;
    }
    // Without these checks the test could pass on histories in which nothing was completed,
    // converted or handed over and no guard survived.
    EXPECT_GT(completed, 0);
    EXPECT_GT(converted, 0);
    EXPECT_GT(handed_over, 0);
    EXPECT_GT(guards, 0);
}
