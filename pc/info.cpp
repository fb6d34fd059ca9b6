// The unit information panel of the PC game screen (x 0..175, rows
// 160..335): a grid of icons with health bars for several units, or one
// unit's icon, name, level, status icons, health or production, and the block
// that belongs to what it is. Drawn by the map view's band hook with the clip
// limited to the panel and the band.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "host/unitkind.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"
#include "pc/ui.h"

namespace {

constexpr int FONT = 3;

// Gives 0 for an owner outside the player table, so the sums and bonuses built on it fall back to
// the unit's base values.
int level(int p, int row) {
    return p < MAX_PLAYERS ? eng_region2.players.upgrade_level[row][p] : 0;
}
// Shifts before masking, so it tests the single bit numbered `bit`. The result counts as 0 or 1
// when unit_level adds it up.
bool researched(int p, int bit) {
    return p < MAX_PLAYERS && (player_researched[p] >> bit & 1);
}
// One unit of either type is enough. The bonus lines pass neighbouring type numbers such as 76 and
// 77.
bool has_type(int p, int a, int b) {
    return hud_type_count(p, a) != 0 || hud_type_count(p, b) != 0;
}

// Picks the colour by whole quarters of health, rounded down. With m 60, hp 29 gives 1 and colour
// 249, hp 30 gives 2 and 251, hp 45 gives 3 and 250. m must not be 0; both callers test that
// first.
uint8_t health_colour(int hp, int m) {
    const int q = hp * 4 / m;
    return q <= 1 ? 249 : q == 2 ? 251 : 250;
}

// x is the right edge: the text starts its own width to the left, so labels of different lengths
// end in one column beside their values.
void label_right(int x, int y, int id) {
    const char *t = text_ui(id);
    gfx_draw_text(FONT, x - gfx_text_width(FONT, t), y, t, 1);
}
void label_centred(int x, int y, int id, int style) {
    const char *t = text_ui(id);
    gfx_draw_text(FONT, x - gfx_text_width(FONT, t) / 2, y, t, style);
}

// The base is the fixed text "100", so a bonus of 25 reads 100 +25 and a bonus of 0 leaves 100
// alone.
void bonus_line(int y, int id, int bonus) {
    hud_draw_stat_with_bonus(y, id, "100", bonus);
}

// Adds the owner's upgrade levels and researched bits that apply to this kind to a base of 1. For
// kind 1 with both flags set, weapon level 2 and armour level 1 give 3 + 1 = 4. A kind without a
// case stays at 1.
int unit_level(const Unit &u, int kind) {
    const int p = u.owner, t = u.type;
    const bool weapons = utype_weapons_upgradable[t] != 0, armour = utype_armor_upgradable[t] != 0;
    switch (kind) {
    case 1: {
        int l = (weapons ? level(p, 10) + 1 : 1) + (armour ? level(p, 8) : 0);
        // Types 12 and 13 start one level higher and gain one more for each of their two
        // researched bits, so up to 3 on top of the upgrades.
        if (t == 12) l += 1 + researched(p, 1) + researched(p, 3);
        if (t == 13) l += 1 + researched(p, 11) + researched(p, 18);
        if (t == 10)
            l += researched(p, 4) + researched(p, 6) + researched(p, 7) + researched(p, 8) + researched(p, 9);
        if (t == 11)
            l += researched(p, 13) + researched(p, 15) + researched(p, 16) + researched(p, 17) +
                 researched(p, 19);
        return l;
    }
    case 2:
        // The five rows count whatever the weapons flag says; only the armour row depends on its
        // flag.
        return level(p, 3) + level(p, 0) + level(p, 1) + level(p, 2) + level(p, 11) + 1 +
               (armour ? level(p, 8) : 0);
    case 3:
        return level(p, 4) + 1;
    case 4:
        return level(p, 5) + 1 + (weapons ? level(p, 6) : 0) + (armour ? level(p, 7) : 0);
    case 5:
        return level(p, 5) + level(p, 7) + 1;
    default:
        return 1;
    }
}

void draw_name(int id) {
    const char *name = text_ui(id);
    // A name narrower than 105 pixels takes one line at row 178. A wider one is broken at its
    // first space into rows 170 and 185, on either side of that row.
    if (gfx_text_width(FONT, name) < 105) {
        gfx_draw_text(FONT, 64, 178, name, 1);
        return;
    }
    char first[96];
    const char *space = std::strchr(name, ' ');
    // Cuts the first word to 95 bytes so that the terminator fits. Without a space the whole name
    // counts as the first word and no second line follows.
    const size_t n = std::min<size_t>(space ? size_t(space - name) : std::strlen(name), sizeof first - 1);
    std::memcpy(first, name, n);
    first[n] = 0;
    gfx_draw_text(FONT, 64, 170, first, 1);
    if (space) gfx_draw_text(FONT, 64, 185, space + 1, 1);
}

void draw_status_icons(const Unit &u) {
    const SpriteSheet *s = hud_status_icons();
    if (!s) return;
    // x is the next free place in the row. Only a drawn icon moves it, by 18 pixels, so the icons
    // close up to the left with no gaps.
    int x = 64;
    if (u.t_damage_boost) gfx_draw_frame(s, 0, x, 214, 0, nullptr), x = 82;
    // The sign of t_speed chooses the icon: frame 1 above zero, frame 2 below. The comma keeps the
    // step of x inside the condition.
    if (u.t_speed > 0 || u.t_speed < 0) gfx_draw_frame(s, u.t_speed > 0 ? 1 : 2, x, 214, 0, nullptr), x += 18;
    if (u.t_invisible) gfx_draw_frame(s, 3, x, 214, 0, nullptr), x += 18;
    if (u.t_invulnerable) gfx_draw_frame(s, 4, x, 214, 0, nullptr);
}

void draw_amount(const Unit &u, int id) {
    label_right(120, 256, id);
    char v[24];
    // The stored amount counts hundreds: 25 is shown as 2500.
    std::snprintf(v, sizeof v, "%ld", long(u.amount) * 100);
    gfx_draw_text(FONT, 124, 256, v, 1);
}

// Draws the lower block for building kinds, which draw_one calls only for a complete or producing
// unit. Most kinds show what is in production, and 11 and 12 show their bonus lines when idle.
// Kinds without a case draw nothing.
void draw_building_block(const Unit &u, int kind) {
    const int p = u.owner;
    const bool producing = (u.flags & UF_PRODUCING) != 0;
    // prod_kind 0 means that prod_item is a unit type, which picks label 424 over the upgrade
    // labels.
    const bool unit = u.prod_kind == 0;
    char v[24];
    switch (kind) {
    case 7: {
        label_centred(88, 236, 421, 1);
        std::snprintf(v, sizeof v, "%d", p < STATS_PLAYERS ? int(player_food_supply[p]) : 0);
        hud_draw_stat_line(96, 422, v);
        // Takes types 55, 56 and 57 out of the owner's unit count. The bound on p covers the two
        // statistics tables, and an owner beyond it shows 0.
        const int others = p < STATS_PLAYERS ? int(player_unit_count[p]) - hud_type_count(p, 55) -
                                                   hud_type_count(p, 56) - hud_type_count(p, 57)
                                             : 0;
        std::snprintf(v, sizeof v, "%d", others);
        hud_draw_stat_line(110, 423, v);
        break;
    }
    case 8:
        if (producing && unit) hud_draw_progress_icon(&u, 424);
        break;
    case 9:
        if (producing) hud_draw_progress_icon(&u, 427);
        break;
    case 10:
    case 13:
        if (producing) hud_draw_progress_icon(&u, 425);
        break;
    case 11:
        if (producing) {
            hud_draw_progress_icon(&u, unit ? 424 : 425);
        } else {
            label_centred(88, 236, 429, 1);
            // The first pair wins and the bonuses do not add up: owning 90 or 91 gives 20 even
            // when 88 or 89 is owned too.
            bonus_line(94, 430, has_type(p, 90, 91) ? 20 : has_type(p, 88, 89) ? 10 : 0);
            bonus_line(108, 431, has_type(p, 76, 77) ? 25 : 0);
            bonus_line(122, 432, has_type(p, 84, 85) ? 25 : 0);
        }
        break;
    case 12:
        if (producing) {
            hud_draw_progress_icon(&u, 425);
        } else {
            label_centred(88, 236, 429, 1);
            bonus_line(96, 431, has_type(p, 76, 77) ? 25 : 0);
        }
        break;
    case 14:
        if (producing) hud_draw_progress_icon(&u, unit ? 424 : 427);
        break;
    case 15:
        label_centred(88, 236, 429, 1);
        bonus_line(96, 432, has_type(p, 84, 85) ? 25 : 0);
        break;
    // Shows the type's own figures without upgrades, with damage as one sum where
    // hud_draw_unit_stats gives a range.
    case 18: {
        const int t = u.type;
        std::snprintf(v, sizeof v, "%d", int(utype_armor[t]));
        hud_draw_stat_line(76, 414, v);
        std::snprintf(v, sizeof v, "%d", int(utype_basic_damage[t]) + int(utype_piercing_damage[t]));
        hud_draw_stat_line(90, 415, v);
        std::snprintf(v, sizeof v, "%d", int(utype_attack_range[t]));
        hud_draw_stat_line(104, 416, v);
        std::snprintf(v, sizeof v, "%u", unsigned(utype_sight[t]));
        hud_draw_stat_line(118, 417, v);
        break;
    }
    default:
        break;
    }
}

void draw_grid() {
    for (int i = 0; i < pc_ui.selection_count; ++i) {
        const Unit *u = pc_ui.selection[i];
        // Three icons to a row, 56 pixels apart, with rows 47 apart. Index 4 lands at x 65, y 47,
        // so its icon is at row 213 and its bar at row 253.
        const int x = 9 + 56 * (i % 3), y = 47 * (i / 3);
        hud_draw_icon_button(hud_unit_kind_icon(u->type), x, 166 + y, 0);
        gfx_fill_rect(x, 206 + y, 46, 3, 0);
        // A type beyond the table, or one without hit points, gets m 0. That leaves the black bar
        // empty and avoids a division by zero.
        const int m = u->type < UTYPE_COUNT ? utype_hit_points[u->type] : 0;
        // Health at or above the maximum fills the 46 pixels exactly, so the bar cannot outgrow
        // its icon. 30 of 60 gives 23 pixels.
        if (m != 0) gfx_fill_rect(x, 206 + y, u->hp >= m ? 46 : u->hp * 46 / m, 3, health_colour(u->hp, m));
    }
}

// Draws from the general to the particular, over the background hud_draw_info_panel has already
// put down. Icon and name come first, then level and status for kinds up to 6, health or
// production, and last the block of the kind. A type without a row, or of kind 0, leaves the
// background bare.
void draw_one(const Unit &u) {
    const int t = u.type;
    const UnitKindRow *k = unit_kind_row(t);
    if (!k || k->kind == 0) return;
    const int v = k->kind;
    hud_draw_icon_button(k->icon, 9, 169, 0);
    draw_name(k->name_id);
    if (v <= 6) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %d", text_ui(413), unit_level(u, v));
        gfx_draw_text(FONT, 64, 200, line, 1);
        draw_status_icons(u);
    }
    const bool own = u.owner == local_player;
    // Another player's unit stops here, so its health, production and statistics stay hidden. Kind
    // 17 goes on, whoever owns it.
    if (!own && v != 17) return;
    const bool producing = (u.flags & UF_PRODUCING) != 0, complete = (u.state & US_COMPLETE) != 0;
    // Besides a running production, an unfinished building of kind 7 or above gets the progress
    // bar in place of its health.
    const bool production_panel = own && (producing || (v >= 7 && !complete));
    const int m = utype_hit_points[t];
    if (production_panel) {
        // In this state mana serves as progress from 0 to 255, scaled to 152 pixels: 127 gives 75.
        gfx_fill_rect(12, 313, u.mana * 152 / 255, 14, 250);
        label_centred(88, 314, 436, 0);
    } else if (m != 0) { // own units, and sources of any owner
        gfx_fill_rect(10, 210, 44, 5, 0);
        gfx_fill_rect(10, 210, u.hp >= m ? 44 : u.hp * 44 / m, 5, health_colour(u.hp, m));
        char hp[32];
        std::snprintf(hp, sizeof hp, "%d/%d", int(u.hp), m);
        gfx_draw_text(4, 32 - gfx_text_width(4, hp) / 2, 217, hp, 0);
    }
    if (v == 17) draw_amount(u, 428);
    if (v == 16 && complete) draw_amount(u, 420);
    // Passengers take the place of the statistics, which appear only when each seat is empty. n
    // counts taken seats, not seat numbers, so empty ones leave no hole in the grid.
    if (v == 5) {
        int n = 0;
        for (uint16_t p : u.passengers) {
            if (p == SEAT_EMPTY) continue;
            if (const Unit *in = unit_at_slot(p))
                hud_draw_icon_button(hud_unit_kind_icon(in->type), 9 + 56 * (n % 3), 230 + 47 * (n / 3), 0);
            ++n;
        }
        if (n == 0) hud_draw_unit_stats(&u, 5);
    } else if (v >= 1 && v <= 4) {
        hud_draw_unit_stats(&u, v);
    } else if (v >= 7 && v != 16 && v != 17 && (complete || producing)) {
        draw_building_block(u, v);
    }
}

} // namespace

