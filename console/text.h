// Text tables of the console program: the interface strings (entry 4001),
// unit-type names through the unit-kind table, and any other text entry
// through a one-entry cache. No lookup fails: a missing text is "".
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/unitkind.h"

constexpr uint32_t TEXT_UI_ENTRY = 4001;

// 0 when the interface table is loaded (it is loaded only once), -1 when missing.
int text_load_tables();
// The strings below belong to this module: interface strings and unit names
// stay valid until text_reload_tables, a text_entry string only until the
// next text_entry call with another entry id, so a caller that keeps one
// across lookups copies it first (text_copy).
const char *text_ui(int id);
const char *text_unit_name(int type);
const char *text_entry(uint32_t id, int index);
void text_reload_tables();
// Copies a looked-up string into buf (cut to size - 1 characters); returns buf.
char *text_copy(const char *text, char *buf, size_t size);

// Loads of text_entry that reached the archive (tests count them).
extern int text_entry_loads;
