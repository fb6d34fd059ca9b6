// The console production queue: the list's lines and count edits, starting,
// holding and backing out of a list, waiting for resources and the retries
// of later world steps, what a completed unit starts next, the research
// cycle, the engine's other interface events, the button condition and the
// saved state. Production runs through the real engine: commands the list
// posts are executed by its steps and its completions call back.
#include "tests/mapview_world.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/bq.h"
#include "console/flow.h"
#include "console/hud.h"
#include "console/menu.h"
#include "console/menudata.h"
#include "console/popup.h"
#include "console/text.h"
#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/prod.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/snd.h"
#include "engine/utype.h"
#include "tests/fixtures/menukeys.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/texttable.h"

namespace r = fx::roster;

namespace {

// Commands the interface posted, as (kind, item) of each production.
struct Produced {
    int kind, item, slot;
    bool operator==(const Produced &) const = default;
};
std::vector<Produced> produced;
std::vector<int32_t> sounds;

void post_to_engine(uint32_t type, const void *payload, uint64_t length) {
    const auto *b = static_cast<const uint8_t *>(payload);
    if (type == CMD_PRODUCE && length >= 4) produced.push_back({b[0], b[1], b[2] | b[3] << 8});
    eng_post_command(int32_t(type), payload, int32_t(length));
}
void record_sound(int32_t sound) {
    sounds.push_back(sound);
}

// Menu 27's list item (after the layout pass), the row it marks, and a
// point on the list's row r.
const MenuItem &list_item() {
    return menu_list(MENU_UNIT_LIST)[1];
}
int list_selected() {
    return list_item().value;
}
int row_x() {
    return 8 * list_item().box_x0 + 4;
}
int row_y(int r) {
    return 8 * (list_item().box_y0 + 1 + r) + 3;
}

std::string show(const std::vector<Produced> &list) {
    std::string s;
    for (const Produced &p : list)
        s += std::to_string(p.kind) + ":" + std::to_string(p.item) + "@" + std::to_string(p.slot) + " ";
    return s;
}

// Extra types for the barracks' list and the research building: the trained
// types 4, 6 and 8 as soldiers, the buildings 76 and 82 whose presence offers
// them, and the research building 80.
constexpr int TYPE_A = 8, TYPE_B = 4, TYPE_C = 6, SHOP = 76, YARD = 82, LAB = 80;

void extend_roster() {
    for (int t : {TYPE_A, TYPE_B, TYPE_C}) {
        utype_flags[t] = utype_flags[r::SOLDIER];
        utype_size[t][0] = utype_size[t][1] = 1;
        utype_hit_points[t] = 20;
        utype_gold_cost[t] = 10;
        utype_build_time[t] = 3;
    }
    for (int t : {SHOP, YARD, LAB}) {
        utype_flags[t] = utype_flags[r::FARM];
        utype_size[t][0] = utype_size[t][1] = 2;
        utype_hit_points[t] = 300;
    }
    utype_build_time[r::SOLDIER] = 4;
    utype_build_time[r::WORKER] = 3;
}

struct QueueWorld : mv::ViewWorld {
    Unit *hall, *barracks;

    // The interface strings reach past the list's footer text (760); `names`
    // replaces some of them.
    explicit QueueWorld(const std::map<int, std::string> &names = {}) {
        std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries();
        std::vector<std::string> s;
        for (int i = 0; i < 800; ++i) s.push_back("ui" + std::to_string(i));
        for (const auto &[id, text] : names) s[size_t(id)] = text;
        e[RES_TEXT_UI] = fx::text_table(s);
        art.reset();
        art = std::make_unique<fx::MountedArchive>(e);
        text_reload_tables();
        EXPECT_EQ(view_load_graphics(0), 0);
        extend_roster();
        hall = mv::place(r::TOWN_HALL, 2, 2, 0);
        barracks = mv::place(r::BARRACKS, 10, 2, 0);
        mv::place(SHOP, 16, 2, 0);
        mv::place(YARD, 20, 2, 0);
        mv::place(r::TOWER, 24, 2, 0);
        player_food_supply[0] = 60;
        player_units_allowed[0] = 0xFFFFFFFFu;
        player_research_allowed[0] = 0xFFFFFFFFu;
        command_hook = post_to_engine;
        snd_played_hook = record_sound;
        speed = 6;
        bq_reset();
        select(hall);
        produced.clear();
        sounds.clear();
    }
    ~QueueWorld() {
        snd_played_hook = nullptr;
        ui_event_hook = nullptr;
    }
    void select(Unit *u) {
        hud_reset_selection();
        hud_selection.units[hud_selection.count++] = u;
        u->state |= US_SELECTED;
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            step_countdown = 1;
            game_pace_step();
        }
    }
    // Steps until `done` holds (at most `limit` steps): whether it did.
    template <typename F>
    bool step_until(F done, int limit = 400) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }
    int tick(InputFrame f = {}) {
        f.x = f.x ? f.x : 5;
        f.y = f.y ? f.y : 5;
        return bq_list_tick(&f);
    }
    int key(int k) {
        InputFrame f{};
        f.key = k;
        return tick(f);
    }
    int arrow_x(int d) {
        InputFrame f{};
        f.arrow_x = d;
        return tick(f);
    }
    int arrow_y(int d) {
        InputFrame f{};
        f.arrow_y = d;
        return tick(f);
    }
    int point(int x, int y) {
        InputFrame f{};
        f.x = x;
        f.y = y;
        return tick(f);
    }
    int right_button() {
        InputFrame f{};
        f.right_pressed = 1;
        return tick(f);
    }
    int units_of(int type) const {
        int n = 0;
        for (const Unit &u : unit_table)
            if (unit_alive(&u) && u.type == type && u.owner == 0) ++n;
        return n;
    }
};

