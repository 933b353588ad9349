// Text files come from anywhere: the input is written to a temporary file
// and loaded, then walked and converted the way the parsers and the pages
// of the reader use loaded text.
#include "foundation/text/String.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fuzz/support/FuzzSupport.h"

using foundation::String;

namespace {

using fuzzing::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > (1u << 20))
        return 0;
    {
        std::ofstream out(fuzzing::scratchPath(".txt"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    String path = String::fromCString(fuzzing::scratchPath(".txt").c_str());
    String text;
    check(text.loadFile(path));
    const bool marked = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    check(text.byteLength() == (marked ? size - 2 : size));
    check(text.kind() == (marked ? foundation::KIND_UTF16 : foundation::KIND_MULTI_BYTE));

    int32_t lines = 0;
    for (int i = 0; i < 8192 && text.cursor() < static_cast<int32_t>(text.byteLength()); ++i)
        text.nextChar(&lines);
    text.resetCursor();
    text.scanAttributeValue();
    text.scanQuoted();
    text.resetCursor();
    text.selectAll();

    // The same bytes read as each kind of multi-byte page.
    for (int32_t page : {932, 936, 950, 65001}) {
        String copy(text);
        if (copy.kind() != foundation::KIND_UTF16)
            copy.setEncoding(page);
        copy.charCount();
        copy.clearCodes();
        copy.convertToCodePage(foundation::CODE_PAGE_UTF16);
        copy.clearCodes();
        copy.convertToCodePage(1252);
    }
    return 0;
}
