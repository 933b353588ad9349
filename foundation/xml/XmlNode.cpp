// Copying and clearing of node records, and the names of attributes.
#include "foundation/xml/XmlNode.h"

#include "foundation/text/TextArena.h"

#include <new>

namespace foundation {

const String& XmlNode::name() const
{
    // Reading a missing name allocates nothing: all such nodes share this one empty string.
    static const String none;
    const String* n = namePointer();
    return n ? *n : none;
}

String& XmlNode::name()
{
    if (String* n = namePointer())
        return *n;
    if (String* made = new (std::nothrow) String()) {
        name_ = reinterpret_cast<uintptr_t>(made);
        return *made;
    }
    // Out of memory: a name of the thread that records the failure.
    static thread_local String spare;
    // Emptied on each failure, so text written through an earlier reference does not show up under
    // another node.
    spare = String();
    spare.setError(STRING_ERROR_MEMORY);
    return spare;
}

String& XmlNode::nameIn(TextArena& arena)
{
    if (String* n = namePointer())
        return *n;
    if (uint8_t* room = arena.takeAligned(uint32_t(sizeof(String)))) {
        String* made = ::new (room) String();
        // The alignment of String leaves bit 0 of its address clear, so it can carry the arena
        // mark; namePointer masks it off again.
        name_ = reinterpret_cast<uintptr_t>(made) | 1u;
        return *made;
    }
    // When the arena has no room, the name is made on the heap with bit 0 clear, and dropName
    // deletes it.
    return name();
}

void XmlNode::dropName()
{
    if (!name_)
        return;
    String* n = namePointer();
    if (name_ & 1u)
        n->~String();
    else
        delete n;
    // Makes a second call harmless and lets name() build a new one.
    name_ = 0;
}

void XmlNode::assign(const XmlNode& other)
{
    if (this == &other)
        return;
    text.assignFrom(other.text);
    // A name missing here is made on the heap, so the copy does not depend on the other node's
    // arena.
    if (const String* otherName = other.namePointer())
        name().assignFrom(*otherName);
    else
        dropName();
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

} // namespace foundation
