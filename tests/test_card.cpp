// The console's memory-card saves and password entry, on the synthetic home
// folder with a running game: saving into slots and loading back, the slot
// list of spoilt files, the slot a save goes to, the size report, and what
// typed words do on the title screen and in a game.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/bq.h"
#include "console/card.h"
#include "console/flow.h"
#include "console/menu.h"
#include "console/menudata.h"
#include "console/menudefs.h"
#include "console/program.h"
#include "console/pw.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/snd.h"
#include "tests/fixtures/cardsave.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/texttable.h"

namespace fs = std::filesystem;
using fx::Bytes;

namespace {

// Filled by the hooks that start() installs. They sit at namespace scope so that lambdas without
// captures can reach them. start() empties both, and a test that measures a single step clears
// them again just before that step.
std::vector<int32_t> sounds;
std::vector<std::pair<uint32_t, Bytes>> posted;

// The home folder with a campaign game running and an empty saves folder;
// interface strings "ui<id>" except those a test sets.
struct Card : ::testing::Test {
    // Must stay the first member: the paths and environment values below are built from it, and
    // members are constructed in declaration order. It is also destroyed last, after the
    // environment overrides that point into it.
    fx::TempDir work;
    fs::path disc = work / "home" / "disc";
    fs::path saves = work / "saves";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    fx::ScopedEnv trace_env{"ZV_GAME_TRACE", (work / "trace.txt").string()};
    fx::ScopedEnv saves_env{"ZV_SAVES", saves.string()};

    // Each test calls this itself instead of relying on SetUp, because the interface strings
    // differ between tests and must be in the home folder before the archives are opened. An id
    // found in ui takes the given text, and the others keep "ui<id>", so a message box shows which
    // string was used.
    void start(const std::map<int, std::string> &ui = {}) {
        std::vector<std::string> strings;
        for (int i = 0; i < 800; ++i) strings.push_back(ui.count(i) ? ui.at(i) : "ui" + std::to_string(i));
        fx::ConsoleHomeSpec spec;
        spec.replace[4001] = fx::text_table(strings);
        fx::write_console_home(work / "home", spec);
        fs::create_directories(saves);
        sounds.clear();
        posted.clear();
        snd_played_hook = [](int32_t s) { sounds.push_back(s); };
        // Records a copy of the payload and then passes the command on to the engine. Without the
        // forwarding call the command would be recorded but would not take effect, and the cheat
        // bits checked in PasswordRules would not change.
        command_hook = [](uint32_t type, const void *payload, uint64_t length) {
            const auto *p = static_cast<const uint8_t *>(payload);
            posted.push_back({type, Bytes(p, p + length)});
            eng_post_command(int32_t(type), payload, int32_t(length));
        };
        ASSERT_EQ(eng_ensure_archives(), 0);
        ticks(1); // the art and texts
        // The context has to be set before fe_start_game. The save tests expect the same campaign,
        // map entry and score to come back from the file.
        fe_campaign = 1;
        fe_map_entry = 1048;
        fe_score = 1000;
        ASSERT_EQ(fe_start_game(), 0);
        ticks(5);
        menu_init_layouts();
    }
    // The trace file lies in the temporary folder, so it is closed before that folder's object is
    // destroyed. Clearing the pointer keeps the closed handle from being used by the next test.
    void TearDown() override {
        snd_played_hook = nullptr;
        if (trace_file) std::fclose(trace_file);
        trace_file = nullptr;
    }
    // Runs n ticks with the pointer resting at 200, 60 and the other input fields zero, so no tick
    // carries a key or button.
    void ticks(int n) {
        InputFrame in{};
        in.x = 200;
        in.y = 60;
        for (int i = 0; i < n; ++i) fe_tick(&in);
    }
    fs::path slot_file(int card, int slot) const { return fx::card_slot_file(saves, card, slot); }
    void write_slot(int card, int slot, const Bytes &b) const { fx::write_file(slot_file(card, slot), b); }
    // Writes a good save of the running game in each slot listed.
    void fill(int card, std::initializer_list<int> slots) const {
        for (int s : slots) write_slot(card, s, fx::card_save_image("SLOT " + std::to_string(s)));
    }
    // Puts "|" after each line that has text and skips blank ones. One line gives "ui660|", two
    // give "ui659|ui653|", and a box without text gives an empty string.
    std::string box_text() const {
        std::string t;
        for (const auto &line : msgbox_lines)
            if (line[0]) t += std::string(line) + "|";
        return t;
    }
    // The slot numbers in list order. An entry is a position in this list and not a slot number:
    // with slots 0, 1 and 3 in use, entry 2 is slot 3.
    std::vector<int32_t> listed() const {
        return std::vector<int32_t>(card_slot_numbers, card_slot_numbers + card_slot_count);
    }
};

struct Snapshot {
    EngineRegion1 r1;
    EngineRegion2 r2;
};
// Returns the same static object on each call, so a second call overwrites the first snapshot and
// a test can hold only one at a time. Static storage also keeps the two regions off the stack.
Snapshot *snapshot() {
    static Snapshot s;
    s.r1 = eng_region1;
    s.r2 = eng_region2;
    return &s;
}
// Compares both regions byte by byte. To ignore the counters it copies the live ones into a
// scratch copy of the second region, so that field matches by construction and the caller's
// snapshot stays unchanged.
bool same_world(const Snapshot &s, bool ignore_counters) {
    static EngineRegion2 r2;
    r2 = s.r2;
    if (ignore_counters) r2.sim_counters = eng_region2.sim_counters;
    return std::memcmp(&s.r1, &eng_region1, sizeof s.r1) == 0 &&
           std::memcmp(&r2, &eng_region2, sizeof r2) == 0;
}

} // namespace

