// Level start: slot set-up by game mode, hostility, start resources, rescue
// conversion, the random generator and the ordered reset of a new game.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/trace.h"

namespace {

// Slot kinds as letters, one per player 0-15.
constexpr char KIND_LETTERS[] = "HCPNOSRF"; // SLOT_HUMAN .. SLOT_RESCUE_FRIEND

// The position of a letter in KIND_LETTERS is the kind value, so 'H' stores 0 and 'F' stores 7.
// The assertions leave only this helper: after a wrong length or letter the calling test runs on,
// with the slots from that point still holding their earlier kinds.
void set_kinds(const std::string &kinds) {
    ASSERT_EQ(kinds.size(), 16u);
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        const char *at = std::strchr(KIND_LETTERS, kinds[p]);
        ASSERT_NE(at, nullptr) << kinds;
        player_kind[p] = uint8_t(at - KIND_LETTERS);
    }
}

// The reverse of set_kinds, so a whole slot layout compares as one string. A kind of 8 or more has
// no letter and shows as '?' instead of reading past the table.
std::string kinds_text() {
    std::string s;
    for (int p = 0; p < MAX_PLAYERS; ++p) s += player_kind[p] < 8 ? KIND_LETTERS[player_kind[p]] : '?';
    return s;
}

// One digit per player, stored as its value: '0' is RACE_FIRST and '1' is RACE_SECOND. Only the
// length is checked, not the digits.
void set_races(const std::string &races) {
    ASSERT_EQ(races.size(), 16u);
    for (int p = 0; p < MAX_PLAYERS; ++p) player_race[p] = uint8_t(races[p] - '0');
}

// Rows 0-14 of the matrix, columns 0-14; row and column 15 must be zero.
void expect_hostility(const std::vector<std::string> &rows, const std::string &what) {
    ASSERT_EQ(rows.size(), 15u);
    for (int p = 0; p < MAX_PLAYERS; ++p)
        for (int q = 0; q < MAX_PLAYERS; ++q) {
            // The text has no row or column 15, so the range test must come before the lookup. For
            // those cells the wanted value is 0, which makes every comparison cover the neutral
            // player as well.
            const int want = (p < 15 && q < 15) ? rows[p][q] - '0' : 0;
            EXPECT_EQ(HostilityMatrix[p][q], want) << what << ": [" << p << "][" << q << "]";
        }
}

enum class Mode { CAMPAIGN, CUSTOM, DEMO, HEADLESS };

// The mode reaches the engine through three globals. A campaign sets campaign and human, a custom
// game only human, a demo only demo, and headless is what remains when all three are 0. All six
// globals are written on each call, so nothing of an earlier test's mode stays behind.
void set_mode(Mode m, int32_t wished_race = RACE_UNSET, int32_t opp = 0, int32_t res = 0) {
    campaign = m == Mode::CAMPAIGN ? 1 : 0;
    demo = m == Mode::DEMO ? 1 : 0;
    human = (m == Mode::CAMPAIGN || m == Mode::CUSTOM) ? 1 : 0;
    race = wished_race;
    opponents = opp;
    resources = res;
}

// Zeros on the diagonal and ones elsewhere: each of players 0-14 is hostile to all of them but
// himself, even where the slot is held by nobody.
const std::vector<std::string> ALL_ENEMIES = {
    "011111111111111", "101111111111111", "110111111111111", "111011111111111", "111101111111111",
    "111110111111111", "111111011111111", "111111101111111", "111111110111111", "111111111011111",
    "111111111101111", "111111111110111", "111111111111011", "111111111111101", "111111111111110",
};

// One start layout and what eng_setup_players must make of it. The kinds and races are 16
// characters, one per player; want_hostility holds 15 rows of 15 digits, as expect_hostility reads
// them.
struct SetupCase {
    const char *name;
    Mode mode;
    const char *kinds;
    const char *races;
    int32_t opponents;
    const char *want_kinds;
    uint8_t want_local;
    std::vector<std::string> want_hostility;
};

const char *const RACES_0 = "0000000000000000";

