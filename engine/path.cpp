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

// The search's loops write byte-wide scratch and flag entries of the region
// that also holds PathSearchState, so the compiler must assume every store may
// change the state. Each loop therefore works on a copy of what it reads (a
// `Grid` taken by value) and on tile coordinates, and the region's fields are
// written where the search hands them on.

// How a ground unit of a given owner stands in this search's way.
enum Way : uint8_t {
    WAY_BLOCKS = 0,
    WAY_PASSES = 1,    // the search may walk through units of this owner
    WAY_IF_MOVING = 2, // a friend: passes when about to move on
};

struct Grid {
    int side;                 // map side: tiles outside [0, side) are off the map
    int sx, sy;               // start
    int gx, gy;               // goal
    uint16_t mask;            // tile flags that block
    int k;                    // tiles per step
    int8_t dx[8], dy[8];      // one step in each direction
    int di[8];                // its change of the cell index
    uint8_t way[MAX_PLAYERS]; // Way by owner
};

Grid grid_load() {
    Grid g;
    g.side = map_side();
    g.sx = map_pos_x(S.start), g.sy = map_pos_y(S.start);
    g.gx = map_pos_x(S.goal), g.gy = map_pos_y(S.goal);
    g.mask = S.mask;
    g.k = 1 << S.shift;
    for (int d = 0; d < 8; ++d) {
        g.dx[d] = int8_t(ACT_DIR_DX[d] * g.k), g.dy[d] = int8_t(ACT_DIR_DY[d] * g.k);
        g.di[d] = g.dy[d] * g.side + g.dx[d];
    }
    for (int q = 0; q < MAX_PLAYERS; ++q)
        g.way[q] = S.pass_row[q] ? WAY_PASSES : S.owner_row[q] ? WAY_BLOCKS : WAY_IF_MOVING;
    return g;
}

bool on_map(const Grid &g, int x, int y) {
    return unsigned(x) < unsigned(g.side) && unsigned(y) < unsigned(g.side);
}
int at(const Grid &g, int x, int y) {
    return y * g.side + x;
}

// Whether the ground unit named by layer entry `ref` lets this search
// through: the search may pass hostile units, or the unit is about to move on.
bool unit_lets_through(const Grid &g, uint16_t ref) {
    const Unit *b = unit_from_ref(ref);
    if (!b || b->owner >= MAX_PLAYERS) return false;
    const uint8_t way = g.way[b->owner];
    if (way != WAY_IF_MOVING) return way == WAY_PASSES;
    return !(b->flags & UF_BLOCKED_TRIES) && !(b->state & US_FROZEN) &&
           (b->anim_id == ANIM_WALK || (b->state & US_NEW_ORDER));
}

// Whether inside tile i blocks: its flags meet the mask, a ground unit's bit
// only when the unit there does not let the search through (read only when
// nothing else blocks already).
bool blocks_at(const Grid &g, int i) {
    const uint16_t f = uint16_t(TileFlagMap[i] & g.mask);
    if (f & ~TF_GROUND_UNIT) return true;
    if (!(f & TF_GROUND_UNIT)) return false;
    return !unit_lets_through(g, map_ground_units[i]);
}
// The same for any tile: off the map has every flag.
bool blocks(const Grid &g, int x, int y) {
    return on_map(g, x, y) ? blocks_at(g, at(g, x, y)) : g.mask != 0;
}
// Raw flags: any unit blocks. Off the map blocks.
bool blocks_raw(const Grid &g, int x, int y) {
    return !on_map(g, x, y) || (TileFlagMap[at(g, x, y)] & g.mask) != 0;
}

// Recorded direction at an inside tile; anything that is not a direction
// (a damaged layer from a save) reads as none.
int scratch_dir(int i) {
    const uint8_t d = PathScratchMap[i];
    return d < 8 ? d : -1;
}

