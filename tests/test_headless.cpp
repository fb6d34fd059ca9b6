// The headless program on the synthetic world: its exit codes, a trace that
// ends with the footer, two runs of one script giving the same bytes, and a
// trace fed back as the command script reproducing itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "engine/regions.h"
#include "engine/res.h"
#include "engine/save.h"
#include "engine/trace.h"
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

// How many different unit hashes ("u=") the hash lines show.
size_t distinct_unit_hashes(const std::vector<std::string> &lines) {
    std::vector<std::string> seen;
    for (const std::string &line : lines) {
        const size_t at = line.find(" u=");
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

} // namespace

TEST(Headless, ALoadedGameContinuesAsIfNeverSaved) {
    HeadlessBattle r;
    const fs::path whole = r.dir / "whole.trace";
    std::string points;
    for (uint32_t t : SAVE_POINTS)
        points += std::to_string(t) + "," + std::to_string(t + CONTINUE_STEPS) + ",";
    {
        fx::ScopedEnv at("ZV_GAME_SAVE_AT", points);
        fx::ScopedEnv ticks("ZV_GAME_TICKS", std::to_string(SAVE_POINTS[2] + CONTINUE_STEPS));
        ASSERT_EQ(run(whole, r.script(CONTINUE_SCRIPT)), 0);
    }
    const std::string text = fx::read_text(whole);
    EXPECT_GT(rng_draws(text, 65), 20) << "blows were struck";
    for (uint32_t t : SAVE_POINTS) {
        const std::string name = std::to_string(t);
        const fs::path save = whole.string() + "." + name + ".zvs";
        SavedRegions at_save;
        ASSERT_TRUE(decode(save, at_save)) << name;
        EXPECT_EQ(at_save.r2->sim_counters.sight_refresh_timer, 1) << name << ": the load shifts the refresh";
        EXPECT_EQ(at_save.r2->sim_counters.seen_units_counter, 1) << name << ": the load shifts the refresh";

        // A fresh process continues the save with the rest of the commands.
        const fs::path part = r.dir / ("part" + name + ".trace");
        const fs::path rest = r.dir / ("rest" + name);
        const std::string commands = commands_from(text, long(t));
        fx::write_file(rest, fx::Bytes(commands.begin(), commands.end()));
        {
            fx::ScopedEnv load("ZV_GAME_LOAD", save.string());
            fx::ScopedEnv at("ZV_GAME_SAVE_AT", std::to_string(t + CONTINUE_STEPS));
            fx::ScopedEnv ticks("ZV_GAME_TICKS", std::to_string(t + CONTINUE_STEPS));
            ASSERT_EQ(run(part, rest), 0) << name;
        }
        const std::string continued = fx::read_text(part);
        EXPECT_EQ(continued.find("# engine"), std::string::npos) << "a load writes no trace header";
        const auto expected = lines_between(text, t, t + CONTINUE_STEPS);
        EXPECT_GT(expected.size(), CONTINUE_STEPS - 1) << name;
        EXPECT_GT(distinct_unit_hashes(expected), CONTINUE_STEPS / 3) << name << ": the world stands still";
        EXPECT_EQ(lines_between(continued, t, t + CONTINUE_STEPS), expected) << name;

        // State the hash lines do not cover is in the regions.
        SavedRegions end_whole, end_part;
        ASSERT_TRUE(decode(whole.string() + "." + std::to_string(t + CONTINUE_STEPS) + ".zvs", end_whole));
        ASSERT_TRUE(decode(part.string() + "." + std::to_string(t + CONTINUE_STEPS) + ".zvs", end_part));
        EXPECT_EQ(regions_fnv(end_part), regions_fnv(end_whole)) << name;
    }
}

TEST(Headless, ARefusedSaveEndsTheRunWithCodeFour) {
    HeadlessBattle r;
    const fs::path bad = r.dir / "bad.zvs";
    fx::write_file(bad, fx::Bytes(200, 0x33));
    fx::ScopedEnv load("ZV_GAME_LOAD", bad.string());
    EXPECT_EQ(run(r.dir / "t"), 4);
}
