/*
 * Streams music from resource entries into the sound output. A new generation number from the
 * request hook empties the ring and picks a range of tracks; the fill then decodes whole ADPCM
 * sectors into the ring, moving through the range and looping if asked, and the mixer resamples
 * the buffered frames and adds them to the output. The three share one stream state, in which the
 * fill advances the write position and the mixer the read position. A request has to come first,
 * as it allocates the ring.
 */
#include "engine/mus.h"

#include <memory>
#include <new>

#include "engine/res.h"
#include "engine/snd.h"
#include "engine/sndtab.h"

MusicRequestHook music_request_hook = nullptr;

namespace {

// The stream's state; the audio thread reads the ring, the write position
// and the pitch, and writes the read position and fraction.
struct MusicStream {
    std::unique_ptr<int16_t[]> ring; // MUS_RING_FRAMES frames of (left, right)
    // Both positions count frames without being reduced to the ring size; only indexing takes the
    // remainder. Their unsigned difference is the number of buffered frames.
    uint32_t read_pos;
    uint16_t read_frac;
    uint32_t write_pos;
    int32_t last_generation = -1;
    int32_t first, last, loop;
    int32_t track = -1; // -1: stopped
    int32_t entry_size, offset;
    int32_t channels;
    uint32_t pitch;
    SpuAdpcmHistory history[2];
};
MusicStream ms;

int32_t track_channels(int32_t track) {
    return track == 0 || track == 1 ? 1 : 2;
}

// Starts `track` when its entry holds one whole sector group (a sector per
// channel); otherwise the stream stops, so a fill never spins on a track
// that cannot give a frame.
bool start_track(int32_t track) {
    const int32_t channels = track_channels(track);
    // A negative track gets size -1 and fails the size test below, so it stops the stream without
    // a lookup.
    const int64_t size = track >= 0 ? res_size(RES_MUSIC + uint32_t(track)) : -1;
    if (size < int64_t(channels) * MUS_SECTOR_BYTES) {
        ms.track = -1;
        return false;
    }
    ms.track = track;
    ms.entry_size = size > INT32_MAX ? INT32_MAX : int32_t(size);
    ms.offset = 0;
    ms.channels = channels;
    // ADPCM blocks build on the samples before them, so a new track must not start from the last
    // one's history.
    ms.history[0] = ms.history[1] = {0, 0};
    return true;
}

int16_t clamp16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

void mus_select_playlist(int32_t kind, int32_t variant, int32_t flag, int32_t *first, int32_t *last,
                         int32_t *loop) {
    if (kind == 7) {
        *first = *last = -1;
        *loop = 0;
        return;
    }
    // Kind 6 loops a single track from 2 to 8: variant 9 gives 9 % 7 + 2 = 4, and a negative
    // variant gives 2.
    if (kind == 6) {
        *first = *last = variant < 0 ? 2 : variant % 7 + 2;
        *loop = 1;
        return;
    }
    if (kind == 1 && flag) {
        *first = *last = variant & 1;
        *loop = 0;
        return;
    }
    if (kind == 5 && flag) {
        *first = *last = 21;
        *loop = 0;
        return;
    }
    const bool known = kind >= 0 && kind <= 5;
    // Unknown kinds borrow row 0 and loop. Of the known ones that get here, 2 and 3 play once.
    const PlaylistRow &row = SND_PLAYLISTS[known ? kind : 0];
    const int side = variant & 1;
    *first = row.first[side];
    *last = row.last[side];
    *loop = known ? (kind != 2 && kind != 3) : 1;
}

bool mus_stream_present() {
    return res_size(RES_MUSIC + 2) >= int64_t(MUS_SECTOR_BYTES);
}

int32_t mus_stream_request() {
    if (!music_request_hook) return 0;
    int32_t generation = 0, kind = 0, variant = 0;
    music_request_hook(&generation, &kind, &variant);
    // The hook can be polled freely, since an unchanged generation leaves the stream alone.
    if (generation == ms.last_generation) return 0;
    ms.last_generation = generation;
    if (!ms.ring) ms.ring.reset(new (std::nothrow) int16_t[MUS_RING_FRAMES * 2]());
    ms.read_pos = 0;
    ms.read_frac = 0;
    ms.write_pos = 0;
    mus_select_playlist(kind, variant, 1, &ms.first, &ms.last, &ms.loop);
    // A failed allocation or an empty playlist stops the stream, but the generation is already
    // stored, so the same request is not tried again.
    if (!ms.ring || ms.first < 0) {
        ms.track = -1;
        return 0;
    }
    return start_track(ms.first) ? ms.channels : 0;
}

void mus_stream_fill() {
    // Track changes without a decoded group: more than the playlist holds
    // means nothing can play, and the fill ends instead of looping.
    int32_t idle_switches = 0;
    const int32_t playlist = ms.last >= ms.first ? ms.last - ms.first + 1 : 1;
    uint8_t sector[MUS_SECTOR_BYTES];
    while (ms.track != -1 && ms.ring) {
        if (MUS_RING_FRAMES - (ms.write_pos - ms.read_pos) < MUS_SECTOR_FRAMES) return;
        // A tail shorter than one sector per channel is not played; the track counts as finished
        // there.
        if (int64_t(ms.offset) + int64_t(ms.channels) * MUS_SECTOR_BYTES > ms.entry_size) {
            int32_t next = ms.track + 1;
            if (next > ms.last) {
                if (!ms.loop || ms.first < 0) {
                    ms.track = -1;
                    return;
                }
                next = ms.first;
            }
            if (++idle_switches > playlist || !start_track(next)) {
                ms.track = -1;
                return;
            }
            continue;
        }
        const uint32_t base = ms.write_pos % MUS_RING_FRAMES;
        for (int32_t ch = 0; ch < ms.channels; ++ch) {
            if (res_read(RES_MUSIC + uint32_t(ms.track), uint32_t(ms.offset), sector, MUS_SECTOR_BYTES) !=
                MUS_SECTOR_BYTES) {
                ms.track = -1;
                return;
            }
            for (uint32_t b = 0; b < MUS_SECTOR_BLOCKS; ++b) {
                int16_t out[SND_BLOCK_SAMPLES];
                snd_adpcm_decode_block(sector + MUS_SECTOR_HEADER + SND_BLOCK_BYTES * b, &ms.history[ch],
                                       out);
                for (uint32_t i = 0; i < SND_BLOCK_SAMPLES; ++i)
                    ms.ring[((base + SND_BLOCK_SAMPLES * b + i) % MUS_RING_FRAMES) * 2 + uint32_t(ch)] =
                        out[i];
            }
            // A stereo track holds its channels in alternating sectors, so the offset moves on
            // after each channel.
            ms.offset += int32_t(MUS_SECTOR_BYTES);
        }
        if (ms.channels == 1)
            for (uint32_t i = 0; i < MUS_SECTOR_FRAMES; ++i) {
                const uint32_t f = (base + i) % MUS_RING_FRAMES;
                ms.ring[f * 2 + 1] = ms.ring[f * 2];
            }
        ms.pitch = ms.channels == 2 ? MUS_PITCH_STEREO : MUS_PITCH_MONO;
        // The frames are published only when both sides of the ring are written, so the mixer does
        // not count half-decoded ones.
        ms.write_pos += MUS_SECTOR_FRAMES;
        idle_switches = 0;
    }
}

void mus_stream_mix(int16_t *left, int16_t *right, int32_t count, int32_t rate) {
    if (!ms.ring || !left || rate <= 0 || ms.pitch == 0 || count <= 0) return;
    // The step is in 1/65536 of a source frame, and the pitch is the source rate times 4096. A
    // source at half the output rate gives 32768.
    const uint64_t step = uint64_t(ms.pitch) * 65536u / (uint64_t(uint32_t(rate)) * 4096u);
    const int64_t volume = music_volume < 0 ? 0 : music_volume > 12288 ? 12288 : music_volume;
    const int16_t *ring = ms.ring.get();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t buffered = ms.write_pos - ms.read_pos;
        // Interpolation needs two frames. With fewer the mix ends early and the rest of the output
        // keeps what it held.
        if (buffered < 2) return;
        const uint32_t a = ms.read_pos % MUS_RING_FRAMES, b = (ms.read_pos + 1) % MUS_RING_FRAMES;
        int64_t m[2];
        for (int ch = 0; ch < 2; ++ch) {
            const int64_t va = ring[a * 2 + uint32_t(ch)], vb = ring[b * 2 + uint32_t(ch)];
            // The fraction is halved to 15 bits to match the shift: 32768 becomes 16384 and gives
            // the midpoint of the two samples.
            const int64_t v = va + ((vb - va) * (ms.read_frac >> 1) >> 15);
            m[ch] = v / 2 * volume / 12288;
        }
        if (right) {
            left[i] = clamp16(left[i] + m[0]);
            right[i] = clamp16(right[i] + m[1]);
        } else {
            left[i] = clamp16(left[i] + (m[0] + m[1]) / 2);
        }
        // With a fraction of 40000 and a step of 40000 the sum is 80000: advance one frame and
        // keep 14464.
        const uint64_t f = ms.read_frac + step;
        const uint64_t advance = f >> 16;
        // The read position stops at the write position however large the
        // step (a low output rate), so it never reads frames not yet written.
        ms.read_pos += advance < buffered ? uint32_t(advance) : buffered;
        ms.read_frac = uint16_t(f & 0xFFFF);
    }
}
