// Computer players: building sites, reservations, the production decision of
// their buildings and the build-list bookkeeping as units come and go.
#include <cstring>

#include "engine/ai.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// End marker of a build list. Walks over a list stop at it or at AI_LIST_MAX, whichever comes
// first.
constexpr uint8_t LIST_END = 255;
// A site tile is refused when its flags share a bit with the mask. Types flagged UTF_COASTAL are
// tested with the second mask, the rest with the first.
constexpr uint16_t MASK_LAND_SITE = 0xDDE, MASK_COASTAL_SITE = 0xD11;
constexpr int TYPE_BUILDING_FIRST = 58;
constexpr uint32_t RNG_SITE_RANGED = 176, RNG_SITE_MELEE = 177, RNG_SITE_NAVAL_30 = 178,
                   RNG_SITE_NAVAL_32 = 179, RNG_SITE_NAVAL_38 = 180, RNG_SITE_NAVAL_28 = 181;

// Transient: set around one search, restored on every path out.
int hall_mode = 0;

AiState &ai() {
    return eng_region2.ai;
}
bool valid_player(int p) {
    return p >= 0 && p < AI_PLAYERS;
}
// The range test comes first because p indexes player_kind directly.
bool is_computer(int p) {
    return valid_player(p) && player_kind[p] == SLOT_COMPUTER;
}
uint32_t tflags(const Unit *u) {
    return unit_type_flags(u->type);
}
// A type without a counter yields a null pointer and counts as 0, so a prerequisite test on it
// simply fails.
int count_of(int type, int p) {
    const uint16_t *c = stats_kind_counter(type);
    return c ? c[p] : 0;
}
// Counts the whole group the type belongs to, not the single type. Types outside 0-57 and types
// without a group give 0.
int group_of(int type, int p) {
    const uint8_t g = type >= 0 && type < 58 ? STATS_AI_GROUP[type] : STATS_NO_GROUP;
    return g == STATS_NO_GROUP ? 0 : player_ai_group_count[g][p];
}
int region_of(int x, int y) {
    return tile_region_at(x, y);
}
int side_of(int type) {
    return type >= 0 && type < UTYPE_COUNT ? utype_size[type][0] : 1;
}
// Distance in king's moves: from (3,4) to (10,6) the differences are 7 and 2, so the result is 7.
int chebyshev(int ax, int ay, int bx, int by) {
    const int dx = ax > bx ? ax - bx : bx - ax, dy = ay > by ? ay - by : by - ay;
    return dx > dy ? dx : dy;
}
// Walks a player's linked unit list. The guard ends the walk after UNIT_SLOTS steps, so a list
// that loops back on itself cannot hang the game. The owner is not range checked here, so callers
// validate it or pass OWNER_NEUTRAL.
template <typename F>
void for_units_of(int p, F f) {
    int guard = 0;
    for (uint16_t s = player_units_head[p]; s != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        Unit *u = unit_at_slot(s);
        if (!u) break;
        // The link is read before the callback runs, so the callback may unlink u.
        s = u->next;
        f(u);
    }
}

// Sorts building types by how their site is looked for; the result indexes STEP in
// ai_find_build_site. Clearing the low bit folds the two types of a pair together, so 75 is
// handled as 74 and gives 5. Category 0 means that no site is searched.
int site_category(int type) {
    if (type < TYPE_BUILDING_FIRST || type > 99) return 0;
    switch (type & ~1) {
    case 58:
        return 1;
    case 60:
    case 62:
    case 64:
    case 66:
    case 68:
    case 70:
    case 76:
    case 80:
    case 82:
    case 96:
    case 98:
        return 2;
    case 78:
    case 84:
        return 3;
    case 72:
        return 4;
    case 74:
    case 88:
    case 90:
        return 5;
    default:
        return 0;
    }
}

// The footprint test of a ring point.
bool footprint_free(const AiSiteRequest &r, int x, int y) {
    const int n = map_side();
    int ox = x, oy = y, side = r.side;
    // Hall mode asks for a free margin of one tile. With side 3 at (10,10) the tested square
    // starts at (9,9) and is 5 wide, covering 9 to 13. At coordinate 0 the origin cannot move
    // back, yet the side still grows by 2, so the extra tiles all fall on the far side.
    if (hall_mode) {
        ox = x > 0 ? x - 1 : 0;
        oy = y > 0 ? y - 1 : 0;
        side += 2;
    }
    // With >= the footprint may not touch the last row or column: on a map of 128 a side of 3 can
    // start at 124 at the latest, covering 124 to 126.
    if (ox + side >= n || oy + side >= n) return false;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (TileFlagMap[map_index(ox + i, oy + j)] & r.mask) return false;
    return true;
}

