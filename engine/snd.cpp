/*
 * Turns game events and direct requests into sound numbers, sound numbers into decoded items, and
 * items into voices that are summed into 16-bit output. One of the loaders picks a voice set in
 * snd_set and fills snd_items. After that snd_play looks up the table cell for a number, finds the
 * item by the cell's name and gives it a free voice. Voices hold plain pointers to items, so
 * whatever frees or overwrites an item must clear its voices first. snd_mix moves the playing
 * positions, while snd_tick ages voices, enforces time limits and runs the cooldowns that keep
 * notices and clicks from repeating. Anything that cannot be played, from an unknown number to a
 * full voice table, is dropped silently.
 */
#include "engine/snd.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/hooks.h"
#include "engine/map.h"
#include "engine/regions.h"
#include "engine/res.h"
#include "engine/sndtab.h"
#include "engine/utype.h"

// Both programs install snd_event in the sound-event slot.
static_assert(std::is_same_v<decltype(&snd_event), SoundEventHook>);

// The three switches are tested by the event and selection code before it calls snd_play. snd_play
// itself ignores them, so a new caller has to do its own test.
int32_t sound_enable_buildings = 1;
int32_t sound_enable_voices = 1;
int32_t sound_enable_notices = 1;
// 16383 is full scale: snd_mix multiplies by this value and divides by 16383. It applies to the
// stream voice as well as to the bank sounds.
int32_t sfx_volume = 16383;
int32_t music_volume = 6144;

SoundItem *snd_items = nullptr;
int32_t snd_item_count = 0;
Voice snd_voices[SND_VOICES] = {};
int32_t snd_set = -1;
SoundEventState snd_events = {};
SndPlayedFn snd_played_hook = nullptr;
// Replaceable source of random numbers. Results are reduced with % and added to a first number, so
// a replacement must return non-negative values or the picks fall below their range.
int (*snd_random)() = std::rand;

