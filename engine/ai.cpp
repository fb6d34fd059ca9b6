// Computer players: the script interpreter, the workers' jobs and the
// bookkeeping of their tasks. Sites and production decisions: ai_base.cpp.
#include "engine/ai.h"

#include <cstring>

#include "engine/combat.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

constexpr uint32_t RNG_SITE_WORKER_IDLE = 83;
// The wait is this base plus a random 0 to 15, so an idle worker pauses for 44 to 59.
constexpr uint8_t IDLE_WAIT_BASE = 44;
constexpr uint8_t HALL_DELAY = 10;
// The farm, hall and platform numbers are the even form of a pair. Adding the worker's type & 1
// picks the form of its own race, so hall 74 becomes 75 for a worker of odd type.
constexpr int AI_TYPE_FARM = 58, TYPE_HALL = 74, TYPE_PLATFORM = 86, TYPE_MINE = 92, TYPE_PATCH = 93;
constexpr int TYPE_BUILDING_FIRST = 58;
constexpr uint8_t LIST_END = 255;

// Opcodes differ in length: SET takes two operand bytes, WAIT_UNTIL one, and JUMP and WAIT an
// aligned 16-bit word. A byte outside these four is skipped as a one-byte no-op.
enum AiOpcode : uint8_t { AIOP_SET = 0, AIOP_JUMP = 1, AIOP_WAIT = 2, AIOP_WAIT_UNTIL = 3 };
enum AiCondition : uint8_t {
    AICOND_TYPE_72_73 = 0,
    AICOND_TYPE_88_89 = 1,
    AICOND_TYPE_90_91 = 2,
    AICOND_WORKERS = 3,
    AICOND_LAND_ARMY = 4,
    AICOND_NAVAL_ARMY = 5,
    AICOND_AIR_ARMY = 6,
    AICOND_ENEMY_WORKERS = 7,
};

AiState &ai() {
    return eng_region2.ai;
}

// Accepts 0 to 15, the range of the state arrays, which is wider than the players 0 to 7 that run
// scripts.
bool valid_player(int p) {
    return p >= 0 && p < AI_PLAYERS;
}

uint32_t tflags(const Unit *u) {
    return unit_type_flags(u->type);
}

// Count of a type group (either race's form), 0 for types without one.
int count_of(int type, int p) {
    // The counter belongs to the whole pair, so asking for type 72 also counts type 73.
    const uint16_t *c = stats_kind_counter(type);
    return c ? c[p] : 0;
}
int workers_of(int p) {
    return count_of(2, p);
}

// A byte of the script entry, or -1 past its end.
int script_byte(uint32_t at) {
    return at < ai().script_size ? ai().scripts[at] : -1;
}
// A 16-bit word of the script entry, or -1 when either byte lies past its end.
int32_t script_word_at(uint32_t at) {
    // The first test must precede the subtraction, which is unsigned and would wrap for an offset
    // past the end. A valid word is 0 to 65535, so it cannot be mistaken for -1.
    if (at >= ai().script_size || ai().script_size - at < 2) return -1;
    return int32_t(ai().scripts[at] | (ai().scripts[at + 1] << 8));
}

void stop_script(int p) {
    // The step routine counts down positive waits and runs a script at zero. A negative one
    // matches neither branch, so the script stays where it is.
    ai_set_field(p, AIREC_WAIT, 4, uint32_t(-1));
}

