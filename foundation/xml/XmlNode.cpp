// Copying and clearing of node records.
#include "foundation/xml/XmlNode.h"

namespace foundation {

void XmlNode::assign(const XmlNode& other)
{
    if (this == &other)
        return;
    text.assignFrom(other.text);
    name.assignFrom(other.name);
    children = other.children;
    parent = other.parent;
    kind = other.kind;
    closed = other.closed;
    selfClosed = other.selfClosed;
    mark = other.mark;
    requestIndex = other.requestIndex;
    loopIndex = other.loopIndex;
    sourceStart = other.sourceStart;
    sourceEnd = other.sourceEnd;
    line = other.line;
    childCursor = other.childCursor;
}

void XmlNode::clear()
{
    text = String();
    name = String();
    children.release();
    parent = -1;
    kind = XML_DOCUMENT;
    closed = selfClosed = mark = 0;
    requestIndex = loopIndex = -1;
    sourceStart = sourceEnd = line = -1;
    childCursor = -1;
}

} // namespace foundation
