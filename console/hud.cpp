// Selection, camera, input and overlays of the console program. The world
// changes only through posted commands; what is written here into engine
// records (the selection bit, flash fields, the click marker) is display state.
#include "console/hud.h"

#include "console/gfx.h"
#include "console/minimap.h"
#include "console/panel.h"
#include "console/popup.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/cmd.h"
#include "engine/fog.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/missile.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/snd.h"
#include "engine/unit.h"
#include "engine/utype.h"

#include <algorithm>
#include <cstdlib>

// Once a tick, hud_input_tick drops lost units from the selection, moves the camera, offers the
// input to the order code and then turns what is left into selections, drags and smart orders.
// hud_draw_overlays later draws outlines, bars and the pointer from the same shared state. Cursor
// and camera count screen pixels, 16 to a tile, while units, boxes and drag corners count map
// pixels, 32 to a tile, hence the many factors of 2. The selection list and the units' selected
// bits must agree, which hud_post_selection restores after a change of the list.
HudSelection hud_selection;
int32_t hud_cursor_x = 160, hud_cursor_y = 120;
int32_t hud_cam_x = 0, hud_cam_y = 0;
int32_t hud_dragging = 0, hud_drag_x = 0, hud_drag_y = 0;
int32_t hud_scroll_x = 0, hud_scroll_y = 0, hud_scroll_phase = 0;
HudBookmark hud_bookmarks[HUD_BOOKMARKS];
int32_t hud_bookmark_jump = -1;
int32_t hud_return_x = 0, hud_return_y = 0;
int32_t hud_overlay = 1;
int32_t hud_overlay_flags = 0;

