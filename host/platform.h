// The small layer over the operating system that the host needs beyond SDL:
// path separator, null device, environment, files and folders, the system's
// error texts, the window's system-menu About entry, a Yes/No box and opening
// a web page. Every path and value is UTF-8; on Windows the wide-character
// calls carry it, so a folder with letters outside ASCII works.
#pragma once
#include <cstddef>
#include <cstdio>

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

// Reads an environment variable into out (cut to size, always terminated).
// The value's full length in bytes, or -1 when the variable is unset.
int plat_getenv(const char *name, char *out, size_t size);

// Creates one folder; an existing folder is no error, an existing file is
// (errno ENOTDIR). 0, or -1 with errno set.
int plat_mkdir(const char *path);

// fopen for a UTF-8 path; errno tells why it failed.
std::FILE *plat_fopen(const char *path, const char *mode);

// True when the path names an existing folder.
bool plat_is_dir(const char *path);

// The system's text for an errno value, into buf. Returns buf.
char *plat_strerror(int err, char *buf, size_t size);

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
