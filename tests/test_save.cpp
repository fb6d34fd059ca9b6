// Saved games: the zero-run coder, the file's layout and checksum, a save
// written and loaded back, the damaged saves a load refuses with the running
// game untouched, a write that fails on a full disk, and the layout pin that
// makes the version rise with every change of the regions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/ai.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/world.h"

namespace {

namespace fs = std::filesystem;
using fx::Bytes;

// ---- Zero-run coder ---------------------------------------------------------------

// One record of the coding: `zeros` zeros, then the literals.
Bytes rec(size_t zeros, const Bytes &literals = {}) {
    // Both counts are 16-bit with the low byte first, so rec(258, {7}) gives 2, 1, 1, 0, 7. A
    // count above 65535 would lose its high bits here, so the tables spell longer runs as several
    // records.
    Bytes b{uint8_t(zeros), uint8_t(zeros >> 8), uint8_t(literals.size()), uint8_t(literals.size() >> 8)};
    b.insert(b.end(), literals.begin(), literals.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes zeros(size_t n) {
    return Bytes(n, 0);
}
Bytes filled(size_t n, uint8_t v) {
    return Bytes(n, v);
}

// Runs the coder twice, once into a vector and once with a null output that just counts, so each
// input that goes through here also checks that both give the same length. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
Bytes encode(const Bytes &in) {
    std::vector<uint8_t> out;
    const int64_t written = sav_rle_write(&out, in.data(), in.size());
    EXPECT_EQ(written, int64_t(out.size()));
    EXPECT_EQ(sav_rle_write(nullptr, in.data(), in.size()), int64_t(out.size())) << "counting differs";
    return out;
}

} // namespace

// The rows pin the exact bytes, not just the round trip. A lone zero between literals stays a
// literal, as in 1 0 2, while two zeros in a row end the run. A zero at the very end gets a record
// of its own, even when it is alone. A count stops at 65535, and a full record of zeros takes no
// literals: the byte after it starts a new record with zero count 0.
TEST(SaveCoder, CodesEachShapeExactlyAndDecodesItBack) {
    const Bytes lit65535 = filled(65535, 7);
    const struct {
        const char *what;
        Bytes in, coded;
    } cases[] = {
        {"empty", {}, {}},
        {"64 zeros", zeros(64), rec(64)},
        {"A 0 B 0 0", {1, 0, 2, 0, 0}, cat({rec(0, {1, 0, 2}), rec(2)})},
        {"mixed", {0, 0, 5, 6, 0, 7, 0, 0, 0, 8}, cat({rec(2, {5, 6, 0, 7}), rec(3, {8})})},
        {"65535 zeros", zeros(65535), rec(65535)},
        {"65536 zeros", zeros(65536), cat({rec(65535), rec(1)})},
        {"65535 zeros then a byte", cat({zeros(65535), {9}}), cat({rec(65535), rec(0, {9})})},
        {"literal run of 65535 then a nonzero byte", cat({lit65535, {9}}),
         cat({rec(0, lit65535), rec(0, {9})})},
        {"one trailing zero", {4, 0}, cat({rec(0, {4}), rec(1)})},
        {"trailing zeros", {4, 0, 0, 0}, cat({rec(0, {4}), rec(3)})},
        {"a single nonzero byte", {3}, rec(0, {3})},
        {"zero between at the end", {1, 0, 2}, rec(0, {1, 0, 2})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encode(c.in), c.coded) << c.what;
        // The buffer starts as 0xAA so that a zero the decoder skipped over, instead of writing
        // it, shows up as a difference.
        Bytes back(c.in.size(), 0xAA);
        size_t used = 0;
        ASSERT_EQ(sav_rle_read(c.coded.data(), c.coded.size(), &used, back.data(), back.size()), 0) << c.what;
        EXPECT_EQ(back, c.in) << c.what;
        EXPECT_EQ(used, c.coded.size()) << c.what;
    }
}

// Each row gives a coding and the size n of the region it should fill. In the second row 2 zeros
// and 3 literals make 5 bytes for a region of 4. In the third the counts 1 and 3 would add up to
// 4, but the empty record between them makes no progress and is refused by itself.
TEST(SaveCoder, RefusesCodingThatDoesNotFitItsRegion) {
    const struct {
        const char *what;
        Bytes coded;
        size_t n;
    } cases[] = {
        {"zeros past the end", rec(5), 4},
        {"literals past the end", rec(2, {1, 2, 3}), 4},
        {"{0,0} before the region is full", cat({rec(1), rec(0), rec(3)}), 4},
        {"input ends inside a record head", Bytes{2, 0}, 4},
        {"input ends inside the literals", Bytes{0, 0, 3, 0, 1}, 4},
        {"no records for a region of bytes", {}, 1},
    };
    for (const auto &c : cases) {
        Bytes out(c.n, 0);
        size_t used = 0;
        EXPECT_EQ(sav_rle_read(c.coded.data(), c.coded.size(), &used, out.data(), c.n), -1) << c.what;
    }
    // Records after a full region are not this region's.
    const Bytes two = cat({rec(4), rec(1)});
    Bytes out(4, 1);
    size_t used = 0;
    ASSERT_EQ(sav_rle_read(two.data(), two.size(), &used, out.data(), 4), 0);
    // Decoding stops as soon as the region is full, so just the first record's 4-byte head is
    // consumed. This count is how the start of a second region is found behind the first.
    EXPECT_EQ(used, 4u);
}

TEST(SaveCoder, RandomRegionsRoundTrip) {
    // The fixed seed gives the same rounds on every run of a build, so the round number printed by
    // a failure is enough to reproduce it.
    std::mt19937 gen(22);
    for (int round = 0; round < 200; ++round) {
        Bytes in;
        const size_t size = gen() % 200000;
        // Runs of zeros and of bytes of every kind, some longer than one record.
        while (in.size() < size) {
            // About one run in eight may be up to 70000 bytes long, which passes the 65535 limit
            // of a record and forces a split. The others are 1 to 12 bytes, so short gaps and
            // short literal runs are mixed in.
            const size_t run = gen() % (gen() % 8 == 0 ? 70000 : 12) + 1;
            // Kind 0 is plain zeros, kind 1 mixes 0 and 1 so that single zeros and short zero runs
            // fall inside literals, and kind 2 is arbitrary bytes.
            const int kind = int(gen() % 3);
            for (size_t i = 0; i < run && in.size() < size; ++i)
                in.push_back(kind == 0 ? 0 : kind == 1 ? uint8_t(gen() % 2) : uint8_t(gen()));
        }
        const Bytes coded = encode(in);
        Bytes back(in.size(), 0x5A);
        size_t used = 0;
        ASSERT_EQ(sav_rle_read(coded.data(), coded.size(), &used, back.data(), back.size()), 0) << round;
        ASSERT_EQ(back, in) << round;
        ASSERT_EQ(used, coded.size()) << round;
    }
}

TEST(SaveCrc, MatchesTheStandardCheckValue) {
    const char *text = "123456789";
    // The first argument is the checksum so far: 0 starts a new one, and passing back an earlier
    // result continues it. Below, "1234" and then "56789" must reach the value of the whole text.
    EXPECT_EQ(sav_crc32(0, text, 9), 0xCBF43926u);
    // In two pieces the same.
    EXPECT_EQ(sav_crc32(sav_crc32(0, text, 4), text + 4, 5), 0xCBF43926u);
}

// ---- Layout pin ----------------------------------------------------------------------

namespace {

// One member of a region record, named "record.member", with its place and size in bytes as this
// build lays it out.
struct FieldLayout {
    const char *name;
    size_t offset, size;
};
// The included list is expanded through this macro, one F(record, member) entry giving one
// FieldLayout. A listed member that no longer exists stops the build, since offsetof and sizeof
// name it directly.
#define F(record, member)                                                                                    \
    FieldLayout {                                                                                            \
#record "." #member, offsetof(record, member), sizeof(record::member)                                \
    }
// Every member of every record inside the two regions.
const FieldLayout REGION_LAYOUT[] = {
#include "tests/save_layout.inc"
};
#undef F

// Folds the name, offset and size of each listed member, in list order, and then the sizes of both
// regions into one number. Renaming or reordering entries therefore changes the result too, even
// where no byte moves.
uint64_t layout_hash() {
    uint64_t h = FNV_OFFSET_BASIS;
    for (const FieldLayout &f : REGION_LAYOUT) {
        // The + 1 takes in the terminating zero, which keeps a name apart from the bytes that
        // follow it.
        h = fnv1a64(h, f.name, std::strlen(f.name) + 1);
        const uint64_t v[2] = {f.offset, f.size};
        for (uint64_t x : v)
            for (int i = 0; i < 8; ++i) h = fnv1a64(h, reinterpret_cast<const uint8_t *>(&x) + i, 1);
    }
    // The total sizes catch growth that the listed members do not show, such as padding at the end
    // of a region.
    const uint64_t sizes[2] = {sizeof(EngineRegion1), sizeof(EngineRegion2)};
    return fnv1a64(h, sizes, sizeof sizes);
}

// The layout that belongs to SAV_VERSION. A change of any record in the
// regions changes the hash: raise SAV_VERSION and pin the new pair here.
constexpr uint32_t PINNED_VERSION = 5;
constexpr uint64_t PINNED_LAYOUT = 0x7a7dcb0d18863e6f;

} // namespace

TEST(SaveLayout, VersionRisesWithTheRegionLayout) {
    const uint64_t h = layout_hash();
    // The version and the hash are pinned separately: raising SAV_VERSION alone fails here, and
    // changing the layout alone fails on the next check. Both constants have to move together.
    EXPECT_EQ(SAV_VERSION, PINNED_VERSION);
    // The message prints the hash in hex, so the new pin can be copied from the failure.
    EXPECT_EQ(h, PINNED_LAYOUT) << "the region layout changed: raise SAV_VERSION, then pin version "
                                << SAV_VERSION << " with layout 0x" << std::hex << h;
}

// ---- Saves of a running game ------------------------------------------------------------

namespace {

// The battle map with player 0's four units sent at the enemy.
struct Battle {
    fx::World world;
    fx::TempDir dir;
    // Starts the battle and advances it by the given number of steps. The check is EXPECT because
    // ASSERT cannot be used in a constructor, so a failed start is reported and the test body
    // still runs.
    Battle(int steps = 150) {
        world.data().use_trace("/dev/null");
        EXPECT_TRUE(fx::world_start_battle(steps));
    }
    // Static because the game lives in the engine's globals and not in this object, so a second
    // Battle would not be a second game.
    static void run(int steps) { fx::world_run_steps(steps); }
};

// Hashes the raw bytes of both regions and then the session block, which is kept outside them and
// has to be exported with eng_save_session. Tests compare the value before and after a call to
// show that the call left the running game alone.
uint64_t state_hash() {
    uint64_t h = fnv1a64(FNV_OFFSET_BASIS, &eng_region1, sizeof eng_region1);
    h = fnv1a64(h, &eng_region2, sizeof eng_region2);
    Bytes session(SESSION_BLOCK_SIZE);
    eng_save_session(session.data(), session.size());
    return fnv1a64(h, session.data(), session.size());
}

// Builds a save of the current global state in memory, without a file. The default empty block
// matches the block size 0 that the damage tests pass to the check and load calls.
Bytes image(const char *title = "battle", const Bytes &block = {}) {
    std::vector<uint8_t> out;
    EXPECT_EQ(sav_build(out, title, block.data(), block.size()), 0);
    return out;
}

// The image of the running game with the regions changed by `change`; the
// running game itself is left as it was.
Bytes hostile_image(const std::function<void(EngineRegion1 &, EngineRegion2 &)> &change) {
    // Static, so the two copies take no stack space. Each call overwrites them, so `change` must
    // not call this function again.
    static EngineRegion1 r1;
    static EngineRegion2 r2;
    r1 = eng_region1;
    r2 = eng_region2;
    // The edit goes into the live regions because sav_build reads the game from there. The image
    // thus gets a correct checksum over the bad value, and a load has to refuse it for the value
    // itself. Both regions must be put back before returning, or later cases would start from a
    // broken game.
    change(eng_region1, eng_region2);
    const Bytes out = image();
    eng_region1 = r1;
    eng_region2 = r2;
    return out;
}

// Recomputes the checksum over everything before the last SAV_CRC_BYTES bytes and stores it with
// the low byte first: 0xCBF43926 becomes 26 39 F4 CB. The image must be at least that long, as the
// length is an unsigned subtraction.
void fix_crc(Bytes &b) {
    const uint32_t crc = sav_crc32(0, b.data(), b.size() - SAV_CRC_BYTES);
    for (int i = 0; i < 4; ++i) b[b.size() - 4 + i] = uint8_t(crc >> (8 * i));
}

// Offset of the coded regions in an image without a front-end block.
constexpr size_t REGIONS_AT = SAV_PREFIX_BYTES + SESSION_BLOCK_SIZE;

// The first used unit slot of an owner.
int slot_of(int owner) {
    // The free bit is tested as well as the owner, so a slot not in use is passed over whatever
    // owner it holds.
    for (int s = 0; s < UNIT_SLOTS; ++s)
        if (!(unit_table[s].state & US_FREE) && unit_table[s].owner == owner) return s;
    // Callers check for -1 before using the result as an index.
    return -1;
}

} // namespace

TEST(SaveGame, WrittenFileLoadsBackTheSameGame) {
    Battle b;
    const fs::path path = b.dir / "one.zvs";
    const Bytes block{1, 2, 3, 4, 5};
    // Taken before the write and with no game step in between, because the coded size depends on
    // how many zeros the regions hold at that moment.
    const size_t predicted = sav_size(block.size());
    ASSERT_EQ(sav_write(path.c_str(), "a title that is longer than thirty-one characters", block.data(),
                        block.size()),
              0);
    const Bytes file = fx::read_file(path);
    EXPECT_EQ(file.size(), predicted);
    // sav_write works through a neighbouring ".tmp" file, which must be gone once the save is in
    // place.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(sav_check(path.c_str(), block.size()), SAV_OK);
    // The header of this build, with both address fields 0.
    const Bytes header(file.begin() + 32, file.begin() + 72);
    // After the 32-byte title come 40 header bytes: magic at 32, version at 36, then the sizes of
    // region 1, region 2, the session block and the front-end block at 40, 44, 48 and 52, low byte
    // first, and 16 zero bytes. Region 1's size and the version are spelled as one byte, so this
    // expects both to stay below 256.
    EXPECT_EQ(header, cat({{'Z', 'V', 'S', 'V', SAV_VERSION, 0, 0, 0},
                           {uint8_t(sizeof(EngineRegion1)), 0, 0, 0},
                           {uint8_t(sizeof(EngineRegion2)), uint8_t(sizeof(EngineRegion2) >> 8),
                            uint8_t(sizeof(EngineRegion2) >> 16), 0},
                           {uint8_t(SESSION_BLOCK_SIZE), uint8_t(SESSION_BLOCK_SIZE >> 8), 0, 0},
                           {5, 0, 0, 0},
                           zeros(16)}));
    char title[33];
    ASSERT_EQ(sav_read_title(path.c_str(), title), 0);
    // 31 characters are kept; the last byte of the 32-byte title field is the terminator.
    EXPECT_STREQ(title, "a title that is longer than thi");

    // Equal states give equal files.
    const fs::path again = b.dir / "again.zvs";
    ASSERT_EQ(sav_write(again.c_str(), "a title that is longer than thirty-one characters", block.data(),
                        block.size()),
              0);
    // Nothing that differs between two writes, such as the time or the path, may enter the file.
    EXPECT_EQ(fx::read_file(again), file);

    static EngineRegion1 r1;
    static EngineRegion2 r2;
    // The reference copies must be taken here, after the writes and before the game steps on, so
    // that they hold the state in the file.
    r1 = eng_region1;
    r2 = eng_region2;
    Bytes session(SESSION_BLOCK_SIZE);
    eng_save_session(session.data(), session.size());
    Battle::run(200);
    // Without this check, a load that did nothing would pass the comparisons below.
    ASSERT_NE(std::memcmp(&r2, &eng_region2, sizeof r2), 0) << "the game moved on";
    Bytes got(block.size(), 0);
    ASSERT_EQ(sav_load(path.c_str(), got.data(), got.size()), SAV_OK);
    EXPECT_EQ(got, block);
    // The load forces the view refresh; everything else is the saved state.
    EXPECT_EQ(sight_refresh_timer, 1);
    EXPECT_EQ(seen_units_counter, 1);
    // The two forced counters were checked above, so the reference copy takes over the loaded
    // sim_counters and the comparison covers the rest of region 2. Region 1 gets no such
    // exception.
    r2.sim_counters = eng_region2.sim_counters;
    EXPECT_EQ(std::memcmp(&r1, &eng_region1, sizeof r1), 0);
    EXPECT_EQ(std::memcmp(&r2, &eng_region2, sizeof r2), 0);
    // The session block is not part of either region, so it is exported again and compared by
    // itself.
    Bytes restored(SESSION_BLOCK_SIZE);
    eng_save_session(restored.data(), restored.size());
    EXPECT_EQ(restored, session);
}

// A front end reads its block out of a save before it loads it: the block of
// an accepted image, the same refusals as a load for the others, and the
// running game untouched either way.
TEST(SaveGame, PeekingAtTheBlockChangesNothing) {
    Battle b;
    const Bytes block{9, 8, 7, 6};
    const fs::path path = b.dir / "peek.zvs";
    ASSERT_EQ(sav_write(path.c_str(), "peek", block.data(), block.size()), 0);
    Bytes file;
    ASSERT_EQ(sav_read_file(path.c_str(), block.size(), file), SAV_OK);
    EXPECT_EQ(file, fx::read_file(path));
    EXPECT_EQ(sav_read_file((b.dir / "none.zvs").c_str(), block.size(), file), SAV_UNREADABLE);
    // The failed read above was given the same vector, so it is filled again before it is used.
    ASSERT_EQ(sav_read_file(path.c_str(), block.size(), file), SAV_OK);
    // Moves the game away from the saved state. A peek that loaded the image by mistake would then
    // change the hash.
    Battle::run(50);
    const uint64_t running = state_hash();

    Bytes cut = file;
    cut.resize(cut.size() / 2);
    Bytes flipped = file;
    // The xor changes the byte whatever its value, and the length stays right, unlike in the cut
    // image.
    flipped[flipped.size() / 2] ^= 0x10;
    struct Case {
        const char *what;
        Bytes image;
        // The size the caller asks for. The header says 4, so asking for 16 counts as a save of
        // another build and not as damage.
        size_t block_size;
        int result;
    };
    const Case cases[] = {
        {"accepted", file, block.size(), SAV_OK},
        {"another block size", file, 16, SAV_OTHER_BUILD},
        {"cut short", cut, block.size(), SAV_DAMAGED},
        {"a flipped bit", flipped, block.size(), SAV_DAMAGED},
    };
    for (const Case &c : cases) {
        // The 0xEE filling shows whether a refused image wrote anything into the caller's buffer:
        // it has to come back unchanged.
        Bytes got(c.block_size, 0xEE);
        EXPECT_EQ(sav_peek_block(c.image.data(), c.image.size(), got.data(), got.size()), c.result) << c.what;
        EXPECT_EQ(got, c.result == SAV_OK ? block : Bytes(c.block_size, 0xEE)) << c.what;
        EXPECT_EQ(state_hash(), running) << c.what;
    }
}

TEST(SaveGame, TitlesAreCutToThirtyOneCharacters) {
    Battle b(2);
    // A null title is stored like an empty one. The last row has 40 characters and keeps the first
    // 31.
    const struct {
        const char *title;
        const char *stored;
    } cases[] = {{nullptr, ""},
                 {"", ""},
                 {"Ten chars.", "Ten chars."},
                 {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"}};
    for (const auto &c : cases) {
        const Bytes b32 = image(c.title);
        EXPECT_STREQ(reinterpret_cast<const char *>(b32.data()), c.stored);
        // Byte 31 ends the title field and must stay 0, or the title would run on into the header
        // when read as a C string.
        EXPECT_EQ(b32[31], 0);
    }
    const fs::path shortfile = b.dir / "short";
    // 31 bytes is one short of the title field, so there is no whole title to return.
    fx::write_file(shortfile, filled(31, 'x'));
    char title[33];
    EXPECT_EQ(sav_read_title(shortfile.c_str(), title), -1);
    EXPECT_EQ(sav_read_title((b.dir / "absent").c_str(), title), -1);
}

TEST(SaveGame, DamagedOrForeignSavesAreRefusedWithTheGameUntouched) {
    Battle b;
    const Bytes good = image();
    ASSERT_EQ(sav_check_memory(good.data(), good.size(), 0), SAV_OK);
    // The coded regions' sizes, to cut inside each.
    size_t used1 = 0, used2 = 0;
    {
        static EngineRegion1 r1;
        static EngineRegion2 r2;
        // The good image is decoded once just to learn how many coded bytes each region takes; the
        // decoded copies are not used further.
        ASSERT_EQ(sav_rle_read(good.data() + REGIONS_AT, good.size() - REGIONS_AT, &used1, &r1, sizeof r1),
                  0);
        ASSERT_EQ(sav_rle_read(good.data() + REGIONS_AT + used1, good.size() - REGIONS_AT - used1, &used2,
                               &r2, sizeof r2),
                  0);
    }
    const size_t crc_at = REGIONS_AT + used1 + used2;
    // Confirms that the checksum follows region 2 directly and that nothing comes after it. The
    // cuts below rely on these offsets.
    ASSERT_EQ(crc_at + 4, good.size());

    const auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + long(n)); };
    // Overwrites a 32-bit field, low byte first. With `crc` true the checksum is made good, so the
    // value itself must cause the refusal. With `crc` false it is left wrong, and the header rows
    // still expect SAV_OTHER_BUILD, so the header has to be judged before the checksum.
    const auto with_u32 = [&](size_t at, uint32_t v, bool crc) {
        Bytes x = good;
        for (int i = 0; i < 4; ++i) x[at + size_t(i)] = uint8_t(v >> (8 * i));
        if (crc) fix_crc(x);
        return x;
    };
    const auto flipped = [&](size_t at) {
        Bytes x = good;
        x[at] ^= 0x10;
        return x;
    };
    const int u = slot_of(0), enemy = slot_of(1);
    ASSERT_GE(u, 0);
    ASSERT_GE(enemy, 0);
    // Edits the first used unit of player 0, so each unit row breaks a unit that really takes part
    // in the game.
    const auto unit = [u](std::function<void(Unit &)> f) {
        return hostile_image([u, f](EngineRegion1 &, EngineRegion2 &r) { f(r.units.units[u]); });
    };
    const auto region = [](std::function<void(EngineRegion1 &, EngineRegion2 &)> f) {
        return hostile_image(f);
    };
    // A {0,0} record in place of region 1's first record, the checksum made good.
    Bytes zero_record = good;
    // These four bytes are the head of the first record. With both counts 0 the record fills
    // nothing, and decoding has to stop there instead of taking the old literals for the next
    // head.
    zero_record[REGIONS_AT] = zero_record[REGIONS_AT + 1] = zero_record[REGIONS_AT + 2] =
        zero_record[REGIONS_AT + 3] = 0;
    fix_crc(zero_record);
    const size_t session = SAV_PREFIX_BYTES;

    // SAV_OTHER_BUILD is for a header that does not match this build; cuts, a wrong checksum and
    // impossible values are SAV_DAMAGED. Many values sit just past their limit. Where 601 is
    // refused, as in the ground layer, the field holds the slot plus one, so 601 names slot 600;
    // passenger seats and list heads hold the plain slot, and 600 is already too high.
    const struct {
        const char *what;
        Bytes bytes;
        int result;
    } cases[] = {
        {"empty file", {}, SAV_DAMAGED},
        {"cut in the title", cut(20), SAV_DAMAGED},
        {"cut in the header", cut(60), SAV_DAMAGED},
        {"cut in the session block", cut(SAV_PREFIX_BYTES + 100), SAV_DAMAGED},
        {"cut after the session block", cut(REGIONS_AT), SAV_DAMAGED},
        {"cut in region 1", cut(REGIONS_AT + used1 / 2), SAV_DAMAGED},
        {"cut in region 2", cut(REGIONS_AT + used1 + used2 / 2), SAV_DAMAGED},
        {"cut before the checksum", cut(crc_at), SAV_DAMAGED},
        {"cut in the checksum", cut(crc_at + 2), SAV_DAMAGED},
        {"a byte after the checksum", cat({good, {0}}), SAV_DAMAGED},
        {"bad magic", with_u32(32, 0x5653565b, false), SAV_OTHER_BUILD},
        {"older version", with_u32(36, SAV_VERSION - 1, false), SAV_OTHER_BUILD},
        {"region 1 size", with_u32(40, 80, false), SAV_OTHER_BUILD},
        {"region 2 size", with_u32(44, uint32_t(sizeof(EngineRegion2) + 16), false), SAV_OTHER_BUILD},
        {"session block size", with_u32(48, 9216, false), SAV_OTHER_BUILD},
        {"front-end block of the other edition", with_u32(52, 52, false), SAV_OTHER_BUILD},
        {"flipped byte in the session block", flipped(session + 70), SAV_DAMAGED},
        {"flipped byte in region 2", flipped(REGIONS_AT + used1 + used2 / 2), SAV_DAMAGED},
        {"flipped checksum", flipped(crc_at + 1), SAV_DAMAGED},
        {"{0,0} record", zero_record, SAV_DAMAGED},
        {"ring count 65", with_u32(session + offsetof(SessionBlock, ring_count), 65, true), SAV_DAMAGED},
        {"ring head -1", with_u32(session + offsetof(SessionBlock, ring_head), uint32_t(-1), true),
         SAV_DAMAGED},
        {"speed 7", with_u32(session + offsetof(SessionBlock, speed), 7, true), SAV_DAMAGED},
        {"region 1 marker", region([](EngineRegion1 &r, EngineRegion2 &) { r.start_marker = 0; }),
         SAV_DAMAGED},
        {"region 2 start marker", region([](EngineRegion1 &, EngineRegion2 &r) { r.start_marker ^= 1; }),
         SAV_DAMAGED},
        {"region 2 end marker", region([](EngineRegion1 &, EngineRegion2 &r) { r.end_marker = 0; }),
         SAV_DAMAGED},
        {"local player 8", region([](EngineRegion1 &r, EngineRegion2 &) { r.local_player = 8; }),
         SAV_DAMAGED},
        {"unit cap 601", region([](EngineRegion1 &r, EngineRegion2 &) { r.unit_cap = 601; }), SAV_DAMAGED},
        {"step countdown 7", region([](EngineRegion1 &r, EngineRegion2 &) { r.step_countdown = 7; }),
         SAV_DAMAGED},
        {"map side 40", region([](EngineRegion1 &, EngineRegion2 &r) { r.map_meta.map_size = 40; }),
         SAV_DAMAGED},
        {"era 4", region([](EngineRegion1 &, EngineRegion2 &r) { r.map_meta.map_era = 4; }), SAV_DAMAGED},
        {"ground layer names slot 600",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.map_layers.ground_units[5] = 601; }), SAV_DAMAGED},
        {"player kind 8", region([](EngineRegion1 &, EngineRegion2 &r) { r.players.kind[3] = 8; }),
         SAV_DAMAGED},
        {"unit type 110", unit([](Unit &x) { x.type = 110; }), SAV_DAMAGED},
        {"unit owner 16", unit([](Unit &x) { x.owner = 16; }), SAV_DAMAGED},
        {"unit on another owner's list", unit([](Unit &x) { x.owner = 5; }), SAV_DAMAGED},
        {"unit action 61", unit([](Unit &x) { x.action = 61; }), SAV_DAMAGED},
        {"unit pending 61", unit([](Unit &x) { x.pending = 61; }), SAV_DAMAGED},
        {"path position 21", unit([](Unit &x) { x.path_pos = 21; }), SAV_DAMAGED},
        {"target 601", unit([](Unit &x) { x.target = 601; }), SAV_DAMAGED},
        {"attacker 601", unit([](Unit &x) { x.attacker = 601; }), SAV_DAMAGED},
        {"link 601", unit([](Unit &x) { x.ai_link = 601; }), SAV_DAMAGED},
        {"queue link 601", unit([](Unit &x) { x.bq_next = 601; }), SAV_DAMAGED},
        {"container 601", unit([](Unit &x) { x.aux_pos = 601; }), SAV_DAMAGED},
        {"passenger seat 600", unit([](Unit &x) { x.passengers[2] = 600; }), SAV_DAMAGED},
        {"tile off the map", unit([](Unit &x) { x.tx = 32; }), SAV_DAMAGED},
        {"script position past the scripts", unit([](Unit &x) { x.anim_pos = ANIM_SCRIPT_MAX + 1; }),
         SAV_DAMAGED},
        {"owner list in a cycle", unit([u](Unit &x) { x.next = uint16_t(u); }), SAV_DAMAGED},
        {"list count off by one",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.unit_pool.player_unit_slots[0] += 1; }),
         SAV_DAMAGED},
        {"list head past the table",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.units.player_units_head[1] = 600; }), SAV_DAMAGED},
        {"depth list count 601",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.unit_pool.zlist_count = 601; }), SAV_DAMAGED},
        {"depth list names a slot twice", region([](EngineRegion1 &, EngineRegion2 &r) {
             // The repeated entry is still a slot inside the table, so a range check alone would
             // let it pass.
             r.unit_pool.zlist_units[1] = r.unit_pool.zlist_units[0];
         }),
         SAV_DAMAGED},
        {"effect source 601", region([](EngineRegion1 &, EngineRegion2 &r) {
             // This row and the next two set the status themselves, so the result does not depend
             // on what the battle left in the record.
             r.effects.records[0].status = 0;
             r.effects.records[0].source = 601;
         }),
         SAV_DAMAGED},
        {"effect target 601", region([](EngineRegion1 &, EngineRegion2 &r) {
             r.effects.records[0].status = 0;
             r.effects.records[0].target = 601;
         }),
         SAV_DAMAGED},
        {"effect kind 32", region([](EngineRegion1 &, EngineRegion2 &r) {
             r.effects.records[0].status = 0;
             r.effects.records[0].kind = 32;
         }),
         SAV_DAMAGED},
        {"selection 601", region([](EngineRegion1 &, EngineRegion2 &r) { r.selections.units[2][3] = 601; }),
         SAV_DAMAGED},
        {"script size past its buffer",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.anim.script_size = ANIM_SCRIPT_MAX + 1; }),
         SAV_DAMAGED},
        {"current animated unit 601",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.anim.current_unit = 601; }), SAV_DAMAGED},
        {"path search unit 601", region([](EngineRegion1 &, EngineRegion2 &r) { r.path_search.unit = 601; }),
         SAV_DAMAGED},
        {"scenario text without its end",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.scenario.description[SCENARIO_DESC_BYTES] = 'x'; }),
         SAV_DAMAGED},
        {"fog switch 2", region([](EngineRegion1 &, EngineRegion2 &r) { r.fog.fog_enabled = 2; }),
         SAV_DAMAGED},
        {"mine off the map", region([](EngineRegion1 &, EngineRegion2 &r) {
             // The first value, 32, is off the map, like tx = 32 in the unit row above. The next
             // row keeps the place at 3, 3 and breaks the life instead.
             r.spells.mines[4] = {32, 3, 100};
         }),
         SAV_DAMAGED},
        {"mine life past a new mine's", region([](EngineRegion1 &, EngineRegion2 &r) {
             r.spells.mines[4] = {3, 3, MINE_LIFE + 1};
         }),
         SAV_DAMAGED},
        {"goal state 36", region([](EngineRegion1 &, EngineRegion2 &r) { r.objective.state = 36; }),
         SAV_DAMAGED},
        {"objective 4", region([](EngineRegion1 &, EngineRegion2 &r) { r.objective.objective = 4; }),
         SAV_DAMAGED},
        {"objective 36", region([](EngineRegion1 &, EngineRegion2 &r) { r.objective.objective = 36; }),
         SAV_DAMAGED},
        {"goal countdown past its longest",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.objective.countdown = GOAL_DEMO_END + 1; }),
         SAV_DAMAGED},
        {"computer-player script size past its buffer",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.ai.script_size = AI_SCRIPT_MAX + 1; }),
         SAV_DAMAGED},
        {"computer-player script position past the scripts", region([](EngineRegion1 &, EngineRegion2 &r) {
             // The wait field is cleared so that the case does not depend on what the battle left
             // there. The record is addressed by byte offsets, hence memset and memcpy instead of
             // member access.
             std::memset(r.ai.players[1] + AIREC_WAIT, 0, 4);
             // The limit is the size of the scripts now loaded, not of their buffer: with a
             // script_size of 200 the position would be 201.
             const uint32_t pc = r.ai.script_size + 1;
             std::memcpy(r.ai.players[1] + AIREC_PC, &pc, 4);
         }),
         SAV_DAMAGED},
        {"building slot of a computer's site", unit([](Unit &x) {
             // The task is set together with the slot because the slot number is judged for a unit
             // that works on a building site. AI_BUILD_SLOTS itself is one past the last index.
             x.ai_task = AITASK_FARM_SITE;
             x.ai_build_slot = AI_BUILD_SLOTS;
         }),
         SAV_DAMAGED},
        {"commanding player 9",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.ctl.commanding_player = 9; }), SAV_DAMAGED},
        {"threat map wider than its blocks", region([](EngineRegion1 &, EngineRegion2 &r) {
             r.ai_army.threat_width = r.ai_army.threat_height = AI_THREAT_SIDE + 1;
         }),
         SAV_DAMAGED},
        {"threat block held by player 9",
         region([](EngineRegion1 &, EngineRegion2 &r) { r.ai_army.threat[0].dominant = 9; }), SAV_DAMAGED},
        {"army countdown 0", region([](EngineRegion1 &, EngineRegion2 &r) { r.ai_army.army_countdown = 0; }),
         SAV_DAMAGED},
    };
    // Taken after the table is built, because building its rows changes the live regions for a
    // moment.
    const uint64_t before = state_hash();
    for (const auto &c : cases) {
        // Check and load must give the same answer for an image, and the hash is compared after
        // every row, so a load that changed something before refusing is tied to its case.
        EXPECT_EQ(sav_check_memory(c.bytes.data(), c.bytes.size(), 0), c.result) << c.what;
        EXPECT_EQ(sav_load_memory(c.bytes.data(), c.bytes.size(), nullptr, 0), c.result) << c.what;
        EXPECT_EQ(state_hash(), before) << c.what;
    }
    // A caller's block size that only matches the header's when cut to 32 bits.
    EXPECT_EQ(sav_check_memory(good.data(), good.size(), size_t(1) << 32), SAV_OTHER_BUILD);
    // The low 32 bits of 2^32 are all 0, which equals the block size in this header, so the sizes
    // have to be compared at full width. The null block pointer also means the refusal must come
    // before any copying.
    EXPECT_EQ(sav_load_memory(good.data(), good.size(), nullptr, size_t(1) << 32), SAV_OTHER_BUILD);
    std::vector<uint8_t> huge;
    // One byte more than 2^20 is too large for a front-end block. The refusal has to rest on the
    // size alone, since `good` need not hold that many bytes. sav_size reports the same case as 0,
    // which is therefore not a usable length.
    EXPECT_EQ(sav_build(huge, "x", good.data(), (size_t(1) << 20) + 1), -1);
    EXPECT_EQ(sav_size((size_t(1) << 20) + 1), 0u);
    // The same through files; a file that cannot be read says so.
    const fs::path path = b.dir / "damaged.zvs";
    fx::write_file(path, cut(crc_at));
    EXPECT_EQ(sav_check(path.c_str(), 0), SAV_DAMAGED);
    EXPECT_EQ(sav_load(path.c_str(), nullptr, 0), SAV_DAMAGED);
    EXPECT_EQ(sav_check((b.dir / "absent").c_str(), 0), SAV_UNREADABLE);
    EXPECT_EQ(sav_load((b.dir / "absent").c_str(), nullptr, 0), SAV_UNREADABLE);
    // Must come before the good image is loaded, as a successful load changes the refresh
    // counters.
    EXPECT_EQ(state_hash(), before);
    // The good image still loads after all that.
    EXPECT_EQ(sav_load_memory(good.data(), good.size(), nullptr, 0), SAV_OK);
}