int chebyshev(int ax, int ay, int bx, int by) {
    const int dx = std::abs(ax - bx), dy = std::abs(ay - by);
    return dx > dy ? dx : dy;
}
int minor_distance(int ax, int ay, int bx, int by) {
    const int dx = std::abs(ax - bx), dy = std::abs(ay - by);
    return dx < dy ? dx : dy;
}

// Erases the recorded chain from (x, y) on. Every entry turns empty before
// the walk follows it, so even a chain that runs into itself ends.
void erase_chain(const Grid g, int x, int y) {
    while (on_map(g, x, y)) {
        uint8_t &e = PathScratchMap[at(g, x, y)];
        const uint8_t d = e;
        if (d == PATH_SCRATCH_EMPTY) return;
        e = PATH_SCRATCH_EMPTY;
        if (d >= 8) return;
        x += g.dx[d], y += g.dy[d];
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

// Marks (or, with `clean`, unmarks) the line from its blocked tile (x, y) on:
// the tiles before the goal, at most `left` of them, become goal area where
// the wall-follower may stop. Unmarking clears both marker bits and the goal.
void mark_rest_of_line(const Grid g, LineStepper line, int x, int y, int left, bool clean) {
    // `line` is a copy: the flag stores cannot change it.
    for (; left > 0; --left) {
        const bool goal = x == g.gx && y == g.gy;
        if (goal && !clean) return;
        if (on_map(g, x, y)) {
            uint16_t &f = TileFlagMap[at(g, x, y)];
            f = clean ? uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT)) : uint16_t(f | PATH_GOAL_AREA);
        }
        if (goal) return;
        const int d = act_line_step(&line, nullptr, nullptr);
        x += g.dx[d], y += g.dy[d];
    }
}

// How a walk of the straight line goes. Nothing a search writes changes what
// blocks (its marker bits are in no blocking mask), so every walk of one
// search meets the obstacle where the first did: later walks repeat the
// first's outcome without testing tiles, and only the first marks the line
// (marking again would change nothing).
enum LineWalk { LINE_FIRST, LINE_AGAIN, LINE_CLEAN };
static_assert(((BLOCK_LAND | BLOCK_AIR | BLOCK_NAVAL | BLOCK_LANDING) & (PATH_GOAL_AREA | PATH_HIT_POINT)) ==
              0);

// The first walk's outcome: the free steps, and whether an obstacle ended it.
struct LineOutcome {
    int count = 0;
    bool blocked = false;
};

// Walks the straight line from the start, recording each step's direction
// (or, with LINE_CLEAN, erasing what a recording walk left: scratch entries,
// the hit point and the marks beyond the obstacle). 1 when the line is free
// (20 steps, the goal, or the line's end), 0 when it meets an obstacle; the
// walker and the last direction then stay at the last free tile.
int line_walk(const Grid g, LineWalk mode, LineOutcome *outcome) {
    const bool clean = mode == LINE_CLEAN;
    int count = 0, x = g.sx, y = g.sy;
    int last_dir = S.last_dir;
    const int length = line_length();
    int result = 1;
    if (length > 0) {
        LineStepper line;
        act_line_init(&line, S.start, S.goal);
        for (;;) {
            const int d = act_line_step(&line, nullptr, nullptr);
            // The start is on the map, and a tile the walk moves to does not block.
            const int from = at(g, x, y);
            PathScratchMap[from] = clean ? PATH_SCRATCH_EMPTY : uint8_t(d);
            last_dir = d;
            const int tx = x + g.dx[d], ty = y + g.dy[d];
            const bool hit =
                mode == LINE_FIRST ? blocks(g, tx, ty) : outcome->blocked && count == outcome->count;
            if (hit) {
                uint16_t &f = TileFlagMap[from];
                if (clean) {
                    f = uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT));
                    mark_rest_of_line(g, line, tx, ty, length - count, true);
                } else if (mode == LINE_FIRST) {
                    f = uint16_t(f | PATH_HIT_POINT);
                    // A blocked goal leaves nothing beyond it to mark. Only marks
                    // a wall walk can reach matter: the clean walk unmarks the
                    // whole line anyway.
                    const int reach = length - count < PATH_WALL_STEPS ? length - count : PATH_WALL_STEPS;
                    if (tx != g.gx || ty != g.gy) mark_rest_of_line(g, line, tx, ty, reach, false);
                }
                result = 0;
                break;
            }
            x = tx, y = ty;
            ++count;
            if (count >= PATH_STEPS || (x == g.gx && y == g.gy) || count >= length) break;
        }
    }
    if (mode == LINE_FIRST) *outcome = LineOutcome{count, result == 0};
    S.count = uint8_t(count);
    S.walker = map_pack(x, y);
    S.last_dir = uint8_t(last_dir);
    return result;
}

