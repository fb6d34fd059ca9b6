// The console status panel, read back from the picture: the status line and
// its timer, the panel's toggle, the resource bar, a group's icons, one
// unit's portrait, name, level, bars and statistics, the building layouts
// (a farm over its supply, a building under construction or training, a
// hall's rates), an enemy unit, and the level formulas and name split as
// tables of cases.
#include "tests/mapview_world.h"

#include <map>
#include <string>

#include "console/hud_text.h"
#include "console/panel.h"
#include "console/popup.h"
#include "console/text.h"
#include "engine/res.h"
#include "engine/stats.h"
#include "engine/utype.h"
#include "tests/fixtures/screentext.h"
#include "tests/fixtures/texttable.h"

using fx::TextGlyph;
using fx::TextRow;
using mv::px;
namespace r = fx::roster;

namespace {

constexpr uint16_t BG = 0x1234; // the screen before the panel is drawn
// The colour of the panel's frame and of the outlines around icons and bars.
constexpr uint16_t GREY = 26425;

// Expected texts are read from the same string table as the panel uses, so the tests check which
// string is shown and where, not its wording.
std::string ui(int id) {
    return fx::gfx_ui_string(id);
}

// Whether command icon `icon` is shown whole at (x, y), at its own size.
bool icon_shown(int icon, int x, int y) {
    // Compares every pixel and gives up at the first difference, so an icon partly covered by
    // something else does not count as shown. The mask drops the top bit, leaving the 15 colour
    // bits.
    const int p = fx::icon_picture(icon);
    for (int row = 0; row < fx::GFX_ICON_H; ++row)
        for (int col = 0; col < fx::GFX_ICON_W; ++col)
            if (px(x + col, y + row) != (fx::icon_colour(p, fx::icon_nibble(p, row, col)) & 0x7FFF))
                return false;
    return true;
}
// Probes three corners of a frame lying one pixel outside a 24 x 19 icon. For an icon at (24, 114)
// these are (23, 113), (48, 133) and (23, 133).
bool outlined(int x, int y) {
    return px(x - 1, y - 1) == GREY && px(x + 24, y + 19) == GREY && px(x - 1, y + 19) == GREY;
}
int icon_of(int type) {
    return unit_kind_row(type)->icon;
}
// The panel's background: the screen blended half with black.
uint16_t shade() {
    return mv::average(BG, 0);
}

// The view world with the HUD in a known state: graphics loaded, nothing selected, overlay on.
// Each test creates its own, since the HUD keeps its state in globals.
struct PanelWorld : mv::ViewWorld {
    PanelWorld() : mv::ViewWorld(32, {.font_palettes = true}) {
        // EXPECT and not ASSERT, because a fatal googletest assertion returns from the function
        // and cannot be used in a constructor.
        EXPECT_EQ(view_load_graphics(0), 0);
        hud_reset_selection();
        hud_overlay = 1;
    }
    // Resets first, so the panel is hidden and the single toggle is sure to show it. The reset
    // also clears the status message; tests that follow a message over time call redraw instead.
    void draw(std::vector<Unit *> units, bool panel = true) {
        hud_reset();
        if (panel) hud_toggle_panel();
        redraw(units);
    }
    // Repaints the whole screen before drawing, so nothing from the last picture can satisfy a
    // check. Each call also counts as one tick of the status message timer.
    void redraw(std::vector<Unit *> units) {
        gfx_fill_rect(0, 0, FB_W, FB_H, BG);
        hud_draw_panel(units.data(), int(units.size()), 0, 0);
    }
};

void set_levels(int owner, std::initializer_list<std::pair<int, int>> levels) {
    // Zeroes the owner's level in every upgrade first; levels set by an earlier case would
    // otherwise add to this one. The pairs are upgrade index and level.
    for (auto &row : eng_region2.players.upgrade_level) row[owner] = 0;
    for (auto [i, v] : levels) eng_region2.players.upgrade_level[i][owner] = uint8_t(v);
}

} // namespace