namespace {

// Raw buffers handed in by the front ends (narration, video audio).
SoundItem stream_item = {"stream", nullptr, nullptr, nullptr, 0, -1, 0};
// The output rate last given to snd_mix; voice steps are computed for it.
int32_t mix_rate = 44100;

// A bank entry larger than this is refused before it is read.
constexpr int64_t BANK_BYTES_MAX = int64_t(16) << 20;

constexpr int TYPE_CRITTER = 57;
constexpr int VIEW_TILES_X = 20; // the view rectangle is vx..vx+20 by vy..vy+15
constexpr int VIEW_TILES_Y = 15;
constexpr int NOTICE_RADIUS = 11;
constexpr uint8_t ATTACKED_COOLDOWN = 200;

struct Filter {
    int32_t k0, k1;
};
// Predictor weights in 64ths, k0 for the previous sample and k1 for the one before it. The decoder
// limits the filter number to 4 to stay within this table.
constexpr Filter FILTERS[5] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// Random sound number from first to last, both included. An unset or reversed range gives 0, which
// snd_play ignores because cell_of has no cell for it.
int32_t draw(int32_t first, int32_t last) {
    if (first <= 0 || last < first) return 0;
    return first + snd_random() % (last - first + 1);
}

int32_t range_size(SoundRange r) {
    return r.first == 0 || r.last < r.first ? 0 : r.last - r.first + 1;
}

// Source samples to advance per output sample, in 16.16 fixed point, where pitch 4096 means 44100
// Hz. With an output rate of 44100, pitch 4096 gives 65536, exactly one sample; at 22050 it gives
// 131072, so every second sample is skipped. The product is formed in 64 bits and the result
// capped, since the step has only 32.
uint32_t voice_step(int32_t pitch) {
    const uint64_t step =
        uint64_t(uint32_t(pitch)) * 44100u * 65536u / (uint64_t(uint32_t(mix_rate)) * 4096u);
    return step > UINT32_MAX ? UINT32_MAX : uint32_t(step);
}

// Equality without regard to ASCII case. At most SND_NAME_MAX + 1 characters are read, which
// includes the place of the terminator in a name of full length.
bool names_equal(const char *a, const char *b) {
    for (int i = 0; i <= SND_NAME_MAX; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

const SoundItem *find_item(const char *name) {
    for (int32_t i = 0; i < snd_item_count; ++i)
        if (names_equal(snd_items[i].name, name)) return &snd_items[i];
    return nullptr;
}

// The cell a sound number uses in the current set: its own, or that of sound
// 38 when its rate is 0. Null outside sets 0-5 and numbers 1-300.
const SoundCell *cell_of(int32_t sound) {
    if (snd_set < 0 || snd_set >= SND_SETS || sound < 1 || sound > SND_SOUNDS) return nullptr;
    const SoundCell *c = &SND_TABLE[sound - 1][snd_set];
    if (c->rate == 0) c = &SND_TABLE[38 - 1][snd_set];
    return c->rate == 0 ? nullptr : c;
}

// Voice sets 0-2 belong to the first race, 3-5 to the second.
int32_t pick_set(int32_t race) {
    return (race & 1) * 3 + snd_random() % 3;
}

// Visibility bit of the local player. Without one (a number of 8 or more) the mask is 0, so the
// hidden tests in audible and snd_play_at filter nothing out.
uint8_t local_mask() {
    return local_player < 8 ? uint8_t(1u << local_player) : 0;
}

// Both ends are included: a view at tile 10 hears columns 10 to 30. The corner is the one stored
// by the last snd_tick.
bool in_view(int32_t tx, int32_t ty) {
    const SoundEventState &s = snd_events;
    return tx >= s.view_x && tx <= s.view_x + VIEW_TILES_X && ty >= s.view_y && ty <= s.view_y + VIEW_TILES_Y;
}

// A unit of the unit table, or null for anything else.
Unit *table_unit(void *subject) {
    // Event subjects arrive as untyped pointers, so the slot lookup has to accept the address
    // before any field of the unit is read.
    Unit *u = static_cast<Unit *>(subject);
    return unit_slot(u) >= 0 ? u : nullptr;
}

bool audible(const Unit *u) {
    return !(u->state & US_INSIDE) && !(u->hidden_from & local_mask()) && in_view(u->tx, u->ty);
}

bool is_building(const Unit *u) {
    return !unit_is_mobile_type(u->type);
}

// The critter's voice: it changes with the era (0 for an era out of range).
int32_t critter_sound() {
    // Eras 0, 1 and 2 give sounds 247, 249 and 251. Era 3 breaks the pattern with 299.
    if (map_era > 3) return 0;
    return map_era == 3 ? 299 : 2 * map_era + 247;
}

void play_if(bool enabled, int32_t sound) {
    if (enabled) snd_play(sound);
}

// Attack notice for the local player's units, limited in two ways: a global pause between notices,
// and a longer mute on each unit found near the place of the last one. A fight therefore announces
// itself once, while an attack elsewhere is still reported after the short pause.
void event_attacked(Unit *u) {
    SoundEventState &s = snd_events;
    const int slot = unit_slot(u);
    if (u->owner != local_player || (unit_type_flags(u->type) & UTF_KIND4)) return;
    if (s.cooldown_notice > 0 || s.attacked_cooldown[slot] > 0) return;
    // The square is cut to the map, so a unit at the edge reads no cell off it.
    const int side = map_side();
    const int x0 = u->tx - NOTICE_RADIUS < 0 ? 0 : u->tx - NOTICE_RADIUS;
    const int y0 = u->ty - NOTICE_RADIUS < 0 ? 0 : u->ty - NOTICE_RADIUS;
    const int x1 = u->tx + NOTICE_RADIUS >= side ? side - 1 : u->tx + NOTICE_RADIUS;
    const int y1 = u->ty + NOTICE_RADIUS >= side ? side - 1 : u->ty + NOTICE_RADIUS;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (Unit *o : {map_ground_unit(x, y), map_air_unit(x, y)}) {
                // Empty cells and units of other owners go through here too. Only the slot
                // matters, and anything without one is skipped.
                const int os = unit_slot(o);
                if (os >= 0) s.attacked_cooldown[os] = ATTACKED_COOLDOWN;
            }
    // snd_tick lowers this once every 6 ticks, so 60 lasts about 360 ticks. The per-unit mute of
    // 200 drops every 12 ticks and lasts about 2400. Both are set even when notices are switched
    // off.
    s.cooldown_notice = 60;
    play_if(sound_enable_notices, is_building(u) ? 26 : 25);
}

// The order of the tests decides for types that carry several flags: a flyer gets 17 before its
// other flags are looked at. The final case alternates by type number, 27 for even and 28 for odd.
int32_t death_sound(const Unit *u) {
    const uint32_t f = unit_type_flags(u->type);
    if (f & (UTF_FLYER | UTF_KIND2 | UTF_BIT25)) return 17;
    if (u->type == TYPE_CRITTER) {
        if (map_era > 3) return 0;
        return map_era == 0 ? 247 : map_era == 3 ? 300 : 2 * map_era + 248;
    }
    if (f & UTF_KIND4) return 28;
    if (f & UTF_NAVAL) return 29;
    return 27 + (u->type & 1);
}

void event_missile(void *subject) {
    // Only a record of the effect table is read.
    const EffectRecord *e = static_cast<const EffectRecord *>(subject);
    const EffectRecord *first = &effect_table[0];
    // std::less gives a total order even for pointers into different objects, which the plain <
    // operator does not promise. The range test is therefore valid for any pointer passed in.
    if (!e || std::less<const EffectRecord *>()(e, first) ||
        !std::less<const EffectRecord *>()(e, first + EFFECT_SLOTS))
        return;
    // Effect positions are in pixels and tiles are 32 pixels wide, so px 100 is tile 3.
    const int tx = e->px >> 5, ty = e->py >> 5;
    int32_t sound = 0;
    switch (e->kind) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 27:
        sound = 43;
        break;
    case 7:
    case 17:
    case 22:
    case 25:
    // These kinds are heard whatever their damage, hence the early return. The other kinds reach
    // the test at the end and stay silent when damage is 0.
    case 26:
        snd_play_at(17, tx, ty);
        return;
    case 15:
    case 16:
        sound = 46;
        break;
    case 14:
        sound = 17;
        break;
    default:
        return;
    }
    if (e->damage != 0) snd_play_at(sound, tx, ty);
}

int32_t spell_sound(uint64_t code) {
    // The bounds are compared as unsigned 64-bit values, so a negative code that was widened
    // becomes huge and falls outside the table too.
    if (code < uint64_t(SND_SPELL_FIRST) || code > uint64_t(SND_SPELL_LAST)) return 0;
    return SND_SPELL_SOUNDS[code - SND_SPELL_FIRST];
}

} // namespace

// Decodes one 16-byte block: a filter and shift byte, a flag byte that the caller reads, then two
// samples per byte. The history must be carried from block to block of the same sound, because
// each sample is predicted from the two before it. Returns 1 when every sample came out as 0.
int snd_adpcm_decode_block(const uint8_t *block, SpuAdpcmHistory *history, int16_t *out) {
    const int f = block[0] >> 4 > 4 ? 4 : block[0] >> 4;
    const int shift = block[0] & 0xF;
    const int32_t k0 = FILTERS[f].k0, k1 = FILTERS[f].k1;
    int32_t s1 = history->s1, s2 = history->s2;
    int silent = 1;
    for (int i = 0; i < SND_BLOCK_SAMPLES; ++i) {
        const uint8_t byte = block[2 + i / 2];
        // The low half of each byte is the earlier sample.
        const int nibble = (i & 1) ? byte >> 4 : byte & 0xF;
        // Moving the 4 bits to the top of a 16-bit value makes the right shift extend their sign:
        // nibble 15 becomes -4096, and with a shift of 4 the result is -256.
        const int32_t s = int32_t(int16_t(uint16_t(nibble << 12))) >> shift;
        int32_t v = s + ((k0 * s1 + k1 * s2 + 32) >> 6);
        if (v != 0) silent = 0;
        // The clamp comes before the value enters the history, so later predictions build on what
        // is really output.
        v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
        out[i] = int16_t(v);
        s2 = s1;
        s1 = v;
    }
    history->s1 = s1;
    history->s2 = s2;
    return silent;
}

// Takes the first free voice, or one whose sound has ended. When all are busy the new sound is
// dropped and nothing is cut off. A max_ticks of 0 sets no time limit.
void snd_start_voice(const SoundItem *item, int32_t pitch, int32_t max_ticks) {
    if (!item || pitch <= 0) return;
    for (Voice &v : snd_voices) {
        // A finished voice keeps its item until it is reused here. It counts as done only when it
        // does not loop, has been mixed past its end and has lived through at least two snd_tick
        // calls.
        const bool done =
            v.item && v.item->loop_start < 0 && (v.position >> 16) >= v.item->length && v.age >= 2;
        if (v.item && !done) continue;
        v.item = item;
        v.position = 0;
        v.age = 0;
        v.max_ticks = max_ticks;
        v.step = voice_step(pitch);
        return;
    }
}

void snd_unload() {
    // Voices go first, the stream voice included, because they point into the items freed below.
    for (Voice &v : snd_voices) v = {};
    // Item buffers are released with free, so the buffer a named loader hands over must come from
    // malloc or be null.
    for (int32_t i = 0; i < snd_item_count; ++i) std::free(snd_items[i].buffer);
    std::free(snd_items);
    snd_items = nullptr;
    snd_item_count = 0;
}

// Replaces the loaded sounds with a bank entry. Most failures leave no items and set snd_set to
// -1, which makes cell_of reject every number. Callers choose the set before the call so that this
// -1 survives.
int snd_load_bank(uint32_t entry) {
    snd_unload();
    const int64_t size = res_size(entry);
    if (size < 9 || size > BANK_BYTES_MAX) {
        snd_set = -1;
        return -1;
    }
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(size)]);
    if (!data || res_read(entry, 0, data.get(), uint64_t(size)) != uint64_t(size) ||
        std::memcmp(data.get(), "BANK", 4) != 0) {
        snd_set = -1;
        return -1;
    }
    const uint8_t *d = data.get();
    auto u32 = [d](uint64_t at) {
        return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
               uint32_t(d[at + 3]) << 24;
    };
    const uint64_t n = u32(4);
    // Layout: the tag, a count at byte 4, then 16-byte records from byte 8 with the name, the data
    // offset at +8 and the data size at +12. Offsets count from the end of the table: with 3
    // records that is byte 56, so offset 0 means byte 56.
    const uint64_t table_end = 8 + 16 * n;
    // A table longer than the entry gives a bank without sounds.
    if (table_end > uint64_t(size)) return 0;
    // Every entry's extent and the decoded total are known before anything
    // is allocated: entries may share data, so the total is not bounded by
    // the entry's size.
    uint64_t total = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t start = table_end + u32(8 + 16 * i + 8), bytes = u32(8 + 16 * i + 12);
        if (start + bytes <= uint64_t(size)) total += (bytes >> 4) * SND_BLOCK_SAMPLES;
    }
    if (total > SND_BANK_SAMPLES_MAX) {
        snd_set = -1;
        return -1;
    }
    // At least one record is requested, because calloc may return null for a size of 0 and an
    // empty bank would then look like a failed allocation.
    snd_items = static_cast<SoundItem *>(std::calloc(size_t(n ? n : 1), sizeof(SoundItem)));
    if (!snd_items) {
        snd_set = -1;
        return -1;
    }
    // The count fits: the table lies inside an entry of at most 16 MiB, which leaves room for
    // fewer than 1048576 records of 16 bytes.
    snd_item_count = int32_t(n);
    for (uint64_t i = 0; i < n; ++i) {
        SoundItem &it = snd_items[i];
        const uint64_t rec = 8 + 16 * i;
        std::memcpy(it.name, d + rec, SND_NAME_MAX);
        it.name[SND_NAME_MAX] = 0;
        it.loop_start = -1;
        const uint64_t start = table_end + u32(rec + 8), bytes = u32(rec + 12);
        const uint64_t blocks = bytes >> 4;
        // Data past the entry, or less than one block: a sound of length 0.
        if (start + bytes > uint64_t(size) || blocks == 0) continue;
        int16_t *pcm =
            static_cast<int16_t *>(std::malloc(size_t(blocks * SND_BLOCK_SAMPLES) * sizeof(int16_t)));
        // A failed allocation costs only this sound. It keeps length 0, and snd_play skips it.
        if (!pcm) continue;
        it.buffer = pcm;
        it.pcm16 = pcm;
        SpuAdpcmHistory h = {0, 0};
        int32_t loop = -1;
        uint64_t last = 0;
        int last_silent = 0;
        for (uint64_t b = 0; b < blocks; ++b) {
            const uint8_t *blk = d + start + 16 * b;
            last_silent = snd_adpcm_decode_block(blk, &h, pcm + b * SND_BLOCK_SAMPLES);
            // Flag 4 marks a loop start and the last mark wins. Flag 1 ends the sound, even when
            // the record's size covers more blocks.
            if (blk[1] & 0x4) loop = int32_t(b * SND_BLOCK_SAMPLES);
            last = b;
            if (blk[1] & 0x1) break;
        }
        it.length = uint32_t(last * SND_BLOCK_SAMPLES + SND_BLOCK_SAMPLES);
        const uint8_t last_flags = d[start + 16 * last + 1];
        // A final block that is silent and loops onto itself only idles. Treating it as a plain
        // end lets the voice finish and be reused, where a looping voice would hold its slot.
        const bool silent_loop_block = last_silent && loop == int32_t(last * SND_BLOCK_SAMPLES);
        if ((last_flags & 0x3) == 0x3 && loop >= 0 && !silent_loop_block) it.loop_start = loop;
    }
    return 0;
}

