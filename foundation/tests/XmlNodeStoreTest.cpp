// The parser's node store: addresses that survive growth across every block
// boundary, a small start, and a reuse that keeps the small blocks.
#include "foundation/xml/XmlNodeStore.h"
#include "foundation/xml/XmlParser.h"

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
