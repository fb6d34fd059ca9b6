// Game control: archive set, start paths, command queue and dispatch, the
// session block and the trace's command lines.
#include <gtest/gtest.h>

#include <cctype>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/mapfile.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/trace.h"
#include "tests/fixtures/dataset.h"

namespace {

// The expected trace texts below spell these ids out as literals, for example "map=1281" and
// "map=1110", so changing a constant here also means changing those strings.
constexpr uint32_t CUSTOM_MAP = 1281;
constexpr uint32_t DEMO_MAP = 1110;

// Returns at most the first 64 bytes of an entry, which is enough for the short texts and the
// four-letter check made here. An id found in no open archive gives an empty string, and the
// language test relies on that.
std::string read_entry(uint32_t id) {
    char buf[64] = {};
    const uint64_t n = res_read(id, 0, buf, sizeof buf);
    return std::string(buf, size_t(n));
}

// Lines of the trace that start with `prefix`.
std::vector<std::string> trace_lines(const fx::DataSet &ds, const std::string &prefix) {
    // A final line without a newline still counts as a line, because its end is taken as the end
    // of the text. The search with rfind at position 0 can only match at the start of a line, so a
    // prefix appearing later in it is not picked up.
    std::vector<std::string> out;
    const std::string text = ds.trace_text();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// The trace without its per-step hash lines: the header and command lines.
std::string trace_without_hashes(const fx::DataSet &ds) {
    std::string out;
    const std::string text = ds.trace_text();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A line is dropped when its first character is a digit; headers start with '#' and
        // commands with 'C', so both stay, newline included. The cast is needed because isdigit is
        // undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) out += text.substr(at, end - at);
        at = end;
    }
    return out;
}

// A started custom game with player 0 as the local human.
struct Game {
    fx::DataSet ds;
    // The main archive and the trace name must be in place before the start, which opens both. The
    // start runs two world steps, so tests using this fixture begin at tick 2 and their command
    // lines read "C 2 ...". EXPECT is used because a fatal ASSERT returns from the function, which
    // a constructor does not allow.
    Game() {
        ds.write_main({DEMO_MAP, CUSTOM_MAP});
        ds.use_trace();
        EXPECT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    }
};

// Takes the whole saved state as bytes, so two images can be compared to detect a change in any
// saved field, or edited at an offset and loaded back to put the engine in a state that is hard to
// reach by play.
fx::Bytes session_image() {
    fx::Bytes b(SESSION_BLOCK_SIZE);
    EXPECT_EQ(eng_save_session(b.data(), b.size()), SESSION_BLOCK_SIZE);
    return b;
}

// Byte offset of a ring slot inside the saved block. The header takes 64 bytes and a slot 144, so
// slot 5 starts at 64 + 5 * 144 = 784. The slot number is not checked.
size_t slot_at(int slot) {
    return offsetof(SessionBlock, ring) + size_t(slot) * sizeof(PlayerCommand);
}

} // namespace

// ---- Start paths ------------------------------------------------------------

TEST(EngStart, InteractiveStartResetsTheGameAndWritesTheHeader) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    ds.use_trace();
    // The options and the end request are set before the start on purpose: the third option, 2,
    // must come through as the era override, while the pending end request must be cleared to 0.
    eng_set_custom_options(3, 1, 2);
    hook_request_end();
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_SECOND, 2), ENG_STARTED);
    EXPECT_EQ(mode, MODE_RUNNING);
    EXPECT_EQ(tick, 2u); // the two first world steps
    EXPECT_EQ(speed, 6);
    EXPECT_EQ(paused, 0u);
    EXPECT_EQ(end_requested, 0);
    EXPECT_EQ(human, 1);
    EXPECT_EQ(demo, 0);
    EXPECT_EQ(era_override, 2); // the custom era of a custom game
    EXPECT_EQ(eng_effective_era(), 2);
    EXPECT_EQ(custom_game, 1);
    EXPECT_EQ(hashing, 1);
    EXPECT_EQ(tick_limit, INT32_MAX);
    EXPECT_EQ(rng_trace_hook, &eng_count_rng_call);
    EXPECT_EQ(eng_map_id(), CUSTOM_MAP);
    EXPECT_EQ(player_kind[local_player], SLOT_HUMAN);
    EXPECT_EQ(trace_without_hashes(ds), "# engine mode=custom map=1281 human=1\n");
}

TEST(EngStart, CampaignIgnoresTheCustomEra) {
    fx::DataSet ds;
    ds.write_main({1050});
    ds.use_trace();
    eng_set_custom_options(0, 0, 3);
    ASSERT_EQ(eng_start_interactive(1, 1050, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(era_override, -1);
    EXPECT_EQ(custom_game, 0);
    // The first range of campaign maps begins at 1046, so map 1050 has index 1050 - 1046 = 4.
    EXPECT_EQ(eng_campaign_mission_index(), 4);
    EXPECT_EQ(trace_without_hashes(ds), "# engine mode=campaign map=1050 human=1\n");
}

TEST(EngStart, MissingOrBrokenMainArchiveGives3) {
    fx::DataSet ds;
    ds.use_trace();
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_NO_DATA);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "engine: cannot open " + (ds.data() / "MAINDAT.KLV").string() + "\n");
    EXPECT_EQ(archives_open, 0);

    // Now the file exists but its content is not an archive. The outcome must match that of a
    // missing file: same result code, the set marked closed and slot 0 left null instead of
    // holding a half-opened file.
    fx::write_file(ds.data() / "MAINDAT.KLV", fx::bytes_of("not an archive at all"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_start_demo(DEMO_MAP), ENG_NO_DATA);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("engine: cannot open"), std::string::npos);
    EXPECT_EQ(archives_open, 0);
    EXPECT_EQ(data_files[0], nullptr);
}

