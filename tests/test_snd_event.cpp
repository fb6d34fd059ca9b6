// Sound events, selection and acknowledgement voices: which sound number
// each event chooses for a unit set-up, options and cooldowns, seen through
// the seam that reports every sound number reaching snd_play.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/snd.h"
#include "engine/sndtab.h"
#include "engine/unit.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace {

namespace ro = fx::roster;

std::vector<int32_t> played;
void record(int32_t sound) {
    played.push_back(sound);
}
// The random source: always 5 (5 % 3 = 2, 5 % 4 = 1); counts its draws.
int draws = 0;
int five() {
    ++draws;
    return 5;
}

class SndEvent : public ::testing::Test {
  protected:
    void SetUp() override {
        fx::unit_world();
        snd_events = {};
        snd_played_hook = record;
        snd_random = five;
        played.clear();
        draws = 0;
        sound_enable_buildings = sound_enable_voices = sound_enable_notices = 1;
    }
    void TearDown() override {
        snd_played_hook = nullptr;
        snd_random = std::rand;
    }
    // A unit heard by the local player: on the map, not hidden, in view at (0, 0).
    static Unit *place(int type, int tx = 5, int ty = 5, int owner = 0) {
        Unit *u = fx::unit_world_place(type, tx, ty, owner);
        EXPECT_NE(u, nullptr) << "type " << type;
        if (u) u->hidden_from = 0;
        return u;
    }
    static std::vector<int32_t> take() {
        std::vector<int32_t> out = played;
        played.clear();
        return out;
    }
    static void event(uint32_t letter, void *subject, uint64_t x = 0, uint64_t y = 0, int32_t code = 0) {
        snd_event(letter, subject, x, y, code);
    }
};

using Sounds = std::vector<int32_t>;

TEST_F(SndEvent, UnitEventsChooseTheirSounds) {
    struct Case {
        const char *what;
        uint32_t letter;
        int type;
        std::function<void(Unit *)> setup; // may be empty
        Sounds want;
    };
    auto inside = [](Unit *u) { u->state |= US_INSIDE; };
    auto hidden = [](Unit *u) { u->hidden_from = 1; };
    auto hidden_other = [](Unit *u) { u->hidden_from = 2; };
    auto out_of_view = [](Unit *u) { u->tx = 21; };
    auto below_view = [](Unit *u) { u->ty = 16; };
    auto era = [](int e) { return [e](Unit *) { map_era = uint8_t(e); }; };
    auto as_type = [](int t) { return [t](Unit *u) { u->type = uint8_t(t); }; };
    auto enemy = [](Unit *u) { u->owner = 1; };
    const Case cases[] = {
        {"destroyed", 'B', ro::SOLDIER, {}, {32}},
        {"destroyed inside", 'B', ro::SOLDIER, inside, {}},
        {"destroyed, hidden", 'B', ro::SOLDIER, hidden, {}},
        {"destroyed, hidden from another player", 'B', ro::SOLDIER, hidden_other, {32}},
        {"destroyed right of the view", 'B', ro::SOLDIER, out_of_view, {}},
        {"destroyed below the view", 'B', ro::SOLDIER, below_view, {}},
        {"changed owner", 'C', ro::SOLDIER, {}, {67}},
        {"special tile", 'D', ro::SOLDIER, {}, {61}},
        {"rescued", 'R', ro::CIRCLE, {}, {68}},
        {"rescued out of view", 'R', ro::CIRCLE, out_of_view, {}},
        {"death of a soldier", 'K', 2, {}, {27}},
        {"death of its twin", 'K', 3, {}, {28}},
        {"death of a flyer", 'K', ro::FLYER, {}, {17}},
        {"death of a summoned unit", 'K', ro::SUMMONED, {}, {28}},
        {"death of a ship", 'K', 2, as_type(ro::TANKER), {29}},
        {"death of the critter, era 0", 'K', ro::CRITTER, era(0), {247}},
        {"death of the critter, era 1", 'K', ro::CRITTER, era(1), {250}},
        {"death of the critter, era 2", 'K', ro::CRITTER, era(2), {252}},
        {"death of the critter, era 3", 'K', ro::CRITTER, era(3), {300}},
        {"death of the critter, bad era", 'K', ro::CRITTER, era(9), {}},
        {"death out of view", 'K', 2, out_of_view, {}},
        {"tower shot", 'T', ro::TOWER, {}, {44}},
        {"tower 96 shot", 'T', ro::TOWER, as_type(96), {45}},
        {"tower 97 shot", 'T', ro::TOWER, as_type(97), {45}},
        {"tower shot out of view", 'T', ro::TOWER, out_of_view, {}},
        {"construction", 'U', ro::FARM, {}, {3}},
        {"construction out of view", 'U', ro::FARM, out_of_view, {}},
        {"constructed by type 2", 'u', 2, {}, {23}},
        {"constructed by type 0", 'u', 0, out_of_view, {22}}, // no view test
        {"constructed by an enemy", 'u', 2, enemy, {}},
        {"acknowledge", 'Y', 2, {}, {237}},
        {"acknowledge a worker", 'Y', 0, {}, {19}},
        {"acknowledge out of view", 'Y', 0, out_of_view, {19}},
        {"acknowledge an enemy", 'Y', 2, enemy, {}},
        {"acknowledge the critter, era 1",
         'Y',
         ro::CRITTER,
         [](Unit *u) { u->owner = 0, map_era = 1; },
         {249}},
        {"acknowledge the critter, era 3",
         'Y',
         ro::CRITTER,
         [](Unit *u) { u->owner = 0, map_era = 3; },
         {299}},
        {"acknowledge a building type", 'Y', ro::FARM, {}, {}},
        {"unknown letter", 'Z', 2, {}, {}},
    };
    for (const Case &c : cases) {
        SetUp();
        Unit *u = place(c.type, 5, 5, c.type == ro::CRITTER || c.type == ro::CIRCLE ? OWNER_NEUTRAL : 0);
        ASSERT_NE(u, nullptr) << c.what;
        if (c.setup) c.setup(u);
        event(c.letter, u);
        EXPECT_EQ(take(), c.want) << c.what;
    }
}

