// Step pacing, the tick driver and the unit loop. Every pass visits records in
// slot order and allocates nothing, so a game replays exactly from its commands.
#include "engine/sim.h"

#include "engine/ai.h"
#include "engine/anim.h"
#include "engine/eng.h"
#include "engine/fog.h"
#include "engine/goal.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/spell.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/trace.h"
#include "engine/work.h"

namespace {

constexpr uint32_t CHEAT_REVEAL_MAP = 0x1;
constexpr uint32_t CHEAT_FAST_BUILD = 0x2;
constexpr int CONSTRUCTION_STEP = 12; // build_ticks per counted construction step
constexpr int TYPE_CRITTER = 57;
constexpr int TYPE_REGENERATING = 19;
constexpr int TYPE_SUMMONED_FIRST = 14, TYPE_SUMMONED_SECOND = 15;
constexpr uint8_t REGEN_MANA_LIMIT = 239;
constexpr uint8_t CASTER_MANA_PERIOD = 40;
constexpr uint8_t REDRAW_SPRITE = 0x20;
constexpr uint8_t REDRAW_LOOK = 0x40;

void world_step_tail() {
    eng_tick_hash();
    sim_update_missile_visibility();
}

int type_w(int type) {
    return type < UTYPE_COUNT ? utype_size[type][0] : 1;
}
int type_h(int type) {
    return type < UTYPE_COUNT ? utype_size[type][1] : 1;
}
bool owner_is_human(int owner) {
    return owner < MAX_PLAYERS && player_kind[owner] == SLOT_HUMAN;
}
bool is_mobile_unit(const Unit &u) {
    return u.type < UTYPE_MOBILE_COUNT;
}

// A worker's look depends on its animation, so it follows every restart.
void restart_and_step(Unit &u, int anim_class) {
    anim_start_unit(&u, anim_class);
    if (unit_type_flags(u.type) & UTF_WORKER) unit_update_display_type(&u);
    anim_step(&u);
}

// ---- Units -------------------------------------------------------------------

void reveal_on_refresh(Unit &u) {
    if (!owner_is_human(u.owner)) return;
    if (!(u.state & US_INSIDE)) {
        sim_reveal_unit(&u, u.owner);
        return;
    }
    // A worker inside a gold mine sees with the mine's eyes.
    Unit *holder = unit_target(&u);
    if (is_mobile_unit(u) && holder && holder->type == TYPE_GOLD_MINE) sim_reveal_unit(holder, u.owner);
}

// The first living human mobile unit next to a marked unit takes it over;
// a rescued depot brings every other unit of its owner along.
void try_rescue(Unit &u) {
    const int side = map_side();
    if (side <= 0) return;
    const int slack = (u.flags & UF_BIG_STEP) ? 2 : 1;
    int x0 = u.tx - slack, y0 = u.ty - slack;
    int x1 = u.tx + type_w(u.type), y1 = u.ty + type_h(u.type);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > side - 1) x1 = side - 1;
    if (y1 > side - 1) y1 = side - 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const Unit *o = map_ground_unit(x, y);
            if (!o || o == &u || !unit_alive(o) || !is_mobile_unit(*o) || !owner_is_human(o->owner)) continue;
            const int old_owner = u.owner, new_owner = o->owner;
            sim_change_owner(&u, new_owner, 1);
            if (!(unit_type_flags(u.type) & UTF_GOLD_DEPOT)) return;
            // By slot, not along the old owner's list, which every hand-over shortens.
            for (Unit &v : unit_table)
                if (&v != &u && unit_alive(&v) && v.owner == old_owner) sim_change_owner(&v, new_owner, 0);
            return;
        }
    }
}

