// The animation interpreter: opcode semantics under haste, slow and carrying,
// starting scripts, the context opcodes, and scripts that point or jump
// outside the loaded data or loop without waiting.
#include <gtest/gtest.h>

#include <vector>

#include "engine/anim.h"
#include "engine/hooks.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "tests/fixtures/animscript.h"

namespace {

using fx::AnimScript;
using fx::AnimScripts;
using fx::Bytes;

constexpr int TYPE = 2; // the unit type the scripts are given to
constexpr int CLS = ANIM_ATTACK;

// Loads `image` through an archive (closed again afterwards).
void load(const Bytes &image) {
    fx::AnimArchive archive(image);
    ASSERT_EQ(anim_load(), 0);
}

Unit &fresh_unit(int owner = 0) {
    unit_cap = UNIT_SLOTS;
    Unit *u = unit_alloc(owner);
    EXPECT_NE(u, nullptr);
    u->type = TYPE;
    return *u;
}

// Steps needed until the record's script runs again (its wait in ticks).
int ticks_until_run(Unit &u) {
    const uint16_t pos = u.anim_pos;
    const uint8_t frame = u.frame;
    for (int n = 1; n <= 300; ++n) {
        u.frame = frame;
        if (anim_step(&u) || u.anim_pos != pos) return n;
    }
    return -1;
}

class AnimStep : public ::testing::Test {
  protected:
    void SetUp() override {
        regions_reset();
        sound_event_hook = nullptr;
    }
};

// ---- One step of each opcode ---------------------------------------------------

struct OpCase {
    const char *name;
    AnimScript script;
    uint8_t speed_sign = 0; // 1 hasted, 255 slowed
    uint8_t carrying = 0;
    uint8_t facing = 0;
    int result = 0;      // of the first step
    int wait_ticks = 0;  // how long the wait it set lasts
    int next_op = 1;     // opcode the next run starts at (-1: after the end of cycle at op 0)
    int dx = 0, dy = 0;  // movement of the record
    int frame = 0;       // frame afterwards (it starts at 0)
    bool redraw = false; // sprite bit set
};

std::vector<OpCase> op_cases() {
    using namespace fx;
    return {
        {"end of cycle", {anim_end()}, 0, 0, 0, 1, 1, -1},
        {"wait", {anim_wait(5), anim_end()}, 0, 0, 0, 0, 5},
        {"wait not scaled by haste", {anim_wait(5), anim_end()}, 1, 0, 0, 0, 5},
        {"halt", {anim_halt(), anim_end()}, 0, 0, 0, 0, 256},
        {"halt not scaled by slow", {anim_halt(), anim_end()}, 255, 0, 0, 0, 256},
        {"jump skips to its target",
         {anim_jump(2), anim_wait(9), anim_wait(3), anim_end()},
         0,
         0,
         0,
         0,
         3,
         3},
        {"new frame redraws", {anim_frame(3), anim_wait(1)}, 0, 0, 0, 0, 1, 2, 0, 0, 3, true},
        {"same frame does not redraw", {anim_frame(0), anim_wait(1)}, 0, 0, 0, 0, 1, 2},
        {"move east", {anim_move(4), anim_wait(1)}, 0, 0, 2, 0, 1, 2, 4, 0, 0, true},
        {"move north-west", {anim_move(3), anim_wait(1)}, 0, 0, 7, 0, 1, 2, -3, -3, 0, true},
        {"move north", {anim_move(5), anim_wait(1)}, 0, 0, 0, 0, 1, 2, 0, -5, 0, true},
        {"move, then frame", {anim_move_frame(2, 5), anim_wait(1)}, 0, 0, 4, 0, 1, 2, 0, 2, 5, true},
        {"move by zero still redraws", {anim_move(0), anim_wait(1)}, 0, 0, 4, 0, 1, 2, 0, 0, 0, true},
        {"double move south-east", {anim_move2(3), anim_wait(1)}, 0, 0, 3, 0, 1, 2, 6, 6, 0, true},
        {"double move west, then frame",
         {anim_move2_frame(1, 7), anim_wait(1)},
         0,
         0,
         6,
         0,
         1,
         2,
         -2,
         0,
         7,
         true},
        {"scaled wait, normal", {anim_wait_scaled(10), anim_end()}, 0, 0, 0, 0, 10},
        {"scaled wait, hasted", {anim_wait_scaled(10), anim_end()}, 1, 0, 0, 0, 5},
        {"scaled wait, slowed", {anim_wait_scaled(10), anim_end()}, 255, 0, 0, 0, 20},
        {"scaled wait of 1, hasted, at least 1", {anim_wait_scaled(1), anim_end()}, 1, 0, 0, 0, 1},
        {"scaled wait of 1, slowed", {anim_wait_scaled(1), anim_end()}, 255, 0, 0, 0, 2},
        {"scaled wait, slowed past 256, held at 256", {anim_wait_scaled(200), anim_end()}, 255, 0, 0, 0, 256},
        {"haste wait, hasted", {anim_wait_haste(9), anim_end()}, 1, 0, 0, 0, 4},
        {"haste wait, slowed", {anim_wait_haste(9), anim_end()}, 255, 0, 0, 0, 9},
        {"slow wait, slowed", {anim_wait_slow(9), anim_end()}, 255, 0, 0, 0, 18},
        {"slow wait, hasted", {anim_wait_slow(9), anim_end()}, 1, 0, 0, 0, 9},
        {"carry wait, empty", {anim_wait_carry(6), anim_end()}, 0, 0, 0, 0, 6},
        {"carry wait, carrying", {anim_wait_carry(6), anim_end()}, 0, 0x20, 0, 0, 7},
        {"carry wait, hasted and carrying", {anim_wait_carry(6), anim_end()}, 1, 0x20, 0, 0, 4},
        {"carry wait, slowed and carrying", {anim_wait_carry(6), anim_end()}, 255, 0x20, 0, 0, 13},
        {"carry wait of 255, carrying", {anim_wait_carry(255), anim_end()}, 0, 0x20, 0, 0, 256},
        {"sound continues", {anim_sound(), anim_wait(2)}, 0, 0, 0, 0, 2, 2},
        {"strike continues", {anim_strike(), anim_wait(2)}, 0, 0, 0, 0, 2, 2},
        {"hand-over continues", {anim_to_neutral(), anim_wait(2)}, 0, 0, 0, 0, 2, 2},
        {"unknown opcode 16 skipped", {anim_raw({16}), anim_wait(2)}, 0, 0, 0, 0, 2, 2},
        {"unknown opcode 255 skipped", {anim_raw({255}), anim_wait(2)}, 0, 0, 0, 0, 2, 2},
    };
}

TEST_F(AnimStep, EachOpcodeDoesWhatItSays) {
    for (const OpCase &c : op_cases()) {
        SCOPED_TRACE(c.name);
        regions_reset();
        AnimScript script = c.script;
        script.push_back(fx::anim_end()); // so that every case has an opcode after the one tested
        const AnimScripts s = AnimScripts().type(TYPE, CLS, script);
        load(s.image());
        Unit &u = fresh_unit();
        u.px = 100, u.py = 200, u.facing = c.facing;
        anim_current_unit = unit_ref(&u);
        anim_speed_sign = c.speed_sign;
        anim_carrying = c.carrying;
        anim_start_unit(&u, CLS);

        EXPECT_EQ(anim_step(&u), c.result);
        const uint16_t next =
            c.next_op < 0 ? uint16_t(s.op_pos(TYPE, CLS, 0) + 1) : s.op_pos(TYPE, CLS, c.next_op);
        EXPECT_EQ(u.anim_pos, next);
        EXPECT_EQ(u.px, 100 + c.dx);
        EXPECT_EQ(u.py, 200 + c.dy);
        EXPECT_EQ(u.frame, c.frame);
        EXPECT_EQ((u.redraw & ANIM_REDRAW) != 0, c.redraw);
        EXPECT_EQ(ticks_until_run(u), c.wait_ticks);
    }
}

// ---- Timing over several steps -------------------------------------------------

TEST_F(AnimStep, StartedScriptRunsAtOnceAndEndsItsCycleAfterTheWait) {
    const AnimScripts s = AnimScripts().type(TYPE, CLS, {fx::anim_wait(5), fx::anim_end()});
    load(s.image());
    Unit &u = fresh_unit();
    u.wait = 40; // whatever ran before
    anim_start_unit(&u, CLS);
    EXPECT_EQ(u.anim_id, CLS);
    EXPECT_EQ(u.anim_pos, s.script_pos(TYPE, CLS));
    EXPECT_EQ(anim_step(&u), 0);
    EXPECT_EQ(u.wait, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(anim_step(&u), 0) << i;
    EXPECT_EQ(anim_step(&u), 1);
    EXPECT_EQ(u.wait, 1);
    EXPECT_EQ(u.anim_pos, s.op_pos(TYPE, CLS, 1) + 1);
}

TEST_F(AnimStep, HaltHoldsTheRecordFor256Ticks) {
    load(AnimScripts().type(TYPE, CLS, {fx::anim_halt(), fx::anim_frame(9), fx::anim_end()}).image());
    Unit &u = fresh_unit();
    anim_start_unit(&u, CLS);
    EXPECT_EQ(anim_step(&u), 0);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(anim_step(&u), 0) << i;
    EXPECT_EQ(u.frame, 0);
    EXPECT_EQ(anim_step(&u), 1); // the 256th tick after the halt
    EXPECT_EQ(u.frame, 9);
}

TEST_F(AnimStep, ScaledWaitOfOneLastsOneTickHastedAndTwoSlowed) {
    load(AnimScripts().type(TYPE, CLS, {fx::anim_wait_scaled(1), fx::anim_end()}).image());
    Unit &u = fresh_unit();
    for (uint8_t sign : {uint8_t(1), uint8_t(255)}) {
        anim_speed_sign = sign;
        anim_start_unit(&u, CLS);
        ASSERT_EQ(anim_step(&u), 0);
        int steps = 1;
        while (!anim_step(&u)) ++steps;
        EXPECT_EQ(steps, sign == 1 ? 1 : 2) << int(sign);
    }
}

TEST_F(AnimStep, JumpOperandSitsAtTheNextEvenOffset) {
    // wait 1 (2 bytes) puts the first jump at an even offset, which needs a
    // pad byte; wait 1 + sound puts the second at an odd one, which does not.
    const AnimScript even = {fx::anim_wait(1), fx::anim_jump(3), fx::anim_wait(9), fx::anim_end()};
    const AnimScript odd = {fx::anim_wait(1), fx::anim_sound(), fx::anim_jump(4), fx::anim_wait(9),
                            fx::anim_end()};
    const AnimScripts s = AnimScripts().type(TYPE, ANIM_WALK, even).type(TYPE, CLS, odd);
    const Bytes image = s.image();
    const uint16_t even_jump = s.op_pos(TYPE, ANIM_WALK, 1), odd_jump = s.op_pos(TYPE, CLS, 2);
    ASSERT_EQ(even_jump % 2, 0);
    ASSERT_EQ(odd_jump % 2, 1);
    EXPECT_EQ(image[even_jump + 1], fx::ANIM_FX_PAD);
    EXPECT_EQ(image[odd_jump + 1] | image[odd_jump + 2] << 8, s.op_pos(TYPE, CLS, 4));
    load(image);
    Unit &u = fresh_unit();
    for (int cls : {int(ANIM_WALK), CLS}) {
        anim_start_unit(&u, cls);
        EXPECT_EQ(anim_step(&u), 0);
        EXPECT_EQ(anim_step(&u), 1) << cls; // straight to the end, past the wait of 9
    }
}

// ---- Context opcodes act on the unit the loop is advancing ---------------------

std::vector<std::pair<uint32_t, void *>> sound_events;
int64_t record_sound(uint32_t event, void *subject, uint64_t, uint64_t, int32_t) {
    sound_events.push_back({event, subject});
    return 0;
}

TEST_F(AnimStep, SoundAndHandOverActOnTheCurrentUnitNotTheSteppedRecord) {
    load(AnimScripts()
             .type(TYPE, CLS, {fx::anim_sound(), fx::anim_to_neutral(), fx::anim_end()})
             .kind(5, 1, {fx::anim_sound(), fx::anim_to_neutral(), fx::anim_end()})
             .image());
    sound_events.clear();
    sound_event_hook = record_sound;
    Unit &current = fresh_unit(0);
    Unit &stepped = fresh_unit(0);
    stats_unit_added(&current);
    anim_current_unit = unit_ref(&current);
    anim_start_unit(&stepped, CLS);
    EXPECT_EQ(anim_step(&stepped), 1);
    // The living unit's counts move with it.
    EXPECT_EQ(player_unit_count[0], 0);
    EXPECT_EQ(player_unit_count[OWNER_NEUTRAL], 1);
    ASSERT_EQ(sound_events.size(), 1u);
    EXPECT_EQ(sound_events[0].first, uint32_t(SEV_ANIM_SOUND));
    EXPECT_EQ(sound_events[0].second, &current);
    EXPECT_EQ(current.owner, OWNER_NEUTRAL);
    EXPECT_EQ(player_units_head[OWNER_NEUTRAL], unit_slot(&current));
    EXPECT_EQ(stepped.owner, 0);

    // Effects run with no current unit: nothing is raised or handed over.
    sound_events.clear();
    anim_current_unit = UNIT_REF_NONE;
    EffectRecord &e = effect_table[7];
    e.kind = 5;
    anim_start_missile(&e, 1);
    EXPECT_EQ(anim_step(&e), 1);
    EXPECT_TRUE(sound_events.empty());
    EXPECT_EQ(stepped.owner, 0);
}

TEST_F(AnimStep, EffectsPlayTheListOfTheirKind) {
    const AnimScripts s = AnimScripts()
                              .type(5, 1, {fx::anim_wait(40), fx::anim_end()})
                              .kind(5, 1, {fx::anim_move_frame(6, 2), fx::anim_wait(3), fx::anim_end()});
    load(s.image());
    EffectRecord &e = effect_table[0];
    e.kind = 5, e.facing = 2, e.px = 10;
    anim_start_missile(&e, 1);
    EXPECT_EQ(e.anim_pos, s.script_pos(fx::ANIM_FX_TYPES + 5, 1));
    EXPECT_EQ(e.anim_id, 1);
    EXPECT_EQ(anim_step(&e), 0);
    EXPECT_EQ(e.px, 16);
    EXPECT_EQ(e.frame, 2);
    EXPECT_EQ(e.wait, 3);
}

// ---- Hostile scripts -------------------------------------------------------------

// A script that cannot go on ends its cycle where it stands, every step, so
// the unit still takes orders and nothing reads outside the data.
void expect_stuck_at(Unit &u, uint16_t pos) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(anim_step(&u), 1) << i;
        EXPECT_EQ(u.anim_pos, pos);
        EXPECT_EQ(u.wait, 1);
    }
}