// Whether a wall walk's end counts, and its measure G.
bool detour_counts(const Grid &g, uint32_t end, int *measure) {
    const int ex = map_pos_x(end), ey = map_pos_y(end);
    if (ex == g.sx && ey == g.sy) return false;
    const int ce = chebyshev(ex, ey, g.gx, g.gy), cs = chebyshev(g.sx, g.sy, g.gx, g.gy);
    int v;
    if (ce < cs)
        v = ce;
    else if (ce == cs && minor_distance(ex, ey, g.gx, g.gy) < minor_distance(g.sx, g.sy, g.gx, g.gy))
        v = minor_distance(ex, ey, g.gx, g.gy);
    else
        return false;
    if (v == 0) return false;
    *measure = v;
    return true;
}

int follow_wall(const Grid &grid, int turn, uint32_t *end) {
    const Grid g = grid; // a local copy: no store of the walk can change it
    int x = map_pos_x(S.walker), y = map_pos_y(S.walker);
    int prev = S.last_dir;
    int result = 0;
    for (int step = 0; step < PATH_WALL_STEPS; ++step) {
        // Away from the map's edges every neighbour is on the map.
        const bool inner = x >= g.k && y >= g.k && x < g.side - g.k && y < g.side - g.k;
        const int w = at(g, x, y);
        int cand = (step == 0 ? prev + turn : prev - 2 * turn) & 7;
        bool found = false;
        for (int k = 0; k < 8; ++k, cand = (cand + turn) & 7) {
            if (!inner && !on_map(g, x + g.dx[cand], y + g.dy[cand])) break;
            if (!blocks_at(g, w + g.di[cand])) {
                found = true;
                break;
            }
        }
        if (!found) break;
        const int c = w + g.di[cand];
        const uint16_t cf = TileFlagMap[c];
        if (cf & PATH_HIT_POINT) break;                                    // round the obstacle and back
        if (PathScratchMap[w] != PATH_SCRATCH_EMPTY) erase_chain(g, x, y); // the trail crossed itself
        PathScratchMap[w] = uint8_t(cand);
        if (cf & PATH_GOAL_AREA) {
            *end = map_pack(x + g.dx[cand], y + g.dy[cand]);
            result = 1;
            break;
        }
        const int side = (cand + turn) & 7;
        if ((inner || on_map(g, x + g.dx[side], y + g.dy[side])) &&
            (TileFlagMap[w + g.di[side]] & PATH_GOAL_AREA)) {
            *end = map_pack(x, y);
            result = 1;
            break;
        }
        x += g.dx[cand], y += g.dy[cand];
        prev = cand;
    }
    // The walker and its direction as of the last step taken.
    S.walker = map_pack(x, y);
    S.last_dir = uint8_t(prev);
    return result;
}

