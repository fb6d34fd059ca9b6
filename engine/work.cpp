// Worker, transport and building behaviours: dying and removal, the
// objective circle, idle buildings, boarding and unloading, building and
// repairing, gathering gold, lumber and oil, and the delivery of goods.
#include "engine/work.h"

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/sel.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// Placement class by move class, the unit flags of that class: 0x2 even
// tiles only (big steps), 0x8 water required.
constexpr uint16_t PLACEMENT_CLASS[4] = {0, 6, 10, 10};

constexpr uint8_t REDRAW_SPRITE = 0x20;
constexpr int TYPE_RUBBLE_LAST = 109;
constexpr int TYPE_FIRST_RETIRED = 40; // mobile types from here on leave no corpse
constexpr int CHOPS_PER_LOAD = 50;
constexpr uint32_t CHEAT_FAST_HARVEST_BIT = 0x800;
constexpr int LOAD = 100;
constexpr uint8_t ENTER_WAIT = 150;
constexpr uint8_t LEAVE_WAIT = 25;
constexpr uint8_t CIRCLE_WAIT = 50;
constexpr uint8_t SITE_WAIT = 255;
constexpr int ENTER_REVEAL = 7;
constexpr int TREE_SEARCH_RADIUS = 15;
constexpr int BOARD_REACH = 2;
constexpr int UNLOAD_SEARCH_LIMIT = 6;
constexpr uint16_t IDLE_COUNT_MAX = 0xFFFF;
constexpr uint16_t DELIVERED_SPECIAL = 0x1000;

// Corpse animation by mobile type (0 = no corpse), and the facing a corpse
// of types 7 and 13 turns to.
constexpr uint8_t CORPSE_FACING[8] = {5, 5, 5, 7, 7, 1, 3, 3};
int corpse_anim(int type) {
    switch (type) {
    case 0:
    case 2:
    case 6:
    case 8:
    case 12:
    case 16:
    case 18:
        return 1;
    case 1:
    case 3:
    case 7:
    case 9:
    case 13:
    case 17:
    case 19:
        return 2;
    case 38:
    case 39:
        return 3;
    default:
        return type >= 26 && type <= 33 ? 3 : 0;
    }
}

// Bonus buildings: goods delivered by a player owning one of these pays more.
struct Bonus {
    int type;   // first of the race pair (both count in one group)
    int amount; // paid per load
};
constexpr Bonus GOLD_BONUS[2] = {{90, 120}, {88, 110}}; // the better one first
constexpr Bonus LUMBER_BONUS = {76, 125};
constexpr Bonus OIL_BONUS = {84, 125};

