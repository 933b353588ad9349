// Conversion rows: UTF-16 to UTF-16 swaps the bytes of each unit; any page
// to UTF-16 and UTF-16 to any page go through the foundation converters,
// a single-byte page one byte per unit (positions count units); 1252 to
// 65020 is a byte table. Other pairs are not supported.
#include "reader/engine/decode/TextConversion.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"

#include <cstring>
#include <vector>

namespace engine {

int32_t chooseOutputCodePage(int32_t documentCodePage, int32_t requested)
{
    using namespace foundation;
    if (requested == CODE_PAGE_UTF16 || documentCodePage == CODE_PAGE_UTF16 ||
        (documentCodePage == CODE_PAGE_1252 && requested == CODE_PAGE_BOOK))
        return requested;
    return documentCodePage;
}

uint32_t convertTextBytes(uint8_t* out, uint32_t room, const uint8_t* source, uint32_t length, int32_t from, int32_t to)
{
    using namespace foundation;
    if (!out || !source || length == 0 || length > 0x7FFFFFFF)
        return 0;
    if (from == CODE_PAGE_UTF16 && to == CODE_PAGE_UTF16) {
        if (room < length)
            return 0;
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            uint8_t a = source[i], b = source[i + 1];
            out[i] = b;
            out[i + 1] = a;
        }
        if (length & 1)
            out[length - 1] = source[length - 1];
        return length;
    }
    if (from == CODE_PAGE_1252 && to == CODE_PAGE_BOOK) {
        if (room < length)
            return 0;
        translateBytes(source, out, length, CP1252_TO_BOOK);
        return length;
    }
    if (to == CODE_PAGE_UTF16) {
        // The source may be the output itself: convert through a copy.
        std::vector<uint8_t> copy(source, source + length);
        std::vector<char16_t> units(room / 2 + 1);
        int32_t size = int32_t(room & ~1u);
        if (multiByteToWide(copy.data(), int32_t(length), from, units.data(), size) || size < 0 || uint32_t(size) > room)
            return 0;
        std::memcpy(out, units.data(), uint32_t(size));
        return uint32_t(size);
    }
    if (from == CODE_PAGE_UTF16) {
        // Half a unit converts to nothing.
        if (length < 2)
            return 0;
        std::vector<char16_t> units(length / 2);
        std::memcpy(units.data(), source, units.size() * 2);
        if (kindOfCodePage(to) == KIND_SINGLE_BYTE) {
            // Positions count units: one byte each, nothing composed.
            if (room < units.size() || wideToBytesPerUnit(units.data(), int32_t(units.size()), to, out))
                return 0;
            return uint32_t(units.size());
        }
        int32_t size = int32_t(room);
        if (wideToMultiByte(units.data(), int32_t(units.size() * 2), to, out, size) || size < 0 || uint32_t(size) > room)
            return 0;
        return uint32_t(size);
    }
    return 0;
}

} // namespace engine
