// Combat: damage terms and rolls, blows and kill credit, wall damage, reach,
// target choice, help calls and fleeing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ai.h"
#include "engine/cmd.h"
#include "engine/combat.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Filled through rng_trace_hook while a test has record_site installed. The tests clear it just
// before the draws they want to compare, because it keeps growing across calls and across tests.
std::vector<uint32_t> drawn_sites;
void record_site(uint32_t site) {
    drawn_sites.push_back(site);
}

// A seed whose next draw gives `want` modulo `m`.
uint32_t seed_giving(uint32_t m, uint32_t want) {
    // Tries seeds 1, 2, 3 and so on until the first draw fits. There is no upper bound, so `want`
    // must be below `m`, or the loop never returns. It leaves the generator one draw past the
    // seed, so the caller has to set the returned seed again before the roll it wants to steer.
    for (uint32_t s = 1;; ++s) {
        rng_set_seed(s);
        if (rng_next(0) % m == want) return s;
    }
}

// Nothing in these tests clears this list. The one test that installs record_sound compares it
// with exactly one event, so it relies on the list being empty when it starts.
std::vector<uint32_t> sound_events;
int64_t record_sound(uint32_t event, void *, uint64_t, uint64_t, int32_t) {
    sound_events.push_back(event);
    return 0;
}

// A unit record outside the table, for the pure damage and reach rules.
Unit loose(int type, int owner) {
    // Value initialisation zeroes every field not set below, so the record has no boost, no flags
    // and tile (0, 0). A test that needs a position or unit flags sets them afterwards.
    Unit u{};
    u.type = uint8_t(type);
    u.owner = uint8_t(owner);
    u.state = US_COMPLETE;
    return u;
}

// The world of the behaviour tests: armed soldiers that hit ground and
// naval targets, all in the idle action with nothing pending.
void combat_world(const std::vector<std::string> &rows = {}) {
    fx::unit_world(rows, 32);
    // The tests use the first type for player 0 and the second for player 1, so both sides get the
    // same numbers. Mask bits are 0x1 ground, 0x2 naval and 0x4 air. The three distances 1, 4 and
    // 6 differ on purpose: the farthest target a search finds shows which of them it used.
    for (int t : {r::SOLDIER, r::SOLDIER + 1}) {
        utype_attack_mask[t] = 0x3;
        utype_attack_range[t] = 1;
        utype_reaction_moving[t] = 4;
        utype_reaction_computer[t] = 6;
    }
    // Full mask and long range for this tower type only; the tower type one above it keeps the
    // fixture's values. The armed flag is not set here, so tests that need an armed tower add it
    // themselves.
    utype_attack_mask[r::TOWER] = 0x7;
    utype_attack_range[r::TOWER] = 6;
}

Unit *place(int type, int tx, int ty, int owner) {
    // A non-fatal check is used because gtest's ASSERT macros can't be used in a function that
    // returns a value. On failure the null pointer goes back to the caller, so the writes below
    // are guarded.
    Unit *u = fx::unit_world_place(type, tx, ty, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty;
    if (u) u->hidden_from = 0; // no fog: nothing hides it
    // Mobile units start idle with nothing pending, so a pending order seen later was given by the
    // code under test. Buildings keep what the fixture gave them, and tests set their action by
    // hand where it matters.
    if (u && unit_is_mobile_type(type)) {
        u->action = ACT_STOP;
        u->pending = ACT_NONE;
    }
    return u;
}

bool ordered_at(const Unit *u, const Unit *target) {
    // Both halves are needed. A unit that flees ends with a pending ACT_MOVE, and a different
    // handler can leave another pending action on the same target; neither counts as an engage
    // order.
    return u->target == unit_ref(target) && u->pending == ACT_ENGAGE;
}

} // namespace

// ---- Damage terms and rolls ------------------------------------------------------------------

