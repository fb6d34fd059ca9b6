// The PC outcome picture and score screen.
#include "pc/score.h"

#include "engine/regions.h"
#include "pc/fe.h"
#include "pc/wdg.h"

// stand-in: fe_screen_outcome
void fe_screen_outcome() {
    const int enter = wdg_button(3, WDG_HIDDEN, WDG_HIDDEN, 0, "\r", 1);
    const int esc = wdg_button(2, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1);
    // Both buttons are called before this test, so neither is skipped when the other answers.
    if (!enter && !esc) return;
    // The score is added on the way out, together with the state change. The mask keeps the player
    // index within 0..7, and only a positive outcome earns the bonus.
    campaign_score += uint32_t(player_score[local_player & 7]) + (mission_outcome > 0 ? FE_VICTORY_BONUS : 0);
    fe_state = FES_SCORE;
    fe_page = 0;
    wdg_invalidate();
}

// stand-in: fe_screen_score
void fe_screen_score() {
    const int enter = wdg_button(2, WDG_HIDDEN, WDG_HIDDEN, 0, "\r", 1);
    const int esc = wdg_button(3, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1);
    if (enter || esc) fe_campaign_continue();
}
