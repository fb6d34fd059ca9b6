// The in-game panels of the PC program around the map view, the minimap, the
// overlays drawn band by band inside the view, and the mouse cursors.
#include "pc/hud.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/player.h"
#include "engine/regions.h"
#include "engine/stats.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "pc/arc.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/text.h"
#include "pc/ui.h"
#include "pc/view.h"

namespace {

// As hud_draw_cursor reads it, an entry starts with four little-endian words, hotspot x, hotspot
// y, width and height, then one palette index per pixel, row by row. The slot owns the block.
struct CursorSlot {
    uint8_t *data; // the CursorImage entry, null when missing or malformed
    uint32_t size;
};

CursorSlot cursors[HUD_CURSORS];
uint8_t *cursor_palette6 = nullptr; // 768 bytes, null when missing
// The 8-bit form of cursor_palette6, valid while cursor_rgb_ready is set. hud_free_cursors clears
// the flag so that a newly loaded palette is expanded again.
PcColour cursor_rgb[256];
bool cursor_rgb_ready = false;

// Reading byte by byte works at any alignment and on any byte order: the bytes 34 12 (hex) give
// 0x1234.
uint16_t le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

HudMessageLine hud_messages[HUD_MESSAGE_LINES] = {};
// The hash fields remember what was last painted. Zero means "paint again", because each computed
// hash has its lowest bit set.
HudState hud_state = {};

namespace {

// The sheet refers to the bytes in `data`, so the two are filled and cleared together. Panel
// images use the same holder but leave the sheet zeroed.
struct LoadedArt {
    uint8_t *data;
    uint32_t size;
    SpriteSheet sheet;
};

LoadedArt panel_images[HUD_PANEL_IMAGES];
LoadedArt panel_sheet, race_menu_art, command_icons, resource_icons, status_icons;
// -1 matches no race or tileset, so the next hud_load_race_art loads that art afresh.
int32_t loaded_race = -1, loaded_tileset = -1;

// Freeing null does nothing, so an empty slot may be passed. Zeroing the whole slot also drops the
// sheet that referred to the freed bytes.
void free_art(LoadedArt &a) {
    std::free(a.data);
    a = {};
}

// An entry as a sheet; -1 (nothing kept) when missing or not a sheet.
int load_sheet(LoadedArt &a, int archive, int entry, bool raw) {
    // The old art goes first, so a failed load leaves an empty slot rather than the previous
    // sheet.
    free_art(a);
    a.data = arc_load_entry(archive, entry, &a.size);
    if (!a.data || gfx_sprite_open(&a.sheet, a.data, a.size) != 0) {
        free_art(a);
        return -1;
    }
    // Set after the open call, because that call fills in the sheet.
    if (raw) a.sheet.raw = 1;
    return 0;
}

const SpriteSheet *sheet_of(const LoadedArt &a) {
    return a.data ? &a.sheet : nullptr;
}

// The index is not checked here and must be below HUD_PANEL_IMAGES. A missing image leaves the old
// pixels standing.
void draw_panel_image(int i, int x, int y) {
    if (panel_images[i].data) gfx_blit_image(panel_images[i].data, panel_images[i].size, x, y);
}

// One xor-then-multiply step in the manner of FNV-1a, but over a whole 32-bit word. The product
// wraps, and the order in which values are folded matters.
uint32_t fold(uint32_t h, uint32_t v) {
    return (h ^ v) * HUD_FNV_PRIME;
}
// Hashes the address, not what it points to. Both halves go in, so pointers that differ just in
// their upper 32 bits still count as different.
uint32_t fold_ptr(uint32_t h, const void *p) {
    const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(p));
    return fold(fold(h, uint32_t(v)), uint32_t(v >> 32));
}

// The table is indexed by upgrade row first and player second. Neither is checked, so callers must
// pass a valid player.
int level(int p, int row) {
    return eng_region2.players.upgrade_level[row][p];
}

uint8_t local_colour() {
    return local_player < 16 ? local_player : 0;
}

// Both player numbers are checked before they index the matrix; a unit with an owner outside it
// counts as not hostile.
bool hostile_to_local(const Unit &u) {
    return local_player < MAX_PLAYERS && u.owner < MAX_PLAYERS && HostilityMatrix[local_player][u.owner] != 0;
}

// The pick box of a unit in map pixels: left, top, width, height.
void pick_box(const Unit &u, int *left, int *top, int *w, int *h) {
    // An unknown type borrows type 0's sizes. The footprint is in tiles of 32 pixels, so 16 times
    // its size is half of it: a 2-tile-wide unit at px 64 has its centre at 96, and a 60-pixel box
    // then starts at 96 - 30 - 1 = 65.
    const int t = u.type < UTYPE_COUNT ? u.type : 0;
    const int cx = u.px + 16 * utype_size[t][0], cy = u.py + 16 * utype_size[t][1];
    *w = utype_box_size[t][0];
    *h = utype_box_size[t][1];
    *left = cx - *w / 2 - 1;
    *top = cy - *h / 2 - 1;
}

bool in_view(int x, int y) {
    return x >= VIEW_LEFT && x < VIEW_LEFT + VIEW_SIZE && y >= VIEW_TOP && y < VIEW_TOP + VIEW_SIZE;
}

void draw_text_centred(int slot, int x, int y, const char *text, int style) {
    gfx_draw_text(slot, x - gfx_text_width(slot, text) / 2, y, text, style);
}

// Each minimap pixel samples one tile, so on a map half as wide as the minimap a tile fills two by
// two pixels, while on a map wider than the minimap some tiles are skipped. Tiles never seen
// become index 0 unless the reveal cheat is on.
void refresh_minimap_row(int t) {
    const int n = map_size;
    for (int i = 0; i < HUD_MINIMAP; ++i) {
        const int tx = i * n / HUD_MINIMAP, ty = t * n / HUD_MINIMAP;
        const int cell = map_index(tx, ty);
        const bool hidden = map_fog_explored[cell] == FOG_NEVER_SEEN && !(cheat_flags & CHEAT_REVEAL_MAP);
        hud_state.minimap[t * HUD_MINIMAP + i] = hidden ? 0 : uint8_t(map_minimap_color(cell));
    }
}

// The cheat bypasses the normal visibility test, but free slots, dead units and units inside
// something still stay off the minimap.
bool shown_on_minimap(const Unit &u) {
    if (ui_unit_visible(&u)) return true;
    return (cheat_flags & CHEAT_REVEAL_MAP) && u.owner != OWNER_FREE &&
           !(u.state & (US_FREE | US_DEAD | US_INSIDE));
}

// Paints in layers: the terrain buffer, then the units, then the camera frame, so later layers
// cover earlier ones and the terrain copy wipes the old dots.
void draw_minimap() {
    for (int r = 0; r < HUD_MINIMAP; ++r)
        std::memcpy(gfx_target + (UI_MINIMAP_Y + r) * GFX_W + UI_MINIMAP_X,
                    hud_state.minimap + r * HUD_MINIMAP, HUD_MINIMAP);
    // The lower bound of 1 keeps units visible on maps wider than the minimap, where the division
    // gives 0.
    const int n = map_size, scale = std::max(1, HUD_MINIMAP / n);
    for (int k = 0; k < std::min<int>(zlist_count, UNIT_SLOTS); ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->type >= UTYPE_COUNT || !shown_on_minimap(*u)) continue;
        // The local player's units get a fixed colour. Owners below 8 take entry 208 of their
        // colour table, looked up by the unit's colour and not by its owner number; other owners
        // share index 251.
        const uint8_t colour = u->owner == local_player ? 250
                               : u->owner < 8           ? gfx_player_color_table(u->colour)[208]
                                                        : 251;
        gfx_fill_rect(u->tx * HUD_MINIMAP / n + UI_MINIMAP_X, u->ty * HUD_MINIMAP / n + UI_MINIMAP_Y,
                      scale * utype_size[u->type][0], scale * utype_size[u->type][1], colour);
    }
    // Dividing by 32 first snaps the camera to a whole tile: camera_x 95 counts as tile 2. The
    // frame shrinks as the map grows, with sides of 28 pixels at map size 64 and 14 at 128.
    gfx_draw_rect(hud_state.camera_x / 32 * HUD_MINIMAP / n + UI_MINIMAP_X,
                  hud_state.camera_y / 32 * HUD_MINIMAP / n + UI_MINIMAP_Y, 1792 / n, 1792 / n, 255);
}

