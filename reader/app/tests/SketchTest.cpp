// Sketches as bytes and on the screen: the bytes of a new sketch, a round
// trip of a drawing, damaged bytes refused, one scale for both axes, and
// painting clipped to the target. Then the sketch layer over a view with a
// store: the pen's distance rule, the list, the tool buttons and the
// palette's colours.
#include "reader/app/popups/PalettePopup.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/sketches/Sketch.h"
#include "reader/app/view/SketchElement.h"

#include "foundation/core/Endian.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/tests/support/TestFontTable.h"
#include "foundation/ui/Canvas.h"
#include "platform/tests/support/TempRoot.h"

#include "support/AnsiText.h"
#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using foundation::Color;
using foundation::Point;
using foundation::Rect;
using reader::Sketch;

namespace {

using Bytes = std::vector<uint8_t>;

// The stream's position stands after the last byte written, so it goes back to 0 before reading.
Bytes bytesOf(foundation::ByteStream& stream)
{
    Bytes out(stream.size());
    stream.setPosition(0);
    // An empty vector may have a null data pointer, so nothing is read into it.
    if (!out.empty())
        stream.readBytes(out.data(), uint32_t(out.size()));
    return out;
}

// Writes the sketch and hands back its bytes. The packed background colour is not among them:
// write gives it out separately, and a caller that wants to read the sketch again must keep both.
// A failed write is reported, yet the bytes so far are still returned.
Bytes written(const Sketch& sketch, uint32_t* packed = nullptr)
{
    foundation::ByteStream stream;
    uint32_t colour = 0;
    EXPECT_TRUE(sketch.write(colour, stream));
    if (packed)
        *packed = colour;
    return bytesOf(stream);
}

void putWord(Bytes& b, uint32_t v)
{
    // The old size is taken before the resize and the pointer after it, since growing the vector
    // may move its storage.
    const size_t at = b.size();
    b.resize(at + 4);
    foundation::writeU32BE(b.data() + at, v);
}

// A drawing's bytes: the header, strokes {kind, first, end, colour word},
// then the points.
Bytes drawingBytes(const Rect& source, const std::vector<std::vector<uint32_t>>& strokes,
                   const std::vector<Point>& points, uint32_t version = 1)
{
    // Offsets the damage tests rely on: magic at 0, version at 4, the source rectangle at 8 to 23,
    // a zero word at 24, the stroke count at 28 and the strokes from 32, 16 bytes each. Without
    // strokes the point count lands at 32, so an empty drawing has 36 bytes.
    Bytes b{'A', 'D', 'Q', 'M'};
    for (uint32_t v : {version, uint32_t(source.x), uint32_t(source.y), uint32_t(source.width),
                       uint32_t(source.height), 0u, uint32_t(strokes.size())})
        putWord(b, v);
    // The words go out unchecked, so a test can write strokes of a wrong kind or range.
    for (const auto& s : strokes)
        for (uint32_t v : s)
            putWord(b, v);
    putWord(b, uint32_t(points.size()));
    for (const Point& p : points) {
        // Negative coordinates go out as their two's complement word: -4 becomes 0xFFFFFFFC.
        putWord(b, uint32_t(p.x));
        putWord(b, uint32_t(p.y));
    }
    return b;
}

bool readBytes(Sketch& sketch, const Bytes& b)
{
    // The place and the white style word come from the caller, not from the bytes, so fixed ones
    // serve the tests that only look at the bytes.
    return sketch.read({0, 0}, 0xFFFFFF0F, b.data(), uint32_t(b.size()));
}

TEST(SketchBytes, ANewSketchIsThirtySixBytesWithWhiteAsItsStyle)
{
    Sketch sketch;
    // White shows up only in the packed word below; the 36 bytes stay zero after the version.
    sketch.setBackground(Color::rgb(255, 255, 255));
    uint32_t packed = 0;
    const Bytes b = written(sketch, &packed);
    Bytes expected{'A', 'D', 'Q', 'M', 0, 0, 0, 1};
    // Eight bytes are set by hand; the other 28 are six zero header words and a zero point count.
    // The source rectangle is zero too, because no target was set.
    expected.resize(36, 0);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(packed, 0xFFFFFF0Fu);
    // Colours pack as red, green, blue, 0x0F; any other low bits are white.
    EXPECT_EQ(reader::packSketchColor(Color::rgb(0x12, 0x34, 0x56)), 0x1234560Fu);
    EXPECT_EQ(reader::unpackSketchColor(0x1234560F).value, Color::rgb(0x12, 0x34, 0x56).value);
    // The low byte is 00 here and not 0x0F, so the other three bytes are ignored and white comes
    // out.
    EXPECT_EQ(reader::unpackSketchColor(0x12345600).value, Color::rgb(255, 255, 255).value);
}

TEST(SketchBytes, ADrawingSurvivesWriteAndReadExactly)
{
    Sketch sketch;
    // The first target also becomes the source rectangle that is written, which is why the width
    // read back below is 300.
    sketch.setTarget({10, 20, 300, 400});
    // A segment that starts at the last point in the same colour adds one point, and any other
    // adds two and a new stroke. The first two calls give points 0 to 2, the third 3 and 4, and
    // the one without colour 5 and 6: three strokes and seven points.
    sketch.addSegment({15, 25}, {15, 25}, Color::rgb(0, 0, 0), false);
    sketch.addSegment({15, 25}, {100, 90}, Color::rgb(0, 0, 0), false);
    sketch.addSegment({100, 90}, {200, 300}, Color::rgb(200, 10, 30), false);
    Color none;
    none.setNone();
    sketch.addSegment({50, 60}, {70, 80}, none, false);
    sketch.setTransparent(true);
    sketch.setBackground(Color::rgb(1, 2, 3));
    uint32_t packed = 0;
    const Bytes first = written(sketch, &packed);
    // 36 bytes for the empty drawing, 16 for each of three strokes and 8 for each of seven points
    // make 140.
    ASSERT_EQ(first.size(), 36u + 16 * 3 + 8 * 7);

    Sketch again;
    // The place {5, 9} differs from anything in the drawing, so start 5 can only come from this
    // argument.
    ASSERT_TRUE(again.read({5, 9}, packed, first.data(), uint32_t(first.size())));
    // The copy has no target yet, so this also shows that writing keeps the source rectangle that
    // was read.
    EXPECT_EQ(written(again), first);
    EXPECT_TRUE(again.isTransparent());
    EXPECT_EQ(again.background().value, Color::rgb(1, 2, 3).value);
    EXPECT_EQ(again.place().start, 5u);
    ASSERT_EQ(again.strokeCount(), 3u);
    EXPECT_EQ(again.stroke(1).color.value, Color::rgb(200, 10, 30).value);
    // The stroke covers points 3 and 4; the end is one past its last point.
    EXPECT_EQ(again.stroke(1).first, 3u);
    EXPECT_EQ(again.stroke(1).end, 5u);
    EXPECT_TRUE(again.stroke(2).color.isNone());
    EXPECT_EQ(again.source().width, 300);
    EXPECT_EQ(again.point(2).x, 100);
    EXPECT_EQ(again.point(2).y, 90);
}

// Each case breaks one rule of an otherwise readable drawing, so a failure names the check that is
// missing. Besides returning false, a refused read must leave no strokes or points behind.
TEST(SketchBytes, DamagedBytesAreRefusedAndLeaveNothing)
{
    const Rect source{0, 0, 100, 100};
    const std::vector<Point> two{{1, 1}, {5, 5}};
    Bytes shortPoints = drawingBytes(source, {{1, 0, 2, 0}}, two);
    // The whole drawing is 32 + 16 + 4 + 16 = 68 bytes; with 67 the last coordinate lacks a byte.
    shortPoints.resize(shortPoints.size() - 1);
    Bytes hugeStrokes = drawingBytes(source, {}, {});
    // Offset 28 is the stroke count. It has to be compared with the bytes that are left before
    // anything is sized by it.
    foundation::writeU32BE(hugeStrokes.data() + 28, 0xFFFFFFFFu);
    Bytes hugePoints = drawingBytes(source, {}, {});
    // With no strokes the point count sits at 32. Eight times 0x20000000 is 2^32, which is 0 in 32
    // bits, so a size check done in 32 bits would let it through.
    foundation::writeU32BE(hugePoints.data() + 32, 0x20000000u); // 8 × count wraps 32 bits
    Bytes shortStrokes = drawingBytes(source, {{1, 0, 2, 0}}, two);
    // Five strokes need 80 bytes after the header, while only 36 follow it.
    foundation::writeU32BE(shortStrokes.data() + 28, 5);
    Bytes cut = drawingBytes(source, {}, {});
    cut.pop_back();
    Bytes badMagic = drawingBytes(source, {}, {});
    badMagic[0] = 'B';
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"version 2", drawingBytes(source, {}, {}, 2)},
        {"35 bytes", cut},
        {"no bytes", Bytes()},
        {"another magic", badMagic},
        {"points cut short", shortPoints},
        {"strokes past the bytes", shortStrokes},
        {"huge stroke count", hugeStrokes},
        {"huge point count", hugePoints},
        {"a stroke past the points", drawingBytes(source, {{1, 0, 3, 0}}, two)},
        {"a stroke ending before it starts", drawingBytes(source, {{1, 2, 1, 0}}, two)},
        {"a stroke of another kind", drawingBytes(source, {{2, 0, 2, 0}}, two)},
    };
    for (const Case& c : cases) {
        // A new sketch for each case, so the zero counts cannot be left over from a case before.
        Sketch sketch;
        EXPECT_FALSE(readBytes(sketch, c.bytes)) << c.name;
        EXPECT_EQ(sketch.strokeCount(), 0u) << c.name;
        EXPECT_EQ(sketch.pointCount(), 0u) << c.name;
    }
    Sketch sketch;
    // The second stroke runs from 2 to 2 and holds no points. A start and an end equal to the
    // point count are still in range, so this marks the edge next to the refused cases.
    EXPECT_TRUE(readBytes(sketch, drawingBytes(source, {{1, 0, 2, 0}, {1, 2, 2, 0xFF000000}}, two)));
    EXPECT_EQ(sketch.strokeCount(), 2u);
}

