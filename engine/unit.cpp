// Unit pool: slots, owner lists and the cap, creation and destruction,
// placing units beside buildings, building refunds, the appearance rule and
// the depth-sorted list.
#include "engine/unit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ai.h"
#include "engine/combat.h"
#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/sel.h"
#include "engine/stats.h"
#include "engine/work.h"

namespace {

// ---- The index of where units stand (derived; outside the regions) ----
//
// Each owner's filed units sit in one array ordered by cell, with the tile
// and depth-list position a search filters on beside the slot, so a row of
// cells is one contiguous run of one owner's units and a rejected candidate
// costs no record read. A unit that changes cells moves one entry per cell
// between the old and the new one (the runs between rotate by one).
constexpr int GRID_CELLS = UNIT_GRID * UNIT_GRID;
constexpr int UNFILED_CELL = GRID_CELLS; // the free end of an owner's array
constexpr uint16_t NOT_FILED = 0xFFFF;
struct IndexEntry {
    int16_t tx, ty; // the tile it was filed under
    int16_t zpos;   // depth-list position
    uint16_t slot;
};
struct OwnerCells {
    uint16_t start[GRID_CELLS + 1]; // first entry of each cell; start[GRID_CELLS] = entries in use
    IndexEntry entries[UNIT_SLOTS];
};
struct UnitIndex {
    int16_t zpos[UNIT_SLOTS];  // depth-list position, -1 = not listed
    int16_t ty[UNIT_SLOTS];    // tile row of a listed unit
    uint16_t cell[UNIT_SLOTS]; // cell filed in, NOT_FILED = none
    uint8_t owner[UNIT_SLOTS]; // owner filed under
    uint16_t entry_of[UNIT_SLOTS];
    OwnerCells by_owner[UNIT_OWNERS];
    uint16_t owners[GRID_CELLS];              // bit per owner with a unit in the cell
    uint16_t columns[UNIT_GRID][UNIT_OWNERS]; // per row of cells and owner, bit per cell with its units
    int max_w, max_h;
    bool valid;
};
UnitIndex idx;

int grid_cell_of(int t) {
    const int c = t < 0 ? 0 : t >> UNIT_CELL_SHIFT;
    return c < UNIT_GRID ? c : UNIT_GRID - 1;
}

void idx_put(OwnerCells &oc, int at, const IndexEntry &e) {
    oc.entries[at] = e;
    idx.entry_of[e.slot] = uint16_t(at);
}

// Moves the entry at `at` from cell `from` to cell `to` of one owner's array
// (UNFILED_CELL: out of the array, or into it from there); the entry that
// arrives is `e`.
void idx_move(OwnerCells &oc, int at, int from, int to, const IndexEntry &e) {
    if (from < to) {
        // The hole goes to the end of `from`, then through each cell's run.
        int hole = oc.start[from + 1] - 1;
        if (hole != at) idx_put(oc, at, oc.entries[hole]);
        for (int c = from + 1; c <= to; ++c) {
            oc.start[c] -= 1;
            if (c == to) break;
            const int last = oc.start[c + 1] - 1;
            if (last != hole) idx_put(oc, hole, oc.entries[last]);
            hole = last;
        }
        if (to != UNFILED_CELL) idx_put(oc, hole, e);
    } else {
        int hole = oc.start[from];
        if (from != UNFILED_CELL && hole != at) idx_put(oc, at, oc.entries[hole]);
        for (int c = from - 1; c >= to; --c) {
            oc.start[c + 1] += 1;
            if (c == to) break;
            const int first = oc.start[c];
            if (first != hole) idx_put(oc, hole, oc.entries[first]);
            hole = first;
        }
        idx_put(oc, hole, e);
    }
}

// The cell's owner bit follows whether the owner's run there is empty.
void idx_mark(int cell, int o) {
    const OwnerCells &oc = idx.by_owner[o];
    uint16_t &column = idx.columns[cell / UNIT_GRID][o];
    const uint16_t bit = uint16_t(1u << (cell % UNIT_GRID));
    if (oc.start[cell + 1] != oc.start[cell]) {
        idx.owners[cell] |= uint16_t(1u << o);
        column |= bit;
    } else {
        idx.owners[cell] &= uint16_t(~(1u << o));
        column &= uint16_t(~bit);
    }
}

void idx_unlink(int s) {
    const uint16_t cell = idx.cell[s];
    if (cell == NOT_FILED) return;
    const int o = idx.owner[s];
    OwnerCells &oc = idx.by_owner[o];
    const int at = idx.entry_of[s];
    idx_move(oc, at, cell, UNFILED_CELL, oc.entries[at]);
    idx_mark(cell, o);
    idx.cell[s] = NOT_FILED;
}

// Files listed slot `s` under its current tile and owner.
void idx_file(int s) {
    const Unit &u = unit_table[s];
    idx.ty[s] = u.ty;
    if (u.owner >= UNIT_OWNERS) {
        idx_unlink(s);
        return;
    }
    const uint16_t cell = uint16_t(grid_cell_of(u.ty) * UNIT_GRID + grid_cell_of(u.tx));
    const IndexEntry e{u.tx, u.ty, idx.zpos[s], uint16_t(s)};
    if (idx.cell[s] != NOT_FILED && idx.owner[s] == u.owner) {
        OwnerCells &oc = idx.by_owner[u.owner];
        const int at = idx.entry_of[s], old = idx.cell[s];
        if (old == cell) {
            oc.entries[at] = e;
            return;
        }
        idx_move(oc, at, old, cell, e);
        idx_mark(old, u.owner);
    } else {
        idx_unlink(s);
        OwnerCells &oc = idx.by_owner[u.owner];
        idx_move(oc, oc.start[UNFILED_CELL], UNFILED_CELL, cell, e);
        idx.owner[s] = u.owner;
    }
    idx.cell[s] = cell;
    idx_mark(cell, u.owner);
}

void idx_footprints() {
    idx.max_w = idx.max_h = 1;
    for (int t = 0; t < UTYPE_COUNT; ++t) {
        if (utype_size[t][0] > idx.max_w) idx.max_w = utype_size[t][0];
        if (utype_size[t][1] > idx.max_h) idx.max_h = utype_size[t][1];
    }
}

void idx_clear() {
    for (int s = 0; s < UNIT_SLOTS; ++s) {
        idx.zpos[s] = -1;
        idx.cell[s] = NOT_FILED;
    }
    for (OwnerCells &oc : idx.by_owner)
        for (auto &st : oc.start) st = 0;
    for (auto &m : idx.owners) m = 0;
    for (auto &row : idx.columns)
        for (auto &m : row) m = 0;
    idx.valid = true;
    idx_footprints();
}

void idx_set_zpos(int s, int i) {
    idx.zpos[s] = int16_t(i);
    if (idx.cell[s] != NOT_FILED) idx.by_owner[idx.owner[s]].entries[idx.entry_of[s]].zpos = int16_t(i);
}

// Positions from `from` on moved in the depth list.
void idx_renumber(int from) {
    for (int i = from; i < zlist_count; ++i)
        if (zlist_units[i] < UNIT_SLOTS) idx_set_zpos(zlist_units[i], i);
}

// Call sites of the random draws.
constexpr uint32_t RNG_SITE_FACING = 52;
constexpr uint32_t RNG_SITE_WAIT = 53;
constexpr uint32_t RNG_SITE_FIRE_PHASE = 55;

constexpr int PLACE_BESIDE_LIMIT = 12;
constexpr int MAX_HP_FOR_TENTH = 410; // from here on a new site starts at 40 hit points

constexpr uint16_t FLAGS_BY_CLASS[4] = {0, UF_BIG_STEP | UF_AIR, UF_BIG_STEP | UF_NAVAL,
                                        UF_BIG_STEP | UF_NAVAL};

bool valid_owner(int player) {
    return player >= 0 && player < UNIT_OWNERS && player != OWNER_FREE;
}
int type_w(int type) {
    return type < UTYPE_COUNT ? utype_size[type][0] : 0;
}
int type_h(int type) {
    return type < UTYPE_COUNT ? utype_size[type][1] : 0;
}

// Unlinks slot `s` from its owner's list; 1 when it was found there.
int list_unlink(int s) {
    Unit &u = unit_table[s];
    if (u.owner >= UNIT_OWNERS) return 0;
    uint16_t *link = &player_units_head[u.owner];
    for (int guard = 0; *link != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        if (*link >= UNIT_SLOTS) return 0;
        if (*link == s) {
            *link = u.next;
            u.next = UNIT_NONE;
            player_unit_slots[u.owner] -= 1;
            return 1;
        }
        link = &unit_table[*link].next;
    }
    return 0;
}

void list_push(int s, int player) {
    Unit &u = unit_table[s];
    u.owner = uint8_t(player);
    u.next = player_units_head[player];
    player_units_head[player] = uint16_t(s);
    player_unit_slots[player] += 1;
    unit_index_update(&u);
}

// The mobile unit `inside` is hidden in `holder` (a building or transport).
bool is_inside_of(const Unit &inside, const Unit *holder) {
    return (inside.state & US_OFF_MAP) == US_INSIDE && unit_from_ref(inside.target) == holder &&
           unit_is_mobile_type(inside.type);
}

// Destroys every mobile unit hidden in `holder`.
void destroy_contents(const Unit *holder) {
    for (Unit &u : unit_table)
        if (is_inside_of(u, holder)) unit_destroy(&u);
}

// Dying units whose footprint the new building covers are hidden under it
// (a corpse with one tile of slack on each side).
void hide_dying_under(const Unit *b) {
    const int x0 = b->tx, y0 = b->ty, x1 = b->tx + type_w(b->type), y1 = b->ty + type_h(b->type);
    for (int i = 0; i < zlist_count; ++i) {
        Unit *u = unit_at_slot(zlist_units[i]);
        if (!u || u == b || (u->state & US_OFF_MAP) != US_DYING) continue;
        const int slack = u->type == TYPE_CORPSE ? 1 : 0;
        const int ux0 = u->tx - slack, uy0 = u->ty - slack;
        const int ux1 = u->tx + type_w(u->type) + slack, uy1 = u->ty + type_h(u->type) + slack;
        if (ux0 < x1 && x0 < ux1 && uy0 < y1 && y0 < uy1) u->state |= US_INSIDE;
    }
}

// Ring search for a tile `unit_class` may take around the box at (tx, ty).
int find_tile_beside(uint32_t *pos, uint32_t box, uint32_t toward, int move_class) {
    TileSearch search{uint8_t(move_class), 0, 0};
    return place_ring_search_box(pos, box, toward, PLACE_BESIDE_LIMIT, act_tile_ok_for_class, &search);
}

} // namespace

