// The headless program on the synthetic world: its exit codes, a trace that
// ends with the footer, two runs of one script giving the same bytes, a
// trace fed back as the command script reproducing itself, games that end in
// victory or defeat on the step the objective test predicts, and on the
// economy map a worker mines, another builds a farm and the hall trains a worker;
// on the 64 x 64 map a computer player mines, pays for its sites when it sends
// the builders, raises a farm and a barracks and trains to its script's counts,
// and with the army script the computers' waves reach the human's base, or
// each other's when every player is a computer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "tests/fixtures/aiscript.h"
#include "tests/fixtures/battle.h"
#include "tests/fixtures/world.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path &p) {
    return "'" + p.string() + "'";
}

// Runs a headless program with ZV_GAME_TRACE (and ZV_GAME_CMDS when given); its exit code.
int run_program(const char *program, const fs::path &trace, const fs::path &cmds = {}) {
    std::string command = "ZV_GAME_TRACE=" + quoted(trace);
    if (!cmds.empty()) command += " ZV_GAME_CMDS=" + quoted(cmds);
    command += " " + quoted(program) + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const fs::path &trace, const fs::path &cmds = {}) {
    return run_program(ZV_PROGRAM_HEADLESS, trace, cmds);
}

bool same_bytes(const fs::path &a, const fs::path &b) {
    return std::system(("cmp -s " + quoted(a) + " " + quoted(b)).c_str()) == 0;
}

// The world's crossing map with the local player as a human.
struct HeadlessWorld {
    explicit HeadlessWorld(fx::WorldOptions options = {}) : world(options) {}
    fx::World world;
    fx::ScopedEnv map{"ZV_GAME_MAP", std::to_string(fx::WORLD_CROSSING - RES_CUSTOM_MAPS)};
    fx::ScopedEnv human{"ZV_GAME_HUMAN", "1"};
    fx::ScopedEnv ticks{"ZV_GAME_TICKS", "120"};
    fx::ScopedEnv dump{"ZV_GAME_DUMP", std::nullopt};
    fs::path dir = world.data().data();

    fs::path script(const std::string &text) {
        const fs::path p = dir / "script";
        fx::write_file(p, fx::Bytes(text.begin(), text.end()));
        return p;
    }
};

constexpr const char *SCRIPT = "C 5 0 39 03\n"
                               "C 6 0 2\n"
                               "C 40 0 39 06\n"
                               "C 41 0 2 0001\n";

// The battle map: player 0 selects its four units (slots 599-596) and sends
// them at player 1's with an attack-move (action 4) to (21, 15); blows land,
// missiles fly and units die well within the ticks.
struct HeadlessBattle : HeadlessWorld {
    fx::ScopedEnv battle_map{"ZV_GAME_MAP", std::to_string(fx::WORLD_BATTLE - RES_CUSTOM_MAPS)};
    fx::ScopedEnv battle_ticks{"ZV_GAME_TICKS", "1500"};
};
constexpr const char *BATTLE_SCRIPT = "C 5 0 27 04005702560255025402\n"
                                      "C 6 0 31 15000f00ffff0400\n";

// The fog map: with a human the worker walks into the fog and the caster
// rains (FOG_SCRIPT); without one the two computers' soldiers fight.
struct HeadlessFog : HeadlessWorld {
    fx::ScopedEnv fog_map{"ZV_GAME_MAP", std::to_string(fx::WORLD_FOG - RES_CUSTOM_MAPS)};
    fx::ScopedEnv fog_ticks{"ZV_GAME_TICKS", "700"};
};
const std::optional<std::string> FOG_HUMANS[] = {"1", std::nullopt};

// Draws of one call site in a trace's footer ("# rng" line of hex site:count pairs), or -1.
long rng_draws(const std::string &trace, int site) {
    const size_t footer = trace.rfind("# rng");
    if (footer == std::string::npos) return -1;
    const std::string line = trace.substr(footer, trace.find('\n', footer) - footer);
    char key[8];
    std::snprintf(key, sizeof key, " %02x:", unsigned(site));
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::stol(line.substr(at + std::strlen(key)));
}

// The skirmish map: player 0 selects its six units (slots 599-594); the
// attack script sends them at player 1's three (attack-move, action 4, to
// (22, 16)), the demolition script makes them blow themselves up on their
// own side of the map (action 19 at (4, 16)), far from the enemy.
struct HeadlessSkirmish : HeadlessWorld {
    fx::ScopedEnv skirmish_map{"ZV_GAME_MAP", std::to_string(fx::WORLD_SKIRMISH - RES_CUSTOM_MAPS)};
    fx::ScopedEnv skirmish_ticks{"ZV_GAME_TICKS", "4000"};
};
constexpr const char *SKIRMISH_SELECT = "C 5 0 27 0600570256025502540253025202\n";
constexpr const char *SKIRMISH_ATTACK = "C 6 0 31 16001000ffff0400\n";
constexpr const char *SKIRMISH_DEMOLISH = "C 6 0 31 04001000ffff1300\n";

// How a game ended when played in this process the way the headless program
// plays it: the step after which `owner` had no live unit left, the last
// step and the engine mode.
struct Outcome {
    long wiped_out;
    long end;
    uint32_t mode;
};
Outcome play_here(const fs::path &trace, const fs::path &script, int owner) {
    fx::ScopedEnv trace_env("ZV_GAME_TRACE", trace.string());
    fx::ScopedEnv script_env("ZV_GAME_CMDS", script.string());
    Outcome o{-1, -1, 0};
    EXPECT_EQ(eng_run_from_env(), ENG_STARTED);
    while (eng_running())
        if (game_pace_step() && o.wiped_out < 0 && fx::battle_live(owner) == 0) o.wiped_out = long(tick);
    eng_finish_trace();
    o.end = long(tick);
    o.mode = mode;
    return o;
}

// The objective test runs on world steps 2, 203, 404 ...; the first run
// after the last unit fell decides, and the outcome is declared one run later.
long declared_on(long wiped_out) {
    long run = 2;
    while (run < wiped_out) run += 201;
    return run + 201;
}

std::string footer_end(const std::string &trace) {
    const size_t at = trace.rfind("# end ");
    return at == std::string::npos ? std::string() : trace.substr(at);
}

} // namespace