// One matching tile is enough. Tiles off the map are skipped, so the square may hang over the
// edge.
bool square_has_region(int x, int y, int side, int region) {
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (map_inside(x + i, y + j) && region_of(x + i, y + j) == region) return true;
    return false;
}

// Visits one ring point; 1 = the site, with *touched set when the point
// lies in the request's region.
int ring_point(const AiSiteRequest &r, int x, int y, bool *touched) {
    // Leaving here keeps *touched unchanged, which is how the search learns that a whole ring
    // missed the region.
    if (!map_inside(x, y) || region_of(x, y) != r.region) return 0;
    *touched = true;
    if (!footprint_free(r, x, y)) return 0;
    // A result of 0 means the builder may place the type here. The flag test above has already
    // dropped blocked footprints.
    if (place_building_check(r.builder, x, y, r.type, nullptr) != 0) return 0;
    // Types 72 and 73 must also overlap region2, which ai_find_build_site sets to the region of
    // the chosen oil patch.
    if ((r.type & ~1) == 72 && !square_has_region(x, y, r.side, r.region2)) return 0;
    return 1;
}

// Fills a request with the region under the builder, so the search only accepts points in the
// region where the builder stands now. region2 starts as -1 and is filled in later by the one
// category that needs it.
AiSiteRequest request_for(const Unit *builder, int type, int step) {
    AiSiteRequest r{};
    r.builder = builder;
    r.type = type;
    r.side = side_of(type);
    r.step = step;
    r.mask = (unit_type_flags(type) & UTF_COASTAL) ? MASK_COASTAL_SITE : MASK_LAND_SITE;
    r.region = region_of(builder->tx, builder->ty);
    r.region2 = -1;
    return r;
}

} // namespace

// ---- Sites -----------------------------------------------------------------------

void ai_set_hall_mode(int on) {
    // The mode stays on until it is switched off again, so a caller has to reset it after its
    // search or later footprint tests keep the wider margin.
    hall_mode = on ? 1 : 0;
}
int ai_hall_mode() {
    return hall_mode;
}

// Tests square rings of points around start, growing outward, and returns 1 with the first point
// that ring_point accepts. The start tile itself is not tested. *site is written only on success.
// A step of 0 or less is refused, since the rings would not grow and the step is also a divisor.
int ai_site_spiral_search(const AiSiteRequest &r, uint32_t start, uint32_t *site) {
    const int n = map_side(), f = r.step;
    if (f <= 0 || !r.builder) return 0;
    int x = map_pos_x(start), y = map_pos_y(start);
    // e becomes the largest distance from the start to a map edge, less one. For a start of
    // (20,30) on a map of 128 that is 108 - 1 = 107.
    int e = x;
    for (int v : {y, n - x, n - y})
        if (v > e) e = v;
    e -= 1;
    // g is the ring's width plus one step. With f = 2 and start (20,20) the first ring has g = 6
    // and runs from 18 to 22; the next has g = 10 and runs from 16 to 24.
    for (int g = 3 * f; g < e; g += 2 * f) {
        x -= f;
        y -= f;
        bool touched = false;
        // For g = 6 and f = 2 this gives 3 points a side and a span of 4, so both ends of a side
        // are corners. A corner is therefore visited twice, once for each side that meets there.
        const int points = g / f, span = g - f;
        // Clockwise from the top-left corner; each side starts at its corner.
        const int corner[4][2] = {{x, y}, {x + span, y}, {x + span, y + span}, {x, y + span}};
        const int dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < points; ++k) {
                const int px = corner[s][0] + dir[s][0] * k * f, py = corner[s][1] + dir[s][1] * k * f;
                if (ring_point(r, px, py, &touched)) {
                    *site = map_pack(px, py);
                    // The site is the ring point itself, also in hall mode, where the tested
                    // square began one tile earlier.
                    return 1;
                }
            }
        // A ring without a point in the region: the region is used up.
        if (!touched) return 0;
    }
    return 0;
}

// Finds the owner's closest unit flagged as a gold depot, or null when there is none within reach.
// A depot passed in finds itself at distance 0.
Unit *ai_nearest_town_hall(const Unit *unit) {
    if (!unit || !valid_player(unit->owner)) return nullptr;
    // Flyers and ships may pick a depot in another region; other units need one in the region they
    // stand in.
    const bool any_region = tflags(unit) & (UTF_FLYER | UTF_NAVAL);
    const int region = region_of(unit->tx, unit->ty);
    Unit *best = nullptr;
    int best_d = 0;
    for_units_of(unit->owner, [&](Unit *b) {
        if (!(tflags(b) & UTF_GOLD_DEPOT)) return;
        if (!any_region && region_of(b->tx, b->ty) != region) return;
        const int d = chebyshev(b->tx, b->ty, unit->tx, unit->ty);
        // The strict comparison keeps the earlier unit of the list when two are equally far.
        if (!best || d < best_d) {
            best = b;
            best_d = d;
        }
    });
    return best;
}

