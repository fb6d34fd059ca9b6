// Disc images: CUE sheets, image resolution, raw and cooked sectors, ISO 9660
// directories (including hostile ones) and the PC archive search.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

#include "host/disc.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Bytes in a raw sector. The type is 64 bits wide because a test multiplies it by sector numbers
// around 2,000,000, and that product does not fit in 32 bits.
constexpr uint64_t R = 2352;

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// before a parser opens it.
void write_text(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A sparse file of the given size in bytes.
void sized_file(const fs::path &p, uint64_t bytes) {
    // resize_file works on an existing file, so an empty one is made first; growing it then gives
    // zero bytes without writing them out, which keeps the multi-gigabyte case cheap.
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, bytes);
}

// One expected row of the track table. Its file is compared as a full path below the case's
// folder, so the letter case must be that of the file on disc.
struct TrackWant {
    std::string file; // file name within the sheet's folder
    // Mode 0 is audio, 1 is MODE1/2352, 2 is MODE2/2352 and 3 is MODE1/2048. Start and end are
    // sectors counted from the beginning of the track's own file; end is exclusive, or -1 when the
    // file is missing.
    int number, mode, start, end;
};

// A sheet, the files to create beside it before parsing, and the rows expected in sheet order. An
// empty track list would mean that the parser must return false.
struct CueCase {
    const char *what;
    std::string sheet;
    std::map<std::string, uint64_t> files; // name -> size in bytes
    std::vector<TrackWant> tracks;
};

// The two records that open an ISO 9660 directory, for the folder itself and its parent. Their
// identifiers are the single bytes 0 and 1; the strings are built by count because a literal "\0"
// would turn into an empty string. Each record takes 34 bytes, which the offsets computed in the
// tests below rely on.
std::vector<fx::IsoRecord> dots(uint32_t self, uint32_t parent) {
    return {{std::string(1, '\0'), self, 2048, true}, {std::string(1, '\1'), parent, 2048, true}};
}

// Reads into a buffer of full capacity and cuts it down to the count returned, so the size of the
// result is the number of entries listed.
std::vector<IsoEntry> list(const CueTrack *t, uint32_t extent, uint32_t size) {
    std::vector<IsoEntry> e(DISC_DIR_ENTRIES);
    e.resize(disc_read_dir(t, extent, size, e.data()));
    return e;
}

// A cooked image file with the given directory sectors; root at sector 18.
fs::path hostile_iso(const fx::TempDir &tmp, const std::map<uint32_t, fx::Bytes> &sectors,
                     uint32_t root_size = 2048, uint32_t total = 40) {
    const fs::path p = tmp / "hostile.iso";
    fx::write_file(p, fx::iso_build("HOSTILE", 18, root_size, sectors, total));
    return p;
}

} // namespace

