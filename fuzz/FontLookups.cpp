// A font's substitution and positioning tables come from whatever font
// files are installed: the first byte picks the kind of table and whether
// every feature is asked for, the rest is the table. A table read must
// name the same starting glyphs when read twice.
#include "platform/gfx/FontLookups.h"

#include <cstdint>
#include <cstdlib>

#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    using platform::fontTag;
    const bool positioning = (data[0] & 1) != 0;
    const uint32_t some[] = {fontTag("ccmp"), fontTag("liga"), fontTag("calt"), fontTag("mark")};
    const uint32_t none[] = {0};
    const bool all = (data[0] & 2) != 0;
    platform::GlyphSet first, second;
    const bool read = platform::addLookupStarts(data + 1, size - 1, positioning, all ? some : none, all ? 4 : 1, first);
    fuzzing::check(read ==
                   platform::addLookupStarts(data + 1, size - 1, positioning, all ? some : none, all ? 4 : 1, second));
    if (read)
        for (uint32_t g = 0; g < 65536; ++g)
            fuzzing::check(first.has(uint16_t(g)) == second.has(uint16_t(g)));
    return 0;
}
