/*
 * Checks drawing and measuring of text against two kinds of reference. A test font of plain boxes
 * with known sizes lets the expected pixels be written out as pictures. For real fonts, QPainter
 * draws the same text into a second image, and the surface, wrapped around the memory of a QImage,
 * must match it pixel for pixel. Because a font keeps the words it has drawn, those tests send
 * several drawings through one font object, so that first and repeated drawings are both compared.
 */
#include "support/Pictures.h"

#include "platform/gfx/Font.h"
#include "platform/gfx/FontImpl.h"
#include "platform/gfx/Surface.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;
using namespace pictures;

// Builds a font from the few properties the tests vary. The name is cut to leave room for a
// terminator, but none is written here, so the code relies on faceName starting out zeroed.
std::shared_ptr<const Font> font(const char* face, int32_t height, bool underline = false, bool strikeOut = false,
                                 uint8_t quality = DEFAULT_QUALITY)
{
    FontDescription d;
    std::memcpy(d.faceName, face, std::min(std::strlen(face), sizeof d.faceName - 1));
    d.height = height;
    d.underline = underline;
    d.strikeOut = strikeOut;
    d.quality = quality;
    return Font::create(d);
}

// The test font of cell 8: advance 4, ascent 7, boxes 3 wide on rows 1..6.
TEST(TextOut, TestFontBoxesAndTheOpaqueCell)
{
    // "a b" takes 3 advances of 4, so its cell is 12 columns by 8 rows; the 13 x 9 surface leaves
    // one column and one row to reveal anything drawn outside. The boxes stand on columns 0 to 2
    // and 8 to 10. The strike-out runs along row 4 and the underline along row 7, through the
    // blank as well.
    struct Case {
        const char* name;
        bool underline, strikeOut;
        int bkMode;
        const char* expected;
    } cases[] = {
        {"opaque cell", false, false, OPAQUE,
         "oooooooooooo.\n###ooooo###o.\n#o#ooooo#o#o.\n#o#ooooo#o#o.\n#o#ooooo#o#o.\n#o#ooooo#o#o.\n"
         "###ooooo###o.\noooooooooooo.\n.............\n"},
        {"transparent", false, false, TRANSPARENT,
         ".............\n###.....###..\n#.#.....#.#..\n#.#.....#.#..\n#.#.....#.#..\n#.#.....#.#..\n"
         "###.....###..\n.............\n.............\n"},
        {"underline and strike-out through the blank", true, true, TRANSPARENT,
         ".............\n###.....###..\n#.#.....#.#..\n#.#.....#.#..\n############.\n#.#.....#.#..\n"
         "###.....###..\n############.\n.............\n"},
    };
    for (const Case& c : cases) {
        auto s = whiteSurface(13, 9);
        s->selectFont(font(TEST_FONT_FACE, -8, c.underline, c.strikeOut));
        s->setBkMode(c.bkMode);
        s->setBkColor(RED);
        s->setTextColor(BLACK);
        s->setRop2(R2_NOT); // text ignores the raster mode
        EXPECT_TRUE(s->textOut(0, 0, "a b", 3));
        EXPECT_EQ(picture(*s), c.expected) << c.name;
    }
}

TEST(TextOut, ExtentsAndMetricsOfTheSelectedFont)
{
    auto s = whiteSurface(4, 4);
    s->selectFont(font(TEST_FONT_FACE, -16));
    PixelSize size;
    // At this size the advance is 8, so 12 characters give 96. An empty text has no width but
    // keeps the line height, and a negative count is refused.
    ASSERT_TRUE(s->textExtent("Hello, world", 12, size));
    EXPECT_EQ(size, (PixelSize{96, 16}));
    ASSERT_TRUE(s->textExtent("", 0, size));
    EXPECT_EQ(size, (PixelSize{0, 16}));
    EXPECT_FALSE(s->textExtent("x", -1, size));
    TextMetrics m;
    ASSERT_TRUE(s->textMetrics(m));
    EXPECT_EQ(m.ascent, 13);
    EXPECT_EQ(m.descent, 3);
    // Without a selected font the default one answers.
    s->selectFont(nullptr);
    ASSERT_TRUE(s->textMetrics(m));
    EXPECT_GT(m.height, 0);
}