// Folds the state that decides whether the info panel is painted again. A value that is shown
// there but not folded here can change without causing a repaint.
uint32_t info_hash() {
    uint32_t h = fold(HUD_FNV_BASIS, uint32_t(pc_ui.selection_count));
    for (int i = 0; i < pc_ui.selection_count; ++i) {
        const Unit *u = pc_ui.selection[i];
        h = fold(h, uint32_t(unit_slot(u)));
        h = fold(h, u->type);
        h = fold(h, u->hp);
        h = fold(h, u->mana);
        // The masks let one bit of each field count, so changes in the other bits don't cause
        // repaints.
        h = fold(h, u->state & 0x80);
        h = fold(h, u->flags & 0x10);
        h = fold(h, u->owner);
        h = fold(h, u->prod_kind);
        h = fold(h, u->prod_item);
        h = fold(h, uint32_t(u->amount));
        // Only the sign of t_speed and whether the other fields are non-zero go in, so a value
        // that merely counts down doesn't repaint the panel at each step. A negative t_speed with
        // a damage boost gives 4 | 1 = 5.
        const uint32_t status = (u->t_speed < 0   ? 4
                                 : u->t_speed > 0 ? 2
                                                  : 0) |
                                (u->t_damage_boost ? 1 : 0) | (u->t_invisible ? 8 : 0) |
                                (u->t_invulnerable ? 16 : 0);
        h = fold(h, status);
        if (unit_type_flags(u->type) & UTF_TRANSPORT)
            for (uint16_t p : u->passengers) h = fold(h, p);
    }
    // The per-player tables below are indexed without further checks, so an out-of-range local
    // player skips them.
    if (local_player < MAX_PLAYERS) {
        const int p = local_player;
        h = fold(h, uint32_t(player_food_supply[p]));
        h = fold(h, uint32_t(player_unit_count[p]));
        for (int t : {55, 56, 57, 90, 91, 88, 89, 76, 77, 84, 85})
            h = fold(h, uint32_t(hud_type_count(p, t)));
        for (int l : {10, 8, 11, 6, 7, 4}) h = fold(h, uint32_t(level(p, l)));
        h = fold(h, uint32_t(player_researched[p]));
        h = fold(h, uint32_t(level(p, 2)));
        h = fold(h, uint32_t(level(p, 3)));
    }
    // Setting the lowest bit keeps the result from being 0, the value hud_invalidate stores to
    // force a repaint.
    return h | 1;
}

} // namespace

