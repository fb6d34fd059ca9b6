// The 8-bit graphics layer: golden pixel grids of raw and run-length frames,
// flipped and clipped, images and rectangles; the palette, its cycling, the
// colour matching with its weights and ties, the player-colour and remap
// tables; fonts and text; hostile sprite and font entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pc/arc.h"
#include "pc/gfx.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/tempdir.h"

namespace {

using fx::Bytes;
using Grid = std::vector<std::string>;

// The untouched surface: shown as '.', so that a written index 0 shows as '0'.
constexpr uint8_t GROUND = 200;

// Fills the whole surface with GROUND and undoes any clip an earlier test or loop pass left in the
// globals. Since it resets the clip, a test must set gfx_clip after this call, not before.
void fresh_frame() {
    std::memset(pc_frame, GROUND, sizeof pc_frame);
    gfx_target = pc_frame;
    gfx_reset_clip();
}

// GROUND as '.', 0-9 as digits, 10-35 as letters, others '#'.
Grid grid(int x, int y, int w, int h) {
    // The rectangle is not clipped here, so the caller must keep it inside the surface. A pixel
    // drawn in colour 200 would look untouched, so test art has to avoid that index.
    Grid out;
    for (int r = y; r < y + h; ++r) {
        std::string row;
        for (int c = x; c < x + w; ++c) {
            const int v = pc_frame[r * GFX_W + c];
            row += v == GROUND ? '.' : v < 10 ? char('0' + v) : v < 36 ? char('a' + v - 10) : '#';
        }
        out.push_back(row);
    }
    return out;
}

// Grids use '.' for transparent in frame pictures too.
fx::Pixels pic(const Grid &rows) {
    // A digit stands for the palette index of the same value. A '.' is kept apart from index 0:
    // run-length sheets skip such a pixel, while raw sheets store it as 0 and draw it.
    return fx::pixels_from(rows, "0123456789");
}

// Keeps the encoded entry and the sheet opened over it together, because the draw calls receive
// just the sheet and need the bytes to stay alive. A copy would have its own bytes while its sheet
// was still the one opened over the first buffer.
struct Sheet {
    Bytes bytes;
    SpriteSheet s{};
    explicit Sheet(Bytes b) : bytes(std::move(b)) {
        // EXPECT is used because ASSERT returns from the enclosing function and does not compile
        // in a constructor. A failed open is therefore reported and the test goes on.
        EXPECT_EQ(gfx_sprite_open(&s, bytes.data(), uint32_t(bytes.size())), 0);
    }
};

Sheet make_sheet(bool rle, uint16_t width, uint16_t height, const std::vector<fx::FrameSpec> &frames) {
    return Sheet(rle ? fx::sprite_sheet_rle(width, height, frames)
                     : fx::sprite_sheet_raw(width, height, frames));
}

// Sets the palette from 8-bit colours (each component must be a 6-bit value x 4).
void set_palette8(const std::vector<std::pair<int, PcColour>> &entries) {
    // Indices missing from the list turn black, since all 256 entries are replaced. The values
    // pass through 6 bits and are expanded again, so 252 is sent as 63 and ends up as 255, not
    // 252.
    Bytes p(768, 0);
    for (auto &[i, c] : entries) {
        p[size_t(3 * i)] = uint8_t(c.r >> 2);
        p[size_t(3 * i + 1)] = uint8_t(c.g >> 2);
        p[size_t(3 * i + 2)] = uint8_t(c.b >> 2);
    }
    gfx_set_palette(p.data(), 0, 256);
}

bool same(const PcColour &a, const PcColour &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

// A 3 x 2 frame at x offset 1 in a 6-wide box, with a transparent pixel.
TEST(PcGfxFrames, RawAndRunLengthFlippedAndClipped) {
    // The box is 6 wide, so flipping moves the 3-wide frame from column 1 to column 6 - 1 - 3 = 2.
    // Drawing and reading back both start at y 9, so the blank first row of each picture is the
    // frame's y offset of 1.
    const fx::FrameSpec frame{1, 1, 3, 2, pic({"12.", "345"})};
    struct Case {
        const char *what;
        bool rle;
        int flip;
        GfxClip clip;
        int x;
        Grid want; // 6 x 3 from (10, 10)
    };
    // A clip is left, top, right, bottom, with the right edge exclusive: right12 leaves columns 10
    // and 11 of the box, so just the frame's first column at 11 survives. The left edge is
    // inclusive, so left12 still draws column 12.
    const GfxClip all = {0, 0, GFX_W, GFX_H}, left12 = {12, 0, GFX_W, GFX_H}, right12 = {0, 0, 12, GFX_H};
    const Case cases[] = {
        {"raw", false, 0, all, 10, {"......", ".120..", ".345.."}},
        {"raw flipped: mirrored in the sheet box", false, 1, all, 10, {"......", "..021.", "..543."}},
        {"run-length keeps the transparent pixel", true, 0, all, 10, {"......", ".12...", ".345.."}},
        {"run-length flipped", true, 1, all, 10, {"......", "...21.", "..543."}},
        {"raw, left edge clipped", false, 0, left12, 10, {"......", "..20..", "..45.."}},
        {"raw flipped, left edge clipped", false, 1, left12, 10, {"......", "..021.", "..543."}},
        {"run-length, left edge clipped", true, 0, left12, 10, {"......", "..2...", "..45.."}},
        {"run-length flipped, left edge clipped",
         true,
         1,
         {13, 0, GFX_W, GFX_H},
         10,
         {"......", "...21.", "...43."}},
        {"run-length flipped, right edge clipped",
         true,
         1,
         {0, 0, 14, GFX_H},
         10,
         {"......", "...2..", "..54.."}},
        {"raw, right edge clipped", false, 0, right12, 10, {"......", ".1....", ".3...."}},
    };
    for (const Case &c : cases) {
        fresh_frame();
        Sheet sh = make_sheet(c.rle, 6, 3, {frame});
        // Opening gets nothing but the bytes, so this checks that it tells the two encodings apart
        // before the picture is judged.
        EXPECT_EQ(sh.s.raw, c.rle ? 0 : 1) << c.what;
        // Has to follow fresh_frame, which resets the clip.
        gfx_clip = c.clip;
        gfx_draw_frame(&sh.s, 0, c.x, 9, c.flip, nullptr);
        EXPECT_EQ(grid(10, 9, 6, 3), c.want) << c.what;
    }
}

// With the frame as wide as its sheet box the mirrored offset is 4 - 0 - 4 = 0, so the pixels
// reverse without moving.
TEST(PcGfxFrames, AFullWidthFrameFlipsInPlaceAndTheSurfaceEdgeClips) {
    const fx::FrameSpec frame{0, 0, 4, 1, pic({"1234"})};
    for (bool rle : {false, true}) {
        fresh_frame();
        Sheet sh = make_sheet(rle, 4, 1, {frame});
        gfx_draw_sprite(&sh.s, 0, 20, 0, 1, nullptr);
        EXPECT_EQ(grid(20, 0, 4, 1), Grid{"4321"}) << rle;
        // Half off the surface's left edge, and a clip reaching outside the surface.
        gfx_clip = {-100, -100, 2000, 2000};
        // At x -2 the pixels 1 and 2 fall off the left edge and 3 and 4 land in columns 0 and 1.
        // The clip would let all four through, so the surface bounds have to apply as well;
        // otherwise the write would start at the end of row 4.
        gfx_draw_sprite(&sh.s, 0, -2, 5, 0, nullptr);
        gfx_draw_sprite(&sh.s, 0, GFX_W - 1, GFX_H - 1, 0, nullptr);
        EXPECT_EQ(grid(0, 5, 3, 1), Grid{"34."}) << rle;
        EXPECT_EQ(grid(GFX_W - 2, GFX_H - 1, 2, 1), Grid{".1"}) << rle;
    }
    // A frame of width or height 0 draws nothing, whatever its data says.
    for (bool rle : {false, true}) {
        Bytes b = rle ? fx::sprite_sheet_rle(4, 4, {{0, 0, 4, 1, pic({"1234"})}})
                      : fx::sprite_sheet_raw(4, 4, {{0, 0, 4, 1, pic({"1234"})}});
        for (int field : {2, 3}) {
            Bytes z = b;
            // The first frame record starts at byte 6 with x, y, width and height, one byte each,
            // so fields 2 and 3 are the width and the height. Working on a copy keeps the other
            // field intact.
            z[size_t(6 + field)] = 0;
            SpriteSheet s;
            ASSERT_EQ(gfx_sprite_open(&s, z.data(), uint32_t(z.size())), 0);
            // Opening judges the encoding from the bytes, which the zeroed field has just changed.
            // Setting the flag by hand makes sure that each drawing path meets the empty frame.
            s.raw = rle ? 0 : 1;
            fresh_frame();
            gfx_draw_frame(&s, 0, 0, 0, 0, nullptr);
            EXPECT_EQ(grid(0, 0, 4, 1), Grid{"...."}) << rle << " field " << field;
        }
    }
}

TEST(PcGfxFrames, RemapTablesApplyToRawFillsAndLiterals) {
    uint8_t remap[256];
    // Index 0 maps to itself, so a transparent pixel stored as 0 in a raw sheet still comes out as
    // 0. The others move up by one, and 255 wraps to 0.
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t(i == 0 ? 0 : i + 1);
    const fx::FrameSpec frame{0, 0, 6, 1, pic({"1.2222"})}; // a literal and a fill
    for (bool rle : {false, true}) {
        fresh_frame();
        Sheet sh = make_sheet(rle, 6, 1, {frame});
        gfx_draw_frame(&sh.s, 0, 0, 0, 0, remap);
        // Both pictures differ in the second pixel alone: the run-length frame skips it and the
        // ground shows, while the raw frame looks up 0 and writes 0.
        EXPECT_EQ(grid(0, 0, 6, 1), Grid{rle ? "2.3333" : "203333"}) << rle;
    }
}

TEST(PcGfxFrames, LongRunsAreSplitAndDrawWhole) {
    // 130 transparent, 100 of colour 5, then 20 literals: every run is longer
    // than one control byte holds.
    fx::Pixels row(130, -1);
    row.insert(row.end(), 100, 5);
    // The values count from 1 to 9 and start again, so no two neighbours are equal and the stretch
    // holds nothing to fill.
    for (int i = 0; i < 20; ++i) row.push_back(1 + i % 9);
    const Bytes ctl = fx::rle_row(row);
    // A set high bit marks a skip and the low seven bits hold its length, so 130 transparent
    // pixels need 127 and then 3 more.
    EXPECT_EQ(ctl[0], 0x80 | 127) << "skips split at 127";
    // The row is 130 + 100 + 20 = 250 pixels, which still fits the record's one-byte width.
    // Anything above 255 would be cut off by the cast.
    const fx::FrameSpec frame{0, 0, uint8_t(row.size()), 1, row};
    fresh_frame();
    // Lays a known colour under the row so that skipped pixels can be checked: they must still
    // read 9. It has to come after fresh_frame, which would overwrite it.
    std::memset(pc_frame, 9, 300);
    Sheet sh = make_sheet(true, uint16_t(row.size()), 1, {frame});
    gfx_draw_frame(&sh.s, 0, 0, 0, 0, nullptr);
    for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(pc_frame[i], row[i] < 0 ? 9 : row[i]) << i;
}

TEST(PcGfxFrames, OpeningPicksRawOrRunLengthAndRefusesShortHeaders) {
    const fx::FrameSpec a{0, 0, 2, 2, pic({"12", "34"})}, b{0, 0, 3, 1, pic({"555"})};
    Sheet raw = make_sheet(false, 4, 4, {a, b});
    EXPECT_EQ(raw.s.raw, 1);
    EXPECT_EQ(raw.s.count, 2);
    Sheet rle = make_sheet(true, 4, 4, {a, b});
    EXPECT_EQ(rle.s.raw, 0);
    SpriteSheet s;
    // One byte less than the 6-byte header that precedes the frame records.
    const Bytes five(5, 0);
    EXPECT_EQ(gfx_sprite_open(&s, five.data(), 5), -1);
    EXPECT_EQ(gfx_sprite_open(&s, nullptr, 100), -1);
    Bytes claim = raw.bytes;
    // The count is the 16-bit value at byte 0. At 8 bytes a record, 200 of them need 6 + 1600
    // bytes, far more than this two-frame entry has.
    fx::put_u16(claim, 0, 200); // 200 records do not fit
    EXPECT_EQ(gfx_sprite_open(&s, claim.data(), uint32_t(claim.size())), -1);
    EXPECT_EQ(s.count, 0) << "a failed open draws nothing";
    fresh_frame();
    gfx_draw_frame(&s, 0, 0, 0, 0, nullptr);
    // The sheet holds frames 0 and 1, so 2 is the first index past the end. This and -1 must be
    // ignored rather than read as records.
    gfx_draw_frame(&raw.s, 2, 0, 0, 0, nullptr);
    gfx_draw_frame(&raw.s, -1, 0, 0, 0, nullptr);
    EXPECT_EQ(grid(0, 0, 4, 4), (Grid{"....", "....", "....", "...."}));
}

// Frames whose data leaves the entry draw nothing or stop at its end; runs
// of zero length cannot hold the walk.
TEST(PcGfxFrames, HostileFramesStayInsideTheirEntry) {
    const fx::FrameSpec frame{0, 0, 8, 4, pic({"12345678", "12345678", "11111111", "22222222"})};
    struct Case {
        const char *what;
        bool rle;
        std::function<void(Bytes &)> spoil;
    };
    // The cases rely on the entry's layout: a 6-byte header, one 8-byte record whose data offset
    // is at byte 10, then for run-length data four 16-bit row offsets from byte 14 and the row
    // streams from byte 22. Cutting to 6 + 8 + 5 bytes leaves two and a half row offsets.
    const Case cases[] = {
        {"raw data cut short", false, [](Bytes &b) { b.resize(b.size() - 1); }},
        {"frame offset at the end", false, [](Bytes &b) { fx::put_u32(b, 10, uint32_t(b.size())); }},
        {"row offsets cut off", true, [](Bytes &b) { b.resize(6 + 8 + 5); }},
        {"row offset past the end", true, [](Bytes &b) { fx::put_u16(b, 14 + 2, 0xFFFF); }},
        {"literal run past the end", true,
         [](Bytes &b) {
             b.resize(b.size() - 2);
             b.back() = 0x3F;
         }},
        {"fill colour missing", true, [](Bytes &b) { b.back() = 0x45; }},
        {"zero skips and zero fills", true,
         [](Bytes &b) {
             // The row offsets before byte 22 stay whole, so the walk still reaches the streams.
             // Both 0x80 and 0x40 carry a count of 0, so the column never advances and the end of
             // the data has to stop the loop.
             for (size_t i = 14 + 8; i < b.size(); ++i) b[i] = (i & 1) ? 0x80 : 0x40;
         }},
        {"zero literal runs", true,
         [](Bytes &b) {
             // A zero byte is a literal run of no pixels: it consumes itself and draws nothing, so
             // again the end of the data must end the row.
             for (size_t i = 14 + 8; i < b.size(); ++i) b[i] = 0;
         }},
    };
    for (const Case &c : cases) {
        Bytes b = c.rle ? fx::sprite_sheet_rle(8, 4, {frame}) : fx::sprite_sheet_raw(8, 4, {frame});
        c.spoil(b);
        // A copy of exactly the entry's size, so any read past it is caught.
        auto *exact = static_cast<uint8_t *>(std::malloc(b.size()));
        std::memcpy(exact, b.data(), b.size());
        SpriteSheet s;
        fresh_frame();
        // Refusing a spoiled entry and opening it are both accepted. What matters is that drawing
        // it, plain or flipped, returns and stays within the block; the resulting picture is not
        // compared.
        if (gfx_sprite_open(&s, exact, uint32_t(b.size())) == 0) {
            // Spoiled bytes may be taken for the other encoding, so the flag is forced to keep
            // each case on the drawing path it was built for.
            s.raw = c.rle ? 0 : 1;
            for (int flip : {0, 1}) gfx_draw_frame(&s, 0, 3, 3, flip, nullptr);
        }
        // Must wait until the draws are done, since the sheet was opened over this block.
        std::free(exact);
        SUCCEED() << c.what;
    }
}

TEST(PcGfxShapes, RectanglesAndImagesClipAndEmptyOnesDrawNothing) {
    fresh_frame();
    gfx_clip = {2, 1, 8, 5};
    // Covers columns 0 to 4 and rows 0 to 2, of which the clip leaves columns 2 to 4 and rows 1 to
    // 2.
    gfx_fill_rect(0, 0, 5, 3, 1);
    // The outline spans columns 4 to 9 and rows 2 to 5. Its right side at 9 and its bottom at 5
    // lie outside the clip, so the top edge up to column 7 and the left edge down to row 4 remain.
    // They must not be replaced by new edges along the clip.
    gfx_draw_rect(4, 2, 6, 4, 2);
    gfx_fill_rect(6, 0, 0, 5, 3);
    gfx_fill_rect(6, 0, 5, 0, 3);
    EXPECT_EQ(grid(0, 0, 10, 6), (Grid{
                                     "..........",
                                     "..111.....",
                                     "..112222..",
                                     "....2.....",
                                     "....2.....",
                                     "..........",
                                 }));
    fresh_frame();
    const Bytes img = fx::raw_image(3, 2, {1, 2, 3, 4, 5, 6});
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t((i + 3) & 255);
    // At x -1 the first image column is lost, so each row starts with its second pixel: 2 3 and 5
    // 6. The remapped copy at x 4 shows every index raised by 3.
    gfx_blit_image(img.data(), uint32_t(img.size()), -1, 0);
    gfx_blit_image_remap(img.data(), uint32_t(img.size()), 4, 0, remap);
    gfx_blit_image(img.data(), uint32_t(img.size() - 1), 0, 3); // one byte short: nothing
    gfx_blit_image(nullptr, 0, 0, 3);
    const Bytes flat = fx::raw_image(3, 0, {});
    gfx_blit_image(flat.data(), uint32_t(flat.size()), 0, 3);
    // The last row stays blank because the three calls aimed at it, a truncated image, a null one
    // and one of height 0, must draw nothing.
    EXPECT_EQ(grid(0, 0, 8, 4), (Grid{"23..456.", "56..789.", "........", "........"}));
}

TEST(PcGfxPalette, ExpansionAndCycling) {
    Bytes p = fx::distinct_palette6();
    const int gen = palette_generation;
    gfx_set_palette(p.data(), 0, 256);
    EXPECT_EQ(palette_generation, gen + 1);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(pc_palette[i].r, fx::expand6(p[size_t(3 * i)])) << i;
        ASSERT_EQ(pc_palette[i].b, fx::expand6(p[size_t(3 * i + 2)])) << i;
    }
    EXPECT_EQ(gfx_expand6(0), 0);
    EXPECT_EQ(gfx_expand6(63), 255);
    // A plain multiplication by 4 would give 128 here and just 252 for 63. The expansion has to
    // reach the full 255.
    EXPECT_EQ(gfx_expand6(32), 130);
    // A set starting near the end stops at 255.
    const uint8_t two[6] = {1, 2, 3, 4, 5, 6};
    // Two colours are offered from index 255, but one entry is left. The second must be dropped
    // instead of being written past the table.
    gfx_set_palette(two, 255, 2);
    EXPECT_EQ(pc_palette[255].r, gfx_expand6(1));

    // Puts back entry 255, which the previous step changed, so that the snapshot holds the
    // distinct palette.
    gfx_set_palette(p.data(), 0, 256);
    PcColour before[256];
    std::memcpy(before, pc_palette, sizeof before);
    const int gen2 = palette_generation;
    // The counter is global and may hold a count from earlier calls. Starting at 0 makes the
    // fifteenth call the one that rotates the colours and returns the counter to 0.
    cycle_counter = 0;
    for (int call = 1; call <= 14; ++call) gfx_cycle_palette();
    EXPECT_EQ(std::memcmp(before, pc_palette, sizeof before), 0) << "calls 1 to 14 only count";
    gfx_cycle_palette();
    EXPECT_EQ(cycle_counter, 0u);
    EXPECT_EQ(palette_generation, gen2) << "cycling keeps the derived tables";
    // Two ranges turn by one place: each of 38 to 46 takes the colour above it and 47 takes the
    // old 38, and 240 to 244 do the same among themselves. Every other entry must be unchanged.
    for (int i = 0; i < 256; ++i) {
        int from = i;
        if (i >= 38 && i <= 46) from = i + 1;
        if (i == 47) from = 38;
        if (i >= 240 && i <= 243) from = i + 1;
        if (i == 244) from = 240;
        ASSERT_TRUE(same(pc_palette[i], before[from])) << i;
    }
}

TEST(PcGfxPalette, NearestColourWeightsAndTies) {
    // (100,100,100): entry 5 differs by 10 in red (3 x 100 = 300), entry 6 by
    // 12 in blue (2 x 144 = 288): the weights choose 6 though 5 is closer
    // by plain distance. Entries 8 and 9 tie exactly: the lower wins.
    std::vector<std::pair<int, PcColour>> e;
    for (int i = 0; i < 256; ++i) e.push_back({i, {252, 0, 252}});
    e[5].second = {112, 100, 100};
    e[6].second = {100, 100, 112};
    set_palette8(e);
    // Written straight into the table because set_palette8 would lose the low two bits of 110 and
    // expand the rest. No palette call follows, so the search has to read pc_palette as it stands.
    pc_palette[5] = {110, 100, 100};
    pc_palette[6] = {100, 100, 112};
    EXPECT_EQ(gfx_nearest_color(100, 100, 100), 6);
    pc_palette[8] = {20, 40, 60};
    pc_palette[9] = {20, 40, 60};
    // Both entries are 1 away in blue, so their distances are equal and the order of the search
    // decides.
    EXPECT_EQ(gfx_nearest_color(20, 40, 61), 8);
    pc_palette[0] = {0, 0, 0};
    EXPECT_EQ(gfx_nearest_color(0, 0, 0), 0) << "index 0 takes part";
}

TEST(PcGfxPalette, PlayerColourTables) {
    // The neutral colours sit exactly at index 0 and in the player block,
    // where they may not be chosen; near ones at 100, 101, 245, 246.
    std::vector<std::pair<int, PcColour>> e;
    for (int i = 0; i < 256; ++i) e.push_back({i, {0, 0, 252}});
    e[0].second = {252, 252, 72};
    e[220].second = {228, 204, 40};
    e[100].second = {248, 248, 72};
    e[101].second = {228, 200, 40};
    e[245].second = {204, 160, 20};
    e[246].second = {180, 116, 4};
    set_palette8(e);
    struct Case {
        // The low four bits count: 18 gives 2, and -1 and 31 both give 15. Of those, 0 to 7 choose
        // their own table, 15 shares table 7, and 8 to 14 fall back to table 0, which is why -8,
        // with low bits 8, gives 0.
        int colour;
        int table; // which table it selects
    };
    const Case cases[] = {{0, 0},  {1, 1},  {3, 3},  {6, 6},  {7, 7},  {8, 0},      {9, 0},  {10, 0}, {11, 0},
                          {12, 0}, {13, 0}, {14, 0}, {15, 7}, {-1, 7}, {16 + 2, 2}, {31, 7}, {-8, 0}};
    for (const Case &c : cases) {
        const uint8_t *t = gfx_player_color_table(c.colour);
        for (int i = 0; i < 256; ++i) {
            int want = i;
            if (i >= 208 && i <= 211) {
                // Each table moves the four base indices 208 to 211 to its own group of four:
                // table 1 gives 212 to 215 and table 6 gives 232 to 235. All other indices map to
                // themselves.
                if (c.table >= 1 && c.table <= 6) want = i + 4 * c.table;
                if (c.table == 7) want = (int[]){100, 101, 245, 246}[i - 208];
            }
            ASSERT_EQ(t[i], want) << "colour " << c.colour << " index " << i;
        }
    }
    // Rebuilt after a palette change, not before.
    const uint8_t *t7 = gfx_player_color_table(15);
    // These two lines change the local list alone. The palette in use is the old one until
    // set_palette8 runs, so the table must still name 100; after that, index 100 is blue and 102
    // is the best match.
    e[100].second = {0, 0, 252};
    e[102].second = {252, 252, 72};
    EXPECT_EQ(t7[208], 100);
    set_palette8(e);
    EXPECT_EQ(gfx_player_color_table(15)[208], 102);
}

TEST(PcGfxPalette, RemapTablesAvoidIndexZeroAndFollowTheBytes) {
    std::vector<std::pair<int, PcColour>> e;
    for (int i = 0; i < 256; ++i) e.push_back({i, {0, 252, 0}});
    e[0].second = {0, 0, 0};
    e[1].second = {40, 40, 40};
    e[2].second = {200, 0, 0};
    e[3].second = {8, 8, 8};
    e[4].second = {8, 8, 8};
    set_palette8(e);
    Bytes src(768, 0);
    auto put = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
        src[size_t(3 * i)] = r;
        src[size_t(3 * i + 1)] = g;
        src[size_t(3 * i + 2)] = b;
    };
    // Every source colour starts as the green that fills most of the palette, and the calls below
    // then override single entries, so this loop must come first.
    for (int i = 0; i < 256; ++i) put(i, 0, 63, 0);
    put(0, 0, 0, 0);  // black at 0: maps to 0
    put(5, 0, 0, 0);  // black elsewhere: nearest is 0, so the best of 1..255 (3, the lower of a tie)
    put(6, 50, 0, 0); // red: 2
    put(2, 50, 0, 0); // exactly entry 2's colour at 2: itself
    // 11 expands to about 44, closer to the 40 of entry 1 than to the 8 of entries 3 and 4.
    put(7, 11, 11, 11);
    const uint8_t *t = gfx_palette_remap_table(src.data(), 1);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[5], 3);
    EXPECT_EQ(t[6], 2);
    EXPECT_EQ(t[2], 2);
    EXPECT_EQ(t[7], 1);
    // Many entries hold this green, the lowest being 5. A search by lowest index would return 5,
    // so the entry's own index has to be tried first.
    EXPECT_EQ(t[100], 100) << "an exact match keeps its index";
    // The same buffer with other bytes is a different palette.
    put(6, 2, 2, 2);
    // The address and the slot are the same as before, so a table remembered by pointer alone
    // would still answer 2. The new colour equals entries 3 and 4, and the lower one wins.
    EXPECT_EQ(gfx_palette_remap_table(src.data(), 1)[6], 3);
    EXPECT_EQ(gfx_palette_remap_table(src.data(), 5), t) << "slot 5 is slot 1";
    EXPECT_EQ(gfx_palette_remap_table(nullptr, 0), nullptr);
}

