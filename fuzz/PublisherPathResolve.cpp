// References of documents resolved one after another against a base: the
// resolver never reads outside its texts and its output holds no "%".
#include "feedloom/pipeline/PathResolver.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string all(reinterpret_cast<const char*>(data), size);
    feedloom::PathResolver resolver;
    feedloom::PathResolver other;
    size_t start = 0;
    bool first = true;
    while (start <= all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        std::string part = all.substr(start, end - start);
        if (first)
            resolver.setBase(part);
        else
            resolver.apply(part);
        first = false;
        std::string text = resolver.toString();
        fuzzing::check(text.find('%') == std::string::npos);
        other.setBase(part);
        fuzzing::check(resolver.equals(resolver));
        start = end + 1;
    }
    return 0;
}
