// The mixer through a real audio device: the SDL program snd_disk_play runs
// under SDL's disk audio driver and sox measures what it wrote.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/fixtures/disc.h"
#include "tests/fixtures/tempdir.h"

namespace {

// sox's "stat" figures of the first `samples` of the raw file, by name.
std::map<std::string, double> sox_stat(const std::string &raw, int samples) {
    fx::require_tool("sox");
    const std::string cmd = "sox -t raw -r 44100 -e signed -b 16 -c 1 " + fx::shell_quote(raw) +
                            " -n trim 0 " + std::to_string(samples) + "s stat 2>" +
                            fx::shell_quote(raw + ".txt");
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    std::map<std::string, double> out;
    std::istringstream in(fx::read_text(raw + ".txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // "Rough   frequency" and the like: one space between words.
        std::string tidy;
        for (char c : name)
            if (c != ' ' || (tidy.empty() || tidy.back() != ' ')) tidy += c;
        try {
            out[tidy] = std::stod(line.substr(colon + 1));
        } catch (...) {
        }
    }
    return out;
}

// Runs the program in `mode` for half a second; sox's figures of that half
// second (the device may take more before it closes).
std::map<std::string, double> capture(const char *mode) {
    fx::TempDir tmp;
    const std::string raw = (tmp / "out.raw").string();
    const std::string cmd = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + fx::shell_quote(raw) +
                            " SDL_DISKAUDIODELAY=0 " + fx::shell_quote(ZV_SND_DISK_PLAY) + " " + mode +
                            " 22050";
    EXPECT_EQ(fx::run(cmd), 0) << cmd;
    return sox_stat(raw, 22050);
}

TEST(SndDisk, MixerOutputMeasuredBySox) {
    struct Case {
        const char *mode;
        double max_lo, max_hi; // maximum amplitude (1.0 = full scale)
        double rms_lo, rms_hi;
        double freq_lo, freq_hi; // sox's rough frequency; 0, 0 = not checked
    };
    const Case cases[] = {
        // SDL does not clear the stream: silence must be written as zeros.
        {"silence", 0, 0, 0, 0, 0, 0},
        // 16000 / 2 = 8000 of 32768.
        {"tone", 0.23, 0.26, 0.16, 0.18, 430, 450},
        {"half", 0.115, 0.13, 0.08, 0.09, 430, 450},
        // 22 voices of a full-scale square clamp to full scale without wrapping.
        {"loud", 0.99, 1.0, 0.99, 1.0, 0, 0},
    };
    for (const Case &c : cases) {
        const auto s = capture(c.mode);
        ASSERT_TRUE(s.count("Samples read")) << c.mode;
        EXPECT_EQ(s.at("Samples read"), 22050) << c.mode;
        EXPECT_GE(s.at("Maximum amplitude"), c.max_lo) << c.mode;
        EXPECT_LE(s.at("Maximum amplitude"), c.max_hi) << c.mode;
        EXPECT_GE(s.at("RMS amplitude"), c.rms_lo) << c.mode;
        EXPECT_LE(s.at("RMS amplitude"), c.rms_hi) << c.mode;
        if (c.freq_hi > 0) {
            EXPECT_GE(s.at("Rough frequency"), c.freq_lo) << c.mode;
            EXPECT_LE(s.at("Rough frequency"), c.freq_hi) << c.mode;
        }
    }
}

} // namespace
