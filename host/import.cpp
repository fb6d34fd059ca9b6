// The disc import thread: identifies the disc in an image and copies its game
// files and CD audio into the home folder, reporting through the status block.
#include "host/import.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "host/adpcm.h"
#include "host/disc.h"
#include "host/home.h"

ImportStatus disc_import_status;

namespace {

constexpr int RIP_CHUNK_SECTORS = 32;
constexpr int MAX_MUSIC_WORKERS = 8;
// Keeps the RIFF sizes within 32 bits.
constexpr uint32_t MAX_MUSIC_BLOCKS = (UINT32_MAX - MUSIC_HEADER_SIZE) / MUSIC_BLOCK_BYTES - 1;

const char *const TEXT_NOT_IMAGE = "That is not a disc image this game can read.";
const char *const TEXT_IMAGE_KINDS = "A .cue with its .bin or .img, or a .bin, .img or .iso.";
const char *const TEXT_NO_ISO = "No ISO 9660 data track in this image.";
const char *const TEXT_NOT_PSX = "This PlayStation disc is not Kolvenar II: The Umbrion.";
const char *const TEXT_NOT_PC = "This CD is not Kolvenar II for the PC.";
const char *const TEXT_COPY_FAILED = "A file could not be copied.";
const char *const TEXT_MUSIC_FAILED = "A music track could not be written.";
const char *const TEXT_KEPT = "Quorith's files are kept: they have both campaigns.";
const char *const LABEL_BASE = "KOLVENAR2";
const char *const LABEL_EXPANSION = "KOLVENAR2_X";

// Copies text cut to the buffer, always ending in NUL.
void copy_cut(char *dst, size_t size, const char *src) {
    const size_t n = std::min(std::strlen(src), size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Title and detail change together under the mutex.
void set_status(const char *title, const char *detail, int error) {
    disc_import_lock();
    copy_cut(disc_import_status.title, sizeof disc_import_status.title, title);
    copy_cut(disc_import_status.detail, sizeof disc_import_status.detail, detail);
    disc_import_status.error = static_cast<uint8_t>(error);
    disc_import_unlock();
}

void add_done(double bytes) {
    disc_import_status.done.store(disc_import_status.done.load() + bytes);
}

std::string track_text(int number) {
    return "CD track " + std::to_string(number);
}

// First line of home + rel, at most 63 characters; empty when missing.
std::string read_first_line(const char *rel) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) return {};
    SDL_RWops *f = SDL_RWFromFile(path, "rb");
    if (!f) return {};
    char buf[64] = {};
    const size_t got = SDL_RWread(f, buf, 1, 63);
    SDL_RWclose(f);
    buf[got] = '\0';
    buf[std::strcspn(buf, "\r\n")] = '\0';
    return buf;
}

// Writes a small file to a temporary name and renames it into place.
bool write_small_file(const char *rel, const std::string &text) {
    char final_path[HOME_PATH_SIZE];
    char temp_path[HOME_PATH_SIZE];
    home_path(final_path, sizeof final_path, rel);
    home_path(temp_path, sizeof temp_path, (std::string(rel) + ".part").c_str());
    if (!final_path[0] || !temp_path[0]) return false;
    SDL_RWops *f = SDL_RWFromFile(temp_path, "wb");
    if (!f) return false;
    bool ok = SDL_RWwrite(f, text.data(), 1, text.size()) == text.size();
    if (SDL_RWclose(f) != 0) ok = false;
    if (ok) return disc_replace_file(temp_path, final_path);
    disc_remove_file(temp_path);
    return false;
}

int64_t audio_bytes() {
    int64_t bytes = 0;
    for (int i = 0; i < disc_track_count; ++i) {
        const CueTrack &t = disc_tracks[i];
        if (t.mode == DISC_MODE_AUDIO && t.number > 1 && t.end > t.start)
            bytes += int64_t{t.end - t.start} * DISC_RAW_SECTOR;
    }
    return bytes;
}

// Encodes one audio track into home + "music/ast%d.wav". False on failure or
// abort; a file is only renamed into place when the whole track was taken.
// `slot` makes the temporary name unique among the tracks being taken.
bool take_track(const CueTrack &t, int slot, uint8_t *chunk) {
    char rel[64];
    std::snprintf(rel, sizeof rel, "music/ast%d.wav", t.number - 1);
    char final_path[HOME_PATH_SIZE];
    char temp_path[HOME_PATH_SIZE];
    home_path(final_path, sizeof final_path, rel);
    home_path(temp_path, sizeof temp_path, (std::string(rel) + "." + std::to_string(slot) + ".part").c_str());
    if (!final_path[0] || !temp_path[0]) return false;
    SDL_RWops *out = SDL_RWFromFile(temp_path, "wb");
    if (!out) return false;
    uint8_t header[MUSIC_HEADER_SIZE] = {};
    bool ok = SDL_RWwrite(out, header, 1, sizeof header) == sizeof header;

    SDL_RWops *in = ok ? SDL_RWFromFile(t.path, "rb") : nullptr;
    const int64_t start = t.start < 0 ? 0 : t.start;
    if (!in || SDL_RWseek(in, start * DISC_RAW_SECTOR, RW_SEEK_SET) < 0) ok = false;

    auto enc = std::make_unique<MusicEncoder>();
    disc_music_begin(enc.get());
    uint8_t block[MUSIC_BLOCK_BYTES];
    int64_t sector = start;
    while (ok && sector < t.end) {
        if (disc_import_status.abort.load()) {
            ok = false;
            break;
        }
        const int64_t want = std::min<int64_t>(RIP_CHUNK_SECTORS, t.end - sector);
        const size_t got = SDL_RWread(in, chunk, 1, static_cast<size_t>(want * DISC_RAW_SECTOR));
        const int64_t sectors = static_cast<int64_t>(got / DISC_RAW_SECTOR);
        int64_t i = 0;
        for (; i < sectors && ok && enc->blocks < MAX_MUSIC_BLOCKS; ++i)
            if (disc_music_add_sector(enc.get(), chunk + i * DISC_RAW_SECTOR, block))
                ok = SDL_RWwrite(out, block, 1, sizeof block) == sizeof block;
        add_done(static_cast<double>(i * DISC_RAW_SECTOR));
        sector += i;
        // A short read is the end of the file; a track beyond 32-bit RIFF sizes is cut there.
        if (i < want) break;
    }
    if (in) SDL_RWclose(in);
    if (ok && disc_music_finish(enc.get(), block))
        ok = SDL_RWwrite(out, block, 1, sizeof block) == sizeof block;
    if (ok) {
        disc_music_header(header, enc->taken, enc->blocks);
        ok = SDL_RWseek(out, 0, RW_SEEK_SET) == 0 &&
             SDL_RWwrite(out, header, 1, sizeof header) == sizeof header;
    }
    if (SDL_RWclose(out) != 0) ok = false;
    if (ok) return disc_replace_file(temp_path, final_path);
    disc_remove_file(temp_path);
    return false;
}

// The tracks to take and how far the workers are.
struct MusicJob {
    std::vector<int> tracks;     // table indices of the audio tracks numbered above 1
    std::atomic<int> next{0};    // next position in `tracks` to take
    std::atomic<int> failed{-1}; // lowest position that failed
};

void note_failure(MusicJob &job, int k) {
    int cur = job.failed.load();
    while ((cur < 0 || k < cur) && !job.failed.compare_exchange_weak(cur, k)) {
    }
}

// Takes tracks until none is left; after a failure no new track is started.
int music_worker(void *arg) {
    MusicJob &job = *static_cast<MusicJob *>(arg);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[RIP_CHUNK_SECTORS * DISC_RAW_SECTOR]);
    for (;;) {
        if (job.failed.load() >= 0) break;
        const int k = job.next.fetch_add(1);
        if (k >= static_cast<int>(job.tracks.size())) break;
        const CueTrack &t = disc_tracks[job.tracks[k]];
        set_status("Taking the CD's music...", track_text(t.number).c_str(), 0);
        if (!chunk || !take_track(t, k, chunk.get())) note_failure(job, k);
    }
    return 0;
}

