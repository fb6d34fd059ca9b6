// The PC in-game menu.
#include "pc/gmenu.h"

#include "engine/snd.h"
#include "pc/fe.h"
#include "pc/wdg.h"

int32_t confirm_action = GMENU_RESTART;

namespace {

// Panels sit over the middle of the map view.
constexpr int CX = 400, CY = 240;
constexpr int BUTTON_X = 288;
constexpr int32_t VOLUME_MAX = 255;
constexpr int32_t SPEED_MAX = 6;
constexpr int SFX_FULL = 16383, MUSIC_FULL = 12288;
// The confirmation texts of each action.
constexpr int CONFIRM_ENTRY[4] = {15, 18, 19, 14};
constexpr int CUSTOM_OBJECTIVES = 58;

void heading(int y, int entry, int item, const char *builtin) {
    wdg_label(2, CX, y, fe_text_or(fe_string(entry, item), builtin), 1, 1);
}

// A page button of style 4 at the menu's column.
int page_button(int32_t id, int y, int entry, int item, const char *builtin) {
    char text[64];
    return wdg_button(id, BUTTON_X, y, 4, fe_button_text(fe_string(entry, item), builtin, text), 1);
}

int small_button(int32_t id, int x, int y, int entry, int item, const char *builtin) {
    char text[64];
    return wdg_button(id, x, y, 2, fe_button_text(fe_string(entry, item), builtin, text), 1);
}

void page_menu() {
    wdg_panel(0, CX, CY);
    heading(108, 7, 8, "Game Menu");
    if (page_button(1, 136, 7, 2, "\x1eSave (F11)")) {
        fe_scan_save_slots();
        save_slot_selected = -1;
        fe_page = FE_PAGE_SAVE;
    } else if (page_button(2, 170, 7, 3, "\x1fLoad (F12)")) {
        fe_scan_save_slots();
        fe_page = FE_PAGE_LOAD;
    } else if (page_button(3, 204, 7, 4, "\x18Options (F5)")) {
        fe_page = GMENU_PAGE_OPTIONS;
    } else if (page_button(4, 238, 7, 6, "oScenario Objectives")) {
        fe_page = GMENU_PAGE_OBJECTIVES;
    } else if (page_button(5, 272, 7, 7, "eEnd Scenario")) {
        fe_page = GMENU_PAGE_END;
    } else if (page_button(6, 326, 7, 1, "\x10Return to Game (Esc)")) {
        fe_page = FE_PAGE_GAME;
    }
}

void page_end() {
    wdg_panel(0, CX, CY);
    heading(108, 9, 8, "End Scenario");
    struct Choice {
        int y, item;
        const char *builtin;
        GmenuAction action;
    };
    constexpr Choice CHOICES[4] = {{136, 2, "rRestart Scenario", GMENU_RESTART},
                                   {170, 5, "sSurrender", GMENU_SURRENDER},
                                   {204, 6, "qQuit to Menu", GMENU_QUIT_TO_MENU},
                                   {238, 7, "xExit Program", GMENU_EXIT_PROGRAM}};
    for (int i = 0; i < 4; ++i) {
        const Choice &c = CHOICES[i];
        if (page_button(1 + i, c.y, 9, c.item, c.builtin)) {
            confirm_action = c.action;
            fe_page = GMENU_PAGE_CONFIRM;
            return;
        }
    }
    if (page_button(5, 326, 9, 1, "\x10Previous (Esc)")) fe_page = FE_PAGE_MENU;
}

void page_options() {
    wdg_panel(0, CX, CY);
    heading(108, 10, 5, "Game Options");
    if (page_button(1, 150, 10, 2, "\x1aSound (F7)"))
        fe_page = GMENU_PAGE_SOUND;
    else if (page_button(2, 184, 10, 3, "\x1bSpeeds (F8)"))
        fe_page = GMENU_PAGE_SPEED;
    else if (page_button(3, 326, 10, 1, "\x10Previous (Esc)"))
        fe_page = FE_PAGE_MENU;
}

void page_sound() {
    wdg_panel(4, CX, CY);
    heading(78, 11, 7, "Sound Options");
    wdg_label(3, 270, 112, fe_text_or(fe_string(11, 9), "Digital Volume"), 1, 0);
    if (wdg_slider(1, 290, 130, &fe_digital_volume, VOLUME_MAX))
        sfx_volume = fe_digital_volume * SFX_FULL / VOLUME_MAX;
    wdg_label(3, 270, 162, fe_text_or(fe_string(11, 10), "CD Audio Volume"), 1, 0);
    if (wdg_slider(2, 290, 180, &fe_cd_volume, VOLUME_MAX))
        music_volume = fe_cd_volume * MUSIC_FULL / VOLUME_MAX;
    // The sound module reads these options as they are: a toggle counts at once.
    char text[64];
    wdg_checkbox(3, 270, 220, fe_button_text(fe_string(11, 4), "uUnit Speech On", text),
                 &sound_enable_notices);
    wdg_checkbox(4, 270, 246, fe_button_text(fe_string(11, 5), "aUnit Acknowledgements On", text),
                 &sound_enable_voices);
    wdg_checkbox(5, 270, 272, fe_button_text(fe_string(11, 6), "bBuilding Sounds On", text),
                 &sound_enable_buildings);
    const int ok = small_button(6, 347, 360, 11, 1, "oOK");
    if (wdg_button(7, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1) || ok) fe_page = GMENU_PAGE_OPTIONS;
}

void page_speed() {
    wdg_panel(1, CX, CY);
    heading(126, 13, 3, "Speed Settings");
    wdg_label(3, 290, 170, fe_text_or(fe_string(13, 4), "Game Speed"), 1, 0);
    // The engine gets the speed as a command when the game resumes.
    if (wdg_slider(1, 314, 190, &fe_speed_mirror, SPEED_MAX)) game_speed_option = fe_speed_mirror;
    wdg_label(4, 296, 214, "slow", 2, 0);
    wdg_label(4, 486, 214, "fast", 2, -1);
    const int ok = small_button(2, 347, 300, 13, 1, "oOK");
    if (wdg_button(3, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1) || ok) fe_page = GMENU_PAGE_OPTIONS;
}

void page_objectives() {
    wdg_panel(0, CX, CY);
    heading(108, 53, 2, "SCENARIO");
    heading(126, 53, 3, "OBJECTIVES");
    wdg_text_block(3, 290, 156, 220, fe_string(54, campaign_mode ? campaign_position : CUSTOM_OBJECTIVES), 1,
                   0, 10);
    if (page_button(1, 326, 53, 1, "\x10Previous (Esc)")) fe_page = FE_PAGE_MENU;
}

void page_confirm() {
    const int32_t action = confirm_action >= 0 && confirm_action < 4 ? confirm_action : GMENU_RESTART;
    const int entry = CONFIRM_ENTRY[action];
    wdg_panel(3, CX, CY);
    for (int i = 0; i < 3; ++i) wdg_label(3, CX, 196 + 16 * i, fe_string(entry, 3 + i), 1, 1);
    if (wdg_button(1, 270, 256, 2, fe_string(entry, 1), 1)) {
        fe_page = FE_PAGE_GAME;
        switch (action) {
        case GMENU_RESTART:
            if (fe_start_game() != 0) fe_go_main_menu();
            break;
        case GMENU_SURRENDER:
            mission_outcome = -1;
            fe_state = FES_OUTCOME;
            fe_page = 0;
            wdg_invalidate();
            break;
        case GMENU_QUIT_TO_MENU:
            fe_go_main_menu();
            break;
        default:
            fe_quit = 1;
            break;
        }
        return;
    }
    if (small_button(2, 424, 256, entry, 2,
                     "\x10"
                     "Cancel (Esc)"))
        fe_page = GMENU_PAGE_END;
}

} // namespace

void fe_screen_game_menu() {
    switch (fe_page) {
    case FE_PAGE_MENU:
        page_menu();
        break;
    case GMENU_PAGE_END:
        page_end();
        break;
    case GMENU_PAGE_OPTIONS:
        page_options();
        break;
    case GMENU_PAGE_SOUND:
        page_sound();
        break;
    case GMENU_PAGE_SPEED:
        page_speed();
        break;
    case GMENU_PAGE_OBJECTIVES:
        page_objectives();
        break;
    case FE_PAGE_SAVE:
    case FE_PAGE_LOAD:
        fe_save_load_dialog(fe_page == FE_PAGE_SAVE ? 1 : 0);
        break;
    case GMENU_PAGE_CONFIRM:
        page_confirm();
        break;
    default:
        break;
    }
}
