/*
 * Splits the view, less its margins, into equal columns side by side, and answers from them which
 * column holds a point and roughly how much text fills a page. compute() has to run first, and
 * again after a change to the view, margins, font size or column count, since the other answers
 * read the rectangles it stored. The page and position estimates share one characters-per-page
 * figure taken from the first column.
 */
#include "reader/engine/page/PageGeometry.h"

#include <algorithm>

namespace engine {

bool PageGeometry::compute()
{
    for (foundation::Rect& c : columns)
        c = {};
    content = view;
    if (marginMode != MARGINS_NONE) {
        content.x += left;
        content.y += top;
        content.width -= left + right;
        content.height -= top + bottom;
    }
    const int32_t count = std::clamp(columnCount, 1, MAX_COLUMNS);
    const int32_t halfMargins = (left + right) / 2;
    // The gap is the larger of the font size and half the side margins. With a view 660 wide,
    // margins of 30, font size 20 and two columns, the content is 600, the gap 30 and each column
    // 285, at x 30 and 345.
    const int32_t gap = fontSize < halfMargins ? halfMargins : fontSize;
    const int32_t width = (content.width - gap * (count - 1)) / count;
    if (fontSize < 1 || width < 1 || content.height < 1)
        return false;
    for (int32_t i = 0; i < count; ++i)
        columns[i] = {content.x + i * (width + gap), content.y, width, content.height};
    return true;
}

bool PageGeometry::valid() const
{
    // The first column stands for the rest, as compute() gives them one size or leaves them empty.
    return fontSize >= 1 && columns[0].width >= 1 && columns[0].height >= 1;
}

int32_t PageGeometry::columnGap(int32_t i) const
{
    const int32_t halfMargins = (left + right) / 2;
    if (i == 0 || i == columnCount)
        return halfMargins;
    return std::max(fontSize, halfMargins);
}

int32_t PageGeometry::columnAt(foundation::Point point, foundation::Rect* out) const
{
    const int32_t count = std::clamp(columnCount, 1, MAX_COLUMNS);
    for (int32_t i = 0; i < count; ++i) {
        if (!columns[i].isEmpty() && columns[i].contains(point)) {
            if (out)
                *out = columns[i];
            return i;
        }
    }
    if (out)
        *out = {};
    return -1;
}

uint32_t PageGeometry::charactersPerPage() const
{
    if (!valid())
        return 1;
    // A character counts as half the font size wide and one font size high: 285 by 400 at size 20
    // gives 28 * 20 = 560.
    const uint32_t px = static_cast<uint32_t>(fontSize);
    const uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(columns[0].width) * 2u / px) *
                             (static_cast<uint32_t>(columns[0].height) / px);
    return product == 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(product, 0xFFFFFFFFu));
}

uint32_t PageGeometry::estimatedPageCount(uint32_t textLength, uint32_t firstPageStart) const
{
    if (firstPageStart >= textLength)
        return 1;
    const uint32_t q = (textLength - firstPageStart) / charactersPerPage();
    // Text past the first page's start means at least two pages.
    return q == 0 ? 2 : q + 1;
}

uint32_t PageGeometry::estimatedPageStart(int32_t page, uint32_t firstPageStart) const
{
    // Page 1 and anything below it give firstPageStart; with 560 characters a page and a first
    // start of 100, page 3 gives 1220.
    const uint64_t start = static_cast<uint64_t>(charactersPerPage()) * static_cast<uint32_t>(std::max(page - 1, 0)) +
                           firstPageStart;
    return static_cast<uint32_t>(std::min<uint64_t>(start, 0x7FFFFFFFu));
}

int32_t PageGeometry::fractionTolerance() const
{
    if (!valid())
        return 128;
    // 384 is one and a half times 256: size 20 in a height of 400 gives 19.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{fontSize} * 384 / columns[0].height, 128));
}

int32_t PageGeometry::stackedFraction(foundation::Point point) const
{
    const int32_t count = std::clamp(columnCount, 1, MAX_COLUMNS);
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i)
        total += columns[i].height;
    int64_t before = 0;
    for (int32_t i = 0; i < count; ++i) {
        // In two columns 400 high, a point 100 down the second gives 500 * 256 / 800 = 160.
        if (!columns[i].isEmpty() && columns[i].contains(point))
            return static_cast<int32_t>((before + point.y - columns[i].y) * 256 / total);
        before += columns[i].height;
    }
    return 128;
}

} // namespace engine
