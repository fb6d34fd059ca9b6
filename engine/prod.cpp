// Production: a stand-in of the production step until production lands. It
// advances the count and, on a cancel, refunds the item's price; a finished
// item produces nothing yet.
#include "engine/prod.h"

#include "engine/anim.h"
#include "engine/hooks.h"
#include "engine/regions.h"
#include "engine/stats.h"

namespace {
void refund(const Unit *b) {
    const int p = b->owner, item = b->prod_item;
    if (p >= MAX_PLAYERS) return;
    if (b->prod_kind == 1 || b->prod_kind == 2) {
        if (item >= UPGRADE_COUNT) return;
        player_gold[p] += upgrade_gold_cost[item];
        player_lumber[p] += upgrade_lumber_cost[item];
        player_oil[p] += upgrade_oil_cost[item];
        auto &busy = b->prod_kind == 1 ? PlayerResearchBusy : PlayerLevelResearchBusy;
        busy[p] &= ~upgrade_flags[item];
        return;
    }
    if (item >= UTYPE_COUNT) return;
    player_gold[p] += utype_gold_cost[item] * 10;
    player_lumber[p] += utype_lumber_cost[item] * 10;
    player_oil[p] += utype_oil_cost[item] * 10;
}
} // namespace

// stand-in: prod_progress
int prod_progress(Unit *b) {
    const bool cancelled = b->flags & UF_CANCEL_PRODUCTION;
    if (!cancelled && b->prod_done < b->prod_total) {
        b->prod_done = int16_t(b->prod_done + 1);
        b->mana = uint8_t(b->prod_total > 0 ? b->prod_done * 255 / b->prod_total : 0);
        return 0;
    }
    b->button_set = b->type;
    b->flags &= uint16_t(~(UF_PRODUCING | UF_CANCEL_PRODUCTION));
    b->pending = 33;
    b->mana = 0;
    b->prod_done = 0;
    if (cancelled) refund(b);
    return 1;
}

// ---- Starting and cancelling (added with the player commands) ----
// Stand-ins until production lands: the checks and the price the stand-in
// production step refunds, without the pending-cost registers, the type
// upgrade's early look or the training count.
namespace {
constexpr int FOODLESS_TYPE = 55; // types 55-57 eat no food (one counter group)

// 0, or the stock that is short: 2 gold, 3 lumber, 4 oil (reported).
int check_price(int p, int32_t gold, int32_t lumber, int32_t oil) {
    int reason = 0;
    if (player_gold[p] < gold)
        reason = 2;
    else if (player_lumber[p] < lumber)
        reason = 3;
    else if (player_oil[p] < oil)
        reason = 4;
    if (reason) hook_ui_production_refused(reason);
    return reason;
}
} // namespace

// stand-in: prod_check_cost_unit
int prod_check_cost_unit(const Unit *u, int type) {
    if (!u || u->owner >= MAX_PLAYERS || type < 0 || type >= UTYPE_COUNT) return 2;
    const int p = u->owner;
    if (type < UTYPE_MOBILE_COUNT) {
        const uint16_t *foodless = stats_kind_counter(FOODLESS_TYPE);
        const int eaters = int(player_unit_count[p]) - int(foodless ? foodless[p] : 0);
        if (eaters >= int(player_food_supply[p])) {
            hook_ui_production_refused(1);
            return 1;
        }
    }
    return check_price(p, utype_gold_cost[type] * 10, utype_lumber_cost[type] * 10,
                       utype_oil_cost[type] * 10);
}

// stand-in: prod_start
int prod_start(Unit *b, int item, int kind) {
    if (!b || unit_is_mobile_type(b->type) || (b->flags & UF_PRODUCING) || b->owner >= MAX_PLAYERS) return 0;
    const int p = b->owner;
    int16_t total;
    if (kind == 1 || kind == 2) {
        if (item < 0 || item >= UPGRADE_COUNT) return 0;
        if (check_price(p, upgrade_gold_cost[item], upgrade_lumber_cost[item], upgrade_oil_cost[item]))
            return 0;
        player_gold[p] -= upgrade_gold_cost[item];
        player_lumber[p] -= upgrade_lumber_cost[item];
        player_oil[p] -= upgrade_oil_cost[item];
        (kind == 1 ? PlayerResearchBusy : PlayerLevelResearchBusy)[p] |= upgrade_flags[item];
        total = int16_t(2 * upgrade_time[item]);
    } else if (kind == 0 || kind == 3) {
        if (item < 0 || item >= UTYPE_COUNT || prod_check_cost_unit(b, item) != 0) return 0;
        player_gold[p] -= utype_gold_cost[item] * 10;
        player_lumber[p] -= utype_lumber_cost[item] * 10;
        player_oil[p] -= utype_oil_cost[item] * 10;
        total = int16_t(2 * utype_build_time[item]);
    } else {
        return 0;
    }
    b->flags |= UF_PRODUCING;
    b->button_set = BUTTON_SET_BUSY;
    b->mana = 1;
    b->prod_done = 0;
    b->prod_total = total;
    b->prod_kind = uint8_t(kind);
    b->prod_item = uint8_t(item);
    b->pending = 37;
    return 1;
}

