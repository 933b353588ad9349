// The parser's node store: addresses that survive growth across every block
// boundary, a small start, a reuse that keeps the small blocks, and node
// texts in its arena; attribute names beside their nodes, child lists of
// every size, and blocks of a freed store that come back new to the next.
#include "foundation/xml/XmlNodeStore.h"
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;

TEST(XmlNodeStore, NodesKeepTheirAddressAndIndexWhileTheStoreGrows)
{
    XmlNodeStore store;
    std::vector<XmlNode*> addresses;
    // Past the small blocks and a few whole ones.
    for (uint32_t i = 0; i < 1300; ++i) {
        ASSERT_EQ(store.append(), int32_t(i));
        XmlNode* n = store.get(i);
        ASSERT_NE(n, nullptr);
        n->line = int32_t(i);
        addresses.push_back(n);
    }
    for (uint32_t i = 0; i < 1300; ++i) {
        EXPECT_EQ(store.get(i), addresses[i]) << i;
        EXPECT_EQ(store.get(i)->line, int32_t(i)) << i;
    }
    EXPECT_EQ(store.get(1300), nullptr);
}

TEST(XmlNodeStore, StartsSmallAndReuseKeepsTheSmallBlocks)
{
    XmlNodeStore store;
    store.append();
    EXPECT_EQ(store.capacity(), XmlNodeStore::FIRST_BLOCK);
    for (int i = 0; i < 600; ++i)
        store.append();
    XmlNode* first = store.get(1);
    first->line = 7;
    store.reuse();
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(store.capacity(), XmlNodeStore::BLOCK_SIZE);
    store.append();
    store.append();
    // The same node, made new.
    EXPECT_EQ(store.get(1), first);
    EXPECT_EQ(first->line, -1);
    // A parser reset for every small text allocates no nodes again.
    XmlParser parser;
    String text;
    text.assign("<a><b>x</b></a>", 15, 1252);
    text.selectAll();
    parser.parse(text);
    const uint32_t nodes = parser.nodeCount();
    XmlNode* root = &parser.node(1);
    parser.reset();
    text.resetCursor();
    text.selectAll();
    parser.parse(text);
    EXPECT_EQ(parser.nodeCount(), nodes);
    EXPECT_EQ(&parser.node(1), root);
}

// Node texts lie in the store's arena: a text that grows, is moved out or
// is copied elsewhere gets a buffer of its own, and its neighbours keep
// theirs.
TEST(XmlNodeStore, NodeTextsOutliveTheirArenaWhenMovedOrGrown)
{
    String moved, copied;
    {
        XmlParser parser;
        String text;
        text.assign("<a k='vv'>xy</a><b>zw</b>", 25, 1252);
        parser.parse(text);
        const int32_t a = xmltest::findElement(parser, "a"), b = xmltest::findElement(parser, "b");
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        String& xy = parser.node(*parser.node(a).children.get(1)).text;
        String& zw = parser.node(*parser.node(b).children.get(0)).text;
        xy.appendBytes("123456", 6, 1252);
        EXPECT_EQ(stringtest::text(xy), "xy123456");
        EXPECT_EQ(stringtest::text(zw), "zw");
        EXPECT_STREQ(zw.cStr(), "zw");
        moved = std::move(zw);
        copied = parser.node(*parser.node(a).children.get(0)).text;
        EXPECT_EQ(stringtest::text(parser.node(*parser.node(a).children.get(0)).name()), "k");
        // A reset parser reuses the arena for the next text.
        parser.reset();
        String next;
        next.assign("<c>pq</c>", 9, 1252);
        parser.parse(next);
        EXPECT_EQ(xmltest::dump(parser), "c{\"pq\"}");
    }
    EXPECT_EQ(stringtest::text(moved), "zw");
    EXPECT_EQ(stringtest::text(copied), "vv");
}

// Whole blocks of a freed store are kept for the next store of the process:
// their nodes must come back new, whatever the old tree left in them.
TEST(XmlNodeStore, NodesOfAFreedTreeComeBackNew)
{
    auto isNew = [](const XmlNode& n) {
        return n.text.data() == nullptr && n.text.byteLength() == 0 && n.text.kind() == KIND_UNSET &&
               n.name().data() == nullptr && n.children.count() == 0 && n.children.capacity() == 0 &&
               n.parent == -1 && n.kind == XML_DOCUMENT && n.closed == 0 && n.selfClosed == 0 && n.mark == 0 &&
               n.requestIndex == -1 && n.loopIndex == -1 && n.sourceStart == -1 && n.sourceEnd == -1 &&
               n.line == -1 && n.childCursor == -1;
    };
    constexpr uint32_t NODES = 3000;
    for (int round = 0; round < 2; ++round) {
        {
            // Texts in the arena, texts grown into buffers of their own,
            // child lists in the arena and of their own, every field set.
            std::string text = "<r>";
            for (int i = 0; i < 1500; ++i)
                text += "<e a='v'>t</e>";
            text += "</r>";
            XmlParser parser;
            String s;
            s.assign(text.data(), uint32_t(text.size()), 1252);
            parser.parse(s);
            ASSERT_GT(parser.nodeCount(), NODES);
            for (uint32_t i = 1; i < parser.nodeCount(); ++i) {
                XmlNode& n = parser.node(int32_t(i));
                if (i % 3 == 0)
                    n.text.appendBytes("longer than it was", 18, 1252);
                // Names grown out of the arena, and names given to elements.
                if (i % 3 == 1 || n.kind == XML_ELEMENT)
                    n.name().appendBytes("longer name", 11, 1252);
                for (int32_t k = 0; k < 5; ++k)
                    n.children.append(k);
                n.mark = 2;
                n.requestIndex = n.loopIndex = n.childCursor = 4;
            }
        }
        XmlNodeStore store;
        for (uint32_t i = 0; i < NODES; ++i) {
            ASSERT_EQ(store.append(), int32_t(i));
            ASSERT_TRUE(isNew(*store.get(i))) << "round " << round << " node " << i;
        }
    }
}

