// The console program run whole on a synthetic home folder: in-process under
// SDL's dummy video driver (frame dumps) and disk audio driver (the output
// measured by sox against ffmpeg's decoding of the same track), as a program
// with its start-up paths, and in a real window under Xvfb moved by xdotool
// and photographed by ImageMagick.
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
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/gfx.h"
#include "console/program.h"
#include "host/home.h"
#include "host/host.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The picture the stand-in tick shows for a pointer at (px, py): the splash
// with the pointer frame over it.
uint16_t expected_pixel(int x, int y, int px, int py) {
    const int c = x - fx::pointer_left(px), r = y - fx::pointer_top(py);
    if (r >= 0 && r < fx::POINTER_H && c >= 0 && c < fx::POINTER_W) {
        if (const uint16_t p = fx::pointer_colour(r, c)) return uint16_t(p & 0x7FFF);
    }
    return uint16_t(fx::splash_colour(x, y) & 0x7FFF);
}

// Compares a picture of 8-bit RGB (3 bytes a pixel, `stride` bytes a row)
// showing the 320 x 240 frame at whole scale k: every pixel of each k x k
// block, channels >> 3, against the expected colour. Returns the mismatches
// (reporting the first max_report of them; none when it is negative).
int compare_scaled(const uint8_t *rgb, int stride, int k, int px, int py, int max_report = 5) {
    int wrong = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            const uint16_t want = expected_pixel(x, y, px, py);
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

// ---- the in-process run ----------------------------------------------------

constexpr int POINTER_X = 123, POINTER_Y = 77;
constexpr int DUMP_FRAME = 12; // the frame whose picture is dumped
constexpr int LAST_FRAME = 110;

int frame_no = 0;
uint64_t fake_counter = 0;
uint16_t captured[FB_H][FB_W];

uint64_t counter() {
    return fake_counter += 1000; // one tick per frame at 60000 counts a second
}
uint64_t frequency() {
    return 60000;
}

void script() {
    ++frame_no;
    if (frame_no == 3) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = POINTER_X;
        e.motion.y = POINTER_Y;
        SDL_PushEvent(&e);
    }
    if (frame_no == DUMP_FRAME) setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    if (frame_no == DUMP_FRAME + 1) {
        unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
        std::memcpy(captured, framebuffer, sizeof captured); // the picture just presented
    }
    if (frame_no == LAST_FRAME) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

} // namespace

