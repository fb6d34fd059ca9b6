// Combat: how much a blow hurts and what it does, which enemy a unit picks,
// and how units react to being attacked (fight back, call friends, run away).
#pragma once
#include <cstdint>

struct Unit;

// What a target search compares candidates with: the searching unit, its
// weapon radius and its minimum range in tiles.
struct TargetSearch {
    Unit *searcher;
    int32_t radius;
    int32_t min_range;
};

// Types 2 and 3 fight each other instead of running; type 18's level-0
// upgrade switches its weapon.
constexpr int TYPE_DUEL_FIRST = 2, TYPE_DUEL_SECOND = 3;
constexpr int TYPE_SWITCH_WEAPON = 18;
// Campaign maps on which type 101 can be hurt only by type 24.
constexpr uint32_t COMBAT_GUARDED_MAPS[3] = {1259, 1261, 1277};
constexpr int TYPE_GUARDED = 101, TYPE_GUARD_BREAKER = 24;
// Wall damage: bits 11-15 of a wall tile's map_tiles word; 20 destroys.
constexpr int WALL_DAMAGE_SHIFT = 11;
constexpr int WALL_DAMAGE_FALLS = 20;

// When set, every target search through the unit index also walks the depth
// list and aborts on a different answer (on in the test build).
extern int combat_index_check;

// Basic plus piercing damage, at most 255: the value a missile carries.
int combat_attack_rating(const Unit *unit);
// Armor of a target with its owner's upgrades.
int combat_armor(const Unit *unit);
// Damage of one blow, 0-255; draws once (site 65) unless the blow is 0.
// `target` may be null (a blow at a wall or the ground).
int combat_roll_damage(const Unit *attacker, const Unit *target);
// Applies a blow of `damage` (low 8 bits). `attacker` may be null or gone:
// the blow still lands, but nobody is credited and nobody is called.
void combat_apply_damage(Unit *attacker, Unit *target, int damage);
// A blow at a wall tile: its damage count rises, and at 20 the wall falls.
void combat_damage_wall(int x, int y, int damage);
// Weapon range in tiles, with the range upgrade of types 18 and 19.
int combat_weapon_range(const Unit *unit);
// 1 when the attacker's weapons reach the target's kind (air, naval, ground).
int combat_can_attack(const Unit *attacker, const Unit *target);
// 0 for a unit the search must not pick, else a positive score.
int combat_target_score(const TargetSearch *search, const Unit *candidate);
// 1 when the unit's recorded attacker is set and on the map; a gone attacker
// is forgotten and the result is 0.
int combat_attacker_alive(Unit *unit);
// The best-scoring enemy around the unit, or null; `flag` 1 searches the
// weapon range only.
Unit *combat_best_target(Unit *unit, int flag);
// Answers a recorded attacker; 1 when an order was given.
int combat_react(Unit *unit);
using ActIssueFn = void (*)(Unit *unit);
// Target search of an idle or attack-moving unit; any order goes through `issue`.
void combat_auto_acquire(Unit *unit, ActIssueFn issue);
// Records the attacker on the victim and sends idle friends at it.
void combat_call_help(Unit *victim, Unit *attacker);
// Runs from the attacker (or, between types 2 and 3, fights it); 1 when an
// order was given.
int combat_flee_or_strike(Unit *unit);
