// Walks over parsed trees: child elements, every element of a subtree in
// document order, the text nodes below a node, the ancestor test and the
// element keys.
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using stringtest::narrow;
using xmltest::ascii;
using xmltest::findElement;
using xmltest::parseDump;

namespace {

// Joins the names with blanks in the order in which the walk meets them. The root goes into each
// call of nextElement because it is the bound at which the climb back up ends.
std::string walk(XmlParser& p, int32_t root)
{
    std::string names;
    for (int32_t e = p.firstChildElement(root); e != -1; e = p.nextElement(root, e))
        names += (names.empty() ? "" : " ") + ascii(p.node(e).text);
    return names;
}

// The brackets keep neighbouring texts apart, so two nodes a and b give "[a][b]" and cannot be
// taken for one node "ab". p must be the tree whose indexes the list holds.
std::string texts(XmlParser& p, const Storage<int32_t>& list)
{
    std::string out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out += "[" + ascii(p.node(*list.get(i)).text) + "]";
    return out;
}

} // namespace

// A new parser already holds the document node, so its count is 1 while it still calls itself
// empty. Calls that find no element, or get an index outside the tree, answer -1 and set no error.
TEST(XmlWalk, EmptyDocument)
{
    XmlParser p;
    EXPECT_TRUE(p.isEmpty());
    EXPECT_EQ(p.nodeCount(), 1u);
    EXPECT_EQ(p.firstChildElement(0), -1);
    EXPECT_EQ(p.firstChildElement(-1), -1);
    EXPECT_EQ(p.nextChildElement(-1), -1);
    EXPECT_EQ(p.nextElement(0, 0), -1);
    EXPECT_EQ(p.errorCode, 0);
    parseDump("<a/>", XML_MODE_XML, p);
    EXPECT_FALSE(p.isEmpty());
}

// nextChildElement gets the parent and not the last child, so the place is remembered between
// calls, and firstChildElement starts it again. Adding another walk over the children of the same
// parent inside this loop would disturb it.
TEST(XmlWalk, ChildElementsPassOverOtherKinds)
{
    XmlParser p;
    parseDump("<r a='1'>t<x/><!--c--><y>u<w/></y>v<z/></r>", XML_MODE_XML, p);
    const int32_t r = findElement(p, "r");
    std::string names;
    for (int32_t e = p.firstChildElement(r); e != -1; e = p.nextChildElement(r))
        names += ascii(p.node(e).text);
    // The element w is missing because it is a child of y and not of r. The attribute, the texts
    // and the comment are passed over.
    EXPECT_EQ(names, "xyz");
    EXPECT_EQ(p.nextChildElement(r), -1); // stays at the end
    EXPECT_EQ(p.firstChildElement(findElement(p, "x")), -1);
    EXPECT_EQ(p.firstChildElement(9999), -1);
}

// The walk goes down first, then to the next sibling, then up, and it ends when the climb gets
// back to the root. From a in the third row it goes b, c, back up to a, and does not go on to d,
// which stands beside a.
TEST(XmlWalk, ElementsInDocumentOrder)
{
    const struct {
        const char* text;
        const char* root; // "" for the document node
        const char* names;
    } cases[] = {
        {"<a><b><c/></b><d/></a>", "a", "b c d"},
        {"<a><b><c/></b></a><d/>", "", "a b c d"},
        {"<a><b><c/></b></a><d/>", "a", "b c"},
        {"<a><b><c/></b></a><d/>", "b", "c"},
        {"<a x='1'>t<b>u<c/>v</b>w<!--m--><d/></a>", "a", "b c d"},
        {"<a><b><c><e/></c></b><d><f/></d></a>", "a", "b c e d f"},
        {"<a/>", "a", ""},
        {"<a>text only</a>", "", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + c.root);
        XmlParser p;
        parseDump(c.text, XML_MODE_XML, p);
        const int32_t root = *c.root ? findElement(p, c.root) : 0;
        EXPECT_EQ(walk(p, root), c.names);
        // The second walk must give the same names, so the first may leave nothing behind that
        // changes where the next one starts or ends.
        EXPECT_EQ(walk(p, root), c.names); // a finished walk can be run again
    }

    // A leaf started from itself ends at once.
    XmlParser leaf;
    parseDump("<a><b/></a>", XML_MODE_XML, leaf);
    const int32_t b = findElement(leaf, "b");
    // With the leaf as its own root there is nothing below it, and the walk must not climb out of
    // it to a.
    EXPECT_EQ(leaf.nextElement(b, b), -1);
    EXPECT_EQ(leaf.nextElement(-1, b), -1);
}

