// Code pages as the text type knows them: the kind of a Windows code page,
// the pseudo pages of this system (UTF-16, 7-bit text, the books' own page),
// and the byte text <-> UTF-16 conversions that String::convert goes through.
#pragma once

#include <cstdint>

namespace foundation {

// Encoding kinds of a String.
enum : int32_t {
    KIND_UNSET = 0,
    KIND_SINGLE_BYTE = 1,
    KIND_UTF16 = 2,       // little-endian 16-bit units
    KIND_MULTI_BYTE = 3,  // lead and trail bytes
};

// Code page numbers with a meaning of their own here.
enum : int32_t {
    CODE_PAGE_NONE = -1,
    CODE_PAGE_1252 = 1252,
    CODE_PAGE_ASCII7 = 20105, // 7-bit text: only the low 7 bits count
    CODE_PAGE_UTF8 = 65001,
    CODE_PAGE_UTF16 = 65002,  // UTF-16 little-endian text
    CODE_PAGE_BOOK = 65020,   // the books' single-byte page
};

// The system's "ANSI" code page (what GetACP answers on Windows).
int32_t ansiCodePage();

// 3 for the multi-byte pages, 2 for 65002, 0 for -1, else 1.
int32_t kindOfCodePage(int32_t codePage);

// 2 for 932, 936 and 950, else 1.
int32_t maxCharBytes(int32_t codePage);

// One character of multi-byte text: width 1 or 2 and its value (lead << 8 |
// trail for two bytes). False when a lead byte has no trail byte available.
bool decodeMbcsChar(int32_t codePage, const uint8_t* bytes, uint32_t available,
                    int32_t& width, uint32_t& value);

// Difference of the first unequal pair of n bytes taken as signed chars.
int compareSignedBytes(const void* a, const void* b, uint32_t n);

// destination[i] = table[source[i]] for n bytes (source and destination may
// be the same buffer).
void translateBytes(const uint8_t* source, uint8_t* destination, uint32_t n,
                    const uint8_t table[256]);

// UTF-16 unit -> 65020 byte (0x20 for units the page cannot hold).
uint8_t unicodeToBook(char16_t unit);

// Byte text -> UTF-16. sizeBytes: in, the room at out in bytes; out, the
// bytes written or, on failure, the bytes needed. A null out or too little
// room fails with the needed size. Answers TRUE ON FAILURE.
bool multiByteToWide(const uint8_t* bytes, int32_t n, int32_t codePage, char16_t* out,
                     int32_t& sizeBytes);

// UTF-16 -> a single-byte page with exactly one byte for each of the count
// units at out (text whose positions count units): a letter and a combining
// mark stay two bytes, what the page lacks and each half of a surrogate pair
// give '?'. Answers TRUE ON FAILURE (a page that is not single-byte).
bool wideToBytesPerUnit(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out);

// UTF-16 (unitBytes bytes at units) -> byte text, with the same size rules
// (sizeBytes counts output bytes). Answers TRUE ON FAILURE.
bool wideToMultiByte(const char16_t* units, int32_t unitBytes, int32_t codePage, uint8_t* out,
                     int32_t& sizeBytes);

} // namespace foundation
