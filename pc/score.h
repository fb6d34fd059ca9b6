// The PC outcome picture and score screen shown when a game ends.
#pragma once
#include <cstdint>

constexpr int SCORE_RANKS = 19;
constexpr int SCORE_ROWS = 7;
constexpr int SCORE_SHOWN_MAX = 3;

// The victory and defeat pictures of MAINDAT: + race, + 2 for a defeat; the
// palette of each is the picture + 4.
constexpr int SCORE_OUTCOME_PICTURE = 359;
constexpr int SCORE_BACKGROUND = 94; // REZDAT, palette 93

// The rank of a campaign score: the first threshold above it, 19 when none is.
int32_t score_rank(uint32_t score);
// The players the score screen compares: the local one first, then the other
// humans and computers of 0..7 in turn, at most three. Returns the count.
int score_shown_players(int32_t (&out)[SCORE_SHOWN_MAX]);
// The value of statistics row 0..6 for player p.
int64_t score_row_value(int row, int player);

void fe_screen_outcome();
void fe_screen_score();