TEST(CombatDamage, TermsUpgradesBoostAndGodModeRollWithinRToTwoR) {
    // Rows use designated initialisers, which must follow the order of these fields, so a new
    // field has to go where the rows can name it in sequence. Anything a row leaves out takes the
    // default here.
    struct Row {
        const char *name;
        int atype = r::SOLDIER;
        uint32_t aflags = UTF_ARMED;
        int basic = 0, pierce = 0, weapons_up = 0, boost = 0;
        int kind = int(SLOT_HUMAN); // attacker owner's kind (player 0)
        // Levels of the attacker's owner. In the rows below l6 feeds naval types, l4 kind 2 types,
        // l10 other ground types, l11 the piercing damage of type 8, and l0 switches type 18's
        // weapon. Rows also set levels that must not count, so that reading the wrong one changes
        // the sum.
        int l0 = 0, l4 = 0, l6 = 0, l10 = 0, l11 = 0;
        uint32_t tflags = 0; // target type 58's flags
        // l7 and l8 belong to the target's owner: l7 raises naval armor and l8 ground armor. The
        // rows set both to different values, so mixing them up would show.
        int armor = 0, armor_up = 0, l7 = 0, l8 = 0;
        bool target = true, god = false;
        int b;      // the sum the roll halves; 0 = no damage and no draw
        int rating; // combat_attack_rating
    };
    // b is basic minus armor, floored at 0, plus piercing; the rating leaves armor out. "plain": 9
    // - 4 + 3 = 8, rating 9 + 3 = 12. Boost doubles before armor is taken: 20 - 4 + 4 = 20, where
    // doubling afterwards would give 16. Switched type 18 moves basic into piercing, so 12 + 2 =
    // 14 passes armor 5 untouched. With god mode 200 then replaces that piercing sum, leaving 200
    // and not 212.
    const Row rows[] = {
        {.name = "plain", .basic = 9, .pierce = 3, .armor = 4, .b = 8, .rating = 12},
        {.name = "armor above basic, no piercing", .basic = 2, .armor = 5, .b = 0, .rating = 2},
        {.name = "piercing goes through armor", .basic = 2, .pierce = 3, .armor = 5, .b = 3, .rating = 5},
        {.name = "b 1", .basic = 1, .b = 1, .rating = 1},
        {.name = "b 2", .basic = 2, .b = 2, .rating = 2},
        {.name = "naval +5 per level",
         .aflags = UTF_ARMED | UTF_NAVAL,
         .basic = 10,
         .weapons_up = 1,
         .l4 = 3,
         .l6 = 2,
         .l10 = 3,
         .b = 20,
         .rating = 20},
        {.name = "kind 2 +15 per level",
         .aflags = UTF_ARMED | UTF_KIND2,
         .basic = 10,
         .weapons_up = 1,
         .l4 = 1,
         .l10 = 3,
         .b = 25,
         .rating = 25},
        {.name = "ground +2 per level",
         .basic = 10,
         .weapons_up = 1,
         .l4 = 1,
         .l10 = 3,
         .b = 16,
         .rating = 16},
        {.name = "levels need the upgradable flag", .basic = 10, .l10 = 3, .l11 = 2, .b = 10, .rating = 10},
        {.name = "type 8: piercing levels, no basic levels",
         .atype = 8,
         .basic = 10,
         .pierce = 1,
         .weapons_up = 1,
         .l10 = 3,
         .l11 = 2,
         .b = 13,
         .rating = 13},
        {.name = "type 18 switched weapon",
         .atype = 18,
         .basic = 12,
         .pierce = 2,
         .l0 = 1,
         .armor = 5,
         .b = 14,
         .rating = 14},
        {.name = "boost doubles both",
         .basic = 10,
         .pierce = 2,
         .boost = 1,
         .armor = 4,
         .b = 20,
         .rating = 24},
        {.name = "no target: no armor",
         .basic = 10,
         .pierce = 2,
         .armor = 9,
         .target = false,
         .b = 12,
         .rating = 12},
        {.name = "ground armor +2 per level",
         .basic = 20,
         .armor = 3,
         .armor_up = 1,
         .l7 = 4,
         .l8 = 2,
         .b = 13,
         .rating = 20},
        {.name = "naval armor +5 per level",
         .basic = 20,
         .tflags = UTF_NAVAL,
         .armor = 3,
         .armor_up = 1,
         .l7 = 2,
         .l8 = 4,
         .b = 7,
         .rating = 20},
        {.name = "god mode, human: +200 instead of piercing",
         .basic = 10,
         .pierce = 50,
         .armor = 4,
         .god = true,
         .b = 206,
         .rating = 210},
        {.name = "god mode, human, armor above basic",
         .basic = 2,
         .pierce = 50,
         .armor = 4,
         .god = true,
         .b = 200,
         .rating = 202},
        {.name = "god mode, human, no target",
         .basic = 10,
         .pierce = 50,
         .armor = 4,
         .target = false,
         .god = true,
         .b = 210,
         .rating = 210},
        {.name = "god mode, type 18 switched",
         .atype = 18,
         .basic = 12,
         .pierce = 2,
         .l0 = 1,
         .god = true,
         .b = 200,
         .rating = 200},
        {.name = "god mode, computer does nothing",
         .basic = 10,
         .pierce = 50,
         .kind = SLOT_COMPUTER,
         .god = true,
         .b = 0,
         .rating = 0},
        {.name = "god mode, rescue slot does nothing",
         .basic = 10,
         .kind = SLOT_RESCUE,
         .god = true,
         .b = 0,
         .rating = 0},
        {.name = "300 before the cap", .basic = 250, .pierce = 50, .b = 300, .rating = 255},
    };
    // The type tables, player levels and cheat flags are globals shared by all rows, so each pass
    // resets first and then writes its own values. The two records are built last, from the type
    // and owner numbers alone.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        regions_reset();
        utype_flags[row.atype] = row.aflags;
        utype_basic_damage[row.atype] = uint8_t(row.basic);
        utype_piercing_damage[row.atype] = uint8_t(row.pierce);
        utype_weapons_upgradable[row.atype] = uint8_t(row.weapons_up);
        utype_flags[r::FARM] = row.tflags | UTF_BUILDING;
        utype_armor[r::FARM] = uint8_t(row.armor);
        utype_armor_upgradable[r::FARM] = uint8_t(row.armor_up);
        player_kind[0] = uint8_t(row.kind);
        // The target belongs to a computer in every row, so the god mode rows depend on the kind
        // of the attacker's owner alone.
        player_kind[1] = SLOT_COMPUTER;
        player_upgrade_level_0[0] = uint8_t(row.l0);
        player_upgrade_level_4[0] = uint8_t(row.l4);
        player_upgrade_level_6[0] = uint8_t(row.l6);
        player_upgrade_level_10[0] = uint8_t(row.l10);
        player_upgrade_level_11[0] = uint8_t(row.l11);
        // The target's owner holds the armor levels; the attacker's own don't count.
        player_upgrade_level_7[1] = uint8_t(row.l7);
        player_upgrade_level_8[1] = uint8_t(row.l8);
        cheat_flags = row.god ? uint32_t(CHEAT_HUMAN_ADVANTAGE) : 0u;
        Unit a = loose(row.atype, 0);
        a.t_damage_boost = int16_t(row.boost);
        Unit t = loose(r::FARM, 1);
        const Unit *target = row.target ? &t : nullptr;

        // The rating takes no target, so the armor set above must not change it. It is also
        // capped: 250 + 50 gives 255.
        EXPECT_EQ(combat_attack_rating(&a), row.rating);
        drawn_sites.clear();
        rng_trace_hook = record_site;
        // A blow that can't hurt must return before drawing. An extra draw would shift the random
        // sequence for everything that follows, so the empty site list matters as much as the
        // zero.
        if (row.b == 0) {
            EXPECT_EQ(combat_roll_damage(&a, target), 0);
            EXPECT_TRUE(drawn_sites.empty());
            rng_trace_hook = nullptr;
            continue;
        }
        // The roll is rr plus a draw modulo rr + 1, with rr being b halved and rounded up. For b =
        // 8, rr is 4 and the result lies in 4..8; for b = 3, rr is 2 and it lies in 2..4, which
        // may exceed b. The two seeds force the lowest and the highest draw, so both ends are
        // checked exactly.
        const uint32_t rr = uint32_t(row.b + 1) / 2;
        const uint32_t lo = seed_giving(rr + 1, 0), hi = seed_giving(rr + 1, rr);
        // The seed search above drew numbers while the hook was installed, so its entries are
        // thrown away here. What remains must be a single draw, made at site 65.
        drawn_sites.clear();
        rng_set_seed(lo);
        EXPECT_EQ(combat_roll_damage(&a, target), int(rr));
        EXPECT_EQ(drawn_sites, std::vector<uint32_t>{65});
        rng_set_seed(hi);
        // The result is capped at 255 after the roll, not before: b = 300 gives rr = 150, so the
        // low end is 150 and the high end 300 becomes 255.
        EXPECT_EQ(combat_roll_damage(&a, target), int(std::min<uint32_t>(2 * rr, 255)));
        rng_trace_hook = nullptr;
    }
}

TEST(CombatDamage, ArmorAndRangeUpgrades) {
    regions_reset();
    utype_armor[r::SOLDIER] = 4;
    // All three types get the same base range, so a difference in the results can come only from
    // the upgrade. Types 18 and 19 gain one tile from the level, 5 + 1 = 6, and type 8 gains none.
    utype_attack_range[18] = 5;
    utype_attack_range[19] = 5;
    utype_attack_range[8] = 5;
    player_upgrade_level_2[0] = 1;
    Unit s = loose(r::SOLDIER, 0), a18 = loose(18, 0), a19 = loose(19, 0), a8 = loose(8, 0),
         b18 = loose(18, 1);
    EXPECT_EQ(combat_armor(&s), 4);
    EXPECT_EQ(combat_weapon_range(&a18), 6);
    EXPECT_EQ(combat_weapon_range(&a19), 6);
    EXPECT_EQ(combat_weapon_range(&a8), 5);
    EXPECT_EQ(combat_weapon_range(&b18), 5); // player 1 lacks the level
    // Records outside the tables read nothing past them.
    Unit bad = loose(200, 40);
    // Type 250 and owner 40 are both used as table indexes by these rules, so each rule has to
    // check them before it looks anything up. The answer for such a record is zero, the same as
    // for a null attacker.
    bad.type = 250;
    EXPECT_EQ(combat_armor(&bad), 0);
    EXPECT_EQ(combat_weapon_range(&bad), 0);
    EXPECT_EQ(combat_attack_rating(&bad), 0);
    EXPECT_EQ(combat_roll_damage(&bad, &s), 0);
    EXPECT_EQ(combat_roll_damage(nullptr, &s), 0);
}

// ---- Blows and kill credit ------------------------------------------------------------------

TEST(CombatBlow, AHitThatLeavesHitPointsMarksTheLocalPlayersUnitAndSoundsTheNotice) {
    combat_world();
    // Installed after the world is built and before the blow, so the notice from the blow reaches
    // the list.
    sound_event_hook = record_sound;
    Unit *a = place(r::SOLDIER + 1, 10, 10, 1);
    Unit *v = place(r::SOLDIER, 11, 10, 0);
    v->hp = 30;
    combat_apply_damage(a, v, 0x100 + 12); // low 8 bits: 12
    EXPECT_EQ(v->hp, 18);
    // The mark belongs to a blow the unit survives: 30 - 12 leaves 18. The attacker is recorded by
    // the same call, which is what later lets the unit react or flee.
    EXPECT_NE(v->state & US_ATTACKED, 0);
    EXPECT_EQ(sound_events, std::vector<uint32_t>{SEV_ATTACKED});
    EXPECT_EQ(v->attacker, unit_ref(a));
    // Player 1's unit is not the local player's: no mark.
    a->hp = 30;
    // The same two units with the roles swapped, so only the owner of the victim differs from the
    // first blow.
    combat_apply_damage(v, a, 5);
    EXPECT_EQ(a->hp, 25);
    EXPECT_EQ(a->state & US_ATTACKED, 0);
}