// One pass of the straightener: the chain's length, -1 for a reversal or a
// broken chain, or 0 when it changed something (another pass is due).
int straighten_pass(const Grid g, int ex, int ey, bool may_change) {
    int x = g.sx, y = g.sy;
    bool changed = false;
    for (int count = 1; count <= PATH_CHAIN_MAX; ++count) {
        if (!on_map(g, x, y)) return -1; // only a damaged chain leads off the map
        const int t = at(g, x, y);
        const int h = scratch_dir(t);
        if (h < 0) return -1;
        const int nx = x + g.dx[h], ny = y + g.dy[h];
        if (nx == ex && ny == ey) return changed ? 0 : count;
        if (!on_map(g, nx, ny)) return -1;
        const int n = at(g, nx, ny);
        const int o = scratch_dir(n);
        if (o < 0) return -1;
        const char e = may_change ? PathPairTable[h * 8 + o] : '.';
        if (e == 'R') return -1;
        if (e >= 'a' && e <= 'h') {
            const int m = e - 'a';
            PathScratchMap[t] = uint8_t(m);
            PathScratchMap[n] = PATH_SCRATCH_EMPTY;
            x += g.dx[m], y += g.dy[m];
            changed = true;
        } else if ((e >= 'A' && e <= 'H') || e == 'S') {
            const int first = e == 'S' ? o : e - 'A';
            const int second = e == 'S' ? h : e - 'A';
            const int mx = x + g.dx[first], my = y + g.dy[first];
            if (blocks_raw(g, mx, my) || PathScratchMap[at(g, mx, my)] != PATH_SCRATCH_EMPTY) {
                x = nx, y = ny;
                continue;
            }
            PathScratchMap[t] = uint8_t(first);
            PathScratchMap[at(g, mx, my)] = uint8_t(second);
            PathScratchMap[n] = PATH_SCRATCH_EMPTY;
            x = mx, y = my;
            changed = true;
        } else {
            x = nx, y = ny;
            continue;
        }
        if (x == ex && y == ey) return 0;
    }
    return -1;
}

int straighten(const Grid &g, uint32_t end) {
    const int ex = map_pos_x(end), ey = map_pos_y(end);
    if (ex == g.sx && ey == g.sy) return 0;
    for (int pass = 0; pass < PATH_STRAIGHTEN_PASSES; ++pass) {
        const int r = straighten_pass(g, ex, ey, true);
        if (r != 0) return r;
    }
    // Still changing after every pass allowed: take the chain as it stands.
    return straighten_pass(g, ex, ey, false);
}

void store(const Grid g, int n) {
    Unit *unit = unit_from_ref(S.unit);
    const int take = n < 0 ? 0 : n > PATH_STEPS ? PATH_STEPS : n;
    uint8_t steps[PATH_STEPS];
    int x = g.sx, y = g.sy;
    int i = 0;
    for (; i < take && on_map(g, x, y); ++i) {
        uint8_t &e = PathScratchMap[at(g, x, y)];
        const uint8_t d = e;
        if (d >= 8) break;
        steps[i] = d;
        e = PATH_SCRATCH_EMPTY;
        x += g.dx[d], y += g.dy[d];
    }
    if (unit)
        for (int j = 0; j < PATH_STEPS; ++j) unit->path[j] = j < i ? steps[j] : PATH_END;
    erase_chain(g, x, y);
}

// One wall walk and its verdict: the straightened length in *n and the
// measure in *m, or false (the trail is then erased).
bool detour(const Grid &g, int turn, int *m, int *n) {
    uint32_t end = 0;
    if (follow_wall(g, turn, &end) && detour_counts(g, end, m)) {
        *n = straighten(g, end);
        if (*n > 0) return true;
    }
    erase_chain(g, g.sx, g.sy);
    return false;
}

