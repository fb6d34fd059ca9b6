// Unit pool: slots and owner lists, the cap, creation while loading and in
// play with its random draws, destruction, refunds, placing beside a
// building, the appearance rule and the depth list.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Filled by count_draw through the hook and emptied by world(). It accumulates over a whole test,
// so a test that cares about one creation clears it just before, as
// BlockedOrUnknownTypeLeavesNoTrace does.
std::vector<uint32_t> draws;
// Only the site of a draw is kept, not the value drawn, so tests can compare which places drew and
// in what order.
void count_draw(uint32_t site) {
    draws.push_back(site);
}

// The subject is compared by address and never dereferenced, so a record stays usable after its
// unit has died. It does not tell apart two units that held the same slot in turn.
struct SoundEvent {
    uint32_t letter;
    void *subject;
};
std::vector<SoundEvent> sounds;
// Keeps the letter and the subject and drops the other arguments; the return value is the same for
// each event.
int64_t record_sound(uint32_t letter, void *subject, uint64_t, uint64_t, int32_t) {
    sounds.push_back({letter, subject});
    return 0;
}
// Matches on letter and subject together, so a sound made by another unit in the same test does
// not disturb the count.
int sound_count(uint32_t letter, const Unit *u) {
    int n = 0;
    for (const SoundEvent &s : sounds)
        if (s.letter == letter && s.subject == u) ++n;
    return n;
}

// A fresh world: the drawing as the map (32 x 32, land where it says
// nothing), the roster's unit types, a free pool, free effect records, and
// the hooks recording draws and sounds.
void world(const std::vector<std::string> &rows = {}) {
    // ASSERT_TRUE needs a function that returns void, so this helper hands nothing back. On
    // failure it leaves world() before the hooks are installed.
    ASSERT_TRUE(fx::roster_world(rows, 32, false));
    // Tests that loop over cases call world() again for each row, and the recordings of the
    // previous row must not leak into the next.
    draws.clear();
    sounds.clear();
    rng_trace_hook = count_draw;
    sound_event_hook = record_sound;
    // Tests start in play, where a new building is a construction site. A test that needs a
    // finished building sets this to 1 around make() and back to 0 afterwards.
    eng_region2.players.game_loading = 0;
}

// Takes tiles and hands unit_create pixels, so tile (26, 3) becomes (832, 96). It returns a value,
// which rules out ASSERT here; a refused creation is reported with unit_error and the null pointer
// is passed on.
Unit *make(int tx, int ty, int type, int owner) {
    Unit *u = unit_create(tx * 32, ty * 32, type, owner);
    EXPECT_NE(u, nullptr) << "type " << type << " at " << tx << "," << ty << " error " << unit_error;
    return u;
}

// Walks the links instead of trusting player_unit_slots, so the two can be checked against each
// other. The bound on n ends the walk on a list that loops: it then returns UNIT_SLOTS + 1, which
// matches no valid count, rather than hanging.
int list_length(int owner) {
    int n = 0;
    for (uint16_t s = player_units_head[owner]; s != UNIT_NONE && n <= UNIT_SLOTS; s = unit_table[s].next)
        ++n;
    return n;
}

// Row-major index into the map layers: on the 32-wide map, cell(1, 2) is 2 * 32 + 1 = 65. Nothing
// is range-checked, so x and y must lie on the map.
int cell(int x, int y) {
    return y * map_size + x;
}

// Open water with an n x n island at (1, 1) and one land tile at (30, 30).
std::vector<std::string> island(int n) {
    // Starts as all water. The island fills rows and columns 1 to n, so n must stay below 32 to
    // remain inside the drawing.
    std::vector<std::string> rows(32, std::string(32, '~'));
    for (int y = 1; y <= n; ++y)
        for (int x = 1; x <= n; ++x) rows[size_t(y)][size_t(x)] = '.';
    // The lone land tile gives NoRoomDestroysTheUnit a legal place to create its worker, well away
    // from the full island.
    rows[30][30] = '.';
    return rows;
}

// Eight columns of water on the right-hand side.
const std::vector<std::string> SHORE = {
    "........................~~~~~~~~", "........................~~~~~~~~",
    "........................~~~~~~~~", "........................~~~~~~~~",
    "........................~~~~~~~~", "........................~~~~~~~~",
    "........................~~~~~~~~", "........................~~~~~~~~",
    "........................~~~~~~~~",
};

} // namespace

// ---- Pool -----------------------------------------------------------------------

TEST(UnitPool, InitLinksEverySlotOntoTheFreeList) {
    world();
    // The free list runs downward from the last slot, so the head is 599 and slot 0 ends the
    // chain.
    EXPECT_EQ(player_units_head[OWNER_FREE], 599);
    EXPECT_EQ(player_unit_slots[OWNER_FREE], 600);
    EXPECT_EQ(unit_cap, 600);
    for (int k = 0; k < UNIT_SLOTS; ++k) {
        EXPECT_EQ(unit_table[k].owner, OWNER_FREE);
        EXPECT_EQ(unit_table[k].state, US_FREE);
        // Each slot links to the one below it: slot 5 to 4, slot 1 to 0, and slot 0 to UNIT_NONE.
        EXPECT_EQ(unit_table[k].next, k == 0 ? UNIT_NONE : k - 1);
    }
    for (int p = 0; p < UNIT_OWNERS; ++p) {
        if (p != OWNER_FREE) {
            EXPECT_EQ(player_units_head[p], UNIT_NONE);
        }
    }
}

