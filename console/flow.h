// The console front end's screen sequence and master tick, called 60 times a
// second with the tick's input: splash and title fades, the language choice,
// the main menu with its attract mode, briefings, the game and its pause
// menu, the score, text and video screens; the game context, mission start
// and end, the menu art, and the music request the players poll.
#pragma once
#include <cstdint>

struct InputFrame;

enum FeState : int32_t {
    FE_START = -1,
    FE_SPLASH = 0,
    FE_TITLE = 1,
    FE_MAIN_MENU = 2,
    FE_BRIEFING = 3,
    FE_GAME = 4,
    FE_PAUSE = 5,
    FE_SCORE = 6,
    FE_TEXT = 7,
    FE_LANGUAGE = 8,
    FE_VIDEO = 9,
};

// Music kinds of the request (the variant is the side for 0-2, 0-6 for the menu).
constexpr int32_t MUSIC_KIND_GAME = 0;
constexpr int32_t MUSIC_KIND_BRIEFING = 1;
constexpr int32_t MUSIC_KIND_SCORE = 2;
constexpr int32_t MUSIC_KIND_CREDITS = 5;
constexpr int32_t MUSIC_KIND_MENU = 6;
constexpr int32_t MUSIC_KIND_NONE = 7;

// Entries of the flow's art, maps and videos.
constexpr uint32_t FE_MENU_IMAGE = 1561;
constexpr uint32_t FE_MENU_RECTS = 1562;
constexpr uint32_t FE_POINTER_PACK = 1563;
constexpr uint32_t FE_SMALL_FONT_PACK = 1564;
constexpr uint32_t FE_BIG_FONT_PACK = 1565;
constexpr uint32_t FE_MENU_TILES_PACK = 1566;
constexpr uint32_t FE_ANIMATION_PACK = 1567;
constexpr uint32_t FE_TITLE_PICTURE = 1568;
constexpr uint32_t FE_SPLASH_PICTURE = 1590;
constexpr uint32_t FE_BASE_CAMPAIGN = 1046;      // + 2 mission + side, missions 0-13
constexpr uint32_t FE_EXPANSION_CAMPAIGN = 1255; // + 2 mission + side, missions 0-11
constexpr uint32_t FE_CUSTOM_MAPS = 1281;        // + scenario number
constexpr uint32_t FE_DEMO_MAPS = 1110;          // + 0-3
constexpr uint32_t FE_INTRO_VIDEO = 6024;
constexpr int32_t FE_IDLE_TICKS = 1800;
constexpr int32_t FE_DEMO_TICKS = 900;

// Screen state and the fade machine of the splash and title (phases 0-5,
// brightness 0-128).
extern int32_t fe_state;
extern int32_t fe_fade_phase, fe_brightness, fe_hold;

// The game context (the saves read and write it too).
extern int32_t fe_campaign;    // 1 while a campaign mission is played
extern int32_t fe_map_entry;   // archive entry of the map being played
extern int32_t fe_custom_side; // race passed for a custom game (0, 1 or 2)
extern int32_t fe_custom_resources;
extern int32_t fe_score, fe_score_at_start;
extern int32_t fe_cheats_used;
extern int32_t fe_result; // the last engine result: 1 victory, -1 defeat
extern int32_t fe_camera_x, fe_camera_y;
extern int32_t fe_ending_request; // the campaign's end was reported during the game

// Attract mode.
extern int32_t fe_attract_active, fe_demo_active, fe_demo_ticks;
extern int32_t fe_idle_counter;
extern int32_t fe_video_mode; // -1 attract video, 1 intro, 2 chosen in the menu

// The music request.
extern uint32_t fe_music_generation;
extern int32_t fe_music_kind, fe_music_variant;

// Runs one front-end tick; always 1 (keep running).
int fe_tick(const InputFrame *in);
// Starts the game of the context: 0, or -1 when it cannot start.
int fe_start_game();
// Counts the score and opens the score screen.
void fe_end_mission();
void fe_load_menu_assets();
// Starts the next step of attract mode.
void fe_attract_next();
// The music request: generation (bumped on every change), kind and variant.
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant);
// The campaign position of the map entry: 0-27 base, 28-51 expansion.
int32_t fe_campaign_position();
