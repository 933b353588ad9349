// PalmDOC text records: the byte-pair compression of the older book format,
// decoded into a record's worth of output, and the decoded size of a record
// without decoding it (the size walk of books that have no position table).
#pragma once

#include <cstdint>

namespace engine {

// Decodes source into out (capacity bytes) and answers the bytes written.
// Output that would pass capacity is cut off there. Malformed input (a run
// or pair cut by the end of the source, a distance of 0 or one reaching
// before the start of the output) ends the decoding at that point.
uint32_t palmDocDecode(const uint8_t* source, uint32_t sourceLength, uint8_t* out, uint32_t capacity);

// The length palmDocDecode gives with unlimited room: the same walk without
// output, stopping where the decoder stops.
uint32_t palmDocDecodedSize(const uint8_t* source, uint32_t sourceLength);

} // namespace engine
