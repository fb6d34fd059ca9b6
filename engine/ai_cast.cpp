// Computer players' casters: which spell to order, on which unit or tile,
// from the caster's type, mana, its player's research and the units around
// it. The spell itself runs through the spell machinery once ordered.
#include "engine/ai.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/spell.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

constexpr uint32_t RNG_SITE_PROBE = 144;
// A reach of 15 on both sides of the caster gives 15 + 1 + 15 = 31 tiles a side.
constexpr int SCAN_REACH = 15, PROBE_DRAWS = 10;
constexpr int TYPE_CORPSE = 105;
constexpr uint8_t FULL_MANA = 255;

// Markers that keep the other casters of one pass off a chosen unit.
constexpr uint16_t MARK_51 = 0x1, MARK_46 = 0x2, MARK_38 = 0x4, MARK_41 = 0x8, MARK_39 = 0x10, MARK_50 = 0x20,
                   MARK_52 = 0x40;

uint32_t tflags(const Unit *u) {
    return unit_type_flags(u->type);
}
// Asks how p regards the unit's owner. An owner out of range reads as not hostile, so the scans
// below that look for friends accept such units too.
bool hostile_to(int p, const Unit *u) {
    return p >= 0 && p < UNIT_OWNERS && u->owner < UNIT_OWNERS && HostilityMatrix[p][u->owner];
}
bool is_building(const Unit *u) {
    return !unit_is_mobile_type(u->type);
}
bool invisible(const Unit *k) {
    return k->t_invisible != 0;
}
int max_hp(const Unit *u) {
    return u->type < UTYPE_COUNT ? utype_hit_points[u->type] : 0;
}

// Some unit other than u, not inside anything, in the ground layer within r
// tiles of u (the square clamped to the map), whose owner `p` is not hostile to.
bool friends_near(const Unit *u, int r, int p) {
    // p decides whose friends count. With the caster's player it protects own units near a target;
    // with the target's own owner it asks whether the target has company. A radius of 3 checks a 7
    // by 7 square.
    for (int y = u->ty - r; y <= u->ty + r; ++y)
        for (int x = u->tx - r; x <= u->tx + r; ++x) {
            if (!map_inside(x, y)) continue;
            const Unit *v = map_ground_unit(x, y);
            if (v && v != u && !(v->state & US_INSIDE) && !hostile_to(p, v)) return true;
        }
    return false;
}

// A snapshot taken once per decision: the caster, its player, its mana and the player's research
// bits. Later orders do not update it.
struct Caster {
    Unit *k;
    int p;
    int mana;
    uint32_t rb;
    bool has(uint32_t bit) const { return (rb & bit) != 0; }
    bool affords(int spell, int times = 1) const { return mana >= times * spell_mana_cost(spell); }
};

// The spell number travels to the order code through ordered_action_code, so it must be set before
// ord_command. It is cleared afterwards so that a later order does not pick it up.
void cast_on(Unit *k, int spell, Unit *u) {
    ordered_action_code = uint16_t(spell);
    ord_command(k, 0, 0, u, spell_issue);
    ordered_action_code = 0;
}
// Aims at the tile with no target unit, so the cast is not tied to the unit that was found there.
void cast_at(Unit *k, int spell, int x, int y) {
    ordered_action_code = uint16_t(spell);
    ord_command(k, x, y, nullptr, spell_issue);
    ordered_action_code = 0;
}

// The first unit of the 31 x 31 scan around the caster that `pick` accepts.
template <typename F>
Unit *scan(const Unit *k, F pick) {
    // The scan runs row by row from the top-left, so the unit found is not necessarily the
    // closest. It looks at the ground layer only.
    for (int y = k->ty - SCAN_REACH; y <= k->ty + SCAN_REACH; ++y)
        for (int x = k->tx - SCAN_REACH; x <= k->tx + SCAN_REACH; ++x) {
            if (!map_inside(x, y)) continue;
            Unit *u = map_ground_unit(x, y);
            if (!u || u == k || (u->state & US_INSIDE)) continue;
            if (pick(u)) return u;
        }
    return nullptr;
}

