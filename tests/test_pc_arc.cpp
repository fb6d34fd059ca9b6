// The PC archives reader: opening the table, the end of each entry, stored and
// compressed entries with every flag bit, hostile tables and lengths, the LZSS
// decoder against the fixtures' own encoder, and chunked reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>

#include "pc/arc.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;

struct Loaded {
    bool ok = false;
    Bytes bytes;
    uint32_t length = 0xDEADBEEF;
};

// Writes `archive` as slot `slot`'s file in a fresh folder and opens it.
struct OneArchive {
    fx::TempDir dir;
    int slot;
    explicit OneArchive(const Bytes &archive, int slot_ = ARC_MAINDAT) : slot(slot_) {
        fx::write_file(dir / ARC_FILE_NAMES[slot], archive);
        arc_open(slot, dir.path().string().c_str());
    }
    ~OneArchive() { arc_close_all(); }
    Loaded load(int index) const {
        Loaded r;
        uint8_t *block = arc_load_entry(slot, index, &r.length);
        if (!block) return r;
        r.ok = true;
        r.bytes.assign(block, block + r.length);
        std::free(block);
        return r;
    }
};

Bytes decode(const Bytes &stream, size_t length) {
    Bytes out(length + 1, 0xEE);
    const size_t made = arc_lzss_decompress(stream.data(), stream.size(), out.data(), length);
    EXPECT_EQ(out[length], 0xEE) << "wrote past the destination";
    out.resize(made);
    return out;
}

} // namespace

TEST(PcArchiveOpen, HeaderAndTableMustBeWhole) {
    struct Case {
        const char *what;
        Bytes file;
        bool opens;
        int count;
    };
    Bytes eight = {0, 0, 0, 0, 0, 0, 0, 0};
    Bytes short_file = {0, 0, 0, 0, 1};
    Bytes lying = fx::pc_archive({fx::bytes_of("abcd")});
    fx::put_u16(lying, 4, 300); // 300 offsets do not fit in the file
    Bytes two = fx::pc_archive({fx::bytes_of("one"), fx::bytes_of("two")});
    const Case cases[] = {
        {"exactly eight bytes, no entries", eight, true, 0},
        {"shorter than the header", short_file, false, 0},
        {"a count whose table runs past the end", lying, false, 0},
        {"two entries", two, true, 2},
    };
    for (const Case &c : cases) {
        OneArchive a(c.file);
        EXPECT_EQ(arc_is_open(ARC_MAINDAT), c.opens) << c.what;
        EXPECT_EQ(arc_entry_count(ARC_MAINDAT), c.count) << c.what;
        EXPECT_FALSE(a.load(0).ok && c.count == 0) << c.what;
    }
}

TEST(PcArchiveOpen, OpenAllNeedsOnlyTheMainArchiveAndUsesZvDos) {
    fx::TempDir dir;
    fx::ScopedEnv dos("ZV_DOS", dir.path().string());
    EXPECT_EQ(arc_open_all(), -1);
    fx::write_file(dir / "STRDAT.KLV", fx::pc_archive({fx::bytes_of("s")}));
    EXPECT_EQ(arc_open_all(), -1) << "only MAINDAT.KLV decides";
    fx::write_file(dir / "MAINDAT.KLV", fx::pc_archive({fx::bytes_of("m")}));
    EXPECT_EQ(arc_open_all(), 0);
    EXPECT_TRUE(arc_is_open(ARC_MAINDAT));
    EXPECT_TRUE(arc_is_open(ARC_STRDAT));
    EXPECT_FALSE(arc_is_open(ARC_REZDAT));
    EXPECT_EQ(arc_load_entry(ARC_REZDAT, 0, nullptr), nullptr) << "a closed slot loads nothing";
    // Reopening closes first: a removed file leaves its slot closed.
    std::filesystem::remove(dir / "STRDAT.KLV");
    EXPECT_EQ(arc_open_all(), 0);
    EXPECT_FALSE(arc_is_open(ARC_STRDAT));
    arc_close_all();
    EXPECT_FALSE(arc_is_open(ARC_MAINDAT));
}

