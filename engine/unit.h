// Unit pool: the unit records, their free list and per-owner lists, the unit
// cap, creation and removal, placing units beside buildings, building refunds,
// the appearance rule and the depth list.
#pragma once
#include <cstdint>

#include "engine/effect.h"

constexpr int UNIT_SLOTS = 600;
constexpr int UNIT_OWNERS = 16;
constexpr uint8_t OWNER_FREE = 14;    // pseudo-player holding the free slots
constexpr uint8_t OWNER_NEUTRAL = 15; // mines, patches, critters: exempt from the cap

// Slot index of a list link or depth-list entry; UNIT_NONE ends a list (and,
// on the wire, any index with bit 15 set names no unit).
constexpr uint16_t UNIT_NONE = 0xFFFF;
// A reference from one record to a unit: 1 + its slot index, 0 = none, so a
// cleared record refers to nothing.
using UnitRef = uint16_t;
constexpr UnitRef UNIT_REF_NONE = 0;
// An empty passenger seat of a transport (the seats hold plain slot indexes).
constexpr uint16_t SEAT_EMPTY = 0xFFFF;
constexpr int TRANSPORT_SEATS = 6;
constexpr int UNIT_PATH_STEPS = 20;
constexpr uint8_t PATH_END = 0xFF;
constexpr uint8_t ACT_NONE_PENDING = 60;
constexpr uint8_t BUTTON_SET_BUSY = 117; // while constructing or producing

enum UnitFlags : uint16_t {
    UF_BIG_STEP = 0x2,
    UF_AIR = 0x4,
    UF_NAVAL = 0x8,
    UF_PRODUCING = 0x10,
    UF_CANCEL_PRODUCTION = 0x20,
    UF_COAST_GOAL = 0x40,
    UF_MARKED = 0x100,
    UF_BLOCKED_TRIES = 0xF000,
};

enum UnitState : uint16_t {
    US_FREE = 0x1,
    US_DYING = 0x2,
    US_DEAD = 0x4,
    US_INSIDE = 0x8,
    US_LOADED = 0x20,
    US_COMPLETE = 0x80,
    US_EARLY_CONSTRUCTION = 0x100,
    US_CLEAR_REQUEST = 0x200,
    US_FREEZE_REQUEST = 0x800,
    US_FROZEN = 0x1000,
    US_SELECTED = 0x2000,
    US_NEW_ORDER = 0x4000,
    US_ATTACKED = 0x8000,
};
constexpr uint16_t US_NOT_ALIVE = 0x7; // free, dying or dead
constexpr uint16_t US_OFF_MAP = 0xF;   // ... or inside

// work_flags bits of mobile units.
enum WorkFlags : uint8_t {
    WF_TREE_RESERVED = 0x2,
    WF_FROM_DEPOT = 0x4,
    WF_RESUME = 0x8,
    WF_INSIDE = 0x10,
    WF_CARRYING = 0x20,
    WF_LUMBER = 0x40,
    WF_GOLD = 0x80,
};

// One unit, building, corpse, rubble heap, gold mine or oil patch. The
// mobile, transport and building parts are kept side by side rather than
// overlapping, so every field means one thing for every unit.
struct Unit {
    int16_t px, py; // top-left of the footprint in map pixels; py is the depth key
    uint16_t anim_pos;
    uint8_t redraw; // 0x20 sprite changed, 0x40 look changed
    uint8_t wait;
    uint8_t anim_id;
    uint8_t frame;
    uint8_t facing; // 0-7 = N, NE, E, SE, S, SW, W, NW
    uint8_t bob;
    uint8_t bob_timer;
    int16_t tx, ty; // tile position
    uint16_t flags; // UnitFlags
    uint16_t state; // UnitState
    uint16_t ai_task;
    uint16_t hp;
    uint8_t button_set;
    uint8_t mana; // casters: mana; buildings: construction progress; temporary units: life
    uint8_t type;
    uint8_t hidden_from;
    uint8_t seen_by;
    uint8_t move_class;
    uint8_t look_type;
    uint8_t owner; // 14 = free slot
    uint8_t colour;
    uint8_t action;
    uint8_t pending; // 60 = none
    uint8_t path[UNIT_PATH_STEPS];
    int16_t t_invisible;
    int16_t t_invulnerable;
    int16_t t_damage_boost;
    int16_t t_speed;
    uint16_t ai_marks;
    int16_t t_shield;
    uint8_t flash_kind;
    uint8_t flash_ticks;
    UnitRef attacker;
    uint32_t ai_goal; // packed tile
    uint16_t ai_goal_region;
    uint8_t ai_role;
    uint8_t ai_flags;
    uint16_t ai_build_type;
    UnitRef ai_link;
    uint16_t next; // slot of the next unit on the owner's list, UNIT_NONE at the end

    // Mobile units.
    int16_t home_x, home_y; // creation tile, or the second point of a patrol
    uint32_t aux_pos;       // 1 + slot of the mine, depot or transport entered, 0 = none
    uint8_t work_count;
    uint8_t work_flags; // WorkFlags
    uint16_t ai_build_slot;
    int16_t cooldown;
    uint8_t path_pos; // 20 = none
    uint8_t build_type;
    uint32_t build_pos; // packed tile of a site to build
    int16_t goal_x, goal_y;
    UnitRef target; // the target, or the building or transport holding the unit

    // Transports.
    uint16_t passengers[TRANSPORT_SEATS]; // slot indexes, SEAT_EMPTY = empty

