// The reader's settings file on an EPOC handheld ("zevoreader.ini2"): one
// byte of character size, a 16-bit little-endian character count, then the
// name the reader was registered to, single-byte (1252) or UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher {

// The longest name the settings may hold, in characters.
inline constexpr uint16_t kSettingsNameChars = 256;

// The name, ended at its first NUL; empty when the size is not 1 or 2, the
// count is above kSettingsNameChars or the file ends inside the name.
std::u16string readerNameOfSettings(const uint8_t* data, size_t size);

} // namespace launcher
