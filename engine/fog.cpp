// Fog of war: the shaped reveal of a square, the periodic reset, and the
// passes that decide who sees each unit and what the local picture keeps.
#include "engine/fog.h"

#include <cstring>

#include "engine/effect.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"

const uint8_t FogValueMask[FOG_SHAPES] = {0, 7, 3, 11, 5, 0, 10, 13, 12, 14, 1, 2, 4, 8, 9, 6, 15};
const uint8_t FogMaskValue[16] = {0, 10, 11, 2, 12, 4, 15, 1, 13, 14, 6, 3, 8, 7, 9, 16};

namespace {

constexpr int DETECT_TILES = 6;
constexpr int FIRST_TRACKED_EFFECT = 2; // records 0 and 1 are the building fires
// Height raise of a fire above a building's centre, by footprint height 0-4.
constexpr int FIRE_RAISE[5] = {0, 0, -24, -20, -26};

// Keep masks of the corner patterns: the cells next to a cut corner, then
// the cell diagonally inside, for the top-left, top-right, bottom-left and
// bottom-right corners.
constexpr uint8_t CORNER_OUTER[4] = {7, 11, 13, 14};
constexpr uint8_t CORNER_INNER[4] = {1, 2, 4, 8};
constexpr uint8_t SQUARE3[3][3] = {{7, 3, 11}, {5, 0, 10}, {13, 12, 14}};

int type_w(int type) {
    return type < UTYPE_COUNT && utype_size[type][0] > 0 ? utype_size[type][0] : 1;
}
int type_h(int type) {
    return type < UTYPE_COUNT && utype_size[type][1] > 0 ? utype_size[type][1] : 1;
}
bool is_building(const Unit &u) {
    return !unit_is_mobile_type(u.type);
}

// The local picture sees a tile when the local mask's bit is clear; without
// a local mask nothing is fogged.
bool local_sees_tile(int x, int y, uint8_t m) {
    if (m == 0) return true;
    return map_inside(x, y) && !(map_visibility[map_index(x, y)] & m);
}

// The detectors of players 0-7 on the map, gathered once per pass, so that
// each submerged unit compares tiles instead of walking eight unit lists.
struct Detector {
    int16_t x, y;
    uint8_t bit;
};
struct Detectors {
    Detector list[UNIT_SLOTS];
    int count = 0;
};

void gather_detectors(Detectors &d) {
    d.count = 0;
    for (int p = 0; p < ACTIVE_PLAYERS; ++p) {
        int guard = 0;
        for (uint16_t s = player_units_head[p]; s < UNIT_SLOTS && guard < UNIT_SLOTS && d.count < UNIT_SLOTS;
             s = unit_table[s].next, ++guard) {
            const Unit &u = unit_table[s];
            if ((u.state & US_OFF_MAP) || !(unit_type_flags(u.type) & UTF_DETECTOR)) continue;
            d.list[d.count++] = {u.tx, u.ty, fog_player_bit(p)};
        }
    }
}

// `d` is gathered on the first submerged unit that needs it (`*gathered`):
// most passes meet none and skip walking the unit lists.
uint8_t cloak_seen_by(const Unit &u, Detectors &d, bool *gathered) {
    if (u.state & US_OFF_MAP) return 0xFF;
    if (u.t_invisible != 0) return fog_player_bit(u.owner);
    if (!(unit_type_flags(u.type) & UTF_SUBMERGED)) return 0xFF;
    const uint8_t own = fog_player_bit(u.owner);
    if (!*gathered) {
        gather_detectors(d);
        *gathered = true;
    }
    uint8_t m = own;
    for (int k = 0; k < d.count; ++k) {
        const Detector &e = d.list[k];
        if (m & e.bit) continue;
        const int dx = e.x - u.tx, dy = e.y - u.ty;
        if (dx >= -DETECT_TILES && dx <= DETECT_TILES && dy >= -DETECT_TILES && dy <= DETECT_TILES)
            m = uint8_t(m | e.bit);
    }
    return m;
}

// Hidden unless a cell of the footprint is in the local view. Dying records
// (corpses, rubble) count: they are shown and remembered under fog too.
uint8_t hidden_from_local(const Unit &u, uint8_t m) {
    if (m == 0) return 0;
    if (u.state & (US_FREE | US_DEAD | US_INSIDE)) return m;
    const int w = type_w(u.type), h = type_h(u.type);
    // The side read once: this runs for every record on every step.
    const int side = map_side();
    for (int y = u.ty; y < u.ty + h; ++y)
        for (int x = u.tx; x < u.tx + w; ++x)
            if (x >= 0 && y >= 0 && x < side && y < side && !(map_visibility[y * side + x] & m)) return 0;
    return m;
}

bool shown_to_local(const Unit &u, uint8_t m) {
    return !(u.state & (US_FREE | US_DEAD | US_INSIDE)) && !(u.hidden_from & m);
}

} // namespace

// ---- Shapes ---------------------------------------------------------------------------

