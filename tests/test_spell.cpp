// Spells: the cost table, each effect on its caster's mana and its target,
// the drain shares, the mine pattern and the mine table, corpses raised,
// summons, the issue handler and ticks, and spells cast through the unit loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/combat.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/spell.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/hooklog.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Tests that use a caster put it on this tile, so the targets' coordinates are read against it:
// (12, 10) is two tiles east, (20, 10) is ten.
constexpr int CASTER_X = 10, CASTER_Y = 10;

// The armed roster on open land with the sound events recorded; fog layers
// clear, so the casts are not hidden.
void spell_world(const std::vector<std::string> &rows = {}) {
    // Cases in a loop call this again for a fresh world, which makes unit pointers from the case
    // before stale. They must be placed again.
    fx::battle_world(rows, 32);
    fx::ascii_all_seen();
    // The sound log is shared by the whole program. Emptied here, it makes the counts of each case
    // start at zero.
    fx::hook_sounds.clear();
    sound_event_hook = fx::record_sound;
}

// A failed placement is reported but null still comes back: gtest's ASSERT macros work only in
// functions returning void. A caller that wants to stop on null must assert for itself.
Unit *place(int type, int tx, int ty, int owner) {
    Unit *u = fx::battle_place(type, tx, ty, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty;
    return u;
}

// The caster belongs to player 0. Mana is one byte, so 255 is the most a case can ask for.
Unit *caster_with(int mana) {
    Unit *c = place(r::CASTER, CASTER_X, CASTER_Y, 0);
    c->mana = uint8_t(mana);
    return c;
}

// Casts `code` at once, as the strike step of the cast animation does.
void cast(Unit *c, int code, int gx, int gy, Unit *target) {
    // spell_cast takes everything from the unit's own fields, so the order is written there by
    // hand. Clearing `pending` first means that an ACT_STOP found afterwards was set by the cast.
    // The goal is filled in even when there is a target, since area spells aim by the goal alone.
    c->action = uint8_t(code);
    c->pending = ACT_NONE;
    c->goal_x = int16_t(gx);
    c->goal_y = int16_t(gy);
    c->target = target ? unit_ref(target) : UNIT_REF_NONE;
    spell_cast(c);
}

// Counts the SEV_SPELL events that carry this code. The tests use it as a count of strikes,
// drained victims, raised corpses or storm casts.
int spell_sounds(int code) {
    int n = 0;
    for (const fx::HookEvent &e : fx::hook_sounds) n += e.code == SEV_SPELL && e.a == uint64_t(code);
    return n;
}
// Counts the events raised at a place instead of on a unit, whatever their spell code, so a test
// must make just the one cast it measures.
int spell_sounds_at() {
    int n = 0;
    for (const fx::HookEvent &e : fx::hook_sounds) n += e.code == SEV_SPELL_AT;
    return n;
}
// The status is tested as well as the kind, because a freed record may still hold its old kind.
int effects_of_kind(int kind) {
    int n = 0;
    for (const EffectRecord &e : effect_table) n += !(e.status & EFS_FREE) && e.kind == kind;
    return n;
}
// A slot is in use while its life is not zero; its coordinates say nothing about that, as (0, 0)
// is a real tile.
int mines_laid() {
    int n = 0;
    for (const MineSlot &m : spell_mine_table) n += m.life != 0;
    return n;
}

} // namespace

TEST(SpellCost, TableByCodeAndNothingOutside) {
    // Entry 0 belongs to code 38 and the last of the 19 to code 56, so code 44 is entry 6 and
    // costs 50.
    const int costs[SPELL_COUNT] = {70, 6,  5,  4,   80,  100, 50,  200, 200, 25,
                                    70, 50, 50, 100, 100, 50,  100, 200, 25};
    // The loop runs past both ends of the spell codes, so that 37 and 57, the nearest neighbours,
    // are seen to cost 0.
    for (int code = 0; code <= 70; ++code) {
        const bool spell = code >= 38 && code <= 56;
        EXPECT_EQ(spell_mana_cost(code), spell ? costs[code - 38] : 0) << code;
    }
    EXPECT_EQ(spell_mana_cost(-1), 0);
}

