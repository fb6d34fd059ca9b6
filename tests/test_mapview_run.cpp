// The console program played on its map view: in-process through the
// front-end flow under SDL's dummy video driver (frames dumped and read back),
// with mouse events pushed as a player makes them, and the program itself in
// a real window under Xvfb clicked by xdotool and photographed by ImageMagick.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "console/flow.h"
#include "console/gfx.h"
#include "console/hud.h"
#include "console/program.h"
#include "console/view.h"
#include "engine/eng.h"
#include "engine/level.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/unit.h"
#include "engine/utype.h"
#include "host/home.h"
#include "host/host.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/gfxset.h"
#include "tests/fixtures/menukeys.h"
#include "tests/fixtures/psxart.h"
#include "tests/fixtures/psxhome.h"
#include "tests/fixtures/replay.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fixtures/unitdata.h"
#include "tests/fixtures/xwindow.h"

namespace fs = std::filesystem;
namespace r = fx::roster;
using namespace std::chrono_literals;

namespace {

// Time moves only when the clock is read: each read adds 1000 against a frequency of 60000, so two
// reads lie 1/60 s apart however fast the machine runs.
uint64_t fake_counter = 0;
uint64_t counter() {
    return fake_counter += 1000; // one tick per frame
}
uint64_t frequency() {
    return 60000;
}

// Only the press is pushed, with no matching key-up, and every other field stays zero.
// SDL_PushEvent copies the event, so the local may go out of scope.
void push_key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
}
// SDL_Event is a union, so only the member that belongs to the type is filled; writing both would
// overwrite shared bytes.
void push_mouse(uint32_t type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}
// Motion, press and release share one point, so the pointer is in place before the press and the
// click has no drag distance.
void push_click(int x, int y) {
    push_mouse(SDL_MOUSEMOTION, x, y);
    push_mouse(SDL_MOUSEBUTTONDOWN, x, y);
    push_mouse(SDL_MOUSEBUTTONUP, x, y);
}

// Searches in table order and returns the first live match, or null when the owner has no unit of
// that type.
Unit *first_of(int type, int owner) {
    for (Unit &u : unit_table)
        if (!(u.state & US_FREE) && u.type == type && u.owner == owner) return &u;
    return nullptr;
}

// A picture of the 320 x 240 frame, read back from a dump or a screenshot.
struct Picture {
    // Rows lie one after another at full frame size from the start, so the loaders can write by
    // index without resizing. Pixels are 15-bit colours with red in the low five bits, and at()
    // checks no bounds.
    std::vector<uint16_t> px = std::vector<uint16_t>(FB_W * FB_H);
    uint16_t at(int x, int y) const { return px[size_t(y) * FB_W + x]; }
};
// Reads a BMP that may be an integer multiple k of the frame size and samples the middle of each k
// x k block. With k = 2, frame pixel 10 comes from file pixel 10 * 2 + 1 = 21. On failure it
// returns false and leaves the picture as it was.
bool load_bmp(const fs::path &p, Picture *out) {
    SDL_Surface *bmp = SDL_LoadBMP(p.c_str());
    if (!bmp) return false;
    // Converting to RGB24 fixes the byte order as red, green, blue whatever format the dump has.
    // Rows may be padded, so the pitch and not the width steps from row to row.
    SDL_Surface *rgb = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(bmp);
    if (!rgb) return false;
    const int k = rgb->w / FB_W;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x) {
            const auto *p8 = static_cast<const uint8_t *>(rgb->pixels) + size_t(y * k + k / 2) * rgb->pitch +
                             size_t(x * k + k / 2) * 3;
            // Each channel loses its low three bits: the bytes 255, 0, 8 become 31 | 0 | 1 << 10 =
            // 1055.
            out->px[size_t(y) * FB_W + x] = uint16_t(p8[0] >> 3 | (p8[1] >> 3) << 5 | (p8[2] >> 3) << 10);
        }
    SDL_FreeSurface(rgb);
    return true;
}

