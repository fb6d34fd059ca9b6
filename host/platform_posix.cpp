// The platform layer on systems other than Windows: POSIX calls and SDL's own
// message box and URL opener. There is no system menu, so no About entry.
#ifndef _WIN32
#include "host/platform.h"

#include <SDL.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

int plat_setenv(const char *name, const char *value) {
    return setenv(name, value, 1) == 0 ? 0 : -1;
}

int plat_mkdir(const char *path) {
    if (mkdir(path, 0755) == 0 || errno == EEXIST) return 0;
    return -1;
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
