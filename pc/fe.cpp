// The PC front end's master tick and screen state machine, the campaign
// bookkeeping, game starts, saves and loads.
#include "pc/fe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/cmd.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/snd.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe_main.h"
#include "pc/gmenu.h"
#include "pc/hud.h"
#include "pc/score.h"
#include "pc/screens.h"
#include "pc/sfx.h"
#include "pc/text.h"
#include "pc/ui.h"
#include "pc/wdg.h"

// Selects the screen that fe_tick runs. Other functions change screens by assigning it, usually
// together with fe_page and a wdg_invalidate call so the new screen is drawn.
int32_t fe_state = FES_TITLE;
int32_t fe_page = 0;
int32_t fe_state_under = FES_TITLE;
int32_t fe_quit = 0;
int32_t fe_cursor_override = 0;
// The generation rises with each request, so a reader can notice a repeated request for the same
// music.
int32_t fe_music_generation = 0, fe_music_kind = 0, fe_music_variant = 0;

int32_t title_countdown = 0;
int32_t act_intro_ticks = 0;
int32_t briefing_line = 0, briefing_timer = 0, briefing_lines = 0;
int32_t act_position = 0;

// A campaign position packs race and mission: its lowest bit is the race, and the next mission for
// that race is two positions on. The expansion's positions follow the base game's.
int32_t campaign_mode = 0, campaign_position = 0;
int32_t custom_scenario = 0, custom_race = 0, custom_resources = 0, custom_opponents = 0, custom_tileset = 0,
        custom_units = 0;
uint32_t campaign_score = 0;
// The score held when the mission began, put back when the mission is lost and retried.
int32_t mission_start_score = 0;
// 1 after a win, -1 after a loss, 0 while undecided.
int32_t mission_outcome = 0;

int32_t game_speed_option = 6;
int32_t fe_digital_volume = 0, fe_cd_volume = 0, fe_speed_mirror = 0;

int32_t speech_first = 0, speech_parts = 0, speech_part = 0;

char save_slot_names[FE_SAVE_SLOTS][FE_SLOT_NAME_MAX + 1] = {};
int32_t save_slot_selected = -1;
char save_name[FE_SAVE_NAME_MAX + 1] = {};
const char *fe_save_message = "";

namespace {

// Briefing speech parts per campaign position.
constexpr uint8_t SPEECH_PARTS[FE_CAMPAIGN_POSITIONS] = {2, 1, 2, 1, 2, 2, 2, 1, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1,
                                                         1, 1, 2, 2, 1, 2, 2, 2, 1, 1, 2, 3, 2, 2, 2, 2, 3, 2,
                                                         2, 2, 3, 2, 3, 3, 2, 1, 2, 2, 3, 3, 2, 2, 2, 3};
// First speech entry of each campaign's race 0 and race 1.
constexpr int32_t SPEECH_BASE[2][2] = {{4, 27}, {55, 83}};
// Missions at which an act begins: the base game's, then the expansion's.
constexpr int32_t BASE_ACTS[4] = {0, 4, 7, 11};
constexpr int32_t EXPANSION_ACTS[4] = {0, 3, 6, 9};

constexpr int32_t SPEED_MAX = 6;

// Set once a load has replaced the running game, so that a failure after
// that point cannot leave the old game's screen over the new world.
bool load_applied = false;

// The speech buffer the stream plays (the whole WAV entry).
uint8_t *speech_buffer = nullptr;

// String lists of STRDAT and SNDDAT, read on first use.
struct CachedList {
    TextList list;
    bool tried;
};
CachedList strdat_lists[FE_STRING_ENTRIES];
CachedList snddat_lists[FE_STRING_ENTRIES];

const char *cached_string(CachedList (&cache)[FE_STRING_ENTRIES], int slot, int entry, int item) {
    if (entry < 0 || entry >= FE_STRING_ENTRIES) return "";
    CachedList &c = cache[entry];
    if (!c.tried) {
        // Marked before loading, so an entry that fails to load is not read again at each lookup;
        // fe_free_strings clears the mark.
        c.tried = true;
        text_list_load(&c.list, slot, entry);
    }
    return text_list_string(&c.list, item);
}

int32_t local_race() {
    // The masks keep the index within 0 to 7 and the result at 0 or 1, whatever the engine's data
    // hold.
    return int32_t(player_race[local_player & 7]) & 1;
}

void post_speed() {
    const int32_t s = game_speed_option < 0           ? 0
                      : game_speed_option > SPEED_MAX ? SPEED_MAX
                                                      : game_speed_option;
    const uint8_t byte = uint8_t(s);
    eng_post_command(CMD_SET_SPEED, &byte, 1);
}

// Plays a whole WAV entry as the speech when it holds 8-bit samples; the
// buffer is kept while it plays, else freed at once.
void play_speech_entry(int slot, int entry) {
    uint32_t length = 0;
    uint8_t *bytes = arc_load_entry(slot, entry, &length);
    if (!bytes) return;
    const uint8_t *samples = nullptr;
    uint32_t count = 0, rate = 0, bits = 0;
    if (sfx_parse_wav(bytes, length, &samples, &count, &rate, &bits) != 0 || bits != 8) {
        std::free(bytes);
        return;
    }
    // Callers stop the old speech first: overwriting this pointer while it held a block would leak
    // that block.
    speech_buffer = bytes;
    // The step is the rate relative to 44100 Hz in 4096ths: 22050 Hz gives 2048. The product is
    // taken in 64 bits because the rate comes from the file and could overflow 32.
    snd_play_pcm8(samples, count, int32_t(uint64_t(rate) * 4096 / 44100));
}

} // namespace

