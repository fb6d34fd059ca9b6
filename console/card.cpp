// Memory-card saves. Until they land no save loads.
#include "console/card.h"

// stand-in: fe_load_game
int fe_load_game(const char *) {
    return -1;
}