TEST(PanelStatusLine, MessageTimerReplaceClearAndPrompt) {
    PanelWorld w;
    w.draw({}, false);
    EXPECT_EQ(TextRow(216).from(24), "") << "no message after a reset";
    hud_message(42);
    // The message must be on each of the 420 pictures, and the next redraw is the first without
    // it. Time is counted in pictures drawn.
    for (int t = 0; t < HUD_MESSAGE_TICKS; ++t) {
        w.redraw({});
        ASSERT_EQ(TextRow(216).from(24), ui(42)) << "tick " << t;
    }
    w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "") << "420 drawn ticks later the line is gone";
    hud_message(42);
    // Uses up 100 ticks of the first message. If the replacement kept the old timer it would
    // vanish after 320 more, but the check comes after a full 420.
    for (int t = 0; t < 100; ++t) w.redraw({});
    hud_message(43);
    for (int t = 0; t < HUD_MESSAGE_TICKS; ++t) w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), ui(43)) << "a new message restarts the timer";
    EXPECT_EQ(TextRow(216).palette_at(24), 0);
    hud_message(44);
    // -1 means "no message" and takes down the one set just before, which was never drawn.
    hud_message(-1);
    w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "");
    hud_message(45);
    hud_reset();
    w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "") << "a reset clears it";

    // The target prompt: string 67 of the names table, empty while it is missing.
    hud_message(46);
    // The lookup finds no string, and that must clear message 46 and not leave it standing.
    hud_msg_set_from_table();
    w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "");
    // 68 strings, so that index 67 exists as the last one.
    std::vector<std::string> names(68, "x");
    names[67] = "pick";
    std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries({.font_palettes = true});
    e[4040] = fx::text_table(names);
    // The archives in use are closed before the new one is mounted. The text tables and graphics
    // are then loaded again, in that order, because both still come from the old set.
    res_close_all();
    fx::MountedArchive art(e);
    ASSERT_TRUE(art.ok());
    text_reload_tables(); // the missing entry is remembered until the tables reload
    ASSERT_EQ(view_load_graphics(0), 0);
    hud_msg_set_from_table();
    // The prompt runs on the same timer as a message: there on picture 420, gone on 421.
    for (int t = 0; t < HUD_MESSAGE_TICKS; ++t) w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "pick");
    w.redraw({});
    EXPECT_EQ(TextRow(216).from(24), "");
}

TEST(PanelToggle, KeyIToggleHideAndReset) {
    PanelWorld w;
    Unit *s = mv::place(r::SOLDIER, 5, 5, 0);
    hud_reset();
    // Draws a new picture for each question, then looks at a frame corner and at a shaded point
    // inside, so a frame without its background would not pass.
    auto shown = [&] {
        w.redraw({s});
        return px(7, 107) == GREY && px(100, 200) == shade();
    };
    EXPECT_FALSE(shown()) << "hidden at start";
    InputFrame key{};
    key.x = 160;
    key.y = 120;
    key.key = 'i';
    int32_t cam_x = 0, cam_y = 0;
    // The same key frame is passed twice, and each pass counts as a press, so the second one hides
    // the panel again.
    hud_input_tick(&key, &cam_x, &cam_y);
    EXPECT_TRUE(shown()) << "'i' shows it";
    hud_input_tick(&key, &cam_x, &cam_y);
    EXPECT_FALSE(shown()) << "'i' again hides it";
    hud_toggle_panel();
    EXPECT_TRUE(shown());
    hud_hide_panel();
    EXPECT_FALSE(shown());
    // A second hide tells this call apart from a toggle, which would have brought the panel back.
    hud_hide_panel();
    EXPECT_FALSE(shown()) << "hiding stays hidden";
    hud_toggle_panel();
    hud_reset();
    EXPECT_FALSE(shown()) << "a reset hides it";
    hud_toggle_panel();
    // The panel is switched on here but has nothing selected, so the screen below it must stay
    // untouched.
    w.redraw({});
    EXPECT_EQ(px(7, 107), BG) << "no panel without a selection";
}

TEST(PanelResourceBar, StocksOfTheLocalPlayerWhileTheOverlayShows) {
    PanelWorld w;
    // All four amounts differ, so a swapped column or the wrong player's stock would show up.
    player_gold[0] = 1234;
    player_lumber[0] = 56;
    player_oil[0] = 0;
    player_gold[1] = 999;
    // The panel stays off: the resource bar depends on hud_overlay and not on the panel's toggle.
    w.draw({}, false);
    const TextRow row(24);
    EXPECT_EQ(row.from(92), "1234");
    EXPECT_EQ(row.from(164), "56");
    EXPECT_EQ(row.from(234), "0");
    EXPECT_EQ(row.palette_at(92), 2);
    EXPECT_EQ(px(0, 8), fx::terrain_colour(1)) << "panel art frame 0";
    EXPECT_EQ(px(160, 8), fx::terrain_colour(2)) << "panel art frame 1";
    // The bar follows local_player at each draw. It is set back right after, so the overlay check
    // below is made for player 0.
    local_player = 1;
    w.redraw({});
    EXPECT_EQ(TextRow(24).from(92), "999");
    local_player = 0;
    hud_overlay = 0;
    w.redraw({});
    EXPECT_EQ(TextRow(24).from(92), "");
    EXPECT_EQ(px(0, 8), BG);
}