// The factor is source size over target size in 16.16 fixed point, so 0x10000 is one to one and
// 0x20000 means two source units for each target pixel. The larger of the two axis ratios is used
// for both axes, which keeps the drawing's proportions and makes all of it fit.
TEST(SketchScale, OneFactorServesBothAxesAndPointsMapBack)
{
    Sketch drawn;
    const Rect big{10, 20, 300, 400};
    drawn.setTarget(big);
    EXPECT_EQ(drawn.scale(), Sketch::ONE);
    const std::vector<Point> line{{10, 20}, {160, 220}, {309, 419}, {37, 301}};
    // Each segment begins where the one before ended, in the same colour, so they form one stroke
    // of four points and point i is line[i]. The loop further down depends on that.
    for (size_t i = 0; i + 1 < line.size(); ++i)
        drawn.addSegment(line[i], line[i + 1], Color::rgb(0, 0, 0), false);
    const Bytes b = written(drawn);

    Sketch shown;
    ASSERT_TRUE(readBytes(shown, b));
    const Rect small{500, 50, 150, 300};
    // The source rectangle came with the bytes, so a new target changes only the scale: 300 / 150
    // = 2.0 and 400 / 300 = 1.33.
    shown.setTarget(small);
    EXPECT_EQ(shown.scale(), 0x20000);   // the larger of 2.0 and 1.33
    // The inverse is the factor from source to target, 0.5 here.
    EXPECT_EQ(shown.inverse(), 0x8000);
    for (uint32_t i = 0; i < shown.pointCount(); ++i) {
        const Point t = shown.toTarget(shown.point(i));
        const Point& p = line[i];
        // The point {160, 220} gives x 500 + 150 / 2 = 575 and y 50 + 200 / 2 = 150. Odd distances
        // lose half a pixel, hence the tolerance of 1.
        EXPECT_NEAR(t.x, small.x + (p.x - big.x) / 2, 1) << i;
        EXPECT_NEAR(t.y, small.y + (p.y - big.y) / 2, 1) << i;
        const Point back = shown.toSource(t);
        // One target pixel covers two source units, so the way back can be off by up to 2.
        EXPECT_NEAR(back.x, p.x, 2) << i;
        EXPECT_NEAR(back.y, p.y, 2) << i;
    }
    // The other way round the height decides.
    shown.setTarget({0, 0, 300, 200});
    EXPECT_EQ(shown.scale(), 0x20000);
    EXPECT_EQ(shown.inverse(), 0x8000);
    EXPECT_TRUE(shown.isDrawable());
}

