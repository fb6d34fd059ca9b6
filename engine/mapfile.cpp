// Scenario file reader: the section scanner, the table-driven header and body
// passes and the placed units. A scenario is outside input: every length,
// count and index is checked before it is used.
#include "engine/mapfile.h"

#include <cstring>

#include "engine/ai.h"
#include "engine/goal.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/stats.h"
#include "engine/terrain.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// Built from single bytes, so the result depends on neither the host's byte order nor the
// alignment of p; bytes 0x80 0x00 give 128.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Section tags carry no terminator, so exactly four bytes are compared; that is why the row tables
// pad short names with a space, as in "VER ".
bool tag_is(const ScenarioSection &s, const char *tag) {
    return std::memcmp(s.tag, tag, 4) == 0;
}

// 16 u16 into 16 i32, widened without sign.
int stock_section(int32_t *target, const uint8_t *data, uint32_t length) {
    // The length is tested before the null target, so a pass that stores nothing still rejects a
    // malformed section.
    if (length != 2 * MAX_PLAYERS) return -1;
    if (!target) return 0;
    for (int p = 0; p < MAX_PLAYERS; ++p) target[p] = int32_t(le16(data + 2 * p));
    return 0;
}

// The walk after the first section of a pass: rows k, k+1 ... are matched in
// order; a required row may not be skipped; the last row ends the pass.
// Returns 0 for the last row, 1 when the sections ran out (with *k the next
// expected row), -1 on a failure.
template <typename Row, typename Targets>
int walk_rows(const Row *rows, int count, Targets &t, const uint8_t *buffer, uint64_t length, uint64_t offset,
              int *k) {
    ScenarioSection s;
    // A section that overruns the buffer (-1) ends this loop just as the end of the data (0) does;
    // the caller then judges by the return value and *k.
    while (mapfile_next_section(buffer, length, &offset, &s) == 1) {
        int i = *k;
        while (i < count && !tag_is(s, rows[i].tag)) ++i;
        // *k stays put here, so a stray or repeated section does not disturb the expected order.
        if (i == count) continue; // unknown tag, or a row already passed
        // With *k = 5, a DIM section (row 6) may pass over the optional ERAX. With *k = 4 it would
        // skip the required ERA row, and the pass fails.
        for (int j = *k; j < i; ++j)
            if (rows[j].required) return -1;
        if (rows[i].handler(t, s.data, s.length) != 0) return -1;
        // The last row returns at once: sections behind it are not read, and *k is not advanced.
        if (i == count - 1) return 0;
        *k = i + 1;
    }
    return 1;
}

// Copies a layer section byte for byte into little-endian u16 cells; an odd
// last byte fills the low half of its cell.
template <typename Cell>
int layer_section(Cell *target, const uint8_t *data, uint32_t length) {
    // The loops below write as many cells as the length asks for, so this cap is what bounds them.
    // A section shorter than the layer leaves the remaining cells as they were.
    if (length > SCN_LAYER_MAX) return -1;
    if (!target) return 0;
    for (uint32_t i = 0; i < length / 2; ++i) target[i] = Cell(le16(data + 2 * i));
    // A length of 5 fills cells 0 and 1 whole; byte 4 then replaces the low half of cell 2, whose
    // high half is kept.
    if (length & 1) {
        const uint16_t high = uint16_t(target[length / 2]) & 0xFF00;
        target[length / 2] = Cell(high | data[length - 1]);
    }
    return 0;
}

bool map_width_ok(uint16_t w) {
    return w == 32 || w == 64 || w == 96 || w == 128;
}

bool in_range(int t, int lo, int hi) {
    return t >= lo && t <= hi;
}

} // namespace

// ---- Scanner --------------------------------------------------------------------

int mapfile_next_section(const uint8_t *buffer, uint64_t length, uint64_t *offset, ScenarioSection *out) {
    const uint64_t at = *offset;
    // The order matters: length - at is unsigned and would wrap if at > length were not ruled out
    // first.
    if (!buffer || at > length || length - at < SCN_SECTION_HEAD) return 0;
    const uint64_t size = le32(buffer + at + 4);
    // Compared by subtraction, so a huge stored size cannot overflow a sum. On this failure
    // neither *offset nor *out has been touched.
    if (size > length - at - SCN_SECTION_HEAD) return -1;
    std::memcpy(out->tag, buffer + at, 4);
    out->length = uint32_t(size);
    // Points into the caller's buffer without copying, so the section is valid only as long as the
    // buffer is.
    out->data = buffer + at + SCN_SECTION_HEAD;
    *offset = at + SCN_SECTION_HEAD + size;
    return 1;
}