// ---- Slots and references -------------------------------------------------------

int unit_slot(const Unit *unit) {
    if (!unit) return -1;
    const Unit *first = &unit_table[0];
    if (unit < first || unit >= first + UNIT_SLOTS) return -1;
    return int(unit - first);
}

Unit *unit_at_slot(uint32_t slot) {
    return slot < uint32_t(UNIT_SLOTS) ? &unit_table[slot] : nullptr;
}

UnitRef unit_ref(const Unit *unit) {
    const int s = unit_slot(unit);
    return s < 0 ? UNIT_REF_NONE : UnitRef(s + 1);
}

Unit *unit_from_ref(UnitRef ref) {
    return ref == UNIT_REF_NONE || ref > UNIT_SLOTS ? nullptr : &unit_table[ref - 1];
}

uint32_t unit_type_flags(int type) {
    return type >= 0 && type < UTYPE_COUNT ? utype_flags[type] : 0;
}

// ---- Pool -----------------------------------------------------------------------

void unit_bind_buffers() {
    std::memset(&eng_region2.map_layers, 0, sizeof eng_region2.map_layers);
    std::memset(&eng_region2.units.units, 0, sizeof eng_region2.units.units);
    std::memset(&eng_region2.effects, 0, sizeof eng_region2.effects);
    // A cleared table is a pool of free slots, so no list names a cleared record.
    unit_pool_init();
    zlist_clear();
}

