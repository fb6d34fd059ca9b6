// The PC in-game menu: the pages drawn over the held game.
#pragma once
#include <cstdint>

// In-game menu pages besides those the state machine itself looks at.
constexpr int32_t GMENU_PAGE_END = 2;
constexpr int32_t GMENU_PAGE_OPTIONS = 3;
constexpr int32_t GMENU_PAGE_SOUND = 4;
constexpr int32_t GMENU_PAGE_SPEED = 5;
constexpr int32_t GMENU_PAGE_OBJECTIVES = 6;
constexpr int32_t GMENU_PAGE_CONFIRM = 9;

// What the confirmation page ends the scenario with.
enum GmenuAction : int32_t {
    GMENU_RESTART = 0,
    GMENU_SURRENDER = 1,
    GMENU_QUIT_TO_MENU = 2,
    GMENU_EXIT_PROGRAM = 3,
};
extern int32_t confirm_action;

// The handler of state 8: draws page fe_page (1..9; any other page draws nothing).
void fe_screen_game_menu();