int hud_unit_kind_icon(int type) {
    const UnitKindRow *row = unit_kind_row(type);
    return row ? row->icon : -1;
}

int hud_unit_kind(int type) {
    const UnitKindRow *row = unit_kind_row(type);
    return row ? row->kind : 0;
}

int hud_draw_stat_line(int y, int id, const char *value) {
    label_right(88, y + 160, id);
    return gfx_draw_text(FONT, 92, y + 160, value, 1);
}

// Uses the x returned for the value to put the bonus 2 pixels behind it, in the other text style,
// however wide the value is.
int hud_draw_stat_with_bonus(int y, int id, const char *value, int bonus) {
    int x = hud_draw_stat_line(y, id, value);
    if (bonus != 0) {
        char b[16];
        std::snprintf(b, sizeof b, "+%d", bonus);
        x = gfx_draw_text(FONT, x + 2, y + 160, b, 0);
    }
    return x;
}

void hud_draw_progress_icon(const Unit *u, int id) {
    label_centred(88, 236, id, 1);
    int icon = -1;
    // For prod_kind 1 and 2, prod_item is an upgrade number and is checked against the table.
    // Otherwise it is a unit type, wrapped into the type range. An icon of -1 leaves the label
    // alone.
    if (u->prod_kind == 1 || u->prod_kind == 2)
        icon = u->prod_item < UPGRADE_COUNT ? eng_region2.upgrades.icon[u->prod_item] : -1;
    else
        icon = hud_unit_kind_icon(u->prod_item % UTYPE_COUNT);
    if (icon >= 0) hud_draw_icon_button(icon, 65, 256, 0);
}