// States without a handler, FES_GAME among them, give null; fe_tick runs an empty handler in their
// place.
WdgScreen fe_screen_of(int32_t state) {
    switch (state) {
    case FES_TITLE:
        return fe_screen_title;
    case FES_MAIN_MENU:
        return fe_screen_main_menu;
    case FES_SINGLE_PLAYER:
        return fe_screen_single_player;
    case FES_CAMPAIGN_SELECT:
        return fe_screen_campaign_select;
    case FES_LOAD_LIST:
        return fe_screen_load_game;
    case FES_CUSTOM_SETUP:
        return fe_screen_custom_setup;
    case FES_BRIEFING:
        return fe_screen_briefing;
    case FES_GAME_MENU:
        return fe_screen_game_menu;
    case FES_OUTCOME:
        return fe_screen_outcome;
    case FES_SCORE:
        return fe_screen_score;
    case FES_CAMPAIGN_END:
        return fe_screen_campaign_end;
    case FES_CREDITS:
        return fe_screen_credits;
    case FES_SETTINGS:
        return fe_screen_settings_overlay;
    case FES_ACT_INTRO:
        return fe_screen_act_intro;
    default:
        return nullptr;
    }
}

namespace {

void nothing() {}

// The name field of the save dialog takes the key before the widgets do.
void name_field_key(PcInputFrame &in) {
    const int32_t k = in.key;
    // No key, Enter and Escape pass through to the widgets. Every other key is consumed below,
    // even one the field does not accept, so typing a letter cannot fire a button's hotkey.
    if (k == 0 || k == 13 || k == 27) return;
    in.key = 0;
    const size_t n = std::strlen(save_name);
    if (k <= 27) {
        if (k == 8 && n > 0) save_name[n - 1] = '\0';
        return;
    }
    if (n >= size_t(FE_SAVE_NAME_MAX)) return;
    char c = 0;
    if (k >= '0' && k <= '9')
        c = char(k);
    else if (k >= 'a' && k <= 'z')
        c = char(in.shift ? k - 'a' + 'A' : k);
    else if (k == ' ')
        c = ' ';
    if (!c) return;
    save_name[n] = c;
    save_name[n + 1] = '\0';
}

// ---- The save trailer --------------------------------------------------------

void put32(uint8_t *p, uint32_t v) {
    // Low byte first by shifting, so the saved bytes do not depend on the machine's own order.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void trailer_to_bytes(const PcSaveTrailer &t, uint8_t (&out)[sizeof(PcSaveTrailer)]) {
    // This order is the file layout and must match trailer_from_bytes: field i lies at byte 4 * i.
    // Changing it would misread existing saves.
    const int32_t fields[12] = {
        t.campaign_mode,    t.campaign_position, t.custom_scenario,         t.custom_race,
        t.custom_resources, t.custom_opponents,  t.custom_tileset,          t.custom_units,
        t.camera_x,         t.camera_y,          int32_t(t.campaign_score), t.mission_start_score};
    for (int i = 0; i < 12; ++i) put32(out + 4 * i, uint32_t(fields[i]));
}

PcSaveTrailer trailer_from_bytes(const uint8_t *b) {
    PcSaveTrailer t{};
    // The null entry is campaign_score, which is unsigned and so cannot share the signed pointers;
    // it is index 10 and is read from byte 40 below.
    int32_t *fields[12] = {&t.campaign_mode,
                           &t.campaign_position,
                           &t.custom_scenario,
                           &t.custom_race,
                           &t.custom_resources,
                           &t.custom_opponents,
                           &t.custom_tileset,
                           &t.custom_units,
                           &t.camera_x,
                           &t.camera_y,
                           nullptr,
                           &t.mission_start_score};
    for (int i = 0; i < 12; ++i)
        if (fields[i]) *fields[i] = int32_t(get32(b + 4 * i));
    t.campaign_score = get32(b + 40);
    return t;
}

// The setup fields of a trailer must be ones the menus can make: a save
// with others would start a map the game does not have on a restart.
bool trailer_usable(const PcSaveTrailer &t) {
    auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    return in(t.campaign_mode, 0, 1) && in(t.campaign_position, 0, FE_CAMPAIGN_POSITIONS - 1) &&
           in(t.custom_scenario, 0, FE_CUSTOM_SCENARIOS - 1) && in(t.custom_race, 0, 2) &&
           in(t.custom_resources, 0, 3) && in(t.custom_opponents, 0, 7) && in(t.custom_tileset, 0, 4) &&
           in(t.custom_units, 0, 1);
}

PcSaveTrailer current_trailer() {
    PcSaveTrailer t{};
    t.campaign_mode = campaign_mode;
    t.campaign_position = campaign_position;
    t.custom_scenario = custom_scenario;
    t.custom_race = custom_race;
    t.custom_resources = custom_resources;
    t.custom_opponents = custom_opponents;
    t.custom_tileset = custom_tileset;
    t.custom_units = custom_units;
    t.camera_x = pc_ui.camera_x;
    t.camera_y = pc_ui.camera_y;
    t.campaign_score = campaign_score;
    t.mission_start_score = mission_start_score;
    return t;
}

// Slot names are shown on buttons: only printable characters, so that a
// title from a file never switches colours or hotkeys.
void copy_title(char *dst, const char *src) {
    // Skipped characters still count toward the limit, since i advances past them, so dst never
    // takes more than FE_SLOT_NAME_MAX characters and the zero.
    int n = 0;
    for (int i = 0; src[i] && i < FE_SLOT_NAME_MAX; ++i)
        if (uint8_t(src[i]) >= 32 && uint8_t(src[i]) < 127) dst[n++] = src[i];
    dst[n] = '\0';
}

// A button text: the list's text when it has one, else the built-in text,
// whose lower-case first letter is its hotkey and is not shown.
const char *button_text(const char *listed, const char *builtin, char (&out)[64]) {
    // The result may point into out, so it must not outlive the caller's buffer. The built-in
    // "sSave" becomes 's', 4, 1 and "Save".
    if (listed && *listed) return listed;
    if (builtin[0] >= 'a' && builtin[0] <= 'z') {
        std::snprintf(out, sizeof out, "%c\x04\x01%s", builtin[0], builtin + 1);
        return out;
    }
    return builtin;
}

const char *text_or(const char *listed, const char *builtin) {
    return listed && *listed ? listed : builtin;
}

} // namespace

