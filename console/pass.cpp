// Password entry. Until it lands a field takes characters and deletes, and
// a confirmed word is only cleared.
#include "console/pass.h"

#include <cstring>

#include "console/menu.h"
#include "console/menudata.h"

const char *const PASS_MISSION_WORDS[PASS_GROUPS][14] = {
    {"QJWPKX", "ZXBQJV", "JKWQPZ", "XQVJBK", "PWJZQX", "KQXJW", "VJQXZP", "BXJKQW", "WZQJXB", "QPXVJK",
     "JXWBQZ", "ZJPQXW", "XKJVQB", "KPQJZX"},
    {"QXJZ", "WKQPJV", "JBXQWK", "ZQKJPX", "XWJQVB", "PJZXKQ", "QVWJXZ", "KJXPQB", "BQZJWX", "JWPXQZ",
     "VXQKJW", "ZPJQBX", "XJBWZQ", "WQXKPJ"},
    {"QZKBXJ", "JQPWXB", "XZKQJP", "KWJXQZ", "PQJBZX", "ZWXJKQ", "BJQXPW", "WXZQJK", "QKBJXV", "JZXWQP",
     "XPWJQZ", "VQJKXW", nullptr, nullptr},
    {"KZJQWX", "QJXBPZ", "ZKWXJQ", "JPZQXK", "XBQZWJ", "WJKZQP", "PXJWZQ", "QWZPXJ", "BZQXJK", "JXQW",
     "ZQWBJX", "XJZKPQ", nullptr, nullptr},
};

namespace {

// The field's buffer: the typed word is what stands before the first space.
char *buffer(MenuItem *field) {
    return field ? const_cast<char *>(field->text) : nullptr;
}

int word_length(const char *b) {
    int n = 0;
    while (b[n] && b[n] != ' ') ++n;
    return n;
}

} // namespace

// stand-in: pass_key
void pass_key(MenuItem *field, int code) {
    char *b = buffer(field);
    if (!b) return;
    if (code == PASS_CONFIRM) {
        pass_evaluate(field);
        return;
    }
    const int n = word_length(b);
    if (code == PASS_DELETE) {
        if (n == 0) return menu_click_sound(1);
        b[n - 1] = ' ';
        return menu_click_sound(0);
    }
    if (b[n] == '\0') return menu_click_sound(1);
    b[n] = char(code);
    menu_click_sound(0);
}

// stand-in: pass_evaluate
void pass_evaluate(MenuItem *field) {
    char *b = buffer(field);
    if (!b) return;
    for (char *p = b; *p; ++p) *p = ' ';
}