// A save through the slots and back: both regions, the console block (the
// game context, the camera, the production queue) and the continued game;
// the second card keeps files of its own.
TEST_F(Card, SaveAndLoadRoundTripThroughTheSlots) {
    start();
    // Read as four 32-bit values, low byte first, this is -1, -1, -1 and 5. It matches the 5
    // expected in queue[3] of the written block.
    const uint8_t queue[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 5,    0,    0,    0};
    bq_load_state(queue);
    // The camera position must lie inside the map's limits, because a load pulls an outside camera
    // back and the values would then not return unchanged.
    fe_camera_x = 48;
    fe_camera_y = 32;
    fe_cheats_used = 1;
    fe_score_at_start = 700;
    card_current = 0;
    fe_scan_save_slots();
    // The caption is string 742 followed by the card's number counted from 1: "ui742" and "1" for
    // card 0, "ui742" and "2" for card 1. The table ends at id 799, so 7421 is not an id.
    EXPECT_STREQ(card_label, "ui7421");
    ASSERT_EQ(card_slot_count, 0);
    std::strcpy(card_save_title, "FIRST");
    card_save_to_slot();
    EXPECT_EQ(box_text(), "ui660|");
    ASSERT_TRUE(fs::exists(slot_file(0, 0)));
    // The save is written under a temporary name beside the slot file. After a success nothing may
    // remain under that name.
    EXPECT_FALSE(fs::exists(slot_file(0, 0).string() + ".tmp"));
    // No scan is called between the save and this check, so the save itself has to refresh the
    // slot list and its titles.
    EXPECT_EQ(listed(), std::vector<int32_t>{0});
    EXPECT_STREQ(card_slot_titles[0], "FIRST");
    EXPECT_EQ(fs::file_size(slot_file(0, 0)), card_save_size());
    // The console block, field by field, after the engine's session block.
    fx::CardBlock written;
    // Only the values that differ from the fixture's defaults are set. The whole block is compared
    // below, so the defaults have to agree with the campaign and map entry that start() chose.
    written.camera_x = 48;
    written.camera_y = 32;
    written.cheats_used = 1;
    written.queue[3] = 5;
    written.score = 1000;
    written.score_at_start = 700;
    const Bytes file = fx::read_file(slot_file(0, 0));
    const size_t at = SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE;
    // Guards the iterator range below: a shorter file would make it run past the end. The
    // comparison is strict because more data follows the console block.
    ASSERT_GT(file.size(), at + fx::CARD_BLOCK_SIZE);
    EXPECT_EQ(Bytes(file.begin() + long(at), file.begin() + long(at + fx::CARD_BLOCK_SIZE)),
              fx::card_block_bytes(written));
    // No tick has run since the first save, so the live regions still equal what went into slot 0.
    // The pointer refers to the shared static snapshot, so snapshot() must not be called again
    // before the comparison after the load.
    Snapshot *saved = snapshot();
    const uint32_t saved_tick = tick;

    // The second card: its own files, its own caption.
    card_current = 1;
    fe_scan_save_slots(); // as switching the card does
    EXPECT_EQ(card_slot_count, 0);
    std::strcpy(card_save_title, "SECOND");
    card_save_to_slot();
    EXPECT_TRUE(fs::exists(slot_file(1, 0)));
    EXPECT_STREQ(card_label, "ui7422");
    EXPECT_EQ(listed(), std::vector<int32_t>{0});
    EXPECT_STREQ(card_slot_titles[0], "SECOND");
    // Card 0 must still show its own title after card 1 was saved to the same slot number, which
    // proves the two do not share a file.
    card_current = 0;
    fe_scan_save_slots();
    EXPECT_STREQ(card_slot_titles[0], "FIRST");

    // The game moves on and its context changes; the load brings all back.
    ticks(120);
    // If the game had not moved on, the world comparison after the load would pass even when the
    // load restored nothing.
    ASSERT_NE(tick, saved_tick);
    // Each context value is moved away from the saved one, so the values checked below can only
    // have come from the file.
    fe_campaign = 0;
    fe_map_entry = 1281;
    fe_score = fe_score_at_start = 0;
    fe_cheats_used = 0;
    fe_camera_x = fe_camera_y = 0;
    const uint8_t other[16] = {};
    bq_load_state(other);
    // The load is started from the pause state with menu music. It therefore has to switch both
    // back to the game, and the music generation must rise by exactly one.
    fe_state = FE_PAUSE;
    const uint32_t generation = fe_music_generation;
    fe_music_kind = MUSIC_KIND_MENU;
    ASSERT_EQ(card_validate_save(slot_file(0, 0).c_str()), 0);
    ASSERT_EQ(fe_load_game(slot_file(0, 0).c_str()), 0);
    // The simulation counters are left out here, so this check says nothing about whether the load
    // restores them.
    EXPECT_TRUE(same_world(*saved, true));
    EXPECT_EQ(tick, saved_tick);
    EXPECT_EQ(sight_refresh_timer, 1);
    EXPECT_EQ(fe_campaign, 1);
    EXPECT_EQ(fe_map_entry, 1048);
    EXPECT_EQ(fe_score, 1000);
    EXPECT_EQ(fe_score_at_start, 700);
    EXPECT_EQ(fe_cheats_used, 1);
    EXPECT_EQ(fe_camera_x, 48);
    EXPECT_EQ(fe_camera_y, 32);
    uint8_t back[16];
    bq_save_state(back);
    EXPECT_EQ(std::memcmp(back, queue, sizeof back), 0);
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(fe_music_kind, MUSIC_KIND_GAME);
    EXPECT_EQ(fe_music_generation, generation + 1);
    ticks(30);
    EXPECT_EQ(fe_state, FE_GAME) << "the loaded game runs on";
    EXPECT_GT(tick, saved_tick);
}

