// The PC in-game interface on the roster's unit world: clicks and the rubber
// band with Shift, the selection panel, groups and their double press, edge
// and arrow scrolling, the menu label, the minimap drag and orders, the
// command panel's clicks and hotkeys, every button kind as the commands it
// posts, target and placement modes with their verdicts, the visibility rule;
// and a game driven through the tick replayed by the headless program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/effect.h"
#include "engine/eng.h"
#include "engine/fog.h"
#include "engine/hooks.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/regions.h"
#include "engine/snd.h"
#include "engine/spell.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/arc.h"
#include "pc/fe_main.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "pc/ui.h"
#include "pc/view.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/pcarc.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/pchud.h"
#include "tests/fixtures/pcmap.h"
#include "tests/fixtures/posted.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/replay.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/texttable.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/unitworld.h"

namespace r = fx::roster;

namespace {

using fx::Posted;
using fx::show;
// Filled by record() through ui_command_hook and emptied by UiWorld::clear(). It is shared by the
// whole program, so a test has to clear it after its setup before it compares the commands of the
// step under test.
std::vector<Posted> posted;
// The sound numbers in the order they were played, filled by record_sound() and emptied together
// with the commands.
std::vector<int32_t> sounds;
// Stands in for eng_post_command while a UiWorld exists: the command is kept as its type and
// payload bytes and goes no further, so a test sees what the interface posts without the engine
// acting on it.
void record(int32_t type, const void *payload, int32_t length) {
    posted.push_back(fx::posted_command(uint32_t(type), payload, uint64_t(length)));
}
void record_sound(int32_t sound) {
    sounds.push_back(sound);
}

// An expected command with an empty payload, as freeze, thaw and the two cancel commands have.
Posted bare(int32_t type) {
    return {type, {}};
}
// The expected bytes of an order: x, y and the target's slot as 16-bit words with the low byte
// first, then the action and a zero byte. No target is slot 0xFFFF, so order(10, 5, nullptr, 3)
// gives 10 0 5 0 255 255 3 0.
Posted order(int x, int y, const Unit *target, int action) {
    const uint16_t t = target ? uint16_t(unit_slot(target)) : 0xFFFF;
    return {CMD_ORDER,
            {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(t), uint8_t(t >> 8),
             uint8_t(action), 0}};
}
// Like order() but six bytes long: a smart order carries the point and the target and no action.
Posted smart(int x, int y, const Unit *target) {
    const uint16_t t = target ? uint16_t(unit_slot(target)) : 0xFFFF;
    return {CMD_SMART_ORDER,
            {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(t), uint8_t(t >> 8)}};
}
// The payload is the number of units, a zero byte, then two bytes a slot with the low one first.
// The units must be listed in selection order, because the comparison is by bytes.
Posted select_cmd(std::initializer_list<const Unit *> units) {
    Posted p{CMD_SELECT, {uint8_t(units.size()), 0}};
    for (const Unit *u : units) {
        p.payload.push_back(uint8_t(unit_slot(u)));
        p.payload.push_back(uint8_t(unit_slot(u) >> 8));
    }
    return p;
}
// Tile x and y as 16-bit words with the low byte first, the building type in one byte, then a zero
// byte.
Posted build_cmd(int x, int y, int type) {
    return {CMD_BUILD, {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(type), 0}};
}

// The interface strings: item i starts with a letter of its own (upper
// case for even items), so each button has a hotkey.
std::string ui_string(int item) {
    // 26 is even, so an item and its remainder have the same parity: even items give A, C, E and
    // so on, odd ones b, d, f. Items 1 and 27 both give 'b', so two buttons of a panel can share a
    // letter and the hotkey test has to look for the first.
    const char c = char((item % 2 ? 'a' : 'A') + item % 26);
    return std::string(1, c) + " item " + std::to_string(item);
}

// The screen point of map pixel (mx, my) under the current camera.
int sx(int mx) {
    // Uses the camera at the moment of the call, so a point must be computed after the last
    // ui_set_camera. A point computed earlier names another map pixel once the view has moved.
    return mx + UI_VIEW_X0 - pc_ui.camera_x;
}
int sy(int my) {
    return my + UI_VIEW_Y0 - pc_ui.camera_y;
}

// All other fields are zero: no button, key, arrow or modifier. Callers set what they need on top,
// and a frame left as it is serves as an idle tick with the pointer at that place.
PcInputFrame at(int x, int y) {
    PcInputFrame f{};
    f.pointer_x = x;
    f.pointer_y = y;
    return f;
}
PcInputFrame key(int k, bool ctrl = false) {
    PcInputFrame f = at(100, 250); // over no region that acts
    f.key = k;
    f.ctrl = ctrl;
    return f;
}

// A copy of the first selection_count entries, so it can be compared with an expected list in
// order, and entries past the count are ignored.
std::vector<Unit *> selection() {
    return {pc_ui.selection, pc_ui.selection + pc_ui.selection_count};
}

// The roster world, explored and in view, paused so a tick only dispatches;
// player 0's worker, two soldiers and hall, player 1's soldier; the
// interface strings loaded; commands and sounds recorded.
struct UiWorld {
    // Members are destroyed after the destructor's body has run, so the archive in this folder is
    // closed before the folder goes.
    fx::TempDir dir;
    Unit *worker, *soldier, *soldier2, *hall, *enemy;

    // Puts a unit on the map by one of the two fixture calls, chosen by its type number, and
    // clears hidden_from so that it is hidden from no player. A failed placement is reported but
    // does not stop the test, hence the null check before the write.
    static Unit *place(int type, int tx, int ty, int owner) {
        Unit *u =
            type < 58 ? fx::unit_world_place(type, tx, ty, owner) : fx::unit_world_load(type, tx, ty, owner);
        EXPECT_NE(u, nullptr) << type;
        if (u) u->hidden_from = 0;
        return u;
    }