uint32_t tflags(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
bool owned_by(const Unit *u, uint8_t kind) {
    return u->owner < MAX_PLAYERS && player_kind[u->owner] == kind;
}
int region_of(const Unit *u) {
    return tile_region_at(u->tx, u->ty);
}
int clamp_axis(int v) {
    const int last = map_side() - 1;
    if (v > last) v = last;
    return v < 0 ? 0 : v;
}
void set_target(Unit *u, const Unit *t) {
    u->target = t ? unit_ref(t) : UNIT_REF_NONE;
}
bool is_mine(const Unit *d) {
    return d->type == TYPE_GOLD_MINE || (tflags(d) & UTF_OIL_PLATFORM);
}
bool owns(int player, const Bonus &b) {
    const uint16_t *n = stats_kind_counter(b.type);
    return n && player < MAX_PLAYERS && n[player] != 0;
}
int bonus_amount(int player, const Bonus &b) {
    return owns(player, b) ? b.amount : LOAD;
}

// The mine, platform or transport a unit's container reference names, when
// it is still there.
Unit *container_of(const Unit *u) {
    if (u->aux_pos == 0 || u->aux_pos > uint32_t(UNIT_SLOTS)) return nullptr;
    Unit *c = unit_at_slot(u->aux_pos - 1);
    if (!c || !unit_alive(c)) return nullptr;
    if (!is_mine(c) && !(tflags(c) & UTF_TRANSPORT)) return nullptr;
    return c;
}

// The dying unit leaves the game: action 0 (its slot is freed next tick)
// and the neutral player takes it off its owner's count.
void retire(Unit *u) {
    u->state &= uint16_t(~(US_DYING | US_DEAD));
    ord_set_now(u, ACT_REMOVED);
    u->state |= US_DEAD;
    if (u->owner != OWNER_NEUTRAL) unit_move_to_player(u, OWNER_NEUTRAL);
}

void credit(int32_t &stock, int32_t &total, int amount) {
    stock += amount;
    total += amount;
}

// Nearest depot with the return handler, else stop.
void send_to_depot(Unit *u) {
    if (Unit *d = act_nearest_depot(u))
        ord_command(u, d->tx, d->ty, d, cmd_return_goods);
    else
        ord_set_pending(u, ACT_STOP);
}

// A gatherer beside its mine or depot goes in on its next cycle.
void go_inside(Unit *u) {
    sel_forget_unit(u);
    ord_set_pending(u, ACT_ENTER_DEPOT);
    u->work_flags &= uint8_t(~WF_INSIDE);
}

// The tile-flag lift of a builder standing on its own site: its ground bit
// is off while the site is tested or created, and comes back unless the new
// building now covers the tile.
struct BuilderLift {
    uint16_t *cell = nullptr;
    uint16_t had = 0;
    explicit BuilderLift(const Unit *u) {
        if (!(tflags(u) & (UTF_WORKER | UTF_TANKER)) || !map_inside(u->tx, u->ty)) return;
        cell = &TileFlagMap[map_index(u->tx, u->ty)];
        had = *cell & TF_GROUND_UNIT;
        *cell &= uint16_t(~TF_GROUND_UNIT);
    }
    void restore() {
        if (cell && !(*cell & TF_BUILDING)) *cell = uint16_t(*cell | had);
        cell = nullptr;
    }
    ~BuilderLift() { restore(); }
};

// ---- Gold, oil and lumber --------------------------------------------------

int harvest_mine(Unit *u) {
    if (combat_react(u)) return 1;
    Unit *t = unit_target(u);
    if (!t || !unit_alive(t)) {
        ord_set_pending(u, ACT_STOP);
        return 1;
    }
    if (!ord_in_range(u)) {
        ord_command(u, t->tx, t->ty, t, cmd_harvest);
        return 1;
    }
    if (t->state & US_COMPLETE)
        go_inside(u);
    else
        ord_set_pending(u, ACT_STOP);
    return 1;
}

void another_tree(Unit *u) {
    uint32_t pos = map_pack(u->tx, u->ty);
    if (tile_find_near_tree(&pos, TREE_SEARCH_RADIUS))
        ord_command(u, map_pos_x(pos), map_pos_y(pos), nullptr, cmd_harvest);
    else
        ord_set_pending(u, ACT_STOP);
}

int harvest_lumber(Unit *u) {
    const int gx = u->goal_x, gy = u->goal_y;
    if (combat_react(u)) return 1;
    if (!ord_in_range(u)) {
        ord_command(u, gx, gy, nullptr, cmd_harvest);
        return 1;
    }
    const int region = tile_region_at(gx, gy);
    if (u->work_flags & WF_TREE_RESERVED) {
        if (region == REGION_TREE_RESERVED) {
            if (u->work_count < CHOPS_PER_LOAD) {
                u->work_count = (cheat_flags & CHEAT_FAST_HARVEST_BIT) ? uint8_t(CHOPS_PER_LOAD)
                                                                       : uint8_t(u->work_count + 1);
                hook_unit_chop_sound(u);
                return 1;
            }
            anim_start_unit(u, ANIM_ATTACK);
            u->work_flags &= uint8_t(~WF_TREE_RESERVED);
            tile_fix_forest_at(gx, gy, region_of(u));
            u->work_flags |= WF_CARRYING;
            unit_update_display_type(u);
            u->frame = 0;
            send_to_depot(u);
            return 1;
        }
        // Someone else felled it.
        ord_release_tree(u);
        another_tree(u);
        return 1;
    }
    if (region == REGION_TREE) {
        u->work_count = 0;
        u->facing = uint8_t(act_dir_to_target(u));
        tile_reserve_tree(gx, gy);
        u->work_flags |= WF_TREE_RESERVED | WF_RESUME;
        u->aux_pos = 0;
        u->home_x = int16_t(gx);
        u->home_y = int16_t(gy);
        hook_unit_chop_sound(u);
        return 1;
    }
    another_tree(u);
    return 1;
}

// A load taken from a mine or platform; an exhausted one goes.
void take_load(Unit *u, Unit *d) {
    d->mine_inside = uint8_t(d->mine_inside + 1);
    if (d->frame == 0) {
        d->frame = d->type == TYPE_GOLD_MINE ? 1 : 2;
        d->redraw |= REDRAW_SPRITE;
    }
    // A mine that a scenario left empty would take workers in for ever.
    if (d->amount <= 0) {
        u->work_flags &= uint8_t(~WF_RESUME);
        unit_building_lost(d, 0);
        return;
    }
    u->work_flags |= WF_CARRYING;
    unit_update_display_type(u);
    d->amount = int16_t(d->amount - 1);
    if (d->amount == 0) {
        u->work_flags &= uint8_t(~WF_RESUME);
        unit_building_lost(d, 0);
        return;
    }
    u->home_x = u->goal_x;
    u->home_y = u->goal_y;
    u->work_flags |= WF_RESUME;
    u->aux_pos = unit_ref(d);
}

// ---- Transports --------------------------------------------------------------

int seat_of(const Unit *t, const Unit *p) {
    const int slot = unit_slot(p);
    if (slot < 0) return -1;
    for (int i = 0; i < TRANSPORT_SEATS; ++i)
        if (t->passengers[i] == uint16_t(slot)) return i;
    return -1;
}

bool aboard(const Unit *t, const Unit *p) {
    const UnitRef ref = unit_ref(t);
    return (p->state & US_OFF_MAP) == US_INSIDE && unit_is_mobile_type(p->type) &&
           (p->aux_pos == ref || p->target == ref);
}

void board(Unit *u, Unit *t, int seat) {
    t->passengers[seat] = uint16_t(unit_slot(u));
    place_take_off_tile(u);
    u->work_flags |= WF_INSIDE;
    u->state |= US_INSIDE;
    sel_forget_unit(u);
    u->tx = t->tx;
    u->ty = t->ty;
    u->px = t->px;
    u->py = t->py;
    ai_clear_goal(u);
    u->work_flags &= uint8_t(~WF_RESUME);
    u->attacker = UNIT_REF_NONE;
    u->aux_pos = unit_ref(t);
    ord_set_now(u, ACT_IN_TRANSPORT);
}

int board_fallback(Unit *u) {
    if (combat_react(u)) ai_clear_goal(u);
    return 1;
}

} // namespace

