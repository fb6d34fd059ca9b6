// The console command pop-up: the command icons of the graphics set (what
// the loader refuses, each icon through its map entry, scaled and clipped),
// the buttons collected for a selection, every button kind as the exact
// commands it posts, and the build list's accessors; the focus moves as a
// table from the focus tables, the pop-up's keys and clicks, its place
// beside the unit, targeting and placement with their commands and sounds;
// the grid, its icons, the focused icon's zoom, the label with its costs and
// the placement overlay as pixels of the picture; the status messages of
// refusals, bad sites and the target prompt as the panel draws them.
#include "tests/mapview_world.h"

#include <cstring>
#include <functional>
#include <string>

#include "console/bq.h"
#include "console/panel.h"
#include "console/popup.h"
#include "console/text.h"
#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/hooks.h"
#include "engine/prod.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "engine/spell.h"
#include "engine/utype.h"
#include "tests/fixtures/posted.h"
#include "tests/fixtures/screentext.h"
#include "tests/fixtures/texttable.h"

using mv::px;
namespace r = fx::roster;

namespace {

using fx::Posted;
using fx::show;
// The command hook is a plain function, so what it sees goes into this file-wide list.
// PopupWorld's constructor and select() empty it, and a test that posts during its own setup has
// to clear it again before checking.
std::vector<Posted> posted;
// Sound numbers in the order they were played, kept and cleared alongside the commands.
std::vector<int32_t> sounds;
// Turns the raw payload into a Posted value right away, so tests can compare whole command lists
// after the call that posted them has returned.
void record(uint32_t type, const void *payload, uint64_t length) {
    posted.push_back(fx::posted_command(uint32_t(type), payload, uint64_t(length)));
}
void record_sound(int32_t sound) {
    sounds.push_back(sound);
}

// The expected form of a command that carries no payload, such as the freeze, the thaw and the two
// cancels.
Posted bare(uint32_t type) {
    return {type, {}};
}
// Builds the expected order payload: x, y and target as 16-bit values with the low byte first,
// then the action and a zero byte. A negative target stands for no unit and becomes 0xFFFF, so
// order(5, 15, -1, 3) gives 05 00 0F 00 FF FF 03 00.
Posted order(int x, int y, int target, int action) {
    const uint16_t t = target < 0 ? 0xFFFF : uint16_t(target);
    return {CMD_ORDER,
            {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(t), uint8_t(t >> 8),
             uint8_t(action), 0}};
}
// The producing unit is named by its slot in the last two bytes, low byte first. That lets a test
// tell a command for the hall from one for whichever unit happens to be selected.
Posted produce(int kind, int item, const Unit *u) {
    const int s = unit_slot(u);
    return {CMD_PRODUCE, {uint8_t(kind), uint8_t(item), uint8_t(s), uint8_t(s >> 8)}};
}
// Column and row are 16-bit values with the low byte first, followed by the building type and a
// zero byte.
Posted build(int col, int row, int type) {
    return {CMD_BUILD, {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(type), 0}};
}

// The roster world with the set loaded, player 0's worker, soldier, caster
// and hall and player 1's soldier; commands and sounds recorded, unit voices
// off (a test that wants them turns them on).
struct PopupWorld : mv::ViewWorld {
    Unit *worker, *soldier, *caster, *hall, *enemy;
    // The view passed to the input tick. Code that reads the interface's own camera does not see
    // these, so a test that needs both copies them to hud_cam_x and hud_cam_y.
    int32_t cam_x = 0, cam_y = 0;

    explicit PopupWorld(const fx::GfxSetSpec &spec = {}) : mv::ViewWorld(32, spec) {
        EXPECT_EQ(view_load_graphics(0), 0);
        worker = mv::place(r::WORKER, 5, 5, 0);
        soldier = mv::place(r::SOLDIER, 8, 5, 0);
        caster = mv::place(r::CASTER, 10, 5, 0);
        hall = mv::place(r::TOWN_HALL, 12, 2, 0);
        enemy = mv::place(r::SOLDIER + 1, 8, 9, 1);
        // Leaves room to train: with a supply of 0 a train button is refused for want of food,
        // which would spoil the cases about other costs.
        player_food_supply[0] = 20;
        command_hook = record;
        snd_played_hook = record_sound;
        sound_enable_voices = 0;
        hud_reset_selection();
        // Cleared last, so nothing the setup above posted or played counts towards a test.
        posted.clear();
        sounds.clear();
    }
    // The sound hook points at this file's recorder, so it is taken off again when the world ends.
    ~PopupWorld() { snd_played_hook = nullptr; }
    // The interface's selection (bits set, nothing posted), and one input
    // tick without input, which takes it as the button context.
    void select(std::initializer_list<Unit *> units) {
        // The units go straight into hud_selection instead of through hud_post_selection, so no
        // selection command is posted and an active mode is not cancelled by that route.
        hud_reset_selection();
        for (Unit *u : units) {
            hud_selection.units[hud_selection.count++] = u;
            u->state |= US_SELECTED;
        }
        // The tick has to come after the units are written, since it is what makes them the button
        // context. The two lists are cleared after it for the same reason as in the constructor.
        tick({});
        posted.clear();
        sounds.clear();
    }
    // Works on a copy because the input tick takes a pointer it may write through. The result is 1
    // when the order interface used up the input and 0 when it leaves it for others, which the
    // tables below check case by case.
    int tick(const InputFrame &f) {
        InputFrame in = f;
        return hud_order_input_tick(&in, hud_selection.units, hud_selection.count, cam_x, cam_y);
    }
    // The result has one pointer per pop-up slot, null where the slot is empty, so the index is
    // the slot number, row by row from the top left.
    std::vector<const CommandButton *> buttons() {
        const CommandButton *b[HUD_POPUP_SLOTS];
        hud_collect_buttons(b);
        return {b, b + HUD_POPUP_SLOTS};
    }
};

// The frame is zeroed first, so a test sets just the fields it is about and no key, arrow or
// button is held by accident.
InputFrame at(int x, int y) {
    InputFrame f{};
    f.x = x;
    f.y = y;
    return f;
}
InputFrame key(int k) {
    // A pointer resting on the grid would move the focus to its cell, so key presses are sent with
    // the pointer in the bottom right corner.
    InputFrame f = at(319, 239); // off any grid
    f.key = k;
    return f;
}
InputFrame press(int x, int y) {
    InputFrame f = at(x, y);
    f.left_pressed = 1;
    return f;
}
// The screen point over tile (col, row) with the camera at (0, 0).
int sx(int col) {
    // Tiles are 16 pixels in both directions, so the same sum serves for rows: tile 8 has its
    // centre at pixel 136.
    return 16 * col + 8;
}
// The centre of a pop-up cell.
InputFrame on_cell(int slot, bool pressed) {
    // Cells are 12 x 12 pixels, three to a row: slot 5 is column 2, row 1, so its centre is 30
    // right of and 18 below the grid's corner. The corner is read at the time of the call, so a
    // tick must have placed the grid before this is used.
    InputFrame f = at(hud_order.grid_x + 12 * (slot % 3) + 6, hud_order.grid_y + 12 * (slot / 3) + 6);
    f.left_pressed = pressed;
    return f;
}

// Gives the address inside the engine's own button list, so comparing it with a collected button
// checks that it is that very entry and not one that merely looks alike. Past the end of the list,
// or for a set without one, it is null.
const CommandButton *list_button(int set, int i) {
    int n = 0;
    const CommandButton *l = btn_unit_buttons(set, &n);
    return l && i < n ? &l[i] : nullptr;
}

// Bit 15 is clear, like in the colours the icons are drawn with. The tests tell drawn pixels from
// untouched ones by this value, so a drawn colour must not equal it.
constexpr uint16_t BG = 0x1234; // the screen before a drawing

// The colour the fixture's icon shows at picture pixel (row, col).
uint16_t icon_px(int icon, int row, int col) {
    // Goes through the fixture's own icon-to-picture rule and drops bit 15 of the colour, so the
    // expected pixel is worked out without calling the code under test.
    const int p = fx::icon_picture(icon);
    return uint16_t(fx::icon_colour(p, fx::icon_nibble(p, row, col)) & 0x7FFF);
}

// Pixels of the w x h icon at (x, y) that differ from the rule (those off the
// screen are not looked at); `blank` counts them against a cleared screen.
// Pixels inside `skip` (x0, y0, x1, y1 inclusive) are not looked at either.
struct Rect {
    // Both ends are inclusive, so a rectangle whose x0 is greater than its x1 contains nothing.
    // The default skip of {1, 1, 0, 0} relies on this.
    int x0, y0, x1, y1;
};
int icon_mismatches(int icon, int x, int y, int w, int h, bool blank = false, Rect skip = {1, 1, 0, 0}) {
    int wrong = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int sx = x + col, sy = y + row;
            if (sx < 0 || sx >= FB_W || sy < 0 || sy >= FB_H) continue;
            if (sx >= skip.x0 && sx <= skip.x1 && sy >= skip.y0 && sy <= skip.y1) continue;
            // The scaling rule takes the source pixel by whole-number division. At 12 x 9, row 4
            // reads source row 4 * 19 / 9 = 8 and column 5 reads 5 * 24 / 12 = 10. At 48 x 38 each
            // source pixel covers a 2 x 2 block.
            const uint16_t want = blank ? BG : icon_px(icon, row * 19 / h, col * 24 / w);
            if (px(sx, sy) != want) ++wrong;
        }
    return wrong;
}

void clear_screen() {
    gfx_fill_rect(0, 0, FB_W, FB_H, BG);
}

// Counts pixels that no longer hold BG, so it is meaningful only after clear_screen() and while
// the drawn colours differ from BG.
int pixels_changed() {
    int n = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) n += px(x, y) != BG;
    return n;
}

// The entries come back by value, keyed by resource number, so a test can remove or replace one
// before mounting its own archive.
std::map<uint32_t, fx::Bytes> icon_entries() {
    return {{fx::GFX_SET_BASE + 12, fx::icon_map_entry()},
            {fx::GFX_SET_BASE + 13, fx::icon_picture_entry()},
            {fx::GFX_SET_BASE + 14, fx::icon_palette_entry()}};
}

} // namespace

