// Code-page rules of the text type and the conversions between byte text and
// UTF-16. The pseudo pages 20105 and 65020 are converted here by their own
// rules; every real Windows code page goes to the platform's converters.
#include "foundation/text/CodePage.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePageSystem.h"
#include "platform/system/Text.h"

#include <cstring>
#include <string>

namespace foundation {

// Sorts code pages into the kinds a String works with and converts byte text to UTF-16 and back.
// multiByteToWide and wideToMultiByte check their arguments, handle 20105 and 65020 in loops of
// their own, and pass other pages to the system wrappers, with -1 replaced by the ANSI page first.
// Both use sizeBytes in both directions, so a caller can ask for the size with a null out and then
// call again. wideToBytesPerUnit instead keeps text positions equal to unit positions and reports
// no size.
int32_t ansiCodePage()
{
    return static_cast<int32_t>(platform::ansiCodePage());
}

// A number that is not listed counts as single-byte, which is how 20105 and 65020 get their kind.
int32_t kindOfCodePage(int32_t codePage)
{
    switch (codePage) {
    case 932: case 936: case 949: case 950:
    case 50220: case 51932: case 52936: case 65000: case 65001:
        return KIND_MULTI_BYTE;
    case CODE_PAGE_UTF16:
        return KIND_UTF16;
    case CODE_PAGE_NONE:
        return KIND_UNSET;
    default:
        return KIND_SINGLE_BYTE;
    }
}

int32_t maxCharBytes(int32_t codePage)
{
    return (codePage == 932 || codePage == 936 || codePage == 950) ? 2 : 1;
}

static bool isMbcsLead(int32_t codePage, uint8_t b)
{
    // The open-ended tests for 936 and 950 below would otherwise take 0xFF as a lead byte.
    if (b == 0xFF)
        return false;
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: return b >= 0xA1;
    case 950: return b >= 0x81;
    default: return false;
    }
}

bool decodeMbcsChar(int32_t codePage, const uint8_t* bytes, uint32_t available, int32_t& width,
                    uint32_t& value)
{
    if (!bytes || available == 0)
        return false;
    if (!isMbcsLead(codePage, bytes[0])) {
        width = 1;
        value = bytes[0];
        return true;
    }
    // In 932 the bytes 0x82 0xA0 give width 2 and value 0x82A0; 0x82 alone fails here and leaves
    // width and value untouched.
    if (available < 2)
        return false;
    width = 2;
    value = static_cast<uint32_t>(bytes[0]) << 8 | bytes[1];
    return true;
}

