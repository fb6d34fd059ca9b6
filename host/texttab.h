// The string-list lookup both front ends share: a u16 count, u16 offsets,
// then zero-ended strings. Plain C++, no SDL.
#pragma once
#include <cstdint>

// String i of a list held in `bytes` (`size` bytes of the entry followed by
// one zero, so a string whose zero is missing ends at the entry's end). ""
// when the list is missing or shorter than 2 bytes, i is negative or not
// below its count, or the offset lies outside the entry.
const char *texttab_string(const char *bytes, uint64_t size, int i);