// Each case gets a folder of its own, so a file left by one case cannot satisfy a name looked up
// by another.
TEST(DiscCue, SheetTable) {
    // Times are minutes:seconds:frames at 75 sectors a second: 02:03:04 is (2 * 60 + 3) * 75 + 4 =
    // 9229, and 00:12:00 is 900. An end taken from a file's size counts whole sectors, so 300 * R
    // + 100 bytes give 300. In the impossible-time case both starts stay 0, so the first track
    // ends where the second starts, at 0. The case with both a.bin and A.BIN needs a file system
    // that tells letter case apart; the sizes 30 and 5 show which file was taken.
    const std::vector<CueCase> cases = {
        {"INDEX 01 02:03:04 gives sector 9229; INDEX 00 is ignored",
         "FILE \"a.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 02:03:04\n",
         {{"a.bin", 10000 * R}},
         {{"a.bin", 1, 1, 9229, 10000}}},
        {"two tracks in one BIN: the first ends where the second starts",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\n"
         "INDEX 01 00:12:00\n",
         {{"a.bin", 2000 * R}},
         {{"a.bin", 1, 2, 0, 900}, {"a.bin", 2, 0, 900, 2000}}},
        {"one BIN per track: each ends at its own file's end",
         "FILE \"t1.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\nFILE \"t2.bin\" BINARY\n"
         " TRACK 02 AUDIO\n  INDEX 01 00:00:00\n",
         {{"t1.bin", 300 * R + 100}, {"t2.bin", 77 * R}},
         {{"t1.bin", 1, 1, 0, 300}, {"t2.bin", 2, 0, 0, 77}}},
        {"an indented FILE with a quoted name with spaces, CR LF line ends",
         "\t  FILE \"Track 01.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n",
         {{"Track 01.bin", 40 * R}},
         {{"Track 01.bin", 1, 1, 0, 40}}},
        {"a FILE name without quotes, with spaces or not, up to its type",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nFILE Track 02.bin BINARY\nTRACK 02 AUDIO\nFILE c.bin\n"
         "TRACK 03 AUDIO\n",
         {{"a.bin", 50 * R}, {"Track 02.bin", 20 * R}, {"c.bin", 7 * R}},
         {{"a.bin", 1, 1, 0, 50}, {"Track 02.bin", 2, 0, 0, 20}, {"c.bin", 3, 0, 0, 7}}},
        {"keywords and types in any letter case",
         "file \"a.bin\" binary\n  Track 01 mode2/2352\n    index 01 00:00:00\n  track 02 Audio\n"
         "    INDEX 00 00:00:08\n    Index 01 00:00:10\nFile \"c.iso\" Binary\ntrack 03 mode1/2048\n",
         {{"a.bin", 50 * R}, {"c.iso", 100 * 2048}},
         {{"a.bin", 1, 2, 0, 10}, {"a.bin", 2, 0, 10, 50}, {"c.iso", 3, 3, 0, 100}}},
        {"a FILE name whose letter case differs from the file on disc",
         "FILE \"GAME.BIN\" BINARY\nTRACK 01 MODE1/2352\nFILE \"Other.Bin\" BINARY\nTRACK 02 AUDIO\n",
         {{"game.bin", 30 * R}, {"other.bin", 4 * R}},
         {{"game.bin", 1, 1, 0, 30}, {"other.bin", 2, 0, 0, 4}}},
        {"the exact name wins over one that differs only in case",
         "FILE \"A.BIN\" BINARY\nTRACK 01 MODE1/2352\n",
         {{"a.bin", 30 * R}, {"A.BIN", 5 * R}},
         {{"A.BIN", 1, 1, 0, 5}}},
        {"an absolute FILE path, and one whose case differs",
         "FILE \"@/bins/x.bin\" BINARY\nTRACK 01 MODE1/2352\nFILE @/bins/Y.BIN BINARY\nTRACK 02 AUDIO\n",
         {{"bins/x.bin", 12 * R}, {"bins/y.bin", 3 * R}},
         {{"bins/x.bin", 1, 1, 0, 12}, {"bins/y.bin", 2, 0, 0, 3}}},
        {"an absolute path from another machine finds the file beside the sheet",
         "FILE \"C:\\Rips\\Game.bin\" BINARY\nTRACK 01 MODE1/2352\nFILE \"/home/old/t2.bin\" BINARY\n"
         "TRACK 02 AUDIO\n",
         {{"game.bin", 30 * R}, {"t2.bin", 9 * R}},
         {{"game.bin", 1, 1, 0, 30}, {"t2.bin", 2, 0, 0, 9}}},
        {"a word that only begins like a keyword, and an unclosed quote, change nothing",
         "FILE \"a.bin\" BINARY\nFILEX \"b.bin\" BINARY\nFILE \"b.bin BINARY\nTRACKS 09 AUDIO\n"
         "TRACK 01 MODE1/2352\n",
         {{"a.bin", 20 * R}, {"b.bin", 5 * R}},
         {{"a.bin", 1, 1, 0, 20}}},
        {"a missing BIN gives end -1",
         "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {},
         {{"gone.bin", 1, 1, 0, -1}}},
        {"MODE1/2048 declares cooked sectors",
         "FILE \"c.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n",
         {{"c.iso", 100 * 2048}},
         {{"c.iso", 1, 3, 0, 100}}},
        {"an impossible time leaves the start at 0",
         "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:99:00\nTRACK 02 AUDIO\nINDEX 01 "
         "999999:00:00\n",
         {{"a.bin", 20 * R}},
         {{"a.bin", 1, 1, 0, 0}, {"a.bin", 2, 0, 0, 20}}},
        {"INDEX before any TRACK and unknown lines are ignored",
         "REM hello\nINDEX 01 00:00:05\nCATALOG 0000000000000\nFILE \"a.bin\" BINARY\nTRACK 01 MODE1/2352\n",
         {{"a.bin", 20 * R}},
         {{"a.bin", 1, 1, 0, 20}}},
    };
    for (const CueCase &c : cases) {
        SCOPED_TRACE(c.what);
        fx::TempDir tmp;
        for (const auto &[name, size] : c.files) {
            // Some names hold a folder, such as "bins/x.bin", which must exist before the file can
            // be made.
            fs::create_directories((tmp / name).parent_path());
            sized_file(tmp / name, size);
        }
        std::string sheet = c.sheet; // "@" stands for the case's own folder
        // Replaces every "@" in turn. The search restarts from the beginning each time, so the
        // loop ends on condition that the temporary folder's own path holds no "@".
        for (size_t at; (at = sheet.find('@')) != std::string::npos;)
            sheet.replace(at, 1, tmp.path().string());
        write_text(tmp / "game.cue", sheet);
        // The parser's result must agree with the table: true exactly when at least one track is
        // expected. A sheet whose BIN is missing still counts as parsed.
        ASSERT_EQ(disc_parse_cue((tmp / "game.cue").c_str()), !c.tracks.empty());
        // Stops the case here on a wrong count, because the loop below indexes the global table by
        // the expected number of rows.
        ASSERT_EQ(disc_track_count, static_cast<int>(c.tracks.size()));
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const TrackWant &w = c.tracks[i];
            const CueTrack &t = disc_tracks[i];
            EXPECT_EQ(std::string(t.path), (tmp / w.file).string()) << i;
            EXPECT_EQ(t.number, w.number) << i;
            EXPECT_EQ(t.mode, w.mode) << i;
            EXPECT_EQ(t.start, w.start) << i;
            EXPECT_EQ(t.end, w.end) << i;
        }
    }
}