namespace {

constexpr int MARKER_RECORD = 2;
// Shift as held in the tick being handled (the click rules read it).
bool shift_held = false;
constexpr int DRAG_SLACK = 4; // map pixels between press and release that still make a click
// Indexed by quarters of health, from dark red through yellow to green; index 4 is reached at full
// health.
constexpr uint16_t HEALTH_COLOURS[5] = {20, 212, 660, 640, 640};
// Indexed by flash_kind as hud_flash_unit sets it: 1 green for own units, 2 yellow for others, 3
// red for hostile ones.
constexpr uint16_t FLASH_COLOURS[4] = {0, 992, 1023, 31};
// Indexed by (y + 1) * 3 + x + 1 with scroll directions of -1 to 1. The arrow frames run clockwise
// from up, so right is 2 and down is 4; the middle entry means no scrolling and is not looked up.
constexpr int SCROLL_ARROW[9] = {7, 0, 1, 6, -1, 2, 5, 4, 3};
// The three targeting cursors come in pairs, with the race bit added to pick one of the two.
constexpr int CURSOR_TARGET = 4, CURSOR_TARGET_FOREIGN = 6, CURSOR_TARGET_OWN = 8, CURSOR_OVER_UNIT = 10,
              CURSOR_DRAG = 11, CURSOR_ARROWS = 14;
// Types a worker carrying goods may be sent to besides a gold depot, and
// those a loaded tanker may unload at.
constexpr int WORKER_DROP_A = 76, WORKER_DROP_B = 77;
constexpr int TANKER_DROP[4] = {72, 73, 84, 85};

bool is_local(const Unit *u) {
    return u && u->owner == local_player;
}
// No unit gives no flags, so decide can test a missing target without a null check.
uint32_t flags_of(const Unit *u) {
    return u ? unit_type_flags(u->type) : 0;
}
bool hidden_from_local(const Unit &u) {
    return (u.hidden_from & fog_player_bit(local_player)) != 0;
}

// Whether the local player's picture shows the unit (the selection's rule).
bool visible(const Unit &u) {
    if (u.state & US_OFF_MAP) return false;
    if (reveal_all) return true;
    // A building the player has lost sight of still counts as visible unless its fog_frame is 255;
    // mobile units vanish at once.
    if (unit_type_flags(u.type) & UTF_BUILDING) return !(hidden_from_local(u) && u.fog_frame == 255);
    return !hidden_from_local(u) && fog_unit_seen_by(&u, local_player);
}

// Without a hook the command is silently dropped.
void post(uint32_t type, const void *payload, uint64_t length) {
    if (command_hook) command_hook(type, payload, length);
}

// Works from the list, so it must run before the list is changed or emptied.
void clear_selected_bits() {
    for (int i = 0; i < hud_selection.count; ++i) hud_selection.units[i]->state &= uint16_t(~US_SELECTED);
}

// Closes the gaps in place and keeps the order, because the first unit stands for the whole
// selection in orders and sounds.
void prune() {
    int kept = 0;
    for (int i = 0; i < hud_selection.count; ++i) {
        Unit *u = hud_selection.units[i];
        // A unit whose bit is gone was released (its slot may hold another unit now).
        if (!(u->state & US_SELECTED) || !visible(*u)) continue;
        hud_selection.units[kept++] = u;
    }
    hud_selection.count = kept;
}

// The selection box of a unit relative to the screen, in map pixels.
struct Box {
    int left, top, bw, bh;
};
bool unit_box(const Unit &u, int32_t cam_x, int32_t cam_y, Box *out) {
    // The type indexes the size tables below, so an unknown one has no box and can be neither
    // picked nor marked.
    if (u.type >= UTYPE_COUNT) return false;
    const int bw = utype_box_size[u.type][0], bh = utype_box_size[u.type][1];
    // Half the unit's size is 16 map pixels per tile, which gives its centre; the box is laid
    // around that. A unit 2 tiles wide at px 320 with a 64-wide box and the camera at 100 gets 320
    // + 32 - 200 - 32 - 1 = 119.
    out->left = u.px + 16 * utype_size[u.type][0] - 2 * cam_x - bw / 2 - 1;
    out->top = u.py + 16 * utype_size[u.type][1] - 2 * cam_y - bh / 2 - 1;
    out->bw = bw;
    out->bh = bh;
    return true;
}

// Leaves the new unit's bit unset; hud_post_selection must follow, or the next prune throws the
// unit out again.
void set_selection_to(Unit *u) {
    clear_selected_bits();
    hud_selection.count = 0;
    if (u) hud_selection.units[hud_selection.count++] = u;
}

void click_at_point() {
    Unit *u = hud_unit_at_point(hud_cursor_x, hud_cursor_y, hud_cam_x, hud_cam_y);
    HudSelection &s = hud_selection;
    // Shift adds or removes a unit just when both it and the first selected one are the player's
    // own. In other cases the click replaces the selection, and on empty ground it clears it.
    if (shift_held && is_local(u) && s.count > 0 && is_local(s.units[0])) {
        const auto end = s.units + s.count;
        Unit **at = std::find(s.units, end, u);
        if (at != end) {
            u->state &= uint16_t(~US_SELECTED);
            // The units behind it move up one place, so the order of the rest is kept.
            std::copy(at + 1, end, at);
            --s.count;
        } else if (s.count < HUD_PICK_MAX) {
            s.units[s.count++] = u;
        }
        hud_post_selection();
        return;
    }
    set_selection_to(u);
    snd_unit_selected(u);
    hud_post_selection();
}

void box_select(int x0, int y0, int x1, int y1) {
    // Corners may come in either order and are turned into tiles: x from 40 to 100 covers columns
    // 1 to 3. Units are matched by their tile, not by their box.
    const int c0 = std::min(x0, x1) / 32, c1 = std::max(x0, x1) / 32;
    const int r0 = std::min(y0, y1) / 32, r1 = std::max(y0, y1) / 32;
    Unit *found[HUD_PICK_MAX];
    int n = 0;
    // The search ends once the list is full, so units earlier in the z-list have precedence.
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS && n < HUD_PICK_MAX; ++k) {
        Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || !is_local(u) || (u->state & US_OFF_MAP) || !(flags_of(u) & UTF_MOBILE)) continue;
        if (u->tx < c0 || u->tx > c1 || u->ty < r0 || u->ty > r1 || !visible(*u)) continue;
        found[n++] = u;
    }
    // A box that catches no own mobile unit leaves the old selection as it was.
    if (n == 0) return;
    clear_selected_bits();
    std::copy(found, found + n, hud_selection.units);
    hud_selection.count = n;
    hud_post_selection();
}

// What a left press leads to: a smart order for the selection, the start of a drag or click, the
// removal of the lone selected unit, or no action.
enum Outcome { ORDER, DRAG, DESELECT, NOTHING };