std::string row(int i) {
    return i < unit_list_row_count ? unit_list_rows[i] : "(none)";
}

std::string padded(const char *name, const char *count) {
    std::string s = name;
    s.resize(25, ' ');
    return s + count;
}

BuildQueueState state() {
    uint8_t b[BQ_STATE_BYTES];
    bq_save_state(b);
    auto u32 = [&](int at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    return {u32(0), u32(4), u32(8), u32(12)};
}

// The waiting list from its head, as slots.
std::vector<int> waiting_slots() {
    std::vector<int> out;
    const uint32_t head = state().waiting_head;
    Unit *u = head == BQ_STATE_NONE ? nullptr : &unit_table[head];
    while (u && out.size() <= size_t(UNIT_SLOTS)) {
        out.push_back(unit_slot(u));
        u = unit_from_ref(u->bq_next);
    }
    return out;
}

// Counts the refusals that arrive while their resource is being retried.
int masked_refusals = 0;
int64_t spy_event(uint32_t kind, Unit *u, uint64_t a, uint64_t b) {
    if (kind == UIEV_PRODUCTION_REFUSED && (bq_retry_mask() & bq_resource_bit(int(a)))) ++masked_refusals;
    return bq_engine_event(kind, u, a, b);
}

} // namespace

// ---- Lines ---------------------------------------------------------------------------------

TEST(BqLines, NameCutOrPaddedToTwentyFiveThenTheCount) {
    // A long name for the worker's text id, to see the cut.
    QueueWorld w({{3, "A very long name of the worker kind"}});
    struct Case {
        int type, slot;
        uint8_t count;
        std::string want;
    };
    const Case cases[] = {
        {r::SOLDIER, 0, 5, padded("ui1", "05")},
        {r::SOLDIER, 0, 1, padded("ui1", "01")},
        {r::SOLDIER, 7, 99, padded("ui1", "99")},
        {r::SOLDIER, 0, BQ_CONTINUOUS, padded("ui1", "C")},
        {r::SOLDIER, 0, 0, padded("ui1", "--")},
        {r::SOLDIER, 8, 5, padded("ui1", "--")},
        {r::SOLDIER, 8, BQ_CONTINUOUS, padded("ui1", "--")},
        {r::SOLDIER, 0, 100, padded("ui1", "--")}, // damaged counts show no number
        {r::WORKER, 1, 12, "A very long name of the w12"},
    };
    for (const Case &c : cases) {
        char out[BQ_LINE_CHARS];
        std::memset(out, 'x', sizeof out);
        bq_format_line(out, c.type, c.slot, c.count);
        EXPECT_EQ(std::string(out), c.want) << c.type << " slot " << c.slot << " count " << int(c.count);
    }
}

TEST(BqLines, TheListShowsTheAvailableTrainButtonsWithTheirCounts) {
    QueueWorld w;
    w.select(w.barracks);
    w.barracks->bq_counts[1] = 3;
    w.barracks->bq_counts[2] = BQ_CONTINUOUS;
    bq_open_list(w.barracks);
    EXPECT_TRUE(menu_is_unit_list());
    // Soldier (slot 0), types 8 (1), 4 (2) and 6 (3); 18 and 12 need a
    // research the player lacks.
    ASSERT_EQ(unit_list_row_count, 4);
    EXPECT_EQ(row(0), padded(text_unit_name(r::SOLDIER), "--"));
    EXPECT_EQ(row(1), padded(text_unit_name(TYPE_A), "03"));
    EXPECT_EQ(row(2), padded(text_unit_name(TYPE_B), "C"));
    EXPECT_EQ(row(3), padded(text_unit_name(TYPE_C), "--"));
    EXPECT_EQ(list_selected(), 0);
    EXPECT_STREQ(unit_list_header, "");
    // The availability of the six train buttons is cached in button order.
    const uint8_t avail[8] = {1, 1, 0, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(w.barracks->bq_avail, avail, 8), 0);

    // Up and down without wrapping, with sound 34 for each move.
    EXPECT_EQ(w.arrow_y(-1), BQ_LIST_OPEN);
    EXPECT_EQ(list_selected(), 0);
    for (int i = 0; i < 5; ++i) w.arrow_y(+1);
    EXPECT_EQ(list_selected(), 3);
    EXPECT_EQ(sounds, std::vector<int32_t>(3, 34));
    // The pointer picks a row once it moves over one.
    w.point(row_x(), row_y(1));
    EXPECT_EQ(list_selected(), 1);
    w.point(row_x() + 1, row_y(5)); // a row of the box past the lines
    EXPECT_EQ(list_selected(), 1);
    w.point(row_x(), row_y(2));
    EXPECT_EQ(list_selected(), 2);
    w.point(row_x(), row_y(1));

    // A lost requirement takes its line away at the next tick.
    for (Unit &u : unit_table)
        if (u.type == YARD) unit_destroy(&u);
    w.tick();
    ASSERT_EQ(unit_list_row_count, 2);
    EXPECT_EQ(row(1), padded(text_unit_name(TYPE_A), "03"));
    EXPECT_EQ(list_selected(), 1);
}

