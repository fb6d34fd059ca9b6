// Memory-card saves. Until they land no save loads.
#include "console/card.h"

int32_t card_slot_count = 0;
char card_slot_titles[CARD_SLOTS][CARD_TITLE_CHARS + 1] = {};
char card_label[CARD_LABEL_CHARS + 1] = "Slot 1";
char card_choice_title[CARD_CHOICE_TITLE_CHARS + 1] = "                     ";

// stand-in: fe_load_game
int fe_load_game(const char *) {
    return -1;
}
