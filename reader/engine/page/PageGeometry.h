// Where a page's columns lie in the view, and the estimates of pages and
// positions made from the first column and the font size.
#pragma once

#include "foundation/geometry/Geometry.h"

#include <cstdint>

namespace engine {

enum MarginMode : int32_t {
    MARGINS_NONE = 0,     // the whole view rectangle
    MARGINS_DOCUMENT = 1, // from BODY attributes or the defaults
    MARGINS_USER = 2,     // set by the user; BODY attributes ignored
};

constexpr int32_t MAX_COLUMNS = 4;

struct PageGeometry {
    foundation::Rect view;
    int32_t columnCount = 1;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t marginMode = MARGINS_NONE;
    int32_t fontSize = 0; // the pixel size of the font

    foundation::Rect content;
    foundation::Rect columns[MAX_COLUMNS];

    // Lays the columns out over the content rectangle; false (and columns
    // left empty) when the font size, a column's width or its height is
    // below 1, so that no estimate divides by them.
    bool compute();
    bool valid() const;

    // The gap left of column i (0 and columnCount are the outer edges).
    int32_t columnGap(int32_t i) const;
    // The first column holding the point, -1 (and an empty rectangle) when
    // none does.
    int32_t columnAt(foundation::Point point, foundation::Rect* out) const;

    // Characters that fill the first column, at least 1.
    uint32_t charactersPerPage() const;
    uint32_t estimatedPageCount(uint32_t textLength, uint32_t firstPageStart) const;
    uint32_t estimatedPageStart(int32_t page, uint32_t firstPageStart) const;

    // One and a half lines as a fraction of 256 of the first column, at
    // most 128.
    int32_t fractionTolerance() const;
    // The point's place in the stacked columns as a fraction of 256: the
    // heights of the columns before its own plus its offset in it. 128 when
    // no column holds it.
    int32_t stackedFraction(foundation::Point point) const;
};

} // namespace engine
