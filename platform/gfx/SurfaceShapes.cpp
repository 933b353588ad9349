// Lines, rectangles and ellipses rasterised by our own code with the
// Windows rules: a line leaves out its end point, a box covers left..right-1
// and top..bottom-1, and the outline and the inside of a shape are disjoint,
// so that in invert mode every covered pixel is inverted exactly once.
#include "platform/gfx/Surface.h"

#include "platform/gfx/SurfaceState.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using Wide = __int128;

// Draws the pixels of the line from (x0, y0) towards (x1, y1), without the
// end point. Pixel i of the major axis lies at minor offset
// round(i * dMinor / dMajor), halves rounded away from the start; computed
// in closed form so that only the part inside the bitmap is walked.
void drawLine(Surface::State& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t word, bool invert)
{
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int64_t sx = x1 >= x0 ? 1 : -1;
    int64_t sy = y1 >= y0 ? 1 : -1;
    bool xMajor = dx >= dy;
    int64_t n = xMajor ? dx : dy;
    if (n == 0)
        return;
    int64_t m0 = xMajor ? x0 : y0;
    int64_t sm = xMajor ? sx : sy;
    PixelRect b = s.effective.bounds();
    int64_t lo = xMajor ? b.left : b.top;
    int64_t hi = xMajor ? b.right : b.bottom;
    int64_t first = sm > 0 ? lo - m0 : m0 - hi + 1;
    int64_t last = sm > 0 ? hi - m0 : m0 - lo + 1; // exclusive
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, n);
    int64_t dMinor = xMajor ? dy : dx;
    int64_t minor0 = xMajor ? y0 : x0;
    int64_t sMinor = xMajor ? sy : sx;
    for (int64_t i = first; i < last; ++i) {
        int64_t off = int64_t((Wide(2) * i * dMinor + n) / (Wide(2) * n));
        int64_t major = m0 + sm * i;
        int64_t minorPos = minor0 + sMinor * off;
        int64_t px = xMajor ? major : minorPos;
        int64_t py = xMajor ? minorPos : major;
        if (px >= INT32_MIN && px <= INT32_MAX && py >= INT32_MIN && py <= INT32_MAX)
            s.plot(int32_t(px), int32_t(py), word, invert);
    }
}

// Row j of the ellipse filling a w x h box: pixels s..e (inclusive) in box
// coordinates, s > e when the row is outside. A pixel is inside when its
// centre is inside the ellipse touching the box's edges; the middle row and
// column always reach the box's sides, so thin ellipses still touch all four.
void ellipseSpan(int64_t w, int64_t h, int64_t j, int64_t& s, int64_t& e)
{
    if (j < 0 || j >= h) {
        s = 1;
        e = 0;
        return;
    }
    constexpr double EPS = 1e-9;
    double a = double(w) / 2.0;
    double b = double(h) / 2.0;
    double dy = double(j) + 0.5 - b;
    double half;
    if (std::fabs(dy) <= ((h & 1) ? 0.0 : 0.5) + EPS) {
        half = a;
    } else {
        double q = dy / b;
        half = a * std::sqrt(std::max(0.0, 1.0 - q * q));
    }
    half = std::max(half, (w & 1) ? 0.0 : 0.5);
    s = std::max<int64_t>(0, int64_t(std::ceil(a - half - 0.5 - EPS)));
    e = std::min<int64_t>(w - 1, int64_t(std::floor(a + half - 0.5 + EPS)));
}

struct Box {
    int64_t left, top, right, bottom;
};

Box normalized(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    Box b{left, top, right, bottom};
    if (b.left > b.right)
        std::swap(b.left, b.right);
    if (b.top > b.bottom)
        std::swap(b.top, b.bottom);
    return b;
}

// The rows of a box that can reach the clip.
void visibleRows(const Surface::State& s, int64_t top, int64_t h, int64_t& first, int64_t& last)
{
    PixelRect c = s.effective.bounds();
    first = std::max<int64_t>(0, c.top - top);
    last = std::min<int64_t>(h, c.bottom - top);
}

