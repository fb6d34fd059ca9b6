// Combat: damage terms and rolls, blows against units and walls, reach and
// target scores, and the reactions to an attacker.
#include "engine/combat.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ai.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

constexpr uint32_t RNG_SITE_DAMAGE = 65;
constexpr uint32_t RNG_SITE_FLEE = 16;
constexpr int GOD_MODE_BONUS = 200;
constexpr int FLEE_TILES = 4;
constexpr int COMPUTER_HELP_RADIUS = 13;
constexpr int GUARD_HELP_DISTANCE = 4;
constexpr int MISSILE_KINDS_WITH_RANGE = 30; // missile codes from here on have no minimum range
constexpr uint8_t ATTACK_GROUND = 0x1, ATTACK_NAVAL = 0x2, ATTACK_AIR = 0x4;

bool known_type(int type) {
    return type >= 0 && type < UTYPE_COUNT;
}
bool is_player(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}
uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
// Controller kind of the unit's owner; owners outside the table count as nobody.
int owner_kind(const Unit *u) {
    return is_player(u->owner) ? int(player_kind[u->owner]) : int(SLOT_NOBODY);
}
int level(const uint8_t (&row)[MAX_PLAYERS], int owner) {
    return is_player(owner) ? row[owner] : 0;
}
bool hostile(int a, int b) {
    return is_player(a) && is_player(b) && HostilityMatrix[a][b] != 0;
}
bool on_map(const Unit *u) {
    return u && !(u->state & US_OFF_MAP);
}
bool god_mode() {
    return (cheat_flags & CHEAT_HUMAN_ADVANTAGE) != 0;
}
bool is_pierce_type(int t) {
    return t == 8 || t == 9 || t == 18 || t == 19;
}
int type_w(int type) {
    return known_type(type) && utype_size[type][0] > 0 ? utype_size[type][0] : 1;
}
int type_h(int type) {
    return known_type(type) && utype_size[type][1] > 0 ? utype_size[type][1] : 1;
}
int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
int min255(int v) {
    return v > 255 ? 255 : v;
}
// A blow's source that still names a unit; a freed record names nobody.
bool source_present(const Unit *u) {
    return u && !(u->state & US_FREE) && is_player(u->owner);
}

// B(u): basic damage with the owner's weapon upgrades, doubled while boosted.
int basic_damage(const Unit *u) {
    const int t = u->type, o = u->owner;
    if (!known_type(t)) return 0;
    int b = 0;
    if (!(t == TYPE_SWITCH_WEAPON && level(player_upgrade_level_0, o))) {
        b = utype_basic_damage[t];
        if (utype_weapons_upgradable[t]) {
            const uint32_t f = utype_flags[t];
            if (f & UTF_NAVAL)
                b += 5 * level(player_upgrade_level_6, o);
            else if (f & UTF_KIND2)
                b += 15 * level(player_upgrade_level_4, o);
            else if (!is_pierce_type(t))
                b += 2 * level(player_upgrade_level_10, o);
        }
    }
    return u->t_damage_boost ? 2 * b : b;
}

// P(u): piercing damage; type 18's switched weapon pierces with its basic damage.
int piercing_damage(const Unit *u) {
    const int t = u->type, o = u->owner;
    if (!known_type(t)) return 0;
    int p = utype_piercing_damage[t];
    if (is_pierce_type(t)) p += level(player_upgrade_level_11, o);
    if (t == TYPE_SWITCH_WEAPON && level(player_upgrade_level_0, o))
        p += utype_basic_damage[TYPE_SWITCH_WEAPON];
    return u->t_damage_boost ? 2 * p : p;
}

// The ground layer's coast bit under the unit; off the map counts as no coast.
bool on_coast(const Unit *u) {
    return map_inside(u->tx, u->ty) && (TileFlagMap[map_index(u->tx, u->ty)] & TF_COAST);
}

void order_at(Unit *unit, Unit *target, ActIssueFn issue) {
    ord_command(unit, target->tx, target->ty, target, issue);
}

// Bit i set where byte i of `v` is not zero: the top bit of each byte says
// whether the byte is nonzero, and the multiply gathers those bits, byte i
// into bit 56 + i (no two products meet, so nothing carries).
uint32_t nonzero_bytes(uint64_t v) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, TOP = 0x8080808080808080ull;
    const uint64_t top = (((v & LOW7) + LOW7) | v) & TOP;
    return uint32_t(((top >> 7) * 0x0102040810204080ull) >> 56);
}

