// Fonts through Qt. Heights keep the Windows sign rule: negative is the em
// height, positive the cell height, which is found by trying em sizes.
// Advances are hinted to whole pixels and kerning is off, so extents are
// whole sums of advances as on Windows; a text of characters the face's
// layout tables never act on is measured as that sum, without shaping. Underline and strike-out are not
// left to Qt: the surface draws them across the whole extent, blanks too.
#include "platform/gfx/Font.h"

#include "platform/system/CaseFold.h"
#include "platform/system/Text.h"
#include "platform/gfx/FontImpl.h"
#include "platform/gfx/FontLookups.h"
#include "platform/gfx/GuiApplication.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::atomic<bool> testFontForAll{false};
std::atomic<bool> smoothing{false};

struct Alias {
    const char* windowsFace;
    const char* installedFace;
};

// Metric-compatible faces where they exist, else a broad sans face.
const Alias ALIASES[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courrier New", "Liberation Mono"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
};
constexpr char FALLBACK_FACE[] = "Liberation Sans";

// Faces are compared as Windows does, without regard to case.
bool sameFace(std::string_view a, std::string_view b) { return equalsNoCaseAnsi(a, b); }

std::string faceOf(const FontDescription& d)
{
    size_t n = 0;
    while (n < FACE_NAME_BYTES - 1 && d.faceName[n])
        ++n;
    return std::string(d.faceName, n);
}

constexpr int32_t MAX_PIXELS = 1000;
constexpr int32_t DEFAULT_CELL = 16;

// The cell asked for (height >= 0) or the em height (negative), limited to
// what can be drawn.
int32_t clampedSize(int64_t v) { return int32_t(std::clamp<int64_t>(v, 1, MAX_PIXELS)); }

void fillTestFont(Font::Impl& f)
{
    int64_t h = f.description.height;
    int32_t cell = clampedSize(h < 0 ? -h : h > 0 ? h : DEFAULT_CELL);
    TextMetrics& m = f.metrics;
    m.height = cell;
    m.ascent = (cell * 13 + 8) / 16;
    m.descent = cell - m.ascent;
    m.internalLeading = 0;
    m.externalLeading = 0;
    f.testAdvance = std::max(1, cell / 2);
    f.testMaxLength = INT32_MAX / size_t(f.testAdvance);
    m.aveCharWidth = f.testAdvance;
    m.maxCharWidth = f.testAdvance;
    f.underlineOffset = m.descent >= 2 ? 1 : 0;
    f.strikeOutOffset = m.ascent / 2;
    f.lineWidth = 1;
    f.family = TEST_FONT_FACE;
}

int32_t cellAt(QFont font, int32_t em)
{
    font.setPixelSize(em);
    QFontMetrics m(font);
    return m.ascent() + m.descent();
}

void fillQtFont(Font::Impl& f)
{
    const FontDescription& d = f.description;
    f.family = resolveFontFamily(faceOf(d));
    QFont q(QString::fromStdString(f.family));
    q.setStyleStrategy(f.antialias ? QFont::PreferAntialias : QFont::NoAntialias);
    q.setHintingPreference(QFont::PreferFullHinting);
    q.setKerning(false);
    q.setWeight(QFont::Weight(std::clamp(d.weight == FW_DONTCARE ? FW_NORMAL : d.weight, 1, 1000)));
    q.setItalic(d.italic);
    int32_t em;
    if (d.height < 0) {
        em = clampedSize(-int64_t(d.height));
    } else {
        int32_t cell = clampedSize(d.height > 0 ? d.height : DEFAULT_CELL);
        QFont probe = q;
        probe.setPixelSize(MAX_PIXELS);
        QFontMetricsF pm(probe);
        double perEm = (pm.ascent() + pm.descent()) / MAX_PIXELS;
        em = clampedSize(perEm > 0 ? int64_t(cell / perEm + 0.5) : cell);
        while (em > 1 && cellAt(q, em) > cell)
            --em;
        while (em < MAX_PIXELS && cellAt(q, em + 1) <= cell)
            ++em;
    }
    q.setPixelSize(em);
    f.qfont = q;
    f.qmetrics.emplace(q);
    const QFontMetrics& qm = *f.qmetrics;
    TextMetrics& m = f.metrics;
    m.ascent = qm.ascent();
    m.descent = qm.descent();
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - em);
    m.externalLeading = std::max(0, qm.leading());
    m.aveCharWidth = qm.averageCharWidth();
    m.maxCharWidth = qm.maxWidth();
    f.lineWidth = std::max(1, qm.lineWidth());
    // Keep both lines inside the cell.
    f.underlineOffset = std::clamp(qm.underlinePos(), 0, std::max(0, m.descent - f.lineWidth));
    f.strikeOutOffset = std::clamp(qm.strikeOutPos(), 0, m.ascent);
}