// ---- Music, strings --------------------------------------------------------------

void fe_set_music(int32_t kind, int32_t variant) {
    fe_music_kind = kind;
    fe_music_variant = variant;
    ++fe_music_generation;
}

void fe_music_request(int32_t *generation, int32_t *kind, int32_t *variant) {
    *generation = fe_music_generation;
    *kind = fe_music_kind;
    *variant = fe_music_variant;
}

const char *fe_string(int entry, int item) {
    return cached_string(strdat_lists, ARC_STRDAT, entry, item);
}

const char *fe_snd_string(int entry, int item) {
    return cached_string(snddat_lists, ARC_SNDDAT, entry, item);
}

void fe_free_strings() {
    for (CachedList &c : strdat_lists) {
        text_list_free(&c.list);
        c.tried = false;
    }
    for (CachedList &c : snddat_lists) {
        text_list_free(&c.list);
        c.tried = false;
    }
}

// ---- Speech and campaign ------------------------------------------------------------

void fe_stop_speech() {
    // The stream is stopped before its buffer is freed, otherwise playback could read released
    // memory. With nothing loaded, freeing null does nothing.
    snd_play_pcm16(nullptr, 0, 0);
    std::free(speech_buffer);
    speech_buffer = nullptr;
}

int32_t fe_speech_loaded() {
    return speech_buffer ? 1 : 0;
}

