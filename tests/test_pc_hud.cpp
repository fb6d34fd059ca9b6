// The PC game screen's panels read back from pc_frame: the race art in its
// places, redraws only when a panel's content changes, the minimap with its
// units and view frame, the command panel's buttons and tooltip costs, the
// message lines and their timers, the cursor chosen over each region and
// mode; and the unit information panel for one unit and for a group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/btn.h"
#include "engine/fog.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "pc/ui.h"
#include "pc/view.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pcart.h"
#include "tests/fixtures/pchud.h"
#include "tests/fixtures/pcmap.h"
#include "tests/fixtures/pcmenu.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/texttable.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

// Reads one palette index from the frame, stored row by row with GFX_W bytes to a row. Nothing
// checks the range, so callers must keep to points inside the picture.
uint8_t px(int x, int y) {
    return pc_frame[y * GFX_W + x];
}

// A rectangle of the picture, row by row.
std::vector<uint8_t> region(int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> out;
    // The right and bottom bounds are exclusive here and in fill, so region(0, 160, 176, 480)
    // holds 176 * 320 bytes.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(px(x, y));
    return out;
}

// Stamps a marker value over part of the frame. A panel that still shows the marker after the next
// frame was not redrawn, which is how the redraw tests tell drawing from leaving alone.
void fill(int x0, int y0, int x1, int y1, uint8_t v) {
    for (int y = y0; y < y1; ++y) std::memset(pc_frame + y * GFX_W + x0, v, size_t(x1 - x0));
}

// The leading K is there to be dropped: hud_copy_string leaves out an entry's first character, so
// "Kitem 5" is expected back as "item 5".
std::string item_text(int i) {
    return "Kitem " + std::to_string(i);
}

// A complete small game for one test: archives in a temporary directory, fonts, palette, a map
// with five units and a reset interface state. Much of what it sets up is global (pc_ui, pc_frame,
// the archives, the unit tables), so two of these must not be in use at once.
struct HudWorld {
    fx::TempDir dir;
    // Archive contents by entry number. Edits count only if they are made before write(), which is
    // why tests make them through the constructor's change argument.
    std::map<int, fx::Bytes> maindat;
    std::vector<std::string> strings;
    // The first four belong to player 0, the local side in these tests, and enemy to player 1.
    // They are set late in the constructor, so a change callback must not use them.
    Unit *worker, *soldier, *soldier2, *hall, *enemy;

    // Uses EXPECT because gtest's fatal ASSERT macros work only in functions returning void. A
    // failed load therefore comes back as null, and callers that go on to use the unit should
    // check it.
    static Unit *place(int type, int tx, int ty, int owner) {
        Unit *u = fx::unit_world_load(type, tx, ty, owner);
        EXPECT_NE(u, nullptr) << type;
        if (u) u->hidden_from = 0;
        return u;
    }

