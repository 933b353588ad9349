/*
 * Stores a drawing as strokes that are index ranges into one shared point array, all in source
 * coordinates, and maps between those and the target rectangle with 16.16 factors. read() resets
 * the factors, so setTarget() has to follow it before segments are added or the sketch is painted.
 * addSegment() grows the arrays only at their tail, and removeLastStroke() shrinks them there.
 * read() and write() share one big-endian layout: a 32-byte head, 16 bytes a stroke, the point
 * count, then 8 bytes a point.
 */
#include "reader/app/sketches/Sketch.h"

#include "foundation/core/Endian.h"
#include "foundation/ui/Canvas.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace reader {

using foundation::Color;
using foundation::Point;
using foundation::Rect;
using foundation::readU32BE;

namespace {

constexpr uint8_t MAGIC[4] = {'A', 'D', 'Q', 'M'};
constexpr uint32_t VERSION = 1;
constexpr uint32_t STROKE_SIZE = 16;
constexpr uint32_t POINT_SIZE = 8;
// Mapped points of crafted drawings stay within what drawing can take.
constexpr int64_t COORDINATE_LIMIT = int64_t(1) << 24;

int32_t clampCoordinate(int64_t v) { return int32_t(std::clamp(v, -COORDINATE_LIMIT, COORDINATE_LIMIT)); }

// Moves value from one origin to another, scaling its distance by a 16.16 factor: value 150, from
// 100, to 20 and factor 0x8000 give 20 + 25 = 45. The distance is taken in 64 bits because two
// 32-bit coordinates may lie further apart than 32 bits can hold.
int32_t mapAxis(int32_t value, int32_t from, int32_t to, int32_t factor)
{
    return clampCoordinate(int64_t(to) + ((int64_t(value) - from) * factor >> 16));
}

bool sameColor(Color a, Color b) { return a.value == b.value; }

// A word buffer flushed to the stream as it fills.
class WordWriter {
public:
    explicit WordWriter(foundation::ByteStream& out) : out_(out) {}
    ~WordWriter() { flush(); }
    void put(uint32_t v)
    {
        words_[n_++] = foundation::hostToBE32(v);
        if (n_ == CAPACITY)
            flush();
    }
    // Copies the bytes in their given order, without the swap put() makes, so the magic and colour
    // bytes read the same on any host.
    void putBytes(const uint8_t b[4])
    {
        uint32_t word = 0;
        std::memcpy(&word, b, 4);
        words_[n_++] = word;
        if (n_ == CAPACITY)
            flush();
    }
    bool flush()
    {
        // A failure sticks in ok_, so the last flush() also reports one from an earlier full
        // buffer. n_ is reset even then, which keeps put() inside words_.
        if (n_ && !out_.writeWords(words_, n_))
            ok_ = false;
        n_ = 0;
        return ok_;
    }

private:
    static constexpr uint32_t CAPACITY = 64;
    foundation::ByteStream& out_;
    uint32_t words_[CAPACITY] = {};
    uint32_t n_ = 0;
    bool ok_ = true;
};

} // namespace

uint32_t packSketchColor(Color c)
{
    uint8_t red = 0, green = 0, blue = 0;
    c.getRgb(red, green, blue);
    return uint32_t(red) << 24 | uint32_t(green) << 16 | uint32_t(blue) << 8 | 0x0F;
}

Color unpackSketchColor(uint32_t packed)
{
    // Only the low four bits are tested: 0xFF80000F gives red 255, green 128, blue 0, while
    // 0xFF800000 gives white.
    if ((packed & 0x0F) != 0x0F)
        return Color::rgb(255, 255, 255);
    return Color::rgb(uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8));
}

Sketch::Sketch(foundation::Canvas* canvas) : strokes_(4), points_(6), canvas_(canvas) {}

// Resets the drawing and its scale but leaves place_, the background, target_ and canvas_ as they
// are.
void Sketch::clear()
{
    strokes_.clear();
    points_.clear();
    transparent_ = 0;
    source_ = Rect();
    scale_ = inverse_ = ONE;
    drawable_ = true;
}

void Sketch::setBackground(Color c)
{
    background_ = c;
    packedBackground_ = packSketchColor(c);
}