void hud_draw_unit_stats(const Unit *u, int kind) {
    const int t = u->type, p = u->owner;
    const bool weapons = utype_weapons_upgradable[t] != 0, armour = utype_armor_upgradable[t] != 0;
    char v[32];
    std::snprintf(v, sizeof v, "%d", int(utype_armor[t]));
    // Kind 4 leaves out the armour line altogether when its armour cannot be upgraded; the other
    // kinds show it without a bonus.
    if (kind == 4) {
        if (armour) hud_draw_stat_with_bonus(76, 414, v, level(p, 7) * 5);
    } else {
        hud_draw_stat_with_bonus(76, 414, v, !armour ? 0 : kind == 5 ? level(p, 7) * 5 : level(p, 8) * 2);
    }
    const int basic = utype_basic_damage[t], piercing = utype_piercing_damage[t];
    // The low end takes half of the basic damage above 30 plus half of the piercing damage,
    // rounded up; the high end is the plain sum. Basic 6 and piercing 3 give 0 + 2 and 9, shown as
    // 2-9.
    const int low = std::max((basic - 30) / 2, 0) + (piercing + 1) / 2, high = basic + piercing;
    if (low == high)
        std::snprintf(v, sizeof v, "%d", low);
    else
        std::snprintf(v, sizeof v, "%d-%d", low, high);
    // Points per upgrade level depend on the kind: 1 for kind 2, 15 for kind 3, 5 for kind 4 and 2
    // for the rest. Type 18 gets 3 more once row 0 has a level.
    int bonus = 0;
    if (weapons)
        bonus = kind == 2   ? level(p, 11) + (t == 18 && level(p, 0) != 0 ? 3 : 0)
                : kind == 3 ? level(p, 4) * 15
                : kind == 4 ? level(p, 6) * 5
                            : level(p, 10) * 2;
    hud_draw_stat_with_bonus(90, 415, v, bonus);
    std::snprintf(v, sizeof v, "%d", int(utype_attack_range[t]));
    hud_draw_stat_with_bonus(104, 416, v, t == 18 || t == 19 ? level(p, 2) : 0);
    label_right(88, 278, 417);
    std::snprintf(v, sizeof v, "%u", unsigned(utype_sight[t]));
    gfx_draw_text(FONT, 92, 278, v, 1);
    label_right(88, 292, 418);
    // Types above 57 show 0 without reading the speed table.
    std::snprintf(v, sizeof v, "%d", t > 57 ? 0 : int(utype_speed_rating[t]));
    gfx_draw_text(FONT, 92, 292, v, 1);
    if (kind == 1 && utype_magic[t]) {
        label_right(88, 308, 419);
        gfx_fill_rect(92, 309, 64, 10, 0);
        // Full mana, 255, fills 62 pixels, which leaves a one-pixel black border inside the 64 x
        // 10 box. The number is drawn last, over the bar.
        gfx_fill_rect(93, 310, u->mana * 62 / 255, 8, 252);
        std::snprintf(v, sizeof v, "%ld", long(u->mana));
        gfx_draw_text(FONT, 112, 307, v, 0);
    }
}

void hud_draw_info_panel() {
    const SpriteSheet *sheet = hud_panel_sheet();
    if (pc_ui.selection_count <= 0) {
        gfx_draw_frame(sheet, 0, 0, UI_PANEL_TOP, 0, nullptr);
        return;
    }
    if (pc_ui.selection_count > 1) {
        gfx_draw_frame(sheet, 1, 0, UI_PANEL_TOP, 0, nullptr);
        draw_grid();
        return;
    }
    const Unit &u = *pc_ui.selection[0];
    const int v = hud_unit_kind(u.type);
    // Must agree with production_panel in draw_one, because frame 3 is the background its progress
    // bar is drawn on.
    const bool production = u.owner == local_player &&
                            ((u.flags & UF_PRODUCING) || ((v >= 7 || v == 0) && !(u.state & US_COMPLETE)));
    gfx_draw_frame(sheet, production ? 3 : 1, 0, UI_PANEL_TOP, 0, nullptr);
    draw_one(u);
}