    // The order matters: the archive contents are assembled, then changed by the test, then
    // written and opened. Units and interface state follow, so that every test starts from the
    // same values.
    explicit HudWorld(std::function<void(HudWorld &)> change = nullptr) {
        fx::unit_world({}, 32);
        std::fill(std::begin(map_fog_explored), std::end(map_fog_explored), uint8_t(0));
        // 440 entries reach past the highest one a test replaces, index 425 for the gold mine's
        // label.
        for (int i = 0; i < 440; ++i) strings.push_back(item_text(i));
        maindat = fx::pc_game_art();
        // Tileset entries go over the game art under the same numbers, except entry 2, which is
        // left as pc_game_art made it.
        for (auto &[k, v] : fx::pc_tileset_entries(0, fx::pc_small_tileset()))
            if (k != 2) maindat[k] = v;
        if (change) change(*this);
        write();
        // Slots 2, 3 and 4 get fonts built with 12, 14 and 16, so text drawn with the wrong slot
        // would differ. Each slot is handed its own malloc block, which the fixture does not free
        // itself; the destructor calls gfx_free_fonts.
        for (int slot = 2; slot <= 4; ++slot) {
            const fx::Bytes font = fx::pc_menu_font(uint8_t(8 + 2 * slot));
            auto *copy = static_cast<uint8_t *>(std::malloc(font.size()));
            std::memcpy(copy, font.data(), font.size());
            EXPECT_EQ(gfx_font_take(slot, copy, uint32_t(font.size())), 0);
        }
        map_era = 0;
        const fx::Bytes palette = fx::distinct_palette6();
        gfx_set_palette(palette.data(), 0, 256);
        worker = place(r::WORKER, 5, 5, 0);
        soldier = place(r::SOLDIER, 8, 5, 0);
        soldier2 = place(r::SOLDIER, 9, 6, 0);
        hall = place(r::TOWN_HALL, 12, 2, 0);
        enemy = place(r::SOLDIER + 1, 8, 9, 1);
        HostilityMatrix[0][1] = HostilityMatrix[1][0] = 1;
        pc_ui = {};
        // Zeroing pc_ui leaves both slots at 0, which is a real button, so they must be set to -1
        // to mean that none is hovered or pressed.
        pc_ui.hover_slot = pc_ui.pressed_slot = -1;
        hud_clear_messages();
        fe_cursor_override = -1;
        // Pixels that nothing draws must read 0, which several tests rely on.
        std::memset(pc_frame, 0, sizeof pc_frame);
    }
    // Writes both archives and reopens them. The tables, art and cursors loaded earlier are
    // dropped as well, since otherwise a later load could go on using the old contents.
    void write() {
        fx::write_file(dir / "STRDAT.KLV", fx::pc_archive_file({{TEXT_UI_ENTRY, fx::text_table(strings)}}));
        fx::write_file(dir / "MAINDAT.KLV", fx::pc_archive_file(maindat));
        arc_close_all();
        arc_open(ARC_STRDAT, dir.path().string().c_str());
        arc_open(ARC_MAINDAT, dir.path().string().c_str());
        text_free_tables();
        hud_free_art();
        hud_free_cursors();
    }
    // The member dir is destroyed only after this body has run, so the archives are already closed
    // when the temporary directory goes.
    ~HudWorld() {
        hud_free_art();
        hud_free_cursors();
        text_free_tables();
        gfx_free_fonts();
        arc_close_all();
    }
    // Returns the loader's own result, 0 or -1, and marks every panel for redrawing so that the
    // next frame does not depend on what an earlier one drew.
    int load(int race = 0) {
        const int r = hud_load_race_art(race, 0);
        hud_invalidate();
        return r;
    }
    // Fills only the interface's selection list. The US_SELECTED bit in each unit's state is left
    // alone, and the outline test sets it itself.
    void select(std::initializer_list<Unit *> units) {
        pc_ui.selection_count = 0;
        for (Unit *u : units) pc_ui.selection[pc_ui.selection_count++] = u;
    }
    // One game frame's panels: the frame, then the overlay of every band of the view.
    static void frame() {
        hud_draw_frame();
        // The overlay is drawn once per band with the clip narrowed to that band, so anything
        // crossing a band's edge is put together from several calls.
        for (int top = VIEW_TOP; top < VIEW_TOP + VIEW_SIZE; top += VIEW_BAND) {
            gfx_clip = {VIEW_LEFT, top, VIEW_LEFT + VIEW_SIZE, top + VIEW_BAND};
            hud_draw_overlays();
        }
        // Without this, later drawing would stay confined to the last band.
        gfx_reset_clip();
    }
    // The information panel alone, inside its clip.
    static void info() {
        // Starts from a black frame, so a pixel the panel leaves out reads 0 and cannot be a
        // remnant of an earlier picture.
        std::memset(pc_frame, 0, sizeof pc_frame);
        gfx_clip = {0, UI_PANEL_TOP, VIEW_LEFT, UI_PANEL_BOTTOM};
        hud_draw_info_panel();
        gfx_reset_clip();
    }
};

// The screen point of a unit's footprint centre under the current camera.
int centre_x(const Unit *u) {
    // utype_size counts tiles of 32 pixels, so 16 times the size is half the footprint: 16 pixels
    // for one tile, 64 for four. The view's origin is added and the camera taken off to get from
    // map to screen.
    return u->px + 16 * utype_size[u->type][0] + VIEW_LEFT - pc_ui.camera_x;
}
int centre_y(const Unit *u) {
    return u->py + 16 * utype_size[u->type][1] + VIEW_TOP - pc_ui.camera_y;
}

// A unit shown as a transport (the panel reads only its type and seats).
Unit *as_transport(Unit *u) {
    u->type = uint8_t(r::TRANSPORT);
    // The old type's hit points would not fit the new type, so the unit is put at the transport's
    // full health.
    u->hp = utype_hit_points[r::TRANSPORT];
    std::fill(std::begin(u->passengers), std::end(u->passengers), SEAT_EMPTY);
    return u;
}

} // namespace

// Each race's panels land in their places; the bottom rows of the command
// panel's background are drawn with the frame, the rest by the view's bands.
TEST(PcHud, TheRaceArtIsDrawnInItsPlaces) {
    for (int race = 0; race < 2; ++race) {
        SCOPED_TRACE(race);
        HudWorld w;
        ASSERT_EQ(w.load(race), 0);
        // Only the frame is drawn at first, which is why the spot at (5, 340) still has to be 0
        // here and gets the panel's colour after the bands below.
        hud_draw_frame();
        struct Spot {
            int x, y;
            uint8_t want;
        };
        const Spot spots[] = {
            {190, 10, fx::pc_panel_colour(race, 0)},
            {630, 100, fx::pc_panel_colour(race, 1)},
            {5, 5, fx::pc_panel_colour(race, 3)},
            {5, 100, fx::pc_panel_colour(race, 4)},
            {300, 470, fx::pc_panel_colour(race, 2)},
            {5, 470, fx::pc_panel_colour(race, 5)},
            {5, 340, 0}, // left to the bands
            {231, 1, fx::PC_RESOURCE_COLOUR},
            {331, 1, uint8_t(fx::PC_RESOURCE_COLOUR + 1)},
            {431, 1, uint8_t(fx::PC_RESOURCE_COLOUR + 2)},
        };
        for (const Spot &s : spots) EXPECT_EQ(px(s.x, s.y), s.want) << s.x << "," << s.y;
        for (int top = VIEW_TOP; top < VIEW_TOP + VIEW_SIZE; top += VIEW_BAND) {
            gfx_clip = {VIEW_LEFT, top, VIEW_LEFT + VIEW_SIZE, top + VIEW_BAND};
            hud_draw_overlays();
        }
        gfx_reset_clip();
        EXPECT_EQ(px(5, 340), fx::pc_panel_colour(race, 5));
        // The sheet's picture tells which kind of panel was drawn: 0 with nothing selected, 1 for
        // a unit or a group, 3 for the player's own building under construction.
        EXPECT_EQ(px(5, 200), fx::pc_panel_sheet_colour(race, 0)) << "the empty information panel";
        EXPECT_EQ(view_overlay_hook, &hud_draw_overlays);
    }
}