// Runs player p's script until it waits; a script that leaves its entry or
// runs past the budget stops for good.
void run_script(int p) {
    for (int n = 0; n < AI_INSTRUCTION_BUDGET; ++n) {
        // Tested before each opcode because WAIT sets this field and SET can write its bytes too.
        // A WAIT of 0 ticks does not end the run.
        if (ai_wait(p) != 0) return;
        const uint32_t pc = ai_field(p, AIREC_PC, 4);
        const int op = script_byte(pc);
        if (op < 0) break;
        // A word operand sits at the first even offset after its opcode.
        const uint32_t operand = (pc + 2) & ~1u;
        switch (op) {
        case AIOP_SET: {
            // The value lies after the field byte, so a value inside the entry proves that the
            // field number was read as well.
            const int field = script_byte(pc + 1), value = script_byte(pc + 2);
            if (value < 0) {
                stop_script(p);
                return;
            }
            // The position moves on before the write, because the field may be a byte of the
            // position itself and the script's value must then win.
            ai_set_field(p, AIREC_PC, 4, pc + 3);
            // Fields past the record are ignored.
            if (field < AI_RECORD_BYTES) ai().players[p][field] = uint8_t(value);
            break;
        }
        case AIOP_JUMP: {
            const int32_t target = script_word_at(operand);
            // A jump outside the entry stops the script here and leaves the old position in the
            // record.
            if (target < 0 || uint32_t(target) >= ai().script_size) {
                stop_script(p);
                return;
            }
            ai_set_field(p, AIREC_PC, 4, uint32_t(target));
            break;
        }
        case AIOP_WAIT: {
            const int32_t ticks = script_word_at(operand);
            if (ticks < 0) {
                stop_script(p);
                return;
            }
            // The next opcode follows the word, not the opcode, so any padding byte is passed over
            // too.
            ai_set_field(p, AIREC_PC, 4, operand + 2);
            ai_set_field(p, AIREC_WAIT, 4, uint32_t(ticks));
            break;
        }
        case AIOP_WAIT_UNTIL: {
            const int cond = script_byte(pc + 1);
            if (cond < 0) {
                stop_script(p);
                return;
            }
            // The wait of 1 ends this run whether or not the condition holds. The position
            // advances when it holds; otherwise the same opcode is tested again. One tick brings
            // the wait to 0 and the following one runs the script, so the test repeats every
            // second tick.
            ai_set_field(p, AIREC_WAIT, 4, 1);
            if (ai_condition(p, cond)) ai_set_field(p, AIREC_PC, 4, pc + 2);
            return;
        }
        default:
            ai_set_field(p, AIREC_PC, 4, pc + 1);
            break;
        }
    }
    // Out of the entry or out of budget: the script waits for ever.
    if (ai_wait(p) == 0) stop_script(p);
}

void clear_reserved(int x, int y, int side) {
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (map_inside(x + i, y + j)) TileFlagMap[map_index(x + i, y + j)] &= uint16_t(~TF_AI_RESERVED);
}

int type_side(int type) {
    return type >= 0 && type < UTYPE_COUNT ? utype_size[type][0] : 1;
}

uint16_t &site_count(int p, int slot) {
    // Out-of-range requests get this dummy, zeroed on every such call, so callers can read or
    // change the reference without a check and the change is lost.
    static uint16_t none;
    if (!valid_player(p) || slot < 0 || slot >= AI_BUILD_SLOTS) {
        none = 0;
        return none;
    }
    return ai().sites[p][slot];
}

void count_down(uint16_t &c) {
    // Stops at zero, since an unsigned counter that wrapped to 65535 would block repairers and
    // lumber workers for good.
    if (c > 0) c = uint16_t(c - 1);
}

// The two top work bits name the goods; the others stay.
void set_goods(Unit *u, uint8_t bit) {
    u->work_flags = uint8_t((u->work_flags & 0x3F) | bit);
}

// The build order of a computer worker: it pays the price the last cost
// check set aside when it is sent.
void build_order(Unit *u, uint32_t site) {
    // Callers set build_type and run the cost check before this. No other cost check may come in
    // between, or the wrong price would be paid.
    u->build_pos = site;
    ord_command(u, map_pos_x(site), map_pos_y(site), nullptr, cmd_build_at);
    prod_take_cost(u->owner);
}

template <typename F>
void for_units_of(int p, F f) {
    // The walk ends after as many steps as there are unit slots, so a list linked into a ring
    // cannot hang it.
    int guard = 0;
    for (uint16_t s = player_units_head[p]; s != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        Unit *u = unit_at_slot(s);
        if (!u) break;
        // The link is read before the callback runs, so the callback may move the unit to another
        // list without breaking the walk.
        s = u->next;
        f(u);
    }
}

} // namespace

// ---- Record ----------------------------------------------------------------------

uint32_t ai_field(int p, int offset, int width) {
    if (!valid_player(p) || offset < 0 || width < 1 || width > 4 || offset + width > AI_RECORD_BYTES)
        return 0;
    uint32_t v = 0;
    // Bytes are joined from the highest down, which gives the same value on a host of either byte
    // order and needs no alignment: bytes 2C 01 read as 0x012C, or 300.
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | ai().players[p][offset + i];
    return v;
}