TEST(UnitPool, SlotsComeFromTheHeadAndGoBackThere) {
    world();
    Unit *a = unit_alloc(0);
    Unit *b = unit_alloc(0);
    ASSERT_TRUE(a && b);
    // Allocation pops the head of the free list, so the first two units get the two highest slots
    // in descending order.
    EXPECT_EQ(unit_slot(a), 599);
    EXPECT_EQ(unit_slot(b), 598);
    // Newest first on the owner's list; the record is cleared but keeps link and owner.
    EXPECT_EQ(player_units_head[0], 598);
    EXPECT_EQ(b->next, 599);
    EXPECT_EQ(b->owner, 0);
    EXPECT_EQ(b->state, 0);
    EXPECT_EQ(player_unit_slots[0], 2);
    EXPECT_EQ(player_unit_slots[OWNER_FREE], 598);

    // Here a is the older unit and so the tail of player 0's list. Releasing it exercises
    // unlinking from behind b, whose link must become UNIT_NONE while the head stays at 598.
    unit_release(a);
    EXPECT_EQ(a->owner, OWNER_FREE);
    EXPECT_EQ(a->state, US_FREE);
    EXPECT_EQ(player_units_head[OWNER_FREE], 599);
    EXPECT_EQ(player_units_head[0], 598);
    EXPECT_EQ(b->next, UNIT_NONE);
    // The freed slot went back to the head, so the next allocation gets 599 again and not 597,
    // whoever the owner is.
    EXPECT_EQ(unit_slot(unit_alloc(3)), 599);

    // Releasing a free slot again changes nothing.
    unit_release(b);
    // Taken after the first release, so the second one has to leave it alone. The count and the
    // walked list are both compared, since linking a slot twice could damage one without the
    // other.
    const int free_before = player_unit_slots[OWNER_FREE];
    unit_release(b);
    EXPECT_EQ(player_unit_slots[OWNER_FREE], free_before);
    EXPECT_EQ(list_length(OWNER_FREE), free_before);
}

// The cap is the 600 slots shared equally among the active players: two get 300 each, three get
// 200, eight get 75. With nobody active it stays at 600. Owners 8, 9, 10 and 15 hold units in the
// last two rows without counting as active, so player 0 alone keeps 600.
TEST(UnitPool, CapFollowsTheNumberOfActivePlayers) {
    struct Case {
        std::vector<int> players;
        int cap;
    };
    const Case cases[] = {
        {{}, 600},      {{0}, 600},           {{0, 1}, 300}, {{0, 1, 2}, 200}, {{0, 1, 2, 3, 4, 5, 6, 7}, 75},
        {{0, 15}, 600}, {{8, 9, 10, 0}, 600},
    };
    for (const Case &c : cases) {
        // Each row needs an empty pool, because units left from the previous row would keep their
        // owners active.
        world();
        for (int p : c.players) ASSERT_NE(unit_alloc(p), nullptr);
        EXPECT_EQ(unit_cap, c.cap) << c.players.size() << " players";
    }
}

TEST(UnitPool, PlayerAtTheCapCannotCreateUntilASlotIsFreed) {
    world();
    // One unit each makes players 1 and 2 active. Player 0 becomes the third with its first
    // allocation, which brings the cap to 600 / 3 = 200.
    make(0, 10, r::WORKER, 1);
    make(1, 10, r::WORKER, 2);
    // The loop uses unit_alloc, which needs no map tile, and ends when the cap refuses player 0.
    // Slots are still free at that point: 600 - 202 = 398.
    int made = 0;
    while (unit_alloc(0)) ++made;
    EXPECT_EQ(made, 200);
    EXPECT_EQ(unit_create(5 * 32, 5 * 32, r::WORKER, 0), nullptr);
    EXPECT_EQ(unit_error, UNIT_ERR_NO_SLOT);
    // The neutral player is exempt.
    EXPECT_NE(unit_create(6 * 32, 6 * 32, r::CRITTER, OWNER_NEUTRAL), nullptr);

    // Player 2's only unit dies and its slot is freed: two players remain, cap 300.
    Unit *last = unit_at_slot(player_units_head[2]);
    // Two steps are needed: unit_destroy only marks the unit as dying, and unit_free gives back
    // the slot. With player 2 gone the cap rises to 600 / 2 = 300, above the 200 units player 0
    // holds, so creation works again.
    unit_destroy(last);
    unit_free(last);
    EXPECT_EQ(unit_cap, 300);
    EXPECT_NE(unit_create(5 * 32, 5 * 32, r::WORKER, 0), nullptr);
}

TEST(UnitPool, TheFreeListIsNoOwner) {
    world();
    Unit *u = make(4, 4, r::WORKER, 2);
    // The cast gives the braced list one element type. Each bad owner is tried on allocation,
    // creation and transfer, and the unit must still belong to player 2 after each round.
    for (int bad : {int(OWNER_FREE), 16, -1, 255}) {
        EXPECT_EQ(unit_alloc(bad), nullptr) << bad;
        EXPECT_EQ(unit_create(8 * 32, 8 * 32, r::WORKER, bad), nullptr) << bad;
        EXPECT_EQ(unit_error, UNIT_ERR_NO_SLOT);
        unit_move_to_player(u, bad);
        EXPECT_EQ(u->owner, 2);
    }
    // One slot is in use by u, hence 599. A refused call that took a slot and lost it would show
    // up here as a lower count or a shorter list.
    EXPECT_EQ(player_unit_slots[OWNER_FREE], 599);
    EXPECT_EQ(list_length(OWNER_FREE), 599);
    EXPECT_EQ(list_length(2), 1);
    // A free slot is not handed to a player either.
    Unit *free_slot = unit_at_slot(player_units_head[OWNER_FREE]);
    // The transfer is refused from this side as well: a free slot becomes a player's only through
    // allocation, which also clears the record.
    unit_move_to_player(free_slot, 3);
    EXPECT_EQ(free_slot->owner, OWNER_FREE);
    EXPECT_EQ(list_length(3), 0);
}

TEST(UnitPool, MoveToPlayerRelinksAndRecomputesTheCap) {
    world();
    Unit *a = make(2, 2, r::WORKER, 0);
    Unit *b = make(3, 2, r::WORKER, 0);
    EXPECT_EQ(unit_cap, 600);
    // Since b was created later, a sits at the tail of player 0's list, and moving it must cut b's
    // link. Player 5 becomes active, so the cap drops from 600 to 300.
    unit_move_to_player(a, 5);
    EXPECT_EQ(a->owner, 5);
    EXPECT_EQ(player_units_head[5], unit_slot(a));
    EXPECT_EQ(player_units_head[0], unit_slot(b));
    EXPECT_EQ(b->next, UNIT_NONE);
    EXPECT_EQ(player_unit_slots[0], 1);
    EXPECT_EQ(player_unit_slots[5], 1);
    EXPECT_EQ(unit_cap, 300);
    EXPECT_EQ(a->colour, 0); // the colour stays the creator's
}

