// Player commands: one handler per command code, run at a logic step for the
// player who sent the command, and the cheat word. A payload comes from a
// front end, a command script or a save, so every field is checked first.
#include "engine/cmd.h"

#include <array>
#include <climits>

#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/sel.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/work.h"

namespace {

// One command being carried out.
struct Command {
    int player;
    const uint8_t *payload;
    int32_t length;
};

uint8_t rd_u8(const Command &c, int at) {
    return c.payload[at];
}
uint16_t rd_u16(const Command &c, int at) {
    return uint16_t(c.payload[at] | c.payload[at + 1] << 8);
}
uint32_t rd_u32(const Command &c, int at) {
    return uint32_t(rd_u16(c, at)) | uint32_t(rd_u16(c, at + 2)) << 16;
}

// The unit a payload index names: bit 15 or an index past the table names none.
Unit *payload_unit(uint16_t index) {
    return (index & 0x8000) ? nullptr : unit_at_slot(index);
}

// The target of an order is whatever record the index names, gone or not:
// the order stores it, and the check after the order clears a gone target
// and stops the unit, in the same step, so no later occupant of the slot is
// ever named by it.
Unit *payload_target(uint16_t index) {
    return payload_unit(index);
}

bool is_building_type(int type) {
    return type >= UTYPE_MOBILE_COUNT && type < TYPE_CORPSE;
}

// The first selected unit when the player owns it and it is alive.
Unit *own_first(const Command &c) {
    Unit *u = sel_first(c.player);
    return u && u->owner == c.player && unit_alive(u) ? u : nullptr;
}

// Applies `fn` to every selected, alive worker, whoever owns it.
template <typename Fn>
void for_selected_workers(int player, Fn fn) {
    for (uint16_t ref : Selection[player]) {
        Unit *u = unit_from_ref(ref);
        if (u && unit_alive(u) && (unit_type_flags(u->type) & UTF_WORKER)) fn(*u);
    }
}

// A frozen worker with a freeze request thaws; any other loses both bits.
void thaw_selected_workers(int player) {
    for_selected_workers(player, [](Unit &u) {
        if (u.state & US_FROZEN)
            u.state |= US_FREEZE_REQUEST;
        else
            u.state &= uint16_t(~(US_FROZEN | US_FREEZE_REQUEST));
    });
}

// Adds to a stock without passing the largest value.
void add_stock(int32_t &stock, int32_t amount) {
    stock = stock > INT32_MAX - amount ? INT32_MAX : stock + amount;
}

// ---- Handlers ---------------------------------------------------------------

void do_player_leave(const Command &c) {
    player_kind[c.player] = SLOT_NOBODY;
}

void do_select(const Command &c) {
    const int n = rd_u8(c, 0);
    const int count = n < SEL_SLOTS ? n : SEL_SLOTS;
    if (c.length < 2 + 2 * count) return;
    for (int i = 0; i < SEL_SLOTS; ++i) {
        Unit *u = i < count ? payload_unit(rd_u16(c, 2 + 2 * i)) : nullptr;
        // Only units standing on the map can be selected.
        Selection[c.player][i] = u && !(u->state & US_OFF_MAP) ? unit_ref(u) : UNIT_REF_NONE;
    }
}

void do_freeze(const Command &c) {
    for_selected_workers(c.player, [](Unit &u) {
        if (u.state & US_FROZEN)
            u.state &= uint16_t(~US_FREEZE_REQUEST); // a pending thaw is cancelled
        else
            u.state |= US_FREEZE_REQUEST; // it freezes at the end of its cycle
    });
}

void do_thaw(const Command &c) {
    thaw_selected_workers(c.player);
}

// A building a worker may put up: no mine, patch, circle, corpse or rubble.
bool buildable_type(int type) {
    if (!is_building_type(type) || type == TYPE_RESCUE_CIRCLE) return false;
    const uint32_t f = unit_type_flags(type);
    return (f & UTF_BUILDING) && !(f & (UTF_GOLD_MINE | UTF_OIL_PATCH));
}

void do_build(const Command &c) {
    thaw_selected_workers(c.player);
    const int x = int16_t(rd_u16(c, 0)), y = int16_t(rd_u16(c, 2)), type = rd_u8(c, 4);
    Unit *u = own_first(c);
    if (!u || !(unit_type_flags(u->type) & (UTF_WORKER | UTF_TANKER))) return;
    if (!buildable_type(type) || (u->state & US_OFF_MAP) || !map_inside(u->tx, u->ty)) return;
    // The builder's own tile does not block its site; its ground bit comes
    // back exactly as it was.
    uint16_t &flags = TileFlagMap[map_index(u->tx, u->ty)];
    const uint16_t had = flags & TF_GROUND_UNIT;
    flags &= uint16_t(~TF_GROUND_UNIT);
    const int verdict = place_building_check(u, x, y, type, nullptr);
    flags = uint16_t((flags & ~TF_GROUND_UNIT) | had);
    if (verdict != PLACE_OK) return;
    if (prod_check_cost_unit(u, type) != 0) return;
    uint32_t approach = map_pack(x, y);
    if (!act_build_site_adjust(u, &approach, type)) return;
    u->build_type = uint8_t(type);
    u->build_pos = map_pack(x, y);
    ord_command(u, map_pos_x(approach), map_pos_y(approach), nullptr, cmd_build_at);
    hook_unit_acknowledge(u);
}

void do_order(const Command &c) {
    thaw_selected_workers(c.player);
    const int x = int16_t(rd_u16(c, 0)), y = int16_t(rd_u16(c, 2));
    Unit *target = payload_target(rd_u16(c, 4));
    const int action = rd_u8(c, 6);
    ordered_action_code = uint16_t(action);
    if (action < ACTION_CODES && act_issue_fn(action)) sel_issue_order(x, y, target, action);
    ordered_action_code = 0;
}

void do_cancel_building(const Command &c) {
    Unit *u = own_first(c);
    if (u && is_building_type(u->type)) unit_building_lost(u, 1);
}

// Items by kind: 0 trains a mobile type, 3 turns the building into another
// building type, 1 and 2 name an upgrade.
bool produce_item_ok(int kind, int item) {
    switch (kind) {
    case 0:
        return item < UTYPE_MOBILE_COUNT;
    case 1:
    case 2:
        return item < UPGRADE_COUNT;
    case 3:
        return is_building_type(item);
    default:
        return false;
    }
}

void do_produce(const Command &c) {
    const int kind = rd_u8(c, 0), item = rd_u8(c, 1);
    Unit *b = payload_unit(rd_u16(c, 2));
    if (!b || !produce_item_ok(kind, item)) return;
    if (!is_building_type(b->type) || b->owner != c.player || !unit_alive(b) || !(b->state & US_COMPLETE))
        return;
    prod_start(b, item, kind);
}

void do_cancel_production(const Command &c) {
    Unit *b = own_first(c);
    if (b && is_building_type(b->type)) prod_cancel(b);
}

void do_options(const Command &c) {
    cmd_apply_cheats(rd_u32(c, 0), c.player);
}

void do_unload_unit(const Command &c) {
    Unit *t = own_first(c);
    Unit *p = payload_unit(rd_u16(c, 0));
    if (t && p && (unit_type_flags(t->type) & UTF_TRANSPORT)) act_unload_one(t, p);
}

void do_set_speed(const Command &c) {
    const int s = rd_u8(c, 0);
    if (s <= 6) hook_set_speed(s);
}

void do_smart_order(const Command &c) {
    sel_smart_order(rd_u16(c, 0), rd_u16(c, 2), payload_target(rd_u16(c, 4)));
}

void do_pause(const Command &) {
    hook_set_paused(1);
}

void do_resume(const Command &) {
    hook_set_paused(0);
    // A replay must refresh sight on the same steps as the game it records.
    sim_refresh_view();
}

// The fog option of the pause menu reaches the world as this command, so
// that a game replays from its commands alone.
void do_set_fog(const Command &c) {
    fog_enabled = rd_u8(c, 0) != 0 ? 1 : 0;
}

using CommandFn = void (*)(const Command &c);

constexpr std::array<CommandFn, CMD_CODES> COMMAND_TABLE = [] {
    std::array<CommandFn, CMD_CODES> t{};
    t[CMD_PLAYER_LEAVE] = do_player_leave;
    t[CMD_PLAYER_LEAVE_ALT] = do_player_leave;
    t[CMD_SELECT] = do_select;
    t[CMD_FREEZE] = do_freeze;
    t[CMD_THAW] = do_thaw;
    t[CMD_BUILD] = do_build;
    t[CMD_ORDER] = do_order;
    t[CMD_CANCEL_BUILDING] = do_cancel_building;
    t[CMD_PRODUCE] = do_produce;
    t[CMD_CANCEL_PRODUCTION] = do_cancel_production;
    t[CMD_OPTIONS] = do_options;
    t[CMD_UNLOAD_UNIT] = do_unload_unit;
    t[CMD_SET_SPEED] = do_set_speed;
    t[CMD_SMART_ORDER] = do_smart_order;
    t[CMD_PAUSE] = do_pause;
    t[CMD_RESUME] = do_resume;
    t[CMD_SET_FOG] = do_set_fog;
    return t;
}();

void cheat_event(uint32_t bits, int player) {
    hook_ui_global_research(bits, player);
}

} // namespace

