// The console command pop-up: the command icons of the graphics set (what
// the loader refuses, each icon through its map entry, scaled and clipped),
// the buttons collected for a selection, every button kind as the exact
// commands it posts, and the build list's accessors.
#include "tests/mapview_world.h"

#include <cstring>
#include <functional>
#include <string>

#include "console/bq.h"
#include "console/popup.h"
#include "engine/btn.h"
#include "engine/cmd.h"
#include "engine/hooks.h"
#include "engine/prod.h"
#include "engine/snd.h"
#include "engine/spell.h"
#include "engine/utype.h"

using mv::px;
namespace r = fx::roster;

namespace {

struct Posted {
    uint32_t type;
    std::vector<uint8_t> payload;
    bool operator==(const Posted &) const = default;
};
std::vector<Posted> posted;
std::vector<int32_t> sounds;
void record(uint32_t type, const void *payload, uint64_t length) {
    const auto *b = static_cast<const uint8_t *>(payload);
    posted.push_back({type, b ? std::vector<uint8_t>(b, b + length) : std::vector<uint8_t>{}});
}
void record_sound(int32_t sound) {
    sounds.push_back(sound);
}

std::string show(const std::vector<Posted> &cmds) {
    std::string s;
    char buf[8];
    for (const Posted &p : cmds) {
        s += "C" + std::to_string(p.type) + " ";
        for (uint8_t v : p.payload) {
            std::snprintf(buf, sizeof buf, "%02x", v);
            s += buf;
        }
        s += "; ";
    }
    return s;
}

Posted bare(uint32_t type) {
    return {type, {}};
}
Posted order(int x, int y, int target, int action) {
    const uint16_t t = target < 0 ? 0xFFFF : uint16_t(target);
    return {CMD_ORDER,
            {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), uint8_t(t), uint8_t(t >> 8),
             uint8_t(action), 0}};
}
Posted produce(int kind, int item, const Unit *u) {
    const int s = unit_slot(u);
    return {CMD_PRODUCE, {uint8_t(kind), uint8_t(item), uint8_t(s), uint8_t(s >> 8)}};
}
Posted build(int col, int row, int type) {
    return {CMD_BUILD, {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(type), 0}};
}

// The roster world with the set loaded, player 0's worker, soldier, caster
// and hall and player 1's soldier; commands and sounds recorded, unit voices
// off (a test that wants them turns them on).
struct PopupWorld : mv::ViewWorld {
    Unit *worker, *soldier, *caster, *hall, *enemy;
    int32_t cam_x = 0, cam_y = 0;

    PopupWorld() {
        EXPECT_EQ(view_load_graphics(0), 0);
        worker = mv::place(r::WORKER, 5, 5, 0);
        soldier = mv::place(r::SOLDIER, 8, 5, 0);
        caster = mv::place(r::CASTER, 10, 5, 0);
        hall = mv::place(r::TOWN_HALL, 12, 2, 0);
        enemy = mv::place(r::SOLDIER + 1, 8, 9, 1);
        player_food_supply[0] = 20;
        command_hook = record;
        snd_played_hook = record_sound;
        sound_enable_voices = 0;
        hud_reset_selection();
        posted.clear();
        sounds.clear();
    }
    ~PopupWorld() { snd_played_hook = nullptr; }
    // The interface's selection (bits set, nothing posted), and one input
    // tick without input, which takes it as the button context.
    void select(std::initializer_list<Unit *> units) {
        hud_reset_selection();
        for (Unit *u : units) {
            hud_selection.units[hud_selection.count++] = u;
            u->state |= US_SELECTED;
        }
        tick({});
        posted.clear();
        sounds.clear();
    }
    int tick(const InputFrame &f) {
        InputFrame in = f;
        return hud_order_input_tick(&in, hud_selection.units, hud_selection.count, cam_x, cam_y);
    }
    std::vector<const CommandButton *> buttons() {
        const CommandButton *b[HUD_POPUP_SLOTS];
        hud_collect_buttons(b);
        return {b, b + HUD_POPUP_SLOTS};
    }
};

const CommandButton *list_button(int set, int i) {
    int n = 0;
    const CommandButton *l = btn_unit_buttons(set, &n);
    return l && i < n ? &l[i] : nullptr;
}

// The colour the fixture's icon shows at picture pixel (row, col).
uint16_t icon_px(int icon, int row, int col) {
    const int p = fx::icon_picture(icon);
    return uint16_t(fx::icon_colour(p, fx::icon_nibble(p, row, col)) & 0x7FFF);
}