TEST(PanelGroup, NineUnitsInTwoFullRowsAndOneMore) {
    PanelWorld w;
    std::vector<Unit *> units;
    for (int k = 0; k < 9; ++k)
        units.push_back(mv::place(k % 3 == 0 ? r::WORKER : r::SOLDIER, 2 + 2 * k, 5, 0));
    units[5]->type = 48; // a type without an icon leaves its place empty
    w.draw(units);
    EXPECT_EQ(px(7, 107), GREY);
    EXPECT_EQ(px(168, 224), GREY);
    EXPECT_EQ(px(8, 108), shade());
    for (int i = 0; i < 9; ++i) {
        // Four icons to a row, 32 pixels apart across and 28 down. Unit 5 falls at (56, 142) and
        // unit 8 alone in the third row at (24, 170).
        const int x = 24 + 32 * (i % 4), y = 114 + 28 * (i / 4);
        if (i == 5) {
            EXPECT_EQ(px(x + 5, y + 5), shade()) << "empty place";
            // The missing icon has no outline either, and the units after it keep their places;
            // nothing moves up to fill the gap.
            EXPECT_EQ(px(x - 1, y - 1), shade());
            continue;
        }
        EXPECT_TRUE(icon_shown(icon_of(units[i]->type), x, y)) << i;
        EXPECT_TRUE(outlined(x, y)) << i;
    }
    EXPECT_EQ(px(56 + 5, 170 + 5), shade()) << "the third row holds one icon";
    EXPECT_EQ(TextRow(120).from(52), "") << "no name for a group";
}

TEST(PanelOneUnit, OwnSoldierCasterAndEnemy) {
    PanelWorld w;
    Unit *s = mv::place(r::SOLDIER, 5, 5, 0);
    const int t = s->type;
    // The type's numbers are set by hand so that the texts below do not depend on the fixture's
    // own unit data.
    utype_hit_points[t] = 60;
    s->hp = 30;
    utype_weapons_upgradable[t] = 1;
    utype_armor_upgradable[t] = 1;
    utype_armor[t] = 2;
    utype_basic_damage[t] = 9;
    utype_piercing_damage[t] = 3;
    utype_attack_range[t] = 1;
    utype_sight[t] = 4;
    utype_speed_rating[t] = 10;
    utype_magic[t] = 0;
    set_levels(0, {{10, 2}, {8, 1}});
    w.draw({s});
    EXPECT_TRUE(icon_shown(icon_of(t), 16, 116));
    EXPECT_TRUE(outlined(16, 116));
    EXPECT_EQ(TextRow(120).from(52), ui(unit_kind_row(t)->name_id));
    const TextRow level(132);
    // Receives the x where the label ends. The caster and the enemy below reuse it, as the label
    // in front of their level is the same.
    int pen = 0;
    EXPECT_EQ(level.from(61, &pen), ui(413));
    EXPECT_EQ(level.from(pen + 8), "4") << "1 + weapons 2 + armour 1, 8 pixels after the label";
    // Health: half of 60, colour 2 of the five.
    EXPECT_EQ(px(17, 144), 660);
    EXPECT_EQ(px(17 + 40 - 1, 150), 660);
    EXPECT_EQ(px(17 + 40, 150), 0);
    EXPECT_EQ(px(15, 142), GREY);
    EXPECT_EQ(px(98, 152), GREY);
    EXPECT_EQ(TextRow(144).from(32), "30/60");
    // Statistics, with their bonuses in palette 1.
    const TextRow armour(164), damage(172), range(180), sight(188), speed(196);
    EXPECT_EQ(armour.ending(90), ui(414));
    // The base armour of 2, then 2 for each armour level, here one.
    EXPECT_EQ(armour.from(90), "2+2");
    EXPECT_EQ(damage.ending(90), ui(415));
    // The upper end is basic plus piercing damage, 9 + 3 = 12. The bonus is 2 for each of the two
    // weapons levels.
    EXPECT_EQ(damage.from(90), "2-12+4");
    EXPECT_EQ(range.from(90), "1") << "no range bonus for this type";
    EXPECT_EQ(sight.from(90), "4");
    EXPECT_EQ(speed.from(90), "10");
    EXPECT_EQ(speed.ending(90), ui(418));
    EXPECT_EQ(TextRow(204).ending(90), "") << "no mana line without magic";
    // The bonus is in palette 1, the value in 0.
    const TextRow d(172);
    // The bonus starts wherever the value before it ends, so its x is searched for. The -1 makes
    // the assertion below stop the test if no plus sign was drawn.
    int plus = -1;
    for (const TextGlyph &g : d.glyphs)
        if (g.ch == '+') plus = g.x;
    ASSERT_GE(plus, 0);
    EXPECT_EQ(d.palette_at(plus), 1);
    EXPECT_EQ(d.palette_at(90), 0);

    // A caster of kind 1: level with its researches, and the mana bar.
    Unit *c = mv::place(r::CASTER_WARDS, 9, 5, 0);
    utype_magic[c->type] = 1;
    utype_weapons_upgradable[c->type] = 0;
    utype_armor_upgradable[c->type] = 0;
    // Both upgrade flags are off for this type, so the level can come from researches alone: 1
    // plus bits 4 and 9 makes 3.
    player_researched[0] = (1u << 4) | (1u << 9) | (1u << 5);
    c->mana = 30;
    w.draw({c});
    EXPECT_EQ(TextRow(132).from(pen + 8), "3") << "bits 4 and 9 count, bit 5 does not";
    EXPECT_EQ(TextRow(204).ending(90), ui(419));
    EXPECT_EQ(TextRow(204).from(98), "30");
    EXPECT_EQ(px(91, 206), 32129);
    // 30 mana colours five pixels, 91 to 95. The rest stays black up to 133, just inside the
    // frame.
    EXPECT_EQ(px(91 + 5 - 1, 206), 32129);
    EXPECT_EQ(px(91 + 5, 206), 0);
    EXPECT_EQ(px(133, 206), 0);
    EXPECT_EQ(px(134, 206), GREY);
    EXPECT_EQ(px(89, 203), GREY);

    // An enemy: portrait, name and level only.
    Unit *e = mv::place(r::SOLDIER + 1, 5, 9, 1);
    // Player 1 has weapons level 1, giving 2. Player 0 still has level 2 from above, so reading
    // the local player's upgrades would give 3 or more.
    set_levels(1, {{10, 1}});
    utype_weapons_upgradable[e->type] = 1;
    e->hp = 10;
    w.draw({e});
    EXPECT_TRUE(icon_shown(icon_of(e->type), 16, 116));
    EXPECT_EQ(TextRow(120).from(52), ui(unit_kind_row(e->type)->name_id));
    EXPECT_EQ(TextRow(132).from(pen + 8), "2") << "the owner's levels";
    EXPECT_EQ(px(17, 146), shade()) << "no health bar";
    EXPECT_EQ(px(15, 142), shade());
    for (int y : {164, 172, 180, 188, 196}) EXPECT_EQ(TextRow(y).ending(90), "") << y;

    // Hit points of 10000 or more hide the health bar; 1000 moves the text left.
    utype_hit_points[t] = 20000;
    s->hp = 10000;
    w.draw({s});
    EXPECT_EQ(px(17, 146), shade());
    EXPECT_EQ(px(15, 142), shade());
    utype_hit_points[t] = 2000;
    s->hp = 1000;
    w.draw({s});
    EXPECT_EQ(TextRow(144).from(26), "1000/2000");
    EXPECT_EQ(px(17, 146), 660) << "2 of 4 quarters";
    // The maximum is still 2000, yet the text is back at 32: its start depends on the current hit
    // points having four digits.
    s->hp = 999;
    w.draw({s});
    EXPECT_EQ(TextRow(144).from(32), "999/2000");
}

