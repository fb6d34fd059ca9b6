// Path search: plans a mobile unit's next stretch of at most 20 steps - the
// straight line first, then wall-following round an obstacle both ways, each
// detour straightened and the shorter kept - and hands the steps out.
#pragma once
#include <cstdint>

#include "engine/map.h"

struct Unit;

constexpr int PATH_STEPS = 20;       // steps of one plan (the length of Unit.path)
constexpr int PATH_NO_STEP = 20;     // Unit.path_pos of a unit without a path
constexpr int PATH_WALL_STEPS = 50;  // longest walk along an obstacle
constexpr int PATH_DETOUR_SHORT = 7; // a first detour this short is kept without trying the other
// Straightening passes before the search settles for the chain as it stands.
constexpr int PATH_STRAIGHTEN_PASSES = 80;
// No chain of the search is longer (line, crossings erased, plus the wall walk).
constexpr int PATH_CHAIN_MAX = 2 * (PATH_STEPS + PATH_WALL_STEPS);
constexpr uint8_t PATH_SCRATCH_EMPTY = 255; // PathScratchMap entry without a recorded direction

// The two tile-flag bits a search uses as markers and clears before it returns.
constexpr uint16_t PATH_GOAL_AREA = TF_PATH_MARK_B; // goal box and ring, the line beyond the obstacle
constexpr uint16_t PATH_HIT_POINT = TF_PATH_MARK_A; // last free tile of the line before the obstacle

// What to do with two consecutive recorded steps, indexed by first x 8 +
// second direction: '.' keep both, 'R' they reverse (give up), 'a'-'h' merge
// into one step in direction 0-7, 'A'-'H' two steps in direction 0-7, 'S'
// swap the two.
inline constexpr char PathPairTable[] = ".SbcRghS...CcRaAbS.SdeRacC...EeRRcdS.SfggReE...GhaRefS.S.AaRgG..";
static_assert(sizeof PathPairTable == 65);

// The search's working state, valid during one path_find call; between calls
// only `shift` (the step shift of the last step handed out) means anything.
struct PathSearchState {
    uint16_t unit;  // UnitRef of the unit being planned
    uint32_t start; // packed tiles
    uint32_t goal;
    int16_t adx, ady;      // abs(dx), abs(dy) from start to goal
    uint16_t mask;         // tile flags that block
    uint8_t shift;         // 1: two tiles per step
    uint8_t owner_row[16]; // HostilityMatrix row of the owner
    uint8_t pass_row[16];  // hostile owners whose units the search walks through
    uint32_t walker;       // packed tile
    uint8_t last_dir;
    uint8_t count; // steps of the straight line
};

// 1 when the unit has a path to follow after the call (an unfinished one
// counts and is kept), else 0.
int path_find(Unit *unit);
// 1 and the tile of the next step in *tile, without advancing; 0 without one.
int path_peek_next(const Unit *unit, uint32_t *tile);
// Writes the next step's tile to *tile; 0 when it blocks for the unit's move
// class (nothing advanced) or there is no next step (*tile untouched); else
// advances Unit.path_pos, faces the step's direction and gives 1.
int path_take_next(Unit *unit, uint32_t *tile);
// Drops the path: the next path_find plans anew.
void path_clear(Unit *unit);

// ---- Search internals (valid only inside path_find) ----
void path_mark_goal(int set);
int path_try_line();
int path_follow_wall(int turn, uint32_t *end);
int path_straighten(uint32_t end);
void path_store(int n);
// The tile's flags as the search sees them: a passable ground unit's 0x100
// removed; a tile off the map has every bit.
uint16_t path_tile_flags(uint32_t tile);

struct EngineRegion2;
// The path search's state of a decoded save: its unit within the table, the
// step shift 0 or 1. 0, or -1.
int path_check_state(const EngineRegion2 &r);
