// Disc images: CUE sheets and single images resolved into a track table,
// 2048-byte user-data reads from raw or cooked sectors, ISO 9660 directories,
// the PC archive search and file copies into the home folder.
#pragma once
#include <cstdint>
#include <string>

// Sector modes of a track.
constexpr int DISC_MODE_AUDIO = 0;
constexpr int DISC_MODE_RAW1 = 1;   // 2352-byte sectors, user data at +16
constexpr int DISC_MODE_RAW2 = 2;   // 2352-byte sectors, user data at +24
constexpr int DISC_MODE_COOKED = 3; // 2048-byte sectors

constexpr int DISC_RAW_SECTOR = 2352;
constexpr int DISC_USER_SECTOR = 2048;
constexpr int DISC_MAX_TRACKS = 99;
constexpr int DISC_PATH_SIZE = 1024;
constexpr int DISC_NAME_SIZE = 64;
constexpr int DISC_DIR_ENTRIES = 512;
constexpr int DISC_ARCHIVE_SLOTS = 5;
constexpr int DISC_MAX_DEPTH = 8; // directories found at this level are not entered

struct CueTrack {
    char path[DISC_PATH_SIZE]; // the file that holds the track
    int32_t number;            // track number from the sheet (1 for a single image)
    int32_t mode;              // DISC_MODE_*
    int32_t start;             // first sector of the track within its file
    int32_t end;               // first sector after the track; -1 when the file cannot be opened
};

struct IsoEntry {
    char name[DISC_NAME_SIZE]; // upper case, cut before ";"
    uint32_t extent;
    uint32_t size;
    uint8_t is_dir;
};

// The track table of the image being read, rebuilt for each image.
extern CueTrack disc_tracks[DISC_MAX_TRACKS];
extern int disc_track_count;

// Archive names of the PC CD, in slot order.
extern const char *const DISC_ARCHIVE_NAMES[DISC_ARCHIVE_SLOTS];

// Parses a CUE sheet into the track table; true when at least one track was found.
bool disc_parse_cue(const char *path);

// Resolves an image (a CUE sheet, an image with a sheet beside it, or a single
// raw or cooked image) into the track table. False when no track was found or
// a single image has 16 sectors or fewer.
bool disc_open_image(const char *path);

// Reads the 2048 user-data bytes of a sector of a data track. False unless all
// 2048 bytes were read from within the track.
bool disc_read_user_sector(const CueTrack *track, uint32_t sector, uint8_t *buf);

// Closes the sector reader's file.
void disc_close_reader();

// Lists a directory into entries (room for DISC_DIR_ENTRIES); returns the count.
int disc_read_dir(const CueTrack *track, uint32_t extent, uint32_t size, IsoEntry *entries);

// Searches the directory at the given depth (0 = root) and those below it for
// the archive names, filling empty slots; the first occurrence depth-first wins.
void disc_find_archives(const CueTrack *track, uint32_t extent, uint32_t size, int depth,
                        IsoEntry slots[DISC_ARCHIVE_SLOTS]);

// Copies a file to home + rel (written to a temporary name, renamed into place
// when complete). Adds the bytes written to the import's progress and stops at
// its abort flag. True when the whole file was written; otherwise *why (when
// given) is the detail line that says what failed: "<path>: <reason>".
bool disc_extract_file(const CueTrack *track, const IsoEntry *entry, const char *rel,
                       std::string *why = nullptr);

// Writes a file's whole content to home + rel itself (the caller chooses a
// temporary name and renames it); the same progress, abort and *why as above.
bool disc_write_file(const CueTrack *track, const IsoEntry *entry, const char *rel, std::string *why);

// True when a file name from a disc may be used as a file name in the home
// folder: not empty, no separator or drive colon, no "..", no control character.
bool disc_name_is_plain(const char *name);

// Primary volume descriptor of a data track.
struct IsoVolume {
    char label[33]; // bytes 40-71, trailing spaces removed
    uint32_t root_extent;
    uint32_t root_size;
};
bool disc_read_volume(const CueTrack *track, IsoVolume *out);

// Home-folder helpers of the import: create home + rel with every missing
// parent (an existing folder is no error); rename a finished temporary file
// into place (on failure the temporary file is removed); remove a file. The
// last two take full paths. On failure *why (when given) says what failed.
bool disc_make_folder(const char *rel, std::string *why = nullptr);
bool disc_replace_file(const char *temp_path, const char *final_path, std::string *why = nullptr);
void disc_remove_file(const char *path);

// Detail lines of failures, at most 159 characters: "<path>: <reason>" with
// the reason kept whole and a long path shortened in its middle; the same with
// the system's text for an errno value; why a file cannot be opened for reading
// (empty when it can), with and without the path; why sectors of a track
// could not be read.
std::string disc_failure_text(const char *path, const char *reason);
std::string disc_errno_text(const char *path, int err);
std::string disc_open_failure(const char *path);
std::string disc_open_reason(const char *path);
std::string disc_read_failure(const CueTrack *track);
