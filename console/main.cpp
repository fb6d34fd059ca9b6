// The console-edition program, Morvo Vask PSX: its start-up. It opens the
// window, points the engine at the home folder and runs the setup screen until
// the console disc is imported.
#include <SDL.h>
#include <cstring>

#include "host/home.h"
#include "host/host.h"
#include "host/import.h"
#include "host/setup.h"

namespace {
constexpr const char *TITLE = "Morvo Vask";
}

int fe_main(int argc, char **argv) {
    if (!host_create_window(TITLE, 320, 240)) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TITLE, SDL_GetError(), nullptr);
        return 1;
    }
    home_setup_env(HOME_BUILD_CONSOLE);

    bool setup;
    if (argc > 1 && std::strncmp(argv[1], "-psn", 4) != 0) { // a disc image to import
        disc_set_dropped_path(argv[1]);
        setup = true;
    } else {
        setup = !home_data_present(HOME_BUILD_CONSOLE);
    }
    if (setup && disc_run_setup_screen(HOME_BUILD_CONSOLE) == 0) {
        host_destroy();
        return 0;
    }

    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, TITLE,
                             "The PSX disc is imported, but the game itself is not built yet.",
                             host_window());
    host_destroy();
    return 0;
}

int main(int argc, char *argv[]) {
    return fe_main(argc, argv);
}
