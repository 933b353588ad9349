// The surface's state, selection and clip, and the pixel writers. Every
// primitive ends in fillBox or plot, which apply the clip and the raster
// mode, so an inverted pixel is touched exactly as often as it is drawn.
#include "platform/gfx/Surface.h"

#include "platform/gfx/SurfaceState.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Any style but PS_NULL becomes solid, and a width of 0 or less becomes 1.
Pen createPen(int style, int width, ColorRef color)
{
    Pen p;
    p.style = style == PS_NULL ? PS_NULL : PS_SOLID;
    p.width = width <= 0 ? 1 : width;
    p.color = color & 0x00FFFFFF;
    return p;
}

Brush createSolidBrush(ColorRef color)
{
    return Brush{BS_SOLID, color & 0x00FFFFFF};
}

// An unknown number gives the null pen, which draws nothing.
Pen stockPen(int which)
{
    switch (which) {
    case WHITE_PEN: return createPen(PS_SOLID, 1, 0x00FFFFFF);
    case BLACK_PEN: return createPen(PS_SOLID, 1, 0);
    default: return createPen(PS_NULL, 1, 0);
    }
}

Brush stockBrush(int which)
{
    switch (which) {
    case WHITE_BRUSH: return createSolidBrush(0x00FFFFFF);
    case LTGRAY_BRUSH: return createSolidBrush(0x00C0C0C0);
    case GRAY_BRUSH: return createSolidBrush(0x00808080);
    case DKGRAY_BRUSH: return createSolidBrush(0x00404040);
    case BLACK_BRUSH: return createSolidBrush(0);
    default: return Brush{BS_NULL, 0};
    }
}

// Brings 64-bit edges into 32 bits without changing what is visible. Edges are held at most 2
// pixels outside the area, so one that lay outside stays outside: with an area from 0 to 100,
// 5000000000 becomes 102 and -7 becomes -2.
PixelRect Surface::State::box(int64_t left, int64_t top, int64_t right, int64_t bottom) const
{
    auto clamp = [](int64_t v, int32_t lo, int32_t hi) {
        return int32_t(std::clamp<int64_t>(v, int64_t(lo) - 2, int64_t(hi) + 2));
    };
    return {clamp(left, area.left, area.right), clamp(top, area.top, area.bottom), clamp(right, area.left, area.right),
            clamp(bottom, area.top, area.bottom)};
}

// Must run after each change of the bitmap, the area or the clip, since the writers go by the
// effective region. The clip itself is kept as it was set, so a later, larger bitmap is cut by the
// full clip again.
void Surface::State::updateEffective()
{
    ++clipGeneration;
    effective.clear();
    if (!bitmap)
        return;
    if (clip) {
        effective = *clip;
        effective.intersect(area);
    } else {
        effective.add(area);
    }
}

void Surface::State::fillBox(const PixelRect& r, uint32_t word, bool invert)
{
    if (!drawable() || r.isEmpty())
        return;
    // Inverting needs these rectangles not to overlap: a pixel in two of them would be flipped
    // twice and look untouched.
    for (const PixelRect& c : effective.rects()) {
        PixelRect b = r.intersected(c);
        if (b.isEmpty())
            continue;
        size_t n = size_t(b.right - b.left);
        if (invert) {
            for (int32_t y = b.top; y < b.bottom; ++y) {
                uint32_t* p = row(y) + b.left;
                // Flips the three colour bytes and leaves the top one alone, so a second pass
                // restores the pixel.
                for (size_t x = 0; x < n; ++x)
                    p[x] ^= 0x00FFFFFFu;
            }
            continue;
        }
        // One row filled, the others copied from it (memcpy is the fastest
        // store loop we have).
        uint32_t* first = row(b.top) + b.left;
        std::fill(first, first + n, word);
        for (int32_t y = b.top + 1; y < b.bottom; ++y)
            std::memcpy(row(y) + b.left, first, n * 4);
    }
}

// Tells whether the pixel was written, which setPixel turns into its result.
bool Surface::State::plot(int32_t x, int32_t y, uint32_t word, bool invert)
{
    if (!drawable() || !visible(x, y))
        return false;
    uint32_t& p = row(y)[x];
    p = invert ? p ^ 0x00FFFFFFu : word;
    return true;
}

// False means there is nothing to draw and leaves both outputs unset. When invert comes back true,
// the writers ignore the word.
bool Surface::State::penPaint(uint32_t& word, bool& invert) const
{
    if (pen.isNull())
        return false;
    invert = rop2 == R2_NOT;
    word = colorToWord(pen.color);
    return true;
}

bool Surface::State::brushPaint(uint32_t& word, bool& invert) const
{
    if (brush.isNull())
        return false;
    invert = rop2 == R2_NOT;
    word = colorToWord(brush.color);
    return true;
}

Surface::Surface() : s_(std::make_unique<State>()) {}

Surface::Surface(std::shared_ptr<Bitmap> target) : Surface()
{
    // The bounds are taken before the pointer is moved from. A null target leaves an empty
    // effective clip, so nothing is drawn.
    if (target)
        s_->area = target->bounds();
    s_->bitmap = std::move(target);
    s_->updateEffective();
}

