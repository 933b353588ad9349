// The element that shows one picture on the canvas, zoomed and panned; the
// reader view puts it in place of its page when a location names a picture.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"
#include "reader/app/view/ZoomModel.h"

#include <cstddef>
#include <cstdint>

namespace reader {

// What the viewer asks of the reader controller.
class PictureViewerHost {
public:
    virtual ~PictureViewerHost() = default;
    virtual void refreshBars() = 0;
    virtual void toggleBars() = 0;
    virtual void runMenuCommand(int32_t command) = 0;
};

class PictureViewer : public foundation::WindowElement {
public:
    PictureViewer(PictureViewerHost* host, foundation::Canvas* canvas);

    // True on failure: the data holds no picture, or its bitmap cannot be made.
    bool load(const uint8_t* data, size_t length);
    void setBounds(const foundation::Rect& r);
    void setBackground(foundation::Color c) { background_ = c; }
    // True when consumed (only the bar toggle is).
    bool onKey(int32_t key);

    bool hitTest(const foundation::Point& p) override { return rect_.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    bool onInput(foundation::InputEvent& event) override { return onKey(event.code); }
    void paint(const foundation::Rect* dirty) override;
    void doCommand(int32_t command) override;
    bool isCommandEnabled(int32_t command) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    int32_t depth() override { return 20; }

    bool loaded() const { return loaded_; }
    const ZoomModel& model() const { return model_; }
    const foundation::Rect& bounds() const { return rect_; }
    const foundation::ImageBitmap& bitmap() const { return bitmap_; }

private:
    foundation::Point relative(const foundation::Point& p) const { return {p.x - rect_.x, p.y - rect_.y}; }
    void repaint();
    void fill(const foundation::Rect& r);

    PictureViewerHost* host_;
    foundation::Canvas* canvas_;
    foundation::Rect rect_;
    foundation::Color background_{0xFFFFFF};
    foundation::ImageBitmap bitmap_;
    bool loaded_ = false;
    ZoomModel model_;
};

} // namespace reader
