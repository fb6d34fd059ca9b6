// The PC menu and story screens.
#pragma once
#include "pc/fe.h"

constexpr int SCREEN_TITLE_IMAGE = 299;   // MAINDAT
constexpr int SCREEN_TITLE_PALETTE = 300; // MAINDAT
constexpr int SCREEN_MAP_NAME_MAX = 32;

// The custom maps' names as the setup shows them, read on its first visit
// and kept for the run.
extern char custom_map_names[FE_CUSTOM_SCENARIOS][SCREEN_MAP_NAME_MAX + 1];

void fe_screen_title();
void fe_screen_main_menu();
void fe_screen_single_player();
void fe_screen_campaign_select();
void fe_screen_load_game();
void fe_screen_custom_setup();
void fe_screen_briefing();
void fe_screen_campaign_end();
void fe_screen_credits();
void fe_screen_settings_overlay();
void fe_screen_act_intro();
