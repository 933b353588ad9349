// Named references are looked up case-sensitively; numeric ones take only
// decimal digits. A code point above U+FFFF is not decodable: neither the
// reference table nor the single-byte text can hold it.
#include "reader/engine/CharacterReference.h"

#include "reader/engine/EntityTable.h"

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

ReferenceResult decodeReference(const uint8_t* text, size_t length, uint8_t out[3], uint8_t& count)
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
        return renderRow(row, out, count);
    }
    if (name[0] != '#' || name.size() < 2)
        return ReferenceResult::Undecodable;
    uint32_t cp = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return ReferenceResult::Undecodable;
        cp = cp * 10 + uint32_t(name[i] - '0');
        if (cp > 0xFFFF)
            return ReferenceResult::Undecodable;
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
