// Sorting and searching of fixed-size records in flat memory through a
// comparison callback, as the Palm database, the annotation store and the
// dictionary index use them. Nothing allocates beyond one element.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation {

// Signed order of two elements (or, for binarySearch, of an element and the key).
using ElementCompare = int (*)(const void* a, const void* b, void* userData);

// Stable: each element moves left past every predecessor that compares
// greater. False only when the temporary element cannot be allocated.
bool insertionSort(void* base, uint32_t count, uint32_t size, ElementCompare compare, void* userData);

// Not stable; iterative with a stack of 32 ranges (the larger part is pushed
// and the smaller one sorted first, so 32 are always enough). At most about
// n log n compares for any input: a range that has been split 2 log n times
// is finished by heap sort.
bool quickSort(void* base, uint32_t count, uint32_t size, ElementCompare compare, void* userData);

// True when found; index is the match or the position to insert the key at.
// The callback gets (element, key, userData).
bool binarySearch(uint32_t* index, const void* key, const void* base, uint32_t count, uint32_t size,
                  ElementCompare compare, void* userData);

} // namespace foundation