TEST(DrawText, ClippedToItsRectangle)
{
    auto s = whiteSurface(14, 9);
    s->selectFont(font(TEST_FONT_FACE, -8, true));
    s->setBkMode(TRANSPARENT);
    // The result is the full line height, 8, although the rectangle has 5 rows. Its right edge, 7,
    // cuts the second box after two columns, and its bottom edge removes the underline on row 7.
    EXPECT_EQ(s->drawText("abcd", -1, {1, 0, 7, 5}, DT_SINGLELINE | DT_NOPREFIX), 8);
    EXPECT_EQ(picture(*s), "..............\n.###.##.......\n.#.#.#........\n.#.#.#........\n.#.#.#........\n"
                           "..............\n..............\n..............\n..............\n");
    // The rectangle does not stay as the surface's clip.
    s->textOut(0, 0, "abcd", 4);
    // The fourth box starts at 3 x 4 = 12, outside the earlier rectangle: column 12 is its left
    // side, column 13 its white inside.
    EXPECT_EQ(s->getPixel(12, 2), BLACK);
    EXPECT_EQ(s->getPixel(13, 2), WHITE);
}

TEST(DrawText, UnderlineOfBlanksIsCutAtTheRectangle)
{
    // How the canvas underlines a gap: 64 blanks drawn into a narrow rectangle.
    std::string blanks(64, ' ');
    for (const char* face : {"Arial", "Times New Roman", TEST_FONT_FACE}) {
        auto s = whiteSurface(60, 40);
        s->selectFont(font(face, -16, true));
        s->setBkMode(TRANSPARENT);
        // The rectangle is 30 columns wide and reaches far below the surface, so it is the sides
        // that cut the line.
        s->drawText(blanks.c_str(), 64, {5, 2, 35, 1002}, DT_SINGLELINE | DT_NOPREFIX);
        int rowsWithLine = 0;
        for (int y = 0; y < 40; ++y) {
            int black = 0;
            for (int x = 0; x < 60; ++x)
                black += s->getPixel(x, y) == BLACK;
            if (black) {
                ++rowsWithLine;
                // A row is either free of black or black across the full 35 - 5 = 30 columns. The
                // two ends are checked as well, because 30 pixels in the wrong place would give
                // the same count.
                EXPECT_EQ(black, 30) << face << " row " << y;
                EXPECT_EQ(s->getPixel(5, y), BLACK) << face;
                EXPECT_EQ(s->getPixel(34, y), BLACK) << face;
            }
        }
        EXPECT_GE(rowsWithLine, 1) << face;
    }
}

TEST(TextOut, RealFontDrawsInsideItsCellOnly)
{
    struct Case {
        uint8_t quality;
        bool greys;
    } cases[] = {{DEFAULT_QUALITY, false}, {CLEARTYPE_QUALITY, true}};
    // Without antialiasing each inked pixel must be pure black; with ClearType quality there must
    // also be shades in between.
    for (const Case& c : cases) {
        auto s = whiteSurface(120, 40);
        auto f = font("Arial", -16, false, false, c.quality);
        s->selectFont(f);
        s->setBkMode(TRANSPARENT);
        s->setTextColor(BLACK);
        ASSERT_TRUE(s->textOut(10, 5, "Hello, Wg\xe9!", 10));
        // The measured extent is the limit for the drawing: a pixel that isn't white must lie
        // within it, counted from the text's start at (10, 5).
        PixelSize ext = f->extent("Hello, Wg\xe9!", 10);
        int black = 0, grey = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                ColorRef p = s->getPixel(x, y);
                if (p == WHITE)
                    continue;
                EXPECT_TRUE(x >= 10 && x < 10 + ext.cx && y >= 5 && y < 5 + ext.cy) << x << "," << y;
                (p == BLACK ? black : grey) += 1;
            }
        EXPECT_GT(black, 30);
        EXPECT_EQ(grey > 0, c.greys);
    }
}