// (spell, caster mana, target state) -> (mana after, target after), for the
// spells aimed at one unit and the smite on the caster's own undead.
TEST(SpellEffect, ManaAndTargetAfterACast) {
    // The defaults describe an untouched soldier at its full 60 hit points, so a row names just
    // the fields that differ. An `after` of {} means nothing on the target changed, or that it was
    // brought back to this state.
    struct State {
        int hp = 60, speed = 0, invisible = 0, shield = 0, boost = 0, invulnerable = 0;
    };
    // `own` gives the target to player 0 instead of player 1. With `alive` false the `after` state
    // is not compared, so its numbers there carry no meaning.
    struct Case {
        const char *what;
        int code, mana;
        int type; // of the target, owned by player 1 unless `own`
        State before;
        int mana_after;
        State after;
        bool own = false, alive = true;
    };
    // Slow takes 1000 from the speed timer and haste adds 1000, held between -1000 and 1000: 300
    // slowed gives -700, while -300 slowed stops at -1000. Smite pays 4 mana a point: 100 mana
    // does 25 points, 40 - 25 = 15, and killing 40 hit points costs 160, so 255 leaves 95.
    const Case cases[] = {
        {"heal 245: at most 40 points for 240", 39, 245, r::SOLDIER, {.hp = 10}, 5, {.hp = 50}},
        {"heal 6: one point", 39, 6, r::SOLDIER, {.hp = 10}, 0, {.hp = 11}},
        {"heal 5: nothing", 39, 5, r::SOLDIER, {.hp = 10}, 5, {.hp = 10}},
        {"heal a unit at full health", 39, 100, r::SOLDIER, {}, 100, {}},
        {"heal the missing points only", 39, 200, r::SOLDIER, {.hp = 55}, 170, {}},
        {"slow", 44, 50, r::SOLDIER, {}, 0, {.speed = -1000}},
        {"slow a hasted unit: back to 0", 44, 60, r::SOLDIER, {.speed = 1000}, 10, {}},
        {"slow a slowed unit: -1000 again", 44, 60, r::SOLDIER, {.speed = -300}, 10, {.speed = -1000}},
        {"slow a half-hasted unit", 44, 60, r::SOLDIER, {.speed = 300}, 10, {.speed = -700}},
        {"slow without the mana", 44, 49, r::SOLDIER, {}, 49, {}},
        {"haste", 53, 50, r::SOLDIER, {}, 0, {.speed = 1000}},
        {"haste a slowed unit: back to 0", 53, 50, r::SOLDIER, {.speed = -1000}, 0, {}},
        {"haste a hasted unit: 1000", 53, 50, r::SOLDIER, {.speed = 300}, 0, {.speed = 1000}},
        {"invisibility", 45, 210, r::SOLDIER, {}, 10, {.invisible = 2000}},
        {"frenzy", 49, 50, r::SOLDIER, {}, 0, {.boost = 1000}},
        {"invulnerable halves the hit points", 54, 100, r::SOLDIER, {}, 0, {.hp = 30, .invulnerable = 500}},
        {"invulnerable at 1 hit point", 54, 100, r::SOLDIER, {.hp = 1}, 0, {.hp = 1, .invulnerable = 500}},
        {"shield", 42, 90, r::SOLDIER, {}, 10, {.shield = 500}},
        {"shield while shielded: free, nothing", 42, 90, r::SOLDIER, {.shield = 7}, 90, {.shield = 7}},
        {"shield on a flyer: free, nothing", 42, 90, r::FLYER + 1, {.hp = 100}, 90, {.hp = 100}},
        {"smite own undead: mana / 4", 41, 100, r::SKELETON, {.hp = 40}, 0, {.hp = 15}, true},
        {"smite own undead to death", 41, 255, r::SKELETON, {.hp = 40}, 95, {.hp = 40}, true, false},
        {"smite spares the living", 41, 100, r::SOLDIER, {}, 100, {}},
    };
    for (const Case &c : cases) {
        spell_world();
        Unit *caster = caster_with(c.mana);
        Unit *t = place(c.type, 12, 10, c.own ? 0 : 1);
        ASSERT_TRUE(caster && t) << c.what;
        // Hit points, speed and shield are the fields of `before` that are copied to the unit. A
        // row that starts with another timer running needs its own line here.
        t->hp = uint16_t(c.before.hp);
        t->t_speed = int16_t(c.before.speed);
        t->t_shield = int16_t(c.before.shield);
        // The goal is the target's own tile because smite looks for its victims around the goal,
        // while the other spells in the table use the target.
        cast(caster, c.code, 12, 10, t);
        EXPECT_EQ(caster->mana, c.mana_after) << c.what;
        // The caster is told to stop in every row, also when the spell was refused or had nothing
        // to do; otherwise it would go on casting.
        EXPECT_EQ(caster->pending, ACT_STOP) << c.what;
        EXPECT_EQ(unit_alive(t), c.alive) << c.what;
        // A destroyed unit's fields are no longer of interest, so the comparison ends here for it.
        if (!c.alive) continue;
        EXPECT_EQ(t->hp, c.after.hp) << c.what;
        EXPECT_EQ(t->t_speed, c.after.speed) << c.what;
        EXPECT_EQ(t->t_invisible, c.after.invisible) << c.what;
        EXPECT_EQ(t->t_shield, c.after.shield) << c.what;
        EXPECT_EQ(t->t_damage_boost, c.after.boost) << c.what;
        EXPECT_EQ(t->t_invulnerable, c.after.invulnerable) << c.what;
    }
}