TEST(BqLines, CountEditsWrapBetweenZeroAndContinuousAndStopAtNinetyNine) {
    struct Case {
        uint8_t from;
        int dir;
        uint8_t want;
        const char *tail;
    };
    const Case cases[] = {
        {0, -1, BQ_CONTINUOUS, "C"},
        {BQ_CONTINUOUS, +1, 0, "--"},
        {BQ_CONTINUOUS, -1, BQ_CONTINUOUS, "C"},
        {98, +1, 99, "99"},
        {99, +1, 99, "99"},
        {1, -1, 0, "--"},
        {0, +1, 1, "01"},
        {42, -1, 41, "41"},
    };
    for (const Case &c : cases) {
        QueueWorld w;
        w.hall->bq_counts[0] = c.from;
        bq_open_list(w.hall);
        EXPECT_EQ(w.arrow_x(c.dir), BQ_LIST_OPEN);
        EXPECT_EQ(w.hall->bq_counts[0], c.want) << int(c.from) << " " << c.dir;
        EXPECT_EQ(row(0), padded(text_unit_name(r::WORKER), c.tail)) << int(c.from) << " " << c.dir;
        EXPECT_EQ(sounds.size(), c.from != c.want ? 1u : 0u) << int(c.from) << " " << c.dir;
        EXPECT_TRUE(produced.empty());
    }
}

// ---- Starting, holding, backing out --------------------------------------------------------

TEST(BqList, EnterStartsTheFirstQueuedItemAndCompletionsGoOnUntilTheCountIsDone) {
    QueueWorld w;
    const int workers = w.units_of(r::WORKER);
    bq_open_list(w.hall);
    w.arrow_x(+1);
    w.arrow_x(+1);
    EXPECT_TRUE(produced.empty()) << "editing starts nothing";
    EXPECT_EQ(w.key(KEY_RETURN), BQ_LIST_CLOSED);
    EXPECT_FALSE(menu_is_unit_list());
    EXPECT_EQ(w.tick(), BQ_LIST_NOT_OPEN);
    const int hall = unit_slot(w.hall);
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, hall}}));
    EXPECT_EQ(w.hall->bq_flags, BQ_RUNNING | BQ_STARTED_BY_QUEUE);

    // The engine trains the first worker; its completion starts the second.
    ASSERT_TRUE(w.step_until([&] { return w.units_of(r::WORKER) == workers + 1; }));
    EXPECT_EQ(w.hall->bq_counts[0], 1);
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, hall}, {PROD_TRAIN, r::WORKER, hall}}));
    ASSERT_TRUE(w.step_until([&] { return w.units_of(r::WORKER) == workers + 2; }));
    EXPECT_EQ(w.hall->bq_counts[0], 0);
    EXPECT_EQ(w.hall->bq_flags, 0) << "nothing is queued any more";
    w.step(20);
    EXPECT_EQ(produced.size(), 2u);
    EXPECT_EQ(w.units_of(r::WORKER), workers + 2);
}

TEST(BqList, AHeldListStartsNothingAndHoldWaitsForTheWaitToEnd) {
    {
        QueueWorld w;
        w.hall->bq_counts[0] = 2;
        bq_open_list(w.hall);
        EXPECT_EQ(w.key('h'), BQ_LIST_OPEN);
        EXPECT_EQ(w.hall->bq_held, 1);
        EXPECT_EQ(w.hall->bq_flags, BQ_HELD);
        EXPECT_STREQ(unit_list_header, "ui760") << "the footer flag shows the hold";
        EXPECT_EQ(sounds, std::vector<int32_t>{56});
        EXPECT_EQ(w.key(KEY_RETURN), BQ_LIST_CLOSED);
        EXPECT_TRUE(produced.empty());
        w.step(10);
        EXPECT_TRUE(produced.empty());
        // F1 releases it; Enter then starts.
        bq_open_list(w.hall);
        w.key(KEY_F1);
        EXPECT_EQ(w.hall->bq_held, 0);
        EXPECT_EQ(w.hall->bq_flags, 0);
        w.key(KEY_RETURN);
        EXPECT_EQ(produced.size(), 1u);
    }
    // A waiting building cannot be held or released.
    QueueWorld v;
    v.hall->bq_counts[0] = 1;
    player_gold[0] = 0;
    bq_open_list(v.hall);
    v.key(KEY_RETURN);
    ASSERT_NE(v.hall->bq_missing, 0);
    bq_open_list(v.hall);
    sounds.clear();
    v.key('h');
    EXPECT_EQ(v.hall->bq_held, 0);
    EXPECT_TRUE(sounds.empty());
    // Held before the wait: no retry while held, even when gold arrives.
    v.hall->bq_held = 1;
    v.hall->bq_flags = int16_t(v.hall->bq_flags | BQ_HELD);
    player_gold[0] = 5000;
    v.step(5);
    EXPECT_TRUE(produced.empty());
    EXPECT_NE(v.hall->bq_missing, 0);
}

