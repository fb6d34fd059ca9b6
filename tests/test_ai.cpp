// Computer players: the script interpreter (timing, operand offsets, runs
// that leave their entry or their budget), the reading of the script entry,
// build lists and periods, the workers' jobs on drawn maps, site searches and
// reservations, the production decisions with their random draws, and the
// build-list marks as units come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/ai.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/mapfile.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "engine/work.h"
#include "tests/fixtures/aiscript.h"
#include "tests/fixtures/tiles.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

constexpr int CPU = 1; // unit_world's computer player

void install(const fx::Bytes &entry) {
    AiState &s = eng_region2.ai;
    std::memset(s.scripts, 0, sizeof s.scripts);
    std::memcpy(s.scripts, entry.data(), entry.size());
    s.script_size = uint32_t(entry.size());
}

// Every player runs script 0 of the entry up to its first wait.
void start(const std::vector<fx::AiScriptSpec> &scripts) {
    install(fx::ai_script_entry(scripts));
    ai_init_players();
}
void start(const fx::AiScriptSpec &script) {
    start(std::vector<fx::AiScriptSpec>{script});
}

uint32_t field(int offset, int width = 1) {
    return ai_field(CPU, offset, width);
}

// The random draws made while it lives, by call site.
std::vector<uint32_t> draws;
struct DrawLog {
    DrawLog() {
        draws.clear();
        rng_trace_hook = [](uint32_t site) { draws.push_back(site); };
    }
    ~DrawLog() { rng_trace_hook = nullptr; }
    int at(uint32_t site) const {
        int n = 0;
        for (uint32_t s : draws) n += s == site;
        return n;
    }
};

fx::AiScriptSpec script(const std::function<void(fx::AiAsm &)> &code) {
    fx::AiScriptSpec s;
    code(s.code);
    return s;
}

void set_count(int type, int player, uint16_t n) {
    uint16_t *c = stats_kind_counter(type);
    ASSERT_NE(c, nullptr) << type;
    c[player] = n;
}
void set_group(int type, int player, uint16_t n) {
    ASSERT_NE(STATS_AI_GROUP[type], STATS_NO_GROUP) << type;
    player_ai_group_count[STATS_AI_GROUP[type]][player] = n;
}

} // namespace

// ---- Interpreter -------------------------------------------------------------------

TEST(AiScript, WaitsCountDownAndConditionsAreTestedEverySecondTick) {
    struct Case {
        const char *name;
        std::function<void(fx::AiAsm &)> code;
        int first_wait;  // after the run at level start
        int set_on_step; // step on which field 19 becomes 7 (0 = at level start)
    } cases[] = {
        {"wait 0 goes on at once", [](fx::AiAsm &a) { a.wait(0).set(19, 7).wait(500); }, 500, 0},
        {"wait 1", [](fx::AiAsm &a) { a.wait(1).set(19, 7).wait(500); }, 1, 2},
        {"wait 4", [](fx::AiAsm &a) { a.wait(4).set(19, 7).wait(500); }, 4, 5},
        // Workers >= 0 holds at once, yet the step ends with a wait of 1.
        {"wait-until that holds", [](fx::AiAsm &a) { a.wait_until(3).set(19, 7).wait(500); }, 1, 2},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        start(script(c.code));
        EXPECT_EQ(ai_wait(CPU), c.first_wait) << c.name;
        int set_on = field(19) == 7 ? 0 : -1;
        for (int step = 1; step <= 10 && set_on < 0; ++step) {
            ai_script_step();
            if (field(19) == 7) set_on = step;
        }
        EXPECT_EQ(set_on, c.set_on_step) << c.name;
    }

    // A condition that fails keeps the script on its opcode, tested on
    // every second step, until it holds.
    fx::unit_world();
    const fx::AiScriptSpec s = script([](fx::AiAsm &a) { a.label("w").wait_until(0).set(19, 7).wait(500); });
    fx::AiEntryLayout layout;
    install(fx::ai_script_entry({s}, &layout));
    ai_init_players();
    for (int step = 1; step <= 6; ++step) {
        ai_script_step();
        EXPECT_EQ(ai_wait(CPU), step % 2 ? 0 : 1) << step;
        EXPECT_EQ(field(AIREC_PC, 4), layout.code[0]) << step;
    }
    set_count(72, CPU, 1); // a type 72 now stands
    ai_script_step();      // counts down
    ai_script_step();      // runs: holds, moves on, waits 1
    EXPECT_EQ(field(19), 0u);
    EXPECT_EQ(field(AIREC_PC, 4), layout.code[0] + 2);
    ai_script_step();
    EXPECT_EQ(field(19), 0u);
    ai_script_step();
    EXPECT_EQ(field(19), 7u);

    // Only computers step: the human's record stays as level start left it.
    const uint32_t human_wait = ai_field(0, AIREC_WAIT, 4);
    ai_script_step();
    EXPECT_EQ(ai_field(0, AIREC_WAIT, 4), human_wait);
}

TEST(AiScript, WordOperandsSitAtTheFirstEvenOffsetAfterTheOpcode) {
    // The assembler pads with 0xEE, so a word read from the wrong byte shows.
    struct Case {
        const char *name;
        std::function<void(fx::AiAsm &)> prefix;
        bool odd;
    } cases[] = {
        {"even", [](fx::AiAsm &) {}, false},
        {"odd after a set", [](fx::AiAsm &a) { a.set(20, 1); }, true},
        {"odd after an unknown opcode", [](fx::AiAsm &a) { a.byte(9); }, true},
        {"even after two sets", [](fx::AiAsm &a) { a.set(20, 1).set(21, 1); }, false},
    };
    for (const auto &c : cases) {
        for (const bool jump : {false, true}) {
            fx::unit_world();
            fx::AiScriptSpec s;
            c.prefix(s.code);
            const size_t op = s.code.size();
            if (jump)
                s.code.jump("there").wait(1).label("there").wait(0x1234);
            else
                s.code.wait(0x1234);
            EXPECT_EQ(op % 2 == 1, c.odd) << c.name;
            start(s);
            EXPECT_EQ(ai_wait(CPU), 0x1234) << c.name << (jump ? " jump" : " wait");
        }
    }
}

