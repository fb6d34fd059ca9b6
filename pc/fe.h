// The PC front end's master tick and screen state machine, the campaign
// bookkeeping, game starts and loads, the eight save slots and their dialog,
// the cached string lists of the PC CD, and the music request the main loop
// polls.
#pragma once
#include <cstdint>

struct PcInputFrame;

constexpr int FE_TITLE_TICKS = 240;

// Screen states.
enum FeState : int32_t {
    FES_TITLE = 0,
    FES_MAIN_MENU = 1,
    FES_SINGLE_PLAYER = 2,
    FES_CAMPAIGN_SELECT = 3,
    FES_LOAD_LIST = 4,
    FES_CUSTOM_SETUP = 5,
    FES_BRIEFING = 6,
    FES_GAME = 7,
    FES_GAME_MENU = 8,
    FES_OUTCOME = 9,
    FES_SCORE = 10,
    FES_CAMPAIGN_END = 11,
    FES_CREDITS = 12,
    FES_SETTINGS = 13,
    FES_ACT_INTRO = 14,
    FES_STATES = 15,
};

// In-game menu pages the state machine itself looks at.
constexpr int32_t FE_PAGE_GAME = 0; // back to the game
constexpr int32_t FE_PAGE_MENU = 1;
constexpr int32_t FE_PAGE_SAVE = 7;
constexpr int32_t FE_PAGE_LOAD = 8;

constexpr int32_t FE_KEY_F10 = 266;
constexpr int32_t FE_KEY_F12 = 268;

// Campaign positions: 2 x mission + race; 0..27 the base game, 28..51 the expansion.
constexpr int32_t FE_CAMPAIGN_POSITIONS = 52;
constexpr int32_t FE_EXPANSION_FIRST = 28;
constexpr uint32_t FE_BASE_MAPS = 1046;      // + position
constexpr uint32_t FE_EXPANSION_MAPS = 1227; // + position
constexpr uint32_t FE_CUSTOM_MAPS = 1281;    // + scenario
constexpr int32_t FE_CUSTOM_SCENARIOS = 96;
constexpr int FE_ACT_INTRO_SPEECH = 433; // MAINDAT, + race
constexpr int32_t FE_VICTORY_BONUS = 500;

constexpr int FE_SAVE_SLOTS = 8;
constexpr int FE_SLOT_NAME_MAX = 32;
constexpr int FE_SAVE_NAME_MAX = 23;
constexpr int FE_STRING_ENTRIES = 127;

// The front end's block in a save container (48 bytes, little-endian i32).
struct PcSaveTrailer {
    int32_t campaign_mode;
    int32_t campaign_position;
    int32_t custom_scenario;
    int32_t custom_race;
    int32_t custom_resources;
    int32_t custom_opponents;
    int32_t custom_tileset;
    int32_t custom_units;
    int32_t camera_x;
    int32_t camera_y;
    uint32_t campaign_score;
    int32_t mission_start_score;
};
static_assert(sizeof(PcSaveTrailer) == 48);

extern int32_t fe_state;
extern int32_t fe_page;
extern int32_t fe_state_under;
extern int32_t fe_quit;
// -1 in game, else the menu art style (the cursor choice reads it).
extern int32_t fe_cursor_override;
extern int32_t fe_music_generation, fe_music_kind, fe_music_variant;

extern int32_t title_countdown;
extern int32_t act_intro_ticks;
extern int32_t briefing_line, briefing_timer, briefing_lines;
extern int32_t act_position;

// The game setup: what the next start uses and what a save stores.
extern int32_t campaign_mode, campaign_position;
extern int32_t custom_scenario, custom_race, custom_resources, custom_opponents, custom_tileset, custom_units;
extern uint32_t campaign_score;
extern int32_t mission_start_score;
extern int32_t mission_outcome; // 1 victory, -1 defeat, 0 none

// The game speed the menus set (0..6); it reaches the engine as a command.
extern int32_t game_speed_option;
// Menu mirrors of the engine options.
extern int32_t fe_digital_volume, fe_cd_volume, fe_speed_mirror;

// Briefing speech: the first entry of the mission, its part count, the part playing.
extern int32_t speech_first, speech_parts, speech_part;

extern char save_slot_names[FE_SAVE_SLOTS][FE_SLOT_NAME_MAX + 1];
extern int32_t save_slot_selected;
extern char save_name[FE_SAVE_NAME_MAX + 1];
// Why the last save or load in the dialog failed ("" when it did not).
extern const char *fe_save_message;

constexpr const char *FE_TEXT_LOAD_FAILED = "This save cannot be read.";
constexpr const char *FE_TEXT_LOAD_FOREIGN = "This save belongs to another version of the game.";
constexpr const char *FE_TEXT_LOAD_DAMAGED = "This save is damaged.";
constexpr const char *FE_TEXT_SAVE_FAILED = "The game could not be saved.";

// Loads the menu art and enters the title: 0, or -1 when the art is missing.
int fe_init();
// One 60 Hz tick: 0 to end the program, else 1.
int fe_tick(const PcInputFrame *input);
void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant);
// The screen handler of a state; null for the game, which has none.
using FeScreen = void (*)();
FeScreen fe_screen_of(int32_t state);
void fe_set_music(int32_t kind, int32_t variant);

// Item of STRDAT entry 0..126 (SNDDAT for fe_snd_string), or "" when the
// entry is missing, shorter than 2 bytes, has no such item or the item's
// offset lies outside it. Entries are read once and kept for the run.
const char *fe_string(int entry, int item);
const char *fe_snd_string(int entry, int item);
// Drops the cached lists (tests and shutdown).
void fe_free_strings();

// Campaign steps.
int32_t fe_campaign_act_begins(int32_t position);
void fe_campaign_enter_act(int32_t position);
void fe_campaign_enter_briefing(int32_t position);
// After the score screen: a custom game returns to the main menu; a lost
// mission restores the score of its start and replays its briefing; a won
// one goes on two positions later, or to the campaign end after the last.
void fe_campaign_continue();
// The first SNDDAT speech entry of a position and its part count.
int32_t fe_speech_first_entry(int32_t position);
int32_t fe_speech_part_count(int32_t position);
void fe_briefing_play_speech(int32_t part);
// Stops the speech stream and frees its buffer.
void fe_stop_speech();
// 1 while a speech buffer is held.
int32_t fe_speech_loaded();

// Starts the game of the setup fields: 0, or -1 when the engine or the game
// interface refuses.
int fe_start_game();
// Loads save slot 0..7: 0, or -1 with the running game untouched by a
// refused file.
int fe_load_game(int32_t slot);
// The file of a slot: "<ZV_SAVES or saves>/ZVPC<n>.SAV".
void fe_slot_path(int32_t slot, char *out, int out_size);
// Writes the current game to a slot with the name as its title: 0, or -1.
int fe_save_game(int32_t slot, const char *name);
void fe_scan_save_slots();
// The in-game menu's save (1) and load (0) pages.
void fe_save_load_dialog(int save);
void fe_draw_game_behind_menu();
void fe_go_main_menu();