// The features the shaper applies to left-to-right text of its own accord
// (kerning is off).
constexpr uint32_t APPLIED_FEATURES[] = {
    fontTag("abvm"), fontTag("blwm"), fontTag("ccmp"), fontTag("locl"), fontTag("mark"), fontTag("mkmk"),
    fontTag("rlig"), fontTag("calt"), fontTag("clig"), fontTag("curs"), fontTag("dist"), fontTag("liga"),
    fontTag("rclt"), fontTag("rvrn"), fontTag("ltra"), fontTag("ltrm"),
};

// A character shaped alone the same as among others: a letter, digit,
// punctuation, symbol or space, not a control, format character or mark.
bool standsAlone(QChar c)
{
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

// Fills f.advances: -1 everywhere unless the face is one whose widths add
// up, then each character's own width where no lookup of its layout tables
// starts at its glyph and the face itself has the glyph (else another font
// stands in).
void makeAdvances(const Font::Impl& f)
{
    f.advances.fill(-1);
    if (f.testFont || !f.qfont || !f.qmetrics || f.qfont->kerning())
        return;
    const QRawFont raw = QRawFont::fromFont(*f.qfont);
    if (!raw.isValid())
        return;
    // Faces shaped by their own state machines are left to the shaper.
    for (const char* tag : {"morx", "mort", "kerx", "trak"})
        if (!raw.fontTable(tag).isEmpty())
            return;
    GlyphSet starts;
    for (const char* tag : {"GSUB", "GPOS"}) {
        const QByteArray table = raw.fontTable(tag);
        if (!addLookupStarts(reinterpret_cast<const uint8_t*>(table.constData()), size_t(table.size()),
                             tag[1] == 'P', APPLIED_FEATURES, std::size(APPLIED_FEATURES), starts))
            return;
    }
    std::array<int32_t, 256> widths;
    widths.fill(-1);
    // The characters' glyphs in one call: each is one unit, one glyph.
    QString candidates;
    uint8_t bytes[256];
    for (uint32_t b = 0; b < 256; ++b) {
        const QChar c(cp1252ToUnicode(uint8_t(b)));
        if (!standsAlone(c))
            continue;
        bytes[candidates.size()] = uint8_t(b);
        candidates += c;
    }
    const QList<quint32> glyphs = raw.glyphIndexesForString(candidates);
    if (glyphs.size() != candidates.size())
        return;
    QString all;
    int64_t sum = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (glyphs[i] == 0 || glyphs[i] > 0xFFFF || starts.has(uint16_t(glyphs[i])))
            continue;
        // A glyph no lookup starts at is as wide alone as the shaper makes it.
        const uint8_t b = bytes[i];
        widths[b] = f.qmetrics->horizontalAdvance(candidates[i]);
        all += candidates[i];
        sum += widths[b];
    }
    // Advances of a fraction of a pixel would be summed before rounding.
    QString back = all;
    std::reverse(back.begin(), back.end());
    if (all.isEmpty() || f.qmetrics->horizontalAdvance(all + back) != 2 * sum)
        return;
    f.advances = widths;
}

// The tables made so far by Qt's key of the font asked for: every canvas
// realises its own fonts, and making a table asks Qt for 256 advances and
// reads the face's layout tables.
struct KnownAdvances {
    std::mutex lock;
    std::map<std::string, std::array<int32_t, 256>> byKey;
};

KnownAdvances& knownAdvances()
{
    static KnownAdvances* known = new KnownAdvances;
    return *known;
}

void makeAdvancesOnce(const Font::Impl& f)
{
    // Sizes and styles a reader goes through are few; the bound is for a
    // caller that makes fonts without end.
    constexpr size_t MOST_KNOWN = 256;
    const std::string key = f.qfont ? f.qfont->key().toStdString() : std::string();
    KnownAdvances& known = knownAdvances();
    bool found = false;
    if (!key.empty()) {
        std::lock_guard<std::mutex> hold(known.lock);
        if (auto it = known.byKey.find(key); it != known.byKey.end()) {
            f.advances = it->second;
            found = true;
        }
    }
    if (!found) {
        makeAdvances(f);
        if (!key.empty()) {
            std::lock_guard<std::mutex> hold(known.lock);
            if (known.byKey.size() >= MOST_KNOWN)
                known.byKey.clear();
            known.byKey.emplace(key, f.advances);
        }
    }
    f.advancesReady.store(true, std::memory_order_release);
}

const std::array<int32_t, 256>& advancesOf(const Font::Impl& f)
{
    if (!f.advancesReady.load(std::memory_order_acquire))
        std::call_once(f.advancesMade, makeAdvancesOnce, std::cref(f));
    return f.advances;
}

} // namespace

QString qstringFrom1252(const char* text, size_t length)
{
    QString s;
    s.resize(qsizetype(length));
    for (size_t i = 0; i < length; ++i)
        s[qsizetype(i)] = QChar(cp1252ToUnicode(static_cast<uint8_t>(text[i])));
    return s;
}

QString qstringFromUtf16(const char16_t* text, size_t length)
{
    return QString::fromUtf16(text, qsizetype(length));
}

