// Memory-card saves. A slot file is outside input: the scan lists only files
// that check as saves of this build, and a load checks the console block
// before the engine replaces anything.
#include "console/card.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/bq.h"
#include "console/flow.h"
#include "console/hud.h"
#include "console/menudata.h"
#include "console/text.h"
#include "console/view.h"
#include "engine/eng.h"
#include "engine/regions.h"
#include "engine/save.h"
#include "engine/sim.h"
#include "engine/snd.h"

int32_t card_current = 0;
int32_t card_slot_count = 0;
int32_t card_slot_numbers[CARD_SLOTS] = {};
char card_slot_titles[CARD_SLOTS][CARD_TITLE_CHARS + 1] = {};
int32_t card_slot_choice = -1;
int32_t card_save_target = -1;
char card_label[CARD_LABEL_CHARS + 1] = "Slot 1";
char card_choice_title[CARD_CHOICE_TITLE_CHARS + 1] = "                     ";
char card_save_title[CARD_SAVE_TITLE_CHARS + 1] = {};

namespace {

constexpr int UI_CARD_LABEL = 742, UI_SAVE_FAILED = 659, UI_SAVE_FAILED_2 = 653, UI_SAVED = 660;
constexpr int32_t LISTED_TITLE_CHARS = 20, CUT_TITLE_CHARS = 17;
constexpr char NO_CHOICE[] = "                     ";

void put_i32(uint8_t *p, int32_t v) {
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}

int32_t get_i32(const uint8_t *p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
    return int32_t(u);
}

void trailer_to_bytes(const ConsoleSaveTrailer &t, uint8_t out[CARD_TRAILER_BYTES]) {
    put_i32(out + 0, t.campaign);
    put_i32(out + 4, t.custom_side);
    put_i32(out + 8, t.custom_resources);
    put_i32(out + 12, t.camera_x);
    put_i32(out + 16, t.camera_y);
    put_i32(out + 20, t.cheats_used);
    std::memcpy(out + 24, t.build_queue, sizeof t.build_queue);
    put_i32(out + 40, t.map_entry);
    put_i32(out + 44, t.score);
    put_i32(out + 48, t.score_at_start);
}

ConsoleSaveTrailer trailer_from_bytes(const uint8_t in[CARD_TRAILER_BYTES]) {
    ConsoleSaveTrailer t{};
    t.campaign = get_i32(in + 0);
    t.custom_side = get_i32(in + 4);
    t.custom_resources = get_i32(in + 8);
    t.camera_x = get_i32(in + 12);
    t.camera_y = get_i32(in + 16);
    t.cheats_used = get_i32(in + 20);
    std::memcpy(t.build_queue, in + 24, sizeof t.build_queue);
    t.map_entry = get_i32(in + 40);
    t.score = get_i32(in + 44);
    t.score_at_start = get_i32(in + 48);
    return t;
}

// The fields the flow later uses as indices: a campaign map must be one of
// the two campaigns' (its position picks briefing texts and pictures).
bool trailer_usable(const ConsoleSaveTrailer &t) {
    if (t.campaign != 0 && t.campaign != 1) return false;
    if (t.custom_side < 0 || t.custom_side > 2) return false;
    if (t.custom_resources < 0 || t.custom_resources > 3) return false;
    if (t.cheats_used != 0 && t.cheats_used != 1) return false;
    if (t.campaign) {
        const int32_t base = int32_t(FE_BASE_CAMPAIGN), expansion = int32_t(FE_EXPANSION_CAMPAIGN);
        const bool in_base = t.map_entry >= base && t.map_entry < base + 28;
        const bool in_expansion = t.map_entry >= expansion && t.map_entry < expansion + 24;
        if (!in_base && !in_expansion) return false;
    }
    return true;
}

// Reads the file and checks both the container and the console block; the
// image and the block on success.
int read_checked(const char *path, std::vector<uint8_t> &bytes, uint8_t block[CARD_TRAILER_BYTES]) {
    if (!path || sav_read_file(path, CARD_TRAILER_BYTES, bytes) != SAV_OK) return -1;
    if (sav_peek_block(bytes.data(), bytes.size(), block, CARD_TRAILER_BYTES) != SAV_OK) return -1;
    return trailer_usable(trailer_from_bytes(block)) ? 0 : -1;
}

int32_t local_race_bit() {
    return local_player < 16 ? int32_t(player_race[local_player] & 1) : 0;
}

// A title as the list shows it: printable characters only, cut with "..."
// when longer than 20.
void list_title(const char *title, char out[CARD_TITLE_CHARS + 1]) {
    char clean[CARD_TITLE_CHARS + 1] = {};
    size_t n = 0;
    for (; n < CARD_TITLE_CHARS && title[n]; ++n) {
        const unsigned char c = static_cast<unsigned char>(title[n]);
        clean[n] = c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    if (n > size_t(LISTED_TITLE_CHARS))
        std::snprintf(out, CARD_TITLE_CHARS + 1, "%.*s...", int(CUT_TITLE_CHARS), clean);
    else
        std::memcpy(out, clean, CARD_TITLE_CHARS + 1);
}

void show_failure() {
    char text[2 * MSGBOX_LINE_CHARS * MSGBOX_LINES];
    std::snprintf(text, sizeof text, "%s\n%s", text_ui(UI_SAVE_FAILED), text_ui(UI_SAVE_FAILED_2));
    menu_message_box(text, MSGBOX_NOTICE);
}

} // namespace

int card_slot_path(int32_t card, int32_t slot, char *out, size_t out_size) {
    if (card < 0 || card > 1 || slot < 0 || slot >= CARD_SLOTS || !out || out_size == 0) return -1;
    const char *folder = std::getenv("ZV_SAVES");
    if (!folder || !*folder) folder = "saves";
    const int n = std::snprintf(out, out_size, "%s/CARD%d_%02d.ZVS", folder, int(card + 1), int(slot));
    if (n < 0 || size_t(n) >= out_size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int card_write_save(const char *path, const char *title) {
    ConsoleSaveTrailer t{};
    t.campaign = fe_campaign;
    t.custom_side = fe_custom_side;
    t.custom_resources = fe_custom_resources;
    t.camera_x = fe_camera_x;
    t.camera_y = fe_camera_y;
    t.cheats_used = fe_cheats_used ? 1 : 0;
    bq_save_state(t.build_queue);
    t.map_entry = fe_map_entry;
    t.score = fe_score;
    t.score_at_start = fe_score_at_start;
    uint8_t block[CARD_TRAILER_BYTES];
    trailer_to_bytes(t, block);
    return sav_write(path, title, block, sizeof block) == 0 ? 0 : -1;
}

size_t card_save_size() {
    return sav_size(CARD_TRAILER_BYTES);
}

int32_t card_size_blocks(size_t bytes) {
    return int32_t((bytes + 8223) / size_t(CARD_BLOCK_BYTES));
}

int card_validate_save(const char *path) {
    std::vector<uint8_t> bytes;
    uint8_t block[CARD_TRAILER_BYTES];
    return read_checked(path, bytes, block);
}

int fe_load_game(const char *path) {
    std::vector<uint8_t> bytes;
    uint8_t block[CARD_TRAILER_BYTES];
    if (read_checked(path, bytes, block) != 0) return -1;
    if (sav_load_memory(bytes.data(), bytes.size(), block, sizeof block) != SAV_OK) return -1;
    const ConsoleSaveTrailer t = trailer_from_bytes(block);
    fe_campaign = t.campaign;
    fe_custom_side = t.custom_side;
    fe_custom_resources = t.custom_resources;
    fe_map_entry = t.map_entry;
    fe_score = t.score;
    fe_score_at_start = t.score_at_start;
    fe_cheats_used = t.cheats_used;
    hud_reset_selection();
    bq_load_state(t.build_queue);
    if (view_load_graphics(eng_effective_era()) != 0) return -1;
    const int32_t race_bit = local_race_bit();
    snd_load_race_bank(race_bit);
    fe_camera_x = t.camera_x;
    fe_camera_y = t.camera_y;
    hud_clamp_camera(&fe_camera_x, &fe_camera_y);
    sim_vis_counter_force();
    sight_refresh_timer = 1;
    fe_music_kind = MUSIC_KIND_GAME;
    fe_music_variant = race_bit;
    ++fe_music_generation;
    fe_state = FE_GAME;
    return 0;
}

void fe_scan_save_slots() {
    std::memcpy(card_choice_title, NO_CHOICE, sizeof NO_CHOICE);
    card_slot_choice = -1;
    card_slot_count = 0;
    for (int32_t slot = 0; slot < CARD_SLOTS; ++slot) {
        char path[ENG_PATH_MAX];
        if (card_slot_path(card_current, slot, path, sizeof path) != 0) continue;
        char title[SAV_TITLE_BYTES + 1] = {};
        if (sav_read_title(path, title) != 0 || card_validate_save(path) != 0) continue;
        list_title(title, card_slot_titles[card_slot_count]);
        card_slot_numbers[card_slot_count++] = slot;
    }
    for (int32_t i = card_slot_count; i < CARD_SLOTS; ++i) {
        card_slot_titles[i][0] = '\0';
        card_slot_numbers[i] = 0;
    }
    card_label[0] = '\0';
    const char *label = text_ui(UI_CARD_LABEL);
    if (label && *label)
        std::snprintf(card_label, sizeof card_label, "%.*s%c", CARD_LABEL_CHARS - 1, label,
                      char('1' + (card_current == 1 ? 1 : 0)));
}

void card_save_to_slot() {
    bool used[CARD_SLOTS] = {};
    const int32_t count = card_slot_count >= 0 && card_slot_count <= CARD_SLOTS ? card_slot_count : 0;
    for (int32_t i = 0; i < count; ++i)
        if (card_slot_numbers[i] >= 0 && card_slot_numbers[i] < CARD_SLOTS) used[card_slot_numbers[i]] = true;
    const int32_t card = card_current == 1 ? 1 : 0;
    char path[ENG_PATH_MAX];
    if (card_save_target >= 0 && card_save_target < count) {
        const int32_t slot = card_slot_numbers[card_save_target];
        if (slot >= 0 && slot < CARD_SLOTS && card_slot_path(card, slot, path, sizeof path) == 0) {
            std::remove(path);
            used[slot] = false;
        }
    }
    card_save_target = -1;
    int32_t target = -1;
    for (int32_t s = 0; s < CARD_SLOTS && target < 0; ++s)
        if (!used[s]) target = s;
    if (target < 0 || card_slot_path(card, target, path, sizeof path) != 0 ||
        card_write_save(path, card_save_title) != 0) {
        fe_scan_save_slots();
        show_failure();
        return;
    }
    fe_scan_save_slots();
    menu_message_box(text_ui(UI_SAVED), MSGBOX_NOTICE);
}