TEST(SketchScale, SizesThatCannotBeScaledAreNotDrawn)
{
    const std::vector<Point> two{{1, 1}, {5, 5}};
    struct Case {
        const char* name;
        Rect source;
        Rect target;
    };
    // A zero or negative side leaves no usable ratio. In the last case the factor would be
    // 0x7FFFFFFF, while a signed 16.16 number ends just below 32768.
    const Case cases[] = {
        {"no source width", {0, 0, 0, 100}, {0, 0, 100, 100}},
        {"negative source height", {0, 0, 100, -4}, {0, 0, 100, 100}},
        {"target without width", {0, 0, 100, 100}, {0, 0, 0, 100}},
        {"target without height", {0, 0, 100, 100}, {0, 0, 100, -1}},
        {"factor past 16.16", {0, 0, 0x7FFFFFFF, 100}, {0, 0, 1, 100}},
    };
    for (const Case& c : cases) {
        Sketch sketch;
        // Reading accepts such rectangles; it is the scale, worked out when the target is set,
        // that rules out drawing.
        ASSERT_TRUE(readBytes(sketch, drawingBytes(c.source, {{1, 0, 2, 0}}, two))) << c.name;
        sketch.setTarget(c.target);
        EXPECT_FALSE(sketch.isDrawable()) << c.name;
        // Without a scale a target position has no source point, so the segment is dropped and the
        // two points read stay alone.
        sketch.addSegment({1, 1}, {9, 9}, Color::rgb(0, 0, 0), false);
        EXPECT_EQ(sketch.pointCount(), 2u) << c.name;
    }
}

