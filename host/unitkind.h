// The unit-kind table both front ends share: per unit type 0-109 its command
// icon, the interface-string id of its name and the unit panel's layout kind.
// Plain C++, no SDL.
#pragma once
#include <cstdint>

constexpr int UNIT_KIND_TYPES = 110;

struct UnitKindRow {
    int16_t icon;    // command icon, -1 none
    int16_t name_id; // interface string, -1 none
    int16_t kind;    // panel layout, 0 no unit panel
};

// The row of a unit type, or null outside 0-109.
const UnitKindRow *unit_kind_row(int type);