// Ten unit records drawn at random must all pass; the probe ends at the
// first that is gone (free, dying, dead or inside), friendly or fails.
template <typename F>
Unit *probe(const Caster &c, F condition) {
    // This makes a cast rare unless suitable enemies are plentiful: if half of all slots qualify,
    // the chance is one in 1024. Draws may repeat a slot, and the last one drawn becomes the
    // target.
    Unit *u = nullptr;
    for (int n = 0; n < PROBE_DRAWS; ++n) {
        u = unit_at_slot(rng_next(RNG_SITE_PROBE) % UNIT_SLOTS);
        if (!u || (u->state & US_OFF_MAP) || !hostile_to(c.p, u) || !condition(u)) return nullptr;
    }
    return u;
}
// Shared by the spells that pick a random distant target. A mark of 0 leaves the target free for
// other casters.
int probe_cast(const Caster &c, int spell, uint16_t mark, auto condition) {
    Unit *u = probe(c, condition);
    if (!u) return 0;
    cast_at(c.k, spell, u->tx, u->ty);
    u->ai_marks |= mark;
    return 1;
}

// A marker timer set to 1 only when none runs, so a running one is never shortened.
void mark_timer(int16_t &t, int16_t value) {
    if (t == 0) t = value;
}

// Step 1a / 5: the nearest enemy, of the wanted kind, without friends near it within 3.
int strike_nearest(const Caster &c, int spell, uint32_t research, bool buildings) {
    // Asks for mana for three casts, though only one is ordered here.
    if (!c.affords(spell, 3) || !c.has(research)) return 0;
    Unit *e = ai_nearest_enemy(c.k);
    if (!e) return 0;
    // Either a building is wanted, or a worker or gold depot.
    const bool kind = buildings ? is_building(e) : (tflags(e) & (UTF_WORKER | UTF_GOLD_DEPOT)) != 0;
    if (!kind || friends_near(e, 3, c.p)) return 0;
    cast_on(c.k, spell, e);
    return 1;
}

// The first live town-hall-like record (types 80/81) of the player: a gone
// record would send the caster to whatever takes its slot.
int caster_retreat(const Caster &c) {
    for (Unit &u : unit_table)
        if (u.owner == c.p && (u.type & ~1) == 80 && unit_alive(&u)) {
            // The move order is given only if the goal was accepted, but the caster counts as
            // handled either way.
            if (ai_set_goal(c.k, AIROLE_DEFEND, map_pack(u.tx, u.ty)) == 1)
                ord_command(c.k, u.tx, u.ty, &u, cmd_smart);
            return 1;
        }
    return 0;
}

// What a caster does when no spell applied. Below 50 mana it turns to a living attacker, or else
// retreats to a building of the 80 pair; with 50 or more it reports that nothing was ordered.
int fallback(const Caster &c) {
    if (c.mana < 50)
        if (Unit *a = unit_attacker(c.k); a && unit_alive(a)) {
            ord_command(c.k, a->tx, a->ty, a, cmd_12);
            return 1;
        }
    if (c.mana <= 49) return caster_retreat(c);
    return 0;
}

// Works down a fixed priority of spells and stops at the first that yields an order. Each needs
// its research bit, enough mana and a fitting target. An invisible caster first tries the strike
// and the random probe.
int group_42(const Caster &c) {
    Unit *k = c.k;
    if (invisible(k)) {
        if (strike_nearest(c, 47, 0x200, false)) return 1;
        if (c.has(0x100) && c.affords(46) && probe_cast(c, 46, MARK_46, [](const Unit *u) {
                const uint32_t f = tflags(u);
                return (f & UTF_ARMED) && (f & UTF_ORGANIC) && (f & UTF_CASTER) && !(u->ai_marks & MARK_46);
            }))
            return 1;
    }
    if (c.has(0x100) && c.affords(46))
        if (Unit *u = scan(k, [&](const Unit *u) {
                const uint32_t f = tflags(u);
                return hostile_to(c.p, u) && (f & UTF_ARMED) && (f & UTF_ORGANIC) && !(u->ai_marks & MARK_46);
            })) {
            cast_on(k, 46, u);
            u->ai_marks |= MARK_46;
            return 1;
        }
    if (c.has(0x20) && c.affords(43)) {
        // A caster below half its hit points no longer minds friends near the target. With a
        // maximum of 60 that begins at 29.
        const bool hurt = k->hp < max_hp(k) / 2;
        if (Unit *u = scan(
                k, [&](const Unit *u) { return hostile_to(c.p, u) && (hurt || !friends_near(u, 3, c.p)); })) {
            cast_on(k, 43, u);
            return 1;
        }
    }
    // Cast only by an attacking, visible caster, on a friendly mobile unit that casts spells
    // itself or whose attack range is not 1.
    if (c.has(0x80) && c.affords(45) && !invisible(k) && k->ai_role == AIROLE_ATTACK)
        if (Unit *u = scan(k, [&](const Unit *u) {
                return !hostile_to(c.p, u) && !is_building(u) &&
                       ((tflags(u) & UTF_CASTER) || utype_attack_range[u->type] != 1);
            })) {
            cast_on(k, 45, u);
            mark_timer(u->t_invulnerable, 1);
            return 1;
        }
    if (strike_nearest(c, 47, 0x200, true)) return 1;
    if (c.has(0x10) && c.affords(42) && !invisible(k))
        if (Unit *u = scan(k, [&](const Unit *u) {
                // Two kinds of target fit: an enemy with a companion on a neighbouring tile, or a
                // friend with attack range 1 that is fighting. Units already shielded or with the
                // caster's friends within 2 tiles are left out.
                if (u->t_shield != 0 || friends_near(u, 2, c.p) || is_building(u)) return false;
                if (hostile_to(c.p, u)) return friends_near(u, 1, u->owner);
                return u->action == ACT_ENGAGE && utype_attack_range[u->type] == 1;
            })) {
            cast_on(k, 42, u);
            mark_timer(u->t_shield, 1);
            return 1;
        }
    if (c.has(0x40) && c.affords(44))
        if (Unit *u = scan(k, [&](const Unit *u) {
                return !invisible(k) && hostile_to(c.p, u) && !is_building(u) && u->t_speed >= 0 &&
                       u->action != ACT_STOP;
            })) {
            cast_on(k, 44, u);
            // The negative value fails the t_speed >= 0 test above, so other casters skip this
            // unit from now on.
            u->t_speed = -1;
            return 1;
        }
    return fallback(c);
}

