// The PC outcome picture and score screen shown when a game ends.
#pragma once

void fe_screen_outcome();
void fe_screen_score();
