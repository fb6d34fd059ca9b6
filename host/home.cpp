// The per-user home folder: where it is, paths inside it, the environment
// variables that point the engine and the front ends at it, and data presence.
#include "host/home.h"

#include "host/platform.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds the folder text that the paths below are built on, an empty first byte meaning it has not
// been worked out yet. home_dir() fills it once, from the environment, else from SDL, else with
// "./", and home_path() joins relative names to it. The folder maker, the exported variables and
// the presence checks go through home_path(), so they agree on one place even if the environment
// changes later.
char home_text[HOME_DIR_SIZE];

void to_platform_separators(char *s) {
    for (; *s; ++s)
        if (*s == '/') *s = PLAT_SEP;
}

bool ends_in_separator(const char *s, size_t len) {
    return len > 0 && (s[len - 1] == '/' || s[len - 1] == PLAT_SEP);
}

// From MORVO_VASK_HOME; false when it is unset, empty (which would make the
// file-system root the home folder) or too long to hold with its separator.
bool home_from_env() {
    char value[HOME_DIR_SIZE];
    const int full = plat_getenv("MORVO_VASK_HOME", value, sizeof value);
    if (full <= 0) return false;
    const size_t len = size_t(full);
    const bool add_sep = !ends_in_separator(value, std::strlen(value));
    // Tested before the copy, since value holds at most HOME_DIR_SIZE bytes while len can be
    // larger. 1022 characters without a separator just fit (1022 + 1 + NUL); 1023 fit only when
    // the last one is already a separator.
    if (len + (add_sep ? 1 : 0) >= sizeof home_text) {
        std::fprintf(stderr, "host: MORVO_VASK_HOME is longer than %d characters; it is not used\n",
                     HOME_DIR_SIZE - 2);
        return false;
    }
    std::memcpy(home_text, value, len);
    if (add_sep) home_text[len] = '/';
    home_text[len + (add_sep ? 1 : 0)] = '\0';
    return true;
}

} // namespace

const char *home_dir() {
    if (home_text[0]) return home_text;
    if (!home_from_env()) {
        if (char *pref = SDL_GetPrefPath("zanthex", "Morvo Vask")) {
            // A path that does not fit gives way to "./" rather than being cut, as a cut path
            // would name a different folder.
            if (std::strlen(pref) < sizeof home_text)
                std::snprintf(home_text, sizeof home_text, "%s", pref);
            else
                std::snprintf(home_text, sizeof home_text, "./");
            SDL_free(pref);
        } else {
            std::snprintf(home_text, sizeof home_text, "./");
        }
    }
    // Runs after every branch, so the '/' appended to the environment value and the one in "./"
    // are turned as well.
    to_platform_separators(home_text);
    return home_text;
}

void home_reset_for_tests() {
    home_text[0] = '\0';
}

char *home_path(char *buf, size_t size, const char *rel) {
    if (size == 0) return buf;
    const int n = std::snprintf(buf, size, "%s%s", home_dir(), rel);
    // snprintf returns the length it wanted, so n equal to size already means the last character
    // was lost to the NUL.
    if (n < 0 || size_t(n) >= size) {
        buf[0] = '\0';
        return buf;
    }
    to_platform_separators(buf);
    return buf;
}

bool home_file_exists(const char *rel) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) return false;
    std::FILE *f = plat_fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Works from the outermost folder inwards: "/a/b" tries "/a", then "/a/b". It stops at the first
// folder that cannot be made, leaving the ones made before it in place.
int home_make_dirs(const char *path) {
    std::string p(path);
    while (p.size() > 1 && (p.back() == '/' || p.back() == PLAT_SEP)) p.pop_back();
    if (p.empty()) return 0;
    const auto is_sep = [](char c) { return c == '/' || c == PLAT_SEP; };
    // A network path (\\server\share\...) begins below its share, which exists or not.
    size_t first = 1;
    if (p.size() > 2 && is_sep(p[0]) && is_sep(p[1])) {
        int parts = 0;
        // Leaves first just past the separator that follows the share: for \\srv\share\dir it is
        // 12, the "d" of "dir", so neither server nor share is tried alone.
        for (first = 2; first < p.size() && parts < 2; ++first)
            if (is_sep(p[first])) ++parts;
    }
    // Each prefix that ends before a separator, then the whole path; the file
    // system's root and a bare drive ("C:") exist already.
    for (size_t at = first; at <= p.size(); ++at) {
        if (at < p.size() && !is_sep(p[at])) continue;
        const std::string prefix = p.substr(0, at);
        if (prefix.size() == 2 && prefix[1] == ':') continue;
        if (plat_is_dir(prefix.c_str())) continue;
        if (plat_mkdir(prefix.c_str()) != 0) return -1;
    }
    return 0;
}

namespace {

// A path too long for value is exported as an empty string, because home_path() empties it.
void export_home_var(const char *name, const char *rel) {
    char value[HOME_PATH_SIZE];
    plat_setenv(name, home_path(value, sizeof value, rel));
}

void make_home_folder(const char *rel) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (path[0]) home_make_dirs(path);
}

} // namespace

void home_setup_env(int build) {
    export_home_var("ZV_DATA", "disc");
    export_home_var("ZV_DOS", "dos");
    export_home_var("ZV_MUSIC", "music");
    export_home_var("ZV_CONFIG", "morvo.cfg");
    make_home_folder("save");
    if (build == HOME_BUILD_PC) {
        make_home_folder("save/pc");
        export_home_var("ZV_SAVES", "save/pc");
        export_home_var("ZV_FILMS", "none");
    } else {
        export_home_var("ZV_SAVES", "save");
    }
    plat_setenv("ZV_GAME_TRACE", PLAT_NULL_DEVICE);
}

bool home_data_present(int build) {
    static const char *const console_files[] = {"disc/MAINDAT.KLV", "disc/STRAMER.KLV"};
    static const char *const pc_files[] = {"disc/MAINDAT.KLV", "dos/MAINDAT.KLV", "dos/REZDAT.KLV",
                                           "dos/STRDAT.KLV"};
    if (build == HOME_BUILD_CONSOLE) {
        for (const char *f : console_files)
            if (!home_file_exists(f)) return false;
    } else {
        // Both copies of MAINDAT.KLV are needed here, since "disc" and "dos" are separate folders.
        for (const char *f : pc_files)
            if (!home_file_exists(f)) return false;
    }
    return true;
}

bool home_pc_cd_present() {
    static const char *const files[] = {"dos/MAINDAT.KLV", "dos/REZDAT.KLV", "dos/STRDAT.KLV", "dos/SOURCE"};
    for (const char *f : files)
        if (!home_file_exists(f)) return false;
    return true;
}