// A full table is no error: the surplus tracks are dropped and the parse still succeeds. A sheet
// with a FILE but no TRACK, and a sheet that does not exist, both give false.
TEST(DiscCue, AtMost99TracksAndNoTrackIsFalse) {
    fx::TempDir tmp;
    sized_file(tmp / "a.bin", 200 * R);
    std::string sheet = "FILE \"a.bin\" BINARY\n";
    for (int i = 1; i <= 120; ++i) sheet += "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 00:00:0" + "0\n";
    write_text(tmp / "many.cue", sheet);
    EXPECT_TRUE(disc_parse_cue((tmp / "many.cue").c_str()));
    EXPECT_EQ(disc_track_count, DISC_MAX_TRACKS);
    write_text(tmp / "none.cue", "REM nothing\nFILE \"a.bin\" BINARY\n");
    EXPECT_FALSE(disc_parse_cue((tmp / "none.cue").c_str()));
    EXPECT_FALSE(disc_parse_cue((tmp / "missing.cue").c_str()));
}

// Four ways to name one image: a sheet with an upper-case extension, a sheet, the BIN beside its
// sheet, and the bare name without an extension. The BIN is all zeros and shows no sector mode of
// its own, so the mode 2 result can come from the sheet alone. The end confirms it: 100 raw
// sectors are 235,200 bytes, which would count as 114 sectors of 2048.
TEST(DiscImage, ResolvesSheetsAndSingleImages) {
    fx::TempDir tmp;
    sized_file(tmp / "game.bin", 100 * R);
    const std::string sheet = "FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
    write_text(tmp / "game.cue", sheet);
    write_text(tmp / "UPPER.CUE", sheet);
    for (const char *name : {"UPPER.CUE", "game.cue", "game.bin", "game"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(disc_open_image((tmp / name).c_str()));
        ASSERT_EQ(disc_track_count, 1);
        EXPECT_EQ(disc_tracks[0].mode, DISC_MODE_RAW2) << "read through the sheet";
        EXPECT_EQ(disc_tracks[0].end, 100);
    }
}

// The same volume is stored in three layouts without any sheet, and both raw images share the
// extension .img, so the mode has to be found from the contents. Each sector is then compared with
// the cooked file, which serves as the reference.
TEST(DiscImage, RawMode1RawMode2AndCookedReadTheSameUserData) {
    fx::TempDir tmp;
    fx::write_tree(tmp / "src", {{"README.TXT", fx::file_content("r", 9000)}});
    fx::make_iso(tmp / "src", "VOL", tmp / "cooked.iso");
    const fx::Bytes cooked = fx::read_file(tmp / "cooked.iso");
    fx::write_file(tmp / "raw1.img", fx::wrap_raw(cooked, 1));
    fx::write_file(tmp / "raw2.img", fx::wrap_raw(cooked, 2));
    const uint32_t sectors = static_cast<uint32_t>(cooked.size() / 2048);
    const std::vector<std::pair<const char *, int>> images = {
        {"cooked.iso", DISC_MODE_COOKED}, {"raw1.img", DISC_MODE_RAW1}, {"raw2.img", DISC_MODE_RAW2}};
    for (const auto &[name, mode] : images) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(disc_open_image((tmp / name).c_str()));
        ASSERT_EQ(disc_track_count, 1);
        EXPECT_EQ(disc_tracks[0].mode, mode);
        EXPECT_EQ(disc_tracks[0].number, 1);
        EXPECT_EQ(disc_tracks[0].end, static_cast<int>(sectors));
        uint8_t s[2048];
        for (uint32_t i = 0; i < sectors; ++i) {
            ASSERT_TRUE(disc_read_user_sector(&disc_tracks[0], i, s)) << i;
            ASSERT_EQ(std::memcmp(s, cooked.data() + size_t{i} * 2048, 2048), 0) << i;
        }
        // Valid sector numbers run from 0 to sectors - 1, so the count itself is the first one
        // that must be refused.
        EXPECT_FALSE(disc_read_user_sector(&disc_tracks[0], sectors, s)) << "past the end";
        IsoVolume vol;
        ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
        EXPECT_STREQ(vol.label, "VOL");
    }
}

