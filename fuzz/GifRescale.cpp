// Large GIFs of a book go through the rescaler: whatever the bytes, it
// fails cleanly or gives a bitmap inside the screen box, written as a BMP
// of exactly the size its header names.
#include "feedloom/pipeline/GifRescaler.h"

#include "foundation/core/Endian.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace feedloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string& path = fuzzing::scratchPath(".gif");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    GifRescaler rescaler;
    rescaler.setTargetBox(240, 268);
    if (!rescaler.decodeFile(path.c_str()))
        return 0;
    fuzzing::check(rescaler.outputWidth() >= 1 && rescaler.outputWidth() <= 240);
    fuzzing::check(rescaler.outputHeight() >= 1 && rescaler.outputHeight() <= 268);
    fuzzing::check(rescaler.percent() >= 1 && rescaler.percent() <= 100);
    std::vector<uint8_t> bmp;
    fuzzing::check(rescaler.writeBmp(bmp));
    fuzzing::check(bmp.size() >= 1078 && foundation::readU32LE(bmp.data() + 2) == bmp.size());
    return 0;
}
