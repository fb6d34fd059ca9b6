#include "engine/cmd.h"

// Stand-in until the command executor lands: commands are logged by the
// dispatcher and otherwise have no effect.
void cmd_execute(int32_t, int32_t, const uint8_t *, int32_t) {}