// ---- Tile tests ----------------------------------------------------------------

int act_tile_ok_for_class(void *search, uint32_t cell) {
    const auto *s = static_cast<const TileSearch *>(search);
    const int x = map_pos_x(cell), y = map_pos_y(cell);
    if (!map_inside(x, y)) return 0;
    const uint16_t c = PLACEMENT_CLASS[s->move_class & 3];
    if ((c & 0x2) && ((x | y) & 1)) return 0;
    if (s->same_region && RegionMap[map_index(x, y)] != s->region) return 0;
    const uint16_t block = place_block_mask(s->move_class);
    if (c & 0x8) return place_tile_test(x, y, TF_WATER) && !place_tile_test(x, y, block);
    return !place_tile_test(x, y, block);
}

uint32_t act_random_nearby_tile(uint32_t tile) {
    // Each draw mod 12, less 6: an offset of -6..+5, x drawn before y.
    const int dx = int(rng_next(ACT_RNG_NEARBY) % 12) - 6;
    const int dy = int(rng_next(ACT_RNG_NEARBY) % 12) - 6;
    return map_pack(clamp_axis(map_pos_x(tile) + dx), clamp_axis(map_pos_y(tile) + dy));
}

void act_forget_unit(const Unit *gone) {
    const int slot = unit_slot(gone);
    if (slot < 0) return;
    const UnitRef ref = unit_ref(gone);
    for (Unit &u : unit_table) {
        if (u.state & US_FREE) continue;
        if (u.aux_pos == ref) u.aux_pos = 0;
        if (!(tflags(&u) & UTF_TRANSPORT)) continue;
        for (uint16_t &seat : u.passengers)
            if (seat == uint16_t(slot)) seat = SEAT_EMPTY;
    }
}

// ---- Delivery and entering -------------------------------------------------------