void ai_set_field(int p, int offset, int width, uint32_t value) {
    if (!valid_player(p) || offset < 0 || width < 1 || width > 4 || offset + width > AI_RECORD_BYTES) return;
    for (int i = 0; i < width; ++i) ai().players[p][offset + i] = uint8_t(value >> (8 * i));
}

int ai_check_state() {
    return ai_check_state(eng_region2);
}

int ai_check_state(const EngineRegion2 &r) {
    const AiState &s = r.ai;
    if (s.script_size > AI_SCRIPT_MAX) return -1;
    // Reads from the record passed in; ai_field would look at the live state instead of the save
    // being checked.
    const auto field = [&](int p, int offset) {
        const uint8_t *b = s.players[p] + offset;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p)
        if (int32_t(field(p, AIREC_WAIT)) >= 0 && field(p, AIREC_PC) > s.script_size) return -1;
    for (const Unit &u : r.units.units)
        if ((u.ai_task & (AITASK_FARM_SITE | AITASK_LIST_SITE)) && u.ai_build_slot >= AI_BUILD_SLOTS)
            return -1;
    return 0;
}

// ---- Scripts ---------------------------------------------------------------------

int ai_load_scripts() {
    AiState &s = ai();
    const int64_t size = res_size(RES_AI_SCRIPTS);
    // The size stays 0 until the whole entry has been read. After a failure every script read is
    // therefore out of range, whatever bytes the buffer holds.
    s.script_size = 0;
    if (size < 0 || size > AI_SCRIPT_MAX) return -1;
    if (res_read(RES_AI_SCRIPTS, 0, s.scripts, uint64_t(size)) != uint64_t(size)) return -1;
    // Clears what a longer entry loaded earlier may have left behind the new one.
    std::memset(s.scripts + size, 0, size_t(AI_SCRIPT_MAX - size));
    s.script_size = uint32_t(size);
    return 0;
}

int32_t ai_script_count() {
    const uint32_t size = ai().script_size;
    if (size < 2) return -1;
    // The offset table runs up to the lowest offset it names.
    uint32_t end = size;
    uint32_t n = 0;
    // Offsets 6, 40 and 20 give 3: the first lowers the end to 6, and three two-byte words fit
    // below it. A first offset of 0 gives a count of 0.
    while (2 * n + 2 <= end) {
        const uint32_t at = uint32_t(script_word_at(2 * n));
        if (at < end) end = at;
        if (2 * n + 2 <= end) ++n;
    }
    return int32_t(n);
}

void ai_init_players() {
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p) {
        // The wait must be zero before the run at the end of the loop, which returns at once
        // otherwise.
        ai_set_field(p, AIREC_WAIT, 4, 0);
        ai_set_field(p, AIREC_LIST_LENGTH, 1, 255);
        // The script number picks an offset from the table at the start of the entry. A header
        // there holds the build-list offset, then the periods offset, and the opcodes begin 4
        // bytes in.
        const int32_t header = script_word_at(2u * PlayerAiScript[p]);
        const int32_t list = header < 0 ? -1 : script_word_at(uint32_t(header));
        const int32_t periods = header < 0 ? -1 : script_word_at(uint32_t(header) + 2);
        if (header < 0 || list < 0 || periods < 0) {
            // No script: an empty build list, no periods, a stopped script.
            ai_set_field(p, AIREC_BUILD_LIST, 4, AI_SCRIPT_MAX);
            ai_set_field(p, AIREC_PERIODS, 4, AI_SCRIPT_MAX);
            stop_script(p);
            continue;
        }
        ai_set_field(p, AIREC_BUILD_LIST, 4, uint32_t(list));
        ai_set_field(p, AIREC_PERIODS, 4, uint32_t(periods));
        ai_set_field(p, AIREC_PC, 4, uint32_t(header) + 4);
        // Runs last, because the opcodes may overwrite the list length and offsets set above.
        run_script(p);
    }
}

