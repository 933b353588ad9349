// Fuzz target of the XSL requests: the first byte picks the encoding of the
// request (1252, or the same text in UTF-16) and the context node, the bytes up to the first NUL are the
// request, compiled inside a loop named "i", and the rest grows a small data
// document (each byte one element under an earlier one). Every evaluation
// must answer valid, strictly ascending node indexes without the document.
#include "feedloom/core/XslParser.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/system/Random.h"

#include <cstdint>
#include <cstring>

using namespace foundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, left));
    const size_t requestLength = nul ? size_t(nul - rest) : left;

    feedloom::XslParser xsl;
    xsl.setQuiet();
    String sheet;
    const char* tmpl = "<xsl:stylesheet><xsl:for-each select='a' index='i'><xsl:value-of select='.'/>"
                       "</xsl:for-each></xsl:stylesheet>";
    sheet.assign(tmpl, uint32_t(std::strlen(tmpl)), 1252);
    sheet.selectAll();
    xsl.parse(sheet);
    xsl.indexLoops();
    int32_t inner = -1;
    for (uint32_t i = 0; i < xsl.nodeCount(); ++i)
        if (xsl.node(int32_t(i)).kind == XML_ATTRIBUTE && xsl.node(int32_t(i)).requestIndex >= 0)
            inner = int32_t(i); // the last select, inside the loop

    String request;
    request.assign(rest, uint32_t(requestLength), 1252);
    if (control & 1)
        request.convert(KIND_UTF16, CODE_PAGE_UTF16);
    request.selectAll();
    const uint32_t before = xsl.requestCount();
    const int32_t root = xsl.parseRequest(1, request, inner);
    fuzzing::check(root == feedloom::XSL_BAD_REQUEST || (root >= 0 && uint32_t(root) < xsl.requestCount()));
    if (root == feedloom::XSL_BAD_REQUEST)
        fuzzing::check(xsl.requestCount() == before);
    xsl.resetAnyCounters();

    XmlParser doc;
    doc.setQuiet();
    static const char* NAMES[4] = {"a", "b", "item", "A"};
    const uint8_t* tree = nul ? nul + 1 : rest + left;
    const size_t treeLength = size_t(data + size - tree);
    for (size_t i = 0; i < treeLength && i < 64; ++i) {
        String name;
        const char* n = NAMES[tree[i] & 3];
        name.assign(n, uint32_t(std::strlen(n)), 1252);
        name.selectAll();
        doc.addElementNode(int32_t((tree[i] >> 2) % doc.nodeCount()), name);
    }

    platform::seedRandom(control);
    const int32_t context = int32_t((control >> 1) % (doc.nodeCount() + 1)) - 1;
    for (uint32_t pass = 0; pass < 3; ++pass) {
        xsl.setLoopCounter(0, pass);
        Storage<int32_t> result;
        xsl.evaluateRequest(-1, 1, doc, root, context, result, -1, 1);
        int32_t last = 0;
        for (uint32_t i = 0; i < result.count(); ++i) {
            const int32_t node = *result.get(i);
            fuzzing::check(node > last && uint32_t(node) < doc.nodeCount());
            last = node;
        }
    }
    return 0;
}
