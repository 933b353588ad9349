// Child lists of nodes: room lent by an arena is used, copied out before
// the list grows past it and never freed; growth that fails leaves the list
// as it was; removal, reset and copies keep the order.
#include "foundation/core/Memory.h"
#include "foundation/xml/XmlChildList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace foundation;

namespace {

std::vector<int32_t> items(const XmlChildList& list)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(*list.get(i));
    return out;
}

} // namespace

TEST(XmlChildList, LentSlotsAreCopiedBeforeGrowingAndNeverFreed)
{
    // Stack room: freeing it would be caught by the address checker.
    int32_t room[4] = {-1, -1, -1, -1};
    XmlChildList list;
    EXPECT_EQ(list.append(1), 0);
    list.lendSlots(room, 4);
    EXPECT_TRUE(list.slotsLent());
    EXPECT_EQ(list.capacity(), 4u);
    EXPECT_EQ(list.append(2), 1);
    EXPECT_EQ(list.append(3), 2);
    EXPECT_EQ(list.append(4), 3);
    EXPECT_EQ(room[0], 1);
    EXPECT_EQ(room[3], 4);

    XmlChildList copy(list);
    EXPECT_FALSE(copy.slotsLent());
    EXPECT_EQ(items(copy), (std::vector<int32_t>{1, 2, 3, 4}));

    EXPECT_EQ(list.append(5), 4); // past the room
    EXPECT_FALSE(list.slotsLent());
    *list.at(0) = 9;
    EXPECT_EQ(room[0], 1);
    EXPECT_EQ(items(list), (std::vector<int32_t>{9, 2, 3, 4, 5}));
    EXPECT_EQ(list.at(5), nullptr);

    // Room smaller than the list's slots is refused.
    int32_t small[2] = {};
    list.lendSlots(small, 2);
    EXPECT_FALSE(list.slotsLent());
    EXPECT_EQ(items(list), (std::vector<int32_t>{9, 2, 3, 4, 5}));

    // Reset, released and destroyed while lent: the room is not freed.
    int32_t more[8] = {};
    list.lendSlots(more, 8);
    EXPECT_TRUE(list.reset(3));
    EXPECT_FALSE(list.slotsLent());
    EXPECT_EQ(list.count(), 0u);
    list.lendSlots(more, 8);
    list.release();
    EXPECT_EQ(list.capacity(), 0u);
    list.lendSlots(more, 8);
}

TEST(XmlChildList, FailedGrowthLeavesTheListAsItWas)
{
    XmlChildList list, copy;
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(list.append(i), i);
    ASSERT_EQ(list.capacity(), 4u);
    foundation::testing::failAllocationsAfter(0);
    EXPECT_EQ(list.append(4), -1);
    copy = list;
    foundation::testing::failAllocationsAfter(-1);
    EXPECT_EQ(items(list), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(copy.count(), 0u);
    EXPECT_EQ(list.append(4), 4);
    EXPECT_EQ(list.capacity(), 8u);
}

TEST(XmlChildList, RemovalKeepsTheOrderOfTheOthers)
{
    struct Case {
        uint32_t at;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {0, {11, 12, 13}},
        {2, {10, 11, 13}},
        {3, {10, 11, 12}},
        {4, {10, 11, 12, 13}}, // past the end: nothing
    };
    for (const Case& c : cases) {
        XmlChildList list;
        for (int32_t v : {10, 11, 12, 13})
            list.append(v);
        list.removeAt(c.at);
        EXPECT_EQ(items(list), c.left) << c.at;
        EXPECT_EQ(list.append(99), int32_t(c.left.size())) << c.at;
    }
}
