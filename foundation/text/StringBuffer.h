// The byte buffers a String owns: malloc'd so that they can grow in place,
// and gated by the foundation allocation check so tests can make them fail.
#pragma once

#include <cstdint>

namespace foundation {

// Null when memory is short (or a test made allocations fail).
uint8_t* allocateTextBuffer(uint64_t bytes);
// Null (the old block kept) when it cannot grow.
uint8_t* reallocateTextBuffer(uint8_t* block, uint64_t bytes);
void freeTextBuffer(uint8_t* block);

} // namespace foundation