// ---- Creation -------------------------------------------------------------------

TEST(UnitCreate, PositionsAreRoundedToTheTile) {
    world();
    // Pixel 45 lies in tile 1 (32 to 63) and pixel 70 in tile 2 (64 to 95), so the unit lands at
    // (32, 64). The home tile starts out as the same tile.
    Unit *u = unit_create(45, 70, r::WORKER, 0);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->px, 32);
    EXPECT_EQ(u->py, 64);
    EXPECT_EQ(u->tx, 1);
    EXPECT_EQ(u->ty, 2);
    EXPECT_EQ(u->home_x, 1);
    EXPECT_EQ(u->home_y, 2);
    // The layer stores a unit_ref, not a slot number. An empty entry is 0, as other tests check,
    // and the tile flag has to agree with the layer.
    EXPECT_EQ(map_ground_units[cell(1, 2)], unit_ref(u));
    EXPECT_TRUE(TileFlagMap[cell(1, 2)] & TF_GROUND_UNIT);
    EXPECT_EQ(u->hidden_from, 0xFF);
    EXPECT_EQ(u->colour, 0);
    EXPECT_EQ(u->hp, 30);
    EXPECT_EQ(unit_error, UNIT_ERR_NONE);
}

// Loading adds US_LOADED and gives a building its full hit points and finished look at once. In
// play a building starts in early construction with the site's look, except the circle and the oil
// patch, which are complete straight away.
TEST(UnitCreate, LoadingAndPlayDrawInTheirOrder) {
    struct Case {
        const char *what;
        int type, tx, ty;
        bool loading;
        // The draw sites expected for one creation, in order. Most rows are the same in both
        // modes; the summoned unit draws at 52 only while loading.
        std::vector<uint32_t> sites;
        uint16_t state;
        uint16_t hp;
        uint8_t button_set, pending, look;
    };
    const uint16_t C = US_COMPLETE, L = US_LOADED, E = US_EARLY_CONSTRUCTION;
    const Case cases[] = {
        {"worker while loading",
         r::WORKER,
         2,
         2,
         true,
         {52, 53},
         uint16_t(L | C),
         30,
         r::WORKER,
         60,
         r::WORKER},
        {"worker in play", r::WORKER, 2, 2, false, {52, 53}, C, 30, r::WORKER, 60, r::WORKER},
        {"farm while loading", r::FARM, 2, 2, true, {55, 53}, uint16_t(L | C), 400, 58, 33, 58},
        {"farm in play", r::FARM, 2, 2, false, {55, 53}, E, 40, 117, 33, 110},
        {"town hall in play", r::TOWN_HALL + 1, 2, 2, false, {55, 53}, E, 40, 117, 33, 111},
        {"tower in play", r::TOWER, 2, 2, false, {55, 53}, E, 13, 117, 14, 110},
        {"circle in play", r::CIRCLE, 2, 2, false, {55, 53}, C, 0, 100, 59, 100},
        {"oil patch in play", r::OIL_PATCH, 26, 2, false, {55, 53}, C, 0, 93, 33, 93},
        {"summoned in play", r::SUMMONED, 2, 2, false, {53}, C, 50, 54, 60, 54},
        {"summoned while loading", r::SUMMONED, 2, 2, true, {52, 53}, uint16_t(L | C), 50, 54, 60, 54},
    };
    for (const Case &c : cases) {
        // The oil patch row needs water at column 26, and the land rows use column 2 of the same
        // map.
        world(SHORE);
        eng_region2.players.game_loading = c.loading ? 1 : 0;
        Unit *u = make(c.tx, c.ty, c.type, 1);
        ASSERT_NE(u, nullptr) << c.what;
        // The whole sequence is compared, so a missing, extra or swapped draw fails even when the
        // resulting unit looks right. A changed order would shift the random numbers that later
        // code receives.
        EXPECT_EQ(draws, c.sites) << c.what;
        EXPECT_EQ(u->state, c.state) << c.what;
        EXPECT_EQ(u->hp, c.hp) << c.what;
        EXPECT_EQ(u->button_set, c.button_set) << c.what;
        EXPECT_EQ(u->action, 2) << c.what;
        EXPECT_EQ(u->pending, c.pending) << c.what;
        EXPECT_EQ(u->look_type, c.look) << c.what;
        EXPECT_TRUE(u->redraw & 0x20) << c.what;
        // The starting wait and facing are held only to their range here, not to exact values.
        EXPECT_LE(u->wait, 7) << c.what;
        EXPECT_LE(u->facing, 7) << c.what;
    }
}

TEST(UnitCreate, ConstructionSiteStartsPartBuilt) {
    world();
    Unit *farm = make(4, 4, r::FARM, 0);
    EXPECT_EQ(farm->hp, 40); // 400 / 10
    // Hit points present and still to come add up to the type's full value: 40 + 360 = 400 for the
    // farm and 40 + 1160 = 1200 for the hall.
    EXPECT_EQ(farm->hp_to_add, 360);
    EXPECT_EQ(farm->hp_accum, 100);
    EXPECT_EQ(farm->fog_frame, 255);
    EXPECT_EQ(farm->fog_look, 255);
    EXPECT_LT(farm->fire_phase, 6);
    EXPECT_EQ(player_constructing_count[0], 1);
    Unit *hall = make(10, 4, r::TOWN_HALL, 0);
    // A plain tenth of 1200 would be 120; the starting value is held at 40.
    EXPECT_EQ(hall->hp, 40); // 1200 is above 410
    EXPECT_EQ(hall->hp_to_add, 1160);
    EXPECT_EQ(player_constructing_count[0], 2);
    // The footprint is on the layers.
    for (int y = 4; y < 6; ++y)
        for (int x = 4; x < 6; ++x) {
            // The farm covers two by two tiles, 4 to 5 each way, and each of them names the same
            // unit.
            EXPECT_TRUE(TileFlagMap[cell(x, y)] & TF_BUILDING);
            EXPECT_EQ(map_ground_units[cell(x, y)], unit_ref(farm));
        }
    // Loading: complete, full hit points, nothing under construction.
    eng_region2.players.game_loading = 1;
    Unit *loaded = make(16, 4, r::FARM, 0);
    EXPECT_EQ(loaded->hp, 400);
    EXPECT_EQ(loaded->hp_to_add, 0);
    // Still the two earlier sites: a building created complete must not be counted, or the counter
    // would never come back down for it.
    EXPECT_EQ(player_constructing_count[0], 2);
}