// Same scheme as group_42 with another set of spells: the first that finds a target ends the
// decision.
int group_50(const Caster &c) {
    Unit *k = c.k;
    if (invisible(k)) {
        if (strike_nearest(c, 56, 0x80000, false)) return 1;
        if (c.has(0x8000) && c.affords(52) && probe_cast(c, 52, MARK_52, [&](const Unit *u) {
                return !friends_near(u, 4, c.p) && !(u->ai_marks & MARK_52) &&
                       (tflags(u) & (UTF_WORKER | UTF_GOLD_DEPOT));
            }))
            return 1;
    }
    if (c.has(0x2000) && c.affords(50))
        if (Unit *u = scan(k, [](const Unit *u) {
                // The masked state must be exactly US_DYING; a record that is also dead, free or
                // inside something does not qualify.
                return u->type == TYPE_CORPSE && (u->state & US_OFF_MAP) == US_DYING &&
                       !(u->ai_marks & MARK_50);
            })) {
            cast_at(k, 50, u->tx, u->ty);
            u->ai_marks |= MARK_50;
            return 1;
        }
    if (c.has(0x20000) && c.affords(54) && !invisible(k))
        if (Unit *u = scan(k, [&](const Unit *u) {
                // Picks a fighting friend at half its hit points or less, for instance 30 of 60,
                // that has no such timer running.
                return !hostile_to(c.p, u) && u->t_invulnerable == 0 && u->action == ACT_ENGAGE &&
                       u->hp <= max_hp(u) / 2;
            })) {
            cast_on(k, 54, u);
            mark_timer(u->t_invulnerable, 1);
            return 1;
        }
    if (strike_nearest(c, 56, 0x80000, true)) return 1;
    if (c.has(0x4000) && c.affords(51)) {
        auto organic_enemy = [&](const Unit *u) {
            return hostile_to(c.p, u) && (tflags(u) & UTF_ORGANIC) && !(u->ai_marks & MARK_51);
        };
        // Prefers an enemy with a companion next to it. Only a visible caster settles for a lone
        // one on the second scan.
        Unit *u = scan(k, [&](const Unit *u) { return organic_enemy(u) && friends_near(u, 1, u->owner); });
        if (!u && !invisible(k)) u = scan(k, organic_enemy);
        if (u) {
            cast_on(k, 51, u);
            u->ai_marks |= MARK_51;
            return 1;
        }
    }
    // Uses the nearest enemy rather than a scan, and gives up if the caster's friends stand within
    // 4 tiles of it.
    if (c.has(0x8000) && c.affords(52))
        if (Unit *e = ai_nearest_enemy(k);
            e && hostile_to(c.p, e) && !friends_near(e, 4, c.p) && !(e->ai_marks & MARK_52)) {
            cast_on(k, 52, e);
            e->ai_marks |= MARK_52;
            return 1;
        }
    if (c.has(0x10000) && c.affords(53))
        if (Unit *u = scan(k, [&](const Unit *u) {
                return !invisible(k) && !hostile_to(c.p, u) && u->t_speed == 0 && u->action == ACT_ENGAGE;
            })) {
            cast_on(k, 53, u);
            // Takes the unit out of the t_speed == 0 test above, so the next caster chooses
            // another.
            u->t_speed = 1;
            return 1;
        }
    return fallback(c);
}

