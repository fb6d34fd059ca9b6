// The PC program's settings, their file and the settings panel.
//
// The file is outside input: every line is read into a bounded buffer (the
// rest of an overlong line is dropped, never read as a line of its own), no
// more than 64 KiB of the file are read, numbers saturate instead of
// overflowing, and a setting that cannot be read keeps its value. Writing goes to a temporary name renamed
// over the file, so a failed write leaves the old file as it was.
#include "pc/cfg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/fsplat.h"
#include "pc/wdg.h"

int32_t cfg_output = 1;
int32_t cfg_volume = 10;
int32_t cfg_sound = 1;
int32_t cfg_music = 1;
int32_t cfg_mouse = 5;
int32_t cfg_desktop = 0;
int (*cfg_apply_handler)() = nullptr;
void (*cfg_restart_handler)() = nullptr;

namespace {

constexpr const char *CFG_FORMAT =
    "# Morvo Vask settings (F12)\noutput=%s\nvolume=%d\nsound=%d\nmusic=%d\nmouse=%d\n";
constexpr int CFG_LINE = 79; // characters of a line that are read
// The file is a hundred bytes: a longer one (or a device that never ends) is
// read no further than this.
constexpr size_t CFG_READ_MAX = 65536;

struct CfgValues {
    int32_t output, volume, sound, music, mouse;
};

constexpr CfgValues DEFAULTS = {1, 10, 1, 1, 5};
CfgValues remembered = DEFAULTS;
int32_t panel_x = 320;
int32_t closed = 0;
int32_t restart_question = 0;

CfgValues current() {
    return {cfg_output, cfg_volume, cfg_sound, cfg_music, cfg_mouse};
}

void apply() {
    if (cfg_apply_handler) (void)cfg_apply_handler();
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The number after `key` as "%d" reads it (leading white space, a sign, at
// least one digit), saturated to the i32 range: 0, or -1 when none follows.
int scan_number(const char *line, const char *key, int32_t *out) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return -1;
    const char *p = line + n;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return -1;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < int64_t(1) << 32) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    *out = int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return 0;
}

// Reads one line of at most CFG_LINE characters into buf (without its line
// feed), dropping the rest of a longer line: false at the end of the file or
// once `budget` bytes have been read.
bool read_line(std::FILE *f, char (&buf)[CFG_LINE + 1], size_t *budget) {
    if (*budget == 0) return false;
    int c = std::fgetc(f);
    if (c == EOF) return false;
    --*budget;
    size_t n = 0;
    for (; c != EOF && c != '\n'; c = std::fgetc(f)) {
        if (n < CFG_LINE) buf[n++] = char(c);
        if (*budget == 0) break;
        --*budget;
    }
    buf[n] = '\0';
    return true;
}

void read_settings(std::FILE *f) {
    char line[CFG_LINE + 1];
    size_t budget = CFG_READ_MAX;
    while (read_line(f, line, &budget)) {
        int32_t v = 0;
        if (std::strncmp(line, "output=", 7) == 0)
            cfg_output = std::strncmp(line + 7, "i2s", 3) == 0 ? 0 : 1;
        else if (scan_number(line, "volume=", &v) == 0)
            cfg_volume = clamp(v, 0, 10);
        else if (scan_number(line, "sound=", &v) == 0)
            cfg_sound = v != 0 ? 1 : 0;
        else if (scan_number(line, "music=", &v) == 0)
            cfg_music = v != 0 ? 1 : 0;
        else if (scan_number(line, "mouse=", &v) == 0)
            cfg_mouse = clamp(v, 1, 10);
    }
}

// The file's text for the current values (written as they are held, which
// the panel and the reader keep in range).
int write_settings(const char *path) {
    const std::string temp = std::string(path) + ".tmp";
    std::FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) return -1;
    const int wrote = std::fprintf(f, CFG_FORMAT, cfg_output == 0 ? "i2s" : "hdmi", int(cfg_volume),
                                   int(cfg_sound), int(cfg_music), int(cfg_mouse));
    bool ok = wrote > 0 && std::fflush(f) == 0 && fsplat_sync(f) == 0;
    ok = std::fclose(f) == 0 && ok;
    if (ok && fsplat_replace(temp.c_str(), path) == 0) return 0;
    std::remove(temp.c_str());
    return -1;
}

} // namespace

