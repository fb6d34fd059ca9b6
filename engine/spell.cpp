// Spells: paying mana, the issue handler and ticks of the spell actions, the
// effect of each spell and the mine table. The effects run at the strike step
// of the cast animation; a spell ends by setting pending action 2, except the
// two storms, which repeat every cycle until the mana runs short.
#include "engine/spell.h"

#include "engine/combat.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"

// Indexed by spell code minus SPELL_FIRST, so the first entry is code 38 and the last is 56. Mana
// is held in 8 bits, so a cost above 255 could never be paid. Heal (39) and smite (41) do not read
// their entries: they charge 6 and 4 mana per health point with literals of their own.
const uint8_t SpellCostTable[SPELL_COUNT] = {70, 6,  5,  4,   80,  100, 50,  200, 200, 25,
                                             70, 50, 50, 100, 100, 50,  100, 200, 25};

namespace {

constexpr uint32_t CHEAT_FULL_MANA = 0x8;
constexpr int REVEAL_SIZE = 19;
constexpr int HEAL_MAX = 40;
constexpr int SMITE_RINGS = 4;
constexpr int TIMER_SHIELD = 500, TIMER_INVISIBLE = 2000, TIMER_BOOST = 1000, TIMER_SPEED = 1000,
              TIMER_INVULNERABLE = 500;
constexpr int STORM_PIECES = 5, STORM_FOLLOWERS = 10;
constexpr int TYPE_SUMMONED = 45, TYPE_RAISED = 55, TYPE_TRANSFORMED = 57;
// A squared distance in tiles: 36 is a radius of 6. An offset of (4, 4) gives 32 and is in reach,
// (5, 4) gives 41 and is not.
constexpr int RAISE_DISTANCE2 = 36;
constexpr int DRAIN_TOTAL = 50;
// The drained square is 5 by 5 tiles with a ground and an air look-up on each, at most 50
// candidates, so the list cannot fill up. A wider square needs a larger list.
constexpr int DRAIN_LIST_MAX = 51;
constexpr int EFFECT_HEAL = 9, EFFECT_SMITE = 8, EFFECT_SPARKLE = 22, EFFECT_MINE = 11, EFFECT_BLAST = 23;
constexpr int MINE_BLAST = 50;
constexpr uint8_t REDRAW_SPRITE = 0x20;
constexpr int MINE_PATTERN[5][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
// The seven points of the reveal spell, from the aim tile.
constexpr int REVEAL_POINTS[7][2] = {{0, 0}, {0, -8}, {0, 8}, {6, 4}, {6, -4}, {-6, 4}, {-6, -4}};

uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
// An unknown type or an empty size entry counts as one tile, so callers never get a zero width.
int type_w(int type) {
    return type < UTYPE_COUNT && utype_size[type][0] > 0 ? utype_size[type][0] : 1;
}
int type_h(int type) {
    return type < UTYPE_COUNT && utype_size[type][1] > 0 ? utype_size[type][1] : 1;
}
int tile_centre(int t) {
    return t * TILE_PIXELS + 16;
}

void stop(Unit *c) {
    ord_set_pending(c, ACT_STOP);
}
// Too little mana ends the spell without cost.
bool pay(Unit *c, int cost) {
    // The test comes before the subtraction because mana is unsigned 8-bit and would wrap round.
    // Target spells call present_target first, so a target that is gone costs nothing.
    if (c->mana < cost) {
        stop(c);
        return false;
    }
    c->mana = uint8_t(c->mana - cost);
    return true;
}
// The target of a target spell when it is on the map; otherwise the spell only stops.
Unit *present_target(Unit *c) {
    Unit *t = unit_target(c);
    if (t && !(t->state & US_OFF_MAP)) return t;
    stop(c);
    return nullptr;
}
// The usual ending of a target spell: a sparkle and the spell's sound on the target.
void mark(Unit *t, int code) {
    msl_spawn_on_unit(t, EFFECT_SPARKLE);
    hook_spell_sound(t, code);
}

// ---- Effects --------------------------------------------------------------------------

void spell_reveal(Unit *c) {
    if (!pay(c, SpellCostTable[38 - SPELL_FIRST])) return;
    stop(c);
    const int side = map_side();
    for (const auto &p : REVEAL_POINTS) {
        const int x = c->goal_x + p[0], y = c->goal_y + p[1];
        // Points beyond the map edge are skipped without any refund; near a corner the same mana
        // simply reveals less.
        if (x < 0 || y < 0 || x >= side || y >= side) continue;
        fog_reveal(x, y, REVEAL_SIZE, c->owner);
        const int px = x * TILE_PIXELS + 8, py = y * TILE_PIXELS + 8;
        msl_spawn_at(px, py, EFFECT_SPARKLE);
        hook_spell_sound_at(px, py, 38);
    }
}

void spell_heal(Unit *c) {
    Unit *t = present_target(c);
    if (!t) return;
    stop(c);
    if (t->type >= UTYPE_COUNT || t->hp >= utype_hit_points[t->type]) return;
    // The healing is the least of the missing health, a sixth of the mana, and 40. With 30 health
    // missing and 100 mana it is 16, which costs 96 and leaves 4 mana. The cap of 40 costs 240.
    int d = utype_hit_points[t->type] - t->hp;
    if (d > c->mana / 6) d = c->mana / 6;
    if (d > HEAL_MAX) d = HEAL_MAX;
    // Reached with less than 6 mana: no effect, no sound and no cost.
    if (d == 0) return;
    t->hp = uint16_t(t->hp + d);
    c->mana = uint8_t(c->mana - 6 * d);
    msl_spawn_on_unit(t, EFFECT_HEAL);
    hook_spell_sound(t, 39);
}

void spell_smite_tile(Unit *c, int x, int y) {
    Unit *u = map_ground_unit(x, y);
    if (!u || !(tflags(u) & UTF_UNDEAD)) return;
    msl_spawn_on_unit(u, EFFECT_SMITE);
    hook_spell_sound(u, 41);
    // The damage is the unit's whole health or all that the mana can buy at 4 per point. With 100
    // mana, a unit of 10 health takes 10 and leaves 60 mana; one of 60 health takes 25 and leaves
    // none. The mana charge uses this same b, worked out before the hit changes the health.
    const int b = u->hp < c->mana / 4 ? u->hp : c->mana / 4;
    combat_apply_damage(c, u, b);
    c->mana = uint8_t(c->mana - 4 * b);
}

// Strikes outward from the aim tile in square rings, up to 3 tiles away. Mana is spent per hit
// instead of through pay, so the spell reaches outer rings only while units nearer the centre have
// not used it up.
void spell_smite_undead(Unit *c) {
    stop(c);
    const int x = c->goal_x, y = c->goal_y;
    for (int r = 0; r < SMITE_RINGS && c->mana > 3; ++r) {
        if (r == 0) {
            // The aim tile is struck twice, and the unit on it is looked up afresh each time.
            spell_smite_tile(c, x, y);
            spell_smite_tile(c, x, y);
            continue;
        }
        for (int cx = x - r; cx <= x + r; ++cx) {
            spell_smite_tile(c, cx, y + r);
            spell_smite_tile(c, cx, y - r);
        }
        // The two rows above already covered the corners, so the columns leave them out and each
        // tile of a ring is struck once. Ring 1 is 3 + 3 + 1 + 1 = 8 tiles.
        for (int cy = y - r + 1; cy <= y + r - 1; ++cy) {
            spell_smite_tile(c, x + r, cy);
            spell_smite_tile(c, x - r, cy);
        }
    }
}

void spell_shield(Unit *c) {
    Unit *t = present_target(c);
    if (!t) return;
    stop(c);
    // A running shield is not renewed and flyers are refused; both are tested before pay, so the
    // mana is kept.
    if (t->t_shield != 0 || (tflags(t) & UTF_FLYER)) return;
    if (!pay(c, SpellCostTable[42 - SPELL_FIRST])) return;
    t->t_shield = TIMER_SHIELD;
    msl_spell_ray(c);
    hook_spell_sound(t, 42);
}

void spell_code43(Unit *c) {
    if (!pay(c, SpellCostTable[43 - SPELL_FIRST])) return;
    stop(c);
    msl_spell_bolt(c);
}

void spell_slow(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[44 - SPELL_FIRST])) return;
    stop(c);
    // One signed timer serves this spell and code 53: this one pushes it below zero, the other
    // above. A timer of 400 becomes -600, 1000 becomes 0, and a negative one restarts at -1000, so
    // repeated casts do not add up.
    t->t_speed = int16_t(t->t_speed < 0 ? -TIMER_SPEED : t->t_speed - TIMER_SPEED);
    mark(t, 44);
}