TEST(EngStart, TraceThatCannotBeCreatedGives3) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    // The main archive is valid here, so the failure can only come from the trace: its parent
    // folder does not exist and creating the file fails. The result code is the same one that a
    // missing archive gives.
    ds.use_trace((ds.data() / "no-such-folder" / "game.trace").string());
    EXPECT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_NO_DATA);
    EXPECT_EQ(trace_file, nullptr);
}

TEST(EngStart, AbsentMapIsRejectedWith4) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    ds.use_trace();
    testing::internal::CaptureStderr();
    // The archive holds map 1281 only, so opening the archives and the trace succeeds and the
    // start gets as far as loading the level before it is refused.
    EXPECT_EQ(eng_start_interactive(0, 1300, RACE_UNSET, 0), ENG_MAP_REJECTED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "engine: map 1300 rejected\n");
    // The header was written before the level was refused.
    EXPECT_EQ(trace_without_hashes(ds), "# engine mode=custom map=1300 human=1\n");
}

TEST(EngStart, DemoEndsAtSpeed4AfterItsFirstSteps) {
    fx::DataSet ds;
    ds.write_main({DEMO_MAP});
    ds.use_trace();
    ASSERT_EQ(eng_start_demo(DEMO_MAP), ENG_STARTED);
    EXPECT_EQ(speed, 4);
    EXPECT_EQ(tick, 2u);
    EXPECT_EQ(demo, 1);
    EXPECT_EQ(hook_is_demo(), 1);
    EXPECT_EQ(human, 0);
    EXPECT_EQ(hashing, 0);
    // The full text can be compared without filtering, because a demo start here turns hashing off
    // and its two steps add no hash lines.
    EXPECT_EQ(ds.trace_text(), "# engine mode=custom map=1110 human=0\n");

    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_start_demo(1111), ENG_MAP_REJECTED);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(speed, 4); // whatever the result
}

TEST(EngStart, LaterGamesAppendToTheTraceAndDropTheOldQueue) {
    Game g;
    // A command left waiting in the first game must not leak into the next one; the count of 1
    // before the second start and 0 after it shows that the start empties the queue.
    eng_post_command(5, nullptr, 0);
    ASSERT_EQ(ring_count, 1);
    ASSERT_EQ(eng_start_demo(DEMO_MAP), ENG_STARTED);
    EXPECT_EQ(ring_count, 0);
    EXPECT_EQ(trace_without_hashes(g.ds),
              "# engine mode=custom map=1281 human=1\n# engine mode=custom map=1110 human=0\n");
}

// ---- Archive set ------------------------------------------------------------

TEST(EngArchives, LanguageFileFallsBackToAmerican) {
    struct Case {
        int32_t language;
        std::vector<std::string> files; // STR codes present
        std::string expect;             // text of entry 4001, "" = absent
    };
    // Language 1 looks for GERM and then falls back to AMER. Language 0 wants AMER itself, so a
    // lone GERM file does not help it and the slot stays empty. A missing language file is not an
    // error: setting the language still returns 0.
    const std::vector<Case> cases = {
        {1, {"GERM", "AMER"}, "GERM"}, {1, {"AMER"}, "AMER"}, {0, {"GERM"}, ""}, {3, {}, ""},
        {0, {"AMER"}, "AMER"},         {4, {"ITAL"}, "ITAL"},
    };
    for (const Case &c : cases) {
        fx::DataSet ds;
        ds.write_main({CUSTOM_MAP});
        for (const std::string &code : c.files)
            ds.write_language("STR", code, fx::bigf_plain(4001, {fx::bytes_of(code)}));
        ASSERT_EQ(eng_set_language(c.language), 0);
        EXPECT_EQ(data_files[1] != nullptr, !c.expect.empty()) << c.language;
        EXPECT_EQ(read_entry(4001), c.expect) << c.language;
        // Setting a language that is already active on an open set does nothing, so the set is
        // closed after each case. The second case uses language 1 again and has to open its own
        // files to read "AMER" and not "GERM".
        eng_close_archives();
    }
}

