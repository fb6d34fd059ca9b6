// The disc import thread: identifies the disc in an image and copies its game
// files and CD audio into the home folder, reporting through the status block.
#include "host/import.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/adpcm.h"
#include "host/disc.h"
#include "host/home.h"
#include "host/platform.h"

ImportStatus disc_import_status;

namespace {

constexpr int RIP_CHUNK_SECTORS = 32;
constexpr int MAX_MUSIC_WORKERS = 8;
// Keeps the RIFF sizes within 32 bits.
constexpr uint32_t MAX_MUSIC_BLOCKS = (UINT32_MAX - MUSIC_HEADER_SIZE) / MUSIC_BLOCK_BYTES - 1;

const char *const TEXT_CANNOT_READ = "The disc image cannot be read.";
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

std::string track_text(int number) {
    return "CD track " + std::to_string(number);
}

// First line of home + rel, at most 63 characters; empty when missing.
std::string read_first_line(const char *rel) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) return {};
    std::FILE *f = plat_fopen(path, "rb");
    if (!f) return {};
    char buf[64] = {};
    const size_t got = std::fread(buf, 1, 63, f);
    std::fclose(f);
    buf[got] = '\0';
    buf[std::strcspn(buf, "\r\n")] = '\0';
    return buf;
}

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes a file that was written; false (with *why) when the close fails.
bool close_written(File &f, const char *rel, std::string *why) {
    errno = 0;
    if (std::fclose(f.release()) == 0) return true;
    *why = disc_errno_text(rel, errno ? errno : EIO);
    return false;
}

bool write_all(std::FILE *f, const void *data, size_t n, const char *rel, std::string *why) {
    errno = 0;
    if (std::fwrite(data, 1, n, f) == n) return true;
    *why = disc_errno_text(rel, errno ? errno : EIO);
    return false;
}

// Writes a small file to a temporary name and renames it into place.
bool write_small_file(const char *rel, const std::string &text, std::string *why) {
    char final_path[HOME_PATH_SIZE];
    char temp_path[HOME_PATH_SIZE];
    home_path(final_path, sizeof final_path, rel);
    home_path(temp_path, sizeof temp_path, (std::string(rel) + ".part").c_str());
    if (!final_path[0] || !temp_path[0]) {
        *why = disc_errno_text(rel, ENAMETOOLONG);
        return false;
    }
    File f(plat_fopen(temp_path, "wb"));
    if (!f) {
        *why = disc_errno_text(rel, errno);
        return false;
    }
    bool ok = write_all(f.get(), text.data(), text.size(), rel, why);
    if (!close_written(f, rel, why)) ok = false;
    if (ok) return disc_replace_file(temp_path, final_path, why);
    disc_remove_file(temp_path);
    return false;
}

// Files written under temporary names and renamed into place together once all
// of them are whole, so that a failed import leaves the previous set as it was
// instead of a mix of old and new files.
struct StagedSet {
    std::vector<std::string> rels; // final names relative to the home folder

    static std::string temp_of(const std::string &rel) { return rel + ".part"; }

    void discard() {
        for (const std::string &rel : rels) {
            char temp[HOME_PATH_SIZE];
            home_path(temp, sizeof temp, temp_of(rel).c_str());
            if (temp[0]) disc_remove_file(temp);
        }
        rels.clear();
    }

    bool add(const CueTrack *track, const IsoEntry &entry, const std::string &rel, std::string *why) {
        rels.push_back(rel);
        const std::string temp = temp_of(rel);
        if (disc_write_file(track, &entry, temp.c_str(), why)) return true;
        if (why->compare(0, temp.size() + 1, temp + ":") == 0)
            why->replace(0, temp.size(), rel); // the file's own name
        return false;
    }

