// Path search: the straight line, wall-following in both turning senses,
// straightening with the pair table, the goal box and the step hand-out.
// Working marks live in PathScratchMap and two TileFlagMap bits; every call
// leaves both clean.
#include "engine/path.h"

#include <cstdlib>

#include "engine/anim.h"
#include "engine/combat.h"
#include "engine/effect.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

PathSearchState &S = eng_region2.path_search;

int pos_x(uint32_t p) {
    return map_pos_x(p);
}
int pos_y(uint32_t p) {
    return map_pos_y(p);
}
bool inside(uint32_t p) {
    return map_inside(pos_x(p), pos_y(p));
}
int cell(uint32_t p) {
    return map_index(pos_x(p), pos_y(p));
}

// The tile one (shifted) step in direction d from p.
uint32_t step_from(uint32_t p, int d) {
    const int k = 1 << S.shift;
    return map_pack(pos_x(p) + ACT_DIR_DX[d & 7] * k, pos_y(p) + ACT_DIR_DY[d & 7] * k);
}

// Recorded direction at an inside tile; anything that is not a direction
// (a damaged layer from a save) reads as none.
int scratch_dir(uint32_t p) {
    const uint8_t d = PathScratchMap[cell(p)];
    return d < 8 ? d : -1;
}
bool has_dir(uint32_t p) {
    return PathScratchMap[cell(p)] != PATH_SCRATCH_EMPTY;
}
void record(uint32_t p, int d) {
    PathScratchMap[cell(p)] = uint8_t(d);
}
void erase(uint32_t p) {
    PathScratchMap[cell(p)] = PATH_SCRATCH_EMPTY;
}

// Whether the ground unit on inside tile (x, y) lets this search through:
// the search may pass hostile units, or the unit is about to move on.
bool unit_lets_through(int x, int y) {
    const Unit *b = map_ground_unit(x, y);
    if (!b || b->owner >= MAX_PLAYERS) return false;
    const bool hostile_pass = S.pass_row[b->owner] != 0;
    const bool gives_way = !(b->flags & UF_BLOCKED_TRIES) && !(b->state & US_FROZEN) &&
                           S.owner_row[b->owner] == 0 &&
                           (b->anim_id == ANIM_WALK || (b->state & US_NEW_ORDER));
    return hostile_pass || gives_way;
}

// path_tile_flags(p) & S.mask != 0, reading the unit on the tile only when
// nothing else there blocks already.
bool blocks(uint32_t p) {
    if (!inside(p)) return (0xFFFF & S.mask) != 0;
    const int x = pos_x(p), y = pos_y(p);
    const uint16_t f = uint16_t(TileFlagMap[map_index(x, y)] & S.mask);
    if (f & ~TF_GROUND_UNIT) return true;
    if (!(f & TF_GROUND_UNIT)) return false;
    return !unit_lets_through(x, y);
}
// Raw flags: any unit blocks. Off the map blocks.
bool blocks_raw(uint32_t p) {
    return !inside(p) || (TileFlagMap[cell(p)] & S.mask) != 0;
}

int chebyshev(uint32_t a, uint32_t b) {
    const int dx = std::abs(pos_x(a) - pos_x(b)), dy = std::abs(pos_y(a) - pos_y(b));
    return dx > dy ? dx : dy;
}
int minor_distance(uint32_t a, uint32_t b) {
    const int dx = std::abs(pos_x(a) - pos_x(b)), dy = std::abs(pos_y(a) - pos_y(b));
    return dx < dy ? dx : dy;
}

// Erases the recorded chain from p on. Every entry turns empty before the
// walk follows it, so even a chain that runs into itself ends.
void erase_chain(uint32_t p) {
    while (inside(p) && has_dir(p)) {
        const int d = scratch_dir(p);
        erase(p);
        if (d < 0) return;
        p = step_from(p, d);
    }
}

// Next step of the unit's path, or -1.
int next_dir(const Unit *unit) {
    if (unit->path_pos >= PATH_STEPS) return -1;
    const uint8_t d = unit->path[unit->path_pos];
    return d < 8 ? d : -1; // PATH_END, or a byte from a damaged save
}

