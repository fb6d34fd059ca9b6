// The PC menu and story screens.
#include "pc/screens.h"

#include <cstdio>
#include <cstring>

#include "engine/res.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/wdg.h"

char custom_map_names[FE_CUSTOM_SCENARIOS][SCREEN_MAP_NAME_MAX + 1] = {};

namespace {

constexpr const char *ENTER = "\r";
constexpr const char *ESC = "\x10";

constexpr int MENU_X = 208;
constexpr int DESC_BYTES = 32;
constexpr uint32_t MAP_HEAD_BYTES = 128;

bool map_names_read = false;

// A hidden button answering one key.
int key_button(int32_t id, const char *text) {
    return wdg_button(id, WDG_HIDDEN, WDG_HIDDEN, 0, text, 1);
}

// A button whose text is item k of STRDAT (or SNDDAT) entry e, else the built-in one.
int menu_button(int32_t id, int x, int y, int style, const char *listed, const char *builtin,
                int enabled = 1) {
    char text[64];
    return wdg_button(id, x, y, style, fe_button_text(listed, builtin, text), enabled);
}

void go_state(int32_t state) {
    fe_state = state;
    fe_page = 0;
    wdg_invalidate();
}

void start_or_main_menu() {
    if (fe_start_game() != 0) fe_go_main_menu();
}

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name of custom map n from the first bytes of its scenario file: the
// first DESC section lying whole within them, else "Map <n + 1>".
void read_map_name(int32_t n) {
    char *name = custom_map_names[n];
    std::snprintf(name, SCREEN_MAP_NAME_MAX + 1, "Map %d", int(n + 1));
    uint8_t head[MAP_HEAD_BYTES];
    const uint64_t got = res_read(FE_CUSTOM_MAPS + uint32_t(n), 0, head, sizeof head);
    const uint64_t have = got < sizeof head ? got : sizeof head;
    uint64_t at = 0;
    while (at + 8 <= have) {
        const uint64_t length = le32(head + at + 4);
        if (std::memcmp(head + at, "DESC", 4) == 0 && at + 8 + DESC_BYTES <= have) {
            std::memcpy(name, head + at + 8, DESC_BYTES);
            name[DESC_BYTES] = '\0';
            return;
        }
        at += length + 8;
    }
}

void read_map_names() {
    if (map_names_read) return;
    map_names_read = true;
    for (int32_t n = 0; n < FE_CUSTOM_SCENARIOS; ++n) read_map_name(n);
}

// One row of the custom setup: its label and its selector.
void setup_row(int y, int label_item, const char *label, int32_t id, const char *shown, int32_t *value,
               int32_t count) {
    wdg_label(3, 142, y + 4, fe_text_or(fe_snd_string(0, label_item), label), 1, -1);
    wdg_selector(id, 150, y, 340, shown, value, count);
}

constexpr const char *RACE_CHOICES[3] = {"Map Default", "Valdane", "Grohk"};
constexpr const char *RESOURCE_CHOICES[4] = {"Map Default", "Low", "Medium", "High"};
constexpr const char *TILESET_CHOICES[5] = {"Map Default", "Forest", "Winter", "Wasteland", "Swamp"};
constexpr const char *UNIT_CHOICES[2] = {"Map Default", "One Worker Only"};

// The choice shown for a value, which the selector may hold out of range
// until its first step.
const char *choice(const char *const *choices, int32_t count, int32_t value) {
    return choices[((value % count) + count) % count];
}

// The briefing picture of a base-game mission, by side.
int briefing_image(int32_t mission, int32_t race) {
    const int first[4] = {369, 375, 376, 377}, second[4] = {370, 371, 372, 373};
    const int band = mission <= 3 ? 0 : mission <= 6 ? 1 : mission <= 9 ? 2 : 3;
    return race ? second[band] : first[band];
}

} // namespace

void fe_screen_title() {
    wdg_background(ARC_MAINDAT, SCREEN_TITLE_IMAGE, ARC_MAINDAT, SCREEN_TITLE_PALETTE);
}

void fe_screen_main_menu() {
    wdg_background(ARC_REZDAT, 13, ARC_REZDAT, 14);
    if (menu_button(1, MENU_X, 240, 4, fe_string(4, 1), "sSingle Player Game")) {
        go_state(FES_SINGLE_PLAYER);
        return;
    }
    menu_button(2, MENU_X, 276, 4, fe_string(4, 2), "mMulti Player Game", 0);
    menu_button(3, MENU_X, 312, 4, fe_string(4, 3), "rReplay Introduction", 0);
    if (menu_button(4, MENU_X, 348, 4, fe_string(4, 4), "cShow Credits")) {
        briefing_line = 0;
        go_state(FES_CREDITS);
        return;
    }
    if (menu_button(5, MENU_X, 384, 4, fe_string(4, 5), "xExit Program")) fe_quit = 1;
}

