// The canvas over the platform's surfaces: a window's back buffer outside
// paints (shown when the outermost bracket ends), a paint buffer as large
// as the window inside them (copied within the paint rectangle). Pens and
// brushes are made only when a shape needs them after a change; fonts live
// across brackets in a 20-entry cache. Bitmap-font text is rasterised into
// a glyph buffer of the text's extent and blended in the text colour.
#include "foundation/ui/Canvas.h"

#include "foundation/text/CodePage.h"
#include "foundation/image/ImageDecoder.h"

#include "platform/Message.h"
#include "platform/Window.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace foundation {

using platform::PixelPoint;
using platform::PixelRect;

namespace {

constexpr uint32_t WHITE = 0x00FFFFFF;

// The right and bottom edges lie one past the last pixel: x 10 with width 20 gives 10 to 30.
PixelRect toPixels(const Rect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

// Null is an ordinary result, for instance without a window. beginDraw then leaves dc_ null, and
// the drawing calls do nothing.
std::unique_ptr<platform::Surface> surfaceOfWindow(platform::HWND window)
{
    platform::BackBuffer bb;
    if (!window || !platform::windowBackBuffer(window, &bb) || !bb.bits)
        return nullptr;
    auto bitmap = platform::Bitmap::wrap(reinterpret_cast<uint32_t*>(bb.bits), bb.width, bb.height, bb.stride);
    if (!bitmap)
        return nullptr;
    return std::make_unique<platform::Surface>(bitmap, PixelPoint{bb.origin.x, bb.origin.y},
                                               PixelRect{bb.clip.left, bb.clip.top, bb.clip.right, bb.clip.bottom});
}

// The surface keeps its bitmap selected; keep hands out a second reference for callers that need
// the bitmap's size later, as restoreUnder does. It is set only on success.
std::unique_ptr<platform::Surface> memorySurface(int32_t width, int32_t height,
                                                 std::shared_ptr<platform::Bitmap>* keep = nullptr)
{
    auto bitmap = platform::Bitmap::createCompatible(width, height);
    if (!bitmap)
        return nullptr;
    auto surface = platform::Surface::createCompatible();
    surface->selectBitmap(bitmap);
    if (keep)
        *keep = bitmap;
    return surface;
}

// The colour has red in its lowest byte, while a palette entry starts with blue: 0x00FF8000
// becomes blue 255, green 128, red 0.
platform::PaletteEntry paletteEntry(uint32_t colour)
{
    return {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0};
}

// The picture's palette as the colour table of an 8-bit DIB.
void setDibPalette(const ImageDecoder& decoder, platform::DibInfo& info)
{
    RgbQuad quads[256];
    decoder.paletteToRgbQuads(quads);
    // Entries from paletteCount on are left as they were; drawImage may still fill one of them for
    // the transparent index.
    for (uint32_t i = 0; i < decoder.paletteCount(); ++i)
        info.colors[i] = {quads[i].blue, quads[i].green, quads[i].red, 0};
    info.colorsUsed = decoder.paletteCount();
}

} // namespace

// --- OffscreenBitmap and ImageBitmap ---

void OffscreenBitmap::release()
{
    surface.reset();
    bitmap.reset();
}

ImageBitmap::~ImageBitmap()
{
    release();
}

void ImageBitmap::release()
{
    releaseScaled();
    image_.reset();
    height_ = width_ = 0;
}

void ImageBitmap::releaseScaled()
{
    scaled_.reset();
}

// The decoder hands over one 8-bit row at a time through rowCallback, and putRow copies it into
// the surface, so no full-size 8-bit buffer is needed. An invalid decoder leaves the old picture
// in place; a failure after that leaves this object empty.
void ImageBitmap::load(ImageDecoder& decoder)
{
    if (!decoder.isValid())
        return;
    release();
    image_ = memorySurface(decoder.width(), decoder.height());
    if (!image_)
        return;
    width_ = decoder.width();
    height_ = decoder.height();
    auto info = std::make_unique<platform::DibInfo>();
    info->width = width_;
    info->height = -1; // one row
    setDibPalette(decoder, *info);
    try {
        rowBits_.assign(platform::dibStride(width_, 8), 0);
    } catch (const std::bad_alloc&) {
        release();
        return;
    }
    // Borrowed from the local info and valid only while decoding; putRow ignores rows when it is
    // null.
    rowInfo_ = info.get();
    // Both calls return true on failure, and decode is not tried when setOutput fails.
    const bool failed =
        decoder.setOutput(width_, height_, 8, nullptr, 0, &ImageBitmap::rowCallback, this) || decoder.decode(0, 0);
    rowInfo_ = nullptr;
    rowBits_.clear();
    // Takes the callback and the pointer to this object out of the decoder, which belongs to the
    // caller and may outlive the bitmap.
    decoder.setOutput(0, 0, 8, nullptr, 0, nullptr, nullptr);
    if (failed)
        release();
}

void ImageBitmap::rowCallback(void* self, const uint8_t* row, uint32_t bytes, int32_t y, const uint8_t*)
{
    static_cast<ImageBitmap*>(self)->putRow(row, bytes, y);
}

void ImageBitmap::putRow(const uint8_t* row, uint32_t bytes, int32_t y)
{
    if (!rowInfo_ || !image_)
        return;
    // A row longer than the buffer is cut to it.
    std::memcpy(rowBits_.data(), row, std::min<size_t>(bytes, rowBits_.size()));
    image_->setDibBits(0, y, width_, 1, 0, 0, *rowInfo_, rowBits_.data(), rowBits_.size());
}

// Only shrinks: null comes back if the target is larger than the image in either direction. The
// result belongs to this object and is gone after the next scaleTo, load or release.
platform::Surface* ImageBitmap::scaleTo(const Size& imageSize, const Size& targetSize)
{
    releaseScaled();
    if (!image_ || imageSize.width < targetSize.width || imageSize.height < targetSize.height)
        return nullptr;
    scaled_ = memorySurface(targetSize.width, targetSize.height);
    if (scaled_ && !scaled_->stretchBlit(0, 0, targetSize.width, targetSize.height, *image_, 0, 0, imageSize.width,
                                         imageSize.height))
        scaled_.reset();
    return scaled_.get();
}

// --- Canvas: lifetime, element side, brackets ---

Canvas::Canvas(const FontNameTable* controller) : controller_(controller) {}

Canvas::~Canvas()
{
    if (drawDepth_ > 0) {
        // However deep the open brackets are, setting the depth to 1 makes a single endDraw do the
        // full close: objects restored, surface dropped, window shown.
        drawDepth_ = 1;
        endDraw();
    }
}

void Canvas::paint(const Rect* dirty)
{
    // The outer bracket makes those of the children nested ones, so they share one target and the
    // window is shown at most once.
    beginDraw();
    ContainerElement::paint(dirty);
    endDraw();
}

void Canvas::captureChild(WindowElement* child, bool notify)
{
    ContainerElement::captureChild(child, notify);
    // The platform captures for a whole window, not for an element, so the window is captured on
    // the child's behalf.
    if (window_)
        platform::setCapture(window_);
}

void Canvas::releaseChild(WindowElement* child, bool notify)
{
    ContainerElement::releaseChild(child, notify);
    if (window_)
        platform::releaseCapture();
}

void Canvas::invalidate(const Rect* rect)
{
    if (!window_)
        return;
    platform::RECT r;
    if (rect)
        r = {rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
    // A null rect marks the whole window; false asks for no erasing of the background.
    platform::invalidateRect(window_, rect ? &r : nullptr, false);
}

void Canvas::beginMeasure()
{
    // Read before beginDraw raises the depth. A measure inside a drawing bracket must not switch
    // presenting off, or the drawing around it would not be shown.
    const bool outermost = drawDepth_ == 0;
    beginDraw();
    if (outermost)
        present_ = false;
}

// Only the outermost call picks a target; nested calls just count. The depth rises even when no
// surface is available, so each call needs its endDraw in any case.
void Canvas::beginDraw()
{
    // Set on nested calls too, so drawing that starts inside a measuring bracket is still shown at
    // the end.
    present_ = true;
    if (drawDepth_++ > 0)
        return;
    // The font must be selected into this bracket's target.
    fontReady_ = false;
    updateRegion_.reset();
    if (paintDc_) {
        std::vector<platform::RECT> rects = platform::getUpdateRegion(window_);
        // With no rectangles updateRegion_ stays unset, and selectBaseClip then selects no region
        // instead of an empty one that would hide everything.
        if (!rects.empty()) {
            platform::ClipRegion region;
            for (const platform::RECT& r : rects)
                region.add({r.left, r.top, r.right, r.bottom});
            updateRegion_ = region;
        }
        dc_ = paintDc_;
    } else {
        ownDc_ = surfaceOfWindow(window_);
        dc_ = ownDc_.get();
    }
}

// A surplus call at depth 0 is ignored. The old objects go back while dc_ is still valid, and the
// window's surface is dropped before the window is shown. Inside a paint there is no ownDc_, so
// showing is left to endPaint.
void Canvas::endDraw()
{
    if (drawDepth_ <= 0 || --drawDepth_ > 0)
        return;
    restoreGdiObjects();
    if (ownDc_) {
        ownDc_.reset();
        if (present_)
            platform::presentWindow(window_, nullptr);
    }
    dc_ = nullptr;
    updateRegion_.reset();
}

// Prepares the target that beginDraw picks up through paintDc_. If the window has no surface,
// paintDc_ stays null and a bracket opened now looks for a window surface itself.
void Canvas::beginPaint(const platform::PAINTSTRUCT& paint)
{
    paintRect_ = paint.rcPaint;
    memoryDc_.reset();
    windowDc_ = surfaceOfWindow(window_);
    paintDc_ = nullptr;
    if (!windowDc_)
        return;
    // The window system clips the paint target to the paint region.
    windowDc_->intersectClipRect({paintRect_.left, paintRect_.top, paintRect_.right, paintRect_.bottom});
    if (doubleBuffer_) {
        platform::RECT wr;
        int32_t w = 0, h = 0;
        if (platform::getWindowRect(window_, &wr)) {
            w = wr.right - wr.left;
            h = wr.bottom - wr.top;
        }
        // The bitmap outlives the paint and is made anew only when the window's size changes, so
        // at the start of a paint it still holds the pixels of the one before.
        if (!paintBitmap_ || paintBitmap_->width() != w || paintBitmap_->height() != h)
            paintBitmap_ = platform::Bitmap::createCompatible(w, h);
        if (paintBitmap_) {
            memoryDc_ = platform::Surface::createCompatible();
            memoryDc_->selectBitmap(paintBitmap_);
            paintDc_ = memoryDc_.get();
            return;
        }
        doubleBuffer_ = false; // for good
    }
    paintDc_ = windowDc_.get();
}

// Copies the whole bitmap, but the clip set in beginPaint lets through only the paint rectangle.
// Brackets opened during the paint have to be closed first, since dc_ points to a surface freed
// here.
void Canvas::endPaint()
{
    if (memoryDc_ && windowDc_ && paintBitmap_)
        windowDc_->blit(0, 0, paintBitmap_->width(), paintBitmap_->height(), *memoryDc_, 0, 0);
    memoryDc_.reset();
    windowDc_.reset();
    paintDc_ = nullptr;
}

// Needs dc_. Selecting a region replaces the whole clip, including the paint rectangle set in
// beginPaint, so that is put back when drawing straight to the window. The memory surface can do
// without it, because endPaint clips the copy.
void Canvas::selectBaseClip()
{
    dc_->selectClipRegion(updateRegion_ ? &*updateRegion_ : nullptr);
    if (dc_ == windowDc_.get())
        dc_->intersectClipRect({paintRect_.left, paintRect_.top, paintRect_.right, paintRect_.bottom});
}

void Canvas::clipTo(const Rect& r)
{
    if (!dc_)
        return;
    // Starting from the base clip makes each call replace the previous one; otherwise successive
    // rectangles could only narrow the clip.
    selectBaseClip();
    dc_->intersectClipRect(toPixels(r));
}

void Canvas::resetClip()
{
    if (dc_)
        selectBaseClip();
}

// --- Colours, pens, brushes ---

void Canvas::setPenColor(Color c)
{
    if (c.value == penColor_.value)
        return;
    penColor_ = c;
    penReady_ = false;
}

void Canvas::setFillColor(Color c)
{
    if (c.value == fillColor_.value)
        return;
    fillColor_ = c;
    brushReady_ = false;
    if (!dc_)
        return;
    // The fill colour is also the text background.
    if (c.isNone()) {
        dc_->setBkMode(platform::TRANSPARENT);
    } else {
        dc_->setBkMode(platform::OPAQUE);
        dc_->setBkColor(c.value & WHITE);
    }
}

void Canvas::setTextColor(Color c)
{
    // Unlike the other colours this is passed on without a comparison. The copy in textColor_ is
    // what compositeGlyphs blends bitmap-font text with.
    if (dc_)
        dc_->setTextColor(c.value & WHITE);
    textColor_ = c;
}

// Creates the pen at the first shape after a colour change. Colour none gets the stock null pen,
// which is not counted as created.
void Canvas::selectPen()
{
    if (penReady_ || !dc_)
        return;
    platform::Pen pen = penColor_.isNone() ? platform::stockPen(platform::NULL_PEN)
                                           : platform::createPen(platform::PS_SOLID, 1, penColor_.value & WHITE);
    if (!penColor_.isNone())
        ++pensCreated_;
    platform::Pen previous = dc_->selectPen(pen);
    // Only the first replaced pen is remembered: that is the surface's own, and restoreGdiObjects
    // has to put back that one, not one of ours. Brush and font follow the same rule.
    if (!savedPen_)
        savedPen_ = previous;
    penReady_ = true;
}

// Needs dc_, which both callers have checked. drawCircle comes here directly to select a brush
// that does not match the fill colour.
void Canvas::setBrushObject(const platform::Brush& brush)
{
    platform::Brush previous = dc_->selectBrush(brush);
    if (!savedBrush_)
        savedBrush_ = previous;
}

void Canvas::selectBrush()
{
    if (brushReady_ || !dc_)
        return;
    if (fillColor_.isNone()) {
        setBrushObject(platform::stockBrush(platform::NULL_BRUSH));
    } else {
        ++brushesCreated_;
        setBrushObject(platform::createSolidBrush(fillColor_.value & WHITE));
    }
    brushReady_ = true;
}

void Canvas::selectFontObject(const std::shared_ptr<const platform::Font>& font)
{
    if (!dc_)
        return;
    // Without a target this method has already returned, so a font can be realised for measuring
    // outside a bracket; beginDraw clears fontReady_ so that it is selected later.
    std::shared_ptr<const platform::Font> previous = dc_->selectFont(font);
    if (!savedFont_)
        savedFont_ = previous;
}

void Canvas::restoreGdiObjects()
{
    if (dc_) {
        if (savedFont_)
            dc_->selectFont(*savedFont_);
        if (savedBrush_)
            dc_->selectBrush(*savedBrush_);
        if (savedPen_)
            dc_->selectPen(*savedPen_);
    }
    savedFont_.reset();
    savedBrush_.reset();
    savedPen_.reset();
    brushReady_ = penReady_ = fontReady_ = false;
    // The next target knows nothing of these colours. With NOT_SET the first setPenColor or
    // setFillColor of the next bracket differs from the stored value and is carried out, not
    // skipped as unchanged.
    fillColor_.value = penColor_.value = textColor_.value = NOT_SET;
}

// Only the lowest bit chooses between inverting and plain drawing, but the full value is stored
// and handed back so that the caller can restore it.
int32_t Canvas::setInvertMode(int32_t mode)
{
    int32_t previous = invertMode_;
    invertMode_ = mode;
    if (dc_)
        dc_->setRop2((mode & 1) ? platform::R2_NOT : platform::R2_COPYPEN);
    return previous;
}

// --- Shapes ---

void Canvas::drawEndPoint(const Point& p)
{
    // A polyline leaves out its last pixel, so the line methods add it here. The callers have
    // checked dc_.
    if (penColor_.isNone())
        return;
    if (dc_->rop2() == platform::R2_NOT) {
        // Inverting the end point keeps "draw twice to restore" true.
        platform::ColorRef c = dc_->getPixel(p.x, p.y);
        // Flips the 24 colour bits: 0x00112233 becomes 0x00EEDDCC, and a second time gives the old
        // value back. A pixel that cannot be read is left alone.
        if (c != platform::CLR_INVALID)
            dc_->setPixel(p.x, p.y, ~c & WHITE);
    } else {
        dc_->setPixel(p.x, p.y, penColor_.value & WHITE);
    }
}

void Canvas::drawLine(const Point& from, const Point& to)
{
    if (!dc_)
        return;
    selectPen();
    const PixelPoint points[2] = {{from.x, from.y}, {to.x, to.y}};
    dc_->polyline(points, 2);
    // This also makes a line from a point to itself one pixel instead of nothing.
    drawEndPoint(to);
}

void Canvas::drawPolyline(const Point* points, size_t count)
{
    if (!dc_ || !points || count == 0)
        return;
    selectPen();
    std::vector<PixelPoint> pixels;
    pixels.reserve(count);
    for (size_t i = 0; i < count; ++i)
        pixels.push_back({points[i].x, points[i].y});
    // The platform takes an int, so the count is capped. With a single point only the end pixel
    // below is drawn.
    dc_->polyline(pixels.data(), int(std::min<size_t>(count, 0x7FFFFFFF)));
    drawEndPoint(points[count - 1]);
}

void Canvas::drawRect(const Rect& r, bool filled)
{
    if (!dc_)
        return;
    selectPen();
    if (filled) {
        selectBrush();
        dc_->rectangle(r.x, r.y, r.x + r.width, r.y + r.height);
        return;
    }
    if (r.width <= 0 || r.height <= 0)
        return;
    if (r.width == 1 || r.height == 1) {
        // A closed outline would run back over itself.
        drawLine({r.x, r.y}, {r.x + r.width - 1, r.y + r.height - 1});
        return;
    }
    // The outline lies inside the rectangle: x 10 with width 5 has its right side at 14.
    const int32_t right = r.x + r.width - 1, bottom = r.y + r.height - 1;
    const PixelPoint points[5] = {{r.x, r.y}, {right, r.y}, {right, bottom}, {r.x, bottom}, {r.x, r.y}};
    // The path ends on its first point, which is already drawn, so the missing end pixel does no
    // harm. Calling drawEndPoint here would invert that corner twice.
    dc_->polyline(points, 5);
}

void Canvas::drawCircle(const Point& centre, int32_t radius, bool filled)
{
    if (!dc_)
        return;
    selectPen();
    if (filled) {
        selectBrush();
    } else {
        // An ellipse is filled with whatever brush is selected, so an outline needs the null
        // brush. Clearing brushReady_ makes the next filled shape select its own brush again.
        setBrushObject(platform::stockBrush(platform::NULL_BRUSH));
        brushReady_ = false;
    }
    dc_->ellipse(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
}

void Canvas::drawZigzag(const Rect& r, bool vertical, bool startDown, bool phaseFromPosition)
{
    if (!dc_)
        return;
    // a is the height of the wave, n the length still to cover and p the part of the current leg
    // already behind the start. In a vertical zigzag, down means towards the right.
    const int32_t a = (vertical ? r.width : r.height) - 1;
    int32_t n = (vertical ? r.height : r.width) - 1;
    if (n > 1 && a > 1) {
        int32_t p = 0;
        bool down = startDown;
        if (phaseFromPosition) {
            // Pieces drawn side by side join up.
            const int32_t period = 2 * a;
            // The second addition keeps p from being negative for positions left of or above zero.
            // With a = 4 and x = 5, p is 5: that is in the second leg, so the direction flips and
            // p becomes 1.
            p = ((vertical ? r.y : r.x) % period + period) % period;
            if (p >= a) {
                down = !down;
                p -= a;
            }
        }
        // A leg going down starts at the top left, the other kind at the opposite side. In the
        // example the start is one pixel up from the bottom, where a wave begun at x = 0 would be.
        Point at = down ? Point{r.x, r.y} : vertical ? Point{r.x + r.width - 1, r.y} : Point{r.x, r.y + r.height - 1};
        if (vertical)
            at.x += down ? p : -p;
        else
            at.y += down ? p : -p;
        // One polyline, so every joint is drawn once.
        std::vector<Point> points{at};
        while (n > 0) {
            // Ends at the turning point or at the end of the rectangle, whichever comes first.
            // Only the first leg can be shortened by p.
            const int32_t step = std::min(a - p, n);
            if (down)
                at = {at.x + step, at.y + step};
            else if (!vertical)
                at = {at.x + step, at.y - step};
            else
                at = {at.x - step, at.y + step};
            points.push_back(at);
            down = !down;
            n -= step;
            p = 0;
        }
        drawPolyline(points.data(), points.size());
    } else if (n > 0) {
        // Too short or too flat for a wave: one straight line from corner to corner. With no
        // length at all nothing is drawn.
        drawLine({r.x, r.y}, {r.x + r.width - 1, r.y + r.height - 1});
    }
}

void Canvas::scroll(const Rect& r, const Point& offset)
{
    // The same rectangle is source and clip, so pixels moved past its edge are dropped and do not
    // spill over the surroundings.
    if (dc_)
        dc_->scroll(offset.x, offset.y, toPixels(r), toPixels(r));
}

// --- Fonts and text ---

void Canvas::setFont(const FontSpec& spec)
{
    // The layout sets the font of every style it passes, mostly the one in
    // force: that one stays realised unless a fallback stood in for it.
    if (fontReady_ && fontAsAsked_ && spec.equals(font_))
        return;
    // Only notes the wish; realizeFont does the work at the next measuring or drawing, so a style
    // without text costs no font.
    font_ = spec;
    fontReady_ = false;
    lineStyle_ = (spec.flags & (FONT_UNDERLINE | FONT_STRIKE_OUT)) != 0;
}

void Canvas::setUiFont(uint8_t fontIndex, int8_t size)
{
    setFont({size, FONT_UI, fontIndex});
}

bool Canvas::tableEntry(uint32_t index, bool& isBitmapFont, std::string& name) const
{
    // Clearing both results first means that a failed lookup, or no controller, reads as a system
    // font with an empty name; realizeFont relies on this for its fallback.
    isBitmapFont = false;
    name.clear();
    return controller_ && controller_->fontEntry(index, isBitmapFont, name);
}

// Turns font_ into either the open bitmap font or a cached system font. fontReady_ stays false if
// no system font can be made, so callers test it afterwards. A fallback rewrites font_.fontIndex,
// which is why fontAsAsked_ records whether the request itself was met.
void Canvas::realizeFont()
{
    if (fontReady_)
        return;
    usingBitmapFont_ = false;
    fontAsAsked_ = false;
    bool asAsked = true;
    bool isBitmap = false;
    std::string name;
    if (!tableEntry(font_.fontIndex, isBitmap, name)) {
        // Past the table: the fallback entry, without growing the table.
        font_.fontIndex = 1;
        asAsked = false;
        tableEntry(1, isBitmap, name);
    }
    if (isBitmap) {
        // The file stays open between fonts, so another size or style from the same table entry
        // needs only selectFont.
        bool opened = font_.fontIndex == bitmapFontIndex_ && bitmapFont_.isOpen();
        if (!opened) {
            // Cleared before opening, so that after a failed open the index does not name a font
            // that is not there. Both open and selectFont return zero on success.
            bitmapFontIndex_ = 0;
            if (!bitmapFont_.open(name.c_str())) {
                bitmapFontIndex_ = font_.fontIndex;
                opened = true;
            }
        }
        if (opened && !bitmapFont_.selectFont(font_.size, (font_.flags & FONT_ITALIC) != 0,
                                              (font_.flags & FONT_BOLD) != 0, bitmapFontDepth_)) {
            usingBitmapFont_ = true;
            currentFont_.reset();
            currentEntry_ = nullptr;
            fontReady_ = true;
        } else {
            // A bitmap font that cannot be opened or lacks the size leads to entry 1, made as a
            // system font just below.
            font_.fontIndex = 1;
            asAsked = false;
        }
    }
    if (!usingBitmapFont_) {
        currentFont_ = createFont();
        if (!currentFont_)
            return;
        selectFontObject(currentFont_);
        metrics_ = currentFont_->metrics();
        fontReady_ = true;
    }
    fontAsAsked_ = asAsked;
    const int32_t shift = font_.flags & FONT_SHIFT_MASK;
    // Integer thirds of the size: for size 12 a superscript has -4 and a subscript 4. ascent()
    // subtracts the shift and descent() adds it, so their sum does not change.
    baselineShift_ = shift == FONT_SUPERSCRIPT ? font_.size / -3 : shift == FONT_SUBSCRIPT ? font_.size / 3 : 0;
}

// Looks for the same size, flags and table index, and in the same pass notes the least recently
// used entry to replace. Stamps start at 1, so an empty entry, counted as 0, goes before a filled
// one.
std::shared_ptr<const platform::Font> Canvas::createFont()
{
    int victim = 0;
    uint32_t victimUse = 0xFFFFFFFFu;
    for (int i = 0; i < FONT_CACHE_SIZE; ++i) {
        FontCacheEntry& e = fontCache_[i];
        if (e.font && e.size == font_.size && e.flags == font_.flags && e.fontIndex == font_.fontIndex) {
            e.lastUse = ++useCounter_;
            currentEntry_ = &e;
            return e.font;
        }
        // An empty entry counts as stamp 0; the first among equals goes.
        const uint32_t use = e.font ? e.lastUse : 0;
        if (use < victimUse) {
            victim = i;
            victimUse = use;
        }
    }
    bool isBitmap = false;
    std::string face;
    tableEntry(font_.fontIndex, isBitmap, face);
    platform::FontDescription d;
    d.height = font_.size;
    d.weight = (font_.flags & FONT_BOLD) ? platform::FW_BOLD : platform::FW_NORMAL;
    d.italic = (font_.flags & FONT_ITALIC) != 0;
    d.underline = (font_.flags & FONT_UNDERLINE) != 0;
    d.strikeOut = (font_.flags & FONT_STRIKE_OUT) != 0;
    d.quality = controller_ && controller_->clearTypeEnabled() ? platform::CLEARTYPE_QUALITY
                                                               : platform::DEFAULT_QUALITY;
    // copy writes no terminator, so the last byte of the name field is left out of its reach.
    face.copy(d.faceName, platform::FACE_NAME_BYTES - 1);
    FontCacheEntry& e = fontCache_[victim];
    // If this fails the entry holds no font and counts as empty in the next search; realizeFont
    // sees the null and leaves fontReady_ false.
    e.font = platform::Font::create(d);
    e.size = font_.size;
    e.flags = font_.flags;
    e.fontIndex = font_.fontIndex;
    e.lastUse = ++useCounter_;
    // The widths and advances belong to the font just replaced and would give wrong measurements
    // for the new one.
    e.byteWidths.reset();
    e.advances = nullptr;
    e.advancesAsked = false;
    // Word widths are stored under this number, so those of the replaced font are no longer found
    // and need not be removed.
    e.serial = ++fontSerial_;
    e.testFont = e.font && e.font->isTestFont();
    currentEntry_ = &e;
    return e.font;
}

// Index 0 empties the whole cache. currentEntry_ may now point to an emptied entry, so fontReady_
// is cleared and the next use sets it again through realizeFont.
void Canvas::releaseFonts(uint8_t fontIndex)
{
    for (FontCacheEntry& e : fontCache_) {
        if (fontIndex == 0 || e.fontIndex == fontIndex) {
            e = FontCacheEntry{};
        }
    }
    fontReady_ = false;
}

bool Canvas::prepareGlyphBuffer(int32_t left, int32_t top, int32_t width, int32_t height)
{
    // The font takes its limits as signed 16-bit values, hence the bound of 0x7FFF. On false
    // nothing has been set up and the caller draws nothing.
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF)
        return false;
    try {
        // One byte for each pixel, all zero, so pixels that no glyph touches have no coverage.
        glyphBuffer_.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    glyphOriginX_ = left;
    glyphOriginY_ = top;
    glyphWidth_ = width;
    glyphHeight_ = height;
    bitmapFont_.setTarget(glyphBuffer_.data(), uint16_t(width), 0, int16_t(width), 0, int16_t(height));
    return true;
}

// Needs a successful prepareGlyphBuffer and the glyphs drawn since. The level count is passed as
// the highest coverage, at least 1 so that the scale is not zero.
void Canvas::compositeGlyphs()
{
    const uint8_t top = std::max<uint8_t>(bitmapFont_.levelCount(), 1);
    dc_->blendCoverage(glyphOriginX_, glyphOriginY_, glyphWidth_, glyphHeight_, glyphBuffer_.data(),
                       size_t(glyphWidth_), top, textColor_.value & WHITE);
    // The font must not keep a pointer into the buffer, which the next assign may move.
    bitmapFont_.setTarget(nullptr, 0, 0, 0, 0, 0);
}

void Canvas::drawText(const char* text, size_t length, const Point& at)
{
    if (!dc_ || !text)
        return;
    realizeFont();
    if (!fontReady_)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (!usingBitmapFont_) {
        dc_->textOut(at.x, at.y, text, int(std::min<size_t>(length, 0x7FFFFFFF)));
        return;
    }
    // A margin of 4 on the left for glyphs placed before the pen, and room
    // for the italic shear and the underline row.
    constexpr int32_t margin = 4;
    int32_t height = 0, ascent = 0;
    bitmapFont_.metrics(height, ascent);
    BitmapFont::Extent x = bitmapFont_.measure(bytes, length);
    // For a text 50 wide without overhang and a slant of 3 this gives 50 + 8 + 3 + 1 = 62. With
    // height 12 and ascent 10 the buffer is 14 rows high.
    const int32_t width = x.leftOverhang + x.width + x.rightOverhang + 2 * margin + bitmapFont_.slant() + 1;
    if (!prepareGlyphBuffer(at.x - margin, at.y, width, std::max(height, ascent + 3) + 1))
        return;
    // The position is relative to the buffer, so the text starts at 4, the margin, and at row 0.
    bitmapFont_.drawText(at.x - glyphOriginX_, at.y - glyphOriginY_, bytes, length, false);
    compositeGlyphs();
}

void Canvas::drawUnderline(const Point& at, int32_t width)
{
    if (!dc_ || !lineStyle_ || width <= 0)
        return;
    realizeFont();
    if (!fontReady_)
        return;
    if (!usingBitmapFont_) {
        // The font's own underline or strike-out through blanks, cut at the width.
        static const std::string blanks(64, ' ');
        dc_->drawText(blanks.data(), 64, {at.x, at.y, at.x + width, at.y + 1000},
                      platform::DT_NOPREFIX | platform::DT_SINGLELINE);
        return;
    }
    int32_t height = 0, ascent = 0;
    bitmapFont_.metrics(height, ascent);
    // Starts one pixel early except at the left edge: for x 20 and width 30 the line covers 19 to
    // 50, which is 31 pixels.
    const int32_t start = at.x <= 0 ? at.x : at.x - 1;
    const int32_t end = at.x + width;
    if (!prepareGlyphBuffer(start, at.y, end - start, ascent + 3))
        return;
    bitmapFont_.drawUnderline(0, end - start, 0);
    compositeGlyphs();
}

// Needs no open bracket, because realizeFont works without a target. A font that cannot be made
// gives an empty size.
Size Canvas::textExtent(const char* text, size_t length)
{
    realizeFont();
    if (!fontReady_ || !text)
        return {};
    if (usingBitmapFont_) {
        BitmapFont::Extent x = bitmapFont_.measure(reinterpret_cast<const uint8_t*>(text), length);
        int32_t height = 0, ascent = 0;
        bitmapFont_.metrics(height, ascent);
        return {x.leftOverhang + x.width + x.rightOverhang, height};
    }
    return systemTextExtent(text, length);
}

// Single bytes are kept per font; empty text is not measured.
bool Canvas::keptWidth(const char* text, size_t length, bool utf8, int32_t& width) const
{
    // The length test and the split at MAX_BYTES have to match keepWidth, or a stored width would
    // be looked up in the wrong table. The utf8 flag is part of the key, because the same bytes
    // can stand for other characters.
    if (length < 2 || !keepsWords())
        return false;
    const uint64_t serial = currentEntry_->serial;
    return length <= ShortWordWidths::MAX_BYTES ? shortWords_.find(serial, text, length, utf8, width)
                                                : longWords_.find(serial, text, length, utf8, width);
}

void Canvas::keepWidth(const char* text, size_t length, bool utf8, int32_t width)
{
    if (length < 2 || !keepsWords())
        return;
    const uint64_t serial = currentEntry_->serial;
    if (length <= ShortWordWidths::MAX_BYTES)
        shortWords_.keep(serial, text, length, utf8, width);
    else
        longWords_.keep(serial, text, length, utf8, width);
}

// Tries the cheapest source first: the byte table for a single byte, then the sum of advances,
// then the kept words, and last the platform's own measuring, whose result is kept. Needs a
// realised system font.
Size Canvas::systemTextExtent(const char* text, size_t length)
{
    if (length == 1 && currentEntry_) {
        // Blanks, hyphens and the characters of a word being cut are
        // measured one by one, over and over.
        if (!currentEntry_->byteWidths) {
            currentEntry_->byteWidths.reset(new (std::nothrow) int32_t[256]);
            // -1 marks a byte not measured yet. If there was no memory for the table, the code
            // goes on to measure directly.
            if (currentEntry_->byteWidths)
                std::fill_n(currentEntry_->byteWidths.get(), 256, -1);
        }
        if (int32_t* widths = currentEntry_->byteWidths.get()) {
            // char may be signed: without the cast a byte such as 0xE9 would index before the
            // table.
            int32_t& width = widths[static_cast<uint8_t>(text[0])];
            if (width < 0)
                width = currentFont_->extent(text, 1).cx;
            return {width, metrics_.height};
        }
    } else {
        // A sum of the font's advances costs less than finding the word.
        if (currentEntry_ && !currentEntry_->advancesAsked) {
            currentEntry_->advances = currentFont_->advances();
            // Remembers the question, not the answer, so a font without advances is not asked
            // again for each text.
            currentEntry_->advancesAsked = true;
        }
        int32_t width = 0;
        if (platform::Font::sumOfAdvances(currentEntry_ ? currentEntry_->advances : nullptr, text, length, width) ||
            keptWidth(text, length, false, width))
            return {width, metrics_.height};
    }
    platform::PixelSize s = currentFont_->extent(text, length);
    keepWidth(text, length, false, s.cx);
    return {s.cx, s.cy};
}

namespace {

bool isAscii(const char* text, size_t length)
{
    // One pass without branches: any byte from 0x80 up leaves the top bit set in the union.
    uint8_t bits = 0;
    for (size_t i = 0; i < length; ++i)
        bits |= static_cast<uint8_t>(text[i]);
    return bits < 0x80;
}

// 65001 text as UTF-16 units; false when it does not convert.
bool utf16Of(const char* text, size_t length, std::vector<char16_t>& units)
{
    units.clear();
    if (length == 0)
        return true;
    // The size is passed in bytes as a signed 32-bit value, and twice this limit still fits.
    if (length > 0x3FFFFFFF)
        return false;
    // One unit for each byte is enough, since UTF-8 spends at least one byte on a unit; four bytes
    // make two. size then returns the bytes written: a two-byte letter goes in with 4 and comes
    // out with 2, one unit.
    units.resize(length);
    int32_t size = int32_t(length * sizeof(char16_t));
    if (multiByteToWide(reinterpret_cast<const uint8_t*>(text), int32_t(length), CODE_PAGE_UTF8, units.data(), size))
        return false;
    units.resize(size_t(size) / sizeof(char16_t));
    return true;
}

// The units as 1252 bytes, one for each, for a bitmap font.
bool bytesOf(const std::vector<char16_t>& units, std::vector<char>& bytes)
{
    bytes.resize(units.size());
    return units.empty() || !wideToBytesPerUnit(units.data(), int32_t(units.size()), CODE_PAGE_1252,
                                                reinterpret_cast<uint8_t*>(bytes.data()));
}

} // namespace

void Canvas::drawText(const char* text, size_t length, const Point& at, int32_t codePage)
{
    // Text in another code page goes on as plain bytes; only UTF-8 is converted here.
    if (codePage != CODE_PAGE_UTF8) {
        drawText(text, length, at);
        return;
    }
    std::vector<char16_t> units;
    if (!dc_ || !text || !utf16Of(text, length, units))
        return;
    realizeFont();
    if (!fontReady_)
        return;
    if (!usingBitmapFont_) {
        dc_->textOut(at.x, at.y, units.data(), int(units.size()));
        return;
    }
    std::vector<char> bytes;
    // Bitmap fonts are indexed by byte, so the text goes back through the byte version. If it
    // cannot be converted, nothing is drawn.
    if (bytesOf(units, bytes))
        drawText(bytes.data(), bytes.size(), at);
}

Size Canvas::codePageTextExtent(const char* text, size_t length, int32_t codePage)
{
    // ASCII bytes are the same characters in every code page.
    if (codePage != CODE_PAGE_UTF8 || (text && length > 0 && isAscii(text, length)))
        return textExtent(text, length);
    realizeFont();
    if (!fontReady_ || !text)
        return {};
    int32_t kept = 0;
    // Kept widths belong to system fonts: they are stored under the serial of a cache entry, which
    // a bitmap font does not have.
    if (!usingBitmapFont_ && keptWidth(text, length, true, kept))
        return {kept, metrics_.height};
    std::vector<char16_t> units;
    if (!utf16Of(text, length, units))
        return {};
    if (usingBitmapFont_) {
        std::vector<char> bytes;
        return bytesOf(units, bytes) ? textExtent(bytes.data(), bytes.size()) : Size{};
    }
    platform::PixelSize s = currentFont_->extent(units.data(), units.size());
    keepWidth(text, length, true, s.cx);
    return {s.cx, s.cy};
}

int32_t Canvas::ascent()
{
    realizeFont();
    if (usingBitmapFont_) {
        int32_t height = 0, ascent = 0;
        bitmapFont_.metrics(height, ascent);
        // A superscript's negative shift raises the ascent and lowers the descent by the same
        // amount: ascent 11 and descent 3 with shift -4 become 15 and -1.
        return ascent - baselineShift_;
    }
    return metrics_.ascent - baselineShift_;
}

int32_t Canvas::descent()
{
    realizeFont();
    if (usingBitmapFont_) {
        int32_t height = 0, ascent = 0;
        bitmapFont_.metrics(height, ascent);
        return height - ascent + baselineShift_;
    }
    return metrics_.descent + baselineShift_;
}

// --- Pictures and saved areas ---

bool Canvas::drawImage(const Rect& dest, const Rect& clip, const uint8_t* data, size_t length)
{
    // Returns true also when there is nothing to show; false means that the picture is invalid,
    // fails to decode or finds no memory. Without a target it is still decoded, so the answer is
    // the same.
    Rect visible;
    if (!dest.intersect(clip, visible) || visible.width <= 0 || visible.height <= 0)
        return true;
    ImageDecoder decoder(data, length);
    if (!decoder.isValid())
        return false;
    const int32_t w = dest.width, h = dest.height;
    auto info = std::make_unique<platform::DibInfo>();
    info->width = w;
    info->height = -h; // rows top-down
    setDibPalette(decoder, *info);
    if (decoder.transparentIndex() >= 0) {
        const uint32_t t = uint32_t(decoder.transparentIndex());
        const bool noFill = fillColor_.isNone() || fillColor_.value == NOT_SET;
        // Transparent pixels are not left out but painted in the fill colour, or in white when
        // there is none.
        info->colors[t] = paletteEntry(noFill ? WHITE : fillColor_.value & WHITE);
        // The transparent index may lie past the palette: with 4 colours and index 7 the table has
        // to grow to 8.
        info->colorsUsed = std::max(info->colorsUsed, t + 1);
    }
    const uint32_t stride = platform::dibStride(w, 8);
    std::vector<uint8_t> bits;
    try {
        bits.assign(size_t(stride) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // BMP pictures are centred (and cut when larger); GIF pictures are
    // shrunk to fit, never enlarged, and sit in the top-left corner.
    int32_t ox = 0, oy = 0, drawnW = decoder.width(), drawnH = decoder.height();
    if (decoder.kind() == IMAGE_BMP) {
        // Negative when the picture is larger: 140 wide in 100 gives -20, so 20 are cut from each
        // side.
        ox = (w - decoder.width()) / 2;
        oy = (h - decoder.height()) / 2;
    } else if (decoder.width() > w || decoder.height() > h) {
        // Each direction is limited by itself, so proportions may change: 200 by 50 in a 100 by
        // 100 area becomes 100 by 50.
        drawnW = std::min(w, decoder.width());
        drawnH = std::min(h, decoder.height());
        decoder.setScale(drawnW, decoder.width(), drawnH, decoder.height());
    }
    Rect placed{dest.x + ox, dest.y + oy, drawnW, drawnH};
    Rect part;
    if (!placed.intersect(visible, part) || part.width <= 0 || part.height <= 0)
        return true;
    decoder.setOptions(false, false, false);
    if (decoder.setOutput(w, h, 8, bits.data(), stride, nullptr, nullptr))
        return false;
    // The decoder's buffer begins at the top left of dest, so the visible part is given relative
    // to that corner.
    decoder.setClipWindow(part.x - dest.x, part.y - dest.y, part.right() - dest.x, part.bottom() - dest.y);
    // A picture that fails to decode is left out: what it left in the
    // buffer is mostly colour 0, which would cover the page.
    if (decoder.decode(ox, oy))
        return false;
    // The source row is counted from the bottom of the bitmap, although its rows run top-down.
    // With h 100 and a part 40 high that starts 10 below the top, it is 100 - 40 - 10 = 50.
    if (dc_)
        dc_->setDibBits(part.x, part.y, part.width, part.height, part.x - dest.x, h - part.height - (part.y - dest.y),
                        *info, bits.data(), bits.size());
    return true;
}

void Canvas::blit(const ImageBitmap& image, const Rect& source, const Rect& dest)
{
    // Copies pixel for pixel: the size comes from dest, and from source only the corner is used.
    if (dc_ && image.image())
        dc_->blit(dest.x, dest.y, dest.width, dest.height, *image.image(), source.x, source.y);
}

void Canvas::stretchBlit(const ImageBitmap& image, const Rect& source, const Rect& dest)
{
    if (dc_ && image.image())
        dc_->stretchBlit(dest.x, dest.y, dest.width, dest.height, *image.image(), source.x, source.y, source.width,
                         source.height);
}

// Copies from the current target, so it has to run inside a bracket and before the area is drawn
// over. On failure saved is left empty, which restoreUnder reports.
void Canvas::saveUnder(OffscreenBitmap& saved, const Rect& r)
{
    saved.release();
    if (!dc_)
        return;
    saved.surface = memorySurface(r.width, r.height, &saved.bitmap);
    if (!saved.surface || !saved.surface->blit(0, 0, r.width, r.height, *dc_, r.x, r.y))
        saved.release();
}

// Returns true when the area could not be put back, so the caller knows that it still has to be
// painted. The saved copy serves once and is released either way; its own size is used, and only
// the corner of r.
bool Canvas::restoreUnder(OffscreenBitmap& saved, const Rect& r)
{
    if (!saved.surface || !saved.bitmap || !dc_) {
        saved.release();
        return true;
    }
    bool copied = dc_->blit(r.x, r.y, saved.bitmap->width(), saved.bitmap->height(), *saved.surface, 0, 0);
    saved.release();
    return !copied;
}

void Canvas::setCursor(int32_t id)
{
    // Calls that repeat the current id, as happens on each mouse move, cost nothing.
    if (cursorId_ && *cursorId_ == id)
        return;
    // The program's own cursor (resource 195) is the hand until program
    // cursors exist.
    uintptr_t which = id == 1 ? platform::IDC_HAND : id == 2 ? platform::IDC_IBEAM : platform::IDC_ARROW;
    // The cursor is set on the window class, so other windows of that class get it too.
    if (window_)
        platform::setClassLongPtr(window_, platform::GCLP_HCURSOR,
                                  reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, which)));
    cursorId_ = id;
}

} // namespace foundation