TEST(Headless, RunEndsWithTheFooterAtTheLimit) {
    HeadlessWorld r;
    const fs::path trace = r.dir / "a.trace";
    ASSERT_EQ(run(trace, r.script(SCRIPT)), 0);
    const std::string text = fx::read_text(trace);
    EXPECT_EQ(text.rfind("# engine mode=custom map=1281 human=1\n", 0), 0u);
    EXPECT_NE(text.find("\n119 "), std::string::npos);
    EXPECT_EQ(text.find("\n120 "), std::string::npos);
    EXPECT_NE(text.find("\nC 40 0 39 06\n"), std::string::npos);
    const size_t footer = text.rfind("# rng");
    ASSERT_NE(footer, std::string::npos);
    EXPECT_EQ(text.substr(text.find('\n', footer) + 1), "# end tick=120 limit\n");
}

TEST(Headless, SameScriptGivesTheSameBytesAndATraceReplaysItself) {
    HeadlessWorld r;
    const fs::path first = r.dir / "first.trace", second = r.dir / "second.trace",
                   replay = r.dir / "replay.trace";
    const fs::path script = r.script(SCRIPT);
    ASSERT_EQ(run(first, script), 0);
    ASSERT_EQ(run(second, script), 0);
    EXPECT_TRUE(same_bytes(first, second));
    ASSERT_EQ(run(replay, first), 0);
    EXPECT_TRUE(same_bytes(first, replay));
}

TEST(Headless, ExitCodeIsTheStartResult) {
    HeadlessWorld r;
    {
        fx::ScopedEnv absent("ZV_GAME_MAP", "50"); // no map 1331 in the world
        EXPECT_EQ(run(r.dir / "t"), 4);
    }
    EXPECT_EQ(run(r.dir / "no-folder" / "t"), 3);
    fx::ScopedEnv no_data("ZV_DATA", (r.dir / "none").string());
    EXPECT_EQ(run(r.dir / "t"), 3);
}

TEST(Headless, BattleScriptFightsAndReplaysTheSame) {
    HeadlessBattle r;
    const fs::path first = r.dir / "first.trace", second = r.dir / "second.trace";
    const fs::path script = r.script(BATTLE_SCRIPT);
    ASSERT_EQ(run(first, script), 0);
    ASSERT_EQ(run(second, script), 0);
    EXPECT_TRUE(same_bytes(first, second));
    const std::string text = fx::read_text(first);
    EXPECT_NE(text.find("\nC 6 0 31 15000f00ffff0400\n"), std::string::npos);
    EXPECT_GT(rng_draws(text, 65), 20) << "blows were struck (damage rolls)";
}

TEST(Headless, FogGamesReplayTheSameWithAndWithoutAHuman) {
    HeadlessFog r;
    const fs::path script = r.script(fx::FOG_SCRIPT);
    for (const auto &human : FOG_HUMANS) {
        fx::ScopedEnv who("ZV_GAME_HUMAN", human);
        const fs::path first = r.dir / "first.trace", second = r.dir / "second.trace";
        ASSERT_EQ(run(first, script), 0);
        ASSERT_EQ(run(second, script), 0);
        EXPECT_TRUE(same_bytes(first, second)) << human.value_or("no human");
        const std::string text = fx::read_text(first);
        if (human) {
            EXPECT_GT(rng_draws(text, 101), 0) << "the rain fell";
        } else {
            EXPECT_EQ(text.find("\nC "), std::string::npos) << "nobody's commands run";
            EXPECT_GT(rng_draws(text, 65), 0) << "the computers' soldiers struck";
        }
    }
}

// The fog option reaches the world only as a command: a game that turns its
// fog off and on again replays from its own trace to the same bytes, and its
// hashes part from the same game played with the fog left on.
TEST(Headless, FogCommandReplaysFromTheTrace) {
    HeadlessFog r;
    const std::string plain = fx::FOG_SCRIPT;
    const fs::path with_fog = r.script(plain + "C 20 0 43 00\n"
                                               "C 400 0 43 05\n");
    const fs::path first = r.dir / "first.trace", replay = r.dir / "replay.trace",
                   fogged = r.dir / "fogged.trace";
    ASSERT_EQ(run(first, with_fog), 0);
    ASSERT_EQ(run(replay, first), 0);
    EXPECT_TRUE(same_bytes(first, replay));
    const std::string text = fx::read_text(first);
    EXPECT_NE(text.find("\nC 20 0 43 00\n"), std::string::npos);
    EXPECT_NE(text.find("\nC 400 0 43 05\n"), std::string::npos);
    ASSERT_EQ(run(fogged, r.script(plain)), 0);
    EXPECT_FALSE(same_bytes(first, fogged));
}