namespace {

// A font over ' '..0xC1: 'A' a 3x2 glyph of shades 1-3 and 7, 'B' 2x1 at
// offset (1, 1), 0xC1 (a byte above 127) 1x1; other characters have no glyph.
Bytes test_font() {
    return fx::pc_font(' ', 0xC1, 6,
                       {{'A', 3, 2, 0, 0, {1, -1, 2, 3, 7, 1}},
                        {'B', 2, 1, 1, 1, {2, 2}},
                        {uint8_t(0xC1), 1, 1, 0, 0, {3}}});
}

// The copy comes from malloc and is not freed here: a successful take hands it to the slot, and
// the tests finish with gfx_free_fonts. The ASSERT leaves just this helper, so the calling test
// carries on after a failure.
void take_font(int slot, const Bytes &font) {
    auto *copy = static_cast<uint8_t *>(std::malloc(font.size()));
    std::memcpy(copy, font.data(), font.size());
    ASSERT_EQ(gfx_font_take(slot, copy, uint32_t(font.size())), 0);
}

// Text colours at known indices: shade k of style 0 at 1 + k (k = 1..4, 6),
// style 3's shade 2 at 9.
void text_palette() {
    // The filler colour is far from the text shades, so each shade finds its intended entry by
    // nearest match. Changing it could send shades to other indices and alter the golden grids.
    std::vector<std::pair<int, PcColour>> e;
    for (int i = 0; i < 256; ++i) e.push_back({i, {0, 252, 252}});
    e[0].second = {0, 0, 0};
    e[2].second = {252, 252, 252};
    e[3].second = {232, 232, 232};
    e[4].second = {200, 200, 200};
    e[5].second = {176, 176, 176};
    e[7].second = {140, 140, 140};
    e[9].second = {228, 24, 16};
    set_palette8(e);
}

} // namespace

