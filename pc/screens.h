// The PC menu and story screens.
#pragma once

constexpr int SCREEN_TITLE_IMAGE = 299;   // MAINDAT
constexpr int SCREEN_TITLE_PALETTE = 300; // MAINDAT

void fe_screen_title();