TEST(CombatBlow, NoMarkDuringTheAttractDemo) {
    combat_world();
    // Set after the world is built, and put back by hand at the end because it is a global that
    // later tests read. The checks between are non-fatal, so a failed one still reaches that
    // reset.
    demo = 1;
    Unit *a = place(r::SOLDIER + 1, 10, 10, 1);
    Unit *v = place(r::SOLDIER, 11, 10, 0);
    v->hp = 30;
    combat_apply_damage(a, v, 5);
    EXPECT_EQ(v->hp, 25);
    EXPECT_EQ(v->state & US_ATTACKED, 0);
    demo = 0;
}

TEST(CombatBlow, AKillCreditsTheAttackersOwnerAndTheAttackerDropsItsTarget) {
    combat_world();
    utype_points[r::SOLDIER] = 50;
    Unit *a = place(r::SOLDIER + 1, 10, 10, 1);
    Unit *v = place(r::SOLDIER, 11, 10, 0);
    a->target = unit_ref(v);
    // Damage equal to the remaining hit points is already a kill: 10 - 10 leaves nothing. The
    // score comes from the points of the victim's type and goes to the attacker's owner, while the
    // victim's owner gains no kill.
    v->hp = 10;
    combat_apply_damage(a, v, 10);
    EXPECT_NE(v->state & US_DYING, 0);
    EXPECT_EQ(player_kills[1], 1);
    EXPECT_EQ(player_score[1], 50);
    EXPECT_EQ(player_kills[0], 0);
    // The target is dropped with the kill itself, so the attacker does not go on holding a
    // reference to a dying record.
    EXPECT_EQ(a->target, UNIT_REF_NONE);
}

TEST(CombatBlow, AKillWithoutASourceCreditsNobody) {
    combat_world();
    utype_points[r::SOLDIER] = 50;
    Unit *v = place(r::SOLDIER, 11, 10, 0);
    v->hp = 10;
    // A null attacker is a valid argument: the damage still applies and still kills, but nobody is
    // recorded and nobody scores.
    combat_apply_damage(nullptr, v, 200);
    EXPECT_NE(v->state & US_DYING, 0);
    EXPECT_EQ(v->attacker, UNIT_REF_NONE);
    // A record freed since it fired (owner 14) is no source either.
    Unit *w = place(r::SOLDIER, 14, 10, 0);
    // The pointer stays readable after unit_free, because the record remains in place and is only
    // marked free. The fatal check makes sure of that state before the blow is struck with it.
    Unit *gone = place(r::SOLDIER + 1, 20, 20, 1);
    unit_free(gone);
    ASSERT_NE(gone->state & US_FREE, 0);
    w->hp = 10;
    combat_apply_damage(gone, w, 200);
    EXPECT_NE(w->state & US_DYING, 0);
    EXPECT_EQ(w->attacker, UNIT_REF_NONE);
    // Looks at every player slot, so credit given to an unexpected owner by either of the two
    // kills would be caught as well.
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        EXPECT_EQ(player_kills[p], 0) << p;
        EXPECT_EQ(player_score[p], 0) << p;
    }
}

TEST(CombatBlow, IgnoredBlowsAndShieldedTargetsStillCallForHelp) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 10, 10, 1);
    Unit *v = place(r::SOLDIER, 11, 10, 0);
    // One column and one row from the victim, so inside the two tiles within which a human's units
    // answer a call for help.
    Unit *friend_ = place(r::SOLDIER, 12, 11, 0);
    v->hp = 30;
    // Invulnerable: no damage, but the attacker is recorded and friends come.
    v->t_invulnerable = 100;
    combat_apply_damage(a, v, 50);
    EXPECT_EQ(v->hp, 30);
    EXPECT_EQ(v->attacker, unit_ref(a));
    EXPECT_TRUE(ordered_at(friend_, a));
    // A zero blow records the attacker too.
    Unit *z = place(r::SOLDIER, 5, 5, 0);
    z->hp = 30;
    combat_apply_damage(a, z, 0x100);
    EXPECT_EQ(z->hp, 30);
    EXPECT_EQ(z->attacker, unit_ref(a));
    // Inside a building or dead: nothing at all.
    Unit *in = place(r::SOLDIER, 20, 5, 0);
    // The state is set after placing, so the record is otherwise an ordinary unit with hit points
    // to lose. Unlike the invulnerable unit above, it must not even record who struck it.
    in->state |= US_INSIDE;
    in->hp = 30;
    combat_apply_damage(a, in, 5);
    EXPECT_EQ(in->hp, 30);
    EXPECT_EQ(in->attacker, UNIT_REF_NONE);
    Unit *dead = place(r::SOLDIER, 20, 8, 0);
    dead->state |= US_DYING;
    dead->hp = 30;
    combat_apply_damage(a, dead, 5);
    EXPECT_EQ(dead->hp, 30);
    EXPECT_EQ(dead->attacker, UNIT_REF_NONE);
}

TEST(CombatBlow, GuardedTypeOnThreeCampaignMaps) {
    // Type 101 goes unhurt when three things hold together: the game is not custom, the map is
    // 1259, 1261 or 1277, and the attacker is not type 24. The last three cases each break one of
    // these and expect the ordinary 30 - 5 = 25.
    struct Case {
        uint8_t custom;
        uint32_t map;
        int attacker_type;
        bool hurt;
    };
    for (const Case &c : {Case{0, 1259, r::SOLDIER + 1, false}, Case{0, 1261, r::SOLDIER + 1, false},
                          Case{0, 1277, r::SOLDIER + 1, false}, Case{0, 1259, 24, true},
                          Case{0, 1260, r::SOLDIER + 1, true}, Case{1, 1259, r::SOLDIER + 1, true}}) {
        combat_world();
        // Set after combat_world and before the blow. Both values are globals that the damage rule
        // reads at the moment of the blow, not when the units are placed.
        custom_game = c.custom;
        map_id = c.map;
        Unit *a = place(c.attacker_type, 10, 10, 1);
        Unit *v = place(101, 12, 10, 0);
        ASSERT_TRUE(a && v);
        v->hp = 30;
        combat_apply_damage(a, v, 5);
        EXPECT_EQ(v->hp, c.hurt ? 25 : 30)
            << c.map << " custom " << int(c.custom) << " type " << c.attacker_type;
    }
    map_id = 0;
}

// ---- Walls ----------------------------------------------------------------------------------

