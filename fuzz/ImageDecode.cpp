// Pictures come from books and resource stores: GIF and BMP parsing and
// decoding must stay inside the bytes given and inside the output buffer,
// for every output depth, scale, offset and clip window.
#include "foundation/image/ImageDecoder.h"

#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20))
        return 0;
    // The first four bytes choose how to decode; the rest is the file, in
    // a buffer of its own size so that a read past it is seen.
    const uint8_t mode = data[0];
    const int32_t outW = 1 + data[1] % 64;
    const int32_t outH = 1 + data[2] % 64;
    const int8_t offset = int8_t(data[3]);
    std::vector<uint8_t> file(data + 4, data + size);

    ImageDecoder dec;
    dec.parse(file.data(), file.size(), (mode & 1) != 0);
    if (!dec.isValid())
        return 0;
    RgbQuad quads[256];
    dec.paletteToRgbQuads(quads);
    if (size_t(dec.width()) * size_t(dec.height()) > (1u << 20))
        return 0;

    static const int32_t depths[4] = {8, 1, 2, 4};
    const int32_t bits = depths[(mode >> 1) & 3];
    std::vector<uint8_t> out(size_t(outW) * size_t(outH), 0x5A);
    fuzzing::check(!dec.setOutput(outW, outH, bits, out.data(), uint32_t(outW), nullptr, nullptr));
    dec.setOptions((mode & 8) != 0, (mode & 16) != 0, (mode & 32) != 0);
    if (mode & 64)
        dec.setScale(outW < dec.width() ? outW : dec.width(), dec.width(), outH < dec.height() ? outH : dec.height(),
                     dec.height());
    if (mode & 128)
        dec.setClipWindow(offset & 7, (offset >> 3) & 7, outW - 1, outH - 2);
    dec.decode(offset >> 4, offset % 5);
    return 0;
}