TEST(ConsoleRun, FramesAndMusicUnderTheDummyAndDiskDrivers) {
    fx::require_tool("sox");
    fx::require_tool("ffmpeg");
    fx::TempDir work;
    const fs::path home = work / "home";
    fx::ConsoleHomeSpec spec;
    spec.music_hz = 440;
    spec.music_amplitude = 16000;
    fx::write_console_home(home, spec);
    fx::ScopedEnv h("MORVO_VASK_HOME", home.string()), v("SDL_VIDEODRIVER", "dummy"),
        a("SDL_AUDIODRIVER", "disk"), f("SDL_DISKAUDIOFILE", (work / "audio.raw").string()),
        d("SDL_VIDEO_DUMMY_SAVE_FRAMES", std::nullopt);
    home_reset_for_tests();
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work.path()); // the dummy driver writes its frames here
    host_set_clock(counter, frequency);
    host_poll_hook = script;
    char arg0[] = "morvo-vask-psx";
    char *argv[] = {arg0, nullptr};
    const int code = fe_main(1, argv);
    host_poll_hook = nullptr;
    host_set_clock(nullptr, nullptr);
    fs::current_path(old_cwd);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(frame_no, LAST_FRAME);

    // The one dumped frame: the window's picture at its whole scale.
    std::vector<fs::path> dumps;
    for (const auto &e : fs::directory_iterator(work.path()))
        if (e.path().extension() == ".bmp") dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u);
    SDL_Surface *bmp = SDL_LoadBMP(dumps[0].c_str());
    ASSERT_NE(bmp, nullptr) << SDL_GetError();
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(bmp);
    ASSERT_NE(rgb, nullptr);
    const int k = rgb->w / FB_W;
    ASSERT_GE(k, 1);
    EXPECT_EQ(rgb->w, k * FB_W);
    EXPECT_EQ(rgb->h, k * FB_H);
    EXPECT_EQ(compare_scaled(static_cast<const uint8_t *>(rgb->pixels), rgb->pitch, k, POINTER_X, POINTER_Y),
              0);
    SDL_FreeSurface(rgb);
    // The in-process framebuffer agrees.
    int wrong = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) wrong += captured[y][x] != expected_pixel(x, y, POINTER_X, POINTER_Y);
    EXPECT_EQ(wrong, 0);

    // The captured sound: the menu track at a quarter of its level, against
    // ffmpeg's own decoding of the same file (IMA decoders differ a little).
    fx::Bytes audio = fx::read_file(work / "audio.raw");
    std::vector<int16_t> samples(audio.size() / 2);
    std::memcpy(samples.data(), audio.data(), samples.size() * 2);
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    ASSERT_LT(first + 44100 / 2, samples.size()) << "less than half a second of music was captured";
    // Leave out the start (the converter settling) and the end (the quit).
    const size_t from = first + 2048, to = samples.size() - 4096;
    ASSERT_GT(to, from + 8192);
    {
        std::ofstream out(work / "music.raw", std::ios::binary);
        out.write(reinterpret_cast<const char *>(samples.data() + from), std::streamsize((to - from) * 2));
    }
    const Stat got = sox_stat(work / "music.raw", 44100);
    const std::string dec = "ffmpeg -v error -y -i " +
                            fx::shell_quote((home / "music" / "ast1.wav").string()) +
                            " -ac 1 -ar 44100 -f s16le " + fx::shell_quote((work / "ref.raw").string());
    ASSERT_EQ(fx::run(dec), 0);
    const Stat ref = sox_stat(work / "ref.raw", 44100);
    ASSERT_GT(ref.rms, 0.0);
    EXPECT_NEAR(ref.freq, 440, 440 * 0.02);
    EXPECT_NEAR(got.freq, ref.freq, ref.freq * 0.02);
    EXPECT_NEAR(got.rms, ref.rms / 4, ref.rms / 4 * 0.06) << "the default music volume is a quarter";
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
    EXPECT_EQ(run_program(env, {"-psn_0_4711"}, 2.5, work.path()), 0);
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
    EXPECT_EQ(run_program(env, {}, 2.5, work.path()), 0);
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

namespace {

std::string output_of(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

int shell_value(const std::string &text, const std::string &name) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex("(^|\\n)" + name + "=(-?[0-9]+)"))) return std::stoi(m[2]);
    return -1;
}

} // namespace

TEST(ConsoleRun, InARealWindowUnderXvfb) {
    for (const char *tool : {"Xvfb", "xdotool", "import", "convert"}) fx::require_tool(tool);
    fx::TempDir work;
    fx::write_console_home(work / "home");
    // A display number of our own.
    int display = 0;
    for (int n = 70 + getpid() % 100;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            display = n;
            break;
        }
    const std::string d = ":" + std::to_string(display);
    pid_t xvfb = fork();
    if (xvfb == 0) {
        execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(xvfb, 0);
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } xvfb_reaper{xvfb};
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket));

    pid_t prog = fork();
    if (prog == 0) {
        setenv("DISPLAY", d.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_VIDEODRIVER");
        setenv("MORVO_VASK_HOME", (work / "home").c_str(), 1);
        execl(ZV_PROGRAM_PSX, ZV_PROGRAM_PSX, (char *)nullptr);
        _exit(127);
    }
    ASSERT_GT(prog, 0);
    Reaper prog_reaper{prog};
    const std::string x = "DISPLAY=" + d + " ";
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        id = output_of(x + "xdotool search --onlyvisible --name 'Morvo Vask' 2>/dev/null | head -n 1");
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (id.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geo = output_of(x + "xdotool getwindowgeometry --shell " + id);
    const int w = shell_value(geo, "WIDTH"), h = shell_value(geo, "HEIGHT");
    const int k = w / FB_W;
    ASSERT_GE(k, 1) << geo;
    ASSERT_EQ(w, k * FB_W) << geo;
    ASSERT_EQ(h, k * FB_H) << geo;
    const int px = 201, py = 133; // the pointer in picture pixels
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
        if (compare_scaled(pixels.data(), w * 3, k, px, py, -1) == 0) break;
    }
    EXPECT_EQ(compare_scaled(pixels.data(), w * 3, k, px, py), 0);
}
