// Fog of war: the shaped reveal, the reset, who sees a unit (invisible and
// submerged units, the reveal cheat, the local mask), the picture's memory of
// buildings, effects and fires, the sight refresh of the tick, and target
// searches under fog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/combat.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// A unit world (player 0 the local human, player 1 a computer) as a level
// start with fog leaves it: nothing explored or in view.
void fog_world(int side = 32) {
    fx::battle_world({}, side);
    fx::ascii_all_fogged();
}

// The reveal squares on a fully fogged map, as the local player's view
// shows them ('#' 16 fogged and the cut corners, '.' clear; the digits and
// letters are shape values). Every square is made of its corners and edges.
const std::vector<std::string> SQUARE_3 = {"123", "4.6", "789"};
const std::vector<std::string> SQUARE_4 = {"#13#", "1ab3", "7cd9", "#79#"};
const std::vector<std::string> SQUARE_7 = {
    "#12223#", "1a...b3", "4.....6", "4.....6", "4.....6", "7c...d9", "#78889#",
};
// From 10 tiles on, three cells of each corner are cut and two diagonals soften it.
const std::vector<std::string> SQUARE_10 = {
    "##122223##", "#1a....b3#", "1a......b3", "4........6", "4........6",
    "4........6", "4........6", "7c......d9", "#7c....d9#", "##788889##",
};

// A square stretched to side n by repeating its middle row and column.
std::vector<std::string> stretched(const std::vector<std::string> &sq, int n) {
    const int m = int(sq.size()), mid = m / 2, extra = n - m;
    std::vector<std::string> rows;
    for (int j = 0; j < n; ++j) {
        const std::string &src = sq[size_t(j < mid ? j : j < mid + extra ? mid : j - extra)];
        rows.push_back(src.substr(0, size_t(mid)) + std::string(size_t(extra), src[size_t(mid)]) +
                       src.substr(size_t(mid)));
    }
    return rows;
}

// The whole map as text with the square's top-left tile at (x0, y0).
std::string expected_map(const std::vector<std::string> &sq, int x0, int y0) {
    const int side = map_side(), n = int(sq.size());
    std::string out;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int i = x - x0, j = y - y0;
            out += i >= 0 && j >= 0 && i < n && j < n ? sq[size_t(j)][size_t(i)] : '#';
        }
        out += '\n';
    }
    return out;
}

// Cells whose visibility bit of `player` is clear, as text: '.' clear, '#' set.
std::string seen_map(int player) {
    std::string out;
    const int side = map_side();
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) out += (map_visibility[map_index(x, y)] >> player) & 1 ? '#' : '.';
        out += '\n';
    }
    return out;
}

// The cells of a square that a reveal clears (all but the cut corners).
std::vector<std::string> seen_square(const std::vector<std::string> &sq) {
    std::vector<std::string> out = sq;
    for (std::string &row : out)
        for (char &c : row) c = c == '#' ? '#' : '.';
    return out;
}

Unit *place(int type, int tx, int ty, int owner) {
    Unit *u = fx::battle_place(type, tx, ty, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty;
    return u;
}

} // namespace

// ---- The reveal ---------------------------------------------------------------------------

TEST(FogReveal, SquaresCentredAndClippedAtEachCorner) {
    struct Size {
        int n;
        std::vector<std::string> square;
    };
    const Size sizes[] = {
        {3, SQUARE_3},   {4, SQUARE_4},
        {7, SQUARE_7},   {9, stretched(SQUARE_7, 9)},
        {10, SQUARE_10}, {19, stretched(SQUARE_10, 19)},
    };
    for (const Size &s : sizes) {
        const int side = 32, half = s.n / 2;
        // Centred, then centred on each corner tile, so that the map clips the square.
        const int centres[5][2] = {{15, 15}, {0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}};
        for (const auto &c : centres) {
            const std::string where =
                "size " + std::to_string(s.n) + " at " + std::to_string(c[0]) + "," + std::to_string(c[1]);
            fog_world(side);
            fog_reveal(c[0], c[1], s.n, 0);
            EXPECT_EQ(fx::ascii_fog(map_fog_view), expected_map(s.square, c[0] - half, c[1] - half)) << where;
            EXPECT_EQ(fx::ascii_fog(map_fog_explored), expected_map(s.square, c[0] - half, c[1] - half))
                << where;
            EXPECT_EQ(seen_map(0), expected_map(seen_square(s.square), c[0] - half, c[1] - half)) << where;
            // Another player's reveal clears its own bit only; the picture stays.
            fx::ascii_all_fogged();
            fog_reveal(c[0], c[1], s.n, 3);
            EXPECT_EQ(seen_map(3), expected_map(seen_square(s.square), c[0] - half, c[1] - half)) << where;
            EXPECT_EQ(seen_map(0), expected_map({}, 0, 0)) << where;
            EXPECT_EQ(fx::ascii_fog(map_fog_view), expected_map({}, 0, 0)) << where;
        }
    }
}

