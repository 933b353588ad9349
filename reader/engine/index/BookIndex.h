// Look-ups in a book's kind-3 index for the dictionary index browser: an
// entry's key with its description string, and the location string of an
// entry found by key or number. A string tag holds its byte length and its
// data reference, as the ending rules do.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>

namespace engine {

class Book;

// Entry n's key and, when it has tag 7, the string that tag references.
// False (both empty) for n = -1, a missing index or entry.
bool indexEntryTexts(Book& book, int32_t n, foundation::ByteString& key, foundation::ByteString& data);
// The tag 6 string of the entry whose key is the text or, without a text,
// of entry n. False (empty) when there is none.
bool indexEntryData(Book& book, const uint8_t* key, uint32_t keyLength, int32_t n, foundation::ByteString& data);

} // namespace engine