TEST(PcArchiveOpen, APathThatDoesNotFitOpensNothing) {
    fx::TempDir dir;
    // The folder plus the name is one character too long; cut, it would name
    // the file "MAINDAT.KL" that does exist.
    std::string folder = dir.path().string();
    const std::string name = "MAINDAT.KLV";
    const size_t want = ARC_PATH_MAX + 1 - name.size() - 1; // folder length for 512 characters
    std::string deep = folder + "/";
    // Folders of at most 99 characters each (a name may not exceed 255).
    while (deep.size() < want) deep += (deep.size() % 100 == 99 ? '/' : 'd');
    if (deep.back() == '/') deep.back() = 'd';
    std::filesystem::create_directories(deep);
    fx::write_file(std::filesystem::path(deep) / "MAINDAT.KL", fx::pc_archive({fx::bytes_of("cut")}));
    fx::write_file(std::filesystem::path(deep) / "MAINDAT.KLV", fx::pc_archive({fx::bytes_of("whole")}));
    arc_open(ARC_MAINDAT, deep.c_str());
    EXPECT_FALSE(arc_is_open(ARC_MAINDAT));
    const std::string fits = deep.substr(0, deep.size() - 1);
    std::filesystem::create_directories(fits);
    fx::write_file(std::filesystem::path(fits) / name, fx::pc_archive({fx::bytes_of("whole")}));
    arc_open(ARC_MAINDAT, fits.c_str());
    EXPECT_TRUE(arc_is_open(ARC_MAINDAT)) << "511 characters still open";
    arc_close_all();
}

TEST(PcArchiveEntries, StoredAndCompressedWithEveryFlagBit) {
    const Bytes text = fx::text_bytes(700, 3);
    fx::PcArchiveSpec spec;
    spec.entries = {fx::pc_stored(text), fx::pc_compressed(text, 1), fx::pc_compressed(text, 2),
                    fx::pc_compressed(text, 4), fx::pc_compressed(text, 7)};
    OneArchive a(fx::pc_archive_build(spec));
    for (int i = 0; i < 5; ++i) {
        const Loaded l = a.load(i);
        ASSERT_TRUE(l.ok) << i;
        EXPECT_EQ(l.length, text.size()) << i;
        EXPECT_EQ(l.bytes, text) << i;
    }
    // The same 16 bytes under bit 29 (compressed) and without it (stored).
    const Bytes sixteen = fx::bytes_of("sixteen bytes!!!");
    fx::PcArchiveSpec both;
    both.entries = {fx::pc_compressed(sixteen, 1), fx::pc_stored(sixteen)};
    OneArchive b(fx::pc_archive_build(both));
    EXPECT_EQ(b.load(0).bytes, sixteen);
    EXPECT_EQ(b.load(1).bytes, sixteen);
}

TEST(PcArchiveEntries, EndsAreTheNearestLaterOffsetOrTheFileEnd) {
    // Stored in the order 2, 0, 1: entry 0's next table offset (entry 1's)
    // lies above it, entry 2's data comes first in the file.
    fx::PcArchiveSpec spec;
    spec.entries = {fx::pc_stored(fx::bytes_of("zero")), fx::pc_stored(fx::bytes_of("one")),
                    fx::pc_stored(fx::bytes_of("two two"))};
    spec.order = {2, 0, 1};
    OneArchive a(fx::pc_archive_build(spec));
    EXPECT_EQ(a.load(0).bytes, fx::bytes_of("zero"));
    EXPECT_EQ(a.load(1).bytes, fx::bytes_of("one"));
    EXPECT_EQ(a.load(2).bytes, fx::bytes_of("two two"));

    // A stored entry claiming more than reaches its end is refused, even
    // when the bytes exist further on in the file.
    fx::PcArchiveSpec claim;
    claim.entries = {fx::pc_stored(fx::bytes_of("abcd")), fx::pc_stored(fx::bytes_of("efgh"))};
    claim.entries[0].length = 8;
    OneArchive b(fx::pc_archive_build(claim));
    EXPECT_FALSE(b.load(0).ok);
    EXPECT_TRUE(b.load(1).ok);

    // Stored as 0, 2, 1: the next table offset (entry 1's) lies beyond entry
    // 2, which is nearer. Entry 0 ends at entry 2, so a length that reaches
    // into entry 2 is refused.
    fx::PcArchiveSpec nearer;
    nearer.entries = {fx::pc_stored(fx::bytes_of("abcd")), fx::pc_stored(fx::bytes_of("efgh")),
                      fx::pc_stored(fx::bytes_of("ijkl"))};
    nearer.order = {0, 2, 1};
    nearer.entries[0].length = 6;
    OneArchive c(fx::pc_archive_build(nearer));
    EXPECT_FALSE(c.load(0).ok) << "ends at the smallest later offset, not the next one in the table";
    EXPECT_EQ(c.load(1).bytes, fx::bytes_of("efgh"));
    EXPECT_EQ(c.load(2).bytes, fx::bytes_of("ijkl"));
}

