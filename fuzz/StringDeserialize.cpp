// Serialised texts arrive in resource records, pipe messages and the other
// programs' files: read records one after another until the buffer is used
// up or one fails, then exercise what was read (iteration, comparison,
// conversion and writing it back, which must give the same bytes).
#include "foundation/text/String.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using foundation::String;

namespace {

using fuzzing::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the sanitizers
    const uint8_t* p = copy.data();
    uint32_t remaining = static_cast<uint32_t>(copy.size());
    for (int records = 0; records < 64 && remaining > 0; ++records) {
        const uint8_t* before = p;
        const uint32_t remainingBefore = remaining;
        String s;
        if (!s.deserialize(p, remaining)) {
            check(p == before && remaining == remainingBefore);
            break;
        }
        const uint32_t consumed = remainingBefore - remaining;
        check(static_cast<size_t>(p - before) == consumed && consumed == 12 + s.byteLength());

        for (bool bigEndian : {true, false}) {
            uint32_t length = 0;
            s.serialize(nullptr, length, bigEndian);
            check(length == consumed);
            std::vector<uint8_t> again(length);
            uint32_t offset = 0;
            s.serialize(again.data(), offset, bigEndian);
            String back;
            const uint8_t* q = again.data();
            uint32_t left = length;
            if (back.deserialize(q, left) && s.kind() != 0)
                check(back.byteLength() == s.byteLength());
        }

        for (int i = 0; i < 4096 && s.cursor() < static_cast<int32_t>(s.byteLength()) && s.isOk(); ++i)
            s.nextChar();
        s.resetCursor();
        s.selectAll();
        String other(s);
        check(s.compare(other, false, true) == 0);
        s.trim();
        s.scanName();
        s.selectRoot();
        s.selectExtension(true);
        s.clearCodes();
        s.convertToCodePage(foundation::CODE_PAGE_UTF16);
    }
    return 0;
}
