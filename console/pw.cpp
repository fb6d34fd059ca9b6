// Password entry. A field is a menu item's text buffer of spaces; the word is
// what comes before the first space, and the buffer's length is its
// capacity. Words are only compared with the tables, never used otherwise.
#include "console/pw.h"

#include <cstdio>
#include <cstring>

#include "console/card.h"
#include "console/flow.h"
#include "console/menu.h"
#include "console/menudata.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/cmd.h"
#include "engine/regions.h"
#include "engine/snd.h"

namespace {

// Edits a menu field in place from letter-grid codes and, on confirm, acts on the finished word.
// pass_key handles one code at a time and hands confirm to pass_evaluate, which copies the word
// out, blanks the field and picks the handler from the item's action and menu_title_mode. Results
// leave through shared menu variables such as menu_result and campaign_first_map, or through
// command_hook for cheats. The last two rows of this table hold 12 words and end in null pointers,
// so a loop over a row must stop at PASS_MISSION_COUNTS.
constexpr const char *MISSION_WORDS[PASS_MISSION_GROUPS][14] = {
    {"QJWPKX", "ZXBQJV", "JKWQPZ", "XQVJBK", "PWJZQX", "KQXJW", "VJQXZP", "BXJKQW", "WZQJXB", "QPXVJK",
     "JXWBQZ", "ZJPQXW", "XKJVQB", "KPQJZX"},
    {"QXJZ", "WKQPJV", "JBXQWK", "ZQKJPX", "XWJQVB", "PJZXKQ", "QVWJXZ", "KJXPQB", "BQZJWX", "JWPXQZ",
     "VXQKJW", "ZPJQBX", "XJBWZQ", "WQXKPJ"},
    {"QZKBXJ", "JQPWXB", "XZKQJP", "KWJXQZ", "PQJBZX", "ZWXJKQ", "BJQXPW", "WXZQJK", "QKBJXV", "JZXWQP",
     "XPWJQZ", "VQJKXW"},
    {"KZJQWX", "QJXBPZ", "ZKWXJQ", "JPZQXK", "XBQZWJ", "WJKZQP", "PXJWZQ", "QWZPXJ", "BZQXJK", "JXQW",
     "ZQWBJX", "XJZKPQ"},
};

constexpr int32_t PITCH = 2048;
constexpr int32_t ITEM_CLICK = 0, ITEM_ERROR = 1, ITEM_CONFIRM = 2;
constexpr int32_t SOUND_CLICK = 56, SOUND_ERROR = 1, SOUND_CHEAT = 76;
constexpr int UI_SAVE_QUESTION = 765;

// The title screen plays sounds by item and pitch, a running game by sound number, which is why
// the same event has two constants.
void click_or_error(bool ok) {
    if (menu_title_mode)
        snd_play_item(ok ? ITEM_CLICK : ITEM_ERROR, PITCH);
    else
        snd_play(ok ? SOUND_CLICK : SOUND_ERROR);
}

void error_sound() {
    click_or_error(false);
}

// The field's buffer and its capacity; null for an item without one.
char *field_of(const MenuItem *item, size_t *capacity) {
    // An item with a text_id of 0 or more is not a field, so its text is never edited.
    if (!item || !item->text || item->text_id >= 0) return nullptr;
    // Keys are written straight into the item's text, so a field item must point at writable
    // memory. The capacity is measured with strlen each time, so an edit must put a space, not a
    // zero, where a character is removed.
    char *buffer = const_cast<char *>(item->text);
    *capacity = std::strlen(buffer);
    return buffer;
}

// A field without any space is full, and the result is then the capacity itself.
size_t word_length(const char *buffer, size_t capacity) {
    size_t n = 0;
    while (n < capacity && buffer[n] != ' ') ++n;
    return n;
}

// Closes the open letter-grid group of the current menu.
void close_open_group(bool focus_group) {
    MenuItem *list = menu_list(menu_current);
    const int32_t open = menu_open_item;
    // menu_open_item is -1 when no group is open, so the index is checked before the item's value
    // is cleared.
    if (list && open >= 0 && open < MENU_ITEMS) list[open].value = 0;
    menu_open_item = -1;
    if (focus_group && open >= 0)
        menu_focus = open;
    else
        menu_select_first();
}

void save_name_entered(const char *word) {
    close_open_group(false);
    // An empty name closes the grid and saves nothing.
    if (!*word) return;
    std::snprintf(card_save_title, sizeof card_save_title, "%s", word);
    const char *question = text_ui(UI_SAVE_QUESTION);
    // Without a question text there is nothing to confirm, so the save starts at once.
    if (!question || !*question) {
        card_save_to_slot();
        return;
    }
    // The first "00" becomes the size in blocks.
    char text[MSGBOX_LINES * (MSGBOX_LINE_CHARS + 1) + 1];
    const char *at = std::strstr(question, "00");
    if (at)
        std::snprintf(text, sizeof text, "%.*s%2d%s", int(at - question), question,
                      int(card_size_blocks(card_save_size())), at + 2);
    else
        std::snprintf(text, sizeof text, "%s", question);
    menu_message_box(text, MSGBOX_QUESTION);
    // Marks the open question as belonging to the save name, so that its answer can be told from
    // that of other boxes.
    menu_confirm_action = MACT_NAME_FIELD;
}

bool mission_password(const char *word) {
    for (int32_t g = 0; g < PASS_MISSION_GROUPS; ++g)
        for (int32_t k = 0; k < PASS_MISSION_COUNTS[g]; ++k) {
            if (std::strcmp(word, MISSION_WORDS[g][k]) != 0) continue;
            // Groups 0 and 1 count from the base campaign, 2 and 3 from the expansion, and the two
            // sides alternate in the map entries. Entry 3 of group 1 gives 1046 + 2 * 3 + 1 =
            // 1053.
            const int32_t first = int32_t(g < 2 ? FE_BASE_CAMPAIGN : FE_EXPANSION_CAMPAIGN);
            menu_result = MRES_PASSWORD;
            campaign_side_choice = g % 2;
            campaign_first_map = first + 2 * k + g % 2;
            if (menu_title_mode) snd_play_item(ITEM_CONFIRM, PITCH);
            return true;
        }
    return false;
}

void video_password(const char *word) {
    for (int32_t i = 0; i < PASS_VIDEO_WORDS; ++i)
        if (std::strcmp(word, PASS_VIDEO_TABLE[i]) == 0) {
            menu_result = MRES_VIDEO;
            chosen_video_entry = PASS_FIRST_VIDEO + i;
            return;
        }
    // Title-screen words reach this table after the mission words have failed, so a miss here
    // means that the word is unknown and earns the error sound.
    error_sound();
}

void cheat_word(const char *word) {
    for (const CheatWord &c : PASS_CHEAT_TABLE) {
        if (std::strcmp(word, c.word) != 0) continue;
        // XOR flips one cheat and keeps the others: with flags 0x12, the word for 0x10 leaves
        // 0x02. cheat_flags is not written here; the new value goes out as a command.
        const uint32_t flags = c.bit ^ cheat_flags;
        uint8_t payload[4];
        // The payload is the whole new flag word, low byte first: 0x2010 is sent as 10 20 00 00.
        for (int i = 0; i < 4; ++i) payload[i] = uint8_t(flags >> (8 * i));
        if (command_hook) command_hook(CMD_OPTIONS, payload, sizeof payload);
        // Switching off the last cheat does not set this mark, but it does not clear an earlier
        // one either.
        if (flags != 0) fe_cheats_used = 1;
        snd_play(SOUND_CHEAT);
        menu_result = MRES_CLOSE;
        return;
    }
    snd_play(SOUND_ERROR);
}

} // namespace