TEST(SaveGame, FailedWriteKeepsTheOldSave) {
    Battle b;
    const fs::path path = b.dir / "slot.zvs";
    ASSERT_EQ(sav_write(path.c_str(), "old", nullptr, 0), 0);
    const Bytes old = fx::read_file(path);
    // Moves the game on, so a new save would differ from the old one in its regions as well as in
    // its title.
    Battle::run(50);
    // Has to be the very name sav_write uses for its temporary file, or the link below would not
    // be in its way.
    const fs::path temp = path.string() + ".tmp";
    if (fs::exists("/dev/full")) {
        // The temporary file lands on a full disk.
        fs::create_symlink("/dev/full", temp);
        // /dev/full can be opened, but writing to it reports a full disk, so the failure comes
        // while the data is being written and before the old save is replaced.
        EXPECT_EQ(sav_write(path.c_str(), "new", nullptr, 0), -1);
        EXPECT_EQ(fx::read_file(path), old);
        // symlink_status looks at the link itself and not at the device behind it, so this tests
        // that the temporary name was removed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    } else {
        // A system without the device fails the test instead of passing with this case left out.
        ADD_FAILURE() << "/dev/full is missing: the full-disk case is not tested";
    }
    // The rename cannot replace a folder: the temporary file goes, nothing else changes.
    const fs::path folder = b.dir / "folder.zvs";
    // The inner folder makes the target non-empty and serves as the witness that its contents
    // survive.
    fs::create_directories(folder / "inside");
    EXPECT_EQ(sav_write(folder.c_str(), "new", nullptr, 0), -1);
    EXPECT_FALSE(fs::exists(folder.string() + ".tmp"));
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // A folder that does not exist.
    EXPECT_EQ(sav_write((b.dir / "none" / "slot.zvs").c_str(), "new", nullptr, 0), -1);
    EXPECT_EQ(sav_write(nullptr, "new", nullptr, 0), -1);
    // A later write over the old save succeeds and replaces it.
    ASSERT_EQ(sav_write(path.c_str(), "new", nullptr, 0), 0);
    // The same path that kept its old bytes through the failure now has new ones, so the failed
    // attempt left nothing behind that blocks a later save.
    EXPECT_NE(fx::read_file(path), old);
    EXPECT_EQ(sav_check(path.c_str(), 0), SAV_OK);
}
