// Spells: the mana costs, the issue handler and ticks of the spell actions,
// their effects, and the table of mines that one spell lays.
#pragma once
#include <cstdint>

struct Unit;

constexpr int SPELL_FIRST = 38, SPELL_LAST = 56; // action codes of the nineteen spells
constexpr int SPELL_COUNT = SPELL_LAST - SPELL_FIRST + 1;
extern const uint8_t SpellCostTable[SPELL_COUNT]; // by code - 38; per point for 39, 41 and 50

// One laid mine: its tile and the ticks it has left (0 = empty slot).
struct MineSlot {
    uint8_t x, y;
    uint16_t life;
};
constexpr int MINE_SLOTS = 50;
constexpr uint16_t MINE_LIFE = 2048;

// The mine table, saved with the world (region 2).
struct SpellState {
    MineSlot mines[MINE_SLOTS];
};

// The cost of a spell code (38-56), else 0.
int spell_mana_cost(int code);

// Empties the mine table.
void spell_mines_reset();
// Once per world step: counts the mines down and sets off the ones stepped on.
void spell_mines_tick();

// Issue handler of the spell codes 38-56 (the code comes from ordered_action_code).
void spell_issue(Unit *unit);
// Spell ticks: 0 keeps casting, 1 stops (pending 2).
int spell_tick_ground(Unit *unit);  // 38, 41, 43, 47, 50-52, 55, 56
int spell_tick_unit(Unit *unit);    // 42, 44, 45, 53, 54
int spell_tick_organic(Unit *unit); // 39, 46, 49

// The effect of the caster's current spell action (38-56), at its strike step.
void spell_cast(Unit *caster);

struct EngineRegion2;
// The mine table of a decoded save: every armed mine on a tile of the map,
// its life at most a new mine's. 0, or -1.
int spell_check_state(const EngineRegion2 &r);