int snd_load_race_bank(int32_t race) {
    snd_unload();
    const int32_t set = pick_set(race);
    snd_set = set;
    return snd_load_bank(RES_SOUND_BANKS + uint32_t(set));
}

// Builds the items from single sounds instead of a bank. The set has to be picked before the loop
// because cell_of reads snd_set. A sound the loader refuses is left out without failing the whole
// load.
int snd_load_named(int32_t race, SndLoaderFn loader) {
    snd_unload();
    snd_set = pick_set(race);
    if (!loader) return -1;
    snd_items = static_cast<SoundItem *>(std::calloc(SND_ITEMS_MAX, sizeof(SoundItem)));
    if (!snd_items) return -1;
    for (int32_t n = 1; n <= SND_SOUNDS && snd_item_count < SND_ITEMS_MAX; ++n) {
        const SoundCell *c = cell_of(n);
        // Several numbers can share one name, directly or through the fallback cell, so names
        // already loaded are skipped. The search sees the items added so far because the count
        // grows with each one.
        if (!c || c->name[0] == 0 || find_item(c->name)) continue;
        const uint8_t *pcm8 = nullptr;
        void *buffer = nullptr;
        uint32_t length = 0;
        int32_t pitch = 0;
        if (loader(c->name, &pcm8, &buffer, &length, &pitch) != 0) continue;
        SoundItem &it = snd_items[snd_item_count++];
        std::memcpy(it.name, c->name, sizeof it.name);
        it.pcm8 = pcm8;
        it.buffer = buffer;
        it.length = pcm8 ? length : 0;
        it.loop_start = -1;
        it.pitch = pitch;
    }
    return 0;
}

