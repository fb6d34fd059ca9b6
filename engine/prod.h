// Production and research: starting, advancing, cancelling and finishing
// what a building trains or researches.
#pragma once
#include <cstdint>

struct Unit;

// The price of the item last checked (saved with the world, region 2): every
// cost check writes it; taking, refunding and the completions read it.
struct ProdPending {
    int32_t total;   // production steps
    int32_t cost[2]; // gold, lumber
    int32_t oil;
};

// Production kinds.
enum ProdKind : uint8_t { PROD_TRAIN = 0, PROD_UPGRADE = 1, PROD_RESEARCH = 2, PROD_TYPE_UPGRADE = 3 };
// Cost refusals; 0 = affordable.
enum ProdRefusal : int { PROD_NO_FOOD = 1, PROD_NO_GOLD = 2, PROD_NO_LUMBER = 3, PROD_NO_OIL = 4 };

// Whether the owner of `unit` can afford a unit or building of `type`: 0, or
// a ProdRefusal (reported to the interface for the local player). The
// pending registers hold the type's price and time afterwards, refused or not.
int prod_check_cost_unit(const Unit *unit, int type);
// The same for an upgrade: 0, 2, 3 or 4.
int prod_check_cost_research(const Unit *building, int upgrade);
// Subtracts or adds the pending price to a player's stocks.
void prod_take_cost(int player);
void prod_refund_cost(int player);

// One production step of a building: 0 running, 1 finished or cancelled.
int prod_progress(Unit *building);
// Starts `item` of `kind` in a finished building: 1 started, 0 refused.
int prod_start(Unit *building, int item, int kind);
// Asks a producing building to cancel; the next production step refunds.
void prod_cancel(Unit *building);

// Reveals the fog around a unit for `player`: its sight, or a site's 7 tiles.
void sim_reveal_unit(Unit *unit, int player);
// The side of the square that unit reveals: 7 for a site, 19 for types 18
// and 19 with their owner's sight upgrade, else 2 x sight + 1 (3 without
// sight), at most the width of the largest map seen from its far edge.
int sim_reveal_diameter(const Unit *unit);
// Gives a unit to player `p`; `notify` plays the changed-owner sound event.
void sim_change_owner(Unit *unit, int p, int notify);
// Every living unit of `player` of type `a` becomes type `b`; the player's
// barracks types that produce `a` produce `b` instead. With `flag` 0 a
// converted type 16 or 17 loses its rescue mark.
void prod_convert_type(int player, int a, int b, int flag);

// Reveals the fog around a unit for its owner when that is a human player.
void sim_reveal_unit_own(Unit *unit);
// Restarts the unit's animation of `anim_class` (a worker's look follows)
// and runs one step: that step's result.
int sim_set_action_reset(Unit *unit, int anim_class);
