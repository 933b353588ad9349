// The root element of a reader window and the only drawing surface of the
// reader: it owns the window's drawing target while drawing, double-buffers
// paints, caches pen, brush and text colours and up to 20 realised fonts,
// resolves a font spec through the window's font-name table to a system
// font or a bitmap font, and draws text, lines, rectangles, circles,
// zigzags and GIF/BMP pictures. Drawing happens only between beginDraw and
// endDraw (paint makes such a bracket).
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/font/BitmapFont.h"
#include "foundation/text/CodePage.h"
#include "foundation/ui/WindowElement.h"
#include "foundation/ui/WordWidthTable.h"

#include "platform/WindowTypes.h"
#include "platform/gfx/Surface.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {

class ImageDecoder;

enum FontFlag : uint8_t {
    FONT_BOLD = 0x01,
    FONT_ITALIC = 0x02,
    FONT_UNDERLINE = 0x04,
    FONT_STRIKE_OUT = 0x08,
    FONT_SHIFT_MASK = 0xF0,
    FONT_SUPERSCRIPT = 0x60,
    FONT_SUBSCRIPT = 0x70,
    FONT_UI = 0x30, // interface text: no shift
};

struct FontSpec {
    int8_t size = -1; // the font height in pixels, signed as for system fonts
    uint8_t flags = 0;
    uint8_t fontIndex = 1;
    bool equals(const FontSpec& o) const { return size == o.size && flags == o.flags && fontIndex == o.fontIndex; }
};

// The window controller's font-name table as the canvas reads it. Entry 1
// is the fallback whenever another entry cannot be used.
class FontNameTable {
public:
    virtual ~FontNameTable() = default;
    // False when the table has no such entry. For a system font the name is
    // its face (1252), for a bitmap font the path of its file.
    virtual bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const = 0;
    virtual bool clearTypeEnabled() const = 0;
};

// A saved screen area.
struct OffscreenBitmap {
    std::unique_ptr<platform::Surface> surface;
    std::shared_ptr<platform::Bitmap> bitmap;
    void release();
};

class Canvas;

// A decoded picture kept as a device bitmap for repeated blits, with an
// optional shrunken copy.
class ImageBitmap {
public:
    explicit ImageBitmap(Canvas* canvas = nullptr) : canvas_(canvas) {}
    ~ImageBitmap();
    ImageBitmap(const ImageBitmap&) = delete;
    ImageBitmap& operator=(const ImageBitmap&) = delete;

    // Decodes the decoder's image into a bitmap of its size; nothing when
    // the decoder holds no valid image or decoding fails. The decoder's
    // output is reset.
    void load(ImageDecoder& decoder);
    // A shrunken copy of the target size; null when the image is smaller
    // than the target in either dimension (draw from image() then).
    platform::Surface* scaleTo(const Size& imageSize, const Size& targetSize);
    void release();
    void releaseScaled();

    platform::Surface* image() const { return image_.get(); }
    platform::Surface* scaled() const { return scaled_.get(); }
    int32_t imageHeight() const { return height_; }

private:
    static void rowCallback(void* self, const uint8_t* row, uint32_t bytes, int32_t y, const uint8_t* greyMap);
    void putRow(const uint8_t* row, uint32_t bytes, int32_t y);

    [[maybe_unused]] Canvas* canvas_ = nullptr;
    std::unique_ptr<platform::Surface> image_;
    std::unique_ptr<platform::Surface> scaled_;
    int32_t height_ = 0;
    int32_t width_ = 0;
    // While loading: the one-row palette picture each row passes through.
    platform::DibInfo* rowInfo_ = nullptr;
    std::vector<uint8_t> rowBits_;
};

class Canvas : public ContainerElement {
public:
    static constexpr uint32_t NOT_SET = 0xFE000000;
    static constexpr int FONT_CACHE_SIZE = 20;
    static constexpr uintptr_t PROGRAM_CURSOR_RESOURCE = 195;

    explicit Canvas(const FontNameTable* controller);
    ~Canvas() override;

    // Element side.
    void paint(const Rect* dirty) override;
    void captureChild(WindowElement* child, bool notify) override;
    void releaseChild(WindowElement* child, bool notify) override;
    bool hitTest(const Point& p) override { return ContainerElement::hitTest(p); }
    Rect& arrange(Rect& out, const Rect& available) override { return ContainerElement::arrange(out, available); }