// What a dumped frame should show, noted when it is drawn: the camera, the
// tiles and fog under it, and which tiles a sprite, outline or the cursor may cover.
struct Expect {
    // The camera is in screen pixels, 16 to a tile; the arrays are indexed by screen block, row
    // first.
    int32_t cam_x = 0, cam_y = 0;
    uint16_t tile[VIEW_ROWS][VIEW_COLS];
    uint8_t view[VIEW_ROWS][VIEW_COLS], explored[VIEW_ROWS][VIEW_COLS];
    bool covered[VIEW_ROWS][VIEW_COLS];
    bool cheat = false;
};
// Reads the live engine state, so it must run before the world or the camera moves on from the
// frame it describes.
Expect note_expect() {
    Expect e;
    e.cam_x = fe_camera_x;
    e.cam_y = fe_camera_y;
    e.cheat = (cheat_flags & CHEAT_REVEAL_MAP) != 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            // The division drops the part of the camera inside a tile, while terrain_blocks reads
            // blocks from picture pixel 0. The two agree only when the camera stands on a multiple
            // of 16.
            const int tx = e.cam_x / 16 + col, ty = e.cam_y / 16 + row;
            const int i = map_index(tx, ty);
            // Only the low 11 bits are kept as the tile number that the fixture's colours are
            // computed from.
            e.tile[row][col] = uint16_t(map_tiles[i] & 0x7FF);
            e.view[row][col] = map_fog_view[i];
            e.explored[row][col] = map_fog_explored[i];
            e.covered[row][col] = false;
        }
    // The overlay's resource bar (y 8-31) and minimap (238-303 x 32-97) lie over the view.
    if (hud_overlay)
        for (int row = 0; row < VIEW_ROWS; ++row)
            for (int col = 0; col < VIEW_COLS; ++col)
                if (row < 2 || (col >= 238 / 16 && col <= 303 / 16 && row >= 32 / 16 && row <= 97 / 16))
                    e.covered[row][col] = true;
    for (Unit &u : unit_table) {
        // The type check also guards the utype_size lookup below against an index past the table.
        if ((u.state & US_OFF_MAP) || u.type >= UTYPE_COUNT) continue;
        const int w = std::max<int>(utype_size[u.type][0], 1), h = std::max<int>(utype_size[u.type][1], 1);
        // Unit positions count 32 to a tile, twice the screen's 16. One tile is added on each side
        // for art that reaches past the footprint: a 1 x 1 unit at px 224 covers columns 224 / 32
        // - 1 = 6 to 255 / 32 + 1 = 8.
        for (int ty = u.py / 32 - 1; ty <= (u.py + 32 * h - 1) / 32 + 1; ++ty)
            for (int tx = u.px / 32 - 1; tx <= (u.px + 32 * w - 1) / 32 + 1; ++tx) {
                const int col = tx - e.cam_x / 16, row = ty - e.cam_y / 16;
                if (col >= 0 && col < VIEW_COLS && row >= 0 && row < VIEW_ROWS) e.covered[row][col] = true;
            }
    }
    // The cursor's block and its eight neighbours are left out, clipped to the view.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int col = hud_cursor_x / 16 + dx, row = hud_cursor_y / 16 + dy;
            if (col >= 0 && col < VIEW_COLS && row >= 0 && row < VIEW_ROWS) e.covered[row][col] = true;
        }
    return e;
}