// This group has no fallback: a caster short of mana returns 0 and neither turns on an attacker
// nor retreats.
int group_38(const Caster &c) {
    Unit *k = c.k;
    if (invisible(k) && c.has(0x8) && c.affords(41) && probe_cast(c, 41, MARK_41, [](const Unit *u) {
            return (tflags(u) & UTF_UNDEAD) && !(u->ai_marks & MARK_41);
        }))
        return 1;
    if (c.has(0x2) && c.affords(39) && !invisible(k))
        if (Unit *u = scan(k, [&](const Unit *u) {
                // Friendly, organic, below full hit points and not yet claimed by another caster
                // through the marker.
                return !hostile_to(c.p, u) && (tflags(u) & UTF_ORGANIC) && u->hp < max_hp(u) &&
                       !(u->ai_marks & MARK_39);
            })) {
            cast_on(k, 39, u);
            u->ai_marks |= MARK_39;
            return 1;
        }
    if (c.has(0x8) && c.affords(41))
        if (Unit *u = scan(k, [&](const Unit *u) {
                return hostile_to(c.p, u) && (tflags(u) & UTF_UNDEAD) && !(u->ai_marks & MARK_41);
            })) {
            cast_on(k, 41, u);
            u->ai_marks |= MARK_41;
            return 1;
        }
    // Tried only at full mana of 255. This is the probe written out with its own conditions; a
    // visible caster and ten passing draws are needed, and the first failure ends the decision.
    if (c.mana == FULL_MANA && c.has(0x1) && spell_mana_cost(38) <= FULL_MANA) {
        Unit *u = nullptr;
        for (int n = 0; n < PROBE_DRAWS; ++n) {
            u = unit_at_slot(rng_next(RNG_SITE_PROBE) % UNIT_SLOTS);
            if (invisible(k) || !u || (u->state & US_OFF_MAP) || !hostile_to(c.p, u) ||
                (u->ai_marks & MARK_38))
                return 0;
        }
        cast_at(k, 38, u->tx, u->ty);
        u->ai_marks |= MARK_38;
        return 1;
    }
    return 0;
}

// The worker probe can run twice for an invisible caster, here and again further down, each time
// with fresh draws. A visible caster gets only the later one.
int group_48(const Caster &c) {
    Unit *k = c.k;
    auto worker = [](const Unit *u) { return (tflags(u) & UTF_WORKER) != 0; };
    if (invisible(k) && c.has(0x40000) && c.affords(55) && probe_cast(c, 55, 0, worker)) return 1;
    if (c.has(0x800) && c.affords(49) && !invisible(k))
        if (Unit *u = scan(k, [&](const Unit *u) {
                return !hostile_to(c.p, u) && (tflags(u) & UTF_ORGANIC) && u->t_damage_boost == 0 &&
                       u->action == ACT_ENGAGE;
            })) {
            cast_on(k, 49, u);
            // A nonzero boost keeps the unit out of the scan above.
            u->t_damage_boost = 1;
            return 1;
        }
    if (c.has(0x40000) && c.affords(55) && probe_cast(c, 55, 0, worker)) return 1;
    // At full mana, spell 48 is set pending directly on the caster, with no target search and no
    // ord_command.
    if (c.mana == FULL_MANA && c.has(0x400)) {
        ord_set_pending(k, 48);
        return 1;
    }
    return 0;
}

} // namespace

// Gives one caster its decision and returns 1 when it was handled, 0 when it has nothing to do or
// its type is no caster. The owner check protects the lookup in player_researched.
int ai_caster_tick(Unit *k) {
    if (!k || (k->state & US_OFF_MAP) || k->owner >= UNIT_OWNERS) return 0;
    const Caster c{k, k->owner, k->mana, player_researched[k->owner]};
    switch (k->type) {
    case 10:
    case 24:
        return group_42(c);
    case 11:
    case 21:
        return group_50(c);
    case 12:
    case 44:
        return group_38(c);
    case 13:
    case 23:
        return group_48(c);
    default:
        return 0;
    }
}
