// Menus: entering and leaving, the input tick, the item actions, the
// scenario descriptors with the custom-game choices, and menu 27's list.
#include "console/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/card.h"
#include "console/menudata.h"
#include "console/program.h"
#include "console/pw.h"
#include "console/text.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/snd.h"

int32_t menu_current = -1;
int32_t menu_title_mode = 0;
int32_t menu_result = MRES_STAY;

int32_t custom_scenario_choice = 0, custom_side_choice = 0, custom_resources_choice = 0;
int32_t custom_units_choice = 0, custom_opponents_choice = 0, custom_era_choice = 0;
int32_t scenario_size_filter = 0;
int32_t campaign_side_choice = 0, campaign_first_map = 1046;
char load_path[LOAD_PATH_MAX] = {};
int32_t game_speed_setting = 6;
int32_t chosen_video_entry = 0;
int32_t menu_custom_game = 0;
int32_t objectives_mission = -1;
int32_t menu_confirm_action = 0;

namespace {

constexpr int32_t SOUND_MENU_OPEN = 76;
constexpr int32_t SCENARIO_BYTES = 68;
constexpr int32_t FIRST_CAMPAIGN_MAP = 1046, FIRST_EXPANSION_MAP = 1255;
constexpr int32_t MENU_NEW_GAME = 1, MENU_CAMPAIGN = 2, MENU_CUSTOM = 4, MENU_CUSTOM_OPTIONS = 5,
                  MENU_SCENARIOS = 6, MENU_TITLE_OPTIONS = 15, MENU_GAME_OPTIONS = 16, MENU_SETTINGS = 17,
                  MENU_SPEEDS = 18, MENU_SOUND = 19, MENU_END_CAMPAIGN = 20, MENU_END_CUSTOM = 21;
constexpr int SCENARIO_BAR_ITEM = 3; // menu 6's scroll bar
constexpr int UNIT_LIST_ITEM = 1;    // menu 27's list
constexpr int32_t SIZE_FILTER_WIDTHS[4] = {32, 64, 96, 128};
constexpr int HELP_MENUS = 26;
constexpr uint8_t MENU_HELP_TITLE[HELP_MENUS] = {0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 3, 1, 6,
                                                 2, 2, 1, 1, 4, 5, 4, 1, 1, 2, 2, 0, 0};
constexpr uint8_t MENU_HELP_GAME[HELP_MENUS] = {6,  9,  9, 9, 9,  10, 10, 9, 9, 9,  11, 9, 6,
                                                10, 10, 9, 9, 12, 13, 12, 9, 9, 10, 10, 6, 6};
constexpr int HELP_TEXT_BASE = 678;
constexpr int PAUSE_HELP_OPEN = 10; // the pause menu's help while one of its items is open

bool scenarios_loaded = false;
int32_t last_x = -1, last_y = -1; // the pointer at the previous tick

bool is_end(const MenuItem &it) {
    return it.flags == MIF_END;
}

int text_len(const MenuItem &it) {
    const char *t = menu_item_text(&it);
    return t ? int(std::strlen(t)) : 0;
}

// The list and open index of the level input works on.
MenuItem *level_list(int *open) {
    if (msgbox_open) {
        *open = -1;
        return msgbox_items;
    }
    *open = menu_open_item;
    return menu_list(menu_current);
}

MenuItem *focused_item() {
    int open;
    MenuItem *list = level_list(&open);
    if (!list || menu_focus < 0 || menu_focus >= MENU_ITEMS || is_end(list[menu_focus])) return nullptr;
    return &list[menu_focus];
}

void push() {
    if (menu_stack_depth < MENU_STACK_MAX) menu_stack[menu_stack_depth++] = {menu_current, menu_focus};
}

void push_open(int32_t id) {
    push();
    menu_open(id);
}

void close_box() {
    msgbox_open = 0;
    msgbox_passive = 0;
}

// Leaves the menu system; an open group is closed on the way.
void close_menus() {
    if (MenuItem *list = menu_list(menu_current))
        if (menu_open_item >= 0 && menu_open_item < MENU_ITEMS) list[menu_open_item].value = 0;
    menu_open_item = -1;
    menu_current = -1;
    close_box();
}

void reset_state(int32_t title_mode) {
    if (!menu_layout_done) menu_init_layouts();
    close_menus();
    menu_title_mode = title_mode;
    menu_stack_depth = 0;
    menu_result = MRES_STAY;
}

uint16_t get_u16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

void load_scenarios() {
    for (int i = 0; i < SCENARIO_COUNT; ++i) {
        uint8_t rec[SCENARIO_BYTES];
        if (res_read(RES_SCENARIO_TABLE, uint32_t(i * SCENARIO_BYTES), rec, SCENARIO_BYTES) < SCENARIO_BYTES)
            break;
        ScenarioDescriptor &d = scenario_table[i];
        std::memcpy(d.name, rec, 16);
        d.name[16] = '\0';
        std::memcpy(d.description, rec + 16, 32);
        d.description[32] = '\0';
        d.width = get_u16(rec + 48);
        d.height = get_u16(rec + 50);
        d.player_count = 0;
        for (int p = 0; p < 16; ++p)
            if ((rec[52 + p] & 0xFA) == 0) ++d.player_count;
    }
}

void rebuild_filter() {
    scenario_filter_count = 0;
    const bool all = scenario_size_filter < 1 || scenario_size_filter > 4;
    for (int i = 0; i < SCENARIO_COUNT; ++i)
        if (all || scenario_table[i].width == SIZE_FILTER_WIDTHS[scenario_size_filter - 1])
            scenario_filter_list[scenario_filter_count++] = i;
}

void set_value(int32_t menu_id, int item, int32_t value) {
    if (MenuItem *list = menu_list(menu_id)) list[item].value = value;
}

void reset_custom_choices() {
    custom_opponents_choice = custom_era_choice = 0;
    std::snprintf(scenario_info_text, sizeof scenario_info_text, "  ");
    scenario_size_filter = 0;
    custom_scenario_choice = -1;
    custom_side_choice = custom_resources_choice = custom_units_choice = 0;
    for (int32_t id : {MENU_CUSTOM_OPTIONS, MENU_SCENARIOS})
        if (MenuItem *list = menu_list(id))
            for (int i = 0; i < MENU_ITEMS; ++i)
                if (!is_end(list[i]) && (list[i].flags & MIF_RADIO_HEAD)) list[i].value = 0;
    rebuild_filter();
    set_value(MENU_SCENARIOS, SCENARIO_BAR_ITEM, 0);
}

// Rows, visible rows and the first visible row of the list at `index`.
struct ListView {
    int count, visible, first;
};
ListView list_view(const MenuItem *list, int index) {
    const MenuItem &it = list[index];
    ListView v;
    v.count = menu_list_row_count(menu_current, &it);
    v.visible = it.box_y1 - it.box_y0 - 1;
    const bool bar =
        index + 1 < MENU_ITEMS && !is_end(list[index + 1]) && (list[index + 1].flags & MIF_SCROLL_BAR);
    const int s = bar ? list[index + 1].value : 0;
    v.first = v.count > v.visible ? (v.count - v.visible) * s / 256 : 0;
    return v;
}

// The chosen slot's save file ("" when its name would not fit).
void slot_path(char *out, size_t size) {
    card_slot_path(card_current, card_slot_numbers[card_slot_choice], out, size);
}

bool slot_chosen() {
    return card_slot_choice >= 0 && card_slot_choice < card_slot_count && card_slot_choice < CARD_SLOTS;
}

void clear_slot_choice() {
    card_slot_choice = -1;
    std::snprintf(card_choice_title, sizeof card_choice_title, "%21s", "");
}

// Opens the menu's first group (the save menu's name entry) with the focus
// on its letter grid.
void open_name_entry() {
    MenuItem *list = menu_list(menu_current);
    if (!list) return;
    int idx[MENU_ITEMS];
    const int n = menu_list_selectable(list, -1, idx);
    for (int k = 0; k < n; ++k) {
        MenuItem &g = list[idx[k]];
        if (!(g.flags & MIF_GROUP)) continue;
        g.value = 1;
        menu_open_item = idx[k];
        menu_click_sound(2);
        menu_select_first();
        for (int i = idx[k] + 1; i < MENU_ITEMS && !is_end(list[i]); ++i)
            if (list[i].flags & MIF_LETTER_GRID) menu_focus = i;
        return;
    }
}

void pick_scenario(const MenuItem *list, int index) {
    const int row = list_view(list, index).first + list[index].value;
    if (row < 0 || row >= scenario_filter_count || row >= SCENARIO_COUNT) return;
    const int32_t s = scenario_filter_list[row];
    if (s < 0 || s >= SCENARIO_COUNT) return;
    custom_scenario_choice = s;
    const ScenarioDescriptor &d = scenario_table[s];
    char a[64], b[64], c[64];
    text_copy(text_ui(762), a, sizeof a);
    text_copy(text_ui(763), b, sizeof b);
    text_copy(text_ui(516), c, sizeof c);
    // Long interface texts are cut at the info box's size.
    if (std::snprintf(scenario_info_text, sizeof scenario_info_text, "%s: %s  %s: %dx%d\n%s: %d\n%s", a,
                      d.name, b, int(d.width), int(d.height), c, int(d.player_count - 1), d.description) < 0)
        scenario_info_text[0] = '\0';
}

void pick_slot(const MenuItem *list, int index) {
    const int row = list_view(list, index).first + list[index].value;
    if (row < 0 || row >= card_slot_count || row >= CARD_SLOTS) return;
    if (row == card_slot_choice) {
        clear_slot_choice();
        return;
    }
    card_slot_choice = row;
    std::snprintf(card_choice_title, sizeof card_choice_title, "%.*s", CARD_CHOICE_TITLE_CHARS,
                  card_slot_titles[row]);
}

void load_slot() {
    if (!slot_chosen()) return menu_click_sound(1);
    char path[LOAD_PATH_MAX];
    slot_path(path, sizeof path);
    if (card_validate_save(path) != 0) {
        char a[96], b[96], text[200];
        text_copy(text_ui(707), a, sizeof a);
        text_copy(text_ui(708), b, sizeof b);
        std::snprintf(text, sizeof text, "%s\n%s", a, b);
        menu_message_box(text, MSGBOX_NOTICE);
        return;
    }
    std::snprintf(load_path, sizeof load_path, "%s", path);
    menu_result = MRES_LOAD;
}

void confirm() {
    close_box();
    menu_select_first();
    switch (menu_confirm_action) {
    case MACT_NAME_FIELD:
        card_save_to_slot();
        break;
    case MACT_DELETE:
        if (slot_chosen()) {
            char path[LOAD_PATH_MAX];
            slot_path(path, sizeof path);
            if (std::remove(path) != 0) menu_message_box(text_ui(709), MSGBOX_NOTICE);
        }
        fe_scan_save_slots();
        break;
    case MACT_SAVE:
        card_save_target = card_slot_choice;
        if (slot_chosen()) clear_slot_choice();
        open_name_entry();
        break;
    case MACT_ASK_RESTART:
        menu_result = MRES_RESTART;
        break;
    case MACT_ASK_SURRENDER:
        menu_result = MRES_SURRENDER;
        break;
    case MACT_ASK_QUIT:
        menu_result = MRES_QUIT;
        break;
    default:
        break;
    }
}

void ask(int32_t action, int text_id) {
    menu_confirm_action = action;
    menu_message_box(text_ui(text_id), MSGBOX_QUESTION);
}

// The action of `code`; `list`/`index` name the item that carries it (the
// radio head for a radio set), `choice` a radio set's choice.
void perform(int code, MenuItem *list, int index, int32_t choice) {
    switch (code) {
    case MACT_SAVE_MENU:
        push_open(MENU_SAVE);
        fe_scan_save_slots();
        break;
    case MACT_LOAD_MENU:
    case MACT_TITLE_LOAD_MENU:
        push_open(MENU_LOAD);
        fe_scan_save_slots();
        break;
    case MACT_OPTIONS_MENU:
        push_open(MENU_GAME_OPTIONS);
        break;
    case MACT_END_MENU:
        push_open(menu_custom_game ? MENU_END_CUSTOM : MENU_END_CAMPAIGN);
        break;
    case MACT_SETTINGS_MENU:
        push_open(MENU_SETTINGS);
        break;
    case MACT_OBJECTIVES_MENU:
        push_open(MENU_OBJECTIVES);
        menu_prepare_info_page();
        break;
    case MACT_SPEED_MENU:
        push_open(MENU_SPEEDS);
        break;
    case MACT_SOUND_MENU:
        push_open(MENU_SOUND);
        break;
    case MACT_ASK_RESTART:
    case MACT_ASK_SURRENDER:
    case MACT_ASK_QUIT:
        ask(code, 651);
        break;
    case MACT_CONFIRM:
        confirm();
        break;
    case MACT_CANCEL:
        close_box();
        menu_select_first();
        break;
    case MACT_NEXT_HINT:
    case MACT_PREV_HINT:
        if (!show_objectives_page) {
            hint_number += code == MACT_NEXT_HINT ? 1 : -1;
            menu_prepare_info_page();
        }
        break;
    case MACT_NEW_GAME_MENU:
        push_open(MENU_NEW_GAME);
        break;
    case MACT_TITLE_OPTIONS_MENU:
        push_open(MENU_TITLE_OPTIONS);
        break;
    case MACT_CAMPAIGN_MENU:
        push_open(MENU_CAMPAIGN);
        break;
    case MACT_CUSTOM_MENU:
        reset_custom_choices();
        push_open(MENU_CUSTOM);
        break;
    case MACT_CAMPAIGN_START:
    case MACT_CAMPAIGN_START + 1:
    case MACT_CAMPAIGN_START + 2:
    case MACT_CAMPAIGN_START + 3: {
        const int32_t side = ((code - MACT_CAMPAIGN_START) & 0xFD) ^ 1;
        campaign_side_choice = side;
        campaign_first_map =
            (code < MACT_CAMPAIGN_START + 2 ? FIRST_CAMPAIGN_MAP : FIRST_EXPANSION_MAP) + side;
        menu_result = MRES_CAMPAIGN;
        break;
    }
    case MACT_CUSTOM_OPTIONS_MENU:
        push_open(MENU_CUSTOM_OPTIONS);
        break;
    case MACT_SCENARIO_MENU:
        push_open(MENU_SCENARIOS);
        break;
    case MACT_CUSTOM_START:
        menu_result = MRES_CUSTOM;
        break;
    case MACT_SET_SIDE:
        custom_side_choice = choice;
        break;
    case MACT_SET_RESOURCES:
        custom_resources_choice = choice;
        break;
    case MACT_SET_UNITS:
        custom_units_choice = choice;
        break;
    case MACT_SET_OPPONENTS:
        custom_opponents_choice = choice;
        break;
    case MACT_SET_ERA:
        custom_era_choice = choice;
        break;
    case MACT_PICK_SCENARIO:
        pick_scenario(list, index);
        break;
    case MACT_SET_SIZE_FILTER:
        scenario_size_filter = choice;
        rebuild_filter();
        set_value(MENU_SCENARIOS, SCENARIO_BAR_ITEM, 0);
        break;
    case MACT_CREDITS:
        menu_result = MRES_CREDITS;
        break;
    case MACT_HINTS_MENU:
        push_open(MENU_HINTS);
        menu_prepare_info_page();
        break;
    case MACT_SAVE:
        if (!slot_chosen()) {
            card_save_target = -1;
            open_name_entry();
        } else {
            ask(MACT_SAVE, 716);
        }
        break;
    case MACT_LOAD:
        load_slot();
        break;
    case MACT_DELETE:
        if (!slot_chosen())
            menu_click_sound(1);
        else
            ask(MACT_DELETE, 716);
        break;
    case MACT_SWITCH_CARD:
        card_current = 1 - card_current;
        fe_scan_save_slots();
        break;
    case MACT_PICK_SLOT:
        pick_slot(list, index);
        break;
    default:
        break;
    }
}

void activate(MenuItem *list, int index) {
    MenuItem &it = list[index];
    if (it.flags & MIF_LETTER_GRID) {
        const char *alphabet = menu_grid_alphabet(&it);
        const int cells = int(std::strlen(alphabet));
        if (it.value >= 0 && it.value < cells) pass_key(&it, uint8_t(alphabet[it.value]));
    } else if (it.flags & MIF_GROUP) {
        if (menu_open_item == index) {
            menu_back();
        } else {
            it.value = 1;
            menu_open_item = index;
            menu_click_sound(2);
            menu_select_first();
            for (int i = index + 1; i < MENU_ITEMS && !is_end(list[i]); ++i)
                if (menu_focusable(&list[i])) {
                    menu_focus = i;
                    break;
                }
        }
    } else if (it.flags & MIF_RADIO) {
        int head = index;
        while (head > 0 && !(list[head].flags & MIF_RADIO_HEAD)) --head;
        if (!(list[head].flags & MIF_RADIO_HEAD)) return; // a choice without its set
        int32_t choice = 0;
        for (int i = head; i < index; ++i)
            if (!is_end(list[i]) && (list[i].flags & MIF_RADIO)) ++choice;
        list[head].value = choice;
        menu_click_sound(0);
        if (menu_open_item >= 0 && !msgbox_open) {
            list[menu_open_item].value = 0;
            menu_focus = menu_open_item;
            menu_open_item = -1;
        }
        perform(list[head].action, list, head, choice);
    } else if (it.flags & MIF_TOGGLE) {
        menu_click_sound(0);
        it.value = it.value ? 0 : 1;
        menu_apply_option(it.option_kind, it.value);
        if (it.option_kind == OPT_SHOW_OBJECTIVES) menu_prepare_info_page();
    } else if (it.flags & MIF_LIST) {
        if (it.action != MACT_PICK_SCENARIO && it.action != MACT_PICK_SLOT) return;
        menu_click_sound(0);
        perform(it.action, list, index, 0);
    } else if (it.flags & MIF_BUTTON) {
        menu_click_sound(0);
        perform(it.action, list, index, 0);
    }
}

void show_help() {
    if (menu_current < 0 || menu_current >= HELP_MENUS) return;
    int entry;
    if (menu_title_mode)
        entry = MENU_HELP_TITLE[menu_current];
    else if (menu_current == MENU_PAUSE && menu_open_item >= 0)
        entry = MENU_HELP_GAME[PAUSE_HELP_OPEN];
    else
        entry = MENU_HELP_GAME[menu_current];
    menu_message_box(text_ui(HELP_TEXT_BASE + entry), MSGBOX_HELP);
}

int grid_per_row(const MenuItem &it) {
    const int n = (it.box_x1 - it.box_x0 - 1) / 2;
    return n > 0 ? n : 1;
}

// A letter grid's own keys and clicks; true when the input was taken.
bool grid_input(MenuItem &grid, const InputFrame *in) {
    const char *alphabet = menu_grid_alphabet(&grid);
    const int cells = int(std::strlen(alphabet));
    int key = in->key;
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9') || key == '_') {
        if (std::memchr(alphabet, key, size_t(cells - 2))) pass_key(&grid, key);
        return true;
    }
    if (key == KEY_BACKSPACE) {
        char *b = const_cast<char *>(grid.text);
        int n = 0;
        while (b && b[n] && b[n] != ' ') ++n;
        if (n == 0) {
            menu_click_sound(1);
        } else {
            b[n - 1] = ' ';
            menu_click_sound(0);
        }
        return true;
    }
    if (key == KEY_RETURN) {
        pass_evaluate(&grid);
        return true;
    }
    if (in->left_pressed) {
        const int ox = 8 * grid.box_x0 + 8, oy = 8 * grid.box_y0 + 8;
        if (in->x >= ox && in->y >= oy) {
            const int per_row = grid_per_row(grid);
            const int col = (in->x - ox) / 16, row = (in->y - oy) / 16;
            const int cell = row * per_row + col;
            if (col < per_row && cell < cells) {
                grid.value = cell;
                pass_key(&grid, uint8_t(alphabet[cell]));
                return true;
            }
        }
    }
    return false;
}

