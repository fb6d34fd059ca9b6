// Text tables: the lookup rule on good and malformed tables, interface
// strings, unit names through the unit-kind table, the one-entry cache and
// reloading after a language change.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/text.h"
#include "engine/res.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/psxart.h"

namespace {

// Mounts one in-memory archive, built from entry ids and their bytes, as the only open one. The
// file is a member because res_open gets its address, so it has to live as long as the archive
// stays open.
struct Archive {
    fx::MemFile file;
    explicit Archive(const std::map<uint32_t, fx::Bytes> &entries) : file(fx::archive_of(entries)) {
        res_close_all();
        EXPECT_EQ(res_open(&file, fx::mem_read), 0);
        text_reload_tables(); // a new archive set, as after a language switch
    }
    // The body of a destructor runs before the members go, so the archives are closed while the
    // file they read from still exists.
    ~Archive() { res_close_all(); }
};

// Interface strings "<prefix><id>" for ids 0-299.
fx::Bytes ui_strings(const std::string &prefix) {
    // The id is part of the text, so an expected string such as "en42" also proves which id was
    // looked up. The last id is 299, which makes 300 the first one out of range.
    std::vector<std::string> s;
    for (int i = 0; i < 300; ++i) s.push_back(prefix + std::to_string(i));
    return fx::text_table(s);
}

} // namespace

