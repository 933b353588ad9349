// Subtree copies (whole and under a character budget), the blank test with
// the writer leaving the marked subtrees out, and removal of the newest node.
#include "foundation/xml/XmlParser.h"
#include "support/AllocationFailure.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;
using foundationtest::TestRoot;
using stringtest::narrow;
using xmltest::ascii;
using xmltest::findElement;
using xmltest::dumpNode;
using xmltest::parseDump;

namespace {

// Every child of a copy names its copy as parent.
bool parentsAgree(XmlParser& p, int32_t top)
{
    // The parent of top itself is not tested, because a fresh copy still carries the parent number
    // of its original. The check calls itself once per level, so it suits the small trees here and
    // is kept away from the very deep one.
    XmlNode& n = p.node(top);
    for (uint32_t i = 0; i < n.children.count(); ++i) {
        const int32_t c = *n.children.get(i);
        if (p.node(c).parent != top || !parentsAgree(p, c))
            return false;
    }
    return true;
}

// e{"abcdef" "0123456789ABCDE" "zz"}: texts of 6, 15 and 2 characters.
void buildBudgetSource(XmlParser& p)
{
    // In an empty parser the element gets index 1 and the texts 2, 3 and 4, since index 0 is the
    // document node. The budget test names these indexes directly, so the order of the calls must
    // stay.
    const int32_t e = p.addElementNode(0, narrow("e"));
    p.node(e).closed = 1;
    p.addTextNode(e, narrow("abcdef"));
    p.addTextNode(e, narrow("0123456789ABCDE"));
    p.addTextNode(e, narrow("zz"));
}

} // namespace

// The mark and the request index are set by hand to values a new node would not show, so finding
// them on the copy proves that they were carried over.
TEST(XmlSubtree, CopyIsARealCopy)
{
    XmlParser source;
    parseDump("<r><a x='1'>t<b/><!--m--></a>u</r>", XML_MODE_XML, source);
    const int32_t a = findElement(source, "a");
    source.node(a).mark = 1;
    source.node(a).requestIndex = 4;

    XmlParser target;
    parseDump("<old/>", XML_MODE_XML, target);
    // The target already holds a node of its own, so the copy gets indexes that differ from those
    // in the source, and a child list copied with its old numbers would show up in the dump.
    const int32_t top = target.copySubtree(source, a);
    ASSERT_GT(top, 0);
    EXPECT_EQ(dumpNode(target, top), "a{@x=1 \"t\" b/ [!--m--]}");
    // The number is taken over as it stands: 1, which is r in the source but old in the target. It
    // says nothing about the target until the caller sets it and adds the copy to a child list.
    EXPECT_EQ(target.node(top).parent, source.node(a).parent); // the caller links it
    EXPECT_EQ(target.node(top).mark, 1);
    EXPECT_EQ(target.node(top).requestIndex, 4);
    EXPECT_TRUE(parentsAgree(target, top));
    EXPECT_EQ(xmltest::dump(target), "old/"); // nothing linked yet
    EXPECT_EQ(xmltest::dump(source), "r{a{@x=1 \"t\" b/ [!--m--]} \"u\"}");

    // Within one tree the copy is separate from its original.
    const int32_t again = source.copySubtree(source, a);
    ASSERT_GT(again, 0);
    EXPECT_TRUE(parentsAgree(source, again));
    // The first child is the attribute x. Two equal indexes here would mean that both elements
    // share one child, and a change to the copy would then reach the original.
    EXPECT_NE(*source.node(again).children.get(0), *source.node(a).children.get(0));
    EXPECT_EQ(dumpNode(source, again), dumpNode(source, a));

    // These are the two indexes just outside the valid range, one before the first node and one
    // after the last. Both give -1.
    EXPECT_EQ(target.copySubtree(source, -1), -1);
    EXPECT_EQ(target.copySubtree(source, int32_t(source.nodeCount())), -1);
}