// An item's extent in cells for the focus search.
struct Extent {
    int left, top, right, bottom;
};
Extent extent(const MenuItem &it) {
    if ((it.flags & MIF_BOX) && !(it.flags & MIF_RADIO))
        return {it.box_x0, it.box_y0, it.box_x1 - 1, it.box_y1 - 1};
    return {it.text_col, it.text_row, it.text_col + text_len(it), it.text_row};
}

// The nearest focusable item in the step's direction, or -1.
int focus_search(const MenuItem *list, const int *idx, int n, int dx, int dy) {
    const Extent c = extent(list[menu_focus]);
    const int centre = c.left + c.right;
    int best = -1;
    int best_key = 0, best_dist = 0;
    for (int k = 0; k < n; ++k) {
        const int i = idx[k];
        if (i == menu_focus || !menu_focusable(&list[i])) continue;
        const Extent e = extent(list[i]);
        int key;
        int dist = 0;
        if (dy != 0) {
            if (dy < 0 && e.bottom >= c.top) continue;
            if (dy > 0 && e.top <= c.bottom) continue;
            key = dy < 0 ? -e.bottom : e.top;
            dist = std::abs(e.left + e.right - centre);
        } else {
            if (e.top != c.top && e.bottom != c.bottom) continue;
            if (dx < 0 && e.right > c.left) continue;
            if (dx > 0 && e.left < c.right) continue;
            key = dx < 0 ? -e.right : e.left;
        }
        if (best < 0 || key < best_key || (key == best_key && dist < best_dist)) {
            best = i;
            best_key = key;
            best_dist = dist;
        }
    }
    return best;
}