// A block written field by field loads into the context; a camera outside
// the map is brought back to its edges.
TEST_F(Card, ABlockFromTheFileSetsTheContext) {
    start();
    fx::CardBlock b;
    b.campaign = 0;
    b.custom_side = 1;
    b.custom_resources = 3;
    b.camera_x = 100000;
    b.camera_y = -500;
    b.map_entry = 1290;
    b.score = 5;
    b.score_at_start = 4;
    write_slot(0, 3, fx::card_save_image("CUSTOM", b));
    ASSERT_EQ(fe_load_game(slot_file(0, 3).c_str()), 0);
    EXPECT_EQ(fe_campaign, 0);
    EXPECT_EQ(fe_custom_side, 1);
    EXPECT_EQ(fe_custom_resources, 3);
    EXPECT_EQ(fe_map_entry, 1290);
    EXPECT_EQ(fe_score, 5);
    EXPECT_EQ(fe_score_at_start, 4);
    EXPECT_EQ(fe_cheats_used, 0);
    // The limit depends on the size of the loaded map: a map_size of 64 would give 64 * 16 - 288 =
    // 736, and 100000 is cut to that. At the other end -500 is raised to -32, so a slightly
    // negative y is still allowed.
    EXPECT_EQ(fe_camera_x, int32_t(map_size) * 16 - 288);
    EXPECT_EQ(fe_camera_y, -32);
}

