// Password entry: what the menus' letter grids type into a text field and
// what a confirmed word does; the mission password table.
#pragma once
#include <cstdint>

struct MenuItem;

// Grid codes besides the characters: the delete and confirm glyphs.
constexpr int PASS_DELETE = 173, PASS_CONFIRM = 174;

// The mission passwords: four groups (base campaign side 0 and 1, expansion
// campaign side 0 and 1) of PASS_GROUP_SIZE[g] words.
constexpr int PASS_GROUPS = 4;
constexpr int PASS_GROUP_SIZE[PASS_GROUPS] = {14, 14, 12, 12};
extern const char *const PASS_MISSION_WORDS[PASS_GROUPS][14];

// One grid code typed into the field of `field` (its text buffer).
void pass_key(MenuItem *field, int code);
// Acts on the field's word.
void pass_evaluate(MenuItem *field);
