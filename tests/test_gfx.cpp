// The console graphics core: the blitter as a table of cases (depth,
// mirroring, clipping, blend modes at their edges, transparent 0x0000 against
// black 0x8000), sprite packs good and malformed, video-memory image streams
// at and past the memory's edges, rectangle records, 8-bit pictures, fills,
// the outline and brightness.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <tuple>

#include "console/gfx.h"
#include "engine/res.h"
#include "tests/fixtures/dataset.h"
#include "tests/fixtures/memread.h"
#include "tests/fixtures/psxart.h"

namespace {

// An archive in memory serving the given entries while it lives.
struct Archive {
    // The archive reads through this object's address for as long as it is open, so an Archive has
    // to stay in place while it is in use.
    fx::MemFile file;
    explicit Archive(const std::map<uint32_t, fx::Bytes> &entries) : file(fx::archive_of(entries)) {
        // The resource layer's archive state is global, so whatever an earlier test left open is
        // closed before this one is opened.
        res_close_all();
        EXPECT_EQ(res_open(&file, fx::mem_read), 0);
    }
    // The destructor body runs before the members are destroyed, so the archive is closed while
    // the file it reads still exists.
    ~Archive() { res_close_all(); }
};

// Replaces the whole global video memory, so nothing from an earlier case survives. The composer
// has to hold at least as many words as vram.
void put_vram(const fx::VramComposer &c) {
    std::memcpy(vram, c.words.data(), sizeof vram);
}

void fill_fb(uint16_t colour) {
    for (auto &row : framebuffer)
        for (auto &p : row) p = colour;
}

// Red sits in bits 0-4, green in 5-9 and blue in 10-14, so rgb(1, 2, 3) is 1 + 64 + 3072 = 0x0C41.
// Channels are not masked: a value above 31 would spill into the next one.
constexpr uint16_t rgb(int r, int g, int b) {
    return uint16_t(r | g << 5 | b << 10);
}
constexpr uint16_t SEMI = 0x8000;
constexpr uint16_t WHITE = rgb(31, 31, 31);
constexpr uint16_t BG = rgb(10, 20, 30); // the destination before a draw

// Expected pixels of a draw; every other pixel keeps the background.
using Pixels = std::vector<std::tuple<int, int, uint16_t>>;

// Looks at the whole framebuffer, so a stray write anywhere fails as surely as a missing pixel. An
// empty list means that nothing may be drawn. If a position is listed twice, the later colour
// counts.
void expect_only(const Pixels &want, uint16_t bg = BG) {
    std::map<std::pair<int, int>, uint16_t> w;
    for (auto [x, y, c] : want) w[{x, y}] = c;
    int wrong = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            const auto it = w.find({x, y});
            const uint16_t expect = it == w.end() ? bg : it->second;
            // The counter moves only on a mismatch, and messages stop after eight; by then the
            // test has already failed, so the rest would only flood the log.
            if (framebuffer[y][x] != expect && wrong++ < 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << framebuffer[y][x]
                              << ", expected " << expect;
        }
}

// The sheet of a pack loaded through the archive as entry 1563.
struct LoadedSheet {
    // Declared first so that it is open before the constructor body loads the pack from it.
    Archive archive;
    SheetPack holder{};
    VramSheet sheet{};
    explicit LoadedSheet(const fx::Bytes &pack, int index = 0) : archive({{1563, pack}}) {
        EXPECT_EQ(gfx_load_sheet_container(&holder, 1563), 0);
        EXPECT_EQ(gfx_get_sheet(&holder, index, &sheet), 0);
    }
};

// The colour table of every blitter case: 16 entries at column 0 of row 500.
const std::vector<uint16_t> CLUT16 = {
    0x0000,                 // 0 transparent
    SEMI,                   // 1 black, semi-transparent
    WHITE,                  // 2
    uint16_t(WHITE | SEMI), // 3
    rgb(16, 16, 16) | SEMI, // 4
    rgb(3, 3, 3) | SEMI,    // 5
    rgb(1, 2, 3),           // 6
    rgb(4, 5, 6),           // 7
    rgb(7, 8, 9),           // 8
    rgb(10, 11, 12),        // 9
    rgb(13, 14, 15),        // 10
    rgb(16, 17, 18),        // 11
    rgb(31, 0, 0),          // 12
    rgb(0, 31, 0),          // 13
    rgb(0, 0, 31) | SEMI,   // 14
    rgb(20, 20, 20) | SEMI, // 15
};
// A second table (variant 1) at column 16 x 2 of row 501: each entry + 1 in red.
std::vector<uint16_t> clut_variant() {
    std::vector<uint16_t> v(16);
    // Starting at 1 leaves entry 0 as 0x0000, so index 0 is transparent in this table too.
    for (int i = 1; i < 16; ++i) v[i] = uint16_t(rgb(i, 1, 1));
    return v;
}
std::vector<uint16_t> clut256() {
    std::vector<uint16_t> v(256);
    // Each index gets a colour of its own: 200 becomes rgb(8, 6, 7). The constant blue keeps
    // entries from 1 up from being 0x0000, which would be transparent.
    for (int i = 1; i < 256; ++i) v[i] = uint16_t(rgb(i % 32, i / 32, 7));
    return v;
}

// One draw and its outcome. The defaults describe a plain opaque draw at (10, 20), so a case sets
// only the fields it is about.
struct BlitCase {
    const char *what;
    int depth;                    // 4, 8, 15
    // Row by row; colour-table indexes at depths 4 and 8, the colours themselves at depth 15.
    std::vector<uint16_t> texels; // 3 x 2 unless w / h say otherwise
    int w = 3, h = 2;
    int fx = 0, fy = 0; // frame offsets in the sheet's box
    int sheet_w = 3;
    int x = 10, y = 20; // draw position
    int variant = 0;
    int flags = 0;
    int mode = 0;
    uint16_t bg = BG;
    // Left empty when the case expects the background untouched.
    Pixels want;
};

// Fills in what every case needs; the rest is set through v.back() right after the push, before
// the next push can move the elements.
BlitCase mk(const char *what, int depth, std::vector<uint16_t> texels, int w = 3, int h = 2) {
    BlitCase c;
    c.what = what;
    c.depth = depth;
    c.texels = std::move(texels);
    c.w = w;
    c.h = h;
    return c;
}

// The colour an opaque draw leaves in the framebuffer: bit 15 is only a marker in the table and is
// dropped, so entry 1 (0x8000) comes out as 0.
uint16_t c16(int i) {
    return uint16_t(CLUT16[i] & 0x7FFF);
}

std::vector<BlitCase> blit_cases() {
    const auto c256 = clut256();
    const auto cv = clut_variant();
    std::vector<BlitCase> v;
    // The texels start at u 5, the second nibble of a word, so a reader that always began at a
    // word's lowest nibble would show the wrong entries.
    v.push_back(mk("4-bit, lowest nibble first", 4, {6, 7, 8, 9, 10, 11}));
    v.back().want = {{10, 20, c16(6)}, {11, 20, c16(7)},  {12, 20, c16(8)},
                     {10, 21, c16(9)}, {11, 21, c16(10)}, {12, 21, c16(11)}};
    v.push_back(mk("8-bit, low byte first, through 256 entries", 8, {200, 17, 255, 1, 128, 64}));
    v.back().want = {{10, 20, c256[200]}, {11, 20, c256[17]},  {12, 20, c256[255]},
                     {10, 21, c256[1]},   {11, 21, c256[128]}, {12, 21, c256[64]}};
    v.push_back(mk("15-bit direct colours, bit 15 cleared", 15,
                   {rgb(1, 1, 1), uint16_t(rgb(2, 2, 2) | SEMI), rgb(3, 3, 3), rgb(4, 4, 4), rgb(5, 5, 5),
                    rgb(6, 6, 6)}));
    v.back().want = {{10, 20, rgb(1, 1, 1)}, {11, 20, rgb(2, 2, 2)}, {12, 20, rgb(3, 3, 3)},
                     {10, 21, rgb(4, 4, 4)}, {11, 21, rgb(5, 5, 5)}, {12, 21, rgb(6, 6, 6)}};
    v.push_back(mk("frame offsets move the frame within the box", 4, {6, 7, 8, 9, 10, 11}));
    // The offsets add to the draw position: 10 + 2 = 12 and 20 + 3 = 23. The wider sheet has no
    // effect here, since its width matters only when mirroring.
    v.back().fx = 2, v.back().fy = 3, v.back().sheet_w = 8;
    v.back().want = {{12, 23, c16(6)}, {13, 23, c16(7)},  {14, 23, c16(8)},
                     {12, 24, c16(9)}, {13, 24, c16(10)}, {14, 24, c16(11)}};
    v.push_back(mk("mirrored, full width: the same columns reversed", 4, {6, 7, 8, 9, 10, 11}));
    v.back().flags = GFX_MIRROR;
    v.back().want = {{12, 20, c16(6)}, {11, 20, c16(7)},  {10, 20, c16(8)},
                     {12, 21, c16(9)}, {11, 21, c16(10)}, {10, 21, c16(11)}};
    v.push_back(
        mk("mirrored with an offset: left = x + sheet width - offset - width", 4, {6, 7, 8, 9, 10, 11}));
    // Left = 10 + 6 - 1 - 3 = 12, so the frame covers columns 12 to 14 and its first texel lands
    // on the last of them, 14.
    v.back().flags = GFX_MIRROR, v.back().fx = 1, v.back().sheet_w = 6;
    v.back().want = {{14, 20, c16(6)}, {13, 20, c16(7)},  {12, 20, c16(8)},
                     {14, 21, c16(9)}, {13, 21, c16(10)}, {12, 21, c16(11)}};
    v.push_back(mk("clipped left: drawn from the first visible texel", 4, {6, 7, 8, 9, 10, 11}));
    // The first texel of each row falls on column -1, so drawing starts at column 0 with the
    // second one, entry 7.
    v.back().x = -1;
    v.back().want = {{0, 20, c16(7)}, {1, 20, c16(8)}, {0, 21, c16(10)}, {1, 21, c16(11)}};
    v.push_back(mk("clipped top", 4, {6, 7, 8, 9, 10, 11}));
    v.back().y = -1;
    v.back().want = {{10, 0, c16(9)}, {11, 0, c16(10)}, {12, 0, c16(11)}};
    v.push_back(mk("clipped right and bottom", 4, {6, 7, 8, 9, 10, 11}));
    v.back().x = 318, v.back().y = 239;
    v.back().want = {{318, 239, c16(6)}, {319, 239, c16(7)}};
    v.push_back(mk("mirrored and clipped left", 4, {6, 7, 8, 9, 10, 11}));
    // Mirrored, the frame covers columns -1 to 1 with the third texel leftmost. The left clip
    // therefore removes the last texel of each row, not the first.
    v.back().x = -1, v.back().flags = GFX_MIRROR;
    v.back().want = {{1, 20, c16(6)}, {0, 20, c16(7)}, {1, 21, c16(9)}, {0, 21, c16(10)}};
    v.push_back(mk("mirrored and clipped right", 4, {6, 7, 8, 9, 10, 11}));
    // The opposite of the case before: the first texel would land on column 320, so each row has
    // to start with its second texel, at 319.
    v.back().x = 318, v.back().flags = GFX_MIRROR;
    v.back().want = {{319, 20, c16(7)}, {318, 20, c16(8)}, {319, 21, c16(10)}, {318, 21, c16(11)}};
    v.push_back(mk("entirely off screen", 4, {6, 7, 8, 9, 10, 11}));
    // Column 320 is the first one past the screen. No pixels are set as wanted, so the whole
    // framebuffer must stay background.
    v.back().x = 320;
    v.push_back(
        mk("0x0000 is transparent, 0x8000 opaque black without the blend flag", 4, {0, 1, 0, 1, 0, 1}));
    // Only the texels with index 1 appear, as colour 0; where the index is 0 the background shows
    // through.
    v.back().want = {{11, 20, 0}, {10, 21, 0}, {12, 21, 0}};
    v.push_back(mk("0x8000 with the blend flag: mode 0 halves the destination", 4, {0, 1, 0, 1, 0, 1}, 3, 2));
    // Black still takes part in the blend: (31 + 0) / 2 = 15, 20 / 2 = 10 and 1 / 2 = 0, each
    // rounded down.
    v.back().flags = GFX_BLEND, v.back().bg = rgb(31, 20, 1);
    v.back().want = {{11, 20, rgb(15, 10, 0)}, {10, 21, rgb(15, 10, 0)}, {12, 21, rgb(15, 10, 0)}};
    // Blend modes at their edge values: texel white, black, mid and small.
    const struct {
        int mode;
        uint16_t bg;
        // An index into CLUT16, where 3 is white, 4 is 16 in each channel and 5 is 3 in each. All
        // three have bit 15 set, without which the blend would not apply.
        int texel;
        uint16_t result;
    } blends[] = {
        {0, rgb(31, 0, 16), 3, rgb(31, 15, 23)}, // (D + F) / 2 rounded down
        {1, rgb(31, 0, 16), 3, rgb(31, 31, 31)}, // D + F at most 31
        {1, rgb(1, 2, 3), 5, rgb(4, 5, 6)},
        {2, rgb(31, 7, 0), 3, rgb(0, 0, 0)},    // subtracting white leaves black
        {2, rgb(20, 2, 16), 4, rgb(4, 0, 0)},   // D - F at least 0
        {3, rgb(31, 0, 16), 3, rgb(31, 7, 23)}, // D + F / 4 at most 31
        {3, rgb(5, 5, 5), 5, rgb(5, 5, 5)},     // 3 / 4 adds nothing
        {3, rgb(0, 0, 0), 4, rgb(4, 4, 4)},
    };
    // Channels are worked out separately. Mode 2 with texel 4 over (20, 2, 16) gives 20 - 16 = 4,
    // 2 - 16 held at 0, and 16 - 16 = 0. Mode 3 with white adds 31 / 4 = 7, so 16 becomes 23 while
    // 31 stays at 31.
    for (const auto &b : blends) {
        v.push_back(mk("blend mode at its edges", 4, {uint16_t(b.texel)}, 1, 1));
        // The mode travels with the texture placement stored in the frame; the draw call itself
        // only receives the flag that turns blending on.
        v.back().mode = b.mode, v.back().flags = GFX_BLEND, v.back().bg = b.bg;
        v.back().want = {{10, 20, b.result}};
    }
    v.push_back(mk("the blend flag leaves a colour without bit 15 opaque", 4, {2, 6, 12}, 3, 1));
    // Mode 2 subtracts, so a white texel wrongly blended would leave black here instead of white.
    v.back().flags = GFX_BLEND, v.back().mode = 2;
    v.back().want = {{10, 20, WHITE}, {11, 20, c16(6)}, {12, 20, c16(12)}};
    v.push_back(mk("a semi-transparent texel without the blend flag is opaque", 4, {3, 4, 14}, 3, 1));
    v.back().want = {{10, 20, WHITE}, {11, 20, rgb(16, 16, 16)}, {12, 20, rgb(0, 0, 31)}};
    v.push_back(mk("variant 1 takes the second colour table", 4, {1, 2, 3}, 3, 1));
    v.back().variant = 1;
    // The first table would give black, white and white for these indexes, so the colours show
    // which table was read.
    v.back().want = {{10, 20, cv[1]}, {11, 20, cv[2]}, {12, 20, cv[3]}};
    v.push_back(mk("a variant past the count takes the first", 4, {6, 7, 8}, 3, 1));
    // The sheet has two tables, so 2 is the first variant without one.
    v.back().variant = 2;
    v.back().want = {{10, 20, c16(6)}, {11, 20, c16(7)}, {12, 20, c16(8)}};
    v.push_back(mk("a negative variant reads as 0", 4, {6, 7, 8}, 3, 1));
    v.back().variant = -5;
    v.back().want = {{10, 20, c16(6)}, {11, 20, c16(7)}, {12, 20, c16(8)}};
    return v;
}

} // namespace

