// The PC menu and story screens.
#include "pc/screens.h"

#include "pc/arc.h"
#include "pc/wdg.h"

// stand-in: fe_screen_title
void fe_screen_title() {
    wdg_background(ARC_MAINDAT, SCREEN_TITLE_IMAGE, ARC_MAINDAT, SCREEN_TITLE_PALETTE);
}
