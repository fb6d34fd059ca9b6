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

// stand-in: bq_sync_command_bits
int32_t bq_sync_command_bits(Unit *) {
    return 0;
}

int bq_resource_bit(int reason) {
    constexpr int BITS[5] = {0, 8, 1, 2, 4};
    return reason >= 1 && reason <= 4 ? BITS[reason] : 0;
}

// stand-in: bq_retry_mask
int bq_retry_mask() {
    return 0;
}