int32_t fe_speech_part_count(int32_t p) {
    return p >= 0 && p < FE_CAMPAIGN_POSITIONS ? SPEECH_PARTS[p] : 0;
}

int32_t fe_speech_first_entry(int32_t p) {
    if (p < 0 || p >= FE_CAMPAIGN_POSITIONS) return 0;
    const int expansion = p >= FE_EXPANSION_FIRST ? 1 : 0;
    const int32_t start = expansion ? FE_EXPANSION_FIRST : 0;
    // Adds up the parts of this race's earlier missions in the same campaign. Position 4 starts at
    // 4 and adds 2 for position 0 and 2 for position 2, giving entry 8.
    int32_t first = SPEECH_BASE[expansion][p & 1];
    for (int32_t q = start + (p & 1); q < p; q += 2) first += SPEECH_PARTS[q];
    return first;
}

void fe_briefing_play_speech(int32_t part) {
    fe_stop_speech();
    play_speech_entry(ARC_SNDDAT, speech_first + part);
    // Recorded even when the entry could not be loaded; the buffer is then null and fe_tick plays
    // no further part.
    speech_part = part;
}

int32_t fe_campaign_act_begins(int32_t p) {
    if (p < 0 || p >= FE_CAMPAIGN_POSITIONS) return 0;
    const bool expansion = p >= FE_EXPANSION_FIRST;
    // Positions 8 and 9, for example, are the two races' mission 4, which begins an act in the
    // base list.
    const int32_t mission = expansion ? (p - FE_EXPANSION_FIRST) / 2 : p / 2;
    for (int32_t m : expansion ? EXPANSION_ACTS : BASE_ACTS)
        if (m == mission) return 1;
    return 0;
}

void fe_campaign_enter_act(int32_t p) {
    // A mission that opens no act, or a position out of range, goes straight to the briefing,
    // which replaces a bad position with 0.
    if (!fe_campaign_act_begins(p)) {
        fe_campaign_enter_briefing(p);
        return;
    }
    act_position = p;
    act_intro_ticks = 0;
    fe_stop_speech();
    play_speech_entry(ARC_MAINDAT, FE_ACT_INTRO_SPEECH + (p & 1));
    wdg_set_race_style(p & 1);
    fe_set_music(7, p & 1);
    fe_state = FES_ACT_INTRO;
    fe_page = 0;
    wdg_invalidate();
}

