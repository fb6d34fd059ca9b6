// Both programs start under SDL's dummy video driver with a temporary home
// folder, show the setup screen when they should and quit cleanly on an SDL
// quit (SDL turns SIGTERM into one).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/tempdir.h"

// Runs each program as a child process in a controlled environment and judges it by the folders it
// makes and the status it ends with. Child.start spawns it, wait_for_folder polls until its save
// folder appears in the temporary home, SIGTERM then asks it to quit, and wait_for collects the
// status that expect_clean_exit reads. The signal has to come after the folder: before SDL has
// installed its handler, SIGTERM would simply kill the process.
extern char **environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Program {
    const char *path;
    const char *save_folder;        // made by the program once its window is up
    std::vector<const char *> data; // the files that make its data complete
};

const Program PSX = {ZV_PROGRAM_PSX, "save", {"disc/MAINDAT.KLV", "disc/STRAMER.KLV"}};
const Program PC = {
    ZV_PROGRAM_PC, "save/pc", {"disc/MAINDAT.KLV", "dos/MAINDAT.KLV", "dos/REZDAT.KLV", "dos/STRDAT.KLV"}};

// Owns one process. The destructor kills and reaps a child that has not been collected yet, so a
// test left early by a failed assertion leaves no process behind.
struct Child {
    pid_t pid = -1;
    int status = 0;
    // Set once waitpid has collected the child. After that the system may reuse the pid, so the
    // destructor must not signal it.
    bool exited = false;

    void start(const std::string &program, const std::vector<std::string> &args, const fs::path &home) {
        std::vector<std::string> env_text;
        for (char **e = environ; *e; ++e) {
            const std::string v = *e;
            // No real display: a message box must not wait for a user.
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("SDL_AUDIODRIVER=", 0) == 0 ||
                v.rfind("MORVO_VASK_HOME=", 0) == 0)
                continue;
            env_text.push_back(v);
        }
        // The inherited copies were dropped above, so each of these names appears once and no
        // earlier entry can win the lookup.
        env_text.push_back("SDL_VIDEODRIVER=dummy");
        env_text.push_back("SDL_AUDIODRIVER=dummy");
        env_text.push_back("MORVO_VASK_HOME=" + home.string());
        // These arrays point into the strings of env_text and arg_text, so each list must be
        // complete before its pointers are taken: a growing vector moves its strings.
        std::vector<char *> envp, argv;
        for (auto &v : env_text) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> arg_text = {program};
        arg_text.insert(arg_text.end(), args.begin(), args.end());
        for (auto &a : arg_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    }

    // Waits up to `limit` for the child to end.
    bool wait_for(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // With WNOHANG, waitpid returns 0 while the child still runs. A return of pid means it
            // has been reaped and status is valid.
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

bool wait_for_folder(const fs::path &p, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::is_directory(p)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void expect_clean_exit(const Child &c, const std::string &what) {
    // Without a collected exit, status says nothing, so the check stops here.
    ASSERT_TRUE(c.exited) << what;
    EXPECT_TRUE(WIFEXITED(c.status)) << what << ": ended by signal "
                                     << (WIFSIGNALED(c.status) ? WTERMSIG(c.status) : 0);
    if (WIFEXITED(c.status)) {
        EXPECT_EQ(WEXITSTATUS(c.status), 0) << what;
    }
}

// The setup screen stays up until the window is closed.
void run_setup_until_quit(const Program &p, const std::vector<std::string> &args) {
    // Declared before the child so that it is destroyed after it: the process is gone before its
    // home folder is removed.
    fx::TempDir home;
    Child c;
    c.start(p.path, args, home.path());
    ASSERT_TRUE(wait_for_folder(home / p.save_folder, 20s)) << p.path;
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(c.wait_for(0ms)) << p.path << " ended without a quit";
    kill(c.pid, SIGTERM); // SDL delivers it as SDL_QUIT
    // The result can be ignored because expect_clean_exit checks exited.
    c.wait_for(20s);
    expect_clean_exit(c, p.path);
}

} // namespace

TEST(Programs, WithoutDataTheSetupScreenRunsUntilQuit) {
    for (const Program *p : {&PSX, &PC}) run_setup_until_quit(*p, {});
}

TEST(Programs, AnArgumentBeginningWithPsnIsIgnored) {
    for (const Program *p : {&PSX, &PC}) run_setup_until_quit(*p, {"-psn_0_12345"});
}

TEST(Programs, ANamedImageRunsTheSetupScreenEvenWithData) {
    for (const Program *p : {&PSX, &PC}) {
        fx::TempDir home, work;
        // The full data set is in place, so the named image is what brings up the setup screen in
        // this test.
        for (const char *f : p->data) {
            fs::create_directories((home / f).parent_path());
            fx::write_file(home / f, fx::bytes_of("data"));
        }
        fx::write_file(work / "junk.iso", fx::bytes_of("not a disc"));
        Child c;
        c.start(p->path, {(work / "junk.iso").string()}, home.path());
        ASSERT_TRUE(wait_for_folder(home / p->save_folder, 20s)) << p->path;
        std::this_thread::sleep_for(300ms);
        ASSERT_FALSE(c.wait_for(0ms)) << p->path << " ended without a quit";
        kill(c.pid, SIGTERM);
        c.wait_for(20s);
        expect_clean_exit(c, p->path);
    }
}