// A paused game whose script has no entry that can run (none left, one
// dated later while the tick stands still, one from a player whose commands
// are not taken, which also blocks those behind it) ends with a message
// naming the script and exit code 1; one that resumes runs to its limit.
// The runs are bounded by `timeout` (exit 124) so a spinning program fails.
TEST(Headless, APausedGameThatCannotResumeEndsNamingTheScript) {
    struct Case {
        const char *name;
        const char *script;
        int exit_code;
    } cases[] = {
        {"nothing after the pause", "C 5 0 41\n", 1},
        {"resume dated later", "C 5 0 41\nC 200 0 42\n", 1},
        {"resume from a computer player", "C 5 0 41\nC 5 1 42\n", 1},
        {"resume from a player past 7", "C 5 0 41\nC 5 9 42\n", 1},
        {"blocked behind another player's entry", "C 5 0 41\nC 5 1 39 03\nC 5 0 42\n", 1},
        {"resume after a command of its own tick", "C 5 0 41\nC 5 0 39 03\nC 5 0 42\n", 0},
    };
    for (const Case &c : cases) {
        HeadlessWorld r;
        const fs::path trace = r.dir / "t.trace", err = r.dir / "stderr", script = r.script(c.script);
        const std::string command = "ZV_GAME_TRACE=" + quoted(trace) + " ZV_GAME_CMDS=" + quoted(script) +
                                    " timeout 60 " + quoted(ZV_PROGRAM_HEADLESS) + " 2>" + quoted(err);
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.name;
        const std::string message = fx::read_text(err);
        const std::string text = fx::read_text(trace);
        if (c.exit_code != 0) {
            EXPECT_NE(message.find("paused"), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(script.string()), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(text.find("\n# end tick=5 limit\n"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(text.find("\n# end tick=120 limit\n"), std::string::npos) << c.name;
        }
    }
}

#if defined(ZV_PROGRAM_HEADLESS_CLANG) && defined(ZV_PROGRAM_HEADLESS_GCC)
// This build is GCC without optimisation under the sanitizers; the other two
// are optimised GCC and Clang builds. A trace that differs means the
// simulation depends on the compiler.
TEST(Headless, TracesAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessWorld r;
    const fs::path script = r.script(SCRIPT);
    const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
    ASSERT_EQ(run(here, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang, script), 0);
    EXPECT_TRUE(same_bytes(here, gcc));
    EXPECT_TRUE(same_bytes(here, clang));
}

// The same for a fight: targets, blows, missiles and deaths.
TEST(Headless, BattleTracesAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessBattle r;
    const fs::path script = r.script(BATTLE_SCRIPT);
    const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
    ASSERT_EQ(run(here, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang, script), 0);
    EXPECT_TRUE(same_bytes(here, gcc));
    EXPECT_TRUE(same_bytes(here, clang));
}

// And for fog and spells, with and without a human.
TEST(Headless, FogTracesAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessFog r;
    const fs::path script = r.script(fx::FOG_SCRIPT);
    for (const auto &human : FOG_HUMANS) {
        fx::ScopedEnv who("ZV_GAME_HUMAN", human);
        const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
        ASSERT_EQ(run(here, script), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc, script), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang, script), 0);
        EXPECT_TRUE(same_bytes(here, gcc)) << human.value_or("no human");
        EXPECT_TRUE(same_bytes(here, clang)) << human.value_or("no human");
    }
}
#endif

// ---- Objectives end to end ----

TEST(HeadlessObjectives, DestroyingTheLastEnemyUnitWinsOnThePredictedStep) {
    HeadlessSkirmish r;
    const fs::path script = r.script(std::string(SKIRMISH_SELECT) + SKIRMISH_ATTACK);
    const fs::path here = r.dir / "here.trace", program = r.dir / "program.trace";
    const Outcome o = play_here(here, script, 1);
    ASSERT_GT(o.wiped_out, 2) << "the enemy was destroyed";
    EXPECT_GT(fx::battle_live(0), 0);
    EXPECT_EQ(o.mode, MODE_VICTORY);
    EXPECT_EQ(o.end, declared_on(o.wiped_out));
    ASSERT_EQ(run(program, script), 0);
    EXPECT_EQ(footer_end(fx::read_text(program)), "# end tick=" + std::to_string(o.end) + " mode=6\n");
    EXPECT_TRUE(same_bytes(here, program));
}

TEST(HeadlessObjectives, LosingEveryUnitOnTheSameMapIsADefeat) {
    HeadlessSkirmish r;
    const fs::path script = r.script(std::string(SKIRMISH_SELECT) + SKIRMISH_DEMOLISH);
    const fs::path here = r.dir / "here.trace", program = r.dir / "program.trace";
    const Outcome o = play_here(here, script, 0);
    ASSERT_GT(o.wiped_out, 2) << "the human's units were destroyed";
    EXPECT_EQ(fx::battle_live(1), fx::SKIRMISH_ENEMY) << "the enemy was never reached";
    EXPECT_EQ(o.mode, MODE_DEFEAT);
    EXPECT_EQ(o.end, declared_on(o.wiped_out));
    ASSERT_EQ(run(program, script), 0);
    EXPECT_EQ(footer_end(fx::read_text(program)), "# end tick=" + std::to_string(o.end) + " mode=7\n");
    EXPECT_TRUE(same_bytes(here, program));
}

#if defined(ZV_PROGRAM_HEADLESS_CLANG) && defined(ZV_PROGRAM_HEADLESS_GCC)
// Both endings, from every compiler: the same steps, the same outcome.
TEST(HeadlessObjectives, EndingsAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessSkirmish r;
    for (const char *order : {SKIRMISH_ATTACK, SKIRMISH_DEMOLISH}) {
        const fs::path script = r.script(std::string(SKIRMISH_SELECT) + order);
        const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
        ASSERT_EQ(run(here, script), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc, script), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang, script), 0);
        EXPECT_NE(footer_end(fx::read_text(here)).find(" mode="), std::string::npos) << order;
        EXPECT_TRUE(same_bytes(here, gcc)) << order;
        EXPECT_TRUE(same_bytes(here, clang)) << order;
    }
}
#endif

// ---- Gathering, building and training on the economy map -------------------------------

namespace {

// The economy map's slots: the hall 599, the workers 598 and 597, the mine
// 596, the enemy's hall 595; the farm becomes 594 and the trained worker 593. One command runs per
// player and step. The reveal cheat (36) lets the site be placed on ground
// the player has not explored; worker 598 is sent to the mine (order 31,
// action 23); worker 597 builds a farm at (8, 9) (command 30, type 58); when
// the farm stands, the hall trains a worker (command 33, kind 0, type 2):
// the hall's food alone feeds only the two workers there are.
constexpr const char *ECONOMY_SCRIPT = "C 4 0 36 01000000\n"
                                       "C 5 0 39 06\n"
                                       "C 6 0 27 01005602\n"
                                       "C 7 0 31 0c00030054021700\n"
                                       "C 8 0 27 01005502\n"
                                       "C 9 0 30 080009003a00\n"
                                       "C 300 0 27 01005702\n"
                                       "C 301 0 33 00025702\n";
constexpr int ECONOMY_TICKS = 1500;
constexpr int SLOT_HALL = 599, SLOT_MINE = 596, SLOT_FARM = 594, SLOT_TRAINED = 593;
constexpr int BUILD_COMMAND_TICK = 9, TRAIN_COMMAND_TICK = 301;
constexpr int FARM_GOLD = 500, FARM_LUMBER = 250, WORKER_GOLD = 400, LOAD = 100;
// The synthetic world's produce script waits 10 ticks and then ends its
// cycle: one production step every 11 ticks.
constexpr int PRODUCE_CYCLE = 11;
constexpr int TRAIN_STEPS = 2 * fx::ECONOMY_BUILD_TIME;

// Player 1's computer stays idle: its hall trains nothing, so the slots and
// the stocks are player 0's alone.
struct HeadlessEconomy : HeadlessWorld {
    HeadlessEconomy() : HeadlessWorld(fx::WorldOptions{false}) {}
    fx::ScopedEnv economy_map{"ZV_GAME_MAP", std::to_string(fx::WORLD_ECONOMY - RES_CUSTOM_MAPS)};
    fx::ScopedEnv economy_ticks{"ZV_GAME_TICKS", std::to_string(ECONOMY_TICKS)};
    fx::ScopedEnv economy_dump{"ZV_GAME_DUMP", "0-" + std::to_string(ECONOMY_TICKS)};
};

// What the dump shows of one unit at one tick.
struct DumpUnit {
    bool present = false;
    int type = 0, tx = 0, ty = 0;
    unsigned state = 0;
    int prod_done = 0, amount = 0;
};
struct DumpTick {
    long gold = 0, lumber = 0;
    std::map<int, DumpUnit> units;
};

std::vector<DumpTick> read_dump(const fs::path &path) {
    std::vector<DumpTick> ticks;
    std::istringstream in(fx::read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("T ", 0) == 0) {
            ticks.emplace_back();
            continue;
        }
        if (ticks.empty()) continue;
        DumpTick &t = ticks.back();
        long oil = 0;
        unsigned kind = 0, race = 0, ai = 0;
        if (std::sscanf(line.c_str(), "P 0 %u %u ai%u %ld %ld %ld", &kind, &race, &ai, &t.gold, &t.lumber,
                        &oil) == 6)
            continue;
        DumpUnit u;
        int slot = 0;
        if (std::sscanf(line.c_str(), "U %d t%d", &slot, &u.type) != 2) continue;
        u.present = true;
        const size_t m = line.find(" m"), sf = line.find(" sf"), bl = line.find(" bl"), g = line.find(" g");
        if (m != std::string::npos) std::sscanf(line.c_str() + m, " m%d,%d", &u.tx, &u.ty);
        if (sf != std::string::npos) std::sscanf(line.c_str() + sf, " sf%x", &u.state);
        if (bl != std::string::npos) std::sscanf(line.c_str() + bl, " bl%*d,%*d,%d", &u.prod_done);
        if (g != std::string::npos) std::sscanf(line.c_str() + g, " g%d", &u.amount);
        t.units[slot] = u;
    }
    return ticks;
}