// Picks a start point and a ring step from the type's category and leaves the rest to
// ai_site_spiral_search. By default the search starts at the nearest depot, or at the builder when
// there is none. Returns 1 with *site set, or 0 when no place qualifies.
int ai_find_build_site(const Unit *builder, uint32_t *site, int type) {
    if (!builder || !site || !valid_player(builder->owner)) return 0;
    const int category = site_category(type);
    // Indexed by category. Step 6 puts the candidate rings of category 2 at 6, 12, 18 tiles from
    // the start, which spreads those buildings out; step 1 tries neighbouring tiles.
    static const int STEP[6] = {0, 2, 6, 1, 1, 1};
    if (category == 0) return 0;
    AiSiteRequest r = request_for(builder, type, STEP[category]);
    const Unit *hall = ai_nearest_town_hall(builder);
    uint32_t start = hall ? map_pack(hall->tx, hall->ty) : map_pack(builder->tx, builder->ty);
    const int p = builder->owner;
    // Category 3 waits until the player has a building counted under 72.
    if (category == 3 && count_of(72, p) == 0) return 0;
    // The patch nearest the builder only decides which region the footprint must touch. The search
    // still starts from the depot, so the building ends up near the base but on the water that
    // holds the patch.
    if (category == 4) {
        const Unit *best = nullptr;
        int best_d = 0;
        const uint32_t here = map_pack(builder->tx, builder->ty);
        for_units_of(OWNER_NEUTRAL, [&](Unit *u) {
            // Complete and alive.
            if (!unit_alive(u) || !(u->state & US_COMPLETE) || !(tflags(u) & UTF_OIL_PATCH)) return;
            const int d = place_box_distance(here, u);
            // Unlike the other searches here, <= lets the later unit win a tie.
            if (!best || d <= best_d) {
                best = u;
                best_d = d;
            }
        });
        if (!best) return 0;
        r.region2 = region_of(best->tx, best->ty);
    }
    // Category 5 looks for the nearest type 92 unit with something left in it, in the builder's
    // own region.
    if (category == 5) {
        const Unit *best = nullptr;
        int best_d = 0;
        for_units_of(OWNER_NEUTRAL, [&](Unit *m) {
            if (m->type != 92 || m->amount == 0 || region_of(m->tx, m->ty) != r.region) return;
            const int d = chebyshev(m->tx, m->ty, builder->tx, builder->ty);
            if (!best || d < best_d) {
                best = m;
                best_d = d;
            }
        });
        // This replaces the depot as the start even when no mine was found; the search then begins
        // at the builder.
        start = best ? map_pack(best->tx, best->ty) : map_pack(builder->tx, builder->ty);
    }
    return ai_site_spiral_search(r, start, site);
}

// Chooses a mine for a new depot. Each candidate gets a trial search, and the one whose site lies
// closest wins. The site is written by repeating the search for the winner, so *site stays
// untouched when no mine qualifies.
int ai_town_hall_site(const Unit *builder, uint32_t *site, int type) {
    if (!builder || !site || !valid_player(builder->owner)) return 0;
    const AiSiteRequest r = request_for(builder, type, 1);
    const Unit *best_mine = nullptr;
    // Together with the strict comparison below, this refuses a site 11 or more tiles from its
    // mine.
    int best_d = 11;
    for_units_of(OWNER_NEUTRAL, [&](Unit *m) {
        // A mine holding less than 50 is not worth a new depot.
        if (m->type != 92 || m->amount < 50) return;
        // A drop-off of anybody's close to the mine already serves it.
        for (int y = m->ty - 5; y <= m->ty + 7; ++y)
            for (int x = m->tx - 5; x <= m->tx + 7; ++x) {
                if (!map_inside(x, y)) continue;
                const Unit *g = map_ground_unit(x, y);
                // This return leaves the callback, not the function: only this mine is dropped and
                // the walk goes on.
                if (g && (tflags(g) & UTF_GOLD_DEPOT) && !(g->state & US_INSIDE)) return;
            }
        uint32_t found = 0;
        if (!ai_site_spiral_search(r, map_pack(m->tx, m->ty), &found)) return;
        const int d = place_box_distance(found, m);
        if (d < best_d) {
            best_mine = m;
            best_d = d;
        }
    });
    if (!best_mine) return 0;
    // Nothing on the map changed since the trial, so the same start and request lead to the same
    // site.
    return ai_site_spiral_search(r, map_pack(best_mine->tx, best_mine->ty), site);
}