TEST(PcHud, MissingArtFailsTheLoadUnlessItIsOptional) {
    struct Case {
        const char *what;
        int entry;
        int result;
    };
    // Each case removes a single entry before the archive is written. The first four are required
    // and make the load return -1; the two icon sets are optional and the load still returns 0.
    for (const Case c : {Case{"panel image 3", 287 + 6, -1},
                         {"panel sheet", 354, -1},
                         {"command icons", 356, -1},
                         {"cursor 0", 301, -1},
                         {"resource icons", 187, 0},
                         {"status icons", 323, 0}}) {
        HudWorld w([&](HudWorld &h) { h.maindat.erase(c.entry); });
        EXPECT_EQ(w.load(0), c.result) << c.what;
        // Drawing without the optional art still works.
        HudWorld::frame();
    }
    HudWorld w;
    // Reopens only MAINDAT, so the interface strings have no archive to come from. The string
    // tables must be freed too, or the ones already in memory could hide that.
    arc_close_all();
    arc_open(ARC_MAINDAT, w.dir.path().string().c_str());
    text_free_tables();
    hud_free_art();
    hud_free_cursors();
    EXPECT_EQ(w.load(0), -1) << "no interface strings";
}

// An unchanged selection draws nothing in the left column; damage to the
// selected unit redraws the information panel in that frame, and only it.
TEST(PcHud, PanelsRedrawOnlyWhenWhatTheyShowChanges) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    w.select({w.soldier});
    HudWorld::frame();
    EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
    fill(0, 24, 176, 480, 7);
    fill(176, 0, 624, 16, 7);
    HudWorld::frame();
    // The check starts at y 160 although the marker was painted from y 24, because the minimap
    // above is copied by its own frame count and not by change.
    EXPECT_EQ(region(0, 160, 176, 480), std::vector<uint8_t>(176 * 320, 7));
    EXPECT_EQ(region(176, 0, 624, 16), std::vector<uint8_t>(448 * 16, 7)) << "stocks unchanged";
    w.soldier->hp -= 1;
    HudWorld::frame();
    EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
    EXPECT_EQ(px(5, 400), 7) << "the command panel did not change";
    player_gold[0] += 5;
    HudWorld::frame();
    EXPECT_EQ(px(190, 10), fx::pc_panel_colour(0, 0));
    // hud_invalidate redraws everything once.
    fill(0, 0, 640, 480, 7);
    hud_invalidate();
    HudWorld::frame();
    EXPECT_EQ(px(5, 5), fx::pc_panel_colour(0, 3));
    EXPECT_EQ(px(630, 100), fx::pc_panel_colour(0, 1));
    EXPECT_EQ(px(5, 400), fx::pc_panel_colour(0, 5));
}

