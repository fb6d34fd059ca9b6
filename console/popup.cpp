// The command pop-up and order targeting of the console program. Orders
// leave only as posted commands; what is kept here is display state.
#include "console/popup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "console/bq.h"
#include "console/gfx.h"
#include "console/hud.h"
#include "console/hud_text.h"
#include "console/panel.h"
#include "console/program.h"
#include "console/text.h"
#include "console/view.h"
#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/order.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/snd.h"
#include "engine/spell.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// Icon ids run from 0 to 203. Ids 200 to 203 are reached through shown_icon, which adds 4 to some
// ids.
constexpr int ICONS = 204;
constexpr int ICON_W = 24, ICON_H = 19;
// 19 rows of 12 bytes make 228 bytes for each picture.
constexpr int64_t ICON_BYTES = ICON_H * ICON_W / 2; // two 4-bit pixels a byte
constexpr int64_t PALETTE_BYTES = 16 * 2;
constexpr int64_t MAP_HEADER = 24; // the map's offset is the header's u32 at 20

struct Blob {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size = 0;
};
// Pictures and palettes share one index: map turns an icon id into it. As long as count is 0,
// hud_draw_icon refuses every id, so a half-loaded set is not drawn.
struct IconSet {
    int32_t count = 0; // ICONS once loaded, else 0
    uint16_t map[ICONS] = {};
    Blob pictures, palettes;
};
IconSet icons;

// Built byte by byte, so the result depends neither on the host's byte order nor on the alignment
// of p.
uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Empties *out first and fills it only after a complete read, so on failure the caller holds a
// null pointer and size 0. An empty entry, one above INT32_MAX bytes, a failed allocation and a
// short read all count as failure.
bool read_whole(uint32_t id, Blob *out) {
    out->bytes.reset();
    out->size = 0;
    const int64_t size = res_size(id);
    if (size <= 0 || size > INT32_MAX) return false;
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[size_t(size)]);
    if (!b || res_read(id, 0, b.get(), uint64_t(size)) != uint64_t(size)) return false;
    out->bytes = std::move(b);
    out->size = size;
    return true;
}

bool read_map(uint32_t id) {
    Blob m;
    if (!read_whole(id, &m) || m.size < MAP_HEADER) return false;
    const int64_t at = le32(m.bytes.get() + 20);
    // The table takes 408 bytes. For an entry smaller than that the right side is negative, and
    // since the offset is never negative the entry is refused. The sums are 64-bit, so a huge
    // offset cannot wrap.
    if (at > m.size - 2 * ICONS) return false;
    for (int i = 0; i < ICONS; ++i) icons.map[i] = le16(m.bytes.get() + at + 2 * i);
    return true;
}

// ---- Module state ----------------------------------------------------------

constexpr HudOrderState ORDER_START = {
    HUD_ORDER_NONE, 0, -1, HUD_PANEL_OWN, nullptr, 0, 128, 0, 0, 0, 0, 0, {}, 0, 1};

// The units and player for which buttons are collected and run.
struct ButtonContext {
    // Borrowed from the caller, not copied: the array must outlive every use of the context. The
    // first unit stands for the whole group wherever a single unit is needed.
    Unit *const *units;
    int count;
    int player;
};
ButtonContext context = {nullptr, 0, -1};

// The focused icon grows from 128 to 256 in eleven ticks: ten steps reach 248, and the eleventh is
// capped.
constexpr int ZOOM_REST = 128, ZOOM_MAX = 256, ZOOM_STEP = 12;
constexpr int CELL = 12, GRID = 36;
constexpr int SOUND_REFUSED = 1, SOUND_PLACED = 2, SOUND_FOCUS = 38;
// MSG_NO_RESOURCE is a base, not a message of its own: refusal reasons 1 to 4 are added to it and
// give 440 to 443.
constexpr int MSG_NO_MANA = 437, MSG_NO_DEPOT = 438, MSG_NO_RESOURCE = 439;
constexpr int PLACE_MESSAGES[8] = {0, 444, 445, 449, 450, 446, 448, 447};
constexpr int ACTION_RETURN_GOODS = 24, ACTION_UNLOAD = 29, ACTION_TRANSPORT = 32, SPELL_AT_ONCE = 48;
constexpr uint16_t NO_TARGET = 0xFFFF;
constexpr uint16_t OUTLINE_GREY = 26425, SITE_FREE = 0x0607;
constexpr int KEY_INFO = 'i';