TEST(SpellEffect, TargetSpellsWithoutATargetOnlyStop) {
    // These are the spells that need a unit. Smite, 41, is left out since it works on an area and
    // is cast elsewhere with no target at all.
    for (int code : {39, 42, 44, 45, 46, 49, 53, 54}) {
        spell_world();
        Unit *caster = caster_with(250);
        Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
        // A unit inside something is off the map and counts as no target, although the reference
        // to it is still valid.
        t->state |= US_INSIDE;
        cast(caster, code, 12, 10, t);
        // 250 mana covers the dearest of these spells, 200, so an unchanged value means the cast
        // was refused for its target and not for want of mana.
        EXPECT_EQ(caster->mana, 250) << code;
        EXPECT_EQ(caster->pending, ACT_STOP) << code;
        // The same caster serves again: it still has its 250 mana, and cast() clears the earlier
        // stop. This time there is no reference at all.
        cast(caster, code, 12, 10, nullptr);
        EXPECT_EQ(caster->mana, 250) << code;
    }
}

TEST(SpellEffect, SmiteStrikesTheCentreTwiceThenRingByRing) {
    spell_world();
    Unit *caster = caster_with(100);
    Unit *centre = place(r::SKELETON, 15, 15, 1);
    // This skeleton is the caster's own: smite asks whether a unit is undead, not whose it is.
    Unit *ring1 = place(r::SKELETON, 16, 15, 0);
    Unit *living = place(r::SOLDIER + 1, 14, 15, 1);
    Unit *ring3 = place(r::SKELETON, 18, 18, 1);
    // More hit points than 100 mana can remove, so the first strike spends everything: 100 / 4 =
    // 25 points.
    centre->hp = 200;
    cast(caster, 41, 15, 15, nullptr);
    // Both centre strikes land (the second with no mana left does no harm) and
    // the rings stop once the mana is 3 or less.
    EXPECT_EQ(spell_sounds(41), 2);
    EXPECT_EQ(centre->hp, 200 - 25);
    EXPECT_EQ(ring1->hp, 40);
    EXPECT_EQ(caster->mana, 0);

    // The second round has a weak centre, so mana is left over for the first ring. All pointers
    // are set again because the world was rebuilt.
    spell_world();
    caster = caster_with(100);
    centre = place(r::SKELETON, 15, 15, 1);
    ring1 = place(r::SKELETON, 16, 15, 0);
    living = place(r::SOLDIER + 1, 14, 15, 1);
    ring3 = place(r::SKELETON, 18, 18, 1);
    // Eight hit points take 8 x 4 = 32 mana, which leaves 68 for the ring around the centre.
    centre->hp = 8;
    ring1->hp = 60;
    cast(caster, 41, 15, 15, nullptr);
    EXPECT_FALSE(unit_alive(centre));                        // 8 points for 32 mana
    EXPECT_EQ(ring1->hp, 60 - 17);                           // the rest: 68 / 4
    EXPECT_EQ(living->hp, utype_hit_points[r::SOLDIER + 1]); // not undead
    EXPECT_EQ(ring3->hp, 40);                                // no mana left for ring 3
    EXPECT_EQ(caster->mana, 0);
}