// Paints sketches on a window filled with grey beforehand, so a pixel that is still grey is one
// the sketch did not touch.
class SketchPaint : public readerapptest::OffscreenWindowTest {
protected:
    void SetUp() override
    {
        openWindow(canvas, 200, 200);
        canvas.beginDraw();
        canvas.setPenColor(GREY);
        canvas.setFillColor(GREY);
        canvas.drawRect({0, 0, 200, 200}, true);
        canvas.endDraw();
    }
    static constexpr Color GREY{0x808080};
    // Declared before the canvas, which keeps its address: members are built in this order and
    // destroyed in reverse.
    foundation::testing::TestFontTable fonts;
    foundation::Canvas canvas{&fonts};
};

TEST_F(SketchPaint, AnOpaqueSketchFillsItsTargetAndStrokesStayInside)
{
    Sketch sketch(&canvas);
    sketch.setBackground(Color::rgb(255, 255, 0));
    sketch.setTarget({20, 20, 100, 100});
    const Color red = Color::rgb(255, 0, 0);
    // A press gives a segment of no length, and the next one continues it. Both make a single
    // stroke, so one undo empties the sketch.
    sketch.addSegment({30, 50}, {30, 50}, red, false);
    sketch.addSegment({30, 50}, {180, 50}, red, false); // runs out of the target
    sketch.paint();
    pump();
    EXPECT_EQ(pixel(25, 25), Color::rgb(255, 255, 0).value);
    EXPECT_EQ(pixel(60, 50), red.value);
    // The target covers 20 to 119 in both directions, so 119 is its last column.
    EXPECT_EQ(pixel(119, 50), red.value);
    EXPECT_EQ(pixel(121, 50), GREY.value);
    EXPECT_EQ(pixel(10, 10), GREY.value);
    // The bounds are the target grown by one pixel on each side: 19 to 120. Column 121, tested
    // above, is the first one outside them.
    EXPECT_EQ(sketch.bounds(), (Rect{19, 19, 102, 102}));

    // Undo drops the stroke's points and paints the sketch again.
    sketch.removeLastStroke(true);
    pump();
    EXPECT_EQ(sketch.pointCount(), 0u);
    EXPECT_EQ(pixel(60, 50), Color::rgb(255, 255, 0).value);

    // A transparent one leaves the page under it; it has no bounds.
    Sketch clear(&canvas);
    clear.setTransparent(true);
    clear.setTarget({130, 130, 50, 50});
    clear.addSegment({135, 140}, {170, 140}, red, false);
    clear.paint();
    pump();
    EXPECT_EQ(pixel(150, 140), red.value);
    // Ten rows below the line but inside the target: grey shows that no background was filled in.
    EXPECT_EQ(pixel(150, 150), GREY.value);
    EXPECT_TRUE(clear.bounds().isEmpty());
}

TEST_F(SketchPaint, AStrokeOfAnotherColourAndCraftedCoordinatesDrawSafely)
{
    // Points far outside any target, from crafted bytes, are drawn clipped.
    const Bytes b = drawingBytes({0, 0, 10, 10}, {{1, 0, 3, 0x00FF0000}},
                                 {{-2000000000, 5}, {5, 5}, {2000000000, 2000000000}});
    Sketch sketch(&canvas);
    ASSERT_TRUE(readBytes(sketch, b));
    sketch.setTarget({50, 50, 100, 100});
    sketch.paint();
    pump();
    // The first line runs level at y 100 from far left to x 100. It must cross column 51 inside
    // the target and leave column 40 outside it alone.
    EXPECT_EQ(pixel(51, 100), Color::rgb(255, 0, 0).value);
    EXPECT_EQ(pixel(40, 100), GREY.value);
}

// ---- The sketch layer over a view ----