void fe_campaign_enter_briefing(int32_t p) {
    if (p < 0 || p >= FE_CAMPAIGN_POSITIONS) p = 0;
    campaign_mode = 1;
    campaign_position = p;
    // The first mission of either campaign, for either race, starts the score afresh.
    if (p < 2 || p == FE_EXPANSION_FIRST || p == FE_EXPANSION_FIRST + 1) campaign_score = 0;
    briefing_line = 0;
    briefing_timer = 240;
    briefing_lines = 0;
    speech_first = fe_speech_first_entry(p);
    speech_parts = fe_speech_part_count(p);
    speech_part = 0;
    fe_stop_speech();
    if (speech_parts > 0) fe_briefing_play_speech(0);
    wdg_set_race_style(p & 1);
    fe_set_music(1, p & 1);
    fe_state = FES_BRIEFING;
    fe_page = 0;
    wdg_invalidate();
}

void fe_campaign_continue() {
    if (!campaign_mode) {
        fe_go_main_menu();
        return;
    }
    const int32_t p = campaign_position;
    if (mission_outcome <= 0) {
        // Anything but a win repeats the mission with the score it began with, so points from
        // failed attempts do not add up.
        campaign_score = uint32_t(mission_start_score);
        fe_campaign_enter_briefing(p);
        return;
    }
    // Mission 13, positions 26 and 27, ends the base game; the expansion ends with the last two
    // positions, one per race.
    const bool last = p < FE_EXPANSION_FIRST ? p / 2 >= 13 : p >= FE_CAMPAIGN_POSITIONS - 2;
    if (!last) {
        fe_campaign_enter_act(p + 2);
        return;
    }
    fe_set_music(4, p & 1);
    briefing_line = 0;
    fe_state = FES_CAMPAIGN_END;
    fe_page = 0;
    wdg_invalidate();
}

void fe_go_main_menu() {
    fe_stop_speech();
    wdg_set_race_style(0);
    fe_set_music(6, std::rand() % 7);
    fe_state = FES_MAIN_MENU;
    fe_page = 0;
    wdg_invalidate();
}

// ---- Games --------------------------------------------------------------------------

int fe_start_game() {
    // Speech and menu backgrounds are released before the engine starts the map. The state moves
    // to FES_GAME only after both the engine and the interface have started; on failure the
    // function returns -1 and leaves fe_state as it was.
    fe_stop_speech();
    wdg_free_backgrounds();
    int r = 0;
    if (campaign_mode) {
        const int32_t p = campaign_position;
        if (p < 0 || p >= FE_CAMPAIGN_POSITIONS) return -1;
        const uint32_t map =
            p >= FE_EXPANSION_FIRST ? FE_EXPANSION_MAPS + uint32_t(p) : FE_BASE_MAPS + uint32_t(p);
        r = eng_start_interactive(1, map, 0, 0);
    } else {
        if (custom_scenario < 0 || custom_scenario >= FE_CUSTOM_SCENARIOS) return -1;
        // The setup value 0 becomes -1 here, and 1 to 4 become 0 to 3.
        eng_set_custom_options(custom_opponents, custom_units, custom_tileset - 1);
        // The race choice is shifted too: 1 and 2 become 0 and 1, and 0 becomes 2.
        r = eng_start_interactive(0, FE_CUSTOM_MAPS + uint32_t(custom_scenario),
                                  custom_race > 0 ? custom_race - 1 : 2, custom_resources);
    }
    if (r != 0) return -1;
    if (ui_game_init() != 0) return -1;
    mission_start_score = int32_t(campaign_score);
    mission_outcome = 0;
    post_speed();
    fe_set_music(0, local_race());
    fe_state = FES_GAME;
    fe_page = 0;
    wdg_invalidate();
    return 0;
}

void fe_slot_path(int32_t slot, char *out, int out_size) {
    const char *folder = std::getenv("ZV_SAVES");
    if (!folder || !*folder) folder = "saves";
    std::snprintf(out, size_t(out_size), "%s/ZVPC%d.SAV", folder, int(slot));
}