TEST(BqList, EscAndTheRightButtonBringBackTheListAsItOpened) {
    for (bool right : {false, true}) {
        QueueWorld w;
        w.select(w.barracks);
        w.barracks->bq_counts[0] = 4;
        w.barracks->bq_counts[1] = BQ_CONTINUOUS;
        w.barracks->bq_flags = BQ_RUNNING;
        bq_open_list(w.barracks);
        w.arrow_x(+1);
        w.key('h');
        w.arrow_y(+1);
        w.arrow_x(+1);
        EXPECT_EQ(w.barracks->bq_counts[1], 0);
        w.key(KEY_SPACE);
        EXPECT_EQ(w.barracks->bq_counts[0], 0);
        EXPECT_EQ(w.barracks->bq_flags, 0);
        sounds.clear();
        EXPECT_EQ(right ? w.right_button() : w.key(KEY_ESCAPE), BQ_LIST_CLOSED);
        EXPECT_EQ(sounds, std::vector<int32_t>{56});
        const uint8_t want[8] = {4, BQ_CONTINUOUS, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::memcmp(w.barracks->bq_counts, want, 8), 0) << right;
        EXPECT_EQ(w.barracks->bq_held, 0);
        EXPECT_EQ(w.barracks->bq_flags, BQ_RUNNING);
        EXPECT_FALSE(menu_is_unit_list());
        EXPECT_TRUE(produced.empty());
    }

    // A waiting building whose wait Space cleared waits again for what it
    // lacked, and goes on once that arrives.
    QueueWorld w;
    w.hall->bq_counts[0] = 1;
    player_gold[0] = 0;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    ASSERT_EQ(w.hall->bq_missing, 1);
    w.step(); // other waits get collected meanwhile
    bq_open_list(w.hall);
    w.key(KEY_SPACE);
    EXPECT_EQ(w.hall->bq_missing, 0);
    w.key(KEY_ESCAPE);
    EXPECT_EQ(w.hall->bq_missing, 1);
    EXPECT_EQ(waiting_slots().front(), unit_slot(w.hall));
    player_gold[0] = 5000;
    w.step();
    EXPECT_EQ(produced.size(), 1u);
}

TEST(BqList, ALeftPressOnARowStartsLikeEnterAndOffTheRowsDoesNothing) {
    QueueWorld w;
    w.hall->bq_counts[0] = 1;
    bq_open_list(w.hall);
    InputFrame f{};
    f.x = row_x();
    f.y = 8 * list_item().box_y0 + 4; // the list's top border
    f.left_pressed = 1;
    EXPECT_EQ(bq_list_tick(&f), BQ_LIST_OPEN);
    EXPECT_TRUE(produced.empty());
    f.x = row_x();
    f.y = row_y(0);
    EXPECT_EQ(bq_list_tick(&f), BQ_LIST_CLOSED);
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, unit_slot(w.hall)}}));
    EXPECT_EQ(w.hall->bq_flags, BQ_RUNNING | BQ_STARTED_BY_QUEUE);
}

TEST(BqList, ClosesWhenItsBuildingIsNoLongerFirstSelectedOrAlive) {
    {
        QueueWorld w;
        bq_open_list(w.hall);
        w.select(w.barracks);
        EXPECT_EQ(w.tick(), BQ_LIST_CLOSED);
        EXPECT_FALSE(menu_is_unit_list());
    }
    {
        QueueWorld w;
        bq_open_list(w.hall);
        unit_destroy(w.hall);
        EXPECT_EQ(w.tick(), BQ_LIST_CLOSED);
    }
    // F10 asks for the pause menu and a reopen afterwards, once.
    QueueWorld w;
    w.hall->bq_counts[0] = 3;
    bq_open_list(w.hall);
    w.arrow_x(+1);
    Unit *b = nullptr;
    EXPECT_EQ(bq_take_reopen_request(&b), 0);
    EXPECT_EQ(w.key(KEY_F10), BQ_LIST_PAUSE);
    EXPECT_FALSE(menu_is_unit_list());
    EXPECT_EQ(bq_take_reopen_request(&b), 1);
    EXPECT_EQ(b, w.hall);
    EXPECT_EQ(bq_take_reopen_request(&b), 0);
    bq_open_list(b, 1);
    EXPECT_TRUE(menu_is_unit_list());
    EXPECT_EQ(row(0), padded(text_unit_name(r::WORKER), "04"));
}

// ---- Waiting and retrying ------------------------------------------------------------------

TEST(BqWait, ARefusedItemWaitsAndIsRetriedEveryStepUntilGoldArrives) {
    QueueWorld w;
    w.hall->bq_counts[0] = 1;
    player_gold[0] = 0;
    w.step(); // the mission start's list of buildings empties
    EXPECT_TRUE(waiting_slots().empty());
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    EXPECT_TRUE(produced.empty());
    EXPECT_EQ(w.hall->bq_missing, 1) << "gold";
    EXPECT_EQ(w.hall->bq_flags, BQ_RUNNING);
    EXPECT_EQ(waiting_slots(), std::vector<int>{unit_slot(w.hall)});
    // The footer shows the wait.
    bq_open_list(w.hall);
    EXPECT_STREQ(unit_list_header, "ui760");
    w.key(KEY_ESCAPE);

    // Retried at each step; a refusal of what it already waits for is not
    // reported as new, and the pop-up is told to keep quiet about it.
    masked_refusals = 0;
    ui_event_hook = spy_event;
    w.step(3);
    EXPECT_EQ(masked_refusals, 3);
    EXPECT_EQ(bq_retry_mask(), 0) << "only while retrying";
    EXPECT_EQ(w.hall->bq_missing, 1);
    EXPECT_TRUE(produced.empty());
    // Food runs short too: that bit joins.
    player_food_supply[0] = 0;
    w.step();
    EXPECT_EQ(w.hall->bq_missing, 1 | 8);
    player_food_supply[0] = 60;
    player_gold[0] = 5000;
    const int workers = w.units_of(r::WORKER);
    w.step();
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, unit_slot(w.hall)}}));
    EXPECT_EQ(w.hall->bq_missing, 0);
    w.step();
    EXPECT_TRUE(waiting_slots().empty());
    ASSERT_TRUE(w.step_until([&] { return w.units_of(r::WORKER) == workers + 1; }));
    EXPECT_EQ(w.hall->bq_counts[0], 0);
    EXPECT_EQ(w.hall->bq_flags, 0);
}