// Adds the reserved flag to a square of tiles and leaves their other flags alone. A negative
// origin reserves nothing; callers clamp it first.
void ai_reserve_square(int x, int y, int side) {
    const int n = map_side();
    if (x < 0 || y < 0) return;
    // Never onto the last row or column.
    const int w = x + side > n - 1 ? n - 1 - x : side, h = y + side > n - 1 ? n - 1 - y : side;
    // The clamp at work on a map of 128: side 5 at x = 125 gives a width of 2, tiles 125 and 126.
    // From x = 127 the width is 0 and the loop does nothing.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) TileFlagMap[map_index(x + i, y + j)] |= TF_AI_RESERVED;
}

// Reserves tiles for computer players' buildings only. Land buildings reserve their footprint with
// a margin, the coastal kinds the shore near them, and the remaining types nothing.
void ai_reserve_around_building(const Unit *u) {
    if (!u || !is_computer(u->owner)) return;
    const int n = map_side();
    switch (u->type & ~1) {
    case 60:
    case 62:
    case 66:
    case 68:
    case 70:
    case 74:
    case 76:
    case 80:
    case 82:
    case 88:
    case 90:
        // A building of side 3 at (10,10) reserves 9 to 13 both ways, a ring of one tile around
        // it.
        ai_reserve_square(u->tx > 0 ? u->tx - 1 : 0, u->ty > 0 ? u->ty - 1 : 0, side_of(u->type) + 2);
        return;
    case 72:
    case 78:
    case 84:
        // A 13 by 13 square centred on the building's top-left tile. Only coast tiles in it are
        // reserved, so inland ground nearby remains available.
        for (int y = u->ty - 6; y <= u->ty + 6; ++y)
            for (int x = u->tx - 6; x <= u->tx + 6; ++x) {
                if (x < 0 || y < 0 || x >= n - 1 || y >= n - 1) continue;
                uint16_t &f = TileFlagMap[map_index(x, y)];
                if (f & TF_COAST) f |= TF_AI_RESERVED;
            }
        return;
    default:
        return;
    }
}

// ---- Build list ------------------------------------------------------------------

namespace {

// Marks all entries with the code, because one finished research or upgrade satisfies every repeat
// of it. Buildings go through set_first instead, where one building pays for one entry.
void mark_every(int p, int code) {
    for (int i = 0; i < AI_LIST_MAX; ++i) {
        const int c = ai_list_code(p, i);
        if (c == LIST_END) return;
        if (c == code) ai().list_done[p][i] = 1;
    }
}

// The first entry in the given mark state whose code passes `match`.
template <typename F>
void set_first(int p, uint8_t from, uint8_t to, F match) {
    for (int i = 0; i < AI_LIST_MAX; ++i) {
        const int c = ai_list_code(p, i);
        if (c == LIST_END) return;
        // Comparing with `from` moves repeats along: with two entries of 58, the first such
        // building marks the first entry and the second building the next one.
        if (ai().list_done[p][i] == from && match(c)) {
            ai().list_done[p][i] = to;
            return;
        }
    }
}

// Codes below AI_REQUEST_FIRST stand for buildings and have no want flag, so they are ignored.
void clear_want(int p, int code) {
    if (valid_player(p) && code >= AI_REQUEST_FIRST && code < AI_REQUEST_FIRST + AI_REQUESTS)
        ai().want_flags[p][code - AI_REQUEST_FIRST] = 0;
}

// A production that satisfies a request marks its entries and drops the want.
void request_done(int p, int code) {
    mark_every(p, code);
    clear_want(p, code);
}

// Ties an upgrade level to the request codes it fulfils. For the row {11, 128, 129}, level 1 in
// array 11 fulfils 128, and level 2 fulfils both codes.
struct LevelCode {
    int level_array;
    int code, second; // second: when the level is 2 or more (0 = none)
};
// These pairs must agree with the research tables below, which reach the same arrays through
// LEVEL_ARRAY: code 134 is kind 1 there, and LEVEL_ARRAY[1] is 10.
constexpr LevelCode LEVEL_CODES[] = {{11, 128, 129}, {10, 134, 135}, {8, 136, 137}, {6, 140, 141},
                                     {7, 142, 143},  {4, 138, 139},  {3, 130, 0},   {0, 131, 0},
                                     {2, 132, 0},    {1, 133, 0}};
struct ResearchCode {
    uint32_t bits;
    int code;
};
// Each value joins the masks of both races, so either race's bit counts: 0x802 is 0x2 | 0x800, the
// two masks of code 145 in RESEARCH_62.
constexpr ResearchCode RESEARCH_CODES[] = {{0x100000, 144}, {0x802, 145},  {0x40008, 146}, {0x2010, 147},
                                           {0x10040, 148},  {0x8080, 149}, {0x20100, 150}, {0x80200, 151}};

} // namespace