TEST(FogReveal, ShapesCombineAndDamagedValuesCountAsFogged) {
    fog_world();
    // A size-7 square centred on (10, 10): tiles 7-13, the four corners untouched.
    fog_reveal(10, 10, 7, 0);
    const int i = map_index(10, 7);
    EXPECT_EQ(map_fog_view[i], 2); // inside the top edge: the two top quarters stay fogged
    for (auto [x, y] : {std::pair{7, 7}, {13, 7}, {7, 13}, {13, 13}})
        EXPECT_EQ(map_fog_view[map_index(x, y)], FOG_NEVER_SEEN) << x << "," << y;
    EXPECT_EQ(map_fog_view[map_index(10, 10)], 0);
    // The same edge cell revealed from below, as a bottom edge: nothing stays fogged.
    fog_reveal(10, 4, 7, 0);
    EXPECT_EQ(map_fog_view[i], 0);
    // Values past 16 from a damaged save read as fully fogged; a clear cell
    // (0) keeps its value and its visibility bit.
    map_fog_view[i] = 200;
    map_fog_explored[i] = 77;
    const int clear = map_index(20, 20);
    map_fog_view[clear] = 0;
    map_visibility[clear] = 0xFF;
    fog_reveal(10, 10, 7, 0);
    fog_reveal(20, 20, 3, 0);
    EXPECT_EQ(map_fog_view[i], 2);
    EXPECT_EQ(map_fog_explored[i], 2);
    EXPECT_EQ(map_visibility[clear], 0xFF);
    // Sizes below 3 reveal nothing; players 8-15 and no player touch no layer.
    fog_world();
    for (auto [n, p] : {std::pair{1, 0}, {2, 0}, {7, 8}, {7, 15}, {7, 255}, {7, -1}}) fog_reveal(5, 5, n, p);
    EXPECT_EQ(fx::ascii_fog(map_fog_view), expected_map({}, 0, 0));
    EXPECT_EQ(seen_map(0), expected_map({}, 0, 0));
    for (int k = 0; k < 32 * 32; ++k) ASSERT_EQ(map_visibility[k], 0xFF) << k;
}