TEST(BqWait, WaitingBuildingsQueueUpFrontAndLeaveWhenDestroyed) {
    QueueWorld w;
    w.step();
    player_gold[0] = 0;
    w.hall->bq_counts[0] = 1;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    w.select(w.barracks);
    w.barracks->bq_counts[0] = 1;
    bq_open_list(w.barracks);
    w.key(KEY_RETURN);
    EXPECT_EQ(waiting_slots(), (std::vector<int>{unit_slot(w.barracks), unit_slot(w.hall)}));
    // The barracks is destroyed: the list drops it, the hall still waits.
    unit_destroy(w.barracks);
    w.step();
    EXPECT_EQ(waiting_slots(), std::vector<int>{unit_slot(w.hall)});
    EXPECT_EQ(w.barracks->bq_missing, 0);
    player_gold[0] = 5000;
    w.step();
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, unit_slot(w.hall)}}));
}

TEST(BqWait, BuildingsRetriedOnOneStepShareTheGoldAndTheOneLeftShortWaitsAgain) {
    QueueWorld w;
    w.step();
    player_gold[0] = 0;
    w.hall->bq_counts[0] = 1;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    w.select(w.barracks);
    w.barracks->bq_counts[0] = 1;
    bq_open_list(w.barracks);
    w.key(KEY_RETURN);
    ASSERT_EQ(waiting_slots(), (std::vector<int>{unit_slot(w.barracks), unit_slot(w.hall)}));
    // Gold for one of them: both pass the price check on the same step and
    // post, but the hall's command runs after the barracks has paid.
    player_gold[0] = 700;
    w.step();
    EXPECT_EQ(produced.size(), 2u);
    w.step(3);
    EXPECT_TRUE(w.barracks->flags & UF_PRODUCING);
    EXPECT_FALSE(w.hall->flags & UF_PRODUCING);
    EXPECT_EQ(w.hall->bq_missing, 1) << "the hall waits for gold again";
    EXPECT_EQ(waiting_slots(), std::vector<int>{unit_slot(w.hall)});
    player_gold[0] += 5000;
    EXPECT_TRUE(w.step_until([&] { return (w.hall->flags & UF_PRODUCING) != 0; }));
    const int workers = w.units_of(r::WORKER);
    ASSERT_TRUE(w.step_until([&] { return w.units_of(r::WORKER) == workers + 1; }));
    EXPECT_EQ(w.hall->bq_counts[0], 0);
    EXPECT_EQ(w.hall->bq_flags, 0);
}

TEST(BqWait, EnterOnAnEmptyListMarksNothingWhateverTheRetriesRefused) {
    QueueWorld w;
    w.step();
    player_gold[0] = 0;
    w.hall->bq_counts[0] = 1;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    w.step(); // the hall's retry is refused again
    w.select(w.barracks);
    bq_open_list(w.barracks);
    w.key(KEY_RETURN);
    EXPECT_EQ(w.barracks->bq_flags, 0);
    EXPECT_EQ(w.barracks->bq_missing, 0);
    EXPECT_EQ(waiting_slots(), std::vector<int>{unit_slot(w.hall)});
}

// ---- What comes next -------------------------------------------------------------------------

TEST(BqQueue, CompletionsGoOnWithTheNextSlotWrappingAndContinuousNeverRunsOut) {
    QueueWorld w;
    w.select(w.barracks);
    w.barracks->bq_counts[0] = 2;             // soldier
    w.barracks->bq_counts[1] = BQ_CONTINUOUS; // type 8
    w.barracks->bq_counts[3] = 1;             // type 6
    bq_open_list(w.barracks);
    w.key(KEY_RETURN);
    const int b = unit_slot(w.barracks);
    ASSERT_TRUE(w.step_until([&] { return produced.size() >= 7; }, 1000));
    produced.resize(7);
    // Soldier, 8, 6, then round: soldier (its last), 8, 8 ...
    EXPECT_EQ(show(produced), show({{0, r::SOLDIER, b},
                                    {0, TYPE_A, b},
                                    {0, TYPE_C, b},
                                    {0, r::SOLDIER, b},
                                    {0, TYPE_A, b},
                                    {0, TYPE_A, b},
                                    {0, TYPE_A, b}}));
    EXPECT_EQ(w.barracks->bq_counts[0], 0);
    EXPECT_EQ(w.barracks->bq_counts[1], BQ_CONTINUOUS);
    EXPECT_EQ(w.barracks->bq_counts[3], 0);
    EXPECT_EQ(w.units_of(TYPE_A), 3) << "the fourth is in training";
    EXPECT_NE(w.barracks->bq_flags & BQ_RUNNING, 0);
}

TEST(BqQueue, ACompletionThatCannotPayWaitsAndCancellingReleasesTheQueue) {
    QueueWorld w;
    w.hall->bq_counts[0] = 3;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    w.step(2); // started
    player_gold[0] = 0;
    ASSERT_TRUE(w.step_until([&] { return w.hall->bq_counts[0] == 2; }));
    EXPECT_EQ(produced.size(), 1u);
    EXPECT_EQ(w.hall->bq_missing, 1);
    EXPECT_EQ(waiting_slots(), std::vector<int>{unit_slot(w.hall)});
    player_gold[0] = 5000;
    w.step();
    EXPECT_EQ(produced.size(), 2u);
    w.step(2);
    // Cancelling the queued training releases the queue.
    ASSERT_TRUE(w.hall->flags & UF_PRODUCING);
    prod_cancel(w.hall);
    w.step(10);
    EXPECT_EQ(w.hall->bq_flags, 0);
    EXPECT_EQ(produced.size(), 2u);
}

