// The PC program from the top: start-up, the frame loop, the event and audio
// callbacks, and the presented picture.
#include "pc/fe_main.h"

#include <SDL.h>
#include <cstring>

#include "engine/eng.h"
#include "engine/hooks.h"
#include "engine/mus.h"
#include "engine/snd.h"
#include "host/home.h"
#include "host/host.h"
#include "host/import.h"
#include "host/music.h"
#include "host/setup.h"
#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe.h"
#include "pc/gfx.h"
#include "pc/hud.h"
#include "pc/text.h"

// Events polled once per frame are folded into one pending block; the first tick due after that
// turns it into input and clears it, runs the front-end tick and reads its music request under the
// audio lock. When the due ticks are done, the palette surface is converted to RGB and presented,
// so one picture may cover several ticks or none. The audio callback mixes effects, then music,
// then scales the sum. Start-up order matters: the archives open before the fonts load from them,
// and at exit the audio device closes before the data is released.
PcInputFrame fe_pending = {};
int32_t fe_pointer_x = 320, fe_pointer_y = 240;
int32_t fe_left_down = 0;
uint64_t (*time_hook)() = nullptr;
void (*fe_error_box_hook)(const char *text) = nullptr;

namespace {

uint8_t picture[GFX_W * GFX_H * 3];

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void error_box(const char *text, SDL_Window *parent) {
    // The hook takes the place of the SDL box, so no window has to exist. The parent is null when
    // creating the window was itself what failed.
    if (fe_error_box_hook) {
        fe_error_box_hook(text);
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, FE_TITLE, text, parent);
}

// Everything the PC data gave, released before the setup screen may import
// over the files (and at exit).
void close_pc_data() {
    fe_stop_speech();
    fe_free_strings();
    text_free_tables();
    gfx_free_fonts();
    hud_free_cursors();
    arc_close_all();
}

// The data could not be read: say so, offer the setup screen once more, end.
int data_failure(const char *text) {
    // The result of the setup screen is dropped and 1 returned, so files imported there are read
    // at the next start, not in this run.
    error_box(text, host_window());
    close_pc_data();
    eng_close_archives();
    (void)disc_run_setup_screen(HOME_BUILD_PC);
    host_destroy();
    return 1;
}

} // namespace

int32_t fe_key_code(int32_t sym) {
    // SDL gives letters and digits as their unshifted character codes, so they pass straight
    // through; Shift travels separately in the input frame.
    if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) return sym;
    switch (sym) {
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_ESCAPE:
        return 27;
    case SDLK_SPACE:
        return 32;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return 43;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return 45;
    case SDLK_PAUSE:
        return FE_KEY_PAUSE;
    default:
        break;
    }
    // SDL numbers F1 to F12 consecutively, so F10 gives 257 + 9 = 266, the value of FE_KEY_F10.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return FE_KEY_F1 + (sym - SDLK_F1);
    return 0;
}

PcInputFrame fe_build_input(uint16_t mod, const uint8_t *keys, int key_count) {
    PcInputFrame in = {};
    in.pointer_x = clamp(fe_pointer_x, 0, GFX_W - 1);
    in.pointer_y = clamp(fe_pointer_y, 0, GFX_H - 1);
    in.left_pressed = fe_pending.left_pressed;
    in.left_released = fe_pending.left_released;
    // A click pressed and released between two ticks has already cleared fe_left_down; the pending
    // press still makes it count as held for one tick.
    in.left_held = (fe_pending.left_pressed || fe_left_down) ? 1 : 0;
    in.right_pressed = fe_pending.right_pressed;
    // The masks are SDL's left and right bits together: 0x0003 for Shift, 0x00C0 for Ctrl, 0x0300
    // for Alt.
    in.shift = (mod & 0x0003) ? 1 : 0;
    in.ctrl = (mod & 0x00C0) ? 1 : 0;
    in.alt = (mod & 0x0300) ? 1 : 0;
    in.key = fe_pending.key;
    // A null or short keyboard array reads as not held. Opposite arrows held together cancel to 0.
    auto held = [&](SDL_Scancode s) { return keys && int(s) < key_count && keys[s] ? 1 : 0; };
    in.arrow_x = held(SDL_SCANCODE_RIGHT) - held(SDL_SCANCODE_LEFT);
    in.arrow_y = held(SDL_SCANCODE_DOWN) - held(SDL_SCANCODE_UP);
    // Clearing here makes a press count once: a second tick in the same frame sees the button held
    // but not pressed again.
    fe_pending = {};
    return in;
}