    void setWindow(platform::HWND window) { window_ = window; }
    platform::HWND window() const { return window_; }
    // Invalidates without erasing; null for the whole client area.
    void invalidate(const Rect* rect);

    // Brackets. Outside a paint the window's back buffer is drawn on and
    // shown when the outermost bracket ends.
    void beginDraw();
    void endDraw();
    // A bracket for measuring text (fonts selected, nothing drawn): when it
    // is the outermost one, the window is not shown again at its end unless
    // a drawing bracket opened inside it. Ended by endDraw.
    void beginMeasure();
    // Inside the window's paint bracket (after the window system's
    // beginPaint): the paint target, a buffer as large as the window when
    // double buffering, copied to the window within the paint rectangle.
    void beginPaint(const platform::PAINTSTRUCT& paint);
    void endPaint();
    int32_t drawDepth() const { return drawDepth_; }
    bool doubleBuffered() const { return doubleBuffer_; }
    // The surface drawn on now; null outside a bracket.
    platform::Surface* surface() const { return dc_; }

    void clipTo(const Rect& r);
    void resetClip();

    void setPenColor(Color c);
    void setFillColor(Color c);
    void setTextColor(Color c);
    Color penColor() const { return penColor_; }
    Color fillColor() const { return fillColor_; }
    Color textColor() const { return textColor_; }
    void selectPen();
    void selectBrush();
    void restoreGdiObjects();
    // Odd values invert, even ones copy; answers the previous value.
    int32_t setInvertMode(int32_t mode);
    // How many pens and brushes were made since the canvas was created.
    uint32_t pensCreated() const { return pensCreated_; }
    uint32_t brushesCreated() const { return brushesCreated_; }

    void drawLine(const Point& from, const Point& to);
    // One polyline through the points, both ends drawn, every pixel once.
    void drawPolyline(const Point* points, size_t count);
    void drawRect(const Rect& r, bool filled);
    void drawCircle(const Point& centre, int32_t radius, bool filled);
    void drawZigzag(const Rect& r, bool vertical, bool startDown, bool phaseFromPosition);
    void scroll(const Rect& r, const Point& offset);

    void setFont(const FontSpec& spec);
    void setUiFont(uint8_t fontIndex, int8_t size);
    const FontSpec& font() const { return font_; }
    void realizeFont();
    void drawText(const char* text, size_t length, const Point& at);
    void drawUnderline(const Point& at, int32_t width);
    Size textExtent(const char* text, size_t length);
    // Text of a code page: 65001 goes to the font as UTF-16 (to a bitmap
    // font as its 1252 bytes, one per unit); other pages as their bytes.
    void drawText(const char* text, size_t length, const Point& at, int32_t codePage);
    Size textExtent(const char* text, size_t length, int32_t codePage)
    {
        // Most words a page is made of: bytes of a one-byte page in a face
        // whose widths add up, summed here without the layers below.
        int32_t width = 0;
        if (codePage != CODE_PAGE_UTF8 && length != 1 && fontReady_ && currentEntry_ &&
            platform::Font::sumOfAdvances(currentEntry_->advances, text, length, width))
            return {width, metrics_.height};
        return codePageTextExtent(text, length, codePage);
    }
    int32_t ascent();
    int32_t descent();
    int32_t pixelSize() const { return font_.size; }
    void releaseFonts(uint8_t fontIndex);
    // Whether the realised font is a bitmap font.
    bool usingBitmapFont() const { return usingBitmapFont_; }
    BitmapFont& bitmapFont() { return bitmapFont_; }
    // The system font realised now (null for a bitmap font or none).
    const std::shared_ptr<const platform::Font>& systemFont() const { return currentFont_; }

    // False, with nothing drawn, when the data is not a usable picture, it
    // fails to decode, or memory runs out.
    bool drawImage(const Rect& dest, const Rect& clip, const uint8_t* data, size_t length);
    void blit(const ImageBitmap& image, const Rect& source, const Rect& dest);
    void stretchBlit(const ImageBitmap& image, const Rect& source, const Rect& dest);
    void saveUnder(OffscreenBitmap& saved, const Rect& r);
    // True when nothing was restored or the copy failed.
    bool restoreUnder(OffscreenBitmap& saved, const Rect& r);

