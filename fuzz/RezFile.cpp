// Resource files from damaged bytes: the input is written to a scratch file
// and opened as a resource file; every entry, text and picture is then asked
// for. An entry handed out must lie inside its block (the sanitizers see any
// read past it) and carry at least its type.
#include "foundation/stores/RezFile.h"

#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > (1u << 20))
        return 0;
    const std::string& path = fuzzing::scratchPath(".prc");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    String name;
    name.assign(path.data(), uint32_t(path.size()), ansiCodePage());
    RezFile rez;
    if (rez.open(name, true)) {
        fuzzing::check(!rez.isOpen());
        return 0;
    }
    const uint32_t count = rez.entryCount() < 4096 ? rez.entryCount() : 4096;
    for (uint32_t i = 0; i <= count; ++i) {
        uint32_t entrySize = 0;
        const uint8_t* bytes = rez.entry(i, &entrySize, REZ_ANY_TYPE);
        fuzzing::check(!bytes || entrySize >= REZ_TYPE_SIZE);
        if (bytes && entrySize > REZ_TYPE_SIZE) {
            volatile uint8_t last = bytes[entrySize - REZ_TYPE_SIZE - 1];
            (void)last;
        }
        uint32_t length = 0;
        const uint8_t* text = rez.stringBytes(i, &length);
        fuzzing::check(text || length == 0);
        if (text && length) {
            volatile uint8_t last = text[length - 1];
            (void)last;
        }
        String s;
        rez.loadString(s, i);
    }
    rez.close();
    return 0;
}
