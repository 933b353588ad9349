// A device-context-like drawing surface over a 32-bit pixel store: the
// selected pen, brush and font, text and background colours, the raster
// mode, a clip, and the primitives with the Windows pixel rules (right and
// bottom edges excluded, a polyline leaves out its last point, in invert
// mode every covered pixel is inverted exactly once). Coordinates are
// device pixels; there is no mapping mode.
#pragma once

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/ClipRegion.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PixelTypes.h"

#include <cstdint>
#include <memory>

namespace platform {

// Raster modes (the two the callers use), background modes, pen and brush
// styles and stock objects, with the Windows numbers.
enum : int {
    R2_NOT = 6,
    R2_COPYPEN = 13,
};
enum : int {
    TRANSPARENT = 1,
    OPAQUE = 2,
};
enum : int {
    PS_SOLID = 0,
    PS_NULL = 5,
};
enum : int {
    BS_SOLID = 0,
    BS_NULL = 1,
};
enum : int {
    WHITE_BRUSH = 0,
    LTGRAY_BRUSH = 1,
    GRAY_BRUSH = 2,
    DKGRAY_BRUSH = 3,
    BLACK_BRUSH = 4,
    NULL_BRUSH = 5,
    WHITE_PEN = 6,
    BLACK_PEN = 7,
    NULL_PEN = 8,
};
// Format bits of drawText: text is always one line, from the rectangle's
// top-left corner, without prefix characters, clipped to the rectangle.
enum : uint32_t {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_SINGLELINE = 0x20,
    DT_NOPREFIX = 0x800,
};
// Results of clip operations.
enum : int {
    REGION_ERROR = 0,
    NULLREGION = 1,
    SIMPLEREGION = 2,
    COMPLEXREGION = 3,
};

// Pens and brushes are plain values: selecting one copies it, so nothing
// can dangle or leak. Only width-1 pens are drawn; other widths draw as 1.
struct Pen {
    int style = PS_SOLID;
    int width = 1;
    ColorRef color = 0;
    bool isNull() const { return style == PS_NULL; }
    bool operator==(const Pen&) const = default;
};

struct Brush {
    int style = BS_SOLID;
    ColorRef color = 0x00FFFFFF;
    bool isNull() const { return style == BS_NULL; }
    bool operator==(const Brush&) const = default;
};

Pen createPen(int style, int width, ColorRef color);
Brush createSolidBrush(ColorRef color);
// Stock pens and brushes by their numbers; an unknown number gives the
// null pen or brush.
Pen stockPen(int which);
Brush stockBrush(int which);

class Surface final {
public:
    // A surface that always draws on the given 32-bit bitmap (a window's
    // back buffer). Bitmaps cannot be selected into it.
    explicit Surface(std::shared_ptr<Bitmap> target);
    // A surface on part of a bitmap, as a child window draws into its
    // top-level window's buffer: the surface's (0, 0) is `origin` of the
    // bitmap, and only `visible` (in bitmap coordinates) can be reached.
    Surface(std::shared_ptr<Bitmap> target, PixelPoint origin, const PixelRect& visible);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // A memory surface holding a 1x1 bitmap until another is selected.
    static std::unique_ptr<Surface> createCompatible();

    // Selection answers what was selected before so that it can be put back.
    // A bitmap can be selected into memory surfaces only; a null bitmap or a
    // window surface gives null and changes nothing.
    std::shared_ptr<Bitmap> selectBitmap(std::shared_ptr<Bitmap> bitmap);
    Pen selectPen(const Pen& pen);
    Brush selectBrush(const Brush& brush);
    // Null selects the default font.
    std::shared_ptr<const Font> selectFont(std::shared_ptr<const Font> font);

    const std::shared_ptr<Bitmap>& bitmap() const;
    const Pen& pen() const;
    const Brush& brush() const;
    std::shared_ptr<const Font> font() const;

    // Each answers the previous value. setRop2 accepts R2_NOT and R2_COPYPEN
    // only (0 for anything else); setBkMode TRANSPARENT and OPAQUE (0 else).
    ColorRef setTextColor(ColorRef c);
    ColorRef setBkColor(ColorRef c);
    int setBkMode(int mode);
    int setRop2(int mode);
    ColorRef textColor() const;
    ColorRef bkColor() const;
    int bkMode() const;
    int rop2() const;