    // Buildings.
    uint8_t prod_kind; // 0 train, 1 upgrade, 2 research, 3 type upgrade
    uint8_t prod_item;
    int16_t prod_done;
    int16_t prod_total;
    uint8_t bq_counts[8];
    uint8_t bq_avail[8];
    int16_t bq_flags;
    uint8_t bq_held;
    uint8_t bq_missing;
    UnitRef bq_next;
    int32_t fire;       // 0 none, 1 smoke, 2 fire
    uint8_t fire_phase; // random 0-5 at creation
    uint8_t mine_inside;
    int16_t amount; // gold or oil left
    int16_t build_ticks;
    uint8_t fog_frame, fog_look; // last seen by the local player, 255 = never
    int16_t hp_accum;
    int16_t hp_to_add;
    uint8_t bq_countdown;
    uint8_t bq_saved_missing;
    int16_t bq_done_bits;
    uint8_t bq_slot;
    uint8_t bq_next_cmd;
};

// Reasons of the last failed creation.
enum UnitError : int32_t { UNIT_ERR_NONE = 0, UNIT_ERR_NO_SLOT = 1, UNIT_ERR_BLOCKED = 2 };

// Pool bookkeeping saved with the world.
struct UnitPoolState {
    int32_t unit_error;
    uint16_t zlist_units[UNIT_SLOTS + 1]; // slots by depth key, UNIT_NONE after the last
    int32_t zlist_count;
    int32_t player_unit_slots[UNIT_OWNERS];
};

struct UnitTable {
    Unit units[UNIT_SLOTS];
    uint16_t player_units_head[UNIT_OWNERS]; // first slot of each owner's list, UNIT_NONE = empty
};

// ---- Slots and references -------------------------------------------------------

// Slot of a unit of the table, or -1.
int unit_slot(const Unit *unit);
// Unit of a slot index, or null for UNIT_NONE or an index past the table.
Unit *unit_at_slot(uint32_t slot);
UnitRef unit_ref(const Unit *unit);
Unit *unit_from_ref(UnitRef ref);
inline Unit *unit_target(const Unit *unit) {
    return unit ? unit_from_ref(unit->target) : nullptr;
}
inline Unit *unit_attacker(const Unit *unit) {
    return unit ? unit_from_ref(unit->attacker) : nullptr;
}
// Type flags of a unit type (0 outside the tables).
uint32_t unit_type_flags(int type);
inline bool unit_is_mobile_type(int type) {
    return type < 58 || type >= 105;
}
inline bool unit_alive(const Unit *unit) {
    return (unit->state & US_NOT_ALIVE) == 0;
}

// ---- Pool -----------------------------------------------------------------------

void unit_bind_buffers();
void unit_pool_init();
Unit *unit_alloc(int player);
void unit_release(Unit *unit);
void unit_move_to_player(Unit *unit, int player);
void unit_recompute_cap();

// ---- Life -----------------------------------------------------------------------

Unit *unit_create(int x_px, int y_px, int type, int owner);
void unit_destroy(Unit *unit);
void unit_destroy_if_alive(Unit *unit);
void unit_free(Unit *unit);
int unit_place_beside(Unit *unit, uint32_t box);
Unit *unit_create_near(int tx, int ty, int type, int owner, uint32_t box);
void unit_building_lost(Unit *building, int only_unfinished);
int unit_update_display_type(Unit *unit);

// ---- Depth list -----------------------------------------------------------------

void zlist_clear();
void zlist_insert(Unit *unit);
void zlist_remove(Unit *unit);
void zlist_resort();
int zlist_find_rows(int first_row, int last_row, int *first_index, int *last_index);
// Depth key: py, or -32768 for a free, dying or dead record.
int zlist_key(const Unit *unit);

// ---- Where units stand ------------------------------------------------------------
//
// A derived index of the depth list kept outside the regions: each listed
// unit's position in the list, and per 8x8-tile cell and owner the units whose
// tile lies in it, so a search around a unit looks at the few cells and owners
// it cares about instead of every record of its rows. The depth list and the
// owner lists keep it up to date; every other write of a listed unit's tile
// or owner goes through unit_set_tile (or is followed by unit_index_update).
// A reset, a level start, a load and a table load rebuild it.

constexpr int UNIT_CELL_SHIFT = 3;
constexpr int UNIT_GRID = 16; // cells per side of the largest map

// Moves the unit's tile position to (tx, ty).
void unit_set_tile(Unit *unit, int tx, int ty);
// Refiles a unit whose tile or owner was written directly.
void unit_index_update(const Unit *unit);
// Rebuilds the index from the depth list and the records.
void unit_index_rebuild();
// 0 while the depth list holds a slot twice or past the table: searches then
// walk the list itself.
int unit_index_valid();
// Position of a slot in the depth list, -1 when it is not listed.
int zlist_position(int slot);
// The widest and tallest footprint of any unit type (at least 1).
int unit_index_max_w();
int unit_index_max_h();
// Owner bits (1 << owner) of the units whose tile lies in the cells touching
// tiles [x0, x1] x [y0, y1].
uint16_t unit_index_owners(int x0, int y0, int x1, int y1);
// Whether a unit of an owner in `owners` is filed in those cells.
bool unit_index_any(int x0, int y0, int x1, int y1, uint16_t owners);
// The units whose tile lies in [x0, x1] x [y0, y1], whose owner bit is in
// `owners` and whose depth-list position is within [first, last]: their
// slots into `slots` and positions into `positions` (UNIT_SLOTS entries
// each); the count.
int unit_index_gather(int x0, int y0, int x1, int y1, uint16_t owners, int first, int last, uint16_t *slots,
                      int16_t *positions);

// ---- Saved state ----------------------------------------------------------------

struct EngineRegion2;
// The unit table and the pool's bookkeeping of a decoded save: every used
// record's type, owner, actions, path position, references and seats in
// range, units on the map on its tiles, each owner list free of cycles and as
// long as its count, every slot on exactly one list, the depth list within
// its count. 0, or -1.
int unit_check_state(const EngineRegion2 &r);