void ai_script_step() {
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p) {
        if (player_kind[p] != SLOT_COMPUTER) continue;
        // A wait of 3 is counted down on three ticks and the script runs on the fourth.
        const int32_t w = ai_wait(p);
        if (w > 0)
            ai_set_field(p, AIREC_WAIT, 4, uint32_t(w - 1));
        else if (w == 0)
            run_script(p);
    }
}

int ai_condition(int p, int condition) {
    if (!valid_player(p)) return 0;
    // The threshold is the product of two neighbouring record bytes: a size of 6 and a count of 2
    // ask for 12 units. A zero in either byte is met at once.
    auto army = [p](int offset) { return int(ai_field(p, offset, 1)) * int(ai_field(p, offset + 1, 1)); };
    switch (condition) {
    case AICOND_TYPE_72_73:
        return count_of(72, p) != 0;
    case AICOND_TYPE_88_89:
        return count_of(88, p) != 0;
    case AICOND_TYPE_90_91:
        return count_of(90, p) != 0;
    case AICOND_WORKERS:
        return workers_of(p) >= int(ai_field(p, AIREC_WANT_WORKERS, 1));
    case AICOND_LAND_ARMY:
        return player_army_land_count[p] >= army(AIREC_WAVE_SIZE);
    case AICOND_NAVAL_ARMY:
        return player_army_naval_count[p] >= army(AIREC_WAVE_SIZE + 2);
    case AICOND_AIR_ARMY:
        return player_army_air_count[p] >= army(AIREC_WAVE_SIZE + 4);
    case AICOND_ENEMY_WORKERS:
        for (int q = 0; q < AI_SCRIPTED_PLAYERS; ++q)
            if (HostilityMatrix[p][q] && workers_of(q) != 0) return 1;
        return 0;
    default:
        // An unknown condition is never met, so a script waiting for it stays at that opcode.
        return 0;
    }
}

int ai_list_code(int p, int index) {
    if (p < 0 || p >= AI_SCRIPTED_PLAYERS || index < 0 || index >= AI_LIST_MAX) return LIST_END;
    const uint32_t at = ai_field(p, AIREC_BUILD_LIST, 4);
    // Read afresh each time: a script may have moved the list.
    if (at >= ai().script_size || ai().script_size - at <= uint32_t(index)) return LIST_END;
    return ai().scripts[at + uint32_t(index)];
}

uint16_t ai_script_word(int p, int type) {
    if (p < 0 || p >= AI_SCRIPTED_PLAYERS || type < TYPE_BUILDING_FIRST ||
        type >= TYPE_BUILDING_FIRST + AI_BUILD_SLOTS)
        return 0xFFFF;
    const uint32_t table = ai_field(p, AIREC_PERIODS, 4);
    // Checked before the addition below, which could wrap a huge offset back into the entry.
    // Periods are words counted from type 58, so type 60 reads 4 bytes into the table.
    if (table >= ai().script_size) return 0xFFFF;
    const int32_t w = script_word_at(table + 2u * uint32_t(type - TYPE_BUILDING_FIRST));
    return w < 0 ? uint16_t(0xFFFF) : uint16_t(w);
}

// ---- Task bookkeeping ------------------------------------------------------------

void ai_reset_counters() {
    // Clears the job and site counts but not the players' records, finished list entries or
    // request flags.
    AiState &s = ai();
    std::memset(s.hall_delay, 0, sizeof s.hall_delay);
    std::memset(s.gold_workers, 0, sizeof s.gold_workers);
    std::memset(s.lumber_workers, 0, sizeof s.lumber_workers);
    std::memset(s.repairers, 0, sizeof s.repairers);
    std::memset(s.sites, 0, sizeof s.sites);
}

void ai_release_unit(Unit *u) {
    if (!u) return;
    const int p = u->owner;
    if (valid_player(p)) {
        AiState &s = ai();
        // The task bits record which counters include this unit, so each bit undoes one increment
        // made when the job was given.
        if (u->ai_task & AITASK_REPAIR) count_down(s.repairers[p]);
        if (u->ai_task & AITASK_GOLD) count_down(s.gold_workers[p]);
        if (u->ai_task & AITASK_LUMBER) count_down(s.lumber_workers[p]);
        for (uint16_t bit : {AITASK_FARM_SITE, AITASK_LIST_SITE})
            if (u->ai_task & bit) {
                count_down(site_count(p, u->ai_build_slot));
                ai_release_site(u->ai_goal, u->ai_build_type);
            }
    }
    // Clearing the bits makes a second release harmless: it finds nothing to count down.
    u->ai_task &= uint16_t(~AITASK_ALL);
}

