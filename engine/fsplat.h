// The engine's own file-system seam: the two operations whose form differs
// between POSIX systems and Windows, so that the save writer stays portable
// without host code.
#pragma once
#include <cstdio>

// Forces what was written to an open file onto the disk; 0, or -1.
int fsplat_sync(FILE *file);
// Renames `from` to `to` in one step, replacing a file already at `to`; 0, or -1.
// Paths are UTF-8.
int fsplat_replace(const char *from, const char *to);
