// The PC settings file: reading good, damaged, overlong and hostile files,
// writing only on a change, through a temporary name that never costs the old
// file, and the apply handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/cfg.h"
#include "tests/fixtures/tempdir.h"

namespace {

namespace fs = std::filesystem;

struct Values {
    int32_t output, volume, sound, music, mouse;
    bool operator==(const Values &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Values &v) {
    return o << "{output " << v.output << ", volume " << v.volume << ", sound " << v.sound << ", music "
             << v.music << ", mouse " << v.mouse << "}";
}

Values now() {
    return {cfg_output, cfg_volume, cfg_sound, cfg_music, cfg_mouse};
}

void set(const Values &v) {
    cfg_output = v.output;
    cfg_volume = v.volume;
    cfg_sound = v.sound;
    cfg_music = v.music;
    cfg_mouse = v.mouse;
}

void write_text(const fs::path &p, const std::string &text) {
    fx::write_file(p, fx::Bytes(text.begin(), text.end()));
}

std::string canonical(const char *output, int volume, int sound, int music, int mouse) {
    return std::string("# Morvo Vask settings (F12)\noutput=") + output +
           "\nvolume=" + std::to_string(volume) + "\nsound=" + std::to_string(sound) +
           "\nmusic=" + std::to_string(music) + "\nmouse=" + std::to_string(mouse) + "\n";
}

int applied = 0;
int apply_seen() {
    return ++applied * 10;
}

} // namespace

TEST(PcSettingsFile, ReadingKeepsWhatCannotBeRead) {
    fx::TempDir dir;
    const fs::path file = dir / "morvo.cfg";
    fx::ScopedEnv env("ZV_CONFIG", file.string());
    // Every case starts from values other than the defaults, so "kept" shows.
    const Values start{1, 3, 0, 1, 8};
    // Exactly the characters of a line that are read, then more on that line.
    const std::string long_comment = "#" + std::string(78, 'x');
    struct Case {
        const char *what;
        std::optional<std::string> text; // nullopt: no file
        Values want;
    };
    const Case cases[] = {
        {"no file", std::nullopt, start},
        {"an empty file", "", start},
        {"the written format", canonical("i2s", 4, 1, 0, 9), {0, 4, 1, 0, 9}},
        {"out of range numbers clamp; i2s-dac is I2S",
         "output=i2s-dac\nvolume=15\nmouse=0\n",
         {0, 10, 0, 1, 1}},
        {"negative numbers clamp", "volume=-4\nmouse=-3\n", {1, 0, 0, 1, 1}},
        {"mouse above 10", "mouse=11\n", {1, 3, 0, 1, 10}},
        {"any non-zero switch is on", "sound=7\nmusic=-1\n", {1, 3, 1, 1, 8}},
        {"a zero switch is off", "sound=1\nmusic=0\n", {1, 3, 1, 0, 8}},
        {"an output other than i2s is HDMI", "output=i2s\noutput=anything\n", start},
        {"an empty output is HDMI", "output=i2s\noutput=\n", start},
        {"later lines win", "volume=2\nvolume=6\n", {1, 6, 0, 1, 8}},
        {"white space before the number, as %d reads it", "volume= 5\nmouse=\t2\n", {1, 5, 0, 1, 2}},
        {"no number: the line is ignored", "volume=abc\nmouse=\nsound=+\n", start},
        {"keys must begin the line", " volume=1\nVOLUME=1\n#volume=1\n", start},
        {"trailing text after the number", "volume=7 loud\nmouse=4x\n", {1, 7, 0, 1, 4}},
        {"numbers past the i32 range saturate",
         "volume=99999999999999999999999\nmouse=-99999999999999999999\nsound=4294967296\n",
         {1, 10, 1, 1, 1}},
        {"line ends of the other system", "output=i2s\r\nvolume=4\r\nmusic=0\r\n", {0, 4, 0, 0, 8}},
        {"the last line without its line feed", "volume=9\nmouse=7", {1, 9, 0, 1, 7}},
        {"the rest of an overlong line is no line of its own",
         long_comment + "volume=0\nmouse=2\n",
         {1, 3, 0, 1, 2}},
        {"the first 79 characters of an overlong line count",
         "volume=6" + std::string(200, ' ') + "\n",
         {1, 6, 0, 1, 8}},
        {"a number cut at the 79th character", "volume=" + std::string(72, '0') + "7\n", {1, 0, 0, 1, 8}},
        {"zero bytes end a line's text",
         std::string("\0volume=1\nvol\0ume=2\nmouse=3\0 9\n", 31),
         {1, 3, 0, 1, 3}},
        {"settings within the first 64 KiB count",
         std::string(65536 - 9, '#') + "\nvolume=2\nmouse=9\n",
         {1, 2, 0, 1, 8}},
        {"a file longer than 64 KiB is read no further", std::string(70000, '\n') + "volume=1\n", start},
        {"binary junk", std::string("\xff\xfe\x00\x01\x80volume=\xff\n\n\n", 14), start},
    };
    for (const Case &c : cases) {
        fs::remove(file);
        if (c.text) write_text(file, *c.text);
        set(start);
        EXPECT_EQ(cfg_load_settings(), 0) << c.what;
        EXPECT_EQ(now(), c.want) << c.what;
    }
    // A device that never ends is read no further than a long file.
    {
        fx::ScopedEnv zero("ZV_CONFIG", "/dev/zero");
        set(start);
        EXPECT_EQ(cfg_load_settings(), 0);
        EXPECT_EQ(now(), start);
    }
    // A folder where the file should be reads as no file.
    fs::remove(file);
    fs::create_directory(file);
    set(start);
    EXPECT_EQ(cfg_load_settings(), 0);
    EXPECT_EQ(now(), start);
}

TEST(PcSettingsFile, PathAndApplyHandler) {
    {
        fx::ScopedEnv env("ZV_CONFIG", std::nullopt);
        EXPECT_STREQ(cfg_path(), "/vask/morvo.cfg");
    }
    fx::TempDir dir;
    fx::ScopedEnv env("ZV_CONFIG", (dir / "s.cfg").string());
    EXPECT_EQ(cfg_path(), (dir / "s.cfg").string());
    // The handler runs after the file was read (and without a file too); its
    // result is the reader's.
    cfg_apply_handler = apply_seen;
    EXPECT_EQ(cfg_load_settings(), 10);
    write_text(dir / "s.cfg", "volume=2\n");
    cfg_apply_handler = [] { return cfg_volume == 2 ? 7 : -1; };
    EXPECT_EQ(cfg_load_settings(), 7);
    cfg_apply_handler = nullptr;
    EXPECT_EQ(cfg_load_settings(), 0);
}

TEST(PcSettingsFile, WrittenOnlyOnAChangeAndNeverAtTheOldFilesCost) {
    fx::TempDir dir;
    const fs::path file = dir / "morvo.cfg";
    fx::ScopedEnv env("ZV_CONFIG", file.string());
    set({1, 10, 1, 1, 5});

    // Opened and closed without a change: nothing written, the panel closed.
    cfg_open_settings(320);
    EXPECT_EQ(cfg_settings_closed(), 0);
    cfg_save_settings();
    EXPECT_EQ(cfg_settings_closed(), 1);
    EXPECT_FALSE(fs::exists(file));

    // A change is written in the format, in place of the temporary name.
    cfg_open_settings(320);
    set({0, 3, 0, 1, 10});
    cfg_save_settings();
    EXPECT_EQ(fx::read_text(file), canonical("i2s", 3, 0, 1, 10));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file left";
    // And reads back as written.
    set({1, 10, 1, 1, 5});
    cfg_load_settings();
    EXPECT_EQ(now(), (Values{0, 3, 0, 1, 10}));

    // A change back to the opening values writes nothing.
    cfg_open_settings(400);
    set({1, 9, 1, 0, 2});
    set({0, 3, 0, 1, 10});
    cfg_save_settings();
    EXPECT_EQ(fx::read_text(file), canonical("i2s", 3, 0, 1, 10));

    struct Spoil {
        const char *what;
        fs::path blocker; // made a folder before the write
        fs::path target;  // where ZV_CONFIG points
    };
    const Spoil spoils[] = {
        {"the temporary name is taken by a folder", dir / "morvo.cfg.tmp", file},
        {"the file's folder is missing", {}, dir / "missing" / "morvo.cfg"},
    };
    for (const Spoil &s : spoils) {
        if (!s.blocker.empty()) fs::create_directory(s.blocker);
        fx::ScopedEnv to("ZV_CONFIG", s.target.string());
        cfg_open_settings(320);
        set({1, 6, 1, 1, 4});
        cfg_save_settings();
        EXPECT_EQ(cfg_settings_closed(), 1) << s.what;
        EXPECT_EQ(now(), (Values{1, 6, 1, 1, 4})) << s.what << ": the values hold for this run";
        EXPECT_EQ(fx::read_text(file), canonical("i2s", 3, 0, 1, 10)) << s.what << ": the old file stays";
        if (!s.blocker.empty()) fs::remove(s.blocker);
        set({0, 3, 0, 1, 10});
    }
    // The place of the file taken by a folder: the rename fails, the
    // temporary file goes, the folder stays.
    const fs::path taken = dir / "taken.cfg";
    fs::create_directory(taken);
    fx::write_file(taken / "keep", fx::bytes_of("x"));
    fx::ScopedEnv to("ZV_CONFIG", taken.string());
    cfg_open_settings(320);
    set({1, 1, 1, 1, 1});
    cfg_save_settings();
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_FALSE(fs::exists(dir / "taken.cfg.tmp"));
}
