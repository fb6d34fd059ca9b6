/*
 * Finds a string by index through little-endian u16 offsets counted from the entry's start, and
 * answers an empty string rather than null on failure.
 */
#include "host/texttab.h"

const char *texttab_string(const char *bytes, uint64_t size, int i) {
    if (!bytes || size < 2 || i < 0) return "";
    const auto *b = reinterpret_cast<const uint8_t *>(bytes);
    const int n = b[0] | b[1] << 8;
    if (i >= n) return "";
    const uint64_t at = 2 + 2 * uint64_t(i);
    if (at + 2 > size) return ""; // the offset itself lies past the entry
    const uint32_t offset = uint32_t(b[at] | b[at + 1] << 8);
    return offset < size ? bytes + offset : "";
}
