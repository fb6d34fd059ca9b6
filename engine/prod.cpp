// Production and research: the price of an item, starting, advancing,
// cancelling and finishing what a building trains or researches, and the
// sight reveals of units.
#include "engine/prod.h"

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/stats.h"

namespace {

constexpr int FOODLESS_TYPE = 55; // types 55-57 eat no food (one counter group)
constexpr uint8_t REDRAW_SPRITE = 0x20;
constexpr uint32_t CHEAT_FAST_PRODUCTION_BIT = 0x2;
constexpr int FAST_STEP = 10;
constexpr uint16_t BQ_FROM_QUEUE = 0x2; // a training the console build queue started

// The upgrade bits whose completion converts unit types.
constexpr uint32_t UPGRADE_BIT_CONVERT_FIRST = 0x100000;
constexpr uint32_t UPGRADE_BIT_CONVERT_SECOND = 0x10000;
constexpr uint32_t RESEARCH_BIT_A = 0x1, RESEARCH_BIT_B = 0x400;

// Level counter raised by a research of each upgrade group (0-10).
constexpr int LEVEL_OF_GROUP[11] = {11, 10, 8, 6, 7, 5, 4, 3, 2, 1, 0};

bool valid_player(int p) {
    return p >= 0 && p < MAX_PLAYERS;
}

// Refusals reach the interface only for the player at this machine.
int refuse(int player, int reason) {
    if (player == local_player) hook_ui_production_refused(reason);
    return reason;
}

// 0, or the stock that is short: 2 gold, 3 lumber, 4 oil (reported).
int check_registers(int p) {
    if (player_gold[p] < prod_pending_cost[0]) return refuse(p, PROD_NO_GOLD);
    if (player_lumber[p] < prod_pending_cost[1]) return refuse(p, PROD_NO_LUMBER);
    if (player_oil[p] < prod_pending_oil) return refuse(p, PROD_NO_OIL);
    return 0;
}

void set_registers(int32_t total, int32_t gold, int32_t lumber, int32_t oil) {
    prod_pending_total = total;
    prod_pending_cost[0] = gold;
    prod_pending_cost[1] = lumber;
    prod_pending_oil = oil;
}

bool research_kind(int kind) {
    return kind == PROD_UPGRADE || kind == PROD_RESEARCH;
}

// The item fits its kind: a mobile type for 0, a building type for 3, an
// upgrade for 1 and 2.
bool item_ok(int kind, int item) {
    if (item < 0) return false;
    if (research_kind(kind)) return item < UPGRADE_COUNT;
    if (kind == PROD_TRAIN) return item < UTYPE_MOBILE_COUNT;
    if (kind == PROD_TYPE_UPGRADE) return item >= UTYPE_MOBILE_COUNT && item < TYPE_CORPSE;
    return false;
}

// The price of the item into the registers: 0 or the refusal.
int check_item(const Unit *b, int kind, int item) {
    return research_kind(kind) ? prod_check_cost_research(b, item) : prod_check_cost_unit(b, item);
}

uint32_t &busy_bits(int kind, int p) {
    return kind == PROD_UPGRADE ? PlayerResearchBusy[p] : PlayerLevelResearchBusy[p];
}

// Productions of kinds 0-2 are counted while they run.
void count_training(const Unit *b, int kind, int delta) {
    if (kind > PROD_RESEARCH || !valid_player(b->owner)) return;
    uint16_t &n = player_training_count[b->owner];
    if (delta > 0)
        n = uint16_t(n + 1);
    else if (n > 0)
        n = uint16_t(n - 1);
}

void items_done(Unit *b, int item) {
    hook_ui_item_done(b, item);
    if (b->bq_countdown != 0) hook_ui_research_done(b);
}

// The look of a building as if it were `type`.
void show_as(Unit *b, int type) {
    const uint8_t real = b->type;
    b->type = uint8_t(type);
    unit_update_display_type(b);
    b->type = real;
}

// ---- Completions -----------------------------------------------------------

void finish_unit(Unit *b, int completed) {
    const int p = b->owner, item = b->prod_item;
    if (completed) {
        const uint32_t box = map_pack(utype_size[b->type][0], utype_size[b->type][1]);
        if (unit_create_near(b->tx, b->ty, item, p, box)) {
            if (p == local_player) {
                hook_unit_trained(item);
                if (b->bq_flags & BQ_FROM_QUEUE) hook_ui_training_done(b);
            }
        } else {
            prod_refund_cost(p);
        }
    } else {
        prod_refund_cost(p);
    }
    count_training(b, PROD_TRAIN, -1);
}

void finish_upgrade(Unit *b, int completed) {
    const int p = b->owner, item = b->prod_item;
    count_training(b, PROD_UPGRADE, -1);
    const uint32_t bit = upgrade_flags[item];
    if (!(PlayerResearchBusy[p] & bit)) return;
    PlayerResearchBusy[p] &= ~bit;
    if (!completed) {
        prod_refund_cost(p);
        return;
    }
    items_done(b, item);
    player_researched[p] |= bit;
    if (bit & UPGRADE_BIT_CONVERT_FIRST) {
        if (player_research_allowed[p] & RESEARCH_BIT_A) player_researched[p] |= RESEARCH_BIT_A;
        prod_convert_type(p, 6, 12, 0);
        if (player_research_allowed[p] & RESEARCH_BIT_B) player_researched[p] |= RESEARCH_BIT_B;
        prod_convert_type(p, 7, 13, 0);
    }
}

void finish_research(Unit *b, int completed) {
    const int p = b->owner, item = b->prod_item;
    count_training(b, PROD_RESEARCH, -1);
    const uint32_t bit = upgrade_flags[item];
    if (!(PlayerLevelResearchBusy[p] & bit)) return;
    PlayerLevelResearchBusy[p] &= ~bit;
    if (!completed) {
        prod_refund_cost(p);
        return;
    }
    // Groups past 10 raise no counter.
    const int group = upgrade_group[item];
    if (group >= 0 && group <= 10) {
        uint8_t &level = eng_region2.players.upgrade_level[LEVEL_OF_GROUP[group]][p];
        level = uint8_t(level + 1);
    }
    if (bit & UPGRADE_BIT_CONVERT_SECOND) {
        prod_convert_type(p, 8, 18, 0);
        prod_convert_type(p, 9, 19, 0);
    }
    items_done(b, item);
}

void finish_type_upgrade(Unit *b, int completed) {
    if (!unit_alive(b)) return;
    const int item = b->prod_item;
    if (completed) {
        // The damage taken stays taken, but the building neither wraps nor
        // ends up dead or above its new maximum.
        const int32_t max_new = utype_hit_points[item], max_old = utype_hit_points[b->type];
        int32_t hp = max_new + int32_t(b->hp) - max_old;
        if (hp > max_new) hp = max_new;
        if (hp < 1) hp = 1;
        stats_unit_removed(b);
        b->hp = uint16_t(hp);
        b->type = uint8_t(item);
        // The panel offers what the new type does, not the old one's upgrade again.
        b->button_set = uint8_t(item);
        stats_unit_added(b);
        unit_update_display_type(b);
        if (utype_flags[item] & UTF_TOWER) ord_set_pending(b, ACT_TOWER);
        items_done(b, item);
    } else {
        prod_refund_cost(b->owner);
        unit_update_display_type(b);
    }
    b->redraw |= REDRAW_SPRITE;
    b->frame = 0;
}

using ProductionCompletionFn = void (*)(Unit *building, int completed);
constexpr ProductionCompletionFn ProductionCompletion[4] = {finish_unit, finish_upgrade, finish_research,
                                                            finish_type_upgrade};

} // namespace