TEST(CombatWall, DamageCountsAndFalls) {
    struct Case {
        int count, damage;
        int after; // -1: the wall fell
    };
    // The low 8 bits of the damage are divided by 4, with a minimum of 1, and added to the count;
    // at 20 the wall falls. So 79 adds 19 and the wall stands, while 80 adds 20 and it falls. 256
    // has low bits 0 and adds the minimum, 5 + 1 = 6. 300 has low bits 44 and adds 11, 5 + 11 =
    // 16.
    const Case cases[] = {
        {0, 3, 1},   {0, 0, 1},   {0, 4, 1},   {0, 7, 1},   {0, 8, 2},    {0, 79, 19},   {0, 80, -1},
        {19, 1, -1}, {19, 0, -1}, {5, 40, 15}, {5, 256, 6}, {5, 300, 16}, {10, 255, -1},
    };
    for (const Case &c : cases) {
        regions_reset();
        fx::ascii_map({"....", ".#..", "...."});
        // Every wall piece opens into tile 80 when destroyed.
        edit_walls.columns = 10;
        edit_walls.rows = 54;
        edit_walls.base = 1;
        for (int row = 0; row < 54; ++row) edit_walls.values[row * 10 + 1] = 80;
        const int i = map_index(1, 1);
        // A map cell holds the tile number in its low bits and the damage count from bit 11 up. It
        // is written after the map is drawn, so the wall flag from the drawing stays set and only
        // the cell changes.
        map_tiles[i] = uint16_t(5 | c.count << 11);
        combat_damage_wall(1, 1, c.damage);
        if (c.after < 0) {
            EXPECT_EQ(map_tiles[i], 80) << c.count << " + " << c.damage;
            // The flag map has to follow the tile: a fallen wall must lose its wall flag as well,
            // or other code would still treat the cell as a wall.
            EXPECT_EQ(TileFlagMap[i] & TF_WALL, 0);
        } else {
            // While the wall stands, the count must be added without spilling into the tile
            // number, so both parts of the cell are checked.
            EXPECT_EQ(map_tiles[i] & TILE_NUMBER_MASK, 5);
            EXPECT_EQ(map_tiles[i] >> 11, c.after) << c.count << " + " << c.damage;
            EXPECT_NE(TileFlagMap[i] & TF_WALL, 0);
        }
    }
}

TEST(CombatWall, OnlyWallTilesOnTheMapTakeDamage) {
    regions_reset();
    fx::ascii_map({"....", ".R..", "...."});
    // Neither tile number belongs to a wall here. The damage of 200 would bring down a standing
    // wall at once (200 / 4 = 50), so an unchanged cell means that the tile was refused and not
    // merely hurt a little.
    map_tiles[map_index(1, 1)] = 74;
    map_tiles[map_index(0, 0)] = 100;
    combat_damage_wall(1, 1, 200);
    combat_damage_wall(0, 0, 200);
    // Coordinates outside the map must be turned away before they become an index into the map
    // arrays, whether negative or too large.
    combat_damage_wall(-1, 0, 200);
    combat_damage_wall(0, 4, 200);
    combat_damage_wall(MAP_MAX, MAP_MAX, 200);
    EXPECT_EQ(map_tiles[map_index(1, 1)], 74);
    EXPECT_EQ(map_tiles[map_index(0, 0)], 100);
}

// ---- Reach ----------------------------------------------------------------------------------

TEST(CombatReach, ByAttackMaskAndUnitClass) {
    struct Case {
        const char *name;
        uint8_t mask;
        uint32_t attacker_flags;
        uint16_t target_unit_flags; // UF_AIR, UF_NAVAL
        uint32_t target_type_flags;
        bool on_coast;
        int expected;
    };
    // The rules are taken in order. An air target needs the air bit, even for a submerged
    // attacker. Next, a submerged attacker ignores its mask and reaches only naval types, oil
    // platforms and coastal buildings. Ships need the naval bit, except that a transport on a
    // coast can also be hit with the ground bit. Everything else needs the ground bit.
    const Case cases[] = {
        {"air target, air bit", 0x4, 0, UF_AIR, UTF_FLYER, false, 1},
        {"air target, ground and naval bits", 0x3, 0, UF_AIR, UTF_FLYER, false, 0},
        {"submerged: air still needs the air bit", 0x0, UTF_SUBMERGED, UF_AIR, UTF_FLYER, false, 0},
        {"submerged vs naval type", 0x0, UTF_SUBMERGED, UF_NAVAL, UTF_NAVAL, false, 1},
        {"submerged vs oil platform", 0x0, UTF_SUBMERGED, 0, UTF_OIL_PLATFORM | UTF_BUILDING, false, 1},
        {"submerged vs coastal building", 0x0, UTF_SUBMERGED, 0, UTF_COASTAL | UTF_BUILDING, false, 1},
        {"submerged vs ground", 0x7, UTF_SUBMERGED, 0, 0, false, 0},
        {"beached transport, ground bit", 0x1, 0, UF_NAVAL, UTF_TRANSPORT | UTF_NAVAL, true, 1},
        {"beached transport, naval bit", 0x2, 0, UF_NAVAL, UTF_TRANSPORT | UTF_NAVAL, true, 1},
        {"beached transport, air bit only", 0x4, 0, UF_NAVAL, UTF_TRANSPORT | UTF_NAVAL, true, 0},
        {"transport at sea, ground bit", 0x1, 0, UF_NAVAL, UTF_TRANSPORT | UTF_NAVAL, false, 0},
        {"ship, naval bit", 0x2, 0, UF_NAVAL, UTF_NAVAL, false, 1},
        {"ship, ground bit", 0x1, 0, UF_NAVAL, UTF_NAVAL, false, 0},
        {"ship on the coast, ground bit", 0x1, 0, UF_NAVAL, UTF_NAVAL, true, 0},
        {"ground, ground bit", 0x1, 0, 0, 0, false, 1},
        {"ground, naval and air bits", 0x6, 0, 0, 0, false, 0},
    };
    regions_reset();
    // The drawing offers one coast cell at (2, 0) and one water cell at (3, 1); the cases put the
    // target on one or the other.
    fx::ascii_map({"..cc", "..~~"}, 8);
    for (const Case &c : cases) {
        utype_attack_mask[r::SOLDIER] = c.mask;
        utype_flags[r::SOLDIER] = UTF_ARMED | c.attacker_flags;
        // The transport type stands in for every kind of target: its flags are overwritten in each
        // case, so it is a flyer, a building or a plain ship as the row says.
        utype_flags[r::TRANSPORT] = c.target_type_flags;
        Unit a = loose(r::SOLDIER, 0), t = loose(r::TRANSPORT, 1);
        t.flags = c.target_unit_flags;
        t.tx = int16_t(c.on_coast ? 2 : 3);
        t.ty = int16_t(c.on_coast ? 0 : 1);
        EXPECT_EQ(combat_can_attack(&a, &t), c.expected) << c.name;
    }
    // A transport off the map is not on a coast.
    utype_attack_mask[r::SOLDIER] = 0x1;
    utype_flags[r::SOLDIER] = UTF_ARMED;
    utype_flags[r::TRANSPORT] = UTF_TRANSPORT | UTF_NAVAL;
    Unit a = loose(r::SOLDIER, 0), t = loose(r::TRANSPORT, 1);
    t.flags = UF_NAVAL;
    // The ground bit would reach this transport on a coast, so the rule has to look at the tile
    // under it. With column -5 there is no such tile, and the answer must be no without reading
    // the map.
    t.tx = -5;
    EXPECT_EQ(combat_can_attack(&a, &t), 0);
}

// ---- Scores and target choice ---------------------------------------------------------------