void unit_pool_init() {
    for (int k = 0; k < UNIT_SLOTS; ++k) {
        Unit &u = unit_table[k];
        u.owner = OWNER_FREE;
        u.state = US_FREE;
        u.next = k == 0 ? UNIT_NONE : uint16_t(k - 1);
    }
    for (int p = 0; p < UNIT_OWNERS; ++p) {
        player_units_head[p] = UNIT_NONE;
        player_unit_slots[p] = 0;
    }
    player_units_head[OWNER_FREE] = UNIT_SLOTS - 1;
    player_unit_slots[OWNER_FREE] = UNIT_SLOTS;
    unit_cap = UNIT_SLOTS;
}

void unit_recompute_cap() {
    int n = 0;
    for (int p = 0; p < ACTIVE_PLAYERS; ++p)
        if (player_unit_slots[p] != 0) ++n;
    unit_cap = n < 2 ? UNIT_SLOTS : UNIT_SLOTS / n;
}

Unit *unit_alloc(int player) {
    if (!valid_owner(player)) return nullptr;
    if (player != OWNER_NEUTRAL && player_unit_slots[player] >= unit_cap) return nullptr;
    const uint16_t s = player_units_head[OWNER_FREE];
    if (s >= UNIT_SLOTS || !list_unlink(s)) return nullptr;
    list_push(s, player);
    unit_recompute_cap();
    Unit &u = unit_table[s];
    const uint16_t next = u.next;
    std::memset(&u, 0, sizeof u);
    u.next = next;
    u.owner = uint8_t(player);
    unit_index_update(&u);
    return &u;
}