// ---- Prices ----------------------------------------------------------------

int prod_check_cost_unit(const Unit *u, int type) {
    if (!u || !valid_player(u->owner) || type < 0 || type >= UTYPE_COUNT) return PROD_NO_GOLD;
    const int p = u->owner;
    // The registers first: a refund after a refusal pays this item's price.
    set_registers(2 * int32_t(utype_build_time[type]), int32_t(utype_gold_cost[type]) * 10,
                  int32_t(utype_lumber_cost[type]) * 10, int32_t(utype_oil_cost[type]) * 10);
    if (type < UTYPE_MOBILE_COUNT) {
        const uint16_t *foodless = stats_kind_counter(FOODLESS_TYPE);
        const int eaters = int(player_unit_count[p]) - int(foodless ? foodless[p] : 0);
        if (eaters >= int(player_food_supply[p])) return refuse(p, PROD_NO_FOOD);
    }
    return check_registers(p);
}

int prod_check_cost_research(const Unit *b, int upgrade) {
    if (!b || !valid_player(b->owner) || upgrade < 0 || upgrade >= UPGRADE_COUNT) return PROD_NO_GOLD;
    set_registers(2 * int32_t(upgrade_time[upgrade]), upgrade_gold_cost[upgrade],
                  upgrade_lumber_cost[upgrade], upgrade_oil_cost[upgrade]);
    return check_registers(b->owner);
}

void prod_take_cost(int p) {
    if (!valid_player(p)) return;
    player_gold[p] -= prod_pending_cost[0];
    player_lumber[p] -= prod_pending_cost[1];
    player_oil[p] -= prod_pending_oil;
}

void prod_refund_cost(int p) {
    if (!valid_player(p)) return;
    player_gold[p] += prod_pending_cost[0];
    player_lumber[p] += prod_pending_cost[1];
    player_oil[p] += prod_pending_oil;
}

// ---- Production --------------------------------------------------------------