TEST(AiScript, RunsThatLeaveTheEntryOrTheBudgetStopForGood) {
    struct Case {
        const char *name;
        std::function<void(fx::AiAsm &)> code;
    } cases[] = {
        {"endless jump loop", [](fx::AiAsm &a) { a.label("l").jump("l"); }},
        {"jump past the entry", [](fx::AiAsm &a) { a.jump_absolute(0xFFF0); }},
        {"code runs off the end", [](fx::AiAsm &a) { a.set(20, 1).set(21, 1); }},
        {"sets written over the wait (negative)", [](fx::AiAsm &a) { a.set(3, 0x80).wait(5); }},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        start(script(c.code));
        EXPECT_LT(ai_wait(CPU), 0) << c.name;
        const uint32_t pc = field(AIREC_PC, 4);
        for (int i = 0; i < 5; ++i) ai_script_step();
        EXPECT_LT(ai_wait(CPU), 0) << c.name;
        EXPECT_EQ(field(AIREC_PC, 4), pc) << c.name;
        EXPECT_EQ(ai_check_state(), 0) << c.name;
    }
}

TEST(AiScript, SetsWritePlainBytesAndWaitsAreUnsigned) {
    fx::unit_world();
    start(script([](fx::AiAsm &a) { a.set(48, 9).set(49, 9).set(200, 9).set(34, 3).wait(0xFFFF); }));
    EXPECT_EQ(field(48), 9u);
    EXPECT_EQ(field(AIREC_LIST_LENGTH), 3u);
    EXPECT_EQ(ai_wait(CPU), 0xFFFF); // zero-extended, not a stop
    // Fields 49 and up do not exist: the record's other players are untouched.
    for (int p = 0; p < AI_PLAYERS; ++p)
        if (p >= AI_SCRIPTED_PLAYERS) {
            EXPECT_EQ(ai_field(p, 0, 1), 0u) << p;
        }
}

// ---- The script entry ----------------------------------------------------------------

TEST(AiEntry, OneReadingServesTheScenarioCheckAndTheScripts) {
    const fx::Bytes two = fx::ai_script_entry({fx::world_ai_script(), fx::world_ai_script()});
    struct Case {
        const char *name;
        std::optional<fx::Bytes> entry;
        int load, count;
    } cases[] = {
        {"two scripts", two, 0, 2},
        {"absent", std::nullopt, -1, -1},
        {"empty", fx::Bytes{}, 0, -1},
        {"largest accepted",
         [&] {
             fx::Bytes b = two;
             b.resize(AI_SCRIPT_MAX, 0);
             return b;
         }(),
         0, 2},
        {"one byte too large", fx::Bytes(AI_SCRIPT_MAX + 1, 0), -1, -1},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        std::map<uint32_t, fx::Bytes> entries;
        if (c.entry) entries[RES_AI_SCRIPTS] = *c.entry;
        entries[1] = fx::Bytes{0};
        fx::MountedArchive archive(entries);
        ASSERT_TRUE(archive.ok());
        EXPECT_EQ(ai_load_scripts(), c.load) << c.name;
        EXPECT_EQ(mapfile_ai_script_count(), c.count) << c.name;
        EXPECT_EQ(ai_script_count(), c.count) << c.name;
        // The scripts are the entry itself, in the saved state.
        EXPECT_EQ(eng_region2.ai.script_size, c.load == 0 ? c.entry->size() : 0u) << c.name;
        if (c.load == 0 && !c.entry->empty()) {
            EXPECT_EQ(std::memcmp(eng_region2.ai.scripts, c.entry->data(), c.entry->size()), 0) << c.name;
        }
        // Without scripts every player waits for ever and has no list or periods.
        ai_init_players();
        if (c.count < 0) {
            EXPECT_LT(ai_wait(CPU), 0) << c.name;
            EXPECT_EQ(ai_list_code(CPU, 0), 255) << c.name;
            EXPECT_EQ(ai_script_word(CPU, 74), 0xFFFF) << c.name;
            for (int i = 0; i < 5; ++i) ai_script_step();
            EXPECT_LT(ai_wait(CPU), 0) << c.name;
        } else {
            EXPECT_EQ(ai_wait(CPU), 1) << c.name; // the world script's first wait-until
        }
    }
}

TEST(AiEntry, PeriodsAndListsAreReadWithinTheEntryAtEveryRead) {
    fx::unit_world();
    fx::AiScriptSpec s = fx::world_ai_script();
    fx::AiEntryLayout layout;
    const fx::Bytes entry = fx::ai_script_entry({s}, &layout);
    install(entry);
    ai_init_players();
    struct Case {
        const char *name;
        int player, type;
        uint16_t period;
    } cases[] = {
        {"hall", CPU, 74, uint16_t(fx::WORLD_AI_PERIOD)},
        {"the hall's second race", CPU, 75, uint16_t(fx::WORLD_AI_PERIOD)},
        {"barracks", CPU, 61, uint16_t(fx::WORLD_AI_PERIOD)},
        {"farm: never", CPU, 58, 0xFFFF},
        {"last building type", CPU, 104, 0xFFFF},
        {"a mobile type", CPU, 2, 0xFFFF},
        {"past the building types", CPU, 105, 0xFFFF},
        {"player 8 has no table", 8, 74, 0xFFFF},
        {"player 15 has no table", 15, 74, 0xFFFF},
    };
    for (const auto &c : cases) EXPECT_EQ(ai_script_word(c.player, c.type), c.period) << c.name;
    EXPECT_EQ(ai_list_code(CPU, 0), 58);
    EXPECT_EQ(ai_list_code(CPU, 1), 60);
    EXPECT_EQ(ai_list_code(CPU, 2), 255);
    EXPECT_EQ(ai_list_code(8, 0), 255);
    EXPECT_EQ(ai_list_code(CPU, 64), 255);

    // A script that moves its table to the entry's last byte: each entry's
    // word must lie wholly inside.
    ai_set_field(CPU, AIREC_PERIODS, 4, uint32_t(entry.size() - 1));
    EXPECT_EQ(ai_script_word(CPU, 58), 0xFFFF);
    ai_set_field(CPU, AIREC_PERIODS, 4, 0xFFFFFFF0u);
    EXPECT_EQ(ai_script_word(CPU, 74), 0xFFFF);
    // A list moved to the last byte reads that byte, then ends.
    ai_set_field(CPU, AIREC_BUILD_LIST, 4, uint32_t(entry.size() - 1));
    EXPECT_EQ(ai_list_code(CPU, 0), entry.back());
    EXPECT_EQ(ai_list_code(CPU, 1), 255);
    ai_set_field(CPU, AIREC_BUILD_LIST, 4, 0xFFFFFFFFu);
    EXPECT_EQ(ai_list_code(CPU, 0), 255);
}

// ---- Worker decisions ----------------------------------------------------------------