// Every hostile owner of `owner`, as owner bits; searches ask for it every
// time, so the row is read eight bytes at a time.
uint16_t hostile_owners(int owner) {
    static_assert(MAX_PLAYERS == 16);
    if (!is_player(owner)) return 0;
    uint64_t lo, hi;
    std::memcpy(&lo, &HostilityMatrix[owner][0], 8);
    std::memcpy(&hi, &HostilityMatrix[owner][8], 8);
    if constexpr (std::endian::native == std::endian::little)
        return uint16_t(nonzero_bytes(lo) | nonzero_bytes(hi) << 8);
    uint16_t m = 0;
    for (int p = 0; p < MAX_PLAYERS; ++p)
        if (HostilityMatrix[owner][p] != 0) m |= uint16_t(1u << p);
    return m;
}

bool box_meets(const Unit *c, int x0, int y0, int x1, int y1) {
    const int cw = type_w(c->type), ch = type_h(c->type);
    return !(c->tx > x1 || c->tx + cw - 1 < x0 || c->ty > y1 || c->ty + ch - 1 < y0);
}

// The target search over depth-list positions [first, last]: the highest
// score wins, the earliest position among equals, and `best` (the attacker)
// keeps its place unless beaten.
Unit *scan_rows(const TargetSearch &search, int x0, int y0, int x1, int y1, int first, int last, Unit *best,
                int best_score) {
    for (int k = first; k <= last && k < UNIT_SLOTS; ++k) {
        Unit *c = unit_at_slot(zlist_units[k]);
        if (!c || !box_meets(c, x0, y0, x1, y1)) continue;
        const int s = combat_target_score(&search, c);
        if (s > best_score) {
            best = c;
            best_score = s;
        }
    }
    return best;
}

// What combat_target_score reads of the searcher, read once per search.
struct Searcher {
    const TargetSearch *search;
    const Unit *unit;
    int owner;
    uint8_t fog_bit;
    bool fogged; // players 0-7 see through their fog
    bool known;  // a searcher of no known type attacks nothing
    uint8_t attack_mask;
    bool submerged, flyer;
};

Searcher searcher_of(const TargetSearch &search) {
    const Unit *s = search.searcher;
    const int o = s->owner;
    const bool known = known_type(s->type);
    return {&search,
            s,
            o,
            fog_player_bit(o),
            o >= 0 && o < ACTIVE_PLAYERS,
            known,
            known ? utype_attack_mask[s->type] : uint8_t(0),
            (tflags(s) & UTF_SUBMERGED) != 0,
            (tflags(s) & UTF_FLYER) != 0};
}

// The score of a candidate the searcher can attack, at box distance `d`: 0
// inside the minimum range; else its class (armed ones first, in reach above
// out of reach, flyers and submerged above the rest), its type's priority,
// less a quarter of the squared distance, and never below 1.
int score_at_distance(const TargetSearch &search, uint32_t cf, int type, int d) {
    if (d < search.min_range) return 0;
    int cls = 0;
    if (cf & UTF_ARMED) {
        if (d > search.radius)
            cls = 0x10000;
        else if (cf & (UTF_FLYER | UTF_SUBMERGED))
            cls = 0x30000;
        else
            cls = 0x20000;
    }
    const int priority = known_type(type) ? utype_target_priority[type] : 0;
    const int score = cls + priority - d * d / 4;
    return score > 0 ? score : 1;
}

// combat_target_score with the searcher's part worked out beforehand; the
// check build compares every indexed search with the walk that scores
// through combat_target_score itself.
int score_for(const Searcher &sr, const Unit *c) {
    const int o = sr.owner;
    if (!hostile(o, c->owner)) return 0;
    if (c->state & US_OFF_MAP) return 0;
    if ((c->hidden_from & sr.fog_bit) || (sr.fogged && !((c->seen_by >> o) & 1))) return 0;
    if (!sr.known) return 0;
    const uint32_t cf = tflags(c);
    const uint8_t m = sr.attack_mask;
    bool can;
    if (c->flags & UF_AIR)
        can = m & ATTACK_AIR;
    else if (sr.submerged)
        can = cf & (UTF_NAVAL | UTF_OIL_PLATFORM | UTF_COASTAL);
    else if ((cf & UTF_TRANSPORT) && on_coast(c))
        can = m & (ATTACK_GROUND | ATTACK_NAVAL);
    else if (c->flags & UF_NAVAL)
        can = m & ATTACK_NAVAL;
    else
        can = m & ATTACK_GROUND;
    if (!can) return 0;
    if (sr.flyer && (cf & UTF_FLYER) && !(cf & UTF_ARMED)) return 0;
    return score_at_distance(*sr.search, cf, c->type,
                             place_box_distance(map_pack(sr.unit->tx, sr.unit->ty), c));
}