TEST(PcArchiveEntries, BadEntriesGiveNothing) {
    const Bytes five = fx::bytes_of("fives");
    struct Case {
        const char *what;
        fx::PcArchiveSpec spec;
        int index;
        bool ok;
        Bytes want;
    };
    auto with = [](std::vector<fx::PcEntry> entries) {
        fx::PcArchiveSpec s;
        s.entries = std::move(entries);
        return s;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"an empty stored entry gives one byte, length 0", with({fx::pc_stored({})}), 0, true, {}});
    cases.push_back({"index equal to the count", with({fx::pc_stored(five)}), 1, false, {}});
    cases.push_back({"negative index", with({fx::pc_stored(five)}), -1, false, {}});
    cases.push_back({"offset at the file's end", with({fx::pc_absent()}), 0, false, {}});
    {
        auto s = with({fx::pc_stored(five)});
        s.entries[0].offset = 0x7FFFFFF0u;
        cases.push_back({"offset far past the end", s, 0, false, {}});
    }
    {
        auto s = with({fx::pc_stored(five), fx::pc_stored(five)});
        s.entries[1].offset = 8 + 8 + 2; // two bytes into entry 0: entry 0 has no room for its word
        s.entries[0].offset = 8 + 8;
        cases.push_back({"entry shorter than its length word", s, 0, false, {}});
    }
    {
        auto s = with({fx::pc_stored(five), fx::pc_stored(five)});
        s.entries[1].offset = 8 + 8; // the same offset twice: the next larger one is the file end
        cases.push_back({"duplicate offsets", s, 0, true, five});
    }
    {
        auto s = with({fx::pc_compressed(five)});
        s.entries[0].body = Bytes(17, 0); // one group of eight references at most: 144 bytes
        s.entries[0].length = 145;
        cases.push_back({"compressed length beyond what the bytes can expand to", s, 0, false, {}});
        s.entries[0].length = 144;
        cases.push_back({"compressed length exactly what they can expand to", s, 0, true, Bytes(144, 0)});
    }
    {
        auto s = with({fx::pc_stored(five)});
        s.entries[0].length = 0x1FFFFFFFu;
        cases.push_back({"stored length near 512 MiB in a tiny file", s, 0, false, {}});
    }
    for (const Case &c : cases) {
        OneArchive a(fx::pc_archive_build(c.spec));
        const Loaded l = a.load(c.index);
        EXPECT_EQ(l.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(l.bytes, c.want) << c.what;
            EXPECT_EQ(l.length, c.want.size()) << c.what;
        }
    }
}

TEST(PcArchiveEntries, AShortCompressedStreamIsZeroFilledAndReported) {
    const Bytes text = fx::text_bytes(400, 9);
    Bytes stream = fx::lzss_encode(text);
    stream.resize(stream.size() / 2);
    fx::PcArchiveSpec spec;
    spec.entries = {fx::pc_compressed(text)};
    spec.entries[0].body = stream;
    OneArchive a(fx::pc_archive_build(spec));
    testing::internal::CaptureStderr();
    const Loaded l = a.load(0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.bytes.size(), text.size());
    const Bytes made = decode(stream, text.size());
    ASSERT_LT(made.size(), text.size());
    EXPECT_TRUE(std::equal(made.begin(), made.end(), l.bytes.begin()));
    for (size_t i = made.size(); i < l.bytes.size(); ++i) ASSERT_EQ(l.bytes[i], 0) << i;
    EXPECT_NE(err.find("ends after"), std::string::npos) << err;
}

TEST(PcArchiveLzss, RoundTripsOverRandomTextAndRuns) {
    struct Case {
        const char *what;
        Bytes data;
    };
    const Case cases[] = {
        {"random", fx::random_bytes(5000, 1)},
        {"text", fx::text_bytes(9000, 2)},
        {"runs", fx::run_bytes(20000, 3)},
        {"mixed", fx::mixed_bytes(12000, 4)},
        {"zeros", Bytes(9000, 0)},
        {"one byte", Bytes(1, 0x5A)},
        {"past the window", fx::text_bytes(70000, 5)},
    };
    for (const Case &c : cases) {
        const Bytes stream = fx::lzss_encode(c.data);
        EXPECT_EQ(decode(stream, c.data.size()), c.data) << c.what;
        EXPECT_GE(arc_lzss_max_output(stream.size()), c.data.size()) << c.what;
        // Asking for fewer bytes stops there, also inside a back-reference.
        for (size_t cut : {size_t(1), c.data.size() / 3, c.data.size() - 1}) {
            if (cut == 0 || cut >= c.data.size()) continue;
            const Bytes part = decode(stream, cut);
            EXPECT_EQ(part, Bytes(c.data.begin(), c.data.begin() + long(cut))) << c.what << " cut " << cut;
        }
    }
    EXPECT_LT(fx::lzss_encode(fx::run_bytes(20000, 3)).size(), 20000u / 4) << "runs compress";
    EXPECT_EQ(arc_lzss_decompress(nullptr, 0, nullptr, 0), 0u);
}

