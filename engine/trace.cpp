#include "engine/trace.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/regions.h"
#include "engine/res.h"
#include "engine/rng.h"
#include "engine/save.h"
#include "engine/unit.h"
#include "engine/utype.h"

CommandScript command_script;

#if defined(__GNUC__)
#define TRACE_PRINTF_FORMAT __attribute__((format(printf, 2, 3)))
#else
#define TRACE_PRINTF_FORMAT
#endif

namespace {

// Every number of a hashed line goes through one of these, so the text is the
// same on every platform whatever the width of int or long.
uint32_t u32(uint32_t v) {
    return v;
}
// A 16-bit field shown unsigned.
uint32_t u16(int32_t v) {
    return uint32_t(uint16_t(v));
}
int32_t s32(int32_t v) {
    return v;
}
// A 16-bit field shown signed.
int32_t s16(uint32_t v) {
    return int32_t(int16_t(uint16_t(v)));
}
// Slot index of a unit reference (1 + slot, 0 = none), -1 for none.
int32_t ref_slot(UnitRef ref) {
    return int32_t(ref) - 1;
}

// Appends formatted text to a line of HASH_LINE_MAX bytes; text past the
// buffer is cut, as the hash of an over-long line is defined on its cut form.
struct LineBuilder {
    char *line;
    size_t length = 0;

    TRACE_PRINTF_FORMAT void add(const char *format, ...) {
        if (length >= size_t(HASH_LINE_MAX - 1)) return;
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line + length, size_t(HASH_LINE_MAX) - length, format, args);
        va_end(args);
        if (n < 0) return;
        length += size_t(n);
        if (length > size_t(HASH_LINE_MAX - 1)) length = size_t(HASH_LINE_MAX - 1);
    }
};

// Folds a 16-bit layer as its little-endian bytes, whatever the host order.
template <typename T>
uint64_t fold_u16_layer(uint64_t h, const T *cells, int count) {
    for (int i = 0; i < count; ++i) {
        const auto v = uint16_t(cells[i]);
        h = (h ^ uint8_t(v)) * FNV_PRIME;
        h = (h ^ uint8_t(v >> 8)) * FNV_PRIME;
    }
    return h;
}

uint64_t fold_u8_layer(uint64_t h, const uint8_t *cells, int count) {
    return fnv1a64(h, cells, size_t(count));
}

void trace_text(const char *text, size_t length) {
    if (!trace_file || length == 0) return;
    std::fwrite(text, 1, length, trace_file);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal integer of int32 range at `*at` (blanks before it skipped);
// advances past it. False when there is none or it is out of range.
bool read_i32(const char *&at, int32_t &out) {
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(at, &end, 10);
    if (end == at || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    at = end;
    return true;
}

// The value of an option variable when it is set and not empty, else null.
const char *option(const char *name) {
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// An integer option (decimal, 0x hexadecimal or 0 octal when `base` is 0).
// Text that is not a number of int32 range keeps `fallback`, with a message.
int32_t number_option(const char *name, int32_t fallback, int base) {
    const char *text = option(name);
    if (!text) return fallback;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, base);
    if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        std::fprintf(stderr, "engine: %s=%s is not a number; using %" PRId32 "\n", name, text, fallback);
        return fallback;
    }
    return int32_t(v);
}

void read_game_options() {
    if (const char *r = option("ZV_GAME_RACE")) race = r[0] == 'o' ? 1 : 0;
    if (const char *e = option("ZV_GAME_ERA")) {
        if (e[0] == 'f')
            era_override = 0;
        else if (e[0] == 'w')
            era_override = e[1] == 'i' ? 1 : 2;
        else if (e[0] == 's')
            era_override = 3;
        else
            era_override = -1;
    }
    if (const char *r = option("ZV_GAME_RES"))
        resources = r[0] == 'h' ? 3 : r[0] == 'l' ? 1 : r[0] == 'm' ? 2 : 0;
    const int32_t number = number_option("ZV_GAME_MAP", 0, 0);
    const char *m = option("ZV_GAME_MODE");
    if (m && std::strcmp(m, "campaign") == 0) {
        campaign = 1;
        human = 1;
    } else {
        campaign = 0;
        human = number_option("ZV_GAME_HUMAN", 0, 10);
    }
    tick_limit = number_option("ZV_GAME_TICKS", 36000, 0);
    // Custom maps are numbered from their first id; larger numbers are ids.
    map_id = uint32_t(number > 999 || campaign ? int64_t(number) : int64_t(RES_CUSTOM_MAPS) + number);
}

// Opens "<trace>.dump" for the tick range that ZV_GAME_DUMP names.
void open_dump() {
    const char *range = option("ZV_GAME_DUMP");
    if (!range) return;
    const char *at = range;
    int32_t first = 0, last = 0;
    if (!read_i32(at, first)) {
        std::fprintf(stderr, "engine: ZV_GAME_DUMP=%s is not a tick range; no dump\n", range);
        return;
    }
    last = first;
    if (*at == '-') {
        ++at;
        if (!read_i32(at, last)) last = first;
    }
    dump_first = first;
    dump_last = last;
    char path[ENG_PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s.dump", eng_trace_name());
    if (n < 0 || n >= ENG_PATH_MAX) {
        // A cut name would write some other file.
        std::fprintf(stderr, "engine: dump path for %s is too long; no dump\n", eng_trace_name());
        return;
    }
    if (dump_file) std::fclose(dump_file);
    dump_file = std::fopen(path, "wb");
    if (!dump_file) std::fprintf(stderr, "engine: cannot create %s; no dump\n", path);
}

} // namespace

// ---- Hashing ----------------------------------------------------------------

uint64_t fnv1a64(uint64_t state, const void *bytes, size_t length) {
    const auto *b = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < length; ++i) state = (state ^ b[i]) * FNV_PRIME;
    return state;
}

