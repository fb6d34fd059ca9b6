// The headless program on the synthetic world: its exit codes, a trace that
// ends with the footer, two runs of one script giving the same bytes, and a
// trace fed back as the command script reproducing itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "engine/res.h"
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
#endif
