// Resource archives: registration, id lookup and the main archive's remap,
// the kind test, chunk decoding, the decoded-entry cache and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "engine/res.h"
#include "tests/fixtures/bigf.h"
#include "tests/fixtures/lz.h"
#include "tests/fixtures/memread.h"

namespace {

using fx::Bytes;

class Res : public ::testing::Test {
  protected:
    void TearDown() override { res_close_all(); }

    // Registers `image` as the next archive; the file lives as long as the test.
    fx::MemFile &open(Bytes image) {
        fx::MemFile &f = files.emplace_back(std::move(image));
        EXPECT_EQ(res_open(&f, fx::mem_read), 0);
        return f;
    }
    fx::MemFile &open(const fx::BigfSpec &spec) { return open(fx::bigf_build(spec)); }

    std::deque<fx::MemFile> files;
};

Bytes read_whole(uint32_t id) {
    const int64_t size = res_size(id);
    if (size < 0) return {};
    Bytes out(size_t(size) + 16, 0xEE);
    const uint64_t got = res_read(id, 0, out.data(), out.size());
    out.resize(size_t(got));
    return out;
}

Bytes le32(uint32_t v) {
    Bytes b;
    fx::append_u32(b, v);
    return b;
}

// The stored chunk data of a one-chunk entry built by chunk_image.
Bytes one_chunk(uint32_t unpacked, const Bytes &packed) {
    return fx::chunk_image({{unpacked, uint32_t(packed.size()), packed}});
}

// Decodes hand-made packed data straight through the decoder.
int decode(const Bytes &packed, uint32_t unpacked, Bytes *out) {
    out->assign(unpacked, 0);
    const auto scratch = std::make_unique<ResScratch>();
    return res_decode_chunk(packed.data(), uint32_t(packed.size()), out->data(), unpacked, *scratch);
}

// ---------------------------------------------------------------- lookup

TEST_F(Res, MainArchiveRemap) {
    fx::BigfSpec main = fx::bigf_spec(1000, {});
    for (uint32_t i = 0; i < 633; ++i) main.entries.push_back(fx::bigf_entry(le32(i)));
    open(main);
    // A later archive covering the whole range shows which ids the main
    // archive decides itself and which it passes over.
    fx::BigfSpec later = fx::bigf_spec(990, {});
    for (uint32_t i = 0; i < 700; ++i) later.entries.push_back(fx::bigf_entry(le32(100000 + i)));
    open(later);

    struct Case {
        uint32_t id;
        int archive;
        uint32_t index;
    };
    const Case cases[] = {
        {1000, 0, 0},   {1441, 0, 441}, {1442, -1, 0}, {1513, -1, 0},  {1514, 0, 486},
        {1600, 0, 572}, {1601, -1, 0},  {1604, -1, 0}, {1605, 0, 573}, {1664, 0, 632},
        {1665, -1, 0},  {1666, 1, 676}, {999, 1, 9},   {1689, 1, 699}, {1690, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        const ResLocation loc = res_find(c.id);
        EXPECT_EQ(loc.archive, c.archive);
        if (c.archive < 0) {
            EXPECT_EQ(res_size(c.id), -1);
            continue;
        }
        EXPECT_EQ(loc.index, c.index);
        EXPECT_EQ(read_whole(c.id), le32(c.archive == 0 ? c.index : 100000 + c.index));
    }
}

TEST_F(Res, RemapOnlyForTheMainArchiveShape) {
    // One more entry and the archive is an ordinary one.
    fx::BigfSpec spec = fx::bigf_spec(1000, {});
    for (uint32_t i = 0; i < 634; ++i) spec.entries.push_back(fx::bigf_entry(le32(i)));
    open(spec);
    EXPECT_EQ(res_find(1513).index, 513u);
    EXPECT_EQ(res_find(1633).index, 633u);
    EXPECT_EQ(res_find(1634).archive, -1);
}

TEST_F(Res, NegativeSizeIsAbsentEvenWhenALaterArchiveHasIt) {
    open(fx::bigf_spec(
        10, {fx::bigf_entry(fx::bytes_of("a")), fx::bigf_absent(), fx::bigf_entry(fx::bytes_of("c"))}));
    open(fx::bigf_plain(10, {fx::bytes_of("x"), fx::bytes_of("y"), fx::bytes_of("z"), fx::bytes_of("w")}));
    EXPECT_EQ(res_find(11).archive, -1);
    EXPECT_EQ(res_size(11), -1);
    uint8_t b = 0;
    EXPECT_EQ(res_read(11, 0, &b, 1), 0u);
    EXPECT_EQ(read_whole(12), fx::bytes_of("c"));
    EXPECT_EQ(read_whole(13), fx::bytes_of("w"));
}

TEST_F(Res, RangeWhoseEndWrapsIsServed) {
    // base + count passes 2^32; the range continues at id 0.
    fx::BigfSpec spec = fx::bigf_spec(0xFFFFFFF0u, {});
    for (uint32_t i = 0; i < 32; ++i) spec.entries.push_back(fx::bigf_entry(le32(i)));
    open(spec);
    EXPECT_EQ(res_find(0xFFFFFFF0u).index, 0u);
    EXPECT_EQ(res_find(0xFFFFFFF5u).index, 5u);
    EXPECT_EQ(res_find(0xFFFFFFFFu).index, 15u);
    EXPECT_EQ(res_find(3).index, 19u);
    EXPECT_EQ(read_whole(0xFFFFFFF5u), le32(5));
    EXPECT_EQ(res_find(16).archive, -1);
    EXPECT_EQ(res_find(0xFFFFFFEFu).archive, -1);
}

// ---------------------------------------------------------------- opening

TEST_F(Res, NinthArchiveRefused) {
    for (uint32_t i = 0; i < 8; ++i) open(fx::bigf_plain(100 * i, {le32(i)}));
    fx::MemFile &ninth = files.emplace_back(fx::bigf_plain(900, {le32(9)}));
    EXPECT_EQ(res_open(&ninth, fx::mem_read), -1);
    EXPECT_EQ(ninth.calls, 0u);
    EXPECT_EQ(res_find(900).archive, -1);
    EXPECT_EQ(read_whole(700), le32(7));

    res_close_all();
    EXPECT_EQ(res_find(700).archive, -1);
    EXPECT_EQ(res_open(&ninth, fx::mem_read), 0);
    EXPECT_EQ(read_whole(900), le32(9));
}

TEST_F(Res, OpenFailuresLeaveTheSetUnchanged) {
    open(fx::bigf_plain(10, {fx::bytes_of("first")}));
    const Bytes good = fx::bigf_plain(20, {fx::bytes_of("one"), fx::bytes_of("two")});
    struct Case {
        const char *name;
        Bytes image;
        std::vector<fx::MemFault> faults;
    };
    Bytes bad_magic = good;
    bad_magic[0] = 'X';
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 11), {}},
        {"wrong magic", bad_magic, {}},
        {"header read fails", good, {{0, -1}}},
        {"short table", Bytes(good.begin(), good.begin() + 12 + 15), {}},
        {"table read fails", good, {{2, -1}}},
        {"table read short", good, {{2, 15}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fx::MemFile f(c.image);
        f.faults = c.faults;
        EXPECT_EQ(res_open(&f, fx::mem_read), -1);
        EXPECT_EQ(res_find(20).archive, -1);
    }
    // The set still has one archive: the next one registered is the second.
    open(good);
    EXPECT_EQ(res_find(21).archive, 1);
    EXPECT_EQ(read_whole(10), fx::bytes_of("first"));
}

TEST_F(Res, EmptyTableOpens) {
    open(fx::bigf_plain(5, {}));
    EXPECT_EQ(res_find(5).archive, -1);
    EXPECT_EQ(res_find(4).archive, -1);
}

TEST_F(Res, HostileCountRefusedBeforeAllocating) {
    const Bytes real = fx::bigf_plain(0, {fx::bytes_of("abcd"), fx::bytes_of("efgh")});
    const uint32_t counts[] = {
        0x20000000u, // count x 8 wraps to 0 in 32 bits
        0xFFFFFFFFu, // count + 1 wraps to 0
        0x1FFFFFFEu, // the table would end just below 4 GiB: addressable, but not in this file
        5,           // more entries than the file can hold
    };
    for (uint32_t count : counts) {
        SCOPED_TRACE("count " + std::to_string(count));
        fx::MemFile f(real);
        fx::put_u32(f.data, 8, count);
        EXPECT_EQ(res_open(&f, fx::mem_read), -1);
        // The header and a one-byte probe: the table itself is never asked for.
        EXPECT_LE(f.calls, 2u);
        for (const fx::MemRead &r : f.log) EXPECT_LE(r.length, 12u);
        EXPECT_EQ(res_find(0).archive, -1);
    }
}

// ---------------------------------------------------------------- golden entries

struct Golden {
    const char *hex;
    const char *text;
};
const Golden GOLDEN[] = {
    {"01000000 20001000 04870b40 50180000 00000000 00000000", "ABABABABABABABABABABABABABABABAB"},
    {"010000002b002000644003840af8023e14f2f0f4c6cec129c4ccc2ca076460e42b0000007f2c9249",
     "!x1210zyx109876543210zyx1210zyx109876543210"},
};

TEST_F(Res, GoldenEntriesDecode) {
    fx::BigfSpec spec = fx::bigf_spec(300, {});
    for (const Golden &g : GOLDEN) spec.entries.push_back(fx::bigf_entry(fx::from_hex(g.hex)));
    open(spec);
    for (uint32_t i = 0; i < std::size(GOLDEN); ++i) {
        SCOPED_TRACE(GOLDEN[i].text);
        const ResLocation loc = res_find(300 + i);
        EXPECT_EQ(res_entry_kind(loc.archive, loc.index), RES_KIND_CHUNKED);
        EXPECT_EQ(res_size(300 + i), int64_t(std::string(GOLDEN[i].text).size()));
        EXPECT_EQ(read_whole(300 + i), fx::bytes_of(GOLDEN[i].text));
    }
}

TEST(ResEncoder, ReproducesTheFirstGoldenEntry) {
    // Greedy matching over "BA" x 16 gives two literals and one long copy,
    // which is exactly the first golden entry.
    std::string ab;
    for (int i = 0; i < 16; ++i) ab += "AB";
    EXPECT_EQ(fx::chunked_entry(fx::bytes_of(ab)), fx::from_hex(GOLDEN[0].hex));
}

// ---------------------------------------------------------------- round trips

TEST_F(Res, EncoderRoundTripsReadInWindows) {
    struct Case {
        const char *name;
        Bytes data;
        fx::ChunkOptions options;
        size_t window;
    };
    const Case cases[] = {
        {"random, stored chunks", fx::random_bytes(100000, 1), {4096}, 777},
        {"random, odd chunk size", fx::random_bytes(5001, 2), {1001}, 64},
        {"text, full chunks", fx::text_bytes(200000, 3), {65536}, 4096},
        {"text, small chunks", fx::text_bytes(30001, 4), {999}, 1000},
        {"runs, full chunks", fx::run_bytes(300000, 5), {65536}, 65536},
        {"mixed, 64 chunks", fx::mixed_bytes(64 * 4096 - 3, 6), {4096}, 10000},
        {"tiny", fx::bytes_of("x"), {}, 1},
    };
    fx::BigfSpec spec = fx::bigf_spec(50, {fx::bigf_entry(fx::bytes_of("plain entry before"))});
    for (const Case &c : cases) spec.entries.push_back(fx::chunked(c.data, c.options));
    fx::MemFile &f = open(spec);

    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const uint32_t id = 51 + i;
        ASSERT_EQ(res_size(id), int64_t(c.data.size()));
        const ResLocation loc = res_find(id);
        ASSERT_EQ(res_entry_kind(loc.archive, loc.index), RES_KIND_CHUNKED);
        const size_t stored = spec.entries[1 + i].stored.size();

        // One read of the whole stored entry decodes it; every later window
        // comes from the cache.
        f.reset_counts();
        Bytes back;
        for (size_t at = 0; at < c.data.size(); at += c.window) {
            Bytes part(c.window + 3);
            const uint64_t got = res_read(id, uint32_t(at), part.data(), c.window);
            ASSERT_EQ(got, std::min(c.window, c.data.size() - at));
            back.insert(back.end(), part.begin(), part.begin() + ptrdiff_t(got));
        }
        EXPECT_EQ(back, c.data);
        ASSERT_EQ(f.calls, 1u);
        EXPECT_EQ(f.log[0].length, stored);
        uint8_t b;
        EXPECT_EQ(res_read(id, uint32_t(c.data.size()), &b, 1), 0u);
        EXPECT_EQ(f.calls, 1u);
    }
}

