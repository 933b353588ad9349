/*
 * Three linked values describe the picture on screen: the scale, the scaled size and the offset of
 * its top left corner in the view. Zoom steps and fits set scale and scaled size together and then
 * bring the offset back into range through clamp(). The coordinate mappings read the scaled size
 * and offset, not the scale, so these two must agree at all times. Presses go to zooming or
 * dragging according to the tool.
 */
#include "reader/app/view/ZoomModel.h"

#include <algorithm>
#include <limits>

namespace reader {

using foundation::Point;

namespace {

// Products of sizes and scales pass 2^31 for large pictures zoomed in.
int32_t narrow(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t mulDiv(int64_t a, int64_t b, int64_t c)
{
    return c == 0 ? 0 : narrow(a * b / c);
}

void clampAxis(int32_t view, int32_t scaled, int32_t& offset)
{
    // A larger picture may move between view - scaled and 0, so no gap opens at either edge: view
    // 100 and scaled 300 allow -200 to 0. A smaller one is centred, so scaled 60 gives 20.
    if (scaled > view)
        offset = std::clamp(offset, view - scaled, 0);
    else
        offset = (view - scaled) >> 1;
}

} // namespace

void ZoomModel::setPictureSize(int32_t width, int32_t height)
{
    pictureWidth_ = std::max(width, 0);
    pictureHeight_ = std::max(height, 0);
    pictureKnown_ = true;
    offsetX_ = 0;
    offsetY_ = 0;
    actualSize();
}

void ZoomModel::setViewSize(int32_t width, int32_t height)
{
    viewWidth_ = std::max(width, 0);
    viewHeight_ = std::max(height, 0);
    viewKnown_ = true;
    // A resize keeps the scale and only corrects the offset; a fitted picture is not fitted again.
    clamp();
}

bool ZoomModel::usable() const
{
    return pictureKnown_ && viewKnown_ && pictureWidth_ > 0 && pictureHeight_ > 0 && viewWidth_ > 0 &&
           viewHeight_ > 0;
}

Point ZoomModel::viewToPicture(const Point& p) const
{
    // mulDiv() answers 0 for a scaled side of 0, so this can be called before there is a picture.
    return {mulDiv(int64_t(p.x) - offsetX_, pictureWidth_, scaledWidth_),
            mulDiv(int64_t(p.y) - offsetY_, pictureHeight_, scaledHeight_)};
}

Point ZoomModel::pictureToView(const Point& p) const
{
    return {pictureWidth_ == 0 ? 0 : narrow(int64_t(scaledWidth_) * p.x / pictureWidth_ + offsetX_),
            pictureHeight_ == 0 ? 0 : narrow(int64_t(scaledHeight_) * p.y / pictureHeight_ + offsetY_)};
}

void ZoomModel::setScaled(int64_t width, int64_t height)
{
    scaledWidth_ = narrow(width);
    scaledHeight_ = narrow(height);
}

bool ZoomModel::zoomAround(const Point& p, int32_t factor)
{
    if (!usable())
        return false;
    // The picture point under p must be taken before the scale changes. A refused step returns
    // before anything has been altered.
    const Point q = viewToPicture(p);
    const int64_t scale = int64_t(factor) * scale_ >> 8;
    if (scale > MAX_SCALE)
        return false;
    // Steps landing near natural size snap to it exactly, so rounding does not build up. From 256
    // one step in gives 307; a step out from there gives 307 * 204 >> 8 = 244, which becomes 256
    // again.
    if (scale >= 208 && scale <= 303) {
        scale_ = ACTUAL_SIZE;
        setScaled(pictureWidth_, pictureHeight_);
    } else {
        scale_ = narrow(scale);
        setScaled(int64_t(pictureWidth_) * scale >> 8, int64_t(pictureHeight_) * scale >> 8);
    }
    // Keep q under p.
    offsetX_ = narrow(int64_t(p.x) - int64_t(scaledWidth_) * q.x / pictureWidth_);
    offsetY_ = narrow(int64_t(p.y) - int64_t(scaledHeight_) * q.y / pictureHeight_);
    // Zooming out stops at the page fit, or at natural size for a picture that fits the view
    // unscaled. A 1000x500 picture in an 800x600 view goes from 256 to 204, or 796x398, and is
    // then fitted to 800x400.
    if (scaledWidth_ <= viewWidth_ && scaledHeight_ <= viewHeight_ && belowNaturalSize()) {
        if (viewWidth_ < pictureWidth_ || viewHeight_ < pictureHeight_)
            fitPage();
        else
            actualSize();
        return true;
    }
    clamp();
    return true;
}

void ZoomModel::zoomAtCentre(int32_t factor)
{
    zoomAround({viewWidth_ / 2, viewHeight_ / 2}, factor);
}

void ZoomModel::fitPage()
{
    if (!usable())
        return;
    // The smaller ratio decides, so both sides fit. The scaled size comes from the view and not
    // from the rounded scale: 1000 into 800 gives scale 204, which would make 796 instead of 800.
    const int64_t e = int64_t(viewWidth_) * 256 / pictureWidth_;
    const int64_t g = int64_t(viewHeight_) * 256 / pictureHeight_;
    if (e <= g) {
        setScaled(viewWidth_, int64_t(viewWidth_) * pictureHeight_ / pictureWidth_);
        scale_ = narrow(e);
    } else {
        setScaled(int64_t(pictureWidth_) * viewHeight_ / pictureHeight_, viewHeight_);
        scale_ = narrow(g);
    }
    clamp();
}

void ZoomModel::fitWidth()
{
    if (!usable())
        return;
    // The height may pass the view here; clamp() then lets the picture be dragged up and down.
    setScaled(viewWidth_, int64_t(pictureHeight_) * viewWidth_ / pictureWidth_);
    scale_ = narrow(int64_t(viewWidth_) * 256 / pictureWidth_);
    clamp();
}

void ZoomModel::actualSize()
{
    scale_ = ACTUAL_SIZE;
    setScaled(pictureWidth_, pictureHeight_);
    clamp();
}

void ZoomModel::clamp()
{
    if (!viewKnown_)
        return;
    clampAxis(viewWidth_, scaledWidth_, offsetX_);
    clampAxis(viewHeight_, scaledHeight_, offsetY_);
}

void ZoomModel::pointerDown(const Point& p)
{
    lastX_ = p.x;
    lastY_ = p.y;
    if (tool_ == ZOOM_IN_TOOL)
        zoomAround(p, ZOOM_IN);
    else if (tool_ == ZOOM_OUT_TOOL)
        zoomAround(p, ZOOM_OUT);
    else
        dragging_ = true;
}

void ZoomModel::drag(const Point& p)
{
    if (!dragging_ || tool_ != PAN)
        return;
    // The last point is updated even when clamp() holds the picture at an edge, so reversing the
    // pointer moves it at once. A movement of 5 shifts it by 10.
    offsetX_ = narrow(int64_t(offsetX_) + 2 * (int64_t(p.x) - lastX_));
    offsetY_ = narrow(int64_t(offsetY_) + 2 * (int64_t(p.y) - lastY_));
    lastX_ = p.x;
    lastY_ = p.y;
    clamp();
}

bool ZoomModel::canZoomIn() const
{
    return usable() && (int64_t(scale_) * ZOOM_IN >> 8) < MAX_SCALE;
}

bool ZoomModel::canZoomOut() const
{
    // At or below natural size a further step out is offered only while some part lies outside the
    // view.
    return usable() && (scale_ > ACTUAL_SIZE || !fitsView());
}

bool ZoomModel::fitsView() const
{
    return scaledWidth_ <= viewWidth_ && scaledHeight_ <= viewHeight_;
}

bool ZoomModel::largerThanView() const
{
    return scaledWidth_ > viewWidth_ || scaledHeight_ > viewHeight_;
}

bool ZoomModel::belowNaturalSize() const
{
    return scaledWidth_ < pictureWidth_ || scaledHeight_ < pictureHeight_;
}

} // namespace reader