// An attribute's name lives beside its node (in the store's arena for a
// parsed one): copies own theirs and outlive the store, and a node without
// a name copies as one without.
TEST(XmlNodeStore, AttributeNamesGoWithCopiesOfTheirNode)
{
    XmlNode viaConstructor, viaAssign, viaOperator;
    {
        XmlParser parser;
        String text;
        text.assign("<a k='v' long-name='w'>t</a>", 28, 1252);
        parser.parse(text);
        const int32_t a = xmltest::findElement(parser, "a");
        ASSERT_GE(a, 0);
        const int32_t k = *parser.node(a).children.get(0), longName = *parser.node(a).children.get(1);
        ASSERT_EQ(xmltest::dump(parser), "a{@k=v @long-name=w \"t\"}");
        viaConstructor = XmlNode(parser.node(k));
        viaAssign.assign(parser.node(longName));
        viaOperator = parser.node(*parser.node(a).children.get(2));
        // Grown past its room in the arena, then left to the store to free.
        parser.node(k).name().appendBytes("ey", 2, 1252);
        EXPECT_EQ(stringtest::text(parser.node(k).name()), "key");
        EXPECT_EQ(stringtest::text(parser.node(longName).name()), "long-name");
        EXPECT_TRUE(parser.node(a).name().isEmpty());
    }
    EXPECT_EQ(stringtest::text(viaConstructor.name()), "k");
    EXPECT_EQ(stringtest::text(viaConstructor.text), "v");
    EXPECT_EQ(stringtest::text(viaAssign.name()), "long-name");
    EXPECT_EQ(viaOperator.kind, XML_TEXT);
    EXPECT_TRUE(viaOperator.name().isEmpty());
    // Assigning a node without a name drops the name; a name written into a
    // node of no store is its own.
    viaAssign.assign(viaOperator);
    EXPECT_TRUE(viaAssign.name().isEmpty());
    viaOperator.name().assign("n", 1, 1252);
    const XmlNode copy(viaOperator);
    EXPECT_EQ(stringtest::text(copy.name()), "n");
    viaOperator.name().appendBytes("m", 1, 1252);
    EXPECT_EQ(stringtest::text(copy.name()), "n");
}

// Short child lists lie in the store's arena and long ones in slots of their
// own; both keep every child in order, also when the tree's owner appends.
TEST(XmlNodeStore, ChildListsOfEverySizeKeepTheirChildren)
{
    for (int children : {1, 3, 4, 7, 1023, 1024, 1025, 3000}) {
        std::string text = "<r>";
        for (int i = 0; i < children; ++i)
            text += "<e/>";
        text += "</r>";
        XmlParser parser;
        String s;
        s.assign(text.data(), uint32_t(text.size()), 1252);
        parser.parse(s);
        const int32_t r = xmltest::findElement(parser, "r");
        ASSERT_GE(r, 0);
        const XmlChildList& list = parser.node(r).children;
        ASSERT_EQ(list.count(), uint32_t(children));
        for (int i = 0; i < children; ++i) {
            ASSERT_EQ(*list.get(uint32_t(i)), r + 1 + i) << children;
            ASSERT_EQ(parser.node(r + 1 + i).parent, r);
        }
        // The owner's own additions go through the list's own growth.
        XmlNode extra;
        extra.kind = XML_ELEMENT;
        const int32_t added = parser.insertNode(r, extra, true);
        const int32_t first = parser.insertNode(r, extra, false);
        ASSERT_EQ(list.count(), uint32_t(children + 2));
        EXPECT_EQ(*list.get(0), first);
        EXPECT_EQ(*list.get(1), r + 1);
        EXPECT_EQ(*list.get(uint32_t(children + 1)), added);
        XmlNode copy;
        copy.assign(parser.node(r));
        EXPECT_EQ(copy.children.count(), list.count());
        EXPECT_FALSE(copy.children.slotsLent());
    }
}
