// Stand, attack and idle behaviours: the ticks of the standing, fighting,
// following and patrolling actions, idle fidgeting, the explosion and the strike.
#include "engine/act.h"

#include "engine/combat.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/spell.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

constexpr uint8_t REDRAW_SPRITE = 0x20;
constexpr int TYPE_CRITTER = 57;
constexpr uint8_t MISSILE_MELEE = 29; // the missile kind of a melee weapon

// The explosion's neighbour tiles, in the order they are hit.
constexpr int8_t BLAST_DX[8] = {1, -1, 1, -1, 0, 0, 1, -1};
constexpr int8_t BLAST_DY[8] = {1, 1, -1, -1, 1, -1, 0, 0};

uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
uint32_t attrs_of(int code) {
    return act_attributes(code).attributes;
}
int owner_kind(const Unit *u) {
    return u->owner < MAX_PLAYERS ? int(player_kind[u->owner]) : int(SLOT_NOBODY);
}
int clamp_axis(int v) {
    const int last = map_side() - 1;
    if (v > last) v = last;
    return v < 0 ? 0 : v;
}

// Off the map, or out of the owner's sight (players past 7 have no fog).
bool gone_for(const Unit *other, int owner) {
    if (other->state & US_OFF_MAP) return true;
    return owner < 8 && !((other->seen_by >> owner) & 1);
}
// The target when it is there for the unit, else null.
Unit *present_target(const Unit *u) {
    Unit *t = unit_target(u);
    return t && !gone_for(t, u->owner) ? t : nullptr;
}

// The handler a re-order of this action uses. The table's handlers of 15
// and 17 set 13 and 17-or-18; a re-order must keep the unit firing (15) or
// attacking the ground it reached (17).
ActIssueFn reorder_handler(int code) {
    if (code == ACT_STAND_GROUND_ATTACK) return cmd_15;
    if (code == ACT_ATTACK_GROUND) return cmd_17;
    return act_issue_fn(code);
}

// A dropped attack: a stand-ground post stays at its post (13, target
// cleared); everything else stands (2).
int fall_back(Unit *u) {
    if (u->action == ACT_STAND_GROUND_ATTACK) {
        u->target = UNIT_REF_NONE;
        ord_set_pending(u, ACT_STAND_GROUND);
    } else {
        ord_set_pending(u, ACT_STOP);
    }
    return 1;
}

// A target gone from sight: a waiting order goes first, else fall back.
int target_gone(Unit *u) {
    if (ord_commit(u)) return 1;
    return fall_back(u);
}

// The follow ends: the unit is sent to its own tile.
void stop_following(Unit *u) {
    ord_command(u, u->tx, u->ty, nullptr, act_issue_fn(ACT_MOVE));
}

bool follows_on(const Unit *target) {
    return attrs_of(target->action) & AF_BIT18;
}

void acquire(Unit *u, uint32_t f) {
    if (u->state & US_CLEAR_REQUEST) {
        combat_attacker_alive(u);
        return;
    }
    if (f & AF_AUTO_ACQUIRE) {
        ActIssueFn h;
        if (f & AF_ACQUIRE_WIDE) {
            if (u->attacker != UNIT_REF_NONE)
                h = act_issue_fn(ACT_ENGAGE);
            else if (owner_kind(u) == SLOT_COMPUTER)
                h = cmd_engage_acquired;
            else
                h = act_issue_fn(ACT_ATTACK_IN_PLACE);
        } else {
            h = (f & AF_MOVES) ? act_issue_fn(ACT_ENGAGE) : cmd_15;
        }
        combat_auto_acquire(u, h);
    } else if (f & AF_RETALIATE) {
        combat_react(u);
    } else {
        combat_attacker_alive(u);
    }
}

// Splash weapons hold fire over their own side: the owner's live units on
// the 3x3 tiles around the aim tile (the attacker too) are counted; one is
// too many for a human player, three for any other.
bool friendly_fire(const Unit *u) {
    const Unit *t = unit_target(u);
    const int ax = t ? t->tx : u->goal_x, ay = t ? t->ty : u->goal_y;
    const int limit = owner_kind(u) == SLOT_HUMAN ? 1 : 3;
    const Unit *seen[9] = {};
    int count = 0;
    for (int y = ay - 1; y <= ay + 1; ++y)
        for (int x = ax - 1; x <= ax + 1; ++x) {
            const Unit *v = map_ground_unit(x, y); // null off the map
            if (!v || v->owner != u->owner || !unit_alive(v)) continue;
            bool again = false;
            for (int i = 0; i < count; ++i) again = again || seen[i] == v;
            if (again) continue;
            seen[count++] = v;
            if (count >= limit) return true;
        }
    return false;
}