TEST(UnitCreate, MovementClassesAndTypeTraits) {
    world(SHORE);
    EXPECT_EQ(make(2, 2, r::WORKER, 0)->flags, 0);
    Unit *flyer = make(3, 2, r::FLYER, 0);
    EXPECT_EQ(flyer->flags, UF_BIG_STEP | UF_AIR);
    // Flyers live on their own layer, so the ground entry under one stays empty and can be taken
    // by another unit.
    EXPECT_EQ(AirUnitMap[cell(3, 2)], unit_ref(flyer));
    EXPECT_EQ(map_ground_units[cell(3, 2)], 0);
    Unit *ship = make(26, 2, r::TRANSPORT, 0);
    EXPECT_EQ(ship->flags, UF_BIG_STEP | UF_NAVAL);
    // Seats hold slot numbers, and slot 0 is a real slot, so an empty seat needs its own marker
    // instead of zero.
    for (uint16_t seat : ship->passengers) EXPECT_EQ(seat, SEAT_EMPTY);
    Unit *caster = make(4, 2, r::CASTER, 0);
    EXPECT_EQ(caster->work_count, 40);
    EXPECT_EQ(caster->mana, 85);
    Unit *summoned = make(5, 2, r::SUMMONED, 0);
    EXPECT_EQ(summoned->work_count, 10);
    EXPECT_EQ(summoned->mana, 255);
}

TEST(UnitCreate, BlockedOrUnknownTypeLeavesNoTrace) {
    world(SHORE);
    Unit *ok = make(1, 1, r::WORKER, 0);
    // Creating the first worker drew random numbers; they are dropped so that the check below sees
    // only what the refused creations do.
    draws.clear();
    struct Case {
        int x, y, type;
    };
    // In order: a land unit on water, a tile already taken, two unknown types, a position off the
    // left edge, a farm whose second column would fall on column 32 outside the map, and an oil
    // patch on land.
    for (const Case &c : {Case{26 * 32, 32, r::WORKER}, Case{1 * 32, 1 * 32, r::WORKER},
                          Case{2 * 32, 2 * 32, 110}, Case{2 * 32, 2 * 32, 255}, Case{-32, 32, r::WORKER},
                          Case{31 * 32, 32, r::FARM}, Case{2 * 32, 2 * 32, r::OIL_PATCH}}) {
        EXPECT_EQ(unit_create(c.x, c.y, c.type, 0), nullptr) << c.type << " at " << c.x << "," << c.y;
        EXPECT_EQ(unit_error, UNIT_ERR_BLOCKED);
    }
    // A refused creation must not use up random numbers, because every later draw would then come
    // out differently.
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(player_unit_slots[0], 1);
    EXPECT_EQ(player_units_head[0], unit_slot(ok));
    EXPECT_EQ(player_unit_slots[OWNER_FREE], 599);
    EXPECT_EQ(list_length(OWNER_FREE), 599);
    // The one entry is the worker created first; a refused unit must not be left on the depth
    // list.
    EXPECT_EQ(zlist_count, 1);
    EXPECT_EQ(unit_cap, 600);
}

TEST(UnitCreate, OilPlatformTakesOverThePatch) {
    world(SHORE);
    Unit *patch = make(26, 3, r::OIL_PATCH, OWNER_NEUTRAL);
    patch->amount = 5000;
    // The patch is not on the layers, so the platform can be placed over it.
    EXPECT_FALSE(TileFlagMap[cell(26, 3)] & TF_BUILDING);
    // The platform covers the tile that the patch names, takes its oil, and leaves the patch
    // hidden and dying. The last check, at (27, 4), shows that the footprint reaches beyond the
    // corner tile.
    Unit *platform = make(26, 3, r::OIL_PLATFORM, 0);
    EXPECT_EQ(platform->amount, 5000);
    EXPECT_EQ(patch->state & (US_INSIDE | US_DYING), US_INSIDE | US_DYING);
    EXPECT_EQ(patch->action, 1);
    EXPECT_EQ(map_ground_units[cell(27, 4)], unit_ref(platform));
}

TEST(UnitCreate, NewSiteHidesDyingUnitsUnderIt) {
    world();
    Unit *corpse = make(7, 5, r::CORPSE, 15);    // one tile right of the farm: within the slack
    Unit *dying = make(5, 5, r::SOLDIER, 1);     // under the farm
    Unit *far_dying = make(8, 5, r::SOLDIER, 1); // two tiles right: outside
    Unit *alive = make(5, 6, r::WORKER, 1);
    // The units are taken off their tiles first, as otherwise those under the site would block the
    // farm. The state is overwritten only afterwards.
    for (Unit *u : {corpse, dying, far_dying}) {
        place_take_off_tile(u);
        u->state = US_DYING | US_COMPLETE;
    }
    // The living worker is off the layers too, so it does not block the site. It shows that lying
    // under the farm is not enough: only dying units are hidden.
    place_take_off_tile(alive);
    Unit *farm = make(5, 5, r::FARM, 0);
    ASSERT_NE(farm, nullptr);
    EXPECT_TRUE(corpse->state & US_INSIDE);
    EXPECT_TRUE(dying->state & US_INSIDE);
    EXPECT_FALSE(far_dying->state & US_INSIDE);
    EXPECT_FALSE(alive->state & US_INSIDE);
}