TEST(ResEncoder, PacksWhatPaysAndStoresTheRest) {
    const Bytes text = fx::text_bytes(65536, 7);
    const std::vector<fx::RawChunk> packed = fx::chunk_split(text, {16384});
    ASSERT_EQ(packed.size(), 4u);
    for (const fx::RawChunk &c : packed) {
        EXPECT_LT(c.packed, c.unpacked * 6 / 10); // text packs well
        EXPECT_EQ(c.data.size() % 4, 0u);
    }
    for (const fx::RawChunk &c : fx::chunk_split(fx::random_bytes(20000, 8), {8192})) {
        EXPECT_EQ(c.packed, c.unpacked); // random bytes do not
    }
    // Chunk modes can be forced per chunk.
    const auto forced = fx::chunk_split(text, {16384, fx::ChunkMode::Auto, {fx::ChunkMode::Stored}});
    EXPECT_EQ(forced[0].packed, forced[0].unpacked);
    EXPECT_LT(forced[1].packed, forced[1].unpacked);
    EXPECT_THROW(fx::chunk_split(fx::random_bytes(100, 9), {100, fx::ChunkMode::Compressed}),
                 std::invalid_argument);
    EXPECT_THROW(fx::chunk_split(text, {1000}), std::invalid_argument); // 66 chunks
}

