// The language screen. Until it lands the choice ends on its first tick with
// the code in lang_standin_code (0, the American strings, unless set).
#include "console/lang.h"

#include "engine/snd.h"

int32_t lang_standin_code = 0;

// stand-in: lang_init
int lang_init() {
    return snd_load_menu_bank();
}

// stand-in: lang_tick
int lang_tick(const InputFrame *) {
    return 0;
}

// stand-in: lang_result
int32_t lang_result() {
    return lang_standin_code;
}