int snd_load_menu_bank() {
    snd_unload();
    snd_set = SND_MENU_SET;
    return snd_load_bank(RES_MENU_BANK);
}

void snd_play(int32_t sound) {
    // The hook hears about every valid number, even when the current set has no such sound or no
    // voice is free.
    if (snd_played_hook && sound >= 1 && sound <= SND_SOUNDS) snd_played_hook(sound);
    const SoundCell *c = cell_of(sound);
    if (!c || c->name[0] == 0) return;
    const SoundItem *it = find_item(c->name);
    if (!it || it->length == 0) return;
    // A pitch supplied by the loader overrides the table. Otherwise the low 15 bits of the rate
    // are the pitch, and the top bit asks for a second, slightly higher voice. A rate of 0x9000
    // starts one voice at 4096 and another at 4101.
    const int32_t pitch = it->pitch ? it->pitch : c->rate & 0x7FFF;
    snd_start_voice(it, pitch, c->max_ticks);
    if (c->rate & 0x8000) snd_start_voice(it, pitch + 5, c->max_ticks);
}

void snd_play_at(int32_t sound, int32_t tx, int32_t ty) {
    // The map test must stay first, since the visibility cell is indexed with these coordinates.
    if (!map_inside(tx, ty) || (map_visibility[map_index(tx, ty)] & local_mask()) || !in_view(tx, ty)) return;
    snd_play(sound);
}