    bool commit(std::string *why) {
        for (size_t i = 0; i < rels.size(); ++i) {
            char temp[HOME_PATH_SIZE], final_path[HOME_PATH_SIZE];
            home_path(temp, sizeof temp, temp_of(rels[i]).c_str());
            home_path(final_path, sizeof final_path, rels[i].c_str());
            if (!disc_replace_file(temp, final_path, why)) {
                rels.erase(rels.begin(), rels.begin() + static_cast<std::ptrdiff_t>(i + 1));
                discard();
                return false;
            }
        }
        rels.clear();
        return true;
    }
};

int64_t audio_bytes() {
    int64_t bytes = 0;
    for (int i = 0; i < disc_track_count; ++i) {
        const CueTrack &t = disc_tracks[i];
        if (t.mode == DISC_MODE_AUDIO && t.number > 1 && t.end > t.start)
            bytes += int64_t{t.end - t.start} * DISC_RAW_SECTOR;
    }
    return bytes;
}

void music_rel(const CueTrack &t, char *rel, size_t size) {
    std::snprintf(rel, size, "music/ast%d.wav", t.number - 1);
}

// The temporary name of a track being taken; `slot` keeps it unique among the
// tracks of one import.
std::string music_temp_rel(const CueTrack &t, int slot) {
    char rel[64];
    music_rel(t, rel, sizeof rel);
    return std::string(rel) + "." + std::to_string(slot) + ".part";
}

// Encodes one audio track into its temporary music file (the caller renames
// it). False, with *why, on failure, on abort, and when the image ends before
// the track does (a track shorter than the track table says is not whole).
// Every *why begins with the track ("CD track 3: ...").
bool take_track(const CueTrack &t, int slot, uint8_t *chunk, std::string *why) {
    char rel[64];
    music_rel(t, rel, sizeof rel);
    const std::string track = track_text(t.number) + ": ";
    const std::string label = track + rel; // names the music file in write failures
    const auto fail = [&](const std::string &path, const std::string &reason) {
        *why = disc_failure_text((track + path).c_str(), reason.c_str());
        return false;
    };
    const char *const CUT_SHORT = "the image ends before the track does";
    char temp_path[HOME_PATH_SIZE];
    home_path(temp_path, sizeof temp_path, music_temp_rel(t, slot).c_str());
    if (!temp_path[0]) return fail(rel, "the path is too long");
    const std::string unreadable = disc_open_reason(t.path);
    if (!unreadable.empty()) return fail(t.path, unreadable);
    if (t.start < 0 || t.end <= t.start) return fail(t.path, CUT_SHORT);
    SDL_RWops *in = SDL_RWFromFile(t.path, "rb");
    if (!in) return fail(t.path, SDL_GetError());
    const int64_t file_bytes = SDL_RWsize(in);
    const int64_t start = t.start;
    if (SDL_RWseek(in, start * DISC_RAW_SECTOR, RW_SEEK_SET) < 0) {
        SDL_RWclose(in);
        return fail(t.path, CUT_SHORT);
    }
    File out(plat_fopen(temp_path, "wb"));
    if (!out) {
        const int err = errno;
        SDL_RWclose(in);
        *why = disc_errno_text(label.c_str(), err);
        return false;
    }
    uint8_t header[MUSIC_HEADER_SIZE] = {};
    bool ok = write_all(out.get(), header, sizeof header, label.c_str(), why);

    auto enc = std::make_unique<MusicEncoder>();
    disc_music_begin(enc.get());
    uint8_t block[MUSIC_BLOCK_BYTES];
    int64_t sector = start;
    bool capped = false;
    while (ok && sector < t.end) {
        if (disc_import_status.abort.load()) {
            ok = fail(rel, "the import was stopped");
            break;
        }
        const int64_t want = std::min<int64_t>(RIP_CHUNK_SECTORS, t.end - sector);
        const size_t got = SDL_RWread(in, chunk, 1, static_cast<size_t>(want * DISC_RAW_SECTOR));
        const int64_t sectors = static_cast<int64_t>(got / DISC_RAW_SECTOR);
        int64_t i = 0;
        for (; i < sectors && ok && enc->blocks < MAX_MUSIC_BLOCKS; ++i)
            if (disc_music_add_sector(enc.get(), chunk + i * DISC_RAW_SECTOR, block))
                ok = write_all(out.get(), block, sizeof block, label.c_str(), why);
        disc_import_add_progress(static_cast<double>(i * DISC_RAW_SECTOR));
        sector += i;
        if (i < sectors) capped = true; // a track beyond 32-bit RIFF sizes is cut there
        if (i < want) break;
    }
    SDL_RWclose(in);
    // The image ends inside the track, or (for a track that runs to its file's
    // end) with part of a sector: it was cut short, and the music is not whole.
    const bool partial_sector = t.end == file_bytes / DISC_RAW_SECTOR && file_bytes % DISC_RAW_SECTOR != 0;
    if (ok && !capped && (sector < t.end || partial_sector)) ok = fail(t.path, CUT_SHORT);
    if (ok && disc_music_finish(enc.get(), block))
        ok = write_all(out.get(), block, sizeof block, label.c_str(), why);
    if (ok) {
        disc_music_header(header, enc->taken, enc->blocks);
        ok = std::fseek(out.get(), 0, SEEK_SET) == 0 &&
             write_all(out.get(), header, sizeof header, label.c_str(), why);
    }
    if (!close_written(out, label.c_str(), why)) ok = false;
    return ok;
}