void cmd_execute(int32_t player, int32_t type, const uint8_t *payload, int32_t length) {
    if (player < 0 || player >= SEL_PLAYERS || type < 0 || type >= CMD_CODES) return;
    const CommandFn fn = COMMAND_TABLE[size_t(type)];
    if (!fn) return;
    if (length < cmd_min_length(type) || length > 128 || (length > 0 && !payload)) return;
    fn(Command{player, payload, length});
}

void cmd_apply_cheats(uint32_t w, int player) {
    const uint32_t old = cheat_flags;
    cheat_flags = w;
    if ((old ^ w) & CHEAT_REVEAL_MAP) cheat_event(CHEAT_REVEAL_MAP, player);
    if (w & CHEAT_RESEARCH_ALL) {
        hook_state_changed();
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            if (player_kind[p] != SLOT_HUMAN) continue;
            player_researched[p] = 0xFFFFFFFFu;
            player_research_allowed[p] = 0xFFFFFFFFu;
            PlayerResearchBusy[p] = 0;
        }
        cheat_event(CHEAT_RESEARCH_ALL, player);
    }
    if (w & CHEAT_UPGRADE_ALL) {
        hook_state_changed();
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            if (player_kind[p] != SLOT_HUMAN) continue;
            for (auto *level : {&player_upgrade_level_4, &player_upgrade_level_5, &player_upgrade_level_6,
                                &player_upgrade_level_7, &player_upgrade_level_8, &player_upgrade_level_10,
                                &player_upgrade_level_11})
                (*level)[p] = 2;
            for (auto *level : {&player_upgrade_level_0, &player_upgrade_level_1, &player_upgrade_level_2,
                                &player_upgrade_level_3})
                (*level)[p] = 1;
        }
        cheat_event(CHEAT_UPGRADE_ALL, player);
    }
    if (cheat_flags & CHEAT_RESOURCES) {
        cheat_flags &= ~uint32_t(CHEAT_RESOURCES);
        for (int p = 0; p < MAX_PLAYERS; ++p) {
            add_stock(player_gold[p], 10000);
            add_stock(player_lumber[p], 5000);
            add_stock(player_oil[p], 5000);
        }
    }
    if (cheat_flags & CHEAT_OIL) {
        cheat_flags &= ~uint32_t(CHEAT_OIL);
        for (int p = 0; p < MAX_PLAYERS; ++p) add_stock(player_oil[p], 5000);
    }
    // The first report bit set is reported; none of them stays set.
    for (uint32_t once : {CHEAT_REPORT_4000, CHEAT_REPORT_8000, CHEAT_REPORT_10000}) {
        if (!(cheat_flags & once)) continue;
        cheat_flags &= ~uint32_t(CHEAT_REPORT_4000 | CHEAT_REPORT_8000 | CHEAT_REPORT_10000);
        cheat_event(once, player);
        return;
    }
    if (cheat_flags & CHEAT_REPORT_40)
        cheat_event(CHEAT_REPORT_40, player);
    else
        cheat_event(cheat_flags >= old ? CHEAT_EVENT_RAISED : 0, player);
}