int act_deliver_cargo(Unit *u) {
    if (!u || !(u->work_flags & WF_CARRYING) || u->owner >= MAX_PLAYERS) return 0;
    const uint32_t tf = tflags(u);
    if (!(tf & (UTF_WORKER | UTF_TANKER))) return 0;
    Unit *d = unit_target(u);
    if (!d || !unit_alive(d) || !(d->state & US_COMPLETE) || d->owner != u->owner) return 0;
    const uint32_t df = tflags(d);
    const int p = u->owner;
    if (tf & UTF_TANKER) {
        if (!(df & UTF_OIL_DEPOT)) return 0;
        credit(player_oil[p], player_oil_total[p], bonus_amount(p, OIL_BONUS));
    } else {
        // Leaving a town hall takes the wider box, loaded or not.
        if (df & UTF_GOLD_DEPOT) u->work_flags |= WF_FROM_DEPOT;
        if ((u->work_flags & WF_GOLD) && (df & UTF_GOLD_DEPOT)) {
            const int amount = owns(p, GOLD_BONUS[0]) ? GOLD_BONUS[0].amount : bonus_amount(p, GOLD_BONUS[1]);
            credit(player_gold[p], player_gold_total[p], amount);
        } else if ((u->work_flags & WF_LUMBER) && (df & (UTF_GOLD_DEPOT | UTF_LUMBER_DEPOT))) {
            credit(player_lumber[p], player_lumber_total[p], bonus_amount(p, LUMBER_BONUS));
        } else {
            return 0;
        }
    }
    u->work_flags &= uint8_t(~WF_CARRYING);
    unit_update_display_type(u);
    return 1;
}

void act_enter_building(Unit *u, int code) {
    u->state |= US_INSIDE;
    u->work_flags |= WF_INSIDE;
    u->redraw |= REDRAW_SPRITE;
    u->attacker = UNIT_REF_NONE;
    sel_forget_unit(u);
    place_take_off_tile(u);
    if (const Unit *t = unit_target(u)) {
        u->tx = t->tx;
        u->ty = t->ty;
        u->px = int16_t(t->tx * TILE_PIXELS);
        u->py = int16_t(t->ty * TILE_PIXELS);
    }
    if (owned_by(u, SLOT_HUMAN)) {
        const int f = u->facing & 7;
        fog_reveal(u->tx + ACT_DIR_DX[f], u->ty + ACT_DIR_DY[f], ENTER_REVEAL, u->owner);
    }
    ord_set_now(u, code);
    u->wait = ENTER_WAIT;
}

// ---- Removal and dying ---------------------------------------------------------------

int act_tick_free(Unit *u) {
    // A living unit sent here is destroyed properly: counters and
    // selections let go of it before its slot can be freed.
    if (unit_alive(u)) {
        unit_destroy(u);
        return 0;
    }
    unit_free(u);
    return 0;
}

int act_tick_die(Unit *u) {
    const uint32_t tf = tflags(u);
    // Corpses and rubble end with their animation; they never turn into
    // rubble themselves.
    if ((tf & UTF_NO_CORPSE) || (u->type >= TYPE_CORPSE && u->type <= TYPE_RUBBLE_LAST)) {
        u->redraw |= REDRAW_SPRITE;
        u->state &= uint16_t(~(US_DYING | US_DEAD));
        ord_set_now(u, ACT_REMOVED);
        u->state |= US_DEAD;
        return 0;
    }
    if (!unit_is_mobile_type(u->type)) {
        place_vacate_footprint(u);
        u->fire = 0;
        if (u->state & US_INSIDE) {
            retire(u);
            return 0;
        }
        const int anim =
            u->move_class == MOVE_NAVAL ? ANIM_PRODUCE : ANIM_ATTACK + ((tf & UTF_COASTAL) ? 1 : 0);
        const int w = utype_size[u->type][0];
        u->frame = 0;
        u->state |= US_COMPLETE;
        u->type = uint8_t(w < 2                                ? TYPE_RUBBLE
                          : w + TYPE_CORPSE > TYPE_RUBBLE_LAST ? TYPE_RUBBLE_LAST
                                                               : w + TYPE_CORPSE);
        unit_update_display_type(u);
        u->state |= US_DYING;
        anim_start_unit(u, anim);
        return 0;
    }
    u->redraw |= REDRAW_SPRITE;
    const int anim = corpse_anim(u->type);
    if (u->type >= TYPE_FIRST_RETIRED || anim == 0) {
        retire(u);
        return 0;
    }
    // A ship sinking at the shore leaves no wreck on the beach.
    if ((tf & UTF_TRANSPORT) && place_tile_test(u->tx, u->ty, TF_COAST)) {
        u->state |= US_INSIDE;
        retire(u);
        return 0;
    }
    if (u->type == 7 || u->type == 13) u->facing = CORPSE_FACING[u->facing & 7];
    u->type = TYPE_CORPSE;
    unit_update_display_type(u);
    u->state |= US_DYING;
    anim_start_unit(u, anim);
    anim_step(u);
    return 0;
}

