// The production queue. Its fields in building records belong to this module;
// the module state below is display state outside the saved regions, except
// for the four values the console save trailer carries.
#include "console/bq.h"

#include <cstdio>
#include <cstring>

#include "console/flow.h"
#include "console/hud.h"
#include "console/menu.h"
#include "console/popup.h"
#include "console/program.h"
#include "console/text.h"
#include "engine/btn.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/player.h"
#include "engine/prod.h"
#include "engine/regions.h"
#include "engine/snd.h"
#include "engine/unit.h"
#include "engine/utype.h"

namespace {

// Carries production from two sides: the player's edits, handled one tick at a time by
// bq_list_tick, and the engine's events, handled by bq_engine_event. Training from either side
// goes through start_from, which runs a button's command and notes a refusal in m.refused, while
// refusal events add the lacking resource bits to m.collected. An attempt therefore has a fixed
// order: set those fields and m.retry_mask, run the button, then read them. A building that could
// not pay joins a linked list that world_step walks again later. bq_reset or bq_load_state has to
// come first, because they install the event handler.
constexpr int SOUND_MOVE = 34, SOUND_CHANGE = 56;
constexpr int DONE_BUTTONS = 16; // buttons a done-bit word covers
// Counted in calls of countdown_step: 29 calls bring 30 down to 1, and the 30th tries the research
// cycle again.
constexpr int COUNTDOWN_AFTER_START = 30;
constexpr int KEY_HOLD = 'h';

struct Module {
    // Head of a singly linked list threaded through the buildings' bq_next, ended by
    // UNIT_REF_NONE. A building may be linked only once, or the walk would lead back into itself.
    UnitRef waiting_head;
    int retry_mask; // refusals of these bits are being retried: not collected, not shown
    int collected;  // missing bits collected during an attempt
    bool refused;   // a queued item was refused during the attempt
    // list_building is the one being edited. lines_building is the one whose lines were built
    // last, and training_done refreshes them when that building finishes an item.
    UnitRef list_building, lines_building;
    bool open, reopen_request;
    int cursor;
    int line_count;
    char lines[BQ_SLOTS][BQ_LINE_CHARS];
    // Runs parallel to lines: a button that is not available gets no line, so a line number alone
    // does not tell which count it edits.
    int line_slot[BQ_SLOTS];
    // These four hold the building's queue as it was when the list opened, for backing out.
    uint8_t saved_counts[BQ_SLOTS];
    uint8_t saved_held;
    int16_t saved_flags;
    uint8_t saved_missing;
    // The start value of -1 makes the first tick after a reset count as a pointer move, so a
    // pointer already resting on a row sets the cursor.
    int32_t last_x = -1, last_y = -1; // the pointer at the last list tick
};

Module m = {};

int list_set(const Unit *b) {
    return b->type;
}

bool is_train(int set, int i) {
    return hud_button_train_type(set, i) == PROD_TRAIN;
}

// A range test: it relies on the research kinds being numbered in one run from PROD_UPGRADE to
// PROD_TYPE_UPGRADE.
bool is_research(int set, int i) {
    const int kind = hud_button_train_type(set, i);
    return kind >= PROD_UPGRADE && kind <= PROD_TYPE_UPGRADE;
}

bool count_slot(int slot) {
    return slot >= 0 && slot < BQ_SLOTS;
}

// The mask decides, not the link: a building whose mask was just cleared stays linked until the
// next world step drops it, yet no longer counts as waiting.
bool waiting(const Unit *b) {
    return b->bq_missing != 0;
}

bool held(const Unit *b) {
    return b->bq_held != 0;
}

// A continuous item is stored as 0xFF, so it counts as queued and keeps doing so after each
// finished unit.
bool anything_queued(const Unit *b) {
    for (uint8_t c : b->bq_counts)
        if (c != 0) return true;
    return false;
}

// A building of the local player that can keep a queue.
bool queue_building(const Unit *b) {
    return unit_alive(b) && !unit_is_mobile_type(b->type) && b->owner == local_player;
}

// Takes the building off the waiting list. Every walk is bounded, so a list
// from a damaged save cannot hold the program in a loop.
void unlink(Unit *b) {
    const UnitRef r = unit_ref(b);
    // link points at the reference that leads to the current building, be it the head or a
    // neighbour's bq_next, so removing the first entry needs no case of its own.
    UnitRef *link = &m.waiting_head;
    for (int steps = 0; *link != UNIT_REF_NONE && steps < UNIT_SLOTS; ++steps) {
        Unit *u = unit_from_ref(*link);
        // A reference that yields no building cuts the list here, since there is no bq_next to
        // follow.
        if (!u) {
            *link = UNIT_REF_NONE;
            return;
        }
        if (*link == r) {
            *link = u->bq_next;
            u->bq_next = UNIT_REF_NONE;
            return;
        }
        link = &u->bq_next;
    }
}

void wait_at_front(Unit *b, int missing) {
    b->bq_missing = uint8_t(missing);
    // Unlinking first keeps a building that is already on the list from being linked twice. The
    // head is read only afterwards, because unlinking may change it.
    unlink(b);
    b->bq_next = m.waiting_head;
    m.waiting_head = unit_ref(b);
}

void add_line(Unit *b, int set, int i) {
    const int slot = hud_button_slot(set, i);
    const uint8_t count = count_slot(slot) ? b->bq_counts[slot] : 0;
    bq_format_line(m.lines[m.line_count], hud_button_param2(set, i), slot, count);
    m.line_slot[m.line_count] = slot;
    ++m.line_count;
}

void build_lines(Unit *b, bool evaluate) {
    m.lines_building = unit_ref(b);
    m.line_count = 0;
    const int set = list_set(b), n = hud_button_count(set);
    for (int i = 0, k = 0; i < n; ++i) {
        if (!is_train(set, i)) continue;
        bool available;
        if (evaluate) {
            available = hud_button_available_for(b, set, i) != 0;
            // The cache is indexed by k, the position among the train buttons, while the counts
            // are indexed by button slot. The two numbers can differ for the same button.
            if (k < BQ_SLOTS) b->bq_avail[k] = available ? 1 : 0;
        } else {
            available = k < BQ_SLOTS && b->bq_avail[k] != 0;
        }
        if (available && m.line_count < BQ_SLOTS) add_line(b, set, i);
        ++k;
    }
}

int clamped_cursor() {
    // An empty list gives -1 here, which the next test turns into 0, so callers must check
    // line_count before using the result as an index.
    if (m.cursor >= m.line_count) m.cursor = m.line_count - 1;
    if (m.cursor < 0) m.cursor = 0;
    return m.cursor;
}

void show_lines(const Unit *b) {
    const char *rows[BQ_SLOTS];
    for (int i = 0; i < m.line_count; ++i) rows[i] = m.lines[i];
    menu_set_unit_list(rows, m.line_count, clamped_cursor(), held(b) || waiting(b));
}

void close_list() {
    m.open = false;
    menu_close();
}

// Starts the first queued item from button `first` on, going round the set
// once: 1 when a command was posted.
int start_from(Unit *b, int first) {
    const int set = list_set(b), n = hud_button_count(set);
    for (int k = 0; k < n; ++k) {
        // With four buttons and first = 3 the order is 3, 0, 1, 2.
        const int i = (first + k) % n;
        if (!is_train(set, i)) continue;
        const int slot = hud_button_slot(set, i);
        if (!count_slot(slot) || b->bq_counts[slot] == 0 || !hud_button_available_for(b, set, i)) continue;
        if (hud_run_button_for(b, set, i)) {
            b->bq_flags = int16_t(b->bq_flags | BQ_STARTED_BY_QUEUE);
            return 1;
        }
        // An item that cannot be paid does not end the search: a later one may still be
        // affordable. The refusal is only remembered, for the caller to decide about waiting.
        m.refused = true;
    }
    return 0;
}

void countdown_step(Unit *b) {
    // At 1 the cycle is tried. It resets the countdown only when a research starts, so after a
    // failure the value stays 1 and the next call tries again. 0 means the cycle is off.
    if (b->bq_countdown == 1)
        bq_cycle_research(b);
    else if (b->bq_countdown > 1)
        b->bq_countdown = uint8_t(b->bq_countdown - 1);
}

// The price check before a start is the interface's; the engine checks again
// when it runs the command, and refuses when the gold went meanwhile (to
// another building retried on the same step, say). Such a building is left
// marked as started by the queue but idle, and would stay so. Once every
// posted command has run, it tries again, and waits when it still cannot pay.
void retry_refused_starts() {
    if (ring_count != 0) return;
    for (Unit &u : unit_table) {
        if (!(u.bq_flags & BQ_STARTED_BY_QUEUE) || (u.flags & UF_PRODUCING) || waiting(&u) ||
            !queue_building(&u))
            continue;
        // Cleared before the hold test, so a held building is dropped from this check rather than
        // looked at again on each step.
        u.bq_flags = int16_t(u.bq_flags & ~BQ_STARTED_BY_QUEUE);
        if (held(&u)) continue;
        m.collected = 0;
        m.refused = false;
        bq_try_start_next(&u, 0);
    }
}

void world_step() {
    bool seen[UNIT_SLOTS] = {};
    UnitRef *link = &m.waiting_head;
    while (*link != UNIT_REF_NONE) {
        Unit *b = unit_from_ref(*link);
        const int s = b ? unit_slot(b) : -1;
        // A link past the table or back into the list ends it here.
        if (s < 0 || seen[s]) {
            *link = UNIT_REF_NONE;
            break;
        }
        // Marked before the building is handled, so a link leading back to it is recognised on the
        // next turn and the walk ends after at most UNIT_SLOTS buildings.
        seen[s] = true;
        if (b->bq_missing == 0 || !queue_building(b)) {
            // A destroyed or captured building leaves the list with its wait.
            if (!queue_building(b)) b->bq_missing = 0;
            *link = b->bq_next;
            b->bq_next = UNIT_REF_NONE;
            continue;
        }
        // The old bits go into both fields: refusals of them are skipped by the event handler but
        // stay in the mask, and new ones are added. A building waiting for gold (1) that now also
        // lacks lumber (2) ends with 3.
        m.retry_mask = m.collected = b->bq_missing;
        m.refused = false;
        // The second argument of 1 forbids waiting. Otherwise wait_at_front would move the
        // building to the head while link still points into this part of the list.
        const int started = held(b) ? 0 : bq_try_start_next(b, 1);
        b->bq_missing = uint8_t(started ? 0 : m.collected);
        link = &b->bq_next;
    }
    // Cleared before the refused starts are retried, so their shortages are collected as new ones.
    m.retry_mask = 0;
    retry_refused_starts();
}

void training_done(Unit *b) {
    b->bq_flags = int16_t(b->bq_flags & ~BQ_STARTED_BY_QUEUE);
    m.collected = 0;
    m.refused = false;
    countdown_step(b);
    if (m.lines_building == unit_ref(b)) bq_build_lines_full(b);
    const int set = list_set(b), n = hud_button_count(set);
    int done = -1;
    for (int i = 0; i < n && done < 0; ++i)
        if (is_train(set, i) && hud_button_param2(set, i) == b->prod_item &&
            count_slot(hud_button_slot(set, i)))
            done = i;
    if (done >= 0) {
        uint8_t &c = b->bq_counts[hud_button_slot(set, done)];
        // Read as signed, the continuous value 0xFF is -1 and stays as it is; 0 does not wrap
        // round either. Only a real count goes down, from 3 to 2 for instance.
        if (int8_t(c) > 0) c = uint8_t(c - 1);
    }
    // Starting behind the finished button makes the queued items take turns, with the finished one
    // tried last. When no button matched, done is -1 and the search begins at button 0.
    if (n > 0 && start_from(b, (done + 1) % n)) return;
    if (m.refused && !waiting(b)) wait_at_front(b, m.collected);
    if (!anything_queued(b)) b->bq_flags = 0;
}

void type_replaced(int from, int to) {
    Unit *u = hud_first_selected();
    if (!u) return;
    const int set = list_set(u), n = hud_button_count(set);
    int k_from = -1, k_to = -1;
    for (int i = 0, k = 0; i < n && k < BQ_SLOTS; ++i) {
        if (!is_train(set, i)) continue;
        const int item = hud_button_param2(set, i);
        if (item == from && k_from < 0) k_from = k;
        if (item == to && k_to < 0) k_to = k;
        ++k;
    }
    // Nothing moves unless the old type was available. The counts need no change, as they belong
    // to the button slot and not to the unit type.
    if (k_from < 0 || u->bq_avail[k_from] == 0) return;
    u->bq_avail[k_from] = 0;
    if (k_to >= 0) u->bq_avail[k_to] = 1;
}

void item_done(Unit *b, int item) {
    const int set = list_set(b);
    const int n = hud_button_count(set) < DONE_BUTTONS ? hud_button_count(set) : DONE_BUTTONS;
    for (int i = 0; i < n; ++i)
        if (is_research(set, i) && hud_button_param2(set, i) == item) {
            // The bit number is the button's index in the set, so button 2 sets the value 4.
            // Reordering a set's buttons would change what stored bits mean.
            b->bq_done_bits = int16_t(b->bq_done_bits | (1 << i));
            return;
        }
}

// A cheat gave every human player's buildings the researches of one kind.
void mark_all_done(int kind) {
    for (Unit &u : unit_table) {
        if (!unit_alive(&u) || unit_is_mobile_type(u.type) || (unit_type_flags(u.type) & UTF_NO_CORPSE))
            continue;
        if (u.owner >= MAX_PLAYERS || player_kind[u.owner] != SLOT_HUMAN) continue;
        const int set = list_set(&u);
        const int n = hud_button_count(set) < DONE_BUTTONS ? hud_button_count(set) : DONE_BUTTONS;
        for (int i = 0; i < n; ++i)
            if (hud_button_train_type(set, i) == kind) u.bq_done_bits = int16_t(u.bq_done_bits | (1 << i));
    }
}

uint32_t state_index(UnitRef r) {
    const int s = r == UNIT_REF_NONE ? -1 : unit_slot(unit_from_ref(r));
    return s < 0 ? BQ_STATE_NONE : uint32_t(s);
}

UnitRef state_ref(uint32_t index) {
    // References count from 1: index 0 becomes 1. BQ_STATE_NONE is far past the table and so turns
    // into none without a test of its own.
    return index < uint32_t(UNIT_SLOTS) ? UnitRef(index + 1) : UNIT_REF_NONE;
}

void put_u32(uint8_t *out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[k] = uint8_t(v >> (8 * k));
}

uint32_t get_u32(const uint8_t *in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace

void bq_format_line(char out[BQ_LINE_CHARS], int unit_type, int slot, uint8_t count) {
    const char *name = text_unit_name(unit_type);
    // 25 characters of name, two digits and the terminator make 28 of the 32 bytes. Counts from
    // 100 to 254 fall through to the dashes.
    if (count_slot(slot) && count >= 1 && count <= BQ_MAX_COUNT)
        std::snprintf(out, BQ_LINE_CHARS, "%-25.25s%02d", name, count);
    else if (count_slot(slot) && count == BQ_CONTINUOUS)
        std::snprintf(out, BQ_LINE_CHARS, "%-25.25sC", name);
    else
        std::snprintf(out, BQ_LINE_CHARS, "%-25.25s--", name);
}

void bq_build_lines_full(Unit *building) {
    if (building) build_lines(building, true);
}

void bq_build_lines(Unit *building) {
    if (building) build_lines(building, false);
}

int bq_try_start_next(Unit *b, int no_wait) {
    if (!b) return 0;
    // Set aside so that only this call's refusals decide about waiting; after a failed start the
    // earlier one is merged back in. Callers that allow waiting clear m.collected beforehand.
    const bool refused_before = m.refused;
    m.refused = false;
    if (start_from(b, 0)) return 1;
    if (m.refused && !no_wait && !waiting(b)) wait_at_front(b, m.collected);
    m.refused = m.refused || refused_before;
    return 0;
}

void bq_cycle_research(Unit *b) {
    if (!b) return;
    const int set = b->button_set, n = hud_button_count(set);
    if (n == 0) return;
    // The stored position is one past the last started button and can equal n, in which case the
    // round begins again at 0.
    const int start = b->bq_next_cmd < n ? b->bq_next_cmd : 0;
    // bq_slot is kept one higher than the slot, so 0 gives -1 here and matches no slot in the
    // range 0 to 7.
    const int last_slot = int(b->bq_slot) - 1;
    int pick = -1, same = -1;
    for (int k = 0; k < n && pick < 0; ++k) {
        const int i = (start + k) % n;
        if (!is_research(set, i) || !hud_button_available_for(b, set, i)) continue;
        // A research from another slot wins over the slot used last. With slot 3 last, a button in
        // slot 3 is only noted and one in slot 5 is taken; the noted one runs if nothing else is
        // available.
        if (hud_button_slot(set, i) != last_slot)
            pick = i;
        else if (same < 0)
            same = i;
    }
    if (pick < 0) pick = same;
    if (pick < 0) return;
    m.retry_mask = m.collected = b->bq_saved_missing;
    if (hud_run_button_for(b, set, pick)) {
        b->bq_next_cmd = uint8_t(pick + 1);
        b->bq_countdown = COUNTDOWN_AFTER_START;
        b->bq_slot = uint8_t(hud_button_slot(set, pick) + 1);
        b->bq_saved_missing = 0;
    } else {
        // Kept apart from bq_missing, so a research that cannot be paid does not put the building
        // on the waiting list. The next try treats these bits as already known.
        b->bq_saved_missing = uint8_t(m.collected);
    }
    m.retry_mask = 0;
}

int32_t bq_sync_command_bits(Unit *b) {
    if (!b) return 0;
    const int set = list_set(b);
    const int n = hud_button_count(set) < DONE_BUTTONS ? hud_button_count(set) : DONE_BUTTONS;
    for (int i = 0; i < n; ++i) {
        if (!is_research(set, i) || !hud_button_condition(set, i)) continue;
        const int16_t bit = int16_t(1 << i);
        if (b->bq_done_bits & bit) continue;
        // A type upgrade has to be marked on this building itself; the bit of another building
        // does not help.
        if (hud_button_train_type(set, i) == PROD_TYPE_UPGRADE) return 0;
        if (unit_type_flags(b->type) & UTF_NO_CORPSE) return 0;
        bool found = false;
        for (const Unit &u : unit_table)
            if (&u != b && u.owner == b->owner && u.type == b->type && (u.bq_done_bits & bit)) {
                found = true;
                break;
            }
        if (!found) return 0;
        // The bit is copied over, so later calls skip the search. It stays even when a later
        // button makes this call return 0.
        b->bq_done_bits = int16_t(b->bq_done_bits | bit);
    }
    return 1;
}

int bq_resource_bit(int reason) {
    constexpr int BITS[5] = {0, 8, 1, 2, 4};
    return reason >= 1 && reason <= 4 ? BITS[reason] : 0;
}

int bq_retry_mask() {
    return m.retry_mask;
}

int64_t bq_engine_event(uint32_t kind, Unit *unit, uint64_t a, uint64_t b) {
    switch (kind) {
    case UIEV_WORLD_STEP:
        world_step();
        break;
    case UIEV_UNIT_STEP:
        if (unit) countdown_step(unit);
        break;
    case UIEV_RESEARCH_DONE:
        if (!unit) break;
        // With nothing left to research, the countdown is stopped.
        if (bq_sync_command_bits(unit) == 1) unit->bq_countdown = 0;
        if (unit->bq_flags != 0 && !held(unit)) bq_try_start_next(unit, 1);
        break;
    case UIEV_TRAINING_DONE:
        if (unit) training_done(unit);
        break;
    case UIEV_TYPE_REPLACED:
        type_replaced(int(a), int(b));
        break;
    case UIEV_ITEM_DONE:
        if (unit && a < 256) item_done(unit, int(a));
        break;
    case UIEV_PRODUCTION_REFUSED: {
        const int bit = a <= 4 ? bq_resource_bit(int(a)) : 0;
        // A bit under retry is already in m.collected, put there before the attempt, so it needs
        // no adding.
        if (!(bit & m.retry_mask)) m.collected |= bit;
        break;
    }
    case UIEV_RESEARCH_CHANGED:
        if (a == 64)
            fe_ending_request = 1;
        else if (a == 16)
            mark_all_done(PROD_RESEARCH);
        else if (a == 8)
            mark_all_done(PROD_UPGRADE);
        break;
    default:
        break;
    }
    return 0;
}

void bq_reset() {
    m = Module{};
    ui_event_hook = bq_engine_event;
    for (int s = 0; s < UNIT_SLOTS; ++s) {
        Unit &u = unit_table[s];
        if (!unit_alive(&u)) continue;
        // Bit values follow the button index: 2 marks button 1, and 6 marks buttons 1 and 2.
        if (u.type == 88 || u.type == 89) u.bq_done_bits = int16_t(u.bq_done_bits | 2);
        if (u.type == 90 || u.type == 91) u.bq_done_bits = int16_t(u.bq_done_bits | 6);
        if (u.owner != local_player || unit_is_mobile_type(u.type) ||
            (unit_type_flags(u.type) & UTF_NO_CORPSE))
            continue;
        // Linked without looking at bq_missing: the first world step unlinks those that wait for
        // nothing. bq_next is simply overwritten, which works because the head was emptied above.
        u.bq_next = m.waiting_head;
        m.waiting_head = unit_ref(&u);
    }
}

void bq_open_list(Unit *b, int reopen) {
    if (!b) return;
    if (!(reopen && m.list_building == unit_ref(b))) {
        m.list_building = unit_ref(b);
        if (b->bq_flags == 0) bq_build_lines_full(b);
    }
    bq_build_lines(b);
    // Taken at each opening, also after the pause menu, so backing out then returns to the state
    // at the reopening and not to the first one.
    std::memcpy(m.saved_counts, b->bq_counts, sizeof m.saved_counts);
    m.saved_held = b->bq_held;
    m.saved_flags = b->bq_flags;
    m.saved_missing = b->bq_missing;
    m.open = true;
    m.reopen_request = false;
    m.cursor = 0;
    menu_open_ingame(MENU_UNIT_LIST);
    show_lines(b);
}

int32_t bq_list_tick(const InputFrame *in) {
    Unit *b = unit_from_ref(m.list_building);
    if (!m.open || !b || !in) return BQ_LIST_NOT_OPEN;
    if (b != hud_first_selected() || (b->state & US_NOT_ALIVE)) {
        close_list();
        return BQ_LIST_CLOSED;
    }
    // 1. The lines: while the building produces, its train buttons read as
    // unavailable, so the cache stands in for them.
    if (b->flags & UF_PRODUCING)
        bq_build_lines(b);
    else
        bq_build_lines_full(b);
    // 2. The pointer.
    const int row = menu_unit_list_row_at(in->x, in->y);
    // A resting pointer must not set the cursor, or it would undo each move made with the arrow
    // keys.
    const bool moved = in->x != m.last_x || in->y != m.last_y;
    m.last_x = in->x;
    m.last_y = in->y;
    const bool on_row = row >= 0 && row < m.line_count;
    if (moved && on_row) m.cursor = row;
    // 3. The pause key.
    if (in->key == KEY_F10) {
        close_list();
        m.reopen_request = true;
        return BQ_LIST_PAUSE;
    }
    // 4. Lines up and down.
    if (in->arrow_y > 0 && m.cursor + 1 < m.line_count) {
        ++m.cursor;
        snd_play(SOUND_MOVE);
    } else if (in->arrow_y < 0 && m.cursor > 0) {
        --m.cursor;
        snd_play(SOUND_MOVE);
    }
    // 5. The count of the cursor's line: 0 goes down to continuous and back up.
    if (in->arrow_x != 0 && m.line_count > 0) {
        // The lines were rebuilt this tick and may be fewer than before, hence the clamped cursor.
        const int slot = m.line_slot[clamped_cursor()];
        if (count_slot(slot)) {
            uint8_t &c = b->bq_counts[slot];
            // As a signed number the scale runs from -1 (continuous) through 0 to 99. Left from 0
            // stores 0xFF and left again does nothing; right from there gives 0.
            const int v = int8_t(c);
            int next = v;
            if (in->arrow_x < 0 && v >= 0) next = v - 1;
            if (in->arrow_x > 0 && v < BQ_MAX_COUNT) next = v + 1;
            if (next != v) {
                c = uint8_t(next);
                snd_play(SOUND_MOVE);
            }
        }
    }
    // 6. Start.
    if (in->key == KEY_RETURN || (in->left_pressed && on_row)) {
        if (!held(b)) {
            m.collected = 0;
            m.refused = false;
            // A refused start counts as running too, since the building now waits for its
            // resources. With an empty queue neither holds and the flag is not set.
            if (bq_try_start_next(b, 0) || m.refused) b->bq_flags = int16_t(b->bq_flags | BQ_RUNNING);
        }
        close_list();
        return BQ_LIST_CLOSED;
    }
    // 7. Clearing and holding.
    if (in->key == KEY_SPACE) {
        std::memset(b->bq_counts, 0, sizeof b->bq_counts);
        b->bq_held = 0;
        b->bq_missing = 0;
        // While something is in production the flags stay, because the engine reports the end of
        // training only with BQ_STARTED_BY_QUEUE set.
        if (!(b->flags & UF_PRODUCING)) b->bq_flags = 0;
        snd_play(SOUND_CHANGE);
    } else if ((in->key == KEY_HOLD || in->key == KEY_F1) && !waiting(b)) {
        b->bq_flags = int16_t(b->bq_flags ^ BQ_HELD);
        b->bq_held = (b->bq_flags & BQ_HELD) ? 1 : 0;
        snd_play(SOUND_CHANGE);
    }
    if (in->key != KEY_ESCAPE && !in->right_pressed) {
        // The counts may have changed since the lines were made, so they are formatted again, from
        // the availability cached at the top of this tick.
        bq_build_lines(b);
        show_lines(b);
        return BQ_LIST_OPEN;
    }
    // 8. Back out: the list as it was when it opened. A building that was
    // waiting waits again for what it lacked then.
    snd_play(SOUND_CHANGE);
    std::memcpy(b->bq_counts, m.saved_counts, sizeof b->bq_counts);
    b->bq_held = m.saved_held;
    b->bq_flags = m.saved_flags;
    // Clearing the list may have wiped the mask, though the link can still be there; wait_at_front
    // copes with both cases.
    if (m.saved_missing != 0 && !waiting(b)) wait_at_front(b, m.saved_missing);
    close_list();
    return BQ_LIST_CLOSED;
}

int bq_take_reopen_request(Unit **building) {
    if (!m.reopen_request) return 0;
    m.reopen_request = false;
    if (building) *building = unit_from_ref(m.list_building);
    return 1;
}

void bq_save_state(uint8_t out[BQ_STATE_BYTES]) {
    put_u32(out, state_index(m.waiting_head));
    put_u32(out + 4, state_index(m.lines_building));
    put_u32(out + 8, state_index(m.list_building));
    put_u32(out + 12, uint32_t(m.collected));
}

void bq_load_state(const uint8_t in[BQ_STATE_BYTES]) {
    m.waiting_head = state_ref(get_u32(in));
    m.lines_building = state_ref(get_u32(in + 4));
    m.list_building = state_ref(get_u32(in + 8));
    // Cut to eight bits, the width of a building's bq_missing.
    m.collected = int(get_u32(in + 12) & 0xFF);
    ui_event_hook = bq_engine_event;
    m.retry_mask = 0;
    m.open = false;
    m.reopen_request = false;
    fe_ending_request = 0;
}