void spell_invisibility(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[45 - SPELL_FIRST])) return;
    stop(c);
    t->t_invisible = TIMER_INVISIBLE;
    mark(t, 45);
}

void spell_transform(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[46 - SPELL_FIRST])) return;
    stop(c);
    // The tile is read before the unit is destroyed, since the new unit and the sparkle are placed
    // there.
    const int x = t->tx, y = t->ty;
    unit_destroy_if_alive(t);
    t->state |= US_INSIDE;
    t->redraw |= REDRAW_SPRITE;
    unit_create(x * TILE_PIXELS, y * TILE_PIXELS, TYPE_TRANSFORMED, NEUTRAL_PLAYER);
    msl_spawn_at(tile_centre(x), tile_centre(y), EFFECT_SPARKLE);
    hook_spell_sound(t, 46);
}

// There is no stop after paying, so the action stays and the next cycle casts again. At 25 mana a
// cycle, 110 mana lasts four cycles, and the fifth call to pay finds 10 left and ends the spell.
void spell_code47(Unit *c) {
    if (!pay(c, SpellCostTable[47 - SPELL_FIRST])) return;
    hook_spell_sound(c, 47);
    for (int i = 0; i < STORM_PIECES; ++i) msl_spell_falling(c, STORM_FOLLOWERS);
}