TEST_F(AnimStep, OffsetsOutsideTheDataStartNothing) {
    AnimScripts s = AnimScripts().type(TYPE, CLS, {fx::anim_wait(2), fx::anim_end()});
    Bytes image = s.image();
    const uint16_t list = s.list_pos(TYPE);
    struct Patch {
        const char *name;
        size_t at;
        uint16_t value;
    };
    const std::vector<Patch> patches = {
        {"list past the end", 2 * TYPE, 0xFFF0},
        {"list whose entry straddles the end", 2 * TYPE, uint16_t(image.size() - 1 - 2 * CLS)},
        {"script past the end", size_t(list + 2 * CLS), uint16_t(image.size())},
    };
    for (const Patch &p : patches) {
        SCOPED_TRACE(p.name);
        regions_reset();
        Bytes bad = image;
        fx::put_u16(bad, p.at, p.value);
        load(bad);
        Unit &u = fresh_unit();
        anim_start_unit(&u, CLS);
        EXPECT_EQ(u.wait, 1);
        expect_stuck_at(u, u.anim_pos);
        EXPECT_EQ(anim_script_duration(u.anim_pos), 0);
    }
    // Types past the lists (appearance types) and kinds past the effect kinds.
    load(image);
    Unit &u = fresh_unit();
    u.type = 120;
    anim_start_unit(&u, CLS);
    EXPECT_EQ(u.anim_pos, ANIM_POS_NONE);
    expect_stuck_at(u, ANIM_POS_NONE);
    EffectRecord &e = effect_table[3];
    e.kind = ANIM_EFFECT_KINDS;
    anim_start_missile(&e, 0);
    EXPECT_EQ(e.anim_pos, ANIM_POS_NONE);
    EXPECT_EQ(anim_step(&e), 1);
}