// Each case builds a fresh video memory and a pack of one sheet with one frame, draws it once and
// compares the whole screen.
TEST(Blitter, TableOfCases) {
    for (const BlitCase &c : blit_cases()) {
        SCOPED_TRACE(c.what);
        fx::VramComposer comp;
        // The second argument counts steps of 16 columns: 2 puts a table at column 32, and 16 puts
        // the large one at columns 256 to 511. All three tables are present in every case, clear
        // of the texels in the upper half, so only the sheet's list decides which is used.
        const uint16_t clut0 = compose_clut(comp, 0, 500, CLUT16);
        const uint16_t clut1 = compose_clut(comp, 2, 501, clut_variant());
        uint16_t clut8 = compose_clut(comp, 16, 502, clut256());
        // Texels in page 3 of the upper half, at u 5, v 7 (odd positions test the nibble maths).
        const fx::TexPlace at = compose_texels(comp, c.depth, 3, 0, 5, 7, c.w, c.h, c.texels, c.mode);
        put_vram(comp);
        fx::PackSheet sheet;
        sheet.width = uint16_t(c.sheet_w);
        sheet.frames = {fx::pack_frame(at, c.w, c.h, c.fx, c.fy)};
        // The order of this list is what a variant selects from. Depth 8 has a single table; at
        // depth 15 the tables are listed but the texels are colours already.
        sheet.cluts = c.depth == 8 ? std::vector<uint16_t>{clut8} : std::vector<uint16_t>{clut0, clut1};
        LoadedSheet s(fx::sprite_pack({sheet}));
        fill_fb(c.bg);
        gfx_draw_frame(&s.sheet, 0, c.x, c.y, c.variant, c.flags);
        expect_only(c.want, c.bg);
    }
}