TEST_F(Res, CacheHoldsOneEntry) {
    const Bytes a = fx::text_bytes(5000, 10), b = fx::run_bytes(7000, 11);
    fx::MemFile &f = open(fx::bigf_spec(70, {fx::chunked(a), fx::chunked(b)}));
    EXPECT_EQ(read_whole(70), a);
    EXPECT_EQ(read_whole(71), b);
    f.reset_counts();
    EXPECT_EQ(read_whole(70), a); // b replaced it, so it decodes again
    EXPECT_EQ(f.calls, 1u);
    EXPECT_EQ(read_whole(70), a);
    EXPECT_EQ(f.calls, 1u);
}

TEST_F(Res, WholeReadThenWindows) {
    const Bytes a = fx::mixed_bytes(150000, 12), b = fx::text_bytes(3000, 13);
    fx::MemFile &f = open(fx::bigf_spec(80, {fx::chunked(a), fx::chunked(b)}));
    ASSERT_EQ(res_size(80), int64_t(a.size()));
    ASSERT_EQ(res_size(81), int64_t(b.size()));
    f.reset_counts();
    // A read of exactly the entry's size, then windows of it and the whole
    // again: the file is read once, every byte is the entry's.
    Bytes whole(a.size());
    EXPECT_EQ(res_read(80, 0, whole.data(), whole.size()), a.size());
    EXPECT_EQ(whole, a);
    struct Window {
        uint32_t offset, length;
    };
    for (const Window w : {Window{149990, 100}, Window{0, 1}, Window{70000, 5000}, Window{150000, 4}}) {
        Bytes part(w.length, 0xEE);
        const uint64_t got = res_read(80, w.offset, part.data(), w.length);
        const uint64_t expect = w.offset < a.size() ? std::min<uint64_t>(w.length, a.size() - w.offset) : 0;
        ASSERT_EQ(got, expect);
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + ptrdiff_t(got), a.begin() + w.offset));
    }
    EXPECT_EQ(read_whole(80), a);
    EXPECT_EQ(f.calls, 1u);
    // Another entry read whole replaces it; the first is read again after.
    EXPECT_EQ(read_whole(81), b);
    EXPECT_EQ(read_whole(80), a);
    EXPECT_EQ(f.calls, 3u);
}

