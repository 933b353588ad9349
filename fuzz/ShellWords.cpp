// Texts from outside (file names, command texts of other programs and
// settings) through the shell helpers: copy numbers are stripped, words and
// commands split, in single-byte and UTF-16 strings, without reading past
// the text or growing it.
#include "foundation/shell/ShellHelpers.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace foundation;
    if (size == 0)
        return 0;
    const bool wide = data[0] & 1;
    const uint8_t* text = data + 1;
    uint32_t length = static_cast<uint32_t>(size - 1);
    if (wide)
        length &= ~1u;
    auto make = [&] {
        String s;
        s.assignRaw(text, length, wide ? KIND_UTF16 : KIND_SINGLE_BYTE, wide ? CODE_PAGE_UTF16 : CODE_PAGE_1252);
        return s;
    };

    String path = make();
    stripCopyNumber(path);
    fuzzing::check(path.byteLength() <= length);
    fuzzing::check(path.kind() == (wide ? KIND_UTF16 : KIND_SINGLE_BYTE) || length == 0);

    String line = make();
    Storage<String> words;
    if (splitWords(line, words)) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < words.count(); ++i)
            total += words.get(i)->byteLength();
        fuzzing::check(total <= length);
    }

    std::string command(reinterpret_cast<const char*>(text), size - 1);
    std::string program, parameters;
    splitCommandText(command, program, parameters);
    fuzzing::check(program.size() + parameters.size() <= command.size());
    return 0;
}