bool Sketch::read(const engine::TextRange& place, uint32_t packedColor, const uint8_t* bytes, uint32_t length)
{
    clear();
    // Place and background are set before the bytes are checked, so they hold even when the
    // drawing is refused.
    place_ = place;
    setBackground(unpackSketchColor(packedColor));
    // HEADER_SIZE covers the 32-byte head and the point count, so the fixed fields, up to the
    // stroke count at offset 28, can be read after this test.
    if (!bytes || length < HEADER_SIZE || std::memcmp(bytes, MAGIC, 4) != 0 || readU32BE(bytes + 4) != VERSION)
        return false;
    // Counts are checked against the bytes in 64 bits, so no count wraps.
    const uint32_t strokeCount = readU32BE(bytes + 28);
    // With 2 strokes the point count sits at 32 + 2 * 16 = 64, and 3 points then need 64 + 4 + 24
    // = 92 bytes. Longer input is accepted and the rest ignored.
    const uint64_t pointTable = 32 + uint64_t(strokeCount) * STROKE_SIZE;
    if (pointTable + 4 > length)
        return false;
    const uint32_t pointCount = readU32BE(bytes + pointTable);
    if (pointTable + 4 + uint64_t(pointCount) * POINT_SIZE > length)
        return false;
    if (!strokes_.reserve(strokeCount) || !points_.reserve(pointCount)) {
        clear();
        return false;
    }
    for (uint32_t i = 0; i < strokeCount; ++i) {
        const uint8_t* d = bytes + 32 + size_t(i) * STROKE_SIZE;
        SketchStroke s;
        s.kind = int32_t(readU32BE(d));
        s.first = readU32BE(d + 4);
        s.end = readU32BE(d + 8);
        // Byte 12 set to 0xFF marks a stroke without colour; otherwise bytes 13 to 15 are red,
        // green and blue.
        if (d[12] == 0xFF)
            s.color.setNone();
        else
            s.color = Color::rgb(d[13], d[14], d[15]);
        // Keeps each range inside the point table. Ranges may still overlap or leave gaps, which
        // removeLastStroke() and paint() allow for.
        if (s.kind != 1 || s.first > s.end || s.end > pointCount) {
            clear();
            return false;
        }
        *strokes_.at(i) = s;
    }
    const uint8_t* points = bytes + pointTable + 4;
    for (uint32_t i = 0; i < pointCount; ++i)
        *points_.at(i) = {int32_t(readU32BE(points + size_t(i) * POINT_SIZE)),
                          int32_t(readU32BE(points + size_t(i) * POINT_SIZE + 4))};
    // Taken unchecked, since setTarget() refuses to scale a source whose width or height is not
    // positive.
    source_ = {int32_t(readU32BE(bytes + 8)), int32_t(readU32BE(bytes + 12)), int32_t(readU32BE(bytes + 16)),
               int32_t(readU32BE(bytes + 20))};
    transparent_ = readU32BE(bytes + 24) ? 1 : 0;
    return true;
}

bool Sketch::write(uint32_t& packedColor, foundation::ByteStream& out) const
{
    packedColor = packedBackground_;
    {
        WordWriter w(out);
        w.putBytes(MAGIC);
        w.put(VERSION);
        w.put(uint32_t(source_.x));
        w.put(uint32_t(source_.y));
        w.put(uint32_t(source_.width));
        w.put(uint32_t(source_.height));
        w.put(transparent_);
        w.put(strokes_.count());
        for (uint32_t i = 0; i < strokes_.count(); ++i) {
            const SketchStroke s = stroke(i);
            w.put(uint32_t(s.kind));
            w.put(s.first);
            w.put(s.end);
            uint8_t color[4] = {0xFF, 0, 0, 0};
            if (!s.color.isNone()) {
                color[0] = 0;
                s.color.getRgb(color[1], color[2], color[3]);
            }
            w.putBytes(color);
        }
        w.put(points_.count());
        for (uint32_t i = 0; i < points_.count(); ++i) {
            const SketchPoint p = point(i);
            w.put(uint32_t(p.x));
            w.put(uint32_t(p.y));
        }
        // Flushed here because the destructor's own flush cannot report a failure.
        if (!w.flush())
            return false;
    }
    return out.ok();
}

void Sketch::setTarget(const Rect& target)
{
    target_ = target;
    scale_ = inverse_ = ONE;
    const bool targetUsable = target.width >= 1 && target.height >= 1;
    if (isEmpty()) {
        // While there are no strokes the source follows the target at scale 1, so the first stroke
        // is stored in plain target coordinates.
        source_ = target;
        drawable_ = targetUsable;
        return;
    }
    // A drawing of no size, or no room to show it, cannot be scaled.
    drawable_ = false;
    if (!targetUsable || source_.width <= 0 || source_.height <= 0)
        return;
    const int64_t sx = int64_t(source_.width) * ONE / target.width;
    const int64_t sy = int64_t(source_.height) * ONE / target.height;
    int64_t scale = 0, inverse = 0;
    // The larger ratio wins, so the whole source fits. A 400 x 200 source in a 200 x 200 target
    // has ratios 2.0 and 1.0; scale_ becomes 2.0, inverse_ 0.5, and the drawing covers 200 x 100.
    if (sy < sx) {
        scale = sx;
        inverse = int64_t(target.width) * ONE / source_.width;
    } else {
        scale = sy;
        inverse = int64_t(target.height) * ONE / source_.height;
    }
    constexpr int64_t LIMIT = std::numeric_limits<int32_t>::max();
    // Both factors must fit int32_t: a source 40000 wide in a target 1 wide needs 40000 * 65536,
    // which does not, so the sketch stays undrawable.
    if (scale > LIMIT || inverse > LIMIT)
        return;
    scale_ = int32_t(scale);
    inverse_ = int32_t(inverse);
    drawable_ = true;
}