int hud_load_race_art(int race, int tileset) {
    // The masks bring race into 0..1 and tileset into 0..3 before they pick entries.
    race &= 1;
    tileset &= 3;
    int result = 0;
    if (race != loaded_race) {
        for (int i = 0; i < HUD_PANEL_IMAGES; ++i) {
            free_art(panel_images[i]);
            // The two races' versions of each image alternate in the archive: image 3 for race 1
            // is entry HUD_PANEL_IMAGE_FIRST + 1 + 6.
            panel_images[i].data =
                arc_load_entry(ARC_MAINDAT, HUD_PANEL_IMAGE_FIRST + race + 2 * i, &panel_images[i].size);
        }
        if (load_sheet(panel_sheet, ARC_MAINDAT, HUD_PANEL_SHEET_FIRST + race, false) != 0) result = -1;
        // A failure here isn't reported; the slot just stays empty.
        load_sheet(race_menu_art, ARC_REZDAT, race, true);
        // If the panel sheet failed, race stays unrecorded, so the next call tries again instead
        // of taking the art as loaded.
        loaded_race = result == 0 ? race : -1;
    }
    if (tileset != loaded_tileset) {
        loaded_tileset =
            load_sheet(command_icons, ARC_MAINDAT, HUD_ICON_ENTRY[tileset], false) == 0 ? tileset : -1;
        if (loaded_tileset < 0) result = -1;
    }
    // These two sheets depend on neither race nor tileset. They are loaded once, and a missing one
    // is tried again on later calls without changing the result.
    if (!resource_icons.data) load_sheet(resource_icons, ARC_MAINDAT, HUD_RESOURCE_ICONS, false);
    if (!status_icons.data) load_sheet(status_icons, ARC_MAINDAT, HUD_STATUS_ICONS, false);
    // The cursors stay loaded for the run once cursor 0 is there.
    if (!cursors[0].data && hud_load_cursors() != 0) result = -1;
    if (text_load_tables() != 0) result = -1;
    for (const LoadedArt &a : panel_images)
        if (!a.data) result = -1;
    // The view's bands reach hud_draw_overlays through this hook. It is installed even when the
    // result is -1.
    view_overlay_hook = hud_draw_overlays;
    return result;
}

// Resetting the two keys makes the next hud_load_race_art load everything again. Cursors are not
// included; hud_free_cursors releases them.
void hud_free_art() {
    for (LoadedArt &a : panel_images) free_art(a);
    free_art(panel_sheet);
    free_art(race_menu_art);
    free_art(command_icons);
    free_art(resource_icons);
    free_art(status_icons);
    loaded_race = loaded_tileset = -1;
}