void unit_release(Unit *unit) {
    const int s = unit_slot(unit);
    // A slot already on the free list stays where it is.
    if (s < 0 || unit->owner == OWNER_FREE) return;
    list_unlink(s);
    list_push(s, OWNER_FREE);
    unit->state = US_FREE;
    // Effects in flight must not hit or credit the slot's next occupant, nor
    // a seat or a container reference take it for the unit that was here.
    msl_forget_unit(unit);
    act_forget_unit(unit);
    unit_recompute_cap();
}

void unit_move_to_player(Unit *unit, int player) {
    const int s = unit_slot(unit);
    // The free list is not an owner: no unit moves onto it, no free slot off it.
    if (s < 0 || !valid_owner(player) || unit->owner == OWNER_FREE) return;
    list_unlink(s);
    list_push(s, player);
    unit_recompute_cap();
}

// ---- Life -----------------------------------------------------------------------

Unit *unit_create(int x, int y, int type, int owner) {
    const bool loading = game_is_loading() != 0;
    if (type < 0 || type >= UTYPE_COUNT) {
        unit_error = UNIT_ERR_BLOCKED;
        return nullptr;
    }
    Unit *u = unit_alloc(owner);
    if (!u) {
        unit_error = UNIT_ERR_NO_SLOT;
        return nullptr;
    }
    u->colour = uint8_t(owner);
    u->px = int16_t(x & ~31);
    u->py = int16_t(y & ~31);
    unit_set_tile(u, x >> 5, y >> 5);
    const int move_class = utype_move_class[type];
    if (!place_can_stand(move_class, u->tx, u->ty, type)) {
        unit_error = UNIT_ERR_BLOCKED;
        unit_release(u);
        return nullptr;
    }
    const uint32_t tf = utype_flags[type];
    const bool mobile = unit_is_mobile_type(type);
    u->move_class = uint8_t(move_class);
    u->button_set = uint8_t(type);
    u->type = uint8_t(type);
    u->state = loading ? US_LOADED : 0;
    u->flags = FLAGS_BY_CLASS[move_class & 3];
    u->hp = utype_hit_points[type];
    u->hidden_from = 0xFF;
    u->mana = utype_magic[type];
    zlist_insert(u);

    if (loading) {
        if (mobile) u->facing = uint8_t(rng_next(RNG_SITE_FACING) & 7);
        ord_set_now(u, ACT_STOP);
        u->state |= US_COMPLETE;
    } else {
        if (tf & UTF_OIL_PLATFORM) {
            if (Unit *patch = place_find_patch_at(u->tx, u->ty)) {
                u->amount = patch->amount;
                patch->state |= US_INSIDE;
                if (!(patch->state & US_DEAD)) unit_destroy(patch);
            }
        }
        if (utype_decay_period[type] != 0) {
            u->work_count = utype_decay_period[type];
            u->mana = 255;
        } else if (mobile) {
            u->facing = uint8_t(rng_next(RNG_SITE_FACING) & 7);
        }
        ord_set_now(u, ACT_STOP);
    }

    if (mobile) {
        if (tf & UTF_CASTER) {
            u->work_count = 40;
            u->mana = 85;
        }
        u->home_x = u->tx;
        u->home_y = u->ty;
        place_put_on_tile(u);
        u->state |= US_COMPLETE;
        if (tf & UTF_TRANSPORT)
            for (auto &seat : u->passengers) seat = SEAT_EMPTY;
    } else {
        u->fog_frame = u->fog_look = 255;
        u->fire_phase = uint8_t(rng_next(RNG_SITE_FIRE_PHASE) % 6);
        if (type != TYPE_OIL_PATCH && type != TYPE_RESCUE_CIRCLE) {
            if (!loading) {
                player_constructing_count[owner] = uint16_t(player_constructing_count[owner] + 1);
                u->state |= US_EARLY_CONSTRUCTION;
                u->button_set = BUTTON_SET_BUSY;
                hide_dying_under(u);
                const uint16_t max = utype_hit_points[type];
                u->hp = max < MAX_HP_FOR_TENTH ? uint16_t(max / 10) : 40;
                u->hp_to_add = int16_t(max - u->hp);
                u->hp_accum = utype_build_time[type];
            }
        } else {
            u->state |= US_COMPLETE;
        }
        if (type == TYPE_OIL_PATCH) {
            u->pending = (tf & UTF_TOWER) ? ACT_TOWER : ACT_BUILDING_IDLE;
        } else {
            place_occupy_footprint(u);
            u->pending = (tf & UTF_TOWER)             ? ACT_TOWER
                         : type == TYPE_RESCUE_CIRCLE ? ACT_OBJECTIVE_CIRCLE
                                                      : ACT_BUILDING_IDLE;
        }
    }

    unit_update_display_type(u);
    stats_unit_added(u);
    ai_unit_created(u);
    u->redraw |= 0x20;
    u->wait = uint8_t(u->wait + (rng_next(RNG_SITE_WAIT) & 7));
    unit_error = UNIT_ERR_NONE;
    return u;
}

