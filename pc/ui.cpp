// The PC in-game interface: selection, camera, command panel, target and
// placement modes, and the tick that steps the engine.
#include "pc/ui.h"

#include <algorithm>
#include <cstdlib>

#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/effect.h"
#include "engine/eng.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/sim.h"
#include "engine/snd.h"
#include "engine/spell.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/sfx.h"
#include "pc/text.h"
#include "pc/view.h"

// Shared by the input, panel and drawing code. The selection and the groups hold pointers to
// units, which ui_game_tick prunes at the start of a tick before anything reads them. The camera
// and the band's start are in map pixels, the mouse in screen pixels.
PcUiState pc_ui = {};
// Lies outside pc_ui, so ui_game_init does not reset it. It does zero group_timer, and without a
// running timer an old value here cannot turn a first key press into a double one.
int32_t last_group = -1;
UiCommandHook ui_command_hook = eng_post_command;

namespace {

constexpr int SOUND_BUTTON = 38, SOUND_BUILD = 2, SOUND_REFUSED = 1;
// The cost messages follow TEXT_COST: a cost check that returns r shows text 439 + r, so r = 1
// shows 440.
constexpr int TEXT_NO_MANA = 437, TEXT_NO_DEPOT = 438, TEXT_COST = 439;
// Message of a refused placement by verdict.
constexpr int TEXT_PLACE[8] = {0, 444, 445, 449, 450, 446, 448, 447};
// The one BTN_SPELL parameter that is ordered at once instead of waiting for a target click.
constexpr int ACT_SPELL_AT_ONCE = 48;
constexpr int FLASH_TICKS = 31;
constexpr int BAND_SLACK = 4;   // pixels a band may move and still be a click
constexpr int SCROLL_STEP = 16; // pixels a tick
constexpr int CENTRE = 208;     // a tile centred in the 448-pixel view

// With a null hook the command is dropped. Callers pass buffers on their own stack, so the payload
// is valid just until the hook returns.
void post(int32_t type, const void *payload, int32_t length) {
    if (ui_command_hook) ui_command_hook(type, payload, length);
}

// Low byte first. Values are cut to 16 bits, and 0xFFFF in a unit field stands for no unit.
void put16(uint8_t *p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

int32_t camera_limit() {
    // The view is 14 tiles wide and high (448 / 32). A 64-tile map lets the camera reach (64 - 14)
    // * 32 = 1600; a map of 14 tiles or fewer gives 0, never a negative limit, which std::clamp
    // could not take as its upper bound.
    return map_size > 14 ? (int32_t(map_size) - 14) * 32 : 0;
}
int32_t clamp_camera(int32_t v) {
    return std::clamp<int32_t>(v, 0, camera_limit());
}
// The camera coordinate that centres tile coordinate t.
int32_t centred(int t) {
    // Half the view less half a tile is 224 - 16 = 208. Tile 50 gives 1600 - 208 = 1392; tile 3
    // gives -112, which is held at 0.
    return clamp_camera(t * 32 - CENTRE);
}

uint32_t flags_of(const Unit *u) {
    // Null has no flags, so is_building(nullptr) is false and callers need not test the pointer
    // first.
    return u ? unit_type_flags(u->type) : 0;
}
bool is_building(const Unit *u) {
    return (flags_of(u) & UTF_BUILDING) != 0;
}
bool hidden_from_local(const Unit &u) {
    // One bit per player: a set bit means that player does not see the unit now.
    return (u.hidden_from & fog_player_bit(local_player)) != 0;
}

Unit *first_selected() {
    return pc_ui.selection_count > 0 ? pc_ui.selection[0] : nullptr;
}
bool first_is_own() {
    return ui_is_own_unit(first_selected());
}

// The footprint centre of a unit in map pixels.
void centre_of(const Unit &u, int *x, int *y) {
    // A tile is 32 pixels, so half a footprint is 16 pixels per tile: 3 tiles put the centre 48
    // pixels from px. An unknown type is measured as type 0 to keep the table index in range.
    const int t = u.type < UTYPE_COUNT ? u.type : 0;
    *x = u.px + 16 * utype_size[t][0];
    *y = u.py + 16 * utype_size[t][1];
}

// Ends a mode without posting CMD_THAW. The callers that have just posted an order or a building
// use it directly; giving a mode up goes through leave_mode, which posts the thaw first.
void end_mode() {
    pc_ui.target_mode = UI_MODE_NONE;
    pc_ui.panel_set = UI_SET_OWN;
    pc_ui.panel_dirty = 1;
}
void leave_mode() {
    post(CMD_THAW, nullptr, 0);
    end_mode();
}
// Freezes the engine while the player picks a spot. The caller sets target_action or place_type
// afterwards, and hud_run_button marks the panel dirty.
void enter_mode(int32_t mode, int32_t set) {
    post(CMD_FREEZE, nullptr, 0);
    pc_ui.target_mode = mode;
    pc_ui.panel_set = set;
}

// Payload: x, y and target slot as 16-bit values, the action byte, then a zero byte. x and y are
// tiles, and orders that need no place pass 0, 0.
void post_order(int x, int y, const Unit *target, int action) {
    uint8_t p[8];
    put16(p, x);
    put16(p + 2, y);
    put16(p + 4, target ? unit_slot(target) : 0xFFFF);
    p[6] = uint8_t(action);
    p[7] = 0;
    post(CMD_ORDER, p, sizeof p);
}
// Same start as post_order but no action byte, so the payload is 6 bytes long.
void post_smart_order(int x, int y, const Unit *target) {
    uint8_t p[6];
    put16(p, x);
    put16(p + 2, y);
    put16(p + 4, target ? unit_slot(target) : 0xFFFF);
    post(CMD_SMART_ORDER, p, sizeof p);
}

void show_text(int id) {
    hud_message(text_ui(id));
}

// The click marker at an empty spot, or a flash of the unit clicked.
void mark_spot(int mx, int my, Unit *under) {
    if (!under) {
        // The marker has one fixed record. Freeing it before the spawn makes a marker from an
        // earlier click give it up.
        effect_table[TRACE_MARKER_RECORD].status = EFS_FREE;
        msl_spawn_at(mx, my, EFFECT_KIND_CLICK_MARKER);
        return;
    }
    under->flash_ticks = FLASH_TICKS;
    // Kind 1 is an own unit, 3 a hostile one, 2 any other. Both indexes are tested against 16
    // before HostilityMatrix is read, so an owner outside it flashes as kind 2.
    if (ui_is_own_unit(under))
        under->flash_kind = 1;
    else if (local_player < 16 && under->owner < 16 && HostilityMatrix[local_player][under->owner])
        under->flash_kind = 3;
    else
        under->flash_kind = 2;
}

// Changes the local list alone; follow it with hud_post_selection so that the unit flags, the
// engine and the panel agree with it. `units` must not point into pc_ui.selection, because
// std::copy does not allow its target to start inside the source.
void set_selection(Unit *const *units, int n) {
    n = std::clamp(n, 0, UI_SELECTION_MAX);
    std::copy(units, units + n, pc_ui.selection);
    pc_ui.selection_count = n;
}

// The hotkey of a button: Esc for the cancelling ones, else the first
// character of its text, lower-cased.
int32_t hotkey(const CommandButton &b) {
    switch (b.kind) {
    case BTN_CANCEL_MODE:
    case BTN_CANCEL_CONSTRUCTION:
    case BTN_CANCEL_PRODUCTION:
        return UI_KEY_ESCAPE;
    case BTN_PANEL:
        if (b.param == UI_SET_OWN) return UI_KEY_ESCAPE;
        break;
    default:
        break;
    }
    // A missing text is "", which gives 0. keys() returns on key 0 before it compares hotkeys, so
    // such a button has no key. The cast keeps characters above 127 from turning negative.
    const int c = static_cast<unsigned char>(text_ui(b.text_id)[0]);
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int slot_at(int x, int y) {
    for (int k = 0; k < UI_SLOTS; ++k) {
        // Slots run in rows of three: slot 4 is column 1, row 1. A point in the gap between two
        // slots belongs to none and gives -1.
        const int x0 = UI_SLOT_X + UI_SLOT_DX * (k % 3), y0 = UI_SLOT_Y + UI_SLOT_DY * (k / 3);
        if (x >= x0 && x < x0 + UI_SLOT_W && y >= y0 && y < y0 + UI_SLOT_H) return k;
    }
    return -1;
}

bool in_view(int x, int y) {
    return x >= UI_VIEW_X0 && x <= UI_VIEW_X1 && y >= UI_VIEW_Y0 && y <= UI_VIEW_Y1;
}

// The order of the tests decides who gets a key: digits go to the groups, Esc first leaves a
// running mode, then the visible buttons are searched, and Esc goes back to the unit's own panel
// if no button took it.
void keys(const PcInputFrame &in) {
    const int32_t key = in.key;
    if (key >= '0' && key <= '9') {
        const int d = key - '0';
        if (in.ctrl) {
            // Units of other players are left out, so storing a selection without own units
            // empties the group.
            int n = 0;
            for (int i = 0; i < pc_ui.selection_count && n < UI_SELECTION_MAX; ++i)
                if (ui_is_own_unit(pc_ui.selection[i])) pc_ui.groups[d][n++] = pc_ui.selection[i];
            pc_ui.group_count[d] = n;
        } else {
            // Storing a group also starts the timer and sets last_group, so Ctrl+1 followed
            // quickly by 1 already counts as a double press and moves the camera.
            const bool twice = d == last_group && pc_ui.group_timer > 0;
            Unit *members[UI_SELECTION_MAX];
            int n = 0;
            const int count = std::clamp(pc_ui.group_count[d], 0, UI_SELECTION_MAX);
            for (int i = 0; i < count; ++i) {
                Unit *u = pc_ui.groups[d][i];
                // Members that are out of sight now are passed over but stay in the group. If none
                // is left, the current selection is kept.
                if (ui_unit_visible(u) && ui_is_own_unit(u)) members[n++] = u;
            }
            if (n > 0) {
                set_selection(members, n);
                hud_post_selection();
                if (twice) ui_set_camera(centred(members[0]->tx), centred(members[0]->ty));
            }
        }
        pc_ui.group_timer = UI_GROUP_WINDOW;
        last_group = d;
        return;
    }
    if (key == UI_KEY_ESCAPE && pc_ui.target_mode != UI_MODE_NONE) {
        leave_mode();
        return;
    }
    if (key == 0) return;
    for (int k = 0; k < UI_SLOTS; ++k) {
        const CommandButton *b = pc_ui.buttons[k];
        if (b && hotkey(*b) == key) {
            hud_run_button(b);
            return;
        }
    }
    if (key == UI_KEY_ESCAPE && pc_ui.panel_set != UI_SET_OWN) {
        pc_ui.target_mode = UI_MODE_NONE;
        pc_ui.panel_set = UI_SET_OWN;
        pc_ui.panel_dirty = 1;
    }
}

void command_panel(const PcInputFrame &in) {
    const int slot = slot_at(in.pointer_x, in.pointer_y);
    // An empty slot counts as no slot, so a hover_slot of 0 or more has a button behind it. The
    // release below relies on this: it runs the pressed slot just when it equals the hovered one.
    pc_ui.hover_slot = slot >= 0 && pc_ui.buttons[slot] ? slot : -1;
    if (in.left_pressed && pc_ui.hover_slot >= 0) {
        pc_ui.pressed_slot = pc_ui.hover_slot;
        if (in.left_released) {
            // Pressed and released within one tick: it runs once, now.
            hud_run_button(pc_ui.buttons[pc_ui.pressed_slot]);
            pc_ui.pressed_slot = -1;
            hud_collect_buttons();
        }
    } else if (in.left_released && pc_ui.pressed_slot >= 0) {
        if (pc_ui.hover_slot == pc_ui.pressed_slot) hud_run_button(pc_ui.buttons[pc_ui.pressed_slot]);
        pc_ui.pressed_slot = -1;
        // Running a button can change the panel set or the mode, so the slots are filled again
        // before anything else reads them.
        hud_collect_buttons();
    }
}

void minimap(const PcInputFrame &in, bool on_map, int tx, int ty) {
    // A drag starts outside target and placement modes. ui_game_tick ends it when the button is no
    // longer held, so a click pressed and released within one tick still moves the camera once.
    if (on_map && in.left_pressed && pc_ui.target_mode == UI_MODE_NONE) pc_ui.minimap_drag = 1;
    if (pc_ui.minimap_drag) {
        // The pointer may leave the minimap; it is held to its edges.
        const int x = std::clamp(in.pointer_x, UI_MINIMAP_X, UI_MINIMAP_X + UI_MINIMAP_SIZE - 1);
        const int y = std::clamp(in.pointer_y, UI_MINIMAP_Y, UI_MINIMAP_Y + UI_MINIMAP_SIZE - 1);
        int cx = 0, cy = 0;
        if (hud_minimap_to_tile(x, y, &cx, &cy) == 0) ui_set_camera(centred(cx), centred(cy));
        return;
    }
    if (!on_map) return;
    if (in.left_pressed && pc_ui.target_mode == UI_MODE_TARGET) {
        snd_unit_ack(first_selected());
        // The minimap names a tile and no unit, so the order goes out without a target.
        post_order(tx, ty, nullptr, pc_ui.target_action);
        end_mode();
    } else if (in.right_pressed && first_is_own()) {
        snd_unit_ack(first_selected());
        post_smart_order(tx, ty, nullptr);
    }
}

void selection_panel(const PcInputFrame &in) {
    const int x = in.pointer_x, y = in.pointer_y;
    if (!in.left_pressed || y < UI_PANEL_TOP || y >= UI_PANEL_BOTTOM || x >= UI_VIEW_X0) return;
    // Cells are three to a row like the button slots, so row 1, column 2 is unit 5. With a single
    // unit selected there is nothing to narrow down and the click is ignored.
    const int col = (x - UI_SLOT_X) / UI_SLOT_DX, row = (y - UI_PANEL_CELL_Y) / UI_SLOT_DY;
    const int i = 3 * row + col;
    if (pc_ui.selection_count > 1 && col >= 0 && col < 3 && row >= 0 && i < pc_ui.selection_count) {
        Unit *u = pc_ui.selection[i];
        set_selection(&u, 1);
        hud_post_selection();
    }
}

void place_tick(const PcInputFrame &in, int mx, int my) {
    const int type = pc_ui.place_type;
    const int t = type >= 0 && type < UTYPE_COUNT ? type : 0;
    const int w = utype_size[t][0], h = utype_size[t][1];
    // Top-left tile of a footprint centred on the pointer. For width 3 and mx = 330 this is (330 -
    // 32) / 32 = 9, so tiles 9 to 11 are covered with the pointer in tile 10.
    int fx = (mx - 16 * (w - 1)) / 32, fy = (my - 16 * (h - 1)) / 32;
    const int last = std::max(int(map_size) - 1, 0);
    // Move class 2 is put on odd tiles: 4 and 5 both become 3, while 0 and 1 become -1 and then 1.
    // Other types are just held at 0 or above. Both are limited to the last tile of the map.
    auto snap = [&](int v) {
        if (utype_move_class[t] == 2) {
            v = (v | 1) - 2;
            if (v < 0) v = 1;
        } else if (v < 0) {
            v = 0;
        }
        return std::min(v, last);
    };
    fx = snap(fx);
    fy = snap(fy);
    pc_ui.place_x = fx;
    pc_ui.place_y = fy;
    // Checked on every tick in placement mode, not just on a click, so pc_ui holds the verdict for
    // the current pointer position.
    pc_ui.place_verdict = place_building_check(first_selected(), fx, fy, type, pc_ui.place_cells);
    if (in.left_pressed) {
        if (pc_ui.place_verdict == 0) {
            snd_play(SOUND_BUILD);
            uint8_t p[6];
            put16(p, fx);
            put16(p + 2, fy);
            p[4] = uint8_t(type);
            p[5] = 0;
            post(CMD_BUILD, p, sizeof p);
            end_mode();
        } else {
            // The mask keeps the index inside the eight-entry table. A refused spot leaves the
            // mode on, so the player can try another.
            show_text(TEXT_PLACE[pc_ui.place_verdict & 7]);
            snd_play(SOUND_REFUSED);
        }
    } else if (in.right_pressed) {
        leave_mode();
    }
}

void view_tick(const PcInputFrame &in) {
    // Screen to map pixels: take off the view's corner and add the camera.
    const int mx = in.pointer_x + pc_ui.camera_x - UI_VIEW_X0,
              my = in.pointer_y + pc_ui.camera_y - UI_VIEW_Y0;
    const int tx = mx / 32, ty = my / 32;
    if (pc_ui.target_mode == UI_MODE_PLACE) {
        place_tick(in, mx, my);
    } else if (pc_ui.target_mode == UI_MODE_TARGET) {
        if (in.left_pressed) {
            // The flash goes to whatever unit is drawn under the pointer, while the order's target
            // comes from the stricter tile lookup. A unit may thus flash although the order
            // carries no target.
            mark_spot(mx, my, hud_unit_at_point(mx, my));
            const Unit *target = hud_unit_at_tile(tx, ty, mx, my);
            snd_unit_ack(first_selected());
            post_order(tx, ty, target, pc_ui.target_action);
            end_mode();
        } else if (in.right_pressed) {
            leave_mode();
        }
    } else {
        if (in.left_pressed) {
            // The start is kept in map pixels, so it stays on the same ground if the camera
            // scrolls during the drag.
            pc_ui.band_active = 1;
            pc_ui.band_x = mx;
            pc_ui.band_y = my;
        }
        Unit *first = first_selected();
        // first_is_own() is false for an empty selection, so it has to come before `first` is
        // read.
        if (in.right_pressed && first_is_own() && !(first->state & (US_DYING | US_INSIDE))) {
            const Unit *target = hud_unit_at_tile(tx, ty, mx, my);
            mark_spot(mx, my, hud_unit_at_point(mx, my));
            snd_unit_ack(first);
            post_smart_order(tx, ty, target);
        }
    }
}

void band_release(const PcInputFrame &in) {
    // A drag may end over the side panel or above the view; the end is then held to the view's
    // left or top edge.
    const int ex = std::max(in.pointer_x, UI_VIEW_X0) + pc_ui.camera_x - UI_VIEW_X0;
    const int ey = std::max(in.pointer_y, UI_VIEW_Y0) + pc_ui.camera_y - UI_VIEW_Y0;
    pc_ui.band_active = 0;
    Unit *first = first_selected();
    // Up to 4 pixels of movement on both axes is a click; 5 on either one makes it a band.
    if (std::abs(ex - pc_ui.band_x) > BAND_SLACK || std::abs(ey - pc_ui.band_y) > BAND_SLACK) {
        const int x0 = std::min(ex, pc_ui.band_x), x1 = std::max(ex, pc_ui.band_x);
        const int y0 = std::min(ey, pc_ui.band_y), y1 = std::max(ey, pc_ui.band_y);
        Unit *list[UI_SELECTION_MAX];
        int n = 0;
        // Shift adds to the old selection, which comes first in the list and so keeps its leading
        // unit. A building or another player's unit is not extended but replaced.
        if (in.shift && first_is_own() && !is_building(first))
            for (int i = 0; i < pc_ui.selection_count; ++i) list[n++] = pc_ui.selection[i];
        const int count = std::min<int>(zlist_count, UNIT_SLOTS);
        for (int k = 0; k < count && n < UI_SELECTION_MAX; ++k) {
            Unit *u = unit_at_slot(zlist_units[k]);
            if (!u || !ui_is_own_unit(u) || !ui_unit_visible(u) || !(flags_of(u) & UTF_MOBILE)) continue;
            int cx = 0, cy = 0;
            centre_of(*u, &cx, &cy);
            // The unit's centre decides, edges included; a sprite that merely overlaps the band is
            // not taken.
            if (cx < x0 || cx > x1 || cy < y0 || cy > y1) continue;
            // With Shift the unit may already be in the list from the old selection; a second
            // entry would use up a place and send its slot twice.
            if (std::find(list, list + n, u) != list + n) continue;
            list[n++] = u;
        }
        // A band that catches nothing leaves the selection as it was, unlike a click on empty
        // ground.
        if (n > 0) {
            set_selection(list, n);
            snd_unit_selected(list[0]);
            hud_post_selection();
        }
        return;
    }
    Unit *u = hud_unit_at_point(ex, ey);
    // Shift-click toggles one own unit that is no building. Removal closes the gap and keeps the
    // order; adding does nothing when the selection is full or led by a building.
    if (in.shift && ui_is_own_unit(u) && !is_building(u) && first_is_own()) {
        Unit **end = pc_ui.selection + pc_ui.selection_count;
        Unit **at = std::find(pc_ui.selection, end, u);
        if (at != end) {
            std::copy(at + 1, end, at);
            --pc_ui.selection_count;
        } else if (pc_ui.selection_count < UI_SELECTION_MAX && !is_building(first)) {
            pc_ui.selection[pc_ui.selection_count++] = u;
        }
        hud_post_selection();
        return;
    }
    // A plain click takes any visible unit, also a building or another player's. With no unit
    // under the pointer the count is 0 and the selection is cleared.
    set_selection(&u, u ? 1 : 0);
    if (u) snd_unit_selected(u);
    hud_post_selection();
}

} // namespace

bool ui_unit_visible(const Unit *u) {
    if (!u || (u->state & US_OFF_MAP)) return false;
    // A building out of sight still counts as visible while its fog_look is not 255, so it can
    // stay selected. Other units must be in sight at this moment.
    if (is_building(u)) return !hidden_from_local(*u) || u->fog_look != 255;
    return !hidden_from_local(*u) && fog_unit_seen_by(u, local_player);
}

bool ui_is_own_unit(const Unit *u) {
    return u && u->owner == local_player;
}

void ui_get_camera(int32_t *x, int32_t *y) {
    if (x) *x = pc_ui.camera_x;
    if (y) *y = pc_ui.camera_y;
}

void ui_set_camera(int32_t x, int32_t y) {
    // Callers may pass positions beyond the map, such as a scroll step past the edge; the limit is
    // applied here.
    pc_ui.camera_x = clamp_camera(x);
    pc_ui.camera_y = clamp_camera(y);
}

Unit *hud_unit_at_point(int mx, int my) {
    // Walks the list from its end, so where boxes overlap the unit latest in the list wins.
    for (int k = std::min<int>(zlist_count, UNIT_SLOTS) - 1; k >= 0; --k) {
        Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->type >= UTYPE_COUNT || !ui_unit_visible(u)) continue;
        int cx = 0, cy = 0;
        centre_of(*u, &cx, &cy);
        const int w = utype_box_size[u->type][0], h = utype_box_size[u->type][1];
        // Both edges are included: a box 32 wide around cx = 100 reaches from 83 to 115.
        const int left = cx - w / 2 - 1, top = cy - h / 2 - 1;
        if (mx >= left && mx <= left + w && my >= top && my <= top + h) return u;
    }
    return nullptr;
}

Unit *hud_unit_at_tile(int tx, int ty, int mx, int my) {
    // The tile must be on the map before it is used for the ground and fog lookups below.
    if (tx < 0 || ty < 0 || tx >= map_size || ty >= map_size) return nullptr;
    Unit *u = hud_unit_at_point(mx, my);
    if (!u) {
        // A building's box need not fill its footprint, so a miss falls back to the building
        // standing on the tile. Any other ground unit must be hit by its box.
        u = map_ground_unit(tx, ty);
        if (!is_building(u)) u = nullptr;
    }
    if (!u || (u->state & US_NOT_ALIVE)) return nullptr;
    // The cheat skips both fog tests but not the test for dead units above.
    if (cheat_flags & CHEAT_REVEAL_MAP) return u;
    if (map_fog_explored[map_index(tx, ty)] == FOG_NEVER_SEEN) return nullptr;
    // Buildings are exempt because they can remain known after going out of sight.
    if (hidden_from_local(*u) && !is_building(u)) return nullptr;
    return u;
}

// Call after every change of pc_ui.selection. It leaves a running mode, since the pending action
// belonged to the old selection, and thaws the engine for it. The first selection_count entries
// must not be null.
void hud_post_selection() {
    if (pc_ui.target_mode != UI_MODE_NONE) post(CMD_THAW, nullptr, 0);
    pc_ui.target_mode = UI_MODE_NONE;
    pc_ui.panel_set = UI_SET_OWN;
    // Cleared on the whole table because the units that have just left the selection are no longer
    // listed anywhere here.
    for (Unit &u : unit_table) u.state &= uint16_t(~US_SELECTED);
    uint8_t p[2 + 2 * UI_SELECTION_MAX] = {};
    int n = 0;
    for (int i = 0; i < pc_ui.selection_count; ++i) {
        Unit *u = pc_ui.selection[i];
        u->state |= US_SELECTED;
        // Units of other players get the selected flag but are not sent. The payload is the count,
        // a zero byte and the slots: three own units make 8 bytes, none makes 2.
        if (ui_is_own_unit(u)) put16(p + 2 + 2 * n++, unit_slot(u));
    }
    p[0] = uint8_t(n);
    post(CMD_SELECT, p, 2 + 2 * n);
    pc_ui.panel_dirty = 1;
}

// Slots hold pointers into the engine's button list and depend on the selection and the panel set,
// so call this again after either changes. An empty or foreign selection leaves all slots empty.
void hud_collect_buttons() {
    std::fill(std::begin(pc_ui.buttons), std::end(pc_ui.buttons), nullptr);
    Unit *first = first_selected();
    if (!first || !ui_is_own_unit(first)) return;
    int set = pc_ui.panel_set;
    if (set == UI_SET_OWN) {
        set = first->button_set;
        for (int i = 1; i < pc_ui.selection_count; ++i)
            if (pc_ui.selection[i]->button_set != first->button_set) {
                // Units with different button sets share a reduced set, picked by the low bit of
                // the player's race.
                set = UI_SET_MIXED + (player_race[local_player] & 1);
                break;
            }
    }
    int count = 0;
    const CommandButton *list = btn_unit_buttons(set, &count);
    for (int i = 0; list && i < count; ++i) {
        const CommandButton &b = list[i];
        // The first button that passes btn_check keeps its slot. A later one for the same slot is
        // used just when the earlier ones were refused.
        if (b.slot >= UI_SLOTS || pc_ui.buttons[b.slot]) continue;
        if (b.kind == BTN_QUEUE_PANEL || b.kind == BTN_QUEUE_TOGGLE) continue;
        if (btn_check(&b, pc_ui.selection, pc_ui.selection_count, local_player)) pc_ui.buttons[b.slot] = &b;
    }
}

// Runs a button for the first selected unit. Actions that need a spot merely enter a mode here;
// view_tick or minimap sends the order on the click. The sound plays and the panel is marked dirty
// even when there is no button or no selection.
void hud_run_button(const CommandButton *b) {
    snd_play(SOUND_BUTTON);
    Unit *first = first_selected();
    if (b && first) {
        switch (b->kind) {
        case BTN_ORDER:
            enter_mode(UI_MODE_TARGET, UI_SET_TARGET);
            pc_ui.target_action = b->param;
            break;
        case BTN_ORDER_NOW:
            snd_unit_ack(first);
            post_order(0, 0, nullptr, b->param);
            break;
        case BTN_RETURN_GOODS:
            if (act_nearest_depot(first)) {
                snd_unit_ack(first);
                post_order(0, 0, nullptr, ACT_RETURN_GOODS);
            } else {
                show_text(TEXT_NO_DEPOT);
            }
            break;
        case BTN_PANEL:
            pc_ui.panel_set = b->param;
            break;
        case BTN_SPELL:
            // Mana equal to the cost is enough. The research cheat skips the test on this side.
            if ((cheat_flags & CHEAT_RESEARCH_ALL) || first->mana >= spell_mana_cost(b->param)) {
                if (b->param == ACT_SPELL_AT_ONCE) {
                    snd_unit_ack(first);
                    post_order(0, 0, nullptr, b->param);
                } else {
                    enter_mode(UI_MODE_TARGET, UI_SET_TARGET);
                    pc_ui.target_action = b->param;
                }
            } else {
                show_text(TEXT_NO_MANA);
            }
            break;
        case BTN_PLACE_BUILDING:
            // Affordability is tested before the mode starts, so the player is not sent looking
            // for a spot in vain. A nonzero result selects the message.
            if (const int r = prod_check_cost_unit(first, b->param)) {
                show_text(TEXT_COST + r);
            } else {
                enter_mode(UI_MODE_PLACE, UI_SET_PLACE);
                pc_ui.place_type = b->param;
            }
            break;
        case BTN_UNLOAD:
            // A docked unit, or one about to dock, unloads at its own tile without asking for a
            // spot.
            if (first->action == ACT_DOCKED || first->pending == ACT_DOCKED) {
                snd_unit_ack(first);
                post_order(first->tx, first->ty, nullptr, ACT_UNLOAD);
            } else {
                enter_mode(UI_MODE_TARGET, UI_SET_TARGET);
                pc_ui.target_action = ACT_UNLOAD;
            }
            break;
        case BTN_PRODUCE: {
            const int kind = b->param, item = b->param2;
            // Kinds 1 and 2 are priced as research, all others as units.
            const int r = kind == 1 || kind == 2 ? prod_check_cost_research(first, item)
                                                 : prod_check_cost_unit(first, item);
            if (r) {
                show_text(TEXT_COST + r);
            } else {
                uint8_t p[4] = {uint8_t(kind), uint8_t(item), 0, 0};
                put16(p + 2, unit_slot(first));
                post(CMD_PRODUCE, p, sizeof p);
            }
            break;
        }
        case BTN_CANCEL_MODE:
            // Thaw just when a mode was on: this button can also be reached with none running.
            if (pc_ui.target_mode != UI_MODE_NONE) post(CMD_THAW, nullptr, 0);
            pc_ui.target_mode = UI_MODE_NONE;
            pc_ui.panel_set = UI_SET_OWN;
            break;
        case BTN_CANCEL_CONSTRUCTION:
            post(CMD_CANCEL_BUILDING, nullptr, 0);
            break;
        case BTN_CANCEL_PRODUCTION:
            post(CMD_CANCEL_PRODUCTION, nullptr, 0);
            break;
        default:
            break;
        }
    }
    pc_ui.panel_dirty = 1;
}

int ui_game_init() {
    // Drops the selection, groups and camera of an earlier game, whose pointers mean nothing in
    // the new one.
    pc_ui = {};
    pc_ui.panel_set = UI_SET_OWN;
    // Slot 0 is a real slot, so "none" has to be -1, which the zeroing above does not give.
    pc_ui.hover_slot = pc_ui.pressed_slot = -1;
    pc_ui.panel_dirty = 1;
    pc_ui.hud_race = local_player < 16 ? player_race[local_player] & 1 : 0;
    if (map_load_tileset(map_era) != 0) return -1;
    if (map_build_tile_layers(eng_map_id()) != 0) return -1;
    if (hud_load_race_art(pc_ui.hud_race, map_era) != 0) return -1;
    // The result is ignored: a game whose sounds fail to load still starts, unlike one that lacks
    // its tiles or panel art.
    sfx_load_race_sounds(local_player < 16 ? player_race[local_player] : 0);
    hud_clear_messages();
    hud_invalidate();
    hud_minimap_rebuild();
    // Starts the view at the head of the player's unit list. A player without units keeps the
    // camera at 0, 0.
    if (local_player < UNIT_OWNERS)
        if (const Unit *u = unit_at_slot(player_units_head[local_player]))
            ui_set_camera(centred(u->tx), centred(u->ty));
    return 0;
}

// One tick: prune, scroll, keys, pointer, then the engine step. Commands from this tick's input
// are therefore posted before the engine moves on. Opening the menu returns early, without
// stepping the engine.
int ui_game_tick(const PcInputFrame *input) {
    PcInputFrame in = input ? *input : PcInputFrame{};

    // 1. Units that went out of sight leave the selection.
    int kept = 0;
    // Compacts in place: kept never passes i, so no entry is overwritten before it is read.
    for (int i = 0; i < pc_ui.selection_count; ++i)
        if (ui_unit_visible(pc_ui.selection[i])) pc_ui.selection[kept++] = pc_ui.selection[i];
    if (kept != pc_ui.selection_count) pc_ui.panel_dirty = 1;
    pc_ui.selection_count = kept;
    // A group forgets members that died: their slot may hold another unit
    // by the time the group is recalled. (Units inside stay members.)
    for (int d = 0; d < UI_GROUPS; ++d) {
        int n = 0;
        const int count = std::clamp(pc_ui.group_count[d], 0, UI_SELECTION_MAX);
        for (int i = 0; i < count; ++i)
            if (Unit *u = pc_ui.groups[d][i]; u && !(u->state & US_NOT_ALIVE)) pc_ui.groups[d][n++] = u;
        pc_ui.group_count[d] = n;
    }

    // 2.
    if (pc_ui.group_timer > 0) --pc_ui.group_timer;
    pc_ui.mouse_x = in.pointer_x;
    pc_ui.mouse_y = in.pointer_y;
    if (in.key == UI_KEY_F10) return UI_OPEN_MENU;

    // 3. Edge scrolling, and the menu label.
    const int x = in.pointer_x, y = in.pointer_y;
    // The outer two pixels of the 640 by 480 screen scroll: 0 and 1 on one side, 638 and 639 on
    // the other.
    pc_ui.edge_dx = x < 2 ? -1 : x > 637 ? 1 : 0;
    pc_ui.edge_dy = y < 2 ? -1 : y > 477 ? 1 : 0;
    if (in.left_pressed && x >= 24 && x <= 151 && y >= 2 && y <= 21) return UI_OPEN_MENU;
    // Edge and arrow add up, so both pushing the same way move 32 pixels a tick and opposite ones
    // cancel.
    ui_set_camera(pc_ui.camera_x + (pc_ui.edge_dx + in.arrow_x) * SCROLL_STEP,
                  pc_ui.camera_y + (pc_ui.edge_dy + in.arrow_y) * SCROLL_STEP);

    // 4., 5.
    hud_collect_buttons();
    keys(in);

    // 6.
    hud_collect_buttons();
    int mtx = 0, mty = 0;
    const bool on_minimap = hud_minimap_to_tile(x, y, &mtx, &mty) == 0;
    if (!in.left_held) pc_ui.minimap_drag = 0;

    // 7.-10.
    command_panel(in);
    // A running drag keeps the pointer even after it leaves the minimap, so it cannot start a band
    // or hit the panel on the way.
    if (on_minimap || pc_ui.minimap_drag)
        minimap(in, on_minimap, mtx, mty);
    else if (!in_view(x, y))
        selection_panel(in);
    else
        view_tick(in);

    // 11.
    if (in.left_released && pc_ui.band_active) band_release(in);

    // 12.
    hud_collect_buttons();
    game_pace_step();
    gfx_cycle_palette();
    snd_tick(pc_ui.camera_x / 2, pc_ui.camera_y / 2);
    const int r = eng_result();
    // A result of 0 means the game goes on; 1 or more is a victory and a negative one a defeat.
    return r >= 1 ? UI_VICTORY : r < 0 ? UI_DEFEAT : UI_PLAYING;
}

void ui_draw_game_frame() {
    hud_draw_frame();
    view_draw_map(pc_ui.camera_x, pc_ui.camera_y);
}
