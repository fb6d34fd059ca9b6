// The minimap of the console program. Until it is built, nothing is drawn
// and no point lies on it.
#include "console/minimap.h"

// stand-in: hud_minimap_load
int hud_minimap_load(int) {
    return 0;
}

// stand-in: hud_minimap_draw
void hud_minimap_draw(int32_t, int32_t) {}

// stand-in: hud_minimap_to_tile
int hud_minimap_to_tile(int, int, int *, int *) {
    return 0;
}