// Candidate slots of Up and Down by focused slot (-1 ends a list); each list
// ends with the slot itself, which keeps the focus where it is.
constexpr int8_t UP_CANDIDATES[9][8] = {
    {-1},
    {-1},
    {-1},
    {0, 1, 2, 0, 1, 2, 3, -1},
    {1, 0, 2, 1, 0, 2, 4, -1},
    {2, 1, 0, 2, 1, 0, 5, -1},
    {3, 0, 4, 5, 1, 2, 6, -1},
    {4, 1, 3, 5, 0, 2, 7, -1},
    {5, 2, 4, 3, 1, 0, 8, -1},
};
// Slots count row by row, three to a row. From slot 0, Down tries 3 straight below, then 6, then
// the other slots of the lower rows, and stays on 0 if none of them holds a button.
constexpr int8_t DOWN_CANDIDATES[9][8] = {
    {3, 6, 4, 5, 7, 8, 0, -1},
    {4, 7, 3, 5, 6, 8, 1, -1},
    {5, 8, 4, 3, 7, 6, 2, -1},
    {6, 7, 8, 3, -1},
    {7, 6, 8, 4, -1},
    {8, 7, 6, 5, -1},
    {-1},
    {-1},
    {-1},
};

// Without a command hook the command is dropped silently.
void post(uint32_t type, const void *payload = nullptr, uint64_t length = 0) {
    if (command_hook) command_hook(type, payload, length);
}

// Packs tile, target slot and action low byte first, with a zero last byte. The payload does not
// name the units that are to act; a target of NO_TARGET means the tile alone.
void post_order(int x, int y, uint16_t target, int action) {
    const uint8_t p[8] = {uint8_t(x),      uint8_t(x >> 8),      uint8_t(y),      uint8_t(y >> 8),
                          uint8_t(target), uint8_t(target >> 8), uint8_t(action), 0};
    post(CMD_ORDER, p, sizeof p);
}

Unit *context_first() {
    return context.units && context.count > 0 ? context.units[0] : nullptr;
}

int race_bit(int player) {
    return player >= 0 && player < MAX_PLAYERS ? (player_race[player] & 1) : 0;
}

// The set the pop-up shows: the panel set, or for HUD_PANEL_OWN the set the
// context's units share (the mixed set when they differ).
int shown_set() {
    if (hud_order.panel_set != HUD_PANEL_OWN) return hud_order.panel_set;
    const Unit *first = context_first();
    if (!first) return HUD_PANEL_OWN;
    // Null entries are skipped. The mixed set has one id per race bit, the second directly after
    // the first.
    for (int i = 1; i < context.count; ++i)
        if (context.units[i] && context.units[i]->button_set != first->button_set)
            return HUD_PANEL_MIXED + race_bit(context.player);
    return first->button_set;
}

// Leaves panel_set and any active mode alone; a caller that wants those gone resets them itself.
void close_popup() {
    hud_order.focus = nullptr;
    hud_order.focus_slot = 0;
    hud_order.zoom = ZOOM_REST;
}

// Changes display state only and posts nothing. Where a thaw is due it must be posted first,
// because abandon_mode looks at the order value that is cleared here.
void end_mode() {
    hud_order.order = HUD_ORDER_NONE;
    hud_order.panel_set = HUD_PANEL_OWN;
}

// Leaves an active mode with the thaw command; the targeting prompt goes too.
void abandon_mode() {
    // Without an active mode no thaw goes out, so this can run on every tick without posting one
    // each time.
    if (hud_order.order == HUD_ORDER_NONE) return;
    post(CMD_THAW);
    if (hud_order.order == HUD_ORDER_TARGET) hud_message(-1);
}

// The freeze posted here is answered in targeting_input by either the order itself or CMD_THAW.
void start_targeting(int action) {
    post(CMD_FREEZE);
    hud_order.pending_action = action;
    hud_order.order = HUD_ORDER_TARGET;
    hud_order.panel_set = HUD_PANEL_TARGET;
    hud_msg_set_from_table();
}

// The engine's cost checks keep the price in its pending registers, which a
// later refund reads: the interface's look at a price must leave them as the
// game left them, or a game would not replay without it.
int cost_check(const Unit *u, bool research, int item) {
    const ProdPending saved = eng_region2.prod_pending;
    const int r = research ? prod_check_cost_research(u, item) : prod_check_cost_unit(u, item);
    eng_region2.prod_pending = saved;
    return r;
}

void refusal_message(int reason) {
    if (reason < 1 || reason > 4) return;
    // Stays silent while the retry mask holds this resource's bit.
    if (bq_retry_mask() & bq_resource_bit(reason)) return;
    hud_message(MSG_NO_RESOURCE + reason);
}