TEST(EngArchives, FileThatIsNotAnArchiveLeavesItsSlotEmpty) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    // A German file that is not an archive does not fall back to the American one.
    ds.write_language("SND", "GERM", fx::bytes_of("garbage!garbage!"));
    ds.write_language("SND", "AMER", fx::bigf_plain(1518, {fx::bytes_of("bank")}));
    ds.write_film("MUDDAT.CUD", fx::bytes_of("garbage!garbage!"));
    ds.write_film("REDDAT.KLV", fx::bigf_plain(6019, {fx::bytes_of("video")}));
    // Only the main archive is required, so this succeeds although two optional files are garbage.
    // Slots 2 and 3 stay null for those, slot 4 holds the valid film archive, and a bad file does
    // not stop the later ones from opening.
    ASSERT_EQ(eng_set_language(1), 0);
    EXPECT_EQ(data_files[2], nullptr);
    EXPECT_EQ(data_files[3], nullptr);
    EXPECT_NE(data_files[4], nullptr);
    // Entry 1518 exists only in the American sound file, so -1 proves that file was not opened.
    // The fallback applies when the German file is absent, not when it is present but unreadable.
    EXPECT_EQ(res_size(1518), -1);
    EXPECT_EQ(read_entry(6019), "video");
}

TEST(EngArchives, FilmsComeFromTheDataFolderWithoutZvFilms) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    fx::write_file(ds.data() / "REDDAT.KLV", fx::bigf_plain(6019, {fx::bytes_of("here")}));
    fx::ScopedEnv films("ZV_FILMS", "");
    ASSERT_EQ(eng_ensure_archives(), 0);
    EXPECT_EQ(read_entry(6019), "here");
}

TEST(EngArchives, EarlierArchivesWinForTheSameId) {
    fx::DataSet ds;
    ds.write_main(fx::bigf_plain(4001, {fx::bytes_of("main")}));
    // Entries are numbered upwards from the first id, so this file holds 4001 and 4002. The lookup
    // is decided per id: 4001 is found in the main archive first, while 4002 is missing there and
    // comes from the language file.
    ds.write_language("STR", "AMER", fx::bigf_plain(4001, {fx::bytes_of("str"), fx::bytes_of("str2")}));
    ASSERT_EQ(eng_ensure_archives(), 0);
    EXPECT_EQ(read_entry(4001), "main");
    EXPECT_EQ(read_entry(4002), "str2");
}

TEST(EngArchives, SetLanguageDoesNothingWhenAlreadyOpen) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    ASSERT_EQ(eng_set_language(2), 0);
    ASSERT_EQ(eng_ensure_archives(), 0);
    // Deleting the file is the probe: any attempt to reopen the set would now fail with
    // ENG_NO_DATA, as the change to language 3 does further down.
    std::filesystem::remove(ds.data() / "MAINDAT.KLV");
    // No reopen: the set stays open although the main file is gone.
    EXPECT_EQ(eng_set_language(2), 0);
    EXPECT_EQ(eng_ensure_archives(), 0);
    EXPECT_EQ(archives_open, 1);
    EXPECT_EQ(read_entry(CUSTOM_MAP).substr(0, 4), "TYPE");
    // Another language reopens, and now fails.
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_set_language(3), ENG_NO_DATA);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(archives_open, 0);
    // The new language is recorded even though the reopen failed and left the set closed.
    EXPECT_EQ(language, 3);
}

TEST(EngArchives, PathThatDoesNotFitIsRefusedNotCut) {
    fx::TempDir tmp;
    // A folder whose "/MAINDAT.KLV" path needs 1024 characters: cut to the
    // buffer it would read "/MAINDAT.KL", which exists and is an archive.
    std::filesystem::path folder = tmp.path();
    // "/MAINDAT.KLV" has 12 characters, so the folder gets 1024 - 12 = 1012. The full path is then
    // 1024 characters long and has no room for its terminator in a 1024-byte buffer; cutting it
    // would lose just the final "V".
    const size_t want = ENG_PATH_MAX - std::strlen("/MAINDAT.KLV");
    while (folder.string().size() + 201 < want) folder /= std::string(200, 'd');
    // The minus one pays for the separator. The loop above leaves at most 200 letters to add, so
    // the added folder names stay under the 255-byte limit that common file systems put on a
    // single name.
    folder /= std::string(want - folder.string().size() - 1, 'e');
    ASSERT_EQ(folder.string().size(), want);
    std::filesystem::create_directories(folder);
    fx::write_file(folder / "MAINDAT.KL", fx::bigf_plain(CUSTOM_MAP, {fx::start_map()}));
    fx::ScopedEnv data("ZV_DATA", folder.string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_ensure_archives(), ENG_NO_DATA);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "engine: cannot open " + (folder / "MAINDAT.KLV").string() + "\n");
}

TEST(EngArchives, DefaultDataFolderIsBuildDisc) {
    fx::TempDir tmp;
    std::filesystem::create_directories(tmp / "build" / "disc");
    fx::write_file(tmp / "build" / "disc" / "MAINDAT.KLV", fx::bigf_plain(CUSTOM_MAP, {fx::start_map()}));
    fx::ScopedEnv data("ZV_DATA", "");
    fx::ScopedEnv films("ZV_FILMS", std::nullopt);
    // The default folder is a relative path, so it is looked up from the working directory, which
    // therefore has to be moved before the archives are opened.
    std::filesystem::current_path(tmp.path());
    EXPECT_EQ(eng_ensure_archives(), 0);
    eng_close_archives();
    EXPECT_EQ(archives_open, 0);
    EXPECT_EQ(res_size(CUSTOM_MAP), -1);
}