// ---------------------------------------------------------------- plain entries and the kind test

TEST_F(Res, PlainWindows) {
    const Bytes e64 = fx::random_bytes(64, 12);
    fx::MemFile &f = open(fx::bigf_plain(1, {e64, {}}));
    Bytes out(100);
    EXPECT_EQ(res_read(1, 100, out.data(), 10), 0u);
    EXPECT_EQ(res_read(1, 64, out.data(), 10), 0u);
    EXPECT_EQ(res_read(1, 40, out.data(), 50), 24u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, e64.begin() + 40));
    EXPECT_EQ(res_size(2), 0);
    EXPECT_EQ(res_read(2, 0, out.data(), 10), 0u);
    // Plain entries are read straight from the file every time.
    f.reset_counts();
    EXPECT_EQ(res_read(1, 0, out.data(), 64), 64u);
    EXPECT_EQ(res_read(1, 0, out.data(), 64), 64u);
    EXPECT_EQ(f.calls, 2u);
}

TEST_F(Res, KindTest) {
    const Bytes text = fx::text_bytes(3000, 13);
    const Bytes good = fx::chunked_entry(text, {1000});
    auto with_u32 = [](Bytes b, size_t at, uint32_t v) { return fx::put_u32(b, at, v), b; };
    auto with_u16 = [](Bytes b, size_t at, uint16_t v) { return fx::put_u16(b, at, v), b; };
    Bytes longer = good;
    longer.insert(longer.end(), 4, 0); // padded end falls 4 bytes short of the size
    Bytes shorter(good.begin(), good.end() - 4);
    struct Case {
        const char *name;
        Bytes stored;
        int kind;
    };
    const Case cases[] = {
        {"chunked", good, RES_KIND_CHUNKED},
        {"7 bytes", Bytes{1, 0, 0, 0, 3, 0, 3}, RES_KIND_PLAIN},
        {"0 chunks", with_u32(good, 0, 0), RES_KIND_PLAIN},
        {"65 chunks", with_u32(good, 0, 65), RES_KIND_PLAIN},
        {"fewer chunks than present", with_u32(good, 0, 2), RES_KIND_PLAIN},
        {"more chunks than present", with_u32(good, 0, 4), RES_KIND_PLAIN},
        {"unpacked below packed", with_u16(good, 4, 1), RES_KIND_PLAIN},
        {"packed past the end", with_u16(with_u16(good, 4, 0), 6, 0xFFF0), RES_KIND_PLAIN},
        {"4 bytes past the padded end", longer, RES_KIND_PLAIN},
        {"last chunk cut", shorter, RES_KIND_PLAIN},
        {"unpacked 0, packed 0", Bytes{1, 0, 0, 0, 0, 0, 0, 0}, RES_KIND_CHUNKED},
    };
    fx::BigfSpec spec = fx::bigf_spec(0, {});
    for (const Case &c : cases) spec.entries.push_back(fx::bigf_entry(c.stored));
    fx::MemFile &f = open(spec);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(res_entry_kind(0, i), c.kind);
        const uint64_t calls = f.calls;
        EXPECT_EQ(res_entry_kind(0, i), c.kind); // cached
        EXPECT_EQ(f.calls, calls);
        if (c.kind == RES_KIND_PLAIN) {
            // Served as the stored bytes, headers and all.
            EXPECT_EQ(res_size(i), int64_t(c.stored.size()));
            EXPECT_EQ(read_whole(i), c.stored);
        }
    }
    EXPECT_EQ(read_whole(0), text);
    EXPECT_EQ(res_entry_kind(0, uint32_t(std::size(cases))), -1);
    EXPECT_EQ(res_entry_kind(1, 0), -1);
    EXPECT_EQ(res_entry_kind(-1, 0), -1);
}

// ---------------------------------------------------------------- chunk layouts

TEST_F(Res, ChunkLayouts) {
    const Bytes runs = fx::run_bytes(65536, 14);
    const Bytes full = fx::chunked_entry(runs, {65536});
    ASSERT_EQ(fx::get_u32(full, 4) & 0xFFFF, 0u); // header unpacked 0 = 65536 bytes
    const Bytes stored = fx::bytes_of("stored as it is!");
    const Bytes mixed = fx::text_bytes(1500, 15);
    std::vector<fx::RawChunk> two = fx::chunk_split(mixed, {1000});
    two.insert(two.begin() + 1, fx::RawChunk{16, 16, stored});
    Bytes expect_two(mixed.begin(), mixed.begin() + 1000);
    expect_two.insert(expect_two.end(), stored.begin(), stored.end());
    expect_two.insert(expect_two.end(), mixed.begin() + 1000, mixed.end());

    open(fx::bigf_plain(0, {full, one_chunk(16, stored), fx::chunk_image(two)}));
    EXPECT_EQ(res_size(0), 65536);
    EXPECT_EQ(read_whole(0), runs);
    EXPECT_EQ(read_whole(1), stored);
    EXPECT_EQ(read_whole(2), expect_two);
}