HashPrinter hash_printer(FILE *echo) {
    return HashPrinter{FNV_OFFSET_BASIS, echo};
}

void hash_line(HashPrinter &printer, const char *line, size_t length) {
    printer.state = fnv1a64(printer.state, line, length);
    if (printer.echo) std::fwrite(line, 1, length, printer.echo);
}

size_t trace_unit_line_printf(int slot, char *line) {
    const Unit &u = unit_table[slot];
    LineBuilder b{line};
    b.add("U %" PRId32 " t%" PRIu32 " o%" PRIu32 " px%" PRId32 ",%" PRId32 " m%" PRId32 ",%" PRId32
          " hp%" PRIu32 " mp%" PRIu32 " a%" PRIu32 ",%" PRIu32 " s%" PRIu32 ",%" PRIu32 ",%" PRIu32
          ",%" PRIu32 " uf%04" PRIx32 " sf%04" PRIx32 " af%04" PRIx32,
          s32(slot), u32(u.type), u32(u.owner), s32(u.px), s32(u.py), s32(u.tx), s32(u.ty), u32(u.hp),
          u32(u.mana), u32(u.action), u32(u.pending), u32(u.anim_id), u32(u.frame), u32(u.facing),
          u32(u.wait), u32(u.flags), u32(uint16_t(u.state & ~US_SELECTED)),
          u32(u.ai_task)); // selection is display state
    b.add(" sp%" PRIu32 ",%" PRId32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 " fire%" PRIu32 " atk%" PRId32,
          u16(u.t_invisible), s32(u.t_speed), u16(u.t_invulnerable), u16(u.t_damage_boost), u32(u.ai_marks),
          u16(u.t_shield), ref_slot(u.attacker));
    const uint32_t tf = unit_type_flags(u.type);
    if (tf & UTF_MOBILE) {
        // The field after ai_build_slot is the cooldown, so it shows twice.
        b.add(" tg%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRIu32 " bt%" PRIu32 ",%" PRId32
              ",%" PRId32 " man%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32,
              ref_slot(u.target), s32(u.goal_x), s32(u.goal_y), s16(uint32_t(u.fire)), u32(u.path_pos),
              u32(u.build_type), s16(u.build_pos), s16(u.build_pos >> 16), u32(u.work_count),
              u32(u.work_flags), u16(u.cooldown), u16(u.cooldown));
    } else if (tf & UTF_BUILDING) {
        b.add(" bl%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 " w%" PRIu32 " g%" PRIu32 " amt%" PRId32
              " hpr%" PRId32 ",%" PRId32,
              u32(u.prod_kind), u32(u.prod_item), u16(u.prod_done), u16(u.prod_total), u32(u.mine_inside),
              u16(u.amount), s32(u.build_ticks), s32(u.hp_accum), s32(u.hp_to_add));
    }
    b.add(" ai%" PRId32 ",%" PRId32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 "\n", s16(u.ai_goal),
          s16(u.ai_goal >> 16), u32(u.ai_role), u32(u.ai_flags), u32(u.ai_build_type));
    return b.length;
}

size_t trace_effect_line_printf(int slot, char *line) {
    const EffectRecord &e = effect_table[slot];
    LineBuilder b{line};
    b.add("B %" PRId32 " t%" PRIu32 " f%02" PRIx32 " a%" PRIu32 " d%" PRIu32 " life%" PRId32 " ud%" PRId32
          " px%" PRId32 ",%" PRId32 " own%" PRId32 " tg%" PRId32 ",%" PRId32 ",%" PRId32 "\n",
          s32(slot), u32(e.kind), u32(e.status), u32(e.phase), u32(e.damage), s32(e.life), s32(e.orbit),
          s32(e.px), s32(e.py), ref_slot(e.source), ref_slot(e.target), s32(e.tgt_px), s32(e.tgt_py));
    return b.length;
}

