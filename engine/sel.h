// Selections: the per-player selections of the engine, the formation of a
// group order and the orders given to a selection (group and smart orders).
#pragma once
#include <cstdint>

struct Unit;

constexpr int SEL_PLAYERS = 8; // players 0-7 have a selection
constexpr int SEL_SLOTS = 16;  // units per selection

// The selections, saved with the world (region 2). A slot holds a UnitRef
// (1 + slot index, 0 = empty). Only the select command and sel_forget_unit
// change them; the display bit US_SELECTED belongs to the front ends.
struct SelectionTable {
    uint16_t units[SEL_PLAYERS][SEL_SLOTS];
};

// The formation of the group order being issued and the action code of a
// command order (0 outside one), saved with the world (region 2).
struct FormationState {
    int32_t offset_x;             // added to each unit's tile x while x_on is set
    int32_t offset_y;             // the same for y
    uint8_t x_on;                 // 1: the group keeps its shape on the x axis
    uint8_t y_on;                 // 1: ... on the y axis
    uint16_t ordered_action_code; // read by the spell issue handler
};

// The unit in the lowest non-empty slot of `player`'s selection, or null.
Unit *sel_first(int player);
// Sets up the formation offsets for the commanding player's selection and a
// goal tile (x, y) that lies on the map.
void sel_group_bounds(int x, int y);
// The goal of one unit of the group: its tile plus the offsets that are on,
// clamped to the map, else the goal itself. Packed tile.
uint32_t sel_unit_goal(const Unit *unit, int x, int y);
// Orders every eligible selected unit of the commanding player with the
// issue handler of `action` (0-60, one that has a handler). A goal off the
// map is dropped.
void sel_issue_order(int x, int y, Unit *target, int action);
// The action a smart order gives `unit` (0 = the unit is skipped).
int sel_smart_action(const Unit *unit, int x, int y, const Unit *target);
// Orders every selected mobile unit with an action chosen by context.
void sel_smart_order(int x, int y, Unit *target);
// Removes the unit from every selection and clears its display bit.
void sel_forget_unit(Unit *unit);

struct EngineRegion2;
// The selections and the group-order formation of a decoded save: every
// selected reference within the unit table, the flags 0 or 1. 0, or -1.
int sel_check_state(const EngineRegion2 &r);
