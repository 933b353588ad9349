// Picture headers and bits reach the surface from decoded image files: the
// input is read as a DIB header, a place to draw and the bits, which are
// drawn with setDibBits and, through a DIB section, blitted and stretched.
// Every size is the input's own, so short bits and odd headers must be
// refused or clipped, never read out of bounds.
#include "platform/gfx/Surface.h"

#include <cstdint>
#include <cstring>

using namespace platform;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    template <class T>
    T get()
    {
        T v{};
        size_t k = n < sizeof v ? n : sizeof v;
        if (k)
            std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    DibInfo info;
    // Small sides most of the time, but any value can occur.
    info.width = r.get<int16_t>();
    info.height = r.get<int16_t>();
    info.bitCount = r.get<uint8_t>() & 1 ? 8 : r.get<uint16_t>();
    info.colorsUsed = r.get<uint16_t>();
    int32_t x = r.get<int16_t>(), y = r.get<int16_t>();
    int32_t w = r.get<int8_t>(), h = r.get<int8_t>();
    int32_t sx = r.get<int16_t>(), sy = r.get<int16_t>();
    for (int i = 0; i < 4 && r.n >= 4; ++i)
        info.colors[r.get<uint8_t>()] = {r.get<uint8_t>(), r.get<uint8_t>(), r.get<uint8_t>(), 0};

    auto target = Surface::createCompatible();
    target->selectBitmap(Bitmap::createCompatible(64, 48));
    target->setDibBits(x, y, w, h, sx, sy, info, r.p, r.n);

    uint8_t* bits = nullptr;
    if (auto section = Bitmap::createDibSection(info, &bits)) {
        if (r.n)
            std::memcpy(bits, r.p, r.n < section->sizeBytes() ? r.n : section->sizeBytes());
        auto source = Surface::createCompatible();
        source->selectBitmap(section);
        target->blit(x, y, w, h, *source, sx, sy);
        target->stretchBlit(x, y, w, h, *source, sx, sy, section->width(), section->height());
    }
    return 0;
}