// A reveal over a picture already partly seen (runs of clear cells beside
// damaged and fogged ones) does to each cell what its shape says, for the
// local player and for another one.
TEST(FogReveal, APartlySeenPictureChangesCellByCellAsTheShapesSay) {
    const int side = 64;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int n : {3, 5, 9, 10, 13, 19, 25}) {
        for (auto [cx, cy] : {std::pair{30, 30}, {2, 40}, {side - 3, 5}, {20, side - 1}}) {
            for (int p : {0, 2}) {
                SCOPED_TRACE("size " + std::to_string(n) + " at " + std::to_string(cx) + "," +
                             std::to_string(cy) + " player " + std::to_string(p));
                fog_world(side);
                // Mostly runs of clear cells (seen and explored), some cells seen
                // but not explored or the other way round, some fogged or damaged.
                for (int k = 0; k < side * side;) {
                    const int run = int(next() % 20) + 1;
                    const uint32_t kind = next() % 4;
                    for (int r = 0; r < run && k < side * side; ++r, ++k) {
                        map_fog_view[k] = kind == 0 ? 0 : uint8_t(next() % 3 == 0 ? 0 : next() % 40);
                        map_fog_explored[k] = kind == 0 ? 0 : uint8_t(next() % 3 == 0 ? 0 : next() % 40);
                        map_visibility[k] = uint8_t(next());
                    }
                }
                std::vector<uint8_t> view(map_fog_view, map_fog_view + side * side);
                std::vector<uint8_t> explored(map_fog_explored, map_fog_explored + side * side);
                std::vector<uint8_t> seen(map_visibility, map_visibility + side * side);
                const int x0 = cx - n / 2, y0 = cy - n / 2;
                for (int j = 0; j < n; ++j) {
                    for (int i = 0; i < n; ++i) {
                        const int x = x0 + i, y = y0 + j, w = fog_keep_mask(i, j, n);
                        if (w < 0 || x < 0 || y < 0 || x >= side || y >= side) continue;
                        const int k = y * side + x;
                        if (p == local_player) {
                            if (view[size_t(k)] != 0) seen[size_t(k)] = uint8_t(seen[size_t(k)] & ~(1u << p));
                            view[size_t(k)] = fog_shape_keep(view[size_t(k)], w);
                            explored[size_t(k)] = fog_shape_keep(explored[size_t(k)], w);
                        } else {
                            seen[size_t(k)] = uint8_t(seen[size_t(k)] & ~(1u << p));
                        }
                    }
                }
                fog_reveal(cx, cy, n, p);
                for (int k = 0; k < side * side; ++k) {
                    ASSERT_EQ(map_fog_view[k], view[size_t(k)]) << "cell " << k % side << "," << k / side;
                    ASSERT_EQ(map_fog_explored[k], explored[size_t(k)])
                        << "cell " << k % side << "," << k / side;
                    ASSERT_EQ(map_visibility[k], seen[size_t(k)]) << "cell " << k % side << "," << k / side;
                }
            }
        }
    }
}

TEST(FogReveal, ResetOnlyWithFogOn) {
    fog_world();
    fog_reveal(10, 10, 7, 0);
    fog_reveal(10, 10, 7, 2);
    const std::string explored = fx::ascii_fog(map_fog_explored), view = fx::ascii_fog(map_fog_view);
    fog_enabled = 0;
    fog_reset();
    EXPECT_EQ(fx::ascii_fog(map_fog_view), view);
    EXPECT_EQ(seen_map(2), expected_map(seen_square(SQUARE_7), 7, 7));
    fog_enabled = 1;
    fog_reset();
    EXPECT_EQ(fx::ascii_fog(map_fog_view), expected_map({}, 0, 0));
    EXPECT_EQ(fx::ascii_fog(map_fog_explored), explored);
    for (uint8_t v : map_visibility) ASSERT_EQ(v, 0xFF);
}

TEST(FogReveal, AUnitSeesTwiceItsSightPlusOne) {
    struct Case {
        const char *what;
        int type;
        uint32_t sight;
        bool site;
        int side_seen; // side of the square of clear cells in the middle row
    };
    const Case cases[] = {
        {"soldier, sight 4", r::SOLDIER, 4, false, 9},
        {"soldier without sight", r::SOLDIER, 0, false, 3},
        {"building site", r::FARM, 4, true, 7},
        {"sight past the map", r::SOLDIER, 100000, false, 32},
    };
    for (const Case &c : cases) {
        fog_world();
        utype_sight[c.type] = c.sight;
        Unit *u = place(c.type, 15, 15, 0);
        ASSERT_NE(u, nullptr);
        if (c.site) u->state &= uint16_t(~US_COMPLETE);
        sim_reveal_unit(u, 0);
        // The row through the centre (a farm's centre is its second tile).
        const int cy = u->ty + utype_size[c.type][1] / 2;
        int seen = 0;
        for (int x = 0; x < 32; ++x) seen += !(map_visibility[map_index(x, cy)] & 1);
        EXPECT_EQ(seen, c.side_seen) << c.what;
        // A move reveals only for a human owner.
        fog_world();
        player_kind[0] = SLOT_COMPUTER;
        sim_reveal_unit_own(u);
        EXPECT_EQ(seen_map(0), expected_map({}, 0, 0)) << c.what;
    }
}

// ---- Who sees a unit --------------------------------------------------------------------