void unit_destroy(Unit *unit) {
    // Free, dying and dead records have been destroyed already: a second
    // destroy would count the loss and play the sounds twice.
    if (!unit || (unit->state & US_NOT_ALIVE)) return;
    const uint32_t tf = unit_type_flags(unit->type);
    const bool loading = game_is_loading() != 0;
    if (unit_is_mobile_type(unit->type)) {
        ord_release_tree(unit);
        place_take_off_tile(unit);
        if (!loading) hook_unit_death_cry(unit);
        if (tf & UTF_WORKER) {
            unit->work_flags &= uint8_t(~WF_CARRYING);
            unit_update_display_type(unit);
        }
        if ((tf & UTF_KIND2) || unit->type == 41) msl_explode_on(unit);
        if ((tf & UTF_TRANSPORT) && !(tf & UTF_KIND2)) destroy_contents(unit);
    } else {
        if (!(unit->state & US_INSIDE) && unit->type != TYPE_WALL_FIRST && unit->type != TYPE_WALL_SECOND) {
            hook_unit_destroyed(unit);
            msl_explode_on(unit);
        }
        if ((tf & UTF_OIL_PLATFORM) && unit->amount > 0) {
            if (Unit *patch = unit_create(unit->px, unit->py, TYPE_OIL_PATCH, OWNER_NEUTRAL)) {
                patch->amount = unit->amount;
                patch->redraw |= 0x20;
            }
            unit->state |= US_INSIDE;
            unit->redraw |= 0x20;
        }
        if (unit->flags & UF_PRODUCING) {
            unit->prod_done = 0;
            unit->flags |= UF_CANCEL_PRODUCTION;
            prod_progress(unit);
        } else if (!(unit->state & US_COMPLETE) && unit->owner < MAX_PLAYERS &&
                   player_constructing_count[unit->owner] > 0) {
            player_constructing_count[unit->owner] = uint16_t(player_constructing_count[unit->owner] - 1);
        }
        destroy_contents(unit);
    }
    sel_forget_unit(unit);
    ai_unit_lost(unit);
    ord_set_now(unit, ACT_DYING);
    unit->state = uint16_t((unit->state & ~(US_FREEZE_REQUEST | US_FROZEN)) | US_DYING);
    stats_unit_removed(unit);
    unit->flags &= uint16_t(~UF_MARKED);
}

void unit_destroy_if_alive(Unit *unit) {
    if (unit && !(unit->state & US_NOT_ALIVE)) unit_destroy(unit);
}

void unit_free(Unit *unit) {
    if (unit_slot(unit) < 0) return;
    zlist_remove(unit);
    unit_release(unit);
}

int unit_place_beside(Unit *unit, uint32_t box) {
    uint32_t pos = map_pack(unit->tx, unit->ty);
    if (!find_tile_beside(&pos, box, map_pack(unit->goal_x, unit->goal_y), unit->move_class)) {
        unit_destroy_if_alive(unit);
        return 0;
    }
    unit->state &= uint16_t(~US_INSIDE);
    unit_set_tile(unit, map_pos_x(pos), map_pos_y(pos));
    unit->px = int16_t(unit->tx * TILE_PIXELS);
    unit->py = int16_t(unit->ty * TILE_PIXELS);
    place_put_on_tile(unit);
    unit->redraw |= 0x20;
    unit->facing = uint8_t(act_dir_to_target(unit));
    return 1;
}

Unit *unit_create_near(int tx, int ty, int type, int owner, uint32_t box) {
    if (type < 0 || type >= UTYPE_COUNT) {
        unit_error = UNIT_ERR_BLOCKED;
        return nullptr;
    }
    uint32_t pos = map_pack(tx, ty);
    if (!find_tile_beside(&pos, box, pos, utype_move_class[type])) {
        unit_error = UNIT_ERR_BLOCKED;
        return nullptr;
    }
    const int x = map_pos_x(pos), y = map_pos_y(pos);
    Unit *u = unit_create(x * TILE_PIXELS, y * TILE_PIXELS, type, owner);
    if (u && (utype_flags[type] & UTF_KIND4))
        msl_spawn_at(x * TILE_PIXELS + 16, y * TILE_PIXELS + 16, EFFECT_KIND_SPAWN);
    return u;
}