// An ISO 9660 volume descriptor sits in sector 16, so an image needs at least 17 sectors to hold
// one. This checks both sides of that limit, 16 and 17.
TEST(DiscImage, SixteenSectorsOrFewerAreRefused) {
    fx::TempDir tmp;
    sized_file(tmp / "small.iso", 16 * 2048);
    EXPECT_FALSE(disc_open_image((tmp / "small.iso").c_str()));
    sized_file(tmp / "ok.iso", 17 * 2048);
    EXPECT_TRUE(disc_open_image((tmp / "ok.iso").c_str()));
    // 17 raw sectors are 39,984 bytes, which would pass as 19 cooked sectors; the mode and the end
    // of 17 below show that the raw layout was recognised.
    fx::write_file(tmp / "raw.bin", fx::wrap_raw(fx::Bytes(17 * 2048, 0), 1));
    ASSERT_TRUE(disc_open_image((tmp / "raw.bin").c_str()));
    EXPECT_EQ(disc_tracks[0].mode, DISC_MODE_RAW1);
    EXPECT_EQ(disc_tracks[0].end, 17);
    // 16 raw sectors have no sector 16 to show a sync pattern: read as cooked they are 18
    // sectors, accepted here and refused later for want of a volume descriptor.
    EXPECT_FALSE(disc_open_image((tmp / "missing.iso").c_str()));
}

// Sector 2,000,003 lies at byte 4,704,007,056, above the 32-bit limit of 4,294,967,296. An offset
// cut to 32 bits would land at 409,039,760, inside the zero-filled part of the file, and the
// comparison of contents would fail.
TEST(DiscImage, SectorOffsetsBeyondFourGigabytes) {
    fx::TempDir tmp;
    // A track that starts at sector 2,000,000 of its BIN (about 4.7 GB in), sparse.
    const uint64_t first = 2000000;
    sized_file(tmp / "big.bin", (first + 20) * R);
    {
        std::FILE *f = std::fopen((tmp / "big.bin").c_str(), "r+b");
        ASSERT_TRUE(f);
        // fseeko takes an off_t, which can hold this offset where the long of plain fseek may not
        // on every platform.
        ASSERT_EQ(fseeko(f, static_cast<off_t>((first + 3) * R), SEEK_SET), 0);
        const fx::Bytes user = fx::file_content("far", 2048);
        fx::write_raw_sector(f, user.data(), 1, 3);
        // Closing flushes the sector to the file before the reader opens it through its own
        // handle.
        std::fclose(f);
    }
    // 2,000,000 sectors are 444 minutes, 26 seconds and 50 frames, so the parser has to accept a
    // minutes field of three digits, more than a real disc would need.
    write_text(tmp / "big.cue",
               "FILE \"big.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
               "INDEX 01 " +
                   fx::msf(first) + "\n");
    ASSERT_TRUE(disc_open_image((tmp / "big.cue").c_str()));
    ASSERT_EQ(disc_track_count, 2);
    EXPECT_EQ(disc_tracks[1].start, static_cast<int>(first));
    EXPECT_EQ(disc_tracks[1].end, static_cast<int>(first + 20));
    uint8_t s[2048];
    // Sector numbers count from the track's start: 3 here means sector 2,000,003 of the file,
    // where the marked data was written.
    ASSERT_TRUE(disc_read_user_sector(&disc_tracks[1], 3, s));
    EXPECT_EQ(fx::Bytes(s, s + 2048), fx::file_content("far", 2048));
    // The file exists and the sector lies within the track, so the refusal comes from the track's
    // mode.
    EXPECT_FALSE(disc_read_user_sector(&disc_tracks[0], 0, s)) << "audio is not read as data";
}