namespace {
// There is a single stream item, so a new buffer replaces the one playing, and its voices are
// cleared before the item changes under them. The samples are not copied: the caller must keep
// them until the stream has ended or been replaced. A null buffer or a count of 0 just stops the
// stream.
void play_stream(const int16_t *pcm16, const uint8_t *pcm8, uint32_t count, int32_t pitch) {
    for (Voice &v : snd_voices)
        if (v.item == &stream_item) v = {};
    stream_item.pcm16 = pcm16;
    stream_item.pcm8 = pcm8;
    stream_item.length = pcm16 || pcm8 ? count : 0;
    if (stream_item.length) snd_start_voice(&stream_item, pitch, 0);
}
} // namespace

void snd_play_pcm16(const int16_t *samples, uint32_t count, int32_t pitch) {
    play_stream(samples, nullptr, count, pitch);
}

void snd_play_pcm8(const uint8_t *samples, uint32_t count, int32_t pitch) {
    play_stream(nullptr, samples, count, pitch);
}

int snd_stream_playing() {
    // An ended voice still holds its item, so the position has to be checked as well.
    for (const Voice &v : snd_voices)
        if (v.item == &stream_item && (v.position >> 16) < stream_item.length) return 1;
    return 0;
}

void snd_play_item(int32_t index, int32_t pitch) {
    if (index < 0 || index >= snd_item_count || snd_items[index].length == 0) return;
    snd_start_voice(&snd_items[index], pitch, 0);
}

