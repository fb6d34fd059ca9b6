// The interface strings of the PC program and the string-list lookup rule.
#include "pc/text.h"

#include <cstdlib>
#include <cstring>

#include "host/texttab.h"
#include "pc/arc.h"

namespace {
TextList ui_strings;
}

int text_list_load(TextList *list, int slot, int index) {
    // The old list goes first, so a failed load leaves the list empty; `list` must therefore be
    // zeroed or loaded before the call.
    text_list_free(list);
    uint32_t size = 0;
    uint8_t *entry = arc_load_entry(slot, index, &size);
    if (!entry) return -1;
    auto *bytes = static_cast<char *>(std::malloc(size_t(size) + 1));
    if (!bytes) {
        std::free(entry);
        return -1;
    }
    std::memcpy(bytes, entry, size);
    bytes[size] = '\0';
    std::free(entry);
    list->bytes = bytes;
    list->size = size;
    return 0;
}

void text_list_free(TextList *list) {
    std::free(list->bytes);
    list->bytes = nullptr;
    list->size = 0;
}

const char *text_list_string(const TextList *list, int i) {
    return list ? texttab_string(list->bytes, list->size, i) : "";
}

int text_load_tables() {
    // A failed load leaves bytes null, so the next call tries again.
    if (!ui_strings.bytes) text_list_load(&ui_strings, ARC_STRDAT, TEXT_UI_ENTRY);
    return ui_strings.bytes ? 0 : -1;
}

void text_free_tables() {
    text_list_free(&ui_strings);
}

const char *text_ui(int id) {
    // From 394 on, ids run three ahead of the items: id 394 reads item 391, as id 391 does, and id
    // 400 reads item 397.
    return text_list_string(&ui_strings, id < 394 ? id : id - 3);
}