// Counts are kept per group, so types that share a group report the same number. Out-of-range
// arguments and types without a group give 0.
int hud_type_count(int player, int type) {
    if (player < 0 || player >= STATS_PLAYERS || type < 0 || type >= UTYPE_COUNT) return 0;
    const uint8_t g = STATS_KIND_GROUP[type];
    return g == STATS_NO_GROUP ? 0 : player_type_count[g][player];
}

// The caller gets a view of the module's own slot and must not free it. Loading the other race's
// art replaces what it points to.
const SpriteSheet *hud_panel_sheet() {
    return sheet_of(panel_sheet);
}
const SpriteSheet *hud_status_icons() {
    return sheet_of(status_icons);
}

// Lines move up by one, so the oldest at index 0 is lost and the new one goes last. The text is
// copied, cut to the line's size, and empty text is ignored.
void hud_message(const char *text) {
    if (!text || !text[0]) return;
    for (int i = 0; i + 1 < HUD_MESSAGE_LINES; ++i) hud_messages[i] = hud_messages[i + 1];
    HudMessageLine &last = hud_messages[HUD_MESSAGE_LINES - 1];
    std::snprintf(last.text, sizeof last.text, "%s", text);
    last.timer = HUD_MESSAGE_TICKS;
}

void hud_clear_messages() {
    for (HudMessageLine &m : hud_messages) m = {};
}

void hud_copy_string(int id, char *out, int size) {
    static constexpr const char *FIXED[16] = {"MOVE",
                                              "STOP",
                                              "ATTACK",
                                              "REPAIR",
                                              "HARVEST LUMBER/MINE GOLD",
                                              "HAUL OIL",
                                              "BUILD BASIC STRUCTURE",
                                              "BUILD ADVANCED STRUCTURE",
                                              "",
                                              "RETURN WITH GOODS",
                                              "ATTACK GROUND",
                                              "STAND GROUND",
                                              "PATROL",
                                              "UNLOAD TRANSPORT",
                                              "DEMOLISH",
                                              "CANCEL"};
    // From here on `out` holds a terminated string on each path, even when the text is empty.
    if (!out || size <= 0) return;
    out[0] = 0;
    // These ids come from the fixed table. 402 gives an empty string, and 409 to 412 all give
    // "CANCEL" because the index is capped at 15.
    if (id >= 394 && id <= 412) {
        std::snprintf(out, size_t(size), "%s", FIXED[std::min(id - 394, 15)]);
        return;
    }
    const char *s = text_ui(id);
    if (*s) ++s; // the hotkey
    int n = 0;
    // Control bytes are dropped and the text is cut to size - 1 characters. The cast to unsigned
    // keeps bytes of 128 and above, which a signed char would make negative.
    for (; *s && n + 1 < size; ++s)
        if (uint8_t(*s) >= 32) out[n++] = *s;
    out[n] = 0;
}

// Draws a bevel around a 46x38 icon area. Pressing swaps the light and dark edges and moves the
// icon one pixel right and down. The dark edges are drawn last, so they win at the two corners
// they share with the light ones.
void hud_draw_icon_button(int icon, int x, int y, int pressed) {
    const int p = pressed ? 1 : 0;
    gfx_draw_rect(x - 2, y - 2, 50, 42, 0);
    const uint8_t light = p ? 248 : 247, dark = p ? 247 : 248;
    gfx_fill_rect(x - 1, y - 1, 48, 1, light);
    gfx_fill_rect(x - 1, y - 1, 1, 40, light);
    gfx_fill_rect(x - 1, y + 38, 48, 1, dark);
    gfx_fill_rect(x + 46, y - 1, 1, 40, dark);
    gfx_draw_frame(sheet_of(command_icons), icon, x + p, y + p, 0, gfx_player_color_table(local_colour()));
}

