// Unit-type and upgrade tables: the per-type rules arrays and the upgrade
// arrays, filled from a scenario's unit data or the archive's default entries.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int UTYPE_COUNT = 110;       // unit types 0-109
constexpr int UTYPE_LOOKS = 127;       // appearance types 0-126 (110-126 are looks only)
constexpr int UTYPE_MOBILE_COUNT = 58; // 0-57 mobile, 58-104 buildings
constexpr int UTYPE_FIRST_LOOK = 110;  // construction looks are stored relative to this
constexpr int UPGRADE_COUNT = 52;
constexpr int UPGRADE_GROUPS = 12; // per-player level counters an upgrade can raise

constexpr uint32_t UTYPE_IMAGE_BYTES = 6202;     // the default entry: all 34 arrays
constexpr uint32_t UTYPE_SCENARIO_BYTES = 5948;  // a scenario's image: arrays 0-32
constexpr uint32_t UTYPE_SCENARIO_NEEDED = 5694; // what a scenario's image must hold (array 32 is skipped)
constexpr uint32_t UPGRADE_IMAGE_BYTES = 780;
constexpr uint32_t UTYPE_DEFAULT_MAX = 8192; // largest default entry the loaders accept

// Unit-type numbers the rules name.
constexpr int TYPE_FARM = 58;
constexpr int TYPE_TOWN_HALL = 74;
constexpr int TYPE_OIL_PLATFORM = 86;
constexpr int TYPE_GOLD_MINE = 92;
constexpr int TYPE_CORPSE = 105;
constexpr int TYPE_RUBBLE = 106;
constexpr int TYPE_WALL_FIRST = 103;
constexpr int TYPE_WALL_SECOND = 104;
constexpr int LOOK_LUMBER = 110; // + race bit: a worker carrying lumber
constexpr int LOOK_GOLD = 112;   // + race bit: a worker carrying gold
constexpr int LOOK_OIL = 114;    // + race bit: a tanker carrying oil

enum UnitTypeFlags : uint32_t {
    UTF_KIND0 = 0x1,
    UTF_FLYER = 0x2,
    UTF_KIND2 = 0x4, // explodes on death, does not fidget
    UTF_NAVAL = 0x8,
    UTF_KIND4 = 0x10, // spawn effect near a point, own death sound, no attack notice
    UTF_MOBILE = 0x1F,
    UTF_BUILDING = 0x20,
    UTF_SUBMERGED = 0x40,
    UTF_DETECTOR = 0x80,
    UTF_WORKER = 0x100,
    UTF_TANKER = 0x200,
    UTF_TRANSPORT = 0x400,
    UTF_OIL_PLATFORM = 0x800,
    UTF_GOLD_DEPOT = 0x1000,
    UTF_NO_CORPSE = 0x2000,
    UTF_GROUND_ATTACK = 0x4000,
    UTF_UNDEAD = 0x8000,
    UTF_COASTAL = 0x10000,
    UTF_CASTER = 0x20000,
    UTF_LUMBER_DEPOT = 0x40000,
    UTF_ARMED = 0x80000,
    UTF_TOWER = 0x100000,
    UTF_OIL_PATCH = 0x200000,
    UTF_GOLD_MINE = 0x400000,
    UTF_SPECIAL = 0x800000,
    UTF_OIL_DEPOT = 0x1000000,
    UTF_BIT25 = 0x2000000,
    UTF_BIT26 = 0x4000000,
    UTF_NON_FIGHTER = 0x6000300, // worker, tanker, bit 25, bit 26
    UTF_ORGANIC = 0x8000000,
};

