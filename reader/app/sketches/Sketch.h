// One free-hand drawing of a page: strokes of points in the coordinates it
// was drawn in (its source), shown scaled into whatever target it has now
// with one factor for both axes, so it keeps its proportions. Its bytes
// ("ADQM", big-endian) come from annotation stores, which may be damaged:
// reading checks every count against the bytes given.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/containers/SegmentedArray.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>

namespace foundation {
class Canvas;
}

namespace reader {

// The annotation style of a drawing: red << 24 | green << 16 | blue << 8 | 0x0F.
uint32_t packSketchColor(foundation::Color c);
// A value whose low four bits are not 0xF is white.
foundation::Color unpackSketchColor(uint32_t packed);

struct SketchStroke {
    int32_t kind = 1;
    foundation::Color color;
    uint32_t first = 0; // index of its first point
    uint32_t end = 0;   // index after its last point
};

struct SketchPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class Sketch {
public:
    static constexpr uint32_t HEADER_SIZE = 36;
    static constexpr int32_t ONE = 0x10000; // 1.0 in 16.16

    explicit Sketch(foundation::Canvas* canvas = nullptr);

    // False, with the sketch left empty, for bytes that are not a drawing
    // of version 1 or whose tables do not fit them.
    bool read(const engine::TextRange& place, uint32_t packedColor, const uint8_t* bytes, uint32_t length);
    // Appends the drawing bytes; the packed background goes to packedColor.
    bool write(uint32_t& packedColor, foundation::ByteStream& out) const;
    // Where the sketch is shown now; the scale follows.
    void setTarget(const foundation::Rect& target);
    // From a target point to a target point in the colour; extend moves
    // the last point of the stroke instead of adding one.
    void addSegment(const foundation::Point& from, const foundation::Point& to, foundation::Color color, bool extend);
    void addSegmentAndDraw(const foundation::Point& from, const foundation::Point& to, foundation::Color color,
                           bool extend);
    // With redraw an opaque sketch is painted again, a transparent one has
    // its target invalidated.
    void removeLastStroke(bool redraw);
    // Inside a drawing bracket or not: brackets its own drawing.
    void paint();
    // Empty for a transparent sketch, else the target and one pixel around.
    foundation::Rect bounds() const;
    bool isEmpty() const { return strokes_.count() == 0; }
    bool isTransparent() const { return transparent_ != 0; }
    // A drawing whose sizes cannot be scaled is kept but not drawn.
    bool isDrawable() const { return drawable_; }

    void setBackground(foundation::Color c);
    foundation::Color background() const { return background_; }
    uint32_t packedBackground() const { return packedBackground_; }
    void setTransparent(bool transparent) { transparent_ = transparent ? 1 : 0; }
    const engine::TextRange& place() const { return place_; }
    const foundation::Rect& source() const { return source_; }
    const foundation::Rect& target() const { return target_; }
    int32_t scale() const { return scale_; }
    int32_t inverse() const { return inverse_; }
    uint32_t strokeCount() const { return strokes_.count(); }
    uint32_t pointCount() const { return points_.count(); }
    SketchStroke stroke(uint32_t i) const;
    SketchPoint point(uint32_t i) const;
    foundation::Point toSource(const foundation::Point& p) const;
    foundation::Point toTarget(const SketchPoint& p) const;
    void setCanvas(foundation::Canvas* canvas) { canvas_ = canvas; }

private:
    void clear();

    foundation::SegmentedArrayOf<SketchStroke> strokes_;
    foundation::SegmentedArrayOf<SketchPoint> points_;
    uint32_t transparent_ = 0;
    foundation::Color background_{0xFFFFFF};
    uint32_t packedBackground_ = 0xFFFFFF0F;
    engine::TextRange place_;
    foundation::Rect source_;
    foundation::Rect target_;
    int32_t scale_ = ONE;
    int32_t inverse_ = ONE;
    bool drawable_ = true;
    foundation::Canvas* canvas_ = nullptr;
};

} // namespace reader