// Pixels of the w x h icon at (x, y) that differ from the rule (those off the
// screen are not looked at); `blank` counts them against a cleared screen.
int icon_mismatches(int icon, int x, int y, int w, int h, bool blank = false) {
    int wrong = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int sx = x + col, sy = y + row;
            if (sx < 0 || sx >= FB_W || sy < 0 || sy >= FB_H) continue;
            const uint16_t want = blank ? 0x1234 : icon_px(icon, row * 19 / h, col * 24 / w);
            if (px(sx, sy) != want) ++wrong;
        }
    return wrong;
}

void clear_screen() {
    gfx_fill_rect(0, 0, FB_W, FB_H, 0x1234);
}

int pixels_changed() {
    int n = 0;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) n += px(x, y) != 0x1234;
    return n;
}

std::map<uint32_t, fx::Bytes> icon_entries() {
    return {{fx::GFX_SET_BASE + 12, fx::icon_map_entry()},
            {fx::GFX_SET_BASE + 13, fx::icon_picture_entry()},
            {fx::GFX_SET_BASE + 14, fx::icon_palette_entry()}};
}

} // namespace

TEST(PopupIcons, TheLoaderNeedsAllThreeEntriesAndAMapThatFits) {
    struct Case {
        const char *what;
        uint32_t entry; // +12 .. +14, replaced by `bytes` (empty: removed)
        fx::Bytes bytes;
        int result;
    };
    fx::Bytes short_map = fx::icon_map_entry();
    short_map.resize(23);
    fx::Bytes map_past_end = fx::icon_map_entry();
    fx::put_u32(map_past_end, 20, uint32_t(fx::GFX_ICON_MAP_AT + 1)); // the last entry lacks a byte
    fx::Bytes map_far = fx::icon_map_entry();
    fx::put_u32(map_far, 20, 0xFFFFFFF0u);
    fx::Bytes map_at_end = fx::icon_map_entry();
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
        if (c.entry) {
            if (c.bytes.empty())
                e.erase(fx::GFX_SET_BASE + c.entry);
            else
                e[fx::GFX_SET_BASE + c.entry] = c.bytes;
        }
        // A good set first, so that a failed load shows it drops the old icons.
        {
            fx::MountedArchive good(icon_entries());
            ASSERT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), 0);
        }
        fx::MountedArchive art(e);
        ASSERT_TRUE(art.ok());
        btn_condition_hook = nullptr;
        EXPECT_EQ(hud_load_icons(int32_t(fx::GFX_SET_BASE)), c.result) << c.what;
        EXPECT_EQ(btn_condition_hook, &bq_sync_command_bits) << c.what;
        clear_screen();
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
    for (int icon : {0, 53, 54, 103, 104, 203}) {
        clear_screen();
        hud_draw_icon(icon, 50, 50, 24, 19);
        if (icon >= 104)
            EXPECT_EQ(icon_mismatches(icon, 50, 50, 24, 19), 0) << icon;
        else
            EXPECT_EQ(pixels_changed(), 0) << icon;
    }
}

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
        PopupWorld w;
        // Farms and barracks are allowed: the worker's basic build panel shows.
        player_units_allowed[0] = 0x30000;
        c.setup(w);
        const std::vector<const CommandButton *> got = w.buttons();
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(got[size_t(s)], c.want[s] < 0 ? nullptr : list_button(c.set, c.want[s]))
                << c.what << " slot " << s;
        hud_reset_order();
        player_race[0] = 0;
    }
}

TEST(PopupButtons, EveryKindPostsItsCommandsAndSetsItsMode) {
    struct Case {
        const char *what;
        CommandButton button;
        std::function<void(PopupWorld &)> setup; // selects the unit S
        std::function<std::vector<Posted>(PopupWorld &)> want;
        int result, order, panel;
    };
    auto worker = [](PopupWorld &w) { w.select({w.worker}); };
    auto caster = [](PopupWorld &w) { w.select({w.caster}); };
    auto none = [](PopupWorld &) { return std::vector<Posted>{}; };
    const int mana48 = spell_mana_cost(48), mana40 = spell_mana_cost(40);
    ASSERT_GT(mana48, 0);
    ASSERT_GT(mana40, 0);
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
        const ProdPending before = eng_region2.prod_pending;
        EXPECT_EQ(hud_run_button(&c.button), c.result) << c.what;
        EXPECT_EQ(show(posted), show(c.want(w))) << c.what;
        EXPECT_EQ(hud_order.order, c.order) << c.what;
        EXPECT_EQ(hud_order.panel_set, c.panel) << c.what;
        // The price checks leave the engine's pending registers as they were.
        EXPECT_EQ(std::memcmp(&before, &eng_region2.prod_pending, sizeof before), 0) << c.what;
        if (c.order == HUD_ORDER_TARGET) {
            EXPECT_EQ(hud_is_targeting(), 1) << c.what;
            EXPECT_EQ(hud_order.pending_action, c.button.kind == BTN_UNLOAD ? 29 : c.button.param) << c.what;
        }
        if (c.order == HUD_ORDER_PLACE) {
            EXPECT_EQ(hud_order.placed_type, c.button.param) << c.what;
        }
        if (c.button.kind == BTN_QUEUE_TOGGLE) {
            EXPECT_EQ(w.hall->bq_countdown, c.button.param == 0) << c.what;
        }
        cheat_flags = 0;
        hud_reset_order();
    }
}