bool in_list(int type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Here s is the first selected unit, t the one under the pointer and n the selection count. The
// order of the tests matters, since the first match wins.
Outcome decide(Unit *s, Unit *t, int n) {
    // Must come first: with an empty selection s is null.
    if (n == 0) return DRAG;
    if (s->state & (US_DYING | US_INSIDE)) return NOTHING;
    // A foreign unit cannot take orders, so it is let go of at once. Pressing on another unit
    // starts a drag that can select that one in the same stroke.
    if (!is_local(s)) {
        clear_selected_bits();
        hud_selection.count = 0;
        return !t || t == s ? NOTHING : DRAG;
    }
    const uint32_t fs = flags_of(s), ft = flags_of(t);
    const bool cargo = (s->work_flags & WF_CARRYING) != 0;
    if (t) {
        // A building remembered under fog can be found as a target, but a press on it does nothing
        // until it is in sight.
        if (!reveal_all && !fog_unit_seen_by(t, local_player)) return NOTHING;
        if ((fs & UTF_TANKER) && is_local(t)) {
            if (ft & UTF_OIL_PLATFORM) return ORDER;
            if (cargo && in_list(t->type, {TANKER_DROP[0], TANKER_DROP[1], TANKER_DROP[2], TANKER_DROP[3]}))
                return ORDER;
        }
        // Holds when one side is a transport and the other is not naval, whichever of the two is
        // selected.
        const bool transport_pair =
            ((ft & UTF_TRANSPORT) && !(fs & UTF_NAVAL)) || ((fs & UTF_TRANSPORT) && !(ft & UTF_NAVAL));
        // With shift held the press becomes a click, so the unit can be added to the selection
        // instead of boarding.
        if (transport_pair) return shift_held ? DRAG : ORDER;
        const bool depot = (ft & UTF_GOLD_DEPOT) || t->type == WORKER_DROP_A || t->type == WORKER_DROP_B;
        if (!(fs & UTF_WORKER)) {
            if (n == 1 && t == s) return DESELECT;
            if (is_local(t)) return DRAG;
        } else if (is_local(t)) {
            // A damaged own building is tested before the deselect and cargo rules, so a worker
            // gets an order for it even while carrying goods. The type check guards the table
            // read.
            if ((ft & UTF_BUILDING) && t->type < UTYPE_COUNT && t->hp < utype_hit_points[t->type])
                return ORDER;
            if (n == 1 && t == s) return DESELECT;
            if (cargo && depot) return ORDER;
            return DRAG;
        } else {
            if (cargo && depot) return ORDER;
        }
    }
    // Reached for bare ground and for foreign units that no rule above has settled. Selected
    // buildings ignore such a press.
    if (fs & UTF_BUILDING) return NOTHING;
    return shift_held ? DRAG : ORDER;
}

void left_press(bool released) {
    // Screen pixels plus camera, 16 to a tile: cursor 160 with the camera at 80 is column 15.
    const int col = (hud_cursor_x + hud_cam_x) / 16, row = (hud_cursor_y + hud_cam_y) / 16;
    Unit *s = hud_first_selected();
    Unit *t = hud_unit_at_tile(col, row);
    switch (decide(s, t, hud_selection.count)) {
    case ORDER:
        hud_smart_order(col, row, hud_cam_x, hud_cam_y);
        break;
    case DRAG:
        hud_dragging = 1;
        // Kept in map pixels, so the corner stays fixed to the ground while the camera scrolls
        // during the drag.
        hud_drag_x = (hud_cursor_x + hud_cam_x) * 2;
        hud_drag_y = (hud_cursor_y + hud_cam_y) * 2;
        if (released) {
            // Press and release in one tick count as a click. Clearing the flag here keeps
            // hud_input_tick from handling the same release again.
            hud_dragging = 0;
            click_at_point();
        }
        break;
    case DESELECT:
        hud_selection.count = 0;
        s->state &= uint16_t(~US_SELECTED);
        snd_unit_selected(nullptr);
        hud_cancel_order();
        break;
    case NOTHING:
        break;
    }
}

void left_release() {
    hud_dragging = 0;
    const int x = (hud_cursor_x + hud_cam_x) * 2, y = (hud_cursor_y + hud_cam_y) * 2;
    // The slack of 4 map pixels is 2 pixels on the screen, so a slightly shaky click does not
    // become a box.
    if (std::abs(x - hud_drag_x) <= DRAG_SLACK && std::abs(y - hud_drag_y) <= DRAG_SLACK)
        click_at_point();
    else
        box_select(hud_drag_x, hud_drag_y, x, y);
}

// Ctrl stores the camera, the plain key jumps to it, and the same key again goes back.
void bookmark_key(int k, bool ctrl, int32_t *cam_x, int32_t *cam_y) {
    HudBookmark &b = hud_bookmarks[k];
    if (ctrl) {
        b = {1, *cam_x, *cam_y};
        return;
    }
    if (!b.set) return;
    if (hud_bookmark_jump == k) {
        hud_bookmark_jump = -1;
        *cam_x = hud_return_x;
        *cam_y = hud_return_y;
        return;
    }
    // The way back is saved on the first jump of a chain. F1, then F2, then F2 again returns to
    // the view from before F1.
    if (hud_bookmark_jump < 0) {
        hud_return_x = *cam_x;
        hud_return_y = *cam_y;
    }
    hud_bookmark_jump = k;
    *cam_x = b.x;
    *cam_y = b.y;
}

// A bar of two rows: `fill` of the span in `colour`, the rest black.
void draw_bar(int left, int bw, int y, int fill, uint16_t colour) {
    // Halves map pixels to screen pixels; bw is in map pixels too, but fill is already in screen
    // pixels. With left 20 and fill 5 the colour takes columns 10 to 15 and black starts at 16, so
    // a fill of 0 still shows one coloured column.
    const int l = left / 2, e = (left + 1) / 2 + 1, f = std::max(fill, 0);
    gfx_fill_box(l, y, f + e, y + 2, colour, 0);
    gfx_fill_box(f + l + 1, y, ((left + bw) >> 1) + 1, y + 2, 0, 0);
}

void draw_unit_marks(const Unit &u, const Box &b, bool placing) {
    const bool selected = (u.state & US_SELECTED) != 0, flashing = u.flash_ticks != 0;
    // Bit 3 makes the outline blink: shown for counter values 31 to 24 and 15 to 8, hidden for 23
    // to 16 and below 8.
    const bool outline = !flashing || (u.flash_ticks & 8);
    const int x0 = b.left >> 1, y0 = b.top >> 1, x1 = (b.left + b.bw) >> 1, y1 = (b.top + b.bh) >> 1;
    // While a building is being placed, own buildings are outlined in white even when unselected,
    // and no bars are drawn.
    if (placing) {
        const bool own_building = is_local(&u) && (unit_type_flags(u.type) & UTF_BUILDING);
        if ((own_building || selected || flashing) && outline) gfx_draw_rect(x0, y0, x1, y1, HUD_WHITE);
        return;
    }
    if (!selected && !flashing) return;
    if (outline) {
        // Both owner numbers are checked before they index the hostility table; an owner outside
        // it gets the neutral colour.
        uint16_t colour =
            is_local(&u) ? HUD_OWN
            : local_player < MAX_PLAYERS && u.owner < MAX_PLAYERS && HostilityMatrix[local_player][u.owner]
                ? HUD_HOSTILE
                : HUD_OTHER;
        if (flashing) colour = FLASH_COLOURS[u.flash_kind & 3];
        gfx_draw_rect(x0, y0, x1, y1, colour);
    }
    if (u.hp > 0) {
        const int max = utype_hit_points[u.type];
        const int a = (b.bw + 1) / 2;
        int fill = b.bw / 2;
        uint16_t colour = HEALTH_COLOURS[0];
        // A type without a maximum is told apart first: no division by it.
        if (max > 0) {
            // For a box 32 wide with 30 of 60 hit points, a is 16 and the fill (480 - 1) / 60 = 7,
            // against 16 at full health. The colour index is 30 * 4 / 60 = 2, yellow.
            if (u.hp < max) fill = (u.hp * a - 1) / max;
            colour = HEALTH_COLOURS[std::min(u.hp * 4 / max, 4)];
        }
        draw_bar(b.left, b.bw, y1 + 2, fill, colour);
    }
    // Mana is shown for own units alone, above the outline. It runs to 255, so 128 in a box 32
    // wide fills (2048 - 1) / 255 = 8.
    if (is_local(&u) && utype_magic[u.type]) {
        const int a = (b.bw + 1) / 2;
        const int fill = u.mana == 255 ? b.bw / 2 : (u.mana * a - 1) / 255;
        draw_bar(b.left, b.bw, (b.top >> 1) - 3, fill, HUD_MANA);
    }
}

// The first state that applies wins: scrolling, dragging, the minimap, then the unit under the
// pointer.
int cursor_frame() {
    const int r = local_player < MAX_PLAYERS ? (player_race[local_player] & 1) : 0;
    if (hud_scroll_x || hud_scroll_y)
        return CURSOR_ARROWS + SCROLL_ARROW[(hud_scroll_y + 1) * 3 + hud_scroll_x + 1];
    if (hud_dragging) return CURSOR_DRAG;
    const bool targeting = hud_is_targeting() != 0;
    // Over the minimap no unit is looked up, since the one hidden behind it must not change the
    // cursor.
    int col, row;
    if (hud_overlay && hud_minimap_to_tile(hud_cursor_x, hud_cursor_y, &col, &row))
        return targeting ? r + CURSOR_TARGET : r;
    const Unit *u = hud_unit_at_point(hud_cursor_x, hud_cursor_y, hud_cam_x, hud_cam_y);
    if (targeting) {
        if (is_local(u)) return r + CURSOR_TARGET_OWN;
        return !u || u->owner == OWNER_NEUTRAL ? r + CURSOR_TARGET : r + CURSOR_TARGET_FOREIGN;
    }
    return u && !hud_popup_open() ? CURSOR_OVER_UNIT : r;
}

} // namespace