// Every audio track numbered above 1 becomes "music/ast<number - 1>.wav".
// Tracks are independent, so several are encoded at once.
bool take_music() {
    MusicJob job;
    for (int i = 0; i < disc_track_count; ++i)
        if (disc_tracks[i].mode == DISC_MODE_AUDIO && disc_tracks[i].number > 1) job.tracks.push_back(i);
    const int workers = std::min<int>({std::max(1, SDL_GetCPUCount()), MAX_MUSIC_WORKERS,
                                       std::max<int>(1, static_cast<int>(job.tracks.size()))});
    std::vector<SDL_Thread *> threads;
    for (int w = 1; w < workers; ++w)
        if (SDL_Thread *th = SDL_CreateThread(music_worker, "music", &job)) threads.push_back(th);
    music_worker(&job);
    for (SDL_Thread *th : threads) SDL_WaitThread(th, nullptr);
    const int failed = job.failed.load();
    if (failed < 0) return true;
    set_status(TEXT_MUSIC_FAILED, track_text(disc_tracks[job.tracks[failed]].number).c_str(), 1);
    return false;
}

void import_psx(const CueTrack *track, const IsoVolume &vol, const char *image) {
    std::unique_ptr<IsoEntry[]> root(new (std::nothrow) IsoEntry[DISC_DIR_ENTRIES]);
    if (!root) {
        set_status(TEXT_NO_ISO, image, 1);
        return;
    }
    const int count = disc_read_dir(track, vol.root_extent, vol.root_size, root.get());
    double total = 0;
    bool has_main = false;
    for (int i = 0; i < count; ++i) {
        if (root[i].is_dir) continue;
        total += root[i].size;
        if (std::strcmp(root[i].name, "MAINDAT.KLV") == 0) has_main = true;
    }
    disc_import_status.done.store(0);
    disc_import_status.total.store(total);
    if (!has_main) {
        set_status(TEXT_NOT_PSX, image, 1);
        return;
    }
    disc_make_folder("disc");
    int skipped = 0;
    for (int i = 0; i < count; ++i) {
        const IsoEntry &e = root[i];
        if (e.is_dir || std::strcmp(e.name, "ZZZZZZ.ZZZ") == 0) continue;
        // A name from the disc becomes a file name in the home folder only when it is plain.
        if (!disc_name_is_plain(e.name)) {
            ++skipped;
            continue;
        }
        set_status("Copying the PSX disc's files...", e.name, 0);
        const std::string rel = std::string("disc/") + e.name;
        if (!disc_extract_file(track, &e, rel.c_str())) {
            set_status(TEXT_COPY_FAILED, e.name, 1);
            return;
        }
    }
    char detail[IMPORT_TEXT_SIZE] = "";
    if (skipped == 1) std::snprintf(detail, sizeof detail, "One file with an unsafe name was skipped.");
    if (skipped > 1)
        std::snprintf(detail, sizeof detail, "%d files with unsafe names were skipped.", skipped);
    set_status("The PSX disc is in.", detail, 0);
}