namespace {

constexpr uint32_t NO_FARMS = ~0x10000u;
constexpr int HALL_X = 3, HALL_Y = 3, MINE_X = 12, MINE_Y = 10;

struct Base {
    Unit *hall = nullptr, *worker = nullptr, *mine = nullptr;
};

struct BaseSpec {
    std::vector<std::string> rows;
    bool hall = true, mine = true;
    fx::Bytes list = {255};
    uint32_t allowed = NO_FARMS;
    int32_t gold = 2000, lumber = 2500;
    std::function<void(Base &)> extra;
};

BaseSpec spec(const std::function<void(BaseSpec &)> &f) {
    BaseSpec s;
    f(s);
    return s;
}

// Player 1's base on a drawn 32 x 32 map: a hall at (3, 3), a worker at
// (8, 4), a neutral mine at (12, 10) with 10 loads; the script's build list.
Base base(const BaseSpec &spec) {
    fx::unit_world(spec.rows);
    fx::AiScriptSpec s = script([](fx::AiAsm &a) { a.wait(30000); });
    s.build_list = spec.list;
    start(s);
    player_units_allowed[CPU] = spec.allowed;
    player_gold[CPU] = spec.gold;
    player_lumber[CPU] = spec.lumber;
    Base b;
    if (spec.hall) b.hall = fx::unit_world_load(r::TOWN_HALL, HALL_X, HALL_Y, CPU);
    b.worker = fx::unit_world_load(r::WORKER, 8, 4, CPU);
    if (spec.mine) {
        b.mine = fx::unit_world_load(r::GOLD_MINE, MINE_X, MINE_Y, OWNER_NEUTRAL);
        b.mine->amount = 10;
    }
    if (spec.extra) spec.extra(b);
    // The hall's own border is reserved at its creation; the tests start
    // from a clean grid.
    for (auto &f : TileFlagMap) f &= uint16_t(~TF_AI_RESERVED);
    return b;
}

int reserved_in(int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += (TileFlagMap[map_index(x, y)] & TF_AI_RESERVED) != 0;
    return n;
}
int reserved_all() {
    return reserved_in(0, 0, map_side() - 1, map_side() - 1);
}

std::vector<std::string> trees_east() {
    std::vector<std::string> m(32, std::string(32, '.'));
    for (int y = 0; y < 32; ++y) m[size_t(y)][16] = 'T';
    return m;
}

} // namespace

