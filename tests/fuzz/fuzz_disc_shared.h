// What the two disc fuzz targets share: a folder for the image files of one
// run, small ISO 9660 images built record by record (directories, a file of
// each archive name, a loop back to the root), and the walk that a disc
// import makes over an opened track.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "host/disc.h"
#include "tests/fixtures/disc.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace fz {

// Sectors of the small images: root at 18, two folders at 19 and 20, files after.
inline fx::Bytes small_iso() {
    auto dots = [](uint32_t self, uint32_t parent) {
        return std::vector<fx::IsoRecord>{{std::string(1, '\0'), self, 2048, true},
                                          {std::string(1, '\1'), parent, 2048, true}};
    };
    std::vector<fx::IsoRecord> root = dots(18, 18);
    root.push_back({"DATA", 19, 2048, true});
    root.push_back({"LOOP", 18, 2048, true});
    root.push_back({"MAINDAT.KLV;1", 21, 100, false});
    std::vector<fx::IsoRecord> data = dots(19, 18);
    data.push_back({"DEEP", 20, 2048, true});
    data.push_back({"STRDAT.KLV;1", 22, 3000, false});
    std::vector<fx::IsoRecord> deep = dots(20, 19);
    deep.push_back({"SNDDAT.KLV;1", 24, 10, false});
    deep.push_back({"..", 25, 1, false});
    const std::map<uint32_t, fx::Bytes> placed = {
        {18, fx::iso_dir_sector(root)}, {19, fx::iso_dir_sector(data)}, {20, fx::iso_dir_sector(deep)}};
    return fx::iso_build("FUZZ", 18, 2048, placed, 26);
}

// The walk of an import over the first data track: volume, root listing,
// the archive search, and reads at the track's edges.
inline void walk_tracks() {
    FZ_CHECK(disc_track_count >= 0 && disc_track_count <= DISC_MAX_TRACKS);
    uint8_t sector[DISC_USER_SECTOR];
    for (int i = 0; i < disc_track_count && i < 4; ++i) {
        const CueTrack &t = disc_tracks[i];
        // Nothing is read past a track's end.
        if (t.start >= 0 && t.end >= t.start)
            FZ_CHECK(!disc_read_user_sector(&t, uint32_t(t.end - t.start), sector));
        (void)disc_read_user_sector(&t, 0, sector);
        IsoVolume v;
        if (!disc_read_volume(&t, &v)) continue;
        std::vector<IsoEntry> entries(DISC_DIR_ENTRIES);
        const int n = disc_read_dir(&t, v.root_extent, v.root_size, entries.data());
        FZ_CHECK(n >= 0 && n <= DISC_DIR_ENTRIES);
        for (int k = 0; k < n; ++k) {
            FZ_CHECK(std::strlen(entries[size_t(k)].name) < DISC_NAME_SIZE);
            (void)disc_name_is_plain(entries[size_t(k)].name);
        }
        IsoEntry slots[DISC_ARCHIVE_SLOTS] = {};
        disc_find_archives(&t, v.root_extent, v.root_size, 0, slots);
    }
    disc_close_reader();
}

} // namespace fz