void arrow_step(int dx, int dy) {
    int open;
    MenuItem *list = level_list(&open);
    if (!list) return;
    int idx[MENU_ITEMS];
    const int n = menu_list_selectable(list, open, idx);
    MenuItem *f = focused_item();
    if (!f) return menu_select_first();
    MenuItem &it = *f;
    const int i = menu_focus;
    if (it.flags & MIF_LETTER_GRID) {
        const int cells = int(std::strlen(menu_grid_alphabet(&it)));
        // A step before the first cell leaves the cursor where it is.
        int v = it.value + dx + dy * grid_per_row(it);
        if (v >= cells) v = cells - 1;
        if (v >= 0) it.value = v;
        return menu_click_sound(3);
    }
    if ((it.flags & MIF_LIST) && dy != 0) {
        const ListView v = list_view(list, i);
        if (dy < 0 && it.value > 0) {
            --it.value;
            return menu_click_sound(3);
        }
        if (dy > 0 && it.value + 1 < v.visible && v.first + it.value + 1 < v.count) {
            ++it.value;
            return menu_click_sound(3);
        }
    } else if ((it.flags & MIF_FLOW) && (it.flags & MIF_RADIO)) {
        const bool back = dy < 0 || (dy == 0 && dx < 0);
        const int j = back ? i - 1 : i + 1;
        if (j >= 0 && j < MENU_ITEMS && !is_end(list[j]) && (list[j].flags & MIF_FLOW)) {
            menu_focus = j;
            return menu_click_sound(3);
        }
    } else if ((it.flags & MIF_SCROLL_BAR) && dy != 0 && i > 0) {
        const ListView v = list_view(list, i - 1);
        if (v.count > v.visible) {
            int value = it.value + dy * (256 / (v.count - v.visible));
            it.value = value < 0 ? 0 : value > 256 ? 256 : value;
            return;
        }
    } else if ((it.flags & MIF_SLIDER) && dx != 0) {
        const int value = it.value + 8 * dx;
        it.value = value < 0 ? 0 : value > 256 ? 256 : value;
        menu_apply_option(it.option_kind, it.value);
        return;
    }
    const int found = focus_search(list, idx, n, dy != 0 ? 0 : dx, dy);
    if (found >= 0) {
        menu_focus = found;
        return menu_click_sound(3);
    }
    if (dy == 0 && (it.flags & MIF_TOGGLE)) activate(list, i);
}

