/*
 * Paints black strips and the leave mark straight into a window's frame pixels, then presents
 * them. The mark is drawn pixel by pixel on first use and kept for later paints.
 */
#include "reader/app/window/FullScreenFrame.h"

#include "platform/Window.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Surface.h"

namespace reader {

namespace {

constexpr uint32_t MARK_GROUND = 0xFF000000;
constexpr uint32_t MARK_BUTTON = 0xFF505050;
constexpr uint32_t MARK_LINE = 0xFFFFFFFF;

} // namespace

std::shared_ptr<platform::Bitmap> leaveMarkBitmap()
{
    // A failed creation leaves this empty, so the next call tries again; meanwhile the frame is
    // painted without the mark.
    static std::shared_ptr<platform::Bitmap> mark;
    if (mark)
        return mark;
    auto bitmap = platform::Bitmap::createCompatible(LEAVE_MARK_WIDTH, LEAVE_MARK_HEIGHT);
    if (!bitmap)
        return nullptr;
    // Rows may be wider than the mark, so pixels are addressed by the bitmap's stride, turned from
    // bytes into 4-byte pixels.
    const int32_t stride = bitmap->strideBytes() / 4;
    auto* px = reinterpret_cast<uint32_t*>(bitmap->bits());
    auto put = [&](int32_t x, int32_t y, uint32_t c) { px[y * stride + x] = c; };
    // A grey button over the part of the caption that leaves (its right 56
    // columns lie in the leave area), with a window-restore sign and a cross.
    for (int32_t y = 0; y < LEAVE_MARK_HEIGHT; ++y)
        for (int32_t x = 0; x < LEAVE_MARK_WIDTH; ++x)
            put(x, y, x >= 16 && x < 68 && y >= 2 && y < 17 ? MARK_BUTTON : MARK_GROUND);
    // The outline lies on the button's outermost pixels: columns 16 and 67, rows 2 and 16.
    for (int32_t x = 16; x < 68; ++x) {
        put(x, 2, MARK_LINE);
        put(x, 16, MARK_LINE);
    }
    for (int32_t y = 2; y < 17; ++y) {
        put(16, y, MARK_LINE);
        put(67, y, MARK_LINE);
    }
    // Two overlapping window outlines.
    for (int32_t i = 0; i < 7; ++i) {
        // Each outline is 7 pixels square, one from (25, 5) to (31, 11) and the other from (22, 8)
        // to (28, 14).
        put(25 + i, 5, MARK_LINE);
        put(25 + i, 11, MARK_LINE);
        put(25, 5 + i, MARK_LINE);
        put(31, 5 + i, MARK_LINE);
        put(22 + i, 8, MARK_LINE);
        put(22 + i, 14, MARK_LINE);
        put(22, 8 + i, MARK_LINE);
        put(28, 8 + i, MARK_LINE);
    }
    // The cross.
    for (int32_t i = 0; i < 9; ++i) {
        // Both strokes run through (53, 9) when i is 4.
        put(49 + i, 5 + i, MARK_LINE);
        put(57 - i, 5 + i, MARK_LINE);
    }
    mark = bitmap;
    return mark;
}

bool paintFullScreenFrame(platform::HWND window)
{
    platform::BackBuffer frame;
    if (!platform::windowFrameBuffer(window, &frame))
        return false;
    platform::Surface dc(platform::Bitmap::wrap(reinterpret_cast<uint32_t*>(frame.bits), frame.width, frame.height,
                                                frame.stride));
    const int32_t w = frame.width, h = frame.height;
    const int32_t f = platform::getSystemMetrics(platform::SM_CXFRAME);
    const int32_t c = platform::getSystemMetrics(platform::SM_CYCAPTION);
    const platform::Brush black = platform::stockBrush(platform::BLACK_BRUSH);
    dc.fillRect({0, 0, f, h}, black);
    dc.fillRect({w - f, 0, w, h}, black);
    // The top strip covers border and caption together, so its height is f + c.
    dc.fillRect({f, 0, w - f, f + c}, black);
    if (auto mark = leaveMarkBitmap()) {
        platform::Surface source(mark);
        // The mark has to follow the black top strip, which would otherwise cover it. Its right
        // edge lies at w - 2 * f, one border width inside the right strip, and equal source and
        // target sizes mean it isn't scaled.
        dc.stretchBlit(w - 2 * f - LEAVE_MARK_WIDTH, 0, LEAVE_MARK_WIDTH, LEAVE_MARK_HEIGHT, source, 0, 0,
                       LEAVE_MARK_WIDTH, LEAVE_MARK_HEIGHT);
    }
    dc.fillRect({f, h - f, w - f, h + c}, black);
    return platform::presentWindowFrame(window);
}

} // namespace reader