TEST(PcGfxText, WidthsAndGoldenText) {
    take_font(3, test_font());
    // A glyph advances by its width plus one, so A takes 3 + 1 and B takes 2 + 1. B's x offset of
    // 1 moves its pixels but adds nothing to the advance.
    EXPECT_EQ(gfx_text_width(3, "AB"), 4 + 3);
    EXPECT_EQ(gfx_text_width(3, "A\x01\x1f"), 4) << "control codes take no room";
    EXPECT_EQ(gfx_text_width(3, "Az"), 4 + 3) << "no glyph: half the height";
    EXPECT_EQ(gfx_text_width(3, "\xC1"), 2) << "bytes above 127 are characters";
    EXPECT_EQ(gfx_text_width(4, "AB"), 0) << "empty slot";
    text_palette();
    fresh_frame();
    // The string is split after \x02 because a hex escape takes in every hex digit that follows,
    // and the B would become part of it. The result is the x after the last character, 13, not the
    // width.
    EXPECT_EQ(gfx_draw_text(3, 1, 1,
                            "A\x02"
                            "Bz\xC1",
                            0),
              1 + 4 + 3 + 3 + 2);
    EXPECT_EQ(grid(0, 0, 14, 4), (Grid{
                                     "..............",
                                     ".2.3.......4..",
                                     ".402..33......",
                                     "..............",
                                 }))
        << "shades through style 0; shade 7 writes index 0; the control code takes no room";
    fresh_frame();
    // Colour 8 under the text makes a skipped pixel visible. A's first pixel at column 1 is
    // clipped, its second is transparent and leaves the 8, and its third is shade 2, which style 3
    // puts at index 9.
    std::memset(pc_frame, 8, 20);
    gfx_clip = {2, 0, 640, 1};
    gfx_draw_text(3, 1, 0, "A", 3);
    EXPECT_EQ(grid(0, 0, 5, 2), (Grid{"88898", "....."})) << "clipped to its first row and from column 2";
    // An empty slot draws nothing and returns the starting x unchanged.
    EXPECT_EQ(gfx_draw_text(4, 7, 0, "A", 0), 7);
    gfx_free_fonts();
}

