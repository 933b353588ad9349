// Storage: the slot rule, the growth rule and error 12.
#include "foundation/containers/Storage.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <string>

using foundation::Storage;

TEST(Storage, NewArrayHasSixSlotsAndNothingUsed)
{
    Storage<int> s;
    EXPECT_EQ(s.capacity(), 6u);
    EXPECT_EQ(s.usedSlots(), 1u);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.get(0), nullptr);
}

TEST(Storage, AtGrowsToIndexPlusHalfPlusTwo)
{
    struct Case {
        const char* name;
        uint32_t index;
        uint32_t capacity;
        uint32_t usedSlots;
    };
    const Case cases[] = {
        {"index 3 fits the first six slots", 3, 6, 5},
        {"index 4 is the last that fits", 4, 6, 6},
        {"index 5 reaches capacity - 1", 5, 9, 7},
        {"index 10 on a new array", 10, 17, 12},
        {"index 1000", 1000, 1502, 1002},
    };
    for (const Case& c : cases) {
        Storage<int> s;
        *s.at(c.index) = 7;
        EXPECT_EQ(s.capacity(), c.capacity) << c.name;
        EXPECT_EQ(s.usedSlots(), c.usedSlots) << c.name;
        ASSERT_NE(s.get(c.index), nullptr) << c.name;
        EXPECT_EQ(*s.get(c.index), 7) << c.name;
    }
}

TEST(Storage, ElementsSurviveGrowthInTheirSlots)
{
    Storage<std::string> s;
    for (uint32_t i = 0; i < 200; ++i)
        *s.at(i) = "item " + std::to_string(i);
    EXPECT_EQ(s.count(), 200u);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(*s.get(i), "item " + std::to_string(i));
    // Element i is slot i + 1: consecutive elements are adjacent slots.
    EXPECT_EQ(s.at(1) - s.at(0), 1);
}

TEST(Storage, FailedGrowthRecordsError12AndAnswersSlotZero)
{
    Storage<int> s;
    *s.at(2) = 5;
    int* fallback;
    {
        AllocationFailure fail(0);
        fallback = s.at(100);
    }
    EXPECT_EQ(s.errors.errorCode, 12);
    EXPECT_EQ(s.capacity(), 6u);
    EXPECT_EQ(s.usedSlots(), 4u);
    EXPECT_EQ(*s.get(2), 5);
    EXPECT_EQ(fallback, s.at(0) - 1);

    // A request no 32-bit process could satisfy fails the same way.
    Storage<int> huge;
    huge.at(0x7FFFFFF0u);
    EXPECT_EQ(huge.errors.errorCode, 12);
    EXPECT_EQ(huge.usedSlots(), 1u);
}

TEST(Storage, RemoveAtShiftsLaterElementsAndCounters)
{
    Storage<int> s;
    for (int v : {10, 20, 30, 40})
        s.append(v);
    s.removeAt(1);
    ASSERT_EQ(s.count(), 3u);
    EXPECT_EQ(*s.get(0), 10);
    EXPECT_EQ(*s.get(1), 30);
    EXPECT_EQ(*s.get(2), 40);
    EXPECT_EQ(s.pushPosition(), 4);

    s.removeAt(3); // past the end: nothing happens
    EXPECT_EQ(s.count(), 3u);

    // Removing above the push position leaves it alone.
    *s.at(6) = 70;
    s.removeAt(5);
    EXPECT_EQ(s.pushPosition(), 4);
    EXPECT_EQ(*s.get(5), 70);
}

TEST(Storage, AppendKeepsOrderAndPopReturnsTheLast)
{
    Storage<int> s;
    for (int v = 0; v < 50; ++v)
        EXPECT_EQ(s.append(v), v);
    EXPECT_EQ(s.count(), 50u);
    int out = -1;
    ASSERT_TRUE(s.pop(&out));
    EXPECT_EQ(out, 49);
    EXPECT_EQ(s.count(), 49u);

    Storage<int> empty;
    EXPECT_FALSE(empty.pop(&out));
    EXPECT_EQ(empty.errors.warningCode, 4);
    EXPECT_EQ(empty.errors.errorCode, 0);
}

