// Text on a surface. Glyphs of real fonts are drawn by QPainter over the
// surface's own pixels (a QImage view, no copy) with the surface's clip;
// the background cell, underline and strike-out, and the test font's boxes
// are drawn by the surface's pixel writer.
#include "platform/gfx/Surface.h"

#include "platform/gfx/FontImpl.h"
#include "platform/gfx/SurfaceState.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>

#include <cstring>
#include <thread>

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

namespace {

// Shaped runs kept per font before the store starts again.
constexpr qsizetype SHAPED_RUNS_PER_FONT = 2048;

// Characters a single left-to-right line shapes alike in a text layout and
// in QPainter::drawText: no controls, line or paragraph separators, tabs,
// right-to-left scripts or direction marks (so an automatic direction is
// left to right too).
bool plainLineText(const QString& text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool plain = (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x0590) || (c >= 0x2010 && c <= 0x2027) ||
                           (c >= 0x2030 && c <= 0x205E) || (c >= 0x20A0 && c <= 0x20CF) ||
                           (c >= 0x2100 && c <= 0x214F);
        if (!plain)
            return false;
    }
    return true;
}

// A row of pixels of a run drawn without antialiasing, from the cell's
// top-left corner.
struct MaskSpan {
    int32_t y, left, right;
};

} // namespace

struct ShapedText {
    // Glyph positions from the pen's point on the baseline. Their font
    // engines are the shaping thread's (Qt keeps engines per thread), so
    // only that thread draws them.
    QList<QGlyphRun> runs;
    std::thread::id thread;
    // Set when every pixel the glyphs touch takes the pen's colour, as Qt
    // draws glyphs without antialiasing: the run is drawn from its spans.
    bool bySpans = false;
    std::vector<MaskSpan> spans;
    PixelRect bounds; // of the spans
};

namespace {

// The pixels of a run drawn without antialiasing, as spans; false when a
// glyph blends (a colour or antialiased glyph) or reaches the margin.
bool maskOf(const Font::Impl& f, const QString& text, ShapedText& shaped)
{
    const int32_t pad = std::max<int32_t>(8, f.metrics.height);
    const int64_t width = int64_t(f.qmetrics->horizontalAdvance(text)) + 2 * pad;
    const int64_t height = int64_t(f.metrics.height) + 2 * pad;
    if (width > 8192 || height > 1024 || width <= 0)
        return false;
    QImage image(int(width), int(height), QImage::Format_RGB32);
    image.fill(0xFF000000u);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setPen(QColor(255, 255, 255));
        for (const QGlyphRun& run : shaped.runs)
            painter.drawGlyphRun(QPointF(pad, pad + f.metrics.ascent), run);
    }
    PixelRect bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < image.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (row[x] == 0xFF000000u) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && row[x] == 0xFFFFFFFFu)
                ++x;
            if (x == start)
                return false; // neither ink nor paper: blended
            if (start == 0 || x == image.width() || y == 0 || y == image.height() - 1)
                return false;
            shaped.spans.push_back({y - pad, start - pad, x - pad});
            bounds = {std::min(bounds.left, start - pad), std::min(bounds.top, y - pad),
                      std::max(bounds.right, x - pad), std::max(bounds.bottom, y - pad + 1)};
        }
    }
    shaped.bounds = shaped.spans.empty() ? PixelRect{0, 0, 0, 0} : bounds;
    shaped.bySpans = true;
    return true;
}

// The text as drawText shapes it, shaped once per font: a page draws the
// same words on every paint. Null where drawText must draw: other text,
// or glyphs large enough to be filled as outlines.
std::shared_ptr<const ShapedText> shapedRuns(const Font::Impl& f, const QString& text)
{
    if (text.isEmpty() || !plainLineText(text))
        return nullptr;
    std::lock_guard<std::mutex> lock(f.shapedLock);
    if (f.shapedPixelSize < 0)
        f.shapedPixelSize = QFontInfo(*f.qfont).pixelSize();
    if (f.shapedPixelSize >= 64)
        return nullptr;
    const auto found = f.shaped.constFind(text);
    if (found != f.shaped.constEnd())
        return *found;
    QTextLayout layout(text, *f.qfont);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid() || layout.lineCount() != 1)
        return nullptr;
    auto shaped = std::make_shared<ShapedText>();
    shaped->runs = layout.glyphRuns();
    const qreal baseline = line.y() + line.ascent();
    for (QGlyphRun& run : shaped->runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.ry() -= baseline;
        run.setPositions(positions);
    }
    shaped->thread = std::this_thread::get_id();
    if (!f.antialias && !maskOf(f, text, *shaped)) {
        shaped->bySpans = false;
        shaped->spans.clear();
    }
    if (shaped->bySpans)
        shaped->runs.clear();
    if (f.shaped.size() >= SHAPED_RUNS_PER_FONT)
        f.shaped.clear();
    f.shaped.insert(text, shaped);
    return shaped;
}

// A run drawn from its spans in one colour, within the clip.
void drawSpans(Surface::State& s, const ShapedText& shaped, int32_t x, int32_t y, uint32_t word)
{
    const PixelRect& b = shaped.bounds;
    const PixelRect box = s.box(int64_t(x) + b.left, int64_t(y) + b.top, int64_t(x) + b.right, int64_t(y) + b.bottom);
    for (const PixelRect& c : s.effective.rects()) {
        const PixelRect visible = box.intersected(c);
        if (visible.isEmpty())
            continue;
        if (visible.left == box.left && visible.top == box.top && visible.right == box.right &&
            visible.bottom == box.bottom && int64_t(box.left) == int64_t(x) + b.left &&
            int64_t(box.top) == int64_t(y) + b.top && int64_t(box.right) == int64_t(x) + b.right &&
            int64_t(box.bottom) == int64_t(y) + b.bottom) {
            // Wholly inside this rectangle (the common case): no clipping.
            for (const MaskSpan& span : shaped.spans) {
                uint32_t* p = s.row(y + span.y) + x;
                std::fill(p + span.left, p + span.right, word);
            }
            continue;
        }
        for (const MaskSpan& span : shaped.spans) {
            const int64_t row = int64_t(y) + span.y;
            if (row < visible.top || row >= visible.bottom)
                continue;
            const int64_t left = std::max<int64_t>(int64_t(x) + span.left, visible.left);
            const int64_t right = std::min<int64_t>(int64_t(x) + span.right, visible.right);
            if (left >= right)
                continue;
            uint32_t* p = s.row(int32_t(row));
            std::fill(p + left, p + right, word);
        }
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
    const QString string = text.toQString();
    const std::shared_ptr<const ShapedText> shaped = shapedRuns(font->impl(), string);
    if (shaped && shaped->bySpans) {
        drawSpans(s, *shaped, x, y, colorToWord(color));
        return;
    }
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
    // Text of no right-to-left character runs left to right either way.
    if (shaped && shaped->thread == std::this_thread::get_id() && tp.painter.layoutDirection() != Qt::RightToLeft) {
        const QPointF pen(x, y + f.metrics.ascent);
        for (const QGlyphRun& run : shaped->runs)
            tp.painter.drawGlyphRun(pen, run);
    } else {
        tp.painter.drawText(QPoint(x, y + f.metrics.ascent), string);
    }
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
