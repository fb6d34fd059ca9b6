/*
 * Holds the state of one running game as plain globals and takes it through its starts, its
 * commands and its saves. Both starts open the archives and the trace first, then set the options
 * and enter eng_start_game, which resets the clock and the queue, starts the level and runs the
 * first dispatch. A load checks a saved block, opens the same files and only then overwrites the
 * globals. Posted commands wait in a ring until eng_dispatch_commands passes them to cmd_execute,
 * at most one for each player per call.
 */
#include "engine/eng.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/cmd.h"
#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/mapfile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"

int32_t campaign = 0;
int32_t human = 0;
int32_t demo = 0;
uint32_t map_id = 0;
int32_t race = RACE_UNSET;
// -1 means no override; 0 is a real era and does override, as eng_effective_era tests for >= 0.
int32_t era_override = -1;
int32_t resources = 0;
int32_t tick_limit = 36000;
int32_t opponents = 0;
int32_t start_units_only = 0;
int32_t custom_era = -1;
int32_t speed = 6;
uint32_t paused = 0;
uint32_t mode = MODE_RUNNING;
uint32_t tick = 0;
int32_t end_requested = 0;
int32_t hashing = 1;
int32_t dump_first = -1;
int32_t dump_last = -1;
int32_t language = 0;
// Set once the main archive is open, even if some of slots 1 to 4 stayed null.
int32_t archives_open = 0;
FILE *data_files[ENG_DATA_FILES] = {};
// Owned here: eng_load_map allocates it and frees the previous one, and eng_setup_map_players
// reads it afterwards.
uint8_t *map_buffer = nullptr;
uint64_t map_length = 0;
FILE *trace_file = nullptr;
FILE *dump_file = nullptr;
uint32_t rng_site_counts[256] = {};
CommandRing command_ring = {};

namespace {

constexpr int32_t NO_TICK_LIMIT = 2147483647;
// The position is the value of `language`, and entry 0 is also the fallback, so the order must not
// change.
constexpr const char *LANGUAGE_CODES[ENG_LANGUAGES] = {"AMER", "GERM", "FREN", "SPAN", "ITAL"};

const char *env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    // A variable that is set but empty counts as unset. The result belongs to the environment or
    // is a literal, so callers must not free it.
    return v && *v ? v : fallback;
}

const char *data_folder() {
    return env_or("ZV_DATA", "build/disc");
}
const char *films_folder() {
    return env_or("ZV_FILMS", data_folder());
}

// A path that does not fit its buffer is refused rather than cut.
template <typename... Args>
bool build_path(char (&out)[ENG_PATH_MAX], const char *format, Args... args) {
    // snprintf returns the length the whole text needs without its terminator, so 1023 characters
    // still fit and 1024 are refused.
    const int n = std::snprintf(out, sizeof out, format, args...);
    return n >= 0 && n < ENG_PATH_MAX;
}

