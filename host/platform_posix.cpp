// The platform layer on systems other than Windows: POSIX calls and SDL's own
// message box and URL opener. There is no system menu, so no About entry.
#ifndef _WIN32
#include "host/platform.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// strerror_r comes in two forms (GNU: returns the text; XSI: fills buf).
[[maybe_unused]] const char *error_text(int result, const char *buf) {
    // A non-zero result means the XSI call failed, so buf is not relied on and a fixed text is
    // returned.
    return result == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char *error_text(const char *result, const char *) {
    return result;
}

} // namespace

int plat_setenv(const char *name, const char *value) {
    return setenv(name, value, 1) == 0 ? 0 : -1;
}

int plat_getenv(const char *name, char *out, size_t size) {
    const char *value = std::getenv(name);
    // Terminated before the unset check, so a caller that ignores the -1 still reads an empty
    // string.
    if (size > 0) out[0] = '\0';
    if (!value) return -1;
    if (size > 0) std::snprintf(out, size, "%s", value);
    // The length of the whole value, not of the copy: with size 4, "abcdef" leaves "abc" in out
    // and returns 6, so a result of size or more means the text was cut.
    return int(std::strlen(value));
}

int plat_mkdir(const char *path) {
    if (mkdir(path, 0755) == 0) return 0;
    if (errno != EEXIST) return -1;
    if (plat_is_dir(path)) return 0;
    // Set last, because the stat in plat_is_dir may have changed errno.
    errno = ENOTDIR;
    return -1;
}

std::FILE *plat_fopen(const char *path, const char *mode) {
    return std::fopen(path, mode);
}

bool plat_is_dir(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char *plat_strerror(int err, char *buf, size_t size) {
    if (size == 0) return buf;
    buf[0] = '\0';
    // The return type of strerror_r selects the error_text overload, so this line compiles with
    // either form and the other overload stays unused.
    const char *text = error_text(strerror_r(err, buf, size), buf);
    // The GNU form may return a text of its own and leave buf untouched. When text is buf there is
    // nothing to copy, and snprintf must not read and write the same memory.
    if (text != buf) std::snprintf(buf, size, "%s", text);
    return buf;
}

int plat_add_about_menu(SDL_Window *) {
    return -1;
}

int plat_yes_no_box(SDL_Window *parent, const char *caption, const char *body) {
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {0, 1, "Yes"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = parent;
    box.title = caption;
    box.message = body;
    box.numbuttons = 2;
    box.buttons = buttons;
    // Stays 0 unless a button is reported; a box closed without a choice gives -1, which also
    // counts as No.
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return 0;
    return pressed == 1 ? 1 : 0;
}

int plat_open_url(const char *url) {
    return SDL_OpenURL(url) == 0 ? 0 : -1;
}

char *plat_window_title(SDL_Window *window, char *out, size_t size) {
    if (size == 0) return out;
    const char *title = window ? SDL_GetWindowTitle(window) : "";
    std::snprintf(out, size, "%s", title ? title : "");
    return out;
}
#endif
