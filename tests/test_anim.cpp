// Animation scripts: loading the script entry (size limits, short reads,
// what a failed load keeps), script durations, the per-type ratings, and
// scripts travelling with the saved world.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/anim.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "tests/fixtures/animscript.h"

namespace {

using fx::AnimScript;
using fx::AnimScripts;
using fx::Bytes;

// Every test starts from reset regions, because loaded scripts, ratings and unit records persist
// between calls and would otherwise leak from one test into the next.
class Anim : public ::testing::Test {
  protected:
    void SetUp() override { regions_reset(); }
    void TearDown() override { res_close_all(); }
};

// A stand script that ends its cycle after `ticks` ticks.
AnimScript stand(uint8_t ticks) {
    // The end of cycle falls one tick after the wait runs out, so a cycle measures `ticks` + 1
    // steps: stand(7) gives 8. The jump back to opcode 0 makes the script repeat.
    return {fx::anim_wait(ticks), fx::anim_end(), fx::anim_jump(0)};
}

// Restarts the stand script and counts steps up to and including the one that reports the end of
// the cycle. Each script here has its own wait, so the count tells which one is loaded. Gives -1
// if no cycle ends within 300 steps.
int cycle_length(Unit &u) {
    anim_start_unit(&u, ANIM_STAND);
    for (int n = 1; n <= 300; ++n)
        if (anim_step(&u)) return n;
    return -1;
}

// ---- Loading ----------------------------------------------------------------------

TEST_F(Anim, EntryOf6000BytesLoadsAnd6001IsRefusedKeepingTheLoadedScripts) {
    // Padding brings the entry to exactly the limit, the largest size that must still load.
    const Bytes full = AnimScripts().type(0, ANIM_STAND, stand(7)).pad_to(ANIM_SCRIPT_MAX).image();
    ASSERT_EQ(full.size(), size_t(ANIM_SCRIPT_MAX));
    {
        fx::AnimArchive a(full);
        EXPECT_EQ(anim_load(), 0);
    }
    // A zeroed unit has type 0, the type these scripts are given to.
    Unit u{};
    EXPECT_EQ(cycle_length(u), 8);

    // A different wait makes a wrongly accepted entry visible: stand(2) would measure 3 steps
    // instead of 8.
    const Bytes over = AnimScripts().type(0, ANIM_STAND, stand(2)).pad_to(ANIM_SCRIPT_MAX + 1).image();
    {
        fx::AnimArchive a(over);
        EXPECT_EQ(anim_load(), -1);
    }
    // Size and contents are checked separately, since a refused load must leave both as the first
    // load set them.
    EXPECT_EQ(eng_region2.anim.script_size, ANIM_SCRIPT_MAX);
    EXPECT_EQ(cycle_length(u), 8);
}

TEST_F(Anim, ShortReadOrMissingEntryFailsAndKeepsTheLoadedScripts) {
    {
        fx::AnimArchive a(AnimScripts().type(0, ANIM_STAND, stand(3)).image());
        ASSERT_EQ(anim_load(), 0);
    }
    const Bytes other = AnimScripts().type(0, ANIM_STAND, stand(9)).image();
    {
        fx::AnimArchive a(other);
        ASSERT_EQ(res_size(RES_ANIM_SCRIPTS), int64_t(other.size())); // the entry itself is sound
        // The size check above has passed by now, so the failure can only come from reading the
        // data.
        a.file().max_read = 100;                                      // but the file delivers less
        EXPECT_EQ(anim_load(), -1);
    }
    {
        // The archive opens normally but holds its one entry under the next number, so the lookup
        // of the script entry is what fails.
        fx::MemFile no_entry(fx::bigf_plain(RES_ANIM_SCRIPTS + 1, {other}));
        ASSERT_EQ(res_open(&no_entry, fx::mem_read), 0);
        EXPECT_EQ(anim_load(), -1);
        // This archive was opened by hand on a local file object, so it is closed before that
        // object goes out of scope.
        res_close_all();
    }
    EXPECT_EQ(anim_load(), -1); // no archive at all
    Unit u{};
    // Still stand(3) after three failed loads; stand(9) would give 10.
    EXPECT_EQ(cycle_length(u), 4);
}

TEST_F(Anim, ShorterEntryClearsWhatALongerOneLeftBehind) {
    {
        fx::AnimArchive a(AnimScripts().type(0, ANIM_STAND, stand(3)).pad_to(3000).image());
        ASSERT_EQ(anim_load(), 0);
    }
    // Plants non-zero bytes inside the 3000 bytes of the first entry but beyond the short one, so
    // the zero check below cannot pass merely because the old tail was already zero.
    std::memset(eng_region2.anim.scripts + 2000, 0x55, 1000);
    const Bytes small = AnimScripts().type(0, ANIM_STAND, stand(3)).image();
    {
        fx::AnimArchive a(small);
        ASSERT_EQ(anim_load(), 0);
    }
    EXPECT_EQ(eng_region2.anim.script_size, small.size());
    EXPECT_EQ(std::memcmp(eng_region2.anim.scripts, small.data(), small.size()), 0);
    // The whole rest of the buffer must be zero, not just the part the longer entry had used.
    for (size_t i = small.size(); i < size_t(ANIM_SCRIPT_MAX); ++i)
        ASSERT_EQ(eng_region2.anim.scripts[i], 0) << i;
}

// The scripts live in the saved world: a region image restored into a
// process that never loaded them plays on exactly as the original.
TEST_F(Anim, RestoredWorldImagePlaysWithoutReloading) {
    {
        fx::AnimArchive a(
            AnimScripts()
                .type(0, ANIM_WALK, {fx::anim_move(4), fx::anim_wait(2), fx::anim_move(4), fx::anim_end()})
                .image());
        ASSERT_EQ(anim_load(), 0);
    }
    // A record from the unit table is used rather than a local one, because its position and
    // script state have to come back with the image.
    Unit &u = unit_table[0];
    u.facing = 4;
    anim_start_unit(&u, ANIM_WALK);
    // This step makes the first move of 4 and sets the wait of 2, so the image is taken in the
    // middle of a cycle.
    ASSERT_EQ(anim_step(&u), 0);
    auto image = std::make_unique<EngineRegion2>();
    std::memcpy(image.get(), &eng_region2, sizeof eng_region2);

    regions_reset();
    EXPECT_EQ(eng_region2.anim.script_size, 0);
    std::memcpy(&eng_region2, image.get(), sizeof eng_region2);
    // The first step after restoring only counts the wait down; the second makes the other move
    // and ends the cycle. Facing 4 adds to y, so the two moves of 4 leave py at 8.
    EXPECT_EQ(anim_step(&unit_table[0]), 0);
    EXPECT_EQ(anim_step(&unit_table[0]), 1);
    EXPECT_EQ(unit_table[0].py, 8);
}

// ---- Durations ----------------------------------------------------------------------

TEST_F(Anim, DurationAddsTheWaitsUpToTheSecondEnd) {
    using namespace fx;
    struct Case {
        const char *name;
        AnimScript script;
        int ticks;
    };
    // Each wait adds its operand and each end of cycle adds one tick. The first case is 5 + 1 + 3
    // + 1 = 10, and the wait of 50 behind the second end is not reached.
    const std::vector<Case> cases = {
        {"two cycles", {anim_wait(5), anim_end(), anim_wait(3), anim_end(), anim_wait(50)}, 10},
        {"every wait at its plain value",
         {anim_wait_scaled(4), anim_wait_haste(2), anim_wait_slow(3), anim_wait_carry(1), anim_end(),
          anim_end()},
         12},
        {"moves, frames and one-byte opcodes take no time",
         {anim_frame(1), anim_move(2), anim_move_frame(1, 2), anim_move2(1), anim_move2_frame(1, 1),
          anim_sound(), anim_strike(), anim_to_neutral(), anim_raw({99}), anim_wait(2), anim_end(),
          anim_end()},
         4},
        {"a jump back walks the cycle again", {anim_wait(2), anim_end(), anim_jump(0)}, 6},
        // A halt is one byte lasting 256 ticks, as the interpreter runs it;
        // read as a wait with an operand it would swallow the next opcode.
        {"halt", {anim_halt(), anim_wait(3), anim_end(), anim_end()}, 261},
        {"the data ends before the second end", {anim_wait(3), anim_end()}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        regions_reset();
        const AnimScripts s = AnimScripts().type(7, ANIM_ATTACK, c.script);
        fx::AnimArchive a(s.image());
        ASSERT_EQ(anim_load(), 0);
        // Haste and a load are set on purpose: when played, the scaled wait of 4 would last 2
        // ticks, but the duration still counts 4.
        anim_speed_sign = 1, anim_carrying = 0x20; // the context plays no part
        EXPECT_EQ(anim_script_duration(s.script_pos(7, ANIM_ATTACK)), c.ticks);
    }
    EXPECT_EQ(anim_script_duration(ANIM_POS_NONE), 0);
}

// ---- Ratings -------------------------------------------------------------------------

TEST_F(Anim, RatingsComeFromTheWalkAndAttackScripts) {
    using namespace fx;
    // Move classes have to be in place before anim_load, which computes the ratings; classes 1 and
    // 2 have their walk duration halved.
    utype_move_class[26] = 2; // naval
    utype_move_class[40] = 1; // air
    utype_move_class[41] = 1;
    AnimScripts s;
    // Types without a script of their own use this one, which is why several attack ratings below
    // rest on 2 ticks. Durations span two cycles: type 0 walks (7 + 7 + 1) * 2 = 30.
    s.fallback({anim_end(), anim_jump(0)});                                                        // 2 ticks
    s.type(0, ANIM_WALK, {anim_wait(7), anim_move(4), anim_wait(7), anim_end(), anim_jump(0)});    // 30
    s.type(0, ANIM_ATTACK, {anim_wait(4), anim_strike(), anim_wait(5), anim_end(), anim_jump(0)}); // 20
    s.type(2, ANIM_WALK, {anim_wait(14), anim_wait(14), anim_end(), anim_jump(0)});                // 58
    s.type(2, ANIM_ATTACK, {anim_wait(9), anim_end(), anim_jump(0)});                              // 20
    s.type(26, ANIM_WALK, {anim_wait(7), anim_move(4), anim_wait(7), anim_end(), anim_jump(0)}); // 30, halved
    s.type(40, ANIM_WALK, {anim_wait(2), anim_end(), anim_jump(0)});                             // 6, halved
    s.type(41, ANIM_WALK, {anim_end(), anim_jump(0)});                                           // 2, halved
    s.type(3, ANIM_ATTACK, {anim_halt(), anim_end(), anim_jump(0)});                             // 514
    // Giving type 4 a list of its own keeps the patch below from touching the list other types
    // share.
    s.type(4, ANIM_ATTACK, {anim_end(), anim_jump(0)});              // its own list, patched below
    s.type(70, ANIM_WALK, {anim_wait(1), anim_end(), anim_jump(0)}); // a building
    Bytes image = s.image();
    // List entries are 16-bit offsets indexed by script class, so this overwrites only the walk
    // entry; the attack of type 4 stays valid.
    put_u16(image, size_t(s.list_pos(4) + 2 * ANIM_WALK), 0xFFFF); // type 4 walks off the data
    fx::AnimArchive a(image);
    ASSERT_EQ(anim_load(), 0);

    struct Want {
        int type, speed, attack_ticks, attack_rating;
    };
    // Ratings are relative to type 0, which scores 10: ten times its duration divided by the
    // type's own, rounded down. That gives 300 / walk ticks for speed and 200 / attack ticks for
    // attack.
    const std::vector<Want> wants = {
        {0, 10, 20, 10},                      // the reference type
        {2, 5, 20, 10},                       // 300 / 58
        {26, 20, 2, 100},                     // a ship's walk counts half: 300 / 15
        {40, 100, 2, 100}, {41, 255, 2, 100}, // 300 / 1, held at a byte's range
        {3, 150, 255, 0},                     // attack of 514 ticks: held at 255; 200 / 514 rounds to 0
        {4, 0, 2, 100},                       // no walk script: no rating
        {57, 150, 2, 100},                    // the fallback's 2 ticks
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.type);
        EXPECT_EQ(utype_speed_rating[w.type], w.speed);
        EXPECT_EQ(utype_attack_ticks[w.type], w.attack_ticks);
        EXPECT_EQ(utype_attack_rating[w.type], w.attack_rating);
    }
    // Only mobile types are rated.
    EXPECT_EQ(utype_speed_rating[70], 0);
    // The fallback attack would have given 2 ticks here, so zero shows the type was skipped.
    EXPECT_EQ(utype_attack_ticks[70], 0);
}

// The two images swap the walks of types 0 and 2, so recomputed ratings could not go unnoticed:
// type 2 has 420 / 14 = 30 with the first and 3 with the second.
TEST_F(Anim, RatingsAreComputedOnceUntilTheWorldIsReset) {
    const AnimScript slow_walk = {fx::anim_wait(20), fx::anim_end(), fx::anim_jump(0)}; // 42
    const AnimScript fast_walk = {fx::anim_wait(6), fx::anim_end(), fx::anim_jump(0)};  // 14
    const Bytes first = AnimScripts().type(0, ANIM_WALK, slow_walk).type(2, ANIM_WALK, fast_walk).image();
    const Bytes second = AnimScripts().type(0, ANIM_WALK, fast_walk).type(2, ANIM_WALK, slow_walk).image();
    {
        fx::AnimArchive a(first);
        ASSERT_EQ(anim_load(), 0);
    }
    EXPECT_EQ(utype_speed_rating[2], 30);
    {
        fx::AnimArchive a(second);
        ASSERT_EQ(anim_load(), 0);
    }
    EXPECT_EQ(utype_speed_rating[2], 30); // a later level start keeps them
    // The reset drops the stored ratings, so the next load computes them afresh from the second
    // image.
    regions_reset();
    {
        fx::AnimArchive a(second);
        ASSERT_EQ(anim_load(), 0);
    }
    EXPECT_EQ(utype_speed_rating[2], 3); // 140 / 42
}

} // namespace