// Gives other code the same box that picking and outlines use, in map pixels relative to the
// screen.
bool hud_unit_box(const Unit *u, int32_t cam_x, int32_t cam_y, HudBox *out) {
    Box b;
    if (!u || !unit_box(*u, cam_x, cam_y, &b)) return false;
    *out = {b.left, b.top, b.bw, b.bh};
    return true;
}

void hud_clamp_camera(int32_t *cam_x, int32_t *cam_y) {
    const int32_t side = map_size;
    *cam_x = std::max(std::min(*cam_x, side * 16 - 288), -32);
    *cam_y = std::max(std::min(*cam_y, side * 16 - 208), -32);
}

void hud_input_tick(const InputFrame *frame, int32_t *cam_x, int32_t *cam_y) {
    // Comes first, so that nothing later in the tick acts on a unit that has died out of the list
    // or gone out of sight.
    prune();
    const int32_t start_x = *cam_x, start_y = *cam_y;
    hud_cam_x = *cam_x;
    hud_cam_y = *cam_y;
    hud_cursor_x = std::clamp(frame->x, 8, 307);
    hud_cursor_y = std::clamp(frame->y, 12, 227);
    shift_held = frame->shift != 0;
    const int32_t key = frame->key;
    if (key == KEY_TAB) hud_overlay = !hud_overlay;
    *cam_x += 16 * frame->arrow_x;
    *cam_y += 16 * frame->arrow_y;
    hud_scroll_x = hud_cursor_x <= 40 ? -1 : hud_cursor_x >= 280 ? 1 : 0;
    hud_scroll_y = hud_cursor_y <= 30 ? -1 : hud_cursor_y >= 210 ? 1 : 0;
    // An open popup stops edge scrolling, except during placement, when the player needs to reach
    // other ground.
    if (hud_popup_open() && !hud_is_placing()) {
        hud_scroll_x = hud_scroll_y = 0;
    } else if (hud_scroll_x || hud_scroll_y) {
        // Edge scrolling moves on every second tick, which makes it half as fast as the arrow
        // keys.
        hud_scroll_phase ^= 1;
        if (hud_scroll_phase) {
            *cam_x += 16 * hud_scroll_x;
            *cam_y += 16 * hud_scroll_y;
        }
    }
    if (key == KEY_HOME && hud_selection.count > 0) {
        const Unit *u = hud_selection.units[0];
        *cam_x = (u->tx - 10) * 16;
        *cam_y = (u->ty - 7) * 16;
    }
    if (key >= KEY_F1 && key <= KEY_F3) bookmark_key(key - KEY_F1, frame->ctrl != 0, cam_x, cam_y);
    hud_clamp_camera(cam_x, cam_y);
    // A camera moved while the key code is 256 or below ends the bookmark jump, so the bookmark's
    // key jumps again instead of going back.
    if ((*cam_x != start_x || *cam_y != start_y) && key <= 256) hud_bookmark_jump = -1;
    // Picking below must use the moved camera, or clicks would miss by the distance just scrolled.
    hud_cam_x = *cam_x;
    hud_cam_y = *cam_y;

    InputFrame order = *frame;
    order.x = hud_cursor_x;
    order.y = hud_cursor_y;
    // The order code sees the clamped pointer and goes first. When it takes the input, the popup,
    // panel and selection keys are skipped for this tick.
    if (hud_order_input_tick(&order, hud_selection.units, hud_selection.count, *cam_x, *cam_y)) return;
    if (key == KEY_SPACE && hud_selection.count > 0) hud_open_popup(hud_selection.units[0]);
    if (key == 'i') hud_toggle_panel();
    if (key == KEY_ESCAPE || frame->right_pressed) {
        clear_selected_bits();
        hud_selection.count = 0;
        snd_unit_selected(nullptr);
        hud_cancel_order();
        hud_dragging = 0;
        return;
    }
    if (frame->left_pressed) left_press(frame->left_released != 0);
    // Without a running drag the release belongs to a press that was already dealt with.
    if (frame->left_released && hud_dragging) left_release();
}

