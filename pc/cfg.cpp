// The PC program's settings.
#include "pc/cfg.h"

int32_t cfg_output = 1;
int32_t cfg_volume = 10;
int32_t cfg_sound = 1;
int32_t cfg_music = 1;
int32_t cfg_mouse = 5;
int32_t cfg_desktop = 0;

// stand-in: cfg_load_settings
int cfg_load_settings() {
    // No settings file is read yet: the defaults hold.
    return 0;
}