TEST(EngArchives, FileReadSeeksToAnAbsoluteOffset) {
    fx::TempDir tmp;
    fx::write_file(tmp / "f", fx::bytes_of("0123456789"));
    FILE *f = std::fopen((tmp / "f").string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    // Only four bytes lie between offset 6 and the end of the ten-byte file, so the count returned
    // is 4 and not the 8 asked for. A short read is reported by its length, not as an error.
    EXPECT_EQ(eng_file_read(f, 6, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // The previous read ended at the end of the file. Getting "234" shows that the offset counts
    // from the start of the file and not from the current position; an offset past the end gives 0
    // bytes.
    EXPECT_EQ(eng_file_read(f, 2, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(eng_file_read(f, 100, buf, 3), 0);
    std::fclose(f);
}

// ---- Command ring and dispatch --------------------------------------------------

TEST(EngRing, TwoPostsInOneFrameRunOnSuccessiveSteps) {
    Game g;
    const uint8_t speed_3 = 3;
    eng_post_command(39, &speed_3, 1);
    const uint8_t two[] = {0xab, 0x01};
    eng_post_command(12, two, 2);
    EXPECT_EQ(ring_count, 2);
    // One call takes a single command for the local player, even with two waiting. The line reads
    // tick 2, player 0, type 39, then the payload in hex.
    eng_dispatch_commands();
    EXPECT_EQ(ring_count, 1);
    EXPECT_EQ(trace_lines(g.ds, "C"), std::vector<std::string>{"C 2 0 39 03"});
    // Dispatching does not advance the tick, so the test moves it by hand to make the second
    // command carry 3.
    tick += 1;
    eng_dispatch_commands();
    EXPECT_EQ(ring_count, 0);
    EXPECT_EQ(trace_lines(g.ds, "C"), (std::vector<std::string>{"C 2 0 39 03", "C 3 0 12 ab01"}));
    eng_dispatch_commands(); // nothing left
    EXPECT_EQ(trace_lines(g.ds, "C").size(), 2u);
    EXPECT_EQ(eng_dispatching, 0);
    EXPECT_EQ(CommandingPlayer, local_player);
}

TEST(EngRing, CommandLineHasTheExactText) {
    Game g;
    eng_post_command(-7, nullptr, 0);
    uint8_t full[CMD_PAYLOAD_MAX];
    // Gives the odd values 01, 03 and so on up to ff (127 * 2 + 1 = 255), all different, so a
    // lost, repeated or swapped byte would show, as would a missing leading zero in the hex text.
    for (int i = 0; i < CMD_PAYLOAD_MAX; ++i) full[i] = uint8_t(i * 2 + 1);
    eng_post_command(INT32_MAX, full, CMD_PAYLOAD_MAX);
    eng_dispatch_commands();
    eng_dispatch_commands();
    std::string hex;
    for (int i = 0; i < CMD_PAYLOAD_MAX; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", full[i]);
        hex += b;
    }
    // An empty payload still leaves the space after the type, so the first command line ends in a
    // blank. Types are printed as signed decimals without any range check.
    EXPECT_EQ(trace_without_hashes(g.ds), "# engine mode=custom map=1281 human=1\n"
                                          "C 2 0 -7 \n"
                                          "C 2 0 2147483647 " +
                                              hex + "\n");
}

TEST(EngRing, The65thCommandIsDropped) {
    Game g;
    // Posts types 100 to 164 into 64 slots. When the ring is full the newest command is dropped
    // and not the oldest, so the last line is type 163 with payload 63, which is 3f.
    for (int i = 0; i < 65; ++i) {
        const uint8_t b = uint8_t(i);
        eng_post_command(100 + i, &b, 1);
    }
    EXPECT_EQ(ring_count, RING_SLOTS);
    // More calls than commands: the last six find an empty ring and must write nothing.
    for (int i = 0; i < 70; ++i) eng_dispatch_commands();
    const auto lines = trace_lines(g.ds, "C");
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines.front(), "C 2 0 100 00");
    EXPECT_EQ(lines.back(), "C 2 0 163 3f");
    EXPECT_EQ(ring_count, 0);
    EXPECT_EQ(ring_head, 0); // wrapped once
}

TEST(EngRing, BadLengthsAreDropped) {
    Game g;
    // The array is longer than the limit, so a length of 129 still lies inside it; that length is
    // refused because of the limit alone.
    const uint8_t big[CMD_PAYLOAD_MAX + 8] = {};
    for (int32_t len : {-1, CMD_PAYLOAD_MAX + 1, 1000, INT32_MIN, INT32_MAX}) {
        eng_post_command(1, big, len);
        EXPECT_EQ(ring_count, 0) << len;
    }
    eng_post_command(1, nullptr, 4); // a payload that is not there
    EXPECT_EQ(ring_count, 0);
    // The accepted edges: a payload of exactly 128 bytes, and a null pointer as long as the length
    // is 0.
    eng_post_command(1, big, CMD_PAYLOAD_MAX);
    eng_post_command(2, nullptr, 0);
    EXPECT_EQ(ring_count, 2);
}

TEST(EngRing, DemoDispatchesNothing) {
    fx::DataSet ds;
    ds.write_main({DEMO_MAP});
    ds.use_trace();
    ASSERT_EQ(eng_start_demo(DEMO_MAP), ENG_STARTED);
    // Posting still works in a demo, but no player slot is human there, so dispatch never takes
    // the command and the count stays at 1.
    eng_post_command(39, nullptr, 0);
    for (int i = 0; i < 3; ++i) eng_dispatch_commands();
    EXPECT_EQ(ring_count, 1);
    EXPECT_TRUE(trace_lines(ds, "C").empty());
    for (int p = 0; p < 8; ++p) EXPECT_NE(player_kind[p], SLOT_HUMAN);
}

TEST(EngRing, ShortPayloadClearsWhatTheSlotHeldBefore) {
    Game g;
    // A restored queue whose next free slot (5) still holds an old long command.
    fx::Bytes b = session_image();
    // With head 5 and count 0 the next post lands in slot 5, which is then filled with leftovers:
    // an old tick, the full length and 0xee in every payload byte. Loading accepts this because
    // the slot is not live.
    fx::put_u32(b, offsetof(SessionBlock, ring_head), 5);
    fx::put_u32(b, offsetof(SessionBlock, ring_count), 0);
    fx::put_u32(b, slot_at(5), 77);                                    // tick
    fx::put_u32(b, slot_at(5) + offsetof(PlayerCommand, length), 128); // dead slot
    std::memset(b.data() + slot_at(5) + offsetof(PlayerCommand, payload), 0xee, CMD_PAYLOAD_MAX);
    ASSERT_EQ(eng_load_session(b.data(), b.size()), 0);

    const uint8_t two[] = {1, 2};
    eng_post_command(7, two, 2);
    const fx::Bytes after = session_image();
    // Offsets 0, 4, 8 and 12 are the slot's tick, player, type and length. The tick goes from 77
    // to 0, not to the current tick 2: posting clears the field and the trace takes the tick at
    // dispatch time.
    EXPECT_EQ(fx::get_u32(after, slot_at(5)), 0u);
    EXPECT_EQ(fx::get_u32(after, slot_at(5) + 4), uint32_t(local_player));
    EXPECT_EQ(fx::get_u32(after, slot_at(5) + 8), 7u);
    EXPECT_EQ(fx::get_u32(after, slot_at(5) + 12), 2u);
    const uint8_t *payload = after.data() + slot_at(5) + offsetof(PlayerCommand, payload);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(payload[1], 2);
    for (int i = 2; i < CMD_PAYLOAD_MAX; ++i) ASSERT_EQ(payload[i], 0) << i;
    eng_dispatch_commands();
    EXPECT_EQ(trace_lines(g.ds, "C"), std::vector<std::string>{"C 2 0 7 0102"});
}

TEST(EngRing, ScriptEntriesGoFirstInFileOrder) {
    Game g;
    auto script_entry = [](int32_t t, int32_t p, int32_t type) {
        PlayerCommand c = {};
        c.tick = t;
        c.player = p;
        c.type = type;
        c.length = 1;
        c.payload[0] = uint8_t(type);
        return c;
    };
    // An entry is due once the game tick has reached its own, so tick 0 is due at tick 2 while
    // tick 3 has to wait. Entries are taken strictly in list order, so one that cannot run holds
    // back those behind it, even if they are due.
    command_script.entries = {script_entry(0, 0, 1), script_entry(3, 0, 2), script_entry(0, 1, 3),
                              script_entry(0, 0, 4)};
    eng_post_command(9, nullptr, 0);
    eng_post_command(10, nullptr, 0);
    eng_dispatch_commands(); // tick 2: script entry 1 is due, the queue waits
    eng_dispatch_commands(); // tick 2: entry 2 not due yet, the queue runs
    tick = 3;
    eng_dispatch_commands(); // entry 2
    eng_dispatch_commands(); // entry 3 belongs to player 1 (not human): it blocks entry 4
    // The queued command 10 already ran on the call before, since the blocked script had nothing
    // for player 0. This call finds an empty queue and the same block, so it adds no line.
    eng_dispatch_commands();
    EXPECT_EQ(trace_lines(g.ds, "C"),
              (std::vector<std::string>{"C 2 0 1 01", "C 2 0 9 ", "C 3 0 2 02", "C 3 0 10 "}));
    EXPECT_EQ(command_script.next, 2u);
}

TEST(EngRing, SecondHumanRunsOnlyScriptCommands) {
    Game g;
    // Marking player 1 as human gives it a turn in each dispatch. The script's front entry belongs
    // to player 1, so player 0 falls back to the queue in its own turn and both commands run
    // within one call.
    player_kind[1] = SLOT_HUMAN;
    PlayerCommand c = {};
    c.player = 1;
    c.type = 55;
    command_script.entries = {c};
    eng_post_command(8, nullptr, 0);
    eng_dispatch_commands();
    // Player 0 (local) takes its queued command, player 1 its script entry, in that order.
    EXPECT_EQ(trace_lines(g.ds, "C"), (std::vector<std::string>{"C 2 0 8 ", "C 2 1 55 "}));
    EXPECT_EQ(CommandingPlayer, 0);
}

// ---- Session block ------------------------------------------------------------

TEST(EngSession, LayoutByteByByte) {
    Game g;
    campaign = 1;
    race = 1;
    era_override = -1;
    resources = 3;
    hook_declare_defeat();
    hook_set_paused(1);
    hook_set_speed(5);
    eng_set_custom_options(2, 1, 3);
    map_id = 0x11223344;
    tick_limit = 1234;
    tick = 0xdeadbeef;
    const uint8_t pay[] = {0x5a, 0xa5, 0x01};
    eng_post_command(-2, pay, 3);
    eng_post_command(40, nullptr, 0);
    // Taking a command moves the head from 0 to 1 and lowers the count from 2 to 1, without wiping
    // the slot it came from.
    eng_dispatch_commands(); // head 1, count 1

    const fx::Bytes b = session_image();
    // Offsets are literal numbers and not offsetof, so a moved field fails here even if saving and
    // loading still agree with each other. Sixteen 4-byte fields fill bytes 0 to 63 and the ring
    // follows at 64.
    const std::vector<std::pair<size_t, uint32_t>> fields = {
        {0, 1},  {4, 1},  {8, 1},  {12, 0xffffffff}, {16, 3}, {20, 7},          {24, 1},    {28, 5},
        {32, 1}, {36, 1}, {40, 2}, {44, 1},          {48, 3}, {52, 0x11223344}, {56, 1234}, {60, 0xdeadbeef},
    };
    for (auto [at, v] : fields) EXPECT_EQ(fx::get_u32(b, at), v) << "offset " << at;
    // Slot 0: the dispatched command stays in place; slot 1 is live.
    EXPECT_EQ(fx::get_u32(b, 64 + 4), 0u);
    EXPECT_EQ(fx::get_u32(b, 64 + 8), uint32_t(-2));
    EXPECT_EQ(fx::get_u32(b, 64 + 12), 3u);
    EXPECT_EQ(b[64 + 16], 0x5a);
    EXPECT_EQ(b[64 + 17], 0xa5);
    EXPECT_EQ(b[64 + 18], 0x01);
    // Slot 1 starts at 64 + 144 = 208: a slot is 16 bytes of fields plus 128 of payload, and the
    // type sits 8 bytes in.
    EXPECT_EQ(fx::get_u32(b, 64 + 144 + 8), 40u);
    // Slots 2 and up were never used in this game, so everything from byte 352 onwards must be
    // zero.
    for (size_t i = 64 + 2 * 144; i < SESSION_BLOCK_SIZE; ++i) ASSERT_EQ(b[i], 0) << i;
}

TEST(EngSession, RoundTripRestoresEveryField) {
    fx::Bytes saved;
    {
        Game g;
        eng_set_custom_options(4, 1, 1);
        hook_set_speed(2);
        hook_declare_victory();
        const uint8_t p[] = {9, 8, 7};
        eng_post_command(33, p, 3);
        saved = session_image();
        ASSERT_EQ(eng_start_demo(DEMO_MAP), ENG_STARTED); // changes most of it
        hook_request_end();
        ASSERT_EQ(eng_load_session(saved.data(), saved.size()), 0);
        // The demo start replaced the map, the speed, the mode and the queue, so an identical
        // image means the load put all of them back. The checks after it cover state that the
        // block does not carry.
        EXPECT_EQ(session_image(), saved);
        EXPECT_EQ(eng_result(), 1);
        EXPECT_EQ(demo, 1);          // not part of the block
        EXPECT_EQ(end_requested, 1); // neither
        EXPECT_EQ(hashing, 1);       // recomputed from the trace name
        // No header is written on a load.
        EXPECT_EQ(trace_lines(g.ds, "#").size(), 2u);
    }
}

TEST(EngSession, LoadInAFreshProcessOpensTraceAndHook) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    ds.use_trace("/dev/null");
    fx::Bytes b(SESSION_BLOCK_SIZE, 0);
    fx::put_u32(b, offsetof(SessionBlock, speed), 6);
    fx::put_u32(b, offsetof(SessionBlock, tick), 4000000000u);
    fx::put_u32(b, offsetof(SessionBlock, ring_count), 1);
    // Read as a signed number this type is -2. Loading checks the length of a live slot but places
    // no limit on its type, so the block is accepted.
    fx::put_u32(b, slot_at(0) + offsetof(PlayerCommand, type), 0xfffffffe);
    ASSERT_EQ(eng_load_session(b.data(), b.size()), 0);
    EXPECT_EQ(archives_open, 1);
    EXPECT_NE(trace_file, nullptr);
    EXPECT_EQ(hashing, 0);
    EXPECT_EQ(rng_trace_hook, &eng_count_rng_call);
    EXPECT_EQ(tick, 4000000000u);
}

TEST(EngSession, HostileBlocksAreRefusedWithNothingChanged) {
    Game g;
    const uint8_t p[] = {1};
    eng_post_command(3, p, 1);
    const fx::Bytes before = session_image();

    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
    };
    const size_t head = offsetof(SessionBlock, ring_head), count = offsetof(SessionBlock, ring_count);
    const size_t len0 = slot_at(0) + offsetof(PlayerCommand, length);
    // The values sit just outside the accepted ranges: head 0 to 63, count 0 to 64, length 0 to
    // 128, speed 0 to 6, paused 0 or 1. Slot 0 is live because one command was posted with the
    // head at 0, so its length is checked.
    const std::vector<Case> cases = {
        {"head 64", head, 64},
        {"head -1", head, uint32_t(-1)},
        {"count 65", count, 65},
        {"count -1", count, uint32_t(-1)},
        {"live length 129", len0, 129},
        {"live length -1", len0, uint32_t(-1)},
        {"speed 7", offsetof(SessionBlock, speed), 7},
        {"speed -1", offsetof(SessionBlock, speed), uint32_t(-1)},
        {"paused 2", offsetof(SessionBlock, paused), 2},
        {"mode 1", offsetof(SessionBlock, mode), 1},
        {"mode 8", offsetof(SessionBlock, mode), 8},
    };
    for (const Case &c : cases) {
        fx::Bytes bad = before;
        fx::put_u32(bad, offsetof(SessionBlock, tick), 999); // would show a partial copy
        fx::put_u32(bad, c.at, c.value);
        EXPECT_EQ(eng_load_session(bad.data(), bad.size()), -1) << c.what;
        EXPECT_EQ(session_image(), before) << c.what;
    }
    // A live slot at the wrap-around end is checked too.
    fx::Bytes wrap = before;
    // Head 63 with count 2 makes slots 63 and 0 live. The length of 200 sits in slot 0, so it is
    // noticed only if the check wraps around the end of the ring.
    fx::put_u32(wrap, head, 63);
    fx::put_u32(wrap, count, 2);
    fx::put_u32(wrap, slot_at(0) + offsetof(PlayerCommand, length), 200);
    EXPECT_EQ(eng_load_session(wrap.data(), wrap.size()), -1);
    // Sizes other than the block's.
    EXPECT_EQ(eng_load_session(before.data(), before.size() - 1), -1);
    fx::Bytes longer = before;
    longer.push_back(0);
    EXPECT_EQ(eng_load_session(longer.data(), longer.size()), -1);
    EXPECT_EQ(eng_load_session(nullptr, SESSION_BLOCK_SIZE), -1);
    EXPECT_EQ(session_image(), before);

    // A dead slot may hold anything: it is cleared before it is used.
    fx::Bytes dead = before;
    // Only slot 0 is live here, so a length of 5000 in slot 9 does not get the block refused.
    fx::put_u32(dead, slot_at(9) + offsetof(PlayerCommand, length), 5000);
    EXPECT_EQ(eng_load_session(dead.data(), dead.size()), 0);
}

TEST(EngSession, LoadWithoutDataOrTraceFails) {
    fx::DataSet ds;
    fx::Bytes b(SESSION_BLOCK_SIZE, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(eng_load_session(b.data(), b.size()), -1); // no main archive
    testing::internal::GetCapturedStderr();
    ds.write_main({CUSTOM_MAP});
    ds.use_trace((ds.data() / "missing" / "t").string());
    // The archives now open and the load fails at the trace. The tick staying at 0 and not
    // becoming 50 shows that the block is not copied in until the trace is open.
    fx::put_u32(b, offsetof(SessionBlock, tick), 50);
    EXPECT_EQ(eng_load_session(b.data(), b.size()), -1); // trace cannot be created
    EXPECT_EQ(tick, 0u);
}

TEST(EngSession, SaveIntoATooSmallBufferWritesNothing) {
    fx::Bytes b(SESSION_BLOCK_SIZE - 1, 0x77);
    // The return value is the size needed, whether or not anything was written, so a caller can
    // ask for it first with a null buffer. The 0x77 filling would reveal even a partial write.
    EXPECT_EQ(eng_save_session(b.data(), b.size()), SESSION_BLOCK_SIZE);
    for (uint8_t v : b) ASSERT_EQ(v, 0x77);
    EXPECT_EQ(eng_save_session(nullptr, 100000), SESSION_BLOCK_SIZE);
}

// ---- Trace ------------------------------------------------------------------------

TEST(EngTrace, NullDevicesAreRecognised) {
    // The names are compared whole and with case: "nul", longer names and shortened ones do not
    // match, and a null pointer counts as no match.
    for (const char *name : {"/dev/null", "NUL"}) EXPECT_TRUE(eng_is_null_device(name)) << name;
    for (const char *name : {"", "nul", "/dev/null2", "NUL.txt", "/dev/nul", "engine.trace"})
        EXPECT_FALSE(eng_is_null_device(name)) << name;
    EXPECT_FALSE(eng_is_null_device(nullptr));
}

TEST(EngTrace, UnsetTraceGoesToTheNullDeviceWithoutHashing) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    fx::ScopedEnv unset("ZV_GAME_TRACE", std::nullopt);
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_NE(trace_file, nullptr);
    EXPECT_EQ(hashing, 0);
}

TEST(EngTrace, NulNameSwitchesHashingOff) {
    fx::DataSet ds;
    ds.write_main({CUSTOM_MAP});
    // The name is relative, so moving into the films folder decides where the file appears and
    // lets the test read it back. Hashing goes off because of the name alone, although the output
    // here lands in a real file.
    std::filesystem::current_path(ds.films()); // on this platform "NUL" is a file name
    ds.use_trace("NUL");
    ASSERT_EQ(eng_start_interactive(0, CUSTOM_MAP, RACE_UNSET, 0), ENG_STARTED);
    EXPECT_EQ(hashing, 0);
    eng_post_command(2, nullptr, 0);
    eng_dispatch_commands();
    // Header and command lines are still written.
    EXPECT_EQ(fx::read_text(ds.films() / "NUL"), "# engine mode=custom map=1281 human=1\nC 2 0 2 \n");
}

TEST(EngTrace, TickAbove2To31IsPrintedUnsigned) {
    Game g;
    fx::Bytes b = session_image();
    fx::put_u32(b, offsetof(SessionBlock, tick), 4000000000u);
    ASSERT_EQ(eng_load_session(b.data(), b.size()), 0);
    // Both numbers are 32 bits wide but are printed differently: the type as signed, the tick as
    // unsigned. Printed as signed, this tick would read -294967296.
    eng_post_command(INT32_MIN, nullptr, 0);
    eng_dispatch_commands();
    EXPECT_EQ(trace_lines(g.ds, "C"), std::vector<std::string>{"C 4000000000 0 -2147483648 "});
}

TEST(EngTrace, CountRngCallFoldsSitesModulo256) {
    eng_count_rng_call(65);
    // 65 + 256 = 321 falls on the same counter as 65, hence the count of 2, while 255 is the
    // highest index that needs no folding. The exact counts assume these counters started at zero.
    eng_count_rng_call(65 + 256);
    eng_count_rng_call(255);
    EXPECT_EQ(rng_site_counts[65], 2u);
    EXPECT_EQ(rng_site_counts[255], 1u);
}

// ---- Queries and accessors -----------------------------------------------------------

TEST(EngQueries, CampaignMissionIndexRanges) {
    struct Case {
        int32_t campaign;
        uint32_t map;
        int32_t index;
    };
    // Two map ranges share one index: 1046 to 1073 give 0 to 27, and 1255 to 1278 continue with 28
    // to 51, so 1278 is 28 + 23 = 51. Outside a campaign the result is -1, even for a map in
    // range.
    for (const Case &c : std::vector<Case>{{1, 1046, 0},
                                           {1, 1073, 27},
                                           {1, 1255, 28},
                                           {1, 1278, 51},
                                           {1, 1060, 14},
                                           {0, 1046, -1},
                                           {0, 1255, -1}}) {
        campaign = c.campaign;
        map_id = c.map;
        EXPECT_EQ(eng_campaign_mission_index(), c.index) << c.map;
    }
}

TEST(EngQueries, ResultFollowsTheMode) {
    EXPECT_EQ(eng_result(), 0);
    hook_declare_victory();
    EXPECT_EQ(mode, MODE_VICTORY);
    EXPECT_EQ(eng_result(), 1);
    hook_declare_defeat();
    EXPECT_EQ(eng_result(), -1);
    // Winning or losing only changes the mode; the request to end is a separate flag and stays 0
    // until it is made.
    EXPECT_EQ(eng_end_requested(), 0);
    hook_request_end();
    EXPECT_EQ(eng_end_requested(), 1);
}

TEST(EngQueries, EffectiveEra) {
    map_era = 1;
    campaign = 0;
    era_override = -1;
    EXPECT_EQ(eng_effective_era(), 1); // the map's
    era_override = 3;
    EXPECT_EQ(eng_effective_era(), 3);
    // The override of 3 is still set at this point, so getting 1 shows that the campaign flag
    // takes precedence over it.
    campaign = 1;
    EXPECT_EQ(eng_effective_era(), 1); // a campaign keeps the map's era
}

// Nothing is set up first, so these values hold only while no other test in the same process has
// changed the globals. The tick limit is 36000 here, whereas an interactive start raises it to
// INT32_MAX.
TEST(EngQueries, ProgramStartValues) {
    EXPECT_EQ(campaign, 0);
    EXPECT_EQ(race, RACE_UNSET);
    EXPECT_EQ(era_override, -1);
    EXPECT_EQ(tick_limit, 36000);
    EXPECT_EQ(custom_era, -1);
    EXPECT_EQ(speed, 6);
    EXPECT_EQ(hashing, 1);
    EXPECT_EQ(dump_first, -1);
    EXPECT_EQ(dump_last, -1);
    EXPECT_EQ(archives_open, 0);
    EXPECT_EQ(trace_file, nullptr);
    EXPECT_EQ(rng_trace_hook, nullptr);
    EXPECT_EQ(sound_event_hook, nullptr);
    EXPECT_EQ(ui_event_hook, nullptr);
    EXPECT_EQ(btn_condition_hook, nullptr);
}