// Blocks of a picture that show their tile's terrain (body and corner marker).
int terrain_blocks(const Picture &p, const Expect &e, bool only_in_view, int *black) {
    // Covered blocks are skipped and count for neither total. Each mismatch is reported through
    // EXPECT, so one wrong block does not hide the others.
    int good = 0;
    *black = 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            if (e.covered[row][col]) continue;
            // A block is hidden only when both fog values are 16, and clear when the view value is
            // 0. Whatever lies between is partly dark and is compared only when only_in_view is
            // false. The cheat makes every block clear.
            const bool hidden = !e.cheat && e.view[row][col] == 16 && e.explored[row][col] == 16;
            const bool clear = e.cheat || e.view[row][col] == 0;
            bool all_black = true, all_terrain = true;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint16_t v = p.at(16 * col + x, 16 * row + y);
                    const int g = e.tile[row][col];
                    all_black = all_black && v == 0;
                    // The top left pixel carries the tile's marker colour and the other 255 its
                    // body colour, so a block drawn one pixel off fails.
                    all_terrain = all_terrain &&
                                  v == (x == 0 && y == 0 ? fx::tile_marker_colour(g) : fx::terrain_colour(g));
                }
            if (hidden) {
                EXPECT_TRUE(all_black) << "never seen, block " << col << "," << row;
                *black += all_black;
            } else if (clear || !only_in_view) {
                EXPECT_TRUE(all_terrain) << "block " << col << "," << row << " tile " << e.tile[row][col];
                good += all_terrain;
            }
        }
    return good;
}

// Shared by script(), which fills it during the run, and the test body, which judges it
// afterwards. Frames count polls from 1, so -1 means not reached and a dump_due of 0 means no dump
// is waiting.
struct Run {
    fs::path dir, trace;
    int frame = 0, game_frame = -1, quit_frame = -1;
    int menu_keys = 0; // of fx::CUSTOM_GAME_KEYS pushed
    int dump_due = 0;
    std::string dump_label;
    std::vector<std::string> dumped;
    std::vector<std::pair<std::string, Expect>> expects;
    bool selected_by_click = false, marker = false, walked = false, boxed = false;
    int goal_x = -1, goal_y = -1;
    Unit *worker = nullptr;
    int box_count = -1;
};
Run run;

// SDL's dummy driver saves presented frames while this variable is set, so it stays set until the
// next poll, where script() collects the file. There is one label, so a dump must be collected
// before another is asked for.
void dump(const std::string &label) {
    setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
    run.dump_due = run.frame;
    run.dump_label = label;
}

