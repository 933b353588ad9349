// GIF and BMP pictures from web pages are copied into books with their
// palette map: parsing must stay inside the bytes given, and the copy must
// be exactly the size announced.
#include "feedloom/core/DevicePaletteAdapter.h"

#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace feedloom;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // A buffer of its own size, so that a read past it is seen.
    std::vector<uint8_t> file(data, data + size);
    DevicePaletteAdapter adapter(file.data(), file.size());
    std::vector<uint8_t> out(file.size() + adapter.extraBytes());
    const size_t written = adapter.writeConverted(out.data());
    fuzzing::check(written == (adapter.isValid() ? out.size() : 0));
    if (written != 0 && adapter.kind() == foundation::IMAGE_GIF) {
        // The copy parses again, with the new block before the same image.
        DevicePaletteAdapter again(out.data(), out.size());
        fuzzing::check(again.isValid() && again.width() == adapter.width());
    }
    return 0;
}