// Opening succeeds because the sheet itself can be read; the missing BIN shows up as an end of -1
// and as a failed read. Code that uses the table must therefore expect an end below the start.
TEST(DiscImage, TrackWhoseFileCannotBeOpenedFailsReads) {
    fx::TempDir tmp;
    write_text(tmp / "g.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    ASSERT_TRUE(disc_open_image((tmp / "g.cue").c_str()));
    uint8_t s[2048];
    EXPECT_EQ(disc_tracks[0].end, -1);
    EXPECT_FALSE(disc_read_user_sector(&disc_tracks[0], 16, s));
}

TEST(DiscIso, ListingOfAnXorrisoImage) {
    fx::TempDir tmp;
    fx::write_tree(tmp / "src", {{"readme.txt", fx::file_content("r", 10)},
                                 {"MAINDAT.KLV", fx::file_content("m", 5000)},
                                 {"sub/inner.dat", fx::file_content("i", 1)}});
    fx::make_iso(tmp / "src", "KOLVENAR2", tmp / "a.iso");
    ASSERT_TRUE(disc_open_image((tmp / "a.iso").c_str()));
    IsoVolume vol;
    ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
    EXPECT_STREQ(vol.label, "KOLVENAR2");
    std::map<std::string, IsoEntry> byname;
    // Entries are keyed by name, so the order in which the image lists them does not matter here.
    for (const IsoEntry &e : list(&disc_tracks[0], vol.root_extent, vol.root_size)) byname[e.name] = e;
    ASSERT_EQ(byname.size(), 3u) << "no entries for the directory itself or its parent";
    ASSERT_TRUE(byname.count("README.TXT"));
    // Looking up a missing name in the map adds a zeroed entry, so an absent file fails these
    // checks on size or kind instead of crashing.
    EXPECT_EQ(byname["README.TXT"].size, 10u);
    EXPECT_EQ(byname["MAINDAT.KLV"].size, 5000u);
    EXPECT_EQ(byname["MAINDAT.KLV"].is_dir, 0);
    EXPECT_EQ(byname["SUB"].is_dir, 1);
}

// A directory of several sectors, as xorriso writes it, is read whole.
TEST(DiscIso, XorrisoDirectoryOfSeveralSectors) {
    fx::TempDir tmp;
    std::map<std::string, fx::Bytes> files;
    // A record is 33 bytes plus its name, padded to an even length, so a 12-character name takes
    // at least 46. 150 of them need 6,900 bytes or more, beyond three sectors, and the walk has to
    // step over the padding at each sector's end.
    for (int i = 0; i < 150; ++i)
        files["sub/FILE" + std::to_string(1000 + i) + ".DAT"] = fx::file_content("f", 1);
    fx::write_tree(tmp / "src", files);
    fx::make_iso(tmp / "src", "MANY", tmp / "many.iso");
    ASSERT_TRUE(disc_open_image((tmp / "many.iso").c_str()));
    IsoVolume vol;
    ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
    const auto root = list(&disc_tracks[0], vol.root_extent, vol.root_size);
    ASSERT_EQ(root.size(), 1u);
    ASSERT_GT(root[0].size, 2048u) << "the folder spans several sectors";
    const auto sub = list(&disc_tracks[0], root[0].extent, root[0].size);
    ASSERT_EQ(sub.size(), 150u);
    // The names count up from 1000, so the last entry being 1149 shows that the final sector was
    // read and the order kept.
    EXPECT_STREQ(sub[149].name, "FILE1149.DAT");
}

// Damages single bytes of well-formed directory sectors. Byte 0 of a record is its length and byte
// 32 the length of its identifier; one inconsistent with the other costs that record, while a
// length that cannot be stepped over ends the sector.
TEST(DiscIso, HostileDirectoryRecords) {
    fx::TempDir tmp;
    // Sector 18: the root with a good file, a record whose identifier runs past
    // its length (skipped), then a record shorter than its fixed part (ends the sector).
    fx::Bytes root = fx::iso_dir_sector([] {
        auto r = dots(18, 18);
        r.push_back({"GOOD.DAT;1", 30, 5, false});
        r.push_back({"BADLEN", 30, 5, false});
        r.push_back({"AFTER.DAT", 30, 5, false});
        r.push_back({"LOST.DAT", 30, 5, false});
        return r;
    }());
    // The offset of BADLEN: two dot records of 34 bytes and GOOD.DAT;1 with 33 + 10, padded to 44,
    // give 112. Its identifier length becomes 200 while the record stays 40 bytes long, so the
    // next record can still be found.
    const size_t bad = 34 + 34 + fx::iso_record({"GOOD.DAT;1", 30, 5, false}).size();
    root[bad + 32] = 200;
    // Steps over BADLEN (40 bytes) and AFTER.DAT (42) by their own length bytes, to 194, where
    // LOST.DAT begins. A length of 20 is below the 33-byte fixed part, so LOST.DAT must not be
    // listed.
    const size_t shortrec = bad + root[bad] + root[bad + root[bad]];
    root[shortrec] = 20;
    // Sector 30: eight records with 200-character names, then one running over the sector's end.
    std::vector<fx::IsoRecord> longs;
    // A 200-character name makes a record of 33 + 200 bytes, padded to 234. Eight fill 1,872 bytes
    // and leave 176 in the sector.
    for (int i = 0; i < 8; ++i) longs.push_back({std::string(199, 'a') + char('0' + i), 31, 1, false});
    fx::Bytes over = fx::iso_dir_sector(longs);
    // The ninth record claims 200 bytes where 176 remain. Its identifier length is set to a valid
    // 1, so the overrun of the sector is what has to reject it.
    over[8 * 234] = 200;
    over[8 * 234 + 32] = 1;
    const fs::path iso = hostile_iso(tmp, {{18, root}, {30, over}});
    ASSERT_TRUE(disc_open_image(iso.c_str()));
    auto entries = list(&disc_tracks[0], 18, 2048);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].name, "GOOD.DAT");
    EXPECT_STREQ(entries[1].name, "AFTER.DAT");
    // This sector has no "." record at its start and must still be listed.
    entries = list(&disc_tracks[0], 30, 2048);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(std::strlen(entries[0].name), 63u) << "names are cut to 63 characters";

    // A size of 4 GB stops at the directory's own extent (its "." record says
    // 2048), not at the next folder's records; an extent far beyond the image
    // and a size of 0 give nothing.
    EXPECT_EQ(list(&disc_tracks[0], 18, 0xFFFFFFFFu).size(), 2u);
    // The sector number would wrap here: 16 sectors after 0xFFFFFFF0 comes 0 in 32 bits, and 18
    // more reach the root. A walk that wrapped would list the root's files instead of nothing.
    EXPECT_TRUE(list(&disc_tracks[0], 0xFFFFFFF0u, 0xFFFFFFFFu).empty());
    EXPECT_TRUE(list(&disc_tracks[0], 18, 0).empty());
}

