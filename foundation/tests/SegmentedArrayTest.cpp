// SegmentedArray: block layout, stable addresses, the range operations
// against a flat model, and what happens to callers that did not reserve.
#include "foundation/containers/SegmentedArray.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using foundation::SegmentedArray;
using foundation::SegmentedArrayOf;

namespace {

// Flattens the array into a vector through readRange, so a whole array can be compared with a flat
// model in one step. An empty array skips the read, as the data pointer of an empty vector may be
// null.
std::vector<uint32_t> contents(const SegmentedArrayOf<uint32_t>& a)
{
    std::vector<uint32_t> out(a.count());
    if (!out.empty()) {
        EXPECT_TRUE(a.readRange(0, out.data(), a.count()));
    }
    return out;
}

} // namespace

TEST(SegmentedArray, AppendStartsASecondBlockAtSixteen)
{
    SegmentedArrayOf<uint32_t> a;
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(a.append(i), int32_t(i));
    // A default block holds 16 elements, and allocated counts elements and not blocks: the 17th
    // append raises it to 32.
    EXPECT_EQ(a.allocated(), 16u);
    EXPECT_EQ(a.append(16), 16);
    EXPECT_EQ(a.allocated(), 32u);
    uint32_t run = 0;
    // The run goes from the index to the end of its block or to count, whichever comes first.
    // Index 15 is the last of its block and gives 1, index 3 gives 16 - 3 = 13, and index 16 gives
    // 1 because count is 17.
    a.contiguousAt(15, &run);
    EXPECT_EQ(run, 1u);
    a.contiguousAt(16, &run);
    EXPECT_EQ(run, 1u); // up to count, not to the block end
    a.contiguousAt(3, &run);
    EXPECT_EQ(run, 13u);
    EXPECT_EQ(a.contiguousAt(17, &run), nullptr);
    EXPECT_EQ(run, 0u);
}

TEST(SegmentedArray, AddressesStayValidWhileGrowingTo100000)
{
    SegmentedArrayOf<uint32_t> a;
    // Pointers taken right after each append. Growing may add blocks but must not move an element,
    // since callers keep such pointers.
    std::vector<uint32_t*> addresses;
    for (uint32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(a.append(i * 3), int32_t(i));
        addresses.push_back(a.elementAt(i));
    }
    // Runs only after all the growing is done, so each early pointer has lived through every later
    // append.
    for (uint32_t i = 0; i < 100000; ++i) {
        ASSERT_EQ(addresses[i], a.elementAt(i)) << i;
        ASSERT_EQ(*addresses[i], i * 3) << i;
    }
    EXPECT_GE(a.blockSlots(), 100000u / 16);
}

TEST(SegmentedArray, AtBeyondReservedFailsWithoutRaisingCount)
{
    SegmentedArrayOf<uint32_t> a;
    EXPECT_EQ(a.at(0), nullptr);
    EXPECT_EQ(a.count(), 0u);
    // Room is made in whole blocks: 20 elements need two blocks of 16. Reserving alone does not
    // raise count.
    ASSERT_TRUE(a.reserve(20));
    EXPECT_EQ(a.allocated(), 32u);
    // at raises count to take in the index when its block exists, so count becomes 32 here; beyond
    // the blocks it gives null and changes nothing.
    ASSERT_NE(a.at(31), nullptr);
    EXPECT_EQ(a.count(), 32u);
    EXPECT_EQ(a.at(32), nullptr);
    EXPECT_EQ(a.count(), 32u);
    uint32_t v = 1;
    // The range would end at 33, one past the room. It must be refused before anything is copied,
    // because v is one element and not three.
    EXPECT_FALSE(a.writeRange(30, &v, 3));
    EXPECT_EQ(a.count(), 32u);
    uint32_t out[2];
    // Element 31 exists and 32 does not; a range that is only partly there is refused as a whole.
    EXPECT_FALSE(a.readRange(31, out, 2));
}