// Texel reads wrap around the video memory: columns modulo 1024, rows modulo 512.
TEST(Blitter, TexelReadsWrapAroundTheVideoMemory) {
    fx::VramComposer comp;
    // Page column 15 (960) + u 70 = 1030 -> column 6; page row 256 + v 255 + 1 = 512 -> row 0.
    const fx::TexPlace at = compose_texels(comp, 15, 15, 1, 70, 255, 1, 2, {rgb(1, 2, 3), rgb(4, 5, 6)});
    // Checks the fixture first: if the texels were not really on both sides of the edge, the draw
    // below would prove nothing about wrapping.
    EXPECT_EQ(comp.at(6, 511), rgb(1, 2, 3));
    EXPECT_EQ(comp.at(6, 0), rgb(4, 5, 6));
    put_vram(comp);
    fx::PackSheet sheet;
    sheet.width = 1;
    sheet.frames = {fx::pack_frame(at, 1, 2)};
    LoadedSheet s(fx::sprite_pack({sheet}));
    fill_fb(BG);
    gfx_draw_frame(&s.sheet, 0, 50, 60, 0, 0);
    expect_only({{50, 60, rgb(1, 2, 3)}, {50, 61, rgb(4, 5, 6)}});
}

// Frames past the sheet draw nothing; the same draw into another buffer
// clips to that buffer and uses its pitch.
TEST(Blitter, FrameIndexesAndOtherBuffers) {
    fx::VramComposer comp;
    const uint16_t clut = compose_clut(comp, 0, 500, CLUT16);
    const fx::TexPlace at = compose_texels(comp, 4, 3, 0, 0, 0, 2, 2, {6, 7, 8, 9});
    put_vram(comp);
    fx::PackSheet sheet;
    sheet.width = 2;
    // Two frames make 0 and 1 the valid indexes, so 2 in the loop below is the first one past the
    // end.
    sheet.frames = {fx::pack_frame(at, 2, 2), fx::pack_frame(at, 2, 2)};
    sheet.cluts = {clut};
    LoadedSheet s(fx::sprite_pack({sheet}));
    fill_fb(BG);
    for (int frame : {-1, 2, 1000}) gfx_draw_frame(&s.sheet, frame, 10, 10, 0, 0);
    expect_only({});
    gfx_draw_frame(nullptr, 0, 10, 10, 0, 0);

    // A 5 x 3 buffer with a pitch of 8 words: the frame at (4, 2) shows one texel.
    std::vector<uint16_t> buf(8 * 3, BG);
    // Only column 4 of row 2 is inside, which is word 2 * 8 + 4 = 20. Word 21 exists in memory but
    // lies past the width of 5, so clipping to the pitch instead of the width would change it.
    gfx_draw_frame_to(buf.data(), 5, 3, 8, &s.sheet, 1, 4, 2, 0, 0);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(buf[i], i == 2 * 8 + 4 ? c16(6) : BG) << i;
}