TEST(AiWorker, DecisionsGiveOrdersTasksAndPayForSites) {
    enum Target { NONE, HALL, MINE, SELF };
    struct Case {
        const char *name;
        BaseSpec spec;
        int result;
        uint16_t task;
        int pending;
        Target target;
        int32_t gold_paid, lumber_paid;
        int idle_draws; // draws at site 83
    } cases[] = {
        {"gold", {}, 1, AITASK_GOLD, ACT_HARVEST, MINE, 0, 0, 0},
        {"a farm when food runs short", spec([](BaseSpec &s) { s.allowed = ~0u; }), 1, AITASK_FARM_SITE,
         ACT_BUILD, NONE, 500, 250, 0},
        {"the list's barracks", spec([](BaseSpec &s) {
             s.list = {60, 255};
         }),
         1, AITASK_LIST_SITE, ACT_BUILD, NONE, 700, 450, 0},
        {"a list that ends at once", spec([](BaseSpec &s) { s.list = {255}; }), 1, AITASK_GOLD, ACT_HARVEST,
         MINE, 0, 0, 0},
        {"a request ends the scan", spec([](BaseSpec &s) {
             s.list = {130, 60, 255};
         }),
         1, AITASK_GOLD, ACT_HARVEST, MINE, 0, 0, 0},
        {"an unknown code ends the scan", spec([](BaseSpec &s) {
             s.list = {200, 60, 255};
         }),
         1, AITASK_GOLD, ACT_HARVEST, MINE, 0, 0, 0},
        {"no farm without the gold for it", spec([](BaseSpec &s) {
             s.allowed = ~0u;
             s.gold = 400;
         }),
         1, AITASK_GOLD, ACT_HARVEST, MINE, 0, 0, 0},
        {"lumber when it runs low", spec([](BaseSpec &s) {
             s.rows = trees_east();
             s.lumber = 100;
         }),
         1, AITASK_LUMBER, ACT_HARVEST, NONE, 0, 0, 0},
        {"nothing to do", spec([](BaseSpec &s) { s.mine = false; }), 0, 0, ACT_NONE_PENDING, NONE, 0, 0, 1},
        {"carrying goes home",
         spec([](BaseSpec &s) { s.extra = [](Base &b) { b.worker->work_flags |= WF_CARRYING | WF_GOLD; }; }),
         1, 0, ACT_RETURN_GOODS, HALL, 0, 0, 0},
        {"carrying without a drop-off or a hall to found", spec([](BaseSpec &s) {
             s.hall = false;
             s.allowed = NO_FARMS & ~0x4000000u;
             s.extra = [](Base &b) { b.worker->work_flags |= WF_CARRYING | WF_GOLD; };
         }),
         0, 0, ACT_NONE_PENDING, NONE, 0, 0, 1},
        {"no drop-off founds a hall", spec([](BaseSpec &s) { s.hall = false; }), 1, AITASK_LIST_SITE,
         ACT_BUILD, NONE, 1200, 800, 0},
        {"repairs a damaged hall", spec([](BaseSpec &s) {
             s.extra = [](Base &b) {
                 utype_repair_priority[r::TOWN_HALL] = 5;
                 b.hall->hp = 800;
             };
         }),
         1, AITASK_REPAIR, ACT_REPAIR, HALL, 0, 0, 0},
        {"no repair with an enemy soldier beside it", spec([](BaseSpec &s) {
             s.extra = [](Base &b) {
                 utype_repair_priority[r::TOWN_HALL] = 5;
                 b.hall->hp = 800;
                 fx::unit_world_load(r::SOLDIER, HALL_X + 4, HALL_Y + 4, 0);
             };
         }),
         1, AITASK_GOLD, ACT_HARVEST, MINE, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Base b = base(c.spec);
        Unit *w = b.worker;
        const int32_t gold = player_gold[CPU], lumber = player_lumber[CPU];
        const uint8_t wait = w->wait;
        DrawLog log;
        EXPECT_EQ(ai_worker_decide(w), c.result) << c.name;
        EXPECT_EQ(w->ai_task & AITASK_ALL, c.task) << c.name;
        EXPECT_EQ(w->pending, c.pending) << c.name;
        const Unit *want = c.target == HALL ? b.hall : c.target == MINE ? b.mine : nullptr;
        EXPECT_EQ(unit_target(w), want) << c.name;
        EXPECT_EQ(gold - player_gold[CPU], c.gold_paid) << c.name;
        EXPECT_EQ(lumber - player_lumber[CPU], c.lumber_paid) << c.name;
        EXPECT_EQ(log.at(83), c.idle_draws) << c.name;
        EXPECT_EQ(int(draws.size()), c.idle_draws) << c.name;
        if (c.idle_draws) {
            EXPECT_GE(w->wait, 44) << c.name;
            EXPECT_LE(w->wait, 59) << c.name;
        } else {
            EXPECT_EQ(w->wait, wait) << c.name;
        }
        EXPECT_EQ(ai_hall_mode(), 0) << c.name;
    }
}

TEST(AiWorker, CountersReservationsAndWantFlagsFollowTheJobs) {
    // Gold: the counter, and the path from the hall toward the mine, which
    // stops at the mine's row or column.
    {
        Base b = base({});
        ASSERT_EQ(ai_worker_decide(b.worker), 1);
        EXPECT_EQ(eng_region2.ai.gold_workers[CPU], 1);
        EXPECT_GT(reserved_all(), 0);
        EXPECT_EQ(reserved_all(), reserved_in(HALL_X + 1, HALL_Y + 1, MINE_X, MINE_Y));
        EXPECT_EQ(reserved_in(0, MINE_Y + 1, 31, 31), 0);
        // Deciding again first gives the old job up: still one gold worker.
        ASSERT_EQ(ai_worker_decide(b.worker), 1);
        EXPECT_EQ(eng_region2.ai.gold_workers[CPU], 1);
    }
    // A hall in the mine's row: no path is marked.
    {
        Base b = base(spec([](BaseSpec &s) {
            s.extra = [](Base &b) {
                unit_free(b.mine);
                b.mine = fx::unit_world_load(r::GOLD_MINE, MINE_X, HALL_Y, OWNER_NEUTRAL);
                b.mine->amount = 10;
            };
        }));
        ASSERT_EQ(ai_worker_decide(b.worker), 1);
        EXPECT_EQ(unit_target(b.worker), b.mine);
        EXPECT_EQ(reserved_all(), 0);
    }
    // Sites: a farm reserves its own square, others a border too; the count
    // of sites in progress goes up and comes down when the worker decides again.
    struct Site {
        const char *name;
        BaseSpec spec;
        int type, slot;
        uint16_t task;
        int border;
    } sites[] = {
        {"farm", spec([](BaseSpec &s) { s.allowed = ~0u; }), 58, 0, AITASK_FARM_SITE, 0},
        {"barracks", spec([](BaseSpec &s) {
             s.list = {60, 255};
         }),
         60, 2, AITASK_LIST_SITE, 1},
    };
    for (const auto &s : sites) {
        Base b = base(s.spec);
        Unit *w = b.worker;
        ASSERT_EQ(ai_worker_decide(w), 1) << s.name;
        EXPECT_EQ(w->ai_build_slot, s.slot) << s.name;
        EXPECT_EQ(w->ai_build_type, s.type) << s.name;
        EXPECT_EQ(w->build_type, s.type) << s.name;
        EXPECT_EQ(eng_region2.ai.sites[CPU][s.slot], 1) << s.name;
        const int x = map_pos_x(w->ai_goal), y = map_pos_y(w->ai_goal), side = utype_size[s.type][0];
        EXPECT_EQ(map_pos_x(w->build_pos), x) << s.name;
        const int full = side + 2 * s.border;
        EXPECT_EQ(reserved_in(x - s.border, y - s.border, x - s.border + full - 1, y - s.border + full - 1),
                  full * full)
            << s.name;
        EXPECT_EQ(reserved_all(), full * full) << s.name;
        // Released: the site's own square clears, the border stays.
        ai_release_unit(w);
        EXPECT_EQ(eng_region2.ai.sites[CPU][s.slot], 0) << s.name;
        EXPECT_EQ(w->ai_task & AITASK_ALL, 0) << s.name;
        EXPECT_EQ(reserved_all(), full * full - side * side) << s.name;
        // Never below zero.
        w->ai_task = s.task;
        ai_release_unit(w);
        EXPECT_EQ(eng_region2.ai.sites[CPU][s.slot], 0) << s.name;
    }
    // A request code raises its want flag; a code above 154 none.
    {
        Base b = base(spec([](BaseSpec &s) { s.list = {130, 60, 255}; }));
        ai_worker_decide(b.worker);
        EXPECT_EQ(ai_want_flag(CPU, 130), 1);
        EXPECT_EQ(eng_region2.ai.sites[CPU][2], 0);
    }
    {
        Base b = base(spec([](BaseSpec &s) { s.list = {200, 60, 255}; }));
        ai_worker_decide(b.worker);
        for (int code = 128; code <= 154; ++code) EXPECT_EQ(ai_want_flag(CPU, code), 0) << code;
        EXPECT_EQ(eng_region2.ai.sites[CPU][2], 0);
    }
    // A list length of 0 releases nothing.
    {
        Base b = base(spec([](BaseSpec &s) { s.list = {60, 255}; }));
        ai_set_field(CPU, AIREC_LIST_LENGTH, 1, 0);
        ASSERT_EQ(ai_worker_decide(b.worker), 1);
        EXPECT_EQ(b.worker->ai_task & AITASK_ALL, AITASK_GOLD);
    }
    // A hall founded far from a drop-off: the delay starts, hall mode is off again.
    {
        Base b = base(spec([](BaseSpec &s) { s.hall = false; }));
        ASSERT_EQ(ai_worker_decide(b.worker), 1);
        EXPECT_EQ(eng_region2.ai.hall_delay[CPU], 10);
        EXPECT_EQ(b.worker->ai_build_type, 74);
        EXPECT_EQ(eng_region2.ai.sites[CPU][74 - 58], 1);
        EXPECT_EQ(ai_hall_mode(), 0);
    }
}

TEST(AiWorker, RepairerLimitFollowsTheWorkerCount) {
    // ((workers - 1) / 2 + 1) repairers at most, division toward zero.
    const struct { int workers, limit; } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}};
    for (const auto &c : cases) {
        for (int repairers = c.limit - 1; repairers <= c.limit; ++repairers) {
            Base b = base(spec([](BaseSpec &s) {
                s.extra = [](Base &b) {
                    utype_repair_priority[r::TOWN_HALL] = 5;
                    b.hall->hp = 800;
                };
            }));
            set_count(r::WORKER, CPU, uint16_t(c.workers));
            eng_region2.ai.repairers[CPU] = uint16_t(repairers);
            ai_worker_decide(b.worker);
            const bool repairs = b.worker->ai_task & AITASK_REPAIR;
            EXPECT_EQ(repairs, repairers < c.limit) << c.workers << " workers, " << repairers << " repairers";
        }
    }
}