// Bytes from 0x80 up sort before ASCII: 0xE9 counts as -23, so against 'a' (97) the answer is
// -120.
int compareSignedBytes(const void* a, const void* b, uint32_t n)
{
    const auto* pa = static_cast<const signed char*>(a);
    const auto* pb = static_cast<const signed char*>(b);
    for (uint32_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return pa[i] - pb[i];
    return 0;
}

void translateBytes(const uint8_t* source, uint8_t* destination, uint32_t n, const uint8_t table[256])
{
    for (uint32_t i = 0; i < n; ++i)
        destination[i] = table[source[i]];
}

uint8_t unicodeToBook(char16_t unit)
{
    // These units have the same number in the page. Units 0x80 to 0x9F must go through the table,
    // because the page gives those bytes other characters.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<uint8_t>(unit);
    return lookupCharMap(unit, UTF16_TO_BOOK, UTF16_TO_BOOK_COUNT);
}

static char16_t bookToUnit(uint8_t b)
{
    return (b >= 0x80 && b <= 0x9F) ? BOOK_HIGH_TO_UTF16[b - 0x80] : static_cast<char16_t>(b);
}

bool multiByteToWide(const uint8_t* bytes, int32_t n, int32_t codePage, char16_t* out, int32_t& sizeBytes)
{
    // A size of 0 together with true tells the caller that a larger buffer will not help.
    if (n < 0 || (n > 0 && !bytes)) {
        sizeBytes = 0;
        return true;
    }
    if (codePage == CODE_PAGE_ASCII7 || codePage == CODE_PAGE_BOOK) {
        // Keeps n * 2 below from overflowing.
        if (n > INT32_MAX / 2) {
            sizeBytes = 0;
            return true;
        }
        int32_t needed = n * 2;
        if (!out || sizeBytes < needed) {
            sizeBytes = needed;
            return true;
        }
        for (int32_t i = 0; i < n; ++i)
            out[i] = codePage == CODE_PAGE_ASCII7 ? static_cast<char16_t>(bytes[i] & 0x7F) : bookToUnit(bytes[i]);
        sizeBytes = needed;
        return false;
    }
    // systemMultiByteToWide takes a written count of 0 as failure, so empty text has to succeed
    // here.
    if (n == 0) {
        sizeBytes = 0;
        return false;
    }
    return systemMultiByteToWide(bytes, n, codePage == CODE_PAGE_NONE ? ansiCodePage() : codePage, out,
                                 sizeBytes);
}

bool wideToMultiByte(const char16_t* units, int32_t unitBytes, int32_t codePage, uint8_t* out, int32_t& sizeBytes)
{
    if (unitBytes < 0 || (unitBytes > 0 && !units)) {
        sizeBytes = 0;
        return true;
    }
    // An odd last byte is dropped: 5 bytes give 2 units.
    int32_t count = unitBytes / 2;
    if (codePage == CODE_PAGE_ASCII7 || codePage == CODE_PAGE_BOOK) {
        if (!out || sizeBytes < count) {
            sizeBytes = count;
            return true;
        }
        // The 7-bit page masks and does not substitute, so 0x00E9 becomes 0x69, an 'i'.
        for (int32_t i = 0; i < count; ++i)
            out[i] = codePage == CODE_PAGE_ASCII7 ? static_cast<uint8_t>(units[i] & 0x7F) : unicodeToBook(units[i]);
        sizeBytes = count;
        return false;
    }
    if (count == 0) {
        sizeBytes = 0;
        return false;
    }
    return systemWideToMultiByte(units, count, codePage == CODE_PAGE_NONE ? ansiCodePage() : codePage, out,
                                 sizeBytes);
}

bool wideToBytesPerUnit(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out)
{
    if (count < 0 || (count > 0 && (!units || !out)))
        return true;
    // This must come before the kind test, since -1 itself is KIND_UNSET and would be refused.
    if (codePage == CODE_PAGE_NONE)
        codePage = ansiCodePage();
    if (kindOfCodePage(codePage) != KIND_SINGLE_BYTE)
        return true;
    if (count == 0)
        return false;
    if (codePage == CODE_PAGE_ASCII7 || codePage == CODE_PAGE_BOOK) {
        int32_t size = count;
        return wideToMultiByte(units, count * 2, codePage, out, size);
    }
    // The mask keeps the top five bits, so one test covers 0xD800 to 0xDFFF, high and low halves
    // alike.
    const auto isSurrogate = [](char16_t u) { return (u & 0xF800) == 0xD800; };
    // Surrogate halves first become '?' each (the converter would give a
    // pair one '?').
    const char16_t* source = units;
    std::u16string halves;
    for (int32_t i = 0; i < count; ++i) {
        // The copy is made at the first surrogate only; a non-empty halves then tells that source
        // must point to it.
        if (isSurrogate(units[i])) {
            if (halves.empty())
                halves.assign(units, size_t(count));
            halves[size_t(i)] = u'?';
        }
    }
    if (!halves.empty())
        source = halves.data();
    // Only a total of exactly count bytes is taken as one byte for each unit. Another total, 0 on
    // failure included, leads to the loop below, which overwrites out from its start.
    if (systemWideToBytesAsTheyStand(source, count, codePage, out) == count)
        return false;
    // A page whose converter joins or splits units: one unit at a time.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t byte[4];
        // An answer other than one byte becomes '?', so each position of out is filled and the
        // positions still match the units.
        out[i] = systemWideToBytesAsTheyStand(source + i, 1, codePage, byte) == 1 ? byte[0] : uint8_t('?');
    }
    return false;
}

} // namespace foundation
