// Whole traces of fixed worlds against digests taken from the engine as it
// stood: battles of several sizes, an idle crowd, and headless games with
// computer players. Work that only makes the engine faster must leave every
// digest alone; a change of behaviour that moves one is deliberate and
// updates its row. Each case needs a fresh process (the suite runs every
// case in its own): the lines carry the tick, which a battle does not reset.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <string>

#include "engine/eng.h"
#include "engine/map.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/world.h"

namespace {

struct Digest {
    uint64_t hash;
    size_t lines;
};

Digest digest_of(const std::string &text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return {fnv1a64(FNV_OFFSET_BASIS, text.data(), text.size()), lines};
}

std::string read_all(FILE *f) {
    std::string text;
    std::rewind(f);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

struct BattleCase {
    const char *name;
    int per_side, columns, gap;
    bool send;
    int side, steps;
    uint64_t hash;
    size_t lines;
};

// The benchmark's battle and its idle baseline, a crowded mid-size fight and
// a small one that runs until one side is nearly gone.
const BattleCase BATTLES[] = {
    {"Bench600", 300, 20, 6, true, MAP_MAX, 400, 0x8cd7ae27cebc94e3ull, 400},
    {"Idle600", 300, 20, 60, false, MAP_MAX, 60, 0x454b09ae361a994full, 60},
    {"Crowd300", 150, 10, 3, true, 64, 700, 0x90ab26ae602a7210ull, 700},
    {"Small80", 40, 8, 2, true, 32, 900, 0x5469dcd6ff399274ull, 900},
};

void PrintTo(const BattleCase &c, std::ostream *os) {
    *os << c.name;
}

class PinnedBattle : public testing::TestWithParam<BattleCase> {};

TEST_P(PinnedBattle, TraceMatchesItsDigest) {
    const BattleCase &c = GetParam();
    fx::battle_world({}, c.side);
    fx::battle_armies(c.per_side, c.columns, c.gap, c.send);
    FILE *out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    trace_file = out;
    hashing = 1;
    for (int i = 0; i < c.steps; ++i) {
        sim_tick();
        eng_tick_hash();
    }
    hashing = 0;
    trace_file = nullptr;
    const Digest d = digest_of(read_all(out));
    std::fclose(out);
    EXPECT_EQ(d.lines, c.lines);
    EXPECT_EQ(d.hash, c.hash) << "digest 0x" << std::hex << d.hash;
}

INSTANTIATE_TEST_SUITE_P(Worlds, PinnedBattle, testing::ValuesIn(BATTLES),
                         [](const testing::TestParamInfo<BattleCase> &i) {
                             return std::string(i.param.name);
                         });

struct GameCase {
    const char *name;
    uint32_t map;
    bool army_script;
    int ticks;
    uint64_t hash;
    size_t lines;
};

// Every player a computer: the skirmish with attack waves, the economy map
// with building scripts, the battle map.
const GameCase GAMES[] = {
    {"SkirmishWaves", fx::WORLD_SKIRMISH, true, 6000, 0x9a774b8e33b78ce1ull, 6003},
    {"EconomyBuild", fx::WORLD_ECONOMY, false, 3000, 0x60e947c2bc746034ull, 3003},
    {"BattleMap", fx::WORLD_BATTLE, true, 3000, 0x965e2a4d045370a5ull, 3003},
};

void PrintTo(const GameCase &c, std::ostream *os) {
    *os << c.name;
}

class PinnedGame : public testing::TestWithParam<GameCase> {};

TEST_P(PinnedGame, TraceMatchesItsDigest) {
    const GameCase &c = GetParam();
    fx::World world(fx::WorldOptions{true, c.army_script});
    const std::string trace = (world.data().data() / "pinned.trace").string();
    fx::ScopedEnv map("ZV_GAME_MAP", std::to_string(c.map - RES_CUSTOM_MAPS));
    fx::ScopedEnv human("ZV_GAME_HUMAN", "0");
    fx::ScopedEnv ticks("ZV_GAME_TICKS", std::to_string(c.ticks));
    fx::ScopedEnv trace_env("ZV_GAME_TRACE", trace);
    fx::ScopedEnv cmds("ZV_GAME_CMDS", std::nullopt);
    fx::ScopedEnv dump("ZV_GAME_DUMP", std::nullopt);
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    while (eng_running()) game_pace_step();
    eng_finish_trace();
    const Digest d = digest_of(fx::read_text(trace));
    EXPECT_EQ(d.lines, c.lines);
    EXPECT_EQ(d.hash, c.hash) << "digest 0x" << std::hex << d.hash;
}

INSTANTIATE_TEST_SUITE_P(Worlds, PinnedGame, testing::ValuesIn(GAMES),
                         [](const testing::TestParamInfo<GameCase> &i) { return std::string(i.param.name); });

} // namespace
