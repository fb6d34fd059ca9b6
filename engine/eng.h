// Game control: the archive set, game options, the three start paths, the
// command queue and its dispatch, the trace's header and command lines, and
// the session block that a save carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct EngineRegion2;

// ---- Records -------------------------------------------------------------

constexpr int CMD_PAYLOAD_MAX = 128;

// One command as posted, queued, scripted and saved (144 bytes, little-endian).
struct PlayerCommand {
    int32_t tick;   // script commands only: earliest tick at which it runs
    int32_t player; // sender
    int32_t type;   // command code
    int32_t length; // payload length 0-128
    uint8_t payload[CMD_PAYLOAD_MAX];
};
static_assert(sizeof(PlayerCommand) == 144);

constexpr int RING_SLOTS = 64;

struct CommandRing {
    PlayerCommand slot[RING_SLOTS];
    int32_t ring_head;  // slot of the oldest entry
    int32_t ring_count; // 0-64
};

// The image of the options, step counters and queue inside a save file.
struct SessionBlock {
    int32_t campaign;
    int32_t human;
    int32_t race;
    int32_t era_override;
    int32_t resources;
    uint32_t mode;
    uint32_t paused;
    int32_t speed;
    int32_t ring_head;
    int32_t ring_count;
    int32_t opponents;
    int32_t start_units_only;
    int32_t custom_era;
    uint32_t map_id;
    int32_t tick_limit;
    uint32_t tick;
    PlayerCommand ring[RING_SLOTS];
};
constexpr size_t SESSION_BLOCK_SIZE = 9280;
static_assert(sizeof(SessionBlock) == SESSION_BLOCK_SIZE);

enum EngineMode : uint32_t { MODE_RUNNING = 0, MODE_VICTORY = 6, MODE_DEFEAT = 7 };

// Results of the start paths.
constexpr int ENG_STARTED = 0;
constexpr int ENG_NO_DATA = 3;
constexpr int ENG_MAP_REJECTED = 4;

constexpr int ENG_DATA_FILES = 5;
constexpr int ENG_PATH_MAX = 1024;
constexpr int ENG_LANGUAGES = 5;

// The null device the trace goes to when no trace file is named.
#ifdef _WIN32
constexpr const char *ENG_NULL_DEVICE = "NUL";
#else
constexpr const char *ENG_NULL_DEVICE = "/dev/null";
#endif

// ---- Options and state ----------------------------------------------------

extern int32_t campaign;
extern int32_t human;
extern int32_t demo;
extern uint32_t map_id;
extern int32_t race;
extern int32_t era_override;
extern int32_t resources;
extern int32_t tick_limit;
extern int32_t opponents;
extern int32_t start_units_only;
extern int32_t custom_era;
extern int32_t speed;
extern uint32_t paused;
extern uint32_t mode; // EngineMode
extern uint32_t tick;
extern int32_t end_requested;
extern int32_t hashing;
extern int32_t dump_first;
extern int32_t dump_last;
extern int32_t language;
extern int32_t archives_open;
extern FILE *data_files[ENG_DATA_FILES];
extern uint8_t *map_buffer;
extern uint64_t map_length;
extern FILE *trace_file;
extern FILE *dump_file;
extern uint32_t rng_site_counts[256];

extern CommandRing command_ring;
inline int32_t &ring_head = command_ring.ring_head;
inline int32_t &ring_count = command_ring.ring_count;

// ---- Front-end entry points ----------------------------------------------

int eng_ensure_archives();
void eng_close_archives();
int eng_set_language(int32_t l);
void eng_set_custom_options(int32_t opp, int32_t units_only, int32_t era);
int eng_start_interactive(int32_t c, uint32_t map, int32_t r, int32_t res);
int eng_start_demo(uint32_t map);
void eng_post_command(int32_t type, const void *payload, int32_t length);
int32_t eng_end_requested();
uint32_t eng_map_id();
int eng_result();

// ---- Inside the engine ----------------------------------------------------

int eng_open_archives();
int eng_dispatch_commands();
int eng_start_game();
int32_t eng_campaign_mission_index();
int eng_load_map();
int eng_setup_map_players();
int32_t eng_effective_era();
size_t eng_save_session(void *buffer, size_t size);
// Check, prepare and apply in one: -1 with nothing changed, or 0.
int eng_load_session(const void *buffer, size_t size);
// The three steps of a load. The check only reads the block: 0 when every
// value can be used as it is. The preparation opens the archive set and the
// trace when they are not open. The apply step cannot fail.
int eng_check_session(const void *buffer, size_t size);
int eng_prepare_load();
void eng_apply_session(const void *buffer);
// Game control's part of the decoded region 2: 0 when it can be used as it is.
int eng_check_state(const EngineRegion2 &r);
// Read callback of every archive: `handle` is a data file.
int64_t eng_file_read(void *handle, uint32_t offset, void *dst, uint64_t length);

// 1 when `path` names a null device ("/dev/null" or "NUL").
bool eng_is_null_device(const char *path);
// The trace file: ZV_GAME_TRACE when set and not empty, else the null device.
const char *eng_trace_name();
// 1 when the trace hashes: it goes to a real file, not to a null device.
int32_t eng_trace_hashing();
// Opens the trace when none is open yet; 0, or -1 when it cannot be created.
int eng_open_trace();