void unit_step(Unit &u, int refresh) {
    if (refresh) reveal_on_refresh(u);
    if (u.flash_ticks != 0) u.flash_ticks -= 1;
    // The cooldown first: it is 0 for most records, which then skip the type tests.
    if (u.cooldown != 0 && is_mobile_unit(u) && !(unit_type_flags(u.type) & UTF_TRANSPORT))
        u.cooldown = int16_t(u.cooldown - 1);

    if (u.state & US_FROZEN) {
        if (!(u.state & US_FREEZE_REQUEST)) return;
        // Thawed: the order logic runs now, without an animation step.
        u.state &= uint16_t(~(US_FROZEN | US_FREEZE_REQUEST));
    } else {
        anim_speed_sign = uint8_t(u.t_speed > 0 ? 1 : u.t_speed < 0 ? 255 : 0);
        anim_carrying = uint8_t(u.work_flags & WF_CARRYING);
        if (!anim_step(&u)) return;
        if (u.state & US_FREEZE_REQUEST) {
            u.state = uint16_t((u.state & ~US_FREEZE_REQUEST) | US_FROZEN);
            return;
        }
    }

    if ((u.flags & UF_MARKED) && u.owner < MAX_PLAYERS && !owner_is_human(u.owner)) try_rescue(u);
    if (ord_commit(&u)) return;

    if (act_attributes(u.action).attributes & AF_MOVES) {
        if (!ord_in_range(&u)) {
            const int moved = ord_move_step(&u);
            if (moved == 1) {
                if (u.anim_id != ANIM_WALK) restart_and_step(u, ANIM_WALK);
                return;
            }
            if (moved != 0) return;
        }
    }

    const bool clear_request = u.state & US_CLEAR_REQUEST;
    if (u.anim_id == ANIM_WALK) restart_and_step(u, act_attributes(u.action).anim_class);
    if (act_tick(&u)) ord_commit(&u);
    if (clear_request) u.state &= uint16_t(~US_CLEAR_REQUEST);
}

// ---- Buildings ---------------------------------------------------------------

void burn(Unit &b) {
    hook_ui_unit_step(&b);
    const int32_t m = utype_hit_points[b.type];
    const int32_t level = b.hp < m / 2 ? 2 : b.hp < 3 * m / 4 ? 1 : 0;
    bool redraw = level != b.fire;
    if (level > 0 && effect_table[level - 1].redraw != 0) redraw = true;
    b.fire = level;
    if (redraw) b.redraw |= REDRAW_LOOK;
}

// Builders inside come out; a tanker stays in its platform and, already in,
// takes its first load on its next step.
void release_builders(Unit &b) {
    const uint32_t box = map_pack(type_w(b.type), type_h(b.type));
    for (Unit &v : unit_table) {
        if (!is_mobile_unit(v) || (v.state & US_OFF_MAP) != US_INSIDE || unit_target(&v) != &b) continue;
        hook_construction_done(&v);
        act_deliver_cargo(&v);
        if (unit_type_flags(v.type) & UTF_TANKER) {
            v.work_flags |= WF_INSIDE;
            ord_set_now(&v, ACT_ENTER_DEPOT);
        } else {
            v.goal_x = b.tx;
            v.goal_y = b.ty;
            if (unit_place_beside(&v, box)) ord_set_now(&v, ACT_STOP);
        }
    }
}

void complete(Unit &b) {
    b.redraw |= REDRAW_SPRITE;
    b.frame = 0;
    anim_start_unit(&b, ANIM_STAND);
    b.mana = 0;
    stats_unit_removed(&b);
    b.state |= US_COMPLETE;
    stats_unit_added(&b);
    // A site that never reached half its progress still shows the scaffold.
    unit_update_display_type(&b);
    // The counter served the construction; from now on it is the repair
    // parity, which starts fresh as for a building of the scenario.
    b.build_ticks = 0;
    if (b.owner < MAX_PLAYERS && player_constructing_count[b.owner] > 0)
        player_constructing_count[b.owner] = uint16_t(player_constructing_count[b.owner] - 1);
    b.button_set = b.type;
    if (b.owner == local_player) hook_state_changed();
    release_builders(b);
    if (b.type == TYPE_WALL_FIRST || b.type == TYPE_WALL_SECOND) {
        unit_destroy_if_alive(&b);
        b.state |= US_INSIDE;
        tile_place_wall(b.tx, b.ty, b.owner);
    }
}