class SketchLayer : public readerapptest::OffscreenWindowTest {
protected:
    // The view needs its canvas and its page area before the layer is built over it, and the layer
    // attaches itself to a parent in its constructor. The store's calls return an error, so false
    // means success here and below.
    void SetUp() override
    {
        openWindow(canvas, 400, 300);
        view.canvas = &canvas;
        Rect rest;
        view.arrange(rest, PAGE);
        ASSERT_FALSE(store.openOrCreate(readertest::ansi(root / "book.prc"), "book", 4, false));
        layer = std::make_unique<reader::SketchElement>(&canvas, &view);
        ASSERT_TRUE(layer->parent());
    }
    void TearDown() override
    {
        // The layer goes first, since it works with the store given to setPage and with the
        // canvas. The base class's TearDown has to be called by hand because this one overrides
        // it, and it comes last.
        layer.reset();
        store.close();
        OffscreenWindowTest::TearDown();
    }
    // A drawing record over the text range with an empty opaque sketch.
    uint32_t addDrawing(uint32_t start, uint32_t end, Color background = Color::rgb(255, 255, 255))
    {
        const uint32_t id = store.addAnnotation(start, end, start, 1, 0, foundation::ANNOTATION_DRAWING);
        Sketch empty;
        empty.setBackground(background);
        foundation::ByteStream bytes;
        uint32_t packed = 0;
        EXPECT_TRUE(empty.write(packed, bytes));
        EXPECT_FALSE(store.setDrawing(id, bytes));
        EXPECT_FALSE(store.setAnnotationStyle(id, packed));
        return id;
    }
    // Pen down at the first point, moved through the rest, up at the last.
    void draw(const std::vector<Point>& points)
    {
        layer->onPointerDown(points.front());
        for (size_t i = 1; i < points.size(); ++i)
            layer->onPointerMove(true, points[i]);
        layer->onPointerUp(points.back());
    }
    // The stored points mapped through toTarget, so they can be compared with the window positions
    // given to draw. A drawing must be open, as sketch() is null otherwise.
    std::vector<Point> sourcePoints() const
    {
        std::vector<Point> out;
        for (uint32_t i = 0; i < layer->sketch()->pointCount(); ++i)
            out.push_back(layer->sketch()->toTarget(layer->sketch()->point(i)));
        return out;
    }

    static constexpr Rect PAGE{0, 0, 400, 300};
    platformtest::TempRoot root;
    foundation::testing::TestFontTable fonts;
    foundation::Canvas canvas{&fonts};
    reader::FrameView view;
    foundation::AnnotationStore store;
    std::unique_ptr<reader::SketchElement> layer;
};

TEST_F(SketchLayer, ThePageListsItsDrawingsAndOpensThemBesideTheList)
{
    // This one lies on the page but is a note, so the list must leave it out.
    store.addAnnotation(10, 20, 10, 1, 0, foundation::ANNOTATION_NOTE);
    const uint32_t first = addDrawing(15, 40, Color::rgb(0, 0, 255));
    const uint32_t second = addDrawing(30, 90);
    addDrawing(200, 300); // another page
    // True means the page changed; the same range again gives false.
    EXPECT_TRUE(layer->setPage({0, 100}, &store));
    EXPECT_FALSE(layer->setPage({0, 100}, &store));
    ASSERT_EQ(layer->entryCount(), 2u);
    EXPECT_EQ(layer->entry(0).id, int32_t(first));
    EXPECT_EQ(layer->entry(0).packedColor, 0x0000FF0Fu);
    // Each entry takes 40 rows, so the second starts at 40 and the list column is 80 high. A hit
    // at y 45 is in the second box, and one at 85 is below the list.
    EXPECT_EQ(layer->entry(1).offset, 40);
    EXPECT_TRUE(layer->isVisible());
    EXPECT_FALSE(layer->isActive());
    EXPECT_EQ(layer->listColumn(), (Rect{0, 0, 30, 80}));
    EXPECT_TRUE(layer->hitTest({5, 45}));
    EXPECT_FALSE(layer->hitTest({5, 85}));

    // A press on a box opens its drawing: the list goes right, the tools
    // (picture 79 is not at hand here: 12 pixels) left, the pen between.
    EXPECT_TRUE(layer->onPointerDown({5, 45}));
    ASSERT_TRUE(layer->isActive());
    EXPECT_EQ(layer->current(), int32_t(second));
    EXPECT_EQ(layer->listColumn(), (Rect{370, 0, 30, 80}));
    EXPECT_EQ(layer->toolButton(2), (Rect{0, 24, 12, 12}));
    // From the tools' right edge at 12 to the list's left edge at 370 leaves 358 columns. The
    // sketch's target is one pixel smaller on each side.
    EXPECT_EQ(layer->drawingArea(), (Rect{12, 0, 358, 300}));
    EXPECT_EQ(layer->sketch()->target(), (Rect{13, 1, 356, 298}));
    // While a drawing is open the layer takes presses over the page as well, not just on the list.
    EXPECT_TRUE(layer->hitTest({200, 299}));

    // Its box again closes it; the other box opens the other one.
    layer->onPointerDown({375, 45});
    EXPECT_FALSE(layer->isActive());
    // With nothing open the list is back on the left, so the box is at x 5 again. The next press
    // is at x 375 because the first drawing is then open, and it switches straight to the second.
    layer->onPointerDown({5, 5});
    EXPECT_EQ(layer->current(), int32_t(first));
    layer->onPointerDown({375, 45});
    EXPECT_EQ(layer->current(), int32_t(second));

    // A page without the open drawing closes it; without drawings the
    // layer hides.
    EXPECT_TRUE(layer->setPage({100, 150}, &store));
    EXPECT_EQ(layer->current(), -1);
    EXPECT_FALSE(layer->isVisible());
    EXPECT_FALSE(layer->hitTest({5, 5}));
}

