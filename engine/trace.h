// Trace hashing of the world state after every world step, the text dump of
// the hashed lines, the random-draw counts per call site, and the headless
// entry that starts a game from the environment and replays a command script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/eng.h"

// Commands read from a command script; they run in file order.
struct CommandScript {
    std::vector<PlayerCommand> entries;
    size_t next = 0; // index of the next entry to run
};
extern CommandScript command_script;

// ---- Hashing --------------------------------------------------------------

constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001b3ull;
// Every hashed line is formatted into a buffer of this size; longer lines are
// hashed and echoed cut to one byte less.
constexpr int HASH_LINE_MAX = 512;

// FNV-1a 64 over `length` bytes, continuing from `state`.
uint64_t fnv1a64(uint64_t state, const void *bytes, size_t length);

// Hashes each line it is given and, when `echo` is set, writes it there too.
struct HashPrinter {
    uint64_t state;
    FILE *echo;
};
HashPrinter hash_printer(FILE *echo);
void hash_line(HashPrinter &printer, const char *line, size_t length);

// The effect record of the click marker, left out of the hashes.
constexpr int TRACE_MARKER_RECORD = 2;

// The hashed lines of one unit slot, effect slot or player, written into `line`
// (HASH_LINE_MAX bytes) with their newline; each returns the length.
size_t trace_unit_line(int slot, char *line);
size_t trace_effect_line(int slot, char *line);
size_t trace_seed_line(char *line);
size_t trace_player_line(int player, char *line);
// The unit, effect and player lines through printf: the form the lines above are
// tested against.
size_t trace_unit_line_printf(int slot, char *line);
size_t trace_effect_line_printf(int slot, char *line);
size_t trace_player_line_printf(int player, char *line);

// The three layer hashes: m (tiles, flags), f (fog, explored, visibility),
// a (pathfinder scratch, regions); the offset basis without a map.
struct LayerHashes {
    uint64_t m, f, a;
};
LayerHashes trace_layer_hashes();
// The same hashes folded from the first cell, without the per-row cache.
LayerHashes trace_layer_hashes_full();

// Hashes the world state into the trace when hashing is on; then tick += 1.
void eng_tick_hash();
// Installed in rng_trace_hook: counts one draw at `site`.
void eng_count_rng_call(uint32_t site);

// ---- Command scripts ------------------------------------------------------

constexpr int SCRIPT_LINE_MAX = 1023;

enum ScriptLineResult { SCRIPT_LINE_SKIPPED = 0, SCRIPT_LINE_COMMAND = 1, SCRIPT_LINE_REFUSED = -1 };
// Reads one script line (without its line end). A "C tick player type payload"
// line fills `out`; other lines are skipped; a command line that cannot be
// used is refused, and `why` names the reason.
ScriptLineResult trace_parse_script_line(const char *line, PlayerCommand &out, const char **why);
// Replaces command_script with the commands of the file at `path`; refused
// lines are reported on standard error with their line number. -1 when the
// file cannot be read (the script is then empty).
int trace_load_script(const char *path);

// ---- Headless entry -------------------------------------------------------

// Starts a game with the options of the ZV_GAME_* variables; the results of
// eng_start_interactive (0, 3 or 4).
int eng_run_from_env();
// The same preparation, then the game of the save at `path` (no front-end
// block) instead of a new one; ZV_GAME_TICKS, when set, replaces the saved
// tick limit. 0, 3 without data or trace, 4 when the save is refused.
int eng_load_from_env(const char *path);
// 1 while the game runs and tick is below tick_limit.
int eng_running();
// Writes the footer (random-draw counts, end tick and reason) and closes the
// trace and the dump.
void eng_finish_trace();
