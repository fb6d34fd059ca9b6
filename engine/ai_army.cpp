// Computer players' army: roles and goals of their units, the threat map,
// the army pass every 50 ticks, attack waves and their target finders,
// transports and counter-attacks.
#include <cstring>

#include "engine/ai.h"
#include "engine/combat.h"
#include "engine/eng.h"
#include "engine/map.h"
#include "engine/move.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/rng.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "engine/work.h"

// Runs the army side of each computer player from two countdowns in AiArmyState, which also holds
// the threat map. The wave pass rebuilds that map, picks an enemy and a target tile, and marks
// units as attackers; the army pass then walks the unit table and gives orders according to the
// role and goal stored in each unit. A wave only writes roles and goals, so attackers set off when
// the army pass reaches them. Land units whose goal lies in another region are flagged and left
// for transports to collect. ai_init_threat_map must run before the passes, since it sets the map
// size, block terrain and type strengths.
static_assert(AI_THREAT_SIDE * 8 == MAP_MAX);

namespace {

constexpr uint32_t RNG_SITE_ROAM = 129, RNG_SITE_NAVAL_FAR = 130, RNG_SITE_LANDING = 131;
constexpr int GOAL_RINGS = 16, POST_RINGS = 24;
constexpr int TYPE_MINE = 92;
constexpr int16_t VALUE_MAX = 32767, VALUE_MIN = -32768;
constexpr int DOMINANT_FLOOR = -100;

AiArmyState &army() {
    return eng_region2.ai_army;
}
uint32_t tflags(const Unit *u) {
    return unit_type_flags(u->type);
}
bool valid_player(int p) {
    return p >= 0 && p < AI_PLAYERS;
}
bool is_computer(int p) {
    return valid_player(p) && player_kind[p] == SLOT_COMPUTER;
}
// Alive and on the map (not inside a building, mine or transport).
bool on_map(const Unit *u) {
    return (u->state & US_OFF_MAP) == 0;
}
bool mobile_on_map(const Unit *u) {
    return on_map(u) && unit_is_mobile_type(u->type);
}
uint32_t tile_of(const Unit *u) {
    return map_pack(u->tx, u->ty);
}
// Region ids compare as the signed values the region map holds.
int region_of(uint32_t tile) {
    return tile_region_at(map_pos_x(tile), map_pos_y(tile));
}
// On a map of side 0 the last index is -1, so the inner test returns 0 rather than a negative
// coordinate.
int clamp_axis(int v) {
    const int last = map_side() - 1;
    return v < 0 ? 0 : v > last ? (last < 0 ? 0 : last) : v;
}
// Threat values are kept in 16 bits, so sums are made in 64 bits and pinned at the ends; a plain
// cast would turn a very strong block into a negative one.
int16_t saturate(int64_t v) {
    return int16_t(v > VALUE_MAX ? VALUE_MAX : v < VALUE_MIN ? VALUE_MIN : v);
}
void add_value(int16_t &cell, int64_t v) {
    cell = saturate(int64_t(cell) + v);
}

// The next slot is read before the callback runs, so the callback may relink or remove the unit it
// is given. The guard ends the walk after UNIT_SLOTS steps even if the list loops. A callback
// cannot stop the walk, so callers that want only the first match test a captured variable.
template <typename F>
void for_units_of(int p, F f) {
    if (!valid_player(p)) return;
    int guard = 0;
    for (uint16_t s = player_units_head[p]; s != UNIT_NONE && guard < UNIT_SLOTS; ++guard) {
        Unit *u = unit_at_slot(s);
        if (!u) break;
        s = u->next;
        f(u);
    }
}
Unit *first_unit_of(int p) {
    return valid_player(p) ? unit_at_slot(player_units_head[p]) : nullptr;
}

// The nearest (first on ties) of a player's units that `pick` accepts.
template <typename F>
Unit *nearest_of(int p, uint32_t from, F pick) {
    Unit *best = nullptr;
    int best_d = 0;
    for_units_of(p, [&](Unit *u) {
        if (!pick(u)) return;
        const int d = place_box_distance(from, u);
        if (!best || d < best_d) {
            best = u;
            best_d = d;
        }
    });
    return best;
}

void order_to(Unit *u, uint32_t tile, Unit *target, ActIssueFn issue) {
    ord_command(u, map_pos_x(tile), map_pos_y(tile), target, issue);
}

// ---- Base boxes -------------------------------------------------------------------

struct Box {
    int x_min, y_min, x_max, y_max;
};
// Each minimum exceeds its maximum, so in_box rejects every tile. The values also fit a signed
// byte and come back unchanged after store_box and base_box.
constexpr Box EMPTY_BOX = {127, 127, -128, -128};

Box base_box(int p) {
    // Roles given while a level loads see no base yet, not a box at (0, 0).
    if (eng_region2.players.game_loading) return EMPTY_BOX;
    // The record holds the bytes in the order y_min, x_max, y_max, x_min, while Box starts with
    // x_min, hence the shuffled indices. The int8_t cast restores the sign, so a stored 128 reads
    // as -128 and an empty box stays empty.
    auto b = [p](int k) { return int(int8_t(ai_field(p, AIREC_BASE_BOX + k, 1))); };
    return {b(3), b(0), b(1), b(2)};
}
bool in_box(const Box &b, int x, int y) {
    return x >= b.x_min && x <= b.x_max && y >= b.y_min && y <= b.y_max;
}
void store_box(int p, const Box &b) {
    ai_set_field(p, AIREC_BASE_BOX, 1, uint8_t(int8_t(b.y_min)));
    ai_set_field(p, AIREC_BASE_BOX + 1, 1, uint8_t(int8_t(b.x_max)));
    ai_set_field(p, AIREC_BASE_BOX + 2, 1, uint8_t(int8_t(b.y_max)));
    ai_set_field(p, AIREC_BASE_BOX + 3, 1, uint8_t(int8_t(b.x_min)));
}

// The box encloses the player's living buildings, widened by 5 tiles to the left and top and 8 to
// the right and bottom, then cut to the map. A sole building at (3, 10) on a 128-tile map gives x
// 0 to 11 and y 5 to 18. A player without a town hall, or without a building that counts, gets the
// empty box.
void update_base_box(int p) {
    Box b = EMPTY_BOX;
    Unit *first = first_unit_of(p);
    if (first && ai_nearest_town_hall(first)) {
        bool any = false;
        for_units_of(p, [&](Unit *u) {
            if (unit_is_mobile_type(u->type) || !unit_alive(u)) return;
            // Shore buildings and oil platforms are left out, so they do not stretch the base over
            // water and push land defence posts away from the town.
            if (tflags(u) & (UTF_COASTAL | UTF_OIL_PLATFORM)) return;
            if (!any) b = {u->tx, u->ty, u->tx, u->ty};
            any = true;
            if (u->tx < b.x_min) b.x_min = u->tx;
            if (u->tx > b.x_max) b.x_max = u->tx;
            if (u->ty < b.y_min) b.y_min = u->ty;
            if (u->ty > b.y_max) b.y_max = u->ty;
        });
        if (any) {
            const int last = map_side() - 1;
            b.x_min = b.x_min - 5 < 0 ? 0 : b.x_min - 5;
            b.y_min = b.y_min - 5 < 0 ? 0 : b.y_min - 5;
            b.x_max = b.x_max + 8 > last ? last : b.x_max + 8;
            b.y_max = b.y_max + 8 > last ? last : b.y_max + 8;
        }
    }
    store_box(p, b);
}

// The post of a defender: the first tile outside the base box on the line
// from its town hall toward its nearest enemy.
uint32_t defence_post(Unit *u) {
    const uint32_t own = tile_of(u);
    const Unit *hall = ai_nearest_town_hall(u);
    const Unit *enemy = ai_nearest_enemy(u);
    if (!hall || !enemy) return own;
    const Box box = base_box(u->owner);
    int x = hall->tx, y = hall->ty;
    // A line needs two different end tiles; if hall and enemy share one, the hall's own tile goes
    // on to the checks below.
    if (x != enemy->tx || y != enemy->ty) {
        LineStepper st;
        act_line_init(&st, map_pack(x, y), tile_of(enemy));
        // With an empty box the loop ends at once and the post starts at the hall. The step limit
        // bounds the walk if the line does not leave the box.
        for (int n = 0; n < 4 * MAP_MAX && in_box(box, x, y); ++n) {
            int sx = 0, sy = 0;
            act_line_step(&st, &sx, &sy);
            x += sx;
            y += sy;
        }
    }
    uint32_t post = map_pack(x, y);
    // A box that reaches the map edge can be left only by stepping off the map, so such a post is
    // replaced by a random tile near the unit.
    if (!map_inside(x, y)) post = act_random_nearby_tile(own);
    // A blocked post moves to a free land tile found by the ring search, or to the unit's own tile
    // if there is none.
    if (place_tile_test(map_pos_x(post), map_pos_y(post), place_block_mask(MOVE_LAND))) {
        uint32_t found = 0;
        post = place_ring_search_flag(&found, post, MOVE_LAND, TF_LAND, 2 * POST_RINGS, 1) ? found : own;
    }
    // A post in another region would make ai_set_goal flag the defender for transport, so the
    // unit's present tile is used instead.
    return region_of(post) == region_of(own) ? post : own;
}

// A goal tile is blocked for a unit unless only the unit itself stands there:
// its own tile is where a guard keeps its post.
bool blocked_for(const Unit *u, uint32_t goal, uint16_t mask) {
    const int x = map_pos_x(goal), y = map_pos_y(goal);
    uint16_t f = place_tile_test(x, y, mask);
    // Only the ground-unit bit is dropped, so other blocking bits on the unit's own tile still
    // count.
    if ((f & TF_GROUND_UNIT) && map_ground_unit(x, y) == u) f &= uint16_t(~TF_GROUND_UNIT);
    return f != 0;
}

// ---- Threat map -------------------------------------------------------------------

ThreatCell *cell_at(int bx, int by) {
    AiArmyState &a = army();
    if (bx < 0 || by < 0 || bx >= a.threat_width || by >= a.threat_height) return nullptr;
    return &a.threat[by * a.threat_width + bx];
}

// Adds one unit to its owner's land and sea values. Fighters add strength scaled by remaining hit
// points, while buildings, workers, tankers and transports subtract a little, so a block full of
// them rates as weak. The caller must have checked the owner, which is used as an index.
void threat_change(ThreatCell &c, const Unit *u) {
    const uint32_t f = tflags(u);
    int64_t land = -1, sea = -1;
    if (f & UTF_WORKER) {
        land = sea = -2;
    } else if (f & UTF_GOLD_DEPOT) {
        land = sea = -1;
    } else if (f & UTF_TRANSPORT) {
        land = sea = -5;
    } else if (f & UTF_TANKER) {
        land = sea = -2;
    } else if (unit_is_mobile_type(u->type) && u->type < AI_MOBILE_TYPES) {
        const int hp1 = utype_hit_points[1];
        // Health is measured against the full hit points of type 1, not of the unit's own type, so
        // tougher types weigh more. With 30 hit points, strength 9 and 60 for type 1, this gives
        // 270 / 60 = 4.
        const int64_t v = hp1 == 0 ? 0 : int64_t(u->hp) * army().type_strength[u->type] / hp1;
        const uint8_t mask = utype_attack_mask[u->type];
        land = (mask & 1) ? v : 0;
        sea = (mask & 2) ? v : 0;
    }
    add_value(c.value[u->owner][0], land);
    add_value(c.value[u->owner][1], sea);
}

// Compares sea values on water blocks and land values on land blocks; a block with equal water and
// land has no dominant player. Ties go to the lowest player number, and since 0 is above the
// floor, a land block without units gives player 0.
uint8_t dominant_of(const ThreatCell &c) {
    if (c.terrain == 2) return AI_NO_PLAYER;
    const int k = c.terrain == 1 ? 1 : 0;
    int best = AI_NO_PLAYER, best_v = DOMINANT_FLOOR;
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p)
        if (c.value[p][k] > best_v) {
            best = p;
            best_v = c.value[p][k];
        }
    return uint8_t(best);
}

