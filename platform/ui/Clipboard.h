// The clipboard: blocks of bytes by format, kept in the process and handed
// to the desktop's clipboard as text when the program runs on a real
// display. Opening, emptying, setting and closing follow the Windows rules
// the programs rely on: one opener at a time, data set only while open.
#pragma once

#include "platform/WindowTypes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// Format numbers kept from Windows.
inline constexpr uint32_t CF_TEXT = 1;        // 1252 text, ended by a zero byte
inline constexpr uint32_t CF_OEMTEXT = 7;     // here also 1252 text
inline constexpr uint32_t CF_UNICODETEXT = 13; // UTF-16LE, ended by a zero unit

// False while another thread has it open.
bool openClipboard(HWND owner);
// Drops every format; false unless the calling thread has it open.
bool emptyClipboard();
// The block becomes the clipboard's data of that format. False, the block
// dropped, unless the calling thread has it open or for format 0.
bool setClipboardData(uint32_t format, std::vector<uint8_t> block);
// A copy of the data of a format while the calling thread has it open.
bool getClipboardData(uint32_t format, std::vector<uint8_t>& out);
bool isClipboardFormatAvailable(uint32_t format);
// Ends the opening; a changed clipboard then goes to the desktop's
// clipboard (its text: Unicode text first, else 1252 text) when there is a
// real display. False when the calling thread did not have it open.
bool closeClipboard();

namespace testing {
// What the clipboard holds in a format, opened or not.
std::optional<std::vector<uint8_t>> clipboardData(uint32_t format);
} // namespace testing

} // namespace platform
