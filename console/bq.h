// The production queue of buildings and its build list.
#pragma once
#include <cstdint>

struct InputFrame;
struct Unit;

void bq_reset();
// One tick of the open build list: 7 asks for the pause menu.
int32_t bq_list_tick(const InputFrame *in);
// The building whose list the pause key closed (taken once), or null.
Unit *bq_take_reopen_request();
void bq_open_list(Unit *building);
