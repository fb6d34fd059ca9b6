// The production queue. Until it lands no build list opens.
#include "console/bq.h"

// stand-in: bq_reset
void bq_reset() {}

// stand-in: bq_list_tick
int32_t bq_list_tick(const InputFrame *) {
    return 0;
}

// stand-in: bq_take_reopen_request
Unit *bq_take_reopen_request() {
    return nullptr;
}

// stand-in: bq_open_list
void bq_open_list(Unit *) {}
