// Case-insensitive comparison of names as Windows makes it for the letters
// of the ANSI code page (1252): file names on disk (UTF-8) and registry names
// (1252 bytes) use the same folding, so "Éditions" and "éDITIONS" are equal.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Lower-case form of a 1252 byte; bytes that are not letters are unchanged.
uint8_t foldAnsi(uint8_t c);

// Lower-case form of a code point for the letters 1252 can hold.
char32_t foldCodePoint(char32_t c);

// Compare two 1252 texts without regard to case: <0, 0, >0.
int compareNoCaseAnsi(std::string_view a, std::string_view b);
inline bool equalsNoCaseAnsi(std::string_view a, std::string_view b) { return compareNoCaseAnsi(a, b) == 0; }

// The same for UTF-8 texts (file names on disk); malformed bytes compare as
// themselves.
bool equalsNoCaseUtf8(std::string_view a, std::string_view b);

// Windows wildcard match of a UTF-8 name without regard to case: '*' any run,
// '?' one character; "*.*" matches every name, also names without a dot.
bool matchesPatternNoCase(std::string_view pattern, std::string_view name);

} // namespace platform