void fe_screen_single_player() {
    wdg_background(ARC_REZDAT, 13, ARC_REZDAT, 14);
    if (menu_button(1, MENU_X, 240, 4, fe_snd_string(47, 1), "nNew Campaign")) {
        go_state(FES_CAMPAIGN_SELECT);
        return;
    }
    if (menu_button(2, MENU_X, 276, 4, fe_snd_string(47, 2), "lLoad Game")) {
        fe_scan_save_slots();
        go_state(FES_LOAD_LIST);
        return;
    }
    if (menu_button(3, MENU_X, 312, 4, fe_snd_string(47, 3), "cCustom Scenario")) {
        go_state(FES_CUSTOM_SETUP);
        return;
    }
    const bool back = menu_button(4, MENU_X, 348, 4, fe_snd_string(47, 4), "pPrevious Menu");
    if (key_button(9, ESC) || back) fe_go_main_menu();
}

void fe_screen_campaign_select() {
    wdg_background(ARC_REZDAT, 13, ARC_REZDAT, 14);
    struct Choice {
        int32_t id;
        int y, item;
        const char *builtin;
        int32_t position;
    };
    // Position 0 is the first race's side of a campaign, 1 the second's.
    constexpr Choice choices[4] = {{1, 184, 2, "gGrohk Campaign", 1},
                                   {2, 220, 3, "vValdane Campaign", 0},
                                   {3, 294, 5, "rGrohk Campaign", FE_EXPANSION_FIRST + 1},
                                   {4, 330, 6, "aValdane Campaign", FE_EXPANSION_FIRST}};
    wdg_label(2, 320, 160, fe_text_or(fe_string(6, 1), "Selvane"), 1, 1);
    wdg_label(2, 320, 270, fe_text_or(fe_string(6, 4), "Quorith"), 1, 1);
    for (const Choice &c : choices) {
        if (menu_button(c.id, MENU_X, c.y, 4, fe_string(6, c.item), c.builtin)) {
            fe_campaign_enter_act(c.position);
            return;
        }
    }
    const bool back = menu_button(5, MENU_X, 390, 4, fe_string(6, 7), "pPrevious Menu");
    if (key_button(9, ESC) || back) go_state(FES_SINGLE_PLAYER);
}

void fe_screen_load_game() {
    wdg_background(ARC_REZDAT, 15, ARC_REZDAT, 16);
    wdg_label(1, 320, 40, fe_text_or(fe_string(27, 3), "Load Game"), 1, 1);
    for (int32_t n = 0; n < FE_SAVE_SLOTS; ++n) {
        const char *name = save_slot_names[n];
        char text[64];
        std::snprintf(text, sizeof text, " %d. %s", int(n + 1), name[0] ? name : "-");
        if (wdg_button(10 + n, 238, 100 + 30 * n, 3, text, name[0] ? 1 : 0)) {
            if (fe_load_game(n) != 0) fe_go_main_menu();
            return;
        }
        if (save_slot_selected == n) wdg_label(3, 224, 107 + 30 * n, ">", 0, 0);
    }
    const bool cancel = menu_button(30, 268, 420, 2, fe_string(27, 2), "cCancel");
    if (key_button(31, ESC) || cancel) go_state(FES_SINGLE_PLAYER);
}

void fe_screen_custom_setup() {
    read_map_names();
    wdg_background(ARC_REZDAT, 15, ARC_REZDAT, 16);
    wdg_label(1, 320, 30, fe_text_or(fe_snd_string(0, 4), "Custom Game Setup"), 1, 1);
    const int32_t scenario =
        ((custom_scenario % FE_CUSTOM_SCENARIOS) + FE_CUSTOM_SCENARIOS) % FE_CUSTOM_SCENARIOS;
    setup_row(100, 10, "Scenario:", 1, custom_map_names[scenario], &custom_scenario, FE_CUSTOM_SCENARIOS);
    setup_row(140, 5, "Your Race:", 3, choice(RACE_CHOICES, 3, custom_race), &custom_race, 3);
    setup_row(180, 7, "Resources:", 5, choice(RESOURCE_CHOICES, 4, custom_resources), &custom_resources, 4);
    char count[16] = "Map Default";
    const int32_t opponents = ((custom_opponents % 8) + 8) % 8;
    if (opponents != 0) std::snprintf(count, sizeof count, "%d", int(opponents));
    setup_row(220, 6, "Opponents:", 7, count, &custom_opponents, 8);
    setup_row(260, 8, "Map Tileset:", 9, choice(TILESET_CHOICES, 5, custom_tileset), &custom_tileset, 5);
    setup_row(300, 9, "Units:", 11, choice(UNIT_CHOICES, 2, custom_units), &custom_units, 2);
    if (menu_button(20, 140, 400, 3, fe_snd_string(0, 1), "sStart Game")) {
        campaign_mode = 0;
        start_or_main_menu();
        return;
    }
    const bool cancel = menu_button(21, 336, 400, 3, fe_snd_string(0, 3), "cCancel Game");
    if (key_button(22, ESC) || cancel) go_state(FES_SINGLE_PLAYER);
}

