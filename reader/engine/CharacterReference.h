// Decoding of character references (&name; and &#decimal;) into the bytes
// they render as in the books' single-byte text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

enum class ReferenceResult {
    Bytes,       // renders as 1-3 bytes
    Nothing,     // decodable, renders as no bytes (e.g. &shy;)
    Undecodable, // stays as typed
};

// `text` is the whole reference from its '&', with or without the final ';'.
ReferenceResult decodeReference(const uint8_t* text, size_t length, uint8_t out[3], uint8_t& count);

// Length of the reference that starts at text[0] == '&': the name runs over
// '#', ASCII letters, digits, '_' and ':'; a ';' ends it and is counted.
size_t referenceLength(const uint8_t* text, size_t length);

} // namespace engine
