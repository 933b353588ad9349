// The container element that divides a rectangle into frames, one after
// another along rows or columns, each frame sized in percent of the
// frameset, pixels, multiples of the frameset's scale or a share of what
// the fixed frames leave. A frame's element may itself be a nested
// Frameset, which lays its own frames out in the rectangle it is given.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>
#include <vector>

namespace engine {

// Size units of a frame.
enum : int32_t {
    FRAME_UNIT_PERCENT = 0,
    FRAME_UNIT_PIXELS = 1,
    FRAME_UNIT_SCALE = 2,
    FRAME_UNIT_SHARE = 3,
};

// Told of every frame that a frameset lets go of without keeping it; the
// element is then the owner's.
class FrameOwner {
public:
    virtual ~FrameOwner() = default;
    virtual void releaseFrame(bool nested, foundation::WindowElement* element) = 0;
};

class Frameset final : public foundation::ContainerElement {
public:
    struct Frame {
        foundation::ByteString name;
        bool nested = false;
        bool keep = false;
        int32_t size = 0;
        int32_t unit = 0;
        foundation::WindowElement* child = nullptr;
    };

    // Without an owner, frames not kept are deleted.
    explicit Frameset(FrameOwner* owner = nullptr);
    ~Frameset() override;

    // The child is attached to the frameset; false when it cannot be.
    bool addFrame(foundation::WindowElement* child, const foundation::ByteString& name, int32_t size, int32_t unit,
                  bool nested, bool keep);
    // Nested framesets empty themselves first; every child is detached and
    // each one not kept goes to the owner.
    void removeFrames();
    void setBounds(const foundation::Rect& bounds);
    void relayout() { setBounds(bounds_); }

    // The frameset takes the whole rectangle.
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;

    void setOwner(FrameOwner* owner) { owner_ = owner; }
    // 1 splits into rows, 0 into columns.
    void setOrientation(int32_t orientation) { orientation_ = orientation; }
    int32_t orientation() const { return orientation_; }
    void setScale(int32_t scale) { scale_ = scale; }
    int32_t scale() const { return scale_; }
    const foundation::Rect& bounds() const { return bounds_; }
    uint32_t frameCount() const { return uint32_t(frames_.size()); }
    const Frame& frame(uint32_t index) const { return frames_[index]; }

private:
    void removeFramesFor(FrameOwner* owner);

    FrameOwner* owner_ = nullptr;
    std::vector<Frame> frames_;
    int32_t orientation_ = 1;
    int32_t scale_ = 0;
    foundation::Rect bounds_;
};

} // namespace engine
