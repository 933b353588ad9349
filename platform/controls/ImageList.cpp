#include "platform/controls/ImageList.h"

#include "platform/gfx/Bitmap.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct Images {
    int32_t cellWidth = 0, height = 0, count = 0;
    std::vector<uint32_t> pixels; // the strip, masked
};

struct Table {
    std::mutex m;
    std::map<uintptr_t, Images> lists;
    uintptr_t next = 1;
};

Table& table()
{
    static Table t;
    return t;
}

} // namespace

HIMAGELIST imageListFromBitmap(const Bitmap& strip, int32_t cellWidth, ColorRef maskColor)
{
    if (strip.bitsPerPixel() != 32 || cellWidth <= 0 || strip.width() < cellWidth)
        return nullptr;
    Images images;
    images.cellWidth = cellWidth;
    images.height = strip.height();
    images.count = strip.width() / cellWidth;
    const uint32_t mask = ((maskColor & 0xFF) << 16) | (maskColor & 0xFF00) | ((maskColor >> 16) & 0xFF);
    for (int32_t y = 0; y < strip.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(strip.row(y));
        for (int32_t x = 0; x < images.count * cellWidth; ++x) {
            const uint32_t rgb = row[x] & 0xFFFFFF;
            images.pixels.push_back(rgb == mask ? 0 : (0xFF000000u | rgb));
        }
    }
    auto& t = table();
    std::lock_guard lk(t.m);
    const uintptr_t h = t.next++;
    t.lists[h] = std::move(images);
    return reinterpret_cast<HIMAGELIST>(h);
}

bool imageListDestroy(HIMAGELIST list)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    return t.lists.erase(reinterpret_cast<uintptr_t>(list)) > 0;
}

int32_t imageListCount(HIMAGELIST list)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    auto it = t.lists.find(reinterpret_cast<uintptr_t>(list));
    return it == t.lists.end() ? 0 : it->second.count;
}

bool imageListPixels(HIMAGELIST list, int32_t index, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    auto it = t.lists.find(reinterpret_cast<uintptr_t>(list));
    if (it == t.lists.end() || index < 0 || index >= it->second.count)
        return false;
    const Images& im = it->second;
    const int32_t stride = im.count * im.cellWidth;
    pixels->clear();
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.cellWidth; ++x)
            pixels->push_back(im.pixels[size_t(y) * size_t(stride) + size_t(index * im.cellWidth + x)]);
    *width = im.cellWidth;
    *height = im.height;
    return true;
}

} // namespace platform