    // Builds the world, opens the string archive, places the units, then installs the hooks and
    // resets the interface. The final clear() drops whatever the setup recorded, so a test starts
    // with empty lists.
    UiWorld() {
        fx::unit_world({}, 32);
        std::fill(std::begin(map_fog_explored), std::end(map_fog_explored), uint8_t(0));
        std::vector<std::string> strings;
        for (int i = 0; i < 420; ++i) strings.push_back(ui_string(i));
        fx::write_file(dir / "STRDAT.KLV", fx::pc_archive_file({{TEXT_UI_ENTRY, fx::text_table(strings)}}));
        arc_open(ARC_STRDAT, dir.path().string().c_str());
        // Frees tables loaded before this world, so that the strings read below come from the
        // archive just written.
        text_free_tables();
        EXPECT_EQ(text_load_tables(), 0);
        worker = place(r::WORKER, 5, 5, 0);
        soldier = place(r::SOLDIER, 8, 5, 0);
        soldier2 = place(r::SOLDIER, 9, 6, 0);
        hall = place(r::TOWN_HALL, 12, 2, 0);
        enemy = place(r::SOLDIER + 1, 8, 9, 1);
        // Leaves room to train by default; the case of training without food sets the supply to 0
        // itself.
        player_food_supply[0] = 20;
        paused = 1;
        ui_command_hook = record;
        snd_played_hook = record_sound;
        sound_enable_voices = 0;
        pc_ui = {};
        pc_ui.panel_set = UI_SET_OWN;
        // -1 means no slot. The zeros of the reset above would name slot 0, a real button place.
        pc_ui.hover_slot = pc_ui.pressed_slot = -1;
        // -1 for the same reason: group 0 is a real group, reached by the digit 0.
        last_group = -1;
        // The button test expects an empty last message line when a button gives no message, so
        // lines of an earlier test must not remain.
        hud_clear_messages();
        clear();
    }
    // Puts back the engine's own command function and removes the sound hook. Without this, a
    // later test such as the played game would have its commands recorded here instead of carried
    // out.
    ~UiWorld() {
        snd_played_hook = nullptr;
        ui_command_hook = eng_post_command;
        text_free_tables();
        arc_close_all();
    }
    // Static because both lists belong to the file and not to one world.
    static void clear() {
        posted.clear();
        sounds.clear();
    }
    // Passes on the result of ui_game_tick, which tells whether play goes on, the menu was asked
    // for or the game has ended.
    static int tick(const PcInputFrame &f) { return ui_game_tick(&f); }
    // The selection as a click would leave it, nothing recorded.
    void select(std::initializer_list<Unit *> units) {
        int n = 0;
        for (Unit *u : units) pc_ui.selection[n++] = u;
        pc_ui.selection_count = n;
        // Writing the array alone is not enough: posting and one idle tick bring the panel in line
        // with it, and tests read pc_ui.buttons right after this call. The idle point is over
        // nothing that acts.
        hud_post_selection();
        tick(at(100, 250));
        clear();
    }
    // Left press at one screen point, release at another (one tick each,
    // or one tick when they are the same and `same_tick`).
    static void drag(int x0, int y0, int x1, int y1, bool shift = false) {
        PcInputFrame p = at(x0, y0);
        // The first tick carries the press with the button held; the second below has the release
        // and no held button. Shift is set in both, so it is seen whichever of the two ticks reads
        // it.
        p.left_pressed = p.left_held = 1;
        p.shift = shift;
        tick(p);
        PcInputFrame q = at(x1, y1);
        q.left_released = 1;
        q.shift = shift;
        tick(q);
    }
    // A band of zero size, which counts as a click. The screen points come from the current
    // camera, so the map point has to be in view.
    static void click_map(int mx, int my, bool shift = false) { drag(sx(mx), sy(my), sx(mx), sy(my), shift); }
    // A single tick: the right button acts on its press, so no release follows.
    static void right_map(int mx, int my) {
        PcInputFrame f = at(sx(mx), sy(my));
        f.right_pressed = 1;
        tick(f);
    }
    // Sizes are in tiles of 32 pixels, so half a unit's width is 16 pixels a tile: a unit 2 tiles
    // wide has its centre at px + 32.
    static int centre_x(const Unit *u) { return u->px + 16 * utype_size[u->type][0]; }
    static int centre_y(const Unit *u) { return u->py + 16 * utype_size[u->type][1]; }
    // The first panel slot holding a button of this kind, or -1.
    static int slot_of_kind(int kind) {
        // An empty slot is a null pointer, so it is tested before its kind is read.
        for (int k = 0; k < UI_SLOTS; ++k)
            if (pc_ui.buttons[k] && pc_ui.buttons[k]->kind == kind) return k;
        // Callers must check for -1 before they pass the result to click_slot() or use it as an
        // index.
        return -1;
    }
    static void click_slot(int k) {
        // Slots lie three to a row, 56 pixels apart across and 47 down, and 20 pixels in is well
        // inside one. Slot 4 is column 1, row 1: UI_SLOT_X + 76, UI_SLOT_Y + 67.
        PcInputFrame f = at(UI_SLOT_X + 56 * (k % 3) + 20, UI_SLOT_Y + 47 * (k / 3) + 20);
        // Press and release arrive in one tick, which the panel takes as a complete click.
        f.left_pressed = f.left_released = 1;
        tick(f);
    }
};

// ---- Selection by clicks and the rubber band ----------------------------------

TEST(PcUiSelect, ClicksBandsAndShiftFollowTheRules) {
    // Each case runs in a world of its own, so its units do not exist yet when the table is
    // written. That is why the start, the action and the wanted selection are functions of the
    // world and not lists of pointers.
    struct Case {
        const char *name;
        std::function<std::vector<Unit *>(UiWorld &)> start; // the selection before
        std::function<void(UiWorld &)> act;
        std::function<std::vector<Unit *>(UiWorld &)> want;
    };
    auto none = [](UiWorld &) { return std::vector<Unit *>{}; };
    // Takes a pointer to a member, which is resolved in the case's own world when the click is
    // made. The inner function captures by value because it is called after this one has returned.
    auto centre_click = [](Unit *UiWorld::*u, bool shift) {
        return [u, shift](UiWorld &w) { w.click_map(w.centre_x(w.*u), w.centre_y(w.*u), shift); };
    };
    const Case cases[] = {
        {"a click on an own unit selects it", none, centre_click(&UiWorld::soldier, false),
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; }},
        {"a click on the ground empties the selection",
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; },
         [](UiWorld &w) { w.click_map(13 * 32, 12 * 32); }, none},
        {"a click on a foreign unit selects it alone",
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; }, centre_click(&UiWorld::enemy, false),
         [](UiWorld &w) { return std::vector<Unit *>{w.enemy}; }},
        {"shift-click adds an own unit", [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; },
         centre_click(&UiWorld::worker, true),
         [](UiWorld &w) {
             // Order counts here: the added unit goes behind those already selected.
             return std::vector<Unit *>{w.soldier, w.worker};
         }},
        {"shift-click on a selected unit removes it",
         [](UiWorld &w) {
             return std::vector<Unit *>{w.soldier, w.worker};
         },
         centre_click(&UiWorld::soldier, true), [](UiWorld &w) { return std::vector<Unit *>{w.worker}; }},
        {"shift-click with a building selected keeps the building",
         [](UiWorld &w) { return std::vector<Unit *>{w.hall}; }, centre_click(&UiWorld::worker, true),
         [](UiWorld &w) { return std::vector<Unit *>{w.hall}; }},
        {"shift-click on a foreign unit replaces the selection",
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; }, centre_click(&UiWorld::enemy, true),
         [](UiWorld &w) { return std::vector<Unit *>{w.enemy}; }},
        {"a band of exactly 4 pixels is a click", [](UiWorld &w) { return std::vector<Unit *>{w.worker}; },
         [](UiWorld &w) {
             // From 2 pixels before the centre to 2 after it is 4 pixels on both axes, the largest
             // band shown here to act as a click. The worker selected before is replaced by the
             // soldier under the pointer.
             const int x = w.centre_x(w.soldier), y = w.centre_y(w.soldier);
             w.drag(sx(x - 2), sy(y - 2), sx(x + 2), sy(y + 2));
         },
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; }},
        {"a band picks own mobile units in depth order, not buildings or foreign units", none,
         [](UiWorld &w) { w.drag(sx(4 * 32), sy(1 * 32), sx(15 * 32), sy(10 * 32)); },
         [](UiWorld &w) {
             // The wanted order is taken from the draw list itself and not written out, because
             // the positions of the three units in it depend on how the world was built.
             std::vector<Unit *> v{w.worker, w.soldier, w.soldier2};
             std::sort(v.begin(), v.end(), [](Unit *a, Unit *b) {
                 return zlist_position(unit_slot(a)) < zlist_position(unit_slot(b));
             });
             return v;
         }},
        {"a band over no own unit keeps the selection",
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; },
         [](UiWorld &w) { w.drag(sx(11 * 32), sy(1 * 32), sx(16 * 32), sy(12 * 32)); },
         [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; }},
        {"shift-band adds to own mobile units", [](UiWorld &w) { return std::vector<Unit *>{w.soldier}; },
         [](UiWorld &w) { w.drag(sx(5 * 32), sy(5 * 32), sx(6 * 32), sy(6 * 32), true); },
         [](UiWorld &w) {
             return std::vector<Unit *>{w.soldier, w.worker};
         }},
        {"shift-band with a building selected replaces the selection",
         [](UiWorld &w) { return std::vector<Unit *>{w.hall}; },
         [](UiWorld &w) { w.drag(sx(5 * 32), sy(5 * 32), sx(6 * 32), sy(6 * 32), true); },
         [](UiWorld &w) { return std::vector<Unit *>{w.worker}; }},
        {"a band released left of the view ends at its edge", none,
         [](UiWorld &w) { w.drag(sx(7 * 32), sy(4 * 32), 3, sy(7 * 32)); },
         [](UiWorld &w) { return std::vector<Unit *>{w.worker}; }},
    };
    // A new world for every case, so selections, posted commands and unit flags of one do not
    // reach the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld w;
        std::vector<Unit *> start = c.start(w);
        if (start.empty())
            w.select({});
        else {
            // Unlike select(), this posts the starting selection without an idle tick after it, so
            // the first tick of the case is the action itself.
            for (size_t i = 0; i < start.size(); ++i) pc_ui.selection[i] = start[i];
            pc_ui.selection_count = int(start.size());
            hud_post_selection();
            w.clear();
        }
        c.act(w);
        // Evaluated after the action, so a list sorted by depth uses the positions as they are
        // then.
        const std::vector<Unit *> want = c.want(w);
        EXPECT_EQ(selection(), want);
        // The selected bits follow, and the last command posts the own units.
        for (Unit &u : unit_table)
            EXPECT_EQ((u.state & US_SELECTED) != 0, std::find(want.begin(), want.end(), &u) != want.end())
                << unit_slot(&u);
        // A band that finds nothing leaves the selection alone and posts nothing. A shift-click
        // with a building selected also leaves it unchanged but still posts it, so it goes on to
        // the checks below. The exemption goes by the start of the case's name, so renaming a case
        // can change what is checked.
        if (want == start && !std::string(c.name).starts_with("shift-click")) {
            EXPECT_TRUE(posted.empty()) << "a band that picks nothing posts nothing";
            continue;
        }
        ASSERT_FALSE(posted.empty());
        // Counts up from zero: each own unit appends its slot and raises the count in the first
        // byte. For a selected foreign unit the command stays at count 0 with no slots, which
        // tells the engine that no own unit is selected.
        Posted last{CMD_SELECT, {0, 0}};
        for (Unit *u : want)
            if (u->owner == 0) {
                last.payload.push_back(uint8_t(unit_slot(u)));
                last.payload.push_back(uint8_t(unit_slot(u) >> 8));
                ++last.payload[0];
            }
        EXPECT_EQ(show({posted.back()}), show({last}));
    }
}