// In a hostility table, row p, column q tells whether p is hostile to q. In the demo case players
// 1, 3 and 8 have race 1 among players 0-14, so row 0 is "010100001000000", with ones at just
// those three, and row 1 is its exact opposite. In the first custom case rows 0, 2 and 3 are alike
// because these three computers share the same allies.
const std::vector<SetupCase> SETUP_CASES = {
    // Three open slots and no opponent count: all three become computers,
    // drawn from slots 2, 3 (2 taken), then 0. The computers are allies.
    {"custom-three-open",
     Mode::CUSTOM,
     "OSOONNNNNNNNNNNP",
     RACES_0,
     0,
     "CHCCNNNNNNNNNNNP",
     1,
     {"010011111111111", "101111111111111", "010011111111111", "010011111111111", "111101111111111",
      "111110111111111", "111111011111111", "111111101111111", "111111110111111", "111111111011111",
      "111111111101111", "111111111110111", "111111111111011", "111111111111101", "111111111111110"}},
    // No open slot: one further start slot plays; the draw picks slot 2, not 1.
    {"custom-no-open",
     Mode::CUSTOM,
     "SSSNNNNNNNNNNNNP",
     RACES_0,
     0,
     "HNCNNNNNNNNNNNNP",
     0,
     {"011111111111111", "101111111111111", "110111111111111", "111011111111111", "111101111111111",
      "111110111111111", "111111011111111", "111111101111111", "111111110111111", "111111111011111",
      "111111111101111", "111111111110111", "111111111111011", "111111111111101", "111111111111110"}},
    // Rescue slots are at peace with everybody; friendly rescue units only with humans.
    {"custom-rescue",
     Mode::CUSTOM,
     "SCRFPNNNNNNNNNNP",
     RACES_0,
     1,
     "HCRFPNNNNNNNNNNP",
     0,
     {"010011111111111", "100111111111111", "000000000000000", "010011111111111", "110101111111111",
      "110110111111111", "110111011111111", "110111101111111", "110111110111111", "110111111011111",
      "110111111101111", "110111111110111", "110111111111011", "110111111111101", "110111111111110"}},
    // Campaign: the first start slot is the human, every open slot a computer,
    // a second start slot nobody.
    {"campaign",
     Mode::CAMPAIGN,
     "NOSOSNNNNNNNNNNP",
     RACES_0,
     0,
     "NCHCNNNNNNNNNNNP",
     2,
     {"011111111111111", "101011111111111", "110111111111111", "101011111111111", "111101111111111",
      "111110111111111", "111111011111111", "111111101111111", "111111110111111", "111111111011111",
      "111111111101111", "111111111110111", "111111111111011", "111111111111101", "111111111111110"}},
    // Demo: open slots play as computers, the first is the local player;
    // hostility follows the races only.
    {"demo",
     Mode::DEMO,
     "OOCSNNNNNNNNNNNP",
     "0101000010000001",
     0,
     "CCCNNNNNNNNNNNNP",
     0,
     {"010100001000000", "101011110111111", "010100001000000", "101011110111111", "010100001000000",
      "010100001000000", "010100001000000", "010100001000000", "101011110111111", "010100001000000",
      "010100001000000", "010100001000000", "010100001000000", "010100001000000", "010100001000000"}},
    // Headless without a human: the local slot plays as a computer too, and
    // the computers fight each other and nobody else.
    {"headless",
     Mode::HEADLESS,
     "SOONNNNNNNNNNNNP",
     RACES_0,
     0,
     "CCCNNNNNNNNNNNNP",
     0,
     {"011000000000000", "101000000000000", "110000000000000", "000000000000000", "000000000000000",
      "000000000000000", "000000000000000", "000000000000000", "000000000000000", "000000000000000",
      "000000000000000", "000000000000000", "000000000000000", "000000000000000", "000000000000000"}},
    // No start slot: nobody is the local player, whatever the last game left.
    {"custom-no-start", Mode::CUSTOM, "OONNNNNNNNNNNNNP", RACES_0, 0, "NNNNNNNNNNNNNNNP", NO_PLAYER,
     ALL_ENEMIES},
    {"campaign-no-start", Mode::CAMPAIGN, "ONONNNNNNNNNNNNP", RACES_0, 0, "NNNNNNNNNNNNNNNP", NO_PLAYER,
     ALL_ENEMIES},
};

} // namespace

