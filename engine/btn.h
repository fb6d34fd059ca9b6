// Command-button conditions: the built-in button sets of the command panel
// (one per unit type, plus the build panels, the target and placement modes
// and the cancel set) and the conditions that decide, for a selection and a
// player, which buttons a front end shows.
#pragma once
#include <array>
#include <cstdint>
#include <span>

struct Unit;

constexpr int BTN_SETS = 120;      // set ids 0-119
constexpr int BTN_SLOTS = 9;       // panel positions 0-8
constexpr int BTN_CONDITIONS = 64; // condition codes 0-63
constexpr int BTN_SET_BACK = 110;  // no list: the build panels' way back to the unit's own set
constexpr int BTN_GROUP_SETS = 9;  // most sets sharing one list

enum ButtonKind : uint8_t {
    BTN_ORDER = 0,               // an order that needs a target or point; param = action
    BTN_ORDER_NOW = 1,           // an immediate order; param = action
    BTN_RETURN_GOODS = 2,        //
    BTN_PANEL = 3,               // param = the set to show
    BTN_SPELL = 4,               // param = spell code
    BTN_PLACE_BUILDING = 5,      // param = building type
    BTN_UNLOAD = 6,              //
    BTN_PRODUCE = 7,             // param = production kind, param2 = item
    BTN_CANCEL_MODE = 8,         //
    BTN_CANCEL_CONSTRUCTION = 9, //
    BTN_CANCEL_PRODUCTION = 10,  //
    BTN_QUEUE_PANEL = 11,        // the console build list
    BTN_QUEUE_TOGGLE = 12,       // ...
};
constexpr int BTN_KINDS = 13;

// One button of a set, in the program's constant data.
struct CommandButton {
    uint8_t slot;     // panel position 0-8
    uint8_t icon;     // icon index in the front end's icon set
    uint16_t text_id; // entry of the interface text table
    uint8_t condition;
    uint8_t argument; // read as a signed byte
    uint8_t kind;     // ButtonKind
    uint8_t param;    // action, set id, spell, building type or production kind
    uint8_t param2;   // production item
};

struct ButtonSet {
    const CommandButton *buttons; // null for a set without buttons
    uint8_t count;
};
extern const std::array<ButtonSet, BTN_SETS> ButtonSetTable;

// How the table is defined: each list with the sets that share it. Every set
// id is named at most once; sets named nowhere have no buttons.
struct ButtonSetGroup {
    std::span<const CommandButton> list;
    uint8_t set_count;
    uint8_t sets[BTN_GROUP_SETS];
};
extern const std::span<const ButtonSetGroup> ButtonSetGroups;

// The set's buttons and their count; null and 0 for a set above 119 or one
// without buttons.
const CommandButton *btn_unit_buttons(int set, int *count);
// Nonzero when the button's condition holds for the selection (the first
// `count` entries of `selection`) and `player`. The previous context is
// restored afterwards, so the condition hook may call it again.
int btn_check(const CommandButton *button, Unit *const *selection, int count, int player);
// The condition (taken modulo 256) with its argument (a signed byte) against
// the current context; unknown codes give 0.
int btn_eval_condition(int code, int argument);