// First tick at which `pred` holds, or -1.
template <class F>
int first_tick(const std::vector<DumpTick> &ticks, F pred) {
    for (size_t i = 0; i < ticks.size(); ++i)
        if (pred(ticks[i])) return int(i);
    return -1;
}

} // namespace

TEST(HeadlessEconomy, AWorkerMinesAnotherBuildsAFarmAndTheHallTrains) {
    HeadlessEconomy r;
    const fs::path trace = r.dir / "e.trace";
    ASSERT_EQ(run(trace, r.script(ECONOMY_SCRIPT)), 0);
    const std::vector<DumpTick> ticks = read_dump(r.dir / "e.trace.dump");
    ASSERT_EQ(int(ticks.size()), ECONOMY_TICKS);

    // The farm's price leaves the stock when its site appears, not when it
    // is ordered.
    const int site = first_tick(ticks, [](const DumpTick &t) { return t.units.count(SLOT_FARM) > 0; });
    ASSERT_GT(site, BUILD_COMMAND_TICK);
    EXPECT_EQ(ticks[size_t(site)].units.at(SLOT_FARM).type, 58);
    EXPECT_EQ(ticks[size_t(site - 1)].gold - ticks[size_t(site)].gold, FARM_GOLD);
    EXPECT_EQ(ticks[size_t(site - 1)].lumber - ticks[size_t(site)].lumber, FARM_LUMBER);

    // Every other change of the gold stock is a trip (+100) or the training's price.
    int trips = 0, mine_falls = 0;
    for (size_t i = 1; i < ticks.size(); ++i) {
        const long d = ticks[i].gold - ticks[i - 1].gold;
        if (int(i) == site) continue;
        if (d == LOAD) {
            ++trips;
            // By now the mine gave at least as many loads as were paid.
            EXPECT_LE(ticks[i].units.at(SLOT_MINE).amount, 25 - trips) << "tick " << i;
        } else if (d != 0) {
            EXPECT_EQ(int(i), TRAIN_COMMAND_TICK) << "gold changed by " << d << " at " << i;
            EXPECT_EQ(d, -WORKER_GOLD);
        }
        const int a0 = ticks[i - 1].units.at(SLOT_MINE).amount, a1 = ticks[i].units.at(SLOT_MINE).amount;
        EXPECT_TRUE(a1 == a0 || a1 == a0 - 1) << "mine amount " << a0 << " to " << a1 << " at " << i;
        mine_falls += a1 < a0;
    }
    EXPECT_GE(trips, 2);
    EXPECT_GE(mine_falls, trips);
    EXPECT_EQ(ticks[0].units.at(SLOT_MINE).amount, 25);

    // The trained worker: one production step per cycle, and the cycle after
    // the last step puts it beside the hall.
    const int first_step =
        first_tick(ticks, [](const DumpTick &t) { return t.units.at(SLOT_HALL).prod_done == 1; });
    ASSERT_GT(first_step, TRAIN_COMMAND_TICK);
    for (int k = 2; k <= TRAIN_STEPS; ++k)
        EXPECT_EQ(ticks[size_t(first_step + (k - 1) * PRODUCE_CYCLE)].units.at(SLOT_HALL).prod_done, k);
    const int predicted = first_step + TRAIN_STEPS * PRODUCE_CYCLE;
    const int born = first_tick(ticks, [](const DumpTick &t) { return t.units.count(SLOT_TRAINED) > 0; });
    EXPECT_EQ(born, predicted);
    ASSERT_GE(born, 0);
    const DumpUnit &w = ticks[size_t(born)].units.at(SLOT_TRAINED);
    EXPECT_EQ(w.type, 2);
    const int hx = fx::ECONOMY_HALL_X, hy = fx::ECONOMY_HALL_Y;
    EXPECT_TRUE(w.tx >= hx - 1 && w.tx <= hx + 3 && w.ty >= hy - 1 && w.ty <= hy + 3) << w.tx << "," << w.ty;
    EXPECT_FALSE(w.tx >= hx && w.tx < hx + 3 && w.ty >= hy && w.ty < hy + 3);

    // The same script gives the same bytes.
    const fs::path again = r.dir / "again.trace";
    ASSERT_EQ(run(again, r.script(ECONOMY_SCRIPT)), 0);
    EXPECT_TRUE(same_bytes(trace, again));
    EXPECT_TRUE(same_bytes(r.dir / "e.trace.dump", r.dir / "again.trace.dump"));
}

