// The PC program end to end: fe_main in-process under SDL's dummy video
// driver with a frame dump (the title picture in its palette with the cursor),
// the messages and exit codes when data cannot be read, and the program in a
// real window under Xvfb, compared with ImageMagick, with its sound captured
// by SDL's disk audio driver and measured with sox.
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/mus.h"
#include "host/home.h"
#include "host/host.h"
#include "host/music.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/fe_main.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/tempdir.h"

extern char **environ;

namespace {

using fx::Bytes;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int POINTER_X = 100, POINTER_Y = 50;

// The picture the title must show: every pixel the palette-expanded title
// picture, then cursor 0 with its hot spot at the pointer.
std::vector<uint8_t> expected_title(int px, int py) {
    const Bytes image = fx::pc_title_image(), pal = fx::pc_title_palette();
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (int i = 0; i < 640 * 480; ++i) {
        const uint8_t v = image[size_t(4 + i)];
        for (int c = 0; c < 3; ++c) rgb[size_t(3 * i + c)] = fx::expand6(pal[size_t(3 * v + c)]);
    }
    const Bytes cur = fx::pc_cursor(0), cpal = fx::pc_cursor_palette();
    const int hx = cur[0] | cur[1] << 8, hy = cur[2] | cur[3] << 8, w = cur[4], h = cur[6];
    for (int r = 0; r < h; ++r)
        for (int k = 0; k < w; ++k) {
            const uint8_t v = cur[size_t(8 + r * w + k)];
            const int x = px - hx + k, y = py - hy + r;
            if (v == 0 || x < 0 || y < 0 || x >= 640 || y >= 480) continue;
            for (int c = 0; c < 3; ++c)
                rgb[size_t((y * 640 + x) * 3 + c)] = fx::expand6(cpal[size_t(3 * v + c)]);
        }
    return rgb;
}

size_t differing_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) / 3;
}

// What one in-process run saw through the poll hook and the error-box seam.
struct Seen {
    std::function<void(int poll)> on_poll;
    std::vector<std::string> errors;
    int polls = 0;
    int polls_after_error = 0;
    bool archives_open_after_error = false;
};
Seen *run_now = nullptr;

void push_quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

void poll_hook() {
    Seen &r = *run_now;
    ++r.polls;
    if (!r.errors.empty()) {
        // The setup screen shown after an error.
        ++r.polls_after_error;
        for (int s = 0; s < ARC_SLOTS; ++s) r.archives_open_after_error |= arc_is_open(s);
        if (r.polls_after_error == 3) push_quit();
    }
    if (r.on_poll) r.on_poll(r.polls);
    if (r.polls > 600) push_quit();
}

void record_error(const char *text) {
    run_now->errors.push_back(text);
}

int run_fe_main(const fs::path &home, Seen &r) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("MORVO_VASK_HOME", home.string().c_str(), 1);
    home_reset_for_tests();
    run_now = &r;
    host_poll_hook = poll_hook;
    fe_error_box_hook = record_error;
    char name[] = "morvo-vask-pc";
    char *argv[] = {name, nullptr};
    const int code = fe_main(1, argv);
    host_poll_hook = nullptr;
    fe_error_box_hook = nullptr;
    run_now = nullptr;
    return code;
}

// The window's whole output, taken down to logical pixels.
std::vector<uint8_t> dump_window() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(host_renderer(), &ow, &oh);
    const int k = ow / 640 > 0 ? ow / 640 : 1;
    std::vector<uint8_t> out(size_t(ow) * oh * 3);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(host_renderer(), &lw, &lh);
    SDL_RenderSetLogicalSize(host_renderer(), 0, 0);
    if (SDL_RenderReadPixels(host_renderer(), nullptr, SDL_PIXELFORMAT_RGB24, out.data(), ow * 3) != 0)
        return {};
    SDL_RenderSetLogicalSize(host_renderer(), lw, lh);
    std::vector<uint8_t> pic(640 * 480 * 3);
    for (int y = 0; y < 480 && y * k < oh; ++y)
        for (int x = 0; x < 640 && x * k < ow; ++x)
            for (int c = 0; c < 3; ++c)
                pic[size_t((y * 640 + x) * 3 + c)] = out[size_t((y * k * ow + x * k) * 3 + c)];
    return pic;
}

