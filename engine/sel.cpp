// Selections: stand-in until player commands land; there are no engine
// selections yet, so only the display bit is cleared.
#include "engine/sel.h"

#include "engine/unit.h"

void sel_forget_unit(Unit *unit) {
    unit->state &= uint16_t(~US_SELECTED);
}