void hud_post_selection() {
    hud_cancel_order();
    // The whole table is cleared, not just the list, so units that have left the list lose their
    // bits too.
    for (Unit &u : unit_table) u.state &= uint16_t(~US_SELECTED);
    // The message is a count byte, a zero byte and the slots with the low byte first. Slot 300
    // alone gives 1, 0, 44, 1.
    uint8_t payload[2 + 2 * HUD_SELECTION_MAX] = {};
    int n = 0;
    for (int i = 0; i < hud_selection.count; ++i) {
        Unit *u = hud_selection.units[i];
        u->state |= US_SELECTED;
        // A foreign unit is marked for display but left out of the command, so the count sent may
        // be smaller than the list.
        if (!is_local(u)) continue;
        const int slot = unit_slot(u);
        payload[2 + 2 * n] = uint8_t(slot);
        payload[3 + 2 * n] = uint8_t(slot >> 8);
        ++n;
    }
    payload[0] = uint8_t(n);
    post(CMD_SELECT, payload, uint64_t(2 * n + 2));
}

void hud_reset_selection() {
    hud_selection.count = 0;
    // Every bit goes, so that the prune never keeps a unit this list did not pick.
    for (Unit &u : unit_table) u.state &= uint16_t(~US_SELECTED);
    for (HudBookmark &b : hud_bookmarks) b = {0, 0, 0};
    hud_dragging = 0;
    hud_cursor_x = 160;
    hud_cursor_y = 120;
    hud_bookmark_jump = -1;
    hud_reset_order();
    hud_reset();
}

