// The console program from the top: start-up, the frame loop, input events,
// the audio callback and the WAV music.
#include "console/program.h"

#include "console/flow.h"
#include "console/gfx.h"
#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/mus.h"
#include "engine/snd.h"
#include "host/home.h"
#include "host/host.h"
#include "host/import.h"
#include "host/music.h"
#include "host/setup.h"

#include <SDL.h>
#include <cstring>

// Collects SDL events into one shared pending record, turns that record into the input of the next
// front-end tick, and presents the framebuffer after the ticks of each pass. Event handling writes
// just pending_input, the pointer and reveal_all; fe_build_input copies the record out and empties
// it. SDL runs the audio callback on a thread of its own, so each tick holds the audio lock.
// Start-up has to settle the window, the disc, the archives and the hooks before the loop begins,
// and shutdown closes the audio device before the archives.
PendingInput pending_input = {};
int32_t pointer_x = FB_W / 2, pointer_y = FB_H / 2;
int32_t reveal_all = 0;
CommandHookFn command_hook = nullptr;
TimeHookFn time_hook = nullptr;

namespace {

constexpr const char *TITLE = "Morvo Vask";
constexpr const char *ARCHIVE_MISSING =
    "MAINDAT.KLV cannot be read. Drag the PSX disc image onto the window again.";

// Adapter with the signature of command_hook. A payload that is too long is dropped whole and the
// caller is not told, so nothing is ever posted cut short.
void post_command(uint32_t type, const void *payload, uint64_t length) {
    if (length > uint64_t(CMD_PAYLOAD_MAX)) return; // the engine takes at most 128 bytes
    eng_post_command(int32_t(type), payload, int32_t(length));
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// The frame loop: input, up to four ticks under the audio lock, one present.
void frame_loop() {
    bool running = true;
    while (running) {
        const uint64_t frame_start = SDL_GetTicks64();
        // A zero from the poll skips the ticks of this pass, though the last picture is still
        // presented once before the loop ends.
        running = host_poll_events(fe_on_event, nullptr) != 0;
        const int due = host_ticks_due();
        for (int t = 0; running && t < due; ++t) {
            // Presses and keys reach just the first tick of a pass, because fe_build_input empties
            // the pending record. With three ticks due, the second and third get the pointer and
            // held modifiers but no click, so one click cannot act three times.
            InputFrame frame;
            fe_build_input(&frame, uint16_t(SDL_GetModState()));
            music_lock_audio();
            const int r = fe_tick(&frame);
            running = r != 0;
            int32_t track = 0;
            const bool start = fe_music_step(&track);
            music_unlock_audio();
            // A track is loaded and converted outside the lock; only its swap takes it.
            if (start) fe_play_music_track(track);
        }
        host_present(framebuffer, FB_PITCH, SDL_PIXELFORMAT_XBGR1555);
        // Without vsync the loop would spin a whole core: hold it near 60 frames a second.
        const uint64_t spent = SDL_GetTicks64() - frame_start;
        // A pass that took 5 ms sleeps for 11; one that took 16 ms or longer goes straight on.
        if (spent < 16) SDL_Delay(uint32_t(16 - spent));
    }
}

} // namespace

int32_t fe_key_code(int32_t sym, uint16_t mod) {
    switch (sym) {
    case SDLK_BACKSPACE:
        return KEY_BACKSPACE;
    case SDLK_TAB:
        return KEY_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KEY_RETURN;
    case SDLK_ESCAPE:
        return KEY_ESCAPE;
    case SDLK_SPACE:
        return KEY_SPACE;
    case SDLK_F1:
        return KEY_F1;
    case SDLK_F2:
        return KEY_F2;
    case SDLK_F3:
        return KEY_F3;
    case SDLK_F10:
        return KEY_F10;
    case SDLK_HOME:
        return KEY_HOME;
    default:
        break;
    }
    // SDL's letter codes are the lowercase characters even with Shift held. With the GUI modifier
    // down a letter gives 0, so a system shortcut does not also type into the game.
    if (sym >= SDLK_a && sym <= SDLK_z) return (mod & KMOD_GUI) ? 0 : sym;
    return 0;
}

void fe_on_event(const SDL_Event *e, void *) {
    switch (e->type) {
    case SDL_KEYDOWN: {
        const SDL_Keycode sym = e->key.keysym.sym;
        if (sym == SDLK_LEFT || sym == SDLK_RIGHT) {
            // The last arrow pressed before a tick wins on each axis, whereas for keys the first
            // one is kept.
            pending_input.arrow_x = sym == SDLK_LEFT ? -1 : 1;
        } else if (sym == SDLK_UP || sym == SDLK_DOWN) {
            pending_input.arrow_y = sym == SDLK_UP ? -1 : 1;
        } else if (sym == SDLK_F12) {
            // A held key's repeats would flip the flag back and forth.
            if (!e->key.repeat) reveal_all = !reveal_all;
        } else if (const int32_t code = fe_key_code(sym, e->key.keysym.mod)) {
            if (pending_input.key == 0) pending_input.key = code;
        }
        break;
    }
    case SDL_MOUSEMOTION:
        pointer_x = e->motion.x;
        pointer_y = e->motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        // The position comes from the button event too, so a click without a motion event before
        // it still lands in the right place.
        pointer_x = e->button.x;
        pointer_y = e->button.y;
        if (e->button.button == SDL_BUTTON_LEFT) pending_input.left_pressed = 1;
        if (e->button.button == SDL_BUTTON_RIGHT) pending_input.right_pressed = 1;
        // The middle button acts as the Space key and, like a typed key, gives way to a key
        // already waiting.
        if (e->button.button == SDL_BUTTON_MIDDLE && pending_input.key == 0) pending_input.key = KEY_SPACE;
        break;
    case SDL_MOUSEBUTTONUP:
        pointer_x = e->button.x;
        pointer_y = e->button.y;
        if (e->button.button == SDL_BUTTON_LEFT) pending_input.left_released = 1;
        break;
    default:
        break;
    }
}

void fe_build_input(InputFrame *out, uint16_t mod) {
    *out = pending_input;
    pending_input = {};
    // The stored pointer may lie outside the picture; just the copy is clamped, so an x of -5
    // becomes 0 and 400 becomes 319.
    out->x = clamp(pointer_x, 0, FB_W - 1);
    out->y = clamp(pointer_y, 0, FB_H - 1);
    // The masks are SDL's left and right bits for Shift (0x0003) and for Ctrl (0x00C0), so either
    // key of a pair counts.
    out->shift = (mod & 0x0003) ? 1 : 0;
    out->ctrl = (mod & 0x00C0) ? 1 : 0;
}

bool fe_music_step(int32_t *track) {
    int32_t generation = 0, kind = 0, variant = 0;
    fe_music_request(&generation, &kind, &variant);
    if (mus_stream_present()) {
        // The archive's own music plays; the WAV files are never opened.
        mus_stream_request();
        mus_stream_fill();
        return false;
    }
    return music_step(uint32_t(generation), kind, variant, mus_select_playlist, track);
}

void fe_audio_callback(void *, uint8_t *stream, int len) {
    // SDL gives the length in bytes while the mixers count 16-bit samples: 4096 bytes make a count
    // of 2048.
    const int count = len / 2;
    auto *out = reinterpret_cast<int16_t *>(stream);
    snd_mix(out, count, audio_out_rate);
    mus_stream_mix(out, nullptr, count, audio_out_rate);
    if (len >= 2) music_mix(out, count, music_volume);
}

void fe_play_music_track(int n) {
    music_play_track(n);
}

int fe_main(int argc, char **argv) {
    if (!host_create_window(TITLE, FB_W, FB_H)) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TITLE, SDL_GetError(), nullptr);
        return 1;
    }
    home_setup_env(HOME_BUILD_CONSOLE);

    if (disc_setup_before_start(HOME_BUILD_CONSOLE, argc, argv) == 0) {
        host_destroy();
        return 0;
    }

    if (eng_ensure_archives() != 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, TITLE, ARCHIVE_MISSING, host_window());
        // The set-up screen does not lead back into the start: the program still ends with 1, and
        // the archives are tried again on the next run.
        disc_run_setup_screen(HOME_BUILD_CONSOLE);
        host_destroy();
        return 1;
    }

    // The command and time hooks start out null, so they are filled before the first tick can
    // reach code that calls them.
    command_hook = post_command;
    sound_event_hook = snd_event;
    time_hook = host_time_us;
    music_request_hook = fe_music_request;

    music_init(0);
    const uint32_t device = music_open_output(fe_audio_callback);

    frame_loop();

    // Zero means that no audio device was opened; the loop has then run without one and there is
    // nothing to close.
    if (device) {
        // Closing the device ends the callbacks, so no mixing is under way when the music and the
        // archives are taken down below.
        SDL_CloseAudioDevice(device);
        music_set_device(0);
    }
    music_init(0);
    eng_close_archives();
    host_destroy();
    return 0;
}