// ---- Research cycle ----------------------------------------------------------------------

TEST(BqResearch, TheCycleRunsEachResearchOnceThenSwitchesItselfOff) {
    QueueWorld w;
    // The lab's upgrades (39, 37, 40, 41, 42 in slots 1-5) mark the bits
    // their buttons test; each takes a few steps.
    const int items[] = {39, 37, 40, 41, 42}, bits[] = {6, 4, 7, 8, 9};
    for (int k = 0; k < 5; ++k) {
        upgrade_flags[items[k]] = 1u << bits[k];
        upgrade_time[items[k]] = 2;
    }
    Unit *lab = mv::place(LAB, 6, 10, 0);
    ASSERT_NE(lab, nullptr);
    player_gold[0] = 100000;
    w.select(lab);
    // The toggle button is offered, the cycle starts.
    int n = 0;
    const CommandButton *list = btn_unit_buttons(LAB, &n);
    const CommandButton *on = nullptr;
    for (int i = 0; i < n; ++i)
        if (list[i].kind == BTN_QUEUE_TOGGLE && list[i].param == 0) on = &list[i];
    ASSERT_NE(on, nullptr);
    Unit *one[1] = {lab};
    EXPECT_EQ(btn_check(on, one, 1, 0), 1);
    hud_run_button_for(lab, LAB, int(on - list));
    EXPECT_EQ(lab->bq_countdown, 1);
    ASSERT_TRUE(w.step_until([&] { return lab->bq_countdown == 0; }, 1000));
    std::vector<Produced> want;
    for (int item : items) want.push_back({PROD_UPGRADE, item, unit_slot(lab)});
    EXPECT_EQ(show(produced), show(want));
    EXPECT_EQ(lab->bq_done_bits, 0x3E);
    EXPECT_EQ(player_researched[0] & 0x3D0, 0x3D0u);
    EXPECT_EQ(bq_sync_command_bits(lab), 1);
    EXPECT_EQ(btn_check(on, one, 1, 0), 0) << "nothing is left to cycle through";
    w.step(40);
    EXPECT_EQ(produced.size(), 5u);
}

TEST(BqResearch, ShortOfGoldTheCycleWaitsQuietlyAndGoesOn) {
    QueueWorld w;
    upgrade_flags[39] = 1u << 6;
    upgrade_time[39] = 2;
    Unit *lab = mv::place(LAB, 6, 10, 0);
    lab->bq_countdown = 1;
    player_gold[0] = 0;
    w.step(3);
    EXPECT_TRUE(produced.empty());
    EXPECT_EQ(lab->bq_saved_missing, 1);
    EXPECT_EQ(lab->bq_countdown, 1);
    player_gold[0] = 50000;
    w.step();
    ASSERT_EQ(produced.size(), 1u);
    EXPECT_EQ(produced[0].item, 39);
    EXPECT_EQ(lab->bq_saved_missing, 0);
    EXPECT_EQ(lab->bq_countdown, 30);
    EXPECT_EQ(lab->bq_slot, 2);
    EXPECT_EQ(lab->bq_next_cmd, 2);
}

TEST(BqResearch, DoneBitsComeFromOtherBuildingsOfTheTypeAndFromCheats) {
    QueueWorld w;
    Unit *lab = mv::place(LAB, 6, 10, 0);
    Unit *other = mv::place(LAB, 10, 10, 0);
    Unit *theirs = mv::place(LAB, 14, 10, 1);
    ASSERT_TRUE(lab && other && theirs);
    // Another building of the owner and type did all of them: copied.
    other->bq_done_bits = 0x3E;
    theirs->bq_done_bits = 0;
    EXPECT_EQ(bq_sync_command_bits(lab), 1);
    EXPECT_EQ(lab->bq_done_bits, 0x3E);
    // Only some: 0, and the ones found are copied.
    lab->bq_done_bits = 0;
    other->bq_done_bits = 0x06;
    EXPECT_EQ(bq_sync_command_bits(lab), 0);
    EXPECT_EQ(lab->bq_done_bits, 0x06);
    // Another owner's building does not count.
    lab->bq_done_bits = 0;
    other->bq_done_bits = 0;
    theirs->bq_done_bits = 0x3E;
    EXPECT_EQ(bq_sync_command_bits(lab), 0);
    // A research not allowed at all is not waited for.
    player_research_allowed[0] = 1u << 6;
    lab->bq_done_bits = 0x2;
    EXPECT_EQ(bq_sync_command_bits(lab), 1);
    EXPECT_EQ(bq_sync_command_bits(nullptr), 0);
    // A hall's type upgrade is never taken as done elsewhere.
    EXPECT_EQ(bq_sync_command_bits(w.hall), 0);

    // The research-all cheat marks every human building's upgrades (param 1),
    // not the computer's.
    lab->bq_done_bits = theirs->bq_done_bits = 0;
    player_kind[1] = SLOT_COMPUTER;
    cmd_apply_cheats(CHEAT_RESEARCH_ALL, 0);
    EXPECT_EQ(lab->bq_done_bits, 0x3E);
    EXPECT_EQ(theirs->bq_done_bits, 0);
    // A report of 64 asks the flow for the campaign's ending.
    fe_ending_request = 0;
    bq_engine_event(UIEV_RESEARCH_CHANGED, nullptr, 64, 0);
    EXPECT_EQ(fe_ending_request, 1);
    fe_ending_request = 0;
}