void ai_reserve_site(uint32_t site, int type) {
    const int side = type_side(type), x = map_pos_x(site), y = map_pos_y(site);
    // A farm reserves its own footprint; other buildings also get a ring one tile wide. A side of
    // 4 at tile (10, 10) reserves 9 to 14 both ways.
    if ((type & ~1) == AI_TYPE_FARM) {
        ai_reserve_square(x, y, side);
    } else {
        ai_reserve_square(x > 0 ? x - 1 : 0, y > 0 ? y - 1 : 0, side + 2);
    }
}

void ai_release_site(uint32_t site, int type) {
    clear_reserved(map_pos_x(site), map_pos_y(site), type_side(type));
}

void ai_reserve_path(Unit *worker, const Unit *mine) {
    if (!worker || !mine) return;
    const Unit *d = act_nearest_depot(worker);
    if (!d) return;
    int x = d->tx, y = d->ty;
    const int mx = mine->tx, my = mine->ty;
    // With a shared row or column there is no slanted line to walk, and nothing is reserved.
    if (x == mx || y == my) return;
    LineStepper st;
    act_line_init(&st, map_pack(x, y), map_pack(mx, my));
    // The line meets the mine's row or column within a map side of steps;
    // the cap only guards against a walk that would not.
    for (int n = 0; n < 2 * MAP_MAX && y != my; ++n) {
        int sx = 0, sy = 0;
        act_line_step(&st, &sx, &sy);
        x += sx;
        y += sy;
        if (!map_inside(x, y)) return;
        // The depot's own tile is not marked, since the step comes first; the tile that meets the
        // mine's row or column is.
        TileFlagMap[map_index(x, y)] |= TF_AI_RESERVED;
        if (x == mx) return;
    }
}

// ---- Worker decision -------------------------------------------------------------

