// A grid of 8 × 8 colour cells shown over everything while a colour is
// picked: it saves the screen under it, holds the pointer until a release,
// puts the screen back, tells its owner what was picked and deletes itself.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>

namespace reader {

// Told once, when the palette closes: picked with the colour of the cell
// when the press and the release were both inside, else false with the
// release point.
class PaletteOwner {
public:
    virtual ~PaletteOwner() = default;
    virtual void paletteClosed(bool picked, foundation::Color color, const foundation::Point& at) = 0;
};

enum PaletteMode : int32_t { PALETTE_PEN = 0, PALETTE_BACKGROUND = 1 };

// The colour of cell (column, row) in the mode.
foundation::Color paletteCellColor(int32_t mode, int32_t column, int32_t row);

class PalettePopup final : public foundation::WindowElement {
public:
    static constexpr int32_t CELLS = 8;
    static constexpr int32_t CELL_SIZE = 20;
    static constexpr int32_t SIDE = CELLS * CELL_SIZE;

    PalettePopup(PaletteOwner* owner, foundation::Canvas* canvas, int32_t mode);
    ~PalettePopup() override;

    // Corner n of the square on the point, pushed inside the bounds.
    void place(int corner, const foundation::Point& at, const foundation::Rect& bounds);
    // Shown: attached, the screen under it saved, painted, pointer held.
    // Hidden: the screen put back and the pointer given back.
    bool showOverlay(bool show) override;
    bool isOverlay() override { return true; }
    bool isOverlayShown() override { return shown_; }
    // Forgets the owner (who goes away before the palette does).
    void dropOwner() { owner_ = nullptr; }

    bool hitTest(const foundation::Point& p) override { return shown_ && rect_.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool, const foundation::Point&) override { return true; }
    // Closes the palette, reports and deletes it: nothing of it may be
    // touched afterwards.
    bool onPointerUp(const foundation::Point& p) override;
    void paint(const foundation::Rect* dirty) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override
    {
        out = available;
        return out;
    }
    bool overlaps(const foundation::Rect& dirty) override { return shown_ && rect_.overlaps(dirty); }
    int32_t depth() override { return -128; }

    const foundation::Rect& rect() const { return rect_; }
    int32_t mode() const { return mode_; }
    // The cell colour under a point inside.
    foundation::Color colorAt(const foundation::Point& p) const;

private:
    PaletteOwner* owner_;
    foundation::Canvas* canvas_;
    int32_t mode_;
    foundation::Rect rect_{0, 0, SIDE, SIDE};
    bool shown_ = false;
    bool pressed_ = false;
    bool pressedInside_ = false;
    uint8_t bordered_ = 0;
    foundation::OffscreenBitmap saved_;
};

} // namespace reader
