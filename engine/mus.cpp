#include "engine/mus.h"

MusicRequestHook music_request_hook = nullptr;

// stand-in: mus_select_playlist
void mus_select_playlist(int32_t, int32_t, int32_t, int32_t *first, int32_t *last, int32_t *loop) {
    *first = -1;
    *last = -1;
    *loop = 0;
}
// stand-in: mus_stream_present
bool mus_stream_present() {
    return false;
}
// stand-in: mus_stream_request
int32_t mus_stream_request() {
    return 0;
}
// stand-in: mus_stream_fill
void mus_stream_fill() {}
// stand-in: mus_stream_mix
void mus_stream_mix(int16_t *, int16_t *, int32_t, int32_t) {}