// In the engine itself, on the same script: food rises on the step that
// completes the farm, not before.
TEST(HeadlessEconomy, FoodRisesOnTheFarmsCompletionStep) {
    HeadlessEconomy r;
    fx::ScopedEnv trace("ZV_GAME_TRACE", (r.dir / "in.trace").string());
    fx::ScopedEnv cmds("ZV_GAME_CMDS", r.script(ECONOMY_SCRIPT).string());
    fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    const Unit *farm = &unit_table[SLOT_FARM];
    const uint16_t food = player_food_supply[0];
    bool completed = false;
    while (eng_running() && !completed) {
        const bool was_complete = !(farm->state & US_FREE) && (farm->state & US_COMPLETE);
        if (!game_pace_step()) continue;
        const bool now = !(farm->state & US_FREE) && (farm->state & US_COMPLETE);
        EXPECT_EQ(player_food_supply[0], now ? food + 4 : food) << "tick " << tick;
        completed = now && !was_complete;
    }
    EXPECT_TRUE(completed);
    eng_finish_trace();
}

#if defined(ZV_PROGRAM_HEADLESS_CLANG) && defined(ZV_PROGRAM_HEADLESS_GCC)
// Gathering, building and training give the same trace from every compiler.
TEST(HeadlessEconomy, TracesAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessEconomy r;
    fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
    const fs::path script = r.script(ECONOMY_SCRIPT);
    const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
    ASSERT_EQ(run(here, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc, script), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang, script), 0);
    EXPECT_TRUE(same_bytes(here, gcc));
    EXPECT_TRUE(same_bytes(here, clang));
}
#endif

// ---- Computer players on the 64 x 64 map ------------------------------------------

namespace {

// The four-corners map without a human: four computers run the world's
// script. Player 3 (second race, south-east) has a mine beside its base;
// player 0 is the local player, whose sites need explored ground, so the
// run follows player 3.
constexpr int AI_PLAYER = 3;
constexpr int AI_TICKS = 4500;
constexpr int FARM = 59, BARRACKS = 61, WORKER = 3, SOLDIER = 1; // the second race's forms
constexpr long BARRACKS_GOLD = 700, BARRACKS_LUMBER = 450;
// A site gets one construction count per step, the step that places it
// included, 12 per counted step, and stands once the count passes
// 12 x (build time + 1).
constexpr int FARM_BUILD_TIME = 100, BARRACKS_BUILD_TIME = 200;
constexpr int construction_ticks(int build_time) {
    return 12 * (build_time + 1) - 1;
}

struct HeadlessCorners : HeadlessWorld {
    explicit HeadlessCorners(fx::WorldOptions options = {}) : HeadlessWorld(options) {}
    fx::ScopedEnv corners_map{"ZV_GAME_MAP", std::to_string(fx::WORLD_CORNERS - RES_CUSTOM_MAPS)};
    fx::ScopedEnv no_human{"ZV_GAME_HUMAN", std::nullopt};
    fx::ScopedEnv corners_ticks{"ZV_GAME_TICKS", std::to_string(AI_TICKS)};
    fx::ScopedEnv corners_dump{"ZV_GAME_DUMP", "0-" + std::to_string(AI_TICKS)};
};

struct AiUnit {
    int slot, type;
    unsigned state, task;
};
struct AiTick {
    long gold = 0, lumber = 0;
    std::vector<AiUnit> units; // the player's
};

std::vector<AiTick> read_player(const fs::path &path, int player) {
    std::vector<AiTick> ticks;
    std::istringstream in(fx::read_text(path));
    std::string line;
    char p_prefix[16];
    std::snprintf(p_prefix, sizeof p_prefix, "P %d ", player);
    while (std::getline(in, line)) {
        if (line.rfind("T ", 0) == 0) {
            ticks.emplace_back();
            continue;
        }
        if (ticks.empty()) continue;
        AiTick &t = ticks.back();
        if (line.rfind(p_prefix, 0) == 0) {
            unsigned kind = 0, race = 0, ai = 0;
            std::sscanf(line.c_str() + std::strlen(p_prefix), "%u %u ai%u %ld %ld", &kind, &race, &ai,
                        &t.gold, &t.lumber);
            continue;
        }
        AiUnit u{};
        int owner = -1;
        if (std::sscanf(line.c_str(), "U %d t%d o%d", &u.slot, &u.type, &owner) != 3 || owner != player)
            continue;
        const size_t sf = line.find(" sf");
        if (sf != std::string::npos) std::sscanf(line.c_str() + sf, " sf%x af%x", &u.state, &u.task);
        t.units.push_back(u);
    }
    return ticks;
}

int count_type(const AiTick &t, int type) {
    int n = 0;
    for (const AiUnit &u : t.units) n += u.type == type;
    return n;
}

// First tick at which a unit of the player passes `pred`, or -1; the unit in *found.
template <class F>
int first_unit(const std::vector<AiTick> &ticks, F pred, AiUnit *found = nullptr) {
    for (size_t i = 0; i < ticks.size(); ++i)
        for (const AiUnit &u : ticks[i].units)
            if (pred(u)) {
                if (found) *found = u;
                return int(i);
            }
    return -1;
}

// The tick at which slot `slot` first shows the complete bit, or -1.
int completed_at(const std::vector<AiTick> &ticks, int slot) {
    return first_unit(ticks, [slot](const AiUnit &u) { return u.slot == slot && (u.state & 0x80); });
}

} // namespace