// ---- Circle, waiting and idle buildings ---------------------------------------------

int act_tick_circle(Unit *c) {
    const int w = utype_size[c->type][0], h = utype_size[c->type][1];
    for (int y = c->ty; y < c->ty + h; ++y)
        for (int x = c->tx; x < c->tx + w; ++x) {
            Unit *u = map_ground_unit(x, y);
            if (!u || u == c || !unit_alive(u) || !unit_is_mobile_type(u->type)) continue;
            if (!(u->flags & UF_MARKED) || !owned_by(u, SLOT_HUMAN)) continue;
            hook_unit_rescue_contact(c);
            uint16_t add = 1;
            if ((tflags(u) & UTF_SPECIAL) && (MissionValue & DELIVERED_SPECIAL))
                add = uint16_t(add + DELIVERED_SPECIAL);
            player_delivered_count[u->owner] = uint16_t(player_delivered_count[u->owner] + add);
            stats_add_total(u, -1);
            u->flags &= uint16_t(~UF_MARKED);
        }
    c->wait = CIRCLE_WAIT;
    return 0;
}

int act_tick_wait(Unit *) {
    return 0;
}

int act_tick_building_idle(Unit *b) {
    combat_react(b);
    if (!(tflags(b) & UTF_BUILDING) || !(b->state & US_COMPLETE) || !owned_by(b, SLOT_COMPUTER)) return 0;
    const uint16_t period = ai_script_word(b->owner, b->type);
    // The count is unsigned and stops at its top, so a period of 0xFFFF is never.
    const uint16_t count = uint16_t(b->prod_done);
    if (count > period) {
        b->prod_done = 0;
        ai_building_production(b);
    } else if (count < IDLE_COUNT_MAX) {
        b->prod_done = int16_t(uint16_t(count + 1));
    }
    return 0;
}

// ---- Transports -----------------------------------------------------------------------

int act_tick_board(Unit *u) {
    Unit *t = ord_target_valid(u) ? unit_target(u) : nullptr;
    if (!t) {
        ord_set_pending(u, ACT_STOP);
        return 1;
    }
    const bool computer = owned_by(u, SLOT_COMPUTER);
    if (!ord_in_range(u)) {
        ord_command(u, t->tx, t->ty, t, computer ? cmd_attack : cmd_smart);
        return 1;
    }
    u->work_flags &= uint8_t(~WF_INSIDE);
    const int dx = t->tx - u->tx, dy = t->ty - u->ty;
    const bool near = dx >= -BOARD_REACH && dx <= BOARD_REACH && dy >= -BOARD_REACH && dy <= BOARD_REACH;
    const bool other_shore = region_of(u) != tile_region_at(clamp_axis(t->home_x), clamp_axis(t->home_y));
    if (near && t->action == ACT_DOCKED) {
        for (int seat = 0; seat < TRANSPORT_SEATS; ++seat)
            if (t->passengers[seat] == SEAT_EMPTY) {
                board(u, t, seat);
                return 1;
            }
        if (other_shore) {
            ord_set_pending(u, ACT_STOP);
            return 1;
        }
        return board_fallback(u);
    }
    if (computer && t->action == ACT_TRANSPORT_APPROACH && region_of(t) == region_of(u)) {
        // Make room on the beach for the landing.
        const uint32_t aside = act_random_nearby_tile(map_pack(u->tx, u->ty));
        ord_command(u, map_pos_x(aside), map_pos_y(aside), nullptr, cmd_smart);
    } else if (other_shore) {
        ord_set_pending(u, ACT_STOP);
    }
    return board_fallback(u);
}