TEST(PcHud, TheMinimapShowsUnitsAndTheViewAndFollowsAStillCameraEverySixthFrame) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    // Pixels (64, 96) are tile (2, 3), where the view frame is expected below.
    ui_set_camera(64, 96);
    hud_minimap_rebuild();
    hud_draw_frame();
    // 32 tiles on 128 pixels: 4 pixels a tile.
    EXPECT_EQ(px(24 + 5 * 4 + 1, 26 + 5 * 4 + 1), 250) << "own unit";
    EXPECT_EQ(px(24 + 8 * 4 + 1, 26 + 9 * 4 + 1), gfx_player_color_table(w.enemy->colour)[208]) << "enemy";
    const int hall_w = 4 * utype_size[r::TOWN_HALL][0];
    EXPECT_EQ(px(24 + 12 * 4 + hall_w - 1, 26 + 2 * 4 + 1), 250) << "a building covers its footprint";
    // The view frame: 14 of 32 tiles square at the camera's tile.
    const int fx0 = 24 + 2 * 4, fy0 = 26 + 3 * 4, side = 1792 / 32;
    // The frame's left edge is 24 + 2 * 4 = 32 and its top 26 + 3 * 4 = 38. With a side of 56
    // pixels the last column is 87 and the last row 93, since the far edge lies inside the side's
    // length.
    for (auto [x, y] : {std::pair{fx0, fy0}, {fx0 + side - 1, fy0}, {fx0, fy0 + side - 1}})
        EXPECT_EQ(px(x, y), 255) << x << "," << y;
    // One pixel inside the corner is not white, so the frame is an outline and not a filled
    // square.
    EXPECT_NE(px(fx0 + 1, fy0 + 1), 255);

    // A still camera copies the picture again only on the sixth frame.
    w.worker->tx = 20, w.worker->ty = 20;
    const int mx = 24 + 20 * 4 + 1, my = 26 + 20 * 4 + 1;
    for (int f = 1; f <= 5; ++f) {
        hud_draw_frame();
        EXPECT_NE(px(mx, my), 250) << "frame " << f;
    }
    hud_draw_frame();
    EXPECT_EQ(px(mx, my), 250);
    w.worker->tx = 25;
    ui_set_camera(0, 0);
    hud_draw_frame();
    EXPECT_EQ(px(24 + 25 * 4 + 1, my), 250) << "a moved camera redraws at once";

    // A unit the local player does not see stays off the map, unless the reveal cheat is on.
    w.enemy->hidden_from = 0xFF;
    // The camera moves again only to force a fresh copy; with a still camera the old dot could
    // stay for up to five more frames.
    ui_set_camera(32, 0);
    hud_draw_frame();
    EXPECT_NE(px(24 + 8 * 4 + 1, 26 + 9 * 4 + 1), gfx_player_color_table(w.enemy->colour)[208]);

    int tx = -1, ty = -1;
    // Offset 127 of 128 on a 32-tile map gives 127 * 32 / 128 = 31, the last tile, and offset 64
    // gives 16. Offset 128 is the first one outside and is refused.
    EXPECT_EQ(hud_minimap_to_tile(24 + 127, 26 + 64, &tx, &ty), 0);
    EXPECT_EQ(tx, 31);
    EXPECT_EQ(ty, 16);
    EXPECT_EQ(hud_minimap_to_tile(24 + 128, 26, &tx, &ty), -1);
    // With a map size of 0 there is no tile to return, so even a point inside the minimap must be
    // refused.
    map_size = 0;
    EXPECT_EQ(hud_minimap_to_tile(30, 30, &tx, &ty), -1);
}

TEST(PcHud, TheCommandPanelShowsItsButtonsAndTheHoveredOnesCosts) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    // The first three values are the slot, the icon and the name's string id. Slots run three to a
    // row, 56 pixels across and 47 down from (9, 340), so slot 4 is at (65, 387) and slot 8 at
    // (121, 434).
    const CommandButton move{0, 5, 394, 0, 0, BTN_ORDER, 0, 0};
    const CommandButton train{4, 0, 20, 0, 0, BTN_PRODUCE, 0, uint8_t(r::SOLDIER)};
    const CommandButton farm{8, 7, 21, 0, 0, BTN_PLACE_BUILDING, uint8_t(r::FARM), 0};
    // Three different kinds of cost in one button: 50 must show as 500, 3 as 30, and a zero must
    // leave out its icon altogether.
    utype_gold_cost[r::FARM] = 50;
    utype_lumber_cost[r::FARM] = 0;
    utype_oil_cost[r::FARM] = 3;
    pc_ui.buttons[0] = &move;
    pc_ui.buttons[4] = &train;
    pc_ui.buttons[8] = &farm;
    HudWorld::frame();
    EXPECT_EQ(px(9 + 10, 340 + 10), fx::pc_icon_colour(5));
    EXPECT_EQ(px(9, 340), 151) << "the icon's corner, not pressed";
    EXPECT_EQ(px(8, 350), 247);
    EXPECT_EQ(px(9 + 56 + 10, 340 + 47 + 10), fx::pc_icon_colour(hud_unit_kind_icon(r::SOLDIER)))
        << "a training button without an icon shows the trained unit's";
    EXPECT_EQ(px(9 + 112 + 10, 340 + 94 + 10), fx::pc_icon_colour(7));
    EXPECT_EQ(px(300, 470), fx::pc_panel_colour(0, 2)) << "no tooltip";

    // Hovered and pressed: the icon moves by one pixel and the bevel turns.
    pc_ui.hover_slot = pc_ui.pressed_slot = 0;
    HudWorld::frame();
    EXPECT_EQ(px(10, 341), 151);
    EXPECT_EQ(px(8, 350), 248);
    // Only proves that something other than the plain bar colour is there; the letters themselves
    // are not compared.
    EXPECT_NE(region(180, 466, 240, 476), std::vector<uint8_t>(60 * 10, fx::pc_panel_colour(0, 2)))
        << "the name";
    EXPECT_EQ(px(441, 465), fx::pc_panel_colour(0, 2)) << "an order costs nothing";

    // The tooltip alone changes: the bottom line is redrawn, the buttons are not.
    fill(0, 336, 176, 464, 7);
    pc_ui.pressed_slot = -1;
    pc_ui.hover_slot = 8;
    HudWorld::frame();
    EXPECT_EQ(px(441, 465), fx::PC_RESOURCE_COLOUR);
    EXPECT_EQ(px(511, 465), fx::pc_panel_colour(0, 2)) << "no lumber cost";
    EXPECT_EQ(px(571, 465), fx::PC_RESOURCE_COLOUR + 2);
    fill(0, 0, 640, 480, 0);
    // The expected digits are drawn alone on black, clipped at y 466, and kept as a mask for the
    // real bar.
    gfx_clip = {0, 466, 640, 480};
    gfx_draw_text(3, 458, 466, "500", 0);
    gfx_draw_text(3, 588, 466, "30", 0);
    gfx_reset_clip();
    const auto want_gold = region(458, 466, 500, 476), want_oil = region(588, 466, 620, 476);
    hud_invalidate();
    HudWorld::frame();
    std::vector<uint8_t> got = region(458, 466, 500, 476);
    // Only the pixels that belong to the digits are compared. Where the mask is 0 the real frame
    // shows the bar's colour, which would otherwise count as a difference.
    for (size_t i = 0; i < got.size(); ++i)
        if (want_gold[i] == 0) got[i] = 0; // the bottom bar behind the text
    EXPECT_EQ(got, want_gold);
    got = region(588, 466, 620, 476);
    for (size_t i = 0; i < got.size(); ++i)
        if (want_oil[i] == 0) got[i] = 0;
    EXPECT_EQ(got, want_oil) << "unit costs show ten times the table's values";
}