// The slot list shows only files that check as console saves of this build;
// titles are shown in printable characters, cut past 20; a refused file
// loads nothing and leaves the running game as it was.
TEST_F(Card, TheSlotListWithEmptyDamagedAndForeignFiles) {
    start();
    struct Case {
        int slot;
        const char *title;
        fx::SlotSpoil spoil;
        fx::CardBlock block;
        const char *listed; // null: not listed
    };
    // These two blocks go into files that are otherwise intact, so a refusal can only come from
    // the check of the context values: a map entry of 2000 in one, side 7 of a custom game in the
    // other.
    fx::CardBlock bad_map;
    bad_map.map_entry = 2000;
    fx::CardBlock bad_side;
    bad_side.campaign = 0;
    bad_side.custom_side = 7;
    // The cases stand in slot order because the expected list is built from them in that order. A
    // title of 21 letters becomes its first 17 plus "...", again 20 characters, while one of
    // exactly 20 stays whole. The bell, escape and delete characters each turn into "?", and the
    // printable "[2J" between them is kept.
    const Case cases[] = {
        {0, "GOOD", fx::SlotSpoil::None, {}, "GOOD"},
        {1, "EMPTY", fx::SlotSpoil::Empty, {}, nullptr},
        {2, "TITLE", fx::SlotSpoil::TitleOnly, {}, nullptr},
        {3, "CUT", fx::SlotSpoil::Cut, {}, nullptr},
        {4, "DAMAGED", fx::SlotSpoil::Damaged, {}, nullptr},
        {5, "PC SAVE", fx::SlotSpoil::ForeignBlock, {}, nullptr},
        {6, "OLD BUILD", fx::SlotSpoil::OtherVersion, {}, nullptr},
        {7, "CAMPAIGN MAP 2000", fx::SlotSpoil::None, bad_map, nullptr},
        {8, "SIDE 7", fx::SlotSpoil::None, bad_side, nullptr},
        {9, "ABCDEFGHIJKLMNOPQRSTU", fx::SlotSpoil::None, {}, "ABCDEFGHIJKLMNOPQ..."},
        {10, "ABCDEFGHIJKLMNOPQRST", fx::SlotSpoil::None, {}, "ABCDEFGHIJKLMNOPQRST"},
        {11, "BELL\a\x1b[2J\x7f", fx::SlotSpoil::None, {}, "BELL??[2J?"},
    };
    for (const Case &c : cases)
        write_slot(0, c.slot, fx::spoil(fx::card_save_image(c.title, c.block), c.spoil));
    // Slot 12 is used on card 1 only. It would appear in the list below if the scan mixed the two
    // cards.
    fill(1, {12}); // the other card's
    card_current = 0;
    fe_scan_save_slots();
    std::vector<int32_t> want_slots;
    std::vector<std::string> want_titles;
    for (const Case &c : cases)
        if (c.listed) {
            want_slots.push_back(c.slot);
            want_titles.push_back(c.listed);
        }
    EXPECT_EQ(listed(), want_slots);
    // Bounded by both counts, so a list of the wrong length fails the check above without reading
    // past the expected titles.
    for (int i = 0; i < card_slot_count && i < int(want_titles.size()); ++i)
        EXPECT_EQ(card_slot_titles[i], want_titles[size_t(i)]) << "entry " << i;
    // A scan leaves no entry chosen and the title of the choice blank.
    EXPECT_EQ(card_slot_choice, -1);
    EXPECT_STREQ(card_choice_title, "                     ");

    ticks(20);
    // Nothing ticks between this snapshot and the comparisons, so the counters are compared as
    // well. The map entry and the state are kept separately for checks of their own.
    Snapshot *before = snapshot();
    const int32_t map = fe_map_entry, state = fe_state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path path = slot_file(0, c.slot);
        EXPECT_EQ(card_validate_save(path.c_str()), c.listed ? 0 : -1);
        // Files that pass are not loaded here, because a successful load would replace the world
        // that the refused files are compared with.
        if (c.listed) continue;
        EXPECT_EQ(fe_load_game(path.c_str()), -1);
        EXPECT_TRUE(same_world(*before, false)) << "a refused file changed the game";
        EXPECT_EQ(fe_map_entry, map);
        EXPECT_EQ(fe_state, state);
    }
    EXPECT_EQ(fe_load_game(slot_file(0, 13).c_str()), -1) << "a missing file";
}

