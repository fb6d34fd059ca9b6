// The PC in-game menu: the pages drawn over the held game.
#pragma once

void fe_screen_game_menu();
