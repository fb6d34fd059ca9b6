// The score screen after a mission: a backdrop by race and outcome, the
// outcome and the next mission's password (first page) or the total score
// and the rank title (second page), and a table of up to eight players whose
// seven statistics count up category by category with their bars.
#pragma once
#include <cstdint>

struct InputFrame;

constexpr int SCORE_ROWS = 8;
constexpr int SCORE_CATEGORIES = 7;
constexpr int SCORE_DONE = 7; // the current category once the counting is over

struct ScoreRow {
    int32_t player;
    char label[64];
    int32_t group; // 0 for rows 0-3, 1 for rows 4-7
    int32_t value[SCORE_CATEGORIES];
    int32_t shown[SCORE_CATEGORIES];
};

struct ScoreScreen {
    int32_t won, mission, score, cheats;
    ScoreRow rows[SCORE_ROWS];
    int32_t row_count;
    int32_t max[2][SCORE_CATEGORIES], step[2][SCORE_CATEGORIES];
    char password[16];
    char outcome[64];
    char rank[64];
    int32_t page; // 0 first, 1 second
    int32_t pass; // 0, or 1 while the second group counts
    int32_t category;
    int32_t category_done;
    int32_t delay;
    int32_t slide;
    int32_t fade_out;
};
extern ScoreScreen score_screen;

void score_setup(int32_t won, int32_t mission, int32_t score, int32_t cheats_used);
// 1 while the screen runs, 0 when it is finished.
int score_tick(const InputFrame *in);
// The rank title's string of entry 4059 for a score, race bit and cheat flag.
int32_t score_rank_string(int32_t score, int32_t race_bit, int32_t cheats_used);