TEST_F(Res, UndecodableChunksReadAsNothing) {
    const Bytes text = fx::text_bytes(200, 16);
    Bytes eight = fx::lz_encode(text);
    eight.resize(8);
    // A compressed chunk must pack smaller than it unpacks, or the entry
    // reads as plain: each stream first makes 202 bytes from a long copy.
    auto lead = [](fx::LzWriter w) { return w.literals(fx::bytes_of("ab")).copy_long(200, 2), w; };
    fx::LzWriter zero_distance = lead({});
    zero_distance.copy2(0);
    fx::LzWriter past_end = lead({}); // then a copy whose first source is the chunk's end
    past_end.copy2(203);
    fx::LzWriter short_stream = lead({}); // 202 of 210 bytes
    struct Case {
        const char *name;
        Bytes stored;
        int64_t size;
    };
    const Case cases[] = {
        {"compressed, 8 packed bytes", one_chunk(200, eight), 200},
        {"unpacked 0, packed 0", Bytes{1, 0, 0, 0, 0, 0, 0, 0}, 65536},
        {"distance 0", one_chunk(210, zero_distance.finish()), 210},
        {"copy source at the chunk end", one_chunk(210, past_end.finish()), 210},
        {"stream exhausted", one_chunk(210, short_stream.finish()), 210},
    };
    fx::BigfSpec spec = fx::bigf_spec(0, {fx::chunked(text)});
    for (const Case &c : cases) spec.entries.push_back(fx::bigf_entry(c.stored));
    fx::MemFile &f = open(spec);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const uint32_t id = 1 + i;
        EXPECT_EQ(res_entry_kind(0, id), RES_KIND_CHUNKED);
        EXPECT_EQ(res_size(id), c.size);
        EXPECT_EQ(read_whole(0), text);
        Bytes out(16);
        EXPECT_EQ(res_read(id, 0, out.data(), out.size()), 0u);
        // The failed decode emptied the cache; each read tries again.
        f.reset_counts();
        EXPECT_EQ(res_read(id, 0, out.data(), out.size()), 0u);
        EXPECT_EQ(f.calls, 1u);
        EXPECT_EQ(read_whole(0), text);
        EXPECT_EQ(f.calls, 2u);
        // The same through a read of the whole entry, which decodes into the
        // caller's buffer.
        f.reset_counts();
        EXPECT_TRUE(read_whole(id).empty());
        EXPECT_TRUE(read_whole(id).empty());
        EXPECT_EQ(f.calls, 2u);
    }
}

// ---------------------------------------------------------------- the decoder, stream by stream

TEST(ResDecoder, Streams) {
    // In production order, so the expected chunk is the reverse.
    auto chunk_of = [](std::string produced) { return Bytes(produced.rbegin(), produced.rend()); };
    struct Case {
        const char *name;
        fx::LzWriter stream;
        uint32_t unpacked;
        int result;
        std::string produced;
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, uint32_t unpacked, int result, std::string produced) -> fx::LzWriter & {
        cases.push_back({name, {}, unpacked, result, std::move(produced)});
        return cases.back().stream;
    };
    add("every token", 32, 0,
        "abcdefghijklm"
        "cd"
        "cdc"
        "cdcd"
        "lmcdc"
        "defgh")
        .literals(fx::bytes_of("ab"))
        .literals(fx::bytes_of("cdefghijklm"))
        .copy2(11)
        .copy3(2)
        .copy4(5)
        .copy_long(5, 11)
        .copy_long(5, 24);
    add("overlapping copy, distance 1", 300, 0, "x" + std::string(299, 'x'))
        .literals(fx::bytes_of("x"))
        .copy(256, 1)
        .copy(43, 1);
    add("overlapping copy, distance 3", 40, 0, std::string("abcabcabcabcabcabcabcabcabcabcabcabcabca"))
        .literals(fx::bytes_of("abc"))
        .copy(37, 3);
    add("overlapping copy, distance 9", 60, 0, "").literals(fx::bytes_of("123456789")).copy(51, 9);
    add("copy from the chunk's last byte", 3, 0, "zzz").literals(fx::bytes_of("z")).copy2(1);
    add("literal run cut by the chunk start", 3, 0, "abc")
        .field(0b00, 2)
        .field(7, 3)
        .field('a', 8)
        .field('b', 8)
        .field('c', 8);
    add("copy cut by the chunk start", 5, 0, "qqqqq").literals(fx::bytes_of("q")).copy_long(256, 1);
    add("leftover bits ignored", 2, 0, "hi").literals(fx::bytes_of("hi")).field(0x5A5A, 16);
    add("stream ends in a token", 2, -1, "").literals(fx::bytes_of("h")).field(0b00, 2).field(0, 2);
    add("literal bits missing", 2, -1, "").field(0b00, 2).field(1, 3).field('h', 8);
    add("distance 0", 4, -1, "").literals(fx::bytes_of("ab")).copy2(0);
    add("source the chunk's last byte", 4, 0, "abab").literals(fx::bytes_of("ab")).copy2(2);
    add("source one past the end", 4, -1, "").literals(fx::bytes_of("ab")).copy2(3);
    add("long copy source past the end", 8, -1, "").literals(fx::bytes_of("abc")).copy_long(5, 4);
    // Long tokens that end the chunk, whole and with their last bit missing.
    const std::string sixty_four = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
    add("run to the chunk start", 97, 0, std::string(97, 'q')).literals(fx::bytes_of("q")).copy_long(96, 1);
    add("run to the chunk start, cut", 97, -1, "")
        .literals(fx::bytes_of("q"))
        .copy_long(96, 1)
        .bits.pop_back();
    add("far copy to the chunk start", 128, 0, sixty_four + sixty_four)
        .literals(fx::bytes_of(sixty_four))
        .copy_long(64, 64);
    add("far copy to the chunk start, cut", 128, -1, "")
        .literals(fx::bytes_of(sixty_four))
        .copy_long(64, 64)
        .bits.pop_back();

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        EXPECT_EQ(decode(c.stream.finish(), c.unpacked, &out), c.result);
        if (c.result == 0 && !c.produced.empty()) {
            EXPECT_EQ(out, chunk_of(c.produced));
        }
    }
    // The "distance 9" case, checked by its rule rather than spelled out.
    Bytes out;
    ASSERT_EQ(decode(cases[3].stream.finish(), 60, &out), 0);
    for (size_t i = 0; i + 9 < out.size(); ++i) EXPECT_EQ(out[i], out[i + 9]);
}

