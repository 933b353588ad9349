// Text on a surface. Glyphs of real fonts are drawn by QPainter over the
// surface's own pixels (a QImage view, no copy) with the surface's clip;
// the background cell, underline and strike-out, and the test font's boxes
// are drawn by the surface's pixel writer.
#include "platform/gfx/Surface.h"

#include "platform/gfx/FontImpl.h"
#include "platform/gfx/SurfaceState.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRegion>
#include <QTextLayout>

#include <bit>
#include <cstring>
#include <string_view>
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
    // The bytes as the surface got them, which kept texts are found by.
    std::string_view bytes() const
    {
        return wide ? std::string_view(reinterpret_cast<const char*>(wide), n * sizeof(char16_t))
                    : std::string_view(narrow, n);
    }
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

// Shaped runs kept per font before the store starts again, in a table
// twice as large.
constexpr size_t SHAPED_RUNS_PER_FONT = 2048;
constexpr size_t SHAPED_SLOTS = 2 * SHAPED_RUNS_PER_FONT;

// FNV-1a over the bytes and their form; never 0, which marks a free slot.
uint64_t shapedHash(bool wide, std::string_view bytes)
{
    uint64_t h = 0xCBF29CE484222325u ^ uint64_t(wide);
    for (const char c : bytes) {
        h ^= uint8_t(c);
        h *= 0x100000001B3u;
    }
    return h | 1;
}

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

// A row of a run drawn without antialiasing: its pixels as bits, 64
// columns a word from the left of the run's bounds.
struct MaskRow {
    int32_t y;      // from the pen's point
    uint32_t first; // index of the row's first word in the mask
};

} // namespace

struct ShapedText {
    std::string bytes; // of the text as drawn, 1252 or UTF-16
    bool wide = false;
    bool byDrawText = false; // drawText draws it every time
    // Glyph positions from the pen's point on the baseline. Their font
    // engines are the shaping thread's (Qt keeps engines per thread), so
    // only that thread draws them.
    QList<QGlyphRun> runs;
    std::thread::id thread;
    // Set when every pixel the glyphs touch takes the pen's colour, as Qt
    // draws glyphs without antialiasing: the run is drawn from its mask.
    // Bits rather than spans, as a glyph's spans are mostly a pixel or two
    // and a loop per span costs more than a store per pixel.
    bool byMask = false;
    std::vector<MaskRow> rows; // with ink, top down
    std::vector<uint64_t> mask;
    uint32_t wordsPerRow = 0;
    PixelRect bounds; // of the ink, from the pen's point
};

namespace {

// The pixels of a run drawn without antialiasing, as a mask; false when a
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
    constexpr uint32_t INK = 0xFFFFFFFFu, PAPER = 0xFF000000u;
    PixelRect ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}; // in the image
    for (int y = 0; y < image.height(); ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == PAPER)
                continue;
            if (row[x] != INK)
                return false; // blended
            if (x == 0 || x == image.width() - 1 || y == 0 || y == image.height() - 1)
                return false;
            ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                   std::max(ink.bottom, y + 1)};
        }
    }
    shaped.byMask = true;
    if (ink.left > ink.right) {
        shaped.bounds = {0, 0, 0, 0};
        return true;
    }
    shaped.bounds = {ink.left - pad, ink.top - pad, ink.right - pad, ink.bottom - pad};
    shaped.wordsPerRow = uint32_t(ink.right - ink.left + 63) / 64;
    for (int y = ink.top; y < ink.bottom; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        const size_t first = shaped.mask.size();
        shaped.mask.resize(first + shaped.wordsPerRow, 0);
        bool any = false;
        for (int x = ink.left; x < ink.right; ++x)
            if (row[x] == INK) {
                const int bit = x - ink.left;
                shaped.mask[first + size_t(bit / 64)] |= uint64_t(1) << (bit % 64);
                any = true;
            }
        if (any)
            shaped.rows.push_back({y - pad, uint32_t(first)});
        else
            shaped.mask.resize(first);
    }
    return true;
}

// The text as drawText shapes it; null for text that drawText would lay
// out otherwise than one left-to-right line.
std::shared_ptr<ShapedText> shape(const Font::Impl& f, const QString& text)
{
    if (text.isEmpty() || !plainLineText(text))
        return nullptr;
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
        shaped->byMask = false;
        shaped->rows.clear();
        shaped->mask.clear();
    }
    if (shaped->byMask)
        shaped->runs.clear();
    return shaped;
}