TEST_F(SndEvent, OptionsSilenceTheirEvents) {
    Unit *u = place(2);
    struct Case {
        const char *what;
        int32_t *option;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"attack notice", &sound_enable_notices, [u] { event('!', u); }},
        {"trained", &sound_enable_notices, [] { event('N', nullptr, 6); }},
        {"constructed", &sound_enable_notices, [u] { event('u', u); }},
        {"construction", &sound_enable_buildings, [u] { event('U', u); }},
        {"acknowledge", &sound_enable_voices, [u] { event('Y', u); }},
        {"selection", &sound_enable_voices, [u] { snd_unit_selected(u); }},
    };
    for (const Case &c : cases) {
        snd_events = {};
        *c.option = 0;
        c.raise();
        EXPECT_EQ(take(), Sounds{}) << c.what << " off";
        snd_events = {};
        *c.option = 1;
        c.raise();
        EXPECT_EQ(take().size(), 1u) << c.what << " on";
    }
}

TEST_F(SndEvent, ArmedSoundsPlayAtTheSoundFrame) {
    Unit *soldier = place(2), *worker = place(0, 6, 5), *critter = place(ro::CRITTER, 7, 5, OWNER_NEUTRAL);
    event('A', soldier);
    event('O', soldier);
    EXPECT_EQ(take(), Sounds{57});
    event('O', soldier); // played once: the frame cleared it
    EXPECT_EQ(take(), Sounds{});
    event('A', worker); // weapon 39: one of 39-41
    event('O', worker);
    EXPECT_EQ(take(), Sounds{41});
    event('H', worker);
    event('O', worker);
    EXPECT_EQ(take(), Sounds{35});
    // Not heard: the sound is cleared all the same.
    event('H', worker);
    worker->hidden_from = 1;
    event('O', worker);
    worker->hidden_from = 0;
    event('O', worker);
    EXPECT_EQ(take(), Sounds{});
    // A type without a weapon sound arms nothing; a building type has no voices.
    event('A', critter);
    event('O', critter);
    Unit *farm = place(ro::FARM, 10, 10);
    event('A', farm);
    event('O', farm);
    EXPECT_EQ(take(), Sounds{});
    // Each unit slot keeps its own.
    event('A', soldier);
    event('H', worker);
    event('O', worker);
    event('O', soldier);
    EXPECT_EQ(take(), (Sounds{35, 57}));
}

