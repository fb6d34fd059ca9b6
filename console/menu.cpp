// Menus. Until the menu screens land, the title menu answers Enter with the
// custom game and the in-game menus close on Esc or F10; nothing is drawn.
#include "console/menu.h"

#include "console/program.h"

int32_t menu_current = -1;
int32_t menu_title_mode = 0;
int32_t menu_result = MRES_STAY;

int32_t custom_scenario_choice = 0, custom_side_choice = 0, custom_resources_choice = 0;
int32_t custom_units_choice = 0, custom_opponents_choice = 0, custom_era_choice = 0;
int32_t campaign_side_choice = 0, campaign_first_map = 1046;
char load_path[LOAD_PATH_MAX] = {};
int32_t game_speed_setting = 6;
int32_t chosen_video_entry = 0;
int32_t menu_custom_game = 0;
int32_t objectives_mission = -1;

// stand-in: menu_open_title
void menu_open_title() {
    menu_title_mode = 1;
    menu_result = MRES_STAY;
    menu_current = MENU_TITLE;
}

// stand-in: menu_open_ingame
void menu_open_ingame(int32_t id) {
    menu_title_mode = 0;
    menu_result = MRES_STAY;
    menu_current = id;
}

// stand-in: menu_close
void menu_close() {
    menu_current = -1;
}

// stand-in: menu_is_unit_list
bool menu_is_unit_list() {
    return menu_current == MENU_UNIT_LIST;
}

// stand-in: menu_title_idle
bool menu_title_idle() {
    return menu_title_mode && menu_current == MENU_TITLE;
}

// stand-in: menu_input_tick
int32_t menu_input_tick(const InputFrame *in) {
    if (menu_current < 0) return MRES_NONE;
    if (menu_result == MRES_STAY) {
        if (menu_title_mode && in->key == KEY_RETURN) menu_result = MRES_CUSTOM;
        if (!menu_title_mode && (in->key == KEY_ESCAPE || in->key == KEY_F10)) menu_result = MRES_CLOSE;
    }
    const int32_t r = menu_result;
    menu_result = MRES_STAY;
    if (r != MRES_STAY) menu_current = -1;
    return r;
}

// stand-in: menu_render
void menu_render() {}

// stand-in: menu_set_sheets
void menu_set_sheets(const VramSheet *, const VramSheet *, const VramSheet *) {}

// stand-in: menu_mission_password
const char *menu_mission_password(int32_t mission) {
    // The mission passwords by campaign and side, entry 0 first.
    static constexpr const char *WORDS[4][14] = {
        {"QJWPKX", "ZXBQJV", "JKWQPZ", "XQVJBK", "PWJZQX", "KQXJW", "VJQXZP", "BXJKQW", "WZQJXB", "QPXVJK",
         "JXWBQZ", "ZJPQXW", "XKJVQB", "KPQJZX"},
        {"QXJZ", "WKQPJV", "JBXQWK", "ZQKJPX", "XWJQVB", "PJZXKQ", "QVWJXZ", "KJXPQB", "BQZJWX", "JWPXQZ",
         "VXQKJW", "ZPJQBX", "XJBWZQ", "WQXKPJ"},
        {"QZKBXJ", "JQPWXB", "XZKQJP", "KWJXQZ", "PQJBZX", "ZWXJKQ", "BJQXPW", "WXZQJK", "QKBJXV", "JZXWQP",
         "XPWJQZ", "VQJKXW"},
        {"KZJQWX", "QJXBPZ", "ZKWXJQ", "JPZQXK", "XBQZWJ", "WJKZQP", "PXJWZQ", "QWZPXJ", "BZQXJK", "JXQW",
         "ZQWBJX", "XJZKPQ"},
    };
    static constexpr int COUNTS[4] = {14, 14, 12, 12};
    if (mission < 0) return "";
    const int group = mission <= 27 ? mission & 1 : 2 + (mission & 1);
    const int entry = mission <= 27 ? mission / 2 : mission / 2 - 14;
    if (entry >= COUNTS[group]) return "";
    return WORDS[group][entry];
}