// ---- Destruction ----------------------------------------------------------------

TEST(UnitDestroy, MobileUnitDiesOnce) {
    world();
    Unit *u = make(3, 3, r::WORKER, 0);
    // Sets the marks that death has to clear, so that the checks after unit_destroy cannot pass
    // just because they were never set.
    u->flags |= UF_MARKED;
    u->state |= US_FROZEN | US_FREEZE_REQUEST | US_SELECTED;
    u->work_flags = WF_CARRYING | WF_GOLD;
    // Brings the look up to date with the gold first. It becomes 112, and its return to the plain
    // worker then proves that destruction recomputes it.
    unit_update_display_type(u);
    EXPECT_EQ(u->look_type, 112);
    unit_destroy(u);
    EXPECT_EQ(u->state & (US_DYING | US_FROZEN | US_FREEZE_REQUEST | US_SELECTED), US_DYING);
    EXPECT_EQ(u->action, 1);
    EXPECT_EQ(u->pending, 60);
    EXPECT_FALSE(u->flags & UF_MARKED);
    EXPECT_FALSE(u->work_flags & WF_CARRYING);
    EXPECT_EQ(u->look_type, r::WORKER);
    EXPECT_EQ(map_ground_units[cell(3, 3)], 0);
    EXPECT_FALSE(TileFlagMap[cell(3, 3)] & TF_GROUND_UNIT);
    EXPECT_EQ(sound_count('K', u), 1);
    // Dying already: a second destroy changes nothing and plays nothing.
    u->action = 7;
    unit_destroy(u);
    unit_destroy_if_alive(u);
    EXPECT_EQ(u->action, 7);
    EXPECT_EQ(sound_count('K', u), 1);
}

TEST(UnitDestroy, NoDeathCryWhileLoading) {
    world();
    Unit *u = make(3, 3, r::WORKER, 0);
    // Switched on only after creation, so the worker is an ordinary one and just its death falls
    // under loading. It still dies; only the cry is left out.
    eng_region2.players.game_loading = 1;
    unit_destroy(u);
    EXPECT_EQ(sound_count('K', u), 0);
    EXPECT_TRUE(u->state & US_DYING);
}

TEST(UnitDestroy, UnfinishedBuildingIsCountedOffOnce) {
    world();
    Unit *farm = make(4, 4, r::FARM, 0);
    ASSERT_EQ(player_constructing_count[0], 1);
    unit_destroy(farm);
    EXPECT_EQ(player_constructing_count[0], 0);
    EXPECT_EQ(sound_count('B', farm), 1);
    // A second count-off would take the counter to -1, so the repeat must stop before it.
    unit_destroy(farm);
    EXPECT_EQ(player_constructing_count[0], 0);
    EXPECT_EQ(sound_count('B', farm), 1);
    // The footprint stays until the dying tick vacates it.
    EXPECT_EQ(map_ground_units[cell(4, 4)], unit_ref(farm));
}

TEST(UnitDestroy, HiddenBuildingsAndWallsMakeNoSound) {
    world();
    Unit *wall = make(3, 3, r::WALL, 0);
    Unit *hidden = make(8, 8, r::FARM, 0);
    hidden->state |= US_INSIDE;
    // Counts the effect records in use before the two deaths. The same count afterwards shows that
    // neither the wall nor the hidden farm left an explosion.
    const int effects_before = [] {
        int n = 0;
        for (const auto &e : effect_table) n += !(e.status & EFS_FREE);
        return n;
    }();
    unit_destroy(wall);
    unit_destroy(hidden);
    EXPECT_EQ(sound_count('B', wall), 0);
    EXPECT_EQ(sound_count('B', hidden), 0);
    int effects = 0;
    for (const auto &e : effect_table) effects += !(e.status & EFS_FREE);
    EXPECT_EQ(effects, effects_before);
    // A visible building explodes.
    Unit *farm = make(12, 12, r::FARM, 0);
    unit_destroy(farm);
    EXPECT_EQ(sound_count('B', farm), 1);
    // Record 0 is the first one taken, which holds only because no effect was started earlier in
    // this test. The explosion sits at the middle of the 64-pixel farm, raised by 8: x is 384 + 32
    // = 416 and y is 408.
    EXPECT_EQ(effect_table[0].kind, 23);
    EXPECT_EQ(effect_table[0].px, 12 * 32 + 32);
    EXPECT_EQ(effect_table[0].py, 12 * 32 + 32 - 8);
}

TEST(UnitDestroy, TransportTakesItsPassengersAlong) {
    world(SHORE);
    Unit *ship = make(26, 2, r::TRANSPORT, 0);
    Unit *aboard = make(2, 2, r::SOLDIER, 0);
    Unit *other_ship = make(28, 2, r::TRANSPORT, 0);
    Unit *elsewhere = make(3, 2, r::SOLDIER, 0);
    Unit *ashore = make(4, 2, r::SOLDIER, 0);
    // Boards two soldiers by hand: off the layer, marked inside, and with the holder as target.
    // One is in another ship, to show that being inside a ship is not enough to die with this one.
    for (auto [u, holder] : {std::pair{aboard, ship}, std::pair{elsewhere, other_ship}}) {
        place_take_off_tile(u);
        u->state |= US_INSIDE;
        u->target = unit_ref(holder);
    }
    ashore->target = unit_ref(ship); // targets the ship but is not inside it
    ship->passengers[0] = uint16_t(unit_slot(aboard));
    unit_destroy(ship);
    EXPECT_TRUE(aboard->state & US_DYING);
    EXPECT_FALSE(elsewhere->state & US_DYING);
    EXPECT_FALSE(ashore->state & US_DYING);
}