// ---- Header sections ------------------------------------------------------------

const ScenarioHeaderRow ScenarioHeaderSections[SCN_HEADER_ROWS] = {
    {"TYPE", 1, mapfile_sec_type}, {"VER ", 1, mapfile_sec_ver},  {"DESC", 1, mapfile_sec_desc},
    {"OWNR", 1, mapfile_sec_ownr}, {"ERA ", 1, mapfile_sec_era},  {"ERAX", 0, mapfile_sec_era},
    {"DIM ", 1, mapfile_sec_dim},  {"UDTA", 0, mapfile_sec_udta}, {"UGRD", 0, mapfile_sec_ugrd},
    {"ALOW", 0, mapfile_sec_alow}, {"SIDE", 1, mapfile_sec_side}, {"SGLD", 1, mapfile_sec_sgld},
    {"SLBR", 1, mapfile_sec_slbr}, {"SOIL", 1, mapfile_sec_soil}, {"AIPL", 0, mapfile_sec_aipl},
};

int mapfile_sec_type(ScenarioHeaderTargets &, const uint8_t *data, uint32_t length) {
    // Needs the eight letters and a zero byte after them; bytes beyond these nine are ignored. The
    // length test comes first so that the comparison stays inside the section.
    if (length < 9 || std::memcmp(data, "VASK MAP", 8) != 0 || data[8] != 0) return -1;
    return 0;
}

// Only the size is checked; the version number itself is not read.
int mapfile_sec_ver(ScenarioHeaderTargets &, const uint8_t *, uint32_t length) {
    return length == 2 ? 0 : -1;
}

int mapfile_sec_desc(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != SCENARIO_DESC_BYTES) return -1;
    // Copies the text without adding a terminator. mapfile_load_header clears its buffer
    // beforehand for that reason, and mapfile_check_state tests the byte behind the text.
    if (t.description) std::memcpy(t.description, data, SCENARIO_DESC_BYTES);
    return 0;
}

int mapfile_sec_ownr(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != MAX_PLAYERS) return -1;
    // The kinds index per-kind rules everywhere; the neutral player's entry
    // is replaced, so only the others must be known kinds.
    for (int p = 0; p < NEUTRAL_PLAYER; ++p)
        if (data[p] > SLOT_RESCUE_FRIEND) return -1;
    if (!t.kind) return 0;
    std::memcpy(t.kind, data, MAX_PLAYERS);
    // Whatever the file says, the neutral player is passive, so mapfile_sec_unit places its units
    // even when only start units are wanted.
    t.kind[NEUTRAL_PLAYER] = SLOT_PASSIVE;
    return 0;
}

int mapfile_sec_era(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != 2) return -1;
    // Masking forces the era into 0-3, so a stored 5 becomes 1. ERAX uses this handler too and
    // comes after ERA, so its value wins when both are present.
    if (t.era) *t.era = uint8_t(le16(data) & 3);
    return 0;
}

int mapfile_sec_dim(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != 4) return -1;
    const uint16_t w = le16(data), h = le16(data + 2);
    // The layers hold at most 128 x 128 cells and every rule assumes one of
    // the four sides.
    if (!map_width_ok(w)) return -1;
    if (t.width) *t.width = w;
    // The height is passed on unchecked, since the width alone sets the map's side;
    // mapfile_sec_oilm clamps it before using it as a row count.
    if (t.height) *t.height = h;
    return 0;
}

// The section opens with a 16-bit word: zero means a table follows, anything else selects the
// defaults. One byte cannot hold that word and is an error, while an empty section is accepted.
int mapfile_sec_udta(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length == 1) return -1;
    if (length == 0 || le16(data) != 0 || !t.load_unit_data) return 0; // the defaults stay
    if (utype_load_scenario_table(data + 2, length - 2) != 0) return -1;
    // Tells mapfile_load_header not to load the default table over this one.
    t.udta_applied = 1;
    return 0;
}

// Follows the same leading-word rule as UDTA but keeps its own flag, so a scenario may bring one
// table and take the default for the other.
int mapfile_sec_ugrd(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length == 1) return -1;
    if (length == 0 || le16(data) != 0 || !t.load_unit_data) return 0;
    if (utype_load_upgrades(data + 2, length - 2) != 0) return -1;
    t.ugrd_applied = 1;
    return 0;
}