// Gives null for a missing list or an index outside it; the hud_button_* queries rely on this for
// their range check.
const CommandButton *set_button(int set, int i) {
    int n = 0;
    const CommandButton *list = btn_unit_buttons(set, &n);
    return list && i >= 0 && i < n ? &list[i] : nullptr;
}

// The mask keeps the shift inside 0 to 31, as a shift by 32 or more is undefined. A k of -1
// therefore tests bit 31.
bool bit(uint32_t word, int k) {
    return (word >> (k & 31)) & 1;
}

// ---- Input -----------------------------------------------------------------

int targeting_input(const InputFrame *f, Unit *first, int32_t cam_x, int32_t cam_y) {
    if (f->left_pressed) {
        // Two lookups with different jobs: the unit under the exact point only gets the flash,
        // while the unit found by tile becomes the order's target. They need not be the same unit.
        Unit *u = hud_unit_at_point(f->x, f->y, cam_x, cam_y);
        // Screen position plus camera gives map pixels, and a tile is 16 of them: x 100 with the
        // camera at 64 is column 10.
        const int col = (f->x + cam_x) / 16, row = (f->y + cam_y) / 16;
        const Unit *t = hud_unit_at_tile(col, row);
        if (u)
            hud_flash_unit(u);
        else
            hud_ground_marker((f->x + cam_x) * 2, (f->y + cam_y) * 2);
        snd_unit_ack(first);
        // Must come before end_mode so that the order is sent while the mode's state is still
        // whole. No thaw is posted on this path.
        post_order(col, row, t ? uint16_t(unit_slot(t)) : NO_TARGET, hud_order.pending_action);
        end_mode();
        hud_message(-1);
        return 1;
    }
    if (f->right_pressed || f->key == KEY_ESCAPE) {
        post(CMD_THAW);
        hud_message(-1);
        end_mode();
        return 1;
    }
    // The button that started this mode ran on the press, so the matching release arrives here and
    // also gives a nonzero result.
    return f->left_released != 0;
}

int placement_input(const InputFrame *f, Unit *first, int32_t cam_x, int32_t cam_y) {
    const int type = hud_order.placed_type;
    int col = (f->x + cam_x) / 16, row = (f->y + cam_y) / 16;
    // Shipyards and the like stand on odd tiles.
    if (type >= 0 && type < UTYPE_COUNT && utype_move_class[type] == 2) {
        // Columns 10 and 11 both become 9. Columns 0 and 1 become -1, which the test below lifts
        // to 1, the lowest odd tile.
        col = (col | 1) - 2;
        row = (row | 1) - 2;
        if (col < 0) col = 1;
        if (row < 0) row = 1;
    }
    // A pointer beyond the right or bottom edge of the map is pulled back to the last tile.
    col = std::min(col, int(map_size) - 1);
    row = std::min(row, int(map_size) - 1);
    hud_order.site_col = col;
    hud_order.site_row = row;
    // The site is judged anew on each call, click or not, because hud_draw_placement colours its
    // tiles from these verdicts. Clearing keeps the marks of the previous site from showing
    // through.
    std::memset(hud_order.verdicts, 0, sizeof hud_order.verdicts);
    const int v = place_building_check(first, col, row, type, hud_order.verdicts);
    hud_order.site_verdict = v;
    if (f->left_pressed) {
        if (v != 0) {
            // A refused click leaves the mode active, so the player can try another site.
            hud_message(PLACE_MESSAGES[v & 7]);
            snd_play(SOUND_REFUSED);
        } else {
            snd_play(SOUND_PLACED);
            const uint8_t p[6] = {uint8_t(col),      uint8_t(col >> 8), uint8_t(row),
                                  uint8_t(row >> 8), uint8_t(type),     0};
            post(CMD_BUILD, p, sizeof p);
            end_mode();
        }
        return 1;
    }
    if (f->right_pressed || f->key == KEY_ESCAPE) {
        // Unlike targeting, this mode puts up no prompt, so there is no message to clear.
        post(CMD_THAW);
        end_mode();
        return 1;
    }
    return f->left_released != 0;
}