TEST(SpellEffect, DrainSharesFiftyByHitPoints) {
    // `shares` lists the damage in the order it is dealt, lowest hit points first. Each victim
    // gives what it has until 50 points are shared out: 10, then 25, then the 15 still open from
    // the one with 30. `healed` is their sum, so a lone victim of 40 heals 40.
    struct Case {
        const char *what;
        int missile; // the caster's missile kind
        bool farm;   // a single organic 2 x 2 enemy instead of three soldiers
        std::vector<int> shares;
        int healed;
    };
    const Case cases[] = {
        {"three enemies of 30, 10 and 25", 0, false, {10, 25, 15}, 50},
        {"a melee caster drains at once", 29, false, {10, 25, 15}, 50},
        {"an enemy on four tiles is drained once", 0, true, {40}, 40},
    };
    for (const Case &c : cases) {
        spell_world();
        // The caster type's missile decides how the shares travel, so every case writes it,
        // including those with kind 0.
        utype_missile[r::CASTER] = uint8_t(c.missile);
        Unit *caster = caster_with(120);
        // A low start leaves room for the healing, so the gain can be read off in full.
        caster->hp = 5;
        std::vector<Unit *> victims;
        if (c.farm) {
            // A building is drained only if its type is organic. The flag turns this one into a
            // victim that covers four tiles of the area.
            utype_flags[r::FARM + 1] |= UTF_ORGANIC;
            victims.push_back(place(r::FARM + 1, 15, 15, 1));
            victims[0]->hp = 40;
        } else {
            // The hit points are deliberately not in rising order: the shares must come out sorted
            // by hit points, not by slot or by place.
            const int hp[3] = {30, 10, 25};
            const int at[3][2] = {{14, 15}, {16, 16}, {15, 13}};
            for (int k = 0; k < 3; ++k) {
                victims.push_back(place(r::SOLDIER + 1, at[k][0], at[k][1], 1));
                victims[size_t(k)]->hp = uint16_t(hp[k]);
            }
        }
        // Not drained: an own unit, an unarmed non-organic enemy and one outside the 5 x 5.
        place(r::SOLDIER, 16, 14, 0);
        place(r::FLYER + 1, 17, 17, 1);
        // Column 18 is three tiles from the centre; the 5 x 5 square ends at column 17.
        Unit *outside = place(r::SOLDIER + 1, 18, 15, 1);
        // With all effect slots free, the scan below meets just the missiles of this cast, and
        // slot order can stand for the order of creation.
        for (int s = 0; s < EFFECT_SLOTS; ++s) effect_table[s].status = EFS_FREE;
        cast(caster, 51, 15, 15, nullptr);
        EXPECT_EQ(caster->mana, 20) << c.what;
        EXPECT_EQ(caster->hp, 5 + c.healed) << c.what;
        // One sound for each victim, so the building on four tiles must be heard once.
        EXPECT_EQ(spell_sounds(51), int(c.shares.size())) << c.what;
        EXPECT_EQ(outside->hp, utype_hit_points[r::SOLDIER + 1]) << c.what;
        if (c.missile == 0) {
            // The caster's own missiles carry the shares, lowest hit points first.
            std::vector<int> damages;
            for (const EffectRecord &e : effect_table)
                if (!(e.status & EFS_FREE) && e.kind == 0) damages.push_back(e.damage);
            EXPECT_EQ(damages, c.shares) << c.what;
        } else {
            // A melee kind would never end: the shares land at once instead.
            EXPECT_EQ(effects_of_kind(29), 0) << c.what;
            // Their shares equal their hit points, 10 and 25, so both die, and the third is left
            // with half of its 30.
            EXPECT_FALSE(unit_alive(victims[1])) << c.what;
            EXPECT_FALSE(unit_alive(victims[2])) << c.what;
            EXPECT_EQ(victims[0]->hp, 30 - 15) << c.what;
        }
    }
}

