// Encoding and decoding of single frames.
#include "foundation/pipe/PipeFrame.h"

#include "foundation/core/Endian.h"
#include "foundation/core/Memory.h"

#include <new>

namespace foundation {

// Runs the message's serialize twice: with a null buffer it only counts bytes, then it writes them
// behind the length word. A 12-byte body gives a 16-byte frame. On failure frameBytes stays 0.
uint8_t* encodePipeFrame(PipeMessage& message, uint32_t& frameBytes)
{
    uint32_t bodyBytes = 0;
    message.serialize(nullptr, bodyBytes);
    frameBytes = 0;
    // An empty body is refused because a length of 0 on the wire ends the sender's stream.
    if (bodyBytes == 0 || bodyBytes > PIPE_FRAME_BODY_LIMIT)
        return nullptr;
    uint8_t* frame = allocateBytes(PIPE_FRAME_LENGTH_BYTES + bodyBytes);
    if (!frame)
        return nullptr;
    writeU32LE(frame, bodyBytes);
    uint32_t offset = PIPE_FRAME_LENGTH_BYTES;
    message.serialize(frame, offset);
    frameBytes = offset;
    return frame;
}

PipeFrameBody decodePipeFrame(const uint8_t* body, uint32_t length, PipeMessage*& message)
{
    message = nullptr;
    if (!body || length < 4 || length > PIPE_FRAME_BODY_LIMIT)
        return PipeFrameBody::Bad;
    // Only peeks at the kind: the cursor still starts at the body's first byte, since deserialize
    // reads the kind again and checks it.
    const int32_t kind = static_cast<int32_t>(readU32LE(body));
    PipeMessage* m = nullptr;
    if (kind == PIPE_MESSAGE_TEXT)
        m = new (std::nothrow) PipeTextMessage;
    else if (kind == PIPE_MESSAGE_FILE)
        m = new (std::nothrow) PipeFileMessage;
    else
        return PipeFrameBody::Skipped;
    if (!m)
        return PipeFrameBody::Bad;
    const uint8_t* cursor = body;
    uint32_t remaining = length;
    if (!m->deserialize(cursor, remaining) || remaining != 0) {
        delete m;
        return PipeFrameBody::Bad;
    }
    message = m;
    return PipeFrameBody::Message;
}

} // namespace foundation
