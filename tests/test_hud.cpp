// The console interface: the click rules as a table of exact command bytes
// posted, boxes, the selection list kept valid by its prune and reset, the
// camera's limits on small and large maps, bookmarks, the click marker and
// flashes, outlines and bars, the cursor's frames, and the click marker
// left out of the trace's effect hash.
#include "tests/mapview_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "console/hud.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/level.h"
#include "engine/trace.h"
#include "engine/utype.h"
#include "tests/fixtures/posted.h"

using mv::px;
namespace r = fx::roster;

namespace {

using fx::Posted;
using fx::show;
// Feeds made-up input frames to the interface and checks the commands it posts, the selection it
// keeps, the camera it moves and the pixels it draws. HudWorld places the units and installs
// record as the command hook; its tick hands one InputFrame and the camera to hud_input_tick, and
// what the interface sends lands in posted. Wanted commands are built byte by byte with select_cmd
// and order_cmd. posted, hud_selection and effect_table are global, so a test must clear or set up
// what it is about to check.
std::vector<Posted> posted;
void record(uint32_t type, const void *payload, uint64_t length) {
    posted.push_back(fx::posted_command(uint32_t(type), payload, uint64_t(length)));
}

uint16_t slot(const Unit *u) {
    return uint16_t(unit_slot(u));
}
Posted select_cmd(std::initializer_list<const Unit *> units) {
    // The payload is a count byte, a zero byte, then each slot as two bytes, low byte first. One
    // unit in slot 5 gives 1 0 5 0, and an empty selection gives 0 0.
    std::vector<uint8_t> p{uint8_t(units.size()), 0};
    for (const Unit *u : units) p.insert(p.end(), {uint8_t(slot(u)), uint8_t(slot(u) >> 8)});
    return {CMD_SELECT, p};
}
Posted order_cmd(int col, int row, const Unit *target) {
    // Column, row and target take two bytes each, low byte first, and 0xFFFF stands for no target.
    // An order to land at (3, 10) is therefore 3 0 10 0 255 255.
    const uint16_t t = target ? slot(target) : 0xFFFF;
    return {CMD_SMART_ORDER,
            {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(t), uint8_t(t >> 8)}};
}

// Puts units into the interface's selection with their bits, posting nothing.
void select(std::initializer_list<Unit *> units) {
    // The reset clears old selection bits as well as the list. List and bit must then be set
    // together, because the interface's prune drops a listed unit whose bit is missing.
    hud_reset_selection();
    for (Unit *u : units) {
        hud_selection.units[hud_selection.count++] = u;
        u->state |= US_SELECTED;
    }
}

InputFrame at(int x, int y) {
    InputFrame f{};
    f.x = x;
    f.y = y;
    return f;
}
InputFrame click(int x, int y, bool shift = false) {
    InputFrame f = at(x, y);
    // Press and release fall in the same frame, so this is a plain click. The box test sets them
    // in separate frames to get a drag.
    f.left_pressed = f.left_released = 1;
    f.shift = shift;
    return f;
}
// The screen point over tile (col, row) with the camera at (0, 0).
int sx(int col) {
    // A tile is 16 screen pixels wide and 8 more reach its centre, so column 5 gives 88. Tiles are
    // square, so the tests use it for rows too. Map pixels are twice as fine, at 32 to a tile.
    return 16 * col + 8;
}

std::vector<Unit *> selection() {
    // Copied in list order, so comparisons with it also check the order in which units were added.
    return {hud_selection.units, hud_selection.units + hud_selection.count};
}

// The world of the click rules: the local player 0's worker, soldiers, hall
// and damaged farm; player 1's soldier and hall; ten soldiers in a row.
struct HudWorld : mv::ViewWorld {
    Unit *worker, *soldier, *soldier2, *hall, *farm, *enemy, *enemy_hall;
    std::vector<Unit *> row;
    int32_t cam_x = 0, cam_y = 0;