// Steps the straight line takes: enough shifted steps to cover its longer
// axis. A line of length 0 has none.
int line_length() {
    const int major = S.adx > S.ady ? S.adx : S.ady;
    return (major + (1 << S.shift) - 1) >> S.shift;
}

// Marks (or, with `clean`, unmarks) the line from its blocked tile `p` on:
// the tiles before the goal, at most `left` of them, become goal area where
// the wall-follower may stop. Unmarking clears both marker bits and the goal.
void mark_rest_of_line(LineStepper *line, uint32_t p, int left, bool clean) {
    for (; left > 0; --left) {
        if (p == S.goal && !clean) return;
        if (inside(p)) {
            uint16_t &f = TileFlagMap[cell(p)];
            f = clean ? uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT)) : uint16_t(f | PATH_GOAL_AREA);
        }
        if (p == S.goal) return;
        p = step_from(p, act_line_step(line, nullptr, nullptr));
    }
}

// Walks the straight line from the start. With `clean` set it erases what a
// recording walk left (scratch entries, the hit point and the marks beyond
// the obstacle) instead of recording. 1 when the line is free (20 steps, the
// goal, or the line's end), 0 when it meets an obstacle; the walker and the
// last direction then stay at the last free tile.
int line_walk(bool clean) {
    S.count = 0;
    S.walker = S.start;
    const int length = line_length();
    if (length == 0) return 1;
    LineStepper line;
    act_line_init(&line, S.start, S.goal);
    for (;;) {
        const int d = act_line_step(&line, nullptr, nullptr);
        const uint32_t from = S.walker;
        if (clean)
            erase(from);
        else
            record(from, d);
        S.last_dir = uint8_t(d);
        const uint32_t to = step_from(from, d);
        if (blocks(to)) {
            uint16_t &f = TileFlagMap[cell(from)];
            f = clean ? uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT)) : uint16_t(f | PATH_HIT_POINT);
            // A blocked goal leaves nothing beyond it to mark.
            if (clean || to != S.goal) mark_rest_of_line(&line, to, length - S.count, clean);
            return 0;
        }
        S.walker = to;
        ++S.count;
        if (S.count >= PATH_STEPS || to == S.goal || S.count >= length) return 1;
    }
}

// Whether a wall walk's end counts, and its measure G.
bool detour_counts(uint32_t end, int *g) {
    if (end == S.start) return false;
    const int ce = chebyshev(end, S.goal), cs = chebyshev(S.start, S.goal);
    int v;
    if (ce < cs)
        v = ce;
    else if (ce == cs && minor_distance(end, S.goal) < minor_distance(S.start, S.goal))
        v = minor_distance(end, S.goal);
    else
        return false;
    if (v == 0) return false;
    *g = v;
    return true;
}

// One wall walk and its verdict: the straightened length in *n and the
// measure in *g, or false (the trail is then erased).
bool detour(int turn, int *g, int *n) {
    uint32_t end = 0;
    if (path_follow_wall(turn, &end) && detour_counts(end, g)) {
        *n = path_straighten(end);
        if (*n > 0) return true;
    }
    erase_chain(S.start);
    return false;
}

// One pass of the straightener: the chain's length, -1 for a reversal or a
// broken chain, or 0 when it changed something (another pass is due).
int straighten_pass(uint32_t end, bool may_change) {
    uint32_t t = S.start;
    bool changed = false;
    for (int count = 1; count <= PATH_CHAIN_MAX; ++count) {
        const int h = scratch_dir(t);
        if (h < 0) return -1;
        const uint32_t n = step_from(t, h);
        if (n == end) return changed ? 0 : count;
        if (!inside(n)) return -1;
        const int o = scratch_dir(n);
        if (o < 0) return -1;
        const char e = may_change ? PathPairTable[h * 8 + o] : '.';
        if (e == 'R') return -1;
        if (e >= 'a' && e <= 'h') {
            const int x = e - 'a';
            record(t, x);
            erase(n);
            t = step_from(t, x);
            changed = true;
        } else if ((e >= 'A' && e <= 'H') || e == 'S') {
            const int first = e == 'S' ? o : e - 'A';
            const int second = e == 'S' ? h : e - 'A';
            const uint32_t m = step_from(t, first);
            if (blocks_raw(m) || has_dir(m)) {
                t = n;
                continue;
            }
            record(t, first);
            record(m, second);
            erase(n);
            t = m;
            changed = true;
        } else {
            t = n;
            continue;
        }
        if (t == end) return 0;
    }
    return -1;
}

} // namespace

