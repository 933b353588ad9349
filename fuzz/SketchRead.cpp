// Drawing bytes from an annotation store read into a sketch, shown in a
// target and painted on a hidden window. The first four input bytes choose
// the target (sizes below 1 included) and the packed colour's low byte; the
// rest are the drawing bytes. A drawing that reads must write back to bytes
// that read to the same drawing; a refused one leaves the sketch empty.
#include "reader/app/sketches/Sketch.h"

#include "fuzz/support/FuzzSupport.h"
#include "reader/engine/tests/support/LayoutCanvas.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

engine::testing::LayoutCanvas& sharedCanvas()
{
    static engine::testing::LayoutCanvas* kit = [] {
        const std::filesystem::path root = fuzzing::lastingFolder("root");
        setenv("INKVALE_ROOT", root.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new engine::testing::LayoutCanvas(320, 320);
    }();
    return *kit;
}

std::vector<uint8_t> bytesOf(const foundation::ByteStream& s)
{
    std::vector<uint8_t> out(s.size());
    if (!out.empty())
        s.bytes().readRange(0, out.data(), uint32_t(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    foundation::Canvas& canvas = sharedCanvas().canvas;
    const foundation::Rect target{int8_t(data[0]) / 4, int8_t(data[1]) / 4, data[2] + data[2] - 8,
                                  data[3] + data[3] - 8};
    const uint32_t packed = 0x80402000u | (data[0] & 0x1F);
    const uint8_t* drawing = data + 4;
    const uint32_t length = uint32_t(size - 4);

    reader::Sketch sketch(&canvas);
    if (!sketch.read({1, 2}, packed, drawing, length)) {
        fuzzing::check(sketch.strokeCount() == 0 && sketch.pointCount() == 0);
        return 0;
    }
    for (uint32_t i = 0; i < sketch.strokeCount(); ++i) {
        const reader::SketchStroke s = sketch.stroke(i);
        fuzzing::check(s.first <= s.end && s.end <= sketch.pointCount());
    }
    foundation::ByteStream written;
    uint32_t packedAgain = 0;
    fuzzing::check(sketch.write(packedAgain, written));
    fuzzing::check(written.size() == 36 + 16 * sketch.strokeCount() + 8 * sketch.pointCount());
    const std::vector<uint8_t> first = bytesOf(written);
    reader::Sketch again;
    fuzzing::check(again.read({1, 2}, packedAgain, first.data(), uint32_t(first.size())));
    foundation::ByteStream rewritten;
    fuzzing::check(again.write(packedAgain, rewritten));
    fuzzing::check(bytesOf(rewritten) == first);

    // Shown, drawn on, undone and shown again.
    canvas.beginDraw();
    sketch.setTarget(target);
    sketch.paint();
    const foundation::Rect bounds = sketch.bounds();
    fuzzing::check(sketch.isTransparent() ? bounds.isEmpty() : bounds.width == target.width + 2);
    sketch.addSegmentAndDraw({target.x + 1, target.y + 1}, {target.x + 9, target.y + 5}, foundation::Color{0xFF},
                             false);
    sketch.removeLastStroke(true);
    sketch.setTarget({0, 0, 7, 300});
    sketch.paint();
    canvas.endDraw();
    return 0;
}