TEST(SpellEffect, MinesFollowThePatternAndRefundWhatCannotBeLaid) {
    // The pattern is the goal and its four neighbours. In the corner (0, 0) two of them are off
    // the map, which leaves three.
    struct Case {
        const char *what;
        int gx, gy;
        bool occupied, mined_before, table_full;
        int laid;
    };
    const Case cases[] = {
        {"all five", 15, 15, false, false, false, 5},
        {"a unit east and a mine north", 15, 15, true, true, false, 3},
        {"at the map's corner", 0, 0, false, false, false, 3},
        {"a full table", 15, 15, false, false, true, 0},
    };
    for (const Case &c : cases) {
        spell_world();
        Unit *caster = caster_with(255);
        if (c.occupied) place(r::SOLDIER + 1, c.gx + 1, c.gy, 1);
        int before = 0;
        // `before` counts the slots filled by hand, so that they can be told from the mines this
        // cast lays.
        if (c.mined_before) spell_mine_table[before++] = {uint8_t(c.gx), uint8_t(c.gy - 1), 100};
        if (c.table_full)
            for (; before < MINE_SLOTS; ++before) spell_mine_table[before] = {1, 30, 100};
        cast(caster, 55, c.gx, c.gy, nullptr);
        // The cast costs 200, and each of the five mines not laid gives 40 back. With three laid
        // that is 255 - 200 + 80 = 135, the same as 255 - 3 x 40; with a full table all 200
        // return.
        EXPECT_EQ(caster->mana, 255 - 40 * c.laid) << c.what;
        EXPECT_EQ(mines_laid(), before + c.laid) << c.what;
        // The mines put in by hand have no marker effect, so this counts the new ones alone.
        EXPECT_EQ(effects_of_kind(11), c.laid) << c.what;
        // The sound belongs to the cast, not to a mine: it is heard once, even when none could be
        // laid.
        EXPECT_EQ(spell_sounds_at(), 1) << c.what;
    }
    // Without 200 mana nothing is laid.
    spell_world();
    // One short of the cost. There is no part payment for fewer mines, though 199 would cover
    // four.
    Unit *caster = caster_with(199);
    cast(caster, 55, 15, 15, nullptr);
    EXPECT_EQ(caster->mana, 199);
    EXPECT_EQ(mines_laid(), 0);
}

TEST(SpellMines, AnyUnitSetsAMineOffAndTheTableCountsDown) {
    struct Case {
        const char *what;
        int hp;
        bool invulnerable;
        int owner;
        bool alive;
        int hp_after;
    };
    const Case cases[] = {
        {"an enemy of 60 loses 50", 60, false, 1, true, 10},
        {"a unit of 50 is destroyed", 50, false, 1, false, 50},
        {"the layer's own unit too", 60, false, 0, true, 10},
        {"an invulnerable unit is unharmed", 20, true, 1, true, 20},
    };
    for (const Case &c : cases) {
        spell_world();
        spell_mines_reset();
        // The mine sits in slot 3 with empty slots before it, so the tick must go through the
        // table and not stop at the first free slot.
        spell_mine_table[3] = {5, 5, MINE_LIFE};
        Unit *u = place(r::SOLDIER + c.owner, 5, 5, c.owner);
        u->hp = uint16_t(c.hp);
        if (c.invulnerable) u->t_invulnerable = 10;
        spell_mines_tick();
        // The mine is used up whoever steps on it, even by a unit it cannot hurt.
        EXPECT_EQ(spell_mine_table[3].life, 0) << c.what;
        EXPECT_EQ(unit_alive(u), c.alive) << c.what;
        if (c.alive) {
            EXPECT_EQ(u->hp, c.hp_after) << c.what;
        }
        EXPECT_EQ(effects_of_kind(23), 1) << c.what;
        // Stops the test before the next line would read the first entry of an empty log.
        ASSERT_FALSE(fx::hook_sounds.empty()) << c.what;
        // The explosion must be the first event, ahead of anything the unit's death may raise.
        EXPECT_EQ(fx::hook_sounds[0].code, uint32_t(SEV_EXPLOSION_AT)) << c.what;
    }
    // Life runs down; the marker shows every 256 ticks; entries off the map wait.
    spell_world();
    spell_mine_table[0] = {5, 5, 258};
    spell_mine_table[1] = {6, 5, 1};
    // Column 200 is far outside the 32 x 32 map. The entry is neither counted down nor allowed to
    // index the map layers, but the reset below still clears it.
    spell_mine_table[2] = {200, 5, 9};
    spell_mines_tick();
    EXPECT_EQ(spell_mine_table[0].life, 257);
    EXPECT_EQ(effects_of_kind(11), 1);
    EXPECT_EQ(spell_mine_table[1].life, 0);
    EXPECT_EQ(spell_mine_table[2].life, 9);
    spell_mines_reset();
    EXPECT_EQ(mines_laid(), 0);
}