// Every read of a pack is bounded by its size in 64 bits: a lying directory
// gives no sheet, and a sheet whose colour-table words or lookup data run
// past the pack draws or gives nothing instead of reading past it.
TEST(SheetPack, MalformedPacksGiveNoSheetOrNoFrame) {
    for (const fx::MalformedPack &c : fx::malformed_sprite_packs()) {
        SCOPED_TRACE(c.what);
        Archive a({{1563, c.pack}});
        SheetPack h{};
        // Some packs are refused as a whole and others load with one bad sheet; the case says
        // which is expected.
        ASSERT_EQ(gfx_load_sheet_container(&h, 1563), c.loads ? 0 : -1);
        VramSheet s{};
        // This must hold after a failed load as well, when the holder has no bytes at all.
        EXPECT_EQ(gfx_get_sheet(&h, c.bad_sheet, &s), -1);
        if (!c.loads) {
            EXPECT_FALSE(h.bytes);
        } else if (c.bad_sheet > 0) {
            EXPECT_EQ(gfx_get_sheet(&h, 0, &s), 0) << "the sheets before it are fine";
        }
        EXPECT_EQ(gfx_get_sheet(&h, -1, &s), -1);
    }

    // Colour-table words and lookup data at the very end of the pack.
    const fx::Bytes tail = fx::sprite_pack_cut_tail();
    const size_t size = tail.size();
    Archive a({{1563, tail}});
    SheetPack h{};
    ASSERT_EQ(gfx_load_sheet_container(&h, 1563), 0);
    VramSheet s{};
    EXPECT_EQ(gfx_get_sheet(&h, 1, &s), -1) << "sheet index = count";
    ASSERT_EQ(gfx_get_sheet(&h, 0, &s), 0);
    fx::VramComposer comp;
    compose_texels(comp, 4, 0, 0, 0, 0, 2, 2, {1, 1, 1, 1});
    // Rows 500 to 511 turn white, so a draw that went through a colour table there would leave
    // visible pixels.
    std::fill(comp.words.begin() + 500 * 1024, comp.words.end(), WHITE);
    put_vram(comp);
    fill_fb(BG);
    gfx_draw_frame(&s, 0, 0, 0, 0, 0);
    expect_only({});
    // Entry 0 is the two bytes at size - 3 and size - 2, low byte first. Entry 1 would start at
    // size - 1 and need one byte past the pack, so it is refused below.
    EXPECT_EQ(gfx_sheet_lookup(&s, 0), int(tail[size - 3] | tail[size - 2] << 8));
    EXPECT_EQ(gfx_sheet_lookup(&s, 1), -1);
    EXPECT_EQ(gfx_sheet_lookup(&s, -1), -1);

    // No pack loaded, and a failed reload empties the holder.
    SheetPack empty{};
    EXPECT_EQ(gfx_get_sheet(&empty, 0, &s), -1);
    // The archive has no entry 1999. The holder still has the pack loaded above, so this shows
    // that a failed load drops the old contents instead of leaving them usable.
    EXPECT_EQ(gfx_load_sheet_container(&h, 1999), -1);
    EXPECT_FALSE(h.bytes);
    EXPECT_EQ(gfx_get_sheet(&h, 0, &s), -1);
}