TEST(SegmentedArray, InsertAtZeroOfAFullBlockShiftsAcrossTheBoundary)
{
    SegmentedArrayOf<uint32_t> a;
    for (uint32_t i = 0; i < 16; ++i)
        a.append(i);
    const uint32_t front[3] = {100, 101, 102};
    // The block is full, so a second one is needed: the old elements 13 to 15 end up at 16 to 18,
    // and the rest move within the first block.
    ASSERT_TRUE(a.insertRange(0, front, 3));
    std::vector<uint32_t> want = {100, 101, 102};
    for (uint32_t i = 0; i < 16; ++i)
        want.push_back(i);
    EXPECT_EQ(contents(a), want);
}

TEST(SegmentedArray, RemovingTheLastElementsOnlyLowersCount)
{
    SegmentedArrayOf<uint32_t> a;
    for (uint32_t i = 0; i < 40; ++i)
        a.append(i);
    // Points at an element about to be removed. Reading it afterwards is valid only because
    // removal keeps the block and its bytes, three blocks or 48 elements.
    uint32_t* last = a.elementAt(39);
    ASSERT_TRUE(a.removeRange(35, 5));
    EXPECT_EQ(a.count(), 35u);
    EXPECT_EQ(a.allocated(), 48u);
    EXPECT_EQ(*last, 39u);
    // 30 + 6 is 36 while count is 35, so the range is refused and not shortened.
    EXPECT_FALSE(a.removeRange(30, 6));
}

// Every range operation against a flat vector, with blocks of 4 so that
// almost every range crosses a block boundary.
TEST(SegmentedArray, RangeOperationsMatchAFlatModel)
{
    // A fixed seed makes each run take the same steps, so the step number in a failure can be
    // reached again.
    std::mt19937 rng(1234);
    SegmentedArrayOf<uint32_t> a(2);
    std::vector<uint32_t> model;
    // Each new element gets a number not used before, so one that lands in the wrong place or
    // appears twice shows in the comparison.
    uint32_t next = 1;
    for (int step = 0; step < 3000; ++step) {
        // 0 to 10 elements: empty ranges are included, and the longest cover more than two blocks
        // of 4.
        uint32_t n = rng() % 11;
        uint32_t size = uint32_t(model.size());
        switch (rng() % 5) {
        case 0: { // insert
            uint32_t at = size ? rng() % (size + 1) : 0;
            std::vector<uint32_t> items(n);
            for (auto& x : items)
                x = next++;
            ASSERT_TRUE(a.insertRange(at, items.data(), n));
            model.insert(model.begin() + at, items.begin(), items.end());
            break;
        }
        case 1: { // remove
            if (size == 0)
                break;
            uint32_t at = rng() % size;
            // Cut to what is left after at, because removeRange refuses a range that runs past
            // count.
            uint32_t k = std::min(n, size - at);
            ASSERT_TRUE(a.removeRange(at, k));
            model.erase(model.begin() + at, model.begin() + at + k);
            break;
        }
        case 2: { // overwrite (growing count past the end where reserved)
            uint32_t at = size ? rng() % (size + 1) : 0;
            // writeRange makes no blocks itself, so room for the whole range has to be there
            // first. It does raise count when the range ends beyond it.
            ASSERT_TRUE(a.reserve(at + n));
            std::vector<uint32_t> items(n);
            for (auto& x : items)
                x = next++;
            ASSERT_TRUE(a.writeRange(at, items.data(), n));
            if (model.size() < at + n)
                model.resize(at + n);
            std::copy(items.begin(), items.end(), model.begin() + at);
            break;
        }
        case 3: { // copy within the array, both directions, overlapping
            if (size < 2)
                break;
            uint32_t from = rng() % size;
            uint32_t to = rng() % size;
            // Both the source and the target range have to stay inside the array, so the shorter
            // remainder decides.
            uint32_t k = std::min({n, size - from, size - to});
            ASSERT_TRUE(a.copyElements(a, from, to, k));
            // The model copies through a separate piece, since std::copy would overwrite its own
            // source when the target starts inside the range.
            std::vector<uint32_t> piece(model.begin() + from, model.begin() + from + k);
            std::copy(piece.begin(), piece.end(), model.begin() + to);
            break;
        }
        case 4: { // open a gap of n before a tail with moveUp
            if (size == 0)
                break;
            uint32_t from = rng() % size;
            uint32_t k = size - from;
            std::vector<uint32_t> zeros(n, 0);
            ASSERT_TRUE(a.reserve(size + n));
            // Writing zeros after the end raises count, so the tail has somewhere to go. The gap
            // keeps its old values: with 1 2 3, from 1 and n 2, the array becomes 1 2 3 0 0 and
            // then 1 2 3 2 3.
            ASSERT_TRUE(a.writeRange(size, zeros.data(), n));
            ASSERT_TRUE(a.moveUp(from, from + n, k));
            model.resize(size + n, 0);
            std::vector<uint32_t> tail(model.begin() + from, model.begin() + from + k);
            std::copy(tail.begin(), tail.end(), model.begin() + from + n);
            break;
        }
        }
        // Only the length is compared at each step; the contents are compared once, after the last
        // one.
        ASSERT_EQ(a.count(), model.size()) << "step " << step;
    }
    EXPECT_EQ(contents(a), model);
}