// Draws the buttons left of the view and the hovered button's name and costs in the bottom strip.
// hud_draw_frame and hud_draw_overlays both call it under different clips, and the clip decides
// which part reaches the surface.
void hud_draw_command_panel() {
    for (int k = 0; k < UI_SLOTS; ++k) {
        const CommandButton *b = pc_ui.buttons[k];
        if (!b) continue;
        int icon = b->icon;
        // These produce buttons carry a unit type in param2; icon 0 means the picture is taken
        // from that type.
        if (b->kind == BTN_PRODUCE && (b->param == 0 || b->param == 3) && icon == 0)
            icon = hud_unit_kind_icon(b->param2);
        // A held button looks pressed only while the pointer is still over it.
        const bool pressed = pc_ui.pressed_slot == k && pc_ui.hover_slot == k;
        hud_draw_icon_button(icon, UI_SLOT_X + UI_SLOT_DX * (k % 3), UI_SLOT_Y + UI_SLOT_DY * (k / 3),
                             pressed);
    }
    const int k = pc_ui.hover_slot;
    if (k < 0 || k >= UI_SLOTS || !pc_ui.buttons[k]) return;
    const CommandButton *b = pc_ui.buttons[k];
    char name[96];
    hud_copy_string(b->text_id, name, sizeof name);
    gfx_draw_text(3, 180, 466, name, 0);
    long cost[3] = {0, 0, 0};
    if (b->kind == BTN_PLACE_BUILDING || (b->kind == BTN_PRODUCE && (b->param == 0 || b->param == 3))) {
        // For a produce button an oversized param2 is capped to the last type. A building's param
        // is not capped but has to pass the bound below, or no cost is shown.
        const int t = b->kind == BTN_PLACE_BUILDING ? b->param : std::min<int>(b->param2, UTYPE_COUNT - 1);
        // The unit table keeps its costs in tens.
        if (t < UTYPE_COUNT) {
            cost[0] = long(utype_gold_cost[t]) * 10;
            cost[1] = long(utype_lumber_cost[t]) * 10;
            cost[2] = long(utype_oil_cost[t]) * 10;
        }
    } else if (b->kind == BTN_PRODUCE && (b->param == 1 || b->param == 2)) {
        // Upgrade costs are used as stored, without the factor of ten that unit costs need.
        const int u = std::min<int>(b->param2, UPGRADE_COUNT - 1);
        cost[0] = upgrade_gold_cost[u], cost[1] = upgrade_lumber_cost[u], cost[2] = upgrade_oil_cost[u];
    }
    static constexpr int ICON_X[3] = {440, 510, 570};
    for (int i = 0; i < 3; ++i) {
        // Each resource has a fixed place, so a zero cost leaves a gap instead of moving the
        // others.
        if (cost[i] == 0) continue;
        gfx_draw_frame(sheet_of(resource_icons), i, ICON_X[i], 464, 0, nullptr);
        char v[24];
        std::snprintf(v, sizeof v, "%ld", cost[i]);
        gfx_draw_text(3, ICON_X[i] + 18, 466, v, 0);
    }
}

// Repaints just the panels whose hash has changed. It also sets info_dirty and command_dirty,
// which hud_draw_overlays reads for each band, so it must run before the view is drawn. Message
// timers drop by one per call, so they count calls.
void hud_draw_frame() {
    HudState &s = hud_state;
    for (HudMessageLine &m : hud_messages)
        if (m.timer > 0) --m.timer;
    gfx_reset_clip();

    // These parts don't change during play, so they are painted once and again after
    // hud_invalidate.
    if (!s.static_drawn) {
        draw_panel_image(1, 624, 0);
        draw_panel_image(3, 0, 0);
        draw_panel_image(4, 0, 24);
        gfx_draw_frame(sheet_of(race_menu_art), 4, 24, 2, 0, nullptr);
        draw_text_centred(3, 88, 5, "Menu (F10)", 1);
        s.static_drawn = 1;
    }

    // An out-of-range local player shows player 0's amounts instead of reading past the tables.
    const int p = local_player < MAX_PLAYERS ? local_player : 0;
    const long amounts[3] = {long(player_gold[p]), long(player_lumber[p]), long(player_oil[p])};
    uint32_t rh = HUD_FNV_BASIS;
    for (long a : amounts) rh = fold(rh, uint32_t(a));
    rh |= 1;
    if (rh != s.resource_hash) {
        s.resource_hash = rh;
        // The background goes first to wipe the old digits, which may be longer than the new ones.
        draw_panel_image(0, 176, 0);
        for (int i = 0; i < 3; ++i) {
            gfx_draw_frame(sheet_of(resource_icons), i, 230 + 100 * i, 0, 0, nullptr);
            char v[24];
            std::snprintf(v, sizeof v, "%ld", amounts[i]);
            gfx_draw_text(3, 250 + 100 * i, 1, v, 0);
        }
    }

    if (map_size != 0) {
        // A few rows are sampled per call, going round the minimap, which spreads the cost. A
        // change on the map therefore shows up with some delay.
        for (int i = 0; i < HUD_MINIMAP_ROWS_PER_FRAME; ++i) {
            refresh_minimap_row(s.minimap_row);
            s.minimap_row = (s.minimap_row + 1) % HUD_MINIMAP;
        }
        const bool still = pc_ui.camera_x == s.camera_x && pc_ui.camera_y == s.camera_y;
        // A moved camera redraws at once, and the countdown is then left alone because && stops
        // early. With a still camera the test sees 6, 5, 4, 3, 2 and skips, then sees 1 and draws,
        // so every sixth call redraws.
        if (!(still && s.minimap_countdown-- >= 2)) {
            // Stored before the drawing, because draw_minimap places its camera frame from these
            // fields.
            s.camera_x = pc_ui.camera_x;
            s.camera_y = pc_ui.camera_y;
            draw_minimap();
            s.minimap_countdown = 6;
        }
    }

    const uint32_t ih = info_hash();
    // The comparison has to come before the new hash is stored. The flag then holds for all bands
    // until the next call.
    s.info_dirty = ih != s.info_hash;
    s.info_hash = ih;

    uint32_t ch = HUD_FNV_BASIS;
    // Buttons are compared by address, so a change made inside a button that stays in its slot
    // isn't noticed.
    for (const CommandButton *b : pc_ui.buttons) ch = fold_ptr(ch, b);
    // The pressed slot counts only while hovered, matching the pressed look in
    // hud_draw_command_panel: sliding off a held button changes the hash and draws it raised.
    ch = fold(ch, uint32_t(pc_ui.pressed_slot == pc_ui.hover_slot ? pc_ui.pressed_slot : -1)) | 1;
    s.command_dirty = ch != s.command_hash;
    s.command_hash = ch;
    const int hover = pc_ui.hover_slot;
    // With no slot hovered a fixed odd value stands in, so this hash can't be 0 either.
    const uint32_t th =
        hover < 0 || hover >= UI_SLOTS ? 84696351u : fold_ptr(HUD_FNV_BASIS, pc_ui.buttons[hover]) | 1;
    const bool tooltip_changed = th != s.tooltip_hash;
    s.tooltip_hash = th;

    if (s.command_dirty || tooltip_changed) {
        // Limits painting to the strip from row 464 down. The part of the command panel above it
        // is left to hud_draw_overlays, which paints it band by band.
        gfx_clip = {0, 464, GFX_W, GFX_H};
        if (s.command_dirty) draw_panel_image(5, 0, 336);
        // Wipes the previous name and costs before the new ones are written.
        draw_panel_image(2, 176, 464);
        hud_draw_command_panel();
        gfx_reset_clip();
    }
}

