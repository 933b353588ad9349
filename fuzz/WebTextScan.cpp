// Fuzz target of the web-content program's text scans over page text and
// template patterns: the first input byte picks the encoding and splits
// the rest into a pattern and a text; find, wildcard matching, balanced
// brackets, tag stripping and date reading must stay inside the text and
// leave selections within it.
#include "foundation/system/DateTime.h"
#include "foundation/text/String.h"

#include <cstdint>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;
using fuzzing::check;

namespace {

void checkSelection(const String& s)
{
    check(s.rangeStart() >= 0 && s.rangeStart() <= s.rangeEnd() && s.rangeEnd() <= int32_t(s.byteLength()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 8192)
        return 0;
    const uint8_t mode = data[0];
    const size_t split = 1 + (data[1] % (size - 1));
    static const int32_t pages[][2] = {{KIND_SINGLE_BYTE, 1252}, {KIND_UTF16, CODE_PAGE_UTF16}, {KIND_MULTI_BYTE, 932}};
    const auto& page = pages[mode % 3];
    String pattern, text;
    pattern.assignRaw(data + 2, uint32_t(split > 2 ? split - 2 : 0), page[0], page[1]);
    text.assignRaw(data + split, uint32_t(size - split), page[0], page[1]);
    const int32_t cursor = text.byteLength() ? int32_t((mode >> 2) % (text.byteLength() + 1)) - 1 : -1;

    String a(text);
    a.setCursor(cursor, 1);
    a.find(pattern, mode & 0x40);
    checkSelection(a);
    check(a.cursor() == cursor);

    String b(text);
    b.setCursor(cursor, 1);
    b.matchWildcard(pattern, mode & 0x80);
    checkSelection(b);
    check(b.cursor() == cursor);

    String c(text);
    c.setCursor(cursor, 1);
    c.scanBalanced('(', ')');
    checkSelection(c);

    MarkedString source;
    source.assignFrom(text);
    String stripped;
    stripTags(source, stripped);
    check(stripped.byteLength() <= text.byteLength());
    checkSelection(source);

    DateTime::parse(text).format();
    return 0;
}
