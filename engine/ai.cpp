// Computer players: stand-ins until the computer players land; they ignore
// units that appear and disappear.
#include "engine/ai.h"

void ai_unit_created(Unit *) {}
void ai_unit_lost(Unit *) {}

#include "engine/unit.h"

// Stand-in for the scenario's guards: role and goal are set as given, without
// the region and blocked-goal rules.
int ai_set_goal(Unit *unit, int role, uint32_t goal) {
    if (!unit || (unit->state & US_OFF_MAP)) return 0;
    unit->ai_role = uint8_t(role);
    unit->ai_goal = goal;
    return 1;
}

// ---- Level start (added with level start): no computer-player state yet ----
void ai_init() {}
void ai_mark_existing() {}
void ai_init_threat_map() {}
// ---- end ----

// ---- World step (added with the tick driver): computer players do nothing yet ----
void ai_tick() {}
// ---- end ----

// ---- Combat's calls (added with combat) ----
// Stand-ins until the computer players land: no worker job is chosen; the
// helper call and role 2 are whole.
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/utype.h"

int ai_worker_decide(Unit *) {
    return 0;
}

void ai_call_helper(Unit *unit) {
    if (!unit || unit->owner >= UNIT_OWNERS) return;
    const uint32_t here = map_pack(unit->tx, unit->ty);
    Unit *best = nullptr;
    int best_d = 0;
    int guard = 0;
    for (uint16_t s = player_units_head[unit->owner]; s != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        Unit *u = unit_at_slot(s);
        if (!u) break;
        s = u->next;
        if (u == unit || (u->state & US_OFF_MAP) || u->attacker != UNIT_REF_NONE) continue;
        if (!(unit_type_flags(u->type) & (UTF_FLYER | UTF_SUBMERGED))) continue;
        const int d = place_box_distance(here, u);
        if (!best || d < best_d) {
            best = u;
            best_d = d;
        }
    }
    if (best) ord_command(best, unit->tx, unit->ty, unit, cmd_attack);
}

void ai_set_role_2(Unit *unit) {
    if (!unit || !unit_alive(unit) || !unit_is_mobile_type(unit->type)) return;
    ai_set_goal(unit, 2, map_pack(unit->tx, unit->ty));
}
// ---- end ----

// ---- Building prerequisites (added with the command-button conditions) ----
#include "engine/stats.h"

namespace {
bool owns(int type, int player) {
    const uint16_t *c = stats_kind_counter(type);
    return c && c[player] != 0;
}
} // namespace

int ai_can_build(int player, int type) {
    if (player < 0 || player >= MAX_PLAYERS || type < 0) return 0;
    const uint32_t a = player_units_allowed[player];
    auto allowed = [a](uint32_t bit) { return (a & bit) != 0; };
    const bool keep = owns(88, player) || owns(90, player);
    switch (type & ~1) {
    case 58:
        return allowed(0x10000);
    case 60:
        return allowed(0x20000);
    case 62:
        return allowed(0x1000000) && owns(90, player);
    case 64:
        return allowed(0x2000000);
    case 66:
        return allowed(0x80000) && keep;
    case 68:
        return allowed(0x800000) && keep;
    case 70:
        return allowed(0x8000) && owns(90, player);
    case 72:
        return allowed(0x40000000) && owns(76, player);
    case 74:
        return allowed(0x4000000);
    case 76:
        return allowed(0x40000);
    case 78:
        return allowed(0x200000) && owns(72, player);
    case 80:
        return allowed(0x100000) && owns(90, player);
    case 82:
        return allowed(0x20000000);
    case 84:
        return allowed(0x400000) && owns(72, player);
    case 86:
        return 1;
    default:
        return 0;
    }
}

// ---- Worker and building behaviours' calls (added with the worker behaviours) ----
void ai_clear_goal(Unit *unit) {
    if (!unit) return;
    unit->ai_flags &= uint8_t(~AIFLAG_OTHER_REGION);
    unit->ai_link = UNIT_REF_NONE;
}

// Stand-ins until the computer players land: no script sets a period, so
// an idle building never decides.
// stand-in: ai_script_word
uint16_t ai_script_word(int, int) {
    return 0xFFFF;
}
// stand-in: ai_building_production
void ai_building_production(Unit *) {}
// ---- end ----
