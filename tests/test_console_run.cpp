// The console program run whole on a synthetic home folder: in-process
// through its screens under SDL's dummy video driver (frame dumps) and disk
// audio driver (the capture split by time and measured by sox), its game's
// trace replayed by the headless program; as a program with its start-up
// paths; and in a real window under Xvfb photographed by ImageMagick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/flow.h"
#include "console/gfx.h"
#include "console/menu.h"
#include "console/program.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "host/home.h"
#include "host/host.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/menukeys.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/replay.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/xwindow.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The splash at full brightness, as its hold shows it.
uint16_t expected_pixel(int x, int y) {
    return uint16_t(fx::splash_colour(x, y) & 0x7FFF);
}

// Compares a picture of 8-bit RGB (3 bytes a pixel, `stride` bytes a row)
// showing the 320 x 240 frame at whole scale k: every pixel of each k x k
// block, channels >> 3, against the expected colour. Returns the mismatches
// (reporting the first max_report of them; none when it is negative).
int compare_scaled(const uint8_t *rgb, int stride, int k, int max_report = 5) {
    int wrong = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            const uint16_t want = expected_pixel(x, y);
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) {
                    const uint8_t *p = rgb + size_t(y * k + dy) * stride + size_t(x * k + dx) * 3;
                    const uint16_t got = uint16_t(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
                    if (got != want && wrong++ < max_report && max_report >= 0)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") +" << dx << "," << dy << ": "
                                      << std::hex << got << " instead of " << want;
                }
        }
    return wrong;
}

struct Stat {
    double rms = 0, freq = 0;
};

// sox's own statistics of raw signed 16-bit mono samples.
Stat sox_stat(const fs::path &raw, int rate) {
    const fs::path out = raw.string() + ".stat";
    const std::string cmd = "sox -t raw -r " + std::to_string(rate) + " -e signed-integer -b 16 -c 1 " +
                            fx::shell_quote(raw.string()) + " -n stat 2> " + fx::shell_quote(out.string());
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    const std::string text = fx::read_text(out);
    Stat s;
    std::smatch m;
    if (std::regex_search(text, m, std::regex(R"(RMS\s+amplitude:\s+([0-9.]+))"))) s.rms = std::stod(m[1]);
    if (std::regex_search(text, m, std::regex(R"(Rough\s+frequency:\s+([0-9]+))"))) s.freq = std::stod(m[1]);
    return s;
}

// sox's statistics of the samples [from, to) of a capture, cut out by sox itself.
Stat sox_stat_between(const fs::path &raw, size_t from, size_t to) {
    const fs::path part = raw.string() + "." + std::to_string(from) + ".raw";
    const std::string cmd = "sox -t raw -r 44100 -e signed-integer -b 16 -c 1 " +
                            fx::shell_quote(raw.string()) + " -t raw " + fx::shell_quote(part.string()) +
                            " trim " + std::to_string(from) + "s " + std::to_string(to - from) + "s";
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    return sox_stat(part, 44100);
}

// ---- the in-process run through the whole walk --------------------------------

uint64_t fake_counter = 0;
uint64_t counter() {
    return fake_counter += 1000; // one tick per frame at 60000 counts a second
}
uint64_t frequency() {
    return 60000;
}

void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}

// The walk: splash, language (Enter), title, main menu (held three seconds), the
// keys to the custom game, a pause and a resume, then quit. Frames are dumped at chosen
// moments and renamed by what they show; the capture's length is noted
// when the menu opens and when the game starts.
struct Walk {
    fs::path dir, trace, audio;
    int frame = 0;
    int dump_due = 0; // the frame whose presented picture is being dumped
    std::string dump_label;
    std::vector<std::string> dumped;
    int language_frame = -1, menu_frame = -1, game_frame = -1, quit_frame = -1;
    int menu_keys = 0; // of fx::CUSTOM_GAME_KEYS pushed
    size_t menu_samples = 0, game_samples = 0;
    size_t menu_keys_samples = 0; // the capture when the first menu key is pushed (its sounds follow)
    int32_t menu_variant = -1;
    bool splash = false, title = false;
};
Walk walk;

size_t captured_samples() {
    std::error_code ec;
    const auto n = fs::file_size(walk.audio, ec);
    return ec ? 0 : size_t(n / 2);
}