TEST(PanelOneUnit, StatisticsBonusesByKind) {
    PanelWorld w;
    // The type selects the row in the unit tables, while the kind is passed to the drawing call
    // and selects the upgrades that count. The three lines are the texts expected from x 90.
    struct Case {
        const char *what;
        int type, kind, basic, piercing;
        bool weapons, armour;
        std::initializer_list<std::pair<int, int>> levels;
        const char *armour_line, *damage_line, *range_line;
    };
    // Bonuses per level differ by kind: kind 1 gets 2 armour a level, so level 3 reads "1+6"; kind
    // 3 gets 15 damage, so level 2 reads "+30"; kind 4 gets 5 of either. With the same levels,
    // type 18 has 3 more bonus damage than type 19. Equal damage ends shrink to one number, and a
    // zero bonus is not written.
    const Case cases[] = {
        {"kind 1", 0, 1, 9, 3, true, true, {{10, 2}, {8, 3}}, "1+6", "2-12+4", "1"},
        {"kind 1 without upgrades", 0, 1, 40, 0, false, false, {{10, 2}, {8, 3}}, "1", "5-40", "1"},
        {"kind 1 equal ends", 0, 1, 0, 0, true, false, {{10, 1}}, "1", "0+2", "1"},
        {"kind 2, type 18 with level 0",
         18,
         2,
         8,
         2,
         true,
         true,
         {{11, 2}, {0, 1}, {2, 3}, {8, 1}},
         "1+2",
         "1-10+5",
         "1+3"},
        {"kind 2, type 19", 19, 2, 8, 2, true, false, {{11, 2}, {0, 1}, {2, 3}}, "1", "1-10+2", "1+3"},
        {"kind 3", 4, 3, 31, 1, true, true, {{4, 2}, {8, 1}}, "1+2", "1-32+30", "1"},
        {"kind 4 with armour", 26, 4, 10, 0, true, true, {{6, 1}, {7, 2}}, "1+10", "0-10+5", "1"},
        {"kind 4 without armour: no line", 26, 4, 10, 0, true, false, {{6, 1}, {7, 2}}, "", "0-10+5", "1"},
        {"kind 5", 28, 5, 0, 0, false, true, {{7, 1}}, "1+5", "0", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A bare unit that is never placed on the map: type and owner are enough for the
        // statistics, and the rest comes from the tables filled in below.
        Unit u{};
        u.type = uint8_t(c.type);
        u.owner = 0;
        utype_armor[c.type] = 1;
        utype_attack_range[c.type] = 1;
        utype_basic_damage[c.type] = uint8_t(c.basic);
        utype_piercing_damage[c.type] = uint8_t(c.piercing);
        // Both flags are written for every case, as several cases share a type and would inherit
        // the flags of the one before.
        utype_weapons_upgradable[c.type] = c.weapons;
        utype_armor_upgradable[c.type] = c.armour;
        set_levels(0, c.levels);
        // The statistics are drawn directly here, not through redraw, so the last case's text has
        // to be wiped first.
        gfx_fill_rect(0, 0, FB_W, FB_H, BG);
        hud_draw_unit_stats(&u, c.kind);
        EXPECT_EQ(TextRow(164).from(90), c.armour_line);
        EXPECT_EQ(TextRow(172).from(90), c.damage_line);
        EXPECT_EQ(TextRow(180).from(90), c.range_line);
    }
}

TEST(PanelBuildings, FarmOverItsSupplyConstructionTrainingAndRates) {
    PanelWorld w;
    Unit *farm = mv::place(r::FARM, 5, 5, 0);
    // Six units less the one that eats nothing makes a use of 5, one more than the supply.
    player_food_supply[0] = 4;
    player_unit_count[0] = 6;
    stats_kind_counter(56)[0] = 1; // one unit of the types that eat nothing
    w.draw({farm});
    EXPECT_TRUE(icon_shown(icon_of(r::FARM), 16, 116));
    EXPECT_EQ(TextRow(120).from(52), ui(unit_kind_row(r::FARM)->name_id));
    EXPECT_EQ(TextRow(132).from(61), "") << "buildings show no level";
    EXPECT_EQ(px(17, 146), 640) << "its health bar, full";
    const TextRow supply(172), use(180);
    EXPECT_EQ(TextRow(160).centred(84, ui(421)), ui(421));
    EXPECT_EQ(supply.ending(90), ui(422));
    EXPECT_EQ(supply.from(90), "4");
    EXPECT_EQ(supply.palette_at(90), 1) << "use 5 over supply 4";
    EXPECT_EQ(use.ending(90), ui(423));
    EXPECT_EQ(use.from(90), "5");
    EXPECT_EQ(use.palette_at(90), 0);
    // Supply equal to use is enough; the warning palette needs use to be strictly greater.
    player_food_supply[0] = 5;
    w.draw({farm});
    EXPECT_EQ(TextRow(172).palette_at(90), 0) << "use within the supply";

    // Under construction: the progress bar instead of hit points, nothing below it.
    Unit *barracks = mv::place(r::BARRACKS, 10, 5, 0);
    barracks->state &= uint16_t(~US_COMPLETE);
    // For an unfinished building the mana field holds its progress. 150 colours 50 pixels, 17 to
    // 66.
    barracks->mana = 150;
    w.draw({barracks});
    EXPECT_EQ(TextRow(144).from(18), ui(436));
    EXPECT_EQ(px(60, 147), 576);
    EXPECT_EQ(px(17 + 50 - 1, 150), 576);
    EXPECT_EQ(px(17 + 50, 150), 0);
    EXPECT_EQ(px(15, 143), GREY);
    EXPECT_EQ(px(103, 152), GREY);
    // Hit points would start at x 32, while the label of the progress bar starts at 18, so the two
    // cannot be confused.
    EXPECT_EQ(TextRow(144).from(32), "") << "no hit points";
    EXPECT_EQ(TextRow(172).ending(104), "");

    // Complete and training: the bar and what it trains.
    barracks->state |= US_COMPLETE;
    barracks->flags |= UF_PRODUCING;
    // Production kind 0 is training, and the item is then a unit type. Mana serves as the progress
    // here too.
    barracks->prod_kind = 0;
    barracks->prod_item = r::SOLDIER;
    barracks->mana = 30;
    w.draw({barracks});
    EXPECT_EQ(TextRow(144).from(18), ui(436));
    EXPECT_EQ(TextRow(172).ending(104), ui(424));
    EXPECT_TRUE(icon_shown(icon_of(r::SOLDIER), 108, 172));
    EXPECT_EQ(px(107, 171), GREY);
    EXPECT_EQ(px(132, 191), GREY);
    // An upgrade in progress shows the upgrade's icon; this kind names no label for it.
    barracks->prod_kind = 1;
    barracks->prod_item = 5;
    upgrade_icon[5] = 77;
    w.draw({barracks});
    EXPECT_EQ(TextRow(172).ending(104), "");
    EXPECT_FALSE(icon_shown(77, 108, 172));

    // A hall: its gathering rates with the bonuses of the owner's buildings.
    Unit *hall = mv::place(r::TOWN_HALL, 20, 5, 0);
    // With counters 88, 76 and 84 at 1, 0 and 2, the three rate lines read 100+10, 100 and 100+25.
    // A rate without a bonus is written without a plus sign.
    stats_kind_counter(88)[0] = 1;
    stats_kind_counter(76)[0] = 0;
    stats_kind_counter(84)[0] = 2;
    w.draw({hall});
    EXPECT_EQ(TextRow(160).centred(84, ui(429)), ui(429));
    EXPECT_EQ(TextRow(176).ending(90), ui(430));
    EXPECT_EQ(TextRow(176).from(90), "100+10");
    EXPECT_EQ(TextRow(184).from(90), "100");
    EXPECT_EQ(TextRow(192).from(90), "100+25");
    // Counter 88 is still 1, so with both set the first rate's bonus is 20 in total.
    stats_kind_counter(90)[0] = 1;
    w.draw({hall});
    EXPECT_EQ(TextRow(176).from(90), "100+20");
    // Upgrading, the hall shows the upgrade's icon under label 425.
    hall->flags |= UF_PRODUCING;
    hall->prod_kind = 1;
    hall->prod_item = 5;
    w.draw({hall});
    EXPECT_EQ(TextRow(172).ending(104), ui(425));
    EXPECT_TRUE(icon_shown(77, 108, 172));
    // While the hall is upgrading, the production display takes the place of the rates.
    EXPECT_EQ(TextRow(176).from(90), "");
}

TEST(PanelBuildings, ProgressLabelAndIconByKind) {
    PanelWorld w;
    upgrade_icon[7] = 90;
    struct Case {
        int type, prod_kind, prod_item;
        int label;    // -1: none
        // Tells how to read the x: with left set the label starts there, otherwise it ends there.
        int at, left; // label start (left) or end
        int icon;     // -1: none
    };
    // The rows pair building types with what they may be making, since each kind of building
    // accepts some production kinds and ignores others. In the type upgrade row the item is 184,
    // and 184 mod 110 gives type 74.
    const Case cases[] = {
        {60, 0, r::SOLDIER, 424, 104, 0, 2}, // kind 8 training
        {60, 2, 7, -1, 0, 0, -1},            // kind 8 shows only training
        {62, 2, 7, 427, 16, 1, 90},          // kind 9: a research's upgrade icon
        {64, 1, 7, 425, 104, 0, 90},         // kind 10
        {74, 0, r::WORKER, 424, 104, 0, 0},  // kind 11 training
        {74, 3, 110 + 74, 425, 104, 0, 74},  // a type upgrade: the type's icon, the item taken mod 110
        {76, 1, 7, 425, 16, 1, 90},          // kind 12
        {78, 1, 7, 425, 16, 1, 90},          // kind 13
        {80, 0, 2, 424, 104, 0, 0},          // kind 14 training
        {80, 2, 7, 427, 16, 1, 90},          // kind 14 researching
        {72, 0, 54, 424, 104, 0, -1},        // an item without an icon: only the label
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " production " << c.prod_kind);
        Unit u{};
        u.type = uint8_t(c.type);
        u.owner = 0;
        // Without US_COMPLETE the panel would show the building as under construction, with no
        // production label at all.
        u.state = US_COMPLETE;
        u.flags = UF_PRODUCING;
        u.prod_kind = uint8_t(c.prod_kind);
        u.prod_item = uint8_t(c.prod_item);
        w.draw({&u});
        const TextRow row(172);
        if (c.label < 0) {
            EXPECT_TRUE(row.glyphs.empty());
        } else if (c.left) {
            EXPECT_EQ(row.from(c.at), ui(c.label));
        } else {
            EXPECT_EQ(row.ending(c.at), ui(c.label));
        }
        // 74 in the icon column stands for the icon of type 74, which is looked up here; other
        // values are icon numbers as they are.
        const int icon = c.icon == 74 ? icon_of(74) : c.icon;
        if (icon >= 0) {
            EXPECT_TRUE(icon_shown(icon, 108, 172));
            EXPECT_EQ(px(107, 171), GREY);
        } else {
            // With no icon there must be no outline either, so its corner still shows the panel's
            // shade.
            EXPECT_EQ(px(107, 171), shade());
        }
    }
}