// The first tracks of the title music's playlists (kind 6, variants 0..6).
std::vector<int> title_tracks() {
    std::vector<int> out;
    for (int v = 0; v < 7; ++v) {
        int32_t first = -1, last = -1, loop = 0;
        mus_select_playlist(6, v, 0, &first, &last, &loop);
        if (first > 0) out.push_back(first);
    }
    return out;
}

} // namespace

TEST(PcProgram, TheTitleFrameIsThePictureInItsPaletteWithTheCursor) {
    fx::PcHome home(false);
    std::vector<uint8_t> dumped;
    Seen r;
    r.on_poll = [&](int poll) {
        if (poll == 2) {
            SDL_Event ev{};
            ev.type = SDL_MOUSEMOTION;
            ev.motion.x = POINTER_X;
            ev.motion.y = POINTER_Y;
            SDL_PushEvent(&ev);
        }
        if (poll == 12) {
            dumped = dump_window();
            push_quit();
        }
    };
    EXPECT_EQ(run_fe_main(home.path(), r), 0);
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    const std::vector<uint8_t> want = expected_title(POINTER_X, POINTER_Y);
    ASSERT_EQ(dumped.size(), want.size());
    EXPECT_EQ(differing_pixels(dumped, want), 0u);
    // The program's own picture agrees too.
    const std::vector<uint8_t> own(fe_picture(), fe_picture() + want.size());
    EXPECT_EQ(differing_pixels(own, want), 0u);
    EXPECT_FALSE(arc_is_open(ARC_MAINDAT)) << "closed at exit";
}

// The title asks for music kind 6; the loop starts the first track of the
// playlist the engine gives for it, on the very first tick.
TEST(PcProgram, TheTitleMusicFollowsTheEnginePlaylist) {
    fx::PcHome home;
    int32_t first = -2, last = -2, loop = -2, playing = -2, kind = -1, playlist_first = -2;
    bool have_buffer = false;
    Seen r;
    r.on_poll = [&](int poll) {
        if (poll == 3) {
            kind = fe_music_kind;
            mus_select_playlist(6, fe_music_variant, 0, &first, &last, &loop);
            playlist_first = music_state.playlist_first;
            playing = music_state.buf ? music_state.current_track : 0;
            have_buffer = music_state.buf != nullptr;
            push_quit();
        }
    };
    EXPECT_EQ(run_fe_main(home.path(), r), 0);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(playlist_first, first);
    EXPECT_GT(first, 0) << "the synthetic world has a title playlist";
    EXPECT_EQ(have_buffer, first > 0) << "track " << first;
    EXPECT_EQ(playing, first > 0 ? first : 0);
    EXPECT_EQ(music_state.buf, nullptr) << "freed at exit";
}