void mark_goal(const Grid &g, int set) {
    const Unit *unit = unit_from_ref(S.unit);
    const Unit *t = unit_target(unit);
    int x0, y0, x1, y1;
    if (t) {
        const bool known = t->type < UTYPE_COUNT;
        const int w = known ? utype_size[t->type][0] : 1, h = known ? utype_size[t->type][1] : 1;
        x0 = t->tx - 1, y0 = t->ty - 1, x1 = t->tx + w, y1 = t->ty + h;
    } else {
        x0 = g.gx - 1, y0 = g.gy - 1, x1 = g.gx + 1, y1 = g.gy + 1;
    }
    int stride = 1;
    if (S.shift) {
        stride = 2;
        x0 &= ~1, y0 &= ~1, x1 = (x1 + 1) & ~1, y1 = (y1 + 1) & ~1;
    }
    // Only the part on the map; the clamped low bounds keep their parity.
    const int last = g.side - 1;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > last) x1 = last;
    if (y1 > last) y1 = last;
    for (int y = y0; y <= y1; y += stride)
        for (int x = x0; x <= x1; x += stride) {
            uint16_t &f = TileFlagMap[at(g, x, y)];
            f = set ? uint16_t(f | PATH_GOAL_AREA) : uint16_t(f & ~(PATH_GOAL_AREA | PATH_HIT_POINT));
        }
}

} // namespace

// ---- Search internals ----------------------------------------------------------

uint16_t path_tile_flags(uint32_t tile) {
    const Grid g = grid_load();
    const int x = map_pos_x(tile), y = map_pos_y(tile);
    if (!on_map(g, x, y)) return 0xFFFF;
    const int i = at(g, x, y);
    uint16_t f = TileFlagMap[i];
    if ((f & TF_GROUND_UNIT) && unit_lets_through(g, map_ground_units[i])) f &= uint16_t(~TF_GROUND_UNIT);
    return f;
}

void path_mark_goal(int set) {
    mark_goal(grid_load(), set);
}

int path_try_line() {
    LineOutcome outcome;
    return line_walk(grid_load(), LINE_FIRST, &outcome);
}

int path_follow_wall(int turn, uint32_t *end) {
    return follow_wall(grid_load(), turn, end);
}

int path_straighten(uint32_t end) {
    return straighten(grid_load(), end);
}

void path_store(int n) {
    store(grid_load(), n);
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
    int gx = map_pos_x(approach), gy = map_pos_y(approach);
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

    const Grid g = grid_load();
    mark_goal(g, 1);
    LineOutcome line;
    if (line_walk(g, LINE_FIRST, &line)) {
        store(g, S.count);
    } else {
        int g1 = 0, n1 = 0, total = 0;
        const bool first = detour(g, -1, &g1, &n1);
        if (first) {
            store(g, n1);
            total = g1 + n1;
        }
        if (!first || total > PATH_DETOUR_SHORT) {
            line_walk(g, LINE_AGAIN, &line);
            int g2 = 0, n2 = 0;
            if (detour(g, +1, &g2, &n2)) {
                if (first && g2 + n2 >= total)
                    erase_chain(g, g.sx, g.sy); // a tie keeps the first
                else
                    store(g, n2);
            } else if (!first) {
                // Neither way round: walk up to the obstacle.
                line_walk(g, LINE_AGAIN, &line);
                store(g, S.count);
            }
        }
    }
    line_walk(g, LINE_CLEAN, &line);
    mark_goal(g, 0);
    return next_dir(unit) >= 0 ? 1 : 0;
}

// ---- Steps -----------------------------------------------------------------------

int path_peek_next(const Unit *unit, uint32_t *tile) {
    if (!unit) return 0;
    S.shift = (unit->flags & UF_BIG_STEP) ? 1 : 0;
    const int d = next_dir(unit);
    if (d < 0) return 0;
    const int k = 1 << S.shift;
    if (tile) *tile = map_pack(unit->tx + ACT_DIR_DX[d] * k, unit->ty + ACT_DIR_DY[d] * k);
    return 1;
}

int path_take_next(Unit *unit, uint32_t *tile) {
    uint32_t next = 0;
    if (!path_peek_next(unit, &next)) return 0;
    if (tile) *tile = next;
    if (place_tile_test(map_pos_x(next), map_pos_y(next), place_block_mask(unit->move_class))) return 0;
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