// First a press on a cell of the panel that shows several selected units, then the rule for which
// units are visible, checked in three places that must agree: ui_unit_visible, the selection after
// a tick, and the unit found at a point.
TEST(PcUiSelect, SelectionPanelCellsAndVisibility) {
    UiWorld w;
    w.select({w.worker, w.soldier, w.soldier2});
    // Cell 1 (second column, first row) keeps only the soldier.
    PcInputFrame f = at(9 + 56 + 10, 170);
    // The press alone is sent, with no release: the cells act on the press, unlike the command
    // buttons, which wait for the release.
    f.left_pressed = 1;
    w.tick(f);
    EXPECT_EQ(selection(), (std::vector<Unit *>{w.soldier}));
    EXPECT_EQ(show(posted), show({select_cmd({w.soldier})}));
    // With one unit selected the panel does nothing.
    w.clear();
    // The same frame as before, now with a single unit selected.
    w.tick(f);
    EXPECT_TRUE(posted.empty());

    // The visibility rule, and units that leave the selection by it.
    struct Case {
        // `building` chooses the hall over the soldier as the unit to change, because the two
        // follow different rules.
        const char *name;
        std::function<void(Unit *)> change;
        bool building, visible;
    };
    // A mobile unit must be neither dying, inside nor hidden, and must be seen by the local
    // player; 0xFE in seen_by clears just the lowest bit. A building needs no seen bit, and a
    // hidden one still counts as visible while fog_look holds a remembered look: 3 does, 255 means
    // none.
    const Case cases[] = {
        {"in view", [](Unit *) {}, false, true},
        {"dying", [](Unit *u) { u->state |= US_DYING; }, false, false},
        {"inside", [](Unit *u) { u->state |= US_INSIDE; }, false, false},
        {"hidden from the local player", [](Unit *u) { u->hidden_from = fog_player_bit(0); }, false, false},
        {"not seen by the local player", [](Unit *u) { u->seen_by = 0xFE; }, false, false},
        {"hidden building never seen", [](Unit *u) { u->hidden_from = fog_player_bit(0), u->fog_look = 255; },
         true, false},
        {"hidden building remembered", [](Unit *u) { u->hidden_from = fog_player_bit(0), u->fog_look = 3; },
         true, true},
        {"building not seen but not hidden", [](Unit *u) { u->seen_by = 0; }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld v;
        Unit *u = c.building ? v.hall : v.soldier2;
        // Selected while still visible, together with a worker that stays visible throughout, so
        // the tick has to take out one unit and keep the other.
        v.select({u, v.worker});
        // Cleared first, so that a set flag afterwards can come only from the steps below.
        pc_ui.panel_dirty = 0;
        c.change(u);
        EXPECT_EQ(ui_unit_visible(u), c.visible);
        v.tick(at(100, 250));
        const std::vector<Unit *> kept =
            c.visible ? std::vector<Unit *>{u, v.worker} : std::vector<Unit *>{v.worker};
        EXPECT_EQ(selection(), kept);
        // The panel is to be redrawn just when a unit has left the selection; an unchanged
        // selection must not ask for it.
        EXPECT_EQ(pc_ui.panel_dirty, c.visible ? 0 : 1);
        EXPECT_EQ(hud_unit_at_point(v.centre_x(u), v.centre_y(u)) == u, c.visible);
    }
}

// The unit a click on a tile names: the point's unit, else a building on the
// tile, not in unexplored ground unless the map is revealed.
TEST(PcUiSelect, UnitAtTile) {
    // The steps build on each other: the same hall tile is asked for while explored, then
    // unexplored, then with the map revealed, and last with the hall dying.
    UiWorld w;
    // A point off the soldier but on the hall's footprint.
    const int hx = w.hall->tx + 1, hy = w.hall->ty + 1;
    EXPECT_EQ(hud_unit_at_tile(hx, hy, hx * 32 + 2, hy * 32 + 2), w.hall);
    EXPECT_EQ(hud_unit_at_tile(w.soldier->tx, w.soldier->ty, w.centre_x(w.soldier), w.centre_y(w.soldier)),
              w.soldier);
    // The map has tiles 0 to 31, so -1 and 32 are the first values outside it on either side. Both
    // must give no unit before a map array is indexed with them.
    EXPECT_EQ(hud_unit_at_tile(-1, 3, 0, 0), nullptr);
    EXPECT_EQ(hud_unit_at_tile(3, 32, 0, 0), nullptr);
    map_fog_explored[map_index(hx, hy)] = FOG_NEVER_SEEN;
    EXPECT_EQ(hud_unit_at_tile(hx, hy, hx * 32 + 2, hy * 32 + 2), nullptr);
    cheat_flags = CHEAT_REVEAL_MAP;
    EXPECT_EQ(hud_unit_at_tile(hx, hy, hx * 32 + 2, hy * 32 + 2), w.hall);
    // The revealed map lifts the rule about unexplored ground but not the one about dying units.
    w.hall->state |= US_DYING;
    EXPECT_EQ(hud_unit_at_tile(hx, hy, hx * 32 + 2, hy * 32 + 2), nullptr);
}

// ---- Groups -----------------------------------------------------------------

TEST(PcUiGroups, StoreRecallAndDoublePressCentres) {
    // One world for the whole test, so the order of the steps matters: the ticks between two
    // presses of a digit decide whether the second one counts as a double press.
    UiWorld w;
    ui_set_camera(0, 0);
    w.select({w.soldier, w.enemy});
    w.tick(key('3', true));
    EXPECT_EQ(pc_ui.group_count[3], 1) << "only own units are stored";
    EXPECT_TRUE(posted.empty());
    // 40 ticks outlast the 30-tick window, so the press of 3 below counts as a first press.
    for (int i = 0; i < 40; ++i) w.tick(at(100, 250)); // long ago
    w.select({w.worker});
    w.tick(key('3'));
    EXPECT_EQ(selection(), (std::vector<Unit *>{w.soldier}));
    EXPECT_EQ(show(posted), show({select_cmd({w.soldier})}));
    EXPECT_EQ(pc_ui.camera_x, 0) << "a first press does not move the view";
    // Again within 30 ticks: the view centres on the soldier's tile (clamped).
    for (int i = 0; i < 20; ++i) w.tick(at(100, 250));
    w.tick(key('3'));
    // The view shows 14 tiles or 448 pixels, and 208 is half of that less half a tile, which puts
    // the tile's middle in the middle of the view. The soldier at tile (8, 5) gives x = 256 - 208
    // = 48, and y = 160 - 208 is below zero and becomes 0.
    EXPECT_EQ(pc_ui.camera_x, std::max(0, w.soldier->tx * 32 - 208));
    EXPECT_EQ(pc_ui.camera_y, std::max(0, w.soldier->ty * 32 - 208));
    // More than 30 ticks after the last digit: only recalls.
    ui_set_camera(64, 64);
    // One tick more than the window allows. The camera was set to 64 just before, so a recall that
    // moved it would show.
    for (int i = 0; i < 31; ++i) w.tick(at(100, 250));
    w.tick(key('3'));
    EXPECT_EQ(pc_ui.camera_x, 64);
    // Another digit in between breaks the double press.
    w.tick(key('4'));
    w.tick(key('3'));
    EXPECT_EQ(pc_ui.camera_x, 64);
    // The press of 4 replaced the remembered digit, even though group 4 is empty, and the press of
    // 3 put 3 back.
    EXPECT_EQ(last_group, 3);

    // A group whose members are gone or out of sight changes nothing.
    w.select({w.worker});
    // Hidden units are passed over on recall. With its one member hidden the group yields nobody,
    // and the worker stays selected with no command posted.
    w.soldier->hidden_from = fog_player_bit(0);
    w.tick(key('3'));
    EXPECT_EQ(selection(), (std::vector<Unit *>{w.worker}));
    EXPECT_TRUE(posted.empty());
    // A member that died is forgotten, so the unit its slot holds later is
    // not recalled; a member inside a building stays.
    w.soldier->hidden_from = 0;
    w.select({w.soldier, w.soldier2});
    w.tick(key('5', true));
    w.soldier->state |= US_DYING;
    w.soldier2->state |= US_INSIDE;
    // This tick has to run while the flags are set, since it is where groups forget dying members.
    // If the flags were cleared first, the soldier would still be in group 5 when it is recalled.
    w.tick(at(100, 250));
    w.soldier->state &= uint16_t(~US_DYING); // the slot taken by a new unit
    w.soldier2->state &= uint16_t(~US_INSIDE);
    w.select({w.worker});
    w.tick(key('5'));
    EXPECT_EQ(selection(), (std::vector<Unit *>{w.soldier2}));
    // Storing nine and recalling keeps them in order.
    w.select({w.worker, w.soldier2});
    w.tick(key('0', true));
    w.select({});
    w.tick(key('0'));
    EXPECT_EQ(selection(), (std::vector<Unit *>{w.worker, w.soldier2}));
}

// ---- Camera ------------------------------------------------------------------

TEST(PcUiCamera, EdgeAndArrowScrollingClampedToTheMap) {
    // The pointer, the arrow keys as -1, 0 or 1, the edge direction the tick should report, and
    // the camera before and after one tick.
    struct Case {
        int x, y, ax, ay;
        int edge_dx, edge_dy;
        int32_t from_x, from_y, want_x, want_y;
    };
    // The last camera position: a 32-tile map less the 14 tiles in view, 18 * 32 = 576.
    const int most = (32 - 14) * 32;
    // One tick moves 16 pixels for the screen edge and 16 for an arrow, and the two add up: at x =
    // 0 with the left arrow, 100 becomes 68. The edge is two pixels deep: 1 and 638 scroll, 2 and
    // 637 do not. A step past the map is cut, so 8 - 16 gives 0.
    const Case cases[] = {
        {320, 240, 0, 0, 0, 0, 100, 100, 100, 100}, {1, 240, 0, 0, -1, 0, 100, 100, 84, 100},
        {2, 240, 0, 0, 0, 0, 100, 100, 100, 100},   {638, 240, 0, 0, 1, 0, 100, 100, 116, 100},
        {637, 478, 0, 0, 0, 1, 100, 100, 100, 116}, {0, 0, 0, 0, -1, -1, 8, 8, 0, 0},
        {320, 240, 1, -1, 0, 0, 100, 100, 116, 84}, {639, 479, 1, 1, 1, 1, most - 20, most, most, most},
        {0, 240, -1, 0, -1, 0, 100, 100, 68, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        UiWorld w;
        ui_set_camera(c.from_x, c.from_y);
        PcInputFrame f = at(c.x, c.y);
        f.arrow_x = c.ax;
        f.arrow_y = c.ay;
        EXPECT_EQ(w.tick(f), UI_PLAYING);
        EXPECT_EQ(pc_ui.edge_dx, c.edge_dx);
        EXPECT_EQ(pc_ui.edge_dy, c.edge_dy);
        // Start values the camera can never have, so a getter that leaves them unwritten fails the
        // checks.
        int32_t x = -1, y = -1;
        ui_get_camera(&x, &y);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
    }
    UiWorld w;
    ui_set_camera(-50, 100000);
    EXPECT_EQ(pc_ui.camera_x, 0);
    EXPECT_EQ(pc_ui.camera_y, most);
    // 10 - 14 tiles makes the upper limit negative, and the lower limit of 0 has to win over it.
    map_size = 10; // smaller than the view: it stays at the top-left
    ui_set_camera(100, 100);
    EXPECT_EQ(pc_ui.camera_x, 0);
    EXPECT_EQ(pc_ui.camera_y, 0);
}

// Without the tileset or the map's tile layers the game's interface does not start.
TEST(PcUiCamera, InitFailsWithoutTheTilesetOrTheLayers) {
    UiWorld w;
    // Both the loaded tileset and the open archives must go, or the first call could still find
    // its tileset.
    map_free_tileset();
    arc_close_all();
    EXPECT_EQ(ui_game_init(), -1) << "no MAINDAT";
    fx::write_file(w.dir / "MAINDAT.KLV",
                   fx::pc_archive_file(fx::pc_tileset_entries(0, fx::pc_small_tileset())));
    arc_open(ARC_MAINDAT, w.dir.path().string().c_str());
    // The entries above were written for tileset 0, so this makes the tileset load succeed and
    // leaves the tile layers as the reason for the failure.
    map_era = 0;
    EXPECT_EQ(ui_game_init(), -1) << "the unit world has no map entry to build the layers from";
    map_free_tileset();
}

TEST(PcUiCamera, MenuLabelAndF10OpenTheMenu) {
    UiWorld w;
    EXPECT_EQ(w.tick(key(UI_KEY_F10)), UI_OPEN_MENU);
    struct Case {
        int x, y, result;
    };
    // The label's corners (24, 2) and (151, 21) belong to it; one pixel further left, right or
    // down is outside and play goes on. The press alone opens the menu.
    for (const Case c : {Case{24, 2, 1}, {151, 21, 1}, {88, 10, 1}, {23, 10, 0}, {152, 10, 0}, {88, 22, 0}}) {
        PcInputFrame f = at(c.x, c.y);
        f.left_pressed = 1;
        EXPECT_EQ(w.tick(f), c.result) << c.x << "," << c.y;
    }
    // The engine's result reaches the caller.
    mode = MODE_VICTORY;
    EXPECT_EQ(w.tick(at(100, 250)), UI_VICTORY);
    mode = MODE_DEFEAT;
    EXPECT_EQ(w.tick(at(100, 250)), UI_DEFEAT);
    // The mode is shared by the whole program, so it is put back to a running game.
    mode = MODE_RUNNING;
}

// The minimap starts at screen point (24, 26) and shows this 32-tile map at 4 pixels a tile. The
// test first follows a drag through press, move and release, then gives orders through the map.
TEST(PcUiCamera, MinimapDragOrdersAndSmartOrders) {
    UiWorld w;
    // Press at the minimap's tile (16, 16): the view centres there.
    PcInputFrame f = at(24 + 64, 26 + 64);
    f.left_pressed = f.left_held = 1;
    w.tick(f);
    EXPECT_EQ(pc_ui.minimap_drag, 1);
    // 64 / 4 is tile 16, and 16 * 32 - 208 = 304 puts that tile in the middle of the view.
    EXPECT_EQ(pc_ui.camera_x, 16 * 32 - 208);
    EXPECT_EQ(pc_ui.camera_y, 16 * 32 - 208);
    // Dragged out of the minimap (and over the view): held to its edge.
    f = at(400, 26 + 8);
    // Held without a new press: the drag started before goes on although the pointer has left the
    // minimap.
    f.left_held = 1;
    w.tick(f);
    // The pointer is held to the last tile, 31, and 31 * 32 - 208 = 784 is then cut to the
    // camera's limit of 576. Vertically it is tile 2, which gives a negative value and so 0.
    EXPECT_EQ(pc_ui.camera_x, 18 * 32);
    EXPECT_EQ(pc_ui.camera_y, 0);
    EXPECT_EQ(selection(), std::vector<Unit *>{}) << "the view took no press";
    // Released: the camera stays.
    w.tick(at(24 + 4, 26 + 4));
    // A frame without the held button ends the drag, and since it carries no press the camera does
    // not follow the pointer.
    EXPECT_EQ(pc_ui.minimap_drag, 0);
    EXPECT_EQ(pc_ui.camera_x, 18 * 32);

    // A right press sends own units; target mode orders at the tile.
    w.select({w.soldier});
    f = at(24 + 40, 26 + 20); // tile (10, 5)
    f.right_pressed = 1;
    w.tick(f);
    EXPECT_EQ(show(posted), show({smart(10, 5, nullptr)}));
    w.clear();
    w.select({w.enemy});
    // The same right press as before; just the owner of the selected unit has changed.
    w.tick(f);
    EXPECT_TRUE(posted.empty()) << "a foreign unit gets no order";
    w.select({w.soldier});
    const int order_slot = w.slot_of_kind(BTN_ORDER);
    ASSERT_GE(order_slot, 0);
    const int action = pc_ui.buttons[order_slot]->param;
    w.click_slot(order_slot);
    ASSERT_EQ(pc_ui.target_mode, UI_MODE_TARGET);
    // Drops the freeze command posted on entering the mode, so the list below holds the order
    // alone.
    w.clear();
    f = at(24 + 40, 26 + 20);
    // The same input that started a drag at the top of this test, now in target mode, where it has
    // to be taken as the order's point.
    f.left_pressed = f.left_held = 1;
    w.tick(f);
    EXPECT_EQ(show(posted), show({order(10, 5, nullptr, action)}));
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    EXPECT_EQ(pc_ui.minimap_drag, 0) << "a press that gave the order starts no drag";
}

// ---- Command panel -------------------------------------------------------------

// Whether a button's hotkey is its text's first letter (not Esc).
bool letter_hotkey(const CommandButton &b) {
    // The three cancel buttons and the panel button that leads back to the unit's own set have no
    // letter, so the search for a letter's first slot must pass over them.
    if (b.kind == BTN_CANCEL_MODE || b.kind == BTN_CANCEL_CONSTRUCTION || b.kind == BTN_CANCEL_PRODUCTION)
        return false;
    return !(b.kind == BTN_PANEL && b.param == UI_SET_OWN);
}

// Goes from what the panel shows to how it is used: the buttons come from the set of the first
// unit or the mixed set, then one order button is run by mouse and by key.
TEST(PcUiPanel, ButtonsClicksAndHotkeys) {
    UiWorld w;
    w.select({w.soldier});
    int n = 0;
    const CommandButton *list = btn_unit_buttons(w.soldier->button_set, &n);
    ASSERT_GT(n, 0);
    for (int k = 0; k < UI_SLOTS; ++k) {
        if (pc_ui.buttons[k]) {
            // The slots point into the button table itself and hold no copies, so a pointer within
            // the list proves which set a button came from.
            EXPECT_TRUE(pc_ui.buttons[k] >= list && pc_ui.buttons[k] < list + n) << k;
        }
    }
    // A foreign first unit shows nothing; several sets show the mixed set.
    w.select({w.enemy});
    EXPECT_EQ(std::count(std::begin(pc_ui.buttons), std::end(pc_ui.buttons), nullptr), UI_SLOTS);
    w.select({w.soldier, w.worker});
    int mixed_n = 0;
    const CommandButton *mixed = btn_unit_buttons(UI_SET_MIXED, &mixed_n);
    for (int k = 0; k < UI_SLOTS; ++k) {
        const CommandButton *b = pc_ui.buttons[k];
        if (b) {
            EXPECT_TRUE(b >= mixed && b < mixed + mixed_n) << k;
        }
    }

    // Press on a slot and release elsewhere: nothing runs; release on it: it runs.
    w.select({w.soldier});
    const int k = w.slot_of_kind(BTN_ORDER);
    ASSERT_GE(k, 0);
    const int cx = UI_SLOT_X + 56 * (k % 3) + 20, cy = UI_SLOT_Y + 47 * (k / 3) + 20;
    PcInputFrame p = at(cx, cy);
    p.left_pressed = p.left_held = 1;
    // The press marks the slot but runs nothing; the release decides.
    w.tick(p);
    EXPECT_EQ(pc_ui.pressed_slot, k);
    EXPECT_EQ(pc_ui.hover_slot, k);
    EXPECT_TRUE(posted.empty());
    PcInputFrame q = at(300, 300);
    q.left_released = 1;
    w.tick(q);
    // A release off the slot forgets the press, so moving away is the way to take back a click.
    EXPECT_EQ(pc_ui.pressed_slot, -1);
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    EXPECT_TRUE(posted.empty());
    w.tick(p);
    // Five pixels from the press but still on the same slot, which is what counts.
    q = at(cx + 5, cy + 5);
    q.left_released = 1;
    w.tick(q);
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_TARGET);
    // Entering target mode freezes the units until the order or a thaw follows, and every way out
    // without an order has to post that thaw.
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
    EXPECT_EQ(sounds, std::vector<int32_t>{38});
    // Pressed and released in one tick: it runs once.
    w.tick(key(UI_KEY_ESCAPE));
    w.clear();
    w.click_slot(k);
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
    EXPECT_EQ(sounds, std::vector<int32_t>{38});
    EXPECT_EQ(pc_ui.pressed_slot, -1);
    // Esc leaves the mode with a thaw.
    w.clear();
    w.tick(key(UI_KEY_ESCAPE));
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    EXPECT_EQ(pc_ui.panel_set, UI_SET_OWN);
    EXPECT_EQ(show(posted), show({bare(CMD_THAW)}));

    // Hotkeys: the first slot whose text starts with the key, lower-cased.
    int tried = 0;
    for (int slot = 0; slot < UI_SLOTS; ++slot) {
        w.select({w.soldier});
        const CommandButton *b = pc_ui.buttons[slot];
        if (!b || b->kind != BTN_ORDER) continue;
        int first = -1;
        // Text ids from 394 up are 3 higher than the item's place in the string table: id 400 is
        // item 397, whose letter is 'h' as 397 % 26 is 7.
        const int item = b->text_id < 394 ? b->text_id : b->text_id - 3;
        const int hot = std::tolower(ui_string(item)[0]);
        // Slots are searched in order and the first match wins, so a button behind another with
        // the same letter cannot be reached by key. Such slots are skipped below, because their
        // key would run the other button.
        for (int j = 0; j < UI_SLOTS && first < 0; ++j)
            if (pc_ui.buttons[j] && letter_hotkey(*pc_ui.buttons[j]) &&
                std::tolower(text_ui(pc_ui.buttons[j]->text_id)[0]) == hot)
                first = j;
        if (first != slot) continue;
        ++tried;
        w.tick(key(hot));
        EXPECT_EQ(pc_ui.target_action, b->param) << slot;
        EXPECT_EQ(pc_ui.target_mode, UI_MODE_TARGET) << slot;
        w.tick(key(hot - 'a' + 'A'));
        EXPECT_EQ(pc_ui.target_mode, UI_MODE_TARGET) << "upper case is no hotkey";
        w.tick(key(UI_KEY_ESCAPE));
    }
    // The loop passes over slots that hold no order button or share a letter; this keeps the test
    // from passing with none tried.
    EXPECT_GT(tried, 0);
    // Esc with a sub-panel shown goes back to the own set.
    w.select({w.worker});
    // Made by hand and run directly, so the test does not depend on which buttons the worker's own
    // set has.
    CommandButton sub{};
    sub.kind = BTN_PANEL;
    sub.param = 111;
    hud_run_button(&sub);
    EXPECT_EQ(pc_ui.panel_set, 111);
    w.clear();
    w.tick(key(UI_KEY_ESCAPE));
    EXPECT_EQ(pc_ui.panel_set, UI_SET_OWN);
}

// Every kind of button as the commands, modes and messages it gives.
TEST(PcUiPanel, EveryButtonKind) {
    // Runs one button made by hand with a worker selected and compares everything it may change:
    // the posted commands, the mode, the panel set and the newest message.
    struct Case {
        const char *name;
        CommandButton button;
        std::function<void(UiWorld &)> setup;
        std::function<std::vector<Posted>(UiWorld &)> want;
        int32_t mode, set, message; // message: text id shown, 0 none
    };
    // Fields not given stay zero. Training keeps the unit type in param2; the other kinds that
    // need a value use param.
    auto mk = [](int kind, int param, int param2 = 0) {
        CommandButton b{};
        b.kind = uint8_t(kind);
        b.param = uint8_t(param);
        b.param2 = uint8_t(param2);
        return b;
    };
    auto nothing = [](UiWorld &) {};
    auto no_posts = [](UiWorld &) { return std::vector<Posted>{}; };
    // Buttons fall into three groups. Some post at once, and an order now goes to point (0, 0)
    // with no target. Some enter a mode and post just the freeze. Some are refused for mana, gold,
    // food or a missing depot, and then post nothing, keep the own set and show a message. The
    // same kind can do either: spell 48 is cast at once, spell 50 asks for a target.
    const Case cases[] = {
        {"order", mk(BTN_ORDER, 2), nothing, [](UiWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; },
         UI_MODE_TARGET, UI_SET_TARGET, 0},
        {"order now", mk(BTN_ORDER_NOW, 3), nothing,
         [](UiWorld &) { return std::vector<Posted>{order(0, 0, nullptr, 3)}; }, 0, UI_SET_OWN, 0},
        {"return goods with a depot", mk(BTN_RETURN_GOODS, 0), nothing,
         [](UiWorld &) { return std::vector<Posted>{order(0, 0, nullptr, 24)}; }, 0, UI_SET_OWN, 0},
        {"return goods without a depot", mk(BTN_RETURN_GOODS, 0),
         [](UiWorld &w) { w.hall->state &= uint16_t(~US_COMPLETE); }, no_posts, 0, UI_SET_OWN, 438},
        {"panel", mk(BTN_PANEL, 111), nothing, no_posts, 0, 111, 0},
        {"spell at once", mk(BTN_SPELL, 48), [](UiWorld &w) { w.worker->mana = 255; },
         [](UiWorld &) { return std::vector<Posted>{order(0, 0, nullptr, 48)}; }, 0, UI_SET_OWN, 0},
        {"targeted spell", mk(BTN_SPELL, 50), [](UiWorld &w) { w.worker->mana = 255; },
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; }, UI_MODE_TARGET, UI_SET_TARGET, 0},
        {"spell without mana", mk(BTN_SPELL, 50), [](UiWorld &w) { w.worker->mana = 0; }, no_posts, 0,
         UI_SET_OWN, 437},
        {"spell without mana under the research cheat", mk(BTN_SPELL, 50),
         [](UiWorld &w) {
             w.worker->mana = 0;
             cheat_flags = CHEAT_RESEARCH_ALL;
         },
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; }, UI_MODE_TARGET, UI_SET_TARGET, 0},
        {"place a building", mk(BTN_PLACE_BUILDING, r::FARM), nothing,
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; }, UI_MODE_PLACE, UI_SET_PLACE, 0},
        {"place a building without gold", mk(BTN_PLACE_BUILDING, r::FARM),
         [](UiWorld &) { player_gold[0] = 0; }, no_posts, 0, UI_SET_OWN, 441},
        {"unload while docked", mk(BTN_UNLOAD, 0), [](UiWorld &w) { w.worker->action = ACT_DOCKED; },
         [](UiWorld &w) { return std::vector<Posted>{order(w.worker->tx, w.worker->ty, nullptr, 29)}; }, 0,
         UI_SET_OWN, 0},
        {"unload while afloat", mk(BTN_UNLOAD, 0), nothing,
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_FREEZE)}; }, UI_MODE_TARGET, UI_SET_TARGET, 0},
        {"train", mk(BTN_PRODUCE, 0, r::WORKER), nothing,
         [](UiWorld &w) {
             const int s = unit_slot(w.worker);
             return std::vector<Posted>{{CMD_PRODUCE, {0, uint8_t(r::WORKER), uint8_t(s), uint8_t(s >> 8)}}};
         },
         0, UI_SET_OWN, 0},
        {"train without food", mk(BTN_PRODUCE, 0, r::WORKER), [](UiWorld &) { player_food_supply[0] = 0; },
         no_posts, 0, UI_SET_OWN, 440},
        {"cancel mode outside a mode", mk(BTN_CANCEL_MODE, 0), nothing, no_posts, 0, UI_SET_OWN, 0},
        {"cancel mode in a mode", mk(BTN_CANCEL_MODE, 0),
         [](UiWorld &) {
             pc_ui.target_mode = UI_MODE_TARGET;
             pc_ui.panel_set = UI_SET_TARGET;
         },
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_THAW)}; }, 0, UI_SET_OWN, 0},
        {"cancel construction", mk(BTN_CANCEL_CONSTRUCTION, 0), nothing,
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_CANCEL_BUILDING)}; }, 0, UI_SET_OWN, 0},
        {"cancel production", mk(BTN_CANCEL_PRODUCTION, 0), nothing,
         [](UiWorld &) { return std::vector<Posted>{bare(CMD_CANCEL_PRODUCTION)}; }, 0, UI_SET_OWN, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiWorld w;
        w.select({w.worker});
        // Runs after the selection is made, because posting a selection ends a mode in progress
        // and would undo the case that starts inside one.
        c.setup(w);
        w.worker->state &= uint16_t(~US_SELECTED); // untouched by a button
        pc_ui.panel_dirty = 0;
        hud_run_button(&c.button);
        EXPECT_EQ(show(posted), show(c.want(w)));
        EXPECT_EQ(pc_ui.target_mode, c.mode);
        EXPECT_EQ(pc_ui.panel_set, c.set);
        EXPECT_EQ(pc_ui.panel_dirty, 1);
        // Stops here if nothing was played, since front() of an empty vector is undefined. The
        // first sound is the button's click, also for a refused button; later ones are not
        // compared.
        ASSERT_FALSE(sounds.empty());
        EXPECT_EQ(sounds.front(), 38);
        // New messages go to the last line. Id 0 in the table means that the line must have stayed
        // empty.
        EXPECT_STREQ(hud_messages[HUD_MESSAGE_LINES - 1].text, c.message ? text_ui(c.message) : "");
        // Unloading has a param of 0 here and an action of its own, so its target action is not
        // compared with param.
        if (c.mode == UI_MODE_TARGET && c.button.kind != BTN_UNLOAD) {
            EXPECT_EQ(pc_ui.target_action, c.button.param);
        }
        if (c.mode == UI_MODE_PLACE) {
            EXPECT_EQ(pc_ui.place_type, c.button.param);
        }
    }
}