TEST(SpellEffect, RevealSkipsPointsOffTheMap) {
    struct Case {
        int gx, gy;
        int points;
    };
    // Of the seven points, those with a coordinate below 0 or at the side or past it are skipped.
    const Case cases[] = {{15, 15, 7}, {2, 2, 3}, {31, 31, 3}, {26, 20, 5}, {-1, 5, 2}};
    for (const Case &c : cases) {
        spell_world();
        // Everything starts in fog, so a zero at the goal afterwards can only come from the spell.
        fx::ascii_all_fogged();
        Unit *caster = caster_with(80);
        cast(caster, 38, c.gx, c.gy, nullptr);
        const std::string what = std::to_string(c.gx) + "," + std::to_string(c.gy);
        // The full 70 is paid however many points fall off the map; unlike the mines, nothing is
        // refunded.
        EXPECT_EQ(caster->mana, 10) << what;
        EXPECT_EQ(effects_of_kind(22), c.points) << what;
        EXPECT_EQ(spell_sounds_at(), c.points) << what;
        // The case at column -1 has no tile to look up, though two of its points still land on the
        // map.
        if (map_inside(c.gx, c.gy)) {
            EXPECT_EQ(map_fog_view[map_index(c.gx, c.gy)], 0) << what;
        }
    }
}

TEST(SpellEffect, TransformSummonAndRaiseCorpses) {
    // Transform: the target is gone and a critter of player 15 stands on its tile.
    spell_world();
    Unit *caster = caster_with(200);
    Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
    cast(caster, 46, 12, 10, t);
    EXPECT_EQ(caster->mana, 0);
    EXPECT_FALSE(unit_alive(t));
    EXPECT_TRUE(t->state & US_INSIDE);
    // The critter is looked up through the map layer, which also shows that the old unit gave up
    // the tile.
    Unit *critter = map_ground_unit(12, 10);
    ASSERT_NE(critter, nullptr);
    EXPECT_EQ(critter->type, r::CRITTER);
    EXPECT_EQ(critter->owner, NEUTRAL_PLAYER);

    // Summon beside the caster, and the cost stays paid when there is no room.
    for (bool room : {true, false}) {
        // Without room: obstacles everywhere but the caster's tile.
        std::vector<std::string> walled(32, std::string(32, 'x'));
        // The caster needs one open tile to stand on; every tile around it stays blocked.
        walled[CASTER_Y][CASTER_X] = '.';
        spell_world(room ? std::vector<std::string>{} : walled);
        caster = caster_with(75);
        // Taken after the caster is placed, so the difference is the summoned unit alone.
        const int before = fx::battle_live(0);
        cast(caster, 48, CASTER_X, CASTER_Y, nullptr);
        // 75 - 70 = 5 in both rounds; just the sound and the new unit depend on there being room.
        EXPECT_EQ(caster->mana, 5) << room;
        EXPECT_EQ(caster->pending, ACT_STOP) << room;
        EXPECT_EQ(fx::battle_live(0), before + (room ? 1 : 0)) << room;
        EXPECT_EQ(spell_sounds(48), room ? 1 : 0) << room;
    }

    // Raise corpses: 50 mana each, within 6 tiles, in slot order.
    for (int mana : {120, 60}) {
        // 120 mana raises two corpses and leaves 20; 60 raises one and leaves 10. Three of the
        // four corpses can be used, so mana is the limit in both rounds.
        spell_world();
        caster = caster_with(mana);
        std::vector<Unit *> corpses;
        for (auto [x, y] : {std::pair{15, 15}, {19, 19}, {20, 16}, {16, 16}}) {
            Unit *k = place(r::CORPSE, x, y, NEUTRAL_PLAYER);
            // A corpse does not occupy its tile. It is taken off the layer before its state is
            // overwritten with dying alone.
            place_take_off_tile(k);
            k->state = US_DYING;
            corpses.push_back(k);
        }
        // This one was created last and so comes first in slot order. The spell has to pass over
        // it without paying and go on to corpse 2.
        corpses[3]->state |= US_INSIDE; // used up already
        cast(caster, 50, 15, 15, nullptr);
        // (19, 19) is 32 away, (20, 16) 26: both within 36; slots run from the last created.
        const int raised = mana / 50;
        EXPECT_EQ(caster->mana, mana - 50 * raised) << mana;
        EXPECT_EQ(spell_sounds(50), raised) << mana;
        int skeletons = 0;
        for (const Unit &u : unit_table)
            skeletons += !(u.state & US_FREE) && u.type == r::SKELETON && u.owner == 0;
        EXPECT_EQ(skeletons, raised) << mana;
        EXPECT_EQ(corpses[2]->state & US_INSIDE, US_INSIDE) << mana; // lowest slot first
        EXPECT_EQ(corpses[1]->state & US_INSIDE, raised == 2 ? US_INSIDE : 0) << mana;
        // This corpse lies on the goal itself and is still left over: slot order decides, not
        // distance.
        EXPECT_EQ(corpses[0]->state & US_INSIDE, 0) << mana;
    }
}

