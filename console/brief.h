// Campaign briefings, the credits and the campaign-ending text screens.
#pragma once
#include <cstdint>

struct InputFrame;

void brief_start_campaign_map(int32_t mission);
void brief_start_ending_screen(int32_t side, int32_t expansion);
void brief_start_credits_screen();
// 1 while the screen runs, 0 when it is done.
int brief_tick(const InputFrame *in);
// The world-map stage of a briefing is showing.
bool brief_map_stage_active();