void spell_summon(Unit *c) {
    if (!pay(c, SpellCostTable[48 - SPELL_FIRST])) return;
    stop(c);
    const uint32_t box = map_pack(type_w(TYPE_SUMMONED), type_h(TYPE_SUMMONED));
    // The mana is already paid here; when no unit can be placed nearby, only the sound is left
    // out.
    if (Unit *n = unit_create_near(c->tx, c->ty, TYPE_SUMMONED, c->owner, box)) hook_spell_sound(n, 48);
}

void spell_frenzy(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[49 - SPELL_FIRST])) return;
    stop(c);
    t->t_damage_boost = TIMER_BOOST;
    mark(t, 49);
}

// Pays per corpse, not once per cast: with 120 mana and a cost of 50, two corpses are used and 20
// mana remains. With no corpse in reach nothing is charged.
void spell_raise_corpses(Unit *c) {
    stop(c);
    const int cost = SpellCostTable[50 - SPELL_FIRST];
    for (Unit &corpse : unit_table) {
        if (c->mana < cost) break;
        // Of the US_OFF_MAP bits exactly US_DYING must be set; a corpse with another of them is
        // passed over.
        if (corpse.type != TYPE_CORPSE || (corpse.state & US_OFF_MAP) != US_DYING) continue;
        const int dx = corpse.tx - c->goal_x, dy = corpse.ty - c->goal_y;
        if (dx * dx + dy * dy > RAISE_DISTANCE2) continue;
        if (Unit *n = unit_create(corpse.tx * TILE_PIXELS, corpse.ty * TILE_PIXELS, TYPE_RAISED, c->owner)) {
            mark(n, 50);
            corpse.state |= US_INSIDE;
        }
        c->mana = uint8_t(c->mana - cost);
    }
}

struct DrainEntry {
    Unit *unit;
    int hp;
};

// A missile kind that flies to its target and hits it can carry a share;
// melee and the kinds that never reach a hit cannot.
bool carries_share(int kind) {
    if (kind < 0 || kind >= EFFECT_KINDS) return false;
    const int b = EffectKindTable[kind].behaviour;
    return b == EP_FLY || b == EP_ARC || b == 3 || b == 4;
}