// Codes outside the request range read as not wanted, so callers need no check of their own.
int ai_want_flag(int p, int code) {
    if (!valid_player(p) || code < AI_REQUEST_FIRST || code >= AI_REQUEST_FIRST + AI_REQUESTS) return 0;
    return ai().want_flags[p][code - AI_REQUEST_FIRST];
}

// Raises the want flag of the first open request in the player's list and stops there, so later
// requests wait their turn. The flag stays up until request_done clears it, after a building has
// started the work.
void ai_next_build(int p) {
    if (!valid_player(p)) return;
    const int length = int(ai_field(p, AIREC_LIST_LENGTH, 1));
    for (int i = 0; i < length && i < AI_LIST_MAX; ++i) {
        const int c = ai_list_code(p, i);
        if (c == LIST_END) return;
        // Open building entries are stepped over, so a building not yet placed does not hold back
        // the requests behind it.
        if (ai().list_done[p][i] || c < AI_REQUEST_FIRST) continue;
        if (c < AI_REQUEST_FIRST + AI_REQUESTS) ai().want_flags[p][c - AI_REQUEST_FIRST] = 1;
        return;
    }
}

// Resets the computer players' state, loads their scripts and then ticks off what players already
// own. The marking has to follow the clearing of list_done, which would wipe it.
void ai_init() {
    AiState &s = ai();
    std::memset(s.players, 0, sizeof s.players);
    std::memset(s.list_done, 0, sizeof s.list_done);
    std::memset(s.want_flags, 0, sizeof s.want_flags);
    ai_reset_counters();
    hall_mode = 0;
    // Both army passes run on the first tick, then every 50.
    eng_region2.ai_army.army_countdown = eng_region2.ai_army.wave_countdown = 1;
    ai_load_scripts();
    ai_init_players();
    for (int p = 0; p < AI_PLAYERS; ++p) {
        if (player_kind[p] != SLOT_COMPUTER) continue;
        for (const LevelCode &l : LEVEL_CODES) {
            const uint8_t level = eng_region2.players.upgrade_level[l.level_array][p];
            if (level != 0) mark_every(p, l.code);
            // A level of 2 implies the first step as well, so both codes get marked.
            if (level >= 2 && l.second) mark_every(p, l.second);
        }
        for (const ResearchCode &r : RESEARCH_CODES)
            if (player_researched[p] & r.bits) mark_every(p, r.code);
    }
}

// Matches buildings already standing to list entries, one entry per building. The race bit is
// dropped before comparing, because list codes are the even type of a pair.
void ai_mark_existing() {
    for (Unit &u : unit_table) {
        if ((u.state & US_OFF_MAP) || unit_is_mobile_type(u.type) || !is_computer(u.owner)) continue;
        const int p = u.owner, t = u.type & ~1;
        auto equal = [](int code) { return [code](int c) { return c == code; }; };
        // Types 96 to 99 are upgrades of the 64 pair, so they fill an entry for 64.
        if (u.type >= 96 && u.type <= 99) {
            set_first(p, 0, 1, equal(64));
        } else if (t == 88 || t == 90) {
            // An upgraded hall proves its upgrade request done and also fills the entry for the
            // basic hall, 74. A 90 has gone through both upgrades, so it marks 152 and 153.
            mark_every(p, 152);
            if (t == 90) mark_every(p, 153);
            set_first(p, 0, 1, equal(74));
        } else {
            set_first(p, 0, 1, equal(t));
        }
    }
}

// Every new unit gets a role. Only a computer player's building goes on to reserve ground and tick
// off a list entry.
void ai_unit_created(Unit *u) {
    if (!u) return;
    ai_assign_role(u);
    if (unit_is_mobile_type(u->type) || !is_computer(u->owner)) return;
    ai_reserve_around_building(u);
    const int type = u->type;
    // Adding the race bit lets an even list code match either race: code 76 matches type 77
    // because 76 + 1 = 77. Codes from AI_REQUEST_FIRST up are requests, not buildings.
    set_first(u->owner, 0, 1, [type](int c) { return c < AI_REQUEST_FIRST && c + (type & 1) == type; });
}

// Detaches the unit from its AI task, then, for a building, reopens one list entry and checks how
// much of the base remains.
void ai_unit_lost(Unit *u) {
    if (!u || !is_computer(u->owner)) return;
    const int p = u->owner, type = u->type;
    if (u->ai_task & AITASK_ALL) ai_release_unit(u);
    if (unit_is_mobile_type(type)) return;
    // The reverse of the marking on creation: the first finished entry for this type becomes open
    // again.
    set_first(p, 1, 0, [type](int c) { return c < AI_REQUEST_FIRST && c + (type & 1) == type; });
    // With two or fewer other buildings left, platforms aside, the player strikes back.
    if (ai_buildings_left(u) <= 2) ai_counter_attack(p);
}

