// Fuzz target of the headless command-script parser: the input is a script
// file. Its lines are parsed one by one as the loader cuts them, and a
// script whose lines all parse quietly is loaded from a file too; both must
// give the same commands.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/eng.h"
#include "engine/trace.h"
#include "tests/fixtures/bigf.h"
#include "tests/fixtures/tempdir.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

using fx::Bytes;

void write_seeds(const fz::SeedFn &seed) {
    seed("commands", fx::bytes_of("# select two, order a move, smart order\n"
                                  "C 5 0 27 02005602550200\n"
                                  "C 6 0 31 0a000a00ffff0300\n"
                                  "C 20 0 27 01005602\n"
                                  "C 21 0 40 0a001800ffff\n"));
    seed("blanks",
         fx::bytes_of("C\t0 1 41\r\n\n# comment\nC -3 7 36 20000000 trailing\nX 1 2 3\nC 2147483647 0 "
                      "39 0\nC 1 0 35 0123456789abcdefABCDEF\n"));
    std::string long_payload = "C 9 0 35 ";
    for (int i = 0; i < 140; ++i) long_payload += "a5";
    seed("long-payload", fx::bytes_of(long_payload + "\n"));
    seed("refused", fx::bytes_of("C 1 0\nC x 0 27\nC 1 0 27 zz\nC 99999999999 0 27\n"));
}

// The lines as the loader cuts them: up to each line end, an over-long line
// flagged, a last line without its line end kept unless empty.
struct Line {
    std::string text;
    bool too_long;
};
std::vector<Line> split(const uint8_t *data, size_t size) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        const size_t n = end - at;
        lines.push_back({std::string(reinterpret_cast<const char *>(data + at),
                                     n < size_t(SCRIPT_LINE_MAX) ? n : size_t(SCRIPT_LINE_MAX)),
                         n > size_t(SCRIPT_LINE_MAX)});
        at = end + 1;
    }
    return lines;
}

std::filesystem::path *script_path = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fz::seeds_if_asked(argc, argv, write_seeds);
    static fx::TempDir dir;
    script_path = new std::filesystem::path(dir / "script");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<PlayerCommand> parsed;
    bool quiet = true; // no line the loader would report on standard error
    for (const Line &line : split(data, size)) {
        if (line.too_long) {
            quiet = quiet && line.text[0] != 'C';
            continue;
        }
        PlayerCommand c;
        std::memset(&c, 0x5A, sizeof c);
        const char *why = nullptr;
        switch (trace_parse_script_line(line.text.c_str(), c, &why)) {
        case SCRIPT_LINE_COMMAND:
            FZ_CHECK(why == nullptr);
            FZ_CHECK(c.length >= 0 && c.length <= CMD_PAYLOAD_MAX);
            for (int32_t i = c.length; i < CMD_PAYLOAD_MAX; ++i) FZ_CHECK(c.payload[i] == 0);
            parsed.push_back(c);
            break;
        case SCRIPT_LINE_REFUSED:
            FZ_CHECK(why != nullptr);
            quiet = false;
            break;
        case SCRIPT_LINE_SKIPPED:
            FZ_CHECK(line.text[0] != 'C');
            break;
        default:
            fz::fail("unknown line result");
        }
    }
    if (!quiet) return 0;
    fx::write_file(*script_path, Bytes(data, data + size));
    FZ_CHECK(trace_load_script(script_path->c_str()) == 0);
    FZ_CHECK(command_script.entries.size() == parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i)
        FZ_CHECK(std::memcmp(&command_script.entries[i], &parsed[i], sizeof parsed[i]) == 0);
    return 0;
}