// One element inserted at every place of arrays of every length over three
// blocks of 4, with the room after the last element either none, in its
// block or only in the next block: the one-move path and the general one.
TEST(SegmentedArray, InsertOneMatchesAFlatModelAtEveryPlace)
{
    for (uint32_t size = 0; size <= 12; ++size) {
        for (uint32_t extra : {0u, 1u, 5u}) {
            for (uint32_t at = 0; at <= size; ++at) {
                SegmentedArrayOf<uint32_t> a(2);
                std::vector<uint32_t> model;
                // Reserving is rounded up to blocks of 4. With size 4, extra 0 leaves no room and
                // the insert must make a block, while extra 1 has the next block ready; with size
                // 3, extra 0 still leaves one place.
                ASSERT_TRUE(a.reserve(size + extra));
                for (uint32_t i = 0; i < size; ++i) {
                    a.append(i + 1);
                    model.push_back(i + 1);
                }
                ASSERT_TRUE(a.insert(at, 100u));
                model.insert(model.begin() + at, 100u);
                ASSERT_EQ(contents(a), model) << size << " +" << extra << " at " << at;
            }
        }
    }
    SegmentedArrayOf<uint32_t> a;
    // The place may equal count, which appends, but not exceed it: here count is 0 and 1 is
    // refused.
    EXPECT_FALSE(a.insert(1, 5u)); // past the end
    EXPECT_EQ(a.count(), 0u);
}

// One element removed at every place of arrays of every length over three
// blocks of 4: the last block's one move and the general path.
TEST(SegmentedArray, RemoveOneMatchesAFlatModelAtEveryPlace)
{
    for (uint32_t size = 1; size <= 12; ++size) {
        for (uint32_t at = 0; at < size; ++at) {
            SegmentedArrayOf<uint32_t> a(2);
            std::vector<uint32_t> model;
            for (uint32_t i = 0; i < size; ++i) {
                a.append(i + 1);
                model.push_back(i + 1);
            }
            ASSERT_TRUE(a.remove(at));
            model.erase(model.begin() + at);
            ASSERT_EQ(contents(a), model) << size << " at " << at;
        }
    }
    SegmentedArrayOf<uint32_t> a;
    a.append(1);
    // For remove, a place equal to count is already past the end, though insert accepts it.
    EXPECT_FALSE(a.remove(1)); // past the end
    EXPECT_EQ(a.count(), 1u);
}