// Loads the icon entries once intact and then with one entry missing or altered at a time. After
// each load it checks the result code, the condition hook and what drawing an icon now does.
TEST(PopupIcons, TheLoaderNeedsAllThreeEntriesAndAMapThatFits) {
    struct Case {
        const char *what;
        uint32_t entry; // +12 .. +14, replaced by `bytes` (empty: removed)
        fx::Bytes bytes;
        int result;
    };
    fx::Bytes short_map = fx::icon_map_entry();
    // The map's offset is a 32-bit number at byte 20, so a usable header takes 24 bytes. With 23
    // the last byte of that number is gone.
    short_map.resize(23);
    fx::Bytes map_past_end = fx::icon_map_entry();
    fx::put_u32(map_past_end, 20, uint32_t(fx::GFX_ICON_MAP_AT + 1)); // the last entry lacks a byte
    fx::Bytes map_far = fx::icon_map_entry();
    // Adding the map's length to this offset in 32 bits wraps round to a small number, so a bounds
    // test made on such a sum would accept it. The load has to fail all the same.
    fx::put_u32(map_far, 20, 0xFFFFFFF0u);
    fx::Bytes map_at_end = fx::icon_map_entry();
    // Six filler bytes go in ahead of the map and the offset grows by six. The icons come out
    // right only if the map is found through the offset and not at a fixed place.
    map_at_end.insert(map_at_end.begin() + fx::GFX_ICON_MAP_AT, 6, 0xEE);
    fx::put_u32(map_at_end, 20, uint32_t(fx::GFX_ICON_MAP_AT + 6)); // the map ends the entry: fine
    const Case cases[] = {
        {"all three", 0, {}, 0},
        {"no map", 12, {}, -1},
        {"no pictures", 13, {}, -1},
        {"no palettes", 14, {}, -1},
        {"a map entry of 23 bytes", 12, short_map, -1},
        {"a map running past its entry", 12, map_past_end, -1},
        {"a map offset far past its entry", 12, map_far, -1},
        {"a map after a longer header", 12, map_at_end, 0},
    };
    for (const Case &c : cases) {
        std::map<uint32_t, fx::Bytes> e = icon_entries();
        // Entry 0 leaves the set intact; otherwise empty bytes take the entry out and other bytes
        // take its place.
        if (c.entry) {
            if (c.bytes.empty())
                e.erase(fx::GFX_SET_BASE + c.entry);
            else
                e[fx::GFX_SET_BASE + c.entry] = c.bytes;
        }
        // A good set first, so that a failed load shows it drops the old icons.
        {
            // This archive lives only inside the inner block, so it is gone before the one under
            // test is mounted and cannot supply an entry that one lacks.
            fx::MountedArchive good(icon_entries());
            ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
        }
        fx::MountedArchive art(e);
        // Makes sure the archive itself mounted, so that a result of -1 below comes from the icon
        // loader.
        ASSERT_TRUE(art.ok());
        // Emptied first, so the check below shows that this load set the hook. It is expected
        // after failed loads as well as good ones.
        btn_condition_hook = nullptr;
        EXPECT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), c.result) << c.what;
        EXPECT_EQ(btn_condition_hook, &bq_sync_command_bits) << c.what;
        clear_screen();
        // Drawing is the proof of what is loaded: at 24 x 19 a good set gives the exact picture,
        // while after a failed load the screen must stay untouched even though a good set was
        // loaded just before.
        hud_draw_icon(5, 10, 10, 24, 19);
        if (c.result == 0)
            EXPECT_EQ(icon_mismatches(5, 10, 10, 24, 19), 0) << c.what;
        else
            EXPECT_EQ(pixels_changed(), 0) << c.what;
    }
}

TEST(PopupIcons, IconsDrawThroughTheirMapScaledAndClipped) {
    fx::MountedArchive art(icon_entries());
    ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
    struct Case {
        int icon, x, y, w, h;
    };
    // The two clipped cases keep the scaling of the whole box and lose just the pixels off the
    // screen, so the visible part must not shift or stretch.
    const Case cases[] = {
        {0, 10, 20, 24, 19},   // full size
        {203, 100, 50, 12, 9}, // the pop-up's half size: even rows, low nibbles
        {77, 40, 40, 48, 38},  // doubled
        {1, 200, 100, 30, 7},  // uneven
        {2, -7, -5, 24, 19},   // clipped at the top left
        {3, 305, 230, 24, 19}, // and at the bottom right
    };
    for (const Case &c : cases) {
        clear_screen();
        hud_draw_icon(c.icon, c.x, c.y, c.w, c.h);
        const std::string what = "icon " + std::to_string(c.icon) + " " + std::to_string(c.w) + "x" +
                                 std::to_string(c.h) + " at " + std::to_string(c.x) + "," +
                                 std::to_string(c.y);
        EXPECT_EQ(icon_mismatches(c.icon, c.x, c.y, c.w, c.h), 0) << what;
        // Colour 0 is drawn too: nothing of the box keeps the old screen.
        int inside = 0;
        // Counts the part of the box that lies on the screen. For the 24 x 19 icon at (-7, -5)
        // that is 17 x 14 = 238 pixels, and exactly that many must have changed, so nothing is
        // left out and nothing is drawn outside the box.
        for (int row = 0; row < c.h; ++row)
            for (int col = 0; col < c.w; ++col)
                inside += c.x + col >= 0 && c.x + col < FB_W && c.y + row >= 0 && c.y + row < FB_H;
        EXPECT_EQ(pixels_changed(), inside) << what;
    }
    // Colour bit 15 is dropped and colour 0 of palette 0 drawn as black.
    clear_screen();
    hud_draw_icon(203, 0, 0, 24, 19); // picture 0: pixel (0, 0) is colour 0, (0, 1) colour 1
    EXPECT_EQ(px(0, 0), 0);
    EXPECT_EQ(px(1, 0), fx::icon_colour(0, 1) & 0x7FFF);
    // Nothing for icons outside the set or an empty size.
    clear_screen();
    // Icon numbers run from 0 to 203, so -1 and 204 are the nearest ones outside. A width of 0 and
    // a negative height must draw nothing as well.
    for (const Case &c : {Case{-1, 10, 10, 24, 19}, Case{204, 10, 10, 24, 19}, Case{4, 10, 10, 0, 19},
                          Case{4, 10, 10, 24, -1}})
        hud_draw_icon(c.icon, c.x, c.y, c.w, c.h);
    EXPECT_EQ(pixels_changed(), 0);
}

TEST(PopupIcons, AMapEntryNamingAMissingPictureOrPaletteDrawsNothing) {
    // Icon i maps to picture 203 - i: with 100 pictures and 150 palettes
    // icons 104 up have their picture, icons 54 up their palette.
    std::map<uint32_t, fx::Bytes> e = icon_entries();
    e[fx::GFX_SET_BASE + 13] = fx::icon_picture_entry(100);
    e[fx::GFX_SET_BASE + 14] = fx::icon_palette_entry(150);
    fx::MountedArchive art(e);
    ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
    // The numbers sit on both sides of each limit. Icon 53 needs palette 150, one past the last;
    // icon 54 has palette 149 but no picture; icon 103 needs picture 100, one past the last; icon
    // 104 uses picture 99 and is the first to draw.
    for (int icon : {0, 53, 54, 103, 104, 203}) {
        clear_screen();
        hud_draw_icon(icon, 50, 50, 24, 19);
        if (icon >= 104)
            EXPECT_EQ(icon_mismatches(icon, 50, 50, 24, 19), 0) << icon;
        else
            EXPECT_EQ(pixels_changed(), 0) << icon;
    }
}