// ---- Target and placement modes --------------------------------------------------

TEST(PcUiModes, TargetingOrdersMarksAndCancels) {
    // Goes through the three ends of target mode: an order on a unit, an order on the ground, and
    // a cancel. Then come right presses outside a mode.
    UiWorld w;
    w.select({w.soldier});
    const int k = w.slot_of_kind(BTN_ORDER);
    ASSERT_GE(k, 0);
    const int action = pc_ui.buttons[k]->param;
    // On a unit: flashed and targeted.
    w.click_slot(k);
    w.clear();
    PcInputFrame f = at(sx(w.centre_x(w.enemy)), sy(w.centre_y(w.enemy)));
    f.left_pressed = 1;
    w.tick(f);
    // The order stands alone in the list: it ends the mode without a separate thaw.
    EXPECT_EQ(show(posted), show({order(w.enemy->tx, w.enemy->ty, w.enemy, action)}));
    EXPECT_EQ(w.enemy->flash_ticks, 31);
    EXPECT_EQ(w.enemy->flash_kind, 3) << "hostile";
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    EXPECT_EQ(pc_ui.panel_set, UI_SET_OWN);
    EXPECT_EQ(pc_ui.band_active, 0) << "the press gave the order and starts no band";
    // On the ground: the click marker takes effect record 2.
    w.click_slot(k);
    w.clear();
    effect_table[0].status = effect_table[1].status = 0; // the level's fire records, never free
    // The extra 5 and 7 pixels lie inside tile (13, 12) and drop out when the point is turned into
    // a tile.
    f = at(sx(13 * 32 + 5), sy(12 * 32 + 7));
    f.left_pressed = 1;
    w.tick(f);
    EXPECT_EQ(show(posted), show({order(13, 12, nullptr, action)}));
    EXPECT_EQ(effect_table[2].kind, EFFECT_KIND_CLICK_MARKER);
    EXPECT_FALSE(effect_table[2].status & EFS_FREE);
    // A right press cancels with a thaw.
    w.click_slot(k);
    w.clear();
    // The frame still holds the left press from before, which would give the order instead of
    // cancelling.
    f.left_pressed = 0;
    f.right_pressed = 1;
    w.tick(f);
    EXPECT_EQ(show(posted), show({bare(CMD_THAW)}));
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);

    // Right press with no mode: a smart order, flash kinds by owner.
    struct Case {
        Unit *UiWorld::*target;
        int kind;
    };
    // The flash tells the player how the target was taken: 1 for an own unit, 3 for a hostile one.
    // The block below adds 2, a foreign unit that is not hostile.
    for (const Case c : {Case{&UiWorld::worker, 1}, {&UiWorld::enemy, 3}}) {
        UiWorld v;
        v.select({v.soldier});
        Unit *t = v.*c.target;
        v.right_map(v.centre_x(t), v.centre_y(t));
        EXPECT_EQ(show(posted), show({smart(t->tx, t->ty, t)}));
        EXPECT_EQ(t->flash_kind, c.kind);
    }
    {
        UiWorld v;
        // Row 0, column 1: how player 0 regards player 1. Clearing it after the world is built
        // turns the same enemy's flash from 3 to 2.
        HostilityMatrix[0][1] = 0;
        v.select({v.soldier});
        v.right_map(v.centre_x(v.enemy), v.centre_y(v.enemy));
        EXPECT_EQ(v.enemy->flash_kind, 2) << "not hostile";
        v.clear();
        v.select({v.enemy});
        v.right_map(100, 100);
        EXPECT_TRUE(posted.empty()) << "no order for a foreign selection";
        v.select({v.soldier});
        v.soldier->state |= US_DYING;
        // (a dying unit has already left the selection by the tick's first step)
        v.right_map(100, 100);
        EXPECT_TRUE(posted.empty());
    }
}