std::string resolveFontFamily(const std::string& faceName1252)
{
    for (const Alias& a : ALIASES)
        if (sameFace(faceName1252, a.windowsFace))
            return a.installedFace;
    if (faceName1252.empty())
        return FALLBACK_FACE;
    ensureGuiApplication();
    QString wanted = QString::fromStdString(ansiToUtf8(faceName1252));
    for (const QString& family : QFontDatabase::families())
        if (family.compare(wanted, Qt::CaseInsensitive) == 0)
            return family.toStdString();
    return FALLBACK_FACE;
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::shared_ptr<const Font> Font::create(const FontDescription& description)
{
    auto impl = std::make_unique<Impl>();
    impl->description = description;
    impl->description.faceName[FACE_NAME_BYTES - 1] = '\0';
    impl->antialias = description.quality == ANTIALIASED_QUALITY || description.quality == CLEARTYPE_QUALITY ||
                      description.quality == CLEARTYPE_NATURAL_QUALITY ||
                      (description.quality == DEFAULT_QUALITY && smoothing.load());
    impl->testFont = testFontForAll.load() || sameFace(faceOf(description), TEST_FONT_FACE);
    if (impl->testFont) {
        fillTestFont(*impl);
    } else {
        ensureGuiApplication();
        fillQtFont(*impl);
    }
    TextMetrics& m = impl->metrics;
    m.weight = description.weight == FW_DONTCARE ? FW_NORMAL : description.weight;
    m.italic = description.italic;
    m.underlined = description.underline;
    m.struckOut = description.strikeOut;
    return std::shared_ptr<const Font>(new Font(std::move(impl)));
}

std::shared_ptr<const Font> Font::defaultFont()
{
    // Made on first use; while tests ask for the test font, its default cell.
    if (testFontForAll.load()) {
        static const std::shared_ptr<const Font> boxes = [] {
            FontDescription d;
            std::memcpy(d.faceName, TEST_FONT_FACE, sizeof TEST_FONT_FACE);
            return create(d);
        }();
        return boxes;
    }
    static const std::shared_ptr<const Font> font = create(FontDescription{});
    return font;
}

const FontDescription& Font::description() const { return impl_->description; }
const TextMetrics& Font::metrics() const { return impl_->metrics; }
const std::string& Font::family() const { return impl_->family; }
bool Font::isTestFont() const { return impl_->testFont; }
bool Font::antialiased() const { return impl_->antialias; }

const int32_t* Font::advances() const { return impl_->testFont ? nullptr : advancesOf(*impl_).data(); }

bool Font::sumOfAdvances(const char* text, size_t length, int32_t& width) const
{
    return sumOfAdvances(advances(), text, length, width);
}

bool Font::sumOfAdvancesInParts(const int32_t* advances, const char* text, size_t length, int32_t& width)
{
    int32_t first = 0, rest = 0;
    if (!sumOfAdvances(advances, text, SUMMED_PART, first) ||
        !sumOfAdvances(advances, text + SUMMED_PART, length - SUMMED_PART, rest) || int64_t(first) + rest > INT32_MAX)
        return false;
    width = first + rest;
    return true;
}

bool Font::sumOfAdvances(const char16_t* text, size_t length, int32_t& width) const
{
    if (impl_->testFont || !text)
        return false;
    const std::array<int32_t, 256>& advances = advancesOf(*impl_);
    int64_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        const int b = unicodeToCp1252(text[i]);
        const int32_t w = b < 0 ? -1 : advances[size_t(b)];
        if (w < 0)
            return false;
        sum += w;
    }
    if (sum > INT32_MAX)
        return false;
    width = int32_t(sum);
    return true;
}

PixelSize Font::extent(const char* text, size_t length) const
{
    if (!text)
        length = 0;
    int32_t cy = impl_->metrics.height;
    if (impl_->testFont)
        return {int32_t(std::min(length, impl_->testMaxLength)) * impl_->testAdvance, cy};
    if (length == 0)
        return {0, cy};
    if (int32_t sum = 0; length > 1 && sumOfAdvances(text, length, sum))
        return {sum, cy};
    return {impl_->qmetrics->horizontalAdvance(qstringFrom1252(text, length)), cy};
}

PixelSize Font::extent(const char16_t* text, size_t length) const
{
    if (!text)
        length = 0;
    int32_t cy = impl_->metrics.height;
    if (impl_->testFont)
        return {int32_t(std::min(length, impl_->testMaxLength)) * impl_->testAdvance, cy};
    if (length == 0)
        return {0, cy};
    if (int32_t sum = 0; length > 1 && sumOfAdvances(text, length, sum))
        return {sum, cy};
    return {impl_->qmetrics->horizontalAdvance(qstringFromUtf16(text, length)), cy};
}

std::vector<std::string> enumerateFontFamilies()
{
    ensureGuiApplication();
    std::vector<std::string> out;
    for (const QString& family : QFontDatabase::families()) {
        std::string utf8 = family.toStdString();
        std::string ansi = utf8ToAnsi(utf8);
        if (ansiToUtf8(ansi) == utf8)
            out.push_back(ansi);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void setTestFontForAll(bool on) { testFontForAll.store(on); }
bool fontSmoothing() { return smoothing.load(); }
void setFontSmoothing(bool on) { smoothing.store(on); }

} // namespace platform