// Several buttons of a list can share a slot. Each case sets up a selection and names the list
// index expected in each of the nine slots, so the choice between buttons of one slot shows in the
// numbers.
TEST(PopupButtons, EachSlotTakesTheFirstAvailableButtonOfTheShownSet) {
    PopupWorld w;
    struct Case {
        const char *what;
        std::function<void(PopupWorld &)> setup;
        int set;     // the list the slots come from
        int want[9]; // button index of each slot in that list, -1 empty
    };
    const Case cases[] = {
        // The soldier's set: no level reached, so each slot's level-0 button;
        // slot 5 asks for other types.
        {"soldier", [](PopupWorld &w) { w.select({w.soldier}); }, 0, {0, 1, 4, 7, 8, -1, -1, -1, -1}},
        // Harvest while empty-handed, return goods only when carrying.
        {"worker, empty", [](PopupWorld &w) { w.select({w.worker}); }, 2, {0, 1, 2, 3, 4, -1, 6, -1, -1}},
        {"worker, carrying",
         [](PopupWorld &w) {
             w.worker->work_flags |= WF_CARRYING;
             w.select({w.worker});
         },
         2,
         {0, 1, 2, 3, -1, 5, 6, -1, -1}},
        // A level reached moves the slot to its later button.
        {"soldier, weapons level 1",
         [](PopupWorld &w) {
             // Row 8 holds the level that the soldier's slot 1 depends on. With player 0 at level
             // 1 the slot goes from button 1 of the list to button 2, and the other slots stay as
             // they were.
             eng_region2.players.upgrade_level[8][0] = 1;
             w.select({w.soldier});
         },
         0,
         {0, 2, 4, 7, 8, -1, -1, -1, -1}},
        // Different sets: the mixed set of the player's race.
        {"worker and soldier",
         [](PopupWorld &w) {
             w.select({w.worker, w.soldier});
         },
         118,
         {0, 1, 4, 5, 6, -1, -1, -1, -1}},
        {"worker and soldier, race 1",
         [](PopupWorld &w) {
             // Player 0's race picks the mixed set, 118 for race 0 and 119 for race 1. The end of
             // the loop sets it back for the cases that follow.
             player_race[0] = 1;
             w.select({w.worker, w.soldier});
         },
         119,
         {0, 1, 4, 5, 6, -1, -1, -1, -1}},
        // A panel set other than the selection's own.
        {"targeting panel",
         [](PopupWorld &w) {
             w.select({w.soldier});
             hud_order.panel_set = HUD_PANEL_TARGET;
         },
         115,
         {-1, -1, -1, -1, -1, -1, -1, -1, 0}},
        {"no units", [](PopupWorld &w) { w.select({}); }, -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        // A fresh world for each case, so a carrying flag or a moved panel does not reach the next
        // one.
        PopupWorld w;
        // Farms and barracks are allowed: the worker's basic build panel shows.
        player_units_allowed[0] = 0x30000;
        c.setup(w);
        const std::vector<const CommandButton *> got = w.buttons();
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(got[size_t(s)], c.want[s] < 0 ? nullptr : list_button(c.set, c.want[s]))
                << c.what << " slot " << s;
        // The order state lives outside the world, so the panel that a case may have changed is
        // put back by hand.
        hud_reset_order();
        player_race[0] = 0;
    }
}

// Runs hand-made buttons directly, so the kind and its parameters are tested apart from the
// engine's lists. Each case gives the commands posted, the return value, and the order mode and
// panel left behind.
TEST(PopupButtons, EveryKindPostsItsCommandsAndSetsItsMode) {
    struct Case {
        const char *what;
        CommandButton button;
        std::function<void(PopupWorld &)> setup; // selects the unit S
        std::function<std::vector<Posted>(PopupWorld &)> want;
        // The result is 1 only in the cases where a production command goes out. Orders, spells,
        // panels and refusals give 0, so a caller cannot take 0 to mean that nothing happened.
        int result, order, panel;
    };
    auto worker = [](PopupWorld &w) { w.select({w.worker}); };
    auto none = [](PopupWorld &) { return std::vector<Posted>{}; };
    // Read from the engine so the cases follow its costs. Both must be above zero, or the case
    // with one point too little would wrap round in the unit's 8-bit mana and stop being a
    // shortage.
    const int mana48 = spell_mana_cost(48), mana40 = spell_mana_cost(40);
    ASSERT_GT(mana48, 0);
    ASSERT_GT(mana40, 0);
    // The buttons differ only in their last three fields, the kind, param and param2; the fields
    // before them stay zero. For production, param is the kind of job and param2 the item.
    const Case cases[] = {
        {"order",
         {0, 0, 0, 0, 0, BTN_ORDER, 3, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; },
         0,
         HUD_ORDER_TARGET,
         HUD_PANEL_TARGET},
        {"order now",
         {0, 0, 0, 0, 0, BTN_ORDER_NOW, 13, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{order(0, 0, -1, 13)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"return goods to the hall",
         {0, 0, 0, 0, 0, BTN_RETURN_GOODS, 0, 0},
         [](PopupWorld &w) {
             w.worker->work_flags |= WF_CARRYING;
             w.select({w.worker});
         },
         [](PopupWorld &) { return std::vector<Posted>{order(0, 0, -1, 24)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"return goods without a depot",
         {0, 0, 0, 0, 0, BTN_RETURN_GOODS, 0, 0},
         [](PopupWorld &w) {
             // The hall is player 0's only building here, so clearing its finished bit leaves the
             // carrying worker nowhere to deliver. The button then posts nothing.
             w.hall->state &= uint16_t(~US_COMPLETE); // no finished depot
             w.worker->work_flags |= WF_CARRYING;
             w.select({w.worker});
         },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"panel", {0, 0, 0, 0, 0, BTN_PANEL, 111, 0}, worker, none, 0, HUD_ORDER_NONE, 111},
        {"spell cast at once",
         {0, 0, 0, 0, 0, BTN_SPELL, 48, 0},
         [mana48](PopupWorld &w) {
             // Exactly the cost is enough: the next case has one point less and is refused.
             w.caster->mana = uint8_t(mana48);
             w.select({w.caster});
         },
         [](PopupWorld &) { return std::vector<Posted>{order(0, 0, -1, 48)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"spell short of mana",
         {0, 0, 0, 0, 0, BTN_SPELL, 48, 0},
         [mana48](PopupWorld &w) {
             w.caster->mana = uint8_t(mana48 - 1);
             w.select({w.caster});
         },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"spell short of mana with the full-mana cheat",
         {0, 0, 0, 0, 0, BTN_SPELL, 48, 0},
         [](PopupWorld &w) {
             // With no mana at all the spell still goes out, which shows that this cheat flag
             // lifts the mana check entirely.
             w.caster->mana = 0;
             cheat_flags = CHEAT_RESEARCH_ALL;
             w.select({w.caster});
         },
         [](PopupWorld &) { return std::vector<Posted>{order(0, 0, -1, 48)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"spell with a target",
         {0, 0, 0, 0, 0, BTN_SPELL, 40, 0},
         [mana40](PopupWorld &w) {
             w.caster->mana = uint8_t(mana40);
             w.select({w.caster});
         },
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; },
         0,
         HUD_ORDER_TARGET,
         HUD_PANEL_TARGET},
        {"place a farm",
         {0, 0, 0, 0, 0, BTN_PLACE_BUILDING, r::FARM, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; },
         0,
         HUD_ORDER_PLACE,
         HUD_PANEL_PLACE},
        {"place a farm without gold",
         {0, 0, 0, 0, 0, BTN_PLACE_BUILDING, r::FARM, 0},
         [](PopupWorld &w) {
             // An empty gold stock alone refuses the building: no freeze is posted and placement
             // does not begin.
             player_gold[0] = 0;
             w.select({w.worker});
         },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"unload while transporting",
         {0, 0, 0, 0, 0, BTN_UNLOAD, 0, 0},
         [](PopupWorld &w) {
             // With this pending value the unit unloads where it stands, so the order carries its
             // own tile (5, 5). The next case leaves the value alone, and the same button asks for
             // a target instead.
             w.worker->pending = 32;
             w.select({w.worker});
         },
         [](PopupWorld &) { return std::vector<Posted>{order(5, 5, -1, 29)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"unload choosing a place",
         {0, 0, 0, 0, 0, BTN_UNLOAD, 0, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; },
         0,
         HUD_ORDER_TARGET,
         HUD_PANEL_TARGET},
        {"train",
         {0, 0, 0, 0, 0, BTN_PRODUCE, PROD_TRAIN, r::SOLDIER},
         [](PopupWorld &w) { w.select({w.hall}); },
         [](PopupWorld &w) { return std::vector<Posted>{produce(PROD_TRAIN, r::SOLDIER, w.hall)}; },
         1,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"train without lumber",
         {0, 0, 0, 0, 0, BTN_PRODUCE, PROD_TRAIN, r::WORKER},
         [](PopupWorld &w) {
             // All three stocks are emptied, not lumber alone, and the worker is not trained.
             player_gold[0] = player_lumber[0] = player_oil[0] = 0;
             w.select({w.hall});
         },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"research",
         {0, 0, 0, 0, 0, BTN_PRODUCE, PROD_RESEARCH, 3},
         [](PopupWorld &w) { w.select({w.hall}); },
         [](PopupWorld &w) { return std::vector<Posted>{produce(PROD_RESEARCH, 3, w.hall)}; },
         1,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"cancel mode while targeting",
         {0, 0, 0, 0, 0, BTN_CANCEL_MODE, 0, 0},
         [](PopupWorld &w) {
             w.select({w.worker});
             // Enters targeting through a real button, which posts a freeze. The list is then
             // cleared so that only the thaw from the cancel is compared.
             hud_run_button(list_button(2, 0)); // move: a target is chosen next
             posted.clear();
         },
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_THAW)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"cancel mode without a mode",
         {0, 0, 0, 0, 0, BTN_CANCEL_MODE, 0, 0},
         worker,
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"cancel construction",
         {0, 0, 0, 0, 0, BTN_CANCEL_CONSTRUCTION, 0, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_CANCEL_BUILDING)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"cancel production",
         {0, 0, 0, 0, 0, BTN_CANCEL_PRODUCTION, 0, 0},
         worker,
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_CANCEL_PRODUCTION)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"queue panel",
         {0, 0, 0, 0, 0, BTN_QUEUE_PANEL, 1, 0},
         [](PopupWorld &w) { w.select({w.hall}); },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"research cycle on",
         {0, 0, 0, 0, 0, BTN_QUEUE_TOGGLE, 0, 0},
         [](PopupWorld &w) { w.select({w.hall}); },
         none,
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
        {"research cycle off",
         {0, 0, 0, 0, 0, BTN_QUEUE_TOGGLE, 1, 0},
         [](PopupWorld &w) {
             // A running cycle, given here by a countdown that is not zero. Switching it off posts
             // a production cancel and brings the countdown to 0.
             w.hall->bq_countdown = 5;
             w.select({w.hall});
         },
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_CANCEL_PRODUCTION)}; },
         0,
         HUD_ORDER_NONE,
         HUD_PANEL_OWN},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        c.setup(w);
        // Taken after the setup, because selecting units also runs a tick, and compared byte by
        // byte after the button has run.
        const ProdPending before = eng_region2.prod_pending;
        EXPECT_EQ(hud_run_button(&c.button), c.result) << c.what;
        EXPECT_EQ(show(posted), show(c.want(w))) << c.what;
        EXPECT_EQ(hud_order.order, c.order) << c.what;
        EXPECT_EQ(hud_order.panel_set, c.panel) << c.what;
        // The price checks leave the engine's pending registers as they were.
        EXPECT_EQ(std::memcmp(&before, &eng_region2.prod_pending, sizeof before), 0) << c.what;
        if (c.order == HUD_ORDER_TARGET) {
            EXPECT_EQ(hud_is_targeting(), 1) << c.what;
            // Buttons that choose a target remember their param as the action to give later.
            // Unloading is the exception: its param is 0 and the remembered action is 29.
            EXPECT_EQ(hud_order.pending_action, c.button.kind == BTN_UNLOAD ? 29 : c.button.param) << c.what;
        }
        if (c.order == HUD_ORDER_PLACE) {
            EXPECT_EQ(hud_order.placed_type, c.button.param) << c.what;
        }
        if (c.button.kind == BTN_QUEUE_TOGGLE) {
            // The param tells which way the button switches: 0 starts the cycle and sets the
            // countdown to 1, while 1 stops it and leaves 0.
            EXPECT_EQ(w.hall->bq_countdown, c.button.param == 0) << c.what;
        }
        // The cheat flags and the order mode outlive the world, so both are cleared before the
        // next case.
        cheat_flags = 0;
        hud_reset_order();
    }
}

TEST(PopupButtons, OrderNowAndSpellsSpeakWithTheUnitsVoice) {
    PopupWorld w;
    // The world's constructor switches voices off, so this has to follow it.
    sound_enable_voices = 1;
    w.select({w.worker});
    hud_run_button(list_button(2, 1)); // stop
    EXPECT_EQ(sounds.size(), 1u) << "the acknowledgement";
    sounds.clear();
    // Nothing has been ordered yet at this point, so the unit stays silent. The targeting test
    // below checks that one sound comes with the press that gives the order.
    hud_run_button(list_button(2, 0)); // move: the voice comes with the target
    EXPECT_TRUE(sounds.empty());
}

// These helpers take a set and an index, or a unit that need not be selected. The test compares
// them with the engine's list and then checks that running a button for another unit leaves the
// selection's context alone.
TEST(PopupButtons, TheBuildListHelpersReadAndRunOneUnitsButtons) {
    PopupWorld w;
    // The hall's list: find its first train button.
    const int set = w.hall->button_set;
    // The index is searched for and not written down, so the test does not depend on where the
    // hall's list keeps its train buttons. The assertion after the loop stops the test if there is
    // none.
    int train = -1;
    for (int i = 0; i < hud_button_count(set) && train < 0; ++i)
        if (hud_button_train_type(set, i) == PROD_TRAIN) train = i;
    ASSERT_GE(train, 0);
    const CommandButton *b = list_button(set, train);
    EXPECT_EQ(hud_button_slot(set, train), b->slot);
    EXPECT_EQ(hud_button_param2(set, train), b->param2);
    // The train type is the param of a production button, whichever job it is, and -1 for a button
    // of another kind, so callers must allow for -1 even inside the list.
    for (int i = 0; i < hud_button_count(set); ++i)
        EXPECT_EQ(hud_button_train_type(set, i),
                  list_button(set, i)->kind == BTN_PRODUCE ? list_button(set, i)->param : -1)
            << i;
    // Out of range: nothing.
    for (auto [s, i] : {std::pair{set, -1}, std::pair{set, hud_button_count(set)}, std::pair{120, 0},
                        std::pair{-1, 0}, std::pair{110, 0}}) {
        // Slot, type and param2 answer -1 outside the lists, since 0 is a real value for each of
        // them. The two helpers that check or run a button answer 0.
        EXPECT_EQ(hud_button_slot(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_train_type(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_param2(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_available_for(w.hall, s, i), 0) << s << "," << i;
        EXPECT_EQ(hud_run_button_for(w.hall, s, i), 0) << s << "," << i;
    }
    // A set outside the table counts as empty, not as -1, so a loop up to the count simply does
    // nothing.
    EXPECT_EQ(hud_button_count(120), 0);
    EXPECT_EQ(hud_button_count(115), 1);

    // Evaluated and run for the hall while the soldier is selected: the
    // soldier's context comes back afterwards.
    w.select({w.soldier});
    // The expected answer comes from the engine's own check, given the hall as a selection of one
    // unit. The helper has to agree although the soldier is what is selected.
    EXPECT_EQ(hud_button_available_for(w.hall, set, train), btn_check(b, &w.hall, 1, 0));
    EXPECT_EQ(hud_button_available_for(w.soldier, set, train), 0) << "the soldier is no hall";
    EXPECT_EQ(hud_run_button_for(w.hall, set, train), 1);
    // The command must name the hall's slot. If the helper ran the button with the selected
    // soldier as its context, the last two bytes would show his.
    EXPECT_EQ(show(posted), show({produce(PROD_TRAIN, b->param2, w.hall)}));
    const std::vector<const CommandButton *> got = w.buttons();
    EXPECT_EQ(got[0], list_button(0, 0)) << "the soldier's context is back";
    posted.clear();
    // A second look at the restored context: a button of the soldier's own set runs for him and
    // starts a mode, as its freeze shows.
    hud_run_button(list_button(0, 7)); // the soldier's own button still runs for it
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
}

// Sets player 0's three permission words directly and asks for the condition of a button. A case
// with one bit changed shows which bits a code really looks at.
TEST(PopupButtons, LocalConditionCodesReadTheLocalPlayersWords) {
    PopupWorld w;
    // A set whose button 0 carries the condition under test: the table is
    // constant, so each case takes a real button with that code and its
    // argument from the engine's sets.
    struct Case {
        int code, argument;
        uint32_t units, research, upgrades;
        int want;
    };
    // Code 20 with argument 20 looks at research bit 20: it holds with that bit alone and fails
    // with the other 31 set. Codes 34 to 37 want both unit bits of 0x8020000 and upgrade bit 16;
    // 35, 36 and 37 also want bit 18, 17 and 19. For code 38, argument 1 accepts 0x80 and not
    // 0x40, so the argument moves the bit.
    const Case cases[] = {
        {20, 20, 0, 1u << 20, 0, 1},
        {20, 20, 0, ~(1u << 20), 0, 0},
        {21, 11, 0, 1u << 11, 0, 1},
        {33, 1, 0, 0, 1u << 1, 1},
        {33, 1, 0, 0, ~(1u << 1), 0},
        {34, 0, 0x8020000, 0, 1u << 16, 1},
        {34, 0, 0x8000000, 0, 1u << 16, 0},
        {34, 0, 0x8020000, 0, 0, 0},
        {35, 0, 0x8020000, 0, 1u << 16 | 1u << 18, 1},
        {35, 0, 0x8020000, 0, 1u << 16, 0},
        {36, 0, 0x8020000, 0, 1u << 16 | 1u << 17, 1},
        {37, 0, 0x8020000, 0, 1u << 16 | 1u << 19, 1},
        {37, 0, 0x8020000, 0, 1u << 16 | 1u << 18, 0},
        {32, 0, 0x8020000, 0, 0, 1},
        {32, 0, 0x0020000, 0, 0, 0},
        {32, 1, 0x30040000 | 0x10080000, 0, 0, 1},
        {32, 1, 0x10080000, 0, 0, 0},
        {38, 1, 0, 0, 0x80, 1},
        {38, 1, 0, 0, 0x40, 0},
        {39, 0, 0, 0, 0x100, 1},
        {41, 1, 0, 0, 0x8, 1},
        {41, 1, 0, 0, 0x4, 0},
        {42, 0, 0, 0, 0x10, 1},
        {43, 1, 0, 0, 0x2000, 1},
        {43, 1, 0, 0, 0x1000, 0},
    };
    for (const Case &c : cases) {
        // Find a button of this code and argument in any set.
        int set = -1, index = -1;
        // The break leaves just the inner loop; the outer one stops because set is no longer
        // negative. The argument is read as a signed byte, as the cast in the comparison shows.
        for (int s = 0; s < BTN_SETS && set < 0; ++s)
            for (int i = 0; i < hud_button_count(s); ++i)
                if (list_button(s, i)->condition == c.code &&
                    int8_t(list_button(s, i)->argument) == c.argument) {
                    set = s;
                    index = i;
                    break;
                }
        // Reports the gap and goes on, so one code that no list uses does not hide the results of
        // the cases after it.
        if (set < 0) {
            ADD_FAILURE() << "no button with code " << c.code << " argument " << c.argument;
            continue;
        }
        player_units_allowed[0] = c.units;
        player_research_allowed[0] = c.research;
        player_upgrades_allowed[0] = c.upgrades;
        // The condition may answer with any value that is not zero, so both sides are reduced to
        // yes or no.
        EXPECT_EQ(hud_button_condition(set, index) != 0, c.want != 0)
            << "code " << c.code << " argument " << c.argument;
    }
    // Codes the table does not name, and a set or index out of range.
    EXPECT_EQ(hud_button_condition(0, 0), 0);
    EXPECT_EQ(hud_button_condition(120, 0), 0);
    EXPECT_EQ(hud_button_condition(0, 99), 0);
}

// Each case puts the focus on a slot, presses the arrows for one tick and looks at the slot
// reached, the zoom and the sound. The three kinds of selection differ in which slots are filled.
TEST(PopupFocus, ArrowsFollowTheFocusTables) {
    struct Case {
        const char *who; // "soldier": slots 0-4; "carrier": 0-3 and 5; "builder": 0-3, 5 and 6
        int from, arrow_x, arrow_y, to;
    };
    // Empty slots are stepped over. Down from slot 2 reaches 4 for the soldier, who has nothing in
    // 5, but 5 for the carrier. Right from 3 goes to 5 when 4 is empty, and for the builder right
    // from 5 goes on to 6 in the next row. With nowhere to go the focus stays.
    const Case cases[] = {
        {"soldier", 0, 1, 0, 1},  {"soldier", 4, 1, 0, 4},  {"soldier", 0, -1, 0, 0},
        {"soldier", 3, -1, 0, 2}, {"soldier", 0, 0, 1, 3},  {"soldier", 1, 0, 1, 4},
        {"soldier", 2, 0, 1, 4},  {"soldier", 3, 0, 1, 3},  {"soldier", 4, 0, 1, 4},
        {"soldier", 3, 0, -1, 0}, {"soldier", 4, 0, -1, 1}, {"soldier", 0, 0, -1, 0},
        {"soldier", 2, 0, -1, 2}, {"carrier", 5, 0, 1, 5},  {"carrier", 2, 0, 1, 5},
        {"carrier", 1, 0, 1, 3},  {"carrier", 5, 0, -1, 2}, {"carrier", 3, 1, 0, 5},
        {"carrier", 5, -1, 0, 3}, {"carrier", 0, 0, 1, 3},  {"builder", 3, 0, 1, 6},
        {"builder", 5, 0, 1, 6},  {"builder", 6, 0, -1, 3}, {"builder", 5, 1, 0, 6},
        {"builder", 2, 0, 1, 5},  {"builder", 6, 0, 1, 6},  {"builder", 6, 1, 0, 6},
        {"soldier", 1, 1, 1, 2}, // across wins over up and down
    };
    for (const Case &c : cases) {
        PopupWorld w;
        const std::string who = c.who;
        // The farm permission is what fills slot 6. The builder carries goods like the carrier
        // does, so for both of them slot 5 is filled in place of slot 4.
        player_units_allowed[0] = who == "builder" ? 0x10000 : 0;
        Unit *u = who == "soldier" ? w.soldier : w.worker;
        if (who != "soldier") w.worker->work_flags |= WF_CARRYING;
        w.select({u});
        hud_open_popup(u);
        // Set after the pop-up is opened, and followed by a tick without arrows to show that the
        // slot holds a button and keeps the focus by itself.
        hud_order.focus_slot = c.from;
        ASSERT_EQ(w.tick(at(319, 239)), 0) << "the pointer is off the grid";
        ASSERT_TRUE(w.buttons()[size_t(c.from)]) << c.who << " has slot " << c.from;
        // Neither the starting zoom of 128 nor the full 256, so it can be seen whether the arrow
        // reset it.
        hud_order.zoom = 200;
        sounds.clear();
        InputFrame f = at(319, 239);
        f.arrow_x = c.arrow_x;
        f.arrow_y = c.arrow_y;
        w.tick(f);
        const std::string what = who + " from " + std::to_string(c.from) + " arrows " +
                                 std::to_string(c.arrow_x) + "," + std::to_string(c.arrow_y);
        EXPECT_EQ(hud_order.focus_slot, c.to) << what;
        // Only a real move starts the zoom again at 128 and plays sound 38. An arrow that leads
        // nowhere changes neither, so a held key at the edge stays quiet.
        EXPECT_EQ(hud_order.zoom, c.to == c.from ? 200 : 128) << what;
        EXPECT_EQ(sounds, c.to == c.from ? std::vector<int32_t>{} : std::vector<int32_t>{38}) << what;
        EXPECT_TRUE(hud_popup_open()) << what;
        EXPECT_TRUE(posted.empty()) << what;
    }
}

// Gives the open pop-up one frame of input per case and checks the commands, whether the frame was
// used up, whether the pop-up stays open, the mode and the sounds.
TEST(PopupInput, KeysAndClicksActivateOrClose) {
    struct Case {
        const char *what;
        // A function and not a frame, because on_cell() needs the grid's corner, which is known
        // only after the pop-up has been opened and ticked.
        std::function<InputFrame()> input; // after a tick that placed the grid, focus on slot 0
        std::vector<Posted> want;
        int result;
        bool open_after;
        int order;
        std::vector<int32_t> sounds;
    };
    const Case cases[] = {
        {"Enter runs the focused move",
         [] { return key(KEY_RETURN); },
         {bare(CMD_FREEZE)},
         1,
         false,
         HUD_ORDER_TARGET,
         {38}},
        {"a click on stop runs it",
         [] { return on_cell(4, true); },
         {order(0, 0, -1, 13)},
         1,
         false,
         HUD_ORDER_NONE,
         {38}},
        {"a click on an empty cell does nothing",
         [] { return on_cell(5, true); },
         {},
         1,
         true,
         HUD_ORDER_NONE,
         {}},
        {"Enter with a click on an empty cell does nothing",
         [] {
             // The click goes first: on an empty cell it uses up the frame, so the focused button
             // does not run although Enter is down. In the next case the click is off the grid,
             // and there Enter wins over closing.
             InputFrame f = on_cell(5, true);
             f.key = KEY_RETURN;
             return f;
         },
         {},
         1,
         true,
         HUD_ORDER_NONE,
         {}},
        {"Enter with a click elsewhere runs the focus",
         [] {
             InputFrame f = press(319, 239);
             f.key = KEY_RETURN;
             return f;
         },
         {bare(CMD_FREEZE)},
         1,
         false,
         HUD_ORDER_TARGET,
         {38}},
        {"a click off the grid closes", [] { return press(319, 239); }, {}, 1, false, HUD_ORDER_NONE, {}},
        {"i closes", [] { return key('i'); }, {}, 1, false, HUD_ORDER_NONE, {}},
        {"Esc closes", [] { return key(KEY_ESCAPE); }, {}, 1, false, HUD_ORDER_NONE, {}},
        {"the right button closes",
         [] {
             InputFrame f = at(319, 239);
             f.right_pressed = 1;
             return f;
         },
         {},
         1,
         false,
         HUD_ORDER_NONE,
         {}},
        {"the pointer on the grid keeps the input",
         [] { return on_cell(3, false); },
         {},
         1,
         true,
         HUD_ORDER_NONE,
         {}},
        {"anything else leaves it", [] { return key('q'); }, {}, 0, true, HUD_ORDER_NONE, {}},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        w.select({w.soldier});
        hud_open_popup(w.soldier);
        // Places the grid before the input is made. The lists are cleared afterwards so only the
        // tested frame counts.
        w.tick(at(319, 239));
        posted.clear();
        sounds.clear();
        EXPECT_EQ(w.tick(c.input()), c.result) << c.what;
        EXPECT_EQ(show(posted), show(c.want)) << c.what;
        EXPECT_EQ(hud_popup_open(), c.open_after) << c.what;
        EXPECT_EQ(hud_order.order, c.order) << c.what;
        EXPECT_EQ(sounds, c.sounds) << c.what;
        // Only the hovering case gets here, as the others that stay open have a button or a key
        // pressed. It moved the focus from slot 0 to 3 without a sound.
        if (c.open_after && c.input().left_pressed == 0 && c.input().key == 0) {
            EXPECT_EQ(hud_order.focus_slot, 3) << c.what << ": the hover focuses its cell";
        }
    }
}

TEST(PopupInput, APanelButtonKeepsThePopupOpenOnTheNewSet) {
    PopupWorld w;
    player_units_allowed[0] = 0x10000; // farms
    w.select({w.worker});
    hud_open_popup(w.worker);
    // Slot 6 is filled only because farms are allowed; without them the focus would not stay on
    // it.
    hud_order.focus_slot = 6; // build basic structure
    w.tick(key(KEY_RETURN));
    EXPECT_TRUE(hud_popup_open());
    EXPECT_EQ(hud_order.panel_set, 111);
    // The new panel starts at its first slot and not at slot 6 of the old one, so the second Enter
    // below runs the farm.
    EXPECT_EQ(hud_order.focus_slot, 0);
    EXPECT_EQ(w.buttons()[0], list_button(111, 0)) << "the farm";
    EXPECT_EQ(w.buttons()[8], list_button(111, 7)) << "the way back";
    // The farm: placement starts and the pop-up closes.
    w.tick(key(KEY_RETURN));
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
    EXPECT_FALSE(hud_popup_open());
    EXPECT_EQ(hud_is_placing(), 1);
    EXPECT_EQ(hud_order.panel_set, HUD_PANEL_PLACE);
    EXPECT_EQ(hud_order.placed_type, r::FARM);
}

TEST(PopupInput, APopupWithoutButtonsOrOnAnotherUnitCloses) {
    PopupWorld w;
    // A unit whose set has no buttons: the pop-up closes at its first tick.
    w.soldier->button_set = 92;
    w.select({w.soldier});
    hud_open_popup(w.soldier);
    EXPECT_TRUE(hud_popup_open());
    EXPECT_EQ(w.tick(on_cell(0, false)), 0);
    EXPECT_FALSE(hud_popup_open());
    // Open on the worker while the soldier is the first selected: closed.
    w.soldier->button_set = 0;
    // The pop-up remembers the unit it was opened on, while the selection still begins with the
    // soldier. The mismatch closes it before Enter can run a button of either unit.
    hud_open_popup(w.worker);
    hud_order.focus_slot = 4;
    w.tick(key(KEY_RETURN));
    EXPECT_FALSE(hud_popup_open());
    EXPECT_EQ(hud_order.focus_slot, 0);
    EXPECT_TRUE(posted.empty());
    // A selection that is not the local player's closes it and leaves any mode.
    w.select({w.soldier});
    hud_run_button(list_button(0, 0)); // move
    hud_open_popup(w.soldier);
    posted.clear();
    // The unit is swapped in place, without hud_post_selection, so the input tick itself has to
    // notice that the selection is no longer player 0's. Move is still waiting for its target, and
    // leaving it posts the thaw.
    hud_selection.units[0] = w.enemy;
    EXPECT_EQ(w.tick(key(KEY_RETURN)), 0);
    EXPECT_EQ(show(posted), show({bare(CMD_THAW)}));
    EXPECT_FALSE(hud_popup_open());
    EXPECT_EQ(hud_order.order, HUD_ORDER_NONE);
    EXPECT_EQ(hud_order.panel_set, HUD_PANEL_OWN);
    // An empty focused slot gives way to the first slot with a button: the
    // hall that may train nothing offers only its research cycle (slot 6),
    // shown while the build list reports research left to cycle through.
    player_units_allowed[0] = 0;
    // Stands in for the build list's own condition, so the research cycle button is offered
    // without setting up a real list.
    btn_condition_hook = [](Unit *) -> int32_t { return 0; };
    w.select({w.hall});
    hud_open_popup(w.hall);
    w.tick(at(319, 239));
    EXPECT_EQ(hud_order.focus_slot, 6);
    // Enter goes to slot 6, where the focus has just moved, and the cycle starts with a countdown
    // of 1.
    w.tick(key(KEY_RETURN));
    EXPECT_EQ(w.hall->bq_countdown, 1) << "the cycle was switched on";
    // With a foreign selection a panel set left over without a mode goes
    // back to the unit's own.
    w.select({w.enemy});
    // No button was run, so there is no mode to leave: the panel goes back without a thaw.
    hud_order.panel_set = 111;
    posted.clear();
    w.tick({});
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(hud_order.panel_set, HUD_PANEL_OWN);
}

TEST(PopupInput, TheZoomGrowsWhileOpenAndSpaceOpensThroughTheInterface) {
    PopupWorld w;
    w.select({w.soldier});
    // While the pop-up is closed a zoom tick keeps the value at its start, so the next opening
    // begins small.
    hud_popup_zoom_tick();
    EXPECT_EQ(hud_order.zoom, 128);
    // Space in the interface's tick opens the pop-up on the first selected unit.
    InputFrame f = key(KEY_SPACE);
    hud_input_tick(&f, &w.cam_x, &w.cam_y);
    ASSERT_TRUE(hud_popup_open());
    EXPECT_EQ(hud_order.focus, w.soldier);
    for (int k = 1; k <= 12; ++k) {
        hud_popup_zoom_tick();
        // Grows by 12 a tick: ten ticks give 248, the eleventh would give 260 and is held at 256,
        // and the twelfth shows that it stays there.
        EXPECT_EQ(hud_order.zoom, std::min(128 + 12 * k, 256)) << k;
    }
    // Enter goes to the pop-up, not to the game's menu key handling.
    f = key(KEY_RETURN);
    hud_input_tick(&f, &w.cam_x, &w.cam_y);
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
    hud_popup_zoom_tick();
    EXPECT_EQ(hud_order.zoom, 128) << "closed";
}

// Works out the expected corner from the unit's box, one formula for each rule. The box counts in
// half pixels of the screen, so positions are halved at the end.
TEST(PopupInput, TheGridSitsBesideTheUnitClearOfTheEdgesAndTheMinimap) {
    struct Case {
        const char *what;
        int tx, ty;           // where the focused soldier stands
        int32_t cam_x, cam_y; // view
        int overlay;
        const char *branch; // which rule the box meets
    };
    const Case cases[] = {
        {"right of the unit, level with its top", 8, 6, 0, 0, 1, "middle"},
        {"below a unit near the top", 15, 4, 0, 60, 1, "top"},
        {"left of a unit near the right edge", 19, 6, 0, 0, 1, "right"},
        {"at the bottom for a unit low down", 8, 14, 0, 0, 1, "bottom"},
        {"clear of the minimap", 3, 5, 0, 30, 1, "minimap"},
        {"beside the unit when the minimap is off", 3, 5, 0, 30, 0, "middle"},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        Unit *u = mv::place(r::SOLDIER, c.tx, c.ty, 0);
        ASSERT_NE(u, nullptr) << c.what;
        hud_overlay = c.overlay;
        w.cam_x = c.cam_x;
        w.cam_y = c.cam_y;
        w.select({u});
        hud_open_popup(u);
        w.tick(at(319, 239));
        HudBox b;
        ASSERT_TRUE(hud_unit_box(u, c.cam_x, c.cam_y, &b));
        const std::string branch = c.branch;
        const int right = b.left + b.bw;
        int x = 0, y = 0;
        // The assertions in each branch confirm that the box really falls in the range that rule
        // is for. If the unit's size or the view changed, the case would fail here instead of
        // quietly testing another rule.
        if (branch == "middle") {
            ASSERT_TRUE(right <= 534 && b.top > 47 && b.top <= 378) << c.what;
            x = (right + 1) / 2;
            y = (b.top + 1) / 2;
        } else if (branch == "top") {
            ASSERT_TRUE(right <= 534 && b.top <= 47) << c.what;
            x = (right + 1) / 2;
            // Below the unit with a gap of 3 half pixels, but never higher than 32, which is
            // screen row 16.
            y = std::max(b.top + b.bh + 3, 32) / 2;
        } else if (branch == "right") {
            ASSERT_TRUE(right > 534 && b.top > 47 && b.top <= 378) << c.what;
            // The grid is 36 pixels wide, or 72 in the box's units, so its right edge meets the
            // unit's left edge.
            x = (b.left - 72) / 2;
            y = (b.top + 1) / 2;
        } else if (branch == "bottom") {
            ASSERT_GT(b.top, 378) << c.what;
            x = (right + 1) / 2;
            y = 190;
        } else {
            ASSERT_TRUE(right + 1 <= 311 && b.top > 47 && b.top + 1 <= 105) << c.what;
            // A place beside the unit would lie over the minimap, so the grid moves right to
            // column 156 and keeps its height. With the overlay off, the same unit gets the
            // ordinary place.
            x = 156;
            y = (b.top + 1) / 2;
        }
        EXPECT_EQ(hud_order.grid_x, x) << c.what;
        EXPECT_EQ(hud_order.grid_y, y) << c.what;
        // The overlay switch outlives the world, so it goes back on for the next case.
        hud_overlay = 1;
    }
}

// Starts a move with the soldier and gives it one frame. A press ends the mode with an order, Esc
// and the right button end it with a thaw, and a mere release or no input leaves it waiting.
TEST(PopupTargeting, APressOrdersTheUnitOrPointAndEscOrTheRightButtonThaws) {
    struct Case {
        const char *what;
        std::function<InputFrame(PopupWorld &)> input;
        std::function<std::vector<Posted>(PopupWorld &)> want;
        int result, order;
    };
    const Case cases[] = {
        {"on an enemy", [](PopupWorld &) { return press(sx(8), sx(9)); },
         [](PopupWorld &w) { return std::vector<Posted>{order(8, 9, unit_slot(w.enemy), 3)}; }, 1,
         HUD_ORDER_NONE},
        {"on the ground", [](PopupWorld &) { return press(sx(3), sx(12)); },
         [](PopupWorld &) { return std::vector<Posted>{order(3, 12, -1, 3)}; }, 1, HUD_ORDER_NONE},
        {"on the ground with the view moved",
         [](PopupWorld &w) {
             // Moves the view by 2 tiles across and 3 down, so the pointer over screen tile (3,
             // 12) means map tile (5, 15), which the order has to carry.
             w.cam_x = 32;
             w.cam_y = 48;
             return press(sx(3), sx(12));
         },
         [](PopupWorld &) { return std::vector<Posted>{order(5, 15, -1, 3)}; }, 1, HUD_ORDER_NONE},
        {"Esc", [](PopupWorld &) { return key(KEY_ESCAPE); },
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_THAW)}; }, 1, HUD_ORDER_NONE},
        {"the right button",
         [](PopupWorld &) {
             InputFrame f = at(sx(3), sx(12));
             f.right_pressed = 1;
             return f;
         },
         [](PopupWorld &) { return std::vector<Posted>{bare(CMD_THAW)}; }, 1, HUD_ORDER_NONE},
        {"a release only",
         [](PopupWorld &) {
             // The release is used up although nothing is ordered, so it does not reach whatever
             // else would act on it.
             InputFrame f = at(sx(3), sx(12));
             f.left_released = 1;
             return f;
         },
         [](PopupWorld &) { return std::vector<Posted>{}; }, 1, HUD_ORDER_TARGET},
        {"nothing", [](PopupWorld &) { return at(sx(3), sx(12)); },
         [](PopupWorld &) { return std::vector<Posted>{}; }, 0, HUD_ORDER_TARGET},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        // Voices are on here because the sound is checked: one when an order goes out, none in the
        // other cases.
        sound_enable_voices = 1;
        w.select({w.soldier});
        hud_run_button(list_button(0, 0)); // move
        ASSERT_EQ(hud_is_targeting(), 1);
        posted.clear();
        sounds.clear();
        // Made before the camera is copied below, since a case may move the view while it builds
        // its frame.
        const InputFrame f = c.input(w);
        hud_cam_x = w.cam_x; // the interface's camera, as its own tick leaves it
        hud_cam_y = w.cam_y;
        hud_cursor_x = f.x;
        hud_cursor_y = f.y;
        EXPECT_EQ(w.tick(f), c.result) << c.what;
        EXPECT_EQ(show(posted), show(c.want(w))) << c.what;
        EXPECT_EQ(hud_order.order, c.order) << c.what;
        EXPECT_EQ(hud_order.panel_set, c.order == HUD_ORDER_NONE ? HUD_PANEL_OWN : HUD_PANEL_TARGET)
            << c.what;
        const bool ordered = !posted.empty() && posted[0].type == CMD_ORDER;
        EXPECT_EQ(sounds.size(), ordered ? 1u : 0u) << c.what << ": the voice comes with the order";
        if (std::string(c.what) == "on an enemy") {
            // The unit that was ordered against starts to flash, which marks it as the target.
            EXPECT_EQ(w.enemy->flash_ticks, 31) << c.what;
        }
    }
}

// Goes through one placement in order: a refused press, a move of the pointer, an accepted press,
// and then the two ways of giving up. The steps share one world, so each depends on the state the
// one before it left.
TEST(PopupPlacement, APressBuildsOnAGoodSiteOrSaysWhyNot) {
    PopupWorld w;
    w.select({w.worker});
    player_units_allowed[0] = 0x10000;
    hud_run_button(list_button(111, 0)); // the farm
    ASSERT_EQ(hud_is_placing(), 1);
    posted.clear();
    // Over the hall: refused, the error sound, still placing.
    hud_cursor_x = sx(12);
    // The press is used up even though the site is refused, so it cannot also act as an ordinary
    // click on the hall.
    EXPECT_EQ(w.tick(press(sx(12), sx(2))), 1);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(sounds, std::vector<int32_t>{1});
    EXPECT_EQ(hud_is_placing(), 1);
    EXPECT_EQ(hud_order.site_verdict, PLACE_BLOCKED);
    EXPECT_NE(hud_order.verdicts[0], 0);
    // Moving only: the verdict follows the pointer, nothing else happens.
    sounds.clear();
    // The site is judged again on every pointer move, not just on a press. The frame itself is
    // left for others.
    EXPECT_EQ(w.tick(at(sx(20), sx(20))), 0);
    EXPECT_EQ(hud_order.site_verdict, PLACE_OK);
    EXPECT_TRUE(sounds.empty());
    // A free site: the placed sound and the build command.
    EXPECT_EQ(w.tick(press(sx(20), sx(20))), 1);
    // The build command stands alone: a successful placement posts no separate thaw.
    EXPECT_EQ(show(posted), show({build(20, 20, r::FARM)}));
    EXPECT_EQ(sounds, std::vector<int32_t>{2});
    EXPECT_EQ(hud_is_placing(), 0);
    EXPECT_EQ(hud_order.panel_set, HUD_PANEL_OWN);
    // Esc and the right button leave placement, thawing the units.
    for (int way = 0; way < 2; ++way) {
        // The accepted site above ended the placement, so each way of leaving starts it again and
        // drops the freeze that comes with it.
        hud_run_button(list_button(111, 0));
        posted.clear();
        InputFrame f = at(sx(20), sx(20));
        (way ? f.right_pressed : f.key) = way ? 1 : KEY_ESCAPE;
        EXPECT_EQ(w.tick(f), 1);
        EXPECT_EQ(show(posted), show({bare(CMD_THAW)})) << way;
        EXPECT_EQ(hud_is_placing(), 0) << way;
    }
}

TEST(PopupPlacement, TheSiteFollowsThePointerSnapsNavalSitesToOddTilesAndStaysOnTheMap) {
    struct Case {
        int x, y;             // pointer
        int32_t cam_x, cam_y; // view
        bool naval;
        int col, row;
    };
    // On land, 319 + 224 = 543 pixels is tile 33, held at 31 on the 32-tile map, and 8 - 32 = -24
    // pixels gives -1, as division towards zero does. The naval results fit rounding down to an
    // even tile, taking one off and keeping at least 1: 6 and 7 give 5, 28 gives 27, 0 gives 1.
    const Case cases[] = {
        {sx(6), sx(9), 0, 0, false, 6, 9},
        {sx(6), sx(9), 32, 16, false, 8, 10},
        {319, 239, 224, 304, false, 31, 31},
        {8, 12, -32, -32, false, -1, -1},
        {sx(6), sx(9), 0, 0, true, 5, 7},
        {sx(7), sx(8), 0, 0, true, 5, 7},
        {sx(0), sx(1), 0, 0, true, 1, 1},
        {sx(2), sx(3), 0, 0, true, 1, 1},
        {8, 12, -32, -32, true, 1, 1},
        {319, 239, 224, 304, true, 31, 31},
        {sx(19), sx(14), 224, 224, true, 31, 27},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        // The farm stands in for a naval building by taking movement class 2. The table is global,
        // so a land case after a naval one has to take that class off again; a class other than 2
        // is left as it is.
        utype_move_class[r::FARM] = c.naval                          ? 2
                                    : utype_move_class[r::FARM] == 2 ? 0
                                                                     : utype_move_class[r::FARM];
        w.select({w.worker});
        player_units_allowed[0] = 0x10000;
        hud_run_button(list_button(111, 0));
        w.cam_x = c.cam_x;
        w.cam_y = c.cam_y;
        // Pointer movement alone sets the site, so no press is needed and placement goes on.
        w.tick(at(c.x, c.y));
        EXPECT_EQ(hud_order.site_col, c.col)
            << c.x << "," << c.y << " cam " << c.cam_x << " naval " << c.naval;
        EXPECT_EQ(hud_order.site_row, c.row)
            << c.x << "," << c.y << " cam " << c.cam_y << " naval " << c.naval;
    }
}

TEST(PopupModes, CancelThawsAnActiveModeAndResetPostsNothing) {
    PopupWorld w;
    player_units_allowed[0] = 0x10000;
    struct Case {
        const char *what;
        // The buttons are entries of the engine's lists, so these pointers stay valid while the
        // world below is reused for all four cases.
        const CommandButton *start; // null: no mode
        bool cancel;                // hud_cancel_order, else hud_reset_order
        std::vector<Posted> want;
    };
    const Case cases[] = {
        {"cancel targeting", list_button(2, 0), true, {bare(CMD_THAW)}},
        {"cancel placement", list_button(111, 0), true, {bare(CMD_THAW)}},
        {"cancel without a mode", nullptr, true, {}},
        {"reset targeting", list_button(2, 0), false, {}},
    };
    for (const Case &c : cases) {
        w.select({w.worker});
        if (c.start) hud_run_button(c.start);
        hud_open_popup(w.worker);
        // The slot and the zoom are set away from their starting values, so the checks below show
        // that both functions put them back and close the pop-up. The two differ in what they
        // post.
        hud_order.focus_slot = 3;
        hud_order.zoom = 200;
        posted.clear();
        (c.cancel ? hud_cancel_order : hud_reset_order)();
        EXPECT_EQ(show(posted), show(c.want)) << c.what;
        EXPECT_EQ(hud_order.order, HUD_ORDER_NONE) << c.what;
        EXPECT_EQ(hud_order.panel_set, HUD_PANEL_OWN) << c.what;
        EXPECT_FALSE(hud_popup_open()) << c.what;
        EXPECT_EQ(hud_order.focus_slot, 0) << c.what;
        EXPECT_EQ(hud_order.zoom, 128) << c.what;
    }
    // A new selection cancels the mode: the thaw goes before the selection.
    w.select({w.worker});
    hud_run_button(list_button(2, 0));
    posted.clear();
    hud_post_selection();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], bare(CMD_THAW));
    EXPECT_EQ(posted[1].type, uint32_t(CMD_SELECT));
}

namespace {

// Whether `text` is drawn with its pen starting at (x, y) in the small font.
bool text_drawn(int x, int y, const std::string &text) {
    for (unsigned char c : text) {
        if (px(x, y) != (fx::glyph_colour(c - 32) & 0x7FFF)) return false;
        x += fx::glyph_width(c - 32) + 1;
    }
    return true;
}
// Nothing drawn in the 8 rows from y, x 16 to 200.
bool line_blank(int y) {
    for (int row = y; row < y + 8; ++row)
        for (int x = 16; x < 200; ++x)
            if (px(x, row) != BG) return false;
    return true;
}

// A world whose interface strings are `labels` by id (others "ui<id>").
void use_labels(PopupWorld &w, const std::map<int, std::string> &labels) {
    std::vector<std::string> s;
    for (int i = 0; i < 500; ++i) s.push_back(labels.count(i) ? labels.at(i) : "ui" + std::to_string(i));
    std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries({.text = false});
    e[RES_TEXT_UI] = fx::text_table(s);
    // Let go before the new one is made: a plain assignment would build the second archive while
    // the first was still mounted.
    w.art.reset();
    w.art = std::make_unique<fx::MountedArchive>(e);
    text_reload_tables();
    // A failed assertion in a helper leaves only the helper, so the test that called it would go
    // on with the old graphics.
    ASSERT_EQ(view_load_graphics(0), 0);
}

void draw(PopupWorld &w) {
    // The screen goes back to BG first, so pixels are checked against this drawing alone.
    gfx_fill_rect(0, 0, FB_W, FB_H, BG);
    hud_draw_popup(hud_selection.units, hud_selection.count);
    (void)w;
}

} // namespace

TEST(PopupDrawing, TheGridShowsHalfSizeIconsAndTheFocusedOneZoomedAndOutlined) {
    PopupWorld w;
    w.select({w.soldier});
    hud_open_popup(w.soldier);
    hud_order.focus_slot = 1;
    w.tick(at(319, 239));
    const std::vector<const CommandButton *> b = w.buttons();
    const int x = hud_order.grid_x, y = hud_order.grid_y;
    for (int zoom : {128, 200, 256}) {
        hud_order.zoom = zoom;
        draw(w);
        const std::string what = "zoom " + std::to_string(zoom);
        // The focused slot 1, scaled and centred on its cell, inside a grey frame.
        const int fw = zoom * 24 / 256, fh = zoom * 19 / 256;
        // The icon grows around the middle of its cell. At zoom 128 it sits exactly on the cell,
        // at (x + 12, y). At 200 it is 18 x 14 with its corner at (x + 9, y - 3), and at 256 it is
        // 24 x 19 at (x + 6, y - 5), so it covers parts of its neighbours.
        const int left = x + 12 - zoom * 24 / 512 + 6, top = y - zoom * 19 / 512 + 4;
        // Slots 0, 2, 3 and 4 at half size in their cells, under the focused one.
        const Rect frame{left - 1, top - 1, left + fw, top + fh};
        // The neighbours are compared only outside the focused icon and its frame, because that
        // icon is drawn over them.
        for (int s : {0, 2, 3, 4})
            EXPECT_EQ(
                icon_mismatches(b[size_t(s)]->icon, x + 12 * (s % 3), y + 12 * (s / 3), 12, 9, false, frame),
                0)
                << what << " slot " << s;
        EXPECT_EQ(icon_mismatches(b[1]->icon, left, top, fw, fh), 0) << what;
        // Runs from -1 to the width itself, so the corners of the one-pixel frame are checked too.
        for (int k = -1; k <= fw; ++k) {
            EXPECT_EQ(px(left + k, top - 1), 26425) << what << " top edge " << k;
            EXPECT_EQ(px(left + k, top + fh), 26425) << what << " bottom edge " << k;
        }
        for (int k = -1; k <= fh; ++k) {
            EXPECT_EQ(px(left - 1, top + k), 26425) << what << " left edge " << k;
            EXPECT_EQ(px(left + fw, top + k), 26425) << what << " right edge " << k;
        }
        // The empty cells are darkened, up to 36 x 33 pixels and no further.
        EXPECT_EQ(px(x + 30, y + 30), mv::average(BG, 0)) << what;
        EXPECT_EQ(px(x + 35, y + 32), mv::average(BG, 0)) << what;
        EXPECT_EQ(px(x + 36, y + 30), BG) << what;
        EXPECT_EQ(px(x + 30, y + 33), BG) << what;
    }
    // Nothing while the pop-up is closed or without units.
    hud_draw_popup(hud_selection.units, 0);
    gfx_fill_rect(0, 0, FB_W, FB_H, BG);
    hud_draw_popup(hud_selection.units, 0);
    EXPECT_EQ(pixels_changed(), 0) << "no units";
    // The unit is still selected, so this shows that the closed state alone is enough to draw
    // nothing.
    hud_reset_order();
    draw(w);
    EXPECT_EQ(pixels_changed(), 0) << "closed";
}

// The button list holds icons 199 and 196 for both races. For race 1 the drawing swaps them for
// the ones four higher, 203 and 200, so the swap shows in the pixels and not in the collected
// buttons.
TEST(PopupDrawing, TheCancelPanelShowsTheOtherRacesQueueIcons) {
    for (int race : {0, 1}) {
        PopupWorld w;
        player_race[0] = uint8_t(race);
        w.hall->flags |= UF_PRODUCING; // training: the cancel button shows
        w.hall->prod_kind = 0;
        w.hall->bq_flags = 1;     // a build list: the queue panel button shows
        w.hall->bq_countdown = 1; // cycling researches: the stop button shows
        w.select({w.hall});
        hud_open_popup(w.hall);
        hud_order.panel_set = HUD_PANEL_CANCEL;
        // Focusing slot 8 keeps slots 6 and 7 at half size, where they can be compared.
        hud_order.focus_slot = 8;
        w.tick(at(319, 239));
        const std::vector<const CommandButton *> b = w.buttons();
        ASSERT_TRUE(b[6] && b[6]->icon == 199) << "the research cycle's stop button";
        ASSERT_TRUE(b[7] && b[7]->icon == 196) << "the queue panel button";
        draw(w);
        const int x = hud_order.grid_x, y = hud_order.grid_y;
        EXPECT_EQ(icon_mismatches(race ? 203 : 199, x, y + 24, 12, 9), 0) << "race " << race;
        // Slot 8 starts at (x + 24, y + 24) and its frame lies one pixel outside, so only the last
        // column of slot 7 is covered and left out.
        const Rect focused{x + 23, y + 23, x + 36, y + 33}; // slot 8's frame at zoom 128
        EXPECT_EQ(icon_mismatches(race ? 200 : 196, x + 12, y + 24, 12, 9, false, focused), 0)
            << "race " << race;
    }
}

// Checks the label line and the cost line below it. Gold, lumber and oil have fixed columns at x
// 32, 80 and 128, and a spell's mana uses the first; a cost of zero leaves its column empty and
// the others do not move up.
TEST(PopupDrawing, TheLabelShowsTheTextAndOnlyTheCostsThatAreNotZero) {
    struct Cost {
        int x;    // of the sign; the value is 12 further
        int sign; // character
        std::string value;
    };
    struct Case {
        const char *what;
        std::function<void(PopupWorld &)> setup; // selects and focuses
        std::string label;                       // drawn at (16, 192), "" none
        std::vector<Cost> costs;                 // on the line y 200
    };
    const Case cases[] = {
        {"a building's unit costs",
         [](PopupWorld &w) {
             w.select({w.worker});
             hud_open_popup(w.worker);
             hud_order.panel_set = 111; // the farm in slot 0
         },
         "Farm",
         {{32, 169, "400"}, {128, 171, "20"}}},
        {"a trained unit's costs come from param2",
         [](PopupWorld &w) {
             w.select({w.hall});
             hud_open_popup(w.hall); // the worker in slot 0
         },
         "Peasant",
         {{80, 170, "120"}}},
        {"an upgrade's costs",
         [](PopupWorld &w) {
             w.select({w.soldier});
             hud_open_popup(w.soldier); // move: upgrade 0
         },
         "Move",
         {{32, 169, "300"}, {80, 170, "75"}, {128, 171, "5"}}},
        {"a spell's mana",
         [](PopupWorld &w) {
             // Set 6 is put on the soldier to get a spell button, and the research bit makes that
             // button available. Both happen before select(), whose tick takes the button context.
             w.soldier->button_set = 6;
             player_researched[0] |= 1;
             w.select({w.soldier});
             hud_open_popup(w.soldier);
             hud_order.focus_slot = 6; // spell 38
         },
         "Heal",
         {{32, 172, std::to_string(spell_mana_cost(38))}}},
        {"no cost code",
         [](PopupWorld &w) {
             w.select({w.soldier});
             hud_open_popup(w.soldier);
             hud_order.focus_slot = 1; // stop
         },
         "Stop",
         {}},
        {"a label of one character",
         [](PopupWorld &w) {
             w.select({w.soldier});
             hud_open_popup(w.soldier);
             hud_order.focus_slot = 2;
         },
         "",
         {}},
    };
    for (const Case &c : cases) {
        PopupWorld w;
        // The second byte chooses the costs: 1 for a unit, 2 for an upgrade, 3 for a spell, and
        // another value such as 'x' for none. The first two bytes are not drawn, so a label of one
        // character shows nothing. Farm is written as two literals because \x would otherwise take
        // the F and the a as more hex digits.
        use_labels(w, {{305, "F\x01"
                             "Farm"},
                       {269, "P\x01Peasant"},
                       {394, "M\x02Move"},
                       {361, "H\x03Heal"},
                       {395, "SxStop"},
                       {396, "A"}});
        player_units_allowed[0] = 0x10000 | 0x2; // farms; the hall trains workers
        // Unit costs are kept in tens, so 40 shows as 400 and 2 as 20. The upgrade costs further
        // down are shown as they stand.
        utype_gold_cost[r::FARM] = 40;
        utype_lumber_cost[r::FARM] = 0;
        utype_oil_cost[r::FARM] = 2;
        utype_gold_cost[r::WORKER] = 0;
        utype_lumber_cost[r::WORKER] = 12;
        utype_oil_cost[r::WORKER] = 0;
        utype_gold_cost[0] = 77; // param 0 of the train button: not read
        upgrade_gold_cost[0] = 300;
        upgrade_lumber_cost[0] = 75;
        upgrade_oil_cost[0] = 5;
        c.setup(w);
        w.tick(at(319, 239));
        draw(w);
        if (c.label.empty()) {
            EXPECT_TRUE(line_blank(192)) << c.what;
        } else {
            EXPECT_TRUE(text_drawn(16, 192, c.label)) << c.what;
        }
        // Each cost's sign and value where it belongs, nothing else on the line.
        int drawn = 0;
        for (const Cost &k : c.costs) {
            EXPECT_TRUE(text_drawn(k.x, 200, std::string(1, char(k.sign)))) << c.what << " sign at " << k.x;
            EXPECT_TRUE(text_drawn(k.x + 12, 200, k.value)) << c.what << " value at " << k.x + 12;
            // Notes which cost columns are used: x 32, 80 and 128 divided by 48 give bits 0, 1 and
            // 2. The loop below then wants the columns without a bit to be blank.
            drawn |= 1 << (k.x / 48);
        }
        for (int slot = 0; slot < 3; ++slot)
            if (!(drawn & 1 << slot)) {
                const int x0 = 32 + 48 * slot;
                bool blank = true;
                for (int row = 200; row < 208; ++row)
                    for (int x = x0; x < x0 + 40; ++x) blank = blank && px(x, row) == BG;
                EXPECT_TRUE(blank) << c.what << " cost " << slot << " is zero";
            }
    }
    // The worlds with these labels are gone by now, so the tables are read again and later tests
    // do not meet these strings.
    text_reload_tables();
}

// Places the farm half over the hall and compares the colours of its cells over 30 drawings, then
// repeats one of those drawings with the building's picture switched on.
TEST(PopupDrawing, ThePlacementOverlayPulsesRedOnBlockedCellsOverTheGhost) {
    PopupWorld w;
    player_units_allowed[0] = 0x10000;
    w.select({w.worker});
    hud_run_button(list_button(111, 0)); // the farm, 2 x 2
    // Half on the hall: its left column (tile 11) free, its right one blocked.
    hud_cursor_x = sx(11);
    w.tick(at(sx(11), sx(3)));
    ASSERT_EQ(hud_order.site_col, 11);
    // Verdicts are stored four to a row, so the second row of this 2 x 2 site starts at index 4.
    // Columns 0 and 1 are indexes 0 and 4 against 1 and 5.
    ASSERT_EQ(hud_order.verdicts[0], 0);
    ASSERT_EQ(hud_order.verdicts[4], 0);
    ASSERT_NE(hud_order.verdicts[1], 0);
    ASSERT_NE(hud_order.verdicts[5], 0);
    view_look_available[r::FARM] = 0; // no ghost: the cells alone
    for (int call = 1; call <= 30; ++call) {
        gfx_fill_rect(0, 0, FB_W, FB_H, BG);
        hud_draw_placement(hud_selection.units, hud_selection.count, 0, 0);
        // Up by 10 to 255, then down by 10.
        const int pulse = call <= 25 ? 10 * call : call == 26 ? 255 : 255 - 10 * (call - 26);
        // The pulse moves with each drawing, not with time: 250 on call 25, held at 255 on call
        // 26, then down to 215 on call 30.
        EXPECT_EQ(hud_order.pulse, pulse) << call;
        // The pulse has 8 bits and the colour channel 5, so three bits are dropped: 10 gives 1 and
        // 255 gives 31.
        const uint16_t red = uint16_t(pulse >> 3);
        for (int r = 0; r < 2; ++r) {
            // Free cells are mixed with a fixed colour that does not pulse, so the expected value
            // is the same in all 30 drawings.
            EXPECT_EQ(px(16 * 11 + 3, 16 * (3 + r) + 3), mv::average(BG, 0x0607))
                << call << " free row " << r;
            EXPECT_EQ(px(16 * 12 + 15, 16 * (3 + r) + 15), mv::average(BG, red))
                << call << " blocked row " << r;
        }
        EXPECT_EQ(px(16 * 13, 16 * 3), BG) << "two columns only";
        EXPECT_EQ(px(16 * 11, 16 * 5), BG) << "two rows only";
    }
    // The ghost goes under the tint, at the site.
    std::vector<uint16_t> without(&framebuffer[0][0], &framebuffer[0][0] + FB_W * FB_H);
    view_look_available[r::FARM] = 1;
    // One falling step from 225 gives 215, the same tint as in the last drawing kept above. What
    // differs between the two pictures is then the ghost alone.
    hud_order.pulse = 255 - 10 * 3;
    hud_order.pulse_up = 0;
    gfx_fill_rect(0, 0, FB_W, FB_H, BG);
    hud_draw_placement(hud_selection.units, hud_selection.count, 0, 0);
    int changed = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            if (px(x, y) == without[size_t(y * FB_W + x)]) continue;
            // Only changes inside the two by two tiles of the site are counted, so a ghost drawn
            // elsewhere would not pass.
            changed += x >= 16 * 11 && x < 16 * 13 && y >= 16 * 3 && y < 16 * 5;
        }
    EXPECT_GT(changed, 0) << "the ghost shows through the tint";
    // Nothing outside placement.
    hud_reset_order();
    gfx_fill_rect(0, 0, FB_W, FB_H, BG);
    hud_draw_placement(hud_selection.units, hud_selection.count, 0, 0);
    EXPECT_EQ(pixels_changed(), 0);
}

namespace {

constexpr const char *PROMPT = "Target";

// The pop-up's world drawn with the panel's font, whose glyph colours tell
// the text they show, and a names table whose string 67 is the prompt.
struct MessageWorld : PopupWorld {
    MessageWorld() : PopupWorld({.font_palettes = true}) {
        // Index 67 has to exist, so the table has 68 strings and the prompt is its last.
        std::vector<std::string> names(68, "x");
        names[67] = PROMPT;
        std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries({.font_palettes = true});
        e[4040] = fx::text_table(names);
        // The old archive goes first and the tables are read after the new one is mounted, as in
        // use_labels(). The interface is reset last, once the texts and graphics it shows are in
        // place.
        art.reset();
        art = std::make_unique<fx::MountedArchive>(e);
        text_reload_tables();
        EXPECT_EQ(view_load_graphics(0), 0);
        hud_reset();
    }
    // The status line as the panel draws it now.
    std::string status() {
        clear_screen();
        hud_draw_panel(nullptr, 0, 0, 0);
        return fx::status_line();
    }
};

std::string message(int id) {
    // Lets the tables use -1 for no message, which on the panel is an empty line.
    return id < 0 ? "" : fx::gfx_ui_string(id);
}

} // namespace

// Each refused case falls short in just one thing, by one unit where it can, and the matching case
// with the exact amount goes through. This pins down both the limit and the message that goes with
// it.
TEST(PopupMessages, ARefusedButtonSaysWhatIsMissing) {
    enum Who { WORKER, HALL, CASTER };
    struct Case {
        const char *what;
        CommandButton button;
        Who who;
        int32_t gold, lumber, oil;
        int food_supply;
        int mana_short; // the caster's mana below the spell's cost by this much
        bool cheat;     // full mana
        bool depot;     // the hall finished
        int message;    // -1 none
    };
    constexpr int32_t RICH = 100000;
    const CommandButton farm = {0, 0, 0, 0, 0, BTN_PLACE_BUILDING, r::FARM, 0};
    const CommandButton train = {0, 0, 0, 0, 0, BTN_PRODUCE, PROD_TRAIN, r::SOLDIER};
    const CommandButton research = {0, 0, 0, 0, 0, BTN_PRODUCE, PROD_RESEARCH, 3};
    const CommandButton spell = {0, 0, 0, 0, 0, BTN_SPELL, 48, 0};
    const CommandButton goods = {0, 0, 0, 0, 0, BTN_RETURN_GOODS, 0, 0};
    // The farm costs 400 gold, 250 lumber, 20 oil; the soldier 600 gold;
    // research 3 costs 300 gold, 100 lumber, 50 oil.
    const Case cases[] = {
        {"a farm short of gold", farm, WORKER, 399, RICH, RICH, 20, 0, false, true, 441},
        {"a farm short of lumber", farm, WORKER, RICH, 249, RICH, 20, 0, false, true, 442},
        {"a farm short of oil", farm, WORKER, RICH, RICH, 19, 20, 0, false, true, 443},
        {"a farm paid for", farm, WORKER, 400, 250, 20, 20, 0, false, true, -1},
        {"a soldier without food", train, HALL, RICH, RICH, RICH, 0, 0, false, true, 440},
        {"a soldier short of gold", train, HALL, 599, RICH, RICH, 20, 0, false, true, 441},
        {"research short of gold", research, HALL, 299, RICH, RICH, 20, 0, false, true, 441},
        {"research short of lumber", research, HALL, RICH, 99, RICH, 20, 0, false, true, 442},
        {"research short of oil", research, HALL, RICH, RICH, 49, 20, 0, false, true, 443},
        {"research paid for", research, HALL, 300, 100, 50, 20, 0, false, true, -1},
        {"a spell short of mana", spell, CASTER, RICH, RICH, RICH, 20, 1, false, true, 437},
        {"a spell short of mana with the full-mana cheat", spell, CASTER, RICH, RICH, RICH, 20, 1, true, true,
         -1},
        {"a spell with its mana", spell, CASTER, RICH, RICH, RICH, 20, 0, false, true, -1},
        {"goods without a depot", goods, WORKER, RICH, RICH, RICH, 20, 0, false, false, 438},
        {"goods to the hall", goods, WORKER, RICH, RICH, RICH, 20, 0, false, true, -1},
    };
    // One world serves all the cases, so costs, stocks, mana, cheat and the hall's state are set
    // again for each of them.
    MessageWorld w;
    for (const Case &c : cases) {
        utype_gold_cost[r::FARM] = 40;
        utype_lumber_cost[r::FARM] = 25;
        utype_oil_cost[r::FARM] = 2;
        utype_gold_cost[r::SOLDIER] = 60;
        utype_lumber_cost[r::SOLDIER] = 0;
        utype_oil_cost[r::SOLDIER] = 0;
        upgrade_gold_cost[3] = 300;
        upgrade_lumber_cost[3] = 100;
        upgrade_oil_cost[3] = 50;
        player_gold[0] = c.gold;
        player_lumber[0] = c.lumber;
        player_oil[0] = c.oil;
        player_food_supply[0] = uint16_t(c.food_supply);
        // Exactly the spell's cost, or one point less when the case asks for a shortage.
        w.caster->mana = uint8_t(spell_mana_cost(48) - c.mana_short);
        cheat_flags = c.cheat ? uint32_t(CHEAT_RESEARCH_ALL) : 0u;
        w.hall->state = uint16_t(c.depot ? w.hall->state | US_COMPLETE : w.hall->state & ~US_COMPLETE);
        // The worker always carries something, so in the goods cases the hall being finished or
        // not is what decides.
        w.worker->work_flags |= WF_CARRYING;
        Unit *s = c.who == WORKER ? w.worker : c.who == HALL ? w.hall : w.caster;
        w.select({s});
        // Shows that the line was empty beforehand, so the text read below belongs to this button.
        ASSERT_EQ(w.status(), "") << c.what;
        hud_run_button(&c.button);
        EXPECT_EQ(w.status(), message(c.message)) << c.what;
        EXPECT_EQ(posted.empty(), c.message >= 0) << c.what << ": a refusal posts nothing";
        cheat_flags = 0;
        // A farm that can be paid for leaves placement active. The mode and the message are both
        // cleared, or the next case would start with them.
        hud_cancel_order();
        hud_message(-1);
    }
}

TEST(PopupMessages, ABadSiteSaysWhichRuleItBreaks) {
    struct Case {
        const char *what;
        int type, col, row; // the building and the pointer's tile
        int beside;         // a type placed at (20, 20) first, -1 none
        bool sea;           // its 3 x 3 tiles water
        bool coastal;       // the building given the coastal rule
        bool coast;         // the site's first tile on the coast
        bool unexplored;    // the site's first tile never seen
        int verdict, message;
    };
    // Each site breaks the one rule it is meant to show. The coastal building beside oil does
    // stand on a coast tile, so only its distance to the oil is left to refuse it. The farm at
    // (31, 31) is 2 x 2 and reaches past the 32-tile map.
    const Case cases[] = {
        {"a free site", r::FARM, 20, 20, -1, false, false, false, false, PLACE_OK, -1},
        {"past the map's edge", r::FARM, 31, 31, -1, false, false, false, false, PLACE_OFF_MAP, 444},
        {"on the hall", r::FARM, 12, 2, -1, false, false, false, false, PLACE_BLOCKED, 445},
        {"a hall beside a gold mine", r::TOWN_HALL, 24, 20, r::GOLD_MINE, false, false, false, false,
         PLACE_NEAR_MINE, 449},
        {"a coastal building beside oil", r::FARM, 24, 20, r::OIL_PATCH, true, true, true, false,
         PLACE_NEAR_OIL, 450},
        {"a coastal building off the coast", r::FARM, 20, 20, -1, false, true, false, false, PLACE_NO_COAST,
         446},
        {"a platform without a patch", r::OIL_PLATFORM, 20, 20, -1, false, false, false, false,
         PLACE_NO_PATCH, 448},
        {"ground never seen", r::FARM, 20, 20, -1, false, false, false, true, PLACE_UNEXPLORED, 447},
    };
    for (const Case &c : cases) {
        MessageWorld w;
        player_gold[0] = player_lumber[0] = player_oil[0] = 100000;
        // The water is laid before the oil patch is loaded on top of it, over tiles 20 to 22 in
        // both directions. Without the sea flag the loop does not run.
        for (int k = 0; c.sea && k < 9; ++k) TileFlagMap[map_index(20 + k % 3, 20 + k / 3)] = TF_WATER;
        if (c.beside >= 0) {
            ASSERT_NE(fx::unit_world_load(c.beside, 20, 20, OWNER_NEUTRAL), nullptr) << c.what;
        }
        // The type table is global, so the flags are kept here and put back at the end of the
        // case, after the coastal rule may have been added.
        const uint32_t flags = utype_flags[c.type];
        if (c.coastal) utype_flags[c.type] |= UTF_COASTAL;
        if (c.coast) TileFlagMap[map_index(c.col, c.row)] |= TF_COAST;
        if (c.unexplored) map_fog_explored[map_index(c.col, c.row)] = FOG_NEVER_SEEN;
        w.select({w.worker});
        const CommandButton place = {0, 0, 0, 0, 0, BTN_PLACE_BUILDING, uint8_t(c.type), 0};
        hud_run_button(&place);
        ASSERT_EQ(hud_is_placing(), 1) << c.what;
        posted.clear();
        sounds.clear();
        // The tick is called directly, without the interface's own tick before it, so the
        // interface's cursor is set by hand to match the press.
        hud_cursor_x = sx(c.col);
        hud_cursor_y = sx(c.row);
        EXPECT_EQ(w.tick(press(sx(c.col), sx(c.row))), 1) << c.what;
        EXPECT_EQ(hud_order.site_verdict, c.verdict) << c.what;
        EXPECT_EQ(w.status(), message(c.message)) << c.what;
        // Only an accepted site ends placement, so the player can try another spot after a refusal
        // without choosing the building again.
        EXPECT_EQ(hud_is_placing(), c.verdict != PLACE_OK) << c.what << ": a refused site keeps placing";
        EXPECT_EQ(sounds, std::vector<int32_t>{c.verdict == PLACE_OK ? 2 : 1}) << c.what;
        EXPECT_EQ(posted.empty(), c.verdict != PLACE_OK) << c.what;
        utype_flags[c.type] = flags;
        hud_cancel_order();
    }
}

// Pairs each of the three ways to start choosing a target with each of the eight endings. The
// prompt has to leave with the mode, whichever button began it.
TEST(PopupMessages, ThePromptShowsWhileATargetIsChosenAndGoesWithTheMode) {
    struct Start {
        const char *what;
        CommandButton button;
    };
    const Start starts[] = {
        {"an order", {0, 0, 0, 0, 0, BTN_ORDER, 3, 0}},
        {"a spell with a target", {0, 0, 0, 0, 0, BTN_SPELL, 40, 0}},
        {"unloading without a load", {0, 0, 0, 0, 0, BTN_UNLOAD, 0, 0}},
    };
    // Turns a frame into an ending: the frame is kept by value in the returned function, which
    // sets the cursor and runs the tick once the mode is active.
    auto input = [](InputFrame f) {
        return [f](MessageWorld &w) {
            hud_cursor_x = f.x;
            hud_cursor_y = f.y;
            w.tick(f);
        };
    };
    InputFrame right = at(sx(3), sx(12));
    right.right_pressed = 1;
    struct End {
        const char *what;
        std::function<void(MessageWorld &)> how;
        bool targeting, prompt; // afterwards
    };
    // In six endings the prompt goes with the mode, and pointer movement keeps both. A bare reset
    // ends the mode but leaves the text on the line, so its caller has to clear the message
    // itself.
    const End ends[] = {
        {"a target chosen", input(press(sx(3), sx(12))), false, false},
        {"Esc", input(key(KEY_ESCAPE)), false, false},
        {"the right button", input(right), false, false},
        {"the pointer moving", input(at(sx(4), sx(12))), true, true},
        {"the cancel button",
         [](MessageWorld &) {
             const CommandButton cancel = {0, 0, 0, 0, 0, BTN_CANCEL_MODE, 0, 0};
             hud_run_button(&cancel);
         },
         false, false},
        {"a cancelled order", [](MessageWorld &) { hud_cancel_order(); }, false, false},
        {"a selection that is not the player's",
         [](MessageWorld &w) {
             hud_selection.units[0] = w.enemy;
             w.tick({});
         },
         false, false},
        {"a reset order", [](MessageWorld &) { hud_reset_order(); }, false, true},
    };
    MessageWorld w;
    for (const Start &s : starts)
        for (const End &e : ends) {
            const std::string what = std::string(s.what) + ", then " + e.what;
            // Enough for the spell; refilled on each pass, together with the selection, because
            // one ending swaps the enemy into it.
            w.caster->mana = 255;
            w.select({w.caster});
            hud_run_button(&s.button);
            ASSERT_EQ(hud_is_targeting(), 1) << what;
            EXPECT_EQ(w.status(), PROMPT) << what;
            e.how(w);
            EXPECT_EQ(hud_is_targeting(), e.targeting) << what;
            EXPECT_EQ(w.status(), e.prompt ? PROMPT : "") << what;
            hud_cancel_order();
            // Needed after the reset ending, whose prompt would otherwise still be on the line
            // when the next pair starts.
            hud_message(-1);
        }
}