// Where a save goes: the lowest free slot, or the replaced slot (deleted
// first, and deleted even when the write then fails); a full card refuses.
TEST_F(Card, ASaveGoesToTheReplacedOrFirstFreeSlot) {
    start();
    struct Case {
        const char *what;
        std::vector<int> used;
        int target_entry; // -1 a new slot
        bool block_temp;  // the temporary file's name is taken: the write fails
        int want_slot;    // -1 nothing written
        std::vector<int32_t> want_listed;
        const char *want_box;
    };
    std::vector<int> all;
    std::vector<int32_t> all_listed;
    for (int s = 0; s < CARD_SLOTS; ++s) {
        all.push_back(s);
        all_listed.push_back(s);
    }
    // The replaced file is deleted first, and then the lowest free slot is taken. With slots 0, 1
    // and 3, entry 2 is slot 3: deleting it leaves 2 and 3 free, so the save lands in 2 and the
    // list becomes 0, 1, 2. On a full card entry 14 is slot 14, the only one free after the
    // deletion. A full card and a failed write show the same two lines.
    const Case cases[] = {
        {"a gap", {0, 1, 3}, -1, false, 2, {0, 1, 2, 3}, "ui660|"},
        {"the chosen entry 1 (slot 1)", {0, 1, 3}, 1, false, 1, {0, 1, 3}, "ui660|"},
        {"the chosen entry 2 (slot 3) of 0, 1, 3 goes to the gap below",
         {0, 1, 3},
         2,
         false,
         2,
         {0, 1, 2},
         "ui660|"},
        {"an empty card", {}, -1, false, 0, {0}, "ui660|"},
        {"a full card", all, -1, false, -1, all_listed, "ui659|ui653|"},
        {"a full card with a chosen entry", all, 14, false, 14, all_listed, "ui660|"},
        {"a failed write keeps the replaced slot deleted", {0, 1, 2}, 1, true, -1, {0, 2}, "ui659|ui653|"},
    };
    card_current = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, which also removes the directory that a blocked
        // case put in place of the temporary file.
        fs::remove_all(saves);
        fs::create_directories(saves);
        for (int s : c.used) write_slot(0, s, fx::card_save_image("OLD"));
        fe_scan_save_slots();
        // A directory with something inside takes the temporary file's name, so no file can be
        // opened there. The entry number serves as the slot number, which holds because this case
        // uses slots 0, 1 and 2 without a gap.
        if (c.block_temp) fs::create_directories(slot_file(0, c.target_entry).string() + ".tmp/x");
        // The target is an index into the list that the scan above has just built, so it has to be
        // set after that scan.
        card_save_target = c.target_entry;
        std::strcpy(card_save_title, "NEW");
        card_save_to_slot();
        // The target is dropped whether the save succeeded or failed, so it cannot carry over and
        // replace a slot in the next save.
        EXPECT_EQ(card_save_target, -1);
        EXPECT_EQ(listed(), c.want_listed);
        EXPECT_EQ(box_text(), c.want_box);
        for (int i = 0; i < card_slot_count; ++i)
            EXPECT_STREQ(card_slot_titles[i], card_slot_numbers[i] == c.want_slot ? "NEW" : "OLD")
                << "slot " << card_slot_numbers[i];
    }
}

