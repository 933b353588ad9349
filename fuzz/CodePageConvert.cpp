// Book and web texts in any code page: the first byte picks the page and the
// flags, the rest is converted both ways. Conversions never crash, the size
// pass always agrees with the conversion, and a buffer one short fails with
// the insufficient-buffer code.
#include "platform/system/LastError.h"
#include "platform/system/Text.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

namespace {

using fuzzing::check;

constexpr uint32_t kPages[] = {platform::CP_1252, platform::CP_UTF8, platform::CP_UTF7, 932, 936, 949, 950,
                               50220, 51932, 52936};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t page = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
    const bool strict = data[0] & 0x80;
    const char* src = reinterpret_cast<const char*>(data + 1);
    const int len = static_cast<int>(size - 1);

    const uint32_t mbFlags = strict ? uint32_t(platform::MB_ERR_INVALID_CHARS) : 0u;
    int needed = platform::multiByteToWideChar(page, mbFlags, src, len, nullptr, 0);
    if (needed == 0)
        return 0; // strict and invalid: nothing more to check
    std::vector<char16_t> wide(size_t(needed) + 1);
    check(platform::multiByteToWideChar(page, mbFlags, src, len, wide.data(), needed) == needed);
    if (needed > 1) {
        check(platform::multiByteToWideChar(page, mbFlags, src, len, wide.data(), needed - 1) == 0);
        check(platform::getLastError() == platform::ERROR_INSUFFICIENT_BUFFER);
    }

    // Back again, and the raw bytes read as UTF-16 units too.
    std::vector<char16_t> units(wide.begin(), wide.begin() + needed);
    for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(char16_t(data[i] | data[i + 1] << 8));
    const uint32_t wcFlags = strict && page == platform::CP_UTF8 ? uint32_t(platform::WC_ERR_INVALID_CHARS) : 0u;
    bool usedDefault = false;
    int bytes = platform::wideCharToMultiByte(page, wcFlags, units.data(), int(units.size()), nullptr, 0, nullptr,
                                              &usedDefault);
    if (bytes == 0)
        return 0;
    std::vector<char> out(static_cast<size_t>(bytes));
    check(platform::wideCharToMultiByte(page, wcFlags, units.data(), int(units.size()), out.data(), bytes, nullptr,
                                        &usedDefault) == bytes);
    return 0;
}
