// The PC outcome picture and score screen.
#include "pc/score.h"

#include <cstdio>

#include "engine/regions.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/wdg.h"

namespace {

constexpr uint32_t RANK_BELOW[SCORE_RANKS] = {2000,   5000,   8000,   18000,  28000,  40000,  55000,
                                              70000,  85000,  105000, 125000, 145000, 165000, 185000,
                                              205000, 230000, 255000, 280000, 300000};

constexpr const char *ROW_NAMES[SCORE_ROWS] = {"Units", "Buildings", "Gold",   "Lumber",
                                               "Oil",   "Kills",     "Razings"};

constexpr PcColour BAR_COLOURS[8] = {{164, 0, 0},    {12, 72, 204}, {44, 180, 148},  {152, 72, 176},
                                     {248, 140, 20}, {40, 40, 60},  {224, 224, 224}, {252, 252, 72}};

constexpr int BAR_X = 160, BAR_W = 282, BAR_LENGTH = 280;

int32_t local_race() {
    return int32_t(player_race[local_player & 7]) & 1;
}

// A hidden button answering one key.
int key_button(int32_t id, const char *text) {
    return wdg_button(id, WDG_HIDDEN, WDG_HIDDEN, 0, text, 1);
}

} // namespace

int32_t score_rank(uint32_t score) {
    for (int32_t r = 0; r < SCORE_RANKS; ++r)
        if (RANK_BELOW[r] > score) return r;
    return SCORE_RANKS;
}

int score_shown_players(int32_t (&out)[SCORE_SHOWN_MAX]) {
    const int32_t me = local_player & 7;
    int n = 0;
    out[n++] = me;
    for (int32_t p = 0; p < 8 && n < SCORE_SHOWN_MAX; ++p)
        if (p != me && player_kind[p] < SLOT_PASSIVE) out[n++] = p;
    return n;
}

int64_t score_row_value(int row, int p) {
    switch (row) {
    case 0:
        return int64_t(player_unit_count[p]) + player_units_lost[p];
    case 1:
        return int64_t(player_building_count[p]) + player_buildings_lost[p];
    case 2:
        return player_gold_total[p];
    case 3:
        return player_lumber_total[p];
    case 4:
        return player_oil_total[p];
    case 5:
        return player_kills[p];
    case 6:
        return player_razings[p];
    default:
        return 0;
    }
}

void fe_screen_outcome() {
    const bool won = mission_outcome > 0;
    const int picture = SCORE_OUTCOME_PICTURE + local_race() + (won ? 0 : 2);
    wdg_background(ARC_MAINDAT, picture, ARC_MAINDAT, picture + 4);
    const int entry = won ? 20 : 21;
    const int first_line = won ? 3 : 2;
    wdg_label(1, 320, 380, fe_string(entry, first_line), 1, 1);
    wdg_label(2, 320, 416, fe_string(entry, first_line + 1), 1, 1);
    char text[64];
    const int button =
        wdg_button(1, 267, 446, 2, fe_button_text(fe_string(entry, 1), won ? "vVictory" : "oOK", text), 1);
    const int esc = key_button(2, "\x10");
    const int enter = key_button(3, "\r");
    if (!button && !esc && !enter) return;
    campaign_score += uint32_t(player_score[local_player & 7]) + uint32_t(won ? FE_VICTORY_BONUS : 0);
    fe_state = FES_SCORE;
    fe_page = 0;
    wdg_invalidate();
}

void fe_screen_score() {
    wdg_background(ARC_REZDAT, SCORE_BACKGROUND, ARC_REZDAT, SCORE_BACKGROUND - 1);
    wdg_label(3, 160, 24, fe_text_or(fe_string(22, 2), "Outcome"), 1, 1);
    wdg_label(3, 320, 24, fe_text_or(fe_string(22, 3), "Rank"), 1, 1);
    wdg_label(3, 480, 24, fe_text_or(fe_string(22, 4), "Score"), 1, 1);
    wdg_label(2, 160, 40, mission_outcome > 0 ? "Victory!" : "Defeat!", 0, 1);
    wdg_label(2, 320, 40, fe_string(59, int(local_race() + 2 * score_rank(campaign_score))), 0, 1);
    char number[24];
    std::snprintf(number, sizeof number, "%u", unsigned(campaign_score));
    wdg_label(2, 480, 40, number, 0, 1);

    int32_t shown[SCORE_SHOWN_MAX];
    const int count = score_shown_players(shown);
    for (int j = 0; j < SCORE_ROWS; ++j) {
        const int y = 82 + 50 * j;
        wdg_label(3, 150, y + 10, fe_text_or(fe_string(22, 5 + j), ROW_NAMES[j]), 1, -1);
        int64_t scale = 1;
        for (int r = 0; r < count; ++r)
            if (score_row_value(j, shown[r]) > scale) scale = score_row_value(j, shown[r]);
        for (int r = 0; r < count; ++r) {
            const int bar_y = y + 13 * r;
            const int64_t value = score_row_value(j, shown[r]);
            wdg_hash_int(int32_t(value));
            if (wdg_is_drawing()) {
                gfx_fill_rect(BAR_X, bar_y - 2, BAR_W, 11, 0);
                const int64_t length = value * BAR_LENGTH / scale;
                const PcColour &c = BAR_COLOURS[shown[r] & 7];
                if (length > 0)
                    gfx_fill_rect(BAR_X + 1, bar_y - 1, int(length), 9, gfx_nearest_color(c.r, c.g, c.b));
            }
            std::snprintf(number, sizeof number, "%ld", long(value));
            wdg_label(4, 450, bar_y, number, 0, 0);
        }
    }

    const int button = wdg_button(1, 267, 446, 2, fe_text_or(fe_string(22, 1), "Continue"), 1);
    const int enter = key_button(2, "\r");
    const int esc = key_button(3, "\x10");
    if (button || enter || esc) fe_campaign_continue();
}