// Texts come in document order from any depth. The attribute value 1 and the text of the comment
// are not listed; the c in the answer is the text that follows the comment.
TEST(XmlWalk, TextNodesBelowANode)
{
    XmlParser p;
    parseDump("<r>a<b x='1'>b<!--c-->c<i>d</i></b>e</r><s>f</s>", XML_MODE_XML, p);
    const struct {
        const char* from;
        const char* texts;
    } cases[] = {
        {"r", "[a][b][c][d][e]"},
        {"b", "[b][c][d]"},
        {"", "[a][b][c][d][e][f]"},
    };
    for (const auto& c : cases) {
        Storage<int32_t> list;
        p.collectTextNodes(list, p, *c.from ? findElement(p, c.from) : 0);
        EXPECT_EQ(texts(p, list), c.texts) << c.from;
    }
    // A text node lists itself; the list is appended to; another tree is
    // read through its own indexes.
    Storage<int32_t> list;
    // A value that is no index of the tree stands first in the list. The count of 2 below shows
    // that the call added one entry and did not clear what was there.
    list.append(-7);
    // r has no attributes, so its first child is the text a.
    const int32_t a = *p.node(findElement(p, "r")).children.get(0);
    XmlParser other;
    // The parser that is called holds nothing but its document node. The nodes are looked up in p,
    // so the indexes put into the list belong to p and must be used with it.
    other.collectTextNodes(list, p, a);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(*list.get(1), a);
    other.collectTextNodes(list, p, 9999);
    other.collectTextNodes(list, p, -1);
    EXPECT_EQ(list.count(), 2u);
}

// The relation is strict: a node is not below itself, which holds for the document node too. An
// index outside the tree on either side gives false.
TEST(XmlWalk, DescendantTest)
{
    XmlParser p;
    parseDump("<a><b><c/></b></a><d/>", XML_MODE_XML, p);
    const int32_t a = findElement(p, "a"), b = findElement(p, "b"), c = findElement(p, "c"), d = findElement(p, "d");
    const struct {
        int32_t node, ancestor;
        bool expected;
    } cases[] = {
        {c, a, true}, {c, b, true}, {b, a, true}, {c, 0, true},
        {b, c, false}, {a, a, false}, {d, a, false}, {a, d, false},
        {0, 0, false}, {0, a, false}, {-1, a, false}, {c, -1, false},
        {9999, a, false}, {c, 9999, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(p.isDescendantOf(k.node, k.ancestor), k.expected) << k.node << " below " << k.ancestor;
}

// A key runs from the element up to its topmost ancestor element, with a name and an index for
// each, so equal names at different places get different keys. The index is written as a
// hexadecimal digit, so 12 shows as C.
TEST(XmlWalk, ElementKeys)
{
    // item 12 below channel 5 below rss 1, built with fillers between them.
    XmlParser p;
    const int32_t rss = p.addElementNode(0, narrow("rss"));
    // A new node takes the next free index, so blank texts are added until the count is the index
    // wanted. As siblings they do not appear in the key.
    while (p.nodeCount() < 5)
        p.addTextNode(rss, narrow(" "));
    const int32_t channel = p.addElementNode(rss, narrow("channel"));
    while (p.nodeCount() < 12)
        p.addTextNode(channel, narrow(" "));
    const int32_t item = p.addElementNode(channel, narrow("item"));
    // The expected keys below contain these three numbers, so a change in how indexes are given
    // out stops the test here with a clear cause.
    ASSERT_EQ(rss, 1);
    ASSERT_EQ(channel, 5);
    ASSERT_EQ(item, 12);
    const int32_t text = p.addTextNode(item, narrow("t"));

    String out = narrow("before");
    // The string arrives with an old content and a narrowed range. The key must replace the
    // content and also set the range to cover the whole key.
    out.setRange(1, 3);
    p.elementKey(out, item);
    EXPECT_EQ(stringtest::text(out), "item_C_channel_5_rss_1_");
    EXPECT_EQ(stringtest::selected(out), "item_C_channel_5_rss_1_");
    p.elementKey(out, rss);
    EXPECT_EQ(stringtest::text(out), "rss_1_");

    // The document node, a text and two indexes outside the tree have no key. The string is then
    // left as it was, so a caller that reuses one must not take the old content for a new key.
    for (int32_t notAnElement : {0, text, -1, 9999}) {
        String kept = narrow("kept");
        p.elementKey(kept, notAnElement);
        EXPECT_EQ(stringtest::text(kept), "kept") << notAnElement;
    }

    // The key takes the encoding of the element's name.
    XmlParser wide;
    const int32_t w = wide.addElementNode(0, stringtest::wide(u"\u00E9t\u00E9"));
    String key;
    wide.elementKey(key, w);
    // The underscores and digits follow the name's UTF-16, so the key does not mix two encodings.
    EXPECT_EQ(key.kind(), KIND_UTF16);
    EXPECT_EQ(stringtest::units(key), u"\u00E9t\u00E9_1_");
}
