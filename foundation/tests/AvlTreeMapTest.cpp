// AvlTreeMap against std::map, with the AVL invariants checked on the
// node records themselves.
#include "foundation/containers/AvlTreeMap.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

using foundation::AvlTreeMap;

namespace {

// Height of the subtree, checking order, stored balance and |balance| <= 1.
int checkedHeight(const AvlTreeMap& t, int32_t n, std::vector<std::string>* inOrder)
{
    // An index of -1 means no child. Counting it as height 0 gives a leaf height 1.
    if (n == -1)
        return 0;
    const foundation::AvlNode* node = t.node(n);
    EXPECT_NE(node, nullptr);
    // EXPECT_NE does not stop the function, and the ASSERT forms cannot be used where a value is
    // returned, so a null node needs its own exit before it is dereferenced.
    if (!node)
        return 0;
    int left = checkedHeight(t, node->left, inOrder);
    // The key is recorded between the two recursive calls, which yields the keys in tree order.
    // Its length is taken from the node, so no terminator is assumed.
    inOrder->emplace_back(node->key, node->keyLength);
    int right = checkedHeight(t, node->right, inOrder);
    // The sign convention is left minus right: a node with a single leaf on its left must store 1,
    // and one with a single leaf on its right -1.
    EXPECT_EQ(node->balance, left - right) << "node " << n;
    EXPECT_LE(std::abs(left - right), 1) << "node " << n;
    return 1 + std::max(left, right);
}

// Compares the tree with the model and returns the height so that a caller can bound it. std::map
// orders strings by unsigned bytes, a prefix before its extensions, so equal key lists also prove
// that the map's default order is the same and that no key is lost or doubled.
int checkTree(const AvlTreeMap& t, const std::map<std::string, uint32_t>& model)
{
    std::vector<std::string> keys;
    int height = checkedHeight(t, t.root(), &keys);
    std::vector<std::string> want;
    for (const auto& [k, v] : model)
        want.push_back(k);
    EXPECT_EQ(keys, want);
    EXPECT_EQ(t.nodeCount(), model.size());
    return height;
}

std::string randomKey(std::mt19937& rng)
{
    // A small alphabet and short keys, so that prefixes and repeats are common.
    std::string k(rng() % 6, 'a');
    // Up to five letters from a to d give only 1365 different strings, so thousands of draws are
    // certain to repeat some.
    for (char& c : k)
        c = char('a' + rng() % 4);
    if (rng() % 8 == 0)
        k += char(0x80 + rng() % 0x80); // bytes above 0x7F order after ASCII
    return k;
}

} // namespace

TEST(AvlTreeMap, MatchesStdMapOnRandomSetsAndFinds)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Fixed seeds make each run replay the same operations, so a failure can be reproduced.
        std::mt19937 rng(seed);
        AvlTreeMap t;
        std::map<std::string, uint32_t> model;
        for (int i = 0; i < 4000; ++i) {
            std::string k = randomKey(rng);
            // About a third of the steps are lookups, mixed with the insertions so that absent and
            // present keys are both sought while the tree is still growing.
            if (rng() % 3 == 0) {
                int32_t n = t.find(k.data(), uint32_t(k.size()));
                auto it = model.find(k);
                if (it == model.end()) {
                    EXPECT_EQ(n, -1) << k;
                } else {
                    ASSERT_NE(n, -1) << k;
                    EXPECT_EQ(*t.value(n), it->second) << k;
                }
            } else {
                uint32_t v = rng();
                // The result of set is a failure flag: false means the value was stored. Stopping
                // here on failure keeps the model from drifting away from the tree.
                ASSERT_FALSE(t.set(k.data(), uint32_t(k.size()), v)) << k;
                model[k] = v;
            }
        }
        checkTree(t, model);
        for (const auto& [k, v] : model) {
            int32_t n = t.find(k.data(), uint32_t(k.size()));
            ASSERT_NE(n, -1);
            EXPECT_EQ(*t.value(n), v);
        }
    }
}

TEST(AvlTreeMap, StaysBalancedForSortedAndReversedInsertion)
{
    // The classic AVL height bound with a little slack: log2(1000) is about 9.97, so the limit is
    // about 16.35 and a height of 16 still passes. Without rebalancing, sorted input would form a
    // chain 1000 nodes deep.
    const double limit = 1.44 * std::log2(1000.0) + 2;
    for (bool reversed : {false, true}) {
        AvlTreeMap t;
        std::map<std::string, uint32_t> model;
        for (uint32_t i = 1; i <= 1000; ++i) {
            uint32_t v = reversed ? 1001 - i : i;
            char key[16];
            // Zero padding makes byte order agree with numeric order, as in 000009 before 000010.
            // Without it the insertions would not really be sorted.
            int len = std::snprintf(key, sizeof key, "%06u", v);
            ASSERT_FALSE(t.set(key, uint32_t(len), v));
            model[key] = v;
        }
        int height = checkTree(t, model);
        EXPECT_LE(height, limit) << (reversed ? "reversed" : "sorted");
    }
}