// The grid's origin next to the focused unit's box.
void place_grid(const Unit *u, int32_t cam_x, int32_t cam_y) {
    HudBox b;
    // Without a box the grid keeps its last position.
    if (!hud_unit_box(u, cam_x, cam_y, &b)) return;
    const int right = b.left + b.bw;
    // These sums use twice the grid's scale, so 72 is the grid's width of 36, and the results are
    // halved when stored. A box from 540 to 572 is past 534, so the grid goes to its left: 468,
    // stored as 234.
    const int X = right <= 534 ? right + 1 : b.left - 72;
    const int x = std::clamp(X, 32, 544) / 2;
    if (b.top > 378) {
        hud_order.grid_x = x;
        hud_order.grid_y = 190;
        return;
    }
    // Near the top of the screen the grid goes below the unit's box, elsewhere level with its top.
    const int Y = b.top <= 47 ? b.top + b.bh + 3 : b.top + 1;
    // Clear of the minimap and resource bar in the top-left corner.
    hud_order.grid_x = hud_overlay && X <= 311 && Y <= 105 ? 156 : x;
    hud_order.grid_y = std::clamp(Y, 32, 416) / 2;
}

void set_focus(int slot) {
    // The pointer sets the focus on each tick it rests on a button; without this return the zoom
    // would start over every time and never grow.
    if (slot == hud_order.focus_slot) return;
    hud_order.focus_slot = slot;
    hud_order.zoom = ZOOM_REST;
}

// Left and Right walk the slot numbers, so they cross rows: Left from slot 3 can land on 2. A
// horizontal arrow wins over a vertical one, and the current slot comes back when nothing else is
// found.
int arrow_target(const CommandButton *const b[HUD_POPUP_SLOTS], const InputFrame *f) {
    const int s = hud_order.focus_slot;
    if (f->arrow_x < 0) {
        for (int k = s - 1; k >= 0; --k)
            if (b[k]) return k;
        return s;
    }
    if (f->arrow_x > 0) {
        for (int k = s + 1; k < HUD_POPUP_SLOTS; ++k)
            if (b[k]) return k;
        return s;
    }
    const int8_t *list = f->arrow_y < 0 ? UP_CANDIDATES[s] : f->arrow_y > 0 ? DOWN_CANDIDATES[s] : nullptr;
    for (int k = 0; list && list[k] >= 0; ++k)
        if (b[list[k]]) return list[k];
    return s;
}

int popup_input(const InputFrame *f, int32_t cam_x, int32_t cam_y) {
    const CommandButton *b[HUD_POPUP_SLOTS];
    hud_collect_buttons(b);
    int first_button = -1;
    for (int k = 0; k < HUD_POPUP_SLOTS && first_button < 0; ++k)
        if (b[k]) first_button = k;
    // A selection with no usable button closes the pop-up instead of showing an empty grid.
    if (first_button < 0) {
        close_popup();
        return 0;
    }
    // Buttons are collected afresh each tick, so the focused one may have gone. This also repairs
    // the plain 0 that is stored when a pop-up opens or a button runs, as slot 0 may be empty.
    if (!b[hud_order.focus_slot]) hud_order.focus_slot = first_button;
    // Has to precede the hit test: the unit or the camera may have moved since the last tick.
    place_grid(hud_order.focus, cam_x, cam_y);
    const int gx = hud_order.grid_x, gy = hud_order.grid_y;
    const bool over = f->x >= gx && f->x < gx + GRID && f->y >= gy && f->y < gy + GRID;
    // With the grid at 100, 80 and the pointer at 115, 105 this is row 2, column 1, so cell 7.
    const int cell = over ? (f->y - gy) / CELL * 3 + (f->x - gx) / CELL : -1;
    if (over && b[cell]) set_focus(cell);
    const int to = arrow_target(b, f);
    if (to != hud_order.focus_slot) {
        set_focus(to);
        snd_play(SOUND_FOCUS);
    }

    const bool left_on_grid = f->left_pressed && over;
    const CommandButton *run = nullptr;
    bool closed = false;
    if (f->key == KEY_RETURN) {
        // Return runs the focused button even if the pointer is elsewhere, except when the same
        // tick brings a click on an empty cell.
        if (!(left_on_grid && !b[cell])) run = b[hud_order.focus_slot];
    } else if (left_on_grid) {
        // May be null: a click on an empty cell runs nothing and leaves the pop-up open.
        run = b[cell];
    } else if (f->left_pressed) {
        closed = true;
        if (f->key == KEY_INFO) hud_toggle_panel();
    } else if (f->key == KEY_INFO) {
        closed = true;
        hud_toggle_panel();
    } else if (f->key == KEY_ESCAPE || f->right_pressed) {
        closed = true;
    }
    if (closed) {
        close_popup();
        hud_order.panel_set = HUD_PANEL_OWN;
    }
    if (run) {
        snd_play(SOUND_FOCUS);
        hud_order.focus_slot = 0;
        hud_order.zoom = ZOOM_REST;
        hud_run_button(run);
        // A panel button only swaps the button set, so the pop-up stays open to show it; every
        // other kind closes the pop-up.
        if (run->kind != BTN_PANEL) hud_order.focus = nullptr;
    }
    return run || closed || left_on_grid || over;
}

