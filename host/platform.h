// The small layer over the operating system that the host needs beyond SDL:
// path separator, null device, environment, folders, the window's system-menu
// About entry, a Yes/No box and opening a web page.
#pragma once
#include <cstddef>

struct SDL_Window;

#ifdef _WIN32
constexpr char PLAT_SEP = '\\';
constexpr const char *PLAT_NULL_DEVICE = "NUL";
#else
constexpr char PLAT_SEP = '/';
constexpr const char *PLAT_NULL_DEVICE = "/dev/null";
#endif

// Sets (overwrites) an environment variable. 0 or -1.
int plat_setenv(const char *name, const char *value);

// Creates one folder; an existing folder is no error. 0 or -1.
int plat_mkdir(const char *path);

// Adds a separator and the About entry to the window's system menu and routes
// its command to host_about_box. 0, or -1 where there is no system menu (the
// entry is then left out).
int plat_add_about_menu(SDL_Window *window);

// A modal Yes/No box with an information icon, No the default. Texts in UTF-8.
// 1 for Yes, 0 for No or when the box cannot be shown.
int plat_yes_no_box(SDL_Window *parent, const char *caption, const char *body);

// Opens a web address in the user's browser. 0 or -1.
int plat_open_url(const char *url);

// The window's own title in UTF-8 (empty when it has none). Returns out.
char *plat_window_title(SDL_Window *window, char *out, size_t size);