// A build time or maximum of 0 would loop or divide by zero: both count as 1.
void construct(Unit &b) {
    const bool fast = cheat_flags & CHEAT_FAST_BUILD;
    b.build_ticks = int16_t(b.build_ticks + (fast ? CONSTRUCTION_STEP : 1));
    if (!fast && b.build_ticks % CONSTRUCTION_STEP != 0) return;
    hook_construction_progress(&b);
    const int32_t t = utype_build_time[b.type] > 0 ? utype_build_time[b.type] : 1;
    const int32_t full = CONSTRUCTION_STEP * t + CONSTRUCTION_STEP;
    const int32_t m = utype_hit_points[b.type] > 0 ? utype_hit_points[b.type] : 1;
    const int32_t ticks = b.build_ticks;
    if (ticks > full) {
        complete(b);
        return;
    }
    if (ticks == full) {
        b.mana = 255;
        return;
    }
    // Hit points grow by hp_to_add / t per counted step; the loop of single
    // steps is done as one division.
    int32_t acc = int32_t(b.hp_accum) - int32_t(uint16_t(b.hp_to_add));
    int32_t hp = b.hp;
    if (acc <= 0) {
        const int32_t steps = -acc / t + 1;
        hp += steps;
        acc += steps * t;
    }
    b.hp_accum = int16_t(acc);
    if (hp >= m) {
        hp = m;
        b.build_ticks = int16_t(full);
    }
    b.hp = uint16_t(hp);
    int32_t progress = ticks * 255 / full;
    if (hp * 255 / m > progress) progress = hp * 255 / m;
    if (progress < 0) progress = 0;
    if (progress > 255) progress = 255;
    b.mana = uint8_t(progress);
    uint8_t frame = progress < 64 ? 0 : 1;
    if (progress >= 128) {
        if (b.state & US_EARLY_CONSTRUCTION) {
            b.state &= uint16_t(~US_EARLY_CONSTRUCTION);
            unit_update_display_type(&b);
        } else {
            frame = b.frame;
        }
    }
    if (frame != b.frame) {
        b.frame = frame;
        b.redraw |= REDRAW_SPRITE;
    }
}

// ---- Timers ------------------------------------------------------------------

void count_down(int16_t &timer) {
    if (timer != 0) timer = int16_t(timer - 1);
}

void run_timers(Unit &u) {
    if (u.type == TYPE_REGENERATING && u.owner < MAX_PLAYERS && player_upgrade_level_0[u.owner] > 0) {
        if (u.mana >= REGEN_MANA_LIMIT) {
            u.mana = 0;
            if (u.hp < utype_hit_points[u.type]) u.hp = uint16_t(u.hp + 1);
        } else {
            u.mana = uint8_t(u.mana + 1);
        }
    }
    if ((u.type == TYPE_SUMMONED_FIRST || u.type == TYPE_SUMMONED_SECOND) &&
        (u.t_invisible || u.t_invulnerable))
        unit_destroy_if_alive(&u);
    // One test for the common case of no spell running on the unit.
    if ((u.t_invisible | u.t_invulnerable | u.t_damage_boost | u.t_shield | u.t_speed) != 0) {
        count_down(u.t_invisible);
        count_down(u.t_invulnerable);
        count_down(u.t_damage_boost);
        count_down(u.t_shield);
        if (u.t_speed < 0)
            u.t_speed = int16_t(u.t_speed + 1);
        else if (u.t_speed > 0)
            u.t_speed = int16_t(u.t_speed - 1);
    }
    u.ai_marks = 0;
    const uint8_t decay = u.type < UTYPE_COUNT ? utype_decay_period[u.type] : 0;
    if (unit_type_flags(u.type) & UTF_CASTER) {
        if (u.mana < 255) {
            u.work_count = uint8_t(u.work_count - 1);
            if (u.work_count == 0) {
                u.mana = uint8_t(u.mana + 1);
                u.work_count = CASTER_MANA_PERIOD;
            }
        }
    } else if (decay != 0 && !(u.state & US_LOADED)) {
        u.work_count = uint8_t(u.work_count - 1);
        if (u.work_count == 0) {
            if (u.mana > 0)
                u.mana = uint8_t(u.mana - 1);
            else if (u.hp <= 4)
                unit_destroy_if_alive(&u);
            else
                u.hp = uint16_t(u.hp - 5);
            u.work_count = decay;
        }
    }
}

} // namespace

// ---- Pacing ------------------------------------------------------------------

int game_pace_step() {
    // A restored countdown of 0 would otherwise wait 255 frames.
    uint8_t countdown = uint8_t(step_countdown);
    if (countdown == 0) countdown = 1;
    countdown = uint8_t(countdown - 1);
    step_countdown = countdown;
    if (countdown != 0) return 0;
    const int32_t s = hook_get_speed();
    step_countdown = FRAMES_PER_STEP[s < 0 ? 0 : s > 6 ? 6 : s];
    eng_dispatch_commands();
    if (!hook_is_paused()) {
        sim_tick();
        world_step_tail();
    }
    return 1;
}