TEST(CombatTarget, ScoreClassesAndExclusions) {
    combat_world();
    utype_target_priority[r::SOLDIER + 1] = 10;
    utype_target_priority[r::WORKER + 1] = 30;
    utype_target_priority[r::FARM + 1] = 5;
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    // The searcher, the radius that separates near from far, and the minimum range. Min range 0
    // excludes nobody.
    TargetSearch search{s, 2, 0};
    Unit *near = place(r::SOLDIER + 1, 12, 10, 1); // d 2, inside the radius
    Unit *far = place(r::SOLDIER + 1, 10, 16, 1);  // d 6
    Unit *worker = place(r::WORKER + 1, 8, 8, 1);  // unarmed, d 2
    Unit *farm = place(r::FARM + 1, 20, 20, 1);    // unarmed, far: the score floors at 1
    // A score is a class plus the type's priority, less a distance penalty that fits d * d / 4.
    // Armed units inside the radius get 0x20000, armed ones outside 0x10000, unarmed ones no
    // class. With d = 2 the penalty is 1, with d = 6 it is 9. The worker at (8, 8) counts as d =
    // 2, the larger of the two offsets. The farm would get 5 - 25, so it is raised to 1, because 0
    // means excluded.
    EXPECT_EQ(combat_target_score(&search, near), 0x20000 + 10 - 1);
    EXPECT_EQ(combat_target_score(&search, far), 0x10000 + 10 - 9);
    EXPECT_EQ(combat_target_score(&search, worker), 30 - 1);
    EXPECT_EQ(combat_target_score(&search, farm), 1);
    // Armed flyers and submarines rank above other armed units.
    utype_flags[r::FLYER + 1] |= UTF_ARMED;
    Unit *flyer = place(r::FLYER + 1, 11, 11, 1);
    // The soldier needs the air bit before the flyer can score at all. At d = 1 the penalty 1 / 4
    // rounds down to 0.
    utype_attack_mask[r::SOLDIER] = 0x7;
    EXPECT_EQ(combat_target_score(&search, flyer), 0x30000 + utype_target_priority[r::FLYER + 1] - 0);
    // Exclusions.
    search.min_range = 3;
    EXPECT_EQ(combat_target_score(&search, near), 0);
    search.min_range = 0;
    // hidden_from and seen_by hold one bit per player, and player 0 is bit 0. Hiding sets that bit
    // in the first mask, while 0xFE clears it in the second.
    near->hidden_from = 0x1;
    EXPECT_EQ(combat_target_score(&search, near), 0);
    near->hidden_from = 0;
    near->seen_by = 0xFE;
    EXPECT_EQ(combat_target_score(&search, near), 0);
    near->seen_by = 0xFF;
    HostilityMatrix[0][1] = 0;
    EXPECT_EQ(combat_target_score(&search, near), 0);
    HostilityMatrix[0][1] = 1;
    near->state |= US_INSIDE;
    EXPECT_EQ(combat_target_score(&search, near), 0);
    near->state &= uint16_t(~US_INSIDE);
    // Naval bit only: the ground unit that scored above is now out of the weapon's reach.
    utype_attack_mask[r::SOLDIER] = 0x2;
    EXPECT_EQ(combat_target_score(&search, near), 0);
}

TEST(CombatTarget, AFlyerNeverPicksAnUnarmedFlyer) {
    combat_world();
    utype_flags[r::FLYER] |= UTF_ARMED;
    // The air bit is present and the prey is one tile away, so neither reach nor distance can
    // explain the zero below; it comes from the searcher being a flyer itself.
    utype_attack_mask[r::FLYER] = 0x7;
    utype_attack_range[r::FLYER] = 3;
    utype_flags[r::FLYER + 1] &= ~uint32_t(UTF_ARMED);
    Unit *s = place(r::FLYER, 10, 10, 0);
    Unit *prey = place(r::FLYER + 1, 11, 10, 1);
    TargetSearch search{s, 3, 0};
    EXPECT_EQ(combat_target_score(&search, prey), 0);
    EXPECT_EQ(combat_best_target(s, 1), nullptr);
    // A soldier with the air bit may pick it.
    utype_attack_mask[r::SOLDIER] = 0x7;
    // One column and one row from the prey, within the soldier's range of 1. The same prey is
    // accepted, so it is not excluded as such.
    Unit *g = place(r::SOLDIER, 12, 11, 0);
    EXPECT_EQ(combat_best_target(g, 1), prey);
}

TEST(CombatTarget, TiesKeepTheAttackerElseTheFirstInDepthOrder) {
    combat_world();
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    Unit *upper = place(r::SOLDIER + 1, 11, 9, 1); // first in depth order
    Unit *lower = place(r::SOLDIER + 1, 11, 11, 1);
    TargetSearch search{s, 1, 0};
    // The rest of the test depends on the two scores being equal, so it stops here if they are
    // not.
    ASSERT_EQ(combat_target_score(&search, upper), combat_target_score(&search, lower));
    EXPECT_EQ(combat_best_target(s, 0), upper);
    s->attacker = unit_ref(lower);
    // The second argument 0 asks for the wide search and 1 limits it to weapon range. Both enemies
    // are within one tile, so either search sees them and only the tie rule differs.
    EXPECT_EQ(combat_best_target(s, 0), lower);
    // The attacker comes first only in the wide search.
    EXPECT_EQ(combat_best_target(s, 1), upper);
    // A strictly better candidate beats the attacker.
    utype_target_priority[r::SOLDIER + 1] = 0;
    utype_target_priority[r::TOWER + 1] = 9;
    Unit *tower = place(r::TOWER + 1, 9, 11, 1);
    utype_flags[r::TOWER + 1] |= UTF_ARMED;
    EXPECT_EQ(combat_best_target(s, 0), tower);
}

TEST(CombatTarget, SearchWindowByOwnerKindActionAndFlag) {
    combat_world();
    utype_attack_range[r::SOLDIER] = 1;
    utype_reaction_moving[r::SOLDIER] = 4;
    utype_reaction_computer[r::SOLDIER] = 6;
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    Unit *t3 = place(r::SOLDIER + 1, 13, 10, 1);  // 3 tiles east
    EXPECT_EQ(combat_best_target(s, 1), nullptr); // weapon range 1
    EXPECT_EQ(combat_best_target(s, 0), nullptr); // idle (action 2 carries 0x400): weapon range
    s->action = ACT_ATTACK_MOVE;                  // moves, without 0x400: reaction_moving
    EXPECT_EQ(combat_best_target(s, 0), t3);
    s->action = ACT_MOVE; // no auto-acquire: no search at all
    EXPECT_EQ(combat_best_target(s, 0), nullptr);
    s->action = ACT_STOP;
    player_kind[0] = SLOT_COMPUTER;
    // The column is written straight into the record, and the search reads it from there. 10 + 6 =
    // 16 is the last column inside the window and 17 the first outside.
    t3->tx = 16;
    EXPECT_EQ(combat_best_target(s, 0), t3); // reaction_computer 6
    t3->tx = 17;
    EXPECT_EQ(combat_best_target(s, 0), nullptr);
    // A gone attacker of a mobile unit is forgotten by the search.
    Unit *gone = place(r::SOLDIER + 1, 20, 20, 1);
    s->attacker = unit_ref(gone);
    gone->state |= US_DEAD;
    // The result is ignored on purpose; what counts is the side effect of clearing the stale
    // reference.
    combat_best_target(s, 0);
    EXPECT_EQ(s->attacker, UNIT_REF_NONE);
}

TEST(CombatTarget, ATowerReachesOneTileFurtherRightAndDown) {
    combat_world();
    utype_attack_range[r::TOWER] = 2;
    utype_flags[r::TOWER] |= UTF_ARMED;
    Unit *tw = place(r::TOWER, 10, 10, 0);
    // Buildings are not made idle by place, so the tower's own action is set here before the
    // search reads it.
    tw->action = ACT_TOWER;
    Unit *e = place(r::SOLDIER + 1, 13, 10, 1); // tile x = 10 + 2 + 1
    EXPECT_EQ(combat_best_target(tw, 1), e);
    e->tx = 14;
    EXPECT_EQ(combat_best_target(tw, 1), nullptr);
}

// ---- Reactions ------------------------------------------------------------------------------

