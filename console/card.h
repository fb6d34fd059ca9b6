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
// The slot number (00-14) of each listed slot; the current card (0 or 1);
// the list entry chosen in the menus (-1 none) and the one the next save
// replaces (-1 a new slot).
extern int32_t card_slot_numbers[CARD_SLOTS];
extern int32_t card_current;
extern int32_t card_slot_choice;
extern int32_t card_save_target;

// Loads the save file at `path` and continues its game: 0, or -1.
int fe_load_game(const char *path);
// Rebuilds the slot list of the current card.
void fe_scan_save_slots();
// 0 when the file at `path` is a save this program can load, else -1.
int card_validate_save(const char *path);
// Saves the game under the typed name and shows the outcome.
void card_save_to_slot();
