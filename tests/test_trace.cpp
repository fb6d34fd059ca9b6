// Trace hashing: the FNV-1a hash, the hashed line texts, the tick line and the
// dump; command scripts; the headless entry's options, trace rule and footer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/world.h"

namespace {

namespace fs = std::filesystem;

// The numbers alone carry no kind. UnitLineByTypeKind gives each id its kind by writing
// utype_flags, and the middle part of the unit line follows those flags.
constexpr int MOBILE_TYPE = 2;
constexpr int BUILDING_TYPE = 74;
constexpr int PLAIN_TYPE = 99; // neither mobile nor building bits

// Reads the whole stream back from its start and leaves it open, so the caller still has to close
// it. The flush comes first because C does not allow a read straight after a write on the same
// stream.
std::string text_of(FILE *f) {
    std::fflush(f);
    std::rewind(f);
    std::string out;
    // Chunks are appended by count and not as C strings, so a zero byte in the stream would
    // survive.
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// Splits at newlines and keeps the lines that start with prefix, without their newline; the empty
// default keeps every line. A final newline adds no empty element: "a\nb\n" gives a and b, because
// after b the position is 4, the size of the text.
std::vector<std::string> lines_of(const std::string &text, const std::string &prefix = "") {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline still counts. The position then becomes size + 1, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Searching backwards from position 0 can only match at the start, so this is a
        // starts-with test that does not scan the line.
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

std::string unit_line(int slot) {
    // The writer runs while the constructor's arguments are evaluated, so the buffer is full
    // before its characters are copied. The returned length sets the size of the string, and no
    // terminator is needed.
    char line[HASH_LINE_MAX];
    return std::string(line, trace_unit_line(slot, line));
}

// A unit with a distinct value in every hashed field, negative where signed.
void fill_unit(Unit &u, int type) {
    u.type = uint8_t(type);
    u.owner = 3;
    u.px = -40;
    u.py = 320;
    u.tx = -2;
    u.ty = 10;
    u.hp = 60000;
    u.mana = 250;
    u.action = 7;
    u.pending = 60;
    u.anim_id = 4;
    u.frame = 9;
    u.facing = 5;
    u.wait = 11;
    u.flags = 0x1234;
    // Three flags go in here, yet UnitLineByTypeKind expects sf8080, which has only two bits set.
    u.state = US_COMPLETE | US_SELECTED | US_ATTACKED;
    u.ai_task = 0xab;
    u.t_invisible = 12;
    // Signed and unsigned printing differ by field: this one is expected as -300, while the -1 in
    // t_damage_boost is expected as 65535.
    u.t_speed = -300;
    u.t_invulnerable = 13;
    u.t_damage_boost = -1;
    u.ai_marks = 0xbeef;
    u.t_shield = 14;
    // Unit references are stored one higher than the slot they print as. The 0 here becomes atk-1,
    // and the target 8 below becomes tg7.
    u.attacker = 0;
    u.target = 8;
    u.goal_x = -5;
    u.goal_y = 77;
    u.fire = 0x1fffe; // low half -2
    u.path_pos = 20;
    u.build_type = 58;
    // Packed positions are hashed as separate coordinates, so this one appears as -3,40 after the
    // build type and ai_goal as -1,300.
    u.build_pos = map_pack(-3, 40);
    u.work_count = 50;
    u.work_flags = 0xa0;
    u.ai_build_slot = 999; // not hashed
    // Expected as 65534, the unsigned 16-bit reading of -2.
    u.cooldown = -2;
    u.prod_kind = 1;
    u.prod_item = 33;
    // Expected as 65535 in the building part, while build_ticks and hp_to_add keep their minus
    // signs there.
    u.prod_done = -1;
    u.prod_total = 400;
    u.mine_inside = 2;
    u.amount = 25000;
    u.build_ticks = -7;
    u.hp_accum = 6;
    u.hp_to_add = -8;
    u.ai_goal = map_pack(-1, 300);
    u.ai_role = 2;
    u.ai_flags = 3;
    u.ai_build_type = 74;
}

// A started headless game on the synthetic world's 32 x 32 map.
struct Headless {
    fx::World world;
    // The variable holds an offset from the first custom map, not a resource id; reading the
    // options adds the base back.
    fx::ScopedEnv map{"ZV_GAME_MAP", std::to_string(fx::WORLD_CROSSING - RES_CUSTOM_MAPS)};
    fx::ScopedEnv human{"ZV_GAME_HUMAN", "1"};
};

// Runs the given number of logic steps, each through game_pace_step. The tick need not be 0 at the
// start: in null_device_run five steps end at tick 7.
void step(int logic_steps) {
    for (int i = 0; i < logic_steps; ++i) game_pace_step();
}

} // namespace

// ---- FNV-1a and the hash printer ------------------------------------------------

TEST(TraceHash, FnvTestVectors) {
    // An empty text must return the starting basis untouched. The other two rows are well-known
    // 64-bit FNV-1a results.
    struct Case {
        const char *text;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const Case &c : cases)
        EXPECT_EQ(fnv1a64(FNV_OFFSET_BASIS, c.text, std::strlen(c.text)), c.hash) << c.text;
}

TEST(TraceHash, PrinterHashesLinesAsOneStreamAndEchoesThem) {
    FILE *echo = std::tmpfile();
    ASSERT_NE(echo, nullptr);
    HashPrinter p = hash_printer(echo);
    // Two calls must give the same state as one hash of "foobar", so the state carries over and
    // nothing is put between the pieces, neither in the hash nor in the echo.
    hash_line(p, "foo", 3);
    hash_line(p, "bar", 3);
    EXPECT_EQ(p.state, 0x85944171f73967e8ull);
    EXPECT_EQ(text_of(echo), "foobar");
    std::fclose(echo);
    // A null echo turns off the copy but not the hashing.
    HashPrinter silent = hash_printer(nullptr);
    hash_line(silent, "a", 1);
    EXPECT_EQ(silent.state, 0xaf63dc4c8601ec8cull);
}

// ---- Hashed lines ------------------------------------------------------------------

TEST(TraceLines, UnitLineByTypeKind) {
    regions_reset();
    utype_flags[MOBILE_TYPE] = UTF_KIND0;
    utype_flags[BUILDING_TYPE] = UTF_BUILDING;
    utype_flags[PLAIN_TYPE] = 0;
    // The part shared by all three kinds. The flag words are hexadecimal with four digits, the
    // rest decimal: 48879 is the 0xbeef in ai_marks, and fire14 comes from t_shield, not from the
    // field named fire.
    const std::string head_tail =
        " mp250 a7,60 s4,9,5,11 uf1234 sf8080 af00ab sp12,-300,13,65535,48879 fire14 atk-1";
    struct Case {
        int type;
        std::string middle;
    } cases[] = {
        {MOBILE_TYPE, " tg7,-5,77,-2,20 bt58,-3,40 man50,160,65534,65534"},
        {BUILDING_TYPE, " bl1,33,65535,400 w2 g25000 amt-7 hpr6,-8"},
        {PLAIN_TYPE, ""},
    };
    for (const Case &c : cases) {
        // The same slot is refilled for each case, so the three lines differ only in the type
        // number and the middle part.
        fill_unit(unit_table[5], c.type);
        const std::string want = "U 5 t" + std::to_string(c.type) + " o3 px-40,320 m-2,10 hp60000" +
                                 head_tail + c.middle + " ai-1,300,2,3,74\n";
        EXPECT_EQ(unit_line(5), want) << c.type;
    }
}

// Records of random bytes (all ones, all zeros and sign bits mixed in) of
// every type kind: the fast unit and effect lines are printf's, byte for byte.
TEST(TraceLines, FastLinesEqualPrintfOnRandomRecords) {
    regions_reset();
    // The fixed seed gives the same records on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(25);
    const uint8_t patterns[] = {0x00, 0xFF, 0x80, 0x7F};
    auto fill = [&](void *record, size_t size, int round) {
        auto *b = static_cast<uint8_t *>(record);
        // Rounds 0 to 3 of every 8 use one pattern byte, the others random bytes. When the round
        // divides by 3, the pattern's low bit is flipped at random. Round 1 gives all 0xFF, round
        // 3 a mix of 0x7F and 0x7E, and rounds 4 to 7 are fully random.
        for (size_t i = 0; i < size; ++i)
            b[i] = round % 8 < 4 ? patterns[round % 4] ^ uint8_t(rng() & (round % 3 ? 0 : 0x01))
                                 : uint8_t(rng());
    };
    // Type ids take turns being mobile, building and neither, so a random type reaches each form
    // of the unit line.
    for (int t = 0; t < UTYPE_COUNT; ++t)
        utype_flags[t] = t % 3 == 0 ? uint32_t(UTF_MOBILE) : t % 3 == 1 ? uint32_t(UTF_BUILDING) : 0u;
    char fast[HASH_LINE_MAX], slow[HASH_LINE_MAX];
    for (int round = 0; round < 4000; ++round) {
        const int slot = int(rng() % UNIT_SLOTS);
        fill(&unit_table[slot], sizeof(Unit), round);
        // Odd rounds draw a type below UTYPE_COUNT. Even rounds keep the byte the fill left, such
        // as 0x80 in round 2, so the writers also meet type bytes that were not chosen for them.
        if (round % 2) unit_table[slot].type = uint8_t(rng() % UTYPE_COUNT);
        const size_t n = trace_unit_line(slot, fast);
        // Separate buffers keep one writer's text from standing in for the other's. Comparing
        // strings built from the returned lengths checks the lengths too.
        ASSERT_EQ(std::string(fast, n), std::string(slow, trace_unit_line_printf(slot, slow))) << round;
        const int e = int(rng() % EFFECT_SLOTS);
        fill(&effect_table[e], sizeof(EffectRecord), round);
        const size_t m = trace_effect_line(e, fast);
        ASSERT_EQ(std::string(fast, m), std::string(slow, trace_effect_line_printf(e, slow))) << round;
        const int q = int(rng() % MAX_PLAYERS);
        player_kind[q] = uint8_t(rng());
        player_race[q] = uint8_t(rng());
        PlayerAiScript[q] = uint8_t(rng());
        // The shifted round numbers give the three amounts different patterns in the same round.
        // In round 1 gold is all 0xFF, lumber all 0x80 and oil a mix of 0x7F and 0x7E.
        fill(&player_gold[q], sizeof player_gold[q], round);
        fill(&player_lumber[q], sizeof player_lumber[q], round + 1);
        fill(&player_oil[q], sizeof player_oil[q], round + 2);
        const size_t k = trace_player_line(q, fast);
        ASSERT_EQ(std::string(fast, k), std::string(slow, trace_player_line_printf(q, slow))) << round;
    }
}

// The per-row cache of the layer hashes against a fold from the first cell,
// while cells of every layer change anywhere (the first row, the last, none)
// and the map changes size.
TEST(TraceLines, CachedLayerHashesFollowEveryChange) {
    regions_reset();
    std::mt19937 rng(7);
    auto same = [](const LayerHashes &x, const LayerHashes &y) {
        return x.m == y.m && x.f == y.f && x.a == y.a;
    };
    // The sizes shrink, grow, drop to nothing and return to the largest. The same array index
    // falls in a different row at each width, so a row hash kept from the previous size would be
    // wrong.
    for (int side : {MAP_MAX, 32, 64, 0, MAP_MAX}) {
        map_size = side;
        for (int round = 0; round < 60; ++round) {
            const int cells = side * side;
            // Every fifth round changes nothing, so the cached result must also hold when there is
            // nothing to recompute.
            const int changes = round % 5 == 0 ? 0 : int(rng() % 6);
            // The test for cells comes first because a map of side 0 has no valid index: the last
            // cell would be -1 and the random choice would divide by zero.
            for (int k = 0; cells > 0 && k < changes; ++k) {
                // Rounds with remainder 1 modulo 7 touch only the last cell and those with
                // remainder 2 only the first, the two ends where a row cache is easiest to get
                // wrong. The other rounds pick any cell.
                const int i = round % 7 == 1 ? cells - 1 : round % 7 == 2 ? 0 : int(rng() % uint32_t(cells));
                // One case for each of the seven arrays behind the three hashes: tiles and tile
                // flags go into m, the two fog maps and visibility into f, path scratch and
                // regions into a.
                switch (rng() % 7) {
                case 0:
                    map_tiles[i] = uint16_t(rng());
                    break;
                case 1:
                    TileFlagMap[i] = uint16_t(rng());
                    break;
                case 2:
                    map_fog_view[i] = uint8_t(rng());
                    break;
                case 3:
                    map_fog_explored[i] = uint8_t(rng());
                    break;
                case 4:
                    map_visibility[i] = uint8_t(rng());
                    break;
                case 5:
                    PathScratchMap[i] = uint8_t(rng());
                    break;
                default:
                    RegionMap[i] = int16_t(rng());
                    break;
                }
            }
            ASSERT_TRUE(same(trace_layer_hashes(), trace_layer_hashes_full())) << side << " " << round;
        }
    }
}

TEST(TraceLines, EffectSeedAndPlayerLines) {
    regions_reset();
    // Source and target are stored one higher than they print, as in the unit line: source 0
    // becomes own-1 and target 600 becomes tg599.
    EffectRecord &e = effect_table[17];
    e.kind = 28;
    e.status = EFS_NEW | EFS_SEEN;
    e.phase = 13;
    e.damage = 200;
    e.life = -1;
    e.orbit = 50;
    e.px = -16;
    e.py = 4000;
    e.source = 0;
    e.target = 600;
    e.tgt_px = 31;
    e.tgt_py = -32;
    char line[HASH_LINE_MAX];
    EXPECT_EQ(std::string(line, trace_effect_line(17, line)),
              "B 17 t28 f06 a13 d200 life-1 ud50 px-16,4000 own-1 tg599,31,-32\n");

    // The seed is padded to eight hexadecimal digits. The second value has its top bit set and
    // must not print as negative.
    rng_set_seed(0xabcd);
    EXPECT_EQ(std::string(line, trace_seed_line(line)), "R 0000abcd\n");
    rng_set_seed(0xfedcba98u);
    EXPECT_EQ(std::string(line, trace_seed_line(line)), "R fedcba98\n");

    player_kind[3] = SLOT_COMPUTER;
    player_race[3] = 1;
    PlayerAiScript[3] = 7;
    // A negative amount and the largest 32-bit amount show that these are printed as signed
    // decimals.
    player_gold[3] = -5;
    player_lumber[3] = 2147483647;
    player_oil[3] = 0;
    EXPECT_EQ(std::string(line, trace_player_line(3, line)), "P 3 1 1 ai7 -5 2147483647 0\n");
}

TEST(TraceLines, LayerHashesFoldLittleEndianBytesOfTheMapOnly) {
    regions_reset();
    // With no cells nothing is folded in, so all three hashes stay at the basis.
    map_size = 0;
    LayerHashes none = trace_layer_hashes();
    map_tiles[0] = 0x0102; // storage past the map is not hashed
    EXPECT_EQ(trace_layer_hashes().m, FNV_OFFSET_BASIS);
    EXPECT_EQ(none.f, FNV_OFFSET_BASIS);
    EXPECT_EQ(none.a, FNV_OFFSET_BASIS);

    map_size = 32;
    const size_t cells = 32 * 32;
    // The expected bytes are laid out layer after layer, not cell by cell. Each cell takes four
    // bytes in m (two 16-bit layers), three in f (three byte layers) and three in a (one byte
    // layer, then one 16-bit layer). The zeros rely on regions_reset having cleared the maps.
    std::vector<uint8_t> m(cells * 4, 0), f(cells * 3, 0), a(cells * 3, 0);
    // map_tiles[0] still holds the 0x0102 written above, when the map had no cells.
    m[0] = 0x02; // tile 0, low byte first
    m[1] = 0x01;
    TileFlagMap[cells - 1] = 0x8001;
    // The flag layer starts at byte 2048, after 1024 two-byte tiles. Its last cell is at 2048 +
    // 1023 * 2 = 4094, so the low byte 0x01 goes there and 0x80 into 4095, the last byte of m.
    m[cells * 2 + (cells - 1) * 2] = 0x01;
    m[cells * 2 + (cells - 1) * 2 + 1] = 0x80;
    map_visibility[5] = 0xff;
    // Visibility is the third byte layer of f, so cell 5 is byte 2048 + 5 = 2053.
    f[cells * 2 + 5] = 0xff;
    RegionMap[1] = -2;
    // The region layer follows 1024 single bytes, so cell 1 starts at 1024 + 2 = 1026. The -2 is
    // 0xfffe, stored as 0xfe and then 0xff.
    a[cells + 2] = 0xfe;
    a[cells + 3] = 0xff;
    map_tiles[cells] = 7; // the first cell past a 32 x 32 map
    const LayerHashes h = trace_layer_hashes();
    EXPECT_EQ(h.m, fnv1a64(FNV_OFFSET_BASIS, m.data(), m.size()));
    EXPECT_EQ(h.f, fnv1a64(FNV_OFFSET_BASIS, f.data(), f.size()));
    EXPECT_EQ(h.a, fnv1a64(FNV_OFFSET_BASIS, a.data(), a.size()));
}

// ---- The tick line and the dump ----------------------------------------------------

TEST(TraceTick, TickLineCombinesTheSixHashes) {
    regions_reset();
    for (auto &u : unit_table) u.state = US_FREE;
    for (auto &e : effect_table) e.status = EFS_FREE;
    fill_unit(unit_table[0], PLAIN_TYPE);
    // Zero has no US_FREE bit, so slot 0 is the one unit that counts as live.
    unit_table[0].state = 0;
    map_size = 0;
    trace_file = std::tmpfile();
    hashing = 1;
    // Too large for a signed 32-bit number, so the line must print the tick as unsigned. The line
    // carries the value from before the increment.
    tick = 4000000000u;
    eng_tick_hash();
    EXPECT_EQ(tick, 4000000001u);
    const std::string text = text_of(trace_file);
    std::smatch m;
    const std::regex line(
        "4000000000 ([0-9a-f]{16}) u=([0-9a-f]{16}) b=([0-9a-f]{16}) p=([0-9a-f]{16}) m=([0-9a-f]{16}) "
        "f=([0-9a-f]{16}) a=([0-9a-f]{16})\n");
    ASSERT_TRUE(std::regex_match(text, m, line)) << text;
    uint64_t v[7];
    // Group 0 of a regex match is the whole text, hence the + 1. v[0] is the combined hash, and
    // v[1] to v[6] are u, b, p, m, f and a.
    for (int i = 0; i < 7; ++i) v[i] = std::stoull(m[size_t(i + 1)].str(), nullptr, 16);
    // u is the hash of the one live unit's line; b of no line at all.
    const std::string u = unit_line(0);
    EXPECT_EQ(v[1], fnv1a64(FNV_OFFSET_BASIS, u.data(), u.size()));
    EXPECT_EQ(v[2], FNV_OFFSET_BASIS);
    // The map size is 0, so m is the bare basis too.
    EXPECT_EQ(v[4], FNV_OFFSET_BASIS);
    // The combined hash takes each of the six values as one 64-bit word, with one XOR and one
    // multiplication per value, in the order they are printed. Folding them byte by byte, or in
    // another order, would give a different result.
    uint64_t c = FNV_OFFSET_BASIS;
    for (int i = 1; i < 7; ++i) c = (c ^ v[i]) * FNV_PRIME;
    EXPECT_EQ(v[0], c);
    std::fclose(trace_file);
    // The stream is a global shared with the engine, so it must not keep pointing at a closed file
    // when the next test runs.
    trace_file = nullptr;
}

// Every hash of the tick line against the lines and layers hashed one after
// the other, over steps that change many records or few, fill the unit table
// or leave it sparse, and change the map's size, so that the hashes folded
// side by side while the lines are written must see every byte once.
TEST(TraceTick, TickHashesEqualTheLinesAndLayersHashedInOrder) {
    struct Case {
        const char *name;
        int side;
        int live_in_8;     // live unit and effect records, of every 8
        int changes_in_16; // records and cells changed each step, of every 16
    };
    const Case cases[] = {
        {"full world, all change", MAP_MAX, 8, 16},
        {"full world, few change", MAP_MAX, 8, 1},
        {"sparse records", 64, 1, 8},
        {"no map", 0, 6, 16},
        {"small map", 32, 4, 4},
    };
    regions_reset();
    std::mt19937 rng(31);
    for (int t = 0; t < UTYPE_COUNT; ++t)
        utype_flags[t] = t % 3 == 0 ? uint32_t(UTF_MOBILE) : t % 3 == 1 ? uint32_t(UTF_BUILDING) : 0u;
    auto randomise = [&](void *record, size_t size) {
        auto *b = static_cast<uint8_t *>(record);
        for (size_t i = 0; i < size; ++i) b[i] = uint8_t(rng());
    };
    // True for changes_in_16 of every 16 draws on average: 16 always changes and 1 changes about
    // one record in sixteen.
    auto changes = [&](const Case &c) { return int(rng() % 16) < c.changes_in_16; };
    hashing = 1;
    for (const Case &c : cases) {
        map_size = c.side; // the layer hashes' caches see a new size
        const int cells = c.side * c.side;
        for (int round = 0; round < 8; ++round) {
            for (int s = 0; s < UNIT_SLOTS; ++s) {
                // Round 0 fills every slot, so nothing is left over from the case before. Later
                // rounds skip a record unless the draw picks it.
                if (round > 0 && !changes(c)) continue;
                randomise(&unit_table[s], sizeof(Unit));
                // Random bytes set or clear the free bit by chance, so it is forced afterwards to
                // get the wanted share of live units. The other state bits stay random.
                unit_table[s].state = uint16_t(int(rng() % 8) < c.live_in_8 ? unit_table[s].state & ~US_FREE
                                                                            : unit_table[s].state | US_FREE);
            }
            for (int s = 0; s < EFFECT_SLOTS; ++s) {
                if (round > 0 && !changes(c)) continue;
                randomise(&effect_table[s], sizeof(EffectRecord));
                effect_table[s].status =
                    uint8_t(int(rng() % 8) < c.live_in_8 ? effect_table[s].status & ~EFS_FREE
                                                         : effect_table[s].status | EFS_FREE);
            }
            for (int i = 0; i < cells; ++i) {
                // After the first round about one cell in 256 changes, roughly four on the 32 x 32
                // map, so most cells stay as the previous step left them.
                if (round > 0 && rng() % 256 != 0) continue;
                map_tiles[i] = uint16_t(rng());
                TileFlagMap[i] = uint16_t(rng());
                map_fog_view[i] = uint8_t(rng());
                map_fog_explored[i] = uint8_t(rng());
                map_visibility[i] = uint8_t(rng());
                PathScratchMap[i] = uint8_t(rng());
                RegionMap[i] = int16_t(rng());
            }
            // The reference is built in slot order, since the hash depends on the order of the
            // lines.
            std::string units, effects;
            for (int s = 0; s < UNIT_SLOTS; ++s)
                if (!(unit_table[s].state & US_FREE)) units += unit_line(s);
            char line[HASH_LINE_MAX];
            for (int s = 0; s < EFFECT_SLOTS; ++s)
                if (s != TRACE_MARKER_RECORD && !(effect_table[s].status & EFS_FREE))
                    effects.append(line, trace_effect_line(s, line));
            // The full fold is the reference here, because the cached layer hashes are part of
            // what is being tested.
            const LayerHashes layers = trace_layer_hashes_full();
            char expected[160];
            // The expected text is in two pieces because p stands between b and m on the tick line
            // and is not compared here.
            std::snprintf(
                expected, sizeof expected, "u=%016llx b=%016llx", //
                static_cast<unsigned long long>(fnv1a64(FNV_OFFSET_BASIS, units.data(), units.size())),
                static_cast<unsigned long long>(fnv1a64(FNV_OFFSET_BASIS, effects.data(), effects.size())));
            char expected_layers[160];
            std::snprintf(expected_layers, sizeof expected_layers, "m=%016llx f=%016llx a=%016llx\n",
                          static_cast<unsigned long long>(layers.m),
                          static_cast<unsigned long long>(layers.f),
                          static_cast<unsigned long long>(layers.a));
            // A new stream for each step, so the text holds exactly one tick line.
            trace_file = std::tmpfile();
            eng_tick_hash();
            const std::string text = text_of(trace_file);
            std::fclose(trace_file);
            trace_file = nullptr;
            EXPECT_NE(text.find(expected), std::string::npos) << c.name << " " << round << ": " << text;
            EXPECT_NE(text.find(expected_layers), std::string::npos)
                << c.name << " " << round << ": " << text;
        }
    }
}

TEST(TraceTick, HashingOffOnlyCountsTheTick) {
    regions_reset();
    trace_file = std::tmpfile();
    // With hashing off the open trace gets nothing, but the tick still moves on from 7 to 8.
    hashing = 0;
    tick = 7;
    eng_tick_hash();
    EXPECT_EQ(tick, 8u);
    EXPECT_EQ(text_of(trace_file), "");
    std::fclose(trace_file);
    trace_file = nullptr;
}

TEST(TraceTick, DumpEchoesTheHashedLinesOfItsTicks) {
    regions_reset();
    for (auto &u : unit_table) u.state = US_FREE;
    for (auto &e : effect_table) e.status = EFS_FREE;
    unit_table[9].state = 0;
    effect_table[3].status = 0;
    trace_file = std::tmpfile();
    dump_file = std::tmpfile();
    hashing = 1;
    dump_first = 5;
    dump_last = 6;
    // The loop has no increment of its own because eng_tick_hash advances the tick. It runs for
    // ticks 3 to 7, five trace lines, of which 5 and 6 fall in the dump range, both ends included.
    for (tick = 3; tick < 8;) eng_tick_hash();
    const std::vector<std::string> dump = lines_of(text_of(dump_file));
    // Two ticks of T, U, B, R and 16 P lines.
    ASSERT_EQ(dump.size(), 2u * 20u);
    EXPECT_EQ(dump[0], "T 5");
    EXPECT_EQ(dump[1].rfind("U 9 ", 0), 0u);
    EXPECT_EQ(dump[2].rfind("B 3 ", 0), 0u);
    EXPECT_EQ(dump[3].rfind("R ", 0), 0u);
    EXPECT_EQ(dump[4].rfind("P 0 ", 0), 0u);
    EXPECT_EQ(dump[19].rfind("P 15 ", 0), 0u);
    EXPECT_EQ(dump[20], "T 6");
    EXPECT_EQ(lines_of(text_of(trace_file)).size(), 5u); // the trace has only tick lines
    std::fclose(trace_file);
    std::fclose(dump_file);
    // Both globals are cleared together, so that no later test writes to a closed stream.
    trace_file = dump_file = nullptr;
}

// ---- Command scripts ---------------------------------------------------------------

TEST(TraceScript, LineParser) {
    // The numbers and the payload are compared only for rows that yield a command; in the other
    // rows they are placeholders.
    struct Case {
        const char *line;
        ScriptLineResult result;
        int32_t tick, player, type;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"C 10 0 39 03", SCRIPT_LINE_COMMAND, 10, 0, 39, {3}},
        {"C 10 0 39 031", SCRIPT_LINE_COMMAND, 10, 0, 39, {3}}, // odd count: the last digit goes
        {"C 10 0 39 ", SCRIPT_LINE_COMMAND, 10, 0, 39, {}},
        {"C 10 0 39", SCRIPT_LINE_COMMAND, 10, 0, 39, {}},
        {"C 4 1 -2   0aFf 77", SCRIPT_LINE_COMMAND, 4, 1, -2, {0x0a, 0xff}}, // ends at a blank
        {"C 4 1 2 0a\r", SCRIPT_LINE_COMMAND, 4, 1, 2, {0x0a}},
        {"C 10 0 39 0x03", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C 10 0 39 zz", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C 10 0 39 0-", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C 10 0", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C ten 0 39", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C 99999999999 0 39", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"C 1 0 2147483648", SCRIPT_LINE_REFUSED, 0, 0, 0, {}},
        {"# engine mode=custom map=1281 human=1", SCRIPT_LINE_SKIPPED, 0, 0, 0, {}},
        {"12 0123456789abcdef u=0123456789abcdef", SCRIPT_LINE_SKIPPED, 0, 0, 0, {}},
        {"", SCRIPT_LINE_SKIPPED, 0, 0, 0, {}},
        {" C 1 2 3", SCRIPT_LINE_SKIPPED, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        PlayerCommand out;
        // Fills the command with junk first, so a byte the parser leaves unset shows up. The check
        // at the end of the loop needs every payload byte past the length to be zero.
        std::memset(&out, 0x55, sizeof out);
        const char *why = nullptr;
        ASSERT_EQ(trace_parse_script_line(c.line, out, &why), c.result) << c.line;
        // A refused line must come with a reason, which trace_load_script can report.
        if (c.result == SCRIPT_LINE_REFUSED) {
            EXPECT_NE(why, nullptr) << c.line;
        }
        if (c.result != SCRIPT_LINE_COMMAND) continue;
        EXPECT_EQ(out.tick, c.tick) << c.line;
        EXPECT_EQ(out.player, c.player) << c.line;
        EXPECT_EQ(out.type, c.type) << c.line;
        ASSERT_EQ(out.length, int32_t(c.payload.size())) << c.line;
        EXPECT_EQ(std::vector<uint8_t>(out.payload, out.payload + out.length), c.payload) << c.line;
        for (int i = out.length; i < CMD_PAYLOAD_MAX; ++i) ASSERT_EQ(out.payload[i], 0) << c.line;
    }
}

TEST(TraceScript, PayloadStopsAt128Bytes) {
    std::string line = "C 1 0 5 ";
    // The line offers 200 bytes. The surplus is dropped and the line is still accepted as a
    // command; the reason pointer may be null.
    for (int i = 0; i < 200; ++i) line += "a5";
    PlayerCommand out;
    ASSERT_EQ(trace_parse_script_line(line.c_str(), out, nullptr), SCRIPT_LINE_COMMAND);
    EXPECT_EQ(out.length, CMD_PAYLOAD_MAX);
    EXPECT_EQ(out.payload[CMD_PAYLOAD_MAX - 1], 0xa5);
}

TEST(TraceScript, FileKeepsOrderAndNamesRefusedLines) {
    fx::TempDir dir;
    const fs::path path = dir / "script.trace";
    std::string text = "# engine mode=custom map=1281 human=1\n"
                       "C 2 0 7 0102\n"
                       "C 3 0 8 0g\n";                  // line 3
    // The line has 8 + 1100 = 1108 characters. It must be refused whole and counted as one line,
    // or the numbering of later lines would shift.
    text += "C 4 0 9 " + std::string(1100, '0') + "\n"; // line 4: too long, not split
    text += "C 5 1 10\n"
            "C 6 0 11 ff"; // no line end
    fx::write_file(path, fx::Bytes(text.begin(), text.end()));
    testing::internal::CaptureStderr();
    // Refused lines are reported on stderr but do not fail the load, so the result is still 0.
    ASSERT_EQ(trace_load_script(path.string().c_str()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 3: payload is not hexadecimal"), std::string::npos) << err;
    EXPECT_NE(err.find("line 4: longer than 1023 characters"), std::string::npos) << err;
    ASSERT_EQ(command_script.entries.size(), 3u);
    EXPECT_EQ(command_script.next, 0u);
    EXPECT_EQ(command_script.entries[0].type, 7);
    EXPECT_EQ(command_script.entries[0].length, 2);
    EXPECT_EQ(command_script.entries[1].player, 1);
    EXPECT_EQ(command_script.entries[2].payload[0], 0xff);

    // A file that cannot be opened returns -1 and also drops the entries of the script loaded
    // before.
    EXPECT_EQ(trace_load_script((dir / "missing").string().c_str()), -1);
    EXPECT_TRUE(command_script.entries.empty());
}

// ---- Headless entry ----------------------------------------------------------------

TEST(TraceHeadless, OptionsFromTheEnvironment) {
    // Numbers follow C prefixes: 0x10 is 16 and 010 is 8. In custom mode a small map number is an
    // offset from 1281, so 0x10 gives 1297 and 010 gives 1289, while 1300 is taken as it is.
    // Campaign mode keeps 5 as 5. Text that is no number counts as 0 for the map and gives the
    // default of 36000 for the ticks.
    struct Case {
        const char *race, *era, *res, *map, *mode, *human, *ticks;
        // In the campaign row human ends up as 1 although the variable says 0. Unknown race text
        // such as x gives 0, but an empty or unset race stays RACE_UNSET. An unknown era leaves
        // -1.
        int32_t want_race, want_era, want_res, want_campaign, want_human, want_ticks;
        uint32_t want_map;
    } cases[] = {
        {"orc", "forest", "high", "0", nullptr, nullptr, nullptr, 1, 0, 3, 0, 0, 36000, 1281},
        {"human", "winter", "low", "0x10", "custom", "1", "0x20", 0, 1, 1, 0, 1, 32, 1297},
        {"x", "wasteland", "medium", "010", nullptr, "0", "010", 0, 2, 2, 0, 0, 8, 1289},
        {"o", "swamp", "none", "1300", nullptr, nullptr, "5", 1, 3, 0, 0, 0, 5, 1300},
        {"", "mud", "", "5", "campaign", "0", "", RACE_UNSET, -1, 0, 1, 1, 36000, 5},
        {nullptr, "", nullptr, "junk", nullptr, "junk", "junk", RACE_UNSET, -1, 0, 0, 0, 36000, 1281},
    };
    fx::DataSet ds;
    ds.write_main(fx::archive_of({{1110, fx::start_map()}})); // no custom map: every start is rejected
    ds.use_trace("/dev/null");
    for (const Case &c : cases) {
        // These globals outlive a run, so they are reset; otherwise a row that sets nothing would
        // see the values of the row before.
        race = RACE_UNSET;
        era_override = -1;
        resources = 0;
        // A null in the table removes the variable, which differs from setting it to an empty
        // text. Each variable lasts until the end of its row.
        fx::ScopedEnv e1("ZV_GAME_RACE", c.race ? std::optional<std::string>(c.race) : std::nullopt);
        fx::ScopedEnv e2("ZV_GAME_ERA", c.era ? std::optional<std::string>(c.era) : std::nullopt);
        fx::ScopedEnv e3("ZV_GAME_RES", c.res ? std::optional<std::string>(c.res) : std::nullopt);
        fx::ScopedEnv e4("ZV_GAME_MAP", c.map ? std::optional<std::string>(c.map) : std::nullopt);
        fx::ScopedEnv e5("ZV_GAME_MODE", c.mode ? std::optional<std::string>(c.mode) : std::nullopt);
        fx::ScopedEnv e6("ZV_GAME_HUMAN", c.human ? std::optional<std::string>(c.human) : std::nullopt);
        fx::ScopedEnv e7("ZV_GAME_TICKS", c.ticks ? std::optional<std::string>(c.ticks) : std::nullopt);
        testing::internal::CaptureStderr();
        // The options are read before the map is loaded, so they can be checked even though the
        // start fails.
        EXPECT_EQ(eng_run_from_env(), ENG_MAP_REJECTED) << c.map; // no such map in this archive
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(race, c.want_race) << c.race;
        EXPECT_EQ(era_override, c.want_era) << c.era;
        EXPECT_EQ(resources, c.want_res) << c.res;
        EXPECT_EQ(campaign, c.want_campaign) << c.mode;
        EXPECT_EQ(human, c.want_human) << c.human;
        EXPECT_EQ(tick_limit, c.want_ticks) << c.ticks;
        EXPECT_EQ(map_id, c.want_map) << c.map;
        EXPECT_EQ(demo, 0);
    }
}

TEST(TraceHeadless, MissingDataOrTraceGives3) {
    {
        // The inner scope ends this data set before the second one is set up.
        fx::DataSet ds; // no main archive
        ds.use_trace();
        testing::internal::CaptureStderr();
        EXPECT_EQ(eng_run_from_env(), ENG_NO_DATA);
        testing::internal::GetCapturedStderr();
    }
    fx::DataSet ds;
    ds.write_main({1281});
    // The archive is present this time and the folder of the trace is not, so opening the trace is
    // the only thing that can fail.
    ds.use_trace((ds.data() / "no-such-folder" / "t").string());
    EXPECT_EQ(eng_run_from_env(), ENG_NO_DATA);
}

TEST(TraceHeadless, ScriptCommandRunsAtTheFirstStepFromItsTick) {
    Headless h;
    h.world.data().use_trace();
    const fs::path script = h.world.data().data() / "script";
    const std::string text = "C 10 0 39 03\n";
    fx::write_file(script, fx::Bytes(text.begin(), text.end()));
    fx::ScopedEnv cmds("ZV_GAME_CMDS", script.string());
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    EXPECT_EQ(hashing, 1);
    ASSERT_EQ(command_script.entries.size(), 1u);
    // Before each of these steps the command must still be waiting. The step that starts at tick
    // 10 is the one that takes it, and next moves to 1.
    while (tick < 10) {
        EXPECT_EQ(command_script.next, 0u) << tick;
        step(1);
    }
    step(1);
    EXPECT_EQ(command_script.next, 1u);
    eng_finish_trace();
    const std::string trace = h.world.data().trace_text();
    EXPECT_EQ(lines_of(trace, "C"), std::vector<std::string>{"C 10 0 39 03"});
    // The command runs before the world step of its tick, so after hash line 9.
    const size_t c_at = trace.find("C 10 0 39 03\n");
    EXPECT_NE(trace.rfind("\n9 ", c_at), std::string::npos);
    // The newline that ends the command line is also the one found in front of "10 ", so equal
    // positions mean the hash line of tick 10 follows directly.
    EXPECT_EQ(trace.find("\n10 "), trace.find('\n', c_at));
}

namespace {

// A headless run whose trace is `name` (unset when null), from a working folder
// of its own: the header and command lines only, never a hash line.
void null_device_run(const char *name) {
    Headless h;
    fx::TempDir cwd;
    // The working folder belongs to the whole process. It moves to an empty folder so that a file
    // created by a relative name can be found in the listing below.
    fs::current_path(cwd.path()); // on this platform "NUL" is a plain file name
    // Declared out here so that the variable stays unset until the function ends, and not only
    // inside the else branch.
    std::optional<fx::ScopedEnv> unset;
    if (name)
        h.world.data().use_trace(name);
    else
        unset.emplace("ZV_GAME_TRACE", std::nullopt);
    // The script lies in the watched folder, so it is expected in every listing.
    const fs::path script = cwd / "script";
    const std::string text = "C 3 0 2\n";
    fx::write_file(script, fx::Bytes(text.begin(), text.end()));
    fx::ScopedEnv cmds("ZV_GAME_CMDS", script.string());
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    EXPECT_EQ(hashing, 0);
    step(5);
    EXPECT_EQ(tick, 7u); // the steps still count
    eng_finish_trace();
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(cwd.path()))
        files.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(files.begin(), files.end());
    if (name && std::strcmp(name, "NUL") == 0) {
        EXPECT_EQ(files, (std::vector<std::string>{"NUL", "script"}));
        const std::string t = fx::read_text(cwd / "NUL");
        // Only the text before the footer is compared. A command without payload keeps the blank
        // after its type, hence "C 3 0 2 " with a blank at the end.
        EXPECT_EQ(t.substr(0, t.find("# rng")), "# engine mode=custom map=1281 human=1\nC 3 0 2 \n");
    } else {
        EXPECT_EQ(files, std::vector<std::string>{"script"}); // nothing lands in the working folder
    }
    // Leaves the temporary folder before it is removed, so that later tests do not run in a
    // deleted working folder.
    fs::current_path(fs::temp_directory_path());
}

} // namespace

TEST(TraceHeadless, DevNullGetsNoHashLines) {
    null_device_run("/dev/null");
}
TEST(TraceHeadless, NulGetsHeaderAndCommandLinesOnly) {
    null_device_run("NUL");
}
TEST(TraceHeadless, UnsetTraceGoesToTheNullDevice) {
    null_device_run(nullptr);
}

TEST(TraceHeadless, FooterListsDrawsAndEndReason) {
    fx::TempDir dir;
    struct Case {
        uint32_t mode;
        const char *end;
    } cases[] = {{MODE_RUNNING, "# end tick=12 limit\n"}, {MODE_DEFEAT, "# end tick=12 mode=7\n"}};
    for (const Case &c : cases) {
        const fs::path path = dir / "footer";
        // Opening for writing empties the file, so both cases can use the same path.
        trace_file = std::fopen(path.string().c_str(), "wb");
        dump_file = std::tmpfile();
        ASSERT_NE(trace_file, nullptr);
        std::memset(rng_site_counts, 0, sizeof rng_site_counts);
        // Sites are listed in rising order as two hexadecimal digits, each with a decimal count,
        // and sites with no draws are left out. The count 4000000000 must print as unsigned.
        rng_site_counts[3] = 2;
        rng_site_counts[0x41] = 4000000000u;
        rng_site_counts[255] = 1;
        tick = 12;
        mode = c.mode;
        eng_finish_trace();
        // eng_finish_trace closes both streams and clears the globals, so the test has nothing
        // left to close.
        EXPECT_EQ(trace_file, nullptr);
        EXPECT_EQ(dump_file, nullptr);
        EXPECT_EQ(fx::read_text(path), std::string("# rng 03:2 41:4000000000 ff:1\n") + c.end);
    }
    // With every count at zero the footer keeps the bare "# rng". The tick and the mode still hold
    // the values of the last case, hence tick 12 and mode 7.
    std::memset(rng_site_counts, 0, sizeof rng_site_counts);
    trace_file = std::fopen((dir / "empty").string().c_str(), "wb");
    eng_finish_trace();
    EXPECT_EQ(fx::read_text(dir / "empty"), "# rng\n# end tick=12 mode=7\n");
}

TEST(TraceHeadless, RunningUntilTheLimitOrAnOutcome) {
    mode = MODE_RUNNING;
    tick_limit = 5;
    // The limit is exclusive: tick 4 of 5 still runs, and tick 5 stops.
    tick = 4;
    EXPECT_EQ(eng_running(), 1);
    tick = 5;
    EXPECT_EQ(eng_running(), 0);
    // Read as a signed 32-bit number this tick would be -294967296, below the limit, and the run
    // would go on. The comparison has to treat it as the large value it is.
    tick = 4000000000u; // above the i32 range of the limit
    tick_limit = 2147483647;
    EXPECT_EQ(eng_running(), 0);
    // Plenty of ticks remain here, so only the outcome can stop the run.
    tick = 0;
    mode = MODE_VICTORY;
    EXPECT_EQ(eng_running(), 0);
}

TEST(TraceHeadless, DumpGoesBesideTheTrace) {
    Headless h;
    h.world.data().use_trace();
    fx::ScopedEnv dump("ZV_GAME_DUMP", "3-4");
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    EXPECT_EQ(dump_first, 3);
    EXPECT_EQ(dump_last, 4);
    // Enough steps to get past tick 4, so the dump holds both ends of the range.
    step(4);
    eng_finish_trace();
    const std::string text = fx::read_text(h.world.data().trace().string() + ".dump");
    EXPECT_EQ(lines_of(text, "T "), (std::vector<std::string>{"T 3", "T 4"}));
    EXPECT_FALSE(lines_of(text, "U ").empty());
}

TEST(TraceHeadless, SingleDumpTickSetsBothEnds) {
    Headless h;
    h.world.data().use_trace();
    fx::ScopedEnv dump("ZV_GAME_DUMP", "7");
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    EXPECT_EQ(dump_first, 7);
    EXPECT_EQ(dump_last, 7);
}

TEST(TraceHeadless, DumpPathThatDoesNotFitIsRefusedNotCut) {
    Headless h;
    // A trace path that fits its buffer while "<trace>.dump" does not.
    fs::path dir = h.world.data().films();
    while (dir.string().size() < ENG_PATH_MAX - 200) dir /= std::string(100, 'd');
    fs::create_directories(dir);
    // The separator takes one character, so the full path has ENG_PATH_MAX - 2. With its
    // terminator that still fits, but ".dump" adds five characters and goes past the end. The
    // padding loop stops within 200 characters of the limit, so this last name stays below 200
    // characters, short enough for common file systems.
    const std::string name = std::string(ENG_PATH_MAX - 3 - dir.string().size(), 't');
    const fs::path trace = dir / name;
    ASSERT_EQ(trace.string().size(), size_t(ENG_PATH_MAX - 2));
    h.world.data().use_trace(trace.string());
    fx::ScopedEnv dump("ZV_GAME_DUMP", "0-100");
    testing::internal::CaptureStderr();
    // A refused dump does not stop the game: the start succeeds and only the dump is missing.
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    EXPECT_EQ(dump_file, nullptr);
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename().string());
    // The trace must be the only file, which shows that no dump was opened under a shortened name.
    EXPECT_EQ(files, std::vector<std::string>{name});
}