Point Sketch::toSource(const Point& p) const
{
    return {mapAxis(p.x, target_.x, source_.x, scale_), mapAxis(p.y, target_.y, source_.y, scale_)};
}

Point Sketch::toTarget(const SketchPoint& p) const
{
    return {mapAxis(p.x, source_.x, target_.x, inverse_), mapAxis(p.y, source_.y, target_.y, inverse_)};
}

SketchStroke Sketch::stroke(uint32_t i) const
{
    // An index out of range yields a default stroke with an empty range, which paint() skips.
    const SketchStroke* s = i < strokes_.count() ? strokes_.elementAt(i) : nullptr;
    return s ? *s : SketchStroke{};
}

SketchPoint Sketch::point(uint32_t i) const
{
    const SketchPoint* p = i < points_.count() ? points_.elementAt(i) : nullptr;
    return p ? *p : SketchPoint{};
}

// Joins segments that meet into one stroke. Drawing (10,10)-(20,10) and then (20,10)-(30,10) in
// one colour at scale 1 gives a stroke of 3 points; with extend on the second call the point
// (20,10) moves to (30,10) and 2 remain.
void Sketch::addSegment(const Point& from, const Point& to, Color color, bool extend)
{
    if (!drawable_)
        return;
    const Point f = toSource(from);
    const Point t = toSource(to);
    const uint32_t n = strokes_.count();
    SketchStroke* last = n ? strokes_.elementAt(n - 1) : nullptr;
    // A stroke goes on only from its own last point, which ends the points.
    bool continues = last && last->kind == 1 && sameColor(last->color, color) && last->end > last->first &&
                     last->end == points_.count();
    if (continues) {
        const SketchPoint* end = points_.elementAt(last->end - 1);
        // Compared after mapping to the source, since the stored points were mapped and rounded
        // the same way.
        continues = end->x == f.x && end->y == f.y;
    }
    if (!continues) {
        SketchStroke s;
        s.color = color;
        s.first = points_.count();
        s.end = s.first + 1;
        if (strokes_.append(s) < 0)
            return;
        if (points_.append({f.x, f.y}) < 0) {
            // Takes the new stroke back, or its range would claim a point that was not stored.
            strokes_.truncate(n);
            return;
        }
        // Until here last still refers to the stroke before the new one.
        last = strokes_.elementAt(n);
        extend = false; // the new stroke keeps its first point
    }
    if (extend) {
        *points_.elementAt(last->end - 1) = {t.x, t.y};
        return;
    }
    // The range grows only once the point is stored, so a failed append leaves the stroke valid.
    if (points_.append({t.x, t.y}) >= 0)
        ++last->end;
}

void Sketch::addSegmentAndDraw(const Point& from, const Point& to, Color color, bool extend)
{
    addSegment(from, to, color, extend);
    if (!canvas_ || !drawable_ || color.isNone())
        return;
    canvas_->beginDraw();
    canvas_->clipTo(target_);
    canvas_->setPenColor(color);
    canvas_->drawLine(from, to);
    canvas_->resetClip();
    canvas_->endDraw();
}

void Sketch::removeLastStroke(bool redraw)
{
    const uint32_t n = strokes_.count();
    if (n == 0)
        return;
    const SketchStroke last = stroke(n - 1);
    // Points go only when the stroke's range closes the array: with strokes 0-3 and 3-5 over 5
    // points, removing the second leaves 3 points. Otherwise they stay, since later points may
    // belong to other strokes.
    if (last.end == points_.count() && last.first <= last.end)
        points_.truncate(last.first);
    strokes_.truncate(n - 1);
    if (!redraw || !canvas_)
        return;
    // Painting cannot erase a stroke when there is no background to cover it, so what lies under
    // the target has to be redrawn.
    if (transparent_)
        canvas_->invalidate(&target_);
    else
        paint();
}

void Sketch::paint()
{
    if (!canvas_)
        return;
    canvas_->beginDraw();
    if (!transparent_) {
        canvas_->setPenColor(background_);
        canvas_->setFillColor(background_);
        canvas_->drawRect(target_, true);
    }
    if (drawable_ && !target_.isEmpty()) {
        canvas_->clipTo(target_);
        std::vector<Point> line;
        for (uint32_t i = 0; i < strokes_.count(); ++i) {
            const SketchStroke s = stroke(i);
            // Ranges read from bytes may overlap: with 0-5 and 3-5, removing the second leaves 3
            // points while the first still ends at 5.
            const uint32_t end = std::min(s.end, points_.count());
            if (s.kind != 1 || s.color.isNone() || s.first >= end)
                continue;
            line.clear();
            for (uint32_t k = s.first; k < end; ++k)
                line.push_back(toTarget(point(k)));
            canvas_->setPenColor(s.color);
            canvas_->drawPolyline(line.data(), line.size());
        }
        canvas_->resetClip();
    }
    canvas_->endDraw();
}

Rect Sketch::bounds() const
{
    if (transparent_)
        return Rect();
    return {target_.x - 1, target_.y - 1, target_.width + 2, target_.height + 2};
}

} // namespace reader
