// The PC program's five settings (sound output, master volume, sound
// effects, music, mouse speed), their file and the settings panel.
#pragma once
#include <cstdint>

extern int32_t cfg_output;  // 0 I2S DAC, 1 HDMI (only stored on the desktop)
extern int32_t cfg_volume;  // 0..10, master volume in tenths
extern int32_t cfg_sound;   // sound effects on
extern int32_t cfg_music;   // music on
extern int32_t cfg_mouse;   // 1..10
extern int32_t cfg_desktop; // set by the desktop program's main

// Optional handlers, empty unless installed (the desktop programs install
// neither): called after the settings changed, and by the panel's restart.
extern int (*cfg_apply_handler)();
extern void (*cfg_restart_handler)();

// The settings file: ZV_CONFIG, else "/vask/morvo.cfg".
const char *cfg_path();
// Reads the settings file: the apply handler's result, or 0. What cannot be
// read keeps its current value.
int cfg_load_settings();
// Writes the file when a setting differs from the values remembered when the
// panel opened (to a temporary name, renamed into place), then marks the
// panel closed.
void cfg_save_settings();
// Remembers the current values and opens the panel centred at x.
void cfg_open_settings(int32_t centre_x);
// 1 once the panel saved and closed.
int32_t cfg_settings_closed();
// The panel's screen handler for the widget toolkit.
void cfg_screen_settings();
