/*
 * Checks how a page cache keeps up to 16 page records, chooses the one to replace, and clears
 * display slots whose record has gone. Records go in through a helper that takes a fresh use stamp
 * from the cache, and finding a record renews its stamp, so the order of look-ups decides which
 * record is replaced next. Slots point at records inside the cache, which is why replacing a
 * record has to clear the slots showing it. Page 1 has a record of its own outside the 16.
 */
#include "reader/engine/layout/PageCache.h"

#include "foundation/tests/support/AllocationFailure.h"

#include <gtest/gtest.h>

using engine::PageCache;
using engine::PageRecord;

namespace {

bool cachePage(PageCache& cache, int32_t page, uint32_t start, uint16_t id = 0)
{
    PageRecord r;
    r.page = page;
    r.start = start;
    r.id = id;
    // The stamp is drawn at the moment of caching, so later calls give newer records.
    r.useStamp = cache.nextStamp();
    return cache.cacheRecord(r);
}

// Not a neutral check: a successful look-up counts as a use and moves the page away from
// replacement.
bool has(PageCache& cache, int32_t page)
{
    PageRecord* r = nullptr;
    return cache.findRecord(page, r);
}

} // namespace

TEST(PageCache, LeastRecentlyUsedRecordIsReplacedAndPageOneNever)
{
    PageCache cache;
    // Page 1 is found only while this is set; the end of the test clears it and the same look-up
    // fails.
    cache.headScanned = true;
    // Pages 2 to 17 are exactly 16 records, so the next new page must replace one.
    for (int32_t page = 2; page <= 17; ++page)
        ASSERT_TRUE(cachePage(cache, page, uint32_t(page) * 100));
    EXPECT_EQ(cache.count(), 16u);
    EXPECT_TRUE(has(cache, 2)); // page 2 used again: page 3 is now the oldest
    ASSERT_TRUE(cachePage(cache, 18, 1800));
    EXPECT_EQ(cache.count(), 16u);
    EXPECT_FALSE(has(cache, 3));
    EXPECT_TRUE(has(cache, 2));
    EXPECT_TRUE(has(cache, 18));
    // Page 1 is the first page's own record, never one of the 16.
    ASSERT_TRUE(cachePage(cache, 1, 0));
    EXPECT_EQ(cache.count(), 16u);
    // Twenty new pages push out all 16 records, yet page 1 must still be there.
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(cachePage(cache, 100 + i, 5000 + uint32_t(i)));
    PageRecord* first = nullptr;
    EXPECT_TRUE(cache.findRecord(1, first));
    EXPECT_EQ(first, &cache.firstPage);
    cache.headScanned = false;
    EXPECT_FALSE(cache.findRecord(1, first));
    EXPECT_FALSE(cache.findRecord(0, first));
    EXPECT_FALSE(cache.findRecord(-1, first));
}

TEST(PageCache, RecordsByIdAndByStart)
{
    PageCache cache;
    ASSERT_TRUE(cachePage(cache, 5, 500, 7));
    PageRecord* r = nullptr;
    EXPECT_TRUE(cache.findRecordWithId(5, 7, r));
    EXPECT_EQ(r->start, 500u);
    EXPECT_FALSE(cache.findRecordWithId(5, 8, r));
    // r points into the cache, so the stamp is copied first; findByStart() then renews it in
    // place.
    const uint32_t before = r->useStamp;
    EXPECT_EQ(cache.findByStart(500), r);
    EXPECT_GT(r->useStamp, before);
    EXPECT_EQ(cache.findByStart(501), nullptr);
}

TEST(PageCache, ReplacingAPageClearsTheSlotShowingAnother)
{
    PageCache cache;
    ASSERT_TRUE(cachePage(cache, 4, 400));
    PageRecord* r = nullptr;
    ASSERT_TRUE(cache.findRecord(4, r));
    // The slot is filled by hand, since caching a record does not put it in a slot.
    cache.slots[0].record = r;
    // The same start: the slot goes on showing it.
    ASSERT_TRUE(cachePage(cache, 4, 400));
    EXPECT_EQ(cache.slots[0].record, r);
    // Another start for page 4: the slot is cleared.
    ASSERT_TRUE(cachePage(cache, 4, 450));
    EXPECT_EQ(cache.slots[0].record, nullptr);
    EXPECT_EQ(cache.count(), 1u);
    ASSERT_TRUE(cache.findRecord(4, r));
    EXPECT_EQ(r->start, 450u);

    // A slot showing a record replaced for another page is cleared too.
    for (int32_t page = 10; page < 25; ++page)
        ASSERT_TRUE(cachePage(cache, page, uint32_t(page) * 10));
    // Page 4 and pages 10 to 24 make 16 records. This look-up makes page 4 the newest, and using
    // the 15 others afterwards makes it the oldest again, so page 30 takes its place.
    ASSERT_TRUE(cache.findRecord(4, r));
    cache.slots[1].record = r;
    for (int32_t page = 10; page < 25; ++page)
        ASSERT_TRUE(has(cache, page));
    ASSERT_TRUE(cachePage(cache, 30, 3000));
    EXPECT_FALSE(has(cache, 4));
    EXPECT_EQ(cache.slots[1].record, nullptr);
}

TEST(PageCache, SlotChoice)
{
    PageCache cache;
    ASSERT_TRUE(cachePage(cache, 2, 200));
    ASSERT_TRUE(cachePage(cache, 3, 300));
    PageRecord *two = nullptr, *three = nullptr;
    // takeSlot() picks a slot without filling it, so slot 0 is offered until the test puts a
    // record there.
    EXPECT_EQ(cache.takeSlot(), 0u);
    ASSERT_TRUE(cache.findRecord(2, two));
    cache.slots[0].record = two;
    EXPECT_EQ(cache.takeSlot(), 1u);
    // Looking up page 3 after page 2 gives it the newer stamp, which decides the choice once both
    // slots are in use.
    ASSERT_TRUE(cache.findRecord(3, three));
    cache.slots[1].record = three;
    EXPECT_EQ(cache.findSlot(3), &cache.slots[1]);
    EXPECT_EQ(cache.findSlot(9), nullptr);
    // Page 2's record is older: its slot is taken (and cleared).
    EXPECT_EQ(cache.takeSlot(), 0u);
    EXPECT_EQ(cache.slots[0].record, nullptr);
    EXPECT_FALSE(cache.clearUsedSlots());
}

TEST(PageCache, GrowthFailure)
{
    PageCache cache;
    {
        // The inner scope ends the forced failure, so the records below can be allocated normally.
        AllocationFailure fail(0);
        EXPECT_FALSE(cachePage(cache, 2, 200));
    }
    EXPECT_EQ(cache.count(), 0u);
    // Four records use up the first block, so a fifth needs another one. When that fails, caching
    // still succeeds by replacing page 2, and the count stays at 4.
    for (int32_t page = 2; page <= 5; ++page)
        ASSERT_TRUE(cachePage(cache, page, uint32_t(page) * 100));
    // The next block cannot be made: the oldest record makes room.
    AllocationFailure fail(0);
    EXPECT_TRUE(cachePage(cache, 6, 600));
    EXPECT_EQ(cache.count(), 4u);
    EXPECT_FALSE(has(cache, 2));
    EXPECT_TRUE(has(cache, 6));
}
