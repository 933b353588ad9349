/*
 * Keeps lists of equal-sized pictures in one process-wide table and hands out the table's keys
 * cast to handles. Pixels enter through cutCells, which slices a bitmap and blanks the mask
 * colour, and leave as copies through imageListPixels. A function that looks up a list holds the
 * table's mutex until it is done with it, so the list can't vanish halfway through a call. An
 * unknown or destroyed handle is answered with a failure value or a count of 0.
 */
#include "platform/controls/ImageList.h"

#include "platform/gfx/Bitmap.h"

#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {

struct Images {
    int32_t width = 0, height = 0;
    // Each cell holds width * height words, so pixel (x, y) is at y * width + x.
    std::vector<std::vector<uint32_t>> cells; // masked pixels, rows top down
};

struct Table {
    std::mutex m;
    std::map<uintptr_t, Images> lists;
    // Starts at 1 so that no list gets the value of a null handle.
    uintptr_t next = 1;
};

Table& table()
{
    static Table t;
    return t;
}

// The bitmap's whole cells, masked; empty when it holds none.
std::vector<std::vector<uint32_t>> cutCells(const Bitmap& strip, int32_t width, int32_t height, ColorRef maskColor)
{
    std::vector<std::vector<uint32_t>> cells;
    // Rows are read as 32-bit words below, so other depths are refused here. The size tests also
    // keep the division by width from meeting zero.
    if (strip.bitsPerPixel() != 32 || width <= 0 || height <= 0 || strip.width() < width || strip.height() < height)
        return cells;
    const uint32_t mask = colorToWord(maskColor) & 0xFFFFFF;
    // Integer division drops a partial last cell: a strip 50 wide with cells of 16 gives 3, and
    // its last 2 columns are ignored.
    cells.resize(size_t(strip.width() / width));
    for (size_t c = 0; c < cells.size(); ++c) {
        cells[c].reserve(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(strip.row(y)) + c * size_t(width);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t rgb = row[x] & 0xFFFFFF;
                cells[c].push_back(rgb == mask ? 0 : (0xFF000000u | rgb));
            }
        }
    }
    return cells;
}

// Takes the lock itself; the mutex isn't recursive, so a caller must not hold it.
HIMAGELIST addList(Images images)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    const uintptr_t h = t.next++;
    t.lists[h] = std::move(images);
    return reinterpret_cast<HIMAGELIST>(h);
}

} // namespace

HIMAGELIST imageListCreate(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    Images images;
    images.width = width;
    images.height = height;
    return addList(std::move(images));
}

int32_t imageListAddMasked(HIMAGELIST list, const Bitmap& bitmap, ColorRef maskColor)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    auto it = t.lists.find(reinterpret_cast<uintptr_t>(list));
    if (it == t.lists.end())
        return -1;
    Images& im = it->second;
    std::vector<std::vector<uint32_t>> cells = cutCells(bitmap, im.width, im.height, maskColor);
    if (cells.empty())
        return -1;
    const int32_t first = int32_t(im.cells.size());
    for (auto& c : cells)
        im.cells.push_back(std::move(c));
    return first;
}

HIMAGELIST imageListFromBitmap(const Bitmap& strip, int32_t cellWidth, ColorRef maskColor)
{
    Images images;
    images.width = cellWidth;
    images.height = strip.height();
    // A cellWidth of zero or less isn't tested before this; cutCells answers it with no cells,
    // hence a null handle.
    images.cells = cutCells(strip, cellWidth, strip.height(), maskColor);
    return images.cells.empty() ? nullptr : addList(std::move(images));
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
    return it == t.lists.end() ? 0 : int32_t(it->second.cells.size());
}

bool imageListPixels(HIMAGELIST list, int32_t index, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height)
{
    auto& t = table();
    std::lock_guard lk(t.m);
    auto it = t.lists.find(reinterpret_cast<uintptr_t>(list));
    // Tested before the outputs are written, so a failed call leaves them as they were.
    if (it == t.lists.end() || index < 0 || size_t(index) >= it->second.cells.size())
        return false;
    *pixels = it->second.cells[size_t(index)];
    *width = it->second.width;
    *height = it->second.height;
    return true;
}

} // namespace platform
