#include "engine/res.h"
