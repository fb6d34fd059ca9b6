// Scenario reader: the section scanner, the header pass with its order and
// length rules, hostile headers, and the body pass with its unit filters.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/mapfile.h"
#include "engine/regions.h"
#include "tests/fixtures/scenario.h"

namespace {

using fx::Bytes;
using fx::ScnSection;

// Header targets of its own, so a test sees exactly what the pass wrote.
struct Header {
    // One byte longer than the stored description, so the spare last byte keeps its fill value and
    // shows a write that runs past 32 bytes.
    char desc[SCENARIO_DESC_BYTES + 1];
    uint8_t kind[16], race[16], ai[16];
    uint8_t era = 0xEE;
    uint16_t width = 0xBEEF, height = 0xBEEF;
    uint32_t allow[6][16];
    int32_t gold[16], lumber[16], oil[16];
    ScenarioHeaderTargets t{};

    // Gives each target a start value that a test can tell from a stored one, then points t at
    // this object's own members. Those pointers are not rebound by a copy: a copied Header would
    // still write into the one it was copied from.
    Header() {
        std::memset(desc, '?', sizeof desc);
        std::memset(kind, 0xEE, 16);
        std::memset(race, 0xEE, 16);
        std::memset(ai, 0xEE, 16);
        for (auto &a : allow)
            for (auto &v : a) v = 0xA110;
        // Resources are stored as unsigned 16-bit values, so a negative start value can't be
        // mistaken for one that was read.
        for (int p = 0; p < 16; ++p) gold[p] = lumber[p] = oil[p] = -7;
        t.description = desc;
        t.kind = kind;
        t.era = &era;
        t.width = &width;
        t.height = &height;
        t.allow = allow;
        t.race = race;
        t.gold = gold;
        t.lumber = lumber;
        t.oil = oil;
        t.ai_script = ai;
        // With -1 the number of scripts is unknown and every script number is accepted. Tests of
        // the script limit put their own count here before they call read().
        t.ai_scripts = -1;
    }
    int read(const Bytes &b) { return mapfile_read_header(b.data(), b.size(), t, nullptr, nullptr); }
    int read(const std::vector<ScnSection> &s) { return read(fx::scn_build(s)); }
};

std::vector<ScnSection> header(const fx::ScenarioSpec &spec = {}) {
    return fx::scenario_header(spec);
}

// The sections with `tag` removed (the first one).
std::vector<ScnSection> without(std::vector<ScnSection> s, const std::string &tag) {
    // EXPECT is used because an ASSERT can't return from a function that returns a value. The test
    // on i is therefore needed as well: a missing tag gives a negative index, and erase would then
    // get an iterator before the start.
    const int i = fx::scn_find(s, tag);
    EXPECT_GE(i, 0) << tag;
    if (i >= 0) s.erase(s.begin() + i);
    return s;
}

// Cuts the section's data or pads it with zeros. Only the data changes, so for a section with no
// length of its own the length written in its head follows the new size, and the reader sees a
// well-formed section of the wrong size.
std::vector<ScnSection> with_length(std::vector<ScnSection> s, const std::string &tag, size_t length) {
    const int i = fx::scn_find(s, tag);
    EXPECT_GE(i, 0) << tag;
    if (i >= 0) s[size_t(i)].data.resize(length, 0);
    return s;
}

// The list is taken by value, so callers can derive many variants from one good header. The index
// may equal the size, which appends; anything larger is out of range for insert.
std::vector<ScnSection> inserted(std::vector<ScnSection> s, size_t at, ScnSection extra) {
    s.insert(s.begin() + long(at), std::move(extra));
    return s;
}

} // namespace

// ---- Scanner --------------------------------------------------------------------