TEST(AiWorker, AChangeOfOwnerReleasesTheTaskAgainstTheOldOwner) {
    Base b = base({});
    ASSERT_EQ(ai_worker_decide(b.worker), 1);
    ASSERT_EQ(eng_region2.ai.gold_workers[CPU], 1);
    sim_change_owner(b.worker, 0, 0);
    EXPECT_EQ(b.worker->owner, 0);
    EXPECT_EQ(eng_region2.ai.gold_workers[CPU], 0);
    EXPECT_EQ(eng_region2.ai.gold_workers[0], 0);
    EXPECT_EQ(b.worker->ai_task & AITASK_ALL, 0);
    // A worker of a computer that dies gives its job up too.
    Base c = base(spec([](BaseSpec &s) { s.list = {60, 255}; }));
    ASSERT_EQ(ai_worker_decide(c.worker), 1);
    ASSERT_EQ(eng_region2.ai.sites[CPU][2], 1);
    unit_destroy(c.worker);
    EXPECT_EQ(eng_region2.ai.sites[CPU][2], 0);
}

TEST(AiWorker, ATankerWithoutPlatformPatchOrDepotKeepsStanding) {
    std::vector<std::string> lake(32, std::string(32, '.'));
    for (int y = 6; y <= 14; ++y)
        for (int x = 6; x <= 14; ++x) lake[size_t(y)][size_t(x)] = '~';
    fx::unit_world(lake);
    Unit *t = fx::unit_world_load(r::TANKER, 10, 10, CPU);
    ASSERT_NE(t, nullptr);
    DrawLog log;
    EXPECT_EQ(ai_worker_decide(t), 0);
    EXPECT_EQ(t->pending, ACT_NONE_PENDING);
    EXPECT_TRUE(draws.empty());
}

// ---- Sites -----------------------------------------------------------------------------

TEST(AiSites, RingsOfSixTilesFindAlmostNothingOnASmallMap) {
    // A barracks searches rings six tiles apart from the hall. On a 32 x 32
    // map a hall in the middle has no ring at all that fits, and one in a
    // corner reaches only three points; on a 64 x 64 map the first ring
    // gives a site. Farms step by two; the hall's own border takes their
    // first ring.
    struct Case {
        const char *name;
        int side, hall_x, hall_y, type;
        int distance; // from the hall's tile, -1 = no site
    } cases[] = {
        {"barracks, small map, hall in the middle", 32, 15, 15, r::BARRACKS, -1},
        {"barracks, large map, hall in the middle", 64, 31, 31, r::BARRACKS, 6},
        {"farm, small map, hall in the middle", 32, 15, 15, r::FARM, 4},
    };
    for (const auto &c : cases) {
        fx::unit_world({}, c.side);
        Unit *hall = fx::unit_world_load(r::TOWN_HALL, c.hall_x, c.hall_y, CPU);
        Unit *w = fx::unit_world_load(r::WORKER, c.hall_x + 4, c.hall_y, CPU);
        ASSERT_TRUE(hall && w) << c.name;
        uint32_t site = 0;
        EXPECT_EQ(ai_find_build_site(w, &site, c.type), c.distance >= 0) << c.name;
        if (c.distance >= 0) {
            EXPECT_EQ(std::max(std::abs(map_pos_x(site) - c.hall_x), std::abs(map_pos_y(site) - c.hall_y)),
                      c.distance)
                << c.name;
        }
    }
    // In a corner of the small map: only (9, 3), (9, 9) and (3, 9) lie on
    // the map; with all three blocked there is no site.
    fx::unit_world();
    Unit *hall = fx::unit_world_load(r::TOWN_HALL, HALL_X, HALL_Y, CPU);
    Unit *w = fx::unit_world_load(r::WORKER, 6, 7, CPU);
    ASSERT_TRUE(hall && w);
    uint32_t site = 0;
    ASSERT_EQ(ai_find_build_site(w, &site, r::BARRACKS), 1);
    EXPECT_EQ(site, map_pack(9, 3));
    for (const auto &[x, y] : {std::pair{9, 3}, std::pair{9, 9}, std::pair{3, 9}})
        TileFlagMap[map_index(x, y)] |= TF_AI_RESERVED;
    EXPECT_EQ(ai_find_build_site(w, &site, r::BARRACKS), 0);
}

TEST(AiSites, ARingOutsideTheRegionEndsTheSearch) {
    // An island with a one-tile bridge north to a strip of land, all one
    // region. A bridge that misses every point of the first barracks ring
    // leaves that ring untouched and ends the search; one through a ring
    // point keeps it going to the strip.
    struct Case {
        int bridge_x;
        bool found;
    } cases[] = {{29, false}, {32, true}};
    for (const auto &c : cases) {
        std::vector<std::string> m(64, std::string(64, '~'));
        for (int y = 28; y <= 36; ++y)
            for (int x = 28; x <= 36; ++x) m[size_t(y)][size_t(x)] = '.';
        for (int y = 10; y <= 27; ++y) m[size_t(y)][size_t(c.bridge_x)] = '.';
        for (int y = 10; y <= 22; ++y)
            for (int x = 0; x < 64; ++x) m[size_t(y)][size_t(x)] = '.';
        fx::unit_world(m, 64);
        Unit *w = fx::unit_world_load(r::WORKER, 32, 32, CPU);
        ASSERT_NE(w, nullptr);
        uint32_t site = 0;
        EXPECT_EQ(ai_find_build_site(w, &site, r::BARRACKS), c.found) << c.bridge_x;
        if (c.found) {
            EXPECT_EQ(site, map_pack(20, 20));
        }
        EXPECT_EQ(ai_find_build_site(w, &site, r::FARM), 1) << c.bridge_x;
    }
}

TEST(AiSites, TownHallSitesLieNearAMineThatNoDepotServes) {
    struct Case {
        const char *name;
        int mine_amount;
        std::optional<std::pair<int, int>> depot; // a depot of player 0
        bool found;
    } cases[] = {
        {"a free mine", 100, std::nullopt, true},
        {"a mine with too little gold", 49, std::nullopt, false},
        {"a depot inside the mine's area", 100, std::pair{MINE_X + 6, MINE_Y + 6}, false},
        {"a depot just outside it", 100, std::pair{MINE_X + 8, MINE_Y}, true},
    };
    for (const auto &c : cases) {
        fx::unit_world({}, 64);
        Unit *w = fx::unit_world_load(r::WORKER, 4, 4, CPU);
        Unit *mine = fx::unit_world_load(r::GOLD_MINE, MINE_X, MINE_Y, OWNER_NEUTRAL);
        ASSERT_TRUE(w && mine);
        mine->amount = int16_t(c.mine_amount);
        if (c.depot) {
            ASSERT_NE(fx::unit_world_load(r::TOWN_HALL, c.depot->first, c.depot->second, 0), nullptr);
        }
        uint32_t site = 0;
        EXPECT_EQ(ai_town_hall_site(w, &site, r::TOWN_HALL), c.found) << c.name;
        if (c.found) {
            EXPECT_LT(place_box_distance(site, mine), 11) << c.name;
            EXPECT_EQ(place_building_check(w, map_pos_x(site), map_pos_y(site), r::TOWN_HALL, nullptr), 0)
                << c.name;
        }
    }
}

