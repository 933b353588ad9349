/*
 * Makes the copies that the inline path in the header passes on: empty texts, long texts in
 * buffers of their own, and texts that need a new chunk.
 */
#include "foundation/text/ByteStringArena.h"

#include <cstring>

namespace foundation {

bool ByteStringArena::copyElsewhere(const void* bytes, uint32_t length, ByteString& out)
{
    if (length == 0) {
        out.release();
        return true;
    }
    if (length > LONGEST) {
        ByteString own(bytes, length);
        if (own.length() != length)
            return false;
        out.assign(own);
        return true;
    }
    if (!base_ || CHUNK - used_ < length) {
        ByteString fresh;
        uint8_t* at = nullptr;
        if (!fresh.writableRange(&at, 0, CHUNK))
            return false;
        // Sharing fresh's buffer keeps the address in at valid; the previous chunk now lives only
        // through its views.
        chunk_.assign(fresh);
        base_ = at;
        used_ = 0;
    }
    std::memcpy(base_ + used_, bytes, length);
    out.assignSubstring(chunk_, used_, length);
    used_ += length;
    return true;
}

} // namespace foundation
