// Disc import: the thread that copies a disc image's game files and CD audio
// into the home folder, the status block it shares with the setup screen, and
// the music WAV format it writes.
#pragma once
#include <atomic>
#include <cstdint>

struct SDL_mutex;

constexpr int IMPORT_TEXT_SIZE = 160;  // title / detail buffers (159 characters + NUL)
constexpr int IMPORT_PATH_SIZE = 1024; // image path buffer (1023 characters + NUL)

// Shared between the import thread and the setup screen. title, detail and
// error are guarded by `mutex`; the atomics are read and written outside it.
struct ImportStatus {
    char title[IMPORT_TEXT_SIZE];
    char detail[IMPORT_TEXT_SIZE];
    uint8_t error; // 1 when the last outcome is a failure (drawn in red)
    std::atomic<double> done;
    std::atomic<double> total;
    std::atomic<uint8_t> busy;
    std::atomic<uint8_t> abort;
    std::atomic<uint8_t> start_request;
    char image_path[IMPORT_PATH_SIZE]; // written only while no import is busy
    SDL_mutex *mutex;                  // created by disc_import_init
};

extern ImportStatus disc_import_status;

// Creates the status mutex when it does not exist yet (main thread, before the
// first import). Safe to call more than once.
void disc_import_init();

// Lock / unlock the status mutex (no-ops while it does not exist). Hold it while
// reading or writing title, detail and error.
void disc_import_lock();
void disc_import_unlock();

// Stores the image path (cut to 1023 characters) and sets the start request.
void disc_set_dropped_path(const char *path);
// Stores the image path only (a drop onto the setup screen starts the import itself).
void disc_set_image_path(const char *path);
// Returns true and clears the request when one was pending.
bool disc_take_start_request();

// Starts an import of the stored image path: busy = 1, error = 0, done = 0,
// total = 1, title "Reading the disc image..." with the path as detail, then
// runs disc_import_thread on a detached SDL thread named "import".
// Returns 0, or -1 when the thread could not be started (busy is cleared and
// the status shows the failure). Ignored (returns -1) while an import is busy.
int disc_import_start();

// Thread entry: runs disc_import_run; returns 0.
int disc_import_thread(void *unused);

// The whole import of disc_import_status.image_path into the home folder
// (home_dir()), on the calling thread. Fills the status block; clears busy at
// the end.
void disc_import_run();

// Adds bytes to the progress (done); safe from several threads at once.
void disc_import_add_progress(double bytes);

bool disc_import_busy();
void disc_import_request_abort(); // the copy and rip loops stop at the next sector
void disc_import_clear_abort();

// Copies title / detail / error under the mutex (for drawing).
void disc_import_read_status(char title[IMPORT_TEXT_SIZE], char detail[IMPORT_TEXT_SIZE], uint8_t *error);

// Music files "music/ast%d.wav": RIFF WAVE, stereo IMA ADPCM at 22050 Hz.
constexpr int MUSIC_HEADER_SIZE = 60;
constexpr int MUSIC_BLOCK_BYTES = 2048;
constexpr int MUSIC_BLOCK_FRAMES = 2041;
constexpr int MUSIC_RATE = 22050;
constexpr int MUSIC_BYTES_PER_SECOND = 22125;
constexpr int MUSIC_FRAMES_PER_SECTOR = 294; // 588 CD frames halved in rate
