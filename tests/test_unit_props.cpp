// Unit pool under random sequences of creation, destruction, freeing and
// changes of owner: the free list and the owner lists always hold the 600
// slots exactly once, each slot on the list of its owner.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/unitdata.h"

namespace {

// Gives each seed a fresh 64-tile map, the roster's unit types, an initialised pool and an empty
// depth list. It returns void because ASSERT_EQ leaves its function without a value.
void pool_world() {
    regions_reset();
    fx::ascii_map({}, 64);
    const fx::Bytes img = fx::roster_unit_data().image();
    ASSERT_EQ(utype_load_table(img.data(), img.size(), 0), 0);
    unit_pool_init();
    zlist_clear();
    // Status 0 is not the free status, since an effect that holds it is drawn, so each record is
    // marked explicitly.
    for (auto &e : effect_table) e.status = EFS_FREE;
    rng_trace_hook = nullptr;
    sound_event_hook = nullptr;
}

::testing::AssertionResult pool_consistent() {
    // Holds the list on which each slot was met, -1 for none. It also ends the walk of a looped
    // list, because the second visit to a slot fails.
    std::vector<int> seen(UNIT_SLOTS, -1);
    int total = 0;
    for (int p = 0; p < UNIT_OWNERS; ++p) {
        int n = 0;
        for (uint16_t s = player_units_head[p]; s != UNIT_NONE; s = unit_table[s].next) {
            // Must come before the slot is used as an index into seen and unit_table.
            if (s >= UNIT_SLOTS) return ::testing::AssertionFailure() << "list " << p << " links to " << s;
            if (seen[s] >= 0)
                return ::testing::AssertionFailure()
                       << "slot " << s << " on lists " << seen[s] << " and " << p;
            seen[s] = p;
            if (unit_table[s].owner != p)
                return ::testing::AssertionFailure()
                       << "slot " << s << " owned by " << int(unit_table[s].owner) << " on list " << p;
            // Fails in both directions: a US_FREE slot on an owner's list, or a slot in another
            // state on the free list.
            if ((p == OWNER_FREE) != (unit_table[s].state == US_FREE))
                return ::testing::AssertionFailure()
                       << "slot " << s << " state " << unit_table[s].state << " on list " << p;
            ++n;
        }
        if (n != player_unit_slots[p])
            return ::testing::AssertionFailure()
                   << "list " << p << " holds " << n << ", counted " << player_unit_slots[p];
        total += n;
    }
    // No slot was met twice, so a sum of 600 means that none is missing either.
    if (total != UNIT_SLOTS) return ::testing::AssertionFailure() << total << " slots on the lists";
    int active = 0;
    for (int p = 0; p < 8; ++p) active += player_unit_slots[p] != 0;
    // Owners 0 to 7 that hold at least one slot share the pool by whole division: three give a cap
    // of 200, seven give 85. With none or one it stays 600, which also avoids dividing by zero.
    const int cap = active < 2 ? 600 : 600 / active;
    if (unit_cap != cap) return ::testing::AssertionFailure() << "cap " << unit_cap << ", want " << cap;
    std::vector<bool> listed(UNIT_SLOTS, false);
    // A unit may be absent from the depth list, but a listed slot must be in use and appear once.
    for (int i = 0; i < zlist_count; ++i) {
        const uint16_t s = zlist_units[i];
        if (s >= UNIT_SLOTS || listed[s] || unit_table[s].owner == OWNER_FREE)
            return ::testing::AssertionFailure() << "depth entry " << i << " is slot " << s;
        listed[s] = true;
    }
    if (zlist_units[zlist_count] != UNIT_NONE)
        return ::testing::AssertionFailure() << "depth list unterminated";
    return ::testing::AssertionSuccess();
}

class UnitPoolProperty : public ::testing::TestWithParam<uint32_t> {};

} // namespace

TEST_P(UnitPoolProperty, ListsAlwaysHoldEverySlotOnce) {
    pool_world();
    std::mt19937 gen(GetParam());
    auto pick = [&](int n) { return int(gen() % uint32_t(n)); };
    const int types[] = {fx::roster::WORKER,  fx::roster::SOLDIER, fx::roster::FLYER,
                         fx::roster::CRITTER, fx::roster::FARM,    fx::roster::TOWER};
    int created = 0;
    for (int step = 0; step < 3000; ++step) {
        Unit *any = &unit_table[pick(UNIT_SLOTS)];
        switch (pick(6)) {
        case 0:
        case 1: {
            // The first draw is lowered by one about one time in eight, so owner -1 comes up when
            // both draws are 0.
            const int owner = pick(17) - (pick(8) == 0 ? 1 : 0); // -1 .. 16, 14 and 16 refused
            if (unit_create(pick(64) * 32, pick(64) * 32, types[pick(6)], owner)) ++created;
            break;
        }
        case 2:
            if (any->owner != OWNER_FREE) unit_destroy(any);
            break;
        case 3:
            if (any->owner != OWNER_FREE && (any->state & US_DYING)) unit_free(any);
            break;
        case 4:
            unit_move_to_player(any, pick(17)); // free slots and owner 14, 16 are refused
            break;
        // Results are ignored here because refusals are expected once the cap is reached.
        case 5:
            // Bursts fill the pool to its cap and beyond.
            for (int k = 0; k < 40; ++k)
                unit_create(pick(64) * 32, pick(64) * 32, fx::roster::CRITTER, pick(16));
            break;
        }
        ASSERT_TRUE(pool_consistent()) << "after step " << step;
    }
    // Keeps a run from passing with nearly all creations refused; units made by the bursts are not
    // counted.
    EXPECT_GT(created, 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UnitPoolProperty, ::testing::Values(1u, 7u, 2024u, 99991u));
