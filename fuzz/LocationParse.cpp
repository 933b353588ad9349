// Location texts as books and pages give them: parsed alone and against a
// file, an internal and a redirect base in both path forms, then written
// back, split into fragment, record number and query. A parsed location
// written back must parse to the same location.
#include "reader/engine/library/Location.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <vector>

using namespace engine;
using foundation::ByteString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const ByteString text(data, uint32_t(size));
    Location alone;
    if (alone.parseText(text)) {
        ByteString back;
        if (alone.toText(back) && alone.kind == LOCATION_FILE) {
            Location again;
            fuzzing::check(again.parseText(back) && again.compare(alone) == 0);
        }
    }
    for (const char* baseText : {"C:\\Books\\sub\\a.prc", "/books/sub/a.prc", "oeb:library?cat=x", "oeb:redirect?title=t",
                                 "a.prc", "\\\\srv\\share\\b.prc"}) {
        Location base;
        fuzzing::check(base.parseText(ByteString(baseText, uint32_t(std::char_traits<char>::length(baseText)))));
        Location joined;
        joined.parse(text, &base);
        ByteString out;
        joined.toText(out);
        (void)Location::isSelfContained(joined.text);
    }
    ByteString fragment, rest;
    locationFragment(text, fragment);
    fuzzing::check(locationBaseEnd(text) + fragment.length() == text.length());
    int32_t number = 0;
    parseRecordNumber(text, number, rest);
    std::vector<int32_t> keys;
    std::vector<ByteString> values;
    parseLocationQuery(text, keys, values);
    fuzzing::check(keys.size() == values.size());
    return 0;
}