TEST_F(AnimStep, OperandsAndJumpsOutsideTheDataStopAtTheOpcode) {
    struct Case {
        const char *name;
        AnimScript script;  // laid out last, so the tail is the end of the data
        int stuck_op;       // where the record stays (past the last: the end of the data)
        int stuck_abs = -1; // or this offset
    };
    const std::vector<Case> cases = {
        {"jump past the end", {fx::anim_wait(1), fx::anim_jump_abs(0xFFF0)}, 1, 0xFFF0},
        {"jump whose operand is missing", {fx::anim_wait(1), fx::anim_raw({3})}, 1},
        {"wait whose operand is missing", {fx::anim_frame(1), fx::anim_raw({1})}, 1},
        {"move and frame with the frame missing", {fx::anim_wait(1), fx::anim_raw({6, 2})}, 1},
        {"script runs off the end", {fx::anim_wait(1), fx::anim_frame(2)}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        regions_reset();
        const AnimScripts s = AnimScripts().type(TYPE, CLS, c.script);
        const Bytes image = s.image();
        load(image);
        Unit &u = fresh_unit();
        anim_start_unit(&u, CLS);
        const uint16_t stuck = c.stuck_abs >= 0                    ? uint16_t(c.stuck_abs)
                               : c.stuck_op < int(c.script.size()) ? s.op_pos(TYPE, CLS, c.stuck_op)
                                                                   : uint16_t(image.size());
        if (c.script[0] == fx::anim_wait(1)) {
            EXPECT_EQ(anim_step(&u), 0);
        }
        expect_stuck_at(u, stuck);
        EXPECT_LE(anim_script_duration(s.script_pos(TYPE, CLS)), 2);
    }
}

TEST_F(AnimStep, LoopWithoutAWaitEndsTheCycleInsteadOfHanging) {
    const AnimScripts s =
        AnimScripts().type(TYPE, CLS, {fx::anim_move(1), fx::anim_frame(4), fx::anim_jump(0)});
    load(s.image());
    Unit &u = fresh_unit();
    u.facing = 2;
    anim_start_unit(&u, CLS);
    EXPECT_EQ(anim_step(&u), 1);
    EXPECT_EQ(u.wait, 1);
    EXPECT_EQ(u.px, ANIM_STEP_OP_LIMIT / 3); // each round: move, frame, jump
    EXPECT_EQ(u.anim_pos, s.script_pos(TYPE, CLS));
    EXPECT_EQ(anim_step(&u), 1); // and again next tick
    // The duration walk is bounded the same way.
    EXPECT_EQ(anim_script_duration(s.script_pos(TYPE, CLS)), 0);
}

TEST_F(AnimStep, CorruptRecordAndSizeFromASaveStayInBounds) {
    const AnimScripts s = AnimScripts().type(TYPE, CLS, {fx::anim_move(3), fx::anim_wait(1), fx::anim_end()});
    load(s.image());
    Unit &u = fresh_unit();
    anim_start_unit(&u, CLS);
    u.facing = 10; // read as its low three bits: east
    EXPECT_EQ(anim_step(&u), 0);
    EXPECT_EQ(u.px, 3);
    EXPECT_EQ(u.py, 0);

    eng_region2.anim.script_size = 0xFFFF; // more than the buffer holds
    u.anim_pos = ANIM_SCRIPT_MAX - 1;
    u.wait = 1;
    EXPECT_EQ(anim_step(&u), 1); // the zero byte there is an end of cycle
    u.wait = 1;
    EXPECT_EQ(anim_step(&u), 1); // and past the buffer nothing is read
    EXPECT_EQ(u.anim_pos, ANIM_SCRIPT_MAX);
}

} // namespace