TEST(AiSites, AnOilSiteNeedsAPatchThatIsCompleteAndAlive) {
    // Type 72 here is a plain 2 x 2 building; its site must touch the
    // region of the nearest complete, live patch.
    struct Case {
        const char *name;
        uint16_t patch_state; // bits set on the patch besides what loading gives
        uint16_t patch_clear;
        bool found;
    } cases[] = {
        {"complete and alive", 0, 0, true},
        {"not complete", 0, US_COMPLETE, false},
        {"dying", US_DYING, 0, false},
    };
    std::vector<std::string> lake(32, std::string(32, '.'));
    for (int y = 20; y <= 28; ++y)
        for (int x = 20; x <= 28; ++x) lake[size_t(y)][size_t(x)] = '~';
    for (const auto &c : cases) {
        fx::unit_world(lake);
        utype_flags[72] = UTF_BUILDING;
        utype_size[72][0] = utype_size[72][1] = 2;
        utype_hit_points[72] = 100;
        Unit *hall = fx::unit_world_load(r::TOWN_HALL, 10, 10, CPU);
        Unit *w = fx::unit_world_load(r::WORKER, 14, 10, CPU);
        Unit *patch = fx::unit_world_load(r::OIL_PATCH, 23, 23, OWNER_NEUTRAL);
        ASSERT_NE(hall, nullptr);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(patch, nullptr);
        // The patch's tile joins the land's region, so a land site can touch it.
        RegionMap[map_index(patch->tx, patch->ty)] = RegionMap[map_index(w->tx, w->ty)];
        patch->state = uint16_t((patch->state | c.patch_state) & ~c.patch_clear);
        uint32_t site = 0;
        EXPECT_EQ(ai_find_build_site(w, &site, 72), c.found) << c.name;
    }
}

TEST(AiSites, ReservationsNeverReachTheLastRowOrColumn) {
    fx::unit_world();
    ai_reserve_square(28, 29, 6);
    EXPECT_EQ(reserved_all(), 3 * 2);
    EXPECT_EQ(reserved_in(31, 0, 31, 31) + reserved_in(0, 31, 31, 31), 0);
    // A barracks of a computer reserves its square and a border at creation;
    // the same barracks of a human reserves nothing.
    fx::unit_world();
    start(fx::world_ai_script());
    ASSERT_NE(fx::unit_world_load(r::BARRACKS, 0, 0, CPU), nullptr);
    // The corner one up and left is clamped at the map's edge; the side stays.
    EXPECT_EQ(reserved_all(), 5 * 5);
    ASSERT_NE(fx::unit_world_load(r::BARRACKS, 10, 10, 0), nullptr);
    EXPECT_EQ(reserved_all(), 5 * 5);
    ASSERT_NE(fx::unit_world_load(r::FARM, 20, 20, CPU), nullptr);
    EXPECT_EQ(reserved_all(), 5 * 5);
}

// ---- Production decisions ---------------------------------------------------------------

namespace {

// Extra building types the roster lacks, as plain 3 x 3 buildings.
void add_building(int type) {
    for (int t : {type & ~1, type | 1}) {
        utype_flags[t] = UTF_BUILDING;
        utype_size[t][0] = utype_size[t][1] = 3;
        utype_hit_points[t] = 500;
        utype_build_time[t] = 10;
    }
}

// Sets the seed so that the next draw does (or does not) meet `hit`.
void seed_for(bool hit, const std::function<bool(uint32_t)> &meets) {
    for (uint32_t seed = 1;; ++seed) {
        rng_set_seed(seed);
        if (meets(rng_next(0)) == hit) {
            rng_set_seed(seed);
            return;
        }
    }
}

} // namespace

TEST(AiProduction, DecisionsTrainAndDrawAtTheirCallSites) {
    using Pairs = std::vector<std::pair<int, int>>;
    struct Case {
        const char *name;
        int type;
        Pairs wanted; // record offset, value
        Pairs groups; // type of the computer group, count
        Pairs counts; // type of the type group, count
        int32_t gold = 5000;
        std::optional<bool> first_draw_hits; // & 3 == 1 (sites 176, 178) or & 7 == 1
        std::vector<uint32_t> draws;
        int item = -1; // started, or -1
    } cases[] = {
        {"barracks: a soldier first", 60, {{20, 1}}, {}, {}, 5000, {}, {}, 0},
        // Training ends the decision: step 3 would draw at 176.
        {"barracks: the training ends the decision", 60, {{20, 1}, {21, 2}}, {{8, 1}}, {}, 5000, {}, {}, 0},
        {"barracks: so does a refused one", 60, {{20, 1}, {21, 2}}, {{8, 1}}, {}, 0, {}, {}, -1},
        {"barracks: the first ranged unit without a draw", 60, {{21, 1}}, {}, {{76, 1}}, 5000, {}, {}, 8},
        {"barracks: ranged and melee draws", 60, {{21, 2}, {22, 1}}, {{8, 1}}, {}, 5000, {}, {176, 177}, -1},
        {"barracks: a ranged draw that hits", 60, {{21, 2}}, {{8, 1}}, {{76, 1}}, 5000, true, {176}, 8},
        {"barracks: one that misses trains ranged at the end",
         60,
         {{21, 2}},
         {{8, 1}},
         {{76, 1}},
         5000,
         false,
         {176},
         8},
        {"shipyard: three draws, nothing to train",
         72,
         {{26, 1}, {27, 1}, {28, 1}},
         {},
         {},
         5000,
         {},
         {179, 180, 181},
         -1},
        {"shipyard: a naval draw", 72, {{25, 2}}, {{30, 1}}, {}, 5000, true, {178}, 30},
        {"shipyard: its miss still trains at the end", 72, {{25, 2}}, {{30, 1}}, {}, 5000, false, {178}, 30},
        {"shipyard: a tanker first", 72, {{24, 1}, {27, 1}}, {}, {}, 5000, {}, {}, 26},
        {"hall: workers", 74, {{19, 2}}, {}, {{2, 1}}, 5000, {}, {}, 2},
        {"hall: enough workers", 74, {{19, 1}}, {}, {{2, 1}}, 5000, {}, {}, -1},
        {"guard X holds the stables",
         68,
         {{20, 1}, {23, 1}, {30, 1}},
         {},
         {{60, 1}, {76, 1}},
         5000,
         {},
         {},
         -1},
        {"without guard X they train", 68, {{30, 1}}, {}, {{60, 1}, {76, 1}}, 5000, {}, {}, 40},
        {"64 always turns into 96", 64, {}, {}, {}, 5000, {}, {}, 96},
        {"82 waits for the first soldiers", 82, {{20, 1}, {23, 1}}, {}, {}, 5000, {}, {}, -1},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        start(fx::world_ai_script());
        for (int t : {62, 64, 68, 70, 72, 76, 78, 80, 82, 96}) add_building(t);
        Unit *b = fx::unit_world_load(c.type, 10, 10, CPU);
        ASSERT_NE(b, nullptr) << c.name;
        for (const auto &[offset, value] : c.wanted) ai_set_field(CPU, offset, 1, uint32_t(value));
        for (const auto &[type, n] : c.groups) set_group(type, CPU, uint16_t(n));
        for (const auto &[type, n] : c.counts) set_count(type, CPU, uint16_t(n));
        player_gold[CPU] = c.gold;
        player_food_supply[CPU] = 20;
        if (c.first_draw_hits) {
            const bool quarter = c.draws.front() == 176 || c.draws.front() == 178;
            seed_for(*c.first_draw_hits, [quarter](uint32_t v) { return (v & (quarter ? 3 : 7)) == 1; });
        }
        DrawLog log;
        ai_building_production(b);
        EXPECT_EQ(draws, c.draws) << c.name;
        EXPECT_EQ((b->flags & UF_PRODUCING) != 0, c.item >= 0) << c.name;
        if (c.item >= 0) {
            EXPECT_EQ(b->prod_item, c.item) << c.name;
        }
    }
}

