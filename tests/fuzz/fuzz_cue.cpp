// Fuzz target of CUE sheets: the input is a sheet, written beside a few
// image files it may name (a raw mode-1 data track, a raw mode-2 one, a
// cooked image and CD audio). The sheet is parsed and opened as an import
// does, and every data track it yields is walked: reads at its edges, the
// volume, the root directory and the archive search.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_disc_shared.h"

namespace {

using fx::Bytes;

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

void write_seeds(const fz::SeedFn &seed) {
    const std::string audio = "  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:10\n";
    seed("one-bin", text("FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                         "  TRACK 02 AUDIO\n    INDEX 01 00:00:30\n"));
    seed("mode2-and-audio", text("FILE \"mode2.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "FILE \"audio.bin\" BINARY\n" +
                                 audio));
    seed("cooked", text("\xEF\xBB\xBF"
                        "FILE \"cooked.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"));
    seed("missing", text("FILE \"none.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 99:59:74\n"));
}

fx::TempDir *dir = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    dir = new fx::TempDir;
    const Bytes iso = fz::small_iso();
    Bytes game = fx::wrap_raw(iso, 1);
    const Bytes tail(30 * 2352, 0x5A); // an audio track after the data in the same file
    game.insert(game.end(), tail.begin(), tail.end());
    fx::write_file(*dir / "game.bin", game);
    fx::write_file(*dir / "mode2.bin", fx::wrap_raw(iso, 2));
    fx::write_file(*dir / "cooked.iso", iso);
    fx::write_file(*dir / "audio.bin", Bytes(20 * 2352, 0x11));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto sheet = *dir / "sheet.cue";
    fx::write_file(sheet, Bytes(data, data + size));
    if (disc_parse_cue(sheet.c_str())) fz::walk_tracks();
    if (disc_open_image(sheet.c_str())) fz::walk_tracks();
    disc_close_reader();
    return 0;
}
