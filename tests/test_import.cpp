// The disc import: console disc, base and expansion PC CDs with music, the
// rules between them, hostile names, failures and aborts.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

#include "host/adpcm.h"
#include "host/disc.h"
#include "host/home.h"
#include "host/import.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

// A home folder of its own and a work folder for the images.
struct ImportTest : ::testing::Test {
    // Members are built in the order written: home and env both take their path from work, so work
    // has to stay first. All three are ready before SetUp runs.
    fx::TempDir work;
    fs::path home = work / "home";
    fx::ScopedEnv env{"MORVO_VASK_HOME", (work / "home").string()};

    // The variable is already set here, so the home code starts afresh with this test's folder.
    // The abort flag outlives a test: AbortLeavesNothingThatPassesAsImported ends with a request
    // still standing, which would stop the next test's import if it were not cleared.
    void SetUp() override {
        home_reset_for_tests();
        disc_import_init();
        disc_import_clear_abort();
    }

    // Builds an image of folder `name` holding `files`.
    fx::DiscImage disc(const std::string &name, const std::map<std::string, fx::Bytes> &files,
                       const std::string &label, fx::DiscLayout layout) {
        // The source tree, the ISO and the finished image share one folder per name, so a second
        // call with the same name in one test writes over the first image.
        const fs::path dir = work / name;
        fs::create_directories(dir);
        fx::write_tree(dir / "src", files);
        fx::make_iso(dir / "src", label, dir / "data.iso");
        return fx::make_disc(dir, dir / "data.iso", layout);
    }

    // Runs one import on the calling thread, as the setup screen's thread would.
    void import(const fs::path &image) {
        // Calling the run function directly leaves out disc_import_start, so busy is raised by
        // hand. The check afterwards proves that the run lowers it again, on failures as well as
        // on success.
        disc_set_image_path(image.c_str());
        disc_import_status.busy.store(1);
        disc_import_run();
        EXPECT_FALSE(disc_import_busy());
    }

    // These copy the status buffers into strings, so comparisons are by text and not by address.
    std::string title() { return disc_import_status.title; }
    std::string detail() { return disc_import_status.detail; }
    int error() { return disc_import_status.error; }
};

// Lists half-written copies, which carry the extension ".part". A folder that does not exist gives
// an empty list; without that test the iterator would throw.
std::vector<fs::path> leftovers(const fs::path &dir) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".part") out.push_back(e.path());
    return out;
}

// The lambda changes one field and leaves the others at their defaults. The result is const and
// shared by the console disc tests.
const fx::DiscLayout PSX = [] {
    fx::DiscLayout s;
    s.data_mode = 2;
    return s;
}();

// Each entry of audio is the length in sectors of one audio track, beginning with CD track 2, as
// track 1 holds the data. An empty list makes a CD without music. With one_bin false the tracks
// get BINs of their own.
fx::DiscLayout pc_layout(std::vector<uint32_t> audio, bool one_bin = true) {
    fx::DiscLayout s;
    s.data_mode = 1;
    s.audio_tracks = std::move(audio);
    s.one_bin = one_bin;
    return s;
}

// Neither reader checks bounds, so a test asserts the size of the file before it reads fields from
// it.
uint32_t le32(const fx::Bytes &b, size_t at) {
    return fx::get_u32(b, at);
}
// The shift binds tighter than the OR, and the bytes widen to int first: F9 07 gives 0xF9 | 0x0700
// = 0x07F9, which is 2041.
uint16_t le16(const fx::Bytes &b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

TEST_F(ImportTest, ConsoleDisc) {
    const auto files = fx::console_disc_files();
    const auto img = disc("psx", files, "SXEV07713", PSX);
    // The second round imports over the files of the first and must end in the same state, so
    // importing a disc again is allowed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        import(img.cue);
        EXPECT_EQ(title(), "The PSX disc is in.");
        EXPECT_EQ(detail(), "");
        EXPECT_EQ(error(), 0);
        for (const auto &[rel, content] : files) {
            // Files in the root of the disc are taken, apart from ZZZZZZ.ZZZ; a path with a slash
            // lies in a folder and must stay behind.
            const bool copied = rel.find('/') == std::string::npos && rel != "ZZZZZZ.ZZZ";
            // An assertion, so that a missing file ends the test here and is not read below.
            ASSERT_EQ(fs::exists(home / "disc" / rel), copied) << rel;
            if (copied) {
                EXPECT_EQ(fx::read_file(home / "disc" / rel), content) << rel;
            }
        }
        EXPECT_FALSE(fs::exists(home / "disc" / "MOVIES"));
        EXPECT_TRUE(home_data_present(HOME_BUILD_CONSOLE));
        EXPECT_TRUE(leftovers(home).empty());
        double total = 0;
        for (const auto &[rel, content] : files)
            if (rel.find('/') == std::string::npos) total += content.size();
        // The sum covers all root files and makes no exception for ZZZZZZ.ZZZ, unlike the copy
        // check above. Comparing doubles exactly is fine, as whole numbers of this size have no
        // rounding.
        EXPECT_EQ(disc_import_status.total.load(), total);
    }
}

