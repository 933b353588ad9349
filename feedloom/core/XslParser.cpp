// The template side of the request parser: the arrays, loop numbering, the
// compilation of every request attribute, and the counters the evaluation
// and the renderer's loops share. Every index that comes from the template
// is checked against its array.
#include "feedloom/core/XslParser.h"

namespace feedloom {

using foundation::XmlNode;

namespace {

// Gives a parsed template its loop numbers and compiled requests, and keeps the counters that
// subscripts read. indexLoops works in two passes because parseRequest resolves loop names through
// findLoopIndex, which reads the numbers stored by the first pass. The request counters are sized
// from the finished request array, so they come last. During rendering the loop counters are set
// from outside, while evaluateRequest reads both kinds and advances only the request counters.
constexpr uint32_t kPreparedSlots = 30; // 31 slots with the spare slot 0

bool isAttributeNamed(XmlNode& n, const char* name)
{
    return n.kind == foundation::XML_ATTRIBUTE && n.name().equalsNoCase(name);
}

} // namespace

XslParser::XslParser()
{
    requests_.reset(kPreparedSlots);
    loopCounters_.reset(kPreparedSlots);
    requestCounters_.reset(kPreparedSlots);
    setMode(foundation::XML_MODE_TEMPLATE);
}

XslParser::~XslParser() = default;

void XslParser::indexLoops()
{
    const uint32_t count = nodeCount();
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode& n = node(int32_t(i));
        if (!isAttributeNamed(n, "index"))
            continue;
        // The counter is appended before the parent is checked, so an attribute with a bad parent
        // still takes a slot, one that no element refers to.
        const int32_t loop = loopCounters_.append(0);
        const int32_t parent = n.parent;
        if (parent < 0 || uint32_t(parent) >= count) {
            setError(XSL_ERROR_INDEX_PARENT, n.line, n.text.contextId());
            continue;
        }
        if (loop >= 0)
            node(parent).loopIndex = loop;
    }
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode& n = node(int32_t(i));
        if (!isAttributeNamed(n, "select") && !isAttributeNamed(n, "select-log"))
            continue;
        foundation::String request;
        request.assignFrom(n.text);
        request.setContextId(n.text.contextId());
        const int32_t line = n.line;
        const int32_t root = parseRequest(line, request, int32_t(i));
        // A request that failed to compile leaves a negative index here, which evaluateRequest
        // answers with an empty result; the remaining attributes are still compiled.
        node(int32_t(i)).requestIndex = root;
    }
    resetAnyCounters();
}

// The attribute itself is no element, so the first step climbs to its owner: a tag with both
// "select" and "index" finds its own loop before an outer one of the same name.
int32_t XslParser::findLoopIndex(const foundation::String& name, int32_t start)
{
    const uint32_t count = nodeCount();
    int32_t at = start;
    // No parent chain can be longer than the node count, so this bound ends one that runs in a
    // circle.
    for (uint32_t steps = 0; steps <= count; ++steps) {
        if (at <= 0 || uint32_t(at) >= count)
            return -1;
        XmlNode& n = node(at);
        if (n.kind == foundation::XML_ELEMENT) {
            for (uint32_t c = 0; c < n.children.count(); ++c) {
                const int32_t child = *n.children.get(c);
                if (child <= 0 || uint32_t(child) >= count)
                    continue;
                XmlNode& attr = node(child);
                if (isAttributeNamed(attr, "index") && attr.text.equalsNoCaseString(name))
                    return n.loopIndex;
            }
        }
        at = n.parent;
    }
    return -1;
}

// A request compiled after this call has no counter yet: its #any reads 0 and does not advance
// until the counters are reset again.
void XslParser::resetAnyCounters()
{
    const uint32_t count = requests_.count();
    if (!requestCounters_.reset(count))
        return;
    for (uint32_t i = 0; i < count; ++i)
        requestCounters_.append(0);
}

const XslRequestNode* XslParser::requestNode(int32_t index) const
{
    return index < 0 ? nullptr : requests_.get(uint32_t(index));
}

uint32_t XslParser::loopCounter(int32_t loop) const
{
    const uint32_t* v = loop < 0 ? nullptr : loopCounters_.get(uint32_t(loop));
    return v ? *v : 0;
}

void XslParser::setLoopCounter(int32_t loop, uint32_t value)
{
    if (loop >= 0 && uint32_t(loop) < loopCounters_.count())
        *loopCounters_.at(uint32_t(loop)) = value;
}

uint32_t XslParser::requestCounter(int32_t slot) const
{
    const uint32_t* v = slot < 0 ? nullptr : requestCounters_.get(uint32_t(slot));
    return v ? *v : 0;
}

} // namespace feedloom
