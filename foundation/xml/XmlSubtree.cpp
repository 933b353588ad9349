// Whole subtrees: copies from one tree into another (whole or under a budget
// of text characters), the blank test that marks what the writer may leave
// out, and the removal of the newest node. Each walks with its own stack, so
// deep trees need no deep recursion, and goes no deeper than the source has
// nodes, so a damaged tree cannot make it copy for ever.
#include "foundation/xml/XmlParser.h"

namespace foundation {

namespace {

struct CopyFrame {
    int32_t source = -1; // node of the source tree
    int32_t copy = -1;   // its copy in this tree
    int32_t next = 0;    // position of the next child to copy
};

struct BlankFrame {
    int32_t node = -1;
    int32_t next = 0;
    bool blank = true;
};

bool budgetSpent(const int32_t* limit, const int32_t* counter)
{
    // Unsigned: a limit of -1 is never reached.
    return limit && uint32_t(*counter) >= uint32_t(*limit);
}

} // namespace

int32_t XmlParser::copyNodeRecord(const XmlParser& source, int32_t node)
{
    const int32_t index = nodes_.append();
    if (index < 0) {
        setError(XML_ERROR_MEMORY);
        return -1;
    }
    // Fetched after the append: source may be this tree.
    XmlNode* copy = nodes_.get(uint32_t(index));
    copy->assign(*source.nodes_.get(uint32_t(node)));
    copy->children.release();
    return index;
}

int32_t XmlParser::copyTree(const XmlParser& source, int32_t node, int32_t* limit, int32_t* counter)
{
    if (!source.validNode(node))
        return -1;
    // The copy of one node, a text cut to what is left of the budget; -1
    // for a text once the budget is spent.
    auto copyOne = [&](int32_t from) -> int32_t {
        const bool counted = limit && *limit != -1 && source.nodes_.get(uint32_t(from))->kind == XML_TEXT;
        if (counted && budgetSpent(limit, counter))
            return -1;
        const int32_t index = copyNodeRecord(source, from);
        if (index < 0 || !counted)
            return index;
        String& text = nodes_.get(uint32_t(index))->text;
        if (!text.isEmpty()) {
            const uint32_t left = uint32_t(*limit) - uint32_t(*counter);
            const int32_t taken = text.selectChars(0, left > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(left));
            text.keepSelection();
            *counter = int32_t(uint32_t(*counter) + uint32_t(taken));
        }
        return index;
    };

    const int32_t top = copyOne(node);
    if (top < 0)
        return -1;
    Storage<CopyFrame> stack;
    if (stack.append(CopyFrame{node, top, 0}) < 0) {
        setError(XML_ERROR_MEMORY);
        return top;
    }
    const uint32_t maxDepth = source.nodes_.count();
    while (stack.count() > 0) {
        CopyFrame& f = *stack.at(stack.count() - 1);
        const XmlNode* from = source.nodes_.get(uint32_t(f.source));
        if (f.next >= int32_t(from->children.count()) || budgetSpent(limit, counter)) {
            stack.pop(nullptr);
            continue;
        }
        const int32_t child = source.childAt(*from, f.next++);
        const int32_t parentCopy = f.copy;
        if (child < 0)
            continue;
        const int32_t copy = copyOne(child);
        if (copy < 0)
            continue;
        nodes_.get(uint32_t(copy))->parent = parentCopy;
        XmlChildList& siblings = nodes_.get(uint32_t(parentCopy))->children;
        if (siblings.append(copy) < 0)
            continue; // left out of the copy
        if (stack.count() < maxDepth && stack.append(CopyFrame{child, copy, 0}) < 0)
            setError(XML_ERROR_MEMORY);
    }
    return top;
}

int32_t XmlParser::copySubtree(const XmlParser& source, int32_t node)
{
    return copyTree(source, node, nullptr, nullptr);
}

int32_t XmlParser::copySubtreeLimited(const XmlParser& source, int32_t node, int32_t& limit, int32_t& counter)
{
    return copyTree(source, node, &limit, &counter);
}

bool XmlParser::isBlank(int32_t node)
{
    if (!validNode(node))
        return false;
    // Texts and markup by their text, attributes by their name (marked when
    // blank), end tags and unknown kinds blank; elements and documents go on
    // the stack.
    auto leafBlank = [this](int32_t index) {
        XmlNode* n = nodes_.get(uint32_t(index));
        switch (n->kind) {
        case XML_TEXT:
        case XML_MARKUP:
            return n->text.isRangeBlank();
        case XML_ATTRIBUTE:
            if (!n->name().isRangeBlank())
                return false;
            n->mark = 2;
            return true;
        default:
            return true;
        }
    };
    auto isContainer = [this](int32_t index) {
        const int32_t kind = nodes_.get(uint32_t(index))->kind;
        return kind == XML_ELEMENT || kind == XML_DOCUMENT;
    };
    if (!isContainer(node))
        return leafBlank(node);

    Storage<BlankFrame> stack;
    if (stack.append(BlankFrame{node, 0, true}) < 0)
        return false;
    const uint32_t maxDepth = nodes_.count();
    bool result = false;
    while (stack.count() > 0) {
        BlankFrame& f = *stack.at(stack.count() - 1);
        XmlNode* n = nodes_.get(uint32_t(f.node));
        if (f.next < int32_t(n->children.count())) {
            const int32_t child = childAt(*n, f.next++);
            if (child < 0)
                continue;
            if (!isContainer(child)) {
                f.blank = leafBlank(child) && f.blank;
            } else if (stack.count() >= maxDepth) {
                f.blank = false; // a node inside itself is not looked into
            } else if (stack.append(BlankFrame{child, 0, true}) < 0) {
                return false;
            }
            continue;
        }
        result = f.blank;
        if (result)
            n->mark = 2;
        stack.pop(nullptr);
        if (stack.count() > 0) {
            BlankFrame& parent = *stack.at(stack.count() - 1);
            parent.blank = parent.blank && result;
        }
    }
    return result;
}

void XmlParser::removeLastNode()
{
    const uint32_t count = nodes_.count();
    if (count < 2)
        return;
    const int32_t last = int32_t(count - 1);
    XmlNode* n = nodes_.get(uint32_t(last));
    if (n->children.count() != 0 || !validNode(n->parent) || n->parent == last) {
        setError(XML_ERROR_UNKNOWN);
        return;
    }
    XmlChildList& siblings = nodes_.get(uint32_t(n->parent))->children;
    for (uint32_t pos = siblings.count(); pos-- > 0;) {
        if (*siblings.get(pos) == last) {
            siblings.removeAt(pos);
            nodes_.truncate(uint32_t(last));
            return;
        }
    }
    setError(XML_ERROR_UNKNOWN);
}

} // namespace foundation