// The text shaped once per font, found again by its bytes: a page draws the
// same words on every paint. Null where drawText must draw: text shape()
// refuses (kept as such, so it is not tried again), or glyphs large enough
// to be filled as outlines.
std::shared_ptr<const ShapedText> shapedRuns(const Font::Impl& f, const RunText& text, QString& string)
{
    if (text.n == 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(f.shapedLock);
    if (f.shapedPixelSize < 0)
        f.shapedPixelSize = QFontInfo(*f.qfont).pixelSize();
    if (f.shapedPixelSize >= 64)
        return nullptr;
    const bool wide = text.wide != nullptr;
    const std::string_view bytes = text.bytes();
    const uint64_t hash = shapedHash(wide, bytes);
    if (f.shaped.empty())
        f.shaped.resize(SHAPED_SLOTS);
    size_t i = size_t(hash) & (SHAPED_SLOTS - 1);
    for (; f.shaped[i].hash; i = (i + 1) & (SHAPED_SLOTS - 1)) {
        const ShapedSlot& slot = f.shaped[i];
        if (slot.hash == hash && slot.text->wide == wide && slot.text->bytes == bytes)
            return slot.text->byDrawText ? nullptr : slot.text;
    }
    string = text.toQString();
    std::shared_ptr<ShapedText> kept = shape(f, string);
    const bool byDrawText = !kept;
    if (byDrawText) {
        kept = std::make_shared<ShapedText>();
        kept->byDrawText = true;
    }
    kept->bytes.assign(bytes);
    kept->wide = wide;
    if (f.shapedCount >= SHAPED_RUNS_PER_FONT) {
        f.shaped.assign(SHAPED_SLOTS, ShapedSlot{});
        f.shapedCount = 0;
        i = size_t(hash) & (SHAPED_SLOTS - 1);
    }
    // i is the free slot the search ended on (or the first, after a clear).
    f.shaped[i] = {hash, kept};
    ++f.shapedCount;
    if (byDrawText)
        return nullptr;
    return kept;
}

// A run drawn from its mask in one colour, within the clip.
void drawMask(Surface::State& s, const ShapedText& shaped, int32_t x, int32_t y, uint32_t word)
{
    const PixelRect& b = shaped.bounds;
    const int64_t left = int64_t(x) + b.left; // the column of bit 0
    const int64_t width = b.right - b.left;
    const PixelRect box = s.box(left, int64_t(y) + b.top, left + width, int64_t(y) + b.bottom);
    for (const PixelRect& c : s.effective.rects()) {
        const PixelRect visible = box.intersected(c);
        if (visible.isEmpty())
            continue;
        // The columns of the mask inside this rectangle.
        const int64_t from = visible.left - left, to = visible.right - left;
        const bool whole = from == 0 && to == width;
        for (const MaskRow& r : shaped.rows) {
            const int64_t row = int64_t(y) + r.y;
            if (row < visible.top || row >= visible.bottom)
                continue;
            // At the mask's column `from`: bit 0 may lie left of the bitmap,
            // where no pointer may point.
            uint32_t* p = s.row(int32_t(row)) + visible.left;
            for (uint32_t k = 0; k < shaped.wordsPerRow; ++k) {
                uint64_t bits = shaped.mask[r.first + k];
                const int64_t lo = from - 64 * int64_t(k), hi = to - 64 * int64_t(k);
                if (!whole) {
                    if (hi <= 0 || lo >= 64)
                        continue;
                    if (lo > 0)
                        bits &= ~uint64_t(0) << lo;
                    if (hi < 64)
                        bits &= (uint64_t(1) << hi) - 1;
                }
                // Every bit left is at or past `from`.
                const int64_t base = 64 * int64_t(k) - from;
                while (bits) {
                    p[base + std::countr_zero(bits)] = word;
                    bits &= bits - 1;
                }
            }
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
    QString string;
    const std::shared_ptr<const ShapedText> shaped = shapedRuns(font->impl(), text, string);
    if (shaped && shaped->byMask) {
        drawMask(s, *shaped, x, y, colorToWord(color));
        return;
    }
    if (string.isEmpty())
        string = text.toQString();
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