TEST(ResDecoder, WordLayout) {
    const Bytes text = fx::text_bytes(4000, 17);
    const Bytes packed = fx::lz_encode(text);
    Bytes out;
    ASSERT_EQ(decode(packed, 4000, &out), 0);
    EXPECT_EQ(out, text);

    // Trailing bytes beyond the last whole word are not read.
    Bytes odd = packed;
    odd.insert(odd.end(), {0xAB, 0xCD, 0xEF});
    ASSERT_EQ(decode(odd, 4000, &out), 0);
    EXPECT_EQ(out, text);

    // The two last words are not part of the stream.
    Bytes tail = packed;
    for (size_t i = tail.size() - 8; i < tail.size(); ++i) tail[i] = 0xFF;
    ASSERT_EQ(decode(tail, 4000, &out), 0);
    EXPECT_EQ(out, text);

    // A stream of whole words has a first word without data: 1 or 0.
    fx::LzWriter w;
    w.literals(fx::bytes_of("abc")).field(0, 3); // 5 + 24 + 3 = 32 bits
    Bytes whole = w.finish();
    ASSERT_EQ(whole.size(), 16u);
    ASSERT_EQ(fx::get_u32(whole, 4), 1u);
    for (uint32_t first : {1u, 0u}) {
        fx::put_u32(whole, 4, first);
        ASSERT_EQ(decode(whole, 3, &out), 0);
        EXPECT_EQ(out, fx::bytes_of("cba"));
    }
    EXPECT_EQ(decode(Bytes(8, 0), 1, &out), -1); // packed below 12
    EXPECT_EQ(decode(Bytes(11, 0), 1, &out), -1);
}

// The decoding rules taken one bit at a time, as the stream defines them: the
// oracle for the decoder's wide paths. A copy of distance 0 fails, as in the
// engine.
int decode_bit_by_bit(const Bytes &packed, uint32_t unpacked, Bytes *out) {
    if (packed.size() < 12) return -1;
    int64_t next = int64_t(packed.size() / 4) - 4;
    uint32_t v = fx::get_u32(packed, 4 * size_t(next + 1));
    bool exhausted = false;
    auto bit = [&]() -> uint32_t {
        if (v <= 1) {
            if (next < 0) {
                exhausted = true;
                return 0;
            }
            const uint32_t word = fx::get_u32(packed, 4 * size_t(next--));
            v = word >> 1 | 0x80000000u;
            return word & 1;
        }
        const uint32_t b = v & 1;
        v >>= 1;
        return b;
    };
    auto field = [&](int n) {
        uint32_t x = 0;
        for (int i = 0; i < n; ++i) x = x << 1 | bit();
        return x;
    };
    out->assign(unpacked, 0);
    uint32_t pos = unpacked;
    while (pos > 0) {
        uint32_t literals = 0, length = 0, distance = 0;
        if (bit() == 0) {
            if (bit() == 0) {
                literals = field(3) + 1;
            } else {
                length = 2, distance = field(8);
            }
        } else if (bit() == 0) {
            length = bit() == 0 ? 3 : 4;
            distance = field(length == 3 ? 9 : 10);
        } else if (bit() == 0) {
            length = field(8) + 1;
            distance = field(12);
        } else {
            literals = field(8) + 9;
        }
        if (exhausted) return -1;
        for (; literals > 0 && pos > 0; --literals) {
            const uint32_t b = field(8);
            if (exhausted) return -1;
            (*out)[--pos] = uint8_t(b);
        }
        for (; length > 0 && pos > 0; --length) {
            if (distance == 0 || pos - 1 + distance >= unpacked) return -1;
            (*out)[pos - 1] = (*out)[pos - 1 + distance];
            --pos;
        }
    }
    return 0;
}

