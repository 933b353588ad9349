// Fuzz target of the tree operations on parsed pages: the first byte picks
// the mode and the encoding, the second the copy budget and the root of the
// walks; the rest is the text. Walks must stay inside their root, copies must
// be whole trees of the right size, and the look-ups of a page must end.
#include "foundation/xml/XmlParser.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>

using namespace foundation;

namespace {

// Every child of a copied node names it as parent; counts the nodes.
uint32_t checkCopy(XmlParser& p, int32_t top)
{
    uint32_t nodes = 0;
    Storage<int32_t> pending;
    pending.append(top);
    while (pending.count() > 0) {
        int32_t n = -1;
        pending.pop(&n);
        ++nodes;
        const XmlNode& node = p.node(n);
        for (uint32_t i = 0; i < node.children.count(); ++i) {
            const int32_t c = *node.children.get(i);
            fuzzing::check(c > n && p.node(c).parent == n);
            pending.append(c);
        }
    }
    return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 2)
        return 0;
    static const int32_t MODES[6] = {XML_MODE_XML, XML_MODE_TEMPLATE, XML_MODE_RAW_BLOCKS, XML_MODE_HTML_HEAD,
                                     XML_MODE_HTML_HEAD_PLAIN, XML_MODE_XML};
    const int32_t mode = MODES[data[0] % 6];
    static const int32_t PAGES[4] = {1252, CODE_PAGE_UTF16, 932, CODE_PAGE_NONE};
    const int32_t page = PAGES[(data[0] / 6) & 3];
    String text;
    text.assignRaw(data + 2, uint32_t(size - 2), page == CODE_PAGE_NONE ? KIND_MULTI_BYTE : kindOfCodePage(page), page);

    XmlParser parser;
    parser.setQuiet();
    parser.setMode(mode);
    parser.parse(text);
    const uint32_t count = parser.nodeCount();
    const int32_t root = int32_t(data[1] % count);

    // The walk yields each element of the subtree once, all below the root.
    uint32_t steps = 0;
    for (int32_t e = parser.firstChildElement(root); e != -1; e = parser.nextElement(root, e)) {
        fuzzing::check(parser.node(e).kind == XML_ELEMENT && parser.isDescendantOf(e, root));
        fuzzing::check(++steps < count);
    }
    Storage<int32_t> texts;
    parser.collectTextNodes(texts, parser, root);
    for (uint32_t i = 0; i < texts.count(); ++i) {
        const int32_t t = *texts.get(i);
        fuzzing::check(parser.node(t).kind == XML_TEXT && (t == root || parser.isDescendantOf(t, root)));
    }

    XmlParser whole;
    const int32_t top = whole.copySubtree(parser, root);
    fuzzing::check(top == 1 && checkCopy(whole, top) == whole.nodeCount() - 1);
    XmlParser cut;
    int32_t limit = data[1] & 0x80 ? -1 : data[1] & 0x3F, counter = 0;
    const int32_t cutTop = cut.copySubtreeLimited(parser, root, limit, counter);
    fuzzing::check(limit == -1 ? counter == 0 : counter <= limit);
    if (cutTop != -1)
        fuzzing::check(checkCopy(cut, cutTop) == cut.nodeCount() - 1 && cut.nodeCount() <= whole.nodeCount());

    for (uint32_t i = 0; i < count && i < 64; ++i) {
        String key;
        parser.elementKey(key, int32_t(i));
    }
    String base, url;
    int32_t delay = 0;
    parser.baseHref(base);
    if (parser.metaRefresh(delay, url))
        fuzzing::check(delay >= 0);

    // The blank marks steer the writer; then the newest nodes go one by one
    // until one cannot (it has children) or only the document is left.
    parser.isBlank(0);
    String path = String::fromCString(fuzzing::scratchPath(".xml").c_str());
    parser.saveFile(path, XML_SAVE_DROP_MARKED, String());
    for (uint32_t n = parser.nodeCount(); n > 1; --n) {
        parser.removeLastNode();
        if (parser.nodeCount() == n)
            break;
        fuzzing::check(parser.nodeCount() == n - 1);
    }
    return 0;
}
