// The console front end's master tick: one handler per screen state.
#include "console/flow.h"

#include "console/bq.h"
#include "console/brief.h"
#include "console/card.h"
#include "console/fmv.h"
#include "console/gfx.h"
#include "console/hud.h"
#include "console/hud_text.h"
#include "console/lang.h"
#include "console/menu.h"
#include "console/menudraw.h"
#include "console/popup.h"
#include "console/program.h"
#include "console/score.h"
#include "console/text.h"
#include "console/view.h"
#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sim.h"
#include "engine/snd.h"
#include "engine/unit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Runs the console front end as a state machine: fe_tick looks at fe_state once a tick and hands
// the input to one screen's handler, which draws and, when it is done, sets the state that the
// next tick dispatches on. A campaign loops through briefing, game and score, with fe_map_entry
// naming the mission throughout. Attract mode strings videos, the title and demo games together,
// and borrows the title, video and game states with flags of its own. Screens do not play music
// here: they file a request that fe_music_request hands out.
int32_t fe_state = FE_START;
// The phase runs 0 to 2 for the splash (rise, hold, fall) and 3 to 5 for the title. Brightness
// goes from 0 to 128, and fe_hold counts down the ticks of a hold.
int32_t fe_fade_phase = 0, fe_brightness = 0, fe_hold = 0;

// 1 for a campaign mission, 0 for a custom game or a demo. It decides which start options the
// engine gets, whether losing repeats the mission, and whether an ending request is honoured.
int32_t fe_campaign = 0;
int32_t fe_map_entry = 0;
int32_t fe_custom_side = 0;
int32_t fe_custom_resources = 0;
// fe_score is the running total. fe_score_at_start is its value when the mission began, put back
// when a campaign mission is lost so that a failed try adds nothing.
int32_t fe_score = 0, fe_score_at_start = 0;
int32_t fe_cheats_used = 0;
int32_t fe_result = 0;
int32_t fe_camera_x = 0, fe_camera_y = 0;
int32_t fe_ending_request = 0;

int32_t fe_attract_active = 0, fe_demo_active = 0, fe_demo_ticks = 0;
int32_t fe_idle_counter = FE_IDLE_TICKS;
// Tells video_tick where to go afterwards: -1 is an attract video, 1 the opening video before the
// title, and 2 a video chosen from the menu.
int32_t fe_video_mode = 0;

// Grows with each request, so a reader that remembers the last number can notice a new request
// even when kind and variant are the same as before.
uint32_t fe_music_generation = 0;
int32_t fe_music_kind = MUSIC_KIND_NONE;
int32_t fe_music_variant = 0;

