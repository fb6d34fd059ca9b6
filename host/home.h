// The per-user home folder: where it is, paths inside it, the environment
// variables that point the engine and the front ends at it, and data presence.
#pragma once
#include <cstddef>

constexpr int HOME_DIR_SIZE = 1024;  // the cached home folder text (1023 characters + NUL)
constexpr int HOME_PATH_SIZE = 1100; // a path inside the home folder, NUL included

// Builds: which program asks.
constexpr int HOME_BUILD_CONSOLE = 0;
constexpr int HOME_BUILD_PC = 1;

// The home folder, always ending in the platform's separator (unless SDL hands
// back an empty preferences path). Fixed at its first use.
const char *home_dir();

// home + rel into buf, '/' turned into the platform's separator. A result that
// does not fit buf comes back empty, so that it opens nothing rather than a
// shortened, different path. Returns buf.
char *home_path(char *buf, size_t size, const char *rel);

// True when home + rel opens for binary reading.
bool home_file_exists(const char *rel);

// Creates a folder with every missing parent (a full path; an existing folder
// is no error). 0, or -1 with errno telling why the first missing folder could
// not be made.
int home_make_dirs(const char *path);

// Exports ZV_DATA, ZV_DOS, ZV_MUSIC, ZV_CONFIG, ZV_SAVES (ZV_FILMS for the PC
// build) and ZV_GAME_TRACE, and creates the save folders (with every missing
// parent, the home folder included).
void home_setup_env(int build);

// True when the build's required data files are imported.
bool home_data_present(int build);

// True when "dos" holds the PC CD's three required archives and its "SOURCE" note.
bool home_pc_cd_present();

// Forgets the cached home folder (tests only: the next home_dir() computes it again).
void home_reset_for_tests();