TEST(HeadlessComputer, WorkersMineBuildersPayWhenSentSitesStandAndTheBaseTrains) {
    HeadlessCorners r;
    const fs::path trace = r.dir / "c.trace";
    ASSERT_EQ(run(trace), 0);
    const std::vector<AiTick> ticks = read_player(r.dir / "c.trace.dump", AI_PLAYER);
    ASSERT_EQ(int(ticks.size()), AI_TICKS);
    const AiTick &start = ticks[0];
    const int workers0 = count_type(start, WORKER), soldiers0 = count_type(start, SOLDIER);
    const int farms0 = count_type(start, FARM);
    ASSERT_LT(workers0, fx::WORLD_AI_WORKERS);
    ASSERT_LT(soldiers0, fx::WORLD_AI_SOLDIERS);

    // A worker takes the gold task, and loads come in.
    const int mining = first_unit(ticks, [](const AiUnit &u) { return u.type == WORKER && (u.task & 0x1); });
    ASSERT_GE(mining, 0);
    int loads = 0;
    for (size_t i = size_t(mining) + 1; i < ticks.size(); ++i)
        loads += ticks[i].gold - ticks[i - 1].gold == 100;
    EXPECT_GE(loads, 5);

    // The builders: the price leaves the stock on the step the worker is sent.
    const struct {
        unsigned task;
        long gold, lumber;
        int building, build_time;
    } sites[] = {{0x8, 500, 250, FARM, FARM_BUILD_TIME},
                 {0x10, BARRACKS_GOLD, BARRACKS_LUMBER, BARRACKS, BARRACKS_BUILD_TIME}};
    for (const auto &s : sites) {
        const int sent =
            first_unit(ticks, [&](const AiUnit &u) { return u.type == WORKER && (u.task & s.task); });
        ASSERT_GT(sent, 0) << s.building;
        EXPECT_EQ(ticks[size_t(sent - 1)].gold - ticks[size_t(sent)].gold, s.gold) << s.building;
        EXPECT_EQ(ticks[size_t(sent - 1)].lumber - ticks[size_t(sent)].lumber, s.lumber) << s.building;
        // The site the worker starts, and the step it stands.
        AiUnit site{};
        const int placed = first_unit(
            ticks, [&](const AiUnit &u) { return u.type == s.building && !(u.state & 0x80); }, &site);
        ASSERT_GT(placed, sent) << s.building;
        EXPECT_EQ(completed_at(ticks, site.slot), placed + construction_ticks(s.build_time)) << s.building;
    }
    EXPECT_GT(count_type(ticks.back(), FARM), farms0);
    EXPECT_EQ(count_type(ticks.back(), BARRACKS), 1);

    // Training reaches the script's counts and stops there.
    for (const AiTick &t : ticks) {
        ASSERT_LE(count_type(t, WORKER), fx::WORLD_AI_WORKERS);
        ASSERT_LE(count_type(t, SOLDIER), fx::WORLD_AI_SOLDIERS);
    }
    EXPECT_EQ(count_type(ticks.back(), WORKER), fx::WORLD_AI_WORKERS);
    EXPECT_EQ(count_type(ticks.back(), SOLDIER), fx::WORLD_AI_SOLDIERS);
    // Soldiers come only after the workers are there (the script's wait).
    int all_workers = -1, first_soldier = -1;
    for (size_t i = 0; i < ticks.size(); ++i) {
        if (all_workers < 0 && count_type(ticks[i], WORKER) == fx::WORLD_AI_WORKERS) all_workers = int(i);
        if (first_soldier < 0 && count_type(ticks[i], SOLDIER) > soldiers0) first_soldier = int(i);
    }
    ASSERT_GE(all_workers, 0);
    EXPECT_GT(first_soldier, all_workers);

    // Two runs give the same bytes.
    const fs::path again = r.dir / "again.trace";
    ASSERT_EQ(run(again), 0);
    EXPECT_TRUE(same_bytes(trace, again));
    EXPECT_TRUE(same_bytes(r.dir / "c.trace.dump", r.dir / "again.trace.dump"));
}

#if defined(ZV_PROGRAM_HEADLESS_CLANG) && defined(ZV_PROGRAM_HEADLESS_GCC)
TEST(HeadlessComputer, TracesAreTheSameFromEveryCompilerAndOptimisation) {
    HeadlessCorners r;
    fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
    const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
    ASSERT_EQ(run(here), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc), 0);
    ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang), 0);
    EXPECT_TRUE(same_bytes(here, gcc));
    EXPECT_TRUE(same_bytes(here, clang));
}
#endif

// ---- Saves: a loaded game continues exactly --------------------------------------

namespace {

// The battle map kept busy: two patrols of every unit (walks, path search,
// speed changes) over the first two save points, then the fight over the
// third, with commands on both sides of every save point.
constexpr const char *CONTINUE_SCRIPT = "C 5 0 27 04005702560255025402\n"
                                        "C 1200 0 31 05000500ffff0500\n"
                                        "C 1300 0 39 03\n"
                                        "C 1330 0 39 06\n"
                                        "C 4500 0 31 03001c00ffff0500\n"
                                        "C 4560 0 39 05\n"
                                        "C 7700 0 31 15000f00ffff0400\n"
                                        "C 7790 0 39 06\n";
// Save points where the view refresh that a load forces is due anyway (both
// visibility counters at 1), so the load does not shift its cycle.
constexpr uint32_t SAVE_POINTS[] = {1313, 4545, 7777};
constexpr uint32_t CONTINUE_STEPS = 300;

// The tick of a hash line ("<tick> ...") or a command line ("C <tick> ..."), or -1 for other lines.
long line_tick(const std::string &line) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9') return std::stol(line);
    if (line.rfind("C ", 0) == 0) return std::stol(line.substr(2));
    return -1;
}

// The hash and command lines of a trace whose tick lies in [first, last).
std::vector<std::string> lines_between(const std::string &trace, long first, long last) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const long t = line_tick(line);
        if (t >= first && t < last) out.push_back(line);
    }
    return out;
}

// The command lines of a trace from `first` on: the rest of the script.
std::string commands_from(const std::string &trace, long first) {
    std::string out;
    for (const std::string &line : lines_between(trace, first, 1L << 40))
        if (line[0] == 'C') out += line + "\n";
    return out;
}

// How many different values of one hash (" u=", " p=" ...) the hash lines show.
size_t distinct_hashes(const std::vector<std::string> &lines, const char *key) {
    std::vector<std::string> seen;
    for (const std::string &line : lines) {
        const size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::string h = line.substr(at + 3, 16);
        if (std::find(seen.begin(), seen.end(), h) == seen.end()) seen.push_back(h);
    }
    return seen.size();
}

// The decoded regions of a save without a front-end block.
struct SavedRegions {
    std::unique_ptr<EngineRegion1> r1 = std::make_unique<EngineRegion1>();
    std::unique_ptr<EngineRegion2> r2 = std::make_unique<EngineRegion2>();
};
bool decode(const fs::path &path, SavedRegions &out) {
    const fx::Bytes b = fx::read_file(path);
    const size_t at = SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE;
    size_t used1 = 0, used2 = 0;
    if (b.size() < at) return false;
    if (sav_rle_read(b.data() + at, b.size() - at, &used1, out.r1.get(), sizeof(EngineRegion1)) != 0)
        return false;
    return sav_rle_read(b.data() + at + used1, b.size() - at - used1, &used2, out.r2.get(),
                        sizeof(EngineRegion2)) == 0;
}
uint64_t regions_fnv(const SavedRegions &r) {
    return fnv1a64(fnv1a64(FNV_OFFSET_BASIS, r.r1.get(), sizeof(EngineRegion1)), r.r2.get(),
                   sizeof(EngineRegion2));
}

