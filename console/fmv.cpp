// The video player. Until it lands no video opens.
#include "console/fmv.h"

// stand-in: fmv_open
int fmv_open(uint32_t) {
    return -1;
}

// stand-in: fmv_tick
int fmv_tick(const InputFrame *) {
    return 0;
}

// stand-in: fmv_was_skipped
int fmv_was_skipped() {
    return 0;
}
