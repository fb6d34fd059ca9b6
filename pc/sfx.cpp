// Sound effects from the PC CD's sound archive. Every entry is outside input:
// each chunk header, size and the sample window are checked against the
// entry's own length before anything is read.
#include "pc/sfx.h"

#include <cstdlib>
#include <cstring>

#include "engine/snd.h"
#include "pc/arc.h"

// Must stay in strcmp order, since find_name searches it by halves and would miss a misplaced
// name. SFX_NAMES_COUNT has to match the number of rows, as a larger count would leave zeroed rows
// at the end and break that order. Two names may share an entry: 10menu and 80thunk both use 3.
const SfxName SFX_NAMES[SFX_NAMES_COUNT] = {
    {"10alwha1", 296}, {"10alwha2", 297}, {"10alwha3", 298}, {"10alyes1", 299}, {"10alyes2", 300},
    {"10alyes3", 301}, {"10dewha1", 341}, {"10deyes1", 344}, {"10deyes3", 346}, {"10dkwha1", 120},
    {"10dkwha2", 121}, {"10dnwha1", 305}, {"10dnwha2", 306}, {"10dnwha3", 307}, {"10dnyes1", 308},
    {"10dnyes2", 309}, {"10dnyes3", 310}, {"10dryes1", 281}, {"10dryes2", 282}, {"10dthtow", 93},
    {"10dwhat2", 130}, {"10dwyes3", 133}, {"10eready", 139}, {"10ewhat1", 140}, {"10ewhat2", 141},
    {"10ewhat3", 142}, {"10eyess1", 144}, {"10eyess2", 145}, {"10eyess4", 147}, {"10gbread", 169},
    {"10goread", 158}, {"10gowha1", 159}, {"10gowha2", 160}, {"10gowha3", 161}, {"10goyes1", 163},
    {"10goyes3", 165}, {"10goyes4", 166}, {"10grwha3", 361}, {"10gryes1", 362}, {"10gryes2", 363},
    {"10gryes3", 364}, {"10hcapt", 94},   {"10hdead", 49},   {"10heal", 104},   {"10hready", 43},
    {"10hshrea", 225}, {"10hshwh2", 229}, {"10hshwh3", 231}, {"10hshye1", 233}, {"10hshye2", 235},
    {"10hwhat2", 7},   {"10hwhat3", 9},   {"10hyess1", 32},  {"10hyess2", 34},  {"10hyess3", 36},
    {"10invent", 90},  {"10invisi", 107}, {"10kayes2", 372}, {"10khwha1", 314}, {"10khwha2", 315},
    {"10khwha3", 316}, {"10khyes1", 317}, {"10khyes2", 318}, {"10khyes3", 319}, {"10knread", 174},
    {"10knwha1", 175}, {"10knwha2", 176}, {"10knwha3", 177}, {"10kuwha1", 323}, {"10kuwha2", 324},
    {"10kuwha3", 325}, {"10kuyes1", 326}, {"10kuyes2", 327}, {"10kuyes3", 328}, {"10menu", 3},
    {"10ocapt", 95},   {"10odwha3", 352}, {"10odyes2", 354}, {"10ogread", 200}, {"10ogreca", 73},
    {"10ogwha1", 201}, {"10ogwha2", 202}, {"10ogwha3", 203}, {"10ogyes1", 205}, {"10ogyes2", 206},
    {"10ogyes3", 207}, {"10ohelp1", 46},  {"10ohelp2", 48},  {"10omread", 211}, {"10omwha1", 212},
    {"10omwha2", 213}, {"10omwha3", 214}, {"10omyes1", 216}, {"10omyes2", 217}, {"10omyes3", 218},
    {"10oread", 44},   {"10oshrea", 226}, {"10oshwh1", 228}, {"10oshwh2", 230}, {"10oshwh3", 232},
    {"10oshye1", 234}, {"10oshye2", 236}, {"10oshye3", 238}, {"10owha1", 6},    {"10owha2", 8},
    {"10owha6", 16},   {"10owrkdo", 41},  {"10oyes1", 33},   {"10oyes2", 35},   {"10oyes3", 37},
    {"10peonat", 81},  {"10pnread", 115}, {"10psread", 263}, {"10pswha1", 271}, {"10pswrkd", 42},
    {"10sword1", 60},  {"10sword2", 61},  {"10sword3", 62},  {"10tewha1", 377}, {"10tewha2", 378},
    {"10tewha3", 379}, {"10teyes1", 380}, {"10teyes2", 381}, {"10teyes3", 382}, {"10touchd", 112},
    {"10tree1", 56},   {"10tree2", 57},   {"10tree3", 58},   {"10tree4", 59},   {"10trwha2", 248},
    {"10trwha3", 249}, {"10tuwha1", 332}, {"10tuwha2", 333}, {"10tuwha3", 334}, {"10tuyes1", 335},
    {"10tuyes2", 336}, {"10tuyes3", 337}, {"10unhlya", 113}, {"10wzread", 256}, {"10wzwha1", 257},
    {"10wzwha2", 258}, {"10wzwha3", 259}, {"10wzyes1", 260}, {"10wzyes3", 262}, {"11foundr", 89},
    {"11icesto", 106}, {"11lumbmi", 84},  {"11mine", 76},    {"11oilref", 83},  {"11smith", 69},
    {"11whrlwi", 114}, {"80aviary", 87},  {"80axe", 77},     {"80blodlu", 98},  {"80bowfi", 66},
    {"80bowhit", 67},  {"80build1", 52},  {"80build2", 53},  {"80build3", 54},  {"80catfi", 55},
    {"80catmov", 292}, {"80dethco", 100}, {"80dewha2", 342}, {"80dewha3", 343}, {"80deyes2", 345},
    {"80dkread", 119}, {"80dkyes2", 123}, {"80dkyes3", 124}, {"80dock", 85},    {"80dragon", 88},
    {"80dwhat1", 129}, {"80dwread", 128}, {"80dwyes1", 131}, {"80dwyes2", 132}, {"80error", 2},
    {"80exorci", 101}, {"80explos", 31},  {"80fireba", 65},  {"80firehi", 64},  {"80foghor", 78},
    {"80gbyes1", 170}, {"80gnread", 153}, {"80gnyess", 154}, {"80grwha1", 359}, {"80grwha2", 360},
    {"80grwhat", 283}, {"80haste", 103},  {"80hchant", 70},  {"80hfarm", 74},   {"80hhelp1", 45},
    {"80hhelp2", 47},  {"80hshwh1", 227}, {"80hshye3", 237}, {"80hwhat1", 5},   {"80hwrkdo", 40},
    {"80iokilr", 108}, {"80kawha1", 368}, {"80kawha2", 369}, {"80kawha3", 370}, {"80kayes1", 371},
    {"80kayes3", 373}, {"80knyes1", 179}, {"80knyes2", 180}, {"80knyes3", 181}, {"80morph", 109},
    {"80ochant", 71},  {"80odwha1", 350}, {"80odwha2", 351}, {"80odyes1", 353}, {"80odyes3", 355},
    {"80pig", 290},    {"80pigpis", 291}, {"80pswha2", 272}, {"80pswha3", 273}, {"80psyes1", 275},
    {"80psyes2", 276}, {"80psyes3", 277}, {"80punch", 63},   {"80seal", 288},   {"80sealpi", 289},
    {"80sheep", 286},  {"80sheepi", 287}, {"80shipbe", 80},  {"80shipsi", 51},  {"80slow", 110},
    {"80spell", 68},   {"80stable", 72},  {"80thunk", 3},    {"80trread", 246}, {"80trwha1", 247},
    {"80tryes1", 250}, {"80tryes2", 251}, {"80tryes3", 252}, {"80wzrdto", 92},  {"80wzyes2", 261},
    {"81alchem", 91},  {"81build", 4},    {"81decay", 99},   {"81fire", 86},    {"81flamsh", 102},
    {"81oilpla", 82},
};

