// The PC menu and story screens.
#include "pc/screens.h"

#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe.h"
#include "pc/hud.h"
#include "pc/wdg.h"

namespace {

constexpr const char *ENTER = "\r";
constexpr const char *ESC = "\x10";

// A hidden button answering one key.
int key_button(int32_t id, const char *text, int enabled = 1) {
    return wdg_button(id, WDG_HIDDEN, WDG_HIDDEN, 0, text, enabled);
}

} // namespace

// stand-in: fe_screen_title
void fe_screen_title() {
    wdg_background(ARC_MAINDAT, SCREEN_TITLE_IMAGE, ARC_MAINDAT, SCREEN_TITLE_PALETTE);
}

// stand-in: fe_screen_main_menu
void fe_screen_main_menu() {
    wdg_background(ARC_REZDAT, 13, ARC_REZDAT, 14);
    if (key_button(1, ENTER)) fe_campaign_enter_act(0);
    if (key_button(2, "l")) {
        // The slots are scanned before the state changes, because the list screen enables its keys
        // by the slot names.
        fe_scan_save_slots();
        fe_state = FES_LOAD_LIST;
        fe_page = 0;
        wdg_invalidate();
    }
    if (key_button(5, "x")) fe_quit = 1;
}

// stand-in: fe_screen_single_player
void fe_screen_single_player() {
    if (key_button(9, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_campaign_select
void fe_screen_campaign_select() {
    if (key_button(9, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_load_game
void fe_screen_load_game() {
    for (int32_t n = 0; n < FE_SAVE_SLOTS; ++n) {
        // Slot 0 answers to "1", slot 1 to "2" and so on, with button ids from 10 up.
        const char hotkey[2] = {char('1' + n), 0};
        // A slot with an empty name has its button disabled. A load that fails goes back to the
        // main menu.
        if (key_button(10 + n, hotkey, save_slot_names[n][0] ? 1 : 0) && fe_load_game(n) != 0)
            fe_go_main_menu();
        // Once a key has changed the state, the remaining slots and Esc must not act on the screen
        // that was left.
        if (fe_state != FES_LOAD_LIST) return;
    }
    if (key_button(31, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_custom_setup
void fe_screen_custom_setup() {
    if (key_button(22, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_briefing
void fe_screen_briefing() {
    const int32_t p = campaign_position;
    // The texts lie in two runs of entries. At FE_EXPANSION_FIRST the offset grows by 6, which
    // steps over the entries between them.
    const int entry = p < FE_EXPANSION_FIRST ? p + 65 : p + 71;
    briefing_lines = wdg_text_block(2, 64, 70, 300, fe_string(entry, 0), 1, briefing_line, 12);
    if (key_button(2, ESC) || key_button(3, "c")) {
        if (fe_start_game() != 0) fe_go_main_menu();
    }
}

// stand-in: fe_screen_campaign_end
void fe_screen_campaign_end() {
    if (key_button(1, ENTER) || key_button(2, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_credits
void fe_screen_credits() {
    if (key_button(1, ENTER) || key_button(2, ESC)) fe_go_main_menu();
}

// stand-in: fe_screen_settings_overlay
void fe_screen_settings_overlay() {
    // The covered screen is drawn first so that the settings lie on top. It runs only while
    // drawing, so its keys do nothing meanwhile, and the state test keeps this function from
    // calling itself.
    if (wdg_is_drawing() && fe_state_under != FES_SETTINGS)
        if (const FeScreen under = fe_screen_of(fe_state_under)) under();
    cfg_screen_settings();
    if (!wdg_is_drawing() && cfg_settings_closed()) {
        fe_state = fe_state_under;
        wdg_invalidate();
        // The panels redraw only when their content hash changes, so without this they would not
        // repaint what the overlay covered.
        if (fe_state == FES_GAME) hud_invalidate();
    }
}

// stand-in: fe_screen_act_intro
void fe_screen_act_intro() {
    const bool go = key_button(2, ENTER) || key_button(3, ESC);
    // Either key or 400 ticks moves on, but only outside the drawing pass, so the state does not
    // change halfway through a picture.
    if (!wdg_is_drawing() && (go || act_intro_ticks >= 400)) fe_campaign_enter_briefing(act_position);
}
