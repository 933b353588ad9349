// The parser's node store: addresses that survive growth across every block
// boundary, a small start, a reuse that keeps the small blocks, and node
// texts in its arena.
#include "foundation/xml/XmlNodeStore.h"
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(stringtest::text(parser.node(*parser.node(a).children.get(0)).name), "k");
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
