// Memory-card saves: two cards of 15 slots, each slot one file in the saves
// folder holding the engine's save with the console's 52-byte block (the
// game context, the camera and the production queue). The card state below
// is what the save and load menus show.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CARD_SLOTS = 15, CARD_TITLE_CHARS = 32;
constexpr size_t CARD_TRAILER_BYTES = 52;
constexpr int32_t CARD_BLOCK_BYTES = 8192; // one memory-card block

// The console's block of a save: thirteen little-endian i32 in this order.
struct ConsoleSaveTrailer {
    int32_t campaign;
    int32_t custom_side;
    int32_t custom_resources;
    int32_t camera_x, camera_y;
    int32_t cheats_used;
    uint8_t build_queue[16]; // BuildQueueState as bq_save_state writes it
    int32_t map_entry;
    int32_t score;
    int32_t score_at_start;
};

// The current card (0 or 1) and the used slots found on it: their count
// (0-15), slot numbers in increasing order and titles (printable characters
// only, longer than 20 cut to 17 and "...").
extern int32_t card_current;
extern int32_t card_slot_count;
extern int32_t card_slot_numbers[CARD_SLOTS];
extern char card_slot_titles[CARD_SLOTS][CARD_TITLE_CHARS + 1];
// The list entry chosen in the menu and the one the next save replaces (-1
// none / a new slot).
extern int32_t card_slot_choice;
extern int32_t card_save_target;
// The card's caption and the chosen slot's title, shown by the save and load
// menus (the title 21 spaces when no slot is chosen, at most 23 characters).
constexpr int CARD_LABEL_CHARS = 15, CARD_CHOICE_TITLE_CHARS = 23;
extern char card_label[CARD_LABEL_CHARS + 1];
extern char card_choice_title[CARD_CHOICE_TITLE_CHARS + 1];
// The title the next card_save_to_slot writes: the typed save name.
constexpr int CARD_SAVE_TITLE_CHARS = 15;
extern char card_save_title[CARD_SAVE_TITLE_CHARS + 1];

// The file of a slot (0-14) of a card (0 or 1): "<saves>/CARD<n>_<ss>.ZVS"
// with the saves folder from ZV_SAVES (default "saves"). 0, or -1 for a slot
// or card out of range or a path that does not fit.
int card_slot_path(int32_t card, int32_t slot, char *out, size_t out_size);
// Writes a save of the running game with the console block: 0, or -1.
int card_write_save(const char *path, const char *title);
// The bytes a save would take now.
size_t card_save_size();
// Memory-card blocks a save of `bytes` bytes shows.
int32_t card_size_blocks(size_t bytes);
// 0 when the file is a console save of this build whose block this front end
// can use, else -1; nothing changes.
int card_validate_save(const char *path);
// Loads the save file at `path` and continues its game: 0, or -1. A file
// refused by its checks changes nothing.
int fe_load_game(const char *path);
// Rebuilds the card state of the current card.
void fe_scan_save_slots();
// Writes card_save_title into the replaced or lowest free slot and shows the
// outcome in a message box.
void card_save_to_slot();