void post_cheat(uint32_t word) {
    // The word goes out low byte first as the four-byte payload of command 36: 0x00000100 becomes
    // 0, 1, 0, 0.
    const uint8_t p[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
    command_hook(36, p, 4);
}

// Screen point over the middle of a tile.
int sx(int tx) {
    // With the camera at 0, tile 7 gives 16 * 7 + 8 = 120.
    return 16 * tx + 8 - fe_camera_x;
}
int sy(int ty) {
    return 16 * ty + 8 - fe_camera_y;
}

// Runs once per host poll inside fe_main and does one step of the play each time. Steps are keyed
// to g, the polls since the game appeared, and the gaps between them give the program time to
// handle one input before the next.
void script() {
    ++run.frame;
    // The path is set at the first poll, so code that fe_main runs before that poll does not see
    // it.
    if (run.frame == 1) setenv("ZV_GAME_TRACE", run.trace.c_str(), 1);
    // The frame asked for at the previous poll is on disk now. Saving is switched off first, then
    // the file gets its label and the state is noted before this poll pushes more input.
    if (run.dump_due && run.frame == run.dump_due + 1) {
        unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
        // Names starting with map- were collected earlier and must keep their labels. This finds
        // the new dump because the test makes run.dir the current directory, where SDL writes it.
        for (const auto &e : fs::directory_iterator(run.dir))
            if (e.path().extension() == ".bmp" && e.path().filename().string().rfind("map-", 0) != 0)
                fs::rename(e.path(), run.dir / ("map-" + run.dump_label + ".bmp"));
        run.dumped.push_back(run.dump_label);
        run.expects.push_back({run.dump_label, note_expect()});
        run.dump_due = 0;
    }
    // Computed before game_frame is set further down, so the poll that discovers the game still
    // has -1 and the first step has g = 1; g is never 0.
    const int g = run.game_frame < 0 ? -1 : run.frame - run.game_frame;
    // Return chooses the language; the title menus take their way to the custom game.
    if (run.game_frame < 0 && fe_state == FE_LANGUAGE && run.frame % 60 == 0) push_key(SDLK_RETURN);
    // One key of the path goes out every 30 polls, so the menu can act on each before the next
    // arrives.
    if (run.game_frame < 0 && fe_state == FE_MAIN_MENU && run.frame % 30 == 0 &&
        run.menu_keys < fx::CUSTOM_GAME_KEY_COUNT) {
        const fx::MenuKey k = fx::CUSTOM_GAME_KEYS[run.menu_keys++];
        push_key(k == fx::MenuKey::DOWN ? SDLK_DOWN : k == fx::MenuKey::ENTER ? SDLK_RETURN : SDLK_ESCAPE);
    }
    if (run.game_frame < 0 && fe_state == FE_GAME) {
        run.game_frame = run.frame;
        for (Unit &u : unit_table) // the map's own worker, not the one the start marker makes
            if (!(u.state & US_FREE) && u.type == r::WORKER && u.owner == local_player && u.tx == 7 &&
                u.ty == 4)
                run.worker = &u;
    }
    // Tab takes the minimap and resource bar off the view, so every block can be checked.
    if (g == 1) push_key(SDLK_TAB);
    // The cheat is posted at 2 and the picture taken at 6. It is taken back at 10, and the fog
    // picture waits until 40.
    if (g == 2) post_cheat(CHEAT_REVEAL_MAP);
    if (g == 6) dump("cheat");
    if (g == 10) post_cheat(0);
    if (g == 40) dump("fog");
    if (g == 50 && run.worker) push_click(sx(run.worker->tx), sy(run.worker->ty));
    // Four polls after the click, both the unit's own flag and the first selection slot of player
    // 0 have to name the worker.
    if (g == 54)
        run.selected_by_click =
            run.worker && (run.worker->state & US_SELECTED) && Selection[0][0] == unit_ref(run.worker);
    // The goal is stored because the worker leaves its tile, and later pixel positions are worked
    // out from the goal.
    if (g == 60 && run.worker) {
        run.goal_x = run.worker->tx + 2;
        run.goal_y = run.worker->ty;
        push_click(sx(run.goal_x), sy(run.goal_y));
    }
    if (g == 61) {
        // Effect positions are in world units, twice the screen's: goal column 9 gives (16 * 9 +
        // 8) * 2 = 304, the middle of the tile.
        const EffectRecord &m = effect_table[2];
        run.marker = m.kind == EFFECT_KIND_CLICK_MARKER && m.px == (16 * run.goal_x + 8) * 2 &&
                     m.py == (16 * run.goal_y + 8) * 2;
        dump("marker");
    }
    // Latched once the worker's tile equals the goal, and stopped at 500 so that the drag cannot
    // affect the answer.
    if (g > 61 && g < 500 && !run.walked && run.worker && run.worker->tx == run.goal_x &&
        run.worker->ty == run.goal_y)
        run.walked = true;
    if (g == 500 && run.worker) {
        // Shift and a press on land beside the worker, a drag past it, a release.
        SDL_SetModState(KMOD_LSHIFT);
        // The start lies six pixels up and left of the middle of the tile diagonally before the
        // worker. For a worker on column 9 that is x = 136 - 6 = 130, and the box then runs to
        // 168.
        push_mouse(SDL_MOUSEMOTION, sx(run.worker->tx - 1) - 6, sy(run.worker->ty - 1) - 6);
        push_mouse(SDL_MOUSEBUTTONDOWN, sx(run.worker->tx - 1) - 6, sy(run.worker->ty - 1) - 6);
    }
    // Pushed mouse events carry no modifiers, so Shift is set as SDL's global state. It stays on
    // for one poll, until the press has been handled, and must not leak into later input.
    if (g == 501) SDL_SetModState(KMOD_NONE);
    if (g == 502 && run.worker) push_mouse(SDL_MOUSEMOTION, sx(run.worker->tx + 1), sy(run.worker->ty + 1));
    if (g == 504) dump("drag");
    if (g == 506 && run.worker) push_mouse(SDL_MOUSEBUTTONUP, sx(run.worker->tx + 1), sy(run.worker->ty + 1));
    // Exactly one selected unit is wanted, so a box that also catches a neighbour fails; the count
    // is kept for the failure message.
    if (g == 508) {
        run.box_count = hud_selection.count;
        run.boxed = hud_selection.count == 1 && hud_selection.units[0] == run.worker;
    }
    if (g == 540) {
        run.quit_frame = run.frame;
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    // A run that gets stuck is ended here instead of hanging. quit_frame stays -1 on this path
    // unless the script finished, and the test body uses that to tell the two apart.
    if (run.frame > 4000) {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
}

// The pointer leads into run.expects, so it is good only while nothing more is appended; the
// callers ask after the run has ended.
const Expect *expect_of(const std::string &label) {
    for (const auto &[l, e] : run.expects)
        if (l == label) return &e;
    return nullptr;
}

} // namespace

TEST(MapViewRun, TheFirstCustomMapPlayedThroughTheFlowUnderTheDummyDriver) {
    fx::TempDir work;
    const fs::path home = work / "home";
    fx::write_console_home(home);
    // The state is global, so results of an earlier run in the same process have to be cleared
    // before the hook is installed.
    run = {};
    run.dir = work.path();
    run.trace = work / "game.trace";
    fx::ScopedEnv h("MORVO_VASK_HOME", home.string()), v("SDL_VIDEODRIVER", "dummy"),
        a("SDL_AUDIODRIVER", "dummy"), d("SDL_VIDEO_DUMMY_SAVE_FRAMES", std::nullopt),
        t("ZV_GAME_TRACE", std::nullopt);
    home_reset_for_tests();
    const fs::path old_cwd = fs::current_path();
    // Dumps land in the current directory, so it has to be the directory script() searches. It is
    // put back before the first assertion can leave the test.
    fs::current_path(work.path());
    host_set_clock(counter, frequency);
    host_poll_hook = script;
    char arg0[] = "morvo-vask-psx";
    char *argv[] = {arg0, nullptr};
    const int code = fe_main(1, argv);
    // Hook and clock are global to the host and are removed at once, so that later tests do not
    // run this script.
    host_poll_hook = nullptr;
    host_set_clock(nullptr, nullptr);
    fs::current_path(old_cwd);
    // The trace is read back while its stream may still be open, so buffered lines must reach the
    // disk first.
    if (trace_file) std::fflush(trace_file);
    ASSERT_EQ(code, 0);
    ASSERT_GT(run.quit_frame, 0) << "the run did not reach the game";
    // Comparing the whole list checks that each picture was taken once and in order; the blocks
    // below load them by label.
    EXPECT_EQ(run.dumped, (std::vector<std::string>{"cheat", "fog", "marker", "drag"}));

    {
        SCOPED_TRACE("with the reveal cheat every block shows its tile");
        Picture p;
        ASSERT_TRUE(load_bmp(work / "map-cheat.bmp", &p));
        const Expect *e = expect_of("cheat");
        ASSERT_TRUE(e && e->cheat);
        int black = 0;
        EXPECT_GT(terrain_blocks(p, *e, false, &black), 200);
        // The hall and the worker where their footprints are, in their colours.
        const Unit *hall = first_of(r::TOWN_HALL, 0);
        ASSERT_TRUE(hall);
        int clut, index;
        // Halving turns world units into screen pixels, and the 2 steps inside the art. A hall at
        // tile 3 with the camera at 0 gives 96 / 2 + 2 = 50.
        const int hx = (hall->px >> 1) - e->cam_x + 2, hy = (hall->py >> 1) - e->cam_y + 2;
        ASSERT_TRUE(fx::look_decode(p.at(hx, hy), &clut, &index)) << p.at(hx, hy);
        EXPECT_EQ(clut, VIEW_PLAYER_CLUT[hall->colour & 15]);
        EXPECT_EQ(index, fx::GFX_MIRROR_INDEX);
        EXPECT_TRUE(fx::look_decode(p.at(hx + 43, hy + 43), &clut, &index));
    }
    {
        SCOPED_TRACE("under fog only the explored area");
        Picture p;
        ASSERT_TRUE(load_bmp(work / "map-fog.bmp", &p));
        const Expect *e = expect_of("fog");
        ASSERT_TRUE(e && !e->cheat);
        int black = 0;
        // Partly dark blocks are left out here. The minimum of clear blocks and the minimum of
        // black ones together rule out both an all-dark and an all-revealed picture.
        EXPECT_GT(terrain_blocks(p, *e, true, &black), 10);
        EXPECT_GT(black, 50);
    }
    EXPECT_TRUE(run.selected_by_click) << "a click on the worker posts the select command";
    EXPECT_TRUE(run.marker) << "a click on land puts the marker there";
    {
        SCOPED_TRACE("the marker drawn");
        Picture p;
        ASSERT_TRUE(load_bmp(work / "map-marker.bmp", &p));
        const Expect *e = expect_of("marker");
        ASSERT_TRUE(e);
        // The effect's art is centred on the goal, so half its size in screen pixels is taken off
        // to find the top left corner. The sample is one pixel inside it.
        const int mx = (((16 * run.goal_x + 8) * 2 - fx::GFX_EFFECT_SIZE) >> 1) - e->cam_x,
                  my = (((16 * run.goal_y + 8) * 2 - fx::GFX_EFFECT_SIZE) >> 1) - e->cam_y;
        // Bits 13 and 14 mark an effect pixel of the fixture art, and bits 8 to 12 hold its kind.
        EXPECT_EQ(p.at(mx + 1, my + 1) & 0x6000, 0x6000);
        EXPECT_EQ((p.at(mx + 1, my + 1) >> 8) & 31, EFFECT_KIND_CLICK_MARKER);
    }
    EXPECT_TRUE(run.walked) << "the worker walks to the clicked tile";
    {
        SCOPED_TRACE("the drag's outline");
        Picture p;
        ASSERT_TRUE(load_bmp(work / "map-drag.bmp", &p));
        // The worker has walked to the goal, so the goal's tile gives the drag's start again. The
        // box is 38 pixels wide, from 130 to 168 for goal column 9, so the 30 pixels read lie on
        // its top edge, and 26 of them must be green.
        const int x0 = sx(run.goal_x - 1) - 6, y0 = sy(run.goal_y - 1) - 6; // the camera stayed
        int green = 0;
        for (int x = x0; x < x0 + 30; ++x) green += p.at(x, y0) == HUD_OWN;
        EXPECT_GT(green, 25);
    }
    EXPECT_TRUE(run.boxed) << "the box selects the worker inside it (" << run.box_count << ")";

    // The interactive trace replayed headless.
    const std::string trace = fx::read_text(run.trace);
    ASSERT_NE(trace.find(" 0 27 01"), std::string::npos) << "the select command";
    ASSERT_NE(trace.find(" 0 40 "), std::string::npos) << "the smart order";
    const std::vector<std::string> played = fx::trace_hash_lines(trace);
    // Without a minimum, a run that recorded next to nothing would pass the comparison.
    ASSERT_GT(played.size(), 400u);
    const fs::path replay = work / "replay.trace";
    ASSERT_EQ(fx::replay_headless(ZV_PROGRAM_HEADLESS, home / "disc", run.trace, played.size(), replay), 0);
    const std::vector<std::string> replayed = fx::trace_hash_lines(fx::read_text(replay));
    // The lengths must match before the loop, which indexes both lists with one counter. It stops
    // at the first line that differs, where the two runs parted.
    ASSERT_EQ(replayed.size(), played.size());
    for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(replayed[i], played[i]) << "hash line " << i;
}

namespace {

// The window's picture, scaled down by k, from an ImageMagick screenshot.
bool screenshot(const std::string &x, const std::string &id, const fs::path &dir, int w, int h,
                Picture *out) {
    // Both files are overwritten by each call, so shot.png is always the latest picture taken.
    const fs::path shot = dir / "shot.png", raw = dir / "shot.rgb";
    if (fx::run(x + "import -window " + id + " " + fx::shell_quote(shot.string())) != 0) return false;
    if (fx::run("convert " + fx::shell_quote(shot.string()) +
                " -depth 8 rgb:" + fx::shell_quote(raw.string())) != 0)
        return false;
    const fx::Bytes pixels = fx::read_file(raw);
    // A window that is not w x h would make the index below read the wrong pixels or run past the
    // data.
    if (pixels.size() != size_t(w) * h * 3) return false;
    const int k = w / FB_W;
    for (int y = 0; y < FB_H; ++y)
        for (int x0 = 0; x0 < FB_W; ++x0) {
            // With w = 640 and k = 2, frame pixel (5, 3) is read at row 7, column 11, which is
            // byte (7 * 640 + 11) * 3 = 13473.
            const uint8_t *p = pixels.data() + (size_t(y * k + k / 2) * w + size_t(x0 * k + k / 2)) * 3;
            out->px[size_t(y) * FB_W + x0] = uint16_t(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
        }
    return true;
}

// Blocks showing some terrain tile (uniform body, its marker in the corner),
// and wholly black blocks.
void count_blocks(const Picture &p, int *terrain, int *black) {
    *terrain = *black = 0;
    for (int row = 0; row < VIEW_ROWS; ++row)
        for (int col = 0; col < VIEW_COLS; ++col) {
            // Taken at (1, 1) because (0, 0) holds the marker. The body colour is then used as the
            // tile number to work out the marker expected there, and only 1 to 255 are accepted,
            // so a black block never counts as terrain.
            const uint16_t body = p.at(16 * col + 1, 16 * row + 1);
            bool uniform = true, dark = true;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const uint16_t v = p.at(16 * col + x, 16 * row + y);
                    dark = dark && v == 0;
                    if (x || y) uniform = uniform && v == body;
                }
            *black += dark;
            *terrain +=
                uniform && body > 0 && body < 256 && p.at(16 * col, 16 * row) == fx::tile_marker_colour(body);
        }
}

} // namespace

// The program in a real window: Return until the game shows, a click on the
// worker, a click on land beside it, and a photograph: terrain blocks and the
// black of the unexplored map, the hall in the first player's colours, the
// selected worker's green outline and the click marker on the ground.
TEST(MapViewRun, InARealWindowUnderXvfb) {
    for (const char *tool : {"Xvfb", "xdotool", "import", "convert"}) fx::require_tool(tool);
    fx::TempDir work;
    fx::write_console_home(work / "home");
    const fx::XServer xserver;
    ASSERT_FALSE(xserver.display.empty()) << "Xvfb did not start";
    const std::string d = xserver.display;
    const pid_t prog = fx::x_start_program(d, ZV_PROGRAM_PSX, (work / "home").string());
    ASSERT_GT(prog, 0);
    // Locals are destroyed in reverse order, so the program's reaper goes before the X server, and
    // the temporary directory goes last.
    fx::Reaper prog_reaper{prog};
    const std::string x = "DISPLAY=" + d + " ";
    const std::string id = fx::x_find_window(d, "Morvo Vask");
    ASSERT_FALSE(id.empty()) << "no window appeared";
    const std::string geo = fx::output_of(x + "xdotool getwindowgeometry --shell " + id);
    const int w = fx::shell_value(geo, "WIDTH"), h = fx::shell_value(geo, "HEIGHT"), k = w / FB_W;
    // Every sample and click assumes a whole-number scale that is the same both ways, so any other
    // window size stops the test here.
    ASSERT_GE(k, 1) << geo;
    ASSERT_EQ(h, k * FB_H) << geo;
    // Turns a frame pixel into the window pixel at the middle of its scaled block: with k = 2,
    // (120, 72) becomes "241 145".
    auto at = [&](int px, int py) {
        return std::to_string(px * k + k / 2) + " " + std::to_string(py * k + k / 2);
    };
    // The hall of the crossing map stands at tile (3, 3); the camera starts at (0, 0).
    const int hx = 3 * 16 + 2, hy = 3 * 16 + 2;
    Picture p;
    bool in_game = false;
    int clut = -1, index = -1;
    // After each Return the picture is watched for a while before the next:
    // a Return that reaches the game's first ticks would open its pause menu,
    // whose darkening hides the look colours.
    for (int attempt = 0; attempt < 60 && !in_game; ++attempt) {
        // The pointer is parked at (160, 200), well away from the hall pixel at (50, 50) that is
        // watched below.
        ASSERT_EQ(fx::run(x + "xdotool mousemove --window " + id + " " + at(160, 200) + " key --window " +
                          id + " Return"),
                  0);
        // Six looks 250 ms apart give each Return at least 1.5 s to take effect, and watching ends
        // as soon as the hall's pixel decodes as a look colour.
        for (int look = 0; look < 6 && !in_game; ++look) {
            std::this_thread::sleep_for(250ms);
            ASSERT_TRUE(screenshot(x, id, work.path(), w, h, &p));
            in_game = fx::look_decode(p.at(hx, hy), &clut, &index);
        }
    }
    ASSERT_TRUE(in_game) << "the game never showed";
    // A Return in the game opens the pause menu, Escape closes it again.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(fx::run(x + "xdotool key --window " + id + " Escape"), 0);
    std::this_thread::sleep_for(500ms);
    // The worker at (7, 4), then land at (9, 4).
    ASSERT_EQ(fx::run(x + "xdotool mousemove --window " + id + " " + at(7 * 16 + 8, 4 * 16 + 8) + " click 1"),
              0);
    std::this_thread::sleep_for(400ms);
    ASSERT_TRUE(screenshot(x, id, work.path(), w, h, &p));
    // The outline's corner is the tile's top left pixel, (112, 64).
    EXPECT_EQ(p.at(7 * 16 + 0, 4 * 16 + 0), HUD_OWN) << "the selected worker's outline";
    ASSERT_EQ(fx::run(x + "xdotool mousemove --window " + id + " " + at(9 * 16 + 8, 4 * 16 + 8) + " click 1"),
              0);
    // The marker shows from the next world step until the worker covers it;
    // the worker walks there and keeps its outline.
    const int mx = ((9 * 32 + 16 - fx::GFX_EFFECT_SIZE) >> 1) + 1,
              my = ((4 * 32 + 16 - fx::GFX_EFFECT_SIZE) >> 1) + 1;
    // The marker may show in just one of the shots, so it is latched, while arrival is judged
    // afresh on each.
    bool marker = false, arrived = false;
    for (int shot = 0; shot < 60 && !arrived; ++shot) {
        ASSERT_TRUE(screenshot(x, id, work.path(), w, h, &p));
        const uint16_t m = p.at(mx, my);
        marker = marker || ((m & 0x6000) == 0x6000 && ((m >> 8) & 31) == EFFECT_KIND_CLICK_MARKER);
        // Two opposite corners of the outline, (144, 64) and (158, 78), must be green in the same
        // shot, so a worker still on its way does not pass.
        arrived = p.at(9 * 16, 4 * 16) == HUD_OWN && p.at(9 * 16 + 14, 4 * 16 + 14) == HUD_OWN;
        if (!arrived) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(marker) << "the click marker on the ground";
    EXPECT_TRUE(arrived) << "the worker at the clicked tile";
    ASSERT_TRUE(fx::look_decode(p.at(hx, hy), &clut, &index));
    EXPECT_EQ(clut, VIEW_PLAYER_CLUT[0]);
    EXPECT_EQ(index, fx::GFX_MIRROR_INDEX);
    int terrain = 0, black = 0;
    // Counts the last shot of the loop above, when the worker already stands on its goal.
    count_blocks(p, &terrain, &black);
    EXPECT_GT(terrain, 10);
    EXPECT_GT(black, 50);
    fs::copy_file(work / "shot.png", fs::temp_directory_path() / "mapview-xvfb.png",
                  fs::copy_options::overwrite_existing);
}