TEST(CombatReact, ArmedUnitsEngageOthersForget) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 11, 10, 1);
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    EXPECT_EQ(combat_react(s), 0); // no attacker
    s->attacker = unit_ref(a);
    // The first call gives the order and returns 1. That sets the target which the second call
    // below finds unchanged, so the order of these two calls matters.
    EXPECT_EQ(combat_react(s), 1);
    EXPECT_TRUE(ordered_at(s, a));
    EXPECT_EQ(s->attacker, unit_ref(a));
    // Already its target: no new order.
    EXPECT_EQ(combat_react(s), 0);
    // Unarmed or a building: the attacker is forgotten.
    Unit *farm = place(r::FARM, 4, 4, 0);
    farm->attacker = unit_ref(a);
    EXPECT_EQ(combat_react(farm), 0);
    EXPECT_EQ(farm->attacker, UNIT_REF_NONE);
    // A gone attacker is forgotten.
    Unit *s2 = place(r::SOLDIER, 20, 20, 0);
    s2->attacker = unit_ref(a);
    // Being inside a building makes the attacker gone without killing it. This comes last because
    // the checks above need the attacker on the map.
    a->state |= US_INSIDE;
    EXPECT_EQ(combat_react(s2), 0);
    EXPECT_EQ(s2->attacker, UNIT_REF_NONE);
}

TEST(CombatFlee, AWorkerRunsTheWayTheAttackerFaces) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 9, 10, 1);
    // Facings count in eighths of a turn: 2 is east, 4 south and 6 west. The flight follows this
    // direction and not the line between the two units.
    a->facing = 2; // east, toward the worker
    Unit *w = place(r::WORKER, 10, 10, 0);
    utype_attack_mask[r::WORKER] = 0;
    w->attacker = unit_ref(a);
    rng_set_seed(1234);
    // The two declarators are evaluated left to right, so the column jitter is drawn first, as in
    // the code under test. Seeding again afterwards makes the worker draw the same two numbers.
    const uint32_t jx = rng_next(0) & 7, jy = rng_next(0) & 7;
    rng_set_seed(1234);
    drawn_sites.clear();
    rng_trace_hook = record_site;
    // With a zero attack mask the worker can't strike back, so the engage handler passed in goes
    // unused and the pending order becomes a move.
    combat_auto_acquire(w, act_issue_fn(ACT_ENGAGE));
    rng_trace_hook = nullptr;
    EXPECT_EQ(drawn_sites, (std::vector<uint32_t>{16, 16}));
    // Four tiles along the facing plus a jitter of 0..7 less 2, so the goal column lies in 12..19.
    // The row has no run component, only the jitter, and lies in 8..15. The attacker is forgotten
    // afterwards, so one blow causes one flight.
    EXPECT_EQ(w->goal_x, 10 + 4 + int(jx) - 2);
    EXPECT_EQ(w->goal_y, 10 + int(jy) - 2);
    EXPECT_EQ(w->pending, ACT_MOVE);
    EXPECT_EQ(w->attacker, UNIT_REF_NONE);
}

TEST(CombatFlee, WhenARunnerMovesAndHowFar) {
    struct Case {
        const char *name;
        int kind;
        int action;
        bool has_target;
        bool runs;
    };
    // A human's unit leaves idling, guarding, repairing and harvesting without a target, but not a
    // harvest that has one, nor a move. A computer's unit runs only when idle, so its harvest and
    // repair go on.
    const Case cases[] = {
        {"human, idle", SLOT_HUMAN, ACT_STOP, false, true},
        {"human, guarding", SLOT_HUMAN, ACT_FOLLOW_GUARD, false, true},
        {"human, repairing", SLOT_HUMAN, ACT_REPAIR, false, true},
        {"human, harvesting a tree", SLOT_HUMAN, ACT_HARVEST, false, true},
        {"human, harvesting a mine", SLOT_HUMAN, ACT_HARVEST, true, false},
        {"human, moving", SLOT_HUMAN, ACT_MOVE, false, false},
        {"computer, idle", SLOT_COMPUTER, ACT_STOP, false, true},
        {"computer, harvesting", SLOT_COMPUTER, ACT_HARVEST, false, false},
        {"computer, repairing", SLOT_COMPUTER, ACT_REPAIR, false, false},
    };
    for (const Case &c : cases) {
        combat_world();
        player_kind[0] = uint8_t(c.kind);
        Unit *a = place(r::SOLDIER + 1, 10, 9, 1);
        a->facing = 4; // south
        Unit *w = place(r::WORKER, 10, 10, 0);
        Unit *mine = place(r::FARM, 20, 20, 0);
        w->action = uint8_t(c.action);
        // The target is what tells the two harvest cases apart. Any live unit will do, so a farm
        // plays the mine.
        if (c.has_target) w->target = unit_ref(mine);
        w->attacker = unit_ref(a);
        EXPECT_EQ(combat_flee_or_strike(w), c.runs ? 1 : 0) << c.name;
        // The attacker is cleared only by a flight. A unit that stays put keeps the reference, so
        // it can still be used later.
        EXPECT_EQ(w->attacker, c.runs ? UNIT_REF_NONE : unit_ref(a)) << c.name;
        if (c.runs) {
            // No seed is set here, so the jitter is unknown and only its range can be checked:
            // rows 12 to 19.
            EXPECT_GE(w->goal_y, 10 + 4 - 2) << c.name;
            EXPECT_LE(w->goal_y, 10 + 4 + 5) << c.name;
        }
    }
}

TEST(CombatFlee, BigStepsRunTwiceAsFarOnEvenTilesAndStayOnTheMap) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 20, 20, 1);
    a->facing = 6; // west
    Unit *w = place(r::WORKER, 3, 10, 0);
    w->flags |= UF_BIG_STEP | UF_NAVAL;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        // A flight clears the attacker, so it is recorded again for each seed; otherwise the
        // second pass would have nothing to run from.
        w->attacker = unit_ref(a);
        w->action = ACT_STOP;
        rng_set_seed(seed);
        const int jx = int(rng_next(0) & 7) - 2, jy = int(rng_next(0) & 7) - 2;
        rng_set_seed(seed);
        ASSERT_EQ(combat_flee_or_strike(w), 1);
        // The run is 8 tiles instead of 4. The column 3 - 8 + jitter is at most 0, so it is held
        // at 0 for each seed. Rows lie in 8..15 and are rounded down to even: a jitter of -1 gives
        // 9, which becomes 8.
        const int ex = std::max(0, 3 - 8 + jx) & ~1, ey = (10 + jy) & ~1;
        EXPECT_EQ(w->goal_x, ex) << seed;
        EXPECT_EQ(w->goal_y, ey) << seed;
    }
    // East at the map's edge.
    a->facing = 2;
    // 30 + 4 with the lowest jitter of -2 is already 32, so any draw ends past the last column and
    // is held at 31. The flags are removed first, as rounding to even tiles would turn 31 into 30.
    w->tx = 30;
    w->flags &= uint16_t(~(UF_BIG_STEP | UF_NAVAL));
    w->attacker = unit_ref(a);
    w->action = ACT_STOP;
    ASSERT_EQ(combat_flee_or_strike(w), 1);
    EXPECT_EQ(w->goal_x, 31);
}

TEST(CombatFlee, TypesTwoAndThreeFightEachOther) {
    combat_world();
    Unit *a = place(TYPE_DUEL_SECOND, 11, 10, 1);
    Unit *s = place(TYPE_DUEL_FIRST, 10, 10, 0);
    s->attacker = unit_ref(a);
    s->action = ACT_MOVE; // busy: still answers
    EXPECT_EQ(combat_flee_or_strike(s), 1);
    EXPECT_EQ(s->target, unit_ref(a));
    // These two types get a direct attack order on each other, not the engage order that
    // ordered_at looks for, so target and pending are checked separately.
    EXPECT_EQ(s->pending, ACT_ATTACK_UNIT);
    // A gone attacker: cleared, nothing.
    a->state |= US_DEAD;
    EXPECT_EQ(combat_flee_or_strike(s), 0);
    EXPECT_EQ(s->attacker, UNIT_REF_NONE);
}

// ---- Acquisition ----------------------------------------------------------------------------

