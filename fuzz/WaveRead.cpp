// Sound files as the recorder plays them: the reader stays inside the bytes,
// its samples are whole frames of a format it accepts, and a file written
// from them reads back the same.
#include "fuzz/support/FuzzSupport.h"
#include "platform/media/WaveFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform;
    const std::optional<WaveLayout> layout = parseWave(data, size);
    if (!layout)
        return 0;
    const WaveFormat& f = layout->format;
    fuzzing::check(f.channels >= 1 && f.channels <= 8 && (f.bitsPerSample == 8 || f.bitsPerSample == 16));
    fuzzing::check(layout->dataOffset <= size && layout->dataSize <= size - layout->dataOffset);
    fuzzing::check(layout->dataSize % f.frameBytes() == 0);
    const std::vector<uint8_t> again = waveFileBytes(f, data + layout->dataOffset, layout->dataSize);
    const std::optional<WaveLayout> reread = parseWave(again.data(), again.size());
    fuzzing::check(reread && reread->dataSize == layout->dataSize && reread->dataOffset == 44);
    fuzzing::check(std::memcmp(again.data() + 44, data + layout->dataOffset, layout->dataSize) == 0);
    return 0;
}
