// Menu rendering of the console program.
#include "console/menu.h"

// stand-in: menu_set_sheets
void menu_set_sheets(const VramSheet *, const VramSheet *, const VramSheet *) {}
