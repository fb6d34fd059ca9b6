// The PC front end's master tick and screen state machine.
#include "pc/fe.h"

#include <cstdlib>

#include "pc/screens.h"
#include "pc/wdg.h"

int32_t fe_state = 0;
int32_t fe_quit = 0;
int32_t fe_cursor_override = 0;
int32_t fe_music_generation = 0, fe_music_kind = 0, fe_music_variant = 0;

namespace {
int32_t title_countdown = 0;

void set_music(int32_t kind, int32_t variant) {
    fe_music_kind = kind;
    fe_music_variant = variant;
    ++fe_music_generation;
}
} // namespace

// stand-in: fe_init
int fe_init() {
    if (fe_load_menu_assets() != 0) return -1;
    fe_state = 0;
    title_countdown = FE_TITLE_TICKS;
    set_music(6, std::rand() % 7);
    return 0;
}

// stand-in: fe_tick
int fe_tick(const PcInputFrame *input) {
    if (fe_quit) return 0;
    // Only the title exists yet: it stays up (the main menu is still to come).
    if (title_countdown > 0) --title_countdown;
    fe_cursor_override = wdg_get_race_style();
    // Drawn through the widget toolkit's two passes: once, as nothing changes.
    wdg_run_screen(input, fe_screen_title);
    wdg_redraw_if_changed(fe_screen_title);
    return 1;
}

void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = fe_music_generation;
    *kind = fe_music_kind;
    *variant = fe_music_variant;
}