// The tracks to take and how far the workers are.
struct MusicJob {
    std::vector<int> tracks;      // table indices of the audio tracks numbered above 1
    std::vector<std::string> why; // per position: what failed (each written by one worker)
    std::vector<uint8_t> started; // per position: 1 when a worker took it
    std::atomic<int> next{0};     // next position in `tracks` to take
    std::atomic<int> failed{-1};  // lowest position that failed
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
        job.started[static_cast<size_t>(k)] = 1;
        const CueTrack &t = disc_tracks[job.tracks[static_cast<size_t>(k)]];
        set_status("Taking the CD's music...", track_text(t.number).c_str(), 0);
        if (!chunk) {
            job.why[static_cast<size_t>(k)] = track_text(t.number) + ": out of memory";
            note_failure(job, k);
        } else if (!take_track(t, k, chunk.get(), &job.why[static_cast<size_t>(k)])) {
            note_failure(job, k);
        }
    }
    return 0;
}

// Every audio track numbered above 1 becomes "music/ast<number - 1>.wav".
// Tracks are independent, so several are encoded at once; they are put in
// place in table order once all are done, and on a failure only the tracks
// before it in table order are kept.
bool take_music() {
    MusicJob job;
    for (int i = 0; i < disc_track_count; ++i)
        if (disc_tracks[i].mode == DISC_MODE_AUDIO && disc_tracks[i].number > 1) job.tracks.push_back(i);
    job.why.resize(job.tracks.size());
    job.started.assign(job.tracks.size(), 0);
    const int workers = std::min<int>({std::max(1, SDL_GetCPUCount()), MAX_MUSIC_WORKERS,
                                       std::max<int>(1, static_cast<int>(job.tracks.size()))});
    std::vector<SDL_Thread *> threads;
    for (int w = 1; w < workers; ++w)
        if (SDL_Thread *th = SDL_CreateThread(music_worker, "music", &job)) threads.push_back(th);
    music_worker(&job);
    for (SDL_Thread *th : threads) SDL_WaitThread(th, nullptr);

    int failed = job.failed.load();
    for (size_t k = 0; k < job.tracks.size(); ++k) {
        if (!job.started[k]) continue;
        const CueTrack &t = disc_tracks[job.tracks[k]];
        char rel[64], final_path[HOME_PATH_SIZE], temp_path[HOME_PATH_SIZE];
        music_rel(t, rel, sizeof rel);
        home_path(final_path, sizeof final_path, rel);
        home_path(temp_path, sizeof temp_path, music_temp_rel(t, static_cast<int>(k)).c_str());
        if (failed >= 0 && static_cast<int>(k) >= failed) {
            if (temp_path[0]) disc_remove_file(temp_path);
            continue;
        }
        std::string why;
        if (!disc_replace_file(temp_path, final_path, &why)) {
            job.why[k] = track_text(t.number) + ": " + why;
            failed = static_cast<int>(k);
        }
    }
    if (failed < 0) return true;
    set_status(TEXT_MUSIC_FAILED, job.why[static_cast<size_t>(failed)].c_str(), 1);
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
    std::string why;
    if (!disc_make_folder("disc", &why)) {
        set_status(TEXT_COPY_FAILED, why.c_str(), 1);
        return;
    }
    StagedSet set;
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
        if (!set.add(track, e, std::string("disc/") + e.name, &why)) {
            set.discard();
            set_status(TEXT_COPY_FAILED, why.c_str(), 1);
            return;
        }
    }
    if (!set.commit(&why)) {
        set_status(TEXT_COPY_FAILED, why.c_str(), 1);
        return;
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
    std::string why;

    // The expansion's own files in "dos" decide, not the whole PC data test,
    // which also needs the console disc: the base CD may come before that.
    if (!expansion && source == LABEL_EXPANSION && home_pc_cd_present()) {
        // The expansion's archives hold both campaigns: keep them.
        disc_import_status.done.store(0);
        disc_import_status.total.store(0);
        if (!base) {
            set_status("Nothing was taken from this CD.", TEXT_KEPT, 0);
            return;
        }
        disc_import_status.total.store(static_cast<double>(audio_bytes()));
        if (!disc_make_folder("music", &why)) {
            set_status(TEXT_MUSIC_FAILED, why.c_str(), 1);
            return;
        }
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
    if (!disc_make_folder("dos", &why)) {
        set_status(TEXT_COPY_FAILED, why.c_str(), 1);
        return;
    }
    const char *title = expansion ? "Copying Quorith's files..." : "Copying the PC CD's files...";
    StagedSet set;
    for (int s = 0; s < DISC_ARCHIVE_SLOTS; ++s) {
        if (slots[s].extent == 0) continue;
        const char *name = DISC_ARCHIVE_NAMES[s];
        set_status(title, name, 0);
        if (!set.add(track, slots[s], std::string("dos/") + name, &why)) {
            set.discard();
            set_status(TEXT_COPY_FAILED, why.c_str(), 1);
            return;
        }
    }
    if (!set.commit(&why) || !write_small_file("dos/SOURCE", std::string(vol.label) + "\n", &why)) {
        set_status(TEXT_COPY_FAILED, why.c_str(), 1);
        return;
    }
    if (!base) {
        set_status("Quorith is in.",
                   home_file_exists("music/ast1.wav") ? "" : "For the music, drag the Selvane CD here too.",
                   0);
        return;
    }
    if (!disc_make_folder("music", &why)) {
        set_status(TEXT_MUSIC_FAILED, why.c_str(), 1);
        return;
    }
    if (!take_music()) return;
    set_status("The PC CD and its music are in.", "", 0);
}

void import_image(const char *image) {
    // A file that is missing, unreadable or a folder: say which and why.
    const std::string why = disc_open_failure(image);
    if (!why.empty()) {
        set_status(TEXT_CANNOT_READ, why.c_str(), 1);
        return;
    }
    if (!disc_open_image(image)) {
        set_status(TEXT_NOT_IMAGE, TEXT_IMAGE_KINDS, 1);
        return;
    }
    const CueTrack *data = nullptr;
    for (int i = 0; i < disc_track_count && !data; ++i)
        if (disc_tracks[i].mode != DISC_MODE_AUDIO) data = &disc_tracks[i];
    if (data && data->end < 0) {
        // A sheet naming a data file that is missing or cannot be read.
        const std::string file_why = disc_open_failure(data->path);
        set_status(TEXT_CANNOT_READ, file_why.empty() ? data->path : file_why.c_str(), 1);
        return;
    }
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

void disc_import_add_progress(double bytes) {
    disc_import_status.done.fetch_add(bytes);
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
    home_make_dirs(home_dir()); // a failure shows at the first folder or file the import makes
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