TEST(UnitDestroy, ProducingBuildingRefundsItsProduction) {
    world();
    // Loading mode yields a finished barracks, which can produce and is not on the construction
    // count; that count is checked to be 0 at the end.
    eng_region2.players.game_loading = 1;
    Unit *barracks = make(4, 4, r::BARRACKS, 0);
    eng_region2.players.game_loading = 0;
    barracks->flags |= UF_PRODUCING;
    barracks->prod_kind = 0;
    barracks->prod_item = r::SOLDIER;
    barracks->prod_total = 120;
    barracks->prod_done = 50;
    // Gold starts at 0, so the balance afterwards is exactly the refund: 600, with production
    // standing at 50 of 120.
    player_gold[0] = 0;
    unit_destroy(barracks);
    EXPECT_EQ(player_gold[0], 600);
    EXPECT_FALSE(barracks->flags & (UF_PRODUCING | UF_CANCEL_PRODUCTION));
    EXPECT_EQ(barracks->prod_done, 0);
    EXPECT_EQ(player_constructing_count[0], 0);
}

TEST(UnitDestroy, BuildingTakesTheUnitsInsideAlong) {
    world();
    Unit *hall = make(4, 4, r::TOWN_HALL, 0);
    Unit *worker = make(2, 2, r::WORKER, 0);
    // Inside a building there is no seat list; the inside flag together with the target is what
    // ties the worker to the hall. Its death cry is still heard although it is hidden.
    place_take_off_tile(worker);
    worker->state |= US_INSIDE;
    worker->target = unit_ref(hall);
    unit_destroy(hall);
    EXPECT_TRUE(worker->state & US_DYING);
    EXPECT_EQ(sound_count('K', worker), 1);
}

TEST(UnitDestroy, OilPlatformLeavesAPatchBehind) {
    world(SHORE);
    eng_region2.players.game_loading = 1;
    Unit *platform = make(26, 3, r::OIL_PLATFORM, 0);
    Unit *dry = make(26, 6, r::OIL_PLATFORM, 0);
    eng_region2.players.game_loading = 0;
    // Only the first platform is given oil; the second keeps what it was created with and serves
    // as the empty case.
    platform->amount = 1234;
    unit_destroy(platform);
    EXPECT_TRUE(platform->state & US_INSIDE);
    EXPECT_TRUE(platform->redraw & 0x20);
    // The neutral player owned nothing before, so the head of its list is the patch left behind.
    Unit *patch = unit_at_slot(player_units_head[OWNER_NEUTRAL]);
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->type, r::OIL_PATCH);
    EXPECT_EQ(patch->tx, 26);
    EXPECT_EQ(patch->ty, 3);
    EXPECT_EQ(patch->amount, 1234);
    EXPECT_TRUE(patch->state & US_COMPLETE);
    // Without oil nothing is left.
    unit_destroy(dry);
    // Still one neutral unit, the patch of the first platform. The dry one is not hidden either,
    // since nothing took its place.
    EXPECT_EQ(player_unit_slots[OWNER_NEUTRAL], 1);
    EXPECT_FALSE(dry->state & US_INSIDE);
}

// Taking a dead unit off the map clears only an entry that still names it.
TEST(UnitDestroy, LeavesATileAnotherUnitTookOver) {
    world();
    Unit *a = make(3, 3, r::WORKER, 0);
    Unit *b = make(4, 3, r::WORKER, 0);
    // Written directly into the layer, without moving b. Destroying a must compare the entry with
    // its own reference before clearing, or b would vanish from the tile along with its flag.
    map_ground_units[cell(3, 3)] = unit_ref(b); // b has stepped onto a's tile
    unit_destroy(a);
    EXPECT_EQ(map_ground_units[cell(3, 3)], unit_ref(b));
    EXPECT_TRUE(TileFlagMap[cell(3, 3)] & TF_GROUND_UNIT);
}

TEST(UnitDestroy, FreeReturnsTheSlotAndLeavesTheDepthList) {
    world();
    Unit *u = make(3, 3, r::WORKER, 2);
    unit_destroy(u);
    // The dying unit keeps its place on the depth list until unit_free, which removes it and
    // returns the slot to the head of the free list.
    ASSERT_EQ(zlist_count, 1);
    unit_free(u);
    EXPECT_EQ(zlist_count, 0);
    EXPECT_EQ(zlist_units[0], UNIT_NONE);
    EXPECT_EQ(player_units_head[OWNER_FREE], unit_slot(u));
    EXPECT_EQ(player_unit_slots[2], 0);
    EXPECT_EQ(u->state, US_FREE);
}

// ---- Building lost, placing beside, creating near ----------------------------------

TEST(UnitBuildingLost, RefundsAndPutsTheBuilderOut) {
    world();
    Unit *farm = make(10, 10, r::FARM, 0);
    Unit *builder = make(2, 2, r::WORKER, 0);
    Unit *guest = make(3, 2, r::SOLDIER, 0);
    // Both units are set up as inside the site, with their tile moved onto it. They differ in type
    // and in the action set on the builder below, and only the builder is put back on the map.
    for (Unit *u : {builder, guest}) {
        place_take_off_tile(u);
        u->state |= US_INSIDE;
        u->target = unit_ref(farm);
        u->tx = farm->tx, u->ty = farm->ty;
        u->goal_x = 10, u->goal_y = 14;
    }
    builder->action = 22;
    player_gold[0] = 0;
    player_lumber[0] = 0;
    // A starting value other than 0 shows that oil is neither refunded nor reset for a farm.
    player_oil[0] = 7;
    unit_building_lost(farm, 1);
    EXPECT_EQ(player_gold[0], 375);   // 500 x 3/4
    EXPECT_EQ(player_lumber[0], 187); // 250 x 3/4, rounded down
    EXPECT_EQ(player_oil[0], 7);
    EXPECT_TRUE(farm->state & US_DYING);
    EXPECT_EQ(player_constructing_count[0], 0);
    // The builder stands on a free tile next to the site, toward its goal.
    EXPECT_FALSE(builder->state & US_OFF_MAP);
    EXPECT_EQ(builder->pending, 2);
    EXPECT_EQ(builder->target, UNIT_REF_NONE);
    EXPECT_EQ(builder->wait, 1);
    // The two checks together describe the ring around the site: within 9 to 12 each way, but not
    // on the farm's own tiles, 10 to 11.
    EXPECT_TRUE(builder->tx >= 9 && builder->tx <= 12 && builder->ty >= 9 && builder->ty <= 12);
    EXPECT_FALSE(builder->tx >= 10 && builder->tx <= 11 && builder->ty >= 10 && builder->ty <= 11);
    EXPECT_EQ(builder->px, builder->tx * 32);
    EXPECT_EQ(map_ground_units[cell(builder->tx, builder->ty)], unit_ref(builder));
    // Another unit inside loses its hold on the site but stays where it is.
    EXPECT_EQ(guest->target, UNIT_REF_NONE);
    EXPECT_EQ(guest->wait, 1);
    EXPECT_TRUE(guest->state & US_INSIDE);
}