uint8_t fog_shape_keep(int value, int keep) {
    const int v = value < 0 ? 0 : value > 16 ? 16 : value;
    return FogMaskValue[FogValueMask[v] & keep & 15];
}

int fog_keep_mask(int i, int j, int n) {
    if (n < 3 || i < 0 || j < 0 || i >= n || j >= n) return -1;
    if (n == 3) return SQUARE3[j][i];
    // Mirror the cell into the nearest corner: a, b count from that corner's edges.
    const bool right = i > n - 1 - i, bottom = j > n - 1 - j;
    const int a = right ? n - 1 - i : i, b = bottom ? n - 1 - j : j;
    const int corner = (bottom ? 2 : 0) + (right ? 1 : 0);
    if (n < 10) {
        if (a == 0 && b == 0) return -1;
        if (a + b == 1) return CORNER_OUTER[corner];
        if (a == 1 && b == 1) return CORNER_INNER[corner];
    } else {
        if (a + b <= 1) return -1;
        if (a + b == 2) return CORNER_OUTER[corner];
        if (a + b == 3 && a != 0 && b != 0) return CORNER_INNER[corner];
    }
    if (j == 0) return 3;
    if (j == n - 1) return 12;
    if (i == 0) return 5;
    if (i == n - 1) return 10;
    return 0;
}

// ---- Masks ----------------------------------------------------------------------------

uint8_t fog_player_bit(int player) {
    return player >= 0 && player < ACTIVE_PLAYERS ? uint8_t(1u << player) : 0;
}

uint8_t fog_local_mask() {
    if (local_player >= ACTIVE_PLAYERS || player_kind[local_player] != SLOT_HUMAN) return 0;
    return fog_player_bit(local_player);
}

bool fog_unit_seen_by(const Unit *unit, int player) {
    if (player < 0 || player >= ACTIVE_PLAYERS) return true;
    return (unit->seen_by >> player) & 1;
}

bool fog_block_seen(int tx, int ty, int player) {
    const uint8_t bit = fog_player_bit(player);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (map_inside(tx + dx, ty + dy) && !(map_visibility[map_index(tx + dx, ty + dy)] & bit))
                return true;
    return false;
}

// ---- Reveal and reset -----------------------------------------------------------------

namespace {

// fog_keep_mask of every cell of the squares reveals use, worked out once
// per size: a pure function of the size, so never stale.
constexpr int KEEP_TABLE_MAX = 32;
// Each row's cut corners are at its ends: [span_lo, span_hi) is the part
// revealed, or span_lo = -1 when a row is not one run (then cell by cell).
int8_t keep_masks[KEEP_TABLE_MAX + 1][KEEP_TABLE_MAX * KEEP_TABLE_MAX];
int8_t span_lo[KEEP_TABLE_MAX + 1][KEEP_TABLE_MAX], span_hi[KEEP_TABLE_MAX + 1][KEEP_TABLE_MAX];
bool keep_ready[KEEP_TABLE_MAX + 1];

// fog_shape_keep for every byte a layer can hold and every keep mask; 0
// stays 0, so a cell never seen needs no test of its own.
struct ShapeKeep {
    uint8_t v[256][16];
};
const ShapeKeep &shape_keep() {
    static const ShapeKeep t = [] {
        ShapeKeep k{};
        for (int v = 0; v < 256; ++v)
            for (int w = 0; w < 16; ++w) k.v[v][w] = fog_shape_keep(v, w);
        return k;
    }();
    return t;
}

const int8_t *keep_table(int n) {
    if (n < 3 || n > KEEP_TABLE_MAX) return nullptr;
    if (!keep_ready[n]) {
        for (int j = 0; j < n; ++j) {
            int8_t *row = &keep_masks[n][j * n];
            for (int i = 0; i < n; ++i) row[i] = int8_t(fog_keep_mask(i, j, n));
            int lo = 0, hi = n;
            while (lo < n && row[lo] < 0) ++lo;
            while (hi > lo && row[hi - 1] < 0) --hi;
            bool run = true;
            for (int i = lo; i < hi; ++i) run = run && row[i] >= 0;
            span_lo[n][j] = int8_t(run ? lo : -1);
            span_hi[n][j] = int8_t(hi);
        }
        keep_ready[n] = true;
    }
    return keep_masks[n];
}

} // namespace