// ---- Search internals ----------------------------------------------------------

uint16_t path_tile_flags(uint32_t tile) {
    if (!inside(tile)) return 0xFFFF;
    const int x = pos_x(tile), y = pos_y(tile);
    uint16_t f = TileFlagMap[map_index(x, y)];
    if ((f & TF_GROUND_UNIT) && unit_lets_through(x, y)) f &= uint16_t(~TF_GROUND_UNIT);
    return f;
}

void path_mark_goal(int set) {
    const Unit *unit = unit_from_ref(S.unit);
    const Unit *t = unit_target(unit);
    int x0, y0, x1, y1;
    if (t) {
        const bool known = t->type < UTYPE_COUNT;
        const int w = known ? utype_size[t->type][0] : 1, h = known ? utype_size[t->type][1] : 1;
        x0 = t->tx - 1, y0 = t->ty - 1, x1 = t->tx + w, y1 = t->ty + h;
    } else {
        const int gx = pos_x(S.goal), gy = pos_y(S.goal);
        x0 = gx - 1, y0 = gy - 1, x1 = gx + 1, y1 = gy + 1;
    }
    int stride = 1;
    if (S.shift) {
        stride = 2;
        x0 &= ~1, y0 &= ~1, x1 = (x1 + 1) & ~1, y1 = (y1 + 1) & ~1;
    }
    // Only the part on the map; the clamped low bounds keep their parity.
    const int last = map_side() - 1;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > last) x1 = last;
    if (y1 > last) y1 = last;
    for (int y = y0; y <= y1; y += stride)
        for (int x = x0; x <= x1; x += stride) {
            uint16_t &f = TileFlagMap[map_index(x, y)];
            f = set ? uint16_t(f | PATH_GOAL_AREA) : uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT));
        }
}

int path_try_line() {
    return line_walk(false);
}

int path_follow_wall(int turn, uint32_t *end) {
    uint32_t w = S.walker;
    int prev = S.last_dir;
    for (int step = 0; step < PATH_WALL_STEPS; ++step) {
        int cand = (step == 0 ? prev + turn : prev - 2 * turn) & 7;
        uint32_t chosen = 0;
        bool found = false;
        for (int k = 0; k < 8; ++k, cand = (cand + turn) & 7) {
            const uint32_t c = step_from(w, cand);
            if (!inside(c)) return 0;
            if (!blocks(c)) {
                chosen = c;
                found = true;
                break;
            }
        }
        if (!found) return 0;
        const uint16_t cf = TileFlagMap[cell(chosen)];
        if (cf & PATH_HIT_POINT) return 0; // round the obstacle and back
        if (has_dir(w)) erase_chain(w);    // the trail crossed itself
        record(w, cand);
        if (cf & PATH_GOAL_AREA) {
            *end = chosen;
            return 1;
        }
        const uint32_t side = step_from(w, cand + turn);
        if (inside(side) && (TileFlagMap[cell(side)] & PATH_GOAL_AREA)) {
            *end = w;
            return 1;
        }
        w = chosen;
        prev = cand;
        S.walker = w;
        S.last_dir = uint8_t(cand);
    }
    return 0;
}

int path_straighten(uint32_t end) {
    if (end == S.start) return 0;
    for (int pass = 0; pass < PATH_STRAIGHTEN_PASSES; ++pass) {
        const int r = straighten_pass(end, true);
        if (r != 0) return r;
    }
    // Still changing after every pass allowed: take the chain as it stands.
    return straighten_pass(end, false);
}

void path_store(int n) {
    Unit *unit = unit_from_ref(S.unit);
    const int take = n < 0 ? 0 : n > PATH_STEPS ? PATH_STEPS : n;
    uint32_t p = S.start;
    int i = 0;
    for (; i < take && inside(p); ++i) {
        const int d = scratch_dir(p);
        if (d < 0) break;
        if (unit) unit->path[i] = uint8_t(d);
        erase(p);
        p = step_from(p, d);
    }
    if (unit)
        for (; i < PATH_STEPS; ++i) unit->path[i] = PATH_END;
    erase_chain(p);
}