TEST(FogCloak, InvisibleAndSubmergedUnits) {
    struct Case {
        const char *what;
        bool invisible, submerged;
        int owner;
        int detector_dx; // detector of player 1 this far east (0: none)
        uint16_t state;
        uint8_t seen_by;
    };
    const Case cases[] = {
        {"plain unit", false, false, 0, 0, 0, 0xFF},
        {"invisible", true, false, 0, 0, 0, 0x01},
        {"invisible, owner 9", true, false, 9, 0, 0, 0x00},
        {"submerged, no detector", false, true, 0, 0, 0, 0x01},
        {"submerged, detector 6 tiles away", false, true, 0, 6, 0, 0x03},
        {"submerged, detector 7 tiles away", false, true, 0, 7, 0, 0x01},
        {"submerged, detector 6 west", false, true, 0, -6, 0, 0x03},
        {"dying unit: everybody", true, true, 0, 0, US_DYING, 0xFF},
        {"unit inside: everybody", true, false, 0, 0, US_INSIDE, 0xFF},
    };
    for (const Case &c : cases) {
        fog_world();
        if (c.submerged) utype_flags[r::SOLDIER] |= UTF_SUBMERGED;
        utype_flags[r::FLYER + 1] |= UTF_DETECTOR;
        Unit *u = place(r::SOLDIER, 15, 15, c.owner);
        ASSERT_NE(u, nullptr) << c.what;
        if (c.invisible) u->t_invisible = 100;
        if (c.detector_dx) {
            ASSERT_NE(place(r::FLYER + 1, 15 + c.detector_dx, 15 - c.detector_dx, 1), nullptr);
        }
        // A detector inside something does not count.
        Unit *hidden = place(r::FLYER + 1, 16, 16, 2);
        hidden->state |= US_INSIDE;
        u->state |= c.state;
        sim_update_cloak_visibility();
        EXPECT_EQ(u->seen_by, c.seen_by) << c.what;
    }
    // Free slots are seen by everybody.
    fog_world();
    sim_update_cloak_visibility();
    for (const Unit &u : unit_table) ASSERT_EQ(u.seen_by, 0xFF);
}

TEST(FogHidden, FootprintCellsInViewShowAUnit) {
    struct Case {
        const char *what;
        int type;
        uint16_t state;
        int seen_x, seen_y; // the one cell in view, or -1
        uint32_t cheats;
        uint8_t local_kind;
        uint8_t hidden_from;
    };
    const Case cases[] = {
        {"unit out of view", r::SOLDIER, 0, -1, -1, 0, SLOT_HUMAN, 0x1},
        {"unit in view", r::SOLDIER, 0, 10, 10, 0, SLOT_HUMAN, 0x0},
        {"town hall, one corner cell in view", r::TOWN_HALL, 0, 12, 12, 0, SLOT_HUMAN, 0x0},
        {"town hall, a cell beside it in view", r::TOWN_HALL, 0, 13, 12, 0, SLOT_HUMAN, 0x1},
        {"dying record in view: shown", r::SOLDIER, US_DYING, 10, 10, 0, SLOT_HUMAN, 0x0},
        {"dead record", r::SOLDIER, US_DEAD, 10, 10, 0, SLOT_HUMAN, 0x1},
        {"unit inside", r::SOLDIER, US_INSIDE, 10, 10, 0, SLOT_HUMAN, 0x1},
        {"reveal cheat", r::SOLDIER, 0, -1, -1, CHEAT_REVEAL_MAP, SLOT_HUMAN, 0x0},
        {"local player a computer: nothing hidden", r::SOLDIER, 0, -1, -1, 0, SLOT_COMPUTER, 0x0},
    };
    for (const Case &c : cases) {
        fog_world();
        player_kind[0] = c.local_kind;
        cheat_flags = c.cheats;
        Unit *u = place(c.type, 10, 10, 1);
        ASSERT_NE(u, nullptr) << c.what;
        u->state |= c.state;
        if (c.seen_x >= 0) map_visibility[map_index(c.seen_x, c.seen_y)] = 0xFE;
        sim_update_fog_visibility();
        EXPECT_EQ(u->hidden_from, c.hidden_from) << c.what;
        // A free slot carries the local mask too.
        EXPECT_EQ(unit_table[0].hidden_from, c.cheats || c.local_kind != SLOT_HUMAN ? 0 : 1) << c.what;
    }
    // No local player at all: an empty mask, nothing hidden.
    fog_world();
    Unit *u = place(r::SOLDIER, 10, 10, 1);
    local_player = NO_PLAYER;
    sim_update_fog_visibility();
    EXPECT_EQ(u->hidden_from, 0);
    local_player = 3;
    player_kind[3] = SLOT_HUMAN;
    sim_update_fog_visibility();
    EXPECT_EQ(u->hidden_from, 0x8);
}