void dump(const std::string &label) {
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    walk.dump_due = walk.frame;
    walk.dump_label = label;
}

void walk_script() {
    ++walk.frame;
    if (walk.frame == 1) setenv("ZV_GAME_TRACE", walk.trace.c_str(), 1); // after the host's own setting
    if (walk.dump_due && walk.frame == walk.dump_due + 1) {
        unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
        for (const auto &e : fs::directory_iterator(walk.dir))
            if (e.path().extension() == ".bmp" && e.path().filename().string().rfind("walk-", 0) != 0)
                fs::rename(e.path(), walk.dir / ("walk-" + walk.dump_label + ".bmp"));
        walk.dumped.push_back(walk.dump_label);
        walk.dump_due = 0;
    }
    if (!walk.splash && fe_state == FE_SPLASH && fe_fade_phase == 1) {
        walk.splash = true;
        dump("splash");
    } else if (walk.language_frame < 0 && fe_state == FE_LANGUAGE) {
        walk.language_frame = walk.frame;
    } else if (walk.language_frame > 0 && walk.frame == walk.language_frame + 40) {
        dump("language");
    } else if (walk.language_frame > 0 && walk.frame == walk.language_frame + 45) {
        push_key(SDLK_RETURN); // English, in front from the start
    } else if (!walk.title && fe_state == FE_TITLE && fe_fade_phase == 4) {
        walk.title = true;
        dump("title");
    } else if (walk.menu_frame < 0 && fe_state == FE_MAIN_MENU) {
        walk.menu_frame = walk.frame;
        walk.menu_samples = captured_samples();
        walk.menu_variant = fe_music_variant;
    } else if (walk.menu_frame > 0 && walk.frame == walk.menu_frame + 30) {
        dump("menu");
    } else if (walk.menu_frame > 0 && walk.frame >= walk.menu_frame + 180 && fe_state == FE_MAIN_MENU &&
               (walk.frame - walk.menu_frame - 180) % 2 == 0 && walk.menu_keys < fx::CUSTOM_GAME_KEY_COUNT) {
        // The title menus' way to a custom game, a key every other frame.
        game_speed_setting = 3;
        if (walk.menu_keys == 0) walk.menu_keys_samples = captured_samples();
        const fx::MenuKey k = fx::CUSTOM_GAME_KEYS[walk.menu_keys++];
        push_key(k == fx::MenuKey::DOWN ? SDLK_DOWN : k == fx::MenuKey::ENTER ? SDLK_RETURN : SDLK_ESCAPE);
    } else if (walk.game_frame < 0 && fe_state == FE_GAME) {
        walk.game_frame = walk.frame;
        walk.game_samples = captured_samples();
    } else if (walk.game_frame > 0 && walk.frame == walk.game_frame + 60) {
        push_key(SDLK_RETURN); // the pause menu
    } else if (walk.game_frame > 0 && walk.frame == walk.game_frame + 90) {
        push_key(SDLK_ESCAPE); // and back
    } else if (walk.game_frame > 0 && walk.frame == walk.game_frame + 120) {
        dump("game");
    } else if (walk.game_frame > 0 && walk.frame == walk.game_frame + 300) {
        walk.quit_frame = walk.frame;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    if (walk.frame > 3000) { // a walk that went astray ends anyway
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

// The dumped picture's colour at (x, y) of the 320 x 240 frame.
struct Dump {
    SDL_Surface *rgb = nullptr;
    int k = 0;
    explicit Dump(const fs::path &p) {
        SDL_Surface *bmp = SDL_LoadBMP(p.c_str());
        if (!bmp) return;
        rgb = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB24, 0);
        SDL_FreeSurface(bmp);
        if (rgb) k = rgb->w / FB_W;
    }
    ~Dump() { SDL_FreeSurface(rgb); }
    uint16_t at(int x, int y) const {
        const auto *p = static_cast<const uint8_t *>(rgb->pixels) + size_t(y * k + k / 2) * rgb->pitch +
                        size_t(x * k + k / 2) * 3;
        return uint16_t(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
    }
};

} // namespace

// The whole walk under the dummy video driver and the disk audio driver:
// frames checked by colour at the fixture's known places, the capture
// showing the menu track's tone and then the game track's, and the trace of
// the game replayed by the headless program to the same hash lines.
TEST(ConsoleRun, TheWholeWalkUnderTheDummyAndDiskDrivers) {
    fx::require_tool("sox");
    fx::TempDir work;
    const fs::path home = work / "home";
    fx::ConsoleHomeSpec spec;
    spec.distinct_tracks = true;
    spec.music_seconds = 12.0;
    fx::write_console_home(home, spec);
    walk = {};
    walk.dir = work.path();
    walk.trace = work / "game.trace";
    walk.audio = work / "audio.raw";
    fx::ScopedEnv h("MORVO_VASK_HOME", home.string()), v("SDL_VIDEODRIVER", "dummy"),
        a("SDL_AUDIODRIVER", "disk"), f("SDL_DISKAUDIOFILE", walk.audio.string()),
        d("SDL_VIDEO_DUMMY_SAVE_FRAMES", std::nullopt), t("ZV_GAME_TRACE", std::nullopt);
    home_reset_for_tests();
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work.path()); // the dummy driver writes its frames here
    host_set_clock(counter, frequency);
    host_poll_hook = walk_script;
    char arg0[] = "morvo-vask-psx";
    char *argv[] = {arg0, nullptr};
    const int code = fe_main(1, argv);
    host_poll_hook = nullptr;
    host_set_clock(nullptr, nullptr);
    fs::current_path(old_cwd);
    if (trace_file) std::fflush(trace_file);
    ASSERT_EQ(code, 0);
    ASSERT_GT(walk.quit_frame, 0) << "the walk did not reach the game";
    EXPECT_EQ(walk.dumped, (std::vector<std::string>{"splash", "language", "title", "menu", "game"}));

    {
        SCOPED_TRACE("splash");
        Dump p(work / "walk-splash.bmp");
        ASSERT_NE(p.rgb, nullptr);
        for (auto [x, y] : {std::pair{0, 0}, {100, 50}, {319, 239}, {160, 120}})
            EXPECT_EQ(p.at(x, y), fx::splash_colour(x, y) & 0x7FFF) << x << ", " << y;
    }
    {
        SCOPED_TRACE("language, English in front");
        Dump p(work / "walk-language.bmp");
        ASSERT_NE(p.rgb, nullptr);
        for (auto [x, y] : {std::pair{5, 5}, {300, 230}, {104, 150}})
            EXPECT_EQ(p.at(x, y), gfx_scale_colour(uint16_t(fx::lang_backdrop_colour(x, y) & 0x7FFF), 96))
                << x << ", " << y;
        EXPECT_NE(p.at(110, 150), p.at(104, 150)) << "the front flag";
    }
    {
        SCOPED_TRACE("title with its logo");
        Dump p(work / "walk-title.bmp");
        ASSERT_NE(p.rgb, nullptr);
        EXPECT_EQ(p.at(100, 50), fx::menu_rect_colour(2));
        for (auto [x, y] : {std::pair{10, 200}, {300, 10}, {160, 230}})
            EXPECT_EQ(p.at(x, y), fx::title_colour(x, y) & 0x7FFF) << x << ", " << y;
    }
    {
        SCOPED_TRACE("main menu");
        Dump p(work / "walk-menu.bmp");
        ASSERT_NE(p.rgb, nullptr);
        EXPECT_EQ(p.at(40, 200), fx::menu_rect_colour(3));
        EXPECT_EQ(p.at(120, 100), fx::menu_rect_colour(1));
        EXPECT_EQ(p.at(280, 200), fx::menu_rect_colour(4));
        EXPECT_EQ(p.at(20, 100), 0); // beside the title menu's boxes
    }
    {
        SCOPED_TRACE("game");
        Dump p(work / "walk-game.bmp");
        ASSERT_NE(p.rgb, nullptr);
        EXPECT_NE(p.at(120, 100), fx::menu_rect_colour(1)) << "the menu is gone";
    }

    // The capture: the menu track, then the game track, each its own tone.
    fx::Bytes audio = fx::read_file(walk.audio);
    const size_t total = audio.size() / 2;
    const int menu_track = walk.menu_variant % 7 + 2;
    const int game_track = (player_race[local_player] & 1) ? 6 : 2;
    ASSERT_NE(menu_track, game_track) << "pick the menu variant apart from the game's track";
    const size_t settle = 4096;
    ASSERT_GT(walk.menu_keys_samples, walk.menu_samples + 3 * settle);
    ASSERT_GT(walk.game_samples, walk.menu_keys_samples);
    ASSERT_GT(total, walk.game_samples + 3 * settle);
    // The menu's tone before its keys: their click sounds mix in after.
    const Stat menu =
        sox_stat_between(walk.audio, walk.menu_samples + settle, walk.menu_keys_samples - settle);
    const Stat game = sox_stat_between(walk.audio, walk.game_samples + settle, total - settle);
    EXPECT_GT(menu.rms, 0.0);
    EXPECT_NEAR(menu.freq, fx::music_track_hz(menu_track), fx::music_track_hz(menu_track) * 0.03);
    EXPECT_NEAR(game.freq, fx::music_track_hz(game_track), fx::music_track_hz(game_track) * 0.03);

    // The trace of the game as the headless program's command script.
    const std::string trace = fx::read_text(walk.trace);
    ASSERT_NE(trace.find("# engine mode=custom map=1281 human=1\n"), std::string::npos);
    EXPECT_NE(trace.find(" 0 42 \n"), std::string::npos) << "the resume";
    EXPECT_NE(trace.find(" 0 39 03\n"), std::string::npos) << "the speed";
    const std::vector<std::string> played = fx::trace_hash_lines(trace);
    ASSERT_GT(played.size(), 20u);
    const fs::path replay = work / "replay.trace";
    ASSERT_EQ(fx::replay_headless(ZV_PROGRAM_HEADLESS, home / "disc", walk.trace, played.size(), replay), 0);
    const std::vector<std::string> replayed = fx::trace_hash_lines(fx::read_text(replay));
    ASSERT_EQ(replayed.size(), played.size());
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(replayed[i], played[i]) << "hash line " << i;
}

// ---- the program -----------------------------------------------------------

namespace {

// Runs the program with a shell under `env`, sends it SIGTERM (an SDL quit)
// after `seconds` and returns its own exit status.
int run_program(const std::string &env, const std::vector<std::string> &args, double seconds,
                const fs::path &cwd) {
    std::string cmd = "cd " + fx::shell_quote(cwd.string()) +
                      " && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy " + env +
                      " timeout --preserve-status -s TERM " + std::to_string(seconds) + " " +
                      fx::shell_quote(ZV_PROGRAM_PSX);
    for (const std::string &a : args) cmd += " " + fx::shell_quote(a);
    cmd += " > /dev/null 2>&1";
    return fx::run(cmd);
}

// Long enough for the menu music: the splash (5 s), the language screen,
// which nobody answers here (its 1200-tick timeout and fade-out, 20.5 s),
// the title (4 s) and a little of the menu.
constexpr double TO_THE_MENU_SECONDS = 36;

} // namespace

// With the data present an argument beginning with "-psn" is ignored: the
// game starts at once (it opens the audio device and plays the menu music;
// the setup screen would not).
TEST(ConsoleRun, APsnArgumentStartsTheGameWithoutTheSetupScreen) {
    fx::TempDir work;
    fx::write_console_home(work / "home");
    const fs::path audio = work / "audio.raw";
    const std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + fx::shell_quote(audio.string()) +
                            " MORVO_VASK_HOME=" + fx::shell_quote((work / "home").string());
    EXPECT_EQ(run_program(env, {"-psn_0_4711"}, TO_THE_MENU_SECONDS, work.path()), 0);
    ASSERT_TRUE(fs::exists(audio));
    const fx::Bytes bytes = fx::read_file(audio);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        loud += std::abs(int16_t(bytes[i] | bytes[i + 1] << 8)) > 1000;
    EXPECT_GT(loud, 4410u) << "a tenth of a second of music at least";
}

// With the archive's own music stream (and no WAV files at all) the menu
// music comes from the stream through the audio callback.
TEST(ConsoleRun, TheArchiveMusicStreamPlaysWithoutWavFiles) {
    fx::TempDir work;
    fx::ConsoleHomeSpec spec;
    spec.music_stream = true;
    spec.wav_music = false;
    fx::write_console_home(work / "home", spec);
    const fs::path audio = work / "audio.raw";
    const std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + fx::shell_quote(audio.string()) +
                            " MORVO_VASK_HOME=" + fx::shell_quote((work / "home").string());
    EXPECT_EQ(run_program(env, {}, TO_THE_MENU_SECONDS, work.path()), 0);
    ASSERT_TRUE(fs::exists(audio));
    const fx::Bytes bytes = fx::read_file(audio);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        loud += std::abs(int16_t(bytes[i] | bytes[i + 1] << 8)) > 1000;
    EXPECT_GT(loud, 4410u) << "a tenth of a second of music at least";
}

// Without any audio device the same loop runs silent and ends cleanly.
TEST(ConsoleRun, WithoutAnAudioDeviceTheGameRunsSilent) {
    fx::TempDir work;
    fx::write_console_home(work / "home");
    const std::string env =
        "SDL_AUDIODRIVER=no-such-driver MORVO_VASK_HOME=" + fx::shell_quote((work / "home").string());
    EXPECT_EQ(run_program(env, {}, 1.5, work.path()), 0);
    EXPECT_TRUE(fs::is_directory(work / "home" / "save"));
}

// A main archive that cannot be read: an error box, the setup screen once
// more (until the window closes) and exit code 1; no audio device is opened.
TEST(ConsoleRun, AnUnreadableMainArchiveShowsTheSetupScreenAgainAndEndsWithCode1) {
    fx::TempDir work;
    fx::write_console_home(work / "home");
    fx::write_file(work / "home" / "disc" / "MAINDAT.KLV", fx::bytes_of("not an archive"));
    const fs::path audio = work / "audio.raw";
    const std::string env = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + fx::shell_quote(audio.string()) +
                            " MORVO_VASK_HOME=" + fx::shell_quote((work / "home").string());
    EXPECT_EQ(run_program(env, {}, 1.5, work.path()), 1);
    EXPECT_FALSE(fs::exists(audio));
}

// ---- a real window ---------------------------------------------------------

TEST(ConsoleRun, InARealWindowUnderXvfb) {
    for (const char *tool : {"Xvfb", "xdotool", "import", "convert"}) fx::require_tool(tool);
    fx::TempDir work;
    fx::write_console_home(work / "home");
    const fx::XServer xserver;
    ASSERT_FALSE(xserver.display.empty()) << "Xvfb did not start";
    const std::string d = xserver.display;

    const pid_t prog = fx::x_start_program(d, ZV_PROGRAM_PSX, (work / "home").string());
    ASSERT_GT(prog, 0);
    fx::Reaper prog_reaper{prog};
    const std::string x = "DISPLAY=" + d + " ";
    const std::string id = fx::x_find_window(d, "Morvo Vask");
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geo = fx::output_of(x + "xdotool getwindowgeometry --shell " + id);
    const int w = fx::shell_value(geo, "WIDTH"), h = fx::shell_value(geo, "HEIGHT");
    const int k = w / FB_W;
    ASSERT_GE(k, 1) << geo;
    ASSERT_EQ(w, k * FB_W) << geo;
    ASSERT_EQ(h, k * FB_H) << geo;
    const int px = 201, py = 133; // the pointer moves; the splash shows none
    ASSERT_EQ(fx::run(x + "xdotool mousemove --window " + id + " " + std::to_string(px * k + k / 2) + " " +
                      std::to_string(py * k + k / 2)),
              0);
    // The first frames may not be on screen yet on a loaded machine: photograph
    // until the picture is complete, then compare once more with a report.
    const fs::path shot = work / "shot.png", raw = work / "shot.rgb";
    fx::Bytes pixels;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(fx::run(x + "import -window " + id + " " + fx::shell_quote(shot.string())), 0);
        ASSERT_EQ(fx::run("convert " + fx::shell_quote(shot.string()) +
                          " -depth 8 rgb:" + fx::shell_quote(raw.string())),
                  0);
        pixels = fx::read_file(raw);
        ASSERT_EQ(pixels.size(), size_t(w) * h * 3);
        if (compare_scaled(pixels.data(), w * 3, k, -1) == 0) break;
    }
    EXPECT_EQ(compare_scaled(pixels.data(), w * 3, k), 0);
}