int mapfile_sec_alow(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length == 0) return 0; // the level's masks stay
    if (length != SCN_ALLOW_BYTES) return -1;
    if (!t.allow) return 0;
    // The arrays lie one after another, one u32 per player: array 1, player 2 is read from byte 4
    // x (16 + 2) = 72.
    for (int a = 0; a < SCN_ALLOW_ARRAYS; ++a)
        for (int p = 0; p < MAX_PLAYERS; ++p) t.allow[a][p] = le32(data + 4 * (a * MAX_PLAYERS + p));
    return 0;
}

int mapfile_sec_side(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != MAX_PLAYERS) return -1;
    // All entries are checked before the copy, so a bad race byte leaves the target unchanged.
    for (int p = 0; p < MAX_PLAYERS; ++p)
        if (data[p] > RACE_UNSET) return -1;
    if (t.race) std::memcpy(t.race, data, MAX_PLAYERS);
    return 0;
}

int mapfile_sec_sgld(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    return stock_section(t.gold, data, length);
}
int mapfile_sec_slbr(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    return stock_section(t.lumber, data, length);
}
int mapfile_sec_soil(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    return stock_section(t.oil, data, length);
}

int mapfile_sec_aipl(ScenarioHeaderTargets &t, const uint8_t *data, uint32_t length) {
    if (length != MAX_PLAYERS) return -1;
    // Players 0-7 run their script whatever their slot, so each of their
    // numbers must name a script the data holds.
    if (t.ai_scripts >= 0)
        for (int p = 0; p < ACTIVE_PLAYERS; ++p)
            if (int32_t(data[p]) >= t.ai_scripts) return -1;
    if (t.ai_script) std::memcpy(t.ai_script, data, MAX_PLAYERS);
    return 0;
}

// ---- Header pass ----------------------------------------------------------------

int mapfile_read_header(const uint8_t *buffer, uint64_t length, ScenarioHeaderTargets &t, int *udta_applied,
                        int *ugrd_applied) {
    // Cleared first, so that flags from an earlier pass over the same targets cannot suppress the
    // defaults.
    t.udta_applied = t.ugrd_applied = 0;
    int r = -1;
    // The file magic: the first TYPE section, wherever it lies.
    uint64_t offset = 0;
    ScenarioSection s;
    int found;
    // The work is done in the condition: sections ahead of TYPE are passed over, and offset ends
    // up just behind the TYPE section, where walk_rows resumes.
    while ((found = mapfile_next_section(buffer, length, &offset, &s)) == 1 && !tag_is(s, "TYPE")) {
    }
    // Row 0 is TYPE, already consumed above, so the walk expects VER next.
    int k = 1;
    if (found == 1 && mapfile_sec_type(t, s.data, s.length) == 0) {
        r = walk_rows(ScenarioHeaderSections, SCN_HEADER_ROWS, t, buffer, length, offset, &k);
        // Out of sections: a complete header ends with SOIL.
        if (r == 1) r = k == SCN_ROW_AIPL ? 0 : -1;
    }
    if (udta_applied) *udta_applied = t.udta_applied;
    if (ugrd_applied) *ugrd_applied = t.ugrd_applied;
    return r;
}

int32_t mapfile_ai_script_count() {
    // The same reading the computer players run: one copy, one count rule.
    if (ai_load_scripts() != 0) return -1;
    return ai_script_count();
}

// Slot kinds, races, stocks and AI scripts go straight into the live arrays, so a failed load can
// leave them partly overwritten.
int mapfile_load_header(const uint8_t *buffer, uint64_t length) {
    std::memset(scenario_description, 0, sizeof scenario_description);
    // The allowances, size and era change only when the whole header is good.
    uint32_t allow[SCN_ALLOW_ARRAYS][MAX_PLAYERS];
    uint32_t(*const live[SCN_ALLOW_ARRAYS])[MAX_PLAYERS] = {
        &player_units_allowed, &player_researched,       &player_research_allowed,
        &PlayerResearchBusy,   &player_upgrades_allowed, &PlayerLevelResearchBusy};
    // Seeded from the live values: when ALOW is missing or empty, copying back below changes
    // nothing.
    for (int a = 0; a < SCN_ALLOW_ARRAYS; ++a) std::memcpy(allow[a], *live[a], sizeof allow[a]);
    uint16_t width = map_size;
    uint8_t era = map_era;
    int udta = 0, ugrd = 0;

    ScenarioHeaderTargets t{};
    t.description = scenario_description;
    t.kind = player_kind;
    t.era = &era;
    t.width = &width;
    t.height = &scenario_height;
    t.allow = allow;
    t.race = player_race;
    t.gold = player_gold;
    t.lumber = player_lumber;
    t.oil = player_oil;
    t.ai_script = PlayerAiScript;
    t.ai_scripts = mapfile_ai_script_count();
    t.load_unit_data = 1;
    if (mapfile_read_header(buffer, length, t, &udta, &ugrd) != 0) return -1;

    for (int a = 0; a < SCN_ALLOW_ARRAYS; ++a) std::memcpy(*live[a], allow[a], sizeof allow[a]);
    map_size = width;
    map_era = era;
    // Runs after the size and era are committed, so a -1 from here on comes with the new map
    // dimensions already in place.
    if (!udta && utype_load_default_table() != 0) return -1;
    if (!ugrd && utype_load_default_upgrades() != 0) return -1;
    return 0;
}

