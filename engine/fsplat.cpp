#include "engine/fsplat.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <string>

namespace {

std::wstring wide(const char *utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(size_t(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w.data(), n) != n) return {};
    w.resize(size_t(n - 1));
    return w;
}

} // namespace

int fsplat_sync(FILE *file) {
    return _commit(_fileno(file)) == 0 ? 0 : -1;
}

int fsplat_replace(const char *from, const char *to) {
    const std::wstring f = wide(from), t = wide(to);
    if (f.empty() || t.empty()) return -1;
    // rename() on Windows refuses an existing target.
    return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

#else
#include <cerrno>
#include <unistd.h>

int fsplat_sync(FILE *file) {
    if (fsync(fileno(file)) == 0) return 0;
    // A file that cannot be synchronised (a pipe, some special files) keeps
    // what was written after the close all the same.
    return errno == EINVAL || errno == ENOTSUP ? 0 : -1;
}

int fsplat_replace(const char *from, const char *to) {
    return std::rename(from, to) == 0 ? 0 : -1;
}

#endif
