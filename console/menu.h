// Menus: the menu screens and their actions (the model is in menudata.h,
// the drawing in menudraw.h).
// The flow opens the title menu and the pause menu, ticks them and acts on
// their result codes; the custom-game and campaign choices are read there.
#pragma once
#include <cstdint>

struct InputFrame;

// Result codes of menu_input_tick (also left in menu_result by actions).
enum MenuResult : int32_t {
    MRES_NONE = 0, // no menu open
    MRES_STAY = 1,
    MRES_CLOSE = 2,
    MRES_RESTART = 3,
    MRES_SURRENDER = 4,
    MRES_QUIT = 5,
    MRES_PASSWORD = 6,
    MRES_CAMPAIGN = 8,
    MRES_CUSTOM = 9,
    MRES_CREDITS = 10,
    MRES_LOAD = 11,
    MRES_VIDEO = 12,
};

constexpr int32_t MENU_TITLE = 0;
constexpr int32_t MENU_PAUSE = 12;
constexpr int32_t MENU_UNIT_LIST = 27;
constexpr int LOAD_PATH_MAX = 256;

// Navigation state: the open menu (-1 none), title mode, the pending result.
extern int32_t menu_current;
extern int32_t menu_title_mode;
extern int32_t menu_result;

// The custom-game choices (scenario number, -1 a random map; the others the
// chosen index of their radio set, 0 its head), the campaign choice, the save
// to load and the game speed 0-6 that resuming a game posts.
extern int32_t custom_scenario_choice, custom_side_choice, custom_resources_choice;
extern int32_t custom_units_choice, custom_opponents_choice, custom_era_choice;
extern int32_t campaign_side_choice, campaign_first_map;
extern char load_path[LOAD_PATH_MAX];
extern int32_t game_speed_setting;
// The video a video password chose.
extern int32_t chosen_video_entry;
// Written by the flow for the menus: a custom game is paused; the mission
// whose objectives the pause menu shows (-1 none).
extern int32_t menu_custom_game;
extern int32_t objectives_mission;

void menu_open_title();
void menu_open_ingame(int32_t id);
void menu_close();
bool menu_is_unit_list();
bool menu_title_idle();
int32_t menu_input_tick(const InputFrame *in);

// The production list of menu 27 (rows, count and header in menudata.h).
// Until the menu items exist: the list item's value (the selected row), and
// the row the hit test answers (-1 none).
extern int32_t unit_list_selected;
extern int32_t unit_list_row_answer;
void menu_set_unit_list(const char *const *rows, int32_t count, int32_t selected, int32_t header_flag);
// The row of menu 27's list under the point (pixels), or -1.
int32_t menu_unit_list_row_at(int32_t x, int32_t y);
// The password of a campaign mission (index 2 x mission + side, 28 more for
// the expansion), "" for none.
const char *menu_mission_password(int32_t mission);
