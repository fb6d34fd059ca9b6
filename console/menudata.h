// Menu model: the item record and its flags, the built-in menu table and its
// working copy with the one-time layout pass, the option kinds tied to global
// settings, the navigation state, the message box, the pointer hit test, the
// fixed-advance text and the objectives / hints page text.
#pragma once
#include <cstdint>

struct VramSheet;

// Item flags.
constexpr uint32_t MIF_BOX = 0x1;
constexpr uint32_t MIF_BUTTON = 0x2;
constexpr uint32_t MIF_BIG_FONT = 0x4;
constexpr uint32_t MIF_SLIDER = 0x8;
constexpr uint32_t MIF_GROUP = 0x10;
constexpr uint32_t MIF_RADIO = 0x20;
constexpr uint32_t MIF_RADIO_HEAD = 0x40;
constexpr uint32_t MIF_TOGGLE = 0x80;
constexpr uint32_t MIF_LIST = 0x100;
constexpr uint32_t MIF_LETTER_GRID = 0x200;
constexpr uint32_t MIF_SCROLL_BAR = 0x400;
constexpr uint32_t MIF_CHOICE_VIEW = 0x800;
constexpr uint32_t MIF_CENTRED = 0x1000;
constexpr uint32_t MIF_POPUP = 0x2000;
constexpr uint32_t MIF_CONSONANTS = 0x4000;
constexpr uint32_t MIF_INERT = 0x8000;
constexpr uint32_t MIF_FLOW = 0x20000;
// The flags value of an end marker, and the flags that make an item focusable.
constexpr uint32_t MIF_END = 0xFFFFFFFFu;
constexpr uint32_t MIF_FOCUSABLE = 0x7AA;

// One item. Boxes are inclusive cell rectangles (all 0 without one); a
// text_id of -1 shows `text` instead (null: no text).
struct MenuItem {
    uint32_t flags;
    int8_t text_col, text_row;
    int8_t box_x0, box_y0, box_x1, box_y1;
    int16_t text_id;
    const char *text;
    uint8_t action;
    uint8_t option_kind;
    int32_t value;
};

// A row of the built-in table: the menu id and its item list (null: none yet).
struct MenuDef {
    int32_t id;
    uint32_t zero;
    const MenuItem *items;
};

constexpr int MENU_COUNT = 19;
constexpr int MENU_ITEMS = 48; // items of a working-copy slot and of the message box
constexpr int MENU_STACK_MAX = 8;
constexpr int MENU_GRID_COLS = 40, MENU_GRID_ROWS = 30;
constexpr int32_t MENU_HINTS = 22, MENU_OBJECTIVES = 23;
constexpr int32_t MENU_SAVE = 13, MENU_LOAD = 14;

// The built-in menus in table order, and their working copy, slot for slot.
extern MenuDef menu_table[MENU_COUNT];
extern MenuItem menu_items[MENU_COUNT][MENU_ITEMS];
extern int32_t menu_layout_done;

// Navigation state (the open menu, title mode and the result live in menu.h).
struct MenuStackEntry {
    int32_t id, focus;
};
extern int32_t menu_focus;
extern int32_t menu_open_item;
extern MenuStackEntry menu_stack[MENU_STACK_MAX];
extern int32_t menu_stack_depth;

// Message box.
enum MsgBoxKind : int32_t { MSGBOX_QUESTION = 0, MSGBOX_HELP = 1, MSGBOX_NOTICE = 2 };
constexpr int MSGBOX_LINES = 7, MSGBOX_LINE_CHARS = 40;
extern int32_t msgbox_open, msgbox_passive;
extern MenuItem msgbox_items[MENU_ITEMS];
extern char msgbox_lines[MSGBOX_LINES][MSGBOX_LINE_CHARS + 1];