// ---- The picture's memory ---------------------------------------------------------------

TEST(FogMemory, BuildingsEffectsAndFires) {
    fog_world();
    Unit *seen = place(r::FARM + 1, 4, 4, 1);
    Unit *unseen = place(r::FARM + 1, 20, 20, 1);
    seen->frame = 3;
    seen->look_type = 7;
    unseen->frame = 3;
    unseen->fog_frame = 0xFF;
    map_visibility[map_index(5, 5)] = 0xFE;
    sim_update_cloak_visibility();
    sim_update_fog_visibility();
    sim_update_missile_visibility();
    EXPECT_EQ(seen->fog_frame, 3);
    EXPECT_EQ(seen->fog_look, 7);
    EXPECT_EQ(unseen->fog_frame, 0xFF);

    // Effects: the 3x3 block around the effect's tile; off the map is unseen.
    struct EffectCase {
        const char *what;
        int px, py;
        uint8_t status;
        bool seen;
    };
    const EffectCase effects[] = {
        {"on a seen tile", 5 * 32 + 3, 5 * 32 + 3, 0, true},
        {"beside a seen tile", 6 * 32, 6 * 32, 0, true},
        {"two tiles away", 7 * 32, 5 * 32, EFS_SEEN, false},
        {"past the top-left corner", -40, -40, EFS_SEEN, false},
        {"past the bottom-right corner", 33 * 32, 40 * 32, EFS_SEEN, false},
        {"new: left alone", 5 * 32, 5 * 32, EFS_NEW, false},
    };
    std::vector<EffectRecord *> made;
    for (int s = 2; s < EFFECT_SLOTS; ++s) effect_table[s].status = EFS_FREE;
    for (size_t k = 0; k < std::size(effects); ++k) {
        EffectRecord &e = effect_table[2 + k];
        e = EffectRecord{};
        e.px = int16_t(effects[k].px);
        e.py = int16_t(effects[k].py);
        e.status = effects[k].status;
    }
    map_visibility[map_index(0, 0)] = 0xFE; // a seen corner tile next to an effect past the map
    map_visibility[map_index(31, 31)] = 0xFE;
    sim_update_missile_visibility();
    for (size_t k = 0; k < std::size(effects); ++k)
        EXPECT_EQ((effect_table[2 + k].status & EFS_SEEN) != 0, effects[k].seen) << effects[k].what;

    // Fires: levels 1 and 2 move records 0 and 1 to the first burning
    // building in depth order; other values move nothing.
    struct FireCase {
        const char *what;
        int level;
        int record; // -1: none moves
    };
    const FireCase fires[] = {{"smoke", 1, 0}, {"fire", 2, 1}, {"no fire", 0, -1}, {"damaged level", 3, -1}};
    for (const FireCase &f : fires) {
        for (int k = 0; k < 2; ++k) {
            effect_table[k].px = -1;
            effect_table[k].py = -1;
        }
        seen->fire = f.level;
        unseen->fire = f.level;
        sim_update_missile_visibility();
        for (int k = 0; k < 2; ++k) {
            const bool moved = k == f.record;
            EXPECT_EQ(effect_table[k].px, moved ? 4 * 32 + 32 : -1) << f.what;
            EXPECT_EQ(effect_table[k].py, moved ? 4 * 32 + 32 - 24 : -1) << f.what;
        }
    }
}

// ---- The sight refresh of the tick ------------------------------------------------------