void unit_building_lost(Unit *b, int only_unfinished) {
    if (!b || !unit_alive(b)) return;
    if (only_unfinished && (b->state & US_COMPLETE)) return;
    if (b->owner < MAX_PLAYERS && b->type < UTYPE_COUNT) {
        player_gold[b->owner] += utype_gold_cost[b->type] * 30 >> 2;
        player_lumber[b->owner] += utype_lumber_cost[b->type] * 30 >> 2;
    }
    const uint32_t box = map_pack(type_w(b->type), type_h(b->type));
    for (Unit &u : unit_table) {
        if (!is_inside_of(u, b)) continue;
        u.target = UNIT_REF_NONE;
        u.wait = 1;
        if ((unit_type_flags(u.type) & UTF_WORKER) && u.action == ACT_IN_CONSTRUCTION) {
            unit_place_beside(&u, box);
            u.pending = ACT_STOP;
        }
    }
    unit_destroy_if_alive(b);
}

int unit_update_display_type(Unit *u) {
    const uint32_t tf = unit_type_flags(u->type);
    const bool carrying = u->work_flags & WF_CARRYING;
    int look;
    if ((tf & UTF_WORKER) && carrying && u->anim_id != 4)
        look = ((u->work_flags & WF_GOLD) ? LOOK_GOLD : LOOK_LUMBER) + (u->type & 1);
    else if (carrying && (tf & (UTF_TANKER | UTF_WORKER)))
        look = LOOK_OIL + (u->type & 1);
    else if (!unit_is_mobile_type(u->type) && (u->state & US_EARLY_CONSTRUCTION) && !(u->state & US_COMPLETE))
        look = utype_construction_look[u->type] & 0xFF;
    else
        look = u->type;
    // Looks index the 127 appearance arrays.
    if (look >= UTYPE_LOOKS) look = UTYPE_LOOKS - 1;
    u->look_type = uint8_t(look);
    return look;
}

// ---- Depth list -----------------------------------------------------------------

int zlist_key(const Unit *unit) {
    return (unit->state & US_NOT_ALIVE) ? -32768 : unit->py;
}

void zlist_clear() {
    zlist_count = 0;
    for (auto &e : zlist_units) e = UNIT_NONE;
    idx_clear();
}

void zlist_insert(Unit *unit) {
    const int s = unit_slot(unit);
    if (s < 0 || zlist_count < 0 || zlist_count >= UNIT_SLOTS) return;
    const int key = zlist_key(unit);
    int i = 0;
    while (i < zlist_count && zlist_key(&unit_table[zlist_units[i] % UNIT_SLOTS]) < key) ++i;
    for (int j = zlist_count; j > i; --j) zlist_units[j] = zlist_units[j - 1];
    zlist_units[i] = uint16_t(s);
    zlist_count += 1;
    zlist_units[zlist_count] = UNIT_NONE;
    // A slot listed twice is seen twice by a walk of the list; the index would see it once.
    if (idx.zpos[s] >= 0) idx.valid = false;
    idx_footprints(); // the new unit's type may be one whose size a table set since
    idx_renumber(i);
    idx_file(s);
}

void zlist_remove(Unit *unit) {
    const int s = unit_slot(unit);
    if (s < 0 || zlist_count <= 0 || zlist_count > UNIT_SLOTS) return;
    for (int i = 0; i < zlist_count; ++i) {
        if (zlist_units[i] != s) continue;
        for (int j = i; j < zlist_count - 1; ++j) zlist_units[j] = zlist_units[j + 1];
        zlist_count -= 1;
        zlist_units[zlist_count] = UNIT_NONE;
        if (idx.valid) {
            idx.zpos[s] = -1;
            idx_unlink(s);
            idx_renumber(i);
        } else {
            unit_index_rebuild();
        }
        return;
    }
}

void zlist_resort() {
    if (zlist_count <= 0 || zlist_count > UNIT_SLOTS) return;
    // An insertion sort that reads each entry's key as it reaches it (the
    // sort writes no record, so the keys stay what the records hold). A dying
    // or dead entry is a barrier no entry passes: it is held as INT32_MIN
    // and moves by its own key.
    constexpr int BARRIER = INT32_MIN;
    int keys[UNIT_SLOTS];
    for (int i = 0; i < zlist_count; ++i) {
        const uint16_t s = zlist_units[i];
        const Unit &u = unit_table[s < UNIT_SLOTS ? s : s % UNIT_SLOTS];
        const int key = zlist_key(&u);
        const int held = unit_alive(&u) ? key : BARRIER;
        keys[i] = held;
        if (i == 0 || !(key < keys[i - 1])) continue;
        // Only the entries that move get their new positions.
        int j = i;
        while (j > 0 && key < keys[j - 1]) {
            const uint16_t t = zlist_units[j - 1];
            zlist_units[j] = t;
            keys[j] = keys[j - 1];
            if (t < UNIT_SLOTS) idx_set_zpos(t, j);
            --j;
        }
        zlist_units[j] = s;
        keys[j] = held;
        if (s < UNIT_SLOTS) idx_set_zpos(s, j);
    }
}