TEST(TextTables, LookupRuleOnGoodAndMalformedTables) {
    struct Case {
        const char *what;
        fx::Bytes entry;
        int index;
        std::string want;
    };
    const fx::Bytes good = fx::text_table({"alpha", "beta", ""});
    // An entry starts with a 16-bit count, followed by one 16-bit offset per string, so string i
    // has its offset at byte 2 + 2 * i. Writing the entry's size at byte 2 makes string 0 start
    // exactly where the entry ends.
    fx::Bytes offset_at_end = good;
    fx::put_u16(offset_at_end, 2, uint16_t(good.size()));
    const std::vector<Case> cases = {
        {"first string", good, 0, "alpha"},
        {"second string", good, 1, "beta"},
        {"an empty string", good, 2, ""},
        {"index = n", good, 3, ""},
        {"negative index", good, -1, ""},
        {"an entry of one byte", fx::Bytes{1}, 0, ""},
        {"an entry of a count only", fx::Bytes{1, 0}, 0, ""},
        {"an offset at the end", offset_at_end, 0, ""},
        {"an offset past the end", fx::text_table_offset_past_end(), 1, ""},
        {"the string before it is still there", fx::text_table_offset_past_end(), 0, "first"},
        {"no final zero: the string ends with the entry", fx::text_table_no_final_zero(), 1, "unended"},
        {"a count larger than the entry: offsets inside", fx::text_table_count_too_large(), 1, "two"},
        {"a count larger than the entry: offset read from text", fx::text_table_count_too_large(), 4, ""},
        {"a count larger than the entry: offset past it", fx::Bytes{0xFF, 0xFF, 0x00}, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share id 5000, so a cached entry left from the case before would answer for
        // the new bytes.
        Archive a({{5000, c.entry}});
        text_reload_tables(); // drops the cache
        EXPECT_EQ(std::string(text_entry(5000, c.index)), c.want);
    }
}

TEST(TextTables, InterfaceStringsLoadOnceAndReloadForANewLanguage) {
    {
        Archive none({{5000, fx::text_table({"x"})}});
        EXPECT_EQ(text_load_tables(), -1);
        EXPECT_EQ(std::string(text_ui(0)), "");
    }
    Archive a({{TEXT_UI_ENTRY, ui_strings("en")}});
    EXPECT_EQ(text_load_tables(), 0);
    EXPECT_EQ(std::string(text_ui(42)), "en42");
    // With the counter at zero, a single read by the second load would show.
    a.file.reset_counts();
    EXPECT_EQ(text_load_tables(), 0);
    EXPECT_EQ(a.file.calls, 0u) << "loaded only once";
    EXPECT_EQ(std::string(text_ui(300)), "");
    EXPECT_EQ(std::string(text_ui(-1)), "");

    // The language switch reopens the archives; the same ids now give the new texts.
    Archive de({{TEXT_UI_ENTRY, ui_strings("de")}, {5000, fx::text_table({"eins"})}});
    // Puts entry 5000 in the cache, so that the reload below has something to drop.
    EXPECT_EQ(std::string(text_entry(5000, 0)), "eins");
    text_reload_tables();
    EXPECT_EQ(std::string(text_ui(42)), "de42");
    // The text is "eins" with or without the cache, so only the load counter can show that the
    // entry was read again.
    const int loads = text_entry_loads;
    EXPECT_EQ(std::string(text_entry(5000, 0)), "eins");
    EXPECT_EQ(text_entry_loads, loads + 1) << "the cache was dropped";
}

TEST(TextTables, UnitNamesThroughTheUnitKindTable) {
    Archive a({{TEXT_UI_ENTRY, ui_strings("s")}});
    ASSERT_EQ(text_load_tables(), 0);
    // A name goes from unit type to string id to text: types 2 and 16 both give id 3, hence "s3".
    // Types run from 0 to 109; those outside, and some inside such as 48, give an empty name.
    const struct {
        int type;
        const char *want;
    } cases[] = {
        {0, "s1"},     {2, "s3"},    {16, "s3"},   {17, "s4"},   {14, "s243"}, {26, "s244"}, {29, "s247"},
        {34, "s4"},    {45, "s266"}, {48, ""},     {54, ""},     {94, ""},     {95, ""},     {60, "s248"},
        {73, "s251"},  {79, "s253"}, {81, "s261"}, {82, "s254"}, {87, "s259"}, {96, "s262"}, {99, "s265"},
        {104, "s104"}, {105, "s4"},  {109, "s4"},  {110, ""},    {-1, ""},     {-32768, ""}, {57, "s58"},
    };
    for (const auto &c : cases) EXPECT_EQ(std::string(text_unit_name(c.type)), c.want) << c.type;
    EXPECT_EQ(std::string(text_unit_name(16)), std::string(text_unit_name(2)));

    // The other columns, for the status panel.
    const struct {
        int type, icon, kind;
    } rows[] = {{0, 2, 1}, {4, 16, 3}, {20, 187, 2}, {48, -1, 0}, {58, 38, 7}, {92, 74, 17}, {109, 0, 0}};
    for (const auto &r : rows) {
        const UnitKindRow *row = unit_kind_row(r.type);
        // Stops the test on a null row, which the next lines would dereference.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->icon, r.icon) << r.type;
        EXPECT_EQ(row->kind, r.kind) << r.type;
    }
    EXPECT_EQ(unit_kind_row(110), nullptr);
    EXPECT_EQ(unit_kind_row(-1), nullptr);
}

// One entry is cached: switching entries reloads, asking again does not, and
// a missing entry is not tried again until another one is asked for.
TEST(TextTables, TheOneEntryCache) {
    Archive a({{5000, fx::text_table({"a0", "a1"})}, {5001, fx::text_table({"b0"})}});
    // The counter is compared with its value here, since loads made by earlier tests may already
    // be in it.
    const int start = text_entry_loads;
    EXPECT_EQ(std::string(text_entry(5000, 1)), "a1");
    EXPECT_EQ(std::string(text_entry(5000, 0)), "a0");
    EXPECT_EQ(text_entry_loads, start + 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(text_entry(5001, 0)), "b0");
        EXPECT_EQ(std::string(text_entry(5000, 0)), "a0");
    }
    // One load for the first two lookups, then two per round as the entries displace each other: 1
    // + 3 * 2 = 7.
    EXPECT_EQ(text_entry_loads, start + 7);
    EXPECT_EQ(std::string(text_entry(5999, 0)), "");
    EXPECT_EQ(std::string(text_entry(5999, 0)), "");
    EXPECT_EQ(text_entry_loads, start + 8) << "a missing entry is asked for once";

    // A string kept across a switch of entry must be copied first.
    char kept[8];
    text_copy(text_entry(5000, 1), kept, sizeof kept);
    text_entry(5001, 0);
    EXPECT_STREQ(kept, "a1");
    // Three bytes hold two characters and the final zero, so "longer" is cut to "lo".
    char small[3];
    EXPECT_STREQ(text_copy("longer", small, sizeof small), "lo");
    EXPECT_STREQ(text_copy(nullptr, small, sizeof small), "");
}