// ---- Other events --------------------------------------------------------------------------

TEST(BqEvents, AReplacedTypeMovesTheCachedMarkOfTheFirstSelectedBuilding) {
    QueueWorld w;
    w.select(w.barracks);
    bq_build_lines_full(w.barracks);
    const uint8_t before[8] = {1, 1, 0, 1, 1, 0, 0, 0};
    ASSERT_EQ(std::memcmp(w.barracks->bq_avail, before, 8), 0);
    // Type 8 (button 1) becomes 18 (button 2) through the engine's conversion.
    w.barracks->bq_flags = BQ_RUNNING;
    prod_convert_type(0, TYPE_A, 18, 0);
    const uint8_t after[8] = {1, 0, 1, 1, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(w.barracks->bq_avail, after, 8), 0);
    // Not marked: nothing moves.
    prod_convert_type(0, TYPE_A, 18, 0);
    EXPECT_EQ(std::memcmp(w.barracks->bq_avail, after, 8), 0);
}

TEST(BqEvents, MissionStartListsTheLocalBuildingsAndMarksTheBiggerHalls) {
    QueueWorld w;
    for (int t : {88, 90}) {
        utype_flags[t] = utype_flags[r::TOWN_HALL];
        utype_size[t][0] = utype_size[t][1] = 3;
        utype_hit_points[t] = 1000;
    }
    Unit *keep = mv::place(88, 2, 10, 0);
    Unit *castle = mv::place(90, 2, 14, 0);
    Unit *theirs = mv::place(r::FARM, 20, 20, 1);
    ASSERT_TRUE(keep && castle && theirs);
    bq_reset();
    EXPECT_EQ(keep->bq_done_bits, 2);
    EXPECT_EQ(castle->bq_done_bits, 6);
    EXPECT_EQ(ui_event_hook, &bq_engine_event);
    // Every local building, the last slot first; units and other owners not.
    std::vector<int> want;
    for (int s = UNIT_SLOTS - 1; s >= 0; --s) {
        const Unit &u = unit_table[s];
        if (unit_alive(&u) && u.owner == 0 && !unit_is_mobile_type(u.type)) want.push_back(s);
    }
    EXPECT_EQ(waiting_slots(), want);
    EXPECT_EQ(want.size(), 7u);
    // None waits for anything: the first step empties the list.
    w.step();
    EXPECT_TRUE(waiting_slots().empty());
    // The upgrade to the castle counts as done for the keep; the castle has nothing left.
    EXPECT_EQ(bq_sync_command_bits(castle), 1);
}

// ---- Saved state ---------------------------------------------------------------------------

TEST(BqState, SavedStateRoundTripsAndAWaitResumesAfterALoad) {
    QueueWorld w;
    w.step();
    player_gold[0] = 0;
    w.hall->bq_counts[0] = 1;
    bq_open_list(w.hall);
    w.key(KEY_RETURN);
    bq_open_list(w.hall);
    w.key(KEY_ESCAPE);
    player_food_supply[0] = 0;
    w.step();
    uint8_t saved[BQ_STATE_BYTES];
    bq_save_state(saved);
    const uint32_t hall = uint32_t(unit_slot(w.hall));
    const BuildQueueState s = state();
    EXPECT_EQ(s.waiting_head, hall);
    EXPECT_EQ(s.lines_building, hall);
    EXPECT_EQ(s.list_building, hall);
    EXPECT_EQ(s.missing, 9u);
    // Little-endian bytes in that order.
    EXPECT_EQ(saved[0], uint8_t(hall));
    EXPECT_EQ(saved[1], uint8_t(hall >> 8));
    EXPECT_EQ(saved[12], 9);
    EXPECT_EQ(saved[15], 0);

    // Another game in between, then the load.
    bq_open_list(w.hall);
    bq_reset();
    ui_event_hook = nullptr;
    fe_ending_request = 1;
    w.hall->bq_missing = 9; // the engine's load brings the records back
    bq_load_state(saved);
    EXPECT_EQ(ui_event_hook, &bq_engine_event);
    EXPECT_EQ(fe_ending_request, 0);
    InputFrame none{};
    EXPECT_EQ(bq_list_tick(&none), BQ_LIST_NOT_OPEN) << "a load closes the list";
    EXPECT_EQ(state().waiting_head, hall);
    EXPECT_EQ(state().missing, 9u);
    player_food_supply[0] = 60;
    player_gold[0] = 5000;
    w.step();
    EXPECT_EQ(show(produced), show({{PROD_TRAIN, r::WORKER, int(hall)}}));
    EXPECT_EQ(w.hall->bq_missing, 0);
}

