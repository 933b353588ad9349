// Real Windows code pages through the platform converters: a size query
// first, so a missing or short buffer fails with the needed size.
#include "foundation/CodePageSystem.h"

#include "platform/Text.h"

namespace foundation {

// Returns true on failure and false on success. sizeBytes goes in as the buffer's capacity and
// comes back as the bytes written, or as the bytes needed when the buffer is missing or short.
bool systemMultiByteToWide(const uint8_t* bytes, int32_t n, int32_t codePage, char16_t* out,
                           int32_t& sizeBytes)
{
    const auto* src = reinterpret_cast<const char*>(bytes);
    const uint32_t flags = platform::MB_PRECOMPOSED;
    int units = platform::multiByteToWideChar(static_cast<uint32_t>(codePage), flags, src, n, nullptr, 0);
    // The upper bound keeps the doubling below within int32_t. A conversion that yields no units
    // counts as a failure with size 0.
    if (units <= 0 || units > INT32_MAX / 2) {
        sizeBytes = 0;
        return true;
    }
    int32_t needed = units * 2;
    // Five units need 10 bytes, so a buffer of 8 fails and sizeBytes becomes 10.
    if (!out || sizeBytes < needed) {
        sizeBytes = needed;
        return true;
    }
    int written = platform::multiByteToWideChar(static_cast<uint32_t>(codePage), flags, src, n, out, sizeBytes / 2);
    if (written <= 0) {
        sizeBytes = needed;
        return true;
    }
    sizeBytes = written * 2;
    return false;
}

// Keeps the same inverted result and size rules, but count is in UTF-16 units while sizeBytes is
// in bytes of the target page, so nothing is doubled.
bool systemWideToMultiByte(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out,
                           int32_t& sizeBytes)
{
    auto* dst = reinterpret_cast<char*>(out);
    const uint32_t flags = platform::WC_COMPOSITECHECK;
    int needed = platform::wideCharToMultiByte(static_cast<uint32_t>(codePage), flags, units, count, nullptr, 0,
                                               nullptr, nullptr);
    if (needed <= 0) {
        sizeBytes = 0;
        return true;
    }
    if (!out || sizeBytes < needed) {
        sizeBytes = needed;
        return true;
    }
    int written = platform::wideCharToMultiByte(static_cast<uint32_t>(codePage), flags, units, count, dst,
                                                sizeBytes, nullptr, nullptr);
    // A failure in this second pass looks to the caller just like a short buffer.
    if (written <= 0) {
        sizeBytes = needed;
        return true;
    }
    sizeBytes = written;
    return false;
}

} // namespace foundation
