// The sort routines move elements as bytes; one temporary element holds the
// element being placed (insertion) or the pivot (quicksort).
#include "foundation/Sorting.h"

#include "foundation/Memory.h"

#include <cstring>
#include <memory>

namespace foundation {

namespace {

// The bytes may be null after construction, so both sorts test them before moving anything; the
// destructor frees them on each way out.
struct TempElement {
    uint8_t* bytes;
    explicit TempElement(uint32_t size) : bytes(allocateBytes(size)) {}
    ~TempElement() { freeBytes(bytes); }
};

inline uint8_t* elementAt(uint8_t* base, uint32_t i, uint32_t size)
{
    // Widened before multiplying: index 70000 with size 70000 would overflow 32 bits.
    return base + size_t(i) * size;
}

void swapBytes(uint8_t* a, uint8_t* b, uint32_t size)
{
    // memcpy must not be given overlapping blocks, so an element is not swapped with itself.
    // Copying through a local also means the elements need no alignment.
    if (a == b)
        return;
    if (size == 4) {
        uint32_t t;
        std::memcpy(&t, a, 4);
        std::memcpy(a, b, 4);
        std::memcpy(b, &t, 4);
        return;
    }
    if (size == 8) {
        uint64_t t;
        std::memcpy(&t, a, 8);
        std::memcpy(a, b, 8);
        std::memcpy(b, &t, 8);
        return;
    }
    uint8_t chunk[64];
    // Other sizes go in pieces: 100 bytes are swapped as 64 and then 36.
    while (size > 0) {
        uint32_t piece = size < sizeof chunk ? size : uint32_t(sizeof chunk);
        std::memcpy(chunk, a, piece);
        std::memcpy(a, b, piece);
        std::memcpy(b, chunk, piece);
        a += piece;
        b += piece;
        size -= piece;
    }
}

} // namespace

// Finds each element's place by scanning back through the sorted front part. Only strictly greater
// elements are passed, so equal ones keep their order. False means the temporary element could not
// be had and the array is untouched.
bool insertionSort(void* base, uint32_t count, uint32_t size, ElementCompare compare, void* userData)
{
    if (count <= 1)
        return true;
    TempElement held(size);
    if (!held.bytes)
        return false;
    uint8_t* items = static_cast<uint8_t*>(base);
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t j = i;
        while (j > 0 && compare(elementAt(items, j - 1, size), elementAt(items, i, size), userData) > 0)
            --j;
        if (j == i)
            continue;
        std::memcpy(held.bytes, elementAt(items, i, size), size);
        // For 2 5 7 3 the last element has i = 3 and j = 1: 5 and 7 move up one place and 3 goes
        // to index 1. The blocks overlap, hence memmove.
        std::memmove(elementAt(items, j + 1, size), elementAt(items, j, size), size_t(i - j) * size);
        std::memcpy(elementAt(items, j, size), held.bytes, size);
    }
    return true;
}

// Sorts in place with its own stack of pending ranges instead of recursion. Equal elements may
// change order. Both bounds of a range are inclusive.
bool quickSort(void* base, uint32_t count, uint32_t size, ElementCompare compare, void* userData)
{
    if (count <= 1)
        return true;
    TempElement pivot(size);
    if (!pivot.bytes)
        return false;
    uint8_t* items = static_cast<uint8_t*>(base);

    struct Range {
        uint32_t low, high;
    };
    Range stack[32];
    int depth = 0;
    stack[depth++] = {0, count - 1};

    while (depth > 0) {
        Range r = stack[--depth];
        uint32_t low = r.low;
        uint32_t high = r.high;
        while (low < high) {
            // The middle element becomes the pivot and is parked at low, so input already in order
            // splits evenly. The midpoint is formed this way because low + high could overflow.
            swapBytes(elementAt(items, low + (high - low) / 2, size), elementAt(items, low, size), size);
            std::memcpy(pivot.bytes, elementAt(items, low, size), size);
            // k never passes high and j never passes low, even for a
            // callback that does not find the pivot equal to itself.
            uint32_t k = low + 1;
            uint32_t j = high;
            for (;;) {
                // Both scans stop at elements equal to the pivot, which keeps the split balanced
                // when many are equal.
                while (k <= high && compare(pivot.bytes, elementAt(items, k, size), userData) > 0)
                    ++k;
                while (j > low && compare(elementAt(items, j, size), pivot.bytes, userData) > 0)
                    --j;
                if (k >= j)
                    break;
                swapBytes(elementAt(items, k, size), elementAt(items, j, size), size);
                ++k;
                --j;
            }
            // Here j stands on an element not greater than the pivot, so this swap puts the pivot
            // in its final place. For 4 1 3 2 5, pivot 3 is parked as 3 1 4 2 5, the scans swap 4
            // and 2, and this step gives 2 1 3 4 5.
            swapBytes(elementAt(items, low, size), elementAt(items, j, size), size);

            // Sizes of [low, j - 1] and [j + 1, high].
            uint32_t leftSize = j - low;
            uint32_t rightSize = high - j;
            Range larger, smaller;
            if (leftSize >= rightSize) {
                larger = {low, j - 1};
                smaller = {j + 1, high};
            } else {
                larger = {j + 1, high};
                smaller = {low, j - 1};
            }
            // Ranges of fewer than two elements are never used. This matters for an empty left
            // side at index 0, where j - 1 has wrapped round.
            bool largerNeedsWork = (leftSize >= rightSize ? leftSize : rightSize) >= 2;
            bool smallerNeedsWork = (leftSize >= rightSize ? rightSize : leftSize) >= 2;
            if (largerNeedsWork) {
                if (depth == 32) {
                    // Cannot happen for 32-bit counts (each pushed range is at
                    // least as large as everything still sorted after it), but a
                    // full stack must never be overrun.
                    if (!insertionSort(elementAt(items, larger.low, size), larger.high - larger.low + 1, size,
                                       compare, userData))
                        return false;
                } else {
                    stack[depth++] = larger;
                }
            }
            if (!smallerNeedsWork)
                break;
            // The smaller side is sorted at once and the larger one waits, so the range in hand at
            // least halves each time and the stack stays shallow.
            low = smaller.low;
            high = smaller.high;
        }
    }
    return true;
}

// Needs items sorted by the same compare, which gets the element first and the key second. On a
// miss the index is where the key would be inserted; among duplicates it may be any of the
// matches.
bool binarySearch(uint32_t* index, const void* key, const void* base, uint32_t count, uint32_t size,
                  ElementCompare compare, void* userData)
{
    const uint8_t* items = static_cast<const uint8_t*>(base);
    if (count == 0) {
        *index = 0;
        return false;
    }
    int64_t lo = 0;
    // Signed and wide because hi can become -1, when the element at index 0 is already greater
    // than the key.
    int64_t hi = int64_t(count) - 1;
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        int order = compare(items + size_t(mid) * size, key, userData);
        if (order < 0) {
            lo = mid + 1;
        } else if (order == 0) {
            *index = uint32_t(mid);
            return true;
        } else {
            hi = mid - 1;
        }
    }
    // lo is still a valid index here, and its element decides the result. In 1 3 5, key 4 ends at
    // lo = 2 and gives 2; key 6 also ends there but gives 3, which equals the count.
    int order = compare(items + size_t(lo) * size, key, userData);
    *index = uint32_t(order < 0 ? lo + 1 : lo);
    return order == 0;
}

} // namespace foundation