namespace {

// Puts the number together byte by byte, lowest first, so neither alignment nor the machine's byte
// order matters. The bytes 10 27 00 00 in hex give 10000. Widening before the shift keeps the top
// byte out of the sign bit of an int.
uint32_t read_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Binary search for an exact match, upper and lower case being different. Each step drops mid
// itself, so the range shrinks until the name is found or low passes high, which gives null.
const SfxName *find_name(const char *name) {
    int low = 0, high = SFX_NAMES_COUNT - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int order = std::strcmp(name, SFX_NAMES[mid].name);
        if (order == 0) return &SFX_NAMES[mid];
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

} // namespace

// Walks the chunks of a WAV file up to the first usable data chunk and returns 0, or -1. *samples
// points into `bytes`, so it is valid only as long as that block is. It and *count are set only
// when a data chunk is reached, while *rate and *bits are cleared at the start.
int sfx_parse_wav(const uint8_t *bytes, uint32_t length, const uint8_t **samples, uint32_t *count,
                  uint32_t *rate, uint32_t *bits) {
    *rate = 0;
    *bits = 0;
    // The length test comes first, because the two comparisons read 12 bytes.
    if (!bytes || length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return -1;
    uint32_t at = 12;
    // A chunk needs its whole 8-byte header; its data is cut to what the file holds.
    while (length - at >= 8) {
        const uint8_t *id = bytes + at;
        const uint32_t size = read_u32(bytes + at + 4);
        const uint32_t data_at = at + 8;
        // Compares with what is left instead of adding size to data_at, since a huge size would
        // wrap around 32 bits. The loop condition guarantees that data_at is not past the end.
        const uint32_t used = size < length - data_at ? size : length - data_at;
        // The sample rate is at offset 4 of the format data and the bits per sample at 14, so a
        // shorter chunk is passed over. A data chunk that comes before it is passed over too, as
        // *bits is still 0.
        if (std::memcmp(id, "fmt ", 4) == 0 && used >= 16) {
            *rate = read_u32(bytes + data_at + 4);
            *bits = bytes[data_at + 14];
        } else if (std::memcmp(id, "data", 4) == 0 && (*bits == 8 || *bits == 16)) {
            *samples = bytes + data_at;
            *count = used / (*bits / 8);
            return *rate != 0 ? 0 : -1;
        }
        // Chunks are padded to an even length: data at 20 with 5 bytes puts the next header at 26.
        // The sum is 64 bits wide so that it cannot wrap.
        const uint64_t next = uint64_t(data_at) + used + (used & 1);
        // Keeps `at` below length, which the unsigned subtraction in the loop condition relies on.
        if (next >= length) break;
        at = uint32_t(next);
    }
    return -1;
}

// Looks the name up, loads its archive entry and turns the samples into unsigned 8-bit ones inside
// the loaded block. On success the caller receives that block in *buffer, and this is the pointer
// to free, since *pcm8 points somewhere inside it. On failure the block is freed here and the
// outputs are left alone.
int sfx_load_by_name(const char *name, const uint8_t **pcm8, void **buffer, uint32_t *count, int32_t *pitch) {
    if (!name) return -1;
    const SfxName *found = find_name(name);
    if (!found) return -1;
    uint32_t length = 0;
    uint8_t *block = arc_load_entry(ARC_SFXDAT, found->entry, &length);
    if (!block) return -1;
    const uint8_t *samples = nullptr;
    uint32_t n = 0, rate = 0, bits = 0;
    if (sfx_parse_wav(block, length, &samples, &n, &rate, &bits) != 0) {
        std::free(block);
        return -1;
    }
    // Reaches the same place as samples, but through the writable block pointer, so the conversion
    // needs no second buffer.
    uint8_t *out = block + (samples - block);
    // n already counts samples, not bytes. A high byte of 0x80, the lowest value, becomes 0;
    // silence, 0, becomes 128; and 0x40 becomes 192. 8-bit data is passed on as it is.
    if (bits == 16) {
        // The high byte of each signed sample, moved to the unsigned range;
        // sample i is written at or before the bytes it was read from.
        for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(out[2 * i + 1] - 128);
    }
    // The pitch is a fixed-point step in which 4096 stands for 44100 Hz, so 22050 Hz gives 2048
    // and 11025 Hz gives 1024. Adding 22050, half the divisor, rounds to the nearest step. The
    // product needs 64 bits, as it passes 32 bits from a rate of 1048576 up.
    const uint64_t step = (uint64_t(rate) * 4096 + 22050) / 44100;
    *pcm8 = out;
    *buffer = block;
    *count = n;
    *pitch = step > INT32_MAX ? INT32_MAX : int32_t(step);
    return 0;
}

int sfx_load_race_sounds(int32_t race) {
    // Hands the loader over as a callback, so the sound engine asks for sounds by name and needs
    // no knowledge of the archive.
    return snd_load_named(race, sfx_load_by_name);
}