TEST_F(SndEvent, DestroyedDrawsEvenWhenNotHeard) {
    Unit *u = place(2);
    u->state |= US_INSIDE;
    event('B', u);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(take(), Sounds{});
}

TEST_F(SndEvent, AttackNoticeAndItsCooldowns) {
    Unit *hit = place(2, 15, 15);
    Unit *near = place(0, 26, 4); // 11 tiles away on both axes
    Unit *far = place(0, 27, 15); // 12 tiles away
    Unit *flyer = place(ro::FLYER, 4, 26);
    event('!', hit);
    EXPECT_EQ(take(), Sounds{25}); // no view test: (15, 15) is in view, but so would any tile be
    EXPECT_EQ(snd_events.cooldown_notice, 60);
    EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(hit)], 200);
    EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(near)], 200);
    EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(flyer)], 200); // the air layer too
    EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(far)], 0);
    // While the notice cooldown runs: nothing.
    event('!', far);
    EXPECT_EQ(take(), Sounds{});
    // The notice cooldown ends after 60 x 6 ticks; the unit's own lasts 200 x 12.
    for (int i = 0; i < 360; ++i) snd_tick(0, 0);
    EXPECT_EQ(snd_events.cooldown_notice, 0);
    EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(hit)], 170);
    event('!', hit);
    EXPECT_EQ(take(), Sounds{});
    event('!', far);
    EXPECT_EQ(take(), Sounds{25});
    // A building, far from everything: sound 26.
    snd_events = {};
    Unit *farm = place(ro::FARM, 28, 28);
    event('!', farm);
    EXPECT_EQ(take(), Sounds{26});
    // Neither an enemy's unit, nor a summoned type.
    snd_events = {};
    Unit *summoned = place(ro::SUMMONED, 3, 3);
    event('!', summoned);
    hit->owner = 1;
    event('!', hit);
    EXPECT_EQ(take(), Sounds{});
}

TEST_F(SndEvent, AttackNoticeSquareStaysOnTheMap) {
    // Units in the corners: the 23 x 23 square is cut to the map (the
    // sanitizer would see a read off the layers).
    for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 31}, std::pair{0, 31}, std::pair{31, 0}}) {
        snd_events = {};
        Unit *u = place(2, x, y);
        event('!', u);
        EXPECT_EQ(take(), Sounds{25});
        EXPECT_EQ(snd_events.attacked_cooldown[unit_slot(u)], 200);
    }
}

TEST_F(SndEvent, NoLocalPlayerIsAnEmptyMask) {
    Unit *u = place(2);
    local_player = NO_PLAYER;
    event('!', u); // nobody's unit is the local player's
    event('u', u);
    event('Y', u);
    EXPECT_EQ(take(), Sounds{});
    u->hidden_from = 0xFF; // hidden from players 0-7: nobody's view
    event('B', u);
    EXPECT_EQ(take(), Sounds{32});
    map_visibility[map_index(5, 5)] = 0xFF;
    event('X', nullptr, 5, 5);
    EXPECT_EQ(take(), Sounds{17});
}