const char *cfg_path() {
    const char *p = std::getenv("ZV_CONFIG");
    return p && *p ? p : "/vask/morvo.cfg";
}

int cfg_load_settings() {
    if (std::FILE *f = std::fopen(cfg_path(), "rb")) {
        read_settings(f);
        std::fclose(f);
    }
    return cfg_apply_handler ? cfg_apply_handler() : 0;
}

void cfg_save_settings() {
    const CfgValues now = current();
    if (std::memcmp(&now, &remembered, sizeof now) != 0) {
        // An unwritable file loses the change silently; the values hold for this run.
        (void)write_settings(cfg_path());
    }
    closed = 1;
}

void cfg_open_settings(int32_t centre_x) {
    remembered = current();
    panel_x = centre_x;
    closed = 0;
    restart_question = 0;
}

int32_t cfg_settings_closed() {
    return closed;
}

namespace {

// Button texts: a hotkey prefix, then "\4" before the highlighted letter and
// "\1" back to the normal colour (octal escapes, which stop before a letter).

// "Restart the board?" with Yes and No (Esc answers No).
void restart_page(int32_t cx) {
    wdg_label(3, cx, 200, "Restart the board?", 1, 1);
    const int yes = wdg_button(30, cx - 90, 240, 0, "y\4Y\1es", 1);
    const int no = wdg_button(31, cx + 10, 240, 0, "n\4N\1o", 1);
    const int esc = wdg_button(32, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1);
    if (yes) {
        cfg_save_settings();
        if (cfg_restart_handler) cfg_restart_handler();
    } else if (no || esc) {
        restart_question = 0;
        wdg_invalidate();
    }
}

} // namespace

void cfg_screen_settings() {
    const int32_t cx = panel_x, column = cx - 160;
    char text[16];
    wdg_panel(4, cx, 240);
    wdg_label(2, cx, 76, "Settings", 0, 1);
    if (restart_question) {
        restart_page(cx);
        return;
    }
    int changed = 0;
    // Texts are chosen before the widgets step their values: the next pass shows the new one.
    if (!cfg_desktop) {
        wdg_label(3, column, 112, "Sound output", 1, 0);
        changed |= wdg_selector(1, cx - 30, 108, 200, cfg_output == 0 ? "I2S DAC" : "HDMI", &cfg_output, 2);
    }
    wdg_label(3, column, 148, "Volume", 1, 0);
    changed |= wdg_slider(3, cx - 10, 146, &cfg_volume, 10);
    std::snprintf(text, sizeof text, "%d%%", int(cfg_volume) * 10);
    wdg_label(3, cx + 166, 152, text, 1, 0);
    wdg_label(3, column, 184, "Sound effects", 1, 0);
    changed |= wdg_selector(4, cx - 30, 180, 200, cfg_sound ? "On" : "Off", &cfg_sound, 2);
    wdg_label(3, column, 220, "Music", 1, 0);
    changed |= wdg_selector(6, cx - 30, 216, 200, cfg_music ? "On" : "Off", &cfg_music, 2);
    wdg_label(3, column, 256, "Mouse speed", 1, 0);
    int32_t mouse = cfg_mouse - 1;
    if (wdg_slider(8, cx - 10, 254, &mouse, 9)) {
        cfg_mouse = mouse + 1;
        changed = 1;
    }
    std::snprintf(text, sizeof text, "%d", int(cfg_mouse));
    wdg_label(3, cx + 166, 260, text, 1, 0);

    if (wdg_button(10, column, 300, 0, "d\4D\1efaults", 1)) {
        cfg_output = DEFAULTS.output;
        cfg_volume = DEFAULTS.volume;
        cfg_sound = DEFAULTS.sound;
        cfg_music = DEFAULTS.music;
        cfg_mouse = DEFAULTS.mouse;
        changed = 1;
    }
    if (cfg_restart_handler && !cfg_desktop && wdg_button(11, cx - 40, 300, 0, "r\4R\1estart", 1)) {
        restart_question = 1;
        wdg_invalidate();
    }
    const int back = wdg_button(12, cx + 80, 300, 0, "\x10Return", 1);
    const int f12 = wdg_button(13, WDG_HIDDEN, WDG_HIDDEN, 0, "\x1f", 1);
    wdg_label(4, cx, 340, "F12 or Esc: close", 2, 1);
    if (changed) apply();
    if (back || f12) cfg_save_settings();
}