// ---- Drawing ---------------------------------------------------------------

void draw_costs(const CommandButton &b, int code) {
    // Building buttons carry their type in param. The other priced buttons keep the type or
    // upgrade in param2, and spells are priced from param below.
    const int p = b.kind == BTN_PLACE_BUILDING ? b.param : b.param2;
    int costs[3] = {0, 0, 0};
    if (code == 1) {
        if (p >= UTYPE_COUNT) return;
        // Unit costs are stored in tens, so 60 is shown as 600; upgrade costs are stored in full.
        costs[0] = utype_gold_cost[p] * 10;
        costs[1] = utype_lumber_cost[p] * 10;
        costs[2] = utype_oil_cost[p] * 10;
    } else if (code == 2) {
        if (p >= UPGRADE_COUNT) return;
        costs[0] = upgrade_gold_cost[p];
        costs[1] = upgrade_lumber_cost[p];
        costs[2] = upgrade_oil_cost[p];
    } else if (code != 3) {
        return;
    }
    char value[16];
    if (code == 3) {
        hud_text_draw_small(32, 200, "\xAC", 0);
        std::snprintf(value, sizeof value, "%d", spell_mana_cost(b.param));
        hud_text_draw_small(44, 200, value, 0);
        return;
    }
    constexpr char SIGNS[3][2] = {"\xA9", "\xAA", "\xAB"};
    for (int k = 0; k < 3; ++k) {
        // A zero cost is left out but its column stays reserved: the third cost has its sign at x
        // 128 and its number at 140 whatever the others are.
        if (costs[k] == 0) continue;
        hud_text_draw_small(32 + 48 * k, 200, SIGNS[k], 0);
        std::snprintf(value, sizeof value, "%d", costs[k]);
        hud_text_draw_small(44 + 48 * k, 200, value, 0);
    }
}

// In the cancel panel, players with race bit 1 get their own pictures four ids later: 196 becomes
// 200 and 199 becomes 203.
int shown_icon(int icon, int set) {
    if (set == HUD_PANEL_CANCEL && race_bit(context.player) && (icon == 196 || icon == 199)) return icon + 4;
    return icon;
}

} // namespace

// Shared by input and drawing: the input tick sets mode, site and grid position, and the draw
// functions read them. The pulse is the exception, as hud_draw_placement advances it itself.
HudOrderState hud_order = ORDER_START;

int hud_load_icons(int32_t base) {
    // Installed before anything can fail, so button conditions work even when the icons do not
    // load.
    btn_condition_hook = bq_sync_command_bits;
    // Cleared first and set again only when map, pictures and palettes are all in, so a failed
    // reload leaves no icons instead of a mix of old and new.
    icons.count = 0;
    icons.pictures = {};
    icons.palettes = {};
    if (base < 0) return -1;
    const uint32_t b = uint32_t(base);
    const bool ok = read_map(b + 12);
    if (!read_whole(b + 13, &icons.pictures) || !read_whole(b + 14, &icons.palettes) || !ok) return -1;
    icons.count = ICONS;
    return 0;
}

void hud_draw_icon(int icon, int x, int y, int w, int h) {
    if (icon < 0 || icon >= icons.count || w <= 0 || h <= 0) return;
    // A map entry naming a picture or palette past its entry's end draws nothing.
    const int64_t p = icons.map[icon];
    // Checks the whole picture and the whole palette once, which lets the loops below read without
    // further tests.
    if ((p + 1) * ICON_BYTES > icons.pictures.size || (p + 1) * PALETTE_BYTES > icons.palettes.size) return;
    const uint8_t *pic = icons.pictures.bytes.get() + p * ICON_BYTES;
    const uint8_t *pal = icons.palettes.bytes.get() + p * PALETTE_BYTES;
    for (int row = 0; row < h; ++row) {
        const int sy = y + row;
        if (sy < 0 || sy >= FB_H) continue;
        // Nearest-pixel scaling to any size: at height 9, row 8 reads source row 16. Clipping
        // skips pixels without shifting the sampling, so an icon partly off screen is cut, not
        // squeezed.
        const uint8_t *src = pic + (row * ICON_H / h) * (ICON_W / 2);
        for (int col = 0; col < w; ++col) {
            const int sx = x + col;
            if (sx < 0 || sx >= FB_W) continue;
            const int c = col * ICON_W / w;
            // Even columns sit in the low half of a byte, odd ones in the high half. No index is
            // treated as transparent.
            const int k = (c & 1) ? src[c / 2] >> 4 : src[c / 2] & 15;
            framebuffer[sy][sx] = uint16_t(le16(pal + 2 * k) & 0x7FFF);
        }
    }
}