void fog_reveal(int x, int y, int n, int p) {
    const uint8_t bit = fog_player_bit(p);
    if (bit == 0 || n < 3) return;
    const int side = map_side();
    const int x0 = x - n / 2, y0 = y - n / 2;
    // Only the part of the square on the map is visited, whatever its size.
    const int i0 = x0 < 0 ? -x0 : 0, j0 = y0 < 0 ? -y0 : 0;
    const int i1 = x0 + n > side ? side - x0 : n, j1 = y0 + n > side ? side - y0 : n;
    const bool local = p == local_player;
    const int8_t *keep = keep_table(n);
    const ShapeKeep &shapes = shape_keep();
    for (int j = j0; j < j1; ++j) {
        if (!local && keep && span_lo[n][j] >= 0) {
            // Another player's reveal only clears its bit: one run per row.
            const int lo = span_lo[n][j] > i0 ? span_lo[n][j] : i0,
                      hi = span_hi[n][j] < i1 ? span_hi[n][j] : i1;
            const int row = map_index(0, y0 + j) + x0; // x0 + i stays on the map
            for (int i = lo; i < hi; ++i) map_visibility[row + i] = uint8_t(map_visibility[row + i] & ~bit);
            continue;
        }
        int i = i0;
        if (local && keep && span_lo[n][j] >= 0) {
            // Inside the row's run: a cell seen in full and explored in full
            // (both 0) stays so, and its view bit is left as it is, so eight
            // such cells at once are passed over.
            const int lo = span_lo[n][j] > i0 ? span_lo[n][j] : i0,
                      hi = span_hi[n][j] < i1 ? span_hi[n][j] : i1;
            const int row = map_index(0, y0 + j) + x0;
            for (i = lo; i < hi;) {
                const int k = row + i;
                if (i + 8 <= hi) {
                    uint64_t view8, explored8;
                    std::memcpy(&view8, &map_fog_view[k], 8);
                    std::memcpy(&explored8, &map_fog_explored[k], 8);
                    if ((view8 | explored8) == 0) {
                        i += 8;
                        continue;
                    }
                }
                const int w = keep[j * n + i];
                const uint8_t view = map_fog_view[k];
                map_fog_explored[k] = shapes.v[map_fog_explored[k]][w];
                map_fog_view[k] = shapes.v[view][w];
                if (view != 0) map_visibility[k] = uint8_t(map_visibility[k] & ~bit);
                ++i;
            }
            continue;
        }
        for (; i < i1; ++i) {
            const int w = keep ? keep[j * n + i] : fog_keep_mask(i, j, n);
            if (w < 0) continue;
            const int k = map_index(x0 + i, y0 + j);
            if (!local) {
                map_visibility[k] = uint8_t(map_visibility[k] & ~bit);
                continue;
            }
            const uint8_t view = map_fog_view[k];
            map_fog_explored[k] = shapes.v[map_fog_explored[k]][w];
            map_fog_view[k] = shapes.v[view][w];
            if (view != 0) map_visibility[k] = uint8_t(map_visibility[k] & ~bit);
        }
    }
}

void fog_reset() {
    if (!fog_enabled) return;
    for (uint8_t &v : map_fog_view) v = FOG_NEVER_SEEN;
    for (uint8_t &v : map_visibility) v = 0xFF;
}

// ---- Per-tick passes ------------------------------------------------------------------

void sim_update_cloak_visibility() {
    Detectors d;
    bool gathered = false;
    for (Unit &u : unit_table) u.seen_by = cloak_seen_by(u, d, &gathered);
}

void sim_update_fog_visibility() {
    const bool revealed = cheat_flags & CHEAT_REVEAL_MAP;
    const uint8_t m = fog_local_mask();
    for (Unit &u : unit_table) u.hidden_from = revealed ? 0 : hidden_from_local(u, m);
}

void sim_update_missile_visibility() {
    const uint8_t m = fog_local_mask();
    const int count = zlist_count < 0 ? 0 : zlist_count > UNIT_SLOTS ? UNIT_SLOTS : zlist_count;

    for (int k = 0; k < count; ++k) {
        Unit *b = unit_at_slot(zlist_units[k]);
        if (!b || !is_building(*b) || !shown_to_local(*b, m)) continue;
        b->fog_frame = b->frame;
        b->fog_look = b->look_type;
    }

    for (int s = FIRST_TRACKED_EFFECT; s < EFFECT_SLOTS; ++s) {
        EffectRecord &e = effect_table[s];
        if (e.status & (EFS_FREE | EFS_NEW)) continue;
        const int tx = e.px >> 5, ty = e.py >> 5;
        bool seen = false;
        for (int y = ty - 1; y <= ty + 1 && !seen; ++y)
            for (int x = tx - 1; x <= tx + 1 && !seen; ++x) seen = local_sees_tile(x, y, m);
        e.status = uint8_t(seen ? (e.status | EFS_SEEN) : (e.status & ~EFS_SEEN));
    }

    // From the end of the depth list: the first burning building in depth
    // order is handled last and keeps each fire record.
    for (int k = count - 1; k >= 0; --k) {
        Unit *b = unit_at_slot(zlist_units[k]);
        if (!b || !is_building(*b) || !shown_to_local(*b, m)) continue;
        if (b->fire != 1 && b->fire != 2) continue;
        if (m != 0 && !(b->seen_by & m)) continue;
        const int w = type_w(b->type), h = type_h(b->type);
        EffectRecord &fire = effect_table[b->fire - 1];
        fire.px = int16_t(b->px + 16 * w);
        fire.py = int16_t(b->py + 16 * h + (h < 5 ? FIRE_RAISE[h] : 0));
    }
}

int fog_check_state(const EngineRegion2 &r) {
    return r.fog.fog_enabled <= 1 ? 0 : -1;
}