void import_pc(const CueTrack *track, const IsoVolume &vol, const char *image) {
    IsoEntry slots[DISC_ARCHIVE_SLOTS] = {};
    disc_find_archives(track, vol.root_extent, vol.root_size, 0, slots);
    if (slots[0].extent == 0 || slots[1].extent == 0 || slots[2].extent == 0) {
        set_status(TEXT_NOT_PC, image, 1);
        return;
    }
    const bool expansion = std::strcmp(vol.label, LABEL_EXPANSION) == 0;
    const bool base = std::strcmp(vol.label, LABEL_BASE) == 0;
    const std::string source = read_first_line("dos/SOURCE");

    if (!expansion && source == LABEL_EXPANSION && home_data_present(HOME_BUILD_PC)) {
        // The expansion's archives hold both campaigns: keep them.
        disc_import_status.done.store(0);
        disc_import_status.total.store(0);
        if (!base) {
            set_status("Nothing was taken from this CD.", TEXT_KEPT, 0);
            return;
        }
        disc_import_status.total.store(static_cast<double>(audio_bytes()));
        disc_make_folder("music");
        if (!take_music()) return;
        set_status("The music is in.", TEXT_KEPT, 0);
        return;
    }

    double total = 0;
    for (const IsoEntry &e : slots)
        if (e.extent != 0) total += e.size;
    if (base) total += static_cast<double>(audio_bytes());
    disc_import_status.done.store(0);
    disc_import_status.total.store(total);
    disc_make_folder("dos");
    const char *title = expansion ? "Copying Quorith's files..." : "Copying the PC CD's files...";
    for (int s = 0; s < DISC_ARCHIVE_SLOTS; ++s) {
        if (slots[s].extent == 0) continue;
        const char *name = DISC_ARCHIVE_NAMES[s];
        set_status(title, name, 0);
        const std::string rel = std::string("dos/") + name;
        if (!disc_extract_file(track, &slots[s], rel.c_str())) {
            set_status(TEXT_COPY_FAILED, name, 1);
            return;
        }
    }
    if (!write_small_file("dos/SOURCE", std::string(vol.label) + "\n")) {
        set_status(TEXT_COPY_FAILED, "SOURCE", 1);
        return;
    }
    if (!base) {
        set_status("Quorith is in.",
                   home_file_exists("music/ast1.wav") ? "" : "For the music, drag the Selvane CD here too.",
                   0);
        return;
    }
    disc_make_folder("music");
    if (!take_music()) return;
    set_status("The PC CD and its music are in.", "", 0);
}

