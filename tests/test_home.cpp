// The home folder, paths inside it, the exported environment and data presence.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/home.h"
#include "tests/fixtures/tempdir.h"

namespace {

// Covers how the home folder is picked from MORVO_VASK_HOME, how paths are joined to it, which
// variables each build exports and when its data counts as complete. The folder is fixed at first
// use, so a test that depends on it first sets the variable with a ScopedEnv, then calls
// home_reset_for_tests, then asks. Setup and presence are checked in a fresh temporary folder for
// each case. env gives an unset variable a text of its own, so a failed comparison shows it as
// different from an empty one.
std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "<unset>";
}

// Parents come first, so a nested name such as dos/REZDAT.KLV works in an empty temporary folder.
void touch(const std::filesystem::path &p) {
    std::filesystem::create_directories(p.parent_path());
    fx::write_file(p, fx::bytes_of("x"));
}

} // namespace

TEST(HomeDir, VariableGetsOneTrailingSeparator) {
    struct Case {
        const char *value, *expected;
    };
    const Case cases[] = {
        {"/games/x", "/games/x/"},
        {"/games/x/", "/games/x/"},
        {"relative/dir", "relative/dir/"},
        {"/", "/"},
    };
    for (const Case &c : cases) {
        fx::ScopedEnv home("MORVO_VASK_HOME", c.value);
        home_reset_for_tests();
        EXPECT_STREQ(home_dir(), c.expected) << c.value;
    }
}