void snd_mix(int16_t *out, int32_t count, int32_t rate) {
    if (!out || count <= 0) return;
    if (rate <= 0) {
        std::memset(out, 0, size_t(count) * sizeof(int16_t));
        return;
    }
    // Only voices started from now on use this rate. Those already playing keep the step they were
    // given.
    mix_rate = rate;
    const int64_t volume = sfx_volume;
    for (int32_t i = 0; i < count; ++i) {
        int64_t sum = 0;
        for (Voice &v : snd_voices) {
            const SoundItem *it = v.item;
            if (!it) continue;
            uint64_t pos = v.position >> 16;
            // A one-shot sound past its end adds nothing and stays put until its voice is reused.
            // A looping one jumps to its loop start and drops any overshoot.
            if (pos >= it->length) {
                if (it->loop_start < 0 || uint32_t(it->loop_start) >= it->length) continue;
                v.position = uint64_t(uint32_t(it->loop_start)) << 16;
                pos = uint32_t(it->loop_start);
            }
            if (it->pcm16)
                sum += it->pcm16[pos];
            else if (it->pcm8)
                sum += (int32_t(it->pcm8[pos]) - 128) * 256;
            v.position += v.step;
        }
        // At full volume the output is half the sum: voices adding up to 20000 give 10000. Summing
        // in 64 bits and clamping once at the end keeps loud peaks from wrapping around.
        const int64_t o = volume * (sum / 2) / 16383;
        out[i] = int16_t(o < -32768 ? -32768 : o > 32767 ? 32767 : o);
    }
}