// The 34 per-type arrays, in image order.
struct UnitTypeTable {
    uint16_t construction_look[UTYPE_COUNT]; // appearance while in the first construction half (+110 on load)
    uint16_t sheet_default[UTYPE_LOOKS];     // graphics-set sheet of each look, all eras
    uint16_t sheet_era0[UTYPE_LOOKS];        // 0xFFFF = use sheet_default
    uint16_t sheet_era1[UTYPE_LOOKS];
    uint16_t sheet_era2[UTYPE_LOOKS];
    uint32_t sight[UTYPE_COUNT];
    uint16_t hit_points[UTYPE_COUNT];
    uint8_t magic[UTYPE_COUNT];
    uint8_t build_time[UTYPE_COUNT];
    uint8_t gold_cost[UTYPE_COUNT]; // in tens
    uint8_t lumber_cost[UTYPE_COUNT];
    uint8_t oil_cost[UTYPE_COUNT];
    uint16_t size[UTYPE_COUNT][2];     // footprint width, height in tiles
    uint16_t box_size[UTYPE_COUNT][2]; // selection box width, height in pixels
    uint8_t attack_range[UTYPE_COUNT];
    uint8_t reaction_computer[UTYPE_COUNT];
    uint8_t reaction_moving[UTYPE_COUNT];
    uint8_t armor[UTYPE_COUNT];
    uint8_t byte18[UTYPE_COUNT];
    uint8_t target_priority[UTYPE_COUNT];
    uint8_t basic_damage[UTYPE_COUNT];
    uint8_t piercing_damage[UTYPE_COUNT];
    uint8_t weapons_upgradable[UTYPE_COUNT];
    uint8_t armor_upgradable[UTYPE_COUNT];
    uint8_t missile[UTYPE_COUNT];
    uint8_t move_class[UTYPE_COUNT];
    uint8_t decay_period[UTYPE_COUNT];
    uint8_t repair_priority[UTYPE_COUNT];
    uint8_t order_class[UTYPE_MOBILE_COUNT];
    uint16_t points[UTYPE_COUNT];
    uint8_t attack_mask[UTYPE_COUNT];
    uint32_t flags[UTYPE_COUNT]; // UnitTypeFlags
    uint16_t sheet_era3[UTYPE_LOOKS];
    uint16_t sheet_offset[UTYPE_LOOKS]; // archive id of each look's era-0 sprite container, 0 = none
};

struct UpgradeTable {
    uint8_t time[UPGRADE_COUNT];
    uint16_t gold_cost[UPGRADE_COUNT];
    uint16_t lumber_cost[UPGRADE_COUNT];
    uint16_t oil_cost[UPGRADE_COUNT];
    uint16_t icon[UPGRADE_COUNT];
    uint16_t group[UPGRADE_COUNT]; // level counter a repeatable upgrade raises
    uint32_t flags[UPGRADE_COUNT]; // the upgrade's bit in the per-player bit arrays
};

// One array of an image: where it goes, its element code (1 byte, 2 u16,
// 4 u32, 8 a pair of u16), its count and its load flag.
enum UtypeLoadFlag : uint8_t {
    UTYPE_LOAD_ALWAYS = 0,
    UTYPE_LOAD_SKIP_SCENARIO = 1, // a scenario image carries it, the loader passes over it
    UTYPE_LOAD_END_SCENARIO = 2,  // a scenario image ends before it
};
struct UnitTypeField {
    uint16_t offset; // of the array inside its table record
    uint8_t element;
    uint8_t count;
    uint8_t load_flag;
};
constexpr int UTYPE_FIELDS = 34;
constexpr int UPGRADE_FIELDS = 7;
extern const UnitTypeField UnitTypeFieldTable[UTYPE_FIELDS];
extern const UnitTypeField UpgradeFieldTable[UPGRADE_FIELDS];

// Bytes one array takes in an image.
constexpr uint32_t utype_field_bytes(const UnitTypeField &f) {
    return uint32_t(f.count) * (f.element == 8 ? 4u : f.element);
}

// Fills the unit-type arrays from an image: 0, or -1 when the image is too
// short for the next array (the arrays copied before stay filled).
int utype_load_table(const uint8_t *image, uint64_t length, int from_scenario);
// Fills the upgrade arrays: 0, or -1 when the image is shorter than 780 bytes.
int utype_load_upgrades(const uint8_t *image, uint64_t length);

// The archive's default entries (1279, 1001) through res_size and res_read:
// 0, or -1 when the entry is absent, larger than 8192 bytes, reads short or
// does not load.
int utype_load_default_table();
int utype_load_default_upgrades();
// A scenario's unit data: the default entry first, so the arrays a scenario
// image does not carry start from the defaults rather than from the last
// game, then the image over it. 0, or -1 when either load fails.
int utype_load_scenario_table(const uint8_t *image, uint64_t length);

// The level counter 0-11 that finishing `upgrade` raises, or -1 when the
// number or its group lies outside the tables (then nothing is raised).
int upgrade_level_group(int upgrade);