// One drained unit: the caster's own missile carries the share, or the
// share lands at once when the missile cannot carry it.
void drain_one(Unit *c, Unit *v, int share) {
    // msl_fire_at_goal is given only the caster, so each victim is put into the caster's target
    // first. The old target is not restored: after the spell it is the last unit drained.
    c->target = unit_ref(v);
    // An unknown caster type gets EFFECT_KINDS, one past the last kind, which carries_share
    // rejects; the share then lands at once.
    const int kind = c->type < UTYPE_COUNT ? utype_missile[c->type] : EFFECT_KINDS;
    if (!carries_share(kind)) {
        combat_apply_damage(c, v, share);
    } else {
        // The missile takes the first free record.
        int slot = -1;
        // The slot must be found before firing, because the call does not hand back the record it
        // filled.
        for (int s = 0; s < EFFECT_SLOTS && slot < 0; ++s)
            if (effect_table[s].status & EFS_FREE) slot = s;
        msl_fire_at_goal(c);
        if (slot >= 0) {
            EffectRecord &e = effect_table[slot];
            // A record still free, or one with another source, is not this caster's shot and is
            // left alone. A share is at most 50, so it fits the 8-bit damage field.
            if (!(e.status & EFS_FREE) && e.source == unit_ref(c)) e.damage = uint8_t(share);
        }
    }
    hook_spell_sound(v, 51);
}

void spell_drain_area(Unit *c) {
    DrainEntry list[DRAIN_LIST_MAX];
    int n = 0;
    auto consider = [&](Unit *u) {
        if (!u || u->owner == c->owner || (u->state & US_OFF_MAP) || !(tflags(u) & UTF_ORGANIC)) return;
        // A unit covering several tiles is listed, and drained, once.
        for (int k = 0; k < n; ++k)
            if (list[k].unit == u) return;
        // Health is copied here, and the sort and the shares work from the copy, so damage dealt
        // during the spell does not shift them.
        if (n < DRAIN_LIST_MAX) list[n++] = {u, u->hp};
    };
    for (int y = c->goal_y - 2; y <= c->goal_y + 2; ++y)
        for (int x = c->goal_x - 2; x <= c->goal_x + 2; ++x) {
            consider(map_ground_unit(x, y));
            consider(map_air_unit(x, y));
        }
    // Sorts by rising health, so the weakest units are drained first and the total finishes off as
    // many as it can.
    for (int k = 0; k < n; ++k)
        for (int j = k + 1; j < n; ++j)
            if (list[j].hp < list[k].hp) {
                const DrainEntry t = list[k];
                list[k] = list[j];
                list[j] = t;
            }
    int total = 0;
    for (int k = 0; k < n && total < DRAIN_TOTAL; ++k) {
        // The last share is cut to fit the total. Health of 20, 25 and 40 gives shares of 20, 25
        // and 5.
        const int share = total + list[k].hp <= DRAIN_TOTAL ? list[k].hp : DRAIN_TOTAL - total;
        total += share;
        drain_one(c, list[k].unit, share);
    }
    // The caster gains the sum of the shares at once, even while missiles carrying them are still
    // in flight, but never beyond the full health of its type.
    if (c->type < UTYPE_COUNT && c->hp < utype_hit_points[c->type]) {
        const int hp = c->hp + total, max = utype_hit_points[c->type];
        c->hp = uint16_t(hp < max ? hp : max);
    }
}

void spell_drain(Unit *c) {
    if (!pay(c, SpellCostTable[51 - SPELL_FIRST])) return;
    stop(c);
    spell_drain_area(c);
}

void spell_code52(Unit *c) {
    if (!pay(c, SpellCostTable[52 - SPELL_FIRST])) return;
    stop(c);
    msl_spell_wanderer(c);
    hook_spell_sound(c, 52);
}