// Handled in two stages. The first switch takes the events whose subject is not a unit or is not
// needed, and the second runs only after the subject has proved to be a unit of the table, because
// its cases read the unit and index arrays by its slot.
int64_t snd_event(uint32_t letter, void *subject, uint64_t x, uint64_t y, int32_t code) {
    SoundEventState &s = snd_events;
    Unit *u = nullptr;
    switch (letter) {
    case SEV_MISSILE:
        event_missile(subject);
        return 0;
    case SEV_TRAINED:
        if (sound_enable_notices && x < SND_VOICE_TYPES) snd_play(SND_UNIT_VOICES[x].trained);
        return 0;
    case SEV_SPELL_AT:
        // Here x and y are pixels and are divided by 32, while the explosion event below passes
        // tiles directly.
        if (code >= SND_SPELL_FIRST && code <= SND_SPELL_LAST && x <= INT32_MAX && y <= INT32_MAX)
            snd_play_at(spell_sound(uint64_t(code)), int32_t(x >> 5), int32_t(y >> 5));
        return 0;
    case SEV_EXPLOSION_AT:
        if (x <= INT32_MAX && y <= INT32_MAX) snd_play_at(17, int32_t(x), int32_t(y));
        return 0;
    default:
        break;
    }
    u = table_unit(subject);
    if (!u) return 0;
    const int slot = unit_slot(u);
    switch (letter) {
    case SEV_ATTACKED:
        event_attacked(u);
        break;
    case SEV_WEAPON:
        if (u->type < SND_VOICE_TYPES) {
            // The weapon sound is only stored here and waits for the unit's next animation sound
            // event. Number 39 stands for a random choice from 39 to 41.
            const uint16_t w = SND_UNIT_VOICES[u->type].weapon;
            s.armed_sound[slot] = uint8_t(w == 39 ? 39 + snd_random() % 3 : w);
        }
        break;
    case SEV_CHOP:
        s.armed_sound[slot] = uint8_t(34 + snd_random() % 4);
        break;
    case SEV_ANIM_SOUND:
        if (s.armed_sound[slot] && audible(u)) snd_play(s.armed_sound[slot]);
        // The stored sound is used up even when it was not audible, so it cannot play later at the
        // wrong moment.
        s.armed_sound[slot] = 0;
        break;
    case SEV_DESTROYED: {
        // The number is drawn before the audibility test, so the random sequence advances equally
        // whether or not the local player hears it.
        const int32_t r = snd_random();
        if (audible(u)) snd_play(30 + r % 3);
        break;
    }
    case SEV_CHANGED_OWNER:
        if (audible(u)) snd_play(67);
        break;
    case SEV_SPECIAL_TILE:
        if (audible(u)) snd_play(61);
        break;
    case SEV_RESCUED:
        if (audible(u)) snd_play(68);
        break;
    case SEV_DEATH:
        if (audible(u)) snd_play(death_sound(u));
        break;
    case SEV_T:
        if (audible(u)) snd_play(u->type == 96 || u->type == 97 ? 45 : 44);
        break;
    case SEV_SPELL: {
        const int32_t sound = spell_sound(x);
        if (sound && audible(u)) snd_play(sound);
        break;
    }
    case SEV_CONSTRUCTION:
        if (s.cooldown_construct > 0 || !sound_enable_buildings) break;
        // The pause of 150 lasts about 900 ticks and starts even when this site is out of hearing.
        // Selecting an unfinished unit or building sets it too.
        s.cooldown_construct = 150;
        if (audible(u)) snd_play(3);
        break;
    case SEV_CONSTRUCTED:
        if (u->owner == local_player && sound_enable_notices) snd_play(u->type == 2 ? 23 : 22);
        break;
    case SEV_ACKNOWLEDGE:
        snd_unit_ack(u);
        break;
    default:
        break;
    }
    return 0;
}

