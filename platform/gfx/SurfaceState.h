// Private to the surface's own source files: its state and the pixel
// writers every primitive goes through, so that clipping and the raster
// mode are applied in one place.
#pragma once

#include "platform/gfx/Surface.h"

#include <optional>
#include <vector>

namespace platform {

// Qt's painter for text, kept while the surface draws on one bitmap so that
// a page of words does not start a painter per word (SurfaceText.cpp).
struct TextPainter;
struct TextPainterDeleter {
    void operator()(TextPainter* p) const;
};

struct Surface::State {
    std::shared_ptr<Bitmap> bitmap;
    bool memory = false; // bitmaps can be selected
    Pen pen;             // black, width 1
    Brush brush;         // white
    std::shared_ptr<const Font> font;
    ColorRef textColor = 0;
    ColorRef bkColor = 0x00FFFFFF;
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    std::optional<ClipRegion> clip; // none: the whole bitmap
    ClipRegion effective;           // clip within the bitmap
    uint64_t clipGeneration = 0;    // bumped whenever `effective` changes
    std::unique_ptr<TextPainter, TextPainterDeleter> painter;

    void updateEffective();
    bool drawable() const { return bitmap && bitmap->bitsPerPixel() == 32; }

    // Writes the word (or inverts, when invert) over a rectangle within the
    // clip. Rectangles may lie partly or wholly outside.
    void fillBox(const PixelRect& r, uint32_t word, bool invert);
    void span(int32_t y, int32_t x0, int32_t x1, uint32_t word, bool invert)
    {
        fillBox({x0, y, x1, y + 1}, word, invert);
    }
    bool plot(int32_t x, int32_t y, uint32_t word, bool invert);
    bool visible(int32_t x, int32_t y) const { return effective.contains(x, y); }
    // The pen's paint under the raster mode: false when it draws nothing.
    bool penPaint(uint32_t& word, bool& invert) const;
    bool brushPaint(uint32_t& word, bool& invert) const;
};

// Rectangles from 64-bit edges, clamped just past the bitmap so that edge
// arithmetic on far-away coordinates cannot overflow.
PixelRect clampedRect(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t width, int32_t height);

} // namespace platform