TEST(UnitBuildingLost, CompleteOrDeadBuildingsAreLeftAlone) {
    world();
    eng_region2.players.game_loading = 1;
    Unit *done = make(4, 4, r::FARM, 0);
    eng_region2.players.game_loading = 0;
    player_gold[0] = 0;
    // With 1 as the second argument a complete building is left alone; with 0, as below, it is
    // destroyed and refunded at the same three quarters.
    unit_building_lost(done, 1);
    EXPECT_EQ(player_gold[0], 0);
    EXPECT_FALSE(done->state & US_DYING);
    unit_building_lost(done, 0); // lost outright: refunded too
    EXPECT_EQ(player_gold[0], 375);
    EXPECT_TRUE(done->state & US_DYING);
    // The farm is already dying, so the gold has to stay at 375 and not rise to 750.
    unit_building_lost(done, 0);
    EXPECT_EQ(player_gold[0], 375);
}

TEST(UnitPlaceBeside, NoRoomDestroysTheUnit) {
    // A farm on a 2x2 island: nothing around it for a land unit.
    world(island(2));
    Unit *farm = make(1, 1, r::FARM, 0);
    // The worker has to be created where there is room, then it is taken off the layer and given
    // the farm's tile as if it were inside. The farm fills the whole island, so only water
    // surrounds it.
    Unit *w = make(30, 30, r::WORKER, 0);
    place_take_off_tile(w);
    w->state |= US_INSIDE;
    w->tx = 1, w->ty = 1;
    EXPECT_EQ(unit_place_beside(w, map_pack(2, 2)), 0);
    EXPECT_TRUE(w->state & US_DYING);
    EXPECT_NE(farm, nullptr);
}

TEST(UnitCreateNear, FindsAFreeTileAndAnnouncesSummons) {
    world();
    eng_region2.players.game_loading = 1;
    Unit *hall = make(10, 10, r::TOWN_HALL, 0);
    eng_region2.players.game_loading = 0;
    const uint32_t box = map_pack(3, 3);
    Unit *w = unit_create_near(10, 10, r::WORKER, 0, box);
    ASSERT_NE(w, nullptr);
    // The hall covers 10 to 12 each way, so a unit beside it has a coordinate of 9 or 13.
    EXPECT_TRUE(w->tx == 9 || w->tx == 13 || w->ty == 9 || w->ty == 13);
    // An ordinary unit appears without an effect, which also leaves record 0 free for the summoned
    // one.
    for (const auto &e : effect_table) EXPECT_TRUE(e.status & EFS_FREE);
    Unit *s = unit_create_near(10, 10, r::SUMMONED, 0, box);
    ASSERT_NE(s, nullptr);
    // The effect is centred on the tile the summoned unit really got, hence half a tile, 16
    // pixels, added each way.
    EXPECT_EQ(effect_table[0].kind, 22);
    EXPECT_EQ(effect_table[0].px, s->tx * 32 + 16);
    EXPECT_EQ(effect_table[0].py, s->ty * 32 + 16);
    EXPECT_NE(hall, nullptr);
}

TEST(UnitCreateNear, NoFreeTileGivesError2) {
    world(island(3));
    eng_region2.players.game_loading = 1;
    make(1, 1, r::TOWN_HALL, 0);
    eng_region2.players.game_loading = 0;
    // The hall fills the 3 x 3 island. The land tile at (30, 30) is free but is not used, so the
    // search stays near the given box.
    EXPECT_EQ(unit_create_near(1, 1, r::WORKER, 0, map_pack(3, 3)), nullptr);
    EXPECT_EQ(unit_error, UNIT_ERR_BLOCKED);
    EXPECT_EQ(player_unit_slots[0], 1);
}

// ---- Appearance -----------------------------------------------------------------

TEST(UnitLook, CarriedGoodsConstructionAndClamp) {
    world(SHORE);
    struct Case {
        const char *what;
        int type;
        uint8_t work_flags, anim_id;
        int look;
    };
    // The look depends on race as well as load: gold gives 112 or 113. In animation 4 the look is
    // 115 even with gold aboard, and type 27 uses the same 115 when it carries something.
    const Case cases[] = {
        {"idle worker", r::WORKER + 1, 0, 0, r::WORKER + 1},
        {"lumber", r::WORKER + 1, WF_CARRYING | WF_LUMBER, 0, 111},
        {"gold", r::WORKER, WF_CARRYING | WF_GOLD, 0, 112},
        {"gold, second race", r::WORKER + 1, WF_CARRYING | WF_GOLD, 0, 113},
        {"worker in animation 4", r::WORKER + 1, WF_CARRYING | WF_GOLD, 4, 115},
        {"tanker carrying", 27, WF_CARRYING, 0, 115},
        {"tanker empty", 27, 0, 0, 27},
    };
    for (const Case &c : cases) {
        // A zeroed record outside the pool is enough, because the look follows from the fields set
        // here.
        Unit u{};
        u.type = uint8_t(c.type);
        u.work_flags = c.work_flags;
        u.anim_id = c.anim_id;
        EXPECT_EQ(unit_update_display_type(&u), c.look) << c.what;
        EXPECT_EQ(u.look_type, c.look) << c.what;
    }
    Unit b{};
    b.type = r::BARRACKS + 1;
    b.state = US_EARLY_CONSTRUCTION;
    EXPECT_EQ(unit_update_display_type(&b), 111);
    // The early construction bit is still set; completion takes precedence over it.
    b.state |= US_COMPLETE;
    EXPECT_EQ(unit_update_display_type(&b), r::BARRACKS + 1);
    // A construction look past the appearance arrays is clamped to the last one.
    utype_construction_look[r::BARRACKS] = 110 + 20;
    Unit *site = make(4, 4, r::BARRACKS, 0);
    EXPECT_EQ(site->look_type, UTYPE_LOOKS - 1);
    utype_construction_look[r::BARRACKS] = 0x1FF;
    EXPECT_EQ(unit_update_display_type(site), UTYPE_LOOKS - 1);
}

