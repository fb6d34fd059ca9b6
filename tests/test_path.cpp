// Path search: cases drawn as maps with the steps expected, the straightener
// on hand-made chains, the goal box, the step hand-out, and a seeded run of
// many random searches checking what every search must leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/anim.h"
#include "engine/effect.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/path.h"
#include "engine/regions.h"
#include "tests/fixtures/asciimap.h"

namespace {

constexpr int T_WORKER = 0;  // non-fighter, land
constexpr int T_SOLDIER = 2; // fighter, land
constexpr int T_SHIP = 26;   // naval: two tiles a step
constexpr int T_FARM = 58;   // 2x2 building
constexpr int T_HALL = 74;   // 3x3 building
constexpr int HUMAN = 0, COMPUTER = 1;
constexpr int PLANNER = 0; // slot of the unit being planned

const char *const DIR_NAME[8] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

void set_type(int t, int w, int h, uint32_t flags, int move_class) {
    utype_size[t][0] = uint16_t(w);
    utype_size[t][1] = uint16_t(h);
    utype_flags[t] = flags;
    utype_move_class[t] = uint8_t(move_class);
}

Unit &add_unit(int slot, int type, int owner, int tx, int ty) {
    Unit &u = unit_table[slot];
    u = Unit{};
    u.type = uint8_t(type);
    u.owner = uint8_t(owner);
    u.tx = int16_t(tx);
    u.ty = int16_t(ty);
    u.px = int16_t(tx * TILE_PIXELS);
    u.py = int16_t(ty * TILE_PIXELS);
    u.move_class = utype_move_class[type];
    if (u.move_class == MOVE_NAVAL) u.flags = UF_NAVAL | UF_BIG_STEP;
    u.action = ACT_MOVE;
    u.pending = ACT_NONE_PENDING;
    u.path_pos = PATH_NO_STEP;
    u.next = player_units_head[owner];
    player_units_head[owner] = uint16_t(slot);
    place_put_on_tile(&u);
    return u;
}

// A fresh world from a drawing. Besides the map characters of the fixture:
//   '@' the planned unit (a human's soldier, or a ship on water),
//   '*' its goal,
//   'f' a friendly soldier standing, 'F' one walking, 'e' an enemy standing.
// Player 0 is human, player 1 a computer; they are enemies.
Unit &world(std::vector<std::string> rows, int planner_type = T_SOLDIER, int owner = HUMAN) {
    regions_reset();
    for (auto &u : unit_table) u.state = US_FREE, u.owner = OWNER_FREE;
    for (auto &h : player_units_head) h = UNIT_NONE;
    set_type(T_WORKER, 1, 1, UTF_KIND0 | UTF_WORKER, MOVE_LAND);
    set_type(T_SOLDIER, 1, 1, UTF_KIND0 | UTF_ARMED, MOVE_LAND);
    set_type(T_SHIP, 1, 1, UTF_NAVAL, MOVE_NAVAL);
    set_type(T_FARM, 2, 2, UTF_BUILDING, MOVE_LAND);
    set_type(T_HALL, 3, 3, UTF_BUILDING, MOVE_LAND);
    player_kind[HUMAN] = SLOT_HUMAN;
    player_kind[COMPUTER] = SLOT_COMPUTER;
    HostilityMatrix[HUMAN][COMPUTER] = HostilityMatrix[COMPUTER][HUMAN] = 1;

    struct Placed {
        char c;
        int x, y;
    };
    std::vector<Placed> placed;
    int gx = -1, gy = -1;
    const bool ship = planner_type == T_SHIP;
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; x < int(rows[y].size()); ++x) {
            char &c = rows[y][x];
            if (c == '*') {
                gx = x, gy = y;
                c = ship ? '~' : '.';
            } else if (c == '@' || c == 'f' || c == 'F' || c == 'e') {
                placed.push_back({c, x, y});
                c = ship ? '~' : '.';
            }
        }
    fx::ascii_map(rows);
    int slot = PLANNER + 1;
    Unit *planner = nullptr;
    for (const auto &p : placed) {
        if (p.c == '@') {
            planner = &add_unit(PLANNER, planner_type, owner, p.x, p.y);
            continue;
        }
        Unit &o = add_unit(slot++, T_SOLDIER, p.c == 'e' ? COMPUTER : HUMAN, p.x, p.y);
        if (p.c == 'F') o.anim_id = ANIM_WALK;
    }
    EXPECT_NE(planner, nullptr);
    planner->goal_x = int16_t(gx);
    planner->goal_y = int16_t(gy);
    return *planner;
}