TEST(PcHud, CommandNamesForTooltips) {
    HudWorld w([](HudWorld &h) {
        // The first character and the control codes 1 and 31 must all vanish, leaving "abcd". The
        // literal is split because c and d are hex digits and would be read as part of the \x1f
        // escape.
        h.strings[7] = "Xab\x01\x1f"
                       "cd";
    });
    ASSERT_EQ(w.load(), 0);
    struct Case {
        int id, size;
        const char *want;
    };
    // Size counts the terminator, so 3 leaves room for "ab" only. An id beyond the table, such as
    // 9999, and one without a name, such as 402, both give an empty string.
    for (const Case c : {Case{394, 96, "MOVE"},
                         {398, 96, "HARVEST LUMBER/MINE GOLD"},
                         {402, 96, ""},
                         {408, 96, "DEMOLISH"},
                         {409, 96, "CANCEL"},
                         {412, 96, "CANCEL"},
                         {5, 96, "item 5"},
                         {7, 96, "abcd"},
                         {7, 3, "ab"},
                         {9999, 96, ""}}) {
        char out[96];
        // Filling the buffer with z means that a string left without its terminator, or not
        // written at all, fails the comparison.
        std::memset(out, 'z', sizeof out);
        hud_copy_string(c.id, out, c.size);
        EXPECT_STREQ(out, c.want) << c.id;
    }
}

// A pushed message drops the oldest of four; each line vanishes 420 frames
// after it was pushed; shown lines go down from y 20.
TEST(PcHud, MessageLinesAgeAndDropTheOldest) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    // Empty and null texts must not take a line, so all timers stay at 0.
    hud_message("");
    hud_message(nullptr);
    for (const HudMessageLine &m : hud_messages) EXPECT_EQ(m.timer, 0);
    // Each message is followed by one frame, so the four timers end at 416, 417, 418 and 419. The
    // fifth push drops ONE and leaves TWO first with 417.
    for (const char *t : {"ONE", "TWO", "THREE", "FOUR"}) {
        hud_message(t);
        hud_draw_frame();
    }
    hud_message("FIVE");
    const char *want[4] = {"TWO", "THREE", "FOUR", "FIVE"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(hud_messages[i].text, want[i]);
    EXPECT_EQ(hud_messages[0].timer, 420 - 3);
    EXPECT_EQ(hud_messages[3].timer, 420);
    std::string long_text(200, 'A');
    // 417 more frames bring TWO from 417 to 0 and THREE from 418 to 1, which shows that each line
    // runs on its own timer.
    for (int f = 0; f < 417; ++f) hud_draw_frame();
    EXPECT_EQ(hud_messages[0].timer, 0) << "TWO vanishes 420 frames after it was pushed";
    EXPECT_EQ(hud_messages[1].timer, 1);
    hud_message(long_text.c_str());
    EXPECT_EQ(std::strlen(hud_messages[3].text), 95u);

    // Drawing: only lines with time left, from y 20 one font height + 1 apart.
    hud_clear_messages();
    hud_message("AAAA");
    HudWorld::frame();
    const int h = gfx_fonts[3].height;
    const auto first = region(184, 20, 260, 20 + h);
    EXPECT_NE(first, std::vector<uint8_t>(first.size(), first[0])) << "a line at y 20";
    hud_message("BBBB");
    hud_message("CCCC");
    hud_messages[2].timer = 0; // "BBBB" gone: "CCCC" takes the second line
    // These calls draw panels and overlays but not the map, so old message pixels would stay in
    // the view unless the frame is cleared.
    std::memset(pc_frame, 0, sizeof pc_frame);
    HudWorld::frame();
    EXPECT_EQ(region(184, 20, 260, 20 + h), first);
    const auto second = region(184, 21 + h, 260, 21 + 2 * h);
    hud_clear_messages();
    hud_message("CCCC");
    std::memset(pc_frame, 0, sizeof pc_frame);
    HudWorld::frame();
    // CCCC drawn alone at y 20 must match what was read one line lower, which proves that an
    // expired line leaves no gap.
    EXPECT_EQ(region(184, 20, 260, 20 + h), second);
}

