// Walking a tree: child elements through each node's child cursor, every
// element of a subtree in document order, the text nodes below a node, the
// ancestor test and the element keys of generated anchors. Parent chains are
// followed at most as many steps as the store has nodes, so a damaged tree
// (a node inside itself) ends a walk instead of trapping it.
#include "foundation/xml/XmlParser.h"

namespace foundation {

int32_t XmlParser::childAt(const XmlNode& node, int32_t position) const
{
    if (position < 0)
        return -1;
    const int32_t* child = node.children.get(uint32_t(position));
    return child && validNode(*child) ? *child : -1;
}

int32_t XmlParser::childElementFrom(const XmlNode& node, int32_t from) const
{
    const int32_t count = int32_t(node.children.count());
    for (int32_t pos = from < 0 ? 0 : from; pos < count; ++pos) {
        const int32_t child = childAt(node, pos);
        if (child >= 0 && nodes_.get(uint32_t(child))->kind == XML_ELEMENT)
            return pos;
    }
    return -1;
}

int32_t XmlParser::firstChildElement(int32_t node)
{
    if (!validNode(node))
        return -1;
    XmlNode* n = nodes_.get(uint32_t(node));
    const int32_t pos = childElementFrom(*n, 0);
    if (pos < 0)
        return -1;
    n->childCursor = pos;
    const int32_t child = childAt(*n, pos);
    nodes_.get(uint32_t(child))->childCursor = -1;
    return child;
}

int32_t XmlParser::nextChildElement(int32_t node)
{
    if (!validNode(node))
        return -1;
    XmlNode* n = nodes_.get(uint32_t(node));
    const int32_t pos = childElementFrom(*n, n->childCursor + 1);
    if (pos < 0)
        return -1;
    n->childCursor = pos;
    return childAt(*n, pos);
}

int32_t XmlParser::nextElement(int32_t root, int32_t current)
{
    if (!validNode(root) || !validNode(current))
        return -1;
    int32_t b = current;
    for (uint32_t climbs = 0; climbs <= nodes_.count(); ++climbs) {
        XmlNode* n = nodes_.get(uint32_t(b));
        if (n->childCursor == -1) {
            const int32_t first = firstChildElement(b);
            if (first >= 0)
                return first;
        } else {
            const int32_t pos = childElementFrom(*n, n->childCursor + 1);
            if (pos >= 0) {
                n->childCursor = pos;
                const int32_t child = childAt(*n, pos);
                nodes_.get(uint32_t(child))->childCursor = -1;
                return child;
            }
        }
        // Nothing left below b: go on after it in its parent.
        if (b == root || !validNode(n->parent))
            return -1;
        b = n->parent;
    }
    return -1;
}

void XmlParser::collectTextNodes(Storage<int32_t>& list, const XmlParser& source, int32_t node) const
{
    if (!source.validNode(node))
        return;
    const XmlNode* top = source.nodes_.get(uint32_t(node));
    if (top->kind == XML_TEXT)
        list.append(node);
    // Elements entered so far, each with the position of its next child;
    // deep trees would overflow a recursion.
    struct Frame {
        int32_t node = -1;
        int32_t next = 0;
    };
    Storage<Frame> stack;
    if (stack.append(Frame{node, 0}) < 0)
        return;
    const uint32_t maxDepth = source.nodes_.count();
    while (stack.count() > 0) {
        Frame& f = *stack.at(stack.count() - 1);
        const XmlNode* n = source.nodes_.get(uint32_t(f.node));
        const int32_t child = source.childAt(*n, f.next);
        if (f.next >= int32_t(n->children.count())) {
            stack.pop(nullptr);
            continue;
        }
        ++f.next;
        if (child < 0)
            continue;
        const XmlNode* c = source.nodes_.get(uint32_t(child));
        if (c->kind == XML_TEXT) {
            list.append(child);
        } else if (c->kind == XML_ELEMENT && stack.count() < maxDepth) {
            if (stack.append(Frame{child, 0}) < 0)
                return;
        }
    }
}

bool XmlParser::isDescendantOf(int32_t node, int32_t ancestor) const
{
    if (node <= 0 || !validNode(node) || !validNode(ancestor))
        return false;
    int32_t at = nodes_.get(uint32_t(node))->parent;
    for (uint32_t steps = 0; validNode(at) && steps < nodes_.count(); ++steps) {
        if (at == ancestor)
            return true;
        at = nodes_.get(uint32_t(at))->parent;
    }
    return false;
}

void XmlParser::elementKey(String& out, int32_t node)
{
    if (!validNode(node) || nodes_.get(uint32_t(node))->kind != XML_ELEMENT)
        return;
    String key;
    key.assignFrom(nodes_.get(uint32_t(node))->text);
    key.setQuiet();
    int32_t at = node;
    for (uint32_t steps = 0; validNode(at) && at != 0 && steps < nodes_.count(); ++steps) {
        const XmlNode* n = nodes_.get(uint32_t(at));
        if (at != node)
            key.append(n->text);
        key.appendChar('_');
        key.appendHex(uint32_t(at));
        key.appendChar('_');
        at = n->parent;
    }
    key.selectAll();
    out.assignFrom(key);
    out.selectAll();
}

} // namespace foundation
