// Finding the first place a byte pattern occurs in a stretch of text: the
// case-sensitive search's pass over a decoded block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The first occurrence of pattern (n bytes) in text (length bytes), or null.
// An empty pattern is found at the text's start.
const uint8_t* findPattern(const uint8_t* text, size_t length, const uint8_t* pattern, size_t n);

} // namespace engine