void fe_screen_briefing() {
    const int32_t p = campaign_position;
    const int32_t race = p & 1;
    if (p < FE_EXPANSION_FIRST)
        wdg_background(ARC_MAINDAT, briefing_image(p / 2, race), ARC_MAINDAT, race ? 368 : 367);
    else
        wdg_background(ARC_REZDAT, race ? 28 : 30, ARC_REZDAT, race ? 27 : 32);
    wdg_label(1, 320, 14, fe_string(54, p + 59), 1, 1);
    const int entry = p < FE_EXPANSION_FIRST ? p + 65 : p + 71;
    briefing_lines = wdg_text_block(2, 64, 70, 300, fe_string(entry, 0), 1, briefing_line, 12);
    wdg_label(2, 384, 308, fe_text_or(fe_string(55 + race, 2), "Objectives:"), 0, 0);
    wdg_text_block(3, 384, 330, 232, fe_string(54, p), 1, 0, 6);
    const bool go = menu_button(1, 516, 446, 2, fe_string(55 + race, 1), "Continue");
    if (key_button(2, ESC) || key_button(3, "c") || go) start_or_main_menu();
}

void fe_screen_act_intro() {
    const int32_t p = act_position;
    const int32_t race = p & 1;
    const int32_t t = act_intro_ticks;
    const bool expansion = p >= FE_EXPANSION_FIRST;
    const int32_t mission = p / 2;
    const int32_t act = expansion       ? (mission - 14) / 3
                        : mission <= 3  ? 0
                        : mission <= 6  ? 1
                        : mission >= 11 ? 3
                                        : 2;
    wdg_hash_int(t < 60 ? 1 : 0);
    wdg_hash_int(t >= 180 ? 1 : 0);
    wdg_background(ARC_REZDAT, (expansion ? 96 : 19) + 2 * act + race, ARC_REZDAT, 17);
    const int32_t b = expansion ? (race ? 16 : 24) : 8 * race;
    if (t < 60 || t >= 180) {
        const int style = t < 60 ? 3 : 0;
        if (t < 60 && wdg_is_drawing()) gfx_fill_rect(0, 0, GFX_W, GFX_H, gfx_nearest_color(0, 0, 0));
        wdg_label(1, 320, 173, fe_string(62, b + 2 * act), style, 1);
        wdg_label(0, 320, 215, fe_string(62, b + 2 * act + 1), style, 1);
    }
    const bool go = menu_button(1, 455, 440, 2, fe_string(22, 1), "Continue");
    const bool keys = key_button(2, ENTER) || key_button(3, ESC);
    if (!wdg_is_drawing() && (go || keys || t >= 400)) fe_campaign_enter_briefing(p);
}

void fe_screen_campaign_end() {
    const int32_t race = campaign_position & 1;
    const int32_t expansion = campaign_position >= FE_EXPANSION_FIRST ? 1 : 0;
    wdg_background(ARC_REZDAT, 29, ARC_REZDAT, 31);
    wdg_text_block(2, 60, 40, 300, fe_string(93, race + 2 * expansion), 1, 0, 24);
    const bool go = wdg_button(1, 516, 446, 2, "\rContinue", 1);
    if (key_button(2, ESC) || go) fe_go_main_menu();
}

void fe_screen_credits() {
    wdg_background(ARC_REZDAT, 15, ARC_REZDAT, 16);
    const int32_t first = briefing_line / 30;
    wdg_hash_int(first);
    const int lines = wdg_text_block(3, 120, 40, 400, fe_string(58, 0), 1, first, 26);
    if (lines > 0 && first >= lines) briefing_line = 0;
    const bool go = wdg_button(1, 516, 446, 2, fe_text_or(fe_string(57, 1), "\rContinue"), 1);
    if (key_button(2, ESC) || go) fe_go_main_menu();
}

void fe_screen_settings_overlay() {
    // The game's picture under the panel is the backdrop's, not a handler's.
    if (wdg_is_drawing() && fe_state_under != FES_SETTINGS && fe_state_under != FES_GAME)
        if (const FeScreen under = fe_screen_of(fe_state_under)) under();
    cfg_screen_settings();
    if (!wdg_is_drawing() && cfg_settings_closed()) {
        fe_state = fe_state_under;
        wdg_invalidate();
        if (fe_state == FES_GAME) hud_invalidate();
    }
}