int prod_start(Unit *b, int item, int kind) {
    if (!b || unit_is_mobile_type(b->type) || !unit_alive(b) || (b->flags & UF_PRODUCING)) return 0;
    if (!valid_player(b->owner) || !item_ok(kind, item)) return 0;
    const int p = b->owner;
    if (research_kind(kind)) {
        // An upgrade under way (here or in another building) or one without
        // a bit of its own would be paid twice or never finish.
        const uint32_t bit = upgrade_flags[item];
        if (bit == 0 || (busy_bits(kind, p) & bit)) return 0;
        if (prod_check_cost_research(b, item) != 0) return 0;
        prod_take_cost(p);
        busy_bits(kind, p) |= bit;
    } else {
        if (prod_check_cost_unit(b, item) != 0) return 0;
        prod_take_cost(p);
        if (kind == PROD_TYPE_UPGRADE) {
            show_as(b, item);
            b->redraw |= REDRAW_SPRITE;
            b->frame = 1;
        }
    }
    count_training(b, kind, +1);
    b->flags |= UF_PRODUCING;
    b->button_set = BUTTON_SET_BUSY;
    b->mana = 1;
    b->prod_done = 0;
    b->prod_total = int16_t(prod_pending_total);
    b->prod_kind = uint8_t(kind);
    b->prod_item = uint8_t(item);
    ord_set_pending(b, ACT_PRODUCE);
    return 1;
}

int prod_progress(Unit *b) {
    const bool cancelled = b->flags & UF_CANCEL_PRODUCTION;
    if (!cancelled && b->prod_done < b->prod_total) {
        // A queued training waits while the console queue holds it.
        const bool held = b->prod_kind == PROD_TRAIN && (b->bq_flags & BQ_FROM_QUEUE) && b->bq_held != 0;
        if (!held) {
            int step = 1;
            if (cheat_flags & CHEAT_FAST_PRODUCTION_BIT) {
                step = b->prod_total - b->prod_done;
                if (step > FAST_STEP) step = FAST_STEP;
            }
            b->prod_done = int16_t(b->prod_done + step);
        }
        b->mana = uint8_t(b->prod_total > 0 ? b->prod_done * 255 / b->prod_total : 0);
        return 0;
    }
    b->button_set = b->type;
    b->flags &= uint16_t(~(UF_PRODUCING | UF_CANCEL_PRODUCTION));
    ord_set_pending(b, ACT_BUILDING_IDLE);
    b->mana = 0;
    b->prod_done = 0;
    const int kind = b->prod_kind, item = b->prod_item;
    // A damaged record names no completion: it just stops producing.
    if (kind > PROD_TYPE_UPGRADE || !item_ok(kind, item) || !valid_player(b->owner)) return 1;
    // The price again, for the refund of a cancel or of a unit without room.
    check_item(b, kind, item);
    ProductionCompletion[kind](b, cancelled ? 0 : 1);
    return 1;
}

void prod_cancel(Unit *b) {
    if (!b || !(b->flags & UF_PRODUCING)) return;
    b->flags |= UF_CANCEL_PRODUCTION;
    // A training the console build queue started releases the queue.
    if (b->bq_flags & BQ_FROM_QUEUE) {
        b->bq_held = 0;
        b->bq_flags = 0;
    }
}

// ---- Reveals ------------------------------------------------------------------

namespace {
constexpr int SITE_REVEAL = 7;
constexpr int UPGRADED_SIGHT_REVEAL = 19;
// The widest square worth revealing: the whole largest map from any cell.
constexpr int REVEAL_MAX = 2 * MAP_MAX + 1;
} // namespace

int sim_reveal_diameter(const Unit *u) {
    if (!u || u->type >= UTYPE_COUNT) return 0;
    if (!unit_is_mobile_type(u->type) && !(u->state & US_COMPLETE)) return SITE_REVEAL;
    if ((u->type == 18 || u->type == 19) && valid_player(u->owner) && player_upgrade_level_1[u->owner] != 0)
        return UPGRADED_SIGHT_REVEAL;
    // Sight is a 32-bit number of the data: a wide one must not wrap.
    const uint32_t sight = utype_sight[u->type];
    if (sight == 0) return 3;
    return sight >= uint32_t(REVEAL_MAX / 2) ? REVEAL_MAX : int(2 * sight + 1);
}

void sim_reveal_unit(Unit *u, int player) {
    const int d = sim_reveal_diameter(u);
    if (d == 0 || !valid_player(player)) return;
    fog_reveal(u->tx + utype_size[u->type][0] / 2, u->ty + utype_size[u->type][1] / 2, d, player);
}

void sim_reveal_unit_own(Unit *u) {
    if (u && valid_player(u->owner) && player_kind[u->owner] == SLOT_HUMAN) sim_reveal_unit(u, u->owner);
}

int sim_set_action_reset(Unit *unit, int anim_class) {
    if (!unit) return 0;
    anim_start_unit(unit, anim_class);
    if (unit_type_flags(unit->type) & UTF_WORKER) unit_update_display_type(unit);
    return anim_step(unit);
}

// ---- Change of owner and type conversion ---------------------------------------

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
    // The old owner's task counters give the unit up before it leaves them.
    ai_release_unit(u);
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
