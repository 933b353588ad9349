// Copies of short texts made side by side in shared chunks: each copy is a
// ByteString viewing its chunk, which lives while any copy does. Paging
// copies every text token of a book; one allocation serves many of them.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>

namespace foundation {

class ByteStringArena {
public:
    static constexpr uint32_t CHUNK = 4096;
    // Longer texts get a buffer of their own.
    static constexpr uint32_t LONGEST = 256;

    // out holds a copy of the bytes; false (out unchanged) when memory is
    // short.
    bool copy(const void* bytes, uint32_t length, ByteString& out);

private:
    ByteString chunk_;
    // The chunk's bytes past the views handed out are written only here:
    // the chunk itself is never written through, so its buffer stays put.
    uint8_t* base_ = nullptr;
    uint32_t used_ = 0;
};

} // namespace foundation
