// The map view and interface on a real level: the synthetic world's first
// custom map started by the engine's start path with the era-0 graphics set,
// drawn with the reveal cheat and then under fog, a damaged hall's fire,
// clicks that select the worker and send it walking (posted through the
// engine's queue), and the interactive trace replayed headless to the same
// hash lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console/gfx.h"
#include "console/hud.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/eng.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/trace.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "tests/fixtures/gfxset.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/replay.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/world.h"

namespace r = fx::roster;

namespace {

void post_to_engine(uint32_t type, const void *payload, uint64_t length) {
    eng_post_command(int32_t(type), payload, int32_t(length));
}

Unit *first_of(int type, int owner) {
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.type == type && u.owner == owner) return &u;
    return nullptr;
}

// The camera the mission start gives for the local player's first unit.
void start_camera(int32_t *x, int32_t *y) {
    *x = *y = 0;
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.owner == local_player) {
            *x = u.tx < 10 ? 0 : (u.tx - 10) * 16;
            *y = u.ty < 7 ? 0 : (u.ty - 7) * 16;
            return;
        }
}

bool block_is(int col, int row, uint16_t body, uint16_t corner) {
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (framebuffer[16 * row + y][16 * col + x] != (x == 0 && y == 0 ? corner : body)) return false;
    return true;
}

// Whether a unit's picture may cover the tile: its footprint in map pixels
// (a walking unit spans two tiles) with a tile of margin for sprites and bars.
bool under_unit(int tx, int ty) {
    for (Unit &u : unit_table) {
        if ((u.state & US_OFF_MAP) || u.type >= UTYPE_COUNT) continue;
        const int w = std::max<int>(utype_size[u.type][0], 1), h = std::max<int>(utype_size[u.type][1], 1);
        const int x0 = u.px / 32, x1 = (u.px + 32 * w - 1) / 32, y0 = u.py / 32,
                  y1 = (u.py + 32 * h - 1) / 32;
        if (tx >= x0 && tx <= x1 && ty >= y0 && ty <= y1) return true;
    }
    return false;
}

struct Game {
    fx::World world;
    int32_t cam_x = 0, cam_y = 0;

    Game() {
        fx::gfx_install(world);
        world.data().use_trace();
        reveal_all = 0;
        command_hook = post_to_engine;
        EXPECT_EQ(eng_ensure_archives(), 0);
        EXPECT_EQ(eng_start_interactive(0, fx::WORLD_CROSSING, RACE_UNSET, 0), ENG_STARTED);
        hud_reset_selection();
        EXPECT_EQ(view_load_graphics(map_era), 0);
        start_camera(&cam_x, &cam_y);
    }
    ~Game() { eng_finish_trace(); }
    void tick(const InputFrame &f) {
        hud_input_tick(&f, &cam_x, &cam_y);
        game_pace_step();
        view_draw_map(cam_x, cam_y);
        hud_draw_overlays(cam_x, cam_y, 0);
    }
    void idle(int n) {
        for (int i = 0; i < n; ++i) tick(at(160, 120));
    }
    static InputFrame at(int x, int y) {
        InputFrame f{};
        f.x = x;
        f.y = y;
        return f;
    }
    // Screen point over the middle of a tile.
    int sx(int tx) const { return 16 * tx + 8 - cam_x; }
    int sy(int ty) const { return 16 * ty + 8 - cam_y; }
};

} // namespace

TEST(MapViewGame, TheFirstCustomMapDrawsItsTilesWithTheCheatAndOnlyTheExploredAreaUnderFog) {
    Game g;
    ASSERT_EQ(local_player, 0);
    EXPECT_EQ(g.cam_x, 0);
    cheat_flags |= CHEAT_REVEAL_MAP; // display only: the picture ignores the fog
    view_draw_map(g.cam_x, g.cam_y);
    int checked = 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            if (under_unit(col, row)) continue;
            const int t = map_tiles[map_index(col, row)] & 0x7FF;
            EXPECT_TRUE(block_is(col, row, fx::terrain_colour(t), fx::tile_marker_colour(t)))
                << col << "," << row;
            ++checked;
        }
    EXPECT_GT(checked, 250);
    cheat_flags &= ~CHEAT_REVEAL_MAP;
    g.idle(8);
    view_draw_map(g.cam_x, g.cam_y); // without the cursor
    int black = 0, open = 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            const int i = map_index(col, row);
            const int t = map_tiles[i] & 0x7FF;
            if (map_fog_view[i] == 16 && map_fog_explored[i] == 16) {
                EXPECT_TRUE(block_is(col, row, 0, 0)) << "never seen " << col << "," << row;
                ++black;
            } else if (map_fog_view[i] == 0 && !under_unit(col, row)) {
                EXPECT_TRUE(block_is(col, row, fx::terrain_colour(t), fx::tile_marker_colour(t)))
                    << col << "," << row;
                ++open;
            }
        }
    EXPECT_GT(black, 50);
    EXPECT_GT(open, 20);
    // The hall and the worker stand on their tiles in the local player's colours.
    const Unit *hall = first_of(r::TOWN_HALL, 0), *worker = first_of(r::WORKER, 0);
    ASSERT_TRUE(hall && worker);
    int clut, index;
    const int hx = ((hall->px + 48 - 48) >> 1) - g.cam_x + 2, hy = ((hall->py + 48 - 48) >> 1) - g.cam_y + 2;
    ASSERT_TRUE(fx::look_decode(framebuffer[hy][hx], &clut, &index)) << framebuffer[hy][hx];
    EXPECT_EQ(index, fx::GFX_MIRROR_INDEX);
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[hall->colour & 15]);
    const int wx = (worker->px >> 1) - g.cam_x + 2 + 5, wy = (worker->py >> 1) - g.cam_y + 2 + 5;
    ASSERT_TRUE(fx::look_decode(framebuffer[wy][wx], &clut, &index));
    EXPECT_EQ(index, VIEW_FACING_COLUMN[worker->facing & 7] + worker->frame + 1);
}