TEST(AvlTreeMap, SettingAKeyTwiceKeepsOneNodeWithTheSecondValue)
{
    AvlTreeMap t;
    EXPECT_FALSE(t.set("word", 4, 1));
    EXPECT_FALSE(t.set("word", 4, 2));
    EXPECT_EQ(t.nodeCount(), 1u);
    EXPECT_EQ(*t.value(t.find("word", 4)), 2u);
    // The empty key is a key like any other, smaller than every other key.
    EXPECT_FALSE(t.set("", 0, 9));
    // With two nodes no rotation is needed, so "word" stays the root and the empty key must be its
    // left child.
    EXPECT_EQ(t.node(t.root())->left, t.find("", 0));
}

TEST(AvlTreeMap, UsesTheCompareCallbackWithItsUserData)
{
    int calls = 0;
    auto noCase = [](const char* a, uint32_t al, const char* b, uint32_t bl, void* user) -> int {
        ++*static_cast<int*>(user);
        for (uint32_t i = 0; i < al && i < bl; ++i) {
            // The cast matters because tolower is undefined for negative values other than EOF,
            // which a plain char above 0x7F may produce.
            int x = std::tolower(static_cast<unsigned char>(a[i]));
            int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y)
                return x < y ? -1 : 1;
        }
        // When the common part matches, the shorter key comes first. Zero is returned only for
        // equal lengths, otherwise a prefix would be taken for the same key.
        return al == bl ? 0 : (al < bl ? -1 : 1);
    };
    AvlTreeMap t;
    // The callback is installed while the map is empty, because nodes placed under one order could
    // not be found reliably under another.
    t.setCompare(noCase, &calls);
    EXPECT_FALSE(t.set("Apple", 5, 1));
    EXPECT_FALSE(t.set("APPLE", 5, 2));
    EXPECT_EQ(t.nodeCount(), 1u);
    EXPECT_EQ(*t.value(t.find("apple", 5)), 2u);
    EXPECT_GT(calls, 0);
}

TEST(AvlTreeMap, LongKeysFillSeveralPoolBlocksIntact)
{
    AvlTreeMap t;
    std::map<std::string, uint32_t> model;
    for (uint32_t i = 0; i < 6; ++i) {
        std::string k(60000, char('a' + i));
        // A distinct last byte lets the later comparison notice a key whose tail was cut off or
        // overwritten.
        k[59999] = 'z';
        ASSERT_FALSE(t.set(k.data(), uint32_t(k.size()), i));
        model[k] = i;
    }
    std::string longest(AvlTreeMap::kMaxKeyLength, 'q');
    ASSERT_FALSE(t.set(longest.data(), uint32_t(longest.size()), 77));
    model[longest] = 77;
    checkTree(t, model);

    std::string tooLong(AvlTreeMap::kMaxKeyLength + 1, 'q');
    // One byte over the limit is refused by both entry points, each in its own way: set answers
    // true, insert answers -1. Neither may leave a node behind.
    EXPECT_TRUE(t.set(tooLong.data(), uint32_t(tooLong.size()), 1));
    EXPECT_EQ(t.insert(tooLong.data(), uint32_t(tooLong.size())), -1);
    EXPECT_EQ(t.nodeCount(), model.size());
}

TEST(AvlTreeMap, MemoryShortageAnswersTrueAndLeavesTheTreeWhole)
{
    AvlTreeMap t;
    std::map<std::string, uint32_t> model;
    for (uint32_t i = 0; i < 256; ++i) { // exactly one block of nodes
        std::string k = "k" + std::to_string(i);
        t.set(k.data(), uint32_t(k.size()), i);
        model[k] = i;
    }
    {
        // The guard lives only inside these braces, so the same insertion can be tried again after
        // them.
        AllocationFailure fail(0);
        // A 257th node needs a second block, which cannot be had; an
        // existing key needs nothing.
        EXPECT_TRUE(t.set("new", 3, 1));
        EXPECT_FALSE(t.set("k5", 2, 55));
        model["k5"] = 55;
    }
    checkTree(t, model);
    // The refused key now goes in, which shows that the earlier failure did not leave the map
    // unusable.
    EXPECT_FALSE(t.set("new", 3, 1));
}

TEST(AvlTreeMap, ClearEmptiesAndTheMapCanBeRefilled)
{
    AvlTreeMap t;
    for (uint32_t i = 0; i < 100; ++i) {
        std::string k = std::to_string(i);
        t.set(k.data(), uint32_t(k.size()), i);
    }
    t.clear();
    // An empty tree has the same -1 as its root that marks a missing child, so a lookup ends at
    // once.
    EXPECT_EQ(t.root(), -1);
    EXPECT_EQ(t.nodeCount(), 0u);
    EXPECT_EQ(t.find("5", 1), -1);
    EXPECT_FALSE(t.set("5", 1, 5));
    EXPECT_EQ(*t.value(t.find("5", 1)), 5u);
    EXPECT_TRUE(t.compareNodeKeyLengths(t.find("5", 1), t.find("5", 1)));
}