void spell_haste(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[53 - SPELL_FIRST])) return;
    stop(c);
    // The mirror of the slow spell on the same timer: -400 becomes 600, 0 becomes 1000, and a
    // positive timer is set back to 1000.
    t->t_speed = int16_t(t->t_speed <= 0 ? t->t_speed + TIMER_SPEED : TIMER_SPEED);
    mark(t, 53);
}

void spell_invulnerable(Unit *c) {
    Unit *t = present_target(c);
    if (!t || !pay(c, SpellCostTable[54 - SPELL_FIRST])) return;
    stop(c);
    t->t_invulnerable = TIMER_INVULNERABLE;
    // Rounds down, so 61 becomes 30. A unit with 1 health is left out because halving would give
    // it 0.
    if (t->hp > 1) t->hp = uint16_t(t->hp / 2);
    mark(t, 54);
}

bool mine_at(int x, int y) {
    // A life of 0 marks a free slot, so its coordinates are not compared.
    for (const MineSlot &m : spell_mine_table)
        if (m.life != 0 && m.x == x && m.y == y) return true;
    return false;
}

void spell_mines(Unit *c) {
    const int cost = SpellCostTable[55 - SPELL_FIRST];
    // The full cost for five mines must be at hand, even when fewer can be laid.
    if (!pay(c, cost)) return;
    stop(c);
    int laid = 0;
    for (const auto &o : MINE_PATTERN) {
        const int x = c->goal_x + o[0], y = c->goal_y + o[1];
        // The map test comes first, so the unit look-up is made only for tiles on the map.
        // Occupied or already mined tiles are skipped.
        if (!map_inside(x, y) || map_ground_unit(x, y) || mine_at(x, y)) continue;
        MineSlot *slot = nullptr;
        for (MineSlot &m : spell_mine_table)
            if (m.life == 0) {
                slot = &m;
                break;
            }
        if (!slot) continue;
        *slot = {uint8_t(x), uint8_t(y), MINE_LIFE};
        msl_spawn_at(tile_centre(x), tile_centre(y), EFFECT_MINE);
        // Each mine laid keeps 40 of the mana paid, and five make the full cost of 200. With three
        // laid, 80 comes back. A change to the cost or the pattern must keep this in step.
        ++laid;
    }
    // What could not be laid is paid back.
    c->mana = uint8_t(c->mana + cost - 40 * laid);
    hook_spell_sound_at(tile_centre(c->goal_x), tile_centre(c->goal_y), 55);
}

void spell_code56(Unit *c) {
    if (!pay(c, SpellCostTable[56 - SPELL_FIRST])) return;
    hook_spell_sound(c, 56);
    // Repeats like code 47, as nothing here stops the action; only a failed payment does.
    for (int i = 0; i < STORM_PIECES; ++i) msl_spell_burst(c, STORM_FOLLOWERS);
}

using SpellFn = void (*)(Unit *caster);
// The order must follow the spell codes from SPELL_FIRST on, as in the cost table. spell_cast
// tests for the null entry before calling.
constexpr SpellFn SpellEffectTable[SPELL_COUNT] = {
    spell_reveal,        spell_heal,         nullptr /* 40 has no effect */,
    spell_smite_undead,  spell_shield,       spell_code43,
    spell_slow,          spell_invisibility, spell_transform,
    spell_code47,        spell_summon,       spell_frenzy,
    spell_raise_corpses, spell_drain,        spell_code52,
    spell_haste,         spell_invulnerable, spell_mines,
    spell_code56,
};

// Turns the caster to its target and returns true while the cast may go on; otherwise stops it.
// The organic form demands an organic target, the other accepts anything but a building. The null
// test on the target is needed, since a missing target has flags of 0 and would pass as a
// non-building.
bool spell_action_tick(Unit *u, bool organic) {
    Unit *t = unit_target(u);
    const uint32_t f = tflags(t);
    const bool kind_ok = organic ? (f & UTF_ORGANIC) != 0 : !(f & UTF_BUILDING);
    if (t && !(t->state & US_OFF_MAP) && ord_in_range(u) && kind_ok) {
        u->facing = uint8_t(act_dir_to_target(u));
        return true;
    }
    stop(u);
    return false;
}

} // namespace