// The same choice through the index: only hostile units filed in the cells
// the window touches (widened by the largest footprint) are scored.
Unit *scan_index(const TargetSearch &search, uint16_t enemies, int x0, int y0, int x1, int y1, int first,
                 int last, Unit *best, int best_score) {
    if (!enemies) return best;
    const Searcher sr = searcher_of(search);
    // The caller has asked the owner bits of this window already; the gather
    // finds nothing where they are clear.
    const int fx0 = x0 - unit_index_max_w() + 1, fy0 = y0 - unit_index_max_h() + 1;
    uint16_t slots[UNIT_SLOTS];
    int16_t positions[UNIT_SLOTS];
    const int n = unit_index_gather(fx0, fy0, x1, y1, enemies, first, last, slots, positions);
    Unit *found = nullptr;
    int found_score = 0, found_pos = UNIT_SLOTS;
    for (int i = 0; i < n; ++i) {
        Unit *c = &unit_table[slots[i]];
        if (!box_meets(c, x0, y0, x1, y1)) continue;
        const int s = score_for(sr, c);
        if (s > found_score || (s == found_score && s != 0 && positions[i] < found_pos)) {
            found = c;
            found_score = s;
            found_pos = positions[i];
        }
    }
    return found_score > best_score ? found : best;
}

[[noreturn]] void index_mismatch(const char *where, const Unit *unit, const Unit *plain, const Unit *found) {
    std::fprintf(stderr, "%s: the index answers slot %d for slot %d, the depth list slot %d\n", where,
                 unit_slot(found), unit_slot(unit), unit_slot(plain));
    std::abort();
}

} // namespace

#ifdef ZV_INDEX_CHECK
int combat_index_check = 1;
#else
int combat_index_check = 0;
#endif

// ---- Damage ---------------------------------------------------------------------------

int combat_attack_rating(const Unit *unit) {
    if (!unit) return 0;
    if (god_mode()) return owner_kind(unit) == SLOT_HUMAN ? min255(basic_damage(unit) + GOD_MODE_BONUS) : 0;
    return min255(basic_damage(unit) + piercing_damage(unit));
}

int combat_armor(const Unit *unit) {
    if (!unit || !known_type(unit->type)) return 0;
    const int t = unit->type;
    int a = utype_armor[t];
    if (utype_armor_upgradable[t]) {
        if (utype_flags[t] & UTF_NAVAL)
            a += 5 * level(player_upgrade_level_7, unit->owner);
        else
            a += 2 * level(player_upgrade_level_8, unit->owner);
    }
    return a;
}

int combat_roll_damage(const Unit *attacker, const Unit *target) {
    if (!attacker) return 0;
    const int basic = basic_damage(attacker);
    const int over_armor = target ? basic - combat_armor(target) : basic;
    const int kept = over_armor > 0 ? over_armor : 0;
    int b;
    if (god_mode()) {
        if (owner_kind(attacker) != SLOT_HUMAN) return 0;
        b = (target ? kept : basic) + GOD_MODE_BONUS;
    } else {
        b = (target ? kept : basic) + piercing_damage(attacker);
    }
    if (b <= 0) return 0;
    const int r = (b + 1) / 2;
    const int d = r + int(rng_next(RNG_SITE_DAMAGE) % uint32_t(r + 1));
    return min255(d);
}

