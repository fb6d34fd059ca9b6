// Memory-card saves.
#pragma once
#include <cstdint>

// The used slots found on the current card: their count (0-15) and titles,
// which the save and load menus list.
constexpr int CARD_SLOTS = 15, CARD_TITLE_CHARS = 32;
extern int32_t card_slot_count;
extern char card_slot_titles[CARD_SLOTS][CARD_TITLE_CHARS + 1];
// The card's caption and the chosen slot's title, shown by the save and load
// menus (the title 21 spaces when no slot is chosen, at most 23 characters).
constexpr int CARD_LABEL_CHARS = 15, CARD_CHOICE_TITLE_CHARS = 23;
extern char card_label[CARD_LABEL_CHARS + 1];
extern char card_choice_title[CARD_CHOICE_TITLE_CHARS + 1];

// Loads the save file at `path` and continues its game: 0, or -1.
int fe_load_game(const char *path);