TEST_F(ImportTest, WrongDiscsAndUnreadableImages) {
    auto psx = fx::console_disc_files();
    // MAINDAT.KLV is what marks the disc as the right one; the label "OTHER" plays no part, since
    // other tests import console discs under several labels.
    psx.erase("MAINDAT.KLV");
    const auto img = disc("psx", psx, "OTHER", PSX);
    import(img.cue);
    EXPECT_EQ(title(), "This PlayStation disc is not Kolvenar II: The Umbrion.");
    EXPECT_EQ(detail(), img.cue.string());
    EXPECT_EQ(error(), 1);

    auto pc = fx::pc_cd_files("x");
    // The fixture holds STRDAT.KLV in two folders, and either copy could satisfy the search, so
    // both have to go before the archive counts as missing.
    pc.erase("A/B/C/STRDAT.KLV");
    pc.erase("GAME/DATA/STRDAT.KLV");
    const auto pcimg = disc("pc", pc, "KOLVENAR2", pc_layout({}));
    import(pcimg.cue);
    EXPECT_EQ(title(), "This CD is not Kolvenar II for the PC.");
    EXPECT_EQ(error(), 1);

    // ISO 9660 puts its first volume descriptor in sector 16. This image has sectors 0 to 15 and
    // so ends just before it, which makes it too short to be an image at all.
    fx::write_file(work / "tiny.iso", fx::Bytes(16 * 2048, 0));
    import(work / "tiny.iso");
    EXPECT_EQ(title(), "That is not a disc image this game can read.");
    EXPECT_EQ(detail(), "A .cue with its .bin or .img, or a .bin, .img or .iso.");
    EXPECT_EQ(error(), 1);

    // Forty sectors do reach sector 16, but it holds zeros and no descriptor. That gets a
    // different message from the short image.
    fx::write_file(work / "blank.iso", fx::Bytes(40 * 2048, 0));
    import(work / "blank.iso");
    EXPECT_EQ(title(), "No ISO 9660 data track in this image.");
    EXPECT_EQ(detail(), (work / "blank.iso").string());

    // A sheet whose data file is missing names that file and the reason.
    std::ofstream(work / "gone.cue") << "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    import(work / "gone.cue");
    EXPECT_EQ(title(), "The disc image cannot be read.");
    EXPECT_EQ(detail(), (work / "gone.bin").string() + ": No such file or directory");
    // After all five refusals the folder for the PC archives must still not exist: an image is
    // judged before anything is created for it.
    EXPECT_FALSE(fs::exists(home / "dos"));
}

