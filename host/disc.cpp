// Disc images: CUE sheets, raw and cooked sectors, ISO 9660 directories and
// file copies. Everything read from an image is checked before use.
#include "host/disc.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "host/home.h"
#include "host/import.h"
#include "host/platform.h"

CueTrack disc_tracks[DISC_MAX_TRACKS];
int disc_track_count = 0;

const char *const DISC_ARCHIVE_NAMES[DISC_ARCHIVE_SLOTS] = {"MAINDAT.KLV", "REZDAT.KLV", "STRDAT.KLV",
                                                            "SFXDAT.SUD", "SNDDAT.KLV"};

namespace {

constexpr int64_t SYNC_OFFSET = 16 * int64_t{DISC_RAW_SECTOR}; // sector 16 of a raw image
constexpr int CUE_MAX_BYTES = 1 << 20;                         // a sheet is a few lines; read at most this
constexpr int CUE_LINE = 1200;
constexpr int CACHE_SECTORS = 32;
constexpr int MAX_DIRS_VISITED = 4096;

const uint8_t SYNC[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The sector reader: one open file, the track record it belongs to, and a run
// of sectors read ahead so that a walk or a copy reads the image in large pieces.
struct SectorReader {
    SDL_RWops *file = nullptr;
    const CueTrack *track = nullptr;
    int64_t cache_first = -1; // file sector of cache[0]
    int cache_count = 0;
    uint8_t cache[CACHE_SECTORS * DISC_RAW_SECTOR];
};
SectorReader reader;

int sector_size(int mode) {
    return mode == DISC_MODE_COOKED ? DISC_USER_SECTOR : DISC_RAW_SECTOR;
}

int user_offset(int mode) {
    if (mode == DISC_MODE_COOKED) return 0;
    return mode == DISC_MODE_RAW2 ? 24 : 16;
}

// File size in sectors of the given size, -1 when the file cannot be opened.
int32_t file_sectors(const char *path, int size) {
    if (!path[0]) return -1;
    SDL_RWops *f = SDL_RWFromFile(path, "rb");
    if (!f) return -1;
    const Sint64 bytes = SDL_RWsize(f);
    SDL_RWclose(f);
    if (bytes < 0) return -1;
    return static_cast<int32_t>(std::min<int64_t>(bytes / size, INT32_MAX));
}

bool copy_text(char *dst, size_t size, const char *src) {
    const size_t n = std::strlen(src);
    if (n >= size) {
        dst[0] = '\0';
        return false;
    }
    std::memcpy(dst, src, n + 1);
    return true;
}

std::filesystem::path fs_path(const char *utf8) {
    return std::filesystem::path(reinterpret_cast<const char8_t *>(utf8));
}

bool ieq(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Position of the extension's '.' (after the last separator), or npos.
size_t extension_dot(const std::string &path) {
    const size_t sep = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
    return dot;
}

uint32_t le32(const uint8_t *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Parses "m:s:f" into a sector number; false when it is not a valid time.
bool parse_msf(const char *text, int32_t *out) {
    int m = 0, s = 0, f = 0;
    if (std::sscanf(text, "%d:%d:%d", &m, &s, &f) != 3) return false;
    if (m < 0 || s < 0 || s >= 60 || f < 0 || f >= 75) return false;
    const int64_t sector = int64_t{m} * 4500 + int64_t{s} * 75 + f;
    if (sector > INT32_MAX) return false;
    *out = static_cast<int32_t>(sector);
    return true;
}

// The line's first word is `word` (in any letter case), followed by white
// space or the end; on a match `line` moves past it and its white space.
bool take_keyword(const char *&line, const char *word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    if (line[n] != '\0' && line[n] != ' ' && line[n] != '\t') return false;
    line += n;
    while (*line == ' ' || *line == '\t') ++line;
    return true;
}

bool starts_with_nocase(const char *text, const char *prefix) {
    for (; *prefix; ++text, ++prefix)
        if (std::toupper(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

bool is_absolute(const std::string &name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

bool path_exists(const std::string &path) {
    std::error_code ec;
    return std::filesystem::exists(fs_path(path.c_str()), ec);
}

// The file in `folder` whose name equals `name` without regard to case (the
// first such name in sorted order), or empty.
std::string find_nocase(const std::string &folder, const std::string &name) {
    std::error_code ec;
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : fs_path(folder.c_str());
    std::filesystem::directory_iterator it(dir, ec), end;
    std::string best;
    for (; !ec && it != end; it.increment(ec)) {
        const std::u8string u8 = it->path().filename().u8string();
        const std::string candidate(u8.begin(), u8.end());
        if (ieq(candidate.c_str(), name.c_str()) && (best.empty() || candidate < best)) best = candidate;
    }
    return best.empty() ? std::string() : folder + best;
}

// Where a FILE name of a sheet in `base` is: the name as written (absolute, or
// relative to the sheet); when that is absent, a name that differs only in
// letter case; then the name's last part beside the sheet (a sheet moved with
// its files). An absent file gives the path as written, which opens nothing.
std::string resolve_cue_file(const std::string &base, const std::string &name) {
    const std::string written = is_absolute(name) ? name : base + name;
    if (path_exists(written)) return written;
    const size_t sep = written.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? std::string() : written.substr(0, sep + 1);
    const std::string leaf = sep == std::string::npos ? written : written.substr(sep + 1);
    std::string found = find_nocase(folder, leaf);
    if (!found.empty()) return found;
    if (folder != base) {
        if (path_exists(base + leaf)) return base + leaf;
        found = find_nocase(base, leaf);
        if (!found.empty()) return found;
    }
    return written;
}

// The file name of a FILE line: between double quotes, or else the text up to
// the last word (the file type), which may hold spaces. Empty when none.
std::string cue_file_name(const char *rest) {
    if (*rest == '"') {
        const char *close = std::strchr(rest + 1, '"');
        return close ? std::string(rest + 1, close) : std::string();
    }
    std::string text(rest);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    const size_t last = text.find_last_of(" \t");
    if (last == std::string::npos) return text;
    text.erase(last);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

void parse_cue_line(const char *line, const std::string &base, std::string &file) {
    while (*line == ' ' || *line == '\t') ++line;
    if (take_keyword(line, "FILE")) {
        const std::string name = cue_file_name(line);
        if (name.empty()) return;
        file = resolve_cue_file(base, name);
        // A path that does not fit opens nothing rather than a shortened, different file.
        if (file.size() >= DISC_PATH_SIZE) file.clear();
    } else if (take_keyword(line, "TRACK")) {
        if (disc_track_count >= DISC_MAX_TRACKS) return;
        int number = 0;
        char type[32] = "";
        std::sscanf(line, "%d %31s", &number, type);
        CueTrack &t = disc_tracks[disc_track_count++];
        copy_text(t.path, sizeof t.path, file.c_str());
        t.number = number;
        t.start = -1;
        t.end = -1;
        if (starts_with_nocase(type, "AUDIO"))
            t.mode = DISC_MODE_AUDIO;
        else if (starts_with_nocase(type, "MODE2"))
            t.mode = DISC_MODE_RAW2;
        else if (ieq(type, "MODE1/2048"))
            t.mode = DISC_MODE_COOKED; // the sheet declares cooked sectors: honour it
        else
            t.mode = DISC_MODE_RAW1;
    } else if (take_keyword(line, "INDEX")) {
        if (disc_track_count == 0) return;
        int index = -1;
        char time[32] = "";
        if (std::sscanf(line, "%d %31s", &index, time) != 2 || index != 1) return;
        int32_t start = 0;
        if (parse_msf(time, &start)) disc_tracks[disc_track_count - 1].start = start;
    }
}

void reader_close() {
    if (reader.file) SDL_RWclose(reader.file);
    reader.file = nullptr;
    reader.track = nullptr;
    reader.cache_first = -1;
    reader.cache_count = 0;
}

// Fills the cache with the run of file sectors starting at `first` (at most up
// to `end`). False when not even the first sector could be read whole.
bool reader_fill(int64_t first, int64_t end, int size) {
    reader.cache_first = -1;
    reader.cache_count = 0;
    const int64_t want = std::min<int64_t>(CACHE_SECTORS, end - first);
    if (want <= 0) return false;
    if (SDL_RWseek(reader.file, first * size, RW_SEEK_SET) < 0) return false;
    const size_t got = SDL_RWread(reader.file, reader.cache, 1, static_cast<size_t>(want * size));
    const int whole = static_cast<int>(got / static_cast<size_t>(size));
    if (whole <= 0) return false;
    reader.cache_first = first;
    reader.cache_count = whole;
    return true;
}

struct SearchState {
    std::vector<uint32_t> visited; // directory extents already entered: a loop is entered once
    int dirs = 0;
};

void find_archives(const CueTrack *track, uint32_t extent, uint32_t size, int depth,
                   IsoEntry slots[DISC_ARCHIVE_SLOTS], SearchState &state) {
    if (depth > DISC_MAX_DEPTH || state.dirs >= MAX_DIRS_VISITED) return;
    if (std::find(state.visited.begin(), state.visited.end(), extent) != state.visited.end()) return;
    state.visited.push_back(extent);
    ++state.dirs;
    std::unique_ptr<IsoEntry[]> list(new (std::nothrow) IsoEntry[DISC_DIR_ENTRIES]);
    if (!list) return;
    const int count = disc_read_dir(track, extent, size, list.get());
    for (int i = 0; i < count; ++i) {
        const IsoEntry &e = list[i];
        if (e.is_dir) {
            if (depth < DISC_MAX_DEPTH) find_archives(track, e.extent, e.size, depth + 1, slots, state);
            continue;
        }
        for (int s = 0; s < DISC_ARCHIVE_SLOTS; ++s)
            if (slots[s].extent == 0 && std::strcmp(e.name, DISC_ARCHIVE_NAMES[s]) == 0) slots[s] = e;
    }
}

} // namespace

bool disc_parse_cue(const char *path) {
    reader_close();
    disc_track_count = 0;
    SDL_RWops *f = SDL_RWFromFile(path, "rb");
    if (!f) return false;
    std::vector<char> text(CUE_MAX_BYTES + 1);
    const size_t got = SDL_RWread(f, text.data(), 1, CUE_MAX_BYTES);
    SDL_RWclose(f);
    text[got] = '\0';

    const std::string p(path);
    const size_t sep = p.find_last_of("/\\");
    const std::string base = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
    std::string file;
    size_t pos = 0;
    if (got >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) pos = 3;
    char line[CUE_LINE];
    while (pos < got) {
        size_t eol = pos;
        while (eol < got && text[eol] != '\n' && text[eol] != '\r' && text[eol] != '\0') ++eol;
        const size_t n = std::min<size_t>(eol - pos, CUE_LINE - 1); // longer lines are cut
        std::memcpy(line, text.data() + pos, n);
        line[n] = '\0';
        parse_cue_line(line, base, file);
        pos = eol + 1;
    }

    for (int i = 0; i < disc_track_count; ++i)
        if (disc_tracks[i].start < 0) disc_tracks[i].start = 0;
    for (int i = 0; i < disc_track_count; ++i) {
        CueTrack &t = disc_tracks[i];
        if (i + 1 < disc_track_count && std::strcmp(disc_tracks[i + 1].path, t.path) == 0)
            t.end = file_sectors(t.path, sector_size(t.mode)) < 0 ? -1 : disc_tracks[i + 1].start;
        else
            t.end = file_sectors(t.path, sector_size(t.mode));
    }
    return disc_track_count > 0;
}

bool disc_open_image(const char *path) {
    reader_close();
    disc_track_count = 0;
    const std::string p(path);
    const size_t dot = extension_dot(p);
    if (dot != std::string::npos && ieq(p.c_str() + dot, ".cue")) {
        disc_parse_cue(path);
    } else {
        const std::string sheet = (dot == std::string::npos ? p : p.substr(0, dot)) + ".cue";
        if (SDL_RWops *f = SDL_RWFromFile(sheet.c_str(), "rb")) {
            SDL_RWclose(f);
            disc_parse_cue(sheet.c_str());
        }
    }
    if (disc_track_count > 0) return true;

    // One image, raw when sector 16 starts with the sync pattern, else cooked.
    if (p.size() >= DISC_PATH_SIZE) return false;
    SDL_RWops *f = SDL_RWFromFile(path, "rb");
    if (!f) return false;
    uint8_t head[16] = {};
    const bool got =
        SDL_RWseek(f, SYNC_OFFSET, RW_SEEK_SET) == SYNC_OFFSET && SDL_RWread(f, head, 1, 16) == 16;
    SDL_RWclose(f);
    CueTrack &t = disc_tracks[0];
    copy_text(t.path, sizeof t.path, path);
    t.number = 1;
    t.start = 0;
    if (got && std::memcmp(head, SYNC, sizeof SYNC) == 0)
        t.mode = head[15] == 2 ? DISC_MODE_RAW2 : DISC_MODE_RAW1;
    else
        t.mode = DISC_MODE_COOKED;
    t.end = file_sectors(path, sector_size(t.mode));
    if (t.end <= 16) return false;
    disc_track_count = 1;
    return true;
}

bool disc_read_user_sector(const CueTrack *track, uint32_t sector, uint8_t *buf) {
    if (!track || track->mode == DISC_MODE_AUDIO || track->start < 0 || track->end < 0) return false;
    const int64_t at = int64_t{track->start} + sector;
    if (at >= track->end) return false; // never read past the track into the next one
    const int size = sector_size(track->mode);
    if (reader.track != track) {
        reader_close();
        reader.file = SDL_RWFromFile(track->path, "rb");
        if (!reader.file) return false;
        reader.track = track;
    }
    if (reader.cache_first < 0 || at < reader.cache_first || at >= reader.cache_first + reader.cache_count)
        if (!reader_fill(at, track->end, size)) return false;
    const uint8_t *raw = reader.cache + (at - reader.cache_first) * size;
    std::memcpy(buf, raw + user_offset(track->mode), DISC_USER_SECTOR);
    return true;
}

void disc_close_reader() {
    reader_close();
}

bool disc_read_volume(const CueTrack *track, IsoVolume *out) {
    uint8_t s[DISC_USER_SECTOR];
    if (!disc_read_user_sector(track, 16, s)) return false;
    if (std::memcmp(s + 1, "CD001", 5) != 0) return false;
    int n = 32;
    while (n > 0 && (s[40 + n - 1] == ' ' || s[40 + n - 1] == '\0')) --n;
    std::memcpy(out->label, s + 40, n);
    out->label[n] = '\0';
    out->root_extent = le32(s + 158);
    out->root_size = le32(s + 166);
    return true;
}

namespace {

// A record whose identifier is the single byte 0: a directory's own "." record.
bool is_self_record(const uint8_t *r) {
    return r[0] >= 34 && r[32] == 1 && r[33] == 0;
}

} // namespace

int disc_read_dir(const CueTrack *track, uint32_t extent, uint32_t size, IsoEntry *entries) {
    uint64_t limit = size; // bytes of the directory's extent that hold its records
    int count = 0;
    uint8_t s[DISC_USER_SECTOR];
    for (uint64_t i = 0; i * DISC_USER_SECTOR < limit && count < DISC_DIR_ENTRIES; ++i) {
        const uint64_t at = uint64_t{extent} + i;
        if (at > UINT32_MAX || !disc_read_user_sector(track, static_cast<uint32_t>(at), s)) break;
        if (is_self_record(s)) {
            // The directory's own record bounds it: a larger size given by its
            // parent never reaches past its extent, and a sector that begins
            // another directory (or a "." naming another extent) ends the walk.
            if (i > 0 || le32(s + 2) != extent) break;
            limit = std::min<uint64_t>(limit, le32(s + 10));
        }
        const int end = static_cast<int>(std::min<uint64_t>(DISC_USER_SECTOR, limit - i * DISC_USER_SECTOR));
        int pos = 0;
        while (pos < end && count < DISC_DIR_ENTRIES) {
            const int len = s[pos];
            if (len == 0) break;
            // A record shorter than its fixed part or running over the extent ends the sector.
            if (len < 34 || pos + len > end) break;
            const uint8_t *r = s + pos;
            pos += len;
            const int id_len = r[32];
            if (33 + id_len > len) continue;
            if (id_len == 1 && (r[33] == 0 || r[33] == 1)) continue;
            IsoEntry &e = entries[count++];
            int n = 0;
            for (; n < id_len && n < DISC_NAME_SIZE - 1 && r[33 + n] != ';' && r[33 + n] != 0; ++n)
                e.name[n] = static_cast<char>(std::toupper(r[33 + n]));
            e.name[n] = '\0';
            e.extent = le32(r + 2);
            e.size = le32(r + 10);
            e.is_dir = (r[25] & 2) ? 1 : 0;
        }
    }
    return count;
}

void disc_find_archives(const CueTrack *track, uint32_t extent, uint32_t size, int depth,
                        IsoEntry slots[DISC_ARCHIVE_SLOTS]) {
    SearchState state;
    find_archives(track, extent, size, depth, slots, state);
}

bool disc_name_is_plain(const char *name) {
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return false;
    for (const char *c = name; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (u < 0x20 || u == 0x7F || u == '/' || u == '\\' || u == ':') return false;
    }
    return true;
}

std::string disc_failure_text(const char *path, const char *reason) {
    // The reason is kept whole; a long path loses its middle, never its file name.
    constexpr size_t ROOM = IMPORT_TEXT_SIZE - 1;
    const std::string tail = std::string(": ") + reason;
    std::string p(path);
    if (p.size() + tail.size() > ROOM) {
        const size_t keep = tail.size() + 3 < ROOM ? ROOM - tail.size() - 3 : 0;
        const size_t head = std::min<size_t>(keep / 3, p.size());
        const size_t back = std::min<size_t>(keep - head, p.size() - head);
        p = p.substr(0, head) + "..." + p.substr(p.size() - back);
    }
    return p + tail;
}

std::string disc_errno_text(const char *path, int err) {
    char reason[128];
    return disc_failure_text(path, plat_strerror(err, reason, sizeof reason));
}

std::string disc_open_reason(const char *path) {
    char reason[128];
    if (!path[0]) return plat_strerror(ENOENT, reason, sizeof reason);
    if (plat_is_dir(path)) return plat_strerror(EISDIR, reason, sizeof reason);
    std::FILE *f = plat_fopen(path, "rb");
    if (!f) return plat_strerror(errno, reason, sizeof reason);
    std::fclose(f);
    return std::string();
}

std::string disc_open_failure(const char *path) {
    const std::string reason = disc_open_reason(path);
    return reason.empty() ? reason : disc_failure_text(path, reason.c_str());
}

std::string disc_read_failure(const CueTrack *track) {
    std::string why = disc_open_failure(track->path);
    return why.empty() ? disc_failure_text(track->path, "the image is cut short") : why;
}

namespace {

void set_why(std::string *why, const std::string &text) {
    if (why) *why = text;
}

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f) std::fclose(f);
    }
};

} // namespace

bool disc_write_file(const CueTrack *track, const IsoEntry *entry, const char *rel, std::string *why) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) {
        set_why(why, disc_errno_text(rel, ENAMETOOLONG));
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> out(plat_fopen(path, "wb"));
    if (!out) {
        set_why(why, disc_errno_text(rel, errno));
        return false;
    }
    uint8_t s[DISC_USER_SECTOR];
    uint64_t remaining = entry->size;
    for (uint64_t at = entry->extent; remaining > 0; ++at) {
        if (disc_import_status.abort.load()) {
            set_why(why, disc_failure_text(rel, "the import was stopped"));
            return false;
        }
        if (at > UINT32_MAX || !disc_read_user_sector(track, static_cast<uint32_t>(at), s)) {
            set_why(why, disc_read_failure(track));
            return false;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, DISC_USER_SECTOR));
        errno = 0;
        if (std::fwrite(s, 1, n, out.get()) != n) {
            set_why(why, disc_errno_text(rel, errno ? errno : EIO));
            return false;
        }
        remaining -= n;
        disc_import_add_progress(static_cast<double>(n));
    }
    errno = 0;
    const int closed = std::fclose(out.release());
    if (closed != 0) {
        set_why(why, disc_errno_text(rel, errno ? errno : EIO));
        return false;
    }
    return true;
}

bool disc_extract_file(const CueTrack *track, const IsoEntry *entry, const char *rel, std::string *why) {
    char final_path[HOME_PATH_SIZE];
    char temp_path[HOME_PATH_SIZE];
    const std::string temp_rel = std::string(rel) + ".part";
    home_path(final_path, sizeof final_path, rel);
    home_path(temp_path, sizeof temp_path, temp_rel.c_str());
    if (!final_path[0] || !temp_path[0]) {
        set_why(why, disc_errno_text(rel, ENAMETOOLONG));
        return false;
    }
    if (!disc_write_file(track, entry, temp_rel.c_str(), why)) {
        if (why && why->compare(0, temp_rel.size() + 1, temp_rel + ":") == 0)
            why->replace(0, temp_rel.size(), rel); // the file's own name
        disc_remove_file(temp_path);
        return false;
    }
    return disc_replace_file(temp_path, final_path, why);
}

bool disc_make_folder(const char *rel, std::string *why) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) {
        set_why(why, disc_errno_text(rel, ENAMETOOLONG));
        return false;
    }
    if (home_make_dirs(path) == 0) return true;
    set_why(why, disc_errno_text(path, errno));
    return false;
}

bool disc_replace_file(const char *temp_path, const char *final_path, std::string *why) {
    std::error_code ec;
    std::filesystem::rename(fs_path(temp_path), fs_path(final_path), ec);
    if (!ec) return true;
    set_why(why, disc_failure_text(final_path, ec.message().c_str()));
    disc_remove_file(temp_path);
    return false;
}

void disc_remove_file(const char *path) {
    std::error_code ec;
    std::filesystem::remove(fs_path(path), ec);
}
