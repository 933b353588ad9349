/*
 * Paints 64 colour cells computed from column and row, and turns a press and release into one
 * colour for the owner. showOverlay saves the screen before painting and restores it when hiding,
 * while paint and hitTest act just while shown_ is set. The palette must be created with new,
 * since onPointerUp ends by deleting it. The destructor hides a palette that is still up.
 */
#include "reader/app/popups/PalettePopup.h"

#include <algorithm>

namespace reader {

using foundation::Color;
using foundation::Point;
using foundation::Rect;

Color paletteCellColor(int32_t mode, int32_t column, int32_t row)
{
    // Only the low byte of each value reaches the colour.
    const int32_t c = column, r = row;
    if (mode == PALETTE_BACKGROUND)
        return Color::rgb(uint8_t((c + 1) * 255 / 4), uint8_t((r + 1) * 255 / 4),
                          uint8_t(((c + 1) / 4 + 2 * (r / 4)) * 127 / 4 + 128));
    // In pen mode, column 5 and row 2 give red 5 * 255 / 3 = 425, stored as 169, green 170 and
    // blue 85.
    return Color::rgb(uint8_t(c * 255 / 3), uint8_t(r * 255 / 3), uint8_t((c / 4 + 2 * (r / 4)) * 255 / 3));
}

PalettePopup::PalettePopup(PaletteOwner* owner, foundation::Canvas* canvas, int32_t mode)
    : owner_(owner), canvas_(canvas), mode_(mode)
{
}

PalettePopup::~PalettePopup()
{
    showOverlay(false);
    saved_.release();
}

void PalettePopup::place(int corner, const Point& at, const Rect& bounds)
{
    rect_.placeInside(corner, at, {SIDE, SIDE}, bounds);
}

bool PalettePopup::showOverlay(bool show)
{
    if (show == shown_ || !canvas_)
        return false;
    if (show) {
        if (!attach(canvas_))
            return false;
        // paint returns at once while shown_ is false, so the flag is set first. The save precedes
        // paint, or it would hold the cells themselves.
        shown_ = true;
        pressed_ = pressedInside_ = false;
        canvas_->beginDraw();
        canvas_->saveUnder(saved_, rect_);
        paint(nullptr);
        canvas_->endDraw();
        takeCapture(false);
        return true;
    }
    shown_ = false;
    releaseCapture(false);
    canvas_->beginDraw();
    const bool restoreFailed = canvas_->restoreUnder(saved_, rect_);
    canvas_->endDraw();
    detach();
    // A true result means the saved pixels could not be put back, so the area is marked for
    // repainting instead.
    if (restoreFailed)
        canvas_->invalidate(&rect_);
    return true;
}

Color PalettePopup::colorAt(const Point& p) const
{
    // An x 47 to the right of the edge gives column 2; a point outside the square is moved to the
    // nearest border cell.
    const int32_t column = std::clamp((p.x - rect_.x) / CELL_SIZE, 0, CELLS - 1);
    const int32_t row = std::clamp((p.y - rect_.y) / CELL_SIZE, 0, CELLS - 1);
    return paletteCellColor(mode_, column, row);
}

bool PalettePopup::onPointerDown(const Point& p)
{
    pressed_ = true;
    pressedInside_ = rect_.contains(p);
    return true;
}

bool PalettePopup::onPointerUp(const Point& p)
{
    // A release without a press since the palette was shown is swallowed and leaves it open.
    if (!pressed_)
        return true;
    const bool picked = pressedInside_ && rect_.contains(p);
    const Color color = picked ? colorAt(p) : Color{};
    PaletteOwner* owner = owner_;
    showOverlay(false);
    // The owner may be the one who forgets the palette: it is told last
    // but one, and the palette goes last.
    owner_ = nullptr;
    if (owner)
        owner->paletteClosed(picked, color, p);
    delete this;
    return true;
}

void PalettePopup::paint(const Rect*)
{
    if (!shown_ || !canvas_)
        return;
    canvas_->beginDraw();
    for (int32_t row = 0; row < CELLS; ++row) {
        for (int32_t column = 0; column < CELLS; ++column) {
            const Color c = paletteCellColor(mode_, column, row);
            canvas_->setPenColor(bordered_ ? Color::rgb(0, 0, 0) : c);
            canvas_->setFillColor(c);
            canvas_->drawRect({rect_.x + column * CELL_SIZE, rect_.y + row * CELL_SIZE, CELL_SIZE, CELL_SIZE}, true);
        }
    }
    canvas_->endDraw();
}

} // namespace reader