Unit *hud_first_selected() {
    return hud_selection.count > 0 ? hud_selection.units[0] : nullptr;
}

Unit *hud_unit_at_point(int sx, int sy, int32_t cam_x, int32_t cam_y) {
    const int x = 2 * sx, y = 2 * sy;
    // Runs from the end of the z-list, so where boxes overlap the later unit is picked. The box
    // borders count as hits.
    for (int k = std::min<int>(zlist_count, UNIT_SLOTS) - 1; k >= 0; --k) {
        Unit *u = unit_at_slot(zlist_units[k]);
        Box b;
        if (!u || !visible(*u) || !unit_box(*u, cam_x, cam_y, &b)) continue;
        if (b.left <= x && x <= b.left + b.bw && b.top <= y && y <= b.top + b.bh) return u;
    }
    return nullptr;
}

// The pointer's box is tried before the tile, so col and row should belong to the current pointer
// position.
Unit *hud_unit_at_tile(int col, int row) {
    if (!map_inside(col, row)) return nullptr;
    Unit *u = hud_unit_at_point(hud_cursor_x, hud_cursor_y, hud_cam_x, hud_cam_y);
    if (!u) {
        u = map_ground_unit(col, row);
        // The tile lookup helps with the parts of a building that its box does not cover; a mobile
        // unit whose box was missed is not a target.
        if (u && !(unit_type_flags(u->type) & UTF_BUILDING)) u = nullptr;
    }
    if (!u || (u->state & US_NOT_ALIVE)) return nullptr;
    if (cheat_flags & CHEAT_REVEAL_MAP) return u;
    // Ground that was never explored gives away nothing, and a hidden mobile unit is dropped
    // below, while a hidden building stays a target.
    if (map_fog_explored[map_index(col, row)] == FOG_NEVER_SEEN) return nullptr;
    if (hidden_from_local(*u) && !(unit_type_flags(u->type) & UTF_BUILDING)) return nullptr;
    return u;
}