TEST_F(ImportTest, BasePcCdWithMusic) {
    // The encoded music is checked by an independent decoder, so the test depends on ffmpeg being
    // installed.
    fx::require_tool("ffmpeg");
    const auto files = fx::pc_cd_files("base");
    // 150 sectors = 44100 frames, not a multiple of 2041; tracks in one BIN and in their own BINs.
    for (bool one_bin : {true, false}) {
        SCOPED_TRACE(one_bin);
        // Without this the second round could pass on files left by the first.
        fs::remove_all(home);
        const auto img =
            disc(one_bin ? "one" : "many", files, "KOLVENAR2", pc_layout({150, 77, 300}, one_bin));
        import(img.cue);
        EXPECT_EQ(title(), "The PC CD and its music are in.");
        EXPECT_EQ(detail(), "");
        EXPECT_EQ(error(), 0);
        for (const auto &[name, rel] : fx::pc_cd_archive_paths())
            EXPECT_EQ(fx::read_file(home / "dos" / name), files.at(rel)) << name;
        EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2\n");
        // Archives and music are counted in the same total, and a finished import has to arrive at
        // it exactly.
        EXPECT_EQ(disc_import_status.done.load(), disc_import_status.total.load());
        EXPECT_TRUE(leftovers(home).empty());
        // The number in a file name is the CD track less one: CD track 2 becomes ast1.wav and CD
        // track 4 becomes ast3.wav. Three audio tracks therefore give neither ast0 nor ast4.
        EXPECT_FALSE(fs::exists(home / "music" / "ast0.wav")) << "track 1 is data";
        EXPECT_FALSE(fs::exists(home / "music" / "ast4.wav"));

        const uint32_t sectors[3] = {150, 77, 300};
        for (int t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            const fs::path wav = home / "music" / ("ast" + std::to_string(t + 1) + ".wav");
            const fx::Bytes b = fx::read_file(wav);
            // A raw audio sector has 2352 bytes, or 588 stereo frames of 4 bytes. Halving the rate
            // from 44100 to 22050 leaves 294 frames per sector.
            const uint32_t frames = sectors[t] * 294;
            // Division rounded up, since a partly filled last block is still written at full size.
            // For 150 sectors: (44100 + 2040) / 2041 = 22 blocks, so the file has 60 + 22 * 2048 =
            // 45116 bytes.
            const uint32_t blocks = (frames + 2040) / 2041;
            ASSERT_EQ(b.size(), 60u + blocks * 2048);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
            // The RIFF size leaves out its own 8 leading bytes, so the 60-byte header counts as
            // 52.
            EXPECT_EQ(le32(b, 4), 52 + blocks * 2048);
            EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
            // The usual 16 bytes of format fields, plus a 2-byte extension size and the 2-byte
            // count of frames per block checked further down.
            EXPECT_EQ(le32(b, 16), 20u);
            // 0x0011 is the WAVE format tag for IMA ADPCM.
            EXPECT_EQ(le16(b, 20), 0x0011);
            EXPECT_EQ(le16(b, 22), 2);
            EXPECT_EQ(le32(b, 24), 22050u);
            // Average bytes per second: 22050 * 2048 / 2041 = 22125.6, with the fraction dropped.
            EXPECT_EQ(le32(b, 28), 22125u);
            EXPECT_EQ(le16(b, 32), 2048);
            EXPECT_EQ(le16(b, 34), 4);
            EXPECT_EQ(le16(b, 36), 2);
            // A block of 2048 bytes spends 8 on two channel headers. The other 2040 hold 4080
            // four-bit codes, 2040 per channel, and the sample in the header makes 2041 frames.
            EXPECT_EQ(le16(b, 38), 2041);
            EXPECT_EQ(std::string(b.begin() + 40, b.begin() + 44), "fact");
            EXPECT_EQ(le32(b, 44), 4u);
            // The true length, without the padding of the last block: 22 blocks have room for
            // 44902 frames, of which 44100 are music. A player needs this to stop at the right
            // place.
            EXPECT_EQ(le32(b, 48), frames);
            EXPECT_EQ(std::string(b.begin() + 52, b.begin() + 56), "data");
            EXPECT_EQ(le32(b, 56), blocks * 2048);
            // A channel header is a 16-bit sample, the step index and a zero byte. The first block
            // follows the 60-byte header, so offset 62 is the left channel's index; nothing may
            // carry over from the track before.
            EXPECT_EQ(b[60 + 2], 0) << "each track starts with step index 0";
            EXPECT_EQ(b[60 + 3], 0);

            // ffmpeg decodes it to the CD audio halved in rate.
            const fs::path raw = work / "decoded.raw";
            const std::string cmd = "ffmpeg -v error -y -i " + fx::shell_quote(wav.string()) +
                                    " -f s16le -acodec pcm_s16le " + fx::shell_quote(raw.string());
            ASSERT_EQ(fx::run(cmd), 0) << cmd;
            const fx::Bytes pcm = fx::read_file(raw);
            // At least, not exactly: a decoder may also return the padding frames of the last
            // block. A decoded frame has 4 bytes.
            ASSERT_GE(pcm.size(), size_t{frames} * 4);
            double signal = 0, noise = 0;
            for (uint32_t f = 0; f < frames; ++f)
                for (int c = 0; c < 2; ++c) {
                    // The expected sample is the mean of two neighbouring source frames: output
                    // frame 10 comes from source frames 20 and 21. The division drops the
                    // fraction.
                    const int want = (fx::audio_sample(2 * f, c, t) + fx::audio_sample(2 * f + 1, c, t)) / 2;
                    // The cast to 16 bits restores the sign: bytes FF FF join to 65535 and become
                    // -1.
                    const int16_t got =
                        static_cast<int16_t>(pcm[4 * f + 2 * c] | pcm[4 * f + 2 * c + 1] << 8);
                    signal += double(want) * want;
                    noise += double(got - want) * (got - want);
                }
            // The ratio covers both channels together. The floor of 1 avoids a division by zero if
            // the decoded track matches perfectly.
            const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
            // ADPCM loses detail, so equality cannot be asked for. 20 dB means that the energy of
            // the error stays below a hundredth of the signal's.
            EXPECT_GT(snr, 20.0);
        }
    }
}

TEST_F(ImportTest, ExpansionAfterBaseReplacesTheArchives) {
    const auto base = fx::pc_cd_files("base");
    const auto exp = fx::pc_cd_files("exp");
    import(disc("base", base, "KOLVENAR2", pc_layout({20})).cue);
    ASSERT_EQ(title(), "The PC CD and its music are in.");
    // Kept to compare at the end. The expansion CD has no audio tracks, so its import must leave
    // the ripped music byte for byte as it was.
    const fx::Bytes music = fx::read_file(home / "music" / "ast1.wav");
    import(disc("exp", exp, "KOLVENAR2_X", pc_layout({})).cue);
    EXPECT_EQ(title(), "Quorith is in.");
    EXPECT_EQ(detail(), "");
    EXPECT_EQ(error(), 0);
    for (const auto &[name, rel] : fx::pc_cd_archive_paths())
        EXPECT_EQ(fx::read_file(home / "dos" / name), exp.at(rel)) << name;
    // SOURCE holds the label of the CD the archives came from and has to change together with
    // them.
    EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2_X\n");
    EXPECT_EQ(fx::read_file(home / "music" / "ast1.wav"), music);
}

TEST_F(ImportTest, ExpansionAloneAsksForTheMusic) {
    import(disc("exp", fx::pc_cd_files("exp"), "KOLVENAR2_X", pc_layout({})).cue);
    // The title is the same as after a base CD; what differs is the detail line, which asks for
    // the music because no base CD has supplied it.
    EXPECT_EQ(title(), "Quorith is in.");
    EXPECT_EQ(detail(), "For the music, drag the Selvane CD here too.");
}

