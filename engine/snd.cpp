#include "engine/snd.h"

#include <cstring>
#include <type_traits>

#include "engine/hooks.h"

// Both programs install snd_event in the sound-event slot.
static_assert(std::is_same_v<decltype(&snd_event), SoundEventHook>);

int32_t sound_enable_buildings = 1;
int32_t sound_enable_voices = 1;
int32_t sound_enable_notices = 1;
int32_t sfx_volume = 16383;
int32_t music_volume = 6144;

SoundItem *snd_items = nullptr;
int32_t snd_item_count = 0;
Voice snd_voices[SND_VOICES] = {};
int32_t snd_set = -1;

// stand-in: snd_adpcm_decode_block
int snd_adpcm_decode_block(const uint8_t *, SpuAdpcmHistory *, int16_t *out) {
    std::memset(out, 0, SND_BLOCK_SAMPLES * sizeof(int16_t));
    return 1;
}
// stand-in: snd_start_voice
void snd_start_voice(const SoundItem *, int32_t, int32_t) {}
// stand-in: snd_unload
void snd_unload() {}
// stand-in: snd_load_bank
int snd_load_bank(uint32_t) {
    return -1;
}
// stand-in: snd_load_race_bank
int snd_load_race_bank(int32_t) {
    return -1;
}
// stand-in: snd_load_named
int snd_load_named(int32_t, SndLoaderFn) {
    return -1;
}
// stand-in: snd_load_menu_bank
int snd_load_menu_bank() {
    return -1;
}
// stand-in: snd_play
void snd_play(int32_t) {}
// stand-in: snd_play_at
void snd_play_at(int32_t, int32_t, int32_t) {}
// stand-in: snd_play_pcm16
void snd_play_pcm16(const int16_t *, uint32_t, int32_t) {}
// stand-in: snd_play_pcm8
void snd_play_pcm8(const uint8_t *, uint32_t, int32_t) {}
// stand-in: snd_stream_playing
int snd_stream_playing() {
    return 0;
}
// stand-in: snd_play_item
void snd_play_item(int32_t, int32_t) {}
// stand-in: snd_mix
void snd_mix(int16_t *out, int32_t count, int32_t) {
    if (out && count > 0) std::memset(out, 0, size_t(count) * sizeof(int16_t));
}
// stand-in: snd_event
int64_t snd_event(uint32_t, void *, uint64_t, uint64_t, int32_t) {
    return 0;
}
// stand-in: snd_unit_ack
void snd_unit_ack(Unit *) {}
// stand-in: snd_unit_selected
void snd_unit_selected(Unit *) {}
// stand-in: snd_tick
void snd_tick(int32_t, int32_t) {}