// Follows one placement from the moving footprint through a refusal to the build command, then
// checks the two ways to give it up.
TEST(PcUiModes, PlacementFootprintVerdictsAndCancel) {
    UiWorld w;
    w.select({w.worker});
    CommandButton b{};
    b.kind = BTN_PLACE_BUILDING;
    b.param = r::FARM;
    hud_run_button(&b);
    ASSERT_EQ(pc_ui.target_mode, UI_MODE_PLACE);
    w.clear();
    // 256 pixels is 8 tiles, so tiles 8 to 21 are in view: both the hall at 12 and the free ground
    // at 16 can be pointed at without moving the camera.
    ui_set_camera(256, 0);
    const int fw = utype_size[r::FARM][0], fh = utype_size[r::FARM][1];
    // The footprint follows the pointer: its centre under the pointer.
    w.tick(at(sx(16 * 32 + 16 * fw), sy(8 * 32 + 16 * fh)));
    EXPECT_EQ(pc_ui.place_x, 16);
    EXPECT_EQ(pc_ui.place_y, 8);
    EXPECT_EQ(pc_ui.place_verdict, 0);
    EXPECT_TRUE(posted.empty());
    // Over the hall: refused with its message and sound; the mode stays.
    PcInputFrame f = at(sx(w.hall->px + 16), sy(w.hall->py + 16));
    f.left_pressed = 1;
    w.tick(f);
    EXPECT_NE(pc_ui.place_verdict, 0);
    // Indexed by the low three bits of the verdict: a verdict of 3 shows text 449. Index 0 is free
    // ground, which has no message.
    constexpr int TEXTS[8] = {0, 444, 445, 449, 450, 446, 448, 447};
    EXPECT_STREQ(hud_messages[HUD_MESSAGE_LINES - 1].text, text_ui(TEXTS[pc_ui.place_verdict & 7]));
    EXPECT_EQ(sounds, std::vector<int32_t>{1});
    EXPECT_TRUE(posted.empty());
    // A refused click keeps the mode, so the player can try another place without choosing the
    // building again.
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_PLACE);
    bool marked = false;
    for (uint8_t c : pc_ui.place_cells) marked |= c != 0;
    EXPECT_TRUE(marked) << "the cells under the hall carry their verdicts";
    // On free ground: built.
    w.clear();
    f = at(sx(16 * 32 + 16 * fw), sy(8 * 32 + 16 * fh));
    f.left_pressed = 1;
    w.tick(f);
    // As with an order, the build command ends the mode by itself and no thaw is posted. Sound 2
    // marks the accepted place, sound 1 the refused one.
    EXPECT_EQ(show(posted), show({build_cmd(16, 8, r::FARM)}));
    EXPECT_EQ(sounds, std::vector<int32_t>{2});
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    EXPECT_EQ(pc_ui.panel_set, UI_SET_OWN);
    // A right press while placing cancels with a thaw.
    hud_run_button(&b);
    w.clear();
    f = at(sx(300), sy(300));
    f.right_pressed = 1;
    w.tick(f);
    EXPECT_EQ(show(posted), show({bare(CMD_THAW)}));
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
    // A new selection while placing ends the mode with a thaw too.
    hud_run_button(&b);
    w.clear();
    // Replaces the first entry in place and posts it, which is how a change of selection reaches
    // the interface while a building is being placed.
    pc_ui.selection[0] = w.soldier;
    hud_post_selection();
    // The thaw has to come before the new selection's own command, hence the check of the first
    // entry.
    EXPECT_EQ(show({posted.front()}), show({bare(CMD_THAW)}));
    EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
}