void fe_on_event(const SDL_Event *ev, void *) {
    switch (ev->type) {
    case SDL_KEYDOWN:
        // The first key that has a code wins until the next tick. A key that maps to 0 leaves the
        // field free for a later one.
        if (fe_pending.key != 0 || (ev->key.keysym.mod & KMOD_GUI)) return;
        fe_pending.key = fe_key_code(ev->key.keysym.sym);
        break;
    case SDL_MOUSEMOTION:
        fe_pointer_x = ev->motion.x;
        fe_pointer_y = ev->motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
        fe_pointer_x = ev->button.x;
        fe_pointer_y = ev->button.y;
        if (ev->button.button == SDL_BUTTON_LEFT) {
            fe_pending.left_pressed = 1;
            fe_left_down = 1;
        } else if (ev->button.button == SDL_BUTTON_RIGHT) {
            fe_pending.right_pressed = 1;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        fe_pointer_x = ev->button.x;
        fe_pointer_y = ev->button.y;
        if (ev->button.button == SDL_BUTTON_LEFT) {
            fe_pending.left_released = 1;
            fe_left_down = 0;
        }
        break;
    default:
        break;
    }
}

void fe_audio_callback(void *, uint8_t *stream, int bytes) {
    auto *out = reinterpret_cast<int16_t *>(stream);
    const int count = bytes / 2;
    snd_mix(out, count, audio_out_rate);
    // The effects are wiped before the music is added, so switching sound off leaves the music
    // audible.
    if (!cfg_sound) std::memset(stream, 0, size_t(bytes));
    if (bytes >= 2 && music_state.buf) {
        if (cfg_music)
            music_mix(out, count, music_volume);
        else
            music_skip(count); // the music keeps its place silently
    }
    // A volume outside 0..10 would amplify and wrap the samples.
    const int32_t volume = clamp(cfg_volume, 0, 10);
    // Scaling comes last and covers effects and music alike: at volume 7 a sample of 1000 becomes
    // 700.
    if (volume != 10)
        for (int i = 0; i < count; ++i) out[i] = int16_t(out[i] * volume / 10);
}

void fe_compose_picture(uint8_t *rgb) {
    // The palette is looked up afresh for each picture, so colour cycling shows without redrawing
    // pc_frame. The cursor goes into the RGB copy alone and never has to be erased from the
    // surface.
    for (int i = 0; i < GFX_W * GFX_H; ++i) {
        const PcColour &c = pc_palette[pc_frame[i]];
        rgb[3 * i] = c.r;
        rgb[3 * i + 1] = c.g;
        rgb[3 * i + 2] = c.b;
    }
    hud_draw_cursor(rgb, hud_pick_cursor(), clamp(fe_pointer_x, 0, GFX_W - 1),
                    clamp(fe_pointer_y, 0, GFX_H - 1));
}

const uint8_t *fe_picture() {
    return picture;
}

int fe_main(int argc, char **argv) {
    if (!host_create_window(FE_TITLE, GFX_W, GFX_H)) {
        error_box(SDL_GetError(), nullptr);
        return 1;
    }
    home_setup_env(HOME_BUILD_PC);

    if (disc_setup_before_start(HOME_BUILD_PC, argc, argv) == 0) {
        host_destroy();
        return 0;
    }

    cfg_load_settings();
    if (arc_open_all() != 0 || gfx_load_fonts() != 0 || text_load_tables() != 0)
        return data_failure(FE_TEXT_PC_FILES);
    if (eng_ensure_archives() != 0) return data_failure(FE_TEXT_PSX_FILES);

    sound_event_hook = snd_event;
    time_hook = host_time_us;
    cfg_desktop = 1;
    if (fe_init() != 0) {
        error_box(FE_TEXT_PC_ART, host_window());
        close_pc_data();
        eng_close_archives();
        host_destroy();
        return 1;
    }

    // The PC front end's first request must always count: its generation starts at 0.
    music_init(-1);
    // A device of 0 is accepted: the loop runs without it and the close at the end is skipped.
    const uint32_t device = music_open_output(fe_audio_callback);

    int running = 1;
    while (running) {
        const uint64_t frame_start = SDL_GetTicks64();
        running = host_poll_events(fe_on_event, nullptr);
        const int due = host_ticks_due();
        for (int t = 0; running && t < due; ++t) {
            int key_count = 0;
            const uint8_t *keys = SDL_GetKeyboardState(&key_count);
            const PcInputFrame in = fe_build_input(uint16_t(SDL_GetModState()), keys, key_count);
            music_lock_audio();
            const int r = fe_tick(&in);
            running = r != 0;
            int32_t generation = 0, kind = 0, variant = 0, track = 0;
            fe_music_request(&generation, &kind, &variant);
            const bool change = music_step(uint32_t(generation), kind, variant, mus_select_playlist, &track);
            music_unlock_audio();
            // The next track is loaded and converted outside the lock; only its swap takes it.
            if (change) music_play_track(track);
        }
        fe_compose_picture(picture);
        host_present(picture, FE_PITCH, SDL_PIXELFORMAT_RGB24);
        // Without vsync the loop would spin a whole core: hold it near 60 frames a second.
        const uint64_t spent = SDL_GetTicks64() - frame_start;
        if (spent < 16) SDL_Delay(uint32_t(16 - spent));
    }

    // Closing the device first ends the callback, which reads music_state, before the music is
    // reset and the data goes.
    if (device) SDL_CloseAudioDevice(device);
    music_set_device(0);
    music_init(-1);
    close_pc_data();
    eng_close_archives();
    host_destroy();
    return 0;
}