TEST_F(SndEvent, PositionalEvents) {
    struct Case {
        const char *what;
        uint32_t letter;
        uint64_t x, y;
        int32_t code;
        Sounds want;
    };
    const Case cases[] = {
        {"explosion", 'X', 5, 5, 0, {17}},
        {"explosion at the view's far corner", 'X', 20, 15, 0, {17}},
        {"explosion past the view", 'X', 21, 5, 0, {}},
        {"explosion off the map", 'X', 40, 5, 0, {}},
        {"explosion at a huge x", 'X', UINT64_MAX, 5, 0, {}},
        {"explosion at x 2^31", 'X', uint64_t(1) << 31, 5, 0, {}},
        {"spell at pixels", 's', 64, 95, 39, {75}},
        {"silent spell", 's', 64, 64, 40, {}},
        {"last spell code", 's', 64, 64, 56, {70}},
        {"spell code 37", 's', 64, 64, 37, {}},
        {"spell code 57", 's', 64, 64, 57, {}},
        {"spell code -1", 's', 64, 64, -1, {}},
        {"spell out of view", 's', 32 * 25, 64, 39, {}},
        {"trained", 'N', 6, 0, 0, {145}},
        {"trained, no trained sound", 'N', 16, 0, 0, {}},
        {"trained type 57", 'N', 57, 0, 0, {}},
        {"trained type 58", 'N', 58, 0, 0, {}},
        {"trained huge type", 'N', UINT64_MAX, 0, 0, {}},
    };
    for (const Case &c : cases) {
        event(c.letter, nullptr, c.x, c.y, c.code);
        EXPECT_EQ(take(), c.want) << c.what;
    }
    // A tile not seen by the local player at present.
    map_visibility[map_index(5, 5)] = 1;
    event('X', nullptr, 5, 5);
    EXPECT_EQ(take(), Sounds{});
    map_visibility[map_index(5, 5)] = 2; // unseen by player 1 only
    event('X', nullptr, 5, 5);
    EXPECT_EQ(take(), Sounds{17});
    // The view follows snd_tick: 16 units make one tile.
    snd_tick(16 * 10, 16 * 3 + 15);
    event('X', nullptr, 30, 18);
    event('X', nullptr, 9, 5);
    EXPECT_EQ(take(), Sounds{17});
}

TEST_F(SndEvent, SpellsOnUnits) {
    Unit *u = place(ro::CASTER);
    for (auto [code, want] : {std::pair{38, Sounds{76}}, std::pair{40, Sounds{}}, std::pair{56, Sounds{70}},
                              std::pair{37, Sounds{}}, std::pair{57, Sounds{}}}) {
        event('S', u, uint64_t(code));
        EXPECT_EQ(take(), want) << "code " << code;
    }
    u->tx = 25;
    event('S', u, 38);
    EXPECT_EQ(take(), Sounds{});
}

TEST_F(SndEvent, MissileSoundsByKind) {
    struct Case {
        int kind, damage;
        Sounds want;
    };
    const Case cases[] = {
        {0, 5, {43}},  {1, 5, {43}},  {2, 5, {43}},  {5, 5, {43}},  {27, 5, {43}},
        {0, 0, {}},    {7, 0, {17}},  {17, 0, {17}}, {22, 0, {17}}, {25, 0, {17}},
        {26, 9, {17}}, {15, 5, {46}}, {16, 5, {46}}, {16, 0, {}},   {14, 5, {17}},
        {14, 0, {}},   {3, 5, {}},    {20, 5, {}},   {31, 5, {}},
    };
    EffectRecord &e = effect_table[50];
    for (const Case &c : cases) {
        e.px = 5 * 32 + 7;
        e.py = 6 * 32 + 31;
        e.kind = uint8_t(c.kind);
        e.damage = uint8_t(c.damage);
        event('M', &e);
        EXPECT_EQ(take(), c.want) << "kind " << c.kind << " damage " << c.damage;
    }
    // Out of view, off the table or none: nothing.
    e.kind = 0;
    e.damage = 5;
    e.px = 25 * 32;
    event('M', &e);
    EffectRecord stray = effect_table[50];
    stray.px = 64;
    event('M', &stray);
    event('M', nullptr);
    event('M', &effect_table[EFFECT_SLOTS - 1] + 1);
    EXPECT_EQ(take(), Sounds{});
    // The first and last records are inside.
    for (EffectRecord *r : {&effect_table[0], &effect_table[EFFECT_SLOTS - 1]}) {
        *r = e;
        r->px = 64;
        event('M', r);
    }
    EXPECT_EQ(take(), (Sounds{43, 43}));
}

TEST_F(SndEvent, SubjectsOutsideTheUnitTableAreIgnored) {
    Unit stray = unit_table[0];
    stray.owner = 0;
    stray.type = 2;
    stray.state = US_COMPLETE;
    stray.hidden_from = 0;
    stray.tx = stray.ty = 5;
    for (uint32_t letter : {'!', 'A', 'B', 'C', 'D', 'H', 'K', 'O', 'R', 'S', 'T', 'U', 'u', 'Y'})
        event(letter, &stray, 38);
    event('B', nullptr);
    snd_unit_ack(&stray);
    snd_unit_selected(&stray);
    EXPECT_EQ(take(), Sounds{});
}