// ---- Player set-up by mode ---------------------------------------------------------

TEST(LevelSetup, SlotLayoutsByMode) {
    for (const auto &c : SETUP_CASES) {
        regions_reset();
        set_mode(c.mode, RACE_UNSET, c.opponents);
        set_kinds(c.kinds);
        set_races(c.races);
        local_player = 9; // left over from the previous game
        // A known seed before the set-up, so that the check below can tell that the set-up has
        // changed it.
        rng_set_seed(12345);
        eng_setup_players();
        EXPECT_EQ(kinds_text(), c.want_kinds) << c.name;
        EXPECT_EQ(local_player, c.want_local) << c.name;
        EXPECT_NE(rng_get_seed(), 12345u) << c.name << ": the set-up reseeds";
        expect_hostility(c.want_hostility, c.name);
        // The cases run in order on the same globals. The two after the headless one therefore
        // also check that the flag it raised is gone again.
        EXPECT_EQ((cheat_flags & CHEAT_NO_END_TEST) != 0, c.mode == Mode::HEADLESS) << c.name;
    }
}

TEST(LevelSetup, DrawSitesOfACustomSetup) {
    std::vector<uint32_t> sites;
    // The hook is a lambda without captures, which can still reach a static variable. It finds
    // this run's vector through the pointer, so the hook must be taken out before the vector goes
    // out of scope.
    static std::vector<uint32_t> *log;
    log = &sites;
    rng_trace_hook = [](uint32_t site) { log->push_back(site); };
    set_mode(Mode::CUSTOM);
    set_kinds("OSOONNNNNNNNNNNP");
    eng_setup_players();
    // One draw at site 114, then one at site 112 for each of the three open slots that becomes a
    // computer.
    EXPECT_EQ(sites, (std::vector<uint32_t>{114, 112, 112, 112}));

    sites.clear();
    set_kinds("SSSNNNNNNNNNNNNP");
    eng_setup_players();
    // With no open slot there is a draw at site 113 as well, in the layout where a further start
    // slot has to play.
    EXPECT_EQ(sites, (std::vector<uint32_t>{114, 112, 113}));
    // The checks above are EXPECTs, which don't return on failure, so this line is reached and
    // later tests don't log into a dead vector.
    rng_trace_hook = nullptr;
}

// Slot 0 is the only start slot and so the local one; slot 1 becomes the computer. Both begin with
// race 0, so a wish written to the wrong slot, or to both, would show in slot 1.
TEST(LevelSetup, WishedRaceGoesToTheLocalSlotOnly) {
    set_mode(Mode::CUSTOM, RACE_SECOND, 1);
    set_kinds("SONNNNNNNNNNNNNP");
    set_races(RACES_0);
    eng_setup_players();
    ASSERT_EQ(local_player, 0);
    EXPECT_EQ(player_race[0], RACE_SECOND);
    EXPECT_EQ(player_race[1], RACE_FIRST);

    set_mode(Mode::CUSTOM, RACE_UNSET, 1);
    set_kinds("SONNNNNNNNNNNNNP");
    set_races("1000000000000000");
    eng_setup_players();
    EXPECT_EQ(player_race[0], RACE_SECOND); // 2 keeps the map's race

    // A campaign keeps the map's races whatever the wish.
    set_mode(Mode::CAMPAIGN, RACE_SECOND);
    set_kinds("SNNNNNNNNNNNNNNP");
    set_races(RACES_0);
    eng_setup_players();
    EXPECT_EQ(player_race[0], RACE_FIRST);
}