int act_unload_one(Unit *t, Unit *p) {
    if (!t || !p || (t->action != ACT_DOCKED && t->action != ACT_UNLOAD)) return 0;
    const int seat = seat_of(t, p);
    if (seat < 0 || !map_inside(t->tx, t->ty)) return 0;
    // A seat naming anything but a living passenger of this transport is stale.
    if (!unit_alive(p) || !aboard(t, p)) {
        t->passengers[seat] = SEAT_EMPTY;
        return 0;
    }
    TileSearch search{p->move_class, 1, int16_t(tile_region_at(t->tx, t->ty))};
    uint32_t pos = map_pack(t->tx, t->ty);
    if (!place_ring_search_box(&pos, map_pack(1, 1), pos, UNLOAD_SEARCH_LIMIT, act_tile_ok_for_class,
                               &search))
        return 0;
    zlist_remove(p);
    p->state &= uint16_t(~US_INSIDE);
    p->tx = int16_t(map_pos_x(pos));
    p->ty = int16_t(map_pos_y(pos));
    p->px = int16_t(p->tx * TILE_PIXELS);
    p->py = int16_t(p->ty * TILE_PIXELS);
    place_put_on_tile(p);
    zlist_insert(p);
    p->redraw |= REDRAW_SPRITE;
    ord_set_now(p, ACT_STOP);
    t->passengers[seat] = SEAT_EMPTY;
    return 1;
}

int act_tick_unload(Unit *t) {
    if (place_tile_test(t->tx, t->ty, TF_COAST))
        for (int seat = TRANSPORT_SEATS - 1; seat >= 0; --seat)
            if (Unit *p = unit_at_slot(t->passengers[seat])) act_unload_one(t, p);
    ord_set_pending(t, ACT_DOCKED);
    return 1;
}

// ---- Building and repairing ---------------------------------------------------------

int act_tick_in_site(Unit *u) {
    u->attacker = UNIT_REF_NONE;
    u->wait = SITE_WAIT;
    return 0;
}

int act_tick_build(Unit *u) {
    const int type = u->build_type;
    uint32_t site = u->build_pos;
    act_build_site_adjust(u, &site, type);
    u->goal_x = int16_t(map_pos_x(site));
    u->goal_y = int16_t(map_pos_y(site));
    if (!ord_in_range(u)) {
        ord_command(u, u->goal_x, u->goal_y, nullptr, cmd_build_at);
        return 1;
    }
    const int sx = map_pos_x(u->build_pos), sy = map_pos_y(u->build_pos);
    const bool computer = owned_by(u, SLOT_COMPUTER);
    const int cost = prod_check_cost_unit(u, type);
    int verdict;
    {
        BuilderLift lift(u);
        verdict = place_building_check(u, sx, sy, type, nullptr);
    }
    if (verdict == PLACE_OK && (computer || cost == 0)) {
        Unit *b;
        {
            BuilderLift lift(u);
            b = unit_create(sx * TILE_PIXELS, sy * TILE_PIXELS, type, u->owner);
        }
        if (b) {
            if (!computer) prod_take_cost(u->owner);
            set_target(u, b);
            u->goal_x = b->tx;
            u->goal_y = b->ty;
            act_enter_building(u, ACT_IN_CONSTRUCTION);
            return 0;
        }
    }
    // A computer player paid when it sent the worker: a site that cannot be
    // started gives the price back.
    if (computer) prod_refund_cost(u->owner);
    ord_set_pending(u, ACT_STOP);
    return 1;
}

int act_tick_repair(Unit *u) {
    ord_target_valid(u);
    if (combat_react(u)) return 1;
    Unit *b = unit_target(u);
    if (!b || !unit_alive(b)) {
        ord_set_pending(u, ACT_STOP);
        return 1;
    }
    if (!ord_in_range(u)) {
        ord_command(u, b->tx, b->ty, b, cmd_27);
        return 1;
    }
    const int p = u->owner;
    const int32_t max = utype_hit_points[b->type];
    if (p >= MAX_PLAYERS || b->hp >= max || player_lumber[p] <= 0 || player_gold[p] <= 0) {
        ord_set_pending(u, ACT_STOP);
        return 1;
    }
    u->facing = uint8_t(act_dir_to_target(u));
    b->hp = uint16_t(b->hp + 4 > max ? max : b->hp + 4);
    // Every second repair step costs one gold and one lumber.
    if (b->build_ticks >= 1) {
        b->build_ticks = int16_t(b->build_ticks - 1);
        player_lumber[p] -= 1;
        player_gold[p] -= 1;
    } else {
        b->build_ticks = int16_t(b->build_ticks + 1);
    }
    return 1;
}

