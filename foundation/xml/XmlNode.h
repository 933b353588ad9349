// One node of an XmlParser's tree. Nodes live in the parser's node store and
// refer to each other by index (node 0 is the document), so a tree can be
// copied, walked and written without pointers that could dangle.
#pragma once

#include "foundation/text/String.h"
#include "foundation/xml/XmlChildList.h"

#include <cstdint>
#include <new>

namespace foundation {

enum : int32_t {
    XML_TEXT = 0,
    XML_ATTRIBUTE = 1,
    XML_MARKUP = 2,   // comment, declaration, processing instruction
    XML_ELEMENT = 3,
    XML_END_TAG = 4,  // only the tag scan keeps end tags as nodes
    XML_DOCUMENT = 5,
};

class TextArena;

// 104 bytes: the nodes of a large text are most of the memory its parse
// touches, so fields only some kinds use (an attribute's name) live apart.
struct XmlNode {
    // A text node's text, an attribute's value, a markup node's content
    // between '<' and '>' (from its '!' or '?' on), an element's name.
    String text;
    // Child indexes in document order; attributes are children too. Most
    // nodes have none, so the list allocates at its first child.
    XmlChildList children;
    int32_t parent = -1;
    uint8_t kind = XML_DOCUMENT;
    uint8_t closed = 0;     // the end was found (an end tag or "/>")
    uint8_t selfClosed = 0; // ended with "/>"
    uint8_t mark = 0;       // 0, 1 or 2: set by the tree's owner to steer the writer
    // Free for the programs that use the tree; the parser sets -1 and never
    // reads them.
    int32_t requestIndex = -1;
    int32_t loopIndex = -1;
    // Byte offsets in the parsed text: an element from its '<' to just after
    // the '>' that ends it; an attribute's value and a markup node's content
    // from their first character to just after their last.
    int32_t sourceStart = -1;
    int32_t sourceEnd = -1;
    int32_t line = -1;
    // Position in children of the child element visited last by an element
    // walk; -1 before the walk. The parser leaves it alone.
    int32_t childCursor = -1;

    XmlNode() = default;
    // Copies are deep, as assign makes them.
    XmlNode(const XmlNode& other) { assign(other); }
    XmlNode& operator=(const XmlNode& other)
    {
        assign(other);
        return *this;
    }
    ~XmlNode() { dropName(); }

    // An attribute's name; empty for the other kinds. Asked for writing, a
    // node without one is given an empty name of its own.
    const String& name() const;
    String& name();

    // Copies every field, both texts as their selected text.
    void assign(const XmlNode& other);
    // Back to the state of a node in a new block: an empty document-like node.
    void clear()
    {
        // A parsed node's texts and list lie in the store's arena: nothing
        // to destroy, and the store clears every node of a freed tree.
        if (ownsMemory())
            this->~XmlNode();
        ::new (this) XmlNode();
    }

private:
    friend class XmlParser;
    // The name, made in the arena when there is none (the store's nodes,
    // whose arena goes after them).
    String& nameIn(TextArena& arena);
    String* namePointer() const { return reinterpret_cast<String*>(name_ & ~uintptr_t(1)); }
    void dropName();
    bool ownsMemory() const
    {
        if (text.capacity() != 0 || (children.capacity() != 0 && !children.slotsLent()))
            return true;
        return name_ != 0 && ((name_ & 1u) == 0 || namePointer()->capacity() != 0);
    }

    // The name's String, or 0; bit 0 is set when it lies in an arena (then
    // it is destroyed but not freed).
    uintptr_t name_ = 0;
};

static_assert(sizeof(XmlNode) <= 104, "a node's size is most of a parse's memory traffic");

} // namespace foundation