TEST(PcArchiveLzss, TheRingStartsClearedAndReferencesOverlap) {
    // A reference to ring position 0 at the very start gives zeros.
    EXPECT_EQ(decode(fx::LzssWriter().ref(0, 18).finish(), 18), Bytes(18, 0));
    // One below the write position repeats the last byte.
    Bytes want = {'a', 'b'};
    want.insert(want.end(), 10, 'b');
    EXPECT_EQ(decode(fx::LzssWriter().literal('a').literal('b').ref(1, 10).finish(), 12), want);
    // Position 4095 (the ring's end) before it is written reads zero, and the
    // copy wraps to position 0, which holds the first literal.
    EXPECT_EQ(decode(fx::LzssWriter().literal('x').ref(4095, 3).finish(), 4), (Bytes{'x', 0, 'x', 0}));
    // A group cut in the middle of a reference stops before it.
    Bytes cut = fx::LzssWriter().literal('q').ref(0, 5).finish();
    cut.pop_back();
    EXPECT_EQ(decode(cut, 10), Bytes{'q'});
}

TEST(PcArchiveRead, ChunkedReadsAgreeWithTheFile) {
    const Bytes big = fx::random_bytes(40000, 8);
    OneArchive a(fx::pc_archive({big}));
    const Bytes file = fx::read_file(a.dir / ARC_FILE_NAMES[ARC_MAINDAT]);
    Bytes got(file.size() + 10, 0);
    EXPECT_EQ(arc_read_at(ARC_MAINDAT, 0, got.data(), int64_t(file.size())), int64_t(file.size()));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
    EXPECT_EQ(arc_read_at(ARC_MAINDAT, 100, got.data(), int64_t(file.size())), int64_t(file.size()) - 100)
        << "a short last chunk ends the read";
    EXPECT_EQ(arc_read_at(ARC_MAINDAT, 0, got.data(), 0), 0);
    EXPECT_EQ(arc_read_at(ARC_MAINDAT, -5, got.data(), 4), 0);
    EXPECT_EQ(arc_read_at(ARC_SNDDAT, 0, got.data(), 4), 0) << "closed slot";
    EXPECT_EQ(a.load(0).bytes, big);
}

// Hostile tables: random offsets, counts and length words over random
// bodies. Every load gives nothing or a block of exactly its length word's
// size; the sanitizers watch the reads.
TEST(PcArchiveHostile, RandomTablesNeverReadOutside) {
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 60; ++round) {
        fx::PcArchiveSpec spec;
        const int n = 1 + int(next() % 8);
        for (int i = 0; i < n; ++i) {
            fx::PcEntry e = (next() & 1)
                                ? fx::pc_compressed(fx::mixed_bytes(next() % 300, next()), 1 + next() % 7)
                                : fx::pc_stored(fx::random_bytes(next() % 200, next()));
            switch (next() % 6) {
            case 0:
                e.length = next() % 4000;
                break;
            case 1:
                e.offset = next() % 2000;
                break;
            case 2:
                e.body = fx::random_bytes(next() % 64, next());
                break;
            default:
                break;
            }
            spec.entries.push_back(e);
        }
        if (next() % 4 == 0) spec.count = uint16_t(next() % 12);
        if (next() % 2) {
            spec.order.resize(size_t(n));
            std::iota(spec.order.begin(), spec.order.end(), 0);
            std::reverse(spec.order.begin(), spec.order.end());
        }
        OneArchive a(fx::pc_archive_build(spec));
        for (int i = -1; i <= n + 1; ++i) {
            uint32_t length = 0;
            uint8_t *block = arc_load_entry(ARC_MAINDAT, i, &length);
            if (block) {
                volatile uint8_t touch = 0;
                for (uint32_t k = 0; k < length; ++k) touch = touch + block[k];
                (void)touch;
            }
            std::free(block);
        }
    }
}