void combat_apply_damage(Unit *attacker, Unit *target, int damage) {
    if (!target || (target->state & US_NOT_ALIVE)) return;
    if (custom_game == 0 && target->type == TYPE_GUARDED &&
        (!attacker || attacker->type != TYPE_GUARD_BREAKER)) {
        for (uint32_t m : COMBAT_GUARDED_MAPS)
            if (map_id == m) return;
    }
    if (target->state & US_INSIDE) return;
    combat_call_help(target, attacker);
    const int d = damage & 0xFF;
    if (target->t_invulnerable != 0 || d == 0) return;
    if (d < target->hp) {
        target->hp = uint16_t(target->hp - d);
        if (target->owner == local_player && !hook_is_demo()) target->state |= US_ATTACKED;
        hook_unit_attacked(target);
        return;
    }
    // The kill goes to the player whose unit struck; a blow whose source has
    // left the table (a missile outliving its shooter's record) credits nobody.
    const bool credited = source_present(attacker);
    if (credited) stats_credit_kill(attacker->owner, target);
    unit_destroy_if_alive(target);
    if (credited && unit_alive(attacker)) ord_target_valid(attacker);
}

void combat_damage_wall(int x, int y, int damage) {
    if (!map_inside(x, y)) return;
    const int i = map_index(x, y);
    if (!(TileFlagMap[i] & TF_WALL)) return;
    const int d = damage & 0xFF;
    const int gain = d < 4 ? 1 : (d / 4) & 0x3F;
    const int count = (map_tiles[i] >> WALL_DAMAGE_SHIFT) + gain;
    if (count >= WALL_DAMAGE_FALLS) {
        tile_wall_destroyed(x, y);
        return;
    }
    map_tiles[i] = uint16_t((map_tiles[i] & TILE_NUMBER_MASK) | (count << WALL_DAMAGE_SHIFT));
}

// ---- Reach and scores -----------------------------------------------------------------

int combat_weapon_range(const Unit *unit) {
    if (!unit || !known_type(unit->type)) return 0;
    const int t = unit->type;
    int r = utype_attack_range[t];
    if ((t == 18 || t == 19) && level(player_upgrade_level_2, unit->owner)) ++r;
    return r;
}

int combat_can_attack(const Unit *attacker, const Unit *target) {
    if (!attacker || !target || !known_type(attacker->type)) return 0;
    const uint8_t m = utype_attack_mask[attacker->type];
    if (target->flags & UF_AIR) return (m & ATTACK_AIR) ? 1 : 0;
    if (tflags(attacker) & UTF_SUBMERGED)
        return (tflags(target) & (UTF_NAVAL | UTF_OIL_PLATFORM | UTF_COASTAL)) ? 1 : 0;
    if ((tflags(target) & UTF_TRANSPORT) && on_coast(target))
        return (m & (ATTACK_GROUND | ATTACK_NAVAL)) ? 1 : 0;
    if (target->flags & UF_NAVAL) return (m & ATTACK_NAVAL) ? 1 : 0;
    return (m & ATTACK_GROUND) ? 1 : 0;
}

int combat_target_score(const TargetSearch *search, const Unit *candidate) {
    if (!search || !search->searcher || !candidate) return 0;
    const Unit *s = search->searcher;
    const int o = s->owner;
    if (!hostile(o, candidate->owner)) return 0;
    if (candidate->state & US_OFF_MAP) return 0;
    if ((candidate->hidden_from & fog_player_bit(o)) || !fog_unit_seen_by(candidate, o)) return 0;
    if (!combat_can_attack(s, candidate)) return 0;
    const uint32_t cf = tflags(candidate);
    if ((tflags(s) & UTF_FLYER) && (cf & UTF_FLYER) && !(cf & UTF_ARMED)) return 0;
    return score_at_distance(*search, cf, candidate->type,
                             place_box_distance(map_pack(s->tx, s->ty), candidate));
}

// ---- Attackers and target choice --------------------------------------------------------

int combat_attacker_alive(Unit *unit) {
    if (!unit || unit->attacker == UNIT_REF_NONE) return 0;
    if (on_map(unit_attacker(unit))) return 1;
    unit->attacker = UNIT_REF_NONE;
    return 0;
}