TEST(MapfileScanner, WalksSectionsAndStopsAtTheEnd) {
    // The first section takes 8 head bytes and 3 data bytes, so the second head starts at offset
    // 11 and the buffer ends at 19. The odd length shows that sections follow each other without
    // alignment padding.
    const Bytes b = fx::scn_build({{"AB", fx::bytes_of("xyz"), {}}, {"CDEF", {}, {}}});
    uint64_t at = 0;
    ScenarioSection s;
    ASSERT_EQ(mapfile_next_section(b.data(), b.size(), &at, &s), 1);
    EXPECT_EQ(std::string(s.tag, 4), "AB  ");
    EXPECT_EQ(s.length, 3u);
    // The section points into the caller's buffer instead of holding a copy, so it can be used
    // only as long as that buffer lives.
    EXPECT_EQ(s.data, b.data() + 8);
    ASSERT_EQ(mapfile_next_section(b.data(), b.size(), &at, &s), 1);
    EXPECT_EQ(std::string(s.tag, 4), "CDEF");
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(mapfile_next_section(b.data(), b.size(), &at, &s), 0);
    EXPECT_EQ(at, b.size());
}

TEST(MapfileScanner, LengthsPastTheBufferEndTheScan) {
    // Lengths chosen so that offset + 8 + length wraps in 32 bits.
    for (uint32_t len : {4u, 0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF0u}) {
        // VER takes 10 bytes, so DESC's data starts at 18 and the buffer ends at 21. Length 4
        // reaches 22, just one byte too far. 0xFFFFFFF0 + 18 wraps to 2 in 32 bits, which would
        // look like a valid end if the sum were not made wider.
        Bytes b = fx::scn_build({{"VER", {1, 0}, {}}, {"DESC", {1, 2, 3}, len}});
        uint64_t at = 0;
        ScenarioSection s;
        ASSERT_EQ(mapfile_next_section(b.data(), b.size(), &at, &s), 1);
        EXPECT_EQ(mapfile_next_section(b.data(), b.size(), &at, &s), -1) << len;
    }
    // A trailing part shorter than a section head is the end.
    const Bytes tail = {'V', 'E', 'R', ' ', 0};
    uint64_t at = 0;
    ScenarioSection s;
    EXPECT_EQ(mapfile_next_section(tail.data(), tail.size(), &at, &s), 0);
}

// ---- Header order rules ---------------------------------------------------------

TEST(MapfileHeader, OrderRules) {
    const auto h = header();
    // The cases use this index in two ways. soil + 1 is the place after SOIL in the full header,
    // and soil is the end of upto("SLBR"). The second holds only while SLBR comes directly before
    // SOIL in the fixture.
    const size_t soil = size_t(fx::scn_find(h, "SOIL"));
    auto upto = [&](const std::string &tag) {
        return std::vector<ScnSection>(h.begin(), h.begin() + fx::scn_find(h, tag) + 1);
    };
    auto swapped = [&](const std::string &a, const std::string &b) {
        auto s = h;
        std::swap(s[size_t(fx::scn_find(s, a))], s[size_t(fx::scn_find(s, b))]);
        return s;
    };
    auto bad_type = h;
    // Changes one content byte and leaves the length as it was, so the case fails on what TYPE
    // holds. The right TYPE inserted after it can't repair that, because the first one decides.
    bad_type[0].data[4] = 'X';
    struct Case {
        const char *name;
        std::vector<ScnSection> sections;
        int result;
    } cases[] = {
        {"complete, ends after SOIL", h, 0},
        {"ends after SLBR", upto("SLBR"), -1},
        {"ends after DIM", upto("DIM"), -1},
        {"TYPE alone", upto("TYPE"), -1},
        {"no TYPE", without(h, "TYPE"), -1},
        {"DESC before VER", swapped("VER", "DESC"), -1},
        {"SIDE before DIM", swapped("DIM", "SIDE"), -1},
        {"required OWNR missing", without(h, "OWNR"), -1},
        {"required SGLD missing", without(h, "SGLD"), -1},
        {"unknown tag first", inserted(h, 0, {"ZZZZ", {1, 2}, {}}), 0},
        {"unknown tag between rows", inserted(h, 3, {"NOTE", fx::bytes_of("hi"), {}}), 0},
        {"repeated VER after DESC is ignored", inserted(h, 3, {"VER", {1, 2, 3}, {}}), 0},
        {"first TYPE wrong, later one right", inserted(bad_type, 1, h[0]), -1},
        {"AIPL ends the pass", inserted(h, soil + 1, {"AIPL", Bytes(16, 0), {}}), 0},
        {"AIPL right after SLBR skips SOIL", inserted(upto("SLBR"), soil, {"AIPL", Bytes(16, 0), {}}), -1},
        {"length past the end after SOIL", inserted(h, soil + 1, {"JUNK", {}, 0xFFFFFFF8u}), 0},
        {"length past the end before SOIL", inserted(upto("SLBR"), soil, {"SOIL", Bytes(32, 0), 1000}), -1},
    };
    // SOIL is the last required section. Once it has been read the result is 0 even if a broken
    // length follows, while the same kind of length before it gives -1.
    for (const auto &c : cases) {
        Header out;
        EXPECT_EQ(out.read(c.sections), c.result) << c.name;
    }
}