// ---- Gathering ------------------------------------------------------------------------

int act_tick_harvest(Unit *u) {
    const bool lumber = (tflags(u) & UTF_WORKER) && (u->work_flags & WF_LUMBER) && !(u->work_flags & WF_GOLD);
    return lumber ? harvest_lumber(u) : harvest_mine(u);
}

int act_tick_return(Unit *u) {
    if (combat_react(u)) return 1;
    Unit *d = unit_target(u);
    if (!d || !unit_alive(d)) {
        send_to_depot(u);
        return 1;
    }
    // Blocked on the way: try again rather than enter from afar.
    if (!ord_in_range(u)) {
        ord_command(u, d->tx, d->ty, d, cmd_return_goods);
        return 1;
    }
    if (d->state & US_COMPLETE)
        go_inside(u);
    else
        ord_set_pending(u, ACT_STOP);
    return 1;
}

int act_tick_enter(Unit *u) {
    ord_target_valid(u);
    Unit *d = unit_target(u);
    if (!d) {
        if (!(u->work_flags & WF_INSIDE)) {
            ord_set_now(u, ACT_STOP);
        } else if (u->state & US_INSIDE) {
            unit_destroy_if_alive(u);
        } else {
            // Caught between its two steps in when the mine went: it is off
            // the map but in nothing, so it comes back out beside it.
            u->work_flags &= uint8_t(~(WF_INSIDE | WF_RESUME));
            if (unit_place_beside(u, map_pack(1, 1))) ord_set_now(u, ACT_STOP);
        }
        return 1;
    }
    if (!(u->work_flags & WF_INSIDE)) {
        u->work_flags |= WF_INSIDE;
        u->facing = uint8_t(act_dir_to_target(u));
        place_take_off_tile(u);
        const int step = (u->flags & UF_BIG_STEP) ? 2 : 1;
        u->tx = int16_t(u->tx + step * ACT_DIR_DX[u->facing]);
        u->ty = int16_t(u->ty + step * ACT_DIR_DY[u->facing]);
        if (tflags(u) & UTF_WORKER) return 0;
    }
    act_enter_building(u, ACT_IN_DEPOT);
    if (act_deliver_cargo(u)) return 0;
    // Only mines and platforms hand out loads; a depot just shelters.
    if (is_mine(d)) take_load(u, d);
    return 0;
}

int act_tick_inside(Unit *u) {
    const int box = (u->work_flags & WF_FROM_DEPOT) ? 4 : 3;
    u->work_flags &= uint8_t(~WF_FROM_DEPOT);
    ord_set_now(u, ACT_STOP);
    Unit *c = container_of(u);
    if ((u->work_flags & WF_CARRYING) && c && is_mine(c)) {
        if (c->mine_inside > 0) c->mine_inside = uint8_t(c->mine_inside - 1);
        if (c->mine_inside == 0) {
            c->frame = 0;
            c->redraw |= REDRAW_SPRITE;
        }
    }
    u->goal_x = u->tx;
    u->goal_y = u->ty;
    if (!(owned_by(u, SLOT_COMPUTER) && ai_worker_decide(u))) {
        if (u->work_flags & WF_CARRYING) {
            send_to_depot(u);
        } else if (u->work_flags & WF_RESUME) {
            u->work_flags &= uint8_t(~WF_RESUME);
            // Gold and oil come from a container; when it is gone there is
            // nothing to go back to.
            const bool from_container = (u->work_flags & WF_GOLD) || (tflags(u) & UTF_TANKER);
            if (c || !from_container) ord_command(u, u->home_x, u->home_y, c, cmd_harvest);
        }
    }
    u->wait = LEAVE_WAIT;
    unit_place_beside(u, map_pack(box, box));
    return 0;
}
