// The PC-edition program, Morvo Vask PC: its start-up. It opens the
// window, points the engine at the home folder and runs the setup screen until
// the data of both discs is imported.
#include <SDL.h>
#include <cstring>

#include "host/home.h"
#include "host/host.h"
#include "host/import.h"
#include "host/setup.h"

namespace {
constexpr const char *TITLE = "Morvo Vask (PC)";
}

int fe_main(int argc, char **argv) {
    if (!host_create_window(TITLE, 640, 480)) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TITLE, SDL_GetError(), nullptr);
        return 1;
    }
    home_setup_env(HOME_BUILD_PC);

    bool setup;
    if (argc > 1 && std::strncmp(argv[1], "-psn", 4) != 0) { // a disc image to import
        disc_set_dropped_path(argv[1]);
        setup = true;
    } else {
        setup = !home_data_present(HOME_BUILD_PC);
    }
    if (setup && disc_run_setup_screen(HOME_BUILD_PC) == 0) {
        host_destroy();
        return 0;
    }

    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, TITLE,
                             "The discs are imported, but the game itself is not built yet.", host_window());
    host_destroy();
    return 0;
}

int main(int argc, char *argv[]) {
    return fe_main(argc, argv);
}