// ---- Orders -------------------------------------------------------------------------------

TEST(SpellOrder, IssueTakesOnlySpellCodes) {
    // `pending` is what the handler leaves for the unit loop. Codes just outside 38 to 56 must
    // leave ACT_NONE, and the mana is untouched unless cheat flag 0x8 is set, which fills it to
    // 255.
    struct Case {
        int code;
        bool target;
        uint32_t cheats;
        int pending;
        bool target_kept;
        int mana;
    };
    const Case cases[] = {
        {39, true, 0, 39, true, 30},         {47, true, 0, 47, false, 30}, // a ground spell aims at the goal
        {44, true, 0x8, 44, true, 255},      {0, true, 0, ACT_NONE, true, 30},
        {57, false, 0, ACT_NONE, false, 30}, {37, true, 0, ACT_NONE, true, 30},
    };
    for (const Case &c : cases) {
        spell_world();
        // Written for every case, so that the flag of one case does not carry over to the next.
        cheat_flags = c.cheats;
        Unit *caster = caster_with(30);
        Unit *t = place(r::SOLDIER + 1, 12, 10, 1);
        // The spell code reaches the handler through this global and not as an argument, so it
        // must be set before the command and is cleared after it.
        ordered_action_code = uint16_t(c.code);
        ord_command(caster, 12, 10, c.target ? t : nullptr, spell_issue);
        ordered_action_code = 0;
        EXPECT_EQ(caster->pending, c.pending) << c.code;
        EXPECT_EQ(unit_target(caster) == t, c.target_kept) << c.code;
        EXPECT_EQ(caster->mana, c.mana) << c.code;
    }
}

TEST(SpellOrder, TicksKeepCastingOnlyAtAFittingTargetInRange) {
    struct Case {
        const char *what;
        // The tick handlers share one signature: 0 means go on casting, 1 means the order is over,
        // and then ACT_STOP is pending.
        int (*tick)(Unit *);
        int type, x;
        uint16_t state;
        int result;
    };
    const Case cases[] = {
        {"unit spell at a soldier", spell_tick_unit, r::SOLDIER + 1, 12, 0, 0},
        {"unit spell at a building", spell_tick_unit, r::FARM + 1, 12, 0, 1},
        {"unit spell out of range", spell_tick_unit, r::SOLDIER + 1, 25, 0, 1},
        {"unit spell at a unit inside", spell_tick_unit, r::SOLDIER + 1, 12, US_INSIDE, 1},
        {"organic spell at a soldier", spell_tick_organic, r::SOLDIER + 1, 12, 0, 0},
        {"organic spell at a tanker", spell_tick_organic, r::TANKER + 1, 12, 0, 1},
    };
    for (const Case &c : cases) {
        // Row 10 is land up to the caster's column and water from column 11, so that a tanker can
        // float at (12, 10).
        spell_world({"", "", "", "", "", "", "", "", "", "", "...........~~~~~~~~~~"});
        Unit *caster = caster_with(100);
        // The tanker goes on the water row and soldiers on row 12. The building starts a row
        // higher, so that its two rows end on row 12.
        Unit *t = place(c.type, c.x, c.type == r::TANKER + 1 ? 10 : 12 - (c.type == r::FARM + 1), 1);
        ASSERT_NE(t, nullptr) << c.what;
        t->state |= c.state;
        // The handler is called directly, so one spell code will do for every row; the handler and
        // its target make the difference.
        caster->action = 44;
        caster->target = unit_ref(t);
        caster->pending = ACT_NONE;
        EXPECT_EQ(c.tick(caster), c.result) << c.what;
        EXPECT_EQ(caster->pending, c.result ? ACT_STOP : ACT_NONE) << c.what;
    }
    // A ground spell: in range of its goal, or stop.
    spell_world();
    Unit *caster = caster_with(100);
    caster->action = 47;
    // Ten tiles east is within range and 13, tried below, is not. The accepted tick also turns the
    // caster to face east, direction 2.
    caster->goal_x = 20;
    caster->goal_y = 10;
    EXPECT_EQ(spell_tick_ground(caster), 0);
    EXPECT_EQ(caster->facing, 2);
    caster->goal_x = 23;
    EXPECT_EQ(spell_tick_ground(caster), 1);
    EXPECT_EQ(caster->pending, ACT_STOP);
}

