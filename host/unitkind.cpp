/*
 * Builds a table of unit data at compile time and hands out pointers to its rows. Icons come from
 * a plain array, while name ids and panel kinds come from two range functions run once per type. A
 * lookup is then only a bounds check and an index, and its pointer stays valid for the whole run.
 */
#include "host/unitkind.h"

namespace {

// The unit-kind table's columns, by type.
constexpr int16_t ICONS[UNIT_KIND_TYPES] = {
    2,   3,   0,   1,   16, 17, 8,  9,  4,  5,  14, 15,  10, 11,  12, 13, 0,  1,  6,  7,  187, 189,
    191, 194, 193, 190, 18, 19, 20, 21, 22, 23, 24, 25,  0,  192, 0,  0,  26, 27, 28, 29, 30,  31,
    195, 111, 188, 186, -1, 36, 32, 33, 34, 35, -1, 114, 37, 115, 38, 39, 42, 43, 62, 63, 60,  61,
    56,  57,  58,  59,  72, 73, 48, 49, 40, 41, 44, 45,  52, 53,  64, 65, 46, 47, 50, 51, 54,  55,
    66,  67,  70,  71,  74, 79, -1, -1, 75, 77, 76, 78,  81, 80,  82, 92, 93, 0,  0,  0,  0,   0};

// The usual id is the type plus one, so type 0 gives 1, and the tests above that fallback are the
// exceptions. Type 27, for example, gives 244 + 27 - 26 = 245.
constexpr int16_t name_id(int t) {
    if (t == 14) return 243;
    if (t == 16) return 3;
    if (t == 17) return 4;
    if (t >= 26 && t <= 29) return int16_t(244 + t - 26);
    if (t == 34 || t == 36 || t == 37) return 4;
    if (t == 45) return 266;
    if (t == 48 || t == 54 || t == 94 || t == 95) return -1;
    if (t == 60 || t == 61) return int16_t(248 + t - 60);
    if (t == 72 || t == 73) return int16_t(250 + t - 72);
    if (t == 78 || t == 79) return int16_t(252 + t - 78);
    if (t == 80 || t == 81) return int16_t(260 + t - 80);
    if (t >= 82 && t <= 87) return int16_t(254 + t - 82);
    if (t >= 96 && t <= 99) return int16_t(262 + t - 96);
    if (t == 104) return 104;
    if (t >= 105) return 4;
    return int16_t(t + 1);
}

constexpr int16_t panel_kind(int t) {
    struct Range {
        int first, last, kind;
    };
    // No two ranges overlap, so their order does not matter. Types in the gaps, such as 48, 54 and
    // 105 to 109, fall through to 0.
    constexpr Range RANGES[] = {
        {0, 3, 1},    {6, 7, 1},    {10, 17, 1},  {21, 25, 1},  {35, 35, 1},  {40, 47, 1},  {49, 52, 1},
        {55, 55, 1},  {8, 9, 2},    {18, 20, 2},  {53, 53, 2},  {4, 5, 3},    {26, 27, 4},  {30, 33, 4},
        {38, 39, 4},  {28, 29, 5},  {34, 34, 6},  {36, 37, 6},  {56, 57, 6},  {66, 67, 6},  {100, 104, 6},
        {58, 59, 7},  {60, 61, 8},  {68, 73, 8},  {62, 63, 9},  {64, 65, 10}, {74, 75, 11}, {88, 91, 11},
        {76, 77, 12}, {78, 79, 13}, {82, 83, 13}, {80, 81, 14}, {84, 85, 15}, {86, 87, 16}, {93, 93, 16},
        {92, 92, 17}, {96, 99, 18}};
    for (const Range &r : RANGES)
        if (t >= r.first && t <= r.last) return int16_t(r.kind);
    return 0;
}

constexpr auto make_table() {
    struct Table {
        UnitKindRow rows[UNIT_KIND_TYPES];
    } table{};
    for (int t = 0; t < UNIT_KIND_TYPES; ++t) table.rows[t] = {ICONS[t], name_id(t), panel_kind(t)};
    return table;
}
constexpr auto UNIT_KINDS = make_table();

} // namespace

const UnitKindRow *unit_kind_row(int type) {
    return type >= 0 && type < UNIT_KIND_TYPES ? &UNIT_KINDS.rows[type] : nullptr;
}