int spell_mana_cost(int code) {
    return code >= SPELL_FIRST && code <= SPELL_LAST ? SpellCostTable[code - SPELL_FIRST] : 0;
}

void spell_mines_reset() {
    for (MineSlot &m : spell_mine_table) m = MineSlot{};
}

void spell_mines_tick() {
    for (MineSlot &m : spell_mine_table) {
        if (m.life == 0 || !map_inside(m.x, m.y)) continue;
        const uint16_t old = m.life;
        // A mine that reaches 0 here without a unit on its tile has expired quietly, and its slot
        // is free again.
        m.life = uint16_t(old - 1);
        const int px = tile_centre(m.x), py = tile_centre(m.y);
        // Shows the mine again once every 256 ticks, when the low byte of its life is 2: at 514,
        // 258 and 2, for example.
        if ((old & 0xFF) == 2) msl_spawn_at(px, py, EFFECT_MINE);
        Unit *u = map_ground_unit(m.x, m.y);
        if (!u) continue;
        // The slot is cleared before the blast, which therefore uses px and py, taken earlier. The
        // mine is spent on any ground unit, whoever owns it, even an invulnerable one that takes
        // no damage.
        m = MineSlot{};
        hook_explosion_at(px >> 5, py >> 5);
        msl_spawn_at(px, py, EFFECT_BLAST);
        if (u->t_invulnerable != 0) continue;
        // Exactly 50 health is also fatal, so the subtraction below leaves at least 1 and cannot
        // wrap.
        if (u->hp <= MINE_BLAST)
            unit_destroy_if_alive(u);
        else
            u->hp = uint16_t(u->hp - MINE_BLAST);
    }
}

void spell_issue(Unit *unit) {
    const int code = ordered_action_code;
    // Only a spell code is a spell order; anything else would leave the unit
    // with a pending action it cannot run.
    if (code < SPELL_FIRST || code > SPELL_LAST) return;
    // The cheat fills the mana when the order is given, not at each cast, so a repeating storm
    // still runs dry.
    if (cheat_flags & CHEAT_FULL_MANA) unit->mana = 255;
    ord_set_pending(unit, code);
    // Ground spells aim by goal_x and goal_y, so a target left from an earlier order is dropped.
    if (act_attributes(code).attributes & AF_GROUND_SPELL) unit->target = UNIT_REF_NONE;
}

// Returns 0 while the aim tile is in range, with the caster turned towards it, and 1 once the
// action has been stopped.
int spell_tick_ground(Unit *unit) {
    if (ord_in_range(unit)) {
        unit->facing =
            uint8_t(act_dir_between(map_pack(unit->tx, unit->ty), map_pack(unit->goal_x, unit->goal_y)));
        unit->redraw |= REDRAW_SPRITE;
        return 0;
    }
    stop(unit);
    return 1;
}

int spell_tick_unit(Unit *unit) {
    return spell_action_tick(unit, false) ? 0 : 1;
}

int spell_tick_organic(Unit *unit) {
    return spell_action_tick(unit, true) ? 0 : 1;
}

void spell_cast(Unit *caster) {
    if (!caster) return;
    const int code = caster->action;
    if (code < SPELL_FIRST || code > SPELL_LAST) return;
    // The cast animation starts with the order, before the caster has walked:
    // a strike out of range casts nothing, and the caster walks on.
    if (!ord_in_range(caster)) return;
    // Cleared before the effect, so that invisibility cast on the caster holds.
    caster->t_invisible = 0;
    if (SpellFn f = SpellEffectTable[code - SPELL_FIRST]) f(caster);
}

// Checks the mines against the map size in the given region, not the running map. Free slots may
// hold any coordinates. Returns -1 at the first bad mine, else 0.
int spell_check_state(const EngineRegion2 &r) {
    const int side = r.map_meta.map_size;
    for (const MineSlot &m : r.spells.mines)
        if (m.life != 0 && (m.x >= side || m.y >= side || m.life > MINE_LIFE)) return -1;
    return 0;
}