int fe_load_game(int32_t slot) {
    // The general failure text is set first and stays for any early return that has nothing more
    // exact to say.
    fe_save_message = FE_TEXT_LOAD_FAILED;
    load_applied = false;
    if (slot < 0 || slot >= FE_SAVE_SLOTS) return -1;
    char path[ENG_PATH_MAX];
    fe_slot_path(slot, path, sizeof path);
    // The trailer is checked before anything is replaced: a file the engine
    // accepts may still carry setup fields no menu makes.
    std::vector<uint8_t> bytes;
    if (sav_read_file(path, sizeof(PcSaveTrailer), bytes) != SAV_OK) return -1;
    uint8_t block[sizeof(PcSaveTrailer)];
    const int checked = sav_peek_block(bytes.data(), bytes.size(), block, sizeof block);
    if (checked == SAV_OTHER_BUILD) fe_save_message = FE_TEXT_LOAD_FOREIGN;
    if (checked == SAV_DAMAGED) fe_save_message = FE_TEXT_LOAD_DAMAGED;
    if (checked != SAV_OK) return -1;
    const PcSaveTrailer t = trailer_from_bytes(block);
    if (!trailer_usable(t)) {
        fe_save_message = FE_TEXT_LOAD_DAMAGED;
        return -1;
    }
    if (sav_load_memory(bytes.data(), bytes.size(), block, sizeof block) != SAV_OK) return -1;
    // Set before ui_game_init, whose failure below still returns -1; fe_save_load_dialog tells the
    // two kinds of failure apart by this flag.
    load_applied = true;
    fe_save_message = "";
    // The setup is restored as well as the world, since a restart or the campaign's next step
    // reads these globals.
    campaign_mode = t.campaign_mode;
    campaign_position = t.campaign_position;
    custom_scenario = t.custom_scenario;
    custom_race = t.custom_race;
    custom_resources = t.custom_resources;
    custom_opponents = t.custom_opponents;
    custom_tileset = t.custom_tileset;
    custom_units = t.custom_units;
    campaign_score = t.campaign_score;
    mission_start_score = t.mission_start_score;
    fe_stop_speech();
    wdg_free_backgrounds();
    if (ui_game_init() != 0) return -1;
    ui_set_camera(t.camera_x, t.camera_y);
    hud_minimap_rebuild();
    mission_outcome = 0;
    sight_refresh_timer = 1;
    fe_set_music(0, local_race());
    fe_state = FES_GAME;
    fe_page = 0;
    wdg_invalidate();
    return 0;
}

int fe_save_game(int32_t slot, const char *name) {
    if (slot < 0 || slot >= FE_SAVE_SLOTS) return -1;
    char path[ENG_PATH_MAX];
    fe_slot_path(slot, path, sizeof path);
    uint8_t block[sizeof(PcSaveTrailer)];
    trailer_to_bytes(current_trailer(), block);
    return sav_write(path, name, block, sizeof block) == 0 ? 0 : -1;
}

void fe_scan_save_slots() {
    fe_save_message = "";
    for (int32_t n = 0; n < FE_SAVE_SLOTS; ++n) {
        char path[ENG_PATH_MAX];
        fe_slot_path(n, path, sizeof path);
        char title[SAV_TITLE_BYTES + 1] = {};
        // Emptied first, so a missing, damaged or foreign file leaves the slot unnamed and the
        // load dialog shows it disabled.
        save_slot_names[n][0] = '\0';
        if (sav_read_title(path, title) != 0) continue;
        if (sav_check(path, sizeof(PcSaveTrailer)) != SAV_OK) continue;
        copy_title(save_slot_names[n], title);
    }
}