// Runs once per band with gfx_clip set to that band. Everything is placed in whole-surface
// coordinates, and the clip cuts out the band's share, so the clip must be put back at the end.
void hud_draw_overlays() {
    const GfxClip band = gfx_clip;
    // Adding these turns map pixels into surface pixels: a point at the camera's own position
    // lands on the view's top-left corner.
    const int ox = VIEW_LEFT - pc_ui.camera_x, oy = VIEW_TOP - pc_ui.camera_y;

    for (int k = 0; k < std::min<int>(zlist_count, UNIT_SLOTS); ++k) {
        const Unit *u = unit_at_slot(zlist_units[k]);
        if (!u || u->type >= UTYPE_COUNT || (u->state & US_NOT_ALIVE) || !ui_unit_visible(u)) continue;
        int left = 0, top = 0, w = 0, h = 0;
        pick_box(*u, &left, &top, &w, &h);
        int colour = -1;
        // A selected unit has a steady box only while no flash runs. A flash shows while bit 3 of
        // its ticks is set: counting down, 31 to 24 is on, 23 to 16 off, 15 to 8 on and the rest
        // off.
        if (u->flash_ticks == 0 && (u->state & US_SELECTED))
            colour = u->owner == local_player ? 250 : hostile_to_local(*u) ? 249 : 251;
        else if (u->flash_ticks & 8)
            colour = u->flash_kind == 1 ? 250 : u->flash_kind == 2 ? 251 : u->flash_kind == 3 ? 249 : 0;
        if (colour >= 0) gfx_draw_rect(left + ox, top + oy, w + 1, h + 1, uint8_t(colour));
    }

    if (pc_ui.band_active) {
        // The band's start is in map pixels and the mouse is in surface pixels, so the start stays
        // fixed to the ground while the view scrolls.
        const int x0 = pc_ui.band_x + ox, y0 = pc_ui.band_y + oy;
        const int x1 = pc_ui.mouse_x, y1 = pc_ui.mouse_y;
        // A move of 4 pixels or less on both axes draws nothing, so a slightly shaky click shows
        // no box.
        if (std::abs(x1 - x0) > 4 || std::abs(y1 - y0) > 4)
            gfx_draw_rect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1,
                          250);
    }

    if (pc_ui.target_mode == UI_MODE_PLACE && pc_ui.place_type >= 0 && pc_ui.place_type < UTYPE_COUNT) {
        const int t = pc_ui.place_type, fw = utype_size[t][0], fh = utype_size[t][1];
        const int fx = pc_ui.place_x * 32 + ox, fy = pc_ui.place_y * 32 + oy;
        // The sprite is centred on the footprint, since the two can differ in size.
        if (const SpriteSheet *sheet = map_unit_sprite(t))
            gfx_draw_frame(sheet, 0, fx + fw * 16 - sheet->width / 2, fy + fh * 16 - sheet->height / 2, 0,
                           gfx_player_color_table(local_colour()));
        if (pc_ui.place_verdict == 0) gfx_draw_rect(fx, fy, fw * 32, fh * 32, 250);
        // place_cells has a fixed row length of 4, whatever the footprint, so at most 4x4 tiles
        // can be marked: tile (1, 2) is entry 9.
        for (int cy = 0; cy < std::min(fh, 4); ++cy)
            for (int cx = 0; cx < std::min(fw, 4); ++cx) {
                if (pc_ui.place_cells[cy * 4 + cx] == 0) continue;
                // Odd rows start one pixel later, which makes a checkerboard of 512 of the tile's
                // 1024 pixels and lets the ground show through.
                for (int y = 0; y < 32; ++y)
                    for (int x = (y & 1); x < 32; x += 2)
                        gfx_fill_rect(fx + cx * 32 + x, fy + cy * 32 + y, 1, 1, 249);
            }
    }

    const int line_h = gfx_fonts[3].height + 1;
    int y = 20;
    // Expired lines take no space, so those still running close up from the top, with the newest
    // lowest.
    for (const HudMessageLine &m : hud_messages)
        if (m.timer > 0) {
            gfx_draw_text(3, 184, y, m.text, 0);
            y += line_h;
        }

    if (hud_state.info_dirty && band.bottom > UI_PANEL_TOP && band.top < UI_PANEL_BOTTOM) {
        // Narrows the clip to the rows shared by band and panel, left of the view. While the flag
        // is set, each band paints its own slice.
        gfx_clip = {0, std::max(band.top, UI_PANEL_TOP), VIEW_LEFT, std::min(band.bottom, UI_PANEL_BOTTOM)};
        hud_draw_info_panel();
    }
    if (hud_state.command_dirty && band.bottom > UI_PANEL_BOTTOM) {
        gfx_clip = {0, std::max(band.top, UI_PANEL_BOTTOM), VIEW_LEFT, band.bottom};
        draw_panel_image(5, 0, 336);
        hud_draw_command_panel();
    }
    // Gives the caller back its band, which the panel code above may have narrowed.
    gfx_clip = band;
}

