// Pipe frame bodies come from another process: decode one, and exercise the
// message that comes out (slots, clone, writing it again and reading that).
#include "foundation/core/Memory.h"
#include "foundation/pipe/PipeFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;
using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > PIPE_FRAME_BODY_LIMIT)
        return 0;
    std::vector<uint8_t> body(data, data + size); // exact bounds for the sanitizers
    PipeMessage* raw = nullptr;
    const PipeFrameBody got = decodePipeFrame(body.data(), static_cast<uint32_t>(body.size()), raw);
    std::unique_ptr<PipeMessage> m(raw);
    check((got == PipeFrameBody::Message) == (m != nullptr));
    if (!m)
        return 0;
    std::unique_ptr<PipeMessage> copy(m->clone());
    check(copy && copy->kind == m->kind);
    check(copy->compare(*m) == 0 && m->order(*copy) == 0);
    m->differs(*copy);
    uint32_t frameBytes = 0;
    uint8_t* frame = encodePipeFrame(*m, frameBytes);
    if (frame) {
        PipeMessage* again = nullptr;
        check(decodePipeFrame(frame + PIPE_FRAME_LENGTH_BYTES, frameBytes - PIPE_FRAME_LENGTH_BYTES, again)
              == PipeFrameBody::Message);
        check(again->compare(*m) == 0);
        delete again;
        freeBytes(frame);
    }
    return 0;
}
