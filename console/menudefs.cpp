// The built-in menus, item by item, as stored: boxes and text places before
// the layout pass moves them, centred texts with only their row (the pass
// computes the column). Item indices matter to the screens (the scroll bars,
// the name-entry group), so every list keeps its end markers in place.
#include "console/menudefs.h"

#include "console/card.h"

char menu_title_password[MENU_PASSWORD_CHARS + 1] = "        ";
char menu_game_password[MENU_PASSWORD_CHARS + 1] = "        ";
char menu_save_name[MENU_SAVE_NAME_CHARS + 1] = "            ";

namespace {

struct Box {
    int x0, y0, x1, y1;
};
constexpr Box NO_BOX = {0, 0, 0, 0};

constexpr uint32_t BOX = MIF_BOX, BTN = MIF_BUTTON, BIG = MIF_BIG_FONT, SLIDER = MIF_SLIDER,
                   GROUP = MIF_GROUP, RADIO = MIF_RADIO, HEAD = MIF_RADIO_HEAD, TOGGLE = MIF_TOGGLE,
                   LIST = MIF_LIST, GRID = MIF_LETTER_GRID, BAR = MIF_SCROLL_BAR, VIEW = MIF_CHOICE_VIEW,
                   CEN = MIF_CENTRED, POPUP = MIF_POPUP, CONS = MIF_CONSONANTS, INERT = MIF_INERT,
                   FLOW = MIF_FLOW;

// The password grids' code: typing is handled by the grid itself, the code
// does nothing.
constexpr int PASSWORD_FIELD = 3;

// An item showing UI text `id` (-1: none).
constexpr MenuItem ui(uint32_t flags, Box b, int col, int row, int id, int action = 0, int option = 0) {
    return {flags,        int8_t(col), int8_t(row), int8_t(b.x0),    int8_t(b.y0),    int8_t(b.x1),
            int8_t(b.y1), int16_t(id), nullptr,     uint8_t(action), uint8_t(option), 0};
}

// An item showing a literal or a buffer.
constexpr MenuItem str(uint32_t flags, Box b, int col, int row, const char *text, int action = 0) {
    return {flags,
            int8_t(col),
            int8_t(row),
            int8_t(b.x0),
            int8_t(b.y0),
            int8_t(b.x1),
            int8_t(b.y1),
            -1,
            text,
            uint8_t(action),
            0,
            0};
}

constexpr MenuItem END = {MIF_END, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0, 0};

} // namespace

// 0: the title menu. The password group holds the consonant grid.
constinit const MenuItem menudef_title[] = {
    ui(BIG | CEN, NO_BOX, 0, 6, 482),
    ui(BOX | BTN | CEN, {4, 10, 33, 12}, 0, 11, 551, MACT_NEW_GAME_MENU),
    ui(BOX | BTN | CEN, {4, 14, 33, 16}, 0, 15, 484, MACT_TITLE_LOAD_MENU),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 18, 33, 20}, 0, 19, 485),
    str(BOX | BIG | GRID | CEN | CONS, {8, 11, 29, 23}, 0, 21, menu_title_password, PASSWORD_FIELD),
    END,
    ui(BOX | BTN | CEN, {4, 22, 33, 24}, 0, 23, 491, MACT_TITLE_OPTIONS_MENU),
    ui(CEN, NO_BOX, 0, 29, 492),
    END,
};

// 1: new game, campaign or custom.
constinit const MenuItem menudef_new_game[] = {
    ui(BIG | CEN, NO_BOX, 0, 6, 551),
    ui(BOX | BTN | CEN, {4, 13, 33, 15}, 0, 14, 483, MACT_CAMPAIGN_MENU),
    ui(BOX | BTN | CEN, {4, 19, 33, 21}, 0, 20, 489, MACT_CUSTOM_MENU),
    ui(CEN, NO_BOX, 0, 29, 492),
    END,
};