namespace {

// The rows search over the depth list; `ty_at(i)` is the tile row of the
// unit at position i, `slot_at(i)` its record.
template <class TyAt, class SlotAt>
int find_rows(int a, int b, int *first_index, int *last_index, TyAt ty_at, SlotAt slot_at) {
    const int n = zlist_count;
    if (n <= 0 || n > UNIT_SLOTS) return 0;
    int s = 0;
    while (s < n && !unit_alive(&unit_table[slot_at(s)])) ++s;
    if (s == n) return 0;
    const int e = (a > 3 ? a : 3) - 3;
    if (ty_at(n - 1) < e || ty_at(s) > b) return 0;
    // First index with ty >= e.
    int lo = s, hi = n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (ty_at(mid) >= e)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (ty_at(lo) > b) return 0;
    const int first = lo;
    // Last index with ty <= b.
    lo = first;
    hi = n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (ty_at(mid) <= b)
            lo = mid;
        else
            hi = mid - 1;
    }
    *first_index = first;
    *last_index = lo;
    return 1;
}

int find_rows_plain(int a, int b, int *first_index, int *last_index) {
    return find_rows(
        a, b, first_index, last_index, [](int i) { return int(unit_table[zlist_units[i] % UNIT_SLOTS].ty); },
        [](int i) { return zlist_units[i] % UNIT_SLOTS; });
}

} // namespace

int zlist_find_rows(int a, int b, int *first_index, int *last_index) {
    if (!idx.valid) return find_rows_plain(a, b, first_index, last_index);
    // The rows as the index filed them: the binary searches then read two
    // small arrays instead of a record per probe.
    int first = 0, last = 0;
    // A valid index holds only real slots on the depth list, so no entry needs wrapping.
    const int found = find_rows(
        a, b, &first, &last, [](int i) { return int(idx.ty[zlist_units[i]]); },
        [](int i) { return zlist_units[i]; });
    if (combat_index_check) {
        int plain_first = 0, plain_last = 0;
        const int plain = find_rows_plain(a, b, &plain_first, &plain_last);
        if (plain != found || (found && (plain_first != first || plain_last != last))) {
            std::fprintf(stderr, "zlist_find_rows: the index answers rows %d..%d, the records %d..%d\n",
                         first, last, plain_first, plain_last);
            std::abort();
        }
    }
    if (found) {
        *first_index = first;
        *last_index = last;
    }
    return found;
}

// ---- Where units stand ------------------------------------------------------------

void unit_set_tile(Unit *unit, int tx, int ty) {
    unit->tx = int16_t(tx);
    unit->ty = int16_t(ty);
    unit_index_update(unit);
}

void unit_index_update(const Unit *unit) {
    const int s = unit_slot(unit);
    if (s >= 0 && idx.zpos[s] >= 0) idx_file(s);
}

void unit_index_rebuild() {
    idx_clear();
    if (zlist_count < 0 || zlist_count > UNIT_SLOTS) {
        idx.valid = false;
        return;
    }
    for (int i = 0; i < zlist_count; ++i) {
        const uint16_t s = zlist_units[i];
        if (s >= UNIT_SLOTS || idx.zpos[s] >= 0) {
            idx.valid = false;
            continue;
        }
        idx.zpos[s] = int16_t(i);
        idx_file(s);
    }
}

int unit_index_valid() {
    return idx.valid ? 1 : 0;
}

int zlist_position(int slot) {
    return slot >= 0 && slot < UNIT_SLOTS ? idx.zpos[slot] : -1;
}

int unit_index_max_w() {
    return idx.max_w;
}

int unit_index_max_h() {
    return idx.max_h;
}

uint16_t unit_index_owners(int x0, int y0, int x1, int y1) {
    const int cx0 = grid_cell_of(x0), cx1 = grid_cell_of(x1), cy0 = grid_cell_of(y0), cy1 = grid_cell_of(y1);
    uint16_t m = 0;
    for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx) m |= idx.owners[cy * UNIT_GRID + cx];
    return m;
}

bool unit_index_any(int x0, int y0, int x1, int y1, uint16_t owners) {
    static_assert(UNIT_GRID <= 16);
    const int cx0 = grid_cell_of(x0), cx1 = grid_cell_of(x1), cy0 = grid_cell_of(y0), cy1 = grid_cell_of(y1);
    if (cx1 < cx0) return false;
    const uint32_t span = ((2u << cx1) - 1) & ~((1u << cx0) - 1); // the cells cx0..cx1 of a row
    for (int cy = cy0; cy <= cy1; ++cy)
        for (uint32_t m = owners; m; m &= m - 1)
            if (idx.columns[cy][__builtin_ctz(m)] & span) return true;
    return false;
}