void click(const InputFrame *in) {
    const int hit = menu_hit_test(in->x, in->y);
    if (hit < 0) return;
    menu_focus = hit;
    int open;
    MenuItem *list = level_list(&open);
    MenuItem &it = list[hit];
    if (it.flags & MIF_SLIDER) {
        const int x0 = 8 * it.box_x0 + 8;
        const int span = 8 * it.box_x1 - x0 - 8;
        int value = span > 0 ? (in->x - x0) * 256 / span : 0;
        it.value = value < 0 ? 0 : value > 256 ? 256 : value;
        menu_apply_option(it.option_kind, it.value);
        return;
    }
    activate(list, hit);
}

int32_t take_result() {
    const int32_t r = menu_result;
    menu_result = MRES_STAY;
    if (r != MRES_STAY) close_menus();
    return r;
}

} // namespace

void menu_open_title() {
    reset_state(1);
    if (!scenarios_loaded) {
        load_scenarios();
        scenarios_loaded = true;
    }
    menu_open(MENU_TITLE);
}

void menu_open_ingame(int32_t id) {
    reset_state(0);
    menu_fog_choice = fog_enabled != 0 ? 1 : 0;
    menu_open(id);
    if (id != MENU_UNIT_LIST) snd_play(SOUND_MENU_OPEN);
}

