/*
 * Checks the header of the settings bytes against the size at hand, then returns the name as
 * UTF-16 whichever character size it was stored in.
 */
#include "launcher/ReaderSettings.h"

#include "platform/system/Text.h"

#include <algorithm>

namespace launcher {

std::u16string readerNameOfSettings(const uint8_t* data, size_t size)
{
    if (!data || size < 3)
        return {};
    const uint8_t charSize = data[0];
    const uint16_t count = uint16_t(data[1] | (data[2] << 8));
    // The size is at least 3 here, so the subtraction cannot wrap. A count of 5 with two-byte
    // characters needs 10 bytes after the header.
    if ((charSize != 1 && charSize != 2) || count > kSettingsNameChars || size - 3 < size_t(count) * charSize)
        return {};
    const uint8_t* name = data + 3;
    std::u16string out;
    if (charSize == 1) {
        const std::string bytes(reinterpret_cast<const char*>(name), count);
        out = platform::utf8ToUtf16(platform::ansiToUtf8(bytes.substr(0, bytes.find('\0'))));
    } else {
        for (uint16_t i = 0; i < count; ++i)
            out.push_back(char16_t(name[2 * i] | (name[2 * i + 1] << 8)));
        // Without a NUL, find gives npos, which min turns into the length, so nothing is erased.
        out.erase(std::min(out.size(), out.find(u'\0')));
    }
    return out;
}

} // namespace launcher