int unit_index_gather(int x0, int y0, int x1, int y1, uint16_t owners, int first, int last, uint16_t *slots,
                      int16_t *positions) {
    if (x1 < x0 || y1 < y0 || last < first) return 0;
    const int cx0 = grid_cell_of(x0), cx1 = grid_cell_of(x1), cy0 = grid_cell_of(y0), cy1 = grid_cell_of(y1);
    const uint32_t w = uint32_t(x1 - x0), h = uint32_t(y1 - y0), span = uint32_t(last - first);
    int n = 0;
    for (uint32_t m = owners; m; m &= m - 1) {
        const OwnerCells &oc = idx.by_owner[__builtin_ctz(m)];
        for (int cy = cy0; cy <= cy1; ++cy) {
            // The cells of a row lie side by side in the owner's array; the
            // entries are written before the test and kept by the count, as
            // the tests pass or fail without a pattern.
            const int from = oc.start[cy * UNIT_GRID + cx0];
            int to = oc.start[cy * UNIT_GRID + cx1 + 1];
            if (to - from > UNIT_SLOTS - n) to = from + (UNIT_SLOTS - n); // room for every write
            for (int i = from; i < to; ++i) {
                const IndexEntry &e = oc.entries[i];
                const bool keep =
                    uint32_t(e.zpos - first) <= span && uint32_t(e.tx - x0) <= w && uint32_t(e.ty - y0) <= h;
                slots[n] = e.slot;
                positions[n] = e.zpos;
                n += keep;
            }
        }
    }
    return n;
}

// ---- Saved state ----------------------------------------------------------------

namespace {

bool ref_ok(uint32_t ref) {
    return ref <= UNIT_SLOTS;
}
bool link_ok(uint16_t slot) {
    return slot < UNIT_SLOTS || slot == UNIT_NONE;
}

bool record_ok(const Unit &u, int side) {
    if (u.owner >= UNIT_OWNERS || !link_ok(u.next)) return false;
    if (u.state & US_FREE) return u.owner == OWNER_FREE;
    if (u.owner == OWNER_FREE) return false;
    if (u.type >= UTYPE_COUNT || u.look_type >= UTYPE_LOOKS) return false;
    if (u.action > ACT_NONE_PENDING || u.pending > ACT_NONE_PENDING) return false;
    if (u.path_pos > UNIT_PATH_STEPS || u.facing > 7) return false;
    if (!ref_ok(u.attacker) || !ref_ok(u.target) || !ref_ok(u.ai_link) || !ref_ok(u.bq_next) ||
        !ref_ok(u.aux_pos))
        return false;
    for (uint16_t seat : u.passengers)
        if (seat >= UNIT_SLOTS && seat != SEAT_EMPTY) return false;
    // A unit that stands on the map stands on one of its tiles.
    if (!(u.state & US_OFF_MAP) && (u.tx < 0 || u.ty < 0 || u.tx >= side || u.ty >= side)) return false;
    return true;
}

} // namespace

int unit_check_state(const EngineRegion2 &r) {
    const Unit *units = r.units.units;
    for (const Unit &u : r.units.units)
        if (!record_ok(u, r.map_meta.map_size)) return -1;
    // Each slot on exactly one owner's list, each list as long as its count.
    bool listed[UNIT_SLOTS] = {};
    int total = 0;
    for (int p = 0; p < UNIT_OWNERS; ++p) {
        int count = 0;
        for (uint16_t s = r.units.player_units_head[p]; s != UNIT_NONE; s = units[s].next) {
            if (s >= UNIT_SLOTS || listed[s] || units[s].owner != p) return -1;
            listed[s] = true;
            ++count;
        }
        if (count != r.unit_pool.player_unit_slots[p]) return -1;
        total += count;
    }
    if (total != UNIT_SLOTS) return -1;
    // The depth list: distinct slots, as many as its count.
    const int32_t n = r.unit_pool.zlist_count;
    if (n < 0 || n > UNIT_SLOTS) return -1;
    bool seen[UNIT_SLOTS] = {};
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t s = r.unit_pool.zlist_units[i];
        if (s >= UNIT_SLOTS || seen[s]) return -1;
        seen[s] = true;
    }
    const int32_t e = r.unit_pool.unit_error;
    return e == UNIT_ERR_NONE || e == UNIT_ERR_NO_SLOT || e == UNIT_ERR_BLOCKED ? 0 : -1;
}