TEST(AiProduction, ResearchAndTypeUpgradesMarkTheirRequests) {
    // A hall turns into a keep when 152 is wanted; a research building
    // starts the wanted level upgrade. Either marks every entry of its code
    // and drops the want.
    struct Case {
        const char *name;
        int type, code;
        int kind, item;
    } cases[] = {
        {"hall to keep", 74, 152, PROD_TYPE_UPGRADE, 88},
        {"first weapons level", 76, 128, PROD_RESEARCH, 4},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        fx::AiScriptSpec s = fx::world_ai_script();
        s.build_list = {uint8_t(c.code), 60, uint8_t(c.code), 255};
        start(s);
        for (int t : {76, 88}) add_building(t);
        Unit *b = fx::unit_world_load(c.type, 10, 10, CPU);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(fx::unit_world_load(r::BARRACKS, 20, 20, CPU), nullptr);
        ai_set_field(CPU, AIREC_WANT_WORKERS, 1, 0);
        // Not wanted: nothing.
        ai_building_production(b);
        EXPECT_FALSE(b->flags & UF_PRODUCING) << c.name;
        ai_next_build(CPU);
        EXPECT_EQ(ai_want_flag(CPU, c.code), 1) << c.name;
        ai_building_production(b);
        EXPECT_TRUE(b->flags & UF_PRODUCING) << c.name;
        EXPECT_EQ(b->prod_kind, c.kind) << c.name;
        EXPECT_EQ(b->prod_item, c.item) << c.name;
        EXPECT_EQ(ai_want_flag(CPU, c.code), 0) << c.name;
        const uint8_t *done = eng_region2.ai.list_done[CPU];
        EXPECT_EQ(done[0] + done[2], 2) << c.name;
        EXPECT_EQ(done[1], 1) << c.name; // the barracks that stands
    }
}

TEST(AiProduction, OnlyCompleteIdleBuildingsDecide) {
    fx::unit_world();
    start(fx::world_ai_script());
    player_food_supply[CPU] = 20;
    Unit *hall = fx::unit_world_load(r::TOWN_HALL, 10, 10, CPU);
    ai_set_field(CPU, AIREC_WANT_WORKERS, 1, 5);
    hall->state &= uint16_t(~US_COMPLETE);
    ai_building_production(hall);
    EXPECT_FALSE(hall->flags & UF_PRODUCING);
    hall->state |= US_COMPLETE;
    ai_building_production(hall);
    EXPECT_TRUE(hall->flags & UF_PRODUCING);
    const int32_t gold = player_gold[CPU];
    ai_building_production(hall); // already producing
    EXPECT_EQ(player_gold[CPU], gold);
    // A human's hall never decides.
    Unit *other = fx::unit_world_load(r::TOWN_HALL, 20, 20, 0);
    ai_building_production(other);
    EXPECT_FALSE(other->flags & UF_PRODUCING);
}

// ---- Build-list marks -------------------------------------------------------------------

TEST(AiMarks, LevelStartBuildingsAndLossesMarkTheList) {
    fx::unit_world();
    add_building(88);
    fx::AiScriptSpec s = fx::world_ai_script();
    s.build_list = {128, 129, 145, 74, 74, 152, 60, 60, 130, 131, 255};
    std::map<uint32_t, fx::Bytes> entries = {{RES_AI_SCRIPTS, fx::ai_script_entry({s})}};
    fx::MountedArchive archive(entries);
    ASSERT_TRUE(archive.ok());
    player_upgrade_level_11[CPU] = 2; // 128 and 129
    player_researched[CPU] = 0x800;   // the second race's bit of 145
    ai_init();
    const uint8_t *done = eng_region2.ai.list_done[CPU];
    auto marks = [done] { return std::vector<int>(done, done + 10); };
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // The human's list is not marked.
    EXPECT_EQ(eng_region2.ai.list_done[0][0], 0);
    EXPECT_EQ(ai_wait(CPU), 1); // the script ran to its first wait
    EXPECT_EQ(ai_field(CPU, AIREC_WANT_WORKERS, 1), uint32_t(fx::WORLD_AI_WORKERS));

    // A keep at level start: every 152 and the first 74.
    Unit *keep = fx::unit_world_load(88, 10, 10, CPU);
    ASSERT_NE(keep, nullptr);
    ai_mark_existing();
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 1, 0, 1, 0, 0, 0, 0}));
    // New barracks take the first unmarked 60, a lost one gives the first marked back.
    Unit *b1 = fx::unit_world_load(r::BARRACKS, 20, 10, CPU);
    Unit *b2 = fx::unit_world_load(r::BARRACKS + 1, 20, 20, CPU); // the other race's form
    ASSERT_TRUE(b1 && b2);
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 1, 0, 1, 1, 1, 0, 0}));
    unit_destroy(b2);
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 1, 1, 0, 1, 0, 1, 0, 0}));
    // The next request: the first unmarked code of 128 and up.
    ai_next_build(CPU);
    EXPECT_EQ(ai_want_flag(CPU, 130), 1);
    EXPECT_EQ(ai_want_flag(CPU, 131), 0);
}

