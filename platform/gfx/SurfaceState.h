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
    // The surface's coordinates are the bitmap's moved by (offX, offY): a
    // child window draws at its client origin in its top-level buffer.
    int32_t offX = 0;
    int32_t offY = 0;
    // What of the bitmap the surface may reach, in surface coordinates.
    PixelRect area;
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
    // Rectangles from 64-bit edges, clamped just past the area so that edge
    // arithmetic on far-away coordinates cannot overflow.
    PixelRect box(int64_t left, int64_t top, int64_t right, int64_t bottom) const;
    uint32_t* row(int32_t y) { return bitmap->row32(y + offY) + offX; }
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

} // namespace platform