// The shift by 7 divides by 128, the minimap's width here. On a map of size 64, dx 127 gives 127 *
// 64 >> 7 = 63, so the result stays below map_size. On -1 the outputs are not written.
int hud_minimap_to_tile(int x, int y, int *tx, int *ty) {
    const int dx = x - UI_MINIMAP_X, dy = y - UI_MINIMAP_Y;
    if (dx < 0 || dx > 127 || dy < 0 || dy > 127 || map_size == 0) return -1;
    *tx = dx * map_size >> 7;
    *ty = dy * map_size >> 7;
    return 0;
}

void hud_free_cursors() {
    for (CursorSlot &c : cursors) {
        std::free(c.data);
        c = {};
    }
    std::free(cursor_palette6);
    cursor_palette6 = nullptr;
    cursor_rgb_ready = false;
}

int hud_load_cursors() {
    // Releases the earlier set first, so loading again doesn't leak.
    hud_free_cursors();
    for (int i = 0; i < HUD_CURSORS; ++i) {
        uint32_t size = 0;
        uint8_t *d = arc_load_entry(ARC_MAINDAT, HUD_CURSOR_FIRST_ENTRY + i, &size);
        // The pixels must lie inside the entry: else the cursor is missing.
        if (d && (size < 8 || 8 + uint64_t(le16(d + 4)) * le16(d + 6) > size)) {
            // The test checks for the 8-byte header before it reads the sizes, and it multiplies
            // in 64 bits so that large sizes can't wrap. A 32x32 cursor needs 1032 bytes.
            std::free(d);
            d = nullptr;
        }
        cursors[i] = {d, size};
    }
    uint32_t size = 0;
    cursor_palette6 = arc_load_entry(ARC_MAINDAT, HUD_CURSOR_PALETTE_ENTRY, &size);
    // 768 bytes are 256 colours of three components. A missing or short palette isn't a failure;
    // the cursors are then drawn black.
    if (cursor_palette6 && size < 768) {
        std::free(cursor_palette6);
        cursor_palette6 = nullptr;
    }
    // Only cursor 0 decides the result; the others may be missing, and hud_draw_cursor skips them.
    return cursors[0].data ? 0 : -1;
}

