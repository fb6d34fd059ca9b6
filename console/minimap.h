// The minimap of the console program: the whole map in 64 x 64 pixels in the
// top-right corner, with the view's frame.
#pragma once
#include <cstdint>

constexpr int MINIMAP_SIZE = 64; // picture side; a one-pixel frame goes around it

// Loads the era's colour map, minimap palette and frame picture (after the
// era's tileset image is in video memory); 0, or -1 when the rectangle record
// or the colour map cannot be read or the colour map is empty.
int hud_minimap_load(int era);
// Draws the minimap for the main view's camera (view pixels) while the
// overlay is shown and the flow does not hide it.
void hud_minimap_draw(int32_t cam_x, int32_t cam_y);
// 1 with the tile under (x, y) when the point lies on the minimap, else 0.
int hud_minimap_to_tile(int x, int y, int *col, int *row);
