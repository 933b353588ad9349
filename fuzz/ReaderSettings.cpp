// The reader's settings file read back from an EPOC handheld: any bytes give
// a name of at most 256 characters without a NUL, and the checks on size
// and count hold.
#include "fuzz/support/FuzzSupport.h"
#include "launcher/ReaderSettings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string name = launcher::readerNameOfSettings(data, size);
    fuzzing::check(name.size() <= launcher::kSettingsNameChars);
    fuzzing::check(name.find(u'\0') == std::u16string::npos);
    if (!name.empty()) {
        fuzzing::check(size >= 3 && (data[0] == 1 || data[0] == 2));
        const size_t count = size_t(data[1] | (data[2] << 8));
        fuzzing::check(count <= launcher::kSettingsNameChars && size >= 3 + count * data[0]);
    }
    return 0;
}