TEST_F(SndEvent, ConstructionCooldown) {
    Unit *farm = place(ro::FARM);
    event('U', farm);
    event('U', farm);
    EXPECT_EQ(take(), Sounds{3});
    EXPECT_EQ(snd_events.cooldown_construct, 150);
    for (int i = 0; i < 6 * 149; ++i) snd_tick(0, 0);
    event('U', farm);
    EXPECT_EQ(take(), Sounds{});
    for (int i = 0; i < 6; ++i) snd_tick(0, 0);
    event('U', farm);
    EXPECT_EQ(take(), Sounds{3});
    // Out of view: the cooldown starts all the same.
    snd_events = {};
    farm->tx = 25;
    event('U', farm);
    EXPECT_EQ(snd_events.cooldown_construct, 150);
}

// ---------------------------------------------------------------- selection

TEST_F(SndEvent, ClicksOnAUnitGetAnnoyed) {
    // Type 2: selection 232-235, annoyed 225-231 (seven). With r = 5 the
    // selection sound is 233. The selection cooldown is cleared between clicks.
    Unit *u = place(2);
    const Sounds want = {233, 233, 233, 225, 226, 227, 228, 229, 230, 231, 233, 233, 233, 233, 225};
    for (size_t i = 0; i < want.size(); ++i) {
        snd_events.cooldown_select = 0;
        snd_unit_selected(u);
        EXPECT_EQ(take(), Sounds{want[i]}) << "click " << i;
        EXPECT_EQ(snd_events.cooldown_select, want[i] < 232 ? 30 : 10) << "click " << i;
    }
    // A type without annoyed sounds starts over at the fourth click.
    Unit *dog = place(4, 6, 6);
    const Sounds dog_want = {38, 38, 38, 38, 38};
    for (size_t i = 0; i < dog_want.size(); ++i) {
        snd_events.cooldown_select = 0;
        snd_unit_selected(dog);
        EXPECT_EQ(take(), Sounds{dog_want[i]}) << "click " << i;
    }
    EXPECT_EQ(snd_events.click_count, 1);
    // A type without any voices plays nothing.
    Unit *silent = place(ro::SUMMONED, 7, 7);
    snd_unit_selected(silent);
    EXPECT_EQ(take(), Sounds{});
}

TEST_F(SndEvent, SelectionCooldownAndForgetting) {
    Unit *a = place(2), *b = place(0, 6, 5);
    snd_unit_selected(a);
    snd_unit_selected(a); // within the cooldown: nothing
    EXPECT_EQ(take(), Sounds{233});
    for (int i = 0; i < 59; ++i) snd_tick(0, 0);
    snd_unit_selected(a);
    EXPECT_EQ(take(), Sounds{});
    snd_tick(0, 0);
    snd_unit_selected(a);
    EXPECT_EQ(take(), Sounds{233});
    // Another unit is new at once, and so is the first again after it.
    snd_unit_selected(b);
    snd_unit_selected(a);
    EXPECT_EQ(take(), (Sounds{9, 233}));
    EXPECT_EQ(snd_events.click_count, 1);
    // Null, or an acknowledgement, forgets the unit: the next click is a first one.
    snd_unit_selected(nullptr);
    snd_unit_selected(a);
    event('Y', a);
    snd_unit_selected(a);
    EXPECT_EQ(take(), (Sounds{233, 237, 233}));
    // Enemy units are not voiced and change nothing.
    Unit *enemy = place(2, 8, 8, 1);
    snd_unit_selected(enemy);
    EXPECT_EQ(take(), Sounds{});
    EXPECT_EQ(snd_events.last_selected, unit_ref(a));
}

