// The PC program's five settings (sound output, master volume, sound
// effects, music, mouse speed) and their file.
#pragma once
#include <cstdint>

extern int32_t cfg_output;  // 0 I2S DAC, 1 HDMI (only stored on the desktop)
extern int32_t cfg_volume;  // 0..10, master volume in tenths
extern int32_t cfg_sound;   // sound effects on
extern int32_t cfg_music;   // music on
extern int32_t cfg_mouse;   // 1..10
extern int32_t cfg_desktop; // set by the desktop program's main

// Reads the settings file: the apply handler's result, or 0.
int cfg_load_settings();