void hud_smart_order(int col, int row, int32_t cam_x, int32_t cam_y) {
    const Unit *t = hud_unit_at_tile(col, row);
    // The value 0xFFFF tells the receiver that the order aims at the ground.
    const int slot = t ? unit_slot(t) : 0xFFFF;
    const uint8_t payload[6] = {uint8_t(col),      uint8_t(col >> 8), uint8_t(row),
                                uint8_t(row >> 8), uint8_t(slot),     uint8_t(slot >> 8)};
    // The feedback follows the pointer, not the order's target: a unit under it flashes, otherwise
    // a marker appears on the ground.
    if (Unit *under = hud_unit_at_point(hud_cursor_x, hud_cursor_y, cam_x, cam_y))
        hud_flash_unit(under);
    else
        hud_ground_marker((hud_cursor_x + cam_x) * 2, (hud_cursor_y + cam_y) * 2);
    snd_unit_ack(hud_first_selected()); // accepts no unit
    post(CMD_SMART_ORDER, payload, sizeof payload);
}

void hud_flash_unit(Unit *u) {
    // Starts at 31, so the outline is visible at once and blinks twice as the counter runs down.
    u->flash_ticks = 31;
    if (is_local(u))
        u->flash_kind = 1;
    else if (local_player < MAX_PLAYERS && u->owner < MAX_PLAYERS && HostilityMatrix[local_player][u->owner])
        u->flash_kind = 3;
    else
        u->flash_kind = 2;
}

void hud_ground_marker(int x, int y) {
    // The marker's record is given up before the spawn, so an older click marker does not keep its
    // place.
    effect_table[MARKER_RECORD].status |= EFS_FREE;
    msl_spawn_at(x, y, EFFECT_KIND_CLICK_MARKER);
}

// The drawing order is the stacking order: unit marks lie lowest, panel and popup cover them, and
// the pointer comes last.
void hud_draw_overlays(int32_t cam_x, int32_t cam_y, int32_t flags) {
    hud_overlay_flags = flags;
    const bool placing = hud_is_placing() != 0;
    for (int k = 0; k < zlist_count && k < UNIT_SLOTS; ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        Box b;
        if (!u || !visible(*u) || !unit_box(*u, cam_x, cam_y, &b)) continue;
        // Boxes are in map pixels, so the 320 by 240 screen spans 640 by 480 here.
        if (b.left >= 640 || b.top >= 480 || b.left + b.bw < 0 || b.top + b.bh < 0) continue;
        draw_unit_marks(*u, b, placing);
    }
    if (hud_dragging)
        gfx_draw_rect(hud_drag_x / 2 - cam_x, hud_drag_y / 2 - cam_y, hud_cursor_x, hud_cursor_y, HUD_OWN);
    hud_draw_placement(hud_selection.units, hud_selection.count, cam_x, cam_y);
    if (!(flags & HUD_HIDE_MINIMAP)) hud_minimap_draw(cam_x, cam_y);
    hud_draw_panel(hud_selection.units, hud_selection.count, 0, 0);
    hud_draw_popup(hud_selection.units, hud_selection.count);
    if (placing || (flags & HUD_HIDE_POINTER)) return;
    const int f = cursor_frame();
    VramFrame fr;
    if (gfx_sheet_frame(&view_cursor_sheet, f, &fr) != 0) return;
    // The blitter adds the frame's own offset again, so half of it remains as the hot spot: with
    // fr.x 10 the picture starts 5 pixels left of the cursor.
    gfx_draw_frame(&view_cursor_sheet, f, hud_cursor_x - fr.x / 2 - fr.x, hud_cursor_y - fr.y / 2 - fr.y, 0,
                   0);
}