TEST(CombatAcquire, IdleSoldierTakesTheBestTargetWithTheGivenHandler) {
    combat_world();
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    Unit *e = place(r::SOLDIER + 1, 11, 10, 1);
    // The handler passed in decides the pending action: cmd_13 leaves ACT_STAND_GROUND, whereas
    // cmd_12 leaves ACT_ENGAGE in the tests below.
    combat_auto_acquire(s, cmd_13);
    EXPECT_EQ(s->target, unit_ref(e));
    EXPECT_EQ(s->pending, ACT_STAND_GROUND);
    // Invisible units look for nothing.
    Unit *hidden = place(r::SOLDIER, 20, 20, 0);
    // An enemy stands right beside the invisible soldier, so finding no target is due to the
    // invisibility and not to an empty window.
    place(r::SOLDIER + 1, 21, 20, 1);
    hidden->t_invisible = 50;
    combat_auto_acquire(hidden, cmd_13);
    EXPECT_EQ(hidden->target, UNIT_REF_NONE);
}

TEST(CombatAcquire, AnAttackerOutOfReachMakesTheUnitRun) {
    combat_world();
    utype_attack_mask[r::SOLDIER] = 0x1; // ground only
    utype_flags[r::FLYER + 1] |= UTF_ARMED;
    Unit *a = place(r::FLYER + 1, 10, 9, 1);
    a->facing = 4;
    Unit *s = place(r::SOLDIER, 10, 10, 0);
    // A target the soldier could hit stands beside it. Running from an attacker it can't hit comes
    // before taking that target, so the pending order must be a move.
    Unit *e = place(r::SOLDIER + 1, 11, 10, 1);
    s->attacker = unit_ref(a);
    combat_auto_acquire(s, cmd_12);
    EXPECT_EQ(s->attacker, UNIT_REF_NONE);
    EXPECT_EQ(s->pending, ACT_MOVE);
    EXPECT_NE(s->target, unit_ref(e));
}

// A recorded attacker that is gone: out of reach, the unit forgets it and
// looks for nothing else this step; within reach the search goes on.
TEST(CombatAcquire, AGoneAttackerOutOfReachIsForgottenAndNothingElseHappens) {
    struct Case {
        const char *name;
        bool flying; // the attacker flies; the soldier hits only the ground
        uint16_t gone;
        bool acquires;
    } cases[] = {
        {"dying flyer", true, US_DYING, false},         {"dead flyer", true, US_DEAD, false},
        {"flyer inside", true, US_INSIDE, false},       {"dying ground unit", false, US_DYING, true},
        {"ground unit inside", false, US_INSIDE, true},
    };
    for (const Case &c : cases) {
        combat_world();
        utype_attack_mask[r::SOLDIER] = 0x1;
        utype_flags[r::FLYER + 1] |= UTF_ARMED;
        Unit *a = place(c.flying ? r::FLYER + 1 : r::SOLDIER + 1, 10, 8, 1);
        Unit *s = place(r::SOLDIER, 10, 10, 0);
        Unit *e = place(r::SOLDIER + 1, 11, 10, 1);
        ASSERT_TRUE(a && s && e) << c.name;
        s->attacker = unit_ref(a);
        // The state changes after the reference was stored, as it does when an attacker dies
        // between the blow and the victim's next step.
        a->state |= c.gone;
        combat_auto_acquire(s, cmd_12);
        EXPECT_EQ(s->attacker, UNIT_REF_NONE) << c.name;
        // The enemy beside the soldier can be hit in each case, so whether it is taken depends
        // only on what kind of attacker was recorded.
        EXPECT_EQ(ordered_at(s, e), c.acquires) << c.name;
        if (!c.acquires) {
            EXPECT_EQ(s->pending, ACT_NONE) << c.name; // no flight either
        }
    }
}

TEST(CombatAcquire, TypesTenElevenTwentyOneAndTwentyFourPickOnlyHarmlessTargets) {
    combat_world();
    utype_flags[10] = UTF_ARMED | UTF_KIND0;
    utype_attack_mask[10] = 0x1;
    utype_attack_range[10] = 2;
    Unit *s = place(10, 10, 10, 0);
    ASSERT_NE(s, nullptr);
    // Set directly, so that the type starts idle whether or not place counts it as mobile.
    s->action = ACT_STOP;
    s->pending = ACT_NONE;
    Unit *armed = place(r::SOLDIER + 1, 11, 10, 1);
    combat_auto_acquire(s, cmd_12);
    EXPECT_EQ(s->target, UNIT_REF_NONE);
    // The armed soldier is taken out of the search before the worker appears, so the second call
    // has one candidate. With range 2 the worker would be close enough either way.
    armed->state |= US_INSIDE;
    Unit *worker = place(r::WORKER + 1, 9, 10, 1);
    combat_auto_acquire(s, cmd_12);
    EXPECT_TRUE(ordered_at(s, worker));
}

// ---- Help calls -----------------------------------------------------------------------------

TEST(CombatHelp, FriendsWithinTheRadiusAnswer) {
    struct Case {
        const char *name;
        int kind;
        bool naval_victim;
        int friend_dx;
        bool helps;
    };
    // The victim stands at (10, 10), 1 x 1; the window runs tx - e .. tx + e.
    const Case cases[] = {
        {"human, 2 east", SLOT_HUMAN, false, 2, true},
        {"human, 3 east", SLOT_HUMAN, false, 3, false},
        {"human, 2 west", SLOT_HUMAN, false, -2, true},
        {"human, 3 west", SLOT_HUMAN, false, -3, false},
        {"human naval, 4", SLOT_HUMAN, true, 4, true},
        {"human naval, 5", SLOT_HUMAN, true, 5, false},
        {"computer, 13", SLOT_COMPUTER, false, 13, true},
        {"computer, 14", SLOT_COMPUTER, false, 14, false},
        {"computer, -10 (edge)", SLOT_COMPUTER, false, -10, true},
    };
    for (const Case &c : cases) {
        combat_world();
        player_kind[0] = uint8_t(c.kind);
        // The attacker stands well away from the group, since the window is laid around the victim
        // and not around the attacker.
        Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
        Unit *v = place(r::SOLDIER, 10, 10, 0);
        Unit *f = place(r::SOLDIER, 10 + c.friend_dx, 10, 0);
        ASSERT_TRUE(a && v && f) << c.name;
        // The flag belongs to the type, so setting it after placing still affects the victim. The
        // friend has the same type and becomes naval too.
        if (c.naval_victim) utype_flags[r::SOLDIER] |= UTF_NAVAL;
        combat_call_help(v, a);
        EXPECT_EQ(v->attacker, unit_ref(a)) << c.name;
        EXPECT_EQ(ordered_at(f, a), c.helps) << c.name;
    }
}

TEST(CombatHelp, RowsUseTheVictimsHeight) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 25, 25, 1);
    Unit *farm = place(r::FARM, 10, 10, 0); // 2 x 2: rows 8..13, columns 8..13
    Unit *below = place(r::SOLDIER, 13, 13, 0);
    // Column 12 is inside the window, so row 14 alone keeps this soldier out. The last row is 10 +
    // 2 - 1 + 2 = 13: the farm's own height counts before the reach of 2 is added.
    Unit *too_low = place(r::SOLDIER, 12, 14, 0);
    Unit *above = place(r::SOLDIER, 8, 8, 0);
    combat_call_help(farm, a);
    EXPECT_TRUE(ordered_at(below, a));
    EXPECT_TRUE(ordered_at(above, a));
    EXPECT_FALSE(ordered_at(too_low, a));
}