// Counts the owner's buildings apart from u and from complete platforms (types 86 and 87). With 4
// buildings, one of them a complete platform, losing a hall gives 4 - 1 - 1 = 2; losing that
// platform gives 4 - 1 = 3, since it was already taken off.
int ai_buildings_left(const Unit *u) {
    if (!u || !valid_player(u->owner)) return 0;
    const int p = u->owner;
    int others = int(player_building_count[p]) - count_of(86, p);
    // The building being lost counts in the buildings, and in the platforms
    // only when complete.
    if (!unit_is_mobile_type(u->type) && !((u->type & ~1) == 86 && (u->state & US_COMPLETE))) others -= 1;
    return others;
}

// ---- Production decision ---------------------------------------------------------

namespace {

// One research a building can start. A one-time entry picks both item and mask by race; a level
// entry uses only mask[0], as its busy bit. level is the level the player must have now. Condition
// 1 needs a building 88 or 90, 2 needs player_upgrade_level_3, 3 needs research bit 0x100000, and
// 0 needs nothing more.
struct AiResearchEntry {
    uint8_t code; // request code - 128
    uint8_t item[2];
    uint8_t kind; // 10 one-time research, 0-9 a level array
    uint8_t level;
    uint32_t mask[2];
    uint8_t condition;
};
constexpr uint8_t ONE_TIME = 10;
// The first entry supplies bit 0x100000, which condition 3 of the other two waits for.
constexpr AiResearchEntry RESEARCH_62[] = {
    {16, {33, 32}, ONE_TIME, 0, {0x100000, 0x100000}, 0},
    {17, {35, 44}, ONE_TIME, 0, {0x2, 0x800}, 3},
    {18, {36, 50}, ONE_TIME, 0, {0x8, 0x40000}, 3},
};
constexpr AiResearchEntry RESEARCH_76[] = {
    {0, {4, 6}, 0, 0, {0x1, 0}, 0},       {1, {5, 7}, 0, 1, {0x2, 0}, 0},
    {2, {24, 28}, 6, 0, {0x10000, 0}, 1}, {3, {27, 31}, 9, 0, {0x80000, 0}, 2},
    {4, {25, 29}, 7, 0, {0x20000, 0}, 2}, {5, {26, 30}, 8, 0, {0x40000, 0}, 2},
};
// Table order is priority: both first levels (12 and 14) are tried before either second level (13
// and 15).
constexpr AiResearchEntry RESEARCH_78[] = {
    {12, {12, 14}, 3, 0, {0x40, 0}, 0},
    {14, {16, 18}, 4, 0, {0x100, 0}, 0},
    {13, {13, 15}, 3, 1, {0x80, 0}, 0},
    {15, {17, 19}, 4, 1, {0x200, 0}, 0},
};
constexpr AiResearchEntry RESEARCH_80[] = {
    {19, {37, 45}, ONE_TIME, 0, {0x10, 0x2000}, 0},   {20, {39, 48}, ONE_TIME, 0, {0x40, 0x10000}, 0},
    {21, {40, 47}, ONE_TIME, 0, {0x80, 0x8000}, 0},   {22, {41, 49}, ONE_TIME, 0, {0x100, 0x20000}, 0},
    {23, {42, 51}, ONE_TIME, 0, {0x200, 0x80000}, 0},
};
constexpr AiResearchEntry RESEARCH_82[] = {
    {6, {0, 2}, 1, 0, {0x4, 0}, 0},       {8, {8, 10}, 2, 0, {0x10, 0}, 0},
    {7, {1, 3}, 1, 1, {0x8, 0}, 0},       {9, {9, 11}, 2, 1, {0x20, 0}, 0},
    {10, {22, 20}, 5, 0, {0x1000, 0}, 0}, {11, {23, 21}, 5, 1, {0x2000, 0}, 0},
};
// Level kinds 0-9 name these level arrays.
constexpr int LEVEL_ARRAY[10] = {11, 10, 8, 6, 7, 4, 3, 2, 1, 0};

// Tries a building's table from top to bottom, starting what is wanted, allowed and not already
// under way. A refused start leaves the want flag up, so a later decision tries again.
template <size_t N>
void research_from(Unit *b, const AiResearchEntry (&table)[N]) {
    const int p = b->owner;
    const int race = player_race[p] == 1 ? 1 : 0;
    for (const AiResearchEntry &e : table) {
        const int code = AI_REQUEST_FIRST + e.code;
        if (e.condition == 2 && player_upgrade_level_3[p] == 0) continue;
        if (!ai_want_flag(p, code)) continue;
        int started = 0;
        if (e.kind == ONE_TIME) {
            const uint32_t mask = e.mask[race];
            if (e.condition == 3 && !(player_researched[p] & 0x100000)) continue;
            // Skips research that is finished or running in another building of the player.
            if (mask & (player_researched[p] | PlayerResearchBusy[p])) continue;
            started = prod_start(b, e.item[race], PROD_UPGRADE);
        } else {
            if (e.condition == 1 && count_of(88, p) == 0 && count_of(90, p) == 0) continue;
            if (e.mask[0] & PlayerLevelResearchBusy[p]) continue;
            // The level must match exactly: the row for code 129 starts only at level 1, once the
            // step of code 128 is complete.
            if (eng_region2.players.upgrade_level[LEVEL_ARRAY[e.kind]][p] != e.level) continue;
            started = prod_start(b, e.item[race], PROD_RESEARCH);
        }
        // The request is ticked off when the work starts, not when it ends, so ai_next_build can
        // move on to the next one.
        if (started) request_done(p, code);
    }
}

// What a building looks at when it decides. w reads a wanted number from the player's AI record; g
// counts a unit group and c a single type. The pairs used below are w(20) with g(0), 21 with 8, 22
// with 4, 23 with 6, 24 with c(26), 25 with g(30), 26 with 28, 27 with 32, 28 with 38, 29 with 10,
// 30 with 40 and 32 with 42.
struct Decision {
    Unit *b;
    int p;
    int w(int offset) const { return int(ai_field(p, offset, 1)); }
    int g(int type) const { return group_of(type, p); }
    int c(int type) const { return count_of(type, p); }
    // A training attempt ends the decision, whether it starts or not.
    void train(int type) const { prod_start(b, type + (b->type & 1), PROD_TRAIN); }
    int ranged() const { return player_upgrade_level_3[p] != 0 ? 18 : 8; }
    int footman() const { return (player_researched[p] & 0x100000) ? 12 : 6; }
    // True while the player owns a 60, wants units of groups 0 and 6 and has none of either.
    // Buildings 68, 70 and 80 then start nothing.
    bool guard_x() const { return c(60) != 0 && w(23) > 0 && g(6) == 0 && w(20) > 0 && g(0) == 0; }
};

// Picks one unit in stages: first one of each basic kind, then random picks that mix the army,
// then a fixed order that fills the remaining gaps. A group at its wanted number is passed over.
void barracks(const Decision &d) {
    if (d.w(20) > 0 && d.g(0) == 0) return d.train(0);
    if (d.w(23) > 0 && d.g(6) == 0 && d.c(82) && d.c(66)) return d.train(d.footman());
    if (d.w(21) > 0 && d.g(8) < d.w(21)) {
        if (d.g(8) == 0 && d.c(76)) return d.train(d.ranged());
        // One draw in four trains another ranged unit. The draw comes before the test for a 76, so
        // it uses up a random number even when that building is missing; swapping the two would
        // shift the random sequence.
        if ((rng_next(RNG_SITE_RANGED) & 3) == 1 && d.c(76)) return d.train(d.ranged());
    }
    bool step5 = true, only_66 = false;
    // One draw in eight favours type 4. If 82 is missing, or 76 is missing and group 6 is full,
    // step5 goes false and the choice drops to the type 0 step.
    if (d.g(4) < d.w(22) && (rng_next(RNG_SITE_MELEE) & 7) == 1) {
        if (d.c(82) && d.c(76)) return d.train(4);
        if (d.c(82) && !d.c(76) && d.g(6) < d.w(23))
            only_66 = true;
        else
            step5 = false;
    }
    if (step5 && (only_66 || (d.g(6) < d.w(23) && d.c(82))) && d.c(66)) return d.train(d.footman());
    if (d.g(0) < d.w(20)) return d.train(0);
    // Reached once group 0 is full. With no type 4 yet it comes first; after that, ranged units
    // fill up before more of type 4.
    if (d.w(22) > 0) {
        if (d.g(4) == 0) {
            if (d.c(82) && d.c(76)) return d.train(4);
            if (!d.c(82) && d.g(8) < d.w(21) && d.c(76)) return d.train(d.ranged());
            return;
        }
        if (d.g(8) < d.w(21) && d.c(76)) return d.train(d.ranged());
        if (d.g(4) < d.w(22) && d.c(82) && d.c(76)) return d.train(4);
        return;
    }
    if (d.g(8) < d.w(21) && d.c(76)) return d.train(d.ranged());
}

// Follows the same stages as the barracks: the first 26, 30 and 28, then random picks, then
// filling up in a fixed order.
void shipyard(const Decision &d) {
    if (d.w(24) > 0 && d.c(26) == 0) return d.train(26);
    if (d.w(25) > 0) {
        if (d.g(30) == 0) return d.train(30);
        if (d.w(26) > 0 && d.g(28) == 0 && d.c(78)) return d.train(28);
        if (d.g(30) < d.w(25) && (rng_next(RNG_SITE_NAVAL_30) & 3) == 1) return d.train(30);
    } else if (d.w(26) > 0 && d.g(28) == 0 && d.c(78)) {
        return d.train(28);
    }
    if (d.g(32) < d.w(27) && (rng_next(RNG_SITE_NAVAL_32) & 7) == 1 && d.c(78)) return d.train(32);
    if (d.g(38) < d.w(28) && (rng_next(RNG_SITE_NAVAL_38) & 7) == 1 && d.c(68)) return d.train(38);
    if (d.g(28) < d.w(26) && (rng_next(RNG_SITE_NAVAL_28) & 7) == 1 && d.c(78)) return d.train(28);
    if (d.c(26) < d.w(24)) return d.train(26);
    if (d.g(30) < d.w(25)) return d.train(30);
    // Without a 78 neither 32 nor 28 can be trained, so that case falls through to the 38 test.
    if (d.g(32) < d.w(27)) {
        if (d.c(78)) return d.train(32);
    } else if (d.g(28) < d.w(26) && d.c(78)) {
        return d.train(28);
    }
    if (d.g(38) < d.w(28) && d.c(68)) return d.train(38);
}

// Workers come first: while they are below the wanted number the hall only trains, and no hall
// upgrade is considered.
void town_hall(const Decision &d) {
    if (count_of(2, d.p) < d.w(AIREC_WANT_WORKERS)) return d.train(2);
    const int t = d.b->type & ~1, race = d.b->type & 1;
    if (t == 74 && ai_want_flag(d.p, 152) && d.c(60) && prod_start(d.b, 88 + race, PROD_TYPE_UPGRADE))
        request_done(d.p, 152);
    // The second upgrade needs 66, 82 and 76. The request is closed only if production really
    // started.
    if (t == 88 && ai_want_flag(d.p, 153) && d.c(66) && d.c(82) && d.c(76) &&
        prod_start(d.b, 90 + race, PROD_TYPE_UPGRADE))
        request_done(d.p, 153);
}

} // namespace