// 2: the campaign and side; the first button of each campaign is side 1.
constinit const MenuItem menudef_campaign[] = {
    ui(BIG | CEN, NO_BOX, 0, 4, 483),
    ui(CEN, NO_BOX, 0, 7, 552),
    ui(BOX | BTN | CEN, {4, 9, 33, 11}, 0, 10, 494, MACT_CAMPAIGN_START),
    ui(BOX | BTN | CEN, {4, 12, 33, 14}, 0, 13, 495, MACT_CAMPAIGN_START + 1),
    ui(CEN, NO_BOX, 0, 18, 553),
    ui(BOX | BTN | CEN, {4, 20, 33, 22}, 0, 21, 494, MACT_CAMPAIGN_START + 2),
    ui(BOX | BTN | CEN, {4, 23, 33, 25}, 0, 24, 495, MACT_CAMPAIGN_START + 3),
    ui(CEN, NO_BOX, 0, 27, 492),
    END,
};

// 4: the custom game.
constinit const MenuItem menudef_custom[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 487),
    ui(BIG | CEN, NO_BOX, 0, 5, 488),
    ui(BOX | BTN | CEN, {4, 9, 33, 11}, 0, 10, 504, MACT_CUSTOM_OPTIONS_MENU),
    ui(BOX | BTN | CEN, {4, 14, 33, 16}, 0, 15, 532, MACT_SCENARIO_MENU),
    ui(BOX | BTN | CEN, {4, 19, 33, 21}, 0, 20, 531, MACT_CUSTOM_START),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 5: the custom game's options: five popup radio sets, each after the
// choice view that shows its choice; choice 0 (UI 506) keeps the map's own
// setting. The opponents' set is laid out as a flow.
constinit const MenuItem menudef_custom_options[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 504),
    // Side.
    ui(VIEW, {19, 6, 27, 8}, 19, 7, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 6, 17, 8}, 0, 7, 505),
    ui(BOX | RADIO | HEAD | CEN, {0, 9, 21, 15}, 0, 10, 506, MACT_SET_SIDE),
    ui(RADIO | CEN, {0, 0, 21, 0}, 0, 12, 507),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 14, 508),
    END,
    // Resources.
    ui(VIEW, {19, 10, 27, 12}, 19, 11, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 10, 17, 12}, 0, 11, 509),
    ui(BOX | RADIO | HEAD | CEN, {0, 13, 21, 21}, 0, 14, 506, MACT_SET_RESOURCES),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 16, 511),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 18, 512),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 20, 513),
    END,
    // Start units.
    ui(VIEW, {19, 14, 27, 16}, 19, 15, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 14, 17, 16}, 0, 15, 514),
    ui(BOX | RADIO | HEAD | CEN, {0, 17, 21, 21}, 0, 18, 506, MACT_SET_UNITS),
    ui(RADIO | CEN, {0, 0, 21, 0}, 0, 20, 515),
    END,
    // Opponents: one on the first and last rows, two on the middle ones.
    ui(VIEW, {19, 18, 27, 20}, 19, 19, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 18, 17, 20}, 0, 19, 516),
    ui(BOX | RADIO | HEAD | CEN | FLOW, {0, 9, 21, 17}, 0, 10, 506, MACT_SET_OPPONENTS),
    ui(RADIO | CEN | FLOW, {1, 0, 20, 0}, 0, 12, 517),
    ui(RADIO | CEN | FLOW, {1, 0, 7, 0}, 0, 13, 518),
    ui(RADIO | CEN | FLOW, {13, 0, 20, 0}, 0, 13, 519),
    ui(RADIO | CEN | FLOW, {1, 0, 20, 0}, 0, 14, 520),
    ui(RADIO | CEN | FLOW, {1, 0, 7, 0}, 0, 15, 521),
    ui(RADIO | CEN | FLOW, {13, 0, 20, 0}, 0, 15, 522),
    ui(RADIO | CEN | FLOW, {1, 0, 20, 0}, 0, 16, 523),
    END,
    // Era.
    ui(VIEW, {19, 22, 27, 24}, 19, 23, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {4, 22, 17, 24}, 0, 23, 524),
    ui(BOX | RADIO | HEAD | CEN, {0, 11, 21, 21}, 0, 12, 506, MACT_SET_ERA),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 14, 525),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 16, 526),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 18, 527),
    ui(RADIO | CEN, {0, 0, 20, 0}, 0, 20, 528),
    END,
    ui(CEN, NO_BOX, 0, 26, 492),
    END,
};