// The size a save shows in card blocks, and the name entry's question with
// the size in place of its "00"; confirming it is left to action 39.
TEST_F(Card, TheSizeReport) {
    // The text holds "00" twice to show that only the first is replaced by the size.
    start({{765, "SAVE 00 BLOCKS? 00"}});
    struct Blocks {
        size_t bytes;
        int32_t want;
    };
    // The values fit 32 extra bytes rounded up to blocks of 8192: 8160 + 32 fills one block
    // exactly, 8161 needs a second, and 20000 + 32 needs three. Zero bytes still count as one
    // block.
    for (const Blocks &b :
         {Blocks{0, 1}, Blocks{8160, 1}, Blocks{8161, 2}, Blocks{8192, 2}, Blocks{20000, 3}})
        EXPECT_EQ(card_size_blocks(b.bytes), b.want) << b.bytes;
    std::vector<uint8_t> image;
    uint8_t block[52] = {};
    ASSERT_EQ(sav_build(image, "X", block, sizeof block), 0);
    EXPECT_EQ(card_save_size(), image.size());

    MenuItem *save = menu_list(MENU_SAVE);
    menu_current = MENU_SAVE;
    menu_title_mode = 0;
    int grid = -1;
    for (int i = 0; i < MENU_ITEMS; ++i)
        if (save[i].action == MACT_NAME_FIELD) grid = i;
    // The item just before the grid is the one that opens it, and it is indexed next, so the grid
    // may not be item 0.
    ASSERT_GT(grid, 0);
    // Puts the menu into the state it has while the field is open, so the checks below can see
    // that confirming closes it again.
    menu_open_item = grid - 1;
    save[grid - 1].value = 1;
    for (char ch : std::string("BASE")) pass_key(&save[grid], ch);
    EXPECT_STREQ(menu_save_name, "BASE        ");
    pass_key(&save[grid], PASS_CONFIRM);
    char want[40];
    // The size takes the place of two characters, so a one-digit size is padded with a blank: 3
    // gives "SAVE  3 BLOCKS? 00".
    std::snprintf(want, sizeof want, "SAVE %2d BLOCKS? 00|", int(card_size_blocks(card_save_size())));
    EXPECT_EQ(box_text(), want);
    EXPECT_EQ(menu_confirm_action, MACT_NAME_FIELD);
    // The title kept for the pending save has lost the field's trailing blanks. It must be stored
    // apart from the field, which is cleared before the question is answered.
    EXPECT_STREQ(card_save_title, "BASE");
    EXPECT_STREQ(menu_save_name, "            ") << "the field is cleared";
    EXPECT_EQ(menu_open_item, -1);
    EXPECT_EQ(save[grid - 1].value, 0);
    EXPECT_FALSE(fs::exists(slot_file(0, 0))) << "nothing is written before the question is confirmed";
}

// Without a question text the name saves at once; an empty name does nothing.
TEST_F(Card, ANameSavesAtOnceWithoutTheQuestion) {
    start({{765, ""}});
    MenuItem *save = menu_list(MENU_SAVE);
    menu_current = MENU_SAVE;
    int grid = -1;
    for (int i = 0; i < MENU_ITEMS; ++i)
        if (save[i].action == MACT_NAME_FIELD) grid = i;
    ASSERT_GT(grid, 0);
    card_current = 0;
    fe_scan_save_slots();
    card_save_target = -1;
    // The field is still blank here, so neither a file nor a message box may result. The same call
    // after typing writes the save.
    pass_evaluate(&save[grid]);
    EXPECT_FALSE(fs::exists(slot_file(0, 0))) << "an empty name";
    EXPECT_EQ(msgbox_open, 0);
    for (char ch : std::string("QUICK")) pass_key(&save[grid], ch);
    pass_evaluate(&save[grid]);
    EXPECT_TRUE(fs::exists(slot_file(0, 0)));
    EXPECT_EQ(box_text(), "ui660|");
    EXPECT_STREQ(card_slot_titles[0], "QUICK");
}