// Shared body of the two follow ticks; `guard` fights from the stand tick
// once in range.
int follow(Unit *u, bool guard) {
    Unit *t = present_target(u);
    if (!t) return target_gone(u);
    if ((u->pending == ACT_FOLLOW || u->action == ACT_FOLLOW_GUARD) && !follows_on(t)) {
        stop_following(u);
        return 1;
    }
    if (ord_in_range(u)) {
        if (guard) {
            if (!follows_on(t)) ord_set_pending(u, ACT_STOP);
            return act_tick_stand(u);
        }
        ord_set_pending(u, follows_on(t) ? ACT_FOLLOW_GUARD : ACT_STOP);
        return 1;
    }
    if (ActIssueFn h = act_issue_fn(ACT_FOLLOW))
        ord_command(u, t->tx, t->ty, t, h);
    else
        ord_set_pending(u, ACT_STOP);
    return 1;
}

} // namespace

// ---- Idle ---------------------------------------------------------------------------

void act_idle(Unit *unit) {
    if ((tflags(unit) & UTF_NAVAL) || (unit->flags & UF_AIR)) {
        if (unit->bob_timer != 0) {
            unit->bob_timer = uint8_t(unit->bob_timer - 1);
            return;
        }
        const uint32_t r = rng_next(ACT_RNG_BOB);
        unit->bob = unit->bob ? 0 : 1;
        unit->redraw |= REDRAW_SPRITE;
        unit->bob_timer = uint8_t((r & 7) | 8);
        return;
    }
    const uint32_t b = rng_next(ACT_RNG_FIDGET) & 0xFF;
    if (b <= 3) {
        unit->facing = uint8_t((unit->facing + (b == 0 ? 7 : 1)) & 7);
        unit->redraw |= REDRAW_SPRITE;
        return;
    }
    if (b > 50 || unit->type != TYPE_CRITTER || map_side() <= 0) return;
    const int d = int(rng_next(ACT_RNG_WANDER) & 7);
    const int x = clamp_axis(unit->tx + ACT_DIR_DX[d]), y = clamp_axis(unit->ty + ACT_DIR_DY[d]);
    if (x != unit->tx || y != unit->ty) ord_command(unit, x, y, nullptr, act_issue_fn(ACT_MOVE));
}

// ---- Stand and attack ------------------------------------------------------------------

int act_tick_stand(Unit *unit) {
    const int code = unit->action;
    const uint32_t f = attrs_of(code);
    const uint32_t tf = tflags(unit);
    if ((f & AF_FIDGET) && !(tf & UTF_KIND2)) act_idle(unit);
    acquire(unit, f);
    if (!(f & AF_ATTACK)) return 1;

    // The rest of the weapon's cooldown: a ground unit whose attack cycle
    // ended early (haste) waits, so its rate of fire stays the same.
    if (!(tf & UTF_FLYER) && unit->wait < unit->cooldown) {
        ord_set_now(unit, unit->action);
        unit->wait = uint8_t(unit->cooldown > 255 ? 255 : unit->cooldown);
        return 1;
    }

    Unit *t = unit_target(unit);
    if (t && !combat_can_attack(unit, t)) return fall_back(unit);
    if (code == ACT_ATTACK_WALL &&
        !place_tile_test(clamp_axis(unit->goal_x), clamp_axis(unit->goal_y), TF_WALL))
        return fall_back(unit);
    if ((code == ACT_ATTACK_WALL || (f & AF_GROUND_TARGET)) && (tf & UTF_GROUND_ATTACK) &&
        friendly_fire(unit))
        return fall_back(unit);

    if (code != ACT_ATTACK_WALL && code != ACT_ATTACK_GROUND) {
        t = present_target(unit);
        if (!t) return target_gone(unit);
        if ((unit->pending == ACT_FOLLOW || code == ACT_FOLLOW_GUARD) && !follows_on(t)) {
            stop_following(unit);
            return 1;
        }
        if ((f & AF_MOVES) && !ord_in_range(unit)) {
            // Chase: the new order stands, the rest of this tick would undo it.
            if (ActIssueFn h = reorder_handler(code)) {
                ord_command(unit, t->tx, t->ty, t, h);
                return 1;
            }
            return fall_back(unit);
        }
        if (code == ACT_STAND_GROUND_ATTACK && !ord_in_range(unit)) return fall_back(unit);
    }

    if (!ord_in_range(unit)) return fall_back(unit);
    const int dir = act_dir_to_target(unit);
    // Ships fire broadside; a submerged one faces its target.
    if ((tf & UTF_NAVAL) && !(tf & UTF_SUBMERGED))
        unit->facing = uint8_t(act_turn_lookup(dir, unit->facing));
    else
        unit->facing = uint8_t(dir);
    hook_unit_attack_sound(unit);
    unit->redraw |= REDRAW_SPRITE;
    unit->cooldown = unit->type < UTYPE_COUNT ? int16_t(utype_attack_ticks[unit->type]) : 0;
    return 1;
}