TEST(ResDecoder, MatchesTheBitByBitRules) {
    // Random token streams, mostly valid, with the faults a hostile stream
    // has: distance 0, a source past the chunk's end, a stream cut inside a
    // token or short of the chunk. Profiles stress the shapes the decoder
    // treats apart: short tokens, runs of one byte and short overlaps, long
    // copies and literal runs, and chunks too small for the wide stores.
    struct Profile {
        const char *name;
        uint32_t min_size, max_size;
        uint32_t literal_pct, long_literal_pct, long_copy_pct; // the rest: copies of 2-4
        uint32_t near_pct;                                     // distances of 1-8
        uint32_t fault_pct;
    };
    const Profile profiles[] = {
        {"short tokens", 2000, 65536, 30, 2, 30, 20, 0},
        {"runs and overlaps", 2000, 65536, 15, 2, 60, 70, 0},
        {"long copies and runs", 2000, 65536, 10, 20, 60, 10, 0},
        {"small chunks", 1, 80, 30, 10, 40, 40, 0},
        {"hostile", 1, 65536, 25, 5, 40, 30, 8},
    };
    uint64_t state = 26;
    auto next = [&](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((state >> 33) % n);
    };
    for (const Profile &pr : profiles) {
        SCOPED_TRACE(pr.name);
        int decoded = 0, failed = 0;
        for (int round = 0; round < 40; ++round) {
            const uint32_t size = pr.min_size + next(pr.max_size - pr.min_size + 1);
            fx::LzWriter w;
            uint32_t made = 0;
            const bool hostile = next(100) < pr.fault_pct * 4;
            const uint32_t goal = hostile && next(4) == 0 ? next(size) + 1 : size;
            while (made < goal) {
                const uint32_t kind = next(100);
                const bool fault = hostile && next(100) < pr.fault_pct;
                if (made == 0 || kind < pr.literal_pct) {
                    Bytes lits(1 + next(kind < pr.literal_pct / 4 ? 8 : 5));
                    for (uint8_t &b : lits) b = uint8_t(next(256));
                    w.literals(lits);
                    made += uint32_t(lits.size());
                    continue;
                }
                if (kind < pr.literal_pct + pr.long_literal_pct) {
                    Bytes lits(9 + next(256));
                    for (uint8_t &b : lits) b = uint8_t(next(256));
                    w.literals(lits);
                    made += uint32_t(lits.size());
                    continue;
                }
                const bool long_copy = kind < pr.literal_pct + pr.long_literal_pct + pr.long_copy_pct;
                const uint32_t length = long_copy ? 1 + next(256) : 2 + next(3);
                const uint32_t most = length == 2                 ? 255
                                      : length == 3               ? 511
                                      : length == 4 && !long_copy ? 1023
                                                                  : 4095;
                uint32_t distance = 1 + next(std::min(made, most));
                if (next(100) < pr.near_pct) distance = 1 + next(std::min(made, 8u));
                if (fault) distance = next(2) ? 0 : std::min(made + 1 + next(4), most);
                if (long_copy)
                    w.copy_long(length, distance);
                else if (length == 2)
                    w.copy2(distance);
                else if (length == 3)
                    w.copy3(distance);
                else
                    w.copy4(distance);
                made += length;
            }
            if (hostile && next(2))
                w.bits.resize(w.bits.size() - 1 - next(std::min<size_t>(w.bits.size(), 24)));
            if (!hostile && next(4) == 0) w.field(next(1u << 20), 20); // bits left over
            const Bytes packed = w.finish();
            Bytes want, got;
            const int expect = decode_bit_by_bit(packed, size, &want);
            ASSERT_EQ(decode(packed, size, &got), expect) << "round " << round << ", " << size << " bytes";
            if (expect == 0) {
                ASSERT_EQ(got, want) << "round " << round;
                ++decoded;
            } else {
                ++failed;
            }
        }
        EXPECT_GT(decoded, 0);
        if (pr.fault_pct > 0) {
            EXPECT_GT(failed, 0);
        }
    }
}