// The unit's remaining steps, e.g. "NE NE E".
std::string steps(const Unit &u) {
    std::string s;
    for (int i = u.path_pos; i < PATH_STEPS && u.path[i] != PATH_END; ++i) {
        if (!s.empty()) s += ' ';
        s += u.path[i] < 8 ? DIR_NAME[u.path[i]] : "?";
    }
    return s;
}

std::string repeat(const char *step, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string(step);
    return s;
}

// What a search must leave: an empty scratch layer and no marker bits.
::testing::AssertionResult search_left_clean() {
    for (int i = 0; i < MAP_CELLS; ++i) {
        if (PathScratchMap[i] != PATH_SCRATCH_EMPTY)
            return ::testing::AssertionFailure() << "scratch entry left at cell " << i;
        if (TileFlagMap[i] & (PATH_GOAL_AREA | PATH_HIT_POINT))
            return ::testing::AssertionFailure() << "marker bits left at cell " << i;
    }
    return ::testing::AssertionSuccess();
}

// ---- Searches drawn as maps ------------------------------------------------------

struct DrawnCase {
    const char *name;
    std::vector<std::string> rows;
    const char *expected; // the steps stored, "" for none
    int found;            // path_find's result
};

const DrawnCase DRAWN_CASES[] = {
    {"straight east", {"@....*"}, "E E E E E", 1},
    // The line stepper's own pattern: 6 across, 3 down.
    {"line pattern", {"@......", ".......", ".......", "......*"}, "SE E SE E SE E", 1},
    // A short wall: the walk with the obstacle on the right goes round the top
    // and is straightened to a total of 6, so the other way is not tried.
    {"round a short wall",
     {"..........", "....#.....", "....#.....", ".@..#..*..", "....#.....", "....#....."},
     "NE NE NE SE",
     1},
    // The wall reaches the map edge upward: that walk fails at the edge and
    // the one with the obstacle on the left goes underneath.
    {"wall to the top edge",
     {"....#.....", "....#.....", "....#.....", "....#.....", ".@..#..*..", ".........."},
     "SE E E NE",
     1},
    // A lone rock: both ways round total 8, and a tie keeps the walk with the
    // obstacle on its right.
    {"a tie keeps the first",
     {"............", "............", "............", "............", "............", ".@...#...*..",
      "............", "............"},
     "NE E E E SE",
     1},
    // The walk over the top totals 7, so it is kept although the way under
    // the wall is shorter.
    {"a first detour of 7 is kept",
     {"............", "............", "............", ".....#......", ".....#......", ".@...#.*....",
      "............", "............"},
     "NE NE NE E SE S",
     1},
    // One tile more of wall: the top totals 8, the bottom 6 and wins.
    {"a shorter second detour wins",
     {"............", "............", ".....#......", ".....#......", ".....#......", ".@...#.*....",
      "............", "............"},
     "SE E E E NE",
     1},
    // A wall across the whole map: both walks fail at the edges, so the unit
    // walks up to the wall.
    {"both ways fail", {"....#.", "....#.", ".@..#*", "....#.", "....#.", "....#."}, "E E", 1},
    {"blocked at once", {"....#.", "....#.", "...@#*", "....#.", "....#.", "....#."}, "", 0},
    // Water blocks land units as trees do.
    // Water blocks land units as walls do; the top edge stops one walk, the
    // other goes round the bottom and is straightened.
    {"water is a wall",
     {"...~...", "...~...", ".@.~.*.", "...~...", "...~...", "...~..."},
     "SE S S SE NE N N",
     1},
    {"unit on its goal", {"....", ".@..", "....", "...."}, "", 0},
    // A standing friend blocks, a walking one does not. The walk round the
    // standing one ends in the line beyond it; the swap that would put the
    // diagonal first is refused where the friend stands.
    {"standing friend", {".......", ".@.f.*.", "......."}, "NE E SE", 1},
    {"walking friend", {".......", ".@.F.*.", "......."}, "E E E E", 1},
};

