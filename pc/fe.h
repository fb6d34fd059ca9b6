// The PC front end's master tick and screen state machine, and the music
// request the main loop polls.
#pragma once
#include <cstdint>

struct PcInputFrame;

constexpr int FE_TITLE_TICKS = 240;

extern int32_t fe_state;
extern int32_t fe_quit;
// -1 in game, else the menu art style (the cursor choice reads it).
extern int32_t fe_cursor_override;
extern int32_t fe_music_generation, fe_music_kind, fe_music_variant;

// Loads the menu art and enters the title: 0, or -1 when the art is missing.
int fe_init();
// One 60 Hz tick: 0 to end the program, else 1.
int fe_tick(const PcInputFrame *input);
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant);