// The table comes from the argument, not from the building's own type, and either type of a pair
// selects it.
void ai_research_from_list(Unit *building, int table) {
    if (!building || !valid_player(building->owner)) return;
    switch (table & ~1) {
    case 62:
        return research_from(building, RESEARCH_62);
    case 76:
        return research_from(building, RESEARCH_76);
    case 78:
        return research_from(building, RESEARCH_78);
    case 80:
        return research_from(building, RESEARCH_80);
    case 82:
        return research_from(building, RESEARCH_82);
    default:
        return;
    }
}

// Makes one production decision for a finished, idle building of a computer player and sends it to
// the rule for its type. Several rules hold research back until the first unit of a wanted group
// exists.
void ai_building_production(Unit *b) {
    if (!b || !unit_alive(b) || !is_computer(b->owner)) return;
    if (!(b->state & US_COMPLETE) || (b->flags & UF_PRODUCING) || b->type < 60 || b->type > 91) return;
    const Decision d{b, b->owner};
    switch (b->type & ~1) {
    case 60:
        return barracks(d);
    case 62:
        if (d.w(23) > 0 && d.g(6) == 0) return;
        return research_from(b, RESEARCH_62);
    case 64:
        // Upgrades without a want flag, keeping the race: 65 becomes 97.
        prod_start(b, 96 + (b->type & 1), PROD_TYPE_UPGRADE);
        return;
    case 68:
        if (d.guard_x()) return;
        if (d.g(40) < d.w(30) && d.c(76)) d.train(40);
        return;
    case 70:
        if (d.guard_x()) return;
        if (d.g(42) < d.w(32)) d.train(42);
        return;
    case 72:
        return shipyard(d);
    case 74:
    case 88:
    case 90:
        return town_hall(d);
    case 76:
        // Research waits for the first unit of group 8, unless none is wanted.
        if (d.w(21) == 0 || d.g(8) != 0) research_from(b, RESEARCH_76);
        return;
    case 78:
        if (d.w(25) > 0 && d.g(30) == 0) return;
        return research_from(b, RESEARCH_78);
    case 80:
        if (d.guard_x()) return;
        // The first unit of group 10 goes before research; further ones are tried only after the
        // research pass.
        if (d.w(29) > 0 && d.g(10) == 0) return d.train(10);
        research_from(b, RESEARCH_80);
        if (d.g(10) < d.w(29)) d.train(10);
        return;
    case 82:
        // Like guard_x but without asking for a 60, so this hold applies even when the player has
        // none.
        if (d.w(23) > 0 && d.g(6) == 0 && d.w(20) > 0 && d.g(0) == 0) return;
        return research_from(b, RESEARCH_82);
    default:
        return;
    }
}