// Typing into a field: delete and characters with their sounds in a game,
// and the field's capacity.
TEST_F(Card, TypingIntoAField) {
    start();
    MenuItem *pause = menu_list(MENU_PAUSE);
    int grid = -1;
    // The end marker is compared as a whole value before the flag is tested, so an end entry whose
    // bits include the grid flag is not taken for a field.
    for (int i = 0; i < MENU_ITEMS; ++i)
        if (pause[i].flags != MIF_END && (pause[i].flags & MIF_LETTER_GRID)) grid = i;
    ASSERT_GT(grid, 0);
    menu_current = MENU_PAUSE;
    menu_title_mode = 0;
    struct Step {
        int32_t code;
        const char *want_field;
        int32_t want_sound;
    };
    // The steps build on each other, each starting from the field the previous one left. Sound 56
    // marks an accepted key, deletions included. Sound 1 marks a refused one: deleting from an
    // empty field, a ninth character, or a code that is not a usable character.
    const Step steps[] = {
        {PASS_DELETE, "        ", 1},  {'A', "A       ", 56}, {'B', "AB      ", 56},
        {PASS_DELETE, "A       ", 56}, {'C', "AC      ", 56}, {'D', "ACD     ", 56},
        {'E', "ACDE    ", 56},         {'F', "ACDEF   ", 56}, {'G', "ACDEFG  ", 56},
        {'H', "ACDEFGH ", 56},         {'I', "ACDEFGHI", 56}, {'J', "ACDEFGHI", 1},
        {PASS_DELETE, "ACDEFGH ", 56}, {'\n', "ACDEFGH ", 1}, {0x200, "ACDEFGH ", 1},
    };
    for (const Step &s : steps) {
        // Cleared before each key, so the comparison also proves that a key makes exactly one
        // sound.
        sounds.clear();
        pass_key(&pause[grid], s.code);
        EXPECT_STREQ(menu_game_password, s.want_field) << "code " << s.code;
        EXPECT_EQ(sounds, std::vector<int32_t>{s.want_sound}) << "code " << s.code;
    }
}