// Japanese, which the Liberation and DejaVu faces lack, is drawn from an
// installed font that has it: each character its own glyph, not the one
// box of a missing character.
TEST(TextOut, CharactersTheFaceLacksComeFromAFontThatHasThem)
{
    // Each is a single UTF-16 unit, so the count handed to textOut is 1.
    const std::u16string characters[] = {u"\u65E5", u"\u672C", u"\u30AB", u"\u3072"};
    for (const char* face : {"Times New Roman", "Arial", "Tahoma"}) {
        for (uint8_t quality : {DEFAULT_QUALITY, CLEARTYPE_QUALITY}) {
            SCOPED_TRACE(std::string(face) + (quality == DEFAULT_QUALITY ? "" : " antialiased"));
            auto f = font(face, -24, false, false, quality);
            std::vector<std::string> inks;
            for (const std::u16string& c : characters) {
                auto s = whiteSurface(40, 40);
                s->selectFont(f);
                s->setBkMode(TRANSPARENT);
                s->setTextColor(BLACK);
                ASSERT_TRUE(s->textOut(4, 4, c.data(), int(c.size())));
                EXPECT_GT(f->extent(c.data(), int(c.size())).cx, 0);
                // The whole 40 x 40 drawing as one string, so that two drawings can be compared at
                // once. Antialiased greys count as ink too.
                std::string ink;
                int pixels = 0;
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const bool on = s->getPixel(x, y) != WHITE;
                        ink += on ? '#' : '.';
                        pixels += on;
                    }
                EXPECT_GT(pixels, 20);
                inks.push_back(ink);
            }
            // Compares all 6 pairs. If two characters were drawn as the same missing-character
            // box, their strings would be equal.
            for (size_t i = 0; i < inks.size(); ++i)
                for (size_t j = i + 1; j < inks.size(); ++j)
                    EXPECT_NE(inks[i], inks[j]) << "characters " << i << " and " << j << " draw alike";
        }
    }
}

TEST(TextOut, OpaqueCellOfARealFont)
{
    auto s = whiteSurface(100, 30);
    auto f = font("Courier New", -14);
    s->selectFont(f);
    s->setBkColor(BLUE);
    s->setTextColor(WHITE);
    s->textOut(3, 4, "a  b", 4);
    PixelSize ext = f->extent("a  b", 4);
    EXPECT_EQ(ext.cx, 4 * f->metrics().aveCharWidth); // a fixed-pitch face
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            // With a fixed pitch the cell splits into four equal advances. The second and third
            // belong to the two blanks, so from 3 + cx / 4 up to 3 + 3 * cx / 4 the background
            // colour must be unbroken.
            bool inCell = x >= 3 && x < 3 + ext.cx && y >= 4 && y < 4 + ext.cy;
            if (!inCell) {
                ASSERT_EQ(s->getPixel(x, y), WHITE) << x << "," << y;
            } else if (x >= 3 + ext.cx / 4 && x < 3 + 3 * ext.cx / 4) {
                ASSERT_EQ(s->getPixel(x, y), BLUE) << "blanks show the background at " << x << "," << y;
            }
        }
}