TEST(SheetPack, DirectoryFieldsAndLookupAreRead) {
    fx::PackSheet a, b;
    a.width = 5, a.height = 6, a.spare = 0xAB;
    // The fields all differ, so two read in the wrong order would show. 0x1A5 does not fit in a
    // byte, so the attribute has to be read as a full word.
    a.frames = {fx::PackFrame{1, 2, 3, 4, 0x1A5, 6, 7}};
    a.cluts = {11, 12, 13};
    a.lookup = {0, 1, 1, 0};
    b.width = 9;
    b.frames = {fx::PackFrame{}, fx::PackFrame{}};
    b.lookup = {42};
    LoadedSheet s(fx::sprite_pack({a, b}));
    EXPECT_EQ(s.holder.count, 2);
    EXPECT_EQ(s.sheet.frame_count, 1);
    EXPECT_EQ(s.sheet.width, 5);
    EXPECT_EQ(s.sheet.height, 6);
    EXPECT_EQ(s.sheet.spare, 0xAB);
    EXPECT_EQ(s.sheet.clut_count, 3);
    VramFrame f;
    ASSERT_EQ(gfx_sheet_frame(&s.sheet, 0, &f), 0);
    EXPECT_EQ(f.x, 1);
    EXPECT_EQ(f.y, 2);
    EXPECT_EQ(f.w, 3);
    EXPECT_EQ(f.h, 4);
    EXPECT_EQ(f.attr, 0x1A5);
    EXPECT_EQ(f.u, 6);
    EXPECT_EQ(f.v, 7);
    EXPECT_EQ(gfx_sheet_frame(&s.sheet, 1, &f), -1);
    EXPECT_EQ(gfx_sheet_lookup(&s.sheet, 1), 1);
    VramSheet second;
    // The second sheet has its own frame count and lookup data, so reading them shows that its
    // offsets are not those of the first.
    ASSERT_EQ(gfx_get_sheet(&s.holder, 1, &second), 0);
    EXPECT_EQ(second.frame_count, 2);
    EXPECT_EQ(gfx_sheet_lookup(&second, 0), 42);
    EXPECT_EQ(gfx_sheet_lookup(&second, 1), -1);
}