// Saves the run of `script` at each point and K steps later, continues every
// save in a fresh process with the rest of the commands, and compares.
// With `trains`, player 0 must have more units at the end of every window.
void continues_as_if_never_saved(HeadlessWorld &r, const std::string &script, const uint32_t (&at)[3],
                                 const char *world, bool trains = false) {
    const fs::path whole = r.dir / "whole.trace";
    std::string points;
    for (uint32_t t : at) points += std::to_string(t) + "," + std::to_string(t + CONTINUE_STEPS) + ",";
    {
        fx::ScopedEnv save_at("ZV_GAME_SAVE_AT", points);
        fx::ScopedEnv ticks("ZV_GAME_TICKS", std::to_string(at[2] + CONTINUE_STEPS));
        ASSERT_EQ(run(whole, r.script(script)), 0) << world;
    }
    const std::string text = fx::read_text(whole);
    for (uint32_t t : at) {
        const std::string name = std::string(world) + " at " + std::to_string(t);
        const fs::path save = whole.string() + "." + std::to_string(t) + ".zvs";
        SavedRegions at_save;
        ASSERT_TRUE(decode(save, at_save)) << name;
        EXPECT_EQ(at_save.r2->sim_counters.sight_refresh_timer, 1) << name << ": the load shifts the refresh";
        EXPECT_EQ(at_save.r2->sim_counters.seen_units_counter, 1) << name << ": the load shifts the refresh";

        // A fresh process continues the save with the rest of the commands.
        const fs::path part = r.dir / ("part" + std::to_string(t) + ".trace");
        const fs::path rest = r.dir / ("rest" + std::to_string(t));
        const std::string commands = commands_from(text, long(t));
        fx::write_file(rest, fx::Bytes(commands.begin(), commands.end()));
        {
            fx::ScopedEnv load("ZV_GAME_LOAD", save.string());
            fx::ScopedEnv save_at("ZV_GAME_SAVE_AT", std::to_string(t + CONTINUE_STEPS));
            fx::ScopedEnv ticks("ZV_GAME_TICKS", std::to_string(t + CONTINUE_STEPS));
            ASSERT_EQ(run(part, rest), 0) << name;
        }
        const std::string continued = fx::read_text(part);
        EXPECT_EQ(continued.find("# engine"), std::string::npos) << "a load writes no trace header";
        const auto expected = lines_between(text, t, t + CONTINUE_STEPS);
        EXPECT_GT(expected.size(), CONTINUE_STEPS - 1) << name;
        EXPECT_GT(distinct_hashes(expected, " u="), CONTINUE_STEPS / 3) << name << ": the units stand still";
        EXPECT_EQ(lines_between(continued, t, t + CONTINUE_STEPS), expected) << name;

        // State the hash lines do not cover is in the regions.
        SavedRegions end_whole, end_part;
        ASSERT_TRUE(decode(whole.string() + "." + std::to_string(t + CONTINUE_STEPS) + ".zvs", end_whole));
        ASSERT_TRUE(decode(part.string() + "." + std::to_string(t + CONTINUE_STEPS) + ".zvs", end_part));
        EXPECT_EQ(regions_fnv(end_part), regions_fnv(end_whole)) << name;
        if (trains) {
            EXPECT_GT(end_whole.r2->unit_pool.player_unit_slots[0],
                      at_save.r2->unit_pool.player_unit_slots[0])
                << name << ": nothing was trained";
        }
    }
}

// Worker 598 mines from the start; around each save point the hall trains,
// the trained workers are sent to the mine, and worker 597 builds farms.
const std::string ECONOMY_CONTINUE_SCRIPT = std::string(ECONOMY_SCRIPT) + "C 1200 0 36 01000000\n"
                                                                          "C 1250 0 27 01005702\n"
                                                                          "C 1251 0 33 00025702\n"
                                                                          "C 1270 0 27 01005102\n"
                                                                          "C 1271 0 31 0c00030054021700\n"
                                                                          "C 1300 0 27 01005502\n"
                                                                          "C 1301 0 30 0e000e003a00\n"
                                                                          "C 4500 0 27 01005702\n"
                                                                          "C 4501 0 33 00025702\n"
                                                                          "C 4530 0 27 01005502\n"
                                                                          "C 4531 0 30 10000e003a00\n"
                                                                          "C 7700 0 27 01005702\n"
                                                                          "C 7701 0 33 00025702\n"
                                                                          "C 7730 0 27 01005502\n"
                                                                          "C 7731 0 30 12000e003a00\n";

} // namespace

TEST(Headless, ALoadedBattleContinuesAsIfNeverSaved) {
    HeadlessBattle r;
    continues_as_if_never_saved(r, CONTINUE_SCRIPT, SAVE_POINTS, "battle");
}

TEST(Headless, ALoadedEconomyContinuesAsIfNeverSaved) {
    HeadlessEconomy r;
    fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
    continues_as_if_never_saved(r, ECONOMY_CONTINUE_SCRIPT, SAVE_POINTS, "economy", true);
}

// Four computers run their scripts: workers mine, builders raise sites,
// bases train; no commands at all.
TEST(Headless, ALoadedGameOfComputersContinuesAsIfNeverSaved) {
    HeadlessCorners r;
    fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
    continues_as_if_never_saved(r, "", SAVE_POINTS, "computers");
}

TEST(Headless, ARefusedSaveEndsTheRunWithCodeFour) {
    HeadlessBattle r;
    const fs::path bad = r.dir / "bad.zvs";
    fx::write_file(bad, fx::Bytes(200, 0x33));
    fx::ScopedEnv load("ZV_GAME_LOAD", bad.string());
    EXPECT_EQ(run(r.dir / "t"), 4);
}

// ---- Attack waves ------------------------------------------------------------------