    // 0 arrow, 1 the program's hand cursor, 2 the I-beam.
    void setCursor(int32_t id);

private:
    struct FontCacheEntry {
        std::shared_ptr<const platform::Font> font;
        int8_t size = 0;
        uint8_t flags = 0;
        uint8_t fontIndex = 0;
        uint32_t lastUse = 0;
        // The widths of single bytes measured in this font (-1: not yet).
        std::unique_ptr<int32_t[]> byteWidths;
        uint64_t serial = 0; // names the font in the word tables
        bool testFont = false;
        // The font's widths that add up (Font::advances), asked for once.
        const int32_t* advances = nullptr;
        bool advancesAsked = false;
    };
    // Words' widths in one font: short words, and long ones (the pieces of
    // words cut across lines are measured again and again too).
    using ShortWordWidths = WordWidthTable<22, 10>;
    using LongWordWidths = WordWidthTable<127, 10>;
    Size systemTextExtent(const char* text, size_t length);
    Size codePageTextExtent(const char* text, size_t length, int32_t codePage);
    // Whether words are kept for the font in force, and the width kept.
    bool keepsWords() const { return currentEntry_ && !currentEntry_->testFont; }
    bool keptWidth(const char* text, size_t length, bool utf8, int32_t& width) const;
    void keepWidth(const char* text, size_t length, bool utf8, int32_t width);
    std::shared_ptr<const platform::Font> createFont();
    bool tableEntry(uint32_t index, bool& isBitmapFont, std::string& name) const;
    void selectFontObject(const std::shared_ptr<const platform::Font>& font);
    void setBrushObject(const platform::Brush& brush);
    // The clip every clipTo starts from: the update region, and the paint
    // rectangle when painting straight into the window.
    void selectBaseClip();
    void drawEndPoint(const Point& p);
    // Composites the glyph buffer (levels 0..levelCount) in the text colour.
    void compositeGlyphs();
    bool prepareGlyphBuffer(int32_t left, int32_t top, int32_t width, int32_t height);

    const FontNameTable* controller_;
    int32_t baselineShift_ = 0;
    int32_t drawDepth_ = 0;
    bool present_ = false; // the outermost bracket shows the window at its end
    int32_t invertMode_ = 0;
    platform::TextMetrics metrics_;
    FontCacheEntry fontCache_[FONT_CACHE_SIZE];
    uint32_t useCounter_ = 0xFFFFFFFFu;
    uint64_t fontSerial_ = 0;
    ShortWordWidths shortWords_;
    LongWordWidths longWords_;

    platform::Surface* dc_ = nullptr;
    platform::Surface* paintDc_ = nullptr;
    std::unique_ptr<platform::Surface> ownDc_;     // the window's buffer, outside a paint
    std::unique_ptr<platform::Surface> memoryDc_;  // the paint buffer's surface
    std::unique_ptr<platform::Surface> windowDc_;  // the real paint target while double buffering
    platform::HWND window_ = nullptr;
    std::optional<platform::ClipRegion> updateRegion_;

    FontSpec font_;
    bool lineStyle_ = false;
    Color fillColor_{NOT_SET};
    Color penColor_{NOT_SET};
    Color textColor_{NOT_SET};
    std::optional<platform::Pen> savedPen_;
    std::optional<platform::Brush> savedBrush_;
    std::optional<std::shared_ptr<const platform::Font>> savedFont_;
    bool brushReady_ = false;
    bool penReady_ = false;
    bool fontReady_ = false;
    // The font realised is the one asked for, with no fallback taken.
    bool fontAsAsked_ = false;
    std::shared_ptr<const platform::Font> currentFont_;
    FontCacheEntry* currentEntry_ = nullptr;
    bool usingBitmapFont_ = false;

    int32_t glyphOriginX_ = 0;
    int32_t glyphOriginY_ = 0;
    int32_t glyphWidth_ = 0;
    int32_t glyphHeight_ = 0;
    std::vector<uint8_t> glyphBuffer_;
    BitmapFont bitmapFont_;
    uint8_t bitmapFontIndex_ = 0;
    int32_t bitmapFontDepth_ = 8;

    bool doubleBuffer_ = true;
    std::shared_ptr<platform::Bitmap> paintBitmap_;
    platform::RECT paintRect_{};
    std::optional<int32_t> cursorId_;
    uint32_t pensCreated_ = 0;
    uint32_t brushesCreated_ = 0;
};

} // namespace foundation