// The first matching case wins: an override, edge scrolling, an active selection band, the pointer
// outside the view, then placement, targeting and the unit under the pointer.
int hud_pick_cursor() {
    if (fe_cursor_override >= 0) return fe_cursor_override;
    if (pc_ui.edge_dx != 0 || pc_ui.edge_dy != 0) {
        static constexpr int8_t ARROW[9] = {7, 0, 1, 6, 0, 2, 5, 4, 3};
        // The index reads the two directions as a 3x3 grid, so each must be in -1..1. For dx 1 and
        // dy -1 it is 2, which gives cursor 14 + 1 = 15. The middle entry isn't reached, because
        // both being 0 is ruled out above.
        return 14 + ARROW[(pc_ui.edge_dy + 1) * 3 + pc_ui.edge_dx + 1];
    }
    if (pc_ui.band_active) return 11;
    const int race = pc_ui.hud_race & 1;
    const int x = pc_ui.mouse_x, y = pc_ui.mouse_y;
    if (!in_view(x, y)) return pc_ui.target_mode == UI_MODE_TARGET ? 5 : race;
    // hud_draw_cursor draws nothing for a negative index; the building preview marks the spot
    // instead.
    if (pc_ui.target_mode == UI_MODE_PLACE) return -1;
    const Unit *u = hud_unit_at_point(x - VIEW_LEFT + pc_ui.camera_x, y - VIEW_TOP + pc_ui.camera_y);
    if (pc_ui.target_mode == UI_MODE_TARGET)
        return !u ? 5 : u->owner == local_player ? 9 : hostile_to_local(*u) ? 7 : 5;
    return u ? 10 : race;
}

void hud_draw_cursor(uint8_t *rgb, int index, int x, int y) {
    // The expansion is done on the first draw and kept. It comes before the checks below, so it
    // happens even if this cursor can't be drawn.
    if (!cursor_rgb_ready) {
        // Missing palette: every cursor pixel black.
        for (int i = 0; i < 256; ++i)
            cursor_rgb[i] = cursor_palette6 ? PcColour{gfx_expand6(cursor_palette6[3 * i]),
                                                       gfx_expand6(cursor_palette6[3 * i + 1]),
                                                       gfx_expand6(cursor_palette6[3 * i + 2])}
                                            : PcColour{0, 0, 0};
        cursor_rgb_ready = true;
    }
    if (!rgb || index < 0 || index >= HUD_CURSORS || !cursors[index].data) return;
    const uint8_t *c = cursors[index].data;
    const int hx = le16(c), hy = le16(c + 2), w = le16(c + 4), h = le16(c + 6);
    // Puts the hotspot on (x, y), so near the edges left and top can be negative: x 0 with a
    // hotspot of 4 starts at -4, and the first four columns are skipped.
    const int left = x - hx, top = y - hy;
    for (int r = 0; r < h; ++r) {
        const int py = top + r;
        if (py < 0 || py >= GFX_H) continue;
        for (int k = 0; k < w; ++k) {
            const int px = left + k;
            const uint8_t v = c[8 + r * w + k];
            // Index 0 is transparent and leaves the picture below it.
            if (v == 0 || px < 0 || px >= GFX_W) continue;
            // The target has three bytes per pixel and GFX_W pixels per row with no padding, so it
            // must hold GFX_W * GFX_H * 3 bytes.
            uint8_t *out = rgb + py * GFX_W * 3 + px * 3;
            out[0] = cursor_rgb[v].r;
            out[1] = cursor_rgb[v].g;
            out[2] = cursor_rgb[v].b;
        }
    }
}

// Makes the next hud_draw_frame paint all its parts again: 0 matches no computed hash, and the
// changed camera position defeats the minimap countdown. Messages and the sampled minimap are
// kept.
void hud_invalidate() {
    hud_state.static_drawn = 0;
    hud_state.resource_hash = hud_state.info_hash = hud_state.command_hash = hud_state.tooltip_hash = 0;
    hud_state.camera_x = hud_state.camera_y = -1;
}

// Samples every row at once instead of a few per call, then restarts the rolling refresh at the
// top. This fills the buffer; the surface changes when draw_minimap next runs.
void hud_minimap_rebuild() {
    if (map_size == 0) return;
    for (int t = 0; t < HUD_MINIMAP; ++t) refresh_minimap_row(t);
    hud_state.minimap_row = 0;
}