// The counter holds the characters spent so far and the limit is the most it may reach. With limit
// 7 and 3 spent, 4 characters are left, so "abcdef" is cut to "abcd" and the counter ends at 7. A
// text that finds nothing left is dropped as a node, not copied empty. A limit of -1 means no
// budget, and then the counter does not move.
TEST(XmlSubtree, CopyUnderABudget)
{
    XmlParser source;
    buildBudgetSource(source);
    // The indexes that buildBudgetSource gives its nodes: the element, then the first of three
    // texts that follow one another.
    const int32_t e = 1, firstText = 2;
    const struct {
        const char* name;
        int32_t from, limit, counter;
        const char* copy; // "" for no copy
        int32_t counterAfter;
    } cases[] = {
        {"10: the first text whole, 4 of the second, no third", e, 10, 0, "e{\"abcdef\" \"0123\"}", 10},
        {"6: the first text only", e, 6, 0, "e{\"abcdef\"}", 6},
        {"7 with 3 spent", e, 7, 3, "e{\"abcd\"}", 7},
        {"0: the element without children", e, 0, 0, "e{}", 0},
        {"spent before the copy", e, 10, 10, "e{}", 10},
        {"enough for all", e, 100, 0, "e{\"abcdef\" \"0123456789ABCDE\" \"zz\"}", 23},
        {"none", e, -1, 0, "e{\"abcdef\" \"0123456789ABCDE\" \"zz\"}", 0},
        {"a text alone, cut", firstText, 4, 0, "\"abcd\"", 4},
        {"a text once the budget is spent", firstText, 0, 0, "", 0},
        {"a text with more spent than the limit", firstText, 5, 9, "", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlParser target;
        // Both are variables of this round because the call writes to the counter. The limit is
        // compared afterwards to show that it comes back unchanged.
        int32_t limit = c.limit, counter = c.counter;
        const int32_t top = target.copySubtreeLimited(source, c.from, limit, counter);
        if (*c.copy) {
            ASSERT_GT(top, 0);
            EXPECT_EQ(dumpNode(target, top), c.copy);
            EXPECT_TRUE(parentsAgree(target, top));
        } else {
            EXPECT_EQ(top, -1);
        }
        // Checked also where nothing was copied: a counter that starts at 9 over a limit of 5
        // stays at 9 and is not pulled down to the limit.
        EXPECT_EQ(counter, c.counterAfter);
        EXPECT_EQ(limit, c.limit);
    }
    // Without a budget the copy equals the whole copy; the source keeps its
    // texts whole.
    XmlParser whole, limited;
    int32_t none = -1, counter = 0;
    EXPECT_EQ(dumpNode(whole, whole.copySubtree(source, e)),
              dumpNode(limited, limited.copySubtreeLimited(source, e, none, counter)));
    EXPECT_EQ(xmltest::dump(source), "e{\"abcdef\" \"0123456789ABCDE\" \"zz\"}");

    // One counter over several copies: the budget covers them together.
    XmlParser target;
    // The first text takes 6 of the 8 characters, the second gets the remaining 2 as "01", and the
    // third finds none and gives -1. The counter must not be reset between the calls.
    int32_t limit = 8;
    counter = 0;
    EXPECT_EQ(dumpNode(target, target.copySubtreeLimited(source, firstText, limit, counter)), "\"abcdef\"");
    EXPECT_EQ(dumpNode(target, target.copySubtreeLimited(source, firstText + 1, limit, counter)), "\"01\"");
    EXPECT_EQ(target.copySubtreeLimited(source, firstText + 2, limit, counter), -1);
    EXPECT_EQ(counter, 8);

    // Characters, not bytes: UTF-16 and double-byte texts are cut whole.
    XmlParser wide;
    // The two texts become nodes 1 and 2, directly under the document node.
    wide.addTextNode(0, stringtest::wide(u"\u03B1\u03B2\u03B3\u03B4"));
    wide.addTextNode(0, stringtest::bytes("\x82\xA0\x82\xA2\x82\xA4", KIND_MULTI_BYTE, 932));
    limit = 3;
    counter = 0;
    XmlParser cut;
    const int32_t w = cut.copySubtreeLimited(wide, 1, limit, counter);
    // Four UTF-16 units cut at 3 leave three units, which are six bytes. A cut that counted bytes
    // would stop inside the second character.
    EXPECT_EQ(stringtest::units(cut.node(w).text), u"\u03B1\u03B2\u03B3");
    limit = 2;
    counter = 0;
    const int32_t m = cut.copySubtreeLimited(wide, 2, limit, counter);
    // In code page 932 each of these characters takes two bytes, so a budget of 2 keeps four bytes
    // and leaves no lone lead byte at the end.
    EXPECT_EQ(stringtest::text(cut.node(m).text), "\x82\xA0\x82\xA2");
}

// The blank test answers for one node and, on its way, sets mark 2 on the blank elements and
// attributes below it. Saving with the drop option then leaves those subtrees out, so the test has
// to run before the save.
TEST(XmlSubtree, BlankTestMarksWhatTheWriterDrops)
{
    const struct {
        const char* name;
        const char* text;
        const char* node; // "" for the document node
        bool blank;
        const char* saved; // the tree written with option 4
    } cases[] = {
        {"blank children dropped, the rest kept",
         "<r><a>  \n\t</a><b>x</b><c></c><d><e> </e><f/></d><!-- --></r>", "", false, "<r><b>x</b><!-- --></r>"},
        {"only blanks and line ends", "<r><a> \r\n </a>z</r>", "a", true, "<r>z</r>"},
        {"an attribute with a name is not blank", "<r><a x=''></a><b y=' '/></r>", "", false,
         "<r><a x=\"\"></a><b y=\" \"/></r>"},
        {"a blank document", "<r> <s/> </r>", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlParser p;
        parseDump(c.text, XML_MODE_XML, p);
        // In the first row d is blank because e holds one blank and f holds nothing, so d goes
        // with all it contains. The comment stays, although its text is a blank.
        EXPECT_EQ(p.isBlank(*c.node ? findElement(p, c.node) : 0), c.blank);
        // Whatever the first answer, the whole tree is marked before writing.
        p.isBlank(0);
        TestRoot root;
        const std::string path = root / "out.xml";
        ASSERT_TRUE(p.saveFile(narrow(path), XML_SAVE_DROP_MARKED, String()));
        EXPECT_EQ(foundationtest::readBytes(path), c.saved);
    }

    // Every child is tested, also after a non-blank one.
    XmlParser p;
    parseDump("<r><b>x</b><a> </a></r>", XML_MODE_XML, p);
    // The non-blank b comes before a. If the test stopped at the first non-blank child, a would
    // keep mark 0 and the writer would still write it.
    EXPECT_FALSE(p.isBlank(findElement(p, "r")));
    EXPECT_EQ(p.node(findElement(p, "a")).mark, 2);
    EXPECT_EQ(p.node(findElement(p, "b")).mark, 0);
    EXPECT_EQ(p.node(findElement(p, "r")).mark, 0);

    // A text node of blanks is blank and keeps its mark; an attribute with
    // a blank name is blank and marked, so is the element that holds only it.
    XmlParser q;
    // The text t hangs under the document node and not under e, so the answer for e rests on its
    // attribute alone.
    const int32_t e = q.addElementNode(0, narrow("e"));
    const int32_t t = q.addTextNode(0, narrow("  "));
    const int32_t attr = q.addAttributeNode(e, narrow(""));
    EXPECT_TRUE(q.isBlank(t));
    EXPECT_EQ(q.node(t).mark, 0);
    EXPECT_TRUE(q.isBlank(e));
    EXPECT_EQ(q.node(attr).mark, 2);
    EXPECT_EQ(q.node(e).mark, 2);
    // An index outside the tree is answered with false, so a caller cannot take a missing node for
    // a blank one.
    EXPECT_FALSE(q.isBlank(-1));
    EXPECT_FALSE(q.isBlank(9999));
}

// Removal takes the last node out of the store and also out of its parent's child list. It refuses
// with an error, and changes nothing, when the node has children or its parent does not list it.
TEST(XmlSubtree, RemovingTheNewestNode)
{
    XmlParser p;
    parseDump("<r><a>t</a></r>", XML_MODE_XML, p);
    const int32_t a = findElement(p, "a");
    // The document node, r, a and the text t make 4, so the attribute added next gets index 4, and
    // so does the text that later takes its slot.
    const uint32_t count = p.nodeCount();
    const int32_t attr = p.addAttributeNode(a, narrow("x"));
    p.removeLastNode();
    EXPECT_EQ(p.errorCode, 0);
    EXPECT_EQ(p.nodeCount(), count);
    EXPECT_EQ(xmltest::dump(p), "r{a{\"t\"}}");
    EXPECT_EQ(p.addTextNode(a, narrow("u")), attr); // the slot is used again
    p.removeLastNode();

    // A newest node that has children, or that its parent does not list.
    const int32_t last = p.addElementNode(0, narrow("z"));
    // Now z, the newest node, lists a as a child. Removing z would leave a without the node that
    // lists it, so the count must stay at 5.
    p.node(last).children.append(a);
    p.removeLastNode();
    EXPECT_EQ(p.errorCode, XML_ERROR_UNKNOWN);
    EXPECT_EQ(p.nodeCount(), count + 1);
    p.node(last).children.reset(5);
    // z was the last node added under the document node, so it is the last entry of that list.
    // Taking it out leaves z in the store with no parent that lists it.
    p.node(0).children.removeAt(p.node(0).children.count() - 1);
    // Without this the error of the first refusal would still stand, and the check below would
    // pass whatever the second call did.
    p.clearCodes();
    p.removeLastNode();
    EXPECT_EQ(p.errorCode, XML_ERROR_UNKNOWN);
    EXPECT_EQ(p.nodeCount(), count + 1);

    XmlParser empty;
    // The document node is not removed, and asking for it is not an error.
    empty.removeLastNode();
    EXPECT_EQ(empty.nodeCount(), 1u);
    EXPECT_EQ(empty.errorCode, 0);
}

TEST(XmlSubtree, DeepAndDamagedTrees)
{
    // Nothing closes these elements, so they nest 200000 deep. An operation that called itself
    // once per level would risk running out of stack here.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += "x";
    XmlParser deep;
    String s = narrow(text);
    deep.setQuiet();
    deep.parse(s);
    XmlParser copy;
    const int32_t top = copy.copySubtree(deep, 1);
    // 200000 elements, the text x and the copy's own document node.
    EXPECT_EQ(copy.nodeCount(), uint32_t(depth + 2));
    int32_t limit = 1, counter = 0;
    XmlParser cut;
    EXPECT_GT(cut.copySubtreeLimited(deep, 1, limit, counter), 0);
    // The single character x, below the innermost element, uses up the budget of 1, which shows
    // that the limited copy got to the bottom.
    EXPECT_EQ(counter, 1);
    EXPECT_FALSE(copy.isBlank(top));
    Storage<int32_t> list;
    copy.collectTextNodes(list, copy, top);
    EXPECT_EQ(list.count(), 1u);
    int steps = 0;
    for (int32_t e = copy.firstChildElement(top); e != -1; e = copy.nextElement(top, e))
        ++steps;
    // The walk lists what lies below top and not top itself, hence one less than the depth.
    EXPECT_EQ(steps, depth - 1);
    EXPECT_TRUE(copy.isDescendantOf(int32_t(copy.nodeCount() - 1), top));

    // A node listed among its own children, and a parent chain that loops:
    // every operation ends.
    XmlParser loop;
    parseDump("<a><b/></a>", XML_MODE_XML, loop);
    const int32_t a = findElement(loop, "a"), b = findElement(loop, "b");
    // The children of a are now b and a itself, and the parents go from b to a and back to b. A
    // climb from b therefore never meets the document node, which is why the ancestor test below
    // must answer false.
    loop.node(a).children.append(a);
    loop.node(a).parent = b;
    XmlParser target;
    EXPECT_GT(target.copySubtree(loop, a), 0);
    // With 3 nodes in the damaged tree the bound is 18. The copy may hold repeated nodes, but it
    // must stop.
    EXPECT_LE(target.nodeCount(), 2 * loop.nodeCount() * loop.nodeCount());
    loop.isBlank(a);
    loop.collectTextNodes(list, loop, a);
    EXPECT_FALSE(loop.isDescendantOf(b, 0));
    String key;
    loop.elementKey(key, b);
    // The walk may go round in circles, so n ends it after 100 steps. What is shown is that each
    // single call returns.
    for (int32_t e = loop.firstChildElement(a), n = 0; e != -1 && n < 100; e = loop.nextElement(0, e), ++n) {
    }
}

// A copy that runs out of memory may be cut short or fail, but what it leaves must still be a
// sound tree. The source has 902 nodes: the document node, r and 300 elements with an attribute
// and a text each.
TEST(XmlSubtree, CopyWhenMemoryRunsOut)
{
    XmlParser source;
    std::string text = "<r>";
    for (int i = 0; i < 300; ++i)
        text += "<i a='v'>t</i>";
    text += "</r>";
    parseDump(text, XML_MODE_XML, source);
    int cut = 0;
    for (int32_t allowed = 0; allowed < 60; allowed += 3) {
        SCOPED_TRACE(allowed);
        XmlParser target;
        int32_t top;
        {
            // The braces end the life of this object right after the copy, so the checks below run
            // outside it. The target is built before it and already has its document node.
            AllocationFailure fail(allowed);
            top = target.copySubtree(source, 1);
        }
        // A partial copy counts as a result too, and then its nodes must still name the right
        // parents. The answer -1 leaves nothing to walk.
        if (top >= 0) {
            EXPECT_TRUE(parentsAgree(target, top));
        }
        EXPECT_LE(target.nodeCount(), source.nodeCount());
        cut += target.nodeCount() < source.nodeCount();
    }
    // At least one of the 20 rounds must have cut the copy short. Otherwise the allowances were
    // too generous and the rounds above showed nothing.
    EXPECT_GT(cut, 0);
}
