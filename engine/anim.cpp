#include "engine/anim.h"

#include <algorithm>
#include <cstring>

#include "engine/act.h"
#include "engine/hooks.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/stats.h"

// The script entry comes from outside: every offset, target and operand is
// checked against the bytes actually loaded. A step that would leave them
// ends the cycle where it stands, so the unit still takes its orders.

namespace {

constexpr int DIR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int DIR_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr uint8_t HASTED = 1;
constexpr uint8_t SLOWED = 255;
constexpr int LONGEST_WAIT = 256; // a stored wait of 0 lasts 256 ticks

enum AnimOp : uint8_t {
    OP_END = 0,
    OP_WAIT = 1,
    OP_HALT = 2,
    OP_JUMP = 3,
    OP_FRAME = 4,
    OP_MOVE = 5,
    OP_MOVE_FRAME = 6,
    OP_WAIT_SCALED = 7,
    OP_WAIT_HASTE = 8,
    OP_WAIT_SLOW = 9,
    OP_SOUND = 10,
    OP_STRIKE = 11,
    OP_WAIT_CARRY = 12,
    OP_MOVE_DOUBLE = 13,
    OP_MOVE_DOUBLE_FRAME = 14,
    OP_TO_NEUTRAL = 15,
};

// Bytes of each opcode with its operands (a jump's target is read apart);
// unknown opcodes take one.
constexpr uint8_t OP_BYTES[16] = {1, 2, 1, 1, 2, 2, 3, 2, 2, 2, 1, 1, 2, 2, 3, 1};
uint32_t op_bytes(uint8_t op) {
    return op < 16 ? OP_BYTES[op] : 1;
}

// Read buffer of the loader; the scripts only replace the loaded ones once
// the whole entry has arrived.
uint8_t load_scratch[ANIM_SCRIPT_MAX];

AnimState &anim() {
    return eng_region2.anim;
}

// A size from a loaded save is outside input too.
uint32_t loaded_size() {
    return std::min<uint32_t>(anim().script_size, ANIM_SCRIPT_MAX);
}

bool byte_at(uint32_t at, uint8_t &v) {
    if (at >= loaded_size()) return false;
    v = anim().scripts[at];
    return true;
}

bool u16_at(uint32_t at, uint16_t &v) {
    if (at + 1 >= loaded_size()) return false;
    v = uint16_t(anim().scripts[at] | anim().scripts[at + 1] << 8);
    return true;
}

// A u16 operand lies at the next even offset after its opcode.
uint32_t operand_of(uint32_t op_pos) {
    return (op_pos + 2) & ~1u;
}

// Script offset of a list's class, or ANIM_POS_NONE when the offset table or
// the list lies outside the data.
uint16_t script_of(uint32_t list, int anim_class) {
    uint16_t list_pos = 0, pos = 0;
    if (anim_class < 0 || !u16_at(2 * list, list_pos)) return ANIM_POS_NONE;
    if (!u16_at(uint32_t(list_pos) + 2 * uint32_t(anim_class), pos)) return ANIM_POS_NONE;
    return pos;
}

uint16_t unit_script(int type, int anim_class) {
    return type >= 0 && type < ANIM_UNIT_LISTS ? script_of(uint32_t(type), anim_class) : ANIM_POS_NONE;
}

int scaled_wait(int n) {
    if (anim_speed_sign == HASTED) return std::max(1, n >> 1);
    if (anim_speed_sign == SLOWED) return 2 * n;
    return n;
}

// Stores a wait of 0-256 ticks; a longer one (a doubled operand) is held at
// 256 rather than wrapping to a short wait.
uint8_t stored_wait(int ticks) {
    return ticks >= LONGEST_WAIT ? 0 : uint8_t(ticks);
}

uint8_t clamp_byte(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

template <class R>
void move_by(R &r, int n) {
    const int f = r.facing & 7;
    r.px = int16_t(r.px + DIR_DX[f] * n);
    r.py = int16_t(r.py + DIR_DY[f] * n);
    r.redraw |= ANIM_REDRAW;
}

template <class R>
void set_frame(R &r, uint8_t f) {
    if (r.frame == f) return;
    r.frame = f;
    r.redraw |= ANIM_REDRAW;
}

// The end of a cycle where the script cannot go on: bad data, or a loop
// that never waits.
template <class R>
int stop_here(R &r, uint32_t pos) {
    r.anim_pos = uint16_t(pos);
    r.wait = 1;
    return 1;
}

template <class R>
int wait_here(R &r, uint32_t next, int ticks) {
    r.anim_pos = uint16_t(next);
    r.wait = stored_wait(ticks);
    return 0;
}

// The part of a step past a wait that ran out: the script from the record's
// position. The entry and its size are read once and again after each call
// out of the interpreter; the record's byte stores would otherwise make the
// compiler read them again for every opcode.
template <class R>
[[gnu::noinline]] int run_script(R &r) {
    uint32_t pos = r.anim_pos;
    uint32_t size = loaded_size();
    const uint8_t *code = anim().scripts;
    for (int ops = 0; ops < ANIM_STEP_OP_LIMIT; ++ops) {
        if (pos >= size) return stop_here(r, pos);
        const uint8_t op = code[pos];
        const uint32_t len = op_bytes(op);
        if (pos + len > size) return stop_here(r, pos);
        const uint8_t n = len >= 2 ? code[pos + 1] : 0;
        const uint8_t f = len >= 3 ? code[pos + 2] : 0;
        switch (op) {
        case OP_END:
            r.anim_pos = uint16_t(pos + 1);
            r.wait = 1;
            return 1;
        case OP_WAIT:
            return wait_here(r, pos + len, n);
        case OP_HALT:
            return wait_here(r, pos + len, LONGEST_WAIT);
        case OP_WAIT_SCALED:
            return wait_here(r, pos + len, scaled_wait(n));
        case OP_WAIT_HASTE:
            return wait_here(r, pos + len, anim_speed_sign == HASTED ? std::max(1, n >> 1) : n);
        case OP_WAIT_SLOW:
            return wait_here(r, pos + len, anim_speed_sign == SLOWED ? 2 * n : n);
        case OP_WAIT_CARRY:
            return wait_here(r, pos + len, scaled_wait(n) + (anim_carrying ? 1 : 0));
        case OP_JUMP: {
            const uint32_t at = operand_of(pos);
            if (at + 1 >= size) return stop_here(r, pos);
            pos = uint16_t(code[at] | code[at + 1] << 8);
            continue;
        }
        case OP_FRAME:
            set_frame(r, n);
            break;
        case OP_MOVE:
            move_by(r, n);
            break;
        case OP_MOVE_FRAME:
            move_by(r, n);
            set_frame(r, f);
            break;
        case OP_MOVE_DOUBLE:
            move_by(r, 2 * n);
            break;
        case OP_MOVE_DOUBLE_FRAME:
            move_by(r, 2 * n);
            set_frame(r, f);
            break;
        case OP_SOUND:
            if (Unit *u = unit_from_ref(anim_current_unit)) hook_unit_sound_frame(u);
            size = loaded_size();
            break;
        case OP_STRIKE:
            if (Unit *u = unit_from_ref(anim_current_unit)) act_strike(u);
            size = loaded_size();
            break;
        case OP_TO_NEUTRAL:
            if (Unit *u = unit_from_ref(anim_current_unit)) {
                // A living unit changes hands with its counts; a dying one is out of them already.
                const bool counted = unit_alive(u);
                if (counted) stats_unit_removed(u);
                unit_move_to_player(u, OWNER_NEUTRAL);
                if (counted) stats_unit_added(u);
            }
            size = loaded_size();
            break;
        default: // unknown opcodes are skipped
            break;
        }
        pos += len;
    }
    return stop_here(r, pos);
}

// Most steps only count a wait down: that part stays small enough to inline.
template <class R>
int step_record(R &r) {
    r.wait = uint8_t(r.wait - 1);
    if (r.wait != 0) return 0;
    return run_script(r);
}

void compute_ratings() {
    int walk[UTYPE_MOBILE_COUNT], attack[UTYPE_MOBILE_COUNT];
    for (int t = 0; t < UTYPE_MOBILE_COUNT; ++t) {
        walk[t] = anim_script_duration(unit_script(t, ANIM_WALK));
        attack[t] = anim_script_duration(unit_script(t, ANIM_ATTACK));
    }
    for (int t = 0; t < UTYPE_MOBILE_COUNT; ++t) {
        // Ships and flyers cover a step in half the walk time; type 0 is a land type.
        const int d = utype_move_class[t] != 0 ? walk[t] / 2 : walk[t];
        utype_speed_rating[t] = d != 0 ? clamp_byte(10 * walk[0] / d) : 0;
        utype_attack_ticks[t] = clamp_byte(attack[t]);
        utype_attack_rating[t] = attack[t] != 0 ? clamp_byte(10 * attack[0] / attack[t]) : 0;
    }
}

} // namespace

int anim_load() {
    const int64_t size = res_size(RES_ANIM_SCRIPTS);
    if (size < 0 || size > ANIM_SCRIPT_MAX) return -1;
    const uint64_t n = uint64_t(size);
    if (n > 0 && res_read(RES_ANIM_SCRIPTS, 0, load_scratch, n) != n) return -1;
    AnimState &a = anim();
    std::memcpy(a.scripts, load_scratch, n);
    std::memset(a.scripts + n, 0, ANIM_SCRIPT_MAX - n);
    a.script_size = uint16_t(n);
    if (utype_speed_rating[0] == 0) compute_ratings();
    return 0;
}

void anim_start_unit(Unit *unit, int anim_class) {
    if (!unit) return;
    unit->anim_pos = unit_script(unit->type, anim_class);
    unit->wait = 1;
    unit->anim_id = uint8_t(anim_class);
}

void anim_start_missile(EffectRecord *effect, int anim_class) {
    if (!effect) return;
    effect->anim_pos = effect->kind < ANIM_EFFECT_KINDS
                           ? script_of(ANIM_UNIT_LISTS + uint32_t(effect->kind), anim_class)
                           : ANIM_POS_NONE;
    effect->wait = 1;
    effect->anim_id = uint8_t(anim_class);
}

int anim_step(Unit *unit) {
    return unit ? step_record(*unit) : 0;
}

int anim_step(EffectRecord *effect) {
    return effect ? step_record(*effect) : 0;
}

int anim_script_duration(uint32_t pos) {
    int sum = 0, ends = 2;
    for (int ops = 0; ops < ANIM_STEP_OP_LIMIT; ++ops) {
        uint8_t op = 0;
        if (!byte_at(pos, op)) return sum;
        switch (op) {
        case OP_END:
            sum += 1;
            if (--ends == 0) return sum;
            break;
        case OP_WAIT:
        case OP_WAIT_SCALED:
        case OP_WAIT_HASTE:
        case OP_WAIT_SLOW:
        case OP_WAIT_CARRY:
            if (pos + 1 >= loaded_size()) return sum;
            sum += anim().scripts[pos + 1];
            break;
        case OP_HALT: // one byte and 256 ticks, as the step reads it
            sum += LONGEST_WAIT;
            break;
        case OP_JUMP: {
            uint16_t target = 0;
            if (!u16_at(operand_of(pos), target)) return sum;
            pos = target;
            continue;
        }
        default:
            break;
        }
        pos += op_bytes(op);
    }
    return sum;
}

int anim_check_state(const EngineRegion2 &r) {
    const AnimState &a = r.anim;
    if (a.script_size > ANIM_SCRIPT_MAX || a.current_unit > UNIT_SLOTS || a.carrying > 1) return -1;
    if (a.speed_sign != 0 && a.speed_sign != 1 && a.speed_sign != 255) return -1;
    const auto pos_ok = [&](uint16_t pos) { return pos == ANIM_POS_NONE || pos <= a.script_size; };
    for (const Unit &u : r.units.units)
        if (!(u.state & US_FREE) && !pos_ok(u.anim_pos)) return -1;
    for (const EffectRecord &e : r.effects.records)
        if (!(e.status & EFS_FREE) && !pos_ok(e.anim_pos)) return -1;
    return 0;
}
