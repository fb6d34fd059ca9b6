// Fog and spells in whole games on the synthetic world's fog map, started as
// the headless program starts them: the human's explored cells follow a
// walking worker and the far base stays hidden until seen; two computers'
// soldiers fight; a caster heals a wounded soldier by the predicted amount.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;
namespace fs = std::filesystem;

namespace {

struct FogGame {
    fx::World world;
    fx::ScopedEnv map{"ZV_GAME_MAP", std::to_string(fx::WORLD_FOG - RES_CUSTOM_MAPS)};
    fx::ScopedEnv human;
    fx::ScopedEnv dump{"ZV_GAME_DUMP", std::nullopt};
    std::optional<fx::ScopedEnv> cmds;

    explicit FogGame(bool with_human)
        : human{"ZV_GAME_HUMAN", with_human ? std::optional<std::string>("1") : std::nullopt} {
        world.data().use_trace();
        cmds.emplace("ZV_GAME_CMDS", std::nullopt);
    }
    void script(const std::string &text) {
        const fs::path p = world.data().data() / "script";
        fx::write_file(p, fx::Bytes(text.begin(), text.end()));
        cmds.reset();
        cmds.emplace("ZV_GAME_CMDS", p.string());
    }
};

// The first unit of a type pair (either race) of an owner.
Unit *first_of(int type, int owner) {
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && (u.type | 1) == (type | 1) && u.owner == owner) return &u;
    return nullptr;
}

uint8_t explored(int x, int y) {
    return map_fog_explored[map_index(x, y)];
}

void post(int type, const std::vector<uint8_t> &payload) {
    eng_post_command(type, payload.data(), int32_t(payload.size()));
}
std::vector<uint8_t> select_one(uint16_t slot) {
    return {1, 0, uint8_t(slot), uint8_t(slot >> 8)};
}
std::vector<uint8_t> order(int x, int y, uint16_t target_slot, int action) {
    return {uint8_t(x),           uint8_t(x >> 8),           uint8_t(y),      uint8_t(y >> 8),
            uint8_t(target_slot), uint8_t(target_slot >> 8), uint8_t(action), 0};
}

} // namespace

TEST(FogGame, ExploredCellsFollowAWalkingWorkerAndTheFarBaseStaysHiddenUntilSeen) {
    FogGame g(true);
    g.script(fx::FOG_SCRIPT);
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    ASSERT_EQ(local_player, 0);
    ASSERT_EQ(player_kind[0], SLOT_HUMAN);
    EXPECT_EQ(fog_enabled, 1);
    const Unit &worker = unit_table[fx::FOG_WORKER_SLOT];
    ASSERT_EQ(worker.type, r::WORKER);
    Unit *hall = first_of(r::TOWN_HALL, 1);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->hidden_from, 0x1);
    EXPECT_EQ(explored(hall->tx, hall->ty), FOG_NEVER_SEEN);
    // Player 1 is a computer: it has no fog of its own and sees the human's units.
    EXPECT_EQ(worker.seen_by & 0x2, 0x2);

    int seen_at = -1;
    int last_x = worker.tx;
    while (tick < 600) {
        game_pace_step();
        ASSERT_GE(worker.tx, last_x) << "the worker walks east only";
        last_x = worker.tx;
        // Its own tile is clear; six tiles ahead, past its sight of four, nothing was ever seen.
        ASSERT_EQ(explored(worker.tx, worker.ty), 0) << "tick " << tick;
        if (worker.tx + 6 < map_side()) {
            ASSERT_EQ(explored(worker.tx + 6, worker.ty), FOG_NEVER_SEEN) << tick;
        }
        if (seen_at < 0 && hall->hidden_from == 0) seen_at = int(tick);
        if (seen_at < 0) {
            ASSERT_EQ(explored(hall->tx, hall->ty), FOG_NEVER_SEEN) << tick;
        }
    }
    EXPECT_EQ(worker.tx, 24);
    EXPECT_GT(seen_at, 0) << "the worker saw player 1's town hall";
    EXPECT_LT(explored(hall->tx, hall->ty), FOG_NEVER_SEEN);
    // The hall keeps the picture the human saw; the path behind the worker
    // stays explored while the current view there was reset.
    EXPECT_NE(hall->fog_frame, 0xFF);
    EXPECT_EQ(explored(12, 3), 0);
    EXPECT_EQ(map_fog_view[map_index(12, 3)], FOG_NEVER_SEEN);
    eng_finish_trace();

    // The fog layers' hash follows the walk.
    std::set<std::string> fog_hashes;
    const std::string trace = g.world.data().trace_text();
    for (size_t at = trace.find(" f="); at != std::string::npos; at = trace.find(" f=", at + 1))
        fog_hashes.insert(trace.substr(at, 19));
    EXPECT_GT(fog_hashes.size(), 10u);
}