// Real fonts' words are kept shaped (and, without antialiasing, as their
// pixels) once drawn: drawn the first time and again, clipped or not, they
// are exactly what QPainter::drawText gives at the same point.
TEST(TextOut, RealFontWordsAreDrawTextsPixelsFirstAndAgain)
{
    struct Style {
        const char* face;
        int32_t height;
        bool bold, italic;
        uint8_t quality;
    } styles[] = {
        {"Liberation Serif", -16, false, false, DEFAULT_QUALITY}, {"Liberation Serif", -11, true, false, DEFAULT_QUALITY},
        {"Liberation Sans", -23, false, true, DEFAULT_QUALITY},   {"Courier New", -14, true, true, DEFAULT_QUALITY},
        {"Liberation Serif", -16, false, true, CLEARTYPE_QUALITY}, {"Arial", -30, true, false, ANTIALIASED_QUALITY},
        {"Liberation Serif", -70, false, false, DEFAULT_QUALITY}, // outlines: drawn by drawText
    };
    const char* const texts[] = {"books.", "Hello, Wg\xe9!", "fi ffl AV To. Wy", "caf\xe9 \x93quoted\x94 \x97 dash", "a  b",
                                 "f\tj", "\xab\xe6\xdf\xd8\x80\x99"};
    // Unclipped; cut inside the first 64 columns; cut inside the next 64.
    const PixelRect clips[] = {{0, 0, 0, 0}, {14, 12, 61, 27}, {80, 8, 131, 40}};
    for (const Style& st : styles) {
        FontDescription d;
        std::memcpy(d.faceName, st.face, std::strlen(st.face));
        d.height = st.height;
        d.weight = st.bold ? FW_BOLD : FW_NORMAL;
        d.italic = st.italic;
        d.quality = st.quality;
        // One font serves all texts, clips and rounds of a style, so drawings after a text's first
        // can use what the font has kept. Creating it inside the inner loops would leave repeated
        // drawing untested.
        auto f = Font::create(d);
        const Font::Impl& impl = f->impl();
        ASSERT_TRUE(impl.qfont) << st.face;
        for (const char* text : texts) {
            const int n = int(std::strlen(text));
            for (const PixelRect& clip : clips) {
                // The last one reaches past the bitmap's left and top edges.
                const struct {
                    int x, y;
                } at[] = {{5, 3}, {6, 5}, {-9, -4}};
                for (int round = 0; round < 3; ++round) {
                    const int x = at[round].x, y = at[round].y;
                    QImage expected(260, 110, QImage::Format_RGB32);
                    expected.fill(Qt::white);
                    {
                        // The block ends the painter before the image is compared.
                        QPainter p(&expected);
                        if (!clip.isEmpty())
                            p.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
                        p.setRenderHint(QPainter::TextAntialiasing, impl.antialias);
                        p.setFont(*impl.qfont);
                        // The same colour as 0x00904020 further down, where red is the lowest
                        // byte.
                        p.setPen(QColor(0x20, 0x40, 0x90));
                        // drawText takes the baseline and textOut the top of the cell, so the
                        // ascent is added to y.
                        p.drawText(QPoint(x, y + impl.metrics.ascent), qstringFrom1252(text, size_t(n)));
                    }
                    QImage image(260, 110, QImage::Format_RGB32);
                    image.fill(Qt::white);
                    // The surface writes straight into the image's memory, with Qt's own row
                    // length as the stride, so the image must outlive the surface.
                    Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                                           int32_t(image.bytesPerLine())));
                    if (!clip.isEmpty())
                        s.intersectClipRect(clip);
                    s.selectFont(f);
                    s.setBkMode(TRANSPARENT);
                    s.setTextColor(0x00904020);
                    ASSERT_TRUE(s.textOut(x, y, text, n));
                    EXPECT_TRUE(image == expected)
                        << st.face << " " << st.height << " \"" << text << "\" clip " << !clip.isEmpty() << " round " << round;
                }
            }
        }
    }
}

// Kept words are found by their bytes: UTF-16 units whose bytes are those
// of a 1252 word kept before are another text, and the same characters in
// either form draw alike.
TEST(TextOut, KeptWordsOfBothFormsAreFoundByTheirOwnText)
{
    // A text in one of two forms; narrow is null when the UTF-16 form is to be used.
    struct Draw {
        const char* narrow;
        std::u16string wide;
    };
    // In little-endian memory the unit 0x6261 is the bytes 0x61 and 0x62, the same as "ab", so a
    // lookup by bytes alone would draw the word kept for the other text. Both orders are tried,
    // because either text may be the one already kept.
    struct Case {
        const char* name;
        Draw first, then;
    } cases[] = {
        {"1252 \"ab\", then the unit 0x6261", {"ab", {}}, {nullptr, u"\u6261"}},
        {"the unit 0x6261, then 1252 \"ab\"", {nullptr, u"\u6261"}, {"ab", {}}},
        {"1252 \"word\", then as UTF-16", {"word", {}}, {nullptr, u"word"}},
        {"UTF-16 \"caf\u00e9\", then as 1252", {nullptr, u"caf\u00e9"}, {"caf\xe9", {}}},
    };
    for (const Case& c : cases) {
        auto f = font("Liberation Serif", -16); // a font of its own: nothing kept yet
        const Font::Impl& impl = f->impl();
        ASSERT_TRUE(impl.qfont);
        for (int round = 0; round < 2; ++round) {
            const Draw& d = round == 0 ? c.first : c.then;
            const QString text = d.narrow ? qstringFrom1252(d.narrow, std::strlen(d.narrow))
                                          : QString::fromUtf16(d.wide.data(), qsizetype(d.wide.size()));
            QImage expected(80, 30, QImage::Format_RGB32);
            expected.fill(Qt::white);
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::TextAntialiasing, impl.antialias);
                p.setFont(*impl.qfont);
                p.setPen(QColor(0, 0, 0));
                p.drawText(QPoint(4, 3 + impl.metrics.ascent), text);
            }
            QImage image(80, 30, QImage::Format_RGB32);
            image.fill(Qt::white);
            Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                                   int32_t(image.bytesPerLine())));
            s.selectFont(f);
            s.setBkMode(TRANSPARENT);
            ASSERT_TRUE(d.narrow ? s.textOut(4, 3, d.narrow, int(std::strlen(d.narrow)))
                                 : s.textOut(4, 3, d.wide.data(), int(d.wide.size())));
            EXPECT_TRUE(image == expected) << c.name << (round == 0 ? ": first" : ": then");
        }
    }
}

