// Memory-card saves. Until they land no save loads.
#include "console/card.h"

#include <cstdio>

#include "engine/save.h"

int32_t card_slot_count = 0;
char card_slot_titles[CARD_SLOTS][CARD_TITLE_CHARS + 1] = {};
char card_label[CARD_LABEL_CHARS + 1] = "Slot 1";
char card_choice_title[CARD_CHOICE_TITLE_CHARS + 1] = "                     ";
int32_t card_slot_numbers[CARD_SLOTS] = {};
int32_t card_current = 0;
int32_t card_slot_choice = -1;
int32_t card_save_target = -1;

namespace {
constexpr size_t CARD_BLOCK_BYTES = 52;
}

// stand-in: fe_load_game
int fe_load_game(const char *) {
    return -1;
}

// stand-in: fe_scan_save_slots
void fe_scan_save_slots() {
    card_slot_choice = -1;
    std::snprintf(card_choice_title, sizeof card_choice_title, "%21s", "");
}

// stand-in: card_validate_save
int card_validate_save(const char *path) {
    return sav_check(path, CARD_BLOCK_BYTES) == 0 ? 0 : -1;
}

// stand-in: card_save_to_slot
void card_save_to_slot() {}
