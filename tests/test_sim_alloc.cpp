// World steps allocate nothing: this program replaces the global operator new
// and wraps malloc (the link wraps it), counts every call while a busy world
// steps, and expects none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/anim.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/asciimap.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"
#include "tests/fixtures/world.h"

namespace {
// Gates the count, so allocations made by world setup and by the test framework stay out of it.
// Both variables are plain, with no locking.
bool counting = false;
long allocations = 0;
void note_allocation() {
    if (counting) ++allocations;
}
} // namespace

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would be thrown as
// bad_alloc. When malloc is wrapped, one new counts twice: once here and once in __wrap_malloc.
void *operator new(std::size_t n) {
    note_allocation();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Adds no count of its own, since the scalar form it forwards to already notes the call.
void *operator new[](std::size_t n) {
    return operator new(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    note_allocation();
    return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    return operator new(n, std::nothrow);
}
// Every replaced new takes its memory from malloc, so each delete form must hand it to free. Frees
// are not counted.
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}

#ifdef ZV_WRAP_MALLOC
// The engine's own calls of malloc, calloc and realloc come here.
extern "C" {
// The linker's wrap option binds __real_ names to the C library's functions and sends calls of the
// plain names to __wrap_ ones.
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void *__real_realloc(void *, std::size_t);
void *__wrap_malloc(std::size_t n) {
    note_allocation();
    return __real_malloc(n);
}
void *__wrap_calloc(std::size_t n, std::size_t size) {
    note_allocation();
    return __real_calloc(n, size);
}
void *__wrap_realloc(void *p, std::size_t n) {
    note_allocation();
    return __real_realloc(p, n);
}
}
#endif

namespace r = fx::roster;

TEST(SimAlloc, WorldStepsAllocateNothing) {
    ASSERT_TRUE(fx::roster_world({}, 32));
    local_player = 0;
    player_kind[0] = SLOT_HUMAN;
    player_kind[1] = SLOT_COMPUTER;
    sim_vis_counter_reset();
    sight_refresh_timer = 1;
    // Soldiers, workers, a caster, a summoned unit, sites and a marked captive.
    eng_region2.players.game_loading = 1;
    for (int i = 0; i < 10; ++i) unit_create((2 + 2 * i) * 32, 2 * 32, i & 1 ? r::SOLDIER : r::WORKER, 0);
    unit_create(20 * 32, 20 * 32, r::CASTER, 1);
    Unit *captive = unit_create(10 * 32, 10 * 32, r::SOLDIER, 1);
    unit_create(11 * 32, 10 * 32, r::SOLDIER, 0);
    eng_region2.players.game_loading = 0;
    ASSERT_NE(captive, nullptr);
    // The captive starts with owner 1, next to a soldier of player 0; the check after the steps
    // expects its owner to have become 0.
    captive->flags |= UF_MARKED;
    utype_build_time[r::FARM] = 2;
    ASSERT_NE(unit_create(5 * 32, 25 * 32, r::FARM, 0), nullptr);
    ASSERT_NE(unit_create(9 * 32, 25 * 32, r::BARRACKS, 1), nullptr);
    ASSERT_NE(unit_create(14 * 32, 14 * 32, r::SUMMONED, 0), nullptr);
    for (Unit &u : unit_table)
        if (unit_alive(&u)) anim_start_unit(&u, 2);

    // Only the steps run between the two switches; a test macro in here could allocate and spoil
    // the count.
    counting = true;
    for (int step = 0; step < 300; ++step) sim_tick();
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(captive->owner, 0); // the steps did real work

    // The counter itself works.
    counting = true;
    // The volatile pointer keeps the compiler from dropping the unused new and delete pair, which
    // would leave the count at 0.
    int *volatile p = new int(3);
    counting = false;
    delete p;
    EXPECT_GE(allocations, 1);
#ifdef ZV_WRAP_MALLOC
    // A direct malloc passes through the wrapper alone, so here the rise is exactly 1.
    const long before = allocations;
    counting = true;
    void *volatile m = std::malloc(8);
    counting = false;
    std::free(m);
    EXPECT_EQ(allocations, before + 1);
#endif
}