void snd_unit_ack(Unit *unit) {
    // Giving an order ends the run of clicks: the next selection of the same unit counts as a new
    // one and starts again at the normal replies.
    snd_events.last_selected = UNIT_REF_NONE;
    Unit *u = table_unit(unit);
    if (!u || u->owner != local_player || u->type >= SND_VOICE_TYPES || !sound_enable_voices) return;
    if (u->type == TYPE_CRITTER)
        snd_play(critter_sound());
    else
        snd_play(draw(SND_UNIT_VOICES[u->type].ack.first, SND_UNIT_VOICES[u->type].ack.last));
}

void snd_unit_selected(Unit *unit) {
    SoundEventState &s = snd_events;
    Unit *u = table_unit(unit);
    if (!u) {
        s.last_selected = UNIT_REF_NONE;
        s.click_count = 0;
        return;
    }
    if (u->owner != local_player && u->owner != OWNER_NEUTRAL) return;
    const UnitRef ref = unit_ref(u);
    if (ref != s.last_selected) {
        s.cooldown_select = 10;
        s.last_selected = ref;
        s.click_count = 0;
    } else {
        // Repeated clicks during the pause are neither answered nor counted. Choosing a different
        // unit skips the pause.
        if (s.cooldown_select > 0) return;
        s.cooldown_select = 10;
    }
    const bool finished = (u->state & US_COMPLETE) != 0;
    if (is_building(u)) {
        if (u->fire == 2) {
            play_if(sound_enable_buildings, 62);
        } else if (finished) {
            play_if(sound_enable_buildings, snd_building_sound(u->type));
        } else {
            s.cooldown_select = 30;
            s.cooldown_construct = 150;
            play_if(sound_enable_buildings, 3);
        }
        return;
    }
    if (!finished) {
        s.cooldown_select = 30;
        s.cooldown_construct = 150;
        play_if(sound_enable_voices, 3);
        return;
    }
    if (u->type >= SND_VOICE_TYPES) return;
    const int32_t c = s.click_count;
    s.click_count = c + 1;
    if (u->type == TYPE_CRITTER) {
        // The tenth click in a row only restarts the count: selecting is a
        // front-end act, and the world changes only through posted commands.
        if (c >= 9) s.click_count = 0;
        play_if(sound_enable_voices, critter_sound());
        return;
    }
    const UnitVoices &v = SND_UNIT_VOICES[u->type];
    // With annoyed sounds 100 to 102, clicks 0 to 2 give a normal reply, click 3 has m = 1 and
    // plays 100, and click 5 plays 102. Click 6 has m = 4, more than the 3 sounds, so the count
    // restarts with a normal reply. A type without annoyed sounds restarts at click 3.
    const int32_t m = c - 2 > 0 ? c - 2 : 0;
    int32_t sound;
    if (range_size(v.annoyed) < m) {
        s.click_count = 0;
        sound = draw(v.select.first, v.select.last);
    } else if (c > 2) {
        sound = v.annoyed.first + m - 1;
        s.cooldown_select = 30;
    } else {
        sound = draw(v.select.first, v.select.last);
    }
    play_if(sound_enable_voices, sound);
}

// Per-tick upkeep, apart from mixing. It stores the view corner that later audibility tests use,
// so sounds are judged by the view of the latest tick.
void snd_tick(int32_t view_x, int32_t view_y) {
    SoundEventState &s = snd_events;
    s.view_x = view_x / 16;
    s.view_y = view_y / 16;
    for (Voice &v : snd_voices) {
        if (!v.item) continue;
        ++v.age;
        // A limit of 1 ends the voice on the next tick. Clearing the item frees the slot at once
        // and is also what stops a looping sound that has a limit.
        if (v.max_ticks > 0 && --v.max_ticks == 0) v.item = nullptr;
    }
    ++s.ticks;
    if (s.ticks % 6 == 0)
        for (int32_t *c : {&s.cooldown_select, &s.cooldown_construct, &s.cooldown_notice})
            if (*c > 0) --*c;
    if (s.ticks % 12 == 0)
        for (uint8_t &c : s.attacked_cooldown)
            if (c > 0) --c;
}