// stand-in: prod_cancel
void prod_cancel(Unit *b) {
    if (!b || !(b->flags & UF_PRODUCING)) return;
    b->flags |= UF_CANCEL_PRODUCTION;
    // A training the console build queue started releases the queue.
    if (b->bq_flags & 0x2) {
        b->bq_held = 0;
        b->bq_flags = 0;
    }
}
// ---- end ----

// ---- Reveals, change of owner and type conversion (added with the tick driver) ----
// Stand-in until the fog of war lands: there is no fog to reveal.
// stand-in: sim_reveal_unit
void sim_reveal_unit(Unit *, int) {}

void sim_change_owner(Unit *u, int p, int notify) {
    if (!u || p < 0 || p >= MAX_PLAYERS || p == OWNER_FREE || u->owner >= MAX_PLAYERS) return;
    const bool building = !unit_is_mobile_type(u->type);
    if (building && (u->flags & UF_PRODUCING)) {
        u->prod_done = 0;
        u->flags |= UF_CANCEL_PRODUCTION;
        prod_progress(u);
    } else if (building && !(u->state & US_COMPLETE) && player_constructing_count[u->owner] > 0) {
        player_constructing_count[u->owner] = uint16_t(player_constructing_count[u->owner] - 1);
        player_constructing_count[p] = uint16_t(player_constructing_count[p] + 1);
    }
    player_rescued_count[p] = uint16_t(player_rescued_count[p] + 1);
    stats_unit_removed(u);
    unit_move_to_player(u, p);
    stats_unit_added(u);
    if (notify) hook_unit_changed_owner(u);
}

namespace {
constexpr int TYPE_BARRACKS_FIRST = 60, TYPE_BARRACKS_SECOND = 61;
constexpr int TYPE_RESCUABLE_FIRST = 16, TYPE_RESCUABLE_SECOND = 17;
constexpr uint8_t CASTER_MANA_START = 85;
constexpr uint8_t CASTER_MANA_PERIOD = 40;
} // namespace

void prod_convert_type(int player, int a, int b, int flag) {
    if (player < 0 || player >= MAX_PLAYERS || a < 0 || a >= UTYPE_COUNT || b < 0 || b >= UTYPE_COUNT) return;
    const int32_t max_a = utype_hit_points[a], max_b = utype_hit_points[b];
    // The guard stops a damaged list from looping; the pass changes no list.
    int guard = 0;
    for (uint16_t s = player_units_head[player]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
         s = unit_table[s].next, ++guard) {
        Unit &u = unit_table[s];
        if (!unit_alive(&u)) continue;
        if (u.type == TYPE_BARRACKS_FIRST || u.type == TYPE_BARRACKS_SECOND) {
            if (u.owner == local_player && u.bq_flags != 0) hook_ui_type_replaced(&u, a, b);
            if ((u.flags & UF_PRODUCING) && u.prod_item == a) u.prod_item = uint8_t(b);
        }
        if (u.type != a) continue;
        stats_unit_removed(&u);
        // The difference of the two maxima, kept between 1 and the new maximum
        // so that a damaged unit neither wraps nor ends up above it.
        int32_t hp = int32_t(u.hp) + max_b - max_a;
        if (hp > max_b) hp = max_b;
        if (hp < 1) hp = 1;
        u.hp = uint16_t(hp);
        u.button_set = uint8_t(b);
        u.type = uint8_t(b);
        u.move_class = utype_move_class[b];
        u.mana = utype_magic[b];
        if (utype_flags[b] & UTF_CASTER) {
            u.work_count = CASTER_MANA_PERIOD;
            u.mana = CASTER_MANA_START;
        }
        u.home_x = u.tx;
        u.home_y = u.ty;
        unit_update_display_type(&u);
        if (flag == 0 && (b == TYPE_RESCUABLE_FIRST || b == TYPE_RESCUABLE_SECOND))
            u.flags &= uint16_t(~UF_MARKED);
        stats_unit_added(&u);
        u.redraw |= 0x20;
    }
    hook_state_changed();
}
// ---- end ----

// ---- Reveals for moving units (added with the action table) ----
// Stand-ins until production lands: a move reveals nothing (no fog yet).
// stand-in: sim_reveal_unit_own
void sim_reveal_unit_own(Unit *) {}
// stand-in: sim_set_action_reset
void sim_set_action_reset(Unit *unit, int anim_class) {
    if (!unit) return;
    anim_start_unit(unit, anim_class);
    anim_step(unit);
}
// ---- end ----