// A font keeps a bounded number of texts and then starts again: words drawn
// before, across and after that point still draw as drawText does.
TEST(TextOut, WordsPastTheKeptNumberStillDrawAsDrawText)
{
    auto f = font("Liberation Serif", -11);
    const Font::Impl& impl = f->impl();
    ASSERT_TRUE(impl.qfont);
    QImage image(60, 20, QImage::Format_RGB32);
    // The surface holds on to this pixel pointer for the whole test. The image must therefore not
    // be shared with a copy, as Qt would then move it to new memory on the next fill.
    Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                           int32_t(image.bytesPerLine())));
    s.selectFont(f);
    s.setBkMode(TRANSPARENT);
    auto word = [](int i) { return "w" + std::to_string(i); };
    for (int i = 0; i < 5000; ++i)
        s.textOut(2, 2, word(i).c_str(), int(word(i).size()));
    // The first and last words of the run, and neighbours on both sides of 2048 and 4096. Each is
    // drawn again here after all 5000 have passed through the font.
    for (int i : {0, 2047, 2048, 2049, 4095, 4096, 4999}) {
        const std::string w = word(i);
        QImage expected(60, 20, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::TextAntialiasing, impl.antialias);
            p.setFont(*impl.qfont);
            p.setPen(QColor(0, 0, 0));
            p.drawText(QPoint(2, 2 + impl.metrics.ascent), QString::fromStdString(w));
        }
        // The run above drew its words on top of each other, so the image is cleared before each
        // comparison.
        image.fill(Qt::white);
        ASSERT_TRUE(s.textOut(2, 2, w.c_str(), int(w.size())));
        EXPECT_TRUE(image == expected) << w;
    }
}

TEST(TextOut, DrawsOnAWrappedQtImage)
{
    // A window's back buffer as the presenter keeps it.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        QImage image(40, 20, format);
        image.fill(Qt::white);
        Surface s(Bitmap::wrap(reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
                               int32_t(image.bytesPerLine())));
        s.selectFont(font(TEST_FONT_FACE, -16));
        s.setTextColor(RED);
        s.setBkMode(TRANSPARENT);
        s.textOut(0, 0, "X", 1);
        s.rectangle(20, 0, 30, 10);
        // In ARGB32 the alpha byte is part of what is read back, so the surface must write 0xFF
        // there as well as the red.
        EXPECT_EQ(image.pixel(0, 1), 0xFFFF0000u);
        EXPECT_EQ(image.pixel(3, 5), 0xFFFFFFFFu);
        EXPECT_EQ(image.pixel(20, 0), 0xFF000000u);
        EXPECT_EQ(image.pixel(29, 9), 0xFF000000u);
        // The rectangle's right and bottom edges are left out, so it ends at (29, 9) and this
        // pixel stays white.
        EXPECT_EQ(image.pixel(30, 10), 0xFFFFFFFFu);
    }
}

} // namespace