TEST(PcHud, TheCursorFollowsTheRegionAndTheMode) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    struct Case {
        const char *what;
        std::function<void()> setup;
        int want;
    };
    // The position is worked out when the case runs, not when the table is built, so it uses the
    // camera of that moment.
    auto over = [](const Unit *u) {
        return [u] {
            pc_ui.mouse_x = centre_x(u);
            pc_ui.mouse_y = centre_y(u);
        };
    };
    // Runs a and then b, so the second step can add to or overrule what the first one set.
    auto then = [](std::function<void()> a, std::function<void()> b) {
        return [a, b] {
            a();
            b();
        };
    };
    auto mode = [](int m) { return [m] { pc_ui.target_mode = m; }; };
    auto edge = [](int dx, int dy) {
        return [dx, dy] {
            pc_ui.edge_dx = dx;
            pc_ui.edge_dy = dy;
        };
    };
    auto empty_ground = [] {
        pc_ui.mouse_x = 600;
        pc_ui.mouse_y = 440;
    };
    auto outside = [] {
        pc_ui.mouse_x = 60;
        pc_ui.mouse_y = 250;
    };
    // The combined cases fix the order of precedence: a menu override and a rubber band both win
    // over the unit under the pointer. The scroll cursors run clockwise from north, 14 to 21.
    const Case cases[] = {
        {"menu override", then(over(w.worker), [] { fe_cursor_override = 1; }), 1},
        {"scroll N", edge(0, -1), 14},
        {"scroll NE", edge(1, -1), 15},
        {"scroll E", edge(1, 0), 16},
        {"scroll SE", edge(1, 1), 17},
        {"scroll S", edge(0, 1), 18},
        {"scroll SW", edge(-1, 1), 19},
        {"scroll W", edge(-1, 0), 20},
        {"scroll NW", edge(-1, -1), 21},
        {"rubber band", then(over(w.worker), [] { pc_ui.band_active = 1; }), 11},
        {"own unit", over(w.worker), 10},
        {"enemy unit", over(w.enemy), 10},
        {"ground", empty_ground, 0},
        {"ground, other race", then(empty_ground, [] { pc_ui.hud_race = 1; }), 1},
        {"panel", outside, 0},
        {"target own", then(over(w.worker), mode(UI_MODE_TARGET)), 9},
        {"target enemy", then(over(w.enemy), mode(UI_MODE_TARGET)), 7},
        {"target ground", then(empty_ground, mode(UI_MODE_TARGET)), 5},
        {"target outside", then(outside, mode(UI_MODE_TARGET)), 5},
        {"placing", then(empty_ground, mode(UI_MODE_PLACE)), -1},
        {"placing outside", then(outside, mode(UI_MODE_PLACE)), 0},
    };
    // One world serves all the cases, so every field that a setup may touch is put back first; a
    // field added to a setup must be added here too.
    for (const Case &c : cases) {
        pc_ui.mouse_x = pc_ui.mouse_y = 300;
        pc_ui.edge_dx = pc_ui.edge_dy = 0;
        pc_ui.band_active = 0;
        pc_ui.target_mode = UI_MODE_NONE;
        pc_ui.hud_race = 0;
        fe_cursor_override = -1;
        c.setup();
        EXPECT_EQ(hud_pick_cursor(), c.want) << c.what;
    }
}