namespace {

int tanker_decide(Unit *u) {
    if (combat_react(u)) return 1;
    Unit *d = act_nearest_depot(u);
    if (!d) return 0;
    // A loaded tanker delivers before it looks for oil, so the choices below concern empty ones.
    if (u->work_flags & WF_CARRYING) {
        ord_command(u, d->tx, d->ty, d, cmd_return_goods);
        return 1;
    }
    const int p = u->owner;
    const uint32_t dpos = map_pack(d->tx, d->ty);
    Unit *best = nullptr;
    int best_d = 0;
    for_units_of(p, [&](Unit *c) {
        if (!unit_alive(c) || !(tflags(c) & UTF_OIL_PLATFORM) || c->amount == 0) return;
        // The haul to the depot counts in full and the tanker's first trip by half. A platform 20
        // from the depot and 10 from the tanker scores 25 and loses to one scoring 24; a tie keeps
        // the earlier unit.
        const int dist = place_box_distance(dpos, c) + place_box_distance(map_pack(c->tx, c->ty), u) / 2;
        if (!best || dist < best_d) {
            best = c;
            best_d = dist;
        }
    });
    if (best) {
        ord_command(u, best->tx, best->ty, best, cmd_harvest);
        return 1;
    }
    // Reached when no platform with oil was found, so best is still null and the patch nearest the
    // depot wins. The tanker's own distance plays no part here.
    for_units_of(OWNER_NEUTRAL, [&](Unit *c) {
        if (!unit_alive(c) || c->type != TYPE_PATCH) return;
        const int dist = place_box_distance(dpos, c);
        if (!best || dist < best_d) {
            best = c;
            best_d = dist;
        }
    });
    const int platform = TYPE_PLATFORM + (u->type & 1);
    if (best && prod_check_cost_unit(u, platform) == 0) {
        u->build_type = uint8_t(platform);
        build_order(u, map_pack(best->tx, best->ty));
        return 1;
    }
    return 0;
}

// The reserved site of a worker sent to build: its bits, counts and reservation.
void take_site(Unit *u, uint32_t site, int type, int even_type, uint16_t task) {
    // Release reads these same fields back, so the slot, goal and type must stay unchanged while
    // the task bit is set.
    u->ai_build_slot = uint16_t(type - TYPE_BUILDING_FIRST);
    u->ai_task |= task;
    uint16_t &n = site_count(u->owner, u->ai_build_slot);
    n = uint16_t(n + 1);
    u->ai_goal = site;
    u->ai_build_type = uint16_t(even_type);
    ai_reserve_site(site, even_type);
}

// The farm a player needs before its units outgrow the food.
int farm_need(Unit *u) {
    const int p = u->owner;
    if (!(player_units_allowed[p] & 0x10000)) return 0;
    const int f = AI_TYPE_FARM + (u->type & 1);
    const uint16_t s = site_count(p, f - TYPE_BUILDING_FIRST);
    const uint16_t eaters = uint16_t(player_unit_count[p] - count_of(55, p) + 3);
    // Each farm under way counts as 4 food, so several workers do not all answer one shortage.
    // With supply 20, one site and no type 55, 20 units give 23 against 24 and no farm; 21 units
    // give 24 and one is wanted.
    const uint16_t food = uint16_t(player_food_supply[p] + 4 * s);
    if (eaters < food) return 0;
    uint32_t site = 0;
    if (prod_check_cost_unit(u, f) != 0 || !ai_find_build_site(u, &site, f)) return 0;
    u->build_type = uint8_t(f);
    build_order(u, site);
    take_site(u, site, f, f, AITASK_FARM_SITE);
    return 1;
}

int build_from_list(Unit *u) {
    const int p = u->owner;
    const int length = int(ai_field(p, AIREC_LIST_LENGTH, 1));
    for (int i = 0; i < length && i < AI_LIST_MAX; ++i) {
        const int b = ai_list_code(p, i);
        // Must come before the request test, as 255 also lies above the first request code.
        if (b == LIST_END) break;
        if (valid_player(p) && ai().list_done[p][i]) continue;
        if (b >= AI_REQUEST_FIRST) {
            // The worker cannot meet a request itself. It raises the flag and goes no further down
            // the list until the entry is marked done.
            if (b < AI_REQUEST_FIRST + AI_REQUESTS) ai().want_flags[p][b - AI_REQUEST_FIRST] = 1;
            return 0;
        }
        // A building that is not allowed yet or costs too much ends the search, so later entries
        // cannot overtake it. One already under way or without a site is passed over instead.
        if (!ai_can_build(p, b)) return 0;
        const int t = b + (u->type & 1);
        if (t < TYPE_BUILDING_FIRST || t >= TYPE_BUILDING_FIRST + AI_BUILD_SLOTS) return 0;
        if (prod_check_cost_unit(u, t) != 0) return 0;
        if (site_count(p, t - TYPE_BUILDING_FIRST) != 0) continue;
        uint32_t site = 0;
        const int found = b == TYPE_HALL ? ai_town_hall_site(u, &site, t) : ai_find_build_site(u, &site, t);
        if (!found) continue;
        // The list's site is reserved before the worker is sent.
        take_site(u, site, t, b, AITASK_LIST_SITE);
        u->build_type = uint8_t(t);
        build_order(u, site);
        return 1;
    }
    return 0;
}

// A worker without a drop-off in reach founds a town hall.
int found_town_hall(Unit *u) {
    const int p = u->owner;
    if (!(player_units_allowed[p] & 0x4000000)) return 0;
    // The delay is shared by the player's workers and counts decisions, not ticks. After a hall is
    // ordered, nine decisions are refused and the tenth may try again.
    uint8_t &delay = ai().hall_delay[p];
    if (delay > 0) delay = uint8_t(delay - 1);
    if (delay != 0) return 0;
    const int t = TYPE_HALL + (u->type & 1);
    if (site_count(p, t - TYPE_BUILDING_FIRST) != 0 || prod_check_cost_unit(u, t) != 0) return 0;
    uint32_t site = 0;
    // The first search asks for a wider free margin; without a result the second accepts a tighter
    // place. The mode is global, so it is switched off before anything else can search.
    ai_set_hall_mode(1);
    int found = ai_find_build_site(u, &site, t);
    ai_set_hall_mode(0);
    if (!found) found = ai_find_build_site(u, &site, t);
    if (!found) return 0;
    u->build_type = uint8_t(t);
    build_order(u, site);
    take_site(u, site, t, t, AITASK_LIST_SITE);
    delay = HALL_DELAY;
    return 1;
}

bool hostile_armed_near(int p, const Unit *b) {
    // Covers 9 by 9 tiles, from 3 before the building's first tile to 5 past it, and looks at both
    // the ground and the air unit of a tile.
    for (int y = b->ty - 3; y <= b->ty + 5; ++y)
        for (int x = b->tx - 3; x <= b->tx + 5; ++x) {
            if (!map_inside(x, y)) continue;
            for (const Unit *v : {map_ground_unit(x, y), map_air_unit(x, y)})
                if (v && v->owner < UNIT_OWNERS && HostilityMatrix[p][v->owner] && (tflags(v) & UTF_ARMED))
                    return true;
        }
    return false;
}

int send_repairer(Unit *u) {
    const int p = u->owner;
    const int w = workers_of(p);
    // Half the workers, rounded up, may repair at once: 3 of 5, and 1 even when there is a single
    // worker.
    if (ai().repairers[p] >= uint16_t(((w - 1) / 2 + 1) & 255)) return 0;
    // Short of both gold and lumber, the player repairs nothing but gold depots.
    const bool poor = player_gold[p] <= 199 && player_lumber[p] < 100;
    Unit *best = nullptr;
    int best_priority = 0;
    for_units_of(p, [&](Unit *b) {
        const uint32_t f = tflags(b);
        if (!unit_alive(b) || !(b->state & US_COMPLETE) || !(f & UTF_BUILDING) || (f & UTF_OIL_PLATFORM))
            return;
        if (!act_same_region(b, u) || b->hp >= utype_hit_points[b->type] * 3 / 4) return;
        if (poor && !(f & UTF_GOLD_DEPOT)) return;
        const int priority = utype_repair_priority[b->type];
        // Starting from 0, this also rules out types of priority 0. The scan for enemies reads
        // many tiles, so it comes last, for buildings that would win.
        if (priority <= best_priority || hostile_armed_near(p, b)) return;
        best = b;
        best_priority = priority;
    });
    if (!best) return 0;
    u->ai_task |= AITASK_REPAIR;
    ai().repairers[p] = uint16_t(ai().repairers[p] + 1);
    ord_command(u, best->tx, best->ty, best, cmd_27);
    return 1;
}

// The number of workers up to which lumber comes before gold, or -1 for gold first. With 8 workers
// and 1200 gold it is 6 at 300 lumber and 4 at 900; with 600 gold and 900 lumber it is -1.
int lumber_limit(int p) {
    const int g = player_gold[p], l = player_lumber[p], w = workers_of(p);
    if (g >= 500 && l <= 1999) {
        if (g < 1000) return l <= 499 ? w / 2 : -1;
        return l <= 499 ? (3 * w + 3) / 4 : w / 2;
    }
    if (g < 500 && w > 4 && l <= 499) return w / 2;
    return -1;
}

int tree_near(const Unit *u, uint32_t *tree) {
    *tree = map_pack(u->tx, u->ty);
    // The tile is both the start of the search and its result. A map side of 128 gives a limit of
    // 96.
    return tile_find_near_tree(tree, (map_side() * 3 / 4) & 255);
}

int send_to_trees(Unit *u, uint32_t tree) {
    ord_command(u, map_pos_x(tree), map_pos_y(tree), nullptr, cmd_harvest);
    // The counter and the task bit must change together, because the release counts down by the
    // bit.
    ai().lumber_workers[u->owner] = uint16_t(ai().lumber_workers[u->owner] + 1);
    u->ai_task |= AITASK_LUMBER;
    return 1;
}

int idle_for_a_while(Unit *u) {
    // The random part keeps workers that find nothing at the same moment from all deciding again
    // together.
    u->wait = uint8_t((rng_next(RNG_SITE_WORKER_IDLE) & 15) + IDLE_WAIT_BASE);
    return 0;
}

int worker_decide(Unit *u) {
    const int p = u->owner;
    // The old job is given up before the limits are read; a lumber worker would otherwise count
    // itself and could be refused its own place.
    ai_release_unit(u);
    if (combat_react(u)) return 1;
    Unit *d = act_nearest_depot(u);
    if (d) {
        if (u->work_flags & WF_CARRYING) {
            ord_command(u, d->tx, d->ty, d, cmd_return_goods);
            return 1;
        }
        if (farm_need(u) || build_from_list(u)) return 1;
    } else {
        if (found_town_hall(u)) return 1;
        // Without a depot a loaded worker has nowhere to deliver, so it waits instead of
        // harvesting more.
        if (u->work_flags & WF_CARRYING) return idle_for_a_while(u);
    }
    if (send_repairer(u)) return 1;
    uint32_t tree = 0;
    const int limit = lumber_limit(p);
    if (limit >= 0 && ai().lumber_workers[p] < limit) {
        // If no tree turns up, the goods are set to gold just below, so this early change does no
        // harm.
        set_goods(u, WF_LUMBER);
        if (tree_near(u, &tree)) return send_to_trees(u, tree);
    }
    set_goods(u, WF_GOLD);
    if (d) {
        const uint32_t dpos = map_pack(d->tx, d->ty);
        const int region = tile_region_at(u->tx, u->ty);
        Unit *best = nullptr;
        int best_d = 0;
        for_units_of(OWNER_NEUTRAL, [&](Unit *m) {
            if (!unit_alive(m) || m->type != TYPE_MINE || m->amount == 0) return;
            // Mines in another region are left out, as the worker could not walk there. The score
            // is the one used for platforms: the full haul plus half the first trip.
            if (tile_region_at(m->tx, m->ty) != region) return;
            const int dist = place_box_distance(dpos, m) + place_box_distance(map_pack(m->tx, m->ty), u) / 2;
            if (!best || dist < best_d) {
                best = m;
                best_d = dist;
            }
        });
        if (best) {
            ord_command(u, best->tx, best->ty, best, cmd_harvest);
            u->ai_task |= AITASK_GOLD;
            ai().gold_workers[p] = uint16_t(ai().gold_workers[p] + 1);
            ai_reserve_path(u, best);
            return 1;
        }
    }
    // The last resort ignores the lumber limit. Workers without a depot or a usable mine end up
    // here too.
    set_goods(u, WF_LUMBER);
    if (tree_near(u, &tree)) return send_to_trees(u, tree);
    return idle_for_a_while(u);
}

} // namespace