TEST(PanelTransport, PassengersOrStatistics) {
    PanelWorld w;
    Unit t{};
    t.type = r::TRANSPORT;
    t.owner = 0;
    t.state = US_COMPLETE;
    // Seats hold unit slots, and a free one is marked by SEAT_EMPTY. They are filled explicitly,
    // without relying on the zeroes from Unit{}.
    for (uint16_t &seat : t.passengers) seat = SEAT_EMPTY;
    Unit *a = mv::place(r::WORKER, 5, 5, 0), *b = mv::place(r::SOLDIER, 7, 5, 0);
    Unit *c = mv::place(r::CASTER, 9, 5, 0), *d = mv::place(r::SOLDIER, 11, 5, 0);
    // Seats 1 and 4 are left free on purpose. The icons close up in seat order, so the unit in
    // seat 5 is drawn as the fourth.
    t.passengers[0] = uint16_t(unit_slot(a));
    t.passengers[2] = uint16_t(unit_slot(b));
    t.passengers[3] = uint16_t(unit_slot(c));
    t.passengers[5] = uint16_t(unit_slot(d));
    w.draw({&t});
    const int xs[3] = {28, 72, 116};
    const Unit *in[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        // Three icons to a row: the fourth starts the second row at (28, 196).
        EXPECT_TRUE(icon_shown(icon_of(in[i]->type), xs[i % 3], 168 + 28 * (i / 3))) << i;
        EXPECT_TRUE(outlined(xs[i % 3], 168 + 28 * (i / 3))) << i;
    }
    // The passengers use the space of the statistics, so the armour label must be missing while
    // anyone is aboard.
    EXPECT_EQ(TextRow(164).ending(90), "");
    for (uint16_t &seat : t.passengers) seat = SEAT_EMPTY;
    w.draw({&t});
    EXPECT_EQ(TextRow(164).ending(90), ui(414)) << "empty: the statistics";
    EXPECT_FALSE(icon_shown(icon_of(r::WORKER), 28, 168));
}