TEST_F(SketchLayer, ThePenMergesStraightMovesAndTurnsStartSegments)
{
    const uint32_t id = addDrawing(0, 50);
    layer->setPage({0, 100}, &store);
    ASSERT_TRUE(layer->open(id));
    // Straight on in steps of more than three pixels: P, P and the last.
    draw({{50, 50}, {55, 50}, {60, 50}, {65, 50}, {90, 50}});
    EXPECT_EQ(layer->sketch()->strokeCount(), 1u);
    EXPECT_EQ(sourcePoints(), (std::vector<Point>{{50, 50}, {50, 50}, {90, 50}}));

    // A right-angle turn starts a new segment of the same stroke.
    ASSERT_TRUE(layer->open(id)); // still open: nothing changes
    // Empties the sketch without painting, so that the next stroke is checked alone.
    layer->sketch()->removeLastStroke(false);
    draw({{50, 50}, {60, 50}, {70, 50}, {70, 60}, {70, 70}});
    EXPECT_EQ(layer->sketch()->strokeCount(), 1u);
    EXPECT_EQ(sourcePoints(), (std::vector<Point>{{50, 50}, {50, 50}, {70, 50}, {70, 70}}));

    // A move that leaves the drawing area draws nothing out there.
    layer->sketch()->removeLastStroke(false);
    // The second position lies in the list column, past the area's last column, 369. That ends the
    // stroke: coming back inside at {120, 100} does not resume it, and just the two points of the
    // press are left.
    draw({{100, 100}, {380, 100}, {385, 120}, {120, 100}});
    EXPECT_EQ(sourcePoints(), (std::vector<Point>{{100, 100}, {100, 100}}));
}

