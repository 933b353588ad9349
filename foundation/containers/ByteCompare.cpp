// Comparisons over bytes and the code-to-byte table look-up.
#include "foundation/containers/ByteCompare.h"

namespace foundation {

int compareBytes(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength)
{
    uint32_t common = aLength < bLength ? aLength : bLength;
    for (uint32_t i = 0; i < common; ++i) {
        // Unsigned comparison puts 0x80 above 0x7F.
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    if (aLength == bLength)
        return 0;
    return aLength < bLength ? -1 : 1;
}

int compareCollated(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength, const uint8_t* table)
{
    uint32_t i = 0;
    uint32_t j = 0;
    for (;;) {
        // Ignored bytes are skipped before testing for the end, so trailing ones cannot make a
        // text longer. If '-' has value 0, "re-do" and "redo" compare equal.
        while (i < aLength && table[a[i]] == 0)
            ++i;
        while (j < bLength && table[b[j]] == 0)
            ++j;
        bool aDone = i >= aLength;
        bool bDone = j >= bLength;
        // The text that runs out of counted bytes first is the smaller.
        if (aDone || bDone)
            return aDone == bDone ? 0 : (aDone ? -1 : 1);
        uint8_t x = table[a[i]];
        uint8_t y = table[b[j]];
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
}

uint8_t lookupCharMap(uint16_t code, const CharMapEntry* table, uint32_t n)
{
    // Keeps n - 1 below from wrapping around.
    if (n == 0)
        return 0x20;
    if (table[0].code == code)
        return table[0].value;
    if (table[n - 1].code == code)
        return table[n - 1].value;
    // The answer, if any, lies strictly between the first and the last pair.
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    // The code lies between the entries at lo and hi, both already ruled out; once they are
    // neighbours it is absent. A single-entry table skips the loop.
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].code == code)
            return table[mid].value;
        if (table[mid].code < code)
            lo = mid;
        else
            hi = mid;
    }
    return 0x20;
}

} // namespace foundation