// Unset, empty and overlong values all fall back to the per-user preferences folder.
TEST(HomeDir, FallsBackToThePreferencesFolder) {
    // Pointing XDG_DATA_HOME at a temporary folder keeps the fallback out of the real user's data.
    fx::TempDir data;
    fx::ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    const std::string expected = data.path().string() + "/zanthex/Morvo Vask/";
    // The optional tells the first two cases apart: nullopt unsets the variable, while an empty
    // string leaves it set to nothing.
    const std::optional<std::string> values[] = {std::nullopt, std::string(), std::string(1100, 'a')};
    for (const auto &v : values) {
        fx::ScopedEnv home("MORVO_VASK_HOME", v);
        home_reset_for_tests();
        EXPECT_EQ(home_dir(), expected) << (v ? "length " + std::to_string(v->size()) : "unset");
    }
    // Nothing in the test makes this folder, so choosing the fallback must have created it.
    EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST(HomeDir, IsFixedAtFirstUse) {
    fx::ScopedEnv home("MORVO_VASK_HOME", "/first");
    home_reset_for_tests();
    EXPECT_STREQ(home_dir(), "/first/");
    // The variable changes with no reset in between, so the answer must stay with the first
    // folder.
    setenv("MORVO_VASK_HOME", "/second", 1);
    EXPECT_STREQ(home_dir(), "/first/");
}

TEST(HomePath, JoinsAndRefusesToCutShort) {
    fx::ScopedEnv home("MORVO_VASK_HOME", "/h");
    home_reset_for_tests();
    char buf[HOME_PATH_SIZE];
    EXPECT_STREQ(home_path(buf, sizeof buf, "dos/SOURCE"), "/h/dos/SOURCE");
    // "/h/disc/a.K" is 11 characters and its terminator makes 12. "/h/disc/MAINDAT.KLV" would need
    // 20, and the result is then an empty string instead of a shortened path that could name
    // another file.
    char small[12];
    EXPECT_STREQ(home_path(small, sizeof small, "disc/MAINDAT.KLV"), "");    // not "/h/disc/MAI"
    EXPECT_STREQ(home_path(small, sizeof small, "disc/a.K"), "/h/disc/a.K"); // exactly fits
}

TEST(HomeEnv, ExportsTheVariablesOfEachBuild) {
    struct Case {
        int build;
        const char *saves;
        const char *films;
    };
    // A null films entry means that ZV_FILMS must stay unset for that build.
    const Case cases[] = {{HOME_BUILD_CONSOLE, "save", nullptr}, {HOME_BUILD_PC, "save/pc", "none"}};
    for (const Case &c : cases) {
        fx::TempDir dir;
        const std::string home = (dir / "home").string() + "/"; // does not exist yet
        fx::ScopedEnv var("MORVO_VASK_HOME", home);
        // Starting without ZV_FILMS shows whether the setup adds it, and the old ZV_GAME_TRACE
        // value shows that the setup overwrites what was there.
        fx::ScopedEnv films("ZV_FILMS", std::nullopt);
        fx::ScopedEnv trace("ZV_GAME_TRACE", "old value");
        home_reset_for_tests();
        home_setup_env(c.build);
        EXPECT_EQ(env("ZV_DATA"), home + "disc");
        EXPECT_EQ(env("ZV_DOS"), home + "dos");
        EXPECT_EQ(env("ZV_MUSIC"), home + "music");
        EXPECT_EQ(env("ZV_CONFIG"), home + "morvo.cfg");
        EXPECT_EQ(env("ZV_SAVES"), home + c.saves);
        EXPECT_EQ(env("ZV_FILMS"), c.films ? home + c.films : "<unset>");
        EXPECT_EQ(env("ZV_GAME_TRACE"), "/dev/null");
        EXPECT_TRUE(std::filesystem::is_directory(home + c.saves)) << c.build;
        EXPECT_EQ(env("MORVO_VASK_HOME"), home); // read, never set
        home_setup_env(c.build);                 // existing folders are no error
        EXPECT_TRUE(std::filesystem::is_directory(home + c.saves));
    }
}

TEST(HomeData, PresentOnlyWithEveryRequiredFile) {
    struct Case {
        int build;
        std::vector<const char *> files;
        bool present;
    };
    // The last row is the console build's complete set, which does not satisfy the PC build.
    const Case cases[] = {
        {HOME_BUILD_CONSOLE, {}, false},
        {HOME_BUILD_CONSOLE, {"disc/MAINDAT.KLV"}, false},
        {HOME_BUILD_CONSOLE, {"disc/STRAMER.KLV"}, false},
        {HOME_BUILD_CONSOLE, {"disc/MAINDAT.KLV", "disc/STRAMER.KLV"}, true},
        // The PC build needs no sound archives and no music.
        {HOME_BUILD_PC, {"disc/MAINDAT.KLV", "dos/MAINDAT.KLV", "dos/REZDAT.KLV", "dos/STRDAT.KLV"}, true},
        {HOME_BUILD_PC, {"dos/MAINDAT.KLV", "dos/REZDAT.KLV", "dos/STRDAT.KLV"}, false},
        {HOME_BUILD_PC, {"disc/MAINDAT.KLV", "dos/MAINDAT.KLV", "dos/REZDAT.KLV"}, false},
        {HOME_BUILD_PC, {"disc/MAINDAT.KLV", "disc/STRAMER.KLV"}, false},
    };
    for (const Case &c : cases) {
        // A new folder for each row keeps files of an earlier row from completing a later one.
        fx::TempDir dir;
        fx::ScopedEnv var("MORVO_VASK_HOME", dir.path().string());
        home_reset_for_tests();
        for (const char *f : c.files) touch(dir / f);
        EXPECT_EQ(home_data_present(c.build), c.present) << c.build << " with " << c.files.size() << " files";
    }
}

TEST(HomeEnv, SaveFoldersAreMadeWithEveryMissingParent) {
    for (int build : {HOME_BUILD_CONSOLE, HOME_BUILD_PC}) {
        fx::TempDir dir;
        // None of a, b, c and home exists yet. The value has no trailing separator, so the
        // expected path adds one before save.
        const std::string home = (dir / "a" / "b" / "c" / "home").string();
        fx::ScopedEnv var("MORVO_VASK_HOME", home);
        home_reset_for_tests();
        home_setup_env(build);
        EXPECT_TRUE(std::filesystem::is_directory(home + (build == HOME_BUILD_PC ? "/save/pc" : "/save")))
            << build;
    }
}

TEST(HomeDirs, MakesEveryMissingFolderAndSaysWhyItCannot) {
    fx::TempDir dir;
    const std::string deep = (dir / "x" / "y" / "z").string();
    EXPECT_EQ(home_make_dirs((deep + "/").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(home_make_dirs(deep.c_str()), 0) << "an existing folder is no error";
    touch(dir / "file");
    // errno is cleared before each failing call, so a value left by an earlier one cannot satisfy
    // the check.
    errno = 0;
    EXPECT_EQ(home_make_dirs((dir / "file").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    // Here the plain file stands in the middle of the path, where the call above had it at the
    // end.
    EXPECT_EQ(home_make_dirs((dir / "file" / "below").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

// Letters outside ASCII in the home folder reach the variables and the files unchanged.
TEST(HomeDir, NonAsciiFolderNames) {
    fx::TempDir dir;
    // A hex escape runs on for as long as hex digits follow, so \xBC ends here because r is not
    // one. A name continuing with a letter from a to f would need a split literal.
    const std::string home = (dir / "J\xC3\xBCrgen" / "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B").string();
    fx::ScopedEnv var("MORVO_VASK_HOME", home);
    home_reset_for_tests();
    EXPECT_EQ(home_dir(), home + "/");
    home_setup_env(HOME_BUILD_PC);
    EXPECT_EQ(env("ZV_SAVES"), home + "/save/pc");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(home + "/save/pc")));
    touch(dir / "J\xC3\xBCrgen" / "\xD0\x98\xD0\xB3\xD1\x80\xD1\x8B" / "disc" / "MAINDAT.KLV");
    EXPECT_TRUE(home_file_exists("disc/MAINDAT.KLV"));
}
