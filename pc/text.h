// The interface strings of the PC program (STRDAT entry 1) and the lookup
// rule of the string-list layout (u16 count, u16 offsets, zero-ended strings)
// that every PC string list shares. No lookup fails: a missing text is "".
#pragma once
#include <cstdint>

constexpr int TEXT_UI_ENTRY = 1; // of STRDAT

// A loaded list: the entry's bytes and one zero after them, so a string
// whose zero is missing ends at the entry's end instead of past it.
struct TextList {
    char *bytes;   // size + 1 bytes (malloc'd), null when not loaded
    uint32_t size; // of the entry
};

// Loads entry `index` of archive `slot` into a list: 0 or -1.
int text_list_load(TextList *list, int slot, int index);
void text_list_free(TextList *list);
// String i of a list: "" when the list is missing, shorter than 2 bytes, i is
// negative or not below its count, or the offset lies outside the entry.
const char *text_list_string(const TextList *list, int i);

// Loads STRDAT 1 once: 0, or -1 when missing.
int text_load_tables();
// Drops the interface strings (tests and shutdown).
void text_free_tables();
// Interface string `id`: item id below 394, item id - 3 from 394 on.
const char *text_ui(int id);