TEST(FogGame, WithoutAHumanTheComputersSoldiersFight) {
    FogGame g(false);
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    // The local slot is a computer's too: its units are not blinded.
    ASSERT_LT(local_player, 8);
    ASSERT_EQ(player_kind[local_player], SLOT_COMPUTER);
    Unit &ours = unit_table[fx::FOG_SOUTH_SOLDIER_SLOT];
    Unit *theirs = first_of(r::SOLDIER, 1);
    ASSERT_EQ(ours.type, r::SOLDIER);
    ASSERT_NE(theirs, nullptr);
    const int full = ours.hp;
    // Ours goes for theirs on sight, not only once a blow has shown it the attacker.
    int took_target = -1, hurt = -1;
    while (tick < 400 && unit_alive(&ours) && unit_alive(theirs)) {
        game_pace_step();
        if (took_target < 0 && unit_target(&ours) == theirs) took_target = int(tick);
        if (hurt < 0 && ours.hp < full) hurt = int(tick);
    }
    eng_finish_trace();
    EXPECT_GE(took_target, 0);
    EXPECT_TRUE(hurt < 0 || took_target < hurt) << took_target << " " << hurt;
    // Both struck: each lost hit points or died.
    EXPECT_TRUE(!unit_alive(theirs) || theirs->hp < full);
    EXPECT_TRUE(!unit_alive(&ours) || ours.hp < full);
    EXPECT_EQ(ours.hidden_from, 0);
}

TEST(FogGame, ACasterHealsAWoundedSoldierByThePredictedAmount) {
    FogGame g(true);
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    Unit &caster = unit_table[fx::FOG_CASTER_SLOT];
    Unit &soldier = unit_table[fx::FOG_SOLDIER_SLOT];
    ASSERT_EQ(caster.type, r::CASTER);
    ASSERT_EQ(soldier.type, r::SOLDIER);
    const int full = soldier.hp;
    soldier.hp = uint16_t(full - 30);
    post(CMD_SELECT, select_one(fx::FOG_CASTER_SLOT));
    post(CMD_ORDER, order(soldier.tx, soldier.ty, fx::FOG_SOLDIER_SLOT, 39));
    int mana_before = caster.mana, hp_before = soldier.hp;
    while (tick < 200 && soldier.hp == hp_before) {
        mana_before = caster.mana;
        game_pace_step();
    }
    eng_finish_trace();
    ASSERT_NE(soldier.hp, hp_before) << "healed";
    // min(missing, mana / 6, 40) points for 6 mana each (a point of mana may come back the same step).
    int d = full - hp_before;
    if (d > mana_before / 6) d = mana_before / 6;
    if (d > 40) d = 40;
    EXPECT_EQ(soldier.hp - hp_before, d);
    EXPECT_GE(caster.mana, mana_before - 6 * d);
    EXPECT_LE(caster.mana, mana_before - 6 * d + 1);
    EXPECT_TRUE(caster.pending == ACT_STOP || caster.action == ACT_STOP); // the spell ended
}
