#include "tests/mapview_world.h"