TEST(PopupButtons, OrderNowAndSpellsSpeakWithTheUnitsVoice) {
    PopupWorld w;
    sound_enable_voices = 1;
    w.select({w.worker});
    hud_run_button(list_button(2, 1)); // stop
    EXPECT_EQ(sounds.size(), 1u) << "the acknowledgement";
    sounds.clear();
    hud_run_button(list_button(2, 0)); // move: the voice comes with the target
    EXPECT_TRUE(sounds.empty());
}

TEST(PopupButtons, TheBuildListHelpersReadAndRunOneUnitsButtons) {
    PopupWorld w;
    // The hall's list: find its first train button.
    const int set = w.hall->button_set;
    int train = -1;
    for (int i = 0; i < hud_button_count(set) && train < 0; ++i)
        if (hud_button_train_type(set, i) == PROD_TRAIN) train = i;
    ASSERT_GE(train, 0);
    const CommandButton *b = list_button(set, train);
    EXPECT_EQ(hud_button_slot(set, train), b->slot);
    EXPECT_EQ(hud_button_param2(set, train), b->param2);
    for (int i = 0; i < hud_button_count(set); ++i)
        EXPECT_EQ(hud_button_train_type(set, i),
                  list_button(set, i)->kind == BTN_PRODUCE ? list_button(set, i)->param : -1)
            << i;
    // Out of range: nothing.
    for (auto [s, i] : {std::pair{set, -1}, std::pair{set, hud_button_count(set)}, std::pair{120, 0},
                        std::pair{-1, 0}, std::pair{110, 0}}) {
        EXPECT_EQ(hud_button_slot(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_train_type(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_param2(s, i), -1) << s << "," << i;
        EXPECT_EQ(hud_button_available_for(w.hall, s, i), 0) << s << "," << i;
        EXPECT_EQ(hud_run_button_for(w.hall, s, i), 0) << s << "," << i;
    }
    EXPECT_EQ(hud_button_count(120), 0);
    EXPECT_EQ(hud_button_count(115), 1);

    // Evaluated and run for the hall while the soldier is selected: the
    // soldier's context comes back afterwards.
    w.select({w.soldier});
    EXPECT_EQ(hud_button_available_for(w.hall, set, train), btn_check(b, &w.hall, 1, 0));
    EXPECT_EQ(hud_button_available_for(w.soldier, set, train), 0) << "the soldier is no hall";
    EXPECT_EQ(hud_run_button_for(w.hall, set, train), 1);
    EXPECT_EQ(show(posted), show({produce(PROD_TRAIN, b->param2, w.hall)}));
    const std::vector<const CommandButton *> got = w.buttons();
    EXPECT_EQ(got[0], list_button(0, 0)) << "the soldier's context is back";
    posted.clear();
    hud_run_button(list_button(0, 7)); // the soldier's own button still runs for it
    EXPECT_EQ(show(posted), show({bare(CMD_FREEZE)}));
}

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
        for (int s = 0; s < BTN_SETS && set < 0; ++s)
            for (int i = 0; i < hud_button_count(s); ++i)
                if (list_button(s, i)->condition == c.code &&
                    int8_t(list_button(s, i)->argument) == c.argument) {
                    set = s;
                    index = i;
                    break;
                }
        if (set < 0) {
            ADD_FAILURE() << "no button with code " << c.code << " argument " << c.argument;
            continue;
        }
        player_units_allowed[0] = c.units;
        player_research_allowed[0] = c.research;
        player_upgrades_allowed[0] = c.upgrades;
        EXPECT_EQ(hud_button_condition(set, index) != 0, c.want != 0)
            << "code " << c.code << " argument " << c.argument;
    }
    // Codes the table does not name, and a set or index out of range.
    EXPECT_EQ(hud_button_condition(0, 0), 0);
    EXPECT_EQ(hud_button_condition(120, 0), 0);
    EXPECT_EQ(hud_button_condition(0, 99), 0);
}