namespace {

// A video memory whose cells tell where they came from (salted, never 0).
fx::VramComposer numbered_vram(uint16_t salt) {
    // The mask clears bit 15 and the | 1 makes each value odd, hence not 0: row 1, column 0 with
    // salt 1 gives 1032 and is stored as 1033.
    fx::VramComposer c;
    for (int row = 0; row < fx::PSX_VRAM_H; ++row)
        for (int col = 0; col < fx::PSX_VRAM_W; ++col)
            c.at(col, row) = uint16_t(((row * 1031 + col * 7 + salt) & 0x7FFF) | 1);
    return c;
}

} // namespace

// The stream fills every cell outside the display area, row by row, at and
// past the video memory's edges; a short stream leaves the rest as it was.
TEST(VramImage, HeadersAtAndPastTheEdges) {
    struct Case {
        const char *what;
        int x, y;
        size_t cut_words; // 0: the whole stream
    };
    const Case cases[] = {
        {"(640, 0): rows 0-479 around columns 640-959, rows 480-511 whole", 640, 0, 0},
        {"(0, 32): 32 whole rows first", 0, 32, 0},
        {"(800, 100): the area runs off the right edge", 800, 100, 0},
        {"(704, 32): the area ends at the last column and row", 704, 32, 0},
        {"(10, 600): y past the memory, every row whole", 10, 600, 0},
        {"(1100, 5): x past the memory, nothing skipped", 1100, 5, 0},
        {"(640, 0) short: 704 words fill the first row's cells only", 640, 0, 704},
        {"(0, 32) short: part of the whole rows", 0, 32, 1500},
    };
    // The old contents are what the memory holds before each load, the new ones what the stream is
    // cut from; every cell must end up with one or the other.
    const fx::VramComposer old_vram = numbered_vram(1), new_vram = numbered_vram(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fx::Bytes stream = fx::vram_image_stream(new_vram, c.x, c.y);
        if (c.cut_words) stream.resize(2 * c.cut_words);
        // The loader is given only 1561 and takes the position of the display area from the entry
        // after it, 1562.
        Archive a({{1561, stream}, {1562, fx::vram_image_header(c.x, c.y)}});
        put_vram(old_vram);
        ASSERT_EQ(gfx_load_vram_image(1561), 0);
        size_t taken = 0, wrong = 0;
        for (int row = 0; row < fx::PSX_VRAM_H; ++row)
            for (int col = 0; col < fx::PSX_VRAM_W; ++col) {
                // The display area is 320 x 480 and may run past the memory. At (704, 32) it ends
                // exactly at column 1024 and row 512; at y 600 no row meets it, so nothing is
                // skipped.
                const bool area = row >= c.y && row < c.y + 480 && col >= c.x && col < c.x + 320;
                bool fresh = !area;
                // Counts only cells outside the area, in the order the stream fills them. With the
                // area at (640, 0) a row has 640 + 64 = 704 such cells, so a cut at 704 ends with
                // row 0. With (0, 32), 1500 words fill row 0 and 476 cells of row 1.
                if (fresh && c.cut_words) fresh = taken++ < c.cut_words;
                const uint16_t want =
                    fresh ? new_vram.words[row * 1024 + col] : old_vram.words[row * 1024 + col];
                if (vram[row][col] != want && wrong++ < 5)
                    ADD_FAILURE() << "cell (" << col << ", " << row << ")";
            }
    }
}

