// Production: a stand-in of the production step until production lands. It
// advances the count and, on a cancel, refunds the item's price; a finished
// item produces nothing yet.
#include "engine/prod.h"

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

// ---- Reveals, change of owner and type conversion (added with the tick driver) ----
// Stand-in until the fog of war lands: there is no fog to reveal.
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