// The fixed point from which the oil and mine finders measure distance: the town hall, or the
// first unit in the list when there is no hall. Null means the player has no units.
Unit *reference_unit(int q) {
    Unit *first = first_unit_of(q);
    if (!first) return nullptr;
    Unit *hall = ai_nearest_town_hall(first);
    return hall ? hall : first;
}

// ---- Transports -------------------------------------------------------------------

uint32_t landing_point(const Unit *t, uint32_t goal) {
    if (!ai_field(t->owner, AIREC_LANDING_SEARCH, 1)) return goal;
    const int region = region_of(goal);
    const int start = int(rng_next(RNG_SITE_LANDING) & 7);
    for (int i = 0; i < 8; ++i) {
        const int d = (start + i) & 7;
        int x = map_pos_x(goal), y = map_pos_y(goal);
        for (;;) {
            x += ACT_DIR_DX[d];
            y += ACT_DIR_DY[d];
            if (!map_inside(x, y)) break;
            if ((TileFlagMap[map_index(x, y)] & TF_COAST) && tile_region_at(x, y) == region)
                return map_pack(x, y);
        }
    }
    return goal;
}

// A link counts only while it still resolves to a living transport of the same owner whose home
// tile lies in the unit's region. Otherwise transport_pass may link the unit to another transport.
bool linked_to_live_transport(const Unit *u) {
    const Unit *t = unit_from_ref(u->ai_link);
    return t && unit_alive(t) && t->owner == u->owner && (tflags(t) & UTF_TRANSPORT) &&
           tile_region_at(t->home_x, t->home_y) == tile_region_at(u->tx, u->ty);
}

