// Words typed on the menus' letter grids: a save name starts a memory-card
// save; on the title screen a mission password starts its mission and a
// video password plays its video; in a game's pause menu a mission password
// restarts at that mission and a cheat word toggles its cheat.
#pragma once
#include <cstdint>

struct MenuItem;

// Grid codes besides the characters.
constexpr int32_t PASS_DELETE = 173, PASS_CONFIRM = 174;
constexpr int PASS_WORD_CHARS = 15;

// The mission password table: four groups (base campaign side 0 and 1, then
// the expansion's), entry 0 first; a group's mission k starts map entry
// (1046 for groups 0 and 1, 1255 for 2 and 3) + 2 k + group mod 2.
constexpr int PASS_MISSION_GROUPS = 4;
extern const int32_t PASS_MISSION_COUNTS[PASS_MISSION_GROUPS];
// The word of a group's entry, "" outside the table.
const char *pass_mission_word(int32_t group, int32_t entry);
// The video password table: word i plays video entry 6020 + i.
constexpr int PASS_VIDEO_WORDS = 19;
constexpr int32_t PASS_FIRST_VIDEO = 6020;
extern const char *const PASS_VIDEO_TABLE[PASS_VIDEO_WORDS];
// The cheat words and the cheat bit each one toggles.
struct CheatWord {
    const char *word;
    uint32_t bit;
};
constexpr int PASS_CHEAT_WORDS = 13;
extern const CheatWord PASS_CHEAT_TABLE[PASS_CHEAT_WORDS];

// One grid code for the field of `item`: confirm evaluates the word, delete
// clears its last character, anything else is entered after the word.
void pass_key(const MenuItem *item, int32_t code);
// Acts on the field's word and clears the field: sets the menu result or
// opens a box.
void pass_evaluate(const MenuItem *item);