TEST(PanelLevel, FormulasByKind) {
    PanelWorld w;
    struct Case {
        const char *what;
        int type;
        bool weapons, armour;
        // Levels that should not count are mixed in. Kind 2 adds indexes 0, 1, 2, 3 and 11 and its
        // armour at 8: 1 + 5 + 2 = 8, with the 5 at index 10 ignored. Kind 4 always adds index 5
        // but needs the upgrade flags for 6 and 7, giving 7 with them and 2 without.
        std::initializer_list<std::pair<int, int>> levels;
        // One bit per research. 0x3D0 is bits 4, 6, 7, 8 and 9, five that count for type 10, so
        // its level is 1 + 5 = 6; the added 0x20 is bit 5 and must change nothing. Types 12 and 13
        // get one more on top, so they show 2 with no research.
        uint32_t researched;
        // Units that have a level start at 1. Kind 0 and buildings give 0.
        int level;
    };
    const Case cases[] = {
        {"kind 1 plain", 0, false, false, {{10, 3}, {8, 2}}, 0, 1},
        {"kind 1 upgradable", 0, true, true, {{10, 3}, {8, 2}}, 0, 6},
        {"kind 1 weapons only", 1, true, false, {{10, 3}, {8, 2}}, 0, 4},
        {"type 10 researches", 10, false, false, {}, 0x3D0 | 0x20, 6},
        {"type 11 researches",
         11,
         false,
         false,
         {},
         (1u << 13) | (1u << 15) | (1u << 16) | (1u << 17) | (1u << 19) | (1u << 14),
         6},
        {"type 12: bits 1 and 3, plus one", 12, false, false, {}, (1u << 1) | (1u << 3) | (1u << 2), 4},
        {"type 12 without researches", 12, false, false, {}, 0, 2},
        {"type 13: bits 11 and 18, plus one", 13, false, false, {}, (1u << 11) | (1u << 18), 4},
        {"kind 2", 8, false, true, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {11, 1}, {8, 2}, {10, 5}}, 0, 8},
        {"kind 2 without armour", 9, false, false, {{0, 1}, {11, 1}, {8, 2}}, 0, 3},
        {"kind 3", 4, true, true, {{4, 3}, {10, 5}}, 0, 4},
        {"kind 4", 26, true, true, {{5, 1}, {6, 2}, {7, 3}}, 0, 7},
        {"kind 4 without upgrades", 27, false, false, {{5, 1}, {6, 2}, {7, 3}}, 0, 2},
        {"kind 5", 28, false, false, {{5, 1}, {7, 2}, {6, 4}}, 0, 4},
        {"kind 6", 34, true, true, {{5, 1}, {10, 2}}, 0, 1},
        {"kind 0", 48, true, true, {{10, 2}}, 0, 0},
        {"a building", r::FARM, true, true, {{10, 2}}, 0, 0},
    };
    for (const Case &c : cases) {
        Unit u{};
        u.type = uint8_t(c.type);
        // Neither the local player nor one used by the other tests, so reading a fixed player's
        // upgrades would give the wrong level.
        u.owner = 2;
        utype_weapons_upgradable[c.type] = c.weapons;
        utype_armor_upgradable[c.type] = c.armour;
        set_levels(2, c.levels);
        player_researched[2] = c.researched;
        EXPECT_EQ(hud_unit_level(&u), c.level) << c.what;
    }
    Unit other{};
    other.type = 0;
    other.owner = 3;
    set_levels(3, {});
    utype_weapons_upgradable[0] = 1;
    // Set last, so that player 2 has a high level while player 3 has none. Only the unit's own
    // player may count, which leaves the basic 1.
    set_levels(2, {{10, 4}});
    EXPECT_EQ(hud_unit_level(&other), 1) << "the unit's own owner counts";
}

