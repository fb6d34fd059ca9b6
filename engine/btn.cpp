// Command-button conditions. The button sets are constant data; a condition
// reads only the first selected unit (codes 3-5 walk the selection) and the
// player's words, so the front ends can test every button of a panel each
// frame.
#include "engine/btn.h"

#include <array>

#include "engine/ai.h"
#include "engine/hooks.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// Each list, then the sets that share it. A button is slot, icon, text id,
// condition, argument, kind, param, param2.
// clang-format off
constexpr CommandButton LIST_0[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 116, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 117, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 118, 396, 2, 2, BTN_ORDER, 8, 0},
    {3, 178, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 182, 404, 3, 0, BTN_ORDER, 17, 0},
};
// Row for row this is LIST_0 with other icons. Slot 1 has three rows with code 1, which compares
// the row's argument with upgrade level row 8: at level 1 just the row with argument 1 (icon 168)
// passes, so the slot shows one button whose icon follows the level. Slot 2 does the same through
// code 2 and level row 10. A level above 2 would leave both slots empty.
constexpr CommandButton LIST_1[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 120, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 121, 396, 2, 2, BTN_ORDER, 8, 0},
    {3, 179, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 183, 404, 3, 0, BTN_ORDER, 17, 0},
};
// Slots 1 and 2 use code 0 here, so their icons do not follow an upgrade level. Slots 4 and 5 ask
// opposite questions about carried goods (codes 4 and 5). Slots 6 and 7 open panels 111 and 112,
// and are hidden when nothing in the matching panel could be built.
constexpr CommandButton LIST_2[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
    {2, 116, 396, 0, 0, BTN_ORDER, 8, 0},
    {3, 85, 397, 0, 0, BTN_ORDER, 27, 0},
    {4, 86, 398, 4, 0, BTN_ORDER, 23, 0},
    {5, 89, 403, 5, 0, BTN_RETURN_GOODS, 0, 0},
    {6, 87, 400, 6, 0, BTN_PANEL, 111, 0},
    {7, 88, 401, 7, 0, BTN_PANEL, 112, 0},
};
// Same layout as LIST_2, but slots 6 and 7 lead to panels 113 and 114.
constexpr CommandButton LIST_3[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 0, 0, BTN_ORDER, 8, 0},
    {3, 85, 397, 0, 0, BTN_ORDER, 27, 0},
    {4, 86, 398, 4, 0, BTN_ORDER, 23, 0},
    {5, 90, 403, 5, 0, BTN_RETURN_GOODS, 0, 0},
    {6, 87, 400, 6, 0, BTN_PANEL, 113, 0},
    {7, 88, 401, 7, 0, BTN_PANEL, 114, 0},
};
// Code 8 takes its argument as a bit number in the player's researched word and also needs exactly
// one selected unit. The three spell rows therefore disappear as soon as a second unit is
// selected, even when bits 0, 1 and 3 are set.
constexpr CommandButton LIST_6[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 116, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 117, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 118, 396, 2, 2, BTN_ORDER, 8, 0},
    {3, 178, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {6, 106, 361, 8, 0, BTN_SPELL, 38, 0},
    {7, 107, 362, 8, 1, BTN_SPELL, 39, 0},
    {8, 110, 364, 8, 3, BTN_SPELL, 41, 0},
};
// Spell rows here test research bits 10, 11 and 18. LIST_49 repeats this list with those tests
// removed, so a change to a shared row belongs in both.
constexpr CommandButton LIST_7[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 120, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 121, 396, 2, 2, BTN_ORDER, 8, 0},
    {3, 179, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {6, 111, 365, 8, 10, BTN_SPELL, 48, 0},
    {7, 112, 366, 8, 11, BTN_SPELL, 49, 0},
    {8, 97, 359, 8, 18, BTN_SPELL, 55, 0},
};
// Slot 2 goes through code 9, which reads level row 11, where LIST_0 uses code 2 and row 10.
// Giving these rows code 2 would make their icons follow the wrong upgrade.
constexpr CommandButton LIST_8[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 124, 396, 9, 0, BTN_ORDER, 8, 0},
    {2, 125, 396, 9, 1, BTN_ORDER, 8, 0},
    {2, 126, 396, 9, 2, BTN_ORDER, 8, 0},
    {3, 178, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
};
constexpr CommandButton LIST_9[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 127, 396, 9, 0, BTN_ORDER, 8, 0},
    {2, 128, 396, 9, 1, BTN_ORDER, 8, 0},
    {2, 129, 396, 9, 2, BTN_ORDER, 8, 0},
    {3, 179, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
};
// Arguments of the spell rows are research bits, not slot numbers: slot 3 tests bit 5 and slot 5
// tests bit 4. Reordering the slots must keep each argument with its spell.
constexpr CommandButton LIST_10[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
    {2, 99, 347, 0, 0, BTN_ORDER, 8, 0},
    {3, 101, 348, 8, 5, BTN_SPELL, 43, 0},
    {4, 94, 350, 8, 6, BTN_SPELL, 44, 0},
    {5, 100, 349, 8, 4, BTN_SPELL, 42, 0},
    {6, 95, 351, 8, 7, BTN_SPELL, 45, 0},
    {7, 115, 352, 8, 8, BTN_SPELL, 46, 0},
    {8, 105, 353, 8, 9, BTN_SPELL, 47, 0},
};
// Spell rows test research bits 13 to 17 and 19, again out of slot order.
constexpr CommandButton LIST_11[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
    {2, 102, 354, 0, 0, BTN_ORDER, 8, 0},
    {3, 103, 356, 8, 14, BTN_SPELL, 51, 0},
    {4, 96, 357, 8, 16, BTN_SPELL, 53, 0},
    {5, 114, 368, 8, 13, BTN_SPELL, 50, 0},
    {6, 104, 360, 8, 15, BTN_SPELL, 52, 0},
    {7, 98, 358, 8, 17, BTN_SPELL, 54, 0},
    {8, 108, 355, 8, 19, BTN_SPELL, 56, 0},
};
// The slot 8 order has code 0, so it stays available whatever the player has researched.
constexpr CommandButton LIST_14[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 116, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 117, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 118, 396, 2, 2, BTN_ORDER, 8, 0},
    {8, 142, 408, 0, 0, BTN_ORDER, 19, 0},
};
constexpr CommandButton LIST_15[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 120, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 121, 396, 2, 2, BTN_ORDER, 8, 0},
    {8, 143, 408, 0, 0, BTN_ORDER, 19, 0},
};
constexpr CommandButton LIST_16[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
};
constexpr CommandButton LIST_17[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 0, 0, BTN_ORDER_NOW, 2, 0},
};
// Slot 1 follows level row 7 through code 10, unlike the lists above, which use row 8. Code 11
// asks for nothing but a single selected unit, so placing building 86 depends on neither the
// player's allowed units nor the buildings owned. Codes 4 and 5 work here too because the walk
// behind them accepts tankers as well as workers.
constexpr CommandButton LIST_26[] = {
    {0, 157, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 153, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 154, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 155, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {3, 54, 308, 11, 0, BTN_PLACE_BUILDING, 86, 0},
    {4, 161, 399, 4, 0, BTN_ORDER, 23, 0},
    {5, 158, 403, 5, 0, BTN_RETURN_GOODS, 0, 0},
};
constexpr CommandButton LIST_27[] = {
    {0, 156, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 150, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 151, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 152, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {3, 55, 308, 11, 0, BTN_PLACE_BUILDING, 87, 0},
    {4, 160, 399, 4, 0, BTN_ORDER, 23, 0},
    {5, 159, 403, 5, 0, BTN_RETURN_GOODS, 0, 0},
};
// Code 12 hides the unload button until exactly one unit is selected and it is a transport with a
// taken seat.
constexpr CommandButton LIST_28[] = {
    {0, 157, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 153, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 154, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 155, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 162, 407, 12, 0, BTN_UNLOAD, 0, 0},
};
constexpr CommandButton LIST_29[] = {
    {0, 156, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 150, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 151, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 152, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 163, 407, 12, 0, BTN_UNLOAD, 0, 0},
};
// Slot 2 follows level row 6 (code 13). Three sets share this list, yet slot 5 does not appear for
// all of them: code 3 looks at the types in the selection and needs 4, 5, 32 or 33 among them.
constexpr CommandButton LIST_30[] = {
    {0, 157, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 153, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 154, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 155, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 144, 396, 13, 0, BTN_ORDER, 8, 0},
    {2, 145, 396, 13, 1, BTN_ORDER, 8, 0},
    {2, 146, 396, 13, 2, BTN_ORDER, 8, 0},
    {3, 184, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 182, 404, 3, 0, BTN_ORDER, 17, 0},
};
constexpr CommandButton LIST_31[] = {
    {0, 156, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 150, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 151, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 152, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 147, 396, 13, 0, BTN_ORDER, 8, 0},
    {2, 148, 396, 13, 1, BTN_ORDER, 8, 0},
    {2, 149, 396, 13, 2, BTN_ORDER, 8, 0},
    {3, 185, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 183, 404, 3, 0, BTN_ORDER, 17, 0},
};
// LIST_30 without its slot 5 row.
constexpr CommandButton LIST_38[] = {
    {0, 157, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 153, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 154, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 155, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 144, 396, 13, 0, BTN_ORDER, 8, 0},
    {2, 145, 396, 13, 1, BTN_ORDER, 8, 0},
    {2, 146, 396, 13, 2, BTN_ORDER, 8, 0},
    {3, 184, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
};
constexpr CommandButton LIST_39[] = {
    {0, 156, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 150, 395, 10, 0, BTN_ORDER_NOW, 2, 0},
    {1, 151, 395, 10, 1, BTN_ORDER_NOW, 2, 0},
    {1, 152, 395, 10, 2, BTN_ORDER_NOW, 2, 0},
    {2, 147, 396, 13, 0, BTN_ORDER, 8, 0},
    {2, 148, 396, 13, 1, BTN_ORDER, 8, 0},
    {2, 149, 396, 13, 2, BTN_ORDER, 8, 0},
    {3, 185, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
};
constexpr CommandButton LIST_40[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
};
constexpr CommandButton LIST_41[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
};
// Like LIST_7 except that the three spell rows carry code 0, so they are offered without research
// and with several units selected.
constexpr CommandButton LIST_49[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 2, 0, BTN_ORDER, 8, 0},
    {2, 120, 396, 2, 1, BTN_ORDER, 8, 0},
    {2, 121, 396, 2, 2, BTN_ORDER, 8, 0},
    {3, 179, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {6, 111, 365, 0, 0, BTN_SPELL, 48, 0},
    {7, 112, 366, 0, 0, BTN_SPELL, 49, 0},
    {8, 97, 359, 0, 0, BTN_SPELL, 55, 0},
};
// Rows sharing a slot are kept apart by opposite tests. In slot 1, code 15 needs level row 3 at
// zero and code 16 needs it above zero; in slot 3, code 18 needs research bit 20 clear and code 19
// needs it set. Changing one of a pair without the other could show two buttons in one slot or
// none.
constexpr CommandButton LIST_60[] = {
    {0, 2, 282, 14, 0, BTN_PRODUCE, 0, 0},
    {1, 4, 271, 15, 0, BTN_PRODUCE, 0, 8},
    {1, 6, 272, 16, 0, BTN_PRODUCE, 0, 18},
    {2, 16, 283, 17, 0, BTN_PRODUCE, 0, 4},
    {3, 8, 274, 18, 0, BTN_PRODUCE, 0, 6},
    {3, 10, 276, 19, 0, BTN_PRODUCE, 0, 12},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// The conditions are those of LIST_60, and each production row has a param2 one higher, such as 9
// for 8.
constexpr CommandButton LIST_61[] = {
    {0, 3, 281, 14, 0, BTN_PRODUCE, 0, 1},
    {1, 5, 270, 15, 0, BTN_PRODUCE, 0, 9},
    {1, 7, 273, 16, 0, BTN_PRODUCE, 0, 19},
    {2, 17, 284, 17, 0, BTN_PRODUCE, 0, 5},
    {3, 9, 275, 18, 0, BTN_PRODUCE, 0, 7},
    {3, 11, 277, 19, 0, BTN_PRODUCE, 0, 13},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// Slot 0 changes with research bit 20. Code 20 with argument 20 offers that research while it is
// open; once the bit is set that row fails, and code 21 with argument 1 can take the slot, since
// it needs bit 20 first. The slot 6 rows are exclusive in the same way: argument 0 needs a zero
// countdown, argument 1 a running one.
constexpr CommandButton LIST_62[] = {
    {0, 10, 369, 20, 20, BTN_PRODUCE, 1, 33},
    {0, 107, 384, 21, 1, BTN_PRODUCE, 1, 35},
    {1, 110, 386, 21, 3, BTN_PRODUCE, 1, 36},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
// Research bits 11 and 18 offered here are the ones the spell rows of LIST_7 test.
constexpr CommandButton LIST_63[] = {
    {0, 11, 370, 20, 20, BTN_PRODUCE, 1, 32},
    {0, 112, 388, 21, 11, BTN_PRODUCE, 1, 44},
    {1, 97, 381, 21, 18, BTN_PRODUCE, 1, 50},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
// Code 22 also checks that the first unit's type is 64 or 65. Sets 96 and 98 share this list, but
// a unit of type 96 or 98 gets neither row.
constexpr CommandButton LIST_64[] = {
    {0, 75, 318, 22, 0, BTN_PRODUCE, 3, 96},
    {1, 76, 319, 22, 1, BTN_PRODUCE, 3, 98},
};
constexpr CommandButton LIST_65[] = {
    {0, 77, 318, 22, 0, BTN_PRODUCE, 3, 97},
    {1, 78, 319, 22, 1, BTN_PRODUCE, 3, 99},
};
// Both production rows need a completed building of group 68, and code 23 needs one of group 76 as
// well.
constexpr CommandButton LIST_68[] = {
    {0, 28, 293, 23, 0, BTN_PRODUCE, 0, 40},
    {1, 12, 296, 24, 0, BTN_PRODUCE, 0, 14},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
constexpr CommandButton LIST_69[] = {
    {0, 29, 292, 23, 0, BTN_PRODUCE, 0, 41},
    {1, 13, 297, 24, 0, BTN_PRODUCE, 0, 15},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
constexpr CommandButton LIST_70[] = {
    {0, 30, 294, 25, 0, BTN_PRODUCE, 0, 42},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
constexpr CommandButton LIST_71[] = {
    {0, 31, 295, 25, 0, BTN_PRODUCE, 0, 43},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// Codes 26 and 27 depend just on the unit being idle and on the player's allowed word. The other
// three rows also need a completed building: group 78 for codes 28 and 29, group 68 for code 30.
constexpr CommandButton LIST_72[] = {
    {0, 18, 285, 26, 0, BTN_PRODUCE, 0, 26},
    {1, 22, 286, 27, 0, BTN_PRODUCE, 0, 30},
    {2, 20, 287, 28, 0, BTN_PRODUCE, 0, 28},
    {3, 24, 288, 29, 0, BTN_PRODUCE, 0, 32},
    {4, 26, 290, 30, 0, BTN_PRODUCE, 0, 38},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
constexpr CommandButton LIST_73[] = {
    {0, 19, 285, 26, 0, BTN_PRODUCE, 0, 27},
    {1, 23, 286, 27, 0, BTN_PRODUCE, 0, 31},
    {2, 21, 287, 28, 0, BTN_PRODUCE, 0, 29},
    {3, 25, 289, 29, 0, BTN_PRODUCE, 0, 33},
    {4, 27, 291, 30, 0, BTN_PRODUCE, 0, 39},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// The two slot 1 rows share code 32 and are told apart by argument and unit type: argument 0
// passes for types 74 and 75, argument 1 for types 88 and 89. A unit of type 90 using this list
// gets no slot 1 button.
constexpr CommandButton LIST_74[] = {
    {0, 0, 269, 31, 0, BTN_PRODUCE, 0, 2},
    {1, 66, 316, 32, 0, BTN_PRODUCE, 3, 88},
    {1, 68, 314, 32, 1, BTN_PRODUCE, 3, 90},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
constexpr CommandButton LIST_75[] = {
    {0, 1, 268, 31, 0, BTN_PRODUCE, 0, 3},
    {1, 67, 317, 32, 0, BTN_PRODUCE, 3, 89},
    {1, 69, 315, 32, 1, BTN_PRODUCE, 3, 91},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// Slot 0 offers the next step of level row 11: argument 0 at level 0, argument 1 at level 1,
// nothing at level 2. In slot 3, code 34 needs level row 3 at zero and code 35 needs it raised, so
// the second upgrade replaces the first when that is done.
constexpr CommandButton LIST_76[] = {
    {0, 125, 331, 33, 0, BTN_PRODUCE, 2, 4},
    {0, 126, 331, 33, 1, BTN_PRODUCE, 2, 5},
    {3, 6, 337, 34, 0, BTN_PRODUCE, 2, 24},
    {3, 133, 339, 35, 0, BTN_PRODUCE, 2, 26},
    {4, 132, 338, 36, 0, BTN_PRODUCE, 2, 25},
    {5, 134, 340, 37, 0, BTN_PRODUCE, 2, 27},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
constexpr CommandButton LIST_77[] = {
    {0, 128, 329, 33, 0, BTN_PRODUCE, 2, 6},
    {0, 129, 329, 33, 1, BTN_PRODUCE, 2, 7},
    {3, 7, 341, 34, 0, BTN_PRODUCE, 2, 28},
    {3, 136, 343, 35, 0, BTN_PRODUCE, 2, 30},
    {4, 135, 342, 36, 0, BTN_PRODUCE, 2, 29},
    {5, 137, 344, 37, 0, BTN_PRODUCE, 2, 31},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
// Code 38 steps level row 6 and code 39 level row 7. Those are the rows that codes 13 and 10 read,
// so finishing an upgrade here also changes which icon passes in lists such as LIST_30.
constexpr CommandButton LIST_78[] = {
    {0, 145, 334, 38, 0, BTN_PRODUCE, 2, 12},
    {0, 146, 334, 38, 1, BTN_PRODUCE, 2, 13},
    {1, 154, 335, 39, 0, BTN_PRODUCE, 2, 16},
    {1, 155, 335, 39, 1, BTN_PRODUCE, 2, 17},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
constexpr CommandButton LIST_79[] = {
    {0, 148, 334, 38, 0, BTN_PRODUCE, 2, 14},
    {0, 149, 334, 38, 1, BTN_PRODUCE, 2, 15},
    {1, 151, 335, 39, 0, BTN_PRODUCE, 2, 18},
    {1, 152, 335, 39, 1, BTN_PRODUCE, 2, 19},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
// Arguments of the code 20 rows are research bits 6, 4, 7, 8 and 9, the same bits the spell rows
// of LIST_10 test. Completing a research here removes its button and opens that spell. Bit 5, used
// there too, has no research row here.
constexpr CommandButton LIST_80[] = {
    {0, 14, 280, 40, 0, BTN_PRODUCE, 0, 10},
    {1, 94, 373, 20, 6, BTN_PRODUCE, 1, 39},
    {2, 100, 372, 20, 4, BTN_PRODUCE, 1, 37},
    {3, 95, 374, 20, 7, BTN_PRODUCE, 1, 40},
    {4, 115, 375, 20, 8, BTN_PRODUCE, 1, 41},
    {5, 105, 376, 20, 9, BTN_PRODUCE, 1, 42},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// Counterpart of LIST_80 for the spells of LIST_11; bit 14 has no research row.
constexpr CommandButton LIST_81[] = {
    {0, 15, 278, 40, 0, BTN_PRODUCE, 0, 11},
    {1, 96, 379, 20, 16, BTN_PRODUCE, 1, 48},
    {2, 114, 390, 20, 13, BTN_PRODUCE, 1, 45},
    {3, 104, 382, 20, 15, BTN_PRODUCE, 1, 47},
    {4, 98, 380, 20, 17, BTN_PRODUCE, 1, 49},
    {5, 108, 377, 20, 19, BTN_PRODUCE, 1, 51},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
    {7, 200, 391, 62, 0, BTN_QUEUE_PANEL, 0, 0},
};
// Codes 41, 42 and 43 step level rows 10, 8 and 4. Rows 10 and 8 are what codes 2 and 1 compare
// against, so these upgrades pick the slot 2 and slot 1 icons in lists such as LIST_0.
constexpr CommandButton LIST_82[] = {
    {0, 117, 328, 41, 0, BTN_PRODUCE, 2, 0},
    {0, 118, 328, 41, 1, BTN_PRODUCE, 2, 1},
    {1, 165, 332, 42, 0, BTN_PRODUCE, 2, 8},
    {1, 166, 332, 42, 1, BTN_PRODUCE, 2, 9},
    {2, 140, 346, 43, 0, BTN_PRODUCE, 2, 22},
    {2, 141, 346, 43, 1, BTN_PRODUCE, 2, 23},
    {6, 197, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
constexpr CommandButton LIST_83[] = {
    {0, 120, 330, 41, 0, BTN_PRODUCE, 2, 2},
    {0, 121, 330, 41, 1, BTN_PRODUCE, 2, 3},
    {1, 168, 333, 42, 0, BTN_PRODUCE, 2, 10},
    {1, 169, 333, 42, 1, BTN_PRODUCE, 2, 11},
    {2, 138, 345, 43, 0, BTN_PRODUCE, 2, 20},
    {2, 139, 345, 43, 1, BTN_PRODUCE, 2, 21},
    {6, 201, 392, 63, 0, BTN_QUEUE_TOGGLE, 0, 0},
    {6, 203, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
};
// The placed types are the seven that code 6 asks about, so the button that opens this panel is
// hidden when none of them can be built. Adding a building here means adding its type to code 6
// too; otherwise the panel could be unreachable when just that building is available. Slot 8 is
// unconditional, which leaves a way out of the panel.
constexpr CommandButton LIST_111[] = {
    {0, 38, 305, 44, 0, BTN_PLACE_BUILDING, 58, 0},
    {1, 42, 298, 45, 0, BTN_PLACE_BUILDING, 60, 0},
    {2, 40, 306, 46, 0, BTN_PLACE_BUILDING, 74, 0},
    {3, 44, 299, 47, 0, BTN_PLACE_BUILDING, 76, 0},
    {4, 46, 313, 48, 0, BTN_PLACE_BUILDING, 82, 0},
    {6, 60, 302, 49, 0, BTN_PLACE_BUILDING, 64, 0},
    {7, 92, 311, 50, 0, BTN_PLACE_BUILDING, 103, 0},
    {8, 91, 409, 0, 0, BTN_PANEL, 110, 0},
};
// Second building panel, paired with code 7 in the same way: its eight types must match the eight
// placed here.
constexpr CommandButton LIST_112[] = {
    {0, 48, 312, 51, 0, BTN_PLACE_BUILDING, 72, 0},
    {1, 52, 310, 52, 0, BTN_PLACE_BUILDING, 78, 0},
    {2, 50, 309, 53, 0, BTN_PLACE_BUILDING, 84, 0},
    {3, 58, 320, 54, 0, BTN_PLACE_BUILDING, 68, 0},
    {4, 56, 300, 55, 0, BTN_PLACE_BUILDING, 66, 0},
    {5, 62, 303, 56, 0, BTN_PLACE_BUILDING, 62, 0},
    {6, 64, 324, 57, 0, BTN_PLACE_BUILDING, 80, 0},
    {7, 72, 322, 58, 0, BTN_PLACE_BUILDING, 70, 0},
    {8, 91, 409, 0, 0, BTN_PANEL, 110, 0},
};
// Each row places a type one higher than LIST_111 does but shares its condition code. Code 44, for
// example, asks about type 58 while the row places 59.
constexpr CommandButton LIST_113[] = {
    {0, 39, 305, 44, 0, BTN_PLACE_BUILDING, 59, 0},
    {1, 43, 298, 45, 0, BTN_PLACE_BUILDING, 61, 0},
    {2, 41, 307, 46, 0, BTN_PLACE_BUILDING, 75, 0},
    {3, 45, 299, 47, 0, BTN_PLACE_BUILDING, 77, 0},
    {4, 47, 313, 48, 0, BTN_PLACE_BUILDING, 83, 0},
    {6, 61, 302, 49, 0, BTN_PLACE_BUILDING, 65, 0},
    {7, 93, 311, 50, 0, BTN_PLACE_BUILDING, 104, 0},
    {8, 91, 409, 0, 0, BTN_PANEL, 110, 0},
};
// Places the odd types next to those of LIST_112, under the same codes 51 to 58.
constexpr CommandButton LIST_114[] = {
    {0, 49, 312, 51, 0, BTN_PLACE_BUILDING, 73, 0},
    {1, 53, 310, 52, 0, BTN_PLACE_BUILDING, 79, 0},
    {2, 51, 309, 53, 0, BTN_PLACE_BUILDING, 85, 0},
    {3, 59, 321, 54, 0, BTN_PLACE_BUILDING, 69, 0},
    {4, 57, 301, 55, 0, BTN_PLACE_BUILDING, 67, 0},
    {5, 63, 304, 56, 0, BTN_PLACE_BUILDING, 63, 0},
    {6, 65, 325, 57, 0, BTN_PLACE_BUILDING, 81, 0},
    {7, 73, 323, 58, 0, BTN_PLACE_BUILDING, 71, 0},
    {8, 91, 409, 0, 0, BTN_PANEL, 110, 0},
};
constexpr CommandButton LIST_115[] = {
    {8, 91, 409, 0, 0, BTN_CANCEL_MODE, 0, 0},
};
// Three rows compete for slot 8. Code 59 covers an unfinished unit; codes 60 and 61 cover
// production and split on whether prod_kind is zero. With a nonzero prod_kind and a running
// countdown neither of those two passes, and the slot 6 row with argument 1 can show instead. The
// queue panel button has param 1 here, where the other lists have 0.
constexpr CommandButton LIST_117[] = {
    {6, 199, 393, 63, 1, BTN_QUEUE_TOGGLE, 1, 0},
    {7, 196, 391, 62, 0, BTN_QUEUE_PANEL, 1, 0},
    {8, 91, 410, 59, 0, BTN_CANCEL_CONSTRUCTION, 0, 0},
    {8, 91, 412, 60, 0, BTN_CANCEL_PRODUCTION, 0, 0},
    {8, 91, 411, 61, 0, BTN_CANCEL_PRODUCTION, 0, 0},
};
// As LIST_0, but slot 2 is one row with code 0, so its icon does not change with level row 10.
constexpr CommandButton LIST_118[] = {
    {0, 83, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 164, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 165, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 166, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 116, 396, 0, 0, BTN_ORDER, 8, 0},
    {3, 178, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 180, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 182, 404, 3, 0, BTN_ORDER, 17, 0},
};
constexpr CommandButton LIST_119[] = {
    {0, 84, 394, 0, 0, BTN_ORDER, 3, 0},
    {1, 167, 395, 1, 0, BTN_ORDER_NOW, 2, 0},
    {1, 168, 395, 1, 1, BTN_ORDER_NOW, 2, 0},
    {1, 169, 395, 1, 2, BTN_ORDER_NOW, 2, 0},
    {2, 119, 396, 0, 0, BTN_ORDER, 8, 0},
    {3, 179, 406, 0, 0, BTN_ORDER, 5, 0},
    {4, 181, 405, 0, 0, BTN_ORDER_NOW, 13, 0},
    {5, 183, 404, 3, 0, BTN_ORDER, 17, 0},
};

// Ties each list to the set numbers that use it. The number before the braces must equal the count
// of sets inside: a smaller one drops the last sets, a larger one makes the table builder read
// unused entries. Sets named nowhere, such as 48, stay empty.
constexpr ButtonSetGroup GROUPS[] = {
    {LIST_0, 6, {0, 4, 22, 36, 42, 46}},
    {LIST_1, 9, {1, 5, 25, 35, 37, 43, 47, 55, 56}},
    {LIST_2, 1, {2}},
    {LIST_3, 1, {3}},
    {LIST_6, 5, {6, 12, 44, 50, 52}},
    {LIST_7, 3, {7, 13, 23}},
    {LIST_8, 3, {8, 18, 20}},
    {LIST_9, 3, {9, 19, 53}},
    {LIST_10, 2, {10, 24}},
    {LIST_11, 3, {11, 21, 51}},
    {LIST_14, 1, {14}},
    {LIST_15, 1, {15}},
    {LIST_16, 1, {16}},
    {LIST_17, 1, {17}},
    {LIST_26, 1, {26}},
    {LIST_27, 1, {27}},
    {LIST_28, 1, {28}},
    {LIST_29, 1, {29}},
    {LIST_30, 3, {30, 32, 34}},
    {LIST_31, 2, {31, 33}},
    {LIST_38, 1, {38}},
    {LIST_39, 1, {39}},
    {LIST_40, 1, {40}},
    {LIST_41, 2, {41, 45}},
    {LIST_49, 1, {49}},
    {LIST_60, 1, {60}},
    {LIST_61, 1, {61}},
    {LIST_62, 1, {62}},
    {LIST_63, 1, {63}},
    {LIST_64, 3, {64, 96, 98}},
    {LIST_65, 3, {65, 97, 99}},
    {LIST_68, 1, {68}},
    {LIST_69, 1, {69}},
    {LIST_70, 1, {70}},
    {LIST_71, 1, {71}},
    {LIST_72, 1, {72}},
    {LIST_73, 1, {73}},
    {LIST_74, 3, {74, 88, 90}},
    {LIST_75, 3, {75, 89, 91}},
    {LIST_76, 1, {76}},
    {LIST_77, 1, {77}},
    {LIST_78, 1, {78}},
    {LIST_79, 1, {79}},
    {LIST_80, 1, {80}},
    {LIST_81, 1, {81}},
    {LIST_82, 1, {82}},
    {LIST_83, 1, {83}},
    {LIST_111, 1, {111}},
    {LIST_112, 1, {112}},
    {LIST_113, 1, {113}},
    {LIST_114, 1, {114}},
    {LIST_115, 2, {115, 116}},
    {LIST_117, 1, {117}},
    {LIST_118, 1, {118}},
    {LIST_119, 1, {119}},
};
// clang-format on

constexpr std::array<ButtonSet, BTN_SETS> build_table() {
    // Value-initialised, so a set that no group names keeps a null list and a count of 0, which
    // btn_unit_buttons reports as no buttons.
    std::array<ButtonSet, BTN_SETS> t{};
    // Sets of one group get the same pointer, not copies of the list. If two groups named the same
    // set, the later group would win. The count is stored in a byte, so a list may hold at most
    // 255 buttons.
    for (const ButtonSetGroup &g : GROUPS)
        for (int i = 0; i < g.set_count; ++i) t[g.sets[i]] = {g.list.data(), uint8_t(g.list.size())};
    return t;
}
} // namespace

// View of the groups before expansion, where a shared list appears once together with its set
// numbers.
const std::span<const ButtonSetGroup> ButtonSetGroups(GROUPS);
// Computed at compile time, so it is ready before any dynamic initialisation, and a set number
// outside the table stops the build instead of writing past the array.
constexpr std::array<ButtonSet, BTN_SETS> ButtonSetTable = build_table();

namespace {

// The condition context of the evaluation in progress. Outside one there is
// no selection and no player, so every condition but code 0 is false.
struct ConditionContext {
    // Borrowed from the caller of btn_check and dropped when that call returns. Entries may be
    // null; the walks below skip them.
    Unit *const *selection;
    // Not negative, because btn_check clamps it. Codes that need a single unit compare it with 1.
    int count;
    // May hold any value; btn_eval_condition checks the range before a helper uses it as an index.
    int player;
};
// One shared context for the whole evaluation, so helpers need no extra parameters. Two threads
// must not evaluate conditions at the same time.
ConditionContext ctx = {nullptr, 0, -1};

// Looks at entry 0 alone: when that entry is null the result is null, even if later entries hold
// units.
Unit *first_unit() {
    return ctx.selection && ctx.count > 0 ? ctx.selection[0] : nullptr;
}

// The mask keeps the shift within 0 to 31, so odd arguments stay defined: 32 reads bit 0 and -1
// reads bit 31.
bool bit(uint32_t word, int k) {
    return (word >> (k & 31)) & 1;
}

// Indexes by the context's player without a check, so it may be called only after
// btn_eval_condition has tested the range.
int level(int row) {
    return eng_region2.players.upgrade_level[row][ctx.player];
}

// C(t): the player has a complete unit of the type's group.
bool has(int type) {
    // A type without a counter gives null and counts as not owned; that test has to come before
    // the player index.
    const uint16_t *c = stats_kind_counter(type);
    return c && c[ctx.player] != 0;
}

// Asks on behalf of the player, not the selected unit, so the answer does not depend on which
// worker is selected.
bool can_build(int type) {
    return ai_can_build(ctx.player, type) != 0;
}

// The fold stops at the first type that can be built, so the order of types affects the cost but
// not the result.
template <typename... T>
bool can_build_any(T... types) {
    return (can_build(types) || ...);
}

// Walking the selection, the first unit that is not a worker or tanker ends
// the walk unmet; the first worker or tanker answers by its load.
bool worker_met(bool carrying) {
    // A worker or tanker whose load does not match is passed over and the walk goes on. With a
    // loaded worker followed by an empty one, code 5 is met at the first and code 4 at the second,
    // so both buttons show. With a loaded worker followed by another kind of unit, code 5 is
    // already met, while code 4 reaches the second unit and fails.
    for (int i = 0; ctx.selection && i < ctx.count; ++i) {
        const Unit *v = ctx.selection[i];
        // A null entry neither meets the condition nor ends the walk.
        if (!v) continue;
        if (!(unit_type_flags(v->type) & (UTF_WORKER | UTF_TANKER))) return false;
        if (((v->work_flags & WF_CARRYING) != 0) == carrying) return true;
    }
    return false;
}

// One match anywhere is enough and other types do not spoil it, unlike in worker_met.
bool some_selected_type(int a, int b, int c, int d) {
    for (int i = 0; ctx.selection && i < ctx.count; ++i) {
        const Unit *v = ctx.selection[i];
        if (v && (v->type == a || v->type == b || v->type == c || v->type == d)) return true;
    }
    return false;
}

bool has_passenger(const Unit *u) {
    // Seats are read for transports alone; for any other type the answer is no, whatever the
    // passenger words hold.
    if (!(unit_type_flags(u->type) & UTF_TRANSPORT)) return false;
    for (uint16_t s : u->passengers)
        if (s != SEAT_EMPTY) return true;
    return false;
}

// The queue panel button: shown while the build list has entries, or when
// the unit's own panel offers something to train.
int queue_panel(const Unit *u) {
    // The hook doubles as the switch for the build queue: while none is set, neither the panel
    // button nor the toggles appear.
    if (!btn_condition_hook) return 0;
    // Production of kind 3 hides the button even when the build list has entries, so this test
    // must stay ahead of the next one.
    if ((u->flags & UF_PRODUCING) && u->prod_kind == 3) return 0;
    if (u->bq_flags != 0) return 1;
    int count = 0;
    // An out-of-range button_set falls back to set 0. Should the set have no list, the count stays
    // 0 and the loop is skipped.
    const CommandButton *list = btn_unit_buttons(u->button_set < BTN_SETS ? u->button_set : 0, &count);
    // This calls back into btn_eval_condition under the same context. The recursion ends because
    // the rows with code 62 are queue panel buttons, which the kind test leaves out. A BTN_PRODUCE
    // row with param 0 and code 62 would recurse without end. The codes on the rows tested here
    // all require an idle unit, so a busy or unfinished unit gets the button just through
    // bq_flags.
    for (int i = 0; i < count; ++i)
        if (list[i].kind == BTN_PRODUCE && list[i].param == 0 &&
            btn_eval_condition(list[i].condition, list[i].argument))
            return 1;
    return 0;
}

// Argument 1 is the button shown while a countdown runs, argument 0 the one shown otherwise, so at
// most one of the pair passes.
int queue_toggle(Unit *u, int a) {
    const BtnConditionHook hook = btn_condition_hook;
    if (!hook) return 0;
    if (a != 0) return u->bq_countdown != 0;
    // With no countdown the hook has the last word: the button appears when it returns 0 for this
    // unit.
    if (u->bq_countdown != 0) return 0;
    return hook(u) == 0;
}

// The conditions that read the first unit; false without one.
int unit_condition(int code, int a, Unit *u) {
    // Already range-checked by btn_eval_condition, the one caller, so the player words below can
    // be indexed directly.
    const int p = ctx.player;
    const uint32_t allowed = player_units_allowed[p], researched = player_researched[p];
    const uint32_t research_allowed = player_research_allowed[p], research_busy = PlayerResearchBusy[p];
    const uint32_t upgrades = player_upgrades_allowed[p], level_busy = PlayerLevelResearchBusy[p];
    // Training codes use this stricter test, which also needs the unit to be complete. Research
    // and upgrade codes use not_busy, which does not look at completion.
    const bool idle = (u->state & US_COMPLETE) && !(u->flags & UF_PRODUCING);
    const bool not_busy = !(u->flags & UF_PRODUCING);
    // A research not done, not under way and allowed.
    const bool research_open =
        not_busy && !bit(researched, a) && !bit(research_busy, a) && bit(research_allowed, a);
    // The next level of an upgrade: offered, at level a, not under way.
    auto next_level = [&](int first_bit, int row) {
        // Each level has its own bit, counted from first_bit. Code 38 with argument 1 tests bit 7
        // and passes at level 1 of row 6; once level 2 is reached, the rows with arguments 0 and 1
        // both fail and the slot is empty.
        return not_busy && bit(upgrades, first_bit + a) && a == level(row) && !bit(level_busy, first_bit + a);
    };
    switch (code) {
    case 12:
        return ctx.count == 1 && has_passenger(u);
    case 14:
        return idle && bit(allowed, 0);
    case 15:
        // Codes 15 and 16 are the two halves of one slot: the same needs, split on whether level
        // row 3 has been raised.
        return has(76) && level(3) == 0 && idle && bit(allowed, 4);
    case 16:
        return has(76) && level(3) != 0 && idle && bit(allowed, 4);
    case 17:
        return has(82) && has(76) && idle && bit(allowed, 2);
    case 18:
        return has(82) && has(66) && !bit(researched, 20) && idle && bit(allowed, 3);
    case 19:
        return has(82) && has(66) && bit(researched, 20) && idle && bit(allowed, 3);
    case 20:
        return research_open;
    case 21:
        // Research bit 20 comes first here, and research_open then tests the row's own bit, so the
        // argument must not be 20 or the two tests would contradict each other.
        return bit(researched, 20) && research_open;
    case 22:
        // The argument picks the required building: group 76 for 0, group 82 for anything else.
        return (u->type == 64 || u->type == 65) && (a != 0 ? has(82) : has(76));
    case 23:
        return has(76) && has(68) && idle && bit(allowed, 11);
    case 24:
        return has(68) && idle && bit(allowed, 14);
    case 25:
        return has(70) && idle && bit(allowed, 12);
    case 26:
        return idle && bit(allowed, 6);
    case 27:
        return idle && bit(allowed, 7);
    case 28:
        return has(78) && idle && bit(allowed, 8);
    case 29:
        return has(78) && idle && bit(allowed, 9);
    case 30:
        return has(68) && idle && bit(allowed, 10);
    case 31:
        return idle && bit(allowed, 1);
    case 32:
        // Argument and type must agree. A unit of type 74 with argument 1 falls through both tests
        // to 0, which keeps the later step hidden until the unit is of type 88 or 89.
        if ((u->type == 74 || u->type == 75) && a == 0) return idle && bit(allowed, 27) && has(60);
        if ((u->type == 88 || u->type == 89) && a == 1)
            return idle && bit(allowed, 28) && has(66) && has(76) && has(82);
        return 0;
    case 33:
        // The same test as next_level with first bit 0 and level row 11.
        return not_busy && bit(upgrades, a) && a == level(11) && !bit(level_busy, a);
    case 34:
        // Codes 34 to 37 are upgrades of a single level, so they test for level 0 and ignore the
        // argument. Code 34 raises the way for the rest: 35, 36 and 37 need level row 3 above
        // zero.
        return (has(88) || has(90)) && not_busy && bit(upgrades, 16) && level(3) == 0 && !bit(level_busy, 16);
    case 35:
        return level(3) != 0 && not_busy && bit(upgrades, 18) && level(1) == 0 && !bit(level_busy, 18);
    case 36:
        return level(3) != 0 && not_busy && bit(upgrades, 17) && level(2) == 0 && !bit(level_busy, 17);
    case 37:
        return level(3) != 0 && not_busy && bit(upgrades, 19) && level(0) == 0 && !bit(level_busy, 19);
    case 38:
        return next_level(6, 6);
    case 39:
        return next_level(8, 7);
    case 40:
        return idle && bit(allowed, 5);
    case 41:
        return next_level(2, 10);
    case 42:
        return next_level(4, 8);
    case 43:
        return next_level(12, 4);
    case 59:
        return !(u->state & US_COMPLETE);
    case 60:
        // A running countdown makes this fail, leaving the queue toggle with argument 1 as the
        // button for that state.
        return (u->flags & UF_PRODUCING) && u->prod_kind != 0 && u->bq_countdown == 0;
    case 61:
        return (u->flags & UF_PRODUCING) && u->prod_kind == 0;
    case 62:
        return queue_panel(u);
    case 63:
        return queue_toggle(u, a);
    default:
        // Codes without a case are unmet, so a row with an unknown code stays hidden.
        return 0;
    }
}

} // namespace

// Returns a list in constant storage, which the caller must not free. The count pointer may be
// null.
const CommandButton *btn_unit_buttons(int set, int *count) {
    const ButtonSet *s = set >= 0 && set < BTN_SETS ? &ButtonSetTable[size_t(set)] : nullptr;
    // An empty set is treated like a number out of range, and the count is still written as 0, so
    // a caller can loop on it without testing the pointer.
    if (!s || !s->buttons) {
        if (count) *count = 0;
        return nullptr;
    }
    if (count) *count = s->count;
    return s->buttons;
}

int btn_check(const CommandButton *button, Unit *const *selection, int count, int player) {
    if (!button) return 0;
    // Saved and put back rather than cleared, so a check made while another is in progress leaves
    // the outer one its own selection and player.
    const ConditionContext saved = ctx;
    // A negative count becomes 0, which every later loop and single-unit test can handle.
    ctx = {selection, count > 0 ? count : 0, player};
    const int r = btn_eval_condition(button->condition, button->argument);
    ctx = saved;
    return r;
}

// Also callable without btn_check, but then it runs under whatever context is set; with the
// initial one, just code 0 is met.
int btn_eval_condition(int code, int argument) {
    // Codes are bytes, so 256 wraps to 0 and is met.
    code &= 0xFF;
    // Reads the low byte as signed: 255 becomes -1.
    const int a = int8_t(uint8_t(argument));
    // Has to precede the player test, since unconditional buttons must pass even without a valid
    // player.
    if (code == 0) return 1;
    // A player outside the table (255 included) has no words to read.
    if (ctx.player < 0 || ctx.player >= MAX_PLAYERS) return 0;
    const int p = ctx.player;
    const int n = ctx.count;
    const uint32_t m = 1u << (a & 31);
    switch (code) {
    case 1:
        // Codes 1, 2, 9, 10 and 13 differ just in the level row they read. They depend on the
        // player alone, so they can be met with an empty selection.
        return a == level(8);
    case 2:
        return a == level(10);
    case 3:
        return some_selected_type(4, 5, 32, 33);
    case 4:
        return worker_met(false);
    case 5:
        return worker_met(true);
    case 6:
        // These are the types placed by panels 111 and 113; the codes for their single rows are 44
        // to 50.
        return n == 1 && can_build_any(58, 60, 74, 76, 82, 103, 64);
    case 7:
        return n == 1 && can_build_any(84, 68, 66, 78, 62, 70, 80, 72);
    // The types placed by panels 112 and 114, whose rows use codes 51 to 58.
    case 8:
        // The mask is taken modulo 32, as in bit(), so argument 3 tests the value 8.
        return n == 1 && (player_researched[p] & m) != 0;
    case 9:
        return a == level(11);
    case 10:
        return a == level(7);
    case 11:
        return n == 1;
    case 13:
        return a == level(6);
    case 44:
        // From here to code 58 the selection is not looked at: opening the panel already required
        // a single unit through code 6 or 7.
        return can_build(58);
    case 45:
        return can_build(60);
    case 46:
        return can_build(74);
    case 47:
        return can_build(76);
    case 48:
        return can_build(82);
    case 49:
        return can_build(64);
    case 50:
        return can_build(103);
    case 51:
        return can_build(72);
    case 52:
        return can_build(78);
    case 53:
        return can_build(84);
    case 54:
        return can_build(68);
    case 55:
        return can_build(66);
    case 56:
        return can_build(62);
    case 57:
        return can_build(80);
    case 58:
        return can_build(70);
    default:
        break;
    }
    // Codes past the known range stop here; the remaining ones read the first unit and are unmet
    // when entry 0 is missing.
    if (code >= BTN_CONDITIONS) return 0;
    Unit *u = first_unit();
    return u ? unit_condition(code, a, u) : 0;
}