// The steps are in order of priority and a pass ends at the first that applies, so loading goes
// on, one boarding order per pass, until no linked unit is left on the map. Only then does it
// sail. ai_army_tick calls this only for a stopped or docked transport.
void transport_pass(Unit *t) {
    const int p = t->owner;
    const UnitRef me = unit_ref(t);
    const uint32_t here = tile_of(t);
    // 1. The nearest of the first six units waiting for this transport boards.
    {
        Unit *best = nullptr;
        int best_d = 0, seen = 0;
        for_units_of(p, [&](Unit *u) {
            // Units already aboard are off the map, so on_map is what makes the waiting group
            // shrink as they board.
            if (seen >= TRANSPORT_SEATS || u->ai_link != me || !on_map(u)) return;
            ++seen;
            const int d = place_box_distance(here, u);
            if (!best || d < best_d) {
                best = u;
                best_d = d;
            }
        });
        if (best) {
            ord_command(best, t->tx, t->ty, t, cmd_smart);
            return;
        }
    }
    int n = 0;
    // All passengers are landed together, at the goal of the one in the last filled seat that
    // resolves to a unit.
    const Unit *last = nullptr;
    for (uint16_t seat : t->passengers)
        if (seat != SEAT_EMPTY) {
            ++n;
            if (Unit *q = unit_at_slot(seat)) last = q;
        }
    if (n > 0) {
        // 2. Sail the passengers to their goal, with escorts.
        const uint32_t landing = landing_point(t, last ? last->ai_goal : here);
        // This is the size byte of wave kind 1, the naval wave, so one setting governs both naval
        // waves and transport escorts.
        const int escorts = int(ai_field(p, AIREC_WAVE_SIZE + 2, 1));
        for (int k = 0; k < escorts; ++k) {
            Unit *e = nearest_of(p, here, [&](Unit *u) {
                const uint32_t f = tflags(u);
                return u != t && mobile_on_map(u) && (f & UTF_ARMED) && (f & (UTF_FLYER | UTF_NAVAL)) &&
                       !(u->ai_flags & AIFLAG_GUARD) && u->ai_role != AIROLE_ESCORT;
            });
            if (!e) break;
            ai_set_goal(e, AIROLE_ESCORT, landing);
            // A unit whose goal could not be taken still escorts; it must not be picked again.
            e->ai_role = AIROLE_ESCORT;
            ord_command(e, t->tx, t->ty, t, cmd_attack);
        }
        order_to(t, landing, nullptr, cmd_smart);
        t->flags |= UF_COAST_GOAL;
        return;
    }
    // 3. Empty: take the units whose goals lie in another region.
    int linked = 0, orders = 0, first_region = 0;
    for_units_of(p, [&](Unit *u) {
        if (u == t || !mobile_on_map(u) || !(u->ai_flags & AIFLAG_OTHER_REGION)) return;
        if (linked_to_live_transport(u)) return;
        u->ai_link = me;
        if (linked++ == 0) first_region = int16_t(u->ai_goal_region);
        if (int16_t(u->ai_goal_region) == first_region && orders < TRANSPORT_SEATS) {
            ord_command(u, t->tx, t->ty, t, cmd_smart);
            ++orders;
        }
    });
    // With nobody to fetch, the transport waits by its nearest town hall.
    if (linked == 0)
        if (Unit *hall = ai_nearest_town_hall(t)) ord_command(t, hall->tx, hall->ty, hall, cmd_smart);
}