Surface::Surface(std::shared_ptr<Bitmap> target, PixelPoint origin, const PixelRect& visible) : Surface()
{
    if (target) {
        PixelRect v = visible.intersected(target->bounds());
        // The visible part in surface coordinates must stay far inside 32
        // bits, or the edge arithmetic of the primitives would wrap; an
        // origin that far away leaves nothing reachable.
        constexpr int64_t LIMIT = int64_t(1) << 30;
        // Surface coordinates are bitmap coordinates minus the origin: with origin x 10, a visible
        // part from 10 to 60 becomes 0 to 50. The 64-bit sums cannot wrap for any 32-bit origin.
        int64_t l = int64_t(v.left) - origin.x, t = int64_t(v.top) - origin.y;
        int64_t r = int64_t(v.right) - origin.x, b = int64_t(v.bottom) - origin.y;
        if (!v.isEmpty() && l >= -LIMIT && t >= -LIMIT && r <= LIMIT && b <= LIMIT) {
            s_->offX = origin.x;
            s_->offY = origin.y;
            s_->area = {int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
        }
    }
    s_->bitmap = std::move(target);
    s_->updateEffective();
}

Surface::~Surface() = default;

std::unique_ptr<Surface> Surface::createCompatible()
{
    std::unique_ptr<Surface> s(new Surface());
    // This flag is what lets selectBitmap replace the bitmap; surfaces made on a given target
    // refuse it.
    s->s_->memory = true;
    s->s_->bitmap = Bitmap::createCompatible(1, 1);
    if (s->s_->bitmap) // out of memory: a surface that draws nothing
        s->s_->area = s->s_->bitmap->bounds();
    s->s_->updateEffective();
    return s;
}

// Null means that nothing was changed, and otherwise the caller gets the previous bitmap back. The
// clip stays selected and is cut to the new bitmap's bounds.
std::shared_ptr<Bitmap> Surface::selectBitmap(std::shared_ptr<Bitmap> bitmap)
{
    if (!s_->memory || !bitmap)
        return nullptr;
    std::shared_ptr<Bitmap> old = std::move(s_->bitmap);
    // The painter goes before the new bitmap comes in, while old still holds the previous one.
    s_->painter.reset();
    s_->area = bitmap->bounds();
    s_->bitmap = std::move(bitmap);
    s_->updateEffective();
    return old;
}

Pen Surface::selectPen(const Pen& pen)
{
    Pen old = s_->pen;
    s_->pen = pen;
    return old;
}

Brush Surface::selectBrush(const Brush& brush)
{
    Brush old = s_->brush;
    s_->brush = brush;
    return old;
}

// Null is accepted and leaves no font selected; the result is null when none was selected before.
std::shared_ptr<const Font> Surface::selectFont(std::shared_ptr<const Font> font)
{
    std::shared_ptr<const Font> old = std::move(s_->font);
    s_->font = std::move(font);
    return old;
}

const std::shared_ptr<Bitmap>& Surface::bitmap() const { return s_->bitmap; }
const Pen& Surface::pen() const { return s_->pen; }
const Brush& Surface::brush() const { return s_->brush; }
std::shared_ptr<const Font> Surface::font() const { return s_->font; }

ColorRef Surface::setTextColor(ColorRef c)
{
    ColorRef old = s_->textColor;
    s_->textColor = c & 0x00FFFFFF;
    return old;
}

ColorRef Surface::setBkColor(ColorRef c)
{
    ColorRef old = s_->bkColor;
    s_->bkColor = c & 0x00FFFFFF;
    return old;
}

// An unknown mode returns 0 and leaves the current one in place.
int Surface::setBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    int old = s_->bkMode;
    s_->bkMode = mode;
    return old;
}

// The mode reaches the drawing through penPaint and brushPaint; setPixel and fillRect write plain
// colours whatever it is.
int Surface::setRop2(int mode)
{
    if (mode != R2_NOT && mode != R2_COPYPEN)
        return 0;
    int old = s_->rop2;
    s_->rop2 = mode;
    return old;
}

ColorRef Surface::textColor() const { return s_->textColor; }
ColorRef Surface::bkColor() const { return s_->bkColor; }
int Surface::bkMode() const { return s_->bkMode; }
int Surface::rop2() const { return s_->rop2; }

namespace {

int regionKind(const ClipRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rects().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

} // namespace

// The region is copied, so the caller may change its own afterwards. Null removes the clip,
// whereas an empty region is a clip that hides everything. The result describes what is left after
// cutting to the surface, not the region passed in.
int Surface::selectClipRegion(const ClipRegion* region)
{
    if (region)
        s_->clip = *region;
    else
        s_->clip.reset();
    s_->updateEffective();
    return regionKind(s_->effective);
}

// Can only narrow the clip: once it is empty it stays so until selectClipRegion replaces it. With
// no clip yet, r becomes the clip and updateEffective cuts it to the area.
int Surface::intersectClipRect(const PixelRect& r)
{
    if (!s_->clip)
        s_->clip = ClipRegion(r);
    else
        s_->clip->intersect(r);
    s_->updateEffective();
    return regionKind(s_->effective);
}

const ClipRegion& Surface::effectiveClip() const { return s_->effective; }

ColorRef Surface::setPixel(int32_t x, int32_t y, ColorRef color)
{
    color &= 0x00FFFFFF;
    if (!s_->plot(x, y, colorToWord(color), false))
        return CLR_INVALID;
    return color;
}

ColorRef Surface::getPixel(int32_t x, int32_t y) const
{
    if (!s_->bitmap || !s_->visible(x, y))
        return CLR_INVALID;
    // The test above is in surface coordinates; the offsets turn them into the bitmap's.
    return s_->bitmap->pixel(x + s_->offX, y + s_->offY);
}

// A null brush counts as success although nothing is painted; false means that the surface cannot
// be drawn on.
bool Surface::fillRect(const PixelRect& r, const Brush& brush)
{
    if (!s_->drawable())
        return false;
    if (brush.isNull())
        return true;
    s_->fillBox(r, colorToWord(brush.color), false);
    return true;
}

} // namespace platform