void game_first_steps() {
    sight_refresh_timer = 1;
    if (!hook_is_paused()) {
        sim_tick();
        world_step_tail();
    }
    hook_tick_done();
    sim_vis_counter_force();
    if (!hook_is_paused()) {
        sim_tick();
        world_step_tail();
    }
    hook_tick_done();
}

// ---- World step --------------------------------------------------------------

void sim_tick() {
    hook_ui_world_step();
    sim_update_cloak_visibility();
    ai_tick();
    // A timer at 0 (or below, from a damaged save) restarts the period.
    const int32_t c = sight_refresh_timer;
    int refresh = 0;
    if (c <= 0) {
        sight_refresh_timer = SIGHT_REFRESH_RELOAD;
    } else {
        sight_refresh_timer = c - 1;
        if (c == 1) {
            fog_reset();
            refresh = 1;
        }
    }
    sim_unit_tick(refresh);
    sim_update_fog_visibility();
    hook_world_step_done();
    eng_step_extra();
    goal_tick();
}

void sim_unit_tick(int refresh) {
    for (int s = 0; s < UNIT_SLOTS; ++s) {
        Unit &u = unit_table[s];
        if (u.state & US_FREE) continue;
        anim_current_unit = UnitRef(s + 1);
        unit_step(u, refresh);
    }

    anim_current_unit = UNIT_REF_NONE;
    for (EffectRecord &e : effect_table) {
        if (e.status & EFS_FREE) continue;
        if (anim_step(&e)) msl_tick(&e);
    }

    for (Unit &b : unit_table) {
        // The type first: most records are mobile units and skip on it alone.
        if (unit_is_mobile_type(b.type) || !unit_alive(&b)) continue;
        if (b.state & US_COMPLETE)
            burn(b);
        else
            construct(b);
    }

    spell_mines_tick();

    for (Unit &u : unit_table)
        if (unit_alive(&u)) run_timers(u);

    zlist_resort();
}

void eng_step_extra() {
    if (sim_vis_counter_step(0)) sim_mark_seen_units();
}

// ---- Visibility counters -----------------------------------------------------

void sim_vis_counter_reset() {
    seen_units_counter = SEEN_UNITS_PERIOD;
}

void sim_vis_counter_force() {
    seen_units_counter = 1;
}

int sim_vis_counter_step(int flag) {
    // A counter of 0 (never reset, or a damaged save) counts as due.
    if (seen_units_counter <= 1) {
        seen_units_counter = SEEN_UNITS_PERIOD;
        return 1;
    }
    seen_units_counter = uint16_t(seen_units_counter - 1);
    return flag;
}

void sim_refresh_view() {
    sight_refresh_timer = 1;
    sim_vis_counter_force();
}

void sim_mark_seen_units() {
    // Without a local player (255) nobody sees anything: an empty mask.
    const uint8_t m = local_player < 8 ? uint8_t(1u << local_player) : 0;
    if (m == 0) return;
    for (int p = MAX_PLAYERS - 1; p >= 0; --p) {
        if (p == OWNER_FREE) continue; // the free list holds no unit
        int guard = 0;
        for (uint16_t s = player_units_head[p]; s < UNIT_SLOTS && guard < UNIT_SLOTS;
             s = unit_table[s].next, ++guard) {
            Unit &u = unit_table[s];
            if ((u.state & US_OFF_MAP) || u.type == TYPE_CRITTER || u.type == TYPE_OIL_PATCH) continue;
            if (!(u.seen_by & m)) continue;
            const bool clear = unit_is_mobile_type(u.type)
                                   ? !(u.hidden_from & m)
                                   : (u.fog_frame != 0xFF || (cheat_flags & CHEAT_REVEAL_MAP));
            if (clear) u.state &= uint16_t(~US_ATTACKED);
        }
    }
}

void sim_ship_idle_check(Unit *u) {
    if (u->action != ACT_STOP) return;
    if (place_tile_test(u->tx, u->ty, TF_COAST) || ((u->tx | u->ty) & 1)) {
        u->action = ACT_DOCKED;
    } else {
        u->flags |= UF_BIG_STEP;
        u->move_class = MOVE_NAVAL;
    }
}