// ---- Roles in the army pass -------------------------------------------------------

bool idle(const Unit *u) {
    return u->action == ACT_STOP;
}

// ai_set_goal may shift a blocked goal, so the order uses the goal stored afterwards. No order is
// given when the goal was refused or lies in another region, but the attacker is forgotten in
// either case.
void return_to_goal(Unit *u, int role, ActIssueFn issue) {
    if (ai_set_goal(u, role, u->ai_goal) == 1) order_to(u, u->ai_goal, nullptr, issue);
    u->attacker = UNIT_REF_NONE;
}

// Within its reaction distance s of the post a defender is left to fight. Farther out it is called
// back when idle or when its side is clearly weaker in the threat block it stands in.
void defender_pass(Unit *u, int s, int d) {
    if (tflags(u) & (UTF_WORKER | UTF_TANKER)) return;
    bool weaker = false;
    if (const ThreatCell *c = ai_threat_cell(u->tx, u->ty); c && c->dominant != u->owner) {
        const int k = (tflags(u) & UTF_NAVAL) ? 1 : 0;
        const int own = c->value[u->owner][k];
        const int enemy = c->dominant == AI_NO_PLAYER ? 0 : c->value[c->dominant][k];
        // Weaker means less than 40 percent of the dominant player's value. Against 8, a value of
        // 3 gives 30 < 32 and the unit retreats, while 4 gives 40 and it stays.
        weaker = 10 * own < 4 * enemy;
    }
    if ((weaker || idle(u)) && d >= s) return_to_goal(u, AIROLE_DEFEND, cmd_smart);
}

// An attacker far from its goal and not attacking is sent on toward it. One that has arrived, or
// is in an attack action, is left alone until idle; then it goes for the nearest enemy, or turns
// into a roamer if there is none it can attack.
void attacker_pass(Unit *u, int s, int d) {
    if (d < s || (act_attributes(u->action).attributes & AF_ATTACK)) {
        if (!idle(u)) return;
        if (Unit *e = ai_nearest_enemy(u))
            ord_command(u, e->tx, e->ty, e, cmd_12);
        else
            ai_set_goal(u, AIROLE_ROAM, tile_of(u));
        return;
    }
    return_to_goal(u, AIROLE_ATTACK, cmd_attack);
}

void roam_pass(Unit *u) {
    if (!idle(u)) return;
    const int n = map_side();
    // A side below 2 would make the modulus 0, hence the floor of 1.
    const int half = n / 2 > 0 ? n / 2 : 1;
    const int r1 = int(rng_next(RNG_SITE_ROAM) % uint32_t(half));
    const int r2 = int(rng_next(RNG_SITE_ROAM) % uint32_t(half));
    // On a 128-tile map each draw is 0 to 63, so the step runs from -32 to 31 tiles on each axis
    // before clamping to the map.
    const int x = clamp_axis(u->tx + r1 - n / 4), y = clamp_axis(u->ty + r2 - n / 4);
    ord_command(u, x, y, nullptr, cmd_attack);
}