// The layout is that of the "custom-three-open" case, where a count of 0 turned all three open
// slots into computers. A count of 1 leaves slots 0 and 3 to nobody.
TEST(LevelSetup, OpponentCountLimitsTheComputers) {
    set_mode(Mode::CUSTOM, RACE_UNSET, 1);
    set_kinds("OSOONNNNNNNNNNNP");
    eng_setup_players();
    // One draw (346 -> slot 2); the other open slots are left to nobody.
    EXPECT_EQ(kinds_text(), "NHCNNNNNNNNNNNNP");
}

// The last argument, 1, replaces the random choice by slot order. Three opponents take slots 0, 2
// and 3, the third being a start slot because only two slots are open. Slot 4 keeps its 'S': this
// call alone doesn't clear the slots left over, unlike the full set-up.
TEST(LevelSetup, FixedOrderTakesTheLowestSlots) {
    set_kinds("OSOSSNNNNNNNNNNP");
    EXPECT_EQ(game_pick_local_slot_random(RACE_UNSET, 3, 1), 1u);
    EXPECT_EQ(kinds_text(), "CHCCSNNNNNNNNNNP");

    set_kinds("OSOSSNNNNNNNNNNP");
    EXPECT_EQ(game_pick_local_slot_random(RACE_UNSET, 0, 1), 1u); // 0: one per open slot
    EXPECT_EQ(kinds_text(), "CHCSSNNNNNNNNNNP");
}

// Three ways of choosing the local player meet a layout without a usable start slot. Each must
// leave the kinds as they are and set local_player to NO_PLAYER. It is put back to 3 before each
// group of calls, since a value left by the call before would hide a missing reset.
TEST(LevelSetup, NoStartSlotChangesNoSlot) {
    set_kinds("OONCNNNNNNNNNNNP");
    local_player = 3;
    EXPECT_EQ(game_pick_local_slot_random(RACE_FIRST, 2, 0), NO_SLOT);
    EXPECT_EQ(kinds_text(), "OONCNNNNNNNNNNNP");
    EXPECT_EQ(local_player, NO_PLAYER);

    local_player = 3;
    game_pick_local_slot_first();
    EXPECT_EQ(kinds_text(), "OONCNNNNNNNNNNNP");
    EXPECT_EQ(local_player, NO_PLAYER);

    set_kinds("NNNNNNNNSSNNNNNP"); // start slots above 7 are not seats
    local_player = 3;
    game_convert_open_slots();
    EXPECT_EQ(local_player, NO_PLAYER);
    EXPECT_EQ(game_pick_local_slot_random(RACE_UNSET, 0, 0), NO_SLOT);
    EXPECT_EQ(kinds_text(), "NNNNNNNNSSNNNNNP");
}

// Open and start slots 0 and 1 become nobody, the other kinds stay, and the same letters from slot
// 8 up are left alone.
TEST(LevelSetup, SlotsToNobodyTouchesOnlyPlayers0To7) {
    set_kinds("OSHCPRFNOSOSOSOP");
    game_slots_to_nobody();
    EXPECT_EQ(kinds_text(), "NNHCPRFNOSOSOSOP");
}

// A rescue slot 'R' becomes 'P' and a friendly one 'F' becomes 'C'. Slot 14 still converts, while
// slot 15 keeps its 'F', which pins the upper bound.
TEST(LevelSetup, RescueSlotsConvertBelowPlayer15) {
    set_kinds("RFHRFCNNNNNNNNRF");
    game_convert_rescue_slots();
    EXPECT_EQ(kinds_text(), "PCHPCCNNNNNNNNPF");
}

// With the alternating races player 15 has race 1, unlike the even players and like the odd ones,
// so both pairings are tried under either value of by_team. The diagonal check adds that nobody is
// hostile to himself.
TEST(LevelSetup, NeutralPlayerIsNeverHostile) {
    // Whatever kind and race the neutral slot holds.
    for (const char *kinds : {"HCNNNNNNNNNNNNNC", "HCNNNNNNNNNNNNNH", "HCNNNNNNNNNNNNNN"})
        for (int32_t by_team : {0, 1}) {
            set_kinds(kinds);
            set_races("0101010101010101");
            game_build_hostility(by_team);
            for (int p = 0; p < MAX_PLAYERS; ++p) {
                EXPECT_EQ(HostilityMatrix[p][15], 0) << kinds << " " << p;
                EXPECT_EQ(HostilityMatrix[15][p], 0) << kinds << " " << p;
                EXPECT_EQ(HostilityMatrix[p][p], 0) << kinds << " " << p;
            }
        }
}

