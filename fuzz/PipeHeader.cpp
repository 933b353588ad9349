// A pipe direction's header and ring live in memory the other process
// writes. The input forges the header (and fills the ring) before an opener
// connects and again between moves; every move asks only for what the end
// reports it can do, so nothing waits, and nothing may crash or go out of
// bounds.
#include "foundation/pipe/PipeDirection.h"
#include "platform/Kernel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

namespace {

using namespace foundation;

struct Root {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("inkvale-fuzz-pipe-" + std::to_string(getpid()));
    Root()
    {
        std::filesystem::create_directories(path);
        setenv("INKVALE_ROOT", path.c_str(), 1);
    }
    ~Root()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
const Root root;

constexpr uint32_t kRing = 64;

void forge(uint8_t* view, const uint8_t*& data, size_t& size)
{
    const size_t n = std::min<size_t>(size, PIPE_HEADER_BYTES);
    // Bit i of the first byte keeps header byte i as it is.
    const uint8_t keep = n > 0 ? data[0] : 0;
    for (size_t i = 1; i < n; ++i)
        if (!(keep & (1u << (i % 8))))
            view[i - 1] = data[i];
    data += n;
    size -= n;
}

void move(PipeDirection& reader, PipeDirection& writer)
{
    uint8_t buffer[kRing * 2] = {};
    const uint32_t a = reader.available();
    fuzzing::check(a < kRing);
    reader.read(buffer, static_cast<int32_t>(a));
    const uint32_t f = writer.freeSpace();
    fuzzing::check(f < kRing);
    writer.write(buffer, static_cast<int32_t>(f));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PipeDirection writer, reader;
    if (!writer.create("fuzz", 1, 0, kRing))
        return 0;
    platform::Handle mapping = platform::openFileMapping(platform::FILE_MAP_WRITE, "fuzz");
    auto* view = static_cast<uint8_t*>(platform::mapViewOfFile(mapping, platform::FILE_MAP_WRITE, 0, 0));
    fuzzing::check(view != nullptr);
    std::memset(view + PIPE_HEADER_BYTES, 0xA5, kRing);
    forge(view, data, size);
    if (reader.open("fuzz", 1, 0)) {
        for (int round = 0; round < 4; ++round) {
            move(reader, writer);
            forge(view, data, size);
        }
        move(reader, writer);
    }
    platform::unmapViewOfFile(view);
    platform::closeHandle(mapping);
    return 0;
}