Unit *combat_best_target(Unit *unit, int flag) {
    if (!unit) return nullptr;
    const uint32_t tf = tflags(unit);
    if ((tf & UTF_MOBILE) && unit->attacker != UNIT_REF_NONE) combat_attacker_alive(unit);
    const uint32_t af = act_attributes(unit->action).attributes;
    if (!(af & AF_AUTO_ACQUIRE)) return nullptr;

    TargetSearch search{unit, combat_weapon_range(unit), 0};
    const int missile = known_type(unit->type) ? utype_missile[unit->type] : MISSILE_KINDS_WITH_RANGE;
    if (missile < MISSILE_KINDS_WITH_RANGE) {
        const int min = msl_kind_min_range(missile);
        if (min != 0) search.min_range = min - 1;
    }
    int w;
    if (flag == 1)
        w = search.radius;
    else if (owner_kind(unit) == SLOT_COMPUTER)
        w = known_type(unit->type) ? utype_reaction_computer[unit->type] : 0;
    else if ((af & AF_MOVES) && !(af & AF_BIT10))
        w = known_type(unit->type) ? utype_reaction_moving[unit->type] : 0;
    else
        w = search.radius;
    const int e = (tf & UTF_TOWER) ? 1 : 0;
    const int last = map_side() - 1;
    if (last < 0) return nullptr;
    const int x0 = clamp(unit->tx - w, 0, last), x1 = clamp(unit->tx + w + e, 0, last);
    const int y0 = clamp(unit->ty - w, 0, last), y1 = clamp(unit->ty + w + e, 0, last);

    Unit *best = nullptr;
    int best_score = 0;
    if (flag == 0) {
        Unit *a = unit_attacker(unit);
        if (on_map(a)) {
            const int s = combat_target_score(&search, a);
            if (s != 0) {
                best = a;
                best_score = s;
            }
        }
    }
    // No hostile owner filed near the window: nothing to score, and the row
    // search can be skipped (the check build still compares with the walk).
    const bool indexed = unit_index_valid();
    const uint16_t enemies = indexed ? hostile_owners(unit->owner) : 0;
    if (indexed && !combat_index_check) {
        if (!enemies) return best;
        if (!unit_index_any(x0 - unit_index_max_w() + 1, y0 - unit_index_max_h() + 1, x1, y1, enemies))
            return best;
    }
    int first = 0, lastk = -1;
    if (!zlist_find_rows(y0, y1, &first, &lastk)) return best;
    if (!indexed) return scan_rows(search, x0, y0, x1, y1, first, lastk, best, best_score);
    Unit *found = scan_index(search, enemies, x0, y0, x1, y1, first, lastk, best, best_score);
    if (combat_index_check) {
        Unit *plain = scan_rows(search, x0, y0, x1, y1, first, lastk, best, best_score);
        if (plain != found) index_mismatch("combat_best_target", unit, plain, found);
    }
    return found;
}

// ---- Reactions --------------------------------------------------------------------------

int combat_react(Unit *unit) {
    if (!unit || unit->attacker == UNIT_REF_NONE) return 0;
    const uint32_t tf = tflags(unit);
    if (on_map(unit_attacker(unit)) && owner_kind(unit) != SLOT_NOBODY && (tf & UTF_ARMED) &&
        !(tf & UTF_BUILDING)) {
        if (tf & UTF_NON_FIGHTER) return combat_flee_or_strike(unit);
        Unit *t = combat_best_target(unit, 0);
        if (t && t != unit_target(unit)) {
            order_at(unit, t, act_issue_fn(ACT_ENGAGE));
            return 1;
        }
        return 0;
    }
    unit->attacker = UNIT_REF_NONE;
    return 0;
}

int combat_flee_or_strike(Unit *unit) {
    if (!combat_attacker_alive(unit)) return 0;
    Unit *a = unit_attacker(unit);
    const bool duel_unit = unit->type == TYPE_DUEL_FIRST || unit->type == TYPE_DUEL_SECOND;
    const bool duel_attacker = a->type == TYPE_DUEL_FIRST || a->type == TYPE_DUEL_SECOND;
    if (duel_unit && duel_attacker) {
        order_at(unit, a, act_issue_fn(ACT_ATTACK));
        return 1;
    }
    const int act = unit->action;
    bool idle;
    if (owner_kind(unit) == SLOT_COMPUTER)
        idle = act == ACT_STOP;
    else
        idle = act == ACT_STOP || act == ACT_FOLLOW_GUARD || act == ACT_REPAIR ||
               (act == ACT_HARVEST && unit->target == UNIT_REF_NONE);
    if (!idle) return 0;

    // The attacker faces its victim, so its facing points away from itself.
    const int k = (unit->flags & UF_BIG_STEP) ? 2 : 1;
    const int dir = a->facing & 7;
    const int last = map_side() > 0 ? map_side() - 1 : 0;
    const bool even = (unit->flags & (UF_AIR | UF_NAVAL)) != 0;
    int x = unit->tx + FLEE_TILES * k * ACT_DIR_DX[dir] + int(rng_next(RNG_SITE_FLEE) & 7) - 2;
    x = clamp(x, 0, last);
    int y = unit->ty + FLEE_TILES * k * ACT_DIR_DY[dir] + int(rng_next(RNG_SITE_FLEE) & 7) - 2;
    y = clamp(y, 0, last);
    if (even) {
        x &= ~1;
        y &= ~1;
    }
    ord_command(unit, x, y, nullptr, act_issue_fn(ACT_MOVE));
    unit->attacker = UNIT_REF_NONE;
    return 1;
}