// The footprint tile of a naval building snaps to odd coordinates; others
// are held to the map.
TEST(PcUiModes, FootprintSnapping) {
    // (pointer map x, naval, footprint tile) for a 2 x 2 footprint.
    struct Case {
        int mx, naval, want;
    };
    // On land the footprint's corner follows the pointer: 48 gives tile 1, 80 gives tile 2. A
    // naval one takes odd tiles, so 80 and 112 both give 1 and 144 gives 3. At the map's far end,
    // 1023 gives 31 on land and 29 for a naval building.
    const Case cases[] = {
        {0, 0, 0},  {0, 1, 1},   {48, 0, 1},  {48, 1, 1},    {80, 0, 2},
        {80, 1, 1}, {112, 1, 1}, {144, 1, 3}, {1023, 0, 31}, {1023, 1, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mx) + (c.naval ? " naval" : ""));
        UiWorld w;
        w.select({w.worker});
        const int type = r::FARM;
        // The type tables are shared, so each case sets both the size and the move class and
        // relies on nothing from the case before it.
        utype_size[type][0] = utype_size[type][1] = 2;
        utype_move_class[type] = uint8_t(c.naval ? 2 : 0);
        // The mode is set directly and not through a button, so gold and other costs play no part.
        pc_ui.target_mode = UI_MODE_PLACE;
        pc_ui.place_type = type;
        // The pointer has to lie in the 448-pixel view. Points beyond it use the furthest camera,
        // 576, where pixel 1023 is the last one shown: 1023 - 576 = 447.
        ui_set_camera(c.mx < 448 ? 0 : 576, c.mx < 448 ? 0 : 576);
        // The same value goes into x and y, so both axes are checked by one number.
        w.tick(at(sx(c.mx), sy(c.mx)));
        EXPECT_EQ(pc_ui.place_x, c.want);
        EXPECT_EQ(pc_ui.place_y, c.want);
    }
}

} // namespace