// Through the unit loop: the storms repeat every cycle while the mana lasts,
// a heal walks into range first, and invisibility cast on oneself holds.
TEST(SpellOrder, CastsThroughTheUnitLoop) {
    struct Case {
        const char *what;
        int code, mana;
        int casts;
    };
    // At 25 mana a cast, 80 pays for three and leaves 5. With 24 the order still begins, but it
    // ends without a single cast.
    const Case cases[] = {{"rain", 47, 80, 3}, {"burst", 56, 80, 3}, {"rain at 24", 47, 24, 0}};
    for (const Case &c : cases) {
        spell_world();
        Unit *caster = caster_with(c.mana);
        ordered_action_code = uint16_t(c.code);
        ord_command(caster, 16, 10, nullptr, spell_issue);
        ordered_action_code = 0;
        // The action changes twice, when the spell begins and when it ends. The flag keeps the
        // loop from taking the time before the start for the end.
        bool cast_started = false;
        // The limit keeps a spell that never stops from hanging the test; the check for ACT_STOP
        // then fails instead.
        for (int step = 0; step < 300; ++step) {
            sim_unit_tick(0);
            if (caster->action == c.code) cast_started = true;
            if (cast_started && caster->action != c.code) break;
        }
        EXPECT_TRUE(cast_started) << c.what;
        EXPECT_EQ(caster->action, ACT_STOP) << c.what;
        EXPECT_EQ(spell_sounds(c.code), c.casts) << c.what;
        // Some mana may come back during the steps, so the test asks for less than the price of
        // another cast and not for exactly 5.
        EXPECT_LT(caster->mana, 25) << c.what;
    }

    spell_world();
    Unit *caster = caster_with(85);
    // Ten tiles from the caster, beyond the reach of the heal, so the order has to begin with a
    // walk.
    Unit *wounded = place(r::SOLDIER, 20, 10, 0);
    wounded->hp = 30;
    ordered_action_code = 39;
    ord_command(caster, 20, 10, wounded, spell_issue);
    ordered_action_code = 0;
    int steps = 0;
    // Ends at the first change in hit points, before a second heal could blur the numbers.
    for (; steps < 600 && wounded->hp == 30; ++steps) sim_unit_tick(0);
    EXPECT_LE(caster->tx, 14); // it walked until the soldier was 6 tiles away
    EXPECT_GE(caster->tx, 13);
    EXPECT_EQ(wounded->hp, 30 + 14); // 85 (or 86) mana / 6
    EXPECT_LE(caster->mana, 3);      // 85 and what it regained on the way, less 84

    spell_world();
    caster = caster_with(210);
    ordered_action_code = 45;
    // The caster is its own target, so the timer is set on the very unit that is still carrying
    // out the order.
    ord_command(caster, CASTER_X, CASTER_Y, caster, spell_issue);
    ordered_action_code = 0;
    // Mana below 200 is the sign that the spell was paid for; the loop stops on that step.
    for (int step = 0; step < 100 && caster->mana >= 200; ++step) sim_unit_tick(0);
    EXPECT_EQ(caster->mana, 10);
    // The spell gives 2000 and fewer than 100 steps can have passed, so a lower value would mean
    // that the caster's own order ended the invisibility.
    EXPECT_GT(caster->t_invisible, 1900);
}