// One pass draws the widgets and acts on them at once, so what must last between passes is kept in
// globals: the selected slot, the typed name and the message.
void fe_save_load_dialog(int save) {
    char a[64], b[64];
    wdg_panel(4, 400, 240);
    wdg_label(2, 400, 72,
              save ? text_or(fe_string(26, 4), "Save Game") : text_or(fe_string(27, 3), "Load Game"), 1, 1);
    for (int32_t n = 0; n < FE_SAVE_SLOTS; ++n) {
        const char *name = save_slot_names[n];
        char text[64];
        std::snprintf(text, sizeof text, " %d. %s", int(n + 1), name[0] ? name : save ? "(empty)" : "-");
        const int enabled = save || name[0] ? 1 : 0;
        if (wdg_button(10 + n, 318, 92 + 30 * n, 3, text, enabled)) {
            fe_save_message = "";
            if (save) {
                save_slot_selected = n;
                // A longer stored name is cut to what the field takes.
                size_t k = 0;
                for (; name[k] && k < size_t(FE_SAVE_NAME_MAX); ++k) save_name[k] = name[k];
                save_name[k] = '\0';
            } else if (fe_load_game(n) == 0) {
                return;
            } else if (load_applied) {
                // The world is the save's but its interface failed: nothing to go back to.
                fe_go_main_menu();
                return;
            }
            // A refused file changed nothing: the game stays, the dialog says why.
        }
        if (save_slot_selected == n) wdg_label(3, 304, 99 + 30 * n, ">", 0, 0);
    }
    const bool selected = save_slot_selected >= 0 && save_slot_selected < FE_SAVE_SLOTS;
    if (save && selected) {
        char shown[FE_SAVE_NAME_MAX + 2];
        // The underscore stands as a text cursor; the two spare bytes hold it and the closing
        // zero.
        std::snprintf(shown, sizeof shown, "%s_", save_name);
        wdg_label(3, 318, 340, shown, 1, 0);
    }
    if (save &&
        wdg_button(40, 270, 372, 0, button_text(fe_string(26, 1), "sSave", a), selected && save_name[0])) {
        if (fe_save_game(save_slot_selected, save_name) == 0) {
            fe_save_message = "";
            // fe_tick sees this page after the screen has run and goes back to the game.
            fe_page = FE_PAGE_GAME;
        } else {
            fe_save_message = FE_TEXT_SAVE_FAILED;
        }
    }
    const int cancel_x = save ? 450 : 360;
    const char *cancel = save ? fe_string(26, 3) : fe_string(27, 2);
    // The result is kept first so that both cancel buttons are run on each pass that gets here;
    // joined directly with ||, one could be skipped by the other's click.
    const bool cancelled = wdg_button(41, cancel_x, 372, 0, button_text(cancel, "cCancel", b), 1);
    if (wdg_button(42, WDG_HIDDEN, WDG_HIDDEN, 0, "\x10", 1) || cancelled) {
        fe_save_message = "";
        fe_page = FE_PAGE_MENU;
    }
    if (fe_save_message[0]) wdg_label(3, 400, 410, fe_save_message, 0, 1);
}

void fe_draw_game_behind_menu() {
    hud_invalidate();
    ui_draw_game_frame();
}

// ---- The master tick ------------------------------------------------------------------

int fe_init() {
    if (fe_load_menu_assets() != 0) return -1;
    fe_state = FES_TITLE;
    fe_page = 0;
    title_countdown = FE_TITLE_TICKS;
    // The engine's volumes are scaled to 0-255: 16383 for effects and 12288 for music both become
    // 255.
    fe_digital_volume = sfx_volume * 255 / 16383;
    fe_cd_volume = music_volume * 255 / 12288;
    fe_speed_mirror = game_speed_option;
    fe_set_music(6, std::rand() % 7);
    wdg_invalidate();
    return 0;
}