TEST(MapfileHeader, OptionalRowsAndRepeats) {
    fx::ScenarioSpec spec;
    spec.era = 1;
    spec.erax = 6; // & 3 = 2, and it overrides ERA
    // Each entry spells its own indices, so swapped rows and columns would show: row 5, player 15
    // gives 5 << 8 | 15 = 0x50F.
    spec.alow = fx::scn_allow([](int a, int p) { return uint32_t(a << 8 | p); });
    spec.aipl = std::array<uint8_t, 16>{3, 4};
    auto h = header(spec);
    // A second OWNR after the first is never read.
    ScnSection again{"OWNR", Bytes(16, 0), {}};
    // The repeat holds sixteen equal bytes. If it replaced the first OWNR, slots 0 and 1 would get
    // the same kind and the two different kinds expected below could not both be found.
    h = inserted(h, size_t(fx::scn_find(h, "ERA")), again);
    Header out;
    ASSERT_EQ(out.read(h), 0);
    EXPECT_EQ(out.era, 2);
    EXPECT_EQ(out.kind[0], SLOT_START);
    EXPECT_EQ(out.kind[1], SLOT_COMPUTER);
    EXPECT_EQ(out.allow[0][0], 0u);
    EXPECT_EQ(out.allow[5][15], 0x50Fu);
    EXPECT_EQ(out.allow[2][7], 0x207u);
    EXPECT_EQ(out.ai[0], 3);
    EXPECT_EQ(out.ai[1], 4);
}

// ---- Exact lengths --------------------------------------------------------------

TEST(MapfileHeader, ExactLengthTable) {
    // The table shows three kinds of rule. TYPE has a minimum of 9 bytes and may be longer, ALOW
    // is either empty or exactly 6 * 16 * 4 = 384 bytes, and rows such as OWNR and SIDE fail one
    // byte to either side of 16.
    struct Case {
        const char *tag;
        size_t length;
        int result;
    } cases[] = {
        {"TYPE", 8, -1},   {"TYPE", 9, 0},   {"TYPE", 40, 0},  {"VER", 1, -1},   {"VER", 3, -1},
        {"DESC", 31, -1},  {"DESC", 33, -1}, {"OWNR", 15, -1}, {"OWNR", 17, -1}, {"ERA", 1, -1},
        {"ERA", 3, -1},    {"ERAX", 0, -1},  {"ERAX", 4, -1},  {"DIM", 3, -1},   {"DIM", 5, -1},
        {"UDTA", 1, -1},   {"UDTA", 0, 0},   {"UGRD", 1, -1},  {"UGRD", 0, 0},   {"ALOW", 383, -1},
        {"ALOW", 385, -1}, {"ALOW", 0, 0},   {"ALOW", 384, 0}, {"SIDE", 15, -1}, {"SIDE", 17, -1},
        {"SGLD", 30, -1},  {"SGLD", 34, -1}, {"SLBR", 31, -1}, {"SOIL", 33, -1}, {"AIPL", 15, -1},
        {"AIPL", 17, -1},  {"AIPL", 16, 0},
    };
    for (const auto &c : cases) {
        fx::ScenarioSpec spec;
        // Every optional section must be present, or with_length would find nothing to resize.
        // Their contents are valid on their own, which leaves the changed length as the only
        // reason for a failure.
        spec.erax = 0;
        spec.udta = Bytes{};
        spec.ugrd = Bytes{};
        spec.alow = Bytes(384, 0);
        spec.aipl = std::array<uint8_t, 16>{};
        const auto h = with_length(header(spec), c.tag, c.length);
        Header out;
        EXPECT_EQ(out.read(h), c.result) << c.tag << " of " << c.length;
    }
}

