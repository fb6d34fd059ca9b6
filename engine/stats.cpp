// Counters and statistics: every change to the world is bracketed by a
// removal and an addition, so the counters always describe the current world.
#include "engine/stats.h"

#include <cstring>

#include "engine/regions.h"

namespace {

bool in_range(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

bool is_building_type(int type) {
    return !unit_is_mobile_type(type);
}

void add(uint16_t &counter, int delta) {
    counter = uint16_t(counter + delta);
}

// Food a complete building supplies: farms 4, town halls 1.
int food_of(int type) {
    if (type == 58 || type == 59) return 4;
    if (type == 74 || type == 75 || in_range(type, 88, 91)) return 1;
    return 0;
}

bool is_base_building(int type) {
    return in_range(type, 60, 61) || in_range(type, 72, 75) || in_range(type, 88, 91) ||
           in_range(type, 96, 99);
}

bool counts_unit_loss(int type) {
    return in_range(type, 0, 19) || in_range(type, 26, 43) || in_range(type, 49, 53) ||
           in_range(type, 55, 57);
}

bool counts_building_loss(int type) {
    return in_range(type, 58, 91) || in_range(type, 96, 99) || type == 101;
}

bool counted_owner(const Unit *unit) {
    return unit && unit->owner < STATS_PLAYERS;
}

// Everything but the marked counts, by +1 or -1.
void count(const Unit *unit, int delta) {
    const int p = unit->owner, t = unit->type;
    add(is_building_type(t) ? player_building_count[p] : player_unit_count[p], delta);
    if (!(unit->state & US_COMPLETE)) return;
    if (uint16_t *kind = stats_kind_counter(t)) add(kind[p], delta);
    add(player_food_supply[p], delta * food_of(t));
    if (is_base_building(t)) add(player_base_building_count[p], delta);
    stats_add_kind(unit, delta);
}

} // namespace

uint16_t *stats_kind_counter(int type) {
    if (type < 0 || type >= int(sizeof STATS_KIND_GROUP)) return nullptr;
    const uint8_t g = STATS_KIND_GROUP[type];
    return g == STATS_NO_GROUP ? nullptr : player_type_count[g];
}

void stats_add_total(const Unit *unit, int delta) {
    if (!unit) return;
    add(marked_unit_count, delta);
    if (unit_type_flags(unit->type) & UTF_SPECIAL) add(marked_special_count, delta);
}

void stats_add_kind(const Unit *unit, int delta) {
    if (!counted_owner(unit) || (unit->ai_flags & STATS_AI_SKIP)) return;
    const int p = unit->owner, t = unit->type;
    if (t >= int(sizeof STATS_AI_GROUP)) return; // groups and armies are mobile types only
    if (STATS_AI_GROUP[t] != STATS_NO_GROUP) add(player_ai_group_count[STATS_AI_GROUP[t]][p], delta);
    const uint32_t tf = unit_type_flags(t);
    if (!(tf & UTF_ARMED)) return;
    if (tf & UTF_NAVAL)
        add(player_army_naval_count[p], delta);
    else if (tf & UTF_FLYER)
        add(player_army_air_count[p], delta);
    else if (!(tf & UTF_WORKER))
        add(player_army_land_count[p], delta);
}

void stats_unit_added(const Unit *unit) {
    if (!counted_owner(unit)) return;
    if (unit->flags & UF_MARKED) stats_add_total(unit, 1);
    count(unit, 1);
}

void stats_unit_removed(const Unit *unit) {
    if (!counted_owner(unit)) return;
    if (unit->flags & UF_MARKED) stats_add_total(unit, -1);
    count(unit, -1);
    // Only a destruction is a loss: a living unit that changes owner, type or
    // completion state is removed and added again around the change.
    if (unit_alive(unit) || !(unit->state & US_COMPLETE)) return;
    const int p = unit->owner, t = unit->type;
    if (counts_unit_loss(t))
        add(player_units_lost[p], 1);
    else if (counts_building_loss(t))
        add(player_buildings_lost[p], 1);
}

void stats_credit_kill(int killer, const Unit *unit) {
    if (!unit || killer < 0 || killer >= STATS_PLAYERS || unit->owner == killer) return;
    const int t = unit->type;
    if (t < 58)
        add(player_kills[killer], 1);
    else
        add(player_razings[killer], 1);
    const uint32_t points = t < UTYPE_COUNT ? utype_points[t] : 0;
    // Unsigned sum: a long game wraps instead of overflowing.
    player_score[killer] = int32_t(uint32_t(player_score[killer]) + points);
}

// ---- Level start (added with level start) ----
void stats_reset() {
    StatsCounters &s = eng_region2.stats;
    std::memset(&s, 0, sizeof s);
}
// ---- end ----