TEST_F(SketchLayer, ToolsUndoAndPickColoursThatStartNewStrokes)
{
    const uint32_t id = addDrawing(0, 50);
    layer->setPage({0, 100}, &store);
    ASSERT_TRUE(layer->open(id));
    draw({{50, 50}, {90, 50}});
    ASSERT_EQ(layer->sketch()->strokeCount(), 1u);

    // The pen colour button opens the palette at its top-right corner;
    // cell (3, 3) is yellow.
    const Rect pen = layer->toolButton(1);
    layer->onPointerDown({pen.x + 2, pen.y + 2});
    layer->onPointerUp({pen.x + 2, pen.y + 2});
    reader::PalettePopup* palette = layer->palette();
    ASSERT_NE(palette, nullptr);
    // The button is {0, 12, 12, 12}, so the palette starts at {12, 12}. Its 160 pixels hold eight
    // cells of 20 each way.
    EXPECT_EQ(palette->rect(), (Rect{pen.right(), pen.y, 160, 160}));
    const Point cell{palette->rect().x + 3 * 20 + 5, palette->rect().y + 3 * 20 + 5};
    // The palette is a popup of the canvas, so its events go in through the canvas and not through
    // the layer.
    canvas.onPointerDown(cell);
    canvas.onPointerUp(cell);
    EXPECT_EQ(layer->palette(), nullptr);
    EXPECT_EQ(layer->penColor().value, Color::rgb(255, 255, 0).value);

    // The same point with another colour: a new stroke from it.
    draw({{90, 50}, {90, 90}});
    ASSERT_EQ(layer->sketch()->strokeCount(), 2u);
    EXPECT_EQ(layer->sketch()->stroke(1).first, 3u);
    EXPECT_EQ(sourcePoints()[3], (Point{90, 50}));
    EXPECT_EQ(layer->sketch()->stroke(1).color.value, Color::rgb(255, 255, 0).value);

    // Undo, pressed and released on its button, drops the yellow stroke;
    // released elsewhere it does nothing.
    const Rect undo = layer->toolButton(0);
    layer->onPointerDown({undo.x + 1, undo.y + 1});
    layer->onPointerUp({200, 200});
    EXPECT_EQ(layer->sketch()->strokeCount(), 2u);
    layer->onPointerDown({undo.x + 1, undo.y + 1});
    layer->onPointerUp({undo.x + 1, undo.y + 1});
    EXPECT_EQ(layer->sketch()->strokeCount(), 1u);
    EXPECT_EQ(layer->sketch()->pointCount(), 3u);

    // The background button's palette sets the drawing's colour and its box's.
    const Rect background = layer->toolButton(2);
    layer->onPointerDown({background.x + 1, background.y + 1});
    layer->onPointerUp({background.x + 1, background.y + 1});
    ASSERT_NE(layer->palette(), nullptr);
    EXPECT_EQ(layer->palette()->mode(), reader::PALETTE_BACKGROUND);
    // One pixel inside cell (0, 0), which in the background mode is 63, 63, 128. Packed that is
    // 0x3F3F800F.
    const Point first{layer->palette()->rect().x + 1, layer->palette()->rect().y + 1};
    canvas.onPointerDown(first);
    canvas.onPointerUp(first);
    const Color paleBlue = Color::rgb(63, 63, 128);
    EXPECT_EQ(layer->sketch()->background().value, paleBlue.value);
    EXPECT_EQ(layer->entry(0).packedColor, 0x3F3F800Fu);

    // A press outside the drawing area closes and saves the drawing.
    layer->onPointerDown({5, 290});
    EXPECT_FALSE(layer->isActive());
    uint32_t style = 0;
    // Reads the result from the store and not from the layer, to show that closing saved both
    // parts: the colour as the style, the strokes as bytes. The null arguments are values not
    // asked for.
    ASSERT_FALSE(store.annotationPlace(id, nullptr, nullptr, nullptr, nullptr, &style));
    EXPECT_EQ(style, 0x3F3F800Fu);
    uint32_t length = 0;
    const uint8_t* bytes = store.drawing(id, &length);
    Sketch saved;
    ASSERT_TRUE(saved.read({0, 50}, style, bytes, length));
    EXPECT_EQ(saved.strokeCount(), 1u);
    EXPECT_EQ(saved.pointCount(), 3u);
}

TEST_F(SketchLayer, ADrawingWhoseBytesDoNotReadIsNotOpened)
{
    const uint32_t id = store.addAnnotation(0, 50, 0, 1, 0, foundation::ANNOTATION_DRAWING);
    foundation::ByteStream bad;
    // The magic is right and the length is enough, with the rest filled with zeros, so it is
    // version 2 that makes the read fail.
    const uint8_t junk[40] = {'A', 'D', 'Q', 'M', 0, 0, 0, 2};
    bad.writeBytes(junk, sizeof junk);
    ASSERT_FALSE(store.setDrawing(id, bad));
    const uint32_t note = store.addAnnotation(0, 50, 0, 1, 0, foundation::ANNOTATION_NOTE);
    layer->setPage({0, 100}, &store);
    // Listing does not depend on readable bytes; the damage shows when the drawing is opened.
    EXPECT_EQ(layer->entryCount(), 1u);
    EXPECT_FALSE(layer->open(id));
    EXPECT_FALSE(layer->open(note));
    EXPECT_FALSE(layer->isActive());
    EXPECT_EQ(layer->sketch(), nullptr);
    // Nothing to reset; a reset forgets the page.
    EXPECT_FALSE(layer->reset(true));
    EXPECT_FALSE(layer->isVisible());
}

// ---- The palette ----

TEST(PaletteCells, TwoFormulasOfColour)
{
    struct Case {
        int32_t mode, column, row;
        Color expected;
    };
    // Components above 255 keep their low byte: 340 - 256 = 84, 595 - 512 = 83 and 510 - 256 =
    // 254. Divisions drop the remainder, so 127 / 4 + 128 is 31 + 128 = 159.
    const Case cases[] = {
        {0, 0, 0, Color::rgb(0, 0, 0)},
        {0, 3, 3, Color::rgb(255, 255, 0)},
        {0, 4, 0, Color::rgb(84, 0, 85)},     // 340 and 85: only the low byte
        {0, 7, 7, Color::rgb(83, 83, 255)},   // 595, 595, 255
        {1, 0, 0, Color::rgb(63, 63, 128)},
        {1, 3, 0, Color::rgb(255, 63, 159)},  // blue (1 × 127) / 4 + 128
        {1, 7, 7, Color::rgb(254, 254, 255)}, // 510, 510, (4 × 127) / 4 + 128
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader::paletteCellColor(c.mode, c.column, c.row).value, c.expected.value)
            << c.mode << " " << c.column << " " << c.row;
}

