// The sort routines move elements as bytes; one temporary element holds the
// element being placed (insertion) or the pivot (quicksort). The quicksort
// takes the median of three as pivot and heap sorts a range whose
// partitions stay lopsided too long, so its worst case is n log n.
#include "foundation/containers/Sorting.h"

#include "foundation/core/Memory.h"

#include <cstring>
#include <memory>

namespace foundation {

namespace {

struct TempElement {
    uint8_t* bytes;
    explicit TempElement(uint32_t size) : bytes(allocateBytes(size)) {}
    ~TempElement() { freeBytes(bytes); }
};

inline uint8_t* elementAt(uint8_t* base, uint32_t i, uint32_t size)
{
    return base + size_t(i) * size;
}

void swapBytes(uint8_t* a, uint8_t* b, uint32_t size)
{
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

// Heap sort of [0, count): the fallback of a range whose partitions keep
// coming out lopsided, so that no input costs more than n log n compares.
void heapSort(uint8_t* items, uint32_t count, uint32_t size, ElementCompare compare, void* userData)
{
    const auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint64_t child = uint64_t(root) * 2 + 1;
            if (child >= end)
                return;
            if (child + 1 < end &&
                compare(elementAt(items, uint32_t(child), size), elementAt(items, uint32_t(child + 1), size),
                        userData) < 0)
                ++child;
            if (compare(elementAt(items, root, size), elementAt(items, uint32_t(child), size), userData) >= 0)
                return;
            swapBytes(elementAt(items, root, size), elementAt(items, uint32_t(child), size), size);
            root = uint32_t(child);
        }
    };
    for (uint32_t i = count / 2; i-- > 0;)
        sift(i, count);
    for (uint32_t end = count; end-- > 1;) {
        swapBytes(elementAt(items, 0, size), elementAt(items, end, size), size);
        sift(0, end);
    }
}

// Moves the median of the first, middle and last element to low.
void medianOfThreeToLow(uint8_t* items, uint32_t low, uint32_t high, uint32_t size, ElementCompare compare,
                        void* userData)
{
    uint8_t* a = elementAt(items, low, size);
    uint8_t* b = elementAt(items, low + (high - low) / 2, size);
    uint8_t* c = elementAt(items, high, size);
    uint8_t* median = b;
    if (compare(a, b, userData) < 0) {
        if (compare(b, c, userData) >= 0)
            median = compare(a, c, userData) < 0 ? c : a;
    } else if (compare(a, c, userData) < 0) {
        median = a;
    } else if (compare(b, c, userData) < 0) {
        median = c;
    }
    swapBytes(median, a, size);
}

} // namespace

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
        std::memmove(elementAt(items, j + 1, size), elementAt(items, j, size), size_t(i - j) * size);
        std::memcpy(elementAt(items, j, size), held.bytes, size);
    }
    return true;
}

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
        uint32_t budget; // partitions left before the range is heap sorted
    };
    uint32_t levels = 0;
    for (uint32_t n = count; n > 1; n >>= 1)
        ++levels;
    Range stack[32];
    int depth = 0;
    stack[depth++] = {0, count - 1, 2 * levels};

    while (depth > 0) {
        Range r = stack[--depth];
        uint32_t low = r.low;
        uint32_t high = r.high;
        uint32_t budget = r.budget;
        while (low < high) {
            if (budget == 0) {
                heapSort(elementAt(items, low, size), high - low + 1, size, compare, userData);
                break;
            }
            --budget;
            if (high - low >= 2)
                medianOfThreeToLow(items, low, high, size, compare, userData);
            std::memcpy(pivot.bytes, elementAt(items, low, size), size);
            // k never passes high and j never passes low, even for a
            // callback that does not find the pivot equal to itself.
            uint32_t k = low + 1;
            uint32_t j = high;
            for (;;) {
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
            swapBytes(elementAt(items, low, size), elementAt(items, j, size), size);

            // Sizes of [low, j - 1] and [j + 1, high].
            uint32_t leftSize = j - low;
            uint32_t rightSize = high - j;
            Range larger, smaller;
            if (leftSize >= rightSize) {
                larger = {low, j - 1, budget};
                smaller = {j + 1, high, budget};
            } else {
                larger = {j + 1, high, budget};
                smaller = {low, j - 1, budget};
            }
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
            low = smaller.low;
            high = smaller.high;
        }
    }
    return true;
}

bool binarySearch(uint32_t* index, const void* key, const void* base, uint32_t count, uint32_t size,
                  ElementCompare compare, void* userData)
{
    const uint8_t* items = static_cast<const uint8_t*>(base);
    if (count == 0) {
        *index = 0;
        return false;
    }
    int64_t lo = 0;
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
    int order = compare(items + size_t(lo) * size, key, userData);
    *index = uint32_t(order < 0 ? lo + 1 : lo);
    return order == 0;
}

} // namespace foundation