TEST(ResDecoder, FarCopiesWhereTheChunksEndComesInReach) {
    // A copy from as far as a token reaches, made when about that many bytes
    // lie above: its last sources are the chunk's last bytes or lie past
    // them. Short overlapping copies bring the position there token by token
    // (each one taken apart from the common shapes, so the next token is
    // decoded by whatever the position alone chooses), and far copies
    // follow, to see the bytes stay right on either side.
    const Bytes lits = fx::random_bytes(4200, 40);
    for (uint32_t made = 4086; made <= 4104; ++made) {
        for (const uint32_t distance : {4094u, 4095u}) {
            for (const uint32_t length : {1u, 17u, 32u}) {
                SCOPED_TRACE(testing::Message() << made << " made, copy " << length << " from " << distance);
                fx::LzWriter w;
                const uint32_t head = made - 39;
                w.literals(std::span(lits).first(head));
                for (uint32_t i = 0; i < 13; ++i) w.copy3(2);
                w.copy_long(length, distance);
                uint32_t size = made + length;
                for (uint32_t i = 0; i < 100; ++i, size += 24) w.copy_long(24, 4095 - 37 * i).copy4(5 + i);
                const Bytes packed = w.finish();
                Bytes want, got;
                const int expect = decode_bit_by_bit(packed, size, &want);
                ASSERT_EQ(expect, distance > made ? -1 : 0);
                ASSERT_EQ(decode(packed, size, &got), expect);
                if (expect == 0) {
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- faults of hostile or failing files

TEST_F(Res, NegativeReadResultIsNoByteCount) {
    const Bytes data = fx::text_bytes(100, 18);
    fx::MemFile &f = open(fx::bigf_plain(0, {data, fx::chunked_entry(fx::text_bytes(3000, 19))}));
    ASSERT_EQ(res_size(0), 100);
    ASSERT_EQ(res_size(1), 3000);
    Bytes out(3000);
    for (int64_t result : {int64_t(-1), int64_t(-5), INT64_MIN}) {
        f.fail_in(0, result);
        EXPECT_EQ(res_read(0, 10, out.data(), 50), 0u);
        f.fail_in(0, result);
        EXPECT_EQ(res_read(1, 0, out.data(), 3000), 0u);
    }
    // A short read of a plain entry reports what arrived.
    f.fail_in(0, 7);
    EXPECT_EQ(res_read(0, 10, out.data(), 50), 7u);
    // A short read of a chunked entry is a failure.
    f.fail_in(0, 100);
    EXPECT_EQ(res_read(1, 0, out.data(), 3000), 0u);
    EXPECT_EQ(read_whole(1), fx::text_bytes(3000, 19));
}

TEST_F(Res, EntryIdZeroIsCachedLikeAnyOther) {
    const Bytes a = fx::text_bytes(2000, 20), b = fx::text_bytes(2100, 21);
    fx::MemFile &f = open(fx::bigf_spec(0, {fx::chunked(a), fx::chunked(b)}));
    Bytes out(100);
    // With "id 0" meaning an empty cache, the very first read of id 0 would
    // be served from the empty cache.
    ASSERT_EQ(res_read(0, 0, out.data(), 100), 100u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));
    EXPECT_EQ(read_whole(0), a);
    EXPECT_EQ(read_whole(1), b);
    EXPECT_EQ(read_whole(0), a);
    // After a failed decode the cache is empty, not "holding id 0".
    f.fail_in(0, -1);
    EXPECT_EQ(res_read(1, 0, out.data(), 100), 0u);
    EXPECT_EQ(read_whole(0), a);
}

TEST_F(Res, FailedReadDuringKindTestIsNotRemembered) {
    const Bytes text = fx::text_bytes(3000, 22);
    const Bytes image = fx::bigf_plain(0, {fx::chunked_entry(text, {1000})});
    // The kind test reads: the probe of the last byte, the chunk count, then
    // three chunk headers. Fail each in turn, or cut it short.
    for (uint64_t n = 0; n < 5; ++n) {
        for (int64_t result : {int64_t(-1), int64_t(0)}) {
            SCOPED_TRACE("read " + std::to_string(n) + " returns " + std::to_string(result));
            res_close_all();
            fx::MemFile f(image);
            ASSERT_EQ(res_open(&f, fx::mem_read), 0);
            f.fail_in(n, result);
            if (n == 0 && result == 0) {
                // The probe finding no last byte is a fact about the file.
                EXPECT_EQ(res_size(0), -1);
                continue;
            }
            EXPECT_EQ(res_entry_kind(0, 0), -1);
            EXPECT_EQ(res_size(0), 3000);
            EXPECT_EQ(read_whole(0), text);
        }
    }
    // Through res_read and res_size as the first callers.
    res_close_all();
    fx::MemFile f(image);
    ASSERT_EQ(res_open(&f, fx::mem_read), 0);
    uint8_t b;
    f.fail_in(1, -1);
    EXPECT_EQ(res_read(0, 0, &b, 1), 0u);
    f.fail_in(2, -1);
    EXPECT_EQ(res_size(0), -1);
    EXPECT_EQ(read_whole(0), text);
}

TEST_F(Res, EntryPastTheFileEndRefused) {
    const Bytes packed = fx::chunked_entry(fx::text_bytes(3000, 23), {1000});
    fx::BigfSpec spec = fx::bigf_spec(0, {});
    spec.entries.push_back(fx::bigf_entry(fx::bytes_of("plain and whole")));
    spec.entries.push_back(fx::bigf_entry(fx::bytes_of("size too big")));
    spec.entries.back().size = 100000;
    spec.entries.push_back(fx::bigf_entry(fx::bytes_of("beyond 4 GiB")));
    spec.entries.push_back(fx::bigf_entry(fx::bytes_of("ok")));
    spec.entries.push_back(fx::bigf_entry(packed));
    Bytes image = fx::bigf_build(spec);
    fx::put_u32(image, 12 + 8 * 2, 0xFFFFFFF8u); // its 12 bytes would pass 2^32
    image.resize(image.size() - 200);            // the chunked entry's last chunk is cut off

    fx::MemFile &f = open(image);
    EXPECT_EQ(read_whole(0), fx::bytes_of("plain and whole"));
    EXPECT_EQ(read_whole(3), fx::bytes_of("ok"));
    for (uint32_t id : {1u, 2u, 4u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        f.reset_counts();
        Bytes out(4000);
        EXPECT_EQ(res_size(id), -1);
        EXPECT_EQ(res_entry_kind(0, id), -1);
        EXPECT_EQ(res_read(id, 0, out.data(), out.size()), 0u);
        // At most the one-byte probe, never the entry's bytes.
        EXPECT_LE(f.calls, 1u);
        for (const fx::MemRead &r : f.log) EXPECT_EQ(r.length, 1u);
    }
}

// ---------------------------------------------------------------- robustness

TEST_F(Res, MutatedEntriesNeverMisbehave) {
    const Bytes data = fx::mixed_bytes(12000, 24);
    const Bytes good = fx::chunked_entry(data, {2500});
    uint64_t state = 25;
    auto next = [&]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    int decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        Bytes e = good;
        const uint32_t flips = 1 + next() % 4;
        for (uint32_t i = 0; i < flips; ++i) e[next() % e.size()] ^= uint8_t(1 + next() % 255);
        if (next() % 8 == 0) e.resize(next() % e.size());
        res_close_all();
        fx::MemFile f(fx::bigf_plain(0, {e}));
        ASSERT_EQ(res_open(&f, fx::mem_read), 0);
        const int64_t size = res_size(0);
        ASSERT_GE(size, 0);
        Bytes out(size_t(size) + 1);
        const uint64_t got = res_read(0, 0, out.data(), out.size());
        ASSERT_TRUE(got == 0 || got == uint64_t(size));
        decoded += got == data.size();
    }
    EXPECT_GT(decoded, 0);
}

} // namespace