TEST_F(ImportTest, BaseAfterExpansionKeepsTheArchivesAndAddsTheMusic) {
    const auto exp = fx::pc_cd_files("exp");
    import(disc("exp", exp, "KOLVENAR2_X", pc_layout({})).cue);
    ASSERT_EQ(title(), "Quorith is in.");
    // The PC data is complete only with the console disc's MAINDAT.KLV.
    import(disc("psx", fx::console_disc_files(), "PSX", PSX).cue);
    // A precondition for the next import: here the expansion is kept while the PC data is
    // complete. BaseAfterExpansionWithoutTheConsoleDiscKeepsTheExpansion covers the incomplete
    // state.
    ASSERT_TRUE(home_data_present(HOME_BUILD_PC));

    import(disc("base", fx::pc_cd_files("base"), "KOLVENAR2", pc_layout({40, 40})).cue);
    EXPECT_EQ(title(), "The music is in.");
    EXPECT_EQ(detail(), "Quorith's files are kept: they have both campaigns.");
    EXPECT_EQ(error(), 0);
    for (const auto &[name, rel] : fx::pc_cd_archive_paths())
        EXPECT_EQ(fx::read_file(home / "dos" / name), exp.at(rel)) << name;
    EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2_X\n");
    EXPECT_TRUE(fs::exists(home / "music" / "ast1.wav"));
    EXPECT_TRUE(fs::exists(home / "music" / "ast2.wav"));
    // Progress counts raw audio bytes alone: two tracks of 40 sectors make 80 * 2352 = 188160. The
    // base archives are not copied, so they must not be in the total, or the bar would stop short.
    EXPECT_EQ(disc_import_status.total.load(), 80.0 * 2352);

    // A CD with another label copies nothing and says so.
    import(disc("other", fx::pc_cd_files("other"), "SOMETHING", pc_layout({})).cue);
    EXPECT_EQ(title(), "Nothing was taken from this CD.");
    // One archive stands for the set here. The long path is where the fixture places MAINDAT.KLV
    // on the CD; the import finds it there and stores it flat in "dos".
    EXPECT_EQ(fx::read_file(home / "dos" / "MAINDAT.KLV"), exp.at("A/B/C/D/E/MAINDAT.KLV"));
}

TEST_F(ImportTest, HostileNamesNeverLeaveTheHomeFolder) {
    // A console disc built record by record: names that climb out, hold
    // separators or control characters, or are empty, next to MAINDAT.KLV.
    const fx::Bytes content = fx::file_content("m", 3000);
    // ISO 9660 names a folder's own record with the single byte 0 and its parent's with the byte
    // 1. The strings are built by length because a literal "\0" would turn into an empty string.
    // Both point to the root in sector 18.
    std::vector<fx::IsoRecord> root = {{std::string(1, '\0'), 18, 2048, true},
                                       {std::string(1, '\1'), 18, 2048, true}};
    // Eight records share one content, and the first is the only acceptable one, which gives the 7
    // skipped names reported below. ";1" is the empty case: nothing is left once the version
    // suffix is taken off.
    for (const char *name : {"MAINDAT.KLV;1", "../EVIL.KLV;1", "..", "SUB/EVIL.KLV", "A\\EVIL.KLV",
                             "BAD\x01.KLV", ";1", "C:EVIL"})
        root.push_back({name, 20, 3000, false});
    // Keys are sector numbers. The 3000 bytes of content fill sector 20 and run into sector 21.
    std::map<uint32_t, fx::Bytes> placed = {{18, fx::iso_dir_sector(root)}, {20, content}};
    const fx::Bytes cooked = fx::iso_build("PSX", 18, 2048, placed, 40);
    // A raw BIN without a cue sheet, so the import has to recognise the track's mode from the data
    // itself.
    fx::write_file(work / "hostile.bin", fx::wrap_raw(cooked, 2));
    import(work / "hostile.bin");
    EXPECT_EQ(title(), "The PSX disc is in.");
    EXPECT_EQ(detail(), "7 files with unsafe names were skipped.");
    EXPECT_EQ(fx::read_file(home / "disc" / "MAINDAT.KLV"), content);
    std::vector<std::string> names;
    // The walk starts at the work folder, which contains the home folder, so a file that climbed
    // out of "disc" or of home itself would be seen too.
    for (const auto &e : fs::recursive_directory_iterator(work.path()))
        names.push_back(e.path().filename().string());
    for (const std::string &n : names) EXPECT_EQ(n.find("EVIL"), std::string::npos) << n;
    // Folders are counted as well: a "SUB" or "A" made on the way to a bad name would fail this,
    // even if it were empty.
    size_t in_disc = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(home / "disc")) ++in_disc;
    EXPECT_EQ(in_disc, 1u);
}

