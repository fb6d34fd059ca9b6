// Unit-type and upgrade tables: image layout, length boundaries, the default
// entries of the archive and unit data that a scenario brings along.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/regions.h"
#include "engine/res.h"
#include "engine/utype.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/unitdata.h"

namespace {

// Where each named array of the engine lives, and its element width in the
// engine (a pair is two u16).
struct EngineArray {
    // Used in failure messages only; the checks find an array by its position in the list.
    const char *name;
    const void *data;
    // Bytes per value: 1, 2 or 4. engine_value reads any other width as 4.
    int width;
};

// The order must be that of fx::UNIT_DATA_FIELDS, because expect_array_from uses one index for
// both tables. A row out of place would compare one array with another's data. Row 0 must stay the
// construction looks, which expected() treats specially.
const std::vector<EngineArray> &unit_arrays() {
    static const std::vector<EngineArray> arrays = {
        {"utype_construction_look", utype_construction_look, 2},
        {"utype_sheet_default", utype_sheet_default, 2},
        {"utype_sheet_era0", utype_sheet_era0, 2},
        {"utype_sheet_era1", utype_sheet_era1, 2},
        {"utype_sheet_era2", utype_sheet_era2, 2},
        {"utype_sight", utype_sight, 4},
        {"utype_hit_points", utype_hit_points, 2},
        {"utype_magic", utype_magic, 1},
        {"utype_build_time", utype_build_time, 1},
        {"utype_gold_cost", utype_gold_cost, 1},
        {"utype_lumber_cost", utype_lumber_cost, 1},
        {"utype_oil_cost", utype_oil_cost, 1},
        {"utype_size", utype_size, 2},
        {"utype_box_size", utype_box_size, 2},
        {"utype_attack_range", utype_attack_range, 1},
        {"utype_reaction_computer", utype_reaction_computer, 1},
        {"utype_reaction_moving", utype_reaction_moving, 1},
        {"utype_armor", utype_armor, 1},
        {"utype_byte18", utype_byte18, 1},
        {"utype_target_priority", utype_target_priority, 1},
        {"utype_basic_damage", utype_basic_damage, 1},
        {"utype_piercing_damage", utype_piercing_damage, 1},
        {"utype_weapons_upgradable", utype_weapons_upgradable, 1},
        {"utype_armor_upgradable", utype_armor_upgradable, 1},
        {"utype_missile", utype_missile, 1},
        {"utype_move_class", utype_move_class, 1},
        {"utype_decay_period", utype_decay_period, 1},
        {"utype_repair_priority", utype_repair_priority, 1},
        {"utype_order_class", utype_order_class, 1},
        {"utype_points", utype_points, 2},
        {"utype_attack_mask", utype_attack_mask, 1},
        {"utype_flags", utype_flags, 4},
        {"utype_sheet_era3", utype_sheet_era3, 2},
        {"utype_sheet_offset", utype_sheet_offset, 2},
    };
    return arrays;
}

// Follows the order of fx::UPGRADE_DATA_FIELDS for the same reason: the upgrade checks index both
// with the same f.
const std::vector<EngineArray> &upgrade_arrays() {
    static const std::vector<EngineArray> arrays = {
        {"upgrade_time", upgrade_time, 1},
        {"upgrade_gold_cost", upgrade_gold_cost, 2},
        {"upgrade_lumber_cost", upgrade_lumber_cost, 2},
        {"upgrade_oil_cost", upgrade_oil_cost, 2},
        {"upgrade_icon", upgrade_icon, 2},
        {"upgrade_group", upgrade_group, 2},
        {"upgrade_flags", upgrade_flags, 4},
    };
    return arrays;
}

// Reads value i counted in elements of a.width, so a pair takes two indices: utype_size[3][1] is i
// = 7. There is no bounds check, so callers must keep i within the array. memcpy avoids reading
// through a pointer of the wrong type or alignment.
uint32_t engine_value(const EngineArray &a, int i) {
    const auto *p = static_cast<const uint8_t *>(a.data) + size_t(i) * size_t(a.width);
    if (a.width == 1) return *p;
    if (a.width == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A value that names its array and entry, fitting the element width; `salt`
// tells two images apart.
uint32_t pattern(int field, int i, int width, uint32_t salt = 0) {
    // A byte cannot hold both numbers, so values repeat: field 0 entry 7 and field 1 entry 0 both
    // give 7. At the same entry, neighbouring fields still differ.
    if (width == 1) return uint32_t(field * 7 + i + salt) & 0xFF;
    // The entry has the low nine bits, so i must stay below 512. Field 12, value 7 gives 12 * 512
    // + 7 = 6151.
    if (width == 2) return (uint32_t(field + salt) << 9 | uint32_t(i)) & 0xFFFF;
    // Field, entry and a fixed low byte: field 6, entry 51 gives 0x060033A5. The fixed byte keeps
    // even the first entry of field 0 from being zero, so it can be told from memory that was
    // never written.
    return uint32_t(field + salt) << 24 | uint32_t(i) << 8 | 0xA5;
}

fx::UnitData patterned_unit_data(uint32_t salt = 0) {
    fx::UnitData d;
    for (size_t f = 0; f < fx::UNIT_DATA_FIELDS.size(); ++f) {
        const fx::DataField &df = fx::UNIT_DATA_FIELDS[f];
        // An element of 8 marks a pair of two-byte values, not a width in bytes.
        const int width = df.element == 8 ? 2 : df.element;
        for (int i = 0; i < df.count; ++i) {
            // Pair i carries the patterns numbered 2i and 2i + 1, which matches how engine_value
            // steps through the same array two bytes at a time.
            if (df.element == 8)
                d.set(df.name, i, pattern(int(f), 2 * i, 2, salt), pattern(int(f), 2 * i + 1, 2, salt));
            else
                d.set(df.name, i, pattern(int(f), i, width, salt));
        }
    }
    return d;
}

// Each upgrade array has 52 entries and none is made of pairs, so the element is passed on as the
// width unchanged.
fx::UpgradeData patterned_upgrade_data() {
    fx::UpgradeData d;
    for (size_t f = 0; f < fx::UPGRADE_DATA_FIELDS.size(); ++f)
        for (int i = 0; i < 52; ++i)
            d.set(fx::UPGRADE_DATA_FIELDS[f].name, i, pattern(int(f), i, fx::UPGRADE_DATA_FIELDS[f].element));
    return d;
}

// Expected engine value of entry i of array f after loading `d`.
uint32_t expected(const fx::UnitData &d, int f, int i) {
    const fx::DataField &df = fx::UNIT_DATA_FIELDS[size_t(f)];
    // Turns a flat value index back into entry and component: i = 7 of a pair array is entry 3,
    // component 1.
    uint32_t v = df.element == 8 ? d.get(df.name, i / 2, i % 2) : d.get(df.name, i);
    // Mirrors the 110 that a successful load adds to the construction looks, with 16-bit wrap.
    // After a failed load this does not hold for array 0, so such tests must start from array 1.
    if (f == 0) v = (v + 110) & 0xFFFF;
    return v;
}

// Number of values to compare in the engine, where a pair counts as two.
int engine_values(int f) {
    const fx::DataField &df = fx::UNIT_DATA_FIELDS[size_t(f)];
    return df.element == 8 ? 2 * df.count : df.count;
}

// Compares a whole array and stops at its first wrong value. The ASSERT leaves this helper only,
// so a caller's loop goes on with the next array.
void expect_array_from(const fx::UnitData &d, int f) {
    const EngineArray &a = unit_arrays()[size_t(f)];
    for (int i = 0; i < engine_values(f); ++i)
        ASSERT_EQ(engine_value(a, i), expected(d, f, i)) << a.name << "[" << i << "]";
}

// The offsets of the default image, as its format gives them.
const int UNIT_OFFSETS[34] = {0,    220,  474,  728,  982,  1236, 1676, 1896, 2006, 2116, 2226, 2336,
                              2446, 2886, 3326, 3436, 3546, 3656, 3766, 3876, 3986, 4096, 4206, 4316,
                              4426, 4536, 4646, 4756, 4866, 4924, 5144, 5254, 5694, 5948};
// Each offset is the sum of the sizes before it: 52 one-byte times, then arrays of 104 bytes. The
// last starts at 572 and its 52 four-byte flags end at 780.
const int UPGRADE_OFFSETS[7] = {0, 52, 156, 260, 364, 468, 572};

} // namespace

TEST(UnitTypeLayout, DescriptorsMatchTheImageFormat) {
    // Must be fatal, because the loop below indexes the fixture's table with the engine's field
    // count.
    ASSERT_EQ(fx::UNIT_DATA_FIELDS.size(), size_t(UTYPE_FIELDS));
    int offset = 0;
    for (int f = 0; f < UTYPE_FIELDS; ++f) {
        const UnitTypeField &d = UnitTypeFieldTable[f];
        // The running sum comes from the engine's own descriptors, so one wrong size shows in the
        // offsets of the arrays after it. The fixture's offset is held to the same constants
        // separately.
        EXPECT_EQ(offset, UNIT_OFFSETS[f]) << "array " << f;
        EXPECT_EQ(fx::unit_data_offset(fx::UNIT_DATA_FIELDS[size_t(f)].name), UNIT_OFFSETS[f]);
        EXPECT_EQ(d.element, fx::UNIT_DATA_FIELDS[size_t(f)].element) << "array " << f;
        EXPECT_EQ(d.count, fx::UNIT_DATA_FIELDS[size_t(f)].count) << "array " << f;
        // The fields with a non-zero flag, 1 to 4, 32 and 33, are the ones a scenario load leaves
        // untouched.
        const int want_flag = (f >= 1 && f <= 4) || f == 32 ? 1 : f == 33 ? 2 : 0;
        EXPECT_EQ(d.load_flag, want_flag) << "array " << f;
        offset += int(utype_field_bytes(d));
    }
    EXPECT_EQ(offset, 6202);
    offset = 0;
    for (int f = 0; f < UPGRADE_FIELDS; ++f) {
        EXPECT_EQ(offset, UPGRADE_OFFSETS[f]);
        EXPECT_EQ(fx::upgrade_data_offset(fx::UPGRADE_DATA_FIELDS[size_t(f)].name), UPGRADE_OFFSETS[f]);
        offset += int(utype_field_bytes(UpgradeFieldTable[f]));
    }
    EXPECT_EQ(offset, 780);
}

TEST(UnitTypeLayout, EveryArrayLandsWhereItsPatternSays) {
    regions_reset();
    const fx::UnitData d = patterned_unit_data();
    const fx::Bytes img = d.image();
    ASSERT_EQ(img.size(), 6202u);
    // The image holds each array's first entry at its format offset.
    for (int f = 0; f < UTYPE_FIELDS; ++f) {
        const int width =
            fx::UNIT_DATA_FIELDS[size_t(f)].element == 8 ? 2 : fx::UNIT_DATA_FIELDS[size_t(f)].element;
        // Only the first byte is compared. It is the low byte of the value because the image is
        // little-endian.
        EXPECT_EQ(img[size_t(UNIT_OFFSETS[f])], pattern(f, 0, width) & 0xFF) << "array " << f;
    }
    ASSERT_EQ(utype_load_table(img.data(), img.size(), 0), 0);
    for (int f = 0; f < UTYPE_FIELDS; ++f) expect_array_from(d, f);
    // Pairs are width then height.
    EXPECT_EQ(utype_size[3][0], d.get("utype_size", 3, 0));
    EXPECT_EQ(utype_size[3][1], d.get("utype_size", 3, 1));

    const fx::UpgradeData u = patterned_upgrade_data();
    const fx::Bytes up = u.image();
    ASSERT_EQ(up.size(), 780u);
    ASSERT_EQ(utype_load_upgrades(up.data(), up.size()), 0);
    for (int f = 0; f < UPGRADE_FIELDS; ++f)
        for (int i = 0; i < 52; ++i)
            ASSERT_EQ(engine_value(upgrade_arrays()[size_t(f)], i),
                      pattern(f, i, fx::UPGRADE_DATA_FIELDS[size_t(f)].element))
                << upgrade_arrays()[size_t(f)].name << "[" << i << "]";
}

TEST(UnitTypeLoad, LengthBoundaries) {
    struct Case {
        // Passed on to utype_load_table: 0 asks for the full image of 6202 bytes, 1 is satisfied
        // with the first 5694, where the type flags end.
        int from_scenario;
        size_t length;
        int result;
    };
    const Case cases[] = {
        {0, 6202, 0}, {0, 6201, -1}, {0, 5948, -1}, {0, 0, -1}, {0, 8192, 0},
        {1, 5948, 0}, {1, 5694, 0},  {1, 5693, -1}, {1, 0, -1},
    };
    const fx::Bytes full = patterned_unit_data().image();
    for (const Case &c : cases) {
        regions_reset();
        // Resizing the full image either cuts its tail or pads it with zeros. Surplus bytes are
        // accepted, so only the lower limit is tested here.
        fx::Bytes img = full;
        img.resize(c.length, 0);
        EXPECT_EQ(utype_load_table(img.data(), img.size(), c.from_scenario), c.result)
            << "scenario " << c.from_scenario << " length " << c.length;
    }
    const fx::Bytes up = patterned_upgrade_data().image();
    for (size_t length : {size_t(780), size_t(779), size_t(900), size_t(0)}) {
        regions_reset();
        fx::Bytes img = up;
        img.resize(length, 0);
        EXPECT_EQ(utype_load_upgrades(img.data(), img.size()), length >= 780 ? 0 : -1) << length;
    }
    // A null image is refused even when the length given with it would be enough.
    EXPECT_EQ(utype_load_table(nullptr, 6202, 0), -1);
    EXPECT_EQ(utype_load_upgrades(nullptr, 780), -1);
}

TEST(UnitTypeLoad, ShortImageKeepsWhatWasCopiedAndSkipsTheLookOffset) {
    regions_reset();
    const fx::UnitData d = patterned_unit_data();
    fx::Bytes img = d.image();
    img.resize(6201);
    ASSERT_EQ(utype_load_table(img.data(), img.size(), 0), -1);
    // Arrays 0-32 are in place; the construction looks have no 110 added.
    for (int f = 1; f < 33; ++f) expect_array_from(d, f);
    EXPECT_EQ(utype_construction_look[5], d.get("utype_construction_look", 5));
    // Arrays are copied whole or not at all: 253 of this one's 254 bytes were present, yet its
    // first entry, 33 * 512 in the pattern, was not taken.
    EXPECT_EQ(utype_sheet_offset[0], 0);

    // A scenario image cut inside the type flags: everything before them is copied.
    regions_reset();
    img = d.scenario_image();
    // One byte less than the 5694 at which the type flags end.
    img.resize(5693);
    ASSERT_EQ(utype_load_table(img.data(), img.size(), 1), -1);
    // Array 30 is the last one before the flags.
    expect_array_from(d, 30);
    EXPECT_EQ(utype_flags[0], 0u);
}

TEST(UnitTypeLoad, LookOffsetIsAddedAfterEverySuccessfulLoad) {
    regions_reset();
    fx::UnitData d;
    d.set("utype_construction_look", 60, 3).set("utype_construction_look", 61, 0xFFFF);
    const fx::Bytes img = d.image();
    // The second load copies the raw values in again before adding, so entry 60 is 3 + 110 = 113
    // both times and not 223. Entry 61 is 65535 + 110 - 65536 = 109.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(utype_load_table(img.data(), img.size(), 0), 0);
        EXPECT_EQ(utype_construction_look[60], 113);
        EXPECT_EQ(utype_construction_look[61], 109); // 16-bit wrap
        EXPECT_EQ(utype_construction_look[0], 110);
    }
}

TEST(UnitTypeLoad, ScenarioImageLeavesTheSpriteArraysAlone) {
    regions_reset();
    const fx::UnitData base = patterned_unit_data(0);
    // A different salt makes each entry differ from the base image, so the comparison shows which
    // image an array came from.
    const fx::UnitData scen = patterned_unit_data(3);
    const fx::Bytes a = base.image();
    ASSERT_EQ(utype_load_table(a.data(), a.size(), 0), 0);
    const fx::Bytes b = scen.scenario_image();
    ASSERT_EQ(b.size(), 5948u);
    ASSERT_EQ(utype_load_table(b.data(), b.size(), 1), 0);
    for (int f = 0; f < UTYPE_FIELDS; ++f) {
        // Arrays 1 to 4 are present in the scenario image but must be passed over; array 33 lies
        // beyond its 5948 bytes.
        const bool kept = (f >= 1 && f <= 4) || f >= 32;
        expect_array_from(kept ? base : scen, f);
    }
}

namespace {
// An archive with the default entries, registered with the archive reader.
struct DefaultArchive {
    // The reader is given a pointer to this member, so it must live as long as the archive is
    // open. Members are destroyed after the destructor body, which closes the archive first.
    fx::MemFile file;
    explicit DefaultArchive(const std::map<uint32_t, fx::Bytes> &entries) : file(fx::archive_of(entries)) {
        // Drops whatever was open before, so that entries are found in this archive alone.
        res_close_all();
        EXPECT_EQ(res_open(&file, fx::mem_read), 0);
    }
    ~DefaultArchive() { res_close_all(); }
};
} // namespace

TEST(UnitTypeDefaults, LoadsTheArchiveEntries) {
    regions_reset();
    const fx::UnitData d = patterned_unit_data(1);
    const fx::UpgradeData u = patterned_upgrade_data();
    DefaultArchive ar({{RES_UNIT_DEFAULTS, d.image()}, {RES_UPGRADE_DEFAULTS, u.image()}});
    ASSERT_EQ(utype_load_default_table(), 0);
    ASSERT_EQ(utype_load_default_upgrades(), 0);
    for (int f = 0; f < UTYPE_FIELDS; ++f) expect_array_from(d, f);
    EXPECT_EQ(upgrade_flags[51], pattern(6, 51, 4));
}

TEST(UnitTypeDefaults, RefusesAbsentShortAndOversizedEntries) {
    struct Case {
        const char *what;
        // Sizes of the two entries after padding or cutting. The upper limit of 8192 bytes holds
        // for both loaders, although 780 bytes are enough for the upgrades.
        size_t unit_bytes, upgrade_bytes;
        int result;
    };
    const Case cases[] = {
        {"fits", 6202, 780, 0},
        {"short", 6201, 779, -1},
        {"largest accepted", 8192, 8192, 0},
        {"too large", 8193, 8193, -1},
    };
    for (const Case &c : cases) {
        regions_reset();
        fx::Bytes unit = patterned_unit_data().image(), up = patterned_upgrade_data().image();
        unit.resize(c.unit_bytes, 0);
        up.resize(c.upgrade_bytes, 0);
        // Lives for one pass of the loop, so its destructor closes it before the next case mounts
        // its own.
        DefaultArchive ar({{RES_UNIT_DEFAULTS, unit}, {RES_UPGRADE_DEFAULTS, up}});
        EXPECT_EQ(utype_load_default_table(), c.result) << c.what;
        EXPECT_EQ(utype_load_default_upgrades(), c.result) << c.what;
    }
    regions_reset();
    // The archive opens correctly but holds neither default entry, so the lookup itself has to
    // fail.
    DefaultArchive none({{1000, fx::Bytes(4, 0)}});
    EXPECT_EQ(utype_load_default_table(), -1);
    EXPECT_EQ(utype_load_default_upgrades(), -1);
}

// A scenario with its own unit data used to inherit the sprite arrays of the
// previous game; now they come from the default entry.
TEST(UnitTypeDefaults, ScenarioUnitDataStartsFromTheDefaults) {
    regions_reset();
    // Three salts keep the sources apart: 5 is what the earlier game left in memory, 9 the
    // archive's defaults and 2 the scenario. A sprite array that still matched salt 5 would have
    // been inherited.
    const fx::UnitData previous_game = patterned_unit_data(5);
    const fx::Bytes prev = previous_game.image();
    ASSERT_EQ(utype_load_table(prev.data(), prev.size(), 0), 0);

    const fx::UnitData defaults = patterned_unit_data(9);
    const fx::UnitData scenario = patterned_unit_data(2);
    DefaultArchive ar({{RES_UNIT_DEFAULTS, defaults.image()}});
    const fx::Bytes udta = scenario.udta_section();
    ASSERT_EQ(udta.size(), 5950u);
    // The section has two bytes in front of the 5948 bytes of unit data, and they must be skipped
    // or each array would be read two bytes off.
    ASSERT_EQ(utype_load_scenario_table(udta.data() + 2, udta.size() - 2), 0);
    for (int f = 0; f < UTYPE_FIELDS; ++f) {
        const bool sprites = (f >= 1 && f <= 4) || f >= 32;
        expect_array_from(sprites ? defaults : scenario, f);
    }
}

TEST(UnitTypeDefaults, ScenarioUnitDataFailsWithoutTheDefaults) {
    regions_reset();
    DefaultArchive none({{1000, fx::Bytes(4, 0)}});
    const fx::Bytes udta = patterned_unit_data().scenario_image();
    // The scenario image is complete here, so the failure comes from the absent default entry
    // alone.
    EXPECT_EQ(utype_load_scenario_table(udta.data(), udta.size()), -1);
    // A short scenario image fails after the defaults went in.
    DefaultArchive ar({{RES_UNIT_DEFAULTS, patterned_unit_data(4).image()}});
    // 100 bytes do not even cover the first array, which takes 220.
    EXPECT_EQ(utype_load_scenario_table(udta.data(), 100), -1);
}

TEST(UpgradeGroups, GroupsBeyondTheLevelCountersAreIgnored) {
    regions_reset();
    fx::UpgradeData u;
    // Groups 0 to 11 have a level counter, so 11 is the last one accepted and 12 the first
    // refused.
    u.set("upgrade_group", 0, 0).set("upgrade_group", 1, 11).set("upgrade_group", 2, 12);
    u.set("upgrade_group", 3, 0xFFFF);
    const fx::Bytes img = u.image();
    ASSERT_EQ(utype_load_upgrades(img.data(), img.size()), 0);
    EXPECT_EQ(upgrade_level_group(0), 0);
    EXPECT_EQ(upgrade_level_group(1), 11);
    EXPECT_EQ(upgrade_level_group(2), -1);
    EXPECT_EQ(upgrade_level_group(3), -1);
    // An upgrade index outside 0 to 51 gives the same -1 as a group without a counter.
    EXPECT_EQ(upgrade_level_group(-1), -1);
    EXPECT_EQ(upgrade_level_group(52), -1);
}