TEST(FogRefresh, EveryHundredAndOneStepsHumanUnitsRevealAgain) {
    fog_world();
    Unit *own = place(r::SOLDIER, 5, 5, 0);
    Unit *theirs = place(r::SOLDIER + 1, 25, 25, 1);
    ASSERT_TRUE(own && theirs);
    sight_refresh_timer = 1;
    const int marker = map_index(28, 2); // a cell nobody sees
    std::vector<int> resets;
    for (int step = 1; step <= 250; ++step) {
        map_fog_view[marker] = 0;
        sim_tick();
        if (map_fog_view[marker] == FOG_NEVER_SEEN) resets.push_back(step);
        // Right after every reset the human's soldier sees around itself again;
        // the computer's units reveal nothing.
        ASSERT_FALSE(map_visibility[map_index(5, 5)] & 0x1) << step;
        ASSERT_EQ(map_visibility[map_index(25, 25)] & 0x2, 0x2) << step;
    }
    EXPECT_EQ(resets, (std::vector<int>{1, 102, 203}));
    EXPECT_EQ(own->hidden_from, 0);
    EXPECT_EQ(theirs->hidden_from, 0x1);
}

// ---- Target searches under fog ----------------------------------------------------------

TEST(FogTargets, AFoggedEnemyIsPickedByAComputerNotByTheLocalHuman) {
    struct Case {
        const char *what;
        int searcher_owner;
        uint8_t local_kind;
        bool enemy_in_view, enemy_strikes;
        bool targeted;
    };
    const Case cases[] = {
        {"local human, enemy in the fog", 0, SLOT_HUMAN, false, false, false},
        {"local human, enemy in view", 0, SLOT_HUMAN, true, false, true},
        // A blow shows the attacker's square to its victim's owner.
        {"local human, enemy in the fog strikes", 0, SLOT_HUMAN, false, true, true},
        {"computer, enemy in the fog", 1, SLOT_HUMAN, false, false, true},
        {"local slot a computer, enemy in the fog", 0, SLOT_COMPUTER, false, false, true},
    };
    for (const Case &c : cases) {
        fog_world();
        player_kind[0] = c.local_kind;
        const int other = 1 - c.searcher_owner;
        HostilityMatrix[c.searcher_owner][other] = 1;
        HostilityMatrix[other][c.searcher_owner] = c.enemy_strikes ? 1 : 0;
        // An idle human unit searches its weapon range: 4 tiles, past its own sight.
        for (int t : {r::SOLDIER, r::SOLDIER + 1}) {
            utype_sight[t] = 1;
            utype_attack_range[t] = 4;
        }
        Unit *s = place(r::SOLDIER + c.searcher_owner, 10, 10, c.searcher_owner);
        Unit *e = place(r::SOLDIER + 1 - c.searcher_owner, 13, 10, 1 - c.searcher_owner);
        ASSERT_TRUE(s && e) << c.what;
        if (c.enemy_in_view) fog_reveal(13, 10, 3, 0);
        sight_refresh_timer = 1000;  // no reset while the test runs
        sim_update_fog_visibility(); // as the previous step left it
        for (int step = 0; step < 60 && unit_target(s) != e; ++step) sim_tick();
        EXPECT_EQ(unit_target(s) == e, c.targeted) << c.what;
    }
}

TEST(FogTargets, PlayersPastSevenSeeEveryUnitWhenSearchingAndMoving) {
    fog_world();
    HostilityMatrix[9][1] = 1;
    HostilityMatrix[0][1] = 1;
    Unit *a = place(r::SOLDIER, 10, 10, 9);
    Unit *b = place(r::SOLDIER, 10, 12, 0);
    Unit *e = place(r::SOLDIER + 1, 11, 11, 1);
    ASSERT_TRUE(a && b && e);
    e->seen_by = 0; // nobody of players 0-7 sees it
    TargetSearch past{a, 2, 0}, fogged{b, 2, 0};
    EXPECT_GT(combat_target_score(&past, e), 0);
    EXPECT_EQ(combat_target_score(&fogged, e), 0);
    // The movement step keeps the same unit as a target for player 9 only.
    a->target = b->target = unit_ref(e);
    EXPECT_EQ(ord_target_valid(a), 1);
    EXPECT_EQ(ord_target_valid(b), 0);
    EXPECT_EQ(unit_target(a), e);
    EXPECT_EQ(b->target, UNIT_REF_NONE);
}