// Returns 0 once fe_quit is set, else 1. One tick handles F12, then the game or the state's own
// timers, then the screen handler, and last whatever state the handler has moved to.
int fe_tick(const PcInputFrame *input) {
    if (fe_quit) return 0;
    const PcInputFrame none{};
    const PcInputFrame &in = input ? *input : none;
    // F12 opens nothing from the game menu, and inside the settings it is left to the panel, so
    // neither state is ever stored here as the one underneath.
    if (in.key == FE_KEY_F12 && fe_state != FES_GAME_MENU && fe_state != FES_SETTINGS) {
        fe_state_under = fe_state;
        cfg_open_settings(fe_state == FES_GAME ? 400 : 320);
        fe_state = FES_SETTINGS;
        wdg_invalidate();
    }
    if (fe_state == FES_GAME) {
        fe_cursor_override = -1;
        // 1 opens the menu, 2 is a win and 3 a loss. For 1 the code falls through, so the menu
        // already runs in this same tick; any other result draws the frame and returns.
        const int r = ui_game_tick(&in);
        if (r == 1) {
            wdg_set_race_style(local_race());
            fe_state = FES_GAME_MENU;
            fe_page = FE_PAGE_MENU;
            wdg_invalidate();
        } else {
            ui_draw_game_frame();
            if (r == 2 || r == 3) {
                fe_state = FES_OUTCOME;
                fe_page = 0;
                mission_outcome = r == 2 ? 1 : -1;
                fe_set_music(r == 2 ? 2 : 3, local_race());
                wdg_invalidate();
            }
            return 1;
        }
    } else if (fe_state == FES_TITLE) {
        // Counting from n, the title ends on the nth tick, when the value before the decrement is
        // 1; a key or click ends it sooner.
        const int32_t before = title_countdown--;
        if (before < 2 || in.left_pressed || in.key != 0) fe_go_main_menu();
    } else if (fe_state == FES_BRIEFING) {
        // The next part starts only when the stream has run out and a buffer is still held;
        // fe_briefing_play_speech then frees the old one.
        if (speech_buffer && !snd_stream_playing() && speech_part + 1 < speech_parts)
            fe_briefing_play_speech(speech_part + 1);
        if (briefing_timer <= 1) {
            briefing_timer = 120;
            // Scrolls only while more than 12 lines remain from the top one, so the last 12 stay
            // on screen.
            if (briefing_lines - briefing_line > 12) ++briefing_line;
        } else {
            --briefing_timer;
        }
    } else if (fe_state == FES_CREDITS) {
        ++briefing_line;
    } else if (fe_state == FES_ACT_INTRO) {
        ++act_intro_ticks;
    }

    // The handler gets a copy because the name field removes keys from it, and the caller's frame
    // is const.
    PcInputFrame copy = in;
    if (fe_state == FES_GAME_MENU && fe_page == FE_PAGE_SAVE && save_slot_selected >= 0) name_field_key(copy);

    // Remembered because the handler may change fe_state; the steps below need to know which
    // screen was left.
    const int32_t ran_in = fe_state;
    fe_cursor_override = wdg_get_race_style();
    WdgScreen handler = fe_screen_of(fe_state);
    wdg_run_screen(&copy, handler ? handler : nothing);
    if (fe_quit) return 0;

    if (fe_state == FES_GAME) {
        fe_cursor_override = -1;
        // Entering the game redraws the HUD, except on return from the settings. Coming from the
        // game menu is, for example, a finished load, which does not post the speed itself, so
        // that is done here.
        if (ran_in != FES_SETTINGS) {
            hud_invalidate();
            if (ran_in == FES_GAME_MENU) {
                post_speed();
                sight_refresh_timer = 1;
            }
        }
    } else if (fe_state == FES_GAME_MENU && fe_page == FE_PAGE_GAME) {
        // The menu asked to resume: its handler changed only fe_page, and the state follows here.
        fe_cursor_override = -1;
        fe_state = FES_GAME;
        hud_invalidate();
        post_speed();
    } else {
        const bool over_game =
            fe_state == FES_GAME_MENU || (fe_state == FES_SETTINGS && fe_state_under == FES_GAME);
        wdg_set_backdrop(over_game ? fe_draw_game_behind_menu : nullptr);
        // Looked up again, since the handler that just ran may have moved to another screen.
        handler = fe_screen_of(fe_state);
        wdg_redraw_if_changed(handler ? handler : nothing);
        // The fade covers ticks 60 to 100 of the act intro: tick 80 gives 20 * 256 / 40 = 128, and
        // tick 100 gives 256.
        if (fe_state == FES_ACT_INTRO && act_intro_ticks >= 60 && act_intro_ticks <= 100)
            wdg_fade_palette((act_intro_ticks - 60) * 256 / 40);
    }
    return 1;
}
