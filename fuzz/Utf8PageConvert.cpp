// Pages taken as UTF-8 and converted into code page 1252: the verdict never
// depends on how the bytes are cut, a conversion fed in two pieces gives
// the same text as one fed whole, and each input byte gives a bounded
// number of output bytes.
#include "feedloom/core/Utf8Text.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const size_t cut = size ? data[0] % (size + 1) : 0;
    feedloom::isUtf8Page(page, page.substr(0, cut));
    feedloom::Utf8Check whole, pieces;
    whole.feed(data, size);
    pieces.feed(data, cut);
    pieces.feed(data + cut, size - cut);
    fuzzing::check(whole.isValid() == pieces.isValid() && whole.hasNonAscii() == pieces.hasNonAscii());
    for (bool references : {true, false}) {
        const std::string once = feedloom::utf8ToCodePage(page, 1252, references);
        feedloom::Utf8ToCodePage converter(1252, references);
        std::string twice;
        converter.feed(data, cut, twice);
        converter.feed(data + cut, size - cut, twice);
        converter.finish(twice);
        fuzzing::check(once == twice);
        // "&#1114111;" is the longest reference, for a four-byte sequence.
        fuzzing::check(once.size() <= size * (references ? 5 : 1));
        if (whole.isValid() && !references)
            fuzzing::check(once.size() <= size);
    }
    return 0;
}