void menu_close() {
    close_menus();
}

bool menu_is_unit_list() {
    return menu_current == MENU_UNIT_LIST;
}

bool menu_title_idle() {
    return menu_title_mode && menu_open_item < 0 && menu_current == MENU_TITLE && !msgbox_open;
}

void menu_activate_item(int index) {
    int open;
    MenuItem *list = level_list(&open);
    if (!list || index < 0 || index >= MENU_ITEMS || is_end(list[index])) return;
    activate(list, index);
}

int32_t menu_input_tick(const InputFrame *in) {
    if (menu_current < 0 || !in) return MRES_NONE;
    if (in->x != last_x || in->y != last_y) {
        const int hit = menu_hit_test(in->x, in->y);
        if (hit >= 0) menu_focus = hit;
        last_x = in->x;
        last_y = in->y;
    }
    if (msgbox_open && msgbox_passive) {
        if (in->key != 0 || in->left_pressed || in->right_pressed) {
            close_box();
            menu_select_first();
        }
        return take_result();
    }
    if (!msgbox_open)
        if (MenuItem *f = focused_item(); f && (f->flags & MIF_LETTER_GRID) && grid_input(*f, in))
            return take_result();
    if (in->key == KEY_F10) {
        close_menus();
        menu_result = MRES_STAY;
        return MRES_CLOSE;
    }
    if (in->key == KEY_ESCAPE || in->right_pressed) {
        if (msgbox_open) {
            close_box();
            menu_select_first();
        } else {
            menu_back();
        }
    }
    if (in->key == KEY_F1 && !msgbox_open) show_help();
    if (in->key == KEY_RETURN && menu_focus >= 0) menu_activate_item(menu_focus);
    if (in->left_pressed) click(in);
    if (in->arrow_x != 0 || in->arrow_y != 0) arrow_step(in->arrow_x, in->arrow_y);
    return take_result();
}

