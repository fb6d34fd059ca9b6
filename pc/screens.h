// The PC menu and story screens.
#pragma once

constexpr int SCREEN_TITLE_IMAGE = 299;   // MAINDAT
constexpr int SCREEN_TITLE_PALETTE = 300; // MAINDAT

void fe_screen_title();
void fe_screen_main_menu();
void fe_screen_single_player();
void fe_screen_campaign_select();
void fe_screen_load_game();
void fe_screen_custom_setup();
void fe_screen_briefing();
void fe_screen_campaign_end();
void fe_screen_credits();
// Runs on top of another screen: it draws the one named by fe_state_under below itself and goes
// back to that state when closed.
void fe_screen_settings_overlay();
void fe_screen_act_intro();