// ---- Depth list -----------------------------------------------------------------

namespace {
// Copies just the counted entries; the UNIT_NONE that ends the array is checked separately by the
// tests.
std::vector<int> depth_slots() {
    std::vector<int> v;
    for (int i = 0; i < zlist_count; ++i) v.push_back(zlist_units[i]);
    return v;
}
// Allocates without creating, so the unit is on neither the map nor the depth list until the test
// inserts it. The pixel and tile rows are set together to stay consistent.
Unit *at_row(int row, int owner = 0) {
    Unit *u = unit_alloc(owner);
    u->py = int16_t(row * 32);
    u->ty = int16_t(row);
    return u;
}
} // namespace

TEST(DepthList, InsertPutsTheNewcomerBeforeEqualKeys) {
    world();
    Unit *a = at_row(5), *b = at_row(3), *c = at_row(5), *d = at_row(9);
    for (Unit *u : {a, b, c, d}) zlist_insert(u);
    // Rows are 5, 3, 5 and 9. The second unit in row 5 goes ahead of the first, giving 3, 5 (c), 5
    // (a), 9.
    EXPECT_EQ(depth_slots(), (std::vector<int>{unit_slot(b), unit_slot(c), unit_slot(a), unit_slot(d)}));
    EXPECT_EQ(zlist_units[4], UNIT_NONE);
    zlist_remove(c);
    EXPECT_EQ(depth_slots(), (std::vector<int>{unit_slot(b), unit_slot(a), unit_slot(d)}));
    EXPECT_EQ(zlist_units[3], UNIT_NONE);
    // A second removal must find nothing and leave the count at 3.
    zlist_remove(c); // not on the list
    EXPECT_EQ(zlist_count, 3);
}

TEST(DepthList, ResortMovesDyingFirstAndKeepsTies) {
    world();
    Unit *a = at_row(2), *b = at_row(4), *c = at_row(4), *d = at_row(6);
    for (Unit *u : {a, b, c, d}) zlist_insert(u);
    const std::vector<int> before = depth_slots(); // a, c, b, d
    d->state = US_DYING;
    // Now a, c and b share a row, and a was already in front, so it must not move. The dying d
    // jumps from last to first although its row is the largest.
    a->py = 4 * 32; // now ties with b and c
    zlist_resort();
    const std::vector<int> after = depth_slots();
    EXPECT_EQ(after[0], unit_slot(d));
    // a moved no further than its equal-keyed predecessors; c stays before b.
    EXPECT_EQ(after, (std::vector<int>{unit_slot(d), before[0], before[1], before[2]}));
    // A unit that moved north passes alive units.
    b->py = 0;
    zlist_resort();
    EXPECT_EQ(depth_slots()[1], unit_slot(b));
}

TEST(DepthList, FindRows) {
    world();
    struct Case {
        int a, b, result, first, last;
    };
    // Rows 0, 2, 4, 6, 8 plus one dying unit at the front.
    Unit *dead = at_row(1);
    dead->state = US_DYING;
    zlist_insert(dead);
    // Row 0 lies above the dying unit's row 1 and still goes behind it, so insertion keeps the
    // dying group in front too. The living rows end up at indices 1 to 5.
    for (int row : {0, 2, 4, 6, 8}) zlist_insert(at_row(row));
    ASSERT_EQ(zlist_units[0], unit_slot(dead));
    // The search starts at e = a - 3, not below 0, and ends at the last row not past b. For 7 to
    // 8, e is 4: row 4 is at index 3 and row 8 at index 5. The dying unit at index 0 is skipped.
    const Case cases[] = {
        {0, 0, 1, 1, 1},   // a = 0 searches from row 0
        {7, 8, 1, 3, 5},   // e = 4
        {3, 3, 1, 1, 2},   // e = 0: rows 0 and 2
        {9, 20, 1, 4, 5},  // e = 6
        {12, 20, 0, 0, 0}, // e = 9: beyond the last row
        {5, 5, 1, 2, 3},   // e = 2: rows 2 and 4
        {-5, -1, 0, 0, 0}, // above the first row
    };
    for (const Case &c : cases) {
        int first = -1, last = -1;
        EXPECT_EQ(zlist_find_rows(c.a, c.b, &first, &last), c.result) << c.a << ".." << c.b;
        // The positions are checked only when something was found; their values after a miss are
        // not part of the test.
        if (c.result) {
            EXPECT_EQ(first, c.first) << c.a << ".." << c.b;
            EXPECT_EQ(last, c.last) << c.a << ".." << c.b;
        }
    }
    // A gap: rows 10..11 lie between 8 and nothing; with e inside the list but no row up to b.
    Unit *far = at_row(20);
    zlist_insert(far);
    int first = -1, last = -1;
    EXPECT_EQ(zlist_find_rows(13, 15, &first, &last), 0);
}

TEST(DepthList, OnlyDeadUnitsFindNothing) {
    world();
    int first = -1, last = -1;
    // The empty list comes first, then a list holding only dead units whose rows, 1 and 2, lie
    // well inside the range. Both must report nothing, so the search may not run off the end while
    // skipping the dead.
    EXPECT_EQ(zlist_find_rows(0, 100, &first, &last), 0);
    for (int row : {1, 2}) {
        Unit *u = at_row(row);
        u->state = US_DEAD;
        zlist_insert(u);
    }
    EXPECT_EQ(zlist_find_rows(0, 100, &first, &last), 0);
}