void hud_cancel_order() {
    // Before the reset, which clears the mode that decides whether a thaw is posted.
    abandon_mode();
    hud_reset_order();
}

// Posts no thaw, even with a mode active; hud_cancel_order is the variant that does.
void hud_reset_order() {
    end_mode();
    close_popup();
}

int hud_is_placing() {
    return hud_order.order == HUD_ORDER_PLACE;
}

int hud_is_targeting() {
    return hud_order.order == HUD_ORDER_TARGET;
}

bool hud_popup_open() {
    return hud_order.focus != nullptr;
}

void hud_popup_zoom_tick() {
    hud_order.zoom = hud_order.focus ? std::min(hud_order.zoom + ZOOM_STEP, ZOOM_MAX) : ZOOM_REST;
}

// The unit has to be the first of the selection given to the next input tick, or that tick closes
// the pop-up again. The grid position is worked out there too, not here.
void hud_open_popup(Unit *unit) {
    hud_hide_panel();
    hud_order.focus = unit;
    hud_order.focus_slot = 0;
    hud_order.zoom = ZOOM_REST;
}

int hud_order_input_tick(const InputFrame *frame, Unit *const *units, int count, int32_t cam_x,
                         int32_t cam_y) {
    // Set before any check, since collecting and running buttons read the context, not these
    // arguments.
    context = {units, count, local_player};
    Unit *first = units && count > 0 ? units[0] : nullptr;
    if (!first || first->owner != local_player) {
        // The selection is gone or belongs to another player, so a running mode is thawed and
        // dropped. The order matters: end_mode clears what abandon_mode tests.
        abandon_mode();
        end_mode();
        close_popup();
        return 0;
    }
    if (hud_order.focus && hud_order.focus != first) close_popup();
    // An active mode takes the input ahead of an open pop-up.
    switch (hud_order.order) {
    case HUD_ORDER_PLACE:
        return placement_input(frame, first, cam_x, cam_y);
    case HUD_ORDER_TARGET:
        return targeting_input(frame, first, cam_x, cam_y);
    default:
        return hud_order.focus ? popup_input(frame, cam_x, cam_y) : 0;
    }
}

void hud_collect_buttons(const CommandButton *out[HUD_POPUP_SLOTS]) {
    for (int k = 0; k < HUD_POPUP_SLOTS; ++k) out[k] = nullptr;
    int n = 0;
    const CommandButton *list = btn_unit_buttons(shown_set(), &n);
    for (int i = 0; list && i < n; ++i) {
        const CommandButton &b = list[i];
        // Several list entries may share a slot. The first that passes btn_check takes it, so the
        // order of the list is the order of preference.
        if (b.slot < HUD_POPUP_SLOTS && !out[b.slot] &&
            btn_check(&b, context.units, context.count, context.player))
            out[b.slot] = &b;
    }
}

