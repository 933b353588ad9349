// The tree side of the parser: the store with its document node, node
// creation, look-ups, closing of open elements, and the decoding of
// references in attribute values.
#include "foundation/xml/XmlParser.h"

#include "foundation/text/CodePage.h"

#include <cstring>
#include <string>

namespace foundation {

XmlParser::XmlParser()
{
    // The first append takes index 0, so the document node is always node 0. node() falls back to
    // it for a bad index, and closeElement() makes it current when the closed element has no
    // parent.
    nodes_.append();
}

XmlParser::~XmlParser() = default;

bool XmlParser::shouldWriteNode(XmlWriteFile&, int32_t)
{
    return true;
}

void XmlParser::beforeEndTag(XmlWriteFile&, int32_t) {}

// The choice made with setDecodeAttributeReferences is not touched here, so it outlives a reset.
void XmlParser::reset()
{
    // The small blocks stay: a scratch parser reset for every page or tag
    // makes no nodes anew.
    nodes_.reuse();
    // The document node has to be made again at once, because index 0 stands for it throughout.
    // firstParsedNode_ below starts at 1 to step over it.
    nodes_.append();
    clearOpenElements();
    mode_ = XML_MODE_XML;
    state_ = 0;
    rawText_ = false;
    current_ = 0;
    firstParsedNode_ = 1;
    problemLine_ = problemPosition_ = -1;
    clearCodes();
}

XmlNode& XmlParser::node(int32_t index)
{
    if (!validNode(index)) {
        // The caller still gets a usable reference, so a bad index shows only in the error code.
        // Anything written through that reference lands in the document node.
        setError(XML_ERROR_NO_SUCH_NODE);
        index = 0;
    }
    XmlNode* n = nodes_.get(uint32_t(index));
    if (!n) {
        // The document node itself could not be made: hand out a node that
        // lives as long as the parser so callers still write somewhere.
        static thread_local XmlNode spare;
        // One spare serves every parser on the thread, so it is emptied at each hand-out and shows
        // nothing an earlier caller wrote.
        spare.clear();
        return spare;
    }
    return *n;
}

// Walks the store by index, not the tree by its links. End tags have a kind of their own and are
// passed over.
int32_t XmlParser::rootElement() const
{
    for (uint32_t i = 0; i < nodes_.count(); ++i)
        if (nodes_.get(i)->kind == XML_ELEMENT)
            return int32_t(i);
    return -1;
}

// Goes by store index from first onwards, so a caller can carry on after a hit by passing that
// index plus one. Nesting plays no part in the order.
int32_t XmlParser::findElementFrom(uint32_t first, const char* name) const
{
    for (uint32_t i = first; i < nodes_.count(); ++i) {
        XmlNode* n = nodes_.get(i);
        if (n->kind == XML_ELEMENT && n->text.equalsNoCase(name))
            return int32_t(i);
    }
    return -1;
}

bool XmlParser::getAttribute(int32_t element, const char* name, String& value)
{
    String wanted = String::fromCString(name);
    return getAttribute(element, wanted, value);
}

// Attributes share the child list with texts and elements, so the kind is tested before the name.
// With duplicate names the first in the list wins, and value is left untouched when the answer is
// false.
bool XmlParser::getAttribute(int32_t element, const String& name, String& value)
{
    if (!validNode(element))
        return false;
    XmlNode* e = nodes_.get(uint32_t(element));
    for (uint32_t i = 0; i < e->children.count(); ++i) {
        int32_t c = *e->children.get(i);
        if (!validNode(c))
            continue;
        XmlNode* a = nodes_.get(uint32_t(c));
        if (a->kind == XML_ATTRIBUTE && a->name().equals(name, false, false)) {
            value.assignFrom(a->text);
            return true;
        }
    }
    return false;
}

// A new node of that kind appended under the parent; -1 with error 27 when
// the parent is not in the store, error 12 when memory runs out.
int32_t XmlParser::newChild(int32_t parent, int32_t kind)
{
    // Tested before anything is appended, so a bad parent leaves no unlinked node behind in the
    // store.
    if (!validNode(parent)) {
        setError(XML_ERROR_NEW_NODE, line_, -1);
        return -1;
    }
    int32_t index = nodes_.append();
    if (index < 0) {
        setError(XML_ERROR_MEMORY);
        return -1;
    }
    XmlNode* n = nodes_.get(uint32_t(index));
    n->kind = kind;
    n->parent = parent;
    n->line = line_;
    // The parent is looked up by index only after the append, so no node pointer is held while the
    // store grows.
    XmlNode* p = nodes_.get(uint32_t(parent));
    growChildList(p->children);
    if (p->children.append(index) < 0) {
        // The new node is the last one, so cutting the store back to its index removes exactly
        // that node. Without this a failed link would leave a node that no parent lists.
        nodes_.truncate(uint32_t(index));
        setError(XML_ERROR_MEMORY);
        return -1;
    }
    return index;
}

// Short child lists live in the store's arena, doubled there when full (no
// allocation per element); a long list goes to slots of its own, grown by
// the list itself.
void XmlParser::growChildList(XmlChildList& children)
{
    constexpr uint32_t FIRST_SLOTS = 4, LARGEST_LENT = 1024;
    const uint32_t capacity = children.capacity();
    // Nothing to do while a slot is free, or once the list owns its slots, since it then grows by
    // itself. An empty list without slots has capacity 0 and goes on to its first loan.
    if (children.count() < capacity || (capacity != 0 && !children.slotsLent()))
        return;
    // Loans run 4, 8, 16 and so on up to 1024. The fifth child finds count 4 equal to capacity 4
    // and gets 8 slots, which is 32 bytes. A full list of 1024 would need 2048, so it gets no
    // further loan.
    const uint32_t slots = capacity == 0 ? FIRST_SLOTS : capacity * 2;
    if (slots > LARGEST_LENT)
        return;
    // When the arena has no room the list is left as it is, and the caller's append decides
    // whether the child can still be added.
    if (uint8_t* room = nodes_.texts().takeAligned(slots * uint32_t(sizeof(int32_t))))
        children.lendSlots(reinterpret_cast<int32_t*>(room), slots);
}

int32_t XmlParser::addElementNode(int32_t parent, const String& name, int32_t start, int32_t end, bool isEndTag)
{
    int32_t index = newChild(parent, isEndTag ? XML_END_TAG : XML_ELEMENT);
    if (index < 0)
        return -1;
    XmlNode* n = nodes_.get(uint32_t(index));
    n->text.assignFrom(name, nodes_.texts());
    // Each bound falls back on its own: a caller may give only the start and have the end taken
    // from the name's selection.
    n->sourceStart = start >= 0 ? start : name.rangeStart();
    n->sourceEnd = end >= 0 ? end : name.rangeEnd();
    return index;
}

int32_t XmlParser::addTextNode(int32_t parent, const String& text)
{
    int32_t index = newChild(parent, XML_TEXT);
    if (index < 0)
        return -1;
    XmlNode* n = nodes_.get(uint32_t(index));
    n->text.assignFrom(text, nodes_.texts());
    n->sourceStart = text.rangeStart();
    n->sourceEnd = text.rangeEnd();
    return index;
}

int32_t XmlParser::addMarkupNode(int32_t parent, const String& text)
{
    int32_t index = addTextNode(parent, text);
    // Built as a text node and then relabelled, so markup has the same storage and source range as
    // text.
    if (index >= 0)
        nodes_.get(uint32_t(index))->kind = XML_MARKUP;
    return index;
}

int32_t XmlParser::addAttributeNode(int32_t element, const String& name)
{
    // An end tag takes no attributes. This refusal records no error, unlike a bad index, which
    // goes on to newChild() and gets error 27 there.
    if (validNode(element) && nodes_.get(uint32_t(element))->kind == XML_END_TAG)
        return -1;
    int32_t index = newChild(element, XML_ATTRIBUTE);
    if (index < 0)
        return -1;
    XmlNode* n = nodes_.get(uint32_t(index));
    n->nameIn(nodes_.texts()).assignFrom(name, nodes_.texts());
    // Until a value is read the value is empty, in the name's encoding, so
    // the writer frames it like its name.
    n->text.assignRaw(nullptr, 0, name.kind(), name.codePage());
    // An empty range just behind the name, which readAttributeValue() replaces when a value
    // follows.
    n->sourceStart = n->sourceEnd = name.rangeEnd();
    return index;
}

// Searches from the back, since other kinds of children may follow the attribute.
// readAttributeValue() finds its target this way, so addAttributeNode() must have run for the same
// element first.
int32_t XmlParser::lastAttributeOf(int32_t element) const
{
    if (!validNode(element))
        return -1;
    const XmlNode* e = nodes_.get(uint32_t(element));
    for (uint32_t i = e->children.count(); i-- > 0;) {
        int32_t c = *e->children.get(i);
        if (validNode(c) && nodes_.get(uint32_t(c))->kind == XML_ATTRIBUTE)
            return c;
    }
    return -1;
}

bool XmlParser::readAttributeValue(int32_t element, String& text, bool checkRawText)
{
    int32_t index = lastAttributeOf(element);
    if (index < 0) {
        setError(XML_ERROR_NEW_NODE, line_, text.contextId());
        return false;
    }
    XmlNode* a = nodes_.get(uint32_t(index));
    a->text.assignFrom(text, nodes_.texts());
    // Only running out of memory ends the read; a value whose string carries another error code is
    // kept.
    if (!a->text.isOk() && a->text.errorCode == STRING_ERROR_MEMORY) {
        setError(XML_ERROR_NEW_NODE, line_, text.contextId());
        return false;
    }
    // The range covers the value as written in the source. After decoding it can be longer than
    // the stored text: "a&amp;b" spans 7 characters but is stored as 3.
    a->sourceStart = text.rangeStart();
    a->sourceEnd = text.rangeEnd();
    a->line = line_;
    // Compared before references are decoded, so "raw-text" has to stand literally in the source
    // to switch rawText_ on.
    if (checkRawText && a->name().equalsNoCase("content") && a->text.equalsNoCase("raw-text"))
        rawText_ = true;
    if (decodeReferences_)
        decodeReferences(a->text);
    return true;
}

int32_t XmlParser::insertNode(int32_t parent, const XmlNode& node, bool append)
{
    if (!validNode(parent)) {
        setError(XML_ERROR_NEW_NODE, line_, -1);
        return -1;
    }
    // The node may live in this store: copy it before the store grows.
    XmlNode copy;
    copy.assign(node);
    int32_t index = nodes_.append();
    if (index < 0) {
        setError(XML_ERROR_MEMORY);
        return -1;
    }
    XmlNode* n = nodes_.get(uint32_t(index));
    n->assign(copy);
    n->parent = parent;
    XmlChildList& siblings = nodes_.get(uint32_t(parent))->children;
    bool linked;
    if (append || siblings.count() == 0) {
        linked = siblings.append(index) >= 0;
    } else {
        // Put first: shift the list up by one.
        uint32_t count = siblings.count();
        // Appending the last entry a second time gains the extra slot, and it is the only step
        // that can fail, so the list is still unchanged if it does.
        linked = siblings.append(*siblings.get(count - 1)) >= 0;
        if (linked) {
            // Runs from the back so no entry is overwritten before it is moved. Putting 9 before
            // [5, 7] gives [5, 7, 7] after the append, then [5, 5, 7], then [9, 5, 7].
            for (uint32_t i = count - 1; i > 0; --i)
                *siblings.at(i) = *siblings.get(i - 1);
            *siblings.at(0) = index;
        }
    }
    if (!linked) {
        nodes_.truncate(uint32_t(index));
        setError(XML_ERROR_MEMORY);
        return -1;
    }
    return index;
}

bool XmlParser::pushOpenElement(int32_t index)
{
    if (openElements_.append(index) < 0) {
        // The stack's own codes are cleared, so the failure is reported by the return value alone.
        openElements_.errors.clearCodes();
        return false;
    }
    // The hash is kept in openKeys_ so that the pop lowers the same count that was raised here,
    // whatever happens to the node's text meanwhile. openElements_, openKeys_ and the counts must
    // change together.
    const uint64_t key = validNode(index) ? nodes_.get(uint32_t(index))->text.caselessHash() : 0;
    openKeys_.push_back(key);
    ++*openNameCount(key, true);
    return true;
}

void XmlParser::popOpenElement()
{
    if (!openElements_.pop(nullptr)) {
        // The stack's warning is swapped for the parser's own, and the early return keeps back()
        // from being called on an empty openKeys_.
        openElements_.errors.clearWarning();
        setWarning(XML_WARNING_EMPTY_STACK);
        return;
    }
    // Counts that fall to 0 stay in the map: the same names open again.
    int32_t* named = openNameCount(openKeys_.back(), false);
    if (named && *named > 0)
        --*named;
    openKeys_.pop_back();
}

void XmlParser::clearOpenElements()
{
    // Stack, hashes and counts are emptied together. A count left behind would make closeElement()
    // walk the stack for a name that is no longer open.
    openElements_.reset(5);
    openKeys_.clear();
    openNames_.clear();
    openNamesUsed_ = 0;
}

// The pointer leads into openNames_ and holds only until the next call with add, which may move
// the table.
int32_t* XmlParser::openNameCount(uint64_t key, bool add)
{
    // Keeps at least half the slots free, which is what ends the probe loop below. With 16 of 32
    // slots used, (16 + 1) * 2 = 34 exceeds 32 and the table doubles to 64. The test comes before
    // the look-up, so a name already entered can set it off too.
    if (add && (size_t(openNamesUsed_) + 1) * 2 > openNames_.size()) {
        std::vector<OpenName> old(openNames_.empty() ? 32 : openNames_.size() * 2, OpenName{0, -1});
        old.swap(openNames_);
        openNamesUsed_ = 0;
        // Re-entering through this same method cannot grow the table again, as the old entries
        // fill at most a quarter of the new one. Entries with count 0 are carried over as well.
        for (const OpenName& e : old)
            if (e.count >= 0)
                *openNameCount(e.key, true) = e.count;
    }
    if (openNames_.empty())
        return nullptr;
    // The size starts at 32 and only doubles, so it is a power of two and the mask can replace a
    // division.
    const size_t mask = openNames_.size() - 1;
    for (size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;; i = (i + 1) & mask) {
        OpenName& e = openNames_[i];
        // A free slot is told by its count, not its key, because 0 is a valid key:
        // pushOpenElement() uses it for an index outside the store.
        if (e.count < 0) {
            if (!add)
                return nullptr;
            e = OpenName{key, 0};
            ++openNamesUsed_;
            return &e.count;
        }
        if (e.key == key)
            return &e.count;
    }
}

bool XmlParser::closeElement(const String& name, bool& closesHead, int32_t& matched, int32_t endTagStart)
{
    closesHead = false;
    matched = -1;
    if (mode_ == XML_MODE_HTML_HEAD || mode_ == XML_MODE_HTML_HEAD_PLAIN) {
        String head = String::fromCString("head");
        // Depends on the tag's name alone, so it is set even when no head element is open and the
        // answer is true.
        closesHead = head.equals(name, false, false);
    }
    int32_t depth = openDepth();
    if (depth <= 0)
        return true;
    int32_t top = openAt(depth - 1);
    XmlNode* t = validNode(top) ? nodes_.get(uint32_t(top)) : nullptr;
    // The usual case of well-nested text: the innermost element matches, and neither a warning nor
    // a search is needed.
    if (t && t->text.equals(name, false, false)) {
        t->closed = 1;
        current_ = t->parent >= 0 ? t->parent : 0;
        popOpenElement();
        matched = top;
        return false;
    }
    // Recorded before the search, so an end tag that matches nothing leaves its place and warning
    // too.
    problemLine_ = line_;
    problemPosition_ = endTagStart;
    setWarning(XML_WARNING_UNCLOSED, line_, name.contextId());
    // Unclosed empty elements (<br>, <img>) pile up on the stack: without
    // this, every stray end tag would walk all of them.
    const int32_t* named = openNameCount(name.caselessHash(), false);
    if (!named || *named == 0)
        return true;
    int32_t found = -1;
    // Starts at depth - 2 because the top element was compared above. The nearest match wins, so
    // of two open elements with the same name the inner one is closed.
    for (int32_t d = depth - 2; d >= 0; --d) {
        int32_t e = openAt(d);
        if (validNode(e) && nodes_.get(uint32_t(e))->text.equals(name, false, false)) {
            found = d;
            break;
        }
    }
    // Reached when the count belonged to another name with the same hash.
    if (found < 0)
        return true;
    // The elements left open inside the one closed stay where they are,
    // each under the element below it on the stack, ending where the end
    // tag begins.
    for (int32_t d = found + 1; d < depth; ++d) {
        int32_t e = openAt(d), below = openAt(d - 1);
        if (!validNode(e) || !validNode(below))
            continue;
        XmlNode* n = nodes_.get(uint32_t(e));
        // An element that already hangs under its stack neighbour keeps its place and only gets a
        // new end. Otherwise it leaves the old parent's list before joining the new one, so that
        // it is not listed twice.
        if (n->parent != below) {
            if (validNode(n->parent)) {
                XmlChildList& old = nodes_.get(uint32_t(n->parent))->children;
                for (uint32_t i = 0; i < old.count(); ++i)
                    if (*old.get(i) == e) {
                        old.removeAt(i);
                        break;
                    }
            }
            XmlChildList& now = nodes_.get(uint32_t(below))->children;
            now.append(e);
            n->parent = below;
        }
        n->sourceEnd = endTagStart;
    }
    int32_t m = openAt(found);
    XmlNode* mn = nodes_.get(uint32_t(m));
    // Only the element named by the end tag is marked closed here; those left open inside it are
    // popped without the mark.
    mn->closed = 1;
    current_ = mn->parent >= 0 ? mn->parent : 0;
    // Pops the matched element as well. With depth 4 and found 1, three pops leave a depth of 1.
    while (openDepth() > found)
        popOpenElement();
    matched = m;
    return false;
}

// ---- references in attribute values ----------------------------------------

namespace {

// The value of a reference body (between '&' and ';'), or -1.
int32_t referenceValue(const std::u16string& body)
{
    // The names are matched exactly, so "AMP" is not a reference and its text stays as written.
    if (body == u"amp")
        return '&';
    if (body == u"lt")
        return '<';
    if (body == u"gt")
        return '>';
    if (body == u"quot")
        return '"';
    if (body == u"apos")
        return '\'';
    if (body.size() < 2 || body[0] != '#')
        return -1;
    bool hex = body[1] == 'x' || body[1] == 'X';
    size_t i = hex ? 2 : 1;
    // "#x" without a digit is refused here; otherwise the loop would be skipped.
    if (i >= body.size())
        return -1;
    uint32_t v = 0;
    for (; i < body.size(); ++i) {
        char16_t c = body[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        // Testing the range after every digit keeps v small enough that the next multiplication
        // cannot overflow 32 bits. "#x41" gives 4, then 4 * 16 + 1 = 65, the letter A.
        v = v * (hex ? 16 : 10) + d;
        if (v > 0x10FFFF)
            return -1;
    }
    // Zero and lone surrogates are not characters that text can hold, so such references stay as
    // written.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF))
        return -1;
    return int32_t(v);
}

void appendUtf16(std::u16string& out, uint32_t v)
{
    if (v < 0x10000) {
        out.push_back(char16_t(v));
    } else {
        // Characters above 0xFFFF become a surrogate pair. For 0x1F600 the rest is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
        v -= 0x10000;
        out.push_back(char16_t(0xD800 + (v >> 10)));
        out.push_back(char16_t(0xDC00 + (v & 0x3FF)));
    }
}

// The character as bytes of the page; '?' when the page cannot hold it.
void appendInPage(std::string& out, uint32_t v, int32_t page)
{
    if (v < 0x80) {
        out.push_back(char(v));
        return;
    }
    if (page == CODE_PAGE_ASCII7) {
        out.push_back('?');
        return;
    }
    std::u16string wide;
    appendUtf16(wide, v);
    uint8_t bytes[8];
    int32_t size = sizeof bytes;
    bool failed = wideToMultiByte(wide.data(), int32_t(wide.size() * 2), page, bytes, size);
    if (!failed && size > 0) {
        // A page that lacks the character answers a substitute: only a
        // conversion that comes back unchanged holds it.
        char16_t back[4];
        int32_t backSize = sizeof back;
        // Sizes are in bytes, hence the doubling. They are compared first so that memcmp reads
        // only what both buffers hold.
        if (!multiByteToWide(bytes, size, page, back, backSize) && size_t(backSize) == wide.size() * 2 &&
            std::memcmp(back, wide.data(), size_t(backSize)) == 0) {
            out.append(reinterpret_cast<const char*>(bytes), size_t(size));
            return;
        }
    }
    out.push_back('?');
}

} // namespace

void XmlParser::decodeReferences(String& value)
{
    const int32_t kind = value.kind();
    // The substitute page serves only to convert decoded characters; the value keeps its own code
    // page when it is written back.
    const int32_t page = value.codePage() == CODE_PAGE_NONE ? ansiCodePage() : value.codePage();
    const uint8_t* data = value.data();
    const int32_t length = int32_t(value.byteLength());
    if (!data || length == 0)
        return;
    const int32_t unit = kind == KIND_UTF16 ? 2 : 1;
    auto at = [&](int32_t p) -> uint32_t {
        return unit == 2 ? uint32_t(data[p] | data[p + 1] << 8) : data[p];
    };
    // An odd last byte cannot form a UTF-16 unit and is left out of the walk.
    const int32_t limit = unit == 2 ? (length & ~1) : length;
    bool any = false;
    for (int32_t p = 0; p < limit; p += unit)
        if (at(p) == '&') {
            any = true;
            break;
        }
    // A value without '&' is left exactly as it is, with no buffers built.
    if (!any)
        return;
    std::string narrow;
    std::u16string wide;
    int32_t p = 0;
    while (p < limit) {
        uint32_t c = at(p);
        int32_t width = unit;
        // A multi-byte character is stepped over whole, so its later bytes are not taken for the
        // start of a reference.
        if (kind == KIND_MULTI_BYTE && c >= 0x80 && p + 1 < limit) {
            int32_t w;
            uint32_t v;
            if (decodeMbcsChar(value.codePage(), data + p, uint32_t(limit - p), w, v))
                width = w;
        }
        if (c == '&') {
            // Reference bodies are short; a longer run is plain text.
            std::u16string body;
            int32_t q = p + unit;
            bool closed = false;
            // Twelve units are enough for the longest plain form, "#x10FFFF" with 8. The cap also
            // keeps a value full of '&' from being scanned to its end each time.
            while (q < limit && body.size() < 12) {
                uint32_t d = at(q);
                if (d == ';') {
                    closed = true;
                    break;
                }
                if (d >= 0x80)
                    break;
                body.push_back(char16_t(d));
                q += unit;
            }
            int32_t v = closed ? referenceValue(body) : -1;
            // When the body is no reference, only the '&' is copied and the walk goes on right
            // behind it. In "&&amp;" the first '&' stays and the second still decodes, giving
            // "&&".
            if (v >= 0) {
                if (unit == 2)
                    appendUtf16(wide, uint32_t(v));
                else
                    appendInPage(narrow, uint32_t(v), page);
                // Continues behind the ';', so decoded characters are not read again: "&amp;lt;"
                // becomes "&lt;" and not "<".
                p = q + unit;
                continue;
            }
        }
        if (unit == 2)
            wide.push_back(char16_t(c));
        else
            narrow.append(reinterpret_cast<const char*>(data + p), size_t(width));
        p += width;
    }
    // The result is put back only now because data points into value, which had to stay unchanged
    // during the walk.
    if (unit == 2)
        value.assignRaw(wide.data(), uint32_t(wide.size() * 2), kind, value.codePage());
    else
        value.assignRaw(narrow.data(), uint32_t(narrow.size()), kind, value.codePage());
}

} // namespace foundation