TEST(VramImage, FailuresChangeNothingAndLongStreamsAreReadOnlyAsFarAsNeeded) {
    const fx::VramComposer old_vram = numbered_vram(1);
    struct Case {
        const char *what;
        std::map<uint32_t, fx::Bytes> entries;
    };
    // A header is 8 bytes; dropping the last one gives the shortest cut that must be refused.
    fx::Bytes header7 = fx::vram_image_header(0, 0);
    header7.pop_back();
    const std::vector<Case> cases = {
        {"no image entry", {{1562, fx::vram_image_header(0, 0)}}},
        {"an empty image entry", {{1561, {}}, {1562, fx::vram_image_header(0, 0)}}},
        {"no header entry", {{1561, fx::Bytes(64, 1)}}},
        {"a header of 7 bytes", {{1561, fx::Bytes(64, 1)}, {1562, header7}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Archive a(c.entries);
        put_vram(old_vram);
        EXPECT_EQ(gfx_load_vram_image(1561), -1);
        // Comparing the whole memory shows that a failure is found before the first cell is
        // written.
        EXPECT_EQ(std::memcmp(vram, old_vram.words.data(), sizeof vram), 0);
    }

    // A stream twice the size of the memory: only the memory's worth is read.
    fx::Bytes big(4u << 20, 0x11);
    // With y at 600 no cell is skipped, so the load needs exactly 1024 x 512 words, 1 MiB out of
    // the 4 MiB entry.
    Archive a({{1561, big}, {1562, fx::vram_image_header(0, 600)}});
    // Opening the archive reads from the file too; counting starts over here so that the load is
    // measured by itself.
    a.file.reset_counts();
    ASSERT_EQ(gfx_load_vram_image(1561), 0);
    uint64_t most = 0;
    // The bound is on the largest single read, not on the sum of them.
    for (const fx::MemRead &r : a.file.log) most = std::max(most, r.length);
    EXPECT_LE(most, uint64_t(1024 * 512 * 2));
    EXPECT_EQ(vram[511][1023], 0x1111);
}

TEST(VramImage, TilesetsByEra) {
    const uint32_t ids[] = {1010, 1034, 1022, 1251};
    for (int era : {0, 1, 2, 3, 4, -1}) {
        // The remainder of a negative number is negative in C++, hence the + 4: era -1 gives 3 and
        // so 1251, while era 4 comes round to 1010.
        const uint32_t id = ids[((era % 4) + 4) % 4];
        fx::Bytes stream(2048, uint8_t(era & 0x7F));
        // Only the expected pair of entries exists, so a load with any other id would fail.
        Archive a({{id, stream}, {id + 1, fx::vram_image_header(0, 600)}});
        put_vram(fx::VramComposer{});
        EXPECT_EQ(gfx_load_tileset_vram(era), 0) << era;
        // Both bytes of a word are the same, so era 3 reads as 0x0303 and era -1 as 0x7F7F.
        EXPECT_EQ(vram[0][0], uint16_t((era & 0x7F) * 0x101)) << era;
    }
}

TEST(VramRects, RecordsAndTheirEnd) {
    Archive a({{1562, fx::vram_rects({{1, 2, 3, 4}, {640, 511, 65535, 0}})}});
    VramRect r;
    ASSERT_EQ(gfx_read_vram_rect(1562, 1, &r), 0);
    EXPECT_EQ(r.a, 640);
    EXPECT_EQ(r.b, 511);
    // The largest 16-bit value must come back as 65535, not as -1.
    EXPECT_EQ(r.c, 65535);
    EXPECT_EQ(r.d, 0);
    EXPECT_EQ(gfx_read_vram_rect(1562, 2, &r), -1);
    EXPECT_EQ(gfx_read_vram_rect(1562, -1, &r), -1);
    // At 8 bytes a record this index lies at offset 0x3FFFFFFF8, which does not fit in 32 bits; an
    // offset that wrapped could land back inside the entry.
    EXPECT_EQ(gfx_read_vram_rect(1562, 0x7FFFFFFF, &r), -1);
    EXPECT_EQ(gfx_read_vram_rect(1700, 0, &r), -1);
}

// 8-bit pictures through a colour table in the video memory.
TEST(Vram8Bit, PicturesTablesAndBrightness) {
    fx::VramComposer comp;
    std::vector<uint16_t> table(256);
    // Entry 0 stays transparent, and entry 9 alone carries bit 15, to show that the draw clears
    // it.
    for (int i = 1; i < 256; ++i) table[i] = uint16_t(rgb(i % 32, 31, 2) | (i == 9 ? SEMI : 0));
    compose_clut(comp, 0, 480, table);
    compose_8bit(comp, 100, 10, 4, 2, {1, 9, 0, 30, 31, 2, 3, 4});
    put_vram(comp);
    struct Case {
        const char *what;
        int tab_row, x, y, brightness;
        Pixels want;
    };
    // From 128 up the colour is expected unchanged apart from bit 15. Below that the expectation
    // comes from gfx_scale_colour, whose own results are checked against fixed numbers in the
    // Colour test.
    auto px = [&](int i, int b) {
        return b > 127 ? uint16_t(table[i] & 0x7FFF) : gfx_scale_colour(table[i] & 0x7FFF, b);
    };
    // Index 0 is the third texel, so (7, 6) is missing from the unclipped lists. At (-2, -1) only
    // the last two texels of the second row remain. The table rows 992 and -32 would both wrap to
    // 480, where the real table is, so an empty result proves they are skipped and not wrapped.
    const std::vector<Case> cases = {
        {"full brightness, bit 15 cleared, 0 transparent",
         480,
         5,
         6,
         128,
         {{5, 6, px(1, 128)},
          {6, 6, px(9, 128)},
          {8, 6, px(30, 128)},
          {5, 7, px(31, 128)},
          {6, 7, px(2, 128)},
          {7, 7, px(3, 128)},
          {8, 7, px(4, 128)}}},
        {"half brightness",
         480,
         5,
         6,
         64,
         {{5, 6, px(1, 64)},
          {6, 6, px(9, 64)},
          {8, 6, px(30, 64)},
          {5, 7, px(31, 64)},
          {6, 7, px(2, 64)},
          {7, 7, px(3, 64)},
          {8, 7, px(4, 64)}}},
        {"negative brightness is clamped to black",
         480,
         5,
         6,
         -40,
         {{5, 6, 0}, {6, 6, 0}, {8, 6, 0}, {5, 7, 0}, {6, 7, 0}, {7, 7, 0}, {8, 7, 0}}},
        {"clipped at the top left", 480, -2, -1, 200, {{0, 0, px(3, 200)}, {1, 0, px(4, 200)}}},
        {"clipped at the bottom right", 480, 318, 239, 200, {{318, 239, px(1, 200)}, {319, 239, px(9, 200)}}},
        {"a colour-table row above 511 is skipped", 512 + 480, 5, 6, 128, {}},
        {"a negative colour-table row is skipped", -32, 5, 6, 128, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fill_fb(BG);
        gfx_draw_vram_8bit(100, 10, 0, c.tab_row, 4, 2, c.x, c.y, c.brightness);
        expect_only(c.want);
    }
    fill_fb(BG);
    gfx_draw_vram_8bit(100, 10, 0, 480, 4, 0, 5, 6, 128);
    gfx_draw_vram_8bit(100, 600, 0, 480, 4, 2, 5, 6, 128); // rows beyond 511 skipped
    gfx_draw_vram_8bit(1030, 10, 0, 480, 4, 2, 5, 6, 128); // columns beyond 1023 skipped
    // One check covers the three draws above, the first of which has a height of 0.
    expect_only({});
}

TEST(Colour, ScaleIsClampedAtZero) {
    // Each channel is multiplied by b / 128 and rounded down: at 127, 31 becomes 30, 16 becomes 15
    // and 1 becomes 0. Values above 128 do not brighten, negative ones count as 0, and bit 15 is
    // kept throughout, so a marked colour scaled to black is still 0x8000.
    const struct {
        uint16_t colour;
        int b;
        uint16_t out;
    } cases[] = {
        {rgb(31, 16, 1), 128, rgb(31, 16, 1)},
        {uint16_t(rgb(31, 16, 1) | SEMI), 500, uint16_t(rgb(31, 16, 1) | SEMI)},
        {rgb(31, 16, 1), 127, rgb(30, 15, 0)},
        {rgb(31, 16, 1), 64, rgb(15, 8, 0)},
        {uint16_t(rgb(31, 16, 1) | SEMI), 64, uint16_t(rgb(15, 8, 0) | SEMI)},
        {rgb(31, 31, 31), 0, 0},
        {rgb(31, 31, 31), -1, 0},
        {uint16_t(rgb(31, 31, 31) | SEMI), -1000, SEMI},
    };
    for (const auto &c : cases) EXPECT_EQ(gfx_scale_colour(c.colour, c.b), c.out) << c.b;
}

TEST(Fills, RectBoxAndOutline) {
    struct Case {
        const char *what;
        std::function<void()> draw;
        Pixels want;
    };
    const uint16_t red = rgb(31, 0, 0);
    // A filled box leaves out its far corner while an outline includes both corners, so equal
    // corners give nothing in one and a pixel in the other. A plain fill_rect stores the colour
    // word as given, bit 15 included. The half-blended box averages with the background: (10 + 31)
    // / 2 = 20, then 25 and 30, with bit 15 clear.
    const std::vector<Case> cases = {
        {"fill_rect clipped at the top left",
         [&] { gfx_fill_rect(-1, -1, 3, 2, uint16_t(red | SEMI)); },
         {{0, 0, uint16_t(red | SEMI)}, {1, 0, uint16_t(red | SEMI)}}},
        {"fill_rect of no width", [&] { gfx_fill_rect(5, 5, 0, 4, red); }, {}},
        {"fill_rect clipped at the bottom right",
         [&] { gfx_fill_rect(318, 239, 10, 10, red); },
         {{318, 239, red}, {319, 239, red}}},
        {"fill_box: columns x0..x1-1, rows y0..y1-1",
         [&] { gfx_fill_box(3, 4, 5, 5, red, 0); },
         {{3, 4, red}, {4, 4, red}}},
        {"fill_box with x1 <= x0 draws nothing", [&] { gfx_fill_box(5, 4, 5, 9, red, 0); }, {}},
        {"fill_box starting at column 320", [&] { gfx_fill_box(320, 0, 400, 10, red, 0); }, {}},
        {"fill_box half-blended",
         [&] { gfx_fill_box(0, 0, 1, 1, uint16_t(rgb(31, 31, 31) | SEMI), 1); },
         {{0, 0, rgb(20, 25, 30)}}},
        {"draw_rect with equal corners is one pixel", [&] { gfx_draw_rect(7, 8, 7, 8, red); }, {{7, 8, red}}},
        {"draw_rect outline, corners in any order",
         [&] { gfx_draw_rect(12, 12, 10, 10, red); },
         {{10, 10, red},
          {11, 10, red},
          {12, 10, red},
          {10, 11, red},
          {12, 11, red},
          {10, 12, red},
          {11, 12, red},
          {12, 12, red}}},
        {"draw_rect clipped: off-screen edges are left out",
         [&] { gfx_draw_rect(-5, 238, 1, 245, red); },
         {{1, 238, red}, {0, 238, red}, {1, 239, red}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The draws are stored as functions and run only now, after the screen is reset, so no
        // case sees the pixels of another.
        fill_fb(BG);
        c.draw();
        expect_only(c.want);
    }
}