// ---- Tower ------------------------------------------------------------------------

int act_tick_code14(Unit *unit) {
    unit->attacker = UNIT_REF_NONE;
    Unit *t = combat_best_target(unit, 1);
    if (!t) return 1;
    hook_unit_event_t(unit);
    msl_fire_at_unit(unit, t);
    return 0;
}

// ---- Explosion ----------------------------------------------------------------------

int act_tick_explode(Unit *unit) {
    const int tx = unit->tx, ty = unit->ty;
    tile_fix_neighbours(tx, ty);
    // A unit covering several of the tiles (a building) is hit at the first only.
    const Unit *hit[8] = {};
    int hits = 0;
    for (int i = 0; i < 8; ++i) {
        const int x = tx + BLAST_DX[i], y = ty + BLAST_DY[i];
        Unit *v = map_ground_unit(x, y); // null off the map
        if (!v || v == unit) continue;
        bool again = false;
        for (int k = 0; k < hits; ++k) again = again || hit[k] == v;
        if (again) continue;
        hit[hits++] = v;
        msl_explode_on(v);
        combat_apply_damage(unit, v, ACT_EXPLOSION_DAMAGE);
        if (map_ground_unit(x, y) == v) combat_apply_damage(unit, v, ACT_EXPLOSION_DAMAGE);
    }
    unit_destroy_if_alive(unit);
    hook_explosion_at(tx, ty);
    return 1;
}

// ---- Moves, patrols and follows -------------------------------------------------------

int act_tick_code3(Unit *unit) {
    unit->attacker = UNIT_REF_NONE;
    ord_set_pending(unit, ACT_STOP);
    return 1;
}

int act_tick_code18(Unit *unit) {
    // cmd_17: the ground target is in reach now, so no second approach.
    ord_command(unit, unit->home_x, unit->home_y, nullptr, cmd_17);
    return 1;
}

int act_tick_code5(Unit *unit) {
    ord_command(unit, unit->home_x, unit->home_y, nullptr, act_issue_fn(ACT_PATROL));
    return 1;
}

int act_tick_code6(Unit *unit) {
    combat_react(unit);
    return follow(unit, false);
}

int act_tick_code7(Unit *unit) {
    return follow(unit, true);
}

// ---- Strike ---------------------------------------------------------------------------

void act_strike(Unit *unit) {
    if (unit->state & US_NEW_ORDER) return;
    unit->t_invisible = 0;
    const int code = unit->action;
    Unit *t = unit_target(unit);
    if ((attrs_of(code) & AF_STRIKE) && t && t->owner != unit->owner && t->owner < MAX_PLAYERS)
        fog_reveal(unit->tx, unit->ty, 5, t->owner);
    if (code >= ACT_SPELL_REVEAL && code <= ACT_SPELL_BURST) {
        spell_cast(unit);
        return;
    }
    switch (code) {
    case ACT_ATTACK_UNIT:
    case ACT_ATTACK_WALL:
    case ACT_ENGAGE:
    case ACT_STAND_GROUND_ATTACK:
    case ACT_ATTACK_IN_PLACE:
    case ACT_ATTACK_GROUND:
        break;
    default:
        return;
    }
    if (unit->type >= UTYPE_COUNT) return;
    if (utype_missile[unit->type] != MISSILE_MELEE) {
        msl_fire_at_goal(unit);
        return;
    }
    const int d = combat_roll_damage(unit, t);
    if (t)
        combat_apply_damage(unit, t, d);
    else
        combat_damage_wall(unit->goal_x, unit->goal_y, d);
}