// What a confirmed word does on the title screen and in a game (a custom
// game's pause menu takes no mission password); cheat words toggle their bit
// through the posted command, and the cheats-used flag is only ever set.
TEST_F(Card, PasswordRules) {
    start();
    MenuItem *title = menu_list(MENU_TITLE);
    MenuItem *pause = menu_list(MENU_PAUSE);
    auto field_of = [](MenuItem *list) {
        for (int i = 0; i < MENU_ITEMS; ++i)
            if (list[i].flags != MIF_END && (list[i].flags & MIF_LETTER_GRID)) return i;
        return -1;
    };
    const int title_grid = field_of(title), pause_grid = field_of(pause);
    ASSERT_GT(title_grid, 0);
    ASSERT_GT(pause_grid, 0);
    // The last value is the title screen with the custom-game flag still set. A mission password
    // must work there, although the pause menu of a custom game refuses it.
    enum Where { TITLE, GAME, CUSTOM_GAME, TITLE_AFTER_CUSTOM_GAME };
    struct Case {
        Where where;
        const char *word;
        int32_t want_result; // MRES_STAY: left as it was
        int32_t want_map, want_side, want_video;
        uint32_t want_cheats; // the cheat word after the commands ran
        int32_t want_used;
        std::vector<int32_t> want_sounds; // snd_play only (the title's sounds are menu items)
    };
    // The order matters, because the cheat word and the used flag carry over from case to case.
    // JZWXQ sets 0x1, XZJW makes it 0x3, and entering each again goes back through 0x1 to 0, while
    // the used flag stays 1. QJWPK shows that the beginning of a valid password is not enough.
    const Case cases[] = {
        {TITLE, "KZJQWX", MRES_PASSWORD, 1256, 1, -1, 0, 0, {}},
        {TITLE, "KPQJZX", MRES_PASSWORD, 1072, 0, -1, 0, 0, {}},
        {TITLE, "QXJZ", MRES_PASSWORD, 1047, 1, -1, 0, 0, {}},
        {TITLE, "XJZKPQ", MRES_PASSWORD, 1278, 1, -1, 0, 0, {}},
        {TITLE_AFTER_CUSTOM_GAME, "QJWPKX", MRES_PASSWORD, 1046, 0, -1, 0, 0, {}},
        {TITLE, "JKXZQB", MRES_VIDEO, -1, -1, 6020, 0, 0, {}},
        {TITLE, "JWZKQX", MRES_VIDEO, -1, -1, 6038, 0, 0, {}},
        {TITLE, "JZWXQ", MRES_STAY, -1, -1, -1, 0, 0, {}},
        {TITLE, "QJWPK", MRES_STAY, -1, -1, -1, 0, 0, {}},
        {TITLE, "", MRES_STAY, -1, -1, -1, 0, 0, {}},
        {GAME, "ZXBQJV", MRES_PASSWORD, 1048, 0, -1, 0, 0, {}},
        {GAME, "JKXZQB", MRES_STAY, -1, -1, -1, 0, 0, {1}},
        {GAME, "ZZZZ", MRES_STAY, -1, -1, -1, 0, 0, {1}},
        {GAME, "JZWXQ", MRES_CLOSE, -1, -1, -1, 0x1, 1, {76}},
        {GAME, "XZJW", MRES_CLOSE, -1, -1, -1, 0x3, 1, {76}},
        {GAME, "XZJW", MRES_CLOSE, -1, -1, -1, 0x1, 1, {76}},
        {GAME, "JZWXQ", MRES_CLOSE, -1, -1, -1, 0x0, 1, {76}},
        {CUSTOM_GAME, "ZXBQJV", MRES_STAY, -1, -1, -1, 0, 1, {1}},
        {CUSTOM_GAME, "QJZXWK", MRES_CLOSE, -1, -1, -1, 0x2000, 1, {76}},
        {CUSTOM_GAME, "QJZXWK", MRES_CLOSE, -1, -1, -1, 0x0, 1, {76}},
    };
    fe_cheats_used = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where == TITLE  ? "title "
                                 : c.where == GAME ? "game "
                                                   : "custom ") +
                     c.word);
        const bool on_title = c.where == TITLE || c.where == TITLE_AFTER_CUSTOM_GAME;
        MenuItem *list = on_title ? title : pause;
        const int grid = on_title ? title_grid : pause_grid;
        menu_current = on_title ? MENU_TITLE : MENU_PAUSE;
        menu_title_mode = on_title ? 1 : 0;
        menu_custom_game = c.where == CUSTOM_GAME || c.where == TITLE_AFTER_CUSTOM_GAME ? 1 : 0;
        // The results are reset for each case, so MRES_STAY and -1 in the table mean that
        // confirming the word left them untouched.
        menu_result = MRES_STAY;
        menu_open_item = grid - 1;
        list[grid - 1].value = 1;
        campaign_first_map = -1;
        campaign_side_choice = -1;
        chosen_video_entry = -1;
        for (const char *p = c.word; *p; ++p) pass_key(&list[grid], *p);
        // Typing makes sounds too, so both records are emptied here and hold only what the
        // confirmation causes.
        sounds.clear();
        posted.clear();
        pass_key(&list[grid], PASS_CONFIRM);
        EXPECT_EQ(menu_result, c.want_result);
        EXPECT_EQ(campaign_first_map, c.want_map);
        EXPECT_EQ(campaign_side_choice, c.want_side);
        EXPECT_EQ(chosen_video_entry, c.want_video);
        EXPECT_EQ(sounds, c.want_sounds);
        // Whatever the word did, confirming closes the field, returns the focus to the item that
        // opened it and blanks the text, so the next case starts with an empty field.
        EXPECT_EQ(menu_open_item, -1);
        EXPECT_EQ(list[grid - 1].value, 0);
        EXPECT_EQ(menu_focus, grid - 1);
        EXPECT_STREQ(list[grid].text, on_title ? menu_title_password : menu_game_password);
        EXPECT_EQ(std::string(list[grid].text), std::string(MENU_PASSWORD_CHARS, ' '));
        if (c.want_result == MRES_CLOSE) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].first, uint32_t(CMD_OPTIONS));
            // The command carries the complete new cheat word, not just the toggled bit, as four
            // bytes with the lowest first: 0x2000 becomes 0x00, 0x20, 0, 0.
            const Bytes want{uint8_t(c.want_cheats), uint8_t(c.want_cheats >> 8), 0, 0};
            EXPECT_EQ(posted[0].second, want);
            // The posted command takes effect only when the game runs, so the menu is closed and
            // the game state restored for two ticks before cheat_flags is checked.
            menu_current = -1;
            fe_state = FE_GAME;
            ticks(2);
        } else {
            EXPECT_TRUE(posted.empty());
        }
        EXPECT_EQ(cheat_flags, c.want_cheats);
        EXPECT_EQ(fe_cheats_used, c.want_used);
    }
}
