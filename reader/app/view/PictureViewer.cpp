/*
 * Decodes one picture into a bitmap and shows the part of it that ZoomModel's scale and offset
 * place in the view. Pointer, key and command input changes the model first and then repaints from
 * it, so the model is the one source of where the picture lies. A scaled copy kept in the bitmap
 * speeds up panning and has to be dropped whenever the scale or view size may change. Until load
 * succeeds and the model is usable, painting gives plain background and the zoom commands are
 * disabled.
 */
#include "reader/app/view/PictureViewer.h"

#include "foundation/image/ImageDecoder.h"

#include <algorithm>

namespace reader {

using foundation::Point;
using foundation::Rect;

namespace {

// Menu commands the viewer answers.
enum : int32_t {
    ZOOM_IN = 13,
    ZOOM_OUT = 14,
    TOOL_ZOOM_IN = 26,
    TOOL_ZOOM_OUT = 27,
    FIT_PAGE = 28,
    ACTUAL_SIZE = 29,
    ZOOM_IN_STEP = 30,
    FIT_WIDTH = 31,
    ZOOM_OUT_STEP = 32,
    TOOL_PAN = 37,
    PANNABLE = 39,
    LEAVE_PICTURE = 3,
};

// Keys besides the element input codes that reach the viewer as arrows.
bool arrowTarget(int32_t key, Point& to)
{
    // Each target is the end of a drag that onKey starts at (8, 8). Up ends at (8, 16), a pull
    // downwards by 8, as if a hand drew the picture down to show what lies above.
    switch (key) {
    case foundation::INPUT_UP:
    case 30: to = {8, 16}; return true;
    case foundation::INPUT_DOWN:
    case 31: to = {8, 0}; return true;
    case foundation::INPUT_RIGHT:
    case 26: to = {0, 8}; return true;
    case foundation::INPUT_LEFT:
    case 25: to = {16, 8}; return true;
    default: return false;
    }
}

} // namespace

PictureViewer::PictureViewer(PictureViewerHost* host, foundation::Canvas* canvas)
    : host_(host), canvas_(canvas), bitmap_(canvas)
{
}

bool PictureViewer::load(const uint8_t* data, size_t length)
{
    // The old picture goes first, so any failure below leaves the viewer empty and not showing the
    // previous picture.
    bitmap_.release();
    loaded_ = false;
    foundation::ImageDecoder decoder;
    if (!data || !decoder.parse(data, length) || !decoder.isValid())
        return true;
    const int32_t width = decoder.width(), height = decoder.height();
    bitmap_.load(decoder);
    if (!bitmap_.image())
        return true;
    loaded_ = true;
    model_.setPictureSize(width, height);
    return false;
}

void PictureViewer::setBounds(const Rect& r)
{
    rect_ = r;
    // The scaled copy was made for the old view size; a new size can change the scale, so it is
    // made again when next needed.
    bitmap_.releaseScaled();
    model_.setViewSize(r.width, r.height);
}

Rect& PictureViewer::arrange(Rect& out, const Rect& available)
{
    // The controller gives the viewer what the bars leave.
    out = available;
    return out;
}

bool PictureViewer::onKey(int32_t key)
{
    if (key == foundation::INPUT_FIND) {
        if (host_)
            host_->toggleBars();
        return true;
    }
    if (key == foundation::INPUT_ESCAPE) {
        if (host_)
            host_->runMenuCommand(LEAVE_PICTURE);
        return false;
    }
    Point to;
    // An arrow key plays a short drag through the pointer methods. With the view at (100, 50), Up
    // presses at (108, 58) and moves to (108, 66). The model is released directly, since the move
    // has already repainted if the offset changed.
    if (arrowTarget(key, to)) {
        const Point from{8, 8};
        onPointerDown({rect_.x + from.x, rect_.y + from.y});
        onPointerMove(true, {rect_.x + to.x, rect_.y + to.y});
        model_.pointerUp();
    }
    return false;
}

bool PictureViewer::onPointerDown(const Point& p)
{
    if (!loaded_ || !model_.usable())
        return true;
    model_.pointerDown(relative(p));
    // A press with a zoom tool changes what is shown at once, so the scaled copy is stale.
    if (model_.tool() != ZoomModel::PAN) {
        bitmap_.releaseScaled();
        repaint();
    } else if (model_.belowNaturalSize() && !bitmap_.scaled()) {
        // A pan over a reduced picture repaints on every move. Scaling once at the press lets
        // paint copy pixels instead of stretching each time.
        bitmap_.scaleTo(model_.pictureSize(), model_.scaledSize());
    }
    return true;
}

bool PictureViewer::onPointerMove(bool leftButtonDown, const Point& p)
{
    if (!leftButtonDown || !loaded_ || !model_.largerThanView())
        return false;
    // Comparing offsets skips the repaint when the drag moved nothing, for instance at the
    // picture's edge.
    const Point before = model_.offset();
    model_.drag(relative(p));
    if (model_.offset().x != before.x || model_.offset().y != before.y)
        repaint();
    return true;
}

bool PictureViewer::onPointerUp(const Point& /*p*/)
{
    model_.pointerUp();
    if (loaded_ && model_.largerThanView())
        repaint();
    return true;
}

void PictureViewer::fill(const Rect& r)
{
    // Margins beside a picture taller or wider than the view stop at its edges.
    const int32_t left = std::max(r.x, rect_.x), top = std::max(r.y, rect_.y);
    const int32_t right = std::min(r.right(), rect_.right()), bottom = std::min(r.bottom(), rect_.bottom());
    if (right <= left || bottom <= top)
        return;
    // This rectangle is built from its edges, unlike the x, y, width, height form of Rect used
    // elsewhere here.
    canvas_->surface()->fillRect({left, top, right, bottom}, platform::createSolidBrush(background_.value));
}

void PictureViewer::paint(const Rect* /*dirty*/)
{
    if (!canvas_)
        return;
    // Every exit after this point must call endDraw to close the drawing begun here.
    canvas_->beginDraw();
    if (!canvas_->surface()) {
        canvas_->endDraw();
        return;
    }
    if (!loaded_ || !model_.usable()) {
        fill(rect_);
        canvas_->endDraw();
        return;
    }
    const Point o = model_.offset();
    const foundation::Size s = model_.scaledSize();
    const int32_t vw = rect_.width, vh = rect_.height;
    const int32_t x0 = rect_.x, y0 = rect_.y;
    // The margins are filled around the picture and not under it, which avoids flicker. For a 60
    // by 40 picture at offset (20, 20) in a 100 by 80 view, the top and bottom bands are 100 by 20
    // and the side bands 20 by 40.
    if (o.y > 0)
        fill({x0, y0, vw, o.y});
    if (o.x + s.width < vw)
        fill({x0 + o.x + s.width, y0 + std::max(o.y, 0), vw - o.x - s.width, s.height});
    if (o.y + s.height < vh)
        fill({x0, y0 + o.y + s.height, vw, vh - o.y - s.height});
    if (o.x > 0)
        fill({x0, y0 + o.y, o.x, s.height});

    // The visible part of the picture in view coordinates.
    const int32_t left = std::max(o.x, 0), top = std::max(o.y, 0);
    // A negative offset means the picture starts outside the view. With offset -30, width 200 and
    // a view 100 wide, left is 0 and right is 100, and the copy starts at picture column 30.
    const int32_t right = std::min(o.x + s.width, vw), bottom = std::min(o.y + s.height, vh);
    if (right > left && bottom > top) {
        const Rect dest{x0 + left, y0 + top, right - left, bottom - top};
        const foundation::Size natural = model_.pictureSize();
        platform::Surface* target = canvas_->surface();
        // The cheapest way is tried first: a plain copy at natural size, then a copy from the
        // prepared scaled surface, and stretching only when neither applies.
        if (model_.scale() == ZoomModel::ACTUAL_SIZE && s.width == natural.width && s.height == natural.height) {
            canvas_->blit(bitmap_, {left - o.x, top - o.y, dest.width, dest.height}, dest);
        } else if (platform::Surface* scaled = bitmap_.scaled()) {
            target->blit(dest.x, dest.y, dest.width, dest.height, *scaled, left - o.x, top - o.y);
        } else {
            // The source part that maps onto dest.
            const Point a = model_.viewToPicture({left, top});
            const Point b = model_.viewToPicture({right, bottom});
            // When much enlarged, both corners can fall on the same picture pixel; the minimum of
            // 1 keeps the source from being empty.
            const Rect source{a.x, a.y, std::max(b.x - a.x, 1), std::max(b.y - a.y, 1)};
            canvas_->stretchBlit(bitmap_, source, dest);
        }
    }
    canvas_->endDraw();
}

void PictureViewer::repaint()
{
    paint(nullptr);
}

void PictureViewer::doCommand(int32_t command)
{
    switch (command) {
    case ZOOM_IN:
    case ZOOM_IN_STEP: model_.zoomAtCentre(ZoomModel::ZOOM_IN); break;
    case ZOOM_OUT:
    case ZOOM_OUT_STEP: model_.zoomAtCentre(ZoomModel::ZOOM_OUT); break;
    // Choosing a tool changes only what the next press does, so these cases return without
    // dropping the scaled copy or repainting.
    case TOOL_ZOOM_IN: model_.setTool(ZoomModel::ZOOM_IN_TOOL); return;
    case TOOL_ZOOM_OUT: model_.setTool(ZoomModel::ZOOM_OUT_TOOL); return;
    case TOOL_PAN: model_.setTool(ZoomModel::PAN); return;
    case FIT_PAGE: model_.fitPage(); break;
    case ACTUAL_SIZE: model_.actualSize(); break;
    case FIT_WIDTH: model_.fitWidth(); break;
    default: return;
    }
    bitmap_.releaseScaled();
    repaint();
    if (host_)
        host_->refreshBars();
}

bool PictureViewer::isCommandEnabled(int32_t command)
{
    if (command < TOOL_ZOOM_IN || command > PANNABLE)
        return false;
    // Nothing to zoom or pan without a picture and a view.
    if (!loaded_ || !model_.usable())
        return false;
    switch (command) {
    case ZOOM_IN_STEP: return model_.canZoomIn();
    case ZOOM_OUT_STEP: return model_.canZoomOut();
    // Panning makes sense only when part of the picture lies outside the view.
    case PANNABLE: return !model_.fitsView();
    default: return true;
    }
}

} // namespace reader