void PrintTo(const DrawnCase &c, std::ostream *os) {
    *os << c.name;
}

class DrawnSearch : public ::testing::TestWithParam<DrawnCase> {};

TEST_P(DrawnSearch, StoresTheExpectedSteps) {
    const DrawnCase &c = GetParam();
    std::vector<std::string> rows = c.rows;
    // "unit on its goal": the goal is the unit's own tile.
    Unit &u = world(rows);
    if (std::string(c.name) == "unit on its goal") u.goal_x = u.tx, u.goal_y = u.ty;
    EXPECT_EQ(path_find(&u), c.found) << c.name;
    EXPECT_EQ(steps(u), c.expected) << c.name;
    EXPECT_TRUE(search_left_clean()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Maps, DrawnSearch, ::testing::ValuesIn(DRAWN_CASES), [](const auto &info) {
    std::string n = info.param.name;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(PathFind, StoresTwentyStraightStepsOfALongerLine) {
    Unit &u = world({"@"}, T_SOLDIER);
    fx::ascii_map({"."}, 64);
    place_put_on_tile(&u);
    u.goal_x = 40, u.goal_y = 0;
    EXPECT_EQ(path_find(&u), 1);
    EXPECT_EQ(steps(u), repeat("E", 20));
    EXPECT_TRUE(search_left_clean());
}

TEST(PathFind, KeepsAnUnfinishedPathWithoutSearching) {
    Unit &u = world({"@....*"});
    u.path_pos = 3;
    std::fill(std::begin(u.path), std::end(u.path), PATH_END);
    u.path[3] = 4; // S, although the goal lies east
    EXPECT_EQ(path_find(&u), 1);
    EXPECT_EQ(u.path_pos, 3);
    EXPECT_EQ(steps(u), "S");
    EXPECT_TRUE(search_left_clean());
    // A used-up path plans anew.
    u.path_pos = 4;
    EXPECT_EQ(path_find(&u), 1);
    EXPECT_EQ(steps(u), "E E E E E");
}

// A unit whose tile lies off the map (a damaged record) gets no path and
// the layers stay untouched.
TEST(PathFind, UnitOffTheMapGetsNoPath) {
    Unit &u = world({"@....*"});
    u.tx = -3;
    EXPECT_EQ(path_find(&u), 0);
    EXPECT_EQ(u.path_pos, PATH_NO_STEP);
    EXPECT_TRUE(search_left_clean());
}

// The goal is kept on the map: a goal far off it makes the unit walk to the
// edge instead of taking the edge for an obstacle.
TEST(PathFind, ClampsAGoalOffTheMapToIt) {
    struct Off {
        int gx, gy;
        const char *expected;
    };
    const Off cases[] = {{200, 3, "E E E E"}, {-50, 3, "W W W"}, {3, -9, "N N N"}, {3, 999, "S S S S"}};
    for (const Off &c : cases) {
        Unit &u = world(
            {"........", "........", "........", "...@....", "........", "........", "........", "........"});
        u.goal_x = int16_t(c.gx);
        u.goal_y = int16_t(c.gy);
        EXPECT_EQ(path_find(&u), 1) << c.gx << "," << c.gy;
        EXPECT_EQ(steps(u), c.expected) << c.gx << "," << c.gy;
        EXPECT_EQ(path_search.goal, map_pack(std::clamp(c.gx, 0, 7), std::clamp(c.gy, 0, 7)));
        EXPECT_TRUE(search_left_clean());
    }
}

// Ships step two tiles at a time toward a goal rounded down to even tiles.
TEST(PathFind, BigStepsOnEvenTiles) {
    Unit &u = world({"~~~~~~~~~~~~", "~~~~~~~~~~~~", "~~@~~~~~~*~~", "~~~~~~~~~~~~"}, T_SHIP);
    EXPECT_EQ(path_find(&u), 1);
    EXPECT_EQ(path_search.goal, map_pack(8, 2));
    EXPECT_EQ(steps(u), "E E E");
    uint32_t next = 0;
    ASSERT_EQ(path_take_next(&u, &next), 1);
    EXPECT_EQ(next, map_pack(4, 2));
    EXPECT_TRUE(search_left_clean());
}

// A line walk ends after as many steps as the line is long, even when its
// doubled steps miss the goal (a two-tile stepper on an odd tile).
TEST(PathFind, LineWalkEndsAtItsLength) {
    Unit &u = world(
        {"~~~~~~~~~~~~", "~@~~~~~~~~~~", "~~~~~*~~~~~~", "~~~~~~~~~~~~", "~~~~~~~~~~~~", "~~~~~~~~~~~~"},
        T_SHIP);
    EXPECT_EQ(path_find(&u), 1);
    EXPECT_EQ(path_search.goal, map_pack(4, 2));
    EXPECT_EQ(steps(u), "SE E"); // (1,1) -> (3,3) -> (5,3), then the line's 3 tiles are covered
    EXPECT_TRUE(search_left_clean());
    // The same walk meeting land on its second step marks the rest of its
    // line only as far as the line reaches, and leaves nothing behind.
    u.path_pos = PATH_NO_STEP;
    TileFlagMap[map_index(5, 3)] = TF_LAND;
    path_find(&u);
    EXPECT_TRUE(search_left_clean());
}

// A line blocked near its start and running on far past what a wall walk
// reaches: marker bits a save left on it, near the obstacle and far beyond,
// are gone after the search as every mark the search made itself.
TEST(PathFind, ClearsMarkerBitsAlongTheWholeLine) {
    std::vector<std::string> rows(MAP_MAX, std::string(MAP_MAX, '.'));
    rows[60][1] = '@';
    rows[60][120] = '*';
    for (int y = 50; y <= 70; ++y) rows[y][4] = '#';
    for (const uint16_t stale : {PATH_GOAL_AREA, PATH_HIT_POINT}) {
        Unit &u = world(rows);
        for (const int x : {30, 100, 119}) TileFlagMap[map_index(x, 60)] |= stale;
        EXPECT_EQ(path_find(&u), 1) << stale; // round the wall
        EXPECT_TRUE(search_left_clean()) << stale;
    }
}

// Mask of the search: computer-run units, unless invisible or under
// attack, plan through walls of a human-kind player.
TEST(PathFind, ComputerUnitsPlanThroughHumanWalls) {
    struct MaskCase {
        int owner;
        int invisible;
        bool attacked;
        uint16_t mask;
    };
    const MaskCase cases[] = {
        {HUMAN, 0, false, BLOCK_LAND},
        {COMPUTER, 0, false, uint16_t(BLOCK_LAND & ~TF_WALL_LOCAL)},
        {COMPUTER, 5, false, BLOCK_LAND},
        {COMPUTER, 0, true, BLOCK_LAND},
    };
    for (const MaskCase &c : cases) {
        Unit &u = world({"@....*", "....e."}, T_SOLDIER, c.owner);
        if (c.attacked) u.attacker = unit_ref(&unit_table[PLANNER + 1]);
        u.t_invisible = int16_t(c.invisible);
        path_find(&u);
        EXPECT_EQ(path_search.mask, c.mask) << c.owner << " " << c.invisible << " " << c.attacked;
    }
}

// Which ground units the search walks through.
TEST(PathFind, UnitsInTheWay) {
    struct Blocker {
        const char *what;
        int planner_type;
        int action;
        bool planner_attacked;
        int blocker_owner;
        int blocker_anim;
        uint16_t blocker_state;
        uint16_t blocker_flags;
        bool passes;
    };
    const Blocker cases[] = {
        {"friend standing", T_SOLDIER, ACT_MOVE, false, HUMAN, ANIM_STAND, 0, 0, false},
        {"friend walking", T_SOLDIER, ACT_MOVE, false, HUMAN, ANIM_WALK, 0, 0, true},
        {"friend with a new order", T_SOLDIER, ACT_MOVE, false, HUMAN, ANIM_STAND, US_NEW_ORDER, 0, true},
        {"friend walking, blocked before", T_SOLDIER, ACT_MOVE, false, HUMAN, ANIM_WALK, 0, 0x1000, false},
        {"friend walking, frozen", T_SOLDIER, ACT_MOVE, false, HUMAN, ANIM_WALK, US_FROZEN, 0, false},
        {"enemy walking", T_SOLDIER, ACT_MOVE, false, COMPUTER, ANIM_WALK, 0, 0, false},
        {"enemy, fighter hunting", T_SOLDIER, ACT_ATTACK_MOVE, false, COMPUTER, ANIM_STAND, 0, 0, true},
        {"enemy, worker hunting", T_WORKER, ACT_ATTACK_MOVE, false, COMPUTER, ANIM_STAND, 0, 0, false},
        {"enemy, fighter under attack", T_SOLDIER, ACT_ATTACK_MOVE, true, COMPUTER, ANIM_STAND, 0, 0, false},
    };
    for (const Blocker &c : cases) {
        Unit &u = world({".......", ".@.e.*.", "......."}, c.planner_type);
        Unit &b = unit_table[PLANNER + 1];
        place_take_off_tile(&b);
        b.owner = uint8_t(c.blocker_owner);
        b.anim_id = uint8_t(c.blocker_anim);
        b.state = c.blocker_state;
        b.flags = c.blocker_flags;
        place_put_on_tile(&b);
        u.action = uint8_t(c.action);
        if (c.planner_attacked) u.attacker = unit_ref(&b);
        EXPECT_EQ(path_find(&u), 1) << c.what;
        EXPECT_EQ(steps(u) == "E E E E", c.passes) << c.what << ": " << steps(u);
        EXPECT_TRUE(search_left_clean()) << c.what;
    }
}

// With a target, the goal box is the target's footprint and one ring.
TEST(PathFind, EndsBesideATargetBuilding) {
    Unit &u = world({"..........", "..........", "..........", ".@........", "..........", ".........."});
    Unit &farm = unit_table[5];
    farm = Unit{};
    farm.type = T_FARM;
    farm.owner = COMPUTER;
    farm.tx = 6, farm.ty = 3;
    place_occupy_footprint(&farm);
    u.target = unit_ref(&farm);
    u.goal_x = 6, u.goal_y = 3; // the approach point: the footprint's nearest tile
    EXPECT_EQ(path_find(&u), 1);
    // The line stops at (5,3); the walk steps into the ring at (6,2) and the
    // diagonal is moved to the front by the straightener.
    EXPECT_EQ(steps(u), "NE E E E E");
    EXPECT_TRUE(search_left_clean());
}

// ---- Goal box ------------------------------------------------------------------

std::string marks() {
    std::string s;
    for (int y = 0; y < map_size; ++y) {
        for (int x = 0; x < map_size; ++x) s += (TileFlagMap[map_index(x, y)] & PATH_GOAL_AREA) ? '+' : '.';
        s += '\n';
    }
    return s;
}

TEST(PathMarkGoal, BoxesAndBigSteps) {
    Unit &u = world({"@......", ".......", ".......", ".......", ".......", ".......", "......."});
    path_search = PathSearchState{};
    path_search.unit = unit_ref(&u);
    path_search.goal = map_pack(0, 5);
    path_mark_goal(1);
    EXPECT_EQ(marks(), ".......\n.......\n.......\n.......\n++.....\n++.....\n++.....\n");
    path_mark_goal(0);
    EXPECT_TRUE(search_left_clean());

    // A 3x3 target at (3,1): its footprint and one ring.
    Unit &hall = unit_table[5];
    hall = Unit{};
    hall.type = T_HALL;
    hall.tx = 3, hall.ty = 1;
    u.target = unit_ref(&hall);
    path_mark_goal(1);
    EXPECT_EQ(marks(), "..+++++\n..+++++\n..+++++\n..+++++\n..+++++\n.......\n.......\n");
    path_mark_goal(0);
    // Two-tile steps: bounds rounded outward to even, every second tile.
    path_search.shift = 1;
    path_mark_goal(1);
    EXPECT_EQ(marks(), "..+.+.+\n.......\n..+.+.+\n.......\n..+.+.+\n.......\n.......\n");
    path_mark_goal(0);
    EXPECT_TRUE(search_left_clean());
}

// ---- Straightening -----------------------------------------------------------------

// Records a chain of directions from `start` and returns its end.
uint32_t lay_chain(uint32_t start, const std::vector<int> &dirs) {
    uint32_t p = start;
    for (int d : dirs) {
        PathScratchMap[map_index(map_pos_x(p), map_pos_y(p))] = uint8_t(d);
        p = map_pack(map_pos_x(p) + ACT_DIR_DX[d], map_pos_y(p) + ACT_DIR_DY[d]);
    }
    return p;
}

// The chain from the start as recorded, up to `end`.
std::vector<int> read_chain(uint32_t start, uint32_t end) {
    std::vector<int> dirs;
    for (uint32_t p = start; p != end && dirs.size() < 400;) {
        const uint8_t d = PathScratchMap[map_index(map_pos_x(p), map_pos_y(p))];
        if (d > 7) break;
        dirs.push_back(d);
        p = map_pack(map_pos_x(p) + ACT_DIR_DX[d], map_pos_y(p) + ACT_DIR_DY[d]);
    }
    return dirs;
}

constexpr int N = 0, NE = 1, E = 2, SE = 3, S = 4, SW = 5, W = 6, NW = 7;

TEST(PathStraighten, PairRules) {
    struct Chain {
        const char *what;
        std::vector<int> dirs;
        const char *rock; // "x,y" of a rock, or null
        int result;
        std::vector<int> after;
    };
    const Chain cases[] = {
        {"kept", {NE, E, E}, nullptr, 3, {NE, E, E}},
        {"merged", {E, N, E}, nullptr, 2, {NE, E}},
        // A step straight back: the two tiles name each other.
        {"reversal", {E, W}, nullptr, -1, {}},
        {"two of one direction", {NE, SE}, nullptr, 2, {E, E}},
        {"two of one, the tile taken", {NE, SE}, "9,8", 2, {NE, SE}},
        {"swapped", {E, E, NE}, nullptr, 3, {NE, E, E}},
        {"swap refused by a rock", {E, NE}, "9,7", 2, {E, NE}},
    };
    for (const Chain &c : cases) {
        world({"@"});
        fx::ascii_map({"."}, 20);
        if (c.rock) {
            int rx = 0, ry = 0;
            sscanf(c.rock, "%d,%d", &rx, &ry);
            TileFlagMap[map_index(rx, ry)] |= TF_OBSTACLE;
        }
        path_search = PathSearchState{};
        path_search.start = map_pack(8, 8);
        path_search.mask = BLOCK_LAND;
        uint32_t end = lay_chain(path_search.start, c.dirs);
        if (end == path_search.start) end = map_pack(12, 8); // an end the chain never reaches
        EXPECT_EQ(path_straighten(end), c.result) << c.what;
        if (c.result > 0) {
            EXPECT_EQ(read_chain(path_search.start, end), c.after) << c.what;
        }
    }
}

// A damaged chain whose steps lead off the map (a scratch layer from a save):
// a merge would take the walk to a tile above the map's first row, so the
// chain reads as broken, and nothing off the map is read.
TEST(PathStraighten, AChainLeadingOffTheMapIsBroken) {
    world({"@"});
    fx::ascii_map({"."}, 20);
    path_search = PathSearchState{};
    path_search.start = map_pack(8, 0);
    path_search.mask = BLOCK_LAND;
    lay_chain(path_search.start, {E, N});
    EXPECT_EQ(path_straighten(map_pack(12, 8)), -1);
}

TEST(PathStraighten, EndAtTheStartIsZero) {
    world({"@...."});
    path_search = PathSearchState{};
    path_search.start = map_pack(1, 0);
    EXPECT_EQ(path_straighten(map_pack(1, 0)), 0);
}

// A chain that would need more passes than allowed ends with the chain as
// it stands, still whole from start to end.
TEST(PathStraighten, PassesAreCapped) {
    world({"@"});
    fx::ascii_map({"."}, 128);
    path_search = PathSearchState{};
    path_search.start = map_pack(2, 64);
    path_search.mask = BLOCK_LAND;
    std::vector<int> dirs(110, E);
    dirs.push_back(NE); // bubbles toward the start one place per pass
    const uint32_t end = lay_chain(path_search.start, dirs);
    const int n = path_straighten(end);
    EXPECT_EQ(n, int(dirs.size()));
    const std::vector<int> after = read_chain(path_search.start, end);
    ASSERT_EQ(after.size(), dirs.size());
    EXPECT_EQ(std::count(after.begin(), after.end(), NE), 1);
    // Moved forward by one place per pass allowed, no more.
    EXPECT_EQ(after[dirs.size() - 1 - PATH_STRAIGHTEN_PASSES], NE);
}

// ---- Steps ------------------------------------------------------------------------

TEST(PathSteps, PeekTakeAndClear) {
    Unit &u = world({".......", ".@...f.", "......."});
    std::fill(std::begin(u.path), std::end(u.path), PATH_END);
    u.path[0] = E, u.path[1] = E, u.path[2] = E, u.path[3] = E;
    u.path_pos = 0;
    uint32_t tile = 0;
    EXPECT_EQ(path_peek_next(&u, &tile), 1);
    EXPECT_EQ(tile, map_pack(2, 1));
    EXPECT_EQ(u.path_pos, 0);
    ASSERT_EQ(path_take_next(&u, &tile), 1);
    EXPECT_EQ(u.path_pos, 1);
    EXPECT_EQ(u.facing, E);
    // A unit stands on the next tile: refused, nothing advanced, the tile named.
    u.tx = 4;
    u.path_pos = 3;
    EXPECT_EQ(path_take_next(&u, &tile), 0);
    EXPECT_EQ(tile, map_pack(5, 1));
    EXPECT_EQ(u.path_pos, 3);
    // No next step: the end mark, index 20, or a byte that is no direction.
    u.path_pos = 4;
    EXPECT_EQ(path_peek_next(&u, &tile), 0);
    u.path_pos = PATH_NO_STEP;
    EXPECT_EQ(path_peek_next(&u, &tile), 0);
    u.path_pos = 0;
    u.path[0] = 9;
    EXPECT_EQ(path_peek_next(&u, &tile), 0);
    EXPECT_EQ(path_take_next(&u, &tile), 0);
    u.path[0] = E;
    path_clear(&u);
    EXPECT_EQ(u.path_pos, PATH_NO_STEP);
    EXPECT_EQ(path_peek_next(&u, &tile), 0);
}

// ---- Many random searches ----------------------------------------------------------

// The straight line the search would take first, walked independently: its
// steps when free for a whole plan (20 steps or the goal), else empty.
std::vector<int> free_line(const Unit &u) {
    std::vector<int> dirs;
    const uint32_t from = map_pack(u.tx, u.ty), goal = path_search.goal;
    const int k = (u.flags & UF_BIG_STEP) ? 2 : 1;
    const int major = std::max(std::abs(map_pos_x(goal) - u.tx), std::abs(map_pos_y(goal) - u.ty));
    const int length = (major + k - 1) / k;
    LineStepper line;
    act_line_init(&line, from, goal);
    uint32_t p = from;
    while (int(dirs.size()) < std::min(length, PATH_STEPS)) {
        const int d = act_line_step(&line, nullptr, nullptr);
        p = map_pack(map_pos_x(p) + ACT_DIR_DX[d] * k, map_pos_y(p) + ACT_DIR_DY[d] * k);
        if (path_tile_flags(p) & path_search.mask) return {};
        dirs.push_back(d);
        if (p == goal) break;
    }
    return dirs;
}

// Every search leaves the scratch layer empty and no marker bits; the steps
// stored are at most 20, join tile to tile over ground the search may walk,
// and never turn straight back.
TEST(PathFind, RandomSearchesKeepTheirInvariants) {
    std::mt19937 rng(20240611);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int with_path = 0, blocked_lines = 0;
    for (int round = 0; round < 60; ++round) {
        const int side = (round % 3 == 0) ? 64 : 32;
        const int density = pick(0, 45);
        const bool ship = round % 5 == 4;
        std::vector<std::string> rows(side, std::string(side, ship ? '~' : '.'));
        const char obstacle = ship ? '.' : "TR#w~"[pick(0, 4)];
        for (auto &r : rows)
            for (char &c : r)
                if (pick(0, 99) < density) c = obstacle;
        // Walls in lines, for long wall walks.
        for (int k = pick(0, 4); k > 0; --k) {
            const int x = pick(0, side - 1), y = pick(0, side - 1), len = pick(3, side);
            const bool across = pick(0, 1);
            for (int i = 0; i < len; ++i) {
                const int cx = across ? x + i : x, cy = across ? y : y + i;
                if (cx < side && cy < side) rows[cy][cx] = obstacle;
            }
        }
        regions_reset();
        world({"@"}, ship ? T_SHIP : T_SOLDIER, round % 2 ? COMPUTER : HUMAN);
        fx::ascii_map(rows);
        // Other units about, some walking, some enemies.
        for (int s = 1; s < 40; ++s) {
            const int x = pick(0, side - 1), y = pick(0, side - 1);
            Unit &o = add_unit(s, ship ? T_SHIP : T_SOLDIER, pick(0, 1), x, y);
            o.anim_id = uint8_t(pick(0, 1) ? ANIM_WALK : ANIM_STAND);
            if (pick(0, 5) == 0) o.flags |= 0x3000;
        }
        for (int search = 0; search < 50; ++search) {
            Unit &u = unit_table[PLANNER];
            place_take_off_tile(&u);
            int x = pick(0, side - 1), y = pick(0, side - 1);
            if (ship) x &= ~1, y &= ~1;
            u.tx = int16_t(x), u.ty = int16_t(y);
            place_put_on_tile(&u);
            u.goal_x = int16_t(pick(-10, side + 10));
            u.goal_y = int16_t(pick(-10, side + 10));
            u.action = uint8_t(pick(0, 1) ? ACT_MOVE : ACT_ATTACK_MOVE);
            u.target = pick(0, 3) == 0 ? UnitRef(pick(2, 40)) : UNIT_REF_NONE;
            path_clear(&u);
            const int found = path_find(&u);
            ASSERT_TRUE(search_left_clean()) << "round " << round << " search " << search;
            ASSERT_EQ(u.path_pos, 0);
            int n = 0;
            uint32_t p = map_pack(u.tx, u.ty);
            const int k = (u.flags & UF_BIG_STEP) ? 2 : 1;
            for (; n < PATH_STEPS && u.path[n] != PATH_END; ++n) {
                const int d = u.path[n];
                ASSERT_LT(d, 8);
                if (n > 0) {
                    ASSERT_NE(d, (u.path[n - 1] + 4) & 7) << "reversal, round " << round;
                }
                p = map_pack(map_pos_x(p) + ACT_DIR_DX[d] * k, map_pos_y(p) + ACT_DIR_DY[d] * k);
                ASSERT_TRUE(map_inside(map_pos_x(p), map_pos_y(p)));
                ASSERT_EQ(path_tile_flags(p) & path_search.mask, 0) << "round " << round << " step " << n;
            }
            for (int i = n; i < PATH_STEPS; ++i) ASSERT_EQ(u.path[i], PATH_END);
            EXPECT_EQ(found, n > 0 ? 1 : 0);
            with_path += n > 0;
            // A line free for as far as one plan goes is the plan itself.
            const std::vector<int> line = free_line(u);
            if (!line.empty()) {
                ASSERT_EQ(std::vector<int>(u.path, u.path + n), line)
                    << "round " << round << " search " << search;
            } else {
                ++blocked_lines;
            }
        }
    }
    // The run exercised both kinds of plan.
    EXPECT_GT(with_path, 2000);
    EXPECT_GT(blocked_lines, 500);
    EXPECT_GT(3000 - blocked_lines, 200);
}

} // namespace