TEST(PcHud, OutlinesBandAndGhostOverTheView) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    w.select({w.soldier, w.enemy});
    w.soldier->state |= US_SELECTED;
    w.enemy->state |= US_SELECTED;
    w.hall->flash_kind = 2;
    w.hall->flash_ticks = 8;
    HudWorld::frame();
    // The outline lies one pixel outside the unit's selection box, which is centred on its
    // footprint. Its corner is colour 250 for the player's own unit, 249 for an enemy and 251 for
    // a flashing one.
    auto box_left = [](const Unit *u) { return centre_x(u) - utype_box_size[u->type][0] / 2 - 1; };
    auto box_top = [](const Unit *u) { return centre_y(u) - utype_box_size[u->type][1] / 2 - 1; };
    EXPECT_EQ(px(box_left(w.soldier), box_top(w.soldier)), 250);
    EXPECT_EQ(px(box_left(w.enemy), box_top(w.enemy)), 249);
    EXPECT_EQ(px(box_left(w.hall), box_top(w.hall)), 251) << "a flashing unit";
    w.hall->flash_ticks = 7;
    std::memset(pc_frame, 0, sizeof pc_frame);
    HudWorld::frame();
    EXPECT_EQ(px(box_left(w.hall), box_top(w.hall)), 0) << "the blink's dark half";

    // The rubber band shows once it is more than 4 pixels wide or high.
    pc_ui.band_active = 1;
    pc_ui.band_x = 300, pc_ui.band_y = 200;
    // The distance counts in either direction and one axis is enough: (4, 4) is too short, (5, 0)
    // passes by width and (-2, -6) by height. The band's start is in view coordinates and the
    // mouse in screen ones, hence the added offsets.
    for (const auto &[dx, dy, shown] : {std::tuple{4, 4, false}, {5, 0, true}, {-2, -6, true}}) {
        std::memset(pc_frame, 0, sizeof pc_frame);
        pc_ui.mouse_x = 300 + VIEW_LEFT + dx;
        pc_ui.mouse_y = 200 + VIEW_TOP + dy;
        HudWorld::frame();
        EXPECT_EQ(px(300 + VIEW_LEFT, 200 + VIEW_TOP) == 250, shown) << dx << "," << dy;
    }
    pc_ui.band_active = 0;

    // While placing, the footprint under the pointer is outlined when it fits,
    // and refused cells are checkered.
    pc_ui.target_mode = UI_MODE_PLACE;
    pc_ui.place_type = r::FARM;
    pc_ui.place_x = 3, pc_ui.place_y = 4;
    pc_ui.place_verdict = 0;
    std::memset(pc_frame, 0, sizeof pc_frame);
    HudWorld::frame();
    // Tile (3, 4) at 32 pixels a tile gives 96 and 128 from the view's corner, with the camera at
    // 0.
    const int gx = VIEW_LEFT + 96, gy = VIEW_TOP + 128;
    EXPECT_EQ(px(gx, gy), 250);
    EXPECT_EQ(px(gx + 32 * utype_size[r::FARM][0] - 1, gy + 32 * utype_size[r::FARM][1] - 1), 250);
    pc_ui.place_verdict = 1;
    // Cell 1 is the one to the right of the footprint's first cell, so its pixels start at gx +
    // 32. In a refused cell the colour falls where the x and y offsets add up to an even number.
    pc_ui.place_cells[1] = 1;
    std::memset(pc_frame, 0, sizeof pc_frame);
    HudWorld::frame();
    EXPECT_EQ(px(gx, gy), 0) << "no outline";
    EXPECT_EQ(px(gx + 32, gy), 249);
    EXPECT_EQ(px(gx + 33, gy), 0);
    EXPECT_EQ(px(gx + 33, gy + 1), 249);
    EXPECT_EQ(px(gx + 1, gy + 1), 0) << "an accepted cell";
}

// The information panel for several units: a grid of icons with health bars
// coloured by the share of hit points left.
TEST(PcInfo, AGroupShowsIconsAndHealthBars) {
    HudWorld w;
    ASSERT_EQ(w.load(), 0);
    const int m = utype_hit_points[r::SOLDIER];
    // Keeps a quarter of the hit points at 2 or more, so that the short bar has at least one pixel
    // to test.
    ASSERT_GE(m, 8);
    w.soldier->hp = uint16_t(m);
    w.soldier2->hp = uint16_t(m / 4);
    w.select({w.soldier, w.soldier2, w.worker, w.hall});
    HudWorld::info();
    EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
    EXPECT_EQ(px(9 + 10, 166 + 10), fx::pc_icon_colour(hud_unit_kind_icon(r::SOLDIER)));
    EXPECT_EQ(px(9 + 10, 166 + 47 + 10), fx::pc_icon_colour(hud_unit_kind_icon(r::TOWN_HALL)))
        << "second row";
    EXPECT_EQ(px(9, 206), 250);
    EXPECT_EQ(px(9 + 45, 206), 250) << "full health: the whole bar";
    EXPECT_EQ(px(65, 206), 249) << "a quarter left";
    // The bar is 46 pixels wide and rounds down: with 60 hit points, 15 * 46 / 60 gives 11 pixels,
    // and the twelfth must be empty. The second icon starts at 9 + 56 = 65.
    EXPECT_EQ(px(65 + m / 4 * 46 / m, 206), 0);
}