TEST_F(SndEvent, BuildingSelections) {
    struct Case {
        const char *what;
        int type;
        std::function<void(Unit *)> setup;
        Sounds want;
        int32_t cooldown_select, cooldown_construct;
    };
    auto unfinished = [](Unit *u) { u->state &= uint16_t(~US_COMPLETE); };
    const Case cases[] = {
        {"farm", 58, {}, {51}, 10, 0},
        {"farm of the second race", 59, {}, {51}, 10, 0},
        {"tower", 66, {}, {50}, 10, 0},
        {"gold mine (neutral)", 92, {}, {52}, 10, 0},
        {"town hall", 74, {}, {38}, 10, 0},
        {"burning", 58, [](Unit *u) { u->fire = 2; }, {62}, 10, 0},
        {"smoking", 58, [](Unit *u) { u->fire = 1; }, {51}, 10, 0},
        {"unfinished", 60, unfinished, {3}, 30, 150},
        {"unfinished, buildings off",
         60,
         [&](Unit *u) { unfinished(u), sound_enable_buildings = 0; },
         {},
         30,
         150},
        {"finished, buildings off", 60, [](Unit *) { sound_enable_buildings = 0; }, {}, 10, 0},
        {"unfinished mobile unit", 2, unfinished, {3}, 30, 150},
    };
    for (const Case &c : cases) {
        SetUp();
        Unit *u = place(c.type, 5, 5, c.type == 92 ? OWNER_NEUTRAL : 0);
        ASSERT_NE(u, nullptr) << c.what;
        if (c.setup) c.setup(u);
        snd_unit_selected(u);
        EXPECT_EQ(take(), c.want) << c.what;
        EXPECT_EQ(snd_events.cooldown_select, c.cooldown_select) << c.what;
        EXPECT_EQ(snd_events.cooldown_construct, c.cooldown_construct) << c.what;
    }
}

TEST_F(SndEvent, TenClicksOnTheCritterChangeNothingInTheWorld) {
    // Destroying it from a click would change the world outside the command
    // queue, and a game would no longer replay from its commands.
    Unit *critter = place(ro::CRITTER, 5, 5, OWNER_NEUTRAL);
    const int live_effects = [] {
        int n = 0;
        for (const EffectRecord &e : effect_table) n += !(e.status & EFS_FREE);
        return n;
    }();
    const int32_t queued = ring_count;
    for (int i = 0; i < 12; ++i) {
        snd_events.cooldown_select = 0;
        snd_unit_selected(critter);
        EXPECT_EQ(take(), Sounds{247}) << "click " << i;
    }
    EXPECT_EQ(snd_events.click_count, 2); // restarted at the tenth click
    EXPECT_TRUE(unit_alive(critter));
    EXPECT_EQ(critter->hp, 5);
    EXPECT_EQ(ring_count, queued);
    int effects = 0;
    for (const EffectRecord &e : effect_table) effects += !(e.status & EFS_FREE);
    EXPECT_EQ(effects, live_effects);
}

TEST_F(SndEvent, InstalledInTheHookSlotEventsReachIt) {
    // The engine's forwarders call the handler through the slot.
    sound_event_hook = snd_event;
    Unit *u = place(2);
    hook_unit_destroyed(u);
    hook_explosion_at(6, 6);
    hook_unit_acknowledge(u);
    EXPECT_EQ(take(), (Sounds{32, 17, 237}));
    sound_event_hook = nullptr;
}

// ---------------------------------------------------------------- the simulation stays the same

// FNV-1a over both saved regions.
uint64_t world_digest() {
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    add(&eng_region1, sizeof eng_region1);
    add(&eng_region2, sizeof eng_region2);
    return h;
}

uint64_t fight(bool sounds) {
    fx::battle_world({}, 64);
    fx::battle_armies(40, 8, 6, true);
    sound_event_hook = sounds ? snd_event : nullptr;
    for (int t = 0; t < 400; ++t) {
        sim_tick();
        snd_tick(16 * 22, 16 * 24); // the view over the middle of the map
        if (t % 30 == 0) {
            // A player clicking about: selections and acknowledgements.
            for (int s = 0; s < 40; s += 7)
                if (unit_alive(&unit_table[s])) {
                    snd_unit_selected(&unit_table[s]);
                    snd_unit_ack(&unit_table[s]);
                }
        }
    }
    sound_event_hook = nullptr;
    return world_digest();
}

TEST_F(SndEvent, SoundsNeverChangeTheSimulation) {
    // The handler draws from the standard library's generator only, and
    // selecting changes no unit: a battle heard and clicked at steps exactly
    // as one in silence.
    const uint64_t silent = fight(false);
    played.clear();
    const uint64_t heard = fight(true);
    EXPECT_GT(played.size(), 20u); // the battle was heard
    EXPECT_EQ(heard, silent);
}

} // namespace
