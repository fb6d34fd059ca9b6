// Disc images: CUE sheets, raw and cooked sectors, ISO 9660 directories and
// file copies. Everything read from an image is checked before use.
#include "host/disc.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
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

void parse_cue_line(const char *line, const std::string &base, std::string &file) {
    while (*line == ' ' || *line == '\t') ++line;
    if (std::strncmp(line, "FILE", 4) == 0) {
        const char *open = std::strchr(line, '"');
        const char *close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!close) return;
        file = base + std::string(open + 1, close);
        // A path that does not fit opens nothing rather than a shortened, different file.
        if (file.size() >= DISC_PATH_SIZE) file.clear();
    } else if (std::strncmp(line, "TRACK", 5) == 0) {
        if (disc_track_count >= DISC_MAX_TRACKS) return;
        int number = 0;
        char type[32] = "";
        std::sscanf(line + 5, "%d %31s", &number, type);
        CueTrack &t = disc_tracks[disc_track_count++];
        copy_text(t.path, sizeof t.path, file.c_str());
        t.number = number;
        t.start = -1;
        t.end = -1;
        if (std::strncmp(type, "AUDIO", 5) == 0)
            t.mode = DISC_MODE_AUDIO;
        else if (std::strncmp(type, "MODE2", 5) == 0)
            t.mode = DISC_MODE_RAW2;
        else if (std::strcmp(type, "MODE1/2048") == 0)
            t.mode = DISC_MODE_COOKED; // the sheet declares cooked sectors: honour it
        else
            t.mode = DISC_MODE_RAW1;
    } else if (std::strncmp(line, "INDEX", 5) == 0) {
        if (disc_track_count == 0) return;
        int index = -1;
        char time[32] = "";
        if (std::sscanf(line + 5, "%d %31s", &index, time) != 2 || index != 1) return;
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

int disc_read_dir(const CueTrack *track, uint32_t extent, uint32_t size, IsoEntry *entries) {
    const uint64_t sectors = (uint64_t{size} + DISC_USER_SECTOR - 1) / DISC_USER_SECTOR;
    int count = 0;
    uint8_t s[DISC_USER_SECTOR];
    for (uint64_t i = 0; i < sectors && count < DISC_DIR_ENTRIES; ++i) {
        const uint64_t at = uint64_t{extent} + i;
        if (at > UINT32_MAX || !disc_read_user_sector(track, static_cast<uint32_t>(at), s)) break;
        int pos = 0;
        while (pos < DISC_USER_SECTOR && count < DISC_DIR_ENTRIES) {
            const int len = s[pos];
            if (len == 0) break;
            // A record shorter than its fixed part or running over the sector ends the sector.
            if (len < 34 || pos + len > DISC_USER_SECTOR) break;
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

bool disc_extract_file(const CueTrack *track, const IsoEntry *entry, const char *rel) {
    char final_path[HOME_PATH_SIZE];
    char temp_path[HOME_PATH_SIZE];
    const std::string temp_rel = std::string(rel) + ".part";
    home_path(final_path, sizeof final_path, rel);
    home_path(temp_path, sizeof temp_path, temp_rel.c_str());
    if (!final_path[0] || !temp_path[0]) return false;
    SDL_RWops *out = SDL_RWFromFile(temp_path, "wb");
    if (!out) return false;

    bool ok = true;
    uint8_t s[DISC_USER_SECTOR];
    uint64_t remaining = entry->size;
    for (uint64_t at = entry->extent; remaining > 0; ++at) {
        if (disc_import_status.abort.load() || at > UINT32_MAX ||
            !disc_read_user_sector(track, static_cast<uint32_t>(at), s)) {
            ok = false;
            break;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, DISC_USER_SECTOR));
        if (SDL_RWwrite(out, s, 1, n) != n) {
            ok = false;
            break;
        }
        remaining -= n;
        disc_import_status.done.store(disc_import_status.done.load() + static_cast<double>(n));
    }
    if (SDL_RWclose(out) != 0) ok = false;

    if (ok) return disc_replace_file(temp_path, final_path);
    disc_remove_file(temp_path);
    return false;
}

void disc_make_folder(const char *rel) {
    char path[HOME_PATH_SIZE];
    home_path(path, sizeof path, rel);
    if (!path[0]) return;
    std::error_code ec;
    std::filesystem::create_directory(fs_path(path), ec);
}

bool disc_replace_file(const char *temp_path, const char *final_path) {
    std::error_code ec;
    std::filesystem::rename(fs_path(temp_path), fs_path(final_path), ec);
    if (!ec) return true;
    disc_remove_file(temp_path);
    return false;
}

void disc_remove_file(const char *path) {
    std::error_code ec;
    std::filesystem::remove(fs_path(path), ec);
}