void spanAt(Surface::State& s, int64_t y, int64_t x0, int64_t x1, uint32_t word, bool invert)
{
    s.fillBox(s.box(x0, y, x1, y + 1), word, invert);
}

} // namespace

bool Surface::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    State& s = *s_;
    if (!s.drawable())
        return false;
    Box b = normalized(left, top, right, bottom);
    uint32_t word = 0;
    bool invert = false;
    if (!s.penPaint(word, invert)) {
        if (s.brushPaint(word, invert))
            s.fillBox(s.box(b.left, b.top, b.right - 1, b.bottom - 1), word, invert);
        return true;
    }
    if (b.right <= b.left || b.bottom <= b.top)
        return true;
    // The ring: top row, bottom row, then the sides between them.
    s.fillBox(s.box(b.left, b.top, b.right, b.top + 1), word, invert);
    if (b.bottom - 1 > b.top)
        s.fillBox(s.box(b.left, b.bottom - 1, b.right, b.bottom), word, invert);
    s.fillBox(s.box(b.left, b.top + 1, b.left + 1, b.bottom - 1), word, invert);
    if (b.right - 1 > b.left)
        s.fillBox(s.box(b.right - 1, b.top + 1, b.right, b.bottom - 1), word, invert);
    if (s.brushPaint(word, invert))
        s.fillBox(s.box(b.left + 1, b.top + 1, b.right - 1, b.bottom - 1), word, invert);
    return true;
}

bool Surface::polyline(const PixelPoint* points, int count)
{
    State& s = *s_;
    if (!s.drawable() || !points || count < 2)
        return false;
    uint32_t word = 0;
    bool invert = false;
    if (!s.penPaint(word, invert))
        return true;
    for (int i = 0; i + 1 < count; ++i)
        drawLine(s, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, word, invert);
    return true;
}

bool Surface::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    State& s = *s_;
    if (!s.drawable())
        return false;
    Box b = normalized(left, top, right, bottom);
    uint32_t penWord = 0, brushWord = 0;
    bool penInvert = false, brushInvert = false;
    bool hasPen = s.penPaint(penWord, penInvert);
    bool hasBrush = s.brushPaint(brushWord, brushInvert);
    // Without a pen only the inside is filled, one pixel narrower and lower.
    int64_t w = b.right - b.left - (hasPen ? 0 : 1);
    int64_t h = b.bottom - b.top - (hasPen ? 0 : 1);
    if (w <= 0 || h <= 0 || (!hasPen && !hasBrush))
        return true;
    int64_t first = 0, last = 0;
    visibleRows(s, b.top, h, first, last);
    for (int64_t j = first; j < last; ++j) {
        int64_t rs, re;
        ellipseSpan(w, h, j, rs, re);
        if (rs > re)
            continue;
        int64_t y = b.top + j;
        if (!hasPen) {
            spanAt(s, y, b.left + rs, b.left + re + 1, brushWord, brushInvert);
            continue;
        }
        // Inside: pixels whose four neighbours are all in the shape.
        int64_t as, ae, bs, be;
        ellipseSpan(w, h, j - 1, as, ae);
        ellipseSpan(w, h, j + 1, bs, be);
        int64_t is = std::max({as, bs, rs + 1});
        int64_t ie = std::min({ae, be, re - 1});
        if (is > ie) {
            spanAt(s, y, b.left + rs, b.left + re + 1, penWord, penInvert);
            continue;
        }
        spanAt(s, y, b.left + rs, b.left + is, penWord, penInvert);
        spanAt(s, y, b.left + ie + 1, b.left + re + 1, penWord, penInvert);
        if (hasBrush)
            spanAt(s, y, b.left + is, b.left + ie + 1, brushWord, brushInvert);
    }
    return true;
}

} // namespace platform