// An idle warship is sent to the depot of the first living tanker, or to its own tile if there is
// none, with a far point stored in its home fields. The far point is the nearest finished oil
// platform of its owner, else a neutral oil patch, else a random tile nearby.
void naval_pass(Unit *u) {
    if (!idle(u)) return;
    const int p = u->owner;
    uint32_t ref = tile_of(u);
    Unit *tanker = nullptr;
    for_units_of(p, [&](Unit *v) {
        if (!tanker && unit_alive(v) && (tflags(v) & UTF_TANKER)) tanker = v;
    });
    if (tanker)
        if (Unit *depot = act_nearest_depot(tanker)) ref = tile_of(depot);
    auto complete_live = [](const Unit *v, uint32_t flag) {
        return unit_alive(v) && (v->state & US_COMPLETE) && (tflags(v) & flag);
    };
    const Unit *far = nearest_of(p, ref, [&](Unit *v) { return complete_live(v, UTF_OIL_PLATFORM); });
    if (!far) far = nearest_of(OWNER_NEUTRAL, ref, [&](Unit *v) { return complete_live(v, UTF_OIL_PATCH); });
    uint32_t far_tile;
    if (far) {
        far_tile = tile_of(far);
    } else {
        const int r1 = int(rng_next(RNG_SITE_NAVAL_FAR) % 5), r2 = int(rng_next(RNG_SITE_NAVAL_FAR) % 5);
        // Each draw is 0 to 4, so the far point lies 2 to 6 tiles up and left of the reference
        // tile, less where the map edge cuts it.
        far_tile = map_pack(clamp_axis(map_pos_x(ref) - 2 - r1), clamp_axis(map_pos_y(ref) - 2 - r2));
    }
    order_to(u, ref, nullptr, cmd_patrol_or_hold);
    u->home_x = int16_t(map_pos_x(far_tile));
    u->home_y = int16_t(map_pos_y(far_tile));
    u->ai_goal = ref;
}

bool counts_as_units(int p) {
    return valid_player(p) && player_unit_count[p] > 0;
}

} // namespace

// ---- Goals and roles ------------------------------------------------------------------

int ai_set_goal(Unit *u, int role, uint32_t goal) {
    if (!u || !mobile_on_map(u)) return 0;
    const uint32_t f = tflags(u);
    if (!(f & UTF_FLYER)) {
        const bool naval = f & UTF_NAVAL;
        const uint16_t mask = naval ? uint16_t(TF_LAND | TF_COAST) : place_block_mask(MOVE_LAND);
        if (blocked_for(u, goal, mask)) {
            uint32_t found = 0;
            // If the search fails, the blocked goal is kept and the region test below still
            // applies to it.
            if (place_ring_search_flag(&found, goal, naval ? MOVE_NAVAL : MOVE_LAND,
                                       naval ? TF_WATER : TF_LAND, 2 * GOAL_RINGS, 0))
                goal = found;
        }
        const int there = region_of(goal);
        if (there != region_of(tile_of(u))) {
            if (naval) return 0;
            u->ai_flags |= AIFLAG_OTHER_REGION;
            u->ai_goal = goal;
            u->ai_role = uint8_t(role);
            u->ai_goal_region = uint16_t(int16_t(there));
            return 0;
        }
    }
    u->ai_role = uint8_t(role);
    u->ai_goal = goal;
    return 1;
}

// Clears the unit's computer-player fields before testing the owner, so a unit that is not a
// computer's keeps no old role or link. Workers and tankers stay at role 0, which the army pass
// skips.
void ai_assign_role(Unit *u) {
    if (!u) return;
    u->ai_goal = 0;
    u->ai_goal_region = 0;
    u->ai_role = 0;
    u->ai_flags = 0;
    u->ai_build_type = 0;
    u->ai_link = UNIT_REF_NONE;
    if (!is_computer(u->owner) || !unit_is_mobile_type(u->type)) return;
    const uint32_t f = tflags(u);
    if (f & (UTF_WORKER | UTF_TANKER)) return;
    // The transport flag is tested first, so a ship that carries passengers gets the transport
    // role and not the warship one.
    const uint8_t own_role = (f & UTF_TRANSPORT) ? AIROLE_TRANSPORT
                             : (f & UTF_NAVAL)   ? AIROLE_NAVAL
                             : (f & UTF_FLYER)   ? AIROLE_ROAM
                                                 : 0;
    if (own_role) {
        if (unit_alive(u)) {
            u->ai_role = own_role;
            u->ai_goal = tile_of(u);
        }
        return;
    }
    // ai_set_goal refuses units that are off the map, so one still inside a building keeps role 0
    // here.
    ai_set_goal(u, AIROLE_DEFEND, defence_post(u));
}

// Without the flag and the link, no transport collects or waits for the unit any more. Role and
// goal are kept.
void ai_clear_goal(Unit *unit) {
    if (!unit) return;
    unit->ai_flags &= uint8_t(~AIFLAG_OTHER_REGION);
    unit->ai_link = UNIT_REF_NONE;
}

// Taking its own tile as goal makes the unit count as arrived, so attacker_pass sends it at the
// nearest enemy once it is idle.
void ai_set_role_2(Unit *unit) {
    if (!unit || !mobile_on_map(unit)) return;
    ai_set_goal(unit, AIROLE_ATTACK, tile_of(unit));
}

// At most one helper is sent: the nearest flying or submerged unit of the same owner that has no
// attacker of its own.
void ai_call_helper(Unit *unit) {
    if (!unit || !valid_player(unit->owner)) return;
    const Unit *me = unit;
    Unit *best = nearest_of(unit->owner, tile_of(unit), [me](Unit *u) {
        return u != me && on_map(u) && u->attacker == UNIT_REF_NONE &&
               (tflags(u) & (UTF_FLYER | UTF_SUBMERGED));
    });
    if (best) ord_command(best, unit->tx, unit->ty, unit, cmd_attack);
}

