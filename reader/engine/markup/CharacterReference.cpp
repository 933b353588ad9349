// Named references are looked up case-sensitively. In single-byte text
// numeric ones take only decimal digits and a code point above U+FFFF is not
// decodable: the single-byte text cannot hold it. UTF-8 text holds every
// character, so there a reference is its character's UTF-8 bytes.
#include "reader/engine/markup/CharacterReference.h"

#include "reader/engine/markup/EntityTable.h"

#include "foundation/text/CharTables.h"

#include <string_view>

namespace engine {

namespace {

// The letters and digits of the scanner's classes ('_' and ':' included), so
// a reference in a value ends where the same reference in text ends.
bool isNameByte(uint8_t b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':';
}

ReferenceResult renderRow(uint16_t row, uint8_t out[3], uint8_t& count)
{
    const EntityCode& e = entityCode(row);
    count = e.count;
    for (uint8_t i = 0; i < e.count; ++i)
        out[i] = e.bytes[i];
    return count ? ReferenceResult::Bytes : ReferenceResult::Nothing;
}

ReferenceResult renderUtf8(uint32_t cp, uint8_t out[REFERENCE_BYTES], uint8_t& count)
{
    // A soft hyphen and the zero-width joiners and marks are no text here,
    // as they are none in single-byte text.
    if (cp == 0xAD || (cp >= 0x200C && cp <= 0x200F))
        return ReferenceResult::Nothing;
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return ReferenceResult::Undecodable;
    if ((cp >= 9 && cp <= 13) || cp == 32) {
        out[0] = 0x20;
        count = 1;
    } else if (cp < 0x80) {
        out[0] = uint8_t(cp);
        count = 1;
    } else if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        count = 2;
    } else if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        count = 3;
    } else {
        out[0] = uint8_t(0xF0 | (cp >> 18));
        out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (cp & 0x3F));
        count = 4;
    }
    return ReferenceResult::Bytes;
}

// A numeric reference's code point; false when it is not one. Hexadecimal
// forms only where asked.
bool numericCodePoint(std::string_view name, bool hexadecimal, uint32_t limit, uint32_t& cp)
{
    cp = 0;
    size_t i = 1;
    uint32_t base = 10;
    if (hexadecimal && name.size() > 2 && (name[1] == 'x' || name[1] == 'X')) {
        base = 16;
        i = 2;
    }
    for (; i < name.size(); ++i) {
        const int digit = base == 16 ? foundation::hexDigitValue(uint8_t(name[i]))
                                     : (name[i] >= '0' && name[i] <= '9' ? name[i] - '0' : -1);
        if (digit < 0)
            return false;
        cp = cp * base + uint32_t(digit);
        if (cp > limit)
            return false;
    }
    return true;
}

} // namespace

size_t referenceLength(const uint8_t* text, size_t length)
{
    if (length == 0 || text[0] != '&')
        return 0;
    size_t i = 1;
    while (i < length && (text[i] == '#' || isNameByte(text[i])))
        ++i;
    if (i < length && text[i] == ';')
        ++i;
    return i;
}

ReferenceResult decodeReference(const uint8_t* text, size_t length, uint8_t out[REFERENCE_BYTES], uint8_t& count,
                                bool utf8)
{
    count = 0;
    if (length < 2 || text[0] != '&')
        return ReferenceResult::Undecodable;
    std::string_view name((const char*)text + 1, length - 1);
    if (name.back() == ';')
        name.remove_suffix(1);
    if (name.empty())
        return ReferenceResult::Undecodable;
    if (name.find('#') == std::string_view::npos) {
        uint16_t row = lookupEntityName(name);
        if (!row)
            return ReferenceResult::Undecodable;
        if (utf8)
            return renderUtf8(entityCode(row).codePoint, out, count);
        return renderRow(row, out, count);
    }
    if (name[0] != '#' || name.size() < 2)
        return ReferenceResult::Undecodable;
    uint32_t cp = 0;
    if (!numericCodePoint(name, utf8, utf8 ? 0x10FFFF : 0xFFFF, cp))
        return ReferenceResult::Undecodable;
    if (utf8) {
        // Pages in UTF-8 still write 128-159 for the characters 1252 has there.
        if (cp >= 0x80 && cp <= 0x9F)
            cp = unicodeOf1252(uint8_t(cp));
        return renderUtf8(cp, out, count);
    }
    if (uint16_t row = entityForCodePoint(cp))
        return renderRow(row, out, count);
    uint8_t byte = cp < 256 ? uint8_t(cp) : unicodeTo1252(cp);
    if ((cp >= 9 && cp <= 13) || cp == 32) {
        byte = 0x20;
    } else if (byte == 0x20) {
        return ReferenceResult::Undecodable;
    }
    out[0] = byte;
    count = 1;
    return ReferenceResult::Bytes;
}

} // namespace engine
