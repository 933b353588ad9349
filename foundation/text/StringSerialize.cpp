// SerializedString: {u32 byte length L, i32 code page, i32 kind, L bytes} of
// a String's selection, in either byte order. A reader tells the order from
// the kind word: read big-endian, a kind above 0xFFFF can only be little-endian.
#include "foundation/text/String.h"
#include "foundation/text/StringBuffer.h"

#include "foundation/core/Endian.h"

#include <cstdlib>
#include <cstring>

namespace foundation {

namespace {

void writeU32(uint8_t* p, uint32_t v, bool bigEndian)
{
    if (bigEndian)
        writeU32BE(p, v);
    else
        writeU32LE(p, v);
}

constexpr uint32_t HEADER_BYTES = 12;

} // namespace

void String::serialize(uint8_t* buffer, uint32_t& offset, bool bigEndian) const
{
    int32_t start, end;
    clampedRange(start, end);
    const uint32_t n = static_cast<uint32_t>(end - start);
    if (buffer) {
        uint8_t* p = buffer + offset;
        writeU32(p, n, bigEndian);
        writeU32(p + 4, static_cast<uint32_t>(codePage_), bigEndian);
        writeU32(p + 8, static_cast<uint32_t>(kind_), bigEndian);
        uint8_t* out = p + HEADER_BYTES;
        const uint8_t* in = data_ + start;
        if (bigEndian && kind_ == KIND_UTF16) {
            uint32_t i = 0;
            for (; i + 1 < n; i += 2) {
                out[i] = in[i + 1];
                out[i + 1] = in[i];
            }
            if (i < n)
                out[i] = in[i]; // an odd last byte is kept as it is, never left unwritten
        } else if (n > 0) {
            std::memcpy(out, in, n);
        }
    }
    offset += HEADER_BYTES + n;
}

bool String::deserialize(const uint8_t*& data, uint32_t& remaining)
{
    if (!data || remaining < HEADER_BYTES) {
        setError(STRING_ERROR_NULL_DATA);
        return false;
    }
    const bool littleEndian = readU32BE(data + 8) > 0xFFFF;
    auto read = [&](uint32_t at) { return littleEndian ? readU32LE(data + at) : readU32BE(data + at); };
    const uint32_t n = read(0);
    const int32_t codePage = static_cast<int32_t>(read(4));
    const uint32_t kind = read(8);
    // The stated length must fit in what remains, and the kind must be one
    // this type knows; otherwise nothing is consumed.
    if (n > remaining - HEADER_BYTES || n > 0x7FFFFFF0u || kind > KIND_MULTI_BYTE) {
        setError(STRING_ERROR_NULL_DATA);
        return false;
    }
    const uint8_t* bytes = data + HEADER_BYTES;
    data += HEADER_BYTES + n;
    remaining -= HEADER_BYTES + n;

    uint8_t* buffer = nullptr;
    if (n > 0) {
        buffer = allocateTextBuffer(static_cast<size_t>(n) + 2);
        if (!buffer) {
            setError(STRING_ERROR_MEMORY);
            freeBuffer();
            length_ = 0;
            selectAll();
            cursor_ = -1;
            return false;
        }
        if (!littleEndian && kind == KIND_UTF16) {
            uint32_t i = 0;
            for (; i + 1 < n; i += 2) {
                buffer[i] = bytes[i + 1];
                buffer[i + 1] = bytes[i];
            }
            if (i < n)
                buffer[i] = bytes[i];
        } else {
            std::memcpy(buffer, bytes, n);
        }
    }
    takeBuffer(buffer, n, n > 0 ? n + 2 : 0);
    kind_ = static_cast<int32_t>(kind);
    codePage_ = (kind == KIND_UTF16 && codePage == CODE_PAGE_NONE) ? CODE_PAGE_UTF16 : codePage;
    selectAll();
    cursor_ = -1;
    charWidth_ = 0;
    return true;
}

} // namespace foundation
