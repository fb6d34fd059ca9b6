// The PC in-game menu.
#include "pc/gmenu.h"

#include "pc/fe.h"
#include "pc/wdg.h"

// stand-in: fe_screen_game_menu
void fe_screen_game_menu() {
    // The argument is 1 for saving and 0 for loading. Returning here keeps the menu buttons from
    // being handled while the dialog's page is up.
    if (fe_page == FE_PAGE_SAVE || fe_page == FE_PAGE_LOAD) {
        fe_save_load_dialog(fe_page == FE_PAGE_SAVE ? 1 : 0);
        return;
    }
    if (fe_page != FE_PAGE_MENU) return;
    if (wdg_button(1, 288, 136, 4, "\x1eSave (F11)", 1)) {
        fe_scan_save_slots();
        // Drops any earlier choice before the save page first runs.
        save_slot_selected = -1;
        fe_page = FE_PAGE_SAVE;
    }
    if (wdg_button(2, 288, 170, 4, "\x1fLoad (F12)", 1)) {
        fe_scan_save_slots();
        fe_page = FE_PAGE_LOAD;
    }
    if (wdg_button(6, 288, 326, 4, "\x10Return to Game (Esc)", 1)) fe_page = FE_PAGE_GAME;
}