TEST(PcProgram, UnreadableDataGivesItsMessageAndExitCode) {
    struct Case {
        const char *what;
        std::function<void(fx::PcHome &)> spoil;
        const char *message; // null: none
        int code;
        bool setup_after; // the setup screen once more after the message
    };
    const Case cases[] = {
        {"the PC main archive unreadable",
         [](fx::PcHome &h) { fx::write_file(h / "dos/MAINDAT.KLV", fx::bytes_of("bad")); }, FE_TEXT_PC_FILES,
         1, true},
        {"a font missing",
         [](fx::PcHome &h) {
             h.write_dos(0, {{281, {}}});
         },
         FE_TEXT_PC_FILES, 1, true},
        {"the interface strings missing",
         [](fx::PcHome &h) {
             h.write_dos(2, {{1, {}}});
         },
         FE_TEXT_PC_FILES, 1, true},
        {"the console disc's archive unreadable",
         [](fx::PcHome &h) { fx::write_file(h / "disc/MAINDAT.KLV", fx::bytes_of("not an archive")); },
         FE_TEXT_PSX_FILES, 1, true},
        {"the menu art missing",
         [](fx::PcHome &h) {
             h.write_dos(1, {{0, {}}});
         },
         FE_TEXT_PC_ART, 1, false},
        {"cursor 0 missing",
         [](fx::PcHome &h) {
             h.write_dos(0, {{301, {}}});
         },
         FE_TEXT_PC_ART, 1, false},
    };
    for (const Case &c : cases) {
        // Each case in a child process: fe_main keeps static state.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            fx::PcHome home(false);
            c.spoil(home);
            Seen r;
            const int code = run_fe_main(home.path(), r);
            int bad = 0;
            if (code != c.code) bad |= 1;
            if (r.errors.size() != 1 || r.errors[0] != c.message) bad |= 2;
            if (c.setup_after != (r.polls_after_error > 0)) bad |= 4;
            if (r.archives_open_after_error) bad |= 8; // the PC archives close before the setup screen
            std::fflush(nullptr);
            _exit(bad);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        const int bad = WEXITSTATUS(status);
        EXPECT_EQ(bad & 1, 0) << c.what << ": exit code";
        EXPECT_EQ(bad & 2, 0) << c.what << ": message";
        EXPECT_EQ(bad & 4, 0) << c.what << ": setup screen";
        EXPECT_EQ(bad & 8, 0) << c.what << ": archives still open under the setup screen";
    }
}

TEST(PcProgram, MissingFilesShowTheSetupScreenFirst) {
    fx::PcHome home(false);
    fs::remove(home / "dos/REZDAT.KLV");
    Seen r;
    r.on_poll = [](int poll) {
        if (poll == 3) push_quit();
    };
    EXPECT_EQ(run_fe_main(home.path(), r), 0) << "closing the setup screen ends the program";
    EXPECT_TRUE(r.errors.empty());
    EXPECT_GE(r.polls, 3);
}