// ---- Header values --------------------------------------------------------------

TEST(MapfileHeader, StoresEveryTarget) {
    fx::ScenarioSpec spec;
    spec.description = std::string(40, 'D');
    spec.kinds = {0, 1, 2, 3, 4, 5, 6, 7, 3, 3, 3, 3, 3, 3, 3, 7};
    spec.races = {0, 1, 2, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    // The large values have the top bit of 16 bits set. Read as signed, 65535 would arrive as -1
    // and 40000 as -25536.
    spec.gold = {65535, 1, 2};
    spec.lumber = {7, 40000};
    spec.oil = {0, 0, 32768};
    spec.era = 7;
    spec.side = 96;
    // Differs from the width so that exchanged targets would be noticed. It also shows that the
    // height, unlike the width, need not be one of the known sides.
    spec.height = 90;
    Header out;
    ASSERT_EQ(out.read(header(spec)), 0);
    EXPECT_EQ(std::string(out.desc, 32), std::string(32, 'D'));
    EXPECT_EQ(out.desc[32], '?'); // the reader writes exactly 32 bytes
    EXPECT_EQ(out.kind[7], SLOT_RESCUE_FRIEND);
    EXPECT_EQ(out.kind[15], SLOT_PASSIVE); // the neutral player is always passive
    EXPECT_EQ(out.race[2], RACE_UNSET);
    EXPECT_EQ(out.race[15], 1);
    EXPECT_EQ(out.gold[0], 65535); // widened without sign
    EXPECT_EQ(out.lumber[1], 40000);
    EXPECT_EQ(out.oil[2], 32768);
    EXPECT_EQ(out.era, 3);
    EXPECT_EQ(out.width, 96);
    EXPECT_EQ(out.height, 90);
    EXPECT_EQ(out.allow[0][0], 0xA110u); // no ALOW: untouched
    EXPECT_EQ(out.ai[0], 0xEE);          // no AIPL: untouched
}

TEST(MapfileHeader, AbsentTargetsAcceptTheirSections) {
    fx::ScenarioSpec spec;
    spec.alow = Bytes(384, 1);
    spec.aipl = std::array<uint8_t, 16>{};
    spec.udta = fx::scn_data_section(Bytes(10, 0));
    // All pointers are null here. The pass must still accept and step over each section, and
    // merely store nothing. ai_scripts is not a pointer and needs its -1, since a zero would be a
    // real count.
    ScenarioHeaderTargets none{};
    none.ai_scripts = -1;
    const Bytes b = fx::scenario_build(spec);
    // Both start at a value other than the expected 0, so the checks prove that the call wrote
    // them.
    int udta = 5, ugrd = 5;
    EXPECT_EQ(mapfile_read_header(b.data(), b.size(), none, &udta, &ugrd), 0);
    EXPECT_EQ(udta, 0);
    EXPECT_EQ(ugrd, 0);
}

// ---- Hostile headers ------------------------------------------------------------

TEST(MapfileHostile, MapWidthMustBeAKnownSide) {
    for (int w : {32, 64, 96, 128}) {
        fx::ScenarioSpec spec;
        spec.side = w;
        Header out;
        EXPECT_EQ(out.read(header(spec)), 0) << w;
        EXPECT_EQ(out.width, w);
    }
    for (int w : {0, 1, 16, 31, 33, 100, 129, 256, 4096, 65535}) {
        fx::ScenarioSpec spec;
        spec.side = w;
        Header out;
        EXPECT_EQ(out.read(header(spec)), -1) << w;
        // A refused width must not reach the target, so the caller never sees a size that failed
        // the check.
        EXPECT_EQ(out.width, 0xBEEF) << w;
    }
}

TEST(MapfileHostile, KindsRacesAndScriptsAreChecked) {
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. Each edit
        // changes a fresh default spec, so no case carries over into the next.
        void (*edit)(fx::ScenarioSpec &);
        int32_t scripts;
        int result;
    } cases[] = {
        {"kind 8", [](fx::ScenarioSpec &s) { s.kinds[3] = 8; }, -1, -1},
        {"kind 255", [](fx::ScenarioSpec &s) { s.kinds[14] = 255; }, -1, -1},
        {"neutral kind is replaced anyway", [](fx::ScenarioSpec &s) { s.kinds[15] = 200; }, -1, 0},
        {"race 3", [](fx::ScenarioSpec &s) { s.races[0] = 3; }, -1, -1},
        {"race 255 of the neutral", [](fx::ScenarioSpec &s) { s.races[15] = 255; }, -1, -1},
        {"race 2 (unset)", [](fx::ScenarioSpec &s) { s.races[9] = 2; }, -1, 0},
        {"script below the count",
         [](fx::ScenarioSpec &s) {
             // With a count of 4 the valid script numbers are 0 to 3, so 3 is the highest that
             // passes and 4 in the next case is the first that fails.
             s.aipl = std::array<uint8_t, 16>{3, 3, 3};
         },
         4, 0},
        {"script at the count",
         [](fx::ScenarioSpec &s) {
             s.aipl = std::array<uint8_t, 16>{0, 4};
         },
         4, -1},
        {"script 255 of player 7",
         [](fx::ScenarioSpec &s) {
             std::array<uint8_t, 16> a{};
             a[7] = 255;
             s.aipl = a;
         },
         4, -1},
        {"players 8-15 run no script",
         [](fx::ScenarioSpec &s) {
             std::array<uint8_t, 16> a{};
             // The first and last of the players whose script number is not checked. Together with
             // the case for player 7 they fix the limit between 7 and 8.
             a[8] = a[15] = 255;
             s.aipl = a;
         },
         4, 0},
        {"count unknown", [](fx::ScenarioSpec &s) { s.aipl = std::array<uint8_t, 16>{200}; }, -1, 0},
    };
    for (const auto &c : cases) {
        fx::ScenarioSpec spec;
        c.edit(spec);
        Header out;
        out.t.ai_scripts = c.scripts;
        EXPECT_EQ(out.read(header(spec)), c.result) << c.name;
    }
}

TEST(MapfileHostile, TruncatedHeadersNeverReadPastTheBuffer) {
    // Every prefix of a good scenario, each in a buffer of exactly its size.
    const Bytes full = fx::scenario_build({});
    for (size_t n = 0; n < full.size(); n += 3) {
        // The vector holds just n bytes, so a read past the prefix leaves the allocation, where a
        // memory checker can report it. Cutting a view of the full buffer would hide such a read.
        const Bytes part(full.begin(), full.begin() + long(n));
        Header out;
        const int r = mapfile_read_header(part.data(), part.size(), out.t, nullptr, nullptr);
        // Both results are right for some prefix: a cut before the end of SOIL gives -1, while a
        // later one still leaves a complete header and gives 0.
        EXPECT_TRUE(r == 0 || r == -1);
    }
}