TEST(PcGfxText, HostileGlyphsStayInsideTheirEntry) {
    struct Case {
        const char *what;
        std::function<void(Bytes &)> spoil;
        // Damage inside a single glyph is still accepted when the font is taken and must be caught
        // while drawing or measuring. A bad header or a table that does not fit is refused at
        // once.
        bool takes;
    };
    // The header is 8 bytes, with the first and last character at bytes 4 and 5. A 32-bit offset
    // per character follows, so A's is at 8 + 4 * 33 = 140. The full range needs 162 offsets, and
    // the case cut to table + 8 keeps two.
    const size_t table = 8;
    const Case cases[] = {
        {"glyph offset past the end", [&](Bytes &b) { fx::put_u32(b, table + 4 * ('A' - ' '), 100000); },
         true},
        {"glyph header cut",
         [&](Bytes &b) { fx::put_u32(b, table + 4 * ('A' - ' '), uint32_t(b.size() - 2)); }, true},
        {"stream cut", [](Bytes &b) { b.resize(b.size() - 1); }, true},
        {"huge glyph of zero bytes",
         [&](Bytes &b) {
             const uint32_t at = fx::get_u32(b, table + 4 * ('A' - ' '));
             // Enlarges the glyph to 255 by 255, far more pixels than its stream can supply.
             b[at] = 255, b[at + 1] = 255;
         },
         true},
        {"first above last", [](Bytes &b) { b[4] = 0x50, b[5] = 0x40; }, false},
        {"table past the end", [](Bytes &b) { b.resize(table + 8); }, false},
        {"wrong magic", [](Bytes &b) { b[0] = 'X'; }, false},
        {"shorter than the header", [](Bytes &b) { b.resize(7); }, false},
    };
    for (const Case &c : cases) {
        Bytes b = test_font();
        c.spoil(b);
        auto *exact = static_cast<uint8_t *>(std::malloc(b.size()));
        std::memcpy(exact, b.data(), b.size());
        EXPECT_EQ(gfx_font_take(2, exact, uint32_t(b.size())), c.takes ? 0 : -1) << c.what;
        fresh_frame();
        // After a refused font the slot is empty, so these calls also cover text drawn without a
        // font.
        gfx_draw_text(2, 630, 470, "AB\xC1", 1);
        (void)gfx_text_width(2, "AB\xC1");
        // Empties the slot between cases; otherwise a font accepted earlier would still be in
        // place when the next one is refused.
        gfx_free_fonts();
    }
}