// Only living targets that this unit can attack are compared. At equal distance the lower player
// number wins, then the earlier unit in that player's list.
Unit *ai_nearest_enemy(const Unit *unit) {
    if (!unit || !valid_player(unit->owner)) return nullptr;
    const uint32_t here = tile_of(unit);
    Unit *best = nullptr;
    int best_d = 0;
    for (int q = 0; q < AI_SCRIPTED_PLAYERS; ++q) {
        if (!HostilityMatrix[unit->owner][q]) continue;
        for_units_of(q, [&](Unit *v) {
            if (!unit_alive(v) || !combat_can_attack(unit, v)) return;
            const int d = place_box_distance(here, v);
            if (!best || d < best_d) {
                best = v;
                best_d = d;
            }
        });
    }
    return best;
}

// ---- Threat map -------------------------------------------------------------------

const ThreatCell *ai_threat_cell(int x, int y) {
    // Division rounds toward zero, so without this test a coordinate of -1 would give block 0
    // instead of null.
    if (x < 0 || y < 0) return nullptr;
    return cell_at(x / 8, y / 8);
}

void ai_init_threat_map() {
    AiArmyState &a = army();
    const int rating1 = utype_attack_rating[1];
    for (int t = 0; t < AI_MOBILE_TYPES; ++t) {
        // Signed: a damage of 0 gives (0 - 1) / 2 = 0; no rating of type 1, no strength.
        const int64_t hit = (int64_t(utype_basic_damage[t]) - 1) / 2 + utype_piercing_damage[t];
        // Multiplying before dividing keeps the fraction of the rating ratio. A hit of 7 with
        // rating 60 against 30 for type 1 gives 420 / 30 = 14.
        a.type_strength[t] = rating1 == 0 ? 0 : saturate(hit * utype_attack_rating[t] / rating1);
    }
    // Only whole blocks of 8 tiles count; tiles past the last whole block belong to no cell.
    const int side = map_side() / 8 > AI_THREAT_SIDE ? AI_THREAT_SIDE : map_side() / 8;
    a.threat_width = a.threat_height = uint16_t(side < 0 ? 0 : side);
    std::memset(a.threat, 0, sizeof a.threat);
    for (int by = 0; by < a.threat_height; ++by)
        for (int bx = 0; bx < a.threat_width; ++bx) {
            int water = 0, land = 0;
            for (int y = by * 8; y < by * 8 + 8; ++y)
                for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                    const uint16_t f = TileFlagMap[map_index(x, y)];
                    if (f & TF_WATER)
                        ++water;
                    else if (f & TF_LAND)
                        ++land;
                }
            cell_at(bx, by)->terrain = uint8_t(land > water ? 0 : water > land ? 1 : 2);
        }
    // Terrain has to be set by now, because the update chooses between land and sea values by it.
    ai_update_threat_map();
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p) {
        // Enables the coast search in landing_point for this player.
        ai_set_field(p, AIREC_LANDING_SEARCH, 1, 1);
        ai_set_field(p, 48, 1, 0);
    }
}

void ai_update_threat_map() {
    AiArmyState &a = army();
    for (int by = 0; by < a.threat_height; ++by)
        for (int bx = 0; bx < a.threat_width; ++bx) {
            ThreatCell &c = *cell_at(bx, by);
            // Only the values are cleared. Terrain sits in the same cell and is computed just
            // once, at init.
            std::memset(c.value, 0, sizeof c.value);
            for (int y = by * 8; y < by * 8 + 8; ++y)
                for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                    const Unit *u = map_ground_unit(x, y);
                    // The owner indexes the value table, so owners from OWNER_FREE upward must not
                    // reach threat_change.
                    if (!u || !unit_alive(u) || u->owner >= OWNER_FREE) continue;
                    threat_change(c, u);
                }
            c.dominant = dominant_of(c);
        }
}

int ai_army_check_state() {
    return ai_army_check_state(eng_region2);
}

// Returns 0 if the state keeps its rules and -1 at the first breach: a square map within the
// array, known dominant and terrain codes in every cell, countdowns from 1 to AI_PASS_PERIOD, and
// unit links no larger than UNIT_SLOTS.
int ai_army_check_state(const EngineRegion2 &r) {
    const AiArmyState &a = r.ai_army;
    if (a.threat_width > AI_THREAT_SIDE || a.threat_height != a.threat_width) return -1;
    for (const ThreatCell &c : a.threat)
        if ((c.dominant >= AI_SCRIPTED_PLAYERS && c.dominant != AI_NO_PLAYER) || c.terrain > 2) return -1;
    for (uint16_t c : {a.army_countdown, a.wave_countdown})
        if (c < 1 || c > AI_PASS_PERIOD) return -1;
    for (const Unit &u : r.units.units)
        if (u.ai_link > UNIT_SLOTS) return -1;
    return 0;
}

// ---- Passes -----------------------------------------------------------------------