TEST(CombatHelp, WhoIsNotCalled) {
    combat_world();
    // The tower and the worker are armed on purpose, so that being unarmed can't be the reason
    // they are passed over. Every unit placed around the victim is at most two tiles away, so
    // distance is not a reason either.
    utype_flags[r::TOWER] |= UTF_ARMED;
    Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
    Unit *v = place(r::SOLDIER, 10, 10, 0);
    Unit *moving = place(r::SOLDIER, 11, 10, 0);
    moving->action = ACT_MOVE;
    Unit *pending = place(r::SOLDIER, 9, 10, 0);
    pending->pending = ACT_MOVE;
    Unit *worker = place(r::WORKER, 11, 11, 0);
    utype_flags[r::WORKER] |= UTF_ARMED;
    Unit *tower = place(r::TOWER, 8, 11, 0);
    tower->action = ACT_STOP;
    tower->pending = ACT_NONE;
    Unit *busy = place(r::SOLDIER, 10, 11, 0);
    Unit *other = place(r::SOLDIER + 1, 20, 25, 1);
    // A unit with a live attacker of its own is left to deal with that one.
    busy->attacker = unit_ref(other);
    Unit *enemy = place(r::SOLDIER + 1, 12, 12, 1);
    Unit *guarding = place(r::SOLDIER, 11, 9, 0);
    // Guarding is the one action here besides idling that still lets a friend answer.
    guarding->action = ACT_FOLLOW_GUARD;
    combat_call_help(v, a);
    EXPECT_TRUE(ordered_at(guarding, a));
    for (Unit *u : {moving, pending, worker, tower, busy, enemy})
        EXPECT_NE(u->target, unit_ref(a)) << unit_slot(u);
    // A friend that cannot hit the attacker stays.
    combat_world();
    Unit *ship = place(r::SOLDIER + 1, 10, 25, 1);
    // The naval flag on the unit makes this attacker a ship, which the ground bit can't reach. The
    // victim still records it; only the friend's order is withheld.
    ship->flags |= UF_NAVAL;
    utype_attack_mask[r::SOLDIER] = 0x1;
    Unit *v2 = place(r::SOLDIER, 10, 10, 0);
    Unit *f2 = place(r::SOLDIER, 11, 10, 0);
    combat_call_help(v2, ship);
    EXPECT_EQ(v2->attacker, unit_ref(ship));
    EXPECT_FALSE(ordered_at(f2, ship));
}

TEST(CombatHelp, NothingWhenAttackedAlreadyByABuildingOrByAFriend) {
    combat_world();
    Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
    Unit *b = place(r::SOLDIER + 1, 12, 25, 1);
    Unit *v = place(r::SOLDIER, 10, 10, 0);
    Unit *f = place(r::SOLDIER, 11, 10, 0);
    // The victim starts with a different live attacker. Keeping it also means no new call goes
    // out, so the friend stays idle until that attacker is gone.
    v->attacker = unit_ref(b);
    combat_call_help(v, a);
    EXPECT_EQ(v->attacker, unit_ref(b)); // a live attacker is kept
    EXPECT_FALSE(ordered_at(f, a));
    // A gone one is replaced.
    b->state |= US_DEAD;
    combat_call_help(v, a);
    EXPECT_EQ(v->attacker, unit_ref(a));
    EXPECT_TRUE(ordered_at(f, a));
    // A human's unit hit by a tower records nothing.
    Unit *tower = place(r::TOWER + 1, 20, 20, 1);
    Unit *v2 = place(r::SOLDIER, 4, 4, 0);
    combat_call_help(v2, tower);
    EXPECT_EQ(v2->attacker, UNIT_REF_NONE);
    // ... while a computer's does.
    Unit *c = place(r::SOLDIER + 1, 28, 28, 1);
    Unit *mine = place(r::TOWER, 24, 24, 0);
    // Roles are reversed here: a tower of the human player strikes a unit of player 1.
    combat_call_help(c, mine);
    EXPECT_EQ(c->attacker, unit_ref(mine));
    // Not hostile: nothing.
    Unit *v3 = place(r::SOLDIER, 4, 8, 0);
    Unit *pal = place(r::SOLDIER, 5, 8, 0);
    combat_call_help(v3, pal);
    EXPECT_EQ(v3->attacker, UNIT_REF_NONE);
}

// A blow whose source is off the map (a missile of a shooter that has died
// or gone inside since) has nobody to record: a dying record's slot is soon
// reused, and friends sent at it would only drop their own order and stop.
TEST(CombatHelp, ASourceOffTheMapRecordsNothingAndCallsNobody) {
    for (uint16_t gone : {US_DYING, US_DEAD, US_INSIDE}) {
        combat_world();
        Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
        Unit *v = place(r::SOLDIER, 10, 10, 0);
        Unit *f = place(r::SOLDIER, 11, 10, 0);
        Unit *guard = place(r::SOLDIER, 9, 10, 0);
        guard->action = ACT_FOLLOW_GUARD;
        // The guard already has a target, the unit it protects. Answering the call would overwrite
        // it, so the checks below look at this target as well as the pending order.
        guard->target = unit_ref(v);
        a->state |= gone;
        combat_call_help(v, a);
        EXPECT_EQ(v->attacker, UNIT_REF_NONE) << gone;
        EXPECT_EQ(f->pending, ACT_NONE) << gone;
        EXPECT_EQ(guard->pending, ACT_NONE) << gone;
        EXPECT_EQ(guard->target, unit_ref(v)) << gone;
    }
}

TEST(CombatHelp, ComputerGuardsAnswerOnlyNearTheVictimAndTakeRoleTwo) {
    combat_world();
    player_kind[0] = SLOT_COMPUTER;
    Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
    Unit *v = place(r::SOLDIER, 10, 10, 0);
    // Three distances in one row: 4 columns answers and 5 does not when the guard flag is set,
    // while 10 columns without the flag is still inside the computer's wide window.
    Unit *near = place(r::SOLDIER, 14, 10, 0);
    Unit *far = place(r::SOLDIER, 15, 10, 0);
    Unit *plain = place(r::SOLDIER, 20, 10, 0);
    near->ai_flags = AIFLAG_GUARD;
    far->ai_flags = AIFLAG_GUARD;
    combat_call_help(v, a);
    EXPECT_TRUE(ordered_at(near, a));
    EXPECT_EQ(near->ai_role, 2);
    // The goal is the guard's own tile, packed, so the place it stood on is kept along with the
    // new role.
    EXPECT_EQ(near->ai_goal, map_pack(14, 10));
    EXPECT_FALSE(ordered_at(far, a));
    EXPECT_EQ(far->ai_role, AIROLE_DEFEND); // the role it was created with
    EXPECT_TRUE(ordered_at(plain, a));
}

TEST(CombatHelp, ASubmergedAttackerMakesAComputerSendItsNearestFlyer) {
    combat_world();
    player_kind[0] = SLOT_COMPUTER;
    utype_flags[r::SOLDIER + 1] |= UTF_SUBMERGED;
    Unit *a = place(r::SOLDIER + 1, 10, 25, 1);
    Unit *v = place(r::SOLDIER, 10, 10, 0);
    Unit *far = place(r::FLYER, 25, 10, 0);
    Unit *near = place(r::FLYER, 14, 12, 0);
    // The closest flyer of the three, but it already has an attacker recorded and is passed over.
    // Of the other two, the one 4 columns away goes and the one 15 columns away stays.
    Unit *busy = place(r::FLYER, 11, 10, 0);
    busy->attacker = unit_ref(a);
    combat_call_help(v, a);
    // The flyer is sent to the victim and not to the submerged attacker, with an attack move, so
    // it can look for targets on its way.
    EXPECT_EQ(near->target, unit_ref(v));
    EXPECT_EQ(near->pending, ACT_ATTACK_MOVE);
    EXPECT_NE(far->target, unit_ref(v));
    EXPECT_NE(busy->target, unit_ref(v));
}
