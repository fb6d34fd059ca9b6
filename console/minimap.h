// The minimap of the console program: the whole map in 64 x 64 pixels in the
// top-right corner, with the view's frame.
#pragma once
#include <cstdint>

int hud_minimap_load(int era);
void hud_minimap_draw(int32_t cam_x, int32_t cam_y);
// 1 with the tile under (x, y) when the point lies on the minimap, else 0.
int hud_minimap_to_tile(int x, int y, int *col, int *row);
