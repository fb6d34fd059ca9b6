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

} // namespace

int text_load_tables() {
    if (!ui_table.bytes) load(ui_table, TEXT_UI_ENTRY);
    return ui_table.bytes ? 0 : -1;
}

const char *text_ui(int id) {
    return lookup(ui_table, id);
}

const char *text_unit_name(int type) {
    const UnitKindRow *row = unit_kind_row(type);
    return !row || row->name_id < 0 ? "" : lookup(ui_table, row->name_id);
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
