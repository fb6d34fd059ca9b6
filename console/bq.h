// The production queue of buildings: the build list edited in menu 27 (per
// train button a count 1-99 or continuous), the waiting list of buildings
// that ran short of a resource and are retried at every world step, and the
// research cycle. Everything starts through the building's own buttons, so
// the game still changes only by posted commands.
#pragma once
#include <cstdint>

struct InputFrame;
struct Unit;

constexpr int BQ_SLOTS = 8;       // count slots: button slots 0-7 of the set
constexpr int BQ_LINE_CHARS = 32; // one list line with its terminator
constexpr uint8_t BQ_CONTINUOUS = 0xFF;
constexpr int BQ_MAX_COUNT = 99;

// Unit.bq_flags bits.
constexpr int16_t BQ_RUNNING = 0x1;
constexpr int16_t BQ_STARTED_BY_QUEUE = 0x2; // the engine reports the training's end only then
constexpr int16_t BQ_HELD = 0x80;

// bq_list_tick results.
constexpr int32_t BQ_LIST_NOT_OPEN = 0, BQ_LIST_OPEN = 1, BQ_LIST_CLOSED = 2, BQ_LIST_PAUSE = 7;

// The module's part of the console save trailer: four little-endian u32 in
// this order. Buildings are unit indexes 0-599, 0xFFFFFFFF none; any index of
// 600 or more reads as none.
struct BuildQueueState {
    uint32_t waiting_head;
    uint32_t lines_building;
    uint32_t list_building;
    uint32_t missing; // the collected missing-resource bits
};
constexpr int BQ_STATE_BYTES = 16;
constexpr uint32_t BQ_STATE_NONE = 0xFFFFFFFFu;

// Mission start: clears the module, installs bq_engine_event, marks the
// one-time upgrades the bigger halls already have and puts the local
// player's buildings on the waiting list.
void bq_reset();
// Opens menu 27 with the building's list; `reopen` keeps the list building
// when it is the same one (after the pause menu).
void bq_open_list(Unit *building, int reopen = 0);
// One tick of the open list: BQ_LIST_* (7 asks for the pause menu).
int32_t bq_list_tick(const InputFrame *in);
// 1 once after the pause key closed the list, with its building.
int bq_take_reopen_request(Unit **building);
// The engine's interface-event handler.
int64_t bq_engine_event(uint32_t kind, Unit *unit, uint64_t a, uint64_t b);
// The engine's button-condition hook: 1 when every one-time research of the
// building's set is done (here or in a building of the same owner and type),
// else 0.
int32_t bq_sync_command_bits(Unit *building);
// The missing-resource bit of a cost refusal (1 food, 2 gold, 3 lumber, 4
// oil): 8, 1, 2, 4; 0 for any other reason.
int bq_resource_bit(int reason);
// The resource bits whose refusals are being retried right now: the pop-up
// shows no message for them.
int bq_retry_mask();
void bq_save_state(uint8_t out[BQ_STATE_BYTES]);
// Reads the state back and reinstalls the event handler; the list is closed.
void bq_load_state(const uint8_t in[BQ_STATE_BYTES]);

// Steps of the list, also used by the tests.
// "%-25.25s%02d" for 1-99, "%-25.25sC" continuous, "%-25.25s--" for 0 or a
// slot of 8 or more.
void bq_format_line(char out[BQ_LINE_CHARS], int unit_type, int slot, uint8_t count);
// The list's lines: evaluating the availability (and caching it) or from the cache.
void bq_build_lines_full(Unit *building);
void bq_build_lines(Unit *building);
int bq_try_start_next(Unit *building, int no_wait);
void bq_cycle_research(Unit *building);