TEST(AiMarks, ALostBuildingIsLeftOutOfTheCountThatStartsACounterAttack) {
    fx::unit_world();
    add_building(86);
    Unit *hall = fx::unit_world_load(r::TOWN_HALL, 2, 2, CPU);
    Unit *farm = fx::unit_world_load(r::FARM, 10, 2, CPU);
    Unit *platform = fx::unit_world_load(r::OIL_PLATFORM, 20, 2, CPU);
    Unit *worker = fx::unit_world_load(r::WORKER, 2, 10, CPU);
    ASSERT_TRUE(hall && farm && platform && worker);
    EXPECT_EQ(ai_buildings_left(farm), 1); // the hall
    EXPECT_EQ(ai_buildings_left(platform), 2);
    EXPECT_EQ(ai_buildings_left(worker), 2);
    platform->state &= uint16_t(~US_COMPLETE); // an unfinished platform is counted as a building only
    set_count(86, CPU, 0);
    EXPECT_EQ(ai_buildings_left(platform), 2);
}

TEST(AiScript, ConditionsReadTheCounters) {
    struct Case {
        const char *name;
        int condition;
        std::function<void()> make_true;
    } cases[] = {
        {"type 72/73", 0, [] { set_count(73, CPU, 1); }},
        {"type 88/89", 1, [] { set_count(88, CPU, 1); }},
        {"type 90/91", 2, [] { set_count(91, CPU, 1); }},
        {"workers", 3,
         [] {
             ai_set_field(CPU, AIREC_WANT_WORKERS, 1, 3);
             set_count(16, CPU, 3);
         }},
        {"land army", 4,
         [] {
             ai_set_field(CPU, AIREC_WAVE_SIZE, 1, 2);
             ai_set_field(CPU, AIREC_WAVE_SIZE + 1, 1, 3);
             player_army_land_count[CPU] = 6;
         }},
        {"naval army", 5,
         [] {
             ai_set_field(CPU, AIREC_WAVE_SIZE + 2, 1, 1);
             ai_set_field(CPU, AIREC_WAVE_SIZE + 3, 1, 1);
             player_army_naval_count[CPU] = 1;
         }},
        {"air army", 6,
         [] {
             ai_set_field(CPU, AIREC_WAVE_SIZE + 4, 1, 4);
             ai_set_field(CPU, AIREC_WAVE_SIZE + 5, 1, 1);
             player_army_air_count[CPU] = 4;
         }},
        {"an enemy's workers", 7, [] { set_count(2, 0, 1); }},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        // Unmet wants: the workers and the armies need one more than there is.
        ai_set_field(CPU, AIREC_WANT_WORKERS, 1, 1);
        for (int k = 0; k < 3; ++k) {
            ai_set_field(CPU, AIREC_WAVE_SIZE + 2 * k, 1, 1);
            ai_set_field(CPU, AIREC_WAVE_SIZE + 2 * k + 1, 1, 1);
        }
        EXPECT_EQ(ai_condition(CPU, c.condition), 0) << c.name;
        c.make_true();
        EXPECT_EQ(ai_condition(CPU, c.condition), 1) << c.name;
    }
    // An ally's workers do not count; unknown codes never hold.
    fx::unit_world();
    set_count(2, 0, 1);
    HostilityMatrix[CPU][0] = 0;
    EXPECT_EQ(ai_condition(CPU, 7), 0);
    for (int code : {8, 9, 255}) EXPECT_EQ(ai_condition(CPU, code), 0) << code;
}

TEST(AiState, ARestoredRecordIsCheckedBeforeItRuns) {
    struct Case {
        const char *name;
        std::function<void()> damage;
        int result;
    } cases[] = {
        {"as started", [] {}, 0},
        {"script size past the buffer", [] { eng_region2.ai.script_size = AI_SCRIPT_MAX + 1; }, -1},
        {"a position past the entry", [] { ai_set_field(CPU, AIREC_PC, 4, eng_region2.ai.script_size + 1); },
         -1},
        {"a stopped script's position is never read",
         [] {
             ai_set_field(CPU, AIREC_PC, 4, 0xFFFFFF);
             ai_set_field(CPU, AIREC_WAIT, 4, uint32_t(-1));
         },
         0},
        {"a site slot past the building types",
         [] {
             unit_table[5].ai_task = AITASK_LIST_SITE;
             unit_table[5].ai_build_slot = AI_BUILD_SLOTS;
         },
         -1},
    };
    for (const auto &c : cases) {
        fx::unit_world();
        start(fx::world_ai_script());
        c.damage();
        EXPECT_EQ(ai_check_state(), c.result) << c.name;
    }
    // A released site slot past the table changes no counter.
    fx::unit_world();
    Unit *w = fx::unit_world_load(r::WORKER, 4, 4, CPU);
    w->ai_task = AITASK_LIST_SITE;
    w->ai_build_slot = 200;
    const AiState before = eng_region2.ai;
    ai_release_unit(w);
    EXPECT_EQ(std::memcmp(&before, &eng_region2.ai, sizeof before), 0);
    EXPECT_EQ(w->ai_task & AITASK_ALL, 0);
}

TEST(AiProduction, AnIdleBuildingDecidesAtTheScriptsPeriod) {
    // Idle ticks raise the count up to the period; the tick after it decides.
    for (const uint16_t period : {uint16_t(0), uint16_t(3), uint16_t(fx::WORLD_AI_PERIOD)}) {
        fx::unit_world();
        fx::AiScriptSpec s = fx::world_ai_script();
        s.period(r::TOWN_HALL, period);
        start(s);
        player_food_supply[CPU] = 20;
        Unit *hall = fx::unit_world_load(r::TOWN_HALL, 10, 10, CPU);
        ASSERT_NE(hall, nullptr);
        int decided = -1;
        for (int tick = 1; tick <= period + 5 && decided < 0; ++tick) {
            act_tick_building_idle(hall);
            if (hall->flags & UF_PRODUCING) decided = tick;
        }
        EXPECT_EQ(decided, period + 2) << period;
    }
}
