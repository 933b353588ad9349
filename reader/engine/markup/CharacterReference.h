// Decoding of character references (&name; and &#decimal;) into the bytes
// they render as in the books' single-byte text, or in UTF-8 text into the
// UTF-8 bytes of their character (there &#xhex; is decoded as well).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

enum class ReferenceResult {
    Bytes,       // renders as 1-4 bytes
    Nothing,     // decodable, renders as no bytes (e.g. &shy;)
    Undecodable, // stays as typed
};

constexpr size_t REFERENCE_BYTES = 4; // the most a reference renders as

// `text` is the whole reference from its '&', with or without the final ';';
// utf8 when the document's text is in code page 65001.
ReferenceResult decodeReference(const uint8_t* text, size_t length, uint8_t out[REFERENCE_BYTES], uint8_t& count,
                                bool utf8 = false);

// Length of the reference that starts at text[0] == '&': the name runs over
// '#', ASCII letters, digits, '_' and ':'; a ';' ends it and is counted.
size_t referenceLength(const uint8_t* text, size_t length);

} // namespace engine