TEST(PanelName, SplitIntoLines) {
    PanelWorld w; // the fixture font: 'a' advances 4, 'A' 7, '-' 8, a space 5
    const std::string a = "a", A = "A";
    // Builds names by letter count, which makes their width easy to work out: 26 times 'a' is 104
    // pixels.
    auto rep = [](const std::string &s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char *what;
        std::string name, line1, line2;
        // The number of lines the name is laid out for, which can be 2 with an empty second line:
        // 27 times 'a' reaches the full width of 108 without needing a break.
        int lines;
    };
    // A line is 108 pixels. A broken word leaves room for its hyphen: 25 'a' and '-' make exactly
    // 108, and 14 'A' and '-' make 106, where a fifteenth would give 113. The second line takes
    // letters while it is still under 108, so 5 'a', a space and 21 'a' end at 109, having stood
    // at 105 before the last one.
    const Case cases[] = {
        {"short", "aaaa", "aaaa", "", 1},
        {"empty", "", "", "", 1},
        {"just under the one-line width", rep(a, 26), rep(a, 26), "", 1},
        {"one word at the line width: no hyphen", rep(a, 27), rep(a, 27), "", 2},
        {"two words", rep(a, 10) + " " + rep(a, 20), rep(a, 10), rep(a, 20), 2},
        {"second line cut at its end", rep(a, 10) + " " + rep(a, 40), rep(a, 10), rep(a, 27), 2},
        {"a long word broken with a hyphen", rep(a, 30), rep(a, 25) + "-", rep(a, 5), 2},
        {"broken word, the rest cut", rep(a, 30) + " " + rep(a, 40), rep(a, 25) + "-",
         rep(a, 5) + " " + rep(a, 21), 2},
        {"wide letters", rep(A, 17), rep(A, 14) + "-", rep(A, 3), 2},
    };
    for (const Case &c : cases) {
        // One size is passed for both buffers, so they must be equally long.
        char l1[HUD_NAME_MAX], l2[HUD_NAME_MAX];
        EXPECT_EQ(hud_name_lines(c.name.c_str(), l1, l2, sizeof l1), c.lines) << c.what;
        EXPECT_EQ(std::string(l1), c.line1) << c.what;
        EXPECT_EQ(std::string(l2), c.line2) << c.what;
    }
    // Drawn: line 1 at y 112, line 2 at y 120, both from x 52.
    std::vector<std::string> s;
    // Copies the real strings and replaces a single one, so the other labels on the panel stay as
    // they were.
    for (int i = 0; i < 500; ++i) s.push_back(ui(i));
    s[1] = rep(a, 30); // the name of type 0
    std::map<uint32_t, fx::Bytes> e = fx::gfx_set_entries({.font_palettes = true});
    e[RES_TEXT_UI] = fx::text_table(s);
    // As with the prompt, the old archives are closed first and both text and graphics reloaded
    // after mounting, or the panel would keep showing the old name.
    res_close_all();
    fx::MountedArchive art(e);
    ASSERT_TRUE(art.ok());
    text_reload_tables();
    ASSERT_EQ(view_load_graphics(0), 0);
    Unit *u = mv::place(r::SOLDIER, 5, 5, 0);
    w.draw({u});
    EXPECT_EQ(TextRow(112).from(52), rep(a, 25) + "-");
    EXPECT_EQ(TextRow(120).from(52), rep(a, 5));
}
