// Code pages: the ANSI page (1252, with our own table for all 256 bytes),
// UTF-8, UTF-16 and the East Asian multi-byte pages through iconv, with the
// Windows size-query and insufficient-buffer rules, and the 1252 <-> UTF-8
// conversion used wherever a narrow text meets the operating system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Code page numbers (Windows values: they are stored in books and files).
enum : uint32_t {
    CP_ACP = 0,       // the ANSI code page, which is 1252 here
    CP_1252 = 1252,
    CP_UTF7 = 65000,
    CP_UTF8 = 65001,
};

// Flags of multiByteToWideChar.
enum : uint32_t {
    MB_PRECOMPOSED = 0x1,        // every page we convert yields precomposed text already
    MB_ERR_INVALID_CHARS = 0x8,  // fail (ERROR_NO_UNICODE_TRANSLATION) on invalid input
};

// Flags of wideCharToMultiByte.
enum : uint32_t {
    WC_DISCARDNS = 0x10,          // with WC_COMPOSITECHECK: drop a mark that does not compose
    WC_SEPCHARS = 0x20,           // with WC_COMPOSITECHECK: convert it on its own (the default)
    WC_DEFAULTCHAR = 0x40,        // with WC_COMPOSITECHECK: the default character for the pair
    WC_ERR_INVALID_CHARS = 0x80,  // UTF-8 only: fail on a lone surrogate
    WC_COMPOSITECHECK = 0x200,    // letter + combining mark -> precomposed letter
    WC_NO_BEST_FIT_CHARS = 0x400, // accepted; we never substitute look-alikes
};

// The ANSI code page (what CP_ACP stands for): 1252.
uint32_t ansiCodePage();

// True when conversions to and from this page are available.
bool isValidCodePage(uint32_t codePage);

// Bytes of codePage -> UTF-16 units. srcLen -1: src is NUL-terminated and the
// terminator is converted and counted. dstLen 0: returns the number of units
// needed and writes nothing. Returns the units written, or 0 with the last
// error: ERROR_INSUFFICIENT_BUFFER (122) when dstLen is too small,
// ERROR_NO_UNICODE_TRANSLATION (1113) for invalid input with
// MB_ERR_INVALID_CHARS, ERROR_INVALID_FLAGS (1004) for unknown flags,
// ERROR_INVALID_PARAMETER (87) for an unknown page or bad arguments.
// Without MB_ERR_INVALID_CHARS invalid UTF-8 gives U+FFFD per maximal bad
// sequence, and an invalid multi-byte character gives '?'.
int multiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen);

// UTF-16 units -> bytes of codePage, with the same length, size-query and
// error rules. A character the page cannot hold becomes defaultChar (first
// byte, or two bytes for a multi-byte page; null: '?') and sets *usedDefault.
// For UTF-8 and UTF-7 defaultChar is ignored and *usedDefault is set false;
// a lone surrogate becomes U+FFFD, or fails with 1113 under
// WC_ERR_INVALID_CHARS.
int wideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, bool* usedDefault);

// One 1252 byte as a UTF-16 unit (every byte has one).
char16_t cp1252ToUnicode(uint8_t byte);
// The 1252 byte of a UTF-16 unit, or -1 when 1252 cannot hold it.
int unicodeToCp1252(char16_t unit);

// At the OS boundary: 1252 text -> UTF-8, and UTF-8 -> 1252 where every
// character 1252 cannot hold (and every invalid byte) becomes '?'.
std::string ansiToUtf8(std::string_view ansi);
std::string utf8ToAnsi(std::string_view utf8);

// UTF-16 path strings <-> OS bytes. Every valid UTF-16 text round-trips, and
// so does every OS name: a byte that is not valid UTF-8 comes back as the
// lone unit U+DC00 + byte, which converts back to that byte. Other lone
// surrogates cannot be named on the OS and become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);
std::u16string utf8ToUtf16(std::string_view text);

} // namespace platform