TEST(MapViewGame, ADamagedHallShowsItsFire) {
    Game g;
    Unit *hall = first_of(r::TOWN_HALL, 0);
    ASSERT_TRUE(hall);
    hall->hp = uint16_t(utype_hit_points[hall->type] / 3);
    g.idle(30);
    ASSERT_EQ(hall->fire, 2);
    const VramSheet &s = view_effect_sheets[effect_table[1].kind];
    const int x = ((hall->px + 48 - s.width) >> 1) - g.cam_x,
              y = ((hall->py + 48 - 20 - s.height) >> 1) - g.cam_y;
    const uint16_t p = framebuffer[y + 3][x + 3];
    EXPECT_EQ(p & 0x6000, 0x6000) << p;
    EXPECT_EQ((p >> 8) & 31, EFFECT_KIND_FIRE);
}

TEST(MapViewGame, ClicksSelectTheWorkerAndSendItToTheClickedTileAndTheTraceReplays) {
    uint32_t ticks = 0;
    std::string interactive;
    {
        Game g;
        g.idle(4);
        Unit *worker = first_of(r::WORKER, 0);
        ASSERT_TRUE(worker);
        InputFrame f = g.at(g.sx(worker->tx), g.sy(worker->ty));
        f.left_pressed = f.left_released = 1;
        g.tick(f);
        g.idle(2);
        EXPECT_EQ(Selection[0][0], unit_ref(worker)) << "the engine took the selection";
        EXPECT_TRUE(worker->state & US_SELECTED);
        // Land two tiles east, in full view.
        const int tx = worker->tx + 2, ty = worker->ty;
        ASSERT_EQ(map_fog_view[map_index(tx, ty)], 0);
        ASSERT_EQ(map_ground_units[map_index(tx, ty)], 0);
        f = g.at(g.sx(tx), g.sy(ty));
        f.left_pressed = f.left_released = 1;
        g.tick(f);
        EXPECT_EQ(effect_table[2].kind, EFFECT_KIND_CLICK_MARKER);
        EXPECT_EQ(effect_table[2].px, (16 * tx + 8) * 2);
        // The marker is drawn where it was placed (its sheet is 8 x 8; the
        // cursor covers its lower right part).
        const int mx = (((16 * tx + 8) * 2 - 8) >> 1) - g.cam_x,
                  my = (((16 * ty + 8) * 2 - 8) >> 1) - g.cam_y;
        EXPECT_EQ(framebuffer[my + 1][mx + 1] & 0x6000, 0x6000);
        EXPECT_EQ((framebuffer[my + 1][mx + 1] >> 8) & 31, EFFECT_KIND_CLICK_MARKER);
        for (int i = 0; i < 600 && !(worker->tx == tx && worker->ty == ty); ++i) g.idle(1);
        EXPECT_EQ(worker->tx, tx);
        EXPECT_EQ(worker->ty, ty);
        // A drag around the hall's neighbourhood selects the worker again by box.
        f = g.at(g.sx(tx - 1) - 8, g.sy(ty - 1) - 8);
        f.left_pressed = 1;
        f.shift = 1;
        g.tick(f);
        f = g.at(g.sx(tx + 1), g.sy(ty + 1));
        g.tick(f);
        EXPECT_EQ(framebuffer[g.sy(ty - 1) - 8][g.sx(tx)], HUD_OWN) << "the drag's outline";
        f.left_released = 1;
        g.tick(f);
        EXPECT_EQ(hud_selection.count, 1);
        g.idle(20);
        ticks = tick;
        eng_finish_trace();
        interactive = g.world.data().trace_text();
    }
    ASSERT_NE(interactive.find("\nC "), std::string::npos);
    // The same commands headless.
    fx::World w;
    fx::gfx_install(w);
    const auto replay_path = w.data().data().parent_path() / "replay.trace";
    w.data().use_trace(replay_path.string());
    const std::string script = (w.data().data() / "script").string();
    fx::write_file(script, fx::Bytes(interactive.begin(), interactive.end()));
    fx::ScopedEnv cmds("ZV_GAME_CMDS", script), map("ZV_GAME_MAP", std::to_string(fx::WORLD_CROSSING)),
        human("ZV_GAME_HUMAN", "1"), limit("ZV_GAME_TICKS", std::to_string(ticks)),
        dump("ZV_GAME_DUMP", std::nullopt);
    command_hook = nullptr;
    ASSERT_EQ(eng_run_from_env(), ENG_STARTED);
    while (eng_running()) game_pace_step();
    eng_finish_trace();
    const std::string replay = fx::read_text(replay_path);
    const std::vector<std::string> a = fx::trace_hash_lines(interactive), b = fx::trace_hash_lines(replay);
    ASSERT_GT(a.size(), 40u);
    EXPECT_EQ(a, b);
}
