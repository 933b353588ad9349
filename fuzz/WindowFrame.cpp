// Frames another process sends to a window socket: parsing must never read
// outside the buffer, and what parses must encode back to the same bytes.
#include "platform/ui/WireFrame.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::ui;
    uint32_t body = 0;
    checkFrameHeader(data, size, &body);
    Frame f;
    if (parseFrame(data, size, &f) == FrameStatus::Ok) {
        auto again = encodeFrame(f);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            std::abort();
    }
    return 0;
}