void combat_auto_acquire(Unit *unit, ActIssueFn issue) {
    if (!unit) return;
    // A recorded attacker out of reach, even one that is gone: the unit runs
    // (a gone attacker is only forgotten) and looks for nothing this step.
    if (Unit *a = unit_attacker(unit); a && !combat_can_attack(unit, a)) {
        combat_flee_or_strike(unit);
        return;
    }
    const uint32_t tf = tflags(unit);
    if (tf & (UTF_WORKER | UTF_TANKER)) {
        if (owner_kind(unit) == SLOT_COMPUTER) ai_worker_decide(unit);
        combat_react(unit);
        return;
    }
    if (unit->t_invisible != 0) return;
    const int t = unit->type;
    if (t == 10 || t == 11 || t == 21 || t == 24) {
        Unit *c = combat_best_target(unit, 0);
        if (c && c != unit_target(unit)) {
            const uint32_t cf = tflags(c);
            if (!(cf & UTF_ARMED) || (cf & UTF_NON_FIGHTER)) order_at(unit, c, issue);
        }
        combat_react(unit);
        return;
    }
    if (!(tf & UTF_NON_FIGHTER)) {
        if (tf & UTF_ARMED) {
            Unit *c = combat_best_target(unit, 0);
            if (c && c != unit_target(unit)) order_at(unit, c, issue);
        }
        return;
    }
    combat_react(unit);
}

void combat_call_help(Unit *victim, Unit *attacker) {
    if (!victim) return;
    if (combat_attacker_alive(victim)) return;
    // Nobody to record or to send friends at: a source that is gone or off the map.
    if (!source_present(attacker) || !on_map(attacker)) return;
    if (!hostile(victim->owner, attacker->owner) || !on_map(victim)) return;
    const int kind = owner_kind(victim);
    if (kind == SLOT_HUMAN && (tflags(attacker) & UTF_BUILDING)) return;
    victim->attacker = unit_ref(attacker);

    int e;
    if (kind == SLOT_COMPUTER) {
        e = COMPUTER_HELP_RADIUS;
        if (tflags(attacker) & UTF_SUBMERGED) ai_call_helper(victim);
    } else {
        e = (tflags(victim) & UTF_NAVAL) ? 4 : 2;
    }
    const int last = map_side() - 1;
    if (last < 0) return;
    const int w = type_w(victim->type), h = type_h(victim->type);
    const int x0 = clamp(victim->tx - e, 0, last), x1 = clamp(victim->tx + w + e - 1, 0, last);
    const int y0 = clamp(victim->ty - e, 0, last), y1 = clamp(victim->ty + h + e - 1, 0, last);
    int first = 0, lastk = -1;
    if (!zlist_find_rows(y0, y1, &first, &lastk)) return;
    const ActIssueFn engage = act_issue_fn(ACT_ENGAGE);
    for (int k = first; k <= lastk && k < UNIT_SLOTS; ++k) {
        Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u == victim || !unit_alive(u) || u->owner != victim->owner) continue;
        if (u->tx < x0 || u->tx > x1 || u->ty < y0 || u->ty > y1) continue;
        if ((u->action != ACT_STOP && u->action != ACT_FOLLOW_GUARD) || u->pending != ACT_NONE) continue;
        const uint32_t f = tflags(u);
        if (!(f & UTF_ARMED) || (f & (UTF_NON_FIGHTER | UTF_TOWER))) continue;
        if (u->attacker != UNIT_REF_NONE || !combat_can_attack(u, attacker)) continue;
        if (kind == SLOT_COMPUTER && (u->ai_flags & AIFLAG_GUARD)) {
            if (place_box_distance(map_pack(u->tx, u->ty), victim) > GUARD_HELP_DISTANCE) continue;
            ai_set_role_2(u);
        }
        order_at(u, attacker, engage);
    }
}