TEST(PcInfo, OneUnitShowsWhatItIs) {
    struct Case {
        const char *what;
        std::function<Unit *(HudWorld &)> setup;
        std::function<void(HudWorld &, Unit *)> check;
    };
    // Setup changes the world and returns the unit to select; check runs after the panel has been
    // drawn for it.
    const Case cases[] = {
        {"own soldier at full health", [](HudWorld &w) { return w.soldier; },
         [](HudWorld &, Unit *u) {
             EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
             EXPECT_EQ(px(9 + 10, 169 + 10), fx::pc_icon_colour(hud_unit_kind_icon(u->type)));
             EXPECT_EQ(px(10, 210), 250);
             EXPECT_EQ(px(53, 214), 250);
         }},
        {"own soldier at a quarter",
         [](HudWorld &w) {
             w.soldier->hp = uint16_t(utype_hit_points[r::SOLDIER] / 4);
             return w.soldier;
         },
         [](HudWorld &, Unit *) {
             EXPECT_EQ(px(10, 210), 249);
             EXPECT_EQ(px(53, 212), 0);
         }},
        {"enemy soldier: icon and name only", [](HudWorld &w) { return w.enemy; },
         [](HudWorld &, Unit *) {
             EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
             EXPECT_NE(px(10, 210), 250);
         }},
        {"own hall under construction",
         [](HudWorld &w) {
             w.hall->state &= uint16_t(~US_COMPLETE);
             // While a building is unfinished this field is read as its progress out of 255. 128 *
             // 152 / 255 gives 76, so the bar covers x 12 to 87 and stops before 88.
             w.hall->mana = 128;
             return w.hall;
         },
         [](HudWorld &, Unit *) {
             EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 3));
             EXPECT_EQ(px(12, 320), 250);
             EXPECT_EQ(px(12 + 128 * 152 / 255 - 1, 326), 250);
             EXPECT_NE(px(12 + 128 * 152 / 255, 326), 250);
         }},
        {"enemy hall under construction",
         [](HudWorld &) {
             // The same unfinished state on an enemy building must not show its progress, only the
             // ordinary panel with the icon.
             Unit *u = HudWorld::place(r::TOWN_HALL + 1, 20, 20, 1);
             u->state &= uint16_t(~US_COMPLETE);
             u->mana = 128;
             return u;
         },
         [](HudWorld &, Unit *u) {
             EXPECT_EQ(px(2, 162), fx::pc_panel_sheet_colour(0, 1));
             EXPECT_EQ(px(9 + 10, 169 + 10), fx::pc_icon_colour(hud_unit_kind_icon(u->type)));
             EXPECT_NE(px(12, 320), 250);
         }},
        {"transport without passengers shows its statistics",
         [](HudWorld &w) { return as_transport(w.soldier2); },
         [](HudWorld &, Unit *) {
             EXPECT_NE(region(0, 236, 88, 246),
                       std::vector<uint8_t>(88 * 10, fx::pc_panel_sheet_colour(0, 1)));
         }},
        {"transport with a passenger shows its icon",
         [](HudWorld &w) {
             Unit *t = as_transport(w.soldier2);
             // A seat holds the passenger's unit slot number. Seat 2 is used with the earlier ones
             // empty, and the icon is still expected in the leftmost place, so empty seats take up
             // no room.
             t->passengers[2] = uint16_t(unit_slot(w.worker));
             return t;
         },
         [](HudWorld &w, Unit *) {
             EXPECT_EQ(px(9 + 10, 230 + 10), fx::pc_icon_colour(hud_unit_kind_icon(w.worker->type)));
         }},
    };
    // A new world for each case, since the setups change types, states and hit points that would
    // carry over.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HudWorld w;
        ASSERT_EQ(w.load(), 0);
        Unit *u = c.setup(w);
        ASSERT_NE(u, nullptr);
        w.select({u});
        HudWorld::info();
        c.check(w, u);
    }
}

// Texts are compared with the same texts drawn alone at their places.
TEST(PcInfo, ALongNameSplitsAndAMineShowsItsAmount) {
    HudWorld w([](HudWorld &h) {
        // Entry 1 is the soldier's name. Unlike the button names, it is shown with its first
        // letter kept.
        h.strings[1] = "VERYLONGFIRSTWORD AND THE REST";
        h.strings[428 - 3] = "GOLD LEFT"; // ids from 394 on name item id - 3
    });
    ASSERT_EQ(w.load(), 0);
    const uint8_t back = fx::pc_panel_sheet_colour(0, 1);
    // Draws over the whole frame, so the panel's own pixels must be copied out before this is
    // called.
    auto expected = [back](std::function<void()> draw, int x0, int y0, int x1, int y1) {
        fill(0, 0, 640, 480, back);
        draw();
        return region(x0, y0, x1, y1);
    };
    // Checks the test's own premise: with a narrower font the name might fit on one line and the
    // split would not be tested.
    ASSERT_GE(gfx_text_width(3, "VERYLONGFIRSTWORD AND THE REST"), 105);
    w.select({w.soldier});
    HudWorld::info();
    const auto name = region(64, 168, 176, 200);
    EXPECT_EQ(name, expected(
                        [] {
                            gfx_draw_text(3, 64, 170, "VERYLONGFIRSTWORD", 1);
                            gfx_draw_text(3, 64, 185, "AND THE REST", 1);
                        },
                        64, 168, 176, 200));

    Unit *mine = HudWorld::place(r::GOLD_MINE, 20, 20, 15);
    ASSERT_NE(mine, nullptr);
    // The panel shows a hundred times the stored amount, so 25 reads as 2500.
    mine->amount = 25;
    w.select({mine});
    HudWorld::info();
    const auto amount = region(60, 256, 176, 270);
    EXPECT_EQ(amount, expected(
                          [] {
                              // The label is right-aligned to end at x 120 and the number starts
                              // at 124, so the label's start depends on its width.
                              gfx_draw_text(3, 120 - gfx_text_width(3, "GOLD LEFT"), 256, "GOLD LEFT", 1);
                              gfx_draw_text(3, 124, 256, "2500", 1);
                          },
                          60, 256, 176, 270));
}