namespace {

// The text of a hashed line without the printf machinery: the same decimal
// and zero-padded hexadecimal forms, several times faster (a replay with
// hashing on spent most of its step in printf). Each writer takes the write
// position and returns the one after its text, so the position stays in a
// register across the line.
template <size_t N>
char *put(char *p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

[[gnu::always_inline]] inline char *put_u(char *p, uint32_t v) {
    if (v < 10) {
        *p = char('0' + v);
        return p + 1;
    }
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    int n = 2;
    for (uint32_t limit = 100; n < 10 && v >= limit; limit *= 10) ++n;
    char *const end = p + n;
    char *q = end;
    while (v >= 100) {
        q -= 2;
        std::memcpy(q, PAIRS + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        q -= 2;
        std::memcpy(q, PAIRS + 2 * v, 2);
    } else {
        *--q = char('0' + v);
    }
    return end;
}

[[gnu::always_inline]] inline char *put_s(char *p, int32_t v) {
    if (v >= 0) return put_u(p, uint32_t(v));
    *p = '-';
    return put_u(p + 1, uint32_t(0) - uint32_t(v));
}

// Lower-case hexadecimal of at least `width` digits. The digits go straight
// to the line: a stack copy read back in wider pieces stalls the store queue.
[[gnu::always_inline]] inline char *put_hex(char *p, uint32_t v, int width) {
    int n = width;
    while (n < 8 && (v >> (4 * n)) != 0) ++n;
    for (int i = n - 1; i >= 0; --i) *p++ = "0123456789abcdef"[(v >> (4 * i)) & 15];
    return p;
}

// The line cut as an over-long printf line would be.
size_t finish_line(const char *text, size_t length, char *line) {
    if (length > size_t(HASH_LINE_MAX - 1)) length = size_t(HASH_LINE_MAX - 1);
    std::memcpy(line, text, length);
    line[length] = '\0';
    return length;
}

} // namespace

namespace {

// The text of a unit's line at `text` (room for 2 * HASH_LINE_MAX bytes),
// not cut; its length. `step(p)` runs every few fields with the end of the
// text so far: the step's hash folds some of it there, so that formatting
// runs in the shadow of the hash's multiply latency.
template <typename Step>
[[gnu::always_inline]] inline size_t unit_text(int slot, char *text, Step &&step) {
    const Unit &u = unit_table[slot];
    char *p = text;
    p = put(p, "U ");
    p = put_s(p, s32(slot));
    p = put(p, " t");
    p = put_u(p, u.type);
    p = put(p, " o");
    p = put_u(p, u.owner);
    p = put(p, " px");
    p = put_s(p, u.px);
    p = put(p, ",");
    p = put_s(p, u.py);
    step(p);
    p = put(p, " m");
    p = put_s(p, u.tx);
    p = put(p, ",");
    p = put_s(p, u.ty);
    p = put(p, " hp");
    p = put_u(p, u.hp);
    p = put(p, " mp");
    p = put_u(p, u.mana);
    step(p);
    p = put(p, " a");
    p = put_u(p, u.action);
    p = put(p, ",");
    p = put_u(p, u.pending);
    p = put(p, " s");
    p = put_u(p, u.anim_id);
    p = put(p, ",");
    p = put_u(p, u.frame);
    p = put(p, ",");
    p = put_u(p, u.facing);
    p = put(p, ",");
    p = put_u(p, u.wait);
    step(p);
    p = put(p, " uf");
    p = put_hex(p, u.flags, 4);
    p = put(p, " sf");
    p = put_hex(p, uint16_t(u.state & ~US_SELECTED), 4); // selection is display state
    p = put(p, " af");
    p = put_hex(p, u.ai_task, 4);
    step(p);
    p = put(p, " sp");
    p = put_u(p, u16(u.t_invisible));
    p = put(p, ",");
    p = put_s(p, u.t_speed);
    p = put(p, ",");
    p = put_u(p, u16(u.t_invulnerable));
    p = put(p, ",");
    p = put_u(p, u16(u.t_damage_boost));
    p = put(p, ",");
    p = put_u(p, u.ai_marks);
    step(p);
    p = put(p, " fire");
    p = put_u(p, u16(u.t_shield));
    p = put(p, " atk");
    p = put_s(p, ref_slot(u.attacker));
    const uint32_t tf = unit_type_flags(u.type);
    if (tf & UTF_MOBILE) {
        // The field after ai_build_slot is the cooldown, so it shows twice.
        p = put(p, " tg");
        p = put_s(p, ref_slot(u.target));
        p = put(p, ",");
        p = put_s(p, u.goal_x);
        p = put(p, ",");
        p = put_s(p, u.goal_y);
        p = put(p, ",");
        p = put_s(p, s16(uint32_t(u.fire)));
        step(p);
        p = put(p, ",");
        p = put_u(p, u.path_pos);
        p = put(p, " bt");
        p = put_u(p, u.build_type);
        p = put(p, ",");
        p = put_s(p, s16(u.build_pos));
        p = put(p, ",");
        p = put_s(p, s16(u.build_pos >> 16));
        step(p);
        p = put(p, " man");
        p = put_u(p, u.work_count);
        p = put(p, ",");
        p = put_u(p, u.work_flags);
        p = put(p, ",");
        p = put_u(p, u16(u.cooldown));
        p = put(p, ",");
        p = put_u(p, u16(u.cooldown));
    } else if (tf & UTF_BUILDING) {
        p = put(p, " bl");
        p = put_u(p, u.prod_kind);
        p = put(p, ",");
        p = put_u(p, u.prod_item);
        p = put(p, ",");
        p = put_u(p, u16(u.prod_done));
        p = put(p, ",");
        p = put_u(p, u16(u.prod_total));
        step(p);
        p = put(p, " w");
        p = put_u(p, u.mine_inside);
        p = put(p, " g");
        p = put_u(p, u16(u.amount));
        p = put(p, " amt");
        p = put_s(p, u.build_ticks);
        step(p);
        p = put(p, " hpr");
        p = put_s(p, u.hp_accum);
        p = put(p, ",");
        p = put_s(p, u.hp_to_add);
    }
    p = put(p, " ai");
    p = put_s(p, s16(u.ai_goal));
    p = put(p, ",");
    p = put_s(p, s16(u.ai_goal >> 16));
    step(p);
    p = put(p, ",");
    p = put_u(p, u.ai_role);
    p = put(p, ",");
    p = put_u(p, u.ai_flags);
    p = put(p, ",");
    p = put_u(p, u.ai_build_type);
    p = put(p, "\n");
    return size_t(p - text);
}

size_t effect_text(int slot, char *text) {
    const EffectRecord &e = effect_table[slot];
    char *p = text;
    p = put(p, "B ");
    p = put_s(p, s32(slot));
    p = put(p, " t");
    p = put_u(p, e.kind);
    p = put(p, " f");
    p = put_hex(p, e.status, 2);
    p = put(p, " a");
    p = put_u(p, e.phase);
    p = put(p, " d");
    p = put_u(p, e.damage);
    p = put(p, " life");
    p = put_s(p, e.life);
    p = put(p, " ud");
    p = put_s(p, e.orbit);
    p = put(p, " px");
    p = put_s(p, e.px);
    p = put(p, ",");
    p = put_s(p, e.py);
    p = put(p, " own");
    p = put_s(p, ref_slot(e.source));
    p = put(p, " tg");
    p = put_s(p, ref_slot(e.target));
    p = put(p, ",");
    p = put_s(p, e.tgt_px);
    p = put(p, ",");
    p = put_s(p, e.tgt_py);
    p = put(p, "\n");
    return size_t(p - text);
}

size_t seed_text(char *text) {
    char *p = text;
    p = put(p, "R ");
    p = put_hex(p, rng_get_seed(), 8);
    p = put(p, "\n");
    return size_t(p - text);
}

// The players' resources are 32-bit, so the 64-bit printed form is theirs.
static_assert(sizeof(player_gold[0]) == 4 && sizeof(player_lumber[0]) == 4 && sizeof(player_oil[0]) == 4);

size_t player_text(int player, char *text) {
    char *p = text;
    p = put(p, "P ");
    p = put_s(p, s32(player));
    p = put(p, " ");
    p = put_u(p, player_kind[player]);
    p = put(p, " ");
    p = put_u(p, player_race[player]);
    p = put(p, " ai");
    p = put_u(p, PlayerAiScript[player]);
    p = put(p, " ");
    p = put_s(p, player_gold[player]);
    p = put(p, " ");
    p = put_s(p, player_lumber[player]);
    p = put(p, " ");
    p = put_s(p, player_oil[player]);
    p = put(p, "\n");
    return size_t(p - text);
}

size_t cut(size_t length) {
    return length > size_t(HASH_LINE_MAX - 1) ? size_t(HASH_LINE_MAX - 1) : length;
}

// Every unit's lines, then every effect's, one after the other; the tail
// leaves room for the longest uncut text.
char unit_lines[UNIT_SLOTS * HASH_LINE_MAX + 2 * HASH_LINE_MAX];
char effect_lines[EFFECT_SLOTS * HASH_LINE_MAX + 2 * HASH_LINE_MAX];
// The seed line, then a line for each player.
char player_lines[(1 + MAX_PLAYERS) * HASH_LINE_MAX + 2 * HASH_LINE_MAX];

} // namespace

size_t trace_unit_line(int slot, char *line) {
    char text[2 * HASH_LINE_MAX];
    return finish_line(text, unit_text(slot, text, [](const char *) {}), line);
}

size_t trace_effect_line(int slot, char *line) {
    char text[2 * HASH_LINE_MAX];
    return finish_line(text, effect_text(slot, text), line);
}

size_t trace_seed_line(char *line) {
    char text[2 * HASH_LINE_MAX];
    return finish_line(text, seed_text(text), line);
}

size_t trace_player_line(int player, char *line) {
    char text[2 * HASH_LINE_MAX];
    return finish_line(text, player_text(player, text), line);
}

size_t trace_player_line_printf(int player, char *line) {
    LineBuilder b{line};
    b.add("P %" PRId32 " %" PRIu32 " %" PRIu32 " ai%" PRIu32 " %" PRId64 " %" PRId64 " %" PRId64 "\n",
          s32(player), u32(player_kind[player]), u32(player_race[player]), u32(PlayerAiScript[player]),
          int64_t(player_gold[player]), int64_t(player_lumber[player]), int64_t(player_oil[player]));
    return b.length;
}

LayerHashes trace_layer_hashes_full() {
    const int side = map_side();
    const int cells = side * side;
    LayerHashes h{FNV_OFFSET_BASIS, FNV_OFFSET_BASIS, FNV_OFFSET_BASIS};
    h.m = fold_u16_layer(h.m, map_tiles, cells);
    h.m = fold_u16_layer(h.m, TileFlagMap, cells);
    h.f = fold_u8_layer(h.f, map_fog_view, cells);
    h.f = fold_u8_layer(h.f, map_fog_explored, cells);
    h.f = fold_u8_layer(h.f, map_visibility, cells);
    h.a = fold_u8_layer(h.a, PathScratchMap, cells);
    h.a = fold_u16_layer(h.a, RegionMap, cells);
    return h;
}

namespace {

// A layer hash resumed from its first changed piece (a map row of a byte
// layer, half a row of a 16-bit one): a copy of the bytes last hashed and the
// hash state before each piece, so a step that changes a few rows near the
// bottom of the map rehashes only those. The copy is compared, not trusted,
// so no writer needs to report its changes.
struct LayerCache {
    int side = -1;
    std::vector<uint8_t> shadow;
    std::vector<uint64_t> piece_state; // before each piece, then the result
};

LayerCache layer_m, layer_f, layer_a;

// Offset of the first byte that differs, or `n`.
size_t first_difference(const uint8_t *a, const uint8_t *b, size_t n) {
    // Whole blocks by the library's compare, then the block that differs word by word.
    constexpr size_t BLOCK = 4096;
    size_t i = 0;
    while (i + BLOCK <= n && std::memcmp(a + i, b + i, BLOCK) == 0) i += BLOCK;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

const uint8_t *bytes_of(const void *p) {
    return static_cast<const uint8_t *>(p);
}

// One hash chain of the step: the unit, effect or player lines, or a layer
// group. `at`..`end` are the bytes it can fold now: the lines written so far,
// or the rest of a layer chain's current piece.
struct Chain {
    uint64_t h;
    const uint8_t *at, *end;
    LayerCache *cache;        // null for lines
    const uint8_t *layers[3]; // a layer chain's layers in order, and their pieces
    size_t layer_pieces[3];
    int layer_count;
    size_t piece, pieces, size;
};

const uint8_t *piece_at(const Chain &c, size_t piece) {
    for (int k = 0; k < c.layer_count; ++k) {
        if (piece < c.layer_pieces[k]) return c.layers[k] + piece * c.size;
        piece -= c.layer_pieces[k];
    }
    return nullptr;
}

void line_chain(Chain &c, uint64_t h, const void *lines, size_t length) {
    c = Chain{};
    c.h = h;
    c.at = bytes_of(lines);
    c.end = c.at + length;
}

// Sets up a layer chain: finds its first changed piece against the copy.
void start_layers(Chain &c, LayerCache &cache,
                  std::initializer_list<std::pair<const uint8_t *, size_t>> layers, int side) {
    c = Chain{};
    c.cache = &cache;
    size_t total = 0;
    for (const auto &[bytes, pieces] : layers) {
        c.layers[c.layer_count] = bytes;
        c.layer_pieces[c.layer_count++] = pieces;
        total += pieces;
    }
    c.pieces = total;
    c.size = size_t(side);
    if (cache.side != side || cache.shadow.size() != total * c.size) {
        cache.side = side;
        cache.shadow.assign(total * c.size, 0);
        cache.piece_state.assign(total + 1, FNV_OFFSET_BASIS);
        c.piece = 0;
    } else {
        c.piece = total;
        size_t at = 0;
        for (int k = 0; k < c.layer_count; ++k) {
            const size_t n = c.layer_pieces[k] * c.size;
            const size_t d = first_difference(c.layers[k], cache.shadow.data() + at * c.size, n);
            if (d < n) {
                c.piece = at + d / c.size;
                break;
            }
            at += c.layer_pieces[k];
        }
    }
    c.h = cache.piece_state[c.piece];
    if (c.piece < c.pieces) {
        c.at = piece_at(c, c.piece);
        c.end = c.at + c.size;
    }
}

// A layer chain at the end of its piece keeps the piece's copy and the state
// after it, and moves to the next piece.
[[gnu::noinline]] void next_piece(Chain &c) {
    std::memcpy(c.cache->shadow.data() + c.piece * c.size, c.end - c.size, c.size);
    c.cache->piece_state[++c.piece] = c.h;
    c.at = c.end = nullptr;
    if (c.piece < c.pieces) {
        c.at = piece_at(c, c.piece);
        c.end = c.at + c.size;
    }
}

template <size_t N>
[[gnu::always_inline]] inline uint64_t fold_bytes(uint64_t h, const uint8_t *at) {
#pragma GCC unroll 32
    for (size_t i = 0; i < N; ++i) h = (h ^ at[i]) * FNV_PRIME;
    return h;
}

#if defined(__GNUC__)
#define TRACE_INLINE __attribute__((always_inline))
#else
#define TRACE_INLINE
#endif

// Bytes a chain folds in one round: small enough that a round and the
// formatting between two rounds fit the processor's window together, so the
// chains' multiplies and the formatting overlap.
constexpr size_t ROUND_BYTES = 16;

// One round: ROUND_BYTES of every chain that has them. With `last`, a chain
// with fewer folds them; a layer chain moves on at the end of each piece.
[[gnu::always_inline]] inline bool fold_round(Chain *chains, int count, bool last) {
    bool more = false;
    for (int k = 0; k < count; ++k) {
        Chain &c = chains[k];
        const size_t left = size_t(c.end - c.at);
        if (left >= ROUND_BYTES) {
            c.h = fold_bytes<ROUND_BYTES>(c.h, c.at);
            c.at += ROUND_BYTES;
            more = true;
        } else if (c.cache ? c.piece < c.pieces : last && left > 0) {
            c.h = fnv1a64(c.h, c.at, left);
            c.at = c.end;
            if (c.cache) next_piece(c);
            more = true;
        }
    }
    return more;
}

void fold_to_end(Chain *chains, int count) {
    while (fold_round(chains, count, true)) {
    }
}

// The 16-bit layers are hashed as their little-endian bytes, which on a
// little-endian host are the bytes in memory; elsewhere they are folded from
// the first cell, not resumed.
constexpr bool FOLD_MEMORY = std::endian::native == std::endian::little;

// The layer chains m, f and a after `lines`; the number of chains.
int start_layer_chains(Chain *chains) {
    const int side = map_side();
    if (!FOLD_MEMORY || side <= 0) return 0;
    const size_t rows = size_t(side);
    start_layers(chains[0], layer_m, {{bytes_of(map_tiles), 2 * rows}, {bytes_of(TileFlagMap), 2 * rows}},
                 side);
    start_layers(chains[1], layer_f, {{map_fog_view, rows}, {map_fog_explored, rows}, {map_visibility, rows}},
                 side);
    start_layers(chains[2], layer_a, {{PathScratchMap, rows}, {bytes_of(RegionMap), 2 * rows}}, side);
    return 3;
}

LayerHashes layer_results(int layer_chains) {
    if (!FOLD_MEMORY) return trace_layer_hashes_full();
    if (layer_chains == 0) return {FNV_OFFSET_BASIS, FNV_OFFSET_BASIS, FNV_OFFSET_BASIS};
    return {layer_m.piece_state.back(), layer_f.piece_state.back(), layer_a.piece_state.back()};
}

} // namespace

LayerHashes trace_layer_hashes() {
    Chain chains[3];
    const int count = start_layer_chains(chains);
    fold_to_end(chains, count);
    return layer_results(count);
}

void eng_tick_hash() {
    if (hashing && trace_file) {
        FILE *echo = nullptr;
        if (dump_file && int64_t(dump_first) <= int64_t(tick) && int64_t(tick) <= int64_t(dump_last)) {
            std::fprintf(dump_file, "T %" PRId64 "\n", int64_t(tick));
            echo = dump_file;
        }
        // Chains: units, effects, players, layers. The unit lines are the
        // longest chain and bound the step: its state stays in a register
        // while they are written, and the layer chains and the formatting
        // run beside it. The effect and player lines are written and folded
        // beside what is left of it. (More work inside the unit loop, the
        // effect lines or the layer comparison, measured slower: the loop is
        // bound by the processor's throughput nearly as much as by the chain.)
        Chain chains[6];
        const int layer_chains = start_layer_chains(chains + 3);
        uint64_t hu = FNV_OFFSET_BASIS;
        const uint8_t *folded = bytes_of(unit_lines), *limit = nullptr;
        bool layers_left = layer_chains > 0;
        auto step = [&](const char *at) TRACE_INLINE {
            const uint8_t *const end = bytes_of(at) < limit ? bytes_of(at) : limit;
            if (size_t(end - folded) >= ROUND_BYTES) {
                hu = fold_bytes<ROUND_BYTES>(hu, folded);
                folded += ROUND_BYTES;
            }
            // Once the layer chains are done, the steps fold the unit lines only.
            if (layers_left) layers_left = fold_round(chains + 3, layer_chains, false);
        };
        size_t nu = 0;
        for (int s = 0; s < UNIT_SLOTS; ++s) {
            if (unit_table[s].state & US_FREE) continue;
            char *const text = unit_lines + nu;
            // An over-long line is hashed cut; the next line overwrites the rest.
            limit = bytes_of(text + (HASH_LINE_MAX - 1));
            nu += cut(unit_text(s, text, step));
        }
        const int count = 3 + layer_chains;
        line_chain(chains[0], hu, folded, size_t(bytes_of(unit_lines + nu) - folded));
        line_chain(chains[1], FNV_OFFSET_BASIS, effect_lines, 0);
        line_chain(chains[2], FNV_OFFSET_BASIS, player_lines, 0);
        // Record 2 is the front end's click marker, display state like the
        // selection bit: an interactive game and its replay hash alike.
        size_t nb = 0;
        for (int s = 0; s < EFFECT_SLOTS; ++s) {
            if (s == TRACE_MARKER_RECORD || (effect_table[s].status & EFS_FREE)) continue;
            nb += cut(effect_text(s, effect_lines + nb));
            chains[1].end = bytes_of(effect_lines + nb);
            fold_round(chains, count, false);
        }
        size_t np = cut(seed_text(player_lines));
        for (int q = 0; q < MAX_PLAYERS; ++q) {
            np += cut(player_text(q, player_lines + np));
            chains[2].end = bytes_of(player_lines + np);
            fold_round(chains, count, false);
        }
        fold_to_end(chains, count);
        hu = chains[0].h;
        const uint64_t hb = chains[1].h, hp = chains[2].h;
        const LayerHashes layers = layer_results(layer_chains);
        if (echo) {
            std::fwrite(unit_lines, 1, nu, echo);
            std::fwrite(effect_lines, 1, nb, echo);
            std::fwrite(player_lines, 1, np, echo);
        }
        uint64_t c = FNV_OFFSET_BASIS;
        for (uint64_t v : {hu, hb, hp, layers.m, layers.f, layers.a}) c = (c ^ v) * FNV_PRIME;
        char line[HASH_LINE_MAX];
        const int n = std::snprintf(line, sizeof line,
                                    "%" PRId64 " %016" PRIx64 " u=%016" PRIx64 " b=%016" PRIx64
                                    " p=%016" PRIx64 " m=%016" PRIx64 " f=%016" PRIx64 " a=%016" PRIx64 "\n",
                                    int64_t(tick), c, hu, hb, hp, layers.m, layers.f, layers.a);
        if (n > 0) trace_text(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
        std::fflush(trace_file);
        if (echo) std::fflush(echo);
    }
    tick += 1;
}

void eng_count_rng_call(uint32_t site) {
    rng_site_counts[site % 256] += 1;
}

// ---- Command scripts ------------------------------------------------------------

ScriptLineResult trace_parse_script_line(const char *line, PlayerCommand &out, const char **why) {
    const char *unused = nullptr;
    const char *&reason = why ? *why : unused;
    reason = nullptr;
    if (line[0] != 'C') return SCRIPT_LINE_SKIPPED;
    PlayerCommand c;
    std::memset(&c, 0, sizeof c);
    const char *at = line + 1;
    if (!read_i32(at, c.tick) || !read_i32(at, c.player) || !read_i32(at, c.type)) {
        reason = "needs a tick, a player and a type of 32-bit range";
        return SCRIPT_LINE_REFUSED;
    }
    while (*at && is_blank(*at)) ++at;
    // The payload runs to the first blank; every character of it must be a
    // hexadecimal digit, and a lone digit at its end is dropped.
    const char *end = at;
    while (*end && !is_blank(*end)) {
        if (hex_value(*end) < 0) {
            reason = "payload is not hexadecimal";
            return SCRIPT_LINE_REFUSED;
        }
        ++end;
    }
    const size_t pairs = size_t(end - at) / 2;
    c.length = int32_t(pairs < size_t(CMD_PAYLOAD_MAX) ? pairs : size_t(CMD_PAYLOAD_MAX));
    for (int32_t i = 0; i < c.length; ++i)
        c.payload[i] = uint8_t(hex_value(at[2 * i]) << 4 | hex_value(at[2 * i + 1]));
    out = c;
    return SCRIPT_LINE_COMMAND;
}

int trace_load_script(const char *path) {
    command_script.entries.clear();
    command_script.next = 0;
    FILE *f = std::fopen(path, "rb");
    if (!f) return -1;
    char line[SCRIPT_LINE_MAX + 1];
    long number = 0;
    bool more = true;
    while (more) {
        // One line, up to its line end; an over-long line is refused whole
        // rather than read as several.
        size_t n = 0;
        bool too_long = false;
        int ch;
        while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
            if (n < size_t(SCRIPT_LINE_MAX))
                line[n++] = char(ch);
            else
                too_long = true;
        }
        if (ch == EOF) {
            more = false;
            if (n == 0 && !too_long) break;
        }
        line[n] = '\0';
        ++number;
        if (too_long) {
            if (line[0] == 'C')
                std::fprintf(stderr,
                             "engine: command script %s line %ld: longer than %d characters; skipped\n", path,
                             number, SCRIPT_LINE_MAX);
            continue;
        }
        PlayerCommand c;
        const char *why = nullptr;
        switch (trace_parse_script_line(line, c, &why)) {
        case SCRIPT_LINE_COMMAND:
            command_script.entries.push_back(c);
            break;
        case SCRIPT_LINE_REFUSED:
            std::fprintf(stderr, "engine: command script %s line %ld: %s; skipped\n", path, number, why);
            break;
        case SCRIPT_LINE_SKIPPED:
            break;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return failed ? -1 : 0;
}

// ---- Headless entry -------------------------------------------------------------

namespace {

// Archives, options, trace, command script and dump of a headless run.
int prepare_headless() {
    if (eng_ensure_archives() != 0) return ENG_NO_DATA;
    read_game_options();
    if (eng_open_trace() != 0) return ENG_NO_DATA;
    hashing = eng_trace_hashing();
    end_requested = 0;
    demo = 0;
    command_script.entries.clear();
    command_script.next = 0;
    if (const char *cmds = option("ZV_GAME_CMDS")) {
        // An unreadable script is no error: the game runs without it.
        if (trace_load_script(cmds) != 0)
            std::fprintf(stderr, "engine: cannot read command script %s; running without it\n", cmds);
    }
    open_dump();
    return 0;
}

} // namespace

int eng_run_from_env() {
    if (const int failed = prepare_headless()) return failed;
    return eng_start_game();
}

int eng_load_from_env(const char *path) {
    if (const int failed = prepare_headless()) return failed;
    const int32_t limit = tick_limit;
    const int loaded = sav_load(path, nullptr, 0);
    if (loaded == SAV_NO_DATA) return ENG_NO_DATA;
    if (loaded != SAV_OK) {
        std::fprintf(stderr, "engine: save %s refused (%d)\n", path, loaded);
        return ENG_MAP_REJECTED;
    }
    // The run's own limit, not the one the saving run had.
    if (option("ZV_GAME_TICKS")) tick_limit = limit;
    return ENG_STARTED;
}

int eng_running() {
    return mode == MODE_RUNNING && int64_t(tick) < int64_t(tick_limit) ? 1 : 0;
}

void eng_finish_trace() {
    if (trace_file) {
        std::fputs("# rng", trace_file);
        for (int site = 0; site < 256; ++site)
            if (rng_site_counts[site])
                std::fprintf(trace_file, " %02" PRIx32 ":%" PRIu32, uint32_t(site), rng_site_counts[site]);
        if (mode == MODE_RUNNING)
            std::fprintf(trace_file, "\n# end tick=%" PRId64 " limit\n", int64_t(tick));
        else
            std::fprintf(trace_file, "\n# end tick=%" PRId64 " mode=%" PRId32 "\n", int64_t(tick),
                         int32_t(mode));
        std::fclose(trace_file);
        trace_file = nullptr;
    }
    if (dump_file) {
        std::fclose(dump_file);
        dump_file = nullptr;
    }
}