// A directory's size, as its parent or the volume gives it, never lets a walk
// read past the directory's extent or into another folder's records.
TEST(DiscIso, DirectoryWalkStaysInItsExtent) {
    // Builds a directory sector like dots(), but lets the "." record claim any extent and size,
    // since those two fields are what the walk is checked against.
    const auto dir = [](uint32_t self, uint32_t self_size, std::vector<fx::IsoRecord> files) {
        std::vector<fx::IsoRecord> r = {{std::string(1, '\0'), self, self_size, true},
                                        {std::string(1, '\1'), 18, 2048, true}};
        r.insert(r.end(), files.begin(), files.end());
        return fx::iso_dir_sector(r);
    };
    // Root at 18 (one sector by its "." record), folder D at 19 right after it,
    // a second root sector at 20 after a root whose "." claims two sectors, and
    // at 22 the records of the folder at 21 that a bad extent points into.
    const std::map<uint32_t, fx::Bytes> sectors = {
        {18, dir(18, 2048, {{"ROOT.DAT", 30, 5, false}})},
        {19, dir(19, 2048, {{"INSIDE_D.DAT", 30, 5, false}})},
        {21, dir(21, 4096, {{"FIRST.DAT", 30, 5, false}})},
        {22, fx::iso_dir_sector({{"SECOND.DAT", 30, 5, false}})},
        {23, dir(19, 2048, {{"OTHER.DAT", 30, 5, false}})},
    };
    struct Case {
        const char *what;
        uint32_t extent, size;
        std::vector<std::string> names;
    };
    // In the cases with odd sizes ROOT.DAT starts at 34 + 34 = 68 and takes 42 bytes, so it ends
    // at 110: a size of 88 cuts through it and 110 just holds it. Extent 23 fails because its "."
    // record names sector 19.
    const std::vector<Case> cases = {
        {"a size of two sectors ends at the extent its \".\" record gives", 18, 4096, {"ROOT.DAT"}},
        {"a sector that begins another folder ends the walk", 19, 3 * 2048, {"INSIDE_D.DAT"}},
        {"a directory of two sectors reads both", 21, 4096, {"FIRST.DAT", "SECOND.DAT"}},
        {"a smaller size than the \".\" record's bounds the walk", 21, 2048, {"FIRST.DAT"}},
        {"a record running past the size is not read", 18, 34 + 34 + 20, {}},
        {"records ending within the size are", 18, 34 + 34 + 42, {"ROOT.DAT"}},
        {"an extent whose \".\" names another folder gives nothing", 23, 2048, {}},
    };
    fx::TempDir tmp;
    ASSERT_TRUE(disc_open_image(hostile_iso(tmp, sectors).c_str()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        for (const IsoEntry &e : list(&disc_tracks[0], c.extent, c.size)) got.push_back(e.name);
        // Compares whole lists, so an extra name, a missing one or a changed order fails the case.
        EXPECT_EQ(got, c.names);
    }
}

// The LOOP and BACK records lead back to the root from every level, so a walk without a bound
// would not end. No folder has more than two subfolders, so a limit of 8 levels keeps even a walk
// that revisits folders to at most 511 of them.
TEST(DiscIso, DirectoryLoopsEndAndDepthIsLimited) {
    fx::TempDir tmp;
    // Root (18) holds LOOP -> root and D1 (20); D(n) at sector 19 + n holds D(n+1)
    // and an archive file; the chain is 10 levels deep.
    std::map<uint32_t, fx::Bytes> dirs;
    auto root = dots(18, 18);
    root.push_back({"D1", 20, 2048, true});
    root.push_back({"LOOP", 18, 2048, true});
    dirs[18] = fx::iso_dir_sector(root);
    for (int level = 1; level <= 10; ++level) {
        auto r = dots(19 + level, 18 + level);
        if (level < 10)
            r.push_back({"D" + std::to_string(level + 1), static_cast<uint32_t>(20 + level), 2048, true});
        r.push_back({"BACK", 18, 2048, true}); // another way round to the root
        // The archives at levels 8 and 9 stand on the two sides of the depth limit: D8 is still
        // read, while D9, listed inside it, is not entered.
        if (level == 8) r.push_back({"SFXDAT.SUD;1", 35, 100, false});
        if (level == 9) r.push_back({"SNDDAT.KLV;1", 36, 100, false});
        if (level == 3) r.push_back({"MAINDAT.KLV;1", 37, 100, false});
        dirs[19 + level] = fx::iso_dir_sector(r);
    }
    const fs::path iso = hostile_iso(tmp, dirs);
    ASSERT_TRUE(disc_open_image(iso.c_str()));
    // The slots start zeroed, and an extent of 0 afterwards means that the archive was not found.
    IsoEntry slots[DISC_ARCHIVE_SLOTS] = {};
    // The root is passed as level 0, so D1 is level 1 and D8 is the deepest folder whose files
    // count.
    disc_find_archives(&disc_tracks[0], 18, 2048, 0, slots);
    EXPECT_EQ(slots[0].extent, 37u) << "MAINDAT.KLV at level 3";
    EXPECT_EQ(slots[3].extent, 35u) << "a file in a directory at level 8 is found";
    EXPECT_EQ(slots[4].extent, 0u) << "directories at level 8 are not entered";
}

TEST(DiscIso, FindsNestedArchivesFirstOccurrenceWins) {
    fx::TempDir tmp;
    const auto files = fx::pc_cd_files("base");
    fx::write_tree(tmp / "src", files);
    fx::make_iso(tmp / "src", "KOLVENAR2", tmp / "pc.iso");
    ASSERT_TRUE(disc_open_image((tmp / "pc.iso").c_str()));
    IsoVolume vol;
    ASSERT_TRUE(disc_read_volume(&disc_tracks[0], &vol));
    IsoEntry slots[DISC_ARCHIVE_SLOTS] = {};
    disc_find_archives(&disc_tracks[0], vol.root_extent, vol.root_size, 0, slots);
    const auto where = fx::pc_cd_archive_paths();
    // Slots are in the order of DISC_ARCHIVE_NAMES. Comparing the full contents, not just the
    // sizes, shows that the slot points at the expected copy of each archive.
    for (int s = 0; s < DISC_ARCHIVE_SLOTS; ++s) {
        SCOPED_TRACE(DISC_ARCHIVE_NAMES[s]);
        const fx::Bytes &want = files.at(where.at(DISC_ARCHIVE_NAMES[s]));
        ASSERT_NE(slots[s].extent, 0u);
        EXPECT_EQ(slots[s].size, want.size());
        fx::Bytes got(slots[s].size);
        uint8_t sec[2048];
        for (size_t at = 0; at < got.size(); at += 2048) {
            ASSERT_TRUE(disc_read_user_sector(&disc_tracks[0],
                                              slots[s].extent + static_cast<uint32_t>(at / 2048), sec));
            // A read fills a whole sector, but the file may end inside its last one, so the final
            // copy is cut to the bytes that remain.
            std::memcpy(got.data() + at, sec, std::min<size_t>(2048, got.size() - at));
        }
        EXPECT_EQ(got, want);
    }
}

TEST(DiscIso, PlainNames) {
    for (const char *ok : {"MAINDAT.KLV", "A", "README.TXT", "X-Y_Z 1"})
        EXPECT_TRUE(disc_name_is_plain(ok)) << ok;
    // Refused are the empty name, "." and anything containing "..", slashes of both kinds, a colon
    // and control characters. The literal with \x01 is split in two because a B straight after it
    // would be read as another hex digit.
    for (const char *bad : {"", "..", ".", "../X", "A/B", "A\\B", "C:X",
                            "A\x01"
                            "B",
                            "A..B", "\x7F"})
        EXPECT_FALSE(disc_name_is_plain(bad)) << bad;
}

// Checks the track table against an independent tool, for both raw data modes, each with and
// without a pregap before the audio tracks.
TEST(DiscTools, BchunkSplitAgreesWithTheTrackTable) {
    fx::require_tool("bchunk");
    for (int mode : {1, 2})
        for (uint32_t gap : {0u, 30u}) {
            // Mode and gap packed into one number: 230 means mode 2 with a gap of 30.
            SCOPED_TRACE(mode * 100 + gap);
            fx::TempDir tmp;
            fx::write_tree(tmp / "src", fx::pc_cd_files("b"));
            fx::make_iso(tmp / "src", "KOLVENAR2", tmp / "data.iso");
            fx::DiscLayout layout;
            layout.data_mode = mode;
            layout.audio_tracks = {75, 120};
            layout.audio_pregap = gap;
            const fx::DiscImage img = fx::make_disc(tmp.path(), tmp / "data.iso", layout);
            ASSERT_TRUE(disc_open_image(img.cue.c_str()));
            ASSERT_EQ(disc_track_count, 3);
            // Runs inside the folder because the sheet and BIN are named without a path and the
            // output files go to the current directory.
            const std::string cmd = "cd " + fx::shell_quote(tmp.path().string()) +
                                    " && bchunk -w game.bin game.cue out >/dev/null 2>&1";
            ASSERT_EQ(fx::run(cmd), 0) << cmd;
            // The data track: bchunk writes the 2048 user bytes of each sector.
            const fx::Bytes iso = fx::read_file(tmp / "out01.iso");
            // bchunk ends a track at the next one's INDEX 00, the track table at its INDEX 01:
            // the pregap belongs to the track before it here and to the track after it there.
            const CueTrack &data = disc_tracks[0];
            // The table's data track runs on through the first audio track's pregap, so the gap is
            // taken off before its length is compared with the tool's file.
            ASSERT_EQ(iso.size(), uint64_t(data.end - data.start - gap) * 2048);
            uint8_t s[2048];
            for (uint32_t i = 0; i < data.end - data.start - gap; ++i) {
                ASSERT_TRUE(disc_read_user_sector(&data, i, s));
                ASSERT_EQ(std::memcmp(s, iso.data() + size_t(i) * 2048, 2048), 0) << i;
            }
            // Audio tracks: bchunk's WAV data spans the same sectors.
            for (int t = 1; t < 3; ++t) {
                char name[16];
                // The tool's files are numbered from 01 and the table is indexed from 0, so entry
                // 1 is out02.wav.
                std::snprintf(name, sizeof name, "out%02d.wav", t + 1);
                const uint64_t size = fs::file_size(tmp / name);
                // The last track has no pregap after it, so nothing is taken off there.
                const uint32_t next_gap = t + 1 < disc_track_count ? gap : 0;
                // 44 bytes are the plain WAV header; the rest is raw audio at 2352 bytes a sector.
                // With a gap of 30 the first audio track is 105 sectors long in the table, and 105
                // - 30 gives the 75 in the file.
                EXPECT_EQ(size - 44, uint64_t(disc_tracks[t].end - disc_tracks[t].start - next_gap) * R)
                    << name;
            }
            // With a gap of 30 the first audio track starts 30 sectors after the data ends, and
            // its length takes in the second track's pregap: 75 + 30 = 105. The second ends with
            // the file and keeps its bare 120.
            EXPECT_EQ(disc_tracks[1].start, static_cast<int>(img.track_sectors[0] + gap));
            EXPECT_EQ(disc_tracks[1].end - disc_tracks[1].start, static_cast<int>(75 + gap));
            EXPECT_EQ(disc_tracks[2].end - disc_tracks[2].start, static_cast<int>(120));
        }
}