    // Clip: a copy of the region (null: no clip, the whole bitmap), then
    // intersected with rectangles. Answers the region kind.
    int selectClipRegion(const ClipRegion* region);
    int intersectClipRect(const PixelRect& r);
    // The pixels drawing can reach now (clip within the bitmap).
    const ClipRegion& effectiveClip() const;

    // Fills with the brush, whatever the raster mode (a pattern copy).
    bool fillRect(const PixelRect& r, const Brush& brush);
    // Border in the pen, inside in the brush; covers left..right-1 and
    // top..bottom-1. With the null pen the filled part is one pixel
    // narrower and lower, as on Windows.
    bool rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Lines from point to point in the pen; the last point is not drawn.
    bool polyline(const PixelPoint* points, int count);
    // The ellipse inside the box left..right-1, top..bottom-1.
    bool ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Sets one pixel in the colour whatever the raster mode; answers the
    // colour set, CLR_INVALID outside the clip.
    ColorRef setPixel(int32_t x, int32_t y, ColorRef color);
    ColorRef getPixel(int32_t x, int32_t y) const;

    // Copies width x height pixels from the source surface's bitmap at
    // (srcX, srcY); parts outside the source stay as they were.
    bool blit(int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source, int32_t srcX, int32_t srcY);
    // Copies a source rectangle onto a destination rectangle of another
    // size. Enlarging repeats pixels; shrinking combines the pixels that
    // fall on one destination pixel with AND (the default stretch mode,
    // which keeps black lines on white).
    bool stretchBlit(int32_t x, int32_t y, int32_t width, int32_t height, const Surface& source, int32_t srcX,
                     int32_t srcY, int32_t srcWidth, int32_t srcHeight);
    // Draws part of an 8-bit DIB held in memory: width x height pixels at
    // (x, y), from column srcX and from srcY counted from the bottom row of
    // the DIB whatever its row order. The bits must hold the whole DIB
    // (bitsSize checked). Answers the number of rows drawn from the DIB,
    // 0 on failure.
    int setDibBits(int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY,
                   const DibInfo& info, const uint8_t* bits, size_t bitsSize);
    // Composites a coverage mask of width x height bytes (rows stride bytes
    // apart) with its top-left corner at (x, y): level 0 leaves the pixel,
    // level v blends color over it by v / maxLevel. Inside the clip; the
    // raster mode does not apply. The mask must hold height rows.
    bool blendCoverage(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* coverage, size_t stride,
                       uint8_t maxLevel, ColorRef color);
    // Moves the pixels of scrollRect by (dx, dy); only pixels inside
    // clipRect (and the clip) change. The part of scrollRect within clipRect
    // that nothing moved into is added to *update when given.
    bool scroll(int32_t dx, int32_t dy, const PixelRect& scrollRect, const PixelRect& clipRect,
                ClipRegion* update = nullptr);

    // Text of 1252 bytes in the selected font, the top-left corner of its
    // cell at (x, y), in the text colour; in OPAQUE mode the cell is filled
    // with the background colour first. Underline and strike-out run across
    // the whole extent, blanks included. The raster mode does not apply.
    bool textOut(int32_t x, int32_t y, const char* text, int length);
    // The same inside a rectangle and clipped to it; length -1: up to the
    // NUL. Answers the height of the text, 0 on failure.
    int drawText(const char* text, int length, const PixelRect& rect, uint32_t format);
    // Sum of advances and the cell height of the selected font.
    bool textExtent(const char* text, int length, PixelSize& size) const;
    // textOut and textExtent for UTF-16 text (text in other code pages is
    // converted to it by the caller).
    bool textOut(int32_t x, int32_t y, const char16_t* text, int length);
    bool textExtent(const char16_t* text, int length, PixelSize& size) const;
    bool textMetrics(TextMetrics& metrics) const;

    struct State; // private, in the .cpp files

private:
    Surface();
    std::unique_ptr<State> s_;
};

} // namespace platform
