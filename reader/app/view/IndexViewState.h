// The index panel's place as the history keeps it: the four bytes "INDX",
// then little-endian words (the typed text's code page, its byte length, the
// selected row, the top entry's sub-index and entry), the text's bytes and
// zero bytes to a multiple of 4. A place comes back from the history as
// outside data: reading it checks every field.
#pragma once

#include "reader/engine/index/DictionaryIndex.h"

#include <cstdint>
#include <vector>

namespace foundation {
class ByteStream;
}

namespace reader {

constexpr uint32_t INDEX_VIEW_STATE_HEADER = 24;

struct IndexViewPlace {
    int32_t codePage = 1252;
    std::vector<uint8_t> text;
    int32_t selected = -1;
    engine::IndexPosition top;
};

bool writeIndexViewPlace(const IndexViewPlace& place, foundation::ByteStream& out);
// False for fewer than 24 bytes, another magic, a text longer than the
// bytes after the header, a code page the text layer does not know, or a
// selected row other than -1 that is not below rowLimit.
bool readIndexViewPlace(foundation::ByteStream& in, int32_t rowLimit, IndexViewPlace& out);
// The code pages a String can hold text in.
bool isKnownTextCodePage(int32_t codePage);

} // namespace reader