FILE *open_data_file(const char *path) {
    FILE *f = std::fopen(path, "rb");
    // Must come before the first read of the stream. eng_file_read seeks before each read, so a
    // read-ahead buffer would gain little.
    if (f) std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// Registers an open file as the next archive; a file that is not one is closed.
FILE *register_archive(FILE *f) {
    // Null passes straight through, so callers can hand over the result of an open without testing
    // it. On success the caller keeps the handle and must close it after the archive is released.
    if (!f) return nullptr;
    if (res_open(f, eng_file_read) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// Slots 1 and 2: the language file, or the American one when it is missing.
FILE *open_language_file(const char *kind) {
    const char *folder = data_folder();
    char path[ENG_PATH_MAX];
    // The remainder is taken twice because C++ keeps the sign: -1 % 5 is -1, plus 5 is 4, which
    // selects ITAL. A value of 7 becomes 2, FREN.
    const int l = ((language % ENG_LANGUAGES) + ENG_LANGUAGES) % ENG_LANGUAGES;
    FILE *f = nullptr;
    if (build_path(path, "%s/%s%s.KLV", folder, kind, LANGUAGE_CODES[l])) f = open_data_file(path);
    // Language 0 has already tried this very name, so it gets no second attempt.
    if (!f && language != 0 && build_path(path, "%s/%sAMER.KLV", folder, kind)) f = open_data_file(path);
    return register_archive(f);
}

FILE *open_film_file(const char *name) {
    char path[ENG_PATH_MAX];
    if (!build_path(path, "%s/%s", films_folder(), name)) return nullptr;
    return register_archive(open_data_file(path));
}

void release_archives() {
    // The archives read through these handles, so they are dropped before the files under them are
    // closed.
    res_close_all();
    for (auto &f : data_files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
    archives_open = 0;
}

int open_archives_if_needed() {
    return archives_open ? 0 : eng_open_archives();
}

void trace_write(const char *text, size_t length) {
    if (!trace_file) return;
    std::fwrite(text, 1, length, trace_file);
    // Flushed on each write, so lines already traced are not lost in the stdio buffer if the
    // process dies.
    std::fflush(trace_file);
}

void trace_command(const PlayerCommand &c) {
    // "C tick player type " + 128 payload bytes as hex + newline.
    char line[64 + 2 * CMD_PAYLOAD_MAX + 2];
    int n =
        std::snprintf(line, 64, "C %" PRId64 " %" PRId32 " %" PRId32 " ", int64_t(tick), c.player, c.type);
    if (n < 0) return;
    if (n > 63) n = 63;
    // Relies on the caller having checked the length. The worst case is 63 prefix characters, 256
    // hex digits and the newline: 320 of the 322 bytes.
    for (int32_t i = 0; i < c.length; ++i) {
        static constexpr char HEX[] = "0123456789abcdef";
        line[n++] = HEX[c.payload[i] >> 4];
        line[n++] = HEX[c.payload[i] & 15];
    }
    line[n++] = '\n';
    trace_write(line, size_t(n));
}

// Written byte by byte, so a save has the same layout on any host: 0x12345678 is stored as 78 56
// 34 12.
void store_u32(uint8_t *b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}

uint32_t load_u32(const uint8_t *b, size_t at) {
    // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

int32_t load_i32(const uint8_t *b, size_t at) {
    return int32_t(load_u32(b, at));
}

void store_command(uint8_t *b, size_t at, const PlayerCommand &c) {
    store_u32(b, at + offsetof(PlayerCommand, tick), uint32_t(c.tick));
    store_u32(b, at + offsetof(PlayerCommand, player), uint32_t(c.player));
    store_u32(b, at + offsetof(PlayerCommand, type), uint32_t(c.type));
    store_u32(b, at + offsetof(PlayerCommand, length), uint32_t(c.length));
    // All 128 bytes are copied whatever the length says, so each slot has a fixed size in the
    // block.
    std::memcpy(b + at + offsetof(PlayerCommand, payload), c.payload, CMD_PAYLOAD_MAX);
}

void load_command(const uint8_t *b, size_t at, PlayerCommand &c) {
    c.tick = load_i32(b, at + offsetof(PlayerCommand, tick));
    c.player = load_i32(b, at + offsetof(PlayerCommand, player));
    c.type = load_i32(b, at + offsetof(PlayerCommand, type));
    c.length = load_i32(b, at + offsetof(PlayerCommand, length));
    std::memcpy(c.payload, b + at + offsetof(PlayerCommand, payload), CMD_PAYLOAD_MAX);
}

constexpr size_t ring_offset(int slot) {
    // The fields before the ring take 64 bytes, so slot 1 starts at 64 + 144 = 208 and slot 63
    // ends at 9280, the block size.
    return offsetof(SessionBlock, ring) + size_t(slot) * sizeof(PlayerCommand);
}

// A block is restored only when every value it holds can be used as it is.
bool session_valid(const uint8_t *b) {
    const int32_t head = load_i32(b, offsetof(SessionBlock, ring_head));
    const int32_t count = load_i32(b, offsetof(SessionBlock, ring_count));
    const int32_t spd = load_i32(b, offsetof(SessionBlock, speed));
    const uint32_t pause = load_u32(b, offsetof(SessionBlock, paused));
    const uint32_t m = load_u32(b, offsetof(SessionBlock, mode));
    // The head is an index and stops at 63, while the count may be 64, which is a full ring.
    if (head < 0 || head >= RING_SLOTS || count < 0 || count > RING_SLOTS) return false;
    if (spd < 0 || spd > 6 || pause > 1) return false;
    if (m != MODE_RUNNING && m != MODE_VICTORY && m != MODE_DEFEAT) return false;
    // Only queued slots are checked, wrapping at the end: head 62 with count 4 visits 62, 63, 0
    // and 1. Unused slots may hold anything, since posting clears a slot before filling it.
    for (int32_t i = 0; i < count; ++i) {
        const int slot = (head + i) % RING_SLOTS;
        const int32_t len = load_i32(b, ring_offset(slot) + offsetof(PlayerCommand, length));
        if (len < 0 || len > CMD_PAYLOAD_MAX) return false;
    }
    return true;
}

// Archives and trace for the interactive and demo starts.
int prepare_start() {
    if (open_archives_if_needed() != 0) return ENG_NO_DATA;
    if (eng_open_trace() != 0) return ENG_NO_DATA;
    return 0;
}

} // namespace

bool eng_is_null_device(const char *path) {
    // Both names count on every platform, so a trace setting means the same everywhere.
    return path && (std::strcmp(path, "/dev/null") == 0 || std::strcmp(path, "NUL") == 0);
}

const char *eng_trace_name() {
    return env_or("ZV_GAME_TRACE", ENG_NULL_DEVICE);
}

// Hash lines go only to a real trace file, never to a null device. The
// interactive and headless starts and a load decide by this one rule; a demo
// never hashes.
int32_t eng_trace_hashing() {
    return eng_is_null_device(eng_trace_name()) ? 0 : 1;
}

int eng_open_trace() {
    // Opening with "wb" empties the file, so a trace already open is kept and later games add to
    // it.
    if (trace_file) return 0;
    // Binary, so the trace has the same bytes on every platform.
    trace_file = std::fopen(eng_trace_name(), "wb");
    return trace_file ? 0 : -1;
}

int64_t eng_file_read(void *handle, uint32_t offset, void *dst, uint64_t length) {
    auto *f = static_cast<FILE *>(handle);
    // Bad arguments give -1, a failed seek gives 0, and otherwise the result is the number of
    // bytes read, which can be short at the end of the file.
    if (!f || !dst) return -1;
#ifdef _WIN32
    // The plain fseek takes a long, which has 32 bits on Windows and could not hold offsets of 2
    // GiB and above.
    const int seek = _fseeki64(f, int64_t(offset), SEEK_SET);
#else
    const int seek = fseeko(f, off_t(offset), SEEK_SET);
#endif
    if (seek != 0) return 0;
    return int64_t(std::fread(dst, 1, size_t(length), f));
}

int eng_open_archives() {
    // Reopening starts from an empty set, so no handle leaks and no archive is registered twice.
    if (archives_open) release_archives();
    const char *folder = data_folder();
    char path[ENG_PATH_MAX];
    FILE *main = nullptr;
    if (build_path(path, "%s/MAINDAT.KLV", folder)) main = register_archive(open_data_file(path));
    // Only this archive is required. Leaving here keeps archives_open at 0, so the next start
    // tries again.
    if (!main) {
        std::fprintf(stderr, "engine: cannot open %s/MAINDAT.KLV\n", folder);
        return ENG_NO_DATA;
    }
    data_files[0] = main;
    data_files[1] = open_language_file("STR");
    data_files[2] = open_language_file("SND");
    data_files[3] = open_film_file("MUDDAT.CUD");
    data_files[4] = open_film_file("REDDAT.KLV");
    archives_open = 1;
    return 0;
}

int eng_ensure_archives() {
    return open_archives_if_needed();
}

void eng_close_archives() {
    release_archives();
}

int eng_set_language(int32_t l) {
    // The same language is a no-op only while the archives are open; otherwise the call still
    // opens them.
    if (l == language && archives_open) return 0;
    release_archives();
    // Set before the reopening, because open_language_file builds its names from it.
    language = l;
    return eng_open_archives();
}

// Takes effect at the next start. The era is copied to era_override only by a custom interactive
// start.
void eng_set_custom_options(int32_t opp, int32_t units_only, int32_t era) {
    opponents = opp;
    start_units_only = units_only;
    custom_era = era;
}

int eng_start_interactive(int32_t c, uint32_t map, int32_t r, int32_t res) {
    // Runs before any option is written, so missing data leaves the options of the previous game
    // in place.
    if (const int failed = prepare_start()) return failed;
    hashing = eng_trace_hashing();
    end_requested = 0;
    campaign = c;
    human = 1;
    demo = 0;
    map_id = map;
    race = r;
    // A campaign map keeps its own era; a custom game does so too when custom_era is -1.
    era_override = c ? -1 : custom_era;
    resources = res;
    tick_limit = NO_TICK_LIMIT;
    return eng_start_game();
}

int eng_start_demo(uint32_t map) {
    if (const int failed = prepare_start()) return failed;
    map_id = map;
    hashing = 0;
    race = RACE_UNSET;
    era_override = -1;
    resources = 0;
    tick_limit = NO_TICK_LIMIT;
    end_requested = 0;
    demo = 1;
    campaign = 0;
    human = 0;
    const int result = eng_start_game();
    // Set after the start, because eng_start_game puts the speed back to 6.
    speed = 4;
    return result;
}

void eng_post_command(int32_t type, const void *payload, int32_t length) {
    // Commands that cannot be queued are dropped without a report, including any posted while all
    // 64 slots are taken.
    if (length < 0 || length > CMD_PAYLOAD_MAX || ring_count >= RING_SLOTS) return;
    if (length > 0 && !payload) return;
    // The free slot follows the newest entry: head 62 with count 3 gives 65 % 64, slot 1.
    PlayerCommand &slot = command_ring.slot[(ring_head + ring_count) % RING_SLOTS];
    // The whole slot is cleared, so bytes past the payload are never stale.
    std::memset(&slot, 0, sizeof slot);
    slot.player = local_player;
    slot.type = type;
    slot.length = length;
    if (length > 0) std::memcpy(slot.payload, payload, size_t(length));
    ring_count += 1;
}

int32_t eng_end_requested() {
    return end_requested;
}

uint32_t eng_map_id() {
    return map_id;
}

int eng_result() {
    if (mode == MODE_VICTORY) return 1;
    if (mode == MODE_DEFEAT) return -1;
    return 0;
}

int eng_dispatch_commands() {
    eng_dispatching = 1;
    for (int p = 0; p < 8; ++p) {
        if (player_kind[p] != SLOT_HUMAN) continue;
        CommandingPlayer = uint8_t(p);
        // A copy: the command may post while it runs, and a full ring reuses this slot.
        PlayerCommand c;
        // Only the front script entry is looked at, so it holds back those behind it. With entries
        // due for players 0 and 2 in that order, one call runs both; in the order 2, 0 the second
        // waits for the next call. A script entry goes before the local player's ring, whose
        // command then stays queued.
        auto &script = command_script;
        // Compared as 64-bit values, because tick is unsigned: a negative script tick is due at
        // once instead of turning into a huge number.
        if (script.next < script.entries.size() && script.entries[script.next].player == p &&
            int64_t(script.entries[script.next].tick) <= int64_t(tick)) {
            c = script.entries[script.next++];
        } else if (p == local_player && ring_count > 0) {
            c = command_ring.slot[ring_head];
            ring_head = (ring_head + 1) % RING_SLOTS;
            ring_count -= 1;
        } else {
            continue;
        }
        // The command has already left its queue, so a bad length discards it and cannot block
        // those behind it.
        if (c.length < 0 || c.length > CMD_PAYLOAD_MAX) continue;
        // Traced before it runs, so its line comes ahead of anything the command itself writes to
        // the trace.
        trace_command(c);
        cmd_execute(p, c.type, c.payload, c.length);
    }
    CommandingPlayer = local_player;
    eng_dispatching = 0;
    return 1;
}

int eng_start_game() {
    unit_bind_buffers();
    mode = MODE_RUNNING;
    tick = 0;
    paused = 0;
    speed = 6;
    // Commands left from the previous game must not run in this one; emptying the counters is
    // enough, as the slots are cleared on posting.
    ring_count = 0;
    ring_head = 0;
    char header[128];
    const int n = std::snprintf(header, sizeof header, "# engine mode=%s map=%" PRIu32 " human=%" PRId32 "\n",
                                campaign ? "campaign" : "custom", map_id, human);
    // The returned length can exceed the buffer, so at most the 127 characters really stored are
    // written.
    if (n > 0) trace_write(header, size_t(n) < sizeof header ? size_t(n) : sizeof header - 1);
    // A demo starts with the map in view; the periodic reset must not fog it.
    fog_enabled = demo ? 0 : 1;
    custom_game = campaign ? 0 : 1;
    // Installed before the level starts, so random calls made during its setup reach the hook as
    // well.
    rng_trace_hook = eng_count_rng_call;
    if (game_start_level() != 0) {
        std::fprintf(stderr, "engine: map %" PRIu32 " rejected\n", map_id);
        return ENG_MAP_REJECTED;
    }
    game_first_steps();
    eng_dispatch_commands();
    return ENG_STARTED;
}

int32_t eng_campaign_mission_index() {
    if (!campaign) return -1;
    // The two ranges form one run of indices: 1046 gives 0, 1073 gives 27 and 1255 gives 28.
    // Outside a campaign the index is -1.
    return map_id >= 1255 ? int32_t(map_id) - 1227 : int32_t(map_id) - 1046;
}

int eng_load_map() {
    const int64_t size = res_size(map_id);
    // Tested before the old buffer is freed, so an absent or empty map leaves the previous one
    // loaded.
    if (size <= 0) return -1;
    std::free(map_buffer);
    // Cleared at once, so a failed allocation leaves a null buffer with length 0 and no dangling
    // pointer.
    map_buffer = nullptr;
    map_length = 0;
    map_buffer = static_cast<uint8_t *>(std::malloc(size_t(size)));
    if (!map_buffer) return -1;
    // The length is what was actually read, not the size asked for, so the parser is told of a
    // short read.
    map_length = res_read(map_id, 0, map_buffer, uint64_t(size));
    return mapfile_load_header(map_buffer, map_length);
}

int eng_setup_map_players() {
    // Needs a successful eng_load_map first. The option applies only to a custom game with a
    // human; a demo has human at 0 and passes 0.
    const int32_t option = (campaign == 0 && human == 1) ? start_units_only : 0;
    return mapfile_load_body(map_buffer, map_length, option);
}

int32_t eng_effective_era() {
    if (!campaign && era_override >= 0) return era_override;
    return map_era;
}

size_t eng_save_session(void *buffer, size_t size) {
    // The size needed is returned in every case, so a call with a null buffer asks for it. A
    // return value alone does not show that anything was written.
    if (!buffer || size < SESSION_BLOCK_SIZE) return SESSION_BLOCK_SIZE;
    auto *b = static_cast<uint8_t *>(buffer);
    std::memset(b, 0, SESSION_BLOCK_SIZE);
    store_u32(b, offsetof(SessionBlock, campaign), uint32_t(campaign));
    store_u32(b, offsetof(SessionBlock, human), uint32_t(human));
    store_u32(b, offsetof(SessionBlock, race), uint32_t(race));
    store_u32(b, offsetof(SessionBlock, era_override), uint32_t(era_override));
    store_u32(b, offsetof(SessionBlock, resources), uint32_t(resources));
    store_u32(b, offsetof(SessionBlock, mode), mode);
    store_u32(b, offsetof(SessionBlock, paused), paused);
    store_u32(b, offsetof(SessionBlock, speed), uint32_t(speed));
    store_u32(b, offsetof(SessionBlock, ring_head), uint32_t(ring_head));
    store_u32(b, offsetof(SessionBlock, ring_count), uint32_t(ring_count));
    store_u32(b, offsetof(SessionBlock, opponents), uint32_t(opponents));
    store_u32(b, offsetof(SessionBlock, start_units_only), uint32_t(start_units_only));
    store_u32(b, offsetof(SessionBlock, custom_era), uint32_t(custom_era));
    store_u32(b, offsetof(SessionBlock, map_id), map_id);
    store_u32(b, offsetof(SessionBlock, tick_limit), uint32_t(tick_limit));
    store_u32(b, offsetof(SessionBlock, tick), tick);
    // All 64 slots are saved in place, so ring_head keeps its meaning after a load.
    for (int s = 0; s < RING_SLOTS; ++s) store_command(b, ring_offset(s), command_ring.slot[s]);
    return SESSION_BLOCK_SIZE;
}

int eng_check_session(const void *buffer, size_t size) {
    // Stricter than saving, which accepts a larger buffer: the size must match exactly.
    if (!buffer || size != SESSION_BLOCK_SIZE) return -1;
    return session_valid(static_cast<const uint8_t *>(buffer)) ? 0 : -1;
}

int eng_prepare_load() {
    if (open_archives_if_needed() != 0) return -1;
    return eng_open_trace();
}

void eng_apply_session(const void *buffer) {
    // Does no checking of its own, so the block must have passed eng_check_session; a bad
    // ring_head would index outside the ring.
    const auto *b = static_cast<const uint8_t *>(buffer);
    campaign = load_i32(b, offsetof(SessionBlock, campaign));
    human = load_i32(b, offsetof(SessionBlock, human));
    race = load_i32(b, offsetof(SessionBlock, race));
    era_override = load_i32(b, offsetof(SessionBlock, era_override));
    resources = load_i32(b, offsetof(SessionBlock, resources));
    mode = load_u32(b, offsetof(SessionBlock, mode));
    paused = load_u32(b, offsetof(SessionBlock, paused));
    speed = load_i32(b, offsetof(SessionBlock, speed));
    ring_head = load_i32(b, offsetof(SessionBlock, ring_head));
    ring_count = load_i32(b, offsetof(SessionBlock, ring_count));
    opponents = load_i32(b, offsetof(SessionBlock, opponents));
    start_units_only = load_i32(b, offsetof(SessionBlock, start_units_only));
    custom_era = load_i32(b, offsetof(SessionBlock, custom_era));
    map_id = load_u32(b, offsetof(SessionBlock, map_id));
    tick_limit = load_i32(b, offsetof(SessionBlock, tick_limit));
    tick = load_u32(b, offsetof(SessionBlock, tick));
    for (int s = 0; s < RING_SLOTS; ++s) load_command(b, ring_offset(s), command_ring.slot[s]);
    // Hashing is not in the block: it follows the trace of this run, not that of the run that
    // saved. The hook is a function pointer and is likewise set anew.
    hashing = eng_trace_hashing();
    rng_trace_hook = eng_count_rng_call;
    sim_refresh_view(); // set by the engine, so a replay refreshes sight on the same steps
    unit_index_rebuild();
}

int eng_load_session(const void *buffer, size_t size) {
    if (eng_check_session(buffer, size) != 0) return -1;
    // Opened before anything is restored, so a failure leaves the session as it was.
    if (eng_prepare_load() != 0) return -1;
    eng_apply_session(buffer);
    return 0;
}

int eng_check_state(const EngineRegion2 &r) {
    const GameCtlState &c = r.ctl;
    if (c.custom_game > 1 || c.eng_dispatching > 1) return -1;
    // NO_PLAYER is accepted beside the active players, and any other number is refused.
    return c.commanding_player < ACTIVE_PLAYERS || c.commanding_player == NO_PLAYER ? 0 : -1;
}