// ---- Body sections --------------------------------------------------------------

const ScenarioBodyRow ScenarioBodySections[SCN_BODY_ROWS] = {
    {"MTXM", 1, mapfile_sec_mtxm}, {"SQM ", 1, mapfile_sec_sqm},  {"OILM", 1, mapfile_sec_oilm},
    {"REGM", 1, mapfile_sec_regm}, {"UNIT", 1, mapfile_sec_unit},
};

int mapfile_sec_mtxm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length) {
    return layer_section(t.tiles, data, length);
}
int mapfile_sec_sqm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length) {
    return layer_section(t.flags, data, length);
}
int mapfile_sec_regm(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length) {
    return layer_section(t.regions, data, length);
}

// The section's own bytes are ignored; its presence triggers the rewrite. It relies on the row
// order, which puts SQM before it, so the flags are already loaded.
int mapfile_sec_oilm(ScenarioBodyTargets &t, const uint8_t *, uint32_t) {
    if (!t.flags) return 0;
    // Scenario walls belong to nobody local. The stored height may say more
    // rows than the map has; only the map's own cells are rewritten.
    const uint32_t side = t.size <= MAP_MAX ? t.size : 0;
    const uint32_t rows = t.height < side ? t.height : side;
    // One running index is enough because rows are stored with the stride side. Size 64 with a
    // stored height of 128 gives 64 rows, 4096 cells.
    for (uint32_t i = 0; i < side * rows; ++i)
        if (t.flags[i] & SCN_OILM_WALL) t.flags[i] = uint16_t((t.flags[i] & SCN_OILM_KEEP) | SCN_OILM_OTHER);
    return 0;
}

int mapfile_sec_unit(ScenarioBodyTargets &t, const uint8_t *data, uint32_t length) {
    const uint32_t side = t.size <= MAP_MAX ? t.size : 0;
    // at never passes length, so the unsigned difference cannot wrap; an incomplete record at the
    // end is ignored.
    for (uint32_t at = 0; length - at >= SCN_UNIT_RECORD; at += SCN_UNIT_RECORD) {
        const uint8_t *r = data + at;
        // Record layout: x at byte 0, y at 2, type at 4, owner at 5 and a data word at 6.
        const uint16_t x = le16(r), y = le16(r + 2), d = le16(r + 6);
        int type = r[4];
        const uint8_t owner = r[5];
        // Off the map, looks-only types and the free-slot pseudo-player never
        // become units; nothing of such a record is used.
        if (x >= side || y >= side) continue;
        if (type > SCN_TYPE_MAX) continue;
        if (owner >= MAX_PLAYERS || owner == OWNER_FREE) continue;
        const uint8_t kind = t.kind ? t.kind[owner] : uint8_t(SLOT_PASSIVE);
        if (kind == SLOT_NOBODY) continue;
        const bool marker = type == SCN_START_MARKER_A || type == SCN_START_MARKER_B;
        // Under this objective the circle skips the start-unit filter below and is still created
        // as a unit. Its region can be read here because REGM precedes UNIT in the table.
        if (type == SCN_RESCUE_CIRCLE && t.objective_15) {
            if (t.circle_region && t.regions) *t.circle_region = uint16_t(t.regions[y * side + x]);
        } else if (kind != SLOT_PASSIVE) {
            // A marker reports the start location for the local player only. With start_units_only
            // it goes on to become a worker; otherwise it is used up here.
            if (marker) {
                if (owner == t.local_player && t.start_location) t.start_location(x, y);
                if (!t.start_units_only) continue;
            } else if (t.start_units_only) {
                continue;
            }
        }
        // Done last, because the tests above need the stored type: the variant turns a start
        // marker into a worker.
        type = mapfile_race_variant(type, t.race ? int(t.race[owner]) : int(RACE_FIRST));
        if (t.unit) t.unit(x, y, type, owner, d);
    }
    return 0;
}