void import_image(const char *image) {
    if (!disc_open_image(image)) {
        set_status(TEXT_NOT_IMAGE, TEXT_IMAGE_KINDS, 1);
        return;
    }
    const CueTrack *data = nullptr;
    for (int i = 0; i < disc_track_count && !data; ++i)
        if (disc_tracks[i].mode != DISC_MODE_AUDIO) data = &disc_tracks[i];
    IsoVolume vol = {};
    if (!data || !disc_read_volume(data, &vol)) {
        set_status(TEXT_NO_ISO, image, 1);
        return;
    }
    if (data->mode == DISC_MODE_RAW2)
        import_psx(data, vol, image);
    else
        import_pc(data, vol, image);
}

void copy_path(const char *path) {
    copy_cut(disc_import_status.image_path, sizeof disc_import_status.image_path, path);
}

} // namespace

void disc_import_init() {
    if (!disc_import_status.mutex) disc_import_status.mutex = SDL_CreateMutex();
}

void disc_import_lock() {
    if (disc_import_status.mutex) SDL_LockMutex(disc_import_status.mutex);
}

void disc_import_unlock() {
    if (disc_import_status.mutex) SDL_UnlockMutex(disc_import_status.mutex);
}

void disc_set_dropped_path(const char *path) {
    copy_path(path);
    disc_import_status.start_request.store(1);
}

void disc_set_image_path(const char *path) {
    copy_path(path);
}

bool disc_take_start_request() {
    return disc_import_status.start_request.exchange(0) != 0;
}

int disc_import_start() {
    if (disc_import_status.busy.load()) return -1;
    disc_import_init();
    disc_import_status.busy.store(1);
    disc_import_status.done.store(0);
    disc_import_status.total.store(1);
    set_status("Reading the disc image...", disc_import_status.image_path, 0);
    SDL_Thread *thread = SDL_CreateThread(disc_import_thread, "import", nullptr);
    if (!thread) {
        set_status("The import could not be started.", SDL_GetError(), 1);
        disc_import_status.busy.store(0);
        return -1;
    }
    SDL_DetachThread(thread);
    return 0;
}

int disc_import_thread(void *) {
    disc_import_run();
    return 0;
}

void disc_import_run() {
    char image[IMPORT_PATH_SIZE];
    std::memcpy(image, disc_import_status.image_path, sizeof image);
    image[sizeof image - 1] = '\0';
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(reinterpret_cast<const char8_t *>(home_dir())),
                                        ec);
    import_image(image);
    disc_close_reader();
    disc_import_status.busy.store(0);
}

bool disc_import_busy() {
    return disc_import_status.busy.load() != 0;
}

void disc_import_request_abort() {
    disc_import_status.abort.store(1);
}

void disc_import_clear_abort() {
    disc_import_status.abort.store(0);
}

void disc_import_read_status(char title[IMPORT_TEXT_SIZE], char detail[IMPORT_TEXT_SIZE], uint8_t *error) {
    disc_import_lock();
    std::memcpy(title, disc_import_status.title, IMPORT_TEXT_SIZE);
    std::memcpy(detail, disc_import_status.detail, IMPORT_TEXT_SIZE);
    *error = disc_import_status.error;
    disc_import_unlock();
    title[IMPORT_TEXT_SIZE - 1] = '\0';
    detail[IMPORT_TEXT_SIZE - 1] = '\0';
}