// The fixture is the palette's owner itself and records each report, so a test can check how
// often, where and with what colour a pick ended.
class Palette : public readerapptest::OffscreenWindowTest, public reader::PaletteOwner {
protected:
    void SetUp() override
    {
        openWindow(canvas, 300, 300);
        canvas.beginDraw();
        canvas.setPenColor({0x996633});
        canvas.setFillColor({0x996633});
        canvas.drawRect({0, 0, 300, 300}, true);
        canvas.setPenColor({0x00FFFF});
        // Slanted lines over a plain fill make neighbouring places differ, so a background put
        // back even a little out of place shows in the comparison.
        for (int32_t y = 0; y < 300; y += 7)
            canvas.drawLine({0, y}, {299, 299 - y});
        canvas.endDraw();
        pump();
    }
    void paletteClosed(bool p, Color c, const Point& at) override
    {
        // Counted and not just flagged, so that a second report for one pick would be seen.
        ++reports;
        picked = p;
        color = c;
        where = at;
    }
    platform::testing::Image shot()
    {
        // Drawing still waiting has to reach the back buffer before it is copied.
        pump();
        return platform::testing::backBuffer(window);
    }
    // The tests do not use the pointer again after a release that ends the pick. A palette taken
    // down with showOverlay(false) is deleted by the test.
    reader::PalettePopup* show(int32_t mode, const Point& at)
    {
        auto* palette = new reader::PalettePopup(this, &canvas, mode);
        palette->place(0, at, {0, 0, 300, 300});
        EXPECT_TRUE(palette->showOverlay(true));
        return palette;
    }

    foundation::testing::TestFontTable fonts;
    foundation::Canvas canvas{&fonts};
    int reports = 0;
    bool picked = false;
    Color color;
    Point where;
};

TEST_F(Palette, APressAndReleaseInsidePicksTheCellAndRestoresTheScreen)
{
    const platform::testing::Image before = shot();
    reader::PalettePopup* palette = show(reader::PALETTE_PEN, {200, 200});
    // Pushed inside the bounds.
    EXPECT_EQ(palette->rect(), (Rect{140, 140, 160, 160}));
    pump();
    EXPECT_EQ(pixel(140 + 3 * 20 + 10, 140 + 3 * 20 + 10), Color::rgb(255, 255, 0).value);
    EXPECT_EQ(pixel(140, 140), 0u);
    EXPECT_TRUE(palette->holdsCapture());
    // A move does not close it; the release after a press inside does.
    canvas.onPointerDown({141 + 60, 141 + 60});
    // This point is over cell (0, 0). The pick still gives yellow, the cell of the release, so
    // passing over other cells leaves no trace.
    canvas.onPointerMove(true, {150, 150});
    EXPECT_EQ(reports, 0);
    canvas.onPointerUp({141 + 60, 141 + 60});
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(picked);
    EXPECT_EQ(color.value, Color::rgb(255, 255, 0).value);
    EXPECT_TRUE(canvas.children().empty());
    EXPECT_EQ(shot().pixels, before.pixels);
}

TEST_F(Palette, AReleaseOutsideKeepsTheColoursAndRestoresTheScreen)
{
    const platform::testing::Image before = shot();
    struct Case {
        const char* name;
        Point press, release;
    };
    // The palette covers 10 to 169 both ways. A pick needs the press and the release inside; any
    // other pair closes it with picked false and the position of the release.
    const Case cases[] = {
        {"outside, then outside", {5, 5}, {6, 6}},
        {"inside, then outside", {30, 30}, {250, 250}},
        {"outside, then inside", {250, 250}, {30, 30}},
    };
    for (const Case& c : cases) {
        reports = 0;
        show(reader::PALETTE_BACKGROUND, {10, 10});
        canvas.onPointerDown(c.press);
        canvas.onPointerUp(c.release);
        EXPECT_EQ(reports, 1) << c.name;
        EXPECT_FALSE(picked) << c.name;
        EXPECT_EQ(where, c.release) << c.name;
        EXPECT_EQ(shot().pixels, before.pixels) << c.name;
    }
    // A release without a press first is not the end of the pick.
    reader::PalettePopup* palette = show(reader::PALETTE_PEN, {10, 10});
    reports = 0;
    canvas.onPointerUp({30, 30});
    EXPECT_EQ(reports, 0);
    // Nothing ended this pick, so the test takes the overlay down itself, which puts the screen
    // back, before it deletes the palette.
    palette->showOverlay(false);
    delete palette;
    EXPECT_EQ(shot().pixels, before.pixels);
}

} // namespace
