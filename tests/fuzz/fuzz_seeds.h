// Seed corpora of the fuzz targets: each target, started with
// -zv_write_seeds=DIR, writes a few valid inputs built by the fixtures there
// and exits before libFuzzer reads its own flags.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/fixtures/bigf.h"
#include "tests/fixtures/tempdir.h"

namespace fz {

using SeedFn = std::function<void(const std::string &name, const fx::Bytes &bytes)>;

// Called from LLVMFuzzerInitialize: when the command line asks for seeds,
// `make` writes them through the callback and the process ends.
inline void seeds_if_asked(int *argc, char ***argv, const std::function<void(const SeedFn &)> &make) {
    constexpr const char *FLAG = "-zv_write_seeds=";
    for (int i = 1; i < *argc; ++i) {
        const char *arg = (*argv)[i];
        if (std::strncmp(arg, FLAG, std::strlen(FLAG)) != 0) continue;
        const std::filesystem::path dir = arg + std::strlen(FLAG);
        std::filesystem::create_directories(dir);
        int written = 0;
        make([&](const std::string &name, const fx::Bytes &bytes) {
            fx::write_file(dir / name, bytes);
            ++written;
        });
        std::printf("wrote %d seeds to %s\n", written, dir.string().c_str());
        std::exit(written > 0 ? 0 : 1);
    }
}

// A failed check of a fuzz target: reported like a crash, so libFuzzer
// keeps the input.
[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
// 64-bit FNV-1a of a byte range, to compare state before and after a call.
inline uint64_t fnv(const void *data, size_t size, uint64_t h = 0xcbf29ce484222325ull) {
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

#define FZ_CHECK(cond)                                                                                       \
    do {                                                                                                     \
        if (!(cond)) fz::fail(#cond);                                                                        \
    } while (0)

} // namespace fz