const int32_t PASS_MISSION_COUNTS[PASS_MISSION_GROUPS] = {14, 14, 12, 12};

const char *const PASS_VIDEO_TABLE[PASS_VIDEO_WORDS] = {
    "JKXZQB", "QBJWXP", "XQJPKZ", "ZJWQKB", "WJQX",   "KXQWZJ", "PZJXQW", "JQBZKX", "XWQJZP", "QJKPXB",
    "ZXJQPK", "BWXJQZ", "JZQBXW", "WPQZJX", "QXZWJB", "KJQZXP", "XKWQBJ", "ZQXPJW", "JWZKQX",
};

const CheatWord PASS_CHEAT_TABLE[PASS_CHEAT_WORDS] = {
    {"QJZXWK", 0x2000}, {"XJQKZWP", 0x20},  {"ZJXQ", 0x1000},   {"JQWZXBK", 0x8},    {"QXKJZ", 0x10},
    {"JZWXQ", 0x1},     {"XZJW", 0x2},      {"QKJXWZPB", 0x4},  {"JXZQBWKP", 0x800}, {"WQJXKZB", 0x100},
    {"ZXQJWPKB", 0x80}, {"KQZJXWBP", 0x40}, {"XWJZQKP", 0x200},
};

const char *pass_mission_word(int32_t group, int32_t entry) {
    if (group < 0 || group >= PASS_MISSION_GROUPS || entry < 0 || entry >= PASS_MISSION_COUNTS[group])
        return "";
    return MISSION_WORDS[group][entry];
}

void pass_key(const MenuItem *item, int32_t code) {
    if (code == PASS_CONFIRM) {
        pass_evaluate(item);
        return;
    }
    size_t capacity = 0;
    char *buffer = field_of(item, &capacity);
    if (!buffer) return;
    const size_t n = word_length(buffer, capacity);
    if (code == PASS_DELETE) {
        // Deleting writes a space over the last character, which shortens the word by one and
        // keeps the buffer's length. On an empty field just the error sound plays.
        if (n > 0) buffer[n - 1] = ' ';
        click_or_error(n > 0);
        return;
    }
    // Only the grid's printable characters go into a field.
    if (n >= capacity || code <= 0x20 || code >= 0x7F) {
        error_sound();
        return;
    }
    // The first space is overwritten, so the word grows by one. A space is refused above because
    // it would end the word early.
    buffer[n] = char(code);
    click_or_error(true);
}

void pass_evaluate(const MenuItem *item) {
    size_t capacity = 0;
    char *buffer = field_of(item, &capacity);
    if (!buffer) return;
    char word[PASS_WORD_CHARS + 1] = {};
    const size_t n = word_length(buffer, capacity);
    // The copy stops at PASS_WORD_CHARS, and the zeroed array is one longer, so the word stays
    // terminated even when the field is wider.
    std::memcpy(word, buffer, n < size_t(PASS_WORD_CHARS) ? n : size_t(PASS_WORD_CHARS));
    // The field is blanked after the copy and before any handler runs, so it is empty again
    // whether or not the word is accepted.
    std::memset(buffer, ' ', capacity);
    if (item->action == MACT_NAME_FIELD) {
        save_name_entered(word);
        return;
    }
    // Password fields return the focus to their letter-grid group, while a save name moves it to
    // the first item of the menu.
    close_open_group(true);
    // The flag is left over from the last paused custom game, so it counts
    // only in a game.
    if (!(menu_custom_game && !menu_title_mode) && mission_password(word)) return;
    if (menu_title_mode)
        video_password(word);
    else
        cheat_word(word);
}