TEST(LevelSetup, HeadlessWithoutLocalPlayerStillFightsAmongComputers) {
    set_mode(Mode::HEADLESS);
    set_kinds("OCCNNNNNNNNNNNNP");
    eng_setup_players(); // no start slot: no local player, and the open slot stays empty
    EXPECT_EQ(local_player, NO_PLAYER);
    EXPECT_EQ(kinds_text(), "NCCNNNNNNNNNNNNP");
    EXPECT_EQ(HostilityMatrix[1][2], 1);
    EXPECT_EQ(HostilityMatrix[2][1], 1);
    EXPECT_EQ(HostilityMatrix[0][1], 0);
    EXPECT_EQ(HostilityMatrix[3][1], 0);
}

// ---- Start resources ------------------------------------------------------------------

TEST(LevelResources, LevelsSetPlayers0To7Only) {
    struct Row {
        int32_t level, gold, lumber, oil;
    };
    // Levels 0, 4 and -1 lie outside 1-3 and must change nothing, so their rows expect the 7, 8
    // and 9 filled in beforehand. Three different fill values also reveal a mix-up between gold,
    // lumber and oil.
    const Row rows[] = {{1, 2000, 1000, 1000}, {2, 5000, 2000, 2000}, {3, 10000, 5000, 5000},
                        {0, 7, 8, 9},          {4, 7, 8, 9},          {-1, 7, 8, 9}};
    for (const Row &r : rows) {
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            player_gold[p] = 7;
            player_lumber[p] = 8;
            player_oil[p] = 9;
        }
        game_set_start_resources(r.level);
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            const bool set = p < 8;
            EXPECT_EQ(player_gold[p], set ? r.gold : 7) << r.level << " " << p;
            EXPECT_EQ(player_lumber[p], set ? r.lumber : 8) << r.level << " " << p;
            EXPECT_EQ(player_oil[p], set ? r.oil : 9) << r.level << " " << p;
        }
    }
}

// Level 3 is asked for in each mode, but only the custom game may turn the 600 into 10000. Player
// 12 keeps 600 even there, as the level reaches players 0-7 only.
TEST(LevelResources, OnlyCustomGamesApplyTheLevel) {
    for (Mode m : {Mode::CUSTOM, Mode::CAMPAIGN, Mode::DEMO}) {
        set_mode(m, RACE_UNSET, 0, 3);
        set_kinds("SONNNNNNNNNNNNNP");
        for (int p = 0; p < MAX_PLAYERS; ++p) player_gold[p] = 600;
        eng_setup_players();
        EXPECT_EQ(player_gold[0], m == Mode::CUSTOM ? 10000 : 600);
        EXPECT_EQ(player_gold[12], 600);
    }
}

// ---- Allowance table --------------------------------------------------------------------

TEST(LevelAllow, RowsOfTheTable) {
    // Each entry is a row number followed by its units, research and upgrades masks. The three are
    // compared one by one below, so a failure names both the row and the mask.
    const std::pair<int, LevelAllow> rows[] = {
        {0, {0x4030003, 0, 0}},
        {3, {0x4070013, 0, 1}},
        {11, {0, 0, 0}},
        {13, {0x6eef09df, 0, 0xf317f}},
        {16, {0, 0x100003, 0}},
        {28, {0x100, 0x1ffffe, 0xf3fff}},
        {30, {0x3fff7fff, 0x1fffff, 0xf3fff}},
        {37, {0x7fff3fff, 0x1fffff, 0xf3fff}},
        {40, {0x444500c2, 0x1ffefe, 0xe3fff}},
        {45, {0x7ffff91f, 0x1c7fff, 0xf3c3f}},
        {48, {0x7ffffbff, 0x1fffff, 0xf3fff}},
        {51, {0x7fffffff, 0x1fffff, 0xf3fff}},
    };
    for (const auto &[r, want] : rows) {
        EXPECT_EQ(LevelAllowTable[r].units, want.units) << r;
        EXPECT_EQ(LevelAllowTable[r].research, want.research) << r;
        EXPECT_EQ(LevelAllowTable[r].upgrades, want.upgrades) << r;
    }
    // Paired rows hold the same masks.
    for (int r : {0, 2, 4, 6, 8})
        EXPECT_EQ(std::memcmp(&LevelAllowTable[r], &LevelAllowTable[r + 1], sizeof(LevelAllow)), 0) << r;
}