int ai_worker_decide(Unit *u) {
    // A result of 1 means that an order was given; 0 leaves the unit without one.
    if (!u || !valid_player(u->owner) || !unit_alive(u)) return 0;
    const uint32_t f = tflags(u);
    if (f & UTF_TANKER) return tanker_decide(u);
    if (f & UTF_WORKER) return worker_decide(u);
    return 0;
}

// ---- Building prerequisites ------------------------------------------------------

int ai_can_build(int player, int type) {
    if (player < 0 || player >= MAX_PLAYERS || type < 0) return 0;
    const uint32_t a = player_units_allowed[player];
    auto allowed = [a](uint32_t bit) { return (a & bit) != 0; };
    auto owns = [player](int t) { return count_of(t, player) != 0; };
    // Either type meets the requirement, so a player that owns 90 but no 88 still qualifies.
    const bool keep = owns(88) || owns(90);
    // Dropping the low bit lets both races' forms share a case, so 60 and 61 need the same
    // allowance. Types without a case are refused.
    switch (type & ~1) {
    case 58:
        return allowed(0x10000);
    case 60:
        return allowed(0x20000);
    case 62:
        return allowed(0x1000000) && owns(90);
    case 64:
        return allowed(0x2000000);
    case 66:
        return allowed(0x80000) && keep;
    case 68:
        return allowed(0x800000) && keep;
    case 70:
        return allowed(0x8000) && owns(90);
    case 72:
        return allowed(0x40000000) && owns(76);
    case 74:
        return allowed(0x4000000);
    case 76:
        return allowed(0x40000);
    case 78:
        return allowed(0x200000) && owns(72);
    case 80:
        return allowed(0x100000) && owns(90);
    case 82:
        return allowed(0x20000000);
    case 84:
        return allowed(0x400000) && owns(72);
    case 86:
        return 1;
    default:
        return 0;
    }
}
