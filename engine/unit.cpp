#include "engine/unit.h"

// Stand-in until the unit pool lands: nothing is bound yet.
void unit_bind_buffers() {}