    explicit HudWorld(const std::vector<std::string> &rows = {}) : mv::ViewWorld(32, {}, rows) {
        EXPECT_EQ(view_load_graphics(0), 0);
        worker = mv::place(r::WORKER, 5, 5, 0);
        soldier = mv::place(r::SOLDIER, 8, 5, 0);
        soldier2 = mv::place(r::SOLDIER, 9, 5, 0);
        hall = mv::place(r::TOWN_HALL, 12, 2, 0);
        farm = mv::place(r::FARM, 5, 8, 0);
        enemy = mv::place(r::SOLDIER + 1, 8, 9, 1);
        enemy_hall = mv::place(r::TOWN_HALL + 1, 11, 8, 1);
        // The missing points make the farm a target for repair, which the worker's click on it
        // depends on.
        farm->hp = uint16_t(farm->hp - 10);
        for (int x = 3; x <= 12; ++x) row.push_back(mv::place(r::SOLDIER, x, 12, 0));
        // Records 0 and 1 are the level's fires and 2 its click marker.
        for (int k = 0; k < 3; ++k) {
            effect_table[k] = {};
            effect_table[k].kind = uint8_t(k == 0   ? EFFECT_KIND_SMOKE
                                           : k == 1 ? EFFECT_KIND_FIRE
                                                    : EFFECT_KIND_CLICK_MARKER);
        }
        // The hook goes in before the reset and posted is cleared last, so whatever the setup
        // sends is not counted against a test.
        command_hook = record;
        hud_reset_selection();
        posted.clear();
    }
    void tick(const InputFrame &f) { hud_input_tick(&f, &cam_x, &cam_y); }
};

} // namespace