// 6: the scenario list with its scroll bar (item 3), the chosen scenario's
// description and the size filter.
constinit const MenuItem menudef_scenario[] = {
    ui(BIG | CEN, NO_BOX, 0, 2, 496),
    ui(BIG | CEN, NO_BOX, 0, 5, 497),
    ui(BOX | LIST, {6, 8, 28, 14}, 0, 0, -1, MACT_PICK_SCENARIO),
    ui(BOX | BAR, {29, 8, 31, 14}, 0, 0, -1),
    str(BOX, {2, 15, 35, 20}, 3, 16, scenario_info_text),
    ui(VIEW, NO_BOX, 20, 22, -1),
    ui(BOX | BTN | GROUP | CEN | POPUP, {3, 21, 18, 23}, 0, 22, 534),
    ui(BOX | RADIO | HEAD | CEN, {2, 14, 19, 20}, 0, 15, 535, MACT_SET_SIZE_FILTER),
    str(RADIO | CEN, {2, 0, 19, 0}, 0, 16, "32x32"),
    str(RADIO | CEN, {2, 0, 19, 0}, 0, 17, "64x64"),
    str(RADIO | CEN, {2, 0, 19, 0}, 0, 18, "96x96"),
    str(RADIO | CEN, {2, 0, 19, 0}, 0, 19, "128x128"),
    END,
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 15: the title menu's options.
constinit const MenuItem menudef_title_options[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 491),
    ui(BOX | BTN | CEN, {4, 7, 33, 9}, 0, 8, 695, MACT_SETTINGS_MENU),
    ui(BOX | BTN | CEN, {4, 12, 33, 14}, 0, 13, 550, MACT_CREDITS),
    ui(BOX | BTN | CEN, {4, 17, 33, 19}, 0, 18, 555, MACT_HINTS_MENU),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 22: the hints page; item 4 is the page's scroll bar.
constinit const MenuItem menudef_hints[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 555),
    ui(BOX | BTN | CEN, {23, 18, 30, 20}, 0, 19, 619, MACT_NEXT_HINT),
    str(BOX, {4, 18, 14, 20}, 5, 19, page_counter_text),
    ui(BOX | LIST | INERT, {4, 7, 30, 17}, 0, 0, -1),
    ui(BOX | BAR, {31, 7, 33, 20}, 0, 0, -1),
    ui(BOX | BTN | CEN, {15, 18, 22, 20}, 0, 19, 618, MACT_PREV_HINT),
    str(BIG, NO_BOX, 0, 5, " "),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 12: the pause menu, the root in game; its password group has a field of
// its own.
constinit const MenuItem menudef_pause[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 747),
    ui(BOX | BTN | CEN, {7, 5, 30, 7}, 0, 6, 563, MACT_SAVE_MENU),
    ui(BOX | BTN | CEN, {7, 9, 30, 11}, 0, 10, 564, MACT_LOAD_MENU),
    ui(BOX | BTN | GROUP | CEN | POPUP, {7, 13, 30, 15}, 0, 14, 485),
    str(BOX | BIG | GRID | CEN | CONS, {5, 8, 32, 20}, 0, 18, menu_game_password, PASSWORD_FIELD),
    END,
    ui(BOX | BTN | CEN, {7, 17, 30, 19}, 0, 18, 491, MACT_OPTIONS_MENU),
    ui(BOX | BTN | CEN, {7, 21, 30, 23}, 0, 22, 570, MACT_END_MENU),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 16: the game's options.
constinit const MenuItem menudef_game_options[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 491),
    ui(BOX | BTN | CEN, {4, 10, 33, 12}, 0, 11, 695, MACT_SETTINGS_MENU),
    ui(BOX | BTN | CEN, {4, 14, 33, 16}, 0, 15, 616, MACT_OBJECTIVES_MENU),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 17: settings; each toggle shows its own text off and the next item's on.
constinit const MenuItem menudef_settings[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 695),
    ui(BOX | BTN | CEN, {4, 7, 33, 9}, 0, 8, 696, MACT_SPEED_MENU),
    ui(BOX | BTN | CEN, {4, 11, 33, 13}, 0, 12, 697, MACT_SOUND_MENU),
    ui(CEN, {2, 0, 22, 0}, 0, 16, 608),
    ui(BOX | TOGGLE | CEN, {23, 15, 35, 17}, 0, 16, 604, 0, OPT_FOG),
    ui(CEN, {23, 15, 35, 17}, 0, 16, 605),
    ui(CEN, {2, 0, 22, 0}, 0, 20, 609),
    ui(BOX | TOGGLE | CEN, {23, 19, 35, 21}, 0, 20, 610, 0, OPT_HIDE_OVERLAY),
    ui(CEN, {21, 19, 33, 21}, 0, 20, 611),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 18: the two speeds, sliders with "-" and "+" at their ends.
constinit const MenuItem menudef_speeds[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 696),
    ui(BOX | SLIDER, {18, 8, 33, 10}, 0, 0, -1, 0, OPT_SPARE),
    ui(CEN, {4, 0, 17, 0}, 0, 9, 593),
    str(0, NO_BOX, 19, 9, "-"),
    str(0, NO_BOX, 32, 9, "+"),
    ui(BOX | SLIDER, {18, 14, 33, 16}, 0, 0, -1, 0, OPT_GAME_SPEED),
    ui(CEN, {4, 0, 17, 0}, 0, 15, 600),
    str(0, NO_BOX, 19, 15, "-"),
    str(0, NO_BOX, 32, 15, "+"),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 19: sound: two volume sliders and three on/off toggles.
constinit const MenuItem menudef_sound[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 697),
    ui(BOX | SLIDER, {18, 6, 33, 8}, 0, 0, -1, 0, OPT_MUSIC_VOLUME),
    ui(0, NO_BOX, 4, 7, 596),
    str(0, NO_BOX, 19, 7, "-"),
    str(0, NO_BOX, 32, 7, "+"),
    ui(BOX | SLIDER, {18, 10, 33, 12}, 0, 0, -1, 0, OPT_SFX_VOLUME),
    ui(0, NO_BOX, 4, 11, 599),
    str(0, NO_BOX, 19, 11, "-"),
    str(0, NO_BOX, 32, 11, "+"),
    ui(0, NO_BOX, 4, 14, 603),
    ui(BOX | TOGGLE | CEN, {21, 13, 33, 15}, 0, 14, 604, 0, OPT_NOTICE_SOUNDS),
    ui(CEN, {21, 13, 33, 15}, 0, 14, 605),
    ui(0, NO_BOX, 4, 17, 606),
    ui(BOX | TOGGLE | CEN, {21, 16, 33, 18}, 0, 17, 604, 0, OPT_VOICES),
    ui(CEN, {21, 16, 33, 18}, 0, 17, 605),
    ui(0, NO_BOX, 4, 20, 607),
    ui(BOX | TOGGLE | CEN, {21, 19, 33, 21}, 0, 20, 604, 0, OPT_BUILDING_SOUNDS),
    ui(CEN, {21, 19, 33, 21}, 0, 20, 605),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 20: ending a campaign game: restart, surrender, quit.
constinit const MenuItem menudef_end_campaign[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 570),
    ui(BOX | BTN | CEN, {4, 8, 33, 10}, 0, 9, 613, MACT_ASK_RESTART),
    ui(BOX | BTN | CEN, {4, 12, 33, 14}, 0, 13, 614, MACT_ASK_SURRENDER),
    ui(BOX | BTN | CEN, {4, 16, 33, 18}, 0, 17, 615, MACT_ASK_QUIT),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 21: ending a custom game: no restart.
constinit const MenuItem menudef_end_custom[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 570),
    ui(BOX | BTN | CEN, {4, 12, 33, 14}, 0, 13, 614, MACT_ASK_SURRENDER),
    ui(BOX | BTN | CEN, {4, 16, 33, 18}, 0, 17, 615, MACT_ASK_QUIT),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 23: the objectives and hints page: the hints page's items in the same
// places, then the heading and the objectives / hints toggle.
constinit const MenuItem menudef_objectives[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 567),
    ui(BOX | BTN | CEN, {23, 18, 30, 20}, 0, 19, 619, MACT_NEXT_HINT),
    str(BOX, {4, 18, 14, 20}, 5, 19, page_counter_text),
    ui(BOX | LIST | INERT, {4, 7, 30, 17}, 0, 0, -1),
    ui(BOX | BAR, {31, 7, 33, 20}, 0, 0, -1),
    ui(BOX | BTN | CEN, {15, 18, 22, 20}, 0, 19, 618, MACT_PREV_HINT),
    ui(BIG | CEN, NO_BOX, 0, 5, 568),
    ui(BOX | BTN | TOGGLE | CEN, {4, 21, 33, 23}, 0, 22, 620, 0, OPT_SHOW_OBJECTIVES),
    ui(CEN, {5, 0, 32, 0}, 0, 22, 621),
    ui(CEN, NO_BOX, 0, 25, 492),
    END,
};