// ---- Body pass ------------------------------------------------------------------

int mapfile_read_body(const uint8_t *buffer, uint64_t length, ScenarioBodyTargets &t) {
    uint64_t offset = 0;
    ScenarioSection s;
    for (;;) {
        // Running out of sections before the tile layer is a failure, as is a damaged section.
        if (mapfile_next_section(buffer, length, &offset, &s) != 1) return -1;
        if (tag_is(s, "MTXM")) break;
    }
    if (mapfile_sec_mtxm(t, s.data, s.length) != 0) return -1;
    int k = 1;
    // Success means UNIT was reached; running out earlier, which walk_rows reports as 1, becomes
    // -1 as well.
    return walk_rows(ScenarioBodySections, SCN_BODY_ROWS, t, buffer, length, offset, &k) == 0 ? 0 : -1;
}

// Call after mapfile_load_header succeeded: size, height, kinds, races and era are taken from the
// globals it set. Layers are written in place, so a failure can leave a half-loaded map.
int mapfile_load_body(const uint8_t *buffer, uint64_t length, int32_t start_units_only) {
    ScenarioBodyTargets t{};
    t.tiles = map_tiles;
    t.flags = TileFlagMap;
    t.regions = RegionMap;
    t.kind = player_kind;
    t.race = player_race;
    t.size = map_size;
    t.height = scenario_height;
    t.local_player = local_player;
    t.objective_15 = goal_is_objective_15();
    t.circle_region = &objective_region;
    t.start_units_only = start_units_only;
    t.start_location = mapfile_nop_cb;
    t.unit = mapfile_unit_cb;
    if (mapfile_read_body(buffer, length, t) != 0) return -1;
    return tile_load_tileset_groups(map_era);
}

// ---- Units ----------------------------------------------------------------------

int mapfile_race_variant(int type, int race) {
    // Any race other than RACE_SECOND, an unset one included, gets the first race's variant.
    const int second = race == RACE_SECOND ? 1 : 0;
    // In these ranges types come in pairs, the even one for the first race and the odd one for the
    // second: type 5 becomes 4 or stays 5. Types outside, such as the oil patch (93), belong to no
    // pair and pass through.
    if (in_range(type, 0, 19) || in_range(type, 26, 33) || in_range(type, 36, 43) || in_range(type, 58, 91) ||
        in_range(type, 96, 99))
        return (type & ~1) + second;
    if (type == SCN_START_MARKER_A || type == SCN_START_MARKER_B) return SCN_WORKER + second;
    return type;
}

void mapfile_nop_cb(int, int) {}

void mapfile_unit_cb(int x, int y, int type, int owner, uint16_t data) {
    // Records count in tiles, units are created in map pixels: tile 10 becomes 320. If no unit can
    // be made, the record is dropped and loading goes on.
    Unit *u = unit_create(x * TILE_PIXELS, y * TILE_PIXELS, type, owner);
    if (!u) return;
    const uint8_t kind = player_kind[owner & (MAX_PLAYERS - 1)];
    if (kind == SLOT_RESCUE || kind == SLOT_RESCUE_FRIEND) {
        u->flags |= UF_MARKED;
        stats_add_total(u, 1);
    }
    const uint32_t flags = unit_type_flags(type);
    const uint8_t low = uint8_t(data & 0xFF);
    // For resource holders the low data byte is the amount in steps of SCN_AMOUNT_UNIT, with 0
    // choosing the default. For other units a nonzero byte means guard duty instead.
    if (type == TYPE_GOLD_MINE || type == SCN_OIL_PATCH || (flags & UTF_OIL_PLATFORM)) {
        u->amount = int16_t(low ? low * SCN_AMOUNT_UNIT : SCN_AMOUNT_DEFAULT);
    } else if (low) {
        stats_add_kind(u, -1);
        u->ai_flags |= AIFLAG_GUARD;
        // Only armed, mobile non-workers receive the goal, aimed at the tile they stand on; others
        // just keep the guard flag.
        if ((flags & UTF_MOBILE) && (flags & UTF_ARMED) && !(flags & UTF_WORKER))
            ai_set_goal(u, 1, map_pack(u->tx, u->ty));
    }
}

int mapfile_check_state(const EngineRegion2 &r) {
    // The byte behind the text must be zero, or reading a restored description as a string could
    // run past its end.
    return r.scenario.description[SCENARIO_DESC_BYTES] == '\0' ? 0 : -1;
}