TEST(PcGfxText, FontsLoadFromTheMainArchiveInOrder) {
    fx::TempDir dir;
    std::vector<fx::PcEntry> entries(284, fx::pc_absent());
    // Archive entries 279 to 283 fill font slots 0 to 4 in that order, so entry 281 belongs to
    // slot 2 and entry 283 to slot 4.
    for (int k = 0; k < 5; ++k) entries[size_t(279 + k)] = fx::pc_compressed(test_font());
    auto open_with = [&](const std::vector<fx::PcEntry> &es) {
        fx::PcArchiveSpec spec;
        spec.entries = es;
        fx::write_file(dir / "MAINDAT.KLV", fx::pc_archive_build(spec));
        arc_open(ARC_MAINDAT, dir.path().string().c_str());
    };
    open_with(entries);
    ASSERT_EQ(gfx_load_fonts(), 0);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(gfx_fonts[k].height, 6) << k;
    gfx_free_fonts();
    // Entry 281 wrongly tagged: slots 0 and 1 stay loaded, the call fails.
    entries[281] = fx::pc_stored(fx::bytes_of("NOPE1234"));
    open_with(entries);
    EXPECT_EQ(gfx_load_fonts(), -1);
    EXPECT_NE(gfx_fonts[0].data, nullptr);
    EXPECT_NE(gfx_fonts[1].data, nullptr);
    EXPECT_EQ(gfx_fonts[2].data, nullptr);
    // Fixed, only the missing slots load: slot 0 keeps its block.
    const uint8_t *kept = gfx_fonts[0].data;
    entries[281] = fx::pc_stored(test_font());
    open_with(entries);
    EXPECT_EQ(gfx_load_fonts(), 0);
    EXPECT_EQ(gfx_fonts[0].data, kept);
    // Without this the loaded slots would be skipped on the next call. Emptying them makes the
    // last load run through all five entries.
    gfx_free_fonts();
    entries[283] = fx::pc_absent();
    open_with(entries);
    EXPECT_EQ(gfx_load_fonts(), -1) << "a missing font";
    gfx_free_fonts();
    // Closes the archive before the temporary directory, destroyed at the end of the test, takes
    // the file away.
    arc_close_all();
}