TEST(HudClicks, RulesPostTheExactCommands) {
    struct Case {
        const char *what;
        // The units do not exist until a case builds its world, so the table holds functions that
        // pick them from it. Lambdas without captures convert to these plain pointers. sel may
        // also change the world before the click, for example to give the worker goods.
        std::vector<Unit *> (*sel)(HudWorld &);
        int col, row;
        bool shift;
        std::vector<Posted> (*want)(HudWorld &);
        std::vector<Unit *> (*after)(HudWorld &);
    };
    using W = HudWorld;
    const Case cases[] = {
        {"nothing selected, click a worker: it is selected", [](W &) { return std::vector<Unit *>{}; }, 5, 5,
         false, [](W &w) { return std::vector<Posted>{select_cmd({w.worker})}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"nothing selected, click land: an empty selection", [](W &) { return std::vector<Unit *>{}; }, 3, 10,
         false, [](W &) { return std::vector<Posted>{select_cmd({})}; },
         [](W &) { return std::vector<Unit *>{}; }},
        {"the only selected worker clicked again is deselected",
         [](W &w) { return std::vector<Unit *>{w.worker}; }, 5, 5, false,
         [](W &) { return std::vector<Posted>{}; }, [](W &) { return std::vector<Unit *>{}; }},
        {"worker, click land: smart order", [](W &w) { return std::vector<Unit *>{w.worker}; }, 3, 10, false,
         [](W &) { return std::vector<Posted>{order_cmd(3, 10, nullptr)}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"worker, shift-click land: the click selects nothing",
         [](W &w) { return std::vector<Unit *>{w.worker}; }, 3, 10, true,
         [](W &) { return std::vector<Posted>{select_cmd({})}; }, [](W &) { return std::vector<Unit *>{}; }},
        {"worker, click a damaged own farm: repair", [](W &w) { return std::vector<Unit *>{w.worker}; }, 6, 9,
         false, [](W &w) { return std::vector<Posted>{order_cmd(6, 9, w.farm)}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"worker without goods, click own hall: the hall is selected",
         [](W &w) { return std::vector<Unit *>{w.worker}; }, 13, 3, false,
         [](W &w) { return std::vector<Posted>{select_cmd({w.hall})}; },
         [](W &w) { return std::vector<Unit *>{w.hall}; }},
        {"worker with goods, click own hall: smart order",
         [](W &w) {
             // The one difference from the row above: with goods the hall takes an order, without
             // them the same click selects it.
             w.worker->work_flags |= WF_CARRYING;
             return std::vector<Unit *>{w.worker};
         },
         13, 3, false, [](W &w) { return std::vector<Posted>{order_cmd(13, 3, w.hall)}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"worker with goods, click the enemy's hall: smart order",
         [](W &w) {
             w.worker->work_flags |= WF_CARRYING;
             return std::vector<Unit *>{w.worker};
         },
         12, 9, false, [](W &w) { return std::vector<Posted>{order_cmd(12, 9, w.enemy_hall)}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"worker, click an enemy: smart order", [](W &w) { return std::vector<Unit *>{w.worker}; }, 8, 9,
         false, [](W &w) { return std::vector<Posted>{order_cmd(8, 9, w.enemy)}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"the only selected soldier clicked again is deselected",
         [](W &w) { return std::vector<Unit *>{w.soldier}; }, 8, 5, false,
         [](W &) { return std::vector<Posted>{}; }, [](W &) { return std::vector<Unit *>{}; }},
        {"one of two selected soldiers clicked: it alone",
         [](W &w) {
             return std::vector<Unit *>{w.soldier, w.soldier2};
         },
         8, 5, false, [](W &w) { return std::vector<Posted>{select_cmd({w.soldier})}; },
         [](W &w) { return std::vector<Unit *>{w.soldier}; }},
        {"soldier, click an enemy: smart order", [](W &w) { return std::vector<Unit *>{w.soldier}; }, 8, 9,
         false, [](W &w) { return std::vector<Posted>{order_cmd(8, 9, w.enemy)}; },
         [](W &w) { return std::vector<Unit *>{w.soldier}; }},
        {"soldier, shift-click an enemy: the enemy alone, listed as no own unit",
         [](W &w) { return std::vector<Unit *>{w.soldier}; }, 8, 9, true,
         [](W &) { return std::vector<Posted>{select_cmd({})}; },
         [](W &w) { return std::vector<Unit *>{w.enemy}; }},
        {"soldier, shift-click another: appended", [](W &w) { return std::vector<Unit *>{w.soldier}; }, 9, 5,
         true,
         [](W &w) {
             return std::vector<Posted>{select_cmd({w.soldier, w.soldier2})};
         },
         [](W &w) {
             return std::vector<Unit *>{w.soldier, w.soldier2};
         }},
        {"two soldiers, shift-click the second: removed",
         [](W &w) {
             return std::vector<Unit *>{w.soldier, w.soldier2};
         },
         9, 5, true, [](W &w) { return std::vector<Posted>{select_cmd({w.soldier})}; },
         [](W &w) { return std::vector<Unit *>{w.soldier}; }},
        {"nine selected, shift-click a tenth: the nine stay",
         [](W &w) { return std::vector<Unit *>(w.row.begin(), w.row.begin() + 9); }, 12, 12, true,
         [](W &w) {
             // Built by hand because select_cmd takes a braced list written out in the source,
             // while these nine come from a vector. The count byte is set to 9 and the slots
             // follow in row order.
             Posted p = select_cmd({});
             p.payload[0] = 9;
             for (int i = 0; i < 9; ++i)
                 p.payload.insert(p.payload.end(),
                                  {uint8_t(slot(w.row[size_t(i)])), uint8_t(slot(w.row[size_t(i)]) >> 8)});
             return std::vector<Posted>{p};
         },
         [](W &w) { return std::vector<Unit *>(w.row.begin(), w.row.begin() + 9); }},
        {"an enemy selected, click land: cleared, nothing posted",
         [](W &w) { return std::vector<Unit *>{w.enemy}; }, 3, 10, false,
         [](W &) { return std::vector<Posted>{}; }, [](W &) { return std::vector<Unit *>{}; }},
        {"an enemy selected, click the worker: the worker", [](W &w) { return std::vector<Unit *>{w.enemy}; },
         5, 5, false, [](W &w) { return std::vector<Posted>{select_cmd({w.worker})}; },
         [](W &w) { return std::vector<Unit *>{w.worker}; }},
        {"own hall selected, click land: nothing", [](W &w) { return std::vector<Unit *>{w.hall}; }, 3, 10,
         false, [](W &) { return std::vector<Posted>{}; }, [](W &w) { return std::vector<Unit *>{w.hall}; }},
        {"a dying soldier selected: pruned, so the click selects",
         [](W &w) {
             w.soldier->state |= US_DYING;
             return std::vector<Unit *>{w.soldier};
         },
         3, 10, false, [](W &) { return std::vector<Posted>{select_cmd({})}; },
         [](W &) { return std::vector<Unit *>{}; }}, // the prune drops it first: a click with none
        {"soldier, click a remembered enemy hall it does not see: nothing",
         [](W &w) {
             // Bit 0 belongs to local player 0: set in hidden_from, and the one bit missing from
             // seen_by. The fog_frame of 0 makes this a hall the player remembers, unlike the 255
             // in the prune test, which stands for one never seen.
             w.enemy_hall->hidden_from = 1;
             w.enemy_hall->seen_by = 0xFE;
             w.enemy_hall->fog_frame = 0;
             return std::vector<Unit *>{w.soldier};
         },
         12, 9, false, [](W &) { return std::vector<Posted>{}; },
         [](W &w) { return std::vector<Unit *>{w.soldier}; }},
        {"soldier, click a tile never explored: an order for the tile alone",
         [](W &w) {
             // The enemy soldier stands on this very tile. The order must still carry 0xFFFF
             // instead of its slot, so that the click does not reveal what lies there.
             map_fog_explored[map_index(8, 9)] = FOG_NEVER_SEEN;
             return std::vector<Unit *>{w.soldier};
         },
         8, 9, false, [](W &) { return std::vector<Posted>{order_cmd(8, 9, nullptr)}; },
         [](W &w) { return std::vector<Unit *>{w.soldier}; }},
    };
    for (const Case &c : cases) {
        // A new world for each row, since some rows change flags, fog or visibility that would
        // spoil the next.
        HudWorld w;
        select({});
        const std::vector<Unit *> sel = c.sel(w);
        for (Unit *u : sel) {
            // The units come back as a vector, which select cannot take, so the list and the bits
            // are filled in here in the same way.
            hud_selection.units[hud_selection.count++] = u;
            u->state |= US_SELECTED;
        }
        // Cleared after the selection is in place, so what remains is what this one click posts.
        posted.clear();
        w.tick(click(sx(c.col), sx(c.row), c.shift));
        EXPECT_EQ(show(posted), show(c.want(w))) << c.what;
        EXPECT_EQ(selection(), c.after(w)) << c.what;
        // The rule behind the selection: a unit in use carries US_SELECTED exactly when it is in
        // the list. A bit left behind or missing after a click fails here even when the list
        // itself is right.
        for (Unit &u : unit_table) {
            if (u.state & US_FREE) continue;
            const bool listed = std::find(hud_selection.units, hud_selection.units + hud_selection.count,
                                          &u) != hud_selection.units + hud_selection.count;
            EXPECT_EQ((u.state & US_SELECTED) != 0, listed) << c.what << ": slot " << unit_slot(&u);
        }
    }
}

// A lake east of the base: the player's transport, tanker and oil platform on it.
std::vector<std::string> lake() {
    // Land everywhere, then a ring of coast along the rim of columns 15 to 23 and rows 1 to 13,
    // which leaves open water in columns 16 to 22 and rows 2 to 12.
    std::vector<std::string> m(32, std::string(32, '.'));
    for (int y = 1; y <= 13; ++y)
        for (int x = 15; x <= 23; ++x)
            m[size_t(y)][size_t(x)] = (y == 1 || y == 13 || x == 15 || x == 23) ? 'c' : '~';
    return m;
}

TEST(HudClicks, TransportsAndTankersTakeOrdersWhereOtherUnitsWouldSelect) {
    struct Case {
        const char *what;
        int selected; // 0 soldier, 1 transport, 2 tanker
        int col, row;
        bool shift;
        int want; // 0 an order at (col, row) on the unit there, 1 the clicked unit appended
    };
    const Case cases[] = {
        {"soldier, click own transport: order (board)", 0, 17, 6, false, 0},
        {"soldier, shift-click own transport: appended", 0, 17, 6, true, 1},
        {"transport, click own soldier: order (pick up)", 1, 13, 6, false, 0},
        {"tanker, click own oil platform: order", 2, 21, 3, false, 0},
    };
    for (const Case &c : cases) {
        HudWorld w(lake());
        Unit *transport = fx::unit_world_place(r::TRANSPORT, 17, 6, 0);
        Unit *tanker = fx::unit_world_place(r::TANKER, 19, 9, 0);
        // Its corner is at (20, 2) and the click goes to (21, 3), so the order must find the
        // platform from a tile inside it other than its corner.
        Unit *platform = fx::unit_world_load(r::OIL_PLATFORM, 20, 2, 0);
        Unit *soldier = mv::place(r::SOLDIER, 13, 6, 0);
        ASSERT_TRUE(transport && tanker && platform && soldier) << c.what;
        // Clears the hidden bits of all three, so that fog does not keep the click from finding
        // them.
        for (Unit *u : {transport, tanker, platform}) u->hidden_from = 0;
        Unit *s = c.selected == 0 ? soldier : c.selected == 1 ? transport : tanker;
        select({s});
        posted.clear();
        // 128 pixels are 8 tiles. Column 21 would be at screen x 344, beyond the right edge; with
        // the camera moved it is at 216, and columns 13 and 17 are at 88 and 152.
        w.cam_x = 128; // the lake in view, away from the scrolling edges
        w.tick(click(sx(c.col) - 128, sx(c.row), c.shift));
        // The clicked column identifies the unit: 17 is the transport, 13 the soldier, and the
        // remaining case is the platform.
        Unit *t = c.col == 17 ? transport : c.col == 13 ? soldier : platform;
        const std::vector<Posted> want = c.want == 0 ? std::vector<Posted>{order_cmd(c.col, c.row, t)}
                                                     : std::vector<Posted>{select_cmd({s, t})};
        EXPECT_EQ(show(posted), show(want)) << c.what;
    }
}

TEST(HudClicks, ASmartOrderMarksTheGroundOrFlashesTheUnitClicked) {
    HudWorld w;
    select({w.soldier});
    // A camera away from the origin shows that the click is turned into map coordinates: screen
    // point (72, 136) plus (16, 32) is (88, 168), which lies in tile (5, 10).
    w.cam_x = 16;
    w.cam_y = 32;
    w.tick(click(sx(5) - 16, sx(10) - 32)); // tile (5, 10) under the moved camera
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], order_cmd(5, 10, nullptr));
    const EffectRecord &m = effect_table[2];
    EXPECT_EQ(m.kind, EFFECT_KIND_CLICK_MARKER);
    // Effects are placed in map pixels, twice the screen scale, so column 5 gives 176, the middle
    // of its 32-pixel tile.
    EXPECT_EQ(m.px, sx(5) * 2);
    EXPECT_EQ(m.py, sx(10) * 2);
    // The next click moves the same record.
    w.tick(click(sx(4) - 16, sx(11) - 32));
    EXPECT_EQ(effect_table[2].px, sx(4) * 2);
    // The next record is still free, so the second click did not add another marker.
    EXPECT_TRUE(effect_table[3].status & EFS_FREE);
    // A click on an enemy flashes it red; the marker stays.
    w.tick(click(sx(8) - 16, sx(9) - 32));
    EXPECT_EQ(w.enemy->flash_ticks, 31);
    // Three flash kinds appear in this test: 3 for a hostile unit, 1 for an own one and 2 for
    // another player's unit that is not hostile.
    EXPECT_EQ(w.enemy->flash_kind, 3);
    EXPECT_EQ(effect_table[2].px, sx(4) * 2);
    hud_flash_unit(w.soldier);
    EXPECT_EQ(w.soldier->flash_kind, 1);
    // Ends the hostility of player 0 towards player 1, which moves the same enemy soldier from
    // kind 3 to kind 2.
    HostilityMatrix[0][1] = 0;
    hud_flash_unit(w.enemy);
    EXPECT_EQ(w.enemy->flash_kind, 2);
    // With nothing selected the acknowledgement has no unit to speak.
    select({});
    posted.clear();
    hud_smart_order(3, 10, 0, 0);
    EXPECT_EQ(posted.size(), 1u);
}

TEST(HudClicks, ABoxSelectsUpToNineOwnMobileUnitsAndIgnoresTheRest) {
    HudWorld w;
    // With nothing selected a press on land starts a drag (with a unit
    // selected it would be an order); release across the row of ten.
    InputFrame f = at(48, 184);
    // Pressed without a release, so the drag stays open over the following ticks. The start (48,
    // 184) is on land in row 11, just above the soldiers in row 12.
    f.left_pressed = 1;
    w.tick(f);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(hud_dragging, 1);
    w.tick(at(232, 205));
    // The drag draws its outline from the start to the cursor.
    view_draw_map(w.cam_x, w.cam_y);
    hud_draw_overlays(w.cam_x, w.cam_y, 0);
    // One point each on the left, top and right edges of the box from (48, 184) to (232, 205).
    EXPECT_EQ(px(48, 190), HUD_OWN);
    EXPECT_EQ(px(150, 184), HUD_OWN);
    EXPECT_EQ(px(232, 195), HUD_OWN);
    f = at(232, 205);
    f.left_released = 1;
    w.tick(f);
    ASSERT_EQ(posted.size(), 1u);
    // The first payload byte is the count. All ten soldiers are inside the box, and the tenth is
    // left out.
    EXPECT_EQ(posted[0].payload[0], 9);
    EXPECT_EQ(hud_selection.count, 9);
    for (Unit *u : selection()) EXPECT_EQ(u->ty, 12);
    // A box over an enemy and its hall only changes nothing.
    posted.clear();
    const std::vector<Unit *> before = selection();
    // The box runs from (136, 136) to (216, 168), which takes in the enemy at (8, 9) and part of
    // its hall at (11, 8), but none of the player's own units.
    f = at(sx(8), sx(8));
    f.left_pressed = 1;
    f.shift = 1; // with units selected, Shift makes a press on land a drag
    w.tick(f);
    f = at(sx(13), sx(10));
    f.left_released = 1;
    w.tick(f);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(selection(), before);
}

TEST(HudSelection, ResetClearsEveryBitAndThePruneDropsUnitsWhoseBitIsGone) {
    HudWorld w;
    // The bit is set on a unit that is not in the list, so a reset that walked its own list would
    // miss it.
    w.enemy->state |= US_SELECTED; // left from an earlier game
    select({w.soldier, w.soldier2, w.worker, w.hall});
    EXPECT_EQ(w.enemy->state & US_SELECTED, 0) << "reset clears every unit";
    // The soldier's slot was freed and reused: its bit is gone.
    w.soldier->state &= uint16_t(~US_SELECTED);
    // The worker went into a building; the hall went under the fog unseen.
    w.worker->state |= US_INSIDE;
    // Hidden with a fog_frame of 255 means the player has no remembered picture of the hall, so it
    // cannot stay selected.
    w.hall->hidden_from = 1;
    w.hall->fog_frame = 255;
    // The pointer rests in mid-screen with no button or key, so the prune has to run in an idle
    // tick too.
    w.tick(at(160, 120));
    EXPECT_EQ(selection(), std::vector<Unit *>{w.soldier2});
    EXPECT_TRUE(posted.empty()) << "the prune posts nothing";
    // Esc empties it without posting.
    InputFrame f = at(160, 120);
    f.key = KEY_ESCAPE;
    w.tick(f);
    EXPECT_TRUE(selection().empty());
    EXPECT_EQ(w.soldier2->state & US_SELECTED, 0);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(hud_overlay, 1) << "the overlay starts shown";
    f.key = KEY_TAB;
    // Tab switches the overlay, so a single press takes it from 1 to 0.
    w.tick(f);
    EXPECT_EQ(hud_overlay, 0);
}

TEST(HudCamera, TheCameraStaysWithinItsLimitsOnSmallAndLargeMaps) {
    struct Case {
        int side;
        int tx, ty; // Home on a unit here
        int cx, cy; // the camera then
    };
    // Home centres on the unit, rounds to whole tiles and clamps. For (15, 15) the centre is 248:
    // 248 - 160 = 88 becomes 80, and 248 - 120 = 128 stays. Column 60 gives 808, which becomes
    // 800, and row 3 gives -64, which is held at -32. The limits let the view run 32 pixels past
    // the map on each side.
    const Case cases[] = {
        {32, 0, 0, -32, -32},  {32, 31, 31, 32 * 16 - 288, 32 * 16 - 208},      {32, 15, 15, 80, 128},
        {128, 0, 0, -32, -32}, {128, 127, 127, 128 * 16 - 288, 128 * 16 - 208}, {128, 60, 3, 800, -32},
    };
    for (const Case &c : cases) {
        mv::ViewWorld w(c.side);
        Unit *u = mv::place(r::SOLDIER, c.tx, c.ty, 0);
        ASSERT_TRUE(u);
        select({u});
        int32_t cx = 0, cy = 0;
        InputFrame f = at(160, 120);
        f.key = KEY_HOME;
        hud_input_tick(&f, &cx, &cy);
        EXPECT_EQ(cx, c.cx) << c.side << " " << c.tx << "," << c.ty;
        EXPECT_EQ(cy, c.cy) << c.side << " " << c.tx << "," << c.ty;
        // Arrows and the screen edges go no further.
        for (int i = 0; i < 200; ++i) {
            // The pointer sits at the screen edge on the same side as the arrow keys push, so both
            // ways of scrolling press against the same limit. The longest trip is from 800 to 1760
            // on the large map, 60 steps of 16, well within 200 ticks.
            InputFrame g = at(c.tx < 16 ? 8 : 307, c.ty < 16 ? 12 : 227);
            g.arrow_x = c.tx < 16 ? -1 : 1;
            g.arrow_y = c.ty < 16 ? -1 : 1;
            hud_input_tick(&g, &cx, &cy);
        }
        EXPECT_EQ(cx, c.tx < 16 ? -32 : c.side * 16 - 288);
        EXPECT_EQ(cy, c.ty < 16 ? -32 : c.side * 16 - 208);
    }
}

TEST(HudCamera, EdgesScrollEverySecondTick) {
    HudWorld w;
    w.cam_x = w.cam_y = 64;
    // One step of 16 and then a tick of rest: 80, 80, 96, 96. The fifth tick, at the top edge,
    // moves again.
    const int32_t xs[] = {64 + 16, 64 + 16, 64 + 32, 64 + 32};
    for (int32_t want : xs) {
        w.tick(at(300, 120));
        EXPECT_EQ(w.cam_x, want);
        EXPECT_EQ(w.cam_y, 64);
    }
    w.tick(at(100, 20));
    EXPECT_EQ(w.cam_y, 64 - 16);
}

TEST(HudCamera, BookmarksStoreJumpReturnAndForgetTheReturnAfterScrolling) {
    HudWorld w;
    auto key = [&](int32_t k, bool ctrl = false) {
        // The pointer stays in mid-screen, so no edge scrolling mixes with the keys under test.
        InputFrame f = at(160, 120);
        f.key = k;
        f.ctrl = ctrl;
        w.tick(f);
    };
    auto arrow = [&](int dx) {
        InputFrame f = at(160, 120);
        f.arrow_x = dx;
        w.tick(f);
    };
    w.cam_x = 160;
    w.cam_y = 48;
    // Ctrl stores the current camera: F3 gets (160, 48), and F2 below gets (32, 48).
    key(KEY_F3, true);
    w.cam_x = 32;
    key(KEY_F2, true);
    key(KEY_F1); // unset: nothing
    EXPECT_EQ(w.cam_x, 32);
    // Two arrow ticks of 16 take x from 32 to 64, which becomes the return point when F2 jumps.
    arrow(1);
    arrow(1);
    key(KEY_F2);
    EXPECT_EQ(std::pair(w.cam_x, w.cam_y), std::pair(32, 48));
    key(KEY_F2); // again: back to where the jump started
    EXPECT_EQ(std::pair(w.cam_x, w.cam_y), std::pair(64, 48));
    key(KEY_F2);
    EXPECT_EQ(w.cam_x, 32);
    // x goes from 32 to 48 and the return point 64 is dropped. The next F2 therefore jumps to 32
    // again and records 48 as the new one.
    arrow(1); // scrolling forgets the return point
    key(KEY_F2);
    EXPECT_EQ(std::pair(w.cam_x, w.cam_y), std::pair(32, 48)) << "a jump again, not a return";
    // Another bookmark while one is jumped to keeps the first return point.
    key(KEY_F3);
    // F3 is pressed while F2's jump is still open, so the return point stays 48, not the 32 the
    // camera was at. Pressing F3 again goes back there.
    EXPECT_EQ(w.cam_x, 160);
    key(KEY_F3);
    EXPECT_EQ(std::pair(w.cam_x, w.cam_y), std::pair(48, 48)) << "the return point of the first jump";
}

TEST(HudOverlays, SelectedUnitsGetOutlinesAndBarsInTheirColours) {
    HudWorld w;
    select({w.soldier, w.enemy, w.farm});
    // Dividing by this maximum to get the bar's length would be a division by zero, so the drawing
    // has to handle it on its own.
    utype_hit_points[w.farm->type] = 0; // a type without a maximum
    w.soldier->hp = uint16_t(utype_hit_points[w.soldier->type] / 2);
    view_draw_map(0, 0);
    hud_draw_overlays(0, 0, 0);
    // Soldier at (8, 5): box 28 wide from map pixel left = px + 16 - 14 - 1.
    const int left = 8 * 32 + 1, top = 5 * 32 + 1;
    EXPECT_EQ(px(left >> 1, top >> 1), HUD_OWN);
    EXPECT_EQ(px((left + 28) >> 1, (top + 28) >> 1), HUD_OWN);
    const int bottom = (top + 28) >> 1;
    // Half of 60: quarter index 2; fill (30 x 14 - 1) / 60 = 6 from left / 2.
    EXPECT_EQ(px(left / 2, bottom + 2), 660);
    // The fill runs up to and including offset 6, on the second and third rows below the box.
    // Offset 8 is past it, inside the 14-pixel bar, and must be empty.
    EXPECT_EQ(px(left / 2 + 6, bottom + 3), 660);
    EXPECT_EQ(px(left / 2 + 8, bottom + 2), 0);
    // The enemy in red.
    EXPECT_EQ(px((8 * 32 + 1) >> 1, (9 * 32 + 1) >> 1), HUD_HOSTILE);
    // The farm without a maximum: a full bar in colour 20, no fault.
    const int fl = 5 * 32 + 32 - 30 - 1, fb = (8 * 32 + 32 - 30 - 1 + 60) >> 1;
    EXPECT_EQ(px(fl / 2 + 2, fb + 2), 20);
    // A flashing unit's outline shows only while bit 3 of its countdown is set.
    w.worker->flash_kind = 3;
    // 8 is 1000 in binary and 7 is 0111. Counting down from 31, the outline shows for 31 to 24,
    // hides for 23 to 16, shows for 15 to 8 and hides for the rest. The worker is not selected, so
    // nothing else outlines it.
    w.worker->flash_ticks = 8;
    const int wl = 5 * 32 + 1, wt = 5 * 32 + 1;
    view_draw_map(0, 0);
    hud_draw_overlays(0, 0, 0);
    EXPECT_EQ(px(wl >> 1, wt >> 1), 31);
    w.worker->flash_ticks = 7;
    // The map is drawn again first to wipe the previous outline, which would otherwise still be
    // there.
    view_draw_map(0, 0);
    hud_draw_overlays(0, 0, 0);
    EXPECT_NE(px(wl >> 1, wt >> 1), 31);
}

TEST(HudOverlays, TheCursorFrameFollowsWhatLiesUnderIt) {
    HudWorld w;
    // Draws the whole view, then reads the pixel where the cursor image begins and looks up which
    // frame has that colour in the test graphics. -1 means that no cursor frame is at that spot. A
    // tick must come first, since the drawing uses the pointer position the tick stored.
    auto drawn_frame = [&](int x, int y) {
        view_draw_map(w.cam_x, w.cam_y);
        hud_draw_overlays(w.cam_x, w.cam_y, 0);
        // Pixels start at (x - xo / 2, y - yo / 2).
        const uint16_t c = px(x - fx::GFX_CURSOR_XO / 2, y - fx::GFX_CURSOR_YO / 2);
        for (int k = 0; k < fx::GFX_CURSOR_FRAMES; ++k)
            if (c == fx::cursor_colour(k)) return k;
        return -1;
    };
    w.tick(at(100, 100));
    EXPECT_EQ(drawn_frame(100, 100), 0) << "the pointer of race 0";
    w.tick(at(sx(8), sx(5)));
    EXPECT_EQ(drawn_frame(sx(8), sx(5)), 10) << "over a unit";
    // The plain pointer follows the local player's race, so the same spot now shows frame 1
    // instead of 0.
    player_race[0] = 1;
    w.tick(at(100, 100));
    EXPECT_EQ(drawn_frame(100, 100), 1);
    w.tick(at(300, 120));
    // The scroll arrows start at frame 14 and run clockwise from north, which makes east number 2
    // and north-west number 7.
    EXPECT_EQ(drawn_frame(300, 120), 14 + 2) << "east arrow";
    w.tick(at(20, 20));
    EXPECT_EQ(drawn_frame(20, 20), 14 + 7) << "north-west arrow";
    InputFrame f = at(100, 100);
    f.left_pressed = 1;
    w.tick(f);
    EXPECT_EQ(drawn_frame(100, 100), 11) << "dragging";
    // The map goes over the cursor drawn just before, so a match below could come from this second
    // overlay call alone.
    view_draw_map(w.cam_x, w.cam_y);
    hud_draw_overlays(w.cam_x, w.cam_y, HUD_HIDE_POINTER);
    EXPECT_NE(px(100 - fx::GFX_CURSOR_XO / 2, 100 - fx::GFX_CURSOR_YO / 2), fx::cursor_colour(11));
}

TEST(HudTrace, TheClickMarkerStaysOutOfTheEffectHash) {
    fx::unit_world();
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The trace goes to a temporary file, which the test can read back.
    trace_file = f;
    hashing = 1;
    auto effect_hash = [&] {
        // Each call writes its line over the previous one at the start of the file. Going from
        // writing to reading on one stream needs a flush or a seek between them, or the result is
        // undefined.
        std::fseek(f, 0, SEEK_SET);
        eng_tick_hash();
        std::fflush(f);
        std::fseek(f, 0, SEEK_SET);
        char line[512] = {};
        EXPECT_NE(std::fgets(line, sizeof line, f), nullptr);
        const char *b = std::strstr(line, " b=");
        // The comparison takes 20 characters from the effect field on, leaving out the rest of the
        // line. A missing field gives an empty string, and the last check would then fail because
        // both sides are equal.
        return b ? std::string(b, 20) : std::string();
    };
    // The first four records start out blank, so what differs between the hashes is what the test
    // itself writes.
    for (int k = 0; k < 4; ++k) effect_table[k] = {};
    const std::string before = effect_hash();
    hud_ground_marker(300, 400);
    EXPECT_EQ(effect_table[2].kind, EFFECT_KIND_CLICK_MARKER);
    EXPECT_EQ(effect_hash(), before);
    // The counter-check: one changed field in an ordinary record must alter the hash. Without it,
    // a hash that ignored all effects would pass.
    effect_table[3].px = 7;
    EXPECT_NE(effect_hash(), before) << "other records count";
    // Cleared before the file is closed, so that a later tick does not write to a closed stream.
    trace_file = nullptr;
    std::fclose(f);
}
