// PNG files of bitmaps through QImage; 8-bit bitmaps go out as their
// palette colours.
#include "platform/gfx/PngImage.h"

#include "platform/system/Paths.h"

#include <QImage>
#include <QString>

namespace platform {

// The pixels are copied into a QImage row by row as 32-bit words. False also covers a path that
// PathArg does not accept and an image that Qt could not create.
bool writePng(const Bitmap& bitmap, const std::string& path, bool keepAlpha)
{
    PathArg file(path);
    if (!file.valid())
        return false;
    QImage image(bitmap.width(), bitmap.height(), keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return false;
    for (int32_t y = 0; y < bitmap.height(); ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // RGB32 expects the top byte to be 0xFF, so it is forced on: 0x00102030 is written as
        // 0xFF102030.
        for (int32_t x = 0; x < bitmap.width(); ++x)
            out[x] = keepAlpha ? bitmap.pixelWord(x, y) : bitmap.pixelWord(x, y) | 0xFF000000u;
    }
    return image.save(QString::fromStdString(file.os()), "PNG");
}

// The file must be a PNG whatever its name ends in, as the format is given to Qt.
std::shared_ptr<Bitmap> readPng(const std::string& path)
{
    PathArg file(path);
    if (!file.valid())
        return nullptr;
    QImage image;
    if (!image.load(QString::fromStdString(file.os()), "PNG"))
        return nullptr;
    // Whatever layout the file had, the loop below can then read one 32-bit word per pixel.
    image = image.convertToFormat(QImage::Format_RGB32);
    std::shared_ptr<Bitmap> b = Bitmap::createCompatible(image.width(), image.height());
    if (!b)
        return nullptr;
    for (int32_t y = 0; y < b->height(); ++y) {
        const uint32_t* in = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint32_t* out = b->row32(y);
        for (int32_t x = 0; x < b->width(); ++x)
            out[x] = in[x] | 0xFF000000u;
    }
    return b;
}

// The sizes are compared first, so one pair of loops serves both bitmaps. 0xFF102030 and
// 0x00102030 count as equal, since the mask drops the top byte.
int64_t countDifferingPixels(const Bitmap& a, const Bitmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int64_t n = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            n += ((a.pixelWord(x, y) ^ b.pixelWord(x, y)) & 0x00FFFFFFu) != 0;
    return n;
}

} // namespace platform