TEST(BqState, HostileIndexesReadAsNoneAndADamagedListCannotHang) {
    QueueWorld w;
    struct Case {
        uint32_t value;
        uint32_t want;
    };
    const Case cases[] = {{0, 0},
                          {599, 599},
                          {600, BQ_STATE_NONE},
                          {601, BQ_STATE_NONE},
                          {0xFFFF, BQ_STATE_NONE},
                          {0x80000000u, BQ_STATE_NONE},
                          {BQ_STATE_NONE, BQ_STATE_NONE}};
    for (const Case &c : cases) {
        uint8_t in[BQ_STATE_BYTES];
        for (int f = 0; f < 3; ++f)
            for (int k = 0; k < 4; ++k) in[4 * f + k] = uint8_t(c.value >> (8 * k));
        std::memset(in + 12, 0xFF, 4);
        bq_load_state(in);
        const BuildQueueState s = state();
        EXPECT_EQ(s.waiting_head, c.want) << c.value;
        EXPECT_EQ(s.lines_building, c.want) << c.value;
        EXPECT_EQ(s.list_building, c.want) << c.value;
        EXPECT_LE(s.missing, 0xFFu);
    }
    // A list that runs in a circle, through a free record and back: the
    // step ends, keeps the live waiting buildings and cuts the circle.
    w.step();
    w.hall->bq_missing = 1;
    w.barracks->bq_missing = 1;
    w.hall->bq_next = unit_ref(w.barracks);
    w.barracks->bq_next = unit_ref(w.hall);
    uint8_t in[BQ_STATE_BYTES] = {};
    const uint32_t head = uint32_t(unit_slot(w.hall));
    for (int k = 0; k < 4; ++k) in[k] = uint8_t(head >> (8 * k));
    std::memset(in + 4, 0xFF, 8);
    bq_load_state(in);
    player_gold[0] = 0;
    w.step();
    EXPECT_EQ(waiting_slots(), (std::vector<int>{unit_slot(w.hall), unit_slot(w.barracks)}));
    EXPECT_EQ(w.barracks->bq_next, UNIT_REF_NONE);
    // A head naming a free record: dropped.
    Unit *free_record = nullptr;
    for (Unit &u : unit_table)
        if (u.state & US_FREE) {
            free_record = &u;
            break;
        }
    ASSERT_NE(free_record, nullptr);
    free_record->bq_missing = 4;
    free_record->bq_next = unit_ref(free_record);
    const uint32_t f = uint32_t(unit_slot(free_record));
    for (int k = 0; k < 4; ++k) in[k] = uint8_t(f >> (8 * k));
    bq_load_state(in);
    w.step();
    EXPECT_TRUE(waiting_slots().empty());
    // Opening the list of a hostile list building reads nothing past the table.
    EXPECT_EQ(bq_list_tick(nullptr), BQ_LIST_NOT_OPEN);
}

// ---- In the game ---------------------------------------------------------------------------

TEST(BqFlow, ThePauseKeyClosesTheListAndResumingReopensIt) {
    fx::TempDir work;
    const std::filesystem::path disc = work / "home" / "disc";
    fx::ScopedEnv data{"ZV_DATA", disc.string()};
    fx::ScopedEnv films{"ZV_FILMS", disc.string()};
    fx::ScopedEnv trace{"ZV_GAME_TRACE", (work / "trace.txt").string()};
    fx::write_console_home(work / "home");
    command_hook = [](uint32_t type, const void *payload, uint64_t length) {
        eng_post_command(int32_t(type), payload, int32_t(length));
    };
    ASSERT_EQ(eng_ensure_archives(), 0);
    auto step = [](int key) {
        InputFrame f{};
        f.x = 200;
        f.y = 60;
        f.key = key;
        fe_tick(&f);
    };
    // Straight to the main menu and into a custom game.
    step(0);
    fe_state = FE_TITLE;
    fe_fade_phase = 5;
    fe_brightness = 0;
    step(0);
    ASSERT_EQ(fe_state, FE_MAIN_MENU);
    for (const fx::MenuKey k : fx::CUSTOM_GAME_KEYS) {
        InputFrame f{};
        f.x = 200;
        f.y = 60;
        if (k == fx::MenuKey::DOWN)
            f.arrow_y = 1;
        else
            f.key = k == fx::MenuKey::ENTER ? KEY_RETURN : KEY_ESCAPE;
        fe_tick(&f);
    }
    ASSERT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(ui_event_hook, &bq_engine_event) << "the game start installs the queue";
    Unit *hall = nullptr;
    for (Unit &u : unit_table)
        if (unit_alive(&u) && u.owner == local_player && u.type == r::TOWN_HALL) hall = &u;
    ASSERT_NE(hall, nullptr);
    hud_reset_selection();
    hud_selection.units[hud_selection.count++] = hall;
    // The hall's queue button in the pop-up opens its list.
    int panel = -1;
    for (int i = 0; i < hud_button_count(hall->type); ++i) {
        int n = 0;
        if (btn_unit_buttons(hall->type, &n)[i].kind == BTN_QUEUE_PANEL) panel = i;
    }
    ASSERT_GE(panel, 0);
    hud_run_button_for(hall, hall->type, panel);
    ASSERT_TRUE(menu_is_unit_list());
    step(0);
    EXPECT_TRUE(menu_is_unit_list()) << "the list takes the game's input";
    step(KEY_F10);
    EXPECT_EQ(fe_state, FE_PAUSE);
    EXPECT_EQ(menu_current, MENU_PAUSE);
    step(KEY_ESCAPE);
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_TRUE(menu_is_unit_list()) << "resuming reopens the list";
    step(KEY_ESCAPE);
    EXPECT_EQ(fe_state, FE_GAME);
    EXPECT_EQ(menu_current, -1);
    // Closed by Esc: no reopen after the next pause.
    step(KEY_F10);
    step(KEY_ESCAPE);
    EXPECT_EQ(menu_current, -1);
    if (trace_file) std::fclose(trace_file);
    trace_file = nullptr;
}