void ai_tick() {
    ai_script_step();
    AiArmyState &a = army();
    if (a.wave_countdown <= 1) {
        a.wave_countdown = AI_PASS_PERIOD;
        ai_launch_waves();
        for (int p = 0; p < AI_PLAYERS; ++p) {
            if (player_kind[p] != SLOT_COMPUTER) continue;
            // A missing counter counts as zero, and if both kinds share one counter it is added
            // only once. The next build is requested when the sum is zero.
            const uint16_t *w = stats_kind_counter(2), *w2 = stats_kind_counter(16);
            if ((w ? w[p] : 0) + (w2 && w2 != w ? w2[p] : 0) == 0) ai_next_build(p);
        }
    } else {
        a.wave_countdown = uint16_t(a.wave_countdown - 1);
    }
    if (a.army_countdown <= 1) {
        a.army_countdown = AI_PASS_PERIOD;
        ai_army_tick();
    } else {
        a.army_countdown = uint16_t(a.army_countdown - 1);
    }
}

void ai_army_tick() {
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p)
        if (is_computer(p)) update_base_box(p);
    for (Unit &u : unit_table) {
        if (!on_map(&u) || !is_computer(u.owner) || u.ai_role == 0) continue;
        // A caster that has acted gets no role order in this pass, which could otherwise override
        // what it just began.
        if ((tflags(&u) & UTF_CASTER) && ai_caster_tick(&u)) continue;
        // The distance from its goal at which a unit counts as away: half the type's reaction
        // range plus 4, so a range of 7 gives 7.
        const int s = uint8_t(utype_reaction_computer[u.type] / 2 + 4);
        const int d = place_box_distance(u.ai_goal, &u);
        switch (u.ai_role) {
        case AIROLE_DEFEND:
            defender_pass(&u, s, d);
            break;
        case AIROLE_ATTACK:
            attacker_pass(&u, s, d);
            break;
        case AIROLE_TRANSPORT:
            if (u.action == ACT_STOP || u.action == ACT_DOCKED) transport_pass(&u);
            break;
        case AIROLE_ROAM:
            roam_pass(&u);
            break;
        case AIROLE_NAVAL:
            naval_pass(&u);
            break;
        // Escorts have no case of their own, so they keep the order that transport_pass gave them.
        default:
            break;
        }
    }
}

// ---- Waves ------------------------------------------------------------------------

int ai_wave_target(int p) {
    if (!valid_player(p)) return -1;
    // Only players it is hostile to: a converted rescue friend never attacks its ally.
    // Without a hostile human (every player a computer), the hostile computer with the
    // most units; demos fall back the same way, so a demo shows its computers fighting.
    for (int kind : {int(SLOT_HUMAN), int(SLOT_COMPUTER)}) {
        bool exists = false;
        int best = -1;
        for (int q = 0; q < AI_SCRIPTED_PLAYERS; ++q) {
            if (q == p || player_kind[q] != kind || !HostilityMatrix[p][q]) continue;
            exists = true;
            if (counts_as_units(q) && (best < 0 || player_unit_count[q] > player_unit_count[best])) best = q;
        }
        // If a hostile human exists but has no units, the result is -1 and the computers are not
        // considered. Among equal unit counts the lowest player number wins.
        if (exists) return best;
    }
    return -1;
}

// The threat map is rebuilt first because the target finder for land waves reads it. For each kind
// the record holds a request byte and a pair of bytes, wave size then number of waves.
void ai_launch_waves() {
    ai_update_threat_map();
    for (int p = 0; p < AI_SCRIPTED_PLAYERS; ++p) {
        if (!is_computer(p) || !counts_as_units(p)) continue;
        for (int kind = 0; kind < 3; ++kind) {
            if (!ai_field(p, AIREC_WAVE_REQUEST + kind, 1)) continue;
            const int size = int(ai_field(p, AIREC_WAVE_SIZE + 2 * kind, 1));
            const int count = int(ai_field(p, AIREC_WAVE_SIZE + 2 * kind + 1, 1));
            for (int n = 0; n < count; ++n) {
                const int q = ai_wave_target(p);
                // Units taken by one wave already have the attack role, so the next wave of the
                // same request draws on others.
                if (q >= 0) ai_send_wave(p, q, kind, size);
            }
            // The request is used up even if no target or no units were found.
            ai_set_field(p, AIREC_WAVE_REQUEST + kind, 1, 0);
        }
    }
}

// Kind 0 takes land units, 1 ships and 2 flyers, each with its own target finder. If no target is
// found, no unit is touched. Units are taken in list order, not by distance, and a wave may come
// out smaller than asked.
void ai_send_wave(int p, int q, int kind, int count) {
    if (count <= 0 || !valid_player(p) || !valid_player(q)) return;
    uint32_t target = 0;
    const int found = kind == 0   ? ai_target_strongest_block(q, &target)
                      : kind == 1 ? ai_target_oil(q, &target)
                                  : ai_target_mine_or_far(q, &target);
    if (!found) return;
    int taken = 0;
    for_units_of(p, [&](Unit *u) {
        if (taken >= count || !mobile_on_map(u)) return;
        const uint32_t f = tflags(u);
        if (!(f & UTF_ARMED) || (f & UTF_NON_FIGHTER) || (u->ai_flags & AIFLAG_GUARD) ||
            u->ai_role == AIROLE_ATTACK)
            return;
        const bool flying = f & UTF_FLYER, naval = f & UTF_NAVAL;
        if (kind == 0 ? (flying || naval) : kind == 1 ? !naval : !flying) return;
        const int set = ai_set_goal(u, AIROLE_ATTACK, target);
        // A ship whose goal lies in another region cannot go; it is not counted.
        if (set == 1 || !naval) ++taken;
    });
}