// ---- A game played through the tick ------------------------------------------------

namespace {

// The first visible unit of the local player in draw order that has at least one of the wanted
// flags and none of the unwanted ones. Returns null when there is none, so callers test the
// result.
Unit *own_unit(uint32_t with_flags, uint32_t without_flags = 0) {
    for (int k = 0; k < std::min<int>(zlist_count, UNIT_SLOTS); ++k) {
        Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->owner != local_player || !ui_unit_visible(u)) continue;
        const uint32_t f = unit_type_flags(u->type);
        if ((f & with_flags) && !(f & without_flags)) return u;
    }
    return nullptr;
}

// Moves the view so the unit's centre shows, and returns its screen point.
void look_at(const Unit *u, int *x, int *y) {
    // 224 is half of the 448-pixel view. Near the map's edge the camera is held back and the unit
    // is not in the middle, so the screen point is worked out after the camera has moved.
    const int cx = UiWorld::centre_x(u), cy = UiWorld::centre_y(u);
    ui_set_camera(cx - 224, cy - 224);
    *x = sx(cx);
    *y = sy(cy);
}

int slot_kind(int kind) {
    return UiWorld::slot_of_kind(kind);
}

} // namespace

// Plays a short game with mouse and key frames while the engine writes a trace, then lets the
// headless program replay that trace and compares the state hashes line by line. Here the commands
// do reach the engine, unlike in the tests above.
TEST(PcUiGame, APlayedGameReplaysHeadlessToTheSameHashes) {
    fx::TempDir work;
    const std::filesystem::path home = work / "home", disc = home / "disc";
    fx::write_console_home(home);
    // Set before the engine starts, as it is the trace path and data folder of this run. The old
    // values come back when the test ends.
    fx::ScopedEnv data{"ZV_DATA", disc.string()}, films{"ZV_FILMS", disc.string()},
        trace{"ZV_GAME_TRACE", (work / "game.trace").string()};
    ASSERT_EQ(eng_ensure_archives(), 0);
    eng_set_custom_options(0, 0, -1);
    ASSERT_EQ(eng_start_interactive(0, 1281, 0, 0), ENG_STARTED);
    // The PC art of every tileset and the interface strings.
    std::map<int, fx::Bytes> maindat;
    for (int era = 0; era < 4; ++era)
        for (auto &[k, v] : fx::pc_tileset_entries(era, fx::pc_small_tileset())) maindat[k] = v;
    for (auto &[k, v] : fx::pc_game_art()) maindat[k] = v;
    // The art of all four tilesets goes in, so the test does not depend on which one the started
    // map uses.
    fx::write_file(work / "MAINDAT.KLV", fx::pc_archive_file(maindat));
    arc_open(ARC_MAINDAT, work.path().string().c_str());
    fx::write_file(work / "STRDAT.KLV", fx::pc_archive_file({{1, fx::pc_ui_strings()}}));
    arc_open(ARC_STRDAT, work.path().string().c_str());
    // Values as an earlier game would leave them; the start of the interface has to clear both.
    pc_ui.selection_count = 3; // left from another game
    pc_ui.group_count[2] = 4;
    ASSERT_EQ(ui_game_init(), 0);
    EXPECT_EQ(pc_ui.selection_count, 0);
    EXPECT_EQ(pc_ui.group_count[2], 0);
    // The view centres on the first unit of the local player's list.
    const Unit *head = unit_at_slot(player_units_head[local_player]);
    ASSERT_NE(head, nullptr);
    // The map's size comes from the level here, so the camera's limit is worked out from it and
    // not taken as 576.
    const int32_t most = (int32_t(map_size) - 14) * 32;
    EXPECT_EQ(pc_ui.camera_x, std::clamp(head->tx * 32 - 208, 0, most));
    EXPECT_EQ(pc_ui.camera_y, std::clamp(head->ty * 32 - 208, 0, most));
    EXPECT_EQ(pc_ui.hud_race, player_race[local_player] & 1);
    EXPECT_EQ(pc_ui.panel_set, UI_SET_OWN);
    EXPECT_EQ(pc_ui.hover_slot, -1);

    int played_ticks = 0;
    // One frame, one tick. The frame is taken by value, so a caller can go on changing its own.
    auto run = [&](PcInputFrame f) {
        ui_game_tick(&f);
        ++played_ticks;
    };
    auto idle = [&](int n) {
        // The pointer rests over the view and away from the screen edge, so waiting does not
        // scroll the camera.
        for (int i = 0; i < n; ++i) run(at(400, 200));
    };
    auto press = [&](int x, int y, bool right = false) {
        PcInputFrame f = at(x, y);
        (right ? f.right_pressed : f.left_pressed) = 1;
        // A left click needs a second tick with the release; a right press is complete in one.
        f.left_held = !right;
        run(f);
        if (!right) {
            PcInputFrame g = at(x, y);
            g.left_released = 1;
            run(g);
        }
    };
    auto click_slot = [&](int k) {
        PcInputFrame f = at(UI_SLOT_X + 56 * (k % 3) + 20, UI_SLOT_Y + 47 * (k / 3) + 20);
        f.left_pressed = f.left_released = 1;
        run(f);
    };
    idle(10);
    int actions = 0;
    // Select a worker by a click and send it off with a right click.
    Unit *worker = own_unit(UTF_WORKER);
    if (worker) {
        int x = 0, y = 0;
        look_at(worker, &x, &y);
        press(x, y);
        EXPECT_EQ(selection(), std::vector<Unit *>{worker});
        // Three tiles right and two down from the worker, which the camera move has just brought
        // into view.
        press(x + 96, y + 64, true);
        idle(30);
        ++actions;
        // Build: its first placement button on the ground near it.
        if (int k = slot_kind(BTN_PANEL); k >= 0) {
            click_slot(k);
            if (int b = slot_kind(BTN_PLACE_BUILDING); b >= 0) {
                click_slot(b);
                for (int dy = 0; dy < 6 && pc_ui.target_mode == UI_MODE_PLACE; ++dy)
                    for (int dx = 0; dx < 6 && pc_ui.target_mode == UI_MODE_PLACE; ++dx) {
                        // A tick with the pointer moved and no button brings the verdict up to
                        // date for this place; the press follows only on free ground. The places
                        // are one tile apart, and the loops end once the building is accepted and
                        // the mode is left.
                        run(at(300 + 32 * dx, 120 + 32 * dy));
                        if (pc_ui.place_verdict == 0) press(300 + 32 * dx, 120 + 32 * dy);
                    }
                // If no place was free, Esc leaves the mode and its thaw lets the game go on.
                if (pc_ui.target_mode != UI_MODE_NONE) run(key(UI_KEY_ESCAPE));
                ++actions;
            }
        }
        idle(40);
    }
    // A band around the mobile units near the first one, stored as group 1 and recalled twice.
    if (Unit *m = own_unit(UTF_MOBILE, UTF_BUILDING)) {
        // A band of 160 by 160 pixels round the unit, spread over two ticks like drag().
        int x = 0, y = 0;
        look_at(m, &x, &y);
        PcInputFrame f = at(x - 80, y - 80);
        f.left_pressed = f.left_held = 1;
        run(f);
        f = at(x + 80, y + 80);
        f.left_released = 1;
        run(f);
        EXPECT_GT(pc_ui.selection_count, 0);
        run(key('1', true));
        idle(5);
        run(key('1'));
        // Directly after the first recall, so it is a double press and the view centres on the
        // group.
        run(key('1'));
        // Attack: an order button and a point of ground.
        if (int k = slot_kind(BTN_ORDER); k >= 0) {
            click_slot(k);
            // x and y are screen points from before the recall. The view may have moved since, so
            // the order goes to whatever ground is there now.
            press(x + 64, y + 96);
            EXPECT_EQ(pc_ui.target_mode, UI_MODE_NONE);
            ++actions;
        }
        idle(40);
    }
    // Train at the first own building that offers it, once the farm gives food.
    for (int i = 0; i < 4000 && player_food_supply[local_player] <= player_unit_count[local_player]; ++i)
        idle(1);
    for (Unit &u : unit_table) {
        // Buildings that train nothing are clicked too and passed over; the loop stops at the
        // first one whose panel has a produce button.
        if (u.owner != local_player || !ui_unit_visible(&u) || !(unit_type_flags(u.type) & UTF_BUILDING))
            continue;
        int x = 0, y = 0;
        look_at(&u, &x, &y);
        press(x, y);
        if (int k = slot_kind(BTN_PRODUCE); k >= 0) {
            click_slot(k);
            ++actions;
            break;
        }
    }
    idle(120);
    // Four steps above count as actions: the move, the placement, the order and the training. One
    // of them may fail to come up without failing the test.
    EXPECT_GE(actions, 3) << "the world offers a worker, a mobile group and a building that trains";
    ASSERT_NE(trace_file, nullptr);
    // The engine still has the file open, so lines in its buffer must be written out before the
    // file is read below.
    std::fflush(trace_file);

    const std::string text = fx::read_text(work / "game.trace");
    // Every kind of command the walk gives reached the engine.
    for (const char *code : {" 0 27 ", " 0 40 ", " 0 28 ", " 0 30 ", " 0 31 ", " 0 33 "})
        EXPECT_NE(text.find(code), std::string::npos) << code;
    const std::vector<std::string> played = fx::trace_hash_lines(text);
    // Keeps the comparison from passing on an empty or very short trace.
    ASSERT_GT(played.size(), 20u);
    const std::filesystem::path replay = work / "replay.trace";
    ASSERT_EQ(fx::replay_headless(ZV_PROGRAM_HEADLESS, disc, work / "game.trace", played.size(), replay), 0);
    const std::vector<std::string> replayed = fx::trace_hash_lines(fx::read_text(replay));
    // Checked first, because the loop below uses one index for both lists.
    ASSERT_EQ(replayed.size(), played.size());
    // Stops at the first difference: it is the one that shows where the two runs part, and later
    // ones would follow from it.
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(replayed[i], played[i]) << "hash line " << i;
    std::fclose(trace_file);
    // The pointer is cleared along with the close, so that nothing later writes to a closed file.
    trace_file = nullptr;
    arc_close_all();
}