// 13: saving. Item 2 is the name entry, opened by the save button (or the
// overwrite question), never by the focus.
constinit const MenuItem menudef_save[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 563),
    ui(BOX | BTN | CEN, {6, 19, 17, 21}, 0, 20, 503, MACT_SAVE),
    ui(GROUP | INERT, NO_BOX, 0, 0, -1),
    str(BOX | BIG | GRID | CEN, {5, 11, 32, 23}, 0, 21, menu_save_name, MACT_NAME_FIELD),
    END,
    str(BOX, {6, 6, 31, 8}, 8, 7, card_label),
    str(0, NO_BOX, 15, 7, " "),
    ui(BOX | LIST, {6, 9, 29, 15}, 0, 0, -1, MACT_PICK_SLOT),
    ui(BOX | BAR, {30, 9, 31, 15}, 0, 0, -1),
    str(BOX, {6, 16, 31, 18}, 7, 17, card_choice_title),
    ui(BOX | BTN | CEN, {19, 19, 31, 21}, 0, 20, 500, MACT_DELETE),
    ui(BOX | BTN | CEN, {6, 22, 31, 24}, 0, 23, 572, MACT_SWITCH_CARD),
    ui(CEN, NO_BOX, 0, 26, 492),
    END,
};

// 14: loading.
constinit const MenuItem menudef_load[] = {
    ui(BIG | CEN, NO_BOX, 0, 3, 564),
    ui(BOX | BTN | CEN, {6, 19, 17, 21}, 0, 20, 499, MACT_LOAD),
    ui(BOX | BTN | CEN, {19, 19, 31, 21}, 0, 20, 500, MACT_DELETE),
    ui(BOX | BTN | CEN, {6, 22, 31, 24}, 0, 23, 572, MACT_SWITCH_CARD),
    str(BOX, {6, 6, 31, 8}, 8, 7, card_label),
    str(0, NO_BOX, 15, 7, " "),
    ui(BOX | LIST, {6, 9, 29, 15}, 0, 0, -1, MACT_PICK_SLOT),
    ui(BOX | BAR, {30, 9, 31, 15}, 0, 0, -1),
    str(BOX, {6, 16, 31, 18}, 7, 17, card_choice_title),
    ui(CEN, NO_BOX, 0, 26, 492),
    END,
};

// 27: the production list over the game: header, rows, and a footer of
// four help texts in two columns.
constinit const MenuItem menudef_unit_list[] = {
    ui(BOX, {1, 0, 36, 2}, 0, 0, -1),
    ui(BOX | LIST | CEN, {1, 3, 36, 10}, 0, 0, -1),
    str(0, NO_BOX, 10, 1, unit_list_header),
    ui(0, NO_BOX, 3, 1, 623),
    ui(0, NO_BOX, 22, 1, 624),
    ui(BOX, {1, 11, 36, 14}, 0, 0, -1),
    ui(CEN, {0, 0, 21, 0}, 0, 12, 625),
    ui(CEN, {16, 0, 36, 0}, 0, 12, 759),
    ui(CEN, {0, 0, 21, 0}, 0, 13, 626),
    ui(CEN, {16, 0, 36, 0}, 0, 13, 628),
    END,
};