namespace {

struct Child {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    void start(const std::vector<std::string> &args, const std::vector<std::string> &extra_env) {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string v = *e;
            bool replaced = false;
            for (const std::string &x : extra_env)
                if (v.rfind(x.substr(0, x.find('=') + 1), 0) == 0) replaced = true;
            if (!replaced) env.push_back(v);
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char *> envp, argv;
        std::vector<std::string> a = args;
        for (auto &v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        for (auto &v : a) argv.push_back(v.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawnp(&pid, a[0].c_str(), nullptr, nullptr, argv.data(), envp.data()), 0) << a[0];
    }
    bool wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    ~Child() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

std::string output_of(const std::string &command) {
    std::string out;
    if (std::FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

double stat_value(const std::string &stat, const std::string &label) {
    const size_t at = stat.find(label);
    if (at == std::string::npos) return -1;
    return std::atof(stat.c_str() + stat.find(':', at) + 1);
}

void write_ppm(const fs::path &path, const std::vector<uint8_t> &rgb) {
    Bytes out = fx::bytes_of("P6\n640 480\n255\n");
    out.insert(out.end(), rgb.begin(), rgb.end());
    fx::write_file(path, out);
}

} // namespace

TEST(PcProgram, InARealWindowUnderXvfbWithItsMusicOnDisk) {
    for (const char *tool : {"Xvfb", "xdotool", "import", "compare", "sox"}) fx::require_tool(tool);
    fx::PcHome home;
    fx::TempDir work;
    // Xvfb picks a free display itself and writes its number to the pipe once
    // it accepts connections, so runs side by side never share a display.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Child x;
    x.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
            {});
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    const std::string disp = ":" + number;
    struct StopX {
        Child &x;
        ~StopX() {
            kill(x.pid, SIGTERM); // lets it remove its lock file and socket
            x.wait_for(5s);
        }
    } stop_x{x};
    const fs::path audio = work / "audio.raw";
    Child pc;
    // The X11 libraries that SDL loads at run time, and unloads at exit, leave
    // allocations behind that LeakSanitizer cannot even name; the program's own
    // leaks are checked by the in-process runs above.
    pc.start({ZV_PROGRAM_PC},
             {"ASAN_OPTIONS=detect_leaks=0", "DISPLAY=" + disp, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk",
              "SDL_DISKAUDIOFILE=" + audio.string(), "MORVO_VASK_HOME=" + home.path().string()});
    const std::string env = "DISPLAY=" + disp + " ";
    const std::string id = output_of(
        env + "timeout 20 xdotool search --sync --onlyvisible --name 'Morvo Vask \\(PC\\)' | head -1");
    ASSERT_FALSE(id.empty()) << "no window";
    const std::string win = std::to_string(std::stoul(id));
    ASSERT_EQ(fx::run(env + "xdotool mousemove --window " + win + " " + std::to_string(POINTER_X) + " " +
                      std::to_string(POINTER_Y)),
              0);
    std::this_thread::sleep_for(1500ms);
    const fs::path shot = work / "shot.png", want = work / "want.ppm";
    ASSERT_EQ(fx::run(env + "import -window " + win + " " + fx::shell_quote(shot.string())), 0);
    write_ppm(want, expected_title(POINTER_X, POINTER_Y));
    const std::string geometry = output_of("identify -format '%w %h' " + fx::shell_quote(shot.string()));
    EXPECT_EQ(geometry, "640 480") << "scale 1 on an 800 x 600 screen";
    const std::string ae = output_of("compare -metric AE " + fx::shell_quote(want.string()) + " " +
                                     fx::shell_quote(shot.string()) + " null: 2>&1");
    EXPECT_EQ(ae, "0") << "pixels that differ";
    std::this_thread::sleep_for(1000ms);
    kill(pc.pid, SIGTERM);
    ASSERT_TRUE(pc.wait_for(20s));
    EXPECT_TRUE(WIFEXITED(pc.status) && WEXITSTATUS(pc.status) == 0) << pc.status;

    // The music: one of the title tracks that the engine's playlist names,
    // at a quarter of its level (12000 peak at music_volume 6144 gives 3000,
    // an RMS near 0.065 of full scale); silence while no playlist names one.
    const std::vector<int> tracks = title_tracks();
    const std::string stat = output_of("sox -t raw -r 44100 -e signed-integer -b 16 -c 1 " +
                                       fx::shell_quote(audio.string()) + " -n trim 0.3 stat 2>&1");
    const double rms = stat_value(stat, "RMS     amplitude"), hz = stat_value(stat, "Rough   frequency");
    ASSERT_GE(rms, 0.0) << stat;
    if (tracks.empty()) {
        EXPECT_LT(rms, 0.001) << stat;
        return;
    }
    EXPECT_GT(rms, 0.04) << stat;
    EXPECT_LT(rms, 0.09) << stat;
    bool matches = false;
    for (int t : tracks) matches |= std::abs(hz - fx::pc_music_hz(t)) < fx::pc_music_hz(t) * 0.05;
    EXPECT_TRUE(matches) << "rough frequency " << hz << "\n" << stat;
}

// The program as a process: with its data it runs until it is closed (SDL
// turns SIGTERM into a quit) and ends with 0; with placeholder files that
// pass the presence check but do not read, it shows the setup screen once
// more and ends with 1 when that is closed.
TEST(PcProgram, AsAProcessItRunsUntilQuitOrEndsWithOneOnBadData) {
    struct Case {
        const char *what;
        bool real_data;
        int code;
    };
    for (const Case c : {Case{"real data", true, 0}, Case{"placeholder files", false, 1}}) {
        fx::PcHome home(false);
        if (!c.real_data)
            for (const char *f : {"disc/MAINDAT.KLV", "dos/MAINDAT.KLV", "dos/REZDAT.KLV", "dos/STRDAT.KLV"})
                fx::write_file(home / f, fx::bytes_of("data"));
        Child pc;
        pc.start({ZV_PROGRAM_PC}, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "DISPLAY=",
                                   "WAYLAND_DISPLAY=", "MORVO_VASK_HOME=" + home.path().string()});
        EXPECT_FALSE(pc.wait_for(1500ms)) << c.what << ": ended without a quit";
        kill(pc.pid, SIGTERM);
        ASSERT_TRUE(pc.wait_for(20s)) << c.what;
        ASSERT_TRUE(WIFEXITED(pc.status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(pc.status), c.code) << c.what;
    }
}