// Acts on the context's first unit. The result is 1 only when a production command was posted; 0
// covers refusals as well as the other kinds that succeeded.
int hud_run_button(const CommandButton *b) {
    Unit *s = context_first();
    if (!b || !s) return 0;
    switch (b->kind) {
    case BTN_ORDER:
        start_targeting(b->param);
        return 0;
    case BTN_ORDER_NOW:
        snd_unit_ack(s);
        post_order(0, 0, NO_TARGET, b->param);
        return 0;
    case BTN_RETURN_GOODS:
        if (!act_nearest_depot(s)) {
            hud_message(MSG_NO_DEPOT);
            return 0;
        }
        snd_unit_ack(s);
        post_order(0, 0, NO_TARGET, ACTION_RETURN_GOODS);
        return 0;
    case BTN_PANEL:
        hud_order.panel_set = b->param;
        return 0;
    case BTN_SPELL:
        // Only the first unit's mana is compared, and the cheat flag skips the test.
        if (!(cheat_flags & CHEAT_RESEARCH_ALL) && s->mana < spell_mana_cost(b->param)) {
            hud_message(MSG_NO_MANA);
            return 0;
        }
        if (b->param == SPELL_AT_ONCE) {
            snd_unit_ack(s);
            post_order(0, 0, NO_TARGET, SPELL_AT_ONCE);
        } else {
            start_targeting(b->param);
        }
        return 0;
    case BTN_PLACE_BUILDING: {
        // The price is tested before the freeze, so a refusal leaves no mode to undo.
        const int r = cost_check(s, false, b->param);
        if (r != 0) {
            refusal_message(r);
            return 0;
        }
        post(CMD_FREEZE);
        hud_order.order = HUD_ORDER_PLACE;
        hud_order.panel_set = HUD_PANEL_PLACE;
        hud_order.placed_type = b->param;
        return 0;
    }
    case BTN_UNLOAD:
        // A unit already on, or about to start, its transport action unloads at the destination it
        // holds; otherwise the player picks the place.
        if (s->action == ACTION_TRANSPORT || s->pending == ACTION_TRANSPORT) {
            snd_unit_ack(s);
            post_order(s->tx, s->ty, NO_TARGET, ACTION_UNLOAD);
        } else {
            start_targeting(ACTION_UNLOAD);
        }
        return 0;
    case BTN_PRODUCE: {
        const int kind = b->param, item = b->param2;
        // Training and type upgrades are priced from the unit costs, every other kind as research.
        const int r = cost_check(s, kind != PROD_TRAIN && kind != PROD_TYPE_UPGRADE, item);
        if (r != 0) {
            refusal_message(r);
            return 0;
        }
        // Unlike an order, the production command names its unit, by slot number, low byte first.
        const int slot = unit_slot(s);
        const uint8_t p[4] = {uint8_t(kind), uint8_t(item), uint8_t(slot), uint8_t(slot >> 8)};
        post(CMD_PRODUCE, p, sizeof p);
        return 1;
    }
    case BTN_CANCEL_MODE:
        abandon_mode();
        end_mode();
        return 0;
    case BTN_CANCEL_CONSTRUCTION:
        post(CMD_CANCEL_BUILDING);
        return 0;
    case BTN_CANCEL_PRODUCTION:
        post(CMD_CANCEL_PRODUCTION);
        return 0;
    case BTN_QUEUE_PANEL:
        bq_open_list(s);
        return 0;
    case BTN_QUEUE_TOGGLE:
        if (b->param != 0) post(CMD_CANCEL_PRODUCTION);
        // The research cycle's countdown: 1 starts it at the next step, 0 stops it.
        s->bq_countdown = b->param == 0 ? 1 : 0;
        return 0;
    default:
        return 0;
    }
}

int hud_button_count(int set) {
    int n = 0;
    btn_unit_buttons(set, &n);
    return n;
}

int hud_button_slot(int set, int i) {
    const CommandButton *b = set_button(set, i);
    return b ? b->slot : -1;
}

// For a production button this is param, which hud_run_button sends as the production kind; the
// item produced is in param2. Other buttons and bad indices give -1.
int hud_button_train_type(int set, int i) {
    const CommandButton *b = set_button(set, i);
    return b && b->kind == BTN_PRODUCE ? b->param : -1;
}

int hud_button_param2(int set, int i) {
    const CommandButton *b = set_button(set, i);
    return b ? b->param2 : -1;
}

int hud_button_available_for(Unit *unit, int set, int i) {
    const CommandButton *b = set_button(set, i);
    if (!b || !unit) return 0;
    Unit *one[1] = {unit};
    const ButtonContext saved = context;
    context = {one, 1, local_player};
    const int r = btn_check(b, context.units, context.count, context.player);
    // The context must be put back: it points at the local array, which ends with this function.
    context = saved;
    return r;
}

int hud_run_button_for(Unit *unit, int set, int i) {
    const CommandButton *b = set_button(set, i);
    if (!b || !unit) return 0;
    Unit *one[1] = {unit};
    const ButtonContext saved = context;
    context = {one, 1, local_player};
    const int r = hud_run_button(b);
    context = saved;
    return r;
}