// ---- Search --------------------------------------------------------------------

int path_find(Unit *unit) {
    if (!unit) return 0;
    if (next_dir(unit) >= 0) return 1;
    const UnitRef ref = unit_ref(unit);
    if (ref == UNIT_REF_NONE || !map_inside(unit->tx, unit->ty)) {
        path_clear(unit);
        return 0;
    }

    S = PathSearchState{};
    S.unit = ref;
    S.shift = (unit->flags & UF_BIG_STEP) ? 1 : 0;
    S.start = map_pack(unit->tx, unit->ty);
    // The goal is kept on the map, so no walk of the search leaves it.
    const uint32_t approach = act_approach_point(unit);
    const int last = map_side() - 1;
    int gx = pos_x(approach), gy = pos_y(approach);
    gx = gx < 0 ? 0 : gx > last ? last : gx;
    gy = gy < 0 ? 0 : gy > last ? last : gy;
    if (S.shift) gx &= ~1, gy &= ~1;
    S.goal = map_pack(gx, gy);
    S.adx = int16_t(std::abs(gx - unit->tx));
    S.ady = int16_t(std::abs(gy - unit->ty));
    S.mask = place_block_mask(unit->move_class);
    unit->path_pos = 0;

    const int owner = unit->owner < MAX_PLAYERS ? unit->owner : NEUTRAL_PLAYER;
    const bool fighter_hunting = unit->attacker == UNIT_REF_NONE &&
                                 !(unit_type_flags(unit->type) & UTF_NON_FIGHTER) &&
                                 (act_attributes(unit->action).attributes & AF_AUTO_ACQUIRE);
    const int pass = fighter_hunting ? owner : NEUTRAL_PLAYER;
    for (int q = 0; q < MAX_PLAYERS; ++q) {
        S.owner_row[q] = HostilityMatrix[owner][q];
        S.pass_row[q] = HostilityMatrix[pass][q];
    }
    // Computer-run units plan through a human's walls and attack them there.
    if (!combat_attacker_alive(unit) && player_kind[owner] != SLOT_HUMAN && unit->t_invisible == 0)
        S.mask &= uint16_t(~TF_WALL_LOCAL);

    path_mark_goal(1);
    if (path_try_line()) {
        path_store(S.count);
    } else {
        int g1 = 0, n1 = 0, total = 0;
        const bool first = detour(-1, &g1, &n1);
        if (first) {
            path_store(n1);
            total = g1 + n1;
        }
        if (!first || total > PATH_DETOUR_SHORT) {
            path_try_line();
            int g2 = 0, n2 = 0;
            if (detour(+1, &g2, &n2)) {
                if (first && g2 + n2 >= total)
                    erase_chain(S.start); // a tie keeps the first
                else
                    path_store(n2);
            } else if (!first) {
                // Neither way round: walk up to the obstacle.
                path_try_line();
                path_store(S.count);
            }
        }
    }
    line_walk(true);
    path_mark_goal(0);
    return next_dir(unit) >= 0 ? 1 : 0;
}

// ---- Steps -----------------------------------------------------------------------

int path_peek_next(const Unit *unit, uint32_t *tile) {
    if (!unit) return 0;
    S.shift = (unit->flags & UF_BIG_STEP) ? 1 : 0;
    const int d = next_dir(unit);
    if (d < 0) return 0;
    if (tile) *tile = step_from(map_pack(unit->tx, unit->ty), d);
    return 1;
}

int path_take_next(Unit *unit, uint32_t *tile) {
    uint32_t next = 0;
    if (!path_peek_next(unit, &next)) return 0;
    if (tile) *tile = next;
    if (place_tile_test(pos_x(next), pos_y(next), place_block_mask(unit->move_class))) return 0;
    const int d = next_dir(unit);
    ++unit->path_pos;
    unit->facing = uint8_t(d);
    return 1;
}

void path_clear(Unit *unit) {
    if (unit) unit->path_pos = PATH_NO_STEP;
}

int path_check_state(const EngineRegion2 &r) {
    return r.path_search.unit <= UNIT_SLOTS && r.path_search.shift <= 1 ? 0 : -1;
}