TEST(SegmentedArray, CopyFromTakesTheOtherLayoutAndTakeFromEmptiesTheSource)
{
    // The argument is the block shift: 6 gives blocks of 64, so 300 elements fill four blocks and
    // part of a fifth, against blocks of 4 in the copy.
    SegmentedArrayOf<uint32_t> source(6);
    for (uint32_t i = 0; i < 300; ++i)
        source.append(i);
    SegmentedArrayOf<uint32_t> copy(2);
    copy.append(7);
    ASSERT_TRUE(copy.copyFrom(source));
    // The copy gives up its own layout and its old element 7, and ends with the source's block
    // shift.
    EXPECT_EQ(copy.blockShift(), 6u);
    EXPECT_EQ(contents(copy), contents(source));
    *source.elementAt(0) = 1000;
    // The copy has blocks of its own, so changing the source does not reach it.
    EXPECT_EQ(*copy.elementAt(0), 0u);

    SegmentedArrayOf<uint32_t> taker;
    uint32_t* first = source.elementAt(0);
    taker.takeFrom(source);
    // The same address as before: takeFrom hands over the blocks without copying elements, so
    // pointers into them now belong to the taker.
    EXPECT_EQ(taker.elementAt(0), first);
    EXPECT_EQ(taker.count(), 300u);
    EXPECT_EQ(taker.blockShift(), 6u);
    EXPECT_EQ(source.count(), 0u);
    EXPECT_EQ(source.blockSlots(), 0u);
    EXPECT_EQ(source.append(5), 0); // the emptied array is usable again
}

TEST(SegmentedArray, FreeUnusedBlocksKeepsTheBlockOfTheLastElement)
{
    SegmentedArrayOf<uint32_t> a;
    ASSERT_TRUE(a.reserve(100));
    for (uint32_t i = 0; i < 20; ++i)
        a.append(i);
    a.freeUnusedBlocks();
    // Reserving 100 made 7 blocks; 20 elements need only the first two, and the other five are
    // freed.
    EXPECT_EQ(a.allocated(), 32u);
    EXPECT_EQ(*a.elementAt(19), 19u);
    a.clear();
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.allocated(), 0u);
    // clear frees the element blocks but keeps the table of block slots.
    EXPECT_GT(a.blockSlots(), 0u);
}

TEST(SegmentedArray, FailedReserveKeepsTheBlocksAlreadyMade)
{
    SegmentedArray a(1, 4);
    {
        // The inner scope ends the simulated failure before the append below. 64 elements in
        // blocks of 16 need four blocks; the third cannot be made, which leaves 2 x 16 = 32.
        AllocationFailure fail(3); // the table and two blocks
        EXPECT_FALSE(a.reserve(64));
    }
    EXPECT_EQ(a.allocated(), 32u);
    EXPECT_EQ(a.append("x"), 0);

    SegmentedArrayOf<uint32_t> full;
    {
        AllocationFailure fail(0);
        EXPECT_EQ(full.append(1), -1);
    }
    EXPECT_EQ(full.count(), 0u);
    // Rounding this up to a multiple of 16 does not fit in 32 bits, so it has to fail and not wrap
    // to a small size.
    EXPECT_FALSE(full.reserve(0xFFFFFFFFu));
}

TEST(SegmentedArray, InitReservesAndSetLayoutDropsOldBlocks)
{
    SegmentedArray a;
    // Elements of 8 bytes, blocks of 2^3 = 8, at least 20 block slots and room for 50 elements,
    // which rounds up to 7 blocks or 56.
    ASSERT_TRUE(a.init(8, 3, 20, 50));
    EXPECT_GE(a.blockSlots(), 20u);
    EXPECT_EQ(a.allocated(), 56u);
    EXPECT_EQ(a.count(), 0u);
    // Raises count to 11, so that the zero checked after setLayout shows a real change.
    a.at(10);
    // The old blocks were cut for 8-byte elements and cannot serve the new layout of 4-byte
    // elements in blocks of 2^5 = 32, so they go along with the contents.
    a.setLayout(4, 5);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.allocated(), 0u);
    EXPECT_EQ(a.elementSize(), 4u);
    EXPECT_EQ(a.blockSize(), 32u);
}