// ---- Random generator ---------------------------------------------------------------------

TEST(LevelRng, FirstDrawsFromSeedZero) {
    // A draw first sets the seed to seed * 22695477 + 1, then returns its bits 16-30. From 0 the
    // seed becomes 1, which gives 0; the next seed is 22695478, and shifted right by 16 that gives
    // 346.
    rng_set_seed(0);
    EXPECT_EQ(rng_next(0), 0u);
    EXPECT_EQ(rng_next(0), 346u);
    EXPECT_EQ(rng_next(0), 130u);
    EXPECT_EQ(rng_get_seed(), 22695478u * 22695477u + 1u);
    // Numbers stay within 0-32767 and the seed wraps modulo 2^32.
    rng_set_seed(0xFFFFFFFFu);
    // The seed 0xFFFFFFFF acts as -1, so the step gives -22695476 modulo 2^32, and bits 16-30 of
    // that are 32421.
    EXPECT_EQ(rng_next(0), ((0xFFFFFFFFu * 22695477u + 1u) >> 16) & 0x7FFFu);
}

TEST(LevelRng, TraceHookSeesTheSiteBeforeTheDraw) {
    // Static, so that the lambda can write them without a capture. Seeing 77 in seed_at_call
    // proves that the hook runs before the seed is stepped.
    static uint32_t seen_site, seed_at_call;
    rng_trace_hook = [](uint32_t site) {
        seen_site = site;
        seed_at_call = rng_get_seed();
    };
    rng_set_seed(77);
    rng_next(65);
    EXPECT_EQ(seen_site, 65u);
    EXPECT_EQ(seed_at_call, 77u);
    rng_trace_hook = nullptr;
    rng_next(1); // an empty slot: no call
    EXPECT_EQ(seen_site, 65u);
}

TEST(LevelRng, IdenticalSetupsDrawTheSameNumbersPerSite) {
    auto run = [] {
        // The counts add up over draws, so without this the second run would report the first
        // run's draws too and the comparison would fail.
        std::memset(rng_site_counts, 0, sizeof rng_site_counts);
        rng_trace_hook = eng_count_rng_call;
        set_mode(Mode::CUSTOM, RACE_UNSET, 3);
        set_kinds("OSOSOSNNNNNNNNNP");
        rng_set_seed(999); // whatever the last game left
        eng_setup_players();
        std::vector<uint32_t> draws;
        for (uint32_t site : {65u, 65u, 7u}) draws.push_back(rng_next(site));
        std::vector<uint32_t> counts(rng_site_counts, rng_site_counts + 256);
        // The result holds the layout, the numbers drawn, the draws per site and the final seed. A
        // set-up that differs in any of these makes the two runs unequal.
        return std::make_tuple(kinds_text(), draws, counts, rng_get_seed());
    };
    const auto first = run();
    const auto second = run();
    EXPECT_EQ(first, second);
    // Slots 0, 2 and 4 are open and three opponents are wanted, hence three draws at site 112
    // after the single one at 114. Site 65 counts the two draws made by the test itself.
    EXPECT_EQ(std::get<2>(first)[114], 1u);
    EXPECT_EQ(std::get<2>(first)[112], 3u);
    EXPECT_EQ(std::get<2>(first)[65], 2u);
    rng_trace_hook = nullptr;
}
