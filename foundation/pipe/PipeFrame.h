// The frame layer of the pipe channel: {u32 little-endian length L, L bytes
// of one serialised message}; L = 0 ends the sender's stream. Bodies are
// bounded so that a damaged or hostile peer cannot make the reader allocate
// without limit.
#pragma once

#include "foundation/pipe/PipeMessage.h"

#include <cstdint>

namespace foundation {

constexpr uint32_t PIPE_FRAME_LENGTH_BYTES = 4;
constexpr uint32_t PIPE_FRAME_BODY_LIMIT = 1u << 20;

// A whole frame in a block from allocateBytes (free with freeBytes); null
// when memory is short or the message is longer than the limit.
uint8_t* encodePipeFrame(PipeMessage& message, uint32_t& frameBytes);

enum class PipeFrameBody {
    Message, // message set, owned by the caller
    Skipped, // a kind no class reads
    Bad,     // truncated, or bytes left over
};

// A body of one frame: a text or file message that uses every byte.
PipeFrameBody decodePipeFrame(const uint8_t* body, uint32_t length, PipeMessage*& message);

} // namespace foundation