namespace {

constexpr int LAST_BASE_MISSION = 1072;      // 1072 and 1073: the base campaign's last mission
constexpr int LAST_EXPANSION_MISSION = 1277; // 1277 and 1278
constexpr int SOUND_MENU_CLOSE = 76;
constexpr int RANDOM_SCENARIOS = 95;

// The attract list (up to three video entries, 0 = the title), its steps and
// the two cycles of video pairs.
int32_t attract_list[3] = {};
// The position is the next entry to play. Position equal to length means the list is used up,
// which is also how a demo, having no list, leaves it.
int32_t attract_length = 0, attract_position = 0;
// -1 means not started: the step is advanced before it is used, so the first one taken is 0. The
// video pair counters below work the same way.
int32_t attract_step = -1;
int32_t pair_a = -1, pair_b = -1;
// Indexed by attract_step. Step 1, a demo, fills every second place, so a demo that fails to start
// is followed by a list step and not by another demo.
constexpr int32_t ATTRACT_STEPS[6] = {0, 1, 2, 1, 3, 1};
constexpr int32_t VIDEOS_A[7] = {6020, 6032, 6021, 6033, 6022, 6034, 6023};
constexpr int32_t VIDEOS_B[7] = {6026, 6035, 6027, 6036, 6028, 6037, 6025};
constexpr int32_t VIDEO_PAIR_LEAD = 6039;

// The pointer position at the last menu input, compared with the current one so that moving the
// pointer alone counts as activity.
int32_t last_x = -1, last_y = -1;
int32_t anim_a = 0, anim_b = 0;

// The menu art.
SheetPack packs[5];
// An entry is usable only while pack_loaded holds true at the same index, so test that before
// drawing from it.
VramSheet sheets[5];
bool pack_loaded[5] = {};
constexpr uint32_t PACK_IDS[5] = {FE_SMALL_FONT_PACK, FE_BIG_FONT_PACK, FE_MENU_TILES_PACK, FE_ANIMATION_PACK,
                                  FE_POINTER_PACK};
// These index packs, sheets, pack_loaded and PACK_IDS alike, so their order must match that of
// PACK_IDS.
enum { SMALL_FONT, BIG_FONT, MENU_TILES, ANIMATIONS, POINTER };
uint16_t background[FB_H][FB_W];
uint16_t title_picture[FB_H][FB_W];
uint16_t splash_picture[FB_H][FB_W];
bool background_made = false, title_loaded = false, splash_loaded = false;

void set_music(int32_t kind, int32_t variant) {
    fe_music_kind = kind;
    fe_music_variant = variant;
    ++fe_music_generation;
}

// Without a hook installed the command is simply dropped.
void post(int32_t type, const void *payload, uint64_t length) {
    if (command_hook) command_hook(uint32_t(type), payload, length);
}

// A picture of 320 x 240 colours after an 8-byte prefix; black when short.
void load_picture(uint32_t id, uint16_t (&out)[FB_H][FB_W]) {
    // The buffer is static because 153,600 bytes is a lot to put on the stack. The picture is
    // cleared before the length test, so a short read leaves it wholly black and not half filled.
    static uint8_t bytes[FB_H * FB_W * 2];
    const uint64_t got = res_read(id, 8, bytes, sizeof bytes);
    std::memset(out, 0, sizeof out);
    if (got != sizeof bytes) return;
    for (int i = 0; i < FB_H * FB_W; ++i)
        out[i / FB_W][i % FB_W] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// An 8-bit picture of the rectangle record `i` of the menu records: -1 when
// the record cannot be read.
int draw_rect_picture(int i, int w, int h, int x, int y, int brightness) {
    VramRect r;
    if (gfx_read_vram_rect(FE_MENU_RECTS, i, &r) != 0) return -1;
    gfx_draw_vram_8bit(r.a, r.b, r.c, r.d, w, h, x, y, brightness);
    return 0;
}

// Composes the backdrop in the framebuffer itself and keeps a copy, so whatever was drawn there is
// lost. The three pieces span the width: 95 + 130 + 95 = 320. The menu image must already be in
// video memory. The result counts as made even when a record cannot be read, in which case the
// backdrop is black and is not tried again.
void build_background() {
    std::memset(framebuffer, 0, sizeof framebuffer);
    const bool made = draw_rect_picture(3, 95, 104, 0, 136, 128) == 0 &&
                      draw_rect_picture(1, 130, 240, 95, 0, 128) == 0 &&
                      draw_rect_picture(4, 95, 104, 225, 136, 128) == 0;
    if (made)
        std::memcpy(background, framebuffer, sizeof background);
    else
        std::memset(background, 0, sizeof background);
    background_made = true;
}

// The low bit of the local player's race, used to pick the sound bank and the music variant. A
// player number outside the table gives 0.
int32_t local_race_bit() {
    return local_player < 16 ? int32_t(player_race[local_player] & 1) : 0;
}

// The tile of the local player's first unit; false without one.
bool first_unit_tile(int32_t *tx, int32_t *ty) {
    // The bound is tested before the list head is read. On false the outputs are left as they
    // were, so callers set them to 0 first.
    if (local_player >= UNIT_OWNERS) return false;
    const Unit *u = unit_at_slot(player_units_head[local_player]);
    if (!u) return false;
    *tx = u->tx;
    *ty = u->ty;
    return true;
}

void draw_pointer(const InputFrame *in) {
    if (!pack_loaded[POINTER]) return;
    VramFrame f;
    if (gfx_sheet_frame(&sheets[POINTER], 0, &f) != 0) return;
    gfx_draw_frame(&sheets[POINTER], 0, in->x - f.x - f.x / 2, in->y - f.y - f.y / 2, 0, 0);
}

void open_main_menu() {
    fe_state = FE_MAIN_MENU;
    fe_load_menu_assets();
    // Opening the title menu also loads the scenario descriptors; without it
    // the menu would answer "no menu" and be reopened, its music restarted,
    // every tick.
    menu_open_title();
    set_music(MUSIC_KIND_MENU, std::rand() % 7);
}

void start_title_fade() {
    fe_state = FE_TITLE;
    fe_fade_phase = 3;
    fe_brightness = 0;
}

// Puts the step and both video cycles back to the start, so the next attract run begins again with
// the opening video.
void leave_attract() {
    fe_demo_active = 0;
    fe_attract_active = 0;
    attract_step = -1;
    fe_idle_counter = FE_IDLE_TICKS;
    pair_a = pair_b = -1;
    open_main_menu();
}

// Plays the next entry that works. The position moves on before the video is opened, so one that
// will not open is passed over. When the list is used up, fe_attract_next builds the next one and
// may call back here. That cannot go round for ever, because each list ends in a 0 entry, and the
// title needs no video.
void continue_attract_list() {
    while (attract_position < attract_length) {
        const int32_t entry = attract_list[attract_position++];
        if (entry == 0) {
            fe_load_menu_assets();
            start_title_fade();
            return;
        }
        if (fmv_open(uint32_t(entry)) == 0) {
            fe_state = FE_VIDEO;
            fe_video_mode = -1;
            set_music(MUSIC_KIND_NONE, 0);
            return;
        }
    }
    fe_attract_next();
}

// Missions of the two sides alternate, so the parity of the offset within a campaign is the side.
// Adding 2 to fe_map_entry therefore keeps the side.
int32_t campaign_side() {
    return fe_map_entry < int32_t(FE_EXPANSION_CAMPAIGN)
               ? (fe_map_entry - int32_t(FE_BASE_CAMPAIGN)) & 1
               : (fe_map_entry - int32_t(FE_EXPANSION_CAMPAIGN)) & 1;
}

void open_briefing() {
    fe_state = FE_BRIEFING;
    fe_load_menu_assets();
    brief_start_campaign_map(fe_campaign_position());
    set_music(MUSIC_KIND_BRIEFING, campaign_side());
}

void show_ending() {
    fe_state = FE_TEXT;
    fe_load_menu_assets();
    brief_start_ending_screen(campaign_side(), fe_map_entry > 1254 ? 1 : 0);
    set_music(MUSIC_KIND_NONE, 0);
}

// Turns the menu's choices into engine options, which must be set before fe_start_game starts the
// engine. A scenario choice of -1 picks one of offsets 0 to 94 and a side of 0 or 1 at random.
void start_custom_game() {
    fe_campaign = 0;
    fe_custom_resources = custom_resources_choice;
    int32_t scenario;
    if (custom_scenario_choice == -1) {
        scenario = std::rand() % RANDOM_SCENARIOS;
        fe_custom_side = std::rand() & 1;
        eng_set_custom_options(0, 0, -1);
    } else {
        scenario = custom_scenario_choice;
        // Menu choice 1 becomes side 1, choice 2 becomes side 0, and anything else is passed on as
        // 2.
        fe_custom_side = custom_side_choice == 1 ? 1 : custom_side_choice == 2 ? 0 : 2;
        // The era is shifted down by one, so menu choice 0 becomes -1, the same value the random
        // game passes.
        eng_set_custom_options(custom_opponents_choice, custom_units_choice, custom_era_choice - 1);
    }
    fe_map_entry = int32_t(FE_CUSTOM_MAPS) + scenario;
    if (fe_start_game() != 0) open_main_menu();
}

// The two menu variables are set before the menu opens. An objectives mission of -1 stands for a
// custom game, which has no campaign position.
void open_pause_menu() {
    fe_state = FE_PAUSE;
    menu_custom_game = fe_campaign ? 0 : 1;
    objectives_mission = fe_campaign ? fe_campaign_position() : -1;
    menu_open_ingame(MENU_PAUSE);
}

// Resuming posts the engine's own resume, which refreshes the view on the
// step it runs, the speed setting and, when the menu changed it, the fog
// option: the game's state changes only through commands, so its trace
// replays to the same hashes.
void resume_game() {
    fe_state = FE_GAME;
    post(CMD_RESUME, nullptr, 0);
    snd_play(SOUND_MENU_CLOSE);
    const uint8_t speed_byte = uint8_t(game_speed_setting);
    post(CMD_SET_SPEED, &speed_byte, 1);
    const uint8_t fog_byte = menu_fog_choice != 0 ? 1 : 0;
    // Both sides are reduced to 0 or 1 before comparing, so a different nonzero value does not
    // count as a change and no needless command enters the trace.
    if (fog_byte != (fog_enabled != 0 ? 1 : 0)) post(CMD_SET_FOG, &fog_byte, 1);
    Unit *b = nullptr;
    if (bq_take_reopen_request(&b) && b && unit_alive(b) && (b->state & 0xF) == 0) bq_open_list(b, 1);
}

// ---- screens -----------------------------------------------------------------

void draw_fade() {
    const bool title = fe_fade_phase >= 3;
    const uint16_t(&picture)[FB_H][FB_W] = title ? title_picture : splash_picture;
    for (int y = 0; y < FB_H; ++y)
        for (int x = 0; x < FB_W; ++x)
            framebuffer[y][x] = gfx_scale_colour(uint16_t(picture[y][x] & 0x7FFF), fe_brightness);
    // The extra title piece is absent during the rise, appears at full brightness when the hold
    // begins, and then fades with the picture.
    if (fe_fade_phase == 4 || fe_fade_phase == 5) draw_rect_picture(2, 227, 75, 47, 18, fe_brightness);
}

void language_tick(const InputFrame *in);

// Advances the fade by one tick and draws it. Branches that leave for another screen return before
// draw_fade, so the old picture is not drawn over the new screen. Confirm is read only in the
// title's hold.
void fade_tick(const InputFrame *in, bool confirm) {
    switch (fe_fade_phase) {
    case 0:
        fe_brightness += 4;
        if (fe_brightness > 127) {
            fe_brightness = 128;
            fe_fade_phase = 1;
            fe_hold = 240;
        }
        break;
    case 1:
        // The splash holds whatever the input.
        if (--fe_hold <= 0) fe_fade_phase = 2;
        break;
    case 2:
        fe_brightness -= 4;
        // The test is for below zero, so the fully black step is still drawn: from 128, 32 ticks
        // of 4 reach 0 and the 33rd moves on. The language screen then gets its first tick at
        // once.
        if (fe_brightness < 0) {
            fe_state = FE_LANGUAGE;
            lang_init();
            language_tick(in);
            return;
        }
        break;
    case 3:
        fe_brightness += 2;
        if (fe_brightness > 127) {
            fe_brightness = 128;
            fe_fade_phase = 4;
            fe_hold = 120;
        }
        break;
    case 4:
        // In attract mode a confirm goes straight to the menu. Otherwise it only cuts the hold
        // short and the title still fades out.
        if (fe_attract_active && confirm) {
            leave_attract();
            return;
        }
        if (--fe_hold <= 0 || (!fe_attract_active && confirm)) fe_fade_phase = 5;
        break;
    default:
        fe_brightness -= 2;
        if (fe_brightness < 0) {
            if (fe_attract_active)
                continue_attract_list();
            else
                open_main_menu();
            return;
        }
        break;
    }
    draw_fade();
}

void language_tick(const InputFrame *in) {
    if (lang_tick(in)) return;
    // Code 0 is the first language and needs no switch. After a switch the text tables are read
    // again, since those in memory belong to the previous language.
    if (const int32_t code = lang_result()) {
        // A language whose archives do not open falls back to the first one
        // rather than leaving the program without its data.
        if (eng_set_language(code) != 0) eng_set_language(0);
        text_reload_tables();
    }
    fe_load_menu_assets();
    // The title state is set first and replaced only if the opening video opens. If it does not,
    // the title fade simply runs; if it does, video_tick starts the fade afterwards.
    start_title_fade();
    if (fmv_open(FE_INTRO_VIDEO) == 0) {
        fe_state = FE_VIDEO;
        fe_video_mode = 1;
    }
}

void main_menu_tick(const InputFrame *in) {
    // A held pointer that does not move is not input. Both last coordinates start at -1, so the
    // first tick with the pointer on screen counts as activity.
    const bool input = in->key != 0 || in->left_pressed || in->right_pressed || in->arrow_x || in->arrow_y ||
                       in->x != last_x || in->y != last_y;
    if (input) {
        fe_idle_counter = FE_IDLE_TICKS;
        last_x = in->x;
        last_y = in->y;
    } else if (menu_title_idle()) {
        // The 1800th idle tick in a row starts attract mode.
        if (--fe_idle_counter <= 0) {
            fe_idle_counter = FE_IDLE_TICKS;
            menu_close();
            fe_attract_next();
            return;
        }
    } else {
        fe_idle_counter = FE_IDLE_TICKS;
    }

    std::memcpy(framebuffer, background, sizeof background);
    // Each counter holds a frame number in its upper bits and moves on by a random 0 to 63, so the
    // two animations drift apart. The range 0 to 2047 shifted by 8 gives frames 0 to 7, and the
    // second animation adds 8 to use frames 8 to 15.
    anim_a = (anim_a + (std::rand() & 63)) & 2047;
    anim_b = (anim_b + (std::rand() & 63)) & 2047;
    if (pack_loaded[ANIMATIONS]) {
        gfx_draw_frame(&sheets[ANIMATIONS], anim_a >> 8, 0, 0, 0, 0);
        gfx_draw_frame(&sheets[ANIMATIONS], (anim_b >> 8) + 8, 225, 0, 0, 0);
    }
    const int32_t result = menu_input_tick(in);
    menu_render();
    draw_pointer(in);

    // The choice is acted on after drawing, so the menu is still shown for this tick even when the
    // screen changes.
    switch (result) {
    case MRES_STAY:
        break;
    case MRES_PASSWORD:
    case MRES_CAMPAIGN:
        fe_campaign = 1;
        fe_map_entry = campaign_first_map;
        open_briefing();
        break;
    case MRES_CUSTOM:
        start_custom_game();
        break;
    case MRES_CREDITS:
        fe_state = FE_TEXT;
        brief_start_credits_screen();
        set_music(MUSIC_KIND_CREDITS, 0);
        break;
    case MRES_LOAD:
        if (fe_load_game(load_path) != 0) open_main_menu();
        break;
    case MRES_VIDEO:
        if (fmv_open(uint32_t(chosen_video_entry)) == 0) {
            fe_state = FE_VIDEO;
            fe_video_mode = 2;
            set_music(MUSIC_KIND_NONE, 0);
        } else {
            open_main_menu();
        }
        break;
    default:
        open_main_menu();
        break;
    }
}

void briefing_tick(const InputFrame *in) {
    if (brief_tick(in)) {
        if (!brief_map_stage_active()) {
            // The kind is compared first because set_music raises the generation: asking on each
            // tick would look like a new request each time.
            if (fe_music_kind != MUSIC_KIND_NONE) set_music(MUSIC_KIND_NONE, 0);
        } else if (fe_music_kind != MUSIC_KIND_BRIEFING) {
            set_music(MUSIC_KIND_BRIEFING, campaign_side());
        }
        return;
    }
    if (fe_start_game() != 0) open_main_menu();
}

// Steps and draws a demo game without the pointer or the minimap. A key or a button, but not
// pointer movement, ends attract mode.
void demo_tick(const InputFrame *in) {
    if (in->key != 0 || in->left_pressed || in->right_pressed) {
        leave_attract();
        return;
    }
    game_pace_step();
    snd_tick(fe_camera_x, fe_camera_y);
    view_draw_map(fe_camera_x, fe_camera_y);
    hud_draw_overlays(fe_camera_x, fe_camera_y, HUD_HIDE_POINTER | HUD_HIDE_MINIMAP);
    const char *text = "DEMO";
    hud_text_draw(&view_large_font, 160 - hud_text_width(&view_large_font, text, 4) / 2, 180, text, 0);
    // The demo ends when its ticks run out or the engine asks for an end. Its list is empty, so
    // continue_attract_list goes directly to the next attract step.
    if (--fe_demo_ticks <= 0 || eng_end_requested()) {
        fe_demo_active = 0;
        fe_load_menu_assets();
        continue_attract_list();
    }
}

void game_tick(const InputFrame *in) {
    // An open unit list takes the input in place of the HUD, so one press cannot act on both.
    if (menu_is_unit_list()) {
        hud_popup_zoom_tick();
        if (bq_list_tick(in) == 7) {
            open_pause_menu();
            return;
        }
    } else if (in->key == KEY_F10 || (in->key == KEY_RETURN && !hud_popup_open())) {
        open_pause_menu();
        return;
    } else {
        hud_popup_zoom_tick();
        hud_input_tick(in, &fe_camera_x, &fe_camera_y);
    }
    game_pace_step();
    snd_tick(fe_camera_x, fe_camera_y);
    view_draw_map(fe_camera_x, fe_camera_y);
    hud_draw_overlays(fe_camera_x, fe_camera_y, 0);
    if (menu_is_unit_list()) menu_render();
    // Checked after the step and the drawing, so the final state of the game is on screen before
    // the score takes over.
    if (const int r = eng_result()) {
        fe_result = r;
        fe_end_mission();
    } else if (fe_ending_request && fe_campaign) {
        fe_ending_request = 0;
        show_ending();
    }
}

// Redraws the game behind the menu but leaves out game_pace_step, which is what advances it in
// game_tick.
void pause_tick(const InputFrame *in) {
    view_draw_map(fe_camera_x, fe_camera_y);
    hud_draw_overlays(fe_camera_x, fe_camera_y, HUD_HIDE_POINTER | HUD_HIDE_MINIMAP);
    const int32_t result = menu_input_tick(in);
    menu_render();
    switch (result) {
    case MRES_CLOSE:
        resume_game();
        break;
    case MRES_RESTART:
        if (fe_start_game() != 0) open_main_menu();
        break;
    case MRES_SURRENDER:
        // Surrender is scored as a defeat: there is no win bonus, and a campaign mission is
        // briefed again.
        fe_result = -1;
        fe_end_mission();
        break;
    case MRES_QUIT:
        open_main_menu();
        break;
    case MRES_PASSWORD:
        fe_campaign = 1;
        fe_map_entry = campaign_first_map;
        open_briefing();
        break;
    case MRES_LOAD:
        if (fe_load_game(load_path) != 0) open_main_menu();
        break;
    default:
        break;
    }
}

void score_screen_tick(const InputFrame *in) {
    if (score_tick(in)) return;
    if (!fe_campaign) {
        open_main_menu();
    } else if (fe_result == 1) {
        // Each campaign ends in two entries, one for each side, so reaching the lower of them is
        // enough. For example, 1070 moves on to 1072, and winning 1072 shows the ending.
        const bool last = fe_map_entry < int32_t(FE_EXPANSION_CAMPAIGN)
                              ? fe_map_entry >= LAST_BASE_MISSION
                              : fe_map_entry >= LAST_EXPANSION_MISSION;
        if (last) {
            show_ending();
        } else {
            fe_map_entry += 2; // the same side's next mission
            open_briefing();
        }
    } else {
        // fe_map_entry is left alone, so the briefing and the game that follow are for the same
        // mission.
        fe_score = fe_score_at_start;
        open_briefing();
    }
}

void video_tick(const InputFrame *in) {
    if (fmv_tick(in)) return;
    // A skipped attract video counts as the player stepping in and returns to the menu; one that
    // played out goes on with the list.
    if (fe_video_mode == -1) {
        if (fmv_was_skipped())
            leave_attract();
        else
            continue_attract_list();
        return;
    }
    fe_load_menu_assets();
    if (fe_video_mode == 2)
        open_main_menu();
    else
        start_title_fade();
}

} // namespace

// Gives one index over both campaigns, with the expansion placed after the base missions: entry
// 1255 becomes 28 and 1278 becomes 51, the last of the 52 briefings.
int32_t fe_campaign_position() {
    return fe_map_entry >= int32_t(FE_EXPANSION_CAMPAIGN) ? fe_map_entry - 1227
                                                          : fe_map_entry - int32_t(FE_BASE_CAMPAIGN);
}

int fe_tick(const InputFrame *in) {
    const bool confirm = in->key == KEY_RETURN || in->left_pressed;
    switch (fe_state) {
    case FE_START:
        fe_load_menu_assets();
        fe_state = FE_SPLASH;
        fe_fade_phase = 0;
        fe_brightness = 4;
        draw_fade();
        break;
    case FE_SPLASH:
    case FE_TITLE:
        fade_tick(in, confirm);
        break;
    case FE_MAIN_MENU:
        main_menu_tick(in);
        break;
    case FE_BRIEFING:
        briefing_tick(in);
        break;
    case FE_GAME:
        if (fe_demo_active)
            demo_tick(in);
        else
            game_tick(in);
        break;
    case FE_PAUSE:
        pause_tick(in);
        break;
    case FE_SCORE:
        score_screen_tick(in);
        break;
    case FE_TEXT:
        if (!brief_tick(in)) open_main_menu();
        break;
    case FE_LANGUAGE:
        language_tick(in);
        break;
    case FE_VIDEO:
        video_tick(in);
        break;
    default:
        break;
    }
    return 1;
}

// Starts the game of fe_map_entry and returns 0, or -1 with fe_state untouched, so the caller must
// choose a screen. The engine comes first, because the era, the race and the first unit are all
// read from the game it sets up.
int fe_start_game() {
    const int32_t side = fe_campaign ? 0 : fe_custom_side;
    const int32_t res = fe_campaign ? 0 : fe_custom_resources;
    if (eng_start_interactive(fe_campaign, uint32_t(fe_map_entry), side, res) != 0) return -1;
    // The first mission of either side in each campaign clears the score. This comes before the
    // copy below, so a retry of that mission also goes back to 0.
    if (fe_campaign &&
        (fe_map_entry == 1046 || fe_map_entry == 1047 || fe_map_entry == 1255 || fe_map_entry == 1256))
        fe_score = 0;
    fe_score_at_start = fe_score;
    fe_cheats_used = 0;
    hud_reset_selection();
    bq_reset();
    if (view_load_graphics(eng_effective_era()) != 0) return -1;
    const int32_t race_bit = local_race_bit();
    snd_load_race_bank(race_bit);
    int32_t tx = 0, ty = 0;
    fe_camera_x = fe_camera_y = 0;
    if (first_unit_tile(&tx, &ty)) {
        // Puts the unit's tile 10 columns and 7 rows into the view, at 16 pixels a tile: column 25
        // gives 240. Units nearer the left or top edge than that give 0 and never a negative
        // camera.
        fe_camera_x = tx < 10 ? 0 : (tx - 10) * 16;
        fe_camera_y = ty < 7 ? 0 : (ty - 7) * 16;
    }
    set_music(MUSIC_KIND_GAME, race_bit);
    fe_state = FE_GAME;
    return 0;
}

// Expects fe_result to be set by the caller. The mission's points and the 500 for a win are added
// before score_setup, which is given the new total.
void fe_end_mission() {
    fe_state = FE_SCORE;
    if (local_player < 16) fe_score += player_score[local_player];
    if (fe_result > 0) fe_score += 500;
    score_setup(fe_result > 0 ? 1 : 0, fe_campaign ? fe_campaign_position() : -1, fe_score, fe_cheats_used);
    snd_load_menu_bank();
    set_music(MUSIC_KIND_SCORE, local_race_bit());
}

// Can be called again whenever a menu screen returns. The image and the sound bank are loaded on
// each call, since a game loads graphics and a bank of its own, while the sheets and pictures are
// kept once they are loaded.
void fe_load_menu_assets() {
    gfx_load_vram_image(FE_MENU_IMAGE);
    // A pack that failed is tried again on the next call. Menus are handed null for a sheet that
    // is still absent.
    for (int i = 0; i < 5; ++i)
        if (!pack_loaded[i])
            pack_loaded[i] = gfx_load_sheet_container(&packs[i], PACK_IDS[i]) == 0 &&
                             gfx_get_sheet(&packs[i], 0, &sheets[i]) == 0;
    menu_set_sheets(pack_loaded[MENU_TILES] ? &sheets[MENU_TILES] : nullptr,
                    pack_loaded[SMALL_FONT] ? &sheets[SMALL_FONT] : nullptr,
                    pack_loaded[BIG_FONT] ? &sheets[BIG_FONT] : nullptr);
    text_load_tables();
    snd_load_menu_bank();
    // Must follow the loading of the menu image above, as the backdrop is drawn from video memory.
    if (!background_made) build_background();
    if (!title_loaded) {
        load_picture(FE_TITLE_PICTURE, title_picture);
        title_loaded = true;
    }
    if (!splash_loaded) {
        load_picture(FE_SPLASH_PICTURE, splash_picture);
        splash_loaded = true;
    }
}

// Moves to the next attract step and starts it: a list of videos ending in the title, or a demo
// game. A demo that cannot start continues the loop, and the step after it is a list.
void fe_attract_next() {
    for (;;) {
        fe_attract_active = 1;
        attract_length = attract_position = 0;
        attract_step = (attract_step + 1) % 6;
        const int32_t step = ATTRACT_STEPS[attract_step];
        if (step == 0) {
            attract_list[0] = int32_t(FE_INTRO_VIDEO);
            attract_list[1] = 0;
            attract_length = 2;
        } else if (step == 2 || step == 3) {
            // A reference, so the increment is kept in the chosen cycle. Each cycle wraps on its
            // own, from 6 back to 0.
            int32_t &pair = step == 2 ? pair_a : pair_b;
            pair = (pair + 1) % 7;
            attract_list[0] = VIDEO_PAIR_LEAD;
            attract_list[1] = step == 2 ? VIDEOS_A[pair] : VIDEOS_B[pair];
            attract_list[2] = 0;
            attract_length = 3;
        } else {
            if (eng_start_demo(FE_DEMO_MAPS + uint32_t(std::rand() % 4)) != 0) continue;
            hud_reset_selection();
            bq_reset();
            if (view_load_graphics(eng_effective_era()) != 0) continue;
            const int32_t race_bit = local_race_bit();
            snd_load_race_bank(race_bit);
            int32_t tx = 0, ty = 0;
            fe_camera_x = fe_camera_y = 0;
            if (first_unit_tile(&tx, &ty)) {
                // The view is 20 tiles wide and 15 high, hence the 80 pixels more for the vertical
                // limit. On a 64-tile map the limits are 704 and 784, so a unit at column 60 gives
                // 800, cut to 704. The inner max keeps the upper bound from falling below 0 on a
                // small map, which clamp does not allow.
                const int32_t limit = (int32_t(map_size) - 20) * 16;
                fe_camera_x = std::clamp((tx - 10) * 16, 0, std::max(limit, 0));
                fe_camera_y = std::clamp((ty - 7) * 16, 0, std::max(limit + 80, 0));
            }
            set_music(MUSIC_KIND_GAME, race_bit);
            fe_state = FE_GAME;
            fe_demo_active = 1;
            fe_demo_ticks = FE_DEMO_TICKS;
            fe_campaign = 0;
            return;
        }
        continue_attract_list();
        return;
    }
}

// Only reads the request and does not clear it, so it is up to the caller to compare generations.
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = int32_t(fe_music_generation);
    *kind = fe_music_kind;
    *variant = fe_music_variant;
}