namespace {

// The 64 x 64 map with the army script: the computers build an army and send
// waves. Player 0 is a human (that issues no commands) unless every player is
// a computer; then the waves go at the hostile computer with the most units.
constexpr int ARMY_TICKS = 12000;
constexpr int HALL_X[4] = {4, 56, 4, 56}, HALL_Y[4] = {4, 4, 56, 56};

struct ArmyUnit {
    int slot, type, owner, x, y, goal_x, goal_y, role;
};
struct ArmyTick {
    long tick;
    std::vector<ArmyUnit> units;
};

std::vector<ArmyTick> read_army(const fs::path &path) {
    std::vector<ArmyTick> ticks;
    std::istringstream in(fx::read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("T ", 0) == 0) {
            ticks.push_back({std::atol(line.c_str() + 2), {}});
            continue;
        }
        if (ticks.empty() || line.rfind("U ", 0) != 0) continue;
        ArmyUnit u{};
        int px = 0, py = 0;
        if (std::sscanf(line.c_str(), "U %d t%d o%d px%d,%d m%d,%d", &u.slot, &u.type, &u.owner, &px, &py,
                        &u.x, &u.y) != 7)
            continue;
        const size_t ai = line.rfind(" ai");
        if (ai == std::string::npos ||
            std::sscanf(line.c_str() + ai, " ai%d,%d,%d", &u.goal_x, &u.goal_y, &u.role) != 3)
            continue;
        ticks.back().units.push_back(u);
    }
    return ticks;
}

// Chebyshev distance from a tile to player p's 3 x 3 town hall.
int hall_distance(int p, int x, int y) {
    auto axis = [](int v, int lo) { return v < lo ? lo - v : v > lo + 2 ? v - lo - 2 : 0; };
    return std::max(axis(x, HALL_X[p]), axis(y, HALL_Y[p]));
}
// The base a goal lies at (within 8 tiles of its hall), or -1.
int base_of(int x, int y) {
    for (int p = 0; p < 4; ++p)
        if (hall_distance(p, x, y) <= 8) return p;
    return -1;
}

struct HeadlessArmy : HeadlessCorners {
    explicit HeadlessArmy(bool human) : HeadlessCorners(fx::WorldOptions{true, true}) {
        if (human) this->human_slot.emplace("ZV_GAME_HUMAN", "1");
    }
    fx::ScopedEnv army_ticks{"ZV_GAME_TICKS", std::to_string(ARMY_TICKS)};
    fx::ScopedEnv army_dump{"ZV_GAME_DUMP", "0-" + std::to_string(ARMY_TICKS)};
    std::optional<fx::ScopedEnv> human_slot;
};

// First tick at which another player's unit in role 2 stands within 5 tiles
// of player p's hall, or -1.
int first_arrival(const std::vector<ArmyTick> &ticks, int p, int *who = nullptr) {
    for (const ArmyTick &t : ticks)
        for (const ArmyUnit &u : t.units)
            if (u.owner != p && u.owner < 4 && u.type < 58 && u.role == 2 &&
                hall_distance(p, u.x, u.y) <= 5) {
                if (who) *who = u.owner;
                return int(t.tick);
            }
    return -1;
}

} // namespace

TEST(HeadlessArmy, TheComputersFirstWaveReachesTheHumansBase) {
    HeadlessArmy r(true);
    const fs::path trace = r.dir / "w.trace";
    ASSERT_EQ(run(trace), 0);
    const std::vector<ArmyTick> ticks = read_army(r.dir / "w.trace.dump");
    ASSERT_FALSE(ticks.empty());
    // Computers' fighters take role 2 with goals at the human's base, never at each other's.
    int sent = 0;
    for (const ArmyTick &t : ticks)
        for (const ArmyUnit &u : t.units)
            if (u.owner >= 1 && u.owner <= 3 && u.role == 2) {
                ++sent;
                ASSERT_EQ(base_of(u.goal_x, u.goal_y), 0) << "tick " << t.tick << " slot " << u.slot;
            }
    EXPECT_GT(sent, 0);
    const int arrived = first_arrival(ticks, 0);
    std::printf("first arrival at the human's base: tick %d\n", arrived);
    ASSERT_GE(arrived, 0);
    EXPECT_LT(arrived, ARMY_TICKS);
    // Two runs give the same bytes.
    const fs::path again = r.dir / "again.trace";
    ASSERT_EQ(run(again), 0);
    EXPECT_TRUE(same_bytes(trace, again));
}

TEST(HeadlessArmy, WithEveryPlayerAComputerTheComputersAttackEachOther) {
    HeadlessArmy r(false);
    const fs::path trace = r.dir / "all.trace";
    ASSERT_EQ(run(trace), 0);
    const std::vector<ArmyTick> ticks = read_army(r.dir / "all.trace.dump");
    ASSERT_FALSE(ticks.empty());
    // Who sends waves at whom: goals at another computer's base.
    std::set<std::pair<int, int>> waves;
    for (const ArmyTick &t : ticks)
        for (const ArmyUnit &u : t.units)
            if (u.owner < 4 && u.role == 2) {
                const int b = base_of(u.goal_x, u.goal_y);
                if (b >= 0 && b != u.owner) waves.insert({u.owner, b});
            }
    std::set<int> attackers;
    for (const auto &[from, to] : waves) {
        std::printf("wave %d -> %d\n", from, to);
        attackers.insert(from);
    }
    EXPECT_GE(attackers.size(), 2u);
    int reached = 0;
    for (int p = 0; p < 4; ++p) {
        const int at = first_arrival(ticks, p);
        if (at >= 0) std::printf("player %d's base reached at tick %d\n", p, at);
        reached += at >= 0;
    }
    EXPECT_GE(reached, 2);
}

#if defined(ZV_PROGRAM_HEADLESS_CLANG) && defined(ZV_PROGRAM_HEADLESS_GCC)
TEST(HeadlessArmy, TracesAreTheSameFromEveryCompilerAndOptimisation) {
    for (bool human : {true, false}) {
        HeadlessArmy r(human);
        fx::ScopedEnv no_dump("ZV_GAME_DUMP", std::nullopt);
        const fs::path here = r.dir / "here.trace", gcc = r.dir / "gcc.trace", clang = r.dir / "clang.trace";
        ASSERT_EQ(run(here), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_GCC, gcc), 0);
        ASSERT_EQ(run_program(ZV_PROGRAM_HEADLESS_CLANG, clang), 0);
        EXPECT_TRUE(same_bytes(here, gcc)) << human;
        EXPECT_TRUE(same_bytes(here, clang)) << human;
    }
}
#endif