// Option kinds: the global settings that items mirror.
enum MenuOption : int32_t {
    OPT_FOG = 1,
    OPT_HIDE_OVERLAY = 2,
    OPT_SPARE = 3,
    OPT_GAME_SPEED = 4,
    OPT_MUSIC_VOLUME = 5,
    OPT_SFX_VOLUME = 6,
    OPT_NOTICE_SOUNDS = 7,
    OPT_VOICES = 8,
    OPT_BUILDING_SOUNDS = 9,
    OPT_SHOW_OBJECTIVES = 10,
};
// Action codes: what an item does when activated (0 and 3 do nothing). Radio
// sets carry theirs on the head, lists on the list item. Codes 2 and 18 both
// open the load menu (18 from the title menu); 22-25 all start the campaign
// (MACT_CAMPAIGN_START + 0..3: base campaign side 1, side 0, then the
// expansion's).
enum MenuAction : int32_t {
    MACT_SAVE_MENU = 1,
    MACT_LOAD_MENU = 2,
    MACT_OPTIONS_MENU = 4,
    MACT_END_MENU = 5,
    MACT_SETTINGS_MENU = 6,
    MACT_OBJECTIVES_MENU = 7,
    MACT_SPEED_MENU = 8,
    MACT_SOUND_MENU = 9,
    MACT_ASK_RESTART = 10,
    MACT_ASK_SURRENDER = 11,
    MACT_ASK_QUIT = 12,
    MACT_CONFIRM = 13,
    MACT_CANCEL = 14,
    MACT_NEXT_HINT = 15,
    MACT_PREV_HINT = 16,
    MACT_NEW_GAME_MENU = 17,
    MACT_TITLE_LOAD_MENU = 18,
    MACT_TITLE_OPTIONS_MENU = 19,
    MACT_CAMPAIGN_MENU = 20,
    MACT_CUSTOM_MENU = 21,
    MACT_CAMPAIGN_START = 22,
    MACT_CUSTOM_OPTIONS_MENU = 26,
    MACT_SCENARIO_MENU = 27,
    MACT_CUSTOM_START = 28,
    MACT_SET_SIDE = 29,
    MACT_SET_RESOURCES = 30,
    MACT_SET_UNITS = 31,
    MACT_SET_OPPONENTS = 32,
    MACT_SET_ERA = 33,
    MACT_PICK_SCENARIO = 34,
    MACT_SET_SIZE_FILTER = 35,
    MACT_CREDITS = 36,
    MACT_HINTS_MENU = 37,
    MACT_SAVE = 38,
    MACT_NAME_FIELD = 39,
    MACT_LOAD = 40,
    MACT_DELETE = 41,
    MACT_SWITCH_CARD = 42,
    MACT_PICK_SLOT = 43,
};

extern int32_t menu_spare_setting;   // stored and shown only; default 96
extern int32_t show_objectives_page; // the info page shows the objectives instead of a hint

// The objectives / hints page.
constexpr int INFO_PAGE_LINES = 24, INFO_PAGE_LINE_CHARS = 32, INFO_PAGE_WIDTH = 24;
constexpr int HINT_COUNT = 36;
constexpr uint32_t TEXT_HINTS_ENTRY = 4043, TEXT_OBJECTIVES_ENTRY = 4054;
extern char info_page_lines[INFO_PAGE_LINES][INFO_PAGE_LINE_CHARS + 1];
extern int32_t info_page_line_count;
extern int32_t hint_number; // 1-36
extern char page_counter_text[12];

// The rows that the menus' lists show, filled by the screens that own them:
// the production list of menu 27 and the custom-game scenarios (the memory
// card's slot titles are in card.h).
constexpr int UNIT_LIST_MAX = 32, UNIT_LIST_CHARS = 32;
extern char unit_list_rows[UNIT_LIST_MAX][UNIT_LIST_CHARS + 1];
extern int32_t unit_list_row_count;
extern char unit_list_header[17];
constexpr int SCENARIO_COUNT = 96;
struct ScenarioDescriptor {
    char name[17];
    char description[33];
    int32_t width, height;
    int32_t player_count;
};
extern ScenarioDescriptor scenario_table[SCENARIO_COUNT];
extern int32_t scenario_filter_list[SCENARIO_COUNT];
extern int32_t scenario_filter_count;
// The chosen scenario's description in the scenario menu's info box.
constexpr int SCENARIO_INFO_CHARS = 160;
extern char scenario_info_text[SCENARIO_INFO_CHARS + 1];

// The letter-grid alphabets: the full one and the consonants, each followed
// by the delete (173) and confirm (174) glyphs.
extern const char MENU_GRID_FULL[];       // 39 cells
extern const char MENU_GRID_CONSONANTS[]; // 23 cells
const char *menu_grid_alphabet(const MenuItem *item);

// Copies the built-in menus into the working copy (at most 48 items each)
// and lays them out.
void menu_init_layouts();
// The working copy of a menu (MENU_ITEMS items), or null for an unknown id.
MenuItem *menu_list(int32_t id);
// The indices of the current level's items (top level with open_index < 0,
// else the open item's level) into out (MENU_ITEMS entries); their count.
int menu_list_selectable(const MenuItem *list, int open_index, int *out);
void menu_select_first();
void menu_open(int32_t id);
void menu_back();
void menu_apply_option(int32_t kind, int32_t value);
void menu_message_box(const char *text, int32_t kind);
int menu_hit_test(int x, int y);
void menu_click_sound(int n);
void menu_draw_fixed_text(const VramSheet *sheet, int advance, int x, int y, const char *text, int variant);
void menu_draw_fixed_text16(int x, int y, const char *text, int variant);
void menu_wrap_page_text(const char *text);
void menu_prepare_info_page();

// Helpers the drawing shares: whether an item is focusable, the text it
// shows (null for none), and the rows of a list item of a menu with the text
// of row i (null past the rows).
bool menu_focusable(const MenuItem *item);
const char *menu_item_text(const MenuItem *item);
int menu_list_row_count(int32_t menu_id, const MenuItem *item);
const char *menu_list_row_text(int32_t menu_id, const MenuItem *item, int row);
