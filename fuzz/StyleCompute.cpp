// Element styles computed for every tag of a mark-up text, pushed with
// their frames onto an element stack that is saved and restored at the end
// (the restore computes the styles again from the frames). The first byte
// picks the view settings' flags.
#include "foundation/containers/ByteStream.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/Style.h"
#include "reader/engine/ViewSettings.h"
#include "reader/engine/tests/support/InMemorySource.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    ViewSettings settings;
    settings.rulesFlag = data[0] & 1;
    settings.generatedPage = data[0] & 2;
    settings.baseStyle.block.firstLineIndent = (data[0] & 4) ? 20 | LENGTH_NOT_GIVEN : 0;
    engine::testing::InMemorySource source(std::string(reinterpret_cast<const char*>(data + 1), size - 1), 512);
    MarkupParser parser;
    parser.setTablesRequireInline(data[0] & 8);
    parser.attach(&source, 0);
    ElementStack stack;
    ElementStyle base = settings.baseStyle;
    for (size_t i = 0; i < 100000; ++i) {
        parser.releaseToken();
        int kind = parser.nextToken();
        if (kind == TOKEN_END)
            break;
        if (kind != TOKEN_TAG)
            continue;
        uint8_t isEnd = 0, selfClosing = 0;
        parser.currentTag(isEnd, selfClosing);
        ElementStyle out;
        StyleChanges changes;
        if (!isEnd && !selfClosing) {
            ElementStyle* parent = stack.styleAt(0);
            computeElementStyle(parser, settings, parent ? *parent : base, out, changes);
            (void)resolveLength(out.block.leftMargin, out.font.size, 600);
            (void)resolveLength(out.block.firstLineIndent, out.font.size, 600);
        }
        stack.push(parser, out);
    }
    parser.releaseToken();
    foundation::ByteStream blob;
    fuzzing::check(stack.save(blob));
    blob.setPosition(0);
    ElementStack restored;
    fuzzing::check(restored.restore(blob, settings));
    fuzzing::check(restored.depth() == stack.depth());
    return 0;
}