const char *menu_mission_password(int32_t i) {
    if (i < 0) return "";
    const int32_t group = i <= 27 ? i & 1 : 2 + (i & 1);
    const int32_t entry = i <= 27 ? i / 2 : i / 2 - 14;
    return pass_mission_word(group, entry);
}

void menu_set_unit_list(const char *const *rows, int32_t count, int32_t selected, int32_t header_flag) {
    if (count < 0 || !rows) count = 0;
    if (count > UNIT_LIST_MAX) count = UNIT_LIST_MAX;
    for (int i = 0; i < count; ++i)
        text_copy(rows[i] ? rows[i] : "", unit_list_rows[i], sizeof unit_list_rows[i]);
    unit_list_row_count = count;
    set_value(MENU_UNIT_LIST, UNIT_LIST_ITEM, selected);
    if (header_flag)
        text_copy(text_ui(760), unit_list_header, sizeof unit_list_header);
    else
        unit_list_header[0] = '\0';
}

int32_t menu_unit_list_row_at(int32_t x, int32_t y) {
    const MenuItem *list = menu_list(MENU_UNIT_LIST);
    if (!list) return -1;
    const MenuItem &it = list[UNIT_LIST_ITEM];
    if (x < 8 * it.box_x0 || x >= 8 * it.box_x1 + 8 || y / 8 <= it.box_y0) return -1;
    const int32_t row = y / 8 - it.box_y0 - 1;
    return row < it.box_y1 - it.box_y0 - 1 ? row : -1;
}
