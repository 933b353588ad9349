// Text on a surface. Glyphs of real fonts are drawn by QPainter over the
// surface's own pixels (a QImage view, no copy) with the surface's clip;
// the background cell, underline and strike-out, and the test font's boxes
// are drawn by the surface's pixel writer.
#include "platform/gfx/Surface.h"

#include "platform/gfx/FontImpl.h"
#include "platform/gfx/SurfaceState.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <cstring>

namespace platform {

namespace {

std::shared_ptr<const Font> fontOf(const Surface::State& s)
{
    return s.font ? s.font : Font::defaultFont();
}

// A run of text as the surface draws it: 1252 bytes or UTF-16 units.
struct RunText {
    const char* narrow = nullptr;
    const char16_t* wide = nullptr;
    size_t n = 0;

    bool isBlank(size_t i) const
    {
        const uint32_t c = wide ? uint32_t(wide[i]) : uint32_t(static_cast<unsigned char>(narrow[i]));
        return c == ' ' || c == 0xA0;
    }
    QString toQString() const { return wide ? qstringFromUtf16(wide, n) : qstringFrom1252(narrow, n); }
    PixelSize extent(const Font& font) const { return wide ? font.extent(wide, n) : font.extent(narrow, n); }
};

void drawTestGlyphs(Surface::State& s, const Font::Impl& f, int64_t x, int64_t y, const RunText& text,
                    uint32_t word)
{
    int64_t adv = f.testAdvance;
    int64_t top = y + 1, bottom = y + f.metrics.ascent; // rows of the box
    for (size_t i = 0; i < text.n; ++i) {
        if (text.isBlank(i))
            continue;
        int64_t left = x + int64_t(i) * adv, right = left + adv - 1;
        if (left >= s.area.right)
            break;
        if (right <= left || bottom <= top)
            continue;
        s.fillBox(s.box(left, top, right, top + 1), word, false);
        s.fillBox(s.box(left, bottom - 1, right, bottom), word, false);
        s.fillBox(s.box(left, top, left + 1, bottom), word, false);
        s.fillBox(s.box(right - 1, top, right, bottom), word, false);
    }
}

} // namespace

struct TextPainter {
    QImage view;
    QPainter painter;
    uint64_t clipGeneration = ~uint64_t(0);
    std::shared_ptr<const Font> font;
    ColorRef color = CLR_INVALID;
};

void TextPainterDeleter::operator()(TextPainter* p) const { delete p; }

namespace {

// Glyphs through the surface's kept painter; clip, font and colour are set
// only when they changed since the last text.
void drawQtGlyphs(Surface::State& s, const std::shared_ptr<const Font>& font, int32_t x, int32_t y, const RunText& text,
                  ColorRef color)
{
    if (!s.painter) {
        Bitmap& b = *s.bitmap;
        s.painter.reset(new TextPainter);
        s.painter->view = QImage(b.bits(), b.width(), b.height(), b.strideBytes(), QImage::Format_RGB32);
        s.painter->painter.begin(&s.painter->view);
        s.painter->painter.translate(s.offX, s.offY);
    }
    TextPainter& tp = *s.painter;
    const Font::Impl& f = font->impl();
    if (tp.clipGeneration != s.clipGeneration) {
        QRegion clip;
        for (const PixelRect& r : s.effective.rects())
            clip += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        tp.painter.setClipRegion(clip);
        tp.clipGeneration = s.clipGeneration;
    }
    if (tp.font != font) {
        tp.painter.setRenderHint(QPainter::TextAntialiasing, f.antialias);
        tp.painter.setFont(*f.qfont);
        tp.font = font;
    }
    if (tp.color != color) {
        tp.painter.setPen(QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
        tp.color = color;
    }
    tp.painter.drawText(QPoint(x, y + f.metrics.ascent), text.toQString());
}

// One line of text; with `within`, also clipped to that rectangle.
bool drawRun(Surface::State& s, int32_t x, int32_t y, const RunText& text, const PixelRect* within)
{
    const size_t n = text.n;
    if (!s.drawable() || (!text.narrow && !text.wide && n))
        return false;
    std::shared_ptr<const Font> font = fontOf(s);
    const Font::Impl& f = font->impl();
    // The extent costs a layout; only the cell and the lines need it.
    bool needExtent = s.bkMode == OPAQUE || f.description.underline || f.description.strikeOut;
    PixelSize ext = needExtent ? text.extent(*font) : PixelSize{0, f.metrics.height};
    ClipRegion saved;
    if (within) {
        saved = s.effective;
        s.effective.intersect(*within);
        ++s.clipGeneration;
    }
    uint32_t word = colorToWord(s.textColor);
    if (s.bkMode == OPAQUE)
        s.fillBox(s.box(x, y, int64_t(x) + ext.cx, int64_t(y) + ext.cy), colorToWord(s.bkColor), false);
    if (n && !s.effective.isEmpty()) {
        if (f.testFont)
            drawTestGlyphs(s, f, x, y, text, word);
        else if (int64_t(x) < s.area.right && int64_t(x) + int64_t(n) * f.metrics.maxCharWidth > s.area.left &&
                 int64_t(y) < s.area.bottom && int64_t(y) + f.metrics.height > s.area.top)
            drawQtGlyphs(s, font, x, y, text, s.textColor);
    }
    int64_t baseline = int64_t(y) + f.metrics.ascent;
    if (f.description.underline) {
        int64_t top = baseline + f.underlineOffset;
        s.fillBox(s.box(x, top, int64_t(x) + ext.cx, top + f.lineWidth), word, false);
    }
    if (f.description.strikeOut) {
        int64_t top = baseline - f.strikeOutOffset;
        s.fillBox(s.box(x, top, int64_t(x) + ext.cx, top + f.lineWidth), word, false);
    }
    if (within) {
        s.effective = saved;
        ++s.clipGeneration;
    }
    return true;
}

} // namespace

bool Surface::textOut(int32_t x, int32_t y, const char* text, int length)
{
    if (length < 0)
        return false;
    return drawRun(*s_, x, y, RunText{text, nullptr, size_t(length)}, nullptr);
}

bool Surface::textOut(int32_t x, int32_t y, const char16_t* text, int length)
{
    if (length < 0)
        return false;
    return drawRun(*s_, x, y, RunText{nullptr, text, size_t(length)}, nullptr);
}

int Surface::drawText(const char* text, int length, const PixelRect& rect, uint32_t /*format*/)
{
    if (!text)
        return 0;
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (!drawRun(*s_, rect.left, rect.top, RunText{text, nullptr, n}, &rect))
        return 0;
    return fontOf(*s_)->metrics().height;
}

bool Surface::textExtent(const char* text, int length, PixelSize& size) const
{
    if (length < 0 || (!text && length))
        return false;
    size = fontOf(*s_)->extent(text, size_t(length));
    return true;
}

bool Surface::textExtent(const char16_t* text, int length, PixelSize& size) const
{
    if (length < 0 || (!text && length))
        return false;
    size = fontOf(*s_)->extent(text, size_t(length));
    return true;
}

bool Surface::textMetrics(TextMetrics& metrics) const
{
    metrics = fontOf(*s_)->metrics();
    return true;
}

} // namespace platform