// Answers from the local player's permission masks alone, without btn_check, apart from condition
// 22, which also looks at the selected unit. Condition numbers not listed give 0.
int hud_button_condition(int set, int i) {
    const CommandButton *b = set_button(set, i);
    const int p = local_player;
    if (!b || p >= MAX_PLAYERS) return 0;
    const int a = int8_t(b->argument);
    const uint32_t U = player_units_allowed[p], R = player_research_allowed[p],
                   G = player_upgrades_allowed[p];
    // Needs bits 27 and 17 together; one of them is not enough.
    const bool both = (U & 0x8020000) == 0x8020000;
    const bool B = both && bit(G, 16);
    switch (b->condition) {
    case 20:
    case 21:
        return bit(R, a);
    case 22: {
        const Unit *u = hud_first_selected();
        // Argument 0 asks for bit 18, any other for bit 29.
        return u && (u->type == 64 || u->type == 65) && (U & (a == 0 ? 0x40000u : 0x20000000u)) != 0;
    }
    case 32:
        if (a == 0) return both;
        return (U & 0x10080000) == 0x10080000 && (U & 0x20040000) == 0x20040000;
    case 33:
        return bit(G, a);
    case 34:
        return B;
    case 35:
        return B && bit(G, 18);
    case 36:
        return B && bit(G, 17);
    case 37:
        return B && bit(G, 19);
    case 38:
        // The argument counts up from a base bit that differs by condition: here it is 6, so
        // argument 1 tests bit 7. The cases below start at bits 8, 2, 4 and 12.
        return (G & (0x40u << (a & 31))) != 0;
    case 39:
        return (G & (0x100u << (a & 31))) != 0;
    case 41:
        return (G & (0x4u << (a & 31))) != 0;
    case 42:
        return (G & (0x10u << (a & 31))) != 0;
    case 43:
        return (G & (0x1000u << (a & 31))) != 0;
    default:
        return 0;
    }
}

void hud_draw_popup(Unit *const *units, int count) {
    if (!hud_order.focus || count <= 0) return;
    context = {units, count, local_player};
    const CommandButton *b[HUD_POPUP_SLOTS];
    hud_collect_buttons(b);
    const int x = hud_order.grid_x, y = hud_order.grid_y, set = shown_set();
    // The height is 33, not 36: two rows of 12 plus the 9 pixels of the last row's icons.
    gfx_fill_box(x, y, x + GRID, y + 33, 0, 1);
    const int f = hud_order.focus_slot;
    for (int s = 0; s < HUD_POPUP_SLOTS; ++s)
        if (b[s] && s != f)
            hud_draw_icon(shown_icon(b[s]->icon, set), x + CELL * (s % 3), y + CELL * (s / 3), 12, 9);
    const CommandButton *fb = f >= 0 && f < HUD_POPUP_SLOTS ? b[f] : nullptr;
    if (!fb) return;
    const int z = hud_order.zoom;
    const int w = z * 24 / 256, h = z * 19 / 256;
    // Keeps the icon centred on its cell while it grows. At zoom 128 it is 12 by 9 and sits
    // exactly on the cell; at 256 it is 24 by 19 and starts 6 left of it and 5 above.
    const int left = x + CELL * (f % 3) - z * 24 / 512 + 6, top = y + CELL * (f / 3) - z * 19 / 512 + 4;
    hud_draw_icon(shown_icon(fb->icon, set), left, top, w, h);
    gfx_draw_rect(left - 1, top - 1, left + w, top + h, OUTLINE_GREY);
    const char *label = text_ui(fb->text_id);
    // The second byte of a label is the cost code and the text starts at the third. Testing both
    // leading bytes prevents reading past the end of a shorter string.
    if (!label || !label[0] || !label[1]) return;
    hud_text_draw_small(16, 192, label + 2, 0);
    draw_costs(*fb, uint8_t(label[1]));
}

void hud_draw_placement(Unit *const *, int, int32_t cam_x, int32_t cam_y) {
    if (hud_order.order != HUD_ORDER_PLACE) return;
    // Swings between 0 and 255 by 10 per call, so the speed of the pulse follows how often this is
    // drawn.
    if (hud_order.pulse_up) {
        hud_order.pulse += 10;
        if (hud_order.pulse >= 255) {
            hud_order.pulse = 255;
            hud_order.pulse_up = 0;
        }
    } else {
        hud_order.pulse -= 10;
        if (hud_order.pulse <= 0) {
            hud_order.pulse = 0;
            hud_order.pulse_up = 1;
        }
    }
    const int type = hud_order.placed_type;
    const int sx = hud_order.site_col * 16 - cam_x, sy = hud_order.site_row * 16 - cam_y;
    view_draw_ghost(type, sx, sy);
    if (type < 0 || type >= UTYPE_COUNT) return;
    // The verdicts form a grid four tiles wide, so a larger size is cut to 4 to keep the index
    // below inside it.
    const int w = std::min<int>(utype_size[type][0], 4), h = std::min<int>(utype_size[type][1], 4);
    // Scales 0 to 255 down to 0 to 31, which fills only the lowest five bits of the colour.
    const uint16_t red = uint16_t(hud_order.pulse >> 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const uint16_t colour = hud_order.verdicts[4 * r + c] == 0 ? SITE_FREE : red;
            gfx_fill_box(sx + 16 * c, sy + 16 * r, sx + 16 * c + 16, sy + 16 * r + 16, colour, 1);
        }
}