TEST_F(ImportTest, FailedTracksReportTheirStatus) {
    // The second of eight audio tracks has lost its BIN. The tracks are taken
    // side by side; only the one before the failure in table order is kept.
    const auto img =
        disc("pc", fx::pc_cd_files("b"), "KOLVENAR2", pc_layout({10, 10, 10, 10, 10, 10, 10, 10}, false));
    // bins[0] is the data track and bins[1] is CD track 2, so this removes CD track 3, the source
    // of ast2.wav.
    fs::remove(img.bins[2]);
    import(img.cue);
    EXPECT_EQ(title(), "A music track could not be written.");
    EXPECT_EQ(detail(), "CD track 3: " + img.bins[2].string() + ": No such file or directory");
    EXPECT_EQ(error(), 1);
    EXPECT_TRUE(fs::exists(home / "music" / "ast1.wav"));
    // The BINs of CD tracks 4 to 9 are intact and their files may already have been finished by
    // other workers. They must be gone all the same, so that the music kept is an unbroken run
    // from the first track.
    for (int n = 2; n <= 8; ++n)
        EXPECT_FALSE(fs::exists(home / "music" / ("ast" + std::to_string(n) + ".wav"))) << n;
    EXPECT_TRUE(leftovers(home).empty());
}

// An image cut short: the track it ends in and the ones after it are reported
// and not kept; the tracks before it are whole.
TEST_F(ImportTest, ImageCutShortInItsMusicIsReported) {
    struct Case {
        const char *what;
        std::vector<uint32_t> audio; // sectors of audio tracks 2, 3, ...
        bool one_bin;
        size_t cut_bin;   // the BIN to shorten (0 holds the data track)
        int64_t kept;     // one BIN: the audio sectors left; else bytes taken off that BIN's end
        int failed_track; // the CD track reported; only the ones before it are kept
    };
    // In the first case 45 sectors are left: the 40 of track 2 and 5 of track 3. In the second, 80
    // cover tracks 2 and 3 exactly and track 4 has none. Taking 1000 bytes off a BIN leaves 1352
    // of its last sector, which must not pass as a whole one.
    const std::vector<Case> cases = {
        {"one BIN ending inside track 3 (track 4 lies wholly beyond it)", {40, 40, 40}, true, 0, 45, 3},
        {"one BIN ending where track 4 begins", {40, 40, 40}, true, 0, 80, 4},
        {"the last track's own BIN ending with part of a sector", {40, 40, 40}, false, 3, 1000, 4},
        // Track 2 fails last, after the short tracks beside it were taken: none of them is kept.
        {"the first track's own BIN cut while later tracks are taken",
         {400, 5, 5, 5, 5, 5, 5},
         false,
         1,
         1000,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        // The layouts differ from case to case, so BINs from the previous image must not lie
        // beside the new one.
        fs::remove_all(work / "pc");
        const auto img = disc("pc", fx::pc_cd_files("b"), "KOLVENAR2", pc_layout(c.audio, c.one_bin));
        const fs::path bin = img.bins[c.cut_bin];
        // With one BIN the data track comes first and its sectors are added to those kept; with
        // separate BINs the cut is taken from the end of the file.
        if (c.one_bin)
            fs::resize_file(bin, (img.track_sectors[0] + c.kept) * 2352);
        else
            fs::resize_file(bin, fs::file_size(bin) - c.kept);
        import(img.cue);
        EXPECT_EQ(title(), "A music track could not be written.");
        EXPECT_EQ(detail(), "CD track " + std::to_string(c.failed_track) + ": " + bin.string() +
                                ": the image ends before the track does");
        EXPECT_EQ(error(), 1);
        // Here t is the CD track, and its file is numbered one lower. With track 3 failed out of 2
        // to 4, ast1 must exist while ast2 and ast3 must not.
        for (int t = 2; t < 2 + static_cast<int>(c.audio.size()); ++t)
            EXPECT_EQ(fs::exists(home / "music" / ("ast" + std::to_string(t - 1) + ".wav")),
                      t < c.failed_track)
                << t;
        EXPECT_TRUE(leftovers(home).empty());
        // A failure in the music does not undo the archives, which have their own note and can be
        // used without it.
        EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2\n") << "the archives are whole";
    }
}

TEST_F(ImportTest, AbortLeavesNothingThatPassesAsImported) {
    const auto img = disc("psx", fx::console_disc_files(), "PSX", PSX);
    // The request is made before the run begins. The run has to obey it and not reset it at its
    // start.
    disc_import_request_abort();
    import(img.cue);
    EXPECT_EQ(title(), "A file could not be copied.");
    EXPECT_EQ(error(), 1);
    EXPECT_FALSE(fs::exists(home / "disc" / "MAINDAT.KLV"));
    EXPECT_FALSE(home_data_present(HOME_BUILD_CONSOLE));
    EXPECT_TRUE(leftovers(home).empty());

    // Music: the base CD after the expansion only rips; an abort keeps no short track.
    disc_import_clear_abort();
    import(img.cue);
    import(disc("exp", fx::pc_cd_files("exp"), "KOLVENAR2_X", pc_layout({})).cue);
    ASSERT_TRUE(home_data_present(HOME_BUILD_PC));
    // The console disc and the expansion are in by now, so the base CD's archives are not copied
    // and the abort meets the music.
    disc_import_request_abort();
    import(disc("base", fx::pc_cd_files("base"), "KOLVENAR2", pc_layout({30})).cue);
    EXPECT_EQ(title(), "A music track could not be written.");
    // An abort is reported with the file being written, relative to the home folder, whereas a
    // fault in the image is reported with the image's path.
    EXPECT_EQ(detail(), "CD track 2: music/ast1.wav: the import was stopped");
    EXPECT_FALSE(fs::exists(home / "music" / "ast1.wav"));
    EXPECT_TRUE(leftovers(home).empty());
}

TEST_F(ImportTest, AbortMidCopyOnTheImportThread) {
    auto files = fx::console_disc_files();
    // 48 MiB, so that the copy is likely to be still running when the abort is sent.
    files["MAINDAT.KLV"] = fx::file_content("big", 48 << 20);
    const auto img = disc("psx", files, "PSX", PSX);
    disc_set_image_path(img.cue.c_str());
    // The import runs on its own thread here. Both waits below test busy, so it has to be up by
    // the time this call returns, or they would end at once.
    ASSERT_EQ(disc_import_start(), 0);
    while (disc_import_busy() && disc_import_status.done.load() < (1 << 20)) SDL_Delay(1);
    // Sent once 1 MiB has been counted, or when the import has ended already. Waiting for progress
    // makes the abort land inside the copy and not before it.
    disc_import_request_abort();
    while (disc_import_busy()) SDL_Delay(10);
    // Cleared after busy has dropped; any earlier and the import thread might miss the request and
    // carry on.
    disc_import_clear_abort();
    char t[IMPORT_TEXT_SIZE], d[IMPORT_TEXT_SIZE];
    uint8_t err = 0;
    // Both text buffers must have room for IMPORT_TEXT_SIZE bytes. The read comes after the thread
    // is done, so the result is final.
    disc_import_read_status(t, d, &err);
    EXPECT_TRUE(leftovers(home).empty());
    // Either the abort came in time and nothing passes as imported, or the copy was already whole.
    if (err) {
        EXPECT_STREQ(t, "A file could not be copied.");
        EXPECT_FALSE(fs::exists(home / "disc" / "MAINDAT.KLV"));
    } else {
        EXPECT_EQ(fx::read_file(home / "disc" / "MAINDAT.KLV"), files["MAINDAT.KLV"]);
    }
}

TEST_F(ImportTest, StatusTextsAndPathsAreCutAndTerminated) {
    // The one component of 1500 letters is too long for the path buffer and also for a file name
    // on common file systems, so opening it fails even after the cut.
    const std::string longpath = (work / std::string(1500, 'x')).string();
    disc_set_dropped_path(longpath.c_str());
    // A drop leaves a single start request, and taking it uses it up, so one drop cannot start two
    // imports.
    EXPECT_TRUE(disc_take_start_request());
    EXPECT_FALSE(disc_take_start_request());
    // The buffer has 1024 bytes, the last being the terminator.
    EXPECT_EQ(std::strlen(disc_import_status.image_path), 1023u);
    // The import helper is not used, because it would set the image path again and replace the
    // dropped one.
    disc_import_status.busy.store(1);
    disc_import_run();
    EXPECT_EQ(title(), "The disc image cannot be read.");
    EXPECT_EQ(detail().size(), size_t{IMPORT_TEXT_SIZE - 1});
    // When path and reason do not fit together, the path is shortened and the reason stays
    // readable.
    EXPECT_TRUE(detail().ends_with("xxx: File name too long")) << "the reason is kept whole";
    // A detail longer than its buffer (the image path) is cut and still terminated.
    const auto img = disc("p", {{"X.DAT", fx::file_content("x", 10)}}, "V", PSX);
    // Two hundred letters are within the usual 255-byte limit for a name, so this image opens and
    // is refused for its content. The path alone then overfills the detail text.
    const fs::path deep = work / std::string(200, 'd');
    fs::create_directories(deep);
    fs::copy(img.bins[0], deep / "g.bin");
    import(deep / "g.bin");
    EXPECT_EQ(title(), "This PlayStation disc is not Kolvenar II: The Umbrion.");
    EXPECT_EQ(detail().size(), size_t{IMPORT_TEXT_SIZE - 1});
    // With no reason to append, the cut is at the end and the start of the path survives.
    EXPECT_EQ(detail(), (deep / "g.bin").string().substr(0, IMPORT_TEXT_SIZE - 1));
}

TEST(MusicEncoder, BlocksFollowTheWaveImaLayout) {
    // A constant signal: the header sample is the value, every code is 0 or
    // close to it once the step has shrunk, and the step index is carried over.
    MusicEncoder enc;
    disc_music_begin(&enc);
    uint8_t sector[2352];
    // 588 frames of two 16-bit samples fill the 2352 bytes. Averaging equal neighbours changes
    // nothing, so the halved signal is constant as well.
    for (int i = 0; i < 588; ++i) {
        const int16_t l = 1000, r = -2000;
        std::memcpy(sector + 4 * i, &l, 2);
        std::memcpy(sector + 4 * i + 2, &r, 2);
    }
    uint8_t block[2048];
    int produced = 0;
    // Six sectors give 1764 frames, too few for a block. The seventh takes the count past 2041,
    // completes the block and leaves 17 frames for the next.
    for (int s = 0; s < 7; ++s) produced += disc_music_add_sector(&enc, sector, block);
    ASSERT_EQ(produced, 1) << "7 x 294 = 2058 frames fill one block";
    EXPECT_EQ(enc.fill, 2058 - 2041);
    // This counts all frames taken in, including the 17 still waiting, and is not reset when a
    // block is complete.
    EXPECT_EQ(enc.taken, 2058u);
    EXPECT_EQ(int16_t(block[0] | block[1] << 8), 1000);
    EXPECT_EQ(block[2], 0);
    // The right channel's header follows the left one's 4 bytes, and the codes start at byte 8.
    EXPECT_EQ(int16_t(block[4] | block[5] << 8), -2000);
    // The signal does not move away from the header sample, so the difference is zero at each step
    // and so is the code.
    for (int i = 8; i < 2048; ++i) ASSERT_EQ(block[i], 0) << i;
    // The 17 waiting frames are padded to a full second block. Calling it again finds nothing
    // waiting and returns false, so a track that ends on a block boundary gets no empty block.
    ASSERT_TRUE(disc_music_finish(&enc, block));
    EXPECT_EQ(enc.blocks, 2u);
    EXPECT_FALSE(disc_music_finish(&enc, block));
}

// The base CD for its music after the expansion, before the console disc is
// in: the expansion's own files in "dos" decide, and they stay.
TEST_F(ImportTest, BaseAfterExpansionWithoutTheConsoleDiscKeepsTheExpansion) {
    const auto exp = fx::pc_cd_files("exp");
    import(disc("exp", exp, "KOLVENAR2_X", pc_layout({})).cue);
    ASSERT_EQ(title(), "Quorith is in.");
    // Shows that the choice below cannot rest on the PC data being complete: it is not, and the
    // expansion must be kept even so.
    ASSERT_FALSE(home_data_present(HOME_BUILD_PC));
    import(disc("base", fx::pc_cd_files("base"), "KOLVENAR2", pc_layout({20})).cue);
    EXPECT_EQ(title(), "The music is in.");
    EXPECT_EQ(detail(), "Quorith's files are kept: they have both campaigns.");
    for (const auto &[name, rel] : fx::pc_cd_archive_paths())
        EXPECT_TRUE(fx::read_file(home / "dos" / name) == exp.at(rel)) << name << " is the expansion's";
    EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2_X\n");
    EXPECT_TRUE(fs::exists(home / "music" / "ast1.wav"));

    // Without the expansion's archives, its note alone keeps nothing: the base CD is copied.
    fs::remove(home / "dos" / "REZDAT.KLV");
    import(disc("base", fx::pc_cd_files("base"), "KOLVENAR2", pc_layout({20})).cue);
    EXPECT_EQ(title(), "The PC CD and its music are in.");
    EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2\n");
}

// A copy that fails part-way leaves the set that was there whole, never a mix
// of two CDs' archives that the data test would take for complete.
TEST_F(ImportTest, FailedCopyKeepsThePreviousSetWhole) {
    const auto base = fx::pc_cd_files("base");
    import(disc("base", base, "KOLVENAR2", pc_layout({})).cue);
    ASSERT_EQ(title(), "The PC CD and its music are in.");
    const auto img = disc("exp", fx::pc_cd_files("exp"), "KOLVENAR2_X", pc_layout({}));
    // Cut the image where the archive placed last begins, so others are copied before it fails.
    ASSERT_TRUE(disc_open_image(img.cue.c_str()));
    // The test uses the importer's own reader to learn where the archives lie, so it does not
    // depend on how the ISO tool orders files.
    IsoVolume vol;
    ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
    IsoEntry slots[DISC_ARCHIVE_SLOTS] = {};
    disc_find_archives(&disc_tracks[0], vol.root_extent, vol.root_size, 0, slots);
    // The reader is shared with the import, so it is closed before the image is shortened and
    // imported.
    disc_close_reader();
    // Picks the slot that starts furthest into the image. Everything in front of it stays readable
    // after the cut.
    int last = 0;
    for (int s = 1; s < DISC_ARCHIVE_SLOTS; ++s)
        if (slots[s].extent > slots[last].extent) last = s;
    ASSERT_NE(last, 0) << "an archive is copied before the one that fails";
    // An extent is a sector number and raw sectors have 2352 bytes, so an archive at sector 100
    // would put the cut at byte 235200, its very first byte.
    fs::resize_file(img.bins[0], uint64_t{slots[last].extent} * 2352);

    import(img.cue);
    EXPECT_EQ(title(), "A file could not be copied.");
    EXPECT_EQ(detail(), img.bins[0].string() + ": the image is cut short");
    EXPECT_EQ(error(), 1);
    // The new archives that were copied before the failure must not have replaced the old ones. A
    // plain truth test keeps whole archives out of the failure message.
    for (const auto &[name, rel] : fx::pc_cd_archive_paths())
        EXPECT_TRUE(fx::read_file(home / "dos" / name) == base.at(rel)) << name << " is the base CD's";
    EXPECT_EQ(fx::read_text(home / "dos" / "SOURCE"), "KOLVENAR2\n");
    EXPECT_TRUE(leftovers(home).empty());
}

// Every failure to read the image or to write into the home folder names the
// path and the system's reason.
TEST_F(ImportTest, FailuresNameThePathAndTheReason) {
    const bool root = geteuid() == 0; // permissions do not bind root
    const auto psx = disc("psx", fx::console_disc_files(), "PSX", PSX);
    fs::create_directories(work / "folder.cue");
    fx::write_file(work / "locked.iso", fx::Bytes(40 * 2048, 0));
    fs::permissions(work / "locked.iso", fs::perms::none);
    fx::write_file(work / "a-file", fx::bytes_of("not a folder"));
    struct Case {
        const char *what;
        fs::path image;
        std::string home;            // MORVO_VASK_HOME ("" keeps the test's own)
        std::function<void()> setup; // prepares the home folder
        std::string title, detail;
        bool needs_permissions;
    };
    const std::string home_text = home.string() + "/";
    const std::vector<Case> cases = {
        {"a missing image",
         work / "none.cue",
         "",
         {},
         "The disc image cannot be read.",
         (work / "none.cue").string() + ": No such file or directory",
         false},
        {"a folder",
         work / "folder.cue",
         "",
         {},
         "The disc image cannot be read.",
         (work / "folder.cue").string() + ": Is a directory",
         false},
        {"an unreadable image",
         work / "locked.iso",
         "",
         {},
         "The disc image cannot be read.",
         (work / "locked.iso").string() + ": Permission denied",
         true},
        {"a home folder that is a file",
         psx.cue,
         (work / "a-file").string(),
         {},
         "A file could not be copied.",
         (work / "a-file").string() + "/disc: Not a directory",
         false},
        {"a home folder that is read-only", psx.cue, "",
         [&] {
             // The folder has to exist before its write permission is removed. What fails is then
             // the making of "disc" inside it.
             fs::create_directories(home);
             fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "A file could not be copied.", home_text + "disc: Permission denied", true},
        {"a full disc", psx.cue, "",
         [&] {
             fs::create_directories(home / "disc");
             // A copy is written under the ".part" name first. The link sends those writes to
             // /dev/full, which refuses them as a full disc would.
             fs::create_symlink("/dev/full", home / "disc" / "MAINDAT.KLV.part");
         },
         "A file could not be copied.", "disc/MAINDAT.KLV: No space left on device", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_permissions && root) {
            std::printf("(as root, permissions do not bind: \"%s\" not checked)\n", c.what);
            continue;
        }
        // The case is recognised by its expected text, so changing that text means changing this
        // test too.
        if (c.image == psx.cue && c.detail.find("No space") != std::string::npos &&
            !fs::exists("/dev/full")) {
            std::printf("(no /dev/full here: \"%s\" not checked)\n", c.what);
            continue;
        }
        // Holds the other home folder for this round alone; the optional is destroyed at the end
        // of the loop body, before the next case.
        std::optional<fx::ScopedEnv> other;
        if (!c.home.empty()) other.emplace("MORVO_VASK_HOME", c.home);
        // The reset comes after the variable is changed and before the import, so a folder
        // remembered from the previous case is not used again.
        home_reset_for_tests();
        if (c.setup) c.setup();
        import(c.image);
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(detail(), c.detail);
        EXPECT_EQ(error(), 1);
        std::error_code ec;
        // Write permission is given back first, as a read-only folder could not be emptied. Errors
        // are ignored because some cases never create this folder.
        fs::permissions(home, fs::perms::owner_all, ec);
        fs::remove_all(home, ec);
    }
    home_reset_for_tests();
}

TEST_F(ImportTest, HomeFolderWithMissingParentsIsMade) {
    // A second override on top of the fixture's. As a local it is destroyed before the fixture's
    // members, so the two are undone in reverse order.
    fx::ScopedEnv deep("MORVO_VASK_HOME", (work / "a" / "b" / "c" / "home").string());
    home_reset_for_tests();
    import(disc("psx", fx::console_disc_files(), "PSX", PSX).cue);
    EXPECT_EQ(title(), "The PSX disc is in.");
    EXPECT_TRUE(fs::exists(work / "a" / "b" / "c" / "home" / "disc" / "MAINDAT.KLV"));
}

// Music workers add their progress at the same time: no update may be lost.
TEST(ImportProgress, AddsFromManyThreadsLoseNothing) {
    disc_import_status.done.store(0);
    // The sum is 8 * 20000 * 2352 = 376320000, far below 2^53, so a double holds it exactly and
    // one lost addition would show.
    constexpr int THREADS = 8, ADDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < ADDS; ++i) disc_import_add_progress(2352);
        });
    // All threads must have ended before the total is read, or additions still to come would look
    // like lost ones.
    for (auto &t : threads) t.join();
    EXPECT_EQ(disc_import_status.done.load(), double{THREADS} * ADDS * 2352);
}