TEST(Storage, AppendFailureStoresTheValueInSlotZero)
{
    Storage<int> s;
    for (int v = 0; v < 5; ++v)
        s.append(v);
    AllocationFailure fail(0);
    EXPECT_EQ(s.append(99), -1);
    EXPECT_EQ(s.errors.errorCode, 12);
    EXPECT_EQ(s.count(), 5u);
}

TEST(Storage, AppendOfItsOwnElementWhileGrowing)
{
    // A full array appending one of its own elements, with growth that
    // succeeds and growth that fails (the value must be read before the
    // old slots are moved and freed).
    for (bool growthFails : {false, true}) {
        SCOPED_TRACE(growthFails);
        Storage<std::string> s;
        for (int v = 0; v < 5; ++v)
            s.append(std::string(40, char('a' + v)));
        ASSERT_EQ(s.capacity(), 6u);
        AllocationFailure fail(growthFails ? 0 : -1);
        const int32_t at = s.append(*s.at(0));
        if (growthFails) {
            EXPECT_EQ(at, -1);
            EXPECT_EQ(s.count(), 5u);
        } else {
            ASSERT_EQ(at, 5);
            EXPECT_EQ(*s.get(5), std::string(40, 'a'));
            EXPECT_EQ(*s.get(0), std::string(40, 'a'));
        }
    }
}

TEST(Storage, ResetAndCopy)
{
    Storage<int> s;
    for (int v = 0; v < 20; ++v)
        s.append(v);
    Storage<int> copy;
    copy = s;
    EXPECT_EQ(copy.capacity(), s.capacity());
    EXPECT_EQ(copy.count(), 20u);
    *s.at(0) = 100;
    EXPECT_EQ(*copy.get(0), 0);

    s.reset(9);
    EXPECT_EQ(s.capacity(), 10u);
    EXPECT_EQ(s.count(), 0u);
    s.reset(0);
    EXPECT_EQ(s.capacity(), 1u);
    *s.at(0) = 3; // a one-slot array grows on first use
    EXPECT_EQ(*s.get(0), 3);
    EXPECT_EQ(s.capacity(), 2u);
}

TEST(Storage, SlotsNeverWrittenHoldTheDefaultValue)
{
    // Growth moves every slot, written or not; a bool slot left
    // uninitialised is undefined to read (the sanitizer build reports it).
    Storage<bool> flags;
    flags.reset(0);
    for (int i = 0; i < 3; ++i)
        flags.append(i != 1);
    ASSERT_EQ(flags.count(), 3u);
    EXPECT_TRUE(*flags.get(0));
    EXPECT_FALSE(*flags.get(1));
    EXPECT_TRUE(*flags.get(2));

    Storage<int> s;
    *s.at(40) = 1;
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(*s.get(i), 0) << i;
}

TEST(Storage, StartingEmptyAllocatesAtTheFirstElement)
{
    Storage<int> s{foundation::StorageStartsEmpty{}};
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.get(0), nullptr);
    int out = 0;
    EXPECT_FALSE(s.pop(&out));
    s.removeAt(0);
    // A copy of it is as empty, and takes nothing.
    Storage<int> copy;
    copy = s;
    EXPECT_EQ(copy.capacity(), 0u);
    EXPECT_EQ(copy.count(), 0u);

    {
        AllocationFailure fail(0);
        *s.at(3) = 9; // lands in a spare element
        EXPECT_EQ(s.append(4), -1);
    }
    EXPECT_EQ(s.errors.errorCode, 12);
    EXPECT_EQ(s.count(), 0u);
    s.errors.clearCodes();

    EXPECT_EQ(s.append(4), 0);
    EXPECT_EQ(s.capacity(), 2u);
    EXPECT_EQ(s.append(5), 1);
    *s.at(6) = 7;
    ASSERT_EQ(s.count(), 7u);
    EXPECT_EQ(*s.get(0), 4);
    EXPECT_EQ(*s.get(1), 5);
    EXPECT_EQ(*s.get(6), 7);
    s.release();
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(s.append(8), 0);
    EXPECT_EQ(*s.get(0), 8);
}
