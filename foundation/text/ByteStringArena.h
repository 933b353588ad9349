// Copies of short texts made side by side in shared chunks: each copy is a
// ByteString viewing its chunk, which lives while any copy does. Paging
// copies every text token of a book; one allocation serves many of them.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>
#include <cstring>

namespace foundation {

class ByteStringArena {
public:
    static constexpr uint32_t CHUNK = 4096;
    // Longer texts get a buffer of their own.
    static constexpr uint32_t LONGEST = 256;

    // out holds a copy of the bytes; false (out unchanged) when memory is
    // short.
    bool copy(const void* bytes, uint32_t length, ByteString& out)
    {
        // Inline: a word that fits in the chunk at hand, most of the copies.
        if (length - 1 < LONGEST && base_ && CHUNK - used_ >= length) {
            std::memcpy(base_ + used_, bytes, length);
            out.assignSubstring(chunk_, used_, length);
            used_ += length;
            return true;
        }
        return copyElsewhere(bytes, length, out);
    }

private:
    // Empty and long texts, and the first text of a new chunk.
    bool copyElsewhere(const void* bytes, uint32_t length, ByteString& out);

    ByteString chunk_;
    // The chunk's bytes past the views handed out are written only here:
    // the chunk itself is never written through, so its buffer stays put.
    uint8_t* base_ = nullptr;
    uint32_t used_ = 0;
};

} // namespace foundation
