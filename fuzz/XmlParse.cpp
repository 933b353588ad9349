// Fuzz target of the DOM parser: the first byte picks the mode, the text's
// encoding and the reference decoding; the rest is the text. The tree is
// written with options from the second byte and the file is parsed again.
// A tag scan is run tag by tag to the end and must move on with every call.
#include "foundation/xml/XmlParser.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>

using namespace foundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 2)
        return 0;
    const int32_t mode = data[0] % 9;
    static const int32_t PAGES[4] = {1252, CODE_PAGE_UTF16, 932, CODE_PAGE_NONE};
    const int32_t page = PAGES[(data[0] / 9) & 3];
    const bool decode = (data[0] / 36) & 1;
    const uint32_t options = data[1] & 0x3F;
    String text;
    text.assignRaw(data + 2, uint32_t(size - 2), page == CODE_PAGE_NONE ? KIND_MULTI_BYTE : kindOfCodePage(page), page);

    XmlParser parser;
    parser.setDecodeAttributeReferences(decode);
    parser.setMode(mode);
    if (mode == XML_MODE_TAG_SCAN) {
        while (text.cursor() < int32_t(text.byteLength())) {
            const int32_t before = text.cursor();
            parser.reset();
            parser.setMode(mode);
            parser.parse(text);
            fuzzing::check(text.cursor() > before && parser.quiet == 0);
        }
    } else {
        parser.parse(text);
    }
    // Marks steer the writer; give some nodes each.
    for (uint32_t i = 1; i < parser.nodeCount(); ++i)
        parser.node(int32_t(i)).mark = uint8_t((i * data[1]) % 3);
    String path = String::fromCString(fuzzing::scratchPath(".xml").c_str());
    if (parser.saveFile(path, options, String())) {
        XmlParser again;
        again.setDecodeAttributeReferences(decode);
        again.parseFile(path);
        again.saveFile(path, options & ~1u, String());
    }
    return 0;
}