// Among the land blocks that q dominates, picks the one farthest from q's hall, or from a building
// or first unit when there is no hall. The target is then q's unit nearest to that block's centre.
// It fails only when q has no units or no output is given.
int ai_target_strongest_block(int q, uint32_t *tile) {
    Unit *first = first_unit_of(q);
    if (!first || !tile) return 0;
    Unit *r = ai_nearest_town_hall(first);
    if (!r)
        for_units_of(q, [&](Unit *u) {
            if (!r && !unit_is_mobile_type(u->type)) r = u;
        });
    if (!r) r = first;
    const AiArmyState &a = army();
    int best = -1, best_d = -1;
    for (int i = 0; i < a.threat_width * a.threat_height; ++i) {
        if (a.threat[i].dominant != q || a.threat[i].terrain != 0) continue;
        // Turns a cell index back into the middle tile of its block. With 16 blocks per row, index
        // 35 is column 3, row 2, so the centre is (28, 20).
        const uint32_t centre = map_pack(i % a.threat_width * 8 + 4, i / a.threat_width * 8 + 4);
        const int d = place_box_distance(centre, r);
        if (d > best_d) {
            best = i;
            best_d = d;
        }
    }
    // When q dominates no land block, the block holding the reference unit is used, whatever its
    // terrain.
    const uint32_t centre = best >= 0 ? map_pack(best % a.threat_width * 8 + 4, best / a.threat_width * 8 + 4)
                                      : map_pack(r->tx / 8 * 8 + 4, r->ty / 8 * 8 + 4);
    const Unit *t = nearest_of(q, centre, [](Unit *u) {
        const uint32_t f = tflags(u);
        // Ships, oil platforms and armed flyers are passed over, since this target is meant for
        // land units.
        return unit_alive(u) && !(f & (UTF_NAVAL | UTF_OIL_PLATFORM)) &&
               !((f & UTF_ARMED) && (f & UTF_FLYER));
    });
    *tile = t ? tile_of(t) : centre;
    return 1;
}

// Tries an oil platform first, then a unit of type 72 or 73, then the ship farthest from q's
// reference unit. Returns 0 if q has none of these, and the naval wave is then dropped.
int ai_target_oil(int q, uint32_t *tile) {
    const Unit *ref = reference_unit(q);
    if (!ref || !tile) return 0;
    const Unit *pick = nullptr;
    for_units_of(q, [&](Unit *u) {
        if (!pick && (tflags(u) & UTF_OIL_PLATFORM)) pick = u;
    });
    if (!pick)
        for_units_of(q, [&](Unit *u) {
            // Clearing the lowest bit matches both 72 and 73. The last match in the list wins,
            // whereas the platform search keeps the first.
            if ((u->type & ~1) == 72) pick = u;
        });
    if (!pick) {
        int best_d = -1;
        const uint32_t from = tile_of(ref);
        for_units_of(q, [&](Unit *u) {
            if (!(tflags(u) & UTF_NAVAL)) return;
            const int d = place_box_distance(from, u);
            if (d > best_d) {
                pick = u;
                best_d = d;
            }
        });
    }
    if (!pick) return 0;
    *tile = tile_of(pick);
    return 1;
}

// Tries the nearest unit of type 92, then the last gold depot in the list, then the unit farthest
// from the reference. If nothing lies at a distance above 0, the reference tile itself is the
// target, so any player with units yields one.
int ai_target_mine_or_far(int q, uint32_t *tile) {
    const Unit *ref = reference_unit(q);
    if (!ref || !tile) return 0;
    const uint32_t from = tile_of(ref);
    const Unit *pick = nearest_of(q, from, [](Unit *u) { return u->type == TYPE_MINE; });
    if (!pick)
        for_units_of(q, [&](Unit *u) {
            if (tflags(u) & UTF_GOLD_DEPOT) pick = u;
        });
    if (!pick) {
        int best_d = 0;
        for_units_of(q, [&](Unit *u) {
            const int d = place_box_distance(from, u);
            if (d > best_d) {
                pick = u;
                best_d = d;
            }
        });
    }
    *tile = pick ? tile_of(pick) : from;
    return 1;
}

// Unlike a wave, this takes every mobile unit on the map, guards, workers and transports included,
// with no limit on number.
void ai_counter_attack(int p) {
    const int q = ai_wave_target(p);
    if (q < 0) return;
    uint32_t target = 0;
    if (!ai_target_strongest_block(q, &target)) return;
    for_units_of(p, [&](Unit *u) {
        if (!mobile_on_map(u)) return;
        ai_set_goal(u, AIROLE_ATTACK, target);
        // Workers and tankers are sent off at once, while the others wait for the army pass to act
        // on their new role.
        if (tflags(u) & (UTF_WORKER | UTF_TANKER)) order_to(u, target, nullptr, cmd_smart);
    });
}
