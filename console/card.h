// Memory-card saves.
#pragma once

// Loads the save file at `path` and continues its game: 0, or -1.
int fe_load_game(const char *path);
