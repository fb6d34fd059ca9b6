// Unit-type and upgrade tables: the descriptor-driven loaders of the unit and
// upgrade images and the default entries of the archive.
#include "engine/utype.h"

#include <cstring>

#include "engine/regions.h"
#include "engine/res.h"

// A count above 255 fails to compile because it narrows inside the braces, but the cast on the
// offset would silently wrap once the table record passed 65535 bytes.
#define UT_FIELD(member, element, count, flag)                                                               \
    UnitTypeField {                                                                                          \
        uint16_t(offsetof(UnitTypeTable, member)), element, count, flag                                      \
    }
// All upgrade arrays share one length, and their load flag is only a filler: utype_load_upgrades
// never reads it.
#define UP_FIELD(member, element)                                                                            \
    UnitTypeField {                                                                                          \
        uint16_t(offsetof(UpgradeTable, member)), element, UPGRADE_COUNT, UTYPE_LOAD_ALWAYS                  \
    }

// Row order is the image layout: an array starts where the rows before it end, so moving a row
// shifts everything after it. Image position and table offset can differ. The flags array starts
// at image byte 5254 but at offset 5256 in the record, where its 4-byte elements are aligned.
constexpr UnitTypeField UnitTypeFieldTable[UTYPE_FIELDS] = {
    UT_FIELD(construction_look, 2, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(sheet_default, 2, UTYPE_LOOKS, UTYPE_LOAD_SKIP_SCENARIO),
    UT_FIELD(sheet_era0, 2, UTYPE_LOOKS, UTYPE_LOAD_SKIP_SCENARIO),
    UT_FIELD(sheet_era1, 2, UTYPE_LOOKS, UTYPE_LOAD_SKIP_SCENARIO),
    UT_FIELD(sheet_era2, 2, UTYPE_LOOKS, UTYPE_LOAD_SKIP_SCENARIO),
    UT_FIELD(sight, 4, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(hit_points, 2, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(magic, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(build_time, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(gold_cost, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(lumber_cost, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(oil_cost, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(size, 8, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(box_size, 8, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(attack_range, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(reaction_computer, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(reaction_moving, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(armor, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(byte18, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(target_priority, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(basic_damage, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(piercing_damage, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(weapons_upgradable, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(armor_upgradable, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(missile, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(move_class, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(decay_period, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(repair_priority, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(order_class, 1, UTYPE_MOBILE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(points, 2, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(attack_mask, 1, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(flags, 4, UTYPE_COUNT, UTYPE_LOAD_ALWAYS),
    UT_FIELD(sheet_era3, 2, UTYPE_LOOKS, UTYPE_LOAD_SKIP_SCENARIO),
    UT_FIELD(sheet_offset, 2, UTYPE_LOOKS, UTYPE_LOAD_END_SCENARIO),
};

// Same rule as above: time fills image bytes 0-51, so gold_cost starts at 52.
constexpr UnitTypeField UpgradeFieldTable[UPGRADE_FIELDS] = {
    UP_FIELD(time, 1), UP_FIELD(gold_cost, 2), UP_FIELD(lumber_cost, 2), UP_FIELD(oil_cost, 2),
    UP_FIELD(icon, 2), UP_FIELD(group, 2),     UP_FIELD(flags, 4),
};

#undef UT_FIELD
#undef UP_FIELD

namespace {

// Sums the first n rows, so a smaller n measures an image that stops early.
constexpr uint32_t table_bytes(const UnitTypeField *fields, int n) {
    uint32_t total = 0;
    for (int i = 0; i < n; ++i) total += utype_field_bytes(fields[i]);
    return total;
}
// These checks tie the rows to the published sizes at compile time. Dropping sheet_offset (254
// bytes) takes 6202 to 5948, and dropping sheet_era3 as well leaves 5694, the end of flags.
static_assert(table_bytes(UnitTypeFieldTable, UTYPE_FIELDS) == UTYPE_IMAGE_BYTES);
static_assert(table_bytes(UnitTypeFieldTable, UTYPE_FIELDS - 1) == UTYPE_SCENARIO_BYTES);
static_assert(table_bytes(UnitTypeFieldTable, UTYPE_FIELDS - 2) == UTYPE_SCENARIO_NEEDED);
static_assert(table_bytes(UpgradeFieldTable, UPGRADE_FIELDS) == UPGRADE_IMAGE_BYTES);
// Keeps the bound used by upgrade_level_group equal to the row count declared elsewhere.
static_assert(UPGRADE_GROUPS == UPGRADE_LEVEL_ROWS);

// Copies one array of little-endian elements into its place in `table`.
void copy_field(uint8_t *table, const UnitTypeField &f, const uint8_t *src) {
    uint8_t *dst = table + f.offset;
    // A pair counts as two u16 values, so the 110 footprint sizes are copied as 220 values of
    // width 2.
    const int values = f.element == 8 ? f.count * 2 : f.count;
    const int width = f.element == 8 ? 2 : f.element;
    for (int i = 0; i < values; ++i, src += width) {
        if (width == 1) {
            dst[i] = src[0];
        } else if (width == 2) {
            // Values are built from single bytes, so the result does not depend on the host's byte
            // order or on the alignment of src.
            const uint16_t v = uint16_t(src[0] | src[1] << 8);
            std::memcpy(dst + 2 * i, &v, 2);
        } else {
            // Each byte is widened before its shift, since a top byte of 0x80 or more would not
            // fit a signed int. Bytes 00 00 00 08 give 0x08000000.
            const uint32_t v =
                uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16 | uint32_t(src[3]) << 24;
            std::memcpy(dst + 4 * i, &v, 4);
        }
    }
}

// Reads a default entry into the scratch buffer: its size, or -1.
int64_t read_default(uint32_t id, uint8_t *buffer) {
    // The size is checked before reading so that the entry fits the scratch buffer. An empty entry
    // returns 0 here and is then refused by the loader as too short.
    const int64_t size = res_size(id);
    if (size < 0 || size > int64_t(UTYPE_DEFAULT_MAX)) return -1;
    if (size > 0 && res_read(id, 0, buffer, uint64_t(size)) != uint64_t(size)) return -1;
    return size;
}

// Scratch for the default entries; not saved state.
uint8_t default_scratch[UTYPE_DEFAULT_MAX];

} // namespace

int utype_load_table(const uint8_t *image, uint64_t length, int from_scenario) {
    // A null image becomes an empty one, so the first array fails the length test before the
    // pointer is used.
    if (!image) length = 0;
    auto *table = reinterpret_cast<uint8_t *>(&eng_region2.unit_types);
    uint64_t pos = 0;
    for (const UnitTypeField &f : UnitTypeFieldTable) {
        const uint32_t bytes = utype_field_bytes(f);
        if (from_scenario && f.load_flag == UTYPE_LOAD_END_SCENARIO) break;
        // Passed over without a length test, which is why a scenario image may end right after
        // flags.
        if (from_scenario && f.load_flag == UTYPE_LOAD_SKIP_SCENARIO) {
            pos += bytes;
            continue;
        }
        // Adding to pos rather than subtracting from length matters: skipped arrays can leave pos
        // beyond the end, and the unsigned difference would wrap.
        if (length < pos + bytes) {
            unit_index_rebuild(); // the sizes read so far stay
            return -1;
        }
        copy_field(table, f, image + pos);
        pos += bytes;
    }
    // Stored looks are relative, so 0 becomes 110. Each successful load copies this array afresh
    // first, so loading a scenario over the defaults does not add 110 twice.
    for (auto &look : utype_construction_look) look = uint16_t(look + UTYPE_FIRST_LOOK);
    unit_index_rebuild(); // footprint sizes bound the searches' windows
    return 0;
}

int utype_load_upgrades(const uint8_t *image, uint64_t length) {
    if (!image) length = 0;
    auto *table = reinterpret_cast<uint8_t *>(&eng_region2.upgrades);
    uint64_t pos = 0;
    for (const UnitTypeField &f : UpgradeFieldTable) {
        const uint32_t bytes = utype_field_bytes(f);
        // Bytes beyond the last array are ignored; only a short image fails.
        if (length < pos + bytes) return -1;
        copy_field(table, f, image + pos);
        pos += bytes;
    }
    return 0;
}

int utype_load_default_table() {
    // Both default loaders share the one scratch buffer, which is free again once the arrays are
    // copied out.
    const int64_t size = read_default(RES_UNIT_DEFAULTS, default_scratch);
    if (size < 0) return -1;
    return utype_load_table(default_scratch, uint64_t(size), 0);
}

int utype_load_default_upgrades() {
    const int64_t size = read_default(RES_UPGRADE_DEFAULTS, default_scratch);
    if (size < 0) return -1;
    return utype_load_upgrades(default_scratch, uint64_t(size));
}

int utype_load_scenario_table(const uint8_t *image, uint64_t length) {
    // The defaults must go first, since they would overwrite the scenario's values. If the image
    // then fails, the tables hold defaults mixed with the arrays already copied.
    if (utype_load_default_table() != 0) return -1;
    return utype_load_table(image, length, 1);
}

int upgrade_level_group(int upgrade) {
    if (upgrade < 0 || upgrade >= UPGRADE_COUNT) return -1;
    const int group = upgrade_group[upgrade];
    // Group 11 is returned as it is, while 12 or more gives -1.
    return group < UPGRADE_GROUPS ? group : -1;
}
