// The choice goes by the path's ending and the file's size. Decoders throw
// EGraphicsException; everything is caught here, so a picture never stops
// the book.
#include "feedloom/pipeline/ImageRecord.h"

#include "feedloom/core/BitDepth.h"
#include "feedloom/core/BmpWriter.h"
#include "feedloom/core/ColourQuantizer.h"
#include "feedloom/core/DevicePalette.h"
#include "feedloom/core/DevicePaletteAdapter.h"
#include "feedloom/core/ImageResampler.h"
#include "feedloom/core/JpegDecoder.h"
#include "feedloom/core/PngDecoder.h"
#include "feedloom/pipeline/GifRescaler.h"
#include "foundation/files/File.h"
#include "foundation/files/FileSystem.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <string>

namespace feedloom {

namespace {

bool endsWithNoCase(const char* path, const char* ending)
{
    const size_t n = std::strlen(path), m = std::strlen(ending);
    if (n < m)
        return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - m + i])) != ending[i])
            return false;
    return true;
}

bool readWholeFile(const char* path, std::vector<uint8_t>& data)
{
    foundation::File file(path, foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING | foundation::FILE_SHARE_READ,
                          foundation::FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return false;
    data.resize(file.size());
    return file.read(data.data(), uint32_t(data.size())) == data.size();
}

// GIF and small BMP files: the adapter's copy with the palette map.
std::vector<uint8_t> adaptedCopy(const char* path)
{
    std::vector<uint8_t> data;
    if (!readWholeFile(path, data))
        return {};
    DevicePaletteAdapter adapter(data.data(), data.size());
    if (!adapter.isValid())
        return {};
    std::vector<uint8_t> out(adapter.size() + adapter.extraBytes());
    if (adapter.writeConverted(out.data()) == 0)
        return {};
    return out;
}

std::vector<uint8_t> rescaledGif(const char* path)
{
    GifRescaler rescaler;
    rescaler.setTargetBox(GIF_BOX_WIDTH, GIF_BOX_HEIGHT);
    std::vector<uint8_t> out;
    if (!rescaler.decodeFile(path) || !rescaler.writeBmp(out))
        return {};
    return out;
}

std::vector<uint8_t> convertedPicture(const char* path, bool jpeg)
{
    RasterImage image;
    if ((jpeg ? loadJpegFile(path, image) : loadPngFile(path, image)) != 0)
        return {};
    const uint32_t percent = shrinkPercent(image.width(), image.height());
    if (percent != 100) {
        RasterImage smaller;
        resampleImage(image, smaller, int32_t(percent));
        image = std::move(smaller);
    }
    if (image.bitsPerPixel() > 8) {
        RasterImage indexed;
        quantizeTo8Bit(image, indexed);
        image = std::move(indexed);
    } else if (image.bitsPerPixel() < 8) {
        RasterImage wider;
        convertBitDepth(image, wider, 8);
        image = std::move(wider);
    }
    // An 8-bit picture with fewer colours (a 2-bit PNG) gets the whole
    // palette: the BMP header says nothing of the count, so a reader takes
    // 256 entries, and a small file without them would not parse.
    if (image.colourCount() < 256) {
        RasterImage full;
        full.create(256, 8, image.width(), image.height(), true);
        for (uint32_t i = 0; i < image.colourCount(); ++i)
            full.paletteEntry(i) = image.paletteEntry(i);
        std::memcpy(full.pixels(), image.pixels(), size_t(image.rowSize()) * image.height());
        image = std::move(full);
    }
    uint8_t map[256] = {};
    for (uint32_t i = 0; i < image.colourCount() && i < 256; ++i) {
        const PaletteColour& c = image.paletteEntry(i);
        map[i] = nearestPaletteIndexFirst(DeviceColour{c.red, c.green, c.blue});
    }
    std::vector<uint8_t> out;
    if (writeBmpBytes(out, image, map) != 0)
        return {};
    return out;
}

} // namespace

uint32_t shrinkPercent(uint64_t width, uint64_t height)
{
    // The area in 64 bits: a 32-bit product wraps above 53 million pixels
    // and such a picture was not shrunk at all.
    uint64_t area = width * height;
    uint32_t percent = 100;
    while (area >= PICTURE_PIXEL_LIMIT) {
        area = area * 81 / 100;
        percent = percent * 9 / 10;
    }
    return percent;
}

std::vector<uint8_t> imageRecordContent(const char* path)
{
    if (!path)
        return {};
    try {
        uint32_t size = 0;
        if (!foundation::getFileSize(path, size))
            return {};
        if (endsWithNoCase(path, "gif"))
            return size <= GIF_COPY_LIMIT ? adaptedCopy(path) : rescaledGif(path);
        if (endsWithNoCase(path, "bmp"))
            return size < BMP_COPY_LIMIT ? adaptedCopy(path) : std::vector<uint8_t>();
        if (endsWithNoCase(path, "jpg") || endsWithNoCase(path, "jpeg"))
            return convertedPicture(path, true);
        if (endsWithNoCase(path, "png"))
            return convertedPicture(path, false);
    } catch (const std::exception&) {
        // EGraphicsException from the decoders and converters, or memory.
    }
    return {};
}

} // namespace feedloom
