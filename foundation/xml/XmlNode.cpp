// Copying and clearing of node records.
#include "foundation/xml/XmlNode.h"

#include <new>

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
    // Destroyed and made again: cheaper than assigning each field, and the
    // store clears every node of a tree this way.
    this->~XmlNode();
    ::new (this) XmlNode();
}

} // namespace foundation
