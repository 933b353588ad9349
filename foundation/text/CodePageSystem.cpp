// Real Windows code pages through the platform converters. A caller with a
// buffer gets one conversion; only a missing or short buffer costs the size
// query that reports what is needed.
#include "foundation/text/CodePageSystem.h"

#include "platform/system/Text.h"

namespace foundation {

// Fits the platform converters to the convention that true means failure and sizeBytes carries the
// size both ways. The two sized wrappers convert straight into the caller's buffer, and only if
// that yields nothing do they call again without a buffer to measure. Callers settle empty text
// and page -1 beforehand, because a result of 0 counts as failure here.
bool systemMultiByteToWide(const uint8_t* bytes, int32_t n, int32_t codePage, char16_t* out,
                           int32_t& sizeBytes)
{
    const auto* src = reinterpret_cast<const char*>(bytes);
    const uint32_t page = static_cast<uint32_t>(codePage);
    const uint32_t flags = platform::MB_PRECOMPOSED;
    // sizeBytes counts bytes but the converter counts units, so 9 bytes of room are offered as 4
    // units and 1 byte as none.
    if (out && sizeBytes >= 2) {
        int written = platform::multiByteToWideChar(page, flags, src, n, out, sizeBytes / 2);
        if (written > 0) {
            sizeBytes = written * 2;
            return false;
        }
    }
    int units = platform::multiByteToWideChar(page, flags, src, n, nullptr, 0);
    // A size of 0 means that not even the measuring call worked, or that the byte count would
    // overflow.
    sizeBytes = (units <= 0 || units > INT32_MAX / 2) ? 0 : units * 2;
    return true;
}

bool systemWideToMultiByte(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out,
                           int32_t& sizeBytes)
{
    auto* dst = reinterpret_cast<char*>(out);
    const uint32_t page = static_cast<uint32_t>(codePage);
    const uint32_t flags = platform::WC_COMPOSITECHECK;
    if (out && sizeBytes >= 1) {
        int written = platform::wideCharToMultiByte(page, flags, units, count, dst, sizeBytes, nullptr, nullptr);
        if (written > 0) {
            sizeBytes = written;
            return false;
        }
    }
    int needed = platform::wideCharToMultiByte(page, flags, units, count, nullptr, 0, nullptr, nullptr);
    sizeBytes = needed <= 0 ? 0 : needed;
    return true;
}

int32_t systemWideToBytesAsTheyStand(const char16_t* units, int32_t count, int32_t codePage, uint8_t* out)
{
    const int written = platform::wideCharToMultiByte(static_cast<uint32_t>(codePage), 0, units, count,
                                                      reinterpret_cast<char*>(out), count, "?", nullptr);
    return written < 0 ? 0 : written;
}

} // namespace foundation
