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
// The engine's button-condition hook: 1 when every one-time research of the
// building's set is done or under way, else 0.
int32_t bq_sync_command_bits(Unit *building);
// The missing-resource bit of a cost refusal (1 food, 2 gold, 3 lumber, 4
// oil): 8, 1, 2, 4; 0 for any other reason.
int bq_resource_bit(int reason);
// The resource bits whose refusals are being retried right now: the pop-up
// shows no message for them.
int bq_retry_mask();
