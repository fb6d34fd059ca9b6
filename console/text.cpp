// Text tables of the console program.
#include "console/text.h"

#include "engine/res.h"
#include "host/texttab.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

int text_entry_loads = 0;

namespace {

// A loaded table: the entry's bytes and one zero after them, so that a
// string whose zero is missing ends at the entry's end instead of past it.
struct LoadedText {
    std::unique_ptr<char[]> bytes;
    int32_t size; // of the entry, the added zero not counted; 0 when not loaded
};

LoadedText ui_table;
LoadedText cached;
uint32_t cached_id = 0;

void load(LoadedText &t, uint32_t id) {
    t.bytes.reset();
    t.size = 0;
    const int64_t size = res_size(id);
    if (size <= 0 || size >= INT32_MAX) return;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(size) + 1]);
    if (!bytes) return;
    if (res_read(id, 0, bytes.get(), uint64_t(size)) != uint64_t(size)) return;
    bytes[size_t(size)] = '\0';
    t.bytes = std::move(bytes);
    t.size = int32_t(size);
}

const char *lookup(const LoadedText &t, int i) {
    return texttab_string(t.bytes.get(), uint64_t(t.size), i);
}

// The unit-kind table's columns, by type.
constexpr int16_t ICONS[TEXT_UNIT_TYPES] = {
    2,   3,   0,   1,   16, 17, 8,  9,  4,  5,  14, 15,  10, 11,  12, 13, 0,  1,  6,  7,  187, 189,
    191, 194, 193, 190, 18, 19, 20, 21, 22, 23, 24, 25,  0,  192, 0,  0,  26, 27, 28, 29, 30,  31,
    195, 111, 188, 186, -1, 36, 32, 33, 34, 35, -1, 114, 37, 115, 38, 39, 42, 43, 62, 63, 60,  61,
    56,  57,  58,  59,  72, 73, 48, 49, 40, 41, 44, 45,  52, 53,  64, 65, 46, 47, 50, 51, 54,  55,
    66,  67,  70,  71,  74, 79, -1, -1, 75, 77, 76, 78,  81, 80,  82, 92, 93, 0,  0,  0,  0,   0};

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
        UnitKindRow rows[TEXT_UNIT_TYPES];
    } table{};
    for (int t = 0; t < TEXT_UNIT_TYPES; ++t) table.rows[t] = {ICONS[t], name_id(t), panel_kind(t)};
    return table;
}
constexpr auto UNIT_KINDS = make_table();

} // namespace

const UnitKindRow *text_unit_kind(int type) {
    return type >= 0 && type < TEXT_UNIT_TYPES ? &UNIT_KINDS.rows[type] : nullptr;
}

int text_load_tables() {
    if (!ui_table.bytes) load(ui_table, TEXT_UI_ENTRY);
    return ui_table.bytes ? 0 : -1;
}

const char *text_ui(int id) {
    return lookup(ui_table, id);
}

const char *text_unit_name(int type) {
    if (type < 0 || type >= TEXT_UNIT_TYPES) return "";
    const int id = UNIT_KINDS.rows[type].name_id;
    return id < 0 ? "" : lookup(ui_table, id);
}

const char *text_entry(uint32_t id, int index) {
    if (id != cached_id) {
        // The id is remembered even when its load fails, so a missing entry
        // is not asked for again until another one is.
        cached_id = id;
        ++text_entry_loads;
        load(cached, id);
    }
    return lookup(cached, index);
}

void text_reload_tables() {
    ui_table.bytes.reset();
    ui_table.size = 0;
    cached.bytes.reset();
    cached.size = 0;
    cached_id = 0;
    load(ui_table, TEXT_UI_ENTRY);
}

char *text_copy(const char *text, char *buf, size_t size) {
    if (size == 0) return buf;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(buf, text, n);
    buf[n] = '\0';
    return buf;
}
